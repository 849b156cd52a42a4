#pragma once
// Fixtures of the tutorial tests: a tutorial started on the game screen (its GUI built, no
// window or GL needed) or in a headless world, frames that step it as the game screen's loop
// does with a fixed screen size, and synthetic input through the real windows and tools:
// clicks on named components, clicks and drags on map tiles through the main camera (so the
// tools' mouse functions see what a player's mouse makes), the wheel, and Escape.
//
//     class MyTutorial : public scnkit::ScenarioTest {};
//     TEST_F(MyTutorial, Runs) {
//         scnkit::start(CGV_SCENARIO_BASICS);
//         ASSERT_GE(scnkit::framesUntilMessage("OBJ0", 600), 0);
//         scnkit::clickNamed("VictoryToggleButton");
//     }
//
// Under Xvfb the same frames paint: open a window with scenekit::GLWindow and load the art
// with scenekit::loadAsStartUp first (see tests/scenariogl).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "Vorn/src/glfw/glfw2.h"
#include "Vorn/src/tk/Input.h"
#include "Vorn/src/format/BMFont.h"
#include "src/Scene.h"
#include "src/SceneScreen.h"
#include "src/res/ResourceSets.h"
#include "src/scenario/Scenario.h"
#include "src/tool/ScenarioTools.h"
#include "src/gui/Window.h"
#include "src/gui/Desktop.h"
#include "src/gui/GUI.h"
#include "testkit/BenchWorld.h"
#include "testkit/GuiTestKit.h"
#include "testkit/SceneTestKit.h"

namespace scnkit {

// The GUI size of the kit's frames (GUI scale 1: pixels).
inline int32_t screenW = 1280, screenH = 800;

// A new tutorial on the game screen: the menu's path (begin with resume false).
inline void start(uint32_t value) {
    scnHeadless = false;
    cgvScenarioInfo(value)->begin(value, false);
    guiResize(&cgvScene->screen->guiRoot.c, screenW, screenH);
    guiUpdate(&cgvScene->screen->guiRoot.c, -1000, -1000);
}

// A new tutorial in a world without a game screen (its step runs, no window opens).
inline void startHeadless(uint32_t value) {
    static constexpr char VORN_SRC[] = "testkit/ScenarioKit";
    scnHeadless = true;
    TRY
        cgvScenarioInfo(value)->begin(value, false);
    CATCH(EX_ANY)
        scnHeadless = false;
        RETHROW();
    END_TRY
    scnHeadless = false;
}

// Resumes the tutorial of a loaded scene that is not the running one (a lockstep twin or a
// save-load-continue copy): its step registered, no window opened. The running scene stays.
inline void resumeQuietly(CGVScene *scene) {
    CGVScene *running = cgvScene;
    cgvScene = scene;
    uint8_t screen = scene->hasScreen;
    scene->hasScreen = 0;
    cgvScenarioStateResume(&scene->scenarioState);
    scene->hasScreen = screen;
    cgvScene = running;
}

// One frame of the game screen's loop, without the network and the rendering: the injected
// input arrives, the tutorial's highlights are cleared, one simulation step (unless paused),
// the tool's step, the GUI's update at the kit's screen size, and the score screen's check.
inline void frame() {
    CGVScene *s = cgvScene;
    inputSwap();
    guiResize(&s->screen->guiRoot.c, screenW, screenH);
    int mx = 0, my = 0;
    glfwGetMousePos(&mx, &my);
    if (s->hasScreen) cgvScenarioHighlightsClear(cgvScene);
    if (!(s->state.paused || s->state.scoreScreen)) {
        sceneStep(s);
        if (s->disposable.disposing) return;
    }
    if (s->screen->toolStep) s->screen->toolStep(s->screen->currentTool);
    if (s->hasScreen) guiUpdate(&s->screen->guiRoot.c, mx, my);
    s->frame++;
    if (!s->state.scoreScreen && s->state.gameEnd && s->state.gameMode != CGV_MODE_POSTGAME) s->state.scoreScreen = 1;
}

// A step of a headless world (the highlights cleared as a frame would).
inline void step() {
    cgvScenarioHighlightsClear(cgvScene);
    sceneStep(cgvScene);
}

inline void frames(int n) {
    for (int i = 0; i < n; i++) frame();
}

inline CGVScenarioMessage *message(const char *key) { return scnFindMessage(cgvScene, scnKey(key)); }
inline bool shown(const char *key) { return message(key) != nullptr; }
inline uint32_t status(const char *key) {
    CGVScenarioMessage *m = message(key);
    return m ? m->status : 0xFFFFFFFFu;
}

// Frames until the condition holds: how many were run, or -1 when it did not within max.
inline int framesUntil(const std::function<bool()> &condition, int max) {
    for (int i = 0; i <= max; i++) {
        if (condition()) return i;
        if (i < max) frame();
    }
    return -1;
}
inline int framesUntilMessage(const char *key, int max) {
    return framesUntil([key] { return shown(key); }, max);
}
inline int framesUntilStatus(const char *key, uint32_t wanted, int max) {
    return framesUntil([key, wanted] { return status(key) == wanted; }, max);
}
// Headless steps until the message is shown: the count, or -1.
inline int stepsUntilMessage(const char *key, int max) {
    for (int i = 0; i <= max; i++) {
        if (shown(key)) return i;
        if (i < max) step();
    }
    return -1;
}

// ---------------------------------------------------------------- the GUI

inline Component *named(const char *name) { return scnFindComponent(cgvScene, nullptr, name); }
inline Component *namedIn(Component *parent, const char *name) { return parent ? scnFindComponent(cgvScene, parent, name) : nullptr; }

inline Point centre(Component *c) { return componentToRoot(c, c->w / 2, c->h / 2); }

inline void mouseTo(Point p) {
    gk::mouseTo(p.x, p.y);
    frame();
}

// A click of a component with the left button: the mouse over it, pressed, released.
inline void click(Component *c, int button = 0) {
    ASSERT_NE(c, nullptr);
    // A window opened in the last frame is laid out by the next one: aim after it.
    frame();
    mouseTo(centre(c));
    auto onIt = [c] { return guiState.hover == c || (guiState.hover && componentIsAncestor(c, guiState.hover)); };
    if (!onIt()) {
        // Covered by another window: the player brings its own window up first.
        Component *w = componentWindow(c);
        Desktop *d = w ? componentDesktop(w) : nullptr;
        if (d) desktopRaise(d, reinterpret_cast<Window *>(w));
        frame();
        mouseTo(centre(c));
    }
    gk::press(button);
    frame();
    gk::release(button);
    frame();
}
inline void clickNamed(const char *name) {
    Component *c = named(name);
    ASSERT_NE(c, nullptr) << name;
    click(c);
}
inline void clickIn(Component *parent, const char *name) {
    Component *c = namedIn(parent, name);
    ASSERT_NE(c, nullptr) << name;
    click(c);
}

// A drag with a button from one root point to another, in steps.
inline void drag(Point from, Point to, int button = 0, int steps = 4) {
    mouseTo(from);
    gk::press(button);
    frame();
    for (int i = 1; i <= steps; i++)
        mouseTo(Point{from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps});
    gk::release(button);
    frame();
}

// The Escape key as the game screen's loop reads it: the current tool goes.
inline void escape() {
    if (cgvScene->screen->currentTool) dispose(cgvScene->screen->currentTool);
    frame();
}

// ---------------------------------------------------------------- the map

// The root point at which the main camera shows a map position (in tiles; 0.5 the middle of
// a tile), on the ground.
inline Point pointOnScreen(float x, float y) {
    CGVView *view = &cgvScene->screen->camera.v;
    float h = 0.0f;
    const CGVMap *map = &cgvScene->map;
    int32_t tx = int32_t(x), ty = int32_t(y);
    if (map->heights && tx >= 0 && ty >= 0 && tx < map->width && ty < map->height) h = float(map->heights[ty][tx]) * 0.25f;
    V3 p = cgvViewProjectPoint(view, x, y, h);
    return componentToRoot(&view->c, int32_t(p.x + 0.5f), int32_t(p.y + 0.5f));
}
inline Point tileOnScreen(int32_t x, int32_t y) { return pointOnScreen(float(x) + 0.5f, float(y) + 0.5f); }

// A click at a map position (the corner pieces of track are chosen by where in the tile).
inline Point aimAt(float x, float y);
inline void clickAt(float x, float y, int button = 0) {
    mouseTo(aimAt(x, y));
    gk::press(button);
    frame();
    gk::release(button);
    frame();
}

// A point of the screen where the map itself (no window, bar or button) is under the mouse;
// the mouse is left there.
inline Point mapPoint() {
    for (int32_t y = screenH / 2; y < screenH - 40; y += 40)
        for (int32_t x = screenW - 60; x > 40; x -= 60) {
            mouseTo(Point{x, y});
            if (guiState.hover == &cgvScene->screen->camera.v.c) return Point{x, y};
        }
    ADD_FAILURE() << "no free map on the screen";
    return Point{0, 0};
}

// Turns the camera to a tile and lets a frame lay the view out (the player's look-at).
inline void lookAt(int32_t x, int32_t y) {
    sceneLookAt(float(x) + 0.5f, float(y) + 0.5f, 0.0f);
    frame();
}

// Turns the camera so that a map position lies on free map (see mapPoint) and returns where
// it shows; the player's pan, done directly.
inline Point aimAt(float x, float y) {
    CGVView *view = &cgvScene->screen->camera.v;
    Point p = mapPoint();
    for (int i = 0; i < 6; i++) {
        mouseTo(p);
        CGVCursor c = view->cursor;
        if (c.x == CGV_CURSOR_NONE) break;
        float cx = float(c.x) + float(c.fx) / 65536.0f, cy = float(c.y) + float(c.fy) / 65536.0f;
        if (std::fabs(cx - x) < 0.05f && std::fabs(cy - y) < 0.05f) break;
        V3 f = view->focus.value;
        sceneLookAt(f.x + (x - cx), f.y + (y - cy), f.z);
    }
    frame();
    return pointOnScreen(x, y);
}

inline void clickTile(int32_t x, int32_t y, int button = 0) { clickAt(float(x) + 0.5f, float(y) + 0.5f, button); }

// A drag over the map from one tile's middle to another's, the camera turned to the middle
// of the two first.
inline void dragTiles(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int button = 0) {
    aimAt((float(x0) + float(x1)) * 0.5f + 0.5f, (float(y0) + float(y1)) * 0.5f + 0.5f);
    drag(tileOnScreen(x0, y0), tileOnScreen(x1, y1), button);
}

// Leaves the running tutorial's step out of the frames (its entry does nothing): a test of
// the framework then sees only the messages and highlights it makes itself.
inline void silenceTutorial() {
    InstanceList &list = cgvScene->stepList;
    auto *e = reinterpret_cast<InstanceListEntry *>(list.entries.data);
    for (uint32_t i = 0; i < list.entries.count; i++)
        if (e[i].instance == &cgvScene->scenarioState.d) e[i].function = [](void *) {};
}

// ---------------------------------------------------------------- the fixture

// The scene fixture with the window layer's input registered, nothing held, the structures'
// name chain, and the tutorial progress read from the temporary user directory.
class ScenarioTest : public scenekit::SceneTest {
protected:
    void SetUp() override {
        scenekit::SceneTest::SetUp();
        inputRegister();
        gk::releaseAll();
        benchworld::useNames();
        // The contract cards of the tutorials' worlds label amounts in the game's medium font.
        std::vector<uint8_t> bytes = gk::fontFile(6, 10, "Test medium");
        InputStream in = memoryInputStream(bytes.size(), bytes.data());
        bmfInit(&fonts.ubuntu12M, &in);
        bindDisposal(&mainDisp, &fonts.ubuntu12M.d);
        cgvScenariosInit();
    }
    void TearDown() override {
        gk::releaseAll();
        cgvScenariosDispose();
        scenekit::SceneTest::TearDown();
    }
};

}  // namespace scnkit
