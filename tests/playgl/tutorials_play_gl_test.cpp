// The tutorials played by a person's hands: each started from the main menu's scenario page
// and followed message by message with the pointer and the keys alone, on a software GL screen
// of 1280 x 800, until the tutorial completes and counts as completed. What to click is what
// the tutorial points at: the control it names, the map tile it marks, the blinking frame it
// draws. The test reads the world to check each stage; where an objective asks for a haul that
// takes tens of thousands of steps (Ore, Logs, Crude Oil, Fuel and Cement in the core, Fuel
// exported), the trains are seen to set out and the rest is put in place, as the stated
// shortcut; the Produce a new Farm would grow for the RULES export is put in the Farm, and the
// train hauls it to the Export Dock (RULES' import is hauled whole by its train).
// TUTORIAL_STAGES=1 in the environment prints each stage reached with the process's time and
// keeps pictures of the RULES network beside the test program.
#include <gtest/gtest.h>

#include <cstring>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "src/cards/BuildCards.h"
#include "src/contracts/Contract.h"
#include "src/res/ResourceSets.h"
#include "src/scenario/Scenario.h"
#include "src/structures/Port.h"
#include "src/structures/Signal.h"
#include "src/tool/CardShop.h"
#include "src/tool/CardTools.h"
#include "src/tool/CoreTools.h"
#include "src/tool/RailConstruction.h"
#include "src/tool/ScenarioTools.h"
#include "src/vehicles/Train.h"
#include "src/vehicles/TrainBuild.h"
#include "src/vehicles/TrainOrdersWindow.h"
#include "testkit/ScreenInputKit.h"
#include "testkit/TutorialHands.h"
#include "src/SceneScreen.h"

namespace {

using namespace tutorialhands;

// ---------------------------------------------------------------- BASICS

CGVIndustry *ironOreMine() { return scnIndustryOf(cgvScene, &ironOreMineCard); }
Train *tutorialTrain(uint32_t i) {
    const AList &trains = cgvScene->map.trains;
    return i < trains.count ? static_cast<Train *>(trains.data[i].p) : nullptr;
}

TEST_F(Tutorials, BasicsFromTheObjectivesWindowToTheFirstOreHome) {
    begin(CGV_SCENARIO_BASICS);
    CGVScene *s = cgvScene;

    // The objectives window: moved by its title, then the toolbar button held under the pointer.
    untilShown("OBJ0", 200);
    Window *objectives = cgvScenarioToolsWindow();
    ASSERT_NE(objectives, nullptr);
    {
        std::string why;
        Point title = hands::visiblePoint(&objectives->titleRow.c, 0, &why);
        ASSERT_NE(title.x, INT32_MIN) << why;
        hands::drag(title, Point{title.x - 200, title.y - 150});
    }
    untilDone("OBJ0");
    untilShown("OBJ2", 300);
    hover(hands::named("VictoryToggleButton"), 70);
    untilDone("OBJ2");

    // The Train Core's window and its stock.
    untilShown("COR0", 10);
    hands::clickNamed("TrainCoreToggleButton");
    untilDone("COR0");
    untilShown("CAM0", 400);
    // Seen the stock: the Train Core's window closed, so that it leaves the map free.
    closeWindow(comp(ctWindow()), "the Train Core window's close button");

    // The camera: the wheel over the map zooms out, a drag with the right button moves it.
    Point a = hands::freeMapPoint();
    ASSERT_NE(a.x, INT32_MIN);
    hands::move(a);
    hands::wheel(-1);
    untilDone("CAM0");
    hands::drag(a, Point{a.x - 40, a.y + 20}, 1);
    untilDone("CAM1");

    // The mine, clicked on the map.
    untilShown("ORE0", 10);
    CGVStructure *mine = scnIndustryStructure(cgvScene, ironOreMine());
    ASSERT_NE(mine, nullptr);
    hands::clickTile(mine->x + 1, mine->y + 1);
    untilDone("ORE0");
    untilShown("CON0", 300);
    closeWindow(comp(ironOreMine()->window), "the mine window's close button");

    // The rail builder: a station along the mine, track from the core to it and back.
    hands::clickNamed("RailConstructionToggleButton");
    untilDone("CON0");
    untilShown("CON1", 10);
    clickIn(comp(rcwWindow()), "RCM_STATION");
    // A platform of four along x, centred on the pointer: the row above the mine.
    hands::clickMap(31.0f, 45.5f);
    untilDone("CON1");
    untilShown("CON3", 500);
    clickIn(comp(rcwWindow()), "RCM_MULTI");
    hands::move(hands::freeMapPoint());
    hands::wheel(-2);
    hands::clickMap(28.9f, 31.9f);  // the corner joining east and south
    hands::dragTiles(28, 32, 28, 44);
    hands::clickMap(28.9f, 45.1f);  // north and east
    untilDone("CON3");
    untilShown("CON4", 300);
    hands::clickMap(33.1f, 45.1f);  // west and north
    hands::dragTiles(33, 32, 33, 44);
    hands::clickMap(33.1f, 31.9f);  // south and west
    untilDone("CON4");

    // The train: an engine and two hoppers from the Train Core's build window.
    untilShown("BLD0", 400);
    hands::key(hands::KEY_ESCAPE);
    // Done with the track: the rail builder's window, which stands over the core's, closed.
    closeWindow(comp(rcwWindow()), "the rail builder's close button");
    if (!ctWindow()) hands::clickNamed("TrainCoreToggleButton");
    clickIn(comp(ctWindow()), "CoreBuildToggleButton");
    untilDone("BLD0");
    ASSERT_NE(buildTrainsWindow, nullptr);
    clickIn(comp(buildTrainsWindow), "RVT_MAMUT");
    clickIn(comp(buildTrainsWindow), "BuildButton");
    clickIn(comp(buildTrainsWindow), "RVT_HOPPER");
    clickIn(comp(buildTrainsWindow), "BuildButton");
    clickIn(comp(buildTrainsWindow), "BuildButton");
    untilDone("BLD1");
    Train *train = tutorialTrain(0);
    ASSERT_NE(train, nullptr);

    // Its window from the row the tutorial blinks in the Train Core's list, then its orders.
    untilShown("TRN0", 10);
    closeWindow(comp(buildTrainsWindow), "the build window's close button");
    clickLit("the train's row");
    ASSERT_NE(train->window, nullptr) << "the train's window opens";
    clickIn(comp(train->window), "OrdersButton");
    untilDone("TRN0");
    // The Train Core's window, done with, stands over the map: closed.
    closeWindow(comp(ctWindow()), "the Train Core window's close button");
    ASSERT_NE(train->orderBox, nullptr);
    moveToLeft(comp(train->window));
    moveToRight(comp(train->orderBox));
    if (trainOrderToolType(train) != 1) clickIn(comp(train->orderBox), "GoToButton");
    ASSERT_EQ(trainOrderToolType(train), 1u);
    hands::clickTile(mine->x + 2, mine->y + 2);
    hands::clickTile(31, 32);
    untilDone("TRN1");
    ASSERT_EQ(train->orders.count, 2u);

    // Load at the mine, unload at the core: each order's row, then its button.
    untilShown("TRN2", 10);
    if (train->selectedOrder != 0) clickLit("the mine's order");
    clickIn(comp(train->orderBox), "LoadButton");
    untilDone("TRN2");
    untilShown("TRN3", 10);
    clickLit("the core's order");
    ASSERT_EQ(train->selectedOrder, 1u);
    clickIn(comp(train->orderBox), "UnloadButton");
    untilDone("TRN3");

    // Escape leaves Go To; the train's Go button sends it.
    untilShown("ESCM", 10);
    hands::key(hands::KEY_ESCAPE);
    untilDone("ESCM");
    untilShown("TRN4", 10);
    clickIn(comp(train->window), "GoButton");
    untilDone("TRN4");
    ASSERT_EQ(train->go, 1);

    // The train leaves the core for the mine; the 150 Ore a haul of tens of thousands of steps
    // would bring are put in the core (the stated shortcut).
    untilShown("FIN", 200);
    ASSERT_GE(hands::waitUntil([&] { return !train->depot && train->phase == TRAIN_PHASE_RUNNING; }, 2000), 0)
        << "the train sets out";
    EXPECT_EQ(status("FIN"), SCN_MSG_OPEN);
    s->coreIndustry->stock[GOOD_ORE] = 150000;
    expectCompleted(CGV_SCENARIO_BASICS, 10);
    EXPECT_EQ(status("FIN"), SCN_MSG_DONE);
    EXPECT_GE(s->coreIndustry->stock[GOOD_ORE], 150000);
}

// ---------------------------------------------------------------- SIGNALS

uint8_t signalBits(int32_t x, int32_t y) {
    uint32_t w = cgvScene->map.tiles[y][x];
    return ((w >> 16) & 0xFF) == CGV_SIGNAL_GROUND ? uint8_t(w >> 8) : 0;
}

// A train's window, as the tutorial leads to it: the train's row in the "Your Trains" list
// (opened from the toolbar first), which it blinks.
void openTrain(Train *t, const char *what) {
    if (t->window) return;
    if (!cgvScenarioUIHooks.allTrainsList()) hands::clickNamed("AllTrainsToggleButton");
    clickLit(what);
    ASSERT_NE(t->window, nullptr) << "a click on " << what << " opens its window";
}

// The rail builder in the signal mode: its toolbar button while its window is closed, then
// the mode's button unless the mode is on (a second click would turn it off).
void signalTool() {
    if (!rcwWindow()) hands::clickNamed("RailConstructionToggleButton");
    if (!cgvScene->screen->currentTool || cgvScene->screen->railSettings.mode != RCM_SIGNAL) clickIn(comp(rcwWindow()), "RCM_SIGNAL");
    ASSERT_NE(cgvScene->screen->currentTool, nullptr) << "the signal tool is on";
    if (cgvScene->screen->railSettings.removeMode) clickIn(comp(rcwWindow()), "RemoveToggleButton");
    ASSERT_EQ(cgvScene->screen->railSettings.removeMode, 0) << "the remove mode is off";
}

// The signal tool's type switched to back-traversable, in its options window.
void backTraversableSignals() {
    signalTool();
    hands::wait(2);
    ASSERT_NE(rbOptionWindow(), nullptr) << "the signal tool's options window";
    clickIn(comp(rbOptionWindow()), "Signal2ToggleButton");
    EXPECT_EQ(cgvScene->screen->railSettings.signal2, 1);
}

TEST_F(Tutorials, SignalsFromTheReservedPathToTheLogs) {
    begin(CGV_SCENARIO_SIGNALS);
    CGVScene *s = cgvScene;
    ASSERT_EQ(s->map.trains.count, 2u);
    Train *longT = tutorialTrain(0), *shortT = tutorialTrain(1);

    // The long train sets out and stops; the player makes it go from its window.
    untilShown("GO01", 4000);
    openTrain(longT, "the long train's row");
    clickIn(comp(longT->window), "GoButton");
    untilDone("GO01");
    closeWindow(comp(longT->window), "the long train window's close button");

    // The short train is blocked: the pointer held on its Go button for three seconds.
    untilShown("BLK1", 8000);
    openTrain(shortT, "the short train's row");
    hover(hands::namedIn(comp(shortT->window), "GoButton"), 185);
    untilDone("BLK1");

    // A signal on the marked tile lets the short train on to it.
    untilShown("BLK3", 60);
    closeWindow(comp(shortT->window), "the short train window's close button");
    signalTool();
    hands::clickTile(28, 31);
    EXPECT_NE(signalBits(28, 31), 0);
    untilDone("BLK3", 8000);

    // The signal arrows, then signals that face the long train's way at the crossings (the
    // second one clicked again to turn it), and one for the short train.
    untilShown("ARR1", 60);
    hands::clickNamed("ShowSignalArrowsToggleButton");
    untilDone("ARR1");
    untilShown("FIX0", 10);
    signalTool();
    hands::clickTile(29, 30);
    hands::clickTile(34, 32);
    hands::wait(2);
    EXPECT_EQ(status("FIX0"), SCN_MSG_OPEN) << "the second signal points the wrong way";
    hands::clickTile(34, 32);
    untilDone("FIX0");
    hands::clickTile(33, 31);
    untilDone("FIX1");

    // The short train reaches East Station and loads; then the back-traversable type.
    untilDone("FIX2", 20000);
    untilShown("BAK1", 60);
    backTraversableSignals();
    untilDone("BAK1");

    // The logs: the stated shortcut.
    untilShown("FIN", 100);
    EXPECT_EQ(status("FIN"), SCN_MSG_OPEN);
    s->coreIndustry->capacity[GOOD_LOGS] = 10000000;
    s->coreIndustry->stock[GOOD_LOGS] = 150000;
    expectCompleted(CGV_SCENARIO_SIGNALS, 10);
}

// ---------------------------------------------------------------- SIGNALS2

TEST_F(Tutorials, Signals2FromTheJamToTheExports) {
    begin(CGV_SCENARIO_SIGNALS2);
    CGVScene *s = cgvScene;
    ASSERT_EQ(s->map.trains.count, 14u);
    untilShown("OIL1", 10);
    hands::wait(2);
    // The lessons lie along the map's north edge, where the objectives window stands: the
    // window taken to the right, the map seen from farther out.
    moveToRight(comp(cgvScenarioToolsWindow()));
    hands::move(hands::freeMapPoint());
    hands::wheel(-2);

    // The signal arrows; then the oil trains run into the jam behind the bad signal.
    hands::clickNamed("ShowSignalArrowsToggleButton");
    untilDone("OIL1");
    untilShown("OIL2", 20000);

    // The bad signal removed with the signal tool in remove mode.
    signalTool();
    clickIn(comp(rcwWindow()), "RemoveToggleButton");
    hands::clickTile(12, 7);
    untilDone("OIL2");

    // The second oil train turned and sent home, from its window.
    untilShown("OIL3", 10);
    Train *oil = tutorialTrain(1);
    openTrain(oil, "the second oil train's row");
    clickIn(comp(oil->window), "TurnButton");
    untilDone("OIL3");
    clickIn(comp(oil->window), "ReturnToCoreButton");
    untilDone("OIL4");
    closeWindow(comp(oil->window), "the oil train window's close button");

    // One-way signals at the terminal, at the siding and at the meeting place (the west one
    // clicked again to turn it).
    untilShown("OIL5", 10);
    signalTool();
    hands::clickTile(12, 7);
    EXPECT_EQ(signalBits(12, 7), 16) << "tool " << (s->screen->currentTool != nullptr) << " mode " << s->screen->railSettings.mode
                                     << " remove " << int(s->screen->railSettings.removeMode);
    untilDone("OIL5");
    hands::clickTile(5, 7);
    untilDone("OIL6");
    hands::clickTile(26, 7);
    hands::clickTile(17, 6);
    hands::clickTile(17, 6);
    untilDone("OIL7");

    // The crude oil: the trains are seen to run, the rest is the stated shortcut.
    untilShown("OIL9", 200);
    EXPECT_TRUE(tutorialTrain(0)->go && tutorialTrain(2)->go);
    s->coreIndustry->capacity[GOOD_OIL] = 10000000;
    s->coreIndustry->stock[GOOD_OIL] = 900000;
    untilDone("OIL9");

    // Signals dragged down one lane and up the other, until six fuel trains hold paths.
    untilShown("LAN1", 200);
    signalTool();
    clearMiddle();
    // Each lane in four drags, so that both ends of a drag show on the map at once.
    hands::move(hands::freeMapPoint());
    hands::wheel(-2);
    for (auto [x, y0, y1] : {std::array<int32_t, 3>{33, 12, 18}, {33, 19, 25}, {33, 26, 32}, {33, 33, 39},
                             {34, 39, 33}, {34, 32, 26}, {34, 25, 19}, {34, 18, 12}})
        hands::dragMap(float(x) + 0.5f, float(y0) + 0.5f, float(x) + 0.5f, float(y1) + 0.5f, 8);
    untilDone("LAN1", 20000);

    // A back-traversable signal where the branch meets the lanes.
    untilShown("SID1", 200);
    backTraversableSignals();
    hands::clickTile(32, 27);
    untilDone("SID1");

    // The fuel (the stated shortcut), then the interchange's signals.
    untilShown("FUEL", 10);
    s->coreIndustry->capacity[GOOD_FUEL] = 10000000;
    s->coreIndustry->stock[GOOD_FUEL] = 6500000;
    untilDone("FUEL");
    hands::clickTile(32, 32);
    hands::clickTile(35, 34);
    untilDone("INT0");

    // The export trains set out; the exported fuel is the stated shortcut.
    untilShown("EXP0", 200);
    EXPECT_TRUE(tutorialTrain(11)->go && tutorialTrain(12)->go && tutorialTrain(13)->go);
    reinterpret_cast<CGVPort *>(s->exportDock)->exported[GOOD_FUEL] = 1440000;
    expectCompleted(CGV_SCENARIO_SIGNALS2, 10);
}

// ---------------------------------------------------------------- ORDERS

// The building of the industry a station of the tutorial's world serves, found by the
// station's name (the test reads the world to know where to point).
CGVStructure *buildingOf(const char *stationName) {
    for (const LHMapEntry *e = cgvScene->structureIDs.map.first; e; e = e->next) {
        auto *st = static_cast<CGVStructure *>(e->value.p);
        if (st->d.name && std::strcmp(st->d.name, stationName) == 0 && st->industry) return st->industry->owner;
    }
    return nullptr;
}

// An order made with the Go To tool as the tutorial asks for it: a press on the building and
// a drag of 40 units up (load) or down (unload).
void orderDrag(const CGVStructure *target, int32_t dy) {
    ASSERT_NE(target, nullptr);
    Point from = hands::bringIntoView(float(target->x) + float(target->width) * 0.5f,
                                      float(target->y) + float(target->height) * 0.5f);
    ASSERT_NE(from.x, INT32_MIN);
    hands::drag(from, Point{from.x, from.y + dy});
}

// A good of the order editor's loading strip, found by its tooltip and clicked (the right
// button adds a new order for it).
void clickGood(Train *t, const char *tip, int button = 0) {
    ASSERT_NE(t->orderBox, nullptr) << "the train's orders are open";
    hands::clickWithTooltip(hands::namedIn(comp(t->orderBox), "LoadResource"), tip, button);
}

// An order's row in the editor's list, clicked unless it is the selected one.
void selectOrder(Train *t, uint32_t index) {
    if (t->selectedOrder == index) return;
    auto *rows = reinterpret_cast<Bar *>(hands::namedIn(comp(t->orderBox), "OrderList"));
    ASSERT_NE(rows, nullptr);
    hands::click(barGet(rows, index), 0, "an order's row");
    ASSERT_EQ(t->selectedOrder, index);
}

// The amount slider of the selected order, dragged to the number of vehicles.
void amountTo(Train *t, uint32_t vehicles) {
    Component *slider = hands::namedIn(comp(t->orderBox), "AmountScroller");
    ASSERT_NE(slider, nullptr);
    EXPECT_TRUE(hands::slide(slider, int32_t(vehicles) - 1)) << "the amount slider shows " << vehicles;
}

// A train's orders opened as the tutorial leads there (its row in "Your Trains", its window's
// Orders button); the list closed again and the two windows taken to the sides of the screen.
void openOrders(Train *t, const char *what) {
    openTrain(t, what);
    if (Component *list = cgvScenarioUIHooks.allTrainsList()) closeWindow(componentWindow(list), "the trains list");
    clickIn(comp(t->window), "OrdersButton");
    ASSERT_NE(t->orderBox, nullptr) << "the orders of " << what << " open";
    moveToLeft(comp(t->window));
    moveToRight(comp(t->orderBox));
    ASSERT_EQ(trainOrderToolType(t), 1u) << "a train without orders opens them with Go To on";
}

// The windows of a train closed (its orders go with its window).
void closeTrain(Train *t, const char *what) { closeWindow(comp(t->window), what); }

// An industry's window opened with a click on its building.
void clickBuilding(const CGVStructure *b) { hands::clickTile(b->x + b->width / 2, b->y + b->height / 2); }

TEST_F(Tutorials, OrdersFromTheFirstDragToTheCement) {
    begin(CGV_SCENARIO_ORDERS);
    CGVScene *s = cgvScene;
    ASSERT_EQ(s->map.trains.count, 4u);
    Train *drag = tutorialTrain(0), *mineral = tutorialTrain(1), *glass = tutorialTrain(2), *cement = tutorialTrain(3);
    auto *core = reinterpret_cast<CGVStructure *>(s->coreStructure);
    CGVStructure *oreMine = buildingOf("Ore Station"), *mineralMine = buildingOf("Mineral Station");
    CGVStructure *glassworks = buildingOf("Glass Station"), *cementPlant = buildingOf("Cement Station");
    ASSERT_TRUE(core && oreMine && mineralMine && glassworks && cementPlant);

    // The drag train's orders, from its row in the trains list.
    untilShown("DND0", 400);
    EXPECT_EQ(s->state.featureLock, 0xFFFFDFFFu) << "only the order controls are free";
    openOrders(drag, "the drag train's row");
    untilDone("DND0");
    untilShown("DND2", 200);

    // A drag down at the mine is the wrong way: the warning points at Reset, which clears the
    // orders and turns Go To on again.
    orderDrag(oreMine, 40);
    untilStatus("DND2", SCN_MSG_WARNING, 10);
    EXPECT_STREQ(s->scenarioState.warning,
                 "Reset and try again: You need to drag up from the Iron Ore Mine when making the order.");
    clickIn(comp(drag->orderBox), "ResetButton");
    EXPECT_EQ(trainOrderCount(drag), 0u);
    untilStatus("DND2", SCN_MSG_OPEN, 10);
    ASSERT_EQ(trainOrderToolType(drag), 1u);
    orderDrag(oreMine, -40);
    untilDone("DND2");
    orderDrag(core, 40);
    untilDone("DND3");
    EXPECT_EQ(drag->go, 1) << "the drag train runs its orders";
    untilShown("DND5", 10);
    hands::key(hands::KEY_ESCAPE);
    untilDone("DND5");

    // The Mineral Mine's resource table, then the mineral train: a load at the Train Core made
    // a load of Fuel with the goods strip, an unload and a load at the mine, the unload home.
    untilShown("BST1", 60);
    closeTrain(drag, "the drag train window's close button");
    clickBuilding(mineralMine);
    untilDone("BST1");
    untilShown("BST4", 600);
    closeWindow(comp(mineralMine->industry->window), "the Mineral Mine window's close button");
    openOrders(mineral, "the mineral train's row");
    orderDrag(core, -40);
    untilDone("BST4");
    clickGood(mineral, "to load Minerals");
    hands::wait(2);
    EXPECT_EQ(status("BST5"), SCN_MSG_OPEN) << "Minerals in place of Fuel";
    clickGood(mineral, "to load Fuel");
    untilDone("BST5");
    orderDrag(mineralMine, 40);
    untilDone("BST6");
    orderDrag(mineralMine, -40);
    untilDone("BST7");
    orderDrag(core, 40);
    untilDone("BST8");
    EXPECT_EQ(mineral->go, 1);
    untilShown("BSTA", 10);
    hands::key(hands::KEY_ESCAPE);
    untilDone("BSTA");

    // The Glassworks: its power limiter dragged down to nothing; the glass train's loads of
    // Minerals and (a right-click) Fuel at the Train Core, then the Glassworks and home.
    untilShown("GLS0", 60);
    closeTrain(mineral, "the mineral train window's close button");
    clickBuilding(glassworks);
    untilDone("GLS0");
    untilShown("GLS3", 600);
    Component *glassWindow = comp(glassworks->industry->window);
    ASSERT_NE(glassWindow, nullptr);
    Component *limiter = hands::namedIn(glassWindow, "PowerLimitSlider");
    ASSERT_NE(limiter, nullptr);
    EXPECT_TRUE(hands::slide(limiter, 0));
    EXPECT_EQ(glassworks->industry->powerLimit, 0);
    untilDone("GLS3");
    closeWindow(glassWindow, "the Glassworks window's close button");
    openOrders(glass, "the glass train's row");
    orderDrag(core, -40);
    clickGood(glass, "to load Minerals");
    untilDone("GLS4");
    clickGood(glass, "to load Fuel", 1);
    untilDone("GLS5");
    ASSERT_EQ(trainOrderCount(glass), 2u);
    selectOrder(glass, 1);
    orderDrag(glassworks, 40);
    untilDone("GLS6");
    orderDrag(glassworks, -40);
    untilDone("GLS7");
    orderDrag(core, 40);
    untilDone("GLS8");
    EXPECT_EQ(glass->go, 1);
    untilShown("GLS9", 10);
    hands::key(hands::KEY_ESCAPE);
    untilDone("GLS9");

    // The Cement Plant, then the cement train: Food, and Fuel, Minerals and Ore each added with
    // a right-click and limited with the amount slider.
    untilShown("CEM0", 60);
    closeTrain(glass, "the glass train window's close button");
    clickBuilding(cementPlant);
    untilDone("CEM0");
    untilShown("CEM2", 600);
    closeWindow(comp(cementPlant->industry->window), "the Cement Plant window's close button");
    openOrders(cement, "the cement train's row");
    orderDrag(core, -40);
    clickGood(cement, "to load Food");
    untilDone("CEM2");
    clickGood(cement, "to load Fuel", 1);
    untilDone("CEM3");
    selectOrder(cement, 1);
    amountTo(cement, 2);
    hands::wait(2);
    EXPECT_EQ(status("CEM4"), SCN_MSG_OPEN) << "two Tankers are one too many";
    EXPECT_EQ(message("CEM5"), nullptr);
    amountTo(cement, 1);
    untilDone("CEM4");
    clickGood(cement, "to load Minerals", 1);
    untilDone("CEM5");
    selectOrder(cement, 2);
    amountTo(cement, 7);
    untilDone("CEM6");
    clickGood(cement, "to load Ore", 1);
    untilDone("CEM7");
    selectOrder(cement, 3);
    amountTo(cement, 2);
    untilDone("CEM8");
    orderDrag(cementPlant, 40);
    untilDone("CEM9");
    orderDrag(cementPlant, -40);
    untilDone("CEMA");
    orderDrag(core, 40);
    untilDone("CEMB");
    EXPECT_EQ(cement->go, 1);
    EXPECT_EQ(s->scenarioState.step, 5u);

    // Everything free for the last objective; the four trains set out. The 150 Cement their
    // round trips would bring in tens of thousands of steps are put in the core (the stated
    // shortcut).
    untilShown("CEME", 800);
    EXPECT_EQ(s->state.featureLock, 0u);
    ASSERT_GE(hands::waitUntil([&] { return !cement->depot && cement->phase == TRAIN_PHASE_RUNNING; }, 3000), 0)
        << "the cement train sets out";
    EXPECT_EQ(status("CEME"), SCN_MSG_OPEN);
    s->coreIndustry->stock[GOOD_CEMENT] = 150000;
    expectCompleted(CGV_SCENARIO_ORDERS, 10);
    EXPECT_EQ(status("CEME"), SCN_MSG_DONE);
}

// ---------------------------------------------------------------- RULES

// The rail builder in a mode, its window opened from the toolbar first; the remove mode off.
void railMode(const char *mode) {
    if (!rcwWindow()) hands::clickNamed("RailConstructionToggleButton");
    ASSERT_NE(rcwWindow(), nullptr);
    clickIn(comp(rcwWindow()), mode);
    if (cgvScene->screen->railSettings.removeMode) clickIn(comp(rcwWindow()), "RemoveToggleButton");
}

// A button of the rail builder's options window (the turntable's direction, the platform's
// direction), found by the icon it shows, clicked.
void clickOption(const Sprite *icon, const char *what) {
    hands::wait(2);
    Component *options = comp(rbOptionWindow());
    ASSERT_NE(options, nullptr) << "the rail builder's options window";
    Component *button = nullptr;
    for (Component *c : hands::all())
        if (componentIsAncestor(options, c) && hands::isLabel(c) &&
            vsGet(reinterpret_cast<Label *>(c)->icons[0].sprite) == icon)
            button = c;
    hands::click(button, 0, what);
}

// The platform length chosen in the station options window by its digit.
void platformLength(const char *digits) {
    hands::wait(2);
    Component *options = comp(rbOptionWindow());
    ASSERT_NE(options, nullptr) << "the station's options window";
    Component *button = nullptr;
    for (Component *c : hands::all())
        if (componentIsAncestor(options, c) && hands::textOf(c) == digits) button = c;
    hands::click(button, 0, "the platform length's button");
}

// Straight track along a row of the map, dragged with the free drawing mode from the middle
// of the first tile to the middle of the last.
void trackAlongRow(int32_t y, int32_t x0, int32_t x1) {
    hands::dragMap(float(x0) + 0.25f, float(y) + 0.5f, float(x1) + 0.25f, float(y) + 0.5f);
}

// The row of a train in the Train Core's list, clicked: its window opens.
void clickCoreRow(Train *t) {
    if (!ctWindow()) hands::clickNamed("TrainCoreToggleButton");
    ASSERT_NE(ctWindow(), nullptr);
    Component *list = hands::namedIn(comp(ctWindow()), "TrainList");
    ASSERT_NE(list, nullptr);
    int32_t row = cgvScenarioUIHooks.listRow(list, t);
    ASSERT_GE(row, 0);
    Point p = componentToRoot(list, 36, 18 * row + 8);
    ASSERT_TRUE(hands::pressReaches(list, p, 0)) << "the train's row is covered";
    hands::clickAtPoint(p);
    ASSERT_NE(t->window, nullptr) << "a click on the train's row opens its window";
}

// A train of the given vehicles built in the Train Core's build-trains window; the new train.
Train *buildTrain(std::initializer_list<std::pair<const char *, int>> vehicles) {
    CGVScene *s = cgvScene;
    if (!ctWindow()) hands::clickNamed("TrainCoreToggleButton");
    if (!buildTrainsWindow) clickIn(comp(ctWindow()), "CoreBuildToggleButton");
    EXPECT_NE(buildTrainsWindow, nullptr);
    if (!buildTrainsWindow) return nullptr;
    uint32_t before = s->map.trains.count;
    for (auto [type, count] : vehicles) {
        clickIn(comp(buildTrainsWindow), type);
        for (int i = 0; i < count; i++) clickIn(comp(buildTrainsWindow), "BuildButton");
    }
    EXPECT_EQ(s->map.trains.count, before + 1) << s->screen->errorMessages.text;
    return s->map.trains.count > before ? tutorialTrain(s->map.trains.count - 1) : nullptr;
}

// Orders of a train made with the Go To tool: a load (drag up) at one building, of the good
// the loading strip's tooltip names when one is given, and an unload (drag down) at another;
// Go To left with Escape and the train sent with its Go button.
void loadUnloadGo(Train *t, const CGVStructure *from, const CGVStructure *to, const char *good = nullptr) {
    clickCoreRow(t);
    clickIn(comp(t->window), "OrdersButton");
    ASSERT_NE(t->orderBox, nullptr);
    closeWindow(comp(ctWindow()), "the Train Core window's close button");
    if (buildTrainsWindow) closeWindow(comp(buildTrainsWindow), "the build window's close button");
    moveToLeft(comp(t->window));
    moveToRight(comp(t->orderBox));
    if (trainOrderToolType(t) != 1) clickIn(comp(t->orderBox), "GoToButton");
    orderDrag(from, -40);
    if (good) clickGood(t, good);
    orderDrag(to, 40);
    EXPECT_EQ(trainOrderCount(t), 2u) << cgvScene->screen->errorMessages.text;
    hands::key(hands::KEY_ESCAPE);
    clickIn(comp(t->window), "GoButton");
    EXPECT_EQ(t->go, 1);
    closeTrain(t, "the train window's close button");
}

ContractInstance *activeContract(bool (*pick)(const ContractInstance *)) {
    const AList &active = cgvScene->contracts.active;
    for (uint32_t i = 0; i < active.count; i++)
        if (auto *c = static_cast<ContractInstance *>(active.data[i].p); pick(c)) return c;
    return nullptr;
}

void shootStage(const char *name) {
    if (std::getenv("TUTORIAL_STAGES")) hands::shoot(name);
}

TEST_F(Tutorials, RulesFromTheCycleTimerToBothContracts) {
    begin(CGV_SCENARIO_RULES);
    CGVScene *s = cgvScene;
    auto *exportDock = reinterpret_cast<CGVStructure *>(s->exportDock);
    auto *importDock = reinterpret_cast<CGVStructure *>(s->importDock);
    ASSERT_TRUE(exportDock && importDock);

    // The cycle timer held under the pointer for a second.
    untilShown("CYC0", 60);
    EXPECT_EQ(s->state.featureLock, 0xFFFFFFFFu) << "everything is locked";
    hover(hands::named("CycleTimer"), 70);
    untilDone("CYC0");

    // The Export Dock clicked on the map: its window.
    untilShown("EXD0", 400);
    clickBuilding(exportDock);
    untilDone("EXD0");
    untilShown("CTR0", 600);
    closeWindow(comp(exportDock->industry->window), "the Export Dock window's close button");

    // The Contracts window; the Produce Export offer it blinks chosen.
    hands::clickNamed("ContractsToggleButton");
    untilDone("CTR0");
    untilShown("CTR3", 1200);
    Component *offers = hands::named("OfferRow");
    ASSERT_NE(offers, nullptr);
    Component *firstOffer = barGet(reinterpret_cast<Bar *>(offers), 0);
    Component *produceOffer = barGet(reinterpret_cast<Bar *>(offers), 2);
    hands::click(produceOffer, 0, "the Produce Export offer");
    ASSERT_EQ(s->contracts.selection, 4u);
    untilShown("CTR4", 10);
    EXPECT_EQ(status("CTR3"), SCN_MSG_OPEN) << "its status stays open";
    // Another offer chosen as well: back to the choice, the later message gone; taken back,
    // the flow goes on.
    hands::click(firstOffer, 0, "the first offer");
    hands::wait(2);
    EXPECT_EQ(message("CTR4"), nullptr) << "choosing more than the Produce Export rewinds";
    hands::click(firstOffer, 0, "the first offer");
    untilShown("CTR4", 10);

    // The Import Dock clicked on the map; the Resource Aid card from the bonus cards window,
    // confirmed; renewal of an import contract in the Contracts window.
    untilShown("IMP0", 600);
    clickBuilding(importDock);
    untilDone("IMP0");
    untilShown("IMP1", 10);
    closeWindow(comp(importDock->industry->window), "the Import Dock window's close button");
    hands::clickNamed("BonusCardToggleButton");
    hands::clickNamed("Resource Aid");
    untilDone("IMP1");
    hands::clickNamed("ConfirmButton");
    untilDone("IMP2");
    untilShown("IMP3", 10);
    hands::clickNamed("RenewToggleButton");
    untilDone("IMP3");

    // The card shop and the cards window.
    untilShown("SHP0", 300);
    for (Component *w = hands::window("ContractsWindow"); w; w = nullptr) hands::closeWindow(w, "the Contracts window");
    if (Window *bonus = cardsBonusWindow()) closeWindow(comp(bonus), "the bonus cards window");
    hands::clickNamed("CardShopToggleButton");
    untilDone("SHP0");
    untilShown("CAR0", 600);
    closeWindow(comp(cardShopWindow()), "the card shop's close button");
    hands::clickNamed("CardsToggleButton");
    untilDone("CAR0");

    // Nothing locked from here on: the Train Core placed from its window, along x, with its
    // west entrance on row 27 and its east one on row 28.
    untilShown("STRT", 400);
    EXPECT_EQ(s->state.featureLock, 0u);
    closeWindow(comp(cardsHandWindow()), "the cards window");
    hands::clickNamed("TrainCoreToggleButton");
    ASSERT_NE(ctWindow(), nullptr);
    for (int i = 0; i < 3 && ctMode() != CT_MODE_PLACE_X; i++) clickIn(comp(ctWindow()), "CoreBuildToggleButton");
    ASSERT_EQ(ctMode(), CT_MODE_PLACE_X);
    hands::clickTile(22, 28);
    untilDone("STRT");
    auto *core = reinterpret_cast<CGVStructure *>(s->coreStructure);
    ASSERT_NE(core, nullptr);
    EXPECT_EQ(core->x, 20);
    EXPECT_EQ(core->y, 26);
    shootStage("tutorial_rules_1.png");
    untilShown("PRDB", 300);
    if (ctWindow()) closeWindow(comp(ctWindow()), "the Train Core window");

    // The import line: a long platform along the Import Dock's east side (a short one would
    // load a train slowly), a turntable at its south end, a straight and a curve beyond its
    // north end and track east to the Train Core's west entrance.
    hands::move(hands::freeMapPoint());
    hands::wheel(-2);
    railMode("RCM_STATION");
    clickOption(&spr.icons.trainStationY[0], "the platforms along y");
    platformLength("8");
    hands::clickMap(8.5f, 33.0f);
    untilDone("IPC0");
    railMode("RCM_DIAGL");  // straight along y
    hands::clickTile(8, 28);
    railMode("RCM_MULTI");
    hands::clickMap(8.9f, 27.9f);  // the corner joining south and east
    trackAlongRow(27, 9, 19);
    untilDone("IPC1");
    railMode("RCM_TURNTABLE");
    clickOption(&spr.icons.turntable2[1], "the turntable facing north");
    hands::clickTile(8, 37);
    untilDone("IPC2");
    shootStage("tutorial_rules_2.png");
    hands::key(hands::KEY_ESCAPE);
    closeWindow(comp(rcwWindow()), "the rail builder's close button");

    // The import train: a combustion engine and flatcars for the 150 Metal of the import,
    // loading Metal at the Import Dock and unloading at the Train Core, sent off.
    Train *imports = buildTrain({{"RVT_DODO", 1}, {"RVT_FLATCAR", 3}});
    ASSERT_NE(imports, nullptr);
    untilDone("IPC3");
    loadUnloadGo(imports, importDock, core, "to load Metal");
    untilDone("IPC4");
    untilDone("IPC5");
    untilDone("IPC6");

    // The Produce line: an Any Industry card made a Farm card and the Farm built below row
    // 28; a long platform along that row above it, track on to a curve and a straight into a
    // long platform along the Export Dock's west side, a turntable at its south end.
    hands::clickNamed("CardsToggleButton");
    hands::clickNamed("Any Industry");
    hands::clickText("Farm");
    untilDone("PRD0");
    hands::clickNamed("Farm");
    hands::clickTile(35, 30);
    untilDone("PRD1");
    if (Window *hand = cardsHandWindow()) closeWindow(comp(hand), "the cards window");
    railMode("RCM_STATION");
    clickOption(&spr.icons.trainStationX[0], "the platforms along x");
    hands::clickMap(36.0f, 28.5f);
    untilDone("PRD2");
    railMode("RCM_MULTI");
    trackAlongRow(28, 24, 31);
    untilDone("PRD3");
    railMode("RCM_STATION");
    clickOption(&spr.icons.trainStationY[0], "the platforms along y");
    hands::clickMap(54.5f, 34.0f);
    untilDone("PRD4");
    railMode("RCM_MULTI");
    trackAlongRow(28, 40, 53);
    hands::clickMap(54.1f, 28.9f);  // the corner joining west and south
    railMode("RCM_DIAGL");
    hands::clickTile(54, 29);
    untilDone("PRD5");
    railMode("RCM_TURNTABLE");
    clickOption(&spr.icons.turntable2[1], "the turntable facing north");
    hands::clickTile(54, 38);
    untilDone("PRD6");
    shootStage("tutorial_rules_3.png");
    hands::key(hands::KEY_ESCAPE);
    closeWindow(comp(rcwWindow()), "the rail builder's close button");

    // The Produce train: a combustion engine and reefers, loading at the Farm, unloading at
    // the Export Dock.
    Train *produce = buildTrain({{"RVT_DODO", 1}, {"RVT_REEFER_SMALL", 4}});
    ASSERT_NE(produce, nullptr);
    untilDone("PRD7");
    CGVIndustry *farm = scnIndustryOf(s, &farmCard);
    ASSERT_NE(farm, nullptr);
    loadUnloadGo(produce, farm->owner, exportDock);
    untilDone("PRD8");
    untilDone("PRD9");
    untilDone("PRDA");

    // The Farm's growth of the 55 Produce the export asks for takes tens of thousands of steps:
    // they are put in the Farm (the stated shortcut) and the Produce train hauls them. Meanwhile
    // the import train takes an Import Dock delivery whole: that import contract is fulfilled.
    farm->stock[GOOD_PRODUCE] = 60000;
    ContractInstance *taken = nullptr;
    if (std::getenv("TUTORIAL_STAGES"))
        std::fprintf(stderr, "hauls from frame %llu\n", static_cast<unsigned long long>(hands::framesRun));
    hands::waitUntil([&] {
        const AList &active = s->contracts.active;
        for (uint32_t i = 0; i < active.count; i++) {
            auto *c = static_cast<ContractInstance *>(active.data[i].p);
            if (c->type->category == CONTRACT_CATEGORY_IMPORT && c->status == CONTRACT_COMPLETED) taken = c;
        }
        return taken != nullptr;
    }, 12000);
    ASSERT_NE(taken, nullptr) << "no import delivery taken whole; the import train is in phase " << imports->phase
                              << ", order " << imports->currentOrder;
    untilStatus("IPC7", SCN_MSG_REPUTATION, 10);
    untilStatus("PRDB", SCN_MSG_REPUTATION, 12000);
    ContractInstance *produceExport =
        activeContract([](const ContractInstance *c) { return c->type == contractTypeByName("exportProduce"); });
    ASSERT_NE(produceExport, nullptr);
    EXPECT_EQ(produceExport->timesSatisfied, 1u);
    expectCompleted(CGV_SCENARIO_RULES, 10);
    if (std::getenv("TUTORIAL_STAGES"))
        std::fprintf(stderr, "completed at frame %llu\n", static_cast<unsigned long long>(hands::framesRun));
}

}  // namespace
