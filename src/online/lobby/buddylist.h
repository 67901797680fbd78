// The buddy-list client: the one object through which the online screens
// keep buddies. It owns a buddy protocol session (buddyapi.h) and offers the
// screens' operations, each with a request state they poll: add, block or
// ignore a user, remove one, read the roster and the current buddy's
// presence, send a message, announce a game and log out. Requests go out only
// while the client is online (connection state 2), which the log-in through
// the lobby's ticket brings about (BUDDY_login).
#pragma once

#include <cstdint>

#include "online/lobby/buddyapi.h"

namespace System {
class CommBuddyList {
 public:
  // Creates the one client; a second call keeps the first.
  static void Create();
};
}  // namespace System

struct BuddyClient;

// The client, or null.
BuddyClient* BUDDY_get();
void BUDDY_destroy();

using BuddyMessageCallback = void (*)(void* user, const char* from, const char* subject, const char* body);
void BUDDY_setMessageCallback(BuddyMessageCallback callback, void* user);

// Roster entries (0 without a roster), and choosing the current buddy: null
// without a roster or without such an entry.
std::int32_t BUDDY_count();
const BuddyRecord* BUDDY_selectIndex(std::int32_t i);
const BuddyRecord* BUDDY_select(const char* name);
// The current buddy's presence class: 3 ignored, 1 on the buddy list, 2
// otherwise (0 without a current buddy); its show index when 1-5, else 0;
// its product text ("" without a current buddy).
std::int32_t BUDDY_presence();
std::int32_t BUDDY_show();
const char* BUDDY_productText();

// Kind 1 adds a buddy, 2 blocks, 3 ignores: 1 when a request went out (or,
// for a block, was done). Removal of a kind's flags: 1 when sent.
std::int32_t BUDDY_addOrBlock(const char* name, std::int32_t kind);
std::int32_t BUDDY_remove(const char* name, std::int32_t kind);
// 1 pending, 2 done, 3 failed.
std::int32_t BUDDY_addState();
std::int32_t BUDDY_removeState();
// True once after an add or removal finished.
bool BUDDY_takeChanged();
// Sends a message while online; the answer is false in every case (no
// delivery report reaches the screens).
bool BUDDY_sendMessage(const char* user, const char* subject, const char* body);
void BUDDY_setInGame();
void BUDDY_logout();
// 0 offline, 1 connecting, 2 online.
std::int32_t BUDDY_connectionState();
void BUDDY_setStatusText(const char* text);

// The log-in step: toward the buddy service's address text (host:port), over
// TLS with the lobby's trust rule, with the one-use ticket the lobby handed
// out at its log-in. False when the client is missing or busy or the text
// holds no port.
bool BUDDY_login(const char* server, const char* account, const char* persona, const char* ticket,
                 const LobbyTrust& trust);
// The session (tests).
BuddySession* BUDDY_session();
