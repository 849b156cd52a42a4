// A headless world through the cycle events of a whole game: no window, GUI or game screen
// comes into being on the way.
#include <gtest/gtest.h>

#include <cstring>

#include "src/EventLog.h"
#include "src/contracts/Commitments.h"
#include "src/contracts/Contract.h"
#include "src/gui/GUI.h"
#include "tests/sim/SimTestKit.h"
#include "testkit/BenchWorld.h"
#include "testkit/WorldKit.h"
#include "src/SceneScreen.h"

namespace {

// The cycle events of a whole game, run headless in a few thousand steps (the test shortens
// the cycles to 200 steps, and takes the first offer of each cycle): the victory reminder the cycle before the choice, the choice
// itself, the contracts' conclusions at the ends of cycles and the game's end (a Limited
// Term contract ending at cycle 17). A world without a screen runs through them all without
// a window: the victory reminder once opened the victory window and aborted.
TEST(Headless, TheCycleEventsOfAWholeGameOpenNoWindow) {
    simkit::NoGui noGui;  // none at the start: the run must not make one
    exceptionInit();
    cgvMapTablesInit(nullptr);
    worldkit::ready();
    CGVScene *s = cgvScene;
    benchworld::newGame(128, 2, false, 48);
    benchworld::build(12);
    ASSERT_GT(s->contracts.vicCount, 0u) << "victory options to choose from";
    const uint32_t choiceCycle = s->contracts.vicCycle;
    ASSERT_GT(choiceCycle, 1u);
    const uint32_t endCycle = choiceCycle + 2;
    contractActivate(contractNew(s, &timeLimitContract, endCycle, 0), 0);
    s->clock.cycleLength = s->clock.nextCycleLength = 200;
    s->clock.stepInCycle = 0;
    uint32_t steps = 0;
    while (s->clock.cycle <= endCycle && steps < 200 * (endCycle + 2)) {
        // The first offer of each cycle taken, so that contracts run and conclude.
        if (s->contracts.selection == 0 && s->contracts.next.count) s->contracts.selection = 1;
        sceneStep(s);
        steps++;
    }
    EXPECT_GT(s->clock.cycle, endCycle);
    auto logged = [&](const char *prefix) {
        for (uint32_t i = 0; i < s->eventLog.entries.count; i++)
            if (std::strncmp(cgvEventLogEntry(&s->eventLog, i)->text, prefix, std::strlen(prefix)) == 0) return true;
        return false;
    };
    EXPECT_TRUE(logged("You must choose your victory condition before next cycle."));
    EXPECT_EQ(s->contracts.vicCount, 0u) << "the victory condition was chosen";
    EXPECT_TRUE(logged("Contract ") || logged("Stigma increased")) << "contracts concluded";
    EXPECT_EQ(s->state.gameEnd, 4u) << "the game ended by its term";
    EXPECT_EQ(s->screen->guiRoot.c.d.name, nullptr) << "no game screen";
    EXPECT_EQ(guiState.font, nullptr) << "no GUI";
    dispose(&s->disposable);
    dispose(&mainDisp);
}

}  // namespace
