/*
 * Turns the wish to send the ball somewhere into a launch velocity and hands it to BALL_launch.
 * Closed forms of the per-frame drag and gravity steps give the vertical speed, lookup tables give
 * the horizontal speed and the aim-off for side spin, and tabulated Lambert W values answer when a
 * flight crosses a height. The kicks share g_ball: they place the ball, solve, record the kicker
 * and launch, and some then predict the flight and launch once more to correct it. The drag
 * constants and W tables must be set up before any solver runs.
 */
#include "match/kicks.h"

#include <cmath>
#include <cstring>

#include "anim/actor.h"
#include "match/ball.h"
#include "match/ballpredict.h"
#include "match/ballsim.h"
#include "match/balltables.h"
#include "match/body.h"
#include "match/pitch.h"
#include "match/services.h"
#include "match/records.h"
#include "platform/config.h"
#include "platform/mathutil.h"

namespace {

constexpr float kE = 2.718281828459045f;
constexpr int kLambertSamples = 512;
// The last frame index of the speed and curve tables; the table-based solvers refuse longer
// flights.
constexpr int kMaxFrames = BALL_TABLE_FRAMES - 1;
constexpr int kGroundPassFrames = 14;

// The constants the closed forms share, from the air and rolling tuning.
struct DragConstants {
  // Each frame the vertical speed becomes v - k v + g. It settles at g / k, the terminal speed,
  // which is negative for a falling ball, and the closed forms work with the launch speed's
  // distance from that value.
  float k;  // airResistanceY
  float g;  // gravity
  float c;  // ln(1 - k)
  float gOverK, invK, gOverK2, invG, kOverG, invC;
  float cOverKExp;  // (c / k) e^(c / k)
  float cOverKExpByNegInvG, cOverKExpByK;
  float lnR, invOneMinusR;
} g_drag;

// The Lambert W function at x = -(i + 513) / (1024 e), i = 0..511: the
// principal branch and the lower branch (both -1 at x = -1/e).
float g_w0[kLambertSamples];
float g_wm1[kLambertSamples];
// The W tables depend on no tuning value, so one build is enough, unlike g_drag, which is
// recomputed.
bool g_lambertReady = false;

// Newton's method on w e^w = x. The start value decides which branch it lands on, and a zero slope
// or a non-finite step ends it with the last usable w.
float lambertNewton(float x, float w) {
  for (int i = 0; i < 60; ++i) {
    const double ew = std::exp(static_cast<double>(w));
    const double f = w * ew - x;
    const double d = ew * (w + 1.0);
    if (d == 0.0) break;
    const double next = w - f / d;
    if (!std::isfinite(next)) break;
    w = static_cast<float>(next);
  }
  return w;
}

void buildLambertTables() {
  if (g_lambertReady) return;
  for (int i = 0; i < kLambertSamples; ++i) {
    const float x = -static_cast<float>(i + 513) / (1024.0f * kE);
    // The last sample is x = -1/e, where the branches meet and the slope e^w (w + 1) is 0, so the
    // value is set directly instead of being iterated.
    if (i == kLambertSamples - 1) {
      g_w0[i] = g_wm1[i] = -1.0f;
      continue;
    }
    // Start each branch on its own side of -1.
    const float p = std::sqrt(2.0f * (kE * x + 1.0f));
    // The starts come from the series around the meeting point. For i = 0, p is about 1.0, giving
    // starts near -0.33 for the principal branch and -2.33 for the lower one.
    g_w0[i] = lambertNewton(x, -1.0f + p - p * p / 3.0f);
    g_wm1[i] = lambertNewton(x, -1.0f - p - p * p / 3.0f);
  }
  g_lambertReady = true;
}

// W at x by linear interpolation; false outside the table unless clamped.
bool lambertAt(const float* table, float x, bool clamp, float* out) {
  // Inverts the sample formula to get a fractional index: x = -0.25 gives 695.88 - 513 = 182.88,
  // so the result lies 0.88 of the way from entry 182 to 183.
  const float at = -x * 1024.0f * kE - 513.0f;
  // NaN would pass both range comparisons below and then be converted to an int, which is
  // undefined, so it is refused here.
  if (!(at == at)) return false;
  float f = at;
  if (f < 0.0f || f > static_cast<float>(kLambertSamples - 1)) {
    if (!clamp) return false;
    f = f < 0.0f ? 0.0f : static_cast<float>(kLambertSamples - 1);
  }
  const int i = static_cast<int>(f);
  const int j = i + 1 < kLambertSamples ? i + 1 : i;
  const float t = f - static_cast<float>(i);
  *out = table[i] + (table[j] - table[i]) * t;
  return true;
}

bool finite3(const float v[3]) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// Headings are in revolutions; this brings them into one turn, so -0.25 becomes 0.75.
float wrapUnit(float h) {
  h = std::fmod(h, 1.0f);
  if (h < 0.0f) h += 1.0f;
  return h;
}

float facingOf(const PlayerRecord* p) { return p && p->actor ? p->actor->GetFacing() : BALL_NO_HEADING; }

// Without a kicker the previous one stays recorded, but the kick type is overwritten either way,
// with 0 unless the caller passes one.
void recordKick(PlayerRecord* kicker, std::uint32_t kickFlags, std::int32_t kickType = 0) {
  if (kicker) BALL_setLastKicker(kicker, kickFlags);
  g_ball.lastKickType = kickType;
}

// The kicks that aim at a point call this first and read g_ball.position afterwards, so they solve
// from the position the ball has once placed.
void placeWhereItIs() {
  const float at[3] = {g_ball.position[0], g_ball.position[1], g_ball.position[2]};
  BALL_place(at, false);
}

float horizontalDistance(const float a[3], const float b[3]) {
  const float dx = b[0] - a[0], dz = b[2] - a[2];
  return std::sqrt(dx * dx + dz * dz);
}

// (1 - k)^n for fractional n.
float decay(float n) { return std::exp(g_drag.c * n); }

// The vertical launch speed from y0 to y1 in n frames.
float verticalSpeedFor(float y0, float y1, float n) {
  // At n = 0 the divisor 1 - decay(n) is 0, so a flight of no length gets a fixed speed.
  if (n < 0.5f) return 15.0f;
  // Solves the summed per-frame heights for the launch speed. With k = 0.02, g = -0.1, equal
  // heights and n = 50 it is 5 / (1 - 0.364) - 5, about 2.86.
  return ((y1 - y0) * g_drag.k - n * g_drag.g) / (1.0f - decay(n)) + g_drag.gOverK;
}

// Vertical speed after n frames.
float verticalSpeedAfter(float v0, float n) { return (v0 - g_drag.gOverK) * decay(n) + g_drag.gOverK; }

// The time at which a flight from y0 at v0 crosses y1, on the branch of W
// (true the principal branch); false when the table has no answer.
bool crossingTime(float y0, float v0, float y1, bool principal, bool clamp, float* out) {
  // Setting the height formula equal to y1 leaves t both alone and in an exponent. With w = c (d /
  // a - t) it becomes w e^w = z, which W solves. For a rising launch the principal branch is the
  // later crossing, on the way down, and the lower branch the earlier one, on the way up; they
  // meet at w = -1, the top of the curve.
  const float a = g_drag.gOverK, c = g_drag.c;
  const float A = v0 - a;
  const float b = -A * g_drag.invK;
  const float d = (y1 - y0) - A * g_drag.invK;
  const float z = (c * b / a) * std::exp(c * d / a);
  float w = 0.0f;
  if (!lambertAt(principal ? g_w0 : g_wm1, z, clamp, &w)) return false;
  const float t = d / a - w * g_drag.invC;
  if (!std::isfinite(t)) return false;
  *out = t;
  return true;
}

// The horizontal speed (through the air) for the distance in n frames.
float airSpeedFor(float distance, int n) {
  // The entry is the launch speed per unit of distance, scaled by 65536: an entry of 6554 turns a
  // distance of 100 into a speed of about 10.
  return distance * static_cast<float>(BALL_speedEntry(n)) / 65536.0f;
}

// The direct solver from a point.
bool solveFrom(const float from[3], const float target[3], float sideSpin, int n, float out[3]) {
  // The output is zeroed first and written again only on success, so a caller that ignores the
  // result gets a velocity of zero.
  out[0] = out[1] = out[2] = 0.0f;
  if (n < 0 || n > kMaxFrames) return false;
  BALL_settleTables();
  const float dx = target[0] - from[0], dz = target[2] - from[2];
  const float speed = airSpeedFor(std::sqrt(dx * dx + dz * dz), n);
  const float vy = verticalSpeedFor(from[1], target[1], static_cast<float>(n));
  // Aims off against the bend so the curve brings the ball back onto the target. A curve entry of
  // 32768 and a side spin of 0.04 shift the heading by 0.02 of a turn.
  const float h = wrapUnit(MATH_atan2Rev(dx, dz) - static_cast<float>(BALL_curveEntry(n)) / 65536.0f * sideSpin);
  const float v[3] = {MATH_sinRev(h) * speed, vy, MATH_cosRev(h) * speed};
  if (!finite3(v)) return false;
  std::memcpy(out, v, sizeof v);
  return true;
}

// --- The bounce-aware solver ---------------------------------------------------------

// Model of a pass that lands, bounces once and reaches the target height: the
// flight time ceil(first leg) + ceil(second leg) for the launch speed vy.
bool bounceModel(float y0, float y1, float vy, bool modelA, float* time) {
  float t1 = 0.0f;
  // The first leg must come down to height 0, hence the principal branch, and it is not clamped: a
  // launch outside the W table counts as having no answer.
  if (!crossingTime(y0, vy, 0.0f, true, false, &t1) || t1 < 0.0f) return false;
  // The vertical bounce, then one air step.
  const float arrive = std::fabs(verticalSpeedAfter(vy, t1));
  const BallState& b = g_ball;
  float factor = b.lBounceDamping;
  // Above the threshold speed the share kept depends on the arrival speed: with bounceDamping 4,
  // arriving at 12 keeps (12 / 16)^2 = 0.5625 of it, or 6.75.
  if (arrive > b.nlBounceDampingSpeed) {
    const float r = arrive / (arrive + b.bounceDamping);
    factor = r * r;
  }
  float up = factor * arrive;
  if (up < 0.05f) up = 0.0f;
  up = up - g_drag.k * up + g_drag.g;
  float t2 = 0.0f;
  // This leg is clamped, so a target above the top of the bounce yields the time of the top
  // instead of a failure.
  if (!crossingTime(0.0f, up, y1, modelA, true, &t2) || t2 < 0.0f) return false;
  *time = std::ceil(t1) + std::ceil(t2);
  return std::isfinite(*time);
}

bool bounceVariant(float y0, float y1, int n, bool modelA, float start, float* out) {
  // Searches for the launch speed whose modelled flight lasts n frames, relying on the time
  // growing with the speed. The model rounds each leg up to whole frames, 12.3 and 7.1 giving 13 +
  // 8 = 21, so a whole range of speeds shares one count. A flat launch that already fits is taken
  // at once.
  const float want = static_cast<float>(n);
  float time = 0.0f;
  if (bounceModel(y0, y1, 0.0f, modelA, &time) && time == want) {
    *out = 0.0f;
    return true;
  }
  if (!bounceModel(y0, y1, 0.0f, modelA, &time) && y1 < y0) return false;
  // Bracket from the start value: halve while the model answers, then double until it does.
  float low = start;
  for (int i = 0; i < 13 && bounceModel(y0, y1, low * 0.5f, modelA, &time); ++i) low *= 0.5f;
  for (int i = 0; i < 13 && !bounceModel(y0, y1, low, modelA, &time); ++i) low *= 2.0f;
  if (!bounceModel(y0, y1, low, modelA, &time)) return false;
  // The low end is already too long a flight, so no higher speed can fit.
  if (time > want) return false;
  float span = 1.0f;
  float high = low + span;
  bool reached = false;
  // Widens upward until the flight is long enough: from low = 1 it tries 2, 3, 5, 9 and so on, at
  // most 14 times. A speed without an answer on the way gives up this variant.
  for (int i = 0; i < 14; ++i) {
    if (!bounceModel(y0, y1, high, modelA, &time)) return false;
    if (time >= want) {
      reached = true;
      break;
    }
    span *= 2.0f;
    high = low + span;
  }
  if (!reached) return false;
  // Halves the bracket 15 times. A middle speed without an answer counts as too high, so the
  // search closes in on the edge where the count first reaches n.
  for (int i = 0; i < 15; ++i) {
    const float mid = (low + high) * 0.5f;
    if (bounceModel(y0, y1, mid, modelA, &time) && time < want)
      low = mid;
    else
      high = mid;
  }
  const float answer = (low + high) * 0.5f;
  if (!bounceModel(y0, y1, answer, modelA, &time) || !std::isfinite(answer)) return false;
  *out = answer;
  return true;
}

// The bounce-aware pass: arms the re-aim at the first bounce on success.
bool solveBounceAware(const float from[3], const float target[3], int n, float out[3]) {
  if (n < 1 || n > kMaxFrames) return false;
  float vy = 0.0f;
  const float y0 = from[1], y1 = target[1];
  // The first two variants reach the target height while falling after the bounce, the others
  // while rising. The rising ones need a target off the ground, since at height 0 that crossing is
  // the bounce itself.
  const bool found = bounceVariant(y0, y1, n, true, 1.0f, &vy) || bounceVariant(y0, y1, n, true, -1.0f, &vy) ||
                     (y1 >= 0.01f && bounceVariant(y0, y1, n, false, 1.0f, &vy)) ||
                     (y1 >= 0.01f && bounceVariant(y0, y1, n, false, -1.0f, &vy));
  if (!found) return false;
  const float dx = target[0] - from[0], dz = target[2] - from[2];
  const float k = g_ball.airResistanceXZ;
  const float nf = static_cast<float>(n);
  const float distance = std::sqrt(dx * dx + dz * dz);
  // Sums the drag-reduced steps without a table: distance 100 in 50 frames at k = 0.02 needs about
  // 3.15. Without drag it is plain distance over time.
  const float speed = k > 0.0f ? distance * k / (1.0f - std::pow(1.0f - k, nf)) : distance / nf;
  const float h = MATH_atan2Rev(dx, dz);
  const float v[3] = {MATH_sinRev(h) * speed, vy, MATH_cosRev(h) * speed};
  if (!finite3(v)) return false;
  std::memcpy(out, v, sizeof v);
  BallState& b = g_ball;
  std::memcpy(b.reaimTarget, target, sizeof b.reaimTarget);
  b.reaimFrame = n;
  // One above the present launch count, so it names the launch that follows this solve and not the
  // flight in progress. That is why the solver has to run before BALL_launch.
  b.reaimGuard = b.launchCount + 1;
  return true;
}

// Predicts ticks ahead; the predicted point unless an event of the flight
// comes first (then false).
bool predictedMiss(int ticks, float predicted[3]) {
  // True means that the predicted point was read and no earlier event spoils it, not that the ball
  // misses; callers measure the miss themselves. An event exactly at the last tick is still
  // accepted.
  if (ticks <= 0 || ticks > BALL_RING_SIZE) return false;
  std::uint32_t flags = 0;
  if (BALL_predictSample(ticks, true, predicted, &flags) != BALL_SAMPLE_READ) return false;
  return !(g_ball.firstEventFrame != -1 && g_ball.firstEventFrame < ticks);
}

}  // namespace

// --- Set-up --------------------------------------------------------------------------

void BALL_calculateTables() {
  BALL_computeNetBounds();
  // Until the W tables and g_drag are filled they hold zeros, which leave 1 - decay(n) at 0 and
  // the vertical solver without a finite answer.
  buildLambertTables();
  BALL_updateDragConstants();
  BALL_requestTables();
}

// The constants are copies, so this has to run again after a change to airResistanceY, gravity or
// rollingCoeff. Zero divisors give 0 here, but the vertical formulas need a k above 0 and below 1.
void BALL_updateDragConstants() {
  DragConstants& d = g_drag;
  const float k = g_ball.airResistanceY, g = g_ball.gravity, R = g_ball.rollingCoeff;
  d.k = k;
  d.g = g;
  d.c = std::log(1.0f - k);
  d.gOverK = k != 0.0f ? g / k : 0.0f;
  d.invK = k != 0.0f ? 1.0f / k : 0.0f;
  d.gOverK2 = k != 0.0f ? g / (k * k) : 0.0f;
  d.invG = g != 0.0f ? 1.0f / g : 0.0f;
  d.kOverG = g != 0.0f ? k / g : 0.0f;
  d.invC = d.c != 0.0f && std::isfinite(d.c) ? 1.0f / d.c : 0.0f;
  const float ck = k != 0.0f ? d.c / k : 0.0f;
  d.cOverKExp = ck * std::exp(ck);
  d.cOverKExpByNegInvG = -d.cOverKExp * d.invG;
  d.cOverKExpByK = d.cOverKExp * k;
  d.lnR = R > 0.0f ? std::log(R) : 0.0f;
  d.invOneMinusR = R != 1.0f ? 1.0f / (1.0f - R) : 0.0f;
}

// --- Solvers without a kick ---------------------------------------------------------

bool BALL_solveVelocity(const float target[3], float sideSpin, int ticks, float out[3]) {
  return solveFrom(g_ball.position, target, sideSpin, ticks, out);
}

bool BALL_solveBentKick(const float from[3], const float to[3], float bend, float speed, float out[3]) {
  out[0] = out[1] = out[2] = 0.0f;
  if (!(speed > 0.0f)) return false;
  BALL_settleTables();
  const float distance = horizontalDistance(from, to);
  // Slower than the slowest flight of the table: more than 479 ticks.
  if (distance > 0.0f && speed / distance * 65536.0f < static_cast<float>(BALL_speedEntry(kMaxFrames))) return false;
  // The speed only selects a whole number of frames; the velocity is then solved for that count,
  // so its horizontal speed can differ a little from the one asked for.
  return solveFrom(from, to, bend, BALL_framesToCover(from, to, speed), out);
}

float BALL_getRequiredSpeed(const float target[3], int ticks) {
  if (ticks < 0 || ticks > kMaxFrames) return 0.0f;
  BALL_settleTables();
  const float s = airSpeedFor(horizontalDistance(g_ball.position, target), ticks);
  return std::isfinite(s) ? s : 0.0f;
}

int BALL_framesToCover(const float from[3], const float to[3], float speed) {
  BALL_settleTables();
  const float distance = horizontalDistance(from, to);
  if (!(distance > 0.0f) || !(speed > 0.0f)) return 1;
  const float want = speed / distance * 65536.0f;
  // The table falls with the frames: the entry nearest to the wanted factor.
  if (want >= static_cast<float>(BALL_speedEntry(1))) return 1;
  if (want <= static_cast<float>(BALL_speedEntry(kMaxFrames))) return kMaxFrames;
  int lo = 1, hi = kMaxFrames;
  // Keeps entry(lo) above the wanted factor and entry(hi) at or below it until they are
  // neighbours. With entries 6700 and 6500 around 6553.6 the second is nearer and wins; a tie goes
  // to the shorter flight.
  while (hi - lo > 1) {
    const int mid = (lo + hi) / 2;
    if (static_cast<float>(BALL_speedEntry(mid)) > want)
      lo = mid;
    else
      hi = mid;
  }
  const float dLo = static_cast<float>(BALL_speedEntry(lo)) - want, dHi = want - static_cast<float>(BALL_speedEntry(hi));
  return dLo <= dHi ? lo : hi;
}

namespace {

// The height at which a flight launched upward at v from the start height tops
// out (the start height when it never rises).
float apexFrom(float startHeight, float v) {
  const float A = v - g_drag.gOverK;
  if (!(A > 0.0f)) return startHeight;
  // The share of A left at the moment the vertical speed is 0; 1 or more means the launch was not
  // upward. With k = 0.02, g = -0.1 and v = 2.86 it is 0.636, reached after about 22.4 frames and
  // 31.1 above the start.
  const float r = -g_drag.gOverK / A;
  if (!(r > 0.0f) || r >= 1.0f) return startHeight;
  const float t = std::log(r) * g_drag.invC;
  return startHeight + A * (1.0f - r) * g_drag.invK + t * g_drag.gOverK;
}

}  // namespace

float BALL_lobPeakHeight(float startHeight, float endHeight, int ticks) {
  const float h = apexFrom(startHeight, verticalSpeedFor(startHeight, endHeight, static_cast<float>(ticks)));
  return std::isfinite(h) ? h : startHeight;
}

int BALL_computeLobFlightTicks(float startHeight, float targetHeight, float apexHeight) {
  // An apex below the start cannot be reached, so a low arc of 4 above the start replaces it.
  if (apexHeight < startHeight) apexHeight = startHeight + 4.0f;
  // The launch speed that tops out at the apex: the apex height rises with it.
  auto apexOf = [&](float v) { return apexFrom(startHeight, v); };
  float lo = 0.0f, hi = 64.0f;
  if (apexOf(hi) < apexHeight) return -1;
  // The bracket 0 to 64 is halved 40 times, which takes it down to the precision of a float.
  // Apexes beyond what 64 can reach were refused above.
  for (int i = 0; i < 40; ++i) {
    const float mid = (lo + hi) * 0.5f;
    (apexOf(mid) < apexHeight ? lo : hi) = mid;
  }
  const float v = (lo + hi) * 0.5f;
  float first = -1.0f, second = -1.0f;
  const bool a = crossingTime(startHeight, v, targetHeight, true, true, &first);
  const bool b = crossingTime(startHeight, v, targetHeight, false, true, &second);
  if (!a && !b) return -1;
  // Prefers the later crossing, when the ball comes down to the target height, and takes the
  // earlier one only if the later is missing or negative. The time is rounded to the nearest tick,
  // and -1 reports that there is none.
  float t = a ? first : second;
  if (a && b && first < 0.0f && second > 0.0f) t = second;
  if (!(t >= 0.0f) || !std::isfinite(t)) return -1;
  return static_cast<int>(t + 0.5f);
}

float BALL_applyBackSpinFromLift(float vy, float groundSpeed) {
  float spin = 0.0f;
  // Only launches steeper than one up to four along get back spin, and it is stored in g_ball as
  // well as returned. Lift 3 over ground speed 10 gives 0.3, lift 2 gives 0, and anything from 6
  // upward gives the limit 0.6.
  if (4.0f * vy > groundSpeed) {
    spin = groundSpeed > 0.0f ? vy / groundSpeed : 0.6f;
    spin = spin < 0.0f ? 0.0f : (spin > 0.6f ? 0.6f : spin);
  }
  g_ball.backSpin = spin;
  return spin;
}

// --- Kicks -----------------------------------------------------------------------

void BALL_kickToPoint(PlayerRecord* kicker, const float target[3], int ticks, std::uint32_t kickFlags) {
  const float cap = 2.0f * g_ball.maxVelocityXZ;
  placeWhereItIs();
  const float* at = g_ball.position;
  const float dx = target[0] - at[0], dz = target[2] - at[2];
  const float distance = std::sqrt(dx * dx + dz * dz), n = static_cast<float>(ticks);
  const float R = g_ball.rollingCoeff;
  float speed = 15.0f;
  // A rolling ball keeps the share R of its speed each frame, so the distances form a geometric
  // sum. With R = 0.9, distance 100 in 10 frames needs 100 x 0.1 / (1 - 0.349), about 15.4. Below
  // half a frame the divisor vanishes and the fixed speed stays.
  if (n >= 0.5f) speed = distance * (1.0f - R) / (1.0f - std::exp(g_drag.lnR * n));
  if (!std::isfinite(speed) || speed < 0.0f) speed = 0.0f;
  if (speed > cap) speed = 35.0f;
  const float h = MATH_atan2Rev(dx, dz);
  const float vx = MATH_sinRev(h) * speed, vz = MATH_cosRev(h) * speed;
  g_ball.flags &= ~BALL_IN_HANDS;
  recordKick(kicker, kickFlags);
  BALL_launch(vx, 0.0f, vz, 0.0f, 0.0f, -1, facingOf(kicker));
  g_ball.groundSpeed = BALL_octagonalSpeed(vx, vz);
  // The target itself, put at ground height, is entered as the landing point, with ticks as its
  // frame; nothing is predicted here.
  g_ball.landingPoint[0] = target[0];
  g_ball.landingPoint[1] = 0.0f;
  g_ball.landingPoint[2] = target[2];
  g_ball.landingFrame = ticks;
}

void BALL_passToPoint(PlayerRecord* kicker, const float target[3], int ticks, float sideSpin, std::uint32_t kickFlags,
                      bool bounceAware, bool correct) {
  if (bounceAware) sideSpin = 0.0f;
  placeWhereItIs();
  g_ball.sideSpin = sideSpin;
  const float at[3] = {g_ball.position[0], g_ball.position[1], g_ball.position[2]};
  float v[3] = {0.0f, 0.0f, 0.0f};
  BALL_settleTables();
  // When no bouncing flight fits, the direct solver takes over. If that fails too, v is zero and
  // the ball is still launched, without speed.
  if (!(bounceAware && sideSpin == 0.0f && solveBounceAware(at, target, ticks, v))) solveFrom(at, target, sideSpin, ticks, v);
  g_ball.flags &= ~BALL_IN_HANDS;
  if ((kickFlags & KICK_PASS) != 0) g_ball.flags |= BALL_LANDING_FIXED;
  const float ground = std::sqrt(v[0] * v[0] + v[2] * v[2]);
  recordKick(kicker, kickFlags);
  const float backSpin = bounceAware ? 0.0f : BALL_applyBackSpinFromLift(v[1], ground);
  if (bounceAware) g_ball.backSpin = 0.0f;
  BALL_launch(v[0], v[1], v[2], sideSpin, backSpin, ticks, facingOf(kicker));
  g_ball.groundSpeed = ground;
  if (!correct) return;
  float predicted[3];
  // If something happens to the ball before the target frame, the predicted point says nothing
  // about the aim, so the first launch stands.
  if (!predictedMiss(ticks, predicted)) return;
  const float missX = predicted[0] - target[0], missZ = predicted[2] - target[2];
  // Misses up to 1.6 are left alone: an error of 1 on both axes stays, 1.5 and 1 is corrected.
  if (!(missX * missX + missZ * missZ > 1.6f * 1.6f)) return;
  const float px = predicted[0] - at[0], pz = predicted[2] - at[2];
  const float tx = target[0] - at[0], tz = target[2] - at[2];
  const float predictedLength = std::sqrt(px * px + pz * pz);
  if (!(predictedLength > 0.0f)) return;
  // Corrects once, by the angle between target and predicted point as seen from the kick and by
  // the ratio of their distances: a ball predicted at 25 for a target at 20 gets 0.8 of its
  // horizontal speed. The vertical speed is unchanged, and the second flight is not checked.
  const float turn = MATH_atan2Rev(tx, tz) - MATH_atan2Rev(px, pz);
  const float scale = std::sqrt(tx * tx + tz * tz) / predictedLength;
  const float s = MATH_sinRev(turn), c = MATH_cosRev(turn);
  // Heading grows from +z toward +x: turning by h maps (x, z) to (x c + z s, z c - x s).
  const float vx = (v[0] * c + v[2] * s) * scale, vz = (v[2] * c - v[0] * s) * scale;
  if (!std::isfinite(vx) || !std::isfinite(vz)) return;
  BALL_launch(vx, v[1], vz, sideSpin, backSpin, 30, facingOf(kicker));
}

void BALL_kickByType(PlayerRecord* kicker, const float target[3], int settleFrames, float sideSpin,
                     std::uint32_t kickFlags) {
  if (settleFrames <= kGroundPassFrames) {
    BALL_kickToPoint(kicker, target, settleFrames, kickFlags);
    return;
  }
  BALL_settleTables();
  // The row of the settling frame; beyond the last filled row, the last one;
  // before the first, the first.
  int lastFilled = -1, firstFilled = -1;
  for (int i = 0; i < BALL_LOB_ROWS; ++i)
    if (BALL_lobRow(i).frame >= 0) {
      if (firstFilled < 0) firstFilled = i;
      lastFilled = i;
    }
  if (lastFilled < 0) {
    BALL_kickToPoint(kicker, target, settleFrames, kickFlags);
    return;
  }
  // Row i belongs to settling frame i + 1, so 40 frames read row 39. The row is copied, and its
  // vertical speed is used unscaled.
  int index = settleFrames - 1;
  if (index > lastFilled) index = lastFilled;
  if (index < firstFilled) index = firstFilled;
  const BallLobRow row = BALL_lobRow(index);
  placeWhereItIs();
  const float at[3] = {g_ball.position[0], g_ball.position[1], g_ball.position[2]};
  const float dx = target[0] - at[0], dz = target[2] - at[2];
  const float distance = std::sqrt(dx * dx + dz * dz);
  float h = MATH_atan2Rev(dx, dz);
  // Only side spins at or beyond the table's own value, in either direction, get the heading
  // offset; weaker ones are aimed straight.
  if (sideSpin >= BALL_LOB_TABLE_SPIN) h -= row.spinHeading;
  if (sideSpin <= -BALL_LOB_TABLE_SPIN) h += row.spinHeading;
  // Speed scales with distance, 12 standing for the row's own: a row distance of 240 and a target
  // at 300 give 300 / 20 = 15.
  float speed = row.distance != 0.0f ? distance / (row.distance / 12.0f) : 10.0f;
  const float cap = 2.0f * g_ball.maxVelocityXZ;
  if (speed > cap) speed = cap;
  if (!std::isfinite(speed) || speed < 0.0f) speed = 0.0f;
  const float vy = std::isfinite(row.vy) ? row.vy : 0.0f;
  float vx = MATH_sinRev(h) * speed, vz = MATH_cosRev(h) * speed;
  if (!std::isfinite(vx) || !std::isfinite(vz)) vx = vz = 0.0f;
  g_ball.flags &= ~BALL_IN_HANDS;
  g_ball.sideSpin = sideSpin;
  recordKick(kicker, kickFlags);
  BALL_launch(vx, vy, vz, sideSpin, 0.1f, -1, facingOf(kicker));
  float predicted[3];
  if (!predictedMiss(settleFrames, predicted)) return;
  const float missX = predicted[0] - target[0], missZ = predicted[2] - target[2];
  // Only a miss of more than 8 leads to a second launch, which adjusts the length and leaves the
  // heading as it was.
  if (!(missX * missX + missZ * missZ > 8.0f * 8.0f)) return;
  const float travelled = horizontalDistance(at, predicted);
  if (!(travelled > 0.0f)) return;
  const float scale = distance / travelled;
  BALL_launch(vx * scale, vy, vz * scale, sideSpin, 0.1f, 30, facingOf(kicker));
}

int BALL_kickAtSpeed(PlayerRecord* kicker, const float target[3], float speed, float sideSpin,
                     std::uint32_t kickFlags) {
  placeWhereItIs();
  const float at[3] = {g_ball.position[0], g_ball.position[1], g_ball.position[2]};
  const int n = BALL_framesToCover(at, target, speed);
  if (n < 0 || n > kMaxFrames) return -1;
  const float dx = target[0] - at[0], dz = target[2] - at[2];
  // The ball leaves at the table's speed for n frames, not at the speed asked for, so that the
  // vertical speed and the curve fit the same flight. The result bits tell the caller of a limited
  // vertical speed and of a horizontal speed more than 0.5 off; both can be set.
  const float hs = airSpeedFor(std::sqrt(dx * dx + dz * dz), n);
  int result = 0;
  float vy = verticalSpeedFor(at[1], target[1], static_cast<float>(n));
  const float maxY = g_ball.maxVelocityY;
  if (vy > maxY || vy < -maxY) {
    vy = vy > maxY ? maxY : -maxY;
    result |= KICK_VY_CLAMPED;
  }
  if (std::fabs(hs - speed) > 0.5f) result |= KICK_SPEED_DIFFERS;
  const float h = wrapUnit(MATH_atan2Rev(dx, dz) - static_cast<float>(BALL_curveEntry(n)) / 65536.0f * sideSpin);
  float v[3] = {MATH_sinRev(h) * hs, vy, MATH_cosRev(h) * hs};
  if (!finite3(v)) v[0] = v[1] = v[2] = 0.0f;
  g_ball.flags &= ~BALL_IN_HANDS;
  g_ball.sideSpin = sideSpin;
  recordKick(kicker, kickFlags);
  const float backSpin = BALL_applyBackSpinFromLift(v[1], std::sqrt(v[0] * v[0] + v[2] * v[2]));
  BALL_launch(v[0], v[1], v[2], sideSpin, backSpin, -1, facingOf(kicker));
  return result;
}

void BALL_kickWithVelocity(PlayerRecord* kicker, const float velocity[3], float sideSpin, std::int32_t kickType,
                           std::uint32_t kickFlags) {
  placeWhereItIs();
  // The flag is set or cleared to suit this kick, so a pass's mark does not linger on a later kick
  // made here. A non-finite velocity becomes zero, but the kick is still recorded and launched.
  if ((kickFlags & KICK_PASS) != 0)
    g_ball.flags |= BALL_LANDING_FIXED;
  else
    g_ball.flags &= ~BALL_LANDING_FIXED;
  float v[3] = {velocity[0], velocity[1], velocity[2]};
  if (!finite3(v)) v[0] = v[1] = v[2] = 0.0f;
  g_ball.flags &= ~BALL_IN_HANDS;
  g_ball.sideSpin = sideSpin;
  recordKick(kicker, kickFlags, kickType);
  const float backSpin = BALL_applyBackSpinFromLift(v[1], std::sqrt(v[0] * v[0] + v[2] * v[2]));
  BALL_launch(v[0], v[1], v[2], sideSpin, backSpin, -1, facingOf(kicker));
}

bool BALL_kickWithSpin(PlayerRecord* kicker, const BallContact& contact) {
  const BallState& b = g_ball;
  const float* n = contact.normal;
  float rel[3];
  for (int i = 0; i < 3; ++i) rel[i] = b.velocity[i] - contact.surfaceVelocity[i];
  // The speed along the normal, negative while the ball approaches the surface. The normal must
  // have length 1, since it is multiplied in again below.
  const float into = rel[0] * n[0] + rel[1] * n[1] + rel[2] * n[2];
  if (!(into < 0.0f)) {
    // Moving away from the surface already: the keepers' reactions to this
    // flight no longer hold.
    MATCH_playerTasks().cancelKeeperReactions();
    return false;
  }
  // normal x up: the direction across the surface that side spin pushes along.
  const float across[3] = {-n[2], 0.0f, n[0]};
  const float spinPush = CONFIG_getFloat("SPIN_EFFECT_MULTIPLIER") * b.sideSpin * 10.0f;
  float out[3];
  float tangentAcross = 0.0f;
  for (int i = 0; i < 3; ++i) {
    const float normalPart = into * n[i];
    const float tangent = rel[i] - normalPart + spinPush * across[i];
    // Friction takes its share of the motion along the surface, and the part into it is reversed
    // and scaled. A relative velocity of (3, 0, -10) on normal (0, 0, 1) with friction 0.8,
    // bounciness 0.5 and no spin leaves at (0.6, 0, 5).
    out[i] = tangent * (1.0f - contact.friction) - contact.bounciness * normalPart;
    tangentAcross += tangent * across[i];
  }
  for (int i = 0; i < 3; ++i) out[i] = (out[i] + contact.surfaceVelocity[i]) * contact.speedScale;
  // A given heading turns the horizontal part but keeps its speed; the vertical speed is
  // untouched.
  if (contact.targetHeading != BALL_NO_HEADING) {
    const float speed = std::sqrt(out[0] * out[0] + out[2] * out[2]);
    out[0] = MATH_sinRev(contact.targetHeading) * speed;
    out[2] = MATH_cosRev(contact.targetHeading) * speed;
  }
  if (!finite3(out)) return false;
  float spin = b.sideSpin - CONFIG_getFloat("SPIN_CREATION_MULTIPLIER") * tangentAcross * (1.0f - contact.friction) * 0.0015f;
  spin = spin > 0.04f ? 0.04f : (spin < -0.04f ? -0.04f : spin);
  if (!std::isfinite(spin)) spin = 0.0f;
  // The ball is moved only now, after the last check that can refuse the contact, so a false
  // result leaves its position and velocity as they were.
  BALL_place(contact.point, false);
  g_ball.sideSpin = spin;
  // Passes the present kick type on unchanged, which is how BALL_deflectOffBody gets its own type
  // recorded.
  recordKick(kicker, 0, g_ball.lastKickType);
  BALL_launch(out[0], out[1], out[2], spin, 0.0f, -1, facingOf(kicker));
  return true;
}

bool BALL_deflectOffBody(PlayerRecord* kicker, const float point[3], float bounciness, std::int32_t kickType,
                         const float normal[3]) {
  BallContact c{};
  std::memcpy(c.point, point, sizeof c.point);
  std::memcpy(c.normal, normal, sizeof c.normal);
  c.speedScale = 1.0f;
  c.friction = 0.8f;
  c.bounciness = bounciness;
  c.targetHeading = BALL_NO_HEADING;
  const std::int32_t keep = g_ball.lastKickType;
  // Set ahead of the call because BALL_kickWithSpin records whatever type it finds here; the old
  // one is put back when the contact is refused.
  g_ball.lastKickType = kickType;
  if (BALL_kickWithSpin(kicker, c)) return true;
  g_ball.lastKickType = keep;
  return false;
}

void BALL_redirect(PlayerRecord* kicker, float heading, float speed) {
  BallState& b = g_ball;
  // A low or hopping ball is put on the ground and sent off flat. A higher one keeps its height
  // and its vertical speed, limited to 6 either way.
  const bool low = b.position[1] < 8.0f || (b.currentFlags & SAMPLE_HOPPING) != 0;
  float vy = b.velocity[1];
  vy = vy > 6.0f ? 6.0f : (vy < -6.0f ? -6.0f : vy);
  float at[3] = {b.position[0], b.position[1], b.position[2]};
  if (low) {
    vy = 0.0f;
    at[1] = 0.0f;
  }
  BALL_place(at, false);
  recordKick(kicker, KICK_PASS);
  BALL_launch(MATH_sinRev(heading) * speed, vy, MATH_cosRev(heading) * speed, 0.0f, 0.0f, 5, facingOf(kicker));
}

void BALL_pushOffSurface(PlayerRecord* kicker, const BallContact& contact, float heading, float scale) {
  // The contact's normal and motion turned by the heading.
  const float s = MATH_sinRev(heading), c = MATH_cosRev(heading);
  // Headings grow from +z toward +x, so a quarter turn takes (0, 0, 1) to (1, 0, 0). Heights stay
  // as they are.
  auto turn = [&](const float v[3], float out[3]) {
    out[0] = v[0] * c + v[2] * s;
    out[1] = v[1];
    out[2] = v[2] * c - v[0] * s;
  };
  float n[3], surface[3];
  turn(contact.normal, n);
  turn(contact.surfaceVelocity, surface);
  float rel[3];
  // Unlike BALL_kickWithSpin, this also launches a ball already moving away, keeps its side spin
  // and goes on from where the ball is, not from the contact point.
  for (int i = 0; i < 3; ++i) rel[i] = g_ball.velocity[i] - surface[i];
  const float into = rel[0] * n[0] + rel[1] * n[1] + rel[2] * n[2];
  float out[3];
  for (int i = 0; i < 3; ++i) {
    const float normalPart = into * n[i];
    const float tangent = rel[i] - normalPart;
    // Never toward the surface: only an approaching normal part is reflected.
    const float reflected = into < 0.0f ? -contact.bounciness * normalPart : normalPart;
    out[i] = (tangent * (1.0f - contact.friction) + reflected + surface[i]) * scale;
  }
  if (!finite3(out)) out[0] = out[1] = out[2] = 0.0f;
  placeWhereItIs();
  recordKick(kicker, 0);
  MATCH_extendBusyFrame(5);
  BALL_launch(out[0], out[1], out[2], g_ball.sideSpin, 0.0f, -1, facingOf(kicker));
}

void BALL_shootAtGoal(PlayerRecord* shooter, float sideSpin, int mode, float power, float reach) {
  if (!shooter || !shooter->team) return;
  TeamRecord* own = shooter->team;
  TeamRecord* other = own->opponent;
  // The keeper facing the shot: the defending side's, or the shooter's own
  // when the ball is moving toward his goal.
  const bool towardOwnGoal = own->direction == 0 ? g_ball.velocity[2] < 0.0f : g_ball.velocity[2] > 0.0f;
  TeamRecord* defending = towardOwnGoal ? own : other;
  PlayerRecord* keeper = defending ? defending->goalkeeper : nullptr;
  const MatchPlayerServices& tasks = MATCH_playerTasks();
  // Each early return from here on leaves the ball on the flight it already has; a new launch
  // happens only once the keeper's side has supplied a target.
  if (!keeper || defending->inPossession != 0 || !tasks.keeperCanReact(keeper)) return;
  if (keeper->actor && keeper->actor->IsStateFlagSet()) return;
  TeamRecord* opposing = defending == own ? other : own;
  if (opposing && opposing->goalkeeper) tasks.setKeeperAlertFlag(opposing->goalkeeper, 0);
  // Where the shot goes within 90 ticks: through the goal's neighbourhood, or
  // onto the frame.
  float ahead[3];
  // The returned point is not used. The code below reads the event frames in g_ball, so the
  // prediction has to come first.
  BALL_predictPosition(91, true, ahead);
  const BallState& b = g_ball;
  bool onTarget = false, overTheBar = false;
  // Event frames count from the launch, so the ticks already flown are subtracted: frame 100 with
  // 30 flown is 70 ahead and counts.
  if (b.outOfPitchFrame != -1 && b.outOfPitchFrame - b.ticksSinceLaunch < 90) {
    const PredictionSample* crossing = BALL_sampleOf(b.outOfPitchFrame);
    if (crossing) {
      const float x = std::fabs(crossing->point[0]), y = std::fabs(crossing->point[1]);
      // The height limit is 96 above goalHeight, so a shot can be on target here and over the bar
      // as well; the keeper's reading is told which.
      onTarget = x <= g_pitch.halfWidth - 160.0f && x <= 320.0f && y <= g_pitch.goalHeight + 96.0f;
      overTheBar = y > g_pitch.goalHeight;
    }
  } else {
    onTarget = b.frameHitFrame != -1 && b.frameHitFrame - b.ticksSinceLaunch < 90;
  }
  if (!onTarget) return;
  const std::int32_t phase = g_matchState.phase;
  tasks.keeperPrepareForShot(keeper);
  const int kind = tasks.keeperDecideSave(keeper, power, reach) ? 0 : (phase == 4 || phase == 6 ? 2 : 1);
  float target[3] = {0.0f, 0.0f, 0.0f};
  int ticks = 0;
  // The keeper's reading supplies the point and the time, and the shot is then launched to arrive
  // there.
  if (!tasks.keeperReadShot(keeper, kind, target, &ticks, overTheBar)) return;
  // A lob to a low target uses the ticks as its settling time, so 14 or fewer make it a rolling
  // ball. Other shots fly direct, with the correction switched on.
  if (target[1] < 16.0f && mode == SHOT_MODE_LOB)
    BALL_kickByType(shooter, target, ticks, sideSpin, KICK_SHOT);
  else
    BALL_passToPoint(shooter, target, ticks, sideSpin, KICK_SHOT, false, true);
  tasks.keeperShotReaimed(keeper);
}

void BALL_reaimAtBounce() {
  float v[3];
  // Solves from the simulated ball, not the live one, for the frames that remain: a target frame
  // of 40 and a bounce at 25 leave 15. With the target frame already past, the solver refuses and
  // the bounce velocity stands.
  if (solveFrom(g_ball.simPosition, g_ball.reaimTarget, g_ball.simSideSpin, g_ball.reaimFrame - g_ball.simFrame, v))
    std::memcpy(g_ball.simVelocity, v, sizeof v);
}
