/*
 * Runs a client's session with an online lobby over one LobbyApi connection, from connecting and
 * logging in to rooms, chat, user searches, downloads and ranking snapshots. Requests typically
 * come in pairs: a starter sends a command and sets a deadline, and a State method is polled until
 * it stops returning 1. Replies to these requests land in the shared capture_, while state_
 * records which step is running and so which starter may go next. A session moves from Connect to
 * Login to SelectPersona, which leaves state_ at 9, where room, search and news requests begin.
 * Disconnect is the common reset, and polling calls it when the connection has gone.
 */
#include "online/lobby/commlobby.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <openssl/crypto.h>

#include "online/lobby/buddylist.h"
#include "online/lobby/icmpprobe.h"
#include "online/lobby/keytable.h"
#include "online/lobby/lobby_constants.h"
#include "online/lobby/tagfield.h"
#include "online/netlib/netgameutil.h"
#include "online/netlib/socket.h"
#include "platform/config.h"
#include "platform/print.h"
#include "platform/timer.h"
#include "port/clock.h"
#include "port/thread.h"

namespace {

// Connect resolves the server name through this pointer, so setLookup can put another lookup in
// its place; passing null there restores NETLIB_lookupHost.
CommLobby::LookupStart g_lookup = NETLIB_lookupHost;

std::uint32_t deadlineAfter(std::int32_t timeout) { return LOBBY_deadlineAfter(timeout); }
bool passed(std::uint32_t deadline) { return LOBBY_passed(deadline); }

// The line goes through "%s" so that a percent sign in lobby text is not read as a format.
void lobbyLog(void*, const char* line) { PRINT_print(PRINT_CONNECTION, "%s", line); }

// Keeps the first reply that matches the awaited command and drops everything else. Status 0 means
// waiting, 1 a reply is held, and 2 the capture is closed, so a reply arriving after a timeout is
// ignored until the next request sets 0 again.
void captureReply(LobbyApi*, const LobbyEvent* event, void* user) {
  auto* c = static_cast<LobbyCapture*>(user);
  if (c->status != 0 || event->code != c->command) return;
  c->status = 1;
  c->code = event->second;
  TAGFIELD_copy(c->body, sizeof c->body, event->text ? event->text : "");
  PRINT_print(PRINT_CONNECTION, "recv: %s\n", c->body);
}

// Keeps the connection moving between the front end's own polls. The status call comes first
// because it may end the session, and there is then nothing to dispatch.
std::int32_t lobbyTask(std::int32_t, std::int32_t) {
  std::int32_t s = CommLobby_status();
  if (s == 4 || s == 1) CommLobby_get()->Dispatch();
  return 0;
}

// Registered with the api pointer itself, so it has to be removed before that LobbyApi is
// destroyed, as Disconnect does.
void idleDispatch(void* user, std::uint32_t) { LOBBYAPI_dispatch(static_cast<LobbyApi*>(user)); }

// Turns a refusal code into the caller's result number by searching a small table. In LoginState,
// for example, "lock" gives 5, and a code absent from the table gives the fallback 7.
std::int32_t codeResult(std::uint32_t code, const std::pair<const char*, int>* table, int count, int other) {
  for (int i = 0; i < count; ++i)
    if (code == LOBBY_code(table[i].first)) return table[i].second;
  return other;
}

}  // namespace

// A deadline timeout timer ticks from now, kept in milliseconds of the tick
// clock: it passes even while start-up holds the platform timer paused, and
// a timer started or retuned meanwhile does not move it.
std::uint32_t LOBBY_deadlineAfter(std::int32_t timeout) {
  // A timer frequency of zero or less counts as 100, which also avoids a division by zero. With
  // 100 ticks a second, a timeout of 500 becomes 5000 ms; the 64-bit product cannot overflow for a
  // 32-bit timeout.
  std::int64_t frequency = TIMER_frequency() > 0 ? TIMER_frequency() : 100;
  std::int64_t ms = static_cast<std::int64_t>(timeout) * 1000 / frequency;
  if (ms < 0) ms = 0;
  // The cap, about 12 days, keeps a deadline within half the range of the 32-bit tick count,
  // beyond which LOBBY_passed could not tell future from past.
  if (ms > 0x3FFFFFFF) ms = 0x3FFFFFFF;
  return port::tickCount() + static_cast<std::uint32_t>(ms);
}

// The signed difference stays right when the tick count wraps. A 32 ms deadline set at 0xFFFFFFF0
// is 0x10; the difference starts at -32 and reaches zero 32 ms later.
bool LOBBY_passed(std::uint32_t deadline) { return static_cast<std::int32_t>(port::tickCount() - deadline) >= 0; }

// The fallback stands in only for a key that does not exist. A key that is present but formats to
// nothing gives an empty string. Values are limited by the 256-byte buffer.
std::string LOBBY_configText(const char* key, const char* fallback) {
  if (!CONFIG_exists(key)) return fallback;
  char text[256] = "";
  CONFIG_formatValue(key, text, sizeof text);
  return text;
}

LobbyTrust LOBBY_trust() {
  LobbyTrust trust;
  trust.certFile = LOBBY_configText("COMM_LOBBY_CERT", "");
  trust.fingerprint = LOBBY_configText("COMM_LOBBY_FINGERPRINT", "");
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  // XDG_CONFIG_HOME counts only as an absolute path; otherwise the folder is .config under HOME,
  // so HOME=/home/u gives /home/u/.config. With neither set, hostsFile is left as it was
  // constructed.
  std::string folder = xdg && xdg[0] == '/' ? std::string(xdg) : home && *home ? std::string(home) + "/.config" : "";
  if (!folder.empty()) trust.hostsFile = folder + "/Kova 2004/lobbyhosts.txt";
  return trust;
}

// Reads a held reply once. Whatever the outcome, the capture is closed afterwards, so a second
// call fails; *code is written only when the reply was held and belongs to the expected command.
bool LobbyCapture::take(std::uint32_t expected, std::uint32_t* code) {
  bool ok = status == 1 && command == expected;
  if (ok && code) *code = this->code;
  status = 2;
  return ok;
}

// ---------------------------------------------------------------------------
// Product tags and regions.

namespace {
// Each row maps a text language and region to the country and language codes sent to the lobby.
// Both keys are needed because one language serves several regions: "eng" is gb in EU but us in
// NA.
const LobbyRegion kRegions[] = {
    {"eng", "NA", "us", "en"}, {"eng", "EU", "gb", "en"}, {"fre", "EU", "fr", "fr"}, {"fre", "NA", "ca", "fr"},
    {"ger", "EU", "de", "de"}, {"ita", "EU", "it", "it"}, {"spa", "NA", "us", "es"}, {"spa", "EU", "es", "es"},
    {"swe", "EU", "se", "sv"}, {"dut", "EU", "nl", "nl"}, {"por", "EU", "pt", "pt"}, {"por", "NA", "br", "pt"},
    {"brp", "NA", "br", "pt"}, {"pol", "EU", "pl", "pl"}, {"jpn", "JP", "jp", "ja"}, {"eng", "JP", "jp", "en"},
    {"kor", "KO", "kr", "ko"}, {"eng", "KO", "kr", "en"},
};
}  // namespace

LobbyRegion LOBBY_regionEntry(const char* language, const char* region) {
  for (const LobbyRegion& r : kRegions)
    if (language && region && TEXT_compareNoCase(r.language, language) == 0 && TEXT_compareNoCase(r.region, region) == 0)
      return r;
  // An unlisted pair, or a null argument, is announced as us and en rather than refused.
  return {"", "", "us", "en"};
}

namespace {
// The configuration is read again on each call, so a changed language or region shows in the next
// tags built.
LobbyRegion configuredRegion() {
  static std::string language, region;
  language = LOBBY_configText("OPTIONS/TEXT_LANGUAGE", "eng");
  region = LOBBY_configText("REGION_CODE", "NA");
  return LOBBY_regionEntry(language.c_str(), region.c_str());
}
}  // namespace

// Returns a static buffer that the next call overwrites. Language "fre" with region "NA" gives
// "ca_fr".
const char* LOBBY_regionText() {
  static char text[16];
  LobbyRegion r = configuredRegion();
  std::snprintf(text, sizeof text, "%s_%s", r.from, r.lang);
  return text;
}

// Starts by emptying the buffer, so a caller's own fields must be added afterwards, as ReportUser
// does, or merged from a separate buffer, as Login does.
void LOBBY_productTags(char* out, int capacity) {
  if (!out || capacity <= 0) return;
  out[0] = 0;
  std::string product = LOBBY_configText("PRODUCT_REG", "");
  LobbyRegion r = configuredRegion();
  TAGFIELD_setString(out, capacity, "PROD", product.c_str());
  TAGFIELD_setString(out, capacity, "VERS", product.c_str());
  TAGFIELD_setString(out, capacity, "FROM", r.from);
  TAGFIELD_setString(out, capacity, "LANG", r.lang);
  TAGFIELD_setString(out, capacity, LOBBY_PRODUCT_CODE_TAG, LOBBY_configText("PRODUCT_CODE", "").c_str());
  TAGFIELD_setString(out, capacity, "NETV", LOBBY_configText("NET_VERSION", "").c_str());
  TAGFIELD_setString(out, capacity, "REGN", LOBBY_configText("REGION_CODE", "NA").c_str());
  TAGFIELD_setInt(out, capacity, "CLST", CONFIG_getInt("CHANGELIST_NUMBER"));
}

// ---------------------------------------------------------------------------
// News.

bool CommLobbyNews::Request(std::int32_t timeout) {
  // Refuses while an earlier request is still waiting. The reply goes to this object's own
  // capture_, so it does not disturb the one that CommLobby's requests share.
  LobbyApi* api = CommLobby_get()->Api();
  if (status_ == 1 || !api) return false;
  char body[32] = "";
  TAGFIELD_setInt(body, sizeof body, "NAME", kind_);
  // The capture is armed before sending, since captureReply compares each reply with the command
  // stored here.
  capture_.status = 0;
  capture_.command = lobbyCode("news");
  if (LOBBYAPI_send(api, lobbyCode("news"), body, captureReply, &capture_) < 0) {
    capture_.status = 2;
    return false;
  }
  status_ = 1;
  deadline_ = deadlineAfter(timeout);
  return true;
}

std::int32_t CommLobbyNews::State() {
  if (!CommLobby_get()->Api()) return status_ = 0;
  if (CommLobby_status() != 4) {
    CommLobby_get()->Disconnect(0);
    return status_ = 5;
  }
  // A finished request keeps reporting its result until the next Request: 2 for text received, 3
  // for a timeout, 4 for a reply that does not fit.
  if (status_ != 1) return status_;
  std::uint32_t code = 0;
  if (capture_.status == 1) {
    bool ok = capture_.take(lobbyCode("news"), &code);
    // The reply's second code has to be that of "new0" plus kind_, so an answer for another kind
    // of news ends as 4 and leaves text_ alone.
    std::uint32_t want = lobbyCode("new0") + static_cast<std::uint32_t>(kind_);
    if (ok && code == want) {
      TAGFIELD_copy(text_, sizeof text_, capture_.body);
      return status_ = 2;
    }
    return status_ = 4;
  }
  if (passed(deadline_)) {
    // Closing the capture makes captureReply drop an answer that comes after the timeout has been
    // reported.
    capture_.status = 2;
    return status_ = 3;
  }
  return 1;
}

// Counts line feeds, so a last line without one is not included: "a\nb" gives 1. DownloadCount
// makes up the difference.
std::int32_t CommLobbyNews::LineCount() const {
  int n = 0;
  for (const char* p = text_; *p; ++p) n += *p == '\n';
  return n;
}

// Returns a pointer into text_ that runs on past the line's end, so the caller must stop at the
// line feed. Null means there are fewer lines; after a final line feed the next line is an empty
// string.
const char* CommLobbyNews::Line(std::int32_t n) const {
  const char* p = text_;
  for (int i = 0; i < n; ++i) {
    p = std::strchr(p, '\n');
    if (!p) return nullptr;
    ++p;
  }
  return p;
}

// ---------------------------------------------------------------------------
// The client.

CommLobby::CommLobby() = default;
CommLobby::~CommLobby() { Disconnect(0); }

// The one client is never destroyed by the program's ending: leaving closes
// its connection through the network layer, whose own statics may be gone by
// then. The front end's shutdown disconnects it while they are still there.
CommLobby* CommLobby_get() {
  static CommLobby* const lobby = new CommLobby;
  return lobby;
}

void CommLobby::setLookup(LookupStart start) { g_lookup = start ? start : NETLIB_lookupHost; }

// Text beyond 1023 characters is cut. The formatted line is then printed as data, not as a format,
// because it may hold text from the lobby.
void CommLobby::log(const char* format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  PRINT_print(PRINT_CONNECTION, "%s", line);
}

void CommLobby::uninitializePersonas() {
  delete[] personas_;
  personas_ = nullptr;
  mNumPersonas = 0;
  log("UninitializePersonas\n");
}

// Returns the client to state 0 and may be called again when nothing is open. The order matters:
// lists and snapshots are destroyed through api_, so they go before it. The flag abortFE is only
// logged. The news objects are deleted here, so pointers to them must not be kept across a
// disconnect.
void CommLobby::Disconnect(std::int32_t abortFE) {
  for (CommLobbyNews*& n : news_) {
    delete n;
    n = nullptr;
  }
  uninitializePersonas();
  DestroyLists();
  challenge_ = CommLobbyChallenge{};
  play_ = CommLobbyPlay{};
  NetGameUtilDestroy(local_);
  local_ = nullptr;
  BUDDY_logout();
  // OPENSSL_cleanse is used because a compiler may not optimise it away. An empty first byte then
  // also marks the ticket as gone for TakeBuddyTicket.
  OPENSSL_cleanse(buddyTicket_, sizeof buddyTicket_);
  buddyServer_[0] = 0;
  SYNCTASK_remove(lobbyTask);
  if (api_) {
    // The idle callback holds this pointer, so it has to be taken off the idle list before the
    // object is destroyed.
    NETIDLE_remove(idleDispatch, api_);
    LOBBYAPI_destroy(api_);
    api_ = nullptr;
  }
  state_ = 0;
  log("Disconnect called with abortFE = %d\n", abortFE);
}

// Begins with a full reset, then waits up to about two seconds for the host name. True means only
// that the attempt has started; the caller polls status() to learn whether it succeeded.
bool CommLobby::Connect(std::int32_t timeout) {
  Disconnect(0);
  char tags[LOBBYAPI_BASE_BYTES];
  LOBBY_productTags(tags, sizeof tags);
  log("CommLobby::Connect: LobbyApiCreate\n");
  api_ = LobbyApiCreate(tags, this, lobbyLog);
  if (!api_) return false;
  NETIDLE_add(idleDispatch, api_);
  std::string server = LOBBY_configText("COMM_LOBBY_SERVER", "");
  if (server.empty()) server = "127.0.0.1";
  log("CommLobby::Connect: Connecting to server: %s\n", server.c_str());
  Comm::HostLookup* lookup = g_lookup(server.c_str(), 2000);
  std::uint32_t start = port::tickCount();
  std::int32_t status = lookup ? lookup->getStatus(lookup) : NETLIB_LOOKUP_FAILED;
  while (status == NETLIB_LOOKUP_PENDING) {
    // The loop keeps its own two-second limit, so it ends even if the lookup goes on reporting
    // that it is pending. The unsigned difference holds across a wrap of the tick count.
    if (port::tickCount() - start > 2000) break;
    port::sleepMs(1);
    status = lookup->getStatus(lookup);
  }
  if (status != NETLIB_LOOKUP_DONE) {
    // Too slow, or no address at all: nothing to connect to.
    if (lookup) lookup->free(lookup);
    log("CommLobby::Connect: no address for %s\n", server.c_str());
    Disconnect(1);
    return false;
  }
  // The address is copied out before the lookup that holds it is freed.
  std::uint32_t address = lookup->address.load();
  lookup->free(lookup);
  int port = CONFIG_getInt("COMM_LOBBY_PORT");
  // A missing or impossible port, such as 0 or 70000, falls back to the standard lobby port.
  if (port <= 0 || port > 65535) port = LOBBY_PORT;
  // Trust settings and the probe are handed over before connecting, so both are in place when the
  // connection starts.
  LOBBYAPI_setTrust(api_, LOBBY_trust());
  LOBBYAPI_setProbe(api_, ICMPPROBE_create());
  bool ok = LOBBYAPI_connect(api_, address, port, nullptr, nullptr) == 0;
  if (ok) {
    deadline_ = deadlineAfter(timeout);
    state_ = 1;
    // Slot k holds news kind k + 1, so news_[1], which the download methods read, is kind 2.
    for (int k = 0; k < 3; ++k) news_[k] = new CommLobbyNews(k + 1);
  }
  SYNCTASK_add(lobbyTask, 2, 0);
  return ok;
}

// Advances the connection as well as reporting it: 0 no session, 1 connecting, 2 service down, 3
// ended or too late, 4 up. Results 2 and 3 are given once, because Disconnect clears api_ and the
// next call returns 0.
std::int32_t CommLobby::status() {
  if (!api_) return 0;
  if (state_ == 1) {
    // Dispatching first lets the flag reflect what has just arrived, so a reply already waiting
    // wins over a deadline passing at the same moment.
    LOBBYAPI_dispatch(api_);
    std::uint32_t flag = LOBBYAPI_takeFlag(api_);
    if (flag == LOBBYAPI_FLAG_KEYED) {
      state_ = 2;
      return 4;
    }
    if (flag == LOBBYAPI_FLAG_DOWN) {
      // The text is fetched and logged before Disconnect, which destroys the object it came from.
      const char* down = static_cast<const char*>(LOBBYAPI_getText(api_, lobbyCode("down")));
      log("CommLobby: the service is down: %s\n", down ? down : "");
      Disconnect(1);
      return 2;
    }
    // A connection refused for its certificate ends the attempt at once.
    if (flag == LOBBYAPI_FLAG_ENDED || passed(deadline_)) {
      if (flag != LOBBYAPI_FLAG_ENDED) log("CommLobby: the lobby did not answer in time\n");
      Disconnect(1);
      return 3;
    }
    return 1;
  }
  if (state_ == 0) return 0;
  // From state 2 onwards the connection's own status decides: "offl" or "term" ends the session,
  // whichever request was running.
  std::uint32_t s = LOBBYAPI_query(api_, lobbyCode("stat"));
  if (s == lobbyCode("offl") || s == lobbyCode("term")) {
    Disconnect(1);
    return 0;
  }
  return 4;
}

std::int32_t CommLobby_status() { return CommLobby_get()->status(); }

// Returns the status found before dispatching. Results 2 and 3 skip the dispatch, as the
// connection has already been torn down.
std::int32_t CommLobby::Service() {
  std::int32_t s = status();
  if (s == 1 || s == 4) Dispatch();
  return s;
}

void CommLobby::Dispatch() {
  if (api_) LOBBYAPI_dispatch(api_);
}

// Resuming without a session does no harm: lobbyTask sees status 0 and does nothing.
void CommLobby_resumeTask() { SYNCTASK_add(lobbyTask, 2, 0); }
void CommLobby_suspendTask() { SYNCTASK_remove(lobbyTask); }
void CommLobby_setMatchPlayed(std::int32_t flag) { CommLobby_get()->setMatchPlayed(flag); }

// Any status but 4 counts as lost and disconnects, including 1 while still connecting. Call it
// only after the connection has come up, or it ends the attempt.
bool CommLobby::lost() {
  if (status() == 4) return false;
  Disconnect(0);
  return true;
}

// Arms the shared capture for one command and sends it, discarding whatever reply was held or
// awaited before. Callers must have checked api_ and, where they use one, state_. A failed send
// closes the capture and leaves state_ unchanged.
bool CommLobby::sendCaptured(const char* command, const char* body) {
  std::uint32_t c = LOBBY_code(command);
  capture_.status = 0;
  capture_.command = c;
  if (LOBBYAPI_send(api_, c, body, captureReply, &capture_) < 0) {
    capture_.status = 2;
    return false;
  }
  return true;
}

// Allowed only in state 2, that is, connected but not logged in. If sending fails state_ stays 2,
// so the caller can try again.
bool CommLobby::Login(const char* name, const char* password, std::int32_t timeout) {
  if (state_ != 2 || !api_ || !name || !password) return false;
  std::snprintf(loginName_, sizeof loginName_, "%s", name);
  // Messages of a previous log-in are cleared, so LoginState can fill each empty slot from the new
  // account's reply.
  for (int i = 0; i < 10; ++i) quickMessages_[i][0] = 0, quickSet_[i] = false;
  char body[512] = "";
  TAGFIELD_setInt(body, sizeof body, "TOS", 1);
  TAGFIELD_setString(body, sizeof body, "NAME", name);
  TAGFIELD_setString(body, sizeof body, "PASS", password);
  TAGFIELD_setString(body, sizeof body, "MID", NETSTATUS_machineId());
  char tags[LOBBYAPI_BASE_BYTES];
  LOBBY_productTags(tags, sizeof tags);
  TAGFIELD_merge(body, sizeof body, tags);
  std::int32_t type = NETSTATUS_query(lobbyCode("type"));
  std::int32_t flag = 0, mask = 0;
  // Three bits of the link type are moved to other positions: 0x4 stays 0x4, 0x10 becomes 0x10000
  // and 0x8 becomes 0x20. A type of 0x14 therefore sends flag 0x10004 under mask 0x10024. Type -1
  // sets the three bits together, and type 1 sends zero for both fields.
  if (type != 1) {
    mask = 0x10024;
    flag = type == -1 ? 0x10024 : ((type & 0x4) ? 4 : 0) + ((type & 0x10) ? 0x10000 : 0) + ((type & 0x8) ? 0x20 : 0);
  }
  TAGFIELD_setInt(body, sizeof body, "HWFLAG", flag);
  TAGFIELD_setInt(body, sizeof body, "HWMASK", mask);
  bool sent = sendCaptured("auth", body);
  std::memset(body, 0, sizeof body);
  if (!sent) return false;
  deadline_ = deadlineAfter(timeout);
  state_ = 4;
  return true;
}

// Gives 1 while waiting, 10 once logged in, 8 on timeout, 9 if the connection is lost, 2 to 7 for
// a refusal or failed request, and 0 when no log-in is running. A timeout or refusal goes back to
// state 2, from which Login may be called again.
std::int32_t CommLobby::LoginState() {
  if (lost()) return 9;
  if (state_ >= 5) return 10;
  if (state_ != 4) return 0;
  std::uint32_t code = 0;
  if (capture_.status != 1) {
    if (!passed(deadline_)) return 1;
    capture_.status = 2;
    state_ = 2;
    return 8;
  }
  if (!capture_.take(lobbyCode("auth"), &code)) {
    state_ = 2;
    return 7;
  }
  if (code != 0) {
    state_ = 2;
    static const std::pair<const char*, int> kCodes[] = {{"pass", 2}, {"imst", 3}, {"logn", 4}, {"lock", 5}, {"blak", 6}};
    return codeResult(code, kCodes, 5, 7);
  }
  state_ = 5;
  const char* body = capture_.body;
  for (int i = 0; i < 10; ++i) {
    // A slot filled since Login was called keeps its text instead of taking the account's.
    if (quickMessages_[i][0]) continue;
    char tag[16];
    // Tags count from 1 while slots count from 0, so slot 0 reads QM1 and slot 9 reads QM10.
    std::snprintf(tag, sizeof tag, "QM%d", i + 1);
    TAGFIELD_getString(TAGFIELD_find(body, tag), quickMessages_[i], sizeof quickMessages_[i], "");
    quickSet_[i] = false;
  }
  InitializePersonas(TAGFIELD_find(body, "PERSONAS"));
  TAGFIELD_getString(TAGFIELD_find(body, "MAIL"), mail_, sizeof mail_, "");
  TAGFIELD_getString(TAGFIELD_find(body, "BORN"), born_, sizeof born_, "");
  TAGFIELD_getString(TAGFIELD_find(body, "GEND"), gend_, sizeof gend_, "");
  TAGFIELD_getString(TAGFIELD_find(body, "SPAM"), spam_, sizeof spam_, "");
  TAGFIELD_getString(TAGFIELD_find(body, "BUDDY"), buddyServer_, sizeof buddyServer_, "");
  TAGFIELD_getString(TAGFIELD_find(body, "TICKET"), buddyTicket_, sizeof buddyTicket_, "");
  // The reply contained the buddy ticket, so it is wiped. This must follow the last field read,
  // because body points into the same buffer.
  OPENSSL_cleanse(capture_.body, sizeof capture_.body);
  return 10;
}

// Needs a connection but no log-in and leaves state_ alone. It does use the shared capture, so it
// takes the place of any reply still awaited there.
bool CommLobby::LostPassword(const char* name, const char* mail, std::int32_t timeout) {
  if (!api_) return false;
  char body[256] = "";
  if (name) TAGFIELD_setString(body, sizeof body, "NAME", name);
  if (mail) TAGFIELD_setString(body, sizeof body, "MAIL", mail);
  LobbyRegion r = configuredRegion();
  TAGFIELD_setString(body, sizeof body, "FROM", r.from);
  TAGFIELD_setString(body, sizeof body, "LANG", r.lang);
  if (!sendCaptured("lost", body)) return false;
  deadline_ = deadlineAfter(timeout);
  return true;
}

std::int32_t CommLobby::LostPasswordState() {
  if (!api_ || lost()) return 0;
  std::uint32_t code = 0;
  if (capture_.status != 1) {
    // With no state_ value of its own, this request is tracked by the capture: 0 is still waiting,
    // and 2 means closed. Polling again after a result has been taken therefore gives 6, the same
    // as a timeout.
    if (capture_.status == 0 && !passed(deadline_)) return 1;
    capture_.status = 2;
    return 6;
  }
  // A request accepted with code 0 gives 7; the refusals in the table give 2 to 4, and an unlisted
  // code gives 5.
  if (!capture_.take(lobbyCode("lost"), &code)) return 5;
  if (code == 0) return 7;
  static const std::pair<const char*, int> kCodes[] = {{"mail", 2}, {"neml", 3}, {"uusr", 4}, {"imst", 4}};
  return codeResult(code, kCodes, 4, 5);
}

// Rebuilds the list of at most four names, each in a 64-byte row. The array is allocated once and
// reused by refreshes until Disconnect frees it. Null text leaves an empty list.
void CommLobby::InitializePersonas(const char* text) {
  if (!personas_) personas_ = new char[4][64]();
  mNumPersonas = 0;
  if (text) {
    char list[256] = "";
    TAGFIELD_getString(text, list, sizeof list, "");
    log("InitializePersonas: personalist '%s'\n", list);
    for (int i = 0; i < 4; ++i) {
      char item[64] = "";
      TAGFIELD_getListItem(text, item, sizeof item, "", i, ',');
      // The first empty item ends the list, so "a,b" stores two names and a gap would hide those
      // after it.
      if (!item[0]) break;
      log("InitializePersonas: %d '%s'\n", i, item);
      std::memcpy(personas_[i], item, sizeof item);
      ++mNumPersonas;
    }
  }
  log("InitializePersonas: mNumPersonas %d \n", mNumPersonas);
}

// The pointer leads into the persona array: a refresh or deletion can change its text, and
// Disconnect frees it. An index outside the list gives null.
const char* CommLobby::Persona(std::int32_t i) const {
  return personas_ && i >= 0 && i < mNumPersonas ? personas_[i] : nullptr;
}

const char* CommLobby::PersonaText() {
  return api_ ? static_cast<const char*>(LOBBYAPI_getText(api_, lobbyCode("pers"))) : nullptr;
}

// A refused reply is ignored, so the list already held stays in use.
void commLobbyPersonas(LobbyApi*, const LobbyEvent* event, void* user) {
  auto* lobby = static_cast<CommLobby*>(user);
  if (event->code != lobbyCode("user") || event->second != 0) return;
  char list[256] = "";
  TAGFIELD_getString(TAGFIELD_find(event->text, "PERSONAS"), list, sizeof list, "");
  lobby->log("PersonasCallback: '%s'\n", list);
  lobby->InitializePersonas(TAGFIELD_find(event->text, "PERSONAS"));
}

// Replies go to commLobbyPersonas rather than to the shared capture, so a refresh can run beside
// another request.
void CommLobby::RefreshPersonas() {
  if (!api_) return;
  char body[128] = "";
  TAGFIELD_setString(body, sizeof body, "NAME", static_cast<const char*>(LOBBYAPI_getText(api_, lobbyCode("acct"))));
  LOBBYAPI_send(api_, lobbyCode("user"), body, commLobbyPersonas, this);
}

// Possible only in state 5, after the log-in and before a persona is active.
bool CommLobby::SelectPersona(const char* name, std::int32_t timeout) {
  if (state_ != 5 || !api_ || !name) return false;
  char body[128] = "";
  TAGFIELD_setString(body, sizeof body, "PERS", name);
  if (!sendCaptured("pers", body)) return false;
  deadline_ = deadlineAfter(timeout);
  state_ = 6;
  return true;
}

// Gives 1 while waiting, 2 once the persona is active, 3 if the connection is lost, 7 on timeout
// and 4 to 6 on refusal. Failures return to state 5, so another persona can be tried.
std::int32_t CommLobby::SelectPersonaState() {
  if (lost()) return 3;
  if (state_ == 7) return 2;
  if (state_ != 6) return 0;
  std::uint32_t code = 0;
  if (capture_.status != 1) {
    if (!passed(deadline_)) return 1;
    capture_.status = 2;
    state_ = 5;
    return 7;
  }
  bool ok = capture_.take(lobbyCode("pers"), &code);
  if (!ok || code != 0) {
    state_ = 5;
    static const std::pair<const char*, int> kCodes[] = {{"lock", 4}, {"logn", 5}};
    return ok ? codeResult(code, kCodes, 2, 6) : 6;
  }
  // State 9 is the resting state in which rooms, searches, news and reports are accepted. Polling
  // again from here returns 0, so the caller has to act on the single result 2.
  state_ = 9;
  TAGFIELD_getString(TAGFIELD_find(capture_.body, "LKEY"), lkey_, sizeof lkey_, "");
  TAGFIELD_getString(TAGFIELD_find(capture_.body, "EX-tourney"), tourney_, sizeof tourney_, "");
  CreateLists();
  AdvertiseLocal();
  // The buddy service takes the lobby's one-use ticket for the chosen persona.
  char persona[64] = "";
  TAGFIELD_getString(TAGFIELD_find(capture_.body, "PERS"), persona, sizeof persona, "");
  // Each part must be present before the buddy log-in is tried. The ticket is wiped only if that
  // log-in starts; otherwise it remains for TakeBuddyTicket.
  if (buddyServer_[0] && buddyTicket_[0] && persona[0] &&
      BUDDY_login(buddyServer_, loginName_, persona, buddyTicket_, LOBBY_trust())) {
    log("SelectPersonaState: buddy log-in started\n");
    OPENSSL_cleanse(buddyTicket_, sizeof buddyTicket_);
  }
  return 2;
}

// Hands the ticket over once: the copy held here is wiped, so a second call returns false. A
// refused call leaves the outputs and the ticket untouched.
bool CommLobby::TakeBuddyTicket(char* server, int serverSize, char* ticket, int ticketSize) {
  if (!buddyTicket_[0] || !server || !ticket || serverSize <= 0 || ticketSize <= 0) return false;
  std::snprintf(server, static_cast<std::size_t>(serverSize), "%s", buddyServer_);
  std::snprintf(ticket, static_cast<std::size_t>(ticketSize), "%s", buddyTicket_);
  OPENSSL_cleanse(buddyTicket_, sizeof buddyTicket_);
  return true;
}

bool CommLobby::DelPersona(const char* name, std::int32_t timeout) {
  if (state_ != 5 || !api_ || !name) return false;
  char body[128] = "";
  TAGFIELD_setString(body, sizeof body, "PERS", name);
  if (!sendCaptured("dper", body)) return false;
  // The name is kept because DelPersonaState needs it to remove the right row once the reply has
  // come.
  std::snprintf(deleting_, sizeof deleting_, "%s", name);
  deadline_ = deadlineAfter(timeout);
  state_ = 8;
  return true;
}

std::int32_t CommLobby::DelPersonaState() {
  if (lost()) return 3;
  if (state_ != 8) return 0;
  std::uint32_t code = 0;
  if (capture_.status != 1) {
    if (!passed(deadline_)) return 1;
    capture_.status = 2;
    state_ = 5;
    return 5;
  }
  bool ok = capture_.take(lobbyCode("dper"), &code);
  // The fresh list is requested whether or not the deletion was accepted. Its reply comes through
  // a callback, so on success the row is also removed locally below.
  RefreshPersonas();
  state_ = 5;
  if (!ok || code != 0) return 4;
  for (int i = 0; i < mNumPersonas; ++i) {
    if (TEXT_compareNoCase(personas_[i], deleting_) != 0) continue;
    // Later rows move down to close the gap: removing row 1 of 4 copies rows 2 and 3 to 1 and 2,
    // and the count becomes 3.
    for (int j = i; j + 1 < mNumPersonas; ++j) std::memcpy(personas_[j], personas_[j + 1], 64);
    --mNumPersonas;
    break;
  }
  log("DelPersonaState: deleted '%s', mNumPersonas %d\n", deleting_, mNumPersonas);
  return 2;
}

bool CommLobby::RequestNews(std::int32_t timeout) {
  if (state_ != 9 || !news_[1] || !news_[1]->Request(timeout)) return false;
  state_ = 17;
  return true;
}

// Poll this only while a news request is running, since a result other than 1 puts state_ at 9.
// The connection is tested before news_[1] is read, because a disconnect deletes the news objects.
std::int32_t CommLobby::NewsState() {
  if (lost()) return 5;
  if (!news_[1]) return 0;
  std::int32_t s = news_[1]->State();
  // State() may have disconnected, which sets state_ to 0; without this test the next line would
  // overwrite it for a session that has ended.
  if (!api_) return s;
  state_ = s == 1 ? 17 : 9;
  return s;
}

// Finds one field of one line. Null means there is no such line, while an empty string means the
// line lacks the tag. Tags match without regard to case, and a value ends at a blank: in "NAME=map
// VERSION=3", tag VERSION gives "3".
const char* CommLobby::downloadField(std::int32_t i, const char* tag, char* out, int capacity) {
  if (!news_[1] || i < 0) return nullptr;
  const char* line = news_[1]->Line(i);
  if (!line) return nullptr;
  // The line's fields: a copy up to its line feed, read as tag-field text
  // with blanks between the fields.
  char copy[1024] = "";
  int n = 0;
  // Copying stops at the line feed because Line() returns the whole remaining text. A line is cut
  // at 1023 characters.
  while (line[n] && line[n] != '\n' && n + 1 < static_cast<int>(sizeof copy)) {
    copy[n] = line[n];
    ++n;
  }
  copy[n] = 0;
  out[0] = 0;
  for (char* p = copy; *p; ++p) {
    // A tag counts only at the start of a field, so NAME is not found inside "NICKNAME=x".
    bool start = p == copy || p[-1] == ' ' || p[-1] == '\t';
    std::size_t len = std::strlen(tag);
    // strnlen keeps the comparison inside the copy near its end. The equals sign is looked at only
    // after the whole tag has matched, so p[len] is still within the string.
    if (start && TEXT_compareNoCase(std::string(p, ::strnlen(p, len)).c_str(), tag) == 0 && p[len] == '=') {
      const char* v = p + len + 1;
      int k = 0;
      while (v[k] && v[k] != ' ' && v[k] != '\t' && k + 1 < capacity) out[k] = v[k], ++k;
      out[k] = 0;
      return out;
    }
  }
  return out;
}

// A last line without a line feed is counted as well: "a\nb" and "a\nb\n" both give 2.
std::int32_t CommLobby::DownloadCount() {
  if (!news_[1] || !news_[1]->Text()[0]) return 0;
  return news_[1]->LineCount() + (news_[1]->Text()[std::strlen(news_[1]->Text()) - 1] == '\n' ? 0 : 1);
}
// Name, version and URL have separate buffers, so the three can be held together for one line. The
// next call of the same method overwrites its own.
const char* CommLobby::DownloadName(std::int32_t i) {
  return downloadField(i, "NAME", downloadName_, sizeof downloadName_);
}
const char* CommLobby::DownloadVersion(std::int32_t i) {
  return downloadField(i, "VERSION", downloadVersion_, sizeof downloadVersion_);
}
const char* CommLobby::DownloadUrl(std::int32_t i) { return downloadField(i, "URL", downloadUrl_, sizeof downloadUrl_); }

// The report is sent and no result is polled: state_ stays 9, and the next request takes over the
// capture.
void CommLobby::ReportUser(const char* persona) {
  if (state_ != 9 || !api_ || !persona) return;
  char body[512] = "";
  // The product tags come first because building them empties the buffer.
  LOBBY_productTags(body, sizeof body);
  TAGFIELD_setString(body, sizeof body, "PERS", persona);
  sendCaptured("rept", body);
}

// True only where a test shows the link to be down. Bit 0x4 is tested before 0x2, so a type with
// both uses the "plug" query, as does -1, which has every bit set. A type with neither bit counts
// as up.
bool LOBBY_linkDown() {
  std::int32_t type = NETSTATUS_query(lobbyCode("type"));
  if (type == 1) return false;
  if (type & 0x4) return NETSTATUS_query(lobbyCode("plug")) != 1;
  if (type & 0x2) return static_cast<std::uint32_t>(NETSTATUS_query(lobbyCode("conn"))) == lobbyCode("-ton");
  return false;
}

// ---------------------------------------------------------------------------
// Rooms, users and chat.

namespace {

int byRoomName(void*, std::intptr_t, const void* a, const void* b) {
  return TEXT_compareNoCase(static_cast<const LobbyRoomRecord*>(a)->name, static_cast<const LobbyRoomRecord*>(b)->name);
}
// Swapping the operands turns the ascending comparison into a descending one. The ping is held as
// text here.
int byPingDescending(void*, std::intptr_t, const void* a, const void* b) {
  return TEXT_compareNoCase(static_cast<const LobbyUserEntry*>(b)->ping, static_cast<const LobbyUserEntry*>(a)->ping);
}
// Scores are compared rather than subtracted, since a difference such as 2000000000 minus
// -2000000000 would overflow 32 bits.
int byScoreDescending(void*, std::intptr_t, const void* a, const void* b) {
  std::int32_t x = static_cast<const LobbyRankRecord*>(a)->score, y = static_cast<const LobbyRankRecord*>(b)->score;
  return x < y ? 1 : x > y ? -1 : 0;
}

void chatHook(LobbyApi*, const LobbyEvent* event, void* user) { static_cast<CommLobby*>(user)->onMessage(event); }
void playHook(LobbyApi*, const LobbyEvent*, void* user) { static_cast<CommLobby*>(user)->onPlay(); }

// The range check and cast shared by the list readers. The cast is unchecked, so R must be the
// record type of that list's channel; the callers test list->rooms for this.
template <typename R>
const R* entry(const CommLobbyList* list, std::int32_t i) {
  if (!list || !list->view || i < 0 || i >= LISTVIEW_visible(list->view)) return nullptr;
  return static_cast<const R*>(LISTVIEW_at(list->view, i));
}

}  // namespace

// Rebuilds the live lists for a chosen persona. The slot number serves both as the index into
// mLists and as the channel given to the connection.
void CommLobby::CreateLists() {
  if (!api_) return;
  DestroyLists();
  static const struct {
    int slot;
    ListComparator order;
  } kSlots[] = {{0, byRoomName}, {1, byPingDescending}, {2, byScoreDescending}, {4, byScoreDescending}};
  for (const auto& k : kSlots) {
    mLists[k.slot] = LOBBYAPI_createList(api_, k.slot, nullptr, nullptr);
    LISTVIEW_setOrder(mLists[k.slot], nullptr, 0, k.order);
  }
  LOBBYAPI_setHook(api_, 1, chatHook, this);
  LOBBYAPI_setHook(api_, 4, playHook, this);
  // The subscription to rooms, users and messages goes out last, when the lists and hooks that
  // receive them are in place.
  LOBBYAPI_send(api_, lobbyCode("sele"), "ROOMS=1\nUSERS=1\nMESGS=1", nullptr, nullptr);
}

void CommLobby::DestroyLists() {
  // Snapshot lists own their views and release them through the connection, so they are deleted
  // here while api_ still exists.
  for (int i = 0; i < 3; ++i) DestroySnapshotList(i);
  for (int slot = 0; slot < 8; ++slot) {
    if (mLists[slot] && api_) LOBBYAPI_destroyList(api_, slot, mLists[slot]);
    mLists[slot] = nullptr;
  }
  // The lists handed to callers keep their address but lose their view, so the readers below
  // answer as for an empty list.
  roomList_.view = userList_.view = nullptr;
  roomList_.peeked[0] = 0;
}

// The view is taken from mLists on each call, so call this again after the lists have been
// rebuilt.
CommLobbyList* CommLobby::roomList() {
  roomList_.owner = this;
  roomList_.rooms = true;
  roomList_.view = mLists[0];
  return &roomList_;
}

CommLobbyList* CommLobby::userList() {
  userList_.owner = this;
  userList_.view = mLists[1];
  return &userList_;
}

// More than a pointer test: it calls LISTVIEW_refresh, and a zero from that counts as not valid.
bool LOBBYLIST_isValid(CommLobbyList* list) { return list && list->view && LISTVIEW_refresh(list->view) != 0; }
std::int32_t LOBBYLIST_count(const CommLobbyList* list) {
  return list && list->view ? LISTVIEW_visible(list->view) : 0;
}
const char* LOBBYLIST_roomName(const CommLobbyList* list, std::int32_t i) {
  const auto* r = list && list->rooms ? entry<LobbyRoomRecord>(list, i) : nullptr;
  return r ? r->name : "";
}
std::int32_t LOBBYLIST_roomUsers(const CommLobbyList* list, std::int32_t i) {
  const auto* r = list && list->rooms ? entry<LobbyRoomRecord>(list, i) : nullptr;
  return r ? r->users : 0;
}
namespace {
// Refuses a room list, whose records have another layout, so the user readers fall back to their
// defaults for it.
const LobbyUserEntry* userAt(const CommLobbyList* list, std::int32_t i) {
  return list && !list->rooms ? entry<LobbyUserEntry>(list, i) : nullptr;
}
}  // namespace
const char* LOBBYLIST_userName(const CommLobbyList* list, std::int32_t i) {
  const auto* u = userAt(list, i);
  return u ? u->name : "";
}
bool LOBBYLIST_isOwn(const CommLobbyList* list, std::int32_t i) {
  const auto* u = userAt(list, i);
  return u && (u->flags & LOBBY_USER_OWN);
}
std::int32_t LOBBYLIST_userRank(const CommLobbyList* list, std::int32_t i) {
  const auto* u = userAt(list, i);
  return u ? u->rank : 0;
}
// A missing user reads as 1000. Otherwise the leading digits are taken, so "45ms" gives 45 and
// empty text gives 0. Stopping at 100000 keeps the number below 1000000, clear of overflow.
std::int32_t LOBBYLIST_userPing(const CommLobbyList* list, std::int32_t i) {
  const auto* u = userAt(list, i);
  if (!u) return 1000;
  std::int32_t ms = 0;
  for (const char* p = u->ping; *p >= '0' && *p <= '9' && ms < 100000; ++p) ms = ms * 10 + (*p - '0');
  return ms;
}
bool LOBBYLIST_userStats(const CommLobbyList* list, std::int32_t i, std::int32_t stats[16]) {
  const auto* u = userAt(list, i);
  if (!u) return false;
  std::memcpy(stats, u->stats, sizeof u->stats);
  return true;
}
// The address in the record is passed through the owner's FirewallLocate rather than returned
// directly; 0 means no such user.
std::uint32_t LOBBYLIST_userAddress(const CommLobbyList* list, std::int32_t i) {
  const auto* u = userAt(list, i);
  return u ? list->owner->FirewallLocate(u->name, u->address) : 0;
}
// Returns the row of the first match, ignoring case, or -1 for no match, a null name or a room
// list.
std::int32_t LOBBYLIST_findByName(const CommLobbyList* list, const char* name) {
  if (!name) return -1;
  for (std::int32_t i = 0; i < LOBBYLIST_count(list); ++i) {
    const auto* u = userAt(list, i);
    if (u && TEXT_compareNoCase(u->name, name) == 0) return i;
  }
  return -1;
}
// Safe to call repeatedly for the highlighted room: a request goes out only when the name changes.
// An empty name sends nothing but clears the memory, so the same room can be asked for again.
void LOBBYLIST_peekRoom(CommLobbyList* list, const char* name) {
  if (!list) return;
  if (!name || !name[0]) {
    list->peeked[0] = 0;
    return;
  }
  // Only as many characters are compared as peeked can hold, so an overlong name still matches its
  // shortened copy.
  if (std::strncmp(list->peeked, name, sizeof list->peeked - 1) == 0) return;
  std::snprintf(list->peeked, sizeof list->peeked, "%s", name);
  if (!list->owner || !list->owner->Api()) return;
  char body[96] = "";
  TAGFIELD_setString(body, sizeof body, "NAME", name);
  LOBBYAPI_send(list->owner->Api(), lobbyCode("peek"), body, nullptr, nullptr);
}

// The reply of a request in its waiting state: 0 once taken (*ok, *code;
// back to state 9), -1 in another state, 1 while waiting, timedOut at the
// deadline.
std::int32_t CommLobby::takeReply(std::int32_t waiting, const char* command, std::int32_t timedOut, bool* ok,
                                  std::uint32_t* code) {
  if (state_ != waiting) return -1;
  if (capture_.status != 1) {
    if (!passed(deadline_)) return 1;
    capture_.status = 2;
    state_ = 9;
    return timedOut;
  }
  *ok = capture_.take(LOBBY_code(command), code);
  state_ = 9;
  return 0;
}

// Null names and passwords are sent as empty fields, not left out. State 10 marks the move as
// running until MoveRoomState takes the reply.
bool CommLobby::MoveRoom(const char* name, const char* password, std::int32_t timeout) {
  if (state_ != 9 || !api_) return false;
  char body[160] = "";
  TAGFIELD_setString(body, sizeof body, "NAME", name ? name : "");
  TAGFIELD_setString(body, sizeof body, "PASS", password ? password : "");
  if (!sendCaptured("move", body)) return false;
  deadline_ = deadlineAfter(timeout);
  state_ = 10;
  return true;
}

// Gives 1 while waiting, 2 once moved, 3 for the refusal "pass", 4 for another failure, 5 on
// timeout and 6 if the connection is lost.
std::int32_t CommLobby::MoveRoomState() {
  if (!api_) return 0;
  if (lost()) return 6;
  bool ok = false;
  std::uint32_t code = 0;
  if (std::int32_t r = takeReply(10, "move", 5, &ok, &code); r != 0) return r < 0 ? 0 : r;
  if (ok && code == 0) {
    // Forgetting the peeked room lets the next peek send a request even for the same name.
    roomList_.peeked[0] = 0;
    return 2;
  }
  return ok && code == lobbyCode("pass") ? 3 : 4;
}

bool CommLobby::CreateRoom(const char* name, const char* password, std::int32_t timeout, std::int32_t capacity,
                           bool ignoreExisting, bool nameCheck) {
  if (state_ != 9 || !api_ || !name) return false;
  char body[256] = "";
  TAGFIELD_setString(body, sizeof body, "NAME", name);
  // An empty password is left out here, whereas MoveRoom sends the field empty.
  if (password && password[0]) TAGFIELD_setString(body, sizeof body, "PASS", password);
  TAGFIELD_setString(body, sizeof body, "DESC", "None");
  if (ignoreExisting) TAGFIELD_setInt(body, sizeof body, "IGNEXIST", 1);
  if (nameCheck) TAGFIELD_setInt(body, sizeof body, "NAMECHECK", 1);
  TAGFIELD_setInt(body, sizeof body, "CAP", capacity);
  if (!sendCaptured("room", body)) return false;
  deadline_ = deadlineAfter(timeout);
  state_ = 11;
  return true;
}

std::int32_t CommLobby::CreateRoomState() {
  if (!api_) return 0;
  if (lost()) return 8;
  bool ok = false;
  std::uint32_t code = 0;
  if (std::int32_t r = takeReply(11, "room", 7, &ok, &code); r != 0) return r < 0 ? 0 : r;
  if (ok && code == 0) {
    // One more dispatch lets updates that have already arrived be handled before the caller acts
    // on the new room.
    LOBBYAPI_dispatch(api_);
    roomList_.peeked[0] = 0;
    return 2;
  }
  static const std::pair<const char*, int> kCodes[] = {{"filt", 4}, {"full", 5}, {"dupl", 6}};
  // Refusals "filt", "full" and "dupl" give 4, 5 and 6; other codes and an unusable reply give 3.
  return ok ? codeResult(code, kCodes, 3, 3) : 3;
}

// No reply is captured and state_ is not checked, so chat can be sent while another request is
// waiting. A user name makes the message private.
bool CommLobby::SendChat(const char* user, const char* text) {
  if (!api_ || !text) return false;
  char body[1200] = "";
  TAGFIELD_setString(body, sizeof body, "TEXT", text);
  if (user && user[0]) TAGFIELD_setString(body, sizeof body, "PRIV", user);
  return LOBBYAPI_send(api_, lobbyCode("mesg"), body, nullptr, nullptr) >= 0;
}

// Sorts an incoming message into challenge text or chat. Chat has a single slot, so a new message
// replaces one that has not been taken yet.
void CommLobby::onMessage(const LobbyEvent* event) {
  if (!event || event->kind != 1 || !event->text) return;
  std::uint32_t f = event->second;
  bool priv = event->code == lobbyCode("priv");
  char sender[64] = "", text[1024] = "";
  TAGFIELD_getString(TAGFIELD_find(event->text, "N"), sender, sizeof sender, "");
  TAGFIELD_getString(TAGFIELD_find(event->text, "T"), text, sizeof text, "");
  // Challenge lines are for the challenge exchange, never shown as chat; this
  // client's own copies are ignored.
  if (priv && (f & 0x40000000u)) {
    if (f & LOBBY_USER_OWN) return;
    log("*** Callenge received *** %s\n", text);
    onChallengeText(sender, text);
    return;
  }
  // The broadcast test comes first, so a broadcast sent by this client is still reported as a
  // broadcast, not as its own chat.
  std::int32_t kind;
  if ((f & 0x2) || (f & 0x2000) || event->code == lobbyCode("cast"))
    kind = kBroadcast;
  else if (f & LOBBY_USER_OWN)
    kind = priv ? kOwnPrivate : kOwnChat;
  else
    kind = priv ? kOthersPrivate : kOthersChat;
  // Sender and text are each limited to 79 characters for display, so longer chat is cut.
  std::snprintf(msgSender_, sizeof msgSender_, "%.79s", sender);
  std::snprintf(msgText_, sizeof msgText_, "%.79s", text);
  msgKind_ = kind;
  msgWaiting_ = true;
  log("%s: %s\n", msgSender_, msgText_);
}

// The message is used up even if some outputs are null, so ask for everything needed in one call.
bool CommLobby::TakeMessage(char* sender, int senderSize, char* text, int textSize, std::int32_t* kind) {
  if (!msgWaiting_) return false;
  if (sender && senderSize > 0) std::snprintf(sender, static_cast<std::size_t>(senderSize), "%s", msgSender_);
  if (text && textSize > 0) std::snprintf(text, static_cast<std::size_t>(textSize), "%s", msgText_);
  if (kind) *kind = msgKind_;
  msgWaiting_ = false;
  return true;
}

// Compares names ignoring case and white space anywhere, so "Red Fox" equals " redfox". A null on
// either side is no match, even against another null.
bool LOBBY_compareLoose(const char* a, const char* b) {
  if (!a || !b) return false;
  for (;;) {
    while (*a && std::isspace(static_cast<unsigned char>(*a))) ++a;
    while (*b && std::isspace(static_cast<unsigned char>(*b))) ++b;
    // The unsigned char casts are required: the ctype functions are undefined for negative values,
    // which a plain char may hold for non-ASCII letters.
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
    if (!*a) return true;
    ++a;
    ++b;
  }
}

// Mode 0 searches with "onln" and mode 1 with "user"; another mode repeats the previous kind, or
// uses "onln" if there was none. The kind is remembered because the reply must match it.
bool CommLobby::FindUser(const char* name, std::int32_t mode, std::int32_t timeout) {
  if (state_ != 9 || !api_ || !name) return false;
  if (mode == 0) findKind_ = lobbyCode("onln");
  else if (mode == 1) findKind_ = lobbyCode("user");
  if (findKind_ == 0) findKind_ = lobbyCode("onln");
  char body[96] = "";
  TAGFIELD_setString(body, sizeof body, "PERS", name);
  char kind[5];
  LOBBY_codeText(findKind_, kind);
  if (!sendCaptured(kind, body)) return false;
  deadline_ = deadlineAfter(timeout);
  state_ = 19;
  return true;
}

// Gives 1 while waiting, 2 when found_ has been filled, 3 for the codes "imst", "uusr" and "iper",
// 4 for another failure, 5 on timeout and 6 if the connection is lost.
std::int32_t CommLobby::FindUserState() {
  if (lost()) return 6;
  bool ok = false;
  std::uint32_t code = 0;
  char kind[5];
  LOBBY_codeText(findKind_, kind);
  if (std::int32_t r = takeReply(19, kind, 5, &ok, &code); r != 0) return r < 0 ? 0 : r;
  if (!ok) return 4;
  if (code == lobbyCode("imst") || code == lobbyCode("uusr") || code == lobbyCode("iper")) return 3;
  if (code != 0) return 4;
  found_ = LobbyUserRecord{};
  const char* b = capture_.body;
  // The two commands answer with different tags for the same facts, so each field below picks its
  // tag by the kind of search.
  bool online = findKind_ == lobbyCode("onln");
  TAGFIELD_getString(TAGFIELD_find(b, online ? "M" : "NAME"), found_.name, sizeof found_.name, "");
  // If the reply has no persona, the name just read is used in its place.
  TAGFIELD_getString(TAGFIELD_find(b, online ? "N" : "PERS"), found_.persona, sizeof found_.persona, found_.name);
  if (!online) TAGFIELD_getString(TAGFIELD_find(b, "ROOM"), found_.room, sizeof found_.room, "");
  found_.address = TAGFIELD_getAddress(TAGFIELD_find(b, online ? "A" : "ADDR"), 0);
  TAGFIELD_unpack(found_.stats, TAGFIELD_find(b, online ? "S" : "STAT"), sizeof found_.stats, "llllllllllllllll");
  found_.valid = true;
  found_.isMe = LOBBY_compareLoose(static_cast<const char*>(LOBBYAPI_getText(api_, lobbyCode("pers"))), found_.persona);
  return 2;
}

// ---------------------------------------------------------------------------
// Ranking snapshots.

SnapshotList::SnapshotList(LobbyApi* api, int channel) : channel_(channel), api_(api) {
  view_ = LOBBYAPI_createList(api, channel, nullptr, nullptr);
  LISTVIEW_setOrder(view_, nullptr, 0, nullptr);
}

// Uses the connection it was made with, so it must be deleted before that LobbyApi is destroyed;
// Disconnect keeps this order.
SnapshotList::~SnapshotList() {
  if (view_) LOBBYAPI_destroyList(api_, channel_, view_);
}

// Records how many rows the reply announces. A refusal expects none, so it can finish with an
// empty list instead of being waited on.
void snapReply(LobbyApi*, const LobbyEvent* event, void* user) {
  auto* list = static_cast<SnapshotList*>(user);
  list->done_ = true;
  list->expected_ = event->second == 0 ? TAGFIELD_getInt(TAGFIELD_find(event->text, "RANGE"), 0) : 0;
}

int SNAPLIST_request(SnapshotList* list, std::int32_t index, std::int32_t start, std::int32_t range) {
  if (!list) return -1;
  // Cleared before sending, so SNAPLIST_complete cannot answer from an earlier request's result.
  list->expected_ = 0;
  list->done_ = false;
  char body[128] = "";
  TAGFIELD_setInt(body, sizeof body, "INDEX", index);
  TAGFIELD_setInt(body, sizeof body, "CHAN", list->channel_);
  TAGFIELD_setInt(body, sizeof body, "START", start);
  TAGFIELD_setInt(body, sizeof body, "RANGE", range);
  return LOBBYAPI_send(list->api_, lobbyCode("snap"), body, snapReply, list);
}

bool SNAPLIST_refresh(SnapshotList* list) { return list && list->view() && LISTVIEW_refresh(list->view()) != 0; }

std::int32_t SNAPLIST_count(const SnapshotList* list) { return list && list->view() ? LISTVIEW_count(list->view()) : 0; }

// Fills a fresh record from one row. On false the caller's record is left as it was.
bool SNAPLIST_entry(const SnapshotList* list, std::int32_t row, LobbyUserRecord* record) {
  if (!list || !list->view() || !record || row < 0 || row >= SNAPLIST_count(list)) return false;
  const auto* r = static_cast<const LobbyRankRecord*>(LISTVIEW_at(list->view(), row));
  if (!r) return false;
  *record = LobbyUserRecord{};
  TAGFIELD_unpack(record->stats, r->stats, sizeof record->stats, "llllllllllllllll");
  record->score = r->score;
  record->rank = r->rank;
  std::snprintf(record->persona, sizeof record->persona, "%s", r->name);
  record->valid = true;
  if (CommLobby* lobby = CommLobby_get(); lobby && lobby->Api())
    record->isMe = LOBBY_compareLoose(static_cast<const char*>(LOBBYAPI_getText(lobby->Api(), lobbyCode("pers"))), r->name);
  return true;
}

// Complete needs both the reply and the rows it announced: with RANGE 100 and 60 rows present it
// is still false.
bool SNAPLIST_complete(const SnapshotList* list) {
  return list && list->done_ && SNAPLIST_count(list) == list->expected_;
}

// Index 0 to 2 uses channel 4 to 6. The client keeps ownership, and the pointer stays valid until
// the same index is created again or the lists are destroyed.
SnapshotList* CommLobby::CreateSnapshotList(std::int32_t index) {
  if (!api_ || index < 0 || index > 2) return nullptr;
  DestroySnapshotList(index);
  int channel = 4 + index;
  // CreateLists puts a score list on channel 4, so a snapshot with index 0 has to release that
  // list before taking the channel.
  if (mLists[channel]) {
    LOBBYAPI_destroyList(api_, channel, mLists[channel]);
    mLists[channel] = nullptr;
  }
  snaps_[index] = new SnapshotList(api_, channel);
  return snaps_[index];
}

void CommLobby::DestroySnapshotList(std::int32_t index) {
  if (index < 0 || index > 2 || !snaps_[index]) return;
  delete snaps_[index];
  snaps_[index] = nullptr;
}
