/*
 * Keeps a buddy session: logs in over a lobby connection, mirrors the service's buddy and ignore
 * lists, and passes messages and presence both ways. Public calls mostly queue frames, while
 * BUDDYAPI_dispatch does the ongoing work, so it must be called regularly: it finishes the host
 * lookup, checks deadlines, reads frames and delivers the answers to requests. A roster exists
 * from an accepted log-in until it is cleared, as a key table from names to slots of a list view
 * that holds the records. Add, delete and send each have one pending slot, which ties a later
 * answer to the caller's callback.
 */
#include "online/lobby/buddyapi.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "online/lobby/keytable.h"
#include "online/lobby/lobbyframe.h"
#include "online/lobby/tagfield.h"
#include "online/netlib/socket.h"

namespace {

// Indexes into BuddySession::pending and into the event names in takeSlot; the three orders must
// agree.
constexpr int kAdd = 0, kDelete = 1, kSend = 2;
// Index 0 doubles as the fallback: BUDDYAPI_showText gives it for a number out of range, and
// presenceEntry stores 0 for a text it does not find at 1 to 5.
constexpr const char* kShowTexts[] = {"DISC", "CHAT", "AWAY", "XA", "DND", "PASS"};
constexpr int kTextBytes = 256;
constexpr int kRosterLimit = 1000;

// An event of 0 marks a free slot. A request may be pending without a callback; it then neither
// times out nor is expired.
struct Pending {
  std::uint32_t event = 0;
  std::int32_t id = 0;
  std::uint32_t deadline = 0;  // 0: none
  void* user = nullptr;
  BuddyCallback callback = nullptr;
};

struct Hook {
  BuddyCallback callback = nullptr;
  void* user = nullptr;
  void call(BuddySession* s, std::uint32_t event, std::int32_t value, const void* data) const {
    if (callback) callback(s, event, value, data, user);
  }
};

// The signed difference keeps the test right across a wrap of the millisecond clock: now 0x10
// against deadline 0xFFFFFFF0 gives 32, so it has passed. It holds for deadlines less than 2^31 ms
// away.
bool passed(std::uint32_t now, std::uint32_t deadline) { return static_cast<std::int32_t>(now - deadline) >= 0; }

}  // namespace

// The table and view are both set or both null. The records are heap copies owned by the session,
// so a record pointer is good only until its entry is dropped or the roster cleared.
struct BuddySession {
  Comm::HostLookup* lookup = nullptr;
  LobbyConn* conn = nullptr;
  std::int32_t state = BUDDYAPI_OFF;
  std::uint32_t loginDeadline = 0;
  int port = 0;
  // takeSlot raises it before use, so the first request carries 101.
  std::int32_t counter = 100;
  bool domainNames = false;
  bool debug = false;
  char product[64] = {};
  char version[64] = {};
  char status[kTextBytes] = {};
  char prod[kTextBytes] = {};
  char presence[128] = {};
  // Time at which the presence is due to be sent; 0 means none is scheduled.
  std::uint32_t refresh = 0;
  int show = 0;
  char resource[64] = {};
  char auth[kTextBytes] = {};
  KeyTable* table = nullptr;
  ListView* view = nullptr;
  std::int32_t expected = -1;  // ignore-list entries still announced; -1 none announced
  bool rosterDone = false;
  BuddyLogHook log = nullptr;
  void* logUser = nullptr;
  Hook message, roster, admin, conn_;
  Pending pending[3];
};

namespace {

// The attribute lets the compiler check the arguments against the format string.
void say(BuddySession* s, const char* format, ...) __attribute__((format(printf, 2, 3)));
void say(BuddySession* s, const char* format, ...) {
  if (!s->log) return;
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  s->log(s->logUser, line);
}

// The state is stored before the hook runs, so the hook reads the new value. Setting the same
// state again calls nothing.
void setState(BuddySession* s, std::int32_t state) {
  if (s->state == state) return;
  s->state = state;
  s->conn_.call(s, lobbyCode("conn"), state, nullptr);
}

// Does not look at the state: the log-in frame goes out this way before the session is online.
void sendFrame(BuddySession* s, const char* command, const char* body) {
  if (s->debug) say(s, "send: %s %s\n", command, body);
  LOBBYCONN_queueFrame(s->conn, LOBBY_code(command), 0, body, -1);
}

// Starts a request of one kind and gives it a fresh id. A request of that kind still waiting is
// replaced and its callback is not called. Zero or negative seconds mean no deadline; 30 means
// 30000 ms from now.
void takeSlot(BuddySession* s, int k, BuddyCallback callback, void* user, std::int32_t seconds) {
  static const char* const kEvents[] = {"addu", "delu", "send"};
  Pending& p = s->pending[k];
  p.event = LOBBY_code(kEvents[k]);
  p.id = ++s->counter;
  p.deadline = seconds > 0 ? LOBBYCONN_now() + static_cast<std::uint32_t>(seconds) * 1000u : 0;
  // A sum that wraps to exactly 0 would read as no deadline, so it moves on by 1 ms.
  if (seconds > 0 && p.deadline == 0) p.deadline = 1;
  p.user = user;
  p.callback = callback;
}

// Frees the slot before calling back, so the callback can start another request of the same kind
// without losing it. The codes passed are 0 for success, -2 for a refusal and -4 for a timeout or
// lost connection.
void answer(BuddySession* s, int k, std::int32_t code, const void* data) {
  Pending p = s->pending[k];
  s->pending[k] = Pending{};
  if (p.callback) p.callback(s, p.event, code, data, p.user);
}

// A name the service can hold: not empty, no '/', no '@', '.' only with domain names, below 32 bytes.
bool nameAllowed(const BuddySession* s, const char* name) {
  if (!name || !name[0] || std::strlen(name) >= 32) return false;
  if (std::strchr(name, '/') || std::strchr(name, '@')) return false;
  return s->domainNames || !std::strchr(name, '.');
}

ListSlot* slotOf(BuddySession* s, const char* name) {
  return s->table ? static_cast<ListSlot*>(KEYTABLE_findText(s->table, name)) : nullptr;
}

BuddyRecord* recordOf(BuddySession* s, ListSlot* slot) {
  return slot ? static_cast<BuddyRecord*>(LISTVIEW_record(s->view, slot)) : nullptr;
}

// Stores a heap copy in the view and then in the table, undoing the first step if the second
// fails. The roster must exist, and callers look the name up first, since no duplicate check is
// made here.
BuddyRecord* addEntry(BuddySession* s, const BuddyRecord& r) {
  if (KEYTABLE_count(s->table) >= kRosterLimit) {
    say(s, "buddy roster full: %s dropped\n", r.name);
    return nullptr;
  }
  auto* copy = static_cast<BuddyRecord*>(std::malloc(sizeof(BuddyRecord)));
  if (!copy) return nullptr;
  *copy = r;
  ListSlot* at = LISTVIEW_add(s->view, copy);
  if (!at || KEYTABLE_addText(s->table, copy->name, at) < 0) {
    if (at) LISTVIEW_remove(s->view, at);
    std::free(copy);
    return nullptr;
  }
  return copy;
}

// The record is freed here. The name may be the record's own field, because it is last read before
// that happens.
void dropEntry(BuddySession* s, const char* name) {
  if (!s->table) return;
  auto* slot = static_cast<ListSlot*>(KEYTABLE_removeText(s->table, name));
  if (slot) std::free(LISTVIEW_remove(s->view, slot));
}

// An entry stays in the roster while one of these flags is set; BUDDYAPI_removeRoster drops it
// otherwise.
bool kept(std::uint32_t flags) { return (flags & (BUDDY_FLAG_LIST | BUDDY_FLAG_IGNORE | BUDDY_FLAG_MARK)) != 0; }

// Makes both halves or neither, and leaves an existing roster untouched.
void makeRoster(BuddySession* s) {
  if (s->table) return;
  s->table = KEYTABLE_create(64, 128);
  s->view = LISTVIEW_create(64, 64, 0);
  if (!s->table || !s->view) {
    KEYTABLE_free(s->table);
    LISTVIEW_free(s->view);
    s->table = nullptr;
    s->view = nullptr;
    return;
  }
  LISTVIEW_setTable(s->view, s->table);
  s->expected = -1;
  s->rosterDone = false;
}

// Reads a field's text into dst; false when absent or longer than capacity - 1.
bool textField(const char* body, const char* name, char* dst, int capacity) {
  // Emptied first, so after a false result dst still holds a valid empty string; several callers
  // use it without testing the result.
  dst[0] = 0;
  const char* v = TAGFIELD_find(body, name);
  if (!v) return false;
  // Asks for the length alone, so a text that does not fit is refused whole instead of cut.
  int need = TAGFIELD_getString(v, nullptr, 0, "");
  if (need < 0 || need >= capacity) return false;
  TAGFIELD_getString(v, dst, capacity, "");
  return true;
}

// Uses the current counter as ID, so takeSlot must run before it. PRES and GROUP go with buddies
// only, and the resource is sent on every removal but on an add only when one is set.
void listRequest(BuddySession* s, const char* command, const BuddyRecord& r, bool buddyList, bool remove) {
  char body[kTextBytes] = "";
  TAGFIELD_setInt(body, sizeof body, "ID", s->counter);
  if (remove || s->resource[0]) TAGFIELD_setString(body, sizeof body, "LRSC", s->resource);
  TAGFIELD_setString(body, sizeof body, "LIST", buddyList ? "B" : "I");
  if (buddyList) TAGFIELD_setString(body, sizeof body, "PRES", "Y");
  TAGFIELD_setString(body, sizeof body, "USER", r.name);
  if (buddyList) TAGFIELD_setString(body, sizeof body, "GROUP", r.group);
  sendFrame(s, command, body);
}

void privateRequest(BuddySession* s, const char* command, const char* name) {
  char body[kTextBytes] = "";
  // Tells the two commands apart by their second letter: "PDEL" has 'D' there and "PADD" has 'A'.
  if (command[1] == 'D') TAGFIELD_setString(body, sizeof body, "LRSC", s->resource);
  TAGFIELD_setString(body, sizeof body, "USER", name);
  sendFrame(s, command, body);
}

// ROST: one roster entry of list 1 (buddies) or 2 (ignored).
bool rosterEntry(BuddySession* s, const char* body) {
  if (!s->table) return false;
  std::int32_t id = TAGFIELD_getInt(TAGFIELD_find(body, "ID"), 0);
  const char* list = TAGFIELD_find(body, "LIST");
  if ((id != 1 && id != 2) || (list && (list[0] != 'B' && list[0] != 'I'))) {
    say(s, "buddy: a roster entry of an unknown list dropped\n");
    return false;
  }
  // With no size announced the count is -1, so ignore entries are dropped until an RGET answer
  // sets it.
  if (id == 2 && s->expected <= 0) {
    say(s, "buddy: an ignore-list entry beyond the announced size dropped\n");
    return false;
  }
  bool completes = false;
  // Counted before the name is checked, so a skipped entry still brings the list to its end. With
  // 2 announced, the first entry leaves 1 and the second gives 0 and completes it.
  if (id == 2) completes = --s->expected == 0;
  char user[256];
  if (!textField(body, "USER", user, sizeof user)) return completes;
  // Keeps the bare name: "ann@dom/res" becomes "ann".
  user[std::strcspn(user, "@/")] = 0;
  if (std::strlen(user) >= 32 || !user[0] || (!s->domainNames && std::strchr(user, '.'))) {
    say(s, "buddy: roster name '%s' skipped\n", user);
    return completes;
  }
  char group[32];
  textField(body, "GROUP", group, sizeof group);
  BuddyRecord* r = recordOf(s, slotOf(s, user));
  if (!r) {
    BuddyRecord fresh{};
    std::snprintf(fresh.name, sizeof fresh.name, "%.31s", user);
    r = addEntry(s, fresh);
    if (!r) return completes;
  }
  std::snprintf(r->group, sizeof r->group, "%s", group);
  // One record serves both lists: the flag of this list is added and that of the other stays.
  r->flags = (r->flags | (id == 1 ? BUDDY_FLAG_LIST : BUDDY_FLAG_IGNORE)) & ~BUDDY_FLAG_MARK;
  LISTVIEW_touch(s->view, 1);
  return completes;
}

// Updates a known roster entry. The view is touched only if a field really changed, so repeated
// presence does not count as a roster change.
void presenceEntry(BuddySession* s, const char* body) {
  char user[256];
  if (!textField(body, "USER", user, sizeof user)) return;
  user[std::strcspn(user, "@/")] = 0;
  const char* list = TAGFIELD_find(body, "LIST");
  BuddyRecord* r = recordOf(s, slotOf(s, user));
  if (!r || (list && list[0] != 'B' && list[0] != 'I')) {
    say(s, "buddy: presence for '%s' dropped (%s)\n", user, r ? "unknown list" : "not in the roster");
    return;
  }
  bool changed = false;
  char text[80];
  if (textField(body, "SHOW", text, sizeof text)) {
    std::uint8_t show = 0;
    for (int i = 1; i < 6; ++i)
      if (std::strcmp(text, kShowTexts[i]) == 0) show = static_cast<std::uint8_t>(i);
    changed = changed || show != r->show;
    r->show = show;
  }
  if (textField(body, "PROD", text, sizeof text) && std::strcmp(text, r->product) != 0) {
    std::snprintf(r->product, sizeof r->product, "%s", text);
    r->flags |= BUDDY_FLAG_PRODUCT;
    changed = true;
  }
  // The limit is the record's field, not the 80-byte buffer: a status too long for it is ignored
  // and the old one stands.
  if (textField(body, "STAT", text, sizeof r->status) && std::strcmp(text, r->status) != 0) {
    std::snprintf(r->status, sizeof r->status, "%.63s", text);
    changed = true;
  }
  if (!changed) return;
  LISTVIEW_touch(s->view, 1);
  char lang[8] = "";
  // The status is itself tagged text; its "en" field is read here just for the log line.
  textField(r->status, "en", lang, sizeof lang);
  say(s, "PRES: buddy=%s, show=%d, prod=%s, pres=%s, lang=%s\n", r->name, r->show, r->product, r->status, lang);
}

// Settles an entry that BUDDYAPI_addRoster put in early. It is found by its ADDING flag and
// request id, not by name, because the service may answer with a different full name.
void addAnswer(BuddySession* s, std::uint32_t code, const char* body) {
  std::int32_t id = TAGFIELD_getInt(TAGFIELD_find(body, "ID"), -1);
  if (!s->table || id < 0) return;
  BuddyRecord* found = nullptr;
  for (int i = 0; i < LISTVIEW_count(s->view) && !found; ++i) {
    auto* r = static_cast<BuddyRecord*>(LISTVIEW_at(s->view, i));
    if (r && (r->flags & BUDDY_FLAG_ADDING) && r->pending == id) found = r;
  }
  if (!found) return;
  // A newer add may have taken the slot since; the entry is then still settled, but that newer
  // request's callback must not get this answer.
  bool slot = s->pending[kAdd].event != 0 && s->pending[kAdd].id == id;
  if (code != 0) {
    // Dropping the entry frees the record, so the callback gets a copy, which lasts only for the
    // call.
    BuddyRecord copy = *found;
    dropEntry(s, found->name);
    if (slot) answer(s, kAdd, -2, &copy);
    return;
  }
  char full[32];
  ListSlot* other = nullptr;
  if (textField(body, "FUSR", full, sizeof full) && full[0] && std::strcmp(full, found->name) != 0 &&
      nameAllowed(s, full) && (other = slotOf(s, full)) != nullptr && recordOf(s, other) == found) {
    // The same key in other letters: renamed in place.
    std::snprintf(found->name, sizeof found->name, "%s", full);
  } else if (full[0] && std::strcmp(full, found->name) != 0 && nameAllowed(s, full) && !other) {
    // A new name is a new key, so the record is copied, dropped and entered again. A full name
    // that belongs to another record does not get here, and the entry keeps its old name.
    BuddyRecord renamed = *found;
    dropEntry(s, found->name);
    std::snprintf(renamed.name, sizeof renamed.name, "%s", full);
    found = addEntry(s, renamed);
    if (!found) return;
  }
  found->flags &= ~BUDDY_FLAG_ADDING;
  found->pending = 0;
  LISTVIEW_touch(s->view, 1);
  if (slot) answer(s, kAdd, 0, found);
}

// Splits USER (name@domain/resource) of an incoming message into USER, DOMN and RSRC.
void incoming(BuddySession* s, const char* body) {
  if (!s->message.callback) return;
  char text[2048];
  TAGFIELD_copy(text, sizeof text, body);
  char user[256] = "";
  textField(body, "USER", user, sizeof user);
  char* slash = std::strchr(user, '/');
  const char* resource = "";
  // The resource is cut off before the domain is looked for, so an '@' in the resource does no
  // harm: "ann@dom/x@y" gives "ann", "dom" and "x@y".
  if (slash) *slash = 0, resource = slash + 1;
  char* at = std::strchr(user, '@');
  const char* domain = "";
  if (at) *at = 0, domain = at + 1;
  TAGFIELD_setString(text, sizeof text, "USER", user);
  TAGFIELD_setString(text, sizeof text, "DOMN", domain);
  TAGFIELD_setString(text, sizeof text, "RSRC", resource);
  // The text is a local buffer, so the hook must copy what it wants to keep.
  s->message.call(s, lobbyCode("chat"), 0, text);
}

// Answers what still waits with -4. Since answer frees each slot, running it on every dispatch
// after a loss reports a request once.
void expireRequests(BuddySession* s) {
  for (int k = 0; k < 3; ++k)
    if (s->pending[k].callback) answer(s, k, -4, nullptr);
}

}  // namespace

BuddySession* BUDDYAPI_create(const char* product, const char* version) {
  LobbyConn* conn = LOBBYCONN_create();
  if (!conn) return nullptr;
  auto* s = new BuddySession;
  s->conn = conn;
  std::snprintf(s->product, sizeof s->product, "%s", product ? product : "");
  std::snprintf(s->version, sizeof s->version, "%s", version ? version : "");
  return s;
}

// Disconnecting can still call the state and roster hooks, so their user pointers must stay valid
// until this returns. The connection goes last because disconnecting uses it.
void BUDDYAPI_destroy(BuddySession* s) {
  if (!s) return;
  if (s->lookup) s->lookup->free(s->lookup);
  s->lookup = nullptr;
  BUDDYAPI_disconnect(s);
  BUDDYAPI_clearRoster(s);
  LOBBYCONN_destroy(s->conn);
  delete s;
}

void BUDDYAPI_setLogHook(BuddySession* s, BuddyLogHook hook, void* user) {
  if (s) s->log = hook, s->logUser = user;
}
void BUDDYAPI_setMessageHook(BuddySession* s, BuddyCallback hook, void* user) {
  if (s) s->message = {hook, user};
}
void BUDDYAPI_setRosterHook(BuddySession* s, BuddyCallback hook, void* user) {
  if (s) s->roster = {hook, user};
}
void BUDDYAPI_setAdminHook(BuddySession* s, BuddyCallback hook, void* user) {
  if (s) s->admin = {hook, user};
}
void BUDDYAPI_setStateHook(BuddySession* s, BuddyCallback hook, void* user) {
  if (s) s->conn_ = {hook, user};
}
void BUDDYAPI_setDebug(BuddySession* s, bool on) {
  if (s) s->debug = on;
}
void BUDDYAPI_setTrust(BuddySession* s, const LobbyTrust& trust) {
  if (s) LOBBYCONN_setTrust(s->conn, trust);
}

// Only starts the host lookup; dispatch sends the log-in once the address is known. Refused while
// a lookup runs or the session is online. Dispatch moves the lookup on only while a state hook is
// set, and disconnecting removes that hook, so it must be set again before a reconnect.
int BUDDYAPI_connect(BuddySession* s, const char* host, int port, const char* authText, int timeLimitMs) {
  if (!s || !host || port <= 0 || port > 65535 || s->lookup || s->state == BUDDYAPI_ONLINE) return -1;
  s->lookup = NETLIB_lookupHost(host, timeLimitMs > 0 ? timeLimitMs : 30000);
  if (!s->lookup) return -1;
  s->port = port;
  TAGFIELD_copy(s->auth, sizeof s->auth, authText ? authText : "");
  std::uint32_t now = LOBBYCONN_now();
  // One deadline covers lookup and log-in together, 30 seconds unless a positive limit is given.
  s->loginDeadline = now + static_cast<std::uint32_t>(timeLimitMs > 0 ? timeLimitMs : 30000);
  if (s->loginDeadline == 0) s->loginDeadline = 1;
  return 0;
}

std::int32_t BUDDYAPI_state(const BuddySession* s) { return s ? s->state : BUDDYAPI_OFF; }

void BUDDYAPI_disconnect(BuddySession* s) {
  if (!s) return;
  if (s->state == BUDDYAPI_ONLINE) {
    sendFrame(s, "DISC", "");
    // One service pass gives the DISC frame its chance to go out before the connection is closed.
    LOBBYCONN_service(s->conn);
  }
  LOBBYCONN_close(s->conn);
  // An online session reports LOST and then OFF; any other reports OFF alone, if it was not off
  // already. The hook is removed after both calls.
  if (s->state == BUDDYAPI_ONLINE) setState(s, BUDDYAPI_LOST);
  setState(s, BUDDYAPI_OFF);
  s->conn_ = Hook{};
  s->loginDeadline = 0;
  BUDDYAPI_clearRoster(s);
}

void BUDDYAPI_clearRoster(BuddySession* s) {
  if (!s || !s->table) return;
  // The null data tells the hook that the roster is going away, while the records are still there;
  // pointers to them must be given up now.
  s->roster.call(s, lobbyCode("rost"), 0, nullptr);
  while (void* value = KEYTABLE_takeAny(s->table)) std::free(LISTVIEW_remove(s->view, static_cast<ListSlot*>(value)));
  KEYTABLE_free(s->table);
  LISTVIEW_free(s->view);
  s->table = nullptr;
  s->view = nullptr;
  // The hook goes with the roster and must be set again for the next one. Without a table the
  // function returns earlier, so a hook set before log-in stays.
  s->roster = Hook{};
  s->expected = -1;
  s->rosterDone = false;
}

BuddyRecord* BUDDYAPI_find(BuddySession* s, const char* name) {
  return s && name ? recordOf(s, slotOf(s, name)) : nullptr;
}

ListView* BUDDYAPI_roster(BuddySession* s) { return s ? s->view : nullptr; }

// Enters the record at once and marks it as being added until the service answers. Gives -3 for a
// bad record or name, -2 without a roster or room for the entry, and 0 once the change is made
// here.
int BUDDYAPI_addRoster(BuddySession* s, const BuddyRecord* record, BuddyCallback callback, void* user,
                       std::int32_t seconds) {
  if (!s || !record || !nameAllowed(s, record->name) || record->flags == 0) return -3;
  if (!s->table) return -2;
  // Comes before the requests because they carry the id it creates, and the record keeps that id
  // in pending.
  takeSlot(s, kAdd, callback, user, seconds);
  BuddyRecord* r = recordOf(s, slotOf(s, record->name));
  if (r) {
    r->flags |= record->flags;
  } else {
    r = addEntry(s, *record);
    if (!r) {
      s->pending[kAdd] = Pending{};
      return -2;
    }
  }
  bool asked = false;
  if (record->flags & BUDDY_FLAG_LIST) listRequest(s, "RADD", *r, true, false), asked = true;
  if (record->flags & BUDDY_FLAG_IGNORE) listRequest(s, "RADD", *r, false, false), asked = true;
  if (asked) {
    r->flags |= BUDDY_FLAG_ADDING;
    r->pending = s->counter;
  } else {
    s->pending[kAdd] = Pending{};  // nothing will answer a private block
  }
  if (record->flags & BUDDY_FLAG_PRIVATE) privateRequest(s, "PADD", r->name);
  LISTVIEW_touch(s->view, 1);
  return 0;
}

// Takes away the flags that are both asked for and held: asking for LIST and IGNORE on an entry
// with only LIST sends one RDEL. The local entry changes at once, and a later refusal reaches the
// callback without restoring it.
int BUDDYAPI_removeRoster(BuddySession* s, const BuddyRecord* record, BuddyCallback callback, void* user,
                          std::int32_t seconds) {
  if (!s || !record || !nameAllowed(s, record->name) || record->flags == 0) return -3;
  BuddyRecord* r = BUDDYAPI_find(s, record->name);
  if (!r) return -2;
  takeSlot(s, kDelete, callback, user, seconds);
  std::uint32_t removed = record->flags & r->flags;
  bool asked = false;
  if (removed & BUDDY_FLAG_LIST) listRequest(s, "RDEL", *r, true, true), asked = true;
  if (removed & BUDDY_FLAG_IGNORE) listRequest(s, "RDEL", *r, false, true), asked = true;
  if (removed & BUDDY_FLAG_PRIVATE) privateRequest(s, "PDEL", r->name);
  // With no list request sent, no answer will come, so the slot is freed and the callback is not
  // called.
  if (!asked) s->pending[kDelete] = Pending{};
  // The requests above read the record's name and group, so the flags and the entry go only after
  // them.
  r->flags &= ~removed;
  if ((removed & BUDDY_FLAG_PRIVATE) != 0) r->flags &= ~BUDDY_FLAG_MARK;
  if (!kept(r->flags)) dropEntry(s, record->name);
  LISTVIEW_touch(s->view, 1);
  return 0;
}

// Accepts a BODY shorter than 64 bytes and no subject text, else gives -3; offline gives -1. These
// checks precede takeSlot, so a refused call leaves a message still waiting undisturbed.
int BUDDYAPI_sendMessage(BuddySession* s, const char* text, BuddyCallback callback, void* user, std::int32_t seconds) {
  if (!s || !text) return -3;
  const char* subject = TAGFIELD_find(text, "SUBJ");
  int body = TAGFIELD_getString(TAGFIELD_find(text, "BODY"), nullptr, 0, "");
  if (body < 0 || body >= 64 || (subject && TAGFIELD_getString(subject, nullptr, 0, "") > 0)) return -3;
  if (s->state != BUDDYAPI_ONLINE) return -1;
  takeSlot(s, kSend, callback, user, seconds);
  sendFrame(s, "SEND", text);
  return 0;
}

void BUDDYAPI_clearPresence(BuddySession* s) {
  if (!s) return;
  s->prod[0] = 0;
  s->status[0] = 0;
}

void BUDDYAPI_setProduct(BuddySession* s, const char* text) {
  if (s && text) TAGFIELD_copy(s->prod, sizeof s->prod, text);
}

// Takes two-letter names only, such as the "en" that presenceEntry reads, and ignores an empty
// value.
void BUDDYAPI_setStatusField(BuddySession* s, const char* value, const char* name) {
  if (!s || !value || !value[0] || !name || std::strlen(name) != 2) return;
  TAGFIELD_setString(s->status, sizeof s->status, name, value);
}

const char* BUDDYAPI_showText(int show) { return show >= 1 && show <= 5 ? kShowTexts[show] : kShowTexts[0]; }

// Delays a presence send without letting repeated calls postpone it. With a delay of 5000 at time
// 1000 it is due at 6000; a call at 3000 with the same show keeps 6000, while a different show
// makes it due at once.
void BUDDYAPI_setPresence(BuddySession* s, const char* resource, int show, std::int32_t delayMs) {
  if (!s) return;
  std::snprintf(s->resource, sizeof s->resource, "%s", resource ? resource : "");
  s->presence[0] = 0;
  TAGFIELD_setString(s->presence, sizeof s->presence, "RSRC", s->resource);
  TAGFIELD_setString(s->presence, sizeof s->presence, "SHOW", BUDDYAPI_showText(show));
  std::uint32_t now = LOBBYCONN_now();
  if (s->refresh == 0) s->refresh = now + static_cast<std::uint32_t>(delayMs > 0 ? delayMs : 0);
  if (show != s->show) s->refresh = now;
  if (s->refresh == 0) s->refresh = 1;
  s->show = show;
  if (passed(now, s->refresh)) BUDDYAPI_sendPresence(s);
}

void BUDDYAPI_sendPresence(BuddySession* s) {
  if (!s) return;
  char body[600] = "";
  TAGFIELD_copy(body, sizeof body, s->presence);
  char code[5] = "";
  // The P field carries just the first four characters of the product name.
  std::snprintf(code, sizeof code, "%.4s", s->product);
  TAGFIELD_setString(body, sizeof body, "P", code);
  char stat[kTextBytes];
  TAGFIELD_copy(stat, sizeof stat, s->status);
  if (stat[0]) TAGFIELD_setString(body, sizeof body, "STAT", stat);
  if (s->prod[0]) TAGFIELD_setString(body, sizeof body, "PROD", s->prod);
  if (s->state == BUDDYAPI_ONLINE) sendFrame(s, "PSET", body);
  // Cleared offline too, so a presence that falls due before log-in has to be set again.
  s->refresh = 0;
}

// The lookup and deadlines come before the frames, and roster changes are reported at the end.
// Hooks and request callbacks run inside this call.
void BUDDYAPI_dispatch(BuddySession* s) {
  if (!s) return;
  LOBBYCONN_service(s->conn);
  std::uint32_t now = LOBBYCONN_now();
  if (s->lookup && s->conn_.callback) {
    std::int32_t status = s->lookup->getStatus(s->lookup);
    if (status == NETLIB_LOOKUP_DONE) {
      std::uint32_t address = s->lookup->address.load();
      LOBBYCONN_close(s->conn);
      LOBBYCONN_setPeer(s->conn, address, s->port);
      say(s, "connecting to %08x:%d\n", address, s->port);
      // Queued after setPeer has given the connection its address and port.
      sendFrame(s, "AUTH", s->auth);
    } else if (status != NETLIB_LOOKUP_PENDING) {
      setState(s, BUDDYAPI_CONNECT_FAILED);
      s->conn_ = Hook{};
    }
    if (status != NETLIB_LOOKUP_PENDING) {
      s->lookup->free(s->lookup);
      s->lookup = nullptr;
    }
  }
  if (s->loginDeadline != 0 && passed(now, s->loginDeadline)) {
    s->loginDeadline = 0;
    say(s, "buddy log-in timed out\n");
    LOBBYCONN_close(s->conn);
    setState(s, BUDDYAPI_LOGIN_TIMED_OUT);
    // Removed after the report, so the failure is delivered once and a new attempt needs a new
    // hook.
    s->conn_ = Hook{};
  }
  if (s->state == BUDDYAPI_ONLINE) {
    if (s->refresh != 0 && passed(now, s->refresh)) BUDDYAPI_sendPresence(s);
    // One overdue request closes the whole connection. The loop can stop at the first, because the
    // LOST state makes expireRequests below answer all that wait.
    for (const Pending& p : s->pending)
      if (p.callback && p.deadline != 0 && passed(now, p.deadline)) {
        say(s, "buddy request timed out: connection closed\n");
        LOBBYCONN_close(s->conn);
        setState(s, BUDDYAPI_LOST);
        break;
      }
  }
  if (s->state == BUDDYAPI_LOST || s->state == BUDDYAPI_LOGIN_TIMED_OUT) expireRequests(s);
  bool completed = false;
  std::uint32_t command = 0, code = 0;
  const char* body = nullptr;
  char text[LOBBYFRAME_MAX];
  while (LOBBYCONN_peekFrame(s->conn, &command, &code, &body) >= 0) {
    int length = LOBBYCONN_takeFrame(s->conn, &command, &code, text, sizeof text);
    if (length < 0) break;
    text[sizeof text - 1] = 0;
    char name[5];
    LOBBY_codeText(command, name);
    if (s->debug) {
      char codeText[5];
      LOBBY_codeText(code, codeText);
      say(s, "recv: %s %s\n", name, codeText);
    }
    // These frames report on the connection itself and carry no command for the session.
    if (command == LOBBYFRAME_EVENT) {
      if (code == LOBBYFRAME_CONNECTED) setState(s, BUDDYAPI_ONLINE);
      if (code == LOBBYFRAME_LOST || code == LOBBYFRAME_REFUSED) {
        setState(s, BUDDYAPI_LOST);
        expireRequests(s);
      }
      continue;
    }
    if (command == lobbyCode("PING")) {
      // Sent back with the same code and text.
      LOBBYCONN_queueFrame(s->conn, command, code, text, -1);
    } else if (command == lobbyCode("AUTH")) {
      s->loginDeadline = 0;
      // Made before the hook is called, so the hook can already add entries.
      if (code == 0) makeRoster(s);
      s->conn_.call(s, lobbyCode("auth"), static_cast<std::int32_t>(code), nullptr);
      if (code != 0) {
        say(s, "buddy log-in refused\n");
        // Comes after the hook has received the code, since disconnecting removes the hook. The
        // return keeps the loop from reading on from the closed connection.
        BUDDYAPI_disconnect(s);
        return;
      }
    } else if (command == lobbyCode("RECV")) {
      incoming(s, text);
    } else if (command == lobbyCode("SEND")) {
      // No id is compared here: the answer goes to whichever message is waiting.
      if (s->pending[kSend].event) answer(s, kSend, code == 0 ? 0 : -2, nullptr);
    } else if (command == lobbyCode("ADMN")) {
      s->admin.call(s, lobbyCode("admn"), 0, text);
    } else if (command == lobbyCode("RGET")) {
      if (TAGFIELD_getInt(TAGFIELD_find(text, "ID"), 0) == 2 && s->table) {
        std::int32_t size = TAGFIELD_getInt(TAGFIELD_find(text, "SIZE"), 0);
        // Kept between 0 and the roster limit, so an announced 5000 counts as 1000.
        s->expected = size < 0 ? 0 : size > kRosterLimit ? kRosterLimit : size;
        // No entries will follow an empty list, so the roster is complete now instead of at the
        // last ROST.
        if (size <= 0 && !s->rosterDone) completed = true;
      }
    } else if (command == lobbyCode("ROST")) {
      if (rosterEntry(s, text) && !s->rosterDone) completed = true;
    } else if (command == lobbyCode("PGET")) {
      presenceEntry(s, text);
    } else if (command == lobbyCode("RADD")) {
      addAnswer(s, code, text);
    } else if (command == lobbyCode("RDEL")) {
      std::int32_t id = TAGFIELD_getInt(TAGFIELD_find(text, "ID"), -1);
      // The id check keeps an answer to a replaced request from ending the newer one.
      if (s->pending[kDelete].event && s->pending[kDelete].id == id) answer(s, kDelete, code == 0 ? 0 : -2, nullptr);
    }
    if (completed) {
      // Holds "rdne" to one call per roster; the flag is reset when the roster is cleared or made
      // anew.
      s->rosterDone = true;
      completed = false;
      s->roster.call(s, lobbyCode("rdne"), 0, s->view);
    }
  }
  // Checked once after all frames, so many changes in one dispatch lead to a single call.
  if (s->roster.callback && s->view && LISTVIEW_refresh(s->view) != 0)
    s->roster.call(s, lobbyCode("rost"), 0, s->view);
}

LobbyConn* BUDDYAPI_connection(BuddySession* s) { return s ? s->conn : nullptr; }

// Overwrites the state without calling the state hook, unlike the internal setState.
void BUDDYAPI_setState(BuddySession* s, std::int32_t state) {
  if (s) s->state = state;
}
