// The town: the hall's site (least cost at random, or fixed), its tiles and paving, the ring
// it searches, where houses may stand, anger, stigma and reputation by the figures of a table,
// diversity, demolition, achievements, the records' bounds and order, and growth from a seed
// stepped, saved, loaded and stepped like the uninterrupted run and in lockstep.
#include <functional>
#include <list>
#include <set>

#include "src/Achievements.h"
#include "src/SceneScreen.h"
#include "src/structures/Town.h"
#include "testkit/StructureTestKit.h"

using structurekit::VORN_SRC;

namespace {

constexpr int32_t TX = 40, TY = 40;  // the hall of most tests

CGVTownHall *hall() { return reinterpret_cast<CGVTownHall *>(cgvScene->townHall); }

// Dry flat land (height 12 over the sea at 10) of bare tiles on the square [x0, x1), the
// docks' own tiles and corners left as they are.
void dryLand(int32_t x0, int32_t x1) {
    CGVMap *map = &cgvScene->map;
    auto owned = [&](int32_t x, int32_t y) {
        return x >= 0 && y >= 0 && x < map->width && y < map->height && map->owners[y][x];
    };
    for (int32_t y = x0; y <= x1; y++)
        for (int32_t x = x0; x <= x1; x++)
            if (!owned(x, y) && !owned(x - 1, y) && !owned(x, y - 1) && !owned(x - 1, y - 1)) map->heights[y][x] = 12;
    for (int32_t y = x0; y < x1; y++)
        for (int32_t x = x0; x < x1; x++)
            if (!owned(x, y)) map->tiles[y][x] = 0;
}

void disposeKitTown() {
    if (cgvScene->townHall) dispose(cgvScene->townHall);
    ASSERT_EQ(cgvScene->townHall, nullptr);
}

class TownTest : public structurekit::StructureTest {
protected:
    std::list<Disposable> cores;  // one Train Core stand-in per scene

    // A new game whose town stands at (TX, TY) on dry land, the Train Core placed.
    CGVTownHall *town(uint64_t seed = 99) {
        game();
        disposeKitTown();
        dryLand(TX - 30, TX + 32);
        CGVTownHall *h = townHallSpawnFixed(cgvScene, TX, TY, seed);
        placeCore();
        return h;
    }
    void placeCore() {
        Disposable *core = &cores.emplace_back();
        disposableInitL(__func__, "tests", __LINE__, core, nullptr);
        bindDisposal(&cgvScene->disposable, core);
        cgvScene->coreStructure = core;
    }
};

CGVHouse *house(int32_t x, int32_t y, uint32_t type, CGVIndustry *in = nullptr) {
    return houseNewL(__func__, "tests", __LINE__, cgvScene, x, y, type, 1, 2, in ? in : hall()->s.industry);
}

int64_t counter(const CGVIndustry *in, const char *name) {
    const LHMapEntry *e = lhMapGetEntry(&in->transientCounters, name);
    return e ? e->value.i : 0;
}

void fillStock(CGVIndustry *in) {
    for (uint32_t g : {GOOD_GLASS, GOOD_CEMENT, GOOD_METAL, GOOD_LUMBER, GOOD_FOOD}) in->stock[g] = in->capacity[g];
}

std::vector<uint8_t> hallRecord(std::initializer_list<uint32_t> words, bool percent = true) {
    std::vector<uint8_t> b;
    for (uint32_t w : words)
        for (int i = 0; i < 4; i++) b.push_back(uint8_t(w >> (8 * i)));
    if (percent) b.push_back(7);
    return b;
}

}  // namespace

TEST_F(TownTest, ARandomSiteIsTheCheapestDryBlockAndTheSameForTheSameSeed) {
    game();
    disposeKitTown();
    // The whole map is sea, the docks' quays too: no block qualifies and the game cannot start.
    for (uint32_t y = 0; y <= cgvScene->map.height; y++)
        std::memset(cgvScene->map.heights[y], 1, cgvScene->map.width + 1u);
    Failure none = failureOf([] { townHallSpawn(cgvScene, 7); });
    EXPECT_EQ(none.type, EX_ILLEGAL);
    EXPECT_EQ(none.message, "No eligible town cells");
    // Flat dry land: the cost is the border's (a third of the side, 42, less the distance) and
    // the docks', so the town stands well inside the map.
    dryLand(0, 127);
    CGVTownHall *h = townHallSpawn(cgvScene, 7);
    const int32_t x = h->s.x, y = h->s.y;
    const uint64_t state = h->randomState;
    for (int32_t v : {x, y}) {
        EXPECT_GE(v, 20);
        EXPECT_LE(v + 1, 126 - 20);
    }
    EXPECT_EQ(h->randomMultiplier, 0x5DEECE66Du);
    EXPECT_EQ(h->randomAddend, 11u);
    // The generator stepped once past its seed: (seed ^ 0x5DEECE66D) * a + 11 mod 2^48.
    EXPECT_EQ(state, ((7 ^ 0x5DEECE66Dull) * 0x5DEECE66Dull + 11) & 0xFFFFFFFFFFFFull);
    dispose(&cgvScene->disposable);
    game();
    disposeKitTown();
    for (uint32_t y = 0; y <= cgvScene->map.height; y++)
        std::memset(cgvScene->map.heights[y], 1, cgvScene->map.width + 1u);
    dryLand(0, 127);
    CGVTownHall *again = townHallSpawn(cgvScene, 7);
    EXPECT_EQ(again->s.x, x);
    EXPECT_EQ(again->s.y, y);
    EXPECT_EQ(again->randomState, state);
    dispose(&cgvScene->disposable);
}

TEST_F(TownTest, APickIsAlwaysOneOfTheBlocksCounted) {
    // Every tile costs 10 (dry tiles sloped by two steps, wet ones as water) wherever the
    // border (42 on this map) and the shore between row 50 and 51 do not cost more. The
    // cheapest blocks thus begin at row 32 under the sea, which the count passes over until
    // the first dry one (row 60 or so): picks are only ever taken among the counted blocks,
    // so the town never stands in that sea.
    for (uint64_t seed = 1; seed <= 12; seed++) {
        game();
        disposeKitTown();
        CGVMap *map = &cgvScene->map;
        for (int32_t y = 0; y <= map->height; y++)
            for (int32_t x = 0; x <= map->width; x++) map->heights[y][x] = y <= 50 ? 9 : (x + y) % 2 ? 13 : 11;
        for (int32_t y = 0; y < map->height; y++)
            for (int32_t x = 0; x < map->width; x++)
                if (!map->owners[y][x]) map->tiles[y][x] = 0;
        CGVTownHall *h = townHallSpawn(cgvScene, seed);
        EXPECT_GE(cgvMapCornerHeight(map, h->s.x, h->s.y), map->seaLevel) << seed;
        EXPECT_GT(h->s.y, 50) << seed;
        dispose(&cgvScene->disposable);
    }
}

TEST_F(TownTest, AFixedSiteMustBeFreeAndLevelWithinOneStep) {
    struct Case {
        const char *name;
        std::function<void(CGVMap *)> ground;
        std::string message;
    };
    const Case cases[] = {
        {"flat", [](CGVMap *) {}, ""},
        {"corners from r - 1 to r", [](CGVMap *m) { m->heights[TY][TX] = m->heights[TY + 2][TX + 2] = 11; }, ""},
        {"a corner at r + 1", [](CGVMap *m) { m->heights[TY][TX + 2] = 13; }, "At 41, 40: Unsuitable terrain"},
        {"a corner at r - 2", [](CGVMap *m) { m->heights[TY + 2][TX] = 10; }, "At 40, 41: Unsuitable terrain"},
        {"another structure",
         [](CGVMap *) { structurekit::testGenNew(TX + 1, TY + 1, 1); }, "At 41, 41: Building overlaps with testGen"},
    };
    for (const Case &c : cases) {
        game();
        disposeKitTown();
        dryLand(TX - 4, TX + 6);
        c.ground(&cgvScene->map);
        if (CGVStructure *o = cgvScene->map.owners[TY + 1][TX + 1]) o->d.name = "testGen";
        Failure f = failureOf([] { townHallSpawnFixed(cgvScene, TX, TY, 5); });
        EXPECT_EQ(f.message, c.message) << c.name;
        if (f.raised) {
            EXPECT_EQ(f.type, EX_ILLEGAL) << c.name;
            EXPECT_EQ(cgvScene->townHall, nullptr) << c.name;
        } else {
            EXPECT_EQ(hall()->randomState, (5 & 0xFFFFFFFFFFFFull) ^ 0x5DEECE66Dull) << c.name;
        }
        dispose(&cgvScene->disposable);
    }
}

TEST_F(TownTest, TheHallsSettingsTilesAndPaving) {
    CGVTownHall *h = town();
    CGVIndustry *in = h->s.industry;
    EXPECT_EQ(h->s.flags, 0x6140u);
    EXPECT_STREQ(h->s.d.name, "Town");
    EXPECT_EQ(in->owner, &h->s);
    EXPECT_EQ(in->capacity[GOOD_GOODS], 50000);
    EXPECT_EQ(in->capacity[GOOD_FOOD], 50000);
    EXPECT_EQ(in->capacity[GOOD_GLASS], 40000);
    EXPECT_EQ(in->capacity[GOOD_CEMENT], 200000);
    EXPECT_EQ(in->capacity[GOOD_METAL], 200000);
    EXPECT_EQ(in->capacity[GOOD_LUMBER], 400000);
    EXPECT_EQ(in->capacity[GOOD_WASTE], 14000);
    EXPECT_EQ(in->inputMask, 0x28AAu);
    EXPECT_EQ(in->outputMask, 0x4000u);
    EXPECT_EQ(in->usesPower, 1);
    EXPECT_EQ(h->ring, 1u);
    EXPECT_EQ(h->houseTimer, 0u);
    const CGVMap *map = &cgvScene->map;
    for (uint32_t q = 0; q < 4; q++) {
        int32_t x = TX + int32_t(q & 1), y = TY + int32_t(q >> 1);
        EXPECT_EQ(map->tiles[y][x], 0x1D00000u + (q << 8));
        EXPECT_EQ(map->owners[y][x], &h->s);
    }
    uint32_t roads = 0;
    for (int32_t y = TY - 1; y <= TY + 2; y++)
        for (int32_t x = TX - 1; x <= TX + 2; x++) roads += map->tiles[y][x] == CGV_TOWN_ROAD_WORD;
    EXPECT_EQ(roads, 12u);
    dispose(&cgvScene->disposable);
    // Row 0 and column 0 are never written; wet tiles are not paved.
    game();
    disposeKitTown();
    dryLand(0, 8);
    cgvScene->map.heights[8][3] = 2;  // the corner under the tile (2, 7) and (3, 7) is wet
    CGVTownHall *edge = townHallSpawnFixed(cgvScene, 0, 5, 1);
    map = &cgvScene->map;
    EXPECT_EQ(map->owners[5][0], nullptr);
    EXPECT_EQ(map->tiles[5][0], 0u);
    EXPECT_EQ(map->owners[5][1], &edge->s);
    EXPECT_EQ(map->tiles[4][1], CGV_TOWN_ROAD_WORD);
    EXPECT_EQ(map->tiles[7][2], 0u);
    EXPECT_EQ(map->tiles[4][0], 0u);
    dispose(&cgvScene->disposable);
}

TEST_F(TownTest, RingCellsWalkEachRingOnce) {
    for (uint32_t l = 1; l <= 4; l++) {
        std::set<std::pair<int32_t, int32_t>> seen;
        for (uint32_t u = 0; u < 8 * l + 4; u++) {
            int32_t x, y;
            cgvTownRingCell(TX, TY, l, u, &x, &y);
            // At distance l from the 2 x 2 block: x in [TX - l, TX + 1 + l], the same for y,
            // and on its border.
            int32_t dx = x < TX ? TX - x : x > TX + 1 ? x - TX - 1 : 0;
            int32_t dy = y < TY ? TY - y : y > TY + 1 ? y - TY - 1 : 0;
            EXPECT_EQ(std::max(dx, dy), int32_t(l)) << l << " " << u;
            seen.insert({x, y});
        }
        EXPECT_EQ(seen.size(), size_t(8 * l + 4)) << l;
    }
}

TEST_F(TownTest, HousesStandOnlyWhereTheRulesAllow) {
    town();
    CGVMap *map = &cgvScene->map;
    const int32_t X = TX + 8, Y = TY + 8;
    struct Case {
        const char *name;
        std::function<void()> setUp;
        bool accepted;
        uint32_t wordAfter;  // the tile after a try
    };
    const Case cases[] = {
        {"free dry ground", [] {}, true, 0},
        {"a tree", [&] { map->tiles[Y][X] = 0x00800010u; }, true, 0x00800010u},
        {"under the sea", [&] { for (int i = 0; i < 4; i++) map->heights[Y + i / 2][X + i % 2] = 9; }, false, 0},
        {"one corner dry", [&] {
             for (int i = 0; i < 4; i++) map->heights[Y + i / 2][X + i % 2] = 9;
             map->heights[Y][X] = 10;
         }, true, 0},
        {"track", [&] { map->tiles[Y][X] = 0x00610001u; }, false, 0x00610001u},
        {"building ground", [&] { map->tiles[Y][X] = 0x00C00000u; }, false, 0x00C00000u},
        {"flag 0x20 (bare ground: paved)", [&] { map->tiles[Y][X] = 0x20000000u; }, false, CGV_TOWN_ROAD_WORD},
        {"town road", [&] { map->tiles[Y][X] = CGV_TOWN_ROAD_WORD; }, false, CGV_TOWN_ROAD_WORD},
        {"one structure beside it", [&] { house(X + 1, Y + 1, 0); }, true, 0},
        {"two structures beside it", [&] { house(X + 1, Y + 1, 0); house(X - 1, Y, 0); }, false, CGV_TOWN_ROAD_WORD},
        {"railway beside it counts as free",
         [&] {
             house(X + 1, Y + 1, 0);
             house(X - 1, Y, 0)->s.flags |= CGV_STRUCT_RAILWAY;
         },
         true, 0},
    };
    for (const Case &c : cases) {
        dryLand(X - 3, X + 5);
        for (int32_t y = Y - 3; y < Y + 5; y++)
            for (int32_t x = X - 3; x < X + 5; x++)
                if (CGVStructure *o = map->owners[y][x]) dispose(&o->d);
        c.setUp();
        EXPECT_EQ(cgvTownCellAccepted(map, X, Y), c.accepted) << c.name;
        EXPECT_EQ(cgvTownTryCell(map, X, Y), c.accepted) << c.name;
        if (!c.accepted || c.wordAfter) {
            EXPECT_EQ(map->tiles[Y][X], c.wordAfter) << c.name;
        }
    }
    EXPECT_FALSE(cgvTownCellAccepted(map, -1, 3));
    EXPECT_FALSE(cgvTownTryCell(map, 3, map->height));
    dispose(&cgvScene->disposable);
}

TEST_F(TownTest, GrowthBuildsOnTheRingPaysAndWaits) {
    CGVTownHall *h = town(4242);
    CGVIndustry *in = h->s.industry;
    // Ring 1 is the paving: the first attempt fails and moves on to ring 2 at once.
    thGrow(h);
    EXPECT_EQ(h->ring, 2u);
    EXPECT_EQ(h->houseTimer, 0u);
    // No materials: back to ring 1, the timer at 30.
    thGrow(h);
    EXPECT_EQ(h->ring, 1u);
    EXPECT_EQ(h->houseTimer, 30u);
    EXPECT_EQ(counter(in, CGV_HOUSE_COUNT), 0);
    fillStock(in);
    CGVStash before;
    std::memcpy(before, in->stock, sizeof before);
    h->ring = 2;
    thGrow(h);
    ASSERT_EQ(counter(in, CGV_HOUSE_COUNT), 1);
    EXPECT_EQ(h->houseTimer, 300u);
    EXPECT_EQ(h->ring, 1u);
    CGVHouse *built = nullptr;
    for (const LHMapEntry *e = cgvScene->structureIDs.map.first; e; e = e->next) {
        auto *s = static_cast<CGVStructure *>(e->value.p);
        if (s->flags == CGV_TRAITS_HOUSE) built = reinterpret_cast<CGVHouse *>(s);
    }
    ASSERT_NE(built, nullptr);
    CGVStash cost;
    cgvHouseTypeCost(built->type, cost);
    for (uint32_t g = 0; g < CGV_RESOURCE_COUNT; g++) EXPECT_EQ(in->stock[g], before[g] - cost[g]) << g;
    EXPECT_EQ(cgvScene->map.tiles[built->s.y][built->s.x], CGV_HOUSE_WORD);
    int32_t dx = built->s.x < TX ? TX - built->s.x : built->s.x - TX - 1;
    int32_t dy = built->s.y < TY ? TY - built->s.y : built->s.y - TY - 1;
    EXPECT_EQ(std::max(dx, dy), 2);
    EXPECT_EQ(in->capacity[GOOD_FOOD], 50000 + 1000);
    EXPECT_EQ(in->capacity[GOOD_GOODS], 50000 + 3333);
    EXPECT_EQ(in->capacity[GOOD_WASTE], 14000 + 1000);
    EXPECT_EQ(in->powerDraw, 30000u);
    // Ring 100 with both cells off the map goes back to ring 1.
    h->ring = 100;
    h->s.x = 5;  // the search uses the hall's position only
    thGrow(h);
    EXPECT_EQ(h->ring, 1u);
    EXPECT_EQ(h->houseTimer, 0u);
    h->s.x = TX;
    dispose(&cgvScene->disposable);
}

TEST_F(TownTest, DiversityCountsTypesAndTheirBalance) {
    struct Case {
        std::vector<uint32_t> types;
        int64_t diversity;
    };
    std::vector<uint32_t> oneEach, twoEach, skewed(13, 0);
    for (uint32_t t = 0; t < 14; t++) {
        oneEach.push_back(t);
        twoEach.push_back(t);
        twoEach.push_back(t);
    }
    skewed.push_back(5);
    const Case cases[] = {{{}, 0}, {{3}, 0}, {oneEach, 28}, {twoEach, 28}, {skewed, 0}, {{0, 1, 2, 3, 4, 5, 6}, 7}};
    for (const Case &c : cases) {
        town();
        CGVIndustry *in = hall()->s.industry;
        int32_t x = TX - 20;
        for (uint32_t t : c.types) house(x++, TY - 20, t);
        EXPECT_EQ(counter(in, CGV_HOUSE_DIVERSITY), c.diversity) << c.types.size();
        EXPECT_EQ(counter(in, CGV_HOUSE_COUNT), int64_t(c.types.size()));
        dispose(&cgvScene->disposable);
    }
}

TEST_F(TownTest, AngerStigmaAndReputationFollowTheFigures) {
    struct Case {
        const char *name;
        uint32_t houses;         // of one type each in turn
        int32_t food, goods;     // stock
        int32_t wasteOver;       // Waste stock above its capacity (negative: below)
        uint8_t ratio;
        uint32_t boost;          // the food timer
        uint32_t anger;          // before
        uint16_t cooldown;       // before
        uint8_t stigmaShift, stigmaLimit;
        uint32_t wantAnger;
        uint16_t wantCooldown;
        int32_t wantStigma;
        uint8_t wantEnd;
    };
    const uint32_t F = CGV_TOWN_FULL_ANGER;
    const Case cases[] = {
        // No houses: no food and no power term even unpowered (L = 0).
        {"empty town", 0, 0, 90000, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        // Four houses (L = 3), all fed: pressure 0 takes 128 off.
        {"fed and powered", 4, 20, 0, -100, 255, 0, 1000, 0, 0, 0, 872, 0, 0, 0},
        {"no food", 4, 0, 0, -100, 255, 0, 0, 0, 0, 0, 3 * 8192 - 128, 900, 0, 0},
        {"half fed", 4, 10, 0, -100, 255, 0, 0, 0, 0, 0, 3 * 2 * 8192 / 4 - 128, 900, 0, 0},
        {"not the feeding step", 4, 0, 0, -1, 255, 7, 500, 0, 0, 0, 372, 0, 0, 0},
        {"under-powered", 4, 20, 0, -100, 100, 0, 0, 3, 0, 0, 92 * 3 - 128, 3, 0, 0},
        // Pressure exactly 128: anger stays, the cooldown counts down; full anger turns into
        // stigma, times 2^shift.
        {"waste at 128", 0, 0, 0, 12800, 255, 0, F + 5, 7, 2, 0, 5, 6, 4, 0},
        {"waste at 129", 0, 0, 0, 12801, 255, 0, 0, 0, 0, 0, 1, 900, 0, 0},
        {"three times full", 0, 0, 0, 12800, 255, 0, 3 * F + 9, 0, 0, 0, 9, 0, 3, 0},
        {"stigma limit reached", 0, 0, 0, 12800, 255, 0, 2 * F, 0, 1, 4, 0, 0, 4, 3},
        {"calmed to zero", 0, 0, 0, -1, 255, 0, 100, 5, 0, 0, 0, 4, 0, 0},
        // Far beyond any real anger: saturates instead of wrapping.
        {"overflowing waste", 0, 0, 0, 2000000000, 255, 0, 0xFFFF0000u, 0, 0, 0, 0xFFFFFFFFu - 1023 * F, 900, 1023, 0},
    };
    for (const Case &c : cases) {
        CGVTownHall *h = town();
        CGVIndustry *in = h->s.industry;
        for (uint32_t i = 0; i < c.houses; i++) house(TX - 20 + int32_t(i), TY - 20, i);
        in->stock[GOOD_FOOD] = c.food;
        in->stock[GOOD_GOODS] = c.goods;
        int64_t waste = int64_t(in->capacity[GOOD_WASTE]) + c.wasteOver;
        in->capacity[GOOD_WASTE] = c.wasteOver > 1000000000 ? 0 : in->capacity[GOOD_WASTE];
        in->stock[GOOD_WASTE] = int32_t(c.wasteOver > 1000000000 ? c.wasteOver : waste);
        in->boostCounter = c.boost;
        cgvScene->power.ratio = c.ratio;
        cgvScene->stigmaShift = c.stigmaShift;
        cgvScene->state.stigmaLimit = c.stigmaLimit;
        cgvScene->state.stigma = 0;
        h->anger = c.anger;
        h->messageCooldown = c.cooldown;
        h->houseTimer = 1000;  // no growth in this step
        uint32_t logged = cgvScene->eventLog.entries.count;
        thStep(h);
        EXPECT_EQ(h->anger, c.wantAnger) << c.name;
        EXPECT_EQ(h->messageCooldown, c.wantCooldown) << c.name;
        EXPECT_EQ(cgvScene->state.stigma, c.wantStigma) << c.name;
        EXPECT_EQ(cgvScene->state.stigmaTotal, uint32_t(c.wantStigma)) << c.name;
        EXPECT_EQ(cgvScene->state.gameEnd, c.wantEnd) << c.name;
        EXPECT_EQ(h->houseTimer, 999u) << c.name;
        EXPECT_LE(h->maxAngerPercent, 255) << c.name;
        if (c.wantStigma) {
            ASSERT_GT(cgvScene->eventLog.entries.count, logged) << c.name;
            const CGVEventLogEntry *e = cgvEventLogEntry(&cgvScene->eventLog, cgvScene->eventLog.entries.count - 1);
            EXPECT_EQ(std::string(e->text), "Stigma increased by " + std::to_string(c.wantStigma) +
                                                " due to angry citizens") << c.name;
            EXPECT_EQ(e->causeKind, CGV_CAUSE_STRUCTURE) << c.name;
        }
        if (c.boost == 0 && c.houses) {
            EXPECT_EQ(in->boostCounter, 150u) << c.name;
            EXPECT_EQ(in->stock[GOOD_WASTE], int32_t(waste) + std::min(c.food / 5, int32_t(c.houses))) << c.name;
        }
        EXPECT_EQ(cgvScene->power.demand, uint64_t(30000) * c.houses) << c.name;
        dispose(&cgvScene->disposable);
    }
    // The percentages: rounded, and the largest kept; never above 255.
    EXPECT_EQ(cgvTownAngerPercent(F), 100);
    EXPECT_EQ(cgvTownAngerPercent(F / 2), 50);
    EXPECT_EQ(cgvTownAngerPercent(0xFFFFFFFFu), 255);
    // Without the Train Core the town does nothing.
    CGVTownHall *h = town();
    cgvScene->coreStructure = nullptr;
    h->anger = 5000;
    thStep(h);
    EXPECT_EQ(h->anger, 5000u);
    dispose(&cgvScene->disposable);
}

TEST_F(TownTest, ReputationAtTheCycleEnd) {
    struct Case {
        std::vector<uint32_t> types;
        int32_t goods;
        uint8_t shift;
        int32_t wantGain;
        int32_t wantGoods, wantWasteAdded;
    };
    std::vector<uint32_t> oneEach;
    for (uint32_t t = 0; t < 14; t++) oneEach.push_back(t);
    std::vector<uint32_t> many(75, 4);  // 75 houses: L = 7, diversity 0, up to 25 goods units
    const Case cases[] = {
        {{}, 90000, 0, 0, 90000, 0},
        // d = 28, L = 4: (131 x 4) / 15 = 34, goods min(5, 4) = 4.
        {oneEach, 50000, 0, 38, 10000, 0},
        {oneEach, 50000, 1, 76, 10000, 0},
        {oneEach, 9999, 0, 34, 9999, 0},
        // (19 x 7) / 15 = 8, plus 25 goods units: Waste gains (25 x 2) / 25 = 2 thousandths.
        {many, 400000, 0, 33, 150000, 2},
    };
    for (const Case &c : cases) {
        CGVTownHall *h = town();
        CGVIndustry *in = h->s.industry;
        int32_t x = TX - 30;
        for (uint32_t t : c.types) house(x++, TY - 25, t);
        in->capacity[GOOD_GOODS] = 1000000;
        in->stock[GOOD_GOODS] = c.goods;
        in->stock[GOOD_WASTE] = 100;
        cgvScene->reputationShift = c.shift;
        cgvScene->state.reputation = 10;
        cgvScene->state.reputationTotal = 10;
        EXPECT_EQ(cgvTownReputationGain(in), uint32_t(c.wantGain >> c.shift)) << c.types.size();
        thCycle(h);
        EXPECT_EQ(cgvScene->state.reputation, 10 + c.wantGain) << c.types.size();
        EXPECT_EQ(cgvScene->state.reputationTotal, uint32_t(10 + c.wantGain)) << c.types.size();
        EXPECT_EQ(in->stock[GOOD_GOODS], c.wantGoods) << c.types.size();
        EXPECT_EQ(in->stock[GOOD_WASTE], 100 + c.wantWasteAdded) << c.types.size();
        dispose(&cgvScene->disposable);
    }
}

TEST_F(TownTest, DemolitionAngersOnceAndGivesMetalBackInThePreview) {
    CGVTownHall *h = town();
    CGVIndustry *in = h->s.industry;
    CGVHouse *a = house(TX - 10, TY, HOUSE_TYPE_GCM0), *b = house(TX - 12, TY, HOUSE_TYPE_GC0);
    CGVHouse *c = house(TX - 14, TY, HOUSE_TYPE_GW1);
    CGVStash cost{};
    EXPECT_EQ(houseRemove(&a->s, cost), 0);
    EXPECT_EQ(cost[GOOD_METAL], -5000);
    EXPECT_EQ(houseRemove(&b->s, cost), 0);
    EXPECT_EQ(cost[GOOD_METAL], -5000);
    EXPECT_EQ(counter(in, CGV_HOUSE_COUNT), 3);
    EXPECT_EQ(h->anger, 0u);
    uint32_t logged = cgvScene->eventLog.entries.count;
    EXPECT_EQ(houseRemove(&a->s, nullptr), 0);
    EXPECT_EQ(h->anger, 0x40000u);
    EXPECT_EQ(h->cumulativeAnger, 0x40000u);
    EXPECT_EQ(h->maxAngerPercent, 6);
    EXPECT_EQ(h->messageCooldown, 900);
    ASSERT_EQ(cgvScene->eventLog.entries.count, logged + 1);
    EXPECT_STREQ(cgvEventLogEntry(&cgvScene->eventLog, logged)->text,
                 "Citizens are angered by the destruction of houses");
    EXPECT_EQ(houseRemove(&b->s, nullptr), 0);
    EXPECT_EQ(cgvScene->eventLog.entries.count, logged + 1);
    EXPECT_EQ(h->anger, 0x80000u);
    EXPECT_EQ(counter(in, CGV_HOUSE_COUNT), 1);
    EXPECT_EQ(counter(in, "HOUSE_TYPE_GCM0"), 0);
    EXPECT_EQ(counter(in, "HOUSE_TYPE_GW1"), 1);
    EXPECT_EQ(in->capacity[GOOD_FOOD], 51000);
    EXPECT_EQ(in->powerDraw, 30000u);
    EXPECT_EQ(cgvScene->map.tiles[TY][TX - 10], 0u);
    EXPECT_EQ(cgvScene->map.owners[TY][TX - 10], nullptr);
    // Thousands of houses torn down in one go: the anger saturates and the percentage stays
    // at its largest byte.
    for (int i = 0; i < 20000; i++) cgvTownAddAnger(h, CGV_TOWN_DEMOLITION_ANGER);
    EXPECT_EQ(h->anger, 0xFFFFFFFFu);
    EXPECT_EQ(h->maxAngerPercent, 255);
    (void)c;
    dispose(&cgvScene->disposable);
}

// A house torn down takes its room for Food and Goods along, and what the town held in it;
// the town's Waste may lie above its room, which angers the town, and stays.
TEST_F(TownTest, AHouseTornDownTakesTheFoodAndGoodsItHadRoomFor) {
    CGVTownHall *h = town();
    CGVIndustry *in = h->s.industry;
    CGVHouse *a = house(TX - 10, TY, HOUSE_TYPE_GCM0);
    house(TX - 12, TY, HOUSE_TYPE_GC0);
    in->stock[GOOD_FOOD] = in->capacity[GOOD_FOOD];
    in->stock[GOOD_GOODS] = in->capacity[GOOD_GOODS];
    in->stock[GOOD_WASTE] = in->capacity[GOOD_WASTE] + 5000;
    EXPECT_EQ(in->stock[GOOD_FOOD], 52000);
    EXPECT_EQ(in->stock[GOOD_GOODS], 56666);
    EXPECT_EQ(in->stock[GOOD_WASTE], 21000);
    EXPECT_EQ(houseRemove(&a->s, nullptr), 0);
    EXPECT_EQ(in->capacity[GOOD_FOOD], 51000);
    EXPECT_EQ(in->stock[GOOD_FOOD], 51000);
    EXPECT_EQ(in->capacity[GOOD_GOODS], 53333);
    EXPECT_EQ(in->stock[GOOD_GOODS], 53333);
    EXPECT_EQ(in->capacity[GOOD_WASTE], 15000);
    EXPECT_EQ(in->stock[GOOD_WASTE], 21000) << "Waste above its room stays";
    dispose(&cgvScene->disposable);
}

TEST_F(TownTest, TheThreeHundredAndFirstHouseAboveTheSnowLineEarnsSnowTown) {
    game();
    disposeKitTown();
    dryLand(TX - 2, TX + 4);
    for (int32_t y = TY; y <= TY + 2; y++)
        for (int32_t x = TX; x <= TX + 2; x++) cgvScene->map.heights[y][x] = 30;  // band 3
    CGVTownHall *h = townHallSpawnFixed(cgvScene, TX, TY, 1);
    ASSERT_EQ(cgvMapHeightBand(&cgvScene->map, h->s.groundHeight), 3u);
    for (int32_t i = 0; i < 300; i++) house(i % 100, 100 + i / 100, 0);
    EXPECT_FALSE(bitSetGet(&cgvScene->gameAchievements, CGV_ACHIEVEMENT_SNOW_TOWN));
    house(0, 110, 0);
    EXPECT_TRUE(bitSetGet(&cgvScene->gameAchievements, CGV_ACHIEVEMENT_SNOW_TOWN));
    EXPECT_FALSE(bitSetGet(&cgvScene->gameAchievements, CGV_ACHIEVEMENT_UTOPIA));
    dispose(&cgvScene->disposable);
}

TEST_F(TownTest, RecordsAreBoundedAndHousesMayComeBeforeTheirHall) {
    town();
    CGVIndustry *in = hall()->s.industry;
    auto read = [&](CGVStructureReadFn fn, const std::vector<uint8_t> &b, CGVIndustry *industry) {
        return failureOf([&] {
            InputStream s = memoryInputStream(b.size(), b.data());
            fn(cgvScene, &s, industry);
        });
    };
    auto words = [](std::initializer_list<uint32_t> w) {
        std::vector<uint8_t> b;
        for (uint32_t v : w)
            for (int i = 0; i < 4; i++) b.push_back(uint8_t(v >> (8 * i)));
        return b;
    };
    struct Case {
        const char *name;
        CGVStructureReadFn fn;
        std::vector<uint8_t> bytes;
        std::string message;
    };
    const Case cases[] = {
        {"house version", houseRead, words({1, 3, 3, 0, 0, 0}), "Unsupported version 1"},
        {"house type", houseRead, words({0, 3, 3, 14, 0, 0}), "Bad house type 14"},
        {"house variant", houseRead, words({0, 3, 3, 2, 4, 0}), "Bad house colour variant 4"},
        {"house rotation", houseRead, words({0, 3, 3, 2, 0, 0x80000000u}), "Bad house rotation 2147483648"},
        {"house off the map", houseRead, words({0, 127, 3, 2, 0, 0}), "Structure outside the map at 127, 3"},
        {"house cut", houseRead, words({0, 3, 3, 2, 0}), "Unexpected end of stream"},
        {"hall version", townHallRead, hallRecord({4, 3, 3}), "Unsupported version 4"},
        {"hall ring", townHallRead, hallRecord({3, 3, 3, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), "Bad town ring 0"},
        {"second hall", townHallRead, hallRecord({3, 3, 3, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0}),
         "A second town hall at 3, 3"},
    };
    for (const Case &c : cases) {
        uint32_t structures = cgvScene->structureIDs.map.count;
        Failure f = read(c.fn, c.bytes, in);
        EXPECT_EQ(f.message, c.message) << c.name;
        EXPECT_EQ(cgvScene->structureIDs.map.count, structures) << c.name << ": nothing stays built";
    }
    EXPECT_EQ(read(houseRead, words({0, 3, 3, 2, 0, 0}), nullptr).message, "Industry missing for a house");
    EXPECT_EQ(counter(in, CGV_HOUSE_COUNT), 0);
    dispose(&cgvScene->disposable);

    // A version 0 hall: no cooldown, no cumulative anger, the percentage from the anger.
    game();
    disposeKitTown();
    std::vector<uint8_t> v0 = hallRecord({0, 3, 3, 1, 0, 0, 0, 0, 0, 17, 2, 0x200000, 55}, false);
    InputStream s = memoryInputStream(v0.size(), v0.data());
    auto *old = reinterpret_cast<CGVTownHall *>(townHallRead(cgvScene, &s, cgvIndustryNewL(__func__, "tests", __LINE__, cgvScene)));
    EXPECT_EQ(old->houseTimer, 17u);
    EXPECT_EQ(old->ring, 2u);
    EXPECT_EQ(old->messageCooldown, 0);
    EXPECT_EQ(old->cumulativeAnger, 0u);
    EXPECT_EQ(old->maxAngerPercent, 50);
    EXPECT_EQ(s.remaining, 0u);
    dispose(&cgvScene->disposable);

    // Houses written before their hall (lower IDs) load; houses of another industry, or a town
    // without its hall, are refused once the section is read.
    for (int variant = 0; variant < 3; variant++) {
        game();
        disposeKitTown();
        dryLand(TX - 4, TX + 6);
        CGVIndustry *townIndustry = cgvIndustryNewL(__func__, "tests", __LINE__, cgvScene);
        CGVIndustry *other = cgvIndustryNewL(__func__, "tests", __LINE__, cgvScene);
        house(TX - 3, TY, HOUSE_TYPE_GM1, townIndustry);
        house(TX - 3, TY + 2, HOUSE_TYPE_GW0, variant == 1 ? other : townIndustry);
        if (variant != 2) townHallNewL(__func__, "tests", __LINE__, cgvScene, TX, TY, 1, 0x5DEECE66Du, 11, townIndustry);
        std::vector<uint8_t> bytes = scenekit::saveBytes();
        dispose(&cgvScene->disposable);
        Failure f = failureOf([&] {
            sceneInit0();
            TRY
                InputStream in2 = memoryInputStream(bytes.size(), bytes.data());
                sceneLoad(cgvScene, &in2);
            CATCH(EX_ANY)
                dispose(&cgvScene->disposable);
                RETHROW();
            END_TRY
        });
        const char *want[] = {"", "House 5 is not the town's", "Missing town hall"};  // after the docks and the kit's hall
        EXPECT_EQ(f.message, want[variant]) << variant;
        if (!f.raised) {
            EXPECT_EQ(counter(hall()->s.industry, CGV_HOUSE_COUNT), 2);
            EXPECT_EQ(hall()->s.industry->capacity[GOOD_FOOD], 52000);
            dispose(&cgvScene->disposable);
        }
    }
}

TEST_F(TownTest, GrowthFromASeedIsTheSameAfterASaveAndInLockstep) {
    // Two towns from the same seed, fed the same deliveries; the second is saved and loaded
    // half-way.
    CGVScene *a = cgvScene, *b = sceneSpareRecord();
    auto deliver = [](CGVScene *s) {
        CGVIndustry *in = reinterpret_cast<CGVTownHall *>(s->townHall)->s.industry;
        fillStock(in);
        in->stock[GOOD_GOODS] = in->capacity[GOOD_GOODS];
    };
    for (CGVScene *s : {a, b}) {
        cgvScene = s;
        town(31337);
        // A real Train Core in place of the kit's stand-in: the save of a game past cycle 0
        // holds one.
        s->coreStructure = nullptr;
        ASSERT_NE(scenekit::placeTrainCore(), nullptr);
    }
    auto run = [&](CGVScene *s, int steps) {
        cgvScene = s;
        for (int i = 0; i < steps; i++) {
            if (i % 200 == 0) deliver(s);
            sceneStep(s);
        }
    };
    for (CGVScene *s : {a, b}) run(s, 6000);
    cgvScene = a;
    EXPECT_EQ(cgvStateHash(a), cgvStateHash(b));
    // Save b and load it into its own record.
    cgvScene = b;
    std::vector<uint8_t> bytes = scenekit::saveBytes();
    dispose(&b->disposable);
    CGVScene *c = loadInto(b, bytes);
    cgvScene = c;
    EXPECT_EQ(cgvStateHash(c), cgvStateHash(a));
    for (int round = 0; round < 5; round++) {
        run(a, 3000);
        run(c, 3000);
        cgvScene = a;
        EXPECT_EQ(cgvStateHash(a), cgvStateHash(c)) << round;
    }
    const CGVTownHall *h = reinterpret_cast<CGVTownHall *>(a->townHall);
    EXPECT_GE(counter(h->s.industry, CGV_HOUSE_COUNT), 30);
    EXPECT_GT(counter(h->s.industry, CGV_HOUSE_DIVERSITY), 10);
    EXPECT_GT(a->state.reputation, 0);
    // Every house stands on the town's building ground, away from the hall's paving.
    for (const LHMapEntry *e = a->structureIDs.map.first; e; e = e->next) {
        const auto *s = static_cast<const CGVStructure *>(e->value.p);
        if (s->flags != CGV_TRAITS_HOUSE) continue;
        EXPECT_EQ(a->map.tiles[s->y][s->x], CGV_HOUSE_WORD);
        EXPECT_FALSE(s->x >= TX - 1 && s->x <= TX + 2 && s->y >= TY - 1 && s->y <= TY + 2);
    }
    // The hall's own fields show in the hash.
    CGVTownHall *ha = reinterpret_cast<CGVTownHall *>(a->townHall);
    uint64_t before = cgvStateHash(a);
    ha->randomState ^= 1;
    EXPECT_NE(cgvStateHash(a), before);
    ha->randomState ^= 1;
    ha->maxAngerPercent++;
    EXPECT_NE(cgvStateHash(a), before);
    ha->maxAngerPercent--;
    EXPECT_EQ(cgvStateHash(a), before);
    cgvScene = c;
    dispose(&c->disposable);
    cgvScene = a;
    dispose(&a->disposable);
}

TEST_F(TownTest, HouseColoursPrepareWithoutMakingAnyGLObject) {
    houseColorInit(&mainDisp);
    town();
    CGVHouse *h = house(TX - 5, TY - 5, HOUSE_TYPE_GCMW1);
    // Headless: nothing draws and no display list is made.
    houseRender(h);
    EXPECT_EQ(h->displayLists, 0u);
    dispose(&cgvScene->disposable);
}
