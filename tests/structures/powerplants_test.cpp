// The power plants: wind and solar farms supplying by the weather and growing unit by unit,
// the geothermal plant and its Food boost, the steam plant burning Fuel for exactly the
// shortfall, the dam storing rain and surplus and releasing it level by level; their records
// (with bad unit counts and levels refused), saved, loaded and stepped like the uninterrupted
// game, and two scenes in lockstep.
#include <vector>

#include "src/Power.h"
#include "src/SceneScreen.h"
#include "src/StepOrder.h"
#include "src/res/NameGen.h"
#include "src/structures/Dam.h"
#include "src/structures/Geothermal.h"
#include "src/structures/PowerFarms.h"
#include "src/structures/PowerPlant.h"
#include "src/structures/Production.h"
#include "testkit/StructureTestKit.h"

using structurekit::VORN_SRC;

namespace {


// Fixture for the power plant tests; every helper below works on the global cgvScene, so tests
// that build a second scene switch cgvScene to it before building, stepping or disposing, and
// switch it back afterwards.
class PowerPlantTest : public structurekit::NamedKindTest {
protected:
    // The grid of this step so far, cleared.
    static CGVPower *grid(uint64_t demand = 0, uint64_t supply = 0) {
        // Structure steps add their output to supply and capacity, so resetting demand, supply and
        // capacity before each step makes every expectation cover one step only; capacity always
        // starts at 0.
        CGVPower *p = &cgvScene->power;
        p->demand = demand;
        p->supply = supply;
        p->capacity = 0;
        return p;
    }
};

// Each plant gets its own fresh industry record, so stocks and capacities never carry over from
// one plant to the next; the L-suffixed constructors take the caller's function, a fixed tag and
// the line.
CGVIndustry *newPlantIndustry() { return cgvIndustryNewL(__func__, "tests", __LINE__, cgvScene); }

// Builds a wind farm of the given number of turbines with its top-left tile at (x, y).
CGVWindFarm *wind(int32_t x, int32_t y, uint32_t units) {
    return windFarmNewL(__func__, "tests", __LINE__, cgvScene, x, y, newPlantIndustry(), units);
}
CGVSolarFarm *solar(int32_t x, int32_t y, uint32_t units) {
    return solarFarmNewL(__func__, "tests", __LINE__, cgvScene, x, y, newPlantIndustry(), units);
}
CGVGeothermalPlant *geo(int32_t x, int32_t y) { return geothermalNewL(__func__, "tests", __LINE__, cgvScene, x, y, newPlantIndustry()); }
CGVPowerPlant *steam(int32_t x, int32_t y) { return powerPlantNewL(__func__, "tests", __LINE__, cgvScene, x, y, newPlantIndustry()); }

// A mountainside for a dam at (x, y) with the sea on the side x + 6 (orientation 0): the
// middle corners of the left column high, of the right column low.
void slopeFor(int32_t x, int32_t y) {
    CGVMap *map = &cgvScene->map;
    for (int32_t k = 2; k <= 4; k++) {
        map->heights[y + k][x] = uint8_t(map->seaLevel + 5);
        map->heights[y + k][x + 6] = uint8_t(map->seaLevel - 1);
    }
}
// The slope is shaped before damNewL runs, so the new dam finds orientation 0 and its ground
// height is derived from the low side.
CGVDam *dam(int32_t x, int32_t y, uint32_t level) {
    slopeFor(x, y);
    return damNewL(__func__, "tests", __LINE__, cgvScene, x, y, newPlantIndustry(), level);
}

// Turns a list of record words into an in-memory stream and hands it to a record reader; the words
// are copied into a vector so their storage lasts while the reader consumes them, and the stream
// length is counted in bytes.
template <typename T>
CGVStructure *readRecord(CGVStructure *(*read)(CGVScene *, InputStream *, CGVIndustry *), std::initializer_list<T> words) {
    std::vector<T> w(words);
    InputStream s = memoryInputStream(w.size() * sizeof(T), w.data());
    return read(cgvScene, &s, newPlantIndustry());
}

}  // namespace

// With 3 turbines at 1500 per unit of wind and 10 panels at 1000 per unit of sun, building the
// farms raises the grid's minimum and maximum output sums by their output at the weather's first
// and second fields.
TEST_F(PowerPlantTest, WindAndSolarSupplyFollowTheWeatherAndTheirOutputSumsComeOutExactly) {
    game();
    CGVPower *power = &cgvScene->power;
    power->wind = CGVWeather{100, 900, 0, 0};
    power->sun = CGVWeather{0, 1000, 0, 0};
    uint64_t lo = power->minimumOutput, hi = power->maximumOutput;
    CGVWindFarm *w = wind(40, 5, 3);
    CGVSolarFarm *s = solar(50, 5, 10);
    EXPECT_EQ(power->minimumOutput - lo, 3u * 1500 * 100);
    EXPECT_EQ(power->maximumOutput - hi, 3u * 1500 * 900 + 10u * 1000 * 1000);
    struct Case {
        uint32_t wind, sun;
    };
    // The cases cover no weather, the smallest nonzero value, wind alone and both at 1000; at the
    // last, the wind farm gives 3 × 1500 × 1000 = 4500000 and the solar farm 10 × 1000 × 1000 =
    // 10000000.
    for (const Case c : {Case{0, 0}, Case{1, 1}, Case{400, 0}, Case{1000, 1000}}) {
        power->wind.current = c.wind;
        power->sun.current = c.sun;
        grid();
        cgvPowerFarmStep(w);
        cgvPowerFarmStep(s);
        uint64_t want = 3ull * 1500 * c.wind + 10ull * 1000 * c.sun;
        EXPECT_EQ(power->supply, want) << c.wind << " " << c.sun;
        EXPECT_EQ(power->capacity, want) << c.wind << " " << c.sun;
    }
    // Grown, then removed: the sums return to what they were before either farm was built.
    w->f.s.industry->stock[GOOD_METAL] = 100000;
    // Exactly one turbine's cost, 100000 Metal and 15000 Plastics, so one step takes the farm from
    // 3 to 4 units.
    w->f.s.industry->stock[GOOD_PLASTICS] = 15000;
    cgvPowerFarmStep(w);
    EXPECT_EQ(w->f.units, 4u);
    // Disposing the grown farm has to remove all 4 turbines' share, not the 3 it was built with,
    // for the sums to come back to lo and hi.
    dispose(&w->f.s.d);
    dispose(&s->f.s.d);
    EXPECT_EQ(power->minimumOutput, lo);
    EXPECT_EQ(power->maximumOutput, hi);
    dispose(&cgvScene->disposable);
}

TEST_F(PowerPlantTest, FarmsGrowByTheirRulesAndAFullWindFarmKeepsNoStockAboveItsRoom) {
    game();
    CGVPower *power = &cgvScene->power;
    power->wind = CGVWeather{0, 1000, 0, 0};
    power->sun = CGVWeather{0, 1000, 0, 0};
    // 29 turbines and twice the cost in stock: one turbine a step, then full.
    CGVWindFarm *w = wind(40, 5, 29);
    CGVIndustry *in = w->f.s.industry;
    // A turbine costs 100000 Metal, so a wind farm's Metal room is two turbines' worth.
    EXPECT_EQ(in->capacity[GOOD_METAL], 200000);
    in->stock[GOOD_METAL] = 200000;
    in->stock[GOOD_PLASTICS] = 30000;
    // Stock for two turbines, but only one is added: 29 becomes 30, which is the largest count a
    // wind farm record accepts.
    cgvPowerFarmStep(w);
    EXPECT_EQ(w->f.units, 30u);
    // The last turbine closes the farm's room, and what was left over goes with it.
    EXPECT_EQ(in->capacity[GOOD_METAL], 0);
    EXPECT_EQ(in->capacity[GOOD_PLASTICS], 0);
    EXPECT_EQ(in->stock[GOOD_METAL], 0);
    EXPECT_EQ(in->stock[GOOD_PLASTICS], 0);
    EXPECT_EQ(in->inputMask, 0u);
    // A second step on a full farm builds nothing and draws no new stock, because its input mask
    // and room are both gone.
    cgvPowerFarmStep(w);
    EXPECT_EQ(w->f.units, 30u);
    EXPECT_EQ(in->stock[GOOD_METAL], 0);
    {
        CGVScene *a = cgvScene;
        // The loaded copy must agree on units and on the emptied stock; owners is indexed by row,
        // then column, so [5][40] is the farm at (40, 5).
        CGVScene *b = scenekit::loadedCopy(a);
        auto *back = reinterpret_cast<CGVWindFarm *>(b->map.owners[5][40]);
        EXPECT_EQ(back->f.units, 30u);
        EXPECT_EQ(back->f.s.industry->stock[GOOD_METAL], 0);
        EXPECT_EQ(back->f.s.industry->stock[GOOD_PLASTICS], 0);
        // Disposal works on the current scene, so cgvScene points at the copy while it is freed
        // and is then restored.
        cgvScene = b;
        dispose(&b->disposable);
        cgvScene = a;
    }
    // A solar farm takes every panel its stock pays for in one step.
    CGVSolarFarm *s = solar(50, 5, 1);
    CGVIndustry *si = s->f.s.industry;
    // Three panels' worth of each good (1500, 4500 and 3000 per panel) plus 10 spare Glass: the
    // farm goes from 1 to 4 units in one step and the spare 10 is left over.
    si->stock[GOOD_SEMICONDUCTORS] = 3 * 1500;
    si->stock[GOOD_GLASS] = 3 * 4500 + 10;
    si->stock[GOOD_METAL] = 3 * 3000;
    cgvPowerFarmStep(s);
    EXPECT_EQ(s->f.units, 4u);
    EXPECT_EQ(si->stock[GOOD_GLASS], 10);
    // Moving a farm of 2 units or more warns.
    EXPECT_NE(in->moveWarning(in), nullptr);
    CGVSolarFarm *one = solar(40, 20, 1);
    EXPECT_EQ(one->f.s.industry->moveWarning(one->f.s.industry), nullptr);
    dispose(&cgvScene->disposable);
}

// A unit is built only when every good of its cost is in stock, and a wind farm adds one
// turbine a step however much its stock would pay for.
TEST_F(PowerPlantTest, AFarmGrowsOnlyWhenEveryGoodOfAUnitIsInStock) {
    game();
    cgvScene->power.wind = CGVWeather{0, 1000, 0, 0};
    cgvScene->power.sun = CGVWeather{0, 1000, 0, 0};
    struct Cost {
        uint32_t good;
        int32_t amount;
    };
    struct Kind {
        const char *name;
        bool wind;
        std::vector<Cost> cost;
    };
    // Unit costs per kind, in the order the loop makes each good short: a wind turbine needs two
    // goods and a solar panel three.
    const Kind kinds[] = {
        {"wind", true, {{GOOD_METAL, 100000}, {GOOD_PLASTICS, 15000}}},
        {"solar", false, {{GOOD_SEMICONDUCTORS, 1500}, {GOOD_GLASS, 4500}, {GOOD_METAL, 3000}}},
    };
    int32_t x = 2;
    for (const Kind &k : kinds) {
        // Each good one short in turn, the others paid for: nothing is built or taken.
        for (size_t shortOf = 0; shortOf <= k.cost.size(); shortOf++) {
            CGVPowerFarm *f = k.wind ? &wind(x, 5, 3)->f : &solar(x, 5, 3)->f;
            // Each farm gets its own site 8 tiles to the right of the one before.
            x += 8;
            CGVIndustry *in = f->s.industry;
            for (size_t c = 0; c < k.cost.size(); c++)
                in->stock[k.cost[c].good] = k.cost[c].amount - (c == shortOf ? 1 : 0);
            cgvPowerFarmStep(f);
            bool paid = shortOf == k.cost.size();
            EXPECT_EQ(f->units, paid ? 4u : 3u) << k.name << " short of " << shortOf;
            for (size_t c = 0; c < k.cost.size(); c++)
                EXPECT_EQ(in->stock[k.cost[c].good], paid ? 0 : k.cost[c].amount - (c == shortOf ? 1 : 0))
                    << k.name << " short of " << shortOf;
        }
    }
    // Stock for three turbines: one a step.
    CGVWindFarm *w = wind(x, 5, 10);
    CGVIndustry *in = w->f.s.industry;
    in->stock[GOOD_METAL] = 3 * 100000;
    in->stock[GOOD_PLASTICS] = 3 * 15000;
    // Stock for three turbines is spent over three steps (11, 12, 13); the fourth step finds none
    // left and the count stays at 13.
    for (uint32_t want : {11u, 12u, 13u, 13u}) {
        cgvPowerFarmStep(w);
        EXPECT_EQ(w->f.units, want);
    }
    dispose(&cgvScene->disposable);
}

TEST_F(PowerPlantTest, UnitsStandInCentredColumnsWithPathsAndPanelTiles) {
    struct Case {
        // units is how many to place, per is the rows in a full column and base is the farm's
        // width passed to the layout.
        uint32_t units, per, base;
        std::vector<std::pair<int, int>> where;  // column, row of each unit
    };
    const Case cases[] = {
        {1, 5, 6, {{2, 2}}},
        {6, 5, 6, {{2, 0}, {2, 1}, {2, 2}, {2, 3}, {2, 4}, {3, 2}}},
        {11, 5, 6, {{1, 2}, {2, 0}, {2, 1}, {2, 2}, {2, 3}, {2, 4}, {3, 0}, {3, 1}, {3, 2}, {3, 3}, {3, 4}}},
        {8, 7, 8, {{3, 0}, {3, 1}, {3, 2}, {3, 3}, {3, 4}, {3, 5}, {3, 6}, {4, 3}}},
    };
    for (const Case &c : cases) {
        // The arrays hold up to 64 units, more than any case here asks for.
        uint8_t columns[64], rows[64];
        cgvPowerFarmLayout(c.units, c.per, c.base, columns, rows);
        for (uint32_t u = 0; u < c.units; u++)
            EXPECT_EQ(std::make_pair(int(columns[u]), int(rows[u])), c.where[u]) << c.units << " unit " << u;
    }
    game();
    CGVMap *map = &cgvScene->map;
    wind(40, 5, 1);
    // Column 2 carries the path from row 2 (even: 5) to row 3 (odd: 2); borders on the edges.
    EXPECT_EQ(map->tiles[5 + 2][40 + 2], 0x02D00000u | 5u << 8);
    EXPECT_EQ(map->tiles[5 + 3][40 + 2], 0x02D00000u | 2u << 8);
    EXPECT_EQ(map->tiles[5 + 4][40 + 2], 0x02D00000u);
    EXPECT_EQ(map->tiles[5][40], 0x02D00000u | 0x30u << 8);
    EXPECT_EQ(map->tiles[5 + 5][40 + 5], 0x02D00000u | 0x48u << 8);
    solar(50, 5, 8);
    // The solar farm of 8 units at (50, 5) is checked the same way, at tiles in its centre column
    // and at its lower edge.
    EXPECT_EQ(map->tiles[5 + 3][50 + 4], 0x0AD00000u);
    EXPECT_EQ(map->tiles[5 + 2][50 + 4], 0x02D00000u);
    EXPECT_EQ(map->tiles[5 + 6][50 + 3], 0x0AD00000u | 0x40u << 8);
    dispose(&cgvScene->disposable);
}

TEST_F(PowerPlantTest, GeothermalGivesItsFixedOutputAndTenTimesItWithFood) {
    game();
    CGVGeothermalPlant *g = geo(40, 5);
    CGVIndustry *in = g->s.industry;
    // The geothermal plant has room for 16000 Food, and its output reads 0 until it has stepped
    // once.
    EXPECT_EQ(in->capacity[GOOD_FOOD], 16000);
    EXPECT_EQ(g->output, 0u);
    CGVPower *power = grid();
    geoStep(g);
    EXPECT_EQ(power->supply, 1500000u);
    // One unit of Food boosts this step and the five after it.
    in->stock[GOOD_FOOD] = 1;
    for (int i = 0; i < 6; i++) {
        grid();
        geoStep(g);
        EXPECT_EQ(power->supply, 15000000u) << i;
        EXPECT_EQ(power->capacity, 15000000u) << i;
    }
    grid();
    geoStep(g);
    EXPECT_EQ(g->output, 1500000u);
    // Versions 0 and 1 keep the saved output until the first step; 2 is refused.
    for (uint32_t v : {0u, 1u}) {
        // The record words are version, x, y and saved output; the saved 15000000 is kept as read,
        // not recomputed, until the plant steps.
        auto *back = reinterpret_cast<CGVGeothermalPlant *>(readRecord(geothermalRead, {v, 60u, 20u, 15000000u}));
        EXPECT_EQ(back->output, 15000000u);
        dispose(&back->s.d);
    }
    // failureOf runs the read and captures the error it raises, so the message can be compared.
    Failure f = failureOf([&] { readRecord(geothermalRead, {2u, 60u, 20u, 0u}); });
    EXPECT_EQ(f.message, "Unsupported version 2");
    dispose(&cgvScene->disposable);
}

TEST_F(PowerPlantTest, TheSteamPlantBurnsExactlyTheShortfallWithinItsRate) {
    game();
    CGVPowerPlant *p = steam(40, 5);
    CGVIndustry *in = p->s.industry;
    EXPECT_EQ(in->capacity[GOOD_FUEL], 1000000);
    EXPECT_EQ(in->capacity[GOOD_FOOD], 16000);
    struct Case {
        const char *name;
        // fuel and food are the stocks before the step, maxUnits is the expected burn limit for
        // that step, and burnt is how many units the step is expected to use.
        int32_t fuel, food;
        uint64_t demand, supply;
        uint32_t maxUnits, burnt;
    };
    const Case cases[] = {
        {"no shortfall", 1000000, 0, 5, 5, 15, 0},
        {"a shortfall of 1 W burns one thousandth", 1000000, 0, 1, 0, 15, 1},
        {"exactly two thousandths", 1000000, 0, 720000, 0, 15, 2},
        {"a full store without Food: 15 a step", 1000000, 0, 1000000000, 0, 15, 15},
        {"with Food: 150 a step", 1000000, 3, 1000000000, 0, 150, 150},
        {"half a store: 8", 500000, 0, 1000000000, 0, 8, 8},
        {"what is in the store", 2, 0, 1000000000, 0, 1, 1},
        {"empty", 0, 0, 1000000000, 0, 0, 0},
    };
    for (const Case &c : cases) {
        in->stock[GOOD_FUEL] = c.fuel;
        in->stock[GOOD_FOOD] = c.food;
        // boostCounter is cleared so that Food left over from an earlier case cannot carry a boost
        // into the next one.
        in->boostCounter = 0;
        CGVPower *power = grid(c.demand, c.supply);
        ppStep(p);
        EXPECT_EQ(p->maxUnits, c.maxUnits) << c.name;
        EXPECT_EQ(p->burnt, c.burnt) << c.name;
        EXPECT_EQ(uint32_t(c.fuel - in->stock[GOOD_FUEL]), c.burnt) << c.name;
        EXPECT_EQ(power->supply, c.supply + uint64_t(c.burnt) * 360000) << c.name;
        uint64_t left = uint64_t(in->stock[GOOD_FUEL]);
        // Capacity is whichever is smaller, the Fuel left after burning or the limit, times 360000
        // W.
        EXPECT_EQ(power->capacity, (left < c.maxUnits ? left : c.maxUnits) * 360000ull) << c.name;
    }
    // The placement check wants the site's highest corner exactly at sea level.
    CGVMap *map = &cgvScene->map;
    EXPECT_STREQ(powerPlantCheck(cgvScene, 60, 20, 4, 4), "Must be placed just above sea level.");
    // The 4 × 4 site at (60, 20) has 5 × 5 corners, from 60 to 64 and from 20 to 24, and all of
    // them are set to sea level.
    for (int32_t y = 20; y <= 24; y++)
        for (int32_t x = 60; x <= 64; x++) map->heights[y][x] = map->seaLevel;
    EXPECT_EQ(powerPlantCheck(cgvScene, 60, 20, 4, 4), nullptr);
    // One middle corner raised above sea level makes the site's highest corner too high, so the
    // check fails.
    map->heights[22][62] = uint8_t(map->seaLevel + 1);
    EXPECT_NE(powerPlantCheck(cgvScene, 60, 20, 4, 4), nullptr);
    EXPECT_EQ(powerPlantCheck(cgvScene, -1, 20, 4, 4), nullptr) << "the build tool refuses an off-map site itself";
    dispose(&cgvScene->disposable);
}

TEST_F(PowerPlantTest, TheDamStoresRainAndSurplusAndReleasesByLevel) {
    game();
    CGVPower *power = &cgvScene->power;
    // Built at level 1 on the slope prepared by slopeFor; its ground is one below sea level, on
    // the low side.
    CGVDam *d = dam(44, 10, 1);
    EXPECT_EQ(d->orientation, 0u);
    EXPECT_EQ(d->s.groundHeight, cgvScene->map.seaLevel - 1);
    struct Case {
        const char *name;
        uint64_t stored;
        uint32_t rain;
        uint64_t demand, supply;
        uint64_t wantStored, wantDemand, wantSupply;
        int32_t flow;
    };
    // In every case, supply minus demand is the surplus or shortfall the dam sees.
    const uint64_t C = CGV_DAM_CAPACITY;
    const Case cases[] = {
        {"empty, dry, balanced", 0, 0, 0, 0, 0, 0, 0, 0},
        {"below the brim the inflow counts twice", 1000, 10, 0, 0, 1000 + 160000, 0, 0, 0},
        {"at the brim the inflow spills", C, 10, 0, 0, C, 0, 80000, 80000},
        {"a surplus of 1 W pumps 1 and stores 1", 0, 0, 0, 1, 1, 1, 1, -1},
        {"pumping is held to 7 MW", 0, 0, 0, 50000000, 5250000, 7000000, 50000000, -7000000},
        {"a nearly full reservoir takes what it has room for", C - 3, 0, 0, 50000000, C, 4, 50000000, -4},
        {"release is held to 10 MW", C, 0, 50000000, 0, C - 10000000, 50000000, 10000000, 10000000},
        {"release is held to what is stored", 5, 0, 50000000, 0, 0, 50000000, 5, 5},
    };
    for (const Case &c : cases) {
        d->stored = c.stored;
        power->rain.current = c.rain;
        grid(c.demand, c.supply);
        damStep(d);
        EXPECT_EQ(d->stored, c.wantStored) << c.name;
        EXPECT_EQ(power->demand, c.wantDemand) << c.name;
        EXPECT_EQ(power->supply, c.wantSupply) << c.name;
        // flow is positive when releasing and negative when pumping.
        EXPECT_EQ(d->flow, c.flow) << c.name;
    }
    // Levels: one a step while Metal and Cement last, at most 5, each 10 MW more.
    CGVIndustry *in = d->s.industry;
    uint64_t hi = power->maximumOutput;
    // The dam is given room and 600000 each of Metal and Cement, enough for every level up to 5;
    // six steps give it room to stop at the limit.
    in->capacity[GOOD_METAL] = in->capacity[GOOD_CEMENT] = 1000000;
    in->stock[GOOD_METAL] = in->stock[GOOD_CEMENT] = 600000;
    for (int i = 0; i < 6; i++) {
        grid();
        damStep(d);
    }
    EXPECT_EQ(d->level, 5u);
    EXPECT_EQ(in->capacity[GOOD_METAL], 0);
    EXPECT_EQ(in->stock[GOOD_METAL], 0) << "no stock stays above the room the last level leaves";
    EXPECT_EQ(in->inputMask, 0u);
    // Going from level 1 to 5 raises maximum output by 4 × 10 MW.
    EXPECT_EQ(power->maximumOutput - hi, 40000000u);
    d->stored = C;
    // With a full reservoir and 100 MW of demand, release is held to 5 × 10 MW.
    grid(100000000, 0);
    damStep(d);
    EXPECT_EQ(power->supply, 50000000u);
    EXPECT_NE(in->moveWarning(in), nullptr);
    dispose(&d->s.d);
    // hi included level 1's 10 MW from before the levels were bought, so after all five levels
    // leave, the sum sits 10 MW below hi.
    EXPECT_EQ(power->maximumOutput, hi - 10000000) << "the dam's five levels come out";
    dispose(&cgvScene->disposable);
}

TEST_F(PowerPlantTest, DamSitesNeedTheMountainsideAndASeaLevelOfZeroHoldsAtZero) {
    game();
    CGVMap *map = &cgvScene->map;
    EXPECT_STREQ(damCheck(cgvScene, 44, 10), "Must be placed on a mountainside touching the sea.");
    slopeFor(44, 10);
    EXPECT_EQ(cgvDamOrientation(cgvScene, 44, 10), 0);
    EXPECT_EQ(damCheck(cgvScene, 44, 10), nullptr);
    // Row 13 is the dam's y + 3, one of the high middle corners; lowering it by one is enough to
    // break the slope.
    map->heights[13][44]--;
    EXPECT_EQ(cgvDamOrientation(cgvScene, 44, 10), -1) << "a middle corner one step off";
    EXPECT_EQ(cgvDamOrientation(cgvScene, map->width - 3, 10), -1) << "a site reaching off the map";
    // The sea on the top side: orientation 1.
    for (int32_t k = 2; k <= 4; k++) {
        // Mirrors slopeFor on the rows: the low corners lie on row y and the high ones on row y +
        // 6, so the sea is on the top side.
        map->heights[30][50 + k] = uint8_t(map->seaLevel - 1);
        map->heights[36][50 + k] = uint8_t(map->seaLevel + 5);
    }
    EXPECT_EQ(cgvDamOrientation(cgvScene, 50, 30), 1);
    // With the sea at 0 the low corners and the dam's ground stay at 0.
    map->seaLevel = 0;
    for (int32_t k = 2; k <= 4; k++) {
        map->heights[30][50 + k] = 0;
        map->heights[36][50 + k] = 5;
    }
    EXPECT_EQ(cgvDamOrientation(cgvScene, 50, 30), 1);
    CGVDam *d = damNewL(__func__, "tests", __LINE__, cgvScene, 50, 30, newPlantIndustry(), 1);
    EXPECT_EQ(d->s.groundHeight, 0);
    dispose(&cgvScene->disposable);
}

TEST_F(PowerPlantTest, BadRecordsAreRefused) {
    game();
    struct Case {
        const char *name;
        CGVStructure *(*read)(CGVScene *, InputStream *, CGVIndustry *);
        // The record's words, read as 32-bit values.
        std::vector<uint32_t> words;
        std::string message;
    };
    const Case cases[] = {
        {"wind version", windFarmRead, {1, 40, 5, 1}, "Unsupported version 1"},
        {"no turbine", windFarmRead, {0, 40, 5, 0}, "Invalid unit count 0"},
        {"31 turbines", windFarmRead, {0, 40, 5, 31}, "Invalid unit count 31"},
        {"50 panels", solarFarmRead, {0, 40, 5, 50}, "Invalid unit count 50"},
        {"huge panel count", solarFarmRead, {0, 40, 5, 0xFFFFFFFF}, "Invalid unit count 4294967295"},
        {"wind farm off the map", windFarmRead, {0, 124, 5, 1}, "Structure outside the map at 124, 5"},
        {"steam version", powerPlantRead, {1, 40, 5}, "Unsupported version 1"},
        {"dam version", damRead, {2, 40, 5, 0, 0, 1}, "Unsupported version 2"},
        {"dam level 0", damRead, {1, 40, 5, 0, 0, 0}, "Invalid dam level 0"},
        {"dam level 6", damRead, {1, 40, 5, 0, 0, 6}, "Invalid dam level 6"},
        {"dam over its brim", damRead, {1, 40, 5, 0, 0x1000, 1}, "Invalid dam reservoir 17592186044416"},
    };
    for (const Case &c : cases) {
        Failure f = failureOf([&] {
            InputStream s = memoryInputStream(c.words.size() * 4, c.words.data());
            c.read(cgvScene, &s, newPlantIndustry());
        });
        EXPECT_EQ(f.type, EX_BAD_DATA) << c.name;
        EXPECT_EQ(f.message, c.message) << c.name;
    }
    // The largest farms are accepted; a version 0 dam holds a 32-bit reservoir.
    auto *w = reinterpret_cast<CGVWindFarm *>(readRecord(windFarmRead, {0u, 40u, 5u, 30u}));
    EXPECT_EQ(w->f.units, 30u);
    EXPECT_EQ(w->f.s.industry->inputMask, 0u);
    auto *s = reinterpret_cast<CGVSolarFarm *>(readRecord(solarFarmRead, {0u, 50u, 5u, 49u}));
    EXPECT_EQ(s->f.units, 49u);
    // Version 0 has a single reservoir word, so level 3 is the fifth word.
    auto *d = reinterpret_cast<CGVDam *>(readRecord(damRead, {0u, 60u, 20u, 123456u, 3u}));
    EXPECT_EQ(d->stored, 123456u);
    EXPECT_EQ(d->level, 3u);
    dispose(&cgvScene->disposable);
}

namespace {

// Every kind on one map, a consumer larger than the weather gives, Fuel, Food and rain.
void buildPlants() {
    CGVScene *sc = cgvScene;
    // Each weather is set with its two further fields nonzero, so the saved and hashed state
    // covers all four.
    sc->power.wind = CGVWeather{200, 800, 500, 700};
    sc->power.sun = CGVWeather{100, 900, 300, 200};
    sc->power.rain = CGVWeather{0, 1000, 40, 900};
    // A steel mill draws more than the weather gives.
    CGVIndustry *mill = steelMillNewL(__func__, "tests", __LINE__, cgvScene, 10, 40, newPlantIndustry())->s.industry;
    // Filling every input of the steel mill to capacity lets it work and draw power.
    for (uint32_t i = 0; i < CGV_RESOURCE_COUNT; i++)
        if (mill->inputMask & (1u << i)) mill->stock[i] = mill->capacity[i];
    CGVWindFarm *w = wind(40, 5, 2);
    // Stock for two turbines, which the wind farm adds one step at a time.
    w->f.s.industry->stock[GOOD_METAL] = 200000;
    w->f.s.industry->stock[GOOD_PLASTICS] = 30000;
    // Semiconductors alone never pay for a panel, so this stock stays put while the scene runs.
    solar(50, 5, 7)->f.s.industry->stock[GOOD_SEMICONDUCTORS] = 1500;
    geo(60, 5)->s.industry->stock[GOOD_FOOD] = 1;
    // A level-2 dam, given 5000000 stored and Metal and Cement toward later levels.
    CGVDam *d = dam(44, 20, 2);
    d->stored = 5000000;
    d->s.industry->stock[GOOD_METAL] = d->s.industry->stock[GOOD_CEMENT] = 100000;
    steam(60, 20)->s.industry->stock[GOOD_FUEL] = 600000;
}

void run(int steps) {
    for (int i = 0; i < steps; i++) sceneStep(cgvScene);
}

}  // namespace

TEST_F(PowerPlantTest, InOneStepTheSteamPlantBurnsForWhatTheOthersLeaveMissing) {
    game();
    CGVScene *sc = cgvScene;
    CGVPower *power = &sc->power;
    // Wind is held at 100, so one turbine gives 1 × 1500 × 100 = 150000 W; sun and rain are zero.
    power->wind = CGVWeather{0, 1000, 100, 100};
    power->sun = CGVWeather{0, 1000, 0, 0};
    power->rain = CGVWeather{0, 0, 0, 0};
    // A consumer at key 2 asks for 9 MW; the wind farm gives 150 kW, the dam 1 MW (all it
    // has stored), and the steam plant covers the rest.
    struct Demand {
        // The Disposable is the struct's only member, so the scene's disposal can free the block
        // through heapBlock.
        Disposable d;
    };
    auto *demand = static_cast<Demand *>(disposableAllocL(__func__, "tests", __LINE__, sizeof(Demand)));
    disposableInitL(__func__, "tests", __LINE__, &demand->d, nullptr);
    demand->d.heapBlock = demand;
    bindDisposal(&sc->disposable, &demand->d);
    // The step callback is registered in the structures phase and adds 9 MW of demand on every
    // scene step.
    instanceListAdd(&sc->stepList, &demand->d, [](void *) { cgvScene->power.demand += 9000000; }, CGV_STEP_STRUCTURES,
                    INSTANCE_LIST_AUTO_SEQUENCE);
    wind(40, 5, 1);
    CGVDam *d = dam(44, 20, 1);
    d->stored = 1000000;
    CGVPowerPlant *p = steam(60, 20);
    p->s.industry->stock[GOOD_FUEL] = 1000000;
    p->s.industry->stock[GOOD_FOOD] = 1;  // 150 thousandths a step: room for the whole shortfall
    sceneStep(sc);
    // 9000000 − 150000 − 1000000 = 7850000 W, and rounding up by 360000 gives 22 units (21 would
    // give only 7560000).
    uint64_t shortfall = 9000000 - 150000 - 1000000;
    EXPECT_EQ(d->flow, 1000000);
    EXPECT_EQ(p->burnt, (shortfall + 359999) / 360000);
    // Supply comes to 150000 + 1000000 + 22 × 360000 = 9070000 W, covering the 9 MW demand, and
    // the ratio then reads 255.
    EXPECT_EQ(power->lastSupply, 150000 + 1000000 + uint64_t(p->burnt) * 360000);
    EXPECT_EQ(power->ratio, 255);
    dispose(&sc->disposable);
}

TEST_F(PowerPlantTest, SavedLoadedAndSteppedEqualsTheUninterruptedRun) {
    game();
    CGVScene *a = cgvScene;
    buildPlants();
    run(9);
    // Nine steps in, both the live scene and its loaded copy must report the same output sums
    // before they are stepped side by side.
    CGVScene *b = scenekit::loadedCopy(a);
    EXPECT_EQ(b->power.minimumOutput, a->power.minimumOutput);
    EXPECT_EQ(b->power.maximumOutput, a->power.maximumOutput);
    scenekit::stepAlike(a, b, 4, 13);
    auto *w = reinterpret_cast<CGVWindFarm *>(b->map.owners[5][40]);
    // The farm started with 2 turbines and stock for 2 more.
    EXPECT_EQ(w->f.units, 4u) << "two turbines grown, one a step";
    auto *d = reinterpret_cast<CGVDam *>(b->map.owners[20][44]);
    EXPECT_EQ(d->level, 3u);
    // Each kind's own saved words show in the hash.
    cgvScene = b;
    uint64_t before = cgvStateHash(b);
    // Each field is changed, the hash is checked to differ, and the field is put back, so only one
    // field differs from the saved state at a time.
    d->stored++;
    EXPECT_NE(cgvStateHash(b), before);
    d->stored--;
    w->f.units--;
    EXPECT_NE(cgvStateHash(b), before);
    w->f.units++;
    dispose(&b->disposable);
    cgvScene = a;
    dispose(&a->disposable);
}

TEST_F(PowerPlantTest, TwoScenesFedTheSameStepsAgree) {
    // The second scene comes from sceneSpareRecord; each scene is set as cgvScene before game()
    // and buildPlants(), because both work on the global.
    CGVScene *a = cgvScene, *b = sceneSpareRecord();
    for (CGVScene *s : {a, b}) {
        cgvScene = s;
        game();
        buildPlants();
    }
    EXPECT_EQ(cgvStateHash(a), cgvStateHash(b));
    for (int round = 0; round < 5; round++) {
        for (CGVScene *s : {a, b}) {
            cgvScene = s;
            run(11);
            // The same delivery on both sides.
            reinterpret_cast<CGVPowerPlant *>(s->map.owners[20][60])->s.industry->stock[GOOD_FOOD] += 1;
        }
        // The hashes are compared after every round, not only at the end, so the round where the
        // two scenes first drift apart is the one reported.
        EXPECT_EQ(cgvStateHash(a), cgvStateHash(b)) << round;
    }
    cgvScene = b;
    dispose(&b->disposable);
    cgvScene = a;
    dispose(&a->disposable);
}
