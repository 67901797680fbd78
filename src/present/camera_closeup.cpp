/*
 * Runs the match's close-up camera shots, and evaluates the keyed camera path they share with
 * scripted scenes. Setting up a shot picks a subject, then either starts a camera track authored
 * for the subject's stand clip or prepares a computed framing. The matching evaluate function is
 * then called once per frame, and each call advances that shot's counters by one. Shot state lives
 * in CAM_state().closeup and the animated path in g_path, so one close-up exists at a time. Set-up
 * has to come first, because the evaluators rely on the subject, lengths and flags it stores.
 */
#include "present/camera_closeup.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "anim/actor.h"
#include "anim/seq_bank.h"
#include "anim/seq_setup.h"
#include "match/ball.h"
#include "match/matchevent.h"
#include "match/pitch.h"
#include "match/records.h"
#include "match/rulesblock.h"
#include "match/services.h"
#include "platform/mathutil.h"
#include "platform/print.h"
#include "present/matchpresent.h"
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
#include "teamai/teamqueries.h"

namespace {

// Index of the transition entry in CameraState's layers and changed arrays.
enum { kTransition = 3 };

ScriptCameraPath g_path;
CameraTrackSource g_trackSource = nullptr;
// Limits the key overrun message to one for the whole run.
bool g_overrunReported = false;

// Values for a channel without keys, which also fix the channel order: eye x, y, z, target x, y,
// z, field of view in radians (a quarter of pi), roll.
const float kDefaults[CAM_PATH_CHANNELS] = {0.0f, 500.0f, 1000.0f, 0.0f, 0.0f, 0.0f, 0.7853982f, 0.0f};

// The default source: the global sequence bank. The close-up plays one track
// at a time, so one copy serves.
const CameraTrack* globalBankTrack(const char* name) {
  // Each lookup overwrites this copy, and a started path points into these keys rather than
  // copying them. A path must therefore be restarted after another lookup.
  static CameraTrack track;
  static CameraTrackKey keys[CAM_PATH_CHANNELS * CAM_PATH_KEYS];
  return CAM_trackFromBank(Animation::GlobalSequenceBank(), name, &track, keys,
                           static_cast<int>(sizeof keys / sizeof keys[0]));
}

// Looks up the track named after a sequence, so "RUN" gives "RUN_CAMERA". Null when there is no
// name or no such track.
const CameraTrack* findTrack(const char* sequenceName) {
  if (!sequenceName) return nullptr;
  char name[160];
  std::snprintf(name, sizeof name, "%s_CAMERA", sequenceName);
  return g_trackSource ? g_trackSource(name) : globalBankTrack(name);
}

float dist3(const float* a, const float* b) {
  const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Packs a view as eye, target, roll, fov, near, far, the order startCam, endCam and the blend loop
// all use.
void toTen(const CameraView& c, float v[10]) {
  for (int i = 0; i < 3; ++i) {
    v[i] = c.eye[i];
    v[3 + i] = c.target[i];
  }
  v[6] = c.roll;
  v[7] = c.fov;
  v[8] = c.nearPlane;
  v[9] = c.farPlane;
}

// The track's eight values at t, placed, into ten (near 25, far 25000).
void trackTen(ScriptCameraPath* path, float t, float v[10]) {
  for (int i = 0; i < 6; ++i) v[i] = ScriptCameraPath::evaluate(path, i, t);
  // Roll and fov trade places here: the path holds fov in channel 6 and roll in 7, while the
  // ten-value layout has roll first.
  v[6] = ScriptCameraPath::evaluate(path, 7, t);
  v[7] = ScriptCameraPath::evaluate(path, 6, t);
  v[8] = 25.0f;
  v[9] = 25000.0f;
}

// Fills the eye, target, fov and roll; the near and far planes stay as the caller left them.
void channelsInto(ScriptCameraPath* path, float t, CameraView* out) {
  for (int i = 0; i < 3; ++i) {
    out->eye[i] = ScriptCameraPath::evaluate(path, i, t);
    out->target[i] = ScriptCameraPath::evaluate(path, 3 + i, t);
  }
  out->fov = ScriptCameraPath::evaluate(path, 6, t);
  out->roll = ScriptCameraPath::evaluate(path, 7, t);
}

}  // namespace

// --- The keyed path -----------------------------------------------------------------------

void ScriptCameraPath::start(ScriptCameraPath* p, const CameraTrack* track, float rotation, const float origin[3],
                             bool mirror) {
  // Clearing everything also drops the cached values and sets the time to 0. The segment indices
  // then need -1, since 0 is a valid key index.
  std::memset(static_cast<void*>(p), 0, sizeof *p);
  p->track = track;
  p->rotation = rotation;
  p->mirror = mirror;
  for (int i = 0; i < 3; ++i) p->origin[i] = origin ? origin[i] : 0.0f;
  for (Channel& c : p->channels) c.next = c.previous = -1;
  if (!track || !track->keys) return;
  for (std::int32_t k = 0; k < track->keyCount; ++k) {
    const CameraTrackKey* key = &track->keys[k];
    if (key->channel >= CAM_PATH_CHANNELS) continue;
    Channel& c = p->channels[key->channel];
    if (c.count >= CAM_PATH_KEYS) {
      if (!g_overrunReported) {
        PRINT_print(PRINT_FILE, "CAM: a camera track channel has more than %d keys; the rest are ignored\n",
                    CAM_PATH_KEYS);
        g_overrunReported = true;
      }
      continue;
    }
    // Insertion sort by frame, so a track's keys may come in any order. The strict comparison
    // keeps keys on the same frame in track order, which lets two of them form a jump.
    int at = c.count;
    while (at > 0 && c.keys[at - 1]->frame > key->frame) {
      c.keys[at] = c.keys[at - 1];
      --at;
    }
    // Only the pointer is kept, so the track's key array must outlive the path.
    c.keys[at] = key;
    ++c.count;
  }
}

// Moves the time on and tells whether a cut key was passed. The time moves even without a track.
bool ScriptCameraPath::advance(ScriptCameraPath* p, float frames) {
  const float old = p->time;
  p->time += frames;
  if (!p->track || !p->track->keys) return false;
  for (std::int32_t k = 0; k < p->track->keyCount; ++k) {
    const CameraTrackKey& key = p->track->keys[k];
    const float f = key.frame;
    // The old time is excluded and the new one included, so steps that meet end to end report a
    // key once. Stepping from 4 to 5 reports a cut on frame 5; stepping from 5 to 6 does not.
    if (key.cut != 0 && f > old && f <= p->time) return true;
  }
  return false;
}

// Cubic between two keys, leaving a with its outgoing value and tangent and reaching b with its
// incoming ones. Tangents are per frame, hence the scaling by d. With zero tangents, values 0 and
// 100 on frames 10 and 20 give 50 at frame 15.
float ScriptCameraPath::hermite(const CameraTrackKey& a, const CameraTrackKey& b, float t) {
  const float d = static_cast<float>(b.frame) - static_cast<float>(a.frame);
  if (d <= 0.0f) return b.valueIn;
  const float s = (t - a.frame) / d;
  const float p0 = a.valueOut, p1 = b.valueIn;
  const float m0 = a.tangentOut * d, m1 = b.tangentIn * d;
  const float delta = p1 - p0;
  return p0 + s * (m0 + s * ((3 * delta - (m1 + 2 * m0)) + s * (m0 + m1 - 2 * delta)));
}

float ScriptCameraPath::evaluateChannel(ScriptCameraPath* p, int ch, float t) {
  if (ch < 0 || ch >= CAM_PATH_CHANNELS) return 0.0f;
  Channel& c = p->channels[ch];
  if (!p->track || c.count == 0) return kDefaults[ch];
  // Tries the segment found last time before searching, which suits a time that moves forward in
  // small steps. previous is -1 before the first key and next is -1 after the last; a time outside
  // the kept segment falls through to the search.
  if (c.previous < 0 && c.next >= 0) {
    if (t <= c.keys[c.next]->frame) return c.keys[c.next]->valueIn;
  } else if (c.previous >= 0 && t >= c.keys[c.previous]->frame) {
    if (c.next < 0) return c.keys[c.previous]->valueOut;
    if (t <= c.keys[c.next]->frame) return hermite(*c.keys[c.previous], *c.keys[c.next], t);
  }
  // Before the first key its arriving value holds; after the last key its leaving value holds.
  if (t <= c.keys[0]->frame) {
    c.next = 0;
    c.previous = -1;
    return c.keys[0]->valueIn;
  }
  int i = 0;
  // Stops at the last key not later than t, so of several keys on one frame the last becomes
  // previous. The check above guarantees at least one pass, so previous is valid afterwards.
  while (i < c.count && t >= c.keys[i]->frame) {
    c.previous = i;
    c.next = i + 1 < c.count ? i + 1 : -1;
    ++i;
  }
  if (c.next < 0) return c.keys[c.previous]->valueOut;
  return hermite(*c.keys[c.previous], *c.keys[c.next], t);
}

float ScriptCameraPath::evaluate(ScriptCameraPath* p, int ch, float t) {
  if (ch < 0 || ch >= CAM_PATH_CHANNELS) return 0.0f;
  // All eight channels are computed together and kept, so reading them one by one at the same time
  // costs a single evaluation. Code that changes the rotation, origin or mirroring of a path in
  // use must also clear cacheValid.
  if (p->cacheValid && std::fabs(t - p->cachedTime) < 0.0001f) return p->cached[ch];
  float v[CAM_PATH_CHANNELS];
  for (int i = 0; i < CAM_PATH_CHANNELS; ++i) v[i] = evaluateChannel(p, i, t);
  // Placement order matters: mirror across x in the track's own space, then rotate, then move to
  // the origin. Fov and roll are not touched.
  if (p->mirror) {
    v[0] = -v[0];
    v[3] = -v[3];
  }
  if (p->rotation != 0.0f) {
    const Vec3 o{0, 0, 0};
    // Eye and target are each turned about the track's origin in the ground plane; their heights
    // stay as keyed.
    for (int base : {0, 3}) {
      const Vec3 q{v[base], v[base + 1], v[base + 2]};
      float d, h;
      MATH_vec2DiffDistHeading(&o, &q, &d, &h);
      Vec3 r;
      MATH_pointAlongHeading(&o, d, h + p->rotation, &r);
      v[base] = r.x;
      v[base + 2] = r.z;
    }
  }
  for (int i = 0; i < 3; ++i) {
    v[i] += p->origin[i];
    v[3 + i] += p->origin[i];
  }
  std::memcpy(p->cached, v, sizeof v);
  p->cacheValid = true;
  p->cachedTime = t;
  return v[ch];
}

void CAM_setTrackSource(CameraTrackSource source) { g_trackSource = source; }

// Copies a bank track into the caller's buffers, keeping at most max keys. The result points at
// those buffers, so they must live as long as it is used. Null when an argument is missing or the
// name is absent or belongs to another entry type.
const CameraTrack* CAM_trackFromBank(const Animation::SequenceBank* bank, const char* name, CameraTrack* out,
                                     CameraTrackKey* keys, int max) {
  if (!bank || !name || !out || !keys || max <= 0) return nullptr;
  const Animation::SequenceBankEntry* e = bank->FindByName(name);
  if (!e || e->GetType() != Animation::kEntryCameraTrack) return nullptr;
  const auto* c = static_cast<const Animation::CameraTrack*>(e);
  const std::uint32_t n = c->keyCount < static_cast<std::uint32_t>(max) ? c->keyCount : static_cast<std::uint32_t>(max);
  for (std::uint32_t k = 0; k < n; ++k) {
    const Animation::CameraKey& key = c->keys[k];
    keys[k] = CameraTrackKey{key.time, key.channel, static_cast<std::int16_t>(key.eventFlag), key.arriving,
                             key.leaving, key.tangentIn, key.tangentOut};
  }
  out->keyCount = static_cast<std::int32_t>(n);
  out->keys = keys;
  return out;
}
ScriptCameraPath* CAM_closeupPath() { return &g_path; }

// Gives the scripted scene's view at its path's current time. Without a path, an empty one
// supplies the defaults: eye at (0, 500, 1000) looking at the origin.
void CAM_getScriptCameraView(CameraView* out) {
  ScriptCameraPath* path = NIS_getCameraPath();
  ScriptCameraPath empty{};
  if (!path) {
    ScriptCameraPath::start(&empty, nullptr, 0.0f, nullptr, false);
    path = &empty;
  }
  channelsInto(path, path->time, out);
  out->nearPlane = 25.0f;
  out->farPlane = 45000.0f;
  CAM_computeAngles(out);
}

// --- Close-ups --------------------------------------------------------------------------------

void CAM_chooseCloseupSubject() {
  CameraState& s = CAM_state();
  CamCloseup& c = s.closeup;
  std::int32_t kind = static_cast<std::int32_t>(s.params[8]);
  // Kinds 10 and up share the subject choice of a lower kind, but c.kind keeps the original number
  // because framing depends on it. Kind 10 picks the scorer like 3, yet is framed tightly.
  if (kind == 10) kind = 3;
  else if (kind == 11) kind = 4;
  else if (kind >= 12) kind = 2;
  c.kind = static_cast<std::int32_t>(s.params[8]);
  c.subject = nullptr;
  c.subjectIsPlayer = false;
  switch (kind) {
    case 0: {
      // For kind 0 this parameter is the address of three floats, copied now; for kind 7 it is a
      // player record's address.
      const auto* point = reinterpret_cast<const float*>(s.params[10]);
      c.point[0] = point ? point[0] : 0.0f;
      c.point[1] = point ? point[1] : 0.0f;
      c.point[2] = point ? point[2] : 0.0f;
      return;
    }
    case 1: {
      // The goalkeeper of the side that conceded: the own-goal player's team, otherwise the
      // scorer's opponents, and the first team when neither is known.
      const TeamRecord* team = &g_teams[0];
      if (g_matchState.ownGoalPlayer && g_matchState.ownGoalPlayer->team)
        team = g_matchState.ownGoalPlayer->team;
      else if (g_matchState.scorer && g_matchState.scorer->team)
        team = g_matchState.scorer->team->opponent;
      c.subject = team ? TEAM_getGoalkeeper(team) : nullptr;
      break;
    }
    case 2:
      c.subject = g_ball.controllingPlayer ? g_ball.controllingPlayer : g_ball.owner ? g_ball.owner : g_ball.lastOwner;
      break;
    case 3: c.subject = g_matchState.scorer; break;
    case 4: c.subject = g_foulRecord.offender; break;
    case 5: c.subject = g_foulRecord.victim; break;
    case 6: {
      int side = 0, slot = 0;
      if (MATCH_presentation().manOfTheMatch(&side, &slot) && side >= 0 && side < 2)
        c.subject = TEAM_findPlayerByRosterSlot(side, slot);
      break;
    }
    case 7: c.subject = reinterpret_cast<PlayerRecord*>(s.params[10]); break;
    default: break;
  }
  c.subjectIsPlayer = c.subject != nullptr;
}

// Sets the length of a computed close-up from the subject's stand clip, or 15 frames without one.
void CAM_prepareCloseup() {
  CameraState& s = CAM_state();
  CamCloseup& c = s.closeup;
  if (c.subjectIsPlayer) {
    const Animation::Sequence* seq = c.subject->actor ? c.subject->actor->GetStandSequence() : nullptr;
    c.frames = seq ? static_cast<std::int32_t>(seq->GetEndTime()) : 15;
    // These are the tightly framed kinds. Every other player with a team loses its current task,
    // and its actor is moved far from the subject, so this changes match state and not just the
    // camera.
    if (c.kind == 2 || c.kind == 5 || c.kind == 6 || c.kind == 10) {
      for (PlayerRecord& p : g_players) {
        if (&p == c.subject || !p.team) continue;
        MATCH_tasks().endTask(&p);
        MATCH_tasks().setTask(&p, 8, true, false, 10, 0);
        if (p.actor) {
          const float away[3] = {14000.0f, 0.0f, 14000.0f};
          p.actor->SetPosition(away);
        }
      }
    }
  } else {
    c.frames = 15;
  }
  c.ramp = 0;
  c.count = 0;
}

// Tells whether the authored track can play: the stand clip needs a matching track, and there must
// be room around the subject.
bool CAM_hasAnimatedCloseup() {
  CameraState& s = CAM_state();
  const CamCloseup& c = s.closeup;
  if (!c.subjectIsPlayer || !c.subject->actor) return false;
  const Animation::Sequence* seq = c.subject->actor->GetStandSequence();
  if (!seq || !findTrack(seq->name)) return false;
  // Required clearance, in steps of 16 units: a parameter of 10 asks for 160 units to the pitch
  // edges, and no other player within a 160-unit square reach on both axes.
  const float m = static_cast<float>(s.params[9]) * 16.0f;
  const float* q = PLAYER_getPosition(c.subject);
  if (std::fabs(q[0]) > g_pitch.halfWidth - m || std::fabs(q[2]) > g_pitch.halfLength - m) return false;
  for (const PlayerRecord& p : g_players) {
    if (&p == c.subject || !p.team) continue;
    const float* o = PLAYER_getPosition(&p);
    if (std::fabs(o[0] - q[0]) < m && std::fabs(o[2] - q[2]) < m) return false;
  }
  return true;
}

// Requires CAM_hasAnimatedCloseup to have just succeeded, as the subject, actor and sequence are
// used unchecked.
void CAM_startAnimatedCloseup() {
  CameraState& s = CAM_state();
  CamCloseup& c = s.closeup;
  const Animation::KOVAActor* actor = c.subject->actor;
  const Animation::Sequence* seq = actor->GetStandSequence();
  const float f = actor->GetRootClipTime();
  const bool mirror = actor->IsRootClipMirrored();
  const float turn = seq->GetTurnBetween(0.0f, f, mirror);
  float distance = 0.0f, direction = 0.0f;
  seq->GetDisplacement(0.0f, f, 0.0f, mirror, &distance, &direction);
  // The track is authored relative to the clip's start, but the clip is already at frame f. Taking
  // off the turn and displacement made so far recovers the facing and ground position it started
  // from.
  const float rotation = actor->GetFacing() - turn;
  const float* at = PLAYER_getPosition(c.subject);
  const Vec3 pos{at[0], at[1], at[2]};
  Vec3 origin;
  MATH_pointAlongHeading(&pos, -distance, direction + rotation, &origin);
  const float o[3] = {origin.x, 0.0f, origin.z};
  ScriptCameraPath::start(&g_path, findTrack(seq->name), rotation, o, mirror);
  ScriptCameraPath::advance(&g_path, f);
  // Frames left in the clip: one ending at 90 and joined at 30 leaves 60.
  c.endFrame = static_cast<std::int32_t>(seq->GetEndTime() - f);
  c.frame = 0;
  c.cutIn = false;
  c.blendFrames = 30;
  c.targetBlendFrames = 15;
  c.cutFrames = 10;
  toTen(s.shotCamera, c.startCam);
  // The blend aims at where the track will be 30 frames on; reading ahead does not move the path's
  // time.
  trackTen(&g_path, f + 30.0f, c.endCam);
  // A track that looks more than a quarter turn away from the current view
  // 30 frames in is cut to at once rather than blended into.
  const float h0 = std::atan2(c.startCam[0] - c.startCam[3], c.startCam[2] - c.startCam[5]);
  const float h1 = std::atan2(c.endCam[0] - c.endCam[3], c.endCam[2] - c.endCam[5]);
  float dh = std::fmod(std::fabs(h1 - h0), 2.0f * 3.14159265f);
  // Folds the difference to at most half a turn: headings of 170 and -170 degrees differ by 340,
  // which becomes 20, so that view is blended.
  if (dh > 3.14159265f) dh = 2.0f * 3.14159265f - dh;
  c.cutIn = dh > 3.14159265f * 0.5f;
}

std::uint8_t CAM_isCloseupDone() { return CAM_state().closeup.done ? 1 : 0; }

// The subject must be chosen first, as both branches read it. Mode 15 falls back to the computed
// close-up and returns false when the track cannot play; mode 16 returns true with the computed
// one prepared.
bool CAM_setupCloseupShot(std::int32_t mode) {
  CameraState& s = CAM_state();
  CAM_chooseCloseupSubject();
  bool animated = false;
  if (mode == 15 && CAM_hasAnimatedCloseup()) {
    CAM_startAnimatedCloseup();
    animated = true;
  } else {
    CAM_prepareCloseup();
  }
  s.closeup.done = false;
  s.closeup.firstEvaluation = true;
  s.closeup.startK = CHOREO_getKValue();
  return animated || mode == 16;
}

void CAM_evaluateComputedCloseup(CameraView* out) {
  CameraState& s = CAM_state();
  CamCloseup& c = s.closeup;
  // Kinds 8 and 9 (and a subject gone) have nothing to frame: the last shot holds.
  if ((c.kind == 8 || c.kind == 9) || (c.kind != 0 && !c.subjectIsPlayer)) {
    // With the default 15 frames, the sixteenth call ends the shot.
    if (c.count >= c.frames) c.done = true;
    ++c.count;
    return;
  }
  float w, width, height = 80.0f;
  const std::int32_t k = c.kind;
  // Tight kinds take full weight at once; the others ease in through the ramp, over about 167
  // calls for kind 0 and 334 for the rest.
  const bool tight = k == 5 || k == 10 || k == 6 || k == 2;
  if (k == 5) {
    w = 1.0f;
    width = 128.0f;
  } else if (tight) {
    w = 1.0f;
    width = 112.0f;
    height = 85.6f;
  } else if (k == 0) {
    if (c.ramp < 1.0f) c.ramp += 0.006f;
    w = std::fmin(c.ramp, 1.0f);
    width = 560.0f;
  } else {
    if (c.ramp < 1.0f) c.ramp += 0.003f;
    w = std::fmin(c.ramp, 1.0f);
    width = 400.0f;
  }
  if (tight && c.firstEvaluation) REP_forceSnap();
  c.firstEvaluation = false;
  float look[3];
  if (!c.subjectIsPlayer) {
    look[0] = c.point[0];
    look[1] = c.point[1];
    look[2] = c.point[2];
  } else if (k == 5) {
    PLAYER_getBodyPointPosition(c.subject, 1, look);
  } else if (tight) {
    PLAYER_getBodyPointPosition(c.subject, 3, look);
    const float half = static_cast<float>(c.frames) / 2.0f;
    // A clip under two frames has no second half to shrink over.
    if (c.frames >= 2 && static_cast<float>(c.count) > half) width -= 24.0f * (c.count - half) / half;
  } else {
    const float* q = PLAYER_getPosition(c.subject);
    look[0] = q[0];
    look[1] = height;
    look[2] = q[2];
  }
  for (int i = 0; i < 3; ++i) out->target[i] = out->target[i] * (1 - w) + look[i] * w;
  const float D = dist3(out->eye, out->target);
  // The angle that makes width fill the view at distance D: 400 units at 1000 gives about 0.39
  // radians. At zero distance the old angle stays.
  if (D > 0.0f) out->fov = out->fov * (1 - w) + w * 2.0f * std::atan(width * 0.5f / D);
  out->nearPlane = s.outputCamera.nearPlane;
  out->farPlane = s.outputCamera.farPlane;
  // The near plane follows the subject in but never reaches the eye.
  if (D - 80.0f < out->nearPlane) out->nearPlane = std::fmax(D - 80.0f, 5.0f);
  // Slides from -190 at no weight to the value saved at set-up at full weight.
  s.kValue = static_cast<std::int32_t>(w * static_cast<float>(c.startK) - (1 - w) * 190.0f);
  CAM_computeAngles(out);
  CAM_applyShake(out, s.changed[kTransition], 2.0f);
  // The second test caps long clips, ending the shot once the count reaches 600.
  if (c.count >= c.frames || c.count > 599) {
    c.done = true;
    if (k == 5) MATCHEVENT_broadcast(CAM_EVENT_CLOSEUP_ENDED);
  }
  ++c.count;
}

void CAM_evaluateAnimatedCloseup(CameraView* out) {
  CameraState& s = CAM_state();
  CamCloseup& c = s.closeup;
  ScriptCameraPath::advance(&g_path, 1.0f);
  if (!c.cutIn) {
    channelsInto(&g_path, g_path.time, out);
    if (c.frame <= c.blendFrames) {
      float v[10];
      toTen(*out, v);
      for (int i = 0; i < 10; ++i) {
        // The look-at point settles in 15 frames while the other values take 30, so the subject is
        // centred early. Once its time is up, a value comes straight from the track.
        const float n = static_cast<float>(i >= 3 && i < 6 ? c.targetBlendFrames : c.blendFrames);
        const float tau = static_cast<float>(c.frame);
        if (tau >= n) continue;
        const float a = c.startCam[i], b = c.endCam[i];
        const float d = (b - a) / n;
        float k = 3 * d / (2 * n);
        const float j = (-3 * d - k * n) / (1.5f * n);
        k = k - j / 2;
        // Works out to a + (b - a)(3s² - 2s³) with s = tau / n, which starts and ends with no
        // speed. From 0 to 90 over 30 frames it gives about 23.3 at frame 10 and 45 at frame 15.
        v[i] = ((d - (2 * k + j) * n / 3) + ((j - k) / (3 * n) * tau + k) * tau) * tau + a;
      }
      for (int i = 0; i < 3; ++i) {
        out->eye[i] = v[i];
        out->target[i] = v[3 + i];
      }
      out->roll = v[6];
      out->fov = v[7];
      out->nearPlane = v[8];
      out->farPlane = v[9];
    }
  } else if (c.frame >= c.cutFrames) {
    // The equality makes this happen once per shot, on the evaluation where the frame count
    // reaches cutFrames.
    if (c.frame == c.cutFrames) {
      const CamLayer l = s.layers[kTransition];
      CAM_setTransition(0, l.mode, l.arg1, l.arg2);
      s.kValue = -110;
    }
    channelsInto(&g_path, g_path.time, out);
  } else {
    channelsInto(&g_path, g_path.time, out);
  }
  CAM_computeAngles(out);
  // Tested before the increment, so an endFrame of 60 finishes on the sixty-first evaluation.
  if (c.frame >= c.endFrame) c.done = true;
  ++c.frame;
}
