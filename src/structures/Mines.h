#pragma once
// Prefix legend: iom... = iron ore mine, sm... = strip mine.
// Mines: the strip mine (6 x 6, Minerals from a mineral deposit) and the iron ore mine (4 x 4,
// Ore from an ore deposit), both on the mine base of Structure.h. They use no power; Food
// and Fuel speed them up. Their records on disk: u32 version 0, x, y; the layer state
// follows again from the deposit's extracted total.
#include <cstdint>

#include "Vorn/src/Kiv.h"
#include "Vorn/src/Stream.h"
#include "src/structures/Structure.h"

struct Mesh;

// The strip mine's record: the mine, then the pit's ground (the model's first mesh with its
// border bent onto the terrain), made on the first draw and bound to the mine.
struct CGVStripMine {
    CGVMine mine;
    Mesh *groundMesh;
};

CGVMine *stripMineNewL(const char *func, const char *file, int32_t line, CGVScene *scene, int32_t x, int32_t y,
                       CGVIndustry *industry);
CGVMine *ironOreMineNewL(const char *func, const char *file, int32_t line, CGVScene *scene, int32_t x, int32_t y,
                         CGVIndustry *industry);
// One step of a mine (CGV_STEP_STRUCTURES): what the rate, the Food boost and Fuel allow, booked against
// the deposit. A mined-out mine (rate 0) does nothing.
void cgvMineStep(void *instance);
// The mines' select slot (the derricks' too): the industry window with the most the mine
// makes in a cycle of 36000 steps at its rate (red once mined out) and what remains in the
// current layer, both in the mined good.
void cgvMineSelect(CGVStructure *structure);
// The values those lines show.
int64_t cgvMineCycleMaximum(const CGVMine *mine);
// World-render entries: the strip mine (CGV_RENDER_MINERAL_MINES) draws its pit's ground then the other meshes
// of its model; the iron ore mine (CGV_RENDER_IRON_ORE_MINES) its model.
void smRender(void *instance);
void iomRender(void *instance);
// The iron ore mine's tile ground: frame k of the tiles sprite ironOreMine on tile k (row by
// row, the number kept in the tile word's second byte), turned once, with or without track.
void iomTileGround(CGVTileLayers *layers, const TileRecord *position, const TileRecord *work, bool hasTrack,
                   uint32_t tileWord);

KIV(structure) CGVStructure *ironOreMineRead(CGVScene *target, InputStream *stream, CGVIndustry *industry);
KIV(structure) CGVStructure *stripMineRead(CGVScene *target, InputStream *stream, CGVIndustry *industry);
