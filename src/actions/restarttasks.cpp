/*
 * Runs kick-offs and throw-ins as state machines, with the current step in the player's taskState
 * and the working values in his taskScratch. The kick-off taker finds the player on the partner
 * task, plays both clips, kicks the ball at a stored contact frame and writes the ball's launch
 * count into the partner's scratch, where the partner task and its clip callback compare it with
 * the live count. The throw-in task puts the thrower on the touchline, waits for a release, a
 * deadline or the computer's choice, then launches the ball when its stored release frame comes.
 * Both tasks work on a local copy of the scratch and write it back when they carry on into another
 * tick.
 */
#include "actions/restarttasks.h"

#include <cmath>
#include <cstring>

#include "actions/keeper_markers.h"
#include "actions/playeranim.h"
#include "actions/receive.h"
#include "actions/tasks.h"
#include "anim/actor.h"
#include "anim/seq_bank.h"
#include "anim/seq_setup.h"
#include "match/ball.h"
#include "match/controller.h"
#include "match/kicks.h"
#include "match/matchevent.h"
#include "match/pitch.h"
#include "match/playerhelpers.h"
#include "match/records.h"
#include "match/rules.h"
#include "match/services.h"
#include "platform/config.h"
#include "platform/mathutil.h"

namespace {

constexpr float kTwoPi = 6.28318530717958647692f;
// Headings are fractions of a full turn, 0 pointing along +z and 0.25 along +x, so this is -70
// degrees.
constexpr float kBaseHeading = -7.0f / 36.0f;
constexpr float kDefaultBallDistance = 24.0f;
constexpr std::int32_t kDefaultFlight = 30;
constexpr std::int32_t kSettleTicks = 10;
constexpr std::int32_t kComputerThrowWait = 90;
constexpr std::int32_t kComputerAimWait = 251;
constexpr float kFarFromBall = 2400.0f;
constexpr float kThrowMin = 240.0f;
constexpr float kThrowMax = 2400.0f;
constexpr float kInsideForAim = 240.0f;
constexpr float kInsideForThrow = 32.0f;
constexpr float kShortestThrow = 384.0f;
constexpr float kReceiverReach = 240.0f;
constexpr float kRestartReceiverReach = 384.0f;
constexpr std::uint32_t kFlagWalking = PLAYER_WALKING_TO_RESTART;
constexpr std::uint32_t kFlagThrowing = 0x80;
constexpr std::int32_t kThrowDeadlineSeconds = 30;
constexpr std::int32_t kOnlineExtraSeconds = 10;

// Brings a heading into the range from -0.5 up to, but not including, 0.5. fmod keeps the sign of
// its input, hence the extra turn for negative results: 0.75 becomes 0.25 and then -0.25, while
// -0.75 becomes -0.25, 0.75 and then 0.25.
float wrapTurn(float h) {
  float r = std::fmod(h + 0.5f, 1.0f);
  if (r < 0.0f) r += 1.0f;
  return r - 0.5f;
}

// A negative distance moves backwards along the heading, which KICKOFF_spots uses to stand the
// taker behind the ball. The height is copied from the starting point.
void along(const float* from, float heading, float distance, float out[3]) {
  out[0] = from[0] + distance * std::sin(kTwoPi * heading);
  out[1] = from[1];
  out[2] = from[2] + distance * std::cos(kTwoPi * heading);
}

// The inverse of along(): x goes first into atan2 because heading 0 is +z. The result lies between
// -0.5 and 0.5 turns.
float headingTo(const float* from, const float* to) {
  return std::atan2(to[0] - from[0], to[2] - from[2]) / kTwoPi;
}

float groundDistance(const float* a, const float* b) {
  const float dx = a[0] - b[0], dz = a[2] - b[2];
  return std::sqrt(dx * dx + dz * dz);
}

// Null until RESTART_setLinkQuery is called, and null counts as no active link.
bool (*g_linkActive)() = nullptr;

bool isHuman(const PlayerRecord* p) { return p && p->controller; }
bool sideHasHumans(const PlayerRecord* p) { return p && p->team && p->team->humanCount > 0; }

// The player's controller went down on one of the kick buttons (pass, shot,
// smart pass, lob) this tick.
bool kickButtonPressed(const PlayerRecord* p) {
  if (!isHuman(p)) return false;
  // Relies on the four kick buttons having consecutive slots from PAD_FIRST_BUTTON.
  for (int slot = PAD_FIRST_BUTTON; slot < PAD_FIRST_BUTTON + 4; ++slot)
    if (CONTROLLER_wasPressed(p->controller, slot)) return true;
  return false;
}

Animation::SequenceBank* bank() { return Animation::GlobalSequenceBank(); }

// Null when there is no bank, no such name, or the entry is of another type. The type check has to
// come before the cast, since the bank also holds other kinds of entry such as blend sets.
const Animation::Sequence* clipNamed(const char* name) {
  Animation::SequenceBank* b = bank();
  const Animation::SequenceBankEntry* e = b ? b->FindByName(name) : nullptr;
  return e && e->GetType() == Animation::kEntrySequence ? static_cast<const Animation::Sequence*>(e) : nullptr;
}

// Does nothing without a player, actor or clip, so callers can pass on the result of clipNamed
// unchecked.
void playClip(PlayerRecord* p, const Animation::Sequence* clip, float heading, float blend,
              Animation::UpdateCallback callback = nullptr, std::uintptr_t data = 0) {
  if (p && p->actor && clip) p->actor->PlayClip(clip, heading, 1.0f, 0.0f, blend, false, callback, data, 0);
}

// Puts the player at the point at once, facing the heading, walking on the spot.
void standAt(PlayerRecord* p, const float at[3], float heading) {
  Animation::KOVAActor* a = p->actor;
  if (!a) return;
  const float ground[3] = {at[0], 0.0f, at[2]};
  a->SetPosition(ground);
  // The previous position is overwritten too, so that code comparing the two does not take the
  // jump for movement.
  std::memcpy(a->previousPosition, ground, sizeof ground);
  a->SetHeading(heading);
  PLAYERANIM_playMoveGroup(a, "PLAYER_WALK_MG", 0.0f, 0.0f);
  a->SetMoveTarget(ground, true);
  a->SetFacingTarget(heading);
}

// A controller comes to the player from his farthest human-controlled team-mate.
void takeControlFromFarthestHuman(PlayerRecord* p) {
  // Returns at once if he already has a controller or the side has no humans, so the tasks can
  // call this on every tick.
  if (!p || p->controller || !sideHasHumans(p)) return;
  const TeamRecord& t = *p->team;
  const float* at = PLAYER_getPosition(p);
  PlayerRecord* far = nullptr;
  // Starting below zero lets a team-mate standing on the very same spot still be chosen.
  float farD = -1.0f;
  for (int i = 0; i < t.playerCount && i < TEAM_PLAYERS; ++i) {
    PlayerRecord* q = t.players[i];
    if (!q || q == p || !q->controller) continue;
    const float d = groundDistance(at, PLAYER_getPosition(q));
    if (d > farD) {
      far = q;
      farD = d;
    }
  }
  if (far) PLAYER_handOverControl(far, p, true, 0);
}

// The side's player nearest the point (other than the one excluded), with his distance.
PlayerRecord* nearestTeammate(const PlayerRecord* p, const float* point, const PlayerRecord* excluded, float* distance) {
  // With no candidate this returns null and a distance of 1e15, which fails any reach test by a
  // caller. A null exclusion lets the player himself be found, and on a tie the lower index wins.
  PlayerRecord* best = nullptr;
  float bestD = 1e15f;
  if (p && p->team)
    for (int i = 0; i < p->team->playerCount && i < TEAM_PLAYERS; ++i) {
      PlayerRecord* q = p->team->players[i];
      if (!q || q == excluded) continue;
      const float d = groundDistance(point, PLAYER_getPosition(q));
      if (d < bestD) {
        best = q;
        bestD = d;
      }
    }
  if (distance) *distance = bestD;
  return best;
}

// Limits x and z to a rectangle the given distance inside the lines. The height is left alone.
void clampInside(float p[3], float inside) {
  const float hw = g_pitch.halfWidth - inside, hl = g_pitch.halfLength - inside;
  p[0] = p[0] > hw ? hw : (p[0] < -hw ? -hw : p[0]);
  p[2] = p[2] > hl ? hl : (p[2] < -hl ? -hl : p[2]);
}

// --- Scratch ----------------------------------------------------------------------------

// The scratch holds no pointers (it is part of the state hash): players by
// their index + 1, 0 for none.
PlayerRecord* playerOf(std::int32_t word) {
  // Word 1 is g_players[0]. Zero, negative and too large words all give null.
  return word > 0 && word <= MATCH_PLAYERS ? &g_players[word - 1] : nullptr;
}
std::int32_t wordOf(const PlayerRecord* p) { return p ? MATCH_playerIndex(p) + 1 : 0; }

// Both kick-off tasks use this one layout, so the taker can load, change and store his partner's
// copy.
struct KickOffScratch {
  std::int32_t partner;
  // An absolute frameCounter value, not a length.
  std::int32_t contactFrame;
  std::int32_t launchStamp;  // the partner's
};

struct ThrowInScratch {
  std::int32_t deadline;  // elapsed clock seconds
  std::int32_t releaseFrame;
  float aim[3];
  std::int32_t focus;
};

// Returns a copy, so changes are lost unless store() follows. The bytes are copied raw, so T must
// stay trivially copyable, and the assert stops it outgrowing the scratch.
template <class T>
T scratchOf(const PlayerRecord* p) {
  static_assert(sizeof(T) <= sizeof p->taskScratch);
  T s{};
  std::memcpy(&s, p->taskScratch, sizeof s);
  return s;
}
template <class T>
void store(PlayerRecord* p, const T& s) {
  std::memcpy(p->taskScratch, &s, sizeof s);
}

// --- Throw-in helpers -------------------------------------------------------------------------

const float* aimPoint() { return g_matchState.aimCursor; }

// Commits to the throw. A human's aim must be put in s.aim by the caller, while a computer's is
// chosen here. State 6 then starts the clip on the next call, which works only if the caller
// stores s afterwards.
void throwNow(PlayerRecord* p, ThrowInScratch& s) {
  g_matchState.restartKicker = g_ball.owner;
  PlayerRecord* owner = g_ball.owner;
  MATCHEVENT_broadcast(EVENT_THROW_IN_TAKEN, &owner, static_cast<int>(sizeof owner));
  g_clock.throwInCountdown = 50;
  g_matchState.throwInTaker = p;
  g_matchState.restartControl = 0;
  if (!isHuman(p)) {
    THROWIN_chooseComputerAim(p, s.aim);
    // The computer's point is only a rough wish: the aim moves onto the team-mate closest to it,
    // and stays on the raw point if there is none.
    if (PlayerRecord* cell = nearestTeammate(p, s.aim, p, nullptr)) {
      const float* at = PLAYER_getPosition(cell);
      s.aim[0] = at[0];
      s.aim[2] = at[2];
    }
  }
  p->taskState = 6;
}

}  // namespace

void RESTART_setLinkQuery(bool (*active)()) { g_linkActive = active; }

bool RESTART_linkActive() { return g_linkActive && g_linkActive(); }

// The config value gives the online time limits without a link.
bool RESTART_onlineDeadlines() { return RESTART_linkActive() || CONFIG_getInt("FORCE_ONLINE_BE_MODE") != 0; }

// --- Kick-off -----------------------------------------------------------------------------

KickOffGeometry KICKOFF_geometry() {
  // Starts from defaults that the clip's properties replace where present. The headings are
  // relative to the base heading, which callers add.
  KickOffGeometry g{};
  g.ballDistance = kDefaultBallDistance;
  g.contact = RESTART_DEFAULT_CONTACT_TICKS;
  g.launchFrames = RESTART_DEFAULT_CONTACT_TICKS + kDefaultFlight;
  g.takerClip = clipNamed("KICKOFF_01");
  if (!g.takerClip) return g;
  if (const Animation::SequenceProperty* p27 = g.takerClip->GetProperty27()) {
    g.ballHeading = p27->F32At(4);
    g.ballDistance = static_cast<float>(p27->U16At(8));
  }
  if (const Animation::SequenceProperty* p28 = g.takerClip->FindProperty(28)) {
    g.hasContact = true;
    // The property's own time is the moment of contact, and launchFrames is on the same count, so
    // their difference is the ball's flight.
    g.contact = p28->time;
    g.launchFrames = p28->S32At(8);
    g.kickHeading = p28->F32At(12);
    g.kickDistance = static_cast<float>(p28->U16At(16));
  }
  // A taker clip can only have come from an existing bank, so bank() is not null here.
  const Animation::SequenceBankEntry* partner = bank()->FindByName("KICKOFF_01_2");
  if (partner) {
    float direction = 0.0f;
    bank()->GetEntryOffset(g.takerClip, partner, &g.partnerDistance, &direction);
    g.partnerHeading = bank()->GetEntryHeadingDelta(g.takerClip, partner);
  }
  return g;
}

// The two sides kick off half a turn apart: a non-zero direction gives -7/36 + 1/2 = 11/36, or 110
// degrees. A player without a team gets the unturned heading.
float KICKOFF_baseHeading(const PlayerRecord* taker) {
  const bool up = taker && taker->team && taker->team->direction != 0;
  return up ? wrapTurn(kBaseHeading + 0.5f) : kBaseHeading;
}

// Works outwards from the ball: the taker stands ballDistance behind it, and the partner is placed
// from the taker. Taker and partner each call this for themselves and agree because only the ball
// and their team's direction matter.
void KICKOFF_spots(const PlayerRecord* taker, float takerSpot[3], float partnerSpot[3]) {
  const KickOffGeometry g = KICKOFF_geometry();
  const float b = KICKOFF_baseHeading(taker);
  const float ball[3] = {g_ball.position[0], 0.0f, g_ball.position[2]};
  along(ball, g.ballHeading + b, -g.ballDistance, takerSpot);
  along(takerSpot, b + g.partnerHeading, g.partnerDistance, partnerSpot);
}

// Finds a partner only once he has been given the partner task. With null the taker kicks off
// alone.
PlayerRecord* KICKOFF_findPartner(const PlayerRecord* taker) {
  if (!taker || !taker->team) return nullptr;
  const TeamRecord& t = *taker->team;
  for (int i = 0; i < t.playerCount && i < TEAM_PLAYERS; ++i)
    if (t.players[i] && t.players[i] != taker && t.players[i]->taskId == TASK_KICK_OFF_PARTNER) return t.players[i];
  return nullptr;
}

void KICKOFF_takerTask(PlayerRecord* p) {
  if (!p) return;
  if (g_matchState.phase != PHASE_KICK_OFF) {
    PLAYER_endTask(p);
    return;
  }
  takeControlFromFarthestHuman(p);
  KickOffScratch s = scratchOf<KickOffScratch>(p);
  const float b = KICKOFF_baseHeading(p);
  switch (p->taskState) {
    case 0: {
      float spot[3], partnerSpot[3];
      KICKOFF_spots(p, spot, partnerSpot);
      standAt(p, spot, b);
      BALL_setOwner(p, 0);
      if (p->team && p->team->playerCount > 1) g_matchState.restartKicker = p;
      p->flags |= kFlagWalking;
      p->taskState = 1;
      break;
    }
    case 1: {
      p->flags &= ~kFlagWalking;
      takeControlFromFarthestHuman(p);
      // The ticks count from the end of the restart's set-up.
      if ((g_matchState.flags & MATCH_RESTART_SET_UP) != 0) {
        p->taskFrame = 0;
        break;
      }
      const std::int32_t since = p->taskFrame;
      // No kick-off happens in these first ticks, not even on a button press.
      if (since < kSettleTicks) break;
      // A computer taker goes when the count reaches his wait, a human one tick after it passes
      // unless he presses first.
      const std::int32_t wait = !isHuman(p)                 ? KICKOFF_COMPUTER_TICKS
                                : RESTART_onlineDeadlines() ? KICKOFF_HUMAN_ONLINE_TICKS
                                                            : KICKOFF_HUMAN_TICKS;
      // A human taker kicks off with a kick button, or at his timeout.
      if (isHuman(p) ? since <= wait && !kickButtonPressed(p) : since < wait) break;
      // Falling through starts the clips on the same tick as the button press or timeout.
      p->taskState = 2;
      [[fallthrough]];
    }
    case 2: {
      const KickOffGeometry g = KICKOFF_geometry();
      PlayerRecord* partner = KICKOFF_findPartner(p);
      s.partner = wordOf(partner);
      playClip(p, g.takerClip, b, 6.0f);
      // The partner travels as callback data, so that the callback can check his task and start
      // his trap.
      if (partner)
        playClip(partner, clipNamed("FK_STAND"), partner->actor ? partner->actor->GetFacing() : b, 6.0f,
                 KICKOFF_partnerClipCallback, reinterpret_cast<std::uintptr_t>(partner));
      s.contactFrame = g_clock.frameCounter + g.contact;
      p->taskState = 3;
      break;
    }
    // Runs on every tick from state 3 but does nothing until the contact frame, so the kick
    // follows the frame counter and not a signal from the clip.
    default: {
      if (g_clock.frameCounter < s.contactFrame) break;
      const KickOffGeometry g = KICKOFF_geometry();
      float point[3];
      float spot[3], partnerSpot[3];
      KICKOFF_spots(p, spot, partnerSpot);
      // Without a contact property there is no kick direction, so the ball is sent to the
      // partner's spot.
      if (g.hasContact)
        along(g_ball.position, b + g.kickHeading, g.kickDistance, point);
      else
        std::memcpy(point, partnerSpot, sizeof point);
      point[1] = 0.0f;
      // A clip with contact 12 and launchFrames 40 gives a flight of 28 ticks. With both defaults
      // the contact cancels out and 30 is left.
      const std::int32_t flight = g.launchFrames - g.contact;
      BALL_kickToPoint(p, point, flight > 0 ? flight : kDefaultFlight, 0);
      const std::int32_t launch = g_ball.launchCount;
      PlayerRecord* partner = playerOf(s.partner);
      if (partner && partner->taskId == TASK_KICK_OFF_PARTNER) {
        KickOffScratch ps = scratchOf<KickOffScratch>(partner);
        // The partner's task ends when the launch count differs from his stamp. Renewing the stamp
        // with this launch keeps the kick-off itself from ending it, so the next launch does.
        ps.launchStamp = launch;
        store(partner, ps);
      }
      p->touchLaunchCount = launch;
      BALL_setLastTouchKind(TOUCH_ANIMATION);
      // Tells listeners whether the clock still stands at zero.
      const std::int32_t first = g_clock.elapsedSeconds == 0 ? 1 : 0;
      MATCHEVENT_broadcast(EVENT_KICK_OFF_TAKEN, &first, static_cast<int>(sizeof first));
      MATCHEVENT_broadcast(EVENT_PLAY_ON);
      BALL_releaseOwner(p, false);
      if (partner) {
        BALL_setControllingPlayer(partner);
        // A human taker passes his controller on to the partner. If the partner still has none,
        // the farthest human team-mate gives up his.
        if (!partner->controller && p->controller) PLAYER_handOverControl(p, partner, true, 0);
        takeControlFromFarthestHuman(partner);
      }
      PLAYER_endTask(p);
      // Holds the taker for what is left of the clip after contact: a length of 41 with contact at
      // 12 leaves 29 ticks.
      const std::int32_t hold = SEQUENCE_lengthAfter(g.takerClip) - g.contact;
      PLAYER_setTask(p, TASK_HOLD, false, false, hold > 0 ? hold : 0, 0);
      // Returns without the store below, so old kick-off values are not written over the new
      // task's scratch.
      return;
    }
  }
  store(p, s);
}

void KICKOFF_partnerTask(PlayerRecord* p) {
  if (!p) return;
  KickOffScratch s = scratchOf<KickOffScratch>(p);
  if (p->taskState == 0) {
    float spot[3], partnerSpot[3];
    KICKOFF_spots(p, spot, partnerSpot);
    standAt(p, partnerSpot, wrapTurn(KICKOFF_baseHeading(p) + KICKOFF_geometry().partnerHeading));
    // Stamped with the present count, so that only a launch from now on can end the wait. Later
    // ticks do not store the scratch, which leaves the taker's new stamp in place.
    s.launchStamp = g_ball.launchCount;
    p->taskState = 1;
    store(p, s);
    return;
  }
  if (g_ball.launchCount != s.launchStamp) {
    PLAYER_endTask(p);
    PLAYER_setTask(p, TASK_BASE, false, false, 0, 0);
  }
}

Animation::SequenceInstance* KICKOFF_partnerClipCallback(Animation::ActorAnimHandleList*, Animation::SequenceInstance*,
                                                         Animation::RootSwitch*, std::uintptr_t data) {
  auto* p = reinterpret_cast<PlayerRecord*>(data);
  // The task may have changed while the clip ran, and its scratch would then no longer hold a
  // KickOffScratch, so this test must come before the stamp is read.
  if (!p || p->taskId != TASK_KICK_OFF_PARTNER) return nullptr;
  if (scratchOf<KickOffScratch>(p).launchStamp != g_ball.launchCount) return nullptr;
  Animation::SequenceInstance* next = nullptr;
  RECEIVE_startThrowInTrap(&next, p, clipNamed("FK_STAND"));
  return next;
}

std::int32_t SEQUENCE_lengthAfter(const Animation::Sequence* clip) {
  // Rounds a part tick up, so the clip is not cut short. A null clip has length 0.
  return clip ? static_cast<std::int32_t>(std::ceil(clip->GetEndTime())) : 0;
}

// --- Throw-in -------------------------------------------------------------------------------

void THROWIN_setReceiverNear(PlayerRecord* taker, const float point[3]) {
  // Leaves the present receiver unchanged when no team-mate is within 384 of the point.
  float d = 0.0f;
  PlayerRecord* q = nearestTeammate(taker, point, taker, &d);
  if (q && d <= kRestartReceiverReach) g_matchState.restartReceiver = q;
}

// Near one end of the pitch the throw goes along the line, elsewhere across it. The point found
// first mainly gives a direction: its distance is then held between 240 and 2400, and the result
// is moved at least 240 inside the lines.
void THROWIN_chooseComputerAim(const PlayerRecord* taker, float aim[3]) {
  const float* at = PLAYER_getPosition(taker);
  const float hl = g_pitch.halfLength, hw = g_pitch.halfWidth;
  const bool attacksUp = taker && taker->team && taker->team->direction == 0;
  aim[1] = 0.0f;
  aim[0] = static_cast<float>(static_cast<std::int32_t>(MATH_simRandom() % 960u) - 480);
  if (attacksUp && at[2] > 960.0f) {
    // Deliberately far off the pitch: with a half length of 2000 and the thrower at z 1000 this
    // gives 6000, and the distance limit and clamp below bring it back.
    aim[2] = 2.0f * (hl + at[2]);
  } else if (!attacksUp && at[2] < -960.0f) {
    aim[2] = 2.0f * (at[2] - hl);
  } else {
    const float line = at[0] >= 0.0f ? 1.0f : -1.0f;
    // Replaces the first roll with a point up to 719 in from the thrower's own touchline. From 48
    // outside the line, a roll of 0 is only 48 away, is stretched to 240 and so lies 192 inside,
    // and the clamp then makes that 240.
    aim[0] = line * (hw - static_cast<float>(MATH_simRandom() % 720u));
    aim[2] = at[2];
  }
  float d = groundDistance(at, aim);
  const float h = headingTo(at, aim);
  d = d < kThrowMin ? kThrowMin : (d > kThrowMax ? kThrowMax : d);
  along(at, h, d, aim);
  aim[1] = 0.0f;
  clampInside(aim, kInsideForAim);
}

// Keeps the direction of the aim but throws at least 384, so a close aim is overshot. Returns the
// flight in ticks, with the fraction dropped: an aim 200 away is thrown 384 and takes 8 + 15 = 23,
// and one 1010 away takes 8 + 40 = 48.
std::int32_t THROWIN_throwTarget(const float ball[3], const float aim[3], float target[3]) {
  float d = groundDistance(ball, aim);
  if (d < kShortestThrow) d = kShortestThrow;
  const float from[3] = {ball[0], 0.0f, ball[2]};
  along(from, headingTo(ball, aim), d, target);
  target[1] = 0.0f;
  return 8 + static_cast<std::int32_t>(0.04f * d);
}

void THROWIN_task(PlayerRecord* p) {
  if (!p) return;
  Animation::KOVAActor* a = p->actor;
  ThrowInScratch s = scratchOf<ThrowInScratch>(p);
  const std::int32_t phase = g_matchState.phase;
  if (p->taskState < 6) takeControlFromFarthestHuman(p);
  // Goes on only in open play or in the phase that matches the current sub-phase, and stops if a
  // set piece is under way.
  if ((phase != PHASE_IN_PLAY && phase != g_matchState.subPhase) || (g_matchState.flags & MATCH_SET_PIECE_UNDER_WAY)) {
    PLAYER_endTask(p);
    return;
  }
  const float* at = PLAYER_getPosition(p);
  // Until the release state the ball is tied to the thrower again on every tick. State 7 must stay
  // outside this block, because it clears the carrier and lets the ball go.
  if (p->taskState < 7) {
    if (a && a->pendingClip == nullptr && !a->IsStateFlagSet()) {
      Animation::SequenceBank* b = bank();
      const Animation::SequenceBankEntry* e = b ? b->FindByName("THROW_IN_COMP") : nullptr;
      if (e && e->GetType() == Animation::kEntryBlendSet)
        playClip(p, static_cast<const Animation::SequenceBlendSet*>(e)->Pick(5.0f), a->GetFacing(), 1.0f);
    }
    if (g_ball.owner != p) BALL_setOwner(p, 1);
    g_ball.carrier = p;
    p->flags |= kFlagThrowing;
  }
  // A human taker's aim follows his stick until he throws.
  if (p->controller && p->taskState > 1 && p->taskState < 6) SETPIECEAIM_update(p);
  // Faces across the pitch: on the positive x side -0.25 points towards negative x.
  if (p->taskState < 6 && a) a->SetFacingTarget(at[0] >= 0.0f ? -0.25f : 0.25f);
  switch (p->taskState) {
    case 0: {
      p->flags |= kFlagWalking;
      s.deadline = 0;
      const float* spot = g_ball.restartSpot;
      // Only the sign of the restart spot's x matters. It picks the touchline, and the thrower
      // stands 48 outside it.
      const float target[3] = {(spot[0] >= 0.0f ? 1.0f : -1.0f) * (g_pitch.halfWidth + 48.0f), spot[1], spot[2]};
      if (a) {
        // On the line at once, facing across the pitch.
        const float line[3] = {target[0], 0.0f, target[2]};
        a->SetPosition(line);
        std::memcpy(a->previousPosition, line, sizeof line);
        a->SetMoveTarget(line, true);
        a->SetDesiredSpeed(0.0f);
      }
      std::memcpy(g_matchState.aimCursor, target, sizeof target);
      g_matchState.cameraFocus = at;
      p->flags &= ~PLAYER_TASK_SWITCHED;
      p->taskState = 1;
      break;
    }
    case 1:
      // A human taker's aim starts facing into the pitch.
      if (p->controller) SETPIECEAIM_begin(p, at[0] >= 0.0f ? -0.25f : 0.25f, true);
      p->flags &= ~kFlagWalking;
      p->throwInWord = 1;
      // A human taker's throw waits for his release (the user actions clear the word).
      if (isHuman(p)) g_matchState.restartControl = 1;
      // Counted in clock seconds, not ticks: at 100 elapsed the throw is forced at 130, or at 140
      // with the online limits.
      s.deadline =
          g_clock.elapsedSeconds + kThrowDeadlineSeconds + (RESTART_onlineDeadlines() ? kOnlineExtraSeconds : 0);
      p->taskState = 2;
      break;
    case 2:
      if ((g_matchState.flags & MATCH_RESTART_SET_UP) != 0) {
        p->taskFrame = 0;
        break;
      }
      if (!isHuman(p) && p->taskFrame < kComputerThrowWait) break;
      // Starts the count again, so that the wait in state 5 does not include the ticks spent here.
      p->taskFrame = 0;
      // The tests above rely on the order of the numbers: below 6 the throw is still undecided,
      // and below 7 the ball is still held. A new state has to fit that order.
      p->taskState = 5;
      break;
    case 5:
      if (!isHuman(p)) {
        float d = 0.0f;
        nearestTeammate(p, g_ball.position, nullptr, &d);
        if (d >= kFarFromBall && p->taskFrame < kComputerAimWait) break;
        throwNow(p, s);
      } else if (sideHasHumans(p) && g_clock.elapsedSeconds >= s.deadline) {
        // At the deadline the throw goes to wherever the cursor stands, and a team-mate near that
        // point is made the restart receiver.
        std::memcpy(s.aim, aimPoint(), sizeof s.aim);
        THROWIN_setReceiverNear(p, s.aim);
        throwNow(p, s);
      } else if (p->throwInWord == 0 || g_matchState.restartControl == 0) {
        std::memcpy(s.aim, aimPoint(), sizeof s.aim);
        throwNow(p, s);
      }
      break;
    case 6: {
      clampInside(s.aim, kInsideForThrow);
      g_matchState.focusPlayer = nearestTeammate(p, s.aim, p, nullptr);
      s.focus = wordOf(g_matchState.focusPlayer);
      const Animation::Sequence* clip = clipNamed("KI_THROW_IN");
      playClip(p, clip, headingTo(at, s.aim), 6.0f);
      std::int32_t release = KEEPER_getReleaseFrame(clip);
      // The frame read from the clip counts only if the clip has property 12 or 1. Otherwise the
      // default contact time is used.
      if (!clip || (!clip->FindProperty(12) && !clip->FindProperty(1))) release = RESTART_DEFAULT_CONTACT_TICKS;
      s.releaseFrame = g_clock.frameCounter + release;
      p->taskState = 7;
      break;
    }
    case 7: {
      if (g_clock.frameCounter < s.releaseFrame) break;
      clampInside(s.aim, kInsideForThrow);
      // Chosen again at the release, since players have moved while the clip was running.
      PlayerRecord* focus = nearestTeammate(p, s.aim, p, nullptr);
      g_matchState.focusPlayer = focus;
      s.focus = wordOf(focus);
      if (g_ball.carrier == p) g_ball.carrier = nullptr;
      float target[3];
      const std::int32_t frames = THROWIN_throwTarget(g_ball.position, s.aim, target);
      // Measured from the landing point and not the aim, as the minimum throw can carry the ball
      // past the aim. With nobody within 240 the throw has no named receiver.
      PlayerRecord* receiver =
          focus && groundDistance(PLAYER_getPosition(focus), target) <= kReceiverReach ? focus : nullptr;
      RECEIVE_kickFirstTime(p, target, frames, receiver, 1);
      BALL_setLastTouchKind(TOUCH_SET_PIECE);
      p->touchLaunchCount = g_ball.launchCount;
      BALL_releaseOwner(p, false);
      p->flags &= ~kFlagThrowing;
      p->taskState = 8;
      break;
    }
    default: {
      // The ball's flag 0x40 is never set: nothing holds the end of the throw.
      if (phase == PHASE_IN_PLAY || phase == PHASE_OFFSIDE) break;
      // The throw starts outside the line, so it is not over until the ball is on the pitch. The
      // free-kick phase does not wait for this.
      const bool inside = FIELD_isOnPitch(g_ball.position);
      if (!inside && phase != PHASE_FREE_KICK) break;
      MATCHEVENT_broadcast(phase == PHASE_SHOOT_OUT_KICK ? EVENT_SHOOT_OUT_KICK_TAKEN : EVENT_PLAY_ON);
      PLAYER_endTask(p);
      PLAYER_setTask(p, TASK_BASE, false, false, 0, 0);
      // The payload is the pointer itself, so listeners get its address and size. By now the
      // thrower is already back on the base task.
      MATCHEVENT_broadcast(EVENT_THROW_IN_DONE, &p, static_cast<int>(sizeof p));
      return;
    }
  }
  // Reached by each state that breaks out above, and needed to carry the deadline, aim and release
  // frame into the next tick.
  store(p, s);
}

// Kind 2 is struck as a kick, any other value as a pass. The receiver is given the arrival as an
// absolute frame, so 40 ticks from frame 1000 is 1040, and a kicker is never made his own
// receiver.
void PLAYER_setPieceKick(PlayerRecord* kicker, const float target[3], std::int32_t ticks, PlayerRecord* receiver,
                         std::int32_t kind) {
  if (!kicker || !target) return;
  if (kind == 2)
    BALL_kickToPoint(kicker, target, ticks, 0);
  else
    BALL_passToPoint(kicker, target, ticks, 0.0f, 0, false, false);
  if (receiver && receiver != kicker) RECEIVE_setPendingReceiver(receiver, g_clock.frameCounter + ticks, target);
}
