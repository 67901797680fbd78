/*
 * Keeps the record of one online match and carries it between the browser pages, the game link and
 * the match statistics. MM_connect clears the record and runs the pages, whose answers arrive
 * through the setters; if they ask to play, it tries the peer's local address and then its public
 * one. A link that comes up moves the state to connected and writes the match options to the
 * configuration. After play, MM_reportResult turns the record and the statistics into one line of
 * quoted items, so it has to run before MM_disconnect sets the state back to idle. The link, the
 * pages and the figures are reached through a table of hooks that tests can replace.
 */
#include "online/browser/mmglue.h"

#include <cstdio>
#include <cstring>

#include "match/match.h"
#include "match/rules.h"
#include "match/stats.h"
#include "online/browser/febrowser.h"
#include "online/gamelink/fecomm.h"
#include "online/gamelink/gamelink.h"
#include "online/lobby/digest.h"
#include "online/netlib/socket.h"
#include "platform/calllog.h"
#include "platform/config.h"
#include "platform/language.h"
#include "platform/print.h"

namespace {

// Counted in UTF-16 units, so a character outside the basic plane uses two of the 25.
constexpr std::size_t kNameUnits = 25;
constexpr std::size_t kIdUnits = 32;
constexpr std::size_t kAddressBytes = 64;
// Upper limit of the report text; addItem leaves out an item that would pass it.
constexpr std::size_t kReportBytes = 500;

// Cleared as a whole by MM_reset and, except for the names, by MM_connect. The peer addresses live
// outside it, so MM_connect leaves them as they were.
struct OnlineMatch {
  std::u16string localName, opponentName;
  std::u16string localId, opponentId;
  std::int32_t host = 0;
  std::int32_t proPlay = 0;
  MmMatchSettings settings;
  std::int32_t resultStatus = 0;
};

std::int32_t g_state = MM_IDLE;
OnlineMatch g_match;
char g_peerIP[kAddressBytes] = {};
char g_peerLocalIP[kAddressBytes] = {};
// Set by the first MM_initNames and not cleared by MM_reset, so the placeholder names are given
// once in a process.
bool g_namesSet = false;
MmServices g_services;

std::intptr_t defaultLink(std::int32_t command, std::intptr_t value, std::intptr_t extra) {
  return COMM_control(command, value, extra);
}
std::int32_t defaultExchange(std::int32_t command, const void* data, std::int32_t size) {
  return FECOMM_control(command, data, size);
}
void defaultRunPages() { FEBROWSER_run(); }
// Full time: the match was stopped, or the rules gave its outcome (a draw,
// no winner or a winner; an abandoned match is not played to its end).
bool defaultPlayedToEnd() {
  const std::int32_t phase = MATCH_phaseWord();
  return (MATCH_controlWord() & 0x20) != 0 || phase == PHASE_DRAWN || phase == PHASE_NO_WINNER || phase == PHASE_WON;
}

// Copies one side's totals; tackles attempted are summed over the players, cards and own goals
// counted from the logs. The side indexes the arrays unchecked and must be valid for them.
void defaultFigures(std::int32_t side, MmSideFigures* out) {
  const SideStatistics& s = g_statistics.sides[side];
  out->score = static_cast<std::int32_t>(g_statistics.scores[side]);
  out->shots = s.shots;
  out->passesMade = s.passesCompleted;
  out->passesAttempted = s.passesAttempted;
  out->corners = s.corners;
  out->offsides = s.offsides;
  out->possession = STATS_getPossessionPercent(side);
  out->tackles = 0;
  for (const PlayerStatistics& p : s.players) out->tackles += p.tacklesAttempted;
  out->tacklesMade = s.tacklesMade;
  out->fouls = s.fouls;
  out->yellow = out->red = 0;
  // The log's size bounds the loop as well as the count, so a count above STATS_CARD_LOG does not
  // read past the array.
  for (std::int32_t i = 0; i < g_statistics.cardCount && i < STATS_CARD_LOG; ++i) {
    const CardEntry& e = g_statistics.cardLog[i];
    // Bit 0 holds the side and bit 1 marks a red card: flags 3 is a red for side 1, flags 0 a
    // yellow for side 0.
    if ((e.flags & 1) != side) continue;
    if (e.flags & 2)
      ++out->red;
    else
      ++out->yellow;
  }
  out->ownGoals = 0;
  for (std::int32_t i = 0; i < g_statistics.goalCount && i < STATS_GOAL_LOG; ++i) {
    const GoalEntry& g = g_statistics.goalLog[i];
    // Shoot-out entries are left out, and the own goal goes to the side stored in the entry.
    if ((g.flags & GOAL_OWN) && !(g.flags & GOAL_SHOOT_OUT) && (g.flags & GOAL_SIDE) == side) ++out->ownGoals;
  }
}

// MM_reportScore adds 1 to this code, so the default is reported as 1.
std::int32_t defaultEnding() { return 0; }

// Leaves pagesShown and quitMark null when they are not given, so their callers test them first.
MmServices withDefaults(const MmServices& given) {
  MmServices s = given;
  if (!s.link) s.link = defaultLink;
  if (!s.exchange) s.exchange = defaultExchange;
  if (!s.runPages) s.runPages = defaultRunPages;
  if (!s.playedToEnd) s.playedToEnd = defaultPlayedToEnd;
  if (!s.figures) s.figures = defaultFigures;
  if (!s.endingCode) s.endingCode = defaultEnding;
  if (!s.submit) s.submit = FEBROWSER_submitResult;
  if (!s.reportScore) s.reportScore = FEBROWSER_reportScore;
  if (!s.releaseEngine) s.releaseEngine = FEBROWSER_releaseEngine;
  return s;
}

// Fills in the defaults on first use; after MM_setServices that pass finds nothing left to fill.
// The result refers to the global table, so a later MM_setServices shows through a reference
// already held.
const MmServices& services() {
  static bool ready = false;
  if (!ready) {
    g_services = withDefaults(g_services);
    ready = true;
  }
  return g_services;
}

// Gives one byte per UTF-16 unit, with '?' for anything from 0x80 up, so the result is plain
// ASCII. A surrogate pair becomes two question marks.
std::string narrow(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

void storeAddress(char* out, const std::u16string& text) {
  std::string n = narrow(text);
  // Cuts the text to 63 characters and always terminates it, which the readers of the two address
  // arrays rely on.
  std::snprintf(out, kAddressBytes, "%s", n.c_str());
}

// An id goes between single quotes in the report: one holding a quote, a
// blank or a control character is refused.
bool validId(const std::u16string& id) {
  for (char16_t c : id)
    if (c == u'\'' || c <= 0x20 || c == 0x7F) return false;
  return true;
}

// Cuts to 32 units before checking, so a bad character further on does not matter. A refused id is
// stored as empty instead of leaving the previous one in place; an empty id passes the check.
void storeId(std::u16string* out, const std::u16string& text, const char* what) {
  std::u16string id = text.substr(0, kIdUnits);
  if (!validId(id)) {
    PRINT_alert("%s: refused an id with a quote, a blank or a control character\n", what);
    id.clear();
  }
  *out = id;
}

// Appends key, blank, quoted value and blank: key "score1" with 2 gives "score1 '2' ", 11 bytes.
// An item that does not fit is left out whole, so the report never ends in half an item, though a
// shorter one after it may still go in.
void addItem(std::string* report, const char* key, const std::string& value) {
  std::string item = std::string(key) + " '" + value + "' ";
  if (report->size() + item.size() <= kReportBytes) *report += item;
}
void addItem(std::string* report, const char* key, std::int32_t value) { addItem(report, key, std::to_string(value)); }

// An empty address gives 0 without reaching the parser.
std::uint32_t addressWord(const char* text) { return text[0] ? NETLIB_dottedToInt(text) : 0; }

}  // namespace

// Replaces the whole table: a hook left null here goes back to its default, not to the one set
// before.
void MM_setServices(const MmServices& given) { g_services = withDefaults(given); }

// The hooks stay as they were set.
void MM_reset() {
  g_state = MM_IDLE;
  g_match = OnlineMatch{};
  g_peerIP[0] = g_peerLocalIP[0] = 0;
}

std::int32_t MM_getState() { return g_state; }
bool MM_isGameHost() { return g_match.host == 1; }
// Hands out the live settings, so a caller's writes go straight into the record. MM_connect
// assigns over the record in place: the reference stays valid, but the values return to zero.
MmMatchSettings& MM_matchTeams() { return g_match.settings; }

void MM_setPeerIP(const std::u16string& text) {
  storeAddress(g_peerIP, text);
  PRINT_print(PRINT_CONNECTION, "MM_setPeerIP: '%s'\n", g_peerIP);
}
void MM_setPeerLocalIP(const std::u16string& text) {
  storeAddress(g_peerLocalIP, text);
  PRINT_print(PRINT_CONNECTION, "MM_setPeerLocalIP: '%s'\n", g_peerLocalIP);
}
void MM_setLocalPlayerZEPHID(const std::u16string& text) {
  PRINT_print(PRINT_CONNECTION, "MM_setLocalPlayerZEPHID: '%s'\n", narrow(text).c_str());
  storeId(&g_match.localId, text, "MM_setLocalPlayerZEPHID");
}
void MM_setPeerPlayerZEPHID(const std::u16string& text) {
  PRINT_print(PRINT_CONNECTION, "MM_setPeerPlayerZEPHID: '%s'\n", narrow(text).c_str());
  storeId(&g_match.opponentId, text, "MM_setPeerPlayerZEPHID");
}
// Only the exact VARIANT_TRUE makes this machine the host; any other nonzero value stores 0.
void MM_setHost(std::int32_t flag) { g_match.host = flag == Browser::VARIANT_TRUE ? 1 : 0; }
void MM_setProPlay(std::int32_t flag) { g_match.proPlay = flag; }
std::int32_t MM_proPlay() { return g_match.proPlay; }
// Only records the wish; the link commands follow in MM_connect once runPages has returned.
void MM_requestPlay() { g_state = MM_PLAY_REQUESTED; }
void MM_setLocalName(const std::u16string& name) { g_match.localName = name.substr(0, kNameUnits); }
void MM_setOpponentName(const std::u16string& name) { g_match.opponentName = name.substr(0, kNameUnits); }
const std::u16string& MM_localName() { return g_match.localName; }
const std::u16string& MM_opponentName() { return g_match.opponentName; }
const char* MM_peerIP() { return g_peerIP; }
const char* MM_peerLocalIP() { return g_peerLocalIP; }
const std::u16string& MM_localPlayerId() { return g_match.localId; }
const std::u16string& MM_peerPlayerId() { return g_match.opponentId; }

// Works once: later calls return before touching the host flag or the names. With no text in the
// language table, both names become empty.
void MM_initNames() {
  calllog::record("MM_initNames");
  if (g_namesSet) return;
  g_namesSet = true;
  g_match.host = 0;
  const char16_t* placeholder = GUI::Language::instance()->getWideText(5378);
  std::u16string name = placeholder ? std::u16string(placeholder) : std::u16string();
  MM_setLocalName(name);
  MM_setOpponentName(name);
}

void MM_connect() {
  calllog::record("MM_connect");
  // The placeholder names come first, so that a later call for the menus
  // does not undo what the pages said.
  MM_initNames();
  const MmServices& s = services();
  g_state = MM_IDLE;
  // The record starts empty, apart from the names that the start-up gave.
  const std::u16string local = g_match.localName, opponent = g_match.opponentName;
  g_match = OnlineMatch{};
  g_match.localName = local;
  g_match.opponentName = opponent;
  if (s.pagesShown) s.pagesShown(true);
  s.runPages();
  if (s.pagesShown) s.pagesShown(false);
  const std::string name = narrow(g_match.localName);
  PRINT_print(PRINT_CONNECTION, "MM_connect: status %d\n", static_cast<int>(g_state));
  PRINT_print(PRINT_CONNECTION, "MM_connect: isHost %d\n", static_cast<int>(g_match.host));
  PRINT_print(PRINT_CONNECTION, "MM_connect: localName %s\n", name.c_str());
  PRINT_print(PRINT_CONNECTION, "MM_connect: peerAddress %08x\n", addressWord(g_peerIP));
  PRINT_print(PRINT_CONNECTION, "MM_connect: peerLocalAddress %08x\n", addressWord(g_peerLocalIP));
  // Pages that ended without a play request leave the state at MM_IDLE, and no link command is
  // sent.
  if (g_state != MM_PLAY_REQUESTED) return;
  // The local address first, so that two machines behind one router meet.
  std::u16string nameBlock = g_match.localName;
  s.link(39, reinterpret_cast<std::intptr_t>(nameBlock.c_str()), 0);
  // The type goes in ahead of command 8, because COMM_control derives its peer mode from the
  // stored type when it connects.
  s.link(3, 0, COMM_TYPE_IP);
  s.link(8, 0, 0);
  s.link(44, reinterpret_cast<std::intptr_t>(g_peerLocalIP[0] ? g_peerLocalIP : nullptr), 0);
  s.link(4, 0, g_match.host);
  s.exchange(7, nullptr, 0);
  // Command 14 answers whether the link is up. If not, command 9 drops the first attempt so that
  // the second starts from cleared state words.
  if (!s.link(14, 0, 0)) {
    PRINT_print(PRINT_CONNECTION, "MM_connect: no link on the peer's local address, trying its public one\n");
    s.link(9, 0, 0);
    s.link(3, 0, COMM_TYPE_IP);
    s.link(4, 0, g_match.host);
    s.link(44, reinterpret_cast<std::intptr_t>(g_peerIP[0] ? g_peerIP : nullptr), 0);
    s.link(8, 0, 0);
    s.exchange(7, nullptr, 0);
  }
  // Asks again after either path, so one test decides for both addresses.
  if (s.link(14, 0, 0)) {
    g_state = MM_CONNECTED;
    // The settings came from the pages, so they are complete by now; without a link the
    // configuration stays untouched.
    MM_applyMatchOptions();
  } else {
    g_state = MM_IDLE;
  }
}

void MM_pollLink() {
  if (g_state == MM_CONNECTED) services().link(14, 0, 0);
}

// Flushes the link with command 24, then drops it with command 9 only where command 12 says this
// machine is the host. Does nothing when idle, so a second call is harmless.
void MM_disconnect() {
  calllog::record("MM_disconnect");
  if (g_state != MM_PLAY_REQUESTED && g_state != MM_CONNECTED) return;
  const MmServices& s = services();
  s.link(24, 0, 0);
  if (s.link(12, 0, 0)) s.link(9, 0, 0);
  g_state = MM_IDLE;
  s.releaseEngine();
}

// Only the host reports, which is why its own id goes with side 0 and the opponent's with side 1.
void MM_reportScore() {
  if (g_match.host != 1) return;
  const MmServices& s = services();
  MmSideFigures home, away;
  s.figures(0, &home);
  s.figures(1, &away);
  s.reportScore(g_match.localId, home.score, g_match.opponentId, away.score, s.endingCode() + 1);
}

// Puts the host's team first on both machines, so equal settings give equal digests: a host with
// team 5 against 9 and a guest with team 9 against 5 both hash a text starting "5-9-". The order
// of the values and the dash after each, the last one too, are part of the digest.
std::string MM_settingsDigest(const MmMatchSettings& m, bool host) {
  const std::int32_t values[7] = {host ? m.team : m.opponentTeam, host ? m.opponentTeam : m.team, m.halfLength,
                                  m.skill, m.injuries, m.bookings, m.speed};
  std::string text;
  for (std::int32_t v : values) text += std::to_string(v) + "-";
  MD5Context ctx;
  MD5_init(&ctx);
  MD5_update(&ctx, text.data(), static_cast<int>(text.size()));
  // Room for 32 digits and the terminator.
  char hex[33];
  MD5_finalHex(&ctx, hex, sizeof hex);
  return std::string(hex, 32);
}

// Status 2 means a machine carries a quit mark, 0 a match played to its end and 1 anything else; a
// quit mark outranks full time. Each call also stores the status that MM_resultStatus returns.
std::string MM_buildReport() {
  const MmServices& s = services();
  const bool host = g_match.host == 1;
  // Machine 0 is the host.
  const std::u16string& hostId = host ? g_match.localId : g_match.opponentId;
  const std::u16string& otherId = host ? g_match.opponentId : g_match.localId;
  const std::int32_t mark0 = s.quitMark ? s.quitMark(0) : 0;
  const std::int32_t mark1 = s.quitMark ? s.quitMark(1) : 0;
  std::int32_t status = 1;
  if (mark0 || mark1)
    status = 2;
  else if (s.playedToEnd())
    status = 0;
  g_match.resultStatus = status;
  std::string report;
  addItem(&report, "status", status);
  // If both machines are marked, machine 0, the host, is named.
  if (status == 2) addItem(&report, "discID", narrow(mark0 ? hostId : otherId));
  for (int side = 0; side < 2; ++side) {
    const std::string n = std::to_string(side + 1);
    addItem(&report, ("playerId" + n).c_str(), narrow(side == 0 ? hostId : otherId));
    // Both ids go in for any status, the figures only for a finished match.
    if (status != 0) continue;
    MmSideFigures f;
    s.figures(side, &f);
    const std::pair<const char*, std::int32_t> items[] = {
        {"score", f.score}, {"SHT", f.shots},   {"PM", f.passesMade},     {"PA", f.passesAttempted},
        {"CRN", f.corners}, {"OFF", f.offsides}, {"TOP", f.possession},   {"TKA", f.tackles},
        {"TKM", f.tacklesMade}, {"FL", f.fouls}, {"YEL", f.yellow},       {"RED", f.red},
        {"OWN", f.ownGoals}};
    for (const auto& [key, value] : items) addItem(&report, (key + n).c_str(), value);
  }
  // Takes 41 bytes and comes last, so it goes in only if the items before it used at most 459.
  addItem(&report, "atime", MM_settingsDigest(g_match.settings, host));
  return report;
}

void MM_reportResult() {
  calllog::record("MM_reportResult");
  if (g_state != MM_CONNECTED) return;
  const std::string report = MM_buildReport();
  PRINT_print(PRINT_CONNECTION, "MM_reportResult: phase %d: %s\n", static_cast<int>(MATCH_phaseWord()), report.c_str());
  // Widening byte by byte is correct because the keys, the numbers and narrow's output are ASCII.
  services().submit(std::u16string(report.begin(), report.end()));
}

std::int32_t MM_resultStatus() { return g_match.resultStatus; }

// Half length goes under two keys. RANKED, FATIGUE and GAME_SPEED get fixed values, whatever the
// pages chose.
void MM_applyMatchOptions() {
  const MmMatchSettings& m = g_match.settings;
  CONFIG_setInt("OPTIONS/RANKED", 0);
  CONFIG_setInt("OPTIONS/HALF_LENGTH", m.halfLength);
  CONFIG_setInt("OPTIONS/HALF_LENGTH_RANKED", m.halfLength);
  CONFIG_setInt("OPTIONS/DIFFICULTY_LEVEL", m.skill);
  CONFIG_setInt("OPTIONS/POWERUPSPEED", m.speed);
  CONFIG_setInt("OPTIONS/INJURIES", m.injuries);
  CONFIG_setInt("OPTIONS/BOOKINGS", m.bookings);
  CONFIG_setInt("OPTIONS/FATIGUE", 1);
  CONFIG_setInt("OPTIONS/GAME_SPEED", 1);
  CONFIG_setInt("ZEPH_TIEMODE", m.gameType == 0 ? 6 : 0);
}
