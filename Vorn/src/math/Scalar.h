#pragma once
// Scalar helpers: powers of two, folding into a range, minimum of several values and the
// seeding of the C library's generator.
#include <cstdint>

// The smallest power of two >= a for 1 <= a <= 2^31; 0 for a = 0 and for a > 2^31.
uint32_t uNextPowerOf2(uint32_t a);

// x folded back and forth into the range between 0 and b (a triangle wave of period 2b):
// with b = 2, 0.5 -> 0.5, 2.5 -> 1.5, 4.5 -> 0.5, -0.5 -> 0.5. 0 when b = 0; for a
// negative b the results lie between b and 0.
double patrol(double x, double b);
int32_t patrolI(int32_t x, int32_t b);

// The smallest of count values given after it; count must be at least 1 (the first value
// is read in any case). minF skips a NaN after the first value, a NaN in first place wins.
int32_t minI(uint32_t count, ...);
uint32_t minU(uint32_t count, ...);
double minF(uint32_t count, ...);

// Seeds srand with the current time in seconds. Call once from the main thread at start-up.
void randInit();
