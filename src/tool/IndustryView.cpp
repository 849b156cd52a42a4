// The industry window and the resource panel (see IndustryView.h).
#include "src/tool/IndustryView.h"

#include <algorithm>

#include "Vorn/src/Disposable.h"
#include "Vorn/src/Exception.h"
#include "Vorn/src/math/Color.h"
#include "src/CGVNetMessage.h"
#include "src/CGVPaint.h"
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
#include "src/gui/Palette.h"
#include "src/gui/ScrollPane.h"
#include "src/gui/Window.h"
#include "src/res/ResourceSets.h"
#include "src/structures/Structure.h"
#include "src/tool/ToolKit.h"

// Passed with `__func__` and `__LINE__` to every `...NewL`/`...NewLH` constructor here, so each
// component records the place it was made.
static const char VORN_SRC[] = "src/tool/IndustryView";

// The declaration of the `NetPowerLimit` record; `ivSliderSet` hands it to `cgvNetActionImpl`
// together with the record it describes.
extern const KivDeclaration KIV_STRUCT_NetPowerLimit;

using cgvtool::addTo;

namespace {

// A good's index is turned into its one-bit mask for the attribute lookup, so good 3 looks up bit
// 8. When the lookup finds nothing, "?" is used, so labels and tooltips get a string in either
// case.
const char *goodName(uint32_t good) {
    const KivValue_CGVResource *r = kivAttr_CGVResource(int32_t(1u << good));
    return r ? r->displayName : "?";
}

// The industry's centre, a little above its ground, where the camera and the view look.
V3 centreOf(const CGVStructure *s) {
    // For example, a structure at x 10 with width 3 gives x 11.5. Height is the ground height
    // times 0.25, the same scale `lsPaint` applies to map corner heights, plus 0.666.
    return V3{float(s->x) + float(s->width) / 2, float(s->y) + float(s->height) / 2,
              float(s->groundHeight) * 0.25f + 0.666f};
}

// Every getter in this window has its source pointer set to the `CGVIndustry`, so this cast
// recovers it.
CGVIndustry *industryOf(void *pointer) { return static_cast<CGVIndustry *>(pointer); }

// The 3D view's focus getter. An industry whose owner is null makes the view look at the origin.
V3 viewFocus(VsV3 *source) {
    const CGVStructure *s = industryOf(source->pointer)->owner;
    return s ? centreOf(s) : V3{0, 0, 0};
}

// `clickData[0]` holds the industry that `cgvIndustryWindowCreate` stored. Without an owner the
// click does nothing; otherwise the camera turns to the same point the 3D view focuses on.
void locate(Button *button) {
    const CGVStructure *s = reinterpret_cast<CGVIndustry *>(button->clickData[0])->owner;
    if (!s) return;
    V3 c = centreOf(s);
    sceneLookAt(c.x, c.y, c.z);
}

// The window's size: its content's, but no taller than the desktop it stands on, so that a
// window of many goods (a dock takes fifteen) shows every row on a small screen; the 3D view,
// the content's one weighted part, gives up the difference.
Dimension windowSize(VsDimension *source) {
    // The source pointer is the window itself, set next to this getter in
    // `cgvIndustryWindowCreate`.
    auto *w = static_cast<Window *>(source->pointer);
    // For example, content 900 tall on a desktop 680 tall is cut to 680. With no desktop, or a
    // desktop of height 0, the content's size stands.
    Dimension d = vsGet(w->column.c.preferredSize);
    if (const Desktop *desktop = componentDesktop(&w->c))
        if (desktop->c.h > 0 && d.h > desktop->c.h) d.h = desktop->c.h;
    return d;
}

// The goods' rows, as tall as they are, but where the desktop is too short for the window
// even without its 3D view (a dock's sixteen goods at 1024 x 680), no taller than the room the
// window's other rows leave them: the rest of them scroll, with the wheel and the scroll bar
// beside them. The view's first user word is the row of the 3D view; the view and its scroll
// bar stand in a row of their own.
Dimension goodsViewSize(VsDimension *source) {
    // Without content the list asks for nothing. Its full height is returned unchanged when there
    // is no window or desktop to measure against.
    auto *view = static_cast<ScrollView *>(source->pointer);
    Dimension p = view->content ? vsGet(view->content->preferredSize) : Dimension{0, 0};
    auto *w = reinterpret_cast<Window *>(componentWindow(&view->c));
    const Desktop *desktop = w ? componentDesktop(&w->c) : nullptr;
    if (!desktop || desktop->c.h <= 0) return p;
    // This is the 3D view's row, stored in `userData[0]` by `cgvIndustryWindowCreate`.
    const Component *viewRow = reinterpret_cast<const Component *>(view->c.userData[0]);
    int64_t rest = 0;
    uint32_t n = barCount(&w->column);
    // Sums the preferred heights of every column row except the goods row (the view's parent) and
    // the 3D view row. The 3D view row is left out because `windowSize` already lets it shrink.
    for (uint32_t i = 0; i < n; i++) {
        Component *k = barGet(&w->column, i);
        if (k != view->c.parent && k != viewRow) rest += vsGet(k->preferredSize).h;
    }
    // There are n − 1 gaps between n rows, and the two skipped rows' gaps are counted too. For
    // example, other rows totalling 500 plus 5 gaps of 2 make 510; on a desktop 680 tall that
    // leaves room 170.
    rest += int64_t(w->column.spacing) * (n > 0 ? n - 1 : 0);
    int64_t room = int64_t(desktop->c.h) - rest;
    // Content 544 tall would then be cut to 170. The room never goes below 34, the list's scroll
    // step, so at least one row stays visible.
    if (room < p.h) p.h = int32_t(std::max<int64_t>(room, 34));
    return p;
}

// The goods' scroll bar takes room only while the list cannot show every row.
Dimension goodsBarSize(VsDimension *source) {
    // This compares the view's preferred size, which `goodsViewSize` computes, with its content's.
    // When the view is at least as tall as the content, the bar asks for zero size and takes no
    // room in the goods row.
    auto *bar = static_cast<ScrollBar *>(source->pointer);
    const ScrollView *view = bar->view;
    if (!view->content || vsGet(view->c.preferredSize).h >= vsGet(view->content->preferredSize).h) return Dimension{0, 0};
    return scrollBarPreferredSize(source);
}

// Gives an empty title when the industry has no owner or the owner has no name.
const char *titleText(VsStr *source) {
    const CGVStructure *s = industryOf(source->pointer)->owner;
    return s && s->d.name ? s->d.name : "";
}

// ---------------------------------------------------------------- labels

Separator *separator(uint32_t colour) { return separatorNewLH(__func__, VORN_SRC, __LINE__, colour); }

// An amount label with a good's icon and name as tooltip (process inputs and outputs).
IntLabel *processAmount(uint32_t good, int32_t amount) {
    // The amount is a fixed value taken when the window is built, unlike the power labels, which
    // read the industry through getters.
    IntLabel *l = intLabelNewL(__func__, VORN_SRC, __LINE__, "");
    l->value = vsValue<int32_t>(amount);
    l->label.icons[0].sprite = vsValue<const Sprite *>(&spr.icons.resources[good]);
    l->label.icons[0].gap = 2;
    l->label.c.tooltip = vsValue<const char *>(goodName(good));
    l->label.textColor = vsValue<uint32_t>(paletteColor(PALETTE_LABEL_TEXT));
    return l;
}

// A power label: value in watts, suffix after the unit.
IntLabel *powerLabel(const char *suffix) {
    // `cgvPowerLabelText` formats the value. `addProcess` passes "h" with a watt-hour value; the
    // demand row passes "/" to separate the current draw from the maximum.
    IntLabel *l = intLabelNewL(__func__, VORN_SRC, __LINE__, suffix);
    l->label.text.getter = cgvPowerLabelText;
    l->label.icons[0].sprite = vsValue<const Sprite *>(&spr.icons.electricity[0]);
    l->label.icons[0].gap = 2;
    return l;
}

Label *textLabel(const char *text) {
    Label *l = labelNewL(__func__, VORN_SRC, __LINE__);
    l->text = vsValue<const char *>(text);
    return l;
}

// These getters read the industry on each call, so the power row follows changes without the
// window being rebuilt.
int32_t powerDrawOf(VsInt *source) { return int32_t(industryOf(source->pointer)->powerDraw); }
int32_t powerBudgetOf(VsInt *source) { return int32_t(industryOf(source->pointer)->powerBudget); }
int32_t limitWattsOf(VsInt *source) { return int32_t(ivLimitWatts(industryOf(source->pointer))); }
const Sprite *limitIcon(VsSprite *source) {
    // The second electricity icon marks a limit of 0; any other limit shows the first.
    return &spr.icons.electricity[industryOf(source->pointer)->powerLimit == 0 ? 1 : 0];
}

// One process: what a unit consumes (and the energy it draws) left, what it makes right.
void addProcess(LinearGrid *grid, const CGVProcess *p) {
    // Each process adds four cells to the two-column grid: two separators that fill a row, then
    // the inputs bar (left-aligned) and the outputs bar (right-aligned).
    uint32_t border = paletteColor(PALETTE_FACE);
    linearGridAddOrDispose(grid, &separator(border)->c);
    linearGridAddOrDispose(grid, &separator(border)->c);
    Bar *in = barNewLH(__func__, VORN_SRC, __LINE__);
    linearGridAddOrDispose(grid, &in->c);
    in->insets = Insets{4, 4, 4, 4};
    in->spacing = 4;
    in->alignX = 0;
    for (uint32_t g = 0; g < CGV_RESOURCE_COUNT; g++)
        if (p->amounts[g] < 0) addTo(in, &processAmount(g, -p->amounts[g])->label.c);
    if (p->watts) {
        IntLabel *power = powerLabel("h");
        addTo(in, &power->label.c);
        power->label.c.tooltip = vsValue<const char *>("Power");
        // The watts are multiplied by 1000 in 64 bits before conversion. The watt-hour result is
        // capped at `INT32_MAX` before it is narrowed into the label's int32 value.
        uint64_t wh = cgvEnergyWattHours(uint64_t(p->watts) * 1000u);
        power->value = vsValue<int32_t>(int32_t(wh > INT32_MAX ? INT32_MAX : wh));
    }
    Bar *out = barNewLH(__func__, VORN_SRC, __LINE__);
    linearGridAddOrDispose(grid, &out->c);
    out->insets = Insets{4, 4, 4, 4};
    out->spacing = 4;
    out->alignX = 1;
    for (uint32_t g = 0; g < CGV_RESOURCE_COUNT; g++)
        if (p->amounts[g] > 0) addTo(out, &processAmount(g, p->amounts[g])->label.c);
}

void addProcesses(Bar *column, CGVIndustry *in) {
    // Two columns with equal weights. The two heading labels form the first row, and the processes
    // follow in the order of `in->processes`.
    LinearGrid *grid = linearGridNewL(__func__, VORN_SRC, __LINE__, 2, 0);
    addTo(column, &grid->c);
    grid->c.d.name = "ProductionProcesses";
    linearGridSetWeights(grid, 1.0);
    grid->background = solidBackground(paletteColor(PALETTE_FACE));
    Label *left = textLabel("Process Inputs");
    linearGridAddOrDispose(grid, &left->c);
    left->alignX = 0;
    left->insets = Insets{3, 1, 3, 1};
    Label *right = textLabel("Process Outputs");
    linearGridAddOrDispose(grid, &right->c);
    right->alignX = 1;
    right->insets = Insets{3, 1, 3, 1};
    for (uint32_t i = 0; i < in->processes.count; i++)
        addProcess(grid, static_cast<const CGVProcess *>(in->processes.data[i].p));
}

// The demand row shows the name, then the current draw followed by "/", then the maximum. The name
// and the current draw carry weight 1.0 and share the spare width.
void addPowerRows(Bar *column, CGVIndustry *in) {
    Bar *demand = barNewLH(__func__, VORN_SRC, __LINE__);
    addTo(column, &demand->c);
    demand->background = solidBackground(paletteColor(PALETTE_FACE));
    Label *name = textLabel("Power Demand");
    addTo(demand, &name->c, 1.0);
    name->insets.left = 3;
    name->alignX = 0;
    IntLabel *now = powerLabel("/");
    addTo(demand, &now->label.c, 1.0);
    // The getter and pointer are set together, so the label reads the industry's draw each time it
    // asks for its value.
    now->value.getter = powerDrawOf;
    now->value.pointer = in;
    now->label.alignX = 1;
    now->label.c.tooltip = vsValue<const char *>("Current power demand");
    IntLabel *most = powerLabel("");
    addTo(demand, &most->label.c);
    most->value.getter = powerBudgetOf;
    most->value.pointer = in;
    most->label.insets.left = 3;
    most->label.c.tooltip = vsValue<const char *>("Maximum power demand");
    // Only industries whose limit is adjustable get the limit row with its slider.
    if (!in->limitAdjustable) return;

    Bar *limit = barNewLH(__func__, VORN_SRC, __LINE__);
    addTo(column, &limit->c);
    limit->background = solidBackground(paletteColor(PALETTE_FACE));
    Label *limitName = textLabel("Limit");
    addTo(limit, &limitName->c);
    limitName->insets.left = 3;
    IntLabel *value = powerLabel("");
    addTo(limit, &value->label.c);
    value->value.getter = limitWattsOf;
    value->value.pointer = in;
    // The icon follows the limit as well, switching when the limit reaches 0.
    value->label.icons[0].sprite.getter = limitIcon;
    value->label.icons[0].sprite.pointer = in;
    value->label.alignX = 1;
    value->label.insets.left = 3;
    // The label's own size is used, but at least 72 wide; a label measured at 40 wide takes 72.
    value->label.c.preferredSize.pointer = &value->label;
    value->label.c.preferredSize.getter = [](VsDimension *source) {
        Dimension d = labelPreferredSize(source);
        if (d.w < 72) d.w = 72;
        return d;
    };
    // The slider has weight 1.0 and so takes the rest of the row's width.
    PowerLimitSlider *slider = ivPowerLimitSliderNewL(__func__, VORN_SRC, __LINE__, in);
    addTo(limit, &slider->scroller.c, 1.0);
}

}  // namespace

// ---------------------------------------------------------------- the resource panel

namespace {

// The arrow of a good: taken in (2), given out (3), both (4).
uint32_t arrowOf(uint32_t inputs, uint32_t outputs, uint32_t bit) {
    // The result indexes `spr.icons.loadUnload`. For example, with inputs 0b0110 and outputs
    // 0b0100, bit 4 gives 4 and bit 2 gives 2. A bit in neither mask would also give 2, but
    // `trespPopulateImpl` only passes bits that are in one mask or both.
    if ((inputs & bit) && (outputs & bit)) return 4;
    return (outputs & bit) ? 3 : 2;
}

void addGoodRow(ResourcePanel *panel, uint32_t good, uint32_t arrow) {
    uint32_t panelColour = paletteColor(PALETTE_PANEL);
    // Three separators fill one row of the three-column grid, so every good's row is preceded by a
    // rule.
    for (int k = 0; k < 3; k++) linearGridAddOrDispose(&panel->grid, &separator(panelColour)->c);
    Label *name = textLabel(goodName(good));
    linearGridAddOrDispose(&panel->grid, &name->c);
    name->insets.left = 3;
    name->alignX = 0;
    name->icons[0].sprite = vsValue<const Sprite *>(&spr.icons.loadUnload[arrow]);
    name->icons[0].gap = 3;
    name->icons[1].sprite = vsValue<const Sprite *>(&spr.icons.resources[good]);
    name->icons[1].gap = 3;
    CGVIndustry *in = panel->industry;
    IntLabel *stock = intLabelNewL(__func__, VORN_SRC, __LINE__, "/");
    linearGridAddOrDispose(&panel->grid, &stock->label.c);
    // `srcInt` binds the label to the industry's own stock entry, so the figure is read when the
    // label paints rather than copied now.
    stock->value = srcInt(&in->stock[good]);
    stock->label.text.getter = cgvAmountLabelText;
    // `zeroText` gives the text for a zero stock; it keeps the slash that separates stock from
    // capacity.
    stock->zeroText = "0/";
    stock->label.alignX = 1;
    IntLabel *capacity = intLabelNewL(__func__, VORN_SRC, __LINE__, "");
    linearGridAddOrDispose(&panel->grid, &capacity->label.c);
    capacity->value = srcInt(&in->capacity[good]);
    capacity->label.text.getter = cgvAmountLabelText;
    capacity->label.insets.left = 3;
    capacity->label.insets.right = 3;  // clear of the window's edge
    capacity->label.alignX = 0;
}

}  // namespace

// The masks shown are recorded so that `trespUpdate` can detect when the industry's inputs or
// outputs change.
void trespPopulateImpl(ResourcePanel *panel, CGVIndustry *industry, uint32_t filter) {
    panel->industry = industry;
    panel->filter = filter;
    uint32_t outputs = industry->outputMask & filter, inputs = industry->inputMask & filter;
    panel->shownOutputs = outputs;
    panel->shownInputs = inputs;
    // The three groups split the goods so that each appears once. For example, inputs 0b011 and
    // outputs 0b110 give the groups 0b001, 0b010 and 0b100.
    const uint32_t groups[3] = {inputs & ~outputs, inputs & outputs, outputs & ~inputs};
    // Rows are built under the palette captured at creation, so a refill made later by
    // `trespUpdate` looks the same as the first fill, whatever palette is current at that time.
    cgvtool::PaletteScope scope(panel->palette);
    for (uint32_t set : groups)
        for (uint32_t g = 0; g < CGV_RESOURCE_COUNT; g++)
            if (set & (1u << g)) addGoodRow(panel, g, arrowOf(inputs, outputs, 1u << g));
}

// `c` is the grid's component, whose update hook `cgvResourcePanelInit` sets to this function. The
// cast takes it as the panel that begins with that grid.
void trespUpdate(Component *c, int32_t x, int32_t y) {
    auto *panel = reinterpret_cast<ResourcePanel *>(c);
    CGVIndustry *in = panel->industry;
    if ((in->outputMask & panel->filter) != panel->shownOutputs ||
        (in->inputMask & panel->filter) != panel->shownInputs) {
        // When a mask has changed, the grid is cleared and refilled. That pass returns without
        // running `linearGridUpdate`.
        linearGridClear(&panel->grid);
        trespPopulateImpl(panel, in, panel->filter);
        return;
    }
    linearGridUpdate(c, x, y);
}

// The grid is set up before any field is used. The palette is captured before the first fill,
// because `trespPopulateImpl` builds its rows under it. Column 0 (the names) takes the spare
// width.
void cgvResourcePanelInit(ResourcePanel *panel, CGVIndustry *industry, uint32_t filter) {
    linearGridInit(&panel->grid, 3, 0);
    panel->palette = guiState.palette ? guiState.palette : &paletteDefault;
    panel->industry = industry;
    panel->filter = filter;
    linearGridSetWeight(&panel->grid, 0, 1.0);
    panel->grid.background = solidBackground(paletteColor(PALETTE_PANEL));
    panel->grid.c.update = trespUpdate;
    trespPopulateImpl(panel, industry, filter);
}

// The lambda copies `industry` and `filter`, so it can run inside `componentNewL` after this
// call's arguments are gone.
ResourcePanel *cgvResourcePanelNewL(const char *func, const char *file, int32_t line, CGVIndustry *industry,
                                    uint32_t filter) {
    return componentNewL<ResourcePanel>(func, file, line,
                                        [=](ResourcePanel *p) { cgvResourcePanelInit(p, industry, filter); });
}

// ---------------------------------------------------------------- the power limit slider

uint32_t ivLimitWatts(const CGVIndustry *in) { return uint32_t(uint64_t(in->powerLimit) * in->powerBudget / 255u); }

// While the session frame is below `pendingUntil`, the slider shows the value the player just
// chose; after that it shows the industry's limit.
int32_t ivSliderShown(VsInt *source) {
    auto *s = static_cast<PowerLimitSlider *>(source->pointer);
    if (s->industry->scene->net.frame < s->pendingUntil) return int32_t(s->pendingValue);
    return s->industry->powerLimit;
}

// Values outside 0..255 are clamped, so −5 becomes 0 and 300 becomes 255.
void ivSliderSet(Scroller *scroller, int32_t value) {
    auto *s = reinterpret_cast<PowerLimitSlider *>(scroller);
    if (value < 0) value = 0;
    if (value > 255) value = 255;
    // A drag sets the position every frame; only a new value is sent.
    if (value == ivSliderShown(&scroller->position.source)) return;
    NetPowerLimit record{s->industry->id, uint8_t(value)};
    s->pendingValue = uint32_t(value);
    CGVScene *scene = s->industry->scene;
    // For example, at frame 100 with latency 4, `pendingUntil` is 106. Frames 100 to 105 show the
    // pending value, and frame 106 shows the industry's own limit.
    s->pendingUntil = scene->net.frame + scene->net.latency + 2;
    cgvNetActionImpl(scene, &KIV_STRUCT_NetPowerLimit, &record);
}

// The scroller stores no position of its own. It reads the position through `ivSliderShown` and
// writes it through `ivSliderSet`, both with the slider as source.
PowerLimitSlider *ivPowerLimitSliderNewL(const char *func, const char *file, int32_t line, CGVIndustry *industry) {
    return componentNewL<PowerLimitSlider>(func, file, line, [=](PowerLimitSlider *s) {
        scrollerInit(&s->scroller, 0);
        s->scroller.c.d.name = "PowerLimitSlider";
        s->scroller.minimum = vsValue<int32_t>(0);
        s->scroller.maximum = vsValue<int32_t>(255);
        s->scroller.visible = vsValue<int32_t>(64);
        s->scroller.position.source.getter = ivSliderShown;
        s->scroller.position.source.pointer = s;
        s->scroller.position.set = ivSliderSet;
        s->industry = industry;
    });
}

// ---------------------------------------------------------------- the window

Window *cgvIndustryWindowCreate(CGVIndustry *in) {
    CGVScene *sc = in->scene;
    Window *w = windowNewL(__func__, VORN_SRC, __LINE__);
    // If anything throws before `END_TRY`, the finalizer disposes the window.
    TRY
        ExceptionFinalizer fin;
        TRY_FINALIZER(&fin, EX_ANY, w, disposeV);
        // The industry closes the window when it goes; closing it clears the industry's field.
        clearOnDispose(&in->d, &w->c.d, &in->window, sizeof in->window);
        // The window is recorded on the industry after `clearOnDispose` is registered, so
        // disposing the window always clears this field.
        in->window = &w->c.d;
        w->title.text.getter = titleText;
        w->title.text.pointer = in;
        // Any stored size is reset before the getter is installed, so the window's height comes
        // from `windowSize`.
        w->c.preferredSize = VsDimension{};
        w->c.preferredSize.getter = windowSize;
        w->c.preferredSize.pointer = w;

        Button *where = buttonNewL(__func__, VORN_SRC, __LINE__);
        // The location button goes just before the title row's last element. If the insert throws,
        // the row does not own the button yet, so it is disposed here.
        TRY
            barInsert(&w->titleRow, barCount(&w->titleRow) - 1, &where->label.c, 0.0);
        CATCH(EX_ANY)
            dispose(&where->label.c.d);
            RETHROW();
        END_TRY
        where->label.c.d.name = "LocationButton";
        where->label.icons[0].sprite = vsValue<const Sprite *>(&spr.icons.location[0]);
        where->label.icons[0].tint = vsValue<uint32_t>(paletteColor(PALETTE_BUTTON_TEXT));
        where->click = locate;
        where->clickData[0] = reinterpret_cast<uintptr_t>(in);

        Bar *top = barNewLH(__func__, VORN_SRC, __LINE__);
        // The 3D view's row has weight 1.0, which lets it absorb the height that `windowSize`
        // takes away.
        addTo(&w->column, &top->c, 1.0);
        CGVView *view = cgvViewNewL(__func__, VORN_SRC, __LINE__, VsV3{}, vsValue(2.0));
        addTo(top, &view->c, 1.0);
        view->focus.getter = viewFocus;
        view->focus.pointer = in;
        // The view asks for 256 × 128 before any clamping by the desktop.
        view->c.preferredSize.value = Dimension{256, 128};

        if (in->description) {
            Label *help = textLabel(in->description);
            addTo(&w->column, &help->c);
            help->c.d.name = "Description";
            help->wrapWidth = 248;
            help->alignX = 0;
            help->insets = Insets{3, 2, 3, 2};
            help->background = solidBackground(paletteColor(PALETTE_PANEL));
        }
        // Only industries with processes get the process grid.
        if (in->processes.count) addProcesses(&w->column, in);
        // The goods' list and, beside it, its scroll bar.
        Bar *goodsRow = barNewLH(__func__, VORN_SRC, __LINE__);
        addTo(&w->column, &goodsRow->c);
        // The filter 0xFFFFFFFF shows every good the industry takes or gives.
        ResourcePanel *panel = cgvResourcePanelNewL(__func__, VORN_SRC, __LINE__, in, 0xFFFFFFFFu);
        panel->grid.c.d.name = "ResourcePanel";
        ScrollView *goods = nullptr;
        // If the scroll view cannot be made, nothing owns the panel yet, so it is disposed before
        // the exception continues.
        TRY
            goods = scrollViewNewL(__func__, VORN_SRC, __LINE__, &panel->grid.c);
        CATCH(EX_ANY)
            dispose(&panel->grid.c.d);
            RETHROW();
        END_TRY
        addTo(goodsRow, &goods->c, 1.0);
        goods->c.d.name = "ResourceView";
        // `goodsViewSize` reads this back to leave the 3D view's row out of its sum.
        goods->c.userData[0] = reinterpret_cast<uintptr_t>(&top->c);
        goods->c.preferredSize.pointer = goods;
        goods->c.preferredSize.getter = goodsViewSize;
        // Each scroll step moves 34, which is also the least height `goodsViewSize` allows.
        goods->stepY = 34;
        ScrollBar *goodsBar = scrollBarNewLV(__func__, VORN_SRC, __LINE__, goods);
        addTo(goodsRow, &goodsBar->bar.c);
        // The bar's size comes from `goodsBarSize`, so the bar vanishes while every row fits.
        goodsBar->bar.c.preferredSize.getter = goodsBarSize;
        Filler *rule = fillerNewL(__func__, VORN_SRC, __LINE__);
        addTo(&w->column, &rule->c);
        // A 1-pixel rule, in the panel colour modified by 0.75, separates the goods from the power
        // rows.
        rule->c.preferredSize.value = Dimension{1, 1};
        rule->background = solidBackground(argbModL(paletteColor(PALETTE_PANEL), 0.75f));
        if (in->usesPower) addPowerRows(&w->column, in);
        // The window is added to the desktop inside the `TRY`, so a failure still disposes it.
        // Placing it at the mouse happens only after it is built.
        desktopAdd(&sc->screen->desktop, w);
    END_TRY_NO_CATCH
    desktopPlaceAtMouse(&sc->screen->desktop, w);
    return w;
}
