// Byte streams into the buddy session's connection and its dispatcher: the
// first byte picks the session's state and whether a roster exists, the
// rest arrives as the plain text of the connection.
#include <cstddef>
#include <cstdint>

#include "online/lobby/buddyapi.h"
#include "online/lobby/keytable.h"
#include "online/lobby/lobbyframe.h"
#include "platform/memory.h"

namespace {
void hook(BuddySession*, std::uint32_t, std::int32_t, const void*, void*) {}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static bool ready = [] {
    if (!HEAP_get(0)) MEM_initDefault();
    return true;
  }();
  if (!ready || size == 0) return 0;
  BuddySession* s = BUDDYAPI_create("KOVA-PC-QLNX", "1.0");
  if (!s) return 0;
  BUDDYAPI_setMessageHook(s, hook, nullptr);
  BUDDYAPI_setRosterHook(s, hook, nullptr);
  BUDDYAPI_setAdminHook(s, hook, nullptr);
  BUDDYAPI_setStateHook(s, hook, nullptr);
  static const std::int32_t kStates[] = {BUDDYAPI_OFF, BUDDYAPI_ONLINE, BUDDYAPI_LOST, BUDDYAPI_LOGIN_TIMED_OUT};
  BUDDYAPI_setState(s, kStates[data[0] % 4]);
  if (data[0] & 4) {
    // A roster first, then a pending add, removal and message.
    std::vector<std::uint8_t> auth;
    LOBBYFRAME_append(&auth, LOBBY_code("AUTH"), 0, "", -1);
    LOBBYCONN_inject(BUDDYAPI_connection(s), auth.data(), static_cast<int>(auth.size()));
    BUDDYAPI_dispatch(s);
    BuddyRecord r{};
    r.name[0] = 'a';
    r.flags = BUDDY_FLAG_LIST | BUDDY_FLAG_IGNORE;
    BUDDYAPI_addRoster(s, &r, hook, nullptr, 30);
    r.name[0] = 'b';
    BUDDYAPI_addRoster(s, &r, hook, nullptr, 30);
    BUDDYAPI_removeRoster(s, &r, hook, nullptr, 30);
    BUDDYAPI_setState(s, BUDDYAPI_ONLINE);
    BUDDYAPI_sendMessage(s, "TYPE=C\nUSER=a\nBODY=x", hook, nullptr, 30);
  }
  LOBBYCONN_inject(BUDDYAPI_connection(s), data + 1, static_cast<int>(size - 1));
  for (int i = 0; i < 4; ++i) BUDDYAPI_dispatch(s);
  if (ListView* view = BUDDYAPI_roster(s))
    for (int i = 0; i < LISTVIEW_count(view); ++i) BUDDYAPI_find(s, static_cast<BuddyRecord*>(LISTVIEW_at(view, i))->name);
  BUDDYAPI_destroy(s);
  return 0;
}
