/*
 * Does the arithmetic for 3-vectors, homogeneous vectors, matrices, quaternions, ray hits and
 * 16-bit integer angles. Points are row vectors on the left of a matrix, so a translation sits in
 * row 3 and in a × b the left factor acts first. Many results are gathered in a local before out
 * is written, which lets out be one of the inputs; MATH_quatMultiply is an exception. The code
 * keeps no state of its own, but the two point-array functions borrow the XFORM settings and put
 * them back.
 */
#include "platform/vecmath.h"

#include "platform/xform.h"

#include <cmath>
#include <cstring>

namespace {

constexpr float kInvTwoPi = 0.15915494f;
constexpr float kDegreesToRadians = 0.017453292f;

// round(atan(i / 256) / 2π × 65536): the 16-bit angle of the slope i / 256.
constexpr std::int32_t kAtan[257] = {
    0, 41, 81, 122, 163, 204, 244, 285, 326, 367, 407, 448,
    489, 529, 570, 610, 651, 692, 732, 773, 813, 854, 894, 935,
    975, 1015, 1056, 1096, 1136, 1177, 1217, 1257, 1297, 1337, 1377, 1417,
    1457, 1497, 1537, 1577, 1617, 1656, 1696, 1736, 1775, 1815, 1854, 1894,
    1933, 1973, 2012, 2051, 2090, 2129, 2168, 2207, 2246, 2285, 2324, 2363,
    2401, 2440, 2478, 2517, 2555, 2594, 2632, 2670, 2708, 2746, 2784, 2822,
    2860, 2897, 2935, 2973, 3010, 3047, 3085, 3122, 3159, 3196, 3233, 3270,
    3307, 3344, 3380, 3417, 3453, 3490, 3526, 3562, 3599, 3635, 3670, 3706,
    3742, 3778, 3813, 3849, 3884, 3920, 3955, 3990, 4025, 4060, 4095, 4129,
    4164, 4199, 4233, 4267, 4302, 4336, 4370, 4404, 4438, 4471, 4505, 4539,
    4572, 4605, 4639, 4672, 4705, 4738, 4771, 4803, 4836, 4869, 4901, 4933,
    4966, 4998, 5030, 5062, 5094, 5125, 5157, 5188, 5220, 5251, 5282, 5313,
    5344, 5375, 5406, 5437, 5467, 5498, 5528, 5559, 5589, 5619, 5649, 5679,
    5708, 5738, 5768, 5797, 5826, 5856, 5885, 5914, 5943, 5972, 6000, 6029,
    6058, 6086, 6114, 6142, 6171, 6199, 6227, 6254, 6282, 6310, 6337, 6365,
    6392, 6419, 6446, 6473, 6500, 6527, 6554, 6580, 6607, 6633, 6660, 6686,
    6712, 6738, 6764, 6790, 6815, 6841, 6867, 6892, 6917, 6943, 6968, 6993,
    7018, 7043, 7068, 7092, 7117, 7141, 7166, 7190, 7214, 7238, 7262, 7286,
    7310, 7334, 7358, 7381, 7405, 7428, 7451, 7475, 7498, 7521, 7544, 7566,
    7589, 7612, 7635, 7657, 7679, 7702, 7724, 7746, 7768, 7790, 7812, 7834,
    7856, 7877, 7899, 7920, 7942, 7963, 7984, 8005, 8026, 8047, 8068, 8089,
    8110, 8131, 8151, 8172, 8192
};

float length3(float x, float y, float z) { return std::sqrt(x * x + y * y + z * z); }

// The row-vector rotation about a unit axis k with the given sine and cosine:
// c·I - s·[k]× + (1 - c)·k kᵀ.
void axisRotation(float kx, float ky, float kz, float s, float c, float r[3][3]) {
  // With k = (0, 0, 1) this gives rows (c, s, 0), (-s, c, 0), (0, 0, 1), the same layout as
  // MATH_mat3RotZ. An axis that is not of length 1 gives a matrix that is no rotation, so callers
  // normalise first or demand a unit axis.
  float t = 1.0f - c;
  r[0][0] = c + t * kx * kx;
  r[0][1] = t * kx * ky + s * kz;
  r[0][2] = t * kx * kz - s * ky;
  r[1][0] = t * kx * ky - s * kz;
  r[1][1] = c + t * ky * ky;
  r[1][2] = t * ky * kz + s * kx;
  r[2][0] = t * kx * kz + s * ky;
  r[2][1] = t * ky * kz - s * kx;
  r[2][2] = c + t * kz * kz;
}

void identity4(Mat4* out) {
  std::memset(out, 0, sizeof *out);
  for (int i = 0; i < 4; ++i) out->m[i][i] = 1.0f;
}

// out = a × b for 4×4 matrices held apart from out.
void multiply4(const Mat4& a, const Mat4& b, Mat4* out) {
  // The local holds the product until both inputs have been read. MATH_matPreRotate depends on
  // this: it passes one matrix as both b and out.
  Mat4 r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
  *out = r;
}

// Rotates columns (u, v) of every row: u' = u·c - v·s, v' = u·s + v·c.
void rotateColumns(const Mat4* m, int u, int v, float angle, Mat4* out) {
  // Equals m × R for a rotation R in the u-v plane, so the turn acts after m. The order of u and v
  // sets its sense: swapping them reverses the rotation.
  float s, c;
  MATH_sinCosRev(angle, &s, &c);
  Mat4 r = *m;
  for (int i = 0; i < 4; ++i) {
    float a = m->m[i][u], b = m->m[i][v];
    r.m[i][u] = a * c - b * s;
    r.m[i][v] = a * s + b * c;
  }
  *out = r;
}

// Adds sign × v to each vector as real (divided) coordinates while keeping each vector's own w.
// For p.w = 2 and d = (3, 0, 0, 1) the factor is 2, so x grows by 6, which is 3 after division by
// w. When the two w differ, d.w must not be 0.
void homAddSub(int count, const Vec4* vectors, const Vec4* v, Vec4* out, float sign) {
  // Copied because out may overlap v, and writing out[0] would then change the operand for the
  // later elements.
  const Vec4 d = *v;
  float factorW = d.w;  // the w for which the factor was last worked out
  float factor = 1.0f;
  for (int i = 0; i < count; ++i) {
    Vec4 p = vectors[i];
    if (p.w == d.w) {
      out[i] = {p.x + sign * d.x, p.y + sign * d.y, p.z + sign * d.z, p.w};
    } else {
      // Runs of vectors with the same w reuse the quotient. The starting pair, factor 1 for d.w,
      // is consistent, so the cache holds a matching pair from the first pass on.
      if (p.w != factorW) {
        factor = p.w / d.w;
        factorW = p.w;
      }
      out[i] = {p.x + sign * d.x * factor, p.y + sign * d.y * factor, p.z + sign * d.z * factor, p.w};
    }
  }
}

}  // namespace

// --- 3-vectors ------------------------------------------------------------------------

float MATH_vecLength(const Vec3* v) { return length3(v->x, v->y, v->z); }

float MATH_vecDistance(const Vec3* p, const Vec3* q) { return length3(p->x - q->x, p->y - q->y, p->z - q->z); }

float MATH_vecDot(const Vec3* a, const Vec3* b) { return a->x * b->x + a->y * b->y + a->z * b->z; }

void MATH_vecCross(const Vec3* a, const Vec3* b, Vec3* out) {
  Vec3 r{a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z, a->x * b->y - a->y * b->x};
  *out = r;
}

// The vector must not be zero: k would be infinite and 0 × infinity gives NaN in the result.
void MATH_vecNormalize(const Vec3* v, Vec3* out) {
  float k = 1.0f / MATH_vecLength(v);
  *out = {v->x * k, v->y * k, v->z * k};
}

// The result is perpendicular to both inputs, in the order a × b; swapping them flips it. Parallel
// inputs have a zero cross product, which MATH_vecNormalize cannot scale.
void MATH_vecNormalOf(const Vec3* a, const Vec3* b, Vec3* out) {
  Vec3 c;
  MATH_vecCross(a, b, &c);
  MATH_vecNormalize(&c, out);
}

void MATH_vecAdd(const Vec3* a, const Vec3* b, Vec3* out) { *out = {a->x + b->x, a->y + b->y, a->z + b->z}; }

void MATH_vecSub(const Vec3* a, const Vec3* b, Vec3* out) { *out = {a->x - b->x, a->y - b->y, a->z - b->z}; }

// The copy of v keeps the operand fixed if out overlaps it. The same holds for the array add and
// subtract below, where out may also be the input array itself, since element i is read before it
// is written.
void MATH_vecArrayDot(int count, const Vec3* vectors, const Vec3* v, float* out) {
  const Vec3 d = *v;
  for (int i = 0; i < count; ++i) out[i] = MATH_vecDot(&vectors[i], &d);
}

void MATH_vecArrayAdd(int count, const Vec3* vectors, const Vec3* v, Vec3* out) {
  const Vec3 d = *v;
  for (int i = 0; i < count; ++i) MATH_vecAdd(&vectors[i], &d, &out[i]);
}

void MATH_vecArraySub(int count, const Vec3* vectors, const Vec3* v, Vec3* out) {
  const Vec3 d = *v;
  for (int i = 0; i < count; ++i) MATH_vecSub(&vectors[i], &d, &out[i]);
}

void MATH_vecArrayScale(int count, const Vec3* vectors, float s, Vec3* out) {
  for (int i = 0; i < count; ++i) out[i] = {vectors[i].x * s, vectors[i].y * s, vectors[i].z * s};
}

// --- Homogeneous 4-vectors ----------------------------------------------------------------

float MATH_homLength(const Vec4* v) { return length3(v->x, v->y, v->z) / v->w; }

// Dividing by both w gives the dot product of the real vectors, so neither w may be 0.
float MATH_homDot(const Vec4* a, const Vec4* b) {
  return (a->x * b->x + a->y * b->y + a->z * b->z) / (a->w * b->w);
}

// Scales x, y, z so that they have length 1 after division by w, not before. For (0, 3, 4, 2) the
// length is 5 and k = 0.4, giving (0, 1.2, 1.6, 2), which stands for (0, 0.6, 0.8).
void MATH_homNormalize(const Vec4* v, Vec4* out) {
  float k = v->w / length3(v->x, v->y, v->z);
  *out = {v->x * k, v->y * k, v->z * k, v->w};
}

// Returns the angle in turns, from 0 to 0.5: perpendicular vectors have cosine 0, and π/2 ×
// kInvTwoPi is 0.25. The sign of the turn is not known from this result.
float MATH_homAngleBetween(const Vec4* a, const Vec4* b) {
  Vec4 na, nb;
  MATH_homNormalize(a, &na);
  MATH_homNormalize(b, &nb);
  float c = MATH_homDot(&na, &nb);
  // Rounding can push the cosine of (anti)parallel vectors just past ±1.
  if (c > 1.0f) c = 1.0f;
  // Without the limits acos would return NaN for a cosine outside -1 to 1.
  if (c < -1.0f) c = -1.0f;
  return std::acos(c) * kInvTwoPi;
}

// The cross product of the divided vectors is the plain cross product over a.w × b.w, so that
// product becomes the new w and no division is needed.
void MATH_homCross(const Vec4* a, const Vec4* b, Vec4* out) {
  Vec4 r{a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z, a->x * b->y - a->y * b->x, a->w * b->w};
  *out = r;
}

void MATH_homCrossNormal(const Vec4* a, const Vec4* b, Vec4* out) {
  MATH_homCross(a, b, out);
  MATH_homNormalize(out, out);
}

void MATH_homArrayScale(int count, const Vec4* vectors, float s, Vec4* out) {
  for (int i = 0; i < count; ++i) out[i] = {vectors[i].x * s, vectors[i].y * s, vectors[i].z * s, vectors[i].w};
}

// Works in two steps inside out: real length 1 first, then x, y, z times s with w left alone, so
// the real length becomes s. A negative s points the vector the other way.
void MATH_homSetLength(const Vec4* v, float s, Vec4* out) {
  MATH_homNormalize(v, out);
  MATH_homArrayScale(1, out, s, out);
}

void MATH_homArrayAdd(int count, const Vec4* vectors, const Vec4* v, Vec4* out) {
  homAddSub(count, vectors, v, out, 1.0f);
}

void MATH_homArraySub(int count, const Vec4* vectors, const Vec4* v, Vec4* out) {
  homAddSub(count, vectors, v, out, -1.0f);
}

// The difference carries a's w, which MATH_homLength then divides out. For a = (4, 0, 0, 2) and b
// = (5, 0, 0, 1) the difference is x = 4 - 10 = -6, and 6 / 2 = 3, the distance between 2 and 5.
float MATH_homDistance(const Vec4* a, const Vec4* b) {
  Vec4 d;
  MATH_homArraySub(1, a, b, &d);
  return MATH_homLength(&d);
}

// --- 3×3 matrices ------------------------------------------------------------------------------

void MATH_mat3RotX(Mat3* out, float angle) {
  // Row 1 is (0, c, s), so a positive angle turns y toward z. In the same way MATH_mat3RotY turns
  // z toward x and MATH_mat3RotZ turns x toward y.
  float s, c;
  MATH_sinCosRev(angle, &s, &c);
  *out = {{{1, 0, 0}, {0, c, s}, {0, -s, c}}};
}

void MATH_mat3RotY(Mat3* out, float angle) {
  float s, c;
  MATH_sinCosRev(angle, &s, &c);
  *out = {{{c, 0, -s}, {0, 1, 0}, {s, 0, c}}};
}

void MATH_mat3RotZ(Mat3* out, float angle) {
  float s, c;
  MATH_sinCosRev(angle, &s, &c);
  *out = {{{c, s, 0}, {-s, c, 0}, {0, 0, 1}}};
}

// A row vector multiplied by the result goes through a first and then b.
void MATH_mat3Multiply(const Mat3* a, const Mat3* b, Mat3* out) {
  Mat3 r;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r.m[i][j] = a->m[i][0] * b->m[0][j] + a->m[i][1] * b->m[1][j] + a->m[i][2] * b->m[2][j];
  *out = r;
}

void MATH_mat3Transpose(const Mat3* m, Mat3* out) {
  // A separate result is needed for out equal to m, as each swap would otherwise read an element
  // already overwritten.
  Mat3 r;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r.m[i][j] = m->m[j][i];
  *out = r;
}

// Row i is multiplied by component i, so the scaling acts on a point before m does. MATH_matScale
// multiplies columns instead and so scales after m.
void MATH_mat3ScaleRows(const Mat3* m, const Vec3* scale, Mat3* out) {
  const float k[3] = {scale->x, scale->y, scale->z};
  Mat3 r;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r.m[i][j] = m->m[i][j] * k[i];
  *out = r;
}

// The axis must already have length 1, as it goes to axisRotation unchanged; MATH_matPreRotate
// does its own normalising.
void MATH_mat3FromAxisAngle(Mat3* out, const Vec3* axis, float angle) {
  float s, c;
  MATH_sinCosRev(angle, &s, &c);
  Mat3 r;
  axisRotation(axis->x, axis->y, axis->z, s, c, r.m);
  *out = r;
}

// --- 4×4 matrices --------------------------------------------------------------------------------

void MATH_matMultiply(const Mat4* a, const Mat4* b, Mat4* out) { multiply4(*a, *b, out); }

// Reads only columns 0 to 2 and divides by nothing, so it suits affine matrices.
// MATH_matTransform4 gives the w that a projection needs.
void MATH_matTransformPoint(const Vec3* p, const Mat4* m, Vec3* out) {
  const Vec3 v = *p;
  *out = {v.x * m->m[0][0] + v.y * m->m[1][0] + v.z * m->m[2][0] + m->m[3][0],
          v.x * m->m[0][1] + v.y * m->m[1][1] + v.z * m->m[2][1] + m->m[3][1],
          v.x * m->m[0][2] + v.y * m->m[1][2] + v.z * m->m[2][2] + m->m[3][2]};
}

void MATH_matTransform4(const Vec3* p, const Mat4* m, Vec4* out) {
  const float row[4] = {p->x, p->y, p->z, 1.0f};
  float r[4];
  MATH_matTransformRow(row, m, r);
  *out = {r[0], r[1], r[2], r[3]};
}

void MATH_matTransformRow(const float row[4], const Mat4* m, float out[4]) {
  const float v[4] = {row[0], row[1], row[2], row[3]};
  for (int j = 0; j < 4; ++j) out[j] = v[0] * m->m[0][j] + v[1] * m->m[1][j] + v[2] * m->m[2][j] + v[3] * m->m[3][j];
}

// These three post-multiply: the rotation acts after m, and a translation in row 3 is turned with
// the rest. The Y version names its columns as (2, 0) to turn z toward x, in agreement with
// MATH_matRotationY.
void MATH_matRotateX(const Mat4* m, float angle, Mat4* out) { rotateColumns(m, 1, 2, angle, out); }
void MATH_matRotateY(const Mat4* m, float angle, Mat4* out) { rotateColumns(m, 2, 0, angle, out); }
void MATH_matRotateZ(const Mat4* m, float angle, Mat4* out) { rotateColumns(m, 0, 1, angle, out); }

// Equals m × T, where T is the identity with v as its row 3. When column 3 of m is (0, 0, 0, 1),
// only row 3 changes: x, y, z are added to the translation and the corner becomes v's w.
void MATH_matCompose(const Mat4* m, const Vec4* v, Mat4* out) {
  const Vec4 t = *v;
  Mat4 r = *m;
  for (int i = 0; i < 4; ++i) {
    // Column 3 feeds the other three, so it is read first and replaced last.
    float w = r.m[i][3];
    r.m[i][0] += w * t.x;
    r.m[i][1] += w * t.y;
    r.m[i][2] += w * t.z;
    r.m[i][3] = w * t.w;
  }
  *out = r;
}

// The fourth component scales column 3, so a plain scaling needs s->w = 1.
void MATH_matScale(const Mat4* m, const Vec4* s, Mat4* out) {
  const float k[4] = {s->x, s->y, s->z, s->w};
  Mat4 r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) r.m[i][j] = m->m[i][j] * k[j];
  *out = r;
}

void MATH_matTranspose(const Mat4* m, Mat4* out) {
  Mat4 r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) r.m[i][j] = m->m[j][i];
  *out = r;
}

// Inverts the 3×3 part by its adjugate and then derives the translation from it. Column 3 is taken
// to be (0, 0, 0, 1) without a check. A uniform scale of 2 with translation (4, 0, 0) has
// determinant 8 and cofactors 4, so the inverse has 0.5 on the diagonal and translation -2.
bool MATH_matInvertAffine(Mat4* m) {
  const float(&a)[4][4] = m->m;
  // Cofactors of the 3×3 part, laid out as the adjugate.
  float inv[3][3];
  inv[0][0] = a[1][1] * a[2][2] - a[1][2] * a[2][1];
  inv[0][1] = a[0][2] * a[2][1] - a[0][1] * a[2][2];
  inv[0][2] = a[0][1] * a[1][2] - a[0][2] * a[1][1];
  inv[1][0] = a[1][2] * a[2][0] - a[1][0] * a[2][2];
  inv[1][1] = a[0][0] * a[2][2] - a[0][2] * a[2][0];
  inv[1][2] = a[0][2] * a[1][0] - a[0][0] * a[1][2];
  inv[2][0] = a[1][0] * a[2][1] - a[1][1] * a[2][0];
  inv[2][1] = a[0][1] * a[2][0] - a[0][0] * a[2][1];
  inv[2][2] = a[0][0] * a[1][1] - a[0][1] * a[1][0];
  float det = a[0][0] * inv[0][0] + a[0][1] * inv[1][0] + a[0][2] * inv[2][0];
  // A singular matrix, or one whose determinant is infinite or NaN, is reported with false and m
  // stays as it was, because m is written only at the end.
  if (det == 0.0f || !std::isfinite(det)) return false;
  float k = 1.0f / det;
  Mat4 r;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) r.m[i][j] = inv[i][j] * k;
    r.m[i][3] = 0.0f;
  }
  const float t[3] = {a[3][0], a[3][1], a[3][2]};
  // Undoing v × A + t means (v - t) × inverse(A), so the new translation is -t sent through the
  // inverted 3×3 part. That part must be finished first.
  for (int j = 0; j < 3; ++j) r.m[3][j] = -(t[0] * r.m[0][j] + t[1] * r.m[1][j] + t[2] * r.m[2][j]);
  r.m[3][3] = 1.0f;
  *m = r;
  return true;
}

void MATH_matRotationY(Mat4* out, float angle) {
  float s, c;
  MATH_sinCosRev(angle, &s, &c);
  identity4(out);
  out->m[0][0] = c;
  out->m[0][2] = -s;
  out->m[2][0] = s;
  out->m[2][2] = c;
}

void MATH_matRotationZ(Mat4* out, float angle) {
  float s, c;
  MATH_sinCosRev(angle, &s, &c);
  identity4(out);
  out->m[0][0] = c;
  out->m[0][1] = s;
  out->m[1][0] = -s;
  out->m[1][1] = c;
}

// Leaves out row 3, so directions and offsets turn with the matrix but are not moved by its
// translation.
void MATH_matRotatePoint(const Vec3* p, const Mat4* m, Vec3* out) {
  const Vec3 v = *p;
  *out = {v.x * m->m[0][0] + v.y * m->m[1][0] + v.z * m->m[2][0],
          v.x * m->m[0][1] + v.y * m->m[1][1] + v.z * m->m[2][1],
          v.x * m->m[0][2] + v.y * m->m[1][2] + v.z * m->m[2][2]};
}

// Multiplies the rotation in on the left, so it acts on points before m does. The angle is in
// degrees, unlike the MATH_sinCosRev functions here, and the axis may have any finite length above
// 0; otherwise m is left unchanged.
void MATH_matPreRotate(Mat4* m, float degrees, const Vec3* axis) {
  float len = MATH_vecLength(axis);
  if (len == 0.0f || !std::isfinite(len)) return;
  float radians = degrees * kDegreesToRadians;
  Mat4 r;
  identity4(&r);
  float rot[3][3];
  axisRotation(axis->x / len, axis->y / len, axis->z / len, std::sin(radians), std::cos(radians), rot);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r.m[i][j] = rot[i][j];
  multiply4(r, *m, m);
}

void MATH_matPreTranslate(Mat4* m, float x, float y, float z) {
  // Adds the offset as seen through m, which equals translation × m. Only row 3 is written and
  // only rows 0 to 2 are read, so it can work in place; j runs to 3 so that a projective column 3
  // is carried along too.
  for (int j = 0; j < 4; ++j) m->m[3][j] += x * m->m[0][j] + y * m->m[1][j] + z * m->m[2][j];
}

void MATH_matPreTranslateVec(Mat4* m, const Vec3* v) { MATH_matPreTranslate(m, v->x, v->y, v->z); }

// Post-multiplies a projection: the new w is the old z, and the new z is a·z + b·w. For a point
// with w = 1 the depth after division is a + b / z; a = 2 and b = -2 map z = 1 to 0 and z = 2 to
// 1.
void MATH_matPerspectiveDepth(const Mat4* m, float a, float b, Mat4* out) {
  Mat4 r = *m;
  for (int i = 0; i < 4; ++i) {
    float z = m->m[i][2], w = m->m[i][3];
    r.m[i][2] = a * z + b * w;
    r.m[i][3] = z;
  }
  *out = r;
}

// --- Point arrays through the vertex-array transform -----------------------------------------

void MATH_rotatePoints(int count, const Vec3* points, const Mat3* m, Vec3* out) {
  // The matrix and stride are settings that XFORM keeps between calls, so the earlier values are
  // saved here and restored after the transform. The offset is not touched, as XFORM_ROTATE is
  // given without XFORM_TRANSLATE.
  const Mat3* previousMatrix = XFORM_setMatrix(m);
  std::int32_t previousStride = XFORM_setOutStride(static_cast<std::int32_t>(sizeof(Vec3)));
  XFORM_transformArray(XFORM_ROTATE, count, points, out);
  XFORM_setMatrix(previousMatrix);
  XFORM_setOutStride(previousStride);
}

// The stride is the caller's, so results can be written into larger vertex records; out must have
// room for count steps of it.
void MATH_transformPoints(int count, const Vec3* points, const Mat3* m, const Vec3* offset, void* out,
                          std::int32_t outStride) {
  const Mat3* previousMatrix = XFORM_setMatrix(m);
  const Vec3* previousOffset = XFORM_setOffset(offset);
  std::int32_t previousStride = XFORM_setOutStride(outStride);
  XFORM_transformArray(XFORM_ROTATE | XFORM_TRANSLATE, count, points, out);
  XFORM_setMatrix(previousMatrix);
  XFORM_setOffset(previousOffset);
  XFORM_setOutStride(previousStride);
}

// --- Quaternions ----------------------------------------------------------------------------------------

void MATH_quatIdentity(Quat* q) { *q = {0.0f, 0.0f, 0.0f, 1.0f}; }

// Half the angle goes in because a quaternion acts on a vector twice, from both sides; the
// products in MATH_quatToMatrix bring back the full angle. The axis must have length 1 for the
// result to be a unit quaternion.
void MATH_quatFromAxisAngle(const Vec3* axis, float angle, Quat* out) {
  float s, c;
  MATH_sinCosRev(angle * 0.5f, &s, &c);
  *out = {axis->x * s, axis->y * s, axis->z * s, c};
}

// The product turns by b first and then by a, the reverse of the matrix order: its matrix is that
// of b times that of a. The result goes straight into out, and a->w and b->w are read again after
// out->w is written, so out must be a separate object.
void MATH_quatMultiply(const Quat* a, const Quat* b, Quat* out) {
  out->w = a->w * b->w - (a->x * b->x + a->y * b->y + a->z * b->z);
  out->x = a->w * b->x + b->w * a->x + (a->y * b->z - a->z * b->y);
  out->y = a->w * b->y + b->w * a->y + (a->z * b->x - a->x * b->z);
  out->z = a->w * b->z + b->w * a->z + (a->x * b->y - a->y * b->x);
}

void MATH_quatNormalize(Quat* q) {
  float len = std::sqrt(q->x * q->x + q->y * q->y + q->z * q->z + q->w * q->w);
  // A zero quaternion has no direction to keep and stays zero.
  if (len == 0.0f) return;
  float k = 1.0f / len;
  *q = {q->x * k, q->y * k, q->z * k, q->w * k};
}

// Blends in a straight line and renormalises, taking the shorter way round: q and -q are the same
// rotation, so b is negated when it lies on the far side of a. t is not limited to 0 to 1. At t =
// 1 the result may therefore be -b.
void MATH_quatNlerp(float t, const Quat* a, const Quat* b, Quat* out) {
  const Quat p = *a, q = *b;
  float sx = p.x + q.x, sy = p.y + q.y, sz = p.z + q.z, sw = p.w + q.w;
  float dx = p.x - q.x, dy = p.y - q.y, dz = p.z - q.z, dw = p.w - q.w;
  Quat r;
  // The squared lengths of a + b and a - b differ by four times the dot product, so this tests for
  // a dot product of at least 0. For b = -a the sum is zero and the second branch returns a at any
  // t, where the first would pass through the zero quaternion.
  if (sx * sx + sy * sy + sz * sz + sw * sw >= dx * dx + dy * dy + dz * dz + dw * dw)
    r = {p.x - t * dx, p.y - t * dy, p.z - t * dz, p.w - t * dw};  // a + t(b - a)
  else
    r = {p.x - t * sx, p.y - t * sy, p.z - t * sz, p.w - t * sw};  // a - t(a + b)
  MATH_quatNormalize(&r);
  *out = r;
}

// Expects a unit quaternion. The signs of the w terms are those of the row-vector layout; for a
// turn about z, m[0][1] is 2·w·z = 2·cos·sin of the half angle, the sine of the full angle.
void MATH_quatToMatrix(Mat4* out, const Quat* q) {
  const float x = q->x, y = q->y, z = q->z, w = q->w;
  std::memset(out, 0, sizeof *out);
  out->m[0][0] = 1.0f - 2.0f * (y * y + z * z);
  out->m[0][1] = 2.0f * (x * y + w * z);
  out->m[0][2] = 2.0f * (x * z - w * y);
  out->m[1][0] = 2.0f * (x * y - w * z);
  out->m[1][1] = 1.0f - 2.0f * (x * x + z * z);
  out->m[1][2] = 2.0f * (y * z + w * x);
  out->m[2][0] = 2.0f * (x * z + w * y);
  out->m[2][1] = 2.0f * (y * z - w * x);
  out->m[2][2] = 1.0f - 2.0f * (x * x + y * y);
  out->m[3][3] = 1.0f;
}

// --- Geometry ------------------------------------------------------------------------------------------------

namespace {

// Removes the component along the unit axis.
Vec3 radialPart(const Vec3& v, const Vec3* axis) {
  // Without an axis the vector passes through whole, which is how MATH_raySphere handles spheres
  // and cylinders with one formula.
  if (!axis) return v;
  float k = MATH_vecDot(&v, axis);
  return {v.x - k * axis->x, v.y - k * axis->y, v.z - k * axis->z};
}

// A zero length gives the zero vector in place of NaN, for instance for a cylinder point that lies
// on the axis.
void unitOr(const Vec3& v, float len, Vec3* out) {
  if (len > 0.0f)
    *out = {v.x / len, v.y / len, v.z / len};
  else
    *out = {0.0f, 0.0f, 0.0f};
}

}  // namespace

// Gives the unit vector from the centre to the first crossing with the sphere, not the crossing
// point itself. For origin (0, 0, -5), direction (0, 0, 1), radius 3 and centre 0, t0 is 2 and out
// is (0, 0, -1). The crossing may lie behind the origin, and out is written only on success.
bool MATH_rayPointAtDistance(const Vec3* origin, const Vec3* direction, float radius, const Vec3* centre, Vec3* out) {
  float t0;
  if (!MATH_raySphere(origin, direction, centre, nullptr, radius, &t0, nullptr, nullptr, nullptr)) return false;
  // MATH_raySphere accepts a zero direction from inside, where t0 = 0 is no surface point, and a
  // zero radius would divide by 0.
  if (MATH_vecDot(direction, direction) == 0.0f || radius == 0.0f) return false;
  Vec3 p{origin->x + t0 * direction->x - centre->x, origin->y + t0 * direction->y - centre->y,
         origin->z + t0 * direction->z - centre->z};
  *out = {p.x / radius, p.y / radius, p.z / radius};
  return true;
}

// Intersects the whole line with a sphere or, given an axis, with an endless cylinder around it
// through the centre. Distances are in lengths of direction and may be negative: from inside, s0
// is below 0 and s1 above. Each output pointer may be null, and none is written on a miss.
bool MATH_raySphere(const Vec3* origin, const Vec3* direction, const Vec3* centre, const Vec3* axis, float radius,
                    float* t0, float* t1, Vec3* n0, Vec3* n1) {
  Vec3 unitAxis;
  const Vec3* ax = nullptr;
  if (axis) {
    float len = MATH_vecLength(axis);
    // A zero-length axis leaves ax null, and the shape is then treated as a sphere.
    if (len > 0.0f) {
      unitAxis = {axis->x / len, axis->y / len, axis->z / len};
      ax = &unitAxis;
    }
  }
  Vec3 rel;
  MATH_vecSub(origin, centre, &rel);
  const Vec3 d = radialPart(*direction, ax);
  const Vec3 m = radialPart(rel, ax);
  // The hits solve a·s² + 2b·s + c = 0; with b as half the middle term, the factors 2 and 4 drop
  // out. From 5 away toward a sphere of radius 3, a = 1, b = -5, c = 16, the root is 3 and the
  // hits are at 2 and 8.
  const float a = MATH_vecDot(&d, &d);
  const float b = MATH_vecDot(&m, &d);
  const float c = MATH_vecDot(&m, &m) - radius * radius;
  float s0, s1;
  if (a == 0.0f) {
    // Moving along the axis (or not moving): inside or never.
    if (c > 0.0f) return false;
    // Both distances are 0 here, so the normals come from the origin's own offset and not from a
    // point on the surface.
    s0 = s1 = 0.0f;
  } else {
    float disc = b * b - a * c;
    if (disc < 0.0f) return false;
    float root = std::sqrt(disc);
    // a is a squared length and so positive, which makes s0 the nearer end: s0 ≤ s1.
    s0 = (-b - root) / a;
    s1 = (-b + root) / a;
  }
  if (t0) *t0 = s0;
  if (t1) *t1 = s1;
  if (n0) {
    Vec3 p{m.x + s0 * d.x, m.y + s0 * d.y, m.z + s0 * d.z};
    unitOr(p, MATH_vecLength(&p), n0);
  }
  if (n1) {
    Vec3 p{m.x + s1 * d.x, m.y + s1 * d.y, m.z + s1 * d.z};
    unitOr(p, MATH_vecLength(&p), n1);
  }
  return true;
}

// --- Integer trigonometry ----------------------------------------------------------------------------------

std::int32_t MATH_intSinFine(std::int32_t a) {
  // The upper bits pick the 1024-step table angle, and the low 6 bits correct it to first order:
  // sin(t + d) ≈ sin t + d·cos t. The shift also works for negative a, as it rounds down and a &
  // 63 is the matching remainder.
  std::int32_t s = MATH_intSin(a >> 6), c = MATH_intCos(a >> 6);
  // step is d in radians times 2^23; the shifts by 2 and 21 below take that scale out again. The
  // early shift by 2 keeps the product in 32 bits: with c at 65536 and a remainder of 63, it is
  // 16384 × 50667, about 830 million.
  std::int32_t step = ((a & 63) * 411774) >> 9;
  return s + (((c >> 2) * step) >> 21);
}

std::int32_t MATH_intCosFine(std::int32_t a) {
  std::int32_t s = MATH_intSin(a >> 6), c = MATH_intCos(a >> 6);
  std::int32_t step = ((a & 63) * 411774) >> 9;
  // The minus applies before the shift, giving cos t - d·sin t.
  return c + (((-s >> 2) * step) >> 21);
}

void MATH_intSinCos(std::int32_t a, std::int32_t* sine, std::int32_t* cosine) {
  *sine = MATH_intSin(a);
  *cosine = MATH_intCos(a);
}

// Works out the angle in the first eighth of the turn and then unfolds it by the signs and the
// larger axis. For y = 1, x = 2 the fraction is 0.5, the entry 128 and the result 4836; y = 2, x =
// 1 gives 16384 - 4836 = 11548. Results run from -32768 to 32768, and both ends mean half a turn.
std::int32_t MATH_intAtan2(std::int32_t y, std::int32_t x) {
  // Widened before negating, because the magnitude of INT32_MIN does not fit in 32 bits.
  const std::int64_t ax = x < 0 ? -static_cast<std::int64_t>(x) : x;
  const std::int64_t ay = y < 0 ? -static_cast<std::int64_t>(y) : y;
  if (ax == 0 && ay == 0) return 0;
  std::int32_t r;
  // Equal sides would make the fraction exactly 1 and i = 256, and the interpolation would then
  // read past the table's last entry. Below, lo < hi keeps i + 1 at 256 or less.
  if (ax == ay) {
    r = 8192;
  } else {
    // min / max as a 24-bit fraction: the top 8 bits pick the table entry, the
    // next 16 interpolate toward the following one.
    std::int64_t lo = ax < ay ? ax : ay, hi = ax < ay ? ay : ax;
    std::int64_t f = (lo << 24) / hi;
    std::int32_t i = static_cast<std::int32_t>(f >> 16);
    std::int32_t frac = static_cast<std::int32_t>(f & 0xFFFF);
    r = kAtan[i] + (((kAtan[i + 1] - kAtan[i]) * frac) >> 16);
  }
  const bool steep = ay >= ax;  // the angle lies nearer the y axis (equal: the diagonal)
  if (x >= 0 && y >= 0) return steep ? 0x4000 - r : r;
  if (x < 0 && y >= 0) return steep ? r + 0x4000 : 0x8000 - r;
  if (x >= 0) return steep ? r - 0x4000 : -r;
  return steep ? -r - 0x4000 : r - 0x8000;
}

std::int32_t MATH_intHypot(std::int32_t x, std::int32_t y) {
  const std::int64_t ax = x < 0 ? -static_cast<std::int64_t>(x) : x;
  const std::int64_t ay = y < 0 ? -static_cast<std::int64_t>(y) : y;
  if (ax == 0 && ay == 0) return 0;
  // The folded angle of (|x|, |y|) in 1024 steps per turn: 0 to 256.
  std::int32_t angle = MATH_intAtan2(ay > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(ay),
                                     ax > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(ax)) >>
                       6;
  std::int64_t length;
  // Up to an eighth of a turn the cosine is the larger of the two, beyond it the sine, so the
  // divisor stays at about 0.7 or more of full scale and never comes near 0.
  if (angle <= 128)
    length = ax * 0x8000 / (MATH_intCos(angle) >> 1);
  else
    length = ay * 0x8000 / (MATH_intSin(angle) >> 1);
  // Two large sides can give a length beyond 32 bits, so it is held at INT32_MAX.
  return length > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(length);
}
