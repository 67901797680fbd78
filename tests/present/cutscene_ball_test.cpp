// The cut-scene ball: the flight table with its bounces and rebuilds, the kick
// solvers, and the controller's track events.
#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "anim/seq_bank.h"
#include "present/cutscene_ball.h"

namespace {

// Match-like constants: air drag, vertical drag, gravity per tick, rolling loss.
ScriptBallModel configured(float air = 0.004f, float vertical = 0.002f, float gravity = -0.18f, float roll = 0.02f) {
  // Curve and spin decay are the same header constants in all of these models. The four parameters
  // can be set to zero one by one, which lets a test remove a force and work out the result by
  // hand.
  ScriptBallModel m;
  m.configure(air, vertical, gravity, roll, SCRIPT_BALL_CURVE, SCRIPT_BALL_SPIN_DECAY);
  return m;
}

// Ties the kick solver to the tick-by-tick flight: kickTo() picks the launch, advance() runs it,
// and the ball has to be at the target after exactly the requested ticks.
TEST(CutsceneBallModel, KicksArriveAtTheTargetAfterTheirTicks) {
  struct Case {
    const char* what;
    float air, vertical, roll;
    bool ground;
    // Must be a whole number, because the loop below casts it to int and advances one tick at a
    // time; a fraction would end the flight short of its arrival.
    float ticks;
    float target[3];
  } cases[] = {
      {"ground pass", 0.004f, 0.002f, 0.02f, true, 40.0f, {300.0f, 0.0f, 200.0f}},
      {"lofted ball", 0.004f, 0.002f, 0.02f, false, 50.0f, {-400.0f, 30.0f, 600.0f}},
      {"no drag: the drag-free form", 0.0f, 0.0f, 0.0f, false, 30.0f, {0.0f, 10.0f, -500.0f}},
      {"no rolling loss", 0.004f, 0.002f, 0.0f, true, 25.0f, {250.0f, 0.0f, 0.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptBallModel m = configured(c.air, c.vertical, -0.18f, c.roll);
    auto* model = new ScriptBallModel(m);
    const float start[3] = {0.0f, c.ground ? 0.0f : 0.0f, 0.0f};
    model->setPosition(start);
    model->kickTo(c.target, c.ticks, c.ground);
    for (int i = 0; i < static_cast<int>(c.ticks); ++i) model->advance(1.0f);
    EXPECT_NEAR(model->output[0], c.target[0], 0.5f);
    EXPECT_NEAR(model->output[2], c.target[2], 0.5f);
    // The ground rows aim at y 0 and are checked in x and z; the lofted rows must also arrive at
    // their height, 30 and 10.
    if (!c.ground) {
      EXPECT_NEAR(model->output[1], c.target[1], 0.5f);
    }
    // Zero drag and zero rolling loss are the inputs where a closed form that divides by them
    // would give infinity or NaN. This also covers the height of the ground kicks, which has no
    // check above.
    for (float v : model->output) EXPECT_TRUE(std::isfinite(v));
    delete model;
  }
}

TEST(CutsceneBallModel, NoTimeToFlyPlacesTheBallAndANegativeTimeDoesNothing) {
  auto* m = new ScriptBallModel(configured());
  const float start[3] = {10.0f, 0.0f, 20.0f};
  m->setPosition(start);
  const float target[3] = {100.0f, 5.0f, -50.0f};
  // Runs before the zero-time kick because that one moves the ball: x still being 10 shows that
  // the negative time was ignored.
  m->kickTo(target, -1.0f, false);
  EXPECT_EQ(m->output[0], 10.0f);
  m->kickTo(target, 0.0f, false);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(m->output[k], target[k]);
  // Being placed also means being at rest; a leftover launch velocity would carry the ball off the
  // target on the next tick.
  float v[3];
  m->velocityAt(v);
  EXPECT_EQ(v[0], 0.0f);
  EXPECT_EQ(m->speed(), 0.0f);
  delete m;
}

TEST(CutsceneBallModel, ADroppedBallBouncesLowerEachTimeAndComesToRest) {
  auto* m = new ScriptBallModel(configured());
  const float start[3] = {0.0f, 120.0f, 0.0f};
  m->setPosition(start);
  std::vector<float> peaks;
  float last = 120.0f;
  bool rising = false;
  // Without drag the first fall from 120 at 0.18 per tick squared takes about sqrt(2 * 120 / 0.18)
  // = 36 ticks, so 900 ticks leave time for many bounces and for the rest.
  for (int t = 0; t < 900; ++t) {
    m->advance(1.0f);
    const float y = m->output[1];
    EXPECT_GE(y, 0.0f);
    // A peak is noticed one tick late, when the height first drops, so the previous sample is the
    // one stored. Because rising starts as false, the release height of 120 is not counted as a
    // peak.
    if (rising && y < last) peaks.push_back(last);
    rising = y > last;
    last = y;
  }
  // With fewer than two peaks the comparison below would pass without comparing anything.
  ASSERT_GE(peaks.size(), 2u);
  for (std::size_t i = 1; i < peaks.size(); ++i) EXPECT_LT(peaks[i], peaks[i - 1]);
  // At rest: on the ground with no vertical speed, for good.
  float v[3];
  m->velocityAt(v);
  EXPECT_EQ(m->output[1], 0.0f);
  EXPECT_EQ(v[1], 0.0f);
  delete m;
}

TEST(CutsceneBallModel, TheTableIsRebuiltSeamlesslyAfter999Ticks) {
  // With no drag, gravity or rolling loss the position is simply speed times ticks: after 2500
  // ticks x is 2500 * 1.0 and z is 2500 * 0.5 = 1250.
  auto* m = new ScriptBallModel(configured(0.0f, 0.0f, 0.0f, 0.0f));
  const float start[3] = {0.0f, 0.0f, 0.0f};
  m->setPosition(start);
  const float v[3] = {1.0f, 0.0f, 0.5f};
  m->setVelocity(v);
  float previous = m->output[0];
  // Long enough to pass ticks 999 and 1998, so a second rebuild, which starts from the result of
  // the first, is covered too.
  for (int t = 1; t <= 2500; ++t) {
    m->advance(1.0f);
    // A constant speed on frictionless ground: one unit a tick, through every rebuild.
    ASSERT_NEAR(m->output[0] - previous, 1.0f, 1e-3f) << "tick " << t;
    // Comparing neighbouring ticks makes a jump at a rebuild show up at its own tick, where the
    // totals after the loop would only show the summed error.
    previous = m->output[0];
    ASSERT_LT(m->time, static_cast<float>(SCRIPT_BALL_TABLE));
  }
  EXPECT_NEAR(m->output[0], 2500.0f, 0.5f);
  EXPECT_NEAR(m->output[2], 1250.0f, 0.5f);
  delete m;
}

TEST(CutsceneBallModel, ABodyContactTurnsTheBallBackAndASurfaceCarriesIt) {
  auto* m = new ScriptBallModel(configured(0.0f, 0.0f, 0.0f, 0.0f));
  const float start[3] = {0.0f, 50.0f, 0.0f};
  m->setPosition(start);
  const float v[3] = {0.0f, 0.0f, 4.0f};
  m->setVelocity(v);
  // A still body part facing the ball: the normal speed is reversed and scaled.
  const float n[3] = {0.0f, 0.0f, -1.0f}, still[3] = {0.0f, 0.0f, 0.0f};
  // The speed along n is 4 * -1 = -4, so the ball is closing in. Reversed and halved by the 0.5 it
  // becomes +2 along n, which is z = -2.
  m->bodyContact(n, still, 1.0f, 0.5f, 1.0f);
  float after[3];
  m->velocityAt(after);
  EXPECT_NEAR(after[2], -2.0f, 1e-4f);
  // Moving away from the part: nothing happens.
  m->bodyContact(n, still, 1.0f, 0.5f, 1.0f);
  // The speed along n is now -2 * -1 = +2, which means leaving. Without that test, a contact
  // lasting two ticks would turn the ball back into the body.
  float again[3];
  m->velocityAt(again);
  EXPECT_NEAR(again[2], -2.0f, 1e-4f);
  // A surface moving sideways takes the ball with it.
  const float up[3] = {0.0f, 1.0f, 0.0f}, sideways[3] = {3.0f, 0.0f, 0.0f};
  // The ball ends with the surface's own sideways velocity: it gains 3 in x and loses the -2 in z
  // left from the body contact.
  m->surfaceContact(up, sideways, 1.0f, 0.5f, 1.0f);
  m->velocityAt(after);
  EXPECT_NEAR(after[0], 3.0f, 1e-4f);
  EXPECT_NEAR(after[2], 0.0f, 1e-4f);
  delete m;
}

// A ball track built in memory: kicks and typed events.
struct Track {
  // Holds raw pointers into the vectors below, so the Track has to outlive the controller's use of
  // it, and finish() has to come after the last key or hold, since adding keys later could move
  // their array.
  Animation::BallTrack track;
  std::vector<Animation::BallKey> keys;
  std::vector<std::vector<std::uint32_t>> storage;  // 4-aligned property records
  std::vector<Animation::SequenceProperty*> events;

  void hold(std::int16_t from, std::uint16_t to) {
    // Two words make an eight-byte record: the id at byte 0, the first frame at 2, the last at 4,
    // and two bytes left zero.
    std::vector<std::uint32_t> r(2, 0);
    auto* b = reinterpret_cast<std::uint8_t*>(r.data());
    const std::uint16_t id = 50;
    std::memcpy(b, &id, 2);
    std::memcpy(b + 2, &from, 2);
    std::memcpy(b + 4, &to, 2);
    storage.push_back(r);
  }
  void finish() {
    for (auto& r : storage) events.push_back(reinterpret_cast<Animation::SequenceProperty*>(r.data()));
    track.keyCount = static_cast<std::uint8_t>(keys.size());
    track.keys = keys.data();
    track.eventCount = static_cast<std::uint8_t>(events.size());
    track.events = events.data();
  }
};

TEST(CutsceneBallController, AKickWhoseArrivalIsItsFrameTeleportsTheBall) {
  auto* t = new Track();
  // Kick and arrival are both frame 10, so there is no flight time and the ball is put straight at
  // the end point: 200 units at a quarter turn from x 100 gives x 300, with z unchanged at 50.
  t->keys.push_back({10, 10, 200.0f, 0.25f, 0.0f, 0, {}});
  t->finish();
  auto* c = new ScriptBallController();
  c->model.configure(0.004f, 0.002f, -0.18f, 0.02f, SCRIPT_BALL_CURVE, SCRIPT_BALL_SPIN_DECAY);
  const float placement[3] = {100.0f, 0.0f, 50.0f}, offset[3] = {0.0f, 0.0f, 0.0f};
  c->start(&t->track, false, placement, 0.0f, offset, nullptr);
  c->step(10.0f);  // events in [0, 10): the kick at 10 is not due yet
  EXPECT_NEAR(c->current[0], 100.0f, 1e-3f);
  c->step(1.0f);
  // A quarter turn from heading 0 points along +x.
  EXPECT_NEAR(c->current[0], 300.0f, 1e-2f);
  EXPECT_NEAR(c->current[2], 50.0f, 1e-2f);
  EXPECT_EQ(c->mode, 0);
  // Mirrored, the same kick goes the other way.
  c->start(&t->track, true, placement, 0.0f, offset, nullptr);
  // One step of 11 covers frames [0, 11), so the kick at 10 falls inside it. Mirrored, x becomes
  // 100 - 200 = -100.
  c->step(11.0f);
  EXPECT_NEAR(c->current[0], -100.0f, 1e-2f);
  delete c;
  delete t;
}

TEST(CutsceneBallController, AHoldKeepsTheBallUntilItEndsThenItFalls) {
  auto* t = new Track();
  t->hold(2, 12);
  t->finish();
  auto* c = new ScriptBallController();
  c->model.configure(0.004f, 0.002f, -0.18f, 0.02f, SCRIPT_BALL_CURVE, SCRIPT_BALL_SPIN_DECAY);
  const float placement[3] = {0.0f, 40.0f, 0.0f}, offset[3] = {0.0f, 0.0f, 0.0f};
  c->start(&t->track, false, placement, 0.0f, offset, nullptr);
  // Covers frames [0, 3), which takes in the start of the hold at frame 2.
  c->step(3.0f);
  EXPECT_EQ(c->mode, 1);
  // These steps go from frame 3 to 11, still before the end at 12. Exact equality holds because
  // gravity must not touch a held ball at all.
  for (int i = 0; i < 8; ++i) {
    c->step(1.0f);
    EXPECT_EQ(c->current[1], 40.0f);
  }
  // Runs on to frame 31, about 19 ticks past the end of the hold. At 0.18 per tick squared that is
  // a fall of roughly 32 from 40, well clear of the start height.
  for (int i = 0; i < 20; ++i) c->step(1.0f);
  EXPECT_EQ(c->mode, 0);
  EXPECT_LT(c->current[1], 40.0f);
  delete c;
  delete t;
}

}  // namespace
