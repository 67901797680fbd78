// Render interpolation: the pose store's stamps and hard cuts, the view
// store's blend (fractions, headings the short way, field of view and roll as
// plain numbers), object placements, and the frames of paused and replay play.
#include <cmath>

#include "present/camera_core.h"
#include "replay_fixture.h"

namespace replaytest {
namespace {

constexpr float kPi = 3.14159265f;

class InterpTest : public RecorderTest {
 protected:
  void SetUp() override {
    RecorderTest::SetUp();
    REP_init(Pres::REP_GAME_BUFFER);
  }
  void TearDown() override {
    REP_setTickState(false, 0);
    RecorderTest::TearDown();
  }
  static Pres::Snapshot& older() { return *const_cast<Pres::Snapshot*>(REP_olderFrame()); }
  static Pres::Snapshot& newer() { return *const_cast<Pres::Snapshot*>(REP_newerFrame()); }
};

TEST_F(InterpTest, AfterAHardCutEveryFigureDrawsItsNewestPoseAlone) {
  int from, to;
  tick(0);
  REP_evaluateLivePose(22, nullptr, nullptr, 0x8000, 0);
  REPI_lastLiveHalves(&from, &to);
  EXPECT_EQ(from, to) << "no pose before the first tick";
  // Draws after each tick confirm the chain: blending from the previous half.
  tick(1);
  REP_evaluateLivePose(22, nullptr, nullptr, 0x8000, 0);
  REPI_lastLiveHalves(&from, &to);
  EXPECT_NE(from, to);
  tick(2);
  REP_evaluateLivePose(22, nullptr, nullptr, 0x8000, 0);
  REPI_lastLiveHalves(&from, &to);
  EXPECT_NE(from, to);
  REP_forceSnap();
  tick(3);
  for (int f : {22, 23, 24}) {
    REP_evaluateLivePose(f, nullptr, nullptr, 0x8000, 0);
    REPI_lastLiveHalves(&from, &to);
    EXPECT_EQ(from, to) << f;
  }
  // A figure not drawn for two ticks is not blended from its stale pose either.
  tick(4);
  tick(5);
  REP_evaluateLivePose(22, nullptr, nullptr, 0x8000, 0);
  REPI_lastLiveHalves(&from, &to);
  EXPECT_EQ(from, to);
  // Ticks no frame draws keep the chain alive through the store update.
  tick(6);
  REP_evaluateLivePose(22, nullptr, nullptr, 0x8000, 0);
  REP_setTickState(true, 0);
  tick(7);
  REP_setTickState(false, 0);
  tick(8);
  REP_evaluateLivePose(22, nullptr, nullptr, 0x8000, 0);
  REPI_lastLiveHalves(&from, &to);
  EXPECT_NE(from, to);
}

TEST_F(InterpTest, BeforeTheFirstSwapThePoseStoreIsNotValid) {
  EXPECT_FALSE(REPI_valid());
  int from, to;
  REP_evaluateLivePose(3, nullptr, nullptr, 0x8000, 0);
  REPI_lastLiveHalves(&from, &to);
  EXPECT_EQ(from, -1);
  tick(0);
  EXPECT_TRUE(REPI_valid());
  REP_setPoseBlendWeight(0.5f);
  REP_setPoseBlendWeight(1.5f);  // ignored
  EXPECT_EQ(REP_getPoseBlendWeight(), 0.5f);
  REP_setPoseBlendWeight(0.02f);
}

TEST_F(InterpTest, ViewBlendTakesExactEndsHeadingsTheShortWayAndFovAsNumbers) {
  CameraView o{}, n{};
  o.eye[0] = 100.0f;
  n.eye[0] = 200.0f;
  o.heading = 3.1f;
  n.heading = -3.1f;
  o.pitch = -0.2f;
  n.pitch = -0.4f;
  o.fov = 0.5f;
  n.fov = 0.8f;  // a difference of 0.3 radians
  o.roll = 0.0f;
  n.roll = 0.1f;
  o.nearPlane = n.nearPlane = 25.0f;
  o.farPlane = 1000.0f;
  n.farPlane = 2000.0f;
  REPI_setViews(o, n);
  struct Out {
    float eye[3], heading, pitch, fov, roll, nearPlane, farPlane;
  };
  auto view = [](std::int32_t fraction) {
    Out v{};
    REP_interpolateView(v.eye, &v.heading, &v.pitch, &v.fov, &v.roll, &v.nearPlane, &v.farPlane, fraction);
    return v;
  };
  const Out a = view(0), b = view(0x10000), h = view(0x8000);
  EXPECT_EQ(a.eye[0], 100.0f);
  EXPECT_EQ(a.heading, 3.1f);
  EXPECT_EQ(a.fov, 0.5f);
  EXPECT_EQ(b.eye[0], 200.0f);
  EXPECT_EQ(b.heading, -3.1f);
  EXPECT_EQ(b.farPlane, 2000.0f);
  EXPECT_FLOAT_EQ(h.eye[0], 150.0f);
  EXPECT_FLOAT_EQ(h.farPlane, 1500.0f);
  EXPECT_FLOAT_EQ(h.pitch, -0.3f);
  // Through pi, not through 0.
  EXPECT_GT(std::fabs(h.heading), 3.1f);
  EXPECT_NEAR(std::fabs(h.heading), kPi, 1e-3f);
  // Differences under a radian blend too.
  EXPECT_FLOAT_EQ(h.fov, 0.65f);
  EXPECT_FLOAT_EQ(h.roll, 0.05f);
  // A field of view of 0 or less is returned as 0.01.
  o.fov = n.fov = 0.0f;
  REPI_setViews(o, n);
  EXPECT_EQ(view(0x4000).fov, 0.01f);
  // Paused, the fraction counts as 0.
  tick(0);
  REPI_setViews(o, n);
  REP_setRecordingPaused(1);
  EXPECT_EQ(view(0x8000).eye[0], 100.0f);
  REP_setRecordingPaused(0);
}

TEST_F(InterpTest, PlacementsBlendByTheFractionAndHeadingsTheShortWay) {
  g_teams[0].playerCount = 2;  // the counts the snapshot records; no actors
  tick(0);
  tick(1);
  g_teams[0].playerCount = 0;
  older().placement[1][0] = 10.0f;
  newer().placement[1][0] = 20.0f;
  older().placement[1][3] = 0.45f;  // headings in turns, across the wrap
  newer().placement[1][3] = -0.45f;
  older().placement[22][2] = -8.0f;
  newer().placement[22][2] = 8.0f;
  older().ball[1] = 0.0f;
  newer().ball[1] = 40.0f;
  older().ballOrientation[3] = newer().ballOrientation[3] = 1.0f;
  older().flags |= 2u << 8 | 5u << 12;
  float p0[11][3], h0[11], p1[11][3], h1[11], ref[3], refH, ball[3], q[4];
  float lines[2][3], linesH[2];
  std::int32_t goal = 0, region = 0;
  REP_setTickState(false, 0x4000);
  REP_interpolateObjects(p0, h0, p1, h1, lines, linesH, ref, &refH, ball, q, &goal, &region);
  EXPECT_FLOAT_EQ(p0[1][0], 12.5f);
  EXPECT_NEAR(h0[1], 0.475f, 1e-6f);  // a quarter of the short way: up through 0.5
  EXPECT_FLOAT_EQ(ref[2], -4.0f);
  EXPECT_FLOAT_EQ(ball[1], 10.0f);
  EXPECT_FLOAT_EQ(q[3], 1.0f);
  EXPECT_EQ(goal, 2);
  EXPECT_EQ(region, 5);
  // Fraction 0 copies the older frame exactly.
  REP_setTickState(false, 0);
  REP_interpolateObjects(p0, h0, p1, h1, nullptr, nullptr, ref, &refH, ball, q, &goal, &region);
  EXPECT_EQ(p0[1][0], 10.0f);
  EXPECT_EQ(h0[1], 0.45f);
  // During a replay the blend is the play position.
  REP_startReplay(nullptr, -1, false);
  REP_setPlayPosition(-0x8000);  // at the newest frame no fraction is kept
  const Pres::Snapshot *o, *n;
  std::int32_t fraction;
  REP_getFrameBlend(&o, &n, &fraction);
  EXPECT_EQ(fraction, 0x10000);
  EXPECT_EQ(o, REP_olderFrame());
  REP_stopReplay(-1);
}

}  // namespace
}  // namespace replaytest
