// A save an earlier build of the game wrote, kept as it was written: the crowded railway (128 x
// 48 tiles, 40 trains, one-way signals every 3 tiles, every other train calling at its
// turntable) at step 16,336, while a train its player stopped brakes into its turntable with
// its stop past the point where the whole train is inside (that build's brake rule let it;
// the load refused such games once the rule bounded the stop, "Train braking past its path's
// end"). It loads with that stop bounded as the step bounds it, runs on alike beside its own
// save loaded again, and what it saves then loads to the same state hash.
#include <string>
#include <vector>

#include "src/SceneScreen.h"
#include "src/StateHash.h"
#include "src/vehicles/Train.h"
#include "testkit/BenchWorld.h"
#include "testkit/SceneTestKit.h"

namespace {

// The save tests' scene with the benchmark world's name chain (see demolished_bridge_test.cpp).
class EarlierBuild : public scenekit::SceneTest {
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

}  // namespace

TEST_F(EarlierBuild, ASaveWithATrainBrakingPastWhereItIsWhollyInsideLoadsAndRunsOn) {
    const std::vector<uint8_t> bytes =
        scenekit::readFile(std::string(CGV_SOURCE_DIR) + "/fuzz/seeds/loadstep/earlier-build-braking-into-its-turntable");
    ASSERT_EQ(bytes.size(), 76373u);
    scenekit::Failure f = scenekit::failureOf([&] { scenekit::loadBytes(bytes); });
    ASSERT_EQ(f.type, 0u) << f.message;
    CGVScene *a = cgvScene;
    EXPECT_EQ(a->clock.steps, 16337u);
    // The braking train runs into its depot and now stops short of being wholly inside.
    uint32_t into = 0;
    for (uint32_t i = 0; i < a->map.trains.count; i++) {
        auto *t = static_cast<Train *>(a->map.trains.data[i].p);
        uint64_t inside = 0;
        if ((t->phase == TRAIN_PHASE_BRAKING || t->phase == TRAIN_PHASE_BRAKING_STOP) && trainIntoDepot(t, &inside)) {
            into++;
            EXPECT_LT(t->head + t->brakeDistance, inside) << "train " << t->id;
        }
    }
    EXPECT_GE(into, 1u) << "a train braking into its depot";

    CGVScene *b = scenekit::loadedCopy(a);
    scenekit::stepAlike(a, b, 6, 50);
    cgvScene = a;
    dispose(&a->disposable);
    cgvScene = b;
    CGVScene *c = scenekit::loadedCopy(b);
    scenekit::stepAlike(b, c, 2, 50);
    cgvScene = c;
    dispose(&c->disposable);
    cgvScene = b;
    dispose(&b->disposable);
}
