// The focus, bounds, shot and transition layers and the keyed camera path.
#include <cmath>

#include "present/camera_fixture.h"

namespace camtest {
namespace {

// Tests the camera layers one at a time and then as whole steps. A focus point feeds the bounds
// layer, the bounds point feeds the shot, and the shot gives a view that the transition turns into
// the output camera. The single-layer tests write the input of their stage straight into the
// shared camera state and call that stage alone, so they also set the clock and the change flags
// that a full CAM_update would otherwise handle. The last tests cover the keyed path, which keeps
// its own state, and the computed close-ups.
constexpr float kPi = 3.14159265f;

// A player without an actor: he stands on the centre spot.
PlayerRecord* player(int i, int side = 0) {
  // The pointer leads into the global player table, which the fixture resets around each test, so
  // nothing has to be freed. The team is linked as well because the side blend reads the direction
  // of the owner's team.
  PlayerRecord* p = &g_players[i];
  p->team = &g_teams[side];
  g_teams[side].side = side;
  return p;
}

// --- Focus and bounds -----------------------------------------------------------------------

TEST_F(CameraTest, FocusLandmarksAndTheOwnerFollow) {
  float out[3];
  std::memset(g_ball.restartSpot, 0, sizeof g_ball.restartSpot);
  // With the ball and the restart spot both at zero, mode 13 picks the point at x -480, z -(2760 -
  // 288) = -2472. Mode 14 below picks a corner: a ball at x 1, z 5 gives 1800, 2760.
  CAM_updateFocus(13, out);
  EXPECT_FLOAT_EQ(out[0], -480.0f);
  EXPECT_FLOAT_EQ(out[2], -(2760.0f - 288.0f));
  g_ball.position[0] = 1;
  g_ball.position[2] = 5;
  CAM_updateFocus(14, out);
  EXPECT_FLOAT_EQ(out[0], 1800.0f);
  EXPECT_FLOAT_EQ(out[2], 2760.0f);

  // Mode 19: the owner (at the centre spot, having no actor) within 320 of the ball.
  PlayerRecord* owner = player(3);
  g_ball.owner = owner;
  // The rate is raised to 10 first so that the drop to 2.4 at the end can be seen.
  CAM_state().follow.rate = 10;
  for (float d : {310.0f, 330.0f}) {
    g_ball.position[0] = d;
    g_ball.position[1] = 7;
    g_ball.position[2] = 0;
    // At 310 the owner is close enough and the focus takes his x of 0; at 330 it takes the ball's
    // x. The height comes from the ball in both cases, hence the 7.
    CAM_updateFocus(19, out);
    if (d < 320)
      EXPECT_FLOAT_EQ(out[0], 0.0f);
    else
      EXPECT_FLOAT_EQ(out[0], d);
    EXPECT_FLOAT_EQ(out[1], 7.0f);
  }
  // The change of owner dropped the follow rate.
  EXPECT_FLOAT_EQ(CAM_state().follow.rate, 2.4f);
}

TEST_F(CameraTest, FocusBetweenTakerAndBall) {
  PlayerRecord* taker = player(2);
  g_matchState.restartTaker = taker;
  g_ball.position[0] = 300;
  g_ball.position[2] = 0;
  CAM_setParam(26, 1);
  // Setting focus mode 22 must clear the hold in parameter 26. Otherwise a hold left over from
  // before would keep an old point.
  CAM_setFocus(0, 22, 0, 0);
  EXPECT_EQ(CAM_getParam(26), 0);
  float out[3];
  CAM_updateFocus(22, out);
  // The taker stands at x 0, so the result divided by 300 is the ball's share. The factor is 1 /
  // 320², and 57600 is 240². At distance 300 this gives (32400 / 102400 + 1) / 2 = 0.658, so the
  // point lies nearer the ball than the taker.
  EXPECT_NEAR(out[0] / 300.0f, ((90000.0f - 57600.0f) * 9.765625e-6f + 1.0f) * 0.5f, 1e-5f);
  EXPECT_NEAR(out[0] / 300.0f, 0.658f, 0.001f);
  // With the hold set the stored point stays while the ball moves.
  CAM_setParam(26, 1);
  g_ball.position[0] = 1000;
  float held[3];
  CAM_updateFocus(22, held);
  EXPECT_FLOAT_EQ(held[0], out[0]);
}

TEST_F(CameraTest, LazyBoundsMarginsAndTheHeldBox) {
  struct Case {
    bool override;
    float margin;
  } cases[] = {{false, 48.0f}, {true, 160.0f}};
  for (const Case& c : cases) {
    // The key is set after CAM_init and still takes effect, so it is read later than start-up. The
    // margin is 16 times the value in force: 3 from the argument gives 48, and 10 from the key
    // gives 160.
    if (c.override) CONFIG_setInt("CAM_OVERRIDE_BOUNDING_BOX", 10);
    CameraState& s = CAM_state();
    CAM_setBounds(0, 5, 3, 0);
    std::memset(s.lazyCentre, 0, sizeof s.lazyCentre);
    float out[3];
    s.focusPoint[0] = c.margin - 1;
    CAM_updateBounds(5, out, 3, 0);
    EXPECT_FLOAT_EQ(s.lazyCentre[0], 0.0f) << c.margin;
    // The flag is cleared by hand because no CAM_update runs here. The next call then counts as a
    // step within an unchanged layer, and its output is smoothed.
    s.changed[1] = false;
    // A focus inside the margin leaves the centre alone. One that is 10 beyond it drags the centre
    // by just that 10, and the output moves a fifth of the way, from 0 to 2.
    s.focusPoint[0] = c.margin + 10;
    CAM_updateBounds(5, out, 3, 0);
    EXPECT_FLOAT_EQ(s.lazyCentre[0], 10.0f) << c.margin;
    // The output closes on the centre by a factor 0.8 per step.
    EXPECT_FLOAT_EQ(out[0], 0.0f * 0.8f + 10.0f * 0.2f);
  }
  // Held box: off the pitch with the ball, yet no hold for the first 100 steps.
  CameraState& s = CAM_state();
  CAM_setBounds(0, 4, 0, 0);
  g_ball.position[0] = 5000;
  s.focusPoint[0] = 5000;
  float out[3];
  // The hold starts on the 101st call. From then on the output sits on the touchline at 1800,
  // although ball and focus are both at 5000.
  for (int i = 0; i < 100; ++i) {
    CAM_updateBounds(4, out, 0, 0);
    ASSERT_FALSE(s.heldBox) << i;
  }
  CAM_updateBounds(4, out, 0, 0);
  EXPECT_TRUE(s.heldBox);
  EXPECT_FLOAT_EQ(out[0], 1800.0f);
}

// --- Shots -----------------------------------------------------------------------------------------

TEST_F(CameraTest, TimedPresetBlendRunsFromPToA) {
  CameraState& s = CAM_state();
  // Both parameters count tenths of a second: a delay of 0.5 s and then a blend of 2.5 s. At 1.75
  // s the blend is at (1.75 - 0.5) / 2.5 = 0.5, so the eye is halfway between 100 and 500, at 300.
  // Before the delay ends it stays at P, and after 3.0 s it stays at A.
  CAM_setParam(6, 5);
  CAM_setParam(7, 25);
  CAM_setShot(0, 10, CAM_name("P"), CAM_name("A"));
  setBounds(0, 0, 0);
  struct Case {
    float t;
    float eyeY;
  } cases[] = {{0.0f, 100}, {0.5f, 100}, {1.75f, 100 + 400 * 0.5f}, {3.0f, 500}, {9.0f, 500}};
  for (const Case& c : cases) {
    s.clock = s.shotStartTime + c.t;
    CameraView v{};
    CAM_evaluateShot(10, &v, CAM_name("P"), CAM_name("A"));
    EXPECT_NEAR(v.eye[1], c.eyeY, 0.01f) << c.t;
  }
  // A blend of no length is at its end as soon as the delay is over.
  CAM_setParam(7, 0);
  // This is the exact moment the delay ends. With a length of 0 the progress would be 0 / 0, so
  // the end has to be chosen without dividing.
  s.clock = s.shotStartTime + 0.5f;
  CameraView v{};
  CAM_evaluateShot(10, &v, CAM_name("P"), CAM_name("A"));
  EXPECT_FLOAT_EQ(v.eye[1], 500.0f);
  EXPECT_FALSE(std::isnan(v.fov));
}

TEST_F(CameraTest, HalfPitchShotsMirrorAtTheCentreLine) {
  CAM_setParam(7, 0);
  // P is given for both names so that the blend cannot affect the result. The centre line itself
  // belongs to the mirrored half: z 0 gives an eye at 1000, while z 10 gives 10 - 1000 = -990.
  CAM_setShot(0, 8, CAM_name("P"), CAM_name("P"));
  setBounds(0, 0, 0);
  CameraView v{};
  CAM_evaluateShot(8, &v, CAM_name("P"), CAM_name("P"));
  EXPECT_FLOAT_EQ(v.eye[2], 1000.0f);  // P sits 1000 behind: mirrored to the other end
  setBounds(0, 0, 10);
  CAM_evaluateShot(8, &v, CAM_name("P"), CAM_name("P"));
  EXPECT_FLOAT_EQ(v.eye[2], 10.0f - 1000.0f);
}

TEST_F(CameraTest, SideBlendPassesOverAHundredStepsAndSnapsWhenSet) {
  PlayerRecord* p = player(1);
  g_teams[0].direction = 1;
  g_ball.owner = p;
  CAM_setParam(21, 10);
  CAM_setShot(0, 3, CAM_name("P"), CAM_name("A"));
  CameraState& s = CAM_state();
  CameraView v{};
  CAM_evaluateShot(3, &v, CAM_name("P"), CAM_name("A"));
  EXPECT_FLOAT_EQ(v.eye[1], 100.0f);
  // Clearing the flag lets the next evaluations pass gradually. While it is set the weight jumps
  // straight to its target, which the last part of this test relies on.
  s.changed[2] = false;
  g_teams[0].direction = 0;
  int steps = 0;
  // sideWeightA is the weight of P: 1 shows P at height 100 and 0 shows A at 500. It falls by
  // about 0.01 a step, and the tolerance of one step below allows for rounding. The limit of 1000
  // ends the loop if the weight never reaches 0.
  while (s.sideWeightA > 0.0f && steps < 1000) {
    CAM_evaluateShot(3, &v, CAM_name("P"), CAM_name("A"));
    ++steps;
  }
  EXPECT_NEAR(steps, 100, 1);
  EXPECT_FLOAT_EQ(v.eye[1], 500.0f);
  g_teams[0].direction = 1;
  CAM_setShot(0, 3, CAM_name("P"), CAM_name("A"));
  CAM_evaluateShot(3, &v, CAM_name("P"), CAM_name("A"));
  EXPECT_FLOAT_EQ(s.sideWeightA, 1.0f);
}

TEST_F(CameraTest, WeightedPairOneShotZoneAndFreeCamera) {
  CameraState& s = CAM_state();
  CameraView v{};
  // Mode 12 with the ball near the touchline shows P whatever the weight target.
  CAM_setParam(24, 1000);
  CAM_setShot(0, 12, CAM_name("P"), CAM_name("A"));
  // This puts the ball at x 1576, which is 224 inside the touchline.
  g_ball.position[0] = 1800 - 224;
  CAM_evaluateShot(12, &v, CAM_name("P"), CAM_name("A"));
  EXPECT_FLOAT_EQ(v.eye[1], 100.0f);

  // Mode 13 on a preset looking straight down freezes at once.
  CAM_setShot(0, 13, CAM_name("Down"), 0);
  setBounds(0, 0, 0);
  g_ball.position[2] = 5;
  CAM_evaluateShot(13, &v, CAM_name("Down"), 0);
  EXPECT_TRUE(s.frozen);
  // The preset has no sideways offset, so a camera still following would move to x 300. The eye
  // stays at 0 because the shot is frozen.
  setBounds(300, 0, 0);
  CAM_evaluateShot(13, &v, CAM_name("Down"), 0);
  EXPECT_FLOAT_EQ(v.eye[0], 0.0f);

  // Mode 14: (0, 0, 1500) lies in no zone (strict bounds); inside zone 0 its preset.
  CAM_setShot(0, 14, CAM_name("Demo Main"), 0);
  // Zone -1 means no zone, and the shot then uses the preset it was given, at height 800. One unit
  // further, at 1501, zone 0 applies and its own preset puts the eye at 900.
  setBounds(0, 0, 1500);
  CAM_evaluateShot(14, &v, CAM_name("Demo Main"), 0);
  EXPECT_EQ(s.zone, -1);
  EXPECT_FLOAT_EQ(v.eye[1], 800.0f);
  setBounds(0, 0, 1501);
  CAM_evaluateShot(14, &v, CAM_name("Demo Main"), 0);
  EXPECT_EQ(s.zone, 0);
  EXPECT_FLOAT_EQ(v.eye[1], 900.0f);

  // Mode 17 at the top elevation stops short of straight down.
  CAM_setParam(19, 16383);
  setBounds(0, 0, 0);
  CAM_evaluateShot(17, &v, 0, 0);
  // The pitch is 1.58 - 3.1416 = -1.5616, a little short of the -1.5708 of a straight downward
  // view.
  EXPECT_NEAR(v.pitch + kPi, 1.58f, 1e-5f);
}

TEST_F(CameraTest, HeightAndZoomLevelsInOpenPlay) {
  // The levels depend on the current type and situation, even when a shot is evaluated directly.
  // Level 5 leaves the preset as built. Height level 10 lifts the eye from 100 to about 114.3, and
  // zoom level 0 widens the field of view by a quarter.
  CAM_setType(0);
  CAM_setSituation(0, 0);
  setBounds(0, 0, 0);
  CameraView base{};
  CAM_evaluateShot(2, &base, CAM_name("P"), 0);
  CAM_setHeightLevel(0, 10);
  CameraView high{};
  CAM_evaluateShot(2, &high, CAM_name("P"), 0);
  EXPECT_NEAR(high.eye[1], base.eye[1] * 8.0f / 7.0f, 1e-3f);
  CAM_setHeightLevel(0, 5);
  CAM_setZoomLevel(0, 0);
  CameraView wide{};
  CAM_evaluateShot(2, &wide, CAM_name("P"), 0);
  EXPECT_NEAR(wide.fov, base.fov * 1.25f, 1e-5f);
  // Not in other situations.
  CAM_setSituation(12, 0);
  CameraView corner{};
  // Zoom level 0 is still set here, so matching the base value shows that it is ignored in
  // situation 12.
  CAM_evaluateShot(2, &corner, CAM_name("P"), 0);
  EXPECT_FLOAT_EQ(corner.fov, base.fov);
}

TEST_F(CameraTest, ThrowInCameraWithTheTakerOnTheRestartPoint) {
  PlayerRecord* taker = player(4);
  // The taker has no actor and stands at the centre, which is also the restart spot. The direction
  // between them has no length, and normalising it must not put NaN into the eye.
  g_matchState.restartTaker = taker;
  std::memset(g_ball.restartSpot, 0, sizeof g_ball.restartSpot);
  CAM_setShot(0, 33, 0, 0);
  setBounds(0, 0, 0);
  CameraView v{};
  CAM_evaluateShot(33, &v, 0, 0);
  EXPECT_FALSE(std::isnan(v.eye[0]));
  EXPECT_NEAR(v.fov, 52.0f * kPi / 180.0f, 1e-5f);
  EXPECT_FLOAT_EQ(v.eye[1], 86.4f - 8.0f);
}

// --- Transitions ---------------------------------------------------------------------------------

TEST_F(CameraTest, NearPlaneLimit) {
  // The limit can only lower the near plane. An eye 260 outside the touchline cuts 500 to 100 but
  // leaves 50 alone. Over the pitch the height decides: 25 becomes 5 at height 100 and stays 25 at
  // height 200.
  struct Case {
    float x, y, nearIn, nearOut;
  } cases[] = {{1800 + 260, 100, 500, 100}, {1800 + 260, 100, 50, 50}, {0, 100, 25, 5}, {0, 200, 25, 25}};
  for (const Case& c : cases) {
    CameraView v{};
    v.eye[0] = c.x;
    v.eye[1] = c.y;
    v.nearPlane = c.nearIn;
    CAM_limitNearPlane(&v);
    EXPECT_FLOAT_EQ(v.nearPlane, c.nearOut) << c.x << " " << c.nearIn;
  }
}

TEST_F(CameraTest, CrossFadesAndTheCutEvent) {
  CameraState& s = CAM_state();
  CAM_setSetPieceLayers(0, 0, 0, 0, 0, 0, 0, 2, CAM_name("P"), 0, 2, 0, 0);
  // This update uses up the event of the opening cut, so the list is cleared after it and the next
  // step must add nothing.
  CAM_update(0.02f);
  events_.clear();
  CAM_update(0.02f);
  EXPECT_EQ(eventCount(CAM_EVENT_CUT), 0);
  // Blend A over 5 s, smoothstep, from the output camera: no cut.
  CAM_setParam(1, 50);
  CAM_setParam(2, 0);
  // The start height is copied now, because each later update overwrites the output camera. The
  // blend length is fixed when the layers are set, so parameter 1 must be written first; 50 tenths
  // give 5.0 s.
  const float from = s.outputCamera.eye[1];
  CAM_setSetPieceLayers(2, 0, 0, 0, 0, 0, 0, 2, CAM_name("A"), 0, 2, 0, 0);
  EXPECT_FLOAT_EQ(s.blendA.duration, 5.0f);
  // 125 steps of 0.02 s make 2.5 s, half of the blend. The tolerance of 0.03 below covers one step
  // more or less.
  for (int i = 0; i < 125; ++i) CAM_update(0.02f);  // halfway
  EXPECT_EQ(eventCount(CAM_EVENT_CUT), 0);
  EXPECT_NEAR(s.blendA.remaining, 2.5f, 0.03f);
  EXPECT_GT(s.outputCamera.eye[1], from);
  EXPECT_LT(s.outputCamera.eye[1], 500.0f);
  // A cut raises the event once, at the next evaluation.
  CAM_setSetPieceLayers(0, 0, 0, 0, 0, 0, 0, 2, CAM_name("P"), 0, 2, 0, 0);
  EXPECT_EQ(eventCount(CAM_EVENT_CUT), 0);
  CAM_update(0.02f);
  CAM_update(0.02f);
  EXPECT_EQ(eventCount(CAM_EVENT_CUT), 1);
}

TEST_F(CameraTest, BlendThroughAMiddleCameraWithCoincidingEyes) {
  CameraState& s = CAM_state();
  // Start, middle and end all use P, so both legs of the path have length 0. Their ratio cannot
  // give the split, which must fall back to 0.5.
  CAM_setParam(3, CAM_name("P"));
  CAM_setSetPieceLayers(0, 0, 0, 0, 0, 0, 0, 2, CAM_name("P"), 0, 2, 0, 0);
  CAM_update(0.02f);
  CAM_update(0.02f);
  CAM_setSetPieceLayers(3, 0, 0, 0, 0, 0, 0, 2, CAM_name("P"), 0, 2, 0, 0);
  CAM_update(0.02f);
  EXPECT_FLOAT_EQ(s.blendB.split, 0.5f);
  EXPECT_FALSE(std::isnan(s.outputCamera.eye[0]));
}

TEST_F(CameraTest, TransitionModeThreeHandsOverToTheSituation) {
  CameraState& s = CAM_state();
  CAM_setType(0);
  CAM_setSetPieceLayers(0, 0, 0, 0, 0, 0, 0, 2, CAM_name("P"), 0, 3, 5, 0);
  // The first step still reports situation 27. The second hands over to situation 0 and starts
  // blend A, eased and not linear, with a length of 5 s.
  CAM_update(0.05f);
  EXPECT_EQ(CAM_getSituation(), 27);
  CAM_update(0.05f);
  EXPECT_EQ(CAM_getSituation(), 0);
  EXPECT_FLOAT_EQ(s.blendA.duration, 5.0f);
  EXPECT_EQ(s.blendA.linear, 0);
}

TEST_F(CameraTest, ShakeRestartDrawsInOrderAndClearsTheRequest) {
  CAM_setParam(15, 1);
  CAM_setParam(16, 1);
  CAM_setParam(17, 4);
  CAM_setSetPieceLayers(0, 0, 0, 0, 0, 0, 0, 2, CAM_name("P"), 0, 5, 0, 0);
  // The seed is set after the layers so that the count starts at the update itself. The update
  // makes 2 + 2 × 4 = 10 draws, and the value read next must be the eleventh of the sequence. A
  // draw added or removed would shift every later number.
  MATH_seedSimRandom(11);
  CAM_update(0.02f);
  EXPECT_EQ(CAM_getParam(16), 0);
  // Two restart amplitudes, then four draws per axis.
  const std::uint32_t next = MATH_simRandom();
  MATH_seedSimRandom(11);
  for (int i = 0; i < 10; ++i) MATH_simRandom();
  EXPECT_EQ(next, MATH_simRandom());
  // The next step draws nothing until an axis's period runs out.
  const std::uint32_t after = MATH_lastSimRandom();
  CAM_update(0.02f);
  EXPECT_EQ(MATH_lastSimRandom(), after);
}

// --- The keyed path and close-ups ---------------------------------------------------------------------

CameraTrackKey key(int frame, int channel, float value, float tangent = 0.0f, int cut = 0) {
  // The value and the tangent are each stored twice, so both halves of a pair agree in the keys
  // made here.
  return CameraTrackKey{static_cast<std::uint16_t>(frame), static_cast<std::uint16_t>(channel),
                        static_cast<std::int16_t>(cut), value, value, tangent, tangent};
}

TEST_F(CameraTest, PathHermiteCutsCacheAndDefaults) {
  // The frames of channel 0 are given as 20 and then 0 on purpose, so the path has to sort them.
  // Channels 1 and 2 carry the cuts used below, at frames 11 and 10.
  const CameraTrackKey keys[] = {key(20, 0, 100.0f), key(0, 0, 0.0f), key(11, 1, 5.0f, 0.0f, 1),
                                 key(10, 2, 1.0f, 0.0f, 1)};
  const CameraTrack track{4, keys};
  ScriptCameraPath path;
  const float origin[3] = {0, 0, 0};
  ScriptCameraPath::start(&path, &track, 0.0f, origin, false);
  // Keys are sorted per channel; halfway between flat keys the value is halfway.
  EXPECT_FLOAT_EQ(ScriptCameraPath::evaluateChannel(&path, 0, 10.0f), 50.0f);
  // Outside its keys a channel holds the nearest end value, here 100 after frame 20 and 0 before
  // frame 0. Channel 6 has no keys and gives its default.
  EXPECT_FLOAT_EQ(ScriptCameraPath::evaluateChannel(&path, 0, 25.0f), 100.0f);
  EXPECT_FLOAT_EQ(ScriptCameraPath::evaluateChannel(&path, 0, -3.0f), 0.0f);
  EXPECT_FLOAT_EQ(ScriptCameraPath::evaluateChannel(&path, 6, 3.0f), 0.7853982f);
  // From 10 to 11: the cut at 11 counts, the one at 10 does not.
  path.time = 10.0f;
  EXPECT_TRUE(ScriptCameraPath::advance(&path, 1.0f));
  path.time = 9.0f;
  EXPECT_TRUE(ScriptCameraPath::advance(&path, 1.0f));
  path.time = 11.0f;
  EXPECT_FALSE(ScriptCameraPath::advance(&path, 1.0f));
  // Cached within 0.0001.
  const float a = ScriptCameraPath::evaluate(&path, 0, 5.0f);
  // The curve is 15.625 at frame 5 and climbs about 5.6 per frame there. A fresh evaluation at
  // 5.00005 would differ by about 0.0003, enough to fail this comparison, so equality shows the
  // cached value was used.
  EXPECT_FLOAT_EQ(ScriptCameraPath::evaluate(&path, 0, 5.00005f), a);
  EXPECT_NE(ScriptCameraPath::evaluate(&path, 0, 6.0f), a);
  // Mirror before rotation and origin.
  const float shifted[3] = {1000, 0, 0};
  ScriptCameraPath::start(&path, &track, 0.0f, shifted, true);
  // The mirrored value is -100, and adding the origin gives 900. Mirroring after the origin was
  // added would give -1100.
  EXPECT_FLOAT_EQ(ScriptCameraPath::evaluate(&path, 0, 20.0f), 1000.0f - 100.0f);
  // A quarter turn takes x to z about the origin.
  ScriptCameraPath::start(&path, &track, 0.25f, origin, false);
  // The turn is given as a fraction of a full circle. Channel 0 is 100 at frame 20 and lands on z
  // as -100, while the 1 held by channel 2 turns away into x.
  EXPECT_NEAR(ScriptCameraPath::evaluate(&path, 2, 20.0f), -100.0f, 1e-3f);
}

TEST_F(CameraTest, PathKeepsTwentyKeysPerChannel) {
  std::vector<CameraTrackKey> keys;
  for (int i = 0; i < 25; ++i) keys.push_back(key(i, 3, static_cast<float>(i)));
  const CameraTrack track{25, keys.data()};
  ScriptCameraPath path;
  ScriptCameraPath::start(&path, &track, 0.0f, nullptr, false);
  EXPECT_EQ(path.channels[3].count, CAM_PATH_KEYS);
  // Keys 0 to 19 are kept and the last five are dropped, so frame 24 lies past the last stored key
  // and holds its value of 19. A null origin is accepted.
  EXPECT_FLOAT_EQ(ScriptCameraPath::evaluateChannel(&path, 3, 24.0f), 19.0f);
}

TEST_F(CameraTest, ComputedCloseupRampsAndNearPlane) {
  // Parameter 10 stores the address of this point, so the array must outlive each call that reads
  // it.
  static float point[3] = {0, 0, 0};
  struct Case {
    int kind;
    int full;
  } cases[] = {{0, 167}, {3, 334}};
  for (const Case& c : cases) {
    CameraState& s = CAM_state();
    PlayerRecord* scorer = player(5);
    g_matchState.scorer = scorer;
    CAM_setParam(8, c.kind);
    CAM_setParam(10, CAM_ptr(point));
    CAM_setShot(0, 16, 0, 0);
    // The clip is made longer than either ramp so that it does not end first. This has to follow
    // CAM_setShot, which starts the close-up.
    s.closeup.frames = 1000;
    int n = 0;
    CameraView v{};
    v.eye[1] = 500;
    v.eye[2] = -1000;
    v.fov = 0.5f;
    while (s.closeup.ramp < 1.0f && n < 1000) {
      CAM_evaluateComputedCloseup(&v);
      ++n;
    }
    // 167 calls mean a rise of about 0.006 each, and kind 3 climbs at half that rate.
    EXPECT_EQ(n, c.full) << c.kind;
  }
  // A subject within 80 of the eye: the near plane stays at 5 or more.
  CameraState& s = CAM_state();
  CAM_setParam(8, 0);
  CAM_setShot(0, 16, 0, 0);
  CameraView v{};
  // The eye is only 30 above the subject, so a near plane derived from the distance could shrink
  // to nothing or go negative without the lower limit.
  v.eye[1] = 30;
  s.outputCamera.nearPlane = 25;
  CAM_evaluateComputedCloseup(&v);
  EXPECT_GE(v.nearPlane, 5.0f);
}

TEST_F(CameraTest, TightCloseupWithAOneFrameClipDoesNotDivide) {
  CameraState& s = CAM_state();
  PlayerRecord* victim = player(6);
  g_foulRecord.victim = victim;
  CAM_setParam(8, 2);
  g_ball.controllingPlayer = victim;
  CAM_setShot(0, 16, 0, 0);
  // A clip of one frame leaves no span to measure progress over, so the field of view must be
  // found without dividing by it. The close-up is also finished within these three calls.
  s.closeup.frames = 1;
  CameraView v{};
  v.eye[2] = -500;
  v.eye[1] = 100;
  for (int i = 0; i < 3; ++i) CAM_evaluateComputedCloseup(&v);
  EXPECT_FALSE(std::isnan(v.fov));
  EXPECT_TRUE(CAM_isCloseupDone());
  // The request counter is not reset between tests, so the difference from the value saved in
  // SetUp is compared. Three evaluations may ask for one snap only.
  EXPECT_EQ(REPI_snapRequests() - snapBase_, 1) << "one forced snap";
  // The fixture does not clear the foul record, so the test does it to keep its victim out of
  // later tests.
  g_foulRecord = FoulRecord{};
}

}  // namespace
}  // namespace camtest
