// The town window and the town button (see Town.h).
#include <cstdio>

#include "Vorn/src/Disposable.h"
#include "Vorn/src/Exception.h"
#include "src/CGVPaint.h"
#include "src/Power.h"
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
#include "src/gui/Window.h"
#include "src/res/ResourceSets.h"
#include "src/structures/Town.h"

// Builds the town window and the toolbar button that opens and closes it. Every live widget value
// is a getter that reads the town's industry, or the hall reached through its scene, each time it
// is asked, so the window needs no updating from the simulation. The open window is recorded in
// the industry's window field and cleared when the window is disposed. thSelect, townToggle and
// townWindowOpen all rely on that field, which keeps the map click, the button and its lit state
// consistent. cgvTownGainTerms splits the cycle's reputation gain for the window's tooltip.
static const char VORN_SRC[] = "src/structures/TownWindow";

namespace {

// Replaces the palette's label colour wherever a shortfall is flagged.
constexpr uint32_t RED = 0xFFFF0000u;

// The scene stores its hall as a plain structure pointer, and it can be null, which every caller
// checks.
CGVTownHall *hallOf(const CGVScene *scene) { return reinterpret_cast<CGVTownHall *>(scene->townHall); }
// The town of the game on the screen, for the toolbar's button.
CGVTownHall *hall() { return hallOf(cgvScene); }
CGVIndustry *industryOf(void *pointer) { return static_cast<CGVIndustry *>(pointer); }
bool housed(const CGVIndustry *in) { return cgvTownHouseCount(in) > 0; }

// Aims the view at the centre of the hall's footprint, a little above its ground (quarter units);
// with no hall it aims at the origin.
V3 townFocus(VsV3 *source) {
    const CGVTownHall *h = hallOf(industryOf(source->pointer)->scene);
    if (!h) return V3{0, 0, 0};
    return V3{float(h->s.x) + float(h->s.width) / 2, float(h->s.y) + float(h->s.height) / 2,
              float(h->s.groundHeight) * 0.25f + 0.666f};
}

// Red while the town holds more Waste than it may.
uint32_t wasteColour(VsColor *source) {
    const CGVIndustry *in = industryOf(source->pointer);
    return in->stock[GOOD_WASTE] > in->capacity[GOOD_WASTE] ? RED : paletteViolet.colors[PALETTE_LABEL_TEXT];
}
// Red while there are houses and not enough Food for one meal.
uint32_t foodColour(VsColor *source) {
    const CGVIndustry *in = industryOf(source->pointer);
    return housed(in) && in->stock[GOOD_FOOD] < 5 ? RED : paletteViolet.colors[PALETTE_LABEL_TEXT];
}
// Red while there are houses and the grid meets less than three quarters of the demand.
uint32_t powerColour(VsColor *source) {
    const CGVIndustry *in = industryOf(source->pointer);
    return housed(in) && in->scene->power.ratio < 192 ? RED : paletteViolet.colors[PALETTE_LABEL_TEXT];
}

// Each call adds two rows to the three-column grid: three separators form a divider row, then the
// name, the stock and the capacity.
void addResource(LinearGrid *grid, CGVIndustry *in, uint32_t good) {
    uint32_t panel = paletteColor(PALETTE_PANEL);
    for (int k = 0; k < 3; k++) linearGridAddOrDispose(grid, &separatorNewLH(__func__, VORN_SRC, __LINE__, panel)->c);
    uint32_t bit = 1u << good;
    bool takes = (in->inputMask & bit) != 0, gives = (in->outputMask & bit) != 0;
    Label *name = labelNewL(__func__, VORN_SRC, __LINE__);
    linearGridAddOrDispose(grid, &name->c);
    const KivValue_CGVResource *r = kivAttr_CGVResource(int32_t(bit));
    name->text = vsValue<const char *>(r ? r->displayName : "?");
    name->alignX = 0;
    name->insets.left = 3;
    if (takes || gives) {
        // Icon 4 marks a good the industry both takes and gives, 3 one it only gives, and 2 one it
        // only takes.
        name->icons[0].sprite = vsValue<const Sprite *>(&spr.icons.loadUnload[takes && gives ? 4 : gives ? 3 : 2]);
        name->icons[0].gap = 3;
    } else {
        // With no load icon, the left inset grows by the icon's width (the low 16 bits of its
        // size) plus its gap, so names still line up.
        name->insets.left = 3 + int32_t(spr.icons.loadUnload[0].size & 0xFFFF) + 6;
    }
    name->icons[1].sprite = vsValue<const Sprite *>(&spr.icons.resources[good]);
    name->icons[1].gap = 3;
    IntLabel *stock = intLabelNewL(__func__, VORN_SRC, __LINE__, "/");
    linearGridAddOrDispose(grid, &stock->label.c);
    stock->label.c.d.name = r ? r->displayName : "?";
    // The stock and capacity labels read the industry's arrays live, so they follow every
    // delivery.
    stock->value = srcInt(&in->stock[good]);
    stock->label.text.getter = cgvAmountLabelText;
    stock->zeroText = "0/";
    stock->label.alignX = 1;
    if (good == GOOD_WASTE || good == GOOD_FOOD) {
        stock->label.textColor.getter = good == GOOD_WASTE ? wasteColour : foodColour;
        stock->label.textColor.pointer = in;
    }
    IntLabel *capacity = intLabelNewL(__func__, VORN_SRC, __LINE__, "");
    linearGridAddOrDispose(grid, &capacity->label.c);
    capacity->value = srcInt(&in->capacity[good]);
    capacity->label.text.getter = cgvAmountLabelText;
    capacity->label.insets.left = 3;
    capacity->label.insets.right = 3;  // clear of the window's edge
    capacity->label.alignX = 0;
}

int32_t drawOf(VsInt *source) { return int32_t(industryOf(source->pointer)->powerDraw); }
int32_t angerOf(VsInt *source) {
    const CGVTownHall *h = hallOf(industryOf(source->pointer)->scene);
    uint32_t a = h ? h->anger : 0;
    // The label value is signed, so anger above the int32 range is clamped instead of showing as
    // negative.
    return int32_t(a > 0x7FFFFFFF ? 0x7FFFFFFF : a);
}
// The percentage shown over the anger bar.
const char *angerText(VsStr *source) {
    auto *l = static_cast<IntLabel *>(source->pointer);
    // Converts the raw anger to a percentage: anger 0x200000, half of CGV_TOWN_FULL_ANGER, shows
    // "Anger: 50%".
    std::snprintf(l->buffer, l->bufferSize, "Anger: %u%%", unsigned(cgvTownAngerPercent(uint32_t(vsGet(l->value)))));
    return l->buffer;
}
int32_t gainOf(VsInt *source) {
    uint32_t g = cgvTownReputationGain(industryOf(source->pointer));
    return int32_t(g > 0x7FFFFFFF ? 0x7FFFFFFF : g);
}
const char *gainTooltip(VsStr *source) {
    // The static buffer is shared by every call and holds only the latest text.
    static char text[192];
    uint32_t houses, goods;
    cgvTownGainTerms(industryOf(source->pointer), &houses, &goods);
    std::snprintf(text, sizeof text,
                  "Reputation that will be gained from the town at the end of this cycle.\n(%u from house diversity and "
                  "count, %u from goods)",
                  houses, goods);
    return text;
}

// The button is lit only while a hall, its industry and an open window all exist.
bool townWindowOpen(VsBool *) { return hall() && hall()->s.industry && hall()->s.industry->window; }

void townToggle(Button *) {
    CGVTownHall *h = hall();
    if (!h || !h->s.industry) return;
    if (h->s.industry->window) {
        // Disposing the window also clears the industry's window field (see clearOnDispose in
        // townWindowCreate), so the next press opens a new one.
        dispose(h->s.industry->window);
        return;
    }
    desktopCascade(&h->s.scene->screen->desktop, townWindowCreate(h->s.industry));
}

}  // namespace

void cgvTownGainTerms(const CGVIndustry *in, uint32_t *houses, uint32_t *goods) {
    int64_t n = cgvTownHouseCount(in);
    // Negative Goods stock counts as none, and a null industry gives 0 Goods.
    int64_t G = in && in->stock[GOOD_GOODS] > 0 ? in->stock[GOOD_GOODS] : 0;
    // The goods term is min(houses / 3, Goods / 10000): 7 houses and 45000 Goods give min(2, 4) =
    // 2.
    int64_t g = n / 3 < G / 10000 ? n / 3 : G / 10000;
    if (g < 0) g = 0;
    uint32_t total = cgvTownReputationGain(in);
    *goods = uint32_t(g);
    *houses = n > 0 && total > uint32_t(g) ? total - uint32_t(g) : 0;
}

Window *townWindowCreate(CGVIndustry *in) {
    CGVScene *sc = in->scene;
    guiState.palette = &paletteViolet;
    Window *w = windowNewL(__func__, VORN_SRC, __LINE__);
    TRY
        ExceptionFinalizer fin;
        // If any step below throws, the finalizer disposes the half-built window, so it is neither
        // leaked nor left on the desktop.
        TRY_FINALIZER(&fin, EX_ANY, w, disposeV);
        // Registered before the field is set, so the industry never holds a pointer to a disposed
        // window.
        clearOnDispose(&in->d, &w->c.d, &in->window, sizeof in->window);
        in->window = &w->c.d;
        w->title.text = vsValue<const char *>("Town");
        CGVView *view = cgvViewNewL(__func__, VORN_SRC, __LINE__, VsV3{}, vsValue(2.0));
        barAddOrDispose(&w->column, &view->c, 1.0);
        view->focus.getter = townFocus;
        view->focus.pointer = in;
        view->c.preferredSize.value = Dimension{256, 128};
        // On a short screen the view gives way, down to a strip, so that every row shows.
        w->give = 128 - 32;

        Label *help = labelNewL(__func__, VORN_SRC, __LINE__);
        barAddOrDispose(&w->column, &help->c);
        help->text = vsValue<const char *>(
            "Deliver glass and at least one other building material to build houses. Once built, houses want goods, "
            "require food and power, and produce waste which must be removed.");
        help->wrapWidth = 248;
        help->alignX = 0;
        help->insets = Insets{3, 2, 3, 2};
        help->background = solidBackground(paletteColor(PALETTE_PANEL));

        // Three columns, where column 0 takes all the spare width.
        LinearGrid *table = linearGridNewL(__func__, VORN_SRC, __LINE__, 3, 0);
        barAddOrDispose(&w->column, &table->c);
        table->c.d.name = "ResourcePanel";
        linearGridSetWeight(table, 0, 1.0);
        table->background = solidBackground(paletteColor(PALETTE_PANEL));
        for (uint32_t good : {GOOD_GLASS, GOOD_CEMENT, GOOD_METAL, GOOD_LUMBER}) addResource(table, in, good);
        // Three fillers make one 8-pixel row, which separates the building materials from Goods,
        // Food and Waste.
        for (int k = 0; k < 3; k++) {
            Filler *gap = fillerNewL(__func__, VORN_SRC, __LINE__);
            linearGridAddOrDispose(table, &gap->c);
            gap->c.preferredSize.value = Dimension{0, 8};
        }
        for (uint32_t good : {GOOD_GOODS, GOOD_FOOD, GOOD_WASTE}) addResource(table, in, good);

        Bar *power = barNewLH(__func__, VORN_SRC, __LINE__);
        barAddOrDispose(&w->column, &power->c);
        power->background = solidBackground(paletteColor(PALETTE_FACE));
        Label *powerName = labelNewL(__func__, VORN_SRC, __LINE__);
        barAddOrDispose(power, &powerName->c, 1.0);
        powerName->text = vsValue<const char *>("Power Demand");
        powerName->alignX = 0;
        powerName->insets.left = 3;
        IntLabel *draw = intLabelNewL(__func__, VORN_SRC, __LINE__, "");
        barAddOrDispose(power, &draw->label.c, 1.0);
        draw->label.c.d.name = "PowerDemand";
        draw->value.getter = drawOf;
        draw->value.pointer = in;
        draw->label.text.getter = cgvPowerLabelText;
        draw->zeroText = "None";
        draw->label.alignX = 1;
        draw->label.insets.right = 3;
        draw->label.icons[0].sprite = vsValue<const Sprite *>(&spr.icons.electricity[0]);
        draw->label.icons[0].gap = 2;
        draw->label.textColor.getter = powerColour;
        draw->label.textColor.pointer = in;
        draw->label.c.tooltip = vsValue<const char *>("Current power demand");

        ProgressLabel *anger = progressLabelNewLExt(__func__, VORN_SRC, __LINE__, "Anger: ", "%");
        barAddOrDispose(&w->column, &anger->base.label.c);
        anger->base.label.c.d.name = "Anger";
        anger->base.value.getter = angerOf;
        anger->base.value.pointer = in;
        anger->base.label.text.getter = angerText;
        // The bar fills at CGV_TOWN_FULL_ANGER, the point at which anger turns into stigma.
        anger->maximum = vsValue<int32_t>(int32_t(CGV_TOWN_FULL_ANGER));
        anger->base.label.insets = Insets{3, 2, 3, 2};
        anger->base.label.icons[0].sprite = vsValue<const Sprite *>(&spr.icons.anger[0]);
        anger->base.label.icons[0].gap = 3;
        anger->base.label.c.tooltip = vsValue<const char *>(
            "Houses generate anger if food and power requirements are not met, or if waste is overflowing.\nYour "
            "stigma increases when anger reaches 100%.");

        IntLabel *gain = intLabelNewLExt(__func__, VORN_SRC, __LINE__, "+", " at end of cycle");
        barAddOrDispose(&w->column, &gain->label.c);
        gain->label.c.d.name = "ReputationGain";
        gain->value.getter = gainOf;
        gain->value.pointer = in;
        gain->label.insets = Insets{3, 2, 3, 2};
        gain->label.alignX = 0;
        gain->label.background = solidBackground(paletteColor(PALETTE_PANEL));
        gain->label.icons[0].sprite = vsValue<const Sprite *>(&spr.icons.reputation[0]);
        gain->label.icons[0].gap = 3;
        // The tooltip is rebuilt on every request, so both terms follow the current stock and
        // house count.
        gain->label.c.tooltip.getter = gainTooltip;
        gain->label.c.tooltip.pointer = in;
        // Added to the desktop last and still inside the try, so a failure earlier never shows a
        // partial window; callers then place or cascade it.
        desktopAdd(&sc->screen->desktop, w);
    END_TRY_NO_CATCH
    return w;
}

void thSelect(CGVStructure *structure) {
    // Looks the hall up through the scene rather than using the clicked structure, so clicking any
    // house or the hall opens the same window.
    CGVTownHall *h = hallOf(structure->scene);
    if (!h || !h->s.industry) return;
    CGVIndustry *in = h->s.industry;
    if (in->window) {
        desktopRaise(&in->scene->screen->desktop, reinterpret_cast<Window *>(in->window));
        return;
    }
    // The new window appears at the mouse, while the toolbar button cascades it instead.
    desktopPlaceAtMouse(&in->scene->screen->desktop, townWindowCreate(in));
}

void cgvTownBuildToolbar(Bar *bar) {
    guiState.palette = &paletteViolet;
    ToggleButton *b = toggleButtonNewL(__func__, VORN_SRC, __LINE__);
    barAddOrDispose(bar, &b->button.label.c);
    b->button.label.c.d.name = "TownToggleButton";
    b->button.label.c.tooltip = vsValue<const char *>("Town");
    b->button.label.icons[0].sprite = vsValue<const Sprite *>(&spr.icons.town[0]);
    b->state.getter = townWindowOpen;
    b->action = townToggle;
    // The button's lit state follows townWindowOpen, so it also shows a window that was opened by
    // clicking the map.
    b->showState = 1;
}
