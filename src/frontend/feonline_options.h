// The option exchange of a linked game: the host's power-up speed, home
// auto-switch level, supported team and text language reach the joiner; the
// joiner's away auto-switch level and supported team reach the host. The steps
// and their order are part of the link protocol. A value received outside
// its option's range keeps the local value and is logged; the language text
// is always terminated.
#pragma once

#include <cstdint>

namespace Comm {
class FrontEndExchange;
}

struct FeOnlineTeams {
  std::int32_t homeLeague = 0, homeTeam = 0, awayLeague = 0, awayTeam = 0;
  char language[16] = {};
};

// Runs the exchange over the given front-end exchange (its link); without a
// connected link every value stays as it is.
void FEONLINE_xferOptions(Comm::FrontEndExchange& exchange);
// The teams and language of the last exchange.
const FeOnlineTeams& FEONLINE_teams();
