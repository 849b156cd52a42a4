// The structure base: structures and industries on a generated map stepped, saved, loaded
// and stepped again like an uninterrupted game; the step order by key and registration;
// names; rectangle distances; disposal; bad "BLDG" and "INDU" records.
#include "Vorn/src/GL/Mesh.h"
#include "Vorn/src/format/OVO.h"
#include "Vorn/tests/ds/TestHooks.h"
#include "src/gui/GuiGL.h"
#include "src/gui/TextState.h"
#include "src/tiles/TileBuild.h"
#include "src/tiles/TileGeometry.h"
#include "src/structures/Dam.h"
#include "src/structures/Farm.h"
#include "src/structures/FuelRefinery.h"
#include "src/structures/Geothermal.h"
#include "src/structures/LoggingCamp.h"
#include "src/structures/Mines.h"
#include "src/structures/OilDerricks.h"
#include "src/structures/PowerFarms.h"
#include "src/structures/PowerPlant.h"
#include "src/structures/Storage.h"
#include "src/structures/TrainCore.h"
#include "testkit/StructureTestKit.h"
#include "src/SceneScreen.h"

using structurekit::NamedKindTest;
using structurekit::StructureTest;
using structurekit::VORN_SRC;

namespace {

// The same world and actions, applied to the running scene.
// A new game's two docks take structure IDs 1 and 2 and industry IDs 2 and 3 (after the
// stock-holding industry): the world built here starts at structure 3 and industry 4.
void buildStructureWorld() {
    // Adds a generator and two mills. The first mill holds 30000 Metal and 2 Food, the second 5000
    // Metal, so the scene has stock and power to move when it is stepped.
    structurekit::testGenNew(10, 10, 30000);
    structurekit::TestMill *m = structurekit::testMillNew(20, 20);
    m->s.industry->stock[GOOD_METAL] = 30000;
    m->s.industry->stock[GOOD_FOOD] = 2;
    structurekit::testMillNew(30, 20)->s.industry->stock[GOOD_METAL] = 5000;
}

// Sends the same action to whichever scene is current and then steps it seven times. The power
// limit 100 + round changes each round, so two scenes only agree if both got the same sequence.
void play(int round) {
    // Industries: the Train Core's stock, the docks', the town's, then the mills'.
    NetPowerLimit limit{cgvScene->coreIndustry->id + 4, uint8_t(100 + round)};
    netPowerLimit(cgvScene, &limit);
    for (int i = 0; i < 7; i++) sceneStep(cgvScene);
}

// Tries to load the bytes into a spare scene and returns the failure, if any. The running scene is
// put back in both outcomes, so callers keep working on it.
Failure loadFails(const std::vector<uint8_t> &bytes) {
    CGVScene *running = cgvScene;
    cgvScene = sceneSpareRecord();
    Failure f = failureOf([&] {
        scenekit::loadBytes(bytes);
    });
    // A load that succeeds leaves a whole scene behind, so it is disposed here. After a raised
    // load nothing is disposed; the caller's CountingHooks check shows whether the failed load
    // freed what it had built.
    if (!f.raised) dispose(&cgvScene->disposable);
    cgvScene = running;
    return f;
}

// Returns the offset of the first match of the n-byte pattern, or SIZE_MAX when there is none. The
// bound i + n <= size keeps the compare inside the vector, and an empty vector gives SIZE_MAX.
size_t find(const std::vector<uint8_t> &bytes, const void *pattern, size_t n) {
    const auto *p = static_cast<const uint8_t *>(pattern);
    for (size_t i = 0; i + n <= bytes.size(); i++)
        if (std::memcmp(bytes.data() + i, p, n) == 0) return i;
    return SIZE_MAX;
}

// Writes v low byte first at offset at. For example, 7 becomes the bytes 07 00 00 00, which is how
// the patches below overwrite single 32-bit fields in a save.
void put32(std::vector<uint8_t> &b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) b[at + i] = uint8_t(v >> (8 * i));
}

}  // namespace

TEST_F(StructureTest, SaveLoadAndContinueStepsLikeTheUninterruptedGame) {
    game();
    CGVScene *a = cgvScene;
    buildStructureWorld();
    play(0);
    // Structure 5 is the mill at (20, 20); the owner check on tile (21, 21) in the loaded copy
    // confirms the same ID maps to the same place.
    auto *mill = static_cast<structurekit::TestMill *>(cgvIDMapGet(&a->structureIDs, 5));
    ASSERT_NE(mill, nullptr);
    EXPECT_GT(mill->s.industry->stock[GOOD_GOODS], 0);  // power reached it
    CGVScene *b = scenekit::loadedCopy(a);
    ASSERT_EQ(b->structureIDs.map.count, 6u);  // the docks, the town hall, the generator, two mills
    auto *back = static_cast<structurekit::TestMill *>(cgvIDMapGet(&b->structureIDs, 5));
    ASSERT_NE(back, nullptr);
    EXPECT_STREQ(back->s.d.name, mill->s.d.name);
    EXPECT_EQ(back->s.industry->id, mill->s.industry->id);
    EXPECT_EQ(b->map.owners[21][21], &back->s);
    // Each round feeds both scenes the same action before their hashes are compared, so a state
    // the load failed to restore shows up as a hash mismatch in the round it first matters.
    for (int round = 1; round < 4; round++) {
        for (CGVScene *s : {a, b}) {
            cgvScene = s;
            play(round);
        }
        EXPECT_EQ(cgvStateHash(a), cgvStateHash(b)) << round;
    }
    // After three more rounds the mill's Goods must have grown well past what round 0 gave. This
    // shows the continued game kept producing, not merely that it matched.
    EXPECT_GT(mill->s.industry->stock[GOOD_GOODS], 2000);
    scenekit::expectSameSavesAndDispose(a, b);
}

TEST_F(StructureTest, TwoScenesFedTheSameActionsAgreeAndAnyDifferenceShows) {
    CGVScene *a = cgvScene, *b = sceneSpareRecord();
    // Both scenes are built by the same calls from a fresh game, so equal hashes here show the
    // hash depends only on the built state, not on which scene record holds it.
    for (CGVScene *s : {a, b}) {
        cgvScene = s;
        game();
        buildStructureWorld();
    }
    EXPECT_EQ(cgvStateHash(a), cgvStateHash(b));
    for (int round = 0; round < 3; round++) {
        for (CGVScene *s : {a, b}) {
            cgvScene = s;
            play(round);
        }
        EXPECT_EQ(cgvStateHash(a), cgvStateHash(b)) << round;
    }
    struct Change {
        const char *name;
        void (*apply)(CGVScene *);
    };
    // Each change touches one kind of state: stock, power limit, rectangle, weather, grid sum, or
    // a saved counter. The hash must move for each, showing all of them feed it.
    const Change changes[] = {
        {"stock", [](CGVScene *c) { static_cast<CGVIndustry *>(cgvIDMapGet(&c->industryIDs, 2))->stock[3]++; }},
        {"power limit",
         [](CGVScene *c) { static_cast<CGVIndustry *>(cgvIDMapGet(&c->industryIDs, 2))->powerLimit--; }},
        {"structure rectangle",
         [](CGVScene *c) { static_cast<CGVStructure *>(cgvIDMapGet(&c->structureIDs, 1))->width++; }},
        {"weather", [](CGVScene *c) { c->power.wind.target ^= 1; }},
        {"grid sum", [](CGVScene *c) { c->power.maxSupply++; }},
        {"saved counter",
         [](CGVScene *c) {
             lhMapPut(&static_cast<CGVIndustry *>(cgvIDMapGet(&c->industryIDs, 2))->savedCounters, "x",
                      value64I(1));
         }},
    };
    // The changes pile up on b without being undone. Each is checked against b's hash taken just
    // before it, so every one is tested on its own.
    for (const Change &c : changes) {
        cgvScene = b;
        uint64_t before = cgvStateHash(b);
        c.apply(b);
        EXPECT_NE(cgvStateHash(b), before) << c.name;
    }
    cgvScene = b;
    dispose(&b->disposable);
    cgvScene = a;
    dispose(&a->disposable);
}

TEST_F(StructureTest, StepsRunByKeyThenRegistrationOrderAlsoAfterALoad) {
    game();
    structurekit::testGenNew(2, 2, 1);   // ID 4 (the docks are 1 and 2, the town hall 3), key 9
    structurekit::testMillNew(8, 2);     // ID 5, key 2
    structurekit::testGenNew(14, 2, 1);  // ID 6, key 9
    structurekit::testMillNew(20, 2);    // ID 7, key 2
    // Mills (key 2) step before generators (key 9), whatever their IDs. Within one key the lower
    // ID steps first: mill 5 before mill 7, gen 4 before gen 6.
    const std::vector<std::string> order = {"mill 5", "mill 7", "gen 4", "gen 6"};
    sceneStep(cgvScene);
    EXPECT_EQ(structurekit::stepLog, order);
    std::vector<uint8_t> bytes = scenekit::saveBytes();
    CGVScene *old = cgvScene;
    CGVScene *loaded = loadInto(sceneSpareRecord(), bytes);
    // The original scene is disposed before the loaded one steps, and the log is cleared, so the
    // second log comes only from the loaded scene's step order.
    dispose(&old->disposable);
    cgvScene = loaded;
    structurekit::stepLog.clear();
    sceneStep(cgvScene);
    EXPECT_EQ(structurekit::stepLog, order);
    dispose(&cgvScene->disposable);
}

TEST_F(StructureTest, NamesDependOnPositionAndMapSeedOnly) {
    game();
    std::string first = structurekit::testMillNew(20, 20)->s.d.name;
    std::string other = structurekit::testMillNew(40, 20)->s.d.name;
    // The suffix is one of two forms, so the check accepts either instead of relying on one name.
    EXPECT_TRUE(first.ends_with(" Works") || first.ends_with(" Mill")) << first;
    dispose(&cgvScene->disposable);
    game();
    // A fresh game in the same spots gives the same two names, so names depend on position and the
    // map seed, not on creation history.
    EXPECT_EQ(structurekit::testMillNew(20, 20)->s.d.name, first);
    EXPECT_EQ(structurekit::testMillNew(40, 20)->s.d.name, other);
    // Another seed moves the names.
    cgvScene->map.seed += 12345;
    std::vector<std::string> seen;
    // Ten mills four tiles apart under the changed seed. After sort and unique, more than one
    // distinct name must remain; a generator that ignored position would collapse them to one.
    for (int x = 0; x < 40; x += 4) seen.push_back(structurekit::testMillNew(x, 40)->s.d.name);
    std::sort(seen.begin(), seen.end());
    EXPECT_GT(std::unique(seen.begin(), seen.end()) - seen.begin(), 1);
    // Without a generator the init fails and the constructor frees the structure.
    uint32_t structures = cgvScene->structureIDs.map.count;
    // A null generator makes naming raise EX_BAD_DATA. The CATCH disposes the half-made structure
    // before rethrowing, and the count check below shows it stays unregistered.
    Failure f = failureOf([] {
        disposableNewL<CGVStructure>(__func__, "tests", __LINE__, [](CGVStructure *s) {
            cgvStructureInit(s, cgvScene, 1, 1, 1, 1, 0, &structurekit::TEST_MILL_READ, structurekit::testMillWrite);
            TRY
                cgvStructureNameGenN(s, nullptr, 0, nullptr);
            CATCH(EX_ANY)
                dispose(&s->d);
                RETHROW();
            END_TRY
        });
    });
    EXPECT_EQ(f.type, EX_BAD_DATA);
    EXPECT_EQ(f.message, "Markov chain failed to generate anything");
    EXPECT_EQ(cgvScene->structureIDs.map.count, structures);
    dispose(&cgvScene->disposable);
}

TEST(StructureRects, DistancesBetweenTileRectangles) {
    struct Case {
        int32_t a[4], b[4];
        uint32_t want;
    };
    const Case cases[] = {
        {{0, 0, 2, 2}, {5, 0, 3, 3}, 9},    // gap 3 on x
        {{0, 0, 2, 2}, {2, 0, 2, 2}, 0},    // touching
        {{0, 0, 4, 4}, {1, 1, 1, 1}, 0},    // inside
        {{5, 0, 3, 3}, {0, 0, 2, 2}, 9},    // either order
        {{0, 0, 1, 1}, {4, 5, 1, 1}, 25},   // gaps 3 and 4
        {{-3, -3, 1, 1}, {0, 0, 1, 1}, 8},  // negative positions
    };
    for (const Case &c : cases) {
        EXPECT_EQ(cgvRectsDistanceSq(c.a[0], c.a[1], c.a[2], c.a[3], c.b[0], c.b[1], c.b[2], c.b[3]), c.want);
        // The within-distance test with range 3 is strict: the gap-3 cases with distance 9 are
        // out, and only distances below 9 count as within.
        EXPECT_EQ(cgvRectsWithinDistance(c.a[0], c.a[1], c.a[2], c.a[3], c.b[0], c.b[1], c.b[2], c.b[3], 3),
                  c.want < 9);
    }
    EXPECT_STREQ(cgvBuildTypeName(8), "Irregular (mountaintop)");
    EXPECT_STREQ(cgvBuildTypeName(9), "Unknown structure build type.");
    EXPECT_STREQ(cgvBuildTypeWaterRule(3), "On all tiles, the highest point must be above water.");
    EXPECT_STREQ(cgvBuildTypeWaterRule(4), "All ground points must be above water.");
    // Rule sentences: the Train Core shares the station's, the irregular types and any
    // unknown value have none.
    EXPECT_STREQ(cgvBuildTypeRule(1), cgvBuildTypeRule(0));
    EXPECT_STREQ(cgvBuildTypeRule(2), "The highest ground point must be on the turntable entrance edge.\nThe lowest "
                                      "point cannot be more than 1 unit below the highest point.");
    EXPECT_STREQ(cgvBuildTypeRule(4), "All ground points must have the same height.");
    EXPECT_EQ(cgvBuildTypeRule(6), nullptr);
    EXPECT_EQ(cgvBuildTypeRule(7), nullptr);
    EXPECT_EQ(cgvBuildTypeRule(9), nullptr);
}

TEST_F(StructureTest, DisposalClearsOwnTilesAndOnlyOwnIndustries) {
    game();
    CGVMap *map = &cgvScene->map;
    structurekit::TestMill *mill = structurekit::testMillNew(20, 20);
    CGVIndustry *industry = mill->s.industry;
    uint32_t industryID = industry->id;
    // A house sharing the mill's industry: its disposal leaves the industry alone.
    auto *house = disposableNewL<CGVStructure>(__func__, "tests", __LINE__, [&](CGVStructure *s) {
        cgvStructureInit(s, cgvScene, 30, 30, 1, 1, 0, &structurekit::TEST_MILL_READ, structurekit::testMillWrite);
        s->flags = CGV_TRAITS_HOUSE;
        cgvStructureSetIndustry(s, industry, false);
        cgvMapSetArea(map, 30, 30, 1, 1, 0x00C00000u, s);
    });
    dispose(&house->d);
    EXPECT_EQ(cgvIDMapGet(&cgvScene->industryIDs, industryID), industry);
    EXPECT_EQ(map->owners[30][30], nullptr);
    EXPECT_EQ(map->tiles[30][30], 0u);
    // A portal does not own its rectangle: the tiles stay.
    auto *portal = disposableNewL<CGVStructure>(__func__, "tests", __LINE__, [&](CGVStructure *s) {
        cgvStructureInit(s, cgvScene, 21, 21, 2, 1, 0, &structurekit::TEST_MILL_READ, structurekit::testMillWrite);
        s->flags = CGV_TRAITS_BRIDGE;
    });
    dispose(&portal->d);
    EXPECT_EQ(map->owners[21][21], &mill->s);
    EXPECT_EQ(map->tiles[21][21], 0x00C00000u);
    // The owner takes its industry along; a house still using it then holds none.
    auto *tenant = disposableNewL<CGVStructure>(__func__, "tests", __LINE__, [&](CGVStructure *s) {
        cgvStructureInit(s, cgvScene, 40, 40, 1, 1, 0, &structurekit::TEST_MILL_READ, structurekit::testMillWrite);
        s->flags = CGV_TRAITS_HOUSE;
        cgvStructureSetIndustry(s, industry, false);
    });
    uint32_t millID = mill->s.id;
    // Disposing the mill removes its industry from the ID map and nulls the tenant's pointer, so
    // no structure keeps a reference to the freed industry.
    dispose(&mill->s.d);
    EXPECT_EQ(tenant->industry, nullptr);
    EXPECT_EQ(cgvIDMapGet(&cgvScene->industryIDs, industryID), nullptr);
    EXPECT_EQ(cgvIDMapGet(&cgvScene->structureIDs, millID), nullptr);
    for (int y = 20; y < 24; y++)
        for (int x = 20; x < 24; x++) EXPECT_EQ(map->owners[y][x], nullptr);
    // The action on the gone industry is a missing ID, not a write to freed memory.
    NetPowerLimit limit{industryID, 3};
    Failure f = failureOf([&] { netPowerLimit(cgvScene, &limit); });
    EXPECT_EQ(f.type, EX_NOT_FOUND);
    EXPECT_EQ(f.message, "The industry no longer exists.");
    dispose(&cgvScene->disposable);
}

TEST_F(StructureTest, BadStructureAndIndustryRecordsAreRefusedAndLeakNothing) {
    struct Case {
        const char *name;
        // spoil puts a recognisable value into the scene so patch can find that spot in the saved
        // bytes. Either step may be null.
        void (*spoil)(CGVScene *);                      // before saving
        void (*patch)(std::vector<uint8_t> &);          // after saving
        uint32_t type;
        std::string message;
    };
    static const KivDeclaration MISSING = {KIV_DECL_FUNCTION, 0, nullptr, "noSuchRead", {}};
    static const KivDeclaration NOT_A_READER = {KIV_DECL_FUNCTION, 0, nullptr, "cgvMapTablesInit", {}};
    // Points structure 1's reader at a given declaration. The case lambdas must convert to plain
    // function pointers, so they cannot capture this; they reach it through the static readerOf
    // instead.
    auto reader = [](CGVScene *c, const KivDeclaration *d) {
        static_cast<CGVStructure *>(cgvIDMapGet(&c->structureIDs, 1))->reader = d;
    };
    static auto *readerOf = +reader;
    const Case cases[] = {
        {"reader missing", [](CGVScene *c) { readerOf(c, &MISSING); }, nullptr, EX_BAD_DATA,
         "Structure read function noSuchRead does not exist"},
        {"registry function that reads no structure", [](CGVScene *c) { readerOf(c, &NOT_A_READER); }, nullptr,
         EX_BAD_DATA, "cgvMapTablesInit is not a structure read function"},
        {"function not reflected as a reader", [](CGVScene *c) { readerOf(c, &structurekit::TEST_PLAIN); }, nullptr,
         EX_BAD_DATA, "testPlainRead is not a structure read function"},
        {"industry index out of range", nullptr,
         [](std::vector<uint8_t> &b) {
             // The word right after the first "testMillRead" is set to 7, which the load refuses
             // as out of bounds against 7 industries.
             size_t at = find(b, "testMillRead", 12);
             put32(b, at + 12, 7);
         },
         EX_BAD_DATA, "Industry ID out of bounds: 7/7"},
        {"kind record version", nullptr,
         [](std::vector<uint8_t> &b) {
             size_t at = find(b, "testMillRead", 12);
             // The second word after the name, 16 bytes on, is the kind's record version; 9 is
             // refused.
             put32(b, at + 16, 9);
         },
         EX_BAD_DATA, "Unsupported version 9"},
        {"negative stock",
         [](CGVScene *c) { static_cast<CGVIndustry *>(cgvIDMapGet(&c->industryIDs, 2))->stock[5] = 0x7A5A5A5A; },
         [](std::vector<uint8_t> &b) {
             // The marker stored in stock[5] is found in the bytes and replaced with -5, so the
             // refusal names good 5.
             uint32_t marker = 0x7A5A5A5A;
             put32(b, find(b, &marker, 4), uint32_t(-5));
         },
         EX_BAD_DATA, "Negative stock -5 of good 5"},
        {"industry version",
         [](CGVScene *c) { static_cast<CGVIndustry *>(cgvIDMapGet(&c->industryIDs, 2))->stock[0] = 0x7A5A5A5A; },
         [](std::vector<uint8_t> &b) {
             uint32_t marker = 0x7A5A5A5A;
             // Ore is good 0 and its stock follows the version and the mask, so the version word
             // sits 8 bytes before the marker.
             put32(b, find(b, &marker, 4) - 8, 2);  // Ore comes first: version, mask, Ore
         },
         EX_BAD_DATA, "Unsupported industry version 2"},
        {"power limit above a byte",
         [](CGVScene *c) {
             auto *in = static_cast<CGVIndustry *>(cgvIDMapGet(&c->industryIDs, 2));
             in->powerCarry = 0x6B6B6B6B;
         },
         [](std::vector<uint8_t> &b) {
             uint32_t marker = 0x6B6B6B6B;
             // The power limit is read 8 bytes after the carry's marker. 256 does not fit in a
             // byte, so it is refused.
             put32(b, find(b, &marker, 4) + 8, 256);
         },
         EX_BAD_DATA, "Bad power limit 256"},
        {"counter count beyond the data",
         [](CGVScene *c) {
             auto *in = static_cast<CGVIndustry *>(cgvIDMapGet(&c->industryIDs, 2));
             in->powerCarry = 0x6B6B6B6B;
         },
         [](std::vector<uint8_t> &b) {
             uint32_t marker = 0x6B6B6B6B;
             // The counter count sits 12 bytes after the marker. 0x10000000 is 268435456, far more
             // counters than the remaining bytes could hold.
             put32(b, find(b, &marker, 4) + 12, 0x10000000);
         },
         EX_BAD_DATA, "Too many industry counters: 268435456"},
        {"counter name cut",
         [](CGVScene *c) {
             auto *in = static_cast<CGVIndustry *>(cgvIDMapGet(&c->industryIDs, 2));
             lhMapPut(&in->savedCounters, "abcdefgh", value64I(4));
         },
         [](std::vector<uint8_t> &b) {
             size_t at = find(b, "abcdefgh", 8);
             // The length word just before the name is raised to 0x1000 (4096), so reading the
             // string runs off the end and fails as EX_IO, not EX_BAD_DATA.
             put32(b, at - 4, 0x1000);  // a name longer than what follows
         },
         EX_IO, "End of file reading string of length 4096"},
    };
    for (const Case &c : cases) {
        game();
        buildStructureWorld();
        play(0);
        if (c.spoil) c.spoil(cgvScene);
        std::vector<uint8_t> bytes = scenekit::saveBytes();
        if (c.patch) c.patch(bytes);
        Failure f;
        {
            // The hooks are scoped around the load alone, so the live count covers only
            // allocations made and left by the failed load.
            CountingHooks hooks;
            f = loadFails(bytes);
            EXPECT_EQ(CountingHooks::live, 0) << c.name;
        }
        EXPECT_EQ(f.type, c.type) << c.name;
        EXPECT_EQ(f.message, c.message) << c.name;
        dispose(&cgvScene->disposable);
    }
}

TEST_F(StructureTest, AStockAboveItsCapacityIsCutOnLoad) {
    game();
    structurekit::TestMill *mill = structurekit::testMillNew(20, 20);
    // The mill's Goods capacity is 50000, so the 90000 saved must come back cut to 50000, while
    // Metal, under its capacity, comes back as saved.
    mill->s.industry->stock[GOOD_GOODS] = 90000;  // capacity 50000
    mill->s.industry->stock[GOOD_METAL] = 700;
    // The core industry has no structure, so no capacity applies and its stock must pass the load
    // unchanged.
    cgvScene->coreIndustry->stock[4] = 123456;  // no structure: no capacity to cut to
    std::vector<uint8_t> bytes = scenekit::saveBytes();
    CGVScene *old = cgvScene;
    CGVScene *b = loadInto(sceneSpareRecord(), bytes);
    dispose(&old->disposable);
    cgvScene = b;
    auto *back = static_cast<structurekit::TestMill *>(cgvIDMapGet(&b->structureIDs, 4));  // after the docks and the town hall
    EXPECT_EQ(back->s.industry->stock[GOOD_GOODS], 50000);
    EXPECT_EQ(back->s.industry->stock[GOOD_METAL], 700);
    EXPECT_EQ(b->coreIndustry->stock[4], 123456);
    dispose(&b->disposable);
}

TEST_F(StructureTest, GroundVerticesOnTheBorderFollowTheTerrain) {
    game();
    CGVMap *map = &cgvScene->map;
    // Heights are indexed [y][x]. Mesh x and y from -1 to 1 map onto the 2 x 2 rectangle as tile
    // 11 + x and 11 + y, so (-1, -1) falls on (10, 10) and (1, 0) on (12, 11).
    map->heights[10][10] = 12;  // (10, 10)
    map->heights[11][12] = 9;   // (12, 11)
    map->heights[12][10] = 16;  // (10, 12)
    // Position and normal per vertex: a border corner, a border edge, an inner ground
    // vertex and a vertex above the ground.
    float vertices[4 * 6] = {-1, -1, 0, 0, 0, 9,  1, 0, 0, 0, 0, 9,  0, 0, 0, 0, 0, 9,  -1, -1, 0.5f, 0, 0, 9};
    const float original[4 * 6] = {-1, -1, 0, 0, 0, 9, 1, 0, 0, 0, 0, 9, 0, 0, 0, 0, 0, 9, -1, -1, 0.5f, 0, 0, 9};
    OVOAttribute layout[2] = {{0x8074, 0, 3}, {0x8075, 3, 3}};
    OVO model{};
    model.attributeCount = 2;
    model.attributes = layout;
    model.stride = 6;
    model.vertexCount = 4;
    model.vertices = vertices;
    // Positions and normals interleave in one array. The 24-byte stride is six floats, so each
    // normal starts three floats after its position.
    MeshAttribute attributes[2] = {{VA_POSITION, 3, DT_FLOAT, 24, vertices}, {VA_NORMAL, 3, DT_FLOAT, 24, vertices + 3}};
    CountingHooks hooks;
    Mesh src, dst, turned;
    meshInitN(&src, MeshDraw{PT_TRIANGLES, 0, 4, nullptr}, 2, attributes);
    CGVRect rect{10, 10, 2, 2};
    // With base height 8, the corner's height 12 becomes z = (12 - 8) / 4 = 1 and (12, 11)'s
    // height 9 becomes 0.25. Only ground vertices on the border move.
    cgvStructureAdjustMeshToGround(&cgvScene->map, &dst, &src, &model, &rect, 8, 0, true);
    const auto *v = static_cast<const float *>(dst.attributes[0].pointer);
    // The result is written to a new buffer; the memcmp below confirms the source vertices are
    // left as they were.
    ASSERT_NE(v, vertices);
    EXPECT_EQ(dst.attributes[1].pointer, v + 3);
    EXPECT_EQ(dst.draw.count, 4);
    const float want[4 * 6] = {-1, -1, 1,    -0.25f, -0.25f, 1,  // corner (10, 10): (12 - 8) / 4
                               1,  0,  0.25f, 0,     0,      1,  // (12, 11): 0.25, flat normal
                               0,  0,  0,     0,     0,      9,  // inside: unchanged
                               -1, -1, 0.5f,  0,     0,      9};  // above ground: unchanged
    for (int i = 0; i < 24; i++) EXPECT_FLOAT_EQ(v[i], want[i]) << i;
    EXPECT_EQ(std::memcmp(vertices, original, sizeof original), 0);
    // A quarter turn: the first vertex lands on corner (10, 12); without normals they stay.
    cgvStructureAdjustMeshToGround(&cgvScene->map, &turned, &src, &model, &rect, 8, 1, false);
    const auto *t = static_cast<const float *>(turned.attributes[0].pointer);
    EXPECT_FLOAT_EQ(t[2], 2.0f);
    EXPECT_FLOAT_EQ(t[3], 0.0f);
    EXPECT_FLOAT_EQ(t[5], 9.0f);
    dispose(&turned.d);
    dispose(&dst.d);
    dispose(&src.d);
    // All three meshes have been disposed, so no allocation counted since the hooks were set may
    // remain.
    EXPECT_EQ(CountingHooks::live, 0);
    dispose(&cgvScene->disposable);
}

TEST_F(StructureTest, HoverLabelAndVisibilityOnScreen) {
    game();
    structurekit::TestMill *mill = structurekit::testMillNew(20, 20);
    gk::recordGL();
    TextState text{};
    cgvStructurePaintNameAt(&mill->s, &text, 0x80204080u, 100.7, 50.2);
    ASSERT_GT(text.width, 0);
    ASSERT_EQ(gk::rec.primitives.size(), 1u);
    const gk::Primitive &box = gk::rec.primitives[0];
    ASSERT_EQ(box.vertices.size(), 4u);
    EXPECT_EQ(box.vertices[0].colour.argb, 0x80204080u);
    // The anchor 100.7, 50.2 is cut to 100, 50. The box starts width / 2 + 2 left of it and height
    // + 1 above it, then spans width + 4 by height + 2.
    float left = float(100 - text.width / 2 - 2), top = float(50 - text.height - 1);
    EXPECT_FLOAT_EQ(box.vertices[1].ax, left);
    EXPECT_FLOAT_EQ(box.vertices[1].ay, top);
    EXPECT_FLOAT_EQ(box.vertices[2].ax, left + float(text.width + 4));
    EXPECT_FLOAT_EQ(box.vertices[2].ay, top + float(text.height + 2));
    ASSERT_EQ(gk::rec.texts.size(), 1u);
    EXPECT_FLOAT_EQ(gk::rec.texts[0].x, 100.0f);
    EXPECT_FLOAT_EQ(gk::rec.texts[0].y, 50.0f);
    EXPECT_EQ(gk::rec.texts[0].colour.argb, 0xFFFFFFFFu);
    EXPECT_TRUE(gk::rec.matrixStack.empty());  // the matrix is restored
    EXPECT_FLOAT_EQ(gk::rec.tx, 0.0f);
    textStateDestroy(&text);
    guiGLReset();

    // A 4 x 4 structure seen in an 800 x 600 view at zoom 100: r = 8.49, r2 = 1.30 x model
    // height + r / 2.
    struct Case {
        double px, py, modelHeight;
        bool want;
    };
    // Left and right use r = 8.49: -8 and 808 are in, -8.5 and 809 are out. Top and bottom use r2
    // = 1.30 + 4.245 = 5.545 at height 1, so -5 and 605 are in and -5.6 and 606 are out.
    const Case cases[] = {
        {400, 300, 1, true},  {-8, 300, 1, true},   {-8.5, 300, 1, false}, {808, 300, 1, true},
        {809, 300, 1, false}, {400, -5, 1, true},   {400, -5.6, 1, false}, {400, -5.6, 2, true},
        {400, 605, 1, true},  {400, 606, 1, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(cgvStructureVisibleProjected(c.px, c.py, 800, 600, 100, 4, 4, c.modelHeight), c.want)
            << c.px << ", " << c.py;
    // At zoom 0 even the centre of the view counts as not visible.
    EXPECT_FALSE(cgvStructureVisibleProjected(400, 300, 800, 600, 0, 4, 4, 1));
    dispose(&cgvScene->disposable);
}

TEST_F(StructureTest, ViewsOpenWindowsAndLabelNamedStructures) {
    game();
    static int selected;
    selected = 0;
    structurekit::TestMill *mill = structurekit::testMillNew(20, 20);
    ASSERT_NE(cgvViewServices.structureSelect, nullptr);
    ASSERT_NE(cgvViewServices.structureHover, nullptr);
    // With no select function set, the service reports it opened nothing. Once one is set, it
    // calls it once and reports true.
    EXPECT_FALSE(cgvViewServices.structureSelect(&mill->s, 21, 21));  // no window to open
    mill->s.select = [](CGVStructure *) { selected++; };
    EXPECT_TRUE(cgvViewServices.structureSelect(&mill->s, 21, 21));
    EXPECT_EQ(selected, 1);
    // The label of a named structure at the camera's projection; none for an unnamed one
    // or where the camera projects nothing.
    CGVView *view = &cgvScene->screen->camera.v;
    view->c.w = cgvScene->screen->desktop.c.w = 640;
    view->c.h = cgvScene->screen->desktop.c.h = 480;
    cgvViewUpdateModelview(view);
    cgvViewUpdateProjection(view);
    gk::recordGL();
    TextState label{};
    mill->s.flags = CGV_TRAITS_INDUSTRY;
    cgvViewServices.structureHover(&mill->s, &label);
    size_t named = gk::rec.texts.size();
    // Clearing only the named bit must stop the label. Equal text counts before and after show the
    // unnamed call drew nothing.
    mill->s.flags &= ~CGV_STRUCT_NAMED;
    cgvViewServices.structureHover(&mill->s, &label);
    EXPECT_EQ(gk::rec.texts.size(), named);
    textStateDestroy(&label);
    guiGLReset();
    Rectangle frame = cgvViewFrame(view);
    ASSERT_EQ(frame.w, 640);
    EXPECT_EQ(named, 1u);
    // A structure at the focus is on screen; one far from it at this zoom is not.
    V3 focus = vsGet(view->focus);
    // A 4 x 4 rectangle centred on the focus is on screen; one at the map's corner is off screen
    // at this zoom.
    CGVRect atFocus{int32_t(focus.x) - 2, int32_t(focus.y) - 2, 4, 4}, far{0, 0, 4, 4};
    EXPECT_TRUE(cgvStructureVisibleInView(view, &atFocus, 0, 1.0));
    EXPECT_FALSE(cgvStructureVisibleInView(view, &far, 0, 1.0));
    EXPECT_EQ(cgvStructureVisible(cgvScene, 0, 0, 4, 4, 0, 1.0), false);
    dispose(&cgvScene->disposable);
}

TEST_F(StructureTest, TheTileBuilderAsksTheOwnerToPaintItsGround) {
    game();
    static int calls;
    static bool track;
    calls = 0;
    structurekit::TestMill *mill = structurekit::testMillNew(20, 20);
    ASSERT_NE(cgvTileGroundHook, nullptr);
    TileRecord rec{1, 1, 21, 21, 4, 4, 4, 4, 0};
    // With no tileGround set on the mill, the hook returns without calling anything.
    cgvTileGroundHook(nullptr, &mill->s, &rec, &rec, false, 0x00D00000u);  // no slot: nothing
    mill->s.tileGround = [](CGVTileLayers *, const TileRecord *r, const TileRecord *, bool hasTrack, uint32_t) {
        calls++;
        track = hasTrack;
        EXPECT_EQ(r->x, 21);
    };
    cgvTileGroundHook(nullptr, &mill->s, &rec, &rec, false, 0x00D00000u);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(track);
    // Only the tile word differs between the two calls. The first word makes the hook pass
    // hasTrack false, the second true.
    cgvTileGroundHook(nullptr, &mill->s, &rec, &rec, false, 0x00F00001u);
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(track);
    dispose(&cgvScene->disposable);
}

// Every kind keeps the stock it holds across a save and a load, full to its capacities: the
// goods and capacities come from the kind, not the file, and are in place before the loaded
// stock is cut to them.
TEST_F(NamedKindTest, EveryKindKeepsItsStockAcrossALoad) {
    MarkovChain *storageNames = cgvStorageNames;
    cgvStorageNames = &structurekit::names;
    game();
    CGVMap *map = &cgvScene->map;
    auto industry = [] { return cgvIndustryNewL(__func__, "tests", __LINE__, cgvScene); };
    // A free square of n + 2 tiles a side (a margin around the kind's n), scanned row by row.
    auto spot = [&](int32_t n, int32_t *x, int32_t *y) {
        for (int32_t sy = 2; sy + n + 2 < int32_t(map->height); sy += 2)
            for (int32_t sx = 2; sx + n + 2 < int32_t(map->width); sx += 2) {
                bool free = true;
                for (int32_t ty = sy; ty < sy + n + 2 && free; ty++)
                    for (int32_t tx = sx; tx < sx + n + 2 && free; tx++) free = !map->owners[ty][tx];
                if (free) {
                    *x = sx + 1, *y = sy + 1;
                    return;
                }
            }
        FAIL() << "no room for " << n;
    };
    auto deposit = [&](int32_t x, int32_t y, uint32_t type) {
        CGVDeposit d{uint16_t(x), uint16_t(y), type, {}};
        pListAddV(&map->deposits, 1, &d);
    };
    int32_t x = 0, y = 0;
    for (uint32_t k = 0; k < CGV_PRODUCTION_KIND_COUNT; k++) {
        spot(int32_t(cgvProductionKinds[k].size), &x, &y);
        cgvProductionNewL(__func__, "tests", __LINE__, cgvScene, k, x, y, industry());
    }
    // Mines and derricks need a deposit of their type inside their footprint, so one is added
    // before each is built.
    spot(6, &x, &y), deposit(x + 2, y + 2, DEPOSIT_TYPE_MINERAL);
    stripMineNewL(__func__, "tests", __LINE__, cgvScene, x, y, industry());
    spot(4, &x, &y), deposit(x + 1, y + 1, DEPOSIT_TYPE_ORE);
    ironOreMineNewL(__func__, "tests", __LINE__, cgvScene, x, y, industry());
    spot(2, &x, &y), deposit(x + 1, y + 1, DEPOSIT_TYPE_OIL);
    oilDerricksNewL(__func__, "tests", __LINE__, cgvScene, x, y, industry());
    spot(3, &x, &y), farmNewL(__func__, "tests", __LINE__, cgvScene, x, y, industry());
    spot(3, &x, &y), loggingCampNewL(__func__, "tests", __LINE__, cgvScene, x, y, industry());
    spot(4, &x, &y), fuelRefineryNewL(__func__, "tests", __LINE__, cgvScene, x, y, industry());
    spot(4, &x, &y), geothermalNewL(__func__, "tests", __LINE__, cgvScene, x, y, industry());
    spot(6, &x, &y), windFarmNewL(__func__, "tests", __LINE__, cgvScene, x, y, industry(), 2);
    spot(7, &x, &y), solarFarmNewL(__func__, "tests", __LINE__, cgvScene, x, y, industry(), 2);
    spot(4, &x, &y), powerPlantNewL(__func__, "tests", __LINE__, cgvScene, x, y, industry());
    spot(7, &x, &y);
    // The dam needs high ground at its west side and water at its east, so those heights are set
    // before it is built.
    for (int32_t k = 2; k <= 4; k++) {  // a mountainside with the sea on its east
        map->heights[y + k][x] = uint8_t(map->seaLevel + 5);
        map->heights[y + k][x + 6] = uint8_t(map->seaLevel - 1);
    }
    damNewL(__func__, "tests", __LINE__, cgvScene, x, y, industry(), 1);
    spot(3, &x, &y);
    CGVStructure *storage = cgvStorageNewL(__func__, "tests", __LINE__, cgvScene, x, y, industry());
    cgvStorageUnitNewL(__func__, "tests", __LINE__, cgvScene, x + 1, y, 0, RES_FUEL, storage->industry);
    cgvStorageUnitNewL(__func__, "tests", __LINE__, cgvScene, x, y + 1, 3, RES_ORE, storage->industry);
    spot(4, &x, &y), cgvTrainCoreNewL(__func__, "tests", __LINE__, cgvScene, x, y, 0, cgvScene->coreIndustry);
    ASSERT_FALSE(HasFailure());

    // Every industry full, each good to the capacity its kind gives it.
    std::vector<std::pair<uint32_t, std::vector<int32_t>>> full;
    for (LHMapEntry *e = cgvScene->industryIDs.map.first; e; e = e->next) {
        auto *in = static_cast<CGVIndustry *>(e->value.p);
        std::vector<int32_t> stock(CGV_RESOURCE_COUNT);
        // Each good with a capacity is filled to exactly that capacity, and the rest set to 0. A
        // load that cut stock before the kind's capacities were in place would come back lower.
        for (uint32_t g = 0; g < CGV_RESOURCE_COUNT; g++) stock[g] = in->stock[g] = in->capacity[g] > 0 ? in->capacity[g] : 0;
        full.push_back({in->id, stock});
    }
    // At least one industry per production kind plus the 14 other industries made here must exist,
    // so no kind went untested.
    ASSERT_GE(full.size(), size_t(CGV_PRODUCTION_KIND_COUNT) + 14);
    std::vector<uint8_t> bytes = scenekit::saveBytes();
    CGVScene *old = cgvScene;
    CGVScene *b = loadInto(sceneSpareRecord(), bytes);
    dispose(&old->disposable);
    cgvScene = b;
    for (const auto &[id, stock] : full) {
        auto *in = static_cast<CGVIndustry *>(cgvIDMapGet(&b->industryIDs, id));
        ASSERT_NE(in, nullptr) << id;
        const char *kind = in->owner ? in->owner->d.name : "(no structure)";
        for (uint32_t g = 0; g < CGV_RESOURCE_COUNT; g++)
            EXPECT_EQ(in->stock[g], stock[g]) << kind << ", good " << g;
    }
    dispose(&b->disposable);
    // Puts back the storage name generator saved at the start, so later tests get the one they
    // expect.
    cgvStorageNames = storageNames;
}
