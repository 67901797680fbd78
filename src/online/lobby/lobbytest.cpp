// The developer walk-through of the lobby client (COMM_LOBBY_CONNECT=1): it
// connects, logs in with the account of COMM_HOST_ACCOUNT or
// COMM_CLIENT_ACCOUNT and the password of COMM_TEST_PASSWORD, lists and
// selects personas, waits for the buddy log-in and prints the news, enters
// the room of COMM_LOBBY_ROOM and lists its users and, when both accounts
// are configured, challenges the host (client) or accepts the challenge
// (host) and prints the match; each stage between banner lines.
#include <cstdio>
#include <string>

#include "online/lobby/buddylist.h"
#include "online/lobby/commlobby.h"
#include "online/netlib/socket.h"
#include "platform/config.h"
#include "platform/print.h"
#include "platform/timer.h"
#include "port/thread.h"

namespace {

// Timer ticks of a time in ms.
std::int32_t ticks(std::int32_t ms) {
  // Falls back to 100 ticks a second, so 3000 ms become 300. The product is formed in 32 bits; the
  // longest time used here, 30000 ms, fits up to 71582 ticks a second.
  std::int32_t f = TIMER_frequency() > 0 ? TIMER_frequency() : 100;
  return ms * f / 1000;
}

// Services the lobby and polls f until it gives something other than 1.
template <typename F>
std::int32_t waitWhileOne(CommLobby* lobby, F f) {
  // Has no limit of its own and ends when the state leaves 1, so it suits only requests that the
  // lobby brings to an end.
  for (;;) {
    lobby->Service();
    std::int32_t r = f();
    if (r != 1) return r;
    port::sleepMs(10);
  }
}

void listPersonas(CommLobby* lobby) {
  for (int i = 0; i < lobby->PersonaCount(); ++i) PRINT_print(PRINT_CONNECTION, "Persona %d: %s\n", i, lobby->Persona(i));
}

// Services the lobby until done() holds or ms pass; whether it held.
template <typename F>
bool serviceUntil(CommLobby* lobby, std::int32_t ms, F done) {
  // Counts 10 ms for each sleep and not the time spent in Service, so 60000 means 6000 rounds and
  // lasts somewhat longer. The check after the loop gives done a last chance after the final
  // sleep.
  for (std::int32_t waited = 0; waited < ms; waited += 10) {
    lobby->Service();
    if (done()) return true;
    port::sleepMs(10);
  }
  return done();
}

void printPlay(CommLobby* lobby) {
  const CommLobbyPlay& p = lobby->play();
  // Copied first, so the second NETLIB_intToDotted call in the print below cannot change this
  // text.
  char from[16];
  std::snprintf(from, sizeof from, "%s", NETLIB_intToDotted(p.from));
  PRINT_print(PRINT_CONNECTION, "Match SEED %d hosting %d opponent %s ADDR %s FROM %s\n", p.seed, p.hosting ? 1 : 0,
              p.opponent, NETLIB_intToDotted(lobby->FirewallLocate(p.opponent, p.addr)), from);
}

// With both accounts configured the two walk-throughs meet in the room: the
// client challenges the host's persona, the host accepts, and both print the
// match the lobby arranged.
void challengeStage(CommLobby* lobby, bool host) {
  // Tests the configuration and not the account in use, so the stage is left out when either side
  // would run on its fallback name.
  if (!CONFIG_exists("COMM_HOST_ACCOUNT") || !CONFIG_exists("COMM_CLIENT_ACCOUNT")) return;
  constexpr std::int32_t kWaitMs = 60000;
  PRINT_print(PRINT_CONNECTION, "============== Challenge ==============\n");
  if (host) {
    CommLobbyChallenge* held = nullptr;
    if (serviceUntil(lobby, kWaitMs, [&] { return (held = lobby->HeldChallenge()) != nullptr; })) {
      PRINT_print(PRINT_CONNECTION, "Challenge from %s\n", LOBBYCHALLENGE_opponentName(held));
      held->Accept();
      std::int32_t s = 4;
      // States 4, 1 and 2 keep the wait going. The last state read stays in s, so after a time-out
      // the print shows where the accept stood.
      serviceUntil(lobby, kWaitMs, [&] { return (s = held->AcceptState()) != 4 && s != 1 && s != 2; });
      PRINT_print(PRINT_CONNECTION, "AcceptState %d\n", s);
      if (s == 5) printPlay(lobby);
      lobby->ReleaseChallenge(held);
    } else {
      PRINT_print(PRINT_CONNECTION, "No challenge came\n");
    }
  } else {
    std::string opponent = LOBBY_configText("COMM_HOST_ACCOUNT", "");
    CommLobbyList* users = lobby->userList();
    // The result is dropped: when the host does not appear in time the challenge is tried all the
    // same, and its own result decides.
    serviceUntil(lobby, kWaitMs, [&] {
      LOBBYLIST_isValid(users);
      return LOBBYLIST_findByName(users, opponent.c_str()) >= 0;
    });
    // Stays 0 when Challenge returns false, so a printed 0 can mean that no challenge was started.
    std::int32_t s = 0;
    if (lobby->Challenge(opponent.c_str()))
      serviceUntil(lobby, kWaitMs, [&] { return (s = lobby->GetChallengeState()) != 1 && s != 4; });
    PRINT_print(PRINT_CONNECTION, "ChallengeState %d\n", s);
    if (s == 5) printPlay(lobby);
    // Reached on every outcome, including a time-out and a match.
    lobby->RevokeChallenge();
  }
  PRINT_print(PRINT_CONNECTION, "============== End Challenge ==============\n");
}

}  // namespace

// Runs the stages in order, each depending on the state an earlier one ended in: 4 for the
// connection, 10 for the log-in, 2 for the persona and for the room. Once Connect has succeeded,
// each way out goes through Disconnect. Returns 1 only when the status is still 4 after the last
// stage; stopping early gives 0, even if only for want of a password.
std::int32_t COMM_lobbyTest() {
  CommLobby* lobby = CommLobby_get();
  bool host = CONFIG_getInt("COMM_IS_HOST") != 0;
  std::string account = host ? LOBBY_configText("COMM_HOST_ACCOUNT", "qbgi9626") : LOBBY_configText("COMM_CLIENT_ACCOUNT", "xykl8210");
  PRINT_print(PRINT_CONNECTION, "Account name: %s\n%s", account.c_str(), host ? "This is the host\n" : "This is the client\n");

  PRINT_print(PRINT_CONNECTION, "============== Connect ==============\n");
  if (!lobby->Connect(ticks(3000))) {
    PRINT_print(PRINT_CONNECTION, "Connect failed\n============== End Connect ==============\n");
    return 0;
  }
  // The status as the service call answers it (an ended attempt disconnects, after which it reads 0).
  std::int32_t status = lobby->Service();
  // Written out because waitWhileOne throws away the value Service returns, which is the one
  // needed here.
  while (status == 1) {
    port::sleepMs(10);
    status = lobby->Service();
  }
  PRINT_print(PRINT_CONNECTION, "Connect status %d\n============== End Connect ==============\n", status);
  if (status != 4) {
    lobby->Disconnect(0);
    return 0;
  }

  std::string lostAccount = LOBBY_configText("COMM_LOST_ACCOUNT", ""), lostMail = LOBBY_configText("COMM_LOST_EMAIL", "");
  // Either text is enough; the one left empty is passed as null. The outcome is only printed and
  // does not stop the walk-through.
  if (!lostAccount.empty() || !lostMail.empty()) {
    PRINT_print(PRINT_CONNECTION, "============== Lost account ==============\n");
    if (lobby->LostPassword(lostAccount.empty() ? nullptr : lostAccount.c_str(),
                            lostMail.empty() ? nullptr : lostMail.c_str(), ticks(30000)))
      PRINT_print(PRINT_CONNECTION, "State <%d> \n", waitWhileOne(lobby, [&] { return lobby->LostPasswordState(); }));
    PRINT_print(PRINT_CONNECTION, "============== End Lost account ==============\n");
  }

  // Only the setting's presence counts, so an empty password still goes to the log-in.
  if (!CONFIG_exists("COMM_TEST_PASSWORD")) {
    PRINT_print(PRINT_CONNECTION, "COMM_lobbyTest: set COMM_TEST_PASSWORD to log in; stopping before the log-in\n");
    lobby->Disconnect(0);
    return 0;
  }
  PRINT_print(PRINT_CONNECTION, "============== Login ==============\n");
  std::string password = LOBBY_configText("COMM_TEST_PASSWORD", "");
  lobby->Login(account.c_str(), password.c_str(), ticks(3000));
  // Zeros the characters in the very string Login was given, so the wait below runs with the text
  // already gone.
  password.assign(password.size(), '\0');
  std::int32_t login = waitWhileOne(lobby, [&] { return lobby->LoginState(); });
  PRINT_print(PRINT_CONNECTION, "LoginState %d\n", login);
  listPersonas(lobby);
  PRINT_print(PRINT_CONNECTION, "============== End Login ==============\n");
  if (login != 10) {
    lobby->Disconnect(0);
    return 0;
  }

  std::string remove = LOBBY_configText("COMM_DELETE_PERSONA", "");
  if (!remove.empty()) {
    PRINT_print(PRINT_CONNECTION, "============== Delete persona ==============\n");
    // Kept for the loop below, which watches the count for up to 100 more rounds, about 1 s, after
    // the request has ended. Equal numbers in the print mean that no change was seen.
    std::int32_t before = lobby->PersonaCount();
    lobby->DelPersona(remove.c_str(), ticks(3000));
    PRINT_print(PRINT_CONNECTION, "DelPersonaState %d\n", waitWhileOne(lobby, [&] { return lobby->DelPersonaState(); }));
    for (int i = 0; i < 100 && lobby->PersonaCount() == before; ++i) {
      lobby->Service();
      port::sleepMs(10);
    }
    PRINT_print(PRINT_CONNECTION, "Original numPersona %d, now %d\n", before, lobby->PersonaCount());
    PRINT_print(PRINT_CONNECTION, "============== End Delete persona ==============\n");
  }

  PRINT_print(PRINT_CONNECTION, "============== Select persona ==============\n");
  // Asks for the persona that has the same name as the account.
  lobby->SelectPersona(account.c_str(), ticks(3000));
  std::int32_t selected = waitWhileOne(lobby, [&] { return lobby->SelectPersonaState(); });
  PRINT_print(PRINT_CONNECTION, "SelectPersonaState %d, persona '%s'\n", selected, lobby->PersonaText() ? lobby->PersonaText() : "");
  listPersonas(lobby);
  PRINT_print(PRINT_CONNECTION, "============== End Select persona ==============\n");

  // State 1 is the log-in still under way; in any other state the stage is skipped.
  if (selected == 2 && BUDDY_connectionState() == 1) {
    // The buddy log-in the persona started, for up to 3 s.
    PRINT_print(PRINT_CONNECTION, "============== Buddies ==============\n");
    for (int i = 0; i < 300 && BUDDY_connectionState() == 1; ++i) {
      lobby->Service();
      BUDDYAPI_dispatch(BUDDY_session());
      port::sleepMs(10);
    }
    // Handles what came in during the last sleep, before the state and the roster are printed.
    BUDDYAPI_dispatch(BUDDY_session());
    PRINT_print(PRINT_CONNECTION, "Buddy connection state %d, roster of %d\n", BUDDY_connectionState(), BUDDY_count());
    PRINT_print(PRINT_CONNECTION, "============== End Buddies ==============\n");
  }

  if (selected == 2) {
    PRINT_print(PRINT_CONNECTION, "============== News ==============\n");
    CommLobbyNews* news = lobby->ServerNews();
    if (news && news->Request(ticks(1000))) {
      std::int32_t s = waitWhileOne(lobby, [&] { return news->State(); });
      PRINT_print(PRINT_CONNECTION, "News state %d\n%s\n", s, s == 2 ? news->Text() : "");
    }
    // Asked for even if the news request failed. Entry 0 is read only when the count is above 0.
    if (lobby->RequestNews(ticks(3000))) {
      std::int32_t s = waitWhileOne(lobby, [&] { return lobby->NewsState(); });
      PRINT_print(PRINT_CONNECTION, "Roster list state %d\n", s);
      if (s == 2 && lobby->DownloadCount() > 0)
        PRINT_print(PRINT_CONNECTION, "NAME=%s\nURL=%s\n", lobby->DownloadName(0), lobby->DownloadUrl(0));
    }
    PRINT_print(PRINT_CONNECTION, "============== End News ==============\n");
    std::string room = LOBBY_configText("COMM_LOBBY_ROOM", "");
    if (!room.empty()) {
      PRINT_print(PRINT_CONNECTION, "============== Room ==============\n");
      // 0 stands for a move that was not started; otherwise this is the first state other than 1.
      std::int32_t entered = lobby->MoveRoom(room.c_str(), "", ticks(3000))
                                 ? waitWhileOne(lobby, [&] { return lobby->MoveRoomState(); })
                                 : 0;
      PRINT_print(PRINT_CONNECTION, "MoveRoomState %d, room '%s'\n", entered,
                  static_cast<const char*>(LOBBYAPI_getText(lobby->Api(), LOBBY_code("room"))));
      // A moment for the room's users to arrive.
      for (int i = 0; i < 100; ++i) {
        // Nothing ends this wait early: it runs 100 rounds of 10 ms, and users who come later are
        // not in the list below.
        lobby->Service();
        port::sleepMs(10);
      }
      CommLobbyList* users = lobby->userList();
      LOBBYLIST_isValid(users);
      for (std::int32_t i = 0; i < LOBBYLIST_count(users); ++i)
        PRINT_print(PRINT_CONNECTION, "user %s ping %d%s\n", LOBBYLIST_userName(users, i), LOBBYLIST_userPing(users, i),
                    LOBBYLIST_isOwn(users, i) ? " (me)" : "");
      char sender[80], text[80];
      std::int32_t kind = 0;
      while (lobby->TakeMessage(sender, sizeof sender, text, sizeof text, &kind))
        PRINT_print(PRINT_CONNECTION, "message %d from %s: %s\n", kind, sender, text);
      PRINT_print(PRINT_CONNECTION, "============== End Room ==============\n");
      // Needs the room, because the client looks for the host among its users.
      if (entered == 2) challengeStage(lobby, host);
    }
    std::string report = LOBBY_configText("COMM_TEST_REPORT_USER", "");
    if (!report.empty()) lobby->ReportUser(report.c_str());
  }

  lobby->Service();
  // Read before Disconnect, since the result tells whether the connection lasted through the
  // stages.
  std::int32_t connected = CommLobby_status() == 4 ? 1 : 0;
  PRINT_print(PRINT_CONNECTION, "COMM_lobbyTest: done, connected %d\n", connected);
  lobby->Disconnect(0);
  return connected;
}
