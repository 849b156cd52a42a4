// The port: both docks placed at the map edge for new games of many seeds, exports and the
// free export with its reputation and achievements, the freighters before the clock starts,
// the dock record and its faults, fixed placement, and a game with its docks saved, loaded
// and stepped.
#include <set>

#include "src/Achievements.h"
#include "src/SceneScreen.h"
#include "src/CGVIO.h"
#include "src/MapGen.h"
#include "src/Paths.h"
#include "src/structures/Port.h"
#include "Vorn/tests/ds/TestHooks.h"
#include "testkit/StructureTestKit.h"

using structurekit::VORN_SRC;

namespace {


class PortTest : public structurekit::StructureTest {
protected:
    void TearDown() override {
        StructureTest::TearDown();
    }
    static CGVPort *exportDock() { return reinterpret_cast<CGVPort *>(cgvScene->exportDock); }
    static CGVPort *importDock() { return reinterpret_cast<CGVPort *>(cgvScene->importDock); }
};

std::vector<uint32_t> mapSnapshot() {
    const CGVMap *m = &cgvScene->map;
    std::vector<uint32_t> v;
    for (uint32_t y = 0; y <= m->height; y++)
        for (uint32_t x = 0; x <= m->width; x++) v.push_back(m->heights[y][x]);
    for (uint32_t y = 0; y < m->height; y++)
        for (uint32_t x = 0; x < m->width; x++) v.push_back(m->tiles[y][x]);
    return v;
}

// The message of what the body raised, then those of the records it was raised as caused by,
// in turn.
template <class F> std::vector<std::string> raisedChain(F &&body) {
    std::vector<std::string> chain;
    TRY
        body();
    CATCH(EX_ANY)
        ExceptionStack *s = exceptionStackGet();
        uint32_t i = s->index;
        for (int n = 0; n < 16; n++) {
            chain.push_back(s->ring[i].message);
            if (!(s->ring[i].id & 0x80000000u)) break;
            i = (i + 15) & 15;
        }
    END_TRY
    return chain;
}

// The dock's four rectangles hold what the placement shaped: the land behind it one step
// above the sea, and a channel of channel tiles from the dock out to the map edge.
void expectShaped(const CGVPort *p, uint64_t seed) {
    const CGVMap *m = &cgvScene->map;
    const CGVStructure &s = p->s;
    ASSERT_GE(s.x, 0) << seed;
    ASSERT_GE(s.y, 0) << seed;
    ASSERT_LE(s.x + 4, int32_t(m->width)) << seed;
    ASSERT_LE(s.y + 4, int32_t(m->height)) << seed;
    for (int32_t ty = s.y; ty < s.y + 4; ty++)
        for (int32_t tx = s.x; tx < s.x + 4; tx++) EXPECT_EQ(m->owners[ty][tx], &s) << seed;
    CGVPortShape shape = portSpawnShape(cgvScene, s.x, s.y, p->direction);
    const CGVRect &land = shape.land;
    for (int32_t y = land.y; y <= land.y + land.height; y++)
        for (int32_t x = land.x; x <= land.x + land.width; x++)
            if (x >= 0 && y >= 0 && x <= int32_t(m->width) && y <= int32_t(m->height)) {
                EXPECT_EQ(m->heights[y][x], m->seaLevel + 1) << seed << " land " << x << ", " << y;
            }
    const CGVRect &c = shape.channel;
    ASSERT_GT(c.width * c.height, 0) << seed;
    for (int32_t y = c.y; y < c.y + c.height; y++)
        for (int32_t x = c.x; x < c.x + c.width; x++)
            EXPECT_EQ(m->tiles[y][x], 0x22010000u | p->direction) << seed << " channel " << x << ", " << y;
    // The channel reaches the side the dock faces.
    switch (p->direction) {
    case 0: EXPECT_EQ(c.x + c.width, int32_t(m->width)); break;
    case 1: EXPECT_EQ(c.y, 0); break;
    case 2: EXPECT_EQ(c.x, 0); break;
    default: EXPECT_EQ(c.y + c.height, int32_t(m->height)); break;
    }
}

}  // namespace

TEST_F(PortTest, NewGamesOfManySeedsPlaceBothDocksAtTheEdgeOnShapedGround) {
    std::set<uint32_t> sides;
    for (uint64_t seed = 1; seed <= 16; seed++) {
        CGVGameConf conf = scenekit::SceneTest::defaultConf();
        conf.seed = seed * 7919;
        conf.width = conf.height = seed % 2 ? 128 : 96;
        std::vector<uint8_t> bitmap(size_t(conf.width) * conf.height);
        mapGenBitmap(bitmap.data(), &conf);
        mapGenDistance(bitmap.data(), conf.width, conf.height);
        sceneInitExt0(&conf, bitmap.data());
        ASSERT_NE(exportDock(), nullptr) << seed;
        ASSERT_NE(importDock(), nullptr) << seed;
        EXPECT_EQ(exportDock()->importDock, 0);
        EXPECT_EQ(importDock()->importDock, 1);
        EXPECT_STREQ(exportDock()->s.d.name, "Export Dock");
        EXPECT_STREQ(importDock()->s.d.name, "Import Dock");
        expectShaped(exportDock(), seed);
        expectShaped(importDock(), seed);
        sides.insert(exportDock()->direction);
        dispose(&cgvScene->disposable);
    }
    EXPECT_GT(sides.size(), 2u) << "the docks face more than one side over the seeds";
}

TEST_F(PortTest, AnImportDockAttemptNearAStructureChangesNothing) {
    game();
    CGVScene *sc = cgvScene;
    // On this all-sea test map an attempt on side 1 stops at row 63; a mill every 16 columns
    // at row 60 stands within the 20 x 20 surroundings of any position along the side.
    for (int32_t x = 0; x + 4 <= int32_t(sc->map.width); x += 16) structurekit::testMillNew(x, 60);
    std::vector<uint32_t> before = mapSnapshot();
    uint32_t count = sc->structureIDs.map.count;
    CGVRandom rng;
    cgvRandomSeed(&rng, 99);
    for (int k = 0; k < 4; k++) EXPECT_EQ(portSpawnImpl(cgvScene, &rng, 1, 1, k % 2, true), 0) << k;
    EXPECT_EQ(mapSnapshot(), before);
    EXPECT_EQ(sc->structureIDs.map.count, count);
    // Without the test the same attempt builds.
    EXPECT_EQ(portSpawnImpl(cgvScene, &rng, 1, 1, true, false), 1);
    EXPECT_EQ(sc->structureIDs.map.count, count + 1);
    dispose(&sc->disposable);
}

TEST_F(PortTest, TheExportDockTakesEveryGoodButWasteAndExportsOnlyWhatItHolds) {
    game();
    CGVIndustry *ex = exportDock()->s.industry;
    EXPECT_EQ(exportDock()->s.flags, 0x7140u);
    EXPECT_EQ(ex->capacity[GOOD_ORE], 1800000);
    EXPECT_EQ(ex->capacity[GOOD_SEMICONDUCTORS], 18000);
    EXPECT_EQ(ex->capacity[GOOD_WASTE], 0);
    EXPECT_EQ(ex->inputMask, 0xFFFFu & ~uint32_t(RES_WASTE));
    CGVIndustry *im = importDock()->s.industry;
    for (int32_t c : im->capacity) EXPECT_EQ(c, 0);
    ex->stock[GOOD_METAL] = 500;
    EXPECT_EQ(cgvPortExport(cgvScene, GOOD_METAL, 200), 200u) << "the scene's Export Dock is the one changed";
    EXPECT_EQ(ex->stock[GOOD_METAL], 300);
    EXPECT_EQ(cgvPortExport(cgvScene, GOOD_METAL, 1000), 300u) << "no more than the stock";
    EXPECT_EQ(ex->stock[GOOD_METAL], 0);
    EXPECT_EQ(exportDock()->exported[GOOD_METAL], 500u);
    EXPECT_EQ(cgvPortExport(cgvScene, 16, 5), 0u);
    // The Waste exporter: above 9,999,999 thousandths, not at it.
    ex->stock[GOOD_WASTE] = 10000000;
    cgvPortExport(cgvScene, GOOD_WASTE, 9999999);
    EXPECT_FALSE(bitSetGet(&cgvScene->gameAchievements, CGV_ACHIEVEMENT_WASTE_EXPORTER));
    cgvPortExport(cgvScene, GOOD_WASTE, 1);
    EXPECT_TRUE(bitSetGet(&cgvScene->gameAchievements, CGV_ACHIEVEMENT_WASTE_EXPORTER));
    dispose(&cgvScene->disposable);
}

TEST_F(PortTest, FreeExportSendsHalfACapacityForReputation) {
    game();
    CGVScene *sc = cgvScene;
    CGVIndustry *ex = exportDock()->s.industry;
    int32_t rep = sc->state.reputation;
    sc->contracts.contractlessExports = 0;
    ex->stock[GOOD_ORE] = ex->capacity[GOOD_ORE] / 2;      // exactly half: exported
    ex->stock[GOOD_METAL] = ex->capacity[GOOD_METAL] / 2 - 1;  // just short
    ex->stock[GOOD_SEMICONDUCTORS] = ex->capacity[GOOD_SEMICONDUCTORS];        // several goods in one step
    ex->stock[GOOD_WASTE] = 5000000;                  // no capacity: never
    portStep(exportDock());
    EXPECT_EQ(sc->state.reputation, rep) << "nothing without the free-export flag";
    sc->contracts.contractlessExports = 1;
    sc->reputationShift = 2;
    portStep(exportDock());
    EXPECT_EQ(sc->state.reputation, rep + 8);
    EXPECT_EQ(ex->stock[GOOD_ORE], 0);
    EXPECT_EQ(ex->stock[GOOD_METAL], ex->capacity[GOOD_METAL] / 2 - 1);
    EXPECT_EQ(ex->stock[GOOD_SEMICONDUCTORS], ex->capacity[GOOD_SEMICONDUCTORS] / 2);
    EXPECT_EQ(ex->stock[GOOD_WASTE], 5000000);
    EXPECT_EQ(sc->contracts.stats.exportedGoods, (1u << GOOD_ORE) | (1u << GOOD_SEMICONDUCTORS));
    EXPECT_EQ(exportDock()->exported[GOOD_ORE], uint64_t(ex->capacity[GOOD_ORE] / 2));
    // Every good but Waste exported never completes the set: the all-goods achievement
    // needs Waste too, which the free export never sends.
    for (uint32_t i = 0; i < CGV_RESOURCE_COUNT; i++) ex->stock[i] = ex->capacity[i];
    portStep(exportDock());
    EXPECT_EQ(sc->contracts.stats.exportedGoods, 0xFFFFu & ~(1u << GOOD_WASTE));
    EXPECT_FALSE(bitSetGet(&sc->gameAchievements, CGV_ACHIEVEMENT_ALL_EXPORTS));
    sc->contracts.stats.exportedGoods |= 1u << GOOD_WASTE;
    ex->stock[GOOD_ORE] = ex->capacity[GOOD_ORE];
    portStep(exportDock());
    EXPECT_TRUE(bitSetGet(&sc->gameAchievements, CGV_ACHIEVEMENT_ALL_EXPORTS));
    // The Import Dock never exports.
    importDock()->s.industry->stock[GOOD_ORE] = 5;
    importDock()->s.industry->capacity[GOOD_ORE] = 10;
    portStep(importDock());
    EXPECT_EQ(importDock()->s.industry->stock[GOOD_ORE], 5);
    dispose(&sc->disposable);
}

TEST_F(PortTest, FreightersFollowTheCycleClock) {
    game();
    CGVScene *sc = cgvScene;
    portStep(exportDock());
    portStep(importDock());
    EXPECT_EQ(exportDock()->departing.phase, 0) << "no freighter before the clock starts";
    EXPECT_EQ(exportDock()->arriving.phase, 0);
    EXPECT_EQ(importDock()->departing.phase, 1) << "the Import Dock's freighter is moored";
    EXPECT_EQ(importDock()->departing.position, 1.0f);
    EXPECT_EQ(importDock()->arriving.phase, 0);
    // In cycle 2 the Export Dock's freighter leaves and turns about; the next one comes in.
    sc->clock.cycle = 2;
    sc->clock.cycleLength = CGV_CYCLE_STEPS;
    sc->clock.stepInCycle = 1500;
    portStep(exportDock());
    const CGVFreighter &out = exportDock()->departing;
    EXPECT_EQ(out.position, 6.0f);
    EXPECT_EQ(out.heading, 180.0f);
    EXPECT_EQ(out.offset, 0.5f);
    sc->clock.stepInCycle = CGV_CYCLE_STEPS - 1;
    portStep(exportDock());
    EXPECT_EQ(exportDock()->arriving.position, 1.0f);
    EXPECT_EQ(exportDock()->arriving.offset, 0.0f) << "moved back in line at the cycle's end";
    EXPECT_NE(exportDock()->arriving.phase, 0);
    dispose(&sc->disposable);
}

TEST_F(PortTest, DockRecordsOfEveryVersionAndBadOnesRefused) {
    game();
    auto read = [](std::vector<uint32_t> words) {
        InputStream s = memoryInputStream(words.size() * 4, words.data());
        return reinterpret_cast<CGVPort *>(portRead(cgvScene, &s, cgvIndustryNewL(__func__, "tests", __LINE__, cgvScene)));
    };
    // Version 0: an Export Dock with no totals; it becomes the scene's Export Dock.
    CGVPort *v0 = read({0, 2, 40, 20});
    EXPECT_EQ(v0->importDock, 0);
    EXPECT_EQ(v0->direction, 2u);
    for (uint64_t t : v0->exported) EXPECT_EQ(t, 0u);
    EXPECT_EQ(cgvScene->exportDock, &v0->s.d);
    CGVPort *v1 = read({1, 3, 1, 50, 20});
    EXPECT_EQ(v1->importDock, 1);
    EXPECT_EQ(cgvScene->importDock, &v1->s.d);
    std::vector<uint32_t> v2 = {2, 0, 0, 60, 20};
    for (int i = 0; i < 16; i++) {
        v2.push_back(uint32_t(i + 1));
        v2.push_back(i == 15 ? 7u : 0u);
    }
    CGVPort *two = read(v2);
    EXPECT_EQ(two->exported[0], 1u);
    EXPECT_EQ(two->exported[15], (7ull << 32) | 16);
    dispose(&two->s.d);
    EXPECT_EQ(cgvScene->exportDock, nullptr) << "its disposal clears the scene's reference";
    EXPECT_EQ(cgvScene->importDock, &v1->s.d);
    struct Case {
        std::vector<uint32_t> words;
        std::string message;
    };
    const Case cases[] = {
        {{3, 0, 0, 40, 30}, "Unsupported version 3"},
        {{2, 4, 0, 40, 30}, "Invalid dock direction 4"},
        {{1, 0xFFFFFFFF, 0, 40, 30}, "Invalid dock direction 4294967295"},
        {{1, 0, 2, 40, 30}, "Invalid dock kind 2"},
        {{1, 0, 0, 125, 30}, "Structure outside the map at 125, 30"},
    };
    for (const Case &c : cases) {
        Failure f = failureOf([&] { read(c.words); });
        EXPECT_EQ(f.type, EX_BAD_DATA) << c.message;
        EXPECT_EQ(f.message, c.message);
    }
    dispose(&cgvScene->disposable);
}

TEST_F(PortTest, AMapWithoutItsDocksIsRefused) {
    game();
    CGVScene *a = cgvScene;
    dispose(&importDock()->s.d);
    std::vector<uint8_t> bytes = scenekit::saveBytes();
    Failure f = failureOf([&] {
        cgvScene = sceneSpareRecord();
        scenekit::loadBytes(bytes);
    });
    cgvScene = a;
    EXPECT_EQ(f.message, "Missing import dock");
    dispose(&a->disposable);
}

TEST_F(PortTest, FixedPlacementShapesTheCoastOrRefusesAnOverlapFirst) {
    game();
    CGVScene *sc = cgvScene;
    dispose(&exportDock()->s.d);
    structurekit::testMillNew(40, 40);
    std::vector<uint32_t> before = mapSnapshot();
    Failure f = failureOf([&] { portSpawnFixed(cgvScene, 42, 42, 0, 0); });
    EXPECT_EQ(f.type, EX_ILLEGAL);
    EXPECT_NE(f.message.find("At 42, 42: Building overlaps with "), std::string::npos) << f.message;
    EXPECT_EQ(mapSnapshot(), before) << "refused before any terrain changes";
    f = failureOf([&] { portSpawnShape(cgvScene, 1, 1, 4); });
    EXPECT_EQ(f.message, "Invalid cardinal direction 4");
    CGVPort *p = portSpawnFixed(cgvScene, 110, 10, 0, 0);
    EXPECT_EQ(sc->exportDock, &p->s.d);
    expectShaped(p, 0);
    EXPECT_EQ(p->departing.edgeDistance, sc->map.width - 110 - 2);
    dispose(&sc->disposable);
}

TEST_F(PortTest, SavedLoadedAndSteppedEqualsTheUninterruptedRun) {
    game();
    CGVScene *a = cgvScene;
    a->contracts.contractlessExports = 1;
    exportDock()->s.industry->stock[GOOD_ORE] = 1000000;
    cgvPortExport(cgvScene, GOOD_METAL, 0);
    for (int i = 0; i < 3; i++) sceneStep(a);
    EXPECT_GT(exportDock()->exported[GOOD_ORE], 0u);
    CGVScene *b = scenekit::loadedCopy(a);
    scenekit::stepAlike(a, b, 3, 4, [](CGVScene *s) {
        reinterpret_cast<CGVPort *>(s->exportDock)->s.industry->stock[GOOD_SEMICONDUCTORS] += 9000;
    });
    auto *back = reinterpret_cast<CGVPort *>(b->exportDock);
    EXPECT_EQ(back->exported[GOOD_ORE], exportDock()->exported[GOOD_ORE]);
    cgvScene = b;
    uint64_t h = cgvStateHash(b);
    back->exported[3]++;
    EXPECT_NE(cgvStateHash(b), h);
    dispose(&b->disposable);
    cgvScene = a;
    dispose(&a->disposable);
}

TEST_F(PortTest, AMapTooSmallForTheDocksIsRefusedAsASetting) {
    for (uint16_t size : {3, 16}) {
        CGVGameConf conf = scenekit::SceneTest::defaultConf();
        conf.width = conf.height = size;
        std::vector<uint8_t> bitmap(size_t(size) * size, 1);
        Failure f = failureOf([&] { sceneInitExt0(&conf, bitmap.data()); });
        EXPECT_EQ(f.type, EX_ILLEGAL) << size;
        EXPECT_EQ(f.message, "Could not start game with these settings") << size;
        EXPECT_EQ(f.cause, "Failed to spawn import/export docks") << size;
    }
}

// A fixed dock that cannot be placed stops the new game: the placement's own reason, raised
// as the cause of the dock's failure at its configured place, which causes the refusal of
// the settings; nothing of the half-built world stays behind. The configurations come as a
// tutorial gives its own (the settings' check is the menus'): an export dock beyond the
// map's far side, and an import dock where the export dock already stands.
TEST_F(PortTest, AFixedDockThatCannotBePlacedRefusesTheSettingsAndLeavesNoScene) {
    struct Case {
        uint16_t exportX, exportY, importX, importY;
        std::vector<std::string> chain;
    } cases[] = {
        {500, 10, 60, 60,
         {"Could not start game with these settings", "Failed to spawn export dock at 500, 10, 0",
          "At 503, 14: Cannot flatten the terrain here because it is outside the map"}},
        {100, 40, 100, 40,
         {"Could not start game with these settings", "Failed to spawn import dock at 100, 40, 0",
          "At 100, 40: Building overlaps with Export Dock"}},
    };
    // A game first, so that the card and contract tables every game shares exist.
    game();
    dispose(&cgvScene->disposable);
    for (const Case &c : cases) {
        CGVGameConf conf = scenekit::SceneTest::defaultConf();
        conf.width = conf.height = 128;
        conf.fixedPlacement = 1;
        conf.exportDockDir = conf.importDockDir = 0;
        conf.exportDockX = c.exportX, conf.exportDockY = c.exportY;
        conf.importDockX = c.importX, conf.importDockY = c.importY;
        conf.townHallX = conf.townHallY = 30;
        std::vector<uint8_t> bitmap(size_t(conf.width) * conf.height);
        mapGenBitmap(bitmap.data(), &conf);
        mapGenDistance(bitmap.data(), conf.width, conf.height);
        CountingHooks hooks;
        std::vector<std::string> chain = raisedChain([&] { sceneInitExt0(&conf, bitmap.data()); });
        EXPECT_EQ(chain, c.chain);
        EXPECT_EQ(exceptionCurrent()->type, EX_ILLEGAL);
        cgvPathsFreeKeptGrid();
        EXPECT_EQ(CountingHooks::live, 0) << "the half-built world is gone: " << c.chain[1];
    }
}
