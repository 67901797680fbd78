/*
 * Exchanges options between the two machines of a linked game in a fixed series of steps, some
 * from host to joiner and some the other way. Both machines run the same function; the direction
 * of a step decides whose value ends up on both. Numbers are range-checked and go to the
 * configuration or to one shared record of teams and language, which later readers get by
 * reference.
 */
#include "frontend/feonline_options.h"

#include <cstring>

#include "db/profiles.h"
#include "online/gamelink/fecomm.h"
#include "platform/config.h"
#include "platform/print.h"

namespace {

FeOnlineTeams g_teams;

struct Range {
  std::int32_t low, high;
};
// The options' ranges as the options screens offer them.
constexpr Range kPowerUp = {0, 100};
constexpr Range kAutoSwitch = {0, 10};
// League and team ids are 16-bit in the profiles.
constexpr Range kId = {0, 0xFFFF};

using Step = void (Comm::FrontEndExchange::*)(void*, std::int32_t);

// One 4-byte step: the received value is taken when it lies in the range.
std::int32_t exchangeInt(Comm::FrontEndExchange& ex, Step step, const char* what, std::int32_t local, Range range) {
  // Low byte first, whatever the machine's own order: 300 travels as 2C 01 00 00. The step works
  // on this buffer in place, so the value is read back from it afterwards.
  std::uint8_t bytes[4];
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(local) >> (8 * i));
  (ex.*step)(bytes, 4);
  // The top byte is shifted as unsigned because 0x80 and above would not fit a signed int there;
  // four FF bytes read as -1, which the range check then refuses.
  const auto value = static_cast<std::int32_t>(bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) |
                                               (static_cast<std::uint32_t>(bytes[3]) << 24));
  if (value < range.low || value > range.high) {
    PRINT_alert("FEONLINE_xferOptions: %s %d from the other machine is outside %d..%d; %d kept\n", what, value,
                range.low, range.high, local);
    return local;
  }
  return value;
}

// The key is also the name in the log line. A refused value writes the local one back.
void exchangeKey(Comm::FrontEndExchange& ex, Step step, const char* key, Range range) {
  CONFIG_setInt(key, exchangeInt(ex, step, key, CONFIG_getInt(key), range));
}

}  // namespace

void FEONLINE_xferOptions(Comm::FrontEndExchange& ex) {
  const Step toJoiner = &Comm::FrontEndExchange::hostToAll;
  const Step toHost = &Comm::FrontEndExchange::allToHost;
  // The four bytes carry no key, so both machines must run these steps in the same order or a
  // value would land in another option.
  exchangeKey(ex, toJoiner, "OPTIONS/POWERUPSPEED", kPowerUp);
  exchangeKey(ex, toJoiner, "OPTIONS/HOME_AUTO_SWITCH_LEVEL", kAutoSwitch);
  exchangeKey(ex, toHost, "OPTIONS/AWAY_AUTO_SWITCH_LEVEL", kAutoSwitch);
  // Each machine offers its own team for both sides; the direction of the step replaces the one
  // that belongs to the other machine. Without a current profile it offers 0, which is within the
  // range.
  const GUI::Profile* profile = GUI::ProfileManager::instance()->current();
  const std::int32_t league = profile ? profile->optionB() : 0;
  const std::int32_t team = profile ? profile->optionA() : 0;
  g_teams.homeLeague = exchangeInt(ex, toJoiner, "home league", league, kId);
  g_teams.homeTeam = exchangeInt(ex, toJoiner, "home team", team, kId);
  g_teams.awayLeague = exchangeInt(ex, toHost, "away league", league, kId);
  g_teams.awayTeam = exchangeInt(ex, toHost, "away team", team, kId);
  // Cleared first, so an unset or short language is sent with zeros behind it and the copy of at
  // most 15 characters stays terminated.
  char language[16] = {};
  const char* own = CONFIG_getString("OPTIONS/TEXT_LANGUAGE");
  if (own) std::strncpy(language, own, sizeof language - 1);
  ex.hostToAll(language, sizeof language);
  // The sixteen bytes that arrive need not contain a terminator.
  language[sizeof language - 1] = '\0';
  std::memcpy(g_teams.language, language, sizeof language);
}

const FeOnlineTeams& FEONLINE_teams() { return g_teams; }
