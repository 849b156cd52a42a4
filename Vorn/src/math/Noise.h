#pragma once
// Deterministic hash noise: a pure function of its integer input, so every peer of a
// network game computes the same values.
#include <cstdint>

// Hash noise in 0 .. 2^31 - 1.
int32_t iNoiseI(int32_t x);
// 1 - iNoiseI(x) / 2^30: in the range above -1 up to 1.
double dNoiseI(int32_t x);
// Linear interpolation between dNoiseI(floor(x)) and dNoiseI(next); the caller passes the
// index of the following lattice point, normally floor(x) + 1. A floor outside the 32-bit
// range (or a NaN x) takes the lattice index INT32_MIN.
double linearCoherentNoise(double x, int32_t next);
