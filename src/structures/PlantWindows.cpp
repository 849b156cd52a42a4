// The windows of the steam power plant, the geothermal plant and the dam: the industry
// window with each kind's own figures after it.
#include <cstdio>

#include "Vorn/src/Exception.h"
#include "src/CGVPaint.h"
#include "src/Power.h"
#include "src/Scene.h"
#include "src/gui/Bar.h"
#include "src/gui/GUI.h"
#include "src/gui/Label.h"
#include "src/gui/LinearGrid.h"
#include "src/gui/Palette.h"
#include "src/gui/Window.h"
#include "src/res/ResourceSets.h"
#include "src/structures/Dam.h"
#include "src/structures/Geothermal.h"
#include "src/structures/KindWindow.h"
#include "src/structures/PowerPlant.h"

static const char VORN_SRC[] = "src/structures/PlantWindows";

namespace {

// The window of a power plant kind, after the raise test; null when it is open or cannot open.
Window *plantWindow(CGVStructure *s) {
    CGVIndustry *in = s->industry;
    if (!in || cgvIndustryWindowRaise(in)) return nullptr;
    guiState.palette = &paletteYellow;
    return cgvIndustryWindowOpen(in);
}

// ---------------------------------------------------------------- steam power plant

CGVPowerPlant *plantOf(void *pointer) { return static_cast<CGVPowerPlant *>(pointer); }

// Each of these getters returns a static buffer, so a text is only good until the same getter runs
// again.
const char *ppMaximum(VsStr *source) {
    static char text[16];
    return kwPowerFormat(text, sizeof text, int64_t(plantOf(source->pointer)->maxUnits) * CGV_STEAM_WATTS_PER_FUEL);
}
const char *ppBurning(VsStr *source) {
    static char text[16];
    return kwPowerFormat(text, sizeof text, int64_t(plantOf(source->pointer)->burnt) * CGV_STEAM_WATTS_PER_FUEL);
}

// ---------------------------------------------------------------- dam

CGVDam *damOf(void *pointer) { return static_cast<CGVDam *>(pointer); }

int32_t damLevel(VsInt *source) { return int32_t(damOf(source->pointer)->level); }
// Levels above 4 count as fully upgraded, which matches the "/5" of the turbines label.
const char *damUpgradeText(VsStr *source) {
    return damOf(source->pointer)->level > 4 ? "Fully upgraded" : "Deliver resources to upgrade:";
}
// Pumping takes power, so its figure is shown negative.
const char *damPump(VsStr *source) {
    static char text[16];
    return kwPowerFormat(text, sizeof text, -int64_t(damOf(source->pointer)->level) * CGV_DAM_PUMP_PER_LEVEL);
}
const char *damMaximum(VsStr *source) {
    static char text[16];
    return kwPowerFormat(text, sizeof text, int64_t(damOf(source->pointer)->level) * CGV_DAM_WATTS_PER_LEVEL);
}
const char *damFlowName(VsStr *source) {
    int32_t f = damOf(source->pointer)->flow;
    // The sign of the flow picks the line: positive generates, negative stores, zero is idle.
    return f > 0 ? "Generating power" : f < 0 ? "Storing excess power" : "Inactive";
}
const char *damFlow(VsStr *source) {
    static char text[16];
    return kwPowerFormat(text, sizeof text, damOf(source->pointer)->flow);
}
const char *damStored(VsStr *source) {
    static char text[32];
    // Stored and capacity are each turned into watt-hours and each get their own decimals, divisor
    // and unit name, so the two halves can show different units.
    uint64_t s = cgvEnergyWattHours(damOf(source->pointer)->stored), c = cgvEnergyWattHours(CGV_DAM_CAPACITY);
    std::snprintf(text, sizeof text, "%.*f%sh/%.*f%sh", int(cgvPowerUnitDecimals(s)),
                  double(s) / double(cgvPowerUnitDivisor(s)), cgvPowerUnitName(s), int(cgvPowerUnitDecimals(c)),
                  double(c) / double(cgvPowerUnitDivisor(c)), cgvPowerUnitName(c));
    return text;
}

}  // namespace

// Burning wins even with an empty stock; only then do a missing industry or less than one Fuel
// mean out of fuel, else standby; the tooltip is set in every case.
const char *ppStatusText(const CGVPowerPlant *p, const char **tooltip) {
    const CGVIndustry *in = p->s.industry;
    if (p->burnt != 0) {
        *tooltip = "The power plant is generating power to meet demand";
        return "Generating power";
    }
    if (!in || in->stock[GOOD_FUEL] < 1) {
        *tooltip = "The power plant cannot generate power because it has no fuel";
        return "Out of fuel";
    }
    *tooltip = "The power plant is ready to begin generating power once there is demand";
    return "On standby";
}


namespace {
const char *ppStatus(VsStr *source) {
    const char *tip;
    return ppStatusText(plantOf(source->pointer), &tip);
}
const char *ppStatusTip(VsStr *source) {
    const char *tip;
    ppStatusText(plantOf(source->pointer), &tip);
    return tip;
}
}  // namespace

void ppSelect(CGVStructure *s) {
    // The structure pointer is read as the whole plant record.
    auto *p = reinterpret_cast<CGVPowerPlant *>(s);
    Window *w = plantWindow(s);
    if (!w) return;
    kwInsertText(w, 2,
                 "Consumes Fuel to generate Power.\nStore more Fuel and deliver Food to increase maximum output.");
    LinearGrid *grid = kwGrid(w, paletteColor(PALETTE_FACE));
    kwName(grid, "Maximum output");
    kwComputed(grid, ppMaximum, p, true);
    // The label has no fixed text: its getter is called for the text, and the burning figure
    // shares the status tooltip.
    Label *status = kwName(grid, nullptr);
    status->text.getter = ppStatus;
    status->text.pointer = p;
    status->c.tooltip.getter = ppStatusTip;
    status->c.tooltip.pointer = p;
    Label *burning = kwComputed(grid, ppBurning, p, true);
    burning->c.tooltip.getter = ppStatusTip;
    burning->c.tooltip.pointer = p;
}

void geoSelect(CGVStructure *s) {
    auto *g = reinterpret_cast<CGVGeothermalPlant *>(s);
    Window *w = plantWindow(s);
    if (!w) return;
    LinearGrid *grid = kwGrid(w, paletteColor(PALETTE_FACE));
    kwName(grid, "Output without food");
    kwText(grid, "1.5MW", true);
    kwName(grid, "Output with food");
    kwText(grid, "15MW", true);
    kwName(grid, "Generating power");
    // The plant's output is read through an int32 pointer.
    kwPower(grid, srcInt(reinterpret_cast<int32_t *>(&g->output)));
}

void damSelect(CGVStructure *s) {
    auto *d = reinterpret_cast<CGVDam *>(s);
    Window *w = plantWindow(s);
    if (!w) return;
    Label *upgrade = kwInsertText(w, 2, nullptr);
    upgrade->text.getter = damUpgradeText;
    upgrade->text.pointer = d;
    LinearGrid *grid = kwGrid(w, paletteColor(PALETTE_FACE));
    kwName(grid, "Installed turbines");
    // The getter and its pointer are set here and then copied into the label's value below.
    VsInt level{};
    level.getter = damLevel;
    level.pointer = d;
    IntLabel *turbines = intLabelNewL(__func__, VORN_SRC, __LINE__, "/5");
    linearGridAddOrDispose(grid, &turbines->label.c);
    turbines->value = level;
    turbines->label.alignX = 1;
    kwName(grid, "Max pump power");
    kwComputed(grid, damPump, d, true);
    kwName(grid, "Maximum output");
    kwComputed(grid, damMaximum, d, true);
    Label *flowName = kwName(grid, nullptr);
    flowName->text.getter = damFlowName;
    flowName->text.pointer = d;
    kwComputed(grid, damFlow, d, true);
    kwName(grid, "Stored in reservoir");
    // The water icon sits beside the stored text, 2 apart.
    Label *stored = kwComputed(grid, damStored, d, false);
    stored->icons[0].sprite = vsValue<const Sprite *>(&spr.icons.water[0]);
    stored->icons[0].gap = 2;
}
