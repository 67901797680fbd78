// Server news, the terms of service, the roster updates with the download of
// one into the database, and the ranking statistics (see fe_online.h).
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "db/image.h"
#include "db/loaded.h"
#include "db/loaders.h"
#include "db/query.h"
#include "frontend/fe_lan.h"
#include "frontend/fe_online.h"
#include "frontend/fe_online_state.h"
#include "frontend/fe_shell.h"
#include "frontend/fe_tables.h"
#include "frontend/fe_text.h"
#include "online/lobby/commlobby.h"
#include "online/lobby/keytable.h"
#include "online/lobby/tagfield.h"
#include "online/netlib/httpclient.h"
#include "platform/config.h"
#include "platform/memory.h"
#include "platform/print.h"

namespace {

// Fetches what the lobby offers besides play: server news, the terms text, roster updates that
// replace a database table, and the ranking. Each handler is a small state machine that advances
// one step per poll and adds nothing final to its reply while it waits. News and roster updates
// share one download and one buffer in g, so only one of them can run at a time. The roster and
// ranking handlers keep their step in the shared online poll state, while the news counts its own
// in newsState. Leaving the lobby releases the snapshot list, the download and the buffer
// together.
constexpr std::int32_t kBufferBytes = 500000;
constexpr std::int32_t kLobbyTimeLimit = 3000;

// headerDeadline and transferDeadline belong to the news; startDeadline, stallDeadline and
// bestPercent to the roster download. The download is given the buffer's address, so the buffer
// must not be resized or freed while the download exists.
struct Content {
  std::vector<char> buffer;
  HttpDownload* download = nullptr;
  std::int32_t newsState = 0;
  std::uint32_t headerDeadline = 0, transferDeadline = 0;
  std::uint32_t startDeadline = 0, stallDeadline = 0;
  std::int32_t bestPercent = 0;
  std::uint32_t rosterStart = 0;
  SnapshotList* stats = nullptr;
  LobbyUserRecord own;
  bool ownKnown = false;
  bool allLoaded = false;
  std::uint32_t statsDeadline = 0;
};
Content g;

CommLobby* lobby() { return CommLobby_get(); }
// The signed difference keeps the comparison right when the 32-bit clock wraps: with the deadline
// at 0x10 and the clock at 0xFFFFFFF0 the result is -32, so the deadline has not passed. It holds
// for distances below half the clock's range.
bool passed(std::uint32_t deadline) { return static_cast<std::int32_t>(FEONLINE_now() - deadline) > 0; }
bool online() { return CommLobby_status() == 4; }

void ensureBuffer() {
  if (g.buffer.empty()) g.buffer.assign(kBufferBytes, 0);
}
// The download goes first because it was given the buffer. Swapping with an empty vector returns
// the memory, which clear() would keep. Calling it again does nothing.
void endDownload() {
  if (g.download) HTTPDL_destroy(g.download);
  g.download = nullptr;
  std::vector<char>().swap(g.buffer);
}

void error(System::KovaString& reply, const char* code) { GUI_replyAddNamed(reply, "errorCode", code); }

// The values of one integer column over every record of a table.
std::set<std::int32_t> columnValues(DB::PELUX::Database* d, const char* table, const char* column) {
  std::set<std::int32_t> values;
  DB::PELUX::RecordList list = d->findTable(d->where(DB::PELUX::Condition()), table).selectAll();
  for (std::int32_t i = 0; i < list.size(); ++i) values.insert(list[i].getInt(column));
  return values;
}

// Whether every link names a player and a team the database knows.
bool linksKnown() {
  DB::PELUX::Database* d = DB::PELUX::selectMainDatabase();
  if (!d) return false;
  const std::set<std::int32_t> players = columnValues(d, "players", "playerid");
  const std::set<std::int32_t> teams = columnValues(d, "teams", "teamid");
  DB::PELUX::RecordList links = d->findTable(d->where(DB::PELUX::Condition()), "teamplayerlinks").selectAll();
  for (std::int32_t i = 0; i < links.size(); ++i)
    if (!players.count(links[i].getInt("playerid")) || !teams.count(links[i].getInt("teamid"))) return false;
  return true;
}

}  // namespace

bool FEONLINE_restoreRosterImage(const void* image, std::int32_t length) {
  DB::PELUX::Table* table = DB::PELUX::openTable("teamplayerlinks");
  if (!table || !image || length <= 0) return false;
  // The current table is saved before anything changes. Without a complete copy there would be no
  // way back, so a short dump ends the attempt here.
  std::vector<std::uint8_t> before(static_cast<std::size_t>(table->imageSize(false)));
  if (table->dumpImage(before.data(), static_cast<std::int32_t>(before.size())) != static_cast<std::int32_t>(before.size()))
    return false;
  // The table takes only a sound image of itself (size and layout); its links
  // must then name known players and teams, or the table is put back.
  if (!table->restoreImage(image, length)) return false;
  // The links can be checked only after the restore, because linksKnown() reads them from the
  // table itself.
  if (linksKnown()) return true;
  PRINT_alert("data_81_60_status: the roster names players or teams the database does not know; not taken\n");
  table->restoreImage(before.data(), static_cast<std::int32_t>(before.size()));
  return false;
}

namespace {

}  // namespace

// The snapshot list belongs to the lobby client, so this has to run while that client can still
// destroy it. newsState falls back along with the download, since state 2 would poll a download
// that is gone.
void FEONLINE_onLobbyDisconnect() {
  if (g.stats) lobby()->DestroySnapshotList(0);
  g.stats = nullptr;
  g.ownKnown = g.allLoaded = false;
  endDownload();
  g.newsState = 0;
}

// Upper and lower case matter: "win" gives 2 but "Win" gives 0, the same as the rank column. Two
// pairs of names share a column, such as "streak" and "currentunbeatenstreak" with 11.
std::int32_t FEONLINE_statsColumn(const char* text) {
  static const std::pair<const char*, std::int32_t> kColumns[] = {
      {"rank", 0},          {"ranking", 0},      {"game", 1},           {"win", 2},
      {"loss", 3},          {"draw", 4},         {"point", 5},          {"goalfor", 6},
      {"goalagainst", 7},   {"averagegoalfor", 8}, {"averagegoalagainst", 9}, {"rankopponent", 10},
      {"streak", 11},       {"currentunbeatenstreak", 11}};
  for (const auto& [name, column] : kColumns)
    if (text && std::strcmp(text, name) == 0) return column;
  return 0;
}

namespace {

// --- News -----------------------------------------------------------------------------

void serverNewsStart(const GUI::UrlParams&) { FE_onlinePollState() = 1; }
FE_COMMAND("game_ol_server_news", serverNewsStart);

void serverNews(System::KovaString& reply, const GUI::UrlParams&) {
  PRINT_print(PRINT_CONNECTION, "========== data_ol_server_news ===== %d ======\n", g.newsState);
  CommLobbyNews* news = online() ? lobby()->ServerNews() : nullptr;
  if (!news) return error(reply, "Error_ServerDisconnectP145");
  // State 0 sends the request and falls through to state 1 in the same poll. State 1 waits for the
  // lobby's news record and starts the download from its URL tag; state 2 polls that download.
  // Every end, good or bad, returns to 0 so that the page can ask again.
  if (g.newsState == 0) {
    news->Request(kLobbyTimeLimit);
    g.newsState = 1;
  }
  if (g.newsState == 1) {
    const std::int32_t s = news->State();
    if (s == 1) return;
    if (s == 2) {
      ensureBuffer();
      PRINT_print(PRINT_CONNECTION, "%s", news->Text());
      char url[256] = "";
      TAGFIELD_getString(TAGFIELD_find(news->Text(), "URL"), url, sizeof url, "");
      // The lobby client keeps no product suffix for addresses: the URL as given.
      const std::string address = url;
      // Two bytes stay free behind the text for its terminator.
      g.download = HTTPDL_create(address.c_str(), kBufferBytes - 2, g.buffer.data(), 0);
      if (!g.download) {
        g.newsState = 0;
        return error(reply, "Error_GenericErrorP154");
      }
      g.newsState = 2;
      g.headerDeadline = FEONLINE_now() + 1000;
      g.transferDeadline = FEONLINE_now() + 6000;
      return;
    }
    g.newsState = 0;
    if (s == 3) return FEONLINE_replyNetworkError(reply);
    if (s == 4) return error(reply, "Error_GenericErrorP154");
    PRINT_print(PRINT_CONNECTION, "in case news->GetState() isn't caught - it's %d\n", s);
    return error(reply, "Error_ServerDisconnectP145");
  }
  std::int32_t percent = 0;
  const int r = HTTPDL_poll(g.download, g.buffer.data(), &percent);
  // Two limits apply, counted in clock ticks from the start: 1000 for the first sign of an answer
  // and 6000 for the whole text. Unlike in the roster download, progress does not extend them.
  if ((r == HTTPDL_RECEIVING && passed(g.transferDeadline)) || (r == HTTPDL_WAITING && passed(g.headerDeadline))) {
    g.newsState = 0;
    endDownload();
    return FEONLINE_replyNetworkError(reply);
  }
  if (r != HTTPDL_RECEIVING && r != HTTPDL_WAITING) {
    g.newsState = 0;
    endDownload();
    return error(reply, "Error_GenericErrorP154");
  }
  if (percent < 100) return;
  // The cap makes 499998 the highest index for the first zero, so both terminators fit into the
  // 500000 bytes.
  const std::int32_t received = std::min(HTTPDL_received(g.download), kBufferBytes - 2);
  g.buffer[static_cast<std::size_t>(received)] = 0;
  g.buffer[static_cast<std::size_t>(received) + 1] = 0;
  // Must come before endDownload(), which frees the buffer this text lies in.
  GUI_replyAddNamed(reply, "theServerNews", g.buffer.data());
  GUI_replyAddNamedInt(reply, "done", 1);
  GUI_replyAddNamedInt(reply, "data_ol_server_news", 1);
  endDownload();
  g.newsState = 0;
}
FE_DATA("data_ol_server_news", serverNews);

// --- Terms ----------------------------------------------------------------------------

void loadTerms(System::KovaString& reply, const GUI::UrlParams& params) {
  const char* name = params.getString("filename");
  // Only a plain file name of the front end's folder is read.
  if (!FELAN_isPlainFileName(name)) return;
  const char* folder = CONFIG_getString("FE_DIR");
  char path[512];
  std::snprintf(path, sizeof path, "%s%s", folder ? folder : "", name);
  PRINT_print(PRINT_CONNECTION, "loadTOS - trying to load %s\n", path);
  std::int32_t size = 0;
  void* bytes = FE_shell().loadFile ? FE_shell().loadFile("GUI::temp data", path, &size) : nullptr;
  if (!bytes) return;
  PRINT_print(PRINT_CONNECTION, "Found the data - loading\n");
  const char* text = static_cast<const char*>(bytes);
  // The first three bytes are left out of the reply, so a file of 10 bytes gives 7 characters; a
  // file shorter than three bytes is used whole.
  const std::int32_t skip = size >= 3 ? 3 : 0;
  // The copy adds the terminator that the loaded bytes need not have, and it outlives the
  // MEM_free() below.
  const std::string terms(text + skip, static_cast<std::size_t>(size - skip));
  MEM_free(bytes);
  GUI_replyAddNamed(reply, "TOStext", terms.c_str());
}
FE_DATA("loadTOS", loadTerms);

// --- Roster updates -------------------------------------------------------------------

void rosterList(System::KovaString& reply, const GUI::UrlParams&) {
  // A reference to the shared poll state: assigning to it is what carries the step over to the
  // next poll.
  std::int32_t& state = FE_onlinePollState();
  PRINT_print(PRINT_CONNECTION, "========data_ol_roster======<%d>====\n", state);
  CommLobby* l = lobby();
  if (state == 0) {
    l->RequestNews(kLobbyTimeLimit);
    state = 1;
    g.rosterStart = FEONLINE_now();
    return;
  }
  const std::int32_t s = l->NewsState();
  if (s == 1) return;
  if (s == 2) {
    // Even a quick answer is held back until two seconds after the request. The clock's frequency
    // turns that into ticks, so 1000 ticks a second means 2000 ticks.
    if (!passed(g.rosterStart + 2 * static_cast<std::uint32_t>(FEONLINE_frequency()))) return;
    const std::int32_t n = l->DownloadCount();
    GUI_replyAddNamedInt(reply, "roster_num", n);
    for (std::int32_t i = 0; i < n; ++i) {
      PRINT_print(PRINT_CONNECTION, "roster_name <%d> : name '%s' date '%s' URL = '%s'\n", i, l->DownloadName(i),
                  l->DownloadVersion(i), l->DownloadUrl(i));
      // Reply rows count from 1 but the lobby's downloads from 0; rosterDownload() passes its
      // "index" on to DownloadUrl unchanged, so it counts from 0.
      GUI_replyAddIndexed(reply, i + 1, "roster_name", l->DownloadName(i));
      GUI_replyAddIndexed(reply, i + 1, "roster_date", l->DownloadVersion(i));
    }
    GUI_replyAddNamedInt(reply, "data_ol_roster", 1);
    GUI_replyAddNamedInt(reply, "done", 1);
  } else if (s == 3) {
    FEONLINE_replyNetworkError(reply);
  } else if (s == 4) {
    error(reply, "Error_GenericErrorP154");
  } else if (s == 5) {
    error(reply, "Error_ServerDisconnectP145");
  }
  // Reached by every outcome except waiting, so the next poll sends a new request.
  state = 0;
}
FE_DATA("data_ol_roster", rosterList);

// The final word on a download: 1 when the roster was taken, 2 when the transfer broke off or the
// image was refused, 3 when time ran out with the link down, 4 when it ran out otherwise or no
// download could be started.
void rosterStatus(System::KovaString& reply, const std::int32_t value) {
  GUI_replyAddNamedInt(reply, "status_81_60", value);
}

void rosterDownload(System::KovaString& reply, const GUI::UrlParams& params) {
  std::int32_t& state = FE_onlinePollState();
  if (state == 0) {
    ensureBuffer();
    const char* url = lobby()->DownloadUrl(params.getInt("index"));
    // An attempt that failed or timed out leaves its download in place; it is destroyed here
    // before a new one gets the same buffer.
    if (g.download) HTTPDL_destroy(g.download);
    g.download = url && *url ? HTTPDL_create(url, kBufferBytes, g.buffer.data(), 0) : nullptr;
    if (!g.download) return rosterStatus(reply, 4);
    state = 1;
    g.startDeadline = FEONLINE_now() + 3000;
    g.stallDeadline = FEONLINE_now() + 1500;
    g.bestPercent = 0;
    return;
  }
  // The download can disappear between polls, for example when the lobby is left, so a running
  // state without one ends as a failure.
  if (!g.download) {
    state = 0;
    return rosterStatus(reply, 2);
  }
  std::int32_t percent = 0;
  const int r = HTTPDL_poll(g.download, g.buffer.data(), &percent);
  bool timedOut = false;
  if (r == HTTPDL_RECEIVING) {
    // Only a higher percentage counts as progress, and each one allows another 1500 ticks.
    // Reaching 11 % at tick 1400 moves the limit to 2900; if it is still 11 % after that, the
    // transfer has stalled.
    if (percent > g.bestPercent) {
      g.stallDeadline = FEONLINE_now() + 1500;
      g.bestPercent = percent;
    } else if (passed(g.stallDeadline)) {
      timedOut = true;
    }
  } else if (r == HTTPDL_WAITING) {
    timedOut = passed(g.startDeadline);
  } else {
    state = 0;
    return rosterStatus(reply, 2);
  }
  if (timedOut) {
    state = 0;
    return rosterStatus(reply, LOBBY_linkDown() ? 3 : 4);
  }
  char text[16];
  std::snprintf(text, sizeof text, "%d %%", percent);
  GUI_replyAddNamed(reply, "rosterPercent", text);
  // An image larger than the buffer cannot be complete in it, so it is refused before its length
  // is used for the restore.
  if (HTTPDL_received(g.download) > kBufferBytes) {
    state = 0;
    endDownload();
    return rosterStatus(reply, 2);
  }
  if (percent < 100) return;
  // The restore reads straight from the buffer, so it has to finish before endDownload() frees it.
  const bool restored = FEONLINE_restoreRosterImage(g.buffer.data(), HTTPDL_received(g.download));
  endDownload();
  state = 0;
  rosterStatus(reply, restored ? 1 : 2);
}
FE_DATA("data_81_60_status", rosterDownload);

// The poll state is reset along with the download; otherwise the next poll would find a running
// state without a download and report a failure.
void cancelRoster(const GUI::UrlParams&) {
  endDownload();
  FE_onlinePollState() = 0;
}
FE_COMMAND("CancelRosterDownload", cancelRoster);

void rosterCommand(const GUI::UrlParams& params) {
  const char* argument = params.text();
  const char* eq = argument ? std::strchr(argument, '=') : nullptr;
  // Accepts the bare word as well as key=value, whatever the key is called.
  const char* value = eq ? eq + 1 : argument;
  if (value && TEXT_compareNoCase(value, "cancel") == 0) cancelRoster(params);
}
FE_COMMAND("game_ol_roster", rosterCommand);

// --- Statistics -----------------------------------------------------------------------

void statsCommand(const GUI::UrlParams& params) {
  if (g.stats) SNAPLIST_request(g.stats, params.getInt("column"), 0, 250);
}
FE_COMMAND("game_ol_stats", statsCommand);

}  // namespace

void FEONLINE_addStatsRow(System::KovaString& reply, std::int32_t r, const LobbyUserRecord& u) {
  const std::int32_t* s = u.stats;
  auto put = [&](const char* key, std::int32_t v) { GUI_replyAddIndexedInt(reply, r, key, v); };
  GUI_replyAddIndexed(reply, r, "name", std::string(u.persona, strnlen(u.persona, sizeof u.persona)).c_str());
  put("rank", r);
  put("ranking", u.rank);
  put("game", s[kStatGames]);
  // Multiplying before dividing keeps the percentage in whole numbers: 3 disconnects in 40 games
  // give 300 / 40 = 7, whereas 3 / 40 would give 0. No games gives 0.
  put("disconnect", s[kStatGames] > 0 ? s[kStatDisconnects] * 100 / s[kStatGames] : 0);
  put("win", s[kStatWins]);
  put("loss", s[kStatLosses]);
  put("draw", s[kStatDraws]);
  put("point", s[kStatPoints]);
  // The kind is stored as a letter code; anything but L and D, including an empty record's 0,
  // takes the third text.
  const std::int32_t kindText = s[kStatStreakKind] == 'L' ? 9152 : s[kStatStreakKind] == 'D' ? 9153 : 9151;
  System::KovaString streak = GUI_formatIntTextInt(System::KovaString("{0}{1}"), s[kStatStreak],
                                                   GUI_languageText1(kindText, System::KovaString("")), 0);
  GUI_replyAddIndexedStr(reply, r, "streak", streak);
  put("currentunbeatenstreak", s[kStatUnbeaten]);
  put("goalfor", s[kStatGoalsFor]);
  put("goalagainst", s[kStatGoalsAgainst]);
  put("goaldifferential", s[kStatGoalDifference]);
  // Disconnected games do not count towards the averages: 40 games with 3 disconnects and 90 goals
  // give 90 / 37 = 2, rounded down. The checks below also cover a record with as many disconnects
  // as games, or more.
  const std::int32_t played = s[kStatGames] - s[kStatDisconnects];
  put("averagegoalagainst", played >= 1 ? s[kStatGoalsAgainst] / played : 0);
  put("averagegoalfor", played >= 1 ? s[kStatGoalsFor] / played : 0);
  put("rankopponent", s[kStatOpponentRank]);
}

namespace {

void stats(System::KovaString& reply, const GUI::UrlParams& params) {
  std::int32_t& state = FE_onlinePollState();
  PRINT_print(PRINT_CONNECTION, "=============data_ol_stats=======%d=========\n", state);
  if (!online()) return error(reply, "Error_ServerDisconnectP145");
  CommLobby* l = lobby();
  // The first poll starts two independent requests, the ranking rows and the player's own record.
  // Later polls collect whichever is ready, and the reply is written only when both are in.
  if (state == 0) {
    if (!g.stats) g.stats = l->CreateSnapshotList(0);
    const std::int32_t column = FEONLINE_statsColumn(params.getString("column"));
    g.ownKnown = g.allLoaded = false;
    PRINT_print(PRINT_CONNECTION, "Starting a new query on %d for %d records\n", column, 250);
    SNAPLIST_request(g.stats, column, 0, 250);
    l->FindUser(l->PersonaText() ? l->PersonaText() : "", 1, kLobbyTimeLimit);
    g.statsDeadline = FEONLINE_now() + 3000;
    state = 1;
    return;
  }
  if (passed(g.statsDeadline)) return FEONLINE_replyNetworkError(reply);
  if (!g.ownKnown) {
    const std::int32_t s = l->FindUserState();
    if (s == 2 && l->FoundUser()) {
      // The record is copied because the ranking may take more polls, and the row must not depend
      // on the lobby client's search result until then.
      g.own = *l->FoundUser();
      g.ownKnown = true;
      PRINT_print(PRINT_CONNECTION, ">>>>>>>>>>>>data_ol_stats==Found the user\n");
    } else if (s == 0 || s == 1) {
      PRINT_print(PRINT_CONNECTION, ">>>>>>>>>>>>Searching \n");
    } else {
      // Any other search state is only logged; the deadline above then ends the wait.
      PRINT_print(PRINT_CONNECTION, ">>>>>>>>>>>>State other than CommLobby::FIND_USER_STATE_FOUND (%d)\n", s);
    }
  }
  if (!g.allLoaded) {
    SNAPLIST_refresh(g.stats);
    if (SNAPLIST_complete(g.stats)) {
      g.allLoaded = true;
      PRINT_print(PRINT_CONNECTION, "==================== Got all the stats ======================");
    } else {
      PRINT_print(PRINT_CONNECTION, "Still loading - %d of %d localuser %x\n", SNAPLIST_count(g.stats), 250,
                  g.ownKnown ? 1u : 0u);
    }
  }
  if (!g.ownKnown || !g.allLoaded) return;
  const std::int32_t n = SNAPLIST_count(g.stats);
  GUI_replyAddNamedInt(reply, "rowNum", n);
  // Row 0 is the player himself and is not counted in rowNum. Its "rank" is therefore 0, and his
  // real place stands in "ranking".
  FEONLINE_addStatsRow(reply, 0, g.own);
  for (std::int32_t r = 1; r <= n; ++r) {
    LobbyUserRecord row;
    // An entry that cannot be read leaves its number out; the rows after it keep theirs.
    if (SNAPLIST_entry(g.stats, r - 1, &row)) FEONLINE_addStatsRow(reply, r, row);
  }
  GUI_replyAddNamedInt(reply, "data_ol_stats", 1);
  GUI_replyAddNamedInt(reply, "done", 1);
  state = 0;
  // Released only after the rows have been read from it. Clearing the pointer makes the next query
  // create a new list.
  l->DestroySnapshotList(0);
  g.stats = nullptr;
  g.ownKnown = g.allLoaded = false;
}
FE_DATA("data_ol_stats", stats);

}  // namespace
