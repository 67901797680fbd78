/*
 * Checks vector, matrix, quaternion, line-intersection and integer trigonometry functions against
 * hand-worked values or against a second route to the same result, such as a product with an
 * explicitly built matrix. Points are row vectors: translation sits in row 3, and in a product A ×
 * B the effect of A comes first. Float angles are in turns, so 0.25 is a quarter turn, except for
 * MATH_matPreRotate, which takes degrees. The point-array functions work through shared XFORM
 * settings, and their test also checks which of those are put back.
 */
#include "platform/vecmath.h"
#include "platform/xform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

constexpr float kEps = 1e-5f;

Mat4 identity() {
  Mat4 m{};
  for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
  return m;
}

// An affine matrix: a rotation, a scale and a translation.
Mat4 sampleAffine() {
  Mat4 m;
  Mat3 r;
  // Already a unit vector: 0.2304 + 0.36 + 0.4096 = 1.
  Vec3 axis{0.48f, 0.6f, 0.64f};
  MATH_mat3FromAxisAngle(&r, &axis, 0.137f);
  m = identity();
  const float scale[3] = {2.0f, 0.5f, 3.0f};
  // Scaling whole rows means the scale acts before the rotation on a row vector. Because the
  // scales differ, the inverse is not simply the transpose.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m.m[i][j] = r.m[i][j] * scale[i];
  m.m[3][0] = 4.0f;
  m.m[3][1] = -2.0f;
  m.m[3][2] = 7.5f;
  return m;
}

// Entries run from -4.5 to 5.5 and are exact in float; [1][2] is 13 % 11 - 4.5 = -2.5. The last
// column is not 0, 0, 0, 1, so a function that wrongly assumes an affine matrix gives a different
// result.
Mat4 sampleGeneral() {
  Mat4 m;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) m.m[i][j] = static_cast<float>((i * 7 + j * 3) % 11) - 4.5f;
  return m;
}

void expectMatNear(const Mat4& a, const Mat4& b, float eps = kEps) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(a.m[i][j], b.m[i][j], eps) << i << "," << j;
}

void expectVecNear(const Vec3& a, const Vec3& b, float eps = kEps) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

Mat4 fromMat3(const Mat3& r) {
  Mat4 m = identity();
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m.m[i][j] = r.m[i][j];
  return m;
}

// --- Vectors -------------------------------------------------------------------------------

TEST(VecMath, VectorBasics) {
  Vec3 x{1, 0, 0}, y{0, 1, 0}, out;
  MATH_vecCross(&x, &y, &out);
  expectVecNear(out, {0, 0, 1});
  Vec3 a{3, 4, 0}, b{1, 1, 1};
  EXPECT_FLOAT_EQ(MATH_vecLength(&a), 5.0f);
  EXPECT_FLOAT_EQ(MATH_vecDistance(&a, &b), std::sqrt(4.0f + 9.0f + 1.0f));
  EXPECT_FLOAT_EQ(MATH_vecDot(&a, &b), 7.0f);
  MATH_vecNormalize(&a, &a);  // in place
  expectVecNear(a, {0.6f, 0.8f, 0});
  Vec3 p{2, 0, 0}, q{0, 0, 5};
  // The cross product is (0, -10, 0), which is then scaled to unit length.
  MATH_vecNormalOf(&p, &q, &out);
  expectVecNear(out, {0, -1, 0});
  Vec3 zero{0, 0, 0};
  // A zero vector has no direction: the result is not finite, so a caller that may pass one has to
  // test for it first.
  MATH_vecNormalize(&zero, &out);
  EXPECT_FALSE(std::isfinite(out.x));

  Vec3 arr[3] = {{1, 2, 3}, {4, 5, 6}, {-1, 0, 1}};
  Vec3 d{1, 1, 1};
  float dots[3];
  MATH_vecArrayDot(3, arr, &d, dots);
  EXPECT_EQ(dots[1], 15.0f);
  Vec3 sum[3];
  MATH_vecArrayAdd(3, arr, &d, sum);
  expectVecNear(sum[2], {0, 1, 2});
  // If the vector were read again after the first write it would be zero by then, and arr[1] would
  // stay (4, 5, 6) instead of becoming (3, 3, 3).
  MATH_vecArraySub(3, arr, &arr[0], arr);  // v aliases the first output: read once up front
  expectVecNear(arr[0], {0, 0, 0});
  expectVecNear(arr[1], {3, 3, 3});
  MATH_vecArrayScale(3, arr, 2.0f, arr);
  expectVecNear(arr[1], {6, 6, 6});
}

// A Vec4 stands for (x, y, z) / w, so lengths, angles and sums refer to the divided vector and not
// to the stored x, y and z.
TEST(VecMath, HomogeneousVectorsStandForTheirQuotient) {
  Vec4 v{2, 0, 0, 2};  // stands for (1, 0, 0)
  EXPECT_FLOAT_EQ(MATH_homLength(&v), 1.0f);
  Vec4 w{0, 6, 8, 2};  // (0, 3, 4)
  EXPECT_FLOAT_EQ(MATH_homLength(&w), 5.0f);
  Vec4 n;
  // w stays 2, so the stored part must have length 2 for the quotient to have length 1: (0, 1.2,
  // 1.6, 2).
  MATH_homNormalize(&w, &n);
  EXPECT_FLOAT_EQ(n.w, 2.0f);
  EXPECT_FLOAT_EQ(MATH_homLength(&n), 1.0f);
  MATH_homSetLength(&w, 10.0f, &n);
  EXPECT_FLOAT_EQ(MATH_homLength(&n), 10.0f);

  EXPECT_FLOAT_EQ(MATH_homDot(&v, &w), 0.0f);
  EXPECT_NEAR(MATH_homAngleBetween(&v, &w), 0.25f, 1e-6f);
  Vec4 same{7, 0, 0, 1};
  // Both stand for vectors along +x. A cosine rounded to just above 1 would have no arccosine, so
  // this case must give exactly 0.
  EXPECT_EQ(MATH_homAngleBetween(&v, &same), 0.0f);  // not NaN
  Vec4 opposite{-3, 0, 0, 5};
  EXPECT_NEAR(MATH_homAngleBetween(&v, &opposite), 0.5f, 1e-6f);

  Vec4 c;
  // The w values multiply, 2 * 2 = 4. The stored (0, -16, 12) then stands for (0, -4, 3), the
  // cross product of (1, 0, 0) and (0, 3, 4).
  MATH_homCross(&v, &w, &c);
  EXPECT_FLOAT_EQ(c.w, 4.0f);
  MATH_homCrossNormal(&v, &w, &c);
  EXPECT_FLOAT_EQ(MATH_homLength(&c), 1.0f);

  // Sums keep each point's w and add the vector stood for.
  Vec4 pts[3] = {{2, 0, 0, 2}, {1, 1, 1, 1}, {4, 0, 0, 4}};
  Vec4 d{1, 1, 0, 1};
  Vec4 out[3];
  // The first point stands for (1, 0, 0); adding (1, 1, 0) gives (2, 1, 0), stored as (4, 2, 0,
  // 2).
  MATH_homArrayAdd(3, pts, &d, out);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(out[i].w, pts[i].w);
  EXPECT_FLOAT_EQ(out[0].x / out[0].w, 2.0f);
  EXPECT_FLOAT_EQ(out[0].y / out[0].w, 1.0f);
  EXPECT_FLOAT_EQ(out[1].z, 1.0f);
  EXPECT_FLOAT_EQ(out[2].x / out[2].w, 2.0f);
  MATH_homArraySub(3, out, &d, out);
  for (int i = 0; i < 3; ++i) {
    EXPECT_FLOAT_EQ(out[i].x, pts[i].x);
    EXPECT_FLOAT_EQ(out[i].y, pts[i].y);
  }
  Vec4 a{6, 0, 0, 2}, b{1, 4, 0, 1};  // (3, 0, 0) and (1, 4, 0)
  EXPECT_FLOAT_EQ(MATH_homDistance(&a, &b), std::sqrt(4.0f + 16.0f));
  Vec4 scaled[1];
  // Only x, y and z are scaled. Scaling w as well would leave the quotient unchanged.
  MATH_homArrayScale(1, &a, 0.5f, scaled);
  EXPECT_EQ(scaled[0].x, 3.0f);
  EXPECT_EQ(scaled[0].w, 2.0f);
}

// --- Matrices ---------------------------------------------------------------------------------

TEST(VecMath, TranslationRowMovesPoints) {
  Mat4 m = identity();
  m.m[3][0] = 5.0f;
  Vec3 p{1, 2, 3}, out;
  MATH_matTransformPoint(&p, &m, &out);
  expectVecNear(out, {6, 2, 3});
  Vec4 out4;
  MATH_matTransform4(&p, &m, &out4);
  EXPECT_FLOAT_EQ(out4.x, 6.0f);
  EXPECT_FLOAT_EQ(out4.w, 1.0f);
  // Ignores row 3, as directions need, so the point comes back unchanged.
  MATH_matRotatePoint(&p, &m, &out);  // no translation
  expectVecNear(out, p);
}

TEST(VecMath, RotationsFollowTheHeadingConvention) {
  // A quarter turn about y takes +z (heading 0) to +x (heading 0.25).
  Vec3 z{0, 0, 1}, out;
  Mat3 r3;
  MATH_mat3RotY(&r3, 0.25f);
  // Widened to 4x4 so that the same point transform can test the 3x3 builders.
  Mat4 r4 = fromMat3(r3);
  MATH_matTransformPoint(&z, &r4, &out);
  expectVecNear(out, {1, 0, 0});
  Mat4 ry;
  MATH_matRotationY(&ry, 0.25f);
  expectMatNear(ry, r4);
  // About x, +y turns toward +z; about z, +x toward +y.
  Vec3 y{0, 1, 0}, x{1, 0, 0};
  MATH_mat3RotX(&r3, 0.25f);
  r4 = fromMat3(r3);
  MATH_matTransformPoint(&y, &r4, &out);
  expectVecNear(out, {0, 0, 1});
  MATH_mat3RotZ(&r3, 0.25f);
  r4 = fromMat3(r3);
  MATH_matTransformPoint(&x, &r4, &out);
  expectVecNear(out, {0, 1, 0});
  Mat4 rz;
  MATH_matRotationZ(&rz, 0.25f);
  expectMatNear(rz, r4);
}

TEST(VecMath, AxisAngleMatricesAgreeWithQuaternionsAndAxisRotations) {
  struct Case {
    Vec3 axis;
    float angle;
  };
  const Case cases[] = {{{1, 0, 0}, 0.1f}, {{0, 1, 0}, -0.3f}, {{0, 0, 1}, 0.45f}, {{0.48f, 0.6f, 0.64f}, 0.137f}};
  for (const auto& c : cases) {
    Mat3 r;
    MATH_mat3FromAxisAngle(&r, &c.axis, c.angle);
    Quat q;
    MATH_quatFromAxisAngle(&c.axis, c.angle, &q);
    Mat4 fromQuat;
    MATH_quatToMatrix(&fromQuat, &q);
    expectMatNear(fromMat3(r), fromQuat);
  }
  // mat3RotX/Y/Z are the axis rotations, and matRotateX/Y/Z apply them after m.
  const Mat4 m = sampleGeneral();
  // Tables of function pointers let one loop hold each axis function against the general
  // axis-angle builder.
  void (*rot3[3])(Mat3*, float) = {MATH_mat3RotX, MATH_mat3RotY, MATH_mat3RotZ};
  void (*rotate[3])(const Mat4*, float, Mat4*) = {MATH_matRotateX, MATH_matRotateY, MATH_matRotateZ};
  const Vec3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (int k = 0; k < 3; ++k) {
    Mat3 a, b;
    rot3[k](&a, 0.21f);
    MATH_mat3FromAxisAngle(&b, &axes[k], 0.21f);
    expectMatNear(fromMat3(a), fromMat3(b));
    Mat4 expected, got;
    Mat4 ra = fromMat3(a);
    // The rotation stands on the right, so it acts after m on a row vector.
    MATH_matMultiply(&m, &ra, &expected);
    rotate[k](&m, 0.21f, &got);
    expectMatNear(got, expected, 1e-4f);
  }
}

TEST(VecMath, ProductsAllowAliasedOutputs) {
  const Mat4 a = sampleGeneral(), b = sampleAffine();
  Mat4 expected;
  MATH_matMultiply(&a, &b, &expected);
  // Written out as row 1 of a times column 2 of b, which pins down the order of the factors.
  EXPECT_FLOAT_EQ(expected.m[1][2], a.m[1][0] * b.m[0][2] + a.m[1][1] * b.m[1][2] + a.m[1][2] * b.m[2][2] +
                                        a.m[1][3] * b.m[3][2]);
  Mat4 x = a;
  // The output is first the left factor and then the right one. A product that wrote its results
  // straight into the output would read entries it had already replaced.
  MATH_matMultiply(&x, &b, &x);
  expectMatNear(x, expected);
  Mat4 y = b;
  MATH_matMultiply(&a, &y, &y);
  expectMatNear(y, expected);

  Mat3 p, q, r, s;
  Vec3 axis{0, 1, 0};
  MATH_mat3RotX(&p, 0.1f);
  MATH_mat3FromAxisAngle(&q, &axis, 0.2f);
  MATH_mat3Multiply(&p, &q, &r);
  s = q;
  MATH_mat3Multiply(&p, &s, &s);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_FLOAT_EQ(s.m[i][j], r.m[i][j]);
  MATH_mat3Transpose(&r, &s);
  EXPECT_EQ(s.m[0][2], r.m[2][0]);
  Vec3 scale{1, 2, 3};
  // Row i is multiplied by component i, so row 2 is scaled by 3.
  MATH_mat3ScaleRows(&r, &scale, &s);
  EXPECT_FLOAT_EQ(s.m[2][1], 3 * r.m[2][1]);

  float row[4] = {1, 2, 3, 4}, out[4];
  // A row vector times the matrix: the four rows are weighted 1, 2, 3 and 4 and added.
  MATH_matTransformRow(row, &a, out);
  for (int j = 0; j < 4; ++j)
    EXPECT_FLOAT_EQ(out[j], a.m[0][j] + 2 * a.m[1][j] + 3 * a.m[2][j] + 4 * a.m[3][j]);
  MATH_matTransformRow(row, &a, row);  // in place
  for (int j = 0; j < 4; ++j) EXPECT_FLOAT_EQ(row[j], out[j]);
}

TEST(VecMath, InvertAffine) {
  const Mat4 m = sampleAffine();
  Mat4 inv = m;
  ASSERT_TRUE(MATH_matInvertAffine(&inv));
  Mat4 product;
  MATH_matMultiply(&m, &inv, &product);
  expectMatNear(product, identity(), 1e-5f);
  Vec3 p{1, -2, 3}, q, back;
  MATH_matTransformPoint(&p, &m, &q);
  MATH_matTransformPoint(&q, &inv, &back);
  expectVecNear(back, p, 1e-4f);

  Mat4 singular = identity();
  // A zero on the diagonal makes the 3x3 part singular. The translation of 9 is there so that a
  // partly written result would show.
  singular.m[1][1] = 0.0f;
  singular.m[3][0] = 9.0f;
  Mat4 copy = singular;
  EXPECT_FALSE(MATH_matInvertAffine(&singular));
  // On failure the matrix must be left as it was, byte for byte.
  EXPECT_EQ(std::memcmp(&singular, &copy, sizeof copy), 0);
}

TEST(VecMath, ComposeScaleTransposeAndPerspectiveRows) {
  const Mat4 m = sampleGeneral();
  Vec4 v{1, -2, 3, 0.5f};
  // The identity with v as its bottom row, including w. Multiplying by it adds column 3 times x, y
  // and z to the first three columns and scales column 3 by w; entry [0][0] becomes -4.5 + 4.5 * 1
  // = 0.
  Mat4 t = identity();
  t.m[3][0] = v.x;
  t.m[3][1] = v.y;
  t.m[3][2] = v.z;
  t.m[3][3] = v.w;
  Mat4 expected, got;
  MATH_matMultiply(&m, &t, &expected);
  MATH_matCompose(&m, &v, &got);
  expectMatNear(got, expected);

  Vec4 s{2, 3, 4, 5};
  // Scales columns, not rows: column 3 is multiplied by the fourth component, 5.
  MATH_matScale(&m, &s, &got);
  EXPECT_FLOAT_EQ(got.m[2][3], m.m[2][3] * 5);
  MATH_matTranspose(&m, &got);
  EXPECT_EQ(got.m[1][3], m.m[3][1]);
  got = m;
  MATH_matTranspose(&got, &got);
  EXPECT_EQ(got.m[1][3], m.m[3][1]);

  // Column 2 becomes 2 times itself plus 3 times column 3, and column 3 takes the old column 2,
  // not the newly computed one.
  MATH_matPerspectiveDepth(&m, 2.0f, 3.0f, &got);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(got.m[i][0], m.m[i][0]);
    EXPECT_EQ(got.m[i][1], m.m[i][1]);
    EXPECT_FLOAT_EQ(got.m[i][2], 2 * m.m[i][2] + 3 * m.m[i][3]);
    EXPECT_EQ(got.m[i][3], m.m[i][2]);
  }
}

TEST(VecMath, PreOperationsMultiplyFromTheLeft) {
  const Mat4 base = sampleAffine();
  Mat4 m = base;
  MATH_matPreTranslate(&m, 1, 2, 3);
  Mat4 t = identity(), expected;
  t.m[3][0] = 1;
  t.m[3][1] = 2;
  t.m[3][2] = 3;
  // The translation is the left factor, so a point is moved first and then goes through base.
  MATH_matMultiply(&t, &base, &expected);
  expectMatNear(m, expected, 1e-5f);
  Vec3 v{1, 2, 3};
  m = base;
  MATH_matPreTranslateVec(&m, &v);
  expectMatNear(m, expected, 1e-5f);

  // 90 degrees about an unnormalised y axis: a quarter turn.
  m = base;
  Vec3 axis{0, 5, 0};
  // The axis has length 5, yet the result must match a unit axis, so the function normalises it.
  // The angle is in degrees here, and 90 equals the 0.25 turns used below.
  MATH_matPreRotate(&m, 90.0f, &axis);
  Mat3 r;
  Vec3 unit{0, 1, 0};
  MATH_mat3FromAxisAngle(&r, &unit, 0.25f);
  Mat4 r4 = fromMat3(r);
  MATH_matMultiply(&r4, &base, &expected);
  expectMatNear(m, expected, 1e-5f);
  Vec3 zero{0, 0, 0};
  m = base;
  // A zero axis gives no direction to turn about, and the matrix must stay exactly as it was.
  MATH_matPreRotate(&m, 90.0f, &zero);
  EXPECT_EQ(std::memcmp(&m, &base, sizeof m), 0);
}

// --- Point arrays ---------------------------------------------------------------------------

TEST(VecMath, PointArraysThroughTheTransform) {
  Mat3 r;
  MATH_mat3RotY(&r, 0.25f);
  // Inputs 16 bytes apart.
  float in[8] = {0, 0, 1, 99, 2, 0, 0, 99};
  // The setter returns the value it replaces. The stride stays in force until it is set again, so
  // it is put back to 0 after the call.
  EXPECT_EQ(XFORM_setInStride(16), 0);
  Vec3 out[2];
  // The 99s are padding that the stride skips. With points packed 12 bytes apart, the second would
  // start at a 99.
  MATH_rotatePoints(2, reinterpret_cast<const Vec3*>(in), &r, out);
  expectVecNear(out[0], {1, 0, 0});
  expectVecNear(out[1], {0, 0, -2});
  EXPECT_EQ(XFORM_setInStride(0), 16);
  // The matrix and output stride were put back.
  EXPECT_EQ(XFORM_setMatrix(nullptr), nullptr);
  EXPECT_EQ(XFORM_setOutStride(0), 0);

  Vec3 pts[2] = {{0, 0, 1}, {1, 0, 0}};
  Vec3 offset{10, 20, 30};
  float wide[8];
  for (float& f : wide) f = -1.0f;
  // The first point turns to (1, 0, 0) and moves to (11, 20, 30); the second turns to (0, 0, -1)
  // and moves to (10, 20, 29). With outputs 16 bytes apart, the second one starts at wide[4].
  MATH_transformPoints(2, pts, &r, &offset, wide, 16);
  EXPECT_FLOAT_EQ(wide[0], 11.0f);
  EXPECT_FLOAT_EQ(wide[1], 20.0f);
  EXPECT_FLOAT_EQ(wide[2], 30.0f);
  EXPECT_EQ(wide[3], -1.0f);  // the gap is left alone
  EXPECT_FLOAT_EQ(wide[4], 10.0f);
  EXPECT_FLOAT_EQ(wide[6], 29.0f);
  EXPECT_EQ(XFORM_setOffset(nullptr), nullptr);

  // Rotating in place.
  MATH_rotatePoints(2, pts, &r, pts);
  expectVecNear(pts[0], {1, 0, 0});
  expectVecNear(pts[1], {0, 0, -1});
}

// --- Quaternions ----------------------------------------------------------------------------

TEST(VecMath, QuaternionProductAndNormalise) {
  // The unit quaternions i and j, whose product in this order is k; the reverse order would give
  // -k.
  Quat i{1, 0, 0, 0}, j{0, 1, 0, 0}, k;
  MATH_quatMultiply(&i, &j, &k);
  EXPECT_EQ(k.x, 0.0f);
  EXPECT_EQ(k.y, 0.0f);
  EXPECT_EQ(k.z, 1.0f);
  EXPECT_EQ(k.w, 0.0f);
  // In the row-vector form the matrix of a·b is M(b) × M(a): rotate by b, then by a.
  Vec3 ax{0, 0, 1}, ay{0, 1, 0};
  Quat qa, qb, qab;
  MATH_quatFromAxisAngle(&ax, 0.1f, &qa);
  MATH_quatFromAxisAngle(&ay, 0.2f, &qb);
  MATH_quatMultiply(&qa, &qb, &qab);
  Mat4 ma, mb, mab, product;
  MATH_quatToMatrix(&ma, &qa);
  MATH_quatToMatrix(&mb, &qb);
  MATH_quatToMatrix(&mab, &qab);
  MATH_matMultiply(&mb, &ma, &product);
  expectMatNear(mab, product);

  Quat q{0, 3, 0, 4};
  MATH_quatNormalize(&q);
  EXPECT_FLOAT_EQ(q.y, 0.6f);
  EXPECT_FLOAT_EQ(q.w, 0.8f);
  Quat zero{0, 0, 0, 0};
  // With no length to divide by, w must stay 0 and not turn into NaN.
  MATH_quatNormalize(&zero);
  EXPECT_EQ(zero.w, 0.0f);
  Quat id;
  MATH_quatIdentity(&id);
  EXPECT_EQ(id.w, 1.0f);
  Mat4 m;
  MATH_quatToMatrix(&m, &id);
  expectMatNear(m, identity());
}

TEST(VecMath, NlerpTakesTheShorterArc) {
  Vec3 axis{0.6f, 0.0f, 0.8f};
  Quat q, neg;
  MATH_quatFromAxisAngle(&axis, 0.3f, &q);
  // The negated quaternion is the same rotation. Blended without a sign change, the two would
  // cancel to zero at t = 0.5.
  neg = {-q.x, -q.y, -q.z, -q.w};
  for (float t : {0.0f, 0.3f, 0.5f, 1.0f}) {
    Quat out;
    MATH_quatNlerp(t, &q, &neg, &out);
    EXPECT_NEAR(out.x, q.x, 1e-6f) << t;
    EXPECT_NEAR(out.y, q.y, 1e-6f) << t;
    EXPECT_NEAR(out.z, q.z, 1e-6f) << t;
    EXPECT_NEAR(out.w, q.w, 1e-6f) << t;
  }
  // Half way from the identity to a quarter turn is an eighth of a turn.
  Vec3 z{0, 0, 1};
  Quat a, b, half, expected;
  MATH_quatIdentity(&a);
  MATH_quatFromAxisAngle(&z, 0.25f, &b);
  MATH_quatFromAxisAngle(&z, 0.125f, &expected);
  // At t = 0.5 the normalised blend falls exactly on the halfway rotation by symmetry. At other
  // values between 0 and 1 it would only come close.
  MATH_quatNlerp(0.5f, &a, &b, &half);
  EXPECT_NEAR(half.z, expected.z, 1e-6f);
  EXPECT_NEAR(half.w, expected.w, 1e-6f);
  // The other sign of b gives the same rotation, and the output may be a.
  Quat bNeg{-b.x, -b.y, -b.z, -b.w};
  MATH_quatNlerp(0.5f, &a, &bNeg, &a);
  EXPECT_NEAR(a.z, expected.z, 1e-6f);
  EXPECT_NEAR(a.w, expected.w, 1e-6f);
}

// --- Geometry -----------------------------------------------------------------------------------

TEST(VecMath, LinesAgainstSpheresAndCylinders) {
  Vec3 origin{-5, 0.5f, 0}, dir{1, 0, 0}, centre{0, 0, 0};
  float t0, t1;
  Vec3 n0, n1;
  // A null axis selects the sphere. The line passes 0.5 from the centre, so half the chord is
  // sqrt(1 - 0.25), about 0.866, and the hits are at 5 - 0.866 and 5 + 0.866.
  ASSERT_TRUE(MATH_raySphere(&origin, &dir, &centre, nullptr, 1.0f, &t0, &t1, &n0, &n1));
  const float h = std::sqrt(0.75f);
  EXPECT_NEAR(t0, 5 - h, 1e-5f);
  EXPECT_NEAR(t1, 5 + h, 1e-5f);
  expectVecNear(n0, {-h, 0.5f, 0});
  expectVecNear(n1, {h, 0.5f, 0});
  Vec3 far{-5, 2, 0};
  // A marker value: on a miss the output must not be written.
  t0 = 123.0f;
  EXPECT_FALSE(MATH_raySphere(&far, &dir, &centre, nullptr, 1.0f, &t0, &t1, nullptr, nullptr));
  EXPECT_EQ(t0, 123.0f);

  // A cylinder about y ignores height; the direction need not be a unit.
  Vec3 high{-5, 10, 0}, slow{0.5f, 0, 0}, up{0, 3, 0};
  // t counts lengths of the direction vector, not distance: from x = -5 to -1 is 4 units, and 4 /
  // 0.5 = 8. The far side is 6 / 0.5 = 12. The axis has length 3, so it need not be a unit either.
  ASSERT_TRUE(MATH_raySphere(&high, &slow, &centre, &up, 1.0f, &t0, &t1, &n0, &n1));
  EXPECT_NEAR(t0, 8.0f, 1e-5f);
  EXPECT_NEAR(t1, 12.0f, 1e-5f);
  expectVecNear(n0, {-1, 0, 0});
  expectVecNear(n1, {1, 0, 0});
  // Along the axis: inside or never.
  Vec3 inside{0.5f, 0, 0}, outside{2, 0, 0};
  // A line parallel to the axis never crosses the wall. From inside it counts as a hit at t0 = 0,
  // with the normal pointing straight out from the axis.
  EXPECT_TRUE(MATH_raySphere(&inside, &up, &centre, &up, 1.0f, &t0, &t1, &n0, nullptr));
  EXPECT_EQ(t0, 0.0f);
  expectVecNear(n0, {1, 0, 0});
  EXPECT_FALSE(MATH_raySphere(&outside, &up, &centre, &up, 1.0f, nullptr, nullptr, nullptr, nullptr));

  Vec3 offset;
  Vec3 centre2{0, 0, 2};
  Vec3 from{-4, 0, 2};
  // The line is first 2 away from the centre at (-2, 0, 2). The offset from the centre, (-2, 0,
  // 0), comes back divided by the distance.
  ASSERT_TRUE(MATH_rayPointAtDistance(&from, &dir, 2.0f, &centre2, &offset));
  expectVecNear(offset, {-1, 0, 0});
  EXPECT_FALSE(MATH_rayPointAtDistance(&far, &dir, 1.0f, &centre, &offset));
}

// --- Integer trigonometry ------------------------------------------------------------------------

TEST(VecMath, IntegerArctangent) {
  struct Case {
    std::int32_t y, x, angle;
  };
  // Angles have 65536 steps a turn, so 0x4000 is a quarter. The negative x axis gives +0x8000, and
  // (0, 0) gives 0. For (1, 256) the exact value is about 40.7, which rounds to 41. INT32_MIN is
  // included because its magnitude does not fit in 32 bits.
  const Case cases[] = {
      {0, 1, 0},         {1, 0, 0x4000},     {5, 5, 8192},       {0, -1, 0x8000},  {-1, 0, -0x4000},
      {5, -5, 0x6000},   {-5, -5, -0x6000},  {-5, 5, -0x2000},   {0, 0, 0},        {1, 256, 41},
      {INT32_MIN, 0, -0x4000}, {0, INT32_MIN, 0x8000},
  };
  for (const auto& c : cases) EXPECT_EQ(MATH_intAtan2(c.y, c.x), c.angle) << c.y << "," << c.x;
  // Every octant against the float arctangent.
  for (int deg = -179; deg <= 180; deg += 7) {
    double a = deg * M_PI / 180.0;
    std::int32_t x = static_cast<std::int32_t>(std::lround(100000 * std::cos(a)));
    std::int32_t y = static_cast<std::int32_t>(std::lround(100000 * std::sin(a)));
    // Computed from the rounded x and y, so that their rounding does not count as an error of the
    // function.
    double expected = std::atan2(static_cast<double>(y), static_cast<double>(x)) / (2 * M_PI) * 65536.0;
    EXPECT_NEAR(MATH_intAtan2(y, x), expected, 2.0) << deg;
  }
}

TEST(VecMath, FineIntegerSineAndCosine) {
  // 97 is odd, so the samples cover all 64 positions between two steps of the 1024-step table.
  for (std::int32_t a = 0; a < 65536; a += 97) {
    double rad = a * 2 * M_PI / 65536.0;
    EXPECT_NEAR(MATH_intSinFine(a), 65536.0 * std::sin(rad), 4.0) << a;
    EXPECT_NEAR(MATH_intCosFine(a), 65536.0 * std::cos(rad), 4.0) << a;
  }
  // On a 1024-step angle the correction is 0: the table values.
  for (std::int32_t step : {0, 128, 256, 700}) {
    // Shifting by 6 turns a 1024-step angle into a 65536-step one: 256 becomes 16384, a quarter
    // turn either way.
    EXPECT_EQ(MATH_intSinFine(step << 6), MATH_intSin(step));
    EXPECT_EQ(MATH_intCosFine(step << 6), MATH_intCos(step));
  }
  std::int32_t s, c;
  MATH_intSinCos(256, &s, &c);
  // 65536 stands for 1.0, so a quarter turn gives exactly one and exactly zero.
  EXPECT_EQ(s, 65536);
  EXPECT_EQ(c, 0);
}

TEST(VecMath, IntegerLength) {
  EXPECT_EQ(MATH_intHypot(0, 0), 0);
  EXPECT_EQ(MATH_intHypot(1000, 0), 1000);
  EXPECT_EQ(MATH_intHypot(0, -1000), 1000);
  for (int deg = 0; deg < 360; deg += 11) {
    double a = deg * M_PI / 180.0;
    std::int32_t x = static_cast<std::int32_t>(std::lround(50000 * std::cos(a)));
    std::int32_t y = static_cast<std::int32_t>(std::lround(50000 * std::sin(a)));
    // The length is an approximation that may be off by 0.6 % of the radius, here 300; along an
    // axis, as above, it is exact.
    EXPECT_NEAR(MATH_intHypot(x, y), std::hypot(x, y), 50000 * 0.006) << deg;
  }
  // The true length is about 3.04e9, more than an int32 can hold, so the result stops at the
  // largest value.
  EXPECT_EQ(MATH_intHypot(INT32_MIN, INT32_MIN), INT32_MAX);  // limited, no overflow
}

}  // namespace
