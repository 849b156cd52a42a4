// The fuel refinery: its choice of input with the tie rules, the Fuel space test, the Food
// boost, and its record saved, loaded and stepped like the uninterrupted run.
#include "src/res/NameGen.h"
#include "src/SceneScreen.h"
#include "src/structures/FuelRefinery.h"
#include "src/structures/Production.h"
#include "testkit/StructureTestKit.h"

using structurekit::VORN_SRC;

namespace {


class RefineryTest : public structurekit::NamedKindTest {};

CGVFuelRefinery *newRefinery(int32_t x, int32_t y) {
    return fuelRefineryNewL(__func__, "tests", __LINE__, cgvScene, x, y, cgvIndustryNewL(__func__, "tests", __LINE__, cgvScene));
}

}  // namespace

TEST_F(RefineryTest, ChoosesTheInputItHoldsMostOfAndNeedsFuelSpace) {
    game();
    CGVFuelRefinery *r = newRefinery(10, 10);
    CGVIndustry *in = r->s.industry;
    EXPECT_EQ(in->inputMask, 0x41D0u);
    EXPECT_EQ(in->processes.count, 4u);
    struct Case {
        int32_t oil, produce, logs, waste, fuelSpace;
        uint32_t input;
        bool works;
    };
    const Case cases[] = {
        {5, 5, 0, 0, 1000000, RES_PRODUCE, true},   // Oil and Produce tie: Produce
        {10, 0, 10, 0, 1000000, RES_LOGS, true},    // a tie with the best goes to the later one
        {10, 0, 10, 10, 1000000, RES_WASTE, true},
        {6, 5, 0, 0, 1000000, RES_OIL, true},
        {3, 3, 0, 0, 1000000, RES_OIL, true},       // Produce below 4
        {2, 3, 2, 2, 1000000, 0, false},            // nothing works
        {9, 0, 0, 0, 2, RES_OIL, false},            // yield 3 does not fit
    };
    for (const Case &c : cases) {
        for (int32_t &v : in->stock) v = 0;
        in->stock[GOOD_OIL] = c.oil;
        in->stock[GOOD_PRODUCE] = c.produce;
        in->stock[GOOD_LOGS] = c.logs;
        in->stock[GOOD_WASTE] = c.waste;
        in->stock[GOOD_FUEL] = in->capacity[GOOD_FUEL] - c.fuelSpace;
        EXPECT_EQ(cgvRefineryChoose(in).input, c.input) << c.oil << " " << c.produce << " " << c.logs;
        EXPECT_EQ(cgvRefineryWorks(in), c.works) << c.oil << " " << c.produce << " " << c.logs;
        int32_t fuel = in->stock[GOOD_FUEL];
        frStep(r);
        if (!c.works) {
            EXPECT_EQ(in->stock[GOOD_FUEL], fuel);
        }
    }
    // Twenty units a step, two hundred with Food; yields by input.
    struct Rate {
        uint32_t good;
        int32_t food, fuelMade, used;
    };
    for (const Rate &t : {Rate{GOOD_OIL, 0, 60, 60}, Rate{GOOD_OIL, 1, 600, 600}, Rate{GOOD_PRODUCE, 0, 60, 80},
                          Rate{GOOD_LOGS, 0, 40, 60}, Rate{GOOD_WASTE, 0, 20, 60}}) {
        for (int32_t &v : in->stock) v = 0;
        in->boostCounter = 0;
        in->stock[t.good] = 100000;
        in->stock[GOOD_FOOD] = t.food;
        frStep(r);
        EXPECT_EQ(in->stock[GOOD_FUEL], t.fuelMade) << t.good << " " << t.food;
        EXPECT_EQ(in->stock[t.good], 100000 - t.used) << t.good << " " << t.food;
    }
    // From full activity, 12 idle steps leave a little and the 13th ends it.
    for (int32_t &v : in->stock) v = 0;
    r->activity = 1.0f;
    for (int i = 0; i < 12; i++) frStep(r);
    EXPECT_GT(r->activity, 0.0f);
    frStep(r);
    EXPECT_EQ(r->activity, 0.0f);
    dispose(&cgvScene->disposable);
}

TEST_F(RefineryTest, SavedLoadedAndSteppedEqualsTheUninterruptedRun) {
    game();
    CGVScene *a = cgvScene;
    CGVFuelRefinery *r = newRefinery(10, 10);
    r->s.industry->stock[GOOD_OIL] = 500;
    r->s.industry->stock[GOOD_LOGS] = 450;
    r->s.industry->stock[GOOD_FOOD] = 1;
    for (int i = 0; i < 3; i++) sceneStep(a);
    CGVScene *b = scenekit::loadedCopy(a);
    scenekit::stepAlike(a, b, 3, 5);
    EXPECT_GT(r->s.industry->stock[GOOD_FUEL], 0);
    uint32_t bad[3] = {1, 10, 10};
    Failure f = failureOf([&] {
        InputStream s = memoryInputStream(sizeof bad, bad);
        fuelRefineryRead(cgvScene, &s, r->s.industry);
    });
    EXPECT_EQ(f.message, "Unsupported version 1");
    cgvScene = b;
    dispose(&b->disposable);
    cgvScene = a;
    dispose(&a->disposable);
}

// Sound switched off marks the burn loop stopped (its next audible step starts it again);
// switched on it changes nothing; a refinery gone leaves no listener behind.
TEST_F(RefineryTest, SoundSwitchedOffStopsTheBurnLoop) {
    game();
    CGVFuelRefinery *r = newRefinery(10, 10);
    r->soundPlaying = 1;
    sceneSetAudioActive(cgvScene, true);
    EXPECT_EQ(r->soundPlaying, 1);
    sceneSetAudioActive(cgvScene, false);
    EXPECT_EQ(r->soundPlaying, 0);
    dispose(&r->s.d);
    sceneSetAudioActive(cgvScene, false);
}
