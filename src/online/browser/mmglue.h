// The online match glue: what the service's pages tell the game (ids, names,
// addresses, host flag, teams and settings), the link set-up once they ask to
// play, the match options, and the result report their results object gets.
#pragma once

#include <cstdint>
#include <string>

// States.
constexpr std::int32_t MM_IDLE = 0;
constexpr std::int32_t MM_PLAY_REQUESTED = 1;
constexpr std::int32_t MM_CONNECTED = 2;

struct MmMatchSettings {
  std::int32_t league = 0;
  std::int32_t opponentLeague = 0;
  std::int32_t gameType = 0;
  std::int32_t halfLength = 0;
  std::int32_t skill = 0;
  std::int32_t speed = 0;
  std::int32_t injuries = 0;
  std::int32_t bookings = 0;
  std::int32_t unused = 0;
  std::int32_t opponentTeam = 0;
  std::int32_t team = 0;
};

// One side's figures for the report.
struct MmSideFigures {
  std::int32_t score = 0, shots = 0, passesMade = 0, passesAttempted = 0, corners = 0, offsides = 0,
               possession = 0, tackles = 0, tacklesMade = 0, fouls = 0, yellow = 0, red = 0, ownGoals = 0;
};

// The rest of the game as the glue sees it; unset hooks take the defaults
// (the process's game link, its front-end exchange and match statistics, the
// browser host).
struct MmServices {
  std::intptr_t (*link)(std::int32_t command, std::intptr_t value, std::intptr_t extra) = nullptr;
  std::int32_t (*exchange)(std::int32_t command, const void* data, std::int32_t size) = nullptr;
  // Shows the pages until they ask to play or quit.
  void (*runPages)() = nullptr;
  // Prepares the display for the pages and restores it (before true, after false).
  void (*pagesShown)(bool before) = nullptr;
  std::int32_t (*quitMark)(std::int32_t machine) = nullptr;
  bool (*playedToEnd)() = nullptr;
  void (*figures)(std::int32_t side, MmSideFigures* out) = nullptr;
  std::int32_t (*endingCode)() = nullptr;
  void (*submit)(const std::u16string& text) = nullptr;
  void (*reportScore)(const std::u16string& localId, std::int32_t score0, const std::u16string& opponentId,
                      std::int32_t score1, std::int32_t ending) = nullptr;
  void (*releaseEngine)() = nullptr;
};
void MM_setServices(const MmServices& services);
// Back to idle with a cleared record (tests).
void MM_reset();

void MM_connect();
std::int32_t MM_getState();
bool MM_isGameHost();
MmMatchSettings& MM_matchTeams();
void MM_setPeerIP(const std::u16string& text);
void MM_setPeerLocalIP(const std::u16string& text);
void MM_setLocalPlayerZEPHID(const std::u16string& text);
void MM_setPeerPlayerZEPHID(const std::u16string& text);
void MM_setHost(std::int32_t flag);
void MM_setProPlay(std::int32_t flag);
std::int32_t MM_proPlay();
void MM_requestPlay();
void MM_setLocalName(const std::u16string& name);
void MM_setOpponentName(const std::u16string& name);
const std::u16string& MM_localName();
const std::u16string& MM_opponentName();
const char* MM_peerIP();
const char* MM_peerLocalIP();
const std::u16string& MM_localPlayerId();
const std::u16string& MM_peerPlayerId();
void MM_initNames();
void MM_pollLink();
void MM_disconnect();
void MM_reportScore();
void MM_reportResult();
void MM_applyMatchOptions();
// The last report's status; the report text (also handed to the pages).
std::int32_t MM_resultStatus();
std::string MM_buildReport();
// The settings digest: 32 lower-case hex digits.
std::string MM_settingsDigest(const MmMatchSettings& settings, bool host);
