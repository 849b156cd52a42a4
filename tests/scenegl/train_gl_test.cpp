// Trains on the game screen in a real (software) GL context: a parked train draws nothing; a
// running train on a loop over a slope shows its vehicles and its booked track; turning round
// draws too; the sweat drop cycles its frames; the booked line's vertices and dash pattern.
// The picture of the running train is left beside the test program ("scenegl-trains.png").
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "src/Refusal.h"
#include "src/Sea.h"
#include "src/Views.h"
#include "src/vehicles/Train.h"
#include "src/CGVNetMessage.h"
#include "src/StateHash.h"
#include "src/gui/Button.h"
#include "src/gui/Desktop.h"
#include "src/gui/Window.h"
#include "src/vehicles/TrainRender.h"
#include "src/vehicles/TrainBuild.h"
#include "src/vehicles/TrainList.h"
#include "src/vehicles/TrainOrdersWindow.h"
#include "src/vehicles/TrainShuntWindow.h"
#include "src/vehicles/TrainUI.h"
#include "src/vehicles/TrainVehicleSwapper.h"
#include "Vorn/src/tk/Input.h"
#include "testkit/GLWindowKit.h"
#include "testkit/ScreenKit.h"
#include "testkit/TrainTestKit.h"
#include "src/SceneScreen.h"

namespace {

const int TRAIN_WIDTH = 640, TRAIN_HEIGHT = 480;

using scenekit::Screen;

Screen paintTrain() { return scenekit::grabGameScreen(TRAIN_WIDTH, TRAIN_HEIGHT); }
size_t differingTrain(const Screen &a, const Screen &b) { return scenekit::differingPixels(a, b); }
void writeTrainPNG(const Screen &screen, const char *name) { scenekit::writeScreenPNG(screen, name); }

void trainNoDraw(void *) {}

class TrainScreen : public ::testing::Test {
  protected:
    scenekit::GLWindow gl;
    trainkit::Line line{};
    int32_t x0 = 0, y0 = 0;
    uint32_t musicEntries = 0;

    void SetUp() override {
        if (const char *why = scenekit::GLWindow::unavailable()) GTEST_SKIP() << why;
        gl.openWindow(TRAIN_WIDTH, TRAIN_HEIGHT, true);
        CGVGameConf conf = cgvGameConfNormal();
        conf.noStartWindows = 1;  // the world alone: no bonus card window over it
        conf.seed = 1;
        scenekit::startGame(conf);
        guiResize(&cgvScene->screen->guiRoot.c, TRAIN_WIDTH, TRAIN_HEIGHT);
        guiUpdate(&cgvScene->screen->guiRoot.c, 0, 0);
        cgvTrainBuildRow = -1;
        // No music while the tests step the game (the test display has no synthesizer).
        musicEntries = cgvScene->screen->playlist.entries.count;
        cgvScene->screen->playlist.entries.count = 0;

        // A loop of 16 x 6 tiles on ground above the sea; its right half stands two quarters
        // higher, reached by a ramp on both long sides.
        CGVMap *map = &cgvScene->map;
        x0 = int32_t(map->width) / 2 - 8, y0 = int32_t(map->height) / 2 - 3;
        uint8_t base = uint8_t(map->seaLevel + 1);
        for (int32_t cy = y0 - 3; cy <= y0 + 10; cy++)
            for (int32_t cx = x0 - 3; cx <= x0 + 20; cx++) {
                int32_t rise = std::min(std::max(cx - (x0 + 9), 0), 2);
                map->heights[cy][cx] = uint8_t(base + rise);
            }
        cgvMapMarkAllDirty(map, CGV_CHUNK_DIRTY_GROUND | CGV_CHUNK_DIRTY_LAYERS);
        line = trainkit::line(x0, y0, nullptr, 16, 6);
        line.depot->d.s.industry->stock[GOOD_FUEL] = 50000000;
        cgvScene->screen->camera.v.focus.value = V3{float(x0 + 8), float(y0 + 3), float(base) * 0.25f};
        cgvScene->screen->camera.v.zoom.value = 5.0;
        cgvViewUpdateModelview(&cgvScene->screen->camera.v);
        // The sea moves from one paint to the next: left out, so that two paints compare.
        auto *e = reinterpret_cast<InstanceListEntry *>(cgvScene->renderList.entries.data);
        for (uint32_t i = 0; i < cgvScene->renderList.entries.count; i++)
            if (e[i].function == cgvSeaRender) e[i].function = trainNoDraw;
        // The map's chunks are rebuilt over a few frames: paint until the picture settles.
        Screen last = paintTrain();
        for (int i = 0; i < 30; i++) {
            Screen next = paintTrain();
            if (next.rgba == last.rgba) break;
            last = next;
        }
    }

    void TearDown() override {
        if (gl.open) cgvScene->screen->playlist.entries.count = musicEntries;
        gl.close();
    }

    // The train's world-render entry, to paint a frame without it.
    InstanceListEntry *entryOf(Train *t) {
        auto *e = reinterpret_cast<InstanceListEntry *>(cgvScene->renderList.entries.data);
        for (uint32_t i = 0; i < cgvScene->renderList.entries.count; i++)
            if (e[i].function == trainRender && e[i].instance == &t->d) return &e[i];
        return nullptr;
    }
    // The pixels the train changes.
    size_t trainPixels(Train *t, const Screen &with) {
        InstanceListEntry *e = entryOf(t);
        e->function = trainNoDraw;
        Screen without = paintTrain();
        e->function = trainRender;
        return differingTrain(with, without);
    }
    Train *runningTrain() {
        Train *t = trainkit::trainIn(line.depot, {RVT_MAMUT, RVT_FLATCAR, RVT_FLATCAR, RVT_FLATCAR, RVT_FLATCAR});
        trainInsertOrder(t, 0, &line.b->s, 0);
        trainInsertOrder(t, 1, &line.a->s, 0);
        t->go = 1;
        return t;
    }
};

}  // namespace

TEST_F(TrainScreen, AParkedTrainDrawsNothingARunningOneItsBodyAndBookedTrack) {
    Train *t = runningTrain();
    ASSERT_NE(entryOf(t), nullptr) << "added to the world-render list when made";
    EXPECT_EQ(t->path, nullptr);
    Screen parked = paintTrain();
    EXPECT_EQ(trainPixels(t, parked), 0u) << "a parked train is invisible";

    // Out of the depot and round the loop: onto the ramp and the upper half.
    bool wholeOnPath = false;
    for (int i = 0; i < 4000 && !wholeOnPath; i++) {
        sceneStep(cgvScene);
        wholeOnPath = t->path && !t->depot && t->length == t->fullLength && t->phase == TRAIN_PHASE_RUNNING &&
                      t->head > uint64_t(t->fullLength) + 3 * trainkit::TILE;
    }
    ASSERT_TRUE(wholeOnPath);
    Screen running = paintTrain();
    size_t body = trainPixels(t, running);
    EXPECT_GT(body, 600u) << "five vehicles";
    {
        float h[3];
        trainGetPosition(t, t->head, h);
        V3 focus = cgvScene->screen->camera.v.focus.value;
        cgvScene->screen->camera.v.focus.value = V3{h[0], h[1], h[2]};
        cgvScene->screen->camera.v.zoom.value = 1.5;
        cgvViewUpdateModelview(&cgvScene->screen->camera.v);
        writeTrainPNG(paintTrain(), "scenegl-trains-near.png");
        cgvScene->screen->camera.v.focus.value = focus;
        cgvScene->screen->camera.v.zoom.value = 5.0;
        cgvViewUpdateModelview(&cgvScene->screen->camera.v);
    }
    writeTrainPNG(running, "scenegl-trains.png");

    // The booked track alone: the vehicles taken away, the line stays.
    PList saved = t->vehicles;
    t->vehicles.count = 0;
    size_t lineOnly = trainPixels(t, paintTrain());
    t->vehicles = saved;
    EXPECT_GT(lineOnly, 0u) << "the booked track shows";
    EXPECT_LT(lineOnly, body);

    // Further on, along the curves and the slope, the vehicles keep showing.
    for (int k = 0; k < 6; k++) {
        for (int i = 0; i < 40; i++) sceneStep(cgvScene);
        if (!t->path) break;
        EXPECT_GT(trainPixels(t, paintTrain()), 400u) << "after " << 40 * (k + 1) << " more steps";
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// A train placed on a straight path of its own inside the loop, its head `at` tiles along.
Train *onPath(int32_t x, int32_t y, uint64_t at) {
    Train *t = trainNewL(__func__, "tests", __LINE__, cgvScene, nullptr, false);
    for (uint32_t type : {RVT_MAMUT, RVT_FLATCAR, RVT_FLATCAR}) trainAddVehicle(t, type);
    uint8_t h = trainkit::groundAt(x, y);
    CGVPath *p = cgvPathNewL0(__func__, "tests", __LINE__, &cgvScene->map.paths, t, 8);
    for (int16_t i = 0; i < 8; i++) cgvPathAddStep(p, {int16_t(x + i), int16_t(y), h, 0, 2, 0});
    t->path = p;
    t->head = at;
    t->phase = TRAIN_PHASE_STOPPED;
    return t;
}

TEST_F(TrainScreen, TheSweatDropCyclesItsFrames) {
    Train *t = onPath(x0 + 3, y0 + 3, 6 * trainkit::TILE);
    t->phase = TRAIN_PHASE_RUNNING;
    t->noReversal = 1;
    // Held at the reversal speed: the drop shows over the front vehicle and cycles its four
    // frames, one every five frames. Frames 0 and 32 share the dash pattern (it cycles in 32)
    // but not the drop's frame; frames 0 and 160 share both.
    auto at = [&](uint64_t f) {
        cgvScene->frame = f;
        return paintTrain();
    };
    t->speed = TRAIN_SPEED_REVERSAL;
    t->noReversal = 0;
    Screen f0 = at(0), f32 = at(32), f160 = at(160);
    t->speed = TRAIN_SPEED_REVERSAL - 1;
    Screen slow0 = at(0), slow32 = at(32);
    t->speed = TRAIN_SPEED_REVERSAL;
    t->noReversal = 1;
    Screen clear0 = at(0);
    t->noReversal = 0;
    t->phase = TRAIN_PHASE_BRAKING;
    Screen braking0 = at(0);
    t->phase = TRAIN_PHASE_RUNNING;
    cgvScene->screen->camera.v.zoom.value = 8.5;
    cgvViewUpdateModelview(&cgvScene->screen->camera.v);
    Screen far0 = at(0), far32 = at(32);
    EXPECT_GT(differingTrain(f0, slow0), 0u) << "the drop over a train at 15 m/s";
    EXPECT_GT(differingTrain(f0, f32), 0u) << "another frame of the drop";
    EXPECT_LT(differingTrain(f0, f32), 2000u) << "only the drop changes";
    EXPECT_TRUE(f0.rgba == f160.rgba);
    EXPECT_TRUE(slow0.rgba == slow32.rgba) << "no drop below 15 m/s";
    EXPECT_TRUE(slow0.rgba == clear0.rgba) << "nor without a reversal ahead";
    EXPECT_TRUE(slow0.rgba == braking0.rgba) << "nor while braking";
    EXPECT_TRUE(far0.rgba == far32.rgba) << "nor from far away";
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// Turning round: every vehicle stays drawn while the one being turned rises, spins and moves
// to the front, and the picture changes from step to step of its turn.
TEST_F(TrainScreen, TurningRoundDrawsEveryVehicle) {
    Train *t = onPath(x0 + 3, y0 + 3, 5 * trainkit::TILE);
    Screen still = paintTrain();
    size_t stillPixels = trainPixels(t, still);
    EXPECT_GT(stillPixels, 300u);
    t->phase = TRAIN_PHASE_TURNING;
    Screen previous = still;
    for (uint16_t j = 0; j < 3; j++)
        for (uint16_t s = 0; s < 30; s += 5) {
            t->vehicleCursor = j, t->loadState = s;
            Screen now = paintTrain();
            EXPECT_GT(trainPixels(t, now), stillPixels / 2) << "vehicle " << j << " step " << s;
            EXPECT_GT(differingTrain(now, previous), 0u) << "vehicle " << j << " step " << s;
            if (j == 0 && s == 15) writeTrainPNG(now, "scenegl-turning.png");
            previous = now;
        }
    // Once the last vehicle has landed the train looks as it does standing there again,
    // facing the other way round: as many vehicles show.
    t->phase = TRAIN_PHASE_STOPPED;
    EXPECT_GT(trainPixels(t, paintTrain()), stillPixels / 2);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// ---------------------------------------------------------------- the train windows

namespace {

Component *named(Disposable *window, const char *name) {
    auto *w = reinterpret_cast<Window *>(window);
    return windowFind(&w->c, componentHasName, name);
}
ToggleButton *toggleNamed(Disposable *window, const char *name) {
    return reinterpret_cast<ToggleButton *>(named(window, name));
}
bool enabled(Disposable *window, const char *name) {
    auto *b = toggleNamed(window, name);
    return vsGet(b->enabled);
}
void click(Disposable *window, const char *name) {
    ToggleButton *b = toggleNamed(window, name);
    ASSERT_NE(b, nullptr) << name;
    ASSERT_TRUE(vsGet(b->enabled)) << name;
    b->action(&b->button);
}
void press(Disposable *window, const char *name) {
    auto *b = reinterpret_cast<ActionButton *>(named(window, name));
    ASSERT_NE(b, nullptr) << name;
    ASSERT_TRUE(vsGet(b->enabled)) << name;
    b->action(&b->button);
}
const char *textOf(Disposable *window, const char *name) { return vsGet(reinterpret_cast<Label *>(named(window, name))->text); }

// The train record after its disposable header (where windows bind themselves) without its
// local window fields, to compare before and after.
std::vector<uint8_t> recordOf(const Train *t) {
    Train copy = *t;
    copy.window = copy.orderBox = copy.shuntPanel = copy.infoBox = nullptr;
    copy.selectedOrder = 0;
    const size_t from = offsetof(Train, vehicles);
    std::vector<uint8_t> bytes(sizeof copy - from);
    std::memcpy(bytes.data(), reinterpret_cast<const uint8_t *>(&copy) + from, bytes.size());
    return bytes;
}

}  // namespace

// The window shows the train's state and its controls send the train actions; opening it
// again only raises it; the Control keys make a stop marker permanent; the information
// window opens and closes with its button and with the train window.
TEST_F(TrainScreen, TheTrainWindowShowsTheTrainAndSendsItsActions) {
    Train *t = runningTrain();
    t->go = 0;
    cgvTrainUIShow(t);
    ASSERT_NE(t->window, nullptr);
    Disposable *w = t->window;
    uint32_t windows = cgvScene->screen->desktop.c.d.listeners.count;
    cgvTrainUIShow(t);
    EXPECT_EQ(t->window, w) << "shown again: raised, not opened twice";
    EXPECT_EQ(cgvScene->screen->desktop.c.d.listeners.count, windows);
    for (const char *name : {"ReturnToCoreButton", "ShuntButton", "TurnButton", "OrdersButton", "InformationButton", "GoButton",
                             "StopAfterCurrentButton"})
        EXPECT_NE(named(w, name), nullptr) << name;
    paintTrain();
    EXPECT_STREQ(textOf(w, "GoButton"), "Stopped");

    // Stop after the current order: once, permanent with either Control key, then cleared.
    TrainOrder *first = trainGetOrder(t, 0);
    click(w, "StopAfterCurrentButton");
    EXPECT_EQ(first->autoStop, 1);
    click(w, "StopAfterCurrentButton");
    EXPECT_EQ(first->autoStop, 0);
    vkState[GLFW_KEY_RCTRL] = INPUT_HELD;
    click(w, "StopAfterCurrentButton");
    vkState[GLFW_KEY_RCTRL] = 0;
    EXPECT_EQ(first->autoStop, 2);
    vkState[GLFW_KEY_LCTRL] = INPUT_HELD;
    click(w, "StopAfterCurrentButton");
    vkState[GLFW_KEY_LCTRL] = 0;
    EXPECT_EQ(first->autoStop, 0);
    first->autoStop = 1;
    vkState[GLFW_KEY_LCTRL] = INPUT_HELD;
    click(w, "StopAfterCurrentButton");
    vkState[GLFW_KEY_LCTRL] = 0;
    EXPECT_EQ(first->autoStop, 2);
    first->autoStop = 0;

    // Go: the train leaves and the text follows it.
    click(w, "GoButton");
    EXPECT_EQ(t->go, 1);
    EXPECT_TRUE(vsGet(toggleNamed(w, "GoButton")->state));
    bool going = false;
    for (int i = 0; i < 2000 && !going; i++) {
        sceneStep(cgvScene);
        going = t->phase == TRAIN_PHASE_RUNNING && t->status == 0;
    }
    ASSERT_TRUE(going);
    EXPECT_EQ(std::string(textOf(w, "GoButton")).rfind("Going to ", 0), 0u) << textOf(w, "GoButton");

    // Back to the Train Core: the stop marker has nothing to mark, the button shows it on.
    click(w, "ReturnToCoreButton");
    EXPECT_EQ(t->mode, 1u);
    EXPECT_TRUE(vsGet(toggleNamed(w, "ReturnToCoreButton")->state));
    EXPECT_FALSE(enabled(w, "StopAfterCurrentButton"));
    EXPECT_TRUE(vsGet(toggleNamed(w, "StopAfterCurrentButton")->state));
    click(w, "ReturnToCoreButton");
    EXPECT_EQ(t->mode, 0u);
    auto *turn = reinterpret_cast<ActionButton *>(named(w, "TurnButton"));
    ASSERT_TRUE(vsGet(turn->enabled));
    turn->action(&turn->button);
    EXPECT_EQ(t->turn, 1);

    // Tutorials lock every feature: only the information button stays.
    uint32_t rules = cgvScene->state.ruleFlags;
    cgvScene->state.ruleFlags = 0xFFFFFFFFu;
    for (const char *name : {"ReturnToCoreButton", "OrdersButton", "GoButton", "StopAfterCurrentButton"})
        EXPECT_FALSE(enabled(w, name)) << name;
    EXPECT_FALSE(vsGet(reinterpret_cast<ActionButton *>(named(w, "TurnButton"))->enabled));
    EXPECT_TRUE(enabled(w, "InformationButton"));
    cgvScene->state.ruleFlags = rules;

    // The information window: its title counts the loaded carriages.
    click(w, "InformationButton");
    ASSERT_NE(t->infoBox, nullptr);
    EXPECT_STREQ(vsGet(reinterpret_cast<Window *>(t->infoBox)->title.text), "0/5 carriages loaded");
    paintTrain();
    click(w, "InformationButton");
    EXPECT_EQ(t->infoBox, nullptr);
    click(w, "InformationButton");
    ASSERT_NE(t->infoBox, nullptr);
    dispose(t->window);
    EXPECT_EQ(t->window, nullptr);
    EXPECT_EQ(t->infoBox, nullptr) << "closed with the train window";

    // Disposing the train closes its windows.
    cgvTrainUIShow(t);
    ibToggle(t);
    Disposable *again = t->window;
    ASSERT_NE(again, nullptr);
    uint32_t before = cgvScene->screen->desktop.c.d.listeners.count;
    dispose(&t->d);
    EXPECT_LT(cgvScene->screen->desktop.c.d.listeners.count, before);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// Opening and painting the windows changes nothing peers compare: the state hash and the
// train record stay as they were, while the train runs and is stepped.
TEST_F(TrainScreen, OpeningTheWindowsLeavesTheStateAlone) {
    Train *t = runningTrain();
    t->go = 0;
    sceneStep(cgvScene);
    // Standing in the depot, then running: the figures shown are those the last step left.
    for (int round = 0; round < 2; round++) {
        uint64_t hash = cgvStateHash(cgvScene);
        std::vector<uint8_t> record = recordOf(t);
        cgvTrainUIShow(t);
        ibToggle(t);
        obToggle(t);
        auto *tw = reinterpret_cast<Window *>(t->window), *iw = reinterpret_cast<Window *>(t->infoBox);
        Screen shown;
        for (int i = 0; i < 3; i++) {
            guiUpdate(&cgvScene->screen->guiRoot.c, 0, 0);
            tw->c.x = 8, tw->c.y = 30;
            iw->c.x = std::max(TRAIN_WIDTH - iw->c.w - 8, 0), iw->c.y = TRAIN_HEIGHT - iw->c.h - 40;
            shown = paintTrain();
        }
        if (round == 1) writeTrainPNG(shown, "scenegl-train-windows.png");
        EXPECT_EQ(cgvStateHash(cgvScene), hash) << round;
        EXPECT_TRUE(recordOf(t) == record) << "painting the figures runs nothing of the step " << round;
        dispose(t->window);
        EXPECT_EQ(cgvStateHash(cgvScene), hash);
        t->go = 1;
        for (int i = 0; i < 300; i++) sceneStep(cgvScene);
        ASSERT_NE(t->path, nullptr);
    }
}

// The order editor opens from the train window with nothing selected, keeps a row per order,
// and its controls change the selected order through the order actions.
TEST_F(TrainScreen, TheOrderEditorEditsTheSelectedOrder) {
    Train *t = runningTrain();
    t->go = 0;
    cgvStructureSetIndustry(&line.b->s, cgvIndustryNewL(__func__, "tests", __LINE__, cgvScene), true);
    cgvTrainUIShow(t);
    click(t->window, "OrdersButton");
    ASSERT_NE(t->orderBox, nullptr);
    Disposable *e = t->orderBox;
    EXPECT_EQ(t->selectedOrder, 0xFFFFFFFFu);
    guiUpdate(&cgvScene->screen->guiRoot.c, 0, 0);
    paintTrain();
    auto *list = reinterpret_cast<Bar *>(named(e, "OrderList"));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(barCount(list), 2u);
    char text[160];
    EXPECT_EQ(std::string(cgvOrderRowText(t, 0, text, sizeof text)), std::string("Go to ") + line.b->s.d.name);
    EXPECT_STREQ(cgvOrderRowText(t, 0xFFFFFFFFu, text, sizeof text), "< Start of orders >");
    EXPECT_FALSE(enabled(e, "LoadButton")) << "nothing selected";
    {
        auto *ew = reinterpret_cast<Window *>(e);
        ew->c.x = 20, ew->c.y = 30;
        t->selectedOrder = 0;
        trainGetOrder(t, 0)->loadingMode = 1;
        guiUpdate(&cgvScene->screen->guiRoot.c, 0, 0);
        writeTrainPNG(paintTrain(), "scenegl-order-editor.png");
        trainGetOrder(t, 0)->loadingMode = 0;
        t->selectedOrder = 0xFFFFFFFFu;
    }

    t->selectedOrder = 0;
    TrainOrder *o = trainGetOrder(t, 0);
    click(e, "LoadButton");
    EXPECT_EQ(o->loadingMode, 1u);
    EXPECT_EQ(std::string(cgvOrderRowText(t, 0, text, sizeof text)), std::string("Load at ") + line.b->s.d.name);
    click(e, "UnloadButton");
    EXPECT_EQ(o->loadingMode, 2u);
    click(e, "10");
    EXPECT_EQ(o->waiting, 10);
    click(e, "Infinity");
    EXPECT_EQ(o->waiting, 255);
    click(e, "WaitForAmount");
    EXPECT_EQ(o->waitForAnyAmount, 1);
    click(e, "AutoStopButton");
    EXPECT_EQ(o->autoStop, 2) << "a permanent stop";
    vkState[GLFW_KEY_LCTRL] = INPUT_HELD;
    click(e, "AutoStopButton");
    vkState[GLFW_KEY_LCTRL] = 0;
    EXPECT_EQ(o->autoStop, 1) << "a stop once";
    click(e, "SelfDestructButton");
    EXPECT_EQ(o->selfDestruct, 1);
    t->selectedOrder = 1;
    EXPECT_FALSE(enabled(e, "LoadButton")) << "a station of no industry";
    EXPECT_TRUE(enabled(e, "AutoStopButton"));

    // Delete the second order: the first is selected; one order left cannot be skipped.
    press(e, "DeleteButton");
    EXPECT_EQ(trainOrderCount(t), 1u);
    EXPECT_EQ(t->selectedOrder, 0u);
    paintTrain();
    guiUpdate(&cgvScene->screen->guiRoot.c, 0, 0);
    EXPECT_EQ(barCount(list), 1u);
    EXPECT_FALSE(vsGet(reinterpret_cast<ActionButton *>(named(e, "SkipButton"))->enabled));
    press(e, "ResetButton");
    EXPECT_EQ(trainOrderCount(t), 0u);
    EXPECT_EQ(trainOrderToolType(t), 1u) << "start over with the go-to tool";
    guiUpdate(&cgvScene->screen->guiRoot.c, 0, 0);
    EXPECT_EQ(barCount(list), 0u);
    EXPECT_EQ(t->selectedOrder, 0xFFFFFFFFu);
    dispose(t->window);
    EXPECT_EQ(t->orderBox, nullptr) << "closed with the train window";
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// The order tool: it starts with an editor over no orders; a click adds a go-to order, a drag
// up a load order, sideways a stop order, each after the selected one; refusals are popups;
// retarget and copy from another train.
TEST_F(TrainScreen, TheOrderToolAddsRetargetsAndCopiesOrders) {
    static std::string lastPopup;
    void (*popup)(const char *) = cgvRefusalHooks.popup;
    cgvRefusalHooks.popup = [](const char *m) { lastPopup = m; };
    cgvStructureSetIndustry(&line.b->s, cgvIndustryNewL(__func__, "tests", __LINE__, cgvScene), true);
    Train *t = trainkit::trainIn(line.depot, {RVT_MAMUT, RVT_FLATCAR});
    Train *other = runningTrain();
    cgvTrainUIShow(t);
    click(t->window, "OrdersButton");
    EXPECT_EQ(trainOrderToolType(t), 1u) << "no orders: the go-to tool at once";
    const int32_t ax = line.a->s.x, ay = line.a->s.y, bx = line.b->s.x, by = line.b->s.y;

    trainOrderToolRelease(t, bx, by, 0, 0, false);
    ASSERT_EQ(trainOrderCount(t), 1u);
    EXPECT_EQ(trainGetOrder(t, 0)->target, &line.b->s);
    EXPECT_EQ(trainGetOrder(t, 0)->loadingMode, 0u);
    EXPECT_EQ(t->selectedOrder, 0u);
    trainOrderToolRelease(t, bx, by, 3, -20, false);
    ASSERT_EQ(trainOrderCount(t), 2u);
    EXPECT_EQ(trainGetOrder(t, 1)->loadingMode, 1u) << "dragged up: load";
    EXPECT_EQ(t->selectedOrder, 1u);
    trainOrderToolRelease(t, bx, by, 3, -16, false);
    EXPECT_EQ(trainGetOrder(t, 2)->loadingMode, 0u) << "16 exactly: a plain order";
    trainOrderToolRelease(t, ax, ay, 40, 2, false);
    EXPECT_EQ(trainGetOrder(t, 3)->autoStop, 2) << "sideways: a stop";
    lastPopup.clear();
    trainOrderToolRelease(t, ax, ay, 0, 30, false);
    EXPECT_EQ(lastPopup, "Unloading is not possible at this destination building");
    trainOrderToolRelease(t, ax + 1, ay + 2, 0, 0, false);
    EXPECT_EQ(lastPopup, "That is not a valid destination building");
    EXPECT_EQ(trainOrderCount(t), 4u);

    // Retarget the selected order.
    t->selectedOrder = 0;
    trainOrderToolEnable(t, 3);
    EXPECT_EQ(trainOrderToolType(t), 3u);
    trainOrderToolRelease(t, ax, ay, 0, 0, false);
    EXPECT_EQ(trainGetOrder(t, 0)->target, &line.a->s);
    EXPECT_EQ(trainOrderToolType(t), 0u) << "done after one retarget";

    // Copy the other train's orders through a train pick; not from itself.
    trainOrderToolEnable(t, 2);
    ASSERT_NE(cgvScene->screen->toolTrainPick, nullptr);
    cgvScene->screen->toolTrainPick(cgvScene->screen->currentTool, t->id);
    EXPECT_EQ(lastPopup, "Train cannot copy orders from itself");
    cgvScene->screen->toolTrainPick(cgvScene->screen->currentTool, other->id);
    EXPECT_EQ(trainOrderCount(t), trainOrderCount(other));
    dispose(t->window);
    EXPECT_EQ(trainOrderToolType(t), 0u);
    EXPECT_EQ(cgvScene->screen->currentTool, nullptr) << "the tool goes with the editor";
    cgvRefusalHooks.popup = popup;
}

// The build window lists every vehicle type; Build sends the build action for the build row
// (a new train first, then the first row), refuses locally without the goods, and closing
// the window forgets the row. Opening it and choosing a type changes no compared state.
TEST_F(TrainScreen, TheBuildWindowBuildsIntoTheCoreRows) {
    static std::string lastPopup;
    void (*popup)(const char *) = cgvRefusalHooks.popup;
    cgvRefusalHooks.popup = [](const char *m) { lastPopup = m; };
    CGVIndustry *stock = line.depot->d.s.industry;
    for (uint32_t g = 0; g < CGV_RESOURCE_COUNT; g++) stock->stock[g] = 10000000;
    uint64_t hash = cgvStateHash(cgvScene);
    cgvTrainBuildWindowOpen(nullptr);
    ASSERT_NE(buildTrainsWindow, nullptr);
    for (const RailVehicleTypeInfo &info : railVehicleTypes)
        EXPECT_NE(named(&buildTrainsWindow->c.d, info.id), nullptr) << info.id;
    EXPECT_NE(named(&buildTrainsWindow->c.d, "BuildButton"), nullptr);
    tbSelectType(RVT_FLATCAR);
    tbSelectType(RVT_MAMUT);
    guiUpdate(&cgvScene->screen->guiRoot.c, 0, 0);
    buildTrainsWindow->c.x = 20, buildTrainsWindow->c.y = 30;
    writeTrainPNG(paintTrain(), "scenegl-build-window.png");
    EXPECT_EQ(cgvStateHash(cgvScene), hash) << "the window and the chosen type are local";

    cgvTrainBuildRow = -1;
    uint32_t trains = cgvScene->map.trains.count;
    tbBuild();
    ASSERT_EQ(cgvScene->map.trains.count, trains + 1) << lastPopup;
    EXPECT_EQ(cgvTrainBuildRow, 0);
    auto *built = static_cast<Train *>(line.depot->d.rows.data[0].p);
    ASSERT_NE(built, nullptr);
    EXPECT_EQ(trainVehicleCount(built), 1u);
    EXPECT_EQ(trainGetVehicle(built, 0)->type, uint32_t(RVT_MAMUT));
    tbSelectType(RVT_FLATCAR);
    tbBuild();
    EXPECT_EQ(cgvScene->map.trains.count, trains + 1);
    EXPECT_EQ(trainVehicleCount(built), 2u);

    // Without the goods: a popup and no action.
    for (uint32_t g = 0; g < CGV_RESOURCE_COUNT; g++) stock->stock[g] = 0;
    uint64_t before = cgvStateHash(cgvScene);
    lastPopup.clear();
    tbBuild();
    EXPECT_EQ(trainVehicleCount(built), 2u);
    EXPECT_EQ(cgvStateHash(cgvScene), before);
    EXPECT_NE(lastPopup.find("build this vehicle."), std::string::npos) << lastPopup;

    paintTrain();
    dispose(&buildTrainsWindow->c.d);
    EXPECT_EQ(buildTrainsWindow, nullptr);
    EXPECT_EQ(cgvTrainBuildRow, -1);
    cgvRefusalHooks.popup = popup;
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// The train list over the depot's rows: the go column, the build column, a vehicle dragged
// onto another train, a click that opens the train's window, and drags without a train
// under the press or whose train has gone, which do nothing.
TEST_F(TrainScreen, TheTrainListSwitchesBuildsAndDragsBetweenRows) {
    CGVDepot *depot = &line.depot->d;
    Train *a = trainkit::trainIn(line.depot, {RVT_MAMUT, RVT_FLATCAR, RVT_FLATCAR});
    Train *b = trainkit::trainIn(line.depot, {RVT_KOBOLD});
    ASSERT_EQ(depot->rows.count, 2u);
    ASSERT_EQ(depot->rows.data[0].p, a);
    static CGVDepot *shown;
    shown = depot;
    static int32_t buildRow = -1;
    TrainList *list = trainListNewL(__func__, "tests", __LINE__, cgvScene, [](TrainList *) -> const AList * { return &shown->rows; });
    list->depot = [](TrainList *) { return shown; };
    list->buildRow = [](TrainList *) { return &buildRow; };
    Window *w = windowNewL(__func__, "tests", __LINE__);
    barAdd(&w->column, &list->c, 1.0);
    desktopAdd(&cgvScene->screen->desktop, w);
    guiUpdate(&cgvScene->screen->guiRoot.c, 0, 0);
    list->c.w = 300, list->c.h = 16 + 18 * 2;
    auto gesture = [&](int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        tlGesture(list, x0, y0, GUI_MOUSE_PRESSED);
        tlGesture(list, x1, y1, GUI_MOUSE_HELD);
        tlGesture(list, x1, y1, GUI_MOUSE_RELEASED);
    };
    const int32_t c = 36;  // go, move and build columns

    gesture(5, 5, 5, 5);
    EXPECT_EQ(a->go, 1) << "the go column";
    gesture(5, 5, 5, 23);
    EXPECT_EQ(a->go, 1) << "released on another row: nothing";
    gesture(30, 23, 30, 23);
    EXPECT_EQ(buildRow, 1);
    gesture(30, 23, 30, 23);
    EXPECT_EQ(buildRow, -1);
    a->go = 0;

    // The second carriage of A onto the end of B.
    int32_t second = c + int32_t(2 * railVehicleTypeInfo(RVT_MAMUT)->halfLength / 16384) + 2;
    gesture(second, 5, 290, 23);
    EXPECT_EQ(trainVehicleCount(a), 2u);
    EXPECT_EQ(trainVehicleCount(b), 2u);
    EXPECT_EQ(trainGetVehicle(b, 1)->type, uint32_t(RVT_FLATCAR));

    // A press below the rows (no train) released on a row, and a drag whose train is gone.
    uint32_t hash = cgvStateHash(cgvScene) & 0xFFFFFFFFu;
    gesture(c + 2, 16 + 18 * 2 - 4, c + 2, 5);
    EXPECT_EQ(list->dragTrain, nullptr);
    tlGesture(list, c + 2, 23, GUI_MOUSE_PRESSED);
    EXPECT_EQ(list->dragTrain, b);
    shown = nullptr;
    static AList none{};
    list->rows = [](TrainList *) -> const AList * { return shown ? &shown->rows : &none; };
    tlGesture(list, c + 2, 5, GUI_MOUSE_RELEASED);
    EXPECT_EQ(list->dragTrain, nullptr);
    EXPECT_EQ(uint32_t(cgvStateHash(cgvScene) & 0xFFFFFFFFu), hash);
    shown = depot;

    // A click on a vehicle without moving opens the train's window.
    gesture(c + 2, 5, c + 2, 5);
    EXPECT_NE(a->window, nullptr);
    w->c.x = 10, w->c.y = 30;
    writeTrainPNG(paintTrain(), "scenegl-train-list.png");
    dispose(&w->c.d);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// The swapper: a press flips a vehicle's mark, a sweep marks the range it passes (right of
// the train: up to the last vehicle), and presses outside the rows or on a missing train do
// nothing.
TEST_F(TrainScreen, TheVehicleSwapperMarksVehicles) {
    Train *a = trainkit::trainIn(line.depot, {RVT_MAMUT, RVT_FLATCAR, RVT_FLATCAR, RVT_FLATCAR, RVT_FLATCAR, RVT_FLATCAR});
    Train *b = nullptr;
    BitSet sa, sb;
    bitSetInit(&sa, 1);
    bitSetInit(&sb, 1);
    TrainVehicleSwapper *s = trainVehicleSwapperNewL(__func__, "tests", __LINE__, &a, &b, &sa, &sb);
    s->c.w = 400, s->c.h = 34;
    auto xOf = [&](uint32_t i) {
        float x = 0;
        for (uint32_t k = 0; k < i; k++) x += float(railVehicleTypeInfo(trainGetVehicle(a, k)->type)->halfLength) * 128.0f / 1048576.0f;
        return int32_t(x) + 2;
    };
    auto marks = [&](const BitSet &set) {
        std::string m;
        for (uint32_t i = 0; i < 6; i++) m += bitSetGet(&set, i) ? '1' : '0';
        return m;
    };
    tvsGesture(s, xOf(0), 5, GUI_MOUSE_PRESSED);
    tvsGesture(s, xOf(0), 5, GUI_MOUSE_RELEASED);
    EXPECT_EQ(marks(sa), "100000");
    tvsGesture(s, xOf(0), 5, GUI_MOUSE_PRESSED);
    tvsGesture(s, xOf(0), 5, GUI_MOUSE_RELEASED);
    EXPECT_EQ(marks(sa), "000000");
    tvsGesture(s, xOf(2), 5, GUI_MOUSE_PRESSED);
    tvsGesture(s, xOf(5), 5, GUI_MOUSE_HELD);
    EXPECT_EQ(marks(sa), "001111");
    tvsGesture(s, xOf(3), 5, GUI_MOUSE_HELD);
    tvsGesture(s, xOf(3), 25, GUI_MOUSE_HELD);  // the other row: nothing
    tvsGesture(s, xOf(3), 5, GUI_MOUSE_RELEASED);
    EXPECT_EQ(marks(sa), "001111") << "vehicles left behind keep their marks";
    tvsGesture(s, xOf(1), 5, GUI_MOUSE_PRESSED);
    tvsGesture(s, 399, 5, GUI_MOUSE_RELEASED);
    EXPECT_EQ(marks(sa), "011111") << "right of the train: to the last vehicle";
    tvsGesture(s, xOf(1), 25, GUI_MOUSE_PRESSED);
    tvsGesture(s, xOf(1), 25, GUI_MOUSE_RELEASED);
    EXPECT_EQ(marks(sb), "000000") << "no lower train";
    b = a;
    tvsGesture(s, xOf(1), 25, GUI_MOUSE_PRESSED);
    tvsGesture(s, xOf(1), 25, GUI_MOUSE_RELEASED);
    EXPECT_EQ(marks(sb), "010000");
    Window *w = windowNewL(__func__, "tests", __LINE__);
    barAdd(&w->column, &s->c, 1.0);
    desktopAdd(&cgvScene->screen->desktop, w);
    guiUpdate(&cgvScene->screen->guiRoot.c, 0, 0);
    w->c.x = 10, w->c.y = 30;
    writeTrainPNG(paintTrain(), "scenegl-swapper.png");
    dispose(&w->c.d);
    bitSetUninit(&sa);
    bitSetUninit(&sb);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// The shunting panel opens from the Shunt button with every vehicle but the first engine
// marked and the target-train tool on; quick selections and the Go rules follow the marks;
// Go sends the shunt and closes the panel; in shunting mode the button cancels it.
TEST_F(TrainScreen, TheShuntingPanelSetsUpAShunt) {
    Train *a = trainkit::trainIn(line.depot, {RVT_MAMUT, RVT_FLATCAR, RVT_FLATCAR, RVT_FLATCAR});
    Train *b = trainkit::trainIn(line.depot, {RVT_KOBOLD, RVT_FLATCAR});
    cgvTrainUIShow(a);
    click(a->window, "ShuntButton");
    ShuntPanel *p = shuntPanelOf(a);
    ASSERT_NE(p, nullptr);
    auto marks = [](const BitSet &set, uint32_t n) {
        std::string m;
        for (uint32_t i = 0; i < n; i++) m += bitSetGet(&set, i) ? '1' : '0';
        return m;
    };
    EXPECT_EQ(marks(p->sendA, 4), "0111");
    EXPECT_EQ(p->toolType, 1u);
    // The picking tool marks the tile under the mouse in the world.
    uint32_t markers = 0;
    auto *e = reinterpret_cast<InstanceListEntry *>(cgvScene->renderList.entries.data);
    for (uint32_t i = 0; i < cgvScene->renderList.entries.count; i++) markers += e[i].instance == cgvScene->screen->currentTool;
    EXPECT_EQ(markers, 1u) << "the tool's square marker";
    EXPECT_EQ(p->garage, &line.depot->d.s);
    char tip[192];
    EXPECT_TRUE(shuntGoEnabled(p, 0));
    EXPECT_FALSE(shuntGoEnabled(p, 1));
    EXPECT_STREQ(shuntGoTooltip(p, 1, tip, sizeof tip),
                 "The target train will go to the garage first, then this train will go.\n(Must set target train first)");
    shuntQuickSelect(p, 0);
    EXPECT_FALSE(shuntGoEnabled(p, 0));
    EXPECT_STREQ(shuntGoTooltip(p, 0, tip, sizeof tip),
                 "This train will go to the garage first, then the target train (if any) will go.\n(Must select at least 1 vehicle for transfer)");
    for (uint32_t i = 0; i < 4; i++) bitSetSet(&p->sendA, i, true);
    EXPECT_FALSE(shuntGoEnabled(p, 0));
    EXPECT_STREQ(shuntGoTooltip(p, 0, tip, sizeof tip),
                 "This train will go to the garage first, then the target train (if any) will go.\n(Cannot transfer all vehicles when no target train is set)");

    // The other train picked (as a train list would hand it over): the garage tool follows.
    ASSERT_NE(cgvScene->screen->toolTrainPick, nullptr);
    cgvScene->screen->toolTrainPick(cgvScene->screen->currentTool, a->id);
    EXPECT_EQ(p->target, nullptr) << "not itself";
    cgvScene->screen->toolTrainPick(cgvScene->screen->currentTool, b->id);
    EXPECT_EQ(p->target, b);
    EXPECT_EQ(p->toolType, 2u);
    shuntQuickSelect(p, 3);
    EXPECT_EQ(marks(p->sendA, 4), "0111");
    EXPECT_EQ(marks(p->sendB, 2), "01");
    guiUpdate(&cgvScene->screen->guiRoot.c, 0, 0);
    reinterpret_cast<Window *>(a->shuntPanel)->c.x = 10;
    reinterpret_cast<Window *>(a->shuntPanel)->c.y = 30;
    writeTrainPNG(paintTrain(), "scenegl-shunt.png");
    press(a->shuntPanel, "GoThisFirstButton");
    EXPECT_EQ(a->shuntPanel, nullptr) << "closed once sent";
    EXPECT_EQ(a->mode, 2u);
    EXPECT_TRUE(vsGet(toggleNamed(a->window, "ShuntButton")->state));
    click(a->window, "ShuntButton");
    EXPECT_NE(a->mode, 2u) << "cancelled";
    EXPECT_EQ(a->shuntPanel, nullptr);
    dispose(a->window);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST(TrainStatusText, LongTargetsScrollThroughThirtyCharacters) {
    for (uint64_t f : {0ull, 15ull, 300ull, 4000ull}) EXPECT_EQ(trainStatusScroll(30, f), 0u);
    // 31 characters: b = 5, p = 10; the start runs 0, 1 (held), then back from 1 to 0.
    const uint32_t expected[10] = {0, 1, 1, 1, 1, 1, 0, 0, 0, 0};
    for (uint32_t c = 0; c < 10; c++) EXPECT_EQ(trainStatusScroll(31, c * 15), expected[c]) << c;
    // 60 characters: b = 34, p = 68; forward to 30, held there, back, and a pause at 0.
    EXPECT_EQ(trainStatusScroll(60, 10 * 15), 10u);
    EXPECT_EQ(trainStatusScroll(60, 33 * 15), 30u);
    EXPECT_EQ(trainStatusScroll(60, 40 * 15), 24u);
    EXPECT_EQ(trainStatusScroll(60, 65 * 15), 0u);
    EXPECT_EQ(trainStatusScroll(200, 10 * 15), 10u) << "capped at 80 characters";
}

// The booked line runs from the step after the last booked one back to the first booked
// step, at the tile edges of the steps' sides; the dash pattern cycles in 32 frames.
TEST(TrainRenderTables, BookedLineAndDashPattern) {
    EXPECT_EQ(trainRenderPattern(0), 0xF0F0u);
    EXPECT_EQ(trainRenderPattern(3), 0xF0F0u);
    EXPECT_EQ(trainRenderPattern(4), 0x7878u);
    EXPECT_EQ(trainRenderPattern(28), 0xE1E1u);
    EXPECT_EQ(trainRenderPattern(32), trainRenderPattern(0));

    CGVPath path{};
    pListInit(&path.steps, 8, sizeof(CGVPathStep));
    const CGVPathStep steps[5] = {{4, 7, 8, 0, 2, 0}, {5, 7, 8, 0, 2, 0}, {6, 7, 12, 0, 9, 0},
                                  {6, 8, 12, 0, 1, 0}, {6, 9, 16, 0, 3, 0}};
    pListAddV(&path.steps, 5, steps);
    float v[3 * 8];
    path.reservedStart = 1, path.reservedEnd = 3;
    ASSERT_EQ(trainBookedLine(&path, v, 8), 2u) << "step 2 has no edge";
    EXPECT_FLOAT_EQ(v[0], 6.5f);
    EXPECT_FLOAT_EQ(v[1], 8.0f);
    EXPECT_FLOAT_EQ(v[2], 3.01f);
    EXPECT_FLOAT_EQ(v[3], 5.0f);
    EXPECT_FLOAT_EQ(v[4], 7.5f);
    EXPECT_FLOAT_EQ(v[5], 2.01f);
    path.reservedStart = 3, path.reservedEnd = 5;  // the end at the count starts at the last step
    ASSERT_EQ(trainBookedLine(&path, v, 8), 2u);
    EXPECT_FLOAT_EQ(v[0], 6.5f);
    EXPECT_FLOAT_EQ(v[1], 10.0f);
    path.reservedStart = 4, path.reservedEnd = 2;
    EXPECT_EQ(trainBookedLine(&path, v, 8), 0u);
    pListUninit(&path.steps);
}
