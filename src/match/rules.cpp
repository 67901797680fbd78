/*
 * Runs the laws of the match as a state machine over g_rules, g_matchState, g_clock and g_ball.
 * RULES_update steps the clock and calls the current state function, while match events arrive
 * through RULES_onMatchEvent and RULES_onPlayEvent. A ball out of play is classified and
 * announced; the award function for that event stores the restart kind in subPhase, and when the
 * following sequence ends the restart set-up places ball and teams. When time is up, the outcome
 * is decided from squad strength and score, and a shoot-out keeps its own record of kicks.
 */
#include "match/rules.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "anim/actor.h"
#include "match/ball.h"
#include "match/census.h"
#include "match/ballpredict.h"
#include "match/match.h"
#include "match/matchevent.h"
#include "match/officials.h"
#include "match/pitch.h"
#include "match/records.h"
#include "match/restartservices.h"
#include "match/roster.h"
#include "match/rulesblock.h"
#include "match/services.h"
#include "match/fouls.h"
#include "match/standin_rules.h"
#include "match/stats.h"
#include "match/subs.h"
#include "platform/calllog.h"
#include "platform/config.h"
#include "platform/config_key.h"
#include "platform/mathutil.h"

namespace {

// Keys read every tick, looked up once.
ConfigKey g_clockOption{"OPTIONS/CLOCK"};
ConfigKey g_neverEnding{"NEVERENDING_GAME"};

constexpr std::int32_t kStaminaPerSecond = 8;
constexpr std::int32_t kStaminaPeriodEnd = 5;
constexpr std::uint32_t kGoalFlagsOfBall = BALL_GOAL_PREDICTED;
constexpr float kGoalAreaHalfWidth = 480.0f;

int practice() { return g_matchState.practiceMode; }
bool shootOutPeriod() { return g_rules.restartMode == RULES_RESTART_SHOOT_OUT; }
bool validSide(int side) { return side == 0 || side == 1; }
int sideOf(const PlayerRecord* p) { return MATCH_playerSide(p); }
bool hasHumans(int side) { return validSide(side) && g_teams[side].humanCount > 0; }

// Gives the centre spot while there is no referee, so the broadcasts below can copy a position
// without a null test.
const float* refereePosition() {
  static const float kOrigin[3] = {0.0f, 0.0f, 0.0f};
  return g_rules.referee ? g_rules.referee->BodyPosition() : kOrigin;
}

void broadcastPosition(int id, const float* p) {
  PositionEvent e{};
  std::memcpy(e.position, p, sizeof e.position);
  MATCHEVENT_broadcast(id, &e, static_cast<int>(sizeof e));
}

void broadcastOut(int id, int kind, int side, bool goal) {
  OutOfPlayEvent e{};
  e.kind = kind;
  e.side = side;
  // sideAgain stays 0 for anything but a goal.
  if (goal) e.sideAgain = side;
  MATCHEVENT_broadcast(id, &e, static_cast<int>(sizeof e));
}

void broadcastWhistle(int id, bool matchOver) {
  PeriodWhistle w{};
  std::memcpy(w.refereePosition, refereePosition(), sizeof w.refereePosition);
  w.matchOver = matchOver ? 1 : 0;
  MATCHEVENT_broadcast(id, &w, static_cast<int>(sizeof w));
}

void staminaEvent(std::int32_t kind) {
  for (TeamRecord& t : g_teams) MATCH_tasks().staminaEventTeam(&t, kind);
}

// Restarts the tick count, so the waits in a state measure from the start of the step, not of the
// state.
void nextStep(int step) {
  g_rules.step = step;
  g_rules.ticksInState = 0;
}

// Leaves g_rules.state as it was, so RULES_isFoulCallActive and classifiable still see the
// finished state until RULES_setState sets another.
void clearStateFunction() { g_rules.stateFunction = nullptr; }

// The end (z sign) the side defends.
float defendedEnd(int side) { return g_teams[side].direction == 0 ? -1.0f : 1.0f; }

void setShootOutSideFlag(int side) {
  if (side == 1)
    g_matchState.flags |= MATCH_SHOOT_OUT_SIDE;
  else
    g_matchState.flags &= ~MATCH_SHOOT_OUT_SIDE;
}
int shootOutSideFlag() { return (g_matchState.flags & MATCH_SHOOT_OUT_SIDE) != 0 ? 1 : 0; }

PlayerRecord* firstPlayer(int side) { return g_teams[side].playerCount > 0 ? g_teams[side].players[0] : nullptr; }

// The restart set-up waits on these flags in step 4, until they are gone or 100 ticks have passed.
void setWalkingToRestart() {
  for (TeamRecord& t : g_teams)
    for (int i = 0; i < t.playerCount; ++i)
      if (t.players[i]) t.players[i]->flags |= PLAYER_WALKING_TO_RESTART;
}

bool anyWalkingToRestart() {
  for (int s = 0; s < MATCH_SIDES; ++s) {
    // In practice a side without a human does not hold up the restart.
    if (practice() != 0 && !hasHumans(s)) continue;
    const TeamRecord& t = g_teams[s];
    for (int i = 0; i < t.playerCount; ++i)
      if (t.players[i] && (t.players[i]->flags & PLAYER_WALKING_TO_RESTART) != 0) return true;
  }
  return false;
}

// --- Rule states -----------------------------------------------------------------

void stateDeadBall() {
  // The phase is set on the first call, then the state removes itself.
  if (g_rules.firstTick) MATCH_setPhase(PHASE_DEAD_BALL, g_matchState.phaseSide);
  g_rules.firstTick = 0;
  clearStateFunction();
}

void placeTeamsForRestart(int kind) {
  const MatchRestartServices& r = MATCH_restart();
  // Both sides finish one stage before the next begins. The targets are asked for with walking set
  // to true here; stateRestartSetup has already asked for them once with false.
  for (int s = 0; s < MATCH_SIDES; ++s) r.startWalking(s);
  for (int s = 0; s < MATCH_SIDES; ++s) r.setFormationTargets(s, kind, true);
  for (int s = 0; s < MATCH_SIDES; ++s) r.startWalking(s);
}

void stateRestartSetup() {
  const MatchRestartServices& r = MATCH_restart();
  // The award functions store the restart kind in subPhase, so it must be set before this state
  // begins. Steps 0 to 5 follow one another within a single call unless one of them has to wait.
  const int kind = g_matchState.subPhase;
  if (g_rules.step == 0) {
    // Done first, so that the ball placed below is no longer marked as held by a keeper.
    RULES_keepersReleaseBall();
    if (kind == PHASE_KICK_OFF) MATCH_resetPhaseState();
    g_matchState.flags |= MATCH_DEAD_BALL | MATCH_RESTART_SET_UP;
    setWalkingToRestart();
    // The spot must be known before the ball is placed on it, and the ball placed before the
    // formation is worked out around the restart.
    RULES_computeRestartSpot(kind);
    BALL_place(g_ball.restartSpot, false);
    g_matchState.cameraFocus = g_ball.position;
    r.updateFormation(kind);
    for (int s = 0; s < MATCH_SIDES; ++s) r.setFormationTargets(s, kind, false);
    REFEREE_placeIdle();
    placeTeamsForRestart(kind);
    r.updateLastDefenders();
    LINESMAN_placeForRestart();
    MATCH_setPhase(kind, g_matchState.phaseSide);
    nextStep(1);
  }
  if (g_rules.step == 1) {
    // Substitutions wait for a restart after the clock has started, and are not made in a
    // shoot-out. The state function stops here. When the sequence ends, onSequenceEnded runs
    // stateAfterBreak, which applies the substitutions and leaves PENDING_RESTART, so the next end
    // of a sequence starts this set-up again from step 0.
    if (g_clock.totalSeconds > 0 && !shootOutPeriod() && SUBS_isPending()) {
      g_rules.pendingAction = PENDING_SUBSTITUTIONS;
      clearStateFunction();
      const std::int32_t word = 0;
      MATCHEVENT_broadcast(EVENT_SUBSTITUTION_WINDOW, &word, static_cast<int>(sizeof word));
      return;
    }
    nextStep(2);
  }
  if (g_rules.step == 2) {
    REFEREE_takeRestartPosition(kind);
    REFEREE_placeIdle();
    for (int s = 0; s < MATCH_SIDES; ++s) r.startWalking(s);
    r.updateLastDefenders();
    LINESMAN_placeForRestart();
    if (kind == PHASE_KICK_OFF || practice() != 0) r.passHumansToNearest();
    MATCHEVENT_broadcast(EVENT_RESTART_READY);
    nextStep(kind == PHASE_SHOOT_OUT_KICK ? 3 : 4);
    if (g_rules.step == 3) return;
  }
  if (g_rules.step == 3) {
    // Extra wait before a shoot-out kick: at 50 ticks to a clock second, 100 ticks are 2 seconds.
    if (g_rules.ticksInState < 100) return;
    nextStep(4);
  }
  if (g_rules.step == 4) {
    // The limit of 100 ticks keeps a player who does not reach his target from blocking the
    // restart.
    if (anyWalkingToRestart() && g_rules.ticksInState < 100) return;
    nextStep(5);
  }
  if (g_rules.step == 5) {
    const std::int32_t phase = g_matchState.phase;
    if (phase == PHASE_KICK_OFF || phase == PHASE_PENALTY || phase == PHASE_FREE_KICK ||
        phase == PHASE_SHOOT_OUT_KICK) {
      // Kick-offs, penalties, free kicks and shoot-out kicks wait 50 ticks for the whistle;
      // throw-ins, corners and goal kicks go straight on.
      if (g_rules.ticksInState < 50) return;
      // A free kick without a card is taken without this whistle.
      if (!(phase == PHASE_FREE_KICK && g_foulRecord.card == 0))
        broadcastPosition(EVENT_RESTART_WHISTLE, refereePosition());
    }
    clearStateFunction();
    g_matchState.flags &= ~MATCH_RESTART_SET_UP;
    RULES_clearFoulPlayers();
  }
}

void stateGoal() {
  // RULES_setState calls this at once, so the celebration phase begins with the goal. The tick
  // count is not restarted, so the 60 ticks below run from the goal itself.
  if (g_rules.step == 0) {
    MATCH_setPhase(PHASE_GOAL_CELEBRATION, g_matchState.phaseSide);
    g_rules.step = 1;
    return;
  }
  if (g_rules.ticksInState > 60) {
    MATCHEVENT_broadcast(EVENT_SEQUENCE_MAY_END);
    clearStateFunction();
  }
}

void applyOutcome() {
  RULES_keepersReleaseBall();
  REFEREE_takeRestartPosition(g_matchState.outcomePhase);
  // In practice the side with a human gets the next period, whatever endPeriodNow chose. Side 0
  // goes first if both have one.
  if (practice() != 0) {
    if (hasHumans(0))
      g_rules.nextPeriodSide = 0;
    else if (hasHumans(1))
      g_rules.nextPeriodSide = 1;
  }
  MATCH_setPhase(g_matchState.outcomePhase, g_rules.nextPeriodSide);
}

void statePeriodEnd() {
  if (g_rules.step == 0) {
    REFEREE_playGesture("REF_WHISTLEHALF");
    nextStep(1);
    return;
  }
  if (g_rules.step == 1) {
    // A goal that decides the match, or a side short of players, skips the wait of 40 ticks and
    // the final step. The gesture in step 0 still comes first, as that step returns.
    const bool atOnce = g_rules.endAtOnce != 0 || STATS_isSideShort(0) || STATS_isSideShort(1);
    if (!atOnce && g_rules.ticksInState <= 40) return;
    MATCHEVENT_broadcast(EVENT_SCRIPT_HOLD);
    // The phase of the outcome is in place before the whistle event goes out.
    applyOutcome();
    broadcastWhistle(EVENT_PERIOD_END_WHISTLE, g_matchState.periodOutcome == 2);
    if (atOnce) {
      g_rules.endAtOnce = 0;
      clearStateFunction();
    } else {
      nextStep(2);
    }
    return;
  }
  if (g_rules.ticksInState >= 21) {
    MATCHEVENT_broadcast(EVENT_SEQUENCE_MAY_END);
    g_rules.endAtOnce = 0;
    clearStateFunction();
  }
}

void stateShootOutKick() {
  const BallState& b = g_ball;
  const float halfLength = g_pitch.halfLength;
  const float goalHalf = g_pitch.halfGoalWidth;
  const PlayerRecord* c = b.controllingPlayer;
  // The product of position and speed along z is negative when the ball comes back towards the
  // halfway line: z = 2000 with speed -5 no longer heads for goal.
  const bool headsForGoal = std::fabs(b.position[0]) <= goalHalf + 16.0f &&
                            std::fabs(b.position[2]) <= halfLength + 48.0f &&
                            b.position[2] * b.velocity[2] >= 0.0f;
  // The kick stays alive while the ball is moving near the goal, not held by the other side, and
  // within 150 ticks. A touch by someone other than the taker, such as a save, ends it unless the
  // ball still heads for goal.
  const bool watching = std::fabs(b.position[2]) <= halfLength + 48.0f &&
                        std::fabs(b.position[0]) <= goalHalf + 48.0f && b.groundSpeed != 0.0f &&
                        (!b.owner || sideOf(b.owner) == shootOutSideFlag()) &&
                        (!c || c == g_matchState.penaltyTaker || c == g_matchState.shootOutTaker || headsForGoal) &&
                        g_rules.ticksInState < 151;
  if (watching) return;
  clearStateFunction();
  // A kick that comes to nothing is sent as a throw-in. In a shoot-out, RULES_onPlayEvent treats
  // goal kick, corner and throw-in alike as a miss.
  broadcastOut(EVENT_OUT_THROW_IN, PHASE_THROW_IN, sideOf(g_matchState.shootOutTaker) == 1 ? 0 : 1, false);
}

void stateAfterBreak() {
  // Runs to its end inside RULES_setState. PENDING_RESTART then makes the next end of a sequence
  // go on to the restart set-up.
  SUBS_applyPending();
  g_matchState.flags &= ~MATCH_SET_PIECE_UNDER_WAY;
  clearStateFunction();
  g_rules.pendingAction = PENDING_RESTART;
  MATCHEVENT_broadcast(EVENT_BREAK_OVER);
}

void stateRestartAwarded() {
  if (g_rules.step == 0 && g_rules.ticksInState > 60) {
    MATCHEVENT_broadcast(EVENT_SEQUENCE_MAY_END);
    clearStateFunction();
  }
}

// The function stays installed, so the stop flag is set again on later updates.
void stateMatchOver() { g_clock.flags |= CLOCK_MATCH_STOPPED; }

RuleStateFunction stateFunctionOf(int state) {
  switch (state) {
    case RULESTATE_DEAD_BALL: return stateDeadBall;
    case RULESTATE_RESTART_SETUP: return stateRestartSetup;
    case RULESTATE_FOUL_CALL:
    case RULESTATE_SENDING_OFF:
    case RULESTATE_OFFSIDE_CALL:
    // These four states live with the foul code; RULES_setState treats their functions like the
    // ones here.
    case RULESTATE_ADVANTAGE: return RULES_foulStateFunction(state);
    case RULESTATE_GOAL: return stateGoal;
    case RULESTATE_PERIOD_END: return statePeriodEnd;
    case RULESTATE_SHOOT_OUT_KICK: return stateShootOutKick;
    case RULESTATE_AFTER_BREAK: return stateAfterBreak;
    case RULESTATE_RESTART_AWARDED: return stateRestartAwarded;
    case RULESTATE_MATCH_OVER: return stateMatchOver;
    default: return nullptr;
  }
}

// --- Events 42-45 ------------------------------------------------------------------

void onSequenceEnded() {
  // pendingAction records why the sequence was shown and so what follows it. Values without a case
  // of their own, PENDING_RESTART among them, lead to the restart set-up.
  switch (g_rules.pendingAction) {
    case PENDING_SUBSTITUTIONS:
      g_rules.pendingAction = PENDING_RESTART;
      RULES_setState(RULESTATE_AFTER_BREAK);
      break;
    case PENDING_PERIOD_END:
      g_rules.pendingAction = 0;
      RULES_setState(RULESTATE_MATCH_OVER);
      break;
    case PENDING_DECIDED:
      if (shootOutPeriod()) {
        g_rules.pendingAction = PENDING_PERIOD_END;
        REFEREE_signalReady(0);
      } else {
        // Reached after a golden goal, since RULES_awardGoal leaves PENDING_DECIDED. The flag must
        // be set before RULES_endByGoal starts the period-end state, which reads it to skip its
        // waits.
        g_rules.endAtOnce = 1;
        const std::int32_t home = static_cast<std::int32_t>(g_statistics.scores[0]);
        const std::int32_t away = static_cast<std::int32_t>(g_statistics.scores[1]);
        // The side passed is a fallback for the result; the aggregate decision inside takes
        // precedence.
        RULES_endByGoal(home > away ? 0 : 1);
        g_rules.pendingAction = PENDING_PERIOD_END;
      }
      break;
    default:
      // RULES_setState has already run the sending-off function once when the state is tested
      // below. If that is still the current state, the restart set-up replaces it.
      if (g_rules.sendingOffPending) {
        RULES_setState(RULESTATE_SENDING_OFF);
        g_rules.sendingOffPending = 0;
        // A dismissal that leaves a side short ends the period: no restart.
        if (g_rules.state != RULESTATE_SENDING_OFF) break;
      }
      RULES_setState(RULESTATE_RESTART_SETUP);
      break;
  }
}

void onPlayResumes(int phase) {
  // The flags are cleared before EVENT_PLAY_RESUMED, so its listeners find the clock and ball
  // already live.
  g_clock.flags &= ~(CLOCK_DEAD_BALL | CLOCK_STOPPED);
  g_matchState.flags &= ~MATCH_DEAD_BALL;
  g_ball.flags &= ~BALL_OUT_RECORDED;
  g_matchState.cameraFocus = g_ball.position;
  MATCH_setPhase(phase, g_matchState.phaseSide);
  MATCHEVENT_broadcast(EVENT_PLAY_RESUMED);
}

void endPeriodNow() {
  // Flips 0 and 1, so the other side starts the next period. RULES_processEndHalf reads the value,
  // so the flip comes first.
  g_rules.nextPeriodSide ^= 1;
  g_rules.pendingAction = PENDING_PERIOD_END;
  RULES_processEndHalf();
}

// RULES_stepClock repeats EVENT_TIME_UP on each step past the end until the clock is held, so
// returning early here means trying again on the next step.
void onTimeUp() {
  // With this clock option the period ends at once, without asking whether play should go on.
  if (CONFIG_getInt("OPTIONS/CLOCK") == 1) {
    endPeriodNow();
    return;
  }
  if (!g_rules.timeUpAnnounced) {
    if (RULES_mustPlayOn()) return;
    // From here ticksInState measures the grace used at the end of this function.
    g_rules.ticksInState = 0;
    g_rules.timeUpAnnounced = 1;
    std::int32_t kind = 0, next = 0, side = 0;
    RULES_decidePeriodEnd(&kind, &next, &side);
    broadcastWhistle(EVENT_END_OF_TIME, kind == 2);
  }
  float point[3];
  std::uint32_t flags = 0;
  BALL_predictSample(1, true, point, &flags);
  // If the ball is predicted to leave the pitch in open play, the end is put off while fewer than
  // 50 ticks have passed since the announcement.
  if ((flags & SAMPLE_OUT_OF_PITCH) != 0 && g_matchState.phase == PHASE_IN_PLAY && g_rules.ticksInState < 50) return;
  endPeriodNow();
}

// --- Scorer choice -----------------------------------------------------------------

PlayerRecord* nearestOf(int side, const float* point) {
  // Compares squared distances over the ground, as the order is the same without the root; height
  // is ignored. Of equal distances the earlier player stays, and a team without players gives
  // null.
  PlayerRecord* best = nullptr;
  float bestD = 0.0f;
  const TeamRecord& t = g_teams[side];
  for (int i = 0; i < t.playerCount; ++i) {
    PlayerRecord* p = t.players[i];
    if (!p) continue;
    const float* at = PLAYER_getPosition(p);
    const float dx = at[0] - point[0], dz = at[2] - point[2];
    const float d = dx * dx + dz * dz;
    if (!best || d < bestD) {
      best = p;
      bestD = d;
    }
  }
  return best;
}

// Picks who is credited when side S scores. Later tests override earlier ones: S's last kicker,
// then S's player on the ball, then the cases where the conceding side put it in. S must be 0 or
// 1, as it indexes the arrays.
void chooseScorer(int S) {
  const BallState& b = g_ball;
  const int conceding = 1 - S;
  PlayerRecord* scorer = nullptr;
  PlayerRecord* ownGoal = nullptr;
  if (b.lastKicker && sideOf(b.lastKicker) == S) scorer = b.lastKicker;
  if (b.owner && sideOf(b.owner) == S) scorer = b.owner;
  // A kick of type 1 by the conceding goalkeeper does not make him the own-goal scorer. The goal
  // goes to S's last kicker, or to the last owner as an own goal if he is not of S.
  const bool keeperKick = b.lastKicker && b.lastKicker->role == 0 && sideOf(b.lastKicker) == conceding &&
                          b.lastKickType == 1;
  if (keeperKick) {
    scorer = b.lastKickerBySide[S];
    if (b.lastOwner && sideOf(b.lastOwner) != S) scorer = ownGoal = b.lastOwner;
  }
  // An opponent on the ball makes it an own goal, except a goalkeeper after a kick of type 1.
  if (b.owner && sideOf(b.owner) != S && !(b.owner->role == 0 && b.lastKickType == 1)) scorer = ownGoal = b.owner;
  // Nobody has been found yet. With kick flags set, or no earlier kicker of S, it becomes an own
  // goal: the last kicker if he is an opponent, then an opposing owner, then the conceding player
  // nearest to where the ball went out.
  if (!scorer && (b.lastKickFlags != 0 || !b.lastKickerBySide[S])) {
    scorer = b.lastKickerBySide[S];
    if (!scorer) scorer = nearestOf(conceding, b.outOfPlayPosition);
    if (!scorer) scorer = g_teams[conceding].goalkeeper;
    if (b.lastKicker && sideOf(b.lastKicker) != S)
      ownGoal = b.lastKicker;
    else if (b.owner && sideOf(b.owner) != S)
      ownGoal = b.owner;
    else
      ownGoal = nearestOf(conceding, b.outOfPlayPosition);
    scorer = ownGoal;
  }
  // Without kick flags, S's own last kicker gets the goal even when an opponent kicked the ball
  // last.
  if (!scorer && b.lastKickFlags == 0 && b.lastKickerBySide[S]) scorer = b.lastKickerBySide[S];
  // An own goal is stored as the same player in both fields. goalEvents and RULES_awardGoal rely
  // on that equality to recognise one.
  g_matchState.scorer = scorer;
  g_matchState.ownGoalPlayer = ownGoal;
}

void goalEvents() {
  PlayerRecord* scorer = g_matchState.scorer;
  const int side = sideOf(scorer);
  const int opponents = side == 1 ? 0 : 1;
  GoalEvent e{};
  // side is the scorer's own team, which for an own goal is the team that conceded. The beaten
  // goalkeeper is therefore found through scoringSide when that is valid.
  const int conceding = validSide(g_rules.scoringSide) ? 1 - g_rules.scoringSide : opponents;
  e.concedingKeeper = g_teams[conceding].goalkeeper;
  e.scorer = scorer;
  e.scorerIndex = scorer ? scorer->teamSlot : -1;
  e.scorerHome = side == 0 ? 1 : 0;
  e.ownGoal = scorer && scorer == g_matchState.ownGoalPlayer ? 1 : 0;
  e.opponentsDirection = g_teams[opponents].direction;
  e.opponentsHuman = hasHumans(opponents) ? 1 : 0;
  // The phase tells a shoot-out goal from an ordinary one, so callers must run this before they
  // set PHASE_DEAD_BALL.
  const std::int32_t phase = g_matchState.phase;
  const bool shootOut = phase == PHASE_SHOOT_OUT_KICK || phase == PHASE_SHOOT_OUT_FLIGHT;
  MATCHEVENT_broadcast(shootOut ? EVENT_SHOOT_OUT_GOAL : EVENT_GOAL, &e, static_cast<int>(sizeof e));
  MATCHEVENT_broadcast(EVENT_GOAL_AGAIN, &e, static_cast<int>(sizeof e));
  MATCHEVENT_broadcast(side == 0 ? EVENT_GOAL_SIDE_0 : EVENT_GOAL_SIDE_0 + 1);
}

void penaltySpotOfKind(int kind, float out[3]) {
  // Kind 6 takes the spot by the phase direction (-z for 0); kind 4 the opposite.
  int end = g_matchState.phaseDirection == 0 ? 0 : 1;
  if (kind == 4) end = 1 - end;
  std::memcpy(out, g_pitch.penaltySpot[end], sizeof(float) * 3);
  out[1] = 0.0f;
}

// --- Shoot-out kicks ----------------------------------------------------------------

int sideToKick() { return (g_statistics.shootOut.flags & SHOOTOUT_SIDE_TO_KICK) != 0 ? 1 : 0; }

void shootOutScored(int scoringSide) {
  g_rules.pendingAction = 0;
  setShootOutSideFlag(scoringSide);
  g_rules.scoringSide = scoringSide;
  chooseScorer(scoringSide);
  // Recording passes the turn to the other side, so sideToKick below already names the next kicker
  // while the shoot-out is undecided. A result of 2 means undecided.
  const std::int32_t w = RULES_recordShootOutKick(true);
  g_matchState.phaseSide = sideToKick();
  if (w == 0 || w == 1) {
    // Holding the clock keeps RULES_stepClock from running on while the decided shoot-out is
    // shown.
    g_clock.flags |= CLOCK_HELD;
    g_rules.pendingAction = PENDING_DECIDED;
    goalEvents();
    MATCH_setPhase(PHASE_DEAD_BALL, g_matchState.phaseSide);
    RULES_endByGoal(w);
  } else {
    g_rules.pendingAction = PENDING_RESTART;
    g_matchState.subPhase = PHASE_SHOOT_OUT_KICK;
    // Before the change of phase, since goalEvents reads it.
    goalEvents();
    MATCH_setPhase(PHASE_DEAD_BALL, g_matchState.phaseSide);
    RULES_computeRestartSpot(PHASE_SHOOT_OUT_KICK);
    RULES_setState(RULESTATE_GOAL);
  }
}

void shootOutMissed(int id) {
  g_rules.pendingAction = 0;
  // Read before recording the kick, which passes the turn.
  const int kicked = sideToKick();
  // On a miss the flag goes to the side that did not kick; on a goal it goes to the scoring side.
  setShootOutSideFlag(1 - kicked);
  const std::int32_t w = RULES_recordShootOutKick(false);
  g_matchState.phaseSide = sideToKick();
  if (id >= EVENT_OUT_GOAL_KICK && id <= EVENT_OUT_THROW_IN)
    broadcastPosition(EVENT_CORNER_AT_REFEREE, refereePosition());
  MATCHEVENT_broadcast(EVENT_SHOOT_OUT_MISSED);
  if (w == 0 || w == 1) {
    g_clock.flags |= CLOCK_HELD;
    g_rules.pendingAction = PENDING_DECIDED;
    MATCH_setPhase(PHASE_DEAD_BALL, g_matchState.phaseSide);
    RULES_endByGoal(w);
    MATCHEVENT_broadcast(EVENT_SHOOT_OUT_KICK_DONE);
  } else {
    RULES_computeRestartSpot(PHASE_SHOOT_OUT_KICK);
    g_rules.pendingAction = 0;
    g_matchState.subPhase = PHASE_SHOOT_OUT_KICK;
    MATCH_setPhase(PHASE_DEAD_BALL, g_matchState.phaseSide);
    REFEREE_takeRestartPosition(PHASE_SHOOT_OUT_KICK);
    RULES_setState(RULESTATE_RESTART_AWARDED);
    MATCHEVENT_broadcast(EVENT_SHOOT_OUT_KICK_DONE);
  }
}

// A ball out of play is classified once, while the ball is live and no foul is being called.
bool classifiable() {
  return g_rules.state != RULESTATE_FOUL_CALL &&
         (g_matchState.phase == PHASE_IN_PLAY || g_matchState.phase == PHASE_SHOOT_OUT_FLIGHT);
}

void setAwardSide(int side) { g_matchState.phaseSide = validSide(side) ? side : 0; }

void awardAsGoalKickInCornerPractice() {
  // In corner practice a ball that goes out another way gives the practising side a further
  // corner.
  g_matchState.phaseSide = hasHumans(0) ? 0 : 1;
  RULES_awardCorner();
}

}  // namespace

// --- Public -----------------------------------------------------------------------

void RULES_setState(int state) {
  // An unknown state becomes RULESTATE_NONE, which has no function to run.
  if (state < 0 || state >= RULESTATE_COUNT) state = RULESTATE_NONE;
  // Only a foul's free kick may be granted a set play: any other award
  // (offside, a ball out of play, a goal) drops the last foul's grant.
  if (state == RULESTATE_OFFSIDE_CALL || state == RULESTATE_RESTART_AWARDED || state == RULESTATE_GOAL)
    g_rules.dangerousFreeKick = 0;
  g_rules.state = state;
  g_rules.stateFunction = stateFunctionOf(state);
  g_rules.ticksInState = 0;
  g_rules.step = 0;
  g_rules.firstTick = 1;
  // Called at once with step and ticks at 0, so a state may finish, or switch to another one,
  // before this returns. Anything the state reads, such as subPhase or phaseSide, must be set by
  // the caller beforehand.
  if (g_rules.stateFunction) g_rules.stateFunction();
}

void RULES_update() {
  calllog::record("RULES_update");
  if (g_matchState.phase == PHASE_IN_PLAY) {
    float& t = g_matchState.temperature;
    // The test before subtracting stops the value at 0 instead of letting it go negative.
    t = t > 0.0003f ? t - 0.0003f : 0.0f;
    for (float& s : g_matchState.sideTemperature) s = s > 0.0002f ? s - 0.0002f : 0.0f;
  }
  // A script hold freezes the state function and its tick count. The clock still steps in normal
  // play, but not in the other restart modes.
  if ((g_matchState.flags & MATCH_SCRIPT_HOLD) == 0) {
    RULES_stepClock(1);
    g_rules.ticksInState += static_cast<std::uint32_t>(g_clock.ticksThisStep);
    if (g_rules.stateFunction) g_rules.stateFunction();
  } else if (g_rules.restartMode == RULES_RESTART_NORMAL) {
    RULES_stepClock(1);
  }
  REFEREE_update();
}

void RULES_stepClock(std::int32_t n) {
  ClockBlock& c = g_clock;
  // Stopped and held both freeze the clock entirely: no seconds, no stoppage time and no time-up
  // event.
  if ((c.flags & (CLOCK_STOPPED | CLOCK_HELD)) != 0) return;
  // With clock option 1 the clock stands still while the ball is dead.
  if ((c.flags & CLOCK_DEAD_BALL) != 0 && CONFIG_getInt(g_clockOption) == 1) return;
  c.subSecondTicks += n;
  // 50 ticks make a second. It is a loop because deferred ticks may arrive together: 48 ticks plus
  // n = 60 give 108, that is 2 seconds and 8 ticks left over.
  while (c.subSecondTicks > 49) {
    c.subSecondTicks -= 50;
    ++c.totalSeconds;
    ++c.elapsedSeconds;
    staminaEvent(kStaminaPerSecond);
  }
  if ((c.flags & CLOCK_DEAD_BALL) == 0) {
    // Live play ends the stoppage, so the next one gets its full grace again.
    c.stoppageWarmUp = 0;
  } else {
    // The first 500 ticks (10 seconds) of a stoppage are free. With 495 used and n = 8, 5 ticks
    // fill the grace and the other 3 go into the pool.
    const std::int32_t room = 500 - c.stoppageWarmUp;
    const std::int32_t warm = n < room ? n : (room > 0 ? room : 0);
    c.stoppageWarmUp += warm;
    if (n > warm) {
      // Beyond the grace the stoppage counts: the pool starts at 500 ticks, so
      // the first counted tick already gives 10 seconds.
      c.stoppagePool += n - warm;
      std::int32_t allowance = c.stoppagePool / 50;
      // Added time is limited to a quarter of the period: 60 seconds for a play length of 240.
      const std::int32_t cap = c.playLength >> 2;
      if (allowance > cap) allowance = cap;
      c.stoppageAllowance = allowance;
    }
  }
  // The clock stays on this second for 50 ticks, so the flag keeps the announcement from being
  // repeated.
  if (c.elapsedSeconds == c.playLength && c.stoppageAllowance != 0 && (c.flags & CLOCK_STOPPAGE_ANNOUNCED) == 0) {
    c.flags |= CLOCK_STOPPAGE_ANNOUNCED;
    MATCHEVENT_broadcast(EVENT_ADDED_TIME);
  }
  if (CONFIG_getInt(g_neverEnding) != 0) return;
  // Normal play ends after the added time and practice mode 2 without it. Other practice modes
  // keep -1 and have no end.
  std::int32_t end = -1;
  if (practice() == 0)
    end = c.playLength + c.stoppageAllowance;
  else if (practice() == 2)
    end = c.playLength;
  // Sent again on later steps while the clock runs, which lets onTimeUp wait for a suitable
  // moment.
  if (end >= 0 && c.elapsedSeconds >= end) MATCHEVENT_broadcast(EVENT_TIME_UP);
}

// An id registered here also needs a branch in its handler. RULES_onMatchEvent ignores ids it does
// not know, while outside a shoot-out RULES_onPlayEvent passes them to the foul code.
void RULES_registerListeners() {
  for (int id : {41, 42, 43, 44, 45, 91}) MATCHEVENT_register(id, 0, RULES_onMatchEvent);
  for (int id : {46, 47, 48, 49, 50, 51}) MATCHEVENT_register(id, 28, RULES_onPlayEvent);
  for (int id : {53, 54}) MATCHEVENT_register(id, 64, RULES_onPlayEvent);
  MATCHEVENT_register(EVENT_BALL_OUT, 68, RULES_onPlayEvent);
}

void RULES_onMatchEvent(int id, const void*) {
  switch (id) {
    case EVENT_SEQUENCE_ENDED: {
      onSequenceEnded();
      // Ticks held back during the sequence are made up after it. The store is emptied before the
      // step, which can itself broadcast events.
      const std::int32_t deferred = g_rules.deferredClockTicks;
      g_rules.deferredClockTicks = 0;
      if (deferred > 0) RULES_stepClock(deferred);
      break;
    }
    case EVENT_TIME_UP:
      onTimeUp();
      break;
    case EVENT_PLAY_ON:
      onPlayResumes(PHASE_IN_PLAY);
      break;
    case EVENT_SHOOT_OUT_KICK_TAKEN:
      onPlayResumes(PHASE_SHOOT_OUT_FLIGHT);
      g_rules.ticksInState = 0;
      // The phase is already PHASE_SHOOT_OUT_FLIGHT here, so a ball that now goes out can be
      // classified.
      RULES_setState(RULESTATE_SHOOT_OUT_KICK);
      break;
    case EVENT_SET_PLAY_STARTS:
      g_matchState.setPlayFrame = g_clock.frameCounter;
      break;
    default:
      break;
  }
}

void RULES_onPlayEvent(int id, const void* payload) {
  if (g_rules.busy) return;
  const auto* out = static_cast<const OutOfPlayEvent*>(payload);
  if (shootOutPeriod()) {
    // Relies on the ids from goal kick to throw-in being consecutive. In a shoot-out each of them
    // is a miss.
    if (id >= EVENT_OUT_GOAL_KICK && id <= EVENT_OUT_THROW_IN) {
      g_rules.pendingAction = 0;
      shootOutMissed(id);
    } else if (id == EVENT_OUT_GOAL) {
      g_rules.pendingAction = 0;
      // Without a payload the goal belongs to the side whose turn it is.
      shootOutScored(out ? out->side : sideToKick());
    } else if (id == EVENT_BALL_OUT && classifiable()) {
      g_rules.pendingAction = 0;
      RULES_classifyOutOfPlay();
    }
    // Other events, fouls included, are ignored during a shoot-out.
    return;
  }
  const int mode = practice();
  switch (id) {
    case EVENT_OUT_GOAL_KICK:
    case EVENT_OUT_CORNER:
    case EVENT_OUT_THROW_IN:
    case EVENT_OUT_GOAL:
      // The award functions take their side from phaseSide, so it is set before they are called.
      if (out) setAwardSide(out->side);
      if (id == EVENT_OUT_THROW_IN) {
        RULES_awardThrowIn();
      } else if (mode <= 2) {
        if (id == EVENT_OUT_GOAL_KICK) RULES_awardGoalKick();
        if (id == EVENT_OUT_CORNER) RULES_awardCorner();
        if (id == EVENT_OUT_GOAL) RULES_awardGoal();
      } else if (mode <= 4) {
        if (id == EVENT_OUT_CORNER)
          RULES_awardCorner();
        else
          awardAsGoalKickInCornerPractice();
      }
      break;
    case EVENT_BALL_OUT:
      if (classifiable()) RULES_classifyOutOfPlay();
      break;
    default:
      RULES_onFoulEvent(id, payload);
      break;
  }
}

void RULES_classifyOutOfPlay() {
  BallState& b = g_ball;
  // T is the player held to have touched the ball last: its owner, else the player controlling it,
  // else the last kicker.
  PlayerRecord* T = b.owner ? b.owner : (b.controllingPlayer ? b.controllingPlayer : b.lastKicker);
  const int mode = practice();
  // In practice T becomes a player of the side without a human, so the restart goes to the
  // practising side: with humans on side 0, T is of side 1 and side 0 is awarded. Mode 1 with CPU
  // players keeps the normal rules.
  if (mode != 0 && !(mode == 1 && g_matchState.practiceCpuPlayers != 0)) {
    if (hasHumans(0))
      T = firstPlayer(1);
    else if (hasHumans(1))
      T = firstPlayer(0);
    if (mode == 1 || mode == 2) {
      const int tSide = sideOf(T);
      float* p = b.outOfPlayPosition;
      if (validSide(tSide) && (p[2] >= 0.0f ? 1.0f : -1.0f) == defendedEnd(tSide) && std::fabs(p[2]) > g_pitch.halfLength &&
          (std::fabs(p[0]) > g_pitch.halfGoalWidth || p[1] > g_pitch.goalHeight)) {
        // A corner against the other side is turned into a throw-in. Moving the recorded spot to
        // the touchline at half the half-length makes the goal-line test below fail.
        p[0] = p[0] >= 0.0f ? g_pitch.halfWidth : -g_pitch.halfWidth;
        p[2] = defendedEnd(tSide) * g_pitch.halfLength * 0.5f;
      }
    } else if (mode == 3 || mode == 4) {
      // Corner and free-kick practice set up the next attempt instead of judging where the ball
      // went.
      RULES_setupPracticeCorner(true);
      return;
    } else if (mode >= 5 && mode <= 16) {
      RULES_setupPracticeFreeKick(true);
      return;
    }
  }
  // The side that gets the restart: T's opponents; without a last toucher (a
  // placed ball moved without a kick) the side that did not last possess the
  // ball, else side 0.
  int awarded = 0;
  if (validSide(sideOf(T)))
    awarded = 1 - sideOf(T);
  else if (validSide(g_matchState.lastPossessingSide))
    awarded = 1 - g_matchState.lastPossessingSide;
  const float* p = b.outOfPlayPosition;
  const float r = b.radius;
  const float x = std::fabs(p[0]), z = std::fabs(p[2]);
  // Compares how far the ball is past each line and takes the greater; a tie goes to the goal
  // line. With half sizes 1000 and 1500 and radius 0, x = 990 and z = 1510 give -10 <= 10, so it
  // crossed the goal line.
  const bool goalLine = x - (r + g_pitch.halfWidth) <= z - (r + g_pitch.halfLength);
  const std::int32_t phase = g_matchState.phase;
  int sentKind = -1, sentSide = 2;
  if (goalLine) {
    // A team with direction 0 defends the -z end, so side 0 attacks +z then and -z otherwise.
    const int attacking = p[2] >= 0.0f ? (g_teams[0].direction == 0 ? 0 : 1) : (g_teams[0].direction == 0 ? 1 : 0);
    const int defending = 1 - attacking;
    const bool b2 = g_matchState.previousPhase == PHASE_THROW_IN && g_matchState.throwInTaker && T == g_matchState.throwInTaker;
    const bool goal = (b.flags & kGoalFlagsOfBall) != 0;
    if (goal && b2) broadcastOut(EVENT_THROW_IN_INTO_GOAL, 0, awarded, false);
    if (goal) {
      PlayerRecord* taker = g_matchState.restartTaker;
      // A free kick that goes straight into the taker's own goal is no goal; the attacking side
      // gets a corner.
      if (g_matchState.previousPhase == PHASE_FREE_KICK && taker && sideOf(taker) != attacking &&
          b.controllingPlayer == taker) {
        sentKind = PHASE_CORNER;
        sentSide = attacking;
        broadcastOut(EVENT_OUT_CORNER, PHASE_CORNER, attacking, false);
      } else {
        const int S = shootOutPeriod() ? sideToKick() : attacking;
        g_rules.scoringSide = S;
        // Before EVENT_OUT_GOAL is sent, because awarding the goal reads the scorer and own-goal
        // player stored here.
        chooseScorer(S);
        g_matchState.goalReplay[0] = g_matchState.goalReplay[1] = 1;
        if (hasHumans(0) || hasHumans(1)) {
          const int other = 1 - S;
          // The scoring side keeps its flag. The other side loses it when the scorers have a
          // human: a goal by human side 0 gives 1 and 0. If the scorers have none, both stay 1.
          g_matchState.goalReplay[other] = hasHumans(S) ? 0 : 1;
        }
        sentKind = 6;
        sentSide = S;
        broadcastOut(EVENT_OUT_GOAL, 6, S, true);
      }
    } else {
      if (phase == PHASE_IN_PLAY && !BALL_isGoalPredicted() && !shootOutPeriod() && x < kGoalAreaHalfWidth) {
        // The last kicker counts; without one, the controlling player does, provided nobody owns
        // the ball.
        const PlayerRecord* k = b.lastKicker ? b.lastKicker : (!b.owner ? b.controllingPlayer : nullptr);
        if (k && sideOf(k) == defending) {
          // Distances from post and crossbar in units of 16, cut to whole numbers: 160 units wide
          // gives 10. A negative value means the ball was inside the post or below the bar.
          PutOutNearGoalEvent e{static_cast<std::int32_t>((x - g_pitch.halfGoalWidth) * 0.0625f),
                                static_cast<std::int32_t>((p[1] - g_pitch.goalHeight) * 0.0625f)};
          MATCHEVENT_broadcast(EVENT_PUT_OUT_NEAR_GOAL, &e, static_cast<int>(sizeof e));
        }
      }
      const int tSide = sideOf(T);
      // Off a defender it is a corner, otherwise a goal kick. When the side of T is unknown, the
      // side awarded the ball settles it: if that is the attacking side, it is a corner.
      const bool tDefends = validSide(tSide) ? tSide == defending : awarded == attacking;
      if (tDefends) {
        sentKind = PHASE_CORNER;
        sentSide = awarded;
        broadcastOut(EVENT_OUT_CORNER, PHASE_CORNER, awarded, false);
      } else {
        sentKind = PHASE_GOAL_KICK;
        sentSide = awarded;
        broadcastOut(EVENT_OUT_GOAL_KICK, PHASE_GOAL_KICK, awarded, false);
      }
    }
  } else if (phase == PHASE_IN_PLAY) {
    sentKind = PHASE_THROW_IN;
    sentSide = awarded;
    broadcastOut(EVENT_OUT_THROW_IN, PHASE_THROW_IN, awarded, false);
  }
  if (phase == PHASE_SHOOT_OUT_FLIGHT) {
    g_rules.lastOutKind = 18;
    g_rules.lastOutSide = 2;
  } else if (sentKind >= 0) {
    g_rules.lastOutKind = sentKind;
    g_rules.lastOutSide = sentSide;
  }
}

// The awards for goal kick, corner and throw-in share a pattern: mark the clock dead, store the
// kind in subPhase for stateRestartSetup, make the ball dead, and leave PENDING_RESTART for the
// end of the sequence.
void RULES_awardGoalKick() {
  CENSUS_count(g_matchState.phaseSide, CENSUS_GOAL_KICK);
  g_clock.flags |= CLOCK_DEAD_BALL;
  g_matchState.subPhase = PHASE_GOAL_KICK;
  MATCH_setPhase(PHASE_DEAD_BALL, g_matchState.phaseSide);
  g_rules.pendingAction = PENDING_RESTART;
  RULES_setState(RULESTATE_RESTART_AWARDED);
  const float* p = g_ball.outOfPlayPosition;
  // Within 64 units outside the post and 48 above the bar, and not in practice.
  const bool nearMiss = std::fabs(p[0]) <= g_pitch.halfGoalWidth + 64.0f && p[1] <= g_pitch.goalHeight + 48.0f &&
                        practice() == 0;
  MATCHEVENT_broadcast(nearMiss ? EVENT_NEAR_MISS_GOAL_KICK : EVENT_PLAIN_GOAL_KICK);
  broadcastPosition(EVENT_CORNER_AT_REFEREE, refereePosition());
}

void RULES_awardCorner() {
  // Read now, because MATCH_setPhase below replaces the phase.
  const bool penalty = g_matchState.phase == PHASE_PENALTY;
  if (penalty)
    broadcastPosition(EVENT_CORNER_AT_REFEREE, refereePosition());
  else
    broadcastPosition(EVENT_CORNER_AT_BALL, g_ball.position);
  const int side = g_matchState.phaseSide;
  ++g_statistics.sides[side].corners;
  CENSUS_count(side, CENSUS_CORNER);
  g_clock.flags |= CLOCK_DEAD_BALL;
  g_matchState.subPhase = PHASE_CORNER;
  const float* p = g_ball.outOfPlayPosition;
  // Equal signs of x and z name the same corner as the attackers see it at either end of the
  // pitch, so a side's left and right takers stay right when it changes ends.
  const bool sameSign = (p[0] >= 0.0f) == (p[2] >= 0.0f);
  g_matchState.restartTaker = MATCH_restart().setPieceTaker(side, sameSign ? 0 : 1);
  MATCH_setPhase(PHASE_DEAD_BALL, side);
  g_rules.pendingAction = PENDING_RESTART;
  RULES_setState(RULESTATE_RESTART_AWARDED);
  if (penalty) {
    MATCHEVENT_broadcast(EVENT_PLAIN_GOAL_KICK);
  } else {
    MATCHEVENT_broadcast(MATCH_presentation().recentShotHighlight(1 - side, 120) ? EVENT_CORNER_AFTER_SAVE
                                                                                   : EVENT_CORNER);
  }
  MATCHEVENT_broadcast(side == 0 ? EVENT_CORNER_SIDE_0 : EVENT_CORNER_SIDE_0 + 1);
}

void RULES_awardThrowIn() {
  CENSUS_count(g_matchState.phaseSide, CENSUS_THROW_IN);
  broadcastPosition(EVENT_THROW_IN_AT_REFEREE, refereePosition());
  g_clock.flags |= CLOCK_DEAD_BALL;
  g_matchState.subPhase = PHASE_THROW_IN;
  MATCH_setPhase(PHASE_DEAD_BALL, g_matchState.phaseSide);
  g_rules.pendingAction = PENDING_RESTART;
  RULES_setState(RULESTATE_RESTART_AWARDED);
  MATCHEVENT_broadcast(EVENT_THROW_IN);
}

void RULES_awardGoal() {
  g_clock.flags |= CLOCK_DEAD_BALL;
  PlayerRecord* scorer = g_matchState.scorer;
  PlayerRecord* ownGoal = g_matchState.ownGoalPlayer;
  int phaseSide;
  // phaseSide is the side that restarts: the practising side in modes 1 and 2, the own-goal
  // player's side, or else the scorer's opponents.
  if (practice() == 1 || practice() == 2)
    phaseSide = hasHumans(0) ? 0 : 1;
  else if (ownGoal)
    phaseSide = sideOf(ownGoal);
  else
    phaseSide = sideOf(scorer) == 1 ? 0 : 1;
  if (!validSide(phaseSide)) phaseSide = validSide(g_rules.scoringSide) ? 1 - g_rules.scoringSide : 0;
  int credited = sideOf(scorer);
  // An own goal counts for the other team: by a player of side 1 it is credited to side 0.
  if (scorer && scorer == ownGoal) credited = 1 - credited;
  if (!validSide(credited)) credited = validSide(g_rules.scoringSide) ? g_rules.scoringSide : 0;
  std::int32_t seconds = 0;
  MATCH_getClock(&seconds, nullptr);
  const bool penalty = g_matchState.previousPhase == PHASE_PENALTY && scorer && scorer == g_matchState.penaltyTaker;
  STATS_recordGoal(credited, scorer ? scorer->playerId : -1, ownGoal != nullptr, penalty, seconds, false);
  // A golden goal decides the match, so no kick-off is prepared; PENDING_DECIDED sends the end of
  // the sequence to RULES_endByGoal.
  if (g_clock.periodKind == PERIOD_GOLDEN_GOAL) {
    g_clock.flags |= CLOCK_HELD;
    g_rules.pendingAction = PENDING_DECIDED;
    goalEvents();
  } else {
    g_rules.pendingAction = 0;
    g_matchState.subPhase = shootOutPeriod() ? PHASE_SHOOT_OUT_KICK : PHASE_KICK_OFF;
    goalEvents();
    std::memset(g_ball.restartSpot, 0, sizeof g_ball.restartSpot);
  }
  // After goalEvents, which still needs the old phase.
  MATCH_setPhase(PHASE_DEAD_BALL, phaseSide);
  RULES_setState(RULESTATE_GOAL);
}

void RULES_computeRestartSpot(int kind) {
  float* s = g_ball.restartSpot;
  const float* p = g_ball.outOfPlayPosition;
  // A coordinate of exactly 0 counts as positive.
  const float sx = p[0] >= 0.0f ? 1.0f : -1.0f;
  const float sz = p[2] >= 0.0f ? 1.0f : -1.0f;
  const float hw = g_pitch.halfWidth, hl = g_pitch.halfLength;
  switch (kind) {
    case PHASE_THROW_IN:
      s[0] = p[0] > 0.0f ? p[0] + 32.0f : p[0] - 32.0f;
      s[1] = 0.0f;
      s[2] = p[2];
      break;
    case PHASE_CORNER: {
      float zSign = sz;
      // In corner practice the corner is placed at the end the practising side attacks, wherever
      // the ball went out; the side of the pitch still comes from the recorded x.
      if (practice() == 3 || practice() == 4) {
        const int side = hasHumans(1) ? 1 : 0;
        if (!g_ball.controllingPlayer) BALL_setControllingPlayer(firstPlayer(side));
        zSign = -defendedEnd(side);
      }
      s[0] = sx * (hw - 16.0f);
      s[1] = 0.0f;
      s[2] = zSign * (hl - 28.0f);
      break;
    }
    case PHASE_GOAL_KICK:
      s[0] = sx * (kGoalAreaHalfWidth - 16.0f);
      s[1] = 0.0f;
      s[2] = sz * (hl - 288.0f + 32.0f);
      break;
    case PHASE_PENALTY:
    case PHASE_SHOOT_OUT_KICK:
      // phaseDirection must be set before this, as it decides which end's spot is used.
      penaltySpotOfKind(kind, s);
      break;
    case PHASE_FREE_KICK: {
      FoulRecord& f = g_foulRecord;
      std::memcpy(s, f.spot, sizeof(float) * 3);
      s[1] = 0.0f;
      const int offender = sideOf(f.offender);
      if (validSide(offender)) {
        // This is the end the offender's side attacks, so a foul there gives the victims a free
        // kick in their own half.
        const float attackedEnd = -defendedEnd(offender);
        const bool inAttackedHalf = (s[2] >= 0.0f ? 1.0f : -1.0f) == attackedEnd;
        // Closer than 288 units to that goal line the kick is moved out: with a half length of
        // 1600, z = 1500 becomes 1312. The foul record gets the new z too, so that the two agree.
        if (inAttackedHalf && std::fabs(s[2]) > hl - 288.0f) {
          s[2] = attackedEnd * (hl - 288.0f);
          f.spot[2] = s[2];
        } else if (!inAttackedHalf) {
          // Works on a copy, so the spot is unchanged when the service returns false.
          float snapped[3] = {s[0], s[1], s[2]};
          if (MATCH_restart().snapToFreeKickZone(snapped)) std::memcpy(s, snapped, sizeof snapped);
        }
      }
      break;
    }
    default:
      s[0] = s[1] = s[2] = 0.0f;
      break;
  }
}

void RULES_getScores(std::int32_t* home, std::int32_t* away) {
  std::int32_t h = static_cast<std::int32_t>(g_statistics.scores[0]);
  std::int32_t a = static_cast<std::int32_t>(g_statistics.scores[1]);
  if (CONFIG_getInt("OPTIONS/TIEMODE") == 4) {
    const std::int32_t firstHome = MATCHROSTER_getSide(0)->firstLegGoals;
    const std::int32_t firstAway = MATCHROSTER_getSide(1)->firstLegGoals;
    const std::int32_t totalHome = h + firstHome, totalAway = a + firstAway;
    // Level on aggregate, side 0's first-leg goals are set against side 1's goals in this match.
    // With 1-1 now and 2-2 before, the totals are 3-3 and the result is 2 to 1 for side 0.
    // Otherwise the totals are returned.
    if (totalHome == totalAway) {
      h = firstHome;
    } else {
      h = totalHome;
      a = totalAway;
    }
  }
  if (home) *home = h;
  if (away) *away = a;
}

// Returns 0 or 1 for the winner, 2 when nothing is decided. The leading side wins on reaching its
// target [0]; failing that, the other wins on reaching its target [1]. At 2-1 with side 0's target
// at 3 and side 1's at 1, side 1 wins. Targets of -1 are not set and do not count.
std::int32_t RULES_getAggregateWinner(std::int32_t home, std::int32_t away) {
  if (home == away) return 2;
  const int leading = home > away ? 0 : 1;
  const int trailing = 1 - leading;
  const std::int32_t goals[2] = {home, away};
  const std::int32_t* lt = MATCHROSTER_getSide(leading)->goalTargets;
  const std::int32_t* tt = MATCHROSTER_getSide(trailing)->goalTargets;
  if (lt[0] >= 0 && lt[0] <= goals[leading]) return leading;
  if (tt[1] >= 0 && tt[1] <= goals[trailing]) return trailing;
  return 2;
}

// Kind 2 ends the match and kind 1 means another period follows; side 2 means no winner. The tests
// run in order of weight: a short side, then half time, then the score.
void RULES_decidePeriodEnd(std::int32_t* kind, std::int32_t* nextPhase, std::int32_t* side) {
  auto set = [&](std::int32_t k, std::int32_t p, std::int32_t s) {
    *kind = k;
    *nextPhase = p;
    *side = s;
  };
  const bool short0 = STATS_isSideShort(0), short1 = STATS_isSideShort(1);
  // The side with enough players wins. If both are short, side 1 does.
  if (short0 || short1) return set(2, PHASE_ABANDONED, short0 ? 1 : 0);
  if (g_clock.periodKind == PERIOD_HALF_TIME) return set(1, PHASE_HALF_TIME, 2);
  std::int32_t home = 0, away = 0;
  RULES_getScores(&home, &away);
  if (home != away) {
    if (g_clock.periodKind == PERIOD_SHOOT_OUT) CONFIG_setInt("OPTIONS/GAMEENDINPK", 1);
    return set(2, PHASE_WON, home <= away ? 1 : 0);
  }
  if (g_clock.periodKind == PERIOD_DRAW_FINAL) return set(2, PHASE_DRAWN, 2);
  set(1, PHASE_HALF_TIME, 2);
}

void RULES_setOutcome(std::int32_t kind, std::int32_t phase, std::int32_t side) {
  g_matchState.periodOutcome = kind;
  g_matchState.outcomePhase = phase;
  // phaseSide is kept at 0 or 1 because it is used as an index; resultSide keeps the 2 of a draw.
  g_matchState.phaseSide = validSide(side) ? side : 0;
  g_matchState.resultSide = side;
  if (phase != PHASE_HALF_TIME) {
    g_clock.flags |= CLOCK_PERIOD_END;
    MATCHEVENT_broadcast(side == 0 ? EVENT_RESULT_SIDE_0 : EVENT_RESULT_SIDE_1);
  }
}

void RULES_processEndHalf() {
  std::int32_t kind = 0, phase = 0, side = 2;
  RULES_decidePeriodEnd(&kind, &phase, &side);
  RULES_setOutcome(kind, phase, side);
  staminaEvent(kStaminaPeriodEnd);
  g_matchState.flags |= MATCH_RESTART_SET_UP;
  // Holding the clock also stops EVENT_TIME_UP from being repeated.
  g_clock.flags |= CLOCK_DEAD_BALL | CLOCK_HELD;
  g_matchState.subPhase = PHASE_DEAD_BALL;
  MATCH_setPhase(PHASE_DEAD_BALL, g_rules.nextPeriodSide);
  // Last, because the state starts at once and its later step reads the outcome stored above.
  RULES_setState(RULESTATE_PERIOD_END);
}

namespace {

bool sideBusy(int side) {
  // A foul call makes both sides count as busy.
  if (g_rules.state == RULESTATE_FOUL_CALL) return true;
  const TeamRecord& t = g_teams[side];
  for (int i = 0; i < t.playerCount; ++i) {
    const PlayerRecord* p = t.players[i];
    if (p && ((p->flags & PLAYER_IN_CHALLENGE) != 0 || p->challengeTarget || p->taskId == 7)) return true;
  }
  return false;
}

bool ownerInOwnHalf(const PlayerRecord* owner) {
  const int side = sideOf(owner);
  const float z = PLAYER_getPosition(owner)[2];
  return validSide(side) && (z >= 0.0f ? 1.0f : -1.0f) == defendedEnd(side);
}

}  // namespace

// Returns true while the end of the period should wait. The first test that applies decides, so
// their order is part of the rule.
bool RULES_mustPlayOn() {
  if (practice() == 2 || STATS_isSideShort(0) || STATS_isSideShort(1)) return false;
  const MatchState& m = g_matchState;
  const std::int32_t since = g_clock.frameCounter - m.phaseStartFrame;
  const std::int32_t prev = m.previousPhase;
  if (m.phase != PHASE_IN_PLAY) return true;
  // A penalty, free kick or corner gets 500 frames to play out before the end can come.
  if ((prev == PHASE_PENALTY || prev == PHASE_FREE_KICK || prev == PHASE_CORNER) && since < 500) return true;
  const float ballZ = std::fabs(g_ball.position[2]);
  const float sixth = g_pitch.length / 6.0f;
  if (since > 50 && since < 150 && ballZ < sixth && (prev == PHASE_THROW_IN || prev == PHASE_GOAL_KICK)) return false;
  if (CONFIG_getInt("NO_EXTRA_TIME") != 0) return false;
  const std::int32_t E = g_clock.elapsedSeconds, L = g_clock.playLength;
  // The grace is a twelfth of the time played but at least 60 seconds: 600 gives 60, 2700 gives
  // 225.
  const std::int32_t g = E / 12 > 60 ? E / 12 : 60;
  if (E <= L + 10) return true;
  if (g_ball.ticksSinceLaunch > 250) return false;
  // The grace grows with E. For L = 2700 the limit is met at E = 3238, where g is 269 and L + 2g
  // is 3238.
  if (E >= L + 2 * g) return false;
  const BallState& b = g_ball;
  if ((b.flags & BALL_IN_HANDS) != 0) return true;
  if (!b.owner && b.ticksSinceLaunch < 30) return true;
  // After one grace the period ends if the ball is within 1200 units of the halfway line: for L =
  // 2700 from E = 2945, where g is 245.
  if (E >= L + g && ballZ < 1200.0f) return false;
  if (sideBusy(0) || sideBusy(1)) return true;
  if (prev == PHASE_KICK_OFF && since < 150) return true;
  // From here on, a likely goal or a ball about to enter the penalty area keeps play going.
  if ((b.flags & BALL_GOAL_FOR_KICKER) != 0) return true;
  if (BALL_isGoalPredicted()) return true;
  if (BALL_isPenaltyAreaEntryPredicted()) return true;
  const bool predictedTarget = MATCH_team().hasPredictedTarget();
  if (predictedTarget) return true;
  if (b.owner) {
    const float* at = PLAYER_getPosition(b.owner);
    if (FIELD_isInPenaltyArea(at)) return true;
    const std::int32_t held = m.possessionTicks;
    if (held > 99 && ownerInOwnHalf(b.owner)) return false;
    const int side = sideOf(b.owner);
    // Positive when the owner stands on his own side of the halfway line: at z = -1200, defending
    // the -z end, it is 1200.
    const float towardOwnGoal = validSide(side) ? at[2] * defendedEnd(side) : 0.0f;
    // The deeper a side keeps the ball, the sooner the period ends: after 50 ticks beyond a sixth
    // of the pitch length, after 100 elsewhere in its own half, and after 400 otherwise.
    if (towardOwnGoal > sixth && held > 49) return false;
    return held < 400;
  }
  if (b.ticksSinceLaunch > 400) return false;
  // Without the team AI's predicted target point there is none to look at.
  return true;
}

void RULES_endByGoal(std::int32_t side) {
  g_matchState.subPhase = PHASE_DEAD_BALL;
  std::int32_t home = 0, away = 0;
  RULES_getScores(&home, &away);
  const std::int32_t w = RULES_getAggregateWinner(home, away);
  if (CONFIG_getInt("OPTIONS/MLSGAME") != 0) {
    RULES_decideMlsTie();
    RULES_setState(RULESTATE_PERIOD_END);
    return;
  }
  // The side passed in is replaced when the aggregate names a winner. Otherwise it remains the
  // result side, under PHASE_NO_WINNER.
  std::int32_t result = side;
  if (w == 0 || w == 1) {
    g_matchState.periodOutcome = 2;
    g_matchState.outcomePhase = PHASE_WON;
    result = w;
  } else {
    g_matchState.periodOutcome = 0;
    g_matchState.outcomePhase = PHASE_NO_WINNER;
  }
  g_matchState.resultSide = result;
  g_clock.flags |= CLOCK_PERIOD_END;
  g_matchState.phaseSide = validSide(result) ? result : 0;
  MATCHEVENT_broadcast(result == 0 ? EVENT_RESULT_SIDE_0 : EVENT_RESULT_SIDE_1);
  RULES_setState(RULESTATE_PERIOD_END);
}

void RULES_decideMlsTie() {
  std::int32_t home = 0, away = 0;
  RULES_getScores(&home, &away);
  std::int32_t winner;
  if (CONFIG_getInt("OPTIONS/TIEMODE") == 4) {
    winner = RULES_getAggregateWinner(home, away);
    // Undecided: the outcome fields keep what they held.
    if (winner == 2) return;
  } else {
    if (home == away) return;
    winner = home <= away ? 1 : 0;
  }
  const std::int32_t index = g_clock.periodIndex;
  if (index == 2 || index == 3) {
    if (CONFIG_getInt("OPTIONS/BESTOF3FINALGAME") != 0) {
      MATCH_setNextPeriod(4);
      // Saved before being zeroed, since the next period starts from 0-0 in this mode. Outcome 1
      // lets the match go on.
      g_rules.savedScores[0] = static_cast<std::int32_t>(g_statistics.scores[0]);
      g_rules.savedScores[1] = static_cast<std::int32_t>(g_statistics.scores[1]);
      g_statistics.scores[0] = g_statistics.scores[1] = 0;
      RULES_setOutcome(1, PHASE_HALF_TIME, 2);
    } else {
      RULES_setOutcome(2, PHASE_WON, winner);
    }
  } else if (index >= 4 && index <= 6) {
    CONFIG_setInt("OPTIONS/GAMEENDINPK", 1);
    RULES_setOutcome(2, PHASE_WON, winner);
  } else {
    g_clock.flags |= CLOCK_PERIOD_END;
    RULES_setOutcome(2, PHASE_WON, winner);
  }
}

// Ends the match at once from whatever state it is in. The outcome is applied directly, without
// the waits and the whistle of statePeriodEnd.
void RULES_endMatch() {
  calllog::record("RULES_endMatch");
  g_matchState.flags |= MATCH_RESTART_SET_UP;
  g_matchState.subPhase = PHASE_DEAD_BALL;
  g_clock.flags |= CLOCK_DEAD_BALL | CLOCK_HELD | CLOCK_PERIOD_END;
  g_rules.nextPeriodSide = 0;
  RULES_setOutcome(2, PHASE_DRAWN, 2);
  applyOutcome();
  g_clock.flags |= CLOCK_MATCH_STOPPED;
  // Removed so that a state still under way cannot act after the end.
  g_rules.stateFunction = nullptr;
  g_rules.state = RULESTATE_NONE;
}

bool RULES_isFoulCallActive() { return g_rules.state == RULESTATE_FOUL_CALL; }

void RULES_keepersReleaseBall() {
  for (TeamRecord& t : g_teams) {
    PlayerRecord* k = t.goalkeeper;
    // A keeper with the ball at his feet keeps it; this concerns a ball in his hands.
    if (k && g_ball.owner == k && (g_ball.flags & BALL_IN_HANDS) != 0) {
      BALL_releaseOwner(k, false);
      BALL_setHeldFlag(false);
      MATCH_playerTasks().resetKeeperState();
    }
  }
}

// --- The shoot-out ----------------------------------------------------------------

void RULES_beginShootOut() {
  calllog::record("RULES_beginShootOut");
  ShootOutRecord& so = g_statistics.shootOut;
  // Side 1 takes the first kick.
  g_matchState.phaseSide = 1;
  // Cleared whole before the fields below are filled, so nothing of an earlier shoot-out remains.
  so = ShootOutRecord{};
  for (int s = 0; s < MATCH_SIDES; ++s) {
    const TeamRecord& t = g_teams[s];
    const int n = t.playerCount < 11 ? (t.playerCount < 0 ? 0 : t.playerCount) : 11;
    so.orderCount[s] = n;
    // Kicks go through the team list backwards: with 11 players the first taker is index 10 and
    // the last is index 0.
    for (int i = 0; i < n; ++i) so.order[s][i] = n - 1 - i;
  }
  so.remaining[0] = so.remaining[1] = SHOOT_OUT_ROUNDS;
  const int k = g_matchState.phaseSide;
  so.flags = k == 1 ? SHOOTOUT_SIDE_TO_KICK : 0;
  so.firstSide = k;
  so.resultSide = 2;
  so.takerIndex[k] = so.orderCount[k] > 0 ? so.order[k][0] : 0;
  g_matchState.previousShootOutTaker = nullptr;
  g_matchState.shootOutTaker = so.orderCount[k] > 0 ? g_teams[k].players[so.takerIndex[k]] : nullptr;
  g_matchState.penaltyTaker = g_matchState.shootOutTaker;
  so.results[k][0] = SHOOTOUT_NEXT;
  // Needed by RULES_computeRestartSpot below, which chooses the goal from it.
  g_matchState.phaseDirection = g_teams[k].direction;
  RULES_computeRestartSpot(PHASE_SHOOT_OUT_KICK);
  g_matchState.subPhase = PHASE_SHOOT_OUT_KICK;
  BALL_place(g_ball.restartSpot, false);
  g_matchState.cameraFocus = g_ball.position;
  g_rules.pendingAction = 0;
  MATCH_setPhase(PHASE_BEFORE_KICK_OFF, g_matchState.phaseSide);
}

std::int32_t RULES_recordShootOutKick(bool scored) {
  ShootOutRecord& so = g_statistics.shootOut;
  // Once decided, further calls return the same winner without counting a kick.
  if ((so.flags & SHOOTOUT_DECIDED) != 0) return so.resultSide;
  const int k = sideToKick();
  const int o = 1 - k;
  --so.remaining[k];
  PlayerRecord* taker = g_matchState.shootOutTaker;
  STATS_recordGoal(k, taker ? taker->playerId : -1, !scored, true, so.round, true);
  if (scored) {
    ++so.goals[k];
    // The result row holds one set of rounds, so later rounds wrap round to its start.
    so.results[k][so.round % SHOOT_OUT_ROUNDS] = SHOOTOUT_SCORED;
  } else {
    so.results[k][so.round % SHOOT_OUT_ROUNDS] = SHOOTOUT_MISSED;
  }
  std::int32_t winner = 2;
  // A side has won when the other cannot catch up even by scoring all its remaining kicks. With 3
  // goals against 1 and one kick left, 1 + 1 < 3 decides it; with two kicks left, 3 < 3 does not.
  if (so.goals[o] + so.remaining[o] < so.goals[k])
    winner = k;
  else if (so.remaining[k] + so.goals[k] < so.goals[o])
    winner = o;
  if (winner != 2) {
    so.flags |= SHOOTOUT_DECIDED;
    so.resultSide = winner;
    // In this mode the score was zeroed for the deciding game, so the shoot-out is entered as 1-0.
    // Otherwise the winner gets one goal added.
    if (CONFIG_getInt("OPTIONS/MLSGAME") != 0 && CONFIG_getInt("OPTIONS/BESTOF3FINALGAME") != 0) {
      g_statistics.scores[winner] = 1;
      g_statistics.scores[1 - winner] = 0;
    } else {
      ++g_statistics.scores[winner];
    }
    so.flags &= ~(SHOOTOUT_KICK_WINS | SHOOTOUT_MUST_SCORE);
  } else {
    // Level after all kicks: one more each, repeated until a round separates the sides.
    if (so.remaining[k] == 0 && so.remaining[o] == 0) so.remaining[k] = so.remaining[o] = 1;
    so.flags = (so.flags & ~SHOOTOUT_SIDE_TO_KICK) | (o == 1 ? SHOOTOUT_SIDE_TO_KICK : 0);
    // The turn is back with the side that began, so a new round starts. After a full set the
    // result rows are emptied for reuse.
    if (o == so.firstSide) {
      ++so.round;
      if (so.round % SHOOT_OUT_ROUNDS == 0)
        for (auto& side : so.results)
          for (std::int32_t& r : side) r = SHOOTOUT_NONE;
    }
    const int count = so.orderCount[o];
    // When a side has gone through its order it starts again: with 11 takers, round 11 brings back
    // entry 0.
    so.takerIndex[o] = count > 0 ? so.order[o][so.round % count] : 0;
    so.results[o][so.round % SHOOT_OUT_ROUNDS] = SHOOTOUT_NEXT;
    so.flags &= ~(SHOOTOUT_KICK_WINS | SHOOTOUT_MUST_SCORE);
    // Side o kicks next. If scoring would put it out of reach, the kick can win: at 3-3 with k out
    // of kicks, 3 < 4.
    if (so.goals[k] + so.remaining[k] < so.goals[o] + 1) so.flags |= SHOOTOUT_KICK_WINS;
    // If a miss would leave it unable to draw level, it must score: with 2 goals and one kick left
    // against 3, 2 + 1 - 1 < 3.
    if (so.goals[o] + so.remaining[o] - 1 < so.goals[k]) so.flags |= SHOOTOUT_MUST_SCORE;
  }
  g_matchState.previousShootOutTaker = g_matchState.shootOutTaker;
  const int next = sideToKick();
  g_matchState.shootOutTaker =
      so.orderCount[next] > 0 ? g_teams[next].players[so.takerIndex[next]] : nullptr;
  g_matchState.penaltyTaker = g_matchState.shootOutTaker;
  return winner;
}

// --- Practice ---------------------------------------------------------------------

void RULES_setupPracticeCorner(bool announce) {
  calllog::recordf("RULES_setupPracticeCorner %d", announce ? 1 : 0);
  // One set-up per attempt; the flag has to be cleared elsewhere before another can be made.
  if (g_matchState.practiceSetupDone) return;
  const int P = hasHumans(1) ? 1 : 0;
  const int mode = practice();
  int slot;
  float x;
  if (mode == 3) {
    // Just the sign of x matters to RULES_computeRestartSpot. Mode 3 gives x and z of the attacked
    // end equal signs, and mode 4 opposite ones, which matches taker slots 0 and 1 in
    // RULES_awardCorner.
    x = g_teams[P].direction != 0 ? -1200.0f : 1200.0f;
    slot = 0;
  } else if (mode == 4) {
    x = g_teams[P].direction != 1 ? -1200.0f : 1200.0f;
    slot = 1;
  } else {
    return;
  }
  g_ball.outOfPlayPosition[0] = x;
  g_matchState.restartTaker = MATCH_restart().setPieceTaker(P, slot);
  g_matchState.setPlayFrame = g_clock.frameCounter;
  if (announce) broadcastOut(EVENT_OUT_CORNER, PHASE_CORNER, P, false);
  g_matchState.practiceSetupDone = 1;
}

void RULES_setupPracticeFreeKick(bool announce) {
  calllog::recordf("RULES_setupPracticeFreeKick %d", announce ? 1 : 0);
  // An offender in the record means a foul is already being dealt with, or this set-up has run.
  if (g_matchState.practiceSetupDone || g_foulRecord.offender) return;
  const int mode = practice();
  int zone;
  // Both ranges cover zones 1 to 6: modes 5 and 11 give zone 1, modes 10 and 16 give zone 6.
  if (mode >= 5 && mode <= 10)
    zone = mode - 4;
  else if (mode >= 11 && mode <= 16)
    zone = mode - 10;
  else
    return;
  g_rules.dangerousFreeKick = 1;
  g_foulRecord.dangerous = 1;
  const int P = hasHumans(1) ? 1 : 0;
  float lo[3] = {0.0f, 0.0f, 0.0f}, hi[3] = {0.0f, 0.0f, 0.0f};
  MATCH_restart().practiceZone(zone, lo, hi);
  // The low 16 bits over 65536 give a value from 0 up to just below 1. The simulation's own
  // generator is used, and x is drawn before z, so changing the calls changes the sequence.
  const float u = static_cast<float>(MATH_simRandom() & 0xFFFF) / 65536.0f;
  const float v = static_cast<float>(MATH_simRandom() & 0xFFFF) / 65536.0f;
  float spot[3] = {std::fabs(lo[0] + (hi[0] - lo[0]) * u), 0.0f, lo[2] + (hi[2] - lo[2]) * v};
  // The spot goes on the side of the zone's centre. In a zone from x = -100 to 300, a draw of -50
  // becomes 50.
  if (lo[0] + hi[0] < 0.0f) spot[0] = -spot[0];
  g_foulRecord.victim = MATCH_restart().setPieceTaker(P, 2);
  g_foulRecord.offender = firstPlayer(1 - P);
  const PlayerRecord* victim = g_foulRecord.victim;
  const int victimDirection = victim && victim->team ? victim->team->direction : g_teams[P].direction;
  // The spot lies in the half the taker's own side defends, so it is turned half round the centre.
  // Changing both signs keeps it on the same flank as the taker sees it.
  if (victimDirection == (spot[2] >= 0.0f ? 1 : 0)) {
    spot[0] = -spot[0];
    spot[2] = -spot[2];
  }
  std::memcpy(g_foulRecord.spot, spot, sizeof spot);
  g_matchState.restartTaker = g_foulRecord.victim;
  // Points at the stored record, not at the local spot, which is gone when this returns.
  g_matchState.cameraFocus = g_foulRecord.spot;
  g_matchState.practiceSetupDone = 1;
  g_matchState.setPlayFrame = g_clock.frameCounter;
  if (announce) {
    // Sent as raw bytes, so the order and size of these fields are what the listeners depend on.
    struct {
      std::int32_t reserved[2];
      std::int32_t one;
      std::int32_t reserved12[2];
      std::int32_t offenderSide;
    } e{};
    e.one = 1;
    e.offenderSide = 1 - P;
    MATCHEVENT_broadcast(54, &e, static_cast<int>(sizeof e));
  }
}
