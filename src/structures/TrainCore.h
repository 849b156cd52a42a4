#pragma once
// The Train Core: the player's base, a 4 x 4 structure that is the railway's main depot and
// the store of the player's goods. Its industry holds the stock that pays for everything the
// player builds; trains are built in its rows and leave through twelve exits on its border.
// Placing it starts the cycle clock and turns the map from grey to colour.
#include <cstdint>

#include "Vorn/src/Kiv.h"
#include "Vorn/src/Stream.h"
#include "src/structures/Structure.h"

struct TrainCore {
    CGVDepot depot;             // rows (one empty row to start), coreExits, orientation 0 or 1
    // The vehicle type picked in the build-trains window: a local choice of the player at
    // this screen, saved for convenience but no part of the state peers compare (the state
    // hash leaves it out); trains are built through an action that names its own type.
    uint32_t selectedType;
};

// Number of the Train Core's exits.
enum : uint32_t { CGV_CORE_EXITS = 12 };

// Builds the Train Core over (x, y) .. (x + 3, y + 3) with the player's industry. Raises
// 0xF00 for a rectangle off the map, an orientation above 1, no industry or a second Train
// Core, and 0x10000 "Cannot build Train Core on existing structure at %i %i: %p".
TrainCore *cgvTrainCoreNewL(const char *func, const char *file, int32_t line, CGVScene *scene, int32_t x, int32_t y,
                            uint32_t orientation, CGVIndustry *industry);
// The constructor's work on a zeroed record in caller storage.
void cgvTrainCoreInit(TrainCore *core, CGVScene *scene, int32_t x, int32_t y, uint32_t orientation, CGVIndustry *industry);
// Reader: u32 version (0 to 2), i32 x, y, u32 flags (bit 0 orientation, bit 1 the first row
// saved empty) and in version 2 the selected type (an unknown one falls back to 1).
KIV(structure) CGVStructure *cgvTrainCoreRead(CGVScene *target, InputStream *stream, CGVIndustry *industry);
void cgvTrainCoreWrite(CGVStructure *structure, OutputStream *out);
// Writes up to max of the twelve exit steps; returns how many (twelve without steps).
uint32_t coreExits(CGVDepot *depot, CGVPathStep *steps, uint32_t max);
// Solar supply of one step: the sun's current value x 2500 watts.
void coreGenerate(void *core);
void coreRender(void *core);

// The tile word of the core at (column, row) within it, 0..3 each.
uint32_t cgvTrainCoreTileWord(uint32_t orientation, uint32_t column, uint32_t row);
// Whether a saved vehicle type names one of the rail vehicle types.
bool cgvRailVehicleTypeKnown(uint32_t type);
