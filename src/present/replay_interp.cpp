// Render interpolation of recorded ticks (see replay_interp.h).
#include "present/replay_interp.h"

#include <cmath>
#include <cstring>

#include "anim/seq_handlelist.h"
#include "anim/seq_poseengine.h"
#include "anim/seq_state.h"
#include "present/camera_core.h"
#include "present/replay_internal.h"
#include "match/officials.h"
#include "match/records.h"
#include "match/rulesblock.h"
#include "anim/actor.h"

namespace {

// Blends between the last two ticks so that figures, ball, officials and camera can be drawn at
// moments in between. Live poses and views sit in two halves: a tick calls REPI_beginCapture,
// fills the current half, then REP_swapBuffers flips them, so while drawing the current half is
// the older one and the other the newer. Fill stamps per figure tell whether a half is recent
// enough to blend from. Recorded playback takes its two snapshots from g_rep instead, and
// REP_getFrameBlend chooses the pair and the fraction. Fractions are 16.16, with 65536 as one
// tick.
constexpr float kPi = 3.14159265358979f;

// stamp holds the fill number for which a figure's block was last stored or drawn.
struct PoseHalf {
  std::int32_t stamp[Pres::REP_FIGURES];
  std::uint8_t block[Pres::REP_FIGURES][Pres::REP_ANIM_BLOCK];
};

// valid stays false until the first swap. snap starts true, so the first capture after a reset
// does not blend with what came before.
struct InterpState {
  PoseHalf half[2];
  CameraView view[2];
  int current = 0;
  bool valid = false;
  bool snap = true;
  std::int32_t fill = 0;
  bool updatePending = false;
  std::int32_t tickRemainder = 0;
  bool flowReplay = false;
  float blendWeight = 0.02f;
  int lastFrom = -1, lastTo = -1;
};

InterpState g_interp;

// Figures 0 to 21 are two sides of 11, and those from 22 on are officials, who count as present.
// Figure 14 is side 1, slot 3, so it is present when that side has more than 3 players.
bool figurePresent(const Pres::Snapshot& s, int figure) {
  if (figure >= 22) return true;
  const int side = figure / 11;
  return figure % 11 < Pres::REP_sideCount(s.flags, side);
}

float lerp(float a, float b, float g) { return a + g * (b - a); }

// Headings in turns, the short way round, wrapped to [-0.5, 0.5).
float lerpTurns(float a, float b, float g) {
  // From 0.4 to -0.4 the plain difference is -0.8, which becomes 0.2 across the seam. Halfway
  // gives 0.5, which wraps to -0.5. One correction each way is enough for headings already in
  // range.
  float d = b - a;
  if (d > 0.5f) d -= 1.0f;
  if (d < -0.5f) d += 1.0f;
  float h = a + g * d;
  if (h >= 0.5f) h -= 1.0f;
  if (h < -0.5f) h += 1.0f;
  return h;
}

float lerpRadians(float a, float b, float g) {
  float d = b - a;
  if (d > kPi) d -= 2.0f * kPi;
  if (d < -kPi) d += 2.0f * kPi;
  return a + g * d;
}

// Spherical interpolation along the shorter arc.
void slerp(const float a[4], const float b[4], float g, float out[4]) {
  float c = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
  float sign = 1.0f;
  // A quaternion and its negative are the same rotation, so a negative dot product flips b to take
  // the shorter arc.
  if (c < 0.0f) {
    c = -c;
    sign = -1.0f;
  }
  float wa = 1.0f - g, wb = g;
  // Close to 1 the sine of the angle nears 0 and the division would lose its precision, so the
  // linear weights are kept there.
  if (c < 0.9995f) {
    const float angle = std::acos(c);
    const float s = std::sin(angle);
    wa = std::sin((1.0f - g) * angle) / s;
    wb = std::sin(g * angle) / s;
  }
  for (int i = 0; i < 4; ++i) out[i] = wa * a[i] + sign * wb * b[i];
}

void placement(const Pres::Snapshot& o, const Pres::Snapshot& n, int f, std::int32_t fraction, float pos[3],
               float* heading) {
  const float g = static_cast<float>(fraction) / 65536.0f;
  // At fraction 0 the older values are copied as they are and the newer snapshot is not read.
  for (int i = 0; i < 3; ++i) pos[i] = fraction ? lerp(o.placement[f][i], n.placement[f][i], g) : o.placement[f][i];
  *heading = fraction ? lerpTurns(o.placement[f][3], n.placement[f][3], g) : o.placement[f][3];
}

}  // namespace

namespace Pres {

void REPI_reset() {
  // The blend weight is a setting and not captured data, so it outlives the reset.
  const float weight = g_interp.blendWeight;
  g_interp = InterpState{};
  g_interp.blendWeight = weight;
}

void REPI_beginCapture() { ++g_interp.fill; }

void REPI_captureFigure(int figure, const std::uint8_t block[REP_ANIM_BLOCK]) {
  InterpState& s = g_interp;
  std::memcpy(s.half[s.current].block[figure], block, REP_ANIM_BLOCK);
  // Dating the other half two fills back makes it too old to blend from. At fill 10 it gets stamp
  // 8, while REP_evaluateLivePose accepts 10 or 9, so the figure jumps to its new pose.
  if (s.snap) s.half[s.current ^ 1].stamp[figure] = s.fill - 2;
}

void REPI_captureView() {
  const CameraView* view = CAM_getView();
  if (!view) return;
  InterpState& s = g_interp;
  s.view[s.current] = *view;
  // On a snap both halves get the same view, so the camera does not glide across the cut.
  if (s.snap) s.view[s.current ^ 1] = *view;
}

}  // namespace Pres

bool REPI_updatePending() { return g_interp.updatePending; }

void REP_setTickState(bool morePending, std::int32_t tickRemainder) {
  g_interp.updatePending = morePending;
  g_interp.tickRemainder = tickRemainder;
}
void REP_setFlowReplay(bool replayState) { g_interp.flowReplay = replayState; }

// Playback, or the flow's replay state, uses the recorded position and takes precedence over a
// pause. A pause gives the live snapshot twice with fraction 0, so nothing moves. Otherwise the
// tick remainder places the frame between the last two ticks.
void REP_getFrameBlend(const Pres::Snapshot** older, const Pres::Snapshot** newer, std::int32_t* fraction) {
  const Pres::RecorderState& r = Pres::g_rep;
  if (r.playing || g_interp.flowReplay) {
    *older = r.previous;
    *newer = r.current;
    *fraction = r.position;
  } else if (r.paused) {
    *older = *newer = r.live;
    *fraction = 0;
  } else {
    *older = r.previous;
    *newer = r.current;
    *fraction = g_interp.tickRemainder;
  }
}

std::int32_t REP_getFrameBlend() {
  const Pres::Snapshot *older, *newer;
  std::int32_t fraction;
  REP_getFrameBlend(&older, &newer, &fraction);
  return fraction;
}

// Null player and official arrays are skipped, but the ball and net outputs have to be given. The
// net values come from the older snapshot's flags, bits 8 to 11 and 12 to 15, so flags of 0x3200
// give goal 2 and region 3. Without snapshots the outputs are left as they were.
void REP_interpolateObjects(float (*side0Positions)[3], float* side0Headings, float (*side1Positions)[3],
                            float* side1Headings, float (*linesmanPositions)[3], float* linesmanHeadings,
                            float refereePosition[3], float* refereeHeading, float ballPosition[3],
                            float ballOrientation[4], std::int32_t* netGoal, std::int32_t* netRegion) {
  const Pres::Snapshot *o, *n;
  std::int32_t fraction;
  REP_getFrameBlend(&o, &n, &fraction);
  if (!o || !n) return;
  const float g = static_cast<float>(fraction) / 65536.0f;
  for (int i = 0; i < 3; ++i) ballPosition[i] = fraction ? lerp(o->ball[i], n->ball[i], g) : o->ball[i];
  if (fraction)
    slerp(o->ballOrientation, n->ballOrientation, g, ballOrientation);
  else
    std::memcpy(ballOrientation, o->ballOrientation, sizeof o->ballOrientation);
  for (int side = 0; side < 2; ++side) {
    float(*pos)[3] = side ? side1Positions : side0Positions;
    float* head = side ? side1Headings : side0Headings;
    // The older snapshot decides how many players are placed, even if the newer one has a
    // different number.
    const int count = Pres::REP_sideCount(o->flags, side);
    for (int i = 0; i < count && pos && head; ++i) placement(*o, *n, side * 11 + i, fraction, pos[i], &head[i]);
  }
  if (refereePosition && refereeHeading) placement(*o, *n, 22, fraction, refereePosition, refereeHeading);
  if (linesmanPositions && linesmanHeadings)
    for (int i = 0; i < 2; ++i) placement(*o, *n, 23 + i, fraction, linesmanPositions[i], &linesmanHeadings[i]);
  *netGoal = static_cast<std::int32_t>(o->flags >> 8 & 0xF);
  *netRegion = static_cast<std::int32_t>(o->flags >> 12 & 0xF);
}

std::int32_t REP_evaluateLivePose(int figure, Animation::PoseBuffer* out, Animation::ActorAnimHandleList* record,
                                  std::int32_t fraction, std::uint32_t flags, Animation::AnimHandleCache* caches) {
  if (record && !caches) caches = record->caches;
  InterpState& s = g_interp;
  if (figure < 0 || figure >= Pres::REP_FIGURES) return 0;
  static const std::uint8_t kEmpty[Pres::REP_ANIM_BLOCK] = {};
  if (!s.valid) {
    // Before the first swap the figure takes the default pose of an empty state.
    if (record)
      Animation::BuildReplayPose(out, {kEmpty, Pres::REP_ANIM_BLOCK}, nullptr, 0.0f, caches, record->playback, flags,
                                 s.blendWeight);
    s.lastFrom = s.lastTo = -1;
    return 0;
  }
  const std::int32_t c = s.fill;
  int from = s.current;
  const int to = s.current ^ 1;
  // An older half stamped neither in this fill nor in the one before holds an outdated pose, after
  // a snap or an absence. The newer half then serves as both ends and the figure does not blend.
  if (s.half[from].stamp[figure] != c && s.half[from].stamp[figure] != c - 1) from = to;
  // Marks the figure as drawn in this fill, even without a record. REP_storeAnimFrame looks for
  // this stamp on the next tick before it stores the figure's state.
  s.half[to].stamp[figure] = c;
  s.lastFrom = from;
  s.lastTo = to;
  if (!record) return 0;
  const Animation::StateRecord a{s.half[from].block[figure], Pres::REP_ANIM_BLOCK};
  const Animation::StateRecord b{s.half[to].block[figure], Pres::REP_ANIM_BLOCK};
  Animation::BuildReplayPose(out, a, &b, static_cast<float>(fraction) / 65536.0f, caches, record->playback, flags,
                             s.blendWeight);
  return 0;
}

std::int32_t REP_evaluateReplayPose(int figure, Animation::PoseBuffer* out, Animation::ActorAnimHandleList* record,
                                    std::uint32_t flags, Animation::AnimHandleCache* caches) {
  const Pres::RecorderState& r = Pres::g_rep;
  if (figure < 0 || figure >= Pres::REP_FIGURES || !record || !r.previous) return 1;
  const Animation::StateRecord a{r.previous->anim[figure], Pres::REP_ANIM_BLOCK};
  const Animation::StateRecord b{r.current->anim[figure], Pres::REP_ANIM_BLOCK};
  // At position 0 no second state is passed, so the pose comes from the previous snapshot alone.
  Animation::BuildReplayPose(out, a, r.position != 0 ? &b : nullptr, static_cast<float>(r.position) / 65536.0f,
                             caches ? caches : record->caches, record->playback, flags, g_interp.blendWeight);
  return 1;
}

bool REP_figurePose(int figure, Animation::PoseBuffer* out) {
  if (!out || figure < 0 || figure >= Pres::REP_FIGURES) return false;
  Animation::KOVAActor* actor = nullptr;
  if (figure < 2 * TEAM_PLAYERS) {
    const TeamRecord& team = g_teams[figure / TEAM_PLAYERS];
    const int slot = figure % TEAM_PLAYERS;
    if (slot < team.playerCount && team.players[slot]) actor = team.players[slot]->actor;
  } else if (figure == 22) {
    actor = g_rules.referee;
  } else {
    actor = LINESMAN_actor(figure - 23);
  }
  if (!actor || !actor->playback) return false;
  // Drawing evaluates through caches and pools of its own, emptied at once:
  // it never takes the engine's nodes, decoding instances or pose buffers,
  // whose leftover bones the match's own evaluations read.
  static Animation::OwnPosePools pools;
  // The loan lasts until the function returns, so it covers the evaluation and the clearing of the
  // caches below.
  const Animation::PoolLoan loan(actor->playback->engine(), &pools);
  if (!loan.lent()) return false;
  static Animation::AnimHandleCache caches[Animation::kActorCaches];
  // The caches take over the actor's playback and channels but not its cached handles. They are
  // static, so they are cleared after each evaluation to carry nothing over to the next figure.
  for (int i = 0; i < Animation::kActorCaches; ++i) caches[i].Init(actor->caches[i].playback, actor->caches[i].channel);
  bool posed = true;
  if (REP_isPlaying()) {
    posed = REP_evaluateReplayPose(figure, out, actor, 0, caches) != 0;
  } else {
    const Pres::Snapshot *older = nullptr, *newer = nullptr;
    std::int32_t fraction = 0;
    REP_getFrameBlend(&older, &newer, &fraction);
    REP_evaluateLivePose(figure, out, actor, fraction, 0, caches);
  }
  for (Animation::AnimHandleCache& c : caches) c.Clear();
  return posed;
}

void REP_interpolateView(float eye[3], float* heading, float* pitch, float* fieldOfView, float* roll,
                         float* nearPlane, float* farPlane, std::int32_t fraction) {
  const InterpState& s = g_interp;
  const CameraView& o = s.view[s.current];
  const CameraView& n = s.view[s.current ^ 1];
  // A pause pins the view to the older half, whatever fraction the caller passes.
  if (Pres::g_rep.paused) fraction = 0;
  // At or beyond either end one view is copied unchanged; the blend runs strictly between 0 and
  // 0x10000. There heading and pitch go the short way round in radians, while roll is blended
  // linearly.
  const CameraView* pick = fraction <= 0 ? &o : fraction >= 0x10000 ? &n : nullptr;
  if (pick) {
    for (int i = 0; i < 3; ++i) eye[i] = pick->eye[i];
    *heading = pick->heading;
    *pitch = pick->pitch;
    *fieldOfView = pick->fov;
    *roll = pick->roll;
    *nearPlane = pick->nearPlane;
    *farPlane = pick->farPlane;
  } else {
    const float g = static_cast<float>(fraction) / 65536.0f;
    for (int i = 0; i < 3; ++i) eye[i] = lerp(o.eye[i], n.eye[i], g);
    *nearPlane = lerp(o.nearPlane, n.nearPlane, g);
    *farPlane = lerp(o.farPlane, n.farPlane, g);
    *heading = lerpRadians(o.heading, n.heading, g);
    *pitch = lerpRadians(o.pitch, n.pitch, g);
    *fieldOfView = lerp(o.fov, n.fov, g);
    *roll = lerp(o.roll, n.roll, g);
  }
  // Keeps the field of view above zero for the caller's projection.
  if (*fieldOfView <= 0.0f) *fieldOfView = 0.01f;
}

void REP_storeAnimFrame(const Pres::Snapshot& snapshot) {
  InterpState& s = g_interp;
  const std::int32_t c = s.fill;
  PoseHalf& cur = s.half[s.current];
  const PoseHalf& other = s.half[s.current ^ 1];
  for (int f = 0; f < Pres::REP_FIGURES; ++f) {
    // Stores a figure whose other half was stamped in the fill before, by drawing or by an earlier
    // store. At fill 10 that stamp has to be 9; after a gap the figure is left out until it has
    // been drawn again.
    if (!figurePresent(snapshot, f) || other.stamp[f] != c - 1) continue;
    std::memcpy(cur.block[f], snapshot.anim[f], Pres::REP_ANIM_BLOCK);
    cur.stamp[f] = c;
  }
}

void REP_swapBuffers() {
  g_interp.current ^= 1;
  // A snap request lasts until this swap, so it covers the captures of one fill.
  g_interp.snap = false;
  g_interp.valid = true;
}

namespace {
// Kept outside InterpState, so REPI_reset does not set the count back.
std::int32_t g_snapRequests = 0;
}
void REP_forceSnap() {
  g_interp.snap = true;
  ++g_snapRequests;
}
std::int32_t REPI_snapRequests() { return g_snapRequests; }

void REP_setPoseBlendWeight(float value) {
  // A value outside 0 to 1 is ignored and the earlier weight stays; NaN fails both comparisons and
  // is ignored too.
  if (value >= 0.0f && value <= 1.0f) g_interp.blendWeight = value;
}
float REP_getPoseBlendWeight() { return g_interp.blendWeight; }

int REPI_currentHalf() { return g_interp.current; }
std::int32_t REPI_stamp(int half, int figure) { return g_interp.half[half & 1].stamp[figure]; }
const std::uint8_t* REPI_block(int half, int figure) { return g_interp.half[half & 1].block[figure]; }
std::int32_t REPI_fillCounter() { return g_interp.fill; }
bool REPI_valid() { return g_interp.valid; }
void REPI_lastLiveHalves(int* from, int* to) {
  *from = g_interp.lastFrom;
  *to = g_interp.lastTo;
}
void REPI_setViews(const CameraView& older, const CameraView& newer) {
  // Follows the drawing convention: the current half is the older view, the other one the newer.
  g_interp.view[g_interp.current] = older;
  g_interp.view[g_interp.current ^ 1] = newer;
}
