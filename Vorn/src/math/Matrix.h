#pragma once
// Matrices: M4, 4 x 4 floats handed to OpenGL as they are (camera, projection, model and
// bone transforms), and M3, 3 x 3 doubles for bone rotations.
//
// Both are column-major: row r, column c is element 4c + r (M4) or 3c + r (M3). In an M4
// columns 0 to 2 are the images of the x, y and z axes and column 3 (12, 13, 14) the
// translation. Angles are in degrees; rotations are right-handed and counter-clockwise
// for positive angles looking from the positive axis towards the origin.
//
// Every in-place operation multiplies on the right: m = m x X, where X is what the loader
// of the same name with Load inserted builds, so X acts first on vectors, as on an OpenGL
// matrix stack. Matrices passed by value are copies, so out may be where they came from.
// Nothing allocates or raises: degenerate input gives NaN or infinite elements, and the
// inverses return false (leaving the target as it was) for singular matrices.
#include <cstdint>

#include "Vorn/src/math/Vector.h"

struct alignas(16) M4 {
    float m[16];
    float &operator[](int i) { return m[i]; }
    const float &operator[](int i) const { return m[i]; }
};

struct M3 {
    double m[9];
    double &operator[](int i) { return m[i]; }
    const double &operator[](int i) const { return m[i]; }
};

extern const M4 M4_IDENTITY;
extern const M3 M3_IDENTITY;

// ---------------------------------------------------------------- M4 loaders

M4 *m4Load(M4 *out, float a0, float a1, float a2, float a3, float a4, float a5, float a6, float a7, float a8,
           float a9, float a10, float a11, float a12, float a13, float a14, float a15);
M4 *m4Load4(M4 *out, V4 c0, V4 c1, V4 c2, V4 c3);  // the columns
M4 *m4LoadIdentity(M4 *out);
M4 *m4LoadTranslation(M4 *out, float x, float y, float z);
M4 *m4LoadTranslationV2(M4 *out, V2 v);
M4 *m4LoadTranslationV3(M4 *out, V3 v);
M4 *m4LoadTranslationV4(M4 *out, V4 v);  // column 3 = (x, y, z, w)
M4 *m4LoadUniformScaling(M4 *out, float s);
M4 *m4LoadScaling(M4 *out, float x, float y, float z);
// Sine and cosine in single precision of the angle converted to radians and rounded to float.
void m4LoadRotationX(M4 *out, double degrees);
void m4LoadRotationY(M4 *out, double degrees);
void m4LoadRotationZ(M4 *out, double degrees);
void m4LoadRotation(M4 *out, float degrees, float x, float y, float z);  // axis normalised first
M4 *m4LoadOrtho(M4 *out, float left, float right, float bottom, float top, float zNear, float zFar);
void m4LoadPerspective(M4 *out, float fovy, float aspect, float zNear, float zFar);
M4 *m4LoadFrustum(M4 *out, float left, float right, float bottom, float top, float zNear, float zFar);
// The view's side vector is up x forward, the mirror image of the usual forward x up: the
// x axis of the view is mirrored (scenes built for this camera rely on it).
M4 *m4LoadLookAt(M4 *out, float eyeX, float eyeY, float eyeZ, float centreX, float centreY, float centreZ,
                 float upX, float upY, float upZ);
M4 *m4LoadTranspose(M4 *out, M4 a);
bool m4LoadInverseAffine(M4 *out, M4 a);  // the bottom row of a is ignored
bool m4LoadInverse(M4 *out, M4 a);
M4 *m4LoadProduct(M4 *out, M4 a, M4 b);  // a x b

// ---------------------------------------------------------------- M4 in place

M4 *m4Mul(M4 *m, M4 b);
M4 *m4Translate(M4 *m, float x, float y, float z);
M4 *m4TranslateV2(M4 *m, V2 v);
M4 *m4TranslateV3(M4 *m, V3 v);
M4 *m4TranslateV4(M4 *m, V4 v);
M4 *m4ScaleUniform(M4 *m, float s);
M4 *m4Scale(M4 *m, float x, float y, float z);
void m4RotateX(M4 *m, double degrees);
void m4RotateY(M4 *m, double degrees);
void m4RotateZ(M4 *m, double degrees);
void m4Rotate(M4 *m, double degrees, V3 axis);
void m4Ortho(M4 *m, float left, float right, float bottom, float top, float zNear, float zFar);
void m4Perspective(M4 *m, float fovy, float aspect, float zNear, float zFar);
void m4Frustum(M4 *m, float left, float right, float bottom, float top, float zNear, float zFar);
void m4LookAt(M4 *m, float eyeX, float eyeY, float eyeZ, float centreX, float centreY, float centreZ, float upX,
              float upY, float upZ);
M4 *m4Transpose(M4 *m);
bool m4Invert(M4 *m);
bool m4InvertAffine(M4 *m);

// m x (x, y, z, 1) and m x (x, y, z, 0); divided by w' unless w' is 0 or 1.
V3 m4MulPos(const M4 *m, float x, float y, float z);
V3 m4MulDir(const M4 *m, float x, float y, float z);
V4 m4MulVec(V4 v, const M4 *m);  // m x v

// ---------------------------------------------------------------- M3

M3 *m3Load(M3 *out, double a0, double a1, double a2, double a3, double a4, double a5, double a6, double a7,
           double a8);
M3 *m3LoadIdentity(M3 *out);
M3 *m3LoadUniformScaling(M3 *out, double s);
M3 *m3LoadScaling(M3 *out, double x, double y, double z);
void m3LoadRotationX(M3 *out, double degrees);
void m3LoadRotationY(M3 *out, double degrees);
void m3LoadRotationZ(M3 *out, double degrees);
void m3LoadRotation(M3 *out, double degrees, V3 axis);
M3 *m3LoadTranspose(M3 *out, M3 a);
bool m3LoadInverse(M3 *out, M3 a);
M3 *m3LoadProduct(M3 *out, M3 a, M3 b);

M3 *m3Mul(M3 *m, M3 b);
M3 *m3ScaleUniform(M3 *m, double s);
M3 *m3Scale(M3 *m, double x, double y, double z);
void m3RotateX(M3 *m, double degrees);
void m3RotateY(M3 *m, double degrees);
void m3RotateZ(M3 *m, double degrees);
void m3Rotate(M3 *m, double degrees, V3 axis);
M3 *m3Transpose(M3 *m);
bool m3Invert(M3 *m);
V3 m3MulVec(const M3 *m, float x, float y, float z);

// Axis and angle (degrees) of the rotation m; 0 (axis untouched) when the angle is not
// above minAngle, and 0 at exactly 180 degrees, where the axis cannot be read off.
double m3ToAxisAngle(const M3 *m, double minAngle, V3 *axis);
// Axis and angle of the rotation that takes from to to: to x inverse(from).
double m3ComputeAxisAngle(const M3 *from, M3 to, double minAngle, V3 *axis);
// Turns m towards target by the fraction t of the rotation between them:
// m = R(t angle, axis) x m, so t = 0 leaves m, t = 1 gives target and t runs smoothly
// between them.
void m3Slerp(M3 *m, M3 target, double t);
// Makes vectors[0..2] a right-handed orthonormal set. The code holds three distinct
// indices 0 to 2: bits 8-11 the vector kept (normalised), bits 4-7 the vector straightened
// against it, bits 0-3 the vector rebuilt as their cross product. Any other code changes
// nothing.
void m3Orthonormalize(V3 *vectors, uint32_t code);
