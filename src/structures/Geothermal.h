#pragma once
// Prefix legend: geo... = geothermal plant.
// The geothermal plant: a 4 x 4 power plant on a geothermal deposit with a fixed output,
// 1.5 MW a step, or 15 MW in steps boosted by delivered Food.
#include <cstdint>

#include "Vorn/src/Kiv.h"
#include "Vorn/src/Stream.h"
#include "src/structures/Structure.h"

struct CGVGeothermalPlant {
    CGVStructure s;
    uint32_t output;  // watts of the last step (0 until the first step)
    uint64_t steamStep;  // the step counter at the last puff of steam; looks only
};

enum : uint32_t {
    CGV_GEOTHERMAL_OUTPUT = 1500000,
    CGV_GEOTHERMAL_BOOSTED_OUTPUT = 15000000,
};

CGVGeothermalPlant *geothermalNewL(const char *func, const char *file, int32_t line, CGVScene *scene, int32_t x, int32_t y,
                                   CGVIndustry *industry);
// From the card: a new industry and a plant at (x, y).
CGVStructure *geoBuild(CGVScene *scene, int32_t x, int32_t y);
void geoStep(void *instance);
// The select slot: the industry window with the plant's outputs.
void geoSelect(CGVStructure *structure);
// World render (CGV_RENDER_GEOTHERMAL).
void geoRender(void *instance);

// Record: u32 version (1 written; 0 read with the same layout), x, y, output.
KIV(structure) CGVStructure *geothermalRead(CGVScene *target, InputStream *stream, CGVIndustry *industry);
