// The Rail Builder tool: its creation for a mode, the drag that previews a line from the
// drag start to the cursor with its cost, code and valid flag, the release that shows the
// popup or issues one game action, and the previews (see RailConstruction.h).
#include <algorithm>
#include <cmath>
#include <cstdlib>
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
#include "src/SceneScreen.h"
#include "src/StepOrder.h"
#include "src/gui/GUI.h"
#include "src/gui/GuiGL.h"
#include "src/res/ResourceSets.h"
#include "src/tool/RailConstruction.h"
#include "src/tool/StructureBuild.h"
#include "src/tool/Destruction.h"
#include "src/structures/TrainCore.h"
#include "src/structures/TrainStation.h"
#include "src/Views.h"
#include "src/CGVIDMap.h"

static const char VORN_SRC[] = "src/tool/RailBuilderTool";

// Type descriptors handed to cgvNetActionImpl along with each action built here.
extern const KivDeclaration KIV_STRUCT_NetRBDrawLine, KIV_STRUCT_NetRBPlaceSignal, KIV_STRUCT_NetRBConvert,
    KIV_STRUCT_NetRBTrainStation, KIV_STRUCT_NetRBTrunc, KIV_STRUCT_NetRBBridge, KIV_STRUCT_NetRBTunnel,
    KIV_STRUCT_NetRBTurntable, KIV_STRUCT_NetSBDestroy;

// The option windows (src/tool/RailConstructionWindow).
void rbOptionWindowOpen(CGVScene *scene, Disposable *tool, uint32_t mode);

// The Disposable comes first, so the Disposable pointers handed to toolDispose and toolStep are
// cast straight back to the tool.
struct RailBuilderTool {
    Disposable d;               // "Rail Builder"
    CGVScene *scene;            // the scene it builds in
    // The drag's ends: start follows the cursor until a press holds it, and cur is set on every
    // mouse frame.
    CGVCursor start, cur;
    uint8_t cursorValid;        // the cursor is on the map this frame
    uint8_t valid;              // the preview may be committed
    uint8_t removing;           // remove setting or Control, this frame
    // Control held on this frame; in convert mode it turns an upgrade into a conversion.
    uint8_t control;
    int32_t code;               // of the last preview
    // Where the line check placed its refusal, used as the position of the release popup.
    Point errorTile;
    // Zeroed and then refilled by each frame's preview.
    CGVStash cost;
    // Packed tile values: x in the low 16 bits, y in the next 16, and a segment mask from bit 32.
    AList good, bad;            // rcPlannedTile values
    // Its stash callback (tagStash) finds this tool through the tag's offset.
    PriceTag tag;
    CGVStructure *connection;   // station mode: what the platform connects to, or null (this frame's)
    uint32_t connectionID;      // its ID, by which the drawing finds it again (0: none)
    CGVRect platform;           // station mode: the platform of the last preview
    RcSpan span;                // bridge and tunnel modes: the span of the last preview
    CGVStructure *removal;      // structure modes with removal: the structure under the cursor
    // Filled by previewShortening; once it holds 16 stations, any further station the drag meets
    // is left out of both the preview and the release.
    TrainStation *shortened[16];  // station mode with removal: the stations the drag meets
    uint32_t shortenedCount;
    DestructionState demolition;  // RCM_DESTROY
    Rectangle tagRect;          // the price tag of the last overlay, in the view's units
    Rectangle platformRect;     // station mode: the platform's outline on the screen, same units
};

namespace {

// The live tool, or null; rbModeSelect reads it to tell a reselection apart from a new mode.
RailBuilderTool *current;

// Held on the screen, not in the tool, so the option window and the tool share one set.
RailConstructionSettings &settings(const RailBuilderTool *t) { return t->scene->screen->railSettings; }

// True when either key of the pair is held or was just pressed.
bool keyDown(int a, int b) { return ((vkState[a] | vkState[b]) & (INPUT_HELD | INPUT_PRESSED)) != 0; }

// False while the map has no tiles, whatever the coordinates.
bool onMap(const CGVScene *scene, const CGVCursor &c) {
    const CGVMap *m = &scene->map;
    return m->tiles && c.x >= 0 && c.y >= 0 && c.x < int32_t(m->width) && c.y < int32_t(m->height);
}

// The price tag passes only itself; stepping back by the tag's offset inside RailBuilderTool gives
// the enclosing tool, whose cost is then read. This only holds for tags embedded in a
// RailBuilderTool.
const int32_t *tagStash(PriceTag *tag) {
    auto *t = reinterpret_cast<RailBuilderTool *>(reinterpret_cast<char *>(tag) - offsetof(RailBuilderTool, tag));
    return t->cost;
}

// Clears current only when it is this tool, and resets the mode to none so the next selection of
// any mode starts a new tool.
void toolDispose(Disposable *d) {
    auto *t = reinterpret_cast<RailBuilderTool *>(d);
    aListUninit(&t->good);
    aListUninit(&t->bad);
    if (current == t) current = nullptr;
    t->scene->screen->railSettings.mode = RCM_NONE;
}

NetRBDrawLine lineAction(const RailBuilderTool *t) {
    const RailConstructionSettings &s = settings(t);
    NetRBDrawLine a{};
    a.start = t->start;
    a.cur = t->cur;
    a.mode = uint8_t(s.mode);
    // A spacing of 0 is sent as 1.
    a.signalSpacing = uint8_t(s.signalSpacing ? s.signalSpacing : 1);
    a.removeMode = t->removing;
    a.highSpeed = s.highSpeed;
    a.electrified = s.electrified;
    a.signal2 = s.signal2;
    return a;
}

// Relies on the line modes lying contiguously from RCM_MULTI to RCM_DIAGL in the mode order.
bool lineMode(uint32_t mode) { return mode >= RCM_MULTI && mode <= RCM_DIAGL; }

// Without a core industry, an empty stash stands in for the stock the cost checks compare against.
const int32_t *stock(const CGVScene *scene) {
    static const CGVStash none{};
    return scene->coreIndustry ? scene->coreIndustry->stock : none;
}

NetRBTrainStation stationAction(const RailBuilderTool *t) {
    const RailConstructionSettings &s = settings(t);
    NetRBTrainStation a{};
    // A station is placed from the cursor, not from the drag start.
    a.start = t->cur;
    a.connectionID = t->connection ? t->connection->id : 0;
    a.length = uint8_t(s.length);
    a.yAligned = s.yAligned;
    a.highSpeed = s.highSpeed;
    a.electrified = s.electrified;
    return a;
}

NetRBBridge bridgeAction(const RailBuilderTool *t) {
    const RailConstructionSettings &s = settings(t);
    return NetRBBridge{t->start, t->cur, bool(s.highSpeed), bool(s.electrified)};
}

NetRBTunnel tunnelAction(const RailBuilderTool *t) {
    const RailConstructionSettings &s = settings(t);
    // A tunnel is checked from the cursor tile alone; the drag start plays no part.
    return NetRBTunnel{Point{t->cur.x, t->cur.y}, bool(s.highSpeed), bool(s.electrified)};
}

NetRBTurntable turntableAction(const RailBuilderTool *t) {
    const RailConstructionSettings &s = settings(t);
    // The direction is kept in 0..3.
    return NetRBTurntable{Point{t->cur.x, t->cur.y}, uint8_t(s.dir & 3), bool(s.autoConnect)};
}

// The structure of the mode's kind under the cursor, for removal: a turntable, bridge or tunnel.
CGVStructure *removable(const CGVScene *scene, uint32_t mode, const CGVCursor &c) {
    // The map is indexed [y][x]; callers pass only cursors that onMap accepted.
    CGVStructure *o = scene->map.owners[c.y][c.x];
    if (!o) return nullptr;
    uint32_t want = mode == RCM_TURNTABLE ? CGV_TRAITS_TURNTABLE : mode == RCM_BRIDGE ? CGV_TRAITS_BRIDGE : CGV_TRAITS_TUNNEL;
    // An exact comparison of the flags, not a bit test, so a structure with extra flags does not
    // match.
    return o->flags == want ? o : nullptr;
}

// The biases of a shortening drag: the drag start beyond the rectangle's middle column / row.
void truncBiases(const RailBuilderTool *t, const CGVRect &r, bool *bx, bool *by) {
    *bx = int64_t(t->start.x) > int64_t(r.x) + r.width / 2;
    *by = int64_t(t->start.y) > int64_t(r.y) + r.height / 2;
}

// Collects each distinct station inside the shortening rectangle and adds its removal cost for
// that area into t->cost. A shortening preview is always code 0 and valid; a train in the way is
// only caught at release.
void previewShortening(RailBuilderTool *t) {
    const CGVMap *map = &t->scene->map;
    CGVRect r = rcTruncRect(t->scene, t->start, t->cur);
    bool bx, by;
    truncBiases(t, r, &bx, &by);
    t->shortenedCount = 0;
    for (int64_t y = r.y; y < int64_t(r.y) + r.height; y++)
        for (int64_t x = r.x; x < int64_t(r.x) + r.width; x++) {
            CGVStructure *o = map->owners[y][x];
            if (!o || o->flags != CGV_TRAITS_TRAIN_STATION) continue;
            auto *st = reinterpret_cast<TrainStation *>(o);
            bool seen = false;
            // A station covers many tiles, so it is checked against those already collected.
            for (uint32_t i = 0; i < t->shortenedCount; i++) seen = seen || t->shortened[i] == st;
            if (seen || t->shortenedCount == 16) continue;
            t->shortened[t->shortenedCount++] = st;
            cgvTrainStationRemoveArea(st, &r, bx, by, t->cost);
        }
    t->code = 0;
    t->valid = 1;
}

// Runs each step: cursorValid drops to 0 and only a mouse frame on the map sets it again, so
// render and paint show nothing once the pointer has left the map. The tool ends itself when the
// scene locks its mode.
void toolStep(Disposable *d) {
    auto *t = reinterpret_cast<RailBuilderTool *>(d);
    t->cursorValid = 0;
    const RailConstructionSettings &s = settings(t);
    if (sceneFeatureLocked(t->scene, rcModeLock(s.mode, s.signal2))) sceneSetTool(nullptr);
}

}  // namespace

// Gathers this frame's Shift and Control keys and the view's left-button state for rbMouseAt.
void rbMouse(void *instance, CGVView *view, Point) {
    auto *t = static_cast<RailBuilderTool *>(instance);
    bool shift = keyDown(GLFW_KEY_LSHIFT, GLFW_KEY_RSHIFT);
    bool control = keyDown(GLFW_KEY_LCTRL, GLFW_KEY_RCTRL);
    rbMouseAt(t, view->cursor, guiMouseButton(&view->c, 0), shift, control);
}

namespace {

// One line per planned segment, joining the midpoints of two tile edges and lifted 0.05 above the
// terrain. For tile (3,4) with mask 1, the line runs from (3,4.5) to (4,4.5).
void renderTrack(const CGVMap *map, const AList *list, float r, float g, float b) {
    glColor4f(r, g, b, 1);
    glLineWidth(3);
    glDisable(GL_TEXTURE_2D);
    glBegin(GL_LINES);
    for (uint32_t i = 0; i < list->count; i++) {
        uint64_t v = list->data[i].u;
        // The casts to int16_t sign-extend, so negative coordinates survive the packing.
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
            // Mask 32, and any other value, draws the last diagonal.
            default: ax = x + 0.5f, ay = y + 1, bx = x + 1, by = y + 0.5f; break;
        }
        glVertex3f(ax, ay, cgvMapHeightAt(map, ax, ay) + 0.05f);
        glVertex3f(bx, by, cgvMapHeightAt(map, bx, by) + 0.05f);
    }
    glEnd();
    glLineWidth(1);
    glEnable(GL_TEXTURE_2D);
}

}  // namespace

// Writes at most max tiles and returns their count. Exits whose joining tile lies off the map are
// skipped.
uint32_t rbCoreEntrances(const CGVScene *scene, Point *out, uint32_t max) {
    auto *core = reinterpret_cast<TrainCore *>(scene->coreStructure);
    if (!core) return 0;
    CGVPathStep exits[CGV_CORE_EXITS];
    uint32_t n = coreExits(&core->depot, exits, CGV_CORE_EXITS), k = 0;
    // A train leaves by its step's direction (0 towards -x, 1 +y, 2 +x, 3 -y): the tile it
    // leaves to is where a track joins.
    static const int32_t DX[4] = {-1, 0, 1, 0}, DY[4] = {0, 1, 0, -1};
    for (uint32_t i = 0; i < n && k < max; i++) {
        // An exit at (5,7) with direction 2 gives the tile (6,7).
        int32_t x = exits[i].x + DX[exits[i].direction & 3], y = exits[i].y + DY[exits[i].direction & 3];
        if (x < 0 || y < 0 || x >= int32_t(scene->map.width) || y >= int32_t(scene->map.height)) continue;
        out[k++] = Point{x, y};
    }
    return k;
}

// The planned tile farthest from the drag start by Manhattan distance, over the good tiles first
// and then the bad ones. On a tie the tile found first is kept, so from (0,0) a good (2,1) beats a
// bad (3,0), both at distance 3. Returns false when both lists are empty.
bool rbPreviewEnd(const RailBuilderTool *t, Point *end, bool *refused) {
    int64_t best = -1;
    for (const AList *list : {&t->good, &t->bad})
        for (uint32_t i = 0; i < list->count; i++) {
            uint64_t v = list->data[i].u;
            int32_t x = int16_t(v & 0xFFFF), y = int16_t((v >> 16) & 0xFFFF);
            int64_t d = std::abs(int64_t(x) - t->start.x) + std::abs(int64_t(y) - t->start.y);
            if (d <= best) continue;
            best = d;
            *end = Point{x, y};
            *refused = list == &t->bad;
        }
    return best >= 0;
}

void cgvRailBuilderRender(void *instance) {
    auto *t = static_cast<RailBuilderTool *>(instance);
    uint32_t mode = settings(t).mode;
    // While track is drawn, the tiles where a track joins the Train Core.
    if (lineMode(mode) && !t->removing) {
        Point entrances[CGV_CORE_EXITS];
        uint32_t n = rbCoreEntrances(t->scene, entrances, CGV_CORE_EXITS);
        for (uint32_t i = 0; i < n; i++) cgvPaintPreviewSquare(entrances[i].x, entrances[i].y, RB_ENTRANCE_COLOUR);
    }
    if (!t->cursorValid) return;
    bool removing = t->removing;
    if (mode == RCM_DESTROY) {
        cgvDestructionRender(&t->demolition);
        return;
    }
    if (mode == RCM_CONVERT) {
        // Black while Control turns the upgrade into a conversion, grey otherwise.
        cgvPaintPreviewRect(t->start.x, t->start.y, t->cur.x, t->cur.y, t->control ? 0xFF000000u : 0xFF808080u);
        return;
    }
    if (mode == RCM_STATION) {
        if (removing) {
            cgvPaintPreviewRect(t->start.x, t->start.y, t->cur.x, t->cur.y, 0xFFFF8000u);
        } else {
            // Looked up again by ID rather than through the frame's pointer; the null check covers
            // a structure that is no longer found.
            auto *c = static_cast<CGVStructure *>(cgvIDMapGet(&t->scene->structureIDs, t->connectionID));
            TrainStation *extended =
                c && c->flags == CGV_TRAITS_TRAIN_STATION ? reinterpret_cast<TrainStation *>(c) : nullptr;
            structureBuildScan(t->scene, t->platform.x, t->platform.y, t->platform.width, t->platform.height,
                               settings(t).yAligned ? 1 : 0, SBT_TRAIN_STATION, extended, true);
        }
        return;
    }
    if ((mode == RCM_TURNTABLE || mode == RCM_BRIDGE || mode == RCM_TUNNEL) && removing) {
        cgvPaintPreviewSquare(t->cur.x, t->cur.y, 0xFFFF8000u);
        return;
    }
    if (mode == RCM_TURNTABLE) {
        structureBuildScan(t->scene, t->cur.x, t->cur.y, 1, 1, settings(t).dir & 3, SBT_TURNTABLE, nullptr, true);
        return;
    }
    if (mode == RCM_BRIDGE) {
        // Grey before the drag, red for any other nonzero code, blue when the bridge may be built.
        uint32_t colour = t->code == RC_PORTAL_BEFORE_DRAG ? 0xFF808080u : t->code ? 0xFFFF0000u : 0xFF2040FFu;
        const RcSpan &sp = t->span;
        // A span of zero length, or no drag yet, marks only the start tile.
        if ((sp.x0 == sp.x1 && sp.y0 == sp.y1) || t->code == RC_PORTAL_BEFORE_DRAG) {
            cgvPaintPreviewSquare(sp.x0, sp.y0, colour);
            return;
        }
        // The deck from the start tile to the end tile at its level.
        float x0 = std::min(sp.x0, sp.x1), x1 = std::max(sp.x0, sp.x1) + 1.0f;
        float y0 = std::min(sp.y0, sp.y1), y1 = std::max(sp.y0, sp.y1) + 1.0f;
        // A quarter of a unit per height step, plus a small lift above the surface.
        float z = sp.height * 0.25f + 0.02f;
        bool alongX = sp.y0 == sp.y1;
        float n = alongX ? x1 - x0 : y1 - y0;
        glDisable(GL_LIGHTING);
        glDisable(GL_DEPTH_TEST);
        glEnable(GL_TEXTURE_2D);
        texBind(&tex.trackPreview);
        // The colour is packed with red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7.
        glColor4ub(uint8_t(colour >> 16), uint8_t(colour >> 8), uint8_t(colour), 255);
        glBegin(GL_QUADS);
        if (alongX) {
            glTexCoord2f(0, 0), glVertex3f(x0, y0, z);
            glTexCoord2f(n, 0), glVertex3f(x1, y0, z);
            glTexCoord2f(n, 1), glVertex3f(x1, y1, z);
            glTexCoord2f(0, 1), glVertex3f(x0, y1, z);
        } else {
            glTexCoord2f(0, 0), glVertex3f(x0, y0, z);
            glTexCoord2f(0, n), glVertex3f(x0, y1, z);
            glTexCoord2f(1, n), glVertex3f(x1, y1, z);
            glTexCoord2f(1, 0), glVertex3f(x1, y0, z);
        }
        glEnd();
        glEnable(GL_DEPTH_TEST);
        glColor4f(1, 1, 1, 1);
        return;
    }
    if (mode == RCM_TUNNEL) {
        uint32_t colour = t->code ? 0xFFFF0000u : 0xFF2040FFu;
        cgvPaintPreviewSquare(t->span.x0, t->span.y0, colour);
        // The far end is marked only for codes below 3, and only when the span has a distinct end
        // tile.
        if (t->code < 3 && (t->span.x1 != t->span.x0 || t->span.y1 != t->span.y0))
            cgvPaintPreviewSquare(t->span.x1, t->span.y1, colour);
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
        // Heights drawn at a quarter scale, the same factor the bridge deck uses.
        glScalef(1, 1, 0.25f);
        if (removing)
            glColor4f(1, 0.5f, 0, 1);
        else
            glColor4f(0.125f, 0.25f, 1, 1);
        glEnable(GL_TEXTURE_2D);
        texBind(mode == RCM_MULTI ? &tex.multiTrackCursor : &tex.trackCursor);
        cgvMapDrawTile(&t->scene->map, t->cur.x, t->cur.y);
        glPopMatrix();
        glEnable(GL_DEPTH_TEST);
    }
    glDisable(GL_DEPTH_TEST);
    if (removing)
        renderTrack(&t->scene->map, &t->good, 1, 0.5f, 0);
    else
        renderTrack(&t->scene->map, &t->good, 0.125f, 0.25f, 1);
    renderTrack(&t->scene->map, &t->bad, 1, 0, 0);
    glEnable(GL_DEPTH_TEST);
    glColor4f(1, 1, 1, 1);
    // Where the line ends: its last tile marked as a single tile is, in the line's colour
    // (red when that tile is refused), so the player sees where the release stops.
    Point end;
    bool refused;
    // Only for a real drag; a single tile is already marked by the cursor tile above.
    if (!single && rbPreviewEnd(t, &end, &refused)) {
        uint32_t colour = refused ? 0xFFFF0000u : removing ? 0xFFFF8000u : 0xFF2040FFu;
        glDisable(GL_DEPTH_TEST);
        glPushMatrix();
        glScalef(1, 1, 0.25f);
        glColor4ub(uint8_t(colour >> 16), uint8_t(colour >> 8), uint8_t(colour), 255);
        glEnable(GL_TEXTURE_2D);
        texBind(&tex.trackCursor);
        cgvMapDrawTile(&t->scene->map, end.x, end.y);
        glPopMatrix();
        glEnable(GL_DEPTH_TEST);
        glColor4f(1, 1, 1, 1);
    }
}

namespace {

// The box around the platform's four corners on the terrain, projected through the main view.
Rectangle platformOnScreen(const RailBuilderTool *t) {
    // Always the main camera view, whichever view holds the pointer.
    const CGVView *view = &t->scene->screen->camera.v;
    const CGVMap *map = &t->scene->map;
    const CGVRect &p = t->platform;
    // Start values that any projected corner replaces.
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
    for (int32_t cy : {p.y, p.y + p.height})
        for (int32_t cx : {p.x, p.x + p.width}) {
            V3 q = cgvViewProjectPoint(view, float(cx), float(cy), cgvMapHeightAt(map, float(cx), float(cy)));
            x0 = std::min(x0, q.x), y0 = std::min(y0, q.y), x1 = std::max(x1, q.x), y1 = std::max(y1, q.y);
        }
    // Keeps the conversion to int in range for corners that project far off the screen.
    auto clamp = [](float v) { return int32_t(std::clamp(v, -1e6f, 1e6f)); };
    return Rectangle{clamp(std::floor(x0)), clamp(std::floor(y0)), clamp(std::ceil(x1) - std::floor(x0)),
                     clamp(std::ceil(y1) - std::floor(y0))};
}

}  // namespace

// The overlay pass: draws the price tag, with the station's connection line and the rail-modifier
// icon, from the last preview.
void rbPaint(void *instance) {
    auto *t = static_cast<RailBuilderTool *>(instance);
    uint32_t mode = settings(t).mode;
    // Signals show no price tag.
    if (!t->cursorValid || mode == RCM_SIGNAL) return;
    if (mode == RCM_DESTROY) {
        cgvDestructionPaint(&t->demolition, &t->tag);
        return;
    }
    if (mode == RCM_BRIDGE && !t->removing && t->code == RC_PORTAL_BEFORE_DRAG) return;
    // The line runs from the platform's centre to the connected structure's centre, tan for an
    // industry and grey otherwise.
    auto *c = static_cast<CGVStructure *>(cgvIDMapGet(&t->scene->structureIDs, t->connectionID));
    if (mode == RCM_STATION && !t->removing && c) {
        const CGVMap *map = &t->scene->map;
        const CGVRect &p = t->platform;
        float px = p.x + p.width * 0.5f, py = p.y + p.height * 0.5f;
        float cx = c->x + c->width * 0.5f, cy = c->y + c->height * 0.5f;
        uint32_t colour = (c->flags & CGV_STRUCT_HAS_INDUSTRY) ? 0xFFCCAA88u : 0xFF808080u;
        cgvPaintConnection3(t->scene, px, py, cgvMapHeightAt(map, px, py), cx, cy, cgvMapHeightAt(map, cx, cy), colour);
    }
    // The platform is drawn around the pointer: its price tag goes just below the platform's
    // outline on the screen, still following the pointer, so neither covers the other.
    int32_t below = 0;
    t->platformRect = Rectangle{};
    if (mode == RCM_STATION && !t->removing) {
        t->platformRect = platformOnScreen(t);
        Point m = guiMousePos(false);
        Point v = componentFromRoot(&t->scene->screen->camera.v.c, m.x, m.y);
        below = std::max(0, t->platformRect.y + t->platformRect.h + 2 - v.y);
    }
    guiGL.pushMatrix();
    guiGL.translatef(0.0f, float(below), 0.0f);
    // The last argument marks the preview as one that may not be committed.
    Rectangle r = cgvPaintToolCost(t->scene, &t->tag, !t->valid);
    // The translation moves only the drawing, so the stored rectangle is shifted by hand.
    r.y += below;
    t->tagRect = r;
    const RailConstructionSettings &s = settings(t);
    // Icon 2 for both modifiers, 0 for electrified only, 1 for high speed only, and none without
    // either.
    int32_t icon = s.electrified && s.highSpeed ? 2 : s.electrified ? 0 : s.highSpeed ? 1 : -1;
    if (icon >= 0) {
        glEnable(GL_TEXTURE_2D);
        // r already holds the shift and the matrix adds it again, so it is taken back out here.
        paintIcon(&spr.icons.railModifiers[icon], 0xFFFFFFFF, r.x - 14, r.y + 2 - below);
    }
    guiGL.popMatrix();
}

// Read-only views of the last paint, for callers outside this file.
Rectangle rbPreviewTagRect(const RailBuilderTool *t) { return t->tagRect; }
Rectangle rbPreviewPlatformRect(const RailBuilderTool *t) { return t->platformRect; }

namespace {

// Acts on the preview rbMouseAt just built for the released cursor: refusals show a popup, and
// Shift runs every check but sends nothing.
void release(RailBuilderTool *t, bool shift) {
    uint32_t mode = settings(t).mode;
    if (lineMode(mode) || mode == RCM_SIGNAL) {
        bool single = t->start.x == t->cur.x && t->start.y == t->cur.y;
        if (mode == RCM_SIGNAL && single) {
            NetRBPlaceSignal a{t->cur, bool(t->removing), bool(settings(t).signal2)};
            // A single signal tile skips the line preview and is checked here, with the same false
            // last argument the previews pass.
            int32_t code = rcPlaceSignals(t->scene, &a, false);
            if (code) {
                rcErrorMessage(t->cur.x, t->cur.y, RCM_SIGNAL, t->removing, code);
                return;
            }
            if (!shift) cgvNetActionImpl(t->scene, &KIV_STRUCT_NetRBPlaceSignal, &a);
            return;
        }
        // RC_LACKING leaves the preview valid but still stops here with a popup, since only a code
        // of 0 sends the line.
        if (t->code) {
            rcErrorMessage(t->errorTile.x, t->errorTile.y, mode, t->removing, t->code);
            return;
        }
        if (shift) return;
        NetRBDrawLine a = lineAction(t);
        cgvNetActionImpl(t->scene, &KIV_STRUCT_NetRBDrawLine, &a);
        return;
    }
    if (mode == RCM_CONVERT) {
        const RailConstructionSettings &s = settings(t);
        // Control converts without either option; an upgrade needs at least one of them.
        if (!t->control && !s.highSpeed && !s.electrified) {
            cgvErrorMessage("You must enable electrified and/or high-speed to upgrade railroads");
            return;
        }
        NetRBConvert a{Point{t->start.x, t->start.y}, Point{t->cur.x, t->cur.y}, bool(t->control),
                       bool(s.highSpeed), bool(s.electrified)};
        if (!cgvStashContains(t->scene->coreIndustry ? t->scene->coreIndustry->stock : t->cost, t->cost)) {
            cgvErrorMessageLacking(nullptr, t->control ? "convert railroads" : "upgrade railroads", t->cost);
            return;
        }
        if (!shift) cgvNetActionImpl(t->scene, &KIV_STRUCT_NetRBConvert, &a);
        return;
    }
    // Every collected station is checked again with a scratch stash before anything is sent; one
    // blocked station stops them all.
    if (mode == RCM_STATION && t->removing) {
        CGVRect r = rcTruncRect(t->scene, t->start, t->cur);
        bool bx, by;
        truncBiases(t, r, &bx, &by);
        for (uint32_t i = 0; i < t->shortenedCount; i++) {
            TrainStation *st = t->shortened[i];
            CGVStash c{};
            int32_t answer = cgvTrainStationRemoveArea(st, &r, bx, by, c);
            if (answer == CGV_TS_AREA_BLOCKED) {
                cgvErrorMessageAt(t->start.x, t->start.y, "%s",
                                  "Could not truncate the train station because there is a train in the way");
                return;
            }
        }
        if (shift) return;
        // Each action may dispose its station: the IDs are taken first.
        uint32_t ids[16], n = t->shortenedCount;
        for (uint32_t i = 0; i < n; i++) ids[i] = t->shortened[i]->s.id;
        for (uint32_t i = 0; i < n; i++) {
            NetRBTrunc a{ids[i], Rectangle{r.x, r.y, r.width, r.height}, bx, by};
            cgvNetActionImpl(t->scene, &KIV_STRUCT_NetRBTrunc, &a);
        }
        t->shortenedCount = 0;
        return;
    }
    if ((mode == RCM_TURNTABLE || mode == RCM_BRIDGE || mode == RCM_TUNNEL) && t->removing) {
        // Nothing of the mode's kind under the cursor: the release does nothing.
        if (!t->removal) return;
        if (t->code != 0) {
            // The removal's refusal, in the demolition tool's words (a train in the way).
            cgvErrorMessageAt(t->cur.x, t->cur.y, "%s", cgvDestructionText(t->code));
            return;
        }
        if (shift) return;
        NetSBDestroy a{t->removal->id, mode != RCM_TURNTABLE};
        cgvNetActionImpl(t->scene, &KIV_STRUCT_NetSBDestroy, &a);
        return;
    }
    // The phrase used by the popup for lacking resources.
    const char *what = mode == RCM_STATION ? "build the train station"
                       : mode == RCM_BRIDGE ? "build the bridge"
                       : mode == RCM_TUNNEL ? "build the tunnel"
                                            : "build the turntable";
    if (t->code) {
        if (mode == RCM_STATION || mode == RCM_TURNTABLE) {
            structureBuildErrorMessage(mode == RCM_STATION ? SBT_TRAIN_STATION : SBT_TURNTABLE, t->code);
        } else {
            char text[128];
            // Bridge and tunnel refusals are placed at the span's start tile.
            cgvErrorMessageAt(t->span.x0, t->span.y0, "%s",
                              rcPortalErrorText(mode == RCM_BRIDGE ? RC_KIND_BRIDGE : RC_KIND_TUNNEL, t->code, text,
                                                sizeof text));
        }
        return;
    }
    // Checked against the stock, with an empty stash standing in when there is no core industry.
    if (!cgvStashContains(stock(t->scene), t->cost)) {
        cgvErrorMessageLacking(nullptr, what, t->cost);
        return;
    }
    if (shift) return;
    if (mode == RCM_STATION) {
        NetRBTrainStation a = stationAction(t);
        cgvNetActionImpl(t->scene, &KIV_STRUCT_NetRBTrainStation, &a);
    } else if (mode == RCM_BRIDGE) {
        NetRBBridge a = bridgeAction(t);
        cgvNetActionImpl(t->scene, &KIV_STRUCT_NetRBBridge, &a);
    } else if (mode == RCM_TUNNEL) {
        NetRBTunnel a = tunnelAction(t);
        cgvNetActionImpl(t->scene, &KIV_STRUCT_NetRBTunnel, &a);
    } else if (mode == RCM_TURNTABLE) {
        NetRBTurntable a = turntableAction(t);
        cgvNetActionImpl(t->scene, &KIV_STRUCT_NetRBTurntable, &a);
    }
}

// A press or release off the map builds nothing; the popup says so, as a refused release's
// does, at the end of the drag that lies on the map, if either does.
void releaseOffMap(RailBuilderTool *t) {
    uint32_t mode = settings(t).mode;
    const char *text = nullptr;
    char buffer[128];
    if (lineMode(mode) || mode == RCM_SIGNAL) {
        text = rcErrorText(mode, t->removing, RC_OUTSIDE);
    } else if (t->removing && mode != RCM_CONVERT && mode != RCM_DESTROY) {
        text = rcErrorText(RCM_MULTI, true, RC_OUTSIDE);
    } else if (mode == RCM_STATION || mode == RCM_TURNTABLE) {
        text = structureBuildErrorText(mode == RCM_STATION ? SBT_TRAIN_STATION : SBT_TURNTABLE, SB_OUTSIDE);
    } else if (mode == RCM_BRIDGE || mode == RCM_TUNNEL) {
        // The end is blamed when the start lies on the map, the start otherwise.
        int32_t code = onMap(t->scene, t->start) ? RC_PORTAL_END_OUTSIDE : RC_PORTAL_START_OUTSIDE;
        text = rcPortalErrorText(mode == RCM_BRIDGE ? RC_KIND_BRIDGE : RC_KIND_TUNNEL, code, buffer, sizeof buffer);
    } else if (mode == RCM_DESTROY) {
        text = cgvDestructionText(DS_OUTSIDE);
    }
    if (!text) return;
    if (onMap(t->scene, t->start)) {
        cgvErrorMessageAt(t->start.x, t->start.y, "%s", text);
    } else if (onMap(t->scene, t->cur)) {
        cgvErrorMessageAt(t->cur.x, t->cur.y, "%s", text);
    } else {
        cgvErrorMessage("%s", text);
    }
}

}  // namespace

// Read-only access to the last preview, used by callers outside this file.
RailBuilderTool *rbCurrentTool() { return current; }
CGVStructure *rbPreviewConnection(const RailBuilderTool *t) { return t->connection; }
const int32_t *rbPreviewCost(const RailBuilderTool *t) { return t->cost; }
int32_t rbPreviewCode(const RailBuilderTool *t) { return t->code; }
bool rbPreviewValid(const RailBuilderTool *t) { return t->valid != 0; }
uint32_t rbPreviewTiles(const RailBuilderTool *t, bool good) { return good ? t->good.count : t->bad.count; }

// Builds this frame's preview from the cursor and the left-button state, then acts on a release.
void rbMouseAt(RailBuilderTool *t, const CGVCursor &cursor, int32_t state, bool shift, bool control) {
    const RailConstructionSettings &s = settings(t);
    // The drag start follows the cursor until a press, and stays put while the button is held and
    // on the release frame.
    if (state == GUI_MOUSE_HOVER || state == GUI_MOUSE_PRESSED || state == GUI_MOUSE_NONE) t->start = cursor;
    t->cur = cursor;
    t->control = control;
    // The remove setting has no effect in convert mode; Control sets removing in every mode,
    // convert included.
    t->removing = (s.removeMode && s.mode != RCM_CONVERT) || control;
    // Either end off the map: no preview, and cursorValid stays 0, so render and paint skip this
    // frame.
    if (!onMap(t->scene, t->start) || !onMap(t->scene, t->cur)) {
        if (state == GUI_MOUSE_RELEASED) releaseOffMap(t);
        return;
    }
    t->cursorValid = 1;
    // Each frame starts from empty lists, a zero cost and no structures found.
    aListClear(&t->good);
    aListClear(&t->bad);
    std::memset(t->cost, 0, sizeof t->cost);
    uint32_t mode = s.mode;
    t->connection = nullptr;
    t->connectionID = 0;
    t->removal = nullptr;
    if (lineMode(mode) || mode == RCM_SIGNAL) {
        NetRBDrawLine a = lineAction(t);
        t->code = cgvRailBuilderLine(t->scene, &a, &t->good, &t->bad, t->cost, &t->errorTile, false);
        // Lacking resources still counts as a valid preview; release refuses it through the code.
        t->valid = t->code == RC_OK || t->code == RC_LACKING;
    } else if (mode == RCM_DESTROY) {
        t->code = cgvDestructionScan(&t->demolition, false);
        // Demolition handles its own release, so release() is not reached.
        if (state == GUI_MOUSE_RELEASED) cgvDestructionRelease(&t->demolition, shift);
        return;
    } else if (mode == RCM_CONVERT) {
        NetRBConvert a{Point{t->start.x, t->start.y}, Point{t->cur.x, t->cur.y}, control, bool(s.highSpeed),
                       bool(s.electrified)};
        rcConvert(t->scene, &a, t->cost);
        t->code = 0;
        t->valid = 1;
    } else if (mode == RCM_STATION) {
        if (t->removing) {
            previewShortening(t);
        } else {
            // The platform is laid out from the cursor and then matched to what it connects to.
            t->platform = rcStationRect(t->cur, s.length, s.yAligned);
            t->connection = rcStationConnection(t->scene, t->platform, s.yAligned, t->cur);
            t->connectionID = t->connection ? t->connection->id : 0;
            NetRBTrainStation a = stationAction(t);
            TrainStation *extended;
            t->code = rcStationCheck(t->scene, &a, t->connection, &t->platform, t->cost, &extended);
            t->valid = t->code == 0;
        }
    } else if ((mode == RCM_TURNTABLE || mode == RCM_BRIDGE || mode == RCM_TUNNEL) && t->removing) {
        t->removal = removable(t->scene, mode, t->cur);
        // The structure's own remove function gives the code and fills the cost.
        t->code = t->removal ? t->removal->remove(t->removal, t->cost) : 0;
        t->valid = t->removal && t->code == 0;
    } else if (mode == RCM_BRIDGE) {
        // Only a drag that is held or released is checked; hovering shows a zero-length span
        // marked as before the drag.
        if (state == GUI_MOUSE_HELD || state == GUI_MOUSE_RELEASED) {
            NetRBBridge a = bridgeAction(t);
            t->code = rcBridgeCheck(t->scene, &a, &t->span, t->cost);
        } else {
            t->span = RcSpan{int16_t(t->cur.x), int16_t(t->cur.y), int16_t(t->cur.x), int16_t(t->cur.y), 0, 0, 0};
            t->code = RC_PORTAL_BEFORE_DRAG;
        }
        t->valid = t->code == 0;
    } else if (mode == RCM_TUNNEL) {
        NetRBTunnel a = tunnelAction(t);
        t->code = rcTunnelCheck(t->scene, &a, &t->span, t->cost);
        t->valid = t->code == 0;
    } else if (mode == RCM_TURNTABLE) {
        NetRBTurntable a = turntableAction(t);
        Point entrance;
        uint32_t connection;
        t->code = rcTurntableCheck(t->scene, &a, &entrance, &connection, t->cost);
        t->valid = t->code == 0;
    } else {
        t->code = 0;
        t->valid = 0;
    }
    if (state == GUI_MOUSE_RELEASED) release(t, shift);
}

// Selecting the active mode again ends the tool; any other selection builds a new tool in that
// mode.
void rbModeSelect(CGVScene *sc, uint32_t mode) {
    if (mode == sc->screen->railSettings.mode && current) {
        sceneSetTool(nullptr);
        return;
    }
    auto *t = static_cast<RailBuilderTool *>(disposableAllocL(__func__, VORN_SRC, __LINE__, sizeof(RailBuilderTool)));
    // Zeroed so every count, pointer and ID begins at 0 or null.
    std::memset(static_cast<void *>(t), 0, sizeof *t);
    disposableInitL(__func__, VORN_SRC, __LINE__, &t->d, toolDispose);
    t->d.heapBlock = t;
    t->d.name = "Rail Builder";
    t->scene = sc;
    // Points into the tool's own fields, so the demolition state reads the live drag, cost and
    // valid flag.
    t->demolition = DestructionState{&t->start, &t->cur, 0, 0, 0, t->cost, &t->valid, sc};
    aListInit(&t->good, 16);
    aListInit(&t->bad, 16);
    TRY
        sceneSetToolExt(&t->d, 0, nullptr, nullptr, toolStep, 1);
        current = t;
        sc->screen->railSettings.mode = mode;
        // The price tag, the overlay and the option window exist only when a font is loaded.
        if (guiState.font) {
            priceTagInit(&t->tag, tagStash);
            bindDisposal(&t->d, &t->tag.c.d);
        }
        // rbMouse passes through a plain function-pointer type on its way to the list's callback
        // type.
        instanceListAdd(&sc->toolInputList, &t->d, reinterpret_cast<InstanceListFn>(reinterpret_cast<void (*)()>(rbMouse)),
                        CGV_TOOL_INPUT, INSTANCE_LIST_AUTO_SEQUENCE);
        instanceListAdd(&sc->renderList, &t->d, cgvRailBuilderRender, CGV_RENDER_TOOL_PREVIEWS, INSTANCE_LIST_AUTO_SEQUENCE);
        if (guiState.font)
            instanceListAdd(&sc->overlayList, &t->d, rbPaint, CGV_OVERLAY_TOOL, INSTANCE_LIST_AUTO_SEQUENCE);
        if (guiState.font && sc->screen->errorMessages.screen) rbOptionWindowOpen(sc, &t->d, mode);
    CATCH(EX_ANY)
        dispose(&t->d);
        RETHROW();
    END_TRY
}
