// The Train Core tools: the toolbar button, the Train Core window, the core placement tool
// with its confirmation and action, and the clone tool (see CoreTools.h).
#include "src/tool/CoreTools.h"

#include <cstring>

#include "Vorn/src/Memory.h"
#include "src/CGVNetMessage.h"
#include "src/CGVPaint.h"
#include "src/ErrorMessages.h"
#include "src/Map.h"
#include "src/Refusal.h"
#include "src/StepOrder.h"
#include "src/gui/Desktop.h"
#include "src/gui/MessageBox.h"
#include "src/gui/ScrollPane.h"
#include "src/gui/Window.h"
#include "src/res/ResourceSets.h"
#include "src/structures/TrainCore.h"
#include "src/tool/CardTools.h"
#include "src/tool/StructureBuild.h"
#include "src/tool/ToolKit.h"
#include "src/vehicles/Train.h"
#include "src/vehicles/TrainActions.h"
#include "src/vehicles/TrainBuild.h"
#include "src/vehicles/TrainList.h"
#include "src/SceneScreen.h"

// The source tag passed, with __func__ and __LINE__, to every allocating call in this file and to
// the Train Core constructor.
static const char VORN_SRC[] = "src/tool/CoreTools";

// Kiv descriptions of the three action payloads that this file hands to cgvNetActionImpl, one per
// network action it sends.
extern const KivDeclaration KIV_STRUCT_NetCorePlacement, KIV_STRUCT_NetCloneTrain, KIV_STRUCT_NetDelVehicles;

using namespace cgvtool;

namespace {

// One record type serves both the placement tool and the clone tool. The Disposable comes first,
// so the dispose, step and pick callbacks cast the Disposable pointer straight back to the
// CoreTool.
struct CoreTool {
    Disposable d;  // "Core Placement" or "Clone Train"
    CGVCursor cur;
    // Cleared by the tool's step callback and set again by its mouse handler from onMap. The
    // preview is painted only when a mouse event has come since the last step and its cursor was
    // on the map.
    uint8_t cursorValid;
};

// Which tool is active: CT_MODE_NONE, CT_MODE_PLACE_X or CT_MODE_PLACE_Y (placement, with the
// orientation the window's buttons pick), or CT_MODE_CLONE. The dispose callbacks set it back to
// CT_MODE_NONE.
uint32_t mode;
void forgetWindow();
bool toolOn(const CGVScene *) { return mode != CT_MODE_NONE; }
// The Train Core window's single-window record. forgetWindow and toolOn are handed to it as
// callbacks.
SingleWindow shown{nullptr, nullptr, forgetWindow, toolOn};
// The Train Core window's train list. The delete area reads its drag state. forgetWindow sets it
// to null.
TrainList *coreList;
// Set to null by placementWindowGone when the window is disposed.
Window *placementWindow;
// Set to null by confirmGone on every way the message box closes, so it is non-null only while the
// box is open.
Window *confirmWindow;
// Each tool pointer is cleared by its own dispose callback, and only when the disposed tool is the
// one stored.
CoreTool *placementTool;
CoreTool *cloneTool;
// Saved by cpMouseAt before asking, so that Yes places exactly the footprint and orientation the
// question was about, even if the cursor has moved since.
Rectangle pendingRect;  // the rectangle the confirmation asks about
bool pendingY;
const char *confirmText;  // the open confirmation's question

// The tools and the window work on the running scene, the one on the screen.
CGVScene *world() { return cgvScene; }

// The scene's core structure, seen as a TrainCore. It is null when there is none, and callers such
// as coreRows and deleteUpdate test for that.
TrainCore *core() { return reinterpret_cast<TrainCore *>(world()->coreStructure); }

}  // namespace

uint32_t ctMode() { return mode; }
Window *ctWindow() { return shown.window; }
bool cpConfirmOpen() { return confirmWindow != nullptr; }
// Returns null once the box is closed, whatever confirmText still holds.
const char *cpConfirmText() { return confirmWindow ? confirmText : nullptr; }
// Disposing the box runs confirmGone, which clears confirmWindow and confirmText.
void cpConfirmNo() {
    if (confirmWindow) dispose(&confirmWindow->c.d);
}

// A CT_CORE_SIZE square centred on the cursor tile, using integer halving. For example, a size of
// 5 at cursor x 10 starts at x 8 (5 / 2 = 2) and covers 8 to 12.
Rectangle cpRectAt(const CGVCursor &c) {
    return Rectangle{c.x - CT_CORE_SIZE / 2, c.y - CT_CORE_SIZE / 2, CT_CORE_SIZE, CT_CORE_SIZE};
}

// ---------------------------------------------------------------- the action

void netCorePlacement(CGVScene *scene, NetCorePlacement *a) {
    // A locked scene drops the action without any message.
    if (sceneFeatureLocked(scene, CGV_LOCK_CORE_PLACEMENT)) return;
    // Only the Train Core's own footprint: a peer's rectangle of another size is refused.
    if (!scene->map.tiles) return;
    if (a->rect.w != CT_CORE_SIZE || a->rect.h != CT_CORE_SIZE) {
        cgvRefuseAction(nullptr, "Train Core placement of %i x %i tiles refused\n", int(a->rect.w), int(a->rect.h));
        return;
    }
    // The final false only checks the ground; placementRender passes true for its preview. A
    // nonzero code is a reason the build cannot go ahead.
    int32_t code = structureBuildScan(scene, a->rect.x, a->rect.y, a->rect.w, a->rect.h, a->yAligned ? 1 : 0, SBT_TRAIN_CORE,
                                      nullptr, false);
    // The industry check comes after a successful scan. A failed scan still reports its own reason
    // through the branch below.
    if (code == SB_OK && !scene->coreIndustry) {
        cgvRefuseAction(nullptr, "Train Core placement without the player's industry refused\n");
        return;
    }
    if (code) {
        // Only the local player sees the error; a peer's rejected action is dropped quietly.
        if (cgvNetActionLocal) structureBuildErrorMessage(SBT_TRAIN_CORE, code);
        return;
    }
    // The new core takes the player's industry, and the orientation flag is carried from the
    // action.
    cgvTrainCoreNewL(__func__, VORN_SRC, __LINE__, scene, a->rect.x, a->rect.y, a->yAligned ? 1 : 0, scene->coreIndustry);
    playLocal(&sounds.structureBuild1);
}

// ---------------------------------------------------------------- core placement

namespace {

// Scans again before sending, because the ground may have changed while a confirmation was open.
// The handler above checks once more when the action runs. After sending, the placement tool, if
// still active, is switched off.
void issuePlacement(Rectangle r, bool y) {
    int32_t code = structureBuildScan(world(), r.x, r.y, r.w, r.h, y ? 1 : 0, SBT_TRAIN_CORE, nullptr, false);
    if (code) {
        structureBuildErrorMessage(SBT_TRAIN_CORE, code);
        return;
    }
    NetCorePlacement a{r, y};
    cgvNetActionImpl(world(), &KIV_STRUCT_NetCorePlacement, &a);
    if (placementTool) sceneSetTool(nullptr);
}

// Registered on the box window's listeners, so closing it by Yes, No, a click on the map or the
// tool's disposal always clears the pointers.
void confirmGone(Listener *, void *, int) {
    confirmWindow = nullptr;
    confirmText = nullptr;
}

// Closes the box before placing, so the placement and the tool's shutdown run with no confirmation
// left open.
void confirmYesClick(Button *b) {
    messageBoxClose(b);
    issuePlacement(pendingRect, pendingY);
}

// text is kept in confirmText for as long as the box is open, so it must outlive the box; both
// callers pass string literals. The box is bound to the placement tool so it closes together with
// the tool.
void askConfirmation(const char *text) {
    PaletteScope scope(&paletteGreen);
    MessageBox box = messageBox(&world()->screen->desktop, "Confirm Train Core placement", text, "Yes", confirmYesClick, "No",
                                messageBoxClose);
    confirmWindow = box.window;
    confirmText = text;
    Listener key{};
    key.callback = confirmGone;
    listenerAdd(&box.window->c.d.listeners, key);
    if (placementTool) bindDisposal(&placementTool->d, &box.window->c.d);
}

// Only the stored tool is forgotten, and mode is reset only from a placement mode, so a clone mode
// set meanwhile survives.
void placementDispose(Disposable *d) {
    if (placementTool == reinterpret_cast<CoreTool *>(d)) placementTool = nullptr;
    if (mode == CT_MODE_PLACE_X || mode == CT_MODE_PLACE_Y) mode = CT_MODE_NONE;
}

// Runs each step. It clears the cursor flag, then ends the tool as soon as a core exists or
// placement becomes locked, for example when a peer's placement has just landed.
void placementStep(Disposable *d) {
    reinterpret_cast<CoreTool *>(d)->cursorValid = 0;
    if (coreExists(world()) || (featureLock(world()) & CGV_LOCK_CORE_PLACEMENT)) sceneSetTool(nullptr);
}


// Paints the footprint preview under the cursor in the current orientation. The scan result is not
// needed here.
void placementRender(void *instance) {
    auto *t = static_cast<CoreTool *>(instance);
    if (!t->cursorValid) return;
    Rectangle r = cpRectAt(t->cur);
    structureBuildScan(world(), r.x, r.y, r.w, r.h, mode == CT_MODE_PLACE_Y ? 1 : 0, SBT_TRAIN_CORE, nullptr, true);
}

// Each orientation button keeps its mode value in the state pointer as an integer. The button
// shows as pressed while mode equals that value.
bool orientationPressed(VsBool *s) { return mode == uint32_t(reinterpret_cast<uintptr_t>(s->pointer)); }
void orientationClick(Button *b) { mode = uint32_t(b->actionData[0]); }

// The size field packs width in the low 16 bits and height in the high 16 bits. The Y button
// mirrors the icon by starting at s + ds and stepping -ds. For example, a 32 by 24 icon in a 40 by
// 40 button is drawn at (4, 8).
void cpModeButtonPaint(Component *c) {
    auto *b = reinterpret_cast<ToggleButton *>(c);
    const Sprite *s = &spr.icons.trainCoreL[0];
    int32_t w = int32_t(s->size & 0xFFFF), h = int32_t(s->size >> 16);
    Sprite mirrored = *s;
    if (b->button.actionData[0] == CT_MODE_PLACE_Y) {
        mirrored.s = s->s + s->ds;
        mirrored.ds = -s->ds;
    }
    paintIcon(&mirrored, 0xFFFFFFFF, (c->w - w) / 2, (c->h - h) / 2);
}

// The same mode value goes into actionData for the click and into the state pointer for the
// pressed look.
void cpModeButton(Bar *bar, uint32_t value) {
    ToggleButton *b = toggleButtonNewL(__func__, VORN_SRC, __LINE__);
    addTo(bar, &b->button.label.c);
    b->button.label.c.tooltip = vsValue<const char *>("Place the Train Core with this orientation");
    b->button.label.c.preferredSize = vsValue<Dimension>(Dimension{40, 40});
    b->button.actionData[0] = value;
    b->action = orientationClick;
    b->state.getter = orientationPressed;
    b->state.pointer = reinterpret_cast<void *>(uintptr_t(value));
    b->showState = 1;
    b->button.label.c.paint = cpModeButtonPaint;
}

void placementWindowGone(Listener *, void *, int) { placementWindow = nullptr; }

}  // namespace

// Adapts the tool input list callback to cpMouseAt, using the view's cursor and the state of mouse
// button 0.
void cpMouse(void *, CGVView *view, Point) { cpMouseAt(view->cursor, guiMouseButton(&view->c, 0)); }

// Only a release places anything. With no contract choice pending and no bonus card held, it
// places at once. Otherwise it saves the footprint and asks, with the contracts question taking
// precedence over the bonus card one. A failed scan shows its reason and asks nothing.
void cpMouseAt(const CGVCursor &cursor, int32_t state) {
    CoreTool *t = placementTool;
    // With no tool or no button activity, even the cursor is left untouched.
    if (!t || state == GUI_MOUSE_NONE) return;
    t->cur = cursor;
    t->cursorValid = onMap(world(), cursor);
    // Any press, hold or release on the map dismisses an open confirmation, counting as No.
    if ((state == GUI_MOUSE_PRESSED || state == GUI_MOUSE_HELD || state == GUI_MOUSE_RELEASED) && confirmWindow)
        dispose(&confirmWindow->c.d);
    if (state != GUI_MOUSE_RELEASED) return;
    Rectangle r = cpRectAt(cursor);
    bool y = mode == CT_MODE_PLACE_Y;
    int32_t code = structureBuildScan(world(), r.x, r.y, r.w, r.h, y ? 1 : 0, SBT_TRAIN_CORE, nullptr, false);
    if (code) {
        structureBuildErrorMessage(SBT_TRAIN_CORE, code);
        return;
    }
    CGVScene *sc = world();
    const ContractsState &cs = sc->contracts;
    pendingRect = r;
    pendingY = y;
    // Contracts count as chosen when a selection exists or choosing is not mandatory.
    bool contractsChosen = cs.selection || !cs.mandatory;
    if (contractsChosen && sc->cards.bonus.count == 0) {
        issuePlacement(r, y);
        return;
    }
    if (!contractsChosen) {
        askConfirmation(
            "You have not chosen any contracts.\nPlacing the Train Core now will result in one being chosen for "
            "you.\nIs this okay?");
        return;
    }
    // A bonus card is still held: its effects may wait for the next cycle once the core stands.
    askConfirmation(
        "You still have a bonus card available for use.\nBonus card effects may be delayed if the Train Core is "
        "placed first.\nIs this okay?");
}

// Works like the box's Yes button: it closes the box, then places the saved footprint.
void cpConfirmYes() {
    if (!confirmWindow) return;
    dispose(&confirmWindow->c.d);
    issuePlacement(pendingRect, pendingY);
}

// Starts the placement tool and, when the GUI is up, its orientation window anchored to anchor. It
// does nothing once a core exists. The tool starts in CT_MODE_PLACE_X.
void corePlacementEnable(Component *anchor) {
    CGVScene *sc = world();
    if (coreExists(world())) return;
    // The record is zero-filled so cursorValid starts at 0, and placementDispose is registered as
    // its disposal.
    CoreTool *t = disposableNewL<CoreTool>(__func__, VORN_SRC, __LINE__, [](CoreTool *n) {
        std::memset(static_cast<void *>(n), 0, sizeof *n);
        disposableInitL(__func__, VORN_SRC, __LINE__, &n->d, placementDispose);
    });
    t->d.name = "Core Placement";
    // If any step throws, the half-built tool is disposed; placementDispose then clears
    // placementTool and the mode before the exception goes on.
    TRY
        sceneSetToolExt(&t->d, 0, nullptr, nullptr, placementStep, 1);
        placementTool = t;
        mode = CT_MODE_PLACE_X;
        instanceListAdd(&sc->toolInputList, &t->d,
                        reinterpret_cast<InstanceListFn>(reinterpret_cast<void (*)()>(cpMouse)), CGV_TOOL_INPUT,
                        INSTANCE_LIST_AUTO_SEQUENCE);
        instanceListAdd(&sc->renderList, &t->d, placementRender, CGV_RENDER_SEA_PREVIEWS, INSTANCE_LIST_AUTO_SEQUENCE);
        // The orientation window is built only when a GUI font and the error-message screen exist;
        // the tool still works without it.
        if (guiState.font && sc->screen->errorMessages.screen) {
            PaletteScope scope(&paletteBlue);
            Window *w = windowNewL(__func__, VORN_SRC, __LINE__);
            w->c.d.name = "Core Placement";
            w->title.text = vsValue<const char *>("Core Placement");
            // The window and the tool close each other.
            bindDisposal(&t->d, &w->c.d);
            bindDisposal(&w->c.d, &t->d);
            Listener key{};
            key.callback = placementWindowGone;
            listenerAdd(&w->c.d.listeners, key);
            Bar *row = buttonRow(&w->column);
            cpModeButton(row, CT_MODE_PLACE_X);
            cpModeButton(row, CT_MODE_PLACE_Y);
            desktopAdd(&sc->screen->desktop, w);
            placementWindow = w;
            windowPlace(sc, w, anchor);
        }
    CATCH(EX_ANY)
        dispose(&t->d);
        RETHROW();
    END_TRY
}

// ---------------------------------------------------------------- clone tool

namespace {

// Mirrors placementDispose for the clone tool.
void cloneDispose(Disposable *d) {
    if (cloneTool == reinterpret_cast<CoreTool *>(d)) cloneTool = nullptr;
    if (mode == CT_MODE_CLONE) mode = CT_MODE_NONE;
}
// Ends the clone tool each step once there is no core or core vehicles become locked.
void cloneStep(Disposable *d) {
    reinterpret_cast<CoreTool *>(d)->cursorValid = 0;
    if (!coreExists(world()) || (featureLock(world()) & CGV_LOCK_CORE_VEHICLES)) sceneSetTool(nullptr);
}
// A release on the map tries a clone at the cursor tile. Holding control keeps the tool for more
// clones.
void cloneMouse(void *instance, CGVView *view, Point) {
    auto *t = static_cast<CoreTool *>(instance);
    int32_t state = guiMouseButton(&view->c, 0);
    if (state == GUI_MOUSE_NONE) return;
    t->cur = view->cursor;
    t->cursorValid = onMap(world(), t->cur);
    if (state == GUI_MOUSE_RELEASED && t->cursorValid) cbReleaseAt(t->cur.x, t->cur.y, controlHeld());
}
void cloneRender(void *instance) {
    auto *t = static_cast<CoreTool *>(instance);
    if (t->cursorValid) cgvPaintPreviewSquare(t->cur.x, t->cur.y, 0xFFFFFFFFu);
}
// The pick callback given to sceneSetToolExt. It receives an index into the map's trains; an index
// past the end is ignored. Holding control keeps the tool on.
void clonePick(Disposable *, uint32_t trainIndex) {
    const AList *trains = &world()->map.trains;
    if (trainIndex >= trains->count) return;
    auto *train = static_cast<Train *>(trains->data[trainIndex].p);
    NetCloneTrain a{train->id};
    cgvNetActionImpl(train->scene, &KIV_STRUCT_NetCloneTrain, &a);
    if (!controlHeld() && cloneTool) sceneSetTool(nullptr);
}

}  // namespace

// Finds the train on the tile through the map's paths; an off-map tile counts as no train. The
// error is shown at the clicked tile.
void cbReleaseAt(int32_t x, int32_t y, bool control) {
    Train *train = onMap(world(), x, y) ? cgvPathsTrainAt(&world()->map.paths, x, y) : nullptr;
    if (!train) {
        cgvErrorMessageAt(x, y, "%s", "There is no train to clone here");
        return;
    }
    NetCloneTrain a{train->id};
    cgvNetActionImpl(train->scene, &KIV_STRUCT_NetCloneTrain, &a);
    if (!control && cloneTool) sceneSetTool(nullptr);
}

// A toggle: in clone mode it ends the tool, which cloneDispose turns back to CT_MODE_NONE.
// Otherwise it starts the clone tool only while a core exists and vehicles are not locked.
void cbToggle() {
    if (mode == CT_MODE_CLONE) {
        sceneSetTool(nullptr);
        return;
    }
    if (!coreExists(world()) || (featureLock(world()) & CGV_LOCK_CORE_VEHICLES)) return;
    CGVScene *sc = world();
    CoreTool *t = disposableNewL<CoreTool>(__func__, VORN_SRC, __LINE__, [](CoreTool *n) {
        std::memset(static_cast<void *>(n), 0, sizeof *n);
        disposableInitL(__func__, VORN_SRC, __LINE__, &n->d, cloneDispose);
    });
    t->d.name = "Clone Train";
    TRY
        sceneSetToolExt(&t->d, 0, &spr.icons.cloneTrain[0], clonePick, cloneStep, 1);
        cloneTool = t;
        mode = CT_MODE_CLONE;
        instanceListAdd(&sc->toolInputList, &t->d, reinterpret_cast<InstanceListFn>(reinterpret_cast<void (*)()>(cloneMouse)),
                        CGV_TOOL_INPUT, INSTANCE_LIST_AUTO_SEQUENCE);
        instanceListAdd(&sc->renderList, &t->d, cloneRender, CGV_RENDER_TOOL_PREVIEWS, INSTANCE_LIST_AUTO_SEQUENCE);
    CATCH(EX_ANY)
        dispose(&t->d);
        RETHROW();
    END_TRY
}

// ---------------------------------------------------------------- the window

namespace {

// The label comes first, so the label's component pointer casts back to the area. hovered is
// recomputed on every update.
struct DeleteArea {
    Label label;
    uint8_t hovered;
};
DeleteArea *deleteArea;

// Both list callbacks return null while no core stands.
const AList *coreRows(TrainList *) { return core() ? &core()->depot.rows : nullptr; }
CGVDepot *coreDepotOf(TrainList *) { return core() ? &core()->depot : nullptr; }

// Looks at the centre of the core's footprint, at a height derived from its ground height. Without
// a core it does nothing.
void lookAtCore(Button *) {
    const CGVStructure *s = reinterpret_cast<const CGVStructure *>(world()->coreStructure);
    if (!s) return;
    sceneLookAt(s->x + s->width / 2.0f, s->y + s->height / 2.0f, s->groundHeight * 0.25f + 0.666f);
}
bool coreThere(VsBool *) { return coreExists(world()); }
// The look button says why it waits while there is no Train Core to look at.
const char *lookTip(VsStr *) { return coreExists(world()) ? nullptr : "You must place the Train Core first"; }

// The label's pointer holds its good's index, 0 to 15. Without the player's industry the stock
// reads 0.
int32_t stockOf(VsInt *s) {
    uint32_t g = uint32_t(reinterpret_cast<uintptr_t>(s->pointer));
    const CGVIndustry *stock = world()->coreIndustry;
    return stock ? stock->stock[g] : 0;
}
// The sun value is scaled by 2500, so a sun of 1 shows 2500.
int32_t solarWatts(VsInt *) { return int32_t(cgvMapSun() * 2500u); }

// The one toggle serves two purposes. With a core, it is pressed while the Build Trains window is
// open; before a core exists, it is pressed while placement is active.
bool buildPressed(VsBool *) { return coreExists(world()) ? buildTrainsWindow != nullptr : placementTool != nullptr; }
// Tests the lock that fits the button's current purpose: vehicles once a core exists, placement
// before.
bool buildEnabled(VsBool *) {
    return !(featureLock(world()) & (coreExists(world()) ? CGV_LOCK_CORE_VEHICLES : CGV_LOCK_CORE_PLACEMENT));
}
const Sprite *buildSprite(VsSprite *) { return coreExists(world()) ? &spr.icons.train2[0] : &spr.icons.trainCore2[0]; }
const char *buildTip(VsStr *) { return coreExists(world()) ? "Build Trains" : "Place the Train Core"; }
// With a core, it opens or closes Build Trains. Without one, it switches placement off or on.
// Nothing happens while the matching lock is set.
void buildClick(Button *b) {
    if (!buildEnabled(nullptr)) return;
    if (coreExists(world())) {
        if (buildTrainsWindow) {
            dispose(&buildTrainsWindow->c.d);
        } else {
            cgvTrainBuildWindowOpen(&b->label.c);
            // The Build Trains window is bound to close with the Train Core window.
            if (buildTrainsWindow && shown.window) bindDisposal(&shown.window->c.d, &buildTrainsWindow->c.d);
        }
    } else if (placementTool) {
        sceneSetTool(nullptr);
    } else {
        corePlacementEnable(&b->label.c);
    }
}
bool clonePressed(VsBool *) { return mode == CT_MODE_CLONE; }
bool cloneEnabled(VsBool *) { return coreExists(world()) && !(featureLock(world()) & CGV_LOCK_CORE_VEHICLES); }
void cloneClick(Button *) { cbToggle(); }

// Handles a drop of vehicles from the list. It checks, in order: a core, the vehicle lock, that
// the dragged row still holds the dragged train, that the vehicle index is in range, and that the
// train sits in the core's depot with no path. Only then does it send the delete action.
void deleteUpdate(Component *c, int32_t x, int32_t y) {
    auto *a = reinterpret_cast<DeleteArea *>(c);
    a->hovered = x >= 0 && y >= 0 && x < c->w && y < c->h;
    TrainList *list = coreList;
    // The press that began the drag is the list's, which holds the button until it is let go:
    // the area takes the release over it as the drop.
    if (!a->hovered || !list || !list->dragTrain || !guiMouseDropped(c, 0)) return;
    TrainCore *tc = core();
    if (!tc || (featureLock(world()) & CGV_LOCK_CORE_VEHICLES)) return;
    Train *train = list->dragTrain;
    const AList *rows = &tc->depot.rows;
    // The list may hold a row or train from before the depot changed; a mismatch drops the drop.
    if (list->dragRow < 0 || uint32_t(list->dragRow) >= rows->count || rows->data[list->dragRow].p != train) return;
    if (list->dragIndex < 0 || uint32_t(list->dragIndex) >= trainVehicleCount(train)) return;
    if (train->depot != &tc->depot || train->path) {
        cgvErrorMessage("%s", "Cannot delete vehicle(s) because the train is not fully inside the Train Core.");
        return;
    }
    NetDelVehicles d{train->id, uint8_t(list->dragIndex), bool(list->dragMulti)};
    cgvNetActionImpl(train->scene, &KIV_STRUCT_NetDelVehicles, &d);
}
// While a train is dragged over the area, it shows the panel colour instead of the face colour.
uint32_t deleteFace(VsColor *s) {
    auto *a = static_cast<DeleteArea *>(s->pointer);
    bool dragging = coreList && coreList->dragTrain && a->hovered;
    return dragging ? paletteBlue.colors[PALETTE_PANEL] : paletteBlue.colors[PALETTE_FACE];
}
// Wraps the area in a VsColor so painting shares deleteFace's hover rule.
void deleteBackground(Component *c, uintptr_t, uintptr_t) {
    auto *a = reinterpret_cast<DeleteArea *>(c);
    VsColor face{};
    face.pointer = a;
    paintSolid(c->w, c->h, deleteFace(&face));
}

// Clears the pointers into the closing window, so the delete area and deleteFace stop using them.
void forgetWindow() {
    coreList = nullptr;
    deleteArea = nullptr;
}

// The window hangs from the button that was clicked: a kept pointer to the toolbar's button
// could outlive it when the toolbars are built again.
void toolbarClick(Button *b) {
    // A click while the window is open closes it and does nothing else.
    if (singleWindowClose(&shown)) return;
    ctShowWindow();
    if (shown.window) windowSetAnchor(shown.window, &b->label.c, 0.0f);
    // The placement window stands under the Train Core's window, clear of it.
    if (!coreExists(world()) && !(featureLock(world()) & CGV_LOCK_CORE_PLACEMENT))
        corePlacementEnable(shown.window ? &shown.window->title.c : &b->label.c);
}

}  // namespace

// Builds the Train Core window with the look button in the title row, two rows of eight resource
// counts, power, the build, clone and delete controls, and the scrolling train list. The finalizer
// disposes the window if any step throws. The pane is registered as the shown window last, after
// the list pointers are set.
Window *ctShowWindow() {
    CGVScene *sc = world();
    PaletteScope scope(&paletteBlue);
    Window *w = windowNewL(__func__, VORN_SRC, __LINE__);
    TRY
        ExceptionFinalizer fin;
        TRY_FINALIZER(&fin, EX_ANY, w, disposeV);
        w->c.d.name = "Train Core";
        w->title.text = vsValue<const char *>("Train Core");
        ActionButton *look = actionButtonNewL(__func__, VORN_SRC, __LINE__, lookAtCore);
        look->enabled.getter = coreThere;
        look->button.label.c.tooltip.getter = lookTip;
        setLook(&look->button.label, nullptr, &spr.icons.location[0], nullptr);
        TRY
            barInsert(&w->titleRow, barCount(&w->titleRow) - 1, &look->button.label.c, 0);
        CATCH(EX_ANY)
            dispose(&look->button.label.c.d);
            RETHROW();
        END_TRY
        Bar *goods = barNewLV(__func__, VORN_SRC, __LINE__);
        goods->c.d.name = "TrainCoreResources";
        goods->background = solidBackground(0xFFA0A0A0);
        addTo(&w->column, &goods->c);
        // Two halves of eight give goods 0 to 15: the first row holds 0 to 7 and the second 8 to
        // 15.
        for (uint32_t half = 0; half < 2; half++) {
            Bar *row = barNewLH(__func__, VORN_SRC, __LINE__);
            row->spacing = 2;
            row->insets = Insets{2, 2, 2, 2};
            addTo(goods, &row->c);
            for (uint32_t g = half * 8; g < half * 8 + 8; g++) {
                IntLabel *l = intLabelNewL(__func__, VORN_SRC, __LINE__, "");
                addTo(row, &l->label.c, 1);
                l->value.getter = stockOf;
                l->value.pointer = reinterpret_cast<void *>(uintptr_t(g));
                l->label.text.getter = cgvAmountLabelText;
                l->zeroText = "0";
                l->label.icons[0].sprite = vsValue<const Sprite *>(&spr.icons.resources[g]);
                l->label.icons[0].gap = 2;
                // Resources are looked up by bit, so good 3 asks for 1 << 3 = 8. Without a match,
                // the label has no tooltip.
                const KivValue_CGVResource *r = kivAttr_CGVResource(int32_t(1u << g));
                if (r) l->label.c.tooltip = vsValue<const char *>(r->displayName);
            }
        }
        Bar *row = buttonRow(&w->column);
        IntLabel *power = intLabelNewL(__func__, VORN_SRC, __LINE__, "");
        addTo(row, &power->label.c, 1);
        power->value.getter = solarWatts;
        power->label.text.getter = cgvPowerLabelText;
        power->zeroText = "None";
        power->label.icons[0].sprite = vsValue<const Sprite *>(&spr.icons.electricity[0]);
        power->label.c.tooltip = vsValue<const char *>("Power generated by the Train Core's solar panels");
        ToggleButton *build = toggleButtonNewL(__func__, VORN_SRC, __LINE__);
        addTo(row, &build->button.label.c);
        build->button.label.c.d.name = "CoreBuildToggleButton";
        build->button.label.icons[0].sprite.getter = buildSprite;
        build->button.label.c.tooltip.getter = buildTip;
        build->state.getter = buildPressed;
        build->enabled.getter = buildEnabled;
        build->action = buildClick;
        build->showState = 1;
        ToggleButton *clone = toggleButtonNewL(__func__, VORN_SRC, __LINE__);
        addTo(row, &clone->button.label.c);
        setLook(&clone->button.label, "CloneTrainToggleButton", &spr.icons.clone2[0], "Clone an existing train");
        clone->state.getter = clonePressed;
        clone->enabled.getter = cloneEnabled;
        clone->action = cloneClick;
        clone->showState = 1;
        DeleteArea *del = componentNewL<DeleteArea>(__func__, VORN_SRC, __LINE__, [](DeleteArea *a) {
            std::memset(static_cast<void *>(a), 0, sizeof *a);
            labelInit(&a->label);
        });
        addTo(row, &del->label.c);
        setLook(&del->label, "DeleteArea", &spr.icons.scrap2[0], "Drag and drop vehicles here to dismantle them");
        del->label.c.update = deleteUpdate;
        del->label.background = Background{0, 0, deleteBackground};
        deleteArea = del;
        TrainList *list = trainListNewL(__func__, VORN_SRC, __LINE__, sc, coreRows);
        list->depot = coreDepotOf;
        ScrollPane *pane = scrollPaneNewL(__func__, VORN_SRC, __LINE__, &list->c, SCROLL_PANE_V);
        pane->c.preferredSize = vsValue<Dimension>(Dimension{336, 64});
        addTo(&w->column, &pane->c, 1);
        WindowResizer *grip = windowResizerNewL(__func__, VORN_SRC, __LINE__);
        scrollPaneSetCorner(pane, &grip->label.c);
        coreList = list;
        singleWindowShow(&shown, sc, w);
    END_TRY_NO_CATCH
    desktopCascade(&sc->screen->desktop, w);
    return w;
}

// Raises the open window, or builds a new one at the mouse. Unlike the toolbar click, it does not
// start placement.
void cgvCoreToolsShowWindow() {
    if (shown.window) {
        desktopRaise(&world()->screen->desktop, shown.window);
        return;
    }
    Window *w = ctShowWindow();
    desktopPlaceAtMouse(&world()->screen->desktop, w);
}

// The toolbar toggle for the Train Core window. Its clicks go to toolbarClick.
void cgvCoreToolsBuildToolbar(Bar *bar) {
    PaletteScope scope(&paletteBlue);
    singleWindowToggle(&shown, nullptr, bar, "TrainCoreToggleButton", &spr.icons.trainCore[0], "Train Core", nullptr,
                       toolbarClick);
}

#include "src/tool/CoreTools.kiv"
