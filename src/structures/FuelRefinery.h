#pragma once
// Prefix legend: fr... = fuel refinery.
// The fuel refinery: a 4 x 4 industry that turns whichever of Crude Oil, Produce, Logs or
// Waste it holds most of into Fuel, faster with Food, without electricity.
#include <cstdint>

#include "Vorn/src/Kiv.h"
#include "Vorn/src/Stream.h"
#include "src/structures/Structure.h"

struct Sound;

struct CGVFuelRefinery {
    CGVStructure s;
    float activity;        // looks only: 0..1, rises while working; not saved
    uint8_t soundPlaying;
    Sound *burn;           // the looping burn sound, made when first heard; or null
};

// The recipe the refinery would run with these stocks: the input's CGVResource bit (0 for
// none), the amount it takes and the Fuel it yields per unit.
struct CGVRefineryChoice {
    uint32_t input;
    int32_t amount, yield;
};
CGVRefineryChoice cgvRefineryChoose(const CGVIndustry *industry);
// Whether the refinery works: a choice exists and its free Fuel space holds the yield.
bool cgvRefineryWorks(const CGVIndustry *industry);

CGVFuelRefinery *fuelRefineryNewL(const char *func, const char *file, int32_t line, CGVScene *scene, int32_t x, int32_t y,
                                  CGVIndustry *industry);
void frStep(void *instance);
// World-render entries: the plant (CGV_RENDER_FUEL_REFINERY; the heater's windows glow while it works) and
// the flare's flame (CGV_RENDER_REFINERY_FLAME, while it works), stepping through the 4 x 3 flame sheet.
void frRender(void *instance);
void frRenderFront(void *instance);

// Record: u32 version 0, x, y.
KIV(structure) CGVStructure *fuelRefineryRead(CGVScene *target, InputStream *stream, CGVIndustry *industry);
