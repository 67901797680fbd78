/*
 * Runs the lobby on a single poll loop that carries the TLS connections of the lobby and buddy
 * services and the plain ones of the file service. Each lobby frame goes to handle, which takes a
 * session from stage 0 (new) through 1 (key sent) to 2 (logged in) and passes room, chat and match
 * requests to lobbyRequest. Answers to the sender go into out, while frames for other members wait
 * in outbox_ until the loop collects them by session id. A member enters online_ only by selecting
 * a persona, and rooms, chat and pairing depend on that entry. The handlers share this state
 * without locks, so a slow handler delays every connection.
 */
#include "tools/lobby/lobbyserver.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <list>
#include <memory>
#include <sstream>
#include <vector>

#include "online/lobby/lobbyframe.h"
#include "online/lobby/lobbytls.h"
#include "online/lobby/tagfield.h"
#include "tools/lobby/buddyserver.h"
#include "tools/lobby/httpserver.h"
#include "tools/lobby/serverfields.h"

namespace {

// Ten failures for one name inside the window lock it for kLockMs. countFailure applies both
// values and locked ends the lock.
constexpr std::uint64_t kFailureWindowMs = 10 * 60 * 1000;
constexpr std::uint64_t kLockMs = 10 * 60 * 1000;
constexpr int kLockFailures = 10;
constexpr std::uint64_t kKeepAliveMs = 20000;

using lobbysrv::field;
using lobbysrv::lower;
using lobbysrv::setField;
using lobbysrv::steadyMs;

// A string made only of blanks gives an empty one; in that case a is npos and substr must not be
// called with it.
std::string trim(const std::string& s) {
  std::size_t a = s.find_first_not_of(" \t\r\n"), b = s.find_last_not_of(" \t\r\n");
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

std::string setInt(std::string record, const char* name, std::int32_t value) {
  return setField(std::move(record), name, std::to_string(value));
}

}  // namespace

// Paths are taken relative to the folder of the ini file, not the working directory: for
// "/etc/kova/lobby.ini", DATA=store becomes "/etc/kova/store". A file that cannot be opened is no
// error by itself; the loop does not run and the values already in c go through the checks below.
// When a key is repeated, the last one counts.
bool LOBBYSERVER_readConfig(const std::string& file, LobbyServerConfig* c, std::string* why) {
  std::string folder = file.find('/') == std::string::npos ? "." : file.substr(0, file.rfind('/'));
  c->data = folder;
  std::ifstream in(file);
  std::string line;
  int number = 0;
  while (in && std::getline(in, line)) {
    ++number;
    line = trim(line);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    // Only the first '=' splits the line, so a value may contain more of them. A '#' or ';' marks
    // a comment only at the start of a line.
    std::size_t eq = line.find('=');
    if (eq == std::string::npos) {
      if (why) *why = file + ":" + std::to_string(number) + ": expected KEY=value";
      return false;
    }
    std::string key = trim(line.substr(0, eq)), value = trim(line.substr(eq + 1));
    if (key == "LISTEN") c->listen = value;
    else if (key == "PORT") c->port = std::atoi(value.c_str());
    else if (key == "DATA") c->data = value.empty() || value[0] == '/' ? value : folder + "/" + value;
    else if (key == "CERT") c->cert = value;
    else if (key == "KEY") c->key = value;
    else if (key == "DOWN_TEXT") c->downText = value;
    else if (key == "BUDDY_PORT") c->buddyPort = std::atoi(value.c_str());
    else if (key == "HTTP_PORT") c->httpPort = std::atoi(value.c_str());
    else if (key == "PUBLIC_HOST") c->publicHost = value;
    else {
      if (why) *why = file + ":" + std::to_string(number) + ": unknown key " + key;
      return false;
    }
  }
  if (c->port <= 0 || c->port > 65535) {
    if (why) *why = file + ": PORT must be 1 to 65535";
    return false;
  }
  // atoi turns text that is no number into 0, which switches these two services off, whereas for
  // PORT the check above refuses it.
  if (c->buddyPort < 0 || c->buddyPort > 65535 || c->httpPort < 0 || c->httpPort > 65535) {
    if (why) *why = file + ": BUDDY_PORT and HTTP_PORT must be 0 (off) to 65535";
    return false;
  }
  if (c->publicHost.empty()) c->publicHost = c->listen;
  if (c->data.empty()) c->data = ".";
  // An empty CERT or KEY falls into the data folder, but a relative one is taken from the ini
  // file's folder. This has to follow the DATA fallback, because it builds on the final value of
  // c->data.
  if (c->cert.empty()) c->cert = c->data + "/lobby-cert.pem";
  else if (c->cert[0] != '/') c->cert = folder + "/" + c->cert;
  if (c->key.empty()) c->key = c->data + "/lobby-key.pem";
  else if (c->key[0] != '/') c->key = folder + "/" + c->key;
  return true;
}

// An empty clock falls back to steadyMs; a test can pass its own to control locks, delays and
// waiting times. The buddy service is built after that choice so that both run on the same clock.
LobbyServer::LobbyServer(LobbyServerConfig config, LobbyAccounts* accounts, Clock clock)
    : config_(std::move(config)), accounts_(accounts), clock_(clock ? std::move(clock) : Clock(steadyMs)) {
  if (config_.publicHost.empty()) config_.publicHost = config_.listen;
  buddy_ = std::make_unique<BuddyServer>(config_.data, accounts_, clock_);
  loadRooms();
}

// Defined here, where buddyserver.h is included, because destroying buddy_ needs the complete
// BuddyServer type.
LobbyServer::~LobbyServer() = default;

void LobbyServer::setLog(std::function<void(const std::string&)> log) {
  log_ = log;
  buddy_->setLog(std::move(log));
}

// ---------------------------------------------------------------------------
// Rooms, users and chat.

namespace {
// These are bits of the F, RF and FLAGS fields. kPrivateFlag and kLockedFlag share one value
// without clashing, because the first is used on messages and the second on rooms.
constexpr std::uint32_t kOwnFlag = 0x200000;
constexpr std::uint32_t kPrivateFlag = 0x10000;
constexpr std::uint32_t kLockedFlag = 0x10000;
constexpr int kMaxCapacity = 200;
constexpr std::uint32_t kChallengeFlag = 0x40000000;
// The quick-match kind the game asks for.
constexpr std::int32_t kQuickKind = 48;

// A room name: 4 to 31 printable characters without blanks or '='; the
// channel digit, the type digit and an underscore first.
bool validRoomName(const std::string& n) {
  // The length test comes first so that the fixed positions exist. "41_Main" passes, "61_Main"
  // fails on its first digit, and "41_A B" fails in the loop below because of the blank.
  if (n.size() < 4 || n.size() > 31 || n[0] < '1' || n[0] > '5' || !std::isdigit(static_cast<unsigned char>(n[1])) ||
      n[2] != '_')
    return false;
  for (char c : n)
    if (c <= ' ' || c > '~' || c == '=' || c == ',') return false;
  return true;
}

// The flags are formatted into a small buffer of their own and then joined to the record by a line
// break, which is left out when the record is still empty.
std::string setFlags(std::string record, const char* name, std::uint32_t flags) {
  char text[64] = "";
  TAGFIELD_setFlags(text, sizeof text, name, flags);
  return record + (record.empty() ? "" : "\n") + text;
}
}  // namespace

// Runs in the constructor, before a caller can install a log with setLog. A bad or repeated line
// is reported and skipped, and the rest still load. Names are compared without regard to case, the
// same rule the "room" request applies to new rooms.
void LobbyServer::loadRooms() {
  std::ifstream in(config_.data + "/rooms.txt");
  if (!in) {
    say("no " + config_.data + "/rooms.txt: the lobby starts without standing rooms");
    return;
  }
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    line = trim(line);
    if (line.empty() || line[0] == '#') continue;
    bool known = false;
    for (const auto& [id, r] : rooms_) known = known || lower(r.name) == lower(line);
    if (!validRoomName(line) || known) {
      say("rooms.txt:" + std::to_string(number) + ": skipped '" + line + "' (invalid or listed twice)");
      continue;
    }
    LobbyRoom r;
    r.id = nextRoomId_++;
    r.name = line;
    rooms_[r.id] = r;
  }
}

// Hands over the waiting frames and removes the entry, so a frame is delivered once and an idle
// session keeps no empty list.
std::vector<LobbyReply> LobbyServer::takeOutbox(int sessionId) {
  auto it = outbox_.find(sessionId);
  if (it == outbox_.end()) return {};
  std::vector<LobbyReply> frames = std::move(it->second);
  outbox_.erase(it);
  return frames;
}

// Queues rather than writes, since the receiver's connection belongs to the loop in serve. The due
// time of 0 makes the frame ready as soon as it is collected.
void LobbyServer::send(int sessionId, std::uint32_t command, const std::string& body) {
  outbox_[sessionId].push_back(LobbyReply{command, 0, body, 0});
}

void LobbyServer::toRoom(int room, int except, std::uint32_t command, const std::string& body) {
  auto it = rooms_.find(room);
  if (it == rooms_.end()) return;
  for (int id : it->second.members)
    if (id != except) send(id, command, body);
}

// Reaches the members in online_, so a connection that has logged in but selected no persona gets
// nothing. The member whose request caused the news is included.
void LobbyServer::toEveryone(std::uint32_t command, const std::string& body) {
  for (const auto& [id, m] : online_) send(id, command, body);
}

std::string LobbyServer::roomText(const LobbyRoom& r) const {
  std::string t = setInt("", "I", r.id);
  t = setField(t, "N", r.name);
  t = setField(t, "H", r.created ? "user" : "lobby");
  t = setInt(t, "T", static_cast<std::int32_t>(r.members.size()));
  t = setInt(t, "L", r.capacity);
  return setFlags(t, "F", r.locked ? kLockedFlag : 0);
}

// Builds the ranking anew from the accounts at each call, so it always reflects their current
// standings. A persona without a stored standing stays in the list with empty stats, which callers
// take as the sign to leave the statistics field out.
std::vector<LobbyServer::Standing> LobbyServer::standings() const {
  std::vector<Standing> all;
  for (const auto& [key, account] : accounts_->all())
    for (const std::string& p : account.personas) {
      Standing st;
      st.persona = p;
      auto it = account.standings.find(p);
      if (it != account.standings.end()) {
        st.score = it->second.score;
        // The packed form of 16 numbers: 8 hex digits each (two's complement).
        char packed[16 * 8 + 1];
        // Each snprintf writes 8 digits and a NUL that the next one overwrites; the last NUL lands
        // at index 128, the end of the array. For example 10 becomes "0000000a" and -1 becomes
        // "ffffffff".
        for (int i = 0; i < 16; ++i)
          std::snprintf(packed + 8 * i, 9, "%08x", static_cast<std::uint32_t>(it->second.stats[i]));
        st.stats = packed;
      }
      all.push_back(st);
    }
  // Highest score first, then by name; a persona without a score of 1 or more has no rank.
  std::stable_sort(all.begin(), all.end(), [](const Standing& a, const Standing& b) {
    return a.score != b.score ? a.score > b.score : lower(a.persona) < lower(b.persona);
  });
  // Ranks follow the sorted position, so equal scores still get different ranks: scores 50, 50 and
  // 0 give 1, 2 and 0. Scores of 1 or more sort ahead of the others, which keeps the ranks free of
  // gaps.
  for (std::size_t i = 0; i < all.size(); ++i) all[i].rank = all[i].score >= 1 ? static_cast<std::int32_t>(i) + 1 : 0;
  return all;
}

// Sorts the whole ranking to find one persona, since the rank exists only as a place in that
// order. An unknown persona gets a standing that carries just its name.
LobbyServer::Standing LobbyServer::standing(const std::string& persona) const {
  for (const Standing& st : standings())
    if (lower(st.persona) == lower(persona)) return st;
  Standing none;
  none.persona = persona;
  return none;
}

// The id must be in online_, as at() throws otherwise. The flag own marks the line that describes
// the receiver itself, so the same member is described differently to itself and to others.
std::string LobbyServer::userText(int id, bool own) const {
  const LobbyMember& m = online_.at(id);
  std::string t = setInt("", "I", id);
  t = setField(t, "N", m.persona);
  t = setFlags(t, "F", own ? kOwnFlag : 0);
  char address[32] = "";
  TAGFIELD_setAddress(address, sizeof address, "A", m.address);
  t += std::string("\n") + address;
  t = setField(t, "P", "---");
  const Standing st = standing(m.persona);
  t = setInt(t, "R", st.rank);
  if (!st.stats.empty()) t = setField(t, "S", st.stats);
  auto room = rooms_.find(m.room);
  return setInt(t, "T", room == rooms_.end() ? 0 : static_cast<std::int32_t>(room->second.members.size()));
}

// The member's own line: persona, flags and current room.
std::string LobbyServer::whoText(int id) {
  const LobbyMember& m = online_.at(id);
  std::string who = setField("", "N", m.persona);
  who = setFlags(who, "F", kOwnFlag);
  who = setInt(who, "RI", m.room);
  if (m.room >= 0 && rooms_.count(m.room)) {
    const LobbyRoom& r = rooms_.at(m.room);
    who = setInt(who, "RT", static_cast<std::int32_t>(r.members.size()));
    who = setField(who, "R", r.name);
    who = setFlags(who, "RF", r.locked ? kLockedFlag : 0);
  }
  return who;
}

// Moves a member from its room into another (-1: none), answering command
// with the new room, and tells both rooms and the lobby.
void LobbyServer::moveTo(int id, int room, std::uint32_t command, std::vector<LobbyReply>* out) {
  LobbyMember& m = online_.at(id);
  int left = m.room;
  if (left >= 0 && rooms_.count(left)) {
    LobbyRoom& old = rooms_[left];
    // The member leaves the set before anyone is told, so the counts sent below no longer include
    // it.
    old.members.erase(id);
    toRoom(left, id, LOBBY_code("+usr"), setInt(setInt("", "I", id), "T", static_cast<std::int32_t>(old.members.size())));
    if (old.created && old.members.empty()) {
      toEveryone(LOBBY_code("+rom"), setInt("", "I", left));
      rooms_.erase(left);
    } else {
      toEveryone(LOBBY_code("+rom"), roomText(old));
    }
  }
  m.room = room;
  std::string r;
  if (room >= 0) {
    LobbyRoom& now = rooms_[room];
    // Joining comes before the messages, so the count in "+rom" and in the reply already includes
    // the newcomer.
    now.members.insert(id);
    r = setInt(r, "IDENT", room);
    r = setInt(r, "COUNT", static_cast<std::int32_t>(now.members.size()));
    r = setField(r, "NAME", now.name);
    r = setFlags(r, "FLAGS", now.locked ? kLockedFlag : 0);
    toEveryone(LOBBY_code("+rom"), roomText(now));
    toRoom(room, id, LOBBY_code("+usr"), userText(id, false));
  } else {
    r = setInt(r, "IDENT", -1);
    r = setInt(r, "COUNT", 0);
  }
  // The room left may have been erased above. The count test guards the lookup, because
  // rooms_[left] would quietly create it again; a vanished room is reported as -1 with 0 members.
  r = setInt(r, "LIDENT", rooms_.count(left) ? left : -1);
  r = setInt(r, "LCOUNT", rooms_.count(left) ? static_cast<std::int32_t>(rooms_[left].members.size()) : 0);
  // The mover's own answer goes straight to out, while the "+rom" news for it sits in its outbox.
  // serve adds the outbox after the answers, so the mover sees the reply first.
  reply(out, command, nullptr, r);
  reply(out, LOBBY_code("+who"), nullptr, whoText(id));
  if (room >= 0)
    for (int other : rooms_[room].members) reply(out, LOBBY_code("+usr"), nullptr, userText(other, other == id));
}

// Returns 0 for nobody. That is free to use because 0 also marks a session that has no id yet.
// "pers" keeps a persona in one session at a time, so at most one entry is expected to match.
int LobbyServer::memberByPersona(const std::string& persona) const {
  for (const auto& [id, other] : online_)
    if (lower(other.persona) == lower(persona)) return id;
  return 0;
}

bool LobbyServer::ignoredBy(int receiver, const std::string& sender) {
  auto it = online_.find(receiver);
  return it != online_.end() && buddy_->shuts(it->second.persona, sender);
}

// chal: PERS the other persona ("*" withdraws this member's request), HOST 1
// on the challenger's side and 0 on the accepting side, P1 the tournament
// text. Two requests that name each other, one of each side, within
// kPlayWaitMs of each other make a match.
void LobbyServer::challengeRequest(LobbyServerSession& s, const char* body, std::vector<LobbyReply>* out) {
  const std::uint32_t command = LOBBY_code("chal");
  std::string pers, p1;
  if (!field(body, "PERS", &pers, 31)) {
    reply(out, command, "iper", "");
    return;
  }
  // Withdrawing is answered the same way whether or not a request was waiting.
  if (pers == "*") {
    playRequests_.erase(s.id);
    reply(out, command, nullptr, "");
    return;
  }
  // A missing HOST reads as -1 and is refused below as "form".
  std::int32_t host = TAGFIELD_getInt(TAGFIELD_find(body, "HOST"), -1);
  int other = memberByPersona(pers);
  if (host < 0 || host > 1 || (TAGFIELD_find(body, "P1") && !field(body, "P1", &p1, 47))) {
    reply(out, command, "form", "");
    return;
  }
  // An absent persona, the sender itself and a receiver who shuts the sender out get the same
  // answer, so the sender cannot tell the last case apart.
  if (other == 0 || other == s.id || ignoredBy(other, online_.at(s.id).persona)) {
    reply(out, command, "uusr", "");
    return;
  }
  std::uint64_t now = clock_();
  // A member has one request at a time, and a new one replaces the old. The refusals above return
  // earlier and so leave a previous request standing.
  playRequests_[s.id] = PlayRequest{other, host == 1, p1, now};
  reply(out, command, nullptr, "");
  auto theirs = playRequests_.find(other);
  // If red asks for blue with HOST 1 and blue then asks for red with HOST 0 in time, all four
  // tests pass and red hosts. Two requests with the same HOST, or one naming a third member, just
  // keep waiting.
  if (theirs == playRequests_.end() || theirs->second.other != s.id || theirs->second.host == (host == 1) ||
      now - theirs->second.at > kPlayWaitMs)
    return;
  int hostId = host == 1 ? s.id : other;
  // The text comes from the host's request, whichever arrived second. It is copied before the
  // erase below, which ends the life of theirs.
  std::string text = host == 1 ? p1 : theirs->second.p1;
  playRequests_.erase(other);
  playRequests_.erase(s.id);
  arrange(hostId, hostId == s.id ? other : s.id, text);
}

// quik: KIND 48 joins the queue (once), "*" leaves it; the two oldest are paired.
void LobbyServer::quickRequest(LobbyServerSession& s, const char* body, std::vector<LobbyReply>* out) {
  const std::uint32_t command = LOBBY_code("quik");
  std::string kind;
  if (!field(body, "KIND", &kind, 8)) {
    reply(out, command, "kind", "");
    return;
  }
  // Taking the member out first means that asking twice cannot pair it with itself; it goes to the
  // back of the queue instead. A request with a wrong kind therefore also leaves the queue.
  std::erase(quickQueue_, s.id);
  if (kind == "*") {
    reply(out, command, nullptr, "");
    return;
  }
  if (TAGFIELD_getInt(TAGFIELD_find(body, "KIND"), -1) != kQuickKind) {
    reply(out, command, "kind", "");
    return;
  }
  quickQueue_.push_back(s.id);
  reply(out, command, nullptr, "");
  while (quickQueue_.size() >= 2) {
    // The one who waited longer becomes the host. Both entries leave the queue before arrange
    // runs.
    int host = quickQueue_[0], guest = quickQueue_[1];
    quickQueue_.erase(quickQueue_.begin(), quickQueue_.begin() + 2);
    arrange(host, guest, "");
  }
}

// Sends both players a "+ses" with the same seed, time, ticket and session name, but with SELF,
// OPPO and the two addresses seen from their own side. Both ids must be in online_, since at()
// throws otherwise; drop clears requests and the queue for that reason.
void LobbyServer::arrange(int host, int guest, const std::string& p1) {
  const LobbyMember& h = online_.at(host);
  const LobbyMember& g = online_.at(guest);
  std::uint8_t random[20];
  RAND_bytes(random, sizeof random);
  // Four random bytes make the seed, with the top bit cleared so that it is not negative. The
  // other 16 become a ticket of 32 hex digits.
  std::int32_t seed = static_cast<std::int32_t>((random[0] << 24 | random[1] << 16 | random[2] << 8 | random[3]) & 0x7FFFFFFF);
  static const char kHex[] = "0123456789abcdef";
  std::string ticket;
  for (int i = 4; i < 20; ++i) ticket += std::string{kHex[random[i] >> 4], kHex[random[i] & 15]};
  std::int32_t when = static_cast<std::int32_t>(std::time(nullptr));
  std::string session = std::to_string(++matches_) + "-" + h.persona + "-" + g.persona;
  for (auto [self, other] : {std::pair{host, guest}, std::pair{guest, host}}) {
    const LobbyMember& me = online_.at(self);
    const LobbyMember& them = online_.at(other);
    std::string r = setField("", "SELF", me.persona);
    r = setField(r, "HOST", h.persona);
    r = setField(r, "OPPO", them.persona);
    char addresses[64] = "";
    TAGFIELD_setAddress(addresses, sizeof addresses, "ADDR", them.address);
    TAGFIELD_setAddress(addresses, sizeof addresses, "FROM", me.address);
    r += std::string("\n") + addresses;
    r = setInt(r, "SEED", seed);
    r = setInt(r, "WHEN", when);
    r = setField(r, "AUTH", ticket);
    // The match number leads the name, so cutting it to 63 characters keeps that part. With the
    // number 123 and two names of 30 characters the full text would have 65.
    r = setField(r, "SESS", session.substr(0, 63));
    if (!p1.empty()) r = setField(r, "P1", p1);
    send(self, LOBBY_code("+ses"), r);
  }
  say("match " + session + ": " + h.persona + " hosts " + g.persona);
}

// Ends a session's part in the lobby. Calling it again is harmless, and serve may do so while a
// connection closes. A session without a selected persona has nothing beyond the first two steps.
void LobbyServer::drop(LobbyServerSession& s) {
  playRequests_.erase(s.id);
  std::erase(quickQueue_, s.id);
  auto it = online_.find(s.id);
  if (it == online_.end()) return;
  std::vector<LobbyReply> ignored;
  // Leaving the room needs the online_ entry, so it comes before the erase. It also queues "+rom"
  // news for the leaver, which is why the outbox is removed last. Its own replies are thrown away.
  if (it->second.room >= 0) moveTo(s.id, -1, LOBBY_code("move"), &ignored);
  online_.erase(s.id);
  outbox_.erase(s.id);
}

// The requests of a member with a selected persona; false when command is not one of them.
bool LobbyServer::lobbyRequest(LobbyServerSession& s, std::uint32_t command, const char* body,
                               std::vector<LobbyReply>* out) {
  static const char* const kCommands[] = {"sele", "move", "room", "peek", "mesg", "snap", "chal", "quik"};
  bool ours = false;
  for (const char* c : kCommands) ours = ours || command == LOBBY_code(c);
  if (!ours) return false;
  // The entry exists once "pers" has succeeded, so being logged in is not enough for these
  // requests.
  auto me = online_.find(s.id);
  if (me == online_.end()) {
    reply(out, command, "pers", "");  // no persona selected
    return true;
  }
  LobbyMember& m = me->second;
  std::string name, pass;
  if (command == LOBBY_code("chal")) {
    challengeRequest(s, body, out);
    return true;
  }
  if (command == LOBBY_code("quik")) {
    quickRequest(s, body, out);
    return true;
  }
  if (command == LOBBY_code("sele")) {
    reply(out, command, nullptr, "MORE=0\nSLOTS=0");
    reply(out, LOBBY_code("+who"), nullptr, whoText(s.id));
    std::string pop;
    for (const auto& [id, r] : rooms_) {
      reply(out, LOBBY_code("+rom"), nullptr, roomText(r));
      // The list holds pairs of room id and member count and ends with a pair of zeros: room 1
      // with 3 members and an empty room 2 give "1,3,2,0,0,0,".
      pop += std::to_string(id) + "," + std::to_string(r.members.size()) + ",";
    }
    if (m.room >= 0)
      for (int other : rooms_[m.room].members) reply(out, LOBBY_code("+usr"), nullptr, userText(other, other == s.id));
    reply(out, LOBBY_code("+pop"), nullptr, setField("", "Z", pop + "0,0,"));
    return true;
  }
  if (command == LOBBY_code("move")) {
    if (!field(body, "NAME", &name, 31)) name.clear();
    field(body, "PASS", &pass, 31);
    // A missing or empty name means leaving the current room without entering another.
    if (name.empty()) {
      moveTo(s.id, -1, command, out);
      return true;
    }
    auto room = rooms_.end();
    // Joining compares the exact spelling, although creating a room refuses names that differ only
    // in case. So at most one room can match here.
    for (auto it = rooms_.begin(); it != rooms_.end(); ++it)
      if (it->second.name == name) room = it;
    // A refusal names the room the member stays in: the client follows IDENT of every reply.
    std::string stay = setInt("", "IDENT", m.room);
    if (m.room >= 0 && rooms_.count(m.room)) {
      stay = setInt(stay, "COUNT", static_cast<std::int32_t>(rooms_[m.room].members.size()));
      stay = setField(stay, "NAME", rooms_[m.room].name);
    }
    if (room == rooms_.end()) {
      reply(out, command, "name", stay);
    } else if (room->second.locked &&
               !LOBBYACCT_checkPassword(room->second.lock, pass.c_str(), static_cast<int>(pass.size()))) {
      reply(out, command, "pass", stay);
    } else if (static_cast<int>(room->second.members.size()) >= room->second.capacity && room->first != m.room) {
      reply(out, command, "full", stay);
    } else {
      moveTo(s.id, room->first, command, out);
    }
    return true;
  }
  if (command == LOBBY_code("room")) {
    std::int32_t cap = TAGFIELD_getInt(TAGFIELD_find(body, "CAP"), 50);
    // A PASS that is present but cannot be read refuses the request; otherwise the member would
    // get an open room after asking for a locked one.
    if (!field(body, "NAME", &name, 31) || !validRoomName(name) ||
        (TAGFIELD_find(body, "PASS") && !field(body, "PASS", &pass, 31))) {
      reply(out, command, "filt", "");
      return true;
    }
    for (const auto& [id, r] : rooms_)
      if (lower(r.name) == lower(name)) {
        reply(out, command, "dupl", "");
        return true;
      }
    if (cap < 2 || cap > kMaxCapacity) {
      reply(out, command, "full", "");
      return true;
    }
    LobbyRoom r;
    r.id = nextRoomId_++;
    r.name = name;
    r.created = true;
    r.capacity = cap;
    if (!pass.empty()) {
      r.locked = true;
      r.lock.name = name;
      if (!LOBBYACCT_setPassword(&r.lock, pass)) {
        reply(out, command, "fail", "");
        return true;
      }
    }
    // The room has to be in rooms_ before moveTo, which looks it up by id. moveTo then also sends
    // the answer, under the "room" command.
    rooms_[r.id] = r;
    say(m.persona + " created room " + name);
    moveTo(s.id, r.id, command, out);
    return true;
  }
  if (command == LOBBY_code("peek")) {
    if (!field(body, "NAME", &name, 31)) name.clear();
    for (const auto& [id, r] : rooms_)
      if (r.name == name) {
        reply(out, command, nullptr, setInt(setField("", "NAME", r.name), "COUNT", static_cast<std::int32_t>(r.members.size())));
        return true;
      }
    reply(out, command, "name", "");
    return true;
  }
  if (command == LOBBY_code("snap")) {
    // The ranking rows of a channel: every persona of the accounts file,
    // highest score first, with the standing the accounts file keeps.
    std::int32_t chan = TAGFIELD_getInt(TAGFIELD_find(body, "CHAN"), -1);
    std::int32_t start = TAGFIELD_getInt(TAGFIELD_find(body, "START"), 0);
    std::int32_t range = TAGFIELD_getInt(TAGFIELD_find(body, "RANGE"), 0);
    if (chan < 4 || chan > 7 || start < 0 || range < 0) {
      reply(out, command, "chan", "");
      return true;
    }
    std::vector<Standing> all = standings();
    // The channel is checked and sent back but does not choose the rows. At most 500 are sent
    // however large RANGE is, and a START past the end gives none.
    std::vector<Standing> rows;
    for (std::size_t at = static_cast<std::size_t>(start);
         at < all.size() && static_cast<std::int32_t>(rows.size()) < std::min<std::int32_t>(range, 500); ++at)
      rows.push_back(all[at]);
    std::string r = setInt("", "INDEX", TAGFIELD_getInt(TAGFIELD_find(body, "INDEX"), 0));
    r = setInt(r, "CHAN", chan);
    r = setInt(r, "START", start);
    // RANGE in the answer is the number of rows that really follow, which may be smaller than the
    // number asked for.
    reply(out, command, nullptr, setInt(r, "RANGE", static_cast<std::int32_t>(rows.size())));
    std::int32_t position = start;
    for (const Standing& st : rows) {
      // R is the place in the list: START 10 with three rows gives 11, 12 and 13. A persona with a
      // score of 0 therefore has a row number here, though its rank in userText is 0.
      std::string row = setInt(setInt(setField("", "N", st.persona), "P", st.score), "R", ++position);
      reply(out, LOBBY_code("+snp"), nullptr, st.stats.empty() ? row : setField(row, "S", st.stats));
    }
    return true;
  }
  // mesg: a line to the sender's room, or PRIV to one persona of the lobby.
  std::string text;
  if (!field(body, "TEXT", &text, 255) || text.empty()) {
    reply(out, command, "text", "");
    return true;
  }
  if (TAGFIELD_find(body, "PRIV")) {
    std::string to;
    int target = field(body, "PRIV", &to, 31) ? memberByPersona(to) : 0;
    // A receiver who shuts the sender out looks absent.
    if (target == 0 || ignoredBy(target, m.persona)) {
      reply(out, command, "uusr", "");
      return true;
    }
    // Of the sender's attributes only the challenge mark travels on.
    std::uint32_t flags = kPrivateFlag | (TAGFIELD_getFlags(TAGFIELD_find(body, "ATTR"), 0) & kChallengeFlag);
    std::string line = setField(setField("", "N", m.persona), "T", text);
    send(target, LOBBY_code("+msg"), setFlags(line, "F", flags));
    reply(out, command, nullptr, "");
    // A member writing to itself already gets the line through its outbox, so no second copy is
    // sent.
    if (target != s.id) reply(out, LOBBY_code("+msg"), nullptr, setFlags(line, "F", flags | kOwnFlag));
    return true;
  }
  if (m.room < 0) {
    reply(out, command, "room", "");
    return true;
  }
  std::string line = setField(setField("", "N", m.persona), "T", text);
  if (auto room = rooms_.find(m.room); room != rooms_.end())
    for (int id : room->second.members)
      if (id != s.id && !ignoredBy(id, m.persona)) send(id, LOBBY_code("+msg"), setFlags(line, "F", 0));
  reply(out, command, nullptr, "");
  reply(out, LOBBY_code("+msg"), nullptr, setFlags(line, "F", kOwnFlag));
  return true;
}

void LobbyServer::say(const std::string& line) const {
  if (log_) {
    log_(line);
    return;
  }
  std::fprintf(stderr, "kova-lobby: %s\n", line.c_str());
  std::fflush(stderr);
}

void LobbyServer::reply(std::vector<LobbyReply>* out, std::uint32_t command, const char* code, const std::string& body,
                        std::uint64_t delay) {
  // A null code becomes 0, the form used for success. The due time is fixed now, and serve keeps
  // the reply back until the clock reaches it.
  out->push_back({command, code ? LOBBY_code(code) : 0, body, clock_() + delay});
}

bool LobbyServer::locked(const std::string& name) {
  auto it = lockedUntil_.find(lower(name));
  if (it == lockedUntil_.end()) return false;
  // A lock ends on the first question after its time, not by a timer. Its failures are removed
  // with it, so the name starts again from zero instead of being locked by the next single
  // mistake.
  if (clock_() < it->second) return true;
  lockedUntil_.erase(it);
  failures_.erase(lower(name));
  return false;
}

// Failures at minutes 0 to 9, one a minute, lock the name at the tenth until minute 19. Older ones
// drop off the front as new ones arrive. Names are lowercased, so changing the case does not start
// a new count.
void LobbyServer::countFailure(const std::string& name) {
  std::deque<std::uint64_t>& f = failures_[lower(name)];
  std::uint64_t now = clock_();
  f.push_back(now);
  while (!f.empty() && now - f.front() > kFailureWindowMs) f.pop_front();
  if (static_cast<int>(f.size()) >= kLockFailures) {
    lockedUntil_[lower(name)] = now + kLockMs;
    say("account " + name + " locked for 10 minutes after 10 failed log-ins");
  }
}

std::string LobbyServer::newsText(int kind) const {
  std::ifstream in(config_.data + "/news/new" + std::to_string(kind), std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Without a text of its own, the news points at the file service: kind 1
  // at the English news text, kind 2 lists the roster updates of
  // DATA/http/rosters/ (file names sorted) as NAME, VERSION and URL lines.
  if (!in && config_.httpPort != 0 && (kind == 1 || kind == 2)) {
    const std::string host = config_.publicHost.empty() ? config_.listen : config_.publicHost;
    const std::string base = "http://" + host + ":" + std::to_string(config_.httpPort);
    if (kind == 1) {
      text = "URL=" + base + "/news/eng1.txt";
    } else {
      std::vector<std::string> names;
      std::error_code error;
      // With the error argument a missing folder gives an empty loop, and so an empty text,
      // instead of an exception.
      for (const auto& entry : std::filesystem::directory_iterator(config_.data + "/http/rosters", error)) {
        const std::string name = entry.path().filename().string();
        const bool plain = std::all_of(name.begin(), name.end(), [](char c) {
          return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-';
        });
        // The names go into a URL and a line split by blanks, so only plain characters are let
        // through, unescaped. "may.ros" becomes NAME=may with a URL ending in "/rosters/may.ros".
        if (plain && entry.is_regular_file(error) && name.size() < 24) names.push_back(name);
      }
      std::sort(names.begin(), names.end());
      for (const std::string& name : names) {
        if (!text.empty()) text += "\n";
        text += "NAME=" + name.substr(0, name.rfind('.')) + " VERSION=1 URL=" + base + "/rosters/" + name;
      }
    }
  }
  // The body is a text: no NUL inside, at most 1,023 bytes.
  text = text.substr(0, std::min(text.find('\0'), std::size_t(1023)));
  return text;
}

// Checks run from cheap to costly: protocol version, form of the fields, lock, and only then the
// password. PASS must be '~' followed by 30 characters, which are unscrambled with the key of the
// session's last "skey".
void LobbyServer::authenticate(LobbyServerSession& s, const char* body, std::vector<LobbyReply>* out) {
  const std::uint32_t cmd = LOBBY_code("auth");
  std::string netv;
  if (!field(body, "NETV", &netv, 16) || netv != "1") {
    reply(out, cmd, "vers", "");
    return;
  }
  std::string name, pass;
  if (!field(body, "NAME", &name, 30) || !LOBBYACCT_validName(name) || !field(body, "PASS", &pass, 31) ||
      pass.size() != 31 || pass[0] != '~') {
    reply(out, cmd, "imst", "");
    return;
  }
  // Tested before the password, so even the right one does not open a locked name.
  if (locked(name)) {
    reply(out, cmd, "lock", "");
    return;
  }
  LobbyAccount* a = accounts_->find(name);
  char password[31];
  bool ok = a && LOBBYACCT_unscramble(pass.c_str() + 1, s.key, a->length, password) &&
            LOBBYACCT_checkPassword(*a, password, a->length);
  // The plain password is wiped as soon as the result is known, on success and failure alike.
  OPENSSL_cleanse(password, sizeof password);
  if (!ok) {
    // Unknown names are counted and locked too, so they get the same answers as existing ones. The
    // count comes first, so the failure that sets the lock is already answered with "lock". The
    // answer waits one second.
    countFailure(name);
    say("failed log-in for " + name);
    reply(out, cmd, locked(name) ? "lock" : "pass", "", 1000);
    return;
  }
  // A successful log-in clears the earlier mistakes, so only failures since the last success add
  // up to a lock.
  failures_.erase(lower(name));
  s.stage = 2;
  s.account = a->name;
  std::string personas;
  for (const std::string& p : a->personas) personas += (personas.empty() ? "" : ",") + p;
  std::string r = setField("", "NAME", a->name);
  char address[INET_ADDRSTRLEN] = "0.0.0.0";
  in_addr in{htonl(s.peerAddress)};
  inet_ntop(AF_INET, &in, address, sizeof address);
  r = setField(r, "ADDR", address);
  r = setField(r, "PERSONAS", personas);
  r = setField(r, "MAIL", a->mail);
  if (config_.buddyPort > 0) {
    r = setField(r, "BUDDY", config_.publicHost + ":" + std::to_string(config_.buddyPort));
    r = setField(r, "TICKET", buddy_->issueTicket(a->name));
  }
  say("log-in of " + a->name);
  reply(out, cmd, nullptr, r);
}

// The order of the checks is the protocol: "@dir" and "skey" work at any stage, the rest need a
// key, and what follows the log-in requests needs stage 2. Replies go into out in the order in
// which they are to be sent.
void LobbyServer::handle(LobbyServerSession& s, std::uint32_t command, std::uint32_t, const char* body, int length,
                         std::vector<LobbyReply>* out) {
  char code[5];
  LOBBY_codeText(command, code);
  if (s.id == 0) s.id = ++nextSessionId_;
  // The length counts the closing NUL, so "X=1" arrives as 4. The body must end in its only NUL,
  // or be empty with length 0. The handlers below rely on this when they read it as a C string.
  if (!body || length < 0 || (length > 0 && body[length - 1] != 0) ||
      static_cast<int>(std::strlen(body)) != (length > 0 ? length - 1 : 0)) {
    say(std::string("refused a malformed ") + code + " frame");
    reply(out, command, "form", "");
    return;
  }
  if (command == LOBBY_code("~png") || command == LOBBY_code("addr")) return;
  if (command == LOBBY_code("@dir")) {
    if (!config_.downText.empty()) {
      reply(out, command, nullptr, setField("", "DOWN", config_.downText.substr(0, 255)));
      return;
    }
    std::uint8_t mask[8];
    RAND_bytes(mask, sizeof mask);
    std::string maskText;
    // Each byte becomes a capital letter: 0 gives 'A', 27 gives 'B'.
    for (std::uint8_t b : mask) maskText += static_cast<char>('A' + b % 26);
    std::string r = setField("", "DIRECT", "1");
    r = setInt(r, "SESS", ++sessions_ & 0x7FFFFFFF);
    r = setField(r, "MASK", maskText);
    reply(out, command, nullptr, r);
    return;
  }
  if (command == LOBBY_code("skey")) {
    // The key never begins with 0, so the masked password form is never used.
    RAND_bytes(s.key, sizeof s.key);
    if (s.key[0] == 0) s.key[0] = 1;
    char text[64] = "";
    TAGFIELD_setHex(text, sizeof text, "SKEY", s.key, 16);
    // The stage only rises from 0, so asking for a new key does not log out a session that is
    // already at stage 2.
    if (s.stage == 0) s.stage = 1;
    reply(out, command, nullptr, text);
    return;
  }
  if (s.stage < 1) {
    reply(out, command, "skey", "");
    return;
  }
  if (command == LOBBY_code("auth")) {
    if (s.stage >= 2) {
      reply(out, command, "logn", "");
      return;
    }
    authenticate(s, body, out);
    return;
  }
  if (command == LOBBY_code("acct") || command == LOBBY_code("pass")) {
    say(std::string("refused ") + code + ": accounts are made on the server");
    reply(out, command, "deny", "");
    return;
  }
  if (command == LOBBY_code("lost")) {
    std::string name, mail;
    field(body, "NAME", &name, 30);
    field(body, "MAIL", &mail, 64);
    say("lost-password request for '" + name + "' '" + mail + "' (no mail is sent)");
    reply(out, command, "mail", "");
    return;
  }
  if (s.stage < 2) {
    reply(out, command, "auth", "");
    return;
  }
  // Looked up again for every request, as the accounts may have changed since the log-in and an
  // old pointer might no longer be valid.
  LobbyAccount* a = accounts_->find(s.account);
  if (!a) {
    reply(out, command, "auth", "");  // the account went away: the log-in ends
    return;
  }
  auto personaList = [&] {
    std::string personas;
    for (const std::string& p : a->personas) personas += (personas.empty() ? "" : ",") + p;
    return personas;
  };
  if (lobbyRequest(s, command, body, out)) return;
  // Finds a persona without regard to case but returns the spelling stored in the account; an
  // empty string means that it is not one of this account's.
  auto ownPersona = [&](const std::string& p) {
    for (const std::string& q : a->personas)
      if (lower(q) == lower(p)) return q;
    return std::string();
  };
  std::string pers;
  if (command == LOBBY_code("user")) {
    std::string name;
    // Asking for the own account lists its personas. Any other NAME falls through to the lookup by
    // PERS.
    if (field(body, "NAME", &name, 30) && lower(name) == lower(a->name)) {
      reply(out, command, nullptr, setField(setField("", "NAME", a->name), "PERSONAS", personaList()));
    } else if (field(body, "PERS", &pers, 30) && LOBBYACCT_validName(pers)) {
      // Any account's persona: its account, its standing and, while it is
      // online, its address and room.
      std::string holder;
      for (const auto& [key, account] : accounts_->all())
        for (const std::string& q : account.personas)
          if (holder.empty() && lower(q) == lower(pers)) {
            holder = account.name;
            pers = q;
          }
      if (holder.empty()) {
        reply(out, command, "uusr", "");
        return;
      }
      std::string t = setField(setField("", "NAME", holder), "PERS", pers);
      // An offline persona finds no match in this loop, so its answer has no ADDR and no ROOM.
      for (const auto& [id, m] : online_) {
        if (lower(m.persona) != lower(pers)) continue;
        char address[32] = "";
        TAGFIELD_setAddress(address, sizeof address, "ADDR", m.address);
        t += std::string("\n") + address;
        auto room = rooms_.find(m.room);
        if (room != rooms_.end()) t = setField(t, "ROOM", room->second.name);
        break;
      }
      const Standing st = standing(pers);
      if (!st.stats.empty()) t = setField(t, "STAT", st.stats);
      reply(out, command, nullptr, t);
    } else {
      reply(out, command, "imst", "");
    }
    return;
  }
  if (command == LOBBY_code("onln")) {
    if (!field(body, "PERS", &pers, 30) || !LOBBYACCT_validName(pers)) {
      reply(out, command, "iper", "");
      return;
    }
    bool self = lower(pers) == lower(s.persona);
    reply(out, command, nullptr, setInt(setField("", "N", pers), "S", self ? 1 : 0));
    return;
  }
  if (command == LOBBY_code("pers")) {
    std::string own = field(body, "PERS", &pers, 30) ? ownPersona(pers) : std::string();
    if (own.empty()) {
      reply(out, command, "iper", "");
      return;
    }
    // Keeps a persona in one session at a time, which memberByPersona relies on. The session's own
    // entry is skipped, so selecting the same persona again is allowed.
    for (const auto& [id, other] : online_)
      if (id != s.id && lower(other.persona) == lower(own)) {
        reply(out, command, "logn", "");  // the persona is in the lobby already
        return;
      }
    s.persona = own;
    // This creates the entry that opens the lobby requests to the session. On a later selection it
    // only renames the entry, and the room stays.
    online_[s.id].persona = own;
    online_[s.id].address = s.peerAddress;
    std::uint8_t lkey[16];
    RAND_bytes(lkey, sizeof lkey);
    char text[160] = "";
    TAGFIELD_setString(text, sizeof text, "PERS", own.c_str());
    TAGFIELD_setHex(text, sizeof text, "LKEY", lkey, 16);
    TAGFIELD_setString(text, sizeof text, "EX-tourney", "");
    reply(out, command, nullptr, text);
    return;
  }
  if (command == LOBBY_code("dper")) {
    std::string own = field(body, "PERS", &pers, 30) ? ownPersona(pers) : std::string();
    if (own.empty()) {
      reply(out, command, "iper", "");
      return;
    }
    LobbyAccount changed = *a;
    std::erase(changed.personas, own);
    changed.standings.erase(own);
    // The change is made on a copy and saved first; the live accounts are replaced only after that
    // worked. A failed save leaves the lobby running on the old data.
    LobbyAccounts copy = *accounts_;
    copy.remove(a->name);
    copy.add(changed);
    std::string why;
    if (!copy.save(&why)) {
      say(why);
      reply(out, command, "fail", "");
      return;
    }
    *accounts_ = copy;
    if (lower(s.persona) == lower(own)) s.persona.clear();
    reply(out, command, nullptr, "");
    return;
  }
  if (command == LOBBY_code("news")) {
    std::string kind;
    int k = field(body, "NAME", &kind, 4) ? std::atoi(kind.c_str()) : 0;
    // The size test refuses forms such as "01" or "2x", which atoi would read as 1 and 2.
    if (k < 1 || k > 3 || kind.size() != 1) {
      reply(out, command, "kind", "");
      return;
    }
    // The kind becomes part of the reply code: kind 2 answers with "new2", the same name as its
    // file in the news folder.
    char newsCode[5] = {'n', 'e', 'w', static_cast<char>('0' + k), 0};
    reply(out, command, newsCode, newsText(k));
    return;
  }
  if (command == LOBBY_code("rept")) {
    field(body, "PERS", &pers, 30);
    say("report from " + a->name + " about '" + pers + "'");
    reply(out, command, nullptr, "");
    return;
  }
  say(std::string("refused the unknown request ") + code);
  reply(out, command, "cmnd", "");
}

// ---------------------------------------------------------------------------
// The network loop: the lobby's and the buddy service's TLS connections and
// the file service's plain ones, on one poll.

namespace {

constexpr std::uint64_t kHttpIdleMs = 30000;
constexpr std::size_t kHttpChunk = 65536;

// One TLS connection of either service; buddy decides which of the two sessions is used. Outgoing
// data passes from pending (replies not yet due) through tls into cipherOut (encrypted bytes the
// socket has not yet taken).
struct Client {
  int fd = -1;
  bool buddy = false;  // a connection of the buddy service
  LobbyTls* tls = nullptr;
  bool open = false;  // handshake done
  std::vector<std::uint8_t> cipherOut;
  LobbyFrameReader reader;
  LobbyServerSession session;
  BuddyServerSession buddySession;
  std::vector<LobbyReply> pending;
  std::uint64_t nextPing = 0;
  bool closing = false;
};

// One plain connection, answered one request at a time. out holds bytes ready to send, and file
// with left holds what is still to be read from disk, so the answer is finished when out is empty
// and left is 0.
struct HttpConn {
  int fd = -1;
  std::string in;
  std::string out;
  int file = -1;
  std::uint64_t left = 0;  // file bytes still to send
  bool keepAlive = false;
  bool closing = false;
  std::uint64_t idleSince = 0;
};

// Lets the frame reader draw its bytes from the decrypted side of a TLS connection without knowing
// about TLS.
int tlsSource(void* user, void* dst, int count) { return LOBBYTLS_read(static_cast<LobbyTls*>(user), dst, count); }

// Moves everything the TLS layer has produced into cipherOut and sends as much as the socket
// takes. A full socket is no failure: the rest stays, and serve then polls for POLLOUT. False
// means that the connection is broken.
bool flush(Client& c) {
  std::uint8_t block[16384];
  int n;
  while ((n = LOBBYTLS_drain(c.tls, block, sizeof block)) > 0) c.cipherOut.insert(c.cipherOut.end(), block, block + n);
  while (!c.cipherOut.empty()) {
    ssize_t sent = ::send(c.fd, c.cipherOut.data(), c.cipherOut.size(), MSG_NOSIGNAL);
    if (sent < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
    c.cipherOut.erase(c.cipherOut.begin(), c.cipherOut.begin() + sent);
  }
  return true;
}

bool sendFrame(Client& c, std::uint32_t command, std::uint32_t code, const std::string& body) {
  std::vector<std::uint8_t> frame;
  // The extra byte is the NUL that c_str() supplies; the body of a frame is sent with it, the same
  // form handle requires of incoming ones.
  if (!LOBBYFRAME_append(&frame, command, code, body.c_str(), static_cast<int>(body.size()) + 1)) return false;
  return LOBBYTLS_write(c.tls, frame.data(), static_cast<int>(frame.size())) >= 0;
}

int listenOn(const std::string& address, int port, std::string* why) {
  int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  int on = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(static_cast<std::uint16_t>(port));
  if (inet_pton(AF_INET, address.c_str(), &at.sin_addr) != 1 ||
      ::bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ::listen(listener, 64) != 0) {
    if (why) *why = "cannot listen on " + address + ":" + std::to_string(port) + ": " + std::strerror(errno);
    ::close(listener);
    return -1;
  }
  return listener;
}

// Reads requests and sends answers and files; false when the connection ends.
bool serveHttp(HttpConn& h, const std::string& root, std::uint64_t now, const std::function<void(const std::string&)>& say) {
  char block[16384];
  // Reads until the socket would block. A peer that has closed its side only sets closing, so that
  // requests already received are still answered below.
  for (;;) {
    ssize_t got = ::recv(h.fd, block, sizeof block, 0);
    if (got > 0) {
      if (h.in.size() < 2 * HTTPSERVE_MAX_HEADER) h.in.append(block, static_cast<std::size_t>(got));
      h.idleSince = now;
      continue;
    }
    if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) h.closing = true;
    break;
  }
  // Takes the next request only when the previous answer is completely out, which keeps the
  // answers to requests sent together in order.
  while (h.out.empty() && h.left == 0 && !h.in.empty()) {
    int end = HTTPSERVE_headerEnd(h.in.data(), static_cast<int>(h.in.size()));
    if (end == 0) break;
    if (end < 0) {
      say("http: refused a request header longer than 4,096 bytes");
      h.out = HTTPSERVE_answer("", nullptr, 0).header;
      // The end of an oversized header is unknown, so no later request can be found in the bytes.
      // They are dropped, and the connection closes after the refusal.
      h.keepAlive = false;
      h.in.clear();
      break;
    }
    HttpAnswer a = HTTPSERVE_answer(root, h.in.data(), end);
    // For the log the request line is cut to 120 characters, and anything outside printable ASCII
    // becomes '?', so a request cannot add lines or control codes to the log.
    std::string line = h.in.substr(0, std::min<std::size_t>(h.in.find('\r'), 120));
    for (char& ch : line)
      if (ch < ' ' || ch > '~') ch = '?';
    h.in.erase(0, static_cast<std::size_t>(end));
    say("http: " + std::to_string(a.status) + " for '" + line + "'");
    h.out = a.header;
    h.keepAlive = a.keepAlive;
    if (!a.file.empty()) {
      h.file = ::open(a.file.c_str(), O_RDONLY | O_CLOEXEC);
      if (h.file < 0) {
        h.out = HTTPSERVE_answer("", nullptr, 0).header;
        h.keepAlive = false;
      } else {
        h.left = a.length;
      }
    }
  }
  for (;;) {
    // The next piece is read only when the last one has left, so a connection holds at most 64 KiB
    // of a file. A file of 150,000 bytes goes out as 65,536, 65,536 and 18,928.
    if (h.out.empty() && h.left > 0 && h.file >= 0) {
      std::string chunk(std::min<std::uint64_t>(h.left, kHttpChunk), '\0');
      ssize_t n = ::read(h.file, chunk.data(), chunk.size());
      if (n <= 0) return false;  // the file shrank under us: the client sees a short body
      chunk.resize(static_cast<std::size_t>(n));
      h.left -= static_cast<std::uint64_t>(n);
      h.out = std::move(chunk);
      if (h.left == 0) ::close(h.file), h.file = -1;
    }
    if (h.out.empty()) break;
    ssize_t sent = ::send(h.fd, h.out.data(), h.out.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
      return false;
    }
    h.out.erase(0, static_cast<std::size_t>(sent));
    h.idleSince = now;
    // The socket took only a part. The rest stays in out, and serve polls for POLLOUT because out
    // is not empty.
    if (!h.out.empty()) return true;
    if (h.left == 0 && !h.keepAlive) return false;  // answered; the connection closes
  }
  if (h.closing) return false;
  return now - h.idleSince < kHttpIdleMs;
}

}  // namespace

bool LobbyServer::serve(std::string* why) {
  std::string tlsWhy;
  LobbyTlsContext* context = LOBBYTLS_serverContext(config_.cert.c_str(), config_.key.c_str(), &tlsWhy);
  if (!context) {
    if (why) *why = tlsWhy + " (make them with: kova-lobby cert)";
    return false;
  }
  int listeners[3] = {-1, -1, -1};  // lobby, buddy, http
  const int ports[3] = {config_.port, config_.buddyPort, config_.httpPort};
  for (int k = 0; k < 3; ++k) {
    if (ports[k] <= 0) continue;
    // A port of 0 leaves its slot at -1. If one listener fails, those opened before it and the TLS
    // context are released, so that serve starts completely or not at all.
    listeners[k] = listenOn(config_.listen, ports[k], why);
    if (listeners[k] < 0) {
      for (int j = 0; j < k; ++j)
        if (listeners[j] >= 0) ::close(listeners[j]);
      LOBBYTLS_freeContext(context);
      return false;
    }
  }
  say("listening on " + config_.listen + ":" + std::to_string(config_.port) + ", certificate " +
      LOBBYTLS_fileFingerprint(config_.cert.c_str()) + "; buddies on " + std::to_string(config_.buddyPort) +
      ", files on " + std::to_string(config_.httpPort));
  const std::string httpRoot = config_.data + "/http";
  auto log = [this](const std::string& line) { say(line); };
  std::list<Client> clients;
  std::list<HttpConn> https;
  while (running_) {
    std::vector<pollfd> fds;
    // poll ignores negative descriptors, so services that are off keep their place and the first
    // three entries match the indexes of listeners. The wait of 200 ms bounds how late a stop, a
    // delayed reply or a ping is noticed.
    for (int listener : listeners) fds.push_back({listener, static_cast<short>(listener >= 0 ? POLLIN : 0), 0});
    for (Client& c : clients) fds.push_back({c.fd, static_cast<short>(POLLIN | (c.cipherOut.empty() ? 0 : POLLOUT)), 0});
    for (HttpConn& h : https)
      fds.push_back({h.fd, static_cast<short>(POLLIN | (h.out.empty() && h.left == 0 ? 0 : POLLOUT)), 0});
    ::poll(fds.data(), fds.size(), 200);
    std::uint64_t now = clock_();
    for (int k = 0; k < 3; ++k) {
      if (listeners[k] < 0 || !(fds[static_cast<std::size_t>(k)].revents & POLLIN)) continue;
      // Accepts until nothing is waiting. The new connections join their list at once and are
      // served in this same pass.
      for (;;) {
        sockaddr_in from{};
        socklen_t n = sizeof from;
        int fd = ::accept4(listeners[k], reinterpret_cast<sockaddr*>(&from), &n, SOCK_NONBLOCK);
        if (fd < 0) break;
        if (k == 2) {
          HttpConn h;
          h.fd = fd;
          h.idleSince = now;
          https.push_back(std::move(h));
          continue;
        }
        Client c;
        c.fd = fd;
        c.buddy = k == 1;
        c.tls = LOBBYTLS_open(context);
        // The address is kept in host byte order; authenticate turns it back with htonl for
        // printing.
        c.session.peerAddress = ntohl(from.sin_addr.s_addr);
        c.nextPing = now + kKeepAliveMs;
        if (!c.tls) {
          ::close(fd);
          continue;
        }
        clients.push_back(std::move(c));
      }
    }
    for (auto it = https.begin(); it != https.end();) {
      if (serveHttp(*it, httpRoot, now, log)) {
        ++it;
        continue;
      }
      if (it->file >= 0) ::close(it->file);
      ::close(it->fd);
      it = https.erase(it);
    }
    for (auto it = clients.begin(); it != clients.end();) {
      Client& c = *it;
      std::uint8_t block[16384];
      // Reads without looking at revents, as the socket does not block. The bytes are only handed
      // to the TLS layer here; decrypted frames are pulled further down.
      for (;;) {
        ssize_t got = ::recv(c.fd, block, sizeof block, 0);
        if (got > 0) {
          LOBBYTLS_feed(c.tls, block, static_cast<int>(got));
          continue;
        }
        if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) c.closing = true;
        break;
      }
      if (!c.open) {
        // A negative result is a failure, a positive one means done, and 0 waits for more bytes.
        // The handshake's own output leaves through flush below, even while open is still false.
        int h = LOBBYTLS_handshake(c.tls);
        if (h < 0) {
          say("a TLS handshake failed; connection closed");
          c.closing = true;
        }
        if (h > 0) c.open = true;
      }
      while (c.open && !c.closing) {
        int r = c.reader.pull(tlsSource, c.tls);
        if (r == 0) break;
        if (r < 0) {
          if (r == -1) say("closed a connection that sent a frame length outside 12..32,768");
          c.closing = true;
          break;
        }
        if (c.buddy) {
          buddy_->handle(c.buddySession, c.reader.command(), c.reader.code(), c.reader.body(), c.reader.bodyLength(),
                         &c.pending);
          if (c.buddySession.closing) c.closing = true;
        } else {
          handle(c.session, c.reader.command(), c.reader.code(), c.reader.body(), c.reader.bodyLength(), &c.pending);
        }
        // The body handed to the handlers comes from the reader, so the frame may be released only
        // after they have returned.
        c.reader.release();
      }
      if (c.open && now >= c.nextPing) {
        // Counted from now and not from the missed time, so a stalled loop sends one ping
        // afterwards and not a burst.
        c.nextPing = now + kKeepAliveMs;
        if (c.buddy) sendFrame(c, LOBBY_code("PING"), LOBBY_code("keep"), "X=1");
        else sendFrame(c, LOBBY_code("~png"), 0, "X=1");
      }
      // Frames caused by other members join behind the client's own replies. A member served
      // earlier in this pass gets them on the next one, at most about 200 ms later if nothing else
      // happens.
      for (LobbyReply& r : c.buddy ? buddy_->takeOutbox(c.buddySession.id) : takeOutbox(c.session.id))
        c.pending.push_back(std::move(r));
      // Replies leave in the order of their requests: a delayed one holds back those after it.
      while (!c.pending.empty() && c.pending.front().dueMs <= now) {
        sendFrame(c, c.pending.front().command, c.pending.front().code, c.pending.front().body);
        c.pending.erase(c.pending.begin());
      }
      if (!flush(c)) c.closing = true;
      if (c.closing) {
        // Leaving the lobby comes before the connection is freed, so the others are told and no
        // queue keeps the id.
        if (c.buddy) buddy_->drop(c.buddySession);
        else drop(c.session);
      }
      if (c.closing && c.pending.empty()) {
        flush(c);
        LOBBYTLS_close(c.tls);
        ::close(c.fd);
        it = clients.erase(it);
      } else {
        // Replies that were not yet due are given up; with the list empty the client is removed on
        // a later pass.
        if (c.closing) c.pending.clear();
        ++it;
      }
    }
  }
  // After the loop each remaining connection still owns its TLS object and socket. They are
  // released before the context from which the TLS objects were opened.
  for (Client& c : clients) {
    if (c.buddy) buddy_->drop(c.buddySession);
    LOBBYTLS_close(c.tls);
    ::close(c.fd);
  }
  for (HttpConn& h : https) {
    if (h.file >= 0) ::close(h.file);
    ::close(h.fd);
  }
  for (int listener : listeners)
    if (listener >= 0) ::close(listener);
  LOBBYTLS_freeContext(context);
  return true;
}
