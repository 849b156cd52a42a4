/*
 * Builds, combines, inverts and applies column-major 4 x 4 float and 3 x 3 double matrices, and
 * reads axis and angle from 3 x 3 rotations. Loaders write a fresh matrix into out. Each in-place
 * operation either works directly on columns (translate, scale) or builds X with its loader in a
 * temporary and right-multiplies through product or product3. Float products run on four-lane
 * vectors through col, setCol and combine, while determinants, inverses and axis rotations go
 * through small double-precision templates shared by both sizes. Results are assembled in locals
 * or from by-value copies before out is written, so out may alias an input.
 */
#include "Vorn/src/math/Matrix.h"

#include <cmath>
#include <cstring>

static const char VORN_SRC[] = "src/math/Matrix";

const M4 M4_IDENTITY = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
const M3 M3_IDENTITY = {{1, 0, 0, 0, 1, 0, 0, 0, 1}};

namespace {
constexpr double DEG_TO_RAD = 0.017453292519943295;
constexpr double RAD_TO_DEG = 57.29577951308232;

// Products work column by column on four-float vectors; sums run left to right, and
// -ffp-contract=off keeps them free of fused multiply-adds.
typedef float F4 __attribute__((vector_size(16)));

inline F4 col(const M4 &m, int c) {
    F4 v;
    // memcpy moves the four floats of column c into a vector without casting the float array's
    // pointer; M4's 16-byte alignment matches the vector's size.
    std::memcpy(&v, &m.m[4 * c], sizeof v);
    return v;
}
inline void setCol(M4 &m, int c, F4 v) { std::memcpy(&m.m[4 * c], &v, sizeof v); }

// a0 x + a1 y + a2 z + a3 w for the columns a0..a3 of a.
inline F4 combine(const M4 &a, float x, float y, float z, float w) {
    // The matrix-vector product a x (x, y, z, w), one lane per row.
    return col(a, 0) * x + col(a, 1) * y + col(a, 2) * z + col(a, 3) * w;
}

inline M4 product(const M4 &a, const M4 &b) {
    M4 r;
    // Column j of a x b is a applied to column j of b; r is a local, so callers may assign the
    // result over a or b.
    for (int j = 0; j < 4; j++) setCol(r, j, combine(a, b.m[4 * j], b.m[4 * j + 1], b.m[4 * j + 2], b.m[4 * j + 3]));
    return r;
}

inline M3 product3(const M3 &a, const M3 &b) {
    M3 r;
    for (int j = 0; j < 3; j++)
        for (int i = 0; i < 3; i++) r.m[3 * j + i] = a.m[i] * b.m[3 * j] + a.m[3 + i] * b.m[3 * j + 1] + a.m[6 + i] * b.m[3 * j + 2];
    return r;
}

inline float radiansF(double degrees) { return float(degrees * DEG_TO_RAD); }

// Determinant of the 3 x 3 matrix with elements e(r, c).
template <class E> double det3(E e) {
    // Expansion along row 0; e may read an M3, an M4's 3 x 3 block or a minor, as long as it
    // returns element (row, column).
    return e(0, 0) * (e(1, 1) * e(2, 2) - e(1, 2) * e(2, 1)) - e(0, 1) * (e(1, 0) * e(2, 2) - e(1, 2) * e(2, 0)) +
           e(0, 2) * (e(1, 0) * e(2, 1) - e(1, 1) * e(2, 0));
}

// Inverse of the 3 x 3 matrix a(r, c) by cofactors, in double: inv(r, c) = cof(c, r) / d.
// Fills inv and returns true only when accept(determinant) holds.
template <class E, class Accept> bool invert3(E a, double inv[3][3], Accept accept) {
    double d = det3(a);
    if (!accept(d)) return false;
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++) {
            // Cofactor of a(c, r): the minor without row c and column r, cyclic indices give the sign.
            int r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
            // The cyclic order supplies the sign: r = 0, c = 1 gives a(2,1) a(0,2) - a(2,2)
            // a(0,1), the signed cofactor of a(1, 0).
            inv[r][c] = (a(r1, c1) * a(r2, c2) - a(r1, c2) * a(r2, c1)) / d;
        }
    return true;
}

bool affineInverse(M4 *out, const M4 &a) {
    // Only the upper-left 3 x 3 block goes through e; with the translation below, that is all of a
    // this inverse reads.
    auto e = [&](int r, int c) { return double(a.m[4 * c + r]); };
    double inv[3][3];
    // A NaN determinant is not below the limit: NaN input gives NaN elements.
    if (!invert3(e, inv, [](double d) { return !(std::fabs(d) < 1e-8); })) return false;
    // The inverse of [A t; 0 1] is [inverse(A), -inverse(A) t; 0 1], so only A and t are needed.
    double t[3] = {a.m[12], a.m[13], a.m[14]};
    // Assembled in a local and copied at the end, because m4InvertAffine passes the same matrix as
    // out and a.
    M4 r;
    for (int c = 0; c < 3; c++) {
        for (int rr = 0; rr < 3; rr++) r.m[4 * c + rr] = float(inv[rr][c]);
        r.m[4 * c + 3] = 0;
    }
    for (int rr = 0; rr < 3; rr++) r.m[12 + rr] = float(-(inv[rr][0] * t[0] + inv[rr][1] * t[1] + inv[rr][2] * t[2]));
    r.m[15] = 1;
    *out = r;
    return true;
}

bool generalInverse(M4 *out, const M4 &a) {
    // Bottom row 0, 0, 0, 1 marks an affine matrix, handled by the 3 x 3 route.
    if (a.m[3] == 0 && a.m[7] == 0 && a.m[11] == 0 && a.m[15] == 1) return affineInverse(out, a);
    // Cofactor (r, c): the determinant of the minor without row r and column c, signed.
    double cof[4][4];
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) {
            auto minor = [&](int i, int j) {
                // Indices at or beyond the removed row or column shift by one: for r = 1, i = 0,
                // 1, 2 read rows 0, 2, 3.
                int rr = i < r ? i : i + 1, cc = j < c ? j : j + 1;
                return double(a.m[4 * cc + rr]);
            };
            double m = det3(minor);
            cof[r][c] = ((r + c) & 1) ? -m : m;
        }
    double d = 0;
    // a.m[4c] is row 0, column c, so this is the expansion along row 0.
    for (int c = 0; c < 4; c++) d += double(a.m[4 * c]) * cof[0][c];
    // A NaN determinant passes this test and produces NaN elements.
    if (std::fabs(d) <= 1e-8) return false;
    // A local again, so m4Invert can pass *m as both out and a, and *out stays untouched on
    // rejection.
    M4 res;
    // inverse(r, c) = cof(c, r) / d
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) res.m[4 * c + r] = float(cof[c][r] / d);
    *out = res;
    return true;
}

// The nine rotation elements about a normalised axis, handed to set(row, column, value).
template <class T, class Set> void axisRotation(T c, T s, T x, T y, T z, Set set) {
    // Rodrigues' rotation formula with k = 1 - cos. For the axis (0, 0, 1) it reduces to the Z
    // rotation: set(1, 0, s) and set(0, 1, -s).
    T k = 1 - c;
    set(0, 0, c + k * x * x);
    set(1, 0, k * x * y + s * z);
    set(2, 0, k * x * z - s * y);
    set(0, 1, k * x * y - s * z);
    set(1, 1, c + k * y * y);
    set(2, 1, k * y * z + s * x);
    set(0, 2, k * x * z + s * y);
    set(1, 2, k * y * z - s * x);
    set(2, 2, c + k * z * z);
}
}  // namespace

// ---------------------------------------------------------------- M4 loaders

M4 *m4Load(M4 *out, float a0, float a1, float a2, float a3, float a4, float a5, float a6, float a7, float a8,
           float a9, float a10, float a11, float a12, float a13, float a14, float a15) {
    *out = M4{{a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15}};
    return out;
}

M4 *m4Load4(M4 *out, V4 c0, V4 c1, V4 c2, V4 c3) {
    // m4Load takes its arguments column by column, so each V4 fills one column.
    return m4Load(out, c0.x, c0.y, c0.z, c0.w, c1.x, c1.y, c1.z, c1.w, c2.x, c2.y, c2.z, c2.w, c3.x, c3.y, c3.z, c3.w);
}

M4 *m4LoadIdentity(M4 *out) {
    *out = M4_IDENTITY;
    return out;
}

M4 *m4LoadTranslation(M4 *out, float x, float y, float z) {
    *out = M4_IDENTITY;
    out->m[12] = x;
    out->m[13] = y;
    out->m[14] = z;
    return out;
}
M4 *m4LoadTranslationV2(M4 *out, V2 v) { return m4LoadTranslation(out, v.x, v.y, 0); }
M4 *m4LoadTranslationV3(M4 *out, V3 v) { return m4LoadTranslation(out, v.x, v.y, v.z); }
M4 *m4LoadTranslationV4(M4 *out, V4 v) {
    m4LoadTranslation(out, v.x, v.y, v.z);
    out->m[15] = v.w;
    return out;
}

M4 *m4LoadUniformScaling(M4 *out, float s) { return m4LoadScaling(out, s, s, s); }
M4 *m4LoadScaling(M4 *out, float x, float y, float z) {
    *out = M4_IDENTITY;
    out->m[0] = x;
    out->m[5] = y;
    out->m[10] = z;
    return out;
}

void m4LoadRotationX(M4 *out, double degrees) {
    float a = radiansF(degrees), c = std::cos(a), s = std::sin(a);
    *out = M4_IDENTITY;
    // Column 1, the image of y, becomes (0, c, s): at 90 degrees y turns onto z.
    out->m[5] = c;
    out->m[6] = s;
    out->m[9] = -s;
    out->m[10] = c;
}
void m4LoadRotationY(M4 *out, double degrees) {
    float a = radiansF(degrees), c = std::cos(a), s = std::sin(a);
    *out = M4_IDENTITY;
    out->m[0] = c;
    // Column 0 becomes (c, 0, -s): at 90 degrees x turns onto -z, the right-handed sense about y.
    out->m[2] = -s;
    out->m[8] = s;
    out->m[10] = c;
}
void m4LoadRotationZ(M4 *out, double degrees) {
    float a = radiansF(degrees), c = std::cos(a), s = std::sin(a);
    *out = M4_IDENTITY;
    out->m[0] = c;
    // Column 0 becomes (c, s, 0): at 90 degrees x turns onto y.
    out->m[1] = s;
    out->m[4] = -s;
    out->m[5] = c;
}

void m4LoadRotation(M4 *out, float degrees, float x, float y, float z) {
    // A zero axis makes l zero, and every rotation element NaN.
    float l = float(std::sqrt(double(x) * x + double(y) * y + double(z) * z));
    x /= l;
    y /= l;
    z /= l;
    float a = radiansF(degrees), c = std::cos(a), s = std::sin(a);
    M4 r = M4_IDENTITY;
    axisRotation<float>(c, s, x, y, z, [&](int row, int column, float v) { r.m[4 * column + row] = v; });
    *out = r;
}

M4 *m4LoadOrtho(M4 *out, float l, float r, float b, float t, float n, float f) {
    *out = M4{};
    // Maps left..right and bottom..top to -1..1; 2 / (n - f) sends eye z = -n to -1 and z = -f to
    // +1.
    out->m[0] = 2 / (r - l);
    out->m[5] = 2 / (t - b);
    out->m[10] = 2 / (n - f);
    out->m[12] = -(r + l) / (r - l);
    out->m[13] = -(t + b) / (t - b);
    out->m[14] = -(f + n) / (f - n);
    out->m[15] = 1;
    return out;
}

void m4LoadPerspective(M4 *out, float fovy, float aspect, float n, float f) {
    // With fovy = 90, g = 1, so m[5] = 1 and m[0] = 1 / aspect.
    float g = std::tan(radiansF(fovy / 2.0));
    *out = M4{};
    out->m[0] = (1 / g) / aspect;
    out->m[5] = 1 / g;
    out->m[10] = (n + f) / (n - f);
    // m[15] stays 0 and this puts -z into w for the perspective divide.
    out->m[11] = -1;
    out->m[14] = 2 * n * f / (n - f);
}

M4 *m4LoadFrustum(M4 *out, float l, float r, float b, float t, float n, float f) {
    *out = M4{};
    // The near-plane window [l, r] x [b, t] maps to -1..1, with m[11] = -1 again making w = -z.
    out->m[0] = 2 * n / (r - l);
    out->m[5] = 2 * n / (t - b);
    out->m[8] = (r + l) / (r - l);
    out->m[9] = (t + b) / (t - b);
    out->m[10] = -(f + n) / (f - n);
    out->m[11] = -1;
    out->m[14] = -2 * f * n / (f - n);
    return out;
}

M4 *m4LoadLookAt(M4 *out, float eyeX, float eyeY, float eyeZ, float centreX, float centreY, float centreZ,
                 float upX, float upY, float upZ) {
    V3 e = {eyeX, eyeY, eyeZ};
    V3 f = {centreX - eyeX, centreY - eyeY, centreZ - eyeZ};
    float fl = float(std::sqrt(double(f.x) * f.x + double(f.y) * f.y + double(f.z) * f.z));
    // Eye equal to centre gives length 0 and NaN elements.
    f = {f.x / fl, f.y / fl, f.z / fl};
    V3 s = {upY * f.z - upZ * f.y, upZ * f.x - upX * f.z, upX * f.y - upY * f.x};
    float sl = float(std::sqrt(double(s.x) * s.x + double(s.y) * s.y + double(s.z) * s.z));
    // An up vector parallel to the view direction gives a zero side vector and NaN elements.
    s = {s.x / sl, s.y / sl, s.z / sl};
    // f and s are unit vectors at right angles, so v needs no normalising. Rows 0 to 2 are s, v
    // and -f, and column 3 is minus that rotation applied to the eye, taking the eye to the
    // origin.
    V3 v = {f.y * s.z - f.z * s.y, f.z * s.x - f.x * s.z, f.x * s.y - f.y * s.x};
    *out = M4{{s.x, v.x, -f.x, 0, s.y, v.y, -f.y, 0, s.z, v.z, -f.z, 0,
               -(s.x * e.x + s.y * e.y + s.z * e.z), -(v.x * e.x + v.y * e.y + v.z * e.z),
               f.x * e.x + f.y * e.y + f.z * e.z, 1}};
    return out;
}

M4 *m4LoadTranspose(M4 *out, M4 a) {
    // a is a copy, so out may be the matrix it came from, as in m4Transpose.
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) out->m[4 * c + r] = a.m[4 * r + c];
    return out;
}

bool m4LoadInverseAffine(M4 *out, M4 a) { return affineInverse(out, a); }
bool m4LoadInverse(M4 *out, M4 a) { return generalInverse(out, a); }

M4 *m4LoadProduct(M4 *out, M4 a, M4 b) {
    *out = product(a, b);
    return out;
}

// ---------------------------------------------------------------- M4 in place

M4 *m4Mul(M4 *m, M4 b) {
    *m = product(*m, b);
    return m;
}

M4 *m4Translate(M4 *m, float x, float y, float z) {
    // m x T changes only column 3, which becomes m applied to (x, y, z, 1); from the identity that
    // is (x, y, z, 1).
    setCol(*m, 3, combine(*m, x, y, z, 1));
    return m;
}
M4 *m4TranslateV2(M4 *m, V2 v) { return m4Translate(m, v.x, v.y, 0); }
M4 *m4TranslateV3(M4 *m, V3 v) { return m4Translate(m, v.x, v.y, v.z); }
M4 *m4TranslateV4(M4 *m, V4 v) {
    setCol(*m, 3, combine(*m, v.x, v.y, v.z, v.w));
    return m;
}

M4 *m4ScaleUniform(M4 *m, float s) { return m4Scale(m, s, s, s); }
M4 *m4Scale(M4 *m, float x, float y, float z) {
    // m x S scales columns 0 to 2; the translation column is untouched.
    setCol(*m, 0, col(*m, 0) * x);
    setCol(*m, 1, col(*m, 1) * y);
    setCol(*m, 2, col(*m, 2) * z);
    return m;
}

void m4RotateX(M4 *m, double degrees) {
    // The pattern of every rotate and projection call here: the loader builds X in a local, then m
    // becomes m x X.
    M4 r;
    m4LoadRotationX(&r, degrees);
    *m = product(*m, r);
}
void m4RotateY(M4 *m, double degrees) {
    M4 r;
    m4LoadRotationY(&r, degrees);
    *m = product(*m, r);
}
void m4RotateZ(M4 *m, double degrees) {
    M4 r;
    m4LoadRotationZ(&r, degrees);
    *m = product(*m, r);
}
void m4Rotate(M4 *m, double degrees, V3 axis) {
    M4 r;
    m4LoadRotation(&r, float(degrees), axis.x, axis.y, axis.z);
    *m = product(*m, r);
}

void m4Ortho(M4 *m, float left, float right, float bottom, float top, float zNear, float zFar) {
    M4 r;
    m4LoadOrtho(&r, left, right, bottom, top, zNear, zFar);
    *m = product(*m, r);
}
void m4Perspective(M4 *m, float fovy, float aspect, float zNear, float zFar) {
    M4 r;
    m4LoadPerspective(&r, fovy, aspect, zNear, zFar);
    *m = product(*m, r);
}
void m4Frustum(M4 *m, float left, float right, float bottom, float top, float zNear, float zFar) {
    M4 r;
    m4LoadFrustum(&r, left, right, bottom, top, zNear, zFar);
    *m = product(*m, r);
}
void m4LookAt(M4 *m, float eyeX, float eyeY, float eyeZ, float centreX, float centreY, float centreZ, float upX,
              float upY, float upZ) {
    M4 r;
    m4LoadLookAt(&r, eyeX, eyeY, eyeZ, centreX, centreY, centreZ, upX, upY, upZ);
    *m = product(*m, r);
}

M4 *m4Transpose(M4 *m) { return m4LoadTranspose(m, *m); }
// generalInverse works in a local, so *m may be both target and source.
bool m4Invert(M4 *m) { return generalInverse(m, *m); }
bool m4InvertAffine(M4 *m) { return affineInverse(m, *m); }

// ---------------------------------------------------------------- M4 with vectors

namespace {
V3 projected(F4 r) {
    float w = r[3];
    // w of 0 marks a direction and w of 1 a plain point; any other w is divided through, so w = 2
    // halves x, y and z.
    if (w != 0 && w != 1) return {r[0] / w, r[1] / w, r[2] / w};
    return {r[0], r[1], r[2]};
}
}  // namespace

V3 m4MulPos(const M4 *m, float x, float y, float z) { return projected(combine(*m, x, y, z, 1)); }
V3 m4MulDir(const M4 *m, float x, float y, float z) { return projected(combine(*m, x, y, z, 0)); }

V4 m4MulVec(V4 v, const M4 *m) {
    F4 r = combine(*m, v.x, v.y, v.z, v.w);
    return {r[0], r[1], r[2], r[3]};
}

// ---------------------------------------------------------------- M3 loaders

M3 *m3Load(M3 *out, double a0, double a1, double a2, double a3, double a4, double a5, double a6, double a7,
           double a8) {
    *out = M3{{a0, a1, a2, a3, a4, a5, a6, a7, a8}};
    return out;
}

M3 *m3LoadIdentity(M3 *out) {
    *out = M3_IDENTITY;
    return out;
}
M3 *m3LoadUniformScaling(M3 *out, double s) { return m3LoadScaling(out, s, s, s); }
M3 *m3LoadScaling(M3 *out, double x, double y, double z) {
    *out = M3{{x, 0, 0, 0, y, 0, 0, 0, z}};
    return out;
}

void m3LoadRotationX(M3 *out, double degrees) {
    double a = degrees * DEG_TO_RAD, c = std::cos(a), s = std::sin(a);
    *out = M3{{1, 0, 0, 0, c, s, 0, -s, c}};
}
void m3LoadRotationY(M3 *out, double degrees) {
    double a = degrees * DEG_TO_RAD, c = std::cos(a), s = std::sin(a);
    *out = M3{{c, 0, -s, 0, 1, 0, s, 0, c}};
}
void m3LoadRotationZ(M3 *out, double degrees) {
    double a = degrees * DEG_TO_RAD, c = std::cos(a), s = std::sin(a);
    *out = M3{{c, s, 0, -s, c, 0, 0, 0, 1}};
}

void m3LoadRotation(M3 *out, double degrees, V3 axis) {
    double x = axis.x, y = axis.y, z = axis.z;
    double l = std::sqrt(x * x + y * y + z * z);
    x /= l;
    y /= l;
    z /= l;
    double a = degrees * DEG_TO_RAD, c = std::cos(a), s = std::sin(a);
    M3 r;
    axisRotation<double>(c, s, x, y, z, [&](int row, int column, double v) { r.m[3 * column + row] = v; });
    *out = r;
}

M3 *m3LoadTranspose(M3 *out, M3 a) {
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++) out->m[3 * c + r] = a.m[3 * r + c];
    return out;
}

bool m3LoadInverse(M3 *out, M3 a) {
    double inv[3][3];
    auto e = [&](int r, int c) { return a.m[3 * c + r]; };
    // Rejects at or below 1e-8; NaN is accepted and gives NaN. out is written only after
    // acceptance, and a is a copy.
    if (!invert3(e, inv, [](double d) { return !(std::fabs(d) <= 1e-8); })) return false;
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++) out->m[3 * c + r] = inv[r][c];
    return true;
}

M3 *m3LoadProduct(M3 *out, M3 a, M3 b) {
    *out = product3(a, b);
    return out;
}

// ---------------------------------------------------------------- M3 in place

M3 *m3Mul(M3 *m, M3 b) {
    *m = product3(*m, b);
    return m;
}

M3 *m3ScaleUniform(M3 *m, double s) {
    for (double &v : m->m) v *= s;
    return m;
}
M3 *m3Scale(M3 *m, double x, double y, double z) {
    for (int i = 0; i < 3; i++) {
        // Columns 0, 1 and 2 times x, y and z: m x diag(x, y, z).
        m->m[i] *= x;
        m->m[3 + i] *= y;
        m->m[6 + i] *= z;
    }
    return m;
}

void m3RotateX(M3 *m, double degrees) {
    M3 r;
    m3LoadRotationX(&r, degrees);
    *m = product3(*m, r);
}
void m3RotateY(M3 *m, double degrees) {
    M3 r;
    m3LoadRotationY(&r, degrees);
    *m = product3(*m, r);
}
void m3RotateZ(M3 *m, double degrees) {
    M3 r;
    m3LoadRotationZ(&r, degrees);
    *m = product3(*m, r);
}
void m3Rotate(M3 *m, double degrees, V3 axis) {
    M3 r;
    m3LoadRotation(&r, degrees, axis);
    *m = product3(*m, r);
}

M3 *m3Transpose(M3 *m) { return m3LoadTranspose(m, *m); }
bool m3Invert(M3 *m) { return m3LoadInverse(m, *m); }

V3 m3MulVec(const M3 *m, float x, float y, float z) {
    const double *a = m->m;
    return {float(a[0] * x + a[3] * y + a[6] * z), float(a[1] * x + a[4] * y + a[7] * z),
            float(a[2] * x + a[5] * y + a[8] * z)};
}

// ---------------------------------------------------------------- rotations

double m3ToAxisAngle(const M3 *m, double minAngle, V3 *axis) {
    const double *a = m->m;
    // For a rotation, cos(angle) = (trace - 1) / 2; the clamps keep rounding from taking acos
    // outside -1..1.
    double x = (a[0] + a[4] + a[8] - 1) / 2;
    double angle = x <= -1 ? 180 : x >= 1 ? 0 : std::acos(x) * RAD_TO_DEG;
    // Returns before axis is written.
    if (minAngle >= angle) return 0;
    // The antisymmetric part is 2 sin(angle) times the axis. A 90-degree Z rotation has a[1] = 1,
    // a[3] = -1, so v = (0, 0, 2) and the axis (0, 0, 1).
    V3 v = {float(a[5] - a[7]), float(a[6] - a[2]), float(a[1] - a[3])};
    *axis = v;
    double l = std::sqrt(double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z);
    // Near 0 or 180 degrees the sine is tiny; axis then already holds the unnormalised v.
    if (l < 1e-8) return 0;
    *axis = {float(v.x / l), float(v.y / l), float(v.z / l)};
    return angle;
}

double m3ComputeAxisAngle(const M3 *from, M3 to, double minAngle, V3 *axis) {
    M3 inv = *from;
    // For a rotation the inverse is the transpose; rel satisfies rel x from = to.
    m3Invert(&inv);
    M3 rel;
    m3LoadProduct(&rel, to, inv);
    return m3ToAxisAngle(&rel, minAngle, axis);
}

void m3Slerp(M3 *m, M3 target, double t) {
    if (t == 0) return;
    if (t == 1) {
        *m = target;
        return;
    }
    V3 axis;
    // Nearly equal matrices and half turns give 0 and leave m as it is; t = 0.5 on a 90-degree
    // turn applies 45 degrees.
    double angle = m3ComputeAxisAngle(m, target, 1e-8, &axis);
    if (angle == 0) return;
    // The axis and angle are those of target x inverse(m), a rotation applied after m, so
    // the partial turn goes on the left: m = R(t angle) x m reaches target at t = 1.
    M3 r;
    m3LoadRotation(&r, angle * t, axis);
    *m = product3(r, *m);
}

void m3Orthonormalize(V3 *vectors, uint32_t code) {
    // One index per nibble: 0x012 keeps vector 0, straightens vector 1 and rebuilds vector 2.
    uint32_t ka = (code >> 8) & 15, kb = (code >> 4) & 15, kc = code & 15;
    if (ka > 2 || kb > 2 || kc > 2 || ka == kb || kb == kc || ka == kc) return;
    auto normalise = [](V3 v) {
        float l = float(std::sqrt(double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z));
        return V3{v.x / l, v.y / l, v.z / l};
    };
    auto cross = [](V3 p, V3 q) {
        return V3{p.y * q.z - p.z * q.y, p.z * q.x - p.x * q.z, p.x * q.y - p.y * q.x};
    };
    V3 a = normalise(vectors[ka]);
    V3 b = vectors[kb];
    float d = a.x * b.x + a.y * b.y + a.z * b.z;
    // Removing b's component along the unit vector a leaves it at right angles to a before
    // normalising.
    b = normalise(V3{b.x - d * a.x, b.y - d * a.y, b.z - d * a.z});
    vectors[ka] = a;
    vectors[kb] = b;
    // For 0x012, v2 = v0 x v1; for 0x021, kb = 2 is not (0 + 1) % 3, so v1 = v2 x v0, again
    // right-handed.
    vectors[kc] = kb == (ka + 1) % 3 ? cross(a, b) : cross(b, a);
}
