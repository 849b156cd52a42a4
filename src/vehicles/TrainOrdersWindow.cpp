// The order editor (see TrainOrdersWindow.h).
#include "src/vehicles/TrainOrdersWindow.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Vorn/src/Exception.h"
#include "Vorn/src/glfw/glfw2.h"
#include "src/CGVArt.h"
#include "Vorn/src/tk/Input.h"
#include "src/CGVNetMessage.h"
#include "src/CGVPaint.h"
#include "src/CGVIDMap.h"
#include "src/Map.h"
#include "src/Resources.h"
#include "src/StepOrder.h"
#include "src/Views.h"
#include "src/Scene.h"
#include "src/SceneScreen.h"
#include "src/gui/Bar.h"
#include "src/gui/Button.h"
#include "src/gui/Desktop.h"
#include "src/gui/Filler.h"
#include "src/gui/GUI.h"
#include "src/gui/GuiGL.h"
#include "src/gui/Label.h"
#include "src/gui/Palette.h"
#include "src/gui/ScrollPane.h"
#include "src/gui/Sprite.h"
#include "src/gui/Window.h"
#include "src/res/ResourceSets.h"
#include "src/structures/Structure.h"
#include "src/vehicles/Train.h"
#include "src/vehicles/TrainActions.h"
#include "src/vehicles/TrainUI.h"
#include "src/vehicles/TrainWindowKit.h"

// The source name passed with __LINE__ to every allocation call in this file, together with the
// caller name, to tag what each allocation came from.
static const char VORN_SRC[] = "src/vehicles/TrainOrdersWindow";

// Descriptors of the action structs this file sends through cgvNetActionImpl; each one is paired
// with its struct at the call site.
extern const KivDeclaration KIV_STRUCT_NetOrderModify, KIV_STRUCT_NetOrderCreate, KIV_STRUCT_NetDelOrder,
    KIV_STRUCT_NetOrderSkip, KIV_STRUCT_NetOrderCopy, KIV_STRUCT_NetRetarget;

namespace {

using trainwin::popup;

using trainwin::addTo;
using trainwin::ctrlHeld;

// Index of the "< Start of orders >" row and of "no order selected". As a delete index
// (resetClick), it asks for every order to be removed.
const uint32_t NONE = 0xFFFFFFFFu;



// NONE and any index at or past the order count give null, so callers can use this one check for
// "an order is selected".
TrainOrder *selectedOrder(Train *t) {
    return t->selectedOrder < trainOrderCount(t) ? trainGetOrder(t, t->selectedOrder) : nullptr;
}
// A valid order has a target that belongs to an industry; a loading order also loads or unloads.
TrainOrder *validOrder(Train *t) {
    // Builds on selectedOrder, so it is also null while no order is selected.
    TrainOrder *o = selectedOrder(t);
    return o && o->target && o->target->industry ? o : nullptr;
}
TrainOrder *loadingOrder(Train *t) {
    // loadingMode 1 loads and 2 unloads (see orderPaint); 0 is a plain go-to or stop order.
    TrainOrder *o = validOrder(t);
    return o && o->loadingMode != 0 ? o : nullptr;
}

// The tooltip of a loading control while no loading order is selected: why it is disabled.
const char *const NO_LOADING_ORDER = "Select an order that loads or unloads first";


// Changes one field of the selected order, only by sending an action. Callers pass property 0 for
// the loading mode, 1 the good (255 any), 2 waiting, 3 amount, 4 self-destruct, 5 auto-stop and 6
// wait-for-any-amount.
void modify(Train *t, int8_t property, uint8_t value) {
    NetOrderModify r{t->id, t->selectedOrder, property, value};
    cgvNetActionImpl(t->scene, &KIV_STRUCT_NetOrderModify, &r);
}

// finish stores the train in actionData[0] and the button's value in actionData[1]. These two
// accessors read them back.
Train *buttonTrain(Button *b) { return reinterpret_cast<Train *>(b->actionData[0]); }
uint32_t buttonValue(Button *b) { return uint32_t(b->actionData[1]); }
// The getters' pointer is the button, which carries the train and its value.
Train *sourceTrain(void *button) { return buttonTrain(static_cast<Button *>(button)); }
// The value is the per-button constant: 1 or 2 for the load and unload buttons, and the seconds
// (255 unlimited) for the wait buttons.
uint32_t sourceValue(void *button) { return buttonValue(static_cast<Button *>(button)); }

// ---------------------------------------------------------------- the editor record

// What the editor keeps beside its window: the row under the mouse this frame, the amount
// being dragged on the scroller, and the laid-out names of the target display.
struct OrderEditor {
    // First member, so editorDispose can cast the Disposable straight back to the record.
    Disposable d;  // bound to the editor window; its user word 0
    // Set to null through clearOnDispose when the train is disposed; hoverPaint checks for that.
    Train *train;
    uint32_t hover;  // NONE while the mouse is over no order row
    // The amount held on the scroller and the order it was dragged for. amountValue shows it only
    // while the selection still matches and the frame is before pendingUntil.
    uint32_t pendingAmount, pendingOrder;
    // Compared with scene->net.frame. Zero ends the pending display at once.
    uint64_t pendingUntil;  // network frame
    // Text layout reused by targetDisplay to paint structure names for hover and tool overlays.
    TextState names;
};

// The editor record lives in the order window's userData[0], which obToggle sets. This gives null
// while the train has no open editor.
OrderEditor *editorOf(Train *t) {
    return t && t->orderBox ? reinterpret_cast<OrderEditor *>(reinterpret_cast<Window *>(t->orderBox)->c.userData[0])
                            : nullptr;
}

// Only the names layout needs freeing here; the record's memory is the Disposable's heapBlock.
void editorDispose(Disposable *d) { textStateDestroy(&reinterpret_cast<OrderEditor *>(d)->names); }

// ---------------------------------------------------------------- rows

// Row i: userData[0] the train, userData[1] the index (NONE for the start row). The row paints
// its order in pieces: the verb, the amount, the cargo icon, then the target.
struct OrderRow {
    // First member, so the component pointer casts back to the whole row in orderPaint and
    // orderRowDispose.
    Label label;  // its text: the row's words, for its size
    TextState verb, amount;
};

// newRow stores these two words. The start row carries NONE as its index.
Train *rowTrain(Component *c) { return reinterpret_cast<Train *>(c->userData[0]); }
uint32_t rowIndex(Component *c) { return uint32_t(c->userData[1]); }

// The label measures its size from this text. The buffer is static and shared by all rows, so the
// result is only good until the next row asks.
const char *rowText(VsStr *s) {
    static char text[160];
    auto *c = static_cast<Component *>(s->pointer);
    return cgvOrderRowText(rowTrain(c), rowIndex(c), text, sizeof text);
}
// The start row counts as selected whenever the selection is past the end, including NONE.
bool rowSelected(Component *c) {
    Train *t = rowTrain(c);
    uint32_t i = rowIndex(c);
    // Example: with 3 orders and selectedOrder 5, only the start row is highlighted.
    return i == NONE ? t->selectedOrder >= trainOrderCount(t) : t->selectedOrder == i;
}
// Hover is set on any mouse state other than NONE. A press selects this row; pressing the start
// row sets NONE, so new orders go first.
void rowUpdate(Component *c, int32_t, int32_t) {
    GuiMouseState state = guiMouseButton(c, 0);
    if (state == GUI_MOUSE_NONE) return;
    if (OrderEditor *e = editorOf(rowTrain(c))) e->hover = rowIndex(c);
    if (state == GUI_MOUSE_PRESSED) rowTrain(c)->selectedOrder = rowIndex(c);
}

// The colour is ARGB: bits 16..23 red, 8..15 green, 0..7 blue, 24..31 alpha. The text is centred
// vertically in height h, and its width is returned so the caller can advance x.
int32_t drawText(TextState *ts, const char *text, int32_t x, int32_t h, uint32_t colour) {
    textStateValidate(ts, cgvArt.ubuntu12, text, 0, 0, 0.0f, 0.0f);
    guiGL.enable(GL_TEXTURE_2D);
    guiGL.color4ub(GLubyte(colour >> 16), GLubyte(colour >> 8), GLubyte(colour), GLubyte(colour >> 24));
    guiGL.pushMatrix();
    guiGL.translatef(GLfloat(x), GLfloat((h - ts->height) / 2), 0.0f);
    guiGL.textRender(&ts->mesh);
    guiGL.popMatrix();
    return ts->width;
}
// Centres the sprite vertically in h and returns its width for advancing x.
int32_t drawIcon(const Sprite *sprite, int32_t x, int32_t h) {
    paintIcon(sprite, 0xFFFFFFFFu, x, (h - spriteHeight(sprite)) / 2);
    return spriteWidth(sprite);
}

// The industry behind an order's target, or null.
CGVIndustry *orderIndustry(const TrainOrder *o) { return o && o->target ? o->target->industry : nullptr; }
// A target that trades through no station: its industry has none attached (a building with
// platforms of its own, as the Train Core, trades at them).
bool noStation(const TrainOrder *o) {
    CGVIndustry *industry = orderIndustry(o);
    // CGV_STRUCT_PLATFORMS excludes structures that carry their own platforms, so only a
    // station-less industry without platforms is flagged.
    return industry && industry->stationCount == 0 && !(o->target->flags & CGV_STRUCT_PLATFORMS);
}

// Paints a row piece by piece, advancing x after each piece. It paints the same words as
// cgvOrderRowText, but with icons in place of some words.
void orderPaint(Component *c) {
    auto *r = reinterpret_cast<OrderRow *>(c);
    Train *t = rowTrain(c);
    uint32_t i = rowIndex(c);
    // The highlight follows rowSelected, so it moves as soon as selectedOrder changes.
    paintSolid(c->w, c->h, rowSelected(c) ? paletteColor(PALETTE_SELECTED) : paletteColor(PALETTE_PANEL));
    const Sprite *loco = &spr.icons.miniloco[0];
    // Text starts past the loco icon's width plus 4 on every row, so rows line up whether or not
    // the loco is shown.
    int32_t x = spriteWidth(loco) + 4, h = c->h;
    uint32_t ink = paletteColor(PALETTE_BUTTON_TEXT);
    char text[192];
    // Rows past the end paint nothing but the background. This can happen for a frame before
    // listUpdate trims them; only the start row has text.
    if (i >= trainOrderCount(t)) {
        if (i == NONE) drawText(&r->label.textState, "< Start of orders >", x, h, ink);
        return;
    }
    const TrainOrder *o = trainGetOrder(t, i);
    // The loco icon marks the order the train is currently running, and only while t->mode is 0.
    if (t->mode == 0 && t->currentOrder == i) drawIcon(loco, 0, h);
    if (!o->target) {
        drawText(&r->label.textState, "< Invalid order >", x, h, 0xFFFF0000u);
        return;
    }
    CGVIndustry *industry = o->target->industry;
    // Warning icon for a target with no station, the same case rowTip explains.
    if (noStation(o)) x += drawIcon(&spr.icons.status[6], x, h) + 2;
    const char *word;
    if (o->loadingMode != 0 && industry) {
        x += drawText(&r->verb, o->loadingMode == 1 ? "Load" : "Unload", x, h, ink) + 3;
        // loadAmount 255 means "Full" and shows no car count. Otherwise the count is loadAmount +
        // 1, capped at the train's length: loadAmount 2 on a 2-car train shows "2".
        if (o->loadAmount < 255) {
            x += drawIcon(&spr.icons.minicar[0], x, h);
            std::snprintf(text, sizeof text, "%u",
                          unsigned(std::min<uint32_t>(uint32_t(o->loadAmount) + 1, trainVehicleCount(t))));
            x += drawText(&r->amount, text, x, h, ink) + 3;
        }
        // A specific good shows its icon. kivIndex must land in 0..15, the size of the resource
        // icon table, or no icon is drawn.
        if (o->resourceMask != 0xFFFFFFFFu) {
            int32_t g = kivIndex_CGVResource(int32_t(o->resourceMask));
            if (g >= 0 && g < 16) x += drawIcon(&spr.icons.resources[g], x, h) + 3;
        } else if (!(o->loadingMode == 1 ? industry->outputMask : industry->inputMask)) {
            x += drawIcon(&spr.icons.status[5], x, h) + 3;
        }
        word = "at";
    } else {
        word = o->autoStop ? "Stop at" : "Go to";
    }
    // Structures flagged CGV_STRUCT_COMMON_NOUN get "the " before their name; a missing name
    // becomes empty.
    std::snprintf(text, sizeof text, "%s %s%s", word, (o->target->flags & CGV_STRUCT_COMMON_NOUN) ? "the " : "",
                  o->target->d.name ? o->target->d.name : "");
    drawText(&r->label.textState, text, x, h, ink);
}

// Why a loading order for any good may move nothing.
const char *rowTip(VsStr *s) {
    auto *c = static_cast<Component *>(s->pointer);
    Train *t = rowTrain(c);
    uint32_t i = rowIndex(c);
    if (i >= trainOrderCount(t)) return nullptr;
    const TrainOrder *o = trainGetOrder(t, i);
    // Tips exist only for loading orders set to any good, since those are the ones whose cargo
    // depends on the target.
    if (!o->target || o->loadingMode == 0 || o->resourceMask != 0xFFFFFFFFu) return nullptr;
    CGVIndustry *industry = o->target->industry;
    // Checks run in this order, and the first reason that applies is the one shown.
    if (!industry) return "The target building is not an industry;\nLoading/unloading is not possible here";
    if (noStation(o)) return "There are no train stations attached to the target";
    if (o->loadingMode == 1 && !industry->outputMask)
        return "The target building does not produce anything;\nPlease specify a resource to load";
    if (o->loadingMode == 2 && !industry->inputMask)
        return "The target building does not consume anything;\nPlease specify a resource to unload";
    return nullptr;
}

// Destroys the two extra text layouts, then hands off to labelDispose for the label's own
// teardown.
void orderRowDispose(Disposable *d) {
    auto *r = reinterpret_cast<OrderRow *>(d);
    textStateDestroy(&r->verb);
    textStateDestroy(&r->amount);
    labelDispose(d);
}

// Creates a row for order index (NONE for the start row). It wires update, paint, text and tooltip
// callbacks that all read the train and index back from userData.
Label *newRow(Train *t, uint32_t index) {
    OrderRow *r = componentNewL<OrderRow>("obToggle", VORN_SRC, __LINE__, [](OrderRow *row) {
        // The zero fill runs before labelInit, so verb and amount start as empty text states that
        // orderRowDispose can destroy.
        std::memset(static_cast<void *>(row), 0, sizeof *row);
        labelInit(&row->label);
        // Replaces the label's dispose so the extra text states are freed before the label itself.
        row->label.c.d.dispose = orderRowDispose;
    });
    Label *l = &r->label;
    l->c.userData[0] = reinterpret_cast<uintptr_t>(t);
    l->c.userData[1] = index;
    l->c.update = rowUpdate;
    l->c.paint = orderPaint;
    // componentAtSelf makes the row take hits as a whole, so rowUpdate sees clicks anywhere on it.
    l->c.componentAt = componentAtSelf;
    l->text.getter = rowText;
    l->text.pointer = &l->c;
    l->font = cgvArt.ubuntu12;
    // Leaves room on the left for the loco icon that orderPaint draws at x 0.
    l->insets.left = spriteWidth(&spr.icons.miniloco[0]) + 4;
    l->c.tooltip.getter = rowTip;
    l->c.tooltip.pointer = &l->c;
    return l;
}

// The rows follow the order list: one per order, read by index; a selection past the end
// moves to the last order. The hover index is valid only while the mouse is over a row.
void listUpdate(Component *c, int32_t x, int32_t y) {
    // userData[0] of the list holds the train, set in obToggle.
    auto *bar = reinterpret_cast<Bar *>(c);
    Train *t = reinterpret_cast<Train *>(c->userData[0]);
    // Rows are removed from the end and added with index barCount. Every row's index therefore
    // always equals its position, and a row shows whatever order now sits at that index.
    uint32_t n = trainOrderCount(t);
    while (barCount(bar) > n) dispose(&barGet(bar, barCount(bar) - 1)->d);
    while (barCount(bar) < n) addTo(bar, &newRow(t, barCount(bar))->c, 0.0);
    // Example: 4 orders, selection 3, then two are deleted, so selection becomes 1. When no orders
    // remain it becomes NONE.
    if (t->selectedOrder != NONE && t->selectedOrder >= n) t->selectedOrder = n ? n - 1 : NONE;
    // Hover is cleared here before barUpdate lets the rows run rowUpdate. A row under the mouse
    // sets it again, and otherwise it stays NONE; reversing the order would erase every hover.
    if (OrderEditor *e = editorOf(t)) e->hover = NONE;
    // barUpdate runs the rows' update callbacks.
    barUpdate(c, x, y);
}

// ---------------------------------------------------------------- controls

bool validEnabled(VsBool *s) { return validOrder(sourceTrain(s->pointer)) != nullptr; }
// Enables controls that only mean something for a loading order, such as the good, amount and wait
// controls.
bool loadingEnabled(VsBool *s) { return loadingOrder(sourceTrain(s->pointer)) != nullptr; }
// Enables controls that any selected order has, even an invalid one, such as self-destruct and
// auto-stop.
bool selectedEnabled(VsBool *s) { return selectedOrder(sourceTrain(s->pointer)) != nullptr; }
// A load or unload button shows as on when the order's mode equals the button's value, 1 or 2.
bool modeOn(VsBool *s) {
    TrainOrder *o = selectedOrder(sourceTrain(s->pointer));
    return o && o->loadingMode == sourceValue(s->pointer);
}
// Clicking the mode that is already active clears it back to 0. Clicking the other mode switches
// to it.
void modeClick(Button *b) {
    Train *t = buttonTrain(b);
    TrainOrder *o = validOrder(t);
    if (!o) return;
    modify(t, 0, uint8_t(o->loadingMode == buttonValue(b) ? 0 : buttonValue(b)));
}
// The reason text comes from the first check that fails; otherwise it describes the button's
// action.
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
// A resourceMask of all ones means "any good".
bool anyOn(VsBool *s) {
    TrainOrder *o = selectedOrder(sourceTrain(s->pointer));
    return o && o->resourceMask == 0xFFFFFFFFu;
}
// Sends 255 for the good, which modify's callers use as "any".
void anyClick(Button *b) {
    if (loadingOrder(buttonTrain(b))) modify(buttonTrain(b), 1, 255);
}
const char *anyTip(VsStr *s) {
    TrainOrder *o = loadingOrder(sourceTrain(s->pointer));
    if (!o) return NO_LOADING_ORDER;
    return o->loadingMode == 1 ? "Load any resource(s) produced at this stop"
                               : "Unload any resource(s) accepted at this stop";
}

// The goods strip: what the train's vehicles can carry, the order's good marked.
int32_t goodsShown(VsInt *s) {
    // The strip stores the train in its userData[0], set in obToggle.
    Train *t = reinterpret_cast<Train *>(static_cast<ResourceIcons *>(s->pointer)->c.userData[0]);
    // -1 stands for "nothing to show" here and in goodMarked.
    if (!validOrder(t)) return -1;
    uint32_t mask = 0;
    // The strip offers the union of the cargo masks of every vehicle type in the train. A train
    // with no known types gives 0.
    for (uint32_t i = 0; i < trainVehicleCount(t); i++)
        if (const RailVehicleTypeInfo *info = railVehicleTypeInfo(trainGetVehicle(t, i)->type)) mask |= info->cargoMask;
    return int32_t(mask);
}
int32_t goodMarked(VsInt *s) {
    Train *t = reinterpret_cast<Train *>(static_cast<ResourceIcons *>(s->pointer)->c.userData[0]);
    TrainOrder *o = validOrder(t);
    // Any good, or no valid order, marks nothing.
    return o && o->resourceMask != 0xFFFFFFFFu ? int32_t(o->resourceMask) : -1;
}
bool goodsEnabled(VsBool *s) {
    Train *t = reinterpret_cast<Train *>(static_cast<ResourceIcons *>(s->pointer)->c.userData[0]);
    return loadingOrder(t) != nullptr;
}
// Takes a single-bit mask and returns its bit position, so 8 gives 3. Masks with no bit or several
// bits, such as 6, give -1 and the click is ignored.
int goodIndex(int32_t good) {
    for (int i = 0; i < 16; i++)
        if (uint32_t(good) == 1u << i) return i;
    return -1;
}
// Button 0 changes the selected order's good. Button 1 creates a new order at the selected
// position that copies the selected order, with this good in place of its own.
void goodClick(ResourceIcons *icons, int32_t button, int32_t good) {
    Train *t = reinterpret_cast<Train *>(icons->c.userData[0]);
    TrainOrder *o = loadingOrder(t);
    int index = goodIndex(good);
    if (!o || index < 0) return;
    if (button == 0) {
        modify(t, 1, uint8_t(index));
    } else if (button == 1) {
        // Every field but the good is copied from the selected order, including its target, mode,
        // waiting, amount and flags.
        NetOrderCreate r{t->id,          t->selectedOrder, o->target->id,        int8_t(o->loadingMode),
                         int8_t(index),  o->waiting,       o->loadAmount,        o->selfDestruct != 0,
                         o->autoStop,    o->waitForAnyAmount != 0};
        cgvNetActionImpl(t->scene, &KIV_STRUCT_NetOrderCreate, &r);
    }
}
// The text goes into a static buffer, valid until the next call.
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
// Takes the button pointer directly and serves both the icon and the tint getter.
bool selfSet(void *button) {
    TrainOrder *o = selectedOrder(sourceTrain(button));
    return o && o->selfDestruct;
}
const Sprite *selfIcon(VsSprite *s) { return selfSet(s->pointer) ? &spr.icons.x[0] : &spr.icons.dash[0]; }
// Red while the order will remove itself, the normal button text colour otherwise.
uint32_t selfTint(VsColor *s) { return selfSet(s->pointer) ? 0xFFFF0000u : paletteColor(PALETTE_BUTTON_TEXT); }
void selfClick(Button *b) {
    TrainOrder *o = selectedOrder(buttonTrain(b));
    // Flips self-destruct between 1 and 0.
    if (o) modify(buttonTrain(b), 4, o->selfDestruct ? 0 : 1);
}
bool anyAmountOn(VsBool *s) {
    TrainOrder *o = selectedOrder(sourceTrain(s->pointer));
    return o && o->waitForAnyAmount;
}
const Sprite *anyAmountIcon(VsSprite *s) {
    TrainOrder *o = selectedOrder(sourceTrain(s->pointer));
    // Frame 1 for wait-for-any-amount, frame 0 otherwise or with no selection.
    return &spr.icons.waitForAmount[o && o->waitForAnyAmount ? 1 : 0];
}
const char *anyAmountTip(VsStr *s) {
    TrainOrder *o = loadingOrder(sourceTrain(s->pointer));
    if (!o) return NO_LOADING_ORDER;
    return o->waitForAnyAmount ? "Wait for a nonzero amount of resources before starting the wait timer"
                               : "Start the wait timer on arrival";
}
void anyAmountClick(Button *b) {
    TrainOrder *o = loadingOrder(buttonTrain(b));
    if (o) modify(buttonTrain(b), 6, o->waitForAnyAmount ? 0 : 1);
}
bool waitOn(VsBool *s) {
    TrainOrder *o = selectedOrder(sourceTrain(s->pointer));
    // Each wait button is on when the order's waiting equals its seconds value, or 255 for
    // unlimited.
    return o && o->waiting == sourceValue(s->pointer);
}
void waitClick(Button *b) {
    // Sends the button's value as it stands: 0, 3, 10, 30, 90, or 255 for no limit.
    if (loadingOrder(buttonTrain(b))) modify(buttonTrain(b), 2, uint8_t(buttonValue(b)));
}
// The text goes into a static buffer; the value picks one of three phrasings.
const char *waitTip(VsStr *s) {
    static char text[96];
    TrainOrder *o = loadingOrder(sourceTrain(s->pointer));
    if (!o) return NO_LOADING_ORDER;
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
    // autoStop values above 3 and "no order" both use frame 3.
    return &spr.icons.autoStop[o ? (o->autoStop < 3 ? o->autoStop : 3) : 3];
}
// A click toggles a permanent stop, a Ctrl-click a stop once.
void autoClick(Button *b) {
    TrainOrder *o = selectedOrder(buttonTrain(b));
    if (!o) return;
    uint8_t s = o->autoStop;
    // Plain click: 0 becomes 2, and any other value becomes 0. Ctrl-click: 1 becomes 0, and any
    // other value becomes 1.
    modify(buttonTrain(b), 5, ctrlHeld() ? (s == 1 ? 0 : 1) : (s == 0 ? 2 : 0));
}
// With one order or none, skipping or going back has nowhere to go.
bool skipEnabled(VsBool *s) { return trainOrderCount(sourceTrain(s->pointer)) > 1; }
// The caption follows the Ctrl key every frame, matching what skipClick will send.
const char *skipText(VsStr *) { return ctrlHeld() ? "Back" : "Skip"; }
void skipClick(Button *b) {
    // The second field is Ctrl: true steps back to the previous order, false skips ahead.
    NetOrderSkip r{buttonTrain(b)->id, ctrlHeld()};
    cgvNetActionImpl(buttonTrain(b)->scene, &KIV_STRUCT_NetOrderSkip, &r);
}
bool resetEnabled(VsBool *s) { return trainOrderCount(sourceTrain(s->pointer)) > 0; }
void resetClick(Button *b) {
    // Delete index NONE removes the whole list.
    NetDelOrder r{buttonTrain(b)->id, NONE};
    cgvNetActionImpl(buttonTrain(b)->scene, &KIV_STRUCT_NetDelOrder, &r);
    // After clearing, the Go To tool starts at once so the next click on a building adds the first
    // order.
    trainOrderToolEnable(buttonTrain(b), 1);
}
// Deleting the selected order selects the one before it.
void deleteClick(Button *b) {
    Train *t = buttonTrain(b);
    if (!selectedOrder(t)) return;
    uint32_t i = t->selectedOrder;
    NetDelOrder r{t->id, i};
    cgvNetActionImpl(t->scene, &KIV_STRUCT_NetDelOrder, &r);
    // Deleting order 0 selects NONE, the start row, so new orders go first. Example: deleting
    // order 3 selects 2.
    t->selectedOrder = i == 0 ? NONE : i - 1;
}

// The shared part of every button: add it to the bar, name it, store the train and value, and
// point enabled at the button so the Vs getters can reach both.
template <class B> B *finish(B *b, Bar *bar, const char *name, Train *t, uint32_t value, double weight) {
    addTo(bar, &b->button.label.c, weight);
    b->button.label.c.d.name = name;
    b->button.actionData[0] = reinterpret_cast<uintptr_t>(t);
    b->button.actionData[1] = value;
    b->enabled.pointer = &b->button;
    return b;
}
// Toggle buttons use the button as the pointer for both enabled and state. showState makes them
// draw their on state.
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
// Action buttons store value 0, since their clicks need only the train.
ActionButton *action(Bar *bar, const char *name, Train *t, ButtonFn click, bool (*enabled)(VsBool *), double weight) {
    ActionButton *b = finish(actionButtonNewL("obToggle", VORN_SRC, __LINE__, click), bar, name, t, 0, weight);
    b->enabled.getter = enabled;
    return b;
}
// The row captions: the label text colour for a loading order, else at half lightness and alpha.
uint32_t captionColour(VsColor *s) {
    // userData[1] holds the normal label colour, set by caption when it is built.
    uint32_t c = uint32_t(static_cast<Component *>(s->pointer)->userData[1]);
    if (loadingOrder(reinterpret_cast<Train *>(static_cast<Component *>(s->pointer)->userData[0]))) return c;
    // Every channel halved halves the lightness and keeps the hue and saturation.
    return (c >> 1) & 0x7F7F7F7Fu;
}
// A row caption whose colour dims while no loading order is selected, following the controls
// beside it.
Label *caption(Bar *bar, const char *text, Train *t) {
    Label *l = labelNewL("obToggle", VORN_SRC, __LINE__);
    addTo(bar, &l->c, 0.0);
    l->text = vsValue<const char *>(text);
    l->background = solidBackground(paletteColor(PALETTE_PANEL));
    l->c.userData[0] = reinterpret_cast<uintptr_t>(t);
    l->c.userData[1] = paletteColor(PALETTE_LABEL_TEXT);
    l->textColor.getter = captionColour;
    l->textColor.pointer = &l->c;
    return l;
}

// ---------------------------------------------------------------- the amount scroller

// Positions 0 .. the vehicle count: v vehicles to fill or empty less one, the last "Full".
struct AmountScroller {
    // First member, so scroller callbacks can cast the Scroller or component back to the whole
    // struct.
    Scroller s;  // "AmountScroller"
    Train *train;
    TextState text;
};

// Used with both the getters' pointer (the struct) and the Scroller passed to amountSet; both
// point at the same address.
Train *scrollerTrain(void *pointer) { return static_cast<AmountScroller *>(pointer)->train; }
// Range 0..n for n vehicles. Without a loading order the range collapses to 0.
int32_t amountMaximum(VsInt *v) {
    Train *t = scrollerTrain(v->pointer);
    return loadingOrder(t) ? int32_t(trainVehicleCount(t)) : 0;
}
// The thumb spans a quarter of the train, rounded up: 5 vehicles gives 2.
int32_t amountVisible(VsInt *v) { return int32_t((trainVehicleCount(scrollerTrain(v->pointer)) + 3) / 4); }
bool pendingFor(const OrderEditor *e, const Train *t) {
    // The pending amount applies only to the order it was dragged for and only until its deadline.
    return e && e->pendingOrder == t->selectedOrder && t->scene->net.frame < e->pendingUntil;
}
int32_t amountValue(VsInt *v) {
    Train *t = scrollerTrain(v->pointer);
    TrainOrder *o = loadingOrder(t);
    if (!o) return 0;
    OrderEditor *e = editorOf(t);
    // While the drag waits for the network, the thumb shows the dragged amount and does not snap
    // back to the old one.
    if (pendingFor(e, t)) return int32_t(e->pendingAmount);
    // loadAmount 255 ("Full") maps to position n, the scroller's end.
    return int32_t(std::min<uint32_t>(o->loadAmount, trainVehicleCount(t)));
}
// While a button is held the thumb only follows the mouse; the release sends the amount.
void amountSet(Scroller *s, int32_t v) {
    Train *t = scrollerTrain(s);
    TrainOrder *o = loadingOrder(t);
    OrderEditor *e = editorOf(t);
    // A negative position is ignored.
    if (!o || !e || v < 0) return;
    uint32_t n = trainVehicleCount(t);
    // Position n or beyond becomes 255 ("Full"). Example, 4 vehicles: position 4 sends 255, and
    // position 2 sends 2, shown as 3 cars.
    uint8_t amount = uint32_t(v) >= n ? 255 : uint8_t(v);
    bool held = false;
    // Held means any mouse button currently has INPUT_HELD in mbState.
    for (uint8_t b : mbState) held = held || (b & INPUT_HELD);
    if (held) {
        e->pendingAmount = uint32_t(v);
        e->pendingOrder = t->selectedOrder;
        // The dragged value is kept for 2 frames plus the network latency past now, long enough
        // for the action sent on release to come back.
        e->pendingUntil = t->scene->net.frame + 2 + t->scene->net.latency;
        return;
    }
    // Ends the pending display. No action is sent when the amount is unchanged.
    e->pendingUntil = 0;
    if (amount != o->loadAmount) modify(t, 3, amount);
}
void amountPaint(Component *c) {
    auto *a = reinterpret_cast<AmountScroller *>(c);
    scrollerPaint(c);
    Train *t = a->train;
    TrainOrder *o = loadingOrder(t);
    if (!o) return;
    uint32_t n = trainVehicleCount(t);
    int64_t pos = vsGet(a->s.position.source), max = vsGet(a->s.maximum), vis = vsGet(a->s.visible);
    int64_t total = max + vis;
    int32_t centre = c->w / 2;
    // Centre of the thumb. Example: width 100, pos 2, vis 2, max 8 gives total 10 and centre (200
    // + 400) / 20 = 30.
    if (total > 0) centre = int32_t((int64_t(c->w) * pos + int64_t(c->w) * (pos + vis)) / (2 * total));
    char text[16];
    // "Full" while the stored amount is 255. Otherwise the car icon and a count of position + 1,
    // capped at the vehicle count.
    const Sprite *car = o->loadAmount == 255 ? nullptr : &spr.icons.minicar[0];
    if (car) std::snprintf(text, sizeof text, "%u", unsigned(std::min<uint32_t>(uint32_t(pos) + 1, n)));
    textStateValidate(&a->text, cgvArt.ubuntu12, car ? text : "Full", 0, 0, 0.0f, 0.0f);
    int32_t width = a->text.width + (car ? spriteWidth(car) : 0);
    // The icon and text are centred together on the thumb.
    int32_t x = centre - width / 2;
    if (car) x += drawIcon(car, x, c->h);
    drawText(&a->text, a->text.text ? a->text.text : "", x, c->h, paletteColor(PALETTE_BUTTON_TEXT));
}
// The text goes into a static buffer. The phrasing depends on the mode, on "Full" (255), and on
// whether a specific good is set.
const char *amountTip(VsStr *v) {
    static char text[128];
    Train *t = scrollerTrain(v->pointer);
    TrainOrder *o = loadingOrder(t);
    if (!o) return nullptr;
    bool load = o->loadingMode == 1;
    const KivValue_CGVResource *r =
        o->resourceMask != 0xFFFFFFFFu ? kivAttr_CGVResource(int32_t(o->resourceMask)) : nullptr;
    if (o->loadAmount == 255) {
        if (!r) return load ? "Load as many vehicles as possible" : "Unload as many vehicles as possible";
        std::snprintf(text, sizeof text, load ? "Load as many vehicles as possible with %s"
                                              : "Unload as many vehicles of %s as possible",
                      r->displayName);
        return text;
    }
    // The same count the row shows: loadAmount + 1, capped at the vehicle count.
    unsigned n = unsigned(std::min<uint32_t>(uint32_t(o->loadAmount) + 1, trainVehicleCount(t)));
    if (load)
        std::snprintf(text, sizeof text, r ? "Try to load until %u %s full of %s" : "Try to load until %u %s full", n,
                      n == 1 ? "vehicle is" : "vehicles are", r ? r->displayName : "");
    else
        std::snprintf(text, sizeof text, r ? "Try to unload %u %s of %s" : "Try to unload %u %s", n,
                      n == 1 ? "vehicle" : "vehicles", r ? r->displayName : "");
    return text;
}
void amountDispose(Disposable *d) { textStateDestroy(&reinterpret_cast<AmountScroller *>(d)->text); }

AmountScroller *amountScroller(Bar *bar, Train *t) {
    // The zero fill runs before scrollerInit, so the text state starts empty. The train is
    // captured because the constructor hook only sees the new object.
    AmountScroller *a = componentNewL<AmountScroller>("obToggle", VORN_SRC, __LINE__, [t](AmountScroller *n) {
        std::memset(static_cast<void *>(n), 0, sizeof *n);
        scrollerInit(&n->s, 0);
        n->s.c.d.dispose = amountDispose;
        n->train = t;
    });
    addTo(bar, &a->s.c, 1.0);
    a->s.c.d.name = "AmountScroller";
    // Every scroller property but the knob colour and minimum comes from a getter on this struct,
    // so the scroller tracks the selected order each frame.
    a->s.knobColor = vsValue<uint32_t>(0xFF808080u);
    a->s.minimum = vsValue<int32_t>(0);
    a->s.maximum.getter = amountMaximum;
    a->s.maximum.pointer = a;
    a->s.visible.getter = amountVisible;
    a->s.visible.pointer = a;
    a->s.position.source.getter = amountValue;
    a->s.position.source.pointer = a;
    // The scroller calls this when the user moves the thumb.
    a->s.position.set = amountSet;
    a->s.c.paint = amountPaint;
    a->s.c.tooltip.getter = amountTip;
    a->s.c.tooltip.pointer = a;
    return a;
}

// ---------------------------------------------------------------- the target display

// A structure and what belongs with it, over the main view: lines to the other buildings of
// its industry (or to the industry's main building), its name, and with allNames the names
// of every other industry's main building, all of the world sc. s may be null (the names alone).
void targetDisplay(CGVScene *sc, CGVStructure *s, bool allNames, TextState *names) {
    // Centre of a structure's footprint in tiles, with ground height scaled by 0.25 for the third
    // axis. Example: x 10, width 3 gives 11.5.
    auto centre = [](const CGVStructure *o, float out[3]) {
        out[0] = float(o->x) + float(o->width) / 2.0f;
        out[1] = float(o->y) + float(o->height) / 2.0f;
        out[2] = float(o->groundHeight) * 0.25f;
    };
    // A main building has HAS_INDUSTRY and lacks SHARED_INDUSTRY. Only such buildings draw lines
    // to the rest of their industry and get names in the all-names pass.
    const uint32_t main = CGV_STRUCT_HAS_INDUSTRY, shared = CGV_STRUCT_SHARED_INDUSTRY;
    if (s) {
        float a[3], b[3];
        centre(s, a);
        // Draws a line from the main building to every other structure whose industry is the same,
        // walking all structures in the ID map.
        if ((s->flags & main) && !(s->flags & shared))
            for (const LHMapEntry *e = sc->structureIDs.map.first; e; e = e->next) {
                auto *o = static_cast<CGVStructure *>(e->value.p);
                if (o == s || !o->industry || o->industry != s->industry) continue;
                centre(o, b);
                cgvPaintConnection3(sc, a[0], a[1], a[2], b[0], b[1], b[2], 0xFFCCAA88u);
            }
        if (s->flags & CGV_STRUCT_DESTINATION) {
            // A destination that is not a main building draws a line to its industry's owner
            // instead.
            if (!(s->flags & main) && s->industry && s->industry->owner) {
                centre(s->industry->owner, b);
                cgvPaintConnection3(sc, a[0], a[1], a[2], b[0], b[1], b[2], 0xFFCCAA88u);
            }
            // Names are painted only for destinations.
            cgvStructurePaintName(s, names, 0xFF204080u);
        }
    }
    if (!allNames) return;
    // Every other main building's name, in a second colour; s is skipped because it was already
    // painted.
    for (const LHMapEntry *e = sc->structureIDs.map.first; e; e = e->next) {
        auto *o = static_cast<CGVStructure *>(e->value.p);
        if (o != s && (o->flags & main) && !(o->flags & shared)) cgvStructurePaintName(o, names, 0x80204080u);
    }
}

// The hovered order's target while no order tool runs.
void hoverPaint(void *instance) {
    // Registered on the overlay list by obToggle with the editor record as the instance.
    auto *e = static_cast<OrderEditor *>(instance);
    Train *t = e->train;
    // Nothing is painted while any order tool runs, since toolHover draws the target then, or
    // while no row is hovered.
    if (!t || trainOrderToolType(t) != 0 || e->hover >= trainOrderCount(t)) return;
    if (CGVStructure *target = trainGetOrder(t, e->hover)->target) targetDisplay(t->scene, target, false, &e->names);
}

// ---------------------------------------------------------------- the order tool

struct OrderTool {
    // First member, so the tool Disposable casts back to the whole tool.
    Disposable d;
    Train *train;          // cleared when the train goes
    // 1 Go To, 2 Copy orders, 3 Retarget, matching the names set in trainOrderToolEnable.
    uint32_t type;
    int32_t x, y;          // the tile under the mouse at the last event over the view
    // valid is cleared each step by toolStep and set by each mouse event, so the marker and hover
    // paint only for a fresh position. dragging runs from a press to its release.
    uint8_t valid, dragging;
    Point press;
    uint32_t dragMode;     // 0 none, 1 dragged up (load), 2 dragged down (unload)
    uint32_t stopMark;     // 2 when dragged far enough sideways to make the order stop
};

// The editor's tool per train: the train's order box window keeps it in its user word.
OrderTool *toolOf(Train *t) {
    // The tool sits in userData[1] of the order window and the editor in userData[0]. Without an
    // open editor there is no tool.
    if (!t->orderBox) return nullptr;
    return reinterpret_cast<OrderTool *>(reinterpret_cast<Window *>(t->orderBox)->c.userData[1]);
}

// Runs from the tool's listeners, so once the tool goes, toolOf reads 0 and does not return a dead
// tool.
void toolGone(Listener *key, void *, int) {
    auto *t = static_cast<Train *>(key->data);
    if (t->orderBox) reinterpret_cast<Window *>(t->orderBox)->c.userData[1] = 0;
}

// Declared ahead because dragDecision and toolCursor use these before their definitions.
CGVStructure *destinationAt(CGVScene *scene, int32_t x, int32_t y);
bool copyMode(const OrderTool *tool, bool ctrl);

// The drag's meaning, from zero on every event: a vertical drag over a destination loads
// (up) or unloads (down) beyond 16 units; a sideways one beyond 32 units makes a stop.
void dragDecision(OrderTool *tool, int32_t dx, int32_t dy) {
    // The drag is classified again on every event from the total movement since the press, so the
    // arrow can change both ways.
    tool->dragMode = tool->stopMark = 0;
    int32_t ax = dx < 0 ? -dx : dx, ay = dy < 0 ? -dy : dy;
    // Mostly vertical means ay > ax/2. Example: dx 10, dy -30 loads, and dy 10 stays a plain
    // go-to. The same rule is applied again in trainOrderToolRelease.
    if (ay > ax / 2) {
        if (destinationAt(tool->train->scene, tool->x, tool->y)) tool->dragMode = dy > 16 ? 2 : dy < -16 ? 1 : 0;
    } else if (ax > 32) {
        tool->stopMark = 2;
    }
}

void toolMouse(void *instance, CGVView *view, Point mouse) {
    auto *tool = static_cast<OrderTool *>(instance);
    // Hover and press only record the tile. Other states update the drag, and a release also ends
    // it.
    int32_t state = int32_t(guiMouseButton(&view->c, 0));
    if (state == GUI_MOUSE_NONE || !tool->train) return;
    // Marks this step as having a fresh mouse position; toolStep clears it again.
    tool->valid = 1;
    if (state == GUI_MOUSE_HOVER || state == GUI_MOUSE_PRESSED) {
        tool->x = view->cursor.x, tool->y = view->cursor.y;
        if (state == GUI_MOUSE_PRESSED) {
            tool->press = mouse;
            tool->dragging = 1;
            // A new press starts from "no load, no stop".
            tool->dragMode = tool->stopMark = 0;
        }
        return;
    }
    dragDecision(tool, mouse.x - tool->press.x, mouse.y - tool->press.y);
    if (state != GUI_MOUSE_RELEASED) return;
    tool->dragging = 0;
    // Passes the total movement since the press and the current Ctrl state, so the drop is read
    // the same way the cursor showed it.
    trainOrderToolRelease(tool->train, tool->x, tool->y, mouse.x - tool->press.x, mouse.y - tool->press.y, ctrlHeld());
}

// The sprite beside the mouse: copying, or the go-to arrow of the drag (frame 4 a stop).
const Sprite *toolCursor(const OrderTool *tool) {
    // Copy mode shows its own sprite whatever the drag.
    if (copyMode(tool, ctrlHeld())) return &spr.icons.orderCopy[0];
    if (tool->type == 1 && tool->dragging && tool->train && destinationAt(tool->train->scene, tool->x, tool->y))
        return &spr.icons.goTo[tool->stopMark ? 4 : tool->dragMode];
    return &spr.icons.goTo[0];
}

// Whether a click on the tile would be taken: a train other than the editor's own to copy
// from, else a building that can be a destination.
bool tileAccepted(const OrderTool *tool) {
    if (!tool->train) return false;
    CGVMap *map = &tool->train->scene->map;
    // Tiles outside the map are never accepted.
    if (tool->x < 0 || tool->y < 0 || tool->x >= int32_t(map->width) || tool->y >= int32_t(map->height)) return false;
    if (copyMode(tool, ctrlHeld())) {
        const AList &trains = map->trains;
        for (uint32_t i = 0; i < trains.count; i++) {
            auto *other = static_cast<Train *>(trains.data[i].p);
            // Only trains with a path are tested, and the editor's own train is excluded.
            if (other != tool->train && other->path && trainCoversTile(other, tool->x, tool->y)) return true;
        }
        return false;
    }
    // Same tile rule as destinationAt, but the owner is not resolved for shared structures.
    CGVStructure *s = map->owners[tool->y][tool->x];
    return s && (s->flags & CGV_STRUCT_DESTINATION);
}

void toolMarker(void *instance) {
    auto *tool = static_cast<OrderTool *>(instance);
    // White for an accepted tile, red otherwise, drawn only for a fresh mouse position.
    if (tool->valid) cgvPaintPreviewSquare(tool->x, tool->y, tileAccepted(tool) ? 0xFFFFFFFFu : 0xFFFF0000u);
}

// The go-to and retarget tools show what the tile under the mouse would become.
void toolHover(void *instance) {
    auto *tool = static_cast<OrderTool *>(instance);
    OrderEditor *e = tool->train ? editorOf(tool->train) : nullptr;
    if (!e) return;
    CGVMap *map = &tool->train->scene->map;
    // Only for a fresh position inside the map. A tile with no structure passes null, which still
    // paints every main building's name.
    if (!tool->valid || tool->x < 0 || tool->y < 0 || tool->x >= int32_t(map->width) || tool->y >= int32_t(map->height)) return;
    targetDisplay(tool->train->scene, map->owners[tool->y][tool->x], true, &e->names);
}

void toolStep(Disposable *d) {
    auto *tool = reinterpret_cast<OrderTool *>(d);
    // Clears valid so the marker goes away unless a mouse event sets it again. The cursor sprite
    // follows the drag and the Ctrl key each step.
    tool->valid = 0;
    sceneSetToolCursor(toolCursor(tool));
}

// Copy Orders always copies. Go To copies only while Ctrl is held.
bool copyMode(const OrderTool *tool, bool ctrl) { return tool->type == 2 || (tool->type == 1 && ctrl); }

void copyFrom(Train *t, Train *source) {
    NetOrderCopy r{t->id, source->id};
    cgvNetActionImpl(t->scene, &KIV_STRUCT_NetOrderCopy, &r);
}

// Called with the ID of a train that was clicked. In copy mode it copies that train's orders;
// otherwise it opens that train's own window.
void trainPicked(Disposable *d, uint32_t trainId) {
    auto *tool = reinterpret_cast<OrderTool *>(d);
    if (!tool->train) return;
    auto *picked = static_cast<Train *>(cgvIDMapGet(&tool->train->scene->trainIDs, trainId));
    if (!picked) return;
    if (copyMode(tool, ctrlHeld())) {
        if (picked == tool->train) popup("Train cannot copy orders from itself");
        else copyFrom(tool->train, picked);
        return;
    }
    cgvTrainUIShow(picked);
}

// The structure a click on the tile means: a house stands for its industry's main building.
CGVStructure *destinationAt(CGVScene *scene, int32_t x, int32_t y) {
    CGVMap *map = &scene->map;
    if (x < 0 || y < 0 || x >= int32_t(map->width) || y >= int32_t(map->height)) return nullptr;
    CGVStructure *s = map->owners[y][x];
    if (!s || !(s->flags & CGV_STRUCT_DESTINATION)) return nullptr;
    // A shared building stands for its industry's owner, which is null when there is no industry.
    if (s->flags & CGV_STRUCT_SHARED_INDUSTRY) return s->industry ? s->industry->owner : nullptr;
    return s;
}

ToggleButton *toolButton(Bar *bar, const char *name, const char *text, Train *t, uint32_t type, const char *tip);

}  // namespace

uint32_t trainOrderToolType(Train *train) {
    // 0 means no tool is running for this train.
    OrderTool *tool = toolOf(train);
    return tool ? tool->type : 0;
}

void trainOrderToolEnable(Train *train, uint32_t type) {
    // Type 0 turns off the scene tool, but only when this train has one.
    if (type == 0) {
        if (toolOf(train)) sceneSetTool(nullptr);
        return;
    }
    if (type > 3) THROW(0xFFFF0000u, "Unreachable");
    // A tool needs the editor window: it is bound to it and stored in it.
    if (!train->orderBox) return;
    // The tool's memory is its own heapBlock, freed with the Disposable.
    auto *tool = static_cast<OrderTool *>(disposableAllocL(__func__, VORN_SRC, __LINE__, sizeof(OrderTool)));
    disposableInitL(__func__, VORN_SRC, __LINE__, &tool->d, nullptr);
    tool->d.heapBlock = tool;
    tool->d.name = type == 1 ? "Go to" : type == 2 ? "Copy orders" : "Retarget";
    tool->train = train;
    tool->type = type;
    TRY
        clearOnDispose(&tool->d, &train->d, &tool->train, sizeof tool->train);
        bindDisposal(train->orderBox, &tool->d);
        Listener key{};
        key.callback = toolGone;
        key.data = train;
        key.other = &train->d;
        listenerAdd(&tool->d.listeners, key);
        CGVScene *sc = train->scene;
        // The tool takes mouse input, paints the tile marker and, except for copying, the target
        // overlay.
        instanceListAdd(&sc->toolInputList, &tool->d,
                        reinterpret_cast<InstanceListFn>(reinterpret_cast<void (*)()>(toolMouse)), CGV_TOOL_INPUT,
                        INSTANCE_LIST_AUTO_SEQUENCE);
        instanceListAdd(&sc->renderList, &tool->d, toolMarker, CGV_RENDER_TOOL_PREVIEWS,
                        INSTANCE_LIST_AUTO_SEQUENCE);
        if (type != 2)
            instanceListAdd(&sc->overlayList, &tool->d, toolHover, CGV_OVERLAY_ORDER_TARGETS,
                            INSTANCE_LIST_AUTO_SEQUENCE);
        // Becomes the scene's active tool, with trainPicked for clicked trains and toolStep run
        // every step.
        sceneSetToolExt(&tool->d, 0, type == 2 ? &spr.icons.orderCopy[0] : &spr.icons.goTo[0], trainPicked, toolStep, 1);
    CATCH(EX_ANY)
        dispose(&tool->d);
        RETHROW();
    END_TRY
    reinterpret_cast<Window *>(train->orderBox)->c.userData[1] = reinterpret_cast<uintptr_t>(tool);
}

// Carries out a drop: copy from a train on the tile, add a Go To order, or retarget the selected
// order. The drag delta chooses load, unload or stop.
void trainOrderToolRelease(Train *t, int32_t x, int32_t y, int32_t dx, int32_t dy, bool ctrl) {
    OrderTool *tool = toolOf(t);
    if (!tool) return;
    if (copyMode(tool, ctrl)) {
        bool self = false;
        const AList &trains = t->scene->map.trains;
        for (uint32_t i = 0; i < trains.count; i++) {
            auto *other = static_cast<Train *>(trains.data[i].p);
            // Trains without a path or not on the tile are skipped. The own train is remembered
            // only to choose the message.
            if (!other->path || !trainCoversTile(other, x, y)) continue;
            if (other == t) {
                self = true;
                continue;
            }
            // The first other train found is copied from and the tool ends. The Go To tool ends
            // here too when Ctrl made it copy.
            copyFrom(t, other);
            sceneSetTool(nullptr);
            return;
        }
        popup(self ? "Train cannot copy orders from itself" : "That is not a train to copy orders from");
        return;
    }
    CGVStructure *target = destinationAt(t->scene, x, y);
    if (!target) {
        popup("That is not a valid destination building");
        return;
    }
    uint32_t mode = 0, stop = 0;
    int32_t ax = dx < 0 ? -dx : dx, ay = dy < 0 ? -dy : dy;
    // Same rule as dragDecision. Example: dx 40, dy 10 makes a stop order; dx 0, dy 20 unloads.
    if (ay > ax / 2) mode = dy > 16 ? 2 : dy < -16 ? 1 : 0;
    else if (ax > 32) stop = 2;
    if (tool->type == 1) {
        // A load or unload drop on a target with no industry is refused. A plain go-to is allowed
        // there.
        if (mode != 0 && !target->industry) {
            popup(mode == 1 ? "Loading is not possible at this destination building"
                            : "Unloading is not possible at this destination building");
            return;
        }
        // The new order goes after the selected one (NONE puts it first), with any good (-1),
        // waiting 3, amount 255 ("Full") and the drag's stop mark. The Go To tool stays on for
        // more clicks.
        NetOrderCreate r{t->id, t->selectedOrder, target->id, int8_t(mode), int8_t(-1), 3, 255, false, uint8_t(stop), false};
        cgvNetActionImpl(t->scene, &KIV_STRUCT_NetOrderCreate, &r);
        // The new order follows the selected one and becomes the selection.
        t->selectedOrder = t->selectedOrder < trainOrderCount(t) ? t->selectedOrder + 1 : 0;
        // The advanced selection is clamped to the current count. With no orders it becomes NONE.
        if (t->selectedOrder >= trainOrderCount(t)) t->selectedOrder = trainOrderCount(t) ? trainOrderCount(t) - 1 : NONE;
        return;
    }
    if (t->selectedOrder >= trainOrderCount(t)) {
        popup("Cannot retarget because no order is selected");
        return;
    }
    // Ctrl is passed along, asking to retarget every order with this target as the tooltip
    // describes. The tool ends after one use.
    NetRetarget r{t->id, t->selectedOrder, target->id, ctrl};
    cgvNetActionImpl(t->scene, &KIV_STRUCT_NetRetarget, &r);
    sceneSetTool(nullptr);
}

namespace {

// A tool button shows as on while its own tool type runs.
bool toolOn(VsBool *s) { return trainOrderToolType(sourceTrain(s->pointer)) == sourceValue(s->pointer); }
bool retargetEnabled(VsBool *s) { return selectedOrder(sourceTrain(s->pointer)) != nullptr; }
bool alwaysEnabled(VsBool *) { return true; }
void toolClick(Button *b) {
    Train *t = buttonTrain(b);
    // Clicking the running tool's button turns it off. Clicking another button switches to that
    // tool.
    trainOrderToolEnable(t, trainOrderToolType(t) == buttonValue(b) ? 0 : buttonValue(b));
}

ToggleButton *toolButton(Bar *bar, const char *name, const char *text, Train *t, uint32_t type, const char *tip) {
    // Only Retarget needs a selected order. Go To and Copy are always available.
    ToggleButton *b = toggle(bar, name, t, type, toolClick, type == 3 ? retargetEnabled : alwaysEnabled, toolOn, 1.0);
    b->button.label.text = vsValue<const char *>(text);
    b->button.label.c.tooltip = vsValue<const char *>(tip);
    return b;
}

}  // namespace

// Row text: the verb phrase, then the target. A loading order reads like "Load 3 <good> at the
// <name>". The count is loadAmount + 1 capped at the train length, left out for "Full".
const char *cgvOrderRowText(Train *t, uint32_t index, char *buffer, uint32_t size) {
    if (index == NONE) return "< Start of orders >";
    // Indices past the list give an empty string. NONE is handled first, so it gets the start-row
    // text.
    if (index >= trainOrderCount(t)) return "";
    const TrainOrder *o = trainGetOrder(t, index);
    if (!o->target) return "< Invalid order >";
    char word[64];
    if (o->loadingMode != 0 && o->target->industry) {
        const char *verb = o->loadingMode == 1 ? "Load" : "Unload";
        const KivValue_CGVResource *r =
            o->resourceMask != 0xFFFFFFFFu ? kivAttr_CGVResource(int32_t(o->resourceMask)) : nullptr;
        char amount[16] = "";
        if (o->loadAmount < 255) {
            uint32_t n = std::min<uint32_t>(uint32_t(o->loadAmount) + 1, trainVehicleCount(t));
            std::snprintf(amount, sizeof amount, " %u", unsigned(n));
        }
        // The word buffer holds 64 bytes; snprintf cuts longer phrases short.
        std::snprintf(word, sizeof word, "%s%s%s%s at", verb, amount, r ? " " : "", r ? r->displayName : "");
    } else {
        std::snprintf(word, sizeof word, "%s", o->autoStop ? "Stop at" : "Go to");
    }
    std::snprintf(buffer, size, "%s %s%s", word, (o->target->flags & 0x4000) ? "the " : "",
                  o->target->d.name ? o->target->d.name : "");
    return buffer;
}

// Opens the editor, or disposes it when it is open. Disposal clears train->orderBox through the
// clearOnDispose set below.
void obToggle(Train *train) {
    CGVScene *sc = train->scene;
    if (train->orderBox) {
        dispose(train->orderBox);
        return;
    }
    // The palette scope makes the widgets built below take the grey palette.
    trainwin::PaletteScope scope(&paletteGrey);
    Window *w = windowNewL("obToggle", VORN_SRC, __LINE__);
    TRY
        ExceptionFinalizer fin;
        // Disposes the window if anything below throws.
        TRY_FINALIZER(&fin, EX_ANY, w, disposeV);
        w->c.d.name = "OrderEditor";
        w->title.text = vsValue<const char *>("Orders");
        // The editor record is zero-filled, then bound to the window so they go together. Its
        // train pointer is nulled when the train goes.
        auto *editor = static_cast<OrderEditor *>(disposableAllocL("obToggle", VORN_SRC, __LINE__, sizeof(OrderEditor)));
        std::memset(static_cast<void *>(editor), 0, sizeof *editor);
        disposableInitL("obToggle", VORN_SRC, __LINE__, &editor->d, editorDispose);
        editor->d.heapBlock = editor;
        editor->train = train;
        editor->hover = NONE;
        bindDisposal(&w->c.d, &editor->d);
        w->c.userData[0] = reinterpret_cast<uintptr_t>(editor);
        clearOnDispose(&editor->d, &train->d, &editor->train, sizeof editor->train);
        // Paints the hovered order's target over the map while the editor lives.
        instanceListAdd(&sc->overlayList, &editor->d, hoverPaint, CGV_OVERLAY_ORDER_TARGETS, INSTANCE_LIST_AUTO_SEQUENCE);

        Bar *column = barNewLV("obToggle", VORN_SRC, __LINE__);
        column->background = solidBackground(paletteColor(PALETTE_PANEL));
        // The column scrolls vertically with a fixed preferred size of 240 by 128 rather than
        // growing with the order count.
        ScrollPane *pane = scrollPaneNewL("obToggle", VORN_SRC, __LINE__, &column->c, SCROLL_PANE_V);
        addTo(&w->column, &pane->c, 1.0);
        pane->c.preferredSize.getter = nullptr;
        pane->c.preferredSize.value = Dimension{240, 128};
        // The start row sits above the list and is built once. The list's rows are built and
        // trimmed by listUpdate each frame.
        addTo(column, &newRow(train, NONE)->c, 0.0);
        Bar *list = barNewLV("obToggle", VORN_SRC, __LINE__);
        addTo(column, &list->c, 0.0);
        list->c.d.name = "OrderList";
        list->c.userData[0] = reinterpret_cast<uintptr_t>(train);
        list->c.update = listUpdate;
        // The filler takes the spare height so rows stay packed at the top.
        Filler *rest = fillerNewL("obToggle", VORN_SRC, __LINE__);
        addTo(column, &rest->c, 1.0);

        Bar *loading = barNewLH("obToggle", VORN_SRC, __LINE__);
        addTo(&w->column, &loading->c, 0.0);
        loading->background = solidBackground(paletteColor(PALETTE_PANEL));
        caption(loading, "Loading:", train);
        // Value 1 is the load button and 2 the unload button; the same value is sent as the
        // loading mode.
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
        // Value 0 is unused; the any-good button acts through property 1.
        ToggleButton *any = toggle(loading, "LoadAnyResource", train, 0, anyClick, loadingEnabled, anyOn, 0.0);
        any->button.label.icons[0].sprite = vsValue<const Sprite *>(&spr.icons.anyCargo[0]);
        any->button.label.c.tooltip.getter = anyTip;
        any->button.label.c.tooltip.pointer = &any->button;

        Bar *amount = barNewLH("obToggle", VORN_SRC, __LINE__);
        addTo(&w->column, &amount->c, 0.0);
        caption(amount, "Amount:", train);
        amountScroller(amount, train);
        ToggleButton *self = toggle(amount, "SelfDestructButton", train, 0, selfClick, selectedEnabled, selfOn, 0.0);
        self->button.label.icons[0].sprite.getter = selfIcon;
        self->button.label.icons[0].sprite.pointer = &self->button;
        self->button.label.icons[0].tint.getter = selfTint;
        self->button.label.icons[0].tint.pointer = &self->button;
        self->button.label.c.tooltip = vsValue<const char *>("Toggle whether to remove this order on completion.");

        Bar *wait = barNewLH("obToggle", VORN_SRC, __LINE__);
        addTo(&w->column, &wait->c, 0.0);
        caption(wait, "Wait for:", train);
        ToggleButton *forAny = toggle(wait, "WaitForAmount", train, 0, anyAmountClick, loadingEnabled, anyAmountOn, 0.0);
        forAny->button.label.icons[0].sprite.getter = anyAmountIcon;
        forAny->button.label.icons[0].sprite.pointer = &forAny->button;
        forAny->button.label.c.tooltip.getter = anyAmountTip;
        forAny->button.label.c.tooltip.pointer = &forAny->button;
        // 255 stands for unlimited waiting and shows an icon; the other values show their seconds
        // with a time-unit icon.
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
        // A resize handle at the end of the bottom row.
        addTo(tools, &windowResizerNewL("obToggle", VORN_SRC, __LINE__)->label.c, 0.0);

        // The editor closes with the train's window when it has one, otherwise with the train.
        bindDisposal(train->window ? train->window : &train->d, &w->c.d);
        // Clears orderBox when the window goes, so toggling again opens a new editor.
        clearOnDispose(&train->d, &w->c.d, &train->orderBox, sizeof train->orderBox);
        desktopAdd(&sc->screen->desktop, w);
    END_TRY_NO_CATCH
    train->orderBox = &w->c.d;
    // Each newly opened editor starts on the start row.
    train->selectedOrder = NONE;
    desktopPlaceAtMouse(&sc->screen->desktop, w);
    desktopRaise(&sc->screen->desktop, w);
    // Must follow the orderBox assignment, because the tool refuses to start without it. An empty
    // list starts with the Go To tool ready.
    if (trainOrderCount(train) == 0) trainOrderToolEnable(train, 1);
}
