#pragma once
// Prefix legend: f... = farm.
// The farm: a 3 x 3 industry that lays out crop fields on free ground around itself, tends
// them until they ripen and harvests them into Produce. Fuel widens its reach and lets it
// keep more fields; each unit of Waste buys one extra tend. The small wind turbine's blade
// angle is looks only.
#include <cstdint>

#include "Vorn/src/Kiv.h"
#include "Vorn/src/Stream.h"
#include "Vorn/src/ds/PList.h"
#include "src/structures/Structure.h"
#include "src/tiles/TileBuild.h"  // CGV_GROUND_FIELD

// One field: a map tile laid out by the farm.
struct CGVFarmField {
    int16_t x, y;
};
static_assert(sizeof(CGVFarmField) == 4, "fields are saved as two 16-bit words");

struct CGVFarm {
    CGVStructure s;
    PList fields;             // CGVFarmField, in the order they were laid out
    uint32_t tendPosition;    // index of the next field for the scheduled tending
    uint32_t periodPosition;  // sub-step within the current tending period
    uint32_t wastePosition;   // index of the next field for Waste-driven tending
    float bladeAngle;         // degrees, below 360; looks only, not saved
};

// The farm's limits: fuelled and unfuelled reach (rings around the farm), field limit and
// tending period. No saved farm can hold more fields than the fuelled limit.
enum : uint32_t {
    CGV_FARM_REACH_FUELLED = 18,
    CGV_FARM_REACH = 5,
    CGV_FARM_FIELDS_FUELLED = 1080,
    CGV_FARM_FIELDS = 112,
    CGV_FARM_PERIOD_FUELLED = 1080,
    CGV_FARM_PERIOD = 560,
};

// Field tile words: flag byte 0xC0, ground byte 0x81, byte 1 the crop variant (0..2), byte
// 0 the growth (255 ripe). The farm's own tiles: 0x15D00000 + (tile index << 8).
enum : uint32_t { CGV_FARM_FIELD_WORD = 0xC0810000u, CGV_FARM_TILE_WORD = 0x15D00000u };

CGVFarm *farmNewL(const char *func, const char *file, int32_t line, CGVScene *scene, int32_t x, int32_t y, CGVIndustry *industry);
void farmStep(void *instance);
// Tends field position i with the field limit n and reach g: lays out a new field when i is
// the next free position below n, else grows, harvests or drops field i. A harvested field is
// planted again when i <= n, else its tile goes back to bare ground.
void farmTend(CGVFarm *farm, uint32_t i, uint32_t n, uint32_t g);
void farmWrite(CGVStructure *structure, OutputStream *out);
// World-render entry (CGV_RENDER_FARMS): the farm's buildings, one Produce pile per started 250 units
// of stock (four at most), and the wind pump with its turning blades.
void fRender(void *instance);
// Tile ground of the farm's own nine tiles: frame (byte 1 of the word) of the tiles sprite
// farmGround.
void farmTileGround(CGVTileLayers *layers, const TileRecord *position, const TileRecord *work, bool hasTrack,
                    uint32_t tileWord);
// The dispose function: fields still farmland turn back into bare ground.
void farmDisposed(Disposable *d);

// Record: u32 version (1 written), x, y, period position, tend position, waste position
// (since 1), field count n, n fields {i16 x, i16 y}. Every field must lie on the map, outside
// the farm and within its fuelled reach, and n may not exceed the fuelled field limit.
KIV(structure) CGVStructure *farmRead(CGVScene *target, InputStream *stream, CGVIndustry *industry);
