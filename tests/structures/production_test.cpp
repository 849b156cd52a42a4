// The production industries: each kind's recipe with its goods in and out, the power limit,
// the supply ratio and the Food boost; the electrofuel plant's surplus rule; their records
// saved, loaded and stepped like the uninterrupted game, and two scenes in lockstep.
#include <cstdlib>
#include <cstring>

#include "src/gui/Bar.h"
#include "src/gui/Button.h"
#include "src/gui/Label.h"
#include "src/gui/Window.h"
#include "src/res/NameGen.h"
#include "testkit/PanelKit.h"
#include "src/structures/Production.h"
#include "testkit/StructureTestKit.h"
#include "src/SceneScreen.h"

using structurekit::VORN_SRC;

namespace {

class ProductionTest : public structurekit::StructureTest {
protected:
    void SetUp() override {
        StructureTest::SetUp();
        cgvProductionNames = &structurekit::names;
    }
    void TearDown() override {
        cgvProductionNames = &nameGens.british;
        StructureTest::TearDown();
    }
};


// Every accepted good but Food filled to its capacity, the rest empty.
void fillInputs(CGVIndustry *in, int32_t food) {
    for (uint32_t i = 0; i < CGV_RESOURCE_COUNT; i++)
        in->stock[i] = (in->inputMask & (1u << i)) ? in->capacity[i] : 0;
    if (in->inputMask & RES_FOOD) in->stock[GOOD_FOOD] = food;
}

CGVProduction *place(uint32_t kind, int32_t x, int32_t y) {
    CGVIndustry *in = cgvIndustryNewL(__func__, "tests", __LINE__, cgvScene);
    return cgvProductionNewL(__func__, "tests", __LINE__, cgvScene, kind, x, y, in);
}

}  // namespace

TEST_F(ProductionTest, RecipesTurnInputsIntoOutputsWithinPowerLimitAndFood) {
    game();
    CGVPower *power = &cgvScene->power;
    struct Case {
        uint32_t kind;
        uint32_t out;          // good index of the first output
        int32_t plain, boosted, dark;  // output after one step: full supply, with Food, ratio 0
        uint32_t draw;         // watts of a plain step at full supply
    };
    const Case cases[] = {
        {CGV_SEMICONDUCTOR_FACTORY, 10, 1, 15, 0, 20000},
        {CGV_EXPLOSIVES_FACTORY, 12, 25, 250, 0, 50000},
        {CGV_CEMENT_PLANT, 11, 40, 400, 40, 0},      // no power: works in a blackout
        {CGV_FOOD_FACTORY, GOOD_FOOD, 600, 600, 0, 100000}, // no Food boost
        {CGV_GLASSWORKS, 3, 6, 60, 3, 250000},       // the Fuel process runs without power
        {CGV_STEEL_MILL, 1, 60, 600, 0, 4500000},
        {CGV_PLASTICS_PLANT, 15, 5, 50, 0, 50000},
        {CGV_SAWMILL, 5, 99, 600, 9, 15000},         // 3 + 30 units; boosted 30 + 170
        {CGV_GOODS_FACTORY, 13, 40, 400, 4, 4500},   // 1 + 9 units; boosted 10 + 90
    };
    int32_t x = 2;
    for (const Case &c : cases) {
        const char *name = cgvProductionKinds[c.kind].suffixes[0];
        CGVProduction *p = place(c.kind, x, 40);
        x += 5;
        CGVIndustry *in = p->s.industry;
        EXPECT_EQ(in->owner, &p->s) << name;
        EXPECT_EQ(p->s.flags, CGV_TRAITS_INDUSTRY) << name;
        EXPECT_EQ(cgvScene->map.owners[40 + 3][p->s.x + 3], &p->s) << name;
        ASSERT_GT(in->processes.count, 0u) << name;
        struct Run {
            int32_t food;
            uint8_t ratio, limit;
            int32_t want;
        };
        for (const Run &r : {Run{0, 255, 255, c.plain}, Run{1, 255, 255, c.boosted}, Run{0, 0, 255, c.dark},
                             Run{0, 255, 0, c.dark}}) {
            fillInputs(in, r.food);
            in->boostCounter = 0;
            in->powerCarry = 0;
            in->powerLimit = r.limit;
            power->ratio = r.ratio;
            power->demand = 0;
            cgvProductionStep(p);
            EXPECT_EQ(in->stock[c.out], r.want) << name << " food " << r.food << " ratio " << int(r.ratio)
                                                << " limit " << int(r.limit);
            if (r.food == 0 && r.ratio == 255 && r.limit == 255) {
                EXPECT_EQ(power->demand, c.draw) << name;
            }
        }
        // With its output full a kind makes nothing and takes nothing.
        fillInputs(in, 0);
        in->stock[c.out] = in->capacity[c.out];
        power->ratio = 255;
        int32_t before = in->stock[c.out];
        CGVStash was;
        std::memcpy(was, in->stock, sizeof was);
        cgvProductionStep(p);
        EXPECT_EQ(in->stock[c.out], before) << name;
        EXPECT_EQ(std::memcmp(was, in->stock, sizeof was), 0) << name;
    }
    dispose(&cgvScene->disposable);
}

namespace {

// The production step as the industry's checked process defines it: the Food boost, then each
// recipe through cgvIndustryProcessV.
void referenceStep(const CGVProductionKind *k, CGVIndustry *in) {
    bool boosted = k->boosts && cgvIndustryBoost(in);
    for (uint32_t r = 0; r < k->recipeCount; r++) {
        const CGVRecipe &c = k->recipes[r];
        cgvIndustryProcessV(c.n, in, c.watts, boosted ? c.mostBoosted : c.most, c.goods, c.amounts);
    }
}

}  // namespace

// The step skips idle industries and divides only where a pair limits the units: it must
// change exactly what the checked process changes, at every edge of stock, room, power limit,
// supply ratio, carry and boost.
TEST_F(ProductionTest, TheStepChangesExactlyWhatTheCheckedProcessChanges) {
    game();
    CGVPower *power = &cgvScene->power;
    CGVIndustry *ref = cgvIndustryNewL(__func__, "tests", __LINE__, cgvScene);
    uint32_t seed = 12345;
    auto pick = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    int32_t x = 2;
    uint32_t made = 0, idle = 0;
    for (uint32_t kind = 0; kind < CGV_PRODUCTION_KIND_COUNT; kind++) {
        if (kind == CGV_ELECTROFUEL_PLANT) continue;  // its own step
        const CGVProductionKind *k = &cgvProductionKinds[kind];
        CGVProduction *p = place(kind, x, 40);
        x += 5;
        CGVIndustry *in = p->s.industry;
        for (int trial = 0; trial < 400; trial++) {
            // Each good of a recipe at an edge: empty, one unit short, one unit, all units,
            // the room for one or all units left, full, or past its capacity.
            for (uint32_t i = 0; i < CGV_RESOURCE_COUNT; i++) {
                int32_t per = 1, most = k->recipes[0].mostBoosted;
                for (uint32_t r = 0; r < k->recipeCount; r++)
                    for (uint32_t j = 0; j < k->recipes[r].n; j++)
                        if (k->recipes[r].goods[j] == 1u << i) per = std::abs(k->recipes[r].amounts[j]);
                int32_t cap = in->capacity[i];
                const int32_t edges[] = {0, per - 1, per, per * most, per * most - 1, cap - per, cap - per * most,
                                         cap - 1, cap, cap + per};
                in->stock[i] = edges[pick(10)];
            }
            in->stock[GOOD_FOOD] = int32_t(pick(3) == 0);
            in->boostCounter = pick(3) == 0 ? 1 : 0;
            const uint8_t limits[] = {0, 1, 128, 255};
            in->powerLimit = limits[pick(4)];
            in->powerCarry = pick(2) ? 0 : pick(3000000);
            in->powerDraw = 77;
            const uint8_t ratios[] = {0, 1, 200, 255};
            power->ratio = ratios[pick(4)];
            p->soundTimer = uint16_t(pick(3) == 0 ? 5 : 0);
            p->soundCountdown = 0;
            std::memcpy(ref->stock, in->stock, sizeof(CGVStash));
            std::memcpy(ref->capacity, in->capacity, sizeof(CGVStash));
            ref->boostCounter = in->boostCounter;
            ref->powerLimit = in->powerLimit;
            ref->powerCarry = in->powerCarry;
            ref->powerDraw = in->powerDraw;
            ref->powerBudget = in->powerBudget;
            power->demand = 0;
            referenceStep(k, ref);
            uint64_t wantDemand = power->demand;
            power->demand = 0;
            int32_t before = in->stock[__builtin_ctz(k->outputMask)];
            cgvProductionStep(p);
            if (in->stock[__builtin_ctz(k->outputMask)] != before) made++;
            else idle++;
            SCOPED_TRACE(testing::Message() << k->suffixes[0] << " trial " << trial);
            ASSERT_EQ(std::memcmp(in->stock, ref->stock, sizeof(CGVStash)), 0);
            ASSERT_EQ(in->boostCounter, ref->boostCounter);
            ASSERT_EQ(in->powerDraw, ref->powerDraw);
            ASSERT_EQ(in->powerCarry, ref->powerCarry);
            ASSERT_EQ(power->demand, wantDemand);
        }
    }
    // Both sides of the idle test were taken.
    EXPECT_GT(made, 100u);
    EXPECT_GT(idle, 100u);
    dispose(&ref->d);
    dispose(&cgvScene->disposable);
}

TEST_F(ProductionTest, ElectrofuelPlantTurnsOnlyTheSurplusIntoFuel) {
    game();
    CGVPower *power = &cgvScene->power;
    CGVProduction *p = place(CGV_ELECTROFUEL_PLANT, 10, 10);
    EXPECT_EQ(p->s.width, 3);
    struct Case {
        uint64_t surplus;
        uint32_t units;
    };
    for (const Case &c : {Case{1200000, 7}, Case{2400001, 2}, Case{200000000, 150}}) {
        p->lastUnits = 7;
        p->s.industry->stock[9] = 0;
        power->ratio = 255;
        power->demand = 1000;
        power->supply = 1000 + c.surplus;
        cgvElectrofuelStep(p);
        EXPECT_EQ(p->lastUnits, c.units) << c.surplus;
        EXPECT_EQ(p->s.industry->stock[9], c.surplus == 1200000 ? 0 : int32_t(c.units)) << c.surplus;
        EXPECT_LE(power->demand, power->supply) << c.surplus;
    }
    dispose(&cgvScene->disposable);
}

namespace {

void buildWorld() {
    structurekit::testGenNew(60, 10, 200000000);
    for (uint32_t k = 0; k < CGV_PRODUCTION_KIND_COUNT; k++) {
        CGVProduction *p = place(k, 2 + 5 * int32_t(k), 30);
        fillInputs(p->s.industry, 3);
    }
}

}  // namespace

TEST_F(ProductionTest, SavedLoadedAndSteppedEqualsTheUninterruptedRun) {
    game();
    CGVScene *a = cgvScene;
    buildWorld();
    for (int i = 0; i < 9; i++) sceneStep(a);
    CGVScene *b = scenekit::loadedCopy(a);
    for (uint32_t k = 0; k < CGV_PRODUCTION_KIND_COUNT; k++) {
        auto *s = static_cast<CGVStructure *>(b->map.owners[31][3 + 5 * k]);
        ASSERT_NE(s, nullptr) << k;
        EXPECT_EQ(cgvProductionKindOf(s), int32_t(k));
        EXPECT_EQ(s->industry->processes.count, cgvProductionKinds[k].listedCount) << k;
    }
    scenekit::stepAlike(a, b, 3, 7);
    scenekit::expectSameSavesAndDispose(a, b);
}

TEST_F(ProductionTest, TwoScenesInLockstepAgree) {
    CGVScene *a = cgvScene, *b = sceneSpareRecord();
    for (CGVScene *s : {a, b}) {
        cgvScene = s;
        game();
        buildWorld();
    }
    scenekit::stepAlike(a, b, 3, 7);
    for (uint32_t k = 0; k < CGV_PRODUCTION_KIND_COUNT; k++) {
        auto *pa = reinterpret_cast<CGVProduction *>(a->map.owners[31][3 + 5 * k]);
        auto *pb = reinterpret_cast<CGVProduction *>(b->map.owners[31][3 + 5 * k]);
        EXPECT_EQ(std::memcmp(pa->s.industry->stock, pb->s.industry->stock, sizeof(CGVStash)), 0) << k;
        EXPECT_EQ(pa->lastUnits, pb->lastUnits) << k;
    }
    EXPECT_GT(reinterpret_cast<CGVProduction *>(b->map.owners[31][3 + 5 * CGV_ELECTROFUEL_PLANT])->lastUnits, 0u);
    cgvScene = b;
    dispose(&b->disposable);
    cgvScene = a;
    dispose(&a->disposable);
}

TEST_F(ProductionTest, BadRecordsAreRefused) {
    game();
    struct Case {
        uint32_t version, x, y;
        uint32_t type;
        const char *message;
    };
    const Case cases[] = {
        {1, 5, 5, EX_BAD_DATA, "Unsupported version 1"},
        {0, 0xFFFFFFF0u, 5, EX_BAD_DATA, "Structure outside the map at -16, 5"},
        {0, 5, 100000, EX_BAD_DATA, "Structure outside the map at 5, 100000"},
    };
    for (const Case &c : cases) {
        uint32_t words[3] = {c.version, c.x, c.y};
        CGVIndustry *in = cgvIndustryNewL(__func__, "tests", __LINE__, cgvScene);
        Failure f = failureOf([&] {
            InputStream s = memoryInputStream(sizeof words, words);
            steelMillRead(cgvScene, &s, in);
        });
        EXPECT_EQ(f.type, c.type) << c.message;
        EXPECT_EQ(f.message, c.message);
        dispose(&in->d);
    }
    uint32_t missing = 0;
    Failure f = failureOf([&] {
        InputStream s = memoryInputStream(sizeof missing, &missing);
        sawmillRead(cgvScene, &s, nullptr);
    });
    EXPECT_TRUE(f.raised);
    dispose(&cgvScene->disposable);
}

namespace {

std::vector<std::string> lines(Window *w) { return panelkit::labelTexts(&w->c); }

}  // namespace

// Selecting a factory opens its industry window once (a second select raises it) with its
// help text, its processes, a row per good it takes or gives and its power rows; the
// electrofuel plant's adds its input power, least, most and as used by its last step.
TEST_F(ProductionTest, SelectOpensTheIndustryWindow) {
    game();
    // A new game may open windows of its own (the bonus cards).
    const uint32_t opened = cgvScene->screen->desktop.windows.count;
    CGVProduction *steel = place(CGV_STEEL_MILL, 3, 3);
    CGVIndustry *in = steel->s.industry;
    in->stock[0] = 12345;  // Ore
    ASSERT_EQ(steel->s.select, cgvIndustrySelect);
    steel->s.select(&steel->s);
    ASSERT_NE(in->window, nullptr);
    Disposable *window = in->window;
    steel->s.select(&steel->s);
    EXPECT_EQ(in->window, window);
    auto *w = reinterpret_cast<Window *>(window);
    EXPECT_EQ(panelkit::textOf(&w->c, "Description"), cgvProductionKinds[CGV_STEEL_MILL].description);
    ASSERT_NE(panelkit::named(&w->c, "ProductionProcesses"), nullptr);
    EXPECT_EQ(panelkit::labelTexts(panelkit::named(&w->c, "ResourcePanel")),
              (std::vector<std::string>{"Ore", "12.34/", "1000", "Food", "0/", "16.00", "Metal", "0/", "500.0"}));
    in->powerDraw = 45000000;
    std::vector<std::string> texts = lines(w);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "45.0MW/"), texts.end());
    dispose(window);
    EXPECT_EQ(in->window, nullptr);

    CGVProduction *efp = place(CGV_ELECTROFUEL_PLANT, 10, 3);
    ASSERT_EQ(efp->s.select, efpSelect);
    efp->lastUnits = 3;
    efp->s.select(&efp->s);
    ASSERT_NE(efp->s.industry->window, nullptr);
    std::vector<std::string> efpTexts = lines(reinterpret_cast<Window *>(efp->s.industry->window));
    ASSERT_GE(efpTexts.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(efpTexts.end() - 6, efpTexts.end()),
              (std::vector<std::string>{"Minimum Input Power", "1.2MW", "Maximum Input Power", "180MW", "Power Usage",
                                        "3.60MW"}));
    dispose(&efp->s.d);  // the window goes with the plant
    EXPECT_EQ(cgvScene->screen->desktop.windows.count, opened);
}
