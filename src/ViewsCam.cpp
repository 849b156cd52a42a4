// The main camera of the game screen: wheel and drag zoom, pan, rotation gestures with a
// gliding pivot and a spring back, keyboard scrolling, the screenshot key, and its section
// of the save.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Vorn/src/Exception.h"
#include "Vorn/src/glfw/glfw2.h"
#include "Vorn/src/tk/Input.h"
#include "src/menus/TextInput.h"
#include "src/CGVIO.h"
#include "src/CGVScreenshot.h"
#include "src/Map.h"
#include "src/Scene.h"
#include "src/SceneScreen.h"
#include "src/Views.h"
#include "src/gui/GUI.h"

// Source name handed, with __func__ and __LINE__, to inputStreamReadFullyL in cgvCamLoad.
static const char VORN_SRC[] = "src/Views";

// A NaN fails both comparisons and comes back unchanged, which is why cgvCamLoad rejects values
// that are not finite before it clamps.
static double clampD(double v, double lo, double hi) { return v < lo ? lo : v > hi ? hi : v; }

// A zoom from the controls: 1 below 1, 32 from 32 on, else its integer part.
static double zoomStep(double z) { return z < CGV_ZOOM_MIN ? CGV_ZOOM_MIN : z >= CGV_ZOOM_MAX ? CGV_ZOOM_MAX : std::trunc(z); }

// A key counts as down on the frame it is pressed as well as while it is held, so a single tap
// scrolls for at least one update.
static bool down(int key) { return (vkState[key] & (INPUT_HELD | INPUT_PRESSED)) != 0; }

// ---------------------------------------------------------------- construction

V3 cgvCamPivotGet(VsV3 *source) {
    // Getter installed on the view's pivot in cgvCamInit: the pivot is the linear mix of pivotFrom
    // and pivotTo by pivotBlend, so a blend of 0 gives pivotFrom, 1 gives pivotTo and 0.5 the
    // midpoint.
    auto *cam = static_cast<CGVCam *>(source->pointer);
    float t = cam->pivotBlend;
    return V3{cam->pivotFrom.x + (cam->pivotTo.x - cam->pivotFrom.x) * t,
              cam->pivotFrom.y + (cam->pivotTo.y - cam->pivotFrom.y) * t,
              cam->pivotFrom.z + (cam->pivotTo.z - cam->pivotFrom.z) * t};
}

void cgvCamInit(CGVCam *cam, float x, float y) {
    cgvViewInit(&cam->v, VsV3{V3{x, y, 0.0f}, nullptr, nullptr}, VsDouble{2.0, nullptr, nullptr});
    cam->v.c.d.name = "Camera";
    cam->v.c.update = cgvCamUpdate;
    cam->v.c.paint = cgvCamPaint;
    // Unlike focus and zoom, the pivot keeps no value of its own: reading it through vsGet calls
    // cgvCamPivotGet with this camera.
    cam->v.pivot = VsV3{V3{0.0f, 0.0f, 0.0f}, cam, cgvCamPivotGet};
    cam->pressMouse = Point{0, 0};
    cam->pressFocus = V3{x, y, 0.0f};
    // rotateMode -1 means no rotation gesture; 2 is the middle-button drag and 1 the shift
    // right-button drag.
    cam->rotateMode = -1;
    cam->pivotSet = 0;
    cam->screenshotPending = 0;
    cam->rotatePressX = 0;
    cam->rotationAtPress = 0.0;
    // Until the first gesture chooses one, the rotation turns about the focus.
    cam->pivotFrom = cam->pivotTo = V3{x, y, 0.0f};
    cam->pivotBlend = 1.0f;
    // rightMode 0 is no right drag, 1 is panning and 2 is shift-drag zooming.
    cam->rightMode = 0;
    cam->zoomAtPress = 2.0;
    cam->zoomPressY = 0;
}

// ---------------------------------------------------------------- controls

void cgvCamBeginRotate(CGVCam *cam, Point mouse, int32_t mode) {
    const CGVMap *map = &cam->v.scene->map;
    cam->rotateMode = mode;
    CGVCursor c;
    cgvMapPick(map, &c, &cam->v, float(mouse.x), float(mouse.y));
    V3 p;
    if (c.x == CGV_CURSOR_NONE || c.y == CGV_CURSOR_NONE || !map->heights) {
        // Over no map point: turn about the focus rather than about a point far away.
        p = cam->v.focus.value;
    } else {
        int64_t x = c.x, y = c.y;
        // The picked cell is rounded to a corner: a fraction of 0x8000 or more moves to the next
        // one, so cell 10 with fx 0x9000 pivots on corner 11. The 64-bit copies keep the increment
        // from overflowing, and the index given to cgvMapCornerHeight is capped at INT32_MAX.
        if (c.fx >= 0x8000) x++;
        if (c.fy >= 0x8000) y++;
        int32_t cx = int32_t(x > INT32_MAX ? INT32_MAX : x), cy = int32_t(y > INT32_MAX ? INT32_MAX : y);
        p = V3{float(x), float(y), float(cgvMapCornerHeight(map, cx, cy)) * 0.25f};
    }
    // An unturned view takes the new pivot at once; a turned one glides to it from where
    // cgvCamPivotGet now places the pivot, so a gesture begun mid-glide continues from the
    // in-between point.
    if (cam->v.rotation.value == 0.0) {
        cam->pivotFrom = cam->pivotTo = p;
        cam->pivotBlend = 1.0f;
    } else {
        cam->pivotFrom = vsGet(cam->v.pivot);
        cam->pivotTo = p;
        cam->pivotBlend = 0.0f;
    }
    cam->rotatePressX = mouse.x;
    cam->pivotSet = 1;
    // The drag's rotation is computed from this value and rotatePressX, so it depends only on the
    // distance from the press.
    cam->rotationAtPress = cam->v.rotation.value;
}

static void keyboardScroll(CGVCam *cam, CGVScene *s, bool *keep) {
    if (textFocus || s->state.scoreScreen) {
        *keep = cam->pivotSet;
        return;
    }
    int h = (down(GLFW_KEY_RIGHT) || down('D') ? 1 : 0) - (down(GLFW_KEY_LEFT) || down('A') ? 1 : 0);
    int v = (down(GLFW_KEY_DOWN) || down('S') ? 1 : 0) - (down(GLFW_KEY_UP) || down('W') ? 1 : 0);
    if (h == 0 && v == 0) {
        *keep = cam->pivotSet;
        return;
    }
    // Scrolling ends any rotation gesture, so the view springs back to unturned while the keys are
    // held.
    if (cam->rotateMode != -1) {
        cam->rotateMode = -1;
        cam->pivotSet = 0;
        *keep = false;
    } else {
        *keep = cam->pivotSet;
    }
    // The two steps give one speed: a single key moves x and y by one step each (√2 × 0.0417 ≈
    // 0.059), two keys move one axis by two steps (2 × 0.0295 ≈ 0.059).
    float step = (h != 0 && v != 0) ? 0.029462783f : 0.041666668f;
    double zoom = cam->v.zoom.value;
    // The step grows with zoom: at zoom 2 the right key alone adds about 0.083 to both x and y
    // each update.
    cam->v.focus.value.x = float(cam->v.focus.value.x + (h - v) * step * zoom);
    cam->v.focus.value.y = float(cam->v.focus.value.y + (h + v) * step * zoom);
}

void cgvCamUpdate(Component *c, int32_t mouseX, int32_t mouseY) {
    auto *cam = reinterpret_cast<CGVCam *>(c);
    CGVScene *s = cam->v.scene;
    CGVView *v = &cam->v;
    Point mouse{mouseX, mouseY};
    // keep says whether the rotation holds this update; left false, the rotation springs back
    // below.
    bool keep = false;

    // Wheel zoom applies only while the pointer is over the camera: one notch up halves the zoom
    // (4 → 2), one down doubles it, then zoomStep truncates and clamps.
    if (guiState.hover == c && mouseWheel != 0) v->zoom.value = zoomStep(v->zoom.value * std::exp2(-double(mouseWheel)));

    GuiMouseState middle = guiMouseButton(c, 2);
    if (middle == GUI_MOUSE_PRESSED) {
        if (cam->rotateMode == -1) cgvCamBeginRotate(cam, mouse, 2);
    } else if (middle == GUI_MOUSE_HELD) {
        // A quarter unit per pixel from the press: 40 pixels left of it turns +10, clamped to
        // ±CGV_ROTATION_MAX.
        if (cam->rotateMode == 2)
            v->rotation.value = clampD(cam->rotationAtPress + double(cam->rotatePressX - int64_t(mouseX)) * 0.25,
                                       -CGV_ROTATION_MAX, CGV_ROTATION_MAX);
    } else if (middle == GUI_MOUSE_RELEASED) {
        if (cam->rotateMode == 2) {
            cam->rotateMode = -1;
            cam->pivotSet = 0;
        }
    }

    GuiMouseState right = guiMouseButton(c, 1);
    if (right == GUI_MOUSE_PRESSED) {
        cam->pressMouse = mouse;
        cam->pressFocus = v->focus.value;
        // With shift one right drag both rotates (horizontally) and zooms (vertically); without
        // shift it pans and drops any rotation.
        if (down(GLFW_KEY_LSHIFT) || down(GLFW_KEY_RSHIFT)) {
            if (cam->rotateMode == -1) cgvCamBeginRotate(cam, mouse, 1);
            cam->rightMode = 2;
            cam->zoomAtPress = v->zoom.value;
            cam->zoomPressY = mouseY;
            keep = cam->pivotSet;
        } else {
            cam->rotateMode = -1;
            cam->pivotSet = 0;
            cam->rightMode = 1;
            keep = false;
        }
    } else if (right == GUI_MOUSE_HELD) {
        if (cam->rotateMode == 1) {
            int64_t d = int64_t(cam->rotatePressX) - mouseX;
            // A 64-pixel dead zone each side of the press: d = 100 gives 36, so +4.5 at 0.125 per
            // pixel; |d| below 64 gives no turn.
            int64_t dz = d >= 64 ? d - 64 : d <= -64 ? d + 64 : 0;
            v->rotation.value =
                clampD(cam->rotationAtPress + double(dz) * 0.125, -CGV_ROTATION_MAX, CGV_ROTATION_MAX);
        }
        if (cam->rightMode == 2) {
            // One doubling per full 64 pixels below the press, one halving per 64 above; the
            // division truncates toward zero, so 130 pixels down gives n = 2 and zoom × 4. Capping
            // n at ±64 keeps exp2 finite.
            int64_t n = (int64_t(mouseY) - cam->zoomPressY) / 64;
            if (n > 64) n = 64;
            if (n < -64) n = -64;
            v->zoom.value = zoomStep(cam->zoomAtPress * std::exp2(double(n)));
        } else if (c->h >= 1) {
            double zoom = v->zoom.value, H = c->h;
            // Deltas are in zoom per component height, measured from the press and added to the
            // focus saved then. At zoom 2, height 600, 300 pixels right: a = 1, b = 0, so x and y
            // both fall by √2.
            double a = double(int64_t(mouseX) - cam->pressMouse.x) * zoom / H;
            double b = double(int64_t(mouseY) - cam->pressMouse.y) * zoom / H;
            v->focus.value.x = float(cam->pressFocus.x + M_SQRT2 * (2 * b - a));
            v->focus.value.y = float(cam->pressFocus.y - M_SQRT2 * (a + 2 * b));
        }
        keep = cam->pivotSet;
    } else if (right == GUI_MOUSE_RELEASED) {
        if (cam->rotateMode == 1) {
            cam->rotateMode = -1;
            cam->pivotSet = 0;
            keep = false;
        } else {
            keep = cam->pivotSet;
        }
        cam->rightMode = 0;
    } else {
        // Keys scroll only while the right button is idle.
        keyboardScroll(cam, s, &keep);
    }

    if (!keep) {
        double r = v->rotation.value;
        // Unheld, the rotation eases toward zero by 3 per update without crossing it: 7 → 4 → 1 →
        // 0.
        v->rotation.value = r > 0 ? (r - 3 > 0 ? r - 3 : 0.0) : (r + 3 < 0 ? r + 3 : 0.0);
    }
    const CGVMap *map = &s->map;
    V3 &f = v->focus.value;
    // Clamped every update, which brings a loaded focus back near the map once the map has been
    // read.
    f.x = float(clampD(f.x, -CGV_FOCUS_MARGIN, double(map->width) + CGV_FOCUS_MARGIN));
    f.y = float(clampD(f.y, -CGV_FOCUS_MARGIN, double(map->height) + CGV_FOCUS_MARGIN));
    // The glide advances 1/15 per update, so it ends 15 updates after it starts.
    cam->pivotBlend = cam->pivotBlend + 1.0f / 15.0f < 1.0f ? cam->pivotBlend + 1.0f / 15.0f : 1.0f;
    cgvViewUpdate(c, mouseX, mouseY);
}

// ---------------------------------------------------------------- paint and screenshot

void cgvCamPaint(Component *c) {
    CGVScene *s = reinterpret_cast<CGVCam *>(c)->v.scene;
    cgvViewPaint(c);
    // Only the scene being shown takes screenshots, and the flag is cleared before capturing, so a
    // failed capture is not retried every frame.
    if (cgvScene != s || !s->screen->camera.screenshotPending) return;
    s->screen->camera.screenshotPending = 0;
    // A screenshot that fails is reported and the game goes on, whatever the failure.
    TRY
        Point o = componentToRoot(c, 0, 0);
        double scale = guiState.scale;
        // Window pixels: the root position times the GUI scale, with y counted from the bottom; at
        // scale 2, height 720, a component of height 720 at the top gives y 0.
        Rectangle r{int32_t(std::round(o.x * scale)), int32_t(std::round(double(guiState.height - o.y - c->h) * scale)),
                    int32_t(std::round(c->w * scale)), int32_t(std::round(c->h * scale))};
        cgvScreenshotTake(r, true);
    CATCH(EX_ANY)
        std::fputs("Failed to take screenshot\n", stderr);
        exceptionPrint();
    END_TRY
}

// ---------------------------------------------------------------- the camera section

static const uint32_t CAM_TAG = 0x304D4143u;  // "CAM0"

void cgvCamSave(const CGVCam *cam, OutputStream *out) {
    cgvIOWriteU(out, CAM_TAG);
    // Raw bytes of focus, zoom and rotation, in the order and sizes cgvCamLoad unpacks.
    out->write(out, sizeof cam->v.focus.value, &cam->v.focus.value);
    out->write(out, sizeof cam->v.zoom.value, &cam->v.zoom.value);
    out->write(out, sizeof cam->v.rotation.value, &cam->v.rotation.value);
}

void cgvCamLoad(CGVCam *cam, InputStream *in) {
    cgvIOExpectU(in, "Camera", CAM_TAG);
    uint8_t raw[28];
    // 28 bytes: the 12-byte focus at offset 0, the zoom at 12 and the rotation at 20.
    inputStreamReadFullyL(in, __func__, VORN_SRC, __LINE__, sizeof raw, raw);
    V3 focus;
    double zoom, rotation;
    std::memcpy(&focus, raw, 12);
    std::memcpy(&zoom, raw + 12, 8);
    std::memcpy(&rotation, raw + 20, 8);
    // Saves and joining peers are not trusted: nothing that is not a number gets in, and the
    // zoom and rotation stay in the ranges the controls allow.
    if (!std::isfinite(focus.x) || !std::isfinite(focus.y) || !std::isfinite(focus.z) || !std::isfinite(zoom) ||
        !std::isfinite(rotation))
        THROW(EX_BAD_DATA, "Invalid camera value");
    // The map is read after this section: the next update keeps x and y near the map.
    focus.z = float(clampD(focus.z, 0.0, 64.0));
    cam->v.focus.value = focus;
    // Clamped but not passed through zoomStep, so a fractional saved zoom stays until the next
    // wheel or drag zoom.
    cam->v.zoom.value = clampD(zoom, CGV_ZOOM_MIN, CGV_ZOOM_MAX);
    cam->v.rotation.value = clampD(rotation, -CGV_ROTATION_MAX, CGV_ROTATION_MAX);
}
