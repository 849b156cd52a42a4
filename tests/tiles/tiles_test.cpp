// Tile layers, tile geometry and the track and ground tile builder, without a window: the
// builders' vertex lists are read back and checked against what each tile word must draw.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Vorn/src/format/OVO.h"
#include "src/res/Model.h"
#include "src/res/ResourceSets.h"
#include "src/tiles/TileBuild.h"
#include "testkit/FailureKit.h"
#include "testkit/MapTestKit.h"

namespace {

// Every sheet the builder draws from gets a texture of its own and a sprite rectangle that
// tells the sprites apart (sprite i of a sheet at u = 0.1 i .. 0.1 i + 0.1).
void fakeSheet(Sprite *sheet, uint32_t count, Tex *texture) {
    for (uint32_t i = 0; i < count; i++) sheet[i] = Sprite{texture, 0, 0.1f * float(i), 0.0f, 0.1f, 1.0f};
}

void fakeSprites() {
    auto &t = spr.tiles;
    auto &x = tex.tiles;
    fakeSheet(t.tracks0, 2, &x.tracks0);
    fakeSheet(t.tracks1, 4, &x.tracks1);
    fakeSheet(t.tracks2, 4, &x.tracks2);
    fakeSheet(t.tracks3, 4, &x.tracks3);
    fakeSheet(t.tracks4, 4, &x.tracks4);
    fakeSheet(t.hsr0, 2, &x.hsr0);
    fakeSheet(t.hsr1, 4, &x.hsr1);
    fakeSheet(t.hsr2, 4, &x.hsr2);
    fakeSheet(t.hsr3, 4, &x.hsr3);
    fakeSheet(t.hsr4, 4, &x.hsr4);
    fakeSheet(t.cable0, 2, &x.cable0);
    fakeSheet(t.cable1, 4, &x.cable1);
    fakeSheet(t.cable2, 4, &x.cable2);
    fakeSheet(t.cable3, 4, &x.cable3);
    fakeSheet(t.cable4, 4, &x.cable4);
    fakeSheet(t.street, 6, &x.street);
    fakeSheet(t.crops, 4, &x.crops);
    fakeSheet(t.tilledSoil, 1, &x.tilledSoil);
    fakeSheet(t.reservedPath, 1, &x.reservedPath);
    fakeSheet(t.retainingWall, 2, &x.retainingWall);
    fakeSheet(t.catenary, 1, &x.catenary);
    fakeSheet(t.catenaryTop, 1, &x.catenaryTop);
}

class Tiles : public mk::MapTest {
protected:
    void SetUp() override {
        mk::MapTest::SetUp();
        fakeSprites();
    }

    CGVTileLayers *store() { return &map.tileLayers; }

    TileRecord record(int16_t x, int16_t y) {
        TileCorners c{x, y, 0, 0, 0, 0, 0};
        cgvMapTileCorners(&map, &c);
        return TileRecord{uint16_t(x / 16), uint16_t(y / 16), x, y, c.nw, c.ne, c.sw, c.se, c.slope};
    }

    void corners(int32_t x, int32_t y, uint8_t nw, uint8_t ne, uint8_t sw, uint8_t se) {
        map.heights[y][x] = nw;
        map.heights[y][x + 1] = ne;
        map.heights[y + 1][x] = sw;
        map.heights[y + 1][x + 1] = se;
    }

    void buildTile(int16_t x, int16_t y) {
        TileRecord r = record(x, y);
        cgvTileBuild(store(), &map, &r, map.tiles[y][x]);
    }

    // The vertices of texture in layer for chunk (0, 0), or none when the texture was never used.
    std::vector<CGVLayerVertex> vertices(uint32_t layer, Tex *texture, uint32_t cx = 0, uint32_t cy = 0) {
        if (!lhMapGetEntry(&store()->layers[layer], texture)) return {};
        VBOModelBuilder *b = cgvTileLayersBuilder(store(), layer, texture, cx, cy);
        const auto *v = reinterpret_cast<const CGVLayerVertex *>(b->mb.vertices.data);
        return std::vector<CGVLayerVertex>(v, v + b->mb.vertices.count);
    }

    void clearAll() {
        for (uint32_t cy = 0; cy < map.chunkRows; cy++)
            for (uint32_t cx = 0; cx < map.chunkCols; cx++) cgvTileLayersClear(store(), cx, cy);
    }
};

uint32_t track(uint32_t segments, uint8_t ground = 'a', uint32_t flags = 0) {
    return segments | uint32_t(ground) << 16 | flags << 24;
}

// ---------------------------------------------------------------- the catenary decision

CGVCatenaryInput input(uint8_t t, const char *bits) {
    // bits: any of "rcWNESwneBs" (portal in row, in column; W, N, E, S neighbour connected;
    // W, N, E neighbour ends the catenary; ground 'b'; byte 1 bit 0).
    CGVCatenaryInput in{};
    in.segments = t;
    for (const char *p = bits; *p; p++) switch (*p) {
        case 'r': in.portalInRow = true; break;
        case 'c': in.portalInColumn = true; break;
        case 'W': in.wiredWest = true; break;
        case 'N': in.wiredNorth = true; break;
        case 'E': in.wiredEast = true; break;
        case 'S': in.wiredSouth = true; break;
        case 'w': in.endsWest = true; break;
        case 'n': in.endsNorth = true; break;
        case 'e': in.endsEast = true; break;
        case 'B': in.bridgeGround = true; break;
        case 's': in.bridgeFarSide = true; break;
        }
    return in;
}

TEST(Catenary, PiecesFollowTheDecisionProcedure) {
    enum { G = CGV_CATENARY_GANTRY, D = CGV_CATENARY_DIAGONAL, N = CGV_CATENARY_NORTH, W = CGV_CATENARY_WEST,
           S = CGV_CATENARY_SOUTH, E = CGV_CATENARY_EAST };
    struct Case {
        uint8_t t;
        const char *bits;
        uint32_t pieces;
    } cases[] = {
        {1, "WE", W | E},          // a straight along x between two wired tiles: masts at both ends
        {1, "", W | E},            // alone: the same
        {1, "WwE", E},             // the west neighbour ends the catenary: no west mast
        {1, "WEe", W},             // the east neighbour ends it
        {1, "r", 0},               // under a bridge along the row: nothing
        {2, "NS", N},              // along y: the north edge only, the south tile draws its own
        {2, "", N | S},            // alone along y: both ends
        {8, "NE", G},              // north-east curve joining north and east: the gantry
        {4, "W", D | N},           // north-west curve from the west: diagonal and north edge
        {4, "", N | W},            // north-west curve alone: no diagonal
        {2, "Bs", S},              // a 'b' end on its far side: south edge only
        {2, "B", N},               // the other side: north edge
        {36, "WN", D | S | E},     // both diagonals: the north-west one wired, masts south and east
        {63, "WNES", G | D},       // all six segments wired on every side
        {3, "c", W | E},           // a portal in the column list: no north mast
        {16, "S", W},              // south-west curve towards a wired south neighbour
        {32, "", S | E},           // south-east curve alone
    };
    for (const Case &c : cases) {
        CGVCatenaryInput in = input(c.t, c.bits);
        EXPECT_EQ(cgvCatenaryPieces(&in), c.pieces) << "T=" << int(c.t) << " " << c.bits;
    }
}

// Every input combination, pinned: a change anywhere in the procedure changes this hash.
TEST(Catenary, EveryInputCombinationIsPinned) {
    uint64_t h = 0xCBF29CE484222325ull;
    for (uint32_t t = 0; t < 64; t++)
        for (uint32_t m = 0; m < 2048; m++) {
            CGVCatenaryInput in{};
            in.segments = uint8_t(t);
            in.portalInRow = m & 1;
            in.portalInColumn = m & 2;
            in.wiredWest = m & 4;
            in.wiredNorth = m & 8;
            in.wiredEast = m & 16;
            in.wiredSouth = m & 32;
            in.endsWest = m & 64;
            in.endsNorth = m & 128;
            in.endsEast = m & 256;
            in.bridgeGround = m & 512;
            in.bridgeFarSide = m & 1024;
            h ^= cgvCatenaryPieces(&in);
            h *= 0x100000001B3ull;
        }
    EXPECT_EQ(h, 0xa764ce871aadfda5ull) << std::hex << "got 0x" << h;
}

// ---------------------------------------------------------------- primitives

TEST_F(Tiles, SpriteSplitFollowsTheSlopeClass) {
    build(4, 4, 4);
    TileRecord flat = record(1, 1);
    cgvTilePutSprite(store(), 1, &flat, &spr.tiles.tracks0[0], 0);
    auto v = vertices(1, &tex.tiles.tracks0);
    ASSERT_EQ(v.size(), 6u);
    // Slope class 0 splits NW-SE: (NE, SE, NW), (NW, SE, SW), all at one height.
    const int16_t flatOrder[6][2] = {{2, 1}, {2, 2}, {1, 1}, {1, 1}, {2, 2}, {1, 2}};
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(v[i].x, flatOrder[i][0]);
        EXPECT_EQ(v[i].y, flatOrder[i][1]);
        EXPECT_EQ(v[i].z, 4 * 128);
    }
    clearAll();
    map.heights[2][2] = 5;  // only NW of tile (2, 2) raised: class 1, split NE-SW
    TileRecord raised = record(2, 2);
    ASSERT_EQ(raised.slope, 1u);
    cgvTilePutSprite(store(), 1, &raised, &spr.tiles.tracks0[0], 0);
    v = vertices(1, &tex.tiles.tracks0);
    const int16_t order[6][2] = {{2, 2}, {3, 2}, {2, 3}, {2, 3}, {3, 2}, {3, 3}};
    ASSERT_EQ(v.size(), 6u);
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(v[i].x, order[i][0]);
        EXPECT_EQ(v[i].y, order[i][1]);
    }
    EXPECT_EQ(v[0].z, 5 * 128);
}

TEST_F(Tiles, RotationsMoveTheSpriteOrigin) {
    build(2, 2, 0);
    TileRecord r = record(0, 0);
    // Sprite 0 spans u 0..0.1: the corner whose (cu, cv) is (0, 0) has u = 0 and v = 0.
    auto originCorner = [&](uint32_t rotation) {
        clearAll();
        cgvTilePutFlatSprite(store(), &r, &spr.tiles.tracks0[0], rotation);
        for (const auto &x : vertices(1, &tex.tiles.tracks0))
            if (x.u == 0.0f && x.v == 0.0f) return std::make_pair(int(x.x), int(x.y));
        return std::make_pair(-1, -1);
    };
    EXPECT_EQ(originCorner(0), std::make_pair(0, 0));  // NW
    EXPECT_EQ(originCorner(1), std::make_pair(0, 1));  // SW
    EXPECT_EQ(originCorner(7), std::make_pair(1, 0));  // NE, mirrored
}

TEST_F(Tiles, RaiseDrawsWallsOnlyOnTheWestAndSouthEdges) {
    build(2, 2, 4);
    TileRecord terrain = record(0, 0);
    terrain.ne = 2;  // only NE below the raised level
    TileRecord raised = terrain;
    raised.nw = raised.ne = raised.sw = raised.se = 4;
    raised.slope = 15;
    cgvTileRaise(store(), &terrain, &raised);
    EXPECT_EQ(vertices(0, &tex.tiles.retainingWall).size(), 6u);  // the top, no wall
    clearAll();
    terrain = record(0, 0);
    terrain.nw = 2;  // NW two steps below: a west wall from 2 up to 4 at NW
    cgvTileRaise(store(), &terrain, &raised);
    auto v = vertices(0, &tex.tiles.retainingWall);
    ASSERT_EQ(v.size(), 9u);
    EXPECT_EQ(v[6].z, 2 * 128);
    EXPECT_EQ(v[7].z, 4 * 128);
}

// Levelling: a tile already at the level is left alone and draws nothing; any other gets all
// four corners set and is drawn raised, as cgvTileRaise draws it.
TEST_F(Tiles, LevelRaisesOnlyATileNotAtTheLevel) {
    build(2, 2, 4);
    TileRecord terrain = record(0, 0);
    TileRecord level = terrain;
    EXPECT_EQ(cgvTileLevel(store(), &terrain, &level, 4), 0);
    EXPECT_TRUE(vertices(0, &tex.tiles.retainingWall).empty());
    terrain.nw = 2;  // NW two steps below the level
    TileRecord r = terrain;
    EXPECT_EQ(cgvTileLevel(store(), &terrain, &r, 4), 1);
    EXPECT_EQ(r.nw, 4);
    EXPECT_EQ(r.ne, 4);
    EXPECT_EQ(r.sw, 4);
    EXPECT_EQ(r.se, 4);
    auto levelled = vertices(0, &tex.tiles.retainingWall);
    clearAll();
    TileRecord raised = r;
    cgvTileRaise(store(), &terrain, &raised);
    auto expected = vertices(0, &tex.tiles.retainingWall);
    ASSERT_EQ(levelled.size(), expected.size());
    ASSERT_FALSE(levelled.empty());
    for (size_t i = 0; i < expected.size(); i++) {
        EXPECT_EQ(levelled[i].x, expected[i].x);
        EXPECT_EQ(levelled[i].y, expected[i].y);
        EXPECT_EQ(levelled[i].z, expected[i].z);
    }
}

TEST_F(Tiles, FenceFollowsItsCorners) {
    build(2, 2, 4);
    map.heights[0][0] = 6;  // NW two steps above SW
    TileRecord r = record(0, 0);
    cgvTilePutWall(store(), &r, 4);
    auto v = vertices(0, &tex.tiles.fence);
    ASSERT_EQ(v.size(), 6u);
    EXPECT_EQ(v[1].z - v[2].z, -256);  // SW bottom to NW bottom
    EXPECT_EQ(v[0].z - v[1].z, 32);    // a sixteenth of a tile tall
}

TEST_F(Tiles, ChunksOutsideTheStoreAreRefused) {
    build(20, 20);
    Failure f = failureOf([&] { cgvTileLayersBuilder(store(), 0, nullptr, 2, 0); });
    EXPECT_TRUE(f.raised);
    EXPECT_EQ(f.type, uint32_t(EX_ILLEGAL));
    EXPECT_EQ(f.message, "Out of range: (2, 0)/(2, 2)");
    f = failureOf([&] { cgvTileLayersClear(store(), 0, 2); });
    EXPECT_EQ(f.message, "Out of range: (0, 2)/(2, 2)");
    f = failureOf([&] { cgvTileLayersPutTree(store(), 5, 5, CGVTree{0, 0, 0}); });
    EXPECT_EQ(f.message, "Out of range: (5, 5)/(2, 2)");
}

// ---------------------------------------------------------------- track and ground tiles

TEST_F(Tiles, StraightTrackBecomesARampAlongItsAxis) {
    build(4, 4, 4);
    corners(1, 1, 4, 4, 6, 6);  // a cross slope under a track along x
    map.tiles[1][1] = track(1);
    buildTile(1, 1);
    auto walls = vertices(0, &tex.tiles.retainingWall);
    auto rails = vertices(1, &tex.tiles.tracks0);
    ASSERT_EQ(rails.size(), 6u);
    for (const auto &v : rails) EXPECT_EQ(v.z, 6 * 128);
    // The top and one wall triangle on the west edge (NW from 4 up to 6), none on the north.
    ASSERT_EQ(walls.size(), 9u);
    for (size_t i = 6; i < 9; i++) EXPECT_EQ(walls[i].x, 1);

    clearAll();
    corners(1, 1, 4, 6, 4, 6);  // a ramp along the track keeps its corners
    buildTile(1, 1);
    EXPECT_EQ(vertices(0, &tex.tiles.retainingWall).size(), 0u);
    rails = vertices(1, &tex.tiles.tracks0);
    ASSERT_EQ(rails.size(), 6u);
}

TEST_F(Tiles, DiagonalPairsAndFullJunctions) {
    build(4, 4, 4);
    map.tiles[1][1] = track(36);
    buildTile(1, 1);
    EXPECT_EQ(vertices(1, &tex.tiles.tracks0).size(), 6u);  // two halves
    EXPECT_EQ(vertices(0, &tex.tiles.retainingWall).size(), 0u);
    for (const auto &v : vertices(1, &tex.tiles.tracks0)) EXPECT_FLOAT_EQ(v.u >= 0.1f ? 1 : 0, 1);  // sprite 1

    clearAll();
    corners(2, 2, 4, 5, 4, 4);
    map.tiles[2][2] = track(63);
    buildTile(2, 2);
    auto v = vertices(1, &tex.tiles.tracks4);
    ASSERT_EQ(v.size(), 6u);
    for (const auto &x : v) {
        EXPECT_EQ(x.z, 5 * 128);                        // flat at the highest corner
        EXPECT_TRUE(x.u >= 0.2f - 1e-6f && x.u <= 0.3f + 1e-6f);  // sprite 2
    }
}

TEST_F(Tiles, JunctionWiresTakeTheTrackSpriteAndGoTranslucentWhenTagged) {
    build(4, 4, 4);
    map.tiles[1][1] = track(3, 'h') | 0x80;  // ground 'h': no catenary, only the overlay
    map.tiles[1][1] = track(5, 'x') | 0x80;
    buildTile(1, 1);
    auto rail = vertices(1, &tex.tiles.tracks1);
    auto wire = vertices(1, &tex.tiles.cable1);
    ASSERT_EQ(rail.size(), 6u);
    ASSERT_EQ(wire.size(), 6u);
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(rail[i].u, wire[i].u);
        EXPECT_EQ(rail[i].v, wire[i].v);
    }
    static char tags[] = ".cbl";
    tex.tiles.cable1.tags = tags;
    clearAll();
    buildTile(1, 1);
    tex.tiles.cable1.tags = nullptr;
    EXPECT_EQ(vertices(2, &tex.tiles.cable1).size(), 6u);
    EXPECT_EQ(vertices(1, &tex.tiles.cable1).size(), 0u);
}

TEST_F(Tiles, FieldsFenceOnlyTheirOuterEdges) {
    build(4, 4, 4);
    map.tiles[1][0] = uint32_t(CGV_GROUND_FIELD) << 16;
    map.tiles[1][1] = uint32_t(CGV_GROUND_FIELD) << 16 | 200 | 7u << 8;  // ripe, crop byte out of range
    buildTile(0, 1);
    EXPECT_EQ(vertices(0, &tex.tiles.fence).size(), 18u);  // west (map edge), north, south
    bool west = false;
    for (const auto &v : vertices(0, &tex.tiles.fence)) west |= v.x == 0 && v.y == 1;
    EXPECT_TRUE(west);
    clearAll();
    buildTile(1, 1);
    EXPECT_EQ(vertices(0, &tex.tiles.fence).size(), 18u);  // north, east, south
    auto crops = vertices(1, &tex.tiles.crops);
    ASSERT_EQ(crops.size(), 6u);
    for (const auto &v : crops) {
        EXPECT_EQ(v.z, 4 * 128 + 16);
        EXPECT_GE(v.u, 0.3f - 1e-6f);  // the last ripe crop, not past the sheet
    }
}

TEST_F(Tiles, StreetsJoinTheirNeighbours) {
    build(4, 4, 0);
    for (int y = 0; y < 3; y++) map.tiles[y][1] = uint32_t(CGV_GROUND_STREET) << 16;
    buildTile(1, 1);
    auto v = vertices(1, &tex.tiles.street);
    ASSERT_EQ(v.size(), 6u);
    for (const auto &x : v) EXPECT_LE(x.u, 0.1f + 1e-6f);  // sprite 0, the straight
    // Turned once: the sprite origin lies at the SW corner.
    bool sw = false;
    for (const auto &x : v) sw |= x.u == 0.0f && x.v == 0.0f && x.x == 1 && x.y == 2;
    EXPECT_TRUE(sw);
}

TEST_F(Tiles, TreeTilesPickTheirModelByGrowth) {
    build(4, 4, 0);
    map.tiles[0][0] = 0x88800000u;
    map.tiles[0][1] = 0x88800000u + 31;
    map.tiles[0][2] = 0x88800000u + 32;
    for (int16_t x = 0; x < 3; x++) buildTile(x, 0);
    const PList &trees = store()->treeLists[0][0].trees;
    ASSERT_EQ(trees.count, 3u);
    const auto *t = reinterpret_cast<const CGVTree *>(trees.data);
    EXPECT_EQ(t[0].type, CGV_TREE_DEAD);
    EXPECT_EQ(t[1].type, CGV_TREE_SAPLING);
    EXPECT_EQ(t[2].type, CGV_TREE_PINE);
    cgvTileLayersClear(store(), 0, 0);
    EXPECT_EQ(store()->treeLists[0][0].trees.count, 0u);
}

// A dense forest chunk holds more tree vertices than 16-bit indices can reach: the indices
// of the last trees must still point at their own vertices.
TEST_F(Tiles, TreeIndicesReachPastSixtyFiveThousandVertices) {
    build(16, 16, 0);
    const uint32_t VERTICES = 400;
    std::vector<float> vertices(VERTICES * 8, 0.0f);
    for (uint32_t v = 0; v < VERTICES; v++) vertices[v * 8 + 5] = 1.0f;  // normal up
    std::vector<uint32_t> indices(VERTICES);
    for (uint32_t i = 0; i < VERTICES; i++) indices[i] = VERTICES - 1 - i;
    OVOPrimitiveList list{4, 0, nullptr, VERTICES, indices.data()};
    OVO ovo;
    std::memset(static_cast<void *>(&ovo), 0, sizeof ovo);
    ovo.stride = 8;
    ovo.vertexCount = VERTICES;
    ovo.vertices = vertices.data();
    ovo.primitiveListCount = 1;
    ovo.primitiveLists = &list;
    Model model{};
    model.ovo = &ovo;
    store()->treeModels[CGV_TREE_PINE] = &model;
    for (uint16_t i = 0; i < 200; i++) cgvTileLayersPutTree(store(), 0, 0, CGVTree{uint16_t(i % 16), uint16_t(i / 16), CGV_TREE_PINE});
    const CGVTreeList &t = store()->treeLists[0][0];
    ASSERT_EQ(t.attributes.count, 200 * VERTICES);
    ASSERT_EQ(t.indices.count, 200 * VERTICES);
    const auto *ix = reinterpret_cast<const uint32_t *>(t.indices.data);
    EXPECT_EQ(ix[199 * VERTICES], 199 * VERTICES + VERTICES - 1);
    EXPECT_GT(ix[199 * VERTICES], 65535u);
    for (uint32_t i = 0; i < t.indices.count; i++) ASSERT_LT(ix[i], t.attributes.count);
    store()->treeModels[CGV_TREE_PINE] = &models.trees.pine;
}

TEST_F(Tiles, ElectrifiedStraightGetsMastsAndItsWireOverlay) {
    build(4, 4, 4);
    for (int x = 0; x < 3; x++) map.tiles[1][x] = track(1) | 0x80;
    buildTile(1, 1);
    EXPECT_EQ(vertices(2, &tex.tiles.cable0).size(), 6u);
    EXPECT_EQ(vertices(0, &tex.tiles.catenary).size(), 12u);  // west and east masts
}

}  // namespace
