#pragma once
// Prefix legend: tt... = turntable.
// Turntables: one-tile depots at the end of a track. Trains enter from the single track end,
// stand in the depot rows and leave the same way, turned round; the route search enters a
// turntable only in the direction of its orientation.
#include <cstdint>

#include "Vorn/src/Kiv.h"
#include "Vorn/src/Stream.h"
#include "src/structures/Structure.h"

struct MarkovChain;

struct Turntable {
    CGVDepot depot;             // rows (capacity 1 to start), ttExits, orientation 0..3
    Disposable *window;         // the open turntable window, or null
    void *trainList;            // the train list inside the window, or null
};

// The chain turntables are named from ("nameGen/nameys.bin" unless a test puts its own).
extern MarkovChain *cgvTurntableNames;

// Electrified track along x (orientations 0 and 2) or y (1 and 3), ground 0x68, flags 0x0D,
// and the gate's side bit for orientations 1 and 2.
uint32_t cgvTurntableTileWord(uint32_t orientation);

// Raises 0xF00 for a tile off the map or an orientation above 3, and 0x10000 "Cannot build
// turntable on existing structure at %i %i: %p" for a tile that has an owner.
Turntable *cgvTurntableNewL(const char *func, const char *file, int32_t line, CGVScene *scene, int32_t x, int32_t y,
                            uint32_t orientation);
// The constructor's work on a zeroed record in caller storage.
void cgvTurntableInit(Turntable *turntable, CGVScene *scene, int32_t x, int32_t y, uint32_t orientation);
// Reader: u32 version 0, i32 x, y, u32 orientation; an occupied tile is bad data.
KIV(structure) CGVStructure *cgvTurntableRead(CGVScene *target, InputStream *stream, CGVIndustry *industry);
void cgvTurntableWrite(CGVStructure *structure, OutputStream *out);
// The exit: the tile at ground height, leaving in direction (orientation + 2) mod 4.
uint32_t ttExits(CGVDepot *depot, CGVPathStep *steps, uint32_t max);
// 2 while a train stands in the rows; else 0 (a refund of 15 Metal, or gone).
int32_t ttRemove(CGVStructure *structure, int32_t *stash);
void ttRender(void *turntable);
// The select slot: raises the turntable's window, or has the trains' side build it.
void ttSelect(CGVStructure *structure);

// Whether any row of the depot holds a train.
bool cgvDepotHoldsTrain(const CGVDepot *depot);
// The depot's own words for the state hash: orientation, the row count and each row's
// train (by the grid's train identity, 0 for an empty row).
uint32_t cgvDepotState(const CGVDepot *depot, uint32_t *words, uint32_t max);
