// Scalar helpers and hash noise.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ctime>

#include "Vorn/src/math/Noise.h"
#include "Vorn/src/math/Scalar.h"

TEST(Scalar, NextPowerOf2) {
    struct {
        uint32_t in, out;
    } cases[] = {{0, 0},       {1, 1},           {2, 2},           {3, 4},           {65, 128},
                 {1024, 1024}, {1025, 2048},     {0x80000000u, 0x80000000u},          {0x80000001u, 0},
                 {0xFFFFFFFFu, 0}};
    for (auto &c : cases) EXPECT_EQ(uNextPowerOf2(c.in), c.out) << c.in;
}

TEST(Scalar, PatrolFoldsIntoTriangleWave) {
    struct {
        double x, b, out;
    } cases[] = {{0.5, 2, 0.5},  {2.5, 2, 1.5},  {4.5, 2, 0.5}, {-0.5, 2, 0.5}, {-2.5, 2, 1.5},
                 {2, 2, 2},      {4, 2, 0},      {0, 2, 0},     {7, 0, 0},      {-3, 0, 0},
                 {0.5, -2, -0.5}, {-0.5, -2, -0.5}, {2.5, -2, -1.5}};
    for (auto &c : cases) EXPECT_DOUBLE_EQ(patrol(c.x, c.b), c.out) << c.x << " in " << c.b;
    // Negative ranges stay between b and 0.
    for (double x = -7; x <= 7; x += 0.25) {
        double r = patrol(x, -3);
        EXPECT_LE(r, 0) << x;
        EXPECT_GE(r, -3) << x;
    }
}

TEST(Scalar, PatrolI) {
    struct {
        int32_t x, b, out;
    } cases[] = {{7, 3, 1},  {-7, 3, 1}, {-1, 2, 1}, {-3, 2, 1}, {0, 3, 0}, {3, 3, 3},
                 {6, 3, 0},  {4, 3, 2},  {5, 0, 0},  {0, 0, 0}};
    for (auto &c : cases) EXPECT_EQ(patrolI(c.x, c.b), c.out) << c.x << " in " << c.b;
    // Agrees with the double version over a range, both signs of b.
    for (int32_t b : {5, -4})
        for (int32_t x = -23; x <= 23; x++) EXPECT_EQ(patrolI(x, b), int32_t(patrol(x, b))) << x << " in " << b;
    // The extremes do not overflow.
    EXPECT_EQ(patrolI(INT32_MIN, -1), 0);
    EXPECT_EQ(patrolI(INT32_MAX, INT32_MAX), INT32_MAX);
    EXPECT_EQ(patrolI(INT32_MAX - 1, INT32_MAX), INT32_MAX - 1);
    EXPECT_EQ(patrolI(-1, INT32_MAX), 1);
    EXPECT_EQ(patrolI(INT32_MIN, INT32_MIN), INT32_MIN);
}

TEST(Scalar, Minimum) {
    EXPECT_EQ(minI(3, 5, -3, 7), -3);
    EXPECT_EQ(minU(3, 5u, uint32_t(-3), 7u), 5u);
    EXPECT_EQ(minI(1, 42), 42);
    EXPECT_EQ(minU(4, 9u, 8u, 0u, 1u), 0u);
    EXPECT_DOUBLE_EQ(minF(3, 2.5, -1.5, 0.0), -1.5);
    // A NaN after the first value is skipped; in first place it wins.
    EXPECT_DOUBLE_EQ(minF(3, 2.0, NAN, 1.0), 1.0);
    EXPECT_TRUE(std::isnan(minF(3, NAN, 2.0, 1.0)));
}

TEST(Scalar, RandInitSeedsWithTheClock) {
    // randInit seeds the C generator with the current second: the sequence after it is the
    // one that seed gives (tried again when the second turns over in between).
    for (int attempt = 0; attempt < 3; attempt++) {
        std::srand(12345);
        std::time_t t = std::time(nullptr);
        randInit();
        int first = std::rand(), second = std::rand();
        if (std::time(nullptr) != t) continue;
        std::srand(unsigned(t));
        EXPECT_EQ(first, std::rand());
        EXPECT_EQ(second, std::rand());
        return;
    }
    FAIL() << "the clock turned over the second on every attempt";
}

TEST(Noise, HashValues) {
    EXPECT_EQ(iNoiseI(0), 1376312589);
    EXPECT_DOUBLE_EQ(dNoiseI(0), 1 - 1376312589 / 1073741824.0);
    EXPECT_NEAR(dNoiseI(0), -0.2818, 1e-4);
    // Reference values from the formula in 64-bit arithmetic reduced modulo 2^32.
    for (int64_t x : {1LL, -1LL, 12345LL, -98765LL, 2147483647LL, -2147483648LL, 8191LL, 8192LL}) {
        int64_t t = (x ^ (x >> 13)) & 0xFFFFFFFFLL;
        uint64_t inner = (uint64_t(t) * uint64_t(t) % (1ULL << 32) * 60493ULL + 19990303ULL) % (1ULL << 32);
        uint64_t r = (uint64_t(t) * inner + 1376312589ULL) % (1ULL << 32);
        EXPECT_EQ(iNoiseI(int32_t(x)), int32_t(r & 0x7FFFFFFF)) << x;
    }
    for (int32_t x = -5000; x <= 5000; x += 7) {
        int32_t v = iNoiseI(x);
        EXPECT_GE(v, 0);
        double d = dNoiseI(x);
        EXPECT_GT(d, -1);
        EXPECT_LE(d, 1);
    }
}

TEST(Noise, LinearCoherent) {
    EXPECT_DOUBLE_EQ(linearCoherentNoise(2.25, 3), 0.75 * dNoiseI(2) + 0.25 * dNoiseI(3));
    // On a lattice point it is the point's noise; floor goes towards minus infinity.
    EXPECT_DOUBLE_EQ(linearCoherentNoise(5, 6), dNoiseI(5));
    EXPECT_DOUBLE_EQ(linearCoherentNoise(-1.5, -1), 0.5 * dNoiseI(-2) + 0.5 * dNoiseI(-1));
    // The caller chooses the next lattice index (for wrapping patterns).
    EXPECT_DOUBLE_EQ(linearCoherentNoise(9.5, 0), 0.5 * dNoiseI(9) + 0.5 * dNoiseI(0));
    // Far outside the 32-bit lattice the result is still a defined value.
    EXPECT_TRUE(std::isfinite(linearCoherentNoise(1e12, 0)));
    EXPECT_DOUBLE_EQ(linearCoherentNoise(1e12, 0), dNoiseI(INT32_MIN));
}
