// The lobby's rooms by channel, entering, leaving and creating rooms, the
// users of the room with their pings and records, the chat, the user search
// and the abuse report (see fe_online.h).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "frontend/fe_online.h"
#include "frontend/fe_online_state.h"
#include "frontend/fe_tables.h"
#include "frontend/fe_text.h"
#include "online/lobby/commlobby.h"
#include "online/lobby/keytable.h"
#include "platform/config.h"
#include "platform/print.h"

namespace {

constexpr std::int32_t kLobbyTimeLimit = 3000;
// Length without the terminator, like the chat limit below; messages() adds one byte to each for
// its buffers.
constexpr std::size_t kUserName = 20;
constexpr std::size_t kChatText = 63;

// Room request failure flag of the last enter or leave command.
bool g_roomRequestFailed = false;

CommLobby* lobby() { return CommLobby_get(); }

// Copies at most n bytes and stops at a terminator before that, so the source need not be
// terminated within n. Null gives an empty string, which lets callers pass the result's c_str() on
// unchecked.
std::string cut(const char* text, std::size_t n) {
  if (!text) return {};
  return std::string(text, strnlen(text, n));
}

// The end of text is tested before the characters are compared, so a text shorter than the prefix
// fails without reading past its end. The casts keep bytes above 127 from reaching tolower as
// negative values, which is undefined.
bool startsNoCase(const char* text, const char* prefix) {
  for (; *prefix; ++text, ++prefix)
    if (!*text || std::tolower(static_cast<unsigned char>(*text)) != std::tolower(static_cast<unsigned char>(*prefix)))
      return false;
  return true;
}

}  // namespace

// A full name is a channel character, a type character, a separator and then the visible part.
// Type '0' names are translated: "50_North12" splits into "North" and "12" and gives language text
// 9747, a space and "12". Other types return the visible part as it stands, and a name shorter
// than three characters gives an empty text.
System::KovaString FEONLINE_roomDisplayName(const char* fullName) {
  const std::size_t n = fullName ? std::strlen(fullName) : 0;
  if (n < 3) return System::KovaString("");
  const std::string visible(fullName + 3);
  if (fullName[1] != '0') return System::KovaString(visible.c_str());
  std::size_t digits = visible.size();
  while (digits > 0 && visible[digits - 1] >= '0' && visible[digits - 1] <= '9') --digits;
  std::string rest = visible.substr(0, digits);
  const std::string number = visible.substr(digits);
  // One underscore between word and number is dropped, so "East_3" finds the same word as "East3".
  if (!rest.empty() && rest.back() == '_') rest.pop_back();
  static const std::pair<const char*, std::int32_t> kWords[] = {
      {"North", 9747}, {"South", 9748}, {"East", 9749}, {"West", 9750}, {"User", 10566}};
  System::KovaString text(rest.c_str());
  // The match is exact and case-sensitive; a word that is not in the table keeps its own spelling.
  for (const auto& [word, id] : kWords)
    if (rest == word) text = GUI_languageText1(id, System::KovaString(""));
  if (number.empty()) return text;
  System::KovaString out(text);
  out.append(System::KovaString(" "));
  out.append(System::KovaString(number.c_str()));
  return out;
}

// Any non-zero SERVER_STATUS_MESSAGES lets every line through. Otherwise a status line is hidden
// only when the whole text equals one of the phrases, so a chat line that merely contains one
// still shows.
bool FEONLINE_chatHidden(const char* text) {
  if (!text || CONFIG_getInt("SERVER_STATUS_MESSAGES") != 0) return false;
  static const char* const kStatus[] = {"has entered the room",
                                        "has created the room",
                                        "has left the room",
                                        "has disconnected from server",
                                        "is now the room host",
                                        "is now the assistant room host",
                                        "Disconnected due to inactivity",
                                        "Maximum connection time exceeded"};
  for (const char* s : kStatus)
    if (TEXT_compareNoCase(text, s) == 0) return true;
  for (const char* prefix : {"You have been kicked out of the room by ", "has been kicked out of the room by "}) {
    // A kick notice must end in a single word after the prefix: "has been kicked out of the room
    // by Bob" is hidden, while the same line with "Bob today" is shown.
    if (startsNoCase(text, prefix) && !std::strchr(text + std::strlen(prefix), ' ')) return true;
  }
  return false;
}

// Orders the users by ping, then name, and gives the own user the slot the page asked for. With A
// at 10, Me at 20, B at 30 and ownPosition 2, A gets slot 1, B gets 3 and Me gets 2. The own entry
// comes last in the result, so callers must go by the slot and not by the order.
std::vector<FeOnlineUserSlot> FEONLINE_userSlots(std::vector<std::pair<std::string, std::int32_t>> users,
                                                 const char* ownName, std::int32_t ownPosition) {
  std::sort(users.begin(), users.end(), [](const auto& a, const auto& b) {
    return a.second != b.second ? a.second < b.second : a.first < b.first;
  });
  std::int32_t own = -1;
  for (std::size_t i = 0; i < users.size(); ++i)
    if (ownName && users[i].first == ownName) own = static_cast<std::int32_t>(i);
  std::vector<FeOnlineUserSlot> out;
  std::int32_t slot = 1;
  for (std::size_t i = 0; i < users.size(); ++i) {
    if (static_cast<std::int32_t>(i) == own) continue;
    // Leaves the own slot free for the entry added after the loop. When the own name was not found
    // nothing is skipped, and the others take 1 to the user count.
    if (own >= 0 && slot == ownPosition) ++slot;
    out.push_back({users[i].first, users[i].second, slot++});
  }
  if (own >= 0) {
    const auto count = static_cast<std::int32_t>(users.size());
    // A position beyond the user count is pulled back to count + 1: with three users, 9 becomes 4.
    out.push_back({users[own].first, users[own].second, ownPosition > count ? count + 1 : ownPosition});
  }
  return out;
}

namespace {

// --- Rooms ----------------------------------------------------------------------------

void allRooms(System::KovaString& reply, const GUI::UrlParams& params) {
  PRINT_print(PRINT_CONNECTION, "=============data_ol_lobby=======%d=========%s=========\n", FE_onlinePollState(),
              params.text() ? params.text() : "");
  // Rooms and "done" are sent only in the idle state; in any other state the reply stays as it
  // came.
  if (FE_onlinePollState() == 0) {
    CommLobbyList* rooms = lobby()->roomList();
    LOBBYLIST_isValid(rooms);
    std::int32_t counts[5] = {};
    for (std::int32_t i = 0; i < LOBBYLIST_count(rooms); ++i) {
      const char* name = LOBBYLIST_roomName(rooms, i);
      // Channels are the digits '1' to '5'. The check also drops an empty name and keeps c inside
      // counts.
      if (name[0] < '1' || name[0] > '5') continue;
      const int c = name[0] - '1';
      char key[32];
      // The counter numbers the room and then moves on, so it ends as the channel's total. Both
      // numbers in the key start at 0: the third room of channel '2' becomes "ch1roomname2".
      std::snprintf(key, sizeof key, "ch%droomname%d", c, counts[c]++);
      GUI_replyAddNamed(reply, key, cut(name, 31).c_str());
    }
    for (int c = 0; c < 5; ++c) {
      char key[32];
      std::snprintf(key, sizeof key, "ch%dnumrooms", c);
      GUI_replyAddNamedInt(reply, key, counts[c]);
    }
    GUI_replyAddNamedInt(reply, "done", 1);
  }
  PRINT_print(PRINT_CONNECTION, "==========='%s'===========\n", reply.c_str());
}
FE_DATA("data_ol_lobby", allRooms);

void channelRooms(System::KovaString& reply, const GUI::UrlParams& params) {
  PRINT_print(PRINT_CONNECTION, "data_ol_lobby_rooms %s\n", params.text() ? params.text() : "");
  CommLobbyList* rooms = lobby()->roomList();
  LOBBYLIST_isValid(rooms);
  // The parameter is the digit itself, so 3 selects names starting with '3', unlike the zero-based
  // keys of allRooms.
  const char channel = static_cast<char>('0' + params.getInt("channel"));
  std::int32_t n = 0;
  for (std::int32_t i = 0; i < LOBBYLIST_count(rooms); ++i) {
    const std::string name = cut(LOBBYLIST_roomName(rooms, i), 31);
    // The length check must come before the reads of name[1] and name + 3 below. A name of exactly
    // three characters passes and gives an empty room_name.
    if (name.size() < 3 || name[0] != channel) continue;
    ++n;
    GUI_replyAddIndexedInt(reply, n, "room_type", name[1] - '0');
    GUI_replyAddIndexed(reply, n, "room_name", name.c_str() + 3);
    GUI_replyAddIndexedStr(reply, n, "room_name_loc", FEONLINE_roomDisplayName(name.c_str()));
  }
  GUI_replyAddNamedInt(reply, "room_num", n);
  GUI_replyAddNamedInt(reply, "custom_room_num", 0);
}
FE_DATA("data_ol_lobby_rooms", channelRooms);

std::int32_t usersOf(const char* room) {
  // The peek must come before the count, because the count is taken from the lobby's user list,
  // the same one that userList and userStat read.
  LOBBYLIST_peekRoom(lobby()->roomList(), room);
  CommLobbyList* users = lobby()->userList();
  LOBBYLIST_isValid(users);
  return LOBBYLIST_count(users);
}

void roomUsers(System::KovaString& reply, const GUI::UrlParams& params) {
  if (FE_onlinePollState() != 0) return;
  GUI_replyAddNamedInt(reply, "num_users", usersOf(params.getString("room")));
  GUI_replyAddNamedInt(reply, "done", 1);
}
FE_DATA("data_ol_room_num_users", roomUsers);

// Joins the parts into the layout that FEONLINE_roomDisplayName takes apart: "5", "1" and "Fun"
// give "51_Fun". Missing parameters count as empty, and the precisions cap the result at 77
// characters, within the buffer.
std::string roomName(const GUI::UrlParams& params) {
  const char* c = params.getString("channel");
  const char* t = params.getString("room_type");
  const char* n = params.getString("room_name");
  char name[96];
  std::snprintf(name, sizeof name, "%.8s%.8s_%.60s", c ? c : "", t ? t : "", n ? n : "");
  return name;
}

void userNum(System::KovaString& reply, const GUI::UrlParams& params) {
  GUI_replyAddNamedInt(reply, "user_num", usersOf(roomName(params).c_str()));
}
FE_DATA("data_ol_lobby_user_num", userNum);

void enterRoom(const GUI::UrlParams& params) {
  g_roomRequestFailed = !lobby()->MoveRoom(roomName(params).c_str(), "", kLobbyTimeLimit);
  if (g_roomRequestFailed) PRINT_print(PRINT_CONNECTION, "Could not Enter Room\n");
}
FE_COMMAND("game_ol_lobby_enter_room", enterRoom);

void leaveRoom(const GUI::UrlParams&) {
  if (FeOnlineContactList* contacts = FEONLINE_contacts()) contacts->releaseChallenge();
  // Leaving is a move to a room with an empty name, so its progress is read from the same
  // MoveRoomState as entering.
  g_roomRequestFailed = !lobby()->MoveRoom("", "", kLobbyTimeLimit);
  if (g_roomRequestFailed) PRINT_print(PRINT_CONNECTION, "Could not Leave Room\n");
}
FE_COMMAND("game_ol_lobby_leave_room", leaveRoom);

void roomResult(System::KovaString& reply, const char* key, const char* refused) {
  // A refused request is answered here, before the state is read, since that state would not
  // belong to it. Each caller supplies its own error for this case.
  if (g_roomRequestFailed) {
    GUI_replyAddNamed(reply, "errorCode", refused);
    return;
  }
  switch (lobby()->MoveRoomState()) {
    case 2:
      GUI_replyAddNamedInt(reply, key, 1);
      GUI_replyAddNamedInt(reply, "done", 1);
      break;
    case 3: GUI_replyAddNamed(reply, "errorCode", "Error_IncorrectPassword"); break;
    case 4: GUI_replyAddNamed(reply, "errorCode", "Error_GenericErrorP154"); break;
    case 5: FEONLINE_replyNetworkError(reply); break;
    case 6: GUI_replyAddNamed(reply, "errorCode", "Error_ServerDisconnectP145"); break;
    // Other states add neither "done" nor an error.
    default: break;
  }
}

void enterRoomStatus(System::KovaString& reply, const GUI::UrlParams&) {
  roomResult(reply, "status_lobby_enter_room", "Error_GenericErrorP154");
}
FE_DATA("data_ol_lobby_enter_room", enterRoomStatus);

void leaveRoomStatus(System::KovaString& reply, const GUI::UrlParams&) {
  roomResult(reply, "status_lobby_leave_room", "Error_ServerDisconnectP145");
}
FE_DATA("data_ol_lobby_leave_room", leaveRoomStatus);

void createRoom(const GUI::UrlParams& params) {
  const char* name = params.getString("room_name");
  const char* password = params.getString("room_password");
  char full[96];
  // The fixed prefix puts the room in channel 5 with type 1. As the type is not '0', the display
  // name stays as the user typed it.
  std::snprintf(full, sizeof full, "51_%.60s", name ? name : "");
  lobby()->CreateRoom(full, password ? password : "", kLobbyTimeLimit, 50, false, false);
}
FE_COMMAND("game_ol_lobby_create_room", createRoom);

void createRoomStatus(System::KovaString& reply, const GUI::UrlParams&) {
  static const char* const kErrors[] = {"Error_GenericErrorP154", "Error_InvalideNameP127", "Error_RoomFull",
                                        "Error_RoomNameExistsP75f"};
  const std::int32_t s = lobby()->CreateRoomState();
  if (s == 2) {
    GUI_replyAddNamedInt(reply, "status_create_room", 1);
    GUI_replyAddNamedInt(reply, "done", 1);
  } else if (s >= 3 && s <= 6) {
    // States 3 to 6 index the table from 0, so 5 gives "Error_RoomFull". The range test and the
    // table length must change together.
    GUI_replyAddNamed(reply, "errorCode", kErrors[s - 3]);
  } else if (s == 7) {
    FEONLINE_replyNetworkError(reply);
  } else if (s == 8) {
    GUI_replyAddNamed(reply, "errorCode", "Error_ServerDisconnectP145");
  }
}
FE_DATA("data_ol_lobby_create_room", createRoomStatus);

// --- Users ----------------------------------------------------------------------------

void userList(System::KovaString& reply, const GUI::UrlParams& params) {
  CommLobbyList* list = lobby()->userList();
  LOBBYLIST_isValid(list);
  std::vector<std::pair<std::string, std::int32_t>> users;
  for (std::int32_t i = 0; i < LOBBYLIST_count(list); ++i)
    users.emplace_back(cut(LOBBYLIST_userName(list, i), kUserName), LOBBYLIST_userPing(list, i));
  // Taken before the vector is moved into FEONLINE_userSlots, after which its size can no longer
  // be relied on.
  const auto count = static_cast<std::int32_t>(users.size());
  for (const FeOnlineUserSlot& s : FEONLINE_userSlots(std::move(users), params.getString("userName"),
                                                       params.getInt("userPosition"))) {
    GUI_replyAddIndexed(reply, s.slot, "userName", s.name.c_str());
    GUI_replyAddIndexedInt(reply, s.slot, "userPing", s.ping);
  }
  GUI_replyAddNamedInt(reply, "userPing0", 0);
  GUI_replyAddNamedInt(reply, "totalUsers", count + 1);
  GUI_replyAddNamedInt(reply, "done", 1);
}
FE_DATA("data_ol_lobby_user_list", userList);

void userStat(System::KovaString& reply, const GUI::UrlParams& params) {
  const char* name = params.getString("userName");
  CommLobbyList* list = lobby()->userList();
  LOBBYLIST_isValid(list);
  const std::int32_t i = LOBBYLIST_findByName(list, name);
  std::int32_t stats[16] = {};
  // A name not in the list gives a negative index, and the reply then holds only "done".
  if (i >= 0 && LOBBYLIST_userStats(list, i, stats)) {
    GUI_replyAddNamed(reply, "userName", cut(name, kUserName).c_str());
    GUI_replyAddNamedInt(reply, "userWins", stats[kStatWins]);
    GUI_replyAddNamedInt(reply, "userDraws", stats[kStatDraws]);
    GUI_replyAddNamedInt(reply, "userLosses", stats[kStatLosses]);
    char percent[32] = "0";
    // With no games the text stays "0", which avoids a division by zero. Otherwise it is rounded
    // to a whole number: 1 disconnect in 3 games gives "33".
    if (stats[kStatGames] > 0)
      std::snprintf(percent, sizeof percent, "%.0f", stats[kStatDisconnects] * 100.0 / stats[kStatGames]);
    GUI_replyAddNamed(reply, "userDisconnectPercentage", percent);
    GUI_replyAddNamedInt(reply, "userDisconnects", stats[kStatDisconnects]);
    GUI_replyAddNamedInt(reply, "userRank", LOBBYLIST_userRank(list, i));
  }
  GUI_replyAddNamedInt(reply, "done", 1);
}
FE_DATA("data_ol_lobby_user_stat", userStat);

// --- Chat -----------------------------------------------------------------------------

void messages(System::KovaString& reply, const GUI::UrlParams&) {
  char sender[kUserName + 1] = {}, text[kChatText + 1] = {};
  std::int32_t kind = 0;
  // TakeMessage has to run first because it fills the text that the filter checks. A hidden line
  // is reported like no message at all, with a total of 0.
  if (lobby()->TakeMessage(sender, sizeof sender, text, sizeof text, &kind) && !FEONLINE_chatHidden(text)) {
    GUI_replyAddNamed(reply, "userName1", sender);
    GUI_replyAddNamed(reply, "message1", text);
    GUI_replyAddNamedInt(reply, "messagesTotal", 1);
  } else {
    GUI_replyAddNamedInt(reply, "messagesTotal", 0);
  }
  GUI_replyAddNamedInt(reply, "done", 1);
}
FE_DATA("data_ol_lobby_messages", messages);

void chat(const GUI::UrlParams& params) {
  const char* user = params.getString("userName");
  const char* text = params.getString("chat");
  // A missing or empty userName is passed as null, so the lobby sees just one form of "no user".
  lobby()->SendChat(user && *user ? user : nullptr, cut(text, kChatText).c_str());
}
FE_COMMAND("data_ol_lobby_game_chat", chat);

void findUser(const GUI::UrlParams& params) {
  const char* name = params.getString("user_name");
  lobby()->FindUser(name ? name : "", 0, kLobbyTimeLimit);
}
FE_COMMAND("game_ol_find_user", findUser);

void findUserStatus(System::KovaString& reply, const GUI::UrlParams&) {
  switch (lobby()->FindUserState()) {
    case 0: GUI_replyAddNamed(reply, "errorCode", "Error_GenericErrorP154"); break;
    case 2: {
      // State 2 only says that the search ended; FoundUser decides between success and
      // "Error_UserNotFound". State 0 is an error here, while roomResult adds nothing for it.
      if (lobby()->FoundUser()) {
        GUI_replyAddNamedInt(reply, "status_find_user", 1);
        GUI_replyAddNamedInt(reply, "done", 1);
      } else {
        GUI_replyAddNamed(reply, "errorCode", "Error_UserNotFound");
      }
      break;
    }
    case 3:
    case 4: GUI_replyAddNamed(reply, "errorCode", "Error_UserNotFound"); break;
    case 5: FEONLINE_replyNetworkError(reply); break;
    case 6: GUI_replyAddNamed(reply, "errorCode", "Error_ServerDisconnectP145"); break;
    default: break;
  }
}
FE_DATA("data_ol_find_user", findUserStatus);

void abuseReport(const GUI::UrlParams& params) {
  const char* name = params.getString("name");
  if (name) lobby()->ReportUser(cut(name, 31).c_str());
  // The accessor returns a reference, so this writes the shared word. While it is 1, allRooms and
  // roomUsers add no data to their replies.
  FE_onlinePollState() = 1;
}
FE_COMMAND("game_ol_abusereport", abuseReport);

}  // namespace
