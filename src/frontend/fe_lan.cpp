// The LAN and direct-IP screens' handlers (see fe_lan.h).
#include "frontend/fe_lan.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "db/loaders.h"
#include "frontend/fe_ingame.h"
#include "frontend/fe_online_state.h"
#include "frontend/fe_shell.h"
#include "frontend/fe_tables.h"
#include "online/gamelink/fecomm.h"
#include "online/gamelink/gamelink.h"
#include "online/netlib/socket.h"
#include "platform/config.h"
#include "platform/inputcmd.h"
#include "platform/print.h"
#include "platform/timer.h"
#include "platform/wstr.h"

namespace {

// Menu requests arrive here as registered commands, which act on the link, and as polled data
// queries, which answer with reply keys and often move the link on as well. The machine name has
// to be set before the online start-up, which copies it for the link, the machine list and the
// chat. From there a direct connection or the LAN lobby leads to the same linked start, which
// brings the match options into line and enters the online flow. What one request leaves for a
// later one is held in a single state object, apart from the connect poll's state, which is kept
// elsewhere.
Comm::GameLink* g_link = nullptr;
Comm::FrontEndExchange* g_exchange = nullptr;

// Assigning a fresh object is the whole reset, so each default here must be the program-start
// value.
struct LanScreens {
  std::string machineName;
  char nameCopy[FELAN_NAME_CHARS + 1] = {};
  std::int32_t onlineMode = 0;
  // Armed by the first connect poll, in link ticks.
  std::uint32_t connectDeadline = 0;
  // Zero means no start has been asked for, so gameStarted reports no timeout.
  std::uint32_t startDeadline = 0;
  bool ejected = false;
  std::int32_t joined = 0;
  // A joiner's link was up in the room: its loss later means it was put out.
  bool roomLinkSeen = false;
  // The creator sent the game-start marker, which comes back to the others only.
  bool startSent = false;
};
LanScreens g;

std::uint32_t now() { return FELAN_link().ticks(); }
std::uint32_t frequency() {
  const Comm::LinkEnv* env = FELAN_link().env();
  return static_cast<std::uint32_t>(env->frequency(env->user));
}
// The unsigned difference read as signed keeps the test right when the tick counter wraps: with
// the deadline at 0xFFFFFFFB and now at 5 the difference is 10, so it has passed. The two must lie
// less than half the counter's range apart.
bool passed(std::uint32_t deadline) { return static_cast<std::int32_t>(now() - deadline) > 0; }
bool connected() { return FELAN_link().control(14, 0, 0) != 0; }
bool creator() { return FELAN_link().creator() != 0; }

// The buffer starts zeroed, so if the link writes nothing the address is an empty string.
std::string ownAddress() {
  char text[64] = {};
  FELAN_link().control(43, reinterpret_cast<std::intptr_t>(text), 0);
  return text;
}

void startOnlineFlow() {
  if (FE_shell().startOnlineLobbyFlow) FE_shell().startOnlineLobbyFlow();
}

// The UTF-8 text cut to at most n bytes, never inside a character.
std::size_t cutUtf8(const std::string& text, std::size_t n) {
  // This return also makes text[n] a valid index for the loop below.
  if (text.size() <= n) return text.size();
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  // With n = 32 and a two-byte character in bytes 31 and 32, byte 32 is a continuation byte, so
  // the cut steps back to 31 and the character is dropped whole.
  return n;
}

// Only stores the name; the link and nameCopy keep the old one until the next onlineStartup.
void machineName(const GUI::UrlParams& params) {
  const char* name = params.getString("pc_machine_name");
  g.machineName = name ? name : "";
}
FE_COMMAND("pc_game_machine_name", machineName);

void onlineStartup(const GUI::UrlParams&) {
  const System::KovaWString wide = System::KovaString(g.machineName.c_str()).toWide();
  char16_t linkName[35] = {};
  // At most 25 of the 35 zeroed units are filled, so the name stays terminated.
  for (int i = 0; i < FELAN_LINK_NAME_CHARS && i < wide.length(); ++i) linkName[i] = wide.c_str()[i];
  std::memset(g.nameCopy, 0, sizeof g.nameCopy);
  // Clearing first and copying at most 32 bytes into 33 leaves a terminator, which the chat and
  // the machine list rely on.
  std::memcpy(g.nameCopy, g.machineName.data(), cutUtf8(g.machineName, FELAN_NAME_CHARS));
  Comm::GameLink& link = FELAN_link();
  link.control(39, reinterpret_cast<std::intptr_t>(linkName), 0);
  link.setLocalMachineName(g.nameCopy);
  link.control(3, 0, COMM_TYPE_LAN);
  link.control(8, 0, 0);
  // Linked machines wait on each other in real time: on virtual time one busy
  // loading the match sends nothing while its peer's waits run through the
  // link's silence limit at once, and the peer is dropped.
  if (TIMER_isManual())
    PRINT_alert("pc_game_online_startup: the timer runs on virtual time; a linked game needs real time "
                "(VIRTUAL_TIME=0)\n");
  DB::PELUX::resetAllTables();
  if (FE_shell().saveOnlineOptions) FE_shell().saveOnlineOptions();
}
FE_COMMAND("pc_game_online_startup", onlineStartup);

void onlineShutdown(const GUI::UrlParams&) {
  FELAN_link().control(9, 0, 0);
  // The next match is an offline one again (its full time, its pauses).
  CONFIG_setInt("IS_ONLINE_FLOW", 0);
  g.joined = 0;
  g.roomLinkSeen = false;
  g.startSent = false;
  if (FE_shell().restoreOnlineOptions) FE_shell().restoreOnlineOptions();
}
FE_COMMAND("pc_game_online_shutdown", onlineShutdown);

void setOnlineMode(const GUI::UrlParams& params) { g.onlineMode = params.getInt("pc_online_mode"); }
FE_COMMAND("pc_game_online_mode", setOnlineMode);

void onlineMode(System::KovaString& reply, const GUI::UrlParams&) {
  GUI_replyAddNamedInt(reply, "pc_online_mode", g.onlineMode);
}
FE_DATA("pc_data_online_mode", onlineMode);

void ipAddress(System::KovaString& reply, const GUI::UrlParams&) {
  GUI_replyAddNamed(reply, "pc_ip_address", ownAddress().c_str());
}
FE_DATA("pc_data_ip_address", ipAddress);

// --- Direct play ---------------------------------------------------------------------

void host(const GUI::UrlParams&) {
  Comm::GameLink& link = FELAN_link();
  // The host passes 1 here and connectTo passes 0; connectPeer takes the same number as its first
  // argument on each side.
  link.control(4, 0, 1);
  link.control(44, 0, 0);
  link.connectPeer(1, link.peerAddress());
}
FE_COMMAND("pc_game_host", host);

// While no peer is there the reply gets no key and the poll only services the link. This side has
// no time limit.
void hostStatus(System::KovaString& reply, const GUI::UrlParams&) {
  if (connected()) {
    GUI_replyAddNamedInt(reply, "status_pc_host", 1);
    FELAN_startLinkedGame(FELAN_link(), FELAN_exchange());
    return;
  }
  FELAN_link().control(2, 0, 0);
}
FE_DATA("pc_data_host", hostStatus);

void connectTo(const GUI::UrlParams& params) {
  const char* text = params.getString("pc_ip_address");
  const std::uint32_t address = NETLIB_dottedToInt(text ? text : "");
  Comm::GameLink& link = FELAN_link();
  link.control(4, 0, 0);
  link.control(44, 0, static_cast<std::intptr_t>(address));
  link.connectPeer(0, address);
  // Zero makes the next connectStatus poll arm a new deadline instead of using one left from an
  // earlier attempt.
  FE_onlinePollState() = 0;
}
FE_COMMAND("pc_game_connect", connectTo);

void connectStatus(System::KovaString& reply, const GUI::UrlParams&) {
  std::int32_t& state = FE_onlinePollState();
  if (state == 0) {
    // The wait runs from the first poll, not from the connect command, and this poll answers
    // nothing.
    g.connectDeadline = now() + 60 * frequency();
    state = 1;
    return;
  }
  // Tested before the deadline, so a connection found on a late poll still counts as made.
  if (connected()) {
    GUI_replyAddNamedInt(reply, "status_pc_connect", 1);
    FELAN_startLinkedGame(FELAN_link(), FELAN_exchange());
    return;
  }
  FELAN_link().control(2, 0, 0);
  if (passed(g.connectDeadline)) GUI_replyAddNamedInt(reply, "status_pc_connect", 0);
}
FE_DATA("pc_data_connect", connectStatus);

FE_DO_NOTHING("pc_game_host_cancel");
FE_DO_NOTHING("pc_game_connect_cancel");

// --- The LAN lobby -------------------------------------------------------------------

void initiate(const GUI::UrlParams& params) {
  const char* name = params.getString("pc_game_name");
  // Marks of an earlier room must go: a startSent left set would make the first gameStarted poll
  // report a start.
  g.ejected = false;
  g.startSent = false;
  FELAN_link().hostLanGame(name ? name : "");
  startOnlineFlow();
}
FE_COMMAND("pc_game_network_initiate", initiate);

void games(System::KovaString& reply, const GUI::UrlParams&) {
  Comm::LanGameEntry entries[16];
  int n = FELAN_link().listLanGames(entries, 16);
  // A negative count is answered as an empty list.
  if (n < 0) n = 0;
  for (int i = 0; i < n; ++i) {
    // The texts go into the reply as C strings, so the last byte of each fixed-size field is
    // forced to a terminator.
    entries[i].name[sizeof entries[i].name - 1] = '\0';
    entries[i].address[sizeof entries[i].address - 1] = '\0';
    GUI_replyAddIndexed(reply, i + 1, "pc_game_name", entries[i].name);
    GUI_replyAddIndexed(reply, i + 1, "pc_game_token", entries[i].address);
  }
  GUI_replyAddNamedInt(reply, "pc_game_num", n);
}
FE_DATA("pc_data_network_games", games);

void join(const GUI::UrlParams& params) {
  const char* name = params.getString("pc_game_name");
  const char* token = params.getString("pc_game_token");
  // Cleared before the parameters are checked, so a request lacking a name or token makes
  // joinStatus answer 0, not the result of an earlier join.
  g.ejected = false;
  g.joined = 0;
  g.roomLinkSeen = false;
  g.startSent = false;
  if (!name || !token) return;
  if (FELAN_link().joinLanGameByName(name, token) == 1) {
    g.joined = 1;
    startOnlineFlow();
  }
}
FE_COMMAND("pc_game_network_join", join);

void joinStatus(System::KovaString& reply, const GUI::UrlParams&) {
  GUI_replyAddNamedInt(reply, "status_pc_network_join", g.joined);
}
FE_DATA("pc_data_network_join", joinStatus);

// A joiner whose room link went down was put out by the creator (or the
// creator left): either way the game is over for it.
void noteRoomLink() {
  if (creator() || !g.joined) return;
  // The link must have been seen up once before its absence counts; otherwise a joiner still
  // connecting would be marked as ejected.
  if (connected())
    g.roomLinkSeen = true;
  else if (g.roomLinkSeen)
    g.ejected = true;
}

void machines(System::KovaString& reply, const GUI::UrlParams&) {
  Comm::GameLink& link = FELAN_link();
  // The link and the LAN are polled before noteRoomLink, so the marks and the rows below come from
  // the state just received.
  link.control(2, 0, 0);
  link.pollLan();
  noteRoomLink();
  // In the room every machine's menus take its own keys and typing, not the
  // machine's that would hold the menus of a linked game.
  INPUTSYS_control(11, nullptr, static_cast<std::int32_t>(link.control(11, 0, 0)));
  int rows = 0;
  if (creator()) {
    // The creator has no slot of its own and is listed first. The name raises the row number and
    // the token reuses it, so with slots 0 and 2 taken the rows are 1, 2 and 3 and the count is 3.
    GUI_replyAddIndexed(reply, ++rows, "pc_machine_name", g.nameCopy);
    GUI_replyAddIndexed(reply, rows, "pc_machine_token", ownAddress().c_str());
    for (int s = 0; s < COMM_SLOTS; ++s) {
      const Comm::LinkSlot& slot = link.slot(s);
      if (!slot.link || !slot.name[0]) continue;
      // strnlen bounds the read at 32 bytes in case the slot's text fills them without a
      // terminator.
      GUI_replyAddIndexed(reply, ++rows, "pc_machine_name", std::string(slot.name, strnlen(slot.name, 32)).c_str());
      GUI_replyAddIndexed(reply, rows, "pc_machine_token",
                          std::string(slot.address, strnlen(slot.address, 32)).c_str());
    }
  } else {
    for (int i = 0; i < COMM_SLOTS; ++i) {
      const char* name = link.displayName(i);
      // Empty entries are skipped without using a number, so the rows stay consecutive.
      if (!name[0]) continue;
      GUI_replyAddIndexed(reply, ++rows, "pc_machine_name", name);
      GUI_replyAddIndexed(reply, rows, "pc_machine_token", link.displayAddress(i));
    }
  }
  GUI_replyAddNamedInt(reply, "pc_machine_num", rows);
}
FE_DATA("pc_data_network_machines", machines);

void closeAll() {
  for (int s = 0; s < COMM_SLOTS; ++s) FELAN_link().dropSlot(s);
}

// On the creator the slot of that address goes (the joiner finds its link
// lost); the creator's own address is left alone. A joiner named by its own
// address leaves.
void eject(const GUI::UrlParams& params) {
  const char* token = params.getString("pc_machine_token");
  if (!token) return;
  const std::string own = ownAddress();
  // The own address is handled first, because it means leaving and not removing another machine.
  if (own == token) {
    if (creator()) return;
    g.ejected = true;
    closeAll();
    return;
  }
  if (!creator()) return;
  Comm::GameLink& link = FELAN_link();
  for (int s = 0; s < COMM_SLOTS; ++s) {
    if (link.slot(s).link && std::strncmp(link.slot(s).address, token, 33) == 0) {
      PRINT_print(PRINT_CONNECTION, "pc_game_network_eject: the machine at %s leaves the game\n", token);
      link.dropSlot(s);
      return;
    }
  }
}
FE_COMMAND("pc_game_network_eject", eject);

void ejected(System::KovaString& reply, const GUI::UrlParams&) {
  // Checked here too, so a lost link is noticed even if the machine list is not being polled.
  noteRoomLink();
  GUI_replyAddNamedInt(reply, "status_pc_network_ejected", g.ejected ? 1 : 0);
}
FE_DATA("pc_data_network_ejected", ejected);

void leave(const GUI::UrlParams&) {
  if (creator()) FELAN_link().shutdownLan();
  closeAll();
  // Dropping the slots takes the link down; with joined cleared, noteRoomLink does not take the
  // user's own leaving for an ejection.
  g.joined = 0;
  g.roomLinkSeen = false;
}
FE_COMMAND("pc_game_network_leave", leave);

void gameStart(const GUI::UrlParams&) {
  g.startDeadline = now() + 10 * frequency();
  // Every machine arms its deadline, but only the creator sends the marker, and startSent is set
  // only if the link accepted it.
  if (creator()) g.startSent = FELAN_link().control(29, 0, FELAN_GAME_START_MARKER) != 0;
}
FE_COMMAND("pc_game_network_game_start", gameStart);

void gameStarted(System::KovaString& reply, const GUI::UrlParams&) {
  Comm::GameLink& link = FELAN_link();
  const std::intptr_t marker = link.control(31, 0, 0);
  // The kind sits in bits 16 to 30: 0x20000 shifted right by 16 gives 2, which matches. The low 16
  // bits are ignored.
  const bool startMarker = marker > 0 && ((static_cast<std::uint32_t>(marker) >> 16) & 0x7FFF) == 2;
  if (startMarker) link.control(30, 0, marker);
  if (startMarker || g.startSent) {
    // Cleared so that one sent marker reports one start.
    g.startSent = false;
    GUI_replyAddNamedInt(reply, "status_pc_network_game_started", 1);
    FELAN_startLinkedGame(FELAN_link(), FELAN_exchange());
    return;
  }
  if (g.startDeadline != 0 && passed(g.startDeadline)) GUI_replyAddNamedInt(reply, "status_pc_network_game_started", 0);
}
FE_DATA("pc_data_network_game_started", gameStarted);

// The host's match settings, in the order the link protocol fixes.
constexpr const char* kMatchOptions[] = {"OPTIONS/HALF_LENGTH", "OPTIONS/DIFFICULTY_LEVEL", "OPTIONS/GAME_SPEED",
                                         "OPTIONS/INJURIES",    "OPTIONS/BOOKINGS",         "OPTIONS/FATIGUE",
                                         "OPTIONS/OFFSIDE"};

}  // namespace

void FELAN_useLink(Comm::GameLink* link, Comm::FrontEndExchange* exchange) {
  g_link = link;
  g_exchange = exchange;
}

Comm::GameLink& FELAN_link() { return g_link ? *g_link : Comm::GameLink::defaultLink(); }
Comm::FrontEndExchange& FELAN_exchange() {
  return g_exchange ? *g_exchange : Comm::FrontEndExchange::defaultExchange();
}

// The link and exchange set by FELAN_useLink stay in place.
void FELAN_reset() { g = LanScreens{}; }

const char* FELAN_machineNameCopy() { return g.nameCopy; }

void FELAN_startLinkedGame(Comm::GameLink& link, Comm::FrontEndExchange& exchange) {
  exchange.control(8, nullptr, 0);
  link.control(24, 0, 0);
  // The values travel without their keys, so every machine must walk the table in the same order.
  for (const char* key : kMatchOptions) {
    std::uint8_t value[4];
    // Fixed little-endian bytes keep the value independent of each machine's byte order.
    BYTES_writeLE(value, static_cast<std::uint32_t>(CONFIG_getInt(key)), 4);
    exchange.hostToAll(value, 4);
    // The buffer is read back after the exchange, so a machine that received the host's value
    // stores that one in place of its own.
    CONFIG_setInt(key, static_cast<std::int32_t>(BYTES_readLE(value, 4)));
  }
  // Set before the online flow starts; onlineShutdown clears it again.
  CONFIG_setInt("IS_ONLINE_FLOW", 1);
  startOnlineFlow();
  // Once the match is over the menus open at the network pages again.
  FE_nextPage.assign(FELAN_AFTER_MATCH_PAGE);
}
