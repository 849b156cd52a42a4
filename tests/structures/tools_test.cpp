// The player's tools on a small test world: the Train Core placement (its size, its
// confirmation, a second core), demolition with its refunds and refusals, storage buildings
// and units, landscaping with its span and undo, the display toggles, the structure
// placement tool with descriptors of the test's own, and every tool's action on two lockstep
// scenes and after save, load and continue.
#include <cstring>

#include "Vorn/src/Exception.h"
#include "src/CGVNetMessage.h"
#include "src/StateHash.h"
#include "src/gui/GUI.h"
#include "src/structures/RailCost.h"
#include "src/structures/Storage.h"
#include "src/cards/Card.h"
#include "src/tool/CardTools.h"
#include "src/tool/CoreTools.h"
#include "src/tool/Destruction.h"
#include "src/tool/DisplayTools.h"
#include "src/tool/Landscaping.h"
#include "src/tool/RailConstruction.h"
#include "src/tool/StorageTools.h"
#include "src/tool/StructureBuild.h"
#include "testkit/FailureKit.h"
#include "src/SceneScreen.h"
#include "tests/structures/RailTestKit.h"

// Descriptors that `cgvNetActionImpl` receives next to each action struct. The helpers below pair
// each struct with its matching descriptor.
extern const KivDeclaration KIV_STRUCT_NetCorePlacement, KIV_STRUCT_NetDestroy, KIV_STRUCT_NetStorageBuild,
    KIV_STRUCT_NetLandscape, KIV_STRUCT_NetRBDrawLine, KIV_STRUCT_NetSBDestroy;

namespace {

using rtk::at;

// The fixture levels the test world in `SetUp` and raises the Train Core industry's room and
// stock. The static helpers send each tool's action through the network action path, on whatever
// scene `cgvScene` points to at the call.
class ToolsTest : public rtk::RailTest {
protected:
    // The base setup runs first and `game()` comes before the map edits, so the terrain, tile and
    // vegetation changes act on the scene the tests use.
    void SetUp() override {
        RailTest::SetUp();
        game();
        sea = cgvScene->map.seaLevel;
        // Open level land: no trees, no slopes.
        CGVMap *m = &cgvScene->map;
        // (The corners of the buildings already standing keep their heights: the buildings
        // keep the ground height they were built at.)
        auto owned = [m](int64_t x, int64_t y) {
            // Corner loops reach one past the last tile, so this range check lets corners on the
            // far edges ask only about tiles that exist.
            return x >= 0 && y >= 0 && x < m->width && y < m->height && m->owners[y][x];
        };
        // Heights hold one more corner than tiles on each axis. Corner (x, y) touches tiles
        // (x-1..x, y-1..y), and it is set to `sea + 2` only when none of those four is owned.
        for (int64_t y = 0; y <= m->height; y++)
            for (int64_t x = 0; x <= m->width; x++)
                if (!owned(x, y) && !owned(x - 1, y) && !owned(x, y - 1) && !owned(x - 1, y - 1))
                    m->heights[y][x] = uint8_t(sea + 2);
        // Tiles with no owning structure are emptied, so track or other content from the base
        // world cannot block the tools.
        for (uint32_t y = 0; y < m->height; y++)
            for (uint32_t x = 0; x < m->width; x++)
                if (!m->owners[y][x]) m->tiles[y][x] = 0;
        // Clearing the vegetation list removes trees, which could otherwise block placements or
        // add costs.
        pListClear(&m->vegetationList);
        // `TearDown` restores this storage name source, so other tests keep the usual generator.
        cgvStorageNames = &structurekit::names;
        // The industry's real capacity is saved before it is raised. The lockstep test copies it
        // back before it places the core.
        std::memcpy(capacity, cgvScene->coreIndustry->capacity, sizeof capacity);
        // All 16 goods get a capacity of 100000000 and a stock of 10000000, so no action in these
        // tests fails for lack of goods unless a test lowers a stock itself.
        for (uint32_t i = 0; i < 16; i++) {
            cgvScene->coreIndustry->capacity[i] = 100000000;
            cgvScene->coreIndustry->stock[i] = 10000000;
        }
    }
    // The storage name pointer is set back before the base teardown, which may still use the
    // scene.
    void TearDown() override {
        cgvStorageNames = &nameGens.storage;
        RailTest::TearDown();
    }
    CGVStash capacity;
    uint8_t sea = 0;
    static int32_t stock(uint32_t g) { return cgvScene->coreIndustry->stock[g]; }
    static const char *lastMessage() { return cgvScene->screen->errorMessages.text; }
    // Sends a 4 by 4 rectangle, the only size the core placement accepts.
    static void placeCore(int32_t x, int32_t y) {
        NetCorePlacement a{Rectangle{x, y, 4, 4}, false};
        cgvNetActionImpl(cgvScene, &KIV_STRUCT_NetCorePlacement, &a);
    }
    static void destroy(CGVCursor a, CGVCursor b) {
        NetDestroy d{a, b};
        cgvNetActionImpl(cgvScene, &KIV_STRUCT_NetDestroy, &d);
    }
    // One cursor serves as both ends, so each call touches a single tile. `rem` asks for removal
    // of a building instead of its construction.
    static void storage(CGVCursor c, int32_t mode, bool rem = false) {
        NetStorageBuild s{c, c, mode, rem};
        cgvNetActionImpl(cgvScene, &KIV_STRUCT_NetStorageBuild, &s);
    }
    // Lays track in multi mode with signals spaced 4 apart. `electrified` chooses between plain
    // track and the electrified track that refunds more on demolition.
    static void track(CGVCursor a, CGVCursor b, bool electrified = false) {
        NetRBDrawLine l{};
        l.start = a;
        l.cur = b;
        l.mode = RCM_MULTI;
        l.signalSpacing = 4;
        l.electrified = electrified;
        cgvNetActionImpl(cgvScene, &KIV_STRUCT_NetRBDrawLine, &l);
    }
};

// Three bad sizes are tried: too large, too small, and zero height.
TEST_F(ToolsTest, CorePlacementTakesOnlyTheCoresOwnSizeAndOnlyOnce) {
    // A peer's rectangle of another size builds nothing.
    for (Rectangle r : {Rectangle{10, 10, 40, 40}, Rectangle{10, 10, 1, 1}, Rectangle{10, 10, 4, 0}}) {
        NetCorePlacement a{r, false};
        // The refusal is written to stderr, so the lambda captures it to check for "refused".
        std::string err = [&] {
            testing::internal::CaptureStderr();
            cgvNetActionImpl(cgvScene, &KIV_STRUCT_NetCorePlacement, &a);
            return testing::internal::GetCapturedStderr();
        }();
        EXPECT_EQ(cgvScene->coreStructure, nullptr) << r.w;
        EXPECT_NE(err.find("refused"), std::string::npos);
    }
    placeCore(10, 10);
    ASSERT_NE(cgvScene->coreStructure, nullptr);
    // Tile (12, 12) lies inside the 10..13 footprint, so it must be owned by the new core.
    EXPECT_EQ(cgvScene->map.owners[12][12], reinterpret_cast<CGVStructure *>(cgvScene->coreStructure));
    // The second placement fails in the scan, whoever issued it first.
    Disposable *first = cgvScene->coreStructure;
    // A second core at another place is refused and keeps the first one's pointer. The reason goes
    // to the screen's error message.
    placeCore(30, 30);
    EXPECT_EQ(cgvScene->coreStructure, first);
    EXPECT_STREQ(lastMessage(), "The core has already been placed.");
}

// With `mandatory` set and no contract selected, the release opens a confirmation and builds
// nothing until Yes.
TEST_F(ToolsTest, CorePlacementToolAsksBeforeChoosingAContractAndEndsOncePlaced) {
    corePlacementEnable(nullptr);
    EXPECT_EQ(ctMode(), uint32_t(CT_MODE_PLACE_X));
    cgvScene->contracts.mandatory = 1;
    cgvScene->contracts.selection = 0;
    cpMouseAt(at(20, 20), GUI_MOUSE_HOVER);
    cpMouseAt(at(20, 20), GUI_MOUSE_RELEASED);
    EXPECT_TRUE(cpConfirmOpen());
    EXPECT_EQ(cgvScene->coreStructure, nullptr);
    cpConfirmYes();
    EXPECT_FALSE(cpConfirmOpen());
    ASSERT_NE(cgvScene->coreStructure, nullptr);
    // The clicked tile was 20, and the core's west edge lands two tiles west of it.
    EXPECT_EQ(reinterpret_cast<CGVStructure *>(cgvScene->coreStructure)->x, 18);
    EXPECT_EQ(ctMode(), uint32_t(CT_MODE_NONE)) << "the tool ends with the placement";
    EXPECT_EQ(cgvScene->screen->currentTool, nullptr);
}

// With no contract required, a held bonus card alone opens the confirmation.
TEST_F(ToolsTest, CorePlacementToolAsksWhileABonusCardIsHeldAndNoKeepsTheTool) {
    corePlacementEnable(nullptr);
    cgvScene->contracts.mandatory = 0;
    ASSERT_NE(cardAppend(cgvScene, cardByDeclarationName("damCard"), true), nullptr);
    cpMouseAt(at(20, 20), GUI_MOUSE_RELEASED);
    ASSERT_TRUE(cpConfirmOpen());
    EXPECT_STREQ(cpConfirmText(),
                 "You still have a bonus card available for use.\nBonus card effects may be delayed if the Train "
                 "Core is placed first.\nIs this okay?");
    cpConfirmNo();
    EXPECT_FALSE(cpConfirmOpen());
    EXPECT_EQ(cgvScene->coreStructure, nullptr);
    EXPECT_EQ(ctMode(), uint32_t(CT_MODE_PLACE_X)) << "No leaves the tool running";
    // Without a chosen contract the contracts' question comes first, bonus card or not.
    cgvScene->contracts.mandatory = 1;
    cgvScene->contracts.selection = 0;
    cpMouseAt(at(20, 20), GUI_MOUSE_RELEASED);
    ASSERT_TRUE(cpConfirmOpen());
    EXPECT_NE(std::string(cpConfirmText()).find("You have not chosen any contracts."), std::string::npos);
    cpConfirmYes();
    EXPECT_NE(cgvScene->coreStructure, nullptr);
}

// `DestructionState` takes both cursor ends, the cost stash to fill and the validity flag, all of
// which the scan writes to.
TEST_F(ToolsTest, DemolitionRefundsTrackAndReportsTheFirstProblem) {
    CGVStash cost{};
    uint8_t valid = 0;
    CGVCursor a = at(5, 5), b = at(9, 9);
    DestructionState st{&a, &b, 0, 0, 0, cost, &valid, cgvScene};
    // An empty area returns `DS_NOTHING` and still sets `valid`. The real action then only reports
    // the message.
    EXPECT_EQ(cgvDestructionScan(&st, false), DS_NOTHING);
    EXPECT_TRUE(valid) << "nothing to do still previews";
    destroy(a, b);
    EXPECT_STREQ(lastMessage(), "There is nothing to demolish here");
    // One electrified straight refunds 2 Metal a tile; two corner pieces 1.5 Metal.
    track(at(5, 7), at(9, 7), true);
    // The tile word is written directly to make a corner piece at (5, 9) inside the area.
    cgvMapSetTile(&cgvScene->map, 5, 9, 0x0020000Cu);
    int32_t metal = stock(GOOD_METAL);
    std::memset(cost, 0, sizeof cost);
    EXPECT_EQ(cgvDestructionScan(&st, false), DS_OK);
    // Refunds come out as negative cost: 5 straights at 2000 each is 10000, plus 1500 for the
    // corner, gives -11500.
    EXPECT_EQ(cost[GOOD_METAL], -5 * 2000 - 1500);
    // A train on one tile: the others are cleared and the demolition succeeds.
    rtk::occupy(6, 7, rtk::fakeTrain());
    destroy(a, b);
    EXPECT_EQ(cgvScene->map.tiles[7][5], 0u);
    EXPECT_NE(cgvScene->map.tiles[7][6], 0u);
    EXPECT_EQ(cgvScene->map.tiles[9][5], 0u);
    EXPECT_EQ(stock(GOOD_METAL), metal + 4 * 2000 + 1500);
    rtk::occupy(6, 7, nullptr);
    // Off the map.
    CGVCursor off{CGV_CURSOR_NONE, CGV_CURSOR_NONE, 0, 0};
    DestructionState outside{&off, &b, 0, 0, 0, cost, &valid, cgvScene};
    EXPECT_EQ(cgvDestructionScan(&outside, false), DS_OUTSIDE);
    CGVCursor far1 = at(-50, -50), far2 = at(-40, -40);
    DestructionState beyond{&far1, &far2, 0, 0, 0, cost, &valid, cgvScene};
    EXPECT_EQ(cgvDestructionScan(&beyond, false), DS_OUTSIDE);
}

TEST_F(ToolsTest, DemolitionAndStorageWithoutATrainCoreIndustryPayNothing) {
    track(at(5, 7), at(9, 7));
    CGVIndustry *core = cgvScene->coreIndustry;
    // With no core industry the demolition still clears the track, but the storage building,
    // having nothing to pay from, is not built. The pointer is restored afterwards, before
    // teardown.
    cgvScene->coreIndustry = nullptr;
    destroy(at(5, 7), at(9, 7));
    EXPECT_EQ(cgvScene->map.tiles[7][5], 0u);
    storage(at(30, 30), STORAGE_MODE_BUILDING);
    EXPECT_EQ(cgvScene->map.owners[30][30], nullptr) << "nothing to pay with: lacking";
    cgvScene->coreIndustry = core;
}

TEST_F(ToolsTest, StructureRemovalTakesOnlyWhatTheRailBuilderRemoves) {
    placeCore(10, 10);
    storage(at(30, 30), STORAGE_MODE_BUILDING);
    // Both the core and a storage building are refused through the rail builder's removal action,
    // each with "cannot be removed" on stderr.
    for (uint32_t id : {reinterpret_cast<CGVStructure *>(cgvScene->coreStructure)->id, cgvScene->map.owners[30][30]->id}) {
        NetSBDestroy d{id, true};
        testing::internal::CaptureStderr();
        cgvNetActionImpl(cgvScene, &KIV_STRUCT_NetSBDestroy, &d);
        EXPECT_NE(testing::internal::GetCapturedStderr().find("cannot be removed"), std::string::npos);
    }
    EXPECT_NE(cgvScene->coreStructure, nullptr);
    EXPECT_NE(cgvScene->map.owners[30][30], nullptr);
}

TEST_F(ToolsTest, StorageBuildingsAndUnits) {
    int32_t lumber = stock(GOOD_LUMBER);
    storage(at(30, 30), STORAGE_MODE_BUILDING);
    CGVStructure *building = cgvScene->map.owners[30][30];
    ASSERT_NE(building, nullptr) << lastMessage();
    EXPECT_EQ(building->flags, uint32_t(CGV_TRAITS_STORAGE));
    // A storage building costs 100000 units of Lumber from the core's stock.
    EXPECT_EQ(stock(GOOD_LUMBER), lumber - 100000);
    // A second one within the industry distance is refused.
    CGVStash cost{};
    // The tile at (33, 30) is three tiles from the first building, which is inside the industry
    // distance.
    EXPECT_EQ(storageCheck(cgvScene, SK_BUILD_BUILDING, STORAGE_MODE_BUILDING, at(33, 30), cost, nullptr, nullptr),
              ST_INDUSTRY_NEAR);
    // A unit north of the building (the building at y + 1) stands on side 1; west of it on 2.
    struct Case {
        CGVCursor c;
        uint32_t side;
    } cases[] = {{at(30, 29), 1}, {at(29, 30), 2}, {at(31, 30), 0}, {at(30, 31), 3}};
    for (const Case &k : cases) {
        CGVStructure *host = nullptr;
        uint32_t side = 9;
        std::memset(cost, 0, sizeof cost);
        EXPECT_EQ(storageCheck(cgvScene, SK_BUILD_UNIT, RES_METAL, k.c, cost, &host, &side), ST_OK);
        EXPECT_EQ(host, building);
        EXPECT_EQ(side, k.side);
        // Each unit is priced at 15000 of Metal, wherever it stands.
        EXPECT_EQ(cost[GOOD_METAL], 15000);
    }
    std::memset(cost, 0, sizeof cost);
    // An unknown resource mode is illegal. A tile with no building next to it gives not adjacent,
    // and removal with no building there gives no such building.
    EXPECT_EQ(storageCheck(cgvScene, SK_BUILD_UNIT, 0x10001, at(30, 29), cost, nullptr, nullptr), ST_ILLEGAL);
    EXPECT_EQ(storageCheck(cgvScene, SK_BUILD_UNIT, RES_METAL, at(40, 40), cost, nullptr, nullptr), ST_NOT_ADJACENT);
    EXPECT_EQ(storageCheck(cgvScene, SK_REMOVE_UNIT, RES_METAL, at(40, 40), cost, nullptr, nullptr), ST_NO_SUCH_BUILDING);
    storage(at(30, 29), RES_METAL);
    CGVStructure *unit = cgvScene->map.owners[29][30];
    ASSERT_NE(unit, nullptr);
    // The placed unit's direction matches side 1 from the check above, and the building's Metal
    // capacity grows.
    EXPECT_EQ(reinterpret_cast<CGVStorageUnit *>(unit)->direction, 1u);
    EXPECT_GT(building->industry->capacity[GOOD_METAL], 0);
    // Goods stored keep the building: "it has resources in it".
    building->industry->stock[GOOD_METAL] = 1000;
    storage(at(30, 30), STORAGE_MODE_BUILDING, true);
    EXPECT_EQ(cgvScene->map.owners[30][30], building);
    EXPECT_STREQ(lastMessage(), "Cannot remove storage building here because it has resources in it");
    building->industry->stock[GOOD_METAL] = 0;
    // The unit must go first; with the stock emptied, the building can then be removed as well.
    storage(at(30, 29), STORAGE_MODE_REMOVE_UNIT);
    EXPECT_EQ(cgvScene->map.owners[29][30], nullptr);
    storage(at(30, 30), STORAGE_MODE_BUILDING, true);
    EXPECT_EQ(cgvScene->map.owners[30][30], nullptr);
    // A steep tile: one corner two steps below the highest.
    cgvScene->map.heights[50][50] = 4;
    cgvScene->map.heights[50][51] = 2;
    std::memset(cost, 0, sizeof cost);
    EXPECT_EQ(storageCheck(cgvScene, SK_BUILD_BUILDING, STORAGE_MODE_BUILDING, at(50, 50), cost, nullptr, nullptr), ST_SLOPE);
}

TEST_F(ToolsTest, LandscapingKeepsItsSpanPaysAndUndoesRefusals) {
    CGVMap *m = &cgvScene->map;
    uint8_t base = m->heights[20][20];
    int32_t explosives = stock(GOOD_EXPLOSIVES);
    // A peer's drag 40 corners east reaches 16 corners beyond the start.
    NetLandscape a{Point{20, 20}, Point{60, 20}, uint8_t(base + 1), 1};
    cgvNetActionImpl(cgvScene, &KIV_STRUCT_NetLandscape, &a);
    EXPECT_EQ(m->heights[20][36], base + 1) << lastMessage();
    EXPECT_EQ(m->heights[20][37], base) << "the corner past the span keeps its height";
    EXPECT_LT(stock(GOOD_EXPLOSIVES), explosives);
    // Each axis is clamped to 16 from the start: 5 - 16 = -11 and 5 + 16 = 21.
    EXPECT_EQ(lsClampCorner(Point{5, 5}, Point{-100, 100}).x, -11);
    EXPECT_EQ(lsClampCorner(Point{5, 5}, Point{-100, 100}).y, 21);
    // A building in the way: refused, and every corner is back where it was.
    std::vector<uint8_t> before(m->heights[0], m->heights[0] + size_t(m->width + 1) * (m->height + 1));
    track(at(30, 42), at(34, 42));
    // Retaken after laying the track, so only the refused landscaping is compared against it.
    before.assign(m->heights[0], m->heights[0] + size_t(m->width + 1) * (m->height + 1));
    NetLandscape blocked{Point{28, 40}, Point{36, 44}, uint8_t(base + 3), 1};
    cgvNetActionImpl(cgvScene, &KIV_STRUCT_NetLandscape, &blocked);
    EXPECT_EQ(std::vector<uint8_t>(m->heights[0], m->heights[0] + before.size()), before);
    EXPECT_NE(std::string(lastMessage()).find("railroad"), std::string::npos);
    // The tool: lacking Explosives previews as valid with code 10 and shows the map's message.
    lsModeSelect(cgvScene, LS_RAISE);
    LandscaperTool *t = lsCurrentTool();
    ASSERT_NE(t, nullptr);
    cgvScene->coreIndustry->stock[GOOD_EXPLOSIVES] = 0;
    lsMouseAt(t, at(60, 60, 0, 0), GUI_MOUSE_HOVER, false);
    lsMouseAt(t, at(62, 60, 0, 0), GUI_MOUSE_HELD, false);
    // Lacking Explosives still previews as valid with code 10 and a positive Explosives figure.
    // The release then changes no height and only shows the message.
    EXPECT_EQ(lsPreviewCode(t), 10);
    EXPECT_TRUE(lsPreviewValid(t));
    EXPECT_GT(lsPreviewExplosives(t), 0);
    uint8_t h = m->heights[60][61];
    lsMouseAt(t, at(62, 60, 0, 0), GUI_MOUSE_RELEASED, false);
    EXPECT_EQ(m->heights[60][61], h);
    EXPECT_STREQ(lastMessage(), "Cannot raise the terrain because you do not have enough explosives");
    // Clicking the active mode ends the tool.
    lsModeSelect(cgvScene, LS_RAISE);
    EXPECT_EQ(lsCurrentTool(), nullptr);
    EXPECT_EQ(lsMode(), uint32_t(LS_NONE));
}

TEST_F(ToolsTest, DisplayTogglesFollowTheToolAndTheCore) {
    // The deposits toggle stays disabled until a Train Core exists. The signal arrows are
    // available from the start.
    EXPECT_FALSE(displayToggleEnabled(cgvScene, CGV_DISPLAY_DEPOSITS)) << "no Train Core yet";
    EXPECT_TRUE(displayToggleEnabled(cgvScene, CGV_DISPLAY_SIGNAL_ARROWS));
    placeCore(10, 10);
    ASSERT_NE(cgvScene->coreStructure, nullptr);
    displayToggleClick(cgvScene, CGV_DISPLAY_SIGNAL_ARROWS);
    EXPECT_TRUE(cgvScene->screen->displayFlags & CGV_DISPLAY_SIGNAL_ARROWS);
    // A placement tool forces the deposits on: pressed, and not clickable.
    static const CGVBuildDescriptor desc{3, 3, SBT_NORMAL, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr};
    // Opening a placement tool forces the deposits on. Clicks on the toggle then leave the
    // player's own flags unchanged.
    structureBuildToolNew("testPlacementToggle", &desc, nullptr);
    EXPECT_TRUE(cgvScene->screen->displayFlags & CGV_DISPLAY_DEPOSITS);
    EXPECT_FALSE(displayToggleEnabled(cgvScene, CGV_DISPLAY_DEPOSITS));
    displayToggleClick(cgvScene, CGV_DISPLAY_DEPOSITS);
    EXPECT_FALSE(cgvScene->screen->playerDisplayFlags & CGV_DISPLAY_DEPOSITS);
    // Clearing the tool drops the forced deposits and keeps the player's signal arrows.
    sceneSetTool(nullptr);
    EXPECT_FALSE(cgvScene->screen->displayFlags & CGV_DISPLAY_DEPOSITS) << "the player's choice shows again";
    EXPECT_TRUE(cgvScene->screen->displayFlags & CGV_DISPLAY_SIGNAL_ARROWS);
}

// ---------------------------------------------------------------- structure placement

int built;
// Counts calls to the build callback. `built` is never reset, so the count covers every placement
// made by any test in this file.
CGVStructure *buildCounted(CGVScene *, int32_t, int32_t) {
    built++;
    return nullptr;
}
// The placement check passes (returns null) when x is 100 or more, and returns the refusal text
// otherwise.
const char *mustBeEast(CGVScene *scene, const CGVBuildDescriptor *, int32_t x, int32_t, int32_t, int32_t) {
    return x >= 100 ? nullptr : "Must be placed in the east.";
}

TEST_F(ToolsTest, PlacementToolFootprintsChecksAndScan) {
    static const CGVBuildDescriptor desc{4, 4, SBT_NORMAL, nullptr, "Must be placed in the east.", nullptr,
                                         mustBeEast, 0, 0, buildCounted, nullptr};
    CGVRect r{};
    ASSERT_TRUE(structureBuildFootprint(&desc, at(110, 20), &r));
    EXPECT_EQ(r.x, 109);  // 110.5 - 2, rounded
    EXPECT_EQ(r.y, 19);
    EXPECT_EQ(r.width, 4);
    ASSERT_TRUE(structureBuildFootprint(&desc, at(110, 20, 0, 0), &r));
    // The same tile with the extra zero cursor arguments gives a west edge one tile further west,
    // at 108.
    EXPECT_EQ(r.x, 108);
    // With no x coordinate on the cursor, no footprint is produced.
    EXPECT_FALSE(structureBuildFootprint(&desc, CGVCursor{CGV_CURSOR_NONE, 5, 0, 0}, &r));
    StructureBuildTool *t = structureBuildToolNew("testPlacementToggle", &desc, nullptr);
    uint32_t shown = cgvScene->screen->errorMessages.shown;
    structureBuildMouseAt(t, at(20, 20), GUI_MOUSE_RELEASED);
    EXPECT_STREQ(lastMessage(), "Must be placed in the east.");
    // An industry nearby: the buffer zone.
    structurekit::testMillNew(116, 20);
    structureBuildMouseAt(t, at(110, 20), GUI_MOUSE_RELEASED);
    EXPECT_STREQ(lastMessage(), "Cannot build here because it is too close to another industry.");
    // Two refusals were shown: the check's message and the industry buffer zone's.
    EXPECT_EQ(cgvScene->screen->errorMessages.shown, shown + 2);
    // Valid ground: a test placement only bleeps.
    structureBuildMouseAt(t, at(110, 50), GUI_MOUSE_RELEASED);
    EXPECT_EQ(cgvScene->screen->errorMessages.shown, shown + 2) << lastMessage();
    // The descriptor's build callback was never called.
    EXPECT_EQ(built, 0);
    sceneSetTool(nullptr);
}

// ---------------------------------------------------------------- lockstep

TEST_F(ToolsTest, ToolActionsKeepLockstepScenesAndSavesAlike) {
    // The saved real capacity comes back, so the core's stock limits match those a saved and
    // loaded scene would have.
    std::memcpy(cgvScene->coreIndustry->capacity, capacity, sizeof capacity);
    CGVScene *a = cgvScene;
    // The Train Core first: its capacity is the stock's room (the capacity is the buildings'
    // own, never saved), filled up.
    placeCore(10, 10);
    // The stock is filled to capacity on `a` before `b` is copied from it, so both scenes start
    // with equal stock.
    for (uint32_t i = 0; i < 16; i++) a->coreIndustry->stock[i] = a->coreIndustry->capacity[i];
    CGVScene *b = scenekit::loadedCopy(a);
    int round = 0;
    // `k` advances on every second call, so consecutive calls use the same coordinates. Every
    // action is sent on the scene passed in, through the global the helpers read.
    scenekit::stepAlike(a, b, 4, 10, [&](CGVScene *s) {
        cgvScene = s;
        int32_t k = round / 2;
        track(at(20, 30 + k), at(28, 30 + k));
        destroy(at(24, 30 + k), at(26, 30 + k));
        storage(at(60 + 12 * k, 60), STORAGE_MODE_BUILDING);
        storage(at(60 + 12 * k, 59), RES_METAL);
        // The target height is read from each scene's own map, so the two scenes get the same
        // request only if their heights already match.
        NetLandscape l{Point{90, 20 + 4 * k}, Point{92, 21 + 4 * k}, uint8_t(s->map.heights[20 + 4 * k][90] + 1), 1};
        cgvNetActionImpl(cgvScene, &KIV_STRUCT_NetLandscape, &l);
        round++;
    });
    cgvScene = a;
    // After the steps, both scenes must hash alike. `b` is ended before `a` is saved and loaded
    // again for the next round.
    uint64_t ha = cgvStateHash(a);
    EXPECT_NE(a->coreStructure, nullptr);
    EXPECT_NE(a->map.owners[60][60], nullptr) << a->screen->errorMessages.text;
    EXPECT_NE(a->map.owners[59][60], nullptr);
    cgvScene = b;
    EXPECT_EQ(cgvStateHash(b), ha);
    endScene(b);
    cgvScene = a;
    CGVScene *c = scenekit::loadedCopy(a);
    // The second round demolishes the first rows of track and removes the first storage unit, on
    // `a` and on its freshly loaded copy.
    scenekit::stepAlike(a, c, 2, 10, [](CGVScene *s) {
        cgvScene = s;
        destroy(at(20, 30), at(28, 31));
        storage(at(60, 59), STORAGE_MODE_REMOVE_UNIT);
    });
    cgvScene = a;
    uint64_t ha2 = cgvStateHash(a);
    cgvScene = c;
    EXPECT_EQ(cgvStateHash(c), ha2);
    endScene(c);
    // `cgvScene` is pointed back at `a`, the fixture's scene, so teardown acts on it and not on
    // the ended copies.
    cgvScene = a;
}

}  // namespace
