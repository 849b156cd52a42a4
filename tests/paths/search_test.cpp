// The path search: routes over small hand-built track layouts with their exact steps and
// costs, signals, bookings, cost limits, and the same answers from the same searches.
#include <random>
#include <string>
#include <vector>

#include "src/Paths.h"
#include "src/structures/Structure.h"
#include "testkit/MapTestKit.h"

using mk::MapTest;

namespace {

Train *searchTrainA() { static char a; return reinterpret_cast<Train *>(&a); }
Train *searchTrainB() { static char b; return reinterpret_cast<Train *>(&b); }

constexpr uint64_t T = CGV_PATH_TILE, C = CGV_PATH_CURVE;
constexpr uint32_t TRACK_GROUND = 0x00200000u;  // track ground; the low byte holds the pieces

struct Step {
    int x, y, d;
    bool operator==(const Step &o) const { return x == o.x && y == o.y && d == o.d; }
};

std::string showSteps(const std::vector<Step> &steps) {
    std::string s;
    for (const Step &t : steps) s += "(" + std::to_string(t.x) + "," + std::to_string(t.y) + "," + std::to_string(t.d) + ")";
    return s;
}

class SearchTest : public MapTest {
public:
    std::vector<CGVStructure *> stations;

    CGVPathTrainHooks savedHooks{};

    CGVMap *m() { return &map; }
    void SetUp() override {
        // The searches run over stand-in trains, without the train module's hooks, also after
        // another test of the program has installed them.
        savedHooks = cgvPathTrainHooks;
        cgvPathTrainHooks = {};
        MapTest::SetUp();
        build(16, 16);
    }
    void TearDown() override {
        for (CGVStructure *s : stations) delete s;
        MapTest::TearDown();
        cgvPathTrainHooks = savedHooks;
    }

    void lay(int x, int y, uint32_t pieces) { map.tiles[y][x] = TRACK_GROUND | pieces; }
    void signal(int x, int y, uint32_t word) { map.tiles[y][x] = word; }
    void row(int x0, int x1, int y) {
        for (int x = x0; x <= x1; x++) lay(x, y, 0x01);
    }
    void column(int x, int y0, int y1) {
        for (int y = y0; y <= y1; y++) lay(x, y, 0x02);
    }
    CGVStructure *station(int x, int y, int w, int h) {
        auto *s = new CGVStructure{};
        s->flags = CGV_TRAITS_TRAIN_STATION;
        s->x = x;
        s->y = y;
        s->width = w;
        s->height = h;
        for (int j = y; j < y + h; j++)
            for (int i = x; i < x + w; i++) map.owners[j][i] = s;
        stations.push_back(s);
        return s;
    }

    CGVPathResult search(Train *train, CGVStructure *target, std::vector<Step> starts, int32_t mode = 0,
                         uint64_t maxCost = ~0ull) {
        std::vector<CGVPathStep> entries;
        for (const Step &s : starts) entries.push_back({int16_t(s.x), int16_t(s.y), 10, 0, uint8_t(s.d), 0});
        return cgvPathSearch(&map.paths, train, uint8_t(entries.size()), entries.data(), true, target->flags,
                             cgvPathTargetSame, target, maxCost, mode);
    }

    std::vector<Step> route(CGVPathResult r) {
        CGVPath path;
        cgvPathInit(&path, &map.paths, nullptr, nullptr, 0, r);
        std::vector<Step> steps;
        for (uint32_t i = 0; i < cgvPathCount(&path); i++) {
            const CGVPathStep *s = cgvPathGetStep(&path, i);
            steps.push_back({s->x, s->y, s->direction});
        }
        dispose(&path.d);
        return steps;
    }
};

}  // namespace

// Each layout: the track, the target, the start, then the route found (with its extension
// step) and its cost.
TEST_F(SearchTest, RoutesOverHandBuiltLayouts) {
    struct Case {
        const char *name;
        void (*build)(SearchTest *t);
        std::vector<Step> starts;
        uint32_t kind;
        uint32_t index;
        uint64_t cost;
        std::vector<Step> steps;
    };
    // The target is always the last station built.
    const Case cases[] = {
        {"straight into a station, run to its far end",
         [](SearchTest *t) { t->row(1, 12, 5); t->station(8, 5, 3, 1); },
         {{2, 5, 2}}, 0, 2, 8 * T,
         {{2, 5, 2}, {3, 5, 2}, {4, 5, 2}, {5, 5, 2}, {6, 5, 2}, {7, 5, 2}, {8, 5, 2}, {9, 5, 2}, {10, 5, 2},
          {11, 5, 2}}},
        {"a curve onto a column",
         [](SearchTest *t) { t->row(1, 5, 5); t->lay(6, 5, 0x10); t->column(6, 6, 10); t->station(6, 8, 1, 2); },
         {{2, 5, 2}}, 0, 1, 7 * T + C,
         {{2, 5, 2}, {3, 5, 2}, {4, 5, 2}, {5, 5, 2}, {6, 5, 2}, {6, 6, 1}, {6, 7, 1}, {6, 8, 1}, {6, 9, 1},
          {6, 10, 1}}},
        {"a junction whose branch is a dead end",
         [](SearchTest *t) {
             t->row(1, 12, 5);
             t->lay(4, 5, 0x11);
             t->column(4, 6, 8);
             t->station(10, 5, 2, 1);
         },
         {{2, 5, 2}}, 0, 2, 9 * T,
         {{2, 5, 2}, {3, 5, 2}, {4, 5, 2}, {5, 5, 2}, {6, 5, 2}, {7, 5, 2}, {8, 5, 2}, {9, 5, 2}, {10, 5, 2},
          {11, 5, 2}, {12, 5, 2}}},
        {"the target only behind a dead end",
         [](SearchTest *t) {
             t->row(1, 4, 5);
             t->lay(4, 5, 0x11);
             t->column(4, 6, 8);
             t->row(7, 12, 5);
             t->station(10, 5, 2, 1);
         },
         {{2, 5, 2}}, 3, 0, 0, {}},
        // Two mirror-image branches of equal cost meet above the station: at equal f the
        // node entered towards -x (index 0) goes first, so the route takes the +x branch.
        {"equal branches: the tie-break picks one",
         [](SearchTest *t) {
             t->column(5, 1, 2);
             t->lay(5, 3, 0x0C);
             t->lay(4, 3, 0x20);
             t->lay(6, 3, 0x10);
             t->column(4, 4, 5);
             t->column(6, 4, 5);
             t->lay(4, 6, 0x08);
             t->lay(6, 6, 0x04);
             t->lay(5, 6, 0x30);
             t->column(5, 7, 9);
             t->station(5, 7, 1, 2);
         },
         {{5, 2, 1}}, 0, 1, 4 * T + 4 * C,
         {{5, 2, 1}, {5, 3, 1}, {6, 3, 2}, {6, 4, 1}, {6, 5, 1}, {6, 6, 1}, {5, 6, 0}, {5, 7, 1}, {5, 8, 1},
          {5, 9, 1}}},
        {"an unconnected target",
         [](SearchTest *t) { t->row(1, 6, 5); t->row(1, 6, 8); t->station(3, 8, 2, 1); },
         {{2, 5, 2}}, 3, 0, 0, {}},
        {"a start whose tile behind is the target: already there",
         [](SearchTest *t) { t->row(1, 8, 5); t->station(2, 5, 2, 1); },
         {{4, 5, 2}}, 1, 0, 0, {}},
        {"the second start entry reaches",
         [](SearchTest *t) { t->row(1, 8, 5); t->row(1, 8, 7); t->station(6, 7, 2, 1); },
         {{2, 5, 2}, {2, 7, 2}}, 0, 2, 5 * T,
         {{2, 7, 2}, {3, 7, 2}, {4, 7, 2}, {5, 7, 2}, {6, 7, 2}, {7, 7, 2}, {8, 7, 2}}},
        {"a one-way signal passed freely",
         [](SearchTest *t) { t->row(1, 14, 5); t->signal(6, 5, 0x00611001u); t->station(12, 5, 2, 1); },
         {{4, 5, 2}}, 0, 6, 9 * T,
         {{4, 5, 2}, {5, 5, 2}, {6, 5, 2}, {7, 5, 2}, {8, 5, 2}, {9, 5, 2}, {10, 5, 2}, {11, 5, 2}, {12, 5, 2},
          {13, 5, 2}, {14, 5, 2}}},
        {"a one-way signal faced from behind",
         [](SearchTest *t) { t->row(1, 14, 5); t->signal(6, 5, 0x00611001u); t->station(1, 5, 2, 1); },
         {{10, 5, 0}}, 3, 0, 0, {}},
        {"a back-traversable signal faced from behind costs 64 tiles",
         [](SearchTest *t) { t->row(1, 14, 5); t->signal(6, 5, 0x00613001u); t->station(1, 5, 2, 1); },
         {{10, 5, 0}}, 0, 0, 73 * T,
         {{10, 5, 0}, {9, 5, 0}, {8, 5, 0}, {7, 5, 0}, {6, 5, 0}, {5, 5, 0}, {4, 5, 0}, {3, 5, 0}, {2, 5, 0},
          {1, 5, 0}, {0, 5, 0}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (uint32_t y = 0; y < map.height; y++)
            for (uint32_t x = 0; x < map.width; x++) {
                map.tiles[y][x] = 0;
                map.owners[y][x] = nullptr;
            }
        c.build(this);
        CGVStructure *target = stations.back();
        CGVPathResult r = search(searchTrainA(), target, c.starts);
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_EQ(r.index, c.index);
        EXPECT_EQ(r.cost, c.cost);
        if (r.kind == 0) {
            EXPECT_EQ(route(r), c.steps) << showSteps(route(r));
        }
        // The same search again (new generation, reused scratch) gives the same answer.
        CGVPathResult again = search(searchTrainA(), target, c.starts);
        EXPECT_EQ(again.kind, r.kind);
        EXPECT_EQ(again.cost, r.cost);
        EXPECT_EQ(again.x, r.x);
        EXPECT_EQ(again.y, r.y);
    }
}

TEST_F(SearchTest, BookingsCostLimitsAndTraction) {
    row(1, 14, 5);
    CGVStructure *target = station(12, 5, 2, 1);
    // Another train holds (7,5) before any signal: mode 0 reports it, mode 1 has no detour.
    map.paths.grid[5][7].owners[2] = searchTrainB();
    map.paths.grid[5][7].counts[2] = 1;
    cgvPathsCellWritten(&map.paths, 7, 5);
    EXPECT_EQ(search(searchTrainA(), target, {{4, 5, 2}}, 0).kind, 2u);
    EXPECT_EQ(search(searchTrainA(), target, {{4, 5, 2}}, 1).kind, 3u);
    EXPECT_EQ(search(searchTrainB(), target, {{4, 5, 2}}, 1).kind, 0u) << "its own booking is no conflict";
    EXPECT_EQ(search(nullptr, target, {{4, 5, 2}}, 1).kind, 0u) << "a search without a train ignores bookings";
    // Past a signal the booking no longer counts.
    map.tiles[5][6] = 0x00611001u;
    EXPECT_EQ(search(searchTrainA(), target, {{4, 5, 2}}, 1).kind, 0u);
    map.paths.grid[5][7].owners[2] = nullptr;
    map.paths.grid[5][7].counts[2] = 0;
    cgvPathsCellWritten(&map.paths, 7, 5);

    // The route costs 9 tiles, but the run through the station tests the limit one tile
    // beyond its far end before it sees the station end there, so it needs 10.
    EXPECT_EQ(search(searchTrainA(), target, {{4, 5, 2}}, 0, 10 * T).cost, 9 * T);
    EXPECT_EQ(search(searchTrainA(), target, {{4, 5, 2}}, 0, 10 * T - 1).kind, 3u);
    EXPECT_EQ(search(searchTrainA(), target, {{4, 5, 2}}, 0, 0).kind, 3u);

    // An electric train needs electrified track; a train with no traction has no route.
    static uint32_t traction;
    map.paths.trains.traction = [](const Train *) { return traction; };
    traction = 2;
    EXPECT_EQ(search(searchTrainA(), target, {{4, 5, 2}}).kind, 3u);
    for (int x = 1; x <= 14; x++) map.tiles[5][x] |= 0x80;
    EXPECT_EQ(search(searchTrainA(), target, {{4, 5, 2}}).kind, 0u);
    traction = 0;
    EXPECT_EQ(search(searchTrainA(), target, {{4, 5, 2}}).kind, 3u);
    map.paths.trains.traction = nullptr;

    // A fast train pays double on high-speed track.
    map.paths.trains.fast = [](const Train *) { return true; };
    map.tiles[5][8] |= 0x40;
    EXPECT_EQ(search(searchTrainA(), target, {{4, 5, 2}}).cost, 10 * T);
    EXPECT_EQ(search(nullptr, target, {{4, 5, 2}}).cost, 9 * T);
    map.paths.trains.fast = nullptr;
}

// The last search's nodes: reached tiles only, and nothing of earlier searches.
TEST_F(SearchTest, ScratchHoldsOnlyTheTilesASearchReaches) {
    row(1, 14, 5);
    row(1, 14, 9);
    CGVStructure *target = station(12, 5, 2, 1);
    ASSERT_EQ(search(nullptr, target, {{2, 5, 2}}).kind, 0u);
    EXPECT_NE(cgvPathSearchNode(&map.paths, 5, 5, 2), nullptr);
    EXPECT_EQ(cgvPathSearchNode(&map.paths, 5, 9, 2), nullptr);
    CGVStructure *other = station(12, 9, 2, 1);
    // The generation counts 32 bits: start the run below the wrap so that it ends on the
    // generation that reached (5,5), whose stamp the wrap must have cleared.
    uint32_t reached = map.paths.search.generation;
    map.paths.search.generation = reached - 301;
    for (int i = 0; i < 300; i++) ASSERT_EQ(search(nullptr, other, {{2, 9, 2}}).cost, 11 * T);  // wraps the stamps
    ASSERT_EQ(map.paths.search.generation, reached);
    EXPECT_EQ(cgvPathSearchNode(&map.paths, 5, 5, 2), nullptr);
    EXPECT_NE(cgvPathSearchNode(&map.paths, 5, 9, 2), nullptr);
    EXPECT_LT(cgvPathSearchScratchBytes(&map.paths), size_t(16 * 16 * 256) + 300000);
}

// A world of the same size takes the stamps of the last one with its grid, uncleared: none of
// them names a node of the new world's searches, whatever generation the old one had reached
// (one just below the wrap too), and the new world's search finds what a fresh one does.
TEST_F(SearchTest, AKeptStampTableNamesNoNodeOfTheNextWorld) {
    for (uint32_t lastGeneration : {0u, 0xFFFFFFFEu}) {
        SCOPED_TRACE(lastGeneration);
        row(1, 14, 5);
        CGVStructure *target = station(12, 5, 2, 1);
        if (lastGeneration) map.paths.search.generation = lastGeneration;
        CGVPathResult first = search(nullptr, target, {{2, 5, 2}});
        ASSERT_EQ(first.kind, 0u);
        ASSERT_NE(cgvPathSearchNode(&map.paths, 5, 5, 2), nullptr);
        uint64_t *stamps = map.paths.search.stamps;
        dispose(&map.d);
        built = false;
        build(16, 16);
        EXPECT_EQ(map.paths.search.stamps, stamps) << "kept with the grid";
        for (int y = 0; y < 16; y++)
            for (int x = 0; x < 16; x++)
                for (int d = 0; d < 4; d++) ASSERT_EQ(cgvPathSearchNode(&map.paths, x, y, uint8_t(d)), nullptr);
        row(1, 14, 5);
        target = station(12, 5, 2, 1);
        CGVPathResult again = search(nullptr, target, {{2, 5, 2}});
        EXPECT_EQ(again.kind, 0u);
        EXPECT_EQ(again.cost, first.cost);
        EXPECT_NE(cgvPathSearchNode(&map.paths, 5, 5, 2), nullptr);
        EXPECT_EQ(cgvPathSearchNode(&map.paths, 5, 9, 2), nullptr);
    }
    cgvPathsFreeKeptGrid();
}

// Random track networks: the same searches give the same results and paths, and every path
// found follows the track.
TEST(SearchDeterminism, RandomNetworksGiveTheSameRoutesEveryRun) {
    exceptionInit();
    cgvMapTablesInit(nullptr);
    auto run = [](uint32_t seed) {
        CGVMap map{};
        cgvMapInitAlone(&map, 48, 48);
        for (uint32_t y = 0; y <= 48; y++) std::memset(map.heights[y], 10, 49);
        std::mt19937 rng(seed);
        for (uint32_t y = 0; y < 48; y++)
            for (uint32_t x = 0; x < 48; x++) {
                uint32_t r = rng() % 8;
                if (r < 5) map.tiles[y][x] = 0x00200000u | (rng() & 0x3F) | (r == 0 ? 0x03 : 0);
                // Some straight tiles carry a one-way or back-traversable signal.
                if (r == 5) map.tiles[y][x] = 0x00610001u | (rng() % 2 ? 0x1000u : 0x3000u);
            }
        std::vector<CGVStructure> targets(8);
        for (CGVStructure &s : targets) {
            s.flags = CGV_TRAITS_TRAIN_STATION;
            s.x = int32_t(rng() % 46);
            s.y = int32_t(rng() % 47);
            s.width = 2;
            s.height = 1;
            for (int i = 0; i < 2; i++) {
                map.owners[s.y][s.x + i] = &s;
                map.tiles[s.y][s.x + i] = 0x00200001u;
            }
        }
        std::vector<uint64_t> out;
        for (int i = 0; i < 1500; i++) {
            CGVPathStep start{int16_t(rng() % 48), int16_t(rng() % 48), 10, 0, uint8_t(rng() % 4), 0};
            CGVStructure *target = &targets[rng() % targets.size()];
            int32_t mode = int32_t(rng() % 3);
            CGVPathResult r = cgvPathSearch(&map.paths, nullptr, 1, &start, true, target->flags, cgvPathTargetSame,
                                            target, ~0ull, mode);
            out.insert(out.end(), {uint64_t(r.kind), uint64_t(uint32_t(r.x)), uint64_t(uint32_t(r.y)), r.index, r.cost,
                                   map.paths.search.expanded});
            if (r.kind != 0) continue;
            CGVPath path;
            cgvPathInit(&path, &map.paths, nullptr, nullptr, 0, r);
            uint32_t n = cgvPathCount(&path);
            for (uint32_t k = 0; k < n; k++) {
                const CGVPathStep *s = cgvPathGetStep(&path, k);
                out.push_back(uint64_t(uint16_t(s->x)) << 16 | uint16_t(s->y) | uint64_t(s->direction) << 32);
                if (k + 2 < n) {  // a step and the next, the extension step left out
                    const CGVPathStep *next = s + 1;
                    EXPECT_NE(map.tiles[s->y][s->x] & cgvPathPiece[s->direction][next->direction], 0u)
                        << "search " << i << " step " << k;
                }
            }
            dispose(&path.d);
        }
        dispose(&map.d);
        return out;
    };
    // Digests of every result, path and count of nodes expanded, as the search has always
    // found them: a faster open set or node store must not change one of them.
    auto digest = [](const std::vector<uint64_t> &v) {
        uint64_t h = 0xCBF29CE484222325ull;
        for (uint64_t x : v)
            for (int i = 0; i < 8; i++) h = (h ^ ((x >> (8 * i)) & 0xFF)) * 0x100000001B3ull;
        return h;
    };
    const uint64_t pinned[3] = {0xE6545F8D241F08AFull, 0xFE557C86D290E557ull, 0xC5FF9F595211F704ull};
    for (uint32_t seed : {1u, 2u, 3u}) {
        std::vector<uint64_t> a = run(seed), b = run(seed);
        EXPECT_EQ(a, b) << seed;
        EXPECT_GT(a.size(), 1500u * 6) << "some searches find a route";
        EXPECT_EQ(digest(a), pinned[seed - 1]) << seed;
    }
}

namespace {

uint32_t twoGateExits(CGVDepot *, CGVPathStep *exits, uint32_t max) {
    if (max < 2) return 0;
    exits[0] = {6, 5, 10, 0, 0, 0};  // the west gate, leaving towards -x
    exits[1] = {7, 5, 10, 0, 2, 0};  // the east gate, leaving towards +x
    return 2;
}

}  // namespace

// A two-tile depot on row 5 between (6,5) and (7,5), gates at both ends; the station beyond.
TEST_F(SearchTest, ThroughADepot) {
    row(1, 14, 5);
    CGVDepot core{};
    core.s.d.name = "Core";
    core.s.flags = CGV_TRAITS_TRAIN_CORE;
    core.s.x = 6;
    core.s.y = 5;
    core.s.width = 2;
    core.s.height = 1;
    core.exits = twoGateExits;
    map.tiles[5][6] = 0x00680101u;  // gate entered moving +x
    map.tiles[5][7] = 0x00680001u;  // gate entered moving -x
    map.owners[5][6] = map.owners[5][7] = &core.s;
    CGVStructure *target = station(10, 5, 2, 1);

    // Modes 0 and 1 end the route at the depot's entry; its cost runs on to the station.
    CGVPathResult r = search(nullptr, target, {{3, 5, 2}}, 0);
    EXPECT_EQ(r.kind, 0u);
    EXPECT_EQ(r.x, 6);
    EXPECT_EQ(r.index, 2u);
    EXPECT_EQ(r.cost, 72 * T) << "65 tiles for the depot";
    EXPECT_EQ(route(r), (std::vector<Step>{{3, 5, 2}, {4, 5, 2}, {5, 5, 2}, {6, 5, 2}, {7, 5, 2}}));
    // Mode 2 keeps the route whole.
    r = search(nullptr, target, {{3, 5, 2}}, 2);
    EXPECT_EQ(r.cost, 72 * T);
    EXPECT_EQ(route(r), (std::vector<Step>{{3, 5, 2}, {4, 5, 2}, {5, 5, 2}, {6, 5, 2}, {7, 5, 2}, {8, 5, 2},
                                           {9, 5, 2}, {10, 5, 2}, {11, 5, 2}, {12, 5, 2}}));
    // From the depot's exits.
    CGVPathStep exits[2];
    twoGateExits(&core, exits, 2);
    r = cgvPathSearch(&map.paths, nullptr, 2, exits, false, target->flags, cgvPathTargetSame, target, ~0ull, 0);
    EXPECT_EQ(r.kind, 0u);
    EXPECT_EQ(r.cost, 4 * T);
    EXPECT_EQ(route(r), (std::vector<Step>{{7, 5, 2}, {8, 5, 2}, {9, 5, 2}, {10, 5, 2}, {11, 5, 2}, {12, 5, 2}}));
    // From the east: in by the east gate, out by the west one.
    CGVStructure *west = station(1, 5, 2, 1);
    r = search(nullptr, west, {{12, 5, 0}}, 2);
    EXPECT_EQ(r.kind, 0u);
    EXPECT_EQ(r.cost, (5 + 65 + 5) * T);
    map.owners[5][6] = map.owners[5][7] = nullptr;
}

// A tunnel under (4,7)..(7,7) with mouths on (3,7) and (8,7).
TEST_F(SearchTest, ThroughATunnel) {
    mk::TestPortal tunnel;
    mk::initPortal(&tunnel, 0x4, 3, 7, 8, 7, 0, 4);
    tunnel.p.level = 4;
    cgvMapAddPortal(&map, &tunnel.p);
    row(1, 2, 7);
    row(9, 13, 7);
    map.tiles[7][3] = 0x00620001u;
    map.tiles[7][8] = 0x00620101u;
    CGVStructure *target = station(10, 7, 2, 1);
    CGVPathResult r = search(nullptr, target, {{1, 7, 2}});
    EXPECT_EQ(r.kind, 0u);
    EXPECT_EQ(r.cost, 10 * T) << "five tiles through the tunnel";
    CGVPath path;
    cgvPathInit(&path, &map.paths, nullptr, nullptr, 0, r);
    ASSERT_EQ(cgvPathCount(&path), 12u);
    const uint8_t kinds[12] = {0, 0, 0, 1, 1, 1, 1, 1, 0, 0, 0, 0};
    for (uint32_t i = 0; i < 12; i++) {
        const CGVPathStep *s = cgvPathGetStep(&path, i);
        EXPECT_EQ(s->x, int(1 + i)) << i;
        EXPECT_EQ(s->y, 7) << i;
        EXPECT_EQ(s->direction, 2u) << i;
        EXPECT_EQ(s->kind, kinds[i]) << i;
        if (kinds[i]) {
            EXPECT_EQ(s->height, 4u) << i;
        }
    }
    dispose(&path.d);
    // Back the other way, then with the east mouth's side bit turned so that it refuses a
    // train from outside.
    CGVStructure *west = station(1, 7, 1, 1);
    r = search(nullptr, west, {{12, 7, 0}});
    EXPECT_EQ(r.kind, 0u);
    EXPECT_EQ(r.cost, 11 * T);
    map.tiles[7][8] = 0x00620001u;
    EXPECT_EQ(search(nullptr, west, {{12, 7, 0}}).kind, 3u);
    // A start inside the tunnel walks out by the far mouth. Once the tunnel has gone (a train
    // planned through it keeps such steps until it books that far), the same start starts
    // nothing: no walk runs off the map looking for a mouth.
    map.tiles[7][8] = 0x00620101u;
    const CGVPathStep inside = {5, 7, 4, 0, 2, 1};
    r = cgvPathSearch(&map.paths, nullptr, 1, &inside, true, target->flags, cgvPathTargetSame, target, ~0ull, 0);
    EXPECT_EQ(r.kind, 0u);
    dispose(&tunnel.p.s.d);
    map.tiles[7][3] = map.tiles[7][8] = 0;
    Failure gone = failureOf([&] {
        r = cgvPathSearch(&map.paths, nullptr, 1, &inside, true, target->flags, cgvPathTargetSame, target, ~0ull, 0);
    });
    EXPECT_FALSE(gone.raised) << gone.message;
    EXPECT_EQ(r.kind, 3u);
}

// The per-search trace line is written only when asked for.
TEST_F(SearchTest, TheTraceLineIsOffByDefault) {
    row(1, 8, 5);
    CGVStructure *target = station(6, 5, 2, 1);
    ASSERT_FALSE(cgvPathSearchTrace);
    testing::internal::CaptureStdout();
    search(nullptr, target, {{2, 5, 2}});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    cgvPathSearchTrace = true;
    testing::internal::CaptureStdout();
    search(nullptr, target, {{2, 5, 2}});
    std::string out = testing::internal::GetCapturedStdout();
    cgvPathSearchTrace = false;
    EXPECT_NE(out.find("cgvPathSearch"), std::string::npos) << out;
    EXPECT_EQ(out.back(), '\n');
}

namespace {

bool trainGoing = false;
CGVPath *trainPath = nullptr;

}  // namespace

// A turntable just past a station's far end: a route ending there clashes (kind 2) while a
// train on one of the turntable's rows is going and has a path, unless a signal was passed
// on the way. Empty rows, a train standing still or without a path leave the route clear.
TEST_F(SearchTest, ATurntableAtAStationsEndWithAGoingTrain) {
    row(1, 14, 5);
    CGVStructure *target = station(8, 5, 2, 1);
    CGVDepot table{};
    table.s.flags = CGV_TRAITS_TURNTABLE;
    table.s.x = 10;
    table.s.y = 5;
    table.s.width = table.s.height = 1;
    table.orientation = 2;
    aListInit(&table.rows, 2);
    map.owners[5][10] = &table.s;
    map.paths.trains.going = [](const Train *) { return trainGoing; };
    map.paths.trains.pathOf = [](Train *) { return trainPath; };
    CGVPath path{};

    struct Case {
        const char *name;
        bool train, going, hasPath, signal;
        uint32_t kind;
    } cases[] = {
        {"no train on the rows", false, false, false, false, 0},
        {"a train standing", true, false, true, false, 0},
        {"a going train without a path", true, true, false, false, 0},
        {"a going train with a path", true, true, true, false, 2},
        {"the same past a signal", true, true, true, true, 0},
    };
    for (const Case &c : cases) {
        aListClear(&table.rows);
        aListAdd(&table.rows, value64P(nullptr));  // an empty row first
        if (c.train) aListAdd(&table.rows, value64P(searchTrainB()));
        trainGoing = c.going;
        trainPath = c.hasPath ? &path : nullptr;
        lay(5, 5, 0x01);
        if (c.signal) signal(5, 5, 0x00611001u);  // a one-way signal passed freely
        for (int32_t mode : {0, 2}) {
            CGVPathResult r = search(nullptr, target, {{2, 5, 2}}, mode);
            EXPECT_EQ(r.kind, c.kind) << c.name << ", mode " << mode;
            EXPECT_EQ(r.cost, 7 * T) << c.name;
            EXPECT_EQ(route(r).back(), (Step{10, 5, 2})) << c.name << ": the run ends at the station's far end";
        }
        // Mode 1 avoids bookings but not this clash: it still reports it.
        EXPECT_EQ(search(nullptr, target, {{2, 5, 2}}, 1).kind, c.kind) << c.name;
    }
    map.paths.trains.going = nullptr;
    map.paths.trains.pathOf = nullptr;
    map.owners[5][10] = nullptr;
    aListUninit(&table.rows);
}

// A train asking again with the same arguments gets its kept answer only while nothing the
// search reads has changed: each change below, made through the map's own writers or the
// grid, must show in the next answer, which must equal a fresh search's, and a route that has
// come free must build the same path.
TEST_F(SearchTest, ARepeatedSearchSeesEveryChange) {
    struct Case {
        const char *name;
        void (*before)(SearchTest *t, CGVStructure *target);
        void (*change)(SearchTest *t, CGVStructure *target);
        uint32_t kindBefore, kindAfter;
    };
    struct Grid {
        static void book(SearchTest *t, int x, Train *train) {
            t->m()->paths.grid[5][x].owners[2] = train;
            t->m()->paths.grid[5][x].counts[2] = train ? 1 : 0;
            cgvPathsCellWritten(&t->m()->paths, x, 5);
        }
    };
    // Every case starts from a row of track into a station, with another train's booking at
    // (7,5) and no signal between the start (2,5) and the booking.
    const Case cases[] = {
        {"nothing changes", nullptr, nullptr, 2, 2},
        {"the booking is released", nullptr, [](SearchTest *t, CGVStructure *) { Grid::book(t, 7, nullptr); }, 2, 0},
        {"a booking appears before the first signal",
         [](SearchTest *t, CGVStructure *) { Grid::book(t, 7, nullptr); },
         [](SearchTest *t, CGVStructure *) { Grid::book(t, 9, searchTrainB()); }, 0, 2},
        {"a signal is put up before the booking", nullptr,
         [](SearchTest *t, CGVStructure *) { cgvMapSetTile(t->m(), 6, 5, 0x00611001u); }, 2, 0},
        {"the signal before the booking is taken down",
         [](SearchTest *t, CGVStructure *) { cgvMapSetTile(t->m(), 6, 5, 0x00611001u); },
         [](SearchTest *t, CGVStructure *) { cgvMapSetTile(t->m(), 6, 5, TRACK_GROUND | 0x01); }, 0, 2},
        {"the track is cut", nullptr, [](SearchTest *t, CGVStructure *) { cgvMapSetTile(t->m(), 9, 5, 0); }, 2, 3},
        {"the cut track is mended", [](SearchTest *t, CGVStructure *) { cgvMapSetTile(t->m(), 9, 5, 0); },
         [](SearchTest *t, CGVStructure *) { cgvMapSetTile(t->m(), 9, 5, TRACK_GROUND | 0x01); }, 3, 2},
        {"the station takes in the track beyond its end", nullptr,
         [](SearchTest *t, CGVStructure *target) { cgvMapSetArea(t->m(), 14, 5, 1, 1, TRACK_GROUND | 0x01, target); }, 2,
         2},
        {"the booked tile is cut out and a way round it laid", nullptr,
         [](SearchTest *t, CGVStructure *) {
             // From (5,5) down to row 6 and back up at (9,5), past the booking at (7,5).
             cgvMapSetTile(t->m(), 7, 5, 0);
             cgvMapSetTile(t->m(), 5, 5, TRACK_GROUND | 0x01 | 0x10);
             cgvMapSetTile(t->m(), 5, 6, TRACK_GROUND | 0x08);
             for (int x = 6; x <= 8; x++) cgvMapSetTile(t->m(), x, 6, TRACK_GROUND | 0x01);
             cgvMapSetTile(t->m(), 9, 6, TRACK_GROUND | 0x04);
             cgvMapSetTile(t->m(), 9, 5, TRACK_GROUND | 0x01 | 0x20);
         },
         2, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (int x = 0; x < 16; x++)
            for (int y = 0; y < 16; y++) {
                map.tiles[y][x] = 0;
                map.owners[y][x] = nullptr;
                map.paths.grid[y][x] = CGVReservation{};
            }
        cgvPathsGridWritten(&map.paths);
        row(1, 14, 5);
        CGVStructure *target = station(12, 5, 2, 1);
        Grid::book(this, 7, searchTrainB());
        if (c.before) c.before(this, target);
        CGVPathStep start{2, 5, 10, 0, 2, 0};
        auto retry = [&] {
            return cgvPathSearchRetry(&map.paths, searchTrainA(), 1, &start, true, target->flags, cgvPathTargetSame, target,
                                      ~0ull);
        };
        auto fresh = [&] {
            return cgvPathSearch(&map.paths, searchTrainA(), 1, &start, true, target->flags, cgvPathTargetSame, target, ~0ull,
                                 0);
        };
        auto same = [](CGVPathResult a, CGVPathResult b) {
            return a.kind == b.kind && a.x == b.x && a.y == b.y && a.index == b.index && a.cost == b.cost;
        };
        CGVPathResult first = retry();
        EXPECT_EQ(first.kind, c.kindBefore);
        EXPECT_TRUE(same(first, fresh()));
        if (c.change) c.change(this, target);
        // A kept answer comes without a search: the scratch keeps what it held.
        map.paths.search.expanded = 12345;
        CGVPathResult again = retry();
#ifndef CGV_CHECK_SEARCH_MEMO  // a check build searches again to compare
        if (!c.change) {
            EXPECT_EQ(map.paths.search.expanded, 12345u) << "the repeat searched";
        }
#endif
        EXPECT_EQ(again.kind, c.kindAfter);
        // A route found free is built from what the repeat left in the scratch.
        std::vector<Step> built = again.kind == 0 ? route(again) : std::vector<Step>{};
        CGVPathResult expected = fresh();
        if (again.kind == 0 && expected.kind == 0) {
            EXPECT_EQ(showSteps(built), showSteps(route(expected)));
        }
        EXPECT_TRUE(same(again, expected)) << again.kind << " " << again.x << "," << again.y << " " << again.cost
                                           << " against " << expected.kind << " " << expected.x << ","
                                           << expected.y << " " << expected.cost;
        // Asked once more, the answer holds.
        EXPECT_TRUE(same(retry(), expected));
    }
}
