// The train window and the train information window (see TrainUI.h).
#include "src/vehicles/TrainUI.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <GL/gl.h>

#include "Vorn/src/Exception.h"
#include "src/CGVPaint.h"
#include "src/PathFailure.h"
#include "src/Resources.h"
#include "src/Scene.h"
#include "src/SceneScreen.h"
#include "src/Views.h"
#include "src/gui/Bar.h"
#include "src/gui/Button.h"
#include "src/gui/Desktop.h"
#include "src/gui/Filler.h"
#include "src/gui/GUI.h"
#include "src/gui/Label.h"
#include "src/gui/LinearGrid.h"
#include "src/gui/Palette.h"
#include "src/gui/ScrollPane.h"
#include "src/gui/Window.h"
#include "src/ModelPreview.h"
#include "src/res/ResourceSets.h"
#include "src/structures/Structure.h"
#include "src/CGVNetMessage.h"
#include "src/vehicles/Train.h"
#include "src/vehicles/TrainActions.h"
#include "src/vehicles/TrainWindowKit.h"
#include "src/vehicles/TrainOrdersWindow.h"
#include "src/vehicles/TrainShuntWindow.h"
#include "src/vehicles/TrainRender.h"
#include "Vorn/src/glfw/glfw2.h"
#include "Vorn/src/tk/Input.h"

// Each ...NewL constructor below receives this tag, along with the calling function's name and
// __LINE__.
static const char VORN_SRC[] = "src/vehicles/TrainUI";

// Net action descriptors. A button click here never changes the train directly: it fills one of
// these requests and sends it through cgvNetActionImpl.
extern const KivDeclaration KIV_STRUCT_NetTrainGo, KIV_STRUCT_NetTrainTurn, KIV_STRUCT_NetReturnToCore,
    KIV_STRUCT_NetOrderModify;

namespace {

using trainwin::addTo;
using trainwin::ctrlHeld;

Train *trainOf(void *pointer) { return static_cast<Train *>(pointer); }



// With a getter, the label reads its text through that getter from pointer each time. Without one,
// it shows the fixed string. ibToggle uses the fixed form for plain headers and the " +" joiners.
Label *textLabel(const char *(*getter)(VsStr *), void *pointer, const char *fixed) {
    Label *l = labelNewL("ibToggle", VORN_SRC, __LINE__);
    if (getter) {
        l->text.getter = getter;
        l->text.pointer = pointer;
    } else {
        l->text = vsValue<const char *>(fixed);
    }
    l->alignX = 0.0f;
    return l;
}

// ---------------------------------------------------------------- information window texts

const char *speedText(VsStr *s) {
    // Each getter writes into its own static buffer, so the text it returns holds only until that
    // getter's next call, whichever train that call is for.
    static char text[48];
    // The raw speed times 900 over 2^20. For example, a speed of 1165 gives 1165 x 900 / 1048576,
    // about 0.99993, which is shown as "1.00 m/s".
    std::snprintf(text, sizeof text, "%.2f m/s", double(trainOf(s->pointer)->speed) * 900.0 / 1048576.0);
    return text;
}
const char *safeSpeedText(VsStr *s) {
    static char text[48];
    std::snprintf(text, sizeof text, "%u%s", unsigned(trainOf(s->pointer)->safeSpeed), "m/s");
    return text;
}
const char *amountText(char *text, size_t size, int64_t amount, const char *suffix) {
    // cgvAmountFormat takes an int32_t, so larger figures are pinned to its range instead of being
    // truncated by the cast.
    amount = std::clamp<int64_t>(amount, INT32_MIN, INT32_MAX);
    char number[24];
    cgvAmountFormat(number, sizeof number, int32_t(amount));
    std::snprintf(text, size, "%s%s", number, suffix);
    return text;
}
const char *loadText(VsStr *s) {
    static char text[48];
    Train *t = trainOf(s->pointer);
    // The load is the mass above tare. It is computed in 64 bits, so a mass below tare gives a
    // negative figure instead of wrapping around.
    return amountText(text, sizeof text, int64_t(t->mass) - int64_t(t->tare), "");
}
const char *capacityText(VsStr *s) {
    static char text[48];
    Train *t = trainOf(s->pointer);
    // Capacity is the top mass minus tare, computed in the same 64-bit way as the load.
    return amountText(text, sizeof text, int64_t(t->maxMass) - int64_t(t->tare), "");
}
const char *topSpeedText(VsStr *s) {
    static char text[48];
    std::snprintf(text, sizeof text, "%u%s", unsigned(trainOf(s->pointer)->topSpeed), "m/s");
    return text;
}
const char *uphillText(VsStr *s) {
    static char text[48];
    std::snprintf(text, sizeof text, "%.2f m/s", trainUphillSpeed(trainOf(s->pointer)));
    return text;
}
const char *headroomHeader(VsStr *s) {
    // The header follows the sign of trainUphillHeadroom. A positive figure reads as an overload;
    // zero or a negative figure reads as headroom.
    return trainUphillHeadroom(trainOf(s->pointer)) > 0 ? "Uphill overload:" : "Uphill headroom:";
}
const char *headroomText(VsStr *s) {
    static char text[48];
    int64_t m = trainUphillHeadroom(trainOf(s->pointer));
    // Only the magnitude is shown, since the header already carries the sign. A figure of -5000
    // shows as 5000 formatted by cgvAmountFormat, followed by "t".
    return amountText(text, sizeof text, m < 0 ? -m : m, "t");
}
const char *lengthText(VsStr *s) {
    static char text[48];
    // Rounds up to the next tenth of a tile, with 2^20 units per tile. A length of 1572865 (1.5
    // tiles plus one unit) gives ceil(15.0000095) = 16, so "1.6 tiles".
    double tenths = std::ceil(double(trainOf(s->pointer)->fullLength) * 10.0 / 1048576.0);
    std::snprintf(text, sizeof text, "%.1f tiles", tenths * 0.1);
    return text;
}
const char *accelText(VsStr *s) {
    static char text[48];
    Train *t = trainOf(s->pointer);
    // Both tractions are summed in 64 bits and divided by the mass. A mass of 0 shows 0.00 instead
    // of dividing by zero.
    double a = t->mass ? double(uint64_t(t->combustionTraction) + t->electricTraction) * 1000.0 / double(t->mass) : 0.0;
    std::snprintf(text, sizeof text, "%.2f m/s\xC2\xB2", a);
    return text;
}
const char *tonnes(char *text, size_t size, uint32_t kg) {
    // Integer division drops the remainder, so 1999 kg shows as "1t".
    std::snprintf(text, size, "%u%s", unsigned(kg / 1000), "t");
    return text;
}
const char *weightText(VsStr *s) {
    static char text[48];
    return tonnes(text, sizeof text, trainOf(s->pointer)->mass);
}
const char *maxText(VsStr *s) {
    static char text[48];
    return tonnes(text, sizeof text, trainOf(s->pointer)->maxMass);
}
const char *tareText(VsStr *s) {
    static char text[48];
    return tonnes(text, sizeof text, trainOf(s->pointer)->tare);
}
const char *combustionText(VsStr *s) {
    static char text[48];
    std::snprintf(text, sizeof text, "%u%s", unsigned(trainOf(s->pointer)->combustionTraction), "kN");
    return text;
}
const char *electricText(VsStr *s) {
    static char text[48];
    std::snprintf(text, sizeof text, "+%u%s", unsigned(trainOf(s->pointer)->electricTraction), "kN");
    return text;
}
// The figures of the last simulation step as they stand: reading them never runs the speed
// step, which belongs to the simulation alone.
uint32_t combustionColour(VsColor *c) {
    Train *t = trainOf(c->pointer);
    // A train with combustion traction but no fuel shows this figure in the fixed alert colour;
    // otherwise the palette's label text colour is used.
    return t->combustionTraction && !t->hasFuel ? 0xFFFF0000u : paletteColor(PALETTE_LABEL_TEXT);
}
uint32_t electricColour(VsColor *c) {
    Train *t = trainOf(c->pointer);
    // Likewise, electric traction off electrified track turns the electric figure to the alert
    // colour.
    return t->electricTraction && !t->onElectric ? 0xFFFF0000u : paletteColor(PALETTE_LABEL_TEXT);
}
const char *fuelCostText(VsStr *s) {
    static char text[48];
    // Scaled by CGV_CYCLE_STEPS into the per-cycle figure the tooltip names. The product is taken
    // in 64 bits before amountText clamps it.
    return amountText(text, sizeof text, int64_t(trainOf(s->pointer)->combustionConsumption) * CGV_CYCLE_STEPS, "");
}
const char *powerText(char *text, size_t size, uint64_t watts, const char *suffix) {
    // cgvPowerUnitDecimals, cgvPowerUnitDivisor and cgvPowerUnitName all choose from the same
    // magnitude, so the decimals, the scale and the unit name always agree. The suffix "h" turns
    // the power unit into an energy unit for energyUsedText.
    std::snprintf(text, size, "%.*f%s%s", int(cgvPowerUnitDecimals(watts)), double(watts) / double(cgvPowerUnitDivisor(watts)),
                  cgvPowerUnitName(watts), suffix);
    return text;
}
const char *powerCostText(VsStr *s) {
    static char text[48];
    return powerText(text, sizeof text, trainOf(s->pointer)->electricConsumption, "");
}
const char *fuelUsedText(VsStr *s) {
    static char text[48];
    // Thousandths are dropped by integer division.
    std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(trainOf(s->pointer)->fuelUsed / 1000));
    return text;
}
const char *energyUsedText(VsStr *s) {
    static char text[48];
    // energyUsed is converted to watt-hours first, then shown with the power unit plus "h".
    return powerText(text, sizeof text, cgvEnergyWattHours(trainOf(s->pointer)->energyUsed), "h");
}
const char *deliveredText(VsStr *s) {
    static char text[48];
    std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(trainOf(s->pointer)->delivered / 1000));
    return text;
}
const char *titleText(VsStr *s) {
    static char text[64];
    // Uses a 64-byte buffer of its own, since the title carries both counts and the plural word.
    return trainLoadedText(trainOf(s->pointer), text, sizeof text);
}

// ---------------------------------------------------------------- the vehicle strip

// The cell of vehicle i: userData[0] the train, userData[1] the index.
Train *cellTrain(void *label) { return trainOf(reinterpret_cast<void *>(static_cast<Label *>(label)->c.userData[0])); }
// Both userData words are set when ibToggle builds the strip: word 0 holds the train, word 1 the
// vehicle's index.
uint32_t cellIndex(void *label) { return uint32_t(static_cast<Label *>(label)->c.userData[1]); }
const TrainVehicle *cellVehicle(void *label) {
    Train *t = cellTrain(label);
    uint32_t i = cellIndex(label);
    // The strip's cells are built once when the window opens. A cell whose index is not below the
    // current vehicle count gets null, and its icon and text are then left empty.
    return i < trainVehicleCount(t) ? trainGetVehicle(t, i) : nullptr;
}
int resourceIndex(uint32_t bit) {
    // Returns the position of a single set bit among the low 16. For example, 0b100 gives 2, while
    // 0 or any value with two bits set gives -1.
    for (int i = 0; i < 16; i++)
        if (bit == 1u << i) return i;
    return -1;
}
// A loaded vehicle shows its good, a vehicle that carries nothing the unavailable sign, and
// an empty one each good it can carry in turn, one a second.
const Sprite *cellIcon(VsSprite *s) {
    const TrainVehicle *v = cellVehicle(s->pointer);
    if (!v) return nullptr;
    const RailVehicleTypeInfo *info = railVehicleTypeInfo(v->type);
    // A loaded vehicle shows its cargo's icon only when the cargo is one bit that resourceIndex
    // recognises; otherwise it falls through to the checks below.
    if (v->load && resourceIndex(v->cargo) >= 0) return &spr.icons.resources[resourceIndex(v->cargo)];
    // Vehicles of an unknown type, or whose type carries nothing, show the unavailable sign.
    if (!info || !info->cargoMask) return &spr.icons.unavailable[0];
    uint32_t goods[16], n = 0;
    // Gathers the indices of the goods the type can carry, lowest bit first.
    for (int i = 0; i < 16; i++)
        if (info->cargoMask & (1u << i)) goods[n++] = uint32_t(i);
    // Advances one good every 60 frames. With goods {2, 5} at frame 150, 150 / 60 = 2 and 2 % 2 =
    // 0, so good 2 is shown.
    return &spr.icons.resources[goods[(cellTrain(s->pointer)->scene->frame / 60) % n]];
}
int amountDecimals(uint32_t amount) {
    // Amounts are in thousandths (cellText divides by 1000). Fewer decimals as the amount grows
    // keep the width close: 5000 shows as "5.000", 250000 as "250.0".
    return amount < 10000 ? 3 : amount < 100000 ? 2 : amount < 1000000 ? 1 : 0;
}
const char *cellText(VsStr *s) {
    static char text[48];
    const TrainVehicle *v = cellVehicle(s->pointer);
    const RailVehicleTypeInfo *info = v ? railVehicleTypeInfo(v->type) : nullptr;
    if (!info) return "";
    // Two lines: the current load above the type's capacity, each with its own decimal count.
    std::snprintf(text, sizeof text, "%.*f\n%.*f", amountDecimals(v->load), double(v->load) / 1000.0,
                  amountDecimals(info->capacity), double(info->capacity) / 1000.0);
    return text;
}

void drawVehicles(ModelPreview *preview) {
    // ibToggle stores the train in preview->user before the preview draws.
    Train *t = trainOf(preview->user);
    uint32_t n = trainVehicleCount(t);
    // Models are in tiles; the strip places them 0.8125 tiles apart, centred.
    float y = float(n) * 0.40625f;
    for (uint32_t i = 0; i < n; i++) {
        const TrainVehicle *v = trainGetVehicle(t, i);
        const RailVehicleTypeInfo *info = railVehicleTypeInfo(v->type);
        // A vehicle of unknown type is skipped without stepping y, so the next model takes its
        // slot.
        if (!info) continue;
        glPushMatrix();
        // Each model is shifted back by its half length, converted from 2^20-unit fixed point to
        // tiles.
        glTranslatef(0.0f, y - float(info->halfLength) / 1048576.0f, 0.0f);
        // Cargo is drawn only when the vehicle holds a load; otherwise RES_NONE is passed.
        railVehicleModelDraw(info->model, v->load ? v->cargo : uint32_t(RES_NONE));
        glPopMatrix();
        y -= 0.8125f;
    }
}

// ---------------------------------------------------------------- the train window

bool unlocked(const Train *t, uint32_t bit) { return (t->scene->state.featureLock & bit) == 0; }


// Toggle buttons and the turn button keep the train in actionData[0]. The location button keeps it
// in clickData[0] instead (see locate).
Train *buttonTrain(Button *b) { return reinterpret_cast<Train *>(b->actionData[0]); }

// The current order of mode 0, or null when the index is past the list.
TrainOrder *currentRegularOrder(Train *t) {
    return t->mode == 0 && t->currentOrder < trainOrderCount(t) ? trainGetOrder(t, t->currentOrder) : nullptr;
}

bool returnEnabled(VsBool *s) {
    // Return is disabled during mode 2, as its tooltip explains, as well as when the feature is
    // locked.
    return trainOf(s->pointer)->mode != 2 && unlocked(trainOf(s->pointer), CGV_LOCK_TRAIN_RETURN);
}
// Shows as pressed while the train is in mode 1.
bool returnState(VsBool *s) { return trainOf(s->pointer)->mode == 1; }
const char *returnTip(VsStr *s) {
    return trainOf(s->pointer)->mode == 2
               ? "Return the train to the Train Core (cannot do this during shunting operation)"
               : "Return the train to the Train Core";
}
void returnClick(Button *b) {
    Train *t = buttonTrain(b);
    // The flag is true unless the train is already in mode 1, so one click asks for the return and
    // a second click asks for the opposite.
    NetReturnToCore r{t->id, t->mode != 1};
    cgvNetActionImpl(t->scene, &KIV_STRUCT_NetReturnToCore, &r);
}

bool shuntEnabled(VsBool *s) { return unlocked(trainOf(s->pointer), CGV_LOCK_TRAIN_SHUNT); }
// Shows as pressed either in mode 2 or while the shunt panel is open, even before a shunt has
// started.
bool shuntState(VsBool *s) { return trainOf(s->pointer)->mode == 2 || trainOf(s->pointer)->shuntPanel != nullptr; }
const Sprite *shuntIcon(VsSprite *s) { return &spr.icons.shunt[trainOf(s->pointer)->mode == 2 ? 1 : 0]; }
void shuntClick(Button *b) { tuiShuntToggle(buttonTrain(b)); }
const char *shuntTip(VsStr *s) {
    return trainOf(s->pointer)->mode == 2
               ? "Cancel the current shunting operation"
               : "Set up a shunting operation to deliver vehicles to or take them from another train";
}

bool turnEnabled(VsBool *s) { return unlocked(trainOf(s->pointer), CGV_LOCK_TRAIN_TURN); }
void turnClick(Button *b) {
    Train *t = buttonTrain(b);
    // Requests the opposite of the train's current turn flag.
    NetTrainTurn r{t->id, !t->turn};
    cgvNetActionImpl(t->scene, &KIV_STRUCT_NetTrainTurn, &r);
}

bool ordersEnabled(VsBool *s) { return unlocked(trainOf(s->pointer), CGV_LOCK_TRAIN_ORDERS); }
// Pressed while the orders window is open. ordersClick opens or closes that window through
// obToggle.
bool ordersState(VsBool *s) { return trainOf(s->pointer)->orderBox != nullptr; }
void ordersClick(Button *b) { obToggle(buttonTrain(b)); }

// Pressed while the information window is open. ibToggle opens or closes it.
bool infoState(VsBool *s) { return trainOf(s->pointer)->infoBox != nullptr; }
void infoClick(Button *b) { ibToggle(buttonTrain(b)); }

bool goEnabled(VsBool *s) { return unlocked(trainOf(s->pointer), CGV_LOCK_TRAIN_GO); }
bool goState(VsBool *s) { return trainOf(s->pointer)->go != 0; }
const Sprite *goIcon(VsSprite *s) {
    Train *t = trainOf(s->pointer);
    // Index from two bits: bit 0 is the go flag, bit 1 is trainCanGo. A train told to go that
    // cannot takes icon 1; one that both goes and can takes icon 3.
    return &spr.icons.go[(t->go ? 1 : 0) + (trainCanGo(t) != 0 ? 2 : 0)];
}
const char *goTip(VsStr *s) { return trainOf(s->pointer)->go ? "Make the train stop" : "Make the train move"; }
const char *goText(VsStr *s) { return trainStatusText(trainOf(s->pointer)); }
void goClick(Button *b) {
    Train *t = buttonTrain(b);
    NetTrainGo r{t->id, !t->go};
    cgvNetActionImpl(t->scene, &KIV_STRUCT_NetTrainGo, &r);
}

// While the mouse rests on the go button of a train that waits for a route or finds none, the
// track its search explores shows on the map: the search is made once when the hover begins,
// and its marker (held in the button's second click word, which its disposal clears) goes when
// the hover ends.
void goUpdate(Component *c, int32_t x, int32_t y) {
    auto *b = reinterpret_cast<Button *>(c);
    Train *t = buttonTrain(b);
    // The held marker's address, or 0. clearOnDispose zeroes this word when the marker is
    // disposed, however that disposal happens.
    uintptr_t &word = b->clickData[1];
    auto *held = reinterpret_cast<PathFailureVisualizer *>(word);
    // Counts as hovered only while no other component has captured the pointer.
    bool hovered = guiPointerOn(c, 0) && (!guiState.captured || guiState.captured == c);
    // Only these two statuses show the explored track.
    bool failing = t->status == TRAIN_STATUS_WAITING_SIGNAL || t->status == TRAIN_STATUS_NO_PATH;
    if (hovered && failing) {
        // Searched only when no marker is held, so the search runs once per hover and not on every
        // update.
        if (!held && trainSearchFails(t)) {
            PathFailureVisualizer *m = pathFailureVisualizerNewL("goUpdate", VORN_SRC, __LINE__, &t->scene->map.paths,
                                                                 t->status == TRAIN_STATUS_WAITING_SIGNAL);
            // Binding the marker to the button disposes the marker together with the button.
            bindDisposal(&c->d, &m->d);
            clearOnDispose(&c->d, &m->d, &word, sizeof word);
            word = reinterpret_cast<uintptr_t>(m);
        }
    } else if (held) {
        // Disposing clears word through clearOnDispose, so the next hover can make a new marker.
        dispose(&held->d);
    }
    // The button's own update always runs, whatever happened to the marker.
    buttonUpdate(c, x, y);
}

bool stopEnabled(VsBool *s) {
    // Enabled only for a mode-0 train whose current order index lies within its list.
    return currentRegularOrder(trainOf(s->pointer)) && unlocked(trainOf(s->pointer), CGV_LOCK_TRAIN_ORDERS);
}
bool stopState(VsBool *s) {
    Train *t = trainOf(s->pointer);
    // In any mode other than 0 the button shows as pressed, with icon 1, and has no order to
    // change.
    if (t->mode != 0) return true;
    TrainOrder *o = currentRegularOrder(t);
    return o && o->autoStop != 0;
}
const Sprite *stopIcon(VsSprite *s) {
    Train *t = trainOf(s->pointer);
    if (t->mode != 0) return &spr.icons.autoStop[1];
    TrainOrder *o = currentRegularOrder(t);
    // Icons 0 to 2 follow the order's autoStop, capped at 3. Icon 3 is also used when there is no
    // current order.
    return &spr.icons.autoStop[o ? std::min<uint32_t>(o->autoStop, 3) : 3];
}
void stopClick(Button *b) {
    Train *t = buttonTrain(b);
    TrainOrder *o = currentRegularOrder(t);
    if (!o) return;
    // Ctrl switches between 2 and 0. A plain click sets 1 from 0, and sets 0 from any other value.
    // For example, autoStop 2 with a plain click becomes 0; autoStop 1 with Ctrl becomes 2.
    uint8_t value = ctrlHeld() ? (o->autoStop == 2 ? 0 : 2) : (o->autoStop == 0 ? 1 : 0);
    NetOrderModify r{t->id, 0xFFFFFFFFu, 5, value};
    cgvNetActionImpl(t->scene, &KIV_STRUCT_NetOrderModify, &r);
}

void locate(Button *b) {
    float p[3];
    // Centres the scene on the head's position, raised 0.25.
    trainGetPosition(reinterpret_cast<Train *>(b->clickData[0]), reinterpret_cast<Train *>(b->clickData[0])->head, p);
    sceneLookAt(p[0], p[1], p[2] + 0.25f);
}
V3 viewFocus(VsV3 *s) {
    Train *t = trainOf(s->pointer);
    float p[3];
    trainGetPosition(t, t->head, p);
    // The window's view follows the head, raised 0.666 above it.
    return V3{p[0], p[1], p[2] + 0.666f};
}
// Zoom is 2 while the train stands in a depot, 1 otherwise.
double viewZoom(VsDouble *s) { return trainOf(s->pointer)->depot ? 2.0 : 1.0; }

bool alwaysOn(VsBool *) { return true; }

ToggleButton *toggle(Bar *bar, const char *name, Train *t, ButtonFn action, bool (*enabled)(VsBool *),
                     bool (*state)(VsBool *), double weight) {
    ToggleButton *b = toggleButtonNewL("cgvTrainUIOpen", VORN_SRC, __LINE__);
    addTo(bar, &b->button.label.c, weight);
    b->button.label.c.d.name = name;
    b->button.actionData[0] = reinterpret_cast<uintptr_t>(t);
    b->action = action;
    // A null enabled getter, as the information button passes, means the button is always enabled.
    b->enabled.getter = enabled ? enabled : alwaysOn;
    b->enabled.pointer = t;
    b->state.getter = state;
    b->state.pointer = t;
    // Makes the button draw its pressed look from the state getter.
    b->showState = 1;
    return b;
}

// Lets the view's train click and the event log reach the windows.
bool hasWindow(void *train) { return static_cast<Train *>(train)->window != nullptr; }
void show(void *train) { cgvTrainUIShow(static_cast<Train *>(train)); }
void vehicleBuiltSound() {
    if (sounds.clank2.impl) soundPlay(&sounds.clank2);
}
bool forEachTrainAt(int32_t x, int32_t y, bool (*fn)(void *train)) {
    const AList &list = cgvScene->map.trains;
    for (uint32_t i = 0; i < list.count; i++) {
        auto *t = static_cast<Train *>(list.data[i].p);
        // Trains with no path are skipped. The walk stops at the first train for which fn returns
        // true, and then reports true.
        if (t->path && trainCoversTile(t, x, y) && fn(t)) return true;
    }
    return false;
}

}  // namespace

void trainUIInstall() {
    // Registers this file's functions with the train code and the view, which reach the windows
    // only through these hooks.
    trainUIHooks.vehicleBuilt = vehicleBuiltSound;
    trainUIHooks.render = trainRender;
    cgvViewServices.trainHasWindow = hasWindow;
    cgvViewServices.trainShow = show;
    cgvViewServices.forEachTrainAt = forEachTrainAt;
}

uint32_t trainStatusScroll(uint32_t n, uint64_t frame) {
    // Names of up to 30 characters fit and never scroll.
    if (n <= 30) return 0;
    n = std::min<uint32_t>(n, 80);
    // The cycle has 2(n - 26) phases of 15 frames each, with n capped at 80. For n = 40, b = 14
    // and p = 28: phases 0 to 10 scroll the start from 0 to 10, 11 to 14 hold at 10, 15 to 24 come
    // back from 9 to 0, and 25 to 27 hold at 0.
    uint64_t b = n - 26, p = 2 * b, c = (frame / 15) % p;
    if (c > p - 4) return 0;
    if (c > b) return uint32_t(p - 4 - c);
    // The start never passes n - 30, so the 30 characters shown always end within the text.
    return uint32_t(std::min<uint64_t>(c, n - 30));
}

const char *trainStatusText(Train *t) {
    static char full[81], shown[31];
    const char *prefix = nullptr;
    // Loading mode 1 reads as loading; anything else reads as unloading.
    bool loading = t->served.loadingMode == 1;
    switch (t->status) {
        case TRAIN_STATUS_ENTERING_GARAGE: return "Entering garage";
        case TRAIN_STATUS_INVALID_ORDER: return "Invalid order";
        case TRAIN_STATUS_NO_ORDERS: return "No orders";
        case TRAIN_STATUS_ARRIVING: prefix = "Arriving at "; break;
        case TRAIN_STATUS_WAITING_SIGNAL: return "Waiting for green signal";
        case TRAIN_STATUS_NO_PATH:
            // The prefix depends on which traction the train has: combustion gives "No path to",
            // electric alone gives "No electrified path to", and neither gives "Cannot reach".
            prefix = t->combustionTraction ? "No path to " : t->electricTraction ? "No electrified path to " : "Cannot reach ";
            break;
        case TRAIN_STATUS_TRACK_CHANGED: return "Stopping due to track changes";
        case TRAIN_STATUS_LOADING_FAILED: return loading ? "Loading failed" : "Unloading failed";
        case TRAIN_STATUS_WAITING_CARGO: return loading ? "Waiting for resources to load" : "Waiting for space to unload";
        case TRAIN_STATUS_NO_TRACTION:
            if (t->combustionTraction) return t->electricTraction ? "No fuel or electricity" : "Out of fuel";
            return t->electricTraction ? "No electricity" : "No engine";
        case TRAIN_STATUS_WAITING_PARTNER: return "Waiting for the other train";
        case TRAIN_STATUS_ALREADY_THERE: prefix = "Already at "; break;
        default:
            switch (t->phase) {
                case TRAIN_PHASE_STOPPED: return "Stopped";
                case TRAIN_PHASE_LOADING: return loading ? "Loading" : "Unloading";
                case TRAIN_PHASE_RUNNING: prefix = "Going to "; break;
                case TRAIN_PHASE_BRAKING:
                case TRAIN_PHASE_BRAKING_STOP: return "Stopping";
                case TRAIN_PHASE_TURNING: return "Turning around";
                default: return "";
            }
    }
    const TrainOrder *order = nullptr;
    // An exception from the order lookup is taken to mean no order.
    TRY
        order = trainOrderGetCurrent(t);
    CATCH(EX_ANY)
        order = nullptr;
    END_TRY
    if (!order || !order->target) return "?";
    const CGVStructure *target = order->target;
    // When bit 0x4000 of the target's flags is set, the name is preceded by "the ". A null name
    // counts as empty.
    std::snprintf(full, sizeof full, "%s%s%s", prefix, (target->flags & 0x4000) ? "the " : "",
                  target->d.name ? target->d.name : "");
    uint32_t n = uint32_t(std::strlen(full));
    // Both buffers are static and shared by every train, so the text returned holds only until the
    // next call.
    if (n <= 30) return full;
    // Longer text is shown as a 30-character window scrolled by trainStatusScroll, using the
    // scene's frame.
    uint32_t start = trainStatusScroll(n, t->scene->frame);
    std::memcpy(shown, full + start, 30);
    shown[30] = 0;
    return shown;
}

void cgvTrainUIShow(Train *train) {
    // An already open window is only raised, so a train never has two of these windows.
    if (train->window) {
        desktopRaise(&train->scene->screen->desktop, reinterpret_cast<Window *>(train->window));
        return;
    }
    cgvTrainUIOpen(train);
}

void cgvTrainUIOpen(Train *train) {
    CGVScene *sc = train->scene;
    // The window's controls take the grey palette until the scope ends.
    trainwin::PaletteScope scope(&paletteGrey);
    Window *w = windowNewL("cgvTrainUIOpen", VORN_SRC, __LINE__);
    TRY
        ExceptionFinalizer fin;
        // Until END_TRY_NO_CATCH, any exception disposes the half-built window.
        TRY_FINALIZER(&fin, EX_ANY, w, disposeV);
        w->c.d.name = "TrainWindow";
        // Its controls take the grey palette; its title bar the trains' own colour, as the
        // Train Core's and the build window's do.
        w->titleColor = vsValue<uint32_t>(paletteBlue.colors[PALETTE_ACCENT]);
        Button *where = buttonNewL("cgvTrainUIOpen", VORN_SRC, __LINE__);
        // If the insertion throws, the button is disposed here before the exception passes on to
        // the window's finalizer.
        TRY
            barInsert(&w->titleRow, 1, &where->label.c, 0.0);
        CATCH(EX_ANY)
            dispose(&where->label.c.d);
            RETHROW();
        END_TRY
        where->label.icons[0].sprite = vsValue<const Sprite *>(&spr.icons.location[0]);
        where->label.icons[0].tint = vsValue(paletteColor(PALETTE_BUTTON_TEXT));
        where->click = locate;
        where->clickData[0] = reinterpret_cast<uintptr_t>(train);

        Bar *top = barNewLH("cgvTrainUIOpen", VORN_SRC, __LINE__);
        addTo(&w->column, &top->c, 1.0);
        CGVView *view = cgvViewNewL("cgvTrainUIOpen", VORN_SRC, __LINE__, VsV3{}, vsValue(1.0));
        addTo(top, &view->c, 1.0);
        view->focus.getter = viewFocus;
        view->focus.pointer = train;
        view->zoom.getter = viewZoom;
        view->zoom.pointer = train;
        // The view prefers 232 x 80; the button column beside it takes no extra width.
        view->c.preferredSize.value = Dimension{232, 80};
        Bar *column = barNewLV("cgvTrainUIOpen", VORN_SRC, __LINE__);
        addTo(top, &column->c, 0.0);

        ToggleButton *ret = toggle(column, "ReturnToCoreButton", train, returnClick, returnEnabled, returnState, 0.0);
        ret->button.label.icons[0].sprite = vsValue<const Sprite *>(&spr.icons.trainCore[0]);
        ret->button.label.c.tooltip.getter = returnTip;
        ret->button.label.c.tooltip.pointer = train;
        ToggleButton *shunt = toggle(column, "ShuntButton", train, shuntClick, shuntEnabled, shuntState, 0.0);
        shunt->button.label.icons[0].sprite.getter = shuntIcon;
        shunt->button.label.icons[0].sprite.pointer = train;
        shunt->button.label.c.tooltip.getter = shuntTip;
        shunt->button.label.c.tooltip.pointer = train;
        ActionButton *turn = actionButtonNewL("cgvTrainUIOpen", VORN_SRC, __LINE__, turnClick);
        addTo(column, &turn->button.label.c, 0.0);
        turn->button.label.c.d.name = "TurnButton";
        turn->button.actionData[0] = reinterpret_cast<uintptr_t>(train);
        turn->button.label.icons[0].sprite = vsValue<const Sprite *>(&spr.icons.turn[0]);
        turn->button.label.c.tooltip = vsValue<const char *>("Turn the train around");
        turn->enabled.getter = turnEnabled;
        turn->enabled.pointer = train;
        ToggleButton *orders = toggle(column, "OrdersButton", train, ordersClick, ordersEnabled, ordersState, 0.0);
        orders->button.label.icons[0].sprite = vsValue<const Sprite *>(&spr.icons.orders[0]);
        orders->button.label.c.tooltip = vsValue<const char *>("Edit train orders");
        ToggleButton *info = toggle(column, "InformationButton", train, infoClick, nullptr, infoState, 0.0);
        info->button.label.icons[0].sprite = vsValue<const Sprite *>(&spr.icons.info[0]);
        info->button.label.c.tooltip = vsValue<const char *>("View train information");

        Bar *bottom = barNewLH("cgvTrainUIOpen", VORN_SRC, __LINE__);
        addTo(&w->column, &bottom->c, 1.0);
        ToggleButton *go = toggle(bottom, "GoButton", train, goClick, goEnabled, goState, 1.0);
        go->button.label.c.update = goUpdate;
        Label *gl = &go->button.label;
        gl->icons[0].sprite.getter = goIcon;
        gl->icons[0].sprite.pointer = train;
        gl->icons[0].gap = -1;
        gl->text.getter = goText;
        gl->text.pointer = train;
        gl->font = &fonts.ubuntu12M;
        gl->lineHeight = 12;
        gl->alignX = 0.5f;
        gl->alignY = 1.0f;
        // At least 18 x 18, and as wide as its icon and the status it shows: the window grows
        // to a long status (a station's name) so that none of it is cut off.
        gl->c.preferredSize.value = Dimension{18, 18};
        gl->c.tooltip.getter = goTip;
        gl->c.tooltip.pointer = train;
        // The return button's preferred size is read here, so the stop button below can match the
        // column's width.
        Dimension under = vsGet(ret->button.label.c.preferredSize);
        ToggleButton *stop = toggle(bottom, "StopAfterCurrentButton", train, stopClick, stopEnabled, stopState, 0.0);
        stop->button.label.icons[0].sprite.getter = stopIcon;
        stop->button.label.icons[0].sprite.pointer = train;
        stop->button.label.c.tooltip = vsValue<const char *>(
            "Toggle whether to stop after the current order.\nCtrl-click to make the stop-marker permanent.");
        // As wide as the button column above it and as tall as its own icon needs: the row
        // takes that height, so the Go button beside it shows its whole icon and its face.
        Dimension own = vsGet(stop->button.label.c.preferredSize);
        // Without its getter, the fixed value takes effect instead of a computed size.
        stop->button.label.c.preferredSize.getter = nullptr;
        stop->button.label.c.preferredSize.value = Dimension{under.w, own.h};

        // The window closes with the train and forgets it when it goes first.
        bindDisposal(&train->d, &w->c.d);
        // Zeroes train->window when the window is disposed, so cgvTrainUIShow and hasWindow see
        // that it is closed.
        clearOnDispose(&train->d, &w->c.d, &train->window, sizeof train->window);
        desktopAdd(&sc->screen->desktop, w);
    END_TRY_NO_CATCH
    train->window = &w->c.d;
    desktopPlaceAtMouse(&sc->screen->desktop, w);
    desktopRaise(&sc->screen->desktop, w);
}

const char *trainLoadedText(Train *train, char *buffer, uint32_t size) {
    uint32_t loaded = 0, carriers = 0;
    // Counts loaded vehicles and carriers separately. For example, three vehicles with one loaded
    // and two able to carry give "1/2 carriages loaded". The singular is used only for exactly one
    // carrier.
    for (uint32_t i = 0; i < trainVehicleCount(train); i++) {
        const TrainVehicle *v = trainGetVehicle(train, i);
        const RailVehicleTypeInfo *info = railVehicleTypeInfo(v->type);
        if (v->load) loaded++;
        if (info && info->cargoMask) carriers++;
    }
    std::snprintf(buffer, size, "%u/%u %s loaded", unsigned(loaded), unsigned(carriers),
                  carriers == 1 ? "carriage" : "carriages");
    return buffer;
}

void ibToggle(Train *train) {
    CGVScene *sc = train->scene;
    // A second call closes the open information window, which makes this a toggle.
    if (train->infoBox) {
        dispose(train->infoBox);
        return;
    }
    trainwin::PaletteScope scope(&paletteGrey);
    Window *w = windowNewL("ibToggle", VORN_SRC, __LINE__);
    TRY
        ExceptionFinalizer fin;
        TRY_FINALIZER(&fin, EX_ANY, w, disposeV);
        w->c.d.name = "TrainInformation";
        w->title.icons[0].sprite = vsValue<const Sprite *>(&spr.icons.minicar[0]);
        w->title.icons[0].gap = 3;
        w->title.text.getter = titleText;
        w->title.text.pointer = train;
        w->column.background = solidBackground(paletteColor(PALETTE_FACE));
        w->column.spacing = 2;

        // Four columns. Each row of the table below adds four headers, then four values.
        LinearGrid *grid = linearGridNewL("ibToggle", VORN_SRC, __LINE__, 4, 0);
        addTo(&w->column, &grid->c, 0.0);
        grid->insets = Insets{2, 0, 2, 0};
        grid->hgap = 6;
        struct Cell {
            const char *header, *tooltip;
            const char *(*header2)(VsStr *);
            const char *(*value)(VsStr *);
            const Sprite *icon;
        };
        // The header2 getter, where present, replaces the fixed header (see textLabel). A null
        // value getter marks a cell that is built from parts below.
        const Cell rows[4][4] = {
            {{"Speed:", "The current speed of the train.", nullptr, speedText, nullptr},
             {"Max. safe speed:",
              "The speed limit of the train, determined by the vehicle with the lowest rating.\nNon-high-speed rails "
              "limit this to 40m/s.",
              nullptr, safeSpeedText, nullptr},
             {"Current load:", "The amount of resources currently in the train.", nullptr, loadText, &spr.icons.crate[0]},
             {"Capacity:", "The maximum amount of resources the train can carry.", nullptr, capacityText,
              &spr.icons.crate[0]}},
            {{"Engine top speed:",
              "The top speed the train can reach on ordinary flat rail.\nHigh-speed rails give +5m/s if the resulting "
              "speed is safe.",
              nullptr, topSpeedText, nullptr},
             {"Uphill battle:", "Engine top speed when going up a steep slope at maximum weight.", nullptr, uphillText,
              nullptr},
             {nullptr,
              "Difference between the current max weight and the max weight where the train can climb a steep slope "
              "without all engines gearing down.",
              headroomHeader, headroomText, nullptr},
             {"Train length:",
              "The length of the train in tiles. Optimal loading speed requires a station at least this long.", nullptr,
              lengthText, nullptr}},
            {{"Accel.:",
              "The ungeared acceleration of the train with its current load on flat land.\nThe actual value decreases "
              "going uphill, increases at low loads and low speeds.",
              nullptr, accelText, nullptr},
             {"Weight:", "The current weight of the train.\nThis is the sum of the tare weight and the load.", nullptr,
              weightText, nullptr},
             {"Max:", "The weight that the train would have at maximum load.", nullptr, maxText, nullptr},
             {"Tare:", "The weight that the train would have at zero load.", nullptr, tareText, nullptr}},
            {{"Traction:", "The tractive force of the train at full power.", nullptr, nullptr, nullptr},
             {"Running cost:",
              "How much it would cost to run the train continuously.\nThe cost is reduced to 50% for engines running "
              "at or above their top speed.",
              nullptr, nullptr, nullptr},
             {"Consumed:", "The amount of fuel and energy this train has used.", nullptr, nullptr, nullptr},
             {"Delivered:", "The total amount of resources that have been moved and delivered by this train.", nullptr,
              deliveredText, &spr.icons.crate[0]}}};
        for (int r = 0; r < 4; r++) {
            // Every row after the first is preceded by four separators, one per column.
            if (r > 0)
                for (int k = 0; k < 4; k++)
                    addTo(grid, &separatorNewLH("ibToggle", VORN_SRC, __LINE__, paletteColor(PALETTE_FACE))->c);
            for (const Cell &cell : rows[r]) {
                Label *h = textLabel(cell.header2, train, cell.header);
                addTo(grid, &h->c);
                h->c.tooltip = vsValue<const char *>(cell.tooltip);
            }
            for (int k = 0; k < 4; k++) {
                const Cell &cell = rows[r][k];
                if (cell.value) {
                    Label *v = textLabel(cell.value, train, nullptr);
                    addTo(grid, &v->c);
                    if (cell.icon) {
                        v->icons[0].sprite = vsValue<const Sprite *>(cell.icon);
                        v->icons[0].gap = 3;
                        v->font = &fonts.ubuntu12M;
                    }
                    // Only the speed value gets a preferred width.
                    if (r == 0 && k == 0) v->c.preferredSize.value.w = 64;
                    continue;
                }
                Bar *bar = barNewLH("ibToggle", VORN_SRC, __LINE__);
                addTo(grid, &bar->c);
                bar->alignX = 0.0f;
                auto part = [&](const char *(*text)(VsStr *), const Sprite *icon, const char *tip) {
                    Label *l = textLabel(text, train, nullptr);
                    addTo(bar, &l->c, 0.0);
                    if (icon) {
                        l->icons[0].sprite = vsValue<const Sprite *>(icon);
                        l->icons[0].gap = 1;
                    }
                    if (tip) l->c.tooltip = vsValue<const char *>(tip);
                    return l;
                };
                // In the last row only columns 0 to 2 lack a value getter, so the else branch
                // builds the Consumed cell.
                if (k == 0) {
                    Label *c = part(combustionText, nullptr, "The total traction contribution from the train's combustion engines.");
                    c->textColor.getter = combustionColour;
                    c->textColor.pointer = train;
                    Label *e = part(electricText, nullptr, "The total traction contribution from the train's electric engines.");
                    e->textColor.getter = electricColour;
                    e->textColor.pointer = train;
                } else if (k == 1) {
                    part(fuelCostText, &spr.icons.resources[9],
                         "The fuel needed for the train's combustion engines to run for 1 cycle.\nThe cost is reduced to "
                         "50% for engines running at or above their top speed.");
                    // A fixed " +" label joins the fuel figure and the power figure.
                    addTo(bar, &textLabel(nullptr, nullptr, " +")->c, 0.0);
                    part(powerCostText, &spr.icons.electricity[0],
                         "The power needed for the train's electric engines to run at full force.\nThe cost is reduced "
                         "to 50% for engines running at or above their top speed.");
                } else {
                    part(fuelUsedText, &spr.icons.resources[9], "The total amount of fuel used by this train.");
                    addTo(bar, &textLabel(nullptr, nullptr, " +")->c, 0.0);
                    part(energyUsedText, &spr.icons.electricity[0], "The total amount of energy used by this train.");
                }
            }
        }
        addTo(&w->column, &separatorNewLH("ibToggle", VORN_SRC, __LINE__, paletteColor(PALETTE_FACE))->c, 0.0);

        // The vehicles: their models in a row over their cargo and capacity.
        uint32_t n = std::max<uint32_t>(trainVehicleCount(train), 1);
        LinearGrid *table = linearGridNewL("ibToggle", VORN_SRC, __LINE__, 2, 0);
        table->insets = Insets{2, 0, 2, 0};
        ScrollPane *pane = scrollPaneNewL("ibToggle", VORN_SRC, __LINE__, &table->c, SCROLL_PANE_H);
        addTo(&w->column, &pane->c, 1.0);
        addTo(table, &textLabel(nullptr, nullptr, "Vehicle")->c);
        ModelPreview *preview = modelPreviewNewL("ibToggle", VORN_SRC, __LINE__, drawVehicles);
        addTo(table, &preview->c);
        preview->user = train;
        // 52 pixels per vehicle, matching the 52-pixel cells of the strip below.
        preview->c.preferredSize.value = Dimension{int32_t(n) * 52, 16};
        preview->scale = vsValue(8.0);  // twice the size the tile-sized models fit at
        preview->yaw = -90.0f;
        preview->pitch = 0.0f;
        preview->offset = V3{0.0f, -0.125f, 0.0f};
        // The aspect follows the preferred size: n x 52 wide over 16 high is n x 3.25.
        preview->aspect = float(n) * 3.25f;
        Label *cargoHeader = textLabel(nullptr, nullptr, "Cargo\ncapacity");
        addTo(table, &cargoHeader->c);
        cargoHeader->lineHeight = 16;
        Bar *strip = barNewLH("ibToggle", VORN_SRC, __LINE__);
        addTo(table, &strip->c);
        strip->alignX = 0.0f;
        for (uint32_t i = 0; i < trainVehicleCount(train); i++) {
            Label *cell = labelNewL("ibToggle", VORN_SRC, __LINE__);
            addTo(strip, &cell->c, 0.0);
            cell->c.userData[0] = reinterpret_cast<uintptr_t>(train);
            cell->c.userData[1] = i;
            cell->c.preferredSize.value = Dimension{52, 32};
            cell->icons[0].sprite.getter = cellIcon;
            // Each cell's getters receive the cell itself, which holds the train and the index in
            // its userData words.
            cell->icons[0].sprite.pointer = cell;
            cell->icons[0].gap = 2;
            cell->text.getter = cellText;
            cell->text.pointer = cell;
            cell->font = &fonts.ubuntu12M;
            cell->lineHeight = 16;
            cell->alignX = 0.0f;
            cell->textColor = vsValue(paletteColor(PALETTE_BUTTON_TEXT));
            cell->background = solidBackground(paletteColor(PALETTE_PANEL));
        }
        scrollPaneSetCorner(pane, &windowResizerNewL("ibToggle", VORN_SRC, __LINE__)->label.c);

        // The window closes with the train window (or the train) and forgets itself.
        bindDisposal(train->window ? train->window : &train->d, &w->c.d);
        // Zeroes train->infoBox when this window is disposed, which is what infoState and the
        // toggle above read.
        clearOnDispose(&train->d, &w->c.d, &train->infoBox, sizeof train->infoBox);
        desktopAdd(&sc->screen->desktop, w);
    END_TRY_NO_CATCH
    train->infoBox = &w->c.d;
    desktopPlaceAtMouse(&sc->screen->desktop, w);
    desktopRaise(&sc->screen->desktop, w);
}

bool trainSearchFails(Train *t) {
    const TrainOrder *order = trainOrderGetCurrent(t);
    if (!order || !order->target) return false;
    CGVStructure *target = order->target;
    // The train's own choice of what ends the route: any platform of the target's industry
    // for a stop that trades or an industry's building, else the target itself.
    CGVPathTargetFn goal = cgvPathTargetSame;
    uint32_t mask = target->flags;
    // For example, a target with an industry and the railway flag takes the industry's platforms
    // for a loading order, but only itself when loadingMode is 0.
    if ((target->flags & CGV_STRUCT_HAS_INDUSTRY) && (order->loadingMode != 0 || !(target->flags & CGV_STRUCT_RAILWAY))) {
        goal = cgvPathTargetSameIndustry;
        mask = CGV_STRUCT_PLATFORMS | CGV_STRUCT_RAILWAY;
    }
    CGVPathStep starts[CGV_DEPOT_MAX_EXITS];
    uint32_t count = 0;
    CGVPath *path = t->path;
    if (path && cgvPathCount(path)) {
        uint32_t i = cgvPathStepAt(path, t->head, 0);
        if (i + 1 >= cgvPathCount(path)) return false;  // the head is on the last step
        starts[0] = *cgvPathGetStep(path, i + 1);
        count = 1;
    } else if (t->depot && t->depot->exits) {
        // With no path, the search starts from the depot's exits.
        count = t->depot->exits(t->depot, starts, CGV_DEPOT_MAX_EXITS);
        // The count is capped so a larger answer cannot index past starts.
        if (count > CGV_DEPOT_MAX_EXITS) count = CGV_DEPOT_MAX_EXITS;
    }
    if (!count) return false;
    // The cost limit and the waiting-for-signal flag come from the train, so the search follows
    // the train's own settings.
    CGVPathResult r = cgvPathSearch(&t->scene->map.paths, t, uint8_t(count), starts, path != nullptr, mask, goal, target,
                                    t->repathCostLimit, t->status == TRAIN_STATUS_WAITING_SIGNAL ? 1 : 0);
    // Result kinds 2 and 3 are the ones counted as failing; every other kind counts as a route
    // found.
    return r.kind == 2 || r.kind == 3;
}
