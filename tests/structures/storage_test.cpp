// Storage and storage units: capacity added and taken back, accepted goods, removal rules
// and refunds, the old record that held its units, bad unit records, save and load.
#include "src/res/NameGen.h"
#include "src/SceneScreen.h"
#include "src/structures/Production.h"
#include "src/structures/Storage.h"
#include "testkit/StructureTestKit.h"

using structurekit::VORN_SRC;

namespace {


class StorageTest : public structurekit::StructureTest {
protected:
    void SetUp() override {
        StructureTest::SetUp();
        cgvStorageNames = &structurekit::names;
    }
    void TearDown() override {
        cgvStorageNames = &nameGens.storage;
        StructureTest::TearDown();
    }
};

CGVStructure *newStorage(int32_t x, int32_t y) {
    return cgvStorageNewL(__func__, "tests", __LINE__, cgvScene, x, y, cgvIndustryNewL(__func__, "tests", __LINE__, cgvScene));
}

int64_t unitsOf(CGVIndustry *in) {
    return lhMapContains(&in->transientCounters, CGV_STORAGE_COUNT)
               ? lhMapGet(&in->transientCounters, CGV_STORAGE_COUNT).i
               : 0;
}

}  // namespace

TEST_F(StorageTest, UnitsAddCapacityAndAcceptanceAndRemovalTakesThemBack) {
    game();
    CGVStructure *st = newStorage(20, 20);
    CGVIndustry *in = st->industry;
    EXPECT_EQ(st->flags, CGV_TRAITS_STORAGE);
    for (int32_t c : in->capacity) EXPECT_EQ(c, 0);
    auto *f1 = cgvStorageUnitNewL(__func__, "tests", __LINE__, cgvScene, 21, 20, 0, RES_FUEL, in);
    auto *f2 = cgvStorageUnitNewL(__func__, "tests", __LINE__, cgvScene, 20, 19, 1, RES_FUEL, in);
    EXPECT_STREQ(f1->s.d.name, "Fuel Storage Unit");
    EXPECT_EQ(in->capacity[GOOD_FUEL], 240000);
    EXPECT_EQ(in->inputMask, uint32_t(RES_FUEL));
    EXPECT_EQ(unitsOf(in), 2);
    auto *oil = cgvStorageUnitNewL(__func__, "tests", __LINE__, cgvScene, 19, 20, 2, RES_OIL, in);
    EXPECT_STREQ(oil->s.d.name, "Crude Oil Storage Unit");
    // A unit whose host keeps more than fits without it stays.
    in->stock[GOOD_FUEL] = 120001;
    int32_t cost[CGV_RESOURCE_COUNT] = {};
    EXPECT_EQ(f1->s.remove(&f1->s, cost), 6);
    in->stock[GOOD_FUEL] = 120000;
    EXPECT_EQ(f1->s.remove(&f1->s, cost), 0);
    EXPECT_EQ(cost[GOOD_METAL], -15000);
    EXPECT_EQ(f1->s.remove(&f1->s, nullptr), 0);
    EXPECT_EQ(in->capacity[GOOD_FUEL], 120000);
    EXPECT_EQ(in->inputMask, uint32_t(RES_FUEL | RES_OIL));  // one Fuel unit is left
    EXPECT_EQ(unitsOf(in), 2);
    EXPECT_EQ(cgvScene->map.owners[20][21], nullptr);
    // The last Fuel unit: the stock is cut (it fits, so removal is allowed at 120000 - 0).
    in->stock[GOOD_FUEL] = 0;
    EXPECT_EQ(f2->s.remove(&f2->s, nullptr), 0);
    EXPECT_EQ(in->capacity[GOOD_FUEL], 0);
    EXPECT_EQ(in->inputMask, uint32_t(RES_OIL));
    // A storage holding anything stays; empty, it refunds 15 Metal a unit and takes its
    // units with it.
    in->stock[GOOD_ORE] = 1;
    EXPECT_EQ(st->remove(st, cost), 6);
    in->stock[GOOD_ORE] = 0;
    cost[GOOD_METAL] = 0;
    EXPECT_EQ(st->remove(st, cost), 0);
    EXPECT_EQ(cost[GOOD_METAL], -15000);
    uint32_t before = cgvScene->structureIDs.map.count;
    EXPECT_EQ(st->remove(st, nullptr), 0);
    EXPECT_EQ(cgvScene->structureIDs.map.count, before - 2);
    EXPECT_EQ(cgvScene->map.owners[20][19], nullptr);
    dispose(&cgvScene->disposable);
}

TEST_F(StorageTest, UnitsRaiseAProductionIndustrysCapacity) {
    game();
    cgvProductionNames = &structurekit::names;
    CGVProduction *mill = steelMillNewL(__func__, "tests", __LINE__, cgvScene, 30, 30, cgvIndustryNewL(__func__, "tests", __LINE__, cgvScene));
    cgvProductionNames = &nameGens.british;
    CGVIndustry *in = mill->s.industry;
    cgvStorageUnitNewL(__func__, "tests", __LINE__, cgvScene, 34, 30, 0, RES_FUEL, in);
    auto *ore = cgvStorageUnitNewL(__func__, "tests", __LINE__, cgvScene, 34, 31, 0, RES_ORE, in);
    EXPECT_EQ(in->capacity[GOOD_FUEL], 120000);
    EXPECT_EQ(in->capacity[GOOD_ORE], 1600000);
    EXPECT_TRUE(in->inputMask & RES_FUEL);
    // Removing the Ore unit with more Ore than the mill keeps alone is refused; with less it
    // goes and the Ore good stays accepted (the mill's own capacity remains).
    in->stock[GOOD_ORE] = 1000001;
    EXPECT_EQ(ore->s.remove(&ore->s, nullptr), 6);
    in->stock[GOOD_ORE] = 5;
    EXPECT_EQ(ore->s.remove(&ore->s, nullptr), 0);
    EXPECT_EQ(in->capacity[GOOD_ORE], 1000000);
    EXPECT_TRUE(in->inputMask & RES_ORE);
    dispose(&cgvScene->disposable);
}

TEST_F(StorageTest, OldRecordsBadUnitsAndSaveLoad) {
    game();
    CGVMap *map = &cgvScene->map;
    cgvMapSetTile(map, 5, 6, 0x45500000u);
    cgvMapSetTile(map, 4, 7, 0x45500000u);
    uint32_t old[7] = {0, 4, 6, RES_ORE, 0, 0, RES_FOOD};
    CGVIndustry *in = cgvIndustryNewL(__func__, "tests", __LINE__, cgvScene);
    InputStream s = memoryInputStream(sizeof old, old);
    CGVStructure *st = cgvStorageRead(cgvScene, &s, in);
    EXPECT_EQ(st->x, 5);
    EXPECT_EQ(st->y, 7);
    auto *oreUnit = reinterpret_cast<CGVStorageUnit *>(map->owners[7][6]);
    auto *foodUnit = reinterpret_cast<CGVStorageUnit *>(map->owners[8][5]);
    ASSERT_NE(oreUnit, nullptr);
    ASSERT_NE(foodUnit, nullptr);
    EXPECT_EQ(oreUnit->direction, 0u);
    EXPECT_EQ(oreUnit->resource, uint32_t(RES_ORE));
    EXPECT_EQ(foodUnit->direction, 3u);
    EXPECT_EQ(map->tiles[6][5], 0u);
    EXPECT_EQ(map->tiles[7][4], 0u);
    EXPECT_EQ(in->capacity[GOOD_FOOD], 80000);

    struct Bad {
        uint32_t words[5];
        const char *message;
    };
    const Bad bads[] = {
        {{1, 9, 9, 0, RES_ORE}, "Unsupported version 1"},
        {{0, 9, 9, 4, RES_ORE}, "Storage unit direction 4"},
        {{0, 9, 9, 0, RES_ORE | RES_FOOD}, "Storage unit of no good: 0x81"},
        {{0, 9, 9, 0, 0x10000}, "Storage unit of no good: 0x10000"},
        {{0, 9, 9, 0, 0}, "Storage unit of no good: 0"},
        {{0, 0xFFFFFFFFu, 9, 0, RES_ORE}, "Structure outside the map at -1, 9"},
    };
    uint32_t count = cgvScene->structureIDs.map.count;
    for (const Bad &b : bads) {
        Failure f = failureOf([&] {
            InputStream bs = memoryInputStream(sizeof b.words, b.words);
            cgvStorageUnitRead(cgvScene, &bs, in);
        });
        EXPECT_EQ(f.type, EX_BAD_DATA) << b.message;
        EXPECT_EQ(f.message, b.message);
    }
    EXPECT_EQ(cgvScene->structureIDs.map.count, count);
    EXPECT_EQ(in->capacity[GOOD_ORE], 600000);

    // Saved and loaded: the same world.
    in->stock[GOOD_ORE] = 1234;
    CGVScene *a = cgvScene;
    std::vector<uint8_t> bytes = scenekit::saveBytes();
    CGVScene *b = scenekit::loadedCopy(a);
    auto *back = static_cast<CGVStructure *>(b->map.owners[7][5]);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->industry->capacity[GOOD_ORE], 600000);
    EXPECT_EQ(back->industry->stock[GOOD_ORE], 1234);
    cgvScene = b;
    EXPECT_EQ(scenekit::saveBytes(), bytes);
    dispose(&b->disposable);
    cgvScene = a;
    // A unit's good and side are saved with it, so the hash holds them as well.
    uint64_t h = cgvStateHash(a);
    oreUnit->direction = 2;
    EXPECT_NE(cgvStateHash(a), h);
    oreUnit->direction = 0;
    foodUnit->resource = RES_ORE;
    EXPECT_NE(cgvStateHash(a), h);
    foodUnit->resource = RES_FOOD;
    EXPECT_EQ(cgvStateHash(a), h);
    dispose(&a->disposable);
}
