/*
 * Vector operations on float components whose lengths are taken in double before the division,
 * with every Def variant checking its result for finiteness and returning the caller's default
 * instead. Each pointer form only wraps its by-value twin: it writes the result back and returns
 * the same pointer, so the two forms never disagree.
 */
#include "Vorn/src/math/Vector.h"

#include <cmath>

#include "Vorn/src/Exception.h"
#include "Vorn/src/Format.h"

static const char VORN_SRC[] = "src/math/Vector";

const V2 V2_ZERO = {0, 0};
const V2 V2_X = {1, 0};
const V2 V2_Y = {0, 1};
const V2 V2_NEG_X = {-1, 0};
const V2 V2_NEG_Y = {0, -1};
const V3 V3_ZERO = {0, 0, 0};
const V3 V3_X = {1, 0, 0};
const V3 V3_Y = {0, 1, 0};
const V3 V3_Z = {0, 0, 1};
const V3 V3_NEG_X = {-1, 0, 0};
const V3 V3_NEG_Y = {0, -1, 0};
const V3 V3_NEG_Z = {0, 0, -1};
const V4 V4_ZERO = {0, 0, 0, 0};

namespace {
// Lengths: the square root of the sum of squares, taken in double and rounded to float
// (normalising divides by the double length, so even huge vectors come out as unit ones).
inline float len2(float x, float y) {
    double dx = x, dy = y;
    return float(std::sqrt(dx * dx + dy * dy));
}
inline float len3(float x, float y, float z) {
    double dx = x, dy = y, dz = z;
    return float(std::sqrt(dx * dx + dy * dy + dz * dz));
}
// std::isfinite is false for NaN and for the infinities, the only floats above FLT_MAX.
inline bool finite2(V2 v) { return std::isfinite(v.x) && std::isfinite(v.y); }
inline bool finite3(V3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

inline V3 cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
}  // namespace

// ---------------------------------------------------------------- normalising

V2 v2NormdDef(V2 v, V2 def) {
    // The division promotes the float component to double. A zero vector gives 0 / 0 = NaN, which
    // finite2 rejects, so def is returned; components near FLT_MAX square without overflow in
    // double.
    double l = std::sqrt(double(v.x) * v.x + double(v.y) * v.y);
    V2 r = {float(v.x / l), float(v.y / l)};
    return finite2(r) ? r : def;
}
V2 *v2NormDef(V2 *v, V2 def) {
    *v = v2NormdDef(*v, def);
    return v;
}
V3 v3NormdDef(V3 v, V3 def) {
    double l = std::sqrt(double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z);
    V3 r = {float(v.x / l), float(v.y / l), float(v.z / l)};
    return finite3(r) ? r : def;
}
V3 *v3NormDef(V3 *v, V3 def) {
    *v = v3NormdDef(*v, def);
    return v;
}

// ---------------------------------------------------------------- aiming

V2 v2AimedDef(V2 v, V2 target, V2 def) {
    // The differences are taken in float, so points at opposite extremes can give an infinite
    // difference; inf / inf is NaN and the default is returned.
    float dx = target.x - v.x, dy = target.y - v.y;
    float l = len2(dx, dy);
    V2 r = {dx / l, dy / l};
    return finite2(r) ? r : def;
}
V2 *v2AimDef(V2 *v, V2 target, V2 def) {
    *v = v2AimedDef(*v, target, def);
    return v;
}
V3 v3AimedDef(V3 v, V3 target, V3 def) {
    float dx = target.x - v.x, dy = target.y - v.y, dz = target.z - v.z;
    float l = len3(dx, dy, dz);
    V3 r = {dx / l, dy / l, dz / l};
    return finite3(r) ? r : def;
}
V3 *v3AimDef(V3 *v, V3 target, V3 def) {
    *v = v3AimedDef(*v, target, def);
    return v;
}

// ---------------------------------------------------------------- rotating

V2 v2Rotated(V2 v, double degrees) {
    // The factor is pi / 180, which turns degrees into radians. The sine and cosine are rounded to
    // float, so at 90 degrees c is a tiny non-zero value rather than exactly 0.
    double a = degrees * 0.017453292519943295;
    float c = float(std::cos(a)), s = float(std::sin(a));
    return {v.x * c + v.y * s, v.y * c - v.x * s};
}
V2 *v2Rotate(V2 *v, double degrees) {
    *v = v2Rotated(*v, degrees);
    return v;
}

// ---------------------------------------------------------------- moving towards a target

V2 v2Tweaked(V2 v, V2 target, float step) {
    float dx = target.x - v.x, dy = target.y - v.y;
    float r = len2(dx, dy);
    // The step test comes first, so a zero distance with a non-negative step returns the target. A
    // negative step at zero distance has no direction to move away along and keeps v. Example: v =
    // (0, 0), target = (3, 4), step = 2 gives r = 5 and (1.2, 1.6); step = -1 gives (-0.6, -0.8).
    if (step >= r) return target;
    if (r != 0) return {v.x + dx * step / r, v.y + dy * step / r};
    return v;
}
V2 *v2Tweak(V2 *v, V2 target, float step) {
    *v = v2Tweaked(*v, target, step);
    return v;
}
V3 v3Tweaked(V3 v, V3 target, float step) {
    float dx = target.x - v.x, dy = target.y - v.y, dz = target.z - v.z;
    float r = len3(dx, dy, dz);
    if (step >= r) return target;
    if (r != 0) return {v.x + dx * step / r, v.y + dy * step / r, v.z + dz * step / r};
    return v;
}
V3 *v3Tweak(V3 *v, V3 target, float step) {
    *v = v3Tweaked(*v, target, step);
    return v;
}

// ---------------------------------------------------------------- changing the length

V2 v2Accelerated(V2 v, float change) {
    float l = len2(v.x, v.y);
    // The zero test prevents a division by zero. k = 1 + change / l scales the length from l to l
    // + change: v = (3, 4) with change = -2 gives k = 0.6 and (1.8, 2.4), length 3; change = -5 or
    // lower gives the zero vector.
    if (l == 0) return v;
    if (l <= -change) return V2_ZERO;
    float k = change / l + 1;
    return {v.x * k, v.y * k};
}
V2 *v2Accelerate(V2 *v, float change) {
    *v = v2Accelerated(*v, change);
    return v;
}
V3 v3Accelerated(V3 v, float change) {
    float l = len3(v.x, v.y, v.z);
    if (l == 0) return v;
    if (l <= -change) return V3_ZERO;
    float k = change / l + 1;
    return {v.x * k, v.y * k, v.z * k};
}
V3 *v3Accelerate(V3 *v, float change) {
    *v = v3Accelerated(*v, change);
    return v;
}

// ---------------------------------------------------------------- perpendiculars

V3 v3Orthonormd(V3 v) {
    // Crossing v with the axis along which its absolute component is smallest keeps the cross
    // product far from zero. For v = (1, 2, 3) the X axis is chosen and the cross is (0, 3, -2)
    // before normalising. A zero vector crosses to zero and normalises to the V3_X fallback.
    float ax = std::fabs(v.x), ay = std::fabs(v.y), az = std::fabs(v.z);
    V3 e;
    if (ay <= ax)
        e = ay < az ? V3_Y : V3_Z;
    else
        e = ax < az ? V3_X : V3_Z;
    return v3NormdDef(cross(v, e), V3_X);
}
V3 *v3Orthonorm(V3 *out, V3 v) {
    *out = v3Orthonormd(v);
    return out;
}

// ---------------------------------------------------------------- multiples

float v2MultipleOf(V2 a, V2 b, float tolerance) {
    // The 2D cross product equals |a| |b| sin of the angle, so the test compares the sine with the
    // tolerance without dividing. It is computed in double so that large components do not
    // overflow. A zero vector makes both sides 0, and 0 <= 0 gives 1.
    double cr = double(a.x) * b.y - double(a.y) * b.x;
    double la = std::sqrt(double(a.x) * a.x + double(a.y) * a.y);
    double lb = std::sqrt(double(b.x) * b.x + double(b.y) * b.y);
    return std::fabs(cr) <= double(tolerance) * la * lb ? 1.0f : 0.0f;
}

float v3MultipleOf(V3 a, V3 b, float tolerance) {
    double ax = a.x, ay = a.y, az = a.z, bx = b.x, by = b.y, bz = b.z;
    double cx = ay * bz - az * by, cy = az * bx - ax * bz, cz = ax * by - ay * bx;
    double lc = std::sqrt(cx * cx + cy * cy + cz * cz);
    double la = std::sqrt(ax * ax + ay * ay + az * az);
    double lb = std::sqrt(bx * bx + by * by + bz * bz);
    return lc <= double(tolerance) * la * lb ? 1.0f : 0.0f;
}

// ---------------------------------------------------------------- printing

int v2StrExt(char *buffer, int maxLen, double x, double y) {
    if (maxLen < 16) THROW(EX_ILLEGAL, "maxLen must be at least %i, got: %i", 16, maxLen);
    int w = (maxLen - 2) / 2;
    // The printer is chosen once for both components, so they share one notation: scientific for
    // both when limDblStrUseSci reports it for either at width w. maxLen = 16 gives w = 7.
    int (*print)(char *, int, double) = (limDblStrUseSci(w, x) || limDblStrUseSci(w, y)) ? limDblSciStr : limDblStr;
    int n = print(buffer, w, x);
    buffer[n++] = ',';
    buffer[n++] = ' ';
    n += print(buffer + n, w, y);
    return n;
}

int v3StrExt(char *buffer, int maxLen, double x, double y, double z) {
    if (maxLen < 25) THROW(EX_ILLEGAL, "maxLen must be at least %i, got: %i", 25, maxLen);
    // maxLen = 25 gives w = 7 per component. All three always go through limDblStr, with no switch
    // to scientific notation.
    int w = (maxLen - 4) / 3;
    int n = limDblStr(buffer, w, x);
    buffer[n++] = ',';
    buffer[n++] = ' ';
    n += limDblStr(buffer + n, w, y);
    buffer[n++] = ',';
    buffer[n++] = ' ';
    n += limDblStr(buffer + n, w, z);
    return n;
}
