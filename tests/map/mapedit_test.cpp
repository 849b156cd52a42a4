// Map editing: tile words and their chunk dirtiness, landscaping rules, smoothing, price and
// undo, messages, and the portal lists.
#include <climits>

#include "testkit/MapTestKit.h"
#include "src/SceneScreen.h"

using mk::MapTest;

namespace {

// One row of the dirty-marking table: the tile to write, its word before and after, the chunks
// that must end up marked and how many times a booked train must be told to cut its path.
struct DirtyCase {
    const char *name;
    int32_t x, y;
    uint32_t from, to;
    // The chunks expected dirty afterwards, as (cx, cy, bits); all others clean.
    std::vector<std::array<int, 3>> dirty;
    // Compared with cuts after the write; the equal-word case expects 0, every other case 1.
    uint32_t invalidations;
};

// Trains told to cut their paths, as the reservation grid tells them.
uint32_t cuts;
// Installed as map.paths.trains.cutPathAt, it ignores the train and the tile and only counts
// calls, so cuts must be reset before each write it is meant to measure.
void countCut(Train *, int32_t, int32_t) { cuts++; }

}  // namespace

TEST_F(MapTest, SetTileMarksTheChunksItsChangeInvalidates) {
    // Every tile of the map holds this word, so only the case's tile differs from its neighbours.
    const uint32_t plain = 0x00800000u;
    // Chunks are 16 tiles wide, so the 48x48 map has 3x3 chunks; tile (16, 16) is the north-west
    // tile of chunk (1, 1) and a change reaching its neighbours also touches chunks (0, 0), (1, 0)
    // and (0, 1), while tile (20, 20) lies well inside chunk (1, 1). Bit 1 is the ground bit.
    const DirtyCase cases[] = {
        {"equal word", 16, 16, plain, plain, {}, 0},
        {"shadow flag marks the own chunk", 16, 16, plain, plain | 0x08000000u, {{1, 1, 1}}, 1},
        {"corner darkening marks the neighbourhood", 16, 16, plain, plain | 0x04000000u,
         {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}}, 1},
        {"corner darkening at the origin", 0, 0, plain, plain | 0x04000000u, {{0, 0, 1}}, 1},
        {"plain to track marks the layers around", 16, 16, plain, 0x00610001u,
         {{0, 0, 2}, {1, 0, 2}, {0, 1, 2}, {1, 1, 2}}, 1},
        {"no-ground flag of a plain tile", 20, 20, plain, plain | 0x40000000u, {{1, 1, 1}}, 1},
        {"byte 0 of a plain tile", 20, 20, plain, plain | 0x3, {}, 1},
    };
    // Each case builds a fresh map, so no marks or bookings carry over from the one before.
    for (const DirtyCase &c : cases) {
        build(48, 48);
        for (uint32_t y = 0; y < 48; y++)
            for (uint32_t x = 0; x < 48; x++) map.tiles[y][x] = plain;
        map.tiles[c.y][c.x] = c.from;
        // Cleared after the direct writes above, so that only what cgvMapSetTile marks is
        // compared.
        clearDirty();
        // A train booked on the tile is told to cut its path when the word changes.
        map.paths.trains.cutPathAt = countCut;
        cuts = 0;
        CGVPath booked;
        // The train pointer is the path's own address: countCut never reads it.
        cgvPathInit0(&booked, &map.paths, reinterpret_cast<Train *>(&booked), 2);
        // One step on the case's tile, entered in direction 2; the next test runs this field
        // through all four values.
        cgvPathAddStep(&booked, {int16_t(c.x), int16_t(c.y), 0, 0, 2, 0});
        cgvPathReserve(&booked, 0, 1);
        // A tile inside the map answers 1 even when the word does not change.
        EXPECT_EQ(cgvMapSetTile(&map, c.x, c.y, c.to), 1) << c.name;
        EXPECT_EQ(map.tiles[c.y][c.x], c.to) << c.name;
        // All nine chunks are checked, so a mark on an unlisted chunk fails as surely as a missing
        // one.
        for (uint32_t cy = 0; cy < 3; cy++)
            for (uint32_t cx = 0; cx < 3; cx++) {
                int want = 0;
                for (const auto &d : c.dirty)
                    if (d[0] == int(cx) && d[1] == int(cy)) want = d[2];
                EXPECT_EQ(map.chunkDirty[cy][cx], want) << c.name << " chunk " << cx << "," << cy;
            }
        EXPECT_EQ(cuts, c.invalidations) << c.name;
        // The booking goes before the map it was made on, and built is cleared so the fixture does
        // not dispose the map again.
        dispose(&booked.d);
        dispose(&map.d);
        built = false;
    }
}

// Whatever the change, a train booked on the tile in any one entry direction is told once,
// and the edit counts and marks exactly what its kind of change asks for: a tree growing on
// plain ground (byte 0 alone) neither counts a track edit nor marks a chunk.
TEST_F(MapTest, SetTileTellsABookingInEveryDirection) {
    // The cases below change byte 0 of this word to make the tree grow or die, or change its
    // higher bytes to give it other flags.
    const uint32_t tree = 0x88800020u;
    const struct {
        const char *name;
        uint32_t from, to;
        // How far map.trackEdits must rise; only the electrified track and the tree cleared for
        // track count one.
        uint32_t trackEdits;
        uint8_t dirty;  // of the tile's own chunk
    } cases[] = {
        {"a tree grows", tree, tree + 1, 0, 0},
        {"a tree dies", tree, tree & 0xFFFFFF00u, 0, 0},
        {"byte 1 of plain ground", tree, tree | 0x100, 0, 0},
        {"a tree with foreign flags grows", 0x00800020u, 0x00800021u, 0, 0},
        {"a tree whose flags change", 0x00800020u, tree + 1, 0, CGV_CHUNK_DIRTY_GROUND},
        {"byte 0 of bare ground", 0x00000003u, 0x00000004u, 0, CGV_CHUNK_DIRTY_LAYERS},
        {"byte 0 of track", 0x00610001u, 0x00610002u, 0, CGV_CHUNK_DIRTY_LAYERS},
        {"a track electrified", 0x00610001u, 0x00610041u, 1, CGV_CHUNK_DIRTY_LAYERS},
        {"a tree cleared for track", tree, 0x00610001u, 1, CGV_CHUNK_DIRTY_LAYERS | CGV_CHUNK_DIRTY_GROUND},
    };
    // One map serves every case: tile (20, 20) lies inside chunk (1, 1), so only chunkDirty[1][1]
    // can be marked.
    build(48, 48);
    map.paths.trains.cutPathAt = countCut;
    // Nine cases in four directions each, 36 writes, each with its own booking.
    for (const auto &c : cases)
        for (uint8_t direction = 0; direction < 4; direction++) {
            map.tiles[20][20] = c.from;
            clearDirty();
            CGVPath booked;
            cgvPathInit0(&booked, &map.paths, reinterpret_cast<Train *>(&booked), 2);
            cgvPathAddStep(&booked, {20, 20, 0, 0, direction, 0});
            cgvPathReserve(&booked, 0, 1);
            // Reset after the reservation is made, so only the calls from cgvMapSetTile are
            // counted.
            cuts = 0;
            uint32_t edits = map.trackEdits;
            EXPECT_EQ(cgvMapSetTile(&map, 20, 20, c.to), 1);
            EXPECT_EQ(map.tiles[20][20], c.to) << c.name;
            EXPECT_EQ(cuts, 1u) << c.name << ", direction " << int(direction);
            EXPECT_EQ(map.trackEdits - edits, c.trackEdits) << c.name;
            EXPECT_EQ(map.chunkDirty[1][1], c.dirty) << c.name;
            // Disposed each round, so the next round's booking is the only one on the tile.
            dispose(&booked.d);
        }
    // Without a booking nobody hears of it.
    cuts = 0;
    // All bookings are gone by now, so the change of byte 0 reaches no train.
    map.tiles[20][20] = tree;
    EXPECT_EQ(cgvMapSetTile(&map, 20, 20, tree + 1), 1);
    EXPECT_EQ(cuts, 0u);
}

TEST_F(MapTest, TilesOutsideTheMapAreRefusedAndRectanglesClipped) {
    build(8, 6);
    map.paths.trains.cutPathAt = countCut;
    cuts = 0;
    // Both sides of each edge are tried, and the extremes show that no coordinate wraps into the
    // map; a refused write answers 0 and tells no train.
    for (auto [x, y] : {std::pair{-1, 0}, {0, -1}, {8, 0}, {0, 6}, {INT32_MIN, INT32_MAX}})
        EXPECT_EQ(cgvMapSetTile(&map, x, y, 5), 0);
    EXPECT_EQ(cuts, 0u);
    // Owners are only compared as pointers here, never followed.
    auto *owner = reinterpret_cast<CGVStructure *>(&map);  // any address names an owner
    map.tiles[5][7] = 0x45D00000u;
    // The 10x10 rectangle at (6, 4) is cut to columns 6 and 7 and rows 4 and 5, four tiles in all.
    cgvMapSetArea(&map, 6, 4, 10, 10, 0x45D00000u, owner);
    for (uint32_t y = 0; y < 6; y++)
        for (uint32_t x = 0; x < 8; x++) {
            bool inside = x >= 6 && y >= 4;
            // Outside the rectangle the built map's zero words and null owners stay as they were.
            EXPECT_EQ(map.tiles[y][x], inside ? 0x45D00000u : 0u) << x << "," << y;
            EXPECT_EQ(map.owners[y][x], inside ? owner : nullptr) << x << "," << y;
        }
    // Rows and columns -3 to 0 reach the map only at (0, 0).
    cgvMapSetArea(&map, -3, -3, 4, 4, 0, owner);  // only tile (0, 0) lies inside
    EXPECT_EQ(map.owners[0][0], owner);
    EXPECT_EQ(map.owners[0][1], nullptr);
    // A width of 0 writes nothing, so tile (2, 2) keeps word 0 rather than taking 7.
    cgvMapSetArea(&map, 2, 2, 0, 5, 7, owner);  // empty
    EXPECT_EQ(map.tiles[2][2], 0u);
}

// From flat ground at height 10, raising corner (5, 5) to 13 takes 3 steps there, 2 at each of the
// four corners one step away and 1 at each of the eight two steps away: 3 + 8 + 8 = 19 steps at
// 2000 explosives each, 38000, leaving 2000 of 40000.
TEST_F(MapTest, RaisingOneCornerSmoothsAroundItAndPaysItsExplosives) {
    build(10, 10);
    giveExplosives(40000);
    int32_t ox = -1, oy = -1;
    int64_t cost = 0;
    EXPECT_EQ(cgvMapLandscape(cgvScene, &map, &ox, &oy, &cost, 5, 5, 5, 5, 13, CGV_LANDSCAPE_PAY), CGV_LANDSCAPE_OK);
    EXPECT_EQ(cost, 38000);
    // Slot 12 of the stock is the one giveExplosives fills.
    EXPECT_EQ(core.stock[12], 2000);
    EXPECT_EQ(cgvScene->state.landscapingTotal, 19u);
    for (int32_t y = 0; y <= 10; y++)
        for (int32_t x = 0; x <= 10; x++) {
            int32_t d = std::abs(x - 5) + std::abs(y - 5);
            int32_t want = d >= 3 ? 10 : 13 - d;
            EXPECT_EQ(map.heights[y][x], want) << x << "," << y;
        }
    EXPECT_EQ(map.landscapeUndo.count, 0u);
}

TEST_F(MapTest, CheckModeAndNothingToDoLeaveTheTerrain) {
    build(10, 10);
    std::vector<uint8_t> before = heightBytes();
    int32_t ox, oy;
    // Started at -1, so the check visibly writes the price it would charge.
    int64_t cost = -1;
    EXPECT_EQ(cgvMapLandscape(cgvScene, &map, &ox, &oy, &cost, 5, 5, 5, 5, 13, CGV_LANDSCAPE_CHECK), CGV_LANDSCAPE_OK);
    EXPECT_EQ(cost, 38000);
    EXPECT_EQ(heightBytes(), before);
    // The rectangle is already at height 10, so there is nothing to do and nothing to charge.
    EXPECT_EQ(cgvMapLandscape(cgvScene, &map, &ox, &oy, &cost, 2, 2, 7, 4, 10, CGV_LANDSCAPE_FREE), CGV_LANDSCAPE_NOTHING);
    EXPECT_EQ(cost, 0);
}

TEST_F(MapTest, BoundsAndLimitsReportTheirCorner) {
    build(10, 10);
    struct Case {
        int32_t x0, y0, x1, y1, target, code, ox, oy;
    };
    // A refused rectangle reports one corner: (-1, -2) for the one wholly west and north of the
    // map, column 0 rather than -3 for the one cut at the west edge, and (2, 3) for the one given
    // from south-east to north-west. Targets -1 and 256 lie outside the heights a byte holds.
    const Case cases[] = {
        {-5, -4, -1, -2, 10, CGV_LANDSCAPE_OUTSIDE, -1, -2},
        {11, 3, 15, 4, 10, CGV_LANDSCAPE_OUTSIDE, 11, 3},
        {3, 11, 4, 20, 10, CGV_LANDSCAPE_OUTSIDE, 3, 11},
        {-3, 2, 4, 5, -1, CGV_LANDSCAPE_TOO_LOW, 0, 2},
        {4, 5, 2, 3, 256, CGV_LANDSCAPE_TOO_HIGH, 2, 3},
    };
    for (const Case &c : cases) {
        int32_t ox = 99, oy = 99;
        int64_t cost = 77;
        EXPECT_EQ(cgvMapLandscape(cgvScene, &map, &ox, &oy, &cost, c.x0, c.y0, c.x1, c.y1, c.target, 1), c.code) << c.x0;
        EXPECT_EQ(ox, c.ox) << c.x0;
        EXPECT_EQ(oy, c.oy) << c.x0;
        // Bound and limit refusals leave the price alone, while a refusal for want of explosives
        // still writes it.
        EXPECT_EQ(cost, 77) << c.x0;  // untouched
    }
}

// Each case places one word on a tile and changes one corner of it or near it; the refusal must
// name that tile and leave heights, explosives and undo list unchanged.
TEST_F(MapTest, RulesRefuseWithTheirCodeAndUndoEverything) {
    struct Case {
        const char *name;
        int32_t tx, ty;
        uint32_t word;
        int32_t cx, cy, target, code;
    };
    // In the last case corner (4, 4) goes from 10 to 13, so smoothing lifts corner (6, 4), two
    // steps away, to 11: that corner is the north-west one of the locked tile (6, 4).
    const Case cases[] = {
        {"lowering under straight track", 2, 2, 0x00610001u, 2, 2, 8, CGV_LANDSCAPE_RAILROAD},
        {"raising a track edge", 2, 2, 0x00610001u, 2, 2, 11, CGV_LANDSCAPE_RAILROAD},
        {"building ground above its top", 2, 2, 0x01D00000u, 3, 3, 11, CGV_LANDSCAPE_BUILDING},
        {"building ground two below its top", 2, 2, 0x01D00000u, 3, 3, 8, CGV_LANDSCAPE_BUILDING},
        {"locked land", 2, 2, 0x02800000u, 3, 2, 11, CGV_LANDSCAPE_LOCKED},
        {"smoothing reaches locked land", 6, 4, 0x02800000u, 4, 4, 13, CGV_LANDSCAPE_LOCKED},
    };
    for (const Case &c : cases) {
        build(10, 10);
        // Enough explosives for any of these jobs, so the refusal always comes from the rule being
        // tested.
        giveExplosives(1000000);
        map.tiles[c.ty][c.tx] = c.word;
        std::vector<uint8_t> before = heightBytes();
        int32_t ox = -1, oy = -1;
        int64_t cost = 0;
        EXPECT_EQ(cgvMapLandscape(cgvScene, &map, &ox, &oy, &cost, c.cx, c.cy, c.cx, c.cy, c.target, CGV_LANDSCAPE_PAY), c.code)
            << c.name;
        EXPECT_EQ(ox, c.tx) << c.name;
        EXPECT_EQ(oy, c.ty) << c.name;
        EXPECT_EQ(heightBytes(), before) << c.name;
        EXPECT_EQ(core.stock[12], 1000000) << c.name;
        EXPECT_EQ(map.landscapeUndo.count, 0u) << c.name;
        dispose(&map.d);
        built = false;
    }
}

TEST_F(MapTest, TrackCornerRulesSpareTheFarCornerOfADiagonal) {
    build(6, 6);
    map.tiles[2][2] = 0x00610008u;  // north-east piece only
    // The arguments are the tile, then the corner and its target: corner (2, 3) is the tile's
    // south-west one, corner (3, 2) its north-east one.
    EXPECT_EQ(cgvMapLandscapeCheckTile(&map, 2, 2, 2, 3, 8), 0);                       // south-west corner
    EXPECT_EQ(cgvMapLandscapeCheckTile(&map, 2, 2, 3, 2, 8), CGV_LANDSCAPE_RAILROAD);  // north-east corner
    map.tiles[2][2] = 0x00610001u;  // west-east
    // A corner on a track edge may move to that edge's level: equal corners 10 give 9.
    EXPECT_EQ(cgvMapLandscapeCheckTile(&map, 2, 2, 2, 2, 9), 0);
    EXPECT_EQ(cgvMapLandscapeCheckTile(&map, 2, 2, 2, 2, 10), CGV_LANDSCAPE_RAILROAD);
    // A west-east ramp whose low end is west (byte 1 bit 0 clear) accepts its west corners
    // at the east edge's height; plain track and a ramp the other way round do not.
    map.heights[2][3] = map.heights[3][3] = 11;
    map.tiles[2][2] = 0x00680001u;
    EXPECT_EQ(cgvMapLandscapeCheckTile(&map, 2, 2, 2, 2, 11), 0);
    EXPECT_EQ(cgvMapLandscapeCheckTile(&map, 2, 2, 2, 3, 11), 0);
    map.tiles[2][2] = 0x00680101u;
    EXPECT_EQ(cgvMapLandscapeCheckTile(&map, 2, 2, 2, 2, 11), CGV_LANDSCAPE_RAILROAD);
    map.tiles[2][2] = 0x00610001u;
    EXPECT_EQ(cgvMapLandscapeCheckTile(&map, 2, 2, 2, 2, 11), CGV_LANDSCAPE_RAILROAD);
    // Back to flat at 10; corner (3, 3) is the south-east corner of the track tile, and the check
    // reports that tile as the one that refuses.
    map.heights[2][3] = map.heights[3][3] = 10;
    int32_t ox, oy;
    EXPECT_EQ(cgvMapLandscapeCheckCorner(&map, &ox, &oy, 3, 3, 8), CGV_LANDSCAPE_RAILROAD);
    EXPECT_EQ(ox, 2);
    EXPECT_EQ(oy, 2);
}

TEST_F(MapTest, PortalsRefuseTerrainAtTheirLevel) {
    build(20, 20);
    mk::TestPortal tunnel, bridge;
    // The tunnel runs along row 5 from column 2 to 8, the bridge along column 12 from row 3 to 9,
    // which is why each goes into the row and column lists checked below.
    mk::initPortal(&tunnel, 0x884, 2, 5, 8, 5, 0, 6);
    mk::initPortal(&bridge, 0x888, 12, 3, 12, 9, 1, 14);
    clearDirty();
    cgvMapAddPortal(&map, &tunnel.p);
    EXPECT_EQ(map.chunkDirty[0][0], 0);  // tunnels leave the ground's shading alone
    cgvMapAddPortal(&map, &bridge.p);
    EXPECT_EQ(map.chunkDirty[0][0], CGV_CHUNK_DIRTY_GROUND);
    EXPECT_EQ(map.rowPortals[5].count, 1u);
    EXPECT_EQ(map.colPortals[12].count, 1u);
    int32_t ox, oy;
    int64_t cost;
    // Lowering corner (5, 5) from 10 to 6 meets the tunnel, and the refusal names that corner.
    EXPECT_EQ(cgvMapLandscape(cgvScene, &map, &ox, &oy, &cost, 5, 5, 5, 5, 6, 1), CGV_LANDSCAPE_TUNNEL);
    EXPECT_EQ(ox, 5);
    EXPECT_EQ(oy, 5);
    EXPECT_EQ(cgvMapLandscapeCheckTile(&map, 12, 6, 12, 6, 14), CGV_LANDSCAPE_BRIDGE);
    // The bridge refuses a corner brought to 14, while 13 is allowed.
    EXPECT_EQ(cgvMapLandscapeCheckTile(&map, 12, 6, 12, 6, 13), 0);
    dispose(&tunnel.p.s.d);
    EXPECT_EQ(map.rowPortals[5].count, 0u);
    clearDirty();
    dispose(&bridge.p.s.d);
    EXPECT_EQ(map.colPortals[12].count, 0u);
    EXPECT_EQ(map.chunkDirty[0][0], CGV_CHUNK_DIRTY_GROUND);
    // With the tunnel gone the same lowering succeeds.
    EXPECT_EQ(cgvMapLandscape(cgvScene, &map, &ox, &oy, &cost, 5, 5, 5, 5, 6, 1), CGV_LANDSCAPE_OK);
}

TEST_F(MapTest, APortalMissingFromItsListIsReportedNotRaised) {
    build(20, 20);
    mk::TestPortal tunnel;
    mk::initPortal(&tunnel, 0x884, 2, 5, 8, 5, 0, 6);
    cgvMapAddPortal(&map, &tunnel.p);
    // Takes out the list's only entry, so disposing the portal no longer finds it.
    aListRemove(&map.rowPortals[5], 0);
    // stderr is captured before the dispose so that its report can be searched.
    testing::internal::CaptureStderr();
    Failure f = failureOf([&] { dispose(&tunnel.p.s.d); });
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(f.raised);
    EXPECT_NE(err.find("Disposed portal at 2 5 missing from portal list (dir=0)"), std::string::npos) << err;
    // A portal outside the map is refused when added.
    mk::TestPortal far;
    // Rows 40 lie beyond the 20-row map, so the add raises EX_ILLEGAL; the portal is still
    // disposed after.
    mk::initPortal(&far, 0x884, 2, 40, 8, 40, 0, 6);
    EXPECT_EQ(failureOf([&] { cgvMapAddPortal(&map, &far.p); }).type, EX_ILLEGAL);
    dispose(&far.p.s.d);
}

TEST_F(MapTest, ThePriceIsComputedIn64BitsAndRefusedWhenTheStockCannotPay) {
    build(200, 200, 0);
    // 201 x 201 corners raised from 0 to 255 at 2000 each gives 20,604,510,000, beyond even
    // INT32_MAX.
    const int64_t want = int64_t(201) * 201 * 255 * 2000;  // far beyond 32 bits
    int32_t ox, oy;
    int64_t cost = 0;
    EXPECT_EQ(cgvMapLandscape(cgvScene, &map, &ox, &oy, &cost, 0, 0, 200, 200, 255, CGV_LANDSCAPE_CHECK), CGV_LANDSCAPE_OK);
    EXPECT_EQ(cost, want);
    giveExplosives(INT32_MAX);
    std::vector<uint8_t> before = heightBytes();
    // The rectangle is given south-east to north-west; the refusal reports corner (0, 0), and
    // nothing is spent or changed.
    EXPECT_EQ(cgvMapLandscape(cgvScene, &map, &ox, &oy, &cost, 200, 200, 0, 0, 255, CGV_LANDSCAPE_PAY), CGV_LANDSCAPE_EXPLOSIVES);
    EXPECT_EQ(ox, 0);
    EXPECT_EQ(oy, 0);
    EXPECT_EQ(core.stock[12], INT32_MAX);
    EXPECT_EQ(heightBytes(), before);
    // One Explosive short of a small job.
    giveExplosives(37999);
    // Raising (5, 5) from 0 to 3 takes 3 + 4 x 2 + 8 x 1 = 19 steps, 38000 explosives, one more
    // than the stock holds.
    EXPECT_EQ(cgvMapLandscape(cgvScene, &map, &ox, &oy, &cost, 5, 5, 5, 5, 3, CGV_LANDSCAPE_PAY), CGV_LANDSCAPE_EXPLOSIVES);
    EXPECT_EQ(cost, 38000);
    EXPECT_EQ(heightBytes(), before);
    EXPECT_EQ(cgvScene->state.landscapingTotal, 0u);
}

TEST_F(MapTest, TilesThatGoWithTheirTerrainAreClearedOnlyWhenApplied) {
    build(10, 10);
    map.tiles[4][4] = 0x80800000u;  // NW corner (4, 4)... its SE corner is (5, 5)
    map.tiles[0][0] = 0x80800000u;  // far away
    int32_t ox, oy;
    int64_t cost;
    // Raising corner (5, 5) to 12 only reaches corners up to two steps away, so tile (0, 0) lies
    // outside it in both modes.
    EXPECT_EQ(cgvMapLandscape(cgvScene, &map, &ox, &oy, &cost, 5, 5, 5, 5, 12, CGV_LANDSCAPE_CHECK), 0);
    EXPECT_EQ(map.tiles[4][4], 0x80800000u);
    clearDirty();
    EXPECT_EQ(cgvMapLandscape(cgvScene, &map, &ox, &oy, &cost, 5, 5, 5, 5, 12, CGV_LANDSCAPE_FREE), 0);
    EXPECT_EQ(map.tiles[4][4], 0u);
    EXPECT_EQ(map.tiles[0][0], 0x80800000u);
    // Clearing the tile's word marks both the ground and the layers of its chunk.
    EXPECT_EQ(map.chunkDirty[0][0], CGV_CHUNK_DIRTY_GROUND | CGV_CHUNK_DIRTY_LAYERS);
    EXPECT_EQ(cgvScene->state.landscapingTotal, 0u);  // free mode tallies nothing
}

TEST_F(MapTest, LandscapeMessagesFollowDirectionAndCode) {
    // The sign of the first argument picks the verb: positive raises, zero flattens, negative
    // lowers. The second argument adds a reason; codes with none, as 11 and -4 here, give the bare
    // sentence, and the explosives message alone drops "here".
    EXPECT_STREQ(cgvLandscapeMessage(1, 0), "Cannot raise the terrain here");
    EXPECT_STREQ(cgvLandscapeMessage(0, 1), "Cannot flatten the terrain here");
    EXPECT_STREQ(cgvLandscapeMessage(-3, 11), "Cannot lower the terrain here");
    EXPECT_STREQ(cgvLandscapeMessage(5, 2), "Cannot raise the terrain here because it is outside the map");
    EXPECT_STREQ(cgvLandscapeMessage(0, 7),
                 "Cannot flatten the terrain here because the land under the building cannot be changed");
    EXPECT_STREQ(cgvLandscapeMessage(-1, 9), "Cannot lower the terrain here because it would damage the tunnel");
    EXPECT_STREQ(cgvLandscapeMessage(1, 10), "Cannot raise the terrain because you do not have enough explosives");
    EXPECT_STREQ(cgvLandscapeMessage(-1, -4), "Cannot lower the terrain here");
}
