// The 4 x 4 matrix operations (row vectors, row-major storage).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "gfx/viewport.h"

namespace VEXL {

namespace {
constexpr Matrix4 kIdentity{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
// Invert treats a determinant strictly inside this band around 0 as singular. The test is
// absolute, so small but regular matrices fall into it too: a uniform scale by 0.02 has the
// determinant 0.02 * 0.02 * 0.02 = 0.000008 and is not inverted.
constexpr float kSingular = 0.00001f;

// The 16 cofactors of a, transposed (the adjugate), and the determinant.
float adjugate(const Matrix4& a, float out[16]) {
  const float* m = &a.m[0][0];
  // The cofactors are gathered in a local array, so out is written only after the last cofactor
  // has been read from a. A null out asks for the determinant alone.
  float inv[16];
  inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
           m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
  inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
           m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
  inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
           m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
  inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
            m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
  inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
           m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
  inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
           m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
  inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
           m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
  inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
            m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
  inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
           m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
  inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
           m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
  inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
            m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
  inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
            m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
  inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
           m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
  inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
           m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
  inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
            m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
  inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
            m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
  if (out) std::memcpy(out, inv, sizeof inv);
  // Expansion along the first row: inv[0], inv[4], inv[8] and inv[12] are the cofactors of m[0] to
  // m[3], which the transposition has placed in the first column.
  return m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
}

}  // namespace

// With row vectors the product applies a first and b second.
Matrix4 Multiply(const Matrix4& a, const Matrix4& b) {
  // r is apart from both operands, so the result may be assigned over either of them, as the
  // in-place methods do.
  Matrix4 r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
  return r;
}

void Matrix4::SetIdentity() { *this = kIdentity; }

void Matrix4::SetTranslation(float x, float y, float z) {
  *this = kIdentity;
  m[3][0] = x;
  m[3][1] = y;
  m[3][2] = z;
}

// Scales the columns, which equals multiplying by a diagonal matrix on the right. The translation
// row is scaled with the rest: with x = 2 a translation of 3 along x becomes 6.
void Matrix4::Scale(float x, float y, float z, float w) {
  for (auto& row : m) {
    row[0] *= x;
    row[1] *= y;
    row[2] *= z;
    row[3] *= w;
  }
}

void Matrix4::MultiplyInPlace(const Matrix4& n) { *this = Multiply(*this, n); }
// Here n acts on a vector before the present matrix; in MultiplyInPlace it acts after it.
void Matrix4::PreMultiply(const Matrix4& n) { *this = Multiply(n, *this); }
void Matrix4::Copy(const Matrix4& from) { std::memcpy(m, from.m, sizeof m); }

void Matrix4::Transpose() {
  // j starts above the diagonal so that a pair is swapped once; a full inner loop would swap it
  // back.
  for (int i = 0; i < 4; ++i)
    for (int j = i + 1; j < 4; ++j) std::swap(m[i][j], m[j][i]);
}

float Matrix4::Determinant() const { return adjugate(*this, nullptr); }

float Matrix4::Invert(Matrix4* destination) const {
  float inv[16];
  const float det = adjugate(*this, inv);
  // destination keeps its old contents here, yet the returned determinant need not be 0, so a
  // caller has to test it against the same band to know whether an inverse was written.
  if (det > -kSingular && det < kSingular) return det;
  for (int i = 0; i < 16; ++i) (&destination->m[0][0])[i] = inv[i] / det;
  return det;
}

float Matrix4::InvertInPlace() { return Invert(this); }

void Matrix4::TransformArray(const float* in, float* out, std::uint32_t n) const {
  for (std::uint32_t k = 0; k < n; ++k, in += 4, out += 4) {
    // The whole input vector is read before any output is written, so out may be the same array as
    // in.
    const float x = in[0], y = in[1], z = in[2], w = in[3];
    for (int j = 0; j < 4; ++j) out[j] = x * m[0][j] + y * m[1][j] + z * m[2][j] + w * m[3][j];
  }
}

// Expects a pure rotation in the upper 3 x 3 part: scale is not removed, and the quaternion is not
// normalised afterwards.
void Matrix4::ToQuaternion(float* q, float* translation) const {
  float x, y, z, w;
  const float trace = m[0][0] + m[1][1] + m[2][2];
  // k is 0 for a degenerate (all-zero) diagonal, so nothing divides by 0.
  const auto half = [](float s) { return s != 0.0f ? 0.5f / s : 0.0f; };
  // For a rotation, trace + 1 is 4 * w * w, so s is 2w and k is 1 / (4w). The identity has trace
  // 3, which gives s = 2, k = 0.25, w = 1 and x = y = z = 0.
  if (trace > 0.0f) {
    const float s = std::sqrt(trace + 1.0f);
    const float k = half(s);
    w = s / 2;
    x = k * (m[1][2] - m[2][1]);
    y = k * (m[2][0] - m[0][2]);
    z = k * (m[0][1] - m[1][0]);
  } else if (m[2][2] > std::max(m[0][0], m[1][1])) {
    // With no positive trace w may be near 0, so the root is taken of the largest diagonal element
    // instead. A half turn about z has the diagonal (-1, -1, 1): s = sqrt(1 + 2 + 1) = 2, z = 1
    // and w = 0.
    const float s = std::sqrt(m[2][2] - (m[1][1] + m[0][0]) + 1.0f);
    const float k = half(s);
    z = s / 2;
    w = k * (m[0][1] - m[1][0]);
    x = k * (m[2][0] + m[0][2]);
    y = k * (m[2][1] + m[1][2]);
  } else if (m[1][1] > m[0][0]) {
    const float s = std::sqrt(m[1][1] - (m[2][2] + m[0][0]) + 1.0f);
    const float k = half(s);
    y = s / 2;
    w = k * (m[2][0] - m[0][2]);
    z = k * (m[2][1] + m[1][2]);
    x = k * (m[1][0] + m[0][1]);
  } else {
    // Ties end here as well, because the comparisons above are strict.
    const float s = std::sqrt(m[0][0] - (m[1][1] + m[2][2]) + 1.0f);
    const float k = half(s);
    x = s / 2;
    w = k * (m[1][2] - m[2][1]);
    y = k * (m[1][0] + m[0][1]);
    z = k * (m[2][0] + m[0][2]);
  }
  if (q) {
    q[0] = x;
    q[1] = y;
    q[2] = z;
    q[3] = w;
  }
  if (translation) {
    translation[0] = m[3][0];
    translation[1] = m[3][1];
    translation[2] = m[3][2];
  }
}

}  // namespace VEXL
