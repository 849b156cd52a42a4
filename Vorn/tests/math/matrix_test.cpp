// 4 x 4 float and 3 x 3 double matrices.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "Vorn/src/math/Matrix.h"

namespace {
// Element-wise comparison; tol 0 asks for exact equality.
void expectM4(const M4 &m, const float (&e)[16], float tol = 0) {
    for (int i = 0; i < 16; i++) {
        if (tol == 0)
            EXPECT_EQ(m[i], e[i]) << "element " << i;
        else
            EXPECT_NEAR(m[i], e[i], tol) << "element " << i;
    }
}
// Compares against another matrix through its element array m, in the same index order.
void expectM4(const M4 &m, const M4 &e, float tol = 0) { expectM4(m, e.m, tol); }
// M3 holds doubles, so tolerances can be far finer than for M4; a tolerance of 0 still asks for
// exact equality through EXPECT_NEAR.
void expectM3(const M3 &m, const double (&e)[9], double tol) {
    for (int i = 0; i < 9; i++) EXPECT_NEAR(m[i], e[i], tol) << "element " << i;
}
void expectV3Near(V3 v, float x, float y, float z, float tol) {
    EXPECT_NEAR(v.x, x, tol);
    EXPECT_NEAR(v.y, y, tol);
    EXPECT_NEAR(v.z, z, tol);
}
// memcmp compares the raw bytes of the 16 floats, which is stricter than element ==: +0 and -0
// differ, and NaNs match only when bit-identical.
bool sameBits(const M4 &a, const M4 &b) { return std::memcmp(a.m, b.m, sizeof a.m) == 0; }
// Largest element difference between two rotations.
double distance(const M3 &a, const M3 &b) {
    // Starts at 0 and keeps the largest absolute element difference, so identical rotations give
    // exactly 0.
    double d = 0;
    for (int i = 0; i < 9; i++) d = std::fmax(d, std::fabs(a[i] - b[i]));
    return d;
}
// Each call after the first multiplies on the right. The translation (3, -2, 5) therefore stays in
// column 3, while rotation and scale fill the upper 3 x 3 block.
M4 sample() {  // a general affine matrix: rotation, non-uniform scale, translation
    M4 m;
    m4LoadTranslation(&m, 3, -2, 5);
    m4Rotate(&m, 33, V3{1, 2, 3});
    m4Scale(&m, 2, 0.5f, 3);
    return m;
}
}  // namespace

// M4 must be 16-byte aligned and exactly 16 floats. The translation loaders put x, y and z in
// elements 12 to 14, so storage is column-major.
TEST(Matrix, LayoutAndLoaders) {
    EXPECT_EQ(alignof(M4), 16u);
    EXPECT_EQ(sizeof(M4), 64u);
    M4 m;
    // Loaders return their target pointer, which lets calls nest, as in
    // expectM4(*m4LoadIdentity(&m), ...).
    EXPECT_EQ(m4Load(&m, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15), &m);
    for (int i = 0; i < 16; i++) EXPECT_EQ(m[i], float(i));
    m4Load4(&m, V4{1, 2, 3, 4}, V4{5, 6, 7, 8}, V4{9, 10, 11, 12}, V4{13, 14, 15, 16});
    for (int i = 0; i < 16; i++) EXPECT_EQ(m[i], float(i + 1));
    expectM4(*m4LoadIdentity(&m), {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    expectM4(M4_IDENTITY, m);
    expectM4(*m4LoadTranslation(&m, 5, 6, 7), {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1});
    expectM4(*m4LoadTranslationV2(&m, V2{5, 6}), {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 0, 1});
    expectM4(*m4LoadTranslationV3(&m, V3{5, 6, 7}), {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1});
    expectM4(*m4LoadTranslationV4(&m, V4{5, 6, 7, 8}), {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 8});
    expectM4(*m4LoadUniformScaling(&m, 3), {3, 0, 0, 0, 0, 3, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1});
    expectM4(*m4LoadScaling(&m, 2, 3, 4), {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1});
    m4Load(&m, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    M4 t;
    // Transposing 0..15 swaps rows and columns: element 1 receives 4 and element 4 receives 1.
    expectM4(*m4LoadTranspose(&t, m), {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15});
    // The in-place transpose must return its target and give the same matrix as m4LoadTranspose
    // into a separate one.
    EXPECT_EQ(m4Transpose(&m), &m);
    expectM4(m, t);
}

TEST(Matrix, RotationsTurnCounterClockwise) {
    M4 m;
    m4LoadRotationZ(&m, 90);
    // Sine and cosine are taken in float of the rounded angle: cos is -4.4e-8, not 0.
    expectM4(m, {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, 1e-7f);
    // The unit entries must come out exactly 1 and -1 even though the cosine is not exactly 0.
    EXPECT_EQ(m[1], 1);
    EXPECT_EQ(m[4], -1);
    expectV3Near(m4MulDir(&m, 1, 0, 0), 0, 1, 0, 1e-7f);  // x turns into y
    m4LoadRotationX(&m, 90);
    expectV3Near(m4MulDir(&m, 0, 1, 0), 0, 0, 1, 1e-7f);  // y turns into z
    m4LoadRotationY(&m, 90);
    expectV3Near(m4MulDir(&m, 0, 0, 1), 1, 0, 0, 1e-7f);  // z turns into x

    // About an axis (normalised first): the same as the axis loaders, and 120 degrees
    // about (1, 1, 1) cycles the axes.
    M4 a, z;
    // Axis (0, 0, 4) normalises to the z axis, so the result must match m4LoadRotationZ.
    m4LoadRotation(&a, 30, 0, 0, 4);
    m4LoadRotationZ(&z, 30);
    expectM4(a, z, 1e-7f);
    m4LoadRotation(&a, 120, 1, 1, 1);
    // The expected columns are (0, 1, 0), (0, 0, 1) and (1, 0, 0): x goes to y, y to z and z to x.
    expectM4(a, {0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 1}, 1e-6f);
    // A zero axis has no direction; the test pins a NaN result rather than an error.
    m4LoadRotation(&a, 30, 0, 0, 0);
    EXPECT_TRUE(std::isnan(a[0]));
}

TEST(Matrix, Projections) {
    M4 m;
    // With fovy 90, f = 1 / tan(45) = 1, so m[0] = 1 / 2 = 0.5. Near 1 and far 11 give m[10] = (11
    // + 1) / (1 - 11) = -1.2 and m[14] = 2 * 11 * 1 / (1 - 11) = -2.2.
    m4LoadPerspective(&m, 90, 2, 1, 11);
    expectM4(m, {0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1.2f, -1, 0, 0, -2.2f, 0});
    // The scales are 2 / (3 - -1) = 0.5, 2 / (6 - -2) = 0.25 and -2 / (11 - 1) = -0.2. The offsets
    // are -(3 + -1) / 4 = -0.5, -(6 + -2) / 8 = -0.5 and -(11 + 1) / 10 = -1.2.
    EXPECT_EQ(m4LoadOrtho(&m, -1, 3, -2, 6, 1, 11), &m);
    expectM4(m, {0.5f, 0, 0, 0, 0, 0.25f, 0, 0, 0, 0, -0.2f, 0, -0.5f, -0.5f, -1.2f, 1});
    // m[8] = (3 + -1) / 4 = 0.5 and m[9] = (6 + -2) / 8 = 0.5 shift the off-centre view; the depth
    // terms match the perspective case above.
    EXPECT_EQ(m4LoadFrustum(&m, -1, 3, -2, 6, 1, 11), &m);
    expectM4(m, {0.5f, 0, 0, 0, 0, 0.25f, 0, 0, 0.5f, 0.5f, -1.2f, -1, 0, 0, -2.2f, 0});
    // The near plane maps to depth -1, the far plane to +1.
    EXPECT_NEAR(m4MulPos(&m, 0, 0, -1).z, -1, 1e-6f);
    EXPECT_NEAR(m4MulPos(&m, 0, 0, -11).z, 1, 1e-6f);
}

TEST(Matrix, LookAtIsMirrored) {
    M4 m;
    // Eye (1, 2, 3), centre (1, 2, 0), up +y: forward is -z and forward x up is (1, 0, 0). The
    // expected first element is -1, so x comes out negated.
    EXPECT_EQ(m4LoadLookAt(&m, 1, 2, 3, 1, 2, 0, 0, 1, 0), &m);
    expectM4(m, {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, -2, -3, 1});
    // The eye goes to the origin and the centre straight ahead (-z).
    expectV3Near(m4MulPos(&m, 1, 2, 3), 0, 0, 0, 0);
    expectV3Near(m4MulPos(&m, 1, 2, 0), 0, 0, -3, 0);
    // In place: multiplied on the right.
    M4 s;
    m4LoadUniformScaling(&s, 2);
    m4LookAt(&s, 1, 2, 3, 1, 2, 0, 0, 1, 0);
    // s is scale 2 times the look-at, so the look-at acts first and the centre's -3 is doubled to
    // -6.
    expectV3Near(m4MulPos(&s, 1, 2, 0), 0, 0, -6, 0);
}

// Each in-place call on base must equal base times the matching loaded matrix, bit for bit, since
// expectM4 is called with tolerance 0.
TEST(Matrix, InPlaceOperationsMultiplyOnTheRight) {
    const M4 base = sample();
    struct {
        const char *name;
        void (*inPlace)(M4 *);
        void (*loader)(M4 *);
    } cases[] = {
        {"translate", [](M4 *m) { m4Translate(m, 1, -2, 3); }, [](M4 *m) { m4LoadTranslation(m, 1, -2, 3); }},
        {"translateV2", [](M4 *m) { m4TranslateV2(m, V2{1, -2}); }, [](M4 *m) { m4LoadTranslation(m, 1, -2, 0); }},
        {"translateV3", [](M4 *m) { m4TranslateV3(m, V3{1, -2, 3}); }, [](M4 *m) { m4LoadTranslation(m, 1, -2, 3); }},
        {"translateV4", [](M4 *m) { m4TranslateV4(m, V4{1, -2, 3, 0.5f}); },
         [](M4 *m) { m4LoadTranslationV4(m, V4{1, -2, 3, 0.5f}); }},
        {"scale", [](M4 *m) { m4Scale(m, 2, 3, 4); }, [](M4 *m) { m4LoadScaling(m, 2, 3, 4); }},
        {"scaleUniform", [](M4 *m) { m4ScaleUniform(m, 3); }, [](M4 *m) { m4LoadUniformScaling(m, 3); }},
        {"rotateX", [](M4 *m) { m4RotateX(m, 25); }, [](M4 *m) { m4LoadRotationX(m, 25); }},
        {"rotateY", [](M4 *m) { m4RotateY(m, 25); }, [](M4 *m) { m4LoadRotationY(m, 25); }},
        {"rotateZ", [](M4 *m) { m4RotateZ(m, 25); }, [](M4 *m) { m4LoadRotationZ(m, 25); }},
        {"rotate", [](M4 *m) { m4Rotate(m, 25, V3{1, 1, 0}); }, [](M4 *m) { m4LoadRotation(m, 25, 1, 1, 0); }},
        {"ortho", [](M4 *m) { m4Ortho(m, -1, 3, -2, 6, 1, 11); }, [](M4 *m) { m4LoadOrtho(m, -1, 3, -2, 6, 1, 11); }},
        {"perspective", [](M4 *m) { m4Perspective(m, 60, 1.5f, 1, 100); },
         [](M4 *m) { m4LoadPerspective(m, 60, 1.5f, 1, 100); }},
        {"frustum", [](M4 *m) { m4Frustum(m, -1, 1, -1, 1, 1, 9); }, [](M4 *m) { m4LoadFrustum(m, -1, 1, -1, 1, 1, 9); }},
        {"lookAt", [](M4 *m) { m4LookAt(m, 1, 2, 3, 4, 0, -1, 0, 0, 1); },
         [](M4 *m) { m4LoadLookAt(m, 1, 2, 3, 4, 0, -1, 0, 0, 1); }},
    };
    for (auto &c : cases) {
        M4 m = base, x, expected;
        c.inPlace(&m);
        c.loader(&x);
        // Expected is base x loaded: the loaded matrix goes on the right.
        m4LoadProduct(&expected, base, x);
        // SCOPED_TRACE labels any failure that follows with the case name.
        SCOPED_TRACE(c.name);
        expectM4(m, expected);
    }
    // The matrix applied last acts first on vectors, as on a GL matrix stack.
    M4 m;
    m4LoadTranslation(&m, 1, 2, 3);
    m4RotateZ(&m, 90);
    // The rotation, applied last, turns (1, 0, 0) into (0, 1, 0) first; the translation then adds
    // (1, 2, 3), giving (1, 3, 3).
    expectV3Near(m4MulPos(&m, 1, 0, 0), 1, 3, 3, 1e-6f);
    EXPECT_EQ(m4Mul(&m, M4_IDENTITY), &m);
}

TEST(Matrix, ProductsAllowAliasing) {
    M4 a = sample(), b;
    m4LoadRotationZ(&b, 40);
    M4 expected;
    m4LoadProduct(&expected, a, b);
    M4 out = a;
    // The output aliases the first operand, yet the result must be bit-identical to the product
    // into a separate matrix.
    m4LoadProduct(&out, out, b);  // out is also the first argument's source
    EXPECT_TRUE(sameBits(out, expected));
    // A hand-computed product: column j of a x b is a times column j of b.
    M4 p, q, r;
    // p holds 1 to 16 column by column; q's columns are (1, 0, 0, 0), (0, 0, 1, 0), (0, 1, 0, 0)
    // and (2, 0, 0, 1).
    m4Load(&p, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    m4Load(&q, 1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 2, 0, 0, 1);
    m4LoadProduct(&r, p, q);
    // The product's columns are therefore p's column 0, column 2, column 1, and 2 * column 0 +
    // column 3 = (2 + 13, 4 + 14, 6 + 15, 8 + 16) = (15, 18, 21, 24).
    expectM4(r, {1, 2, 3, 4, 9, 10, 11, 12, 5, 6, 7, 8, 15, 18, 21, 24});
}

TEST(Matrix, VectorProducts) {
    // m4MulPos and m4MulVec on (1, 2, 3, 1) must agree exactly, and the affine sample keeps w at
    // 1.
    M4 m = sample();
    V3 p = m4MulPos(&m, 1, 2, 3);
    V4 v = m4MulVec(V4{1, 2, 3, 1}, &m);
    EXPECT_EQ(p.x, v.x);
    EXPECT_EQ(p.y, v.y);
    EXPECT_EQ(p.z, v.z);
    EXPECT_EQ(v.w, 1);
    // d must differ from p only by sample()'s translation column (3, -2, 5).
    V3 d = m4MulDir(&m, 1, 2, 3);  // no translation
    EXPECT_NEAR(d.x, p.x - 3, 1e-5f);
    EXPECT_NEAR(d.y, p.y + 2, 1e-5f);
    EXPECT_NEAR(d.z, p.z - 5, 1e-5f);

    M4 w;
    // Column-major load: column 2 is (0, 0, 1, 1), so w' equals z; column 3 is zero, so no
    // constant is added.
    m4Load(&w, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0);  // w' = z
    // (4, 6, 2) gives w' = 2, so each coordinate is halved.
    expectV3Near(m4MulPos(&w, 4, 6, 2), 2, 3, 1, 0);                // divided by 2
    // With w' = 0 the division is skipped and the coordinates come back unchanged.
    expectV3Near(m4MulPos(&w, 4, 6, 0), 4, 6, 0, 0);                // w' = 0: undivided
    expectV3Near(m4MulPos(&w, 4, 6, 1), 4, 6, 1, 0);                // w' = 1
    // m4MulDir leaves out the translation but still divides by w', here z = 2.
    expectV3Near(m4MulDir(&w, 4, 6, 2), 2, 3, 1, 0);
    // m4MulVec returns all four components undivided. w is 2 because column 3 is zero, so the
    // input's 7 does not count.
    V4 r = m4MulVec(V4{4, 6, 2, 7}, &w);
    EXPECT_EQ(r.x, 4);
    EXPECT_EQ(r.y, 6);
    EXPECT_EQ(r.z, 2);
    EXPECT_EQ(r.w, 2);
}

// sample() has bottom row (0, 0, 0, 1), so m4LoadInverse must give the affine result bit for bit.
TEST(Matrix, Inverses) {
    M4 id = M4_IDENTITY, m = sample(), inv, check;
    // Affine: the general loader takes the affine path for a (0, 0, 0, 1) bottom row.
    ASSERT_TRUE(m4LoadInverseAffine(&inv, m));
    m4LoadProduct(&check, inv, m);
    expectM4(check, id, 1e-5f);
    M4 inv2;
    ASSERT_TRUE(m4LoadInverse(&inv2, m));
    expectM4(inv2, inv);
    // The affine inverse ignores the bottom row.
    M4 skew = m;
    // In column-major order, elements 3 and 15 are the first and last entries of the bottom row.
    skew[3] = 5;
    skew[15] = 2;
    ASSERT_TRUE(m4LoadInverseAffine(&inv2, skew));
    expectM4(inv2, inv);

    // Bottom row (0, 0, 0, 1.5): the general path gives the true inverse.
    M4 g;
    // Diagonal (2, 1, 4), translation (1, 2, 3) and 1.5 in the bottom-right corner.
    m4Load(&g, 2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 4, 0, 1, 2, 3, 1.5f);
    ASSERT_TRUE(m4LoadInverse(&inv, g));
    m4LoadProduct(&check, g, inv);
    expectM4(check, id, 1e-6f);
    M4 h = g;
    // m4Invert must return true and write the same inverse as the loader; inverting twice gives g
    // back within 1e-6.
    EXPECT_TRUE(m4Invert(&h));
    expectM4(h, inv);
    EXPECT_TRUE(m4Invert(&h));
    expectM4(h, g, 1e-6f);
    // A projection (no affine bottom row) inverts as well.
    M4 pr;
    // The perspective bottom row is (0, 0, -1, 0), which is not affine, so this goes through the
    // general path.
    m4LoadPerspective(&pr, 60, 1.5f, 1, 100);
    ASSERT_TRUE(m4LoadInverse(&inv, pr));
    m4LoadProduct(&check, pr, inv);
    expectM4(check, id, 1e-5f);

    // Singular: false, target untouched.
    M4 sing, keep;
    // Columns 0 and 1 are (1, 2, 3, 4) and (2, 4, 6, 8), which are proportional, so the
    // determinant is 0.
    m4Load(&sing, 1, 2, 3, 4, 2, 4, 6, 8, 0, 1, 0, 0, 0, 0, 1, 2);
    // A target filled with 9s shows that a failed inverse writes nothing.
    m4Load(&keep, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9);
    M4 out = keep;
    EXPECT_FALSE(m4LoadInverse(&out, sing));
    EXPECT_TRUE(sameBits(out, keep));
    M4 s2 = sing;
    EXPECT_FALSE(m4Invert(&s2));
    EXPECT_TRUE(sameBits(s2, sing));
    // Affine with a tiny 3 x 3 block: determinant 1e-9 is below 1e-8.
    M4 tiny;
    m4LoadScaling(&tiny, 1e-3f, 1e-3f, 1e-3f);
    out = keep;
    // A scale of 1e-3 on each axis gives a 3 x 3 determinant of 1e-9.
    EXPECT_FALSE(m4LoadInverseAffine(&out, tiny));
    EXPECT_TRUE(sameBits(out, keep));
    EXPECT_FALSE(m4InvertAffine(&tiny));
    // A failed in-place inverse must leave the scale untouched.
    EXPECT_EQ(tiny[0], 1e-3f);
    M4 aff = sample();
    // The in-place affine inverse must match the loader's inverse exactly.
    EXPECT_TRUE(m4InvertAffine(&aff));
    ASSERT_TRUE(m4LoadInverseAffine(&inv, sample()));
    expectM4(aff, inv);
}

TEST(Matrix3, LoadersAndProducts) {
    M3 m;
    EXPECT_EQ(m3Load(&m, 1, 2, 3, 4, 5, 6, 7, 8, 9), &m);
    for (int i = 0; i < 9; i++) EXPECT_EQ(m[i], i + 1);
    // m3Scale multiplies column 0 by 2, column 1 by 3 and column 2 by 4 (for example 4 * 3 = 12),
    // the same as a scaling matrix on the right.
    EXPECT_EQ(m3Scale(&m, 2, 3, 4), &m);
    expectM3(m, {2, 4, 6, 12, 15, 18, 28, 32, 36}, 0);
    // Every element is halved, so 15 becomes 7.5.
    m3ScaleUniform(&m, 0.5);
    expectM3(m, {1, 2, 3, 6, 7.5, 9, 14, 16, 18}, 0);
    expectM3(*m3LoadIdentity(&m), {1, 0, 0, 0, 1, 0, 0, 0, 1}, 0);
    expectM3(*m3LoadScaling(&m, 2, 3, 4), {2, 0, 0, 0, 3, 0, 0, 0, 4}, 0);
    expectM3(*m3LoadUniformScaling(&m, 5), {5, 0, 0, 0, 5, 0, 0, 0, 5}, 0);
    m3Load(&m, 1, 2, 3, 4, 5, 6, 7, 8, 9);
    M3 t;
    expectM3(*m3LoadTranspose(&t, m), {1, 4, 7, 2, 5, 8, 3, 6, 9}, 0);
    m3Transpose(&m);
    expectM3(m, t.m, 0);

    M3 a;
    m3Load(&a, 2, 0.5, 1, 1, 3, 0.2, 0.3, 1, 4);
    // a's columns are (2, 0.5, 1), (1, 3, 0.2) and (0.3, 1, 4), so x = 2 + 2 + 0.9 = 4.9, y = 0.5
    // + 6 + 3 = 9.5 and z = 1 + 0.4 + 12 = 13.4.
    expectV3Near(m3MulVec(&a, 1, 2, 3), 4.9f, 9.5f, 13.4f, 1e-6f);

    // Rotations: counter-clockwise, and the axis form agrees with the axis loaders.
    M3 r, ax;
    m3LoadRotationZ(&r, 90);
    expectV3Near(m3MulVec(&r, 1, 0, 0), 0, 1, 0, 1e-12f);
    m3LoadRotationX(&r, 90);
    expectV3Near(m3MulVec(&r, 0, 1, 0), 0, 0, 1, 1e-12f);
    m3LoadRotationY(&r, 90);
    expectV3Near(m3MulVec(&r, 0, 0, 1), 1, 0, 0, 1e-12f);
    // Axis (0, 3, 0) normalises to y, so the result must match m3LoadRotationY within 1e-15.
    m3LoadRotation(&ax, 90, V3{0, 3, 0});
    expectM3(ax, r.m, 1e-15);

    // In place: on the right.
    M3 base, x, expected;
    // Each in-place rotation below is compared exactly with base times the loaded rotation.
    m3Load(&base, 1, 2, 0, -1, 1, 3, 2, 0, 1);
    m3LoadRotation(&x, 35, V3{1, 2, 2});
    m3LoadProduct(&expected, base, x);
    m = base;
    m3Rotate(&m, 35, V3{1, 2, 2});
    expectM3(m, expected.m, 0);
    m3LoadRotationZ(&x, 35);
    m3LoadProduct(&expected, base, x);
    m = base;
    m3RotateZ(&m, 35);
    expectM3(m, expected.m, 0);
    m3LoadRotationX(&x, 35);
    m3LoadProduct(&expected, base, x);
    m = base;
    m3RotateX(&m, 35);
    expectM3(m, expected.m, 0);
    m3LoadRotationY(&x, 35);
    m3LoadProduct(&expected, base, x);
    m = base;
    m3RotateY(&m, 35);
    expectM3(m, expected.m, 0);
    m = base;
    // m3Mul with the last loaded x, the rotation about y, must give that same right-hand product.
    m3Mul(&m, x);
    expectM3(m, expected.m, 0);
    // Hand-computed: column j of a x b is a times column j of b.
    M3 p, q;
    m3Load(&p, 1, 2, 3, 4, 5, 6, 7, 8, 9);
    // q's columns are (0, 1, 0), (0, 0, 2) and (1, 0, 0), so the product's columns are p's column
    // 1, twice its column 2, and its column 0. The output aliases the first operand.
    m3Load(&q, 0, 1, 0, 0, 0, 2, 1, 0, 0);
    m3LoadProduct(&p, p, q);
    expectM3(p, {4, 5, 6, 14, 16, 18, 1, 2, 3}, 0);
}

TEST(Matrix3, Inverse) {
    M3 a, inv, check;
    m3Load(&a, 2, 0.5, 1, 1, 3, 0.2, 0.3, 1, 4);
    // a times the inverse must give the identity within 1e-14, and m3Invert must give the same
    // doubles exactly.
    ASSERT_TRUE(m3LoadInverse(&inv, a));
    m3LoadProduct(&check, a, inv);
    expectM3(check, M3_IDENTITY.m, 1e-14);
    M3 b = a;
    EXPECT_TRUE(m3Invert(&b));
    expectM3(b, inv.m, 0);
    M3 sing, keep, out;
    // Columns (1, 2, 3) and (2, 4, 6) are proportional, so the matrix is singular and the target
    // keeps its 7s.
    m3Load(&sing, 1, 2, 3, 2, 4, 6, 0, 1, 1);
    m3Load(&keep, 7, 7, 7, 7, 7, 7, 7, 7, 7);
    out = keep;
    EXPECT_FALSE(m3LoadInverse(&out, sing));
    expectM3(out, keep.m, 0);
    EXPECT_FALSE(m3Invert(&sing));
    expectM3(sing, {1, 2, 3, 2, 4, 6, 0, 1, 1}, 0);
}

TEST(Matrix3, AxisAngle) {
    M3 r;
    V3 axis = {9, 9, 9};
    // Axis (1, 2, 3) divided by sqrt(14) is about (0.26726, 0.53452, 0.80178), and it must come
    // back together with the angle 120.
    m3LoadRotation(&r, 120, V3{1, 2, 3});
    EXPECT_NEAR(m3ToAxisAngle(&r, 1, &axis), 120, 1e-9);
    expectV3Near(axis, 0.26726f, 0.53452f, 0.80178f, 1e-5f);

    axis = {9, 9, 9};
    m3LoadRotation(&r, 0.5, V3{1, 2, 3});
    // With 1 as the second argument, a 0.5 degree rotation returns 0 and leaves the axis alone;
    // with 0.1 the same rotation reports 0.5.
    EXPECT_EQ(m3ToAxisAngle(&r, 1, &axis), 0);
    expectV3Near(axis, 9, 9, 9, 0);  // untouched
    EXPECT_NEAR(m3ToAxisAngle(&r, 0.1, &axis), 0.5, 1e-9);

    m3LoadRotation(&r, 180, V3{1, 2, 3});
    // A half turn returns 0 with argument 1, and the identity returns 0 even with argument 0.
    EXPECT_EQ(m3ToAxisAngle(&r, 1, &axis), 0);
    EXPECT_EQ(m3ToAxisAngle(&M3_IDENTITY, 0, &axis), 0);

    M3 from, to;
    m3LoadRotationX(&from, 90);
    m3LoadRotationY(&to, 90);
    // Going from a 90 degree turn about x to one about y is a 120 degree turn about (-1, 1, 1) /
    // sqrt(3).
    EXPECT_NEAR(m3ComputeAxisAngle(&from, to, 1, &axis), 120, 1e-9);
    expectV3Near(axis, -0.57735f, 0.57735f, 0.57735f, 1e-5f);
}

TEST(Matrix3, SlerpReachesTheTarget) {
    M3 from, to, m;
    m3LoadRotationX(&from, 90);
    m3LoadRotationY(&to, 90);
    m = from;
    m3Slerp(&m, to, 0.5);
    expectM3(m, {2 / 3.0, 1 / 3.0, -2 / 3.0, 1 / 3.0, 2 / 3.0, 2 / 3.0, 2 / 3.0, -2 / 3.0, 1 / 3.0}, 1e-6);

    m = from;
    // t = 0 must leave from exactly, and t = 1 must land exactly on to.
    m3Slerp(&m, to, 0);
    expectM3(m, from.m, 0);
    m3Slerp(&m, to, 1);
    expectM3(m, to.m, 0);

    // Each t leaves (1 - t) of the turn, so the last step before t = 1 is a small one.
    double previous = 1e9;
    for (double t : {0.1, 0.25, 0.5, 0.75, 0.9, 0.99, 0.999}) {
        m = from;
        m3Slerp(&m, to, t);
        V3 axis;
        // The remaining turn is measured with a 1e-8 threshold, so even the small angle left at t
        // = 0.999 is reported.
        double left = m3ComputeAxisAngle(&m, to, 1e-8, &axis);
        // At t = 0.75 the remaining turn must be 0.25 * 120 = 30 degrees.
        EXPECT_NEAR(left, (1 - t) * 120, 1e-4) << t;
        double d = distance(m, to);
        // The distance to the target must shrink strictly as t grows.
        EXPECT_LT(d, previous) << t;
        previous = d;
    }
    EXPECT_LT(previous, 0.005);  // t = 0.999: nearly at the target, no jump at t = 1

    // About a common axis it is the plain angle interpolation.
    M3 z10, z70, z40;
    m3LoadRotationZ(&z10, 10);
    m3LoadRotationZ(&z70, 70);
    m3LoadRotationZ(&z40, 40);
    // Both rotations share the z axis, so half way between 10 and 70 must be 40.
    m3Slerp(&z10, z70, 0.5);
    expectM3(z10, z40.m, 1e-6);

    // Identical rotations: nothing to turn.
    m = from;
    // Slerping toward an equal rotation must leave m exactly unchanged.
    m3Slerp(&m, from, 0.5);
    expectM3(m, from.m, 0);
}

TEST(Matrix3, Orthonormalize) {
    auto dot = [](V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
    auto cross = [](V3 a, V3 b) {
        return V3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    };
    // Each code's three hex digits are a permutation of 0, 1 and 2; bits 8 to 11 give the index of
    // the kept vector.
    for (uint32_t code : {0x201u, 0x012u, 0x120u, 0x021u, 0x102u, 0x210u}) {
        V3 v[3] = {{1, 0.2f, 0.1f}, {0.3f, 2, -0.2f}, {0.1f, 0.4f, 3}};
        // A copy of the kept vector is taken before the call, to check its direction afterwards.
        V3 kept = v[(code >> 8) & 15];
        m3Orthonormalize(v, code);
        for (int i = 0; i < 3; i++) EXPECT_NEAR(dot(v[i], v[i]), 1, 1e-6f) << code;
        EXPECT_NEAR(dot(v[0], v[1]), 0, 1e-6f) << code;
        EXPECT_NEAR(dot(v[0], v[2]), 0, 1e-6f) << code;
        EXPECT_NEAR(dot(v[1], v[2]), 0, 1e-6f) << code;
        // Whatever the code, the result must be right-handed: v0 x v1 = v2.
        V3 c = cross(v[0], v[1]);  // right-handed in index order
        expectV3Near(c, v[2].x, v[2].y, v[2].z, 1e-6f);
        // The kept vector keeps its direction.
        float k = std::sqrt(dot(kept, kept));
        // Dividing by the original length turns the copy into a unit vector, so only direction is
        // compared.
        expectV3Near(v[(code >> 8) & 15], kept.x / k, kept.y / k, kept.z / k, 1e-6f);
    }
    // Kept 2, straightened 0, rebuilt 1: vector 1 = vector 2 x vector 0.
    V3 v[3] = {{1, 1, 0}, {5, 5, 5}, {0, 0, 2}};
    // (0, 0, 2) is kept and becomes (0, 0, 1). (1, 1, 0) is already perpendicular to it, so it is
    // only normalised. v1 = (0, 0, 1) x (0.707, 0.707, 0) = (-0.707, 0.707, 0), and its old value
    // (5, 5, 5) has no effect.
    m3Orthonormalize(v, 0x201);
    expectV3Near(v[2], 0, 0, 1, 0);
    expectV3Near(v[0], 0.70710678f, 0.70710678f, 0, 1e-7f);
    expectV3Near(v[1], -0.70710678f, 0.70710678f, 0, 1e-7f);
    // A code that is not three distinct indices 0 to 2 changes nothing.
    for (uint32_t bad : {0x013u, 0x011u, 0x300u, 0xF21u}) {
        // 0x013 has index 3, 0x011 repeats 1, 0x300 has a 3 and repeats 0, and 0xF21 has F as its
        // kept digit. Each must leave the vectors exactly as given.
        V3 w[3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
        m3Orthonormalize(w, bad);
        expectV3Near(w[0], 1, 2, 3, 0);
        expectV3Near(w[1], 4, 5, 6, 0);
        expectV3Near(w[2], 7, 8, 9, 0);
    }
}
