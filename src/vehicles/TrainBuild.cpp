// The build-trains window (see TrainBuild.h).
#include "src/vehicles/TrainBuild.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <GL/gl.h>

#include "Vorn/src/Exception.h"
#include "Vorn/src/format/BMFont.h"
#include "Vorn/src/glfw/glfw2.h"
#include "src/CGVNetMessage.h"
#include "src/CGVPaint.h"
#include "src/ModelPreview.h"
#include "src/Resources.h"
#include "src/Scene.h"
#include "src/SceneScreen.h"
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
#include "src/structures/TrainCore.h"
#include "src/tool/ToolKit.h"
#include "src/vehicles/Train.h"
#include "src/vehicles/TrainActions.h"
#include "src/vehicles/TrainWindowKit.h"

static const char VORN_SRC[] = "src/vehicles/TrainBuild";

extern const KivDeclaration KIV_STRUCT_NetTrainBuild, KIV_FUNC_cgvTrainCoreRead;

Window *buildTrainsWindow = nullptr;
uint32_t tbPreviewCargo = 0;

namespace {

using trainwin::addTo;

// The vehicle models are generated in tiles, a quarter of the previews' model units.
const double MODEL_SCALE = 4.0;

const RailVehicleTypeInfo *tbLastPressed = nullptr;
double tbLastPressTime = 0.0;
// Without a Train Core (a window opened in a test world) the choice is kept here.
uint32_t fallbackType = 1;

const Palette BUILD_PALETTE = {{0xFF80A0C0u, 0xFFFFFFFFu, 0xFFCCD8FFu, 0xFFAABBCCu, 0xFF80A0C0u, 0xFF000000u,
                                0xFFBBCCDDu, 0xFF000000u}};
const uint32_t PANEL = 0xFFBBCCDDu, BORDER = 0xFF80A0C0u, FACE = 0xFFCCD8FFu, FACE2 = 0xFFAABBCCu;

// The window builds in the running scene: it is opened from the screen's Train Core tools.
CGVScene *world() { return cgvScene; }

// Returns the scene's core structure only when its reader is the Train Core reader. Otherwise, or
// with no scene or no core, it returns null, and the selection falls back to fallbackType.
TrainCore *core() {
    Disposable *d = world() ? world()->coreStructure : nullptr;
    if (!d) return nullptr;
    auto *s = reinterpret_cast<CGVStructure *>(d);
    return s->reader == &KIV_FUNC_cgvTrainCoreRead ? reinterpret_cast<TrainCore *>(s) : nullptr;
}
CGVDepot *coreDepot() {
    Disposable *d = world() ? world()->coreStructure : nullptr;
    return d ? reinterpret_cast<CGVDepot *>(d) : nullptr;
}
CGVIndustry *coreIndustry() { return trainCoreServices.stock(world()); }

// An unknown type value, for which railVehicleTypeInfo returns null, falls back to the first entry
// of railVehicleTypes. Every text getter below can therefore read the result without a null check.
const RailVehicleTypeInfo *selected() {
    const RailVehicleTypeInfo *info = railVehicleTypeInfo(tbSelectedType());
    return info ? info : &railVehicleTypes[0];
}


// A label takes either a getter, whose text is fetched each time it is read, or a fixed string. It
// is always centred vertically, and weight is passed on to addTo for the bar's layout.
Label *label(Bar *bar, const char *(*getter)(VsStr *), const char *fixed, float alignX, double weight = 0.0) {
    Label *l = labelNewL("cgvTrainBuildWindowOpen", VORN_SRC, __LINE__);
    addTo(bar, &l->c, weight);
    if (getter) l->text.getter = getter;
    else l->text = vsValue<const char *>(fixed);
    l->alignX = alignX;
    l->alignY = 0.5f;
    return l;
}

const char *nameText(VsStr *) { return selected()->name; }
const char *descriptionText(VsStr *) { return selected()->description; }
// The static buffer is shared by every call, so the returned text stays valid only until the next
// call. The tare is divided by 1000 with truncation: a tare of 12500 shows "12t".
const char *tareText(VsStr *) {
    static char t[24];
    std::snprintf(t, sizeof t, "%u%s", unsigned(selected()->tare / 1000), "t");
    return t;
}
const char *safeText(VsStr *) {
    static char t[24];
    // A safe speed whose top bit is set reads as negative once cast to int32_t, and it shows as
    // "No limit" instead of a number.
    if (int32_t(selected()->safeSpeed) < 0) return "No limit";
    std::snprintf(t, sizeof t, "%i%s", int(selected()->safeSpeed), "m/s");
    return t;
}
const char *topText(VsStr *) {
    static char t[24];
    // The same negative-as-signed rule as the safe speed: such a top speed shows "None".
    if (int32_t(selected()->topSpeed) < 0) return "None";
    std::snprintf(t, sizeof t, "%i%s", int(selected()->topSpeed), "m/s");
    return t;
}
const char *motorText(VsStr *) {
    uint32_t m = selected()->motor;
    return m == RAIL_MOTOR_COMBUSTION ? "Combustion" : m == RAIL_MOTOR_ELECTRIC ? "Electric" : "None";
}
const char *motorTip(VsStr *) {
    uint32_t m = selected()->motor;
    return m == RAIL_MOTOR_COMBUSTION ? "Requires Fuel to move"
           : m == RAIL_MOTOR_ELECTRIC ? "Requires Electrified Rail and Energy to move"
                                      : "Requires a locomotive to move";
}
// A type with zero consumption shows an empty string. For an electric motor, the power helpers
// pick the decimals, the divisor and the unit name from the value itself. For any other motor, the
// figure is the per-step consumption multiplied by CGV_CYCLE_STEPS.
const char *costText(VsStr *) {
    static char t[32];
    const RailVehicleTypeInfo *i = selected();
    if (i->consumption == 0) return "";
    if (i->motor == RAIL_MOTOR_ELECTRIC) {
        uint64_t w = i->consumption;
        std::snprintf(t, sizeof t, "%.*f%s", int(cgvPowerUnitDecimals(w)), double(w) / double(cgvPowerUnitDivisor(w)),
                      cgvPowerUnitName(w));
        return t;
    }
    // The product is formed in 64 bits and clamped to INT32_MAX before formatting, so a large
    // consumption shows the largest amount and does not wrap to a negative one.
    int64_t fuel = int64_t(i->consumption) * CGV_CYCLE_STEPS;
    cgvAmountFormat(t, sizeof t, int32_t(fuel > INT32_MAX ? INT32_MAX : fuel));
    return t;
}
// The icon follows the same three-way motor choice as motorText and costTip, so the icon, the text
// and the tip always agree.
const Sprite *costIcon(VsSprite *) {
    uint32_t m = selected()->motor;
    return m == RAIL_MOTOR_COMBUSTION ? &spr.icons.resources[9]
           : m == RAIL_MOTOR_ELECTRIC ? &spr.icons.electricity[0]
                                      : &spr.icons.unavailable[0];
}
const char *costTip(VsStr *) {
    uint32_t m = selected()->motor;
    return m == RAIL_MOTOR_COMBUSTION
               ? "Fuel needed for the engine to run for 1 cycle.\nReduced by 50% when running at or above the engine "
                 "top speed."
           : m == RAIL_MOTOR_ELECTRIC
               ? "Power needed for the engine to run at full force.Reduced by 50% when running at or above the engine "
                 "top speed."
               : "No running cost";
}
const char *tractionText(VsStr *) {
    static char t[24];
    std::snprintf(t, sizeof t, "%u%s", unsigned(selected()->traction), "kN");
    return t;
}
// A zero capacity gives a single space, not an empty string. Otherwise a space is appended after
// the amount, and strncat is bounded by the room left in the buffer.
const char *capacityText(VsStr *) {
    static char t[32];
    uint32_t c = selected()->capacity;
    if (c == 0) return " ";
    cgvAmountFormat(t, sizeof t, int32_t(c));
    std::strncat(t, " ", sizeof t - std::strlen(t) - 1);
    return t;
}
// False when there is no core industry to hold stock, so the Build tip then reports missing
// resources.
bool affordable() {
    CGVIndustry *in = coreIndustry();
    return in && cgvStashContains(in->stock, selected()->cost);
}
const char *buildTip(VsStr *) {
    return affordable() ? "Build this vehicle for the cost listed at the top.\nYou can also build vehicles by "
                          "double-clicking them in the list."
                        : "You do not have the resources needed to build this.";
}
// The price tag reads the selected type's cost array on each call, so it follows selection changes
// without being rebuilt.
const int32_t *priceOf(PriceTag *) { return selected()->cost; }

int32_t cargoGoods(VsInt *) { return int32_t(selected()->cargoMask); }
// Goods are their bits here.
int32_t previewGood(VsInt *) { return tbPreviewCargo ? int32_t(tbPreviewCargo) : -1; }
// Only button 0 and a positive good set the preview cargo. Other buttons are ignored, and nothing
// clears the preview here.
void cargoClick(ResourceIcons *, int32_t button, int32_t good) {
    if (button == 0 && good > 0) tbPreviewCargo = uint32_t(good);
}
const char *cargoTip(ResourceIcons *, int32_t good) {
    static char t[64];
    const KivValue_CGVResource *r = kivAttr_CGVResource(good);
    std::snprintf(t, sizeof t, "This vehicle can carry %s (click for preview)", r && r->displayName ? r->displayName : "?");
    return t;
}

// The large preview draws the selected model with whatever cargo the goods icons last chose.
void drawSelected(ModelPreview *) { railVehicleModelDraw(selected()->model, tbPreviewCargo); }
// Each row's small preview shows the cargo only for the selected type. Every other row draws its
// model empty.
void drawRow(ModelPreview *p) {
    auto *info = static_cast<const RailVehicleTypeInfo *>(p->user);
    railVehicleModelDraw(info->model, info->value == tbSelectedType() ? tbPreviewCargo : 0);
}

// userData[0] holds the row's type info, set when the row is built. The selected row is painted
// FACE, the others BORDER.
void rowBackground(Component *c, uintptr_t, uintptr_t) {
    auto *info = reinterpret_cast<const RailVehicleTypeInfo *>(c->userData[0]);
    paintSolid(c->w, c->h, info->value == tbSelectedType() ? FACE : BORDER);
}
// Hit testing returns the row itself for any point inside it. Presses on its model or its name
// therefore reach rowUpdate, not the children.
Component *rowSelf(Component *c, int32_t, int32_t) { return c; }

// The children are updated first. On a press of the same row within 0.4 s of its last press, the
// type is built: presses at 10.0 and 10.3 build, because 10.0 + 0.4 > 10.3, while a second press
// at 10.5 does not. Each press then resets the preview cargo and selects this row's type. When
// guiMouseButton reports GUI_MOUSE_NONE for the remembered row, the memory is dropped, so the next
// press starts a new pair.
void rowUpdate(Component *c, int32_t x, int32_t y) {
    barUpdate(c, x, y);
    auto *info = reinterpret_cast<const RailVehicleTypeInfo *>(c->userData[0]);
    GuiMouseState state = guiMouseButton(c, 0);
    if (state == GUI_MOUSE_PRESSED) {
        double now = glfwGetTime();
        if (tbLastPressed == info && tbLastPressTime + 0.4 > now) tbBuild();
        tbLastPressed = info;
        tbLastPressTime = now;
        tbPreviewCargo = 0;
        tbSelectType(info->value);
    } else if (state == GUI_MOUSE_NONE && tbLastPressed == info) {
        tbLastPressed = nullptr;
    }
}

// Registered through windowShowIn as the window's disposal listener. It clears the open-window
// pointer and sets the build row back to -1.
void tbWindowDisposed(Listener *, void *, int) {
    buildTrainsWindow = nullptr;
    cgvTrainBuildRow = -1;
}

// A caption and its value stand on one line: each is as high as the higher of the two (the
// running cost's icon and font make its value higher than its caption). The label's second
// user word holds the other label of its pair.
Dimension pairedSize(VsDimension *source) {
    // Each label's own size is measured with labelPreferredSize through a temporary source, which
    // avoids calling pairedSize again. The width stays the label's own and the height is the
    // larger of the two: a caption 14 high beside a value 18 high makes both 18.
    auto *l = static_cast<Label *>(source->pointer);
    auto *other = reinterpret_cast<Label *>(l->c.userData[1]);
    VsDimension mine{source->value, l, labelPreferredSize}, theirs{other->c.preferredSize.value, other, labelPreferredSize};
    Dimension a = labelPreferredSize(&mine), b = labelPreferredSize(&theirs);
    return Dimension{a.w, std::max(a.h, b.h)};
}
// The cargo capacity's caption and its row (the amount and the goods' icons).
Dimension cargoCaptionSize(VsDimension *source) {
    // Same as pairedSize, but the partner is the capacity row, measured with barPreferredSize from
    // a zero starting size.
    auto *l = static_cast<Label *>(source->pointer);
    auto *row = reinterpret_cast<Bar *>(l->c.userData[1]);
    VsDimension mine{source->value, l, labelPreferredSize}, theirs{Dimension{0, 0}, row, barPreferredSize};
    Dimension a = labelPreferredSize(&mine), b = barPreferredSize(&theirs);
    return Dimension{a.w, std::max(a.h, b.h)};
}
Dimension cargoRowSize(VsDimension *source) {
    // The mirror of cargoCaptionSize: the row keeps its own width and takes the caption's height
    // when that is higher.
    auto *row = static_cast<Bar *>(source->pointer);
    auto *caption = reinterpret_cast<Label *>(row->c.userData[1]);
    VsDimension mine{Dimension{0, 0}, row, barPreferredSize}, theirs{caption->c.preferredSize.value, caption, labelPreferredSize};
    Dimension a = barPreferredSize(&mine), b = labelPreferredSize(&theirs);
    return Dimension{a.w, std::max(a.h, b.h)};
}
// The two labels point at each other through userData[1], leaving userData[0] free. Both get
// pairedSize as their size getter, so either one reads the other's height.
void pair(Label *caption, Label *value) {
    caption->c.userData[1] = reinterpret_cast<uintptr_t>(value);
    value->c.userData[1] = reinterpret_cast<uintptr_t>(caption);
    caption->c.preferredSize.getter = pairedSize;
    value->c.preferredSize.getter = pairedSize;
}

// The description is as high as the longest one wraps to, so that every line of it shows
// whole above the separator whichever type is chosen, and the window keeps its height.
int32_t descriptionHeight(const Label *description) {
    // The height is at least 58, and stays 58 when the label has no font to measure with. Each
    // type that has a description is measured wrapped at the label's wrap width, plus its top and
    // bottom insets.
    int32_t h = 58;
    if (!description->font) return h;
    for (const RailVehicleTypeInfo &info : railVehicleTypes)
        if (info.description)
            h = std::max(h, bmfHeight(description->font, info.description, description->lineHeight,
                                      description->wrapWidth) +
                                description->insets.top + description->insets.bottom);
    return h;
}

const int32_t ROW_SPACING = 3;  // between a row's model and its name

// The list shows whole rows only. The wheel and the arrows move it by a row (a row and its
// separator line), a dragged knob stops at a row's top, and the pane is as high as a whole
// number of rows: the rest of the list's column shows below it.
int32_t rowPitch(const ScrollView *view) { return std::max(1, view->stepY); }
// The requested position is rounded to the nearest multiple of the row pitch. With a pitch of 19,
// a value of 28 gives (28 + 9) / 19 = 1, which becomes 19; a value of 29 gives 38 / 19 = 2, which
// becomes 38. The scroll bar is reached through the position's source pointer.
void wholeRowPosition(Scroller *scroller, int32_t value) {
    int32_t pitch = rowPitch(static_cast<ScrollBar *>(scroller->position.source.pointer)->view);
    scrollBarSetPosition(scroller, int32_t((int64_t(value) + pitch / 2) / pitch * pitch));
}
// After the normal layout, the pane's height is cut down to a whole number of pitches. With a
// pitch of 19, a height of 320 loses 320 % 19 = 16 and becomes 304. An empty column is left as
// laid out.
void listColumnLayout(Bar *column) {
    barLayout(column);
    if (!barCount(column)) return;
    auto *pane = reinterpret_cast<ScrollPane *>(barGet(column, 0));
    pane->c.h -= pane->c.h % rowPitch(&pane->view);
}
// Hit testing, update and painting each redo the trimmed layout first and then call the LaidOut
// variants. All three therefore see the same cut height.
Component *listColumnAt(Component *c, int32_t x, int32_t y) {
    listColumnLayout(reinterpret_cast<Bar *>(c));
    return barComponentAtLaidOut(c, x, y);
}
void listColumnUpdate(Component *c, int32_t x, int32_t y) {
    listColumnLayout(reinterpret_cast<Bar *>(c));
    barUpdateLaidOut(c, x, y);
}
void listColumnPaint(Component *c) {
    listColumnLayout(reinterpret_cast<Bar *>(c));
    barPaintLaidOut(c);
}

// The separator is drawn in PANEL and gets weight 0, so it takes only its preferred size.
void separator(Bar *bar, bool vertical) {
    Separator *s = separatorNewL("cgvTrainBuildWindowOpen", VORN_SRC, __LINE__, vertical ? 1 : 0, PANEL);
    addTo(bar, &s->c, 0.0);
}

}  // namespace

// Reads the choice from the Train Core when there is one, and from the file's fallback otherwise.
uint32_t tbSelectedType() {
    TrainCore *c = core();
    return c ? c->selectedType : fallbackType;
}

// Types unknown to railVehicleTypeInfo are ignored, so the stored choice always names a listed
// type.
void tbSelectType(uint32_t type) {
    if (!railVehicleTypeInfo(type)) return;
    if (TrainCore *c = core()) c->selectedType = type;
    else fallbackType = type;
}

// Any active tool is cleared first. A shortfall in the core stock shows a popup naming what is
// lacking and sends nothing. A build row of -1 converts to UINT32_MAX, which is never below the
// row count, so the row checks are skipped.
void tbBuild() {
    CGVScene *sc = world();
    if (sc->screen->currentTool) sceneSetTool(nullptr);
    const RailVehicleTypeInfo *info = selected();
    CGVIndustry *in = coreIndustry();
    if (!in || !cgvStashContains(in->stock, info->cost)) {
        char text[256];
        trainLackingText(sc, text, sizeof text, info->cost, "build this vehicle.");
        trainwin::popup(text);
        return;
    }
    CGVDepot *depot = coreDepot();
    uint32_t rows = depot ? depot->rows.count : 0;
    uint32_t row = uint32_t(cgvTrainBuildRow);
    if (row < rows) {
        auto *t = static_cast<Train *>(depot->rows.data[row].p);
        // A train that still has a path is refused. More than 254 vehicles already in the row is
        // also refused, so an added vehicle keeps the count at 255 or below.
        if (t && t->path) {
            trainwin::popup("The train in the build row is not fully inside the depot.");
            return;
        }
        if (t && trainVehicleCount(t) > 254) {
            trainwin::popup("The train would become too long.");
            return;
        }
    }
    // The record carries the type value and the unsigned build row, which may be UINT32_MAX when
    // no row is named.
    NetTrainBuild record{int32_t(info->value), row};
    cgvNetActionImpl(sc, &KIV_STRUCT_NetTrainBuild, &record);
    // The rows are counted again after the action runs. A build row that now names no row,
    // including -1 read as UINT32_MAX, becomes 0.
    rows = depot ? depot->rows.count : 0;
    if (uint32_t(cgvTrainBuildRow) >= rows) cgvTrainBuildRow = 0;
}

// BUILD_PALETTE is in force while the widgets are created. If anything throws, the finalizer
// disposes the window, and buildTrainsWindow is set only after the whole construction has
// succeeded.
void cgvTrainBuildWindowOpen(Component *anchor) {
    CGVScene *sc = world();
    trainwin::PaletteScope scope(&BUILD_PALETTE);
    Window *w = windowNewL("cgvTrainBuildWindowOpen", VORN_SRC, __LINE__);
    TRY
        ExceptionFinalizer fin;
        TRY_FINALIZER(&fin, EX_ANY, w, disposeV);
        w->c.d.name = "BuildTrainsWindow";
        w->title.text = vsValue<const char *>("Build Trains");
        Bar *content = barNewLH("cgvTrainBuildWindowOpen", VORN_SRC, __LINE__);
        addTo(&w->column, &content->c, 1.0);

        Bar *detail = barNewLV("cgvTrainBuildWindowOpen", VORN_SRC, __LINE__);
        addTo(content, &detail->c, 0.0);
        detail->background = solidBackground(PANEL);
        detail->spacing = 2;
        label(detail, nameText, nullptr, 0.5f);
        PriceTag *price = priceTagNewL("cgvTrainBuildWindowOpen", VORN_SRC, __LINE__, priceOf);
        addTo(detail, &price->c, 0.0);
        ModelPreview *preview = modelPreviewNewL("cgvTrainBuildWindowOpen", VORN_SRC, __LINE__, drawSelected);
        addTo(detail, &preview->c, 1.0);
        // The large preview is 200 by 48, seen from a 45° yaw and 30° pitch, and can be rotated.
        preview->c.preferredSize.value = Dimension{200, 48};
        preview->yaw = 45.0f;
        preview->pitch = 30.0f;
        preview->offset = V3{0.0f, 0.0f, -0.125f};
        preview->aspect = 1.3333334f;
        preview->scale = vsValue(MODEL_SCALE);
        preview->rotatable = 1;
        Label *description = label(detail, descriptionText, nullptr, 0.0f);
        description->wrapWidth = 192;
        description->insets = Insets{4, 0, 4, 0};  // the lines wrapped at 192 in the middle of its 200
        // Clearing the getter fixes the height at descriptionHeight, so changing the selected type
        // never resizes the window.
        description->c.preferredSize.getter = nullptr;
        description->c.preferredSize.value = Dimension{200, descriptionHeight(description)};
        description->alignY = 0.0f;
        separator(detail, false);

        Bar *figures = barNewLH("cgvTrainBuildWindowOpen", VORN_SRC, __LINE__);
        addTo(detail, &figures->c, 0.0);
        figures->insets = Insets{4, 0, 4, 0};
        figures->spacing = 3;
        Bar *captions = barNewLV("cgvTrainBuildWindowOpen", VORN_SRC, __LINE__);
        addTo(figures, &captions->c, 0.0);
        Bar *values = barNewLV("cgvTrainBuildWindowOpen", VORN_SRC, __LINE__);
        addTo(figures, &values->c, 1.0);
        // Each row of the figures table has either a fixed tip or a tip getter. The loop uses the
        // tip when it is set and the getter otherwise.
        struct Row {
            const char *caption;
            const char *(*value)(VsStr *);
            const char *tip;
            const char *(*tipGetter)(VsStr *);
        };
        const Row rows[] = {
            {"Weight (tare):", tareText, "The weight of this vehicle without any cargo.", nullptr},
            {"Max. safe speed:", safeText,
             "The limit of how fast a train containing this vehicle can move.\nNon-high-speed rails limit this to 40m/s.",
             nullptr},
            {"Engine top speed:", topText,
             "How fast this vehicle can move under its own power.\nHigh-speed rails give +5m/s if the resulting speed "
             "is safe.",
             nullptr},
            {"Motor type:", motorText, nullptr, motorTip},
            {"Running cost:", costText, nullptr, costTip},
            {"Traction:", tractionText,
             "The amount of force exerted by this vehicle.\nTrains need more traction if they are heavy or traverse "
             "uneven terrain.",
             nullptr},
        };
        for (const Row &r : rows) {
            Label *caption = label(captions, nullptr, r.caption, 1.0f);
            Label *v = label(values, r.value, nullptr, 0.0f);
            pair(caption, v);
            if (r.tip) v->c.tooltip = vsValue<const char *>(r.tip);
            else v->c.tooltip.getter = r.tipGetter;
            // Only the running cost's value gets the ubuntu12M font and the motor icon. Pairing
            // then raises its caption to the same height.
            if (r.value == costText) {
                v->font = &fonts.ubuntu12M;
                v->icons[0].sprite.getter = costIcon;
                v->icons[0].gap = 2;
            }
        }
        // The capacity caption pairs with a whole bar holding the amount and the goods icons, so
        // it uses the cargo size getters instead of pair().
        Label *capCaption = label(captions, nullptr, "Cargo cap.:", 1.0f);
        Bar *capRow = barNewLH("cgvTrainBuildWindowOpen", VORN_SRC, __LINE__);
        addTo(values, &capRow->c, 0.0);
        Label *cap = label(capRow, capacityText, nullptr, 0.0f);
        cap->font = &fonts.ubuntu12M;
        ResourceIcons *goods = resourceIconsNewL("cgvTrainBuildWindowOpen", VORN_SRC, __LINE__);
        addTo(capRow, &goods->c, 1.0);
        goods->shownGoods.getter = cargoGoods;
        goods->selectedGood.getter = previewGood;
        goods->onClick = cargoClick;
        goods->tooltipText = cargoTip;
        // The caption and the row stand on one line, as high as the higher of the two: the
        // goods' icons show whole.
        capCaption->c.userData[1] = reinterpret_cast<uintptr_t>(capRow);
        capRow->c.userData[1] = reinterpret_cast<uintptr_t>(capCaption);
        capCaption->c.preferredSize.getter = cargoCaptionSize;
        capRow->c.preferredSize.getter = cargoRowSize;

        // The button and a double click on a row both go through tbBuild, so both make the same
        // checks.
        ActionButton *build = actionButtonNewL("cgvTrainBuildWindowOpen", VORN_SRC, __LINE__,
                                               [](Button *) { tbBuild(); });
        addTo(detail, &build->button.label.c, 0.0);
        build->button.label.c.d.name = "BuildButton";
        build->button.label.text = vsValue<const char *>("Build");
        build->button.label.c.tooltip.getter = buildTip;

        separator(content, true);
        Bar *listColumn = barNewLV("cgvTrainBuildWindowOpen", VORN_SRC, __LINE__);
        addTo(content, &listColumn->c, 1.0);
        Bar *list = barNewLV("cgvTrainBuildWindowOpen", VORN_SRC, __LINE__);
        // The list scrolls vertically only. Its preferred size starts at 200 by 320, and the width
        // is recomputed below.
        ScrollPane *pane = scrollPaneNewL("cgvTrainBuildWindowOpen", VORN_SRC, __LINE__, &list->c, SCROLL_PANE_V);
        addTo(listColumn, &pane->c, 1.0);
        pane->c.preferredSize.getter = nullptr;
        pane->c.preferredSize.value = Dimension{200, 320};
        // Each row keeps its type info in userData[0] for rowBackground and rowUpdate, and uses
        // the type's id as its name. A separator follows every row, so list child 0 is the first
        // row and child 1 its separator.
        for (const RailVehicleTypeInfo &info : railVehicleTypes) {
            Bar *row = barNewLH("cgvTrainBuildWindowOpen", VORN_SRC, __LINE__);
            addTo(list, &row->c, 0.0);
            row->c.d.name = info.id;
            row->c.userData[0] = reinterpret_cast<uintptr_t>(&info);
            row->c.componentAt = rowSelf;
            row->c.update = rowUpdate;
            row->spacing = ROW_SPACING;
            row->background = Background{0, 0, rowBackground};
            ModelPreview *small = modelPreviewNewL("cgvTrainBuildWindowOpen", VORN_SRC, __LINE__, drawRow);
            addTo(row, &small->c, 0.0);
            small->user = const_cast<RailVehicleTypeInfo *>(&info);
            small->c.preferredSize.value = Dimension{48, 16};
            small->yaw = 90.0f;
            small->pitch = 0.0f;
            // The row previews use twice the large preview's scale.
            small->scale = vsValue(2.0 * MODEL_SCALE);
            small->offset = V3{0.0f, 0.0f, -0.125f};
            label(row, nullptr, info.name, 0.0f, 1.0);
            separator(list, false);
        }
        // The filler takes the list's remaining height, painted FACE2, below the last separator.
        Filler *rest = fillerNewL("cgvTrainBuildWindowOpen", VORN_SRC, __LINE__);
        addTo(list, &rest->c, 1.0);
        rest->background = solidBackground(FACE2);
        scrollPaneSetCorner(pane, &windowResizerNewL("cgvTrainBuildWindowOpen", VORN_SRC, __LINE__)->label.c);
        // The view is wide enough for the longest name beside its model, with a row's spacing
        // to spare before the scroll bar.
        int32_t barWidth = std::max(vsGet(pane->vBar.bar.c.preferredSize).w, vsGet(pane->corner->preferredSize).w);
        // For example, a list 180 wide with a 16-wide bar gives 180 + 3 + 16 = 199, which is
        // raised to the minimum of 200.
        pane->c.preferredSize.value.w = std::max(200, vsGet(list->c.preferredSize).w + ROW_SPACING + barWidth);
        // One scroll step is a row plus its separator: a row 16 high and a separator 1 high give a
        // step of 17. This reads list children 0 and 1, so it needs at least one vehicle type.
        pane->view.stepY = vsGet(barGet(list, 0)->preferredSize).h + vsGet(barGet(list, 1)->preferredSize).h;
        // Every scroller position change goes through wholeRowPosition, so a dragged knob also
        // stops at the top of a row.
        pane->vBar.scroller.position.set = wholeRowPosition;
        listColumn->c.componentAt = listColumnAt;
        listColumn->c.update = listColumnUpdate;
        listColumn->c.paint = listColumnPaint;
        listColumn->background = solidBackground(PANEL);

        // The disposal listener is attached here, so closing the window resets buildTrainsWindow
        // and the build row.
        cgvtool::windowShowIn(sc, w, tbWindowDisposed);
    END_TRY_NO_CATCH
    buildTrainsWindow = w;
    // Without an anchor, the window keeps the place windowShowIn gave it.
    if (anchor) windowSetAnchor(w, anchor, 0.0f);
    desktopRaise(&sc->screen->desktop, w);
}
