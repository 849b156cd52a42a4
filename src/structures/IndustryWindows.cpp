// The windows of the industry kinds that add their own rows to the industry window: the
// logging camp, the mines, the docks (and the docks' toolbar buttons), the power farms and the
// electrofuel plant; and the turntable's select slot. The kinds themselves are world files.
#include <cstdio>

#include "Vorn/src/Exception.h"
#include "Vorn/src/math/Color.h"
#include "src/CGVNetMessage.h"
#include "src/CGVPaint.h"
#include "src/Power.h"
#include "src/Scene.h"
#include "src/SceneScreen.h"
#include "src/gui/Bar.h"
#include "src/gui/Button.h"
#include "src/gui/Desktop.h"
#include "src/gui/GUI.h"
#include "src/gui/Label.h"
#include "src/gui/LinearGrid.h"
#include "src/gui/Palette.h"
#include "src/gui/ScrollPane.h"
#include "src/gui/Window.h"
#include "src/res/ResourceSets.h"
#include "src/structures/KindWindow.h"
#include "src/structures/LoggingCamp.h"
#include "src/structures/Mines.h"
#include "src/structures/Port.h"
#include "src/structures/PowerFarms.h"
#include "src/structures/Production.h"
#include "src/structures/Turntable.h"

// Builds the select windows of several industry kinds on top of the shared industry window. Each
// industry select slot returns early when the structure has no industry, or raises the window when
// it is already open. Otherwise it sets the palette, opens the window through
// cgvIndustryWindowOpen and adds its own rows into the window's column or through the kw helpers.
// Rows read live values through getter and pointer pairs, so they follow the structure on every
// read. The camp's player choices leave only as net actions. The dock toolbar buttons find their
// dock in the scene by number, and the turntable raises its own window or hands the request to the
// window services.
static const char VORN_SRC[] = "src/structures/IndustryWindows";

// Only the addresses of these declarations are used: one identifies a camp's reader, and the other
// two identify the net actions' record types.
extern const KivDeclaration KIV_FUNC_loggingCampRead, KIV_STRUCT_NetLCTreeSz, KIV_STRUCT_NetLoggingCampDismantle;

// ---------------------------------------------------------------- logging camp

namespace {

// The tree-size slider: it shows the size the player chose until the action carrying it has
// run on every peer, then the camp's own.
struct TreeSizeSlider {
    // This must stay the first field, because treeSizeSet casts the Scroller it receives back to
    // the whole slider.
    Scroller scroller;
    CGVLoggingCamp *camp;
    // This value is shown instead of the camp's own until pendingUntil, so the slider does not
    // jump back while the action travels.
    int32_t pendingValue;
    uint64_t pendingUntil;  // a lockstep frame
};

// This is the getter for the scroller's position. Before the frame in pendingUntil it returns the
// value just sent; after that it returns the camp's stored size, which a refused action leaves
// unchanged.
int32_t treeSizeShown(VsInt *source) {
    auto *t = static_cast<TreeSizeSlider *>(source->pointer);
    if (t->camp->s.scene->net.frame < t->pendingUntil) return t->pendingValue;
    return t->camp->minimumTreeSize;
}

void treeSizeSet(Scroller *scroller, int32_t value) {
    auto *t = reinterpret_cast<TreeSizeSlider *>(scroller);
    // The dragged position is clamped to 32..250 before the comparison, so 20 becomes 32 and 300
    // becomes 250.
    value = lcTreeSizeStep(value, 0);
    // A drag sets the position every frame; only a new value is sent.
    if (value == treeSizeShown(&scroller->position.source)) return;
    t->pendingValue = value;
    CGVScene *scene = t->camp->s.scene;
    // The wait covers the net latency plus two frames: with frame 1000 and latency 4, the pending
    // value shows until frame 1006.
    t->pendingUntil = scene->net.frame + scene->net.latency + 2;
    // The size fits the record's uint8_t because it was clamped to at most 250 above.
    NetLCTreeSz record{t->camp->s.id, uint8_t(value)};
    cgvNetActionImpl(scene, &KIV_STRUCT_NetLCTreeSz, &record);
}

// The range 32..250 matches lcTreeSizeStep and the check in netLCTreeSz. The scroller does not
// hold the position itself; it reads and writes it through the two functions above.
TreeSizeSlider *treeSizeSliderNewL(CGVLoggingCamp *c) {
    return componentNewL<TreeSizeSlider>(__func__, VORN_SRC, __LINE__, [=](TreeSizeSlider *t) {
        scrollerInit(&t->scroller, 0);
        t->scroller.c.d.name = "TreeSizeSlider";
        t->scroller.minimum = vsValue<int32_t>(32);
        t->scroller.maximum = vsValue<int32_t>(250);
        t->scroller.visible = vsValue<int32_t>(16);
        t->scroller.position.source.getter = treeSizeShown;
        t->scroller.position.source.pointer = t;
        t->scroller.position.set = treeSizeSet;
        t->camp = c;
    });
}

// The index is clamped so that anything past the end appends, and UINT32_MAX always appends. If
// the insert throws, the new component is disposed before the exception goes on, so callers need
// no cleanup.
void insertAt(Bar *bar, uint32_t index, Component *c) {
    TRY
        barInsert(bar, index < barCount(bar) ? index : barCount(bar), c, 0.0);
    CATCH(EX_ANY)
        dispose(&c->d);
        RETHROW();
    END_TRY
}


// The button carries the camp in actionData[0]. The click only sends the action; the camp is
// removed when netLoggingCampDismantle runs.
void dismantleClick(Button *button) {
    auto *c = reinterpret_cast<CGVLoggingCamp *>(button->actionData[0]);
    NetLoggingCampDismantle record{c->s.id};
    cgvNetActionImpl(c->s.scene, &KIV_STRUCT_NetLoggingCampDismantle, &record);
}

// The button evaluates this on each read, so it follows the hand and the feature lock without any
// notification.
bool dismantleEnabled(VsBool *source) { return lcCanDismantle(static_cast<CGVLoggingCamp *>(source->pointer)->s.scene); }

// lcHandFull also treats missing card wiring as a full hand, so that case shows the first text as
// well.
const char *dismantleTooltip(VsStr *source) {
    return lcHandFull(static_cast<CGVLoggingCamp *>(source->pointer)->s.scene) ? "Destroy the Logging Camp and create its card.\n(You have no free card slots.)"
                          : "Destroy the Logging Camp and create its card.\nThis will annihilate all resources in the "
                            "Logging Camp and all attached storage units.";
}

}  // namespace

void lcSelect(CGVStructure *s) {
    auto *c = reinterpret_cast<CGVLoggingCamp *>(s);
    CGVIndustry *in = s->industry;
    // The reader check rejects any structure that is not a logging camp, because the cast above
    // assumes one.
    if (!in || s->reader != &KIV_FUNC_loggingCampRead) return;
    // An open window is only raised, so the rows below are added once per window.
    if (cgvIndustryWindowRaise(in)) return;
    guiState.palette = &paletteOrange;
    // The industry window, with the camp's own rows after its view.
    Window *w = cgvIndustryWindowOpen(in);
    if (!w) return;
    // Index 2 falls right after the title row and the view. The next rows go to 3 and 4 in that
    // order, so the insertion order matters.
    Bar *content = &w->column;
    IntLabel *size = intLabelNewLExt(__func__, VORN_SRC, __LINE__, "Preserve trees under size: ", "");
    insertAt(content, 2, &size->label.c);
    // The label is bound to the camp's field, so it shows the committed size while the slider may
    // show a pending one.
    size->value = srcInt(&c->minimumTreeSize);
    size->label.icons[0].sprite = vsValue<const Sprite *>(&spr.icons.tree[0]);
    size->label.icons[0].gap = 4;
    size->label.alignX = 0;
    size->label.insets = Insets{3, 2, 3, 2};
    size->label.background = solidBackground(paletteColor(PALETTE_PANEL));
    insertAt(content, 3, &treeSizeSliderNewL(c)->scroller.c);
    Label *help = labelNewL(__func__, VORN_SRC, __LINE__);
    insertAt(content, 4, &help->c);
    help->text = vsValue<const char *>("Deliver Food and/or Fuel to increase production speed and tree cutting range.");
    help->wrapWidth = 248;
    help->alignX = 0;
    help->insets = Insets{3, 2, 3, 2};
    help->background = solidBackground(paletteColor(PALETTE_PANEL));
    ActionButton *dismantle = actionButtonNewL(__func__, VORN_SRC, __LINE__, dismantleClick);
    dismantle->button.label.text = vsValue<const char *>("Dismantle");
    dismantle->button.label.c.d.name = "DismantleButton";
    dismantle->button.actionData[0] = reinterpret_cast<uintptr_t>(c);
    dismantle->enabled.getter = dismantleEnabled;
    dismantle->enabled.pointer = c;
    dismantle->button.label.c.tooltip.getter = dismantleTooltip;
    dismantle->button.label.c.tooltip.pointer = c;
    // UINT32_MAX appends the button after every other row.
    insertAt(content, UINT32_MAX, &dismantle->button.label.c);
}

// ---------------------------------------------------------------- mines

namespace {

constexpr uint32_t RED = 0xFFFF0000u;

// The 64-bit cycle maximum is clamped into the int32_t the label reads, so any value above
// 2147483647 shows as 2147483647.
int32_t cycleValue(VsInt *source) {
    int64_t v = cgvMineCycleMaximum(static_cast<const CGVMine *>(source->pointer));
    return int32_t(v > 0x7FFFFFFF ? 0x7FFFFFFF : v);
}
// The unsigned layer count gets the same clamp.
int32_t layerValue(VsInt *source) {
    uint32_t v = static_cast<const CGVMine *>(source->pointer)->layerRemaining;
    return int32_t(v > 0x7FFFFFFF ? 0x7FFFFFFF : v);
}
// Red once mined out, else the label's own colour.
uint32_t cycleColour(VsColor *source) {
    const auto *l = static_cast<const IntLabel *>(source->pointer);
    // pointer holds the IntLabel, and that label's value source holds the mine; cgvMineSelect
    // wires both.
    return static_cast<const CGVMine *>(l->value.pointer)->rate == 0 ? RED : source->value;
}

}  // namespace

void cgvMineSelect(CGVStructure *s) {
    auto *mine = reinterpret_cast<CGVMine *>(s);
    CGVIndustry *in = s->industry;
    if (!in || cgvIndustryWindowRaise(in)) return;
    guiState.palette = &paletteOrange;
    Window *w = cgvIndustryWindowOpen(in);
    if (!w) return;
    // resource is treated as a bit mask, and its lowest set bit picks the good's icon, so 0b1000
    // gives 3. The zero test is needed because __builtin_ctz(0) is undefined.
    uint32_t good = mine->resource ? uint32_t(__builtin_ctz(mine->resource)) : 0;
    LinearGrid *grid = kwGrid(w, paletteColor(PALETTE_PANEL));
    kwName(grid, "Maximum production per cycle");
    // Value sources are passed by value into kwAmount, so a stack copy is enough; only the mine
    // itself must outlive the window.
    VsInt cycle{};
    cycle.pointer = mine;
    cycle.getter = cycleValue;
    IntLabel *max = kwAmount(grid, cycle, good);
    // value keeps the normal colour, which cycleColour returns unless the mine's rate is 0.
    max->label.textColor.value = paletteColor(PALETTE_LABEL_TEXT);
    max->label.textColor.pointer = max;
    max->label.textColor.getter = cycleColour;
    kwName(grid, "Remaining in layer");
    VsInt layer{};
    layer.pointer = mine;
    layer.getter = layerValue;
    kwAmount(grid, layer, good);
}

// ---------------------------------------------------------------- docks

const char *portHelpText(const CGVPort *p) {
    const CGVIndustry *in = p->s.industry;
    // An import dock's text depends on whether any capacity slot is non-zero, and a missing
    // industry counts as empty.
    if (p->importDock) {
        bool empty = true;
        for (uint32_t i = 0; in && i < CGV_RESOURCE_COUNT; i++)
            if (in->capacity[i] != 0) empty = false;
        return empty ? "Resources from import contracts will appear here. None are currently in effect."
                     : "Retrieve resources from import contracts here before the end of the cycle.";
    }
    // The export text mentions contractless exports only when the scene enables them.
    if (p->s.scene->contracts.contractlessExports)
        return "Deliver resources here to satisfy export contracts. Reputation can be gained from exporting resources "
               "other than Waste without a contract, but it takes a larger amount.";
    return "Deliver resources here to satisfy export contracts.";
}

namespace {

const char *helpText(VsStr *source) { return portHelpText(static_cast<const CGVPort *>(source->pointer)); }

// 0 picks the export dock and anything else the import dock, matching the order of looks in
// cgvPortBuildToolbar. The scene may hold no such dock, so callers check for null.
CGVPort *dockOf(uint32_t importDock) {
    Disposable *d = importDock ? cgvScene->importDock : cgvScene->exportDock;
    return reinterpret_cast<CGVPort *>(d);
}

// The dock number travels in the pointer itself, not as an address. The button shows pressed while
// the dock's industry window exists.
bool dockWindowOpen(VsBool *source) {
    CGVPort *p = dockOf(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(source->pointer)));
    return p && p->s.industry && p->s.industry->window;
}

// A press closes the open window, or otherwise opens it through the dock's own select slot. A
// missing dock or a missing slot does nothing.
void dockToggle(Button *button) {
    CGVPort *p = dockOf(uint32_t(button->actionData[0]));
    if (!p) return;
    if (p->s.industry && p->s.industry->window) {
        dispose(p->s.industry->window);
        return;
    }
    if (p->s.select) p->s.select(&p->s);
}

}  // namespace

void portSelect(CGVStructure *s) {
    auto *p = reinterpret_cast<CGVPort *>(s);
    CGVIndustry *in = s->industry;
    if (!in || cgvIndustryWindowRaise(in)) return;
    guiState.palette = &paletteOrange;
    Window *w = cgvIndustryWindowOpen(in);
    if (!w) return;
    // Index 2 places the help text directly after the title row and the view. Its text is null
    // here and comes from helpText on each read, so it follows the import capacities and the scene
    // settings.
    Label *help = kwInsertText(w, 2, nullptr);
    help->c.d.name = "DockHelp";
    help->text.getter = helpText;
    help->text.pointer = p;
}

void cgvPortBuildToolbar(Bar *bar) {
    struct Look {
        const char *name, *tooltip;
        uint32_t face, border;
    };
    static const Look looks[2] = {{"ExportDockToggleButton", "Export Dock", 0xFFCCFFCCu, 0xFF80C080u},
                                  {"ImportDockToggleButton", "Import Dock", 0xFFFFCCCCu, 0xFFC08080u}};
    // Dock 0 is the export dock and 1 the import dock, both for looks and for dockOf. The same
    // number goes into actionData for the action and into the pointer for the state.
    for (uint32_t dock = 0; dock < 2; dock++) {
        const Look &look = looks[dock];
        ToggleButton *b = toggleButtonNewL(__func__, VORN_SRC, __LINE__);
        barAddOrDispose(bar, &b->button.label.c, 0.0);
        b->button.label.c.d.name = look.name;
        b->button.label.c.tooltip = vsValue<const char *>(look.tooltip);
        b->button.label.icons[0].sprite = vsValue<const Sprite *>(&spr.icons.port[dock]);
        b->normalFace = argbMix(look.face, paletteOrange.colors[3], 0.75f);
        b->selectedFace = argbMix(look.border, paletteOrange.colors[2], 0.75f);
        b->button.actionData[0] = dock;
        b->state.getter = dockWindowOpen;
        b->state.pointer = reinterpret_cast<void *>(uintptr_t(dock));
        b->action = dockToggle;
        b->showState = 1;
    }
}

// ---------------------------------------------------------------- power farms

namespace {

CGVPowerFarm *farmOf(void *pointer) { return static_cast<CGVPowerFarm *>(pointer); }
const CGVWeather &weatherOf(const CGVPowerFarm *f) {
    // Wind farms read the scene's wind weather, and all other farms read the sun.
    return f->kind->wind ? f->s.scene->power.wind : f->s.scene->power.sun;
}
// Units x per-unit output at a weather value, "%.*f %s".
const char *farmPower(char *text, uint32_t size, const CGVPowerFarm *f, uint32_t weather) {
    // The product is computed in 64 bits: 10 units of 1000 W at weather 50 give 500000, which is
    // then formatted by the power unit rule.
    uint64_t v = uint64_t(f->units) * f->kind->wattsPerUnit * weather;
    std::snprintf(text, size, "%.*f %s", int(cgvPowerUnitDecimals(v)), double(v) / double(cgvPowerUnitDivisor(v)),
                  cgvPowerUnitName(v));
    return text;
}
const char *farmMinimum(VsStr *source) {
    // Each getter keeps its own static buffer, so the three values do not overwrite one another;
    // snprintf cuts any text longer than 11 characters.
    static char text[12];
    return farmPower(text, sizeof text, farmOf(source->pointer), weatherOf(farmOf(source->pointer)).min);
}
const char *farmMaximum(VsStr *source) {
    static char text[12];
    return farmPower(text, sizeof text, farmOf(source->pointer), weatherOf(farmOf(source->pointer)).max);
}
const char *farmCurrent(VsStr *source) {
    static char text[12];
    return farmPower(text, sizeof text, farmOf(source->pointer), weatherOf(farmOf(source->pointer)).current);
}
const char *farmStateText(VsStr *source) {
    // Any non-zero current weather counts as generating.
    return weatherOf(farmOf(source->pointer)).current != 0 ? "Generating power" : "Inactive";
}
const char *farmExpansion(VsStr *source) {
    const CGVPowerFarm *f = farmOf(source->pointer);
    // Once units reaches kind->most, the row stops asking for resources. Wind farms use the word
    // "upgrade" and other farms "expand".
    if (f->kind->wind) return f->units >= f->kind->most ? "Fully upgraded" : "Deliver resources to upgrade:";
    return f->units >= f->kind->most ? "Fully expanded" : "Deliver resources to expand:";
}

void farmSelect(CGVStructure *s) {
    auto *f = reinterpret_cast<CGVPowerFarm *>(s);
    CGVIndustry *in = s->industry;
    if (!in || cgvIndustryWindowRaise(in)) return;
    guiState.palette = &paletteYellow;
    Window *w = cgvIndustryWindowOpen(in);
    if (!w) return;
    // The text goes in at index 2, after the title row and the view and before the grid, which
    // kwGrid appends at the end.
    Label *expansion = kwInsertText(w, 2, nullptr);
    expansion->text.getter = farmExpansion;
    expansion->text.pointer = f;
    LinearGrid *grid = kwGrid(w, paletteColor(PALETTE_FACE));
    kwName(grid, f->kind->wind ? "Installed turbines" : "Installed panels");
    // The denominators are fixed text and do not read kind->most.
    IntLabel *units = intLabelNewL(__func__, VORN_SRC, __LINE__, f->kind->wind ? "/30" : "/49");
    linearGridAddOrDispose(grid, &units->label.c);
    units->value = srcInt(reinterpret_cast<int32_t *>(&f->units));
    units->label.alignX = 1;
    kwName(grid, "Minimum output");
    kwComputed(grid, farmMinimum, f, true);
    kwName(grid, "Maximum output");
    kwComputed(grid, farmMaximum, f, true);
    // This name row starts without text. Its getter fills in the farm state, so column 0 changes
    // with the weather next to the current output.
    Label *state = kwName(grid, nullptr);
    state->text.getter = farmStateText;
    state->text.pointer = f;
    kwComputed(grid, farmCurrent, f, true);
}

}  // namespace

// Wind and solar farms share one window builder, and the kind's wind flag tells them apart inside
// it.
void wfSelect(CGVStructure *structure) { farmSelect(structure); }
void sfSelect(CGVStructure *structure) { farmSelect(structure); }

// ---------------------------------------------------------------- electrofuel plant

namespace {

int32_t powerUsage(VsInt *source) {
    // Each unit of the last production counts as 1.2 MW, so 3 units give 3600000 W. From 1790
    // units on, the product passes 2147483647 and is clamped.
    uint64_t watts = uint64_t(static_cast<const CGVProduction *>(source->pointer)->lastUnits) * 1200000;
    return int32_t(watts > 0x7FFFFFFF ? 0x7FFFFFFF : watts);
}

}  // namespace

void efpSelect(CGVStructure *s) {
    auto *p = reinterpret_cast<CGVProduction *>(s);
    CGVIndustry *in = s->industry;
    if (!in || cgvIndustryWindowRaise(in)) return;
    guiState.palette = &paletteOrange;
    Window *w = cgvIndustryWindowOpen(in);
    if (!w) return;
    LinearGrid *grid = kwGrid(w, paletteColor(PALETTE_PANEL));
    kwName(grid, "Minimum Input Power");
    // This fixed text matches the per-unit power used in powerUsage.
    kwText(grid, "1.2MW", true);
    kwName(grid, "Maximum Input Power");
    // The source is bound to the industry's powerBudget field, so later changes show up in the
    // row.
    kwPower(grid, srcInt(reinterpret_cast<int32_t *>(&in->powerBudget)));
    kwName(grid, "Power Usage");
    VsInt usage{};
    usage.pointer = p;
    usage.getter = powerUsage;
    kwPower(grid, usage);
}

// ---------------------------------------------------------------- turntable

void ttSelect(CGVStructure *s) {
    // The turntable keeps its own window pointer rather than an industry window, so an open window
    // is raised directly on the desktop. Otherwise cgvStructureWindowServices builds the window.
    auto *t = reinterpret_cast<Turntable *>(s);
    if (t->window) {
        desktopRaise(&s->scene->screen->desktop, reinterpret_cast<Window *>(t->window));
        return;
    }
    cgvStructureWindowServices.turntableWindow(s);
}
