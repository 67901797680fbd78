// Writer of the ball table files ("balltab.bin" dry, "balltabr.bin" rain)
// from the tuning source: the keys are read from the .ini text and the tables
// built by the match's own table builder, the function the game runs when
// "REBUILD_BALL_TABLES" is set, so the shipped tables always match the tuning.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "match/balltables.h"

namespace tools {

// The tuning of the weather (0 dry, 1 rain: the "RAIN_" surface keys) from
// .ini text ("KEY=value" lines, "//" comments). False with a message naming
// the first key that is missing or not a number.
bool readBallTableTuning(const std::string& iniText, int weather, BallTableTuning* out, std::string* error);
// The table file of the weather built from the .ini text.
bool writeBallTable(const std::string& iniText, int weather, std::vector<std::uint8_t>* out, std::string* error);

}  // namespace tools
