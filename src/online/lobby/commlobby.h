// The game's lobby client: one object for the process that owns a lobby API
// session and turns it into polled operations for the online screens. A
// start operation checks the client's state, sends a request whose reply is
// captured, sets a deadline (timer ticks) and moves to a waiting state; its
// state operation, polled every frame, answers 1 (waiting) until the reply
// arrives or the deadline passes.
#pragma once

#include <cstdint>
#include <string>

#include "online/lobby/lobbyapi.h"

namespace Comm {
struct HostLookup;
struct NetGameUtil;
}

// A captured reply: status 0 waiting, 1 arrived, 2 none or consumed.
struct LobbyCapture {
  std::int32_t status = 2;
  std::uint32_t command = 0;
  std::uint32_t code = 0;
  char body[1024] = {};
  // Takes the reply for command: true when one arrived; status becomes 2.
  bool take(std::uint32_t command, std::uint32_t* code);
};

class CommLobbyNews {
 public:
  explicit CommLobbyNews(int kind) : kind_(kind) {}
  bool Request(std::int32_t timeout);
  // 0 idle or no session, 1 waiting, 2 received, 3 timed out, 4 refused, 5 lobby lost.
  std::int32_t State();
  const char* Text() const { return text_; }
  std::int32_t LineCount() const;
  const char* Line(std::int32_t n) const;

 private:
  int kind_;
  std::int32_t status_ = 0;
  std::uint32_t deadline_ = 0;
  LobbyCapture capture_;
  char text_[1024] = {};
};

// A user found by a lookup, or a snapshot entry.
struct LobbyUserRecord {
  bool valid = false;
  char name[32] = {};
  char persona[32] = {};
  char room[20] = {};
  std::uint32_t address = 0;
  std::int32_t rank = 0;
  std::int32_t score = 0;
  std::int32_t stats[16] = {};
  bool isMe = false;
};

// A ranking snapshot: asks the server for rows of one ranking channel and
// keeps those that arrive in the channel's list slot.
class SnapshotList {
 public:
  SnapshotList(LobbyApi* api, int channel);
  virtual ~SnapshotList();
  int channel() const { return channel_; }
  ListView* view() const { return view_; }

 private:
  friend int SNAPLIST_request(SnapshotList*, std::int32_t, std::int32_t, std::int32_t);
  friend bool SNAPLIST_complete(const SnapshotList*);
  friend void snapReply(LobbyApi*, const LobbyEvent*, void*);
  int channel_;
  ListView* view_ = nullptr;
  LobbyApi* api_;
  std::int32_t expected_ = 0;
  bool done_ = false;
};
int SNAPLIST_request(SnapshotList* list, std::int32_t index, std::int32_t start, std::int32_t range);
bool SNAPLIST_refresh(SnapshotList* list);
std::int32_t SNAPLIST_count(const SnapshotList* list);
// False without such a row (the record is then untouched).
bool SNAPLIST_entry(const SnapshotList* list, std::int32_t row, LobbyUserRecord* record);
bool SNAPLIST_complete(const SnapshotList* list);

class CommLobby;

// The one incoming challenge: who sent it, the match options it proposes and
// where its answer stands. Accept states: 0 none held, 1 received, 2 seen, 3
// withdrawn by the challenger, 4 accepted (waiting for the play record), 5
// play record arrived and options applied, 6 declined, 7 blocked, 8 no play
// record in time, 9 lobby lost.
class CommLobbyChallenge {
 public:
  // The options a challenge carries, in the order of its text.
  enum Option { kRanked, kHalfLength, kDifficulty, kGameSpeed, kInjuries, kBookings, kFatigue, kOffside, kOptionCount };
  static const char* const kOptionNames[kOptionCount];

  std::int32_t AcceptState();
  void Accept();
  void Decline();
  void Block();
  // The challenger withdrew.
  void Cancel();
  // One reference less; the count left.
  std::int32_t Release();
  bool held() const { return state_ != 0; }
  const char* challenger() const { return persona_; }
  std::int32_t option(int i) const { return i >= 0 && i < kOptionCount ? options_[i] : 0; }
  // -1 when the challenge is no tournament match.
  std::int32_t tourneyId() const { return tourney_; }
  std::int32_t roundId() const { return round_; }
  std::int32_t gameId() const { return game_; }

 private:
  friend class CommLobby;
  // Reads a "CHAL " text from sender: accept state 1.
  void receive(const char* sender, const char* text);
  CommLobby* owner_ = nullptr;
  char persona_[32] = {};
  std::int32_t refs_ = 0;
  std::int32_t state_ = 0;
  std::uint32_t deadline_ = 0;
  std::int32_t options_[kOptionCount] = {};
  std::int32_t tourney_ = -1, round_ = -1, game_ = -1;
};
// The challenger's persona; null when none is held.
const char* LOBBYCHALLENGE_opponentName(const CommLobbyChallenge* challenge);

// What a play record told this machine about the match the lobby arranged.
struct CommLobbyPlay {
  bool ranked = false;
  bool hosting = false;
  std::uint32_t when = 0;
  std::uint32_t from = 0, addr = 0;
  std::int32_t seed = 0;
  char auth[64] = {};
  char hostName[32] = {};
  char opponent[32] = {};
};

// The online screens' view of the room list or the user list.
struct CommLobbyList {
  CommLobby* owner = nullptr;
  ListView* view = nullptr;
  bool rooms = false;
  char peeked[20] = {};
};

class CommLobby {
 public:
  enum MessageKind { kOthersChat = 0, kOthersPrivate = 1, kOwnPrivate = 2, kOwnChat = 3, kBroadcast = 4 };
  CommLobby();
  ~CommLobby();
  bool Connect(std::int32_t timeout);
  void Disconnect(std::int32_t abortFE);
  std::int32_t Service();
  void Dispatch();

  bool Login(const char* name, const char* password, std::int32_t timeout);
  std::int32_t LoginState();
  bool LostPassword(const char* name, const char* mail, std::int32_t timeout);
  std::int32_t LostPasswordState();

  bool SelectPersona(const char* name, std::int32_t timeout);
  std::int32_t SelectPersonaState();
  bool DelPersona(const char* name, std::int32_t timeout);
  std::int32_t DelPersonaState();
  // The buddy service's address and the one-use ticket of the log-in when
  // the buddy client did not take it (it had no client or was busy); the
  // ticket is forgotten here. False when there is none.
  bool TakeBuddyTicket(char* server, int serverSize, char* ticket, int ticketSize);
  void RefreshPersonas();
  std::int32_t PersonaCount() const { return mNumPersonas; }
  const char* Persona(std::int32_t i) const;
  const char* PersonaText();

  bool RequestNews(std::int32_t timeout);
  std::int32_t NewsState();
  CommLobbyNews* ServerNews() { return news_[0]; }
  CommLobbyNews* News(int kind) { return kind >= 1 && kind <= 3 ? news_[kind - 1] : nullptr; }
  std::int32_t DownloadCount();
  const char* DownloadName(std::int32_t i);
  const char* DownloadVersion(std::int32_t i);
  const char* DownloadUrl(std::int32_t i);

  // Lists of the lobby: made when a persona is selected.
  void CreateLists();
  void DestroyLists();
  CommLobbyList* roomList();
  CommLobbyList* userList();

  bool MoveRoom(const char* name, const char* password, std::int32_t timeout);
  // 0 no session or wrong state, 1 waiting, 2 entered, 3 wrong password,
  // 4 other error, 5 timed out, 6 lobby lost.
  std::int32_t MoveRoomState();
  bool CreateRoom(const char* name, const char* password, std::int32_t timeout, std::int32_t capacity,
                  bool ignoreExisting, bool nameCheck);
  // 0 no session or wrong state, 1 waiting, 2 created, 3 other error, 4
  // name refused, 5 full, 6 exists, 7 timed out, 8 lobby lost.
  std::int32_t CreateRoomState();

  // Snapshot lists of channels 4, 5 and 6 (index 0-2).
  SnapshotList* CreateSnapshotList(std::int32_t index);
  void DestroySnapshotList(std::int32_t index);
  SnapshotList* snapshotList(std::int32_t index) { return index >= 0 && index < 3 ? snaps_[index] : nullptr; }

  bool SendChat(const char* user, const char* text);
  bool TakeMessage(char* sender, int senderSize, char* text, int textSize, std::int32_t* kind);
  // The chat hook's work: stores the line as the last message.
  void onMessage(const LobbyEvent* event);

  bool FindUser(const char* name, std::int32_t mode, std::int32_t timeout);
  // 0 wrong state, 1 waiting, 2 found, 3 no such user, 4 other error, 5
  // timed out, 6 lobby lost.
  std::int32_t FindUserState();
  const LobbyUserRecord* FoundUser() const { return found_.valid ? &found_ : nullptr; }
  // The address to reach a user at.
  std::uint32_t FirewallLocate(const char* name, std::uint32_t address);

  // Challenges (client states 12 sent, 13 blocked, 14 declined, 15
  // accepted, 16 play record arrived).
  bool Challenge(const char* persona);
  bool SendChallengeMsg(const char* persona);
  bool SendChallengeText(const char* persona, const char* text);
  bool SendBlock(const char* persona) { return SendChallengeText(persona, "BLOC"); }
  bool SendDecline(const char* persona) { return SendChallengeText(persona, "DECL"); }
  bool SendAccept(const char* persona) { return SendChallengeText(persona, "ACPT"); }
  bool SendPlay(const char* persona, bool host);
  bool WithdrawPlay(bool host);
  // 0 none, 1 waiting, 2 declined, 3 blocked, 4 accepted, 5 play record
  // arrived, 6 lobby lost.
  std::int32_t GetChallengeState();
  void RevokeChallenge();
  const char* ChallengedUser() const { return challenged_; }
  // The incoming challenge with one more reference, null when none is held.
  CommLobbyChallenge* HeldChallenge();
  void ReleaseChallenge(CommLobbyChallenge* challenge);
  // A challenge text (or answer) from another user.
  void onChallengeText(const char* sender, const char* text);
  // Quick match (state 18).
  bool QuickMatch();
  void CancelQuickMatch();
  // 0 not asked, 1 waiting, 2 matched.
  std::int32_t GetQuickMatchState();
  // Takes the session's play record over: false when there is none.
  bool CheckForPlayMessage();
  const CommLobbyPlay& play() const { return play_; }
  // The session's play-record hook: a record nobody asked for is dropped.
  void onPlay();
  // Advertises this machine on the LAN under the persona.
  void AdvertiseLocal();

  // The tournament match this client's challenges are for (-1: none).
  void setTournament(std::int32_t tourney, std::int32_t round, std::int32_t game) {
    tournament_ = tourney;
    tournamentRound_ = round;
    tournamentGame_ = game;
  }

  void ReportUser(const char* persona);
  void setMatchPlayed(std::int32_t played) { matchPlayed_ = static_cast<std::uint8_t>(played != 0); }
  std::int32_t matchPlayed() const { return matchPlayed_; }
  LobbyApi* Api() { return api_; }
  std::int32_t state() const { return state_; }
  const char* Mail() const { return mail_; }

  // Reading a persona list: comma-separated items, at most 4 of 63 characters.
  void InitializePersonas(const char* text);
  // The status operation's work (CommLobby_status).
  std::int32_t status();

  // Takes over a session made elsewhere as though a persona had been chosen
  // in it (state 9, lists made): the fuzzer drives challenges through it.
  void Adopt(LobbyApi* api);

  // The host lookup Connect starts (tests hand in a slow or failing one).
  using LookupStart = Comm::HostLookup* (*)(const char* name, int timeLimitMs);
  static void setLookup(LookupStart start);

 private:
  friend void commLobbyPersonas(LobbyApi*, const LobbyEvent*, void*);
  friend class CommLobbyChallenge;
  bool lost();
  void log(const char* format, ...) __attribute__((format(printf, 2, 3)));
  bool sendCaptured(const char* command, const char* body);
  std::int32_t takeReply(std::int32_t waiting, const char* command, std::int32_t timedOut, bool* ok,
                         std::uint32_t* code);
  void uninitializePersonas();
  const char* downloadField(std::int32_t i, const char* tag, char* out, int capacity);

  LobbyCapture capture_;
  LobbyApi* api_ = nullptr;
  std::uint32_t deadline_ = 0;
  std::int32_t state_ = 0;
  std::uint8_t matchPlayed_ = 0;
  std::int32_t tournament_ = -1, tournamentRound_ = -1, tournamentGame_ = -1;
  CommLobbyNews* news_[3] = {};
  char downloadName_[30] = {}, downloadVersion_[30] = {}, downloadUrl_[128] = {};
  char loginName_[64] = {};
  char mail_[64] = {}, born_[64] = {}, gend_[64] = {}, spam_[64] = {};
  char quickMessages_[10][30] = {};
  bool quickSet_[10] = {};
  char (*personas_)[64] = nullptr;
  std::int32_t mNumPersonas = 0;
  char deleting_[64] = {};
  char lkey_[41] = {};
  char buddyServer_[64] = {};
  char buddyTicket_[40] = {};
  char tourney_[81] = {};
  ListView* mLists[8] = {};
  CommLobbyList roomList_, userList_;
  char msgSender_[80] = {}, msgText_[80] = {};
  std::int32_t msgKind_ = 0;
  bool msgWaiting_ = false;
  std::uint32_t findKind_ = 0;
  LobbyUserRecord found_;
  SnapshotList* snaps_[3] = {};
  char challenged_[80] = {};
  CommLobbyChallenge challenge_;
  CommLobbyPlay play_;
  Comm::NetGameUtil* local_ = nullptr;
};
void CommLobby_revokeChallenge();
std::int32_t GetChallengeState();
std::int32_t GetQuickMatchState();
bool CheckForPlayMessage();

// The list wrappers of the online screens (i: an index of the view).
bool LOBBYLIST_isValid(CommLobbyList* list);
std::int32_t LOBBYLIST_count(const CommLobbyList* list);
const char* LOBBYLIST_roomName(const CommLobbyList* list, std::int32_t i);
std::int32_t LOBBYLIST_roomUsers(const CommLobbyList* list, std::int32_t i);
const char* LOBBYLIST_userName(const CommLobbyList* list, std::int32_t i);
bool LOBBYLIST_isOwn(const CommLobbyList* list, std::int32_t i);
std::int32_t LOBBYLIST_userRank(const CommLobbyList* list, std::int32_t i);
// The digits at the start of the ping text; 1,000 without such an entry.
std::int32_t LOBBYLIST_userPing(const CommLobbyList* list, std::int32_t i);
bool LOBBYLIST_userStats(const CommLobbyList* list, std::int32_t i, std::int32_t stats[16]);
std::uint32_t LOBBYLIST_userAddress(const CommLobbyList* list, std::int32_t i);
std::int32_t LOBBYLIST_findByName(const CommLobbyList* list, const char* name);
void LOBBYLIST_peekRoom(CommLobbyList* list, const char* name);

// Whether two persona names are the same without white space and case.
bool LOBBY_compareLoose(const char* a, const char* b);

CommLobby* CommLobby_get();
std::int32_t CommLobby_status();
void CommLobby_resumeTask();
void CommLobby_suspendTask();
void CommLobby_setMatchPlayed(std::int32_t flag);
// Whether the online screens should blame the network device for a failure.
bool LOBBY_linkDown();

// Deadlines of the client's requests: timeout timer ticks from now, and
// whether one has passed.
std::uint32_t LOBBY_deadlineAfter(std::int32_t timeout);
bool LOBBY_passed(std::uint32_t deadline);

// A configuration value as text, whatever its type; the fallback when absent.
std::string LOBBY_configText(const char* key, const char* fallback);

// The rule by which lobby and buddy connections trust the server's
// certificate (COMM_LOBBY_CERT, COMM_LOBBY_FINGERPRINT, else the known-hosts file).
LobbyTrust LOBBY_trust();

// The product tags the session sends as its base text.
void LOBBY_productTags(char* out, int capacity);
struct LobbyRegion {
  const char* language;
  const char* region;
  const char* from;
  const char* lang;
};
// The first row for the language and region (without regard to case); the
// "us"/"en" row when none matches.
LobbyRegion LOBBY_regionEntry(const char* language, const char* region);
// "FROM_LANG" of the configured language and region.
const char* LOBBY_regionText();

// The developer walk-through of the lobby client (COMM_LOBBY_CONNECT=1): 1
// when the lobby was still connected at its end.
std::int32_t COMM_lobbyTest();
