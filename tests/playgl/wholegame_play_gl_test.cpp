// The whole game as a person plays it, through the pointer and the keys alone: from the main
// menu a custom game of the Normal preset is started on a map of a known seed; a contract
// offer is chosen and the bonus card played by clicking them; the Train Core is placed, a
// loop of track laid through it with the rail builder by dragging, a station built beside the
// Export Dock that the chosen contract exports through; a train of an engine and wagons is
// built in the Train Core's build-trains window, given its orders with the order tool and
// sent off, and its goods reach the dock and count for the contract; the dock's window is
// opened by a click on the dock; a card is bought in the card shop (a card of the full hand
// sold first) and played from the hand down to a solar farm placed on the map, whose window
// a click on it opens, and the Power Monitor shows the grid with it; the game is paused, saved with the menus, left for the main
// menu and loaded again (the same world), and the program quits from the main menu. The plan
// of the network and the farm's place are read from the world (where they fit); everything
// done to the world is done by the pointer and the keys.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "src/CGVNetMessage.h"
#include "src/CGVPaint.h"
#include "src/StateHash.h"
#include "src/cards/BuildCards.h"
#include "src/cards/EventCards.h"
#include "src/contracts/ContractCardView.h"
#include "src/menus/Menus.h"
#include "src/tool/CardShop.h"
#include "src/tool/CardTools.h"
#include "src/tool/CoreTools.h"
#include "src/tool/PowerTools.h"
#include "src/tool/StructureBuild.h"
#include "src/tool/RailConstruction.h"
#include "src/contracts/ResourceContracts.h"
#include "src/scenario/Scenario.h"
#include "src/vehicles/Train.h"
#include "src/vehicles/TrainBuild.h"
#include "src/vehicles/TrainOrdersWindow.h"
#include "testkit/PlayGameKit.h"
#include "testkit/ScreenInputKit.h"
#include "testkit/WholeGameKit.h"
#include "src/SceneScreen.h"

extern const KivDeclaration KIV_FUNC_solarFarmRead;

namespace {

const int WHOLEGAME_WIDTH = 1280, WHOLEGAME_HEIGHT = 800;

using WholeGameByHand = playkit::ProgramTest<WHOLEGAME_WIDTH, WHOLEGAME_HEIGHT>;
using playkit::errors;

// The first component inside parent that shows the text (one a press reaches first).
Component *textIn(Component *parent, const char *text) {
    Component *first = nullptr;
    for (Component *c : hands::all())
        if (parent && componentIsAncestor(parent, c) && hands::textOf(c) == text) {
            std::string why;
            if (hands::visiblePoint(c, 0, &why).x != INT32_MIN) return c;
            if (!first) first = c;
        }
    return first;
}

// The first label inside parent whose text begins with the prefix.
Component *textStartingIn(Component *parent, const char *prefix) {
    for (Component *c : hands::all())
        if (parent && componentIsAncestor(parent, c) && hands::textOf(c).rfind(prefix, 0) == 0) return c;
    return nullptr;
}

// The labels inside parent that carry the tooltip, in the order they are drawn.
std::vector<Component *> withTooltipIn(Component *parent, const char *tooltip) {
    std::vector<Component *> found;
    for (Component *c : hands::all()) {
        const char *t = vsGet(c->tooltip);
        if (parent && componentIsAncestor(parent, c) && t && std::strcmp(t, tooltip) == 0) found.push_back(c);
    }
    return found;
}

// The row of the card shop that offers the card (its bar of keep, name, "?" and buy buttons).
Component *shopRowOf(const char *cardName) {
    Component *name = textIn(&cardShopWindow()->c, cardName);
    return name ? name->parent : nullptr;
}

uint32_t handCount(const Card *card) {
    uint32_t n = 0;
    const AList &hand = cgvScene->cards.hand;
    for (uint32_t i = 0; i < hand.count; i++)
        if (static_cast<CardInstance *>(hand.data[i].p)->card == card) n++;
    return n;
}

// A place for a 7 x 7 solar farm near the Train Core that the placement's own scan accepts:
// its top-left tile, or x = -1.
Point solarFarmPlace(const CGVStructure *core) {
    Point best{-1, -1};
    int64_t bestDistance = INT64_MAX;
    const CGVMap &m = cgvScene->map;
    for (int32_t y = 1; y + 8 < int32_t(m.height); y++)
        for (int32_t x = 1; x + 8 < int32_t(m.width); x++) {
            int64_t dx = x + 3 - core->x, dy = y + 3 - core->y, d = dx * dx + dy * dy;
            if (d >= bestDistance) continue;
            if (structureBuildScan(cgvScene, x, y, 7, 7, 0, SBT_IRREGULAR_WATER, nullptr, false) != SB_OK) continue;
            best = Point{x, y};
            bestDistance = d;
        }
    return best;
}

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
    playkit::buildTrainByHand(engine, wagon, 2);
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

    // The Export Dock's window, by a click on the dock in the world: its name, what it takes
    // (the contract's good among them) and what it is for.
    {
        CGVStructure *dock = wholegame::exportDock();
        if (ctWindow()) hands::closeWindow(&ctWindow()->c, "the Train Core's window");
        if (train->window) hands::closeWindow(reinterpret_cast<Component *>(train->window), "the train's window");
        hands::clickTile(dock->x + dock->width / 2, dock->y + dock->height / 2);
        ASSERT_NE(dock->industry->window, nullptr) << "a click on the Export Dock opens its window";
        auto *w = reinterpret_cast<Window *>(dock->industry->window);
        EXPECT_EQ(std::string(vsGet(&w->title.text)), dock->d.name) << "the window bears the dock's name";
        Component *panel = hands::namedIn(&w->c, "ResourcePanel");
        ASSERT_NE(panel, nullptr);
        const char *goodName = kivAttr_CGVResource(int32_t(1u << p.good))->displayName;
        EXPECT_NE(textIn(panel, goodName), nullptr) << "the dock's goods list " << goodName;
        EXPECT_NE(textIn(panel, "Metal"), nullptr) << "the dock takes every good but Waste";
        // The whole window shows on the screen: every row of the goods can be read.
        for (Component *c : hands::all())
            if (componentIsAncestor(panel, c) && !hands::textOf(c).empty()) {
                std::string why;
                EXPECT_NE(hands::visiblePoint(c, 0, &why).x, INT32_MIN)
                    << "the dock's row \"" << hands::textOf(c) << "\" cannot be seen: " << why;
            }
        Component *help = hands::namedIn(&w->c, "DockHelp");
        ASSERT_NE(help, nullptr);
        EXPECT_EQ(hands::textOf(help).rfind("Deliver resources here", 0), 0u) << hands::textOf(help);
        hands::shoot("wholegame_6_dock.png");
        hands::closeWindow(&w->c, "the Export Dock's window");
        EXPECT_EQ(dock->industry->window, nullptr);
    }

    // A card from the card shop: the hand is full (its three Any Industry cards), so the buy
    // buttons refuse and say why; one card is sold from the hand with a right click and its
    // confirmation; then Any Power Plant is looked at and bought with the preview's button.
    hands::clickNamed("CardShopToggleButton");
    ASSERT_NE(cardShopWindow(), nullptr);
    ASSERT_EQ(s->cards.hand.count, uint32_t(s->state.cardSlots)) << "a new game's hand is full";
    {
        Component *row = shopRowOf("Any Power Plant");
        ASSERT_NE(row, nullptr) << "the standard projects offer Any Power Plant";
        Component *buy = textIn(row, "-50");
        ASSERT_NE(buy, nullptr);
        const char *why = vsGet(buy->tooltip);
        EXPECT_STREQ(why ? why : "", "You have too many cards already.");
    }
    hands::clickNamed("CardsToggleButton");
    ASSERT_NE(cardsHandWindow(), nullptr);
    Component *handWindow = &cardsHandWindow()->c;
    uint32_t industries = handCount(&industryMetaAny);
    ASSERT_GT(industries, 0u);
    int32_t reputation = s->state.reputation;
    hands::click(hands::namedIn(handWindow, "Any Industry"), 1, "an Any Industry card, with the right button");
    ASSERT_NE(hands::window("Confirm sale of card"), nullptr) << "a right click on a card in the hand offers its sale";
    Component *sell = textStartingIn(hands::window("Confirm sale of card"), "+");
    ASSERT_NE(sell, nullptr);
    hands::click(sell, 0, "the sale's button");
    EXPECT_EQ(handCount(&industryMetaAny), industries - 1) << errors();
    EXPECT_GT(s->state.reputation, reputation) << "the sale pays reputation";
    EXPECT_EQ(hands::window("Confirm sale of card"), nullptr);

    reputation = s->state.reputation;
    uint32_t inHand = s->cards.hand.count, bought = s->cardShop.boughtCount;
    hands::click(textIn(shopRowOf("Any Power Plant"), "Any Power Plant"), 0, "Any Power Plant in the shop");
    Component *previewCard = hands::namedIn(hands::named("PreviewBuyButton")->parent, "Any Power Plant");
    ASSERT_NE(previewCard, nullptr) << "the card shows in the preview";
    EXPECT_STREQ(vsGet(previewCard->tooltip), "Preview");
    EXPECT_EQ(hands::textOf(hands::named("PreviewBuyButton")), "-50 Buy");
    hands::shoot("wholegame_7_shop.png");
    hands::clickNamed("PreviewBuyButton");
    EXPECT_EQ(s->state.reputation, reputation - 50) << "Any Power Plant costs 50 reputation " << errors();
    EXPECT_EQ(s->cards.hand.count, inHand + 1);
    EXPECT_EQ(handCount(&powerMetaAny), 1u) << "the bought card is in the hand";
    EXPECT_EQ(s->cardShop.boughtCount, bought + 1);
    EXPECT_NE(shopRowOf("Any Power Plant"), nullptr) << "a standard project stays on sale";
    hands::clickNamed("CardShopToggleButton");
    EXPECT_EQ(cardShopWindow(), nullptr);

    // Played from the hand: Any Power Plant becomes a Solar Farm card in its place, and the
    // Solar Farm card, clicked, is placed on the map beside the network.
    hands::click(hands::namedIn(handWindow, "Any Power Plant"), 0, "the Any Power Plant card in the hand");
    Component *choices = hands::window("Any Power Plant");
    ASSERT_NE(choices, nullptr) << "playing Any Power Plant asks which power plant";
    hands::click(textIn(choices, "Solar Farm"), 0, "the Solar Farm choice");
    EXPECT_EQ(handCount(&powerMetaAny), 0u) << errors();
    ASSERT_EQ(handCount(&solarFarmCard), 1u) << "the chosen card takes the played card's place " << errors();
    Point farm = solarFarmPlace(core);
    ASSERT_GE(farm.x, 0) << "the map has room for a solar farm";
    uint64_t bestBefore = s->power.maximumOutput;
    hands::click(hands::namedIn(handWindow, "Solar Farm"), 0, "the Solar Farm card in the hand");
    // The placement centres the farm on the click: its top-left tile is three tiles up and left.
    hands::clickTile(farm.x + 3, farm.y + 3);
    hands::wait(2);
    CGVStructure *placed = s->map.owners[farm.y][farm.x];
    ASSERT_NE(placed, nullptr) << "nothing was built " << errors();
    EXPECT_EQ(placed->reader, &KIV_FUNC_solarFarmRead) << "a solar farm stands where the card was placed";
    EXPECT_EQ(placed->x, farm.x);
    EXPECT_EQ(placed->y, farm.y);
    EXPECT_EQ(handCount(&solarFarmCard), 0u) << "the played card leaves the hand";
    EXPECT_EQ(s->cards.hand.count, inHand) << "the hand holds one card less than after the purchase";
    hands::shoot("wholegame_8_farm.png");
    hands::clickNamed("CardsToggleButton");
    EXPECT_EQ(cardsHandWindow(), nullptr);

    // The farm's own window, by a click on the farm: its panels and what it takes to grow.
    hands::clickTile(farm.x + 3, farm.y + 3);
    ASSERT_NE(placed->industry->window, nullptr) << "a click on the solar farm opens its window";
    {
        auto *w = reinterpret_cast<Window *>(placed->industry->window);
        EXPECT_EQ(std::string(vsGet(&w->title.text)), placed->d.name);
        EXPECT_NE(textIn(&w->c, "Installed panels"), nullptr);
        Component *panel = hands::namedIn(&w->c, "ResourcePanel");
        ASSERT_NE(panel, nullptr);
        for (const char *good : {"Metal", "Glass", "Semiconductors"})
            EXPECT_NE(textIn(panel, good), nullptr) << "the farm takes " << good << " to grow";
        hands::closeWindow(&w->c, "the solar farm's window");
        EXPECT_EQ(placed->industry->window, nullptr);
    }

    // The Power Monitor from its toolbar button: the grid with the farm in it.
    hands::wait(2);
    hands::clickNamed("PowerMonitorToggleButton");
    ASSERT_NE(powerToolsWindow(), nullptr);
    {
        Component *monitor = &powerToolsWindow()->c;
        for (const char *row : {"Capacity", "Best case", "Worst case", "Generated", "Demand"})
            EXPECT_NE(textIn(monitor, row), nullptr) << "the Power Monitor shows " << row;
        std::vector<Component *> best = withTooltipIn(monitor,
            "The maximum power demand that could be met by your grid under the best possible conditions");
        ASSERT_EQ(best.size(), 2u) << "the Best case row: its name and its value";
        uint64_t most = s->power.maximumOutput;
        EXPECT_GT(most, bestBefore) << "the solar farm adds to what the grid can deliver at best";
        char shown[32];
        std::snprintf(shown, sizeof shown, "%.*f%s", int(cgvPowerUnitDecimals(most)),
                      double(most) / double(cgvPowerUnitDivisor(most)), cgvPowerUnitName(most));
        EXPECT_EQ(hands::textOf(best[1]), shown) << "the Best case row reads the grid";
        Component *performance = hands::named("Performance");
        ASSERT_NE(performance, nullptr);
        EXPECT_EQ(hands::textOf(performance).rfind("Performance: ", 0), 0u) << hands::textOf(performance);
        hands::shoot("wholegame_9_power.png");
    }
    hands::clickNamed("PowerMonitorToggleButton");
    EXPECT_EQ(powerToolsWindow(), nullptr);

    // Paused with Space and saved with the system toolbar's Save/Load window under its
    // proposed name; left for the main menu (Confirm Quit) and loaded from there.
    hands::key(hands::KEY_SPACE);
    EXPECT_TRUE(s->state.paused);
    uint64_t step = s->clock.steps;
    uint32_t trains = s->map.trains.count, orders = train->orders.count;
    int32_t coreX = core->x, coreY = core->y;
    uint32_t handAtSave = s->cards.hand.count;
    int32_t reputationAtSave = s->state.reputation;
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
    EXPECT_EQ(loaded->cards.hand.count, handAtSave) << "the hand as it was saved";
    EXPECT_EQ(loaded->state.reputation, reputationAtSave);
    CGVStructure *farmAgain = loaded->map.owners[farm.y][farm.x];
    ASSERT_NE(farmAgain, nullptr) << "the solar farm is saved with the world";
    EXPECT_EQ(farmAgain->reader, &KIV_FUNC_solarFarmRead);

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
