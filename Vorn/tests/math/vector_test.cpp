// Float vectors: constants, normalising, aiming, rotating, moving, perpendiculars, printing.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>

#include "Vorn/src/Exception.h"
#include "Vorn/src/math/Vector.h"

namespace {
// With a zero tolerance the components are compared exactly, so a result that is only close fails;
// a tolerance switches to EXPECT_NEAR for values that pass through trigonometry or square roots.
void expectV2(V2 v, float x, float y, float tol = 0) {
    if (tol == 0) {
        EXPECT_EQ(v.x, x);
        EXPECT_EQ(v.y, y);
    } else {
        EXPECT_NEAR(v.x, x, tol);
        EXPECT_NEAR(v.y, y, tol);
    }
}
void expectV3(V3 v, float x, float y, float z, float tol = 0) {
    if (tol == 0) {
        EXPECT_EQ(v.x, x);
        EXPECT_EQ(v.y, y);
        EXPECT_EQ(v.z, z);
    } else {
        EXPECT_NEAR(v.x, x, tol);
        EXPECT_NEAR(v.y, y, tol);
        EXPECT_NEAR(v.z, z, tol);
    }
}
// Defaults that no unit vector could equal, so a test can tell a fallback result apart from a
// normalised one.
const V2 DEF2 = {7, 9};
const V3 DEF3 = {7, 8, 9};
}  // namespace

TEST(Vector, Constants) {
    expectV2(V2_ZERO, 0, 0);
    expectV2(V2_X, 1, 0);
    expectV2(V2_Y, 0, 1);
    expectV2(V2_NEG_X, -1, 0);
    expectV2(V2_NEG_Y, 0, -1);
    expectV3(V3_ZERO, 0, 0, 0);
    expectV3(V3_X, 1, 0, 0);
    expectV3(V3_Y, 0, 1, 0);
    expectV3(V3_Z, 0, 0, 1);
    expectV3(V3_NEG_X, -1, 0, 0);
    expectV3(V3_NEG_Y, 0, -1, 0);
    expectV3(V3_NEG_Z, 0, 0, -1);
    // Besides the zero value, the four-component vector is checked to be aligned to 16 bytes.
    EXPECT_EQ(alignof(V4), 16u);
    EXPECT_EQ(V4_ZERO.x + V4_ZERO.y + V4_ZERO.z + V4_ZERO.w, 0);
}

// Zero length, a NaN component and an infinite component all give the default; a normal case gives
// length one, e.g. (3,4) has length 5 and becomes (0.6,0.8).
TEST(Vector, NormaliseWithDefault) {
    expectV2(v2NormdDef({3, 4}, DEF2), 0.6f, 0.8f);
    expectV2(v2NormdDef({0, 0}, DEF2), 7, 9);
    expectV2(v2NormdDef({NAN, 1}, DEF2), 7, 9);
    expectV2(v2NormdDef({INFINITY, 1}, DEF2), 7, 9);
    // Huge but finite components still give a unit vector.
    expectV2(v2NormdDef({3e38f, 3e38f}, DEF2), 0.70710678f, 0.70710678f, 1e-7f);
    expectV3(v3NormdDef({0, 3, 4}, DEF3), 0, 0.6f, 0.8f);
    expectV3(v3NormdDef({0, 0, 0}, DEF3), 7, 8, 9);

    V2 a = {0, -5};
    // The pointer form normalises in place and returns its argument: (0,-5) becomes (0,-1), and a
    // zero vector is overwritten with the default.
    EXPECT_EQ(v2NormDef(&a, DEF2), &a);
    expectV2(a, 0, -1);
    V3 b = {0, 0, 0};
    EXPECT_EQ(v3NormDef(&b, DEF3), &b);
    expectV3(b, 7, 8, 9);
}

// Aiming gives the unit direction from the first point to the second: (4,5)-(1,1) = (3,4), which
// becomes (0.6,0.8). Equal points have no direction and give the default.
TEST(Vector, Aim) {
    expectV2(v2AimedDef({1, 1}, {4, 5}, DEF2), 0.6f, 0.8f);
    expectV2(v2AimedDef({1, 1}, {1, 1}, DEF2), 7, 9);
    expectV3(v3AimedDef({1, 1, 1}, {1, 4, 5}, DEF3), 0, 0.6f, 0.8f);
    expectV3(v3AimedDef({1, 2, 3}, {1, 2, 3}, DEF3), 7, 8, 9);
    V3 p = {2, 0, 0};
    // In place, the stored point is the origin of the aim: from (2,0,0) towards the origin is
    // (-2,0,0), normalised to (-1,0,0).
    EXPECT_EQ(v3AimDef(&p, {0, 0, 0}, DEF3), &p);
    expectV3(p, -1, 0, 0);
    V2 q = {0, 0};
    v2AimDef(&q, {0, 0}, DEF2);
    expectV2(q, 7, 9);
}

// A positive angle in degrees turns clockwise, so (1,0) at 90 becomes (0,-1); the tolerance
// absorbs float sine and cosine not hitting 0 and 1 exactly.
TEST(Vector, RotateTurnsClockwise) {
    expectV2(v2Rotated({1, 0}, 90), 0, -1, 1e-7f);
    expectV2(v2Rotated({1, 0}, -90), 0, 1, 1e-7f);
    expectV2(v2Rotated({0, 1}, 90), 1, 0, 1e-7f);
    expectV2(v2Rotated({2, 3}, 0), 2, 3);
    expectV2(v2Rotated({1, 0}, 45), 0.70710678f, -0.70710678f, 1e-7f);
    V2 v = {1, 0};
    EXPECT_EQ(v2Rotate(&v, 180), &v);
    expectV2(v, -1, 0, 1e-7f);
}

// Tweaking moves the first point towards the second by the given distance and stops at the target:
// from (0,0) towards (3,4) (length 5), a step of 1 gives (0.6,0.8) and a step of 50 gives (3,4).
TEST(Vector, Tweak) {
    expectV2(v2Tweaked({0, 0}, {3, 4}, 1), 0.6f, 0.8f);
    expectV2(v2Tweaked({0, 0}, {3, 4}, 5), 3, 4);
    expectV2(v2Tweaked({0, 0}, {3, 4}, 50), 3, 4);
    // A negative step moves away along the same line with no clamp, here 5 units to (-3,-4).
    expectV2(v2Tweaked({0, 0}, {3, 4}, -5), -3, -4);  // away from the target
    expectV2(v2Tweaked({1, 1}, {1, 1}, 0), 1, 1);
    expectV2(v2Tweaked({1, 1}, {1, 1}, -1), 1, 1);    // no direction to move away in
    expectV3(v3Tweaked({1, 1, 1}, {1, 4, 5}, 2.5f), 1, 2.5f, 3);
    expectV3(v3Tweaked({1, 1, 1}, {1, 4, 5}, 5), 1, 4, 5);
    V3 v = {0, 0, 0};
    EXPECT_EQ(v3Tweak(&v, {0, 0, 10}, 4), &v);
    expectV3(v, 0, 0, 4);
    V2 w = {0, 0};
    v2Tweak(&w, {0, 10}, 4);
    expectV2(w, 0, 4);
}

// Acceleration adds to the length while keeping the direction, and the length never drops below
// zero: (0,0,2) with -3 gives zero, not (0,0,-1); (3,4) with +5 grows from length 5 to 10, giving
// (6,8).
TEST(Vector, Accelerate) {
    expectV3(v3Accelerated({0, 0, 2}, -3), 0, 0, 0);
    expectV3(v3Accelerated({0, 0, 2}, -2), 0, 0, 0);
    expectV3(v3Accelerated({0, 0, 2}, 1), 0, 0, 3);
    expectV3(v3Accelerated({0, 0, 2}, -0.5f), 0, 0, 1.5f);
    // A zero vector has no direction, so it stays zero whatever the amount.
    expectV3(v3Accelerated({0, 0, 0}, 5), 0, 0, 0);
    expectV2(v2Accelerated({3, 4}, 5), 6, 8);
    expectV2(v2Accelerated({3, 4}, -10), 0, 0);
    expectV2(v2Accelerated({0, 0}, 1), 0, 0);
    V2 a = {0, 2};
    EXPECT_EQ(v2Accelerate(&a, 2), &a);
    expectV2(a, 0, 4);
    V3 b = {2, 0, 0};
    EXPECT_EQ(v3Accelerate(&b, -1), &b);
    expectV3(b, 1, 0, 0);
}

// Each case pins the perpendicular that is chosen, not just any perpendicular: for (1,2,3) it is
// (0,3,-2)/sqrt(13) = (0,0.83205,-0.5547). The dot-product check confirms it is perpendicular, and
// zero input falls back to (1,0,0).
TEST(Vector, Orthonormal) {
    struct {
        V3 in, out;
    } cases[] = {{{1, 2, 3}, {0, 0.83205f, -0.5547f}},
                 {{1, 1, 1}, {0.70711f, -0.70711f, 0}},
                 {{0, 0, 5}, {-1, 0, 0}},
                 {{5, 0, 0}, {0, -1, 0}},
                 {{0, 5, 0}, {1, 0, 0}},
                 {{0, 0, 0}, {1, 0, 0}}};
    for (auto &c : cases) {
        V3 r = v3Orthonormd(c.in);
        expectV3(r, c.out.x, c.out.y, c.out.z, 1e-5f);
        float dot = r.x * c.in.x + r.y * c.in.y + r.z * c.in.z;
        EXPECT_NEAR(dot, 0, 1e-5f);
    }
    // Prefilled with nines so the check shows that the fallback overwrites every component.
    V3 out = {9, 9, 9};
    EXPECT_EQ(v3Orthonorm(&out, V3_ZERO), &out);
    expectV3(out, 1, 0, 0);
    v3Orthonorm(&out, {NAN, 0, 0});
    expectV3(out, 1, 0, 0);
}

// The result is 1.0f when one vector is a scalar multiple of the other within the tolerance,
// otherwise 0.0f: (1,2) against (2,4.1) fails at 1e-6 but passes at 0.05.
TEST(Vector, MultipleOf) {
    EXPECT_EQ(v2MultipleOf({1, 2}, {-2, -4}, 1e-6f), 1.0f);
    EXPECT_EQ(v2MultipleOf({1, 2}, {2, 4.1f}, 1e-6f), 0.0f);
    EXPECT_EQ(v2MultipleOf({1, 2}, {2, 4.1f}, 0.05f), 1.0f);
    EXPECT_EQ(v2MultipleOf({0, 0}, {0, 0}, 0), 1.0f);
    // A zero vector paired with any vector counts as a multiple; a NaN component never does,
    // whatever the tolerance.
    EXPECT_EQ(v2MultipleOf({0, 0}, {3, 1}, 0), 1.0f);
    EXPECT_EQ(v3MultipleOf({1, 2, 3}, {3, 6, 9}, 1e-6f), 1.0f);
    EXPECT_EQ(v3MultipleOf({1, 2, 3}, {3, 6, 8}, 1e-6f), 0.0f);
    EXPECT_EQ(v3MultipleOf({0, 0, 0}, {0, 0, 0}, 0), 1.0f);
    EXPECT_EQ(v3MultipleOf({1, 0, 0}, {0, 1, 0}, 0.5f), 0.0f);
    EXPECT_EQ(v3MultipleOf({NAN, 0, 0}, {1, 0, 0}, 1), 0.0f);
}

namespace {
// One printing attempt: n at -1 and empty strings mark the fields that were never set.
struct Printed {
    std::string text;
    int n = -1;
    std::string error;
    uint32_t type = 0;
    std::string file;
};
// The buffer is filled with 'x' first, so a terminator written in the wrong place shows up as
// stray characters in text. On any exception the message, type and source file are recorded
// instead of the text.
template <class F> Printed print(F fn) {
    Printed p;
    char buf[64];
    std::memset(buf, 'x', sizeof buf);
    TRY
        p.n = fn(buf);
        p.text = buf;
    CATCH(EX_ANY)
        p.error = exceptionCurrent()->message;
        p.type = exceptionCurrent()->type;
        p.file = exceptionCurrent()->file;
    END_TRY
    return p;
}
}  // namespace

// Each coordinate is printed to fill maxLen: 16 characters for two coordinates gives 5 decimals or
// 1.2e+07 style, and 20 gives 7 decimals. When one of two coordinates needs scientific form both
// use it, while with three each coordinate chooses alone. A maxLen under 16 (two) or 25 (three)
// raises EX_ILLEGAL.
TEST(Vector, Printing) {
    struct {
        int dims, maxLen;
        double x, y, z;
        const char *text;  // null: raises
        const char *error;
    } cases[] = {
        {2, 16, 3.14159265, -2.5, 0, "3.14159, -2.5000", nullptr},
        {2, 16, 12345678, 1, 0, "1.2e+07, 1.0e+00", nullptr},  // one needs scientific: both get it
        {2, 16, 0, 0, 0, "0.00000, 0.00000", nullptr},
        {2, 20, 1.5, 2.5, 0, "1.5000000, 2.5000000", nullptr},
        {2, 15, 1, 2, 0, nullptr, "maxLen must be at least 16, got: 15"},
        {3, 25, 1, 2, 3, "1.00000, 2.00000, 3.00000", nullptr},
        {3, 25, 12345678, 1, -0.5, "1.2e+07, 1.00000, -0.5000", nullptr},  // each chooses alone
        {3, 28, 1, 2, 3, "1.000000, 2.000000, 3.000000", nullptr},
        {3, 24, 1, 2, 3, nullptr, "maxLen must be at least 25, got: 24"},
    };
    for (auto &c : cases) {
        Printed p = print([&](char *b) {
            return c.dims == 2 ? v2StrExt(b, c.maxLen, c.x, c.y) : v3StrExt(b, c.maxLen, c.x, c.y, c.z);
        });
        if (c.text) {
            EXPECT_EQ(p.error, "");
            EXPECT_EQ(p.text, c.text);
            // The return value is the number of characters written, without the terminator.
            EXPECT_EQ(p.n, int(std::strlen(c.text)));
        } else {
            EXPECT_EQ(p.error, c.error);
            EXPECT_EQ(p.type, EX_ILLEGAL);
            EXPECT_EQ(p.file, "src/math/Vector");
        }
    }
}
