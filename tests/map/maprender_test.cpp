// The map's chunk meshes without a window: ground vertices with their band shades,
// curvature and shadow rules, tiles without ground, partial chunks and the edge walls, and
// the light set-up's values from the weather.
#include <gtest/gtest.h>

#include "src/MapRender.h"
#include "testkit/MapTestKit.h"

namespace {

#pragma pack(push, 1)
struct Ground {
    int16_t x, y, z, w;
    int8_t nx, ny, nz, pad;
    int16_t u, v;
    uint8_t r, g, b, a;
};
#pragma pack(pop)

class MapRender : public mk::MapTest {
protected:
    std::vector<Ground> ground(uint32_t cx, uint32_t cy) {
        const auto *v = reinterpret_cast<const Ground *>(map.chunkGround[cy][cx].mb.vertices.data);
        return std::vector<Ground>(v, v + map.chunkGround[cy][cx].mb.vertices.count);
    }
    // The colour of the first vertex at corner (x, y) in chunk (0, 0).
    uint32_t colourAt(int x, int y) {
        for (const Ground &g : ground(0, 0))
            if (g.x == x && g.y == y) return uint32_t(g.r) << 16 | uint32_t(g.g) << 8 | g.b;
        return 0xFFFFFFFFu;
    }
};

TEST_F(MapRender, GroundShadesFollowBandCurvatureAndShadows) {
    build(8, 8, 15);
    map.seaLevel = 10;
    const uint32_t shades[5] = {0xFF102030u, 0xFF405060u, 0xFF708090u, 0xFFA0B0C0u, 0xFF302010u};
    std::memcpy(map.shades, shades, sizeof shades);
    map.tiles[5][5] = 0x10u << 24;  // bare earth
    map.tiles[2][2] = 0x08u << 24;  // shadowed ground
    map.tiles[2][6] = 0x04u << 24;  // darkened corners
    map.heights[6][1] = 16;         // a bump: lighter by 4 x (band 1 + 3)
    cgvMapBuildChunkGround(&map, 0, 0);
    EXPECT_EQ(colourAt(4, 4), 0x405060u);  // flat: exactly the band shade
    EXPECT_EQ(colourAt(1, 6), 0x405060u + 0x040404u * 4);
    EXPECT_EQ(colourAt(1, 5), 0x405060u - 0x040404u * 1);  // its neighbour in the hollow
    EXPECT_EQ(colourAt(5, 5), 0x302010u);  // bare earth, even at corners of plain tiles
    EXPECT_EQ(colourAt(6, 6), 0x302010u);
    uint32_t shadow = 0;
    for (const Ground &g : ground(0, 0))
        if (g.x == 2 && g.y == 2 && g.u == 0 && g.v == 0) shadow = uint32_t(g.r) << 16 | uint32_t(g.g) << 8 | g.b;
    EXPECT_EQ(shadow, uint32_t(0x40 * 3 / 4) << 16 | uint32_t(0x50 * 3 / 4) << 8 | uint32_t(0x60 * 3 / 4));
    EXPECT_EQ(colourAt(7, 3), uint32_t(0x40 * 7 / 8) << 16 | uint32_t(0x50 * 7 / 8) << 8 | uint32_t(0x60 * 7 / 8));
    EXPECT_EQ(map.chunkDirty[0][0] & CGV_CHUNK_DIRTY_GROUND, 0);
}

TEST_F(MapRender, PartialChunksNoGroundTilesAndEdgeWalls) {
    build(20, 18, 4);
    map.tiles[3][17] = 0x40u << 24;  // a structure draws this tile's ground
    cgvMapBuildChunkGround(&map, 1, 1);
    EXPECT_EQ(ground(1, 1).size(), 4u * 2u * 6u);  // 4 x 2 tiles
    cgvMapBuildChunkGround(&map, 1, 0);
    EXPECT_EQ(ground(1, 0).size(), (4u * 16u - 1u) * 6u);
    // The south wall of the last chunk row ends at x = width, the west wall at y = height.
    const auto *s = reinterpret_cast<const Ground *>(map.southWalls[1].mb.vertices.data);
    ASSERT_EQ(map.southWalls[1].mb.vertices.count, 2u * 5u);
    EXPECT_EQ(s[9].x, 20);
    EXPECT_EQ(s[9].z, 4);
    EXPECT_EQ(s[8].z, 0);
    cgvMapBuildChunkGround(&map, 0, 1);
    ASSERT_EQ(map.westWalls[1].mb.vertices.count, 2u * 3u);
}

TEST_F(MapRender, RebuildAllClearsEveryDirtyBit) {
    build(40, 20, 4);
    map.tiles[1][1] = 0x610001u;
    cgvMapMarkAllDirty(&map, CGV_CHUNK_DIRTY_GROUND | CGV_CHUNK_DIRTY_LAYERS);
    cgvMapRebuildAll(&map);
    for (uint32_t cy = 0; cy < map.chunkRows; cy++)
        for (uint32_t cx = 0; cx < map.chunkCols; cx++) EXPECT_EQ(map.chunkDirty[cy][cx] & 3, 0);
    EXPECT_GT(ground(2, 1).size(), 0u);
}

TEST(MapLight, FollowsRainAndSun) {
    CGVMapLight l = cgvMapLightOf(0, 0);
    EXPECT_FLOAT_EQ(l.ambient[0], 0.76f);
    EXPECT_FLOAT_EQ(l.ambient[1], 0.71f);
    EXPECT_FLOAT_EQ(l.ambient[2], 0.66f);
    EXPECT_FLOAT_EQ(l.diffuse, 0.6f);
    EXPECT_FLOAT_EQ(l.specular, 0.3f);
    l = cgvMapLightOf(1000, 0);
    EXPECT_FLOAT_EQ(l.ambient[0], 0.51f);
    EXPECT_FLOAT_EQ(l.ambient[1], 0.585f);
    EXPECT_FLOAT_EQ(l.specular, 1.3f);
    EXPECT_FLOAT_EQ(cgvMapLightOf(0, 1000).diffuse, 1.0f);
}

}  // namespace
