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

// A number in [0, 1) from the C library's rand(): for looks and sound only (animation
// phases, pitch), never for anything peers must agree on. The one scale every such draw uses.
double cgvLooksRandom();
