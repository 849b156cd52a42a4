// The event log window and the trains list on the game screen in a real (software) GL
// context, over the network of a new standard game built through game actions (the loop
// beside the Export Dock with the Train Core, a station and a running train): the toolbar
// toggles lit while their windows exist, the log's rows with their cause buttons, scrolling
// to an entry and following new entries, the messages of vanished causes, and the trains list
// following built trains and opening a clicked train's window. The pictures are left beside
// the test program ("panels_event_log.png", "panels_network.png").
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "src/PathFailure.h"
#include "src/Views.h"
#include "src/gui/Desktop.h"
#include "src/gui/ScrollPane.h"
#include "src/gui/Window.h"
#include "src/res/NameGen.h"
#include "src/structures/Town.h"
#include "src/tool/AllTrains.h"
#include "src/tool/EventLogTools.h"
#include "src/vehicles/TrainList.h"
#include "src/vehicles/TrainOrdersWindow.h"
#include "Vorn/src/glfw/glfw2.h"
#include "src/vehicles/TrainUI.h"
#include "testkit/GLWindowKit.h"
#include "Vorn/src/tk/Input.h"
#include "testkit/ScreenKit.h"
#include "testkit/WholeGameKit.h"
#include "src/SceneScreen.h"

namespace {

const int NETPANELS_WIDTH = 1024, NETPANELS_HEIGHT = 680;

class NetworkPanelsScreen : public ::testing::Test {
  protected:
    scenekit::GLWindow gl;
    uint32_t musicEntries = 0;
    wholegame::Plan plan;
    Train *train = nullptr;

    void SetUp() override {
        if (const char *why = scenekit::GLWindow::unavailable()) GTEST_SKIP() << why;
        gl.openWindow(NETPANELS_WIDTH, NETPANELS_HEIGHT, true);
        cgvUseApplicationDir();
        nameGenLoad();
        bindDisposal(&mainDisp, &nameGenOwner);
        houseColorInit(&mainDisp);
        cgvUseUserDir();
        CGVGameConf conf = cgvGameConfNormal();
        conf.noStartWindows = 1;
        conf.seed = 133;
        sceneInit(&conf);
        musicEntries = cgvScene->screen->playlist.entries.count;
        cgvScene->screen->playlist.entries.count = 0;  // the test display has no synthesizer
        settle();
        plan = wholegame::plan();
        ASSERT_TRUE(plan.found);
        wholegame::buildNetwork(plan);
        train = wholegame::buildTrain(plan);
        ASSERT_NE(train, nullptr);
        for (int i = 0; i < 700; i++) sceneStep(cgvScene);
        CGVView *v = &cgvScene->screen->camera.v;
        v->focus.value = V3{float(plan.x0 + plan.x1) / 2.0f, float(plan.top + plan.bottom) / 2.0f,
                            float(cgvScene->map.seaLevel) * 0.25f};
        v->zoom.value = 4.0;
        cgvViewUpdateModelview(v);
        // The map's chunks are built over a few frames.
        for (int i = 0; i < 12; i++) scenekit::grabGameScreen(NETPANELS_WIDTH, NETPANELS_HEIGHT);
    }
    void TearDown() override {
        if (gl.open) cgvScene->screen->playlist.entries.count = musicEntries;
        gl.close();
    }

    // Frames with the mouse away, so that no tooltip lies over what is looked at.
    static void settle() {
        guiResize(&cgvScene->screen->guiRoot.c, NETPANELS_WIDTH, NETPANELS_HEIGHT);
        for (int i = 0; i < 3; i++) guiUpdate(&cgvScene->screen->guiRoot.c, -1000, -1000);
    }
    static ToggleButton *toolbarButton(const char *name) {
        return reinterpret_cast<ToggleButton *>(barFind(&cgvScene->screen->toolbar.c, componentHasName, name));
    }
    static bool lit(ToggleButton *b) { return vsGet(b->state); }
    static Bar *logList() {
        return reinterpret_cast<Bar *>(windowFind(&eventLogWindow()->c, componentHasName, "EventLogList"));
    }
    // The row of entry i and its buttons (after the text label).
    static Bar *row(uint32_t i) { return reinterpret_cast<Bar *>(barGet(logList(), 2 * i)); }
    static ActionButton *rowButton(uint32_t i, uint32_t k) {
        return reinterpret_cast<ActionButton *>(barGet(row(i), 1 + k));
    }
    static void press(ActionButton *b) { b->action(&b->button); }
    // A click of the left button at a point of the screen: a frame of hover, one pressed, one
    // released, then the mouse away.
    static void clickAt(Point p) {
        auto step = [](int32_t x, int32_t y, uint8_t button0) {
            mbState[0] = button0;
            guiUpdate(&cgvScene->screen->guiRoot.c, x, y);
            for (uint8_t &b : mbState) b &= INPUT_HELD;
        };
        step(p.x, p.y, 0);
        step(p.x, p.y, INPUT_HELD | INPUT_PRESSED);
        step(p.x, p.y, INPUT_RELEASED);
        step(-1000, -1000, 0);
    }
};

TEST_F(NetworkPanelsScreen, TheEventLogListsScrollsFollowsAndOpensTheCauses) {
    CGVScene *s = cgvScene;
    CGVEventLog *log = &s->eventLog;
    CGVStructure *station = wholegame::station(plan);
    // A train of its own that will go, and entries of every cause kind.
    Train *gone = trainNewL(__func__, "tests", __LINE__, cgvScene, reinterpret_cast<CGVDepot *>(s->coreStructure), false);
    int32_t area[4] = {plan.x0, plan.top, 4, 4};
    for (int i = 0; i < 24; i++) {
        switch (i % 4) {
            case 0: cgvEventLog(log, CGVEVQ_NEUTRAL, CGV_CAUSE_NONE, nullptr, "Plain news %d", i); break;
            case 1: cgvEventLog(log, CGVEVQ_GOOD, CGV_CAUSE_AREA, area, "Something happened here %d", i); break;
            case 2: cgvEventLog(log, CGVEVQ_STUCK, CGV_CAUSE_TRAIN, &train, "The train did this %d", i); break;
            default: cgvEventLog(log, CGVEVQ_ATTENTION, CGV_CAUSE_STRUCTURE, &station, "The station did that %d", i); break;
        }
    }
    cgvEventLog(log, CGVEVQ_STUCK, CGV_CAUSE_TRAIN, &gone, "A train that will go");
    const uint32_t n = log->entries.count;
    ASSERT_GE(n, 25u);

    // The ticker opens the window through the log's service.
    ASSERT_EQ(cgvEventLogServices.show, cgvEventLogShow);
    ToggleButton *button = toolbarButton("EventLogToggleButton");
    ASSERT_NE(button, nullptr);
    EXPECT_STREQ(vsGet(button->button.label.c.tooltip), "Event Log");
    EXPECT_FALSE(lit(button));
    button->action(&button->button);
    ASSERT_NE(eventLogWindow(), nullptr);
    settle();
    EXPECT_TRUE(lit(button));
    EXPECT_EQ(eventLogRowCount(), n);
    EXPECT_EQ(eventLogScrollOffset(), int32_t(22 * n - 240)) << "the last entry ends at the bottom of the view";
    EXPECT_EQ(eventLogHighlighted(), nullptr);

    // The rows' buttons by cause kind: none, the go-to button, and the window button too.
    for (uint32_t i = 0; i < n; i++) {
        const CGVEventLogEntry *e = cgvEventLogEntry(log, i);
        uint32_t expected = e->causeKind == CGV_CAUSE_NONE ? 1 : e->causeKind == CGV_CAUSE_AREA ? 2 : 3;
        EXPECT_EQ(barCount(row(i)), expected) << e->text;
    }

    // Opened at the fifth entry from the end: that entry's row ends at the bottom, highlighted.
    CGVEventLogEntry *fifth = cgvEventLogEntry(log, n - 5);
    cgvEventLogShow(fifth);
    settle();
    EXPECT_EQ(eventLogHighlighted(), fifth);
    EXPECT_EQ(eventLogScrollOffset(), int32_t(22 * (n - 4) - 240));
    // A new entry while older ones are read: the list grows, the view stays.
    int32_t reading = eventLogScrollOffset();
    cgvEventLog(log, CGVEVQ_NEUTRAL, CGV_CAUSE_NONE, nullptr, "Written while reading");
    settle();
    EXPECT_EQ(eventLogRowCount(), n + 1);
    EXPECT_EQ(eventLogScrollOffset(), reading);
    // From the toolbar's side (none): the end; a new entry then scrolls into view.
    cgvEventLogShow(nullptr);
    settle();
    EXPECT_EQ(eventLogScrollOffset(), int32_t(22 * (n + 1) - 240));
    cgvEventLog(log, CGVEVQ_NEUTRAL, CGV_CAUSE_NONE, nullptr, "Written at the end");
    settle();
    EXPECT_EQ(eventLogRowCount(), n + 2);
    EXPECT_EQ(eventLogScrollOffset(), int32_t(22 * (n + 2) - 240));

    // The log moves an entry said again to its end: the rows follow it, each showing its entry.
    cgvEventLog(log, CGVEVQ_STUCK, CGV_CAUSE_TRAIN, &train, "The train did this %d", 22);
    settle();
    ASSERT_EQ(eventLogRowCount(), log->entries.count);
    for (uint32_t i = 0; i < log->entries.count; i++) {
        auto *label = reinterpret_cast<Label *>(barGet(row(i), 0));
        EXPECT_STREQ(vsGet(label->text), cgvEventLogEntry(log, i)->text) << i;
    }
    EXPECT_STREQ(cgvEventLogEntry(log, log->entries.count - 1)->text, "The train did this 22");
    EXPECT_EQ(barCount(row(log->entries.count - 1)), 3u) << "its buttons moved with it";

    // A click on an entry's text highlights it.
    Component *text = barGet(row(n + 1), 0);
    Point at = componentToRoot(text, 10, text->h / 2);
    clickAt(at);
    EXPECT_EQ(eventLogHighlighted(), cgvEventLogEntry(log, n + 1));

    // The causes' buttons: the train's window opens; the go-to button moves the camera.
    uint32_t trainRow = 2, areaRow = 1, stationRow = 3;
    press(rowButton(trainRow, 0));
    EXPECT_NE(train->window, nullptr) << "the train's window";
    V3 before = s->screen->camera.v.focus.value;
    press(rowButton(areaRow, 0));
    V3 after = s->screen->camera.v.focus.value;
    EXPECT_FLOAT_EQ(after.x, float(plan.x0) + 2.0f);
    EXPECT_FLOAT_EQ(after.y, float(plan.top) + 2.0f);
    s->screen->camera.v.focus.value = before;
    press(rowButton(stationRow, 1));
    EXPECT_FLOAT_EQ(s->screen->camera.v.focus.value.x, float(station->x) + float(station->width) / 2.0f) << "a building's place";
    s->screen->camera.v.focus.value = before;
    cgvViewUpdateModelview(&s->screen->camera.v);
    std::strcpy(s->screen->errorMessages.text, "");
    press(rowButton(stationRow, 0));
    if (!station->select) {
        EXPECT_STREQ(s->screen->errorMessages.text, "The building that caused this event is not selectable");
    }
    // The vanished train: its entry stays, its button says so.
    uint32_t goneRow = 0;
    while (goneRow < log->entries.count && std::strcmp(cgvEventLogEntry(log, goneRow)->text, "A train that will go"))
        goneRow++;
    ASSERT_LT(goneRow, log->entries.count);
    dispose(&gone->d);
    press(rowButton(goneRow, 0));
    EXPECT_STREQ(s->screen->errorMessages.text, "The train that caused this event no longer exists");
    press(rowButton(goneRow, 1));
    EXPECT_STREQ(s->screen->errorMessages.text, "The train that caused this event no longer exists");

    // The picture: the log beside the network, scrolled up a little to a highlighted entry.
    cgvEventLogShow(cgvEventLogEntry(log, n - 3));
    if (train->window) dispose(train->window);
    settle();
    scenekit::Screen picture = scenekit::grabGameScreen(NETPANELS_WIDTH, NETPANELS_HEIGHT);
    scenekit::writeScreenPNG(picture, "panels_event_log.png");

    // The toolbar closes it and nothing of it is left.
    button->action(&button->button);
    EXPECT_EQ(eventLogWindow(), nullptr);
    EXPECT_EQ(eventLogRowCount(), 0u);
    settle();
    EXPECT_FALSE(lit(button));
}

TEST_F(NetworkPanelsScreen, TheTrainsListFollowsTheTrainsAndOpensAClickedOne) {
    CGVScene *s = cgvScene;
    ToggleButton *button = toolbarButton("AllTrainsToggleButton");
    ASSERT_NE(button, nullptr);
    EXPECT_STREQ(vsGet(button->button.label.c.tooltip), "Your Trains");
    EXPECT_FALSE(lit(button));
    button->action(&button->button);
    ASSERT_NE(allTrainsWindow(), nullptr);
    TrainList *list = allTrainsList();
    ASSERT_NE(list, nullptr);
    settle();
    EXPECT_TRUE(lit(button));
    EXPECT_STREQ(vsGet(allTrainsWindow()->title.text), "Your Trains");
    ASSERT_EQ(list->rows(list), &s->map.trains);
    EXPECT_EQ(list->rows(list)->count, 1u);
    int32_t oneRow = vsGet(list->c.preferredSize).h;

    // A train built while the window is open appears without reopening it.
    wholegame::act(KIV_STRUCT_NetTrainBuild, NetTrainBuild{int32_t(wholegame::engine()), 1});
    settle();
    ASSERT_EQ(s->map.trains.count, 2u) << s->screen->errorMessages.text;
    EXPECT_GT(vsGet(list->c.preferredSize).h, oneRow) << "a second row";

    // A click on the running train's row opens its window.
    EXPECT_EQ(train->window, nullptr);
    Point at = componentToRoot(&list->c, 40, 9);
    clickAt(at);
    EXPECT_NE(train->window, nullptr) << "the clicked train's window";
    settle();
    scenekit::Screen picture = scenekit::grabGameScreen(NETPANELS_WIDTH, NETPANELS_HEIGHT);
    scenekit::writeScreenPNG(picture, "panels_network.png");

    // A train removed while it is open vanishes from the list.
    auto *second = static_cast<Train *>(s->map.trains.data[1].p);
    dispose(&second->d);
    settle();
    EXPECT_EQ(list->rows(list)->count, 1u);

    // Pressed again: closed, with no reference left.
    button->action(&button->button);
    EXPECT_EQ(allTrainsWindow(), nullptr);
    EXPECT_EQ(allTrainsList(), nullptr);
    settle();
    EXPECT_FALSE(lit(button));
    allTrainsToggleAction();
    EXPECT_NE(allTrainsWindow(), nullptr);
    allTrainsToggleAction();
    EXPECT_EQ(allTrainsWindow(), nullptr);
}

namespace {

uint32_t markers() {
    uint32_t n = 0;
    auto *e = reinterpret_cast<InstanceListEntry *>(cgvScene->renderList.entries.data);
    for (uint32_t i = 0; i < cgvScene->renderList.entries.count; i++) n += e[i].function == pfvRender;
    return n;
}

}  // namespace

// A train in the core sent to a building no track reaches: while the mouse rests on its go
// button the explored track shows, and it goes with the hover.
TEST_F(NetworkPanelsScreen, TheGoButtonShowsWhereAFailedSearchWent) {
    CGVScene *s = cgvScene;
    wholegame::act(KIV_STRUCT_NetTrainBuild, NetTrainBuild{int32_t(wholegame::engine()), 1});
    ASSERT_EQ(s->map.trains.count, 2u) << s->screen->errorMessages.text;
    auto *lost = static_cast<Train *>(s->map.trains.data[1].p);
    auto *import = reinterpret_cast<CGVStructure *>(s->importDock);
    wholegame::act(KIV_STRUCT_NetOrderCreate, NetOrderCreate{lost->id, 0xFFFFFFFFu, import->id, 0, -1, 3, 255, false, 0, false});
    wholegame::act(KIV_STRUCT_NetTrainGo, NetTrainGo{lost->id, true});
    for (int i = 0; i < 120 && lost->status != TRAIN_STATUS_NO_PATH; i++) sceneStep(s);
    ASSERT_EQ(lost->status, uint32_t(TRAIN_STATUS_NO_PATH));
    EXPECT_TRUE(trainSearchFails(lost));
    EXPECT_FALSE(trainSearchFails(train)) << "the running train's route is there";
    cgvTrainUIShow(lost);
    ASSERT_NE(lost->window, nullptr);
    settle();
    Component *go = windowFind(reinterpret_cast<Component *>(lost->window), componentHasName, "GoButton");
    ASSERT_NE(go, nullptr);
    uint32_t before = markers();
    Point at = componentToRoot(go, go->w / 2, go->h / 2);
    guiUpdate(&s->screen->guiRoot.c, at.x, at.y);
    guiUpdate(&s->screen->guiRoot.c, at.x, at.y);
    EXPECT_EQ(markers(), before + 1) << "the explored track shows while the mouse rests there";
    scenekit::Screen picture = scenekit::grabGameScreen(NETPANELS_WIDTH, NETPANELS_HEIGHT);
    scenekit::writeScreenPNG(picture, "panels_failed_path.png");
    guiUpdate(&s->screen->guiRoot.c, -1000, -1000);
    EXPECT_EQ(markers(), before) << "and goes with the hover";
    // Closing the window while hovered leaves nothing behind either.
    guiUpdate(&s->screen->guiRoot.c, at.x, at.y);
    EXPECT_EQ(markers(), before + 1);
    dispose(lost->window);
    EXPECT_EQ(markers(), before);
    guiUpdate(&s->screen->guiRoot.c, -1000, -1000);
}

namespace {

uint32_t entries(const InstanceList &list) { return list.entries.count; }

}  // namespace

// The order editor over the running train (an engine and two Lumber wagons: load at the
// core, unload at the station): the amount scroller, the rows' tooltips, the hovered order's
// target in the world, and the go-to tool's marker, drag frames and stop order from the mouse.
TEST_F(NetworkPanelsScreen, TheOrderEditorShowsAmountsRowsTargetsAndTheToolsDrags) {
    CGVScene *s = cgvScene;
    ASSERT_EQ(trainVehicleCount(train), 3u);
    uint32_t overlays = entries(s->overlayList);
    obToggle(train);
    ASSERT_NE(train->orderBox, nullptr);
    EXPECT_EQ(entries(s->overlayList), overlays + 1) << "the hovered order's target display";
    auto *editor = reinterpret_cast<Window *>(train->orderBox);
    auto *amount = reinterpret_cast<Scroller *>(windowFind(&editor->c, componentHasName, "AmountScroller"));
    ASSERT_NE(amount, nullptr);
    // No order selected: nothing to choose.
    EXPECT_EQ(vsGet(amount->maximum), 0);
    EXPECT_EQ(vsGet(amount->c.tooltip), nullptr);
    // The loading order: 1, 2, 3 vehicles and Full; the thumb a quarter of the vehicles wide.
    train->selectedOrder = 0;
    EXPECT_EQ(vsGet(amount->maximum), 3);
    EXPECT_EQ(vsGet(amount->visible), 1);
    EXPECT_EQ(vsGet(amount->position.source), 3);
    EXPECT_STREQ(vsGet(amount->c.tooltip), "Load as many vehicles as possible with Lumber");
    // Dragged: the thumb follows, nothing is sent until the release.
    mbState[0] = INPUT_HELD;
    amount->position.set(amount, 1);
    EXPECT_EQ(vsGet(amount->position.source), 1);
    EXPECT_EQ(trainGetOrder(train, 0)->loadAmount, 255);
    mbState[0] = 0;
    amount->position.set(amount, 1);
    EXPECT_EQ(trainGetOrder(train, 0)->loadAmount, 1);
    EXPECT_STREQ(vsGet(amount->c.tooltip), "Try to load until 2 vehicles are full of Lumber");
    amount->position.set(amount, 0);
    EXPECT_STREQ(vsGet(amount->c.tooltip), "Try to load until 1 vehicle is full of Lumber");
    amount->position.set(amount, 3);
    EXPECT_EQ(trainGetOrder(train, 0)->loadAmount, 255) << "the last position is Full";

    // A row's tooltip says why an order for any good may move nothing.
    auto *import = reinterpret_cast<CGVStructure *>(s->importDock);
    wholegame::act(KIV_STRUCT_NetOrderCreate, NetOrderCreate{train->id, 1, import->id, 2, -1, 3, 255, false, 0, false});
    ASSERT_EQ(trainOrderCount(train), 3u);
    settle();
    auto *list = reinterpret_cast<Bar *>(windowFind(&editor->c, componentHasName, "OrderList"));
    ASSERT_EQ(barCount(list), 3u);
    EXPECT_STREQ(vsGet(barGet(list, 2)->tooltip), "There are no train stations attached to the target");
    EXPECT_EQ(vsGet(barGet(list, 1)->tooltip), nullptr);

    // The editor in a corner: the world view lies free.
    ASSERT_EQ(train->window, nullptr);
    editor->c.x = 4;
    editor->c.y = NETPANELS_HEIGHT - editor->c.h - 40;
    settle();
    // The mouse over the unload order's row: its target shows in the world.
    Component *row = barGet(list, 1);
    Point over = componentToRoot(row, 20, row->h / 2);
    guiUpdate(&s->screen->guiRoot.c, -1000, -1000);
    scenekit::Screen plain = scenekit::grabGameScreen(NETPANELS_WIDTH, NETPANELS_HEIGHT);
    guiUpdate(&s->screen->guiRoot.c, over.x, over.y);
    scenekit::Screen hovered = scenekit::grabGameScreen(NETPANELS_WIDTH, NETPANELS_HEIGHT);
    EXPECT_GT(scenekit::differingPixels(plain, hovered), 100u) << "the station's name and lines";
    scenekit::writeScreenPNG(hovered, "panels_order_editor.png");
    guiUpdate(&s->screen->guiRoot.c, -1000, -1000);

    // The go-to tool: its marker, its hover display, and the frames of a drag from the station.
    uint32_t renders = entries(s->renderList);
    overlays = entries(s->overlayList);
    trainOrderToolEnable(train, 1);
    EXPECT_EQ(entries(s->renderList), renders + 1) << "the square marker";
    EXPECT_EQ(entries(s->overlayList), overlays + 1) << "the hover display";
    CGVStructure *station = wholegame::station(plan);
    V3 p = cgvViewProjectPoint(&s->screen->camera.v, float(station->x) + 0.5f, float(station->y) + 0.5f,
                               float(station->groundHeight) * 0.25f);
    Point at = componentToRoot(&s->screen->camera.v.c, int32_t(p.x), int32_t(p.y));
    // A frame: the tool's step (which sets the cursor from what the mouse did before), then
    // the mouse.
    auto step = [&](int32_t dx, int32_t dy, uint8_t button0) {
        s->screen->toolStep(s->screen->currentTool);
        mbState[0] = button0;
        guiUpdate(&s->screen->guiRoot.c, at.x + dx, at.y + dy);
        for (uint8_t &b : mbState) b &= INPUT_HELD;
    };
    auto cursor = [&] {
        s->screen->toolStep(s->screen->currentTool);
        return s->screen->toolCursor;
    };
    step(0, 0, 0);
    EXPECT_EQ(cursor(), &spr.icons.goTo[0]);
    step(0, 0, INPUT_HELD | INPUT_PRESSED);
    step(0, -40, INPUT_HELD);
    EXPECT_EQ(cursor(), &spr.icons.goTo[1]) << "dragged up: load";
    step(0, 40, INPUT_HELD);
    EXPECT_EQ(cursor(), &spr.icons.goTo[2]) << "dragged down: unload";
    step(60, 0, INPUT_HELD);
    EXPECT_EQ(cursor(), &spr.icons.goTo[4]) << "dragged sideways: a stop";
    step(60, 0, INPUT_HELD);
    scenekit::writeScreenPNG(scenekit::grabGameScreen(NETPANELS_WIDTH, NETPANELS_HEIGHT), "panels_order_tool.png");
    uint32_t before = trainOrderCount(train);
    step(60, 0, INPUT_RELEASED);
    ASSERT_EQ(trainOrderCount(train), before + 1);
    const TrainOrder *added = trainGetOrder(train, train->selectedOrder);
    EXPECT_EQ(added->target, station);
    EXPECT_EQ(added->autoStop, 2) << "a stop order";
    // Control: copying, with its own cursor.
    vkState[GLFW_KEY_LCTRL] = INPUT_HELD;
    EXPECT_EQ(cursor(), &spr.icons.orderCopy[0]);
    vkState[GLFW_KEY_LCTRL] = 0;
    guiUpdate(&s->screen->guiRoot.c, -1000, -1000);
    trainOrderToolEnable(train, 0);
    EXPECT_EQ(entries(s->renderList), renders);
    obToggle(train);
    EXPECT_EQ(train->orderBox, nullptr);
}

}  // namespace
