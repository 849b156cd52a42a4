// Paths and the reservation grid: distances along a path, booking and releasing, cutting,
// invalidation, the portal bookings, signals as booking sees them, checks of loaded steps.
#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "src/Paths.h"
#include "src/StateHash.h"
#include "testkit/MapTestKit.h"

using mk::MapTest;

namespace {

Train *trainA() { static char a; return reinterpret_cast<Train *>(&a); }
Train *trainB() { static char b; return reinterpret_cast<Train *>(&b); }

struct Cut {
    Train *train;
    int32_t x, y;
};
std::vector<Cut> cuts;
void recordCut(Train *train, int32_t x, int32_t y) { cuts.push_back({train, x, y}); }

class PathsTest : public MapTest {
protected:
    std::vector<CGVPath *> paths;

    void SetUp() override {
        MapTest::SetUp();
        build(16, 16);
        cuts.clear();
        // The trains here are stand-ins: none of the trains' own hooks, which a game set up
        // earlier in the program may have installed.
        map.paths.trains = CGVPathTrainHooks{};
        map.paths.trains.cutPathAt = recordCut;
    }
    void TearDown() override {
        for (CGVPath *p : paths) dispose(&p->d);
        MapTest::TearDown();
    }

    // A path through the given (x, y, direction) steps.
    CGVPath *make(Train *train, std::vector<std::array<int, 3>> steps) {
        CGVPath *p = cgvPathNewL0(__func__, "tests", __LINE__, &map.paths, train, 4);
        paths.push_back(p);
        for (const auto &s : steps) cgvPathAddStep(p, {int16_t(s[0]), int16_t(s[1]), 0, 0, uint8_t(s[2]), 0});
        return p;
    }

    uint32_t count(int x, int y, int d) { return map.paths.grid[y][x].counts[d]; }
    Train *owner(int x, int y, int d) { return map.paths.grid[y][x].owners[d]; }
};


}  // namespace

TEST_F(PathsTest, DistancesAlongAPath) {
    // Straight, curve, reversal: (2,5) d2 -> (3,5) d2 -> (3,6) d1 -> (3,7) d1 -> (3,6) d3.
    CGVPath *p = make(trainA(), {{2, 5, 2}, {3, 5, 2}, {3, 6, 1}, {3, 7, 1}, {3, 6, 3}});
    EXPECT_EQ(cgvPathStepLength(p, 0), CGV_PATH_TILE);
    EXPECT_EQ(cgvPathStepLength(p, 1), CGV_PATH_CURVE);
    EXPECT_EQ(cgvPathStepLength(p, 3), CGV_PATH_TILE) << "a reversal keeps the axis";
    EXPECT_EQ(cgvPathStepLength(p, 4), 0u);
    EXPECT_EQ(cgvPathLength(p), CGV_PATH_TILE + CGV_PATH_CURVE + CGV_PATH_TILE + CGV_PATH_CURVE)
        << "the whole length counts a reversal as a curve";

    const uint64_t T = CGV_PATH_TILE, C = CGV_PATH_CURVE;
    struct Case {
        uint64_t distance;
        uint32_t at1, locIndex;
        uint64_t locSegment, locOffset;
    } cases[] = {
        {0, 0, 0, T, 0},
        {T - 1, 0, 0, T, T - 1},
        {T, 0, 1, C, 0},  // a boundary belongs to the earlier step with tolerance 1
        {T + C, 1, 2, T, 0},
        {T + C + T, 2, 3, T, 0},
        {T + C + 2 * T - 1, 3, 3, T, T - 1},
        {T + C + 2 * T, 3, 4, 0, 0},
        {10 * T, 4, 4, 0, 10 * T - (T + C + 2 * T)},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(cgvPathStepAt(p, c.distance, 1), c.at1) << c.distance;
        uint32_t index;
        uint64_t seg, off;
        cgvPathLocate(p, &index, &seg, &off, c.distance);
        EXPECT_EQ(index, c.locIndex) << c.distance;
        EXPECT_EQ(seg, c.locSegment) << c.distance;
        EXPECT_EQ(off, c.locOffset) << c.distance;
    }

    CGVPath *one = make(trainA(), {{4, 4, 0}});
    EXPECT_EQ(cgvPathLength(one), 0u);
    EXPECT_EQ(cgvPathStepAt(one, 12345, 1), 0u);
    uint32_t index;
    uint64_t seg, off;
    cgvPathLocate(one, &index, &seg, &off, 77);
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(seg, 0u);
    EXPECT_EQ(off, 77u);
}

// The kept offsets and binary search give what a walk from step 0 gives.
TEST_F(PathsTest, LookupsMatchAWalkFromTheFirstStep) {
    std::mt19937 rng(7);
    CGVPath *p = make(trainA(), {{0, 0, 0}});
    for (int i = 0; i < 300; i++) cgvPathAddStep(p, {0, 0, 0, 0, uint8_t(rng() & 3), 0});
    cgvPathTruncate(p, 250);  // the offsets shrink with the steps
    cgvPathAddStep(p, {0, 0, 0, 0, 1, 0});
    auto walk = [&](uint64_t distance, uint64_t tolerance, uint64_t *rest) {
        uint32_t n = cgvPathCount(p);
        for (uint32_t i = 0; i + 1 < n; i++) {
            const CGVPathStep *a = cgvPathGetStep(p, i), *b = cgvPathGetStep(p, i + 1);
            uint64_t s = ((a->direction ^ b->direction) & 1) ? CGV_PATH_CURVE : CGV_PATH_TILE;
            if (distance < s + tolerance) {
                *rest = distance;
                return i;
            }
            distance -= s;
        }
        *rest = distance;
        return n - 1;
    };
    // Random distances, and every step boundary with its neighbours.
    std::vector<uint64_t> distances;
    uint64_t total = cgvPathLength(p) + 5 * CGV_PATH_TILE, boundary = 0;
    for (int i = 0; i < 2000; i++) distances.push_back((uint64_t(rng()) << 20 | rng()) % total);
    for (uint32_t i = 0; i < cgvPathCount(p); i++) {
        for (uint64_t d : {boundary, boundary + 1, boundary ? boundary - 1 : 0}) distances.push_back(d);
        boundary += cgvPathStepLength(p, i);
    }
    for (uint64_t d : distances) {
        uint64_t rest;
        EXPECT_EQ(cgvPathStepAt(p, d, 1), walk(d, 1, &rest)) << d;
        uint32_t index;
        uint64_t seg, off;
        cgvPathLocate(p, &index, &seg, &off, d);
        EXPECT_EQ(index, walk(d, 0, &rest)) << d;
        EXPECT_EQ(off, rest) << d;
        EXPECT_EQ(seg, cgvPathStepLength(p, index)) << d;
    }
    // In the order a train asks (its head and tail creeping on, the path cut short and grown
    // again between lookups) the answers stay the walk's: where earlier lookups landed is
    // only ever a hint.
    uint32_t checked = 0;
    for (uint64_t d = 0, round = 0; d < total; d += 0x9000, round++) {
        if (round % 40 == 39) {
            cgvPathTruncate(p, 1 + uint32_t(rng() % (cgvPathCount(p) - 1)));
            for (uint32_t k = uint32_t(rng() % 60); k > 0; k--) cgvPathAddStep(p, {0, 0, 0, 0, uint8_t(rng() & 3), 0});
        }
        for (uint64_t at : {d, d > 3 * CGV_PATH_TILE ? d - 3 * CGV_PATH_TILE : 0, d / 2}) {
            uint64_t rest;
            ASSERT_EQ(cgvPathStepAt(p, at, 1), walk(at, 1, &rest)) << at;
            ASSERT_EQ(cgvPathStepAt(p, at, 0), walk(at, 0, &rest)) << at;
            uint32_t index;
            uint64_t seg, off;
            cgvPathLocate(p, &index, &seg, &off, at);
            ASSERT_EQ(index, walk(at, 0, &rest)) << at;
            ASSERT_EQ(off, rest) << at;
            checked++;
        }
    }
    EXPECT_GT(checked, 1000u);
}

TEST_F(PathsTest, BookingAndReleasingTileByTile) {
    // A loop that enters (5,5) twice going +x.
    CGVPath *p = make(trainA(), {{4, 5, 2}, {5, 5, 2}, {6, 5, 2}, {6, 4, 3}, {5, 4, 0}, {4, 4, 0},
                                 {4, 5, 1}, {5, 5, 2}, {6, 5, 2}});
    cgvPathReserve(p, 0, 8);
    EXPECT_EQ(p->reservedStart, 0u);
    EXPECT_EQ(p->reservedEnd, 8u);
    EXPECT_EQ(count(5, 5, 2), 2u);
    EXPECT_EQ(owner(5, 5, 2), trainA());
    EXPECT_EQ(count(4, 5, 2), 1u);
    EXPECT_EQ(count(4, 5, 1), 1u);
    EXPECT_EQ(count(6, 5, 2), 1u) << "step 8 lies outside the range";

    struct Case {
        const char *name;
        void (*op)(CGVPath *);
        uint32_t start, end;
        uint32_t c552, c452, c652;
    } cases[] = {
        {"backward to 2 keeps the second visit of (5,5)", [](CGVPath *q) { cgvPathUnreserveBackward(q, 2); }, 2, 8,
         1, 0, 1},
        {"backward to the start changes nothing", [](CGVPath *q) { cgvPathUnreserveBackward(q, 1); }, 2, 8, 1, 0,
         1},
        {"forward from 7 releases the last visit", [](CGVPath *q) { cgvPathUnreserveForward(q, 7); }, 2, 7, 0, 0,
         1},
        {"forward past the end changes nothing", [](CGVPath *q) { cgvPathUnreserveForward(q, 9); }, 2, 7, 0, 0, 1},
        {"forward to the start releases all", [](CGVPath *q) { cgvPathUnreserveForward(q, 2); }, 0, 0, 0, 0, 0},
        {"reserve books again exactly", [](CGVPath *q) { cgvPathReserve(q, 1, 9); }, 1, 9, 2, 0, 2},
        {"backward past the end releases all", [](CGVPath *q) { cgvPathUnreserveBackward(q, 9); }, 0, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        c.op(p);
        EXPECT_EQ(p->reservedStart, c.start) << c.name;
        EXPECT_EQ(p->reservedEnd, c.end) << c.name;
        EXPECT_EQ(count(5, 5, 2), c.c552) << c.name;
        EXPECT_EQ(owner(5, 5, 2), c.c552 ? trainA() : nullptr) << c.name;
        EXPECT_EQ(count(4, 5, 2), c.c452) << c.name;
        EXPECT_EQ(count(6, 5, 2), c.c652) << c.name;
    }

    // Disposal releases what is left.
    cgvPathReserve(p, 0, 9);
    dispose(&p->d);
    paths.clear();
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++)
            for (int d = 0; d < 4; d++) EXPECT_EQ(count(x, y, d), 0u) << x << "," << y << " " << d;
}

namespace {
// Another hook that hands out the same blocks as the one it stands in for.
OCallocFn standIn;
void *otherCalloc(const char *func, const char *file, int32_t line, size_t size) { return standIn(func, file, line, size); }

// A free hook that notes when the block it waits for goes, and frees through the one it stands in for.
OFreeFn freeStandIn;
void *freedGrid;
void noteFree(const char *func, const char *file, int32_t line, void *block) {
    if (block && block == freedGrid) freedGrid = nullptr;
    freeStandIn(func, file, line, block);
}

bool gridClear(const CGVPaths *paths) {
    for (uint32_t y = 0; y < paths->height; y++) {
        const auto *bytes = reinterpret_cast<const uint8_t *>(paths->grid[y]);
        if (!std::all_of(bytes, bytes + size_t(paths->width) * sizeof(CGVReservation), [](uint8_t b) { return b == 0; }))
            return false;
    }
    return true;
}
}  // namespace

// A disposed map's grid comes back to the next map of its size with every cell clear, also
// one written by hand without telling the grid; a map of another size, or one made or
// disposed under other allocation hooks, gets a grid of its own.
TEST_F(PathsTest, ADisposedGridComesBackClearOnlyToAMapOfItsSize) {
    struct Case {
        const char *name;
        uint16_t width, height;
        bool otherHooks, reused;
    };
    const Case cases[] = {
        {"same size", 16, 16, false, true},
        {"other width", 17, 16, false, false},
        {"other height", 16, 15, false, false},
        {"made under other hooks", 16, 16, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        dispose(&map.d);
        build(16, 16);
        // Bookings that a path made and gave back, and cells written by hand that nothing
        // told the grid of.
        CGVPath *p = make(trainA(), {{2, 5, 2}, {3, 5, 2}, {4, 5, 2}});
        cgvPathReserve(p, 0, 3);
        ASSERT_EQ(count(3, 5, 2), 1u);
        dispose(&p->d);
        paths.clear();
        map.paths.grid[9][9].owners[1] = trainB();
        map.paths.grid[9][10].counts[3] = 2;
        CGVReservation **grid = map.paths.grid;
        dispose(&map.d);
        built = false;
        {
            HookGuard hooks;
            if (c.otherHooks) {
                standIn = ocalloc;
                ocalloc = otherCalloc;
            }
            build(c.width, c.height);
        }
        EXPECT_EQ(map.paths.grid == grid, c.reused);
        EXPECT_TRUE(gridClear(&map.paths));
        EXPECT_EQ(mk::bookedTiles(&map.paths), 0u);
    }
    // A grid disposed under other hooks is freed, not kept.
    freedGrid = map.paths.grid;
    {
        HookGuard hooks;
        freeStandIn = ofree;
        ofree = noteFree;
        dispose(&map.d);
        built = false;
    }
    EXPECT_EQ(freedGrid, nullptr) << "freed with the map";
    build(16, 16);
    cgvPathsFreeKeptGrid();
}

TEST_F(PathsTest, ABookingClashLeavesThePathHoldingWhatItBooked) {
    CGVPath *a = make(trainA(), {{3, 5, 2}});
    cgvPathReserve(a, 0, 1);
    CGVPath *b = make(trainB(), {{1, 5, 2}, {2, 5, 2}, {3, 5, 2}, {4, 5, 2}});
    Failure f = failureOf([&] { cgvPathReserve(b, 0, 4); });
    EXPECT_TRUE(f.raised);
    EXPECT_EQ(f.type, uint32_t(EX_GAME_STATE));
    // (The two owners' addresses, which each C library prints its own way.)
    EXPECT_EQ(f.message.rfind("Incorrect reservation ", 0), 0u) << f.message;
    EXPECT_NE(f.message.find(" at 3 5 2, booking 1"), std::string::npos) << f.message;
    EXPECT_EQ(b->reservedStart, 0u);
    EXPECT_EQ(b->reservedEnd, 2u) << "only the two steps before the clash are held";
    EXPECT_EQ(owner(3, 5, 2), trainA());
    // Releasing all frees exactly what b held and leaves a's booking alone.
    cgvPathUnreserveAll(b);
    EXPECT_EQ(count(1, 5, 2), 0u);
    EXPECT_EQ(count(2, 5, 2), 0u);
    EXPECT_EQ(count(3, 5, 2), 1u);
    EXPECT_EQ(owner(3, 5, 2), trainA());

    // Releasing a slot the train does not own is a fault of the caller.
    CGVPath *c = make(trainB(), {{3, 5, 2}});
    c->reservedEnd = 1;
    f = failureOf([&] { cgvPathUnreserveForward(c, 1); cgvPathUnreserveBackward(c, 1); });
    EXPECT_EQ(f.message, "Incorrect reservation at 3 5 2");
    c->reservedEnd = 0;
}

TEST_F(PathsTest, ReserveNextStopsAfterTheFirstSignalPassedFreely) {
    // Straight x track along row 5, a one-way signal on (4,5) letting trains pass towards +x
    // (upper signal, not reversed), and one on (7,5).
    const uint32_t track = 0x00200001u, signal = 0x00611001u;
    for (int x = 0; x < 16; x++) map.tiles[5][x] = track;
    map.tiles[5][4] = signal;
    map.tiles[5][7] = signal;
    CGVPath *p = make(trainA(), {{2, 5, 2}, {3, 5, 2}, {4, 5, 2}, {5, 5, 2}, {6, 5, 2}, {7, 5, 2}, {8, 5, 2},
                                 {9, 5, 2}});
    cgvPathReserveNext(p);
    EXPECT_EQ(p->reservedEnd, 3u) << "up to and including the signal tile";
    cgvPathReserveNext(p);
    EXPECT_EQ(p->reservedEnd, 6u) << "the step after a signal is booked when a call begins there";
    cgvPathReserveNext(p);
    EXPECT_EQ(p->reservedEnd, 7u) << "never the extension step";
    cgvPathReserveNext(p);
    EXPECT_EQ(p->reservedEnd, 7u);
    EXPECT_EQ(count(8, 5, 2), 1u);
    EXPECT_EQ(count(9, 5, 2), 0u);

    // Travelling against the signal's free direction does not stop the booking there.
    CGVPath *back = make(trainB(), {{6, 4, 0}, {5, 4, 0}, {4, 4, 0}, {3, 4, 0}});
    for (int x = 0; x < 16; x++) map.tiles[4][x] = track;
    map.tiles[4][5] = signal;
    cgvPathReserveNext(back);
    EXPECT_EQ(back->reservedEnd, 3u);
}

TEST_F(PathsTest, SignalsAsTheTrackSeesThem) {
    struct Case {
        const char *name;
        uint32_t tile;
        uint32_t kinds[4];  // per entry direction
    } cases[] = {
        {"plain track", 0x00200001u, {0, 0, 0, 0}},
        {"signal byte without signal ground", 0x00201101u, {0, 0, 0, 0}},
        {"one-way on straight x", 0x00611001u, {1, 0, 0, 0}},
        {"reversed one-way on straight x", 0x00615001u, {0, 0, 1, 0}},
        {"back-traversable on straight y", 0x00613002u, {0, 0, 0, 2}},
        {"two curves, upper one-way, lower reversed back-traversable", 0x00611718u, {1, 0, 2, 0}},
        {"the signal byte's bits 3 and 7 and the pieces' bits 6 and 7 mean nothing", 0x006198C1u, {1, 0, 0, 0}},
        {"lower curve alone, back-traversable", 0x00610310u, {0, 0, 0, 2}},
        {"upper signal bits on a lower piece", 0x00617020u, {0, 0, 0, 0}},
    };
    for (const Case &c : cases)
        for (uint32_t d = 0; d < 4; d++) EXPECT_EQ(cgvSignalAt(c.tile, d), c.kinds[d]) << c.name << " " << d;
}

TEST_F(PathsTest, TruncatingReleasesFromTheNewLastStepOn) {
    CGVPath *p = make(trainA(), {{2, 5, 2}, {3, 5, 2}, {4, 5, 2}, {5, 5, 2}, {6, 5, 2}});
    cgvPathReserve(p, 0, 4);
    cgvPathTruncate(p, 5);
    EXPECT_EQ(cgvPathCount(p), 5u);
    EXPECT_EQ(p->reservedEnd, 4u);
    cgvPathTruncate(p, 3);
    EXPECT_EQ(cgvPathCount(p), 3u);
    EXPECT_EQ(p->reservedEnd, 2u);
    EXPECT_EQ(count(4, 5, 2), 0u);
    EXPECT_EQ(count(3, 5, 2), 1u);
    Failure f = failureOf([&] { cgvPathTruncate(p, 4); });
    EXPECT_EQ(f.type, uint32_t(EX_ILLEGAL));
    EXPECT_EQ(f.message, "Cannot truncate path of length 3 to length 4");
    cgvPathAddExtension(p);
    const CGVPathStep *e = cgvPathGetStep(p, 3);
    EXPECT_EQ(e->x, 5);
    EXPECT_EQ(e->y, 5);
    EXPECT_EQ(e->direction, 2);
}

TEST_F(PathsTest, InvalidationCutsEveryBookedTrainOnce) {
    CGVPath *a = make(trainA(), {{5, 5, 2}, {5, 5, 0}});
    cgvPathReserve(a, 0, 2);  // two slots of one tile
    CGVPath *b = make(trainB(), {{5, 5, 1}});
    cgvPathReserve(b, 0, 1);
    cgvPathsInvalidateTile(&map.paths, 5, 5);
    ASSERT_EQ(cuts.size(), 2u);
    EXPECT_EQ(cuts[0].train, trainA());
    EXPECT_EQ(cuts[1].train, trainB());
    EXPECT_EQ(cuts[1].x, 5);
    cuts.clear();
    cgvPathsInvalidateTile(&map.paths, 6, 5);
    cgvPathsInvalidateTile(&map.paths, -1, 99);
    EXPECT_TRUE(cuts.empty());

    // The trains on a tile: each once, none outside the map.
    std::vector<Train *> seen;
    auto collect = [](Train *t, void *ctx) {
        static_cast<std::vector<Train *> *>(ctx)->push_back(t);
        return false;
    };
    EXPECT_NE(cgvPathsForEachTrainAt(&map.paths, 5, 5, collect, &seen), 0u);
    EXPECT_EQ(seen, (std::vector<Train *>{trainA(), trainB()}));
    seen.clear();
    EXPECT_EQ(cgvPathsForEachTrainAt(&map.paths, 16, 5, collect, &seen), 0u);
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(cgvPathsTrainAt(&map.paths, 5, 5), trainA());
    EXPECT_EQ(cgvPathsTrainAt(&map.paths, 4, 5), nullptr);
}

TEST_F(PathsTest, PortalStepsBookThePortal) {
    mk::TestPortal tunnel;
    mk::initPortal(&tunnel, 0x4, 3, 7, 8, 7, 2, 4);
    tunnel.p.level = 4;
    cgvMapAddPortal(&map, &tunnel.p);
    CGVPath *a = make(trainA(), {{3, 7, 2}});
    for (int x = 4; x <= 8; x++) cgvPathAddStep(a, {int16_t(x), 7, 4, 0, 2, 1});
    cgvPathAddStep(a, {9, 7, 0, 0, 2, 0});
    // Read from a file, the steps in the tunnel load (cgvPathCheckLoaded's cases: below).
    std::vector<CGVPathStep> read;
    for (uint32_t i = 0; i < cgvPathCount(a); i++) read.push_back(*cgvPathGetStep(a, i));
    EXPECT_FALSE(failureOf([&] { cgvPathCheckLoaded(&map.paths, read.data(), uint32_t(read.size()), 0, 1); }).raised);
    EXPECT_EQ(cgvPathsPortalAt(&map.paths, cgvPathGetStep(a, 2)), &tunnel.p);
    CGVPathStep wrongLevel = {5, 7, 3, 0, 2, 1};
    EXPECT_EQ(cgvPathsPortalAt(&map.paths, &wrongLevel), nullptr);
    cgvPathReserveNext(a);
    EXPECT_EQ(tunnel.p.ownerTrain, trainA());
    EXPECT_EQ(tunnel.p.bookingCount, 5u);
    EXPECT_EQ(cgvPathsTrainAt(&map.paths, 6, 7), trainA()) << "the owner of a portal spanning the tile";

    CGVPath *b = cgvPathNewL0(__func__, "tests", __LINE__, &map.paths, trainB(), 2);
    paths.push_back(b);
    cgvPathAddStep(b, {4, 7, 4, 0, 2, 1});
    cgvPathAddStep(b, {5, 7, 4, 0, 2, 1});
    Failure f = failureOf([&] { cgvPathReserve(b, 0, 1); });
    EXPECT_EQ(f.type, uint32_t(EX_GAME_STATE));
    EXPECT_EQ(b->reservedEnd, 0u);

    cgvPathUnreserveBackward(a, 3);
    EXPECT_EQ(tunnel.p.bookingCount, 3u);
    cgvPathUnreserveAll(a);
    EXPECT_EQ(tunnel.p.ownerTrain, nullptr);
    EXPECT_EQ(tunnel.p.bookingCount, 0u);
    dispose(&tunnel.p.s.d);
}

TEST_F(PathsTest, StepsFromAFileAreCheckedBeforeBooking) {
    std::vector<CGVPathStep> good = {{0, 0, 0, 0, 2, 0}, {15, 15, 9, 0, 1, 0}};
    EXPECT_FALSE(failureOf([&] { cgvPathCheckLoaded(&map.paths, good.data(), 2, 0, 2); }).raised);
    struct Case {
        const char *name;
        CGVPathStep step;
        uint32_t start, end;
        const char *message;
    } cases[] = {
        {"x off the map", {16, 0, 0, 0, 0, 0}, 0, 1, "Invalid path step 1 at 16 0"},
        {"negative y", {0, -1, 0, 0, 0, 0}, 0, 1, "Invalid path step 1 at 0 -1"},
        {"direction 4", {1, 1, 0, 0, 4, 0}, 0, 1, "Invalid path step 1 at 1 1"},
        {"segment set", {1, 1, 0, 1, 0, 0}, 0, 1, "Invalid path step 1 at 1 1"},
        {"kind 3", {1, 1, 0, 0, 0, 3}, 0, 1, "Invalid path step 1 at 1 1"},
        {"range past the steps", {1, 1, 0, 0, 0, 0}, 0, 3, "Invalid path reservation 0..3 of 2 steps"},
        {"range reversed", {1, 1, 0, 0, 0, 0}, 2, 1, "Invalid path reservation 2..1 of 2 steps"},
    };
    for (const Case &c : cases) {
        std::vector<CGVPathStep> steps = {good[0], c.step};
        Failure f = failureOf([&] { cgvPathCheckLoaded(&map.paths, steps.data(), 2, c.start, c.end); });
        EXPECT_EQ(f.type, uint32_t(EX_BAD_DATA)) << c.name;
        EXPECT_EQ(f.message, c.message) << c.name;
    }
    EXPECT_EQ(failureOf([&] { cgvPathCheckLoaded(&map.paths, good.data(), 0, 0, 0); }).message, "Path without steps");
}

// The steps in a tunnel or on a bridge of a path read from a file. A tunnel (1) and a bridge
// (2) from x 3 to x 8 on row 7 at level 4; the path as a search makes it eastward: two steps
// of track, the end it enters by (kind 0), the run in the portal up to its far end, and two
// steps on. A run of any other shape no search makes; a run the booking holds or reaches (a
// step in [start, end]: the train books on into it without a look at the track) lies in its
// standing portal, and one elsewhere needs none: a path keeps the steps of a portal
// demolished after it was planned, ahead of its booking and behind its tail.
TEST_F(PathsTest, TunnelAndBridgeStepsFromAFile) {
    for (uint8_t kind : {uint8_t(1), uint8_t(2)}) {
        mk::TestPortal portal;
        mk::initPortal(&portal, kind == 1 ? 0x4 : 0x8, 3, 7, 8, 7, 0, 4);
        portal.p.level = 4;
        cgvMapAddPortal(&map, &portal.p);
        auto eastward = [&] {
            std::vector<CGVPathStep> s = {{1, 7, 0, 0, 2, 0}, {2, 7, 0, 0, 2, 0}, {3, 7, 0, 0, 2, 0}};
            for (int16_t x = 4; x <= 8; x++) s.push_back({x, 7, 4, 0, 2, kind});
            s.push_back({9, 7, 0, 0, 2, 0});
            s.push_back({10, 7, 0, 0, 2, 0});
            return s;  // the run: steps 3..7
        };
        // The same run turned round (trainTurn): each step on the tile behind it, reversed.
        auto turned = [&] {
            std::vector<CGVPathStep> s = eastward(), r;
            for (size_t k = s.size(); k-- > 0;)
                r.push_back({int16_t(s[k].x - 1), s[k].y, s[k].height, 0, 0, s[k].kind});
            return r;  // C' on (8, 7), the run 7..3 (steps 2..6), A' on (2, 7)
        };
        struct Case {
            const char *name;
            std::function<std::vector<CGVPathStep>()> steps;
            uint32_t start, end;
            const char *message;  // null: loads
        } cases[] = {
            {"booked across", eastward, 1, 9, nullptr},
            {"ahead of the booking", eastward, 0, 2, nullptr},
            {"behind the booking", eastward, 8, 9, nullptr},
            {"turned round, booked", turned, 0, 8, nullptr},
            {"the path begins in it", [&] { auto s = eastward(); s.erase(s.begin(), s.begin() + 5); return s; }, 0,
             3, nullptr},
            {"the path ends in it", [&] { auto s = eastward(); s.resize(6); return s; }, 2, 5, nullptr},
            {"another level, ahead of the booking (a demolished one's)",
             [&] { auto s = eastward(); for (int k = 3; k <= 7; k++) s[k].height = 6; return s; }, 0, 2, nullptr},
            {"another level, behind the booking",
             [&] { auto s = eastward(); for (int k = 3; k <= 7; k++) s[k].height = 6; return s; }, 8, 9, nullptr},
            {"another level, where the booking ends",
             [&] { auto s = eastward(); for (int k = 3; k <= 7; k++) s[k].height = 6; return s; }, 0, 3,
             "Path step 3 at 4 7 in no tunnel or bridge"},
            {"another level, booked",
             [&] { auto s = eastward(); for (int k = 3; k <= 7; k++) s[k].height = 6; return s; }, 2, 9,
             "Path step 3 at 4 7 in no tunnel or bridge"},
            {"track marked as one where the booking ends",
             [&] { auto s = eastward(); s[1].kind = kind; s[1].height = 4; return s; }, 0, 1,
             "Path step 1 at 2 7 in no tunnel or bridge"},
            {"running on past its far end",
             [&] { auto s = eastward(); s[8].kind = kind; s[8].height = 4; return s; }, 0, 9,
             "Path step 8 at 9 7 in no tunnel or bridge"},
            {"a level changing in it", [&] { auto s = eastward(); s[5].height = 5; return s; }, 0, 1,
             "Path step 5 at 6 7 breaks off its tunnel or bridge"},
            {"a kind changing in it", [&] { auto s = eastward(); s[5].kind = 3 - kind; return s; }, 0, 1,
             "Path step 5 at 6 7 breaks off its tunnel or bridge"},
            {"a turn in it", [&] { auto s = eastward(); s[5].direction = 1; s[5].x = 5; s[5].y = 8; return s; }, 0, 1,
             "Path step 5 at 5 8 breaks off its tunnel or bridge"},
            {"a tile left out", [&] { auto s = eastward(); s[5].x = 7; return s; }, 0, 1,
             "Path step 5 at 7 7 breaks off its tunnel or bridge"},
            {"entered from aside", [&] { auto s = eastward(); s[2] = {3, 6, 0, 0, 1, 0}; return s; }, 0, 1,
             "Path step 3 at 4 7 enters a tunnel or bridge off its track"},
            {"left aside", [&] { auto s = eastward(); s[8] = {8, 8, 0, 0, 1, 0}; return s; }, 0, 1,
             "Path step 8 at 8 8 leaves a tunnel or bridge off its track"},
            {"left to a step further on", [&] { auto s = eastward(); s[8].x = 10; return s; }, 0, 1,
             "Path step 8 at 10 7 leaves a tunnel or bridge off its track"},
            {"entered on its far end, booked",
             [&] {
                 std::vector<CGVPathStep> s = {{6, 7, 0, 0, 2, 0}, {7, 7, 0, 0, 2, 0}, {8, 7, 4, 0, 2, kind},
                                               {9, 7, 0, 0, 2, 0}};
                 return s;
             },
             0, 3, "Path step 2 at 8 7 enters a tunnel or bridge past its end"},
            {"left before its far end, booked",
             [&] { auto s = eastward(); s.resize(7); s.push_back({8, 7, 0, 0, 2, 0}); return s; }, 0, 7,
             "Path step 6 at 7 7 leaves a tunnel or bridge before its end"},
            {"left before its far end, ahead of the booking",
             [&] { auto s = eastward(); s.resize(7); s.push_back({8, 7, 0, 0, 2, 0}); return s; }, 0, 2, nullptr},
        };
        for (const Case &c : cases) {
            std::vector<CGVPathStep> steps = c.steps();
            Failure f = failureOf(
                [&] { cgvPathCheckLoaded(&map.paths, steps.data(), uint32_t(steps.size()), c.start, c.end); });
            if (!c.message) {
                EXPECT_FALSE(f.raised) << c.name << ", kind " << int(kind) << ": " << f.message;
                continue;
            }
            EXPECT_EQ(f.type, uint32_t(EX_BAD_DATA)) << c.name << ", kind " << int(kind);
            EXPECT_EQ(f.message, c.message) << c.name << ", kind " << int(kind);
        }
        // What the train stands on is checked alike: the steps under a train behind its
        // booking (one that stands) are booked again when it turns or plans anew.
        std::vector<CGVPathStep> steps = eastward();
        for (int k = 3; k <= 7; k++) steps[k].height = 6;
        EXPECT_FALSE(failureOf([&] { cgvPathCheckStanding(&map.paths, steps.data(), 10, 8, 9); }).raised);
        EXPECT_EQ(failureOf([&] { cgvPathCheckStanding(&map.paths, steps.data(), 10, 7, 9); }).message,
                  "Path step 3 at 4 7 in no tunnel or bridge");
        dispose(&portal.p.s.d);
    }
}

TEST_F(PathsTest, BookingsAreWorldState) {
    uint64_t empty = cgvStateHashMap(&map);
    CGVPath *a = make(trainA(), {{5, 5, 2}, {6, 5, 2}});
    cgvPathReserve(a, 0, 1);
    uint64_t one = cgvStateHashMap(&map);
    EXPECT_NE(one, empty);
    cgvPathReserve(a, 1, 2);
    EXPECT_NE(cgvStateHashMap(&map), one) << "the same count on another tile";
    cgvPathUnreserveAll(a);
    EXPECT_EQ(cgvStateHashMap(&map), empty);
}

namespace {

// Trains whose paths the conflict test reads: train A's path and B's path by identity.
CGVPath *pathOfA, *pathOfB;
CGVPath *pathOf(Train *t) { return t == trainA() ? pathOfA : t == trainB() ? pathOfB : nullptr; }
uint32_t tractionOfA;
uint32_t traction(const Train *t) { return t == trainA() ? tractionOfA : 1; }

}  // namespace

TEST_F(PathsTest, ConflictsBetweenTraversalsOfOneTile) {
    map.paths.trains.pathOf = pathOf;
    struct Case {
        const char *name;
        int other[3];  // B's traversal of (5,5): entry, exit; third: 1 when it is B's last step
        uint32_t a, b;  // ours
        bool conflict;
    } cases[] = {
        {"straight against straight from the other side", {0, 0, 0}, 2, 2, true},
        {"straight against a curve", {0, 1, 0}, 3, 3, true},
        {"opposite curves +x/+y and -x/-y", {2, 3, 0}, 0, 1, false},
        {"opposite curves -x/+y and +x/-y", {0, 3, 0}, 2, 1, false},
        {"curves sharing the +x edge", {1, 2, 0}, 0, 1, true},
        {"curve against a straight", {1, 1, 0}, 0, 1, true},
        {"the other train's step is its last", {1, 2, 1}, 0, 1, false},
        {"a reversal clashes with nothing", {1, 1, 0}, 0, 2, false},
    };
    for (const Case &c : cases) {
        // B enters (5,5) with its entry direction from the tile behind, then leaves with its exit.
        int ex = c.other[0], ox = c.other[1];
        std::vector<CGVPathStep> steps = {{int16_t(5 + cgvPathDX[ex]), int16_t(5 + cgvPathDY[ex]), 0, 0, uint8_t(ex), 0},
                                          {5, 5, 0, 0, uint8_t(ex), 0}};
        if (!c.other[2]) steps.push_back({int16_t(5 - cgvPathDX[ox]), int16_t(5 - cgvPathDY[ox]), 0, 0, uint8_t(ox), 0});
        CGVPath *b = cgvPathNewL0(__func__, "tests", __LINE__, &map.paths, trainB(), 4);
        for (const CGVPathStep &s : steps) cgvPathAddStep(b, s);
        cgvPathReserve(b, 1, 2);
        pathOfB = b;
        EXPECT_EQ(cgvPathsConflict(&map.paths, trainA(), 5, 5, c.a, c.b), c.conflict) << c.name;
        EXPECT_FALSE(cgvPathsConflict(&map.paths, trainB(), 5, 5, c.a, c.b)) << c.name << ": its own booking";
        EXPECT_FALSE(cgvPathsConflict(&map.paths, nullptr, 5, 5, c.a, c.b)) << c.name << ": no train";
        dispose(&b->d);
        pathOfB = nullptr;
    }
}

TEST_F(PathsTest, TheTrackAheadIsFreeBlockedOrBroken) {
    map.paths.trains.pathOf = pathOf;
    map.paths.trains.traction = traction;
    const uint32_t track = 0x00200001u;
    struct Case {
        const char *name;
        void (*edit)(CGVMap *map);
        uint32_t tractionA;
        bool otherBooked;  // B holds (8,5) going +x
        uint32_t result;
    } cases[] = {
        {"free and intact", nullptr, 1, false, 0},
        {"booked ahead by another train", nullptr, 1, true, 2},
        {"a signal ends the check before the booking", [](CGVMap *m) { m->tiles[5][6] = 0x00611001u; }, 1, true, 0},
        {"a corner height changed under the path", [](CGVMap *m) { m->heights[5][8] = 12; }, 1, false, 3},
        {"track removed", [](CGVMap *m) { m->tiles[5][7] = 0x00800000u; }, 1, false, 3},
        {"the piece gone", [](CGVMap *m) { m->tiles[5][7] = 0x00200002u; }, 1, false, 3},
        {"electric train on plain track", nullptr, 2, false, 3},
        {"electric train on electrified track",
         [](CGVMap *m) {
             for (int x = 0; x < 16; x++) m->tiles[5][x] |= 0x80;
         },
         2, false, 0},
    };
    for (const Case &c : cases) {
        for (int x = 0; x < 16; x++) map.tiles[5][x] = track;
        for (uint32_t y = 0; y <= 16; y++) std::memset(map.heights[y], 10, 17);
        if (c.edit) c.edit(&map);
        tractionOfA = c.tractionA;
        CGVPath *a = cgvPathNewL0(__func__, "tests", __LINE__, &map.paths, trainA(), 12);
        for (int x = 3; x <= 10; x++) cgvPathAddStep(a, {int16_t(x), 5, 10, 0, 2, 0});
        cgvPathReserve(a, 0, 2);
        CGVPath *b = cgvPathNewL0(__func__, "tests", __LINE__, &map.paths, trainB(), 4);
        cgvPathAddStep(b, {8, 5, 10, 0, 2, 0});
        cgvPathAddStep(b, {9, 5, 10, 0, 2, 0});
        if (c.otherBooked) cgvPathReserve(b, 0, 1);
        pathOfA = a;
        pathOfB = b;
        EXPECT_EQ(cgvPathTrackBroken(a), c.result) << c.name;
        dispose(&b->d);
        dispose(&a->d);
        pathOfA = pathOfB = nullptr;
    }
}

TEST_F(PathsTest, AnotherTrainsPortalAheadBlocks) {
    mk::TestPortal tunnel;
    mk::initPortal(&tunnel, 0x4, 5, 7, 9, 7, 0, 4);  // side 0: left moving +x at its far end
    tunnel.p.level = 4;
    cgvMapAddPortal(&map, &tunnel.p);
    for (uint32_t y = 0; y <= 16; y++) std::memset(map.heights[y], 10, 17);
    for (int x = 0; x < 16; x++) map.tiles[7][x] = 0x00200001u;
    CGVPath *a = make(trainA(), {});
    for (int x = 3; x <= 5; x++) cgvPathAddStep(a, {int16_t(x), 7, 10, 0, 2, 0});
    for (int x = 6; x <= 9; x++) cgvPathAddStep(a, {int16_t(x), 7, 4, 0, 2, 1});
    cgvPathAddStep(a, {10, 7, 10, 0, 2, 0});
    cgvPathAddStep(a, {11, 7, 10, 0, 2, 0});
    EXPECT_EQ(cgvPathTrackBroken(a), 0u);
    tunnel.p.ownerTrain = trainB();
    tunnel.p.bookingCount = 1;
    EXPECT_EQ(cgvPathTrackBroken(a), 2u) << "nothing ahead is booked in the grid";
    tunnel.p.ownerTrain = nullptr;
    tunnel.p.bookingCount = 0;
    cgvPathGetStep(a, 6)->direction = 0;  // leaves the portal the wrong way
    EXPECT_EQ(cgvPathTrackBroken(a), 3u);
    dispose(&tunnel.p.s.d);
}

namespace {

// Trains whose cut really shortens their path, as a train does: it releases its bookings
// from the first booked step on the tile.
Train *someTrain(int i) {
    static char trains[4];
    return reinterpret_cast<Train *>(&trains[i]);
}
CGVPath *pathsOfSome[4];
void cutSome(Train *train, int32_t x, int32_t y) {
    cuts.push_back({train, x, y});
    for (CGVPath *p : pathsOfSome) {
        if (!p || p->train != train) continue;
        for (uint32_t i = p->reservedStart; i < p->reservedEnd; i++) {
            const CGVPathStep *s = cgvPathGetStep(p, i);
            if (s->x == x && s->y == y) {
                cgvPathUnreserveForward(p, i);
                break;
            }
        }
    }
}

}  // namespace

// The booking bit of a tile follows its cell through every way a booking comes and goes: a
// second slot or a second train on the tile, counts above one, release from behind and from
// ahead, a cut by a tile write, truncation, release of all, disposal; and the questions the bit
// answers first (cut, clash, trains on the tile) see a booking made just before.
TEST_F(PathsTest, BookingBitsFollowTheGrid) {
    map.paths.trains.cutPathAt = cutSome;
    map.paths.trains.pathOf = pathOf;
    // A enters (5,5) twice going +x; B crosses it going +y.
    CGVPath *a = make(trainA(), {{4, 5, 2}, {5, 5, 2}, {6, 5, 2}, {6, 4, 3}, {5, 4, 0}, {4, 4, 0},
                                 {4, 5, 1}, {5, 5, 2}, {6, 5, 2}});
    CGVPath *b = make(trainB(), {{5, 4, 1}, {5, 5, 1}, {5, 6, 1}});
    pathOfA = a;
    pathOfB = b;
    pathsOfSome[0] = a;
    pathsOfSome[1] = b;
    for (int i = 2; i < 4; i++) pathsOfSome[i] = nullptr;
    struct Case {
        const char *name;
        void (*op)(CGVPath **a, CGVPath *b, CGVMap *map);  // a disposed: *a set to null
        bool booked55;  // the bit of (5,5) afterwards
        uint32_t cutsMade;
    } cases[] = {
        {"nothing booked", [](CGVPath **, CGVPath *, CGVMap *) {}, false, 0},
        {"A books (5,5) twice", [](CGVPath **q, CGVPath *, CGVMap *) { cgvPathReserve(*q, 0, 8); }, true, 0},
        {"A releases its first visit: one count left",
         [](CGVPath **q, CGVPath *, CGVMap *) { cgvPathUnreserveBackward(*q, 2); }, true, 0},
        {"B books another slot", [](CGVPath **, CGVPath *r, CGVMap *) { cgvPathReserve(r, 0, 2); }, true, 0},
        {"A releases its last visit: B's slot holds the bit",
         [](CGVPath **q, CGVPath *, CGVMap *) { cgvPathUnreserveForward(*q, 7); }, true, 0},
        {"B releases all", [](CGVPath **, CGVPath *r, CGVMap *) { cgvPathUnreserveAll(r); }, false, 0},
        {"a tile write on the free tile cuts nothing",
         [](CGVPath **, CGVPath *, CGVMap *m) { cgvMapSetTile(m, 5, 5, 0x00200002u); }, false, 0},
        {"B books again", [](CGVPath **, CGVPath *r, CGVMap *) { cgvPathReserve(r, 0, 2); }, true, 0},
        {"a tile write cuts B, which releases the tile",
         [](CGVPath **, CGVPath *, CGVMap *m) { cgvMapSetTile(m, 5, 5, 0x00200001u); }, false, 1},
        {"A books from behind, truncating drops its last visit",
         [](CGVPath **q, CGVPath *, CGVMap *) {
             cgvPathReserve(*q, 1, 9);
             cgvPathTruncate(*q, 8);
         },
         true, 0},
        {"A's path goes with its bookings",
         [](CGVPath **q, CGVPath *, CGVMap *) {
             dispose(&(*q)->d);
             *q = nullptr;
         },
         false, 0},
    };
    for (const Case &c : cases) {
        cuts.clear();
        c.op(&a, b, &map);
        EXPECT_EQ(cgvPathsBooked(&map.paths, 5, 5), c.booked55) << c.name;
        EXPECT_EQ(cuts.size(), c.cutsMade) << c.name;
        EXPECT_EQ(mk::bookingBitFaults(&map.paths), std::vector<std::string>{}) << c.name;
        if (a) {
            // What the bit answers in front of the cell: the clash with B's straight run, the
            // trains on the tile.
            bool bHolds = b->reservedEnd > 1;
            EXPECT_EQ(cgvPathsConflict(&map.paths, trainA(), 5, 5, 2, 2), bHolds) << c.name;
            EXPECT_EQ(cgvPathsTrainAt(&map.paths, 5, 5) != nullptr, c.booked55) << c.name;
        }
    }
    paths.erase(paths.begin());
    pathOfA = pathOfB = nullptr;

    // A random run of four trains over a 6 x 6 corner, bookings clashing and all: after every
    // operation each tile's bit is its cell's.
    std::mt19937 rng(11);
    auto randomPath = [&](int i) {
        CGVPath *p = make(someTrain(i), {});
        int x = int(rng() % 6), y = int(rng() % 6);
        for (int n = 0; n < 12; n++) {
            uint8_t d = uint8_t(rng() % 4);
            cgvPathAddStep(p, {int16_t(x), int16_t(y), 0, 0, d, 0});
            x = std::clamp(x - cgvPathDX[d], 0, 5);
            y = std::clamp(y - cgvPathDY[d], 0, 5);
        }
        pathsOfSome[i] = p;
    };
    for (int i = 0; i < 4; i++) randomPath(i);
    uint32_t booked = 0;
    for (int round = 0; round < 3000; round++) {
        int i = int(rng() % 4);
        CGVPath *p = pathsOfSome[i];
        uint32_t n = cgvPathCount(p), k = uint32_t(rng() % (n + 1));
        switch (rng() % 8) {
        case 0: failureOf([&] { cgvPathReserve(p, k, k + 1 + uint32_t(rng() % 6)); }); break;
        case 1: failureOf([&] { cgvPathReserveNext(p); }); break;
        case 2: cgvPathUnreserveBackward(p, k); break;
        case 3: cgvPathUnreserveForward(p, k); break;
        case 4:
            if (k > 0) cgvPathTruncate(p, k);
            break;
        case 5: cgvPathsInvalidateTile(&map.paths, int32_t(rng() % 6), int32_t(rng() % 6)); break;
        case 6:
            if (rng() % 4 == 0) {
                paths.erase(std::find(paths.begin(), paths.end(), p));
                dispose(&p->d);
                randomPath(i);
            } else {
                cgvPathUnreserveAll(p);
            }
            break;
        default: failureOf([&] { cgvPathReserve(p, 0, k); }); break;
        }
        booked += mk::bookedTiles(&map.paths);
        ASSERT_EQ(mk::bookingBitFaults(&map.paths), std::vector<std::string>{}) << "round " << round;
    }
    EXPECT_GT(booked, 3000u) << "the run keeps tiles booked";
    for (CGVPath *&p : pathsOfSome) p = nullptr;
}
