// The Power Monitor (see PowerTools.h).
#include "src/tool/PowerTools.h"

#include <cstdio>

#include "Vorn/src/Disposable.h"
#include "Vorn/src/Exception.h"
#include "src/CGVPaint.h"
#include "src/Power.h"
#include "src/Scene.h"
#include "src/SceneScreen.h"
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
#include "src/tool/ToolKit.h"

// Source name passed, with __func__ and __LINE__, to every allocation call in this file.
static const char VORN_SRC[] = "src/tool/PowerTools";

using cgvtool::addTo;

namespace {

// The monitor's only window: toggling closes it through this, and powerToolsWindow reads the
// window from it.
cgvtool::SingleWindow shown{};  // the monitor

// Text colour of both balance cells while demand exceeds supply.
constexpr uint32_t RED = 0xFFFF0000u;

// Every getter reads the grid through this when it is called, so the labels show whatever the grid
// holds when they are drawn, not values copied when the window was built.
const CGVPower &grid() { return cgvScene->power; }

// The grid's counters are unsigned 64-bit but the labels take signed values, so anything above
// INT64_MAX is shown as INT64_MAX instead of wrapping negative; 2^63 becomes 9223372036854775807.
int64_t clampI64(uint64_t v) { return int64_t(v > uint64_t(INT64_MAX) ? uint64_t(INT64_MAX) : v); }

// Value getters for the five number rows; each ignores its source argument.
int64_t capacityOf(VsI64 *) { return clampI64(grid().lastCapacity); }
int64_t bestOf(VsI64 *) { return clampI64(grid().maximumOutput); }
int64_t worstOf(VsI64 *) { return clampI64(grid().minimumOutput); }
int64_t supplyOf(VsI64 *) { return clampI64(grid().lastSupply); }
int64_t demandOf(VsI64 *) { return clampI64(grid().lastDemand); }

// Strict: equal supply and demand is not a shortage.
bool shortage() { return grid().lastSupply < grid().lastDemand; }

const char *balanceName(VsStr *) { return powerToolsBalanceName(grid().lastSupply, grid().lastDemand); }

// The difference between supply and demand by the power unit rule, "-" when there is none.
const char *balanceValue(VsStr *) {
    // Static so the returned text outlives the call; each call overwrites it.
    static char text[32];
    uint64_t s = grid().lastSupply, d = grid().lastDemand;
    // Balanced grid: no number, and balanceIcon gives no icon either.
    if (s == d) return "-";
    // The absolute difference, taken in unsigned arithmetic without going below zero: supply 5 and
    // demand 8 give 3, as do supply 8 and demand 5.
    uint64_t v = s < d ? d - s : s - d;
    // The divisor, the decimal count and the unit name are all chosen from v itself, so small and
    // large differences get their own scale.
    std::snprintf(text, sizeof text, "%.*f%s", int(cgvPowerUnitDecimals(v)), double(v) / double(cgvPowerUnitDivisor(v)),
                  cgvPowerUnitName(v));
    return text;
}

// Falls back to the colour the label would otherwise use.
uint32_t balanceColour(VsColor *source) { return shortage() ? RED : source->value; }

const Sprite *balanceIcon(VsSprite *) {
    // Same condition as the "-" text, so a balanced row shows neither a number nor an icon.
    return grid().lastSupply == grid().lastDemand ? nullptr : &spr.icons.electricity[0];
}

int32_t performance(VsInt *) { return powerToolsPerformance(grid().ratio); }

// A left-aligned name cell with a tooltip; it is returned so the caller can swap its fixed text
// for getters.
Label *nameLabel(LinearGrid *g, const char *text, const char *tooltip) {
    Label *l = labelNewL(__func__, VORN_SRC, __LINE__);
    linearGridAddOrDispose(g, &l->c);
    l->text = vsValue<const char *>(text);
    l->alignX = 0;
    l->c.tooltip = vsValue<const char *>(tooltip);
    return l;
}

// Fills one row of a two-column grid: the name cell, then a right-aligned 64-bit number cell whose
// value comes from the given getter, formatted by cgvPowerLabel64Text, with the electricity icon
// beside it.
void valueRow(LinearGrid *g, const char *name, int64_t (*value)(VsI64 *), const char *tooltip) {
    nameLabel(g, name, tooltip);
    IntLabel64 *v = intLabel64NewL(__func__, VORN_SRC, __LINE__, "");
    linearGridAddOrDispose(g, &v->label.c);
    v->value.getter = value;
    v->label.text.getter = cgvPowerLabel64Text;
    v->label.alignX = 1;
    v->label.icons[0].sprite = vsValue<const Sprite *>(&spr.icons.electricity[0]);
    v->label.icons[0].gap = 2;
    v->label.c.tooltip = vsValue<const char *>(tooltip);
}

// A two-column grid whose preferred width is never below 128: a natural width of 90 becomes 128,
// while 200 stays 200.
LinearGrid *column(Insets insets) {
    LinearGrid *g = linearGridNewL(__func__, VORN_SRC, __LINE__, 2, 0);
    linearGridSetWeights(g, 1.0);
    g->insets = insets;
    // The getter gets no captures, so the grid travels to it through the size value's pointer.
    g->c.preferredSize.pointer = g;
    g->c.preferredSize.getter = [](VsDimension *source) {
        Dimension d = linearGridPreferredSize(source);
        if (d.w < 128) d.w = 128;
        return d;
    };
    return g;
}

// Shared by both cells of the balance row.
const char BALANCE_TIP[] = "The difference in generated power and demand";

// Builds the monitor: two value columns split by a separator, then a performance bar beneath them.
void buildWindow() {
    CGVScene *sc = cgvScene;
    // Set before any widget is created.
    guiState.palette = &paletteYellow;
    Window *w = windowNewL(__func__, VORN_SRC, __LINE__);
    TRY
        ExceptionFinalizer fin;
        // Disposes the window if anything below throws, so a half-built window is not left behind.
        TRY_FINALIZER(&fin, EX_ANY, w, disposeV);
        w->c.d.name = "Power Monitor";
        w->title.text = vsValue<const char *>("Power Monitor");
        Bar *body = barNewLH(__func__, VORN_SRC, __LINE__);
        addTo(&w->column, &body->c, 1.0);
        body->background = solidBackground(paletteColor(PALETTE_PANEL));
        body->insets = Insets{3, 3, 3, 3};
        // Inner insets only on the side facing the separator: 3 on the right of the left column, 3
        // on the left of the right column.
        LinearGrid *left = column(Insets{0, 0, 3, 0});
        addTo(body, &left->c, 1.0);
        valueRow(left, "Capacity", capacityOf, "The maximum power demand that could be met right now");
        valueRow(left, "Best case", bestOf,
                 "The maximum power demand that could be met by your grid under the best possible conditions");
        valueRow(left, "Worst case", worstOf,
                 "The maximum power demand that could be met by your grid under the worst possible conditions");
        addTo(body, &separatorNewLV(__func__, VORN_SRC, __LINE__, paletteColor(PALETTE_PANEL))->c);
        LinearGrid *right = column(Insets{3, 0, 0, 0});
        addTo(body, &right->c, 1.0);
        valueRow(right, "Generated", supplyOf, "The amount of power that is being generated right now");
        valueRow(right, "Demand", demandOf, "The amount of power that is required right now");
        // Created without fixed text; the getters set next supply both the word and its colour.
        Label *name = nameLabel(right, nullptr, BALANCE_TIP);
        name->c.d.name = "BalanceName";
        name->text.getter = balanceName;
        name->textColor.getter = balanceColour;
        Label *value = labelNewL(__func__, VORN_SRC, __LINE__);
        linearGridAddOrDispose(right, &value->c);
        value->c.d.name = "BalanceValue";
        value->text.getter = balanceValue;
        value->textColor.getter = balanceColour;
        value->alignX = 1;
        value->icons[0].sprite.getter = balanceIcon;
        value->icons[0].gap = 2;
        value->c.tooltip = vsValue<const char *>(BALANCE_TIP);

        addTo(&w->column, &separatorNewLH(__func__, VORN_SRC, __LINE__, paletteColor(PALETTE_PANEL))->c);
        ProgressLabel *perf = progressLabelNewLExt(__func__, VORN_SRC, __LINE__, "Performance: ", "%");
        addTo(&w->column, &perf->base.label.c);
        perf->base.label.c.d.name = "Performance";
        perf->base.value.getter = performance;
        perf->maximum = vsValue<int32_t>(100);
        perf->base.label.insets = Insets{3, 3, 3, 3};
        perf->fillColor = vsValue<uint32_t>(paletteColor(PALETTE_FACE));
        perf->emptyColor = vsValue<uint32_t>(0xFFDD4444u);
        perf->base.label.textColor = vsValue<uint32_t>(0xFFFFFFFFu);
        perf->emptyTextColor = vsValue<uint32_t>(0xFFFFFFFFu);
        perf->base.label.c.tooltip = vsValue<const char *>(
            "Industries and electric engines will underperform if your generated power does not meet the demand");
        // Recorded as the open monitor before being shown, so the toggle finds it.
        cgvtool::singleWindowHold(&shown, sc, w);
        desktopAdd(&sc->screen->desktop, w);
    END_TRY_NO_CATCH
    desktopCascade(&sc->screen->desktop, w);
}

// The toolbar button toggles the same way the action does.
void toolbarClick(Button *) { powerToolsToggleAction(); }

}  // namespace

// Shortage is tested first, then Excess: supply 5 and demand 8 give "Shortage", 8 and 5 give
// "Excess", 7 and 7 give "Balanced".
const char *powerToolsBalanceName(uint64_t supply, uint64_t demand) {
    return supply < demand ? "Shortage" : supply > demand ? "Excess" : "Balanced";
}

// Integer division truncates: ratio 255 gives 100, 128 gives 50 (12800 / 255 = 50.2), and 0 gives
// 0.
int32_t powerToolsPerformance(uint8_t ratio) { return int32_t(ratio) * 100 / 255; }

Window *powerToolsWindow() { return shown.window; }

// When a monitor was open, closing it is the whole action; only otherwise is a new one built.
void powerToolsToggleAction() {
    if (cgvtool::singleWindowClose(&shown)) return;
    buildWindow();
}

// The toolbar button is bound to the same window record, so it and the action toggle one window.
void cgvPowerBuildToolbar(Bar *bar) {
    guiState.palette = &paletteYellow;
    cgvtool::singleWindowToggle(&shown, nullptr, bar, "PowerMonitorToggleButton", &spr.icons.electric[0],
                                "Power Monitor", nullptr, toolbarClick);
}
