// The Rail Builder tool: its creation for a mode, the drag that previews a line from the
// drag start to the cursor with its cost, code and valid flag, the release that shows the
// popup or issues one game action, and the previews (see RailConstruction.h).
#include <algorithm>
#include <cstring>

#include <GL/gl.h>

#include "Vorn/src/Exception.h"
#include "Vorn/src/Memory.h"
#include "Vorn/src/glfw/glfw2.h"
#include "Vorn/src/tk/Input.h"
#include "src/CGVNetMessage.h"
#include "src/CGVPaint.h"
#include "src/ErrorMessages.h"
#include "src/Map.h"
#include "src/Scene.h"
#include "src/StepOrder.h"
#include "src/gui/GUI.h"
#include "src/res/ResourceSets.h"
#include "src/tool/RailConstruction.h"

static const char VORN_SRC[] = "src/tool/RailBuilderTool";

extern const KivDeclaration KIV_STRUCT_NetRBDrawLine, KIV_STRUCT_NetRBPlaceSignal, KIV_STRUCT_NetRBConvert;

struct RailBuilderTool {
    Disposable d;               // "Rail Builder"
    CGVCursor start, cur;
    uint8_t cursorValid;        // the cursor is on the map this frame
    uint8_t valid;              // the preview may be committed
    uint8_t removing;           // remove setting or Control, this frame
    uint8_t control;
    int32_t code;               // of the last preview
    Point errorTile;
    CGVStash cost;
    AList good, bad;            // rcPlannedTile values
    PriceTag tag;
};

namespace {

RailBuilderTool *current;

RailConstructionSettings &settings() { return cgvScene->railSettings; }

bool keyDown(int a, int b) { return ((vkState[a] | vkState[b]) & (INPUT_HELD | INPUT_PRESSED)) != 0; }

bool onMap(const CGVCursor &c) {
    const CGVMap *m = &cgvScene->map;
    return m->tiles && c.x >= 0 && c.y >= 0 && c.x < int32_t(m->width) && c.y < int32_t(m->height);
}

const int32_t *tagStash(PriceTag *tag) {
    auto *t = reinterpret_cast<RailBuilderTool *>(reinterpret_cast<char *>(tag) - offsetof(RailBuilderTool, tag));
    return t->cost;
}

void toolDispose(Disposable *d) {
    auto *t = reinterpret_cast<RailBuilderTool *>(d);
    aListUninit(&t->good);
    aListUninit(&t->bad);
    if (current == t) current = nullptr;
    if (cgvScene) cgvScene->railSettings.mode = RCM_NONE;
}

NetRBDrawLine lineAction(const RailBuilderTool *t) {
    const RailConstructionSettings &s = settings();
    NetRBDrawLine a{};
    a.start = t->start;
    a.cur = t->cur;
    a.mode = uint8_t(s.mode);
    a.signalSpacing = uint8_t(s.signalSpacing ? s.signalSpacing : 1);
    a.removeMode = t->removing;
    a.highSpeed = s.highSpeed;
    a.electrified = s.electrified;
    a.signal2 = s.signal2;
    return a;
}

bool lineMode(uint32_t mode) { return mode >= RCM_MULTI && mode <= RCM_DIAGL; }

void toolStep(Disposable *d) {
    auto *t = reinterpret_cast<RailBuilderTool *>(d);
    t->cursorValid = 0;
    uint32_t lock = cgvScene->state.ruleFlags;
    uint32_t mode = settings().mode;
    bool forbidden = mode == RCM_SIGNAL ? (settings().signal2 ? (lock & 4) : (lock & 2))
                     : mode == RCM_DESTROY ? (lock & 8)
                                           : (lock & 1);
    if (forbidden) sceneSetTool(nullptr);
}

void toolMouse(void *instance, CGVView *view, Point) {
    auto *t = static_cast<RailBuilderTool *>(instance);
    bool shift = keyDown(GLFW_KEY_LSHIFT, GLFW_KEY_RSHIFT);
    bool control = keyDown(GLFW_KEY_LCTRL, GLFW_KEY_RCTRL);
    rbMouseAt(t, view->cursor, guiMouseButton(&view->c, 0), shift, control);
}

void renderTrack(const AList *list, float r, float g, float b) {
    const CGVMap *map = &cgvScene->map;
    glColor4f(r, g, b, 1);
    glLineWidth(3);
    glDisable(GL_TEXTURE_2D);
    glBegin(GL_LINES);
    for (uint32_t i = 0; i < list->count; i++) {
        uint64_t v = list->data[i].u;
        float x = float(int16_t(v & 0xFFFF)), y = float(int16_t((v >> 16) & 0xFFFF));
        uint32_t s = uint32_t(v >> 32) & 63;
        // The segment's two edge midpoints.
        float ax, ay, bx, by;
        switch (s) {
            case 1: ax = x, ay = y + 0.5f, bx = x + 1, by = y + 0.5f; break;
            case 2: ax = x + 0.5f, ay = y, bx = x + 0.5f, by = y + 1; break;
            case 4: ax = x, ay = y + 0.5f, bx = x + 0.5f, by = y; break;
            case 8: ax = x + 0.5f, ay = y, bx = x + 1, by = y + 0.5f; break;
            case 16: ax = x, ay = y + 0.5f, bx = x + 0.5f, by = y + 1; break;
            default: ax = x + 0.5f, ay = y + 1, bx = x + 1, by = y + 0.5f; break;
        }
        glVertex3f(ax, ay, cgvMapHeightAt(map, ax, ay) + 0.05f);
        glVertex3f(bx, by, cgvMapHeightAt(map, bx, by) + 0.05f);
    }
    glEnd();
    glLineWidth(1);
    glEnable(GL_TEXTURE_2D);
}

void toolRender(void *instance) {
    auto *t = static_cast<RailBuilderTool *>(instance);
    if (!t->cursorValid) return;
    uint32_t mode = settings().mode;
    bool removing = t->removing;
    if (mode == RCM_CONVERT) {
        cgvPaintPreviewRect(t->start.x, t->start.y, t->cur.x, t->cur.y, t->control ? 0xFF000000u : 0xFF808080u);
        return;
    }
    if (mode == RCM_STATION) {
        if (removing) cgvPaintPreviewRect(t->start.x, t->start.y, t->cur.x, t->cur.y, 0xFFFF8000u);
        return;
    }
    bool single = t->start.x == t->cur.x && t->start.y == t->cur.y;
    if (mode == RCM_SIGNAL && single) {
        cgvPaintPreviewSquare(t->cur.x, t->cur.y, removing ? 0xFFFF8000u : 0xFF2040FFu);
        return;
    }
    glDisable(GL_LIGHTING);
    if (single) {
        glDisable(GL_DEPTH_TEST);
        glPushMatrix();
        glScalef(1, 1, 0.25f);
        if (removing)
            glColor4f(1, 0.5f, 0, 1);
        else
            glColor4f(0.125f, 0.25f, 1, 1);
        glEnable(GL_TEXTURE_2D);
        texBind(mode == RCM_MULTI ? &tex.multiTrackCursor : &tex.trackCursor);
        cgvMapDrawTile(&cgvScene->map, t->cur.x, t->cur.y);
        glPopMatrix();
        glEnable(GL_DEPTH_TEST);
    }
    glDisable(GL_DEPTH_TEST);
    if (removing)
        renderTrack(&t->good, 1, 0.5f, 0);
    else
        renderTrack(&t->good, 0.125f, 0.25f, 1);
    renderTrack(&t->bad, 1, 0, 0);
    glEnable(GL_DEPTH_TEST);
    glColor4f(1, 1, 1, 1);
}

void toolPaint(void *instance) {
    auto *t = static_cast<RailBuilderTool *>(instance);
    if (!t->cursorValid || settings().mode == RCM_SIGNAL) return;
    Rectangle r = cgvPaintToolCost(&t->tag, !t->valid);
    const RailConstructionSettings &s = settings();
    int32_t icon = s.electrified && s.highSpeed ? 2 : s.electrified ? 0 : s.highSpeed ? 1 : -1;
    if (icon >= 0) {
        glEnable(GL_TEXTURE_2D);
        paintIcon(&spr.icons.railModifiers[icon], 0xFFFFFFFF, r.x - 14, r.y + 2);
    }
}

void release(RailBuilderTool *t, bool shift) {
    uint32_t mode = settings().mode;
    if (lineMode(mode) || mode == RCM_SIGNAL) {
        bool single = t->start.x == t->cur.x && t->start.y == t->cur.y;
        if (mode == RCM_SIGNAL && single) {
            NetRBPlaceSignal a{t->cur, bool(t->removing), bool(settings().signal2)};
            int32_t code = rcPlaceSignals(&a, false);
            if (code) {
                rcErrorMessage(t->cur.x, t->cur.y, RCM_SIGNAL, t->removing, code);
                return;
            }
            if (!shift) cgvNetActionImpl(&KIV_STRUCT_NetRBPlaceSignal, &a);
            return;
        }
        if (t->code) {
            rcErrorMessage(t->errorTile.x, t->errorTile.y, mode, t->removing, t->code);
            return;
        }
        if (shift) return;
        NetRBDrawLine a = lineAction(t);
        cgvNetActionImpl(&KIV_STRUCT_NetRBDrawLine, &a);
        return;
    }
    if (mode == RCM_CONVERT) {
        const RailConstructionSettings &s = settings();
        if (!t->control && !s.highSpeed && !s.electrified) {
            cgvErrorMessage("You must enable electrified and/or high-speed to upgrade railroads");
            return;
        }
        NetRBConvert a{Point{t->start.x, t->start.y}, Point{t->cur.x, t->cur.y}, bool(t->control),
                       bool(s.highSpeed), bool(s.electrified)};
        if (!cgvStashContains(cgvScene->coreIndustry ? cgvScene->coreIndustry->stock : t->cost, t->cost)) {
            cgvErrorMessageLacking(nullptr, t->control ? "convert railroads" : "upgrade railroads", t->cost);
            return;
        }
        if (!shift) cgvNetActionImpl(&KIV_STRUCT_NetRBConvert, &a);
    }
}

}  // namespace

RailBuilderTool *rbCurrentTool() { return current; }
const int32_t *rbPreviewCost(const RailBuilderTool *t) { return t->cost; }
int32_t rbPreviewCode(const RailBuilderTool *t) { return t->code; }
bool rbPreviewValid(const RailBuilderTool *t) { return t->valid != 0; }
uint32_t rbPreviewTiles(const RailBuilderTool *t, bool good) { return good ? t->good.count : t->bad.count; }

void rbMouseAt(RailBuilderTool *t, const CGVCursor &cursor, int32_t state, bool shift, bool control) {
    const RailConstructionSettings &s = settings();
    if (state == GUI_MOUSE_HOVER || state == GUI_MOUSE_PRESSED || state == GUI_MOUSE_NONE) t->start = cursor;
    t->cur = cursor;
    t->control = control;
    t->removing = (s.removeMode && s.mode != RCM_CONVERT) || control;
    if (!onMap(t->start) || !onMap(t->cur)) return;
    t->cursorValid = 1;
    aListClear(&t->good);
    aListClear(&t->bad);
    std::memset(t->cost, 0, sizeof t->cost);
    uint32_t mode = s.mode;
    if (lineMode(mode) || mode == RCM_SIGNAL) {
        NetRBDrawLine a = lineAction(t);
        t->code = cgvRailBuilderLine(&a, &t->good, &t->bad, t->cost, &t->errorTile, false);
        t->valid = t->code == RC_OK || t->code == RC_LACKING;
    } else if (mode == RCM_CONVERT) {
        NetRBConvert a{Point{t->start.x, t->start.y}, Point{t->cur.x, t->cur.y}, control, bool(s.highSpeed),
                       bool(s.electrified)};
        rcConvert(&a, t->cost);
        t->code = 0;
        t->valid = 1;
    } else {
        t->code = 0;
        t->valid = 0;
    }
    if (state == GUI_MOUSE_RELEASED) release(t, shift);
}

void rbModeSelect(uint32_t mode) {
    CGVScene *sc = cgvScene;
    if (mode == sc->railSettings.mode && current) {
        sceneSetTool(nullptr);
        return;
    }
    auto *t = static_cast<RailBuilderTool *>(disposableAllocL(__func__, VORN_SRC, __LINE__, sizeof(RailBuilderTool)));
    std::memset(static_cast<void *>(t), 0, sizeof *t);
    disposableInitL(__func__, VORN_SRC, __LINE__, &t->d, toolDispose);
    t->d.heapBlock = t;
    t->d.name = "Rail Builder";
    aListInit(&t->good, 16);
    aListInit(&t->bad, 16);
    TRY
        sceneSetToolExt(&t->d, 0, nullptr, nullptr, toolStep, 1);
        current = t;
        sc->railSettings.mode = mode;
        if (guiState.font) {
            priceTagInit(&t->tag, tagStash);
            bindDisposal(&t->d, &t->tag.c.d);
        }
        instanceListAdd(&sc->toolInputList, &t->d, reinterpret_cast<InstanceListFn>(reinterpret_cast<void (*)()>(toolMouse)),
                        CGV_TOOL_INPUT, INSTANCE_LIST_AUTO_SEQUENCE);
        instanceListAdd(&sc->renderList, &t->d, toolRender, CGV_RENDER_TOOL_PREVIEWS, INSTANCE_LIST_AUTO_SEQUENCE);
        if (guiState.font)
            instanceListAdd(&sc->overlayList, &t->d, toolPaint, CGV_OVERLAY_TOOL, INSTANCE_LIST_AUTO_SEQUENCE);
    CATCH(EX_ANY)
        dispose(&t->d);
        RETHROW();
    END_TRY
}
