// The stage runner: each kind of stage holds the flow and keeps the scenario state (messages,
// statuses, counters, the step) as a hand-written step would, guides run only on a scene with
// a game screen, and parts, guards and the feature lock follow the table.
#include <string>
#include <vector>

#include "src/scenario/Stages.h"
#include "src/SceneScreen.h"
#include "testkit/ScenarioKit.h"

namespace {

using scnkit::ScenarioTest;

// What the test's conditions answer and how often its guide ran.
struct World {
    bool a = false, d = false, g = true, enter = true;
    int guided = 0;
};

World *w(ScnStageRun *run) { return static_cast<World *>(run->data); }
bool metA(ScnStageRun *run) { return w(run)->a; }
bool metD(ScnStageRun *run) { return w(run)->d; }
bool metG(ScnStageRun *run) { return w(run)->g; }
bool enter(ScnStageRun *run) { return w(run)->enter; }
void guide(ScnStageRun *run) { w(run)->guided++; }
void done(ScnStageRun *run) { run->state->step = 40; }

// "KEY:status:counter" of every message, oldest first.
std::string messages() {
    std::string out;
    for (LHMapEntry *e = cgvScene->scenarioState.messages.first; e; e = e->next) {
        auto *m = static_cast<CGVScenarioMessage *>(e->value.p);
        for (int i = 3; i >= 0; i--)
            if (char c = char(m->key >> (8 * i))) out += c;
        out += ":" + std::to_string(m->status) + ":" + std::to_string(m->counter) + " ";
    }
    return out;
}

const ScnStage FLOW[] = {
    scnWait(0, 2),
    scnLatch("A", "a", metA, guide, done),
    scnShow("B", "b", SCN_MSG_INFO, 2),
    scnTally("C", "c", SCN_MSG_INFO2, 1),
    scnCheck("D", "d", metD, guide),
    scnNote("E", "e", SCN_MSG_REPUTATION),
    scnMark("F", "f", metD),
    scnEnd(),
};

bool run(const ScnStage *stages, World &world) { return scnRunStages(cgvScene, stages, &world); }

}  // namespace

TEST_F(ScenarioTest, EachKindOfStageHoldsAndKeepsItsState) {
    newGame();
    World world;
    // step, what the world answers before it, whether the step holds, the messages after it.
    struct Row {
        bool a, d, holds;
        const char *messages;
        uint32_t step;
    };
    const Row rows[] = {
        {false, false, true, "", 0},  // the wait
        {false, false, true, "", 0},
        {false, false, true, "A:0:0 ", 1},  // the latch stays open
        {true, false, true, "A:1:0 B:2:1 ", 40},  // met: done, its action; the show counts
        {false, false, true, "A:1:0 B:2:2 ", 40},  // a latch met once stays done
        {false, false, true, "A:1:0 B:2:2 C:4:1 ", 40},  // the tally holds while it was below 1
        {false, false, true, "A:1:0 B:2:2 C:4:2 D:0:0 ", 40},  // the check is open
        {false, true, false, "A:1:0 B:2:2 C:4:3 D:1:0 E:5:0 F:1:0 ", 40},  // met: on to the end
        {false, false, true, "A:1:0 B:2:2 C:4:4 D:0:0 ", 40},  // unmet again: the newer messages go
    };
    int i = 0;
    for (const Row &r : rows) {
        world.a = r.a, world.d = r.d;
        EXPECT_EQ(run(FLOW, world), r.holds) << "step " << i;
        EXPECT_EQ(messages(), r.messages) << "step " << i;
        EXPECT_EQ(cgvScene->scenarioState.step, r.step) << "step " << i;
        i++;
    }
}

TEST_F(ScenarioTest, GuidesRunOnlyWithAGameScreen) {
    newGame();
    World screen, headless;
    ASSERT_TRUE(cgvScene->hasScreen);
    for (int i = 0; i < 3; i++) run(FLOW, screen);
    EXPECT_EQ(screen.guided, 1) << "the open latch's guide, once it is reached";
    std::string withScreen = messages();

    // The same steps again from an empty state, without the screen.
    CGVScenarioState *st = &cgvScene->scenarioState;
    scnRewind(cgvScene, nullptr);
    st->step = st->subStep = 0;
    cgvScene->hasScreen = 0;
    for (int i = 0; i < 3; i++) run(FLOW, headless);
    cgvScene->hasScreen = 1;
    EXPECT_EQ(headless.guided, 0);
    EXPECT_EQ(messages(), withScreen) << "the same state with or without a screen";
}

TEST_F(ScenarioTest, GuardsPartsAndTheFeatureLock) {
    newGame();
    static const ScnStage INNER[] = {scnNote("IN", "in", SCN_MSG_INFO), scnLatch("HOLD", "hold", metA), scnEnd()};
    static const ScnStage TABLE[] = {
        scnGuard("GONE", "gone", SCN_MSG_WARNING, metG),
        scnUnlocking(scnPart(INNER, 5, enter), 0x6),
        scnNote("OUT", "out", SCN_MSG_INFO),
        scnEnd(),
    };
    World world;
    cgvScene->state.featureLock = 0xFF;
    EXPECT_TRUE(run(TABLE, world)) << "the part holds when a stage in it holds";
    EXPECT_EQ(messages(), "IN:2:0 HOLD:0:0 ");
    EXPECT_EQ(cgvScene->state.featureLock, 0xF9u) << "reaching the stage frees its bits";

    world.g = false;
    EXPECT_TRUE(run(TABLE, world)) << "a failed guard holds";
    EXPECT_EQ(messages(), "IN:2:0 HOLD:0:0 GONE:3:0 ");
    world.g = true;
    world.enter = false;
    EXPECT_FALSE(run(TABLE, world)) << "the part is left out when it is not entered";
    EXPECT_EQ(messages(), "IN:2:0 HOLD:0:0 OUT:2:0 ") << "the guard's message goes once it holds";

    world.enter = true;
    cgvScene->scenarioState.step = 5;
    EXPECT_FALSE(run(TABLE, world)) << "the part runs only below its step";
}
