// The shared geometry: distance and heading measures, pitch tests and clamps,
// reach times, projection, line and circle intersections, and the lane table.
#include "teamai/aigeometry.h"

#include <gtest/gtest.h>

#include "anim/actor.h"
#include "match/pitch.h"
#include "match/records.h"

namespace {

class GeometryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = g_pitch;
    g_pitch.halfWidth = 1800.0f;
    g_pitch.halfLength = 2760.0f;
    g_pitch.width = 3600.0f;
    g_pitch.length = 5520.0f;
  }
  void TearDown() override { g_pitch = saved_; }
  PitchDimensions saved_{};
};

TEST_F(GeometryTest, ApproxDistanceAndHeadingDeltaMatchTheirReferenceValues) {
  EXPECT_FLOAT_EQ(AI_approxDistance(3.0f, 4.0f), 5.5f);
  EXPECT_FLOAT_EQ(AI_approxDistance(0.0f, 7.0f), 7.0f);
  EXPECT_FLOAT_EQ(AI_approxDistance(-4.0f, -3.0f), 5.5f);
  struct Case {
    float h, want;
  };
  for (const Case& c : {Case{0.75f, 0.25f}, Case{-0.6f, 0.4f}, Case{0.5f, 0.5f}, Case{1.25f, 0.25f}, Case{0.0f, 0.0f},
                        Case{-0.5f, 0.5f}})
    EXPECT_NEAR(AI_headingDelta(c.h), c.want, 1e-6f) << c.h;
  const float a[3] = {1, 0, 0}, b[3] = {0, 5, 2}, none[3] = {0, 9, 0};
  EXPECT_FLOAT_EQ(AI_cosAngleXZ(a, a), 1.0f);
  EXPECT_FLOAT_EQ(AI_cosAngleXZ(a, b), 0.0f);
  EXPECT_FLOAT_EQ(AI_cosAngleXZ(a, none), 0.0f);  // no planar length
}

TEST_F(GeometryTest, PitchClampAndInsideTestTreatTheLinesAsStated) {
  float x = 1800.0f, z = 0.0f;
  CPUAI_clampToPitch(&x, &z, 0.0f);  // on the touch line: unchanged
  EXPECT_EQ(x, 1800.0f);
  x = 1801.0f;
  z = -2761.0f;
  CPUAI_clampToPitch(&x, &z, 0.0f);  // 1 outside: onto the lines
  EXPECT_EQ(x, 1800.0f);
  EXPECT_EQ(z, -2760.0f);
  x = 5000.0f;
  z = 5000.0f;
  CPUAI_clampToPitch(&x, &z, 96.0f);
  EXPECT_EQ(x, 1704.0f);
  EXPECT_EQ(z, 2664.0f);
  const float onLine[3] = {1800.0f, 0, 0}, inside[3] = {1799.0f, 0, 2759.0f}, margin[3] = {1650.0f, 0, 0};
  EXPECT_FALSE(CPUAI_isInsidePitch(onLine, 0.0f));
  EXPECT_TRUE(CPUAI_isInsidePitch(inside, 0.0f));
  EXPECT_FALSE(CPUAI_isInsidePitch200(margin));
  const float in200[3] = {1500.0f, 0, 2500.0f};
  EXPECT_TRUE(CPUAI_isInsidePitch200(in200));
}

TEST_F(GeometryTest, ReachTimeOfAStillPlayerIsDistanceOverMeanSpeedPlus30) {
  EXPECT_EQ(AI_timeToReach(nullptr, g_pitch.centreSpot), 0.0f);
  // A player without an actor stands on the centre spot at base 6 and top 9.
  PlayerRecord p{};
  const float q[3] = {300.0f, 0.0f, 0.0f};
  const float* at = PLAYER_getPosition(&p);
  const float target[3] = {at[0] + q[0], 0.0f, at[2]};
  EXPECT_FLOAT_EQ(AI_timeToReach(&p, target), 70.0f);
}

TEST_F(GeometryTest, ProjectionAndLineIntersections) {
  const float a[3] = {0, 0, 0}, b[3] = {10, 0, 0}, p[3] = {4, 7, 3};
  float out[3];
  AI_projectOnLine(out, a, b, p);
  EXPECT_FLOAT_EQ(out[0], 4.0f);
  EXPECT_FLOAT_EQ(out[2], 0.0f);
  AI_projectOnLine(out, a, a, p);  // A = B: A
  EXPECT_FLOAT_EQ(out[0], 0.0f);
  EXPECT_FLOAT_EQ(out[2], 0.0f);
  const float c[3] = {5, 0, -5}, d[3] = {5, 0, 5};
  AI_intersectLinesMarked(out, a, b, c, d);
  EXPECT_FLOAT_EQ(out[0], 5.0f);
  EXPECT_FLOAT_EQ(out[1], 0.0f);
  EXPECT_FLOAT_EQ(out[2], 0.0f);
  const float e[3] = {0, 0, 3}, f[3] = {10, 0, 3};
  AI_intersectLinesMarked(out, a, b, e, f);  // parallel: the mark
  EXPECT_EQ(out[1], AI_NO_INTERSECTION);
  float kept[3] = {1, 2, 3};
  EXPECT_FALSE(AI_intersectLines(a, b, e, f, kept));
  EXPECT_EQ(kept[0], 1.0f);
  EXPECT_TRUE(AI_intersectLines(a, b, c, d, kept));
  EXPECT_FLOAT_EQ(kept[0], 5.0f);
}

TEST_F(GeometryTest, SegmentAgainstCircle) {
  const float m[3] = {0, 0, 0};
  float o1[3] = {}, o2[3] = {};
  // Through the circle: two points, truncated to whole units.
  const float a[3] = {-20, 0, 0.5f}, b[3] = {20, 0, 0.5f};
  EXPECT_EQ(AI_segmentCircle(a, b, m, 10, o1, o2), 2);
  EXPECT_FLOAT_EQ(o1[0], 9.0f);
  EXPECT_FLOAT_EQ(o2[0], -9.0f);
  EXPECT_FLOAT_EQ(o1[2], 0.0f);
  // From inside to outside: exactly one point.
  const float in[3] = {0, 0, 0}, out[3] = {30, 0, 0};
  EXPECT_EQ(AI_segmentCircle(in, out, m, 10, o1, o2), 1);
  EXPECT_FLOAT_EQ(o1[0], 10.0f);
  // Missing it, and a segment of no length (A = B would divide 0 by 0).
  const float far1[3] = {-20, 0, 50}, far2[3] = {20, 0, 50};
  EXPECT_EQ(AI_segmentCircle(far1, far2, m, 10, o1, o2), 0);
  EXPECT_EQ(AI_segmentCircle(in, in, m, 10, o1, o2), 0);
  // A tangent gives its point even beyond the segment's end.
  const float t1[3] = {-30, 0, 10}, t2[3] = {-20, 0, 10};
  EXPECT_EQ(AI_segmentCircle(t1, t2, m, 10, o1, o2), 1);
  EXPECT_FLOAT_EQ(o1[0], 0.0f);
  EXPECT_FLOAT_EQ(o1[2], 10.0f);
}

TEST_F(GeometryTest, LateralZonesPutLaneZeroCodesOnTheRight) {
  const std::int32_t want[32] = {2, 2, 0, 0, 1, 2, 3, 4, 4, 0, 1, 2, 3, 4, 0, 0,
                                 1, 2, 3, 4, 4, 0, 1, 2, 3, 4, 1, 2, 3, 1, 2, 3};
  for (int c = 0; c < 32; ++c) EXPECT_EQ(AI_lateralZone(c), want[c]) << c;
  EXPECT_EQ(AI_lateralZone(-1), -1);
  EXPECT_EQ(AI_lateralZone(32), -1);
}

}  // namespace
