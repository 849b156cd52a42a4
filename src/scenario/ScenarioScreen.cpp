// What the game screen shows of a tutorial: the blinking highlights the tutorial asks for
// (tiles drawn on the map, frames over GUI components), the lookups of the screen's GUI, and
// the start of a new tutorial game on the screen (or headless, for the tests).
#include <cstring>

#include <GL/gl.h>

#include "Vorn/src/GL/Tex.h"
#include "src/Scene.h"
#include "src/SceneScreen.h"
#include "src/gui/GUI.h"
#include "src/gui/GuiGL.h"
#include "src/res/ResourceSets.h"
#include "src/scenario/Scenario.h"
#include "src/vehicles/Train.h"

// ---------------------------------------------------------------- highlights

void cgvScenarioHighlightsClear(CGVScene *scene) {
    // A scene whose scenario state has no name has nothing to clear. Otherwise both highlight
    // lists are emptied and the warning is dropped, so only highlights added after this call are
    // drawn.
    CGVScenarioState *state = &scene->scenarioState;
    if (!state->d.name) return;
    pListClear(&state->tileHighlights);
    pListClear(&state->guiHighlights);
    state->warning = nullptr;
}

// Each entry is one ScnRect, and both renderers read the list back at strides of sizeof(ScnRect).
static void addRect(PList *list, int32_t x, int32_t y, int32_t w, int32_t h) {
    ScnRect r{x, y, w, h};
    pListAddV(list, 1, &r);
}

// These are map tile coordinates and are not clipped here; drawFrameTile skips any tile that falls
// off the map.
void scnHighlightTiles(CGVScene *scene, int32_t x, int32_t y, int32_t w, int32_t h) {
    addRect(&scene->scenarioState.tileHighlights, x, y, w, h);
}

// A null structure adds nothing; otherwise the frame covers the structure's whole footprint.
void scnHighlightStructure(CGVScene *scene, CGVStructure *structure) {
    if (!structure) return;
    scnHighlightTiles(scene, structure->x, structure->y, structure->width, structure->height);
}

void scnHighlightComponent(CGVScene *scene, Component *c) {
    if (!c) return;
    // The frame is stored in root coordinates taken at the time of this call, so it does not
    // follow the component if the component moves later.
    Point p = componentToRoot(c, 0, 0);
    addRect(&scene->scenarioState.guiHighlights, p.x, p.y, c->w, c->h);
}

Component *scnFindComponent(CGVScene *scene, Component *parent, const char *name) {
    if (!parent) {
        // With no parent, the search starts at the screen's GUI root, and a scene without a screen
        // finds nothing. A parent without a find function also yields null.
        if (!scene->hasScreen) return nullptr;
        parent = &scene->screen->guiRoot.c;
    }
    if (!parent->find) return nullptr;
    return parent->find(parent, componentHasName, name);
}

void scnHighlightChild(CGVScene *scene, Component *parent, const char *name) {
    // A null parent, such as a window that is not open, adds nothing instead of searching from the
    // root, so a same-named component elsewhere is not framed.
    if (!parent) return;
    scnHighlightComponent(scene, scnFindComponent(scene, parent, name));
}

void scnHighlightNamed(CGVScene *scene, const char *name) {
    scnHighlightComponent(scene, scnFindComponent(scene, nullptr, name));
}

bool scnHovered(CGVScene *scene, const char *name) {
    Component *c = scnFindComponent(scene, nullptr, name);
    // True when the pointer is over the named component or one of its descendants; false when the
    // name is not found or nothing is hovered.
    return c && guiState.hover && (guiState.hover == c || componentIsAncestor(c, guiState.hover));
}

void scnHighlightListRow(CGVScene *scene, Component *list, const void *item) {
    if (!list || !cgvScenarioUIHooks.listRow) return;
    int32_t row = cgvScenarioUIHooks.listRow(list, item);
    // A negative row from the hook means the item is not listed.
    if (row < 0) return;
    // Rows are 18 pixels apart and each frame is 16 pixels high, starting 24 pixels in. For
    // example, row 2 gives a frame from local y 36 to 52.
    Point p = componentToRoot(list, 24, 18 * row);
    int32_t x0 = p.x, y0 = p.y, x1 = p.x + list->w, y1 = p.y + 16;
    // The parent acts as a viewport: the frame is clipped to it, so a row scrolled partly or
    // wholly out of view gives a partial frame or none.
    if (Component *view = list->parent) {
        Point v = componentToRoot(view, 0, 0);
        if (x0 < v.x) x0 = v.x;
        if (y0 < v.y) y0 = v.y;
        if (x1 > v.x + view->w) x1 = v.x + view->w;
        if (y1 > v.y + view->h) y1 = v.y + view->h;
    }
    if (x1 <= x0 || y1 <= y0) return;
    addRect(&scene->scenarioState.guiHighlights, x0, y0, x1 - x0, y1 - y0);
}

void scnHighlightTrain(CGVScene *scene, Train *train) {
    if (!train) return;
    if (CGVPath *path = train->path) {
        // The end is clamped to the step count. For example, reservedStart 3, reservedEnd 10 and
        // count 8 visit steps 3 to 7. Only the steps the train covers are framed.
        uint32_t end = path->reservedEnd < path->steps.count ? path->reservedEnd : path->steps.count;
        for (uint32_t i = path->reservedStart; i < end; i++) {
            auto *step = reinterpret_cast<const CGVPathStep *>(path->steps.data + size_t(i) * path->steps.elementSize);
            if (trainCoversTile(train, step->x, step->y)) scnHighlightTiles(scene, step->x, step->y, 1, 1);
        }
    }
    if (CGVDepot *depot = train->depot) {
        bool row = false;
        // If the depot's list is available, the train's row in it is framed; otherwise the depot
        // itself is framed on the map.
        if (cgvScenarioUIHooks.depotList) {
            Component *list = cgvScenarioUIHooks.depotList(&depot->s);
            if (list) {
                scnHighlightListRow(scene, list, train);
                row = true;
            }
        }
        if (!row) scnHighlightStructure(scene, &depot->s);
    }
    Component *all = cgvScenarioUIHooks.allTrainsList ? cgvScenarioUIHooks.allTrainsList() : nullptr;
    if (all) scnHighlightListRow(scene, all, train);
    else scnHighlightNamed(scene, "AllTrainsToggleButton");
}

// Which quarter of the frame picture a border tile shows along one axis: the start edge
// (0 .. 0.5), the stretched middle (0.5), the end edge (0.5 .. 1), or both ends for a
// one-tile-wide rectangle.
static void pieceRange(int32_t i, int32_t n, float *a, float *b) {
    // For n = 3, the tiles take 0 to 0.5, then 0.5 to 0.5 (a single stretched column), then 0.5 to
    // 1. A one-tile span takes the whole picture.
    if (n == 1) *a = 0.0f, *b = 1.0f;
    else if (i == 0) *a = 0.0f, *b = 0.5f;
    else if (i == n - 1) *a = 0.5f, *b = 1.0f;
    else *a = *b = 0.5f;
}

static void drawFrameTile(const CGVMap *map, const ScnRect &r, int32_t x, int32_t y) {
    if (x < 0 || y < 0 || x >= map->width || y >= map->height) return;
    TileCorners t;
    t.x = int16_t(x);
    t.y = int16_t(y);
    // The corner heights are fetched so that the quad lies on the terrain.
    cgvMapTileCorners(map, &t);
    float u0, u1, v0, v1;
    pieceRange(x - r.x, r.w, &u0, &u1);
    pieceRange(y - r.y, r.h, &v0, &v1);
    // The first of the texture's four frames.
    u0 *= 0.25f, u1 *= 0.25f;
    float fx = float(x), fy = float(y);
    glBegin(GL_TRIANGLE_FAN);
    // Starting the fan at the NE corner splits the quad along the NE–SW diagonal instead of NW–SE.
    // Each texture coordinate moves with its vertex, so the picture stays the same.
    if (diagonalTable[t.slope]) {
        glTexCoord2f(u1, v0), glVertex3f(fx + 1, fy, t.ne);
        glTexCoord2f(u1, v1), glVertex3f(fx + 1, fy + 1, t.se);
        glTexCoord2f(u0, v1), glVertex3f(fx, fy + 1, t.sw);
        glTexCoord2f(u0, v0), glVertex3f(fx, fy, t.nw);
    } else {
        glTexCoord2f(u0, v0), glVertex3f(fx, fy, t.nw);
        glTexCoord2f(u1, v0), glVertex3f(fx + 1, fy, t.ne);
        glTexCoord2f(u1, v1), glVertex3f(fx + 1, fy + 1, t.se);
        glTexCoord2f(u0, v1), glVertex3f(fx, fy + 1, t.sw);
    }
    glEnd();
}

void scenarioStateRender(void *instance) {
    auto *state = static_cast<CGVScenarioState *>(instance);
    CGVScene *scene = state->scene;
    const CGVMap *map = &scene->map;
    // Nothing is drawn without tile highlights, height data or a loaded highlight texture.
    if (!state->tileHighlights.count || !map->heights || !tex.tileHighlight.d.name) return;
    // Frames 0 to 30 of every 60 draw dark and frames 31 to 59 draw white. The GUI overlay uses
    // the opposite phase.
    bool dark = scene->frame % 60 <= 30;
    glEnable(GL_TEXTURE_2D);
    // Depth testing is off so the frames draw over whatever stands on the tiles; it is switched
    // back on after the loop.
    glDisable(GL_DEPTH_TEST);
    glPushMatrix();
    glScalef(1, 1, 0.25f);
    if (dark) glColor4f(0, 0, 0, 1);
    else glColor4f(1, 1, 1, 1);
    texBind(&tex.tileHighlight);
    for (uint32_t i = 0; i < state->tileHighlights.count; i++) {
        ScnRect r;
        std::memcpy(&r, state->tileHighlights.data + size_t(i) * sizeof r, sizeof r);
        // Empty rectangles and rectangles larger than 4096 tiles are skipped, which bounds both
        // loops.
        if (r.w <= 0 || r.h <= 0 || r.w > 4096 || r.h > 4096) continue;
        for (int32_t x = r.x; x < r.x + r.w; x++) {
            // Only border tiles are drawn. The first and last columns are drawn in full; inner
            // columns get only their top and bottom tiles, the bottom only when h > 1 so a one-row
            // rectangle is not drawn twice. A 3×3 rectangle draws 8 tiles.
            if (x == r.x || x == r.x + r.w - 1) {
                for (int32_t y = r.y; y < r.y + r.h; y++) drawFrameTile(map, r, x, y);
            } else {
                drawFrameTile(map, r, x, r.y);
                if (r.h > 1) drawFrameTile(map, r, x, r.y + r.h - 1);
            }
        }
    }
    glPopMatrix();
    glEnable(GL_DEPTH_TEST);
    glColor4f(1, 1, 1, 1);
}

void cgvScenarioStateOverlay(CGVScene *scene) {
    CGVScenarioState *state = &scene->scenarioState;
    if (!state->d.name || !state->guiHighlights.count || !tex.guiHighlight.d.name) return;
    bool white = scene->frame % 60 <= 30;
    guiGL.enable(GL_TEXTURE_2D);
    guiGL.texBind(&tex.guiHighlight);
    if (white) guiGL.color4f(1, 1, 1, 1);
    else guiGL.color4f(0, 0, 0, 1);
    // OUT and IN are the texture's v coordinates at a frame's outer and inner edge, and B is the
    // border width in pixels.
    const float OUT = 0.1875f, IN = 0.6875f, B = 4.0f;
    for (uint32_t i = 0; i < state->guiHighlights.count; i++) {
        ScnRect r;
        std::memcpy(&r, state->guiHighlights.data + size_t(i) * sizeof r, sizeof r);
        // For example, r = (10, 20, 100, 30) has an outer edge of 10..110 × 20..50 and an inner
        // edge of 14..106 × 24..46.
        float x0 = float(r.x), y0 = float(r.y), x1 = float(r.x + r.w), y1 = float(r.y + r.h);
        // Outer corner, outer corner, inner corner, inner corner of each side.
        const float quads[4][4][2] = {
            {{x0, y0}, {x1, y0}, {x1 - B, y0 + B}, {x0 + B, y0 + B}},
            {{x1, y0}, {x1, y1}, {x1 - B, y1 - B}, {x1 - B, y0 + B}},
            {{x1, y1}, {x0, y1}, {x0 + B, y1 - B}, {x1 - B, y1 - B}},
            {{x0, y1}, {x0, y0}, {x0 + B, y0 + B}, {x0 + B, y1 - B}},
        };
        gglBegin(GL_QUADS);
        for (const auto &q : quads)
            for (int k = 0; k < 4; k++) {
                // The first two vertices of each quad lie on the outer edge and the last two on
                // the inner edge, so the texture runs across the border's width.
                guiGL.texCoord2f(0.5f, k < 2 ? OUT : IN);
                guiGL.vertex2f(q[k][0], q[k][1]);
            }
        gglEnd();
    }
    // The colour is reset to white so that later GUI drawing is not tinted.
    guiGL.color4f(1, 1, 1, 1);
}

// ---------------------------------------------------------------- a new tutorial game

CGVScene *scnWorldInit(const CGVGameConf *conf, const uint8_t *heights) {
    // Headless, the world is built into the existing cgvScene; either way the global cgvScene is
    // returned.
    if (scnHeadless) sceneWorldInitExt0(cgvScene, conf, heights);
    else sceneInitExt0(conf, heights);
    return cgvScene;
}

void scnStart(CGVScene *scene, uint32_t value) {
    // The scenario value is stored first. Headless runs resume the scenario state directly instead
    // of starting the screen.
    scene->scenarioState.scenario = value;
    if (scnHeadless) cgvScenarioStateResume(&scene->scenarioState);
    else sceneStart();
}
