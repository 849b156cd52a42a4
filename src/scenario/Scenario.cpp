// The tutorials' shared framework (see Scenario.h).
#include "src/scenario/Scenario.h"

#include <cstdio>
#include <cstring>

#include <GL/gl.h>

#include "Vorn/src/Exception.h"
#include "Vorn/src/GL/Tex.h"
#include "Vorn/src/Memory.h"
#include "Vorn/src/ds/BitSet.h"
#include "src/CGVIO.h"
#include "src/Main.h"
#include "src/SafeFile.h"
#include "src/Scene.h"
#include "src/SceneScreen.h"
#include "src/StepOrder.h"
#include "src/cards/Card.h"
#include "src/gui/GUI.h"
#include "src/gui/GuiGL.h"
#include "src/gui/Window.h"
#include "src/res/ResourceSets.h"
#include "src/vehicles/Train.h"

// Source tag passed with the function name and line to the allocator and the logger, so
// allocations and messages from this file can be traced to it.
static const char VORN_SRC[] = "src/scenario/Scenario";

// Progress file name, opened relative to the working directory and shared by the reader and the
// writer below.
static const char PROGRESS_FILE[] = "scenarios.dat";

// When set, scnWorldInit builds the world without a game screen and scnStart resumes the tutorial
// directly instead of entering the game.
bool scnHeadless = false;
CGVScenarioUIHooks cgvScenarioUIHooks;

const CGVScenarioInfo *cgvScenarioInfo(uint32_t value) {
    // Only 1..6 have records, so 0 (no tutorial) and any larger value give null; callers use this
    // as their validity test.
    if (value < 1 || value > CGV_SCENARIO_COUNT) return nullptr;
    return kivAttr_CGVScenario(int32_t(value));
}

// The framework's table of what each tutorial offers beside its begin function, by value.
static const ScnTutorialHooks *tutorialHooks(uint32_t value) {
    // Indexed by value - 1, so the order must follow the enumerators 1..6; a seventh tutorial
    // needs both this table and CGV_SCENARIO_COUNT to grow.
    static const ScnTutorialHooks *const table[CGV_SCENARIO_COUNT] = {
        &scnBasicsHooks, &scnRulesHooks, &scnSignalsHooks, &scnSignals2Hooks, &scnOrdersHooks, &scnShuntingHooks,
    };
    return value >= 1 && value <= CGV_SCENARIO_COUNT ? table[value - 1] : nullptr;
}

// Every message, highlight and flow function acts on the state of whatever scene is current in
// cgvScene, not on a state passed in.
static CGVScenarioState *st() { return &cgvScene->scenarioState; }

// ---------------------------------------------------------------- state

void cgvScenarioStateInit(CGVScenarioState *state) {
    // Zeroing first gives scenario 0, step and sub-step 0, a null warning and a null d.name, so a
    // state that was never initialized can be recognized later.
    std::memset(static_cast<void *>(state), 0, sizeof *state);
    disposableInitL(__func__, VORN_SRC, __LINE__, &state->d, scenarioStateDispose);
    // A non-null name marks the state as initialized; cgvScenarioHighlightsClear and
    // cgvScenarioStateOverlay return early while it is null.
    state->d.name = "ScenarioState";
    // Keys are message keys cast to pointers by keyOf and compared as values; each value is a heap
    // message block owned by the state.
    lhMapInit(&state->messages, 16, &LH_MAP_KEY_REF, &LH_MAP_VAL_REF);
    pListInit(&state->tileHighlights, 4, sizeof(ScnRect));
    pListInit(&state->guiHighlights, 4, sizeof(ScnRect));
    // The tile highlights are drawn with the state as the render instance, at the tool previews'
    // render key.
    instanceListAdd(&cgvScene->renderList, &state->d, scenarioStateRender, CGV_RENDER_TOOL_PREVIEWS,
                    INSTANCE_LIST_AUTO_SEQUENCE);
}

static void freeMessages(CGVScenarioState *state) {
    // The map does not free its values, so each block is released before the entries are cleared.
    for (LHMapEntry *e = state->messages.first; e; e = e->next) OFREE(e->value.p);
    lhMapClear(&state->messages);
}

void scenarioStateDispose(Disposable *d) {
    auto *state = reinterpret_cast<CGVScenarioState *>(d);
    // Blocks are freed while the map is still intact, because freeMessages walks its entries; only
    // then is the map itself uninitialized.
    freeMessages(state);
    lhMapUninit(&state->messages);
    pListUninit(&state->tileHighlights);
    pListUninit(&state->guiHighlights);
    // Clearing scenario and warning leaves a disposed state reading as "no tutorial" with nothing
    // to show.
    state->scenario = 0;
    state->warning = nullptr;
}

// ---------------------------------------------------------------- messages

static const void *keyOf(uint32_t key) { return reinterpret_cast<const void *>(uintptr_t(key)); }

CGVScenarioMessage *scnFindMessage(uint32_t key) {
    LHMapEntry *e = lhMapGetEntry(&st()->messages, keyOf(key));
    // A missing key gives null.
    return e ? static_cast<CGVScenarioMessage *>(e->value.p) : nullptr;
}

static CGVScenarioMessage *newMessage(uint32_t key, uint32_t bufferSize) {
    // One block holds the header and the text that follows it; bufferSize counts the terminator,
    // so a 14-character text needs 15.
    auto *m = static_cast<CGVScenarioMessage *>(omalloc(__func__, VORN_SRC, __LINE__, sizeof(CGVScenarioMessage) + bufferSize));
    // A null block is turned into an out-of-memory exception, so callers never see null from here.
    if (!m) THROW(EX_OUT_OF_MEMORY, "Out of memory");
    m->key = key;
    m->status = SCN_MSG_OPEN;
    m->counter = 0;
    m->bufferSize = bufferSize;
    m->text[0] = 0;
    return m;
}

static void freeMessage(void *m) { OFREE(m); }

static void append(CGVScenarioState *state, CGVScenarioMessage *m) {
    TRY
        ExceptionFinalizer fin;
        // If lhMapPut raises, the finalizer releases m, which is not in the map yet; on success
        // the map owns it.
        TRY_FINALIZER(&fin, EX_ANY, m, freeMessage);
        lhMapPut(&state->messages, keyOf(m->key), value64P(m));
    END_TRY_NO_CATCH
}

CGVScenarioMessage *scnMessageVA(uint32_t key, const char *format, va_list args) {
    // A key that already has a message returns it unchanged, and the new format and arguments are
    // ignored, so a step can call this every frame without duplicates.
    if (CGVScenarioMessage *m = scnFindMessage(key)) return m;
    va_list copy;
    // The measuring call uses up a va_list, so it works on a copy and args stays usable for the
    // real write below.
    va_copy(copy, args);
    // A null buffer of size 0 makes vsnprintf return only the length, e.g. "Build %d tracks" with
    // 3 gives 14, so the block gets 15 bytes.
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    // A formatting error yields an empty text in a one-byte buffer instead of a negative size.
    if (n < 0) n = 0;
    CGVScenarioMessage *m = newMessage(key, uint32_t(n) + 1);
    std::vsnprintf(m->text, size_t(n) + 1, format, args);
    append(st(), m);
    return m;
}

CGVScenarioMessage *scnMessage(uint32_t key, const char *format, ...) {
    va_list args;
    va_start(args, format);
    CGVScenarioMessage *m = nullptr;
    TRY
        m = scnMessageVA(key, format, args);
    CATCH(EX_ANY)
        va_end(args);
        RETHROW();
    END_TRY
    va_end(args);
    return m;
}

CGVScenarioMessage *scnMessage0(uint32_t key, uint32_t capacity) {
    if (CGVScenarioMessage *m = scnFindMessage(key)) return m;
    // The extra byte is for the terminator; the text starts empty for the caller to fill, with at
    // most capacity characters.
    CGVScenarioMessage *m = newMessage(key, capacity + 1);
    append(st(), m);
    return m;
}

void scnUnmessage(uint32_t key) {
    CGVScenarioState *state = st();
    LHMapEntry *e = lhMapGetEntry(&state->messages, keyOf(key));
    if (!e) return;
    void *m = e->value.p;
    // The entry is unlinked before the block is freed; an unknown key does nothing.
    lhMapRemoveEntry(&state->messages, e);
    OFREE(m);
}

void scnRewind(CGVScenarioMessage *message) {
    CGVScenarioState *state = st();
    bool present = false;
    // The first pass only records whether message is in the state, so a pointer that is absent or
    // null makes the second pass remove everything.
    for (LHMapEntry *e = state->messages.first; e; e = e->next)
        if (e->value.p == message) present = true;
    // Walks from the newest entry back, removing until the given message is reached; e.g. with A,
    // B, C, rewinding to B removes only C.
    for (LHMapEntry *e = state->messages.last; e && (!present || e->value.p != message);) {
        // The previous entry is read before removal, because the removed entry can no longer be
        // followed.
        LHMapEntry *older = e->previous;
        void *m = e->value.p;
        lhMapRemoveEntry(&state->messages, e);
        OFREE(m);
        e = older;
    }
}

// Only the pointer is kept, so the text must stay valid until the next cgvScenarioHighlightsClear
// drops it.
void scnWarn(const char *text) { st()->warning = text; }

// ---------------------------------------------------------------- highlights

void cgvScenarioHighlightsClear() {
    CGVScenarioState *state = st();
    // A scene whose state was never initialized has nothing to clear.
    if (!state->d.name) return;
    pListClear(&state->tileHighlights);
    pListClear(&state->guiHighlights);
    state->warning = nullptr;
}

static void addRect(PList *list, int32_t x, int32_t y, int32_t w, int32_t h) {
    ScnRect r{x, y, w, h};
    // Copies one rectangle by value into the list.
    pListAddV(list, 1, &r);
}

void scnHighlightTiles(int32_t x, int32_t y, int32_t w, int32_t h) { addRect(&st()->tileHighlights, x, y, w, h); }

void scnHighlightStructure(CGVStructure *structure) {
    // A null structure, such as a demolished one looked up by ID, is ignored.
    if (!structure) return;
    scnHighlightTiles(structure->x, structure->y, structure->width, structure->height);
}

void scnHighlightComponent(Component *c) {
    if (!c) return;
    // The component's origin is converted to root coordinates, the space the overlay draws in.
    Point p = componentToRoot(c, 0, 0);
    addRect(&st()->guiHighlights, p.x, p.y, c->w, c->h);
}

Component *scnFindComponent(Component *parent, const char *name) {
    if (!parent) {
        // With no game screen there is no GUI to search, so null is returned.
        if (!cgvScene->hasScreen) return nullptr;
        parent = &cgvScene->screen->guiRoot.c;
    }
    // A component without a find function has no searchable children.
    if (!parent->find) return nullptr;
    return parent->find(parent, componentHasName, name);
}

void scnHighlightChild(Component *parent, const char *name) {
    if (!parent) return;
    scnHighlightComponent(scnFindComponent(parent, name));
}

void scnHighlightNamed(const char *name) { scnHighlightComponent(scnFindComponent(nullptr, name)); }

bool scnHovered(const char *name) {
    Component *c = scnFindComponent(nullptr, name);
    // True when the hovered component is the named one or any of its descendants.
    return c && guiState.hover && (guiState.hover == c || componentIsAncestor(c, guiState.hover));
}

void scnHighlightListRow(Component *list, const void *item) {
    // Nothing is drawn unless the UI has supplied a row lookup.
    if (!list || !cgvScenarioUIHooks.listRow) return;
    int32_t row = cgvScenarioUIHooks.listRow(list, item);
    if (row < 0) return;
    // Rows are 18 units apart, and the highlight starts 24 units in and is 16 high; row 2 spans
    // 36..52 below the list's top.
    Point p = componentToRoot(list, 24, 18 * row);
    int32_t x0 = p.x, y0 = p.y, x1 = p.x + list->w, y1 = p.y + 16;
    // The row is clipped to the list's parent, so a row scrolled partly out of sight is only
    // highlighted where visible.
    if (Component *view = list->parent) {
        Point v = componentToRoot(view, 0, 0);
        if (x0 < v.x) x0 = v.x;
        if (y0 < v.y) y0 = v.y;
        if (x1 > v.x + view->w) x1 = v.x + view->w;
        if (y1 > v.y + view->h) y1 = v.y + view->h;
    }
    // A row clipped away entirely adds nothing.
    if (x1 <= x0 || y1 <= y0) return;
    addRect(&st()->guiHighlights, x0, y0, x1 - x0, y1 - y0);
}

void scnHighlightTrain(Train *train) {
    if (!train) return;
    if (CGVPath *path = train->path) {
        // The reserved end is clamped to the step count so the loop never reads past the path's
        // steps.
        uint32_t end = path->reservedEnd < path->steps.count ? path->reservedEnd : path->steps.count;
        for (uint32_t i = path->reservedStart; i < end; i++) {
            // Steps are stored with the list's element size as stride, so the address is computed
            // by hand.
            auto *step = reinterpret_cast<const CGVPathStep *>(path->steps.data + size_t(i) * path->steps.elementSize);
            // Only the reserved steps the train actually stands on are marked, one tile each.
            if (trainCoversTile(train, step->x, step->y)) scnHighlightTiles(step->x, step->y, 1, 1);
        }
    }
    // A train in a depot is shown by its row in the depot's train list while that list is on
    // screen, else by the depot itself.
    if (CGVDepot *depot = train->depot) {
        bool row = false;
        if (cgvScenarioUIHooks.depotList) {
            Component *list = cgvScenarioUIHooks.depotList(&depot->s);
            if (list) {
                scnHighlightListRow(list, train);
                row = true;
            }
        }
        if (!row) scnHighlightStructure(&depot->s);
    }
    Component *all = cgvScenarioUIHooks.allTrainsList ? cgvScenarioUIHooks.allTrainsList() : nullptr;
    // When the trains list is not open, the button that opens it is highlighted instead.
    if (all) scnHighlightListRow(all, train);
    else scnHighlightNamed("AllTrainsToggleButton");
}

// Which quarter of the frame picture a border tile shows along one axis: the start edge
// (0 .. 0.5), the stretched middle (0.5), the end edge (0.5 .. 1), or both ends for a
// one-tile-wide rectangle.
static void pieceRange(int32_t i, int32_t n, float *a, float *b) {
    // For n = 3 the tiles get 0..0.5, 0.5..0.5 and 0.5..1, so only the two end tiles show the
    // frame's corners.
    if (n == 1) *a = 0.0f, *b = 1.0f;
    else if (i == 0) *a = 0.0f, *b = 0.5f;
    else if (i == n - 1) *a = 0.5f, *b = 1.0f;
    else *a = *b = 0.5f;
}

static void drawFrameTile(const CGVMap *map, const ScnRect &r, int32_t x, int32_t y) {
    // Tiles outside the map are skipped, so a rectangle reaching past the edge draws only its
    // inside part.
    if (x < 0 || y < 0 || x >= map->width || y >= map->height) return;
    TileCorners t;
    t.x = int16_t(x);
    t.y = int16_t(y);
    // Fills the tile's four corner heights and its slope from the map.
    cgvMapTileCorners(map, &t);
    float u0, u1, v0, v1;
    pieceRange(x - r.x, r.w, &u0, &u1);
    pieceRange(y - r.y, r.h, &v0, &v1);
    // The first of the texture's four frames.
    u0 *= 0.25f, u1 *= 0.25f;
    float fx = float(x), fy = float(y);
    glBegin(GL_TRIANGLE_FAN);
    // A four-vertex fan splits along its first and third vertices; starting at ne gives an ne–sw
    // diagonal for slopes whose entry is set, otherwise nw–se.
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
    const CGVMap *map = &cgvScene->map;
    // Nothing is drawn without tile highlights, a height map, or a loaded texture (its d.name
    // unset).
    if (!state->tileHighlights.count || !map->heights || !tex.tileHighlight.d.name) return;
    // Frames 0..30 of each 60 are dark and 31..59 light; frame 45 is light.
    bool dark = cgvScene->frame % 60 <= 30;
    glEnable(GL_TEXTURE_2D);
    // Depth testing is off so the frames show over terrain and structures; it is turned back on
    // after the loop.
    glDisable(GL_DEPTH_TEST);
    glPushMatrix();
    // Corner heights are scaled by a quarter in z before they reach the vertices.
    glScalef(1, 1, 0.25f);
    if (dark) glColor4f(0, 0, 0, 1);
    else glColor4f(1, 1, 1, 1);
    texBind(&tex.tileHighlight);
    for (uint32_t i = 0; i < state->tileHighlights.count; i++) {
        ScnRect r;
        std::memcpy(&r, state->tileHighlights.data + size_t(i) * sizeof r, sizeof r);
        // Empty rectangles and any side over 4096 are skipped, which bounds the loops below.
        if (r.w <= 0 || r.h <= 0 || r.w > 4096 || r.h > 4096) continue;
        for (int32_t x = r.x; x < r.x + r.w; x++) {
            // Only border tiles are drawn: full edge columns, and just the top and bottom tiles of
            // inner columns; a 3x3 rectangle draws 8 tiles.
            if (x == r.x || x == r.x + r.w - 1) {
                for (int32_t y = r.y; y < r.y + r.h; y++) drawFrameTile(map, r, x, y);
            } else {
                drawFrameTile(map, r, x, r.y);
                // A one-row rectangle would otherwise draw its row twice.
                if (r.h > 1) drawFrameTile(map, r, x, r.y + r.h - 1);
            }
        }
    }
    glPopMatrix();
    glEnable(GL_DEPTH_TEST);
    // The colour is reset to white so later drawing is not tinted.
    glColor4f(1, 1, 1, 1);
}

void cgvScenarioStateOverlay() {
    CGVScenarioState *state = st();
    // Same guards as the tile render: an initialized state, some GUI highlights and a loaded
    // texture.
    if (!state->d.name || !state->guiHighlights.count || !tex.guiHighlight.d.name) return;
    // Uses the same 60-frame cycle as the tiles but the opposite colours, white when the tile
    // frames are dark.
    bool white = cgvScene->frame % 60 <= 30;
    guiGL.enable(GL_TEXTURE_2D);
    guiGL.texBind(&tex.guiHighlight);
    if (white) guiGL.color4f(1, 1, 1, 1);
    else guiGL.color4f(0, 0, 0, 1);
    // OUT and IN are the texture's v coordinates at the outer and inner edge of the border, and B
    // is its width in GUI units.
    const float OUT = 0.1875f, IN = 0.6875f, B = 4.0f;
    for (uint32_t i = 0; i < state->guiHighlights.count; i++) {
        ScnRect r;
        std::memcpy(&r, state->guiHighlights.data + size_t(i) * sizeof r, sizeof r);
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
                // u stays at 0.5; the first two vertices of each side take the outer row and the
                // last two the inner one, so each side is a mitred trapezoid.
                guiGL.texCoord2f(0.5f, k < 2 ? OUT : IN);
                guiGL.vertex2f(q[k][0], q[k][1]);
            }
        gglEnd();
    }
    // White again for the GUI drawing that follows.
    guiGL.color4f(1, 1, 1, 1);
}

// ---------------------------------------------------------------- flow

bool scnDelay(uint32_t k, uint32_t n) {
    CGVScenarioState *state = st();
    // Points the flow has already passed always return false.
    if (k < state->step) return false;
    uint32_t count = 0;
    if (k == state->step) count = state->subStep;
    else state->step = k;
    // With n = 2 at a new point k the calls return true, true, then false and move the step to k +
    // 1; every later call for k returns false.
    if (count < n) {
        state->subStep = count + 1;
        return true;
    }
    state->subStep = 0;
    state->step = k + 1;
    return false;
}

CGVGameConf scnConfig(uint16_t width, uint16_t height) {
    CGVGameConf conf;
    // Zeroing leaves every field not set below at 0.
    std::memset(&conf, 0, sizeof conf);
    conf.width = width;
    conf.height = height;
    conf.gameMode = CGV_MODE_SCENARIO;
    // The same timer, placement, dock, town hall and starting stock settings apply to every
    // tutorial, whatever size is passed.
    conf.cycleTimerOff = 1;
    conf.fixedPlacement = 1;
    conf.exportDockX = 55, conf.exportDockY = 30, conf.exportDockDir = 0;
    conf.importDockX = 4, conf.importDockY = 29, conf.importDockDir = 2;
    conf.townHallX = 30, conf.townHallY = 15;
    conf.startResources[GOOD_METAL] = 5000000;
    conf.startResources[GOOD_GLASS] = 100000;
    conf.startResources[GOOD_LUMBER] = 5000000;
    conf.startResources[GOOD_FOOD] = 100000;
    conf.startResources[GOOD_FUEL] = 5000000;
    conf.startResources[GOOD_EXPLOSIVES] = 100000;
    return conf;
}

void scnWorldInit(const CGVGameConf *conf, const uint8_t *heights) {
    // Headless builds the world directly on cgvScene without a screen; otherwise the scene is
    // built with its game screen.
    if (scnHeadless) sceneWorldInitExt0(cgvScene, conf, heights);
    else sceneInitExt0(conf, heights);
}

void scnStart(uint32_t value) {
    // The value is stored first, because both the resume and sceneStart read the scenario from the
    // state.
    cgvScene->scenarioState.scenario = value;
    if (scnHeadless) cgvScenarioStateResume(&cgvScene->scenarioState);
    else sceneStart();
}

void scnResume(void (*step)(void *state)) {
    CGVScene *s = cgvScene;
    CGVScenarioState *state = &s->scenarioState;
    // The step runs at the tutorials' step key with the state's Disposable as its instance, so it
    // receives the state each step.
    instanceListAdd(&s->stepList, &state->d, step, CGV_STEP_TUTORIALS, INSTANCE_LIST_AUTO_SEQUENCE);
    if (s->hasScreen && cgvScenarioUIHooks.showObjectives) {
        Window *w = cgvScenarioUIHooks.showObjectives();
        // The objectives window, if opened, is anchored to the status bar's centre.
        if (w) windowSetAnchor(w, &s->screen->statusBar.c, 0.5f);
    }
}

// ---------------------------------------------------------------- lookups

CGVStructure *scnStructure(uint32_t id) { return static_cast<CGVStructure *>(cgvIDMapGet(&cgvScene->structureIDs, id)); }
CGVIndustry *scnIndustry(uint32_t id) { return static_cast<CGVIndustry *>(cgvIDMapGet(&cgvScene->industryIDs, id)); }
Train *scnTrain(uint32_t id) { return static_cast<Train *>(cgvIDMapGet(&cgvScene->trainIDs, id)); }
// IDs are 0 for null, so a missing object keeps the "none" ID.
uint32_t scnStructureID(const CGVStructure *structure) { return structure ? structure->id : 0; }
uint32_t scnIndustryID(const CGVIndustry *industry) { return industry ? industry->id : 0; }
uint32_t scnTrainID(const Train *train) { return train ? train->id : 0; }

CGVStructure *scnFindStation(const char *name) {
    for (LHMapEntry *e = cgvScene->structureIDs.map.first; e; e = e->next) {
        auto *s = static_cast<CGVStructure *>(e->value.p);
        // The flags must equal the train-station traits exactly and the name must match; the first
        // such entry in map order wins.
        if (s->flags == CGV_TRAITS_TRAIN_STATION && s->d.name && std::strcmp(s->d.name, name) == 0) return s;
    }
    // Raises instead of returning null, so callers need no null check.
    THROW(EX_ILLEGAL, "No such train station: %s", name);
}

CGVIndustry *scnIndustryOf(const Card *card) {
    for (LHMapEntry *e = cgvScene->industryIDs.map.first; e; e = e->next) {
        auto *i = static_cast<CGVIndustry *>(e->value.p);
        // The first industry in map order built from the card; null when none is.
        if (i->card == card) return i;
    }
    return nullptr;
}

CGVIndustry *scnFindIndustry(const Card *card) {
    if (CGVIndustry *i = scnIndustryOf(card)) return i;
    // A null card is reported as "(null)" in the exception text.
    THROW(EX_ILLEGAL, "No such industry: %s", card ? card->name : "(null)");
}

CGVStructure *scnIndustryStructure(const CGVIndustry *industry) {
    if (!industry) return nullptr;
    for (LHMapEntry *e = cgvScene->structureIDs.map.first; e; e = e->next) {
        auto *s = static_cast<CGVStructure *>(e->value.p);
        // A linear scan over all structures; a null industry gives null before scanning.
        if (s->industry == industry) return s;
    }
    return nullptr;
}

// The scene's core structure is viewed as a structure, null when the scene has none.
CGVStructure *scnTrainCore() { return reinterpret_cast<CGVStructure *>(cgvScene->coreStructure); }

// ---------------------------------------------------------------- saved state

void cgvScenarioStateSave(CGVScenarioState *state, OutputStream *out) {
    // Layout: version 1, scenario name, then step, sub-step, message count and each message's key,
    // status, counter, buffer size and text.
    cgvIOWriteU(out, 1);
    const CGVScenarioInfo *info = cgvScenarioInfo(state->scenario);
    cgvIOWriteStr(out, info ? info->head.name : "");
    // A game that is no tutorial saves only the version and an empty name.
    if (!info) return;
    cgvIOWriteU(out, state->step);
    cgvIOWriteU(out, state->subStep);
    cgvIOWriteU(out, uint32_t(state->messages.count));
    // Messages are written oldest first, so a load appends them in the same order.
    for (LHMapEntry *e = state->messages.first; e; e = e->next) {
        auto *m = static_cast<CGVScenarioMessage *>(e->value.p);
        cgvIOWriteU(out, m->key);
        cgvIOWriteU(out, m->status);
        cgvIOWriteU(out, m->counter);
        cgvIOWriteU(out, m->bufferSize);
        cgvIOWriteStr(out, m->text);
    }
}

static void freeBlock(void *block) { OFREE(block); }

void cgvScenarioStateLoad(CGVScenarioState *state, InputStream *in) {
    uint32_t version = cgvIOReadU(in);
    // Only versions 0 and 1 are accepted.
    if (version > 1) THROW(EX_BAD_DATA, "Unsupported version %u", version);
    uint32_t length = cgvIOReadU(in);
    // Enumerator names are short: a longer one is damage, refused before any allocation.
    if (length > 64) THROW(EX_BAD_DATA, "Unsupported scenario name of length %u", length);
    char name[65];
    cgvIOReadStrN(in, length, name);
    name[length] = 0;
    uint32_t scenario = 0;
    if (length) {
        int32_t v = kivOrd_CGVScenario(name);
        // A negative ordinal becomes a huge unsigned value, so unknown names are rejected by the
        // same range check.
        if (!cgvScenarioInfo(uint32_t(v))) THROW(EX_BAD_DATA, "Unsupported scenario %s", name);
        scenario = uint32_t(v);
    } else if (version == 1) {
        state->scenario = 0;
        return;
    }
    // The old messages are freed before the saved ones replace them.
    freeMessages(state);
    state->scenario = scenario;
    state->step = cgvIOReadU(in);
    state->subStep = cgvIOReadU(in);
    uint32_t count = cgvIOReadU(in);
    for (uint32_t i = 0; i < count; i++) {
        uint32_t key = cgvIOReadU(in);
        uint32_t status = cgvIOReadU(in);
        // Statuses above the last defined one, SCN_MSG_INFO3, are rejected.
        if (status > SCN_MSG_INFO3) THROW(EX_BAD_DATA, "Unsupported message status %i", int32_t(status));
        uint32_t counter = cgvIOReadU(in);
        uint32_t bufferSize = cgvIOReadU(in);
        if (bufferSize > SCN_MESSAGE_BUFFER_MAX) THROW(EX_BAD_DATA, "Obscenely large string buffer size %u", bufferSize);
        uint32_t textLength = cgvIOReadU(in);
        // Also makes bufferSize at least 1; with a buffer of 15, texts of up to 14 characters are
        // accepted.
        if (textLength >= bufferSize) THROW(EX_BAD_DATA, "String length %u exceeds buffer size %u", textLength, bufferSize);
        // Two messages of one key would leave one of them unreachable and never freed.
        if (lhMapContains(&state->messages, keyOf(key))) THROW(EX_BAD_DATA, "Duplicate message key %#x", key);
        CGVScenarioMessage *m = newMessage(key, bufferSize);
        m->status = status;
        m->counter = counter;
        TRY
            ExceptionFinalizer fin;
            // If reading the text raises, the block, not yet in the map, is released.
            TRY_FINALIZER(&fin, EX_ANY, m, freeBlock);
            cgvIOReadStrN(in, textLength, m->text);
        END_TRY_NO_CATCH
        m->text[textLength] = 0;
        // Each message goes to the end of the map, keeping the saved order.
        append(state, m);
    }
}

void cgvScenarioStateCheckResume(CGVScenarioState *state) {
    if (!state->scenario) return;
    const ScnTutorialHooks *hooks = tutorialHooks(state->scenario);
    if (!hooks || !hooks->resumeCheck) return;
    TRY
        hooks->resumeCheck();
    // Everything but out of memory is rewrapped as bad data, so the load is refused; out of memory
    // propagates unchanged.
    CATCH(EX_ANY & ~EX_OUT_OF_MEMORY)
        THROW_CAUSED(EX_BAD_DATA, "Saved tutorial cannot resume: %s", exceptionCurrent()->message);
    END_TRY
}

void cgvScenarioStateResume(CGVScenarioState *state) {
    const CGVScenarioInfo *info = cgvScenarioInfo(state->scenario);
    // No record or no begin function means there is nothing to resume.
    if (!info || !info->begin) return;
    TRY
        info->begin(state->scenario, true);
    CATCH(EX_ANY & ~EX_OUT_OF_MEMORY)
        // The tutorial cannot lead this world: the game goes on without it rather than end.
        lfprintln(__func__, VORN_SRC, __LINE__, stderr, "Tutorial %s cannot resume", info->head.name);
        exceptionPrint();
        // The running scene continues as a sandbox instead of the error ending the game.
        sceneSandboxify(cgvScene);
    END_TRY
}

// ---------------------------------------------------------------- progress

static BitSet progress;
// Guards every progress function, so they do nothing before cgvScenariosInit or after
// cgvScenariosDispose.
static bool progressReady = false;

static void closeInput(void *stream) {
    auto *in = static_cast<InputStream *>(stream);
    // Streams without a close function are left as they are.
    if (in->close) in->close(in);
}

static void readProgress(InputStream *in) {
    uint32_t version = cgvIOReadU(in);
    // Layout: version 0, a count, then that many scenario names; anything after them is not read.
    if (version != 0) THROWV(EX_BAD_DATA, int32_t(version), "Unsupported version %u", version);
    uint32_t count = cgvIOReadU(in);
    for (uint32_t i = 0; i < count; i++) {
        uint32_t length = cgvIOReadU(in);
        // The length is checked against the bytes left and the string limit before anything is
        // allocated.
        if (length > in->remaining || length > CGV_IO_MAX_STRING)
            THROWV(EX_BAD_DATA, int32_t(length), "Damaged scenario name of length %u", length);
        auto *name = static_cast<char *>(OMALLOC(size_t(length) + 1));
        TRY
            ExceptionFinalizer fin;
            TRY_FINALIZER(&fin, EX_ANY, name, freeBlock);
            cgvIOReadStrN(in, length, name);
            name[length] = 0;
            int32_t v = kivOrd_CGVScenario(name);
            // Unknown names are logged and skipped, so the rest of the file still loads.
            if (cgvScenarioInfo(uint32_t(v))) bitSetSet(&progress, uint32_t(v), true);
            else lfprintln(__func__, VORN_SRC, __LINE__, stderr, "Unknown scenario %s", name);
        END_TRY_NO_CATCH
        OFREE(name);
    }
}

void cgvScenariosInit() {
    // A repeated init starts from an empty set instead of keeping the old bits.
    if (progressReady) bitSetUninit(&progress);
    bitSetInit(&progress, 1);
    progressReady = true;
    TRY
        InputStream in = fileInputStream(PROGRESS_FILE);
        ExceptionFinalizer fin;
        TRY_FINALIZER(&fin, 0, &in, closeInput);
        readProgress(&in);
    CATCH(EX_IO | EX_BAD_DATA | EX_END_OF_BUFFER)
        if (exceptionCurrent()->type != EX_FILE_NOT_FOUND) {
            std::fputs("Failed to read scenario file\n", stderr);
            exceptionPrint();
        }
    END_TRY
}

static void writeList(OutputStream *out) {
    uint32_t n = 0;
    // The count is written first because the reader needs it before the names, which follow in
    // value order.
    for (uint32_t v = 1; v <= CGV_SCENARIO_COUNT; v++) n += bitSetGet(&progress, v) ? 1 : 0;
    cgvIOWriteU(out, n);
    for (uint32_t v = 1; v <= CGV_SCENARIO_COUNT; v++)
        if (bitSetGet(&progress, v)) cgvIOWriteStr(out, kivStr_CGVScenario(int32_t(v)));
}

static void writeProgress(OutputStream *out, void *) {
    // The context pointer is unused; the version is always 0.
    cgvIOWriteU(out, 0);
    // The list twice: readers take the first one and ignore what follows.
    writeList(out);
    writeList(out);
}

void cgvScenariosSave() {
    if (!progressReady) return;
    TRY
        safeFileWrite(PROGRESS_FILE, writeProgress, nullptr);
    CATCH(EX_IO | EX_OS)
        std::fputs("Failed to write scenario file\n", stderr);
        exceptionPrint();
    END_TRY
}

void cgvScenarioSetCompleted(uint32_t value) {
    // An unknown value, an uninitialized set or an already completed tutorial returns early, so
    // the file is only written when something new is completed.
    if (!progressReady || !cgvScenarioInfo(value) || bitSetGet(&progress, value)) return;
    bitSetSet(&progress, value, true);
    cgvScenariosSave();
}

bool cgvScenarioIsCompleted(uint32_t value) {
    // False before init and for values outside 1..6.
    return progressReady && cgvScenarioInfo(value) && bitSetGet(&progress, value);
}

void cgvScenariosDispose() {
    if (!progressReady) return;
    // Frees the set and marks it unready, so a later init starts from scratch.
    bitSetUninit(&progress);
    progressReady = false;
}

#include "src/scenario/Scenario.kiv"
