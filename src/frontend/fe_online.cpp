// The online lobby's top layer: the log-in, the online flow value, leaving
// and logging off, quick match, the connection to a matched opponent and the
// reaction to a lost game link (see fe_online.h).
#include "frontend/fe_online.h"

#include <openssl/crypto.h>

#include <cstdio>
#include <cstring>

#include "db/image.h"
#include "db/loaders.h"
#include "db/query.h"
#include "db/profiles.h"
#include "frontend/fe_ingame.h"
#include "frontend/fe_lan.h"
#include "frontend/fe_online_state.h"
#include "frontend/fe_shell.h"
#include "frontend/fe_tables.h"
#include "frontend/feonline_options.h"
#include "online/gamelink/fecomm.h"
#include "online/gamelink/gamelink.h"
#include "online/lobby/buddylist.h"
#include "online/lobby/commlobby.h"
#include "online/lobby/keytable.h"
#include "online/netlib/socket.h"
#include "platform/config.h"
#include "platform/inputcmd.h"
#include "platform/print.h"
#include "platform/timer.h"
#include "scene/setup/wv_kits.h"
#include "zym/player.h"

namespace {

constexpr std::int32_t kLobbyTimeLimit = 3000;

struct Flow {
  bool buddyLoggedIn = false;
  bool connectLatch = false;
  bool connectPolled = false;
  std::uint32_t quickDeadline = 0;
  std::uint32_t connectDeadline = 0;
  bool linkLostArmed = false;
  // A lobby match was connected and the online menus have not been entered since.
  bool matchPlayed = false;
  // The log-in: 0 idle, 1 connecting, 2 logging in, 3 choosing the persona.
  std::int32_t loginStep = 0;
  std::uint32_t connectStart = 0;
  char name[64] = {};
  char password[64] = {};
};
Flow g;

std::uint32_t (*g_ticks)() = nullptr;
std::int32_t g_frequency = 0;

bool passed(std::uint32_t deadline) { return static_cast<std::int32_t>(FEONLINE_now() - deadline) > 0; }
bool cheat() { return CONFIG_getInt("COMM_QUICKMATCH_CHEAT") == 1; }
CommLobby* lobby() { return CommLobby_get(); }

void wipePassword() { OPENSSL_cleanse(g.password, sizeof g.password); }

}  // namespace

std::uint32_t FEONLINE_now() { return g_ticks ? g_ticks() : TIMER_ticks(); }
std::int32_t FEONLINE_frequency() {
  if (g_ticks) return g_frequency;
  const std::int32_t f = TIMER_frequency();
  return f > 0 ? f : TIMER_DEFAULT_FREQUENCY;
}
void FEONLINE_useClock(std::uint32_t (*ticks)(), std::int32_t frequency) {
  g_ticks = ticks;
  g_frequency = frequency > 0 ? frequency : TIMER_DEFAULT_FREQUENCY;
}

void FEONLINE_reset() {
  FEONLINE_destroyContactList();
  FEONLINE_onLobbyDisconnect();
  FEONLINE_resetChallengeLights();
  wipePassword();
  g = Flow{};
  FE_onlinePollState() = 0;
}

bool FEONLINE_buddyLoggedIn() {
  if (!g.buddyLoggedIn && FEONLINE_contacts() && BUDDY_get() && BUDDY_connectionState() == 2) {
    g.buddyLoggedIn = true;
    // The buddy client may have come after the list: its messages reach the list from now on.
    FEONLINE_contacts()->listen();
  }
  return g.buddyLoggedIn;
}

void FEONLINE_replyNetworkError(System::KovaString& reply) {
  GUI_replyAddNamed(reply, "errorCode", LOBBY_linkDown() ? "Error_NetworkDeviceProblemP130" : "Error_RequestTimeoutP146");
}

void FEONLINE_exitLobby() {
  FEONLINE_destroyContactList();
  g.buddyLoggedIn = false;
  PRINT_print(PRINT_CONNECTION, "ExitLobby: Exiting LobbyAPI\n");
  lobby()->Disconnect(0);
  // The lobby client calls nobody back when it disconnects: what the screens
  // hold from it goes here.
  FEONLINE_onLobbyDisconnect();
}

void FEONLINE_logoff() {
  PRINT_print(PRINT_CONNECTION, "BuddyListLogout\n");
  if (BUDDY_get()) BUDDY_logout();
  FEONLINE_exitLobby();
  COMM_control(9, 0, 0);
  NETLIB_stop();
  INPUTSEL_removeAllPad();
  FE_onlinePollState() = 1;
  CONFIG_setInt("IS_ONLINE_FLOW", 0);
}

void FEONLINE_registerLinkLost() {
  g.linkLostArmed = true;
  if (FE_shell().startOnlineLobbyFlow) FE_shell().startOnlineLobbyFlow();
}

void FEONLINE_lobbyMatchConnected() {
  FEONLINE_registerLinkLost();
  g.matchPlayed = true;
  FE_nextPage.assign(FEONLINE_AFTER_MATCH_PAGE);
}

void FEONLINE_matchEnded() { g.linkLostArmed = false; }

void FEONLINE_onLinkLost() {
  COMM_control(9, 0, 0);
  INPUTSYS_control(11, nullptr, static_cast<std::intptr_t>(COMM_control(11, 0, 0)));
  FEONLINE_logoff();
  if (FE_shell().restoreOnlineOptions) FE_shell().restoreOnlineOptions();
  ZYM_callNamedFunction("serverDisconnect", nullptr, 0, 0);
}

// The game link's loss and out-of-sync callbacks only raise the flow's
// finished flag (they run off the main thread); the front-end loop calls
// here, and a lobby match answers with the link-lost reaction.
void FE_onLobbyFlowEnded() {
  if (!g.linkLostArmed) return;
  g.linkLostArmed = false;
  FEONLINE_onLinkLost();
}

namespace {

// --- The log-in -----------------------------------------------------------------------

const char* loginError(std::int32_t state) {
  switch (state) {
    case 2: return "Error_IncorrectPassword";
    case 3: return "Error_UserNotFound";
    case 8: return "Error_RequestTimeoutP146";
    case 9: return "Error_ServerDisconnectP145";
    default: return "Error_GenericErrorP154";
  }
}

void login(const GUI::UrlParams& params) {
  const char* name = params.getString("name");
  const char* password = params.getString("password");
  wipePassword();
  std::snprintf(g.name, sizeof g.name, "%s", name ? name : "");
  std::snprintf(g.password, sizeof g.password, "%s", password ? password : "");
  g.loginStep = 0;
  FE_onlinePollState() = 0;
}
FE_COMMAND("game_ol_login", login);

void fail(System::KovaString& reply, const char* error) {
  wipePassword();
  g.loginStep = 0;
  FE_onlinePollState() = 0;
  GUI_replyAddNamed(reply, "errorCode", error);
}

void loginStatus(System::KovaString& reply, const GUI::UrlParams&) {
  CommLobby* l = lobby();
  std::int32_t& state = FE_onlinePollState();
  if (state == 0) {
    if (!g.name[0]) return fail(reply, "Error_UserNotFound");
    g.connectStart = FEONLINE_now();
    if (!l->Connect(kLobbyTimeLimit)) return fail(reply, "Error_ErrorConnectingToServer");
    g.loginStep = 1;
    state = 1;
    return;
  }
  if (g.loginStep == 1) {
    const std::int32_t s = l->Service();
    if (s == 1) return;
    if (s != 4) {
      l->Disconnect(0);
      // No answer in time, or the lookup failed, the certificate was refused
      // or the service is down.
      // (The client's own deadline may fall a tick before this clock's.)
      const bool late = s == 3 && static_cast<std::int32_t>(FEONLINE_now() - g.connectStart) >= kLobbyTimeLimit - 10;
      return fail(reply, late ? "Error_RequestTimeoutP146" : "Error_ErrorConnectingToServer");
    }
    const bool sent = l->Login(g.name, g.password, kLobbyTimeLimit);
    // The password is not kept once the log-in request is queued.
    wipePassword();
    if (!sent) return fail(reply, "Error_GenericErrorP154");
    g.loginStep = 2;
    return;
  }
  if (g.loginStep == 2) {
    const std::int32_t s = l->LoginState();
    if (s == 1) return;
    if (s != 10) {
      if (s == 9) l->Disconnect(0);
      return fail(reply, loginError(s));
    }
    // The persona named like the account, else the first.
    const char* persona = nullptr;
    for (std::int32_t i = 0; i < l->PersonaCount(); ++i)
      if (TEXT_compareNoCase(l->Persona(i), g.name) == 0) persona = l->Persona(i);
    if (!persona) persona = l->Persona(0);
    if (!persona || !l->SelectPersona(persona, kLobbyTimeLimit)) return fail(reply, "Error_UserNotFound");
    g.loginStep = 3;
    return;
  }
  if (g.loginStep == 3) {
    const std::int32_t s = l->SelectPersonaState();
    if (s == 1) return;
    if (s != 2) return fail(reply, s == 7 ? "Error_RequestTimeoutP146" : "Error_GenericErrorP154");
    FEONLINE_createContactList();
    g.loginStep = 0;
    state = 0;
    GUI_replyAddNamedInt(reply, "success", 1);
  }
}
FE_DATA("data_ol_login", loginStatus);

// --- The online flow ------------------------------------------------------------------

void onlineMode(const GUI::UrlParams& params) {
  const char* mode = params.getString("mode");
  static const char* const kModes[] = {"mainmenu", "playnow", "lobby", "tournament"};
  std::int32_t value = -1;
  for (int i = 0; i < 4; ++i)
    if (mode && TEXT_compareNoCase(mode, kModes[i]) == 0) value = i + 1;
  CONFIG_setInt("IS_ONLINE_FLOW", value);
}
FE_COMMAND("OnlineMode", onlineMode);

void isOnlineFlow(System::KovaString& reply, const GUI::UrlParams&) {
  GUI_replyAddNamedInt(reply, "isonlineflow", CONFIG_getInt("IS_ONLINE_FLOW"));
}
FE_DATA("IsOnlineFlow", isOnlineFlow);

void enterOnline(const GUI::UrlParams&) {
  // Back from a lobby match: the player's own options return before they are
  // saved again (a lost link has put them back already).
  if (g.matchPlayed) {
    g.matchPlayed = false;
    if (FE_shell().restoreOnlineOptions) FE_shell().restoreOnlineOptions();
  }
  DB::PELUX::resetAllTables();
  // No loaded profile plays on a side of this machine until the match says so.
  GUI::ProfileManager* profiles = GUI::ProfileManager::instance();
  for (std::int32_t i = 0; i < profiles->loadedCount(); ++i) profiles->setProfileState(i, 2, -1);
  if (FE_shell().saveOnlineOptions) FE_shell().saveOnlineOptions();
  FEONLINE_createContactList();
}
FE_COMMAND("Enter_58_online", enterOnline);

void pollInit(const GUI::UrlParams&) { FE_onlinePollState() = 0; }
FE_COMMAND("data_90_58_init", pollInit);
FE_COMMAND("Enter_p181", pollInit);
FE_COMMAND("Enter_p81", pollInit);
FE_COMMAND("game_ol_stats_enter", pollInit);

void exitLobby(const GUI::UrlParams&) {
  FEONLINE_exitLobby();
  FE_onlinePollState() = 1;
}
FE_COMMAND("game_ol_exitlobby", exitLobby);
FE_COMMAND("game_ol_logoff", exitLobby);

void exitLobbyStatus(System::KovaString& reply, const GUI::UrlParams&) {
  if (FE_onlinePollState() != 1) return;
  GUI_replyAddNamedInt(reply, "success", 1);
  FE_onlinePollState() = 0;
}
FE_DATA("data_ol_exitlobby", exitLobbyStatus);
FE_DATA("data_ol_abusereport", exitLobbyStatus);

void logoffStatus(System::KovaString& reply, const GUI::UrlParams&) {
  if (FE_onlinePollState() != 1) return;
  FEONLINE_exitLobby();
  GUI_replyAddNamedInt(reply, "success", 1);
  FE_onlinePollState() = 0;
}
FE_DATA("data_ol_logoff", logoffStatus);

void logoffFull(const GUI::UrlParams&) { FEONLINE_logoff(); }
FE_COMMAND("Logoff_p84", logoffFull);

void logoffPlayNow(const GUI::UrlParams&) {
  FEONLINE_exitLobby();
  COMM_control(9, 0, 0);
  INPUTSYS_control(10, nullptr, 0);
}
FE_COMMAND("logoffPlayNow", logoffPlayNow);

// --- Quick match and the connection ---------------------------------------------------

void quickMatch(System::KovaString& reply, const GUI::UrlParams&) {
  if (cheat()) {
    GUI_replyAddNamedInt(reply, "status_90_58", 1);
    return;
  }
  std::int32_t& state = FE_onlinePollState();
  if (state == 0) {
    if (!lobby()->QuickMatch()) GUI_replyAddNamedInt(reply, "status_90_58", 2);
    g.quickDeadline = FEONLINE_now() + kLobbyTimeLimit;
    state = 1;
    return;
  }
  if (lobby()->GetQuickMatchState() == 2) {
    static const std::pair<const char*, std::int32_t> kRanked[] = {
        {"OPTIONS/RANKED", 1},   {"OPTIONS/HALF_LENGTH", 6}, {"OPTIONS/DIFFICULTY_LEVEL", 2}, {"OPTIONS/GAME_SPEED", 1},
        {"OPTIONS/INJURIES", 1}, {"OPTIONS/BOOKINGS", 1},    {"OPTIONS/FATIGUE", 1},          {"OPTIONS/OFFSIDE", 1}};
    for (const auto& [key, value] : kRanked) CONFIG_setInt(key, value);
    GUI_replyAddNamedInt(reply, "status_90_58", 1);
    state = 0;
    return;
  }
  if (passed(g.quickDeadline)) {
    lobby()->CancelQuickMatch();
    GUI_replyAddNamedInt(reply, "status_90_58", 0);
    state = 0;
  }
}
FE_DATA("data_90_58_status", quickMatch);

void quickMatchCancel(const GUI::UrlParams&) {
  if (FE_onlinePollState() == 1) lobby()->CancelQuickMatch();
  FE_onlinePollState() = 0;
}
FE_COMMAND("data_90_58_cancel", quickMatchCancel);

// Both machines' pads: the creator's plays home as machine 0, the joiner's away.
void agreePads() {
  std::int32_t mine = INPUTSEL_padSideOnMachine(0, 0);
  std::int32_t theirs = -1;
  COMM_control(34, reinterpret_cast<std::intptr_t>(&mine), 4);
  COMM_control(36, reinterpret_cast<std::intptr_t>(&theirs), 4);
  const bool creator = COMM_control(12, 0, 0) != 0;
  const std::int32_t pads[2] = {creator ? mine : theirs, creator ? theirs : mine};
  for (std::int32_t m = 0; m < 2; ++m) INPUTSYS_control(36, nullptr, m);
  INPUTSEL_removeAllPad();
  for (std::int32_t m = 0; m < 2; ++m) INPUTSEL_addPad(m, m, pads[m] < 0 ? 0 : pads[m]);
}

// A team the database holds: the id itself, or else the database's lowest
// team id (the same on both machines, which hold one database).
std::int32_t playableTeam(std::int32_t id) {
  DB::PELUX::Database* d = DB::PELUX::selectMainDatabase();
  if (!d) return id;
  const DB::PELUX::RecordList rows = d->findTable(d->whereTrue(), "teams").selectAll();
  std::int32_t lowest = -1;
  for (std::int32_t i = 0; i < rows.size(); ++i) {
    const std::int32_t team = rows[i].getInt("teamid");
    if (team == id) return id;
    if (lowest < 0 || team < lowest) lowest = team;
  }
  return lowest < 0 ? id : lowest;
}

// The lobby match is played by the teams the option exchange agreed: the
// host's supported team at home, the joiner's away. A profile that supports
// no team of the database (none chosen yet) plays the database's first team
// rather than a side of nobody, which has no keeper for a goal kick.
void takeSupportedTeams() {
  const FeOnlineTeams& t = FEONLINE_teams();
  const std::int32_t home = playableTeam(t.homeTeam), away = playableTeam(t.awayTeam);
  CONFIG_setInt("HOME_TEAM", home);
  CONFIG_setInt("AWAY_TEAM", away);
  CONFIG_setInt("HOME_KIT", 0);
  CONFIG_setInt("AWAY_KIT", WV_defaultAwayKit(home, away));
}

void connectStatus(System::KovaString& reply, const GUI::UrlParams&) {
  if (cheat()) {
    GUI_replyAddNamedInt(reply, "status_93_58", 1);
    return;
  }
  std::int32_t& state = FE_onlinePollState();
  if (state == 0) {
    if (!g.connectPolled) {
      g.connectPolled = true;
      g.connectDeadline = FEONLINE_now();
    }
    if (!g.connectLatch) {
      g.connectLatch = true;
      g.connectDeadline = FEONLINE_now() + 2 * static_cast<std::uint32_t>(FEONLINE_frequency());
    }
    if (passed(g.connectDeadline)) {
      state = 1;
      g.connectLatch = false;
    }
    return;
  }
  CommLobby* l = lobby();
  l->CheckForPlayMessage();
  const CommLobbyPlay& play = l->play();
  if (!play.opponent[0]) {
    // No match was arranged: there is nobody to connect to.
    PRINT_print(PRINT_CONNECTION, "data_93_58_status: Connection failure\n");
    GUI_replyAddNamedInt(reply, "status_93_58", 0);
    state = 0;
    return;
  }
  const std::uint32_t peer = l->FirewallLocate(play.opponent, play.addr);
  // The link between the two machines is a direct IP one, named after this
  // player for the other machine's screens, and its network is started.
  char16_t linkName[FELAN_LINK_NAME_CHARS + 1] = {};
  std::uint8_t nameRecord[FECOMM_NAME_RECORD] = {};
  for (int i = 0; i < FELAN_LINK_NAME_CHARS && g.name[i]; ++i) {
    linkName[i] = static_cast<unsigned char>(g.name[i]);
    nameRecord[2 * i] = static_cast<std::uint8_t>(g.name[i]);
  }
  COMM_control(39, reinterpret_cast<std::intptr_t>(linkName), 0);
  FECOMM_control(4, nameRecord, 0);
  COMM_control(3, 0, COMM_TYPE_IP);
  COMM_control(8, 0, 0);
  PRINT_print(PRINT_CONNECTION, "data_93_58_status: COMM_MSG_SETHOST\n");
  COMM_control(4, 0, play.hosting ? 1 : 0);
  PRINT_print(PRINT_CONNECTION, "data_93_58_status: COMM_MSG_SETREMOTEIP\n");
  COMM_control(44, 0, static_cast<std::intptr_t>(peer));
  // Play is starting: the lobby client's periodic service stops until a failure puts it back.
  CommLobby_suspendTask();
  PRINT_print(PRINT_CONNECTION, "data_93_58_status: Making connection\n");
  FECOMM_control(7, nullptr, 0);
  if (COMM_control(14, 0, 0) != 0) {
    BUDDY_setInGame();
    PRINT_print(PRINT_CONNECTION, "data_93_58_status: Exiting lobby\n");
    FEONLINE_exitLobby();
    FEONLINE_lobbyMatchConnected();
    // The new match's result records start without a quit mark.
    FE_setMatchQuitMark(0, 0);
    FE_setMatchQuitMark(1, 0);
    PRINT_print(PRINT_CONNECTION, "data_93_58_status: Connection sucess\n");
    GUI_replyAddNamedInt(reply, "status_93_58", 1);
    agreePads();
    FEONLINE_xferOptions(FELAN_exchange());
    takeSupportedTeams();
  } else {
    CommLobby_resumeTask();
    PRINT_print(PRINT_CONNECTION, "data_93_58_status: Connection failure\n");
    GUI_replyAddNamedInt(reply, "status_93_58", 0);
  }
  state = 0;
}
FE_DATA("data_93_58_status", connectStatus);

void game94(const GUI::UrlParams&) {
  for (int i = 0; i < 10; ++i) PRINT_print(PRINT_CONNECTION, "game_94_58\n");
}
FE_COMMAND("game_94_58", game94);

void switchControl(const GUI::UrlParams& params) {
  const std::int32_t machine = params.getInt("machineToControl");
  PRINT_print(PRINT_CONNECTION, "Switching control - machine index is %d\n", machine);
  INPUTSYS_control(11, nullptr, machine - 1);
}
FE_COMMAND("data_09_switchWhoHasControl", switchControl);

void whichMachine(System::KovaString& reply, const GUI::UrlParams&) {
  const auto id = static_cast<std::int32_t>(COMM_control(11, 0, 0)) + 1;
  PRINT_print(PRINT_CONNECTION, "data_09_whichMachineAmI - I believe you are %d\n", id);
  GUI_replyAddNamedInt(reply, "data_09_machineID", id);
}
FE_DATA("data_09_whichMachineAmI", whichMachine);

void supportedTeams(System::KovaString& reply, const GUI::UrlParams&) {
  const FeOnlineTeams& t = FEONLINE_teams();
  GUI_replyAddNamedInt(reply, "homeSupportedLeagueId", t.homeLeague);
  GUI_replyAddNamedInt(reply, "homeSupportedTeamId", t.homeTeam);
  GUI_replyAddNamedInt(reply, "awaySupportedLeagueId", t.awayLeague);
  GUI_replyAddNamedInt(reply, "awaySupportedTeamId", t.awayTeam);
}
FE_DATA("data_get_online_supported_teams", supportedTeams);

FE_DO_NOTHING("data_ol_roster_init");
FE_DO_NOTHING("game_ol_update_con_quality");

}  // namespace
