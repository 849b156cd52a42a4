// A save the game wrote right after a bridge on a train's route was demolished: the benchmark
// world (testkit/BenchStart.h: 128 x 128 tiles, seed 1, 24 trains) with a bridge the rail
// builder built over the eastbound join of its second row of lines, demolished at step 5,000
// while train 2's path ran over it (a seed of the load-and-step fuzz target). Its paths keep
// the bridge's steps; it loads, runs on alike beside its own save loaded again, and what it
// saves then loads to the same state hash. Train 2 runs up to the gap, plans again and, the
// join gone, finds no way to its target: it stands with the "No path" state and the log says
// so.
#include <string>
#include <vector>

#include "src/SceneScreen.h"
#include "src/StateHash.h"
#include "src/vehicles/Train.h"
#include "testkit/BenchWorld.h"
#include "testkit/SceneTestKit.h"

namespace {

// The save tests' scene with the benchmark world's name chain, which the structures of the
// save name themselves from as they are read; the chains before it come back afterwards.
class DemolishedBridge : public scenekit::SceneTest {
protected:
    benchworld::Names names{};
    void SetUp() override {
        scenekit::SceneTest::SetUp();
        names = benchworld::namesInUse();
        benchworld::useNames();
    }
    void TearDown() override {
        benchworld::restoreNames(names);
        scenekit::SceneTest::TearDown();
    }
};

Train *trainOf(CGVScene *s, uint32_t id) {
    for (uint32_t i = 0; i < s->map.trains.count; i++) {
        auto *t = static_cast<Train *>(s->map.trains.data[i].p);
        if (t && t->id == id) return t;
    }
    return nullptr;
}

// Whether the train's path holds a step in a tunnel or on a bridge on row y.
bool holdsPortalStepOnRow(const Train *t, int32_t y) {
    for (uint32_t i = 0; t->path && i < cgvPathCount(t->path); i++) {
        const CGVPathStep *s = cgvPathGetStep(t->path, i);
        if (s->kind != 0 && s->y == y) return true;
    }
    return false;
}

}  // namespace

TEST_F(DemolishedBridge, ItsSaveLoadsRunsOnAndSavesAlike) {
    const std::vector<uint8_t> bytes = scenekit::readFile(std::string(CGV_SOURCE_DIR) +
                                                          "/fuzz/seeds/loadstep/regression-bridge-demolished-under-a-train");
    ASSERT_EQ(bytes.size(), 134626u);
    scenekit::Failure f = scenekit::failureOf([&] { scenekit::loadBytes(bytes); });
    ASSERT_EQ(f.type, 0u) << f.message;
    CGVScene *a = cgvScene;
    EXPECT_EQ(a->clock.steps, 5001u);
    // The bridge is gone from the join's row; train 2 still has it ahead.
    const int32_t row = 21;
    for (int32_t x = 62; x <= 65; x++) EXPECT_EQ(a->map.owners[row][x], nullptr) << x;
    Train *two = trainOf(a, 2);
    ASSERT_NE(two, nullptr);
    EXPECT_TRUE(holdsPortalStepOnRow(two, row));
    const uint32_t logged = a->eventLog.entries.count;

    // Beside the same game loaded from its own save; then what it saves loads alike.
    CGVScene *b = scenekit::loadedCopy(a);
    scenekit::stepAlike(a, b, 8, 100);
    two = trainOf(b, 2);
    ASSERT_NE(two, nullptr);
    cgvScene = a;
    dispose(&a->disposable);
    cgvScene = b;
    CGVScene *c = scenekit::loadedCopy(b);
    scenekit::stepAlike(b, c, 2, 100);

    // Train 2 stands at the gap with its go flag set, "No path", and the log names it.
    EXPECT_EQ(two->phase, uint32_t(TRAIN_PHASE_STOPPED));
    EXPECT_EQ(two->go, 1);
    EXPECT_EQ(two->status, uint32_t(TRAIN_STATUS_NO_PATH));
    bool told = false;
    for (uint32_t i = logged; i < b->eventLog.entries.count; i++) {
        const CGVEventLogEntry *e = cgvEventLogEntry(&b->eventLog, i);
        told |= e->causeKind == CGV_CAUSE_TRAIN && e->cause.object == two &&
                std::string(e->text) == "Train cannot find a path to Belro Boiler Alpha";
    }
    EXPECT_TRUE(told) << "the event log names the train that finds no path";
    cgvScene = c;
    dispose(&c->disposable);
    cgvScene = b;
    dispose(&b->disposable);
}

// The same save with one byte of train 17's head changed (offset 124,085, 0x06 to 0xF9): the
// train, braking to the end of its booking, would stop 243 units past it. It loads; the train
// stops at its booking's end, and the game's saves load at every moment after (they were
// refused from 20 steps on: "Train head on step 9 outside its booking 7..9").
TEST_F(DemolishedBridge, ACopyWhoseTrainWouldBrakePastItsBookingLoadsAndSavesAlike) {
    std::vector<uint8_t> bytes = scenekit::readFile(std::string(CGV_SOURCE_DIR) +
                                                    "/fuzz/seeds/loadstep/regression-bridge-demolished-under-a-train");
    ASSERT_EQ(bytes.size(), 134626u);
    ASSERT_EQ(bytes[124085], 0x06);
    bytes[124085] = 0xF9;
    scenekit::Failure f = scenekit::failureOf([&] { scenekit::loadBytes(bytes); });
    ASSERT_EQ(f.type, 0u) << f.message;
    CGVScene *a = cgvScene;
    Train *t = trainOf(a, 17);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->head, 0x8EC1F9u);
    ASSERT_EQ(t->head + t->brakeDistance, 0x900000u + 243) << "it would stop 243 units on";
    const uint64_t end = reinterpret_cast<const uint64_t *>(t->path->offsets.data)[t->path->reservedEnd];
    ASSERT_EQ(end, 0x900000u) << "where its booking ends";
    for (uint32_t steps = 0; steps <= 100; steps++) {
        if (steps) sceneStep(a);
        ASSERT_LE(t->head, end) << steps << " steps on";
        if (steps % 5 && steps != 100) continue;
        CGVScene *b = nullptr;
        f = scenekit::failureOf([&] { b = scenekit::loadedCopy(a); });
        ASSERT_EQ(f.type, 0u) << steps << " steps on: " << f.message;
        cgvScene = b;
        dispose(&b->disposable);
        cgvScene = a;
    }
    EXPECT_EQ(t->phase, uint32_t(TRAIN_PHASE_STOPPED));
    EXPECT_EQ(t->head, end) << "it stands at its booking's end";
    dispose(&a->disposable);
}
