// The vertex-array transform: every kernel and post-pass against a plain
// reference, the flags that are dropped, projection and clip codes, and the
// integer arctangent.
#include "platform/xform.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Puts every entry of the transform state back to none.
void clearState() {
  XFORM_setMatrix(nullptr);
  XFORM_setOffset(nullptr);
  XFORM_setClipCodes(nullptr);
  XFORM_setInStride(0);
  XFORM_setOutStride(0);
  XFORM_setCopyCounts(nullptr);
  XFORM_setCopyTarget(nullptr);
  XFORM_setCopyClipCodes(nullptr);
  XFORM_setIndices(nullptr);
  XFORM_setSourceCopy(nullptr);
}

// The projection every test sets: a 640 × 480 screen, near 1, far 1000.
struct Screen {
  float scaleX = 639.0f * MATH_cosRev(0.125f) / (2.0f * MATH_sinRev(0.125f));
  float scaleY = 479.0f * MATH_cosRev(0.1f) / (2.0f * MATH_sinRev(0.1f));
  float offsetX = 319.5f, offsetY = 239.5f, nearZ = 1.0f, zScale = 1.0f / 999.0f;

  void project(const float p[3], float w, float out[4]) const {
    out[0] = p[0] * scaleX * w + offsetX;
    out[1] = offsetY - p[1] * scaleY * w;
    out[2] = (p[2] - nearZ) * zScale;
    out[3] = w;
  }
};

class Xform : public ::testing::Test {
 protected:
  void SetUp() override {
    clearState();
    XFORM_setProjection(0, 0, 640, 480, 1.0f, 1000.0f, 0.125f, 0.1f);
  }
  void TearDown() override { clearState(); }
};

// Clip codes by the rules, for the screen above.
std::uint8_t refCode(const float* v, bool withW) {
  std::uint8_t c = 0;
  if (!withW && v[2] < 0) return 0x01;
  if (v[0] < 0) c |= 0x10;
  if (v[0] > 640) c |= 0x20;
  if (v[1] < 0) c |= 0x04;
  if (v[1] > 480) c |= 0x08;
  if (!withW) return v[2] >= 1.0f ? c | 0x02 : c;
  if (v[3] < 0) return c ^ 0x3D;
  if (v[3] > 1.0f) return c | 0x01;
  return v[2] >= 1.0f ? c | 0x02 : c;
}

// A fixed stream of floats in [lo, hi).
struct Floats {
  std::uint32_t s = 12345;
  float next(float lo, float hi) {
    s = s * 1664525u + 1013904223u;
    return lo + (hi - lo) * static_cast<float>(s >> 8) / 16777216.0f;
  }
};

TEST_F(Xform, EveryKernelAndPostPassMatchesAPlainReference) {
  constexpr int kSlots = 48, kCount = 30, kIn = 4, kOut = 8;  // strides in floats
  Floats f;
  std::vector<float> in(kSlots * kIn, 99.0f);
  for (int i = 0; i < kSlots; ++i) {
    in[i * kIn] = f.next(-600, 600);
    in[i * kIn + 1] = f.next(-500, 500);
    // Depths in front, behind, beyond far and exactly at the eye.
    in[i * kIn + 2] = i % 7 == 0 ? 0.0f : f.next(-50, 1500);
  }
  const Mat3 m{{{0.8f, 0.1f, -0.3f}, {0.2f, 0.9f, 0.4f}, {0.3f, -0.2f, 0.85f}}};
  const Vec3 t{15.0f, -40.0f, 25.0f};
  std::vector<std::uint32_t> indices(kCount), counts(kCount);
  for (int i = 0; i < kCount; ++i) {
    indices[i] = static_cast<std::uint32_t>((i * 17 + 5) % kSlots);
    counts[i] = static_cast<std::uint32_t>(i % 3);
  }
  std::vector<float> out(kSlots * kOut), want(kSlots * kOut), save(kSlots * 3), wantSave(kSlots * 3);
  std::vector<float> copies(kCount * 2 * kOut), wantCopies(kCount * 2 * kOut);
  std::vector<std::uint8_t> codes(kSlots), wantCodes(kSlots), copyCodes(kCount * 2), wantCopyCodes(kCount * 2);
  XFORM_setMatrix(&m);
  XFORM_setOffset(&t);
  XFORM_setInStride(kIn * 4);
  XFORM_setOutStride(kOut * 4);
  XFORM_setIndices(indices.data());
  XFORM_setClipCodes(codes.data());
  XFORM_setSourceCopy(save.data());
  XFORM_setCopyCounts(counts.data());
  XFORM_setCopyTarget(copies.data());
  XFORM_setCopyClipCodes(copyCodes.data());
  const Screen screen;

  for (std::uint32_t post : {0u, 0x8000u, 0x10000u, 0x18000u, 0x20000u, 0x28000u, 0x30000u, 0x38000u})
    for (std::uint32_t low = 0; low < 32; ++low) {
      const std::uint32_t flags = low | post;
      for (auto* v : {&out, &want, &save, &wantSave, &copies, &wantCopies}) std::fill(v->begin(), v->end(), -7.0f);
      for (auto* v : {&codes, &wantCodes, &copyCodes, &wantCopyCodes}) std::fill(v->begin(), v->end(), 0xEE);

      // The reference, step by step. Replication is never indexed.
      std::uint32_t used = flags;
      if ((used & XFORM_COPY) && (used & XFORM_INDEXED)) used &= ~XFORM_COPY;
      const bool indexed = used & XFORM_INDEXED, rotate = used & XFORM_ROTATE, translate = used & XFORM_TRANSLATE;
      const bool project = used & XFORM_PROJECT;
      for (int i = 0; i < kCount; ++i) {
        const int slot = indexed ? static_cast<int>(indices[i]) : i;
        float p[3] = {in[slot * kIn], in[slot * kIn + 1], in[slot * kIn + 2]};
        if (rotate) {
          const float x = p[0], y = p[1], z = p[2];
          p[0] = x * m.m[0][0] + y * m.m[1][0] + z * m.m[2][0];
          p[1] = x * m.m[0][1] + y * m.m[1][1] + z * m.m[2][1];
          p[2] = x * m.m[0][2] + y * m.m[1][2] + z * m.m[2][2];
        }
        if (translate)
          for (int k = 0; k < 3; ++k) p[k] += (&t.x)[k];
        if (project) {
          if (used & XFORM_SAVE) std::memcpy(&wantSave[slot * 3], p, sizeof p);
          const float w = p[2] == 0.0f ? (rotate || translate ? 10000.0f : 100000.0f) : 1.0f / p[2];
          screen.project(p, w, &want[slot * kOut]);
        } else if (rotate || translate) {
          std::memcpy(&want[slot * kOut], p, sizeof p);
        }
      }
      // Post-passes: clip codes (of the index list's vertices with 0x8000 or
      // 0x1), replication, both, or none for the other combinations.
      const bool listed = (used & (XFORM_INDEXED | XFORM_INDEXED_POST)) != 0;
      const int pass = (listed ? 1 : 0) | ((used & XFORM_CLIP_CODES) ? 2 : 0) | ((used & XFORM_COPY) ? 4 : 0);
      const bool doCodes = pass == 2 || pass == 3 || pass == 6, doCopies = pass == 4 || pass == 6;
      if (doCodes)
        for (int i = 0; i < kCount; ++i) {
          const int slot = pass == 3 ? static_cast<int>(indices[i]) : i;
          wantCodes[slot] = refCode(&want[slot * kOut], project);
        }
      if (doCopies)
        for (int i = 0, r = 0; i < kCount; ++i)
          for (std::uint32_t k = 0; k < counts[i]; ++k, ++r) {
            std::memcpy(&wantCopies[r * kOut], &want[i * kOut], 16);
            if (doCodes) wantCopyCodes[r] = wantCodes[i];
          }

      EXPECT_EQ(XFORM_transformArray(flags, kCount, in.data(), out.data()), used) << std::hex << flags;
      EXPECT_EQ(out, want) << std::hex << flags;
      EXPECT_EQ(save, wantSave) << std::hex << flags;
      EXPECT_EQ(codes, wantCodes) << std::hex << flags;
      EXPECT_EQ(copies, wantCopies) << std::hex << flags;
      EXPECT_EQ(copyCodes, wantCopyCodes) << std::hex << flags;
      if (doCodes) {
        std::uint8_t all = 255, any = 0;
        for (int i = 0; i < kCount; ++i) {
          const std::uint8_t c = wantCodes[pass == 3 ? indices[i] : static_cast<std::uint32_t>(i)];
          all &= c;
          any |= c;
        }
        std::uint8_t gotAll = 0, gotAny = 0;
        XFORM_getClipSummary(&gotAll, &gotAny);
        EXPECT_EQ(gotAll, all);
        EXPECT_EQ(gotAny, any);
      }
    }
}

TEST_F(Xform, MissingEntriesDropTheirFlags) {
  Vec3 pts[4] = {{1, 0, 0}, {2, 0, 5}, {3, 0, 0}, {4, 0, 0}};
  float out[4 * 8];
  std::fill(std::begin(out), std::end(out), -1.0f);
  XFORM_setOutStride(12);
  // Nothing left of rotate and translate: no kernel, nothing written.
  EXPECT_EQ(XFORM_transformArray(XFORM_ROTATE | XFORM_TRANSLATE, 4, pts, out), 0u);
  EXPECT_EQ(out[0], -1.0f);
  // Rotate, translate and project without a matrix: translate and project.
  const Vec3 offset{0, 0, 1};
  XFORM_setOffset(&offset);
  XFORM_setOutStride(0);
  EXPECT_EQ(XFORM_transformArray(0xE, 2, pts, out), 0xCu);
  EXPECT_FLOAT_EQ(out[3], 1.0f);          // z = 0 + 1
  EXPECT_FLOAT_EQ(out[8 + 3], 1.0f / 6);  // z = 5 + 1
  // An entry set after a choice is used; a matrix set again is copied again.
  Mat3 twice{{{2, 0, 0}, {0, 2, 0}, {0, 0, 2}}};
  XFORM_setMatrix(&twice);
  XFORM_setOutStride(12);
  EXPECT_EQ(XFORM_transformArray(XFORM_ROTATE, 4, pts, out), XFORM_ROTATE);
  EXPECT_FLOAT_EQ(out[9], 8.0f);
  twice.m[0][0] = 3;
  EXPECT_EQ(XFORM_transformArray(XFORM_ROTATE, 1, pts, out), XFORM_ROTATE);
  EXPECT_FLOAT_EQ(out[0], 2.0f) << "changed in place, not set again";
  XFORM_setMatrix(&twice);
  XFORM_transformArray(XFORM_ROTATE, 1, pts, out);
  EXPECT_FLOAT_EQ(out[0], 3.0f);
  // Replication is never indexed; indices need their list.
  const std::uint32_t counts[4] = {1, 1, 1, 1};
  float copies[4 * 8];
  std::uint32_t indices[2] = {3, 1};
  XFORM_setCopyCounts(counts);
  XFORM_setCopyTarget(copies);
  EXPECT_EQ(XFORM_transformArray(0x20001, 2, pts, out), 0u);
  XFORM_setIndices(indices);
  EXPECT_EQ(XFORM_transformArray(0x20001, 2, pts, out), 0x1u);
  EXPECT_EQ(XFORM_transformArray(0x20000, 2, pts, out), 0x20000u);
  // Clip codes with replication need the replicas' codes too.
  std::uint8_t codes[4];
  XFORM_setClipCodes(codes);
  EXPECT_EQ(XFORM_transformArray(0x30000, 2, pts, out), 0x10000u);
  // No work at all for no vertices or no arrays.
  std::fill(std::begin(out), std::end(out), -1.0f);
  EXPECT_EQ(XFORM_transformArray(XFORM_ROTATE, 0, pts, out), 0u);
  EXPECT_EQ(XFORM_transformArray(XFORM_ROTATE, -3, pts, out), 0u);
  EXPECT_EQ(XFORM_transformArray(XFORM_ROTATE, 1, nullptr, out), 0u);
  EXPECT_EQ(XFORM_transformArray(XFORM_ROTATE, 1, pts, nullptr), 0u);
  EXPECT_EQ(out[0], -1.0f);
}

TEST_F(Xform, PointsAtTheEyeProjectWithALargeW) {
  const Mat3 identity{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  const Vec3 zero{0, 0, 0};
  XFORM_setMatrix(&identity);
  XFORM_setOffset(&zero);
  const Vec3 eye{1, 1, 0};
  std::uint8_t code = 0;
  XFORM_setClipCodes(&code);
  struct Case {
    std::uint32_t flags;
    float w;
  };
  // 8 and 24 neither rotate nor translate; all others do.
  for (const Case& c : {Case{0x8, 100000}, Case{0x18, 100000}, Case{0xA, 10000}, Case{0xC, 10000}, Case{0xE, 10000},
                        Case{0xB, 10000}, Case{0x1E, 10000}}) {
    float out[8];
    const std::uint32_t index = 0;
    XFORM_setIndices(&index);
    float save[3];
    XFORM_setSourceCopy(save);
    XFORM_transformArray(c.flags | XFORM_CLIP_CODES, 1, &eye, out);
    EXPECT_EQ(out[3], c.w) << std::hex << c.flags;
    EXPECT_TRUE(std::isfinite(out[0]));
    EXPECT_NE(code, 0) << "nearer than near";
  }
}

TEST_F(Xform, ClipCodes) {
  struct Case {
    float v[4];
    std::uint8_t code, codeZ, code2D;
  };
  const Case cases[] = {
      {{320, 240, 0.5f, 0.01f}, 0x00, 0x00, 0x00},
      {{-1, 240, 0.5f, 0.01f}, 0x10, 0x10, 0x10},
      {{641, 481, 0.5f, 0.01f}, 0x28, 0x28, 0x28},
      {{320, -3, 0.5f, 0.01f}, 0x04, 0x04, 0x04},
      {{-5, 240, 0.5f, -0.01f}, 0x2D, 0x10, 0x10},  // behind the eye and left: 0x10 ^ 0x3D
      {{320, 240, -0.1f, 2.0f}, 0x01, 0x01, 0x00},  // nearer than near
      {{-9, 240, -0.1f, 2.0f}, 0x11, 0x01, 0x10},   // without w: z < 0 alone
      {{320, 240, 1.0f, 0.001f}, 0x02, 0x02, 0x00}, // at far
  };
  for (const Case& c : cases) {
    std::uint8_t code = 0xEE;
    EXPECT_EQ(XFORM_clipCode(c.v, &code), c.code);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(XFORM_clipCodeZ(c.v, nullptr), c.codeZ);
    EXPECT_EQ(XFORM_clipCode2D(c.v, nullptr), c.code2D);
  }
}

TEST_F(Xform, ProjectionSetUpProjectAndUnproject) {
  const Screen s;
  const Vec3 p{10, -20, 50};
  float x, y, z, w;
  XFORM_projectPoint(&p, &x, &y, &z, &w, nullptr);
  float want[4];
  const float pp[3] = {10, -20, 50};
  s.project(pp, 1.0f / 50, want);
  EXPECT_EQ(x, want[0]);
  EXPECT_EQ(y, want[1]);
  EXPECT_EQ(z, want[2]);
  EXPECT_EQ(w, want[3]);
  // 45 degrees: the scale is half the width less a half.
  EXPECT_NEAR(s.scaleX, 319.5f, 1e-3f);
  // With a code: the state's code array comes back afterwards.
  std::uint8_t mine[1] = {}, code = 0xEE;
  XFORM_setClipCodes(mine);
  const Vec3 left{-1000, 0, 10};
  XFORM_projectPoint(&left, nullptr, nullptr, nullptr, nullptr, &code);
  EXPECT_EQ(code, 0x10);
  EXPECT_EQ(XFORM_setClipCodes(nullptr), mine);
  // The pixel's direction at depth 1.
  Vec3 d;
  XFORM_unproject(x, y, &d);
  EXPECT_NEAR(d.x, 10.0f / 50, 1e-5f);
  EXPECT_NEAR(d.y, -20.0f / 50, 1e-5f);
  EXPECT_EQ(d.z, 1.0f);
  // The vertical angle from the aspect: tan v = h / w × tan h.
  XFORM_setProjectionAspect(0, 0, 640, 480, 1.0f, 1000.0f, 0.125f);
  const Vec3 up{0, 1, 1};
  XFORM_projectPoint(&up, nullptr, &y, nullptr, nullptr, nullptr);
  EXPECT_NEAR(239.5f - y, 479.0f / (2.0f * 0.75f), 0.01f);
}

TEST_F(Xform, IntegerArctangent) {
  struct Case {
    int y, x, angle;
  };
  const Case cases[] = {{0, 1, 0},   {1, 0, 256},     {0, -1, 512},          {-1, 0, -256}, {1, 1, 128},
                        {-5, -5, -384}, {5, -5, 384}, {-1, -1000, 512},      {1, -1000, 512}, {0, 0, 128},
                        {INT_MIN, 0, -256}, {0x7FFFFFFF, 0x7FFFFFFE, 128}, {0x1000000, 0x3000000, 52}};
  for (const Case& c : cases) EXPECT_EQ(MATH_atan2Int(c.y, c.x), c.angle) << c.y << "," << c.x;
  // Within a step of the true angle all round, and inside (-512, 512].
  for (int i = 0; i < 4096; ++i) {
    const double a = (i + 0.37) * 2 * M_PI / 4096;
    for (double r : {100.0, 1e5, 1e9}) {
      const int y = static_cast<int>(std::lround(r * std::sin(a))), x = static_cast<int>(std::lround(r * std::cos(a)));
      const int got = MATH_atan2Int(y, x);
      EXPECT_GT(got, -512);
      EXPECT_LE(got, 512);
      double want = std::atan2(y, x) * 512 / M_PI;
      double diff = std::fabs(got - want);
      if (diff > 512) diff = 1024 - diff;
      EXPECT_LE(diff, 1.0) << y << "," << x;
    }
  }
}

}  // namespace
