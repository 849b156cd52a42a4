#pragma once
// The electricity grid and the weather: one record per running game, inside the scene.
//
// During a step consumers add the watts they draw to demand, generators what they deliver
// to supply and what they could deliver to capacity; the grid closes the step last (step
// CGV_STEP_POWER_GRID) and computes the supply ratio (0..255) that consumers apply during the next step.
// Rain, wind and sun (0..1000 each) drift toward targets drawn from the grid's own saved
// 48-bit generator; three ambience loops follow them. Saved as the section "POWR".
#include <cstdint>

#include "Vorn/src/Disposable.h"
#include "Vorn/src/Stream.h"

struct CGVScene;

struct CGVWeather {
    uint32_t min, max, current, target;  // each 0..1000, min <= current, target <= max
};

struct CGVPower {
    Disposable d;
    CGVScene *scene;             // the world whose grid it is
    uint64_t weatherState;       // low 48 bits used
    uint64_t weatherMultiplier;  // 0x5DEECE66D
    uint64_t weatherAddend;      // 11
    CGVWeather rain, wind, sun;
    uint64_t demand, supply, capacity;             // watts of the current step so far
    uint64_t lastDemand, lastSupply, lastCapacity; // the last closed step
    uint64_t minimumOutput, maximumOutput;         // of every built generator; not saved
    uint64_t maxDemand, maxSupply, maxCapacity;    // highest last-step sums of this game
    uint8_t ratio;                                 // supply ratio of the last closed step
};

enum : uint32_t { CGV_POWER_VERSION = 1 };

// Once, when the scene is built: zeroes the record, registers the audio listener and the
// step at CGV_STEP_POWER_GRID. The scene binds the disposal.
void cgvPowerInit(CGVPower *power, CGVScene *scene);
// New game only: seeds the weather generator and draws the three weather records.
void cgvPowerBegin(CGVPower *power, uint64_t seed);
// Sets the loop volumes from the weather and starts wind, rain and birds looping.
void cgvPowerSoundsStart(CGVPower *power);
// The grid whose game started the loops (null when none plays); its disposal stops them.
const CGVPower *cgvPowerSoundsOwner();
void cgvPowerStep(void *power);
// A generator's share of minimumOutput and maximumOutput, added when it is built or grows and
// taken out when it goes (never below 0).
void cgvPowerOutputAdd(CGVPower *power, uint64_t minimum, uint64_t maximum);
void cgvPowerOutputRemove(CGVPower *power, uint64_t minimum, uint64_t maximum);
void cgvPowerDispose(Disposable *d);
void cgvPowerSave(CGVPower *power, OutputStream *out);
// Raises 0xF00 for a wrong tag, a version above 1 or weather bounds out of order or range.
void cgvPowerLoad(CGVPower *power, InputStream *in);

// One weather draw below n (n > 0): the generator advances, then (state >> 16) mod n.
uint32_t cgvPowerDraw(CGVPower *power, uint64_t n);
// Step 2 of the close: the ratio from the last-step sums.
uint8_t cgvPowerRatio(uint64_t lastDemand, uint64_t lastSupply, uint64_t lastCapacity);
