// The industry record: the production step limited by stock, free capacity, the power
// limit and the supply ratio with its carry; the Food boost; the choice of a good; the
// nearest industry of a station; the industry part of the save.
#include "src/Achievements.h"
#include "src/SceneScreen.h"
#include "testkit/StructureTestKit.h"

using structurekit::StructureTest;
using structurekit::VORN_SRC;

namespace {

CGVIndustry *freshIndustry() {
    CGVIndustry *in = cgvIndustryNewL(__func__, "tests", __LINE__, cgvScene);
    for (int32_t &c : in->capacity) c = 100000;
    return in;
}

}  // namespace

TEST_F(StructureTest, ProductionIsLimitedByStockCapacityLimitAndSupply) {
    game();
    CGVPower *power = &cgvScene->power;
    struct Case {
        const char *name;
        uint32_t watts, budget;
        uint8_t limit, ratio;
        int32_t maxUnits, metal, goods;
        int32_t want;
        uint32_t wantDraw;
    };
    const Case cases[] = {
        // Inputs present but the output full: nothing, powerDraw keeps its value (7).
        {"output full", 20000, 300000, 255, 255, 15, 100000, 100000, 0, 7},
        {"input short", 0, 0, 255, 255, 15, 2500, 0, 2, 0},
        {"limit 0 with power", 20000, 300000, 0, 255, 15, 100000, 0, 0, 0},
        {"limit 0 without power", 0, 300000, 0, 0, 15, 100000, 0, 15, 0},
        {"full limit", 20000, 300000, 255, 255, 15, 100000, 0, 15, 300000},
        {"half limit", 20000, 300000, 128, 255, 15, 100000, 0, 7, 140000},
        {"no supply", 20000, 300000, 255, 0, 15, 100000, 0, 0, 300000},
        {"budget below one unit", 20000, 19999, 255, 255, 15, 100000, 0, 0, 0},
    };
    for (const Case &c : cases) {
        CGVIndustry *in = freshIndustry();
        in->powerDraw = 7;
        in->powerBudget = c.budget;
        in->powerLimit = c.limit;
        in->stock[GOOD_METAL] = c.metal;
        in->stock[GOOD_GOODS] = c.goods;
        power->ratio = c.ratio;
        power->demand = 0;
        int32_t units = cgvIndustryProcess(2, in, c.watts, c.maxUnits, RES_METAL, -1000, RES_GOODS, 2000);
        EXPECT_EQ(units, c.want) << c.name;
        EXPECT_EQ(in->stock[GOOD_METAL], c.metal - 1000 * units) << c.name;
        EXPECT_EQ(in->stock[GOOD_GOODS], c.goods + 2000 * units) << c.name;
        EXPECT_EQ(in->powerDraw, c.wantDraw) << c.name;
        EXPECT_EQ(power->demand, c.name == std::string("output full") ? 0u : uint64_t(c.wantDraw)) << c.name;
        dispose(&in->d);
    }
    // Energy that does not make a whole unit is carried to the next step.
    CGVIndustry *in = freshIndustry();
    in->powerBudget = 20000;
    in->stock[GOOD_METAL] = 5000;
    power->ratio = 128;
    EXPECT_EQ(cgvIndustryProcess(1, in, 20000, 1, RES_METAL, -1000), 0);
    EXPECT_EQ(in->powerCarry, 10040u);
    EXPECT_EQ(cgvIndustryProcess(1, in, 20000, 1, RES_METAL, -1000), 1);
    EXPECT_EQ(in->powerCarry, 80u);
    // A zero amount is a fault of the kind.
    Failure f = failureOf([&] { cgvIndustryProcess(1, in, 0, 1, RES_METAL, 0); });
    EXPECT_EQ(f.type, EX_ILLEGAL);
    EXPECT_EQ(f.message, "Production cannot be zero");
    dispose(&cgvScene->disposable);
}

TEST_F(StructureTest, FoodBoostAndTheChoiceOfAGood) {
    game();
    CGVIndustry *in = freshIndustry();
    EXPECT_FALSE(cgvIndustryBoost(in));
    in->stock[GOOD_FOOD] = 1;
    for (int i = 0; i < 6; i++) EXPECT_TRUE(cgvIndustryBoost(in)) << i;  // one thousandth, six steps
    EXPECT_EQ(in->stock[GOOD_FOOD], 0);
    EXPECT_FALSE(cgvIndustryBoost(in));

    uint32_t set = RES_ORE | RES_METAL | RES_GLASS;
    EXPECT_EQ(cgvIndustryPickResource(in, set, 0), 0u);  // all stocks 0
    in->stock[1] = 50;
    in->stock[3] = 50;
    EXPECT_EQ(cgvIndustryPickResource(in, set, 0), uint32_t(RES_METAL));  // a tie keeps the lower
    in->stock[3] = 51;
    EXPECT_EQ(cgvIndustryPickResource(in, set, 0), uint32_t(RES_GLASS));
    in->capacity[0] = 10;
    EXPECT_EQ(cgvIndustryPickResource(in, set, 1), uint32_t(RES_METAL));  // most room: 99950
    in->outputMask = RES_GLASS | RES_GOODS;
    in->inputMask = RES_METAL | RES_ORE;
    EXPECT_EQ(cgvIndustryPickResource(in, set, 2), uint32_t(RES_GLASS));
    EXPECT_EQ(cgvIndustryPickResource(in, set, 3), uint32_t(RES_ORE));
    EXPECT_EQ(cgvIndustryPickResource(in, RES_GOODS, 3), 0u);
    dispose(&cgvScene->disposable);
}

TEST_F(StructureTest, NearestIndustryWithinTheStationRange) {
    game();
    structurekit::TestMill *near = structurekit::testMillNew(20, 20);
    structurekit::TestMill *far = structurekit::testMillNew(30, 20);
    uint32_t d = 0;
    CGVRect station{24, 20, 1, 4};
    EXPECT_EQ(cgvIndustryNearest(cgvScene, &station, &station, &d), near->s.industry);
    EXPECT_EQ(d, 0u);
    // Both in range: the one nearest to B wins.
    CGVRect between{25, 20, 4, 4}, b{33, 30, 1, 1};
    EXPECT_EQ(cgvIndustryNearest(cgvScene, &between, &b, &d), far->s.industry);
    EXPECT_EQ(d, 36u);  // gap 0 on x, 6 on y
    CGVRect outside{5000, 5000, 2, 2};
    EXPECT_EQ(cgvIndustryNearest(cgvScene, &outside, &outside, &d), nullptr);
    EXPECT_EQ(d, 0xFFFFFFFFu);
    EXPECT_EQ(cgvIndustryNearest(cgvScene, &outside, &outside, nullptr), nullptr);
    dispose(&cgvScene->disposable);
}

TEST_F(StructureTest, IndustryPartRoundTripsAndOldVersionsLoad) {
    game();
    CGVIndustry *in = freshIndustry();
    in->stock[2] = 1234;
    in->stock[9] = 1;
    in->powerCarry = 99;
    in->boostCounter = 3;
    in->powerLimit = 17;
    lhMapPut(&in->savedCounters, "cut", value64I(5));
    lhMapPut(&in->savedCounters, "grown", value64I(-2));
    lhMapPut(&in->transientCounters, "houseCount", value64I(9));
    std::vector<uint8_t> bytes =
        structurekit::bytesOf([](OutputStream *o, void *i) { cgvIndustrySave(static_cast<CGVIndustry *>(i), o); }, in);
    CGVIndustry *back = cgvIndustryNewL(__func__, "tests", __LINE__, cgvScene);
    InputStream is = memoryInputStream(bytes.size(), bytes.data());
    cgvIndustryLoad(back, &is);
    EXPECT_EQ(is.remaining, 0u);
    EXPECT_EQ(back->stock[2], 1234);
    EXPECT_EQ(back->stock[9], 1);
    EXPECT_EQ(back->powerCarry, 99u);
    EXPECT_EQ(back->boostCounter, 3u);
    EXPECT_EQ(back->powerLimit, 17);
    ASSERT_EQ(back->savedCounters.count, 2u);
    EXPECT_STREQ(static_cast<const char *>(back->savedCounters.first->key), "cut");
    EXPECT_EQ(lhMapGet(&back->savedCounters, "grown").i, -2);
    EXPECT_EQ(back->transientCounters.count, 0u);
    // Version 0: no boost counter and no limit; the limit is full.
    std::vector<uint8_t> v0 = {0, 0, 0, 0, 4, 0, 0, 0, 7, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0};
    CGVIndustry *old = cgvIndustryNewL(__func__, "tests", __LINE__, cgvScene);
    old->boostCounter = 8;
    InputStream i0 = memoryInputStream(v0.size(), v0.data());
    cgvIndustryLoad(old, &i0);
    EXPECT_EQ(old->stock[2], 7);
    EXPECT_EQ(old->powerCarry, 3u);
    EXPECT_EQ(old->boostCounter, 0u);
    EXPECT_EQ(old->powerLimit, 255);
    dispose(&cgvScene->disposable);
}

TEST_F(StructureTest, MinesWorkTheirDepositLayerByLayerUntilMinedOut) {
    game();
    CGVMap *map = &cgvScene->map;
    CGVDeposit ore{50, 52, DEPOSIT_TYPE_ORE, {}};
    pListAddV(&map->deposits, 1, &ore);
    uint32_t index = map->deposits.count - 1;
    auto newMine = [](int32_t x, int32_t y, uint32_t type) {
        return disposableNewL<CGVMine>(__func__, "tests", __LINE__, [&](CGVMine *m) {
            TRY
                cgvMineInit(m, cgvScene, x, y, 4, 4, 0, &structurekit::TEST_MILL_READ, structurekit::testMillWrite, type, RES_ORE, 800, 4, 80000,
                            4, 5);
            CATCH(EX_ANY)
                if (m->s.d.listeners.entries) dispose(&m->s.d);
                RETHROW();
            END_TRY
        });
    };
    CGVMine *mine = newMine(48, 50, DEPOSIT_TYPE_ORE);
    EXPECT_EQ(mine->deposit, index);
    EXPECT_EQ(mine->layerRemaining, 64000000u);
    cgvMineExtract(mine, 1000);
    EXPECT_EQ(mine->layerRemaining, 63999000u);
    // The rest of the layer and more: the excess of the step is not counted.
    cgvMineExtract(mine, 70000000);
    EXPECT_EQ(mine->rate, 640u);
    EXPECT_EQ(mine->layerFactor, 64000u);
    EXPECT_EQ(mine->layerRemaining, 40960000u);
    CGVDeposit *d = reinterpret_cast<CGVDeposit *>(map->deposits.data) + index;
    EXPECT_EQ(cgvDepositExtracted(d), 64000000u);
    // A second mine on the same deposit starts where the first one stands.
    cgvMineExtract(mine, 100);
    CGVMine *second = newMine(50, 52, DEPOSIT_TYPE_ORE);
    EXPECT_EQ(second->rate, 640u);
    EXPECT_EQ(second->layerRemaining, 40960000u - 100);
    // The rate shrinks by 4/5 until it drops below 4.
    int layers = 1;
    while (mine->rate != 0 && layers < 100) {
        cgvMineExtract(mine, mine->layerRemaining);
        layers++;
    }
    EXPECT_EQ(mine->rate, 0u);
    EXPECT_EQ(layers, 23);  // the rate, cut to 4/5 and truncated each time, is 3 after 23 cuts
    EXPECT_TRUE(bitSetGet(&cgvScene->gameAchievements, CGV_ACHIEVEMENT_MINED_OUT));
    // A deposit mined beyond its last layer (a saved total larger than all its layers) gives
    // a mined-out mine with nothing left, not a wrapped remainder.
    CGVDeposit spent{70, 70, DEPOSIT_TYPE_ORE, {}};
    cgvDepositSetExtracted(&spent, uint64_t(1) << 40);
    pListAddV(&map->deposits, 1, &spent);
    CGVMine *dry = newMine(70, 70, DEPOSIT_TYPE_ORE);
    EXPECT_EQ(dry->rate, 0u);
    EXPECT_EQ(dry->layerRemaining, 0u);
    // No deposit of the type under the rectangle.
    uint32_t structures = cgvScene->structureIDs.map.count;
    Failure f = failureOf([&] { newMine(1, 2, DEPOSIT_TYPE_OIL); });
    EXPECT_EQ(f.type, EX_GAME_STATE);
    EXPECT_EQ(f.message, "Missing DEPOSIT_TYPE_OIL for mine at 1, 2, 4, 4");
    EXPECT_EQ(cgvScene->structureIDs.map.count, structures);
    dispose(&cgvScene->disposable);
}
