// Challenges and quick match of the lobby client. A challenge travels as a
// private chat line between the two clients ("CHAL " with the match options,
// answered by "ACPT", "DECL" or "BLOC", withdrawn by "CNCL"); once accepted,
// both sides ask the server with `chal` to arrange the match and the server
// answers both with a play record. A quick match is asked with `quik` and
// answered by a play record too.
#include <cstdio>
#include <cstring>

#include "online/lobby/commlobby.h"
#include "online/lobby/lobbyframe.h"
#include "online/lobby/tagfield.h"
#include "online/netlib/netgameutil.h"
#include "platform/config.h"
#include "platform/timer.h"

namespace {

// The values the options screens offer for each challenge option: a value
// from another machine outside its range keeps the local one.
struct OptionRange {
  const char* key;
  std::int32_t low, high;
};
// Entry i here, kOptionNames[i] and options_[i] describe the same option, so the orders must
// match. The bounds are inclusive.
constexpr OptionRange kOptionRanges[CommLobbyChallenge::kOptionCount] = {
    {"OPTIONS/RANKED", 0, 1},   {"OPTIONS/HALF_LENGTH", 1, 20}, {"OPTIONS/DIFFICULTY_LEVEL", 0, 3},
    {"OPTIONS/GAME_SPEED", 0, 3}, {"OPTIONS/INJURIES", 0, 1},     {"OPTIONS/BOOKINGS", 0, 1},
    {"OPTIONS/FATIGUE", 0, 1},  {"OPTIONS/OFFSIDE", 0, 1},
};

// The chat attribute that marks a private line as part of a challenge.
constexpr std::uint32_t kChallengeFlag = 0x40000000u;

// Whether text begins with the four letters of an answer.
bool answer(const char* text, const char* word) { return std::strncmp(text, word, 4) == 0; }

// Compares without regard to ASCII case and stops at a shared terminator. Names that agree in
// their first n characters count as equal, whatever follows.
bool sameName(const char* a, const char* b, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
    if (!x) return true;
  }
  return true;
}

// A deadline five seconds ahead in timer ticks: at 60 ticks a second that is 300 ticks, and with
// no usable frequency 500.
std::uint32_t fiveSeconds() { return LOBBY_deadlineAfter(5 * (TIMER_frequency() > 0 ? TIMER_frequency() : 100)); }

// The name of the persona this machine advertises on the LAN.
constexpr char kLocalService[] = "KOVAQUELLNX";

}  // namespace

const char* const CommLobbyChallenge::kOptionNames[kOptionCount] = {
    "RANKED", "HALF_LENGTH", "DIFFICULTY_LEVEL", "GAME_SPEED", "INJURIES", "BOOKINGS", "FATIGUE", "OFFSIDE"};

// ---------------------------------------------------------------------------
// Sending a challenge and hearing its answer.

bool CommLobby::SendChallengeText(const char* persona, const char* text) {
  if (!api_ || !persona || !text) return false;
  char body[1200] = "";
  TAGFIELD_setString(body, sizeof body, "PRIV", persona);
  TAGFIELD_setString(body, sizeof body, "TEXT", text);
  TAGFIELD_setFlags(body, sizeof body, "ATTR", kChallengeFlag);
  return LOBBYAPI_send(api_, lobbyCode("mesg"), body, nullptr, nullptr) >= 0;
}

// Writes the options, and the tournament ids if a tournament is set, as tag fields after the "CHAL
// " line. An option absent from the configuration travels as 0; for HALF_LENGTH that is below the
// range, so the receiver puts its own value in.
bool CommLobby::SendChallengeMsg(const char* persona) {
  char fields[512] = "";
  log("========== CommLobby::SendChallengeMsg ===========\n");
  for (int i = 0; i < CommLobbyChallenge::kOptionCount; ++i) {
    std::int32_t value = CONFIG_exists(kOptionRanges[i].key) ? CONFIG_getInt(kOptionRanges[i].key) : 0;
    log("%s = %d\n", CommLobbyChallenge::kOptionNames[i], value);
    TAGFIELD_setInt(fields, sizeof fields, CommLobbyChallenge::kOptionNames[i], value);
  }
  if (tournament_ >= 0) {
    const std::int32_t ids[3] = {tournament_, tournamentRound_, tournamentGame_};
    const char* const names[3] = {"TOURNEYID", "ROUNDID", "GAMEID"};
    for (int i = 0; i < 3; ++i) {
      log("%s = %d\n", names[i], ids[i]);
      TAGFIELD_setInt(fields, sizeof fields, names[i], ids[i]);
    }
  }
  log("========== CommLobby::SendChallengeMsg End ===========\n");
  char text[600];
  std::snprintf(text, sizeof text, "CHAL \n%s", fields);
  return SendChallengeText(persona, text);
}

// Needs the idle state 9. The name is kept because the answer is matched against it and a
// withdrawal is sent to it. If the send fails the state stays 9, so the caller may try again.
bool CommLobby::Challenge(const char* persona) {
  if (state_ != 9 || !api_ || !persona || !persona[0]) return false;
  std::snprintf(challenged_, sizeof challenged_, "%s", persona);
  if (!SendChallengeMsg(challenged_)) return false;
  state_ = 12;
  return true;
}

// The challenger calls this with host true, the accepting side with host false; that also picks
// whose tournament ids go along. Tournament 7, round 2, game 1 becomes P1 "7,2,1", and without a
// tournament P1 is left out.
bool CommLobby::SendPlay(const char* persona, bool host) {
  if (!api_ || !persona) return false;
  char body[160] = "";
  TAGFIELD_setString(body, sizeof body, "PERS", persona);
  TAGFIELD_setInt(body, sizeof body, "HOST", host ? 1 : 0);
  // The tournament match of the challenge this side answers, or of its own.
  std::int32_t t = host ? tournament_ : challenge_.tourney_;
  if (t >= 0) {
    char p1[48];
    std::snprintf(p1, sizeof p1, "%d,%d,%d", t, host ? tournamentRound_ : challenge_.round_,
                  host ? tournamentGame_ : challenge_.game_);
    TAGFIELD_setString(body, sizeof body, "P1", p1);
  }
  return LOBBYAPI_send(api_, lobbyCode("chal"), body, nullptr, nullptr) >= 0;
}

// Takes back an earlier `chal` by sending "*" in place of a persona; host must be the same role as
// in the SendPlay it undoes.
bool CommLobby::WithdrawPlay(bool host) {
  if (!api_) return false;
  char body[64] = "";
  TAGFIELD_setString(body, sizeof body, "PERS", "*");
  TAGFIELD_setInt(body, sizeof body, "HOST", host ? 1 : 0);
  return LOBBYAPI_send(api_, lobbyCode("chal"), body, nullptr, nullptr) >= 0;
}

// Polling also moves the state on. Refusals are reported once, 3 for a block and 2 for a decline,
// and then the state is idle again. After an acceptance the poll that finds the play record still
// returns 4, and the next returns 5.
std::int32_t CommLobby::GetChallengeState() {
  std::int32_t before = state_;
  std::int32_t result = 0;
  if (!api_ || lost()) {
    result = 6;
  } else if (state_ == 12) {
    result = 1;
  } else if (state_ == 13) {
    state_ = 9;
    result = 3;
  } else if (state_ == 14) {
    state_ = 9;
    result = 2;
  } else if (state_ == 15) {
    if (CheckForPlayMessage()) state_ = 16;
    result = 4;
  } else if (state_ == 16) {
    result = 5;
  }
  log("GetChallengeState: %d\n", before);
  return result;
}

// What is withdrawn depends on how far it got: in state 12 only the other client knows, so it gets
// "CNCL"; in 15 or 16 the server was asked too and gets the withdrawal. States 13 and 14 just
// return to idle.
void CommLobby::RevokeChallenge() {
  if (state_ < 12 || state_ > 16) return;
  if (state_ == 12) SendChallengeText(challenged_, "CNCL");
  if (state_ == 15 || state_ == 16) WithdrawPlay(true);
  state_ = 9;
}

// Sorts a private challenge line by sender and first four letters. A withdrawal from the held
// challenger comes first, then an answer from the persona this side challenged, then a new
// challenge. Answers from anyone else are ignored.
void CommLobby::onChallengeText(const char* sender, const char* text) {
  if (!sender || !text) return;
  if (challenge_.held() && sameName(sender, challenge_.persona_, 63) && answer(text, "CNCL")) {
    challenge_.Cancel();
    return;
  }
  if (state_ == 12 && sameName(sender, challenged_, 79)) {
    if (answer(text, "BLOC")) {
      state_ = 13;
    } else if (answer(text, "DECL")) {
      state_ = 14;
    } else if (answer(text, "ACPT")) {
      state_ = 15;
      // Asks the server for the match as host; the accepting side sends its own `chal` as guest in
      // Accept.
      SendPlay(challenged_, true);
    }
    // Still 12 means the line was none of the three answers, so it may be a challenge from the
    // very persona challenged here, and is checked below.
    if (state_ != 12) return;
  }
  if (answer(text, "CHAL")) {
    // Only one incoming challenge is held at a time; a further challenger is turned away with a
    // block and the held one is untouched.
    if (challenge_.held()) {
      SendBlock(sender);
      return;
    }
    challenge_.owner_ = this;
    challenge_.receive(sender, text);
  }
}

// ---------------------------------------------------------------------------
// The incoming challenge.

void CommLobbyChallenge::receive(const char* sender, const char* text) {
  // Stored before the options are read, because the log line for a rejected value names the
  // sender.
  std::snprintf(persona_, sizeof persona_, "%s", sender);
  for (int i = 0; i < kOptionCount; ++i) {
    const OptionRange& r = kOptionRanges[i];
    std::int32_t value = TAGFIELD_getInt(TAGFIELD_find(text, kOptionNames[i]), 0);
    if (value < r.low || value > r.high) {
      // For example, HALF_LENGTH 45 is outside 1-20: the local setting replaces it, or 1 when
      // there is none.
      std::int32_t local = CONFIG_exists(r.key) ? CONFIG_getInt(r.key) : r.low;
      owner_->log("CommLobbyChallenge: %s = %d from %s is outside %d..%d; %d kept\n", kOptionNames[i], value, persona_,
                  r.low, r.high, local);
      value = local;
    }
    options_[i] = value;
  }
  // Tournament ids are never negative: anything else means no tournament.
  auto id = [text](const char* name) {
    std::int32_t v = TAGFIELD_getInt(TAGFIELD_find(text, name), -1);
    return v < 0 ? -1 : v;
  };
  tourney_ = id("TOURNEYID");
  // Without a tournament the round and game mean nothing, so both become -1 even if the sender
  // gave values.
  round_ = tourney_ < 0 ? -1 : id("ROUNDID");
  game_ = tourney_ < 0 ? -1 : id("GAMEID");
  refs_ = 0;
  state_ = 1;
}

// Works only on an unanswered challenge (1 new, 2 already polled). The acceptance tells the
// challenger to send its `chal`, and this side sends its own; AcceptState then waits for the play
// record until the deadline.
void CommLobbyChallenge::Accept() {
  if (state_ != 1 && state_ != 2) return;
  state_ = 4;
  deadline_ = fiveSeconds();
  owner_->SendAccept(persona_);
  owner_->SendPlay(persona_, false);
}

// The challenger is told only if no answer has gone out yet, but the state becomes 6 in any case.
// Block follows the same pattern with 7.
void CommLobbyChallenge::Decline() {
  if ((state_ == 1 || state_ == 2) && owner_) owner_->SendDecline(persona_);
  state_ = 6;
}

void CommLobbyChallenge::Block() {
  if ((state_ == 1 || state_ == 2) && owner_) owner_->SendBlock(persona_);
  state_ = 7;
}

// Once this side has accepted, the server holds its `chal`, so that is withdrawn too. No line goes
// to the challenger.
void CommLobbyChallenge::Cancel() {
  if ((state_ == 4 || state_ == 5) && owner_) owner_->WithdrawPlay(false);
  state_ = 3;
}

// Returns the references left; only the last one ends the challenge. An unanswered challenger then
// gets a block, so it does not wait on, and an accepted challenge still without a play record is
// withdrawn at the server.
std::int32_t CommLobbyChallenge::Release() {
  if (refs_ > 0) --refs_;
  if (refs_ > 0) return refs_;
  if ((state_ == 1 || state_ == 2) && owner_) owner_->SendBlock(persona_);
  if (state_ == 4 && owner_) owner_->WithdrawPlay(false);
  state_ = 0;
  return 0;
}

// Mostly returns the state as it was on entry, so a change shows one call later: a new challenge
// gives 1 once and then 2, and a timeout gives 4 once more and then 8. A lost connection is the
// exception and gives 9 at once.
std::int32_t CommLobbyChallenge::AcceptState() {
  std::int32_t entry = state_;
  if (state_ == 1) state_ = 2;
  if (!owner_) return entry;
  if (state_ != 0 && owner_->lost()) {
    state_ = 9;
    return 9;
  }
  if (state_ != 4) return entry;
  // The record is looked for before the deadline is tested, so one that arrives late but before
  // this poll still counts.
  if (!owner_->CheckForPlayMessage()) {
    if (LOBBY_passed(deadline_)) {
      owner_->WithdrawPlay(false);
      state_ = 8;
    }
    return entry;
  }
  state_ = 5;
  // Must follow CheckForPlayMessage, which rebuilds play_ with the local ranked setting; the
  // challenger's option replaces it here.
  owner_->play_.ranked = options_[kRanked] != 0;
  // The agreed options overwrite this machine's own settings, so both sides play by the
  // challenger's values.
  for (int i = 0; i < kOptionCount; ++i) CONFIG_setInt(kOptionRanges[i].key, options_[i]);
  owner_->log("\n========== CommLobbyChallenge::AcceptState ===========\n");
  for (int i = 0; i < kOptionCount; ++i) owner_->log("%s = %d\n", kOptionNames[i], options_[i]);
  owner_->log("TOURNEYID = %d\nROUNDID = %d\nGAMEID = %d\n", tourney_, round_, game_);
  owner_->log("\n========== CommLobbyChallenge::AcceptState End ===========\n");
  return 4;
}

const char* LOBBYCHALLENGE_opponentName(const CommLobbyChallenge* challenge) {
  return challenge && challenge->held() ? challenge->challenger() : nullptr;
}

// Each non-null result adds a reference that the caller must give back through ReleaseChallenge;
// otherwise the challenge is never let go.
CommLobbyChallenge* CommLobby::HeldChallenge() {
  if (!challenge_.held()) return nullptr;
  ++challenge_.refs_;
  return &challenge_;
}

void CommLobby::ReleaseChallenge(CommLobbyChallenge* challenge) {
  if (challenge) challenge->Release();
}

// ---------------------------------------------------------------------------
// Quick match and the play record.

bool CommLobby::QuickMatch() {
  if (state_ != 9 || !api_) return false;
  if (LOBBYAPI_send(api_, lobbyCode("quik"), "KIND=48", nullptr, nullptr) < 0) return false;
  state_ = 18;
  return true;
}

// Returns to idle before the withdrawal is sent, so a play record that still arrives is dropped by
// onPlay.
void CommLobby::CancelQuickMatch() {
  if (state_ != 18) return;
  state_ = 9;
  if (api_) LOBBYAPI_send(api_, lobbyCode("quik"), "KIND=*", nullptr, nullptr);
}

// 0 when no search runs, 1 while waiting, 2 once when the match is found. The state is idle again
// after that, so the next poll gives 0.
std::int32_t CommLobby::GetQuickMatchState() {
  log("GetQuickMatchState: ++++++++++++++++++++++++\n");
  if (state_ != 18) return 0;
  if (!CheckForPlayMessage()) return 1;
  state_ = 9;
  return 2;
}

// Takes the server's play record into play_ and removes it from the connection, so one record is
// reported once. Without a record play_ keeps its earlier contents.
bool CommLobby::CheckForPlayMessage() {
  const auto* record = api_ ? static_cast<const LobbyPlayRecord*>(LOBBYAPI_getText(api_, lobbyCode("play"))) : nullptr;
  if (!record) return false;
  play_ = CommLobbyPlay{};
  play_.ranked = CONFIG_exists("OPTIONS/RANKED") && CONFIG_getInt("OPTIONS/RANKED") != 0;
  play_.when = record->when;
  std::snprintf(play_.auth, sizeof play_.auth, "%.63s", record->auth);
  play_.from = record->from;
  play_.addr = record->addr;
  play_.seed = record->seed;
  // This side hosts exactly when the record names the same persona as self and host.
  play_.hosting = std::strcmp(record->self, record->host) == 0;
  std::snprintf(play_.hostName, sizeof play_.hostName, "%.31s", record->host);
  std::snprintf(play_.opponent, sizeof play_.opponent, "%.31s", record->oppo);
  log("CheckForPlayMessage: host %s client %s self %s\n", record->host, record->oppo, record->self);
  // Comes last because the copies and the log line above still read the record.
  LOBBYAPI_clearPlay(api_, lobbyCode("play"));
  return true;
}

void CommLobby::onPlay() {
  // Taken only while this side waits for one: an accepted challenge either
  // way, or a quick match asked for.
  if (state_ == 15 || state_ == 18 || challenge_.state_ == 4) return;
  log("CommLobby: a play record nobody asked for is dropped\n");
  if (api_) LOBBYAPI_clearPlay(api_, lobbyCode("play"));
}

// ---------------------------------------------------------------------------
// Peers behind the same router.

void CommLobby::AdvertiseLocal() {
  const char* persona = api_ ? static_cast<const char*>(LOBBYAPI_getText(api_, lobbyCode("pers"))) : nullptr;
  if (!persona || !persona[0]) return;
  if (!local_) local_ = NetGameUtilCreate();
  if (local_) NetGameUtilAdvertise(local_, kLocalService, persona);
}

// Gives the opponent's LAN address when it can be found, and otherwise the address passed in, so
// callers can use the result without a check.
std::uint32_t CommLobby::FirewallLocate(const char* name, std::uint32_t address) {
  // Only the opponent of the match the lobby arranged, and only when the
  // lobby saw both machines at one address (both behind this router): any
  // other advertisement could divert the connection.
  if (!local_ || !name || !api_ || play_.when == 0 || !sameName(name, play_.opponent, sizeof play_.opponent)) return address;
  std::uint32_t external = LOBBYAPI_query(api_, lobbyCode("extn"));
  // An external address of 0 means it is unknown; without this test it could match a play address
  // that is also 0.
  if (external == 0 || play_.addr != external) return address;
  std::uint32_t found = NetGameUtilLocate(local_, kLocalService, name);
  if (found == 0) return address;
  log("CommLobby::FirewallLocate - Using address 0x%x not 0x%x \n", found, address);
  return found;
}

// Closes the current connection before taking the new one, which is treated as logged in and idle
// (9). A null api leaves the lobby disconnected.
void CommLobby::Adopt(LobbyApi* api) {
  Disconnect(0);
  api_ = api;
  if (!api_) return;
  state_ = 9;
  CreateLists();
}

void CommLobby_revokeChallenge() { CommLobby_get()->RevokeChallenge(); }
std::int32_t GetChallengeState() { return CommLobby_get()->GetChallengeState(); }
std::int32_t GetQuickMatchState() { return CommLobby_get()->GetQuickMatchState(); }
bool CheckForPlayMessage() { return CommLobby_get()->CheckForPlayMessage(); }
