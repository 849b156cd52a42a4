#pragma once
// The dam: a pumped-storage hydroelectric plant on a 6 x 6 site spanning a mountainside from
// the sea to the heights. Rain fills its reservoir; when the grid lacks power it releases
// stored energy, when the grid has power to spare it pumps and stores three quarters of it.
// Metal and Cement raise it from 1 to 5 turbine levels, each adding output and pump power.
#include <cstdint>

#include "Vorn/src/Kiv.h"
#include "Vorn/src/Stream.h"
#include "src/structures/Structure.h"

struct CGVDam {
    CGVStructure s;
    uint32_t orientation;  // the side the sea lies on, 0..3
    uint64_t stored;       // energy in the reservoir, 0 .. CGV_DAM_CAPACITY
    int32_t flow;          // last step: positive generating or spilling, negative pumping
    uint32_t level;        // turbines, 1..5
};

enum : uint64_t { CGV_DAM_CAPACITY = 1600000000000ull };
enum : uint32_t {
    CGV_DAM_MOST_LEVEL = 5,
    CGV_DAM_WATTS_PER_LEVEL = 10000000,
    CGV_DAM_PUMP_PER_LEVEL = 7000000,
    CGV_DAM_INFLOW_PER_RAIN = 8000,
    CGV_DAM_WATER_FRAMES = 45,  // water_0000 .. water_0044, 6 steps each
};

CGVDam *damNewL(const char *func, const char *file, int32_t line, CGVScene *scene, int32_t x, int32_t y, CGVIndustry *industry,
                uint32_t level);
CGVStructure *damBuild(CGVScene *scene, int32_t x, int32_t y);
// The side of a site at (x, y) that touches the sea (0 x + 6, 2 x, 1 y, 3 y + 6), or -1
// when the site does not span a mountainside from sea level - 1 to sea level + 5.
int32_t cgvDamOrientation(CGVScene *scene, int32_t x, int32_t y);
// The placement check: null for a site with an orientation, else the rule text.
const char *damCheck(CGVScene *scene, int32_t x, int32_t y);
void damStep(void *instance);
// The select slot: the industry window with the turbines, the flow and the reservoir.
void damSelect(CGVStructure *structure);
// World render (CGV_RENDER_DAM): the dam and its reservoir.
void damRender(void *instance);

// ---------------------------------------------------------------- the build card's preview

// Marks every valid dam site of the map for as long as the tool lives: one display list of
// the sites' tiles (textured with tileDots), drawn among the tool previews. (The dam card's
// activation and its restrictions window call it; they are the cards'.)
void damGenPreview(CGVScene *scene, Disposable *tool);
void damPreviewRender(void *instance);
void damPreviewDestroy(Disposable *preview);
// How many tiles the last damGenPreview marked (each at most once).
uint32_t damPreviewTileCount();

// Record: u32 version (1 written), x, y, u64 stored (u32 in version 0), u32 level.
KIV(structure) CGVStructure *damRead(CGVScene *target, InputStream *stream, CGVIndustry *industry);
