// The status bar of the game screen: reputation, stigma, power, the event-log ticker, the
// weather, the cycle counter and the cycle timer.
#include <cstdio>

#include "src/CGVArt.h"
#include "src/CGVPaint.h"
#include "src/Scene.h"
#include "src/SceneScreen.h"
#include "src/gui/Label.h"

static const char VORN_SRC[] = "src/Scene";

static const char *constText(const char *text) { return text; }

static VsStr tooltip(const char *text) { return vsValue<const char *>(constText(text)); }

// "%.*f%s / %.*f%s": power generated / power demand, each in the unit chosen for its value.
static const char *powerText(VsStr *source) {
    static char buffer[64];
    auto *power = static_cast<CGVPower *>(source->pointer);
    uint64_t generated = power->lastSupply, demand = power->lastDemand;
    std::snprintf(buffer, sizeof buffer, "%.*f%s / %.*f%s", int(cgvPowerUnitDecimals(power->lastCapacity)),
                  double(generated) / double(cgvPowerUnitDivisor(generated)), cgvPowerUnitName(generated),
                  int(cgvPowerUnitDecimals(demand)), double(demand) / double(cgvPowerUnitDivisor(demand)),
                  cgvPowerUnitName(demand));
    return buffer;
}

// The label's text source points at the scene's power.
static uint32_t powerColor(VsColor *source) {
    auto *label = static_cast<Label *>(source->pointer);
    const auto *power = static_cast<const CGVPower *>(label->text.pointer);
    return power->lastCapacity < power->lastDemand ? 0xFFFF0000u : label->textColor.value;
}

// The weather labels: rain, wind and sun, each with its name in the tooltip. A label's first
// user word is its scene's power record, the second its index here.
struct WeatherItem {
    const char *name;
    CGVWeather CGVPower::*record;
    uint32_t icon;  // frame of the weather icons: sun, wind, rain
};
static const WeatherItem WEATHER[3] = {
    {"Rain", &CGVPower::rain, 2},
    {"Wind", &CGVPower::wind, 1},
    {"Sun", &CGVPower::sun, 0},
};

static const CGVWeather &weatherOf(const Label *label) {
    const auto *power = reinterpret_cast<const CGVPower *>(label->c.userData[0]);
    return power->*WEATHER[label->c.userData[1]].record;
}

// The value / 100, "%.1f"; the source points at the label.
static const char *weatherText(VsStr *source) {
    static char buffers[3][16];
    const auto *label = static_cast<const Label *>(source->pointer);
    char *buffer = buffers[label->c.userData[1]];
    std::snprintf(buffer, sizeof buffers[0], "%.1f", double(weatherOf(label).current) / 100.0);
    return buffer;
}

static const char *weatherTooltip(VsStr *source) {
    static char buffer[96];
    const auto *label = static_cast<const Label *>(source->pointer);
    const CGVWeather &w = weatherOf(label);
    std::snprintf(buffer, sizeof buffer, "%s (ranges from %.1f to %.1f on this map)", WEATHER[label->c.userData[1]].name,
                  double(w.min) / 100.0, double(w.max) / 100.0);
    return buffer;
}

// The time left in the cycle, "%s%02d:%02d" with the label's prefix, minutes and seconds.
const char *sceneCycleTimerText(VsStr *source) {
    auto *l = static_cast<ProgressLabel *>(source->pointer);
    // The sources read the clock's unsigned 32-bit words: the difference is taken in 64 bits.
    int64_t left = int64_t(uint32_t(vsGet(l->maximum))) - int64_t(uint32_t(vsGet(l->base.value)));
    if (left < 0) left = 0;
    int64_t seconds = left / 60;
    std::snprintf(l->base.buffer, l->base.bufferSize, "%s%02lld:%02lld", l->base.prefix ? l->base.prefix : "",
                  static_cast<long long>(seconds / 60), static_cast<long long>(seconds % 60));
    return l->base.buffer;
}

// The tooltip's source points at the scene.
static const char *cycleTimerTooltip(VsStr *source) {
    const auto *s = static_cast<const CGVScene *>(source->pointer);
    if (s->state.cycleTimerDisabled) return "The cycle timer is disabled.";
    if (s->coreStructure) return "Time until next cycle.";
    return "Cycle 1 will start when the Train Core is placed.";
}

// Each item of the bar is an icon and its value, the icon a few units before the text.
static const int32_t ICON_GAP = 4;
// Room between the items and at the ends of the bar.
static const int32_t ITEM_SPACING = 14;
static const int32_t BAR_MARGIN = 6;

static void withIcon(Label *label, const Sprite *icon) {
    label->icons[0].sprite = vsValue<const Sprite *>(icon);
    label->icons[0].gap = ICON_GAP;
}

void sceneStatusBarBuild(CGVScene *s) {
    s->screen->statusBar.spacing = ITEM_SPACING;
    s->screen->statusBar.insets = Insets{BAR_MARGIN, 1, BAR_MARGIN, 1};

    IntLabel *reputation = intLabelNewL(__func__, VORN_SRC, __LINE__, "");
    reputation->label.c.d.name = "Reputation";
    reputation->value = srcInt(&s->state.reputation);
    reputation->label.c.tooltip = tooltip("Reputation Points");
    withIcon(&reputation->label, cgvArt.reputation[0]);
    barAdd(&s->screen->statusBar, &reputation->label.c, 0.0);

    IntLabel *stigma = intLabelNewL(__func__, VORN_SRC, __LINE__, "");
    stigma->label.c.d.name = "Stigma";
    stigma->value = srcInt(&s->state.stigma);
    stigma->label.c.tooltip = tooltip("Stigma");
    withIcon(&stigma->label, cgvArt.reputation[1]);
    barAdd(&s->screen->statusBar, &stigma->label.c, 0.0);

    Label *power = labelNewL(__func__, VORN_SRC, __LINE__);
    power->c.d.name = "Power";
    power->text.getter = powerText;
    power->text.pointer = &s->power;
    power->textColor.pointer = power;
    power->textColor.getter = powerColor;
    power->c.tooltip = tooltip("Power generated / Power demand");
    withIcon(power, cgvArt.electricity[0]);
    barAdd(&s->screen->statusBar, &power->c, 0.0);

    barAdd(&s->screen->statusBar, &s->screen->statusSpacer.c, 1.0);

    for (uint32_t k = 0; k < 3; k++) {
        Label *weather = labelNewL(__func__, VORN_SRC, __LINE__);
        weather->c.d.name = WEATHER[k].name;
        weather->c.userData[0] = reinterpret_cast<uintptr_t>(&s->power);
        weather->c.userData[1] = k;
        weather->text.getter = weatherText;
        weather->text.pointer = weather;
        weather->c.tooltip.getter = weatherTooltip;
        weather->c.tooltip.pointer = weather;
        withIcon(weather, cgvArt.weather[WEATHER[k].icon]);
        barAdd(&s->screen->statusBar, &weather->c, 0.0);
    }

    IntLabel *cycle = intLabelNewL(__func__, VORN_SRC, __LINE__, "");
    cycle->label.c.d.name = "CycleCounter";
    cycle->value = srcInt(reinterpret_cast<int32_t *>(&s->clock.cycle));
    cycle->label.c.tooltip = tooltip("Current cycle");
    withIcon(&cycle->label, cgvArt.calendar);
    barAdd(&s->screen->statusBar, &cycle->label.c, 0.0);

    ProgressLabel *timer = progressLabelNewL(__func__, VORN_SRC, __LINE__, "");
    timer->base.label.c.d.name = "CycleTimer";
    timer->base.value = srcInt(reinterpret_cast<int32_t *>(&s->clock.stepInCycle));
    timer->maximum = srcInt(reinterpret_cast<int32_t *>(&s->clock.cycleLength));
    timer->base.label.text.getter = sceneCycleTimerText;
    timer->base.label.c.tooltip.getter = cycleTimerTooltip;
    timer->base.label.c.tooltip.pointer = s;
    withIcon(&timer->base.label, cgvArt.hourglass);
    // The time stands a little inside the end of its bar.
    timer->base.label.insets.right = 3;
    barAdd(&s->screen->statusBar, &timer->base.label.c, 0.0);
}
