// The Landscaping window, the Landscaper tool and the landscape action (see Landscaping.h).
#include "src/tool/Landscaping.h"

#include <algorithm>
#include <cstring>

#include <GL/gl.h>

#include "Vorn/src/Memory.h"
#include "src/CGVNetMessage.h"
#include "src/CGVPaint.h"
#include "src/ErrorMessages.h"
#include "src/Map.h"
#include "src/StepOrder.h"
#include "src/gui/Desktop.h"
#include "src/gui/Window.h"
#include "src/res/ResourceSets.h"
#include "src/tool/Destruction.h"
#include "src/tool/ToolKit.h"
#include "src/SceneScreen.h"

// Passed with `__func__` and `__LINE__` to the allocators, so the tool and its window record where
// they were made.
static const char VORN_SRC[] = "src/tool/Landscaping";

extern const KivDeclaration KIV_STRUCT_NetLandscape;

using namespace cgvtool;

// `d` comes first, so the `Disposable` pointers given to `toolDispose` and `toolStep` cast
// straight to the tool. `start` follows hover and press events, while `cur` follows every mouse
// event. `cost`, `valid` and the cursors are shared with `demolition`.
struct LandscaperTool {
    Disposable d;  // "Landscaper"
    CGVScene *scene;  // the scene it was made in
    CGVCursor cur, start;
    uint8_t cursorValid;
    uint8_t area;
    uint8_t valid;
    int32_t code;
    int32_t errorX, errorY;
    CGVStash cost;
    PriceTag tag;
    DestructionState demolition;
};

namespace {

// There is one mode and one live tool for the whole program; `toolDispose` resets the mode to
// `LS_NONE`.
uint32_t mode;
LandscaperTool *current;
bool toolOn(const CGVScene *) { return current != nullptr; }
// The window's fourth field, `toolOn`, reports whether a landscaper tool is live.
SingleWindow shown{nullptr, nullptr, nullptr, toolOn};

// Raise gives +1 and lower gives −1. Flatten and any other mode give 0, which keeps the start
// corner's height.
int32_t heightStep(uint32_t m) { return m == LS_RAISE ? 1 : m == LS_LOWER ? -1 : 0; }

// A fraction of 32768 or more moves the cursor to the next corner; x 5 with fx 40000 gives corner
// x 6.
Point cornerOf(const CGVCursor &c) { return Point{c.x + (c.fx >= 32768 ? 1 : 0), c.y + (c.fy >= 32768 ? 1 : 0)}; }

// Steps back from the tag to the tool that contains it using `offsetof`, so the price tag reads
// the tool's cost.
const int32_t *tagStash(PriceTag *tag) {
    return reinterpret_cast<LandscaperTool *>(reinterpret_cast<char *>(tag) - offsetof(LandscaperTool, tag))->cost;
}

// `current` is cleared only when it is this tool, but the mode is reset in every case.
void toolDispose(Disposable *d) {
    auto *t = reinterpret_cast<LandscaperTool *>(d);
    if (current == t) current = nullptr;
    mode = LS_NONE;
}

void toolStep(Disposable *d) {
    auto *t = reinterpret_cast<LandscaperTool *>(d);
    // Cleared every step. `lsMouseAt` sets it again, and `lsPaint` and `toolRender` draw only
    // while it is set.
    t->cursorValid = 0;
    // When landscaping is locked, the tool is dropped.
    if (featureLock(t->scene) & CGV_LOCK_LANDSCAPING) sceneSetTool(nullptr);
}

void toolMouse(void *instance, CGVView *view, Point) {
    lsMouseAt(static_cast<LandscaperTool *>(instance), view->cursor, guiMouseButton(&view->c, 0), shiftHeld());
}

void toolRender(void *instance) {
    auto *t = static_cast<LandscaperTool *>(instance);
    if (t->cursorValid && mode == LS_DESTROY) cgvDestructionRender(&t->demolition);
}

void lsPaint(void *instance) {
    auto *t = static_cast<LandscaperTool *>(instance);
    if (!t->cursorValid) return;
    if (mode == LS_DESTROY) {
        cgvDestructionPaint(&t->demolition, &t->tag);
        return;
    }
    const CGVMap *m = &t->scene->map;
    Point a = cornerOf(t->start), b = lsClampCorner(a, cornerOf(t->cur));
    // Modes above 3 share the third landscaping icon.
    const Sprite *icon = &spr.landscaping[std::min<uint32_t>(mode - 1, 2)];
    glEnable(GL_TEXTURE_2D);
    // Corners run from 0 to the map's width and height inclusive, one more than the number of
    // tiles. The icon is centred on each projected corner, with its width in the low 16 bits of
    // `size` and its height in the high 16 bits.
    for (int32_t y = std::min(a.y, b.y); y <= std::max(a.y, b.y); y++)
        for (int32_t x = std::min(a.x, b.x); x <= std::max(a.x, b.x); x++) {
            if (x < 0 || y < 0 || x > m->width || y > m->height) continue;
            V3 p = cgvViewProjectPoint(&t->scene->screen->camera.v, float(x), float(y), cgvMapCornerHeight(m, x, y) * 0.25f);
            paintIcon(icon, 0xFFFFFFFF, int32_t(p.x) - int32_t(icon->size & 0xFFFF) / 2, int32_t(p.y) - int32_t(icon->size >> 16) / 2);
        }
    cgvPaintToolCost(t->scene, &t->tag, !t->valid);
}

}  // namespace

Point lsClampCorner(Point s, Point e) {
    auto clampAxis = [](int32_t from, int32_t to) {
        // Working in 64 bits keeps from ± `LS_MAX_SPAN` from overflowing near the `int32` limits.
        // An end more than `LS_MAX_SPAN` from the start on an axis is pulled back to that
        // distance.
        int64_t lo = int64_t(from) - LS_MAX_SPAN, hi = int64_t(from) + LS_MAX_SPAN;
        return int32_t(std::clamp<int64_t>(to, lo, hi));
    };
    return Point{clampAxis(s.x, e.x), clampAxis(s.y, e.y)};
}

LandscaperTool *lsCurrentTool() { return current; }
int32_t lsPreviewCode(const LandscaperTool *t) { return t->code; }
int32_t lsPreviewExplosives(const LandscaperTool *t) { return t->cost[GOOD_EXPLOSIVES]; }
bool lsPreviewValid(const LandscaperTool *t) { return t->valid != 0; }
uint32_t lsMode() { return mode; }
Window *lsWindow() { return shown.window; }

void lsMouseAt(LandscaperTool *t, const CGVCursor &cursor, int32_t state, bool shift) {
    // Moves with no mouse state are ignored. Hover and press reset `start`, so a drag is anchored
    // where the button went down.
    if (state == GUI_MOUSE_NONE) return;
    t->cur = cursor;
    if (state == GUI_MOUSE_HOVER || state == GUI_MOUSE_PRESSED) t->start = cursor;
    if (mode == LS_DESTROY) {
        t->cursorValid = 1;
        std::memset(t->cost, 0, sizeof t->cost);
        t->code = cgvDestructionScan(&t->demolition, false);
        if (state == GUI_MOUSE_RELEASED) cgvDestructionRelease(&t->demolition, shift);
        return;
    }
    CGVScene *scene = t->scene;
    if (!onMap(scene, t->start) || !onMap(scene, t->cur)) return;
    t->cursorValid = 1;
    CGVMap *m = &scene->map;
    Point a = cornerOf(t->start), b = lsClampCorner(a, cornerOf(t->cur));
    int32_t step = heightStep(mode);
    // Every corner in the rectangle aims at the start corner's height plus the mode's step.
    int32_t target = int32_t(cgvMapCornerHeight(m, a.x, a.y)) + step;
    std::memset(t->cost, 0, sizeof t->cost);
    int64_t cost = 0;
    // `CGV_LANDSCAPE_CHECK` only measures the change and its explosives cost. The cost is capped
    // at `INT32_MAX` for the stash.
    t->code = cgvMapLandscape(cgvScene, m, &t->errorX, &t->errorY, &cost, a.x, a.y, b.x, b.y, target, CGV_LANDSCAPE_CHECK);
    t->cost[GOOD_EXPLOSIVES] = int32_t(std::min<int64_t>(cost, INT32_MAX));
    // A change the map allows but the stock cannot pay for is reported as short of explosives, at
    // the rectangle's lowest corner.
    if (t->code == CGV_LANDSCAPE_OK && cost > stock(scene)[GOOD_EXPLOSIVES]) {
        t->code = CGV_LANDSCAPE_EXPLOSIVES;
        t->errorX = std::min(a.x, b.x);
        t->errorY = std::min(a.y, b.y);
    }
    // An unaffordable change still counts as valid here; `lsPaint` passes `!valid` to the cost
    // display.
    t->valid = t->code == CGV_LANDSCAPE_OK || t->code == CGV_LANDSCAPE_NOTHING || t->code == CGV_LANDSCAPE_EXPLOSIVES;
    // Only a release acts. A rectangle that changes nothing is dropped silently, and other codes
    // show their message at the error corner.
    if (state != GUI_MOUSE_RELEASED) return;
    if (t->code == CGV_LANDSCAPE_NOTHING) return;
    if (t->code) {
        cgvErrorMessageAt(t->errorX, t->errorY, "%s", cgvLandscapeMessage(step, t->code));
        return;
    }
    if (shift) return;
    // The step travels as a byte, so −1 is sent as 255.
    NetLandscape action{a, b, uint8_t(target), uint8_t(step)};
    cgvNetActionImpl(scene, &KIV_STRUCT_NetLandscape, &action);
}

void lsModeSelect(CGVScene *sc, uint32_t m) {
    // Choosing the active mode again turns the tool off. Values outside raise..destroy are
    // ignored.
    if (m == mode && current) {
        sceneSetTool(nullptr);
        return;
    }
    if (m < LS_RAISE || m > LS_DESTROY) return;
    auto *t = static_cast<LandscaperTool *>(disposableAllocL(__func__, VORN_SRC, __LINE__, sizeof(LandscaperTool)));
    // The block is zeroed first, so every field not set below starts at 0.
    std::memset(static_cast<void *>(t), 0, sizeof *t);
    disposableInitL(__func__, VORN_SRC, __LINE__, &t->d, toolDispose);
    t->d.heapBlock = t;
    t->d.name = "Landscaper";
    t->scene = sc;
    // The demolition state points at the tool's own cursors, cost and validity, so both modes
    // share them.
    t->demolition = DestructionState{&t->start, &t->cur, 0, 0, 0, t->cost, &t->valid, sc};
    TRY
        sceneSetToolExt(&t->d, 0, nullptr, nullptr, toolStep, 1);
        current = t;
        mode = m;
        // The price tag and the overlay are made only when a font exists.
        if (guiState.font) {
            priceTagInit(&t->tag, tagStash);
            bindDisposal(&t->d, &t->tag.c.d);
        }
        instanceListAdd(&sc->toolInputList, &t->d, reinterpret_cast<InstanceListFn>(reinterpret_cast<void (*)()>(toolMouse)),
                        CGV_TOOL_INPUT, INSTANCE_LIST_AUTO_SEQUENCE);
        if (m == LS_DESTROY)
            instanceListAdd(&sc->renderList, &t->d, toolRender, CGV_RENDER_TOOL_PREVIEWS, INSTANCE_LIST_AUTO_SEQUENCE);
        if (guiState.font)
            instanceListAdd(&sc->overlayList, &t->d, lsPaint, CGV_OVERLAY_TOOL, INSTANCE_LIST_AUTO_SEQUENCE);
    CATCH(EX_ANY)
        dispose(&t->d);
        RETHROW();
    END_TRY
}

void netLandscape(CGVScene *scene, NetLandscape *a) {
    if (sceneFeatureLocked(scene, CGV_LOCK_LANDSCAPING)) return;
    CGVMap *m = &scene->map;
    if (!m->heights) return;  // a world without a map has no ground to move
    // A peer's rectangle is held to the span a landscaper can drag.
    Point end = lsClampCorner(a->p0, a->p1);
    // Decodes the byte `lsMouseAt` sent: 255 means −1, 1 means +1, and anything else means 0.
    int32_t step = a->zAdd == 255 ? -1 : a->zAdd == 1 ? 1 : 0;
    int32_t ex = 0, ey = 0;
    int64_t cost = 0;
    // `CGV_LANDSCAPE_PAY` applies the change and pays for it on every peer that runs the action.
    int32_t code = cgvMapLandscape(scene, m, &ex, &ey, &cost, a->p0.x, a->p0.y, end.x, end.y, a->z, CGV_LANDSCAPE_PAY);
    if (code == CGV_LANDSCAPE_OK) {
        playLocal(&sounds.terraform);
    } else if (code != CGV_LANDSCAPE_NOTHING && cgvNetActionLocal) {
        cgvErrorMessageAt(ex, ey, "%s", cgvLandscapeMessage(step, code));
    }
}

// ---------------------------------------------------------------- window and toolbar

namespace {

bool modeActive(VsBool *s) { return mode == uint32_t(reinterpret_cast<uintptr_t>(s->pointer)) && current; }
bool modeEnabled(VsBool *s) {
    // Destroy mode is disabled while demolition is locked; the other modes are always enabled.
    return reinterpret_cast<uintptr_t>(s->pointer) != LS_DESTROY || !(featureLock(shown.scene) & CGV_LOCK_DEMOLITION);
}
// The button's `actionData[0]` holds the mode that `toolModeToggle` was given.
void modeClick(Button *b) { lsModeSelect(shown.scene, uint32_t(b->actionData[0])); }

// The window hangs from the button that was clicked.
void toolbarClick(Button *b) { lsToggleAction(buttonScene(b), &b->label.c); }

}  // namespace

void lsToggleAction(CGVScene *sc, Component *anchor) {
    // A click while the window is open closes it and does nothing more. Without a core, no window
    // opens.
    if (singleWindowClose(&shown) || !coreExists(sc)) return;
    shown.scene = sc;
    PaletteScope scope(&paletteGreen);
    Window *w = windowNewL(__func__, VORN_SRC, __LINE__);
    TRY
        ExceptionFinalizer fin;
        TRY_FINALIZER(&fin, EX_ANY, w, disposeV);
        w->c.d.name = "Landscaping";
        w->title.text = vsValue<const char *>("Landscaping");
        Bar *row = buttonRow(&w->column);
        static const char *const tips[4] = {"Raise terrain", "Lower terrain", "Flatten terrain", "Destroy things"};
        // One toggle per mode from raise to destroy, each tooltip indexed by mode − 1.
        for (uint32_t m = LS_RAISE; m <= LS_DESTROY; m++) {
            const Sprite *sprite = m == LS_DESTROY ? &spr.icons.demolition[0] : &spr.icons.landscaping[m - 1];
            toolModeToggle(row, m, nullptr, sprite, tips[m - 1], modeClick, modeActive, modeEnabled);
        }
        singleWindowShow(&shown, sc, w);
    END_TRY_NO_CATCH
    windowPlace(sc, w, anchor);
    lsModeSelect(sc, LS_RAISE);
}

void cgvLandscapingBuildToolbar(Bar *bar) {
    // The toolbar toggle is enabled only while landscaping is unlocked, and a click runs
    // `lsToggleAction` through `toolbarClick`.
    CGVScene *scene = toolbarScene(bar);
    singleWindowToggle(&shown, scene, bar, "Landscaping", &spr.icons.landscaping[3], "Landscaping",
                       toolbarUnlocked<CGV_LOCK_LANDSCAPING>, toolbarClick);
}

#include "src/tool/Landscaping.kiv"
