// Vectors, matrices, quaternions, a little geometry and integer trigonometry.
//
// Floats throughout, angles in turns unless said otherwise. Matrices are
// row-major and points are row vectors multiplied from the left (p · M), so a
// 4×4 matrix keeps its translation in the fourth row:
//   x' = x·m00 + y·m10 + z·m20 + m30, and likewise y' and z'.
// Quaternions are {x, y, z, w}; the identity is {0, 0, 0, 1}. Outputs may alias
// inputs unless a function says otherwise.
//
// Integer angles here are 16-bit: 65536 per turn, 0x4000 a quarter turn.
#pragma once

#include <cstdint>

#include "platform/mathutil.h"

struct Vec4 {
  float x, y, z, w;
};

struct Mat3 {
  float m[3][3];
};

struct Mat4 {
  float m[4][4];
};

struct Quat {
  float x, y, z, w;
};

// --- 3-vectors ----------------------------------------------------------------------

float MATH_vecLength(const Vec3* v);
float MATH_vecDistance(const Vec3* p, const Vec3* q);
float MATH_vecDot(const Vec3* a, const Vec3* b);
// a × b.
void MATH_vecCross(const Vec3* a, const Vec3* b, Vec3* out);
// v multiplied by 1 / |v|; a zero vector gives non-finite values.
void MATH_vecNormalize(const Vec3* v, Vec3* out);
// The normalised a × b.
void MATH_vecNormalOf(const Vec3* a, const Vec3* b, Vec3* out);
void MATH_vecAdd(const Vec3* a, const Vec3* b, Vec3* out);
void MATH_vecSub(const Vec3* a, const Vec3* b, Vec3* out);

// out[i] = vectors[i] · v.
void MATH_vecArrayDot(int count, const Vec3* vectors, const Vec3* v, float* out);
// out[i] = vectors[i] ± v.
void MATH_vecArrayAdd(int count, const Vec3* vectors, const Vec3* v, Vec3* out);
void MATH_vecArraySub(int count, const Vec3* vectors, const Vec3* v, Vec3* out);
// out[i] = vectors[i] · s.
void MATH_vecArrayScale(int count, const Vec3* vectors, float s, Vec3* out);

// --- Homogeneous 4-vectors: {x, y, z, w} stands for (x/w, y/w, z/w) ------------------

// |xyz| / w.
float MATH_homLength(const Vec4* v);
// (a.xyz · b.xyz) / (a.w · b.w).
float MATH_homDot(const Vec4* a, const Vec4* b);
// xyz multiplied by w / |xyz|, w kept: the vector stood for gets length 1.
void MATH_homNormalize(const Vec4* v, Vec4* out);
// The angle between the two in turns (the cosine limited to [-1, 1]).
float MATH_homAngleBetween(const Vec4* a, const Vec4* b);
// xyz = a.xyz × b.xyz, w = a.w · b.w; the second form then normalises.
void MATH_homCross(const Vec4* a, const Vec4* b, Vec4* out);
void MATH_homCrossNormal(const Vec4* a, const Vec4* b, Vec4* out);
// xyz multiplied by s, w kept.
void MATH_homArrayScale(int count, const Vec4* vectors, float s, Vec4* out);
// Normalised, then scaled by s.
void MATH_homSetLength(const Vec4* v, float s, Vec4* out);
// out[i] = p[i] ± v · (p[i].w / v.w) with w = p[i].w (plain p[i] ± v where the two
// w are equal).
void MATH_homArrayAdd(int count, const Vec4* vectors, const Vec4* v, Vec4* out);
void MATH_homArraySub(int count, const Vec4* vectors, const Vec4* v, Vec4* out);
// MATH_homLength of a - b.
float MATH_homDistance(const Vec4* a, const Vec4* b);

// --- 3×3 matrices ----------------------------------------------------------------------

// Rotations by an angle in turns (row-vector form: about y, +z turns toward +x).
void MATH_mat3RotX(Mat3* out, float angle);
void MATH_mat3RotY(Mat3* out, float angle);
void MATH_mat3RotZ(Mat3* out, float angle);
// out = a × b.
void MATH_mat3Multiply(const Mat3* a, const Mat3* b, Mat3* out);
void MATH_mat3Transpose(const Mat3* m, Mat3* out);
// Row i multiplied by the scale's component i.
void MATH_mat3ScaleRows(const Mat3* m, const Vec3* scale, Mat3* out);
// The rotation by the angle (turns) about the axis, which is taken as it is
// (a unit axis gives a pure rotation).
void MATH_mat3FromAxisAngle(Mat3* out, const Vec3* axis, float angle);

// --- 4×4 matrices ----------------------------------------------------------------------

// out = a × b.
void MATH_matMultiply(const Mat4* a, const Mat4* b, Mat4* out);
// p · m with w = 1, the 3-vector result.
void MATH_matTransformPoint(const Vec3* p, const Mat4* m, Vec3* out);
// p · m with w = 1, all four components.
void MATH_matTransform4(const Vec3* p, const Mat4* m, Vec4* out);
// One row of a product: out = row × m.
void MATH_matTransformRow(const float row[4], const Mat4* m, float out[4]);
// m followed by a rotation about the axis: out = m × R (angle in turns).
void MATH_matRotateX(const Mat4* m, float angle, Mat4* out);
void MATH_matRotateY(const Mat4* m, float angle, Mat4* out);
void MATH_matRotateZ(const Mat4* m, float angle, Mat4* out);
// m × T(v): every row adds its fourth element times v.xyz to its first three,
// and its fourth element becomes itself times v.w.
void MATH_matCompose(const Mat4* m, const Vec4* v, Mat4* out);
// Every row multiplied element-wise by s.
void MATH_matScale(const Mat4* m, const Vec4* s, Mat4* out);
void MATH_matTranspose(const Mat4* m, Mat4* out);
// Inverts an affine matrix in place (3×3 part by cofactors, translation row
// transformed by it and negated); false, m unchanged, when the 3×3 part is
// singular.
bool MATH_matInvertAffine(Mat4* m);
// Pure rotations (angle in turns).
void MATH_matRotationY(Mat4* out, float angle);
void MATH_matRotationZ(Mat4* out, float angle);
// p · (the 3×3 part of m): no translation.
void MATH_matRotatePoint(const Vec3* p, const Mat4* m, Vec3* out);
// m = R × m, R the rotation by the angle in degrees about the normalised axis
// (no change for a zero axis); m = T × m for a translation.
void MATH_matPreRotate(Mat4* m, float degrees, const Vec3* axis);
void MATH_matPreTranslate(Mat4* m, float x, float y, float z);
void MATH_matPreTranslateVec(Mat4* m, const Vec3* v);
// Every row keeps x and y; z becomes a·z + b·w and w the old z.
void MATH_matPerspectiveDepth(const Mat4* m, float a, float b, Mat4* out);

// --- Point arrays ------------------------------------------------------------------------

// out_i = p_i · M; inputs lie the transform state's input stride apart (12 bytes
// unless set), outputs are packed 12 bytes apart.
void MATH_rotatePoints(int count, const Vec3* points, const Mat3* m, Vec3* out);
// out_i = p_i · M + offset, outputs outStride bytes apart.
void MATH_transformPoints(int count, const Vec3* points, const Mat3* m, const Vec3* offset, void* out,
                          std::int32_t outStride);

// --- Quaternions -----------------------------------------------------------------------------

void MATH_quatIdentity(Quat* q);
// {axis · sin(angle / 2), cos(angle / 2)}, angle in turns; the axis is taken as it is.
void MATH_quatFromAxisAngle(const Vec3* axis, float angle, Quat* out);
// The Hamilton product a·b. out must be neither a nor b.
void MATH_quatMultiply(const Quat* a, const Quat* b, Quat* out);
// In place; a zero quaternion is left unchanged.
void MATH_quatNormalize(Quat* q);
// Normalised linear interpolation along the shorter arc; out may be a.
void MATH_quatNlerp(float t, const Quat* a, const Quat* b, Quat* out);
// The rotation matrix in row-vector form, m33 = 1, no translation.
void MATH_quatToMatrix(Mat4* out, const Quat* q);

// --- Geometry ------------------------------------------------------------------------------------

// On the line origin + t·direction, the first point (smallest t) whose distance to
// the centre equals the radius; out is its offset from the centre divided by the
// radius (the unit normal there). False, out untouched, when the line passes
// farther than the radius or the direction is zero.
bool MATH_rayPointAtDistance(const Vec3* origin, const Vec3* direction, float radius, const Vec3* centre, Vec3* out);
// The line origin + t·direction against a sphere (axis null) or an infinite
// cylinder about the axis through the centre. True when the line passes within
// the radius; then t0 <= t1 are the two parameters and n0, n1 the unit contact
// normals (any output may be null). A line along the cylinder's axis inside it
// gives t0 = t1 = 0 and the radial normal of the origin.
bool MATH_raySphere(const Vec3* origin, const Vec3* direction, const Vec3* centre, const Vec3* axis, float radius,
                    float* t0, float* t1, Vec3* n0, Vec3* n1);

// --- Integer trigonometry (16-bit angles, 16.16 results) -----------------------------------------

// The 1024-step table value plus a first-order correction from the low 6 bits.
std::int32_t MATH_intSinFine(std::int32_t a);
std::int32_t MATH_intCosFine(std::int32_t a);
// Sine and cosine of a 1024-step angle.
void MATH_intSinCos(std::int32_t a, std::int32_t* sine, std::int32_t* cosine);
// The 16-bit angle of (x, y) from +x toward +y, in (-0x8000, 0x8000]; 0 for (0, 0).
std::int32_t MATH_intAtan2(std::int32_t y, std::int32_t x);
// The length of (x, y) from its integer angle (limited to the int range).
std::int32_t MATH_intHypot(std::int32_t x, std::int32_t y);
