// The controllers on a match set up from the shipped data: the stick solve,
// digital pads and the direction pad, the rate-limited aim heading, the flick
// feint, the button tracker, the throw-in aim cursor and the free-kick curl.
#include <cmath>
#include <cstring>

#include "match/ball.h"
#include "match/controller.h"
#include "match/match_fixture.h"
#include "match/pad_script.h"
#include "match/pitch.h"
#include "match/useraction.h"
#include "platform/config.h"

namespace matchtest {
namespace {

// Headings here are in whole turns, so dividing by this gives degrees: a quarter turn, 0.25, is
// 90.
constexpr float kDegree = 1.0f / 360.0f;

// Brings a heading or a difference of headings into the half-open range from -0.5 up to but not
// including 0.5. For example 0.75 becomes -0.25, and 0.5 itself becomes -0.5.
float wrapTurn(float h) {
  h -= std::floor(h + 0.5f);
  return h >= 0.5f ? h - 1.0f : h;
}

// Ties controller 0 to one home player in both directions, so a test can feed a pad and read the
// result from either side. Teardown unties both before the base class takes the match down.
class ControllerTest : public MatchEnvironment {
 protected:
  void SetUp() override {
    MatchEnvironment::SetUp();
    startMatch();
    // Kept before any test swaps the services, so that TearDown can put them back even when a
    // check failed.
    saved_ = USERACTION_services();
    c_ = CONTROLLER_get(0);
    player_ = g_teams[0].players[5];
    c_->player = player_;
    player_->controller = c_;
    g_clock.ticksThisStep = 1;
  }
  void TearDown() override {
    USERACTION_setServices(&saved_);
    player_->controller = nullptr;
    c_->player = nullptr;
    MatchEnvironment::TearDown();
  }

  // Only the controllers' own step: the context stays as the test sets it.
  void quietServices(void (*feint)(PlayerRecord*, std::int32_t) = nullptr) {
    // Only the feint callback is chosen here, and by default it is null. The other services stay
    // as the struct initialises them.
    UserActionServices s;
    s.triggerFeint = feint;
    USERACTION_setServices(&s);
  }

  UserActionServices saved_;
  ControllerRecord* c_ = nullptr;
  PlayerRecord* player_ = nullptr;
};

TEST_F(ControllerTest, StickSolveGivesDeadZoneSquareNormAndHeading) {
  struct Case {
    std::int32_t along, across;
    float magnitude, heading;
  };
  // The heading is 0 to the right and grows toward up, so full left is 0.5 and down is -0.25. The
  // magnitude is the larger of the two deflections over 127, capped at 1: (127, 127) gives 1, not
  // 1.41, and 128/127 is cut to 1.
  const Case cases[] = {
      {0, 0, 0.0f, 0.0f},            // at rest
      {127, 127, 1.0f, 0.125f},      // a corner reads full on the diagonal
      {10, 10, 0.0f, 0.0f},          // inside the dead zone (10/127 < 0.125)
      {16, 0, 16.0f / 127.0f, 0.25f},  // just outside it
      {0, -128, 1.0f, 0.5f},         // a digital left (x 128) is full at once
      {-64, 0, 64.0f / 127.0f, -0.25f},
  };
  for (const Case& k : cases) {
    // Start values no solve can give, so an output left unwritten at rest fails the check.
    float h = -9.0f, m = -9.0f;
    CONTROLLER_solveStick(k.along, k.across, &h, &m);
    EXPECT_NEAR(m, k.magnitude, 1e-6f) << k.along << "," << k.across;
    EXPECT_NEAR(h, k.heading, 1e-6f) << k.along << "," << k.across;
  }
}

TEST_F(ControllerTest, DigitalPadIsFullAtOnceAndTheDirectionPadBeatsTheStick) {
  quietServices();
  struct Case {
    const char* what;
    Pad pad;
    float magnitude, heading;
  };
  // A type 3 pad gives full magnitude from a stick value of 1, while type 4 scales 64 to 64/127.
  // The camera value of 256 adds a quarter turn to a stick pointing right.
  const Case cases[] = {
      {"digital right", Pad{}.type(3).set(PAD_STICK_X, 1), 1.0f, 0.0f},
      {"analogue half right", Pad{}.type(4).set(PAD_STICK_X, 64), 64.0f / 127.0f, 0.0f},
      {"d-pad up over a stick right", Pad{}.type(5).set(PAD_STICK_X, 100).set(PAD_DPAD_Y, 1), 1.0f, 0.25f},
      {"stick alone on a pad with a d-pad", Pad{}.type(5).set(PAD_STICK_X, 100), 100.0f / 127.0f, 0.0f},
      {"camera quarter turn", Pad{}.type(4).set(PAD_STICK_X, 127).set(PAD_CAMERA, 256), 1.0f, 0.25f},
      {"no map for type 9", Pad{}.type(9).set(PAD_STICK_X, 127), 0.0f, 0.0f},
  };
  for (const Case& k : cases) {
    feed(c_, k.pad);
    CONTROLLER_update(c_);
    float h = -1.0f;
    // The return value tells whether there is a direction at all. The heading is still expected to
    // be written as 0 when there is none, as for type 9.
    EXPECT_EQ(CONTROLLER_getStickHeading(c_, &h), k.magnitude > 0.0f) << k.what;
    EXPECT_NEAR(CONTROLLER_getStickMagnitude(c_), k.magnitude, 1e-6f) << k.what;
    EXPECT_NEAR(h, k.heading, 1e-6f) << k.what;
  }
}

TEST_F(ControllerTest, AimHeadingTurnsAtALimitedRateUntilTheSnapAngle) {
  quietServices();
  const std::int32_t snapBefore = CONFIG_getInt("DIGITAL_SNAPTOANGLE");
  // A run heading of h: the stick at (along, across) = (sin, cos) of the turn.
  auto stickTo = [&](float turns) {
    // Turns to radians. For 0.375 the stick rounds to 90 along and -90 across, equal sides that
    // give exactly three eighths of a turn.
    const float a = turns * 6.2831853f;
    feed(c_, Pad{}.type(4)
                 .set(PAD_STICK_Y, static_cast<std::int16_t>(std::lround(127.0f * std::sin(a))))
                 .set(PAD_STICK_X, static_cast<std::int16_t>(std::lround(127.0f * std::cos(a)))));
  };
  auto restAt = [&](float heading) {
    // All three are set together, so no target from the previous part carries over into the next
    // turn.
    c_->aimHeading = c_->aimTarget = c_->previousAimTarget = heading;
  };
  // Runs n updates and returns how far each one turned the aim. Wrapping the difference keeps a
  // step across the half turn small, and rounding to whole degrees lets the checks compare
  // exactly.
  auto steps = [&](int n) {
    std::vector<float> out;
    for (int i = 0; i < n; ++i) {
      const float before = c_->aimHeading;
      CONTROLLER_update(c_);
      out.push_back(std::round(wrapTurn(c_->aimHeading - before) / kDegree));
    }
    return out;
  };
  CONFIG_setInt("DIGITAL_SNAPTOANGLE", 180);
  // A 90-degree turn: 4 degrees first, 3 while 45-90 remain, then 1.
  restAt(0.0f);
  stickTo(0.25f);
  const std::vector<float> turn = steps(20);
  EXPECT_EQ(turn[0], 4.0f);
  // After the first 4 degrees 86 remain. Fourteen steps of 3 leave 44, which is below 45, so the
  // remaining steps turn by 1.
  for (int i = 1; i <= 14; ++i) EXPECT_EQ(turn[i], 3.0f) << i;
  for (int i = 15; i < 20; ++i) EXPECT_EQ(turn[i], 1.0f) << i;
  // 135 degrees or more: no move until the snap.
  restAt(0.0f);
  stickTo(0.375f);
  for (float s : steps(5)) EXPECT_EQ(s, 0.0f);
  // A reversal of exactly half a turn snaps at once.
  restAt(0.0f);
  feed(c_, Pad{}.type(4).set(PAD_STICK_X, 127));
  CONTROLLER_update(c_);
  feed(c_, Pad{}.type(4).set(PAD_STICK_X, -127));
  CONTROLLER_update(c_);
  // Compared without its sign, because 0.5 and -0.5 are the same heading.
  EXPECT_NEAR(std::fabs(c_->aimHeading), 0.5f, 1e-6f);
  // With the snap angle 0 the aim always snaps.
  CONFIG_setInt("DIGITAL_SNAPTOANGLE", 0);
  restAt(0.0f);
  stickTo(0.25f);
  CONTROLLER_update(c_);
  EXPECT_NEAR(c_->aimHeading, 0.25f, 1e-5f);
  CONFIG_setInt("DIGITAL_SNAPTOANGLE", snapBefore);
}

int g_feints = 0;
float g_feintHeading = 0.0f;
// Reads the run heading during the callback, since that is what the feint sees; the test expects
// no override to be left once the update returns.
void countFeint(PlayerRecord* p, std::int32_t) {
  ++g_feints;
  CONTROLLER_getRunHeading(p->controller, &g_feintHeading);
}

TEST_F(ControllerTest, RightStickFlickGivesOneFeintInContextZeroOnly) {
  quietServices(countFeint);
  struct Case {
    const char* what;
    std::int32_t context;
    std::int16_t across, along;
    int feints;
    float heading;
  };
  // Half deflection lies between 60 and 127: 60/127 is about 0.47 and starts nothing. The last
  // case repeats a full flick with only the context changed.
  const Case cases[] = {
      {"full flick up", 0, 0, 127, 1, 0.25f},
      {"full flick right", 0, 127, 0, 1, 0.0f},
      {"below half deflection", 0, 60, 0, 0, 0.0f},
      {"defending", 2, 127, 0, 0, 0.0f},
  };
  for (const Case& k : cases) {
    g_feints = 0;
    c_->context = k.context;
    feed(c_, Pad{}.type(4).set(PAD_RIGHT_X, k.across).set(PAD_RIGHT_Y, k.along));
    CONTROLLER_update(c_);
    EXPECT_EQ(g_feints, k.feints) << k.what;
    if (k.feints) {
      EXPECT_NEAR(g_feintHeading, k.heading, 1e-6f) << k.what;
    }
    EXPECT_EQ(c_->overrideUntil, 0) << k.what;
  }
}

int g_presses = 0;
int g_actions = 0;
void countAction(PlayerRecord*, std::int32_t) { ++g_actions; }
// Arms a handler that stays armed while the button is held.
bool holdHandler(ButtonTrackerEntry*, std::int32_t value) { return value == 0; }
// Arming the entry on the press is what keeps the next scan, with the button still down, from
// reporting a second press.
void armOnPress(std::int32_t, ButtonTrackerEntry* e, PlayerRecord* p) {
  ++g_presses;
  BUTTONTRACKER_arm(e, p, holdHandler, countAction, 0, 0, 0);
}

TEST_F(ControllerTest, TrackerStartsNothingWhileArmedAndAHeldButtonNeedsANewPress) {
  ButtonTracker* t = BUTTONTRACKER_get(0);
  CONTROLLER_initButtons(0);
  ASSERT_EQ(t->count, 8);
  EXPECT_EQ(t->entries[0].code, 16);
  // Code 4 is 1 << 2, so bit 2 leads to its entry.
  EXPECT_EQ(t->byBit[2], &t->entries[1]);  // code 4 on slot 7
  // One value per pad slot: the first array holds slot 0 alone, the second holds nothing.
  std::int16_t held[18] = {1}, up[18] = {};
  g_presses = 0;
  BUTTONTRACKER_scan(t, armOnPress, 0, held, player_, 1);
  BUTTONTRACKER_scan(t, armOnPress, 0, held, player_, 1);
  EXPECT_EQ(g_presses, 1);
  // Two scans of one tick each: the hold time counts on although the press was reported once.
  EXPECT_EQ(t->entries[0].holdTicks, 2);
  // Cancelled while held: the skip tick, then no press until a release.
  BUTTONTRACKER_cancelAll(t);
  for (int i = 0; i < 3; ++i) BUTTONTRACKER_scan(t, armOnPress, 0, held, player_, 1);
  EXPECT_EQ(g_presses, 1);
  // One scan with the button up is enough to make the next hold count as a new press.
  BUTTONTRACKER_scan(t, armOnPress, 0, up, player_, 1);
  BUTTONTRACKER_scan(t, armOnPress, 0, held, player_, 1);
  EXPECT_EQ(g_presses, 2);
}

TEST_F(ControllerTest, ThrowInCursorStaysNearTheBall) {
  quietServices();
  g_matchState.phase = 1;
  g_ball.position[0] = g_pitch.halfWidth - 10.0f;
  g_ball.position[2] = 300.0f;
  g_matchState.aimCursorController = c_;
  g_matchState.aimCursorMode = 1;
  g_matchState.restartTaker = player_;
  // The cursor starts on the ball, 10 inside the touch line and so beyond its own limit of 48
  // inside. The first update must already bring it in.
  g_matchState.aimCursor[0] = g_ball.position[0];
  g_matchState.aimCursor[2] = g_ball.position[2];
  struct Case {
    std::int16_t across, along;
  };
  // Sprint held: the cursor moves at double speed in each direction in turn.
  for (const Case& k : {Case{-127, 0}, Case{0, 127}, Case{0, -127}, Case{127, 127}}) {
    feed(c_, Pad{}.type(4).set(PAD_STICK_X, k.across).set(PAD_STICK_Y, k.along).set(11, 1));
    CONTROLLER_update(c_);
    // The stick is read once and stays held for all 300 cursor updates. The bounds are checked
    // after each, so an overshoot corrected one update later would still fail.
    for (int i = 0; i < 300; ++i) {
      AIMCURSOR_update();
      EXPECT_LE(std::fabs(g_matchState.aimCursor[0] - g_ball.position[0]), 1440.0f);
      EXPECT_LE(std::fabs(g_matchState.aimCursor[2] - g_ball.position[2]), 960.0f);
      EXPECT_LE(std::fabs(g_matchState.aimCursor[0]), g_pitch.halfWidth - 48.0f);
    }
  }
  SETPIECEAIM_reset();
  EXPECT_EQ(g_matchState.aimCursorController, nullptr);
}

TEST_F(ControllerTest, FreeKickCurlIsAlwaysASixthOrNothing) {
  quietServices();
  player_->taskId = 51;
  g_setPieceAim.aimingPlayer = player_;
  struct Case {
    int slot;  // held button, -1 none
    float curl;
  };
  // Slot 12 is held for two updates in a row to show that the curl does not build up: it stays at
  // -1/6 instead of reaching -2/6. Letting go brings it back to 0 at once.
  const Case cases[] = {{12, -1.0f / 6.0f}, {12, -1.0f / 6.0f}, {-1, 0.0f}, {13, 1.0f / 6.0f}, {-1, 0.0f}};
  for (const Case& k : cases) {
    Pad pad = Pad{}.type(4);
    if (k.slot >= 0) pad.set(k.slot, 1);
    feed(c_, pad);
    SETPIECEAIM_update(player_);
    EXPECT_FLOAT_EQ(g_setPieceAim.curl, k.curl) << k.slot;
  }
  player_->taskId = 0;
  SETPIECEAIM_reset();
}

TEST_F(ControllerTest, VibrateReachesTheRumbleHookWithTheSlot) {
  // Static, so that the hook, a lambda without captures, can write to them. The -1 values show a
  // hook that was never called.
  static int slot = -1, magnitude = -1, duration = -1;
  const MatchRumbleHook before = MATCH_rumbleHook();
  MATCH_setRumbleHook([](int pad, int m, int d) {
    slot = pad;
    magnitude = m;
    duration = d;
  });
  CONTROLLER_vibrate(CONTROLLER_get(3), 5, 0.0f, 15);
  EXPECT_EQ(slot, 3);
  EXPECT_EQ(magnitude, 5);
  EXPECT_EQ(duration, 15);
  MATCH_setRumbleHook(before);
}

}  // namespace
}  // namespace matchtest
