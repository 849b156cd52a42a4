#pragma once
// CGVRandom: the 48-bit linear congruential generator that every random process of the
// game draws from (map, deposits, names, cards, shop, contracts, weather), so that one
// seed gives the same results on every peer.
#include <cstdint>

struct CGVRandom {
    uint64_t state;       // below 2^48
    uint64_t multiplier;  // 0x5DEECE66D
    uint64_t addend;      // 11
};

// state = (seed XOR 0x5DEECE66D) mod 2^48, with the fixed multiplier and addend.
void cgvRandomSeed(CGVRandom *random, uint64_t seed);
// Advances the state and returns it.
uint64_t cgvRandomNext(CGVRandom *random);
// An integer below n: (next >> 16) mod n in 32-bit unsigned arithmetic. One draw always;
// n = 0 gives 0 instead of dividing by zero.
uint32_t cgvRandomBelow(CGVRandom *random, uint32_t n);
// A real number in [0, 1): next x 2^-48.
double cgvRandomReal(CGVRandom *random);

// Draws for looks and sound only (animation phases, sway, pitch), never for anything peers
// must agree on: one generator of the kind above for the whole process (main thread only),
// seeded from the clock on its first draw. Not the C library's rand(), whose range differs
// between systems (RAND_MAX is 32767 on Windows).
// A number in [0, 1), with 32 bits of the draw.
double cgvLooksRandom();
// A number in [0, 2^31), the range rand() has on Linux.
uint32_t cgvLooksRandomBits31();
// Seeds the looks generator (tests; the first draw seeds it from the clock otherwise).
void cgvLooksRandomSeed(uint64_t seed);
