// The tutorials played by a person's hands: each started from the main menu's scenario page
// and followed message by message with the pointer and the keys alone, on a software GL screen
// of 1280 x 800, until the tutorial completes and counts as completed. What to click is what
// the tutorial points at: the control it names, the map tile it marks, the blinking frame it
// draws. The test reads the world to check each stage; where an objective asks for a haul that
// takes tens of thousands of steps (Ore, Logs, Crude Oil and Fuel in the core, Fuel exported),
// the trains are seen to set out and the rest is put in place, as the stated shortcut.
// TUTORIAL_STAGES=1 in the environment prints each stage reached with the process's time.
#include <gtest/gtest.h>

#include <cstring>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "src/cards/BuildCards.h"
#include "src/scenario/Scenario.h"
#include "src/structures/Port.h"
#include "src/structures/Signal.h"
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
Train *trainNo(uint32_t i) {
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
    Train *train = trainNo(0);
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
    Train *longT = trainNo(0), *shortT = trainNo(1);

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
    Train *oil = trainNo(1);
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
    EXPECT_TRUE(trainNo(0)->go && trainNo(2)->go);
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
    EXPECT_TRUE(trainNo(11)->go && trainNo(12)->go && trainNo(13)->go);
    reinterpret_cast<CGVPort *>(s->exportDock)->exported[GOOD_FUEL] = 1440000;
    expectCompleted(CGV_SCENARIO_SIGNALS2, 10);
}

}  // namespace
