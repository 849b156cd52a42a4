#pragma once
// Prefix legend: pp... = (steam) power plant.
// The steam power plant: a 4 x 4 plant at the water line that burns Fuel to cover whatever
// demand the other generators leave unmet. It runs after them (CGV_STEP_STEAM_PLANT), so it burns only
// what is missing; the most it may burn a step grows with the Fuel it stores and is ten times
// higher while it is fed Food.
#include <cstdint>

#include "Vorn/src/Kiv.h"
#include "Vorn/src/Stream.h"
#include "src/structures/Structure.h"

struct CGVPowerPlant {
    CGVStructure s;
    uint32_t maxUnits;       // the most Fuel (thousandths) it may burn this step
    uint32_t burnt;          // Fuel burnt this step
    uint16_t smokeCooldown;  // looks only
    uint8_t chimney;         // looks only
};

enum : uint32_t {
    CGV_STEAM_WATTS_PER_FUEL = 360000,
    CGV_STEAM_RATE = 5400000,
    CGV_STEAM_BOOSTED_RATE = 54000000,
};

CGVPowerPlant *powerPlantNewL(const char *func, const char *file, int32_t line, CGVScene *scene, int32_t x, int32_t y,
                              CGVIndustry *industry);
CGVStructure *powerPlantBuild(CGVScene *scene, int32_t x, int32_t y);
// The placement check: null when the site's highest corner lies exactly at sea level (or the
// site reaches off the map, which the build tool refuses itself), else the rule text.
const char *powerPlantCheck(CGVScene *scene, int32_t x, int32_t y, int32_t width, int32_t height);
void ppStep(void *instance);
// The select slot: the industry window with the plant's output and status.
void ppSelect(CGVStructure *structure);
// The status row: "Generating power", "Out of fuel" or "On standby", with its tooltip.
const char *ppStatusText(const CGVPowerPlant *plant, const char **tooltip);
// World render (CGV_RENDER_STEAM_PLANT).
void ppRender(void *instance);

// Record: u32 version 0, x, y.
KIV(structure) CGVStructure *powerPlantRead(CGVScene *target, InputStream *stream, CGVIndustry *industry);
