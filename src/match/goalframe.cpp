// The goals: posts and crossbar deflect the ball, the nets catch it, and a
// ball that crosses the goal line under the bar is a goal.
//
// Each predicted frame sweeps the ball's path against the goal at its end:
// posts and crossbar, then the faces from inside and the goal line, then the
// faces from outside; a later test replaces an earlier hit only when it is
// strictly earlier along the path, and the ball is moved to the hit point
// before the response. Lengthwise the tests work on a = z times the end's sign
// (the distance toward that goal line).
//
// Net faces (and stop kinds): 1 the roof from inside, 2 and 3 the side nets
// from inside, 4 the back net from inside, 5 the top of the roof, 6 and 7 the
// side nets from outside, 8 behind the back net. A net holds the ball until it
// leaves its face, then lets it go for 50 frames.
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "match/ball.h"
#include "match/ballsim.h"
#include "match/pitch.h"
#include "match/records.h"

NetBounds g_netBounds;

namespace {

// Test kinds.
constexpr int kPost = 1;
constexpr int kCrossbar = 2;
constexpr int kRoofInside = 5;
constexpr int kSideInside = 6;
constexpr int kBackInside = 7;
constexpr int kRoofAbove = 8;
constexpr int kSideOutside = 9;
constexpr int kBackBehind = 10;

// The goal's measures for this frame.
struct Goal {
  float L, r, W, H;
  float halfPost, sideIn, sideOut, roofIn, roofTop, netHalfWidth;
};

Goal goalMeasures() {
  const PitchDimensions& d = g_pitch;
  Goal g{};
  g.L = d.halfLength;
  g.r = g_ball.radius;
  g.W = d.halfGoalWidth;
  g.H = d.goalHeight;
  g.halfPost = d.postThickness * 0.5f;
  g.sideIn = g.halfPost + g.W - g.r;
  g.sideOut = g.halfPost + g.W + g.r;
  g.roofIn = d.crossbarThickness * 0.5f + g.H - 2.0f * g.r;
  g.roofTop = d.crossbarThickness * 0.5f + g.H;
  g.netHalfWidth = g.halfPost + g.W;
  return g;
}

// The back net's planes along the pitch at a height (linear between the bottom and the top).
float backAt(float bottom, float top, float y) {
  const float topY = g_pitch.crossbarThickness * 0.5f + g_pitch.goalHeight;
  const float f = y <= 0.0f ? 0.0f : (y >= topY ? 1.0f : y / topY);
  return bottom + (top - bottom) * f;
}
float innerBack(float y) { return backAt(g_netBounds.innerBottom, g_netBounds.innerTop, y); }
float outerBack(float y) { return backAt(g_netBounds.outerBottom, g_netBounds.outerTop, y); }

// The frame's path in (x, y, a).
struct Path {
  float s;  // the end's sign
  float p0[3], p1[3];
  float at(int axis, float t) const { return p0[axis] + t * (p1[axis] - p0[axis]); }
};

// Where g goes from negative to at least 0 along the path, else -1.
float crossing(float g0, float g1) { return g0 < 0.0f && g1 >= 0.0f ? g0 / (g0 - g1) : -1.0f; }

// The entry of a 2-d path into a circle (from outside), else -1.
float circleEntry(float u0, float v0, float u1, float v1, float cu, float cv, float radius) {
  const float fu = u0 - cu, fv = v0 - cv, du = u1 - u0, dv = v1 - v0;
  const float c = fu * fu + fv * fv - radius * radius;
  const float a = du * du + dv * dv;
  if (c < 0.0f || a == 0.0f) return -1.0f;
  const float b = 2.0f * (fu * du + fv * dv);
  const float disc = b * b - 4.0f * a * c;
  if (disc < 0.0f) return -1.0f;
  const float t = (-b - std::sqrt(disc)) / (2.0f * a);
  return t >= 0.0f && t <= 1.0f ? t : -1.0f;
}

struct Hit {
  int kind = 0;
  float t = 2.0f;
  float side = 0.0f;    // the post's or side net's sign of x
  float centre[2] = {0.0f, 0.0f};
  void offer(int k, float at, float sx = 0.0f, float cu = 0.0f, float cv = 0.0f) {
    if (at < 0.0f || !(at < t)) return;
    kind = k;
    t = at;
    side = sx;
    centre[0] = cu;
    centre[1] = cv;
  }
};

void testPostsAndBar(const Goal& g, const Path& p, Hit* hit) {
  const float x0 = std::fabs(p.p0[0]), x1 = std::fabs(p.p1[0]);
  if ((x0 < x1 ? x0 : x1) > g_pitch.postThickness + g.r + g.W + 10.0f) return;
  const float centreA = g.L - g.halfPost;
  const bool low = (p.p0[1] < p.p1[1] ? p.p0[1] : p.p1[1]) <= g.roofTop - g.r;
  const bool wellInside = x0 < g.W - g.r - 10.0f && x1 < g.W - g.r - 10.0f;
  if (low && !wellInside)
    for (float sx : {-1.0f, 1.0f}) {
      const float cx = sx * (g.W + g.halfPost);
      hit->offer(kPost, circleEntry(p.p0[0], p.p0[2], p.p1[0], p.p1[2], cx, centreA, g.halfPost + g.r), sx, cx, centreA);
    }
  const float yLow = p.p0[1] < p.p1[1] ? p.p0[1] : p.p1[1], yHigh = p.p0[1] < p.p1[1] ? p.p1[1] : p.p0[1];
  if (yHigh >= g.H - g.r - 10.0f && yLow <= g.H + g.r + g_pitch.crossbarThickness + 10.0f) {
    const float cy = g.H + g_pitch.crossbarThickness * 0.5f - g.r;
    hit->offer(kCrossbar,
               circleEntry(p.p0[1], p.p0[2], p.p1[1], p.p1[2], cy, centreA, g_pitch.crossbarThickness * 0.5f + g.r),
               0.0f, cy, centreA);
  }
}

void testInsideFaces(const Goal& g, const Path& p, Hit* hit) {
  // The back net.
  float t = crossing(p.p0[2] - innerBack(p.p0[1]), p.p1[2] - innerBack(p.p1[1]));
  if (t >= 0.0f && std::fabs(p.at(0, t)) <= g.sideIn && p.at(1, t) <= g.roofIn) hit->offer(kBackInside, t);
  // The side nets.
  for (float sx : {-1.0f, 1.0f}) {
    t = crossing(sx * p.p0[0] - g.sideIn, sx * p.p1[0] - g.sideIn);
    if (t < 0.0f) continue;
    const float a = p.at(2, t), y = p.at(1, t);
    if (a >= g.L && a <= innerBack(y) && y <= g.roofIn) hit->offer(kSideInside, t, sx);
  }
  // The roof.
  t = crossing(p.p0[1] - g.roofIn, p.p1[1] - g.roofIn);
  if (t >= 0.0f) {
    const float a = p.at(2, t);
    if (a >= g.L && a <= innerBack(g.roofIn) && std::fabs(p.at(0, t)) <= g.sideIn) hit->offer(kRoofInside, t);
  }
}

void testOutsideFaces(const Goal& g, const Path& p, Hit* hit) {
  for (float sx : {-1.0f, 1.0f}) {
    const float t = crossing(g.sideOut - sx * p.p0[0], g.sideOut - sx * p.p1[0]);
    if (t < 0.0f) continue;
    const float a = p.at(2, t), y = p.at(1, t);
    if (a >= g.L && a <= outerBack(y) && y + g.r <= g.roofTop) hit->offer(kSideOutside, t, sx);
  }
  float t = crossing(g.roofTop - p.p0[1], g.roofTop - p.p1[1]);
  if (t >= 0.0f) {
    const float a = p.at(2, t);
    if (a >= g.L && a <= outerBack(g.roofTop) && std::fabs(p.at(0, t)) <= g.netHalfWidth) hit->offer(kRoofAbove, t);
  }
  t = crossing(outerBack(p.p0[1]) - p.p0[2], outerBack(p.p1[1]) - p.p1[2]);
  if (t >= 0.0f && std::fabs(p.at(0, t)) <= g.netHalfWidth && p.at(1, t) + g.r <= g.roofTop) hit->offer(kBackBehind, t);
}

void catchBall(int face, const float anchor[3], std::uint32_t* flags) {
  BallState& b = g_ball;
  b.netState = NET_HELD;
  b.netFace = face;
  std::memcpy(b.netEntryPosition, b.simPrevPosition, sizeof b.netEntryPosition);
  std::memcpy(b.netAnchor, anchor, sizeof b.netAnchor);
  std::memcpy(b.landingPoint, anchor, sizeof b.landingPoint);
  *flags |= BALL_stopBit(face) | SAMPLE_IN_NET;
}

float clampTo(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The side net's catch (from inside or outside): the anchor a little along the net.
void sideNetCatch(int face, float s, float sx, float moveX, std::uint32_t* flags) {
  BallState& b = g_ball;
  float* v = b.simVelocity;
  const float a = clampTo(s * (b.simPosition[2] + 7.5f * v[2]), g_pitch.halfLength + 2.0f, g_netBounds.innerTop - 2.0f);
  const float anchor[3] = {b.simPosition[0], 0.0f, s * a};
  catchBall(face, anchor, flags);
  v[0] *= -0.15f;
  v[1] *= 0.15f;
  v[2] *= 0.15f;
  b.simPosition[0] += sx * moveX;
}

void respond(const Goal& g, const Path& p, const Hit& hit, std::uint32_t* flags, int frame) {
  BallState& b = g_ball;
  float* v = b.simVelocity;
  const float s = p.s;
  for (int i = 0; i < 3; ++i) b.simPosition[i] = b.simPrevPosition[i] + hit.t * (b.simPosition[i] - b.simPrevPosition[i]);
  const float hitA = s * b.simPosition[2];
  switch (hit.kind) {
    case kPost:
    case kCrossbar: {
      // Halved and reflected about the line from the post (bar) centre to the ball.
      const int u = hit.kind == kPost ? 0 : 1;
      float nu = b.simPosition[u] - hit.centre[0], na = hitA - hit.centre[1];
      const float length = std::sqrt(nu * nu + na * na);
      if (length > 0.0f) {
        nu /= length;
        na /= length;
      }
      const float vu = v[u], va = s * v[2], along = vu * nu + va * na;
      v[u] = 0.5f * (vu - 2.0f * along * nu);
      v[2] = s * 0.5f * (va - 2.0f * along * na);
      v[hit.kind == kPost ? 1 : 0] *= 0.5f;
      *flags |= hit.kind == kPost ? SAMPLE_POST : SAMPLE_CROSSBAR;
      if (b.frameHitFrame == -1) b.frameHitFrame = BALL_frameWord(frame);
      break;
    }
    case kBackInside: {
      const float limit = g.sideIn - 16.0f;
      const float anchor[3] = {clampTo(b.simPosition[0] + 5.0f * v[0], -limit, limit), 0.0f, b.simPosition[2]};
      catchBall(4, anchor, flags);
      v[2] *= -0.15f;
      v[0] *= 0.15f;
      v[1] *= 0.15f;
      b.simPosition[2] -= s;
      BALL_checkGoal(flags, frame, s);
      break;
    }
    case kSideInside: {
      const bool goal = std::fabs(b.simPosition[2]) < g_netBounds.innerBottom &&
                        std::fabs(b.simPrevPosition[2]) < g_netBounds.innerBottom;
      sideNetCatch(hit.side == s ? 3 : 2, s, hit.side, -1.0f, flags);
      if (goal) BALL_checkGoal(flags, frame, s);
      break;
    }
    case kRoofInside: {
      const float anchor[3] = {b.simPosition[0], 0.0f, b.simPosition[2]};
      catchBall(1, anchor, flags);
      v[1] = 0.0f;
      v[0] *= 0.5f;
      v[2] *= 0.5f;
      b.simPosition[1] -= 1.0f;
      BALL_checkGoal(flags, frame, s);
      break;
    }
    case kSideOutside:
      sideNetCatch(hit.side == s ? 7 : 6, s, hit.side, 1.0f, flags);
      break;
    case kRoofAbove: {
      const float anchor[3] = {b.simPosition[0], b.simPosition[1] - 6.0f, b.simPosition[2]};
      catchBall(5, anchor, flags);
      break;
    }
    case kBackBehind: {
      const float anchor[3] = {b.simPosition[0], 0.0f, s * g_netBounds.outerTop};
      catchBall(8, anchor, flags);
      v[0] *= -0.15f;
      v[1] *= 0.15f;
      v[2] *= 0.15f;
      b.simPosition[2] += s;
      break;
    }
    default:
      break;
  }
}

float endSign() {
  const BallState& b = g_ball;
  const float z = b.simPosition[2] != 0.0f ? b.simPosition[2] : b.simPrevPosition[2];
  return z < 0.0f ? -1.0f : 1.0f;
}

}  // namespace

void BALL_computeNetBounds() {
  const PitchDimensions& d = g_pitch;
  const float r = BALL_RADIUS;
  float offset1 = r, offset2 = r;
  if (d.netDepthTop != d.netDepthBottom) {
    const float half = std::atan2(d.crossbarThickness * 0.5f + d.goalHeight, d.netDepthTop - d.netDepthBottom) * 0.5f;
    offset1 = r * std::tan(half);
    offset2 = r / std::tan(half);
  }
  g_netBounds.innerTop = d.halfLength + d.netDepthTop - offset1;
  g_netBounds.outerTop = d.halfLength + d.netDepthTop + offset2;
  g_netBounds.innerBottom = d.halfLength + d.netDepthBottom - offset2;
  g_netBounds.outerBottom = d.halfLength + d.netDepthBottom + offset2;
}

void BALL_testGoalFrame(std::uint32_t* flags, int frame) {
  const BallState& b = g_ball;
  const Goal g = goalMeasures();
  const float s = endSign();
  const Path p{s,
               {b.simPrevPosition[0], b.simPrevPosition[1], s * b.simPrevPosition[2]},
               {b.simPosition[0], b.simPosition[1], s * b.simPosition[2]}};
  // Only near a goal: from just in front of the line to just behind the net.
  const float back = (g_netBounds.outerTop > g_netBounds.outerBottom ? g_netBounds.outerTop : g_netBounds.outerBottom);
  const float aLow = p.p0[2] < p.p1[2] ? p.p0[2] : p.p1[2], aHigh = p.p0[2] < p.p1[2] ? p.p1[2] : p.p0[2];
  if (aHigh < g.L - (g.r + g_pitch.postThickness + 10.0f) || aLow > back + g.r + 10.0f) return;
  Hit hit;
  testPostsAndBar(g, p, &hit);
  testInsideFaces(g, p, &hit);
  // The goal line, crossed under the bar between the posts before anything turned the ball.
  const float tGoal = crossing(p.p0[2] - (g.L + g.r), p.p1[2] - (g.L + g.r));
  const bool throughMouth = tGoal >= 0.0f && std::fabs(p.at(0, tGoal)) <= g.sideIn && p.at(1, tGoal) <= g.roofIn;
  testOutsideFaces(g, p, &hit);
  if (throughMouth && !(hit.t < tGoal)) BALL_checkGoal(flags, frame, s);
  if (hit.kind != 0) respond(g, p, hit, flags, frame);
}

void BALL_checkGoal(std::uint32_t* flags, int frame, float endSign) {
  BallState& b = g_ball;
  if (b.goalFrame != -1 || b.objectHitFrame != -1) return;
  if (b.outOfPitchFrame != -1 && frame - b.outOfPitchFrame > 10) return;
  *flags |= SAMPLE_OUT_OF_PITCH | SAMPLE_GOAL;
  b.goalFrame = BALL_frameWord(frame);
  // Direction 1 defends the goal at positive z.
  if (b.lastKicker && b.lastKicker->team && (b.lastKicker->team->direction == 1) != (endSign > 0.0f))
    b.flags |= BALL_GOAL_FOR_KICKER;
}

void BALL_updateInNet(std::uint32_t*) {
  BallState& b = g_ball;
  const Goal g = goalMeasures();
  const float s = b.netAnchor[2] < 0.0f ? -1.0f : 1.0f;
  float* pos = b.simPosition;
  float* v = b.simVelocity;
  const float x = std::fabs(pos[0]), y = pos[1], a = s * pos[2];
  bool meets = false;
  switch (b.netFace) {
    case 1: meets = y >= g.roofIn - 16.0f; break;
    case 2:
    case 3: meets = x >= g.sideIn - 16.0f; break;
    case 4: meets = a >= innerBack(y) - 16.0f; break;
    case 5: meets = y <= g.roofTop + 16.0f && x <= g.netHalfWidth && a >= g.L && a <= outerBack(g.roofTop); break;
    case 6:
    case 7: meets = x <= g.sideOut + 16.0f; break;
    case 8: meets = a <= outerBack(y) + 16.0f; break;
    default: break;
  }
  if (!meets) {
    b.netState = NET_LEAVING;
    b.netReleaseCountdown = 50;
    return;
  }
  if (b.netFace == 5) {
    // On top of the roof: a fast ball coming down bounces off it, a slow one
    // lies on it and sags toward the back edge.
    if (pos[1] < g.roofTop) pos[1] = g.roofTop;
    const float h = std::sqrt(v[0] * v[0] + v[2] * v[2]);
    if (h > 8.0f && v[1] < 0.0f) {
      v[1] = clampTo(-0.3f * v[1], 3.0f, 5.0f);
      v[0] *= 0.2f;
      v[2] *= 0.2f;
    } else {
      if (v[1] < 0.0f) v[1] = 0.0f;
      v[0] *= 0.9f;
      v[2] = v[2] * 0.9f + s * 0.1f;
    }
    return;
  }
  const float before = std::sqrt(v[0] * v[0] + v[2] * v[2]);
  const float off[3] = {b.netAnchor[0] - pos[0], b.netAnchor[1] - pos[1], b.netAnchor[2] - pos[2]};
  const float distance = std::sqrt(off[0] * off[0] + off[1] * off[1] + off[2] * off[2]);
  const float pull = 0.8f / (distance > 5.0f ? distance : 5.0f);
  for (int i = 0; i < 3; ++i) v[i] = v[i] * 0.75f + off[i] * pull;
  const float after = std::sqrt(v[0] * v[0] + v[2] * v[2]);
  if (after > before && after > 16.0f) {
    v[0] *= 16.0f / after;
    v[2] *= 16.0f / after;
  }
}

void BALL_constrainInNet() {
  BallState& b = g_ball;
  const Goal g = goalMeasures();
  float* v = b.simVelocity;
  const float x = b.simPosition[0];
  if (b.netFace == 1 || b.netFace == 4) {
    if (std::fabs(x) >= g.sideIn && x * v[0] > 0.0f) v[0] *= -0.25f;
  } else if (b.netFace == 2 || b.netFace == 3) {
    if (b.simPrevPosition[1] >= g.roofIn && v[1] > 0.0f) v[1] *= -0.25f;
  }
}
