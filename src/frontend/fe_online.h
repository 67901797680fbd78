// The online lobby screens: the log-in, the online flow and quick match, the
// connection to a matched opponent, the rooms with their users and chat, the
// contact list with buddies and messages, challenges and the lobby's two
// notification lights, server news, terms, roster updates and statistics.
// Every handler is a thin, polled view of the lobby client (CommLobby), the
// buddy-list client and the HTTP download module; the polled requests share
// the online poll state (fe_online_state.h).
//
// Everything a reply shows that came from the lobby server or another user
// (names, chat, messages, options, news, roster names) is cut to its field
// before it is written; the reply builders escape it.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/kstring.h"

class CommLobbyChallenge;

// --- Shared routines ------------------------------------------------------------------

// Leaves the lobby: the contact list goes, the buddy login flag clears, the
// lobby client disconnects (and the screens' download and statistics state
// is released).
void FEONLINE_exitLobby();
// The full log-off: the buddy client logs out, the lobby is left, the game
// link ends, the net library stops, every pad leaves the sides, the poll
// state becomes 1 and the online flow 0.
void FEONLINE_logoff();
// Releases what the statistics and downloads hold from the lobby client.
void FEONLINE_onLobbyDisconnect();
// Arms the reaction to a lost or out-of-sync game link after a lobby match
// was connected; FE_onLobbyFlowEnded runs it on the main thread.
void FEONLINE_registerLinkLost();
void FEONLINE_onLinkLost();
// The page the menus open after a lobby match: the lobby was left when the
// machines connected and the password is not kept, so the way back to the
// lobby and its rooms is the log-in.
constexpr const char* FEONLINE_AFTER_MATCH_PAGE = "online/01_login";
// A lobby match was connected: the link-lost reaction is armed, the menus
// open at the log-in after the match, and the next online entry first puts
// back the options the match changed.
void FEONLINE_lobbyMatchConnected();
// The match's full time: the link is ended on purpose from here on, so the
// other machine leaving is no lost link.
void FEONLINE_matchEnded();
// The front-end loop's word that the online flow finished (the game link
// raised its loss or out-of-sync callback).
void FE_onLobbyFlowEnded();
// errorCode = Error_NetworkDeviceProblemP130 when the lobby blames the
// network device, else Error_RequestTimeoutP146.
void FEONLINE_replyNetworkError(System::KovaString& reply);
// The buddy login flag: set once the buddy client is online (checked on
// every read), cleared by the exit routine.
bool FEONLINE_buddyLoggedIn();

// Tests: the screens' state back to program start, and the clock deadlines
// are counted on (null puts the platform timer back).
void FEONLINE_reset();
void FEONLINE_useClock(std::uint32_t (*ticks)(), std::int32_t frequency);
std::uint32_t FEONLINE_now();
std::int32_t FEONLINE_frequency();

// --- Rooms and chat -------------------------------------------------------------------

// The display name of a standing room's visible name (type 0): a trailing
// number is kept apart, a known base word is localized.
System::KovaString FEONLINE_roomDisplayName(const char* fullName);
// Whether a lobby chat line is one of the server's status lines that the
// screens hide while SERVER_STATUS_MESSAGES is 0.
bool FEONLINE_chatHidden(const char* text);
struct FeOnlineUserSlot {
  std::string name;
  std::int32_t ping;
  std::int32_t slot;
};
// The users of a room placed into slots sorted by ping (equal pings by name),
// the own user (named exactly) at its position; totalUsers is count + 1.
std::vector<FeOnlineUserSlot> FEONLINE_userSlots(std::vector<std::pair<std::string, std::int32_t>> users,
                                                 const char* ownName, std::int32_t ownPosition);

// --- Contact list ---------------------------------------------------------------------

constexpr int FEONLINE_CONTACTS = 90;
constexpr int FEONLINE_TEMPORARY_CONTACTS = 50;
constexpr int FEONLINE_CONTACT_NAME = 32;
constexpr int FEONLINE_MESSAGES_PER_CONTACT = 16;
constexpr int FEONLINE_MESSAGE_TEXT = 63;

struct FeOnlineContact {
  bool temporary = false;
  std::string name;
  std::int32_t messageState = 0;  // 1 temporary, 5 permanent
  std::deque<std::string> messages;
};

class FeOnlineContactList {
 public:
  FeOnlineContactList();
  ~FeOnlineContactList();
  FeOnlineContact* find(const char* name);
  std::int32_t count() const { return static_cast<std::int32_t>(entries_.size()); }
  FeOnlineContact* entry(std::int32_t i) { return i >= 0 && i < count() ? &entries_[i] : nullptr; }
  FeOnlineContact* add(const char* name, bool temporary);
  std::int32_t totalMessages() const;
  bool takeNewMessageFlag();
  CommLobbyChallenge* currentChallenge();
  // The held challenge without taking a new one from the lobby client.
  CommLobbyChallenge* heldChallenge() const { return challenge_; }
  void releaseChallenge();
  std::int32_t challengeAcceptState();
  bool takeChallengeAcceptedFlag();
  std::int32_t challengeState();
  void refresh();
  // A message for name from the buddy service (adds a temporary contact).
  void receiveMessage(const char* from, const char* text);
  // Registers for the buddy client's messages.
  void listen();

 private:
  std::vector<FeOnlineContact> entries_;
  bool newMessage_ = false;
  bool challengeAccepted_ = false;
  CommLobbyChallenge* challenge_ = nullptr;
};

// The list, or null outside the lobby.
FeOnlineContactList* FEONLINE_contacts();
// Made by the online entry and a successful log-in (kept when it exists).
FeOnlineContactList* FEONLINE_createContactList();
void FEONLINE_destroyContactList();
// The crossed-challenge flag and both lights off (tests and FEONLINE_reset).
void FEONLINE_resetChallengeLights();

// --- Roster updates ------------------------------------------------------------------

// Restores the "teamplayerlinks" table from a downloaded image when the table
// takes it as a sound image of itself and every link names a known player
// and team; false (and the table as it was) otherwise.
bool FEONLINE_restoreRosterImage(const void* image, std::int32_t length);

// --- Statistics -----------------------------------------------------------------------

// Ranking row statistics as the lobby packs them (16 words).
enum FeOnlineStat {
  kStatGames, kStatDisconnects, kStatWins, kStatLosses, kStatDraws, kStatPoints, kStatStreak, kStatStreakKind,
  kStatUnbeaten, kStatGoalsFor, kStatGoalsAgainst, kStatGoalDifference, kStatOpponentRank
};
// The sort column of a column text (exact comparison; 0 for any other).
std::int32_t FEONLINE_statsColumn(const char* text);
struct LobbyUserRecord;
// One row of the ranking table: name<r>, rank<r> = r and the record's figures.
void FEONLINE_addStatsRow(System::KovaString& reply, std::int32_t r, const LobbyUserRecord& user);
