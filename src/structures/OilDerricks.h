#pragma once
// Oil derricks: a 2 x 2 mine over a Crude Oil deposit that pumps with electricity, its draw
// in proportion to what it pumps. The pumpjacks' phase and speed are looks only.
#include <cstdint>

#include "Vorn/src/Kiv.h"
#include "Vorn/src/Stream.h"
#include "src/structures/Structure.h"

struct CGVOilDerricks {
    CGVMine mine;
    double phase;  // animation frame 0 .. 180, wrapped; not saved
    double speed;  // 0 .. 1 frames a step; not saved
};

CGVOilDerricks *oilDerricksNewL(const char *func, const char *file, int32_t line, int32_t x, int32_t y,
                                CGVIndustry *industry);
void odStep(void *instance);

// Record: u32 version (1 written), x, y; version 0 adds two u32 that are skipped.
KIV(structure) CGVStructure *oilDerricksRead(InputStream *stream, CGVIndustry *industry);
