// The match set-up command: the team-choice screens' teams and kits become the
// next match's settings, with its stadium, lighting and weather, and the
// roster learns whether the ground is small and whether the teams are rivals.
// Two test modes ride on it: a soak that walks every team and stadium, and a
// forced worst case for automated smoke runs.
#include <algorithm>
#include <cstdint>

#include "db/image.h"
#include "db/loaded.h"
#include "db/profiles.h"
#include "db/query.h"
#include "frontend/fe_matchsetup.h"
#include "frontend/fe_tables.h"
#include "match/roster.h"
#include "platform/config.h"
#include "platform/inputcmd.h"
#include "platform/mathutil.h"

namespace {

namespace db = DB::PELUX;

// A stadium without exactly one row seats this many.
constexpr std::int32_t kDefaultCapacity = 25897;
// The training ground of a team without one (or without a row).
constexpr std::int32_t kDefaultTrainingStadium = 38;
// The kit a practice wears.
constexpr std::int32_t kPracticeKit = 6;
// The soak's stadium ids run to this one and start again at 0.
constexpr std::int32_t kLastSoakStadium = 43;
// The roster's match-type byte that marks a derby.
constexpr int kDerbyByte = 1;

// The rows whose first (key) column holds the id.
db::RecordList rowsOf(const char* table, const char* key, std::int32_t id) {
  db::Database* d = db::selectMainDatabase();
  if (!d) return db::RecordList();
  return d->findTable(d->where(db::Condition(key, 0, id)), table).selectAll();
}

std::int32_t configOr(const char* key, std::int32_t absent) {
  return CONFIG_exists(key) ? CONFIG_getInt(key) : absent;
}

// The soak's walk, kept for the whole run.
struct Soak {
  bool started = false;
  std::int32_t nextTeam = 0;
  std::int32_t nextStadium = 1;
  std::int32_t nextLighting = 0;
};
Soak g_soak;

// The first id from `from` on with a row in the table, wrapping past `last`
// to 0; the start itself when no id has a row.
std::int32_t nextWithRow(const char* table, const char* key, std::int32_t from, std::int32_t last) {
  last = std::clamp(last, 0, INT32_MAX - 1);
  const std::int32_t start = std::clamp(from, 0, last + 1);
  std::int32_t id = start;
  for (std::int32_t tries = 0; tries <= last; ++tries) {
    if (id > last) id = 0;
    if (rowsOf(table, key, id).size() > 0) return id;
    ++id;
  }
  return start;
}

void soakStep() {
  if (!g_soak.started) {
    g_soak.started = true;
    g_soak.nextTeam = configOr("SUPER_SOAK_ALL_TEAMS_STADIUMS_START_TEAM", 1);
  }
  const std::int32_t lastTeam = configOr("SUPER_SOAK_ALL_TEAMS_STADIUMS_END_TEAM", 2000);
  const std::int32_t home = nextWithRow("teams", "teamid", g_soak.nextTeam, lastTeam);
  CONFIG_setInt("HOME_TEAM", home);
  const std::int32_t away = nextWithRow("teams", "teamid", home + 1, lastTeam);
  CONFIG_setInt("AWAY_TEAM", away);
  g_soak.nextTeam = away + 1;
  const std::int32_t stadium = nextWithRow("stadiums", "stadiumid", g_soak.nextStadium, kLastSoakStadium);
  CONFIG_setInt("STADIUM", stadium);
  g_soak.nextStadium = stadium + 1;
  CONFIG_setInt("LIGHTING", g_soak.nextLighting);
  g_soak.nextLighting = (g_soak.nextLighting + 1) % 3;
}

std::int32_t storedKit(std::int32_t kit) {
  if (kit == 2) return 3;
  return kit < 0 ? 0 : kit;
}

std::int32_t teamColumn(std::int32_t team, const char* column, std::int32_t none) {
  const db::RecordList rows = rowsOf("teams", "teamid", team);
  return rows.size() > 0 ? rows[0].getInt(column) : none;
}

// The rivalry table is keyed by its away team: a scan finds the pair in the
// direction played.
bool rivals(std::int32_t home, std::int32_t away) {
  db::Database* d = db::selectMainDatabase();
  if (!d) return false;
  const db::RecordList rows = d->findTable(d->whereTrue(), "teamrivalry").selectAll();
  for (std::int32_t i = 0; i < rows.size(); ++i)
    if (rows[i].getInt("hometeamid") == home && rows[i].getInt("awayteamid") == away) return true;
  return false;
}

void gameGeneral(const GUI::UrlParams& params) {
  std::int32_t home = params.getInt("home_team");
  std::int32_t away = params.getInt("away_team");
  CONFIG_setInt("HOME_TEAM", home);
  CONFIG_setInt("AWAY_TEAM", away);
  if (CONFIG_getInt("SUPER_SOAK_ALL_TEAMS_STADIUMS") != 0) {
    soakStep();
    home = CONFIG_getInt("HOME_TEAM");
    away = CONFIG_getInt("AWAY_TEAM");
  }
  if (CONFIG_getInt("PRACTICE_MODE") != 0) {
    CONFIG_setInt("HOME_KIT", kPracticeKit);
    CONFIG_setInt("AWAY_KIT", kPracticeKit);
    if (GUI::Profile* profile = GUI::ProfileManager::instance()->current()) {
      profile->side = 0;
      profile->controller = INPUTSEL_padSideOnMachine(0, 0);
    }
    if (CONFIG_getInt("STADIUM") == -1) {
      const std::int32_t training = teamColumn(params.getInt("home_team"), "trainingstadiumid", -1);
      CONFIG_setInt("STADIUM", training == -1 ? kDefaultTrainingStadium : training);
      CONFIG_setInt("LIGHTING", 0);
      CONFIG_setInt("OPTIONS/WEATHER", 0);
    }
  } else {
    CONFIG_setInt("HOME_KIT", storedKit(params.getInt("home_kit")));
    CONFIG_setInt("AWAY_KIT", storedKit(params.getInt("away_kit")));
  }
  std::int32_t stadium = CONFIG_getInt("STADIUM");
  if (stadium == -1) {
    stadium = teamColumn(params.getInt("home_team"), "stadiumid", 0);
    const std::uint32_t r = MATH_simRandom() % 100u;
    CONFIG_setInt("STADIUM", stadium);
    CONFIG_setInt("LIGHTING", r > 80 ? 2 : r > 60 ? 1 : 0);
    CONFIG_setInt("OPTIONS/WEATHER", 0);
  }
  const db::RecordList stadiums = rowsOf("stadiums", "stadiumid", stadium);
  const std::int32_t capacity = stadiums.size() == 1 ? stadiums[0].getInt("capacity") : kDefaultCapacity;
  MatchRoster* roster = MATCHROSTER_getTable();
  roster->smallStadium = capacity < CONFIG_getInt("SMALL_STADIUM_MAXCAPACITY") ? 1 : 0;
  roster->capacity = capacity;
  roster->matchTypeBytes[kDerbyByte] = rivals(home, away) ? 1 : 0;
  if (CONFIG_getInt("AUTOSMOKE_FORCE_WORST_CASE") != 0) {
    CONFIG_setInt("STADIUM", CONFIG_getInt("AUTOSMOKE_STADIUM"));
    CONFIG_setInt("HOME_TEAM", CONFIG_getInt("AUTOSMOKE_HOME_TEAM"));
    CONFIG_setInt("AWAY_TEAM", CONFIG_getInt("AUTOSMOKE_AWAY_TEAM"));
    CONFIG_setInt("LIGHTING", CONFIG_getInt("AUTOSMOKE_LIGHTING"));
  }
}
FE_COMMAND("game_general", gameGeneral);

}  // namespace

void FE_resetSoakWalk() { g_soak = Soak{}; }
