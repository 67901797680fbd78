/*
 * Simulates a ball with simple physics and offers it to the animation code as a set of callbacks.
 * Install makes one ball current, and the callbacks reach it through g_ball. Position and velocity
 * are the real state; repredict unrolls them into a table with one sample per tick, using the same
 * advance as Step, and the position, landing and height queries read that table. Code that changes
 * the motion must therefore call repredict last. Kicks, passes, launches and placements are also
 * logged in calls, so a test can check what was asked.
 */
#include "actor_ball_fixture.h"

#include <cmath>
#include <cstring>

#include "anim/actor.h"

namespace actortest {
namespace {

// Not owned: Install sets it, and the ball's destructor clears it.
StandInBall* g_ball = nullptr;

float length2(float x, float z) { return std::sqrt(x * x + z * z); }

}  // namespace

StandInBall* CurrentBall() { return g_ball; }

StandInBall::StandInBall() { repredict(); }

StandInBall::~StandInBall() {
  // A ball that has been replaced by a later Install must not unhook its successor.
  if (g_ball == this) {
    Animation::SetBallServices(nullptr);
    g_ball = nullptr;
  }
}

void StandInBall::Install() {
  g_ball = this;
  Animation::BallServices s{};
  s.predictPosition = [](int ticks, bool, float out[3]) { return g_ball->predict(ticks, out, nullptr); };
  s.predictState = [](int ticks, bool, float out[3], std::uint32_t* flags) {
    return g_ball->predict(ticks, out, flags);
  };
  s.countLandings = [](int ticks) { return g_ball->countLandings(ticks); };
  s.ticksToLanding = [](float h, float vy, int n) { return StandInBall::ticksToLanding(h, vy, n); };
  s.kickToPoint = [](PlayerRecord* p, const float point[3], int ticks, int) { g_ball->kickToPoint(p, point, ticks); };
  s.passToPoint = [](PlayerRecord* p, const float point[3], int ticks, int, int, bool, int) {
    g_ball->passToPoint(p, point, ticks);
  };
  s.launch = [](float vx, float vy, float vz, const float spin[3], float h) { g_ball->launch(vx, vy, vz, spin, h); };
  s.place = [](const float point[3], bool) { g_ball->place(point); };
  s.setLastTouchKind = [](int kind) {
    // The kind travels in the field that holds the speed of a kick and the heading of a launch.
    g_ball->calls.push_back({"touch", {0, 0, 0}, 0, static_cast<float>(kind), nullptr});
  };
  // Only logged: neither the motion nor ownerWanted_ changes.
  s.setOwner = [](PlayerRecord* p, int) { g_ball->calls.push_back({"owner", {0, 0, 0}, 0, 0.0f, p}); };
  s.getMaxHeight = [] { return g_ball->maxHeight(); };
  s.read = [](Animation::BallView* out) { g_ball->read(out); };
  s.actorOf = [](PlayerRecord* p) { return p ? p->actor : nullptr; };
  Animation::SetBallServices(&s);
}

int StandInBall::Count(const std::string& what) const {
  int n = 0;
  for (const BallCall& c : calls)
    if (c.what == what) ++n;
  return n;
}

// One tick: gravity and bounces in the air; the horizontal speed loses the
// same share every tick in the air and on the ground, so a kick's horizontal
// travel does not depend on its lift.
void StandInBall::advance(Sample* s) {
  if (s->rest) return;
  // Height alone is not enough: a ball just kicked upward is still at 0 but must fly.
  bool rolling = s->p[1] <= 0.0f && s->v[1] == 0.0f;
  if (!rolling) s->v[1] -= kGravity;
  // The move comes before the slowing, so n ticks cover v * (1 - k^n) / (1 - k) with k = kRolling.
  // kickToPoint and passToPoint invert this sum, so the order must stay.
  for (int i = 0; i < 3; ++i) s->p[i] += s->v[i];
  s->v[0] *= kRolling;
  s->v[2] *= kRolling;
  if (rolling) {
    if (length2(s->v[0], s->v[2]) < 0.02f) {
      s->v[0] = s->v[2] = 0.0f;
      s->rest = true;
    }
    return;
  }
  if (s->p[1] < 0.0f) {
    ++s->landings;
    float up = -s->v[1] * kRestitution;
    // A weak bounce ends in exact zeros, which the rolling test of the next tick relies on.
    if (up < 0.6f) {
      s->p[1] = 0.0f;
      s->v[1] = 0.0f;
    } else {
      s->p[1] = -s->p[1] * kRestitution;
      s->v[1] = up;
    }
  }
}

// Sample 0 is the present and sample i lies i ticks ahead; landings are counted from now.
void StandInBall::repredict() {
  prediction_.assign(kPredicted, Sample{});
  Sample s{{pos_[0], pos_[1], pos_[2]}, {vel_[0], vel_[1], vel_[2]}, 0, false};
  s.rest = s.p[1] <= 0.0f && s.v[1] == 0.0f && length2(s.v[0], s.v[2]) < 0.02f;
  for (int i = 0; i < kPredicted; ++i) {
    prediction_[i] = s;
    advance(&s);
  }
}

void StandInBall::Step() {
  Sample s{{pos_[0], pos_[1], pos_[2]}, {vel_[0], vel_[1], vel_[2]}, 0, false};
  s.rest = s.p[1] <= 0.0f && s.v[1] == 0.0f && length2(s.v[0], s.v[2]) < 0.02f;
  advance(&s);
  std::memcpy(pos_, s.p, sizeof pos_);
  std::memcpy(vel_, s.v, sizeof vel_);
  // A ball without horizontal speed keeps its last heading. Headings are in turns from +z toward
  // +x, so motion along +x gives 0.25.
  if (length2(vel_[0], vel_[2]) > 0.0f) heading_ = std::atan2(vel_[0], vel_[2]) / 6.2831853f;
  repredict();
}

// Sets the launch velocity like a kick but leaves serial_ alone, so readers see no new kick.
void StandInBall::SetState(const float p[3], const float v[3]) {
  std::memcpy(pos_, p, sizeof pos_);
  std::memcpy(vel_, v, sizeof vel_);
  setLaunch(v);
  repredict();
}

void StandInBall::setLaunch(const float v[3]) {
  std::memcpy(launch_, v, sizeof launch_);
  if (length2(v[0], v[2]) > 0.0f) heading_ = std::atan2(v[0], v[2]) / 6.2831853f;
}

// Logs nothing itself; the callers add their own entry first.
void StandInBall::Kick(const float v[3]) {
  ++serial_;
  std::memcpy(vel_, v, sizeof vel_);
  setLaunch(v);
  repredict();
}

bool StandInBall::predict(int ticks, float out[3], std::uint32_t* flags) const {
  if (ticks < 0) ticks = 0;
  // Past the table the last sample is given and called at rest, even if it still moves. The result
  // is false only for a caller that asked for flags.
  if (ticks >= kPredicted) {
    std::memcpy(out, prediction_.back().p, 3 * sizeof(float));
    if (flags) *flags = kAtRest;
    return flags == nullptr;
  }
  std::memcpy(out, prediction_[ticks].p, 3 * sizeof(float));
  if (flags) *flags = prediction_[ticks].rest ? kAtRest : 0;
  return true;
}

int StandInBall::countLandings(int ticks) const {
  if (ticks < 0) return 0;
  if (ticks >= kPredicted) ticks = kPredicted - 1;
  return prediction_[ticks].landings;
}

// Follows the height alone, with gravity applied before the move as in advance. A bounce slower
// than 0.05 ends the count early and returns that landing's tick.
int StandInBall::ticksToLanding(float height, float vy, int count) {
  float y = height, v = vy;
  int landed = 0;
  for (int t = 1; t < 10000; ++t) {
    v -= kGravity;
    y += v;
    if (y < 0.0f) {
      if (++landed >= count) return t;
      float up = -v * kRestitution;
      if (up < 0.05f) return t;
      y = -y * kRestitution;
      v = up;
    }
  }
  // Zero means that no tick up to 9999 gave an answer.
  return 0;
}

void StandInBall::kickToPoint(PlayerRecord* player, const float point[3], int ticks) {
  if (ticks < 1) ticks = 1;
  float dx = point[0] - pos_[0], dz = point[2] - pos_[2];
  float d = length2(dx, dz);
  // A ground ball that rolls to the point in the ticks.
  float speed = d * (1.0f - kRolling) / (1.0f - std::pow(kRolling, static_cast<float>(ticks)));
  float v[3] = {d > 0.0f ? dx / d * speed : 0.0f, 0.0f, d > 0.0f ? dz / d * speed : 0.0f};
  // Height 0 and no upward speed make advance treat the ball as rolling from its first tick.
  pos_[1] = 0.0f;
  calls.push_back({"kick", {point[0], point[1], point[2]}, ticks, speed, player});
  Kick(v);
}

void StandInBall::passToPoint(PlayerRecord* player, const float point[3], int ticks) {
  if (ticks < 1) ticks = 1;
  float n = static_cast<float>(ticks);
  float share = (1.0f - kRolling) / (1.0f - std::pow(kRolling, n));
  // The lift brings the ball back to its starting height after n ticks. For n = 3 it is 2g, and
  // the moves g, 0 and -g add up to 0. The height of the point is logged but not aimed at.
  float v[3] = {(point[0] - pos_[0]) * share, kGravity * (n + 1.0f) * 0.5f, (point[2] - pos_[2]) * share};
  calls.push_back({"pass", {point[0], point[1], point[2]}, ticks, 0.0f, player});
  Kick(v);
}

// The heading passed in is only logged, as heading_ follows the velocity. A null spin keeps the
// previous one.
void StandInBall::launch(float vx, float vy, float vz, const float spin[3], float heading) {
  float v[3] = {vx, vy, vz};
  if (spin) std::memcpy(spin_, spin, sizeof spin_);
  calls.push_back({"launch", {vx, vy, vz}, 0, heading, nullptr});
  Kick(v);
}

// The ball always lands on the ground, whatever the height of the point; heading, spin and kick
// serial stay as they were.
void StandInBall::place(const float point[3]) {
  std::memcpy(pos_, point, sizeof pos_);
  pos_[1] = 0.0f;
  float zero[3] = {0.0f, 0.0f, 0.0f};
  std::memcpy(vel_, zero, sizeof vel_);
  std::memcpy(launch_, zero, sizeof launch_);
  calls.push_back({"place", {point[0], point[1], point[2]}, 0, 0.0f, nullptr});
  repredict();
}

void StandInBall::read(Animation::BallView* out) const {
  // Fields not filled below read as zero.
  std::memset(out, 0, sizeof *out);
  std::memcpy(out->position, pos_, sizeof pos_);
  std::memcpy(out->velocity, vel_, sizeof vel_);
  std::memcpy(out->launchVelocity, launch_, sizeof launch_);
  // Horizontal speed only; the lift is left out.
  out->launchSpeed = length2(launch_[0], launch_[2]);
  out->heading = heading_;
  std::memcpy(out->spin, spin_, sizeof spin_);
  out->kickSerial = serial_;
  out->ownerWanted = ownerWanted_;
  out->noTrapScan = noTrapScan_;
}

// Looks at the present and at most the next 119 ticks, so a later peak is not seen.
float StandInBall::maxHeight() const {
  float top = pos_[1];
  for (int i = 0; i < 120 && i < kPredicted; ++i)
    if (prediction_[i].p[1] > top) top = prediction_[i].p[1];
  return top;
}

}  // namespace actortest
