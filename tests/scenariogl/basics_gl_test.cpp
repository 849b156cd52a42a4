// Tutorial BASICS played from its start to its completion by synthetic input through the real
// windows and tools on a software GL screen (the build window draws its models), each
// message checked at its time, pictures of it written beside the program (basics_*.png); then
// the game saved at every stage is loaded again and the mine, the station, the track or the
// train demolished in it, and it runs on, saves and loads without a crash.
#include "src/CGVNetMessage.h"
#include "src/cards/BuildCards.h"
#include "src/structures/TrainCore.h"
#include "src/tool/CoreTools.h"
#include "src/tool/RailConstruction.h"
#include "src/vehicles/RailVehicleTypes.h"
#include "src/vehicles/Train.h"
#include "src/vehicles/TrainBuild.h"
#include "src/vehicles/TrainList.h"
#include "src/vehicles/TrainOrdersWindow.h"
#include "src/tool/Destruction.h"
#include "testkit/GLWindowKit.h"
#include "testkit/ScenarioKit.h"
#include "testkit/ScreenKit.h"
#include "src/SceneScreen.h"

extern const KivDeclaration KIV_STRUCT_NetDestroy;


namespace {

const int WIDTH = 1280, HEIGHT = 800;

class BasicsScreen : public ::testing::Test {
  protected:
    scenekit::GLWindow gl;

    void SetUp() override {
        if (const char *why = scenekit::GLWindow::unavailable()) GTEST_SKIP() << why;
        gl.openWindow(WIDTH, HEIGHT, true);
        scnkit::screenW = WIDTH;
        scnkit::screenH = HEIGHT;
        inputRegister();
        gk::releaseAll();
        benchworld::useNames();
        cgvScenariosInit();
    }
    void TearDown() override {
        gk::releaseAll();
        cgvScenariosDispose();
        gl.close();
    }
};

// The game screen as a frame shows it (the GUI, then the tutorial's blinking frames), written
// beside the program.
scenekit::Screen picture(const char *name) {
    guiUpdate(&cgvScene->screen->guiRoot.c, -1000, -1000);
    scenekit::Screen s = scenekit::grabGameScreen(WIDTH, HEIGHT, [] { cgvScenarioStateOverlay(cgvScene); });
    scenekit::writeScreenPNG(s, name);
    return s;
}

struct Snapshot {
    std::string stage;
    std::vector<uint8_t> bytes;
    uint32_t step;
};
std::vector<Snapshot> snapshots;

std::string column(int32_t x, int32_t y0, int32_t y1) {
    std::string out;
    char b[16];
    for (int32_t y = y0; y <= y1; y++) {
        std::snprintf(b, sizeof b, "%x ", cgvScene->map.tiles[y][x] & 0xFFFFFF);
        out += b;
    }
    return out;
}
void snap(const char *stage) { snapshots.push_back({stage, scenekit::saveBytes(), cgvScene->scenarioState.step}); }

std::string messageList() {
    std::string out;
    for (LHMapEntry *e = cgvScene->scenarioState.messages.first; e; e = e->next) {
        auto *m = static_cast<CGVScenarioMessage *>(e->value.p);
        char k[5] = {char(m->key >> 24), char(m->key >> 16), char(m->key >> 8), char(m->key), 0};
        out += std::string(k[0] ? k : k + 1) + "(" + std::to_string(m->status) + ") ";
    }
    return out;
}

CGVIndustry *mine() { return scnIndustryOf(cgvScene, &ironOreMineCard); }
CGVStructure *mineStructure() { return scnIndustryStructure(cgvScene, mine()); }

Train *firstTrain() {
    const AList &trains = cgvScene->map.trains;
    return trains.count ? static_cast<Train *>(trains.data[0].p) : nullptr;
}

// Clicks a train's row in the Train Core window's list (its first vehicle).
void clickCoreTrainRow(Train *train) {
    Component *list = scnkit::namedIn(&ctWindow()->c, "TrainList");
    ASSERT_NE(list, nullptr);
    int32_t row = cgvScenarioUIHooks.listRow(list, train);
    ASSERT_GE(row, 0);
    scnkit::mouseTo(componentToRoot(list, 36, 18 * row + 8));
    gk::press();
    scnkit::frame();
    gk::release();
    scnkit::frame();
}

// The station next to the mine, the loop of track from the core's west exit down to it and
// from its far end back up into the core's east side: the track lines by drags, the corner
// pieces by clicks near the tile corners, through the rail builder's mouse.
void buildStation() {
    scnkit::clickIn(&rcwWindow()->c, "RCM_STATION");
    // A platform of four along x, centred on the cursor: tiles 29 to 32 of the row above the mine.
    scnkit::clickAt(31.0f, 45.5f);
}

void buildTrackToStation() {
    scnkit::clickIn(&rcwWindow()->c, "RCM_MULTI");
    // Farther out, so that a line of a dozen tiles fits on the screen.
    scnkit::mapPoint();
    gk::wheel(-2);
    scnkit::frame();
    scnkit::clickAt(28.9f, 31.9f);  // (28, 31): the corner joining east and south
    scnkit::dragTiles(28, 32, 28, 44);
    scnkit::clickAt(28.9f, 45.1f);  // (28, 45): north and east
}

void buildTrackBack() {
    scnkit::clickAt(33.1f, 45.1f);  // (33, 45): west and north
    scnkit::dragTiles(33, 32, 33, 44);
    scnkit::clickAt(33.1f, 31.9f);  // (33, 31): south and west
}

}  // namespace

TEST_F(BasicsScreen, FromStartToCompletionThenDemolishedAndReloadedAtEveryStage) {
    snapshots.clear();
    scnkit::start(CGV_SCENARIO_BASICS);
    CGVScene *s = cgvScene;
    ASSERT_NE(mine(), nullptr);
    ASSERT_NE(s->coreStructure, nullptr);
    Window *objectives = cgvScenarioToolsWindow();
    ASSERT_NE(objectives, nullptr) << "the objectives window opens at the start";
    EXPECT_EQ(objectives->anchor, &s->screen->statusBar.c);

    // One second of quiet, then the first objective.
    EXPECT_EQ(scnkit::framesUntilMessage("OBJ0", 200), 61);
    EXPECT_STREQ(scnkit::message("OBJ0")->text, "Drag the title of this window to move it.");
    picture("basics_start.png");
    snap("OBJ0");
    scnkit::frames(30);
    EXPECT_EQ(scnkit::status("OBJ0"), SCN_MSG_OPEN);
    EXPECT_EQ(s->scenarioState.guiHighlights.count, 1u) << "the title row blinks";
    Point title = scnkit::centre(&objectives->titleRow.c);
    scnkit::drag(title, Point{title.x - 200, title.y - 150});
    scnkit::frame();
    EXPECT_EQ(scnkit::status("OBJ0"), SCN_MSG_DONE) << messageList();

    ASSERT_GE(scnkit::framesUntilMessage("OBJ1", 100), 0);
    EXPECT_EQ(scnkit::status("OBJ1"), SCN_MSG_INFO);
    ASSERT_GE(scnkit::framesUntilMessage("OBJ2", 200), 100) << "the resizer is shown for two seconds";
    // Holding the mouse over the toolbar button for a second.
    scnkit::mouseTo(scnkit::centre(scnkit::named("VictoryToggleButton")));
    ASSERT_GE(scnkit::framesUntilStatus("OBJ2", SCN_MSG_DONE, 100), 55) << messageList();

    ASSERT_GE(scnkit::framesUntilMessage("COR0", 10), 0);
    scnkit::clickNamed("TrainCoreToggleButton");
    ASSERT_NE(ctWindow(), nullptr);
    ASSERT_GE(scnkit::framesUntilStatus("COR0", SCN_MSG_DONE, 5), 0);
    ASSERT_GE(scnkit::framesUntilMessage("CAM0", 400), 290) << "the stock is shown for five seconds";
    EXPECT_EQ(scnkit::status("COR1"), SCN_MSG_INFO);

    // The camera: the wheel over the map, then a drag with the right button.
    Point a = scnkit::mapPoint();
    gk::wheel(-1);
    scnkit::frame();
    ASSERT_GE(scnkit::framesUntilStatus("CAM0", SCN_MSG_DONE, 3), 0) << vsGet(s->screen->camera.v.zoom);
    scnkit::mouseTo(a);
    gk::press(1);
    scnkit::frame();
    scnkit::mouseTo(Point{a.x - 40, a.y + 20});
    EXPECT_EQ(scnkit::status("CAM1"), SCN_MSG_DONE) << messageList();
    gk::release(1);
    scnkit::frame();
    EXPECT_EQ(scnkit::status("CAM2"), SCN_MSG_INFO2);

    // The mine.
    ASSERT_GE(scnkit::framesUntilMessage("ORE0", 3), 0);
    snap("ORE0");
    {
        // The mine's blinking frame on the map, in its dark and its light phase.
        CGVStructure *ms = mineStructure();
        scnkit::aimAt(float(ms->x) + 2.0f, float(ms->y) + 2.0f);
        scnkit::framesUntil([&] { return s->frame % 60 == 10; }, 60);
        scenekit::Screen dark = picture("basics_mine_frame_dark.png");
        scnkit::framesUntil([&] { return s->frame % 60 == 40; }, 60);
        scenekit::Screen light = picture("basics_mine_frame_light.png");
        EXPECT_GT(scenekit::differingPixels(dark, light), size_t(200)) << "the frame blinks";
    }
    EXPECT_EQ(s->scenarioState.tileHighlights.count, 1u) << "the mine blinks";
    CGVStructure *m = mineStructure();
    scnkit::clickTile(m->x + 1, m->y + 1);
    ASSERT_NE(mine()->window, nullptr) << "the mine's window opens";
    ASSERT_GE(scnkit::framesUntilStatus("ORE0", SCN_MSG_DONE, 3), 0);
    ASSERT_GE(scnkit::framesUntilMessage("CON0", 300), 230);

    // The station.
    scnkit::clickNamed("RailConstructionToggleButton");
    ASSERT_NE(rcwWindow(), nullptr);
    ASSERT_GE(scnkit::framesUntilMessage("CON1", 3), 0);
    scnkit::frame();
    EXPECT_EQ(s->scenarioState.guiHighlights.count, 1u) << "the station mode's button blinks";
    picture("basics_station_guidance.png");
    snap("CON1");
    buildStation();
    ASSERT_GE(scnkit::framesUntilStatus("CON1", SCN_MSG_DONE, 3), 0) << messageList() << s->screen->errorMessages.text;
    ASSERT_GE(scnkit::framesUntilMessage("CON2", 100), 55);
    ASSERT_GE(scnkit::framesUntilMessage("CON3", 400), 290);

    buildTrackToStation();
    ASSERT_GE(scnkit::framesUntilStatus("CON3", SCN_MSG_DONE, 3), 0) << messageList() << s->screen->errorMessages.text << "\n"
                                                                     << column(28, 30, 46) << "\n" << column(29, 44, 46);
    ASSERT_GE(scnkit::framesUntilMessage("CON4", 250), 170);
    EXPECT_EQ(scnkit::status("CON4"), SCN_MSG_OPEN);
    snap("CON4");
    buildTrackBack();
    ASSERT_GE(scnkit::framesUntilMessage("CON5", 3), 0) << messageList() << s->screen->errorMessages.text;
    EXPECT_EQ(scnkit::status("CON4"), SCN_MSG_DONE);
    EXPECT_EQ(scnkit::status("CON5"), SCN_MSG_REPUTATION);

    // The train.
    ASSERT_GE(scnkit::framesUntilMessage("BLD0", 400), 290);
    scnkit::escape();
    if (!ctWindow()) scnkit::clickNamed("TrainCoreToggleButton");
    scnkit::clickIn(&ctWindow()->c, "CoreBuildToggleButton");
    ASSERT_NE(buildTrainsWindow, nullptr);
    ASSERT_GE(scnkit::framesUntilMessage("BLD1", 3), 0);
    scnkit::frame();
    EXPECT_NE(s->scenarioState.guiHighlights.count, 0u) << "the engine's row blinks";
    scnkit::clickIn(&buildTrainsWindow->c, "RVT_MAMUT");
    scnkit::clickIn(&buildTrainsWindow->c, "BuildButton");
    scnkit::clickIn(&buildTrainsWindow->c, "RVT_HOPPER");
    scnkit::clickIn(&buildTrainsWindow->c, "BuildButton");
    scnkit::clickIn(&buildTrainsWindow->c, "BuildButton");
    ASSERT_GE(scnkit::framesUntilStatus("BLD1", SCN_MSG_DONE, 3), 0) << messageList() << s->screen->errorMessages.text;
    Train *train = firstTrain();
    ASSERT_NE(train, nullptr);
    snap("TRN0");

    ASSERT_GE(scnkit::framesUntilMessage("TRN0", 3), 0);
    clickCoreTrainRow(train);
    ASSERT_NE(train->window, nullptr) << "the train's window opens";
    scnkit::clickIn(reinterpret_cast<Component *>(train->window), "OrdersButton");
    ASSERT_NE(train->orderBox, nullptr);
    ASSERT_GE(scnkit::framesUntilMessage("TRN1", 3), 0);
    // The editor opens with Go To on for a train without orders.
    if (trainOrderToolType(train) != 1) scnkit::clickIn(reinterpret_cast<Component *>(train->orderBox), "GoToButton");
    ASSERT_EQ(trainOrderToolType(train), 1u);
    // A wrong first order: the warning and Reset.
    scnkit::clickTile(31, 32);
    scnkit::frame();
    EXPECT_STREQ(s->scenarioState.warning, "The first order should target the Iron Ore Mine. Click Reset and try again.");
    scnkit::clickIn(reinterpret_cast<Component *>(train->orderBox), "ResetButton");
    EXPECT_EQ(train->orders.count, 0u);
    if (trainOrderToolType(train) != 1) scnkit::clickIn(reinterpret_cast<Component *>(train->orderBox), "GoToButton");
    scnkit::clickTile(m->x + 2, m->y + 2);
    scnkit::clickTile(31, 32);
    ASSERT_EQ(train->orders.count, 2u) << s->screen->errorMessages.text;
    ASSERT_GE(scnkit::framesUntilStatus("TRN1", SCN_MSG_DONE, 3), 0) << messageList();
    picture("basics_orders.png");
    snap("TRN2");

    ASSERT_GE(scnkit::framesUntilMessage("TRN2", 3), 0);
    Component *box = reinterpret_cast<Component *>(train->orderBox);
    Bar *rows = reinterpret_cast<Bar *>(scnkit::namedIn(box, "OrderList"));
    ASSERT_NE(rows, nullptr);
    if (train->selectedOrder != 0) scnkit::click(barGet(rows, 0));
    ASSERT_EQ(train->selectedOrder, 0u);
    scnkit::clickIn(box, "LoadButton");
    ASSERT_GE(scnkit::framesUntilStatus("TRN2", SCN_MSG_DONE, 3), 0) << messageList();
    ASSERT_GE(scnkit::framesUntilMessage("TRN3", 3), 0);
    scnkit::click(barGet(rows, 1));
    ASSERT_EQ(train->selectedOrder, 1u);
    scnkit::clickIn(box, "UnloadButton");
    ASSERT_GE(scnkit::framesUntilStatus("TRN3", SCN_MSG_DONE, 3), 0) << messageList();

    ASSERT_GE(scnkit::framesUntilMessage("ESCM", 3), 0);
    if (s->screen->currentTool) {
        EXPECT_EQ(scnkit::status("ESCM"), SCN_MSG_OPEN);
        scnkit::escape();
    }
    ASSERT_GE(scnkit::framesUntilStatus("ESCM", SCN_MSG_DONE, 3), 0);
    ASSERT_GE(scnkit::framesUntilMessage("TRN4", 3), 0);
    scnkit::clickIn(reinterpret_cast<Component *>(train->window), "GoButton");
    ASSERT_EQ(train->go, 1) << s->screen->errorMessages.text;
    ASSERT_GE(scnkit::framesUntilMessage("FIN", 200), 115) << messageList();
    snap("FIN");

    // The train runs until 150 Ore have come home.
    int ran = scnkit::framesUntil([&] { return s->state.gameEnd != 0; }, 60 * 60 * 30);
    ASSERT_GE(ran, 0) << "ore in the core: " << s->coreIndustry->stock[GOOD_ORE] << " " << messageList();
    EXPECT_EQ(scnkit::status("FIN"), SCN_MSG_DONE);
    EXPECT_EQ(s->state.gameEnd, 2);
    EXPECT_EQ(s->state.gameEndCause, CGV_SCENARIO_BASICS);
    EXPECT_EQ(messageList(),
              "OBJ0(1) OBJ1(2) OBJ2(1) COR0(1) COR1(2) CAM0(1) CAM1(1) CAM2(4) ORE0(1) ORE1(2) CON0(1) CON1(1) CON2(4) "
              "CON3(1) CONB(4) CON4(1) CON5(5) BLD0(1) BLD1(1) TRN0(1) TRN1(1) TRN2(1) TRN3(1) ESCM(1) TRN4(1) FIN(1) ");
    picture("basics_completed.png");

    // Every stage again: loaded, one of the tutorial's objects demolished, run on, saved and
    // loaded once more. Nothing crashes; without the mine the tutorial says why it cannot go on.
    dispose(&cgvScene->disposable);
    enum What { NOTHING, MINE, STATION, TRACK, TRAIN };
    const char *names[] = {"nothing", "the mine", "the station", "a track tile", "the train"};
    for (const Snapshot &shot : snapshots)
        for (What what : {NOTHING, MINE, STATION, TRACK, TRAIN}) {
            SCOPED_TRACE(shot.stage + " with " + names[what] + " demolished");
            scenekit::loadBytes(shot.bytes);
            sceneStart();
            CGVScene *g = cgvScene;
            EXPECT_EQ(g->scenarioState.scenario, uint32_t(CGV_SCENARIO_BASICS));
            EXPECT_NE(cgvScenarioToolsWindow(), nullptr) << "the objectives window opens again";
            if (what == MINE) {
                CGVIndustry *i = mine();
                ASSERT_NE(i, nullptr);
                dispose(&mineStructure()->d);
                if (scnIndustryOf(cgvScene, &ironOreMineCard) == i) dispose(&i->d);
            } else if (what == STATION) {
                CGVStructure *anyStation = nullptr;
                for (LHMapEntry *e = g->structureIDs.map.first; e; e = e->next)
                    if (static_cast<CGVStructure *>(e->value.p)->flags == CGV_TRAITS_TRAIN_STATION) anyStation = static_cast<CGVStructure *>(e->value.p);
                if (anyStation) {
                    NetDestroy d{CGVCursor{anyStation->x, anyStation->y, 0, 0}, CGVCursor{anyStation->x, anyStation->y, 0, 0}};
                    cgvNetActionImpl(cgvScene, &KIV_STRUCT_NetDestroy, &d);
                }
            } else if (what == TRACK) {
                NetDestroy d{CGVCursor{28, 38, 0, 0}, CGVCursor{28, 38, 0, 0}};
                cgvNetActionImpl(cgvScene, &KIV_STRUCT_NetDestroy, &d);
            } else if (what == TRAIN) {
                if (Train *t = firstTrain()) dispose(&t->d);
            }
            scnkit::frames(150);
            // Once the flow has reached the mine's stage, it notices that the mine is gone.
            bool reached = shot.stage != "OBJ0";
            if (what == MINE && shot.step < 16 && reached) {
                EXPECT_TRUE(scnkit::shown("ORE!")) << messageList();
            }
            if (what == MINE && shot.step >= 16) {
                EXPECT_FALSE(scnkit::shown("ORE!")) << "the last stage needs no mine";
            }
            if (what == NOTHING) {
                EXPECT_FALSE(scnkit::shown("ORE!"));
            }
            CGVScene *copy = scenekit::loadedCopy(g);
            EXPECT_EQ(copy->scenarioState.step, g->scenarioState.step);
            cgvScene = copy;
            dispose(&copy->disposable);
            cgvScene = g;
            scnkit::frames(30);
            dispose(&g->disposable);
        }

    // The last stage in lockstep with its saved and loaded copy: the train brings the Ore home
    // in both alike, and both complete the tutorial at the same step.
    const Snapshot &last = snapshots.back();
    ASSERT_EQ(last.stage, "FIN");
    scenekit::loadBytes(last.bytes);
    sceneStart();
    CGVScene *ga = cgvScene;
    CGVScene *gb = scenekit::loadedCopy(ga);
    scnkit::resumeQuietly(gb);
    scenekit::stepAlike(ga, gb, 40, 600);
    EXPECT_EQ(ga->state.gameEnd, 2) << "completed within the steps";
    EXPECT_EQ(gb->state.gameEnd, ga->state.gameEnd);
    cgvScene = ga;
    scenekit::expectSameSavesAndDispose(ga, gb);
}
