#pragma once
// Prefix legend: od... = oil derricks (the simulation), der... = derricks (the drawing).
// Oil derricks: a 2 x 2 mine over a Crude Oil deposit that pumps with electricity, its draw
// in proportion to what it pumps. The pumpjacks' phase and speed are looks only.
#include <cstdint>

#include "Vorn/src/Kiv.h"
#include "Vorn/src/Stream.h"
#include "src/structures/Structure.h"

struct PoseArmature;
struct RestArmature;
struct M4;

struct CGVOilDerricks {
    CGVMine mine;
    double phase;  // animation frame 0 .. 180, wrapped; not saved
    double speed;  // 0 .. 1 frames a step; not saved
    // Looks only: the pumpjacks' pose, made on the first draw from the derrick skeleton, and
    // the transforms of its bones Front, Pump, BackConnector and Rotator.
    PoseArmature *pose;
    M4 *bones[4];
};

// The motion frames the pumpjacks read: frames 1 .. 180 for the phase and frame 0 after the
// last one.
enum : uint32_t { CGV_DERRICK_FRAMES = 181 };
// Whether a skeleton can drive the pumpjacks: loaded, with the four bones and at least
// CGV_DERRICK_FRAMES motion frames. Without one the pumpjacks stand still in their rest pose.
bool cgvDerrickArmatureUsable(const RestArmature *armature);

CGVOilDerricks *oilDerricksNewL(const char *func, const char *file, int32_t line, CGVScene *scene, int32_t x, int32_t y,
                                CGVIndustry *industry);
void odStep(void *instance);
// World-render entry (CGV_RENDER_OIL_DERRICKS): the pad, then two pumpjacks posed at the phase and 60 frames
// ahead of it.
void derRender(void *instance);

// Record: u32 version (1 written), x, y; version 0 adds two u32 that are skipped.
KIV(structure) CGVStructure *oilDerricksRead(CGVScene *target, InputStream *stream, CGVIndustry *industry);
