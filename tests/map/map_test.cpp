// The map record: chunks, classifications, shades, the normal tables, deposit types and
// construction that fails cleanly.
#include "Vorn/tests/ds/TestHooks.h"
#include "src/res/ResourceSets.h"
#include "testkit/MapTestKit.h"

using mk::MapTest;

TEST_F(MapTest, ChunksCoverTheMapCutAtItsEdge) {
    build(17, 16);
    EXPECT_EQ(map.chunkCols, 2u);
    EXPECT_EQ(map.chunkRows, 1u);
    EXPECT_EQ(map.chunkCount, 2u);
    EXPECT_STREQ(map.d.name, "CGVMap");
    // Rows are contiguous: the file writes each grid as one run.
    EXPECT_EQ(map.heights[1], map.heights[0] + 18);
    EXPECT_EQ(map.tiles[1], map.tiles[0] + 17);
    EXPECT_EQ(map.colors[4], 0xFF482C11u);
    EXPECT_EQ(map.fertility[3], 255);
    EXPECT_EQ(map.seaLevel, 0);
    // Chunk (1, 0) covers tile column 16 only: a tile there marks only that chunk.
    map.tiles[5][16] = 0x00800000u;
    clearDirty();
    cgvMapSetTile(&map, 16, 5, 0x08800000u);
    EXPECT_EQ(map.chunkDirty[0][0], 0);
    EXPECT_EQ(map.chunkDirty[0][1], CGV_CHUNK_DIRTY_GROUND);
}

// Every table is one run of rows, however its rows are placed for the memory's pages: the
// file writes and reads each as one run, and the last row of each ends inside its block
// (written here end to end, which the sanitized build checks).
TEST_F(MapTest, TablesAreOneRunOfRowsAtEverySize) {
    for (auto [w, h] : {std::pair<uint16_t, uint16_t>{17, 16}, {600, 500}, {1023, 1023}, {1100, 980}}) {
        build(w, h);
        for (uint32_t y = 0; y < h; y++) {
            ASSERT_EQ(map.tiles[y], map.tiles[0] + size_t(y) * w) << w << "x" << h << " row " << y;
            ASSERT_EQ(map.owners[y], map.owners[0] + size_t(y) * w) << w << "x" << h << " row " << y;
        }
        for (uint32_t y = 0; y <= h; y++)
            ASSERT_EQ(map.heights[y], map.heights[0] + size_t(y) * (w + 1)) << w << "x" << h << " row " << y;
        std::memset(map.tiles[0], 0x5A, size_t(w) * h * 4);
        std::memset(static_cast<void *>(map.owners[0]), 0, size_t(w) * h * sizeof(void *));
        std::memset(map.heights[0], 7, (size_t(w) + 1) * (size_t(h) + 1));
        EXPECT_EQ(map.tiles[h - 1][w - 1], 0x5A5A5A5Au);
        EXPECT_EQ(map.heights[h][w], 7);
        dispose(&map.d);
        built = false;
    }
}

TEST_F(MapTest, SlopeClassesBandsAndHeights) {
    struct Slope {
        uint8_t nw, ne, sw, se, want;
    };
    const Slope slopes[] = {{5, 5, 5, 5, 0},  {6, 5, 5, 5, 1},  {5, 5, 5, 6, 8},  {7, 5, 5, 5, 16},
                            {5, 7, 5, 7, 17}, {5, 5, 7, 5, 18}, {5, 5, 5, 7, 19}, {6, 6, 5, 5, 3},
                            {0, 255, 0, 0, 17}, {6, 6, 6, 5, 7}};
    for (const Slope &s : slopes) EXPECT_EQ(cgvTileSlope(s.nw, s.ne, s.sw, s.se), s.want) << int(s.nw);

    build(4, 4);
    map.seaLevel = 10;
    const std::pair<uint8_t, uint32_t> bands[] = {{0, 0}, {9, 0}, {10, 1}, {19, 1}, {20, 2}, {29, 2}, {30, 3}, {255, 3}};
    for (auto [h, band] : bands) EXPECT_EQ(cgvMapHeightBand(&map, h), band) << int(h);
    map.seaLevel = 30;
    EXPECT_EQ(cgvMapHeightBand(&map, 19), 3u);  // more than 10 below the sea wraps to the top band
    EXPECT_EQ(cgvMapHeightBand(&map, 20), 0u);

    map.heights[3][2] = 4;
    map.heights[3][3] = 8;
    map.heights[4][2] = 4;
    map.heights[4][3] = 8;
    EXPECT_FLOAT_EQ(cgvMapHeightAt(&map, 2.5f, 3.0f), 1.5f);
    // Outside the grid the corners clamp.
    EXPECT_EQ(cgvMapCornerHeight(&map, -5, 3), 10);
    EXPECT_EQ(cgvMapCornerHeight(&map, 99, 99), 10);
    EXPECT_FLOAT_EQ(cgvMapHeightAt(&map, -100.0f, 1e9f), 2.5f);
    TileCorners t{2, 3, 0, 0, 0, 0, 0};
    cgvMapTileCorners(&map, &t);
    EXPECT_EQ(t.nw, 4);
    EXPECT_EQ(t.ne, 8);
    EXPECT_EQ(t.slope, 17);
}

TEST_F(MapTest, NormalTablesFollowTheSplitAndTheSteepClasses) {
    // Flat: straight up. Class 1 (NW raised) splits NE-SW: first (127, 127), second flat.
    EXPECT_EQ(firstNormals[0][0], 0);
    EXPECT_EQ(firstNormals[0][2], 127);
    EXPECT_EQ(firstNormals[1][0], 127);
    EXPECT_EQ(firstNormals[1][1], 127);
    EXPECT_EQ(secondNormals[1][0], 0);
    EXPECT_EQ(secondNormals[1][1], 0);
    // Class 2 (NE raised) splits NW-SE: first (-127, 127), second flat.
    EXPECT_EQ(firstNormals[2][0], -127);
    EXPECT_EQ(firstNormals[2][1], 127);
    EXPECT_EQ(secondNormals[2][0], 0);
    EXPECT_EQ(secondNormals[2][1], 0);
    for (int c = 16; c < 20; c++) EXPECT_EQ(std::memcmp(firstNormals[c], secondNormals[c], 3), 0) << c;
    EXPECT_EQ(firstNormals[17][0], -127);
    EXPECT_EQ(firstNormals[18][1], -127);
}

TEST_F(MapTest, GreyShadesAndColouredShadesMarkEveryChunk) {
    build(40, 20);
    map.colors[1] = 0xFF3F5F3Eu;
    clearDirty();
    cgvMapUpdateColors(&map, 0);
    EXPECT_EQ(map.shades[1], 0xFF444444u);
    EXPECT_EQ(map.shades[4], 0xFF2E2E2Eu);
    for (uint32_t y = 0; y < map.chunkRows; y++)
        for (uint32_t x = 0; x < map.chunkCols; x++) EXPECT_EQ(map.chunkDirty[y][x] & CGV_CHUNK_DIRTY_GROUND, 1);
    cgvMapUpdateColors(&map, 1);
    EXPECT_EQ(map.shades[1], 0xFF3F5F3Eu);
}

TEST_F(MapTest, DepositTypesCarryTheirColoursNamesAndIcons) {
    EXPECT_STREQ(kivStr_DepositType(4), "Invalid DepositType");
    EXPECT_EQ(kivAttr_DepositType(4), nullptr);
    EXPECT_EQ(kivIndex_DepositType(4), -1);
    EXPECT_EQ(kivIndex_DepositType(2), 2);
    EXPECT_EQ(kivOrd_DepositType("DEPOSIT_TYPE_GEOTHERMAL"), 3);
    EXPECT_EQ(kivOrd_DepositType("deposit_type_oil"), 0);
    const KivValue_DepositType *oil = kivAttr_DepositType(DEPOSIT_TYPE_OIL);
    ASSERT_NE(oil, nullptr);
    EXPECT_EQ(oil->color, 0xFF969696u);
    EXPECT_STREQ(oil->displayName, "Crude Oil");
    EXPECT_EQ(oil->icon, &spr.icons.deposits[2]);
    EXPECT_STREQ(kivAttr_DepositType(DEPOSIT_TYPE_MINERAL)->displayName, "Minerals");
    EXPECT_EQ(kivAttr_DepositType(DEPOSIT_TYPE_GEOTHERMAL)->color, 0xFFD18231u);
}

// A lookup answers the first deposit (lowest index) of the type inside the rectangle, the
// same with the sorted copy a load makes as with the plain search: deposits listed out of
// place order, two on one tile, the rectangle's edges, one beyond the map and a copy made
// before the list changed.
TEST_F(MapTest, DepositLookupsAnswerTheFirstDepositOfTheTypeInTheRectangle) {
    build(80, 70);
    ASSERT_EQ(map.deposits.count, 0u);
    const CGVDeposit listed[] = {
        {30, 40, DEPOSIT_TYPE_ORE, {}},     // 0
        {10, 12, DEPOSIT_TYPE_ORE, {}},     // 1: sorts first, listed after 0
        {31, 40, DEPOSIT_TYPE_MINERAL, {}}, // 2
        {10, 12, DEPOSIT_TYPE_OIL, {}},     // 3: the tile of 1, another type
        {12, 11, DEPOSIT_TYPE_ORE, {}},     // 4: a row above 1
        {0, 0, DEPOSIT_TYPE_OIL, {}},       // 5
        {79, 69, DEPOSIT_TYPE_MINERAL, {}}, // 6: the last tile
        {10, 12, DEPOSIT_TYPE_ORE, {}},     // 7: the tile of 1 again
    };
    pListAddV(&map.deposits, uint32_t(std::size(listed)), listed);
    struct Case {
        int32_t x, y, w, h;
        uint32_t type;
        int64_t first;
    };
    const Case cases[] = {
        {0, 0, 80, 70, DEPOSIT_TYPE_ORE, 0},      // the whole map: the first listed, not the first in place
        {10, 11, 3, 2, DEPOSIT_TYPE_ORE, 1},      // 1, 4 and 7 inside: the lowest index
        {12, 11, 1, 1, DEPOSIT_TYPE_ORE, 4},
        {10, 12, 1, 1, DEPOSIT_TYPE_OIL, 3},
        {10, 12, 1, 1, DEPOSIT_TYPE_MINERAL, -1},
        {11, 12, 5, 5, DEPOSIT_TYPE_ORE, -1},     // one column right of 1 and 7
        {29, 39, 2, 1, DEPOSIT_TYPE_ORE, -1},     // one row short of 0
        {29, 39, 2, 2, DEPOSIT_TYPE_ORE, 0},
        {-5, -5, 6, 6, DEPOSIT_TYPE_OIL, 5},      // from outside the map
        {-5, -5, 5, 6, DEPOSIT_TYPE_OIL, -1},
        {-5, -10, 20, 5, DEPOSIT_TYPE_OIL, -1},
        {79, 69, 1, 1, DEPOSIT_TYPE_MINERAL, 6},
        {79, 69, 100000, 100000, DEPOSIT_TYPE_MINERAL, 6},
        {30, 40, 2, 1, DEPOSIT_TYPE_MINERAL, 2},
        {30, 40, 0, 1, DEPOSIT_TYPE_MINERAL, -1}, // empty
        {30, 40, 2, -1, DEPOSIT_TYPE_MINERAL, -1},
        {0, 70000, 10, 10, DEPOSIT_TYPE_ORE, -1},
        {0, 0, 80, 70, 9, -1},                    // no such type
    };
    for (bool sorted : {false, true}) {
        cgvDepositIndexUse(&map, sorted);
        for (const Case &c : cases)
            EXPECT_EQ(cgvDepositFind(&map, c.x, c.y, c.w, c.h, c.type), c.first)
                << (sorted ? "sorted " : "plain ") << c.x << ", " << c.y << ", " << c.w << "x" << c.h << " type " << c.type;
    }
    // A deposit added after the copy was made is found all the same.
    const CGVDeposit later{50, 50, DEPOSIT_TYPE_GEOTHERMAL, {}};
    pListAddV(&map.deposits, 1, &later);
    EXPECT_EQ(cgvDepositFind(&map, 50, 50, 1, 1, DEPOSIT_TYPE_GEOTHERMAL), int64_t(std::size(listed)));
    cgvDepositIndexUse(&map, false);
    EXPECT_EQ(cgvDepositFind(&map, 0, 0, 80, 70, DEPOSIT_TYPE_ORE), 0);
}

TEST_F(MapTest, AFailedAllocationAnywhereRaisesOutOfMemoryAndLeavesNothing) {
    int64_t failures = 0;
    for (int64_t after = 0;; after++) {
        CountingHooks hooks;
        CountingHooks::failAfter = after;
        CGVMap m{};
        Failure f = failureOf([&] { cgvMapInitAlone(&m, 20, 40); });
        CountingHooks::failAfter = -1;
        if (!f.raised) {
            dispose(&m.d);
            EXPECT_EQ(CountingHooks::live, 0);
            break;
        }
        failures++;
        EXPECT_EQ(f.type, EX_OUT_OF_MEMORY) << after;
        EXPECT_EQ(f.message, "Out of memory") << after;
        EXPECT_EQ(CountingHooks::live, 0) << after;
    }
    EXPECT_GT(failures, 10);
}
