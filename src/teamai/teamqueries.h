// The player queries of the team AI: the nearest-player searches over a team
// with their exact skip rules, the goal-side searches, the roster and role
// queries, the defensive and offside lines, the cover point of a defender and
// the hand-over of human control between team-mates. They keep no state; they
// read the match's team and player records and the players' actors.
//
// Every search walks the team's players in index order and keeps a candidate
// only when his measure is strictly below the best so far, starting from the
// search's bound: among equal measures the lowest index wins, and a player at
// or beyond the bound is never returned. role is a position code to skip; 255
// or -1 skips nobody. Distances are planar (x and z).
//
// Available players are those whose flags have neither bit 0 (unavailable,
// e.g. injured) nor bit 1 (excluded from team searches).
#pragma once

#include <cstdint>

struct ControllerRecord;
struct PlayerRecord;
struct TeamRecord;

// The measure a search reports when it finds nobody.
constexpr float TEAM_NEAREST_NONE = 1e15f;
constexpr float TEAM_MOVE_TARGET_NONE = 1e17f;

// Current positions, available players.
PlayerRecord* TEAM_findNearestPlayer(const float point[3], TeamRecord* team, int role, float* outDistance);
PlayerRecord* TEAM_findNearestPlayerToBall(TeamRecord* team, int role);
// Current positions, skipping bit 1 only.
PlayerRecord* TEAM_findNearestToPoint(const float point[3], TeamRecord* team, int role, float* outDistance);
// Available players without a human controller: outfield only, any role, and
// the outfield search falling back on the any-role one.
PlayerRecord* TEAM_findNearestCpuOutfieldPlayer(const float point[3], TeamRecord* team, int role);
PlayerRecord* TEAM_findNearestCpuPlayerAnyRole(const float point[3], TeamRecord* team, int role);
PlayerRecord* TEAM_findNearestCpuPlayer(const float point[3], TeamRecord* team, int role);
// Available players; human-controlled ones only when their position code is
// keepRole; goalkeepers left out when outfieldOnly is non-zero.
PlayerRecord* TEAM_findNearestSwitchTarget(const float point[3], TeamRecord* team, int role, int keepRole,
                                           int outfieldOnly);
PlayerRecord* TEAM_findNearestSwitchTargetAnyRole(const float point[3], TeamRecord* team, int keepRole,
                                                  int outfieldOnly);
// The nearest player without a controller (goalkeepers left out with outfieldOnly).
PlayerRecord* TEAM_findNearestFreePlayer(const float point[3], TeamRecord* team, int role, int outfieldOnly);
// Available players, not the restart kicker the match still bars, not a
// player whose task keeps him out of team logic.
PlayerRecord* TEAM_findChaseCandidate(const float point[3], TeamRecord* team, int role);
// Measured to the players' move targets: available players, bit 1 only, and
// bit 1 only with a tighter bound.
PlayerRecord* TEAM_findNearestMoveTarget(const float point[3], TeamRecord* team, int role, float* outDistance);
PlayerRecord* TEAM_findNearestMoveTargetAll(const float point[3], TeamRecord* team, int role, float* outDistance);
PlayerRecord* TEAM_findNearestMoveTargetLoose(const float point[3], TeamRecord* team, int role);
// Measured in depth, |z - his z|, skipping bit 1 only; the second search sets
// the nearest one aside (none when the first finds nobody).
PlayerRecord* TEAM_findNearestInDepth(float z, TeamRecord* team, int role);
PlayerRecord* TEAM_findSecondNearestInDepth(float z, TeamRecord* team, int role);
PlayerRecord* TEAM_findSecondNearestToLine(float z, TeamRecord* team, int role);
// The nearest available player goal-side of the ball: one more than 96 from it
// must head for it within 1/6 turn of the line from his own goal to it.
PlayerRecord* TEAM_findGoalSideChallenger(TeamRecord* team, int role);
// The available CPU outfield player with the least weighted cost of distance
// to the ball and angle off the goal-to-ball line.
PlayerRecord* TEAM_findBestGoalSideDefender(TeamRecord* team, int role);

PlayerRecord* TEAM_getGoalkeeper(const TeamRecord* team);
PlayerRecord* TEAM_getFirstHumanPlayer(const TeamRecord* team);
// The first player of the side whose roster slot is slot.
PlayerRecord* TEAM_findPlayerByRosterSlot(int side, int slot);
// The side's designated taker of the roster's taker entry (not unavailable by
// bit 0), else the available-by-bit-0 player with the highest index; none
// when no player qualifies.
PlayerRecord* TEAM_getSetPieceTaker(int side, int takerSlot);
// For z > 0 true when the home team's direction is 1; for z <= 0 when it is 0.
bool TEAM_isInHomeHalf(float z);

// The z of the opponents' last defender (0 while he stands in the side's own
// half); without one, the side's own goal line and false.
bool TEAM_getDefensiveLine(int side, float* z);
// The defensive line, moved to the ball when the side has a front player and
// the ball lies beyond it at the opponents' end.
bool TEAM_getOffsideLine(int side, float* z);

// A point on the line from the attacker to the centre of the defender's own
// goal line where the defender arrives in step with the attacker.
void AI_findCoverPoint(const PlayerRecord* defender, const PlayerRecord* attacker, float out[3]);

// The controlled team-mate farthest from the player (the excluded one left
// out) hands his controller to the player; false when nothing moved.
bool TEAM_takeControlFromFarthestHuman(PlayerRecord* player, const PlayerRecord* excluded);
// The player's controller once he has one (handed over from the primary
// controller's player of his team, else from the farthest controlled
// team-mate); null when he gets none.
ControllerRecord* TEAM_giveControlToTeammate(PlayerRecord* player);
