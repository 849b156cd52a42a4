// Map generation: the generator, the height bitmap's biomes, slope limiting, deposits, the
// map built from a bitmap, and the golden hashes of three whole maps.
#include <algorithm>

#include "src/CGVRandom.h"
#include "src/SceneScreen.h"
#include "src/MapGen.h"
#include "src/StateHash.h"
#include "testkit/MapTestKit.h"

using mk::MapTest;

static CGVGameConf smallConf(uint16_t w, uint16_t h, uint64_t seed) {
    CGVGameConf c = cgvGameConfNormal();
    c.seed = seed;
    c.width = w;
    c.height = h;
    return c;
}

static std::vector<uint8_t> bitmapOf(const CGVGameConf &c) {
    std::vector<uint8_t> b(size_t(c.width) * c.height);
    mapGenBitmap(b.data(), &c);
    return b;
}

TEST(CGVRandomTest, FollowsThe48BitRecurrence) {
    CGVRandom r;
    cgvRandomSeed(&r, 0);
    EXPECT_EQ(r.state, 0x5DEECE66Dull);
    uint64_t next = (0x5DEECE66Dull * 0x5DEECE66Dull + 11) & ((1ull << 48) - 1);
    EXPECT_EQ(cgvRandomNext(&r), next);
    cgvRandomSeed(&r, 0xFFFFFFFFFFFFFFFFull);
    EXPECT_LT(r.state, 1ull << 48);
    CGVRandom a, b;
    cgvRandomSeed(&a, 42);
    cgvRandomSeed(&b, 42);
    uint64_t n = cgvRandomNext(&b);
    EXPECT_EQ(cgvRandomBelow(&a, 1000), uint32_t(n >> 16) % 1000);
    double x = cgvRandomReal(&a);
    EXPECT_GE(x, 0.0);
    EXPECT_LT(x, 1.0);
}

TEST(MapGenTest, OneBiomeKindBoundsTheHeights) {
    struct Case {
        const char *name;
        uint8_t m, o, a, p;
        int lo, hi;
    };
    const Case cases[] = {
        {"plains", 0, 0, 0, 1, 10, 12},
        {"ocean", 0, 1, 0, 0, 0, 2},
        {"archipelago", 0, 0, 1, 0, 8, 12},
    };
    for (const Case &c : cases) {
        CGVGameConf conf = smallConf(50, 40, 77);
        conf.mountainAmount = c.m;
        conf.oceanAmount = c.o;
        conf.archipelagoAmount = c.a;
        conf.plainsAmount = c.p;
        std::vector<uint8_t> b = bitmapOf(conf);
        auto [lo, hi] = std::minmax_element(b.begin(), b.end());
        EXPECT_GE(*lo, c.lo) << c.name;
        EXPECT_LE(*hi, c.hi) << c.name;
    }
    // Mountains rise above 12.
    CGVGameConf conf = smallConf(50, 40, 77);
    conf.oceanAmount = conf.archipelagoAmount = conf.plainsAmount = 0;
    std::vector<uint8_t> b = bitmapOf(conf);
    EXPECT_GE(*std::min_element(b.begin(), b.end()), 12);
}

TEST(MapGenTest, OneBiomeSeedMakesOneBiomeEverywhere) {
    // A biome size of at least the whole map: one seed, one value; with only plains and
    // mountains the threshold splits the map into one kind.
    for (uint64_t seed : {1ull, 2ull, 3ull, 4ull, 5ull}) {
        CGVGameConf conf = smallConf(30, 20, seed);
        conf.biomeSize = 600;
        conf.oceanAmount = conf.archipelagoAmount = 0;
        conf.mountainAmount = conf.plainsAmount = 1;
        conf.roughness = 0;
        std::vector<uint8_t> b = bitmapOf(conf);
        // Without roughness every point of one biome has the same height.
        EXPECT_EQ(*std::min_element(b.begin(), b.end()), *std::max_element(b.begin(), b.end())) << seed;
    }
    // Lattice spacing 1 samples every cell at its centre and still fills the map.
    CGVGameConf conf = smallConf(9, 7, 3);
    conf.noiseWidth = 1;
    EXPECT_EQ(bitmapOf(conf).size(), 63u);
}

TEST(MapGenTest, SameSeedSameBitmapOtherSeedOtherBitmap) {
    CGVGameConf a = smallConf(64, 48, 1234);
    EXPECT_EQ(bitmapOf(a), bitmapOf(a));
    CGVGameConf b = smallConf(64, 48, 1235);
    EXPECT_NE(bitmapOf(a), bitmapOf(b));
}

TEST(MapGenTest, DistanceLimitsEverySlopeToOneStep) {
    // A pit in a plateau rises one step per step of city-block distance.
    std::vector<uint8_t> g(9 * 7, 255);
    g[3 * 9 + 4] = 0;
    mapGenDistance(g.data(), 9, 7);
    for (int y = 0; y < 7; y++)
        for (int x = 0; x < 9; x++) EXPECT_EQ(g[y * 9 + x], std::abs(x - 4) + std::abs(y - 3)) << x << "," << y;
    // A lone peak is cut to one above its lowest neighbour; 255 + 1 never wraps.
    std::vector<uint8_t> peak = {5, 5, 5, 5, 200, 5, 5, 5, 5};
    mapGenDistance(peak.data(), 3, 3);
    EXPECT_EQ(peak[4], 6);
    std::vector<uint8_t> top(4, 255);
    mapGenDistance(top.data(), 2, 2);
    EXPECT_EQ(top, std::vector<uint8_t>(4, 255));
    // A grid that already keeps the rule is unchanged; one-cell rows and columns work.
    std::vector<uint8_t> ramp = {1, 2, 3, 2, 3, 4};
    std::vector<uint8_t> same = ramp;
    mapGenDistance(ramp.data(), 3, 2);
    EXPECT_EQ(ramp, same);
    std::vector<uint8_t> column = {9, 0, 9, 9};
    mapGenDistance(column.data(), 1, 4);
    EXPECT_EQ(column, (std::vector<uint8_t>{1, 0, 1, 2}));
    mapGenDistance(nullptr, 0, 5);
    // Generated maps keep the rule everywhere.
    CGVGameConf conf = smallConf(80, 60, 9);
    std::vector<uint8_t> b = bitmapOf(conf);
    mapGenDistance(b.data(), 80, 60);
    for (int y = 0; y < 60; y++)
        for (int x = 0; x < 80; x++) {
            if (x + 1 < 80) {
                EXPECT_LE(std::abs(b[y * 80 + x] - b[y * 80 + x + 1]), 1);
            }
            if (y + 1 < 60) {
                EXPECT_LE(std::abs(b[y * 80 + x] - b[(y + 1) * 80 + x]), 1);
            }
        }
}

TEST_F(MapTest, DepositsKeepTheirSpacingAndAvoidOwners) {
    build(60, 60);
    mapGenDeposits(&map.deposits, map.owners, 60, 60, 5, 0, 0, 4, DEPOSIT_TYPE_ORE);
    EXPECT_EQ(map.deposits.count, 0u);
    for (uint32_t t = 0; t < 4; t++) mapGenDeposits(&map.deposits, map.owners, 60, 60, 100 + t, 3, 6, 6, t);
    const auto *d = reinterpret_cast<const CGVDeposit *>(map.deposits.data);
    EXPECT_GE(map.deposits.count, 12u);
    for (uint32_t i = 0; i < map.deposits.count; i++) {
        EXPECT_LT(d[i].x, 60);
        EXPECT_LT(d[i].y, 60);
        for (uint8_t b : d[i].extra) EXPECT_EQ(b, 0);
        for (uint32_t j = 0; j < i; j++)  // later types keep the spacing from earlier ones
            EXPECT_TRUE(std::abs(d[i].x - d[j].x) > 6 || std::abs(d[i].y - d[j].y) > 6) << i << " " << j;
    }
    // Owners on every tile leave no room.
    auto *owner = reinterpret_cast<CGVStructure *>(&map);
    cgvMapSetArea(&map, 0, 0, 60, 60, 0, owner);
    uint32_t before = map.deposits.count;
    mapGenDeposits(&map.deposits, map.owners, 60, 60, 7, 5, 5, 0, DEPOSIT_TYPE_OIL);
    EXPECT_EQ(map.deposits.count, before);
    // A map without tiles has no room and divides by nothing.
    mapGenDeposits(&map.deposits, nullptr, 0, 0, 7, 5, 9, 0, DEPOSIT_TYPE_OIL);
    EXPECT_EQ(map.deposits.count, before);
}

TEST_F(MapTest, ABitmapBuildsAMapOfOneTileFewer) {
    std::vector<uint8_t> b(7 * 5);
    for (size_t i = 0; i < b.size(); i++) b[i] = uint8_t(i);
    cgvMapInitHeightsAlone(&map, 7, 5, b.data(), 99);
    built = true;
    EXPECT_EQ(map.width, 6);
    EXPECT_EQ(map.height, 4);
    for (int y = 0; y < 5; y++) EXPECT_EQ(std::memcmp(map.heights[y], &b[y * 7], 7), 0) << y;
    EXPECT_EQ(map.seed, 99u);
    EXPECT_EQ(map.seaLevel, 10);
    EXPECT_EQ(map.colors[1], 0xFF3F5F3Eu);
    EXPECT_EQ(map.fertility[1], 128);
    EXPECT_EQ(map.chunkDirty[0][0], CGV_CHUNK_DIRTY_GROUND | CGV_CHUNK_DIRTY_LAYERS);
    CGVMap one{};
    EXPECT_EQ(failureOf([&] { cgvMapInitHeightsAlone(&one, 1, 5, b.data(), 1); }).type, EX_ILLEGAL);
}

// The whole terrain of three configurations, pinned on this platform (x86-64, g++,
// -ffp-contract=off): heights, tile words, owners (by structure ID) and deposits through
// the state hash.
TEST_F(MapTest, GoldenMapsOfThreeSizes) {
    struct Case {
        const char *name;
        uint16_t w, h;
        uint64_t seed;
        uint64_t hash;
        uint32_t deposits;
    };
    const Case cases[] = {
        {"small", 33, 17, 7, 0xb3ddc78943ae58e8ull, 4},
        {"standard", 128, 128, 0x1234567890ull, 0xe86aad0e0517fea6ull, 7},
        {"large", 1024, 1024, 0xBADC0FFEEull, 0xeb9504e06b38ecfdull, 8},
    };
    for (const Case &c : cases) {
        CGVGameConf conf = smallConf(c.w, c.h, c.seed);
        CGVMap m{};
        mapGenNewMap(&m, cgvScene, &conf, 8, nullptr, true);
        uint64_t hash = cgvStateHashMap(&m);
        uint32_t count = m.deposits.count;
        dispose(&m.d);
        CGVMap again{};
        mapGenNewMap(&again, cgvScene, &conf, 8, nullptr, true);
        EXPECT_EQ(cgvStateHashMap(&again), hash) << c.name;
        dispose(&again.d);
        EXPECT_EQ(hash, c.hash) << c.name << std::hex << " got 0x" << hash;
        EXPECT_EQ(count, c.deposits) << c.name;
    }
}
