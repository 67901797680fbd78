/*
 * Runs a lobby session over one connection: requests leave as tagged-text frames, and incoming
 * frames update the session state, the room, user and ranking lists and the caller's hooks.
 * Connecting leads from offl through rdir, conn and skey to idle, login replies lead on to auth or
 * acct, and term ends the session. LOBBYAPI_dispatch has to be called regularly, because the idle
 * limit, ping polling, frame handling and list callbacks all run inside it. Requests and pings
 * share one queue; a request is matched by its reply's command, a ping by address and name. The
 * status and idle callback functions at the end do not use the session object.
 */
#include "online/lobby/lobbyapi.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>

#include "online/lobby/digest.h"
#include "online/lobby/icmpprobe.h"
#include "online/lobby/keytable.h"
#include "online/lobby/lobby_constants.h"
#include "online/lobby/tagfield.h"
#include "online/netlib/socket.h"

namespace {

// Values of the session's state field. LOBBYAPI_send works in skey, idle, auth and acct;
// LOBBYAPI_ping works in conn, idle, auth and acct, so the server can be pinged before its
// connection is up.
constexpr std::uint32_t kState_offl = lobbyCode("offl");
constexpr std::uint32_t kState_rdir = lobbyCode("rdir");
constexpr std::uint32_t kState_conn = lobbyCode("conn");
constexpr std::uint32_t kState_skey = lobbyCode("skey");
constexpr std::uint32_t kState_idle = lobbyCode("idle");
constexpr std::uint32_t kState_auth = lobbyCode("auth");
constexpr std::uint32_t kState_acct = lobbyCode("acct");
constexpr std::uint32_t kState_term = lobbyCode("term");
// Marks a queue entry as a ping; requests are inserted ahead of the first entry that carries it.
constexpr std::uint32_t kPing = lobbyCode("ping");

// One queue entry. The address, deadline and name count only for pings; a request leaves them zero
// and empty, and so has no time limit of its own.
struct Pending {
  std::int32_t id;
  std::uint32_t command;
  std::uint32_t address;
  std::uint32_t deadline;
  char name[32];
  LobbyCallback callback;
  void* user;
};

// The signed difference keeps this right when the millisecond clock wraps: now 0x10 and deadline
// 0xFFFFFFF0 differ by 32, so the deadline has passed. It holds while the two times lie less than
// 2^31 ms apart.
bool passed(std::uint32_t now, std::uint32_t deadline) { return static_cast<std::int32_t>(now - deadline) >= 0; }

// A negative result from the reader leaves dst as an empty text.
void copyText(char* dst, int capacity, const char* value) {
  if (TAGFIELD_getString(value, dst, capacity, "") < 0) dst[0] = 0;
}

}  // namespace

// Owns the connection, the probe and the list views with their tables and records;
// LOBBYAPI_destroy releases them all.
struct LobbyApi {
  LobbyConn* conn = nullptr;
  IcmpProbe* probe = nullptr;
  // Notice bits waiting for the caller, handed out one at a time by LOBBYAPI_takeFlag.
  std::uint32_t flags = 0;
  std::uint32_t state = kState_offl;
  // When a silent session is ended. Connecting allows 120 s, and each handled frame moves it to 60
  // s ahead.
  std::uint32_t idleDeadline = 0;
  std::uint32_t lastDispatch = 0;
  bool dispatched = false;
  // When the next server ping is due; 0 means that none is scheduled.
  std::uint32_t nextServerPing = 0;
  std::int32_t serverPing = -1;
  int pingFailures = 0;
  // Session key from the skey reply. A first byte of 0 makes LOBBYAPI_send use the masked password
  // form instead of the scrambled one.
  std::uint8_t key[16] = {};
  // Tag text sent with the @dir request and merged into login requests.
  char base[LOBBYAPI_BASE_BYTES] = {};
  char account[64] = {};
  char persona[64] = {};
  std::uint32_t ownFlags = 0;
  std::uint32_t roomFlags = 0;
  char room[64] = {};
  LobbyPlayRecord play{};
  std::uint32_t serverAddress = 0;
  int serverPort = 0;
  char down[256] = {};
  // SESS number of the @dir reply, sent back in the MASK field beside a masked password.
  std::int32_t redirectSession = 0;
  char mask[64] = {};
  std::uint32_t external = 0;
  std::uint32_t local = 0;
  std::int32_t more = 0, slots = 0;
  // List slot that +snp rows fill, valid from 4 to 7, and the number of snap requests still
  // without a reply.
  std::int32_t snapChannel = 0, pendingSnaps = 0;
  // Index 0 gets frames, 1 gets messages, 3 gets connect and disconnect, 4 gets play sessions.
  LobbyCallback hooks[5] = {};
  void* hookUsers[5] = {};
  // Requests in sending order, then pings. With pings kept at the tail, handleFrame needs to
  // compare a reply with the front entry only.
  std::list<Pending> queue;
  // Number of ping entries in the queue; it must change with each one added, taken or cleared,
  // since LOBBYAPI_ping checks its limit against it.
  int pendingPings = 0;
  LobbyLogHook log = nullptr;
  void* logUser = nullptr;
  // Next request id, kept to 31 bits so that an id is never negative and cannot be mistaken for an
  // error result.
  std::int32_t counter = 0;
  std::int32_t roomId = -1;
  // Slot 0 holds rooms, 1 the users of the current room, 2 the +rnk ranking and 4 to 7 the
  // snapshot rankings.
  ListView* lists[8] = {};
  LobbyCallback listCallbacks[8] = {};
  void* listUsers[8] = {};
};

namespace {

void say(LobbyApi* api, const char* format, ...) __attribute__((format(printf, 2, 3)));
// A line is cut at 4095 characters. The hook gets a buffer on this stack, so it must copy a text
// it wants to keep.
void say(LobbyApi* api, const char* format, ...) {
  if (!api->log) return;
  char line[4096];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  api->log(api->logUser, line);
}

// The event exists only for the duration of the call, so a hook must not keep its pointer.
void callHook(LobbyApi* api, int index, std::int32_t kind, std::uint32_t code, std::uint32_t second, const char* text) {
  if (!api->hooks[index]) return;
  LobbyEvent e{kind, code, second, text};
  api->hooks[index](api, &e, api->hookUsers[index]);
}

void serverPingResult(LobbyApi* api, const LobbyEvent* event, void*);

// A ping that cannot start, for instance because no probe is set, is tried again after 30 s.
void startServerPing(LobbyApi* api) {
  if (LOBBYAPI_ping(api, "@server", api->serverAddress, 3000, serverPingResult, nullptr) < 0)
    api->nextServerPing = LOBBYCONN_now() + 30000;
  else
    api->nextServerPing = 0;  // until the answer or its time limit
}

// Callback of the "@server" pings. A time-out arrives with second set to 0xFFFFFFFF, as
// LOBBYAPI_pollPings reports it.
void serverPingResult(LobbyApi* api, const LobbyEvent* event, void*) {
  std::int32_t ms = TAGFIELD_getInt(TAGFIELD_find(event->text, "PING"), 0);
  // An answer that comes in after the session ended must not schedule another ping.
  if (api->state == kState_term || api->state == kState_offl) return;
  if (event->second == 0 && ms > 0) {
    api->serverPing = ms;
    api->pingFailures = 0;
    api->nextServerPing = LOBBYCONN_now() + 30000;
    return;
  }
  say(api, "server ICMP timeout\n");
  // The first two failures in a row make a retry due at once; the third resets the count and waits
  // 30 s, so a server that does not answer pings is not probed without pause.
  if (++api->pingFailures >= 3) {
    api->pingFailures = 0;
    api->nextServerPing = LOBBYCONN_now() + 30000;
  } else {
    api->nextServerPing = LOBBYCONN_now();
  }
}

// Drops the entries without calling their callbacks. The ping count has to go with them, or the
// limit would count pings that no longer exist.
void clearQueue(LobbyApi* api) {
  api->queue.clear();
  api->pendingPings = 0;
}

// The `@dir` reply in state `rdir`; true when the session moved on to the server.
bool redirect(LobbyApi* api, const char* body) {
  api->local = LOBBYCONN_query(api->conn, lobbyCode("ladr"));
  // With a DIRECT field the address and port given to LOBBYAPI_connect stay in use.
  if (!TAGFIELD_find(body, "DIRECT")) {
    api->serverAddress = TAGFIELD_getAddress(TAGFIELD_find(body, "ADDR"), 0);
    api->serverPort = TAGFIELD_getInt(TAGFIELD_find(body, "PORT"), 0);
    // A missing or out-of-range port counts as no server at all: PORT 70000 clears the address and
    // leads to the down branch below.
    if (api->serverPort <= 0 || api->serverPort > 65535) api->serverAddress = 0;
  }
  api->redirectSession = TAGFIELD_getInt(TAGFIELD_find(body, "SESS"), 0);
  copyText(api->mask, sizeof api->mask, TAGFIELD_find(body, "MASK"));
  // Asked for before the close, like the address above, while the connection is still open; the
  // addr frame reports both to the new server.
  std::uint32_t localPort = LOBBYCONN_query(api->conn, lobbyCode("lprt"));
  LOBBYCONN_close(api->conn);
  if (api->serverAddress == 0) {
    // Kept for LOBBYAPI_getText with code "down", where the caller can fetch it after seeing the
    // flag.
    copyText(api->down, sizeof api->down, TAGFIELD_find(body, "DOWN"));
    api->flags |= LOBBYAPI_FLAG_DOWN;
    return false;
  }
  // Must come before startServerPing, because LOBBYAPI_ping refuses to run in state rdir.
  api->state = kState_conn;
  startServerPing(api);
  say(api, "connecting to %08x:%d\n", api->serverAddress, api->serverPort);
  // Drops the frame being handled, so body must not be read from here on. The addr frame is queued
  // after it and thus belongs to the new connection.
  LOBBYCONN_setPeer(api->conn, api->serverAddress, api->serverPort);
  char text[128] = "";
  TAGFIELD_setString(text, sizeof text, "ADDR", NETLIB_intToDotted(api->local));
  TAGFIELD_setInt(text, sizeof text, "PORT", static_cast<std::int32_t>(localPort));
  LOBBYCONN_queueFrame(api->conn, lobbyCode("addr"), 0, text, -1);
  return true;
}

void fillPlay(LobbyApi* api, const char* body) {
  LobbyPlayRecord& p = api->play;
  p = LobbyPlayRecord{};
  copyText(p.name, sizeof p.name, TAGFIELD_find(body, "NAME"));
  copyText(p.self, sizeof p.self, TAGFIELD_find(body, "SELF"));
  copyText(p.host, sizeof p.host, TAGFIELD_find(body, "HOST"));
  copyText(p.oppo, sizeof p.oppo, TAGFIELD_find(body, "OPPO"));
  copyText(p.p1, sizeof p.p1, TAGFIELD_find(body, "P1"));
  copyText(p.p2, sizeof p.p2, TAGFIELD_find(body, "P2"));
  copyText(p.p3, sizeof p.p3, TAGFIELD_find(body, "P3"));
  copyText(p.p4, sizeof p.p4, TAGFIELD_find(body, "P4"));
  copyText(p.auth, sizeof p.auth, TAGFIELD_find(body, "AUTH"));
  p.addr = TAGFIELD_getAddress(TAGFIELD_find(body, "ADDR"), 0);
  p.from = TAGFIELD_getAddress(TAGFIELD_find(body, "FROM"), 0);
  p.seed = TAGFIELD_getInt(TAGFIELD_find(body, "SEED"), 0);
  // A frame without WHEN leaves this 0, and LOBBYAPI_getText then reports no play record.
  p.when = TAGFIELD_find(body, "WHEN") ? TAGFIELD_getTime(TAGFIELD_find(body, "WHEN"), 1) : 0;
  // Without SESS a name is built from host, opponent and time: "ann", "bob" and 0x5F000000 give
  // "ann-bob-5f000000". Cutting both names at 26 characters keeps it to 62 characters for a time
  // of eight hex digits.
  if (TAGFIELD_find(body, "SESS"))
    copyText(p.session, sizeof p.session, TAGFIELD_find(body, "SESS"));
  else
    std::snprintf(p.session, sizeof p.session, "%.26s-%.26s-%08x", p.host, p.oppo, p.when);
}

// ---------------------------------------------------------------------------
// List slots.

KeyTable* slotTable(LobbyApi* api, int slot) { return api->lists[slot] ? LISTVIEW_table(api->lists[slot]) : nullptr; }

// Copies a field's text into a record field; a longer text is cut, with a log line.
void fieldText(LobbyApi* api, char* dst, int capacity, const char* body, const char* name) {
  const char* value = TAGFIELD_find(body, name);
  // Measures the text before it is copied, for the log line below. A length equal to the capacity
  // already counts as cut, since the terminator takes a byte: 32 bytes into a 32-byte field keep
  // 31.
  int length = TAGFIELD_getString(value, nullptr, 0, "");
  if (TAGFIELD_getString(value, dst, capacity, "") < 0) dst[0] = 0;
  if (length >= capacity) say(api, "lobby list: %s of %d bytes cut to %d\n", name, length, capacity - 1);
}

// Takes entries from the key table until none is left, removing each from the view and freeing its
// record. Only records that the table lists are reached, so table and view must be kept in step.
void emptySlot(LobbyApi* api, int slot) {
  KeyTable* table = slotTable(api, slot);
  if (!table) return;
  while (void* value = KEYTABLE_takeAny(table)) std::free(LISTVIEW_remove(api->lists[slot], static_cast<ListSlot*>(value)));
}

// Stores a record under an integer key (id >= 0) or the text key of the
// record's name: copied over an existing one in place, else added.
void storeRecord(LobbyApi* api, int slot, std::int32_t id, const void* record, std::size_t size, const char* nameOffset) {
  KeyTable* table = slotTable(api, slot);
  ListView* view = api->lists[slot];
  // Despite its name, nameOffset is a pointer to the name inside record; null selects the integer
  // key.
  auto* found = static_cast<ListSlot*>(nameOffset ? KEYTABLE_findText(table, nameOffset) : KEYTABLE_findInt(table, id));
  if (found) {
    void* old = LISTVIEW_record(view, found);
    // Overwriting in place keeps the record's address, so the view slot and the key go on
    // referring to the same memory.
    std::memcpy(old, record, size);
    LISTVIEW_replace(view, found, old);
    return;
  }
  // Allocated with malloc because removeRecord and emptySlot release records with std::free.
  void* copy = std::malloc(size);
  if (!copy) return;
  std::memcpy(copy, record, size);
  ListSlot* at = LISTVIEW_add(view, copy);
  // The text key handed over is the name inside the heap copy, found at the same distance from its
  // start as in record. The caller's record is a local that ends with the call and could not serve
  // as a lasting key.
  int added = !at ? -1
              : nameOffset ? KEYTABLE_addText(table, static_cast<char*>(copy) + (nameOffset - static_cast<const char*>(record)), at)
                           : KEYTABLE_addInt(table, id, at);
  // Reached when the view or the table refuses the entry. The slot leaves the view before the copy
  // is freed, so the view never holds a freed record.
  if (added < 0) {
    say(api, "lobby list %d full: record dropped\n", slot);
    if (at) LISTVIEW_remove(view, at);
    std::free(copy);
  }
}

// A non-null name selects the text key, otherwise id is used; an unknown key changes nothing. The
// entry leaves the table before its record is freed, because a text key lies inside the record.
void removeRecord(LobbyApi* api, int slot, std::int32_t id, const char* name) {
  KeyTable* table = slotTable(api, slot);
  auto* found = static_cast<ListSlot*>(name ? KEYTABLE_removeText(table, name) : KEYTABLE_removeInt(table, id));
  if (found) std::free(LISTVIEW_remove(api->lists[slot], found));
}

// Limits a count to what three digits can show: -5 becomes 0 and 1200 becomes 999, each with a log
// line.
std::int32_t boundedCount(LobbyApi* api, const char* body, const char* name) {
  std::int32_t n = TAGFIELD_getInt(TAGFIELD_find(body, name), 0);
  if (n < 0 || n > 999) {
    say(api, "lobby list: count %s=%d outside 0-999\n", name, n);
    n = n < 0 ? 0 : 999;
  }
  return n;
}

// Makes id the current room; -1 stands for none. Callers check that the room really changed,
// because entering empties the user list.
void enterRoom(LobbyApi* api, std::int32_t id, std::int32_t count, const char* name, std::uint32_t flags) {
  api->roomId = id;
  LOBBYAPI_setRoomCount(api, id, count);
  copyText(api->room, sizeof api->room, name);
  api->roomFlags = flags;
  api->flags |= LOBBYAPI_FLAG_ROOM;
  if (slotTable(api, 1)) {
    // The listed users belong to the room just left; later +usr frames fill the list again.
    emptySlot(api, 1);
    api->flags |= LOBBYAPI_FLAG_USERS;
  }
}

// Handles one +rom row: with a name it adds or updates the room, without one it removes it. Rows
// without a valid id, or arriving while no room list exists, are ignored.
void roomFrame(LobbyApi* api, const char* body) {
  std::int32_t id = TAGFIELD_getInt(TAGFIELD_find(body, "I"), -1);
  if (id < 0 || !slotTable(api, 0)) return;
  api->flags |= LOBBYAPI_FLAG_ROOMS;
  if (!TAGFIELD_find(body, "N")) {
    removeRecord(api, 0, id, nullptr);
    return;
  }
  LobbyRoomRecord r{};
  r.id = id;
  // The default for a missing F has every bit set, including 0x10000, so such a room is shown as
  // not open.
  r.flags = TAGFIELD_getFlags(TAGFIELD_find(body, "F"), 0xFFFFFFFFu);
  r.limit = TAGFIELD_getInt(TAGFIELD_find(body, "L"), 0);
  r.users = boundedCount(api, body, "T");
  std::snprintf(r.usersText, sizeof r.usersText, "%u", static_cast<unsigned>(r.users) % 1000u);
  std::snprintf(r.openText, sizeof r.openText, "%s", (r.flags & 0x10000) ? "No" : "Yes");
  fieldText(api, r.name, sizeof r.name, body, "N");
  fieldText(api, r.host, sizeof r.host, body, "H");
  // A ping sent by the server is marked with a tilde: 45 becomes "~45ms", 0 becomes "---", and a
  // missing or negative value leaves the text empty.
  if (const char* p = TAGFIELD_find(body, "P")) {
    std::int32_t ms = TAGFIELD_getInt(p, -1);
    if (ms == 0) std::snprintf(r.ping, sizeof r.ping, "---");
    else if (ms > 0) std::snprintf(r.ping, sizeof r.ping, "~%dms", ms % 10000);
  }
  r.address = TAGFIELD_getAddress(TAGFIELD_find(body, "A"), 0);
  auto* found = static_cast<ListSlot*>(KEYTABLE_findInt(slotTable(api, 0), id));
  if (found) {
    auto* old = static_cast<const LobbyRoomRecord*>(LISTVIEW_record(api->lists[0], found));
    // A leading digit means that measured wrote this text, as "45ms". The client's own measurement
    // is carried into the new record so that the server's estimate does not replace it.
    if (std::isdigit(static_cast<unsigned char>(old->ping[0]))) std::memcpy(r.ping, old->ping, sizeof r.ping);
  }
  storeRecord(api, 0, id, &r, sizeof r, nullptr);
}

// Handles one +usr row: with a name it adds or updates the user, without one it removes the user.
void userFrame(LobbyApi* api, const char* body) {
  std::int32_t id = TAGFIELD_getInt(TAGFIELD_find(body, "I"), -1);
  if (id < 0 || !slotTable(api, 1)) return;
  if (!TAGFIELD_find(body, "N")) {
    removeRecord(api, 1, id, nullptr);
  } else {
    LobbyUserEntry u{};
    u.id = id;
    u.flags = TAGFIELD_getFlags(TAGFIELD_find(body, "F"), 0);
    fieldText(api, u.name, sizeof u.name, body, "N");
    fieldText(api, u.ping, sizeof u.ping, body, "P");
    u.address = TAGFIELD_getAddress(TAGFIELD_find(body, "A"), 0);
    u.rank = TAGFIELD_getInt(TAGFIELD_find(body, "R"), 0);
    TAGFIELD_unpack(u.stats, TAGFIELD_find(body, "S"), sizeof u.stats, "llllllllllllllll");
    fieldText(api, u.extra, sizeof u.extra, body, "X");
    // The row that describes this client itself also refreshes the flags kept for the session.
    if (u.flags & LOBBY_USER_OWN) api->ownFlags = u.flags;
    storeRecord(api, 1, id, &u, sizeof u, nullptr);
  }
  // T is the new user count of the current room and may come with an added or a removed user.
  if (TAGFIELD_find(body, "T") && api->roomId >= 0) LOBBYAPI_setRoomCount(api, api->roomId, boundedCount(api, body, "T"));
  api->flags |= LOBBYAPI_FLAG_USERS;
}

// Slot 2 takes +rnk rows with the score in A; slots 4 to 7 take +snp rows with the score in P.
// Rows are keyed by name, so a second row for a name replaces the first.
void rankFrame(LobbyApi* api, const char* body, int slot, const char* scoreField) {
  if (!slotTable(api, slot)) return;
  api->flags |= LOBBYAPI_FLAG_RANKS;
  // In the +rnk ranking a D of -2 is an order to empty the list, not a row.
  if (slot == 2 && TAGFIELD_getInt(TAGFIELD_find(body, "D"), 0) == -2) {
    emptySlot(api, slot);
    return;
  }
  LobbyRankRecord r{};
  std::int32_t score = TAGFIELD_getInt(TAGFIELD_find(body, scoreField), 0);
  r.score = score > LOBBY_SCORE_MAX ? LOBBY_SCORE_MAX : score;
  r.rank = slot == 2 ? 0 : TAGFIELD_getInt(TAGFIELD_find(body, "R"), 0);
  fieldText(api, r.name, sizeof r.name, body, "N");
  fieldText(api, r.stats, sizeof r.stats, body, "S");
  // The name is the key, so a row without one cannot be stored.
  if (r.name[0] == 0) return;
  // In slot 2 a score below 1 takes the name off the ranking: a row for "ann" with A=0 removes her
  // entry.
  if (slot == 2 && r.score < 1) {
    removeRecord(api, slot, 0, r.name);
    return;
  }
  storeRecord(api, slot, 0, &r, sizeof r, r.name);
}

// Z: decimal pairs of room id and count, each number followed by one separator.
void populationFrame(LobbyApi* api, const char* body) {
  char z[512];
  copyText(z, sizeof z, TAGFIELD_find(body, "Z"));
  const char* p = z;
  // Reads one number and steps over the single character behind it, so "12:5" gives 12 and then 5.
  // It returns false when no digit is found, which ends the loop below at the end of the text.
  auto number = [&p](std::int32_t* out) {
    const char* start = p;
    bool minus = *p == '-';
    if (minus) ++p;
    std::int64_t v = 0;
    while (std::isdigit(static_cast<unsigned char>(*p))) {
      // Stops adding digits once nine are significant, so the value fits 32 bits: "1234567890"
      // reads as 123456789. The remaining digits are still skipped, to keep the pairs aligned.
      if (v < 100000000) v = v * 10 + (*p - '0');
      ++p;
    }
    if (p == start || (minus && p == start + 1)) return false;
    *out = static_cast<std::int32_t>(minus ? -v : v);
    if (*p) ++p;
    return true;
  };
  std::int32_t id = 0, count = 0;
  // "12:5/14:0" sets room 12 to 5 and room 14 to 0. An id of 0 ends the list early.
  while (number(&id) && number(&count) && id != 0) {
    // The current room is left out; its count comes from the frames that concern the room itself.
    if (id != api->roomId) LOBBYAPI_setRoomCount(api, id, count < 0 ? 0 : count > 999 ? 999 : count);
  }
}

// One frame of the dispatcher; false when the frame loop must stop.
bool handleFrame(LobbyApi* api, std::uint32_t command, std::uint32_t code, const char* body, std::uint32_t now) {
  // A frame of whatever kind shows that the peer is alive and restarts the 60 s idle limit.
  api->idleDeadline = now + 60000;
  // The server's own ping is echoed with the last measured time added and returns here, so neither
  // hooks nor queued requests see it.
  if (command == lobbyCode("~png")) {
    char echo[1024];
    TAGFIELD_copy(echo, sizeof echo, body);
    if (api->serverPing >= 0) TAGFIELD_setInt(echo, sizeof echo, "TIME", api->serverPing);
    LOBBYCONN_queueFrame(api->conn, command, code, echo, -1);
    return true;
  }
  callHook(api, 0, 0, command, code, body);
  // Only the oldest request is compared, so replies are expected in the order of the requests; a
  // frame with another command leaves the queue alone.
  if (!api->queue.empty() && api->queue.front().command == command) {
    // Copied and removed before the callback runs, because the callback may send a new request and
    // so change the queue. It runs before the state changes below: in the callback of an auth
    // reply the state is not yet auth.
    Pending head = api->queue.front();
    api->queue.pop_front();
    if (head.callback) {
      LobbyEvent e{0, command, code, body};
      head.callback(api, &e, head.user);
    }
  }
  // A host that failed the trust rule ends the session in any state.
  if (command == LOBBYFRAME_EVENT && code == LOBBYFRAME_REFUSED) {
    LOBBYAPI_terminate(api, LOBBYAPI_FLAG_ENDED, lobbyCode("cert"));
    return false;
  }
  // While the redirect is awaited, frames other than @dir have no effect beyond the hook and
  // callback above.
  if (api->state == kState_rdir) {
    if (command == lobbyCode("@dir") && redirect(api, body)) return false;
    return true;
  }
  if (command == LOBBYFRAME_EVENT && code == LOBBYFRAME_CONNECTED) {
    char text[64] = "";
    TAGFIELD_setHex(text, sizeof text, "SKEY", LOBBY_SKEY_TEXT, 10);
    LOBBYCONN_queueFrame(api->conn, lobbyCode("skey"), 0, text, -1);
    // Assumed until a sele reply brings the real value.
    api->more = 1;
    api->state = kState_skey;
    return true;
  }
  // Either reply completes the exchange, but only skey brings a key.
  if (api->state == kState_skey && code == 0 && (command == lobbyCode("skey") || command == lobbyCode("sele"))) {
    if (command == lobbyCode("skey")) {
      // Cleared first, so a shorter key is padded with zeros, and one that cannot be decoded
      // leaves a zero first byte, which selects the masked password form.
      std::memset(api->key, 0, sizeof api->key);
      std::uint8_t key[16];
      int n = TAGFIELD_getHex(TAGFIELD_find(body, "SKEY"), key, sizeof key);
      if (n > 0) std::memcpy(api->key, key, static_cast<std::size_t>(n));
    }
    api->flags |= LOBBYAPI_FLAG_KEYED;
    api->state = kState_idle;
    // Due at once: the ping check at the end of the same dispatch starts it.
    api->nextServerPing = now;
    callHook(api, 3, 3, lobbyCode("conn"), 0, nullptr);
    return true;
  }
  if (command == LOBBYFRAME_EVENT && code == LOBBYFRAME_LOST) {
    // While the connection is still being set up a loss does not end the session; the idle limit
    // does so if no connected event follows.
    if (api->state != kState_conn) LOBBYAPI_terminate(api, LOBBYAPI_FLAG_ENDED, LOBBYFRAME_LOST);
    return true;
  }
  // This code on a reply to whichever command ends the session. The login flag is also raised on
  // success, so a caller has to look at the state to tell the two apart.
  if (code == lobbyCode("auth")) {
    LOBBYAPI_terminate(api, LOBBYAPI_FLAG_LOGIN, lobbyCode("auth"));
    return true;
  }
  if (command == lobbyCode("auth") && code == 0) {
    api->flags |= LOBBYAPI_FLAG_LOGIN;
    api->state = kState_auth;
    copyText(api->account, sizeof api->account, TAGFIELD_find(body, "NAME"));
    api->external = TAGFIELD_getAddress(TAGFIELD_find(body, "ADDR"), 0);
  } else if (command == lobbyCode("acct") && code == 0) {
    api->state = kState_acct;
    api->flags |= LOBBYAPI_FLAG_LOGIN;
  } else if (command == lobbyCode("snap")) {
    // With several snap requests under way only the last reply sets the channel, so rows for an
    // earlier request are not filed under it.
    if (api->pendingSnaps > 0) --api->pendingSnaps;
    if (api->pendingSnaps == 0 && code == 0) api->snapChannel = TAGFIELD_getInt(TAGFIELD_find(body, "CHAN"), 0);
  } else if (command == lobbyCode("sele") && code == 0) {
    api->more = TAGFIELD_getInt(TAGFIELD_find(body, "MORE"), 0);
    api->slots = TAGFIELD_getInt(TAGFIELD_find(body, "SLOTS"), 0);
  } else if (command == lobbyCode("pers") && code == 0) {
    copyText(api->persona, sizeof api->persona, TAGFIELD_find(body, "PERS"));
    api->nextServerPing = now;
  } else if (command == lobbyCode("+ses")) {
    fillPlay(api, body);
    api->flags |= LOBBYAPI_FLAG_PLAY;
    callHook(api, 4, 4, lobbyCode("play"), 0, body);
  } else if (command == lobbyCode("+msg") && api->hooks[1]) {
    std::uint32_t f = TAGFIELD_getFlags(TAGFIELD_find(body, "F"), 0);
    // The private bit is tested first: flags 0x10004 give "priv", 0x4 gives "cast" and neither bit
    // gives "chat".
    std::uint32_t kind = (f & 0x10000) ? lobbyCode("priv") : (f & 0x4) ? lobbyCode("cast") : lobbyCode("chat");
    callHook(api, 1, 1, kind, f, body);
  } else if (command == lobbyCode("+who")) {
    copyText(api->persona, sizeof api->persona, TAGFIELD_find(body, "N"));
    api->ownFlags = TAGFIELD_getFlags(TAGFIELD_find(body, "F"), api->ownFlags);
    std::int32_t room = TAGFIELD_getInt(TAGFIELD_find(body, "RI"), -1);
    // Entering only on a change keeps the user list when the server repeats the same room.
    if (room != api->roomId)
      enterRoom(api, room, boundedCount(api, body, "RT"), TAGFIELD_find(body, "R"),
                TAGFIELD_getFlags(TAGFIELD_find(body, "RF"), 0));
  } else if (command == lobbyCode("+rom")) {
    roomFrame(api, body);
  } else if (command == lobbyCode("+usr")) {
    userFrame(api, body);
  } else if (command == lobbyCode("+pop")) {
    populationFrame(api, body);
  } else if (command == lobbyCode("+rnk")) {
    rankFrame(api, body, 2, "A");
  } else if (command == lobbyCode("+snp")) {
    // The range check also rejects 0, the value held between a snap request and its reply.
    if (api->snapChannel >= 4 && api->snapChannel <= 7) rankFrame(api, body, api->snapChannel, "P");
  }
  if (command == lobbyCode("move")) {
    std::int32_t room = TAGFIELD_getInt(TAGFIELD_find(body, "IDENT"), -1);
    if (room != api->roomId)
      enterRoom(api, room, boundedCount(api, body, "COUNT"), TAGFIELD_find(body, "NAME"),
                TAGFIELD_getFlags(TAGFIELD_find(body, "FLAGS"), 0));
  }
  if ((command == lobbyCode("move") || command == lobbyCode("room")) && code == 0) {
    // LIDENT names the room just left; its new count is applied here because enterRoom updates
    // only the room entered.
    std::int32_t left = TAGFIELD_getInt(TAGFIELD_find(body, "LIDENT"), -1);
    if (left >= 0) LOBBYAPI_setRoomCount(api, left, boundedCount(api, body, "LCOUNT"));
  }
  return true;
}

}  // namespace

LobbyApi* LobbyApiCreate(const char* baseText, void* logUser, LobbyLogHook log) {
  LobbyConn* conn = LOBBYCONN_create();
  if (!conn) return nullptr;
  auto* api = new LobbyApi;
  api->conn = conn;
  api->log = log;
  api->logUser = logUser;
  // A text containing "=" is taken as ready tag fields; anything else is a bare version, so "1.2"
  // is stored as the value of VERS.
  if (baseText && std::strchr(baseText, '='))
    TAGFIELD_copy(api->base, sizeof api->base, baseText);
  else if (baseText)
    TAGFIELD_setString(api->base, sizeof api->base, "VERS", baseText);
  return api;
}

void LOBBYAPI_setTrust(LobbyApi* api, const LobbyTrust& trust) {
  if (api) LOBBYCONN_setTrust(api->conn, trust);
}

// Takes ownership of the probe and destroys a different one set before. Without a probe
// LOBBYAPI_ping returns -2.
void LOBBYAPI_setProbe(LobbyApi* api, IcmpProbe* probe) {
  if (!api) return;
  if (api->probe && api->probe != probe) ICMPPROBE_destroy(api->probe);
  api->probe = probe;
}

// Returns to the offline state and drops waiting requests without calling them. Hooks, lists,
// notice flags and stored texts survive, so the object can connect again.
void LOBBYAPI_reset(LobbyApi* api) {
  if (!api) return;
  api->state = kState_offl;
  LOBBYCONN_close(api->conn);
  clearQueue(api);
  api->idleDeadline = 0;
  api->nextServerPing = 0;
  api->serverPing = -1;
  api->pingFailures = 0;
  api->counter = 0;
  api->pendingSnaps = 0;
}

// Must not be called from a hook or callback, since dispatch goes on using api after they return.
void LOBBYAPI_destroy(LobbyApi* api) {
  if (!api) return;
  LOBBYAPI_reset(api);
  for (int slot = 0; slot < 8; ++slot) LOBBYAPI_destroyList(api, slot, api->lists[slot]);
  if (api->probe) ICMPPROBE_destroy(api->probe);
  LOBBYCONN_destroy(api->conn);
  delete api;
}

// Ends the session logically and tells hook 3, with the cause in second. The connection stays open
// and the queue stays filled until LOBBYAPI_reset or LOBBYAPI_connect clears them. api must not be
// null.
void LOBBYAPI_terminate(LobbyApi* api, std::uint32_t flags, std::uint32_t cause) {
  api->flags |= flags;
  api->state = kState_term;
  api->nextServerPing = 0;
  api->serverPing = -1;
  api->pingFailures = 0;
  callHook(api, 3, 3, lobbyCode("disc"), cause, nullptr);
}

int LOBBYAPI_connect(LobbyApi* api, std::uint32_t address, int port, LobbyCallback callback, void* user) {
  if (!api) return -1;
  api->serverAddress = address;
  api->serverPort = port;
  clearQueue(api);
  api->pendingSnaps = 0;
  api->nextServerPing = 0;
  // Queued although no skey request is sent yet, so that the caller's callback runs when the
  // server's skey reply arrives after the redirect.
  api->queue.push_back(Pending{api->counter, lobbyCode("skey"), 0, 0, "", callback, user});
  api->counter = (api->counter + 1) & 0x7FFFFFFF;
  LOBBYCONN_close(api->conn);
  LOBBYCONN_setPeer(api->conn, address, port);
  say(api, "connecting to %08x:%d\n", address, port);
  if (LOBBYCONN_queueFrame(api->conn, lobbyCode("@dir"), 0, api->base, -1) < 0) return -1;
  api->state = kState_rdir;
  api->idleDeadline = LOBBYCONN_now() + 120000;
  api->down[0] = 0;
  return 0;
}

// Returns the request id, or -1 when the state does not allow sending. Login commands are
// rewritten first with the base fields and a protected password.
int LOBBYAPI_send(LobbyApi* api, std::uint32_t command, const char* body, LobbyCallback callback, void* user) {
  if (!api) return -1;
  if (api->state != kState_skey && api->state != kState_idle && api->state != kState_auth && api->state != kState_acct)
    return -1;
  Pending request{api->counter, command, 0, 0, "", callback, user};
  api->counter = (api->counter + 1) & 0x7FFFFFFF;
  auto at = api->queue.begin();
  while (at != api->queue.end() && at->command != kPing) ++at;
  // Goes in behind earlier requests but ahead of pings: auth, ping becomes auth, chat, ping. A
  // ping in front would keep the following reply from matching.
  api->queue.insert(at, request);
  char work[512];
  const char* text = body ? body : "";
  if (command == lobbyCode("auth") || command == lobbyCode("acct") || command == lobbyCode("pass")) {
    TAGFIELD_copy(work, sizeof work, text);
    TAGFIELD_merge(work, sizeof work, api->base);
    char password[31] = "";
    TAGFIELD_getString(TAGFIELD_find(work, "PASS"), password, sizeof password, "");
    if (api->key[0] != 0) {
      // The tilde marks the scrambled form; the scrambler writes behind it and so gets one byte
      // less than the buffer holds.
      char scrambled[32] = "~";
      SCRAMBLE_password(scrambled + 1, 31, password, api->key, 16, 16);
      TAGFIELD_setString(work, sizeof work, "PASS", scrambled);
    } else {
      TAGFIELD_setMasked(work, sizeof work, "PASS", api->mask, password);
      // Sends back the session number that came with the mask, in the same login frame as the
      // masked password.
      TAGFIELD_setInt(work, sizeof work, "MASK", api->redirectSession);
    }
    std::memset(password, 0, sizeof password);
    text = work;
  } else if (command == lobbyCode("snap")) {
    ++api->pendingSnaps;
    // Until the reply names the channel, +snp rows are ignored.
    api->snapChannel = 0;
  }
  LOBBYCONN_queueFrame(api->conn, command, 0, text, -1);
  // Has to follow the queueing, because for logins text points into work.
  if (text == work) std::memset(work, 0, sizeof work);
  return request.id;
}

void LOBBYAPI_dispatch(LobbyApi* api) {
  if (!api || !api->conn) return;
  std::uint32_t now = LOBBYCONN_now();
  if (api->state != kState_offl) {
    // A pause of the game must not count as server silence: after 8000 ms without a dispatch the
    // limit moves 8000 ms further away.
    if (api->dispatched && now - api->lastDispatch > 5000) api->idleDeadline += now - api->lastDispatch;
    if (api->state != kState_term && passed(now, api->idleDeadline)) {
      LOBBYAPI_terminate(api, LOBBYAPI_FLAG_ENDED, lobbyCode("time"));
    }
  }
  api->lastDispatch = now;
  api->dispatched = true;
  if (api->state == kState_term || api->state == kState_offl) return;
  LOBBYAPI_pollPings(api);
  std::uint32_t command = 0, code = 0;
  const char* body = nullptr;
  while (LOBBYCONN_peekFrame(api->conn, &command, &code, &body) >= 0) {
    const bool redirecting = api->state == kState_rdir;
    bool more = handleFrame(api, command, code, body, now);
    // A redirect that moved on set the new peer, which dropped the frame
    // handled here; what the connection holds now is the new connection's
    // own (its connected event, when the handshake ended within the
    // redirect) and waits for the next turn.
    if (redirecting && api->state == kState_conn) break;
    // After a false result the frame may already be gone, as closing or changing the peer can drop
    // it, so a peek decides whether there is one left to take.
    if (more || LOBBYCONN_peekFrame(api->conn, nullptr, nullptr, nullptr) >= 0)
      LOBBYCONN_takeFrame(api->conn, nullptr, nullptr, nullptr, 0);
    if (!more || api->state == kState_term) break;
  }
  for (int slot = 0; slot < 8; ++slot) {
    // Runs after the frame loop, so many rows handled in one turn lead to one callback per list.
    if (api->lists[slot] && api->listCallbacks[slot] && LISTVIEW_refresh(api->lists[slot]) != 0) {
      LobbyEvent e{2, static_cast<std::uint32_t>(slot), 0, nullptr};
      api->listCallbacks[slot](api, &e, api->listUsers[slot]);
    }
  }
  if (api->nextServerPing != 0 && api->state != kState_term && passed(now, api->nextServerPing)) {
    startServerPing(api);
    // Schedules the next ping even if no result comes; a result that arrives sooner sets its own
    // time.
    if (api->nextServerPing == 0) api->nextServerPing = now + 30000;
  }
}

ListView* LOBBYAPI_createList(LobbyApi* api, int slot, LobbyCallback callback, void* user) {
  if (!api || slot < 0 || slot > 7) return nullptr;
  // A list already in the slot is destroyed with its records, so pointers to it become invalid.
  if (api->lists[slot]) LOBBYAPI_destroyList(api, slot, api->lists[slot]);
  KeyTable* table = KEYTABLE_create(1000, 2000);
  ListView* view = LISTVIEW_create(100, 100, 0);
  if (!table || !view) {
    KEYTABLE_free(table);
    LISTVIEW_free(view);
    return nullptr;
  }
  LISTVIEW_setTable(view, table);
  api->lists[slot] = view;
  api->listCallbacks[slot] = callback;
  api->listUsers[slot] = user;
  return view;
}

// Does nothing unless view is the one now in the slot, so an outdated pointer cannot remove a
// newer list. Records go first, then the table, which is reached through the view, and the view
// last.
void LOBBYAPI_destroyList(LobbyApi* api, int slot, ListView* view) {
  if (!api || slot < 0 || slot > 7 || !view || api->lists[slot] != view) return;
  emptySlot(api, slot);
  KEYTABLE_free(LISTVIEW_table(view));
  LISTVIEW_free(view);
  api->lists[slot] = nullptr;
  api->listCallbacks[slot] = nullptr;
  api->listUsers[slot] = nullptr;
}

void LOBBYAPI_setRoomCount(LobbyApi* api, std::int32_t room, std::int32_t count) {
  KeyTable* table = api ? slotTable(api, 0) : nullptr;
  auto* found = table ? static_cast<ListSlot*>(KEYTABLE_findInt(table, room)) : nullptr;
  if (!found) return;
  auto* r = static_cast<LobbyRoomRecord*>(LISTVIEW_record(api->lists[0], found));
  // An unchanged count returns before the view is touched.
  if (r->users == count) return;
  r->users = count;
  std::snprintf(r->usersText, sizeof r->usersText, "%u", static_cast<unsigned>(count < 0 ? 0 : count > 999 ? 999 : count) % 1000u);
  LISTVIEW_replace(api->lists[0], found, r);
}

std::int32_t LOBBYAPI_currentRoom(LobbyApi* api) { return api ? api->roomId : -1; }

void LOBBYAPI_setHook(LobbyApi* api, int index, LobbyCallback callback, void* user) {
  if (!api || index < 0 || index > 4) return;
  api->hooks[index] = callback;
  api->hookUsers[index] = user;
}

std::uint32_t LOBBYAPI_takeFlag(LobbyApi* api) {
  if (!api || !api->flags) return 0;
  // Isolates the lowest set bit: flags 1100 in binary yield 0100 and leave 1000 for the next call.
  // Callers repeat until 0 comes back.
  std::uint32_t lowest = api->flags & (~api->flags + 1);
  api->flags &= ~lowest;
  return lowest;
}

std::uint32_t LOBBYAPI_query(LobbyApi* api, std::uint32_t code) {
  if (!api) return 0;
  if (code == lobbyCode("extn")) return api->external;
  if (code == lobbyCode("locl")) return api->local;
  // Gives 1 when both addresses are known and differ, which means the client sits behind address
  // translation.
  if (code == lobbyCode("inat")) return api->external && api->local && api->external != api->local ? 1 : 0;
  if (code == lobbyCode("more")) return static_cast<std::uint32_t>(api->more);
  if (code == lobbyCode("rflg")) return api->roomFlags;
  if (code == lobbyCode("slot")) return static_cast<std::uint32_t>(api->slots);
  if (code == lobbyCode("stat")) return api->state;
  return 0;
}

// The pointers lead into the session object, so later frames can change what they show. Code
// "play" gives a LobbyPlayRecord, not a text.
const void* LOBBYAPI_getText(LobbyApi* api, std::uint32_t code) {
  if (!api) return nullptr;
  if (code == lobbyCode("acct") || code == lobbyCode("user")) return api->account;
  if (code == lobbyCode("pers")) return api->persona;
  if (code == lobbyCode("room")) return api->room;
  if (code == lobbyCode("down")) return api->down[0] ? api->down : nullptr;
  if (code == lobbyCode("play")) return api->play.when ? &api->play : nullptr;
  return nullptr;
}

void LOBBYAPI_clearPlay(LobbyApi* api, std::uint32_t code) {
  // Clearing the time is enough to make LOBBYAPI_getText report no record; the other fields stay
  // until the next +ses frame.
  if (api && code == lobbyCode("play")) api->play.when = 0;
}

LobbyConn* LOBBYAPI_connection(LobbyApi* api) { return api ? api->conn : nullptr; }

// Sets the state without calling a hook and restarts the 60 s idle limit.
void LOBBYAPI_setState(LobbyApi* api, std::uint32_t state) {
  if (!api) return;
  api->state = state;
  api->idleDeadline = LOBBYCONN_now() + 60000;
}

const std::uint8_t* LOBBYAPI_sessionKey(LobbyApi* api) { return api ? api->key : nullptr; }

int LOBBYAPI_serverPing(LobbyApi* api) { return api ? api->serverPing : -1; }

// ---------------------------------------------------------------------------
// Pings.

int LOBBYAPI_ping(LobbyApi* api, const char* name, std::uint32_t address, int timeLimitMs, LobbyCallback callback,
                  void* user) {
  // A negative result means no ping was queued: -1 for a missing object or unsuitable state, -2
  // for no probe, -3 for too many pending. Otherwise the id is returned.
  if (!api) return -1;
  if (api->state != kState_conn && api->state != kState_idle && api->state != kState_auth && api->state != kState_acct)
    return -1;
  if (!api->probe) return -2;
  if (api->pendingPings >= LOBBYAPI_MAX_PINGS) return -3;
  Pending p{api->counter, kPing, address, LOBBYCONN_now() + static_cast<std::uint32_t>(timeLimitMs), "", callback, user};
  // The name is cut to fit, and the payload below carries the cut form, so the echoed name still
  // matches this entry.
  std::snprintf(p.name, sizeof p.name, "%s", name ? name : "");
  api->counter = (api->counter + 1) & 0x7FFFFFFF;
  api->queue.push_back(p);
  char payload[256] = "";
  TAGFIELD_setString(payload, sizeof payload, "NAME", p.name);
  TAGFIELD_setAddress(payload, sizeof payload, "ADDR", address);
  ICMPPROBE_send(api->probe, address, payload, -1);
  ++api->pendingPings;
  return p.id;
}

namespace {

// Takes the pending ping of address and name, or with address ~0 one whose
// deadline is before now.
bool takePing(LobbyApi* api, Pending* out, std::uint32_t address, const char* name, std::uint32_t now) {
  for (auto it = api->queue.begin(); it != api->queue.end(); ++it) {
    if (it->command != kPing) continue;
    // Here 0xFFFFFFFF is a marker for "expired", not an address. Otherwise both address and name
    // must match, because several names can be pinged at one address.
    bool match = address == 0xFFFFFFFF ? passed(now, it->deadline)
                                       : it->address == address && TEXT_compareNoCase(it->name, name) == 0;
    if (!match) continue;
    *out = *it;
    api->queue.erase(it);
    --api->pendingPings;
    return true;
  }
  return false;
}

void reportPing(LobbyApi* api, const Pending& p, std::int32_t ms, std::uint32_t second) {
  if (!p.callback) return;
  char text[160] = "";
  TAGFIELD_setString(text, sizeof text, "NAME", p.name);
  // The cast makes addresses from 0x80000000 on negative: 0x80000001 becomes -2147483647. A reader
  // has to convert the value back to unsigned.
  TAGFIELD_setInt(text, sizeof text, "ADDR", static_cast<std::int32_t>(p.address));
  TAGFIELD_setInt(text, sizeof text, "PING", ms);
  LobbyEvent e{0, kPing, second, text};
  p.callback(api, &e, p.user);
}

// A measured round trip becomes the ping text of every room at the probed
// address and of every user of the probed name.
void measured(LobbyApi* api, std::uint32_t address, const char* name, std::int32_t ms) {
  char text[8];
  // The remainder keeps at most five digits, so "99999ms" and its terminator exactly fill the
  // eight bytes.
  std::snprintf(text, sizeof text, "%dms", ms < 0 ? 0 : ms % 100000);
  for (int slot : {0, 1}) {
    ListView* view = api->lists[slot];
    KeyTable* table = slotTable(api, slot);
    if (!view || !table) continue;
    for (int i = 0; i < LISTVIEW_count(view); ++i) {
      void* record = LISTVIEW_at(view, i);
      std::int32_t id = 0;
      char* ping = nullptr;
      if (slot == 0) {
        auto* r = static_cast<LobbyRoomRecord*>(record);
        // Rooms with address 0 have no known host and must not match.
        if (r->address == address && address != 0) id = r->id, ping = r->ping;
      } else {
        auto* u = static_cast<LobbyUserEntry*>(record);
        if (name[0] && TEXT_compareNoCase(u->name, name) == 0) id = u->id, ping = u->ping;
      }
      // The view's index gives only the record, while LISTVIEW_replace needs the slot, so that is
      // looked up by id.
      auto* at = ping ? static_cast<ListSlot*>(KEYTABLE_findInt(table, id)) : nullptr;
      if (!at) continue;
      std::memcpy(ping, text, sizeof text);
      LISTVIEW_replace(view, at, record);
    }
  }
}

}  // namespace

void LOBBYAPI_pollPings(LobbyApi* api) {
  if (!api) return;
  std::uint32_t now = LOBBYCONN_now();
  if (api->probe) {
    char payload[257];
    int capacity = 256;
    IcmpAnswerInfo info{};
    // The kind is tested too, so an answer without payload but of another kind is consumed and
    // does not stop the loop before later echoes.
    while (ICMPPROBE_take(api->probe, payload, &capacity, &info) > 0 || info.kind != 0) {
      payload[capacity < 256 ? capacity : 256] = 0;
      const char* orig = TAGFIELD_find(payload, "ORIG");
      // An ORIG field in the payload takes precedence over the sender's address when looking for
      // the pending ping.
      std::uint32_t address = orig ? TAGFIELD_getAddress(orig, info.source) : info.source;
      char name[32] = "";
      copyText(name, sizeof name, TAGFIELD_find(payload, "NAME"));
      Pending p{};
      // An answer that matches no pending ping (from anyone else) is dropped.
      if (info.kind == 0 && takePing(api, &p, address, name, now)) {
        reportPing(api, p, info.roundTrip, 0);
        measured(api, address, name, info.roundTrip);
      }
      // The capacity was overwritten with the payload's length and must be restored. The info is
      // cleared as well, or a kind left from the last answer would keep the loop running.
      capacity = 256;
      info = IcmpAnswerInfo{};
    }
  }
  // Expired pings are collected after the answers, so an echo already waiting still counts even if
  // its deadline has just passed. They are reported with PING 0 and second 0xFFFFFFFF.
  Pending late{};
  while (takePing(api, &late, 0xFFFFFFFF, "", now)) reportPing(api, late, 0, 0xFFFFFFFF);
}

// ---------------------------------------------------------------------------
// Network status and idle callbacks.

std::int32_t NETSTATUS_query(std::uint32_t code) {
  if (code == lobbyCode("addr")) return static_cast<std::int32_t>(NETLIB_localAddress());
  if (code == lobbyCode("open") || code == lobbyCode("conn") || code == lobbyCode("onln")) return 0;
  return -1;
}

const char* NETSTATUS_machineId() { return ""; }

namespace {
// An entry with a null callback is free.
struct IdleSlot {
  NetIdleCallback callback;
  void* user;
};
IdleSlot g_idle[16];
}  // namespace

// Returns the slot used, or -1 when all 16 are taken. Adding the same pair twice fills two slots,
// and it is then called twice per run.
int NETIDLE_add(NetIdleCallback callback, void* user) {
  for (int i = 0; i < 16; ++i)
    if (!g_idle[i].callback) {
      g_idle[i] = {callback, user};
      return i;
    }
  return -1;
}

// Clears each entry with this pair, so one call also undoes a repeated add.
void NETIDLE_remove(NetIdleCallback callback, void* user) {
  for (IdleSlot& s : g_idle)
    if (s.callback == callback && s.user == user) s = {};
}

// Passes the same time to all callbacks of a run. Entries never move, so a callback may remove
// itself while the loop is going on.
void NETIDLE_run() {
  std::uint32_t now = LOBBYCONN_now();
  for (IdleSlot& s : g_idle)
    if (s.callback) s.callback(s.user, now);
}
