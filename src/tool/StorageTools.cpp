// The Storage window, the storage tool, its check and its action (see StorageTools.h).
#include "src/tool/StorageTools.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Vorn/src/Memory.h"
#include "src/CGVNetMessage.h"
#include "src/CGVPaint.h"
#include "src/ErrorMessages.h"
#include "src/Map.h"
#include "src/StepOrder.h"
#include "src/gui/Desktop.h"
#include "src/gui/LinearGrid.h"
#include "src/gui/Window.h"
#include "src/res/ResourceSets.h"
#include "src/structures/Storage.h"
#include "src/tool/Destruction.h"
#include "src/tool/StructureBuild.h"
#include "src/tool/ToolKit.h"
#include "src/SceneScreen.h"

// Source tag passed with __func__ and __LINE__ to every allocating call below, so an allocation or
// failure can be traced to this file.
static const char VORN_SRC[] = "src/tool/StorageTools";

// The descriptor storageMouseAt hands to cgvNetActionImpl together with a NetStorageBuild.
extern const KivDeclaration KIV_STRUCT_NetStorageBuild;

using namespace cgvtool;

// One tool per selected mode, allocated and zeroed by storageModeSelect. The Disposable must stay
// the first member, because toolDispose and toolStep cast a Disposable pointer straight back to a
// StorageTool.
struct StorageTool {
    Disposable d;  // "Storage"
    CGVScene *scene;  // the scene it was made in
    // start is taken on hover or press, cur on every mouse event. demolition holds pointers to
    // both.
    CGVCursor start, cur;
    // Cleared by toolStep on every step and set again by storageMouseAt. Render and paint draw
    // nothing while it is 0, so the preview shows only after a fresh mouse event over the map.
    uint8_t cursorValid;
    // 1 when the last check gave ST_OK. In destroy mode the demolition state writes it through its
    // pointer.
    uint8_t valid;
    // Control key at the last mouse event; it turns a build kind into the matching remove kind in
    // storageKind.
    uint8_t rem;
    // Last storageCheck code, or the cgvDestructionScan result in destroy mode.
    int32_t code;
    int32_t mode;
    // Zeroed at each mouse event because storageCheck adds to it rather than setting it. The price
    // tag reads it through tagStash.
    CGVStash cost;
    CGVStructure *host;  // this frame's, for the connection line
    // Must stay a member of StorageTool: tagStash steps back from the tag's address by offsetof to
    // find the tool.
    PriceTag tag;
    DestructionState demolition;
};

namespace {

// Mode of the live tool. toolDispose resets it to 0, and the toolbar toggles compare it together
// with current.
int32_t mode;
// The live tool, or null once toolDispose has run for it.
StorageTool *current;
// Slot of the Storage window. Its scene is the one the mode toggles act on.
SingleWindow shown{};

// True only for a single set bit below 0x10000, which is the mode value of one good. For example,
// 8 passes, while 12 (two bits) and STORAGE_MODE_BUILDING (0x10000) fail.
bool oneGood(int32_t m) { return m > 0 && m < 0x10000 && (m & (m - 1)) == 0; }

}  // namespace

// Building mode gives build or remove building by rem. Otherwise, remove-unit mode or rem gives
// SK_REMOVE_UNIT, and any other mode, a good's bit included, gives SK_BUILD_UNIT.
uint32_t storageKind(int32_t m, bool rem) {
    if (m == STORAGE_MODE_BUILDING) return rem ? SK_REMOVE_BUILDING : SK_BUILD_BUILDING;
    return m == STORAGE_MODE_REMOVE_UNIT || rem ? SK_REMOVE_UNIT : SK_BUILD_UNIT;
}

// Phrases follow the SK_ order, and kind & 3 keeps any larger kind inside the table. For example,
// kind 2 gives "build storage unit".
const char *storageKindPhrase(uint32_t kind) {
    static const char *const phrases[4] = {"build storage building", "remove storage building", "build storage unit",
                                           "remove storage unit"};
    return phrases[kind & 3];
}

// snprintf truncates to size. Codes without a case, ST_OUTSIDE among them, get the out-of-bounds
// text, so callers pass only nonzero codes.
void storageErrorText(char *text, size_t size, uint32_t kind, int32_t code) {
    const char *what = storageKindPhrase(kind);
    switch (code) {
        case ST_UNDERWATER: std::snprintf(text, size, "Cannot %s here because the position is underwater", what); break;
        case ST_SLOPE: std::snprintf(text, size, "Cannot %s here because the slope is too steep", what); break;
        case ST_BUILDING: std::snprintf(text, size, "Cannot %s here because there is a building in the way", what); break;
        case ST_HAS_RESOURCES: std::snprintf(text, size, "Cannot %s here because it has resources in it", what); break;
        case ST_TRACK:
            std::snprintf(text, size, "Cannot %s here because there is a railroad track in the way", what);
            break;
        case ST_TILE: std::snprintf(text, size, "Cannot %s here because there is a tile in the way", what); break;
        case ST_NOT_ADJACENT:
            std::snprintf(text, size, "Cannot %s because it is not adjacent to a suitable building", what);
            break;
        case ST_NO_SUCH_BUILDING: std::snprintf(text, size, "Cannot %s here because there is no such building", what); break;
        case ST_INDUSTRY_NEAR:
            std::snprintf(text, size, "Cannot %s because it is too close to another industry", what);
            break;
        case ST_ILLEGAL: std::snprintf(text, size, "Cannot %s because an illegal value was sent", what); break;
        default: std::snprintf(text, size, "Cannot %s here because the position is out of bounds", what); break;
    }
}

// Tests run in a fixed order and the first failure returns its code: map bounds, then the kind's
// own test (removal, adjacency or industry distance), then water, slope, owner, track, tile flag
// and the good. cost is only added to, so callers zero it first. host stays null unless a unit
// build finds one.
int32_t storageCheck(CGVScene *scene, uint32_t kind, int32_t m, const CGVCursor &at, int32_t *cost,
                     CGVStructure **hostOut, uint32_t *sideOut) {
    CGVMap *map = &scene->map;
    if (hostOut) *hostOut = nullptr;
    // Out-of-map cursors return here, before owners is indexed with them.
    if (!onMap(scene, at)) return ST_OUTSIDE;
    const int32_t x = at.x, y = at.y;
    CGVStructure *owner = map->owners[y][x];
    // Removal needs an owner carrying the kind's storage flag and a remove hook. The hook is
    // called here with the cost stash, and storageBuildCommit calls it again with null.
    if (kind == SK_REMOVE_BUILDING || kind == SK_REMOVE_UNIT) {
        uint32_t flag = kind == SK_REMOVE_BUILDING ? CGV_STRUCT_STORAGE : CGV_STRUCT_STORAGE_UNIT;
        if (!owner || !(owner->flags & flag) || !owner->remove) return ST_NO_SUCH_BUILDING;
        int32_t answer = owner->remove(owner, cost);
        // A remove answer of 6 maps to ST_HAS_RESOURCES. Any other nonzero answer maps to
        // ST_BUILDING.
        if (answer == 6) return ST_HAS_RESOURCES;
        return answer ? ST_BUILDING : ST_OK;
    }
    if (kind == SK_BUILD_UNIT) {
        // Cursor point in 1/256 tile units, with fx / 256 as the fraction. For example, tile (5,5)
        // with fx/256 = 192 and fy/256 = 128 gives (1472, 1408).
        const int64_t px = int64_t(x) * 256 + at.fx / 256, py = int64_t(y) * 256 + at.fy / 256;
        // The west, east, north and south neighbours. The third entry is the side reported through
        // sideOut for the chosen one.
        const int32_t around[4][3] = {{x - 1, y, 0}, {x + 1, y, 2}, {x, y - 1, 3}, {x, y + 1, 1}};
        int64_t best = INT64_MAX;
        for (const auto &n : around) {
            if (!onMap(scene, n[0], n[1])) continue;
            CGVStructure *o = map->owners[n[1]][n[0]];
            if (!o || !(o->flags & CGV_STRUCT_ACCEPTS_STORAGE) || !o->industry) continue;
            // Squared distance from the cursor point to the neighbour's centre (n * 256 + 128),
            // and the nearest qualifying neighbour wins; on a tie, the earlier one in the list
            // stays. For the point (1472, 1408): east gives 36864, north and south give 69632, and
            // west gives 102400, so east is chosen.
            int64_t dx = int64_t(n[0]) * 256 + 128 - px, dy = int64_t(n[1]) * 256 + 128 - py;
            int64_t d = dx * dx + dy * dy;
            if (d < best) {
                best = d;
                if (hostOut) *hostOut = o;
                if (sideOut) *sideOut = uint32_t(n[2]);
            }
        }
        // No neighbour accepts storage or has an industry.
        if (best == INT64_MAX) return ST_NOT_ADJACENT;
    } else if (cgvIndustryNear(scene, x, y)) {
        return ST_INDUSTRY_NEAR;
    }
    const uint8_t c[4] = {cgvMapCornerHeight(map, x, y), cgvMapCornerHeight(map, x + 1, y),
                          cgvMapCornerHeight(map, x, y + 1), cgvMapCornerHeight(map, x + 1, y + 1)};
    const int32_t high = std::max(std::max(c[0], c[1]), std::max(c[2], c[3]));
    const int32_t low = std::min(std::min(c[0], c[1]), std::min(c[2], c[3]));
    // Fails only when even the highest corner is below sea level.
    if (high < map->seaLevel) return ST_UNDERWATER;
    // The lowest corner may be at most one below the highest. Corners 4, 5, 5, 5 pass, and 3, 5,
    // 5, 5 fail.
    if (low < high - 1) return ST_SLOPE;
    const uint32_t word = map->tiles[y][x];
    // The owner is tested only after the terrain, so a built tile on bad ground reports the
    // terrain code.
    if (owner) return ST_BUILDING;
    if ((word >> 16) & CGV_GROUND_TRACK) return ST_TRACK;
    if ((word >> 24) & 0x20) return ST_TILE;
    // A building adds 100000 lumber. A unit adds 15000 metal, but only when the mode is a single
    // good; a mode value sent by a peer that is not one good gives ST_ILLEGAL instead.
    if (kind == SK_BUILD_BUILDING) {
        cost[GOOD_LUMBER] += 100000;
    } else {
        if (!oneGood(m)) return ST_ILLEGAL;
        cost[GOOD_METAL] += 15000;
    }
    return ST_OK;
}

// Net action handler; it passes straight to storageBuildCommit.
void netStorageBuild(CGVScene *scene, NetStorageBuild *a) { storageBuildCommit(scene, a); }

// Runs on every peer for the issued action. It checks a->start again, because the map and the
// stock can have changed since the issuer's preview. Popups appear only where cgvNetActionLocal is
// set; every peer returns alike on failure.
void storageBuildCommit(CGVScene *scene, NetStorageBuild *a) {
    // A storage lock drops the action silently on every peer.
    if (sceneFeatureLocked(scene, CGV_LOCK_STORAGE)) return;
    uint32_t kind = storageKind(a->selected, a->rem);
    CGVStash cost{};
    CGVStructure *host = nullptr;
    uint32_t side = 0;
    int32_t code = storageCheck(scene, kind, a->selected, a->start, cost, &host, &side);
    if (code) {
        if (cgvNetActionLocal) {
            char text[160];
            storageErrorText(text, sizeof text, kind, code);
            cgvErrorMessageAt(a->start.x, a->start.y, "%s", text);
        }
        return;
    }
    if (!stockCovers(scene, cost)) {
        if (cgvNetActionLocal) {
            int32_t tile[2] = {a->start.x, a->start.y};
            cgvErrorMessageLacking(tile, storageKindPhrase(kind), cost);
        }
        return;
    }
    // Payment comes before construction, so a throw below leaves the price already paid.
    pay(scene, cost);
    // Read before the switch for the removal cases. The passed check guarantees an owner with a
    // remove hook for those kinds.
    CGVStructure *owner = scene->map.owners[a->start.y][a->start.x];
    switch (kind) {
        case SK_BUILD_BUILDING: {
            // The industry is made first and handed to the storage. If construction throws, the
            // industry is disposed only when nothing has become its owner, and the exception goes
            // on.
            CGVIndustry *in = cgvIndustryNewL(__func__, VORN_SRC, __LINE__, cgvScene);
            TRY
                cgvStorageNewL(__func__, VORN_SRC, __LINE__, cgvScene, a->start.x, a->start.y, in);
            CATCH(EX_ANY)
                if (!in->owner) dispose(&in->d);
                RETHROW();
            END_TRY
            playLocal(&sounds.structureBuild0);
            break;
        }
        case SK_REMOVE_BUILDING:
            // A null stash makes the remove hook carry out the removal.
            owner->remove(owner, nullptr);
            playLocal(&sounds.structureRemove1);
            break;
        case SK_BUILD_UNIT:
            // side and host come from the check above. host is non-null because the check returned
            // ST_OK for SK_BUILD_UNIT.
            cgvStorageUnitNewL(__func__, VORN_SRC, __LINE__, cgvScene, a->start.x, a->start.y, side, uint32_t(a->selected),
                               host->industry);
            playLocal(&sounds.structureConvert);
            break;
        // Only SK_REMOVE_UNIT is left here.
        default:
            owner->remove(owner, nullptr);
            playLocal(&sounds.structureRemove0);
            break;
    }
}

// ---------------------------------------------------------------- the tool

namespace {

// Price tag callback: recovers the owning StorageTool from the tag's address and returns its cost.
// This only works for tags embedded in a StorageTool.
const int32_t *tagStash(PriceTag *tag) {
    return reinterpret_cast<StorageTool *>(reinterpret_cast<char *>(tag) - offsetof(StorageTool, tag))->cost;
}

// Clears current only when it names this tool, but always resets mode, so no toggle shows as
// active.
void toolDispose(Disposable *d) {
    auto *t = reinterpret_cast<StorageTool *>(d);
    if (current == t) current = nullptr;
    mode = 0;
}

// Drops the tool once storage is locked, or once demolition is locked while in destroy mode.
void toolStep(Disposable *d) {
    auto *t = reinterpret_cast<StorageTool *>(d);
    t->cursorValid = 0;
    uint32_t lock = featureLock(t->scene);
    if ((lock & CGV_LOCK_STORAGE) || (t->mode == STORAGE_MODE_DESTROY && (lock & CGV_LOCK_DEMOLITION)))
        sceneSetTool(nullptr);
}

// Passes the state of button 0 and the shift and control keys; the point argument is not used.
void toolMouse(void *instance, CGVView *view, Point) {
    storageMouseAt(static_cast<StorageTool *>(instance), view->cursor, guiMouseButton(&view->c, 0), shiftHeld(),
                   controlHeld());
}

void toolRender(void *instance) {
    auto *t = static_cast<StorageTool *>(instance);
    if (!t->cursorValid) return;
    if (t->mode == STORAGE_MODE_DESTROY) {
        cgvDestructionRender(&t->demolition);
        return;
    }
    // A storage building is an industry of its own: the buffer zone it needs around it.
    if (t->mode == STORAGE_MODE_BUILDING && !t->rem) structureBuildPaintBufferRing(t->scene, t->cur.x, t->cur.y, 1, 1);
    // Picks one colour for a failed check, one for removal (control held or remove-unit mode) and
    // one for a build.
    uint32_t colour = t->code ? 0xFFFF0000u : t->rem || t->mode == STORAGE_MODE_REMOVE_UNIT ? 0xFFFF8000u : 0xFF2040FFu;
    cgvPaintPreviewSquare(t->cur.x, t->cur.y, colour);
}

void toolPaint(void *instance) {
    auto *t = static_cast<StorageTool *>(instance);
    if (!t->cursorValid) return;
    if (t->mode == STORAGE_MODE_DESTROY) {
        cgvDestructionPaint(&t->demolition, &t->tag);
        return;
    }
    // Shows the connection only for a unit build with a host. host comes from the last check, so
    // the line can show even when a later test of that check failed.
    if (oneGood(t->mode) && !t->rem && t->host) {
        const CGVMap *m = &t->scene->map;
        const CGVStructure *h = t->host;
        float px = t->cur.x + 0.5f, py = t->cur.y + 0.5f;
        cgvPaintConnection3(t->scene, px, py, cgvMapHeightAt(m, px, py), h->x + h->width * 0.5f, h->y + h->height * 0.5f,
                            h->groundHeight * 0.25f, 0xFFCCAA88u);
    }
    // The tag is drawn marked whenever the check did not pass.
    cgvPaintToolCost(t->scene, &t->tag, !t->valid);
}

}  // namespace

StorageTool *storageCurrentTool() { return current; }
int32_t storagePreviewCode(const StorageTool *t) { return t->code; }
bool storagePreviewValid(const StorageTool *t) { return t->valid != 0; }
const int32_t *storagePreviewCost(const StorageTool *t) { return t->cost; }
int32_t storageMode() { return mode; }
Window *storageWindow() { return shown.window; }

// Each event other than none recomputes the preview. Only a release acts: it shows the check's
// popup, or the lacking-stock popup, or, when shift is not held, issues the net action.
void storageMouseAt(StorageTool *t, const CGVCursor &cursor, int32_t state, bool shift, bool control) {
    if (state == GUI_MOUSE_NONE) return;
    t->cur = cursor;
    // start follows the cursor until release, so on release it holds the last hover or press
    // position.
    if (state == GUI_MOUSE_HOVER || state == GUI_MOUSE_PRESSED) t->start = cursor;
    t->rem = control;
    std::memset(t->cost, 0, sizeof t->cost);
    if (t->mode == STORAGE_MODE_DESTROY) {
        t->cursorValid = 1;
        t->code = cgvDestructionScan(&t->demolition, false);
        if (state == GUI_MOUSE_RELEASED) cgvDestructionRelease(&t->demolition, shift);
        return;
    }
    // Off the map, cursorValid stays as toolStep left it (0), so nothing is drawn.
    if (!onMap(t->scene, cursor)) return;
    t->cursorValid = 1;
    uint32_t kind = storageKind(t->mode, t->rem);
    t->code = storageCheck(t->scene, kind, t->mode, cursor, t->cost, &t->host, nullptr);
    t->valid = t->code == ST_OK;
    if (state != GUI_MOUSE_RELEASED) return;
    if (t->code) {
        char text[160];
        storageErrorText(text, sizeof text, kind, t->code);
        cgvErrorMessageAt(cursor.x, cursor.y, "%s", text);
        return;
    }
    if (!stockCovers(t->scene, t->cost)) {
        int32_t tile[2] = {cursor.x, cursor.y};
        cgvErrorMessageLacking(tile, storageKindPhrase(kind), t->cost);
        return;
    }
    // With shift held, a release shows the popups but sends nothing.
    if (shift) return;
    NetStorageBuild a{t->start, t->cur, t->mode, bool(t->rem)};
    // The release tile replaces start, so every peer checks the same tile the local check just
    // passed.
    a.start = cursor;
    cgvNetActionImpl(t->scene, &KIV_STRUCT_NetStorageBuild, &a);
}

// Builds a tool for mode m and installs it as the scene tool. Input goes through toolMouse,
// previews through toolRender and the price overlay through toolPaint, the overlay only while a
// font exists.
void storageModeSelect(CGVScene *sc, int32_t m) {
    auto *t = static_cast<StorageTool *>(disposableAllocL(__func__, VORN_SRC, __LINE__, sizeof(StorageTool)));
    std::memset(static_cast<void *>(t), 0, sizeof *t);
    disposableInitL(__func__, VORN_SRC, __LINE__, &t->d, toolDispose);
    t->d.heapBlock = t;
    t->d.name = "Storage";
    t->mode = m;
    t->scene = sc;
    // The demolition state points into this tool, so its scans write start, cur, cost and valid
    // directly.
    t->demolition = DestructionState{&t->start, &t->cur, 0, 0, 0, t->cost, &t->valid, sc};
    TRY
        sceneSetToolExt(&t->d, 0, nullptr, nullptr, toolStep, 1);
        // current and mode are set after sceneSetToolExt, so a toolDispose run for an earlier tool
        // during that call cannot reset them.
        current = t;
        mode = m;
        // Binds the tool to the open window, so closing the window ends the tool.
        if (shown.window) bindDisposal(&shown.window->c.d, &t->d);
        // Without a font, there is neither a price tag nor an overlay; toolPaint is never
        // registered.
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

// ---------------------------------------------------------------- window and toolbar

namespace {

// The toggle's pointer carries the mode as an integer.
int32_t valueOf(const void *p) { return int32_t(reinterpret_cast<intptr_t>(p)); }
// Active only while a tool exists and its mode matches.
bool modeActive(VsBool *s) { return current && mode == valueOf(s->pointer); }
// Only the destroy toggle can be disabled, and only while demolition is locked.
bool modeEnabled(VsBool *s) {
    return valueOf(s->pointer) != STORAGE_MODE_DESTROY || !(featureLock(shown.scene) & CGV_LOCK_DEMOLITION);
}
// Clicking the active mode's toggle drops the tool. Otherwise the mode is selected, except destroy
// while demolition is locked.
void modeClick(Button *b) {
    int32_t m = int32_t(b->actionData[0]);
    if (current && mode == m) {
        sceneSetTool(nullptr);
        return;
    }
    if (m == STORAGE_MODE_DESTROY && (featureLock(shown.scene) & CGV_LOCK_DEMOLITION)) return;
    storageModeSelect(shown.scene, m);
}

void modeToggle(Bar *bar, int32_t m, const Sprite *sprite, const char *tooltip) {
    ToggleButton *b = toolModeToggle(bar, uintptr_t(m), nullptr, sprite, tooltip, modeClick, modeActive, modeEnabled);
    if (oneGood(m)) {
        // The tooltips name the goods; written once, they live as long as the program.
        static char tips[CGV_RESOURCE_COUNT][128];
        // The bit index of a good's mode is its resource index; for example, m = 8 gives g = 3.
        // Each good's tooltip is formatted once into its static slot.
        uint32_t g = uint32_t(__builtin_ctz(uint32_t(m)));
        if (!tips[g][0]) {
            // A good without attributes is named "?".
            const KivValue_CGVResource *r = kivAttr_CGVResource(m);
            std::snprintf(tips[g], sizeof tips[g], "Attach a %s storage unit to a storage building or a regular industry.",
                          r ? r->displayName : "?");
        }
        b->button.label.c.tooltip = vsValue<const char *>(tips[g]);
    }
}

// The window hangs from the button that was clicked.
void toolbarClick(Button *b) { storageToggleAction(buttonScene(b), &b->label.c); }

}  // namespace

// A second call closes the open window and does nothing more; with no core in the scene, nothing
// opens. The window is built under the green palette and holds three mode toggles plus a
// four-column grid with one toggle per good. The finalizer disposes the window if construction
// throws.
void storageToggleAction(CGVScene *sc, Component *anchor) {
    if (singleWindowClose(&shown) || !coreExists(sc)) return;
    shown.scene = sc;
    PaletteScope scope(&paletteGreen);
    Window *w = windowNewL(__func__, VORN_SRC, __LINE__);
    TRY
        ExceptionFinalizer fin;
        TRY_FINALIZER(&fin, EX_ANY, w, disposeV);
        w->c.d.name = "Storage";
        w->title.text = vsValue<const char *>("Storage");
        Bar *row = buttonRow(&w->column);
        modeToggle(row, STORAGE_MODE_BUILDING, &spr.icons.storage[0],
                   "Build storage buildings.\nStorage units for specific resources must be added to provide capacity.");
        modeToggle(row, STORAGE_MODE_REMOVE_UNIT, &spr.icons.demolition[1], "Remove storage units");
        modeToggle(row, STORAGE_MODE_DESTROY, &spr.icons.demolition[0], "Destroy things");
        LinearGrid *grid = linearGridNewL(__func__, VORN_SRC, __LINE__, 4, 0);
        addTo(&w->column, &grid->c);
        // Each good's toggle uses mode 1 << g, and oneGood accepts only bits below 0x10000, so
        // this holds only while CGV_RESOURCE_COUNT is at most 16.
        for (uint32_t g = 0; g < CGV_RESOURCE_COUNT; g++) {
            Bar *cell = barNewLH(__func__, VORN_SRC, __LINE__);
            linearGridAddOrDispose(grid, &cell->c);
            modeToggle(cell, int32_t(1u << g), &spr.icons.resources[g], nullptr);
        }
        singleWindowShow(&shown, sc, w);
    END_TRY_NO_CATCH
    windowPlace(sc, w, anchor);
    // Opening the window always starts in building mode.
    storageModeSelect(sc, STORAGE_MODE_BUILDING);
}

// Adds the window's toolbar button, with toolbarUnlocked<CGV_LOCK_STORAGE> as its enabled test and
// toolbarClick as its action.
void cgvStorageBuildToolbar(Bar *bar) {
    CGVScene *scene = toolbarScene(bar);
    singleWindowToggle(&shown, scene, bar, "Storage", &spr.icons.storage[0], "Storage",
                       toolbarUnlocked<CGV_LOCK_STORAGE>, toolbarClick);
}

#include "src/tool/StorageTools.kiv"
