// The computer side's challenge decision and the small possession tests that
// it, the rules and the presentation share: through on goal, clear of every
// defender, players ahead of the ball, a contested ball.
#pragma once

#include <cstdint>

struct PlayerRecord;

// Sends the defending computer side's outfield player nearest the ball into a
// challenge on the carrier (task 30); true when one was started. Draws one
// roll on every call; at most one challenge every 90 ticks.
bool CPUAI_decideTackle();
// The same under the name the player tasks use (the player is not read).
bool CPUAI_evaluateOptions(PlayerRecord* player);
// Clears the tick of the last challenge (match start).
void CPUAI_resetChallenges();

// The player is through on goal: in his attacking half, the ball his or
// nobody's, and no outfield opponent nearer the attacked goal centre than he
// is. out, when given, gets the offset to that goal in out[1] (x) and out[2] (z).
bool CPUAI_isThroughOnGoal(PlayerRecord* player, float out[3]);
// The same test with the keepers counted among the defenders, without the
// offset (the commentary's open-play analyser asks it).
bool CPUAI_isClearOfAllDefenders(const PlayerRecord* player);
// Adds to the counts the opponents (index 1 up) and the player's own side
// (index 1 up, himself too) nearer the goal his opponents defend than the point.
void CPUAI_countPlayersAhead(const PlayerRecord* player, const float point[3], std::int32_t* opponents,
                             std::int32_t* mates);
// A ball at the speed or slower, or one whose pending reception (of an
// opponent) is nearer the ball than the player.
bool CPUAI_isBallContested(const PlayerRecord* player, float speed);
// A side without a human controller and a roll below 70 (one draw then).
bool CPUAI_isCpuTeamRoll70(const PlayerRecord* player);
bool CPUAI_getBreakawayFlag();
