#pragma once
// Wind farms and solar farms: weather-driven power plants that grow unit by unit (turbines
// on a 6 x 6 site, panels on a 7 x 7 one) as the player delivers materials, and add their
// output, which follows the grid's wind or sunshine, to the grid's supply every step. The
// two kinds share one design and differ in the constants of their kind record.
#include <cstdint>

#include "Vorn/src/Kiv.h"
#include "Vorn/src/Stream.h"
#include "src/structures/Structure.h"

// What sets a wind farm apart from a solar farm.
struct CGVPowerFarmKind {
    bool wind;
    int32_t size;               // site tiles per side
    uint32_t most;              // units
    uint32_t per;               // units per column
    uint32_t base;              // centring base of columns and rows
    uint32_t wattsPerUnit;      // times the weather value
    uint32_t goods;             // materials accepted while growing
    int32_t cost[CGV_RESOURCE_COUNT];
    int32_t capacity[CGV_RESOURCE_COUNT];
    uint32_t costCount;         // the goods with a cost, in index order
    uint8_t costGoods[CGV_RESOURCE_COUNT];
    double renderKey;
    const KivDeclaration *reader;
    const char *const *suffixes;
    const char *warning;
};

// The part both farms share: the units standing and what they added to the grid's output
// sums (taken out again when the farm goes).
struct CGVPowerFarm {
    CGVStructure s;
    const CGVPowerFarmKind *kind;
    uint32_t units;
    uint64_t addedMinimum, addedMaximum;  // not saved: an init recomputes them
};

struct CGVWindFarm {
    CGVPowerFarm f;
    float rotor;                 // blade angle, degrees; looks only (turned every step: next to f)
    float turbineHeights[5][6];  // terrain height under each turbine position; looks only
};

struct CGVSolarFarm {
    CGVPowerFarm f;
};

enum : uint32_t {
    CGV_WIND_FARM_MOST = 30,
    CGV_SOLAR_FARM_MOST = 49,
    CGV_WIND_WATTS_PER_UNIT = 1500,
    CGV_SOLAR_WATTS_PER_UNIT = 1000,
};

// Builds a farm with the given number of units (1 up to the kind's most; more raises 0xF00)
// at (x, y), owning the industry.
CGVWindFarm *windFarmNewL(const char *func, const char *file, int32_t line, CGVScene *scene, int32_t x, int32_t y,
                          CGVIndustry *industry, uint32_t units);
CGVSolarFarm *solarFarmNewL(const char *func, const char *file, int32_t line, CGVScene *scene, int32_t x, int32_t y,
                            CGVIndustry *industry, uint32_t units);
// From the card: a new industry and a farm of one unit.
CGVStructure *wfBuild(CGVScene *scene, int32_t x, int32_t y);
CGVStructure *sfBuild(CGVScene *scene, int32_t x, int32_t y);
void cgvPowerFarmStep(void *instance);
// The select slots: the industry window with the units and the outputs.
void wfSelect(CGVStructure *structure);
void sfSelect(CGVStructure *structure);
// World render (CGV_RENDER_WIND_FARMS, CGV_RENDER_SOLAR_FARMS): each turbine with its turning rotor,
// or each panel on its tile.
void cgvPowerFarmRender(void *instance);
// One turbine standing at (x, y, z), its blades at angle degrees.
void windGenDraw(float x, float y, float z, float angle);
// Where the units stand: for each of the n units its column and row on the site.
void cgvPowerFarmLayout(uint32_t units, uint32_t per, uint32_t siteColumns, uint8_t *columns, uint8_t *rows);

// Record: u32 version 0, x, y, units.
KIV(structure) CGVStructure *windFarmRead(CGVScene *target, InputStream *stream, CGVIndustry *industry);
KIV(structure) CGVStructure *solarFarmRead(CGVScene *target, InputStream *stream, CGVIndustry *industry);
