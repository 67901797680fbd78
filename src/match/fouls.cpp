/*
 * Judges reported challenges and received passes, and runs the rule states that follow. A
 * challenge fills the foul record and ends in play on, an advantage watch or an award; the award
 * leads to the foul call, where cards are shown. Offside works in two halves: a snapshot when the
 * ball is let go, and a check against it when a player receives the ball. The steps hand data on
 * through the shared foul record, offside records and match state rather than through event
 * payloads, so the foul record must be filled before an award is broadcast.
 */
#include "match/fouls.h"

#include <cmath>
#include <cstring>

#include "anim/actor.h"
#include "match/ball.h"
#include "match/census.h"
#include "match/ballpredict.h"
#include "match/foulreport.h"
#include "match/match.h"
#include "match/matchevent.h"
#include "match/officials.h"
#include "match/pitch.h"
#include "match/playerhelpers.h"
#include "match/records.h"
#include "match/rules.h"
#include "match/services.h"
#include "match/controller.h"
#include "match/stats.h"
#include "match/subs.h"
#include "platform/calllog.h"
#include "platform/config.h"
#include "platform/mathutil.h"

namespace {

constexpr float kTurn = 1.0f;
// 30 degrees, and kGlancing below is 45; both are compared with an angle between 0 and 0.5 turns.
constexpr float kFromBehind = 1.0f / 12.0f;
constexpr float kGlancing = 0.125f;
// Weight of the strict value in a blended limit; the lenient value gets the remaining quarter.
constexpr float kBlend = 0.75f;
constexpr float kPreventedPenaltyDistance = 1008.0f;
constexpr float kMarginalMargin = 32.0f;
// Negative, so a recorded player who has since dropped less than 80 behind the line can still be
// called.
constexpr float kStillOffsideMargin = -80.0f;
constexpr float kAdvantageOpponentDistance = 320.0f;
// Who has the ball is not looked at before tick 20, and an undecided watch ends in the award once
// the count passes 60.
constexpr std::uint32_t kAdvantageFirstLook = 20;
constexpr std::uint32_t kAdvantageLongest = 60;
// A pass due this many frames ahead or more is not judged yet.
constexpr std::int32_t kAdvantageArrivalHorizon = 100;
constexpr std::uint32_t kCardShowTicks = 30;

// The last two values, the blended limits, start at 0 and are filled by RULES_resetOfficiating,
// which has to run before the first judgement.
OfficiatingLimits g_limits{0.25f, 1.0f / 24.0f, 17.0f / 72.0f, 0.125f, 0.0f, 0.0f};
OffsideRecord g_offside[OFFSIDE_RECORDS];

int sideOf(const PlayerRecord* p) { return MATCH_playerSide(p); }
bool validSide(int side) { return side == 0 || side == 1; }
int strictness() { return CONFIG_getInt("REFEREE_STRICTNESS"); }
bool bookingsOn() { return CONFIG_getInt("OPTIONS/BOOKINGS") != 0; }
bool isKeeper(const PlayerRecord* p) { return p && p->role == 0; }
bool noFoulCalls() { return CONFIG_getInt("REFCALL_NO_FOUL") == 1; }
int practice() { return g_matchState.practiceMode; }

// Maps a heading to [-0.5, 0.5). The result of fmod keeps the sign of its argument, hence the
// extra turn for negatives: 0.75 becomes 1.25, then 0.25, then -0.25.
float wrapTurn(float h) {
  float r = std::fmod(h + 0.5f, kTurn);
  if (r < 0.0f) r += kTurn;
  return r - 0.5f;
}

float facingOf(const PlayerRecord* p) { return p && p->actor ? p->actor->GetFacing() : 0.0f; }
float moveDirectionOf(const PlayerRecord* p) { return p && p->actor ? p->actor->GetMoveDirection() : 0.0f; }

// The keeper is in possession of the ball in his hands.
bool keeperHolding(const PlayerRecord* p) {
  return isKeeper(p) && g_ball.owner == p && (g_ball.flags & BALL_IN_HANDS) != 0;
}

// An invalid side counts 0 players, for which RULES_spareBookedPlayer returns false, as it does
// for a full team.
std::int32_t playersOf(int side) { return validSide(side) ? g_teams[side].playerCount : 0; }

// The z sign of the goal the side attacks.
float attackedEnd(int side) { return g_teams[side].direction == 0 ? 1.0f : -1.0f; }

// Beyond length / 6 from the centre line toward the goal the side attacks.
bool inAttackingThird(int side, const float* p) {
  // The sign makes the attacked direction positive for both sides. A half is length / 2 long, so
  // starting length / 6 from the centre leaves exactly the last third.
  return validSide(side) && p[2] * attackedEnd(side) > g_pitch.length / 6.0f;
}

void clampedSpot(const float* from, float out[3]) {
  out[0] = from[0];
  out[1] = 0.0f;
  out[2] = from[2];
  FIELD_clampToPitch(out);
}

// Stops the current rule state from running again; RULES_onBallReceived also reads the null as the
// advantage watch being over.
void clearStateFunction() { g_rules.stateFunction = nullptr; }

// The tick count restarts with the step, so the waits in stateFoulCall are measured per step and
// not from the start of the state.
void nextStep(int step) {
  g_rules.step = step;
  g_rules.ticksInState = 0;
}

// Without a referee the origin stands in, so a caller can copy three floats without a null test.
const float* refereePosition() {
  static const float kOrigin[3] = {0.0f, 0.0f, 0.0f};
  return g_rules.referee ? g_rules.referee->BodyPosition() : kOrigin;
}

// The empty report is enough, because RULES_awardFoul does not read its argument and works from
// g_foulRecord.
void awardNow() {
  FoulReport none{};
  MATCHEVENT_broadcast(EVENT_FOUL_AWARDED, &none, static_cast<int>(sizeof none));
}

void playOn(const FoulReport* report) {
  if (report) MATCHEVENT_broadcast(EVENT_NO_FOUL, report, static_cast<int>(sizeof *report));
  MATCHEVENT_broadcast(EVENT_PLAY_ON_AFTER_FOUL);
}

void watchAdvantage() {
  MATCHEVENT_broadcast(EVENT_ADVANTAGE_WATCH);
  RULES_setState(RULESTATE_ADVANTAGE);
}

// --- Advantage watch (state 17) ---------------------------------------------------

void playAdvantage() {
  // The report given to RULES_judgeFoul is not kept, so a new one is built from the foul record;
  // its headings and its forgive and head-on bytes stay 0.
  clearStateFunction();
  REFEREE_playGesture("REF_ADVANTAGE");
  FoulReport report{};
  report.offender = g_foulRecord.offender;
  report.victim = g_foulRecord.victim;
  report.foulType = g_foulRecord.foulType;
  report.intent = g_foulRecord.intent;
  playOn(&report);
}

// The ball crosses a line within two ticks while the fouled side would lose from it.
bool ballLeavingAgainstFouledSide(int fouled) {
  const BallState& b = g_ball;
  if (b.outOfPitchFrame == -1) return false;
  // Predicted frames are compared with the ticks since launch, and -1 means none is predicted. At
  // tick 40 a crossing at 41 or 42 counts, one at 40 or 43 does not.
  const std::int32_t ahead = b.outOfPitchFrame - b.ticksSinceLaunch;
  if (ahead <= 0 || ahead >= 3) return false;
  const bool ownHalf = validSide(fouled) && b.position[2] * attackedEnd(fouled) < 0.0f;
  const bool goalPassed = b.goalFrame != -1 && b.goalFrame <= b.ticksSinceLaunch;
  return ownHalf || goalPassed;
}

void stateAdvantage() {
  if (g_rules.firstTick) {
    g_rules.firstTick = 0;
    g_rules.step = 1;
  }
  const int fouled = sideOf(g_foulRecord.victim);
  // Tested before the minimum wait below, since the ball can leave the pitch before tick 20.
  if (ballLeavingAgainstFouledSide(fouled)) {
    awardNow();
    return;
  }
  const std::uint32_t ticks = g_rules.ticksInState;
  if (ticks < kAdvantageFirstLook) return;
  // The player judged is the ball's owner at the ball, or else the pending receiver at the point
  // where the pass arrives. For an owner, arrival stays at the current frame, so the horizon test
  // below always passes.
  PlayerRecord* player = g_ball.owner;
  float point[3];
  std::int32_t arrival = g_clock.frameCounter;
  if (player) {
    std::memcpy(point, g_ball.position, sizeof point);
  } else if (g_matchState.pendingReceiver.active && g_matchState.pendingReceiver.receiver) {
    const PendingReceiver& r = g_matchState.pendingReceiver;
    player = r.receiver;
    std::memcpy(point, r.arrival, sizeof point);
    arrival = r.arrivalFrame;
  }
  if (!player) {
    if (ticks > kAdvantageLongest) awardNow();
    return;
  }
  // An advantage through a player noted as offside is worth nothing, so the foul is given at once.
  if (RULES_isRecordedOffside(player)) {
    awardNow();
    return;
  }
  // Within the horizon a foul without a red card is settled on this tick: each path below ends in
  // advantage or award, and the ball being with the other side means award.
  if (arrival - g_clock.frameCounter < kAdvantageArrivalHorizon) {
    const MatchTeamQueries& q = MATCH_teamQueries();
    const int side = sideOf(player);
    const bool ours = side == fouled;
    if (ours && (q.isAreaClear(side, point) || q.cachedDecision(player, point))) {
      playAdvantage();
      return;
    }
    // With a red card due, only a clear area or a positive cached decision lets play run on;
    // otherwise the watch continues until it times out.
    if (g_foulRecord.card != 2) {
      if (ours && FIELD_isInPenaltyArea(point)) {
        playAdvantage();
        return;
      }
      if (ours && g_foulRecord.intent == 0) {
        playAdvantage();
        return;
      }
      if (ours && validSide(side)) {
        // Starts huge, so if the search writes no distance the nearest opponent counts as far
        // away.
        float distance = 1e15f;
        q.findNearestPlayer(point, &g_teams[1 - side], -1, &distance);
        // A foul in the attacking third is only given up for a ball that is still in that third; a
        // foul elsewhere needs just the free space.
        if (distance > kAdvantageOpponentDistance &&
            (!inAttackingThird(fouled, g_foulRecord.spot) || inAttackingThird(fouled, g_ball.position))) {
          playAdvantage();
          return;
        }
      }
      awardNow();
      return;
    }
  }
  // Reached while a pass is still too far off, or while a red card is due and no clear chance has
  // appeared.
  if (ticks > kAdvantageLongest) awardNow();
}

// --- Foul call (state 3) ------------------------------------------------------------

void refereeSignalsFoul() {
  Animation::KOVAActor* r = g_rules.referee;
  if (!r) return;
  const float* at = r->BodyPosition();
  // The angle is 0 toward positive z and 0.25 toward positive x. Only its sign matters: a ball 5
  // to the positive x side gives 0.25 and heading 0.25, one 5 to the other side gives -0.25 and
  // heading 0.75.
  const float h = wrapTurn(std::atan2(g_ball.position[0] - at[0], g_ball.position[2] - at[2]) / (2.0f * 3.14159265f));
  r->SetHeading(h > 0.0f ? 0.25f : 0.75f);
  REFEREE_playGesture("REF_FOULCALL");
}

// Books the card and settles a second yellow. The booked test has to come before STATS_addCard, or
// a first yellow could be taken for a second. A second yellow is counted as card 1, but the record
// is raised to 2, so it is logged as a red that is not straight.
void showCard() {
  FoulRecord& f = g_foulRecord;
  PlayerRecord* offender = f.offender;
  const int side = sideOf(offender);
  if (!offender || !validSide(side)) return;
  const std::int32_t id = offender->playerId;
  if (f.card == 1 && STATS_isBooked(offender)) {
    STATS_addCard(side, id, 1);
    f.card = 2;
    f.secondYellow = 1;
  } else {
    STATS_addCard(side, id, f.card);
  }
  std::int32_t seconds = 0;
  MATCH_getClock(&seconds, nullptr);
  STATS_logCard(side, id, f.card == 2, seconds, f.card == 2 && f.straightRed != 0);
}

// Runs in three steps: step 0 makes the call, steps 1 and 2 only wait. Each wait ends when its
// tick count passes 30 with a card, or 0 without one.
void stateFoulCall() {
  FoulRecord& f = g_foulRecord;
  const std::uint32_t wait = f.card != 0 ? kCardShowTicks : 0;
  if (g_rules.step == 0) {
    MATCH_setPhase(PHASE_FOUL, g_matchState.phaseSide);
    // Cleared before showCard, which may set it again, because the event code below depends on it.
    f.secondYellow = 0;
    refereeSignalsFoul();
    if (f.card != 0) showCard();
    g_matchState.focusPlayer = f.victim;
    MATCHEVENT_broadcast(EVENT_FOULED_PLAYER);
    FoulCalledEvent e{};
    // The second yellow is tested first: showCard has already raised its card to 2, so the red
    // test would otherwise report 4 instead of 3.
    e.code = f.secondYellow ? 3 : (f.card == 2 ? 4 : (f.card == 1 ? 2 : 1));
    const int offenderSide = sideOf(f.offender);
    e.offenderSide = offenderSide;
    // A card cools the offender's side: its part of the match + side > 1 booking test starts again
    // from 0, while the match's own temperature stays.
    if (f.card != 0 && validSide(offenderSide)) g_matchState.sideTemperature[offenderSide] = 0.0f;
    MATCHEVENT_broadcast(EVENT_FOUL_CALLED, &e, static_cast<int>(sizeof e));
    g_matchState.flags &= ~MATCH_RESTART_SET_UP;
    nextStep(1);
    return;
  }
  if (g_rules.step == 1) {
    if (g_rules.ticksInState > wait) nextStep(2);
    return;
  }
  if (g_rules.ticksInState <= wait) return;
  // Only notes that a sending off is due; the player is removed in stateSendingOff.
  if (f.card == 2) g_rules.sendingOffPending = 1;
  MATCHEVENT_broadcast(EVENT_SEQUENCE_MAY_END_CARD);
  if (f.card != 0 || f.penalty != 0) MATCHEVENT_broadcast(EVENT_SEQUENCE_MAY_END);
  clearStateFunction();
}

// --- Sending off (state 4) ----------------------------------------------------------

void handOverController(PlayerRecord* offender) {
  // Passes the offender's controller to the nearest team mate who has none. Squared ground
  // distances are enough for comparing, and if every team mate already has a controller nothing
  // changes.
  if (!offender || !offender->controller || !offender->team) return;
  const TeamRecord& t = *offender->team;
  const float* at = PLAYER_getPosition(offender);
  PlayerRecord* best = nullptr;
  float bestD = 0.0f;
  for (int i = 0; i < t.playerCount; ++i) {
    PlayerRecord* p = t.players[i];
    if (!p || p == offender || p->controller) continue;
    const float* q = PLAYER_getPosition(p);
    const float dx = q[0] - at[0], dz = q[2] - at[2];
    const float d = dx * dx + dz * dz;
    if (!best || d < bestD) {
      best = p;
      bestD = d;
    }
  }
  if (best) PLAYER_handOverControl(offender, best, true, 0);
}

void stateSendingOff() {
  clearStateFunction();
  PlayerRecord* offender = g_foulRecord.offender;
  const int side = sideOf(offender);
  if (!offender || !validSide(side)) return;
  // Has to precede the removal, while the offender is still with his team and holds his
  // controller.
  handOverController(offender);
  const bool playOn = SUBS_removePlayer(side, offender->playerId);
  // He leaves the pitch: no longer among his side's players, nothing moves
  // him again, so he is put off it where the substitutes stand.
  PLAYER_parkOffPitch(offender);
  // A false result from the removal means the side cannot go on: it forfeits and time is called.
  if (!playOn) {
    STATS_forfeit(side);
    MATCHEVENT_broadcast(EVENT_TIME_UP);
  }
}

// --- Offside call (state 5) ---------------------------------------------------------

void stateOffsideCall() {
  // The first tick only lowers the flag, so the call itself is made on the next one.
  if (g_rules.firstTick) {
    g_rules.firstTick = 0;
    return;
  }
  MATCH_setPhase(PHASE_OFFSIDE, g_matchState.phaseSide);
  PlayerRecord* offender = g_foulRecord.offender;
  const int side = sideOf(offender);
  const float* at = PLAYER_getPosition(offender);
  // RULES_judgeFoul passes the offender's own direction for the area he defends; the flipped value
  // here picks the area he attacks. His present position is tested, not the recorded spot.
  const bool inArea = validSide(side) && FIELD_isInSidePenaltyArea(g_teams[side].direction == 0 ? 1 : 0, at);
  MATCHEVENT_broadcastTriple(inArea ? OFFSIDE_CODE_IN_AREA : OFFSIDE_CODE, offender, g_foulRecord.victim);
  g_matchState.focusPlayer = offender;
  RefereePointsEvent e{};
  std::memcpy(e.refereePosition, refereePosition(), sizeof e.refereePosition);
  MATCHEVENT_broadcast(EVENT_REFEREE_POINTS, &e, static_cast<int>(sizeof e));
  clearStateFunction();
}

PlayerRecord* payloadPlayer(const void* payload) {
  return payload ? static_cast<const BallPlayerEvent*>(payload)->player : nullptr;
}

}  // namespace

// --- Public -------------------------------------------------------------------------

RuleStateFunction RULES_foulStateFunction(int state) {
  // Null tells the caller that the state does not belong to the foul states.
  switch (state) {
    case RULESTATE_FOUL_CALL: return stateFoulCall;
    case RULESTATE_SENDING_OFF: return stateSendingOff;
    case RULESTATE_OFFSIDE_CALL: return stateOffsideCall;
    case RULESTATE_ADVANTAGE: return stateAdvantage;
    default: return nullptr;
  }
}

void RULES_onFoulEvent(int id, const void* payload) {
  // Snapshots and judgements run in practice modes up to 2, offside checks in mode 0 only, and
  // awards in higher modes once the practice setup is done. REFCALL_NO_FOUL stops awards and
  // offside checks but not the judgement, so the foul record and temperatures still change.
  const int mode = practice();
  const std::int32_t phase = g_matchState.phase;
  switch (id) {
    case EVENT_BALL_LET_GO_RULES:
      if (mode <= 2) RULES_snapshotOffside(payloadPlayer(payload));
      break;
    case 51:
      if (mode == 0 && RULES_isOffsideOn() && !noFoulCalls() && (phase == PHASE_IN_PLAY || phase == PHASE_FREE_KICK))
        RULES_checkOffside(payloadPlayer(payload));
      break;
    case EVENT_FOUL_REPORTED:
      if (mode <= 2) RULES_judgeFoul(static_cast<const FoulReport*>(payload));
      break;
    case EVENT_FOUL_AWARDED:
      if (!noFoulCalls() && (mode <= 2 || g_matchState.practiceSetupDone))
        RULES_awardFoul(static_cast<const FoulReport*>(payload));
      break;
    default:
      break;
  }
}

// The outer wrap takes the short way round: 0.45 and -0.45 differ by 0.9, which wraps to -0.1 and
// gives 0.1.
float RULES_headingDifference(float a, float b) { return std::fabs(wrapTurn(wrapTurn(a) - wrapTurn(b))); }

bool RULES_spareBookedPlayer(std::int32_t players) {
  // Only 8, 9 and 10 players use up a simulation random number, so adding, dropping or reordering
  // calls shifts every later draw.
  switch (players) {
    case 7: return true;
    case 8: return (MATH_simRandom() & 7u) == 0;
    case 9: return (MATH_simRandom() & 3u) == 0;
    case 10: return (MATH_simRandom() & 1u) == 0;
    default: return false;
  }
}

bool RULES_isOffsideOn() {
  if (CONFIG_exists("OFFSIDES_OFF")) return CONFIG_getInt("OFFSIDES_OFF") == 0;
  return CONFIG_getInt("OPTIONS/OFFSIDE") != 0;
}

const OfficiatingLimits& RULES_officiatingLimits() { return g_limits; }

const OffsideRecord* RULES_offsideRecord(int i) {
  return i >= 0 && i < OFFSIDE_RECORDS ? &g_offside[i] : nullptr;
}

void RULES_resetOfficiating() {
  OfficiatingLimits& l = g_limits;
  // 0.5 is the largest angle RULES_headingDifference can give, so at this strictness no angle
  // exceeds either limit and no judged challenge is let off as too steep.
  if (strictness() == 2) {
    l.cardStrict = l.cardLenient = l.foulStrict = l.foulLenient = 0.5f;
  } else {
    l.cardStrict = 0.25f;
    l.cardLenient = 1.0f / 24.0f;
    l.foulStrict = 17.0f / 72.0f;
    l.foulLenient = 0.125f;
  }
  // With the values above, card = 0.0417 + 0.75 * 0.2083 = 0.198 (about 71 degrees) and foul =
  // 0.125 + 0.75 * 0.1111 = 0.208 (75 degrees).
  l.card = l.cardLenient + kBlend * (l.cardStrict - l.cardLenient);
  l.foul = l.foulLenient + kBlend * (l.foulStrict - l.foulLenient);
  RULES_clearOffsideWatch();
  RULES_clearFoulPlayers();
  g_rules.sendingOffPending = 0;
}

// Drops only the two players; the spot, card and other words keep their last values.
void RULES_clearFoulPlayers() {
  g_foulRecord.offender = nullptr;
  g_foulRecord.victim = nullptr;
}

void RULES_clearOffsideWatch() {
  for (OffsideRecord& r : g_offside) r = OffsideRecord{};
  // As the team's own clear: a side's watch ends with its players' pressure words.
  for (TeamRecord& t : g_teams) {
    // A side without a watch is skipped, so its players' pressure words are left alone.
    if (!t.offsideWatch) continue;
    t.offsideWatch = 0;
    t.offsideWatchData = 0;
    for (int i = 0; i < t.playerCount && i < TEAM_PLAYERS; ++i)
      if (t.players[i]) t.players[i]->pressureWord = 0;
  }
}

bool RULES_isRecordedOffside(const PlayerRecord* player) {
  // The side's watch word comes first: a record counts only while the watch is on.
  if (!player || !player->team || !player->team->offsideWatch) return false;
  for (const OffsideRecord& r : g_offside)
    if (r.player == player) return true;
  return false;
}

// The order of the steps matters. The record is filled before any verdict, because the advantage
// watch and the award read it, and the temperature rises before the booking test, so a challenge
// counts toward its own card.
void RULES_judgeFoul(const FoulReport* report) {
  if (!report || g_matchState.phase != PHASE_IN_PLAY) return;
  PlayerRecord* offender = report->offender;
  PlayerRecord* victim = report->victim;
  const int offenderSide = sideOf(offender);
  if (!validSide(offenderSide) || !victim) return;
  const OfficiatingLimits& L = g_limits;

  // 1. The angle between the two players.
  float a;
  // If the victim has turned more than 30 degrees from his heading at contact, the two movement
  // directions are compared instead of the reported headings.
  if (RULES_headingDifference(facingOf(victim), report->victimHeading) > kFromBehind)
    a = RULES_headingDifference(moveDirectionOf(offender), moveDirectionOf(victim));
  else
    a = RULES_headingDifference(report->offenderHeading, report->victimHeading);

  // 2. The foul record.
  FoulRecord& f = g_foulRecord;
  // The record is overwritten even when the verdict turns out to be no foul.
  f.card = 0;
  f.secondYellow = 0;
  f.straightRed = 0;
  f.frame = g_clock.frameCounter;
  f.offender = offender;
  f.victim = victim;
  f.foulType = report->foulType;
  f.intent = report->intent;
  clampedSpot(PLAYER_getPosition(victim), f.spot);
  // The offender's direction selects the area he defends, so a foul there is a penalty.
  f.penalty = FIELD_isInSidePenaltyArea(g_teams[offenderSide].direction, f.spot) ? 1 : 0;
  f.dangerous = 0;
  if (CONFIG_getInt("PREVENT_PENALTIES") != 0 && f.penalty) {
    f.penalty = 0;
    const float hl = g_pitch.halfLength;
    // Pulls the spot to 1008 in front of the same goal line and keeps its x, which turns the
    // penalty into a free kick.
    f.spot[2] = f.spot[2] > 0.0f ? hl - kPreventedPenaltyDistance : kPreventedPenaltyDistance - hl;
  }
  // Noted at the time of the foul; handOverController may later move the offender's controller to
  // a team mate.
  f.offenderController = offender->controller;
  f.victimController = victim->controller;

  // 3. The temperature.
  float& match = g_matchState.temperature;
  float& side = g_matchState.sideTemperature[offenderSide];
  // Smaller angles heat the match more. From 0, an angle of 0.05 gives 0.4 + 0.55 = 0.95, just
  // under the booking threshold of 1, so the side's next challenge with intent passes it at any
  // angle.
  if (a <= kFromBehind) {
    MATCHEVENT_broadcast(EVENT_FROM_BEHIND);
    match += 0.4f;
    side += 0.55f;
  } else if (a <= kGlancing) {
    match += 0.3f;
    side += 0.3f;
  } else {
    match += 0.1f;
    side += 0.25f;
  }

  // 4. The booking.
  const bool booked = STATS_isBooked(offender);
  const bool considered = a <= L.card || (match + side > 1.0f && report->intent != 0);
  if (considered) {
    // Intent is tested again here because a small angle alone is enough to be considered; without
    // intent there is no yellow.
    const bool withheld = strictness() == 1 || !bookingsOn() || isKeeper(offender) || practice() != 0 ||
                          report->intent == 0 || (CONFIG_getInt("NO_SECOND_YELLOW") != 0 && booked);
    if (!withheld) {
      // The draw stands before the booked test, so with 8 to 10 players a random number is used
      // even for an unbooked offender. Swapping the two would change the random sequence.
      if (!(RULES_spareBookedPlayer(playersOf(offenderSide)) && booked)) f.card = 1;
    }
  }

  // 5. A shooting chance.
  const int victimSide = sideOf(victim);
  const float* victimAt = PLAYER_getPosition(victim);
  if (f.card == 0 && inAttackingThird(victimSide, victimAt)) {
    // The draw runs from 0.00 to 0.99, so a chance of 0 never marks the foul as dangerous and a
    // chance of 1 always does. RULES_awardFoul passes the mark on for free kicks only.
    const float draw = static_cast<float>(MATH_simRandom() % 100u) * 0.01f;
    f.dangerous = draw < MATCH_teamQueries().shootingChance(victimAt) ? 1 : 0;
  }

  // 6. A sending off.
  if (strictness() != 1 && CONFIG_getInt("NO_IMMEDIATE_RED_CARDS") == 0 &&
      !RULES_spareBookedPlayer(playersOf(offenderSide))) {
    // A foul on a keeper holding the ball is red whatever the angle or intent, unless bookings are
    // off or the offender is a keeper himself.
    const bool k = keeperHolding(victim) && bookingsOn() && !isKeeper(offender);
    bool red = false;
    if (practice() == 0) {
      if (k) {
        red = true;
      } else if (report->intent != 0 && bookingsOn() && !isKeeper(offender)) {
        float out[3];
        // The one-in-ten draw is made only when the victim is not through on goal and a yellow is
        // already due.
        red = MATCH_team().isThroughOnGoal(victim, out) || (f.card == 1 && MATH_simRandom() % 10u == 0);
      }
    }
    if (red) {
      f.card = 2;
      f.straightRed = 1;
      // With a goal predicted the award waits for the advantage watch; otherwise a red card skips
      // the watch and the foul is given at once.
      if (BALL_isGoalPredicted())
        watchAdvantage();
      else
        MATCHEVENT_broadcast(EVENT_FOUL_AWARDED, report, static_cast<int>(sizeof *report));
      return;
    }
  }

  // 7. No foul.
  bool noFoul;
  // At strictness 1 a challenge without intent is let go, but one on a keeper holding the ball
  // never is.
  if (strictness() == 1) {
    noFoul = !keeperHolding(victim) &&
             ((a > L.foul && report->headOn == 0) || report->intent == 0 || (a > L.card && report->forgive != 0));
  } else {
    // With the default limits, an angle of 0.205 lies between 0.198 and 0.208 and is a foul unless
    // forgive is set. At 0.3 it is a foul only with head-on set and forgive clear.
    noFoul = (a > L.foul && report->headOn == 0) || (a > L.card && report->forgive != 0);
  }
  if (noFoul) {
    playOn(report);
    return;
  }

  // 8. A foul: play may run on.
  watchAdvantage();
}

void RULES_awardFoul(const FoulReport*) {
  g_rules.busy = 1;
  FoulRecord& f = g_foulRecord;
  STATS_logFoul(&f);
  g_clock.flags |= CLOCK_DEAD_BALL;
  const int offenderSide = sideOf(f.offender);
  // The restart goes to the other side. This has to be set before the penalty is counted, because
  // the count is booked to phaseSide.
  if (validSide(offenderSide)) g_matchState.phaseSide = 1 - offenderSide;
  g_matchState.subPhase = f.penalty ? PHASE_PENALTY : PHASE_FREE_KICK;
  if (f.penalty) CENSUS_count(g_matchState.phaseSide, CENSUS_PENALTY);
  // A penalty leaves the dangerous free kick word as it was.
  if (!f.penalty) g_rules.dangerousFreeKick = static_cast<std::uint8_t>(f.dangerous);
  RULES_setState(RULESTATE_FOUL_CALL);
  g_rules.busy = 0;
}

void RULES_snapshotOffside(PlayerRecord* passer) {
  // Cleared before the early returns, so a pass that starts no watch also ends the previous one.
  RULES_clearOffsideWatch();
  const std::int32_t phase = g_matchState.phase;
  if (phase == PHASE_PENALTY || phase == PHASE_SHOOT_OUT_KICK) return;
  if (g_clock.throwInCountdown > 0 || !RULES_isOffsideOn()) return;
  const int side = sideOf(passer);
  if (!validSide(side)) return;
  TeamRecord& team = g_teams[side];
  const PlayerRecord* r = team.ballTouchPlayer;
  // No watch starts unless the side's ballTouchPlayer is someone other than the passer and the
  // restart kicker.
  if (!r || r == passer || r == g_matchState.restartKicker) return;
  // A negative product means he is in his own half, where no watch is started.
  if (PLAYER_getPosition(r)[2] * attackedEnd(side) < 0.0f) return;
  const TeamRecord* opponents = team.opponent ? team.opponent : &g_teams[1 - side];
  int next = 0;
  for (int i = 0; i < team.playerCount && next < OFFSIDE_RECORDS; ++i) {
    PlayerRecord* p = team.players[i];
    // A player off the pitch (sent off, or leaving it at a substitution) takes no part.
    if (!p || !FIELD_isOnPitch(PLAYER_getPosition(p))) continue;
    const float m = PLAYER_getOffsideMargin(p);
    if (m <= 0.0f) continue;
    OffsideRecord& rec = g_offside[next++];
    rec.player = p;
    std::memcpy(rec.position, PLAYER_getPosition(p), sizeof rec.position);
    // The margin is already positive here, so 20 beyond the line is marginal and 40 is not.
    rec.marginal = std::fabs(m) < kMarginalMargin ? 1 : 0;
    team.offsideWatch = 1;
    if (opponents->lastDefender) g_matchState.offsideLine = PLAYER_getPosition(opponents->lastDefender)[2];
    g_foulRecord.frame = g_clock.frameCounter;
  }
  if (team.offsideWatch) MATCHEVENT_broadcast(EVENT_OFFSIDE_WATCH);
}

void RULES_onBallReceived(PlayerRecord* receiver) {
  calllog::record("RULES_onBallReceived");
  if (g_matchState.phase != PHASE_IN_PLAY) return;
  if (g_rules.state == RULESTATE_ADVANTAGE && g_rules.stateFunction) {
    // Gaining the ball during a live advantage watch brings the award instead of an offside check,
    // so the offside records are dropped first.
    RULES_clearOffsideWatch();
    awardNow();
    return;
  }
  // Sent as an event rather than a direct call, so RULES_onFoulEvent applies its mode, option and
  // phase tests before RULES_checkOffside runs.
  BallPlayerEvent e{receiver};
  MATCHEVENT_broadcast(51, &e, static_cast<int>(sizeof e));
}

void RULES_checkOffside(PlayerRecord* receiver) {
  const int side = sideOf(receiver);
  if (!validSide(side) || !g_teams[side].offsideWatch) {
    RULES_clearOffsideWatch();
    return;
  }
  // Set when the receiver is too close to call, or is beyond the line now without a record of his
  // own.
  int f = 0;
  const OffsideRecord* found = nullptr;
  for (const OffsideRecord& r : g_offside) {
    if (!r.player) continue;
    // Noted at 50 beyond the line and now 30 behind it, he is still called; at 90 behind it his
    // record no longer counts.
    if (r.player == receiver && PLAYER_getOffsideMargin(receiver) > kStillOffsideMargin) {
      f = r.marginal;
      found = &r;
      break;
    }
    // May be set by another player's record first; the receiver's own record, if it counts,
    // overwrites it, so the order of the records does not matter.
    if (r.player != receiver && PLAYER_getOffsideMargin(receiver) > 0.0f) f = 1;
  }
  // A marginal case is only announced: the watch ends and play goes on.
  if (f) {
    MATCHEVENT_broadcastTriple(OFFSIDE_CODE_MARGINAL, receiver, nullptr);
    RULES_clearOffsideWatch();
    return;
  }
  const TeamRecord* opponents = &g_teams[1 - side];
  if (found && found->marginal == 0 && opponents->lastDefender) {
    float at[3];
    // The spot is where he stood when the ball was played, not where he received it.
    std::memcpy(at, found->position, sizeof at);
    RULES_callOffside(FOUL_KIND_OFFSIDE, receiver, at);
  } else {
    RULES_clearOffsideWatch();
  }
}

// Reuses the foul record, so the card, penalty and victim of an earlier foul are cleared here. The
// offender must be in place before the state changes, because stateOffsideCall reads him from the
// record.
void RULES_callOffside(std::int32_t kind, PlayerRecord* offender, const float position[3]) {
  FoulRecord& f = g_foulRecord;
  f.foulType = kind;
  f.card = 0;
  f.secondYellow = 0;
  f.straightRed = 0;
  f.penalty = 0;
  clampedSpot(position, f.spot);
  f.offender = offender;
  f.victim = nullptr;
  f.offenderController = offender ? offender->controller : nullptr;
  f.victimController = nullptr;
  const int side = sideOf(offender);
  if (validSide(side)) g_matchState.phaseSide = 1 - side;
  g_clock.flags |= CLOCK_DEAD_BALL;
  g_matchState.subPhase = PHASE_FREE_KICK;
  STATS_countOffside();
  RULES_setState(RULESTATE_OFFSIDE_CALL);
}
