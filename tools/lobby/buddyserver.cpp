/*
 * Answers buddy frames for one session at a time and queues frames for other sessions. A session
 * must pass authenticate with a ticket from issueTicket before handle lets it change rosters, set
 * its presence or send messages. Direct answers go into the caller's out vector, while presence
 * news and messages for others wait in outbox_ until takeOutbox fetches them by session id.
 * online_ holds plain pointers to the callers' sessions, so drop must run before a logged-in
 * session is destroyed. Rosters are read from disk on first use and then served from memory, with
 * a file rewritten after a change to it.
 */
#include "tools/lobby/buddyserver.h"

#include <openssl/rand.h>
#include <sys/stat.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "online/lobby/lobbyframe.h"
#include "online/lobby/tagfield.h"
#include "tools/lobby/serverfields.h"

namespace {

constexpr std::uint64_t kTicketMs = 5 * 60 * 1000;
constexpr std::size_t kMaxTickets = 4096;
// Applies separately to buddies, ignored and blocked personas.
constexpr std::size_t kMaxEntries = 200;
const char* const kShows[] = {"DISC", "CHAT", "AWAY", "XA", "DND", "PASS"};

using lobbysrv::field;
using lobbysrv::lower;
using lobbysrv::steadyMs;
const auto& put = lobbysrv::setField;

// A user name of a request: "name", "name@domain" or "name@domain/resource";
// the name must be one the accounts file can hold.
std::string userName(const std::string& text) {
  // "Rook@kova/KOVA" gives "Rook"; without '@' or '/' the whole text is the name. An invalid name
  // gives an empty string, which the callers treat as no user.
  std::string name = text.substr(0, text.find_first_of("@/"));
  return LOBBYACCT_validName(name) ? name : std::string();
}

}  // namespace

BuddyServer::BuddyServer(std::string data, LobbyAccounts* accounts, Clock clock)
    : data_(std::move(data)), accounts_(accounts), clock_(clock ? std::move(clock) : Clock(steadyMs)) {}

void BuddyServer::say(const std::string& line) const {
  if (log_) {
    log_(line);
    return;
  }
  std::fprintf(stderr, "kova-lobby: buddy: %s\n", line.c_str());
  std::fflush(stderr);
}

// A null code stands for success and is sent as 0.
void BuddyServer::reply(std::vector<LobbyReply>* out, std::uint32_t command, const char* code,
                        const std::string& body) {
  out->push_back({command, code ? LOBBY_code(code) : 0, body, 0});
}

std::string BuddyServer::issueTicket(const std::string& account) {
  std::uint64_t now = clock_();
  // Expired tickets are cleared out here, when a new one is issued; authenticate checks the time
  // itself and does not rely on this sweep.
  for (auto it = tickets_.begin(); it != tickets_.end();) it = now >= it->second.until ? tickets_.erase(it) : std::next(it);
  // At the limit the first ticket in key order goes, which is not necessarily the oldest, since
  // the keys are hex digits and not times.
  if (tickets_.size() >= kMaxTickets) tickets_.erase(tickets_.begin());
  std::uint8_t bytes[16];
  RAND_bytes(bytes, sizeof bytes);
  char text[33];
  // Writes two digits and a terminator each time, and the next pair overwrites the terminator;
  // hence 33 bytes for 32 digits.
  for (int i = 0; i < 16; ++i) std::snprintf(text + 2 * i, 3, "%02x", bytes[i]);
  tickets_[text] = Ticket{lower(account), now + kTicketMs};
  return text;
}

// Compares without regard to case but returns the accounts' own spelling, which is what rosters
// and answers then show.
std::string BuddyServer::knownPersona(const std::string& name) const {
  for (const auto& [key, account] : accounts_->all())
    for (const std::string& p : account.personas)
      if (lower(p) == lower(name)) return p;
  return {};
}

// The returned reference stays valid when other rosters are loaded, because map entries do not
// move. Later edits to the file on disk are not noticed while the server runs.
BuddyServer::Roster& BuddyServer::roster(const std::string& persona) {
  Roster& r = rosters_[lower(persona)];
  if (r.loaded) return r;
  // Set before reading, so a persona without a file gets an empty roster and the file is not tried
  // again.
  r.loaded = true;
  std::ifstream in(data_ + "/buddies/" + lower(persona) + ".txt");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string kind, name, group;
    std::getline(fields, kind, '\t');
    std::getline(fields, name, '\t');
    std::getline(fields, group);
    // A line with a bad name or an overlong group is skipped and the rest still loads. 31 is also
    // the GROUP limit of a RADD request.
    if (!LOBBYACCT_validName(name) || group.size() > 31) continue;
    if (kind == "B") r.buddies[lower(name)] = {name, group};
    else if (kind == "I") r.ignored[lower(name)] = name;
    else if (kind == "P") r.blocked[lower(name)] = name;
  }
  return r;
}

// Writes the whole roster to a second file and renames it, so a failed write leaves the old list
// intact.
bool BuddyServer::save(const std::string& persona) {
  const Roster& r = roster(persona);
  std::string folder = data_ + "/buddies";
  ::mkdir(folder.c_str(), 0700);
  std::string file = folder + "/" + lower(persona) + ".txt";
  std::string fresh = file + ".new";
  {
    // The inner block closes the stream before the rename below.
    std::ofstream out(fresh, std::ios::trunc);
    for (const auto& [key, entry] : r.buddies) out << "B\t" << entry.first << "\t" << entry.second << "\n";
    for (const auto& [key, name] : r.ignored) out << "I\t" << name << "\t\n";
    for (const auto& [key, name] : r.blocked) out << "P\t" << name << "\t\n";
    if (!out.flush()) {
      say("cannot write " + fresh);
      return false;
    }
  }
  if (std::rename(fresh.c_str(), file.c_str()) != 0) {
    say("cannot replace " + file);
    return false;
  }
  return true;
}

// Works in one direction: it tells whether owner refuses other, so callers must pass the two in
// the right order.
bool BuddyServer::shuts(const std::string& owner, const std::string& other) {
  Roster& r = roster(owner);
  return r.ignored.count(lower(other)) || r.blocked.count(lower(other));
}

std::string BuddyServer::presenceText(const BuddyServerSession& s) const {
  std::string t = put("", "USER", s.persona);
  t = put(t, "SHOW", s.show);
  if (!s.prod.empty()) t = put(t, "PROD", s.prod);
  if (!s.stat.empty()) t = put(t, "STAT", s.stat);
  return t;
}

// Queues the presence for online personas that list this one as a buddy, except those this persona
// ignores or blocks. The roster look-ups may load files but leave online_ unchanged, so the loop
// stays valid.
void BuddyServer::tellWatchers(const BuddyServerSession& s) {
  std::string text = presenceText(s);
  for (const auto& [key, other] : online_) {
    if (other == &s || shuts(s.persona, other->persona)) continue;
    if (roster(other->persona).buddies.count(lower(s.persona)))
      outbox_[other->id].push_back({LOBBY_code("PGET"), 0, text, 0});
  }
}

std::vector<LobbyReply> BuddyServer::takeOutbox(int sessionId) {
  auto it = outbox_.find(sessionId);
  if (it == outbox_.end()) return {};
  // Taking the frames also removes the queue, so a frame is handed out once.
  std::vector<LobbyReply> frames = std::move(it->second);
  outbox_.erase(it);
  return frames;
}

void BuddyServer::drop(BuddyServerSession& s) {
  outbox_.erase(s.id);
  if (!s.authed) return;
  auto it = online_.find(lower(s.persona));
  // The pointer comparison makes sure that a session removes its own entry and not that of another
  // session.
  if (it != online_.end() && it->second == &s) online_.erase(it);
  // The presence is reset before the watchers are told, so they get a plain DISC without the old
  // PROD and STAT texts.
  s.show = "DISC";
  s.prod.clear();
  s.stat.clear();
  tellWatchers(s);
  s.authed = false;
}

// Checks the ticket, then that the persona belongs to the account, then that it is not online yet.
// After success it sends AUTH, the buddy list, the ignore list and the presence of online buddies,
// in that order.
void BuddyServer::authenticate(BuddyServerSession& s, const char* body, std::vector<LobbyReply>* out) {
  const std::uint32_t cmd = LOBBY_code("AUTH");
  std::string name, persona, ticket;
  if (!field(body, "NAME", &name, 30) || !field(body, "PERS", &persona, 30) || !field(body, "TICKET", &ticket, 32)) {
    reply(out, cmd, "imst", "");
    return;
  }
  auto t = tickets_.find(ticket);
  bool valid = t != tickets_.end() && clock_() < t->second.until && t->second.account == lower(name);
  // This happens before the verdict, so a ticket tried with the wrong name is used up as well.
  if (t != tickets_.end()) tickets_.erase(t);  // a ticket is good for one try
  if (!valid) {
    say("refused a buddy log-in of '" + name + "': no valid ticket");
    reply(out, cmd, "tick", "");
    return;
  }
  LobbyAccount* account = accounts_->find(name);
  std::string own;
  if (account)
    for (const std::string& p : account->personas)
      if (lower(p) == lower(persona)) own = p;
  if (own.empty()) {
    reply(out, cmd, "pers", "");
    return;
  }
  // A second log-in of the same persona is refused and the first session stays.
  if (online_.count(lower(own))) {
    reply(out, cmd, "logn", "");
    return;
  }
  s.authed = true;
  s.persona = own;
  // The log-in itself is not announced; watchers hear of the persona with its first accepted PSET.
  s.show = "DISC";
  online_[lower(own)] = &s;
  say("buddy log-in of " + own);
  reply(out, cmd, nullptr, put("", "NAME", own));
  Roster& r = roster(own);
  // SIZE tells how many ROST frames follow. ID 1 marks the buddy list and ID 2 the ignore list.
  std::string size = put(put("", "ID", "1"), "SIZE", std::to_string(r.buddies.size()));
  reply(out, LOBBY_code("RGET"), nullptr, size);
  for (const auto& [key, entry] : r.buddies)
    reply(out, LOBBY_code("ROST"), nullptr, put(put(put("", "ID", "1"), "USER", entry.first), "GROUP", entry.second));
  reply(out, LOBBY_code("RGET"), nullptr, put(put("", "ID", "2"), "SIZE", std::to_string(r.ignored.size())));
  for (const auto& [key, entry] : r.ignored)
    reply(out, LOBBY_code("ROST"), nullptr, put(put("", "ID", "2"), "USER", entry));
  for (const auto& [key, entry] : r.buddies) {
    auto other = online_.find(key);
    // A buddy who ignores or blocks this persona is left out, so it does not appear online.
    if (other != online_.end() && !shuts(other->second->persona, own))
      reply(out, LOBBY_code("PGET"), nullptr, presenceText(*other->second));
  }
}

void BuddyServer::handle(BuddyServerSession& s, std::uint32_t command, std::uint32_t code, const char* body,
                         int length, std::vector<LobbyReply>* out) {
  char name[5];
  LOBBY_codeText(command, name);
  // Ids start at 1, as 0 means the session has none yet. The id is the key to the session's
  // outbox.
  if (s.id == 0) s.id = ++nextId_;
  // A body must end with its only zero byte, and length counts that byte: "A=1" comes with length
  // 4. With length 0 the body must be an empty string. The code below can therefore treat it as a
  // C string.
  if (!body || length < 0 || (length > 0 && body[length - 1] != 0) ||
      static_cast<int>(std::strlen(body)) != (length > 0 ? length - 1 : 0)) {
    say(std::string("refused a malformed ") + name + " frame");
    reply(out, command, "form", "");
    return;
  }
  if (command == LOBBY_code("PING")) {
    if (code == 0) out->push_back({command, code, body, 0});  // our own keep-alive comes back with its code
    return;
  }
  if (command == LOBBY_code("DISC")) {
    s.closing = true;
    return;
  }
  // Stands before the log-in check, as it is the request that logs a session in.
  if (command == LOBBY_code("AUTH")) {
    if (s.authed) reply(out, command, "logn", "");
    else authenticate(s, body, out);
    return;
  }
  // From here on s.persona is a persona of an account, spelled as the account has it.
  if (!s.authed) {
    reply(out, command, "auth", "");
    return;
  }
  std::string user, list, group, text;
  // The request's ID goes back in the RADD and RDEL answers.
  std::int32_t id = TAGFIELD_getInt(TAGFIELD_find(body, "ID"), 0);
  std::string idText = put("", "ID", std::to_string(id));
  if (command == LOBBY_code("PSET")) {
    std::string show;
    bool known = false;
    if (field(body, "SHOW", &show, 4))
      for (const char* k : kShows) known = known || show == k;
    std::string prod, stat;
    // PROD and STAT may be absent, which clears the old text. A present one that cannot be read
    // refuses the whole request, and the old presence stays; the refusal is logged and gets no
    // answer frame.
    if (!known || (TAGFIELD_find(body, "PROD") && !field(body, "PROD", &prod, 79)) ||
        (TAGFIELD_find(body, "STAT") && !field(body, "STAT", &stat, 255))) {
      say("refused a presence of " + s.persona);
      return;
    }
    s.show = show;
    s.prod = prod;
    s.stat = stat;
    tellWatchers(s);
    return;
  }
  if (command == LOBBY_code("RADD") || command == LOBBY_code("RDEL")) {
    bool add = command == LOBBY_code("RADD");
    if (!field(body, "LIST", &list, 1) || (list != "B" && list != "I")) {
      say("refused a roster request naming the list '" + list + "'");
      reply(out, command, "list", idText);
      return;
    }
    // The result is not checked because GROUP is optional.
    field(body, "GROUP", &group, 31);
    std::string target = field(body, "USER", &user, 63) ? knownPersona(userName(user)) : std::string();
    if (target.empty() || lower(target) == lower(s.persona)) {
      reply(out, command, "user", idText);
      return;
    }
    Roster& r = roster(s.persona);
    // The size is tested before the insertion, so with 200 entries the next add is answered with
    // "full".
    if (add && (list == "B" ? r.buddies.size() : r.ignored.size()) >= kMaxEntries) {
      reply(out, command, "full", idText);
      return;
    }
    if (list == "B") {
      if (add) r.buddies[lower(target)] = {target, group};
      else r.buddies.erase(lower(target));
    } else {
      if (add) r.ignored[lower(target)] = target;
      else r.ignored.erase(lower(target));
    }
    // The success answer waits until the new file is in place.
    if (!save(s.persona)) {
      reply(out, command, "fail", idText);
      return;
    }
    reply(out, command, nullptr, put(put(idText, "LIST", list), "FUSR", target));
    auto other = online_.find(lower(target));
    // A new buddy may not change presence for a long time, so the current one is sent at once,
    // unless that buddy shuts this persona out.
    if (add && list == "B" && other != online_.end() && !shuts(target, s.persona))
      reply(out, LOBBY_code("PGET"), nullptr, presenceText(*other->second));
    return;
  }
  // Private blocks get no answer frame; a refusal shows up in the log alone.
  if (command == LOBBY_code("PADD") || command == LOBBY_code("PDEL")) {
    std::string target = field(body, "USER", &user, 63) ? knownPersona(userName(user)) : std::string();
    Roster& r = roster(s.persona);
    if (target.empty() || lower(target) == lower(s.persona) ||
        (command == LOBBY_code("PADD") && r.blocked.size() >= kMaxEntries)) {
      say("refused a private block of '" + user + "' by " + s.persona);
      return;
    }
    if (command == LOBBY_code("PADD")) r.blocked[lower(target)] = target;
    else r.blocked.erase(lower(target));
    save(s.persona);
    return;
  }
  if (command == LOBBY_code("SEND")) {
    std::string type, subject;
    // The accounts need not be searched here, since the look-up in online_ settles whether the
    // target can be reached.
    std::string target = field(body, "USER", &user, 63) ? userName(user) : std::string();
    field(body, "TYPE", &type, 15);
    field(body, "SUBJ", &subject, 127);
    if (target.empty() || !field(body, "BODY", &text, 1023)) {
      reply(out, command, "form", "");
      return;
    }
    auto other = online_.find(lower(target));
    // A receiver who is offline or shuts the sender out looks the same to the sender.
    if (other == online_.end() || shuts(other->second->persona, s.persona)) {
      reply(out, command, "offl", "");
      return;
    }
    std::string message = put("", "TYPE", type);
    // The sender's name comes from the session and not from the request, so a client cannot name
    // another persona. userName reduces this form to the plain name when the receiver answers.
    message = put(message, "USER", s.persona + "@kova/KOVA");
    message = put(message, "SUBJ", subject);
    message = put(message, "BODY", text);
    // The message waits in the receiver's outbox; the sender gets just the empty acknowledgement
    // below.
    outbox_[other->second->id].push_back({LOBBY_code("RECV"), 0, message, 0});
    reply(out, command, nullptr, "");
    return;
  }
  say(std::string("refused the unknown buddy request ") + name);
  reply(out, command, "cmnd", "");
}
