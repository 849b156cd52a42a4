// The contracts and victory conditions windows in a real (software) GL context.
#include <gtest/gtest.h>

#include "src/contracts/Commitments.h"
#include "src/contracts/ContractCard.h"
#include "src/contracts/ResourceContracts.h"
#include "src/contracts/Victory.h"
#include "src/structures/TrainCore.h"
#include "src/tool/ContractTools.h"
#include "src/gui/Window.h"
#include "src/res/ResourceSets.h"
#include "testkit/GLWindowKit.h"
#include "testkit/ScreenKit.h"

namespace {

const int WIDTH = 1024, HEIGHT = 680;
const char VORN_SRC[] = "tests/contractsgl";

class ContractScreen : public ::testing::Test {
  protected:
    scenekit::GLWindow gl;
    uint32_t musicEntries = 0;

    void SetUp() override {
        if (const char *why = scenekit::GLWindow::unavailable()) GTEST_SKIP() << why;
        gl.openWindow(WIDTH, HEIGHT, false);
        CGVGameConf conf = cgvGameConfNormal();
        conf.seed = 1;
        conf.width = conf.height = 64;
        conf.victoryConditions = 1;
        conf.victoryPickCycle = 15;
        scenekit::startGame(conf);
        CGVScene *s = cgvScene;
        for (int32_t y = 4; y + 6 < int32_t(s->map.height) && !s->coreStructure; y += 2)
            for (int32_t x = 4; x + 6 < int32_t(s->map.width) && !s->coreStructure; x += 2) {
                bool free = true;
                for (int32_t dy = -1; dy < 5; dy++)
                    for (int32_t dx = -1; dx < 5; dx++)
                        if (s->map.owners[y + dy][x + dx]) free = false;
                if (free) cgvTrainCoreNewL(__func__, VORN_SRC, __LINE__, x, y, 0, s->coreIndustry);
            }
        guiResize(&cgvScene->guiRoot.c, WIDTH, HEIGHT);
        guiUpdate(&cgvScene->guiRoot.c, 0, 0);
        // No music while the tests step the game (the test display has no synthesizer).
        musicEntries = cgvScene->playlist.entries.count;
        cgvScene->playlist.entries.count = 0;
    }

    void TearDown() override {
        if (gl.open) cgvScene->playlist.entries.count = musicEntries;
        gl.close();
    }
};

}  // namespace

TEST_F(ContractScreen, Pictures) {
    CGVScene *s = cgvScene;
    s->clock.nextCycleLength = 600;
    while (s->clock.cycle < 1) sceneStep(s);
    contractActivate(contractNew(&exportOre, 1, 0), 0);
    contractActivate(contractNew(&timeLimitContract, 20, 0), 0);
    cgvContractsShow();
    for (int i = 0; i < 3; i++) {
        guiUpdate(&s->guiRoot.c, 0, 0);
        scenekit::paintGameScreen(WIDTH, HEIGHT);
    }
    scenekit::writeScreenPNG(scenekit::grabGameScreen(WIDTH, HEIGHT), "contracts-window.png");
    cgvVictoryConditionsShow();
    for (int i = 0; i < 3; i++) {
        guiUpdate(&s->guiRoot.c, 0, 0);
        scenekit::paintGameScreen(WIDTH, HEIGHT);
    }
    scenekit::writeScreenPNG(scenekit::grabGameScreen(WIDTH, HEIGHT), "victory-window.png");
}
TEST_F(ContractScreen, Metrics) {
    printf("status %d x %d, rep %d x %d rep16 %d x %d repeat %d, line %d, kind\n", spriteWidth(&spr.icons.status[4]), spriteHeight(&spr.icons.status[4]),
           spriteWidth(&spr.icons.reputation[0]), spriteHeight(&spr.icons.reputation[0]),
           spriteWidth(&spr.icons.reputation16[0]), spriteHeight(&spr.icons.reputation16[0]), spriteHeight(&spr.icons.repeat[0]),
           bmfHeight(guiState.font, "Ag", 0, 0));
    printf("small line %d; 'Meeting the conditions of this contract will result in victory' %d\n", bmfHeight(guiState.smallFont, "Ag", 0, 0), bmfWidth(guiState.font, "Meeting the conditions of this contract will result in victory", 0));
    for (const char *t : {"In progress", "Completed", "This contract will remain until the game ends", "This contract will take effect after a delay"})
        printf("%s: %d\n", t, bmfWidth(guiState.font, t, 0));
}
