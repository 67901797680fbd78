// The lobby API session: the redirect to the lobby server, the key exchange,
// the request queue that matches replies to requests by command and order,
// the dispatcher that reads every frame and keeps the session's state, the
// keep-alive echo, the server latency ping, time-outs and termination, and
// the hooks through which the client learns of events. Main thread only,
// driven by LOBBYAPI_dispatch.
#pragma once

#include <cstdint>

#include "online/lobby/lobbyconn.h"

struct LobbyApi;
struct IcmpProbe;
struct ListView;

// Change flags (LOBBYAPI_takeFlag).
constexpr std::uint32_t LOBBYAPI_FLAG_KEYED = 0x1;
constexpr std::uint32_t LOBBYAPI_FLAG_LOGIN = 0x2;
constexpr std::uint32_t LOBBYAPI_FLAG_ROOM = 0x8;
constexpr std::uint32_t LOBBYAPI_FLAG_ROOMS = 0x20;
constexpr std::uint32_t LOBBYAPI_FLAG_USERS = 0x40;
constexpr std::uint32_t LOBBYAPI_FLAG_RANKS = 0x80;
constexpr std::uint32_t LOBBYAPI_FLAG_PLAY = 0x200;
constexpr std::uint32_t LOBBYAPI_FLAG_DOWN = 0x400;
constexpr std::uint32_t LOBBYAPI_FLAG_ENDED = 0x800;

constexpr int LOBBYAPI_BASE_BYTES = 256;
constexpr int LOBBYAPI_MAX_PINGS = 64;

// What hooks and request callbacks receive: kind 0 frame, 1 chat message,
// 2 list changed, 3 connection event, 4 play.
struct LobbyEvent {
  std::int32_t kind;
  std::uint32_t code;
  std::uint32_t second;
  const char* text;
};
using LobbyCallback = void (*)(LobbyApi* api, const LobbyEvent* event, void* user);
using LobbyLogHook = void (*)(void* user, const char* line);

struct LobbyPlayRecord {
  char name[32], self[32], host[32], oppo[32];
  char session[64];
  char p1[16], p2[16], p3[16], p4[16];
  std::uint32_t addr, from;
  std::int32_t seed;
  std::uint32_t when;
  char auth[64];
};

// The records of the session's list slots (0 rooms, 1 users of the current
// room, 2 ranks, 4-7 snapshot channels). Texts are NUL-terminated and cut to
// their fields.
struct LobbyRoomRecord {
  std::int32_t id;
  std::uint32_t flags;
  std::int32_t limit;
  std::int32_t users;
  char usersText[4];
  char openText[4];
  char name[32];
  char host[32];
  char ping[8];
  std::uint32_t address;
};
struct LobbyUserEntry {
  std::int32_t id;
  std::uint32_t flags;
  char name[32];
  char ping[8];
  std::uint32_t address;
  std::int32_t rank;
  std::int32_t stats[16];
  char extra[128];
};
struct LobbyRankRecord {
  std::int32_t score;
  std::int32_t rank;
  char name[32];
  char stats[128];
};
constexpr std::uint32_t LOBBY_USER_OWN = 0x200000;
constexpr std::int32_t LOBBY_SCORE_MAX = 8191;

// A base text holding '=' is tag-field text; any other becomes VERS.
LobbyApi* LobbyApiCreate(const char* baseText, void* logUser, LobbyLogHook log);
void LOBBYAPI_destroy(LobbyApi* api);
void LOBBYAPI_setTrust(LobbyApi* api, const LobbyTrust& trust);
// The session's probe (null: none; pings answer -2). Tests may hand one in.
void LOBBYAPI_setProbe(LobbyApi* api, IcmpProbe* probe);
int LOBBYAPI_connect(LobbyApi* api, std::uint32_t address, int port, LobbyCallback callback, void* user);
int LOBBYAPI_send(LobbyApi* api, std::uint32_t command, const char* body, LobbyCallback callback, void* user);
void LOBBYAPI_dispatch(LobbyApi* api);
void LOBBYAPI_setHook(LobbyApi* api, int index, LobbyCallback callback, void* user);
std::uint32_t LOBBYAPI_takeFlag(LobbyApi* api);
std::uint32_t LOBBYAPI_query(LobbyApi* api, std::uint32_t code);
// `acct`/`user`, `pers`, `room`, `down` (null when empty), `play` (the
// LobbyPlayRecord, null when WHEN is 0).
const void* LOBBYAPI_getText(LobbyApi* api, std::uint32_t code);
void LOBBYAPI_clearPlay(LobbyApi* api, std::uint32_t code);
void LOBBYAPI_reset(LobbyApi* api);
void LOBBYAPI_terminate(LobbyApi* api, std::uint32_t flags, std::uint32_t cause);
// The session's connection, and a state set from outside: the fuzzer drives
// the dispatcher in every state with text injected into the connection.
LobbyConn* LOBBYAPI_connection(LobbyApi* api);
void LOBBYAPI_setState(LobbyApi* api, std::uint32_t state);
// The session key (16 bytes), for the server's tests.
const std::uint8_t* LOBBYAPI_sessionKey(LobbyApi* api);

// List slots. The view of a new slot (0-7; null outside), whose change
// callback hears (kind 2, slot, 0, view) after a dispatch changed it.
ListView* LOBBYAPI_createList(LobbyApi* api, int slot, LobbyCallback callback, void* user);
void LOBBYAPI_destroyList(LobbyApi* api, int slot, ListView* view);
void LOBBYAPI_setRoomCount(LobbyApi* api, std::int32_t room, std::int32_t count);
// The current room's id (-1 when none) and the snapshot channel.
std::int32_t LOBBYAPI_currentRoom(LobbyApi* api);

// Latency pings.
int LOBBYAPI_ping(LobbyApi* api, const char* name, std::uint32_t address, int timeLimitMs, LobbyCallback callback,
                  void* user);
void LOBBYAPI_pollPings(LobbyApi* api);
// The server ping in ms, -1 when unknown.
int LOBBYAPI_serverPing(LobbyApi* api);

// This machine's network status: `addr` its address; `open`, `conn`, `onln`
// 0; anything else -1.
std::int32_t NETSTATUS_query(std::uint32_t code);
const char* NETSTATUS_machineId();

// Idle callbacks (16 slots), run by waits that must keep the lobby going.
using NetIdleCallback = void (*)(void* user, std::uint32_t now);
int NETIDLE_add(NetIdleCallback callback, void* user);
void NETIDLE_remove(NetIdleCallback callback, void* user);
void NETIDLE_run();
