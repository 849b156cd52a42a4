#pragma once
// Small float vectors.
//
// Naming: a verb ending in d or ed (v2NormdDef, v2Rotated) returns a new vector by value;
// the plain verb (v2NormDef, v2Rotate) changes the vector it is given by pointer and
// returns that pointer. A trailing Def takes a default vector that stands in for a result
// that is not finite (a NaN component or a magnitude above the largest float).
// Angles are in degrees.

struct V2 {
    float x, y;
};

struct V3 {
    float x, y, z;
};

struct alignas(16) V4 {
    float x, y, z, w;
};

extern const V2 V2_ZERO, V2_X, V2_Y, V2_NEG_X, V2_NEG_Y;
extern const V3 V3_ZERO, V3_X, V3_Y, V3_Z, V3_NEG_X, V3_NEG_Y, V3_NEG_Z;
extern const V4 V4_ZERO;

// v divided by its length; the default when that is not finite (a zero vector).
V2 v2NormdDef(V2 v, V2 def);
V2 *v2NormDef(V2 *v, V2 def);
V3 v3NormdDef(V3 v, V3 def);
V3 *v3NormDef(V3 *v, V3 def);

// The unit vector from v towards the target; the default when not finite (target = v).
V2 v2AimedDef(V2 v, V2 target, V2 def);
V2 *v2AimDef(V2 *v, V2 target, V2 def);
V3 v3AimedDef(V3 v, V3 target, V3 def);
V3 *v3AimDef(V3 *v, V3 target, V3 def);

// (x c + y s, y c - x s): a positive angle turns (1, 0) towards (0, -1), clockwise.
V2 v2Rotated(V2 v, double degrees);
V2 *v2Rotate(V2 *v, double degrees);

// v moved towards the target by at most step (the target itself when it is that close);
// a negative step moves away from it.
V2 v2Tweaked(V2 v, V2 target, float step);
V2 *v2Tweak(V2 *v, V2 target, float step);
V3 v3Tweaked(V3 v, V3 target, float step);
V3 *v3Tweak(V3 *v, V3 target, float step);

// The length of v changed by the given amount; never through zero (the zero vector then);
// a zero vector stays as it is.
V2 v2Accelerated(V2 v, float change);
V2 *v2Accelerate(V2 *v, float change);
V3 v3Accelerated(V3 v, float change);
V3 *v3Accelerate(V3 *v, float change);

// A unit vector perpendicular to v; V3_X for a zero vector.
V3 v3Orthonormd(V3 v);
V3 *v3Orthonorm(V3 *out, V3 v);

// 1.0 when a and b are scalar multiples of each other, else 0.0: the sine of the angle
// between them is at most the tolerance (|a x b| <= tolerance |a| |b|). A zero vector is a
// multiple (0 times) of any vector, so a zero vector on either side gives 1.0.
float v2MultipleOf(V2 a, V2 b, float tolerance);
float v3MultipleOf(V3 a, V3 b, float tolerance);

// Print the components separated by ", " and return the length written (without the NUL).
// maxLen must be at least 16 (v2) or 25 (v3), else type 0x1 is raised. Each component
// gets (maxLen - 2) / 2 or (maxLen - 4) / 3 characters; rounding may carry one more digit
// into each, so the buffer needs maxLen + 3 (v2) or maxLen + 4 (v3) bytes.
int v2StrExt(char *buffer, int maxLen, double x, double y);
int v3StrExt(char *buffer, int maxLen, double x, double y, double z);
