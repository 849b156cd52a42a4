// Camera views without a display: matrices and projection, picking, clicks and tool input,
// chunk visibility, positional sound, every control of the main camera driven with
// synthetic input, the camera section, screenshot names and the tilt-shift filter.
#include <cmath>
#include <filesystem>
#include <fstream>

#include "Vorn/src/glfw/glfw2.h"
#include "src/menus/TextInput.h"
#include "src/CGVScreenshot.h"
#include "src/Views.h"
#include "testkit/SceneTestKit.h"
#include "src/SceneScreen.h"

namespace {

const int32_t W = 800, H = 600;

class ViewTest : public scenekit::SceneTest {
protected:
    CGVCam *cam = nullptr;
    CGVMap *map = nullptr;

    void SetUp() override {
        scenekit::SceneTest::SetUp();
        cgvMapTablesInit(nullptr);
        sceneInit0();
        map = &cgvScene->map;
        cgvMapInit0(map, cgvScene, 20, 12);
        // Gentle hills: neighbouring corners differ by at most one step.
        for (int y = 0; y <= 12; y++)
            for (int x = 0; x <= 20; x++) map->heights[y][x] = uint8_t(8 + (x / 3 + y / 2) % 3);
        cam = &cgvScene->screen->camera;
        layout(W, H);
        cam->v.focus.value = V3{10.0f, 6.0f, 2.0f};
        std::memset(mbState, 0, sizeof mbState);
        mouseWheel = 0;
        cgvViewServices = CGVViewServices{};
        textFocus = nullptr;
    }

    void TearDown() override {
        std::memset(mbState, 0, sizeof mbState);
        mouseWheel = 0;
        cgvViewServices = CGVViewServices{};
        textFocus = nullptr;
        if (cgvScene->disposable.listeners.owner && !cgvScene->disposable.disposing) dispose(&cgvScene->disposable);
        scenekit::SceneTest::TearDown();
    }

    // The camera and the desktop cover the same w x h rectangle at the root's origin.
    void layout(int32_t w, int32_t h) {
        for (Component *c : {&cgvScene->screen->guiRoot.c, &cgvScene->screen->mainColumn.c, &cgvScene->screen->content.c,
                             &cgvScene->screen->desktop.c, &cam->v.c}) {
            c->x = c->y = 0;
            c->w = w;
            c->h = h;
        }
    }

    // One update of the camera with the mouse over it; the input of one frame, then the
    // pressed and released bits go as inputSwap lets them go.
    void update(int32_t mx, int32_t my) {
        guiState.hover = &cam->v.c;
        cgvCamUpdate(&cam->v.c, mx, my);
        for (uint8_t &b : mbState) b &= INPUT_HELD;
        for (uint8_t &b : vkState) b &= INPUT_HELD;
        mouseWheel = 0;
    }
    void press(int button) { mbState[button] = INPUT_HELD | INPUT_PRESSED; }
    void release(int button) { mbState[button] = INPUT_RELEASED; }

    V3 screenOf(float x, float y, float z) {
        cgvViewUpdateModelview(&cam->v);
        cgvViewUpdateProjection(&cam->v);
        return cgvViewProjectPoint(&cam->v, x, y, z);
    }

    CGVCursor pickAt(float px, float py) {
        CGVCursor c{};
        cgvViewUpdateModelview(&cam->v);
        cgvViewUpdateProjection(&cam->v);
        cgvMapPick(map, &c, &cam->v, px, py);
        return c;
    }
};

// ---------------------------------------------------------------- matrices and projection

TEST_F(ViewTest, OneWorldUnitIsHalfTheViewHeightOverTheZoom) {
    struct Case {
        int32_t h;
        double zoom;
        float unit;
    };
    for (const Case &c : {Case{600, 2.0, 150.0f}, Case{300, 2.0, 75.0f}, Case{600, 1.0, 300.0f}, Case{600, 32.0, 9.375f}}) {
        layout(800, c.h);
        cam->v.zoom.value = c.zoom;
        V3 f = cam->v.focus.value;
        V3 centre = screenOf(f.x, f.y, f.z);
        EXPECT_NEAR(centre.x, 400.0f, 1e-3f) << c.h;
        EXPECT_NEAR(centre.y, float(c.h) / 2, 1e-3f) << c.h;
        // (1, 1) / sqrt 2 is one unit to the right on screen; one unit up is z / 0.866.
        V3 right = screenOf(f.x + 0.70710677f, f.y + 0.70710677f, f.z);
        EXPECT_NEAR(right.x - centre.x, c.unit, c.unit * 1e-4f) << c.h;
        V3 up = screenOf(f.x, f.y, f.z + 1.0f / 0.8660254f);
        EXPECT_NEAR(centre.y - up.y, c.unit, c.unit * 1e-4f) << c.h;
    }
}

TEST_F(ViewTest, AViewHalfOffTheDesktopKeepsItsCentreAndScale) {
    cam->v.c.x = -400;  // the left half lies outside the desktop
    V3 f = cam->v.focus.value;
    V3 centre = screenOf(f.x, f.y, f.z);
    EXPECT_NEAR(centre.x, 400.0f, 1e-3f);
    EXPECT_NEAR(centre.y, 300.0f, 1e-3f);
    Rectangle frame = cgvViewFrame(&cam->v);
    EXPECT_EQ(frame.x, 400);
    EXPECT_EQ(frame.w, 400);
    EXPECT_EQ(frame.h, 600);
    V3 right = screenOf(f.x + 0.70710677f, f.y + 0.70710677f, f.z);
    EXPECT_NEAR(right.x - centre.x, 150.0f, 0.02f);
    // Picking in the visible half finds the point that projects there.
    CGVCursor c = pickAt(centre.x + 20.0f, centre.y);
    EXPECT_NE(c.x, CGV_CURSOR_NONE);
}

TEST_F(ViewTest, ARotationOfExactlyZeroSkipsThePivotAndAnyOtherTurnsAboutIt) {
    cam->v.focus.value = V3{10.0f, 6.0f, 2.0f};
    cam->pivotFrom = cam->pivotTo = V3{3.0f, 3.0f, 2.0f};
    cam->pivotBlend = 1.0f;
    V3 before = screenOf(3.0f, 3.0f, 2.0f);
    cam->v.rotation.value = 30.0;
    V3 turned = screenOf(3.0f, 3.0f, 2.0f);
    // The pivot itself does not move on screen; other points do.
    EXPECT_NEAR(turned.x, before.x, 1e-2f);
    EXPECT_NEAR(turned.y, before.y, 1e-2f);
    V3 other = screenOf(10.0f, 6.0f, 2.0f);
    EXPECT_GT(std::fabs(other.x - 400.0f) + std::fabs(other.y - 300.0f), 10.0f);
}

// ---------------------------------------------------------------- picking

TEST_F(ViewTest, PickingTheProjectedCentreOfEveryTileGivesTheTileBack) {
    for (double zoom : {4.0, 8.0, 16.0}) {
        for (double rotation : {-45.0, -20.0, 0.0, 7.5, 30.0, 45.0}) {
            cam->v.zoom.value = zoom;
            cam->v.rotation.value = rotation;
            cam->pivotFrom = cam->pivotTo = V3{10.0f, 6.0f, 2.0f};
            int checked = 0;
            for (int y = 0; y < 12; y++) {
                for (int x = 0; x < 20; x++) {
                    float cx = x + 0.5f, cy = y + 0.5f;
                    V3 s = screenOf(cx, cy, cgvMapHeightAt(map, cx, cy));
                    if (s.x < 0 || s.y < 0 || s.x >= W || s.y >= H) continue;
                    CGVCursor c = pickAt(s.x, s.y);
                    ASSERT_EQ(c.x, x) << "zoom " << zoom << " rotation " << rotation << " tile " << x << ", " << y;
                    ASSERT_EQ(c.y, y) << "zoom " << zoom << " rotation " << rotation << " tile " << x << ", " << y;
                    // The walk takes the terrain as straight between the edges it crosses, so
                    // on slopes the fractions lie a little off the centre; on flat tiles not.
                    uint8_t h0 = map->heights[y][x];
                    if (h0 == map->heights[y][x + 1] && h0 == map->heights[y + 1][x] &&
                        h0 == map->heights[y + 1][x + 1] && rotation == 0.0) {
                        EXPECT_NEAR(c.fx / 65535.0, 0.5, 0.01);
                        EXPECT_NEAR(c.fy / 65535.0, 0.5, 0.01);
                    }
                    checked++;
                }
            }
            EXPECT_GT(checked, 30) << zoom << " " << rotation;
        }
    }
}

TEST_F(ViewTest, BadViewsAndRaysMissInsteadOfLoopingOrDividingByZero) {
    struct Case {
        const char *what;
        void (*spoil)(CGVCam *cam);
    };
    const Case cases[] = {
        {"zoom not a number", [](CGVCam *c) { c->v.zoom.value = std::nan(""); }},
        {"infinite zoom", [](CGVCam *c) { c->v.zoom.value = INFINITY; }},
        {"focus not a number", [](CGVCam *c) { c->v.focus.value.x = std::nanf(""); }},
        {"zero height", [](CGVCam *c) { c->v.c.h = 0; }},
        {"zero width", [](CGVCam *c) { c->v.c.w = 0; }},
        {"outside the desktop", [](CGVCam *c) { c->v.c.x = 5000; }},
    };
    for (const Case &c : cases) {
        cam->v.focus.value = V3{10.0f, 6.0f, 2.0f};
        cam->v.zoom.value = 2.0;
        layout(W, H);
        ASSERT_NE(pickAt(400.0f, 300.0f).x, CGV_CURSOR_NONE) << c.what;
        c.spoil(cam);
        CGVCursor cur = pickAt(400.0f, 300.0f);
        EXPECT_EQ(cur.x, CGV_CURSOR_NONE) << c.what;
        EXPECT_EQ(cur.y, CGV_CURSOR_NONE) << c.what;
        EXPECT_EQ(cur.fx, 0) << c.what;
    }
}

TEST_F(ViewTest, TheMouseOffTheMapLeavesTheLocalCursorUnset) {
    cam->v.zoom.value = 2.0;
    cam->v.focus.value = V3{-40.0f, -40.0f, 0.0f};  // looking at nothing but the edge's continuation
    cgvScene->net.local.cursorX = cgvScene->net.local.cursorY = -32768;
    // Far above the terrain's continuation the ray still meets the clamped edge heights; a
    // point beyond the map is named, and the local cursor takes it (callers test the range).
    update(400, 300);
    EXPECT_LT(cam->v.cursor.x, 0);
    cgvScene->net.local.cursorX = cgvScene->net.local.cursorY = -32768;
    cam->v.zoom.value = std::nan("");
    update(400, 300);
    EXPECT_EQ(cam->v.cursor.x, CGV_CURSOR_NONE);
    EXPECT_EQ(cgvScene->net.local.cursorX, -32768);
    EXPECT_EQ(cgvScene->net.local.cursorY, -32768);
}

// ---------------------------------------------------------------- clicks and tools

struct FakeTrain {
    bool window;
    int shown;
};
FakeTrain trains[2];
int trainsOnTile = 0;
int selects = 0;
int toolCalls = 0;
Point toolMouse;
CGVView *toolView;

bool fakeForEach(int32_t, int32_t, bool (*fn)(void *)) {
    for (int i = 0; i < trainsOnTile; i++)
        if (fn(&trains[i])) return true;
    return false;
}

TEST_F(ViewTest, ALeftClickOpensTheFirstTrainWithoutAWindowElseTheBuilding) {
    cgvViewServices.forEachTrainAt = fakeForEach;
    cgvViewServices.trainHasWindow = [](void *t) { return static_cast<FakeTrain *>(t)->window; };
    cgvViewServices.trainShow = [](void *t) {
        static_cast<FakeTrain *>(t)->shown++;
        static_cast<FakeTrain *>(t)->window = true;
    };
    cgvViewServices.structureSelect = [](CGVStructure *, int32_t, int32_t) {
        selects++;
        return true;
    };
    V3 s = screenOf(10.5f, 6.5f, cgvMapHeightAt(map, 10.5f, 6.5f));
    auto building = reinterpret_cast<CGVStructure *>(&selects);
    map->owners[6][10] = building;
    auto click = [&] {
        press(0);
        update(int32_t(s.x), int32_t(s.y));
        release(0);
        update(int32_t(s.x), int32_t(s.y));
    };
    struct Case {
        int onTile;
        bool firstHasWindow;
        uint8_t toolInView;
        int wantShown0, wantShown1, wantSelects;
    };
    const Case cases[] = {
        {2, true, 0, 1, 1, 0},   // the open window is raised, the second train's opens
        {2, false, 0, 1, 0, 0},  // the first train's window opens
        {0, false, 0, 0, 0, 1},  // no train: the building's window
        {0, false, 1, 0, 0, 0},  // the tool has the view: nothing opens
    };
    for (const Case &c : cases) {
        trains[0] = FakeTrain{c.firstHasWindow, 0};
        trains[1] = FakeTrain{false, 0};
        trainsOnTile = c.onTile;
        selects = 0;
        cgvScene->screen->toolInView = c.toolInView;
        click();
        EXPECT_EQ(trains[0].shown, c.wantShown0);
        EXPECT_EQ(trains[1].shown, c.wantShown1);
        EXPECT_EQ(selects, c.wantSelects);
    }
    // Every train already had its window: they are raised and the building opens as well.
    trains[0] = trains[1] = FakeTrain{true, 0};
    trainsOnTile = 2;
    selects = 0;
    cgvScene->screen->toolInView = 0;
    click();
    EXPECT_EQ(trains[0].shown + trains[1].shown, 2);
    EXPECT_EQ(selects, 1);
    map->owners[6][10] = nullptr;
}

TEST_F(ViewTest, TheToolInputListGetsTheViewAndTheMouseOnlyWhileTheViewIsActive) {
    Disposable tool;
    disposableInitL(__func__, "tests", __LINE__, &tool, nullptr);
    bindDisposal(&cgvScene->disposable, &tool);
    CGVToolInputFn fn = [](void *, CGVView *view, Point mouse) {
        toolCalls++;
        toolMouse = mouse;
        toolView = view;
        EXPECT_EQ(cgvScene->screen->currentView, view);
    };
    instanceListAdd(&cgvScene->toolInputList, &tool, reinterpret_cast<InstanceListFn>(reinterpret_cast<void (*)()>(fn)),
                    0.0, INSTANCE_LIST_AUTO_SEQUENCE);
    toolCalls = 0;
    cgvScene->screen->toolInView = 1;
    update(123, 45);
    EXPECT_EQ(toolCalls, 1);
    EXPECT_EQ(toolMouse.x, 123);
    EXPECT_EQ(toolMouse.y, 45);
    EXPECT_EQ(toolView, &cam->v);
    EXPECT_EQ(cgvScene->screen->currentView, nullptr);
    // Another component hovered: the view is not active and the tool hears nothing.
    guiState.hover = &cgvScene->screen->desktop.c;
    cgvCamUpdate(&cam->v.c, 10, 10);
    EXPECT_EQ(toolCalls, 1);
    dispose(&tool);
}

// ---------------------------------------------------------------- visibility and sound

TEST_F(ViewTest, ChunksOnScreenAreVisibleAndChunksFarAwayAreNot) {
    cam->v.zoom.value = 4.0;
    screenOf(0, 0, 0);
    EXPECT_TRUE(cgvViewChunkVisible(&cam->v, 0, 0));
    cam->v.focus.value = V3{200.0f, 200.0f, 0.0f};
    screenOf(0, 0, 0);
    EXPECT_FALSE(cgvViewChunkVisible(&cam->v, 0, 0));
    cam->v.rotation.value = 20.0;
    screenOf(0, 0, 0);
    EXPECT_FALSE(cgvViewChunkVisible(&cam->v, 0, 0));
    cam->v.focus.value = V3{8.0f, 8.0f, 2.0f};
    screenOf(0, 0, 0);
    EXPECT_TRUE(cgvViewChunkVisible(&cam->v, 0, 0));
}

TEST_F(ViewTest, SoundsBeyondOneAndAHalfHalfSizesOrWithoutVolumeAreSilent) {
    cam->v.zoom.value = 2.0;
    V3 f = cam->v.focus.value;
    screenOf(0, 0, 0);
    // Inaudible cases return before the sound is touched.
    EXPECT_FALSE(cgvViewSoundAdjust(&cam->v, nullptr, V4{f.x + 50.0f, f.y + 50.0f, f.z, 1.0f}, 1.0f));
    EXPECT_FALSE(cgvViewSoundAdjust(&cam->v, nullptr, V4{f.x, f.y, f.z, 1.0f}, 0.0f));
    EXPECT_FALSE(cgvViewSoundAdjust(nullptr, nullptr, V4{0, 0, 0, 1.0f}, -1.0f));
    cgvViewSoundPlay(&cam->v, nullptr, V4{f.x + 50.0f, f.y + 50.0f, f.z, 1.0f}, 1.0f, 1.0f);
    // World points half-heights above the centre: one world unit up is 150 GUI units at zoom 2,
    // and a half-height is 300 units, so 2.5 units up is 1.25 half-heights.
    struct Case {
        double zoom;
        float up;  // world units straight up the screen
        bool audible;
        float gain;
    };
    const Case cases[] = {
        {2.0, 0.0f, true, 0.5f},      // the centre: volume / zoom
        {2.0, 2.5f, true, 0.125f},    // 1.25 half-heights: a quarter of that
        {2.0, 3.0f, false, 0.0f},     // 1.5 half-heights: silent
        {8.0, 0.0f, true, 0.125f},    // zoom 8 is a quarter as loud as zoom 2
    };
    for (const Case &c : cases) {
        cam->v.zoom.value = c.zoom;
        screenOf(0, 0, 0);
        float scale = float(c.zoom) / 2.0f;
        V4 p{f.x, f.y, f.z + c.up * scale / 0.8660254f, 1.0f};
        float gain = -1, pan = -1;
        EXPECT_EQ(cgvViewSoundPlace(&cam->v, p, 1.0f, &gain, &pan), c.audible) << c.zoom << " " << c.up;
        if (c.audible) {
            EXPECT_NEAR(gain, c.gain, 1e-4f) << c.zoom << " " << c.up;
            EXPECT_NEAR(pan, 0.0f, 1e-4f);
        }
    }
    // At the right edge the pan is 2/3; without a view the sound is centred at full volume.
    cam->v.zoom.value = 2.0;
    screenOf(0, 0, 0);
    float gain, pan;
    ASSERT_TRUE(cgvViewSoundPlace(&cam->v, V4{f.x + 400 / 150.0f * 0.70710677f, f.y + 400 / 150.0f * 0.70710677f, f.z, 1.0f},
                                  1.0f, &gain, &pan));
    EXPECT_NEAR(pan, 2.0f / 3.0f, 1e-3f);
    ASSERT_TRUE(cgvViewSoundPlace(nullptr, V4{}, 0.7f, &gain, &pan));
    EXPECT_EQ(gain, 0.7f);
    EXPECT_EQ(pan, 0.0f);
}

// ---------------------------------------------------------------- the main camera

TEST_F(ViewTest, ANewCameraTurnsAboutItsFocusUntilAGestureChoosesAPivot) {
    CGVCam fresh;
    cgvCamInit(&fresh, 12.0f, 7.0f);
    V3 p = vsGet(fresh.v.pivot);
    EXPECT_EQ(p.x, 12.0f);
    EXPECT_EQ(p.y, 7.0f);
    EXPECT_EQ(fresh.pivotBlend, 1.0f);
    EXPECT_EQ(fresh.v.zoom.value, 2.0);
    EXPECT_EQ(fresh.rotateMode, -1);
    dispose(&fresh.v.c.d);
}

TEST_F(ViewTest, TheWheelZoomsInPowersOfTwoFromOneTo32) {
    cam->v.zoom.value = 2.0;
    const struct {
        int wheel;
        double want;
    } steps[] = {{1, 1.0}, {1, 1.0}, {-1, 2.0}, {-1, 4.0}, {-1, 8.0}, {-1, 16.0}, {-1, 32.0}, {-1, 32.0}, {3, 4.0}};
    for (auto s : steps) {
        mouseWheel = s.wheel;
        update(400, 300);
        EXPECT_EQ(cam->v.zoom.value, s.want);
    }
    // Over another component the wheel does nothing to the camera.
    mouseWheel = 1;
    guiState.hover = &cgvScene->screen->desktop.c;
    cgvCamUpdate(&cam->v.c, 400, 300);
    EXPECT_EQ(cam->v.zoom.value, 4.0);
}

TEST_F(ViewTest, AMiddleDragTurnsAQuarterDegreePerUnitUpTo45AndSpringsBack) {
    press(2);
    update(400, 300);
    EXPECT_EQ(cam->rotateMode, 2);
    EXPECT_TRUE(cam->pivotSet);
    update(300, 300);
    EXPECT_DOUBLE_EQ(cam->v.rotation.value, 25.0);
    update(100, 300);
    EXPECT_DOUBLE_EQ(cam->v.rotation.value, 45.0);
    update(700, 300);
    EXPECT_DOUBLE_EQ(cam->v.rotation.value, -45.0);
    update(100, 300);
    release(2);
    update(100, 300);
    EXPECT_EQ(cam->rotateMode, -1);
    EXPECT_FALSE(cam->pivotSet);
    int updates = 1;  // the release update already sprang back once
    while (cam->v.rotation.value != 0.0 && updates < 100) {
        update(100, 300);
        updates++;
    }
    EXPECT_EQ(updates, 15);
}

TEST_F(ViewTest, ShiftRightDragTurnsBeyondADeadZoneAndZoomsByRowsOf64) {
    cam->v.zoom.value = 4.0;
    vkState[GLFW_KEY_LSHIFT] = INPUT_HELD;
    press(1);
    update(400, 300);
    EXPECT_EQ(cam->rotateMode, 1);
    EXPECT_EQ(cam->rightMode, 2);
    update(336, 300);  // 64 units: the dead zone
    EXPECT_DOUBLE_EQ(cam->v.rotation.value, 0.0);
    update(272, 364);  // 64 more turn by 8 degrees; 64 down doubles the zoom
    EXPECT_DOUBLE_EQ(cam->v.rotation.value, 8.0);
    EXPECT_EQ(cam->v.zoom.value, 8.0);
    update(272, 236);  // 64 up halves it
    EXPECT_EQ(cam->v.zoom.value, 2.0);
    update(272, 100000);  // far down: no more than 32
    EXPECT_EQ(cam->v.zoom.value, 32.0);
    release(1);
    update(272, 300);
    EXPECT_EQ(cam->rotateMode, -1);
    EXPECT_EQ(cam->rightMode, 0);
    EXPECT_DOUBLE_EQ(cam->v.rotation.value, 5.0);  // springing back
    vkState[GLFW_KEY_LSHIFT] = 0;
}

TEST_F(ViewTest, ARightDragPansSoThatThePointUnderTheMouseStaysThere) {
    cam->v.zoom.value = 4.0;
    cam->v.focus.value = V3{10.0f, 6.0f, 0.0f};
    // A world point at the focus height under the press.
    screenOf(0, 0, 0);
    V3 before = screenOf(12.0f, 5.0f, 0.0f);
    press(1);
    update(int32_t(before.x), int32_t(before.y));
    EXPECT_EQ(cam->rightMode, 1);
    update(int32_t(before.x) + 70, int32_t(before.y) - 40);
    V3 after = screenOf(12.0f, 5.0f, 0.0f);
    EXPECT_NEAR(after.x, float(int32_t(before.x) + 70) + (before.x - int32_t(before.x)), 0.05f);
    EXPECT_NEAR(after.y, float(int32_t(before.y) - 40) + (before.y - int32_t(before.y)), 0.05f);
    release(1);
    update(0, 0);
    EXPECT_EQ(cam->rightMode, 0);
    // Far beyond the map the focus stops 45 tiles outside.
    press(1);
    update(0, 0);
    update(-100000, -100000);
    EXPECT_EQ(cam->v.focus.value.x, -45.0f);
    EXPECT_EQ(cam->v.focus.value.y, 12.0f + 45.0f);
    update(100000, 100000);
    EXPECT_EQ(cam->v.focus.value.x, 20.0f + 45.0f);
    EXPECT_EQ(cam->v.focus.value.y, -45.0f);
    release(1);
    update(0, 0);
}

TEST_F(ViewTest, KeysScrollAtOneSpeedInEveryDirectionUnlessTheKeyboardIsTaken) {
    struct Case {
        std::vector<int> keys;
        float dx, dy;  // in units of s x zoom
    };
    const float s1 = 0.041666668f, s2 = 0.029462783f;
    const Case cases[] = {
        {{GLFW_KEY_RIGHT}, s1, s1},
        {{'D'}, s1, s1},
        {{GLFW_KEY_LEFT}, -s1, -s1},
        {{'W'}, s1, -s1},
        {{GLFW_KEY_DOWN}, -s1, s1},
        {{GLFW_KEY_RIGHT, GLFW_KEY_UP}, 2 * s2, 0.0f},
        {{'A', 'S'}, -2 * s2, 0.0f},
    };
    cam->v.zoom.value = 4.0;
    for (const Case &c : cases) {
        cam->v.focus.value = V3{10.0f, 6.0f, 0.0f};
        for (int k : c.keys) vkState[k] = INPUT_HELD;
        update(400, 300);
        for (int k : c.keys) vkState[k] = 0;
        EXPECT_NEAR(cam->v.focus.value.x, 10.0f + c.dx * 4, 1e-5f) << c.keys[0];
        EXPECT_NEAR(cam->v.focus.value.y, 6.0f + c.dy * 4, 1e-5f) << c.keys[0];
    }
    // A text input holds the keyboard, or the score screen has opened: nothing moves.
    Component focusHolder{};
    for (int blocker = 0; blocker < 2; blocker++) {
        textFocus = blocker == 0 ? &focusHolder : nullptr;
        cgvScene->state.scoreScreen = blocker == 1;
        cam->v.focus.value = V3{10.0f, 6.0f, 0.0f};
        vkState[GLFW_KEY_RIGHT] = INPUT_HELD;
        update(400, 300);
        vkState[GLFW_KEY_RIGHT] = 0;
        EXPECT_EQ(cam->v.focus.value.x, 10.0f) << blocker;
    }
    textFocus = nullptr;
    cgvScene->state.scoreScreen = 0;
    // Scrolling ends a rotation gesture.
    press(2);
    update(400, 300);
    update(300, 300);
    ASSERT_EQ(cam->rotateMode, 2);
    vkState['D'] = INPUT_HELD;
    mbState[2] = 0;
    update(300, 300);
    vkState['D'] = 0;
    EXPECT_EQ(cam->rotateMode, -1);
    EXPECT_DOUBLE_EQ(cam->v.rotation.value, 22.0);
}

TEST_F(ViewTest, ARotationStartedOverNoMapPointTurnsAboutTheFocus) {
    cam->v.zoom.value = std::nan("");  // nothing can be picked
    cgvCamBeginRotate(cam, Point{400, 300}, 2);
    cam->v.zoom.value = 2.0;
    V3 p = vsGet(cam->v.pivot);
    EXPECT_EQ(p.x, cam->v.focus.value.x);
    EXPECT_EQ(p.y, cam->v.focus.value.y);
    // Over the map the pivot is the nearest corner, at its height.
    cam->v.rotation.value = 0.0;
    cam->rotateMode = -1;
    CGVCursor c = pickAt(400.0f, 300.0f);
    ASSERT_NE(c.x, CGV_CURSOR_NONE);
    cgvCamBeginRotate(cam, Point{400, 300}, 2);
    p = vsGet(cam->v.pivot);
    int32_t cx = c.x + (c.fx >= 0x8000), cy = c.y + (c.fy >= 0x8000);
    EXPECT_EQ(p.x, float(cx));
    EXPECT_EQ(p.y, float(cy));
    EXPECT_EQ(p.z, map->heights[cy][cx] * 0.25f);
    // A gesture begun while turned glides to the new pivot over 15 updates.
    cam->v.rotation.value = 30.0;
    cam->rotateMode = -1;
    cam->pivotSet = 0;
    cgvCamBeginRotate(cam, Point{200, 300}, 2);
    EXPECT_EQ(cam->pivotBlend, 0.0f);
}

// ---------------------------------------------------------------- the camera section

std::vector<uint8_t> camBytes(const CGVCam *cam) {
    OutputBuffer buffer{0, nullptr};
    OutputStream out = memoryOutputStream(&buffer);
    cgvCamSave(cam, &out);
    std::vector<uint8_t> bytes(static_cast<uint8_t *>(buffer.data), static_cast<uint8_t *>(buffer.data) + out.written);
    ofree(__func__, "tests", __LINE__, buffer.data);
    return bytes;
}

Failure loadCam(CGVCam *cam, const std::vector<uint8_t> &bytes) {
    InputStream in = memoryInputStream(bytes.size(), bytes.data());
    return failureOf([&] { cgvCamLoad(cam, &in); });
}

template <class T> void put(std::vector<uint8_t> &b, size_t at, T v) { std::memcpy(&b[at], &v, sizeof v); }

TEST_F(ViewTest, TheCameraSectionIs32BytesAndLoadsBackExactly) {
    cam->v.focus.value = V3{10.5f, 20.25f, 0.0f};
    cam->v.zoom.value = 4.0;
    cam->v.rotation.value = 0.0;
    std::vector<uint8_t> bytes = camBytes(cam);
    ASSERT_EQ(bytes.size(), 32u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "CAM0");
    float f[3];
    double d[2];
    std::memcpy(f, &bytes[4], 12);
    std::memcpy(d, &bytes[16], 16);
    EXPECT_EQ(f[0], 10.5f);
    EXPECT_EQ(f[1], 20.25f);
    EXPECT_EQ(f[2], 0.0f);
    EXPECT_EQ(d[0], 4.0);
    EXPECT_EQ(d[1], 0.0);
    CGVCam other;
    cgvCamInit(&other, 0.0f, 0.0f);
    EXPECT_FALSE(loadCam(&other, bytes).raised);
    EXPECT_EQ(camBytes(&other), bytes);
    dispose(&other.v.c.d);
}

TEST_F(ViewTest, BadCameraSectionsAreRefusedOrLimited) {
    cam->v.focus.value = V3{10.5f, 20.25f, 2.0f};
    cam->v.zoom.value = 4.0;
    cam->v.rotation.value = 10.0;
    const std::vector<uint8_t> good = camBytes(cam);
    struct Case {
        const char *what;
        void (*spoil)(std::vector<uint8_t> &b);
        uint32_t type;      // 0: loads
        double zoom, rotation;  // when it loads
    };
    const Case cases[] = {
        {"wrong tag", [](std::vector<uint8_t> &b) { b[3] = '1'; }, EX_BAD_DATA, 0, 0},
        {"cut short", [](std::vector<uint8_t> &b) { b.resize(30); }, EX_END_OF_BUFFER, 0, 0},
        {"focus NaN", [](std::vector<uint8_t> &b) { put(b, 4, std::nanf("")); }, EX_BAD_DATA, 0, 0},
        {"focus infinite", [](std::vector<uint8_t> &b) { put(b, 12, float(INFINITY)); }, EX_BAD_DATA, 0, 0},
        {"zoom NaN", [](std::vector<uint8_t> &b) { put(b, 16, std::nan("")); }, EX_BAD_DATA, 0, 0},
        {"zoom infinite", [](std::vector<uint8_t> &b) { put(b, 16, -double(INFINITY)); }, EX_BAD_DATA, 0, 0},
        {"rotation NaN", [](std::vector<uint8_t> &b) { put(b, 24, std::nan("")); }, EX_BAD_DATA, 0, 0},
        {"zoom huge", [](std::vector<uint8_t> &b) { put(b, 16, 1e300); }, 0, 32.0, 10.0},
        {"zoom zero", [](std::vector<uint8_t> &b) { put(b, 16, 0.0); }, 0, 1.0, 10.0},
        {"zoom negative", [](std::vector<uint8_t> &b) { put(b, 16, -5.0); }, 0, 1.0, 10.0},
        {"rotation 90", [](std::vector<uint8_t> &b) { put(b, 24, 90.0); }, 0, 4.0, 45.0},
        {"rotation -1e9", [](std::vector<uint8_t> &b) { put(b, 24, -1e9); }, 0, 4.0, -45.0},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> bytes = good;
        c.spoil(bytes);
        CGVCam target;
        cgvCamInit(&target, 1.0f, 2.0f);
        Failure f = loadCam(&target, bytes);
        EXPECT_EQ(f.type, c.type) << c.what << ": " << f.message;
        if (c.type) {
            // Refused: the camera is as it was.
            EXPECT_EQ(target.v.focus.value.x, 1.0f) << c.what;
            EXPECT_EQ(target.v.zoom.value, 2.0) << c.what;
            EXPECT_EQ(target.v.rotation.value, 0.0) << c.what;
        } else {
            EXPECT_EQ(target.v.zoom.value, c.zoom) << c.what;
            EXPECT_EQ(target.v.rotation.value, c.rotation) << c.what;
            EXPECT_EQ(target.v.focus.value.x, 10.5f) << c.what;
        }
        dispose(&target.v.c.d);
    }
    EXPECT_EQ(loadCam(cam, std::vector<uint8_t>{'C', 'A', 'M', '1'}).message,
              "Expected 0x304d4143 at Camera, got 0x314d4143");
}

TEST_F(ViewTest, ALoadedTurnSpringsBackAboutTheCurrentPivot) {
    cam->v.rotation.value = 30.0;
    std::vector<uint8_t> bytes = camBytes(cam);
    cam->v.rotation.value = 0.0;
    ASSERT_FALSE(loadCam(cam, bytes).raised);
    EXPECT_EQ(cam->v.rotation.value, 30.0);
    for (int i = 0; i < 9; i++) update(400, 300);
    EXPECT_DOUBLE_EQ(cam->v.rotation.value, 3.0);
    update(400, 300);
    EXPECT_EQ(cam->v.rotation.value, 0.0);
}

// ---------------------------------------------------------------- screenshots

TEST_F(ViewTest, TheNextScreenshotTakesTheFirstFreeNumber) {
    char path[32];
    cgvScreenshotNextPath(path, sizeof path);
    EXPECT_STREQ(path, "screenshots/0000.png");
    std::filesystem::create_directory("screenshots");
    std::ofstream("screenshots/0000.png") << "x";
    std::ofstream("screenshots/0002.png") << "x";
    cgvScreenshotNextPath(path, sizeof path);
    EXPECT_STREQ(path, "screenshots/0001.png");
    char shortPath[12];
    EXPECT_EQ(failureOf([&] { cgvScreenshotNextPath(shortPath, sizeof shortPath); }).type, EX_ILLEGAL);
    // Every name taken: no five-digit name is formed.
    for (int i = 0; i < 10000; i++) {
        char name[32];
        std::snprintf(name, sizeof name, "screenshots/%04d.png", i);
        std::ofstream{name};
    }
    Failure f = failureOf([&] { cgvScreenshotNextPath(path, sizeof path); });
    EXPECT_EQ(f.type, EX_IO);
    EXPECT_EQ(f.message, "Too many screenshots");
}

LodePNGImage rgbImage(uint32_t w, uint32_t h) {
    LodePNGImage image{};
    pngInitRaw(&image, w, h, LCT_RGB, 8);
    return image;
}

TEST_F(ViewTest, TiltShiftLeavesTheMiddleSharpAndBlursTowardsTheEdges) {
    // Vertical stripes: blurring mixes them, the middle row keeps them.
    const uint32_t w = 40, h = 1000;
    LodePNGImage image = rgbImage(w, h);
    for (uint32_t y = 0; y < h; y++)
        for (uint32_t x = 0; x < w; x++)
            for (int c = 0; c < 3; c++) image.pixels[(y * w + x) * 3 + c] = (x % 2) ? 255 : 0;
    cgvTiltShift(&image);
    auto px = [&](uint32_t x, uint32_t y) { return int(image.pixels[(y * w + x) * 3]); };
    EXPECT_EQ(px(10, 500), 0);  // radius 0
    EXPECT_EQ(px(11, 500), 255);
    EXPECT_NEAR(px(10, 499), 5, 1);  // radius 0.01: about 0.01 x (255 + 255) / 1.02
    // Row 0 has radius 5: an 11-wide window over alternating stripes is near grey.
    EXPECT_NEAR(px(10, 0), 127, 15);
    EXPECT_NEAR(px(11, 0), 127, 15);
    EXPECT_NEAR(px(10, 999), 127, 15);
    dispose(&image.d);

    // A one-pixel-wide picture: only the vertical pass mixes, and a flat picture stays flat.
    LodePNGImage thin = rgbImage(1, 300);
    for (uint32_t y = 0; y < 300; y++) std::memset(&thin.pixels[y * 3], y < 150 ? 0 : 200, 3);
    cgvTiltShift(&thin);
    EXPECT_EQ(thin.pixels[150 * 3], 200);
    EXPECT_EQ(thin.pixels[0], 0);
    EXPECT_GT(thin.pixels[149 * 3], 0);  // radius 0.01 takes a little of the row below
    EXPECT_LT(thin.pixels[149 * 3], 10);
    dispose(&thin.d);
}

}  // namespace
