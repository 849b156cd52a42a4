// The whole game as a person plays it, through the pointer and the keys alone: from the main
// menu a custom game of the Normal preset is started on a map of a known seed; a contract
// offer is chosen and the bonus card played by clicking them; the Train Core is placed, a
// loop of track laid through it with the rail builder by dragging, a station built beside the
// Export Dock that the chosen contract exports through; a train of an engine and wagons is
// built in the Train Core's build-trains window, given its orders with the order tool and
// sent off, and its goods reach the dock and count for the contract; the game is paused,
// saved with the menus, left for the main menu and loaded again (the same world), and the
// program quits from the main menu. The plan of the network is read from the world (where
// the loop fits); everything done to the world is done by the pointer and the keys.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "src/CGVNetMessage.h"
#include "src/CGVPaint.h"
#include "src/StateHash.h"
#include "src/contracts/ContractCard.h"
#include "src/menus/Menus.h"
#include "src/tool/CoreTools.h"
#include "src/tool/RailConstruction.h"
#include "src/contracts/ResourceContracts.h"
#include "src/scenario/Scenario.h"
#include "src/vehicles/Train.h"
#include "src/vehicles/TrainBuild.h"
#include "src/vehicles/TrainOrders.h"
#include "testkit/PlayGameKit.h"
#include "testkit/ScreenInputKit.h"
#include "testkit/WholeGameKit.h"
#include "src/SceneScreen.h"

namespace {

const int WIDTH = 1280, HEIGHT = 800;

using WholeGameByHand = playkit::ProgramTest<WIDTH, HEIGHT>;

const char *typeId(uint32_t value) {
    for (const RailVehicleTypeInfo &r : railVehicleTypes)
        if (r.value == value) return r.id;
    return "?";
}

std::string errors() { return cgvScene->screen->errorMessages.text; }

TEST_F(WholeGameByHand, FromTheMainMenuToADeliveryASaveALoadAndQuit) {
    // A custom game of the Normal preset on a map of a known seed, whose Export Dock has room
    // for the loop beside it.
    // Twelve hexadecimal digits from the first: 133.
    playkit::startCustomGame("000000000085");
    ASSERT_TRUE(hands::inGame());
    hands::wait(5);
    CGVScene *s = cgvScene;
    ASSERT_EQ(cgvCustomGameConf.seed, 133u) << "the seed typed in the custom game menu";

    wholegame::Plan p = wholegame::plan();
    ASSERT_TRUE(p.found) << "the new game's map has room for the loop beside its Export Dock";

    // The contract: its offer clicked in the Contracts window.
    hands::click(playkit::offerOf(p.contract), 0, "the chosen contract's offer");
    EXPECT_NE(s->contracts.selection, 0u);

    // Out of the way of the map once chosen.
    hands::closeWindow(hands::window("ContractsWindow"), "the Contracts window");

    // The bonus card: Resource Aid played, its two imports confirmed.
    hands::clickNamed("Resource Aid");
    hands::clickNamed("ConfirmButton");
    EXPECT_EQ(s->cards.bonus.count, 0u) << "the bonus card is used";
    hands::shoot("wholegame_1_chosen.png");

    // The Train Core: its placement tool opens with a new game and again from the toolbar's
    // Train Core button (playing the card closed it); a click places the core centred.
    if (!hands::window("Core Placement")) hands::clickNamed("TrainCoreToggleButton");
    ASSERT_NE(hands::window("Core Placement"), nullptr);
    hands::clickTile(p.cx + CT_CORE_SIZE / 2, p.cy + CT_CORE_SIZE / 2);
    hands::wait(2);
    hands::shoot("wholegame_2_core.png");
    auto *core = reinterpret_cast<CGVStructure *>(s->coreStructure);
    ASSERT_NE(core, nullptr) << errors() << " cursor " << hands::camera()->cursor.x << "," << hands::camera()->cursor.y;
    EXPECT_EQ(core->x, p.cx);
    EXPECT_EQ(core->y, p.cy);

    // The Train Core's window, which opens with the core, goes too.
    if (ctWindow()) hands::closeWindow(&ctWindow()->c, "the Train Core's window");

    // The station beside the Export Dock, then the loop, with the rail builder.
    hands::clickNamed("RailConstructionToggleButton");
    ASSERT_NE(rcwWindow(), nullptr);
    hands::clickIn(&rcwWindow()->c, "RCM_STATION");
    hands::clickMap(float(p.stationX + wholegame::STATION_LENGTH / 2), float(p.stationRow) + 0.5f);
    hands::wait(2);
    CGVStructure *station = wholegame::station(p);
    ASSERT_NE(station, nullptr) << errors();
    EXPECT_EQ(station->industry, wholegame::exportDock()->industry) << "the station serves the Export Dock";

    hands::clickIn(&rcwWindow()->c, "RCM_MULTI");
    auto row = [&](int32_t y, int32_t a, int32_t b) {
        int32_t skip0 = y == p.coreRow ? p.cx : p.stationX;
        int32_t skip1 = y == p.coreRow ? p.cx + CT_CORE_SIZE - 1 : p.stationX + wholegame::STATION_LENGTH - 1;
        if (a < skip0) hands::dragMap(float(a) + 0.25f, float(y) + 0.5f, float(std::min(b, skip0 - 1)) + 0.25f, float(y) + 0.5f);
        if (b > skip1) hands::dragMap(float(std::max(a, skip1 + 1)) + 0.25f, float(y) + 0.5f, float(b) + 0.25f, float(y) + 0.5f);
    };
    row(p.top, p.x0 + 1, p.x1 - 1);
    row(p.bottom, p.x0 + 1, p.x1 - 1);
    for (int32_t x : {p.x0, p.x1})
        hands::dragMap(float(x) + 0.5f, float(p.top + 1) + 0.25f, float(x) + 0.5f, float(p.bottom - 1) + 0.25f);
    const float LO = 0.12f, HI = 0.87f;
    hands::clickMap(float(p.x0) + HI, float(p.top) + HI);
    hands::clickMap(float(p.x1) + LO, float(p.top) + HI);
    hands::clickMap(float(p.x1) + LO, float(p.bottom) + LO);
    hands::clickMap(float(p.x0) + HI, float(p.bottom) + LO);
    hands::wait(2);
    for (int32_t x = p.x0; x <= p.x1; x++)
        for (int32_t y : {p.top, p.bottom})
            if (!s->map.owners[y][x]) {
                EXPECT_NE(s->map.tiles[y][x] & 63, 0u) << "track at " << x << "," << y << " " << errors();
            }
    for (int32_t y = p.top; y <= p.bottom; y++)
        for (int32_t x : {p.x0, p.x1}) EXPECT_NE(s->map.tiles[y][x] & 63, 0u) << "track at " << x << "," << y;
    hands::key(hands::KEY_ESCAPE);
    hands::shoot("wholegame_2_network.png");
    // The rail builder's window is closed with its toolbar button.
    hands::clickNamed("RailConstructionToggleButton");
    EXPECT_EQ(rcwWindow(), nullptr);

    // The train: an engine and two wagons of the contract's good from the build-trains window.
    if (!ctWindow()) hands::clickNamed("TrainCoreToggleButton");
    ASSERT_NE(ctWindow(), nullptr);
    hands::clickIn(&ctWindow()->c, "CoreBuildToggleButton");
    ASSERT_NE(buildTrainsWindow, nullptr);
    uint32_t engine = wholegame::engine(), wagon = wholegame::wagonFor(p.good);
    ASSERT_NE(engine, 0u);
    ASSERT_NE(wagon, 0u);
    hands::clickIn(&buildTrainsWindow->c, typeId(engine));
    hands::clickIn(&buildTrainsWindow->c, "BuildButton");
    hands::clickIn(&buildTrainsWindow->c, typeId(wagon));
    hands::clickIn(&buildTrainsWindow->c, "BuildButton");
    hands::clickIn(&buildTrainsWindow->c, "BuildButton");
    ASSERT_EQ(s->map.trains.count, 1u) << errors();
    auto *train = static_cast<Train *>(s->map.trains.data[0].p);
    EXPECT_EQ(trainVehicleCount(train), 3u) << errors();
    hands::shoot("wholegame_3_built.png");

    // Its window from its row in the Train Core's list, its orders with the order tool: load
    // at the core, unload at the station; then Go.
    Component *list = hands::namedIn(&ctWindow()->c, "TrainList");
    ASSERT_NE(list, nullptr);
    int32_t rowIndex = cgvScenarioUIHooks.listRow(list, train);
    ASSERT_GE(rowIndex, 0);
    Point rowPoint = componentToRoot(list, 36, 18 * rowIndex + 8);
    ASSERT_TRUE(hands::pressReaches(list, rowPoint, 0)) << "the train's row is covered";
    hands::clickAtPoint(rowPoint);
    ASSERT_NE(train->window, nullptr) << "the train's window opens";
    hands::clickIn(reinterpret_cast<Component *>(train->window), "OrdersButton");
    ASSERT_NE(train->orderBox, nullptr);
    Component *box = reinterpret_cast<Component *>(train->orderBox);
    if (trainOrderToolType(train) != 1) hands::clickIn(box, "GoToButton");
    ASSERT_EQ(trainOrderToolType(train), 1u);
    hands::clickTile(core->x + 1, core->y + 1);
    hands::clickTile(station->x + 1, station->y);
    ASSERT_EQ(train->orders.count, 2u) << errors();
    Bar *rows = reinterpret_cast<Bar *>(hands::namedIn(box, "OrderList"));
    ASSERT_NE(rows, nullptr);
    if (train->selectedOrder != 0) hands::click(barGet(rows, 0), 0, "the first order's row");
    ASSERT_EQ(train->selectedOrder, 0u);
    hands::clickIn(box, "LoadButton");
    // The good to load: its icon in the loading strip, found by pointing along the strip until
    // the icon under the pointer is the good's (its tooltip names it).
    {
        auto *strip = reinterpret_cast<ResourceIcons *>(hands::namedIn(box, "LoadResource"));
        ASSERT_NE(strip, nullptr);
        hands::Rect r = hands::rectOf(&strip->c);
        Point at{INT32_MIN, INT32_MIN};
        for (int32_t x = r.x + 1; x < r.x + r.w && at.x == INT32_MIN; x += 3) {
            hands::move(Point{x, r.y + r.h / 2});
            if (riHovered(strip) == int32_t(1u << p.good)) at = Point{x, r.y + r.h / 2};
        }
        ASSERT_NE(at.x, INT32_MIN) << "no icon of good " << p.good << " in the loading strip";
        ASSERT_TRUE(hands::pressReaches(&strip->c, at, 0));
        hands::clickAtPoint(at);
        auto *first = reinterpret_cast<TrainOrder *>(train->orders.data);
        EXPECT_EQ(first->resourceMask, 1u << p.good) << "the first order loads the contract's good";
    }
    hands::click(barGet(rows, 1), 0, "the second order's row");
    ASSERT_EQ(train->selectedOrder, 1u);
    hands::clickIn(box, "UnloadButton");
    hands::key(hands::KEY_ESCAPE);
    hands::clickIn(reinterpret_cast<Component *>(train->window), "GoButton");
    ASSERT_TRUE(train->go) << errors();
    hands::shoot("wholegame_4_orders.png");

    // It loads in the core, runs to the station and unloads there; the dock takes the goods
    // and the contract counts them.
    ExportContract *contract = nullptr;
    for (uint32_t i = 0; i < s->contracts.active.count; i++) {
        auto *c = static_cast<ContractInstance *>(s->contracts.active.data[i].p);
        if (c->id == p.contract) contract = reinterpret_cast<ExportContract *>(c);
    }
    ASSERT_NE(contract, nullptr) << "the chosen offer is an active contract";
    auto carrying = [&] {
        uint32_t load = 0;
        for (uint32_t i = 0; i < trainVehicleCount(train); i++) load += trainGetVehicle(train, i)->load;
        return load;
    };
    ASSERT_GE(hands::waitUntil([&] { return contract->delivered > 0; }, 6000), 0)
        << "the contract counts nothing; the train delivered " << train->delivered << ", carries " << carrying()
        << ", phase " << train->phase << ", status " << train->status << ", order " << train->currentOrder
        << "; the dock holds " << wholegame::exportDock()->industry->stock[p.good] << " of good " << p.good << " "
        << errors();
    hands::shoot("wholegame_5_delivered.png");

    // Paused with Space and saved with the system toolbar's Save/Load window under its
    // proposed name; left for the main menu (Confirm Quit) and loaded from there.
    hands::key(hands::KEY_SPACE);
    EXPECT_TRUE(s->state.paused);
    uint64_t step = s->clock.steps;
    uint32_t trains = s->map.trains.count, orders = train->orders.count;
    int32_t coreX = core->x, coreY = core->y;
    hands::clickNamed("SaveLoadButton");
    std::string name = hands::textOf(hands::named("SaveName"));
    ASSERT_FALSE(name.empty());
    hands::clickNamed("Save");
    EXPECT_TRUE(std::filesystem::exists("saves/" + name + ".sav")) << name;
    hands::clickNamed("Back");
    hands::click(hands::withTooltip("Return to Main Menu"), 0, "the leave button");
    hands::clickText("Yes");
    ASSERT_TRUE(hands::inMenu());
    hands::clickText("Load Game");
    hands::clickNamed(name.c_str());
    hands::clickNamed("Load");
    ASSERT_TRUE(hands::inGame());
    CGVScene *loaded = cgvScene;
    EXPECT_EQ(loaded->clock.steps, step) << "the loaded world stands where it was saved";
    EXPECT_EQ(loaded->map.trains.count, trains);
    auto *again = reinterpret_cast<CGVStructure *>(loaded->coreStructure);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->x, coreX);
    EXPECT_EQ(again->y, coreY);
    ASSERT_EQ(loaded->map.trains.count, 1u);
    EXPECT_EQ(static_cast<Train *>(loaded->map.trains.data[0].p)->orders.count, orders);

    // Out of the game and out of the program from the main menu.
    hands::click(hands::withTooltip("Return to Main Menu"), 0, "the leave button");
    hands::clickText("Yes");
    ASSERT_TRUE(hands::inMenu());
    hands::clickText("Quit");
    hands::wait(3);
    EXPECT_FALSE(hands::running) << "the main loop ends";
    EXPECT_EQ(game.finish(), 0);
}

}  // namespace
