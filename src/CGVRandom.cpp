/*
 * Keeps the 48-bit state of a caller-owned CGVRandom. Seeding XORs the seed with the multiplier,
 * and each draw steps state = state × multiplier + addend mod 2^48. The integer and real helpers
 * each take exactly one such step. A file-static generator serves the looks draws and seeds itself
 * from the clock on its first draw, unless cgvLooksRandomSeed ran before.
 */
#include "src/CGVRandom.h"
#include <ctime>

static const uint64_t MASK48 = (uint64_t(1) << 48) - 1;

void cgvRandomSeed(CGVRandom *random, uint64_t seed) {
    random->multiplier = 0x5DEECE66Dull;
    random->addend = 11;
    random->state = (seed ^ random->multiplier) & MASK48;
}

uint64_t cgvRandomNext(CGVRandom *random) {
    random->state = (random->state * random->multiplier + random->addend) & MASK48;
    return random->state;
}

uint32_t cgvRandomBelow(CGVRandom *random, uint32_t n) {
    uint32_t v = uint32_t(cgvRandomNext(random) >> 16);
    return n ? v % n : 0;
}

double cgvRandomReal(CGVRandom *random) { return double(cgvRandomNext(random)) * (1.0 / 281474976710656.0); }

static CGVRandom looks;
static bool looksSeeded;

void cgvLooksRandomSeed(uint64_t seed) {
    cgvRandomSeed(&looks, seed);
    looksSeeded = true;
}

static uint64_t looksNext() {
    if (!looksSeeded) cgvLooksRandomSeed(uint64_t(std::time(nullptr)) ^ (uint64_t(std::clock()) << 20));
    return cgvRandomNext(&looks);
}

double cgvLooksRandom() { return double(looksNext() >> 16) * (1.0 / 4294967296.0); }

// Drops 17 of the 48 state bits, leaving 31, so the result is always below 2^31.
uint32_t cgvLooksRandomBits31() { return uint32_t(looksNext() >> 17); }
