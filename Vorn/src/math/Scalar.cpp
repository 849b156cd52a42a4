/*
 * Scalar helpers built from bit operations, floor-based folding, variadic scans and the C library
 * clock, with no shared state between them.
 */
#include "Vorn/src/math/Scalar.h"

#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <ctime>

static const char VORN_SRC[] = "src/math/Scalar";

uint32_t uNextPowerOf2(uint32_t a) {
    // Subtracting one and then smearing the highest set bit into every lower bit gives a run of
    // ones, and adding one rounds it up. For a = 5, v = 4 becomes 7 and the result is 8; for a =
    // 8, v = 7 stays 7, so an exact power returns itself; a = 0 wraps v to all ones and the final
    // + 1 wraps to 0.
    uint32_t v = a - 1u;
    v |= v >> 1;
    v |= v >> 2;
    v |= v >> 4;
    v |= v >> 8;
    v |= v >> 16;
    return v + 1u;
}

double patrol(double x, double b) {
    if (b == 0) return 0;
    // n counts whole spans of b below x, and the double fmod makes m non-negative even for
    // negative x. An odd n mirrors m. With b = 2 and x = -0.5: n = -1, m = fmod(-0.5 + 2, 2) =
    // 1.5, and n is odd, so the result is 2 - 1.5 = 0.5.
    double n = std::floor(x / b);
    double m = std::fmod(std::fmod(x, b) + b, b);
    return std::fmod(n, 2.0) != 0 ? b - m : m;
}

int32_t patrolI(int32_t x, int32_t b) {
    if (b == 0) return 0;
    // In 64 bits: INT32_MIN / -1 and b + x % b would overflow 32.
    int64_t x64 = x, b64 = b;
    int64_t n = x64 / b64;
    // C++ division truncates towards zero, so a quotient with a remainder and operands of opposite
    // signs is lowered to make it a floor. For x = -1 and b = 2, n goes from 0 to -1, m = 1, and
    // the odd n gives 2 - 1 = 1, the same as patrol.
    if (x64 % b64 != 0 && ((x64 < 0) != (b64 < 0))) n--;
    int64_t m = (b64 + x64 % b64) % b64;
    return int32_t((n & 1) ? b64 - m : m);
}

int32_t minI(uint32_t count, ...) {
    va_list ap;
    va_start(ap, count);
    // The first argument seeds the minimum; each later one replaces it only when strictly smaller,
    // so ties keep the earlier value.
    int32_t r = va_arg(ap, int32_t);
    for (uint32_t i = 1; i < count; i++) {
        int32_t v = va_arg(ap, int32_t);
        if (v < r) r = v;
    }
    va_end(ap);
    return r;
}

uint32_t minU(uint32_t count, ...) {
    va_list ap;
    va_start(ap, count);
    uint32_t r = va_arg(ap, uint32_t);
    for (uint32_t i = 1; i < count; i++) {
        uint32_t v = va_arg(ap, uint32_t);
        if (v < r) r = v;
    }
    va_end(ap);
    return r;
}

double minF(uint32_t count, ...) {
    va_list ap;
    va_start(ap, count);
    // Float arguments reach a variadic function promoted to double, so reading them as double
    // matches what callers pass.
    double r = va_arg(ap, double);
    for (uint32_t i = 1; i < count; i++) {
        double v = va_arg(ap, double);
        if (r > v) r = v;
    }
    va_end(ap);
    return r;
}

void randInit() { std::srand(unsigned(std::time(nullptr))); }
