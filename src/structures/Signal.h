#pragma once
// Signals: the structure that owns a track tile carrying one or two signals. The signals
// themselves live in the second byte of the tile word (see cgvSignalAt in Paths.h for what
// they mean to the search and the bookings); the structure draws them, counts down their
// shared light timer and saves it.
//
// Signal byte: 0x01 lower present, 0x02 lower back-traversable, 0x04 lower reversed; 0x10,
// 0x20, 0x40 the same of the upper signal. The upper one governs the straights and the
// curves touching the -y edge, the lower one the curves touching the +y edge. A tile with
// signals has the ground byte 0x61; removing the last one sets it back to 0x20.
//
// Record on disk (inside the map's structure section): u32 version 0, x, y, light timer.
#include <cstdint>

#include "Vorn/src/Kiv.h"
#include "Vorn/src/Stream.h"
#include "src/structures/Structure.h"

struct CGVSignal {
    CGVStructure s;
    uint32_t timer;    // light timer in steps: lit while above 0; set with cgvSignalLight
    uint32_t litSlot;  // 1 + its place in the map's litSignals while the timer runs, else 0
};

enum : uint32_t {
    CGV_SIGNAL_GROUND = 0x61,
    CGV_SIGNAL_LIGHT_STEPS = 60,  // what a train passing it sets the light timer to
    CGV_SIGNAL_PRESENT_BITS = 0x1100,  // of a tile word: a lower or an upper signal stands there
};

// The byte of one signal.
uint8_t cgvSignalBits(bool upper, bool backTraversable, bool reversed);

// bits 255: the tile word is already loaded and is left as it is. Otherwise the tile's
// signal byte becomes bits and its ground 0x61 (which also drops the bookings on it).
// Raises 0x1 "Signal bits %u does not include lower or upper bit"; 0xF00 when (x, y) is off
// the map, has no track, belongs to another structure, or (bits 255) carries no signal.
void cgvSignalInit(CGVSignal *signal, CGVScene *scene, int32_t x, int32_t y, uint8_t bits);
CGVSignal *cgvSignalNewL(const char *func, const char *file, int32_t line, CGVScene *scene, int32_t x, int32_t y, uint8_t bits);
// Removes the upper or lower signal; the last one takes the structure with it.
void cgvSignalRemove(CGVSignal *signal, bool upper);
// Places the upper or lower signal: the same kind as already there turns it round, the
// other kind switches the kind and keeps the direction; an empty slot gets a new signal of
// the kind, not reversed.
void cgvSignalUpdate(CGVSignal *signal, bool upper, bool backTraversable);
// Sets the upper or lower signal to exactly the kind and direction given.
void cgvSignalSet(CGVSignal *signal, bool upper, bool backTraversable, bool reversed);
// The signal owning tile (x, y), or null.
CGVSignal *cgvSignalOn(const CGVScene *scene, int32_t x, int32_t y);

// Sets the light timer (a train passing sets CGV_SIGNAL_LIGHT_STEPS); a running timer puts
// the signal on the map's list of lit signals, so that the step counts it down.
void cgvSignalLight(CGVSignal *signal, uint32_t steps);
// One step (CGV_STEP_STRUCTURES, one entry for the map's signals, placed with its first
// signal): every running light timer goes down by one; a signal whose timer reaches 0 leaves
// the list. instance: the map.
void cgvSignalsStep(void *instance);
// World render (CGV_RENDER_SIGNALS): the signals of the tile as upright sprites, and their arrows over
// the tile while the scene shows signal arrows. Defined by the signals' drawing
// (src/structures/SignalDraw.cpp), as is the sprite index below.
void cgvSignalRender(void *instance);
// Raises 0x1 "Signal bits %u does not include lower or upper bit" for a signal byte that
// holds neither signal.
void cgvSignalCheckBits(uint32_t bits);
// The sprite of a signal of the kind for orientation o seen by a camera turned r degrees,
// lit or not, and its mirror factor (+1 or -1).
uint32_t cgvSignalSpriteIndex(uint32_t orientation, double rotation, bool backTraversable, bool lit, int32_t *mirror);

KIV(structure) CGVStructure *cgvSignalRead(CGVScene *target, InputStream *stream, CGVIndustry *industry);
