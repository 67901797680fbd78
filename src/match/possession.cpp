// Who has the ball: the owner, the player about to play it, the last owners,
// the last kicker and how the ball was last touched. Every task that gains or
// loses the ball comes through here; the possession events go out, the
// statistics count touches and passes, and both sides' possession flags follow.
#include <cstring>

#include "match/ball.h"
#include "match/census.h"
#include "match/matchevent.h"
#include "match/pitch.h"
#include "match/records.h"
#include "match/services.h"
#include "match/rules.h"
#include "match/fouls.h"
#include "match/stats.h"

namespace {

constexpr std::int32_t kPhaseInPlay = 9;
constexpr std::int32_t kTaskKnockDown = 7;  // a clip, then a hold

// The player stands in the third at the end his team defends.
bool inOwnThird(const PlayerRecord* p) {
  if (!p || !p->team) return false;
  const float z = PLAYER_getPosition(p)[2];
  return p->team->direction == 1 ? z >= g_pitch.endThirdZ[1] : z < g_pitch.endThirdZ[0];
}

// Falls back to the first slot when no goalkeeper is set; that slot can be empty too, so callers
// test the result.
PlayerRecord* keeperOf(int side) {
  const TeamRecord& t = g_teams[side];
  return t.goalkeeper ? t.goalkeeper : t.players[0];
}

// Must run before the owner is replaced, because it reads the ball's owner, or the last owner when
// the ball is loose, as the player who had it before. His zone counts only if the new player is
// outside his own third. Recording the side at the end keeps the event from repeating while
// possession stays there.
void announceSideChange(PlayerRecord* player, int side) {
  PossessionSideEvent e{player, side, {0, 0, 0}, 0};
  std::memcpy(e.position, PLAYER_getPosition(player), sizeof e.position);
  const PlayerRecord* before = g_ball.owner ? g_ball.owner : g_ball.lastOwner;
  if (inOwnThird(player))
    e.zoneFlags = 0x400;
  else if (inOwnThird(before))
    e.zoneFlags = 0x800;
  if (g_matchState.phase == kPhaseInPlay) e.zoneFlags |= 0x1000;
  MATCHEVENT_broadcast(EVENT_POSSESSION_SIDE, &e, static_cast<int>(sizeof e));
  g_ball.lastPossessionSide = side;
}

// Expects lastOwner to name the previous holder already. If A passes and team-mate B receives, A
// is credited with a completed pass; if an opponent receives, A's pass is lost, the opponent's
// side gains an interception and the possession ticks restart.
void countStatistics(PlayerRecord* player, int side) {
  BallState& b = g_ball;
  if (b.lastKickFlags != 0 && player != b.lastOwner) STATS_countTouch(side, player->playerId);
  if (!b.lastOwner) {
    g_matchState.possessionTicks = 0;
    return;
  }
  const int lastSide = MATCH_playerSide(b.lastOwner);
  if (lastSide != side) {
    g_matchState.possessionTicks = 0;
    if ((b.lastKickFlags & KICK_PASS) != 0) {
      STATS_countPassLost(lastSide, b.lastOwner->playerId);
      CENSUS_count(side, CENSUS_INTERCEPTION);
    }
  } else if ((b.lastKickFlags & KICK_PASS) != 0) {
    STATS_countPassCompleted(side, b.lastOwner->playerId);
  }
}

}  // namespace

// Calling it again for the same owner refreshes the in-hands flag and sends the taken event
// without repeating the new-owner work. A null player does not clear the owner; BALL_releaseOwner
// does that.
void BALL_setOwner(PlayerRecord* player, int inHands) {
  BallState& b = g_ball;
  const MatchTeamServices& team = MATCH_team();
  const int side = MATCH_playerSide(player);
  // 1, 2. A change of side, and a player through on goal.
  if (player && side != b.lastPossessionSide) announceSideChange(player, side);
  float toGoal[3];
  if (player && player != b.owner && team.isThroughOnGoal(player, toGoal)) {
    ThroughOnGoalEvent e{player, side};
    MATCHEVENT_broadcast(EVENT_THROUGH_ON_GOAL, &e, static_cast<int>(sizeof e));
    MATCHEVENT_broadcast(EVENT_THROUGH_ON_GOAL_END);
  }
  // 3.
  b.flags &= ~BALL_IN_HANDS;
  if ((inHands & 1) != 0) b.flags |= BALL_IN_HANDS;
  // 4. A new owner.
  if (player && player != b.owner) {
    b.possessionStartTick = g_clock.frameCounter;
    if (player->team && player->team->offsideWatch != 0) RULES_onBallReceived(player);
    if (!b.owner) {
      // When he regains a ball he had just let go, lastOwner steps back one. With Z before A, A's
      // release leaves lastOwner A, and his regaining it restores Z.
      if (player == b.lastOwner) b.lastOwner = b.previousLastOwner;
    } else {
      // The older entry is saved first, otherwise the next assignment would overwrite it.
      b.previousLastOwner = b.lastOwner;
      b.lastOwner = b.owner;
      if (b.carrier == b.owner) b.carrier = nullptr;
    }
    b.owner = b.controllingPlayer = player;
    MatchState& m = g_matchState;
    m.lastTouchPlayer = nullptr;
    if (m.phase == kPhaseInPlay && !team.setPlayHoldsPlayers() && m.practiceScene == 0) m.restartTaker = nullptr;
    m.throwInTaker = m.penaltyTaker = nullptr;
    team.clearSniperTarget();
    for (int s = 0; s < MATCH_SIDES; ++s)
      if (PlayerRecord* keeper = keeperOf(s)) MATCH_playerTasks().setKeeperStepAcross(keeper, 0);
    // Runs after the owner history has moved on, and is skipped for a player without a team, whose
    // side is -1.
    if (side >= 0) countStatistics(player, side);
    player->ownerWord = 0;
    if (player->team) player->team->keyPlayer = player;
    g_teams[0].ballTouchPlayer = g_teams[1].ballTouchPlayer = nullptr;
    team.updatePossession(player, 1);
  }
  // 5.
  BallPlayerEvent e{player};
  MATCHEVENT_broadcast(EVENT_BALL_TAKEN, &e, static_cast<int>(sizeof e));
}

// Does nothing and returns false unless the player is the current owner, so a late release cannot
// take the ball from someone else.
bool BALL_releaseOwner(PlayerRecord* player, bool clearTeamPossession) {
  BallState& b = g_ball;
  if (!player || player != b.owner) return false;
  for (int s = 0; s < MATCH_SIDES; ++s)
    if (PlayerRecord* keeper = keeperOf(s)) MATCH_playerTasks().setKeeperAlertFlag(keeper, 0);
  BallPlayerEvent e{player};
  // Both events go out while the ball still names him as owner.
  MATCHEVENT_broadcast(EVENT_BALL_LET_GO_RULES, &e, static_cast<int>(sizeof e));
  MATCHEVENT_broadcast(EVENT_BALL_LET_GO, &e, static_cast<int>(sizeof e));
  b.previousLastOwner = b.lastOwner;
  b.lastOwner = b.owner;
  // A controlling player other than the owner is kept.
  if (b.controllingPlayer == b.owner) b.controllingPlayer = nullptr;
  b.owner = nullptr;
  b.flags &= ~BALL_IN_HANDS;
  // A keeper knocked down with the ball is held no longer.
  if (player->team && player->team->goalkeeper == player && player->taskId == kTaskKnockDown) player->injuryTimer = 0;
  g_matchState.possessionTicks = 0;
  if (b.carrier == player) b.carrier = nullptr;
  MATCH_team().updatePossession(player, 0);
  // Comes after updatePossession so that the zeros are what remains for both teams.
  if (clearTeamPossession) g_teams[0].inPossession = g_teams[1].inPossession = 0;
  return true;
}

void BALL_setControllingPlayer(PlayerRecord* player) { g_ball.controllingPlayer = player; }

// Ignored for anyone but the owner; the mark goes when he releases the ball or another player
// takes it from him.
void BALL_markCarrier(PlayerRecord* player) {
  if (player && player == g_ball.owner) g_ball.carrier = player;
}

// The flags stored here decide what countStatistics records at the next change of owner. A null
// kicker clears lastKicker but leaves the per-side entries alone.
void BALL_setLastKicker(PlayerRecord* player, std::uint32_t kickFlags) {
  BallState& b = g_ball;
  if (player != g_matchState.restartKicker) g_matchState.restartKicker = nullptr;
  const int side = MATCH_playerSide(player);
  if (side == 0 || side == 1) b.lastKickerBySide[side] = player;
  b.lastKicker = player;
  b.lastKickFlags = kickFlags;
  if (player) STATS_recordKick(player, kickFlags);
}

std::int32_t BALL_setLastTouchKind(std::int32_t kind) {
  g_ball.lastTouchKind = kind;
  return kind;
}

std::int32_t BALL_getLastTouchKind() { return g_ball.lastTouchKind; }
