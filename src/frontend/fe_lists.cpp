// The league, team, kit and rival lists of the team-choice screens, answered
// from the database as numbered keys counted from 1.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "competitions/tm_control_facade.h"
#include "competitions/tm_teamselect.h"
#include "competitions/tmdb_bridge.h"
#include "db/profiles.h"
#include "db/loaded.h"
#include "db/loaders.h"
#include "db/query.h"
#include "frontend/fe_shell.h"
#include "frontend/fe_tables.h"
#include "online/browser/mmglue.h"
#include "platform/config.h"
#include "platform/language.h"

namespace {

namespace db = DB::PELUX;

constexpr std::int32_t kDefaultLeague = 13;
constexpr std::int32_t kDefaultRival = 11;
constexpr std::int32_t kLinkLeagues[] = {402, 403};
// The team-name screens show at most this many teams.
constexpr std::int32_t kMaxNamedTeams = 64;

db::RecordList rowsOf(db::Database* d, const char* table, const char* key, std::int32_t id) {
  return d->findTable(d->where(db::Condition(key, 0, id)), table).selectAll();
}

db::RowList leagueTeams(db::Database* d, std::int32_t league) {
  return db::Selection::execute(
      d->findTable(d->where(db::Condition("leagueid", 0, league)), "leagueteamlinks").join("teams"),
      db::TruePredicate());
}

bool archiveExists(const char* format, std::int32_t number) {
  const char* folder = CONFIG_getString("FE_DIR");
  char path[512];
  std::snprintf(path, sizeof path, format, folder ? folder : "", static_cast<int>(number));
  return FE_shell().fileExists && FE_shell().fileExists(path);
}

// Leagues of a level range in display order; leagues of level 6 and above
// only when they hold teams.
void dataLeague(System::KovaString& reply, const GUI::UrlParams& params) {
  const std::int32_t low = params.getInt("level_min");
  const std::int32_t high = params.has("level_max") ? params.getInt("level_max") : 7;
  const bool shortNames = params.getInt("abrv") > 0;
  std::int32_t listed = 0;
  if (db::Database* d = db::selectMainDatabase()) {
    db::AndPredicate levels(db::GreaterEqualPredicate("level", low), db::LessEqualPredicate("level", high));
    db::RecordList leagues = d->findTable(d->whereTrue(), "leagues").select(levels);
    leagues.sortBy("kovasortorder");
    for (std::int32_t i = 0; i < leagues.size(); ++i) {
      const db::Record league = leagues[i];
      const std::int32_t id = league.getInt("leagueid");
      if (league.getInt("level") >= 6 && leagueTeams(d, id).size() == 0) continue;
      ++listed;
      GUI_replyAddIndexedStr(reply, listed, "leagueName",
                             league.getString(shortNames ? "_leaguename15" : "_leaguename"));
      GUI_replyAddIndexedInt(reply, listed, "leagueId", id);
    }
  }
  GUI_replyAddNamedInt(reply, "leagueTotal", listed);
}
FE_DATA("data_league", dataLeague);

// The running season's teams by name (case ignored), each of prestige 5.
std::int32_t seasonTeams(System::KovaString& reply) {
  TM::CompetitionControl* control = TM::CompetitionControl::exists() ? TM::CompetitionControl::instance() : nullptr;
  if (!control || !control->season()) return 0;
  std::vector<std::int32_t> ids(TM::Season::MAX_TEAMS);
  const int count = std::clamp(control->leagueTeams(ids.data()), 0, TM::Season::MAX_TEAMS);
  struct Named {
    std::int32_t id;
    std::string name;
  };
  std::vector<Named> teams;
  for (int i = 0; i < count; ++i) teams.push_back({ids[i], TM::DebugDB::instance()->teamName(ids[i])});
  std::stable_sort(teams.begin(), teams.end(),
                   [](const Named& a, const Named& b) { return strcasecmp(a.name.c_str(), b.name.c_str()) < 0; });
  const TM::TeamSelect* select = TM::TeamSelect::instance();
  std::int32_t n = 0;
  for (const Named& team : teams) {
    ++n;
    GUI_replyAddIndexedInt(reply, n, "league", select->mapId(team.id));
    GUI_replyAddIndexedInt(reply, n, "teamID", team.id);
    GUI_replyAddIndexed(reply, n, "teamName", team.name.c_str());
    GUI_replyAddIndexedInt(reply, n, "Prestige", 5);
  }
  return n;
}

// A competition's teams as the team selection lists them, in its order, each
// of prestige 5; none when no slot of the selection holds the competition.
std::int32_t competitionTeams(System::KovaString& reply, std::int32_t competition) {
  const TM::TeamSelect* select = TM::TeamSelect::instance();
  for (int slot = 0; slot < TM::TeamSelect::LISTS; ++slot) {
    if (competition == 0 || select->competitionInSlot(slot) != competition) continue;
    const TM::TeamSelect::TeamList& list = select->list(slot);
    const int count = list.used ? std::min<int>(list.count, TM::TeamSelect::LIST_ROOM) : 0;
    for (int i = 0; i < count; ++i) {
      const std::int32_t id = list.teams[i];
      GUI_replyAddIndexedInt(reply, i + 1, "league", select->mapId(id));
      GUI_replyAddIndexedInt(reply, i + 1, "teamID", id);
      GUI_replyAddIndexed(reply, i + 1, "teamName", TM::DebugDB::instance()->teamName(id).c_str());
      GUI_replyAddIndexedInt(reply, i + 1, "Prestige", 5);
    }
    return count;
  }
  return 0;
}

// A competition's teams, or a league's teams by short name (by the database's
// order in the online flow); with neither the running season's teams.
void dataTeam(System::KovaString& reply, const GUI::UrlParams& params) {
  std::int32_t total = 0;
  db::Database* d = db::selectMainDatabase();
  if (params.has("tournyid")) {
    total = competitionTeams(reply, params.getInt("tournyid"));
  } else if (!params.has("league")) {
    total = seasonTeams(reply);
  } else if (d) {
    db::RowList teams = leagueTeams(d, params.getInt("league"));
    teams.sortBy(CONFIG_getInt("IS_ONLINE_FLOW") != 0 ? "kovasortorder" : "_teamname15");
    const TM::TeamSelect* select = TM::TeamSelect::instance();
    for (std::int32_t i = 0; i < teams.size(); ++i) {
      const db::Row team = teams[i];
      const std::int32_t id = team.getInt("teamid");
      const std::int32_t n = ++total;
      GUI_replyAddIndexedInt(reply, n, "league", select->mapId(id));
      GUI_replyAddIndexedInt(reply, n, "teamID", id);
      GUI_replyAddIndexedStr(reply, n, "teamName", team.getString("_teamname15"));
      GUI_replyAddIndexedInt(reply, n, "Prestige", team.getInt("teamprestige") + 1);
    }
  }
  GUI_replyAddNamedInt(reply, "teamTotal", total);
}
FE_DATA("data_team", dataTeam);

// Names and prestige of the teams team1 .. team<team_num> (at most 64); an
// unknown team has an empty name and prestige 0.
void dataTeamNames(System::KovaString& reply, const GUI::UrlParams& params) {
  db::Database* d = db::selectMainDatabase();
  const std::int32_t count = std::min(params.getInt("team_num"), kMaxNamedTeams);
  for (std::int32_t n = 1; n <= count; ++n) {
    char key[16];
    std::snprintf(key, sizeof key, "team%d", static_cast<int>(n));
    const db::RecordList team = d ? rowsOf(d, "teams", "teamid", params.getInt(key)) : db::RecordList();
    const bool known = team.size() > 0;
    GUI_replyAddIndexedStr(reply, n, "teamName", known ? team[0].getString("_teamname15") : System::KovaString(""));
    GUI_replyAddIndexedInt(reply, n, "Prestige", known ? team[0].getInt("teamprestige") : 0);
  }
}
FE_DATA("data_team_names", dataTeamNames);

// The team's kit movie (its own archive, else the shared one) and its number
// of kits: home and away, and its third kits once the current profile has
// completed the team.
void dataKits(System::KovaString& reply, const GUI::UrlParams& params) {
  constexpr std::int32_t kThirdKit = 3;
  const std::int32_t team = params.getInt("team");
  char movie[32];
  if (archiveExists("%skits/k%d.big", team))
    std::snprintf(movie, sizeof movie, "kits/k%d", static_cast<int>(team));
  else
    std::snprintf(movie, sizeof movie, "kits/trelis");
  std::int32_t kits = 2;
  GUI::Profile* profile = GUI::ProfileManager::instance()->current();
  db::Database* d = db::selectMainDatabase();
  if (profile && d) {
    if (!profile->accomplishmentsBuilt()) profile->buildAccomplishments();
    if (profile->completed(team))
      kits += d->findTable(d->where(db::Condition("teamid", 0, team)), "teamkits")
                  .select(db::EqualPredicate("kittype", kThirdKit))
                  .size();
  }
  GUI_replyAddNamed(reply, "kitName", movie);
  GUI_replyAddNamedInt(reply, "kitTotal", kits);
}
FE_DATA("data_kits", dataKits);

// The team's rival and the rival's league; the default rival when either
// team is not exactly once in the database.
void dataRival(System::KovaString& reply, const GUI::UrlParams& params) {
  std::int32_t league = kDefaultLeague, rival = kDefaultRival;
  if (db::Database* d = db::selectMainDatabase()) {
    const db::RecordList team = rowsOf(d, "teams", "teamid", params.getInt("team"));
    if (team.size() == 1) {
      const std::int32_t opponent = team[0].getInt("opponent");
      if (rowsOf(d, "teams", "teamid", opponent).size() == 1) {
        const db::RecordList links =
            d->findTable(d->whereTrue(), "leagueteamlinks").select(db::EqualPredicate("teamid", opponent));
        league = links.size() > 0 ? links[0].getInt("leagueid") : 0;
        rival = opponent;
      }
    }
  }
  GUI_replyAddNamedInt(reply, "rival_league", league);
  GUI_replyAddNamedInt(reply, "rival_team", rival);
}
FE_DATA("data_rival", dataRival);

// A team's players on the pitch in position order, with the position's short
// name, and the team's prestige.
void dataStarting11(System::KovaString& reply, const GUI::UrlParams& params) {
  const std::int32_t team = params.getInt("teamId");
  GUI_replyAddNamedInt(reply, "team_prestige", TM::DebugDB::instance()->teamPrestige(team, false));
  std::int32_t listed = 0;
  if (db::Database* d = db::selectMainDatabase()) {
    db::RowList players = db::Selection::execute(
        d->findTable(d->where(db::Condition("teamid", 0, team)), "teamplayerlinks").join("players"),
        db::TruePredicate());
    players.sortBy("position");
    for (std::int32_t i = 0; i < players.size(); ++i) {
      const db::Row player = players[i];
      const std::int32_t position = player.getInt("position");
      if (position >= 32) continue;
      ++listed;
      GUI_replyAddIndexedStr(reply, listed, "pos", GUI::Language::instance()->getText(600 + position));
      GUI_replyAddIndexedStr(reply, listed, "team_name", player.getString("surname"));
    }
  }
  GUI_replyAddNamedInt(reply, "num_players", listed);
}
FE_DATA("data_starting11", dataStarting11);

// Chosen attributes (attribute0, attribute1, ...) of a team's players by
// surname, as cells d<attribute + attriboffset>_<player>: a position as its
// text id, the surname as text, any other column or virtual attribute as a
// number.
void dataPlayerAttributes(System::KovaString& reply, const GUI::UrlParams& params) {
  const std::int32_t offset = params.getInt("attriboffset");
  std::vector<const char*> attributes;
  for (;;) {
    char key[24];
    std::snprintf(key, sizeof key, "attribute%d", static_cast<int>(attributes.size()));
    if (!params.has(key)) break;
    const char* name = params.getString(key);
    attributes.push_back(name ? name : "");
  }
  reply.reserve(5000);
  db::Database* d = db::selectMainDatabase();
  if (!d) {
    GUI_replyAddNamedInt(reply, "num_results", 0);
    return;
  }
  db::RowList players = db::Selection::execute(
      d->findTable(d->where(db::Condition("teamid", 0, params.getInt("team"))), "teamplayerlinks").join("players"),
      db::TruePredicate());
  players.sortBy("surname");
  GUI_replyAddNamedInt(reply, "num_results", players.size());
  for (std::int32_t k = 0; k < players.size(); ++k) {
    const db::Row player = players[k];
    for (std::size_t j = 0; j < attributes.size(); ++j) {
      const char* name = attributes[j];
      char key[40];
      std::snprintf(key, sizeof key, "d%d_%d", static_cast<int>(j + offset), static_cast<int>(k));
      if (std::strcmp(name, "position") == 0)
        GUI_replyAddNamedStr(reply, key, GUI::Language::tokenText(player.getInt("position")));
      else if (std::strcmp(name, "surname") == 0)
        GUI_replyAddNamedStr(reply, key, player.getString("surname"));
      else if (name[0] == '_')
        GUI_replyAddNamedInt(reply, key, player.getInt(name));
      else  // a name no table has reads 0 (not the row's first column)
        GUI_replyAddNamedInt(reply, key, db::rowIntByName(player.arrays(), name));
    }
  }
}
FE_DATA("data_player_attributes", dataPlayerAttributes);

// The backdrop movies of a team: the asked team and league, else the user's
// team of a running competition, else the profile's supported team.
void dataGetBackground(System::KovaString& reply, const GUI::UrlParams& params) {
  std::int32_t team = 0, league = 0;
  const TM::CompetitionControl* control =
      TM::CompetitionControl::exists() ? TM::CompetitionControl::instance() : nullptr;
  if (params.has("team") && params.has("league")) {
    team = params.getInt("team");
    league = params.getInt("league");
  } else if (control && control->mode() >= 1 && control->mode() <= 3) {
    team = control->firstTeam();
    league = TM::TeamSelect::instance()->mapId(team);
  } else if (const GUI::Profile* profile = GUI::ProfileManager::instance()->current()) {
    team = profile->optionA();
    league = profile->optionB();
  }
  char movie[32];
  if (archiveExists("%sback/bk%d.big", team)) {
    std::snprintf(movie, sizeof movie, "back/bk%d", static_cast<int>(team));
    GUI_replyAddNamed(reply, "kit", movie);
  }
  if (archiveExists("%sback/b%d.big", team))
    std::snprintf(movie, sizeof movie, "back/b%d", static_cast<int>(team));
  else
    std::snprintf(movie, sizeof movie, "back/bl%d", static_cast<int>(league));
  GUI_replyAddNamed(reply, "back", movie);
}
FE_DATA("data_get_background", dataGetBackground);

// Puts a team into a slot (counted from 1) of the current competition's
// team selection.
void replaceTeam(const GUI::UrlParams& params) {
  TM::TeamSelect::instance()->replaceTeam(params.getInt("teamIndex") - 1, params.getInt("teamId"));
}
FE_COMMAND("game_replace_team", replaceTeam);

// The number of teams the link feature brought in.
void dataTrelisTeams(System::KovaString& reply, const GUI::UrlParams&) {
  std::int32_t count = 0;
  if (db::Database* d = db::selectMainDatabase())
    for (const std::int32_t league : kLinkLeagues) count += rowsOf(d, "leagueteamlinks", "leagueid", league).size();
  GUI_replyAddNamedInt(reply, "num_trelis_teams", count);
}
FE_DATA("data_trelis_teams", dataTrelisTeams);

// The two sides of an online-service match: the host plays its own side at
// home, the guest the other way round.
void dataZephTeamLeague(System::KovaString& reply, const GUI::UrlParams&) {
  const MmMatchSettings& m = MM_matchTeams();
  const bool host = MM_isGameHost();
  GUI_replyAddNamedInt(reply, "homeLeagueId", host ? m.league : m.opponentLeague);
  GUI_replyAddNamedInt(reply, "homeTeamId", host ? m.team : m.opponentTeam);
  GUI_replyAddNamedInt(reply, "awayLeagueId", host ? m.opponentLeague : m.league);
  GUI_replyAddNamedInt(reply, "awayTeamId", host ? m.opponentTeam : m.team);
}
FE_DATA("data_zeph_team_league", dataZephTeamLeague);

}  // namespace
