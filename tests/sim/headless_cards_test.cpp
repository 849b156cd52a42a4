// The cards of a headless world: the mid-cycle bonus deal comes as in a game on screen, with
// no window opened, and the hand, the bonus cards and the shop save and load alike.
#include <gtest/gtest.h>

#include <vector>

#include "src/StateHash.h"
#include "src/tool/CardTools.h"
#include "testkit/BenchWorld.h"
#include "testkit/SceneTestKit.h"
#include "testkit/WorldKit.h"
#include "src/SceneScreen.h"

namespace {

using scenekit::hashAfter;

TEST(Headless, TheBonusCardsAreDealtWithoutAWindow) {
    exceptionInit();
    cgvMapTablesInit(nullptr);
    worldkit::ready();
    CGVScene *a = cgvScene;
    benchworld::newGame(64, 5);
    ASSERT_EQ(a->cards.bonus.count, 1u) << "the starting Resource Aid";
    // Half-way through cycle 1 (the clock stands still without a Train Core).
    a->clock.cycle = 1;
    a->clock.cycleLength = 40;
    a->clock.stepInCycle = 20;
    sceneStep(a);
    EXPECT_EQ(a->cards.bonus.count, 3u) << "the mid-cycle deal";
    EXPECT_EQ(cardsBonusWindow(), nullptr);
    EXPECT_EQ(a->screen->guiRoot.c.d.name, nullptr) << "no game screen";
    // A game past cycle 0 has its Train Core: one on free ground before the save.
    scenekit::placeTrainCore();
    ASSERT_NE(a->coreStructure, nullptr);

    std::vector<uint8_t> bytes = scenekit::saveBytes();
    CGVScene *b = sceneSpareRecord();
    cgvScene = b;
    sceneWorldInit0(cgvScene);
    InputStream in = memoryInputStream(bytes.size(), bytes.data());
    sceneLoad(cgvScene, &in);
    cgvScene = a;
    EXPECT_EQ(cgvStateHash(b), cgvStateHash(a));
    EXPECT_EQ(hashAfter(b, 100), hashAfter(a, 100));

    cgvScene = b;
    dispose(&b->disposable);
    cgvScene = a;
    dispose(&a->disposable);
    dispose(&mainDisp);
}

}  // namespace
