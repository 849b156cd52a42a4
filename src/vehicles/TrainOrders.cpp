// The order editor (see TrainOrders.h).
#include "src/vehicles/TrainOrders.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Vorn/src/Exception.h"
#include "Vorn/src/glfw/glfw2.h"
#include "Vorn/src/tk/Input.h"
#include "src/CGVNetMessage.h"
#include "src/CGVPaint.h"
#include "src/CGVIDMap.h"
#include "src/Map.h"
#include "src/Resources.h"
#include "src/StepOrder.h"
#include "src/Views.h"
#include "src/Scene.h"
#include "src/gui/Bar.h"
#include "src/gui/Button.h"
#include "src/gui/Desktop.h"
#include "src/gui/Filler.h"
#include "src/gui/GUI.h"
#include "src/gui/Label.h"
#include "src/gui/Palette.h"
#include "src/gui/ScrollPane.h"
#include "src/gui/Window.h"
#include "src/res/ResourceSets.h"
#include "src/structures/Structure.h"
#include "src/vehicles/Train.h"
#include "src/vehicles/TrainActions.h"
#include "src/vehicles/TrainUI.h"
#include "src/vehicles/TrainWindowKit.h"

// Source tag passed with the function name and __LINE__ to every constructor in this file.
static const char VORN_SRC[] = "src/vehicles/TrainOrders";

// Every change to a train's orders is sent as one of these network actions through
// cgvNetActionImpl rather than being made in place.
extern const KivDeclaration KIV_STRUCT_NetOrderModify, KIV_STRUCT_NetOrderCreate, KIV_STRUCT_NetDelOrder,
    KIV_STRUCT_NetOrderSkip, KIV_STRUCT_NetOrderCopy, KIV_STRUCT_NetRetarget;

namespace {

using trainwin::popup;

using trainwin::addTo;
using trainwin::ctrlHeld;

// The selection value for no order, which is the start-of-orders row; as a delete index it clears
// the whole list.
const uint32_t NONE = 0xFFFFFFFFu;



// Null when the selection is NONE or past the last order.
TrainOrder *selectedOrder(Train *t) {
    return t->selectedOrder < trainOrderCount(t) ? trainGetOrder(t, t->selectedOrder) : nullptr;
}
// A valid order has a target that belongs to an industry; a loading order also loads or unloads.
TrainOrder *validOrder(Train *t) {
    TrainOrder *o = selectedOrder(t);
    return o && o->target && o->target->industry ? o : nullptr;
}
// Null unless the selected order is valid and its loading mode is nonzero.
TrainOrder *loadingOrder(Train *t) {
    TrainOrder *o = validOrder(t);
    return o && o->loadingMode != 0 ? o : nullptr;
}


// Sends one property change for the selected order. The callers use property 0 for the loading
// mode, 1 for the good, 2 for the wait, 4 for self-destruct, 5 for the stop marker and 6 for
// waiting for any amount.
void modify(Train *t, int8_t property, uint8_t value) {
    NetOrderModify r{t->id, t->selectedOrder, property, value};
    cgvNetActionImpl(&KIV_STRUCT_NetOrderModify, &r);
}

// Slot 0 of a button's action data holds the train and slot 1 its value, as set by finish.
Train *buttonTrain(Button *b) { return reinterpret_cast<Train *>(b->actionData[0]); }
uint32_t buttonValue(Button *b) { return uint32_t(b->actionData[1]); }
// The getters' pointer is the button, which carries the train and its value.
Train *sourceTrain(void *button) { return buttonTrain(static_cast<Button *>(button)); }
uint32_t sourceValue(void *button) { return buttonValue(static_cast<Button *>(button)); }

// ---------------------------------------------------------------- rows

// Row i: userData[0] the train, userData[1] the index (NONE for the start row).
Train *rowTrain(Component *c) { return reinterpret_cast<Train *>(c->userData[0]); }
// Rows are read by index, so a row always shows whatever order currently sits at that position.
uint32_t rowIndex(Component *c) { return uint32_t(c->userData[1]); }

// The buffer is static and shared by all rows; the text stays valid only until the next row is
// drawn.
const char *rowText(VsStr *s) {
    static char text[160];
    auto *c = static_cast<Component *>(s->pointer);
    return cgvOrderRowText(rowTrain(c), rowIndex(c), text, sizeof text);
}
// An order whose target is gone is drawn in red.
uint32_t rowColour(VsColor *s) {
    auto *c = static_cast<Component *>(s->pointer);
    Train *t = rowTrain(c);
    uint32_t i = rowIndex(c);
    if (i < trainOrderCount(t) && !trainGetOrder(t, i)->target) return 0xFFFF0000u;
    return paletteColor(PALETTE_BUTTON_TEXT);
}
// The current order gets the engine icon, only in mode 0 and only while that index exists.
const Sprite *rowIcon(VsSprite *s) {
    auto *c = static_cast<Component *>(s->pointer);
    Train *t = rowTrain(c);
    return t->mode == 0 && rowIndex(c) == t->currentOrder && rowIndex(c) < trainOrderCount(t) ? &spr.icons.miniloco[0]
                                                                                             : nullptr;
}
// The start row counts as selected whenever the selection is past the end, including NONE.
bool rowSelected(Component *c) {
    Train *t = rowTrain(c);
    uint32_t i = rowIndex(c);
    return i == NONE ? t->selectedOrder >= trainOrderCount(t) : t->selectedOrder == i;
}
void rowBackground(Component *c, uintptr_t, uintptr_t) {
    paintSolid(c->w, c->h, rowSelected(c) ? paletteColor(PALETTE_SELECTED) : paletteColor(PALETTE_PANEL));
}
// A press selects the row; pressing the start row sets the selection to NONE.
void rowUpdate(Component *c, int32_t, int32_t) {
    if (guiMouseButton(c, 0) == GUI_MOUSE_PRESSED) rowTrain(c)->selectedOrder = rowIndex(c);
}

// Each getter receives the label's own component, through which it reads back the train and index
// stored in userData.
Label *newRow(Train *t, uint32_t index) {
    Label *l = labelNewL("obToggle", VORN_SRC, __LINE__);
    l->c.userData[0] = reinterpret_cast<uintptr_t>(t);
    l->c.userData[1] = index;
    l->c.update = rowUpdate;
    l->c.componentAt = componentAtSelf;
    l->text.getter = rowText;
    l->text.pointer = &l->c;
    l->textColor.getter = rowColour;
    l->textColor.pointer = &l->c;
    l->icons[0].sprite.getter = rowIcon;
    l->icons[0].sprite.pointer = &l->c;
    l->icons[0].gap = 4;
    l->alignX = 0.0f;
    l->background = Background{0, 0, rowBackground};
    return l;
}

// The rows follow the order list: one per order, read by index; a selection past the end
// moves to the last order.
void listUpdate(Component *c, int32_t x, int32_t y) {
    auto *bar = reinterpret_cast<Bar *>(c);
    Train *t = reinterpret_cast<Train *>(c->userData[0]);
    uint32_t n = trainOrderCount(t);
    while (barCount(bar) > n) dispose(&barGet(bar, barCount(bar) - 1)->d);
    while (barCount(bar) < n) addTo(bar, &newRow(t, barCount(bar))->c, 0.0);
    // A NONE selection is left alone; example: with 3 orders a selection of 4 becomes 2, and with
    // none it becomes NONE. Five rows for three orders lose rows 4 and 3 first.
    if (t->selectedOrder != NONE && t->selectedOrder >= n) t->selectedOrder = n ? n - 1 : NONE;
    barUpdate(c, x, y);
}

// ---------------------------------------------------------------- controls

bool validEnabled(VsBool *s) { return validOrder(sourceTrain(s->pointer)) != nullptr; }
bool loadingEnabled(VsBool *s) { return loadingOrder(sourceTrain(s->pointer)) != nullptr; }
bool selectedEnabled(VsBool *s) { return selectedOrder(sourceTrain(s->pointer)) != nullptr; }
// Value 1 is the load button and 2 the unload button.
bool modeOn(VsBool *s) {
    TrainOrder *o = selectedOrder(sourceTrain(s->pointer));
    return o && o->loadingMode == sourceValue(s->pointer);
}
// Clicking the active mode sends 0 and so turns loading off; clicking the other one switches to
// it.
void modeClick(Button *b) {
    Train *t = buttonTrain(b);
    TrainOrder *o = validOrder(t);
    if (!o) return;
    modify(t, 0, uint8_t(o->loadingMode == buttonValue(b) ? 0 : buttonValue(b)));
}
// The tip names why the button is disabled, in the same order as the checks in validOrder.
const char *loadTip(VsStr *s) {
    Train *t = sourceTrain(s->pointer);
    bool load = sourceValue(s->pointer) == 1;
    TrainOrder *o = selectedOrder(t);
    if (!o) return load ? "Cannot load; No order is selected" : "Cannot unload; No order is selected";
    if (!o->target) return load ? "Cannot load; The order is invalid" : "Cannot unload; The order is invalid";
    if (!o->target->industry)
        return load ? "Cannot load; The order target is not connected to an industry"
                    : "Cannot unload; The order target is not connected to an industry";
    return load ? "Load resource(s) at this stop" : "Unload resource(s) at this stop";
}
bool anyOn(VsBool *s) {
    TrainOrder *o = selectedOrder(sourceTrain(s->pointer));
    return o && o->resourceMask == 0xFFFFFFFFu;
}
// Sends 255 as the good for an any-good order; nothing is sent unless the order loads or unloads.
void anyClick(Button *b) {
    if (loadingOrder(buttonTrain(b))) modify(buttonTrain(b), 1, 255);
}
const char *anyTip(VsStr *s) {
    TrainOrder *o = loadingOrder(sourceTrain(s->pointer));
    if (!o) return nullptr;
    return o->loadingMode == 1 ? "Load any resource(s) produced at this stop"
                               : "Unload any resource(s) accepted at this stop";
}

// The goods strip: what the train's vehicles can carry, the order's good marked.
int32_t goodsShown(VsInt *s) {
    Train *t = reinterpret_cast<Train *>(static_cast<ResourceIcons *>(s->pointer)->c.userData[0]);
    if (!validOrder(t)) return -1;
    uint32_t mask = 0;
    for (uint32_t i = 0; i < trainVehicleCount(t); i++)
        if (const RailVehicleTypeInfo *info = railVehicleTypeInfo(trainGetVehicle(t, i)->type)) mask |= info->cargoMask;
    return int32_t(mask);
}
// -1 for an any-good order or when no valid order is selected; otherwise the order's single-good
// mask.
int32_t goodMarked(VsInt *s) {
    Train *t = reinterpret_cast<Train *>(static_cast<ResourceIcons *>(s->pointer)->c.userData[0]);
    TrainOrder *o = validOrder(t);
    return o && o->resourceMask != 0xFFFFFFFFu ? int32_t(o->resourceMask) : -1;
}
bool goodsEnabled(VsBool *s) {
    Train *t = reinterpret_cast<Train *>(static_cast<ResourceIcons *>(s->pointer)->c.userData[0]);
    return loadingOrder(t) != nullptr;
}
// The bit index of a single-bit good among the low 16 bits, -1 otherwise; e.g. 8 gives 3 and 12
// gives -1.
int goodIndex(int32_t good) {
    for (int i = 0; i < 16; i++)
        if (uint32_t(good) == 1u << i) return i;
    return -1;
}
// A left click sets the selected order's good; a right click creates a new order at the selection
// with the same target and settings but this good.
void goodClick(ResourceIcons *icons, int32_t button, int32_t good) {
    Train *t = reinterpret_cast<Train *>(icons->c.userData[0]);
    TrainOrder *o = loadingOrder(t);
    int index = goodIndex(good);
    if (!o || index < 0) return;
    if (button == 0) {
        modify(t, 1, uint8_t(index));
    } else if (button == 1) {
        NetOrderCreate r{t->id,          t->selectedOrder, o->target->id,        int8_t(o->loadingMode),
                         int8_t(index),  o->waiting,       o->loadAmount,        o->selfDestruct != 0,
                         o->autoStop,    o->waitForAnyAmount != 0};
        cgvNetActionImpl(&KIV_STRUCT_NetOrderCreate, &r);
    }
}
// The text lives in a static buffer that the next tooltip overwrites.
const char *goodTip(ResourceIcons *icons, int32_t good) {
    static char text[96];
    Train *t = reinterpret_cast<Train *>(icons->c.userData[0]);
    TrainOrder *o = loadingOrder(t);
    const KivValue_CGVResource *r = kivAttr_CGVResource(good);
    if (!o || !r) return nullptr;
    std::snprintf(text, sizeof text, "Set this order to %s %s\nRight-click to add a new order",
                  o->loadingMode == 1 ? "load" : "unload", r->displayName);
    return text;
}

bool selfOn(VsBool *s) {
    TrainOrder *o = selectedOrder(sourceTrain(s->pointer));
    return o && o->selfDestruct;
}
// Same test as selfOn, taking the button pointer directly for the icon and tint getters.
bool selfSet(void *button) {
    TrainOrder *o = selectedOrder(sourceTrain(button));
    return o && o->selfDestruct;
}
const Sprite *selfIcon(VsSprite *s) { return selfSet(s->pointer) ? &spr.icons.x[0] : &spr.icons.dash[0]; }
uint32_t selfTint(VsColor *s) { return selfSet(s->pointer) ? 0xFFFF0000u : paletteColor(PALETTE_BUTTON_TEXT); }
// Toggles self-destruct on the selected order.
void selfClick(Button *b) {
    TrainOrder *o = selectedOrder(buttonTrain(b));
    if (o) modify(buttonTrain(b), 4, o->selfDestruct ? 0 : 1);
}
bool anyAmountOn(VsBool *s) {
    TrainOrder *o = selectedOrder(sourceTrain(s->pointer));
    return o && o->waitForAnyAmount;
}
const Sprite *anyAmountIcon(VsSprite *s) {
    TrainOrder *o = selectedOrder(sourceTrain(s->pointer));
    return &spr.icons.waitForAmount[o && o->waitForAnyAmount ? 1 : 0];
}
// Toggles waiting for any amount; only a loading order accepts it.
void anyAmountClick(Button *b) {
    TrainOrder *o = loadingOrder(buttonTrain(b));
    if (o) modify(buttonTrain(b), 6, o->waitForAnyAmount ? 0 : 1);
}
bool waitOn(VsBool *s) {
    TrainOrder *o = selectedOrder(sourceTrain(s->pointer));
    return o && o->waiting == sourceValue(s->pointer);
}
// The button's value is sent as the wait in seconds, 255 meaning without limit and 0 no wait.
void waitClick(Button *b) {
    if (loadingOrder(buttonTrain(b))) modify(buttonTrain(b), 2, uint8_t(buttonValue(b)));
}
const char *waitTip(VsStr *s) {
    static char text[96];
    TrainOrder *o = loadingOrder(sourceTrain(s->pointer));
    if (!o) return nullptr;
    const char *word = o->loadingMode == 1 ? "produced" : "accepted";
    uint32_t v = sourceValue(s->pointer);
    if (v == 255) std::snprintf(text, sizeof text, "Wait for as long as necessary for resources to be %s", word);
    else if (v == 0) std::snprintf(text, sizeof text, "Do not wait for resources to be %s", word);
    else std::snprintf(text, sizeof text, "Wait for at most %u seconds for resources to be %s", unsigned(v), word);
    return text;
}
bool autoOn(VsBool *s) {
    TrainOrder *o = selectedOrder(sourceTrain(s->pointer));
    return o && o->autoStop;
}
const Sprite *autoIcon(VsSprite *s) {
    TrainOrder *o = selectedOrder(sourceTrain(s->pointer));
    // The marker value picks the icon, clamped to slot 3; with no order slot 3 is shown as well.
    return &spr.icons.autoStop[o ? (o->autoStop < 3 ? o->autoStop : 3) : 3];
}
// A click toggles a permanent stop, a Ctrl-click a stop once.
void autoClick(Button *b) {
    TrainOrder *o = selectedOrder(buttonTrain(b));
    if (!o) return;
    uint8_t s = o->autoStop;
    // A plain click turns 0 into 2 and any other value into 0; a Ctrl-click turns 1 into 0 and any
    // other value into 1.
    modify(buttonTrain(b), 5, ctrlHeld() ? (s == 1 ? 0 : 1) : (s == 0 ? 2 : 0));
}
// Skipping needs at least two orders to move between.
bool skipEnabled(VsBool *s) { return trainOrderCount(sourceTrain(s->pointer)) > 1; }
const char *skipText(VsStr *) { return ctrlHeld() ? "Back" : "Skip"; }
void skipClick(Button *b) {
    // The Ctrl state is sent as the flag that goes back instead of forward.
    NetOrderSkip r{buttonTrain(b)->id, ctrlHeld()};
    cgvNetActionImpl(&KIV_STRUCT_NetOrderSkip, &r);
}
bool resetEnabled(VsBool *s) { return trainOrderCount(sourceTrain(s->pointer)) > 0; }
// NONE deletes every order; the Go To tool is then switched on so the next clicks on buildings add
// orders.
void resetClick(Button *b) {
    NetDelOrder r{buttonTrain(b)->id, NONE};
    cgvNetActionImpl(&KIV_STRUCT_NetDelOrder, &r);
    trainOrderToolEnable(buttonTrain(b), 1);
}
// Deleting the selected order selects the one before it.
void deleteClick(Button *b) {
    Train *t = buttonTrain(b);
    if (!selectedOrder(t)) return;
    uint32_t i = t->selectedOrder;
    NetDelOrder r{t->id, i};
    cgvNetActionImpl(&KIV_STRUCT_NetDelOrder, &r);
    // Example: deleting order 3 selects 2; deleting order 0 selects the start row.
    t->selectedOrder = i == 0 ? NONE : i - 1;
}

// Adds the button to the bar, names it, stores the train and value in its action data, and points
// its enabled getter at the button.
template <class B> B *finish(B *b, Bar *bar, const char *name, Train *t, uint32_t value, double weight) {
    addTo(bar, &b->button.label.c, weight);
    b->button.label.c.d.name = name;
    b->button.actionData[0] = reinterpret_cast<uintptr_t>(t);
    b->button.actionData[1] = value;
    b->enabled.pointer = &b->button;
    return b;
}
// A two-state button whose on state is read from the getter every paint.
ToggleButton *toggle(Bar *bar, const char *name, Train *t, uint32_t value, ButtonFn click, bool (*enabled)(VsBool *),
                     bool (*on)(VsBool *), double weight) {
    ToggleButton *b = finish(toggleButtonNewL("obToggle", VORN_SRC, __LINE__), bar, name, t, value, weight);
    b->action = click;
    b->enabled.getter = enabled;
    b->state.getter = on;
    b->state.pointer = &b->button;
    b->showState = 1;
    return b;
}
// An action button whose value slot holds 0.
ActionButton *action(Bar *bar, const char *name, Train *t, ButtonFn click, bool (*enabled)(VsBool *), double weight) {
    ActionButton *b = finish(actionButtonNewL("obToggle", VORN_SRC, __LINE__, click), bar, name, t, 0, weight);
    b->enabled.getter = enabled;
    return b;
}
// A fixed text label on the panel colour.
Label *caption(Bar *bar, const char *text) {
    Label *l = labelNewL("obToggle", VORN_SRC, __LINE__);
    addTo(bar, &l->c, 0.0);
    l->text = vsValue<const char *>(text);
    l->background = solidBackground(paletteColor(PALETTE_PANEL));
    return l;
}

// ---------------------------------------------------------------- the order tool

struct OrderTool {
    Disposable d;
    Train *train;          // cleared when the train goes
    // 1 for Go to, 2 for Copy orders, 3 for Retarget, matching the names given in
    // trainOrderToolEnable.
    uint32_t type;
    int32_t x, y;          // the tile under the mouse at the last event over the view
    // valid is cleared every step by toolStep and set again by mouse events over the view;
    // dragging lasts from press to release.
    uint8_t valid, dragging;
    // The mouse point at the press, from which the release measures the drag.
    Point press;
};

// The editor's tool per train: the train's order box window keeps it in its user word.
OrderTool *toolOf(Train *t) {
    // The tool pointer lives in the order box window's userData[1]; null without a window or after
    // the tool is gone.
    if (!t->orderBox) return nullptr;
    return reinterpret_cast<OrderTool *>(reinterpret_cast<Window *>(t->orderBox)->c.userData[1]);
}

// Runs when the tool is disposed and clears the window's slot, so toolOf stops returning the freed
// tool.
void toolGone(Listener *key, void *, int) {
    auto *t = static_cast<Train *>(key->data);
    if (t->orderBox) reinterpret_cast<Window *>(t->orderBox)->c.userData[1] = 0;
}

// Hover and press record the tile under the cursor, and a press also records the point; the
// release hands the last tile and the drag delta to trainOrderToolRelease.
void toolMouse(void *instance, CGVView *view, Point mouse) {
    auto *tool = static_cast<OrderTool *>(instance);
    int32_t state = int32_t(guiMouseButton(&view->c, 0));
    if (state == GUI_MOUSE_NONE || !tool->train) return;
    tool->valid = 1;
    if (state == GUI_MOUSE_HOVER || state == GUI_MOUSE_PRESSED) {
        tool->x = view->cursor.x, tool->y = view->cursor.y;
        if (state == GUI_MOUSE_PRESSED) {
            tool->press = mouse;
            tool->dragging = 1;
        }
        return;
    }
    if (state != GUI_MOUSE_RELEASED) return;
    tool->dragging = 0;
    trainOrderToolRelease(tool->train, tool->x, tool->y, mouse.x - tool->press.x, mouse.y - tool->press.y, ctrlHeld());
}

// Run every step; a later mouse event sets valid again.
void toolStep(Disposable *d) { reinterpret_cast<OrderTool *>(d)->valid = 0; }

// The Copy tool always copies; the Go To tool copies only while Ctrl is held.
bool copyMode(const OrderTool *tool, bool ctrl) { return tool->type == 2 || (tool->type == 1 && ctrl); }

void copyFrom(Train *t, Train *source) {
    NetOrderCopy r{t->id, source->id};
    cgvNetActionImpl(&KIV_STRUCT_NetOrderCopy, &r);
}

// A train picked by id copies its orders in copy mode, refusing the tool's own train; otherwise
// the picked train's window is shown.
void trainPicked(Disposable *d, uint32_t trainId) {
    auto *tool = reinterpret_cast<OrderTool *>(d);
    auto *picked = static_cast<Train *>(cgvIDMapGet(&cgvScene->trainIDs, trainId));
    if (!tool->train || !picked) return;
    if (copyMode(tool, ctrlHeld())) {
        if (picked == tool->train) popup("Train cannot copy orders from itself");
        else copyFrom(tool->train, picked);
        return;
    }
    cgvTrainUIShow(picked);
}

// The structure a click on the tile means: a house stands for its industry's main building.
CGVStructure *destinationAt(int32_t x, int32_t y) {
    CGVMap *map = &cgvScene->map;
    // Tiles off the map give no destination.
    if (x < 0 || y < 0 || x >= int32_t(map->width) || y >= int32_t(map->height)) return nullptr;
    CGVStructure *s = map->owners[y][x];
    if (!s || !(s->flags & CGV_STRUCT_DESTINATION)) return nullptr;
    if (s->flags & CGV_STRUCT_SHARED_INDUSTRY) return s->industry ? s->industry->owner : nullptr;
    return s;
}

// Declared here because trainOrderToolEnable and the buttons need it before its definition.
ToggleButton *toolButton(Bar *bar, const char *name, const char *text, Train *t, uint32_t type, const char *tip);

}  // namespace

// 0 when the train has no active tool.
uint32_t trainOrderToolType(Train *train) {
    OrderTool *tool = toolOf(train);
    return tool ? tool->type : 0;
}

// Type 0 clears the scene's tool, only when this train has one. Types 1 to 3 need an open order
// box and create a tool that lives no longer than the box, forgets the train when it goes,
// receives mouse input and becomes the scene's tool.
void trainOrderToolEnable(Train *train, uint32_t type) {
    if (type == 0) {
        if (toolOf(train)) sceneSetTool(nullptr);
        return;
    }
    // Only types 0 to 3 exist; any other value throws.
    if (type > 3) THROW(0xFFFF0000u, "Unreachable");
    if (!train->orderBox) return;
    auto *tool = static_cast<OrderTool *>(disposableAllocL(__func__, VORN_SRC, __LINE__, sizeof(OrderTool)));
    disposableInitL(__func__, VORN_SRC, __LINE__, &tool->d, nullptr);
    tool->d.heapBlock = tool;
    tool->d.name = type == 1 ? "Go to" : type == 2 ? "Copy orders" : "Retarget";
    tool->train = train;
    tool->type = type;
    TRY
        clearOnDispose(&tool->d, &train->d, &tool->train, sizeof tool->train);
        // The tool is disposed together with the order box.
        bindDisposal(train->orderBox, &tool->d);
        Listener key{};
        key.callback = toolGone;
        key.data = train;
        key.other = &train->d;
        listenerAdd(&tool->d.listeners, key);
        // toolMouse is registered in the scene's tool input list with this tool as its instance.
        instanceListAdd(&cgvScene->toolInputList, &tool->d,
                        reinterpret_cast<InstanceListFn>(reinterpret_cast<void (*)()>(toolMouse)), CGV_TOOL_INPUT,
                        INSTANCE_LIST_AUTO_SEQUENCE);
        sceneSetToolExt(&tool->d, 0, type == 2 ? &spr.icons.orderCopy[0] : &spr.icons.goTo[0], trainPicked, toolStep, 1);
    // On failure the half-built tool is disposed and the exception passed on; the window's slot is
    // set only after success.
    CATCH(EX_ANY)
        dispose(&tool->d);
        RETHROW();
    END_TRY
    reinterpret_cast<Window *>(train->orderBox)->c.userData[1] = reinterpret_cast<uintptr_t>(tool);
}

// Acts on the mouse release of the train's tool: copies orders from a train on the tile, adds an
// order for the building under the cursor, or retargets the selected order.
void trainOrderToolRelease(Train *t, int32_t x, int32_t y, int32_t dx, int32_t dy, bool ctrl) {
    OrderTool *tool = toolOf(t);
    if (!tool) return;
    // The first train on a path that covers the tile, other than this one, gives its orders and
    // ends the tool; finding only this train gives the self message.
    if (copyMode(tool, ctrl)) {
        bool self = false;
        const AList &trains = cgvScene->map.trains;
        for (uint32_t i = 0; i < trains.count; i++) {
            auto *other = static_cast<Train *>(trains.data[i].p);
            if (!other->path || !trainCoversTile(other, x, y)) continue;
            if (other == t) {
                self = true;
                continue;
            }
            copyFrom(t, other);
            sceneSetTool(nullptr);
            return;
        }
        popup(self ? "Train cannot copy orders from itself" : "That is not a train to copy orders from");
        return;
    }
    CGVStructure *target = destinationAt(x, y);
    if (!target) {
        popup("That is not a valid destination building");
        return;
    }
    uint32_t mode = 0, stop = 0;
    // A drag counts as vertical when |dy| > |dx| / 2: up past 16 loads (1), down past 16 unloads
    // (2); a sideways drag past 32 sets the stop marker to 2. Example: dx 10, dy -40 loads; dx 50,
    // dy 10 stops.
    int32_t ax = dx < 0 ? -dx : dx, ay = dy < 0 ? -dy : dy;
    if (ay > ax / 2) mode = dy > 16 ? 2 : dy < -16 ? 1 : 0;
    else if (ax > 32) stop = 2;
    if (tool->type == 1) {
        // Loading or unloading needs an industry behind the building; a plain visit does not.
        if (mode != 0 && !target->industry) {
            popup(mode == 1 ? "Loading is not possible at this destination building"
                            : "Unloading is not possible at this destination building");
            return;
        }
        // The new order takes no specific good (-1) and uses the drag's mode and stop marker.
        NetOrderCreate r{t->id, t->selectedOrder, target->id, int8_t(mode), int8_t(-1), 3, 255, false, uint8_t(stop), false};
        cgvNetActionImpl(&KIV_STRUCT_NetOrderCreate, &r);
        // The new order follows the selected one and becomes the selection.
        t->selectedOrder = t->selectedOrder < trainOrderCount(t) ? t->selectedOrder + 1 : 0;
        // The selection is clamped to the list, e.g. NONE becomes 0 and stays there once the order
        // exists; an empty list gives NONE.
        if (t->selectedOrder >= trainOrderCount(t)) t->selectedOrder = trainOrderCount(t) ? trainOrderCount(t) - 1 : NONE;
        return;
    }
    if (t->selectedOrder >= trainOrderCount(t)) {
        popup("Cannot retarget because no order is selected");
        return;
    }
    // The Ctrl state is sent with the retarget, which changes every order with this target rather
    // than only the selected one.
    NetRetarget r{t->id, t->selectedOrder, target->id, ctrl};
    cgvNetActionImpl(&KIV_STRUCT_NetRetarget, &r);
    sceneSetTool(nullptr);
}

namespace {

// A tool button is on while the train's active tool has its type.
bool toolOn(VsBool *s) { return trainOrderToolType(sourceTrain(s->pointer)) == sourceValue(s->pointer); }
bool retargetEnabled(VsBool *s) { return selectedOrder(sourceTrain(s->pointer)) != nullptr; }
bool alwaysEnabled(VsBool *) { return true; }
// Clicking the active tool's button turns it off; any other click switches to that tool.
void toolClick(Button *b) {
    Train *t = buttonTrain(b);
    trainOrderToolEnable(t, trainOrderToolType(t) == buttonValue(b) ? 0 : buttonValue(b));
}

// Retarget is enabled only with an order selected; the other tools always are.
ToggleButton *toolButton(Bar *bar, const char *name, const char *text, Train *t, uint32_t type, const char *tip) {
    ToggleButton *b = toggle(bar, name, t, type, toolClick, type == 3 ? retargetEnabled : alwaysEnabled, toolOn, 1.0);
    b->button.label.text = vsValue<const char *>(text);
    b->button.label.c.tooltip = vsValue<const char *>(tip);
    return b;
}

}  // namespace

// Builds the row text into the caller's buffer; the start row and invalid orders return fixed
// strings instead. A loading order reads like "Unload 3 <good> at the <name>"; otherwise "Stop at"
// or "Go to" and the name.
const char *cgvOrderRowText(Train *t, uint32_t index, char *buffer, uint32_t size) {
    if (index == NONE) return "< Start of orders >";
    if (index >= trainOrderCount(t)) return "";
    const TrainOrder *o = trainGetOrder(t, index);
    if (!o->target) return "< Invalid order >";
    char word[64];
    if (o->loadingMode != 0 && o->target->industry) {
        const char *verb = o->loadingMode == 1 ? "Load" : "Unload";
        const KivValue_CGVResource *r =
            o->resourceMask != 0xFFFFFFFFu ? kivAttr_CGVResource(int32_t(o->resourceMask)) : nullptr;
        char amount[16] = "";
        // An amount of 255 shows no number; otherwise loadAmount + 1 capped at the vehicle count,
        // e.g. 2 with 5 vehicles shows 3 and 9 with 5 vehicles shows 5.
        if (o->loadAmount < 255) {
            uint32_t n = std::min<uint32_t>(uint32_t(o->loadAmount) + 1, trainVehicleCount(t));
            std::snprintf(amount, sizeof amount, " %u", unsigned(n));
        }
        std::snprintf(word, sizeof word, "%s%s%s%s at", verb, amount, r ? " " : "", r ? r->displayName : "");
    } else {
        std::snprintf(word, sizeof word, "%s", o->autoStop ? "Stop at" : "Go to");
    }
    // Targets with flag bit 0x4000 get "the" before their name; an unnamed target gives an empty
    // name.
    std::snprintf(buffer, size, "%s %s%s", word, (o->target->flags & 0x4000) ? "the " : "",
                  o->target->d.name ? o->target->d.name : "");
    return buffer;
}

// Closes the order window when it is open; otherwise builds it, ties its life to the train, places
// it at the mouse, and turns on the Go To tool for a train with no orders.
void obToggle(Train *train) {
    CGVScene *sc = cgvScene;
    if (train->orderBox) {
        dispose(train->orderBox);
        return;
    }
    // The grey palette applies to the widgets built while the scope lasts.
    trainwin::PaletteScope scope(&paletteGrey);
    Window *w = windowNewL("obToggle", VORN_SRC, __LINE__);
    TRY
        ExceptionFinalizer fin;
        // Any exception before the end of the block disposes the half-built window.
        TRY_FINALIZER(&fin, EX_ANY, w, disposeV);
        w->c.d.name = "OrderEditor";
        w->title.text = vsValue<const char *>("Orders");

        Bar *column = barNewLV("obToggle", VORN_SRC, __LINE__);
        column->background = solidBackground(paletteColor(PALETTE_PANEL));
        ScrollPane *pane = scrollPaneNewL("obToggle", VORN_SRC, __LINE__, &column->c, SCROLL_PANE_V);
        addTo(&w->column, &pane->c, 1.0);
        // The getter is cleared so the fixed preferred size is used.
        pane->c.preferredSize.getter = nullptr;
        pane->c.preferredSize.value = Dimension{240, 128};
        // The start row comes first, with index NONE, above the list that follows the orders.
        addTo(column, &newRow(train, NONE)->c, 0.0);
        Bar *list = barNewLV("obToggle", VORN_SRC, __LINE__);
        addTo(column, &list->c, 0.0);
        list->c.d.name = "OrderList";
        // listUpdate reads the train from here to add and remove rows.
        list->c.userData[0] = reinterpret_cast<uintptr_t>(train);
        list->c.update = listUpdate;
        Filler *rest = fillerNewL("obToggle", VORN_SRC, __LINE__);
        addTo(column, &rest->c, 1.0);

        Bar *loading = barNewLH("obToggle", VORN_SRC, __LINE__);
        addTo(&w->column, &loading->c, 0.0);
        loading->background = solidBackground(paletteColor(PALETTE_PANEL));
        caption(loading, "Loading:");
        // The load button carries value 1 and the unload button value 2, the loading modes they
        // send.
        for (uint32_t v : {1u, 2u}) {
            ToggleButton *b = toggle(loading, v == 1 ? "LoadButton" : "UnloadButton", train, v, modeClick, validEnabled,
                                     modeOn, 0.0);
            b->button.label.icons[0].sprite = vsValue<const Sprite *>(&spr.icons.loadUnload[v == 1 ? 1 : 0]);
            b->button.label.c.tooltip.getter = loadTip;
            b->button.label.c.tooltip.pointer = &b->button;
        }
        ResourceIcons *goods = resourceIconsNewL("obToggle", VORN_SRC, __LINE__);
        addTo(loading, &goods->c, 1.0);
        goods->c.d.name = "LoadResource";
        goods->c.userData[0] = reinterpret_cast<uintptr_t>(train);
        goods->shownGoods.getter = goodsShown;
        goods->shownGoods.pointer = goods;
        goods->selectedGood.getter = goodMarked;
        goods->selectedGood.pointer = goods;
        goods->enabled.getter = goodsEnabled;
        goods->enabled.pointer = goods;
        goods->onClick = goodClick;
        goods->tooltipText = goodTip;
        ToggleButton *any = toggle(loading, "LoadAnyResource", train, 0, anyClick, loadingEnabled, anyOn, 0.0);
        any->button.label.icons[0].sprite = vsValue<const Sprite *>(&spr.icons.anyCargo[0]);
        any->button.label.c.tooltip.getter = anyTip;
        any->button.label.c.tooltip.pointer = &any->button;

        Bar *amount = barNewLH("obToggle", VORN_SRC, __LINE__);
        addTo(&w->column, &amount->c, 0.0);
        Filler *gap = fillerNewL("obToggle", VORN_SRC, __LINE__);
        addTo(amount, &gap->c, 1.0);
        ToggleButton *self = toggle(amount, "SelfDestructButton", train, 0, selfClick, selectedEnabled, selfOn, 0.0);
        self->button.label.icons[0].sprite.getter = selfIcon;
        self->button.label.icons[0].sprite.pointer = &self->button;
        self->button.label.icons[0].tint.getter = selfTint;
        self->button.label.icons[0].tint.pointer = &self->button;
        self->button.label.c.tooltip = vsValue<const char *>("Toggle whether to remove this order on completion.");

        Bar *wait = barNewLH("obToggle", VORN_SRC, __LINE__);
        addTo(&w->column, &wait->c, 0.0);
        caption(wait, "Wait for:");
        ToggleButton *forAny = toggle(wait, "WaitForAmount", train, 0, anyAmountClick, loadingEnabled, anyAmountOn, 0.0);
        forAny->button.label.icons[0].sprite.getter = anyAmountIcon;
        forAny->button.label.icons[0].sprite.pointer = &forAny->button;
        const struct {
            const char *name;
            uint32_t value;
        } waits[] = {{"Infinity", 255}, {"0", 0}, {"3", 3}, {"10", 10}, {"30", 30}, {"90", 90}};
        for (const auto &wv : waits) {
            ToggleButton *b = toggle(wait, wv.name, train, wv.value, waitClick, loadingEnabled, waitOn, 1.0);
            if (wv.value == 255) {
                b->button.label.icons[0].sprite = vsValue<const Sprite *>(&spr.icons.inf[0]);
            } else {
                b->button.label.text = vsValue<const char *>(wv.name);
                b->button.label.icons[1].sprite = vsValue<const Sprite *>(&spr.icons.timeUnit[0]);
            }
            b->button.label.c.tooltip.getter = waitTip;
            b->button.label.c.tooltip.pointer = &b->button;
        }
        ToggleButton *stop = toggle(wait, "AutoStopButton", train, 0, autoClick, selectedEnabled, autoOn, 0.0);
        stop->button.label.icons[0].sprite.getter = autoIcon;
        stop->button.label.icons[0].sprite.pointer = &stop->button;
        stop->button.label.c.tooltip = vsValue<const char *>(
            "Toggle whether to stop after completing this order.\nCtrl-click to make the stop-marker temporary.");

        addTo(&w->column, &separatorNewLH("obToggle", VORN_SRC, __LINE__, paletteColor(PALETTE_FACE))->c, 0.0);
        Bar *edits = barNewLH("obToggle", VORN_SRC, __LINE__);
        addTo(&w->column, &edits->c, 0.0);
        ActionButton *skip = action(edits, "SkipButton", train, skipClick, skipEnabled, 1.0);
        skip->button.label.text.getter = skipText;
        skip->button.label.c.tooltip = vsValue<const char *>(
            "Make the train go skip to the next order immediately.\nCtrl-click to go to the previous order instead.");
        ActionButton *reset = action(edits, "ResetButton", train, resetClick, resetEnabled, 1.0);
        reset->button.label.text = vsValue<const char *>("Reset");
        reset->button.label.c.tooltip = vsValue<const char *>("Start over from an empty order list.");
        ActionButton *del = action(edits, "DeleteButton", train, deleteClick, selectedEnabled, 1.0);
        del->button.label.text = vsValue<const char *>("Delete");
        del->button.label.c.tooltip = vsValue<const char *>("Delete the selected order.");
        Bar *tools = barNewLH("obToggle", VORN_SRC, __LINE__);
        addTo(&w->column, &tools->c, 0.0);
        toolButton(tools, "RetargetButton", "Retarget", train, 3,
                   "Change where to go for the selected order.\nCtrl-click to change every instance of this target "
                   "structure in the list.");
        toolButton(tools, "CopyButton", "Copy From", train, 2,
                   "Press this button, then click on another train to copy its order list.");
        toolButton(tools, "GoToButton", "Go To", train, 1,
                   "Press this button, then click on a building to add an order to go there.\nAlternatively, "
                   "ctrl-click on another train to copy its order list.\nDrag up from a building to load, down to "
                   "unload, or sideways to stop there.\n");
        addTo(tools, &windowResizerNewL("obToggle", VORN_SRC, __LINE__)->label.c, 0.0);

        // The window closes with the train's window when that exists, otherwise with the train.
        bindDisposal(train->window ? train->window : &train->d, &w->c.d);
        // orderBox is cleared when the window is disposed, so obToggle and toolOf see it closed.
        clearOnDispose(&train->d, &w->c.d, &train->orderBox, sizeof train->orderBox);
        desktopAdd(&sc->desktop, w);
    END_TRY_NO_CATCH
    train->orderBox = &w->c.d;
    // A new window starts with the start row selected, so new orders go to the front.
    train->selectedOrder = NONE;
    desktopPlaceAtMouse(&sc->desktop, w);
    desktopRaise(&sc->desktop, w);
    if (trainOrderCount(train) == 0) trainOrderToolEnable(train, 1);
}
