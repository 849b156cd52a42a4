// Oil derricks: pumping by rate, power limit, supply and free space, the draw they add to
// the grid, the pumpjacks winding down, and their record saved, loaded and stepped.
#include "Vorn/src/ds/PList.h"
#include "Vorn/src/format/BVH.h"
#include "src/res/NameGen.h"
#include "src/SceneScreen.h"
#include "src/structures/OilDerricks.h"
#include "src/structures/Production.h"
#include "testkit/StructureTestKit.h"

using structurekit::VORN_SRC;

namespace {


class DerricksTest : public structurekit::NamedKindTest {
protected:
    static void oilAt(int32_t x, int32_t y) {
        CGVDeposit d{uint16_t(x), uint16_t(y), DEPOSIT_TYPE_OIL, {}};
        pListAddV(&cgvScene->map.deposits, 1, &d);
    }
};

CGVOilDerricks *newDerricks(int32_t x, int32_t y) {
    return oilDerricksNewL(__func__, "tests", __LINE__, cgvScene, x, y, cgvIndustryNewL(__func__, "tests", __LINE__, cgvScene));
}

}  // namespace

TEST_F(DerricksTest, PumpingFollowsLimitSupplyAndSpace) {
    game();
    oilAt(11, 11);
    CGVOilDerricks *d = newDerricks(10, 10);
    CGVIndustry *in = d->mine.s.industry;
    CGVPower *power = &cgvScene->power;
    EXPECT_EQ(d->mine.rate, 600u);
    EXPECT_EQ(d->mine.layerRemaining, 600u * 36000u);
    struct Case {
        uint8_t limit, ratio;
        int32_t stock;
        int32_t got;
        uint64_t draw;
    };
    const Case cases[] = {
        {255, 255, 0, 600, 50000},
        {128, 255, 0, 301, 25083},
        {255, 0, 0, 0, 50000},              // blackout: the demand is still added
        {255, 255, 1000000, 0, 0},          // full store
        {255, 255, 999900, 100, 8333},      // only the free space
    };
    for (const Case &c : cases) {
        in->powerLimit = c.limit;
        power->ratio = c.ratio;
        power->demand = 0;
        in->stock[GOOD_OIL] = c.stock;
        uint32_t layer = d->mine.layerRemaining;
        odStep(d);
        EXPECT_EQ(in->stock[GOOD_OIL] - c.stock, c.got) << int(c.limit) << " " << int(c.ratio) << " " << c.stock;
        EXPECT_EQ(power->demand, c.draw) << int(c.limit) << " " << int(c.ratio) << " " << c.stock;
        EXPECT_EQ(layer - d->mine.layerRemaining, uint32_t(c.got));
    }
    // The scene's petroleum total counts every thousandth pumped.
    EXPECT_EQ(cgvScene->state.extractionTotal, 600u + 301u + 100u);
    // Without pumping the pumpjacks stop after some 120 steps (121 with rounding); the phase
    // stays in 0 .. 180.
    d->speed = 1.0;
    in->stock[GOOD_OIL] = 1000000;
    for (int i = 0; i < 121; i++) {
        odStep(d);
        EXPECT_GE(d->phase, 0.0);
        EXPECT_LT(d->phase, 180.0);
    }
    EXPECT_EQ(d->speed, 0.0);
    // Mined out: no draw.
    d->mine.rate = 0;
    in->powerDraw = 9;
    odStep(d);
    EXPECT_EQ(in->powerDraw, 0u);
    dispose(&cgvScene->disposable);
}

TEST_F(DerricksTest, SavedLoadedAndSteppedEqualsTheUninterruptedRun) {
    game();
    CGVScene *a = cgvScene;
    oilAt(11, 11);
    structurekit::testGenNew(30, 30, 40000);  // short of the full draw: the ratio matters
    newDerricks(10, 10);
    for (int i = 0; i < 4; i++) sceneStep(a);
    CGVScene *b = scenekit::loadedCopy(a);
    scenekit::stepAlike(a, b, 3, 5);
    auto *back = reinterpret_cast<CGVOilDerricks *>(b->map.owners[10][10]);
    ASSERT_NE(back, nullptr);
    EXPECT_GT(back->mine.s.industry->stock[GOOD_OIL], 0);
    EXPECT_EQ(b->state.extractionTotal, uint64_t(back->mine.s.industry->stock[GOOD_OIL]));
    // Version 0 carries two words more; version 2 is refused.
    cgvScene = b;
    uint32_t old[5] = {0, 10, 10, 7, 7};
    Failure f = failureOf([&] {
        InputStream s = memoryInputStream(sizeof old, old);
        oilDerricksRead(cgvScene, &s, cgvIndustryNewL(__func__, "tests", __LINE__, cgvScene));
    });
    EXPECT_FALSE(f.raised) << f.message;
    old[0] = 2;
    f = failureOf([&] {
        InputStream s = memoryInputStream(sizeof old, old);
        oilDerricksRead(cgvScene, &s, nullptr);
    });
    EXPECT_EQ(f.message, "Unsupported version 2");
    dispose(&b->disposable);
    cgvScene = a;
    dispose(&a->disposable);
}

namespace {

// A pumpjack skeleton with the given bone names (after the root) and motion frames.
std::string skeleton(const std::vector<std::string> &bones, uint32_t frames) {
    std::string t = "HIERARCHY\nROOT Base\n{\nOFFSET 0 0 0\nCHANNELS 0\n";
    for (const std::string &b : bones)
        t += "JOINT " + b + "\n{\nOFFSET 0 0 0.5\nCHANNELS 3 Xrotation Yrotation Zrotation\nEnd Site\n{\nOFFSET 0 0.1 0\n}\n}\n";
    t += "}\nMOTION\nFrames: " + std::to_string(frames) + "\nFrame Time: 0.0333\n";
    for (uint32_t f = 0; f < frames; f++) {
        for (size_t b = 0; b < bones.size(); b++) t += (b ? " " : "") + std::to_string(f % 90) + " 0 0";
        t += "\n";
    }
    return t;
}

}  // namespace

// The pumpjacks read motion frames int(phase) + 1 and the next one for phases up to 180: a
// skeleton with fewer frames, or without one of the four bones, is refused (the pumpjacks
// then stand in their rest pose) instead of being read past its end.
TEST(DerrickArmature, NeedsTheFourBonesAndEnoughFrames) {
    const std::vector<std::string> four = {"Front", "Pump", "BackConnector", "Rotator"};
    struct Case {
        std::vector<std::string> bones;
        uint32_t frames;
        bool usable;
    } cases[] = {
        {four, CGV_DERRICK_FRAMES, true},
        {four, 400, true},
        {four, CGV_DERRICK_FRAMES - 1, false},
        {four, 24, false},
        {{"Front", "Pump", "Rotator"}, CGV_DERRICK_FRAMES, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.frames);
        std::string text = skeleton(c.bones, c.frames);
        RestArmature arm{};
        ASSERT_FALSE(failureOf([&] { restArmatureInit(&arm, text.data()); }).raised);
        EXPECT_EQ(cgvDerrickArmatureUsable(&arm), c.usable);
        if (c.usable) {
            // The last phase's frames are inside the motion.
            PoseArmature pose{};
            poseArmatureInit(&pose, &arm);
            for (uint32_t i = 0; i < arm.bones.count; i++)
                EXPECT_FALSE(failureOf([&] { poseBoneTransformExt(&pose.poseBones[i], 180, false, 0, false, 0.99); }).raised);
            dispose(&pose.d);
        }
        dispose(&arm.d);
    }
    RestArmature empty{};
    EXPECT_FALSE(cgvDerrickArmatureUsable(&empty));
}
