#include "Vorn/src/math/Noise.h"

#include <cmath>

static const char VORN_SRC[] = "src/math/Noise";

int32_t iNoiseI(int32_t x) {
    // The shift copies the sign bit in; the rest wraps in unsigned 32-bit arithmetic.
    uint32_t t = uint32_t(x) ^ uint32_t(x >> 13);
    uint32_t r = t * (t * t * 60493u + 19990303u) + 1376312589u;
    return int32_t(r & 0x7FFFFFFFu);
}

double dNoiseI(int32_t x) { return 1.0 - iNoiseI(x) / 1073741824.0; }

double linearCoherentNoise(double x, int32_t next) {
    double b = std::floor(x);
    // Converting a double outside the int range is undefined; such lattice points (and
    // NaN) all take INT32_MIN, the value the hardware conversion gives them.
    int32_t ib = (b >= -2147483648.0 && b < 2147483648.0) ? int32_t(b) : INT32_MIN;
    double lo = dNoiseI(ib);
    double hi = dNoiseI(next);
    return lo + (x - b) * (hi - lo);
}
