// The buddy protocol session: one TLS connection to the buddy service,
// carrying lobby frames with upper-case commands. It keeps the roster (the
// buddy list "B" and the ignore list "I") in a keyed table and a sorted view,
// announces this user's presence, sends and receives short messages, and
// matches the service's answers to at most one pending add, one pending
// removal and one pending message. Main thread only, driven by
// BUDDYAPI_dispatch.
#pragma once

#include <cstdint>

#include "online/lobby/lobbyconn.h"

struct BuddySession;
struct ListView;

// Roster record flags.
constexpr std::uint32_t BUDDY_FLAG_LIST = 0x4;
constexpr std::uint32_t BUDDY_FLAG_IGNORE = 0x200;
constexpr std::uint32_t BUDDY_FLAG_PRODUCT = 0x2000;
constexpr std::uint32_t BUDDY_FLAG_ADDING = 0x10000;
constexpr std::uint32_t BUDDY_FLAG_MARK = 0x100000;
constexpr std::uint32_t BUDDY_FLAG_PRIVATE = 0x800000;
constexpr std::uint32_t BUDDY_FLAG_BLOCK = BUDDY_FLAG_PRIVATE | BUDDY_FLAG_MARK;

struct BuddyRecord {
  char name[32];
  char group[32];
  char product[80];
  char status[64];
  std::uint8_t show;
  std::uint32_t flags;
  std::int32_t pending;  // request id of an add waiting for its answer
};

// Session states.
constexpr std::int32_t BUDDYAPI_OFF = 0;
constexpr std::int32_t BUDDYAPI_CONNECT_FAILED = 2;
constexpr std::int32_t BUDDYAPI_LOGIN_TIMED_OUT = 3;
constexpr std::int32_t BUDDYAPI_ONLINE = 5;
constexpr std::int32_t BUDDYAPI_LOST = 6;

// Every hook and request callback: (session, event code, value, data, user).
// Events: `conn` (value: the new state), `auth` (value: the answer's code),
// `addu`/`delu`/`send` (value 0 done, -2 refused, -4 timed out or lost; data
// the roster record for `addu`), `chat` (data: the message text), `admn`
// (data: the notice text), `rost` (data: the roster view, null when the
// roster went away), `rdne` (the roster is complete; data: the view).
using BuddyCallback = void (*)(BuddySession* session, std::uint32_t event, std::int32_t value, const void* data,
                               void* user);
using BuddyLogHook = void (*)(void* user, const char* line);

BuddySession* BUDDYAPI_create(const char* product, const char* version);
void BUDDYAPI_destroy(BuddySession* session);
void BUDDYAPI_setLogHook(BuddySession* session, BuddyLogHook hook, void* user);
void BUDDYAPI_setMessageHook(BuddySession* session, BuddyCallback hook, void* user);
void BUDDYAPI_setRosterHook(BuddySession* session, BuddyCallback hook, void* user);
void BUDDYAPI_setAdminHook(BuddySession* session, BuddyCallback hook, void* user);
void BUDDYAPI_setStateHook(BuddySession* session, BuddyCallback hook, void* user);
// Logs every frame sent and received.
void BUDDYAPI_setDebug(BuddySession* session, bool on);
void BUDDYAPI_setTrust(BuddySession* session, const LobbyTrust& trust);

// Starts the log-in: looks the host up, then connects to host:port over TLS
// and sends AUTH with the given tag-field text; the answer must come within
// timeLimitMs. 0, or -1 when the session is busy or the lookup cannot start.
int BUDDYAPI_connect(BuddySession* session, const char* host, int port, const char* authText, int timeLimitMs);
void BUDDYAPI_disconnect(BuddySession* session);
void BUDDYAPI_dispatch(BuddySession* session);
std::int32_t BUDDYAPI_state(const BuddySession* session);

void BUDDYAPI_clearRoster(BuddySession* session);
BuddyRecord* BUDDYAPI_find(BuddySession* session, const char* name);
// The roster's view (null without a roster).
ListView* BUDDYAPI_roster(BuddySession* session);

// 0 sent; -2 without a roster (or, for a removal, without the entry); -3 a
// refused name or no flags.
int BUDDYAPI_addRoster(BuddySession* session, const BuddyRecord* record, BuddyCallback callback, void* user,
                       std::int32_t seconds);
int BUDDYAPI_removeRoster(BuddySession* session, const BuddyRecord* record, BuddyCallback callback, void* user,
                          std::int32_t seconds);
// 0 sent; -3 a body of 64 characters or more, or any subject; -1 offline.
int BUDDYAPI_sendMessage(BuddySession* session, const char* text, BuddyCallback callback, void* user,
                         std::int32_t seconds);

void BUDDYAPI_clearPresence(BuddySession* session);
void BUDDYAPI_setProduct(BuddySession* session, const char* text);
void BUDDYAPI_setStatusField(BuddySession* session, const char* value, const char* name);
void BUDDYAPI_setPresence(BuddySession* session, const char* resource, int show, std::int32_t delayMs);
void BUDDYAPI_sendPresence(BuddySession* session);

// The show text of an index ("DISC" outside 1-5).
const char* BUDDYAPI_showText(int show);

// For tests and the fuzzer: the session's connection (text injected into it
// reaches the dispatcher) and a state set from outside.
LobbyConn* BUDDYAPI_connection(BuddySession* session);
void BUDDYAPI_setState(BuddySession* session, std::int32_t state);
