// Vegetation: the sweep, growth, ageing, spreading and thinning rules on small maps, and
// 10,000 steps of a planted forest pinned, the same in every run and across a save and load
// half way.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "Vorn/src/math/Noise.h"
#include "src/StateHash.h"
#include "src/SceneScreen.h"
#include "src/tiles/Vegetation.h"
#include "testkit/MapTestKit.h"
#include "testkit/SceneTestKit.h"

namespace {

class Vegetation : public mk::MapTest {
protected:
    // A map with sea level 10 and the generated fertility (0, 128, 24, 8), heights h.
    void generated(uint16_t w, uint16_t h, uint8_t height) {
        build(w, h, height);
        map.seaLevel = 10;
        const uint8_t f[4] = {0, 128, 24, 8};
        std::memcpy(map.fertility, f, 4);
    }
    // Writes tile words directly: the sweep finds trees by the map's tree bits, which a
    // direct write must bring up to date (wrote).
    uint32_t &tile(int32_t x, int32_t y) { return map.tiles[y][x]; }
    void wrote() { cgvMapTreeBitsRebuild(&map); }
    // Every tile's tree bit against its ground code.
    void expectTreeBits(const char *after) {
        for (int32_t y = 0; y < int32_t(map.height); y++)
            for (int32_t x = 0; x < int32_t(map.width); x++)
                ASSERT_EQ(cgvMapTreeBit(&map, x, y), ((tile(x, y) >> 16) & 0xFF) == 0x80)
                    << after << ": tile " << x << "," << y << " holds " << std::hex << tile(x, y);
    }
};

TEST_F(Vegetation, CeilingsAndBitGathers) {
    EXPECT_EQ(cgvVegetationCap(0), 0u);
    EXPECT_EQ(cgvVegetationCap(128), 192u);
    EXPECT_EQ(cgvVegetationCap(24), 46u);
    EXPECT_EQ(cgvVegetationCap(8), 16u);
    EXPECT_EQ(cgvVegetationCap(255), 255u);
    // Step 0 sweeps from (0, 0) and spreads towards (x, y + 8); step 1 from (8, 8).
    EXPECT_EQ(cgvVegetationEvenBits(0), 0u);
    EXPECT_EQ(cgvVegetationOddBits(1), 0u);
    EXPECT_EQ(cgvVegetationEvenBits(1), 8u);
    EXPECT_EQ(cgvVegetationOddBits(2), 8u);
    // Over 256 steps every offset pair comes once.
    std::vector<int> seen(256, 0);
    for (uint32_t b = 0; b < 256; b++)
        seen[cgvVegetationEvenBits(b) + 16 * cgvVegetationOddBits((b + 1) & 255)]++;
    for (int n : seen) EXPECT_EQ(n, 1);
}

// Crowding of one tile: a young tree goes, a half-grown one loses 8, a grown one stays; only
// a tree inside the map counts.
TEST_F(Vegetation, ThinningOneTileFollowsTheCrowdingRule) {
    generated(8, 8, 15);
    struct Case {
        uint32_t before, after;
        int counted;
    } cases[] = {
        {CGV_TREE_WORD + 1, 0, 1},
        {CGV_TREE_WORD + 8, 0, 1},
        {CGV_TREE_WORD + 9, CGV_TREE_WORD + 1, 1},
        {CGV_TREE_WORD + 31, CGV_TREE_WORD + 23, 1},
        {CGV_TREE_WORD + 32, CGV_TREE_WORD + 32, 1},
        {CGV_TREE_WORD + 200, CGV_TREE_WORD + 200, 1},
        {0, 0, 0},                  // bare ground
        {0x00200000u, 0x00200000u, 0},  // not a tree
    };
    for (const Case &c : cases) {
        tile(3, 4) = c.before;
        EXPECT_EQ(cgvTreeThin(&map, 3, 4), c.counted) << std::hex << c.before;
        EXPECT_EQ(tile(3, 4), c.after) << std::hex << c.before;
    }
    tile(0, 0) = CGV_TREE_WORD + 1;
    for (auto [x, y] : {std::pair{-1, 0}, {0, -1}, {8, 0}, {0, 8}}) EXPECT_EQ(cgvTreeThin(&map, x, y), 0);
    EXPECT_EQ(tile(0, 0), CGV_TREE_WORD + 1);
}

TEST_F(Vegetation, PlantingLeavesGapsAndBarrenBandsEmpty) {
    generated(64, 64, 15);  // band 1 everywhere
    for (int y = 0; y <= 64; y++)
        for (int x = 0; x <= 64; x++)
            if (x < 16) map.heights[y][x] = 5;  // below sea level: fertility 0
    map.seed = 99;
    cgvVegetationFill(&map);
    uint32_t trees = 0;
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) {
            uint32_t w = tile(x, y);
            if (w == 0) continue;
            trees++;
            EXPECT_EQ(w & 0xFFFFFF00u, CGV_TREE_WORD);
            EXPECT_GE(x, 16) << "a tree below sea level";
            EXPECT_LT(w & 0xFF, 192u);
            for (int dy = -1; dy <= 1; dy++)
                for (int dx = -1; dx <= 1; dx++)
                    if ((dx || dy) && x + dx >= 0 && x + dx < 64 && y + dy >= 0 && y + dy < 64) {
                        EXPECT_EQ(tile(x + dx, y + dy), 0u) << "touching trees at " << x << "," << y;
                    }
        }
    EXPECT_GT(trees, 0u);
}

TEST_F(Vegetation, TreesAgeAndDieAtTheirCeiling) {
    generated(32, 32, 15);  // band 1: fertility 128, ceiling 192
    // Step 0 visits (0, 0), (16, 0), (0, 16), (16, 16); the draw r of step 0 decides.
    uint32_t r = uint32_t(iNoiseI(0)) & 127;
    ASSERT_LT(r, 128u) << "every band-1 tree grows in step 0";
    tile(0, 0) = CGV_TREE_WORD + 191;
    tile(16, 0) = CGV_TREE_WORD + 0;
    tile(0, 16) = CGV_TREE_WORD + 31;
    wrote();
    clearDirty();
    cgvVegetationStepAt(&map, 0);
    EXPECT_EQ(tile(0, 0), CGV_TREE_WORD + 0);   // died of age instead of reaching 192
    EXPECT_EQ(tile(16, 0), 0u);                 // the dead tree is cleared
    EXPECT_EQ(tile(0, 16), CGV_TREE_WORD + 32);  // a sapling became a pine
    // A changed model marks its chunk for rebuilding even though its ground code stayed.
    EXPECT_TRUE(map.chunkDirty[1][0] & CGV_CHUNK_DIRTY_LAYERS);
    EXPECT_TRUE(map.chunkDirty[0][0] & CGV_CHUNK_DIRTY_LAYERS);
}

// The sweep of one step tends every tile (col0 + 16i, row0 + 16j) that holds a tree, by its
// ground byte alone, and no other, on every width (the ends of rows included).
TEST_F(Vegetation, TheSweepTendsExactlyItsLatticeOnEveryWidth) {
    const uint32_t dead = CGV_TREE_WORD, foreign = 0x00800000u;  // growth 0: cleared when tended
    const uint32_t lookalikes[] = {0x80000000u, 0x00008000u, 0x00000080u, 0x00810000u, 0x00A00000u};
    for (uint16_t w : {1, 15, 16, 17, 47, 48, 49, 63, 64, 65, 79, 80, 81, 129})
        for (uint64_t c : {uint64_t(0), uint64_t(1), uint64_t(85), uint64_t(254)}) {
            generated(w, 40, 15);
            int32_t col0 = int32_t(cgvVegetationEvenBits(uint32_t(c & 255)));
            int32_t row0 = int32_t(cgvVegetationOddBits(uint32_t((c + 1) & 255)));
            for (int32_t y = 0; y < 40; y++)
                for (int32_t x = 0; x < w; x++)
                    tile(x, y) = (x + y) % 3 == 0 ? lookalikes[(x + 7 * y) % 5] : (x + y) % 3 == 1 ? dead : foreign;
            wrote();
            cgvVegetationStepAt(&map, c);
            for (int32_t y = 0; y < 40; y++)
                for (int32_t x = 0; x < w; x++) {
                    uint32_t before = (x + y) % 3 == 0 ? lookalikes[(x + 7 * y) % 5] : (x + y) % 3 == 1 ? dead : foreign;
                    bool tended = x % 16 == col0 && y % 16 == row0 && (x + y) % 3 != 0;
                    ASSERT_EQ(tile(x, y), tended ? 0u : before)
                        << "width " << w << ", step " << c << ", tile " << x << "," << y;
                }
            dispose(&map.d);
            built = false;
        }
}

// The tree bits the sweep reads follow every writer: single tile words of every kind over
// every other kind, rectangles, the planting, and a season of growth, seedlings and deaths,
// on widths and heights that leave sweep positions short of a row.
TEST_F(Vegetation, TreeBitsFollowEveryWriter) {
    const uint32_t words[] = {
        0,                  // bare ground
        CGV_TREE_WORD + 5,  // a sapling
        CGV_TREE_WORD,      // a dead tree
        0x00800000u,        // plain ground without the tree's flags
        0x80800040u,        // plain ground with other flags and byte 0
        0x00200001u,        // track
        0x00610000u,        // a platform's ground
        0x00810000u,        // one bit above plain ground
    };
    for (auto [w, h] : {std::pair<uint16_t, uint16_t>{37, 29}, {16, 16}, {1, 70}, {129, 3}}) {
        generated(w, h, 15);
        expectTreeBits("a new map");
        uint32_t n = 0;
        for (uint32_t from : words)
            for (uint32_t to : words) {
                int32_t x = int32_t(n * 7 % w), y = int32_t(n * 5 / w % h);
                n++;
                cgvMapSetTile(&map, x, y, from);
                cgvMapSetTile(&map, x, y, to);
            }
        expectTreeBits("single tiles");
        cgvMapSetArea(&map, 0, 0, w / 2 + 1, h / 2 + 1, CGV_TREE_WORD + 40, nullptr);
        cgvMapSetArea(&map, w / 3, h / 3, w, h, 0x00200002u, nullptr);
        expectTreeBits("rectangles");
        dispose(&map.d);
        built = false;

        generated(w, h, 15);
        map.seed = 7;
        cgvVegetationFill(&map);
        expectTreeBits("the planting");
        for (uint64_t c = 0; c < 2048; c++) cgvVegetationStepAt(&map, c);
        expectTreeBits("a season");
        dispose(&map.d);
        built = false;
    }
}

TEST_F(Vegetation, BandThreeTreesStaySaplings) {
    generated(16, 16, 35);  // band 3: fertility 8, ceiling 16
    tile(0, 0) = CGV_TREE_WORD + 1;
    wrote();
    uint32_t highest = 0;
    for (uint64_t c = 0; c < 256 * 200; c += 256) {  // every visit of tile (0, 0)
        cgvVegetationStepAt(&map, c);
        uint32_t w = tile(0, 0);
        if (w == 0) break;
        if ((w & 0xFF) > highest) highest = w & 0xFF;
    }
    EXPECT_LT(highest, 16u);
}

TEST_F(Vegetation, SeedlingsThinYoungNeighboursAndDoNotRootBesideTrees) {
    generated(16, 16, 15);
    tile(4, 4) = CGV_TREE_WORD + 5;   // removed
    tile(5, 4) = CGV_TREE_WORD + 20;  // thinned to 12
    tile(6, 6) = CGV_TREE_WORD + 40;  // left standing
    wrote();
    CGVVegetationEntry e{5, 5};
    pListAddV(&map.vegetationList, 1, &e);
    cgvVegetationStepAt(&map, 255);  // row0 = odd(0) = 0, col0 = even(255) = 15: nothing there
    EXPECT_EQ(tile(4, 4), 0u);
    EXPECT_EQ(tile(5, 4), CGV_TREE_WORD + 12);
    EXPECT_EQ(tile(6, 6), CGV_TREE_WORD + 40);
    EXPECT_EQ(tile(5, 5), 0u);  // trees stood around it
    EXPECT_EQ(map.vegetationList.count, 0u);

    pListAddV(&map.vegetationList, 1, &(e = CGVVegetationEntry{10, 10}));
    cgvVegetationStepAt(&map, 255);
    EXPECT_EQ(tile(10, 10), CGV_TREE_WORD + 1);  // open ground: a sapling
}

// The rebuild of every tree bit at once against the bit each tile's ground asks for, on maps
// whose widths end inside a chunk, on a row of 64 chunks and past one, and with no bit set
// that no tile asked for (bits left from before included).
TEST_F(Vegetation, TreeBitsRebuiltAtOnceMatchEveryTile) {
    const std::pair<uint16_t, uint16_t> sizes[] = {{1, 1}, {17, 5}, {1024, 18}, {1030, 33}, {2100, 17}};
    for (auto [w, h] : sizes) {
        build(w, h);
        uint32_t state = 12345u + w;
        size_t plain = 0;
        for (int32_t y = 0; y < h; y++)
            for (int32_t x = 0; x < w; x++) {
                state = state * 1664525u + 1013904223u;
                uint32_t ground = (state >> 28) < 9 ? 0x80u : (state >> 24) & 0x7Fu;
                tile(x, y) = ground << 16 | (state & 0xFF);
                plain += ground == 0x80u;
            }
        std::memset(map.treeBits, 0xFF, size_t(256) * map.treeBitsStride * sizeof(uint64_t));
        wrote();
        expectTreeBits("rebuild");
        size_t set = 0;
        for (size_t i = 0; i < size_t(256) * map.treeBitsStride; i++) set += size_t(__builtin_popcountll(map.treeBits[i]));
        EXPECT_EQ(set, plain) << w << "x" << h;
        dispose(&map.d);
        built = false;
    }
}

TEST_F(Vegetation, SeedsLandOnlyOnOpenFertileGround) {
    generated(32, 32, 15);
    uint32_t before = map.noiseCounter;
    for (int i = 0; i < 200; i++) cgvVegetationSeed(&map, 16, 16);
    EXPECT_EQ(map.noiseCounter, before + 200);
    const auto *v = reinterpret_cast<const CGVVegetationEntry *>(map.vegetationList.data);
    ASSERT_GT(map.vegetationList.count, 0u);
    for (uint32_t i = 0; i < map.vegetationList.count; i++) {
        int dx = v[i].x - 16, dy = v[i].y - 16;
        EXPECT_TRUE(dx != 0 && dx >= -4 && dx <= 4 && dy != 0 && dy >= -4 && dy <= 4);
    }
    pListClear(&map.vegetationList);
    // Under water nothing lands.
    for (int y = 0; y <= 32; y++) std::memset(map.heights[y], 5, 33);
    for (int i = 0; i < 200; i++) cgvVegetationSeed(&map, 16, 16);
    EXPECT_EQ(map.vegetationList.count, 0u);
}

// ---------------------------------------------------------------- 10,000 steps

class Forest : public scenekit::SceneTest {
protected:
    static CGVGameConf conf() {
        CGVGameConf c = defaultConf();
        c.width = 129;
        c.height = 97;
        c.seed = 4242;
        return c;
    }
    // Hills from the sea up to the snow line, so that every band carries its own trees.
    static std::vector<uint8_t> hills(const CGVGameConf &c) {
        std::vector<uint8_t> b(size_t(c.width) * c.height);
        for (uint32_t y = 0; y < c.height; y++)
            for (uint32_t x = 0; x < c.width; x++) b[y * c.width + x] = uint8_t(6 + (x + y) * 40 / (c.width + c.height));
        return b;
    }
    void start() {
        CGVGameConf c = conf();
        std::vector<uint8_t> b = hills(c);
        sceneInitExt0(&c, b.data());
        sceneStart();
    }
    static void grow(uint64_t from, uint64_t to) {
        for (uint64_t c = from; c < to; c++) cgvVegetationStepAt(&cgvScene->map, c);
    }
    // Tree count and an FNV hash of every tree's position and growth.
    static std::pair<uint32_t, uint64_t> forest() {
        const CGVMap &m = cgvScene->map;
        uint32_t n = 0;
        uint64_t h = 0xCBF29CE484222325ull;
        for (uint32_t y = 0; y < m.height; y++)
            for (uint32_t x = 0; x < m.width; x++) {
                uint32_t w = m.tiles[y][x];
                if (((w >> 16) & 0xFF) != 0x80) continue;
                n++;
                for (uint32_t v : {x, y, w & 0xFF}) {
                    h ^= v;
                    h *= 0x100000001B3ull;
                }
            }
        return {n, h};
    }
};

TEST_F(Forest, TenThousandStepsArePinnedAndSurviveASaveHalfWay) {
    start();
    auto planted = forest();
    grow(0, 10000);
    auto grown = forest();
    uint64_t state = cgvStateHashMap(&cgvScene->map);
    dispose(&cgvScene->disposable);

    start();
    EXPECT_EQ(forest(), planted);
    grow(0, 5000);
    std::vector<uint8_t> bytes = scenekit::saveBytes();
    dispose(&cgvScene->disposable);
    sceneInit0();
    InputStream in = memoryInputStream(bytes.size(), bytes.data());
    sceneLoad(cgvScene, &in);
    grow(5000, 10000);
    EXPECT_EQ(forest(), grown);
    EXPECT_EQ(cgvStateHashMap(&cgvScene->map), state);

    // Pinned with the docks in place: their quays and channels take ground the forest had.
    EXPECT_EQ(planted.first, 357u) << "planted";  // and the town hall one more
    EXPECT_EQ(grown.first, 386u) << "grown";
    EXPECT_EQ(grown.second, 0x99f913e6f327c4e2ull) << std::hex << "got 0x" << grown.second;
}

}  // namespace
