/*
 * Wraps one buddy protocol session in a single global client and turns its callbacks into plain
 * values that callers poll. Create comes first; BUDDY_login then starts the connection and
 * registers buddyTask, which dispatches the session from then on. The hooks record the log-in, the
 * roster and the request results in the client, and the successful log-in answer is what announces
 * the product and status text. The roster view and the current record belong to the session, so
 * the paths that lose the roster clear both pointers. BUDDY_logout and BUDDY_destroy take the task
 * off again.
 */
#include "online/lobby/buddylist.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "online/lobby/keytable.h"
#include "online/lobby/lobbyframe.h"
#include "online/lobby/tagfield.h"
#include "platform/calllog.h"
#include "platform/print.h"
#include "platform/timer.h"
#include "port/thread.h"

namespace {
// Seconds for an add or removal, but milliseconds for the log-in below, because the session's
// calls take different units.
constexpr std::int32_t kRequestSeconds = 60;
constexpr int kLoginMs = 30000;
}  // namespace

struct BuddyClient {
  // Points into the session's roster and is not owned; it must be null whenever roster is null.
  const BuddyRecord* current = nullptr;
  BuddyMessageCallback onMessage = nullptr;
  void* messageUser = nullptr;
  std::int32_t connection = 0;
  // Both request states start as failed, so a poll before the first request reads neither pending
  // nor done.
  std::int32_t addState = 3;
  std::int32_t removeState = 3;
  BuddySession* session = nullptr;
  ListView* roster = nullptr;
  // Set by `rdne`. Until then roster stays null even if `rost` events already carry a view, so
  // callers do not see a half-filled list.
  bool rosterSeen = false;
  bool changed = false;
  char status[32] = {};
  char product[48] = {};
};

namespace {

BuddyClient* g_client = nullptr;

void buddyLog(void*, const char* line) { PRINT_print(PRINT_CONNECTION, "%s", line); }

std::int32_t buddyTask(std::int32_t, std::int32_t) {
  if (g_client && g_client->session) BUDDYAPI_dispatch(g_client->session);
  return 0;
}

// A view counts only once the roster is complete: `rost` with a view before `rdne` leaves roster
// null, `rdne` publishes it, and later `rost` events refresh the pointer. A null view resets
// rosterSeen, so the next roster must complete again before it shows.
void onRoster(BuddySession*, std::uint32_t event, std::int32_t, const void* data, void*) {
  if (!g_client) return;
  auto* view = static_cast<ListView*>(const_cast<void*>(data));
  if (event == lobbyCode("rdne")) g_client->rosterSeen = true;
  if (!view) g_client->rosterSeen = false;
  g_client->roster = g_client->rosterSeen ? view : nullptr;
  if (!g_client->roster) g_client->current = nullptr;
}

// The text is a set of tag fields; a missing one becomes an empty string. Only messages whose TYPE
// begins with 'C', the type BUDDY_sendMessage writes, reach the callback.
void onMessage(BuddySession*, std::uint32_t, std::int32_t, const void* data, void*) {
  if (!g_client) return;
  const char* text = static_cast<const char*>(data);
  char user[128], subject[128], body[1024], type[16];
  TAGFIELD_getString(TAGFIELD_find(text, "USER"), user, sizeof user, "");
  TAGFIELD_getString(TAGFIELD_find(text, "SUBJ"), subject, sizeof subject, "");
  TAGFIELD_getString(TAGFIELD_find(text, "BODY"), body, sizeof body, "");
  TAGFIELD_getString(TAGFIELD_find(text, "TYPE"), type, sizeof type, "");
  if (type[0] == 'C' && g_client->onMessage) g_client->onMessage(g_client->messageUser, user, subject, body);
}

// Handles two events. `auth` with code 0 makes the client online; another code leaves the
// connection value alone. `conn` with a state other than online drops the client to offline and
// forgets the roster; the online state itself is ignored here because `auth` does that work.
void onState(BuddySession* s, std::uint32_t event, std::int32_t value, const void*, void*) {
  if (!g_client) return;
  if (event == lobbyCode("auth")) {
    if (value != 0) return;
    // Logged in: announce this user as available.
    g_client->connection = 2;
    // Set at each log-in because clearing the roster, as BUDDY_logout does, drops the hook.
    BUDDYAPI_setRosterHook(s, onRoster, nullptr);
    BUDDYAPI_setProduct(s, g_client->product);
    BUDDYAPI_setStatusField(s, g_client->status, "en");
    BUDDYAPI_setPresence(s, "KOVA", 1, 0);
    PRINT_print(PRINT_CONNECTION, "buddy: logged in\n");
    return;
  }
  if (event == lobbyCode("conn") && value != BUDDYAPI_ONLINE) {
    g_client->connection = 0;
    g_client->roster = nullptr;
    g_client->rosterSeen = false;
    g_client->current = nullptr;
  }
}

// An answer counts only while its state is 1. A newer call that reset the state to 3 and was
// refused therefore makes the earlier answer go unnoticed. Value 0 turns 1 into 2; -2 or -4 turns
// it into 3.
void onRequest(BuddySession*, std::uint32_t event, std::int32_t value, const void*, void*) {
  if (!g_client) return;
  std::int32_t* state = event == lobbyCode("addu") ? &g_client->addState
                        : event == lobbyCode("delu") ? &g_client->removeState
                                                     : nullptr;
  if (!state || *state != 1) return;
  g_client->changed = true;
  *state = value == 0 ? 2 : 3;
}

// An unknown kind gives 0, which the callers treat as a refusal. A block carries two bits,
// 0x800000 and 0x100000, together 0x900000.
std::uint32_t kindFlags(std::int32_t kind) {
  return kind == 1 ? BUDDY_FLAG_LIST : kind == 2 ? BUDDY_FLAG_BLOCK : kind == 3 ? BUDDY_FLAG_IGNORE : 0;
}

bool online() { return g_client && g_client->connection == 2 && g_client->session; }

const BuddyRecord* currentRecord() { return g_client && g_client->roster ? g_client->current : nullptr; }

}  // namespace

void System::CommBuddyList::Create() {
  calllog::record("CommBuddyList::Create");
  if (g_client) return;
  auto* c = new (std::nothrow) BuddyClient;
  if (!c) return;
  c->session = BUDDYAPI_create("KOVA-PC-QLNX", "1.0");
  BUDDYAPI_setLogHook(c->session, buddyLog, nullptr);
  BUDDYAPI_setMessageHook(c->session, onMessage, nullptr);
  g_client = c;
}

BuddyClient* BUDDY_get() { return g_client; }

// The task goes first so that no dispatch follows. g_client is cleared only after the session is
// destroyed, so a hook called during the teardown still finds a live client.
void BUDDY_destroy() {
  calllog::record("BUDDY_destroy");
  if (!g_client) return;
  SYNCTASK_remove(buddyTask);
  BuddyClient* c = g_client;
  BUDDYAPI_destroy(c->session);
  c->session = nullptr;
  g_client = nullptr;
  delete c;
}

BuddySession* BUDDY_session() { return g_client ? g_client->session : nullptr; }

void BUDDY_setMessageCallback(BuddyMessageCallback callback, void* user) {
  if (!g_client) return;
  g_client->onMessage = callback;
  g_client->messageUser = user;
}

std::int32_t BUDDY_count() { return g_client && g_client->roster ? LISTVIEW_count(g_client->roster) : 0; }

// An index out of range returns null but leaves the earlier choice in place, unlike BUDDY_select,
// where an unknown name clears it.
const BuddyRecord* BUDDY_selectIndex(std::int32_t i) {
  if (!g_client || !g_client->roster || i < 0 || i >= LISTVIEW_count(g_client->roster)) return nullptr;
  g_client->current = static_cast<const BuddyRecord*>(LISTVIEW_at(g_client->roster, i));
  return g_client->current;
}

const BuddyRecord* BUDDY_select(const char* name) {
  if (!g_client || !g_client->roster || !name) return nullptr;
  g_client->current = BUDDYAPI_find(g_client->session, name);
  return g_client->current;
}

// Ignoring wins over the buddy list: a record with flags 0x204 holds both bits and gives 3.
std::int32_t BUDDY_presence() {
  const BuddyRecord* r = currentRecord();
  if (!r) return 0;
  if (r->flags & BUDDY_FLAG_IGNORE) return 3;
  return (r->flags & BUDDY_FLAG_LIST) ? 1 : 2;
}

std::int32_t BUDDY_show() {
  const BuddyRecord* r = currentRecord();
  return r && r->show >= 1 && r->show <= 5 ? r->show : 0;
}

const char* BUDDY_productText() {
  const BuddyRecord* r = currentRecord();
  return r ? r->product : "";
}

// The state is set to failed first, so every early return reads as 3. A block is refused for a
// name that has any record; the other kinds only when their flag is already there, so a listed
// buddy (0x4) can still be ignored (0x200).
std::int32_t BUDDY_addOrBlock(const char* name, std::int32_t kind) {
  if (!g_client) return 0;
  g_client->addState = 3;
  std::uint32_t flags = kindFlags(kind);
  if (!online() || !name || flags == 0) return 0;
  BuddyRecord r{};
  // Cut to 31 characters, and the lookup below uses the cut name, the same one that is sent.
  std::snprintf(r.name, sizeof r.name, "%.31s", name);
  r.flags = flags;
  if (const BuddyRecord* had = BUDDYAPI_find(g_client->session, r.name)) {
    if (kind == 2 || (had->flags & flags) == flags) return 0;
  }
  bool block = kind == 2;
  if (BUDDYAPI_addRoster(g_client->session, &r, block ? nullptr : onRequest, nullptr, block ? 0 : kRequestSeconds) !=
      0)
    return 0;
  // A block was sent without a callback, so nothing would ever move it out of pending; it is
  // marked done here.
  if (block) {
    g_client->addState = 2;
    g_client->changed = true;
    return 1;
  }
  g_client->addState = 1;
  return 1;
}

std::int32_t BUDDY_remove(const char* name, std::int32_t kind) {
  if (!g_client) return 0;
  g_client->removeState = 3;
  std::uint32_t flags = kindFlags(kind);
  if (!online() || !name || flags == 0) return 0;
  const BuddyRecord* had = BUDDYAPI_find(g_client->session, name);
  // One shared bit is enough, so a record with only one of the two block bits can still be
  // unblocked.
  if (!had || (had->flags & flags) == 0) return 0;
  BuddyRecord r{};
  std::snprintf(r.name, sizeof r.name, "%.31s", name);
  r.flags = flags;
  // A private block has no answer: it is done when sent.
  bool answered = (had->flags & flags & (BUDDY_FLAG_LIST | BUDDY_FLAG_IGNORE)) != 0;
  // Dropped before the request, since the removal may take the record out of the roster and leave
  // the pointer dangling.
  if (g_client->current == had) g_client->current = nullptr;
  if (BUDDYAPI_removeRoster(g_client->session, &r, answered ? onRequest : nullptr, nullptr,
                            answered ? kRequestSeconds : 0) != 0)
    return 0;
  if (answered) {
    g_client->removeState = 1;
  } else {
    g_client->removeState = 2;
    g_client->changed = true;
  }
  return 1;
}

std::int32_t BUDDY_addState() { return g_client ? g_client->addState : 3; }
std::int32_t BUDDY_removeState() { return g_client ? g_client->removeState : 3; }

bool BUDDY_takeChanged() {
  if (!g_client || !g_client->changed) return false;
  g_client->changed = false;
  return true;
}

// The session's result is not passed on, so callers cannot tell a sent message from a refused one.
bool BUDDY_sendMessage(const char* user, const char* subject, const char* body) {
  if (!online() || !user || !body) return false;
  char text[1024] = "";
  TAGFIELD_setString(text, sizeof text, "TYPE", "C");
  TAGFIELD_setString(text, sizeof text, "USER", user);
  TAGFIELD_setString(text, sizeof text, "SUBJ", subject ? subject : "");
  TAGFIELD_setString(text, sizeof text, "BODY", body);
  TAGFIELD_setInt(text, sizeof text, "SECS", 86400);
  BUDDYAPI_sendMessage(g_client->session, text, nullptr, nullptr, 0);
  return false;
}

// Announces show index 5 with the in-game product text. BUDDY_count gives 0 afterwards until a new
// roster completes.
void BUDDY_setInGame() {
  if (!online()) return;
  BuddySession* s = g_client->session;
  // Clearing the roster drops its hook: the client sets it again for the next roster.
  BUDDYAPI_clearRoster(s);
  BUDDYAPI_setRosterHook(s, onRoster, nullptr);
  g_client->roster = nullptr;
  g_client->rosterSeen = false;
  g_client->current = nullptr;
  std::snprintf(g_client->product, sizeof g_client->product, "KOVA:0");
  BUDDYAPI_clearPresence(s);
  BUDDYAPI_setProduct(s, g_client->product);
  BUDDYAPI_setStatusField(s, g_client->status, "en");
  BUDDYAPI_setPresence(s, "", 5, 0);
}

// Dispatches by hand for ten rounds with a sleep of 1 ms each, so the caller is blocked for
// roughly 10 ms or more when connected. The task is removed last.
void BUDDY_logout() {
  if (!g_client || !g_client->session) return;
  BuddySession* s = g_client->session;
  BUDDYAPI_clearRoster(s);
  g_client->roster = nullptr;
  g_client->rosterSeen = false;
  g_client->current = nullptr;
  if (g_client->connection == 1 || g_client->connection == 2) {
    BUDDYAPI_disconnect(s);
    // Lets the goodbye leave.
    for (int i = 0; i < 10; ++i) {
      BUDDYAPI_dispatch(s);
      port::sleepMs(1);
    }
  }
  g_client->connection = 0;
  SYNCTASK_remove(buddyTask);
}

std::int32_t BUDDY_connectionState() { return g_client ? g_client->connection : 0; }

// Cut to 31 characters and only stored: it goes out with the next log-in or BUDDY_setInGame.
void BUDDY_setStatusText(const char* text) {
  if (g_client) std::snprintf(g_client->status, sizeof g_client->status, "%s", text ? text : "");
}

bool BUDDY_login(const char* server, const char* account, const char* persona, const char* ticket,
                 const LobbyTrust& trust) {
  if (!g_client || !g_client->session || !server || !account || !persona || !ticket || g_client->connection != 0)
    return false;
  // The last colon splits the text: "host:9000" gives host "host" and port 9000. An empty host or
  // a port outside 1-65535 is refused.
  const char* colon = std::strrchr(server, ':');
  int port = colon ? std::atoi(colon + 1) : 0;
  if (!colon || colon == server || port <= 0 || port > 65535) return false;
  char host[64];
  std::snprintf(host, sizeof host, "%.*s", static_cast<int>(colon - server), server);
  char auth[512] = "";
  TAGFIELD_setString(auth, sizeof auth, "NAME", account);
  TAGFIELD_setString(auth, sizeof auth, "PERS", persona);
  TAGFIELD_setString(auth, sizeof auth, "TICKET", ticket);
  TAGFIELD_setString(auth, sizeof auth, "PROD", "KOVA");
  BuddySession* s = g_client->session;
  BUDDYAPI_setTrust(s, trust);
  BUDDYAPI_setStateHook(s, onState, nullptr);
  // Puts the plain product back after BUDDY_setInGame changed it in an earlier session.
  std::snprintf(g_client->product, sizeof g_client->product, "KOVA");
  if (BUDDYAPI_connect(s, host, port, auth, kLoginMs) != 0) {
    BUDDYAPI_setStateHook(s, nullptr, nullptr);
    return false;
  }
  // Stays 1 until onState sees the `auth` answer; a second log-in is refused while it is not 0.
  g_client->connection = 1;
  SYNCTASK_add(buddyTask, 2, 0);
  PRINT_print(PRINT_CONNECTION, "buddy: logging in to %s as %s\n", server, persona);
  return true;
}
