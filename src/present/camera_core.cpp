// The match camera's state, frame step, types and situations, parameters,
// options and state stack, the focus and bounds layers and the match readings
// the layers share.
#include "present/camera_core.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "match/ball.h"
#include "match/matchevent.h"
#include "match/pitch.h"
#include "match/records.h"
#include "platform/calllog.h"
#include "platform/config.h"
#include "platform/config_key.h"
#include "platform/print.h"
#include "present/camera_presets.h"
#include "present/crowd_excite.h"
#include "present/cutscene_engine.h"
#include "present/director.h"
#include "present/replay_highlights.h"
#include "present/replay_interp.h"
#include "present/replay_recorder.h"
#include "actions/tackle.h"
#include "match/controller.h"
#include "present/cutscene_engine.h"
#include "present/director.h"
#include "present/replay_highlights.h"
#include "present/replay_interp.h"
#include "present/replay_recorder.h"
#include "present/replay_script.h"
#include "teamai/setplay_delivery.h"
#include "teamai/setplay_taker.h"

namespace {

// Keeps one camera state and turns it into a view once per step. CAM_update runs four layers in a
// fixed order: a focus point, a bounds point made from it, a shot camera and a transition that
// yields the output camera. Choosing a type or situation does not move the camera itself; it fills
// the layers' modes and arguments and raises change flags, which the next step reads and then
// clears. CAM_init has to run first, because stepping and choosing a type or situation are refused
// while the state is inactive.
CameraState g_cam;
CameraState g_stack[2];
// Kept outside CameraState so that restoring a saved state cannot overwrite the depth.
int g_stackDepth = 0;

// Indices shared by layers, changed and setPieceLayers, so the three arrays must keep the same
// order.
enum { kFocus = 0, kBounds = 1, kShot = 2, kTransition = 3 };
constexpr float kPi = 3.14159265f;

const float kOrigin[3] = {0.0f, 0.0f, 0.0f};

void copy3(float* d, const float* s) {
  d[0] = s[0];
  d[1] = s[1];
  d[2] = s[2];
}
void set3(float* d, float x, float y, float z) {
  d[0] = x;
  d[1] = y;
  d[2] = z;
}

// Keeps just the id of the latest of the two events registered in CAM_init; the payload is
// ignored.
void onMatchEvent(int id, const void*) { g_cam.lastTakerEvent = id; }

bool validType(std::int32_t t) { return t >= 0 && t < CAM_TYPES; }

}  // namespace

CameraState& CAM_state() { return g_cam; }

// --- Helpers ------------------------------------------------------------------------

void CAM_computeAngles(CameraView* c) {
  // The offset runs from target to eye, so an eye on the +z side has heading 0 while looking
  // towards -z. An eye at (0, 10, 10) aimed at the origin gets pitch atan2(-10, 10), about -0.785.
  const float dx = c->eye[0] - c->target[0], dz = c->eye[2] - c->target[2];
  const float h = std::sqrt(dx * dx + dz * dz);
  // With no horizontal distance the heading is undefined and is set to 0. An eye above the target
  // gets 3/2 pi, the same direction as -1/2 pi, so a vertical downward view has a large positive
  // pitch here. Coinciding points take the upward value.
  if (h == 0.0f) {
    c->heading = 0.0f;
    c->pitch = c->eye[1] <= c->target[1] ? 1.5707964f : 4.712389f;
    return;
  }
  c->heading = std::atan2(dx, dz);
  c->pitch = std::atan2(c->target[1] - c->eye[1], h);
}

// The inverse of CAM_computeAngles: keeps the eye and puts the target d away along the stored
// heading and pitch, so both angles must be current.
void CAM_placeTarget(CameraView* c, float d) {
  c->target[1] = c->eye[1] + d * std::sin(c->pitch);
  c->target[0] = c->eye[0] - d * std::cos(c->pitch) * std::sin(c->heading);
  c->target[2] = c->eye[2] - d * std::cos(c->pitch) * std::cos(c->heading);
}

// Re-aims the camera so the old target sits off centre. It picks an offset point on a plane 200
// ahead of the eye, turns it by roll, pitch and heading, and puts the target on that ray at the
// old distance. With a field of view of pi/2 the half extent is 200, so horizontal code 1 shifts
// by 66.7 and vertical code 3 by 50. Other codes leave that axis centred. Heading and pitch are
// read but not refreshed, so they describe the view before the shift.
void CAM_applyThirds(CameraView* c, std::int32_t vertical, std::int32_t horizontal) {
  float cx = std::tan(c->fov * 0.5f) * 200.0f;
  const float v0 = vertical == 2 ? -cx * 0.75f / 3.0f : vertical == 3 ? cx * 0.75f / 3.0f : 0.0f;
  cx = horizontal == 0 ? -cx / 3.0f : horizontal == 1 ? cx / 3.0f : 0.0f;
  float v = v0, fwd = 200.0f;
  if (c->roll != 0.0f) {
    const float r = -c->roll;
    const float nc = cx * std::cos(r) - v * std::sin(r);
    v = cx * std::sin(r) + v * std::cos(r);
    cx = nc;
  }
  if (c->pitch != 0.0f) {
    const float p = -c->pitch;
    const float nf = std::sin(p) * v + std::cos(p) * fwd;
    v = std::cos(p) * v - std::sin(p) * fwd;
    fwd = nf;
  }
  // Heading points from target to eye, while fwd runs from the eye into the scene; the half turn
  // reconciles them. Heading 0 with no offset gives (0, 0, -200).
  const float a = kPi - c->heading;
  float w[3] = {cx * std::cos(a) - std::sin(a) * fwd, v, cx * std::sin(a) + std::cos(a) * fwd};
  const float len = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
  const float dx = c->eye[0] - c->target[0], dy = c->eye[1] - c->target[1], dz = c->eye[2] - c->target[2];
  const float dist = std::sqrt(dx * dx + dy * dy + dz * dz);
  if (len <= 0.0f) return;
  for (int i = 0; i < 3; ++i) c->target[i] = c->eye[i] + w[i] / len * dist;
}

// --- Match readings ----------------------------------------------------------------------

const float* CAM_ballPosition() { return g_ball.position; }
PlayerRecord* CAM_setPieceTaker() { return g_matchState.restartTaker; }

// Kind 2 needs a taker, match phase 1 and a controller on that taker, all at once; losing one of
// them drops back to 1.
std::int32_t CAM_restartFocusKind() {
  const PlayerRecord* taker = CAM_setPieceTaker();
  return taker && g_matchState.phase == 1 && taker->controller ? 2 : 1;
}

void CAM_restartPoint(float out[3]) {
  if (CAM_restartFocusKind() == 2)
    copy3(out, g_matchState.aimCursor);
  else
    copy3(out, g_ball.restartSpot);
}

// Any non-zero value of parameter 0 counts, and it moves the ball-based focus modes 16 to 19, 21
// and 22 onto the recorded ball.
bool CAM_replaying() { return g_cam.params[0] != 0; }

bool CAM_replayBall(float out[3]) {
  float older[3], newer[3];
  if (!REP_getFrameBall(0, older) || !REP_getFrameBall(1, newer)) return false;
  // The blend is a 16-bit fraction: 32768 becomes 0.5, halfway from frame 0 to frame 1. On a
  // missing frame the function has already returned with out untouched.
  const float b = static_cast<float>(REP_getFrameBlend()) / 65536.0f;
  for (int i = 0; i < 3; ++i) out[i] = older[i] + (newer[i] - older[i]) * b;
  return true;
}

bool CAM_teamAttacksPlus(const PlayerRecord* player) {
  return player && player->team && player->team->direction == 1;
}

// --- Life cycle --------------------------------------------------------------------------

void CAM_init() {
  calllog::record("CAM_init");
  // Clears everything, pointers and flags included, so the non-zero defaults must be written after
  // this.
  std::memset(static_cast<void*>(&g_cam), 0, sizeof g_cam);
  MATCHEVENT_register(CAM_EVENT_TAKER_ASSIGNED, 0, onMatchEvent);
  MATCHEVENT_register(CAM_EVENT_USER_THROW_IN, 0, onMatchEvent);
  CamArg* p = g_cam.params;
  p[9] = 5;
  p[12] = 2;
  p[6] = 10;
  p[7] = 50;
  p[18] = 0;
  p[19] = 8192;
  p[20] = 11000;
  p[23] = -2;
  p[1] = 50;
  p[2] = 0;
  p[3] = 0;
  p[4] = 50;
  p[5] = 0;
  // One speed serves both parameters 21 and 22; a missing key means 10, whereas a configured 0 is
  // kept and reported.
  const CamArg speed = CONFIG_exists("CAM_TRANSITION_SPEED") ? CONFIG_getInt("CAM_TRANSITION_SPEED") : 10;
  if (speed == 0) PRINT_print(PRINT_GENERAL, "CAM: CAM_TRANSITION_SPEED is 0: the camera will not swing sides\n");
  p[21] = speed;
  p[22] = speed;
  g_cam.closeup.returnFlag = false;
  g_cam.kValue = CAM_NO_K_VALUE;
  g_cam.zone = -1;
  g_stackDepth = 0;
  // Must be set before the CAM_setType calls below, which refuse while the camera is inactive.
  g_cam.active = true;
  // Levels run from 0 to 10, so each type starts in the middle.
  for (int t = 0; t < CAM_TYPES; ++t) g_cam.heightLevel[t] = g_cam.zoomLevel[t] = 5;
  g_cam.situation = 0;
  // A mode of -1 makes situation 27 skip the layer until CAM_setSetPieceLayers has filled it.
  for (auto& l : g_cam.setPieceLayers) l.mode = -1;
  // This key takes priority over the user's options and returns early, so height and zoom stay at
  // 5. It accepts types 0 to 9; a value of 10 becomes 0, although the option below can select 10
  // or 11.
  if (CONFIG_exists("CAMERA_SCHEME")) {
    std::int32_t t = CONFIG_getInt("CAMERA_SCHEME");
    if (t < 0 || t > 9) t = 0;
    CAM_setType(t);
    return;
  }
  std::int32_t t = CONFIG_getInt("OPTIONS/CAMERA");
  if (!validType(t)) t = 0;
  CAM_setType(t);
  // The stored height and zoom apply to the chosen type; the other types keep level 5.
  g_cam.heightLevel[t] = std::clamp(CONFIG_getInt("OPTIONS/CAMERA_HEIGHT"), 0, 10);
  g_cam.zoomLevel[t] = std::clamp(CONFIG_getInt("OPTIONS/CAMERA_ZOOM"), 0, 10);
}

void CAM_shutdown() {
  calllog::record("CAM_shutdown");
  CAM_releasePresets();
}

void CAM_stepAfterTick(float seconds) { CAM_update(seconds); }

std::uint8_t CAM_update(float seconds) {
  if (!g_cam.active) return 0;
  g_cam.delta = seconds;
  g_cam.clock += seconds;
  // Read before the layers run, so they work on the current value; what kValue holds after them is
  // handed back at the end of the step.
  g_cam.kValue = CHOREO_getKValue();
  CamLayer* l = g_cam.layers;
  // The order matters: CAM_updateBounds reads the focusPoint written here, so swapping the two
  // would make the bounds lag one step behind.
  CAM_updateFocus(l[kFocus].mode, g_cam.focusPoint);
  CAM_updateBounds(l[kBounds].mode, g_cam.boundsPoint, l[kBounds].arg1, l[kBounds].arg2);
  CAM_evaluateShot(l[kShot].mode, &g_cam.shotCamera, l[kShot].arg1, l[kShot].arg2);
  CAM_evaluateTransition(l[kTransition].mode, &g_cam.outputCamera, l[kTransition].arg1, l[kTransition].arg2);
  // Cleared after the layers have run, so a flag raised between two steps is visible throughout
  // the next one. Clearing earlier would hide a mode change, for example from bounds mode 5, which
  // snaps on it.
  for (bool& c : g_cam.changed) c = false;
  g_cam.viewKValue = g_cam.kValue;
  // The limits below are applied to this copy; outputCamera keeps the transition's own result.
  g_cam.view = g_cam.outputCamera;
  // Written as a negated comparison so that NaN is replaced too, along with zero and negative
  // angles.
  if (!(g_cam.view.fov > 0.0f)) g_cam.view.fov = 0.0001f;
  if (g_cam.view.eye[1] < 0.0f) g_cam.view.eye[1] = 0.0001f;
  // While NIS_isRunning holds, the value is left alone so that this step does not override it.
  if (!NIS_isRunning()) CHOREO_setKValue(g_cam.viewKValue);
  return 1;
}

// The pointer refers to the live state, so its contents change with each active step and with
// CAM_popState; copy the view to keep it.
const CameraView* CAM_getView() { return g_cam.active ? &g_cam.view : nullptr; }

// --- Type and situation ------------------------------------------------------------------------

bool CAM_setType(std::int32_t type) {
  if (!g_cam.active || !validType(type)) return false;
  g_cam.type = type;
  // Applies the current situation again so the layers switch to the new type's choices at once.
  // The type must be stored first, because the handlers are picked by it.
  CAM_setSituation(g_cam.situation, 0);
  MATCHEVENT_broadcast(CAM_EVENT_TYPE_CHANGED);
  return true;
}

std::int32_t CAM_getType() { return g_cam.active ? g_cam.type : -1; }
std::int32_t CAM_getSituation() { return g_cam.active ? g_cam.situation : -1; }

namespace {

// One row of the situation tables, filled by position: {20, 3, 48, 4, "Focus float", nullptr}
// means focus 20, bounds 3 with margin 48 and shot 4 with one name. Rows that stop there get
// transition 2 with zero arguments.
struct Pick {
  std::int32_t focus;
  std::int32_t bounds;
  CamArg boundsArg;
  std::int32_t shot;
  const char* p;
  const char* a;
  std::int32_t transition = 2;
  CamArg t1 = 0, t2 = 0;
};

// Names are stored as bare addresses in the shot layer, so they must outlive it; the literals used
// here do. A null name is stored as a null address.
void apply(std::int32_t how, const Pick& k, CamArg focusArg = 0) {
  CAM_setFocus(how, k.focus, focusArg, 0);
  CAM_setBounds(how, k.bounds, k.boundsArg, 0);
  CAM_setShot(how, k.shot, CAM_name(k.p), CAM_name(k.a));
  CAM_setTransition(how, k.transition, k.t1, k.t2);
}

// The two values stay in the parameters after the situation ends, until something writes them
// again.
void timed(CamArg delay, CamArg length) {
  g_cam.params[6] = delay;
  g_cam.params[7] = length;
}

// The choices shared by the types, used when typeHandler declines a situation. It returns false
// for numbers without a row, such as 27, and then changes no layer.
bool defaultHandler(std::int32_t s, std::int32_t how) {
  static const char* const kGoalKick[4][2] = {{"Goalkick Left High Near", "Goalkick Left Low Near"},
                                              {"Goalkick Right High Near", "Goalkick Right Low Near"},
                                              {"Goalkick Left High Far", "Goalkick Left Low Far"},
                                              {"Goalkick Right High Far", "Goalkick Right Low Far"}};
  static const char* const kCorner[6] = {"Corner Near Start", "Corner Far Start", "Corner Near End",
                                         "Corner Far End",    "Corner Near Goal", "Corner Far Goal"};
  switch (s) {
    case 0: apply(how, {16, 5, 0, 4, "Focus float", nullptr}); return true;
    case 1: apply(how, {19, 5, 0, 4, "Tower Pos", nullptr}); return true;
    case 2: apply(how, {15, 0, 0, 33, "Throwin Near", nullptr}); return true;
    case 3: apply(how, {15, 5, 0, 4, "Focus float", nullptr}); return true;
    case 4: case 5: case 6: case 7: case 8: case 9: case 10: case 11:
      timed(5, 25);
      // Eight situations share four rows of names: 4 and 8 use row 0, 7 and 11 use row 3.
      apply(how, {22, 0, 0, 10, kGoalKick[(s - 4) % 4][0], kGoalKick[(s - 4) % 4][1]});
      return true;
    // Situations 12 to 17 index the six corner names directly; the first two use focus 14, a
    // corner of the pitch, and the rest focus 23, the player in parameter 25.
    case 12: case 13: apply(how, {14, 0, 0, 7, kCorner[s - 12], nullptr}); return true;
    case 14: case 15: case 16: case 17: apply(how, {23, 0, 0, 7, kCorner[s - 12], nullptr}); return true;
    case 18: case 19:
      apply(how, {22, 0, 0, 9, "Freekick Kick Right", "Freekick Kick Left"});
      return true;
    case 20: case 21: apply(how, {16, 0, 0, 9, "Freekick Lob Right", "Freekick Lob Left", 4}); return true;
    case 22: apply(how, {22, 5, 0, 5, "Freekick", nullptr, 4}); return true;
    case 23: timed(5, 25); apply(how, {12, 5, 0, 8, "Penalty High", "Penalty Low"}); return true;
    case 24: timed(5, 120); apply(how, {12, 5, 0, 8, "Penalty", "Penalty Zoom"}); return true;
    // Focus modes 0 and 1 have no case in CAM_updateFocus and therefore yield the origin.
    case 25: apply(how, {0, 0, 0, 16, nullptr, nullptr}); return true;
    case 26: apply(how, {0, 0, 0, 15, nullptr, nullptr}); return true;
    case 28: apply(how, {0, 0, 0, 18, nullptr, nullptr, 5}); return true;
    case 29: apply(how, {0, 0, 0, 35, nullptr, nullptr, 0}); return true;
    case 30: apply(how, {1, 0, 0, 2, "Kickoff", nullptr, 3, 5, 0}); return true;
    case 31: apply(how, {0, 0, 0, 36, nullptr, nullptr, 0}); return true;
    case 32: apply(how, {0, 0, 0, 2, "MatchFacts", nullptr, 0}); return true;
    case 33: apply(how, {20, 3, 48, 4, "Focus float", nullptr}); return true;
    case 34:
      g_cam.params[3] = CAM_name("Mid Walk Cam");
      apply(how, {16, 5, 0, 4, "Walk Cam", nullptr});
      return true;
    default: return false;
  }
}

// Situations 0, 3 and 33 of the types that only change the main shot.
struct MainShots {
  std::int32_t shot;
  const char* p0;
  const char* a0;
  const char* p3;
  const char* a3;
};

// Handles the three situations whose rows differ between types by shot and names alone. Situation
// 33 reuses the names of situation 0 with bounds clamped at a margin of 48. A false result lets
// the caller try another handler.
bool mainHandler(std::int32_t s, std::int32_t how, const MainShots& m) {
  if (s == 0) apply(how, {19, 5, 0, m.shot, m.p0, m.a0});
  else if (s == 3) apply(how, {15, 5, 0, m.shot, m.p3, m.a3});
  else if (s == 33) apply(how, {20, 3, 48, m.shot, m.p0, m.a0});
  else return false;
  return true;
}

// Kick-off and walk-on of the types that have their own.
bool kickoffWalk(std::int32_t s, std::int32_t how, const char* start, const char* end, std::int32_t kickShot,
                 const char* mid, const char* walk, std::int32_t walkShot) {
  if (s == 30) {
    timed(5, 40);
    apply(how, {1, 0, 0, kickShot, start, end});
    return true;
  }
  if (s == 34) {
    // With a null mid name, parameter 3 keeps its earlier value.
    if (mid) g_cam.params[3] = CAM_name(mid);
    apply(how, {16, 5, 0, walkShot, walk, nullptr});
    return true;
  }
  return false;
}

// Returns true once a row has been applied, and false to pass the situation on to defaultHandler.
// Tests placed before mainHandler take precedence over its rows.
bool typeHandler(std::int32_t t, std::int32_t s, std::int32_t how) {
  switch (t) {
    case 0: return mainHandler(s, how, {4, "Player Pos", nullptr, "Player Pos", nullptr});
    case 1:
      // The chain stops at the first handler that accepts the situation, so the layers are set
      // once.
      return mainHandler(s, how, {4, "Broadcast Pos", nullptr, "Broadcast Pos", "Broad Throw"}) ||
             kickoffWalk(s, how, "Kickoff Broad Start", "Kickoff Broad End", 11, "Mid Walk Cam Broad", "Walk Cam Broad",
                         4);
    case 2: case 6: {
      const bool end = t == 2;
      const char* pos = end ? "End to End Pos" : "End Dynamic Pos";
      const char* neg = end ? "End to End Neg" : "End Dynamic Neg";
      // Must come before mainHandler, which would otherwise claim situation 3 with its own shot.
      if (s == 2 || s == 3) {
        apply(how, {15, 0, 0, 34, "Throwin Near", nullptr});
        return true;
      }
      if (mainHandler(s, how, {3, pos, neg, pos, neg})) return true;
      if (end) return kickoffWalk(s, how, "Kickoff End Start", "Kickoff End End", 10, "Mid Walk Cam End", "Walk Cam End", 2);
      if (s == 30) {
        apply(how, {1, 0, 0, 2, "Kickoff End", nullptr, 3, 5, 0});
        return true;
      }
      // Situation 30 has been answered just above, so this call can match 34 alone and the null
      // names and shot 0 are not applied.
      return kickoffWalk(s, how, nullptr, nullptr, 0, nullptr, "Walk Cam End", 4);
    }
    case 3: return mainHandler(s, how, {3, "SexyCam Pos", "SexyCam Neg", "SexyCam Pos", "SexyCam Neg"});
    case 4: return mainHandler(s, how, {4, "Panoramic Pos", nullptr, "Panoramic Pos", nullptr});
    case 5:
      return mainHandler(s, how, {4, "Action Pos", nullptr, "Action Throw", nullptr}) ||
             kickoffWalk(s, how, "Kickoff Action Start", "Kickoff Action End", 11, nullptr, "Walk Cam Action", 4);
    case 7:
      return mainHandler(s, how, {4, "Sideline Pos", nullptr, "Sideline Pos", "Side Throw"}) ||
             kickoffWalk(s, how, "Kickoff Side Start", "Kickoff Side End", 11, "Mid Walk Cam Side", "Walk Cam Side", 4);
    case 8:
      if (s == 3) {
        // The throw-in text rides along as the focus argument; mode 15 ignores it.
        apply(how, {15, 5, 0, 4, "Tele Pos", "Tele Throw"}, CAM_name("Focus Throw"));
        return true;
      }
      return mainHandler(s, how, {4, "Tele Pos", nullptr, "Tele Pos", "Tele Throw"}) ||
             kickoffWalk(s, how, "Kickoff Tele Start", "Kickoff Tele End", 11, "Mid Walk Cam Tele", "Walk Cam Tele", 4);
    case 9: return mainHandler(s, how, {4, "Tower Pos", nullptr, "Tower Pos", "Focus Throw"});
    case 10:
      if (s == 0 || s == 3) {
        apply(how, {s == 0 ? 16 : 15, 5, 0, 14, "Demo Main", nullptr, 1, 5, 0});
        return true;
      }
      return false;
    case 11:
      if (s == 0) apply(how, {19, 3, 48, 17, nullptr, nullptr});
      else if (s == 3) apply(how, {15, 3, 48, 17, nullptr, nullptr});
      else if (s == 33) apply(how, {20, 3, 48, 17, nullptr, nullptr});
      else return false;
      return true;
    default: return false;
  }
}

}  // namespace

bool CAM_setSituation(std::int32_t s, std::int32_t how) {
  if (!g_cam.active) return false;
  // Situation 27 takes its layers from setPieceLayers instead of a table. A mode outside its
  // layer's range is skipped, and that layer keeps what it had.
  if (s == 27) {
    const CamLayer* l = g_cam.setPieceLayers;
    if (l[kFocus].mode >= 0 && l[kFocus].mode <= 23) CAM_setFocus(how, l[kFocus].mode, l[kFocus].arg1, l[kFocus].arg2);
    if (l[kBounds].mode >= 0 && l[kBounds].mode <= 5)
      CAM_setBounds(how, l[kBounds].mode, l[kBounds].arg1, l[kBounds].arg2);
    if (l[kShot].mode >= 0 && l[kShot].mode <= 37) CAM_setShot(how, l[kShot].mode, l[kShot].arg1, l[kShot].arg2);
    if (l[kTransition].mode >= 0 && l[kTransition].mode <= 5)
      CAM_setTransition(how, l[kTransition].mode, l[kTransition].arg1, l[kTransition].arg2);
  } else if (!typeHandler(g_cam.type, s, how)) {
    defaultHandler(s, how);
  }
  // Recorded even when neither handler had a row; the layers then stay as they were, and a later
  // CAM_setType tries the number again under the new type.
  g_cam.situation = s;
  return true;
}

// Stores the layers before switching to situation 27, which reads them back. They stay stored, so
// a later type change in that situation applies them again; names or records passed as arguments
// must remain valid for that long.
bool CAM_setSetPieceLayers(std::int32_t how, std::int32_t focusMode, CamArg f1, CamArg f2, std::int32_t boundsMode,
                           CamArg b1, CamArg b2, std::int32_t shotMode, CamArg s1, CamArg s2,
                           std::int32_t transitionMode, CamArg t1, CamArg t2) {
  if (!g_cam.active) return false;
  g_cam.setPieceLayers[kFocus] = {focusMode, f1, f2};
  g_cam.setPieceLayers[kBounds] = {boundsMode, b1, b2};
  g_cam.setPieceLayers[kShot] = {shotMode, s1, s2};
  g_cam.setPieceLayers[kTransition] = {transitionMode, t1, t2};
  return CAM_setSituation(27, how);
}

// --- Parameters and options ------------------------------------------------------------------

bool CAM_setParam(std::int32_t index, CamArg value) {
  if (!g_cam.active || index < 0 || index >= CAM_PARAMS) return false;
  g_cam.params[index] = value;
  return true;
}

CamArg CAM_getParam(std::int32_t index) {
  // An inactive camera or a bad index also gives 0, which a caller cannot tell from a stored 0.
  return g_cam.active && index >= 0 && index < CAM_PARAMS ? g_cam.params[index] : 0;
}

bool CAM_setHeightLevel(std::int32_t type, std::int32_t level) {
  if (!g_cam.active || !validType(type)) return false;
  g_cam.heightLevel[type] = std::clamp(level, 0, 10);
  return true;
}
bool CAM_setZoomLevel(std::int32_t type, std::int32_t level) {
  if (!g_cam.active || !validType(type)) return false;
  g_cam.zoomLevel[type] = std::clamp(level, 0, 10);
  return true;
}
std::int32_t CAM_getHeightLevel(std::int32_t type) {
  return g_cam.active && validType(type) ? g_cam.heightLevel[type] : -1;
}
std::int32_t CAM_getZoomLevel(std::int32_t type) {
  return g_cam.active && validType(type) ? g_cam.zoomLevel[type] : -1;
}

void CAM_adjustFreeCamera(std::int32_t headingStep, std::int32_t elevationStep, std::int32_t viewStep) {
  if (!g_cam.active) return;
  CamArg* p = g_cam.params;
  // The heading adds up without a limit, while the other two are clamped. From the default 11000,
  // a view step of -10000 gives 1000, which is raised to 1450.
  p[18] += headingStep;
  p[19] = std::clamp<CamArg>(p[19] + elevationStep, 1000, 16383);
  p[20] = std::clamp<CamArg>(p[20] + viewStep, 1450, 16384);
}

// Saves the complete state by value, up to two deep; a third push is refused and changes nothing.
bool CAM_pushState() {
  if (!g_cam.active || g_stackDepth >= 2) return false;
  g_stack[g_stackDepth++] = g_cam;
  return true;
}

bool CAM_popState() {
  if (!g_cam.active || g_stackDepth <= 0) return false;
  // Brings back the whole state, including clock, parameters, layers and change flags, so whatever
  // happened to the camera since the push is discarded.
  g_cam = g_stack[--g_stackDepth];
  return true;
}

// --- Focus and bounds layers -------------------------------------------------------------------

void CAM_setFocus(std::int32_t, std::int32_t mode, CamArg a1, CamArg a2) {
  g_cam.changed[kFocus] = true;
  // Makes restartFocus seed its smoothing afresh instead of gliding in from the previous restart.
  if (mode == 15) g_cam.restartLatch = false;
  g_cam.layers[kFocus] = {mode, a1, a2};
  // While parameter 26 is non-zero, focus mode 22 repeats storedFocus; choosing a focus clears it
  // so the point is computed again.
  g_cam.params[26] = 0;
}

void CAM_setBounds(std::int32_t, std::int32_t mode, CamArg a1, CamArg a2) {
  g_cam.changed[kBounds] = true;
  g_cam.layers[kBounds] = {mode, a1, a2};
  // Both modes use heldBoxPoint; this releases a held point and gives the focus 100 steps of free
  // movement before it can be held again.
  if (mode == 4 || mode == 5) {
    g_cam.heldBox = false;
    g_cam.holdCountdown = 100;
  }
}

namespace {

// Returns true for the whole of a replay, using the origin when a frame is missing, so callers do
// not fall through to the live ball. Outside a replay out is left untouched.
bool replayBallOr(float out[3]) {
  if (!CAM_replaying()) return false;
  if (!CAM_replayBall(out)) copy3(out, kOrigin);
  return true;
}

void restartFocus(float out[3]) {
  PlayerRecord* taker = CAM_setPieceTaker();
  // Without a taker the focus keeps its previous value, since out is the stored focus point.
  if (!taker) return;
  const float* q = PLAYER_getPosition(taker);
  if (CAM_restartFocusKind() != 2) {
    // Once the aiming branch below has latched, the focus stays where it is when the kind drops
    // back to 1, rather than jumping to the taker.
    if (!g_cam.restartLatch) copy3(out, q);
    return;
  }
  float rp[3];
  CAM_restartPoint(rp);
  float px = rp[0], pz = rp[2], qx = q[0];
  const float qz = q[2];
  // The work is done with the taker on the positive x side, so one set of formulas serves both
  // touchlines; the sign is restored at the end. The smoothed x is kept in this mirrored form.
  const bool mirror = qx < 0.0f;
  if (mirror) {
    px = -px;
    qx = -qx;
  }
  if (!g_cam.restartLatch) {
    g_cam.restartLatch = true;
    g_cam.restartSmoothed[0] = px;
    g_cam.restartSmoothed[1] = pz;
  }
  float* s = g_cam.restartSmoothed;
  // Moves 8 percent of the remaining gap per step, whatever the step's length: from 0 towards 100
  // it reaches 8, then 15.36.
  s[0] = s[0] * 0.92f + px * 0.08f;
  s[1] = s[1] * 0.92f + pz * 0.08f;
  out[1] = 0.0f;
  out[2] = s[1];
  const float d = pz - qz;
  const bool plus = CAM_teamAttacksPlus(taker);
  // Pulls the focus back from the aim point towards the taker, more strongly when the aim goes
  // against the team's direction. With the aim 200 further along +z, a plus team gets a correction
  // of 20 and the other team 70.
  const float correction = (d > 0.0f && !plus) || (d <= 0.0f && plus) ? d * 0.35f : d * 0.1f;
  out[2] -= correction;
  out[0] = s[0] - (px - qx) * 0.25f;
  if (mirror) out[0] = -out[0];
}

}  // namespace

// Writes the focus for one mode. Modes 2 to 11 are fixed points derived from the pitch size, 12 to
// 14 choose among those by calling this function again, and the others follow the ball, a player
// or a replay point. Unlisted modes give the origin.
void CAM_updateFocus(std::int32_t mode, float out[3]) {
  const float hw = g_pitch.halfWidth, hl = g_pitch.halfLength;
  const float* ball = CAM_ballPosition();
  switch (mode) {
    case 2: set3(out, 0, 0, hl - 576); break;
    case 3: set3(out, 0, 0, -(hl - 576)); break;
    case 4: set3(out, -480, 0, hl - 288); break;
    case 5: set3(out, 480, 0, hl - 288); break;
    case 6: set3(out, -480, 0, -(hl - 288)); break;
    case 7: set3(out, 480, 0, -(hl - 288)); break;
    case 8: set3(out, -hw, 0, hl); break;
    case 9: set3(out, hw, 0, hl); break;
    case 10: set3(out, -hw, 0, -hl); break;
    case 11: set3(out, hw, 0, -hl); break;
    case 12: CAM_updateFocus(ball[2] > 0.0f ? 2 : 3, out); break;
    case 13: {
      const float* placed = g_ball.restartSpot;
      // Builds the mode number from the signs of the spot: +1 for positive x, +2 for z at or below
      // zero. A spot at x 100, z -200 gives 4 + 1 + 2 = 7. Mode 14 does the same from 8 with the
      // ball.
      CAM_updateFocus(4 + (placed[0] > 0.0f ? 1 : 0) + (placed[2] > 0.0f ? 0 : 2), out);
      break;
    }
    case 14: CAM_updateFocus(8 + (ball[0] > 0.0f ? 1 : 0) + (ball[2] > 0.0f ? 0 : 2), out); break;
    case 15: restartFocus(out); break;
    case 16:
      if (!replayBallOr(out)) copy3(out, ball);
      break;
    case 17: case 18: {
      if (replayBallOr(out)) break;
      // A loose ball falls back to its last owner, and to the origin if there is none. Mode 17
      // combines the player's ground position with the ball's height; mode 18 uses the player's
      // own height.
      const PlayerRecord* p = g_ball.owner ? g_ball.owner : g_ball.lastOwner;
      if (!p) {
        copy3(out, kOrigin);
      } else if (mode == 17) {
        const float* q = PLAYER_getPosition(p);
        set3(out, q[0], ball[1], q[2]);
      } else {
        copy3(out, PLAYER_getPosition(p));
      }
      break;
    }
    case 19: {
      if (replayBallOr(out)) break;
      PlayerRecord* owner = g_ball.owner;
      // Any change of owner, including to none, sets the follow rate back to 2.4.
      if (owner != g_cam.lastFocusOwner) {
        g_cam.follow.rate = 2.4f;
        g_cam.lastFocusOwner = owner;
      }
      if (!owner || g_matchState.pendingReceiver.active) {
        copy3(out, ball);
        break;
      }
      const float* q = PLAYER_getPosition(owner);
      const float dx = q[0] - ball[0], dz = q[2] - ball[2];
      // The limit is 320 squared. A nearby owner is followed instead of the ball, so small touches
      // do not shake the focus; beyond that the ball wins.
      if (dx * dx + dz * dz < 102400.0f)
        set3(out, q[0], ball[1], q[2]);
      else
        copy3(out, ball);
      break;
    }
    case 20:
      REPLAYSCRIPT_computeFocusPoint(out);
      out[0] = -out[0];
      break;
    case 21: {
      if (replayBallOr(out)) break;
      const PlayerRecord* taker = CAM_setPieceTaker();
      if (taker) {
        const float* q = PLAYER_getPosition(taker);
        set3(out, q[0], ball[1], q[2]);
      } else {
        copy3(out, ball);
      }
      break;
    }
    case 22: {
      if (replayBallOr(out)) break;
      if (g_cam.params[26] != 0) {
        copy3(out, g_cam.storedFocus);
        break;
      }
      const PlayerRecord* taker = CAM_setPieceTaker();
      if (taker) {
        const float* q = PLAYER_getPosition(taker);
        const float dx = q[0] - ball[0], dz = q[2] - ball[2];
        const float d2 = dx * dx + dz * dz;
        // The ball's weight is 0.5 within 240 of the taker and 1 from 400 on. The factor is
        // 1/102400, the gap between the squared limits, so both ends join without a jump: at 320
        // the weight is (0.4375 + 1) / 2, about 0.72.
        const float w = d2 < 57600.0f ? 0.5f : d2 < 160000.0f ? ((d2 - 57600.0f) * 9.765625e-6f + 1.0f) * 0.5f : 1.0f;
        set3(out, q[0] * (1 - w) + ball[0] * w, ball[1], q[2] * (1 - w) + ball[2] * w);
      } else {
        copy3(out, ball);
      }
      copy3(g_cam.storedFocus, out);
      break;
    }
    case 23: {
      // Parameter 25 carries a player record's address; it must stay valid while this mode is in
      // use, and null gives the origin.
      const auto* p = reinterpret_cast<const PlayerRecord*>(g_cam.params[25]);
      copy3(out, p ? PLAYER_getPosition(p) : kOrigin);
      break;
    }
    default: copy3(out, kOrigin); break;
  }
}

namespace {

// Passes the focus through until both it and the ball lie outside the enlarged pitch, then freezes
// the clamped point. The countdown must run out first: after 100 steps the next one may hold. The
// point stays fixed while heldBox is set, even if play returns inside; choosing bounds mode 4 or 5
// again releases it.
void heldBoxPoint(const float f[3], float margin, float out[3]) {
  const float hw = g_pitch.halfWidth + margin, hl = g_pitch.halfLength + margin;
  if (g_cam.heldBox) {
    copy3(out, g_cam.heldPoint);
    return;
  }
  const float* ball = CAM_ballPosition();
  const bool focusOut = std::fabs(f[0]) > hw || std::fabs(f[2]) > hl;
  const bool ballOut = std::fabs(ball[0]) > hw || std::fabs(ball[2]) > hl;
  if (g_cam.holdCountdown < 1 && focusOut && ballOut) {
    set3(out, std::clamp(f[0], -hw, hw), f[1], std::clamp(f[2], -hl, hl));
    copy3(g_cam.heldPoint, out);
    g_cam.heldBox = true;
    return;
  }
  copy3(out, f);
  if (g_cam.holdCountdown >= 1) --g_cam.holdCountdown;
}

}  // namespace

void CAM_updateBounds(std::int32_t mode, float out[3], CamArg a1, CamArg) {
  const float* f = g_cam.focusPoint;
  const float a = static_cast<float>(a1);
  switch (mode) {
    case 3: {
      const float hw = g_pitch.halfWidth + a, hl = g_pitch.halfLength + a;
      // Limits the ground position to the pitch plus the margin and lets the height through
      // unchanged.
      set3(out, std::clamp(f[0], -hw, hw), f[1], std::clamp(f[2], -hl, hl));
      break;
    }
    case 4: heldBoxPoint(f, a, out); break;
    case 5: {
      // Mode 5 counts its margin in units of 16, unlike modes 3 and 4: an argument of 5 gives 80,
      // and 0 selects 48. A configured override replaces either, and a configured 0 really means
      // no margin.
      float m = a1 != 0 ? a * 16.0f : 48.0f;
      static ConfigKey overrideBox{"CAM_OVERRIDE_BOUNDING_BOX"};  // asked every frame: found once
      if (CONFIG_exists(overrideBox)) m = static_cast<float>(CONFIG_getInt(overrideBox)) * 16.0f;
      float q[3];
      heldBoxPoint(f, m, q);
      float* c = g_cam.lazyCentre;
      for (int i = 0; i < 3; ++i) {
        // The centre rests while the point is within m of it and otherwise moves just far enough
        // to put the point on the edge: centre 0, m 48 and point 60 give 12. Small focus movements
        // therefore leave the camera still.
        if (q[i] > c[i] + m) c[i] = q[i] - m;
        else if (q[i] < c[i] - m) c[i] = q[i] + m;
      }
      float* s = g_cam.smoothedBounds;
      // A newly chosen mode snaps to the centre; later steps cover a fifth of the remaining gap,
      // from 0 towards 100 reaching 20, then 36.
      if (g_cam.changed[kBounds])
        copy3(s, c);
      else
        for (int i = 0; i < 3; ++i) s[i] = s[i] * 0.8f + c[i] * 0.2f;
      copy3(out, s);
      break;
    }
    // Other modes, 0 among them, use the focus point unbounded.
    default: copy3(out, f); break;
  }
}
