// The front-end debugger on the shipped database and the shipped competition
// scripts: when it replaces the match, the squads it lists, the results it
// records through the competition manager, the match settings it applies and
// puts back, and the online flow of development and release builds.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "competitions/link_db.h"
#include "competitions/tm_control_facade.h"
#include "competitions/tm_event.h"
#include "competitions/tm_random.h"
#include "competitions/tmdb_bridge.h"
#include "frontend/fe_debugger.h"
#include "match/stats.h"
#include "online/gamelink/gamelink.h"
#include "online/lobby/commlobby.h"
#include "platform/mathutil.h"
#include "shipped_db.h"

namespace {

namespace Db = Trelis::Db;
namespace db = DB::PELUX;
using fetest::Reply;

// "data\cmn\fe\x.trm" from the data set the build writes.
void* loadFile(const char* path, std::int32_t* size) {
  std::string p = path;
  for (char& c : p)
    if (c == '\\') c = '/';
  if (p.rfind("data/", 0) != 0) return nullptr;
  std::ifstream in(std::string(KOVA_GAME_DATA) + "/" + p.substr(5), std::ios::binary);
  if (!in) return nullptr;
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  void* block = MEM_alloc("test file", static_cast<std::int32_t>(bytes.size() + 1), 0);
  if (!block) return nullptr;
  if (!bytes.empty()) std::memcpy(block, bytes.data(), bytes.size());
  *size = static_cast<std::int32_t>(bytes.size());
  return block;
}

constexpr const char* kSettings[] = {"HALF_SECONDS",      "NO_EXTRA_TIME",     "STUPID_TEAM",
                                     "STUPID_GOALIE",     "INJURY_PERCENTAGE", "INJURY_CHANCE_OF_WINDING"};

class FeDebugger : public fetest::ShippedDatabase {
 protected:
  void SetUp() override {
    fetest::ShippedDatabase::SetUp();
    TM::setFileLoader(loadFile);
    FEDEBUGGER_reset();
    CONFIG_setInt("FEDEBUGGER_ENABLED", 0);
    CONFIG_setInt("PRACTICE_MODE", 0);
    for (const char* key : kSettings) CONFIG_remove(key);
    TM::Event::instance()->setDebugFlags(0);
    setFinalScore(77, 77);
  }
  void TearDown() override {
    if (TM::CompetitionControl::exists()) TM::CompetitionControl::instance()->shutdown();
    TM::setFileLoader(nullptr);
    CONFIG_setInt("IS_ONLINE_FLOW", 0);
    for (const char* key : kSettings) CONFIG_remove(key);
    FEDEBUGGER_reset();
    fetest::ShippedDatabase::TearDown();
  }

  static TM::CompetitionControl* control() { return TM::CompetitionControl::instance(); }
  // A competition of the first division with club 1 as the user's.
  static void start(const char* mode) {
    MATH_seedRandom(7);
    control()->setModeByName(mode);
    const std::int32_t team = 1;
    control()->start(13, &team, 1);
    ASSERT_NE(control()->season(), nullptr);
  }
  static void run(const std::string& parameters) { ASSERT_TRUE(GUI::gameCommand("game_fe_debugger", parameters.c_str())); }
  static int flow() { return number(ask("data_screen_flow"), "screen_flow"); }
  static void setFinalScore(std::uint32_t home, std::uint32_t away) {
    g_statistics.scores[0] = home;
    g_statistics.scores[1] = away;
  }
  static std::int32_t stat(const char* table, std::int32_t player, const char* column) {
    return Db::firstInt(table, Db::key("playerid", 0, player), column, -1);
  }
  // A setting's value, -1 when the key does not exist.
  static std::int32_t setting(const char* key) { return CONFIG_exists(key) ? CONFIG_getInt(key) : -1; }
};

// The debugger replaces the match when the events' debug mode is on, or when
// it is enabled and a season, career or tournament runs or the flow is the
// online one; a development build offers it in the online flow, a release
// build never does.
TEST_F(FeDebugger, ItReplacesTheMatchOnlyWhereItIsEnabled) {
  struct Case {
    const char* mode;
    int enabled, online, debugFlags, expected, release;
  };
  const Case cases[] = {
      {"season", 1, 0, 0, 1, 1},   {"career", 1, 0, 0, 1, 1},  {"tournament", 1, 0, 0, 1, 1},
      {"season", 0, 0, 0, 0, 0},   {"practice", 1, 0, 0, 0, 0}, {"practice", 1, 0, 8, 1, 1},
      {"practice", 0, 0, 8, 1, 1}, {"trelis", 1, 0, 0, 0, 0},   {"practice", 1, 1, 0, 1, 0},
      {"season", 1, 1, 8, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " enabled " + std::to_string(c.enabled) + " online " +
                 std::to_string(c.online) + " flags " + std::to_string(c.debugFlags));
    control()->setModeByName(c.mode);
    CONFIG_setInt("FEDEBUGGER_ENABLED", c.enabled);
    CONFIG_setInt("IS_ONLINE_FLOW", c.online);
    TM::Event::instance()->setDebugFlags(c.debugFlags);
    EXPECT_EQ(number(ask("data_fe_debugger_check"), "use_debugger"), FEDEBUGGER_ONLINE_BRANCH ? c.expected : c.release);
    EXPECT_EQ(FEDEBUGGER_useDebugger(false), c.release == 1);
    EXPECT_EQ(FEDEBUGGER_useDebugger(true), c.expected == 1);
  }
}

// A squad lists its goalkeepers first, then the places 1 to 31 in position
// order (no substitute or reserve), each as "<position>  <surname>".
TEST_F(FeDebugger, TheSquadListsItsKeepersFirst) {
  const std::int32_t team = 1;
  db::RecordList links = rows("teamplayerlinks", "teamid", team);
  links.sortBy("position");
  std::vector<std::int32_t> outfield;
  int keepers = 0;
  for (std::int32_t i = 0; i < links.size(); ++i) {
    const std::int32_t position = links[i].getInt("position");
    keepers += position == 0;
    if (position >= 1 && position <= 31) outfield.push_back(links[i].getInt("playerid"));
  }
  ASSERT_GE(keepers, 1);
  ASSERT_GE(outfield.size(), 5u);
  // Two more keepers: the last two outfield players move into goal.
  const std::vector<std::int32_t> moved = {outfield[outfield.size() - 2], outfield.back()};
  for (const std::int32_t player : moved)
    ASSERT_TRUE(Db::setInt("teamplayerlinks", Db::keys("teamid", team, "playerid", player), "position", 0));
  keepers += 2;
  CONFIG_setInt("IS_ONLINE_FLOW", 1);
  CONFIG_setInt("HOME_TEAM", team);
  CONFIG_setInt("AWAY_TEAM", 11);
  const Reply r = ask("data_fe_debugger");
  EXPECT_EQ(r.at("home_teamid"), "1");
  EXPECT_EQ(r.at("away_teamid"), "11");
  EXPECT_EQ(r.at("home_team_name"), "HOME");
  EXPECT_EQ(r.at("home_team_user"), "1");
  EXPECT_EQ(r.at("home_team_bias"), "0");
  ASSERT_EQ(number(r, "home_num_players"), keepers + static_cast<int>(outfield.size()) - 2);
  std::vector<std::int32_t> keepersListed;
  for (int n = 1; n <= keepers; ++n) {
    EXPECT_EQ(r.at(key("home_playername", n)).rfind("GK  ", 0), 0u) << r.at(key("home_playername", n));
    keepersListed.push_back(number(r, key("home_playerid", n)));
  }
  for (const std::int32_t player : moved)
    EXPECT_NE(std::find(keepersListed.begin(), keepersListed.end(), player), keepersListed.end()) << player;
  const int n = keepers + 1;
  EXPECT_NE(r.at(key("home_playername", n)).rfind("GK", 0), 0u) << "a keeper after the outfield places began";
  const db::RecordList first = rows("players", "playerid", number(r, key("home_playerid", n)));
  ASSERT_EQ(first.size(), 1);
  EXPECT_NE(r.at(key("home_playername", n)).find(std::string("  ") + first[0].getString("surname").c_str()),
            std::string::npos);
  EXPECT_GT(number(r, "away_num_players"), 10);
}

// A result goes into the season's match and the final score: 4-2 and 2-4
// whatever was entered, otherwise the entered goals of each side summed as
// signed bytes, at most 32 players a side read. The entered cards, goals
// and injuries reach the listed players' statistics.
TEST_F(FeDebugger, AResultIsRecordedForTheNextMatch) {
  start("season");
  struct Case {
    int flow;
    std::string entered;
    int home, away;
  };
  std::string many = "&home_num_players=40";
  for (int i = 1; i <= 40; ++i) many += "&home_player_goals" + std::to_string(i) + "=1";
  const Case cases[] = {
      {1, "&home_num_players=1&home_player_goals1=7&away_num_players=1&away_player_goals1=9", 4, 2},
      {2, "&home_num_players=1&home_player_goals1=7", 2, 4},
      {4, "&home_num_players=2&home_player_goals1=3&home_player_goals2=255&away_num_players=3"
          "&away_player_goals1=1&away_player_goals2=1&away_player_goals3=1",
       2, 3},
      {4, "&home_num_players=1&home_player_goals1=200", 0, 0},
      {4, many, 32, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.flow) + c.entered.substr(0, 60));
    const Reply squads = ask("data_fe_debugger");
    TM::Season* season = control()->season();
    const int match = season->currentMatch();
    ASSERT_GE(match, 0);
    EXPECT_EQ(number(squads, "home_teamid"), season->match(match).homeTeam);
    EXPECT_EQ(number(squads, "away_teamid"), season->match(match).awayTeam);
    EXPECT_EQ(number(squads, "home_team_user") + number(squads, "away_team_user"), 1);
    EXPECT_EQ(squads.at("home_team_name"), TM::DebugDB::instance()->teamName(season->match(match).homeTeam));
    run("debugger_flow=" + std::to_string(c.flow) + c.entered);
    EXPECT_EQ(flow(), 1);
    const TM::SeasonMatch& m = control()->season()->match(match);
    EXPECT_TRUE(m.r.played);
    EXPECT_EQ(m.r.homeGoals, c.home);
    EXPECT_EQ(m.r.awayGoals, c.away);
    EXPECT_EQ(g_statistics.scores[0], static_cast<std::uint32_t>(c.home));
    EXPECT_EQ(g_statistics.scores[1], static_cast<std::uint32_t>(c.away));
    EXPECT_NE(control()->season()->currentMatch(), match) << "the season did not move on";
  }

  // Card, goals and injury of the first listed player of each side.
  const Reply squads = ask("data_fe_debugger");
  const std::int32_t home = number(squads, "home_playerid1"), away = number(squads, "away_playerid2");
  const std::int32_t goalsBefore = std::max(stat("playerstats", home, "goals"), 0);
  run("debugger_flow=4&home_num_players=1&home_player_card1=2&home_player_goals1=2&home_player_injury1=5"
      "&away_num_players=2&away_player_card2=1");
  EXPECT_EQ(stat("playerstats", home, "goals"), goalsBefore + 2);
  EXPECT_EQ(stat("playerstasis", home, "currentredcardcount"), 1);
  EXPECT_EQ(stat("playerstasis", home, "injurydaysout"), 5);
  EXPECT_GE(stat("playerstasis", away, "currentyellowcardcount"), 1);
}

// Simulating plays the season on to its next user match and asks for it.
TEST_F(FeDebugger, SimulatingMovesTheSeasonOn) {
  start("season");
  const int before = control()->season()->position();
  run("debugger_flow=3&sim_to_game=5");
  EXPECT_EQ(flow(), 1);
  EXPECT_GT(control()->season()->position(), before);
  EXPECT_EQ(g_statistics.scores[0], 77u) << "a simulation has no final score";
}

// With no match left to be played nothing is recorded and the season is
// over: without a competition, and once every match was played.
TEST_F(FeDebugger, WithNoMatchLeftTheSeasonIsOver) {
  control()->setModeByName("season");
  run("debugger_flow=1");
  EXPECT_EQ(flow(), 3);
  EXPECT_EQ(g_statistics.scores[0], 77u);

  start("season");
  TM::Fixture f;
  while (control()->simulateNext(&f, INT32_MAX) == 1) {
  }
  const Reply squads = ask("data_fe_debugger");
  EXPECT_EQ(number(squads, "home_num_players"), 0);
  run("debugger_flow=4&home_num_players=1&home_player_goals1=3");
  EXPECT_EQ(flow(), 3);
  EXPECT_EQ(g_statistics.scores[0], 77u);
}

// Match settings: the first request takes the six keys as they are; each
// request puts them back (removing those that did not exist) before its
// selector changes them, and the screen flow is 0.
TEST_F(FeDebugger, SettingsArePutBackBeforeEachSelector) {
  CONFIG_setInt("STUPID_TEAM", 3);
  struct Step {
    int selector;
    std::map<std::string, int> handSet;  // changed by hand before the request
    std::map<std::string, int> expected;  // -1: the key does not exist
  };
  const std::map<std::string, int> untouched = {{"HALF_SECONDS", -1},      {"NO_EXTRA_TIME", -1},
                                                {"STUPID_TEAM", 3},        {"STUPID_GOALIE", -1},
                                                {"INJURY_PERCENTAGE", -1}, {"INJURY_CHANCE_OF_WINDING", -1}};
  auto with = [&](std::map<std::string, int> changes) {
    std::map<std::string, int> out = untouched;
    for (const auto& [k, v] : changes) out[k] = v;
    return out;
  };
  const Step steps[] = {
      {97, {}, with({{"STUPID_GOALIE", 1}, {"HALF_SECONDS", 30}, {"NO_EXTRA_TIME", 1}})},
      {97, {{"HALF_SECONDS", 45}, {"STUPID_TEAM", 9}}, with({{"STUPID_GOALIE", 1}, {"HALF_SECONDS", 30}, {"NO_EXTRA_TIME", 1}})},
      {95, {}, with({{"INJURY_PERCENTAGE", 100}, {"INJURY_CHANCE_OF_WINDING", 0}})},
      {96, {}, with({{"STUPID_GOALIE", 2}, {"HALF_SECONDS", 30}, {"NO_EXTRA_TIME", 1}})},
      {98, {}, with({{"STUPID_GOALIE", 2}, {"HALF_SECONDS", 30}, {"NO_EXTRA_TIME", 1}, {"INJURY_PERCENTAGE", 100},
                     {"INJURY_CHANCE_OF_WINDING", 0}})},
      {99, {}, with({{"STUPID_GOALIE", 1}, {"HALF_SECONDS", 30}, {"NO_EXTRA_TIME", 1}, {"INJURY_PERCENTAGE", 100},
                     {"INJURY_CHANCE_OF_WINDING", 0}})},
      {50, {{"INJURY_PERCENTAGE", 7}}, untouched},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.selector);
    for (const auto& [k, v] : s.handSet) CONFIG_setInt(k.c_str(), v);
    run("debugger_flow=0&sim_to_game=" + std::to_string(s.selector));
    EXPECT_EQ(flow(), 0);
    for (const auto& [k, v] : s.expected) EXPECT_EQ(setting(k.c_str()), v) << k;
  }
}

// The online flow of a development build hands a fixed result on (2-0 for
// flow 1, else 0-2) and closes the link; a release build changes nothing
// there, settings included.
TEST_F(FeDebugger, TheOnlineFlowReportsAFixedResultInDevelopmentBuildsOnly) {
  CONFIG_setInt("IS_ONLINE_FLOW", 1);
  struct Case {
    int flow;
    std::uint32_t home, away;
  };
  for (const Case& c : {Case{1, 2, 0}, Case{2, 0, 2}, Case{4, 0, 2}}) {
    CommLobby_get()->setMatchPlayed(0);
    setFinalScore(77, 77);
    const GUI::UrlParams params(("game_fe_debugger?debugger_flow=" + std::to_string(c.flow)).c_str());
    FEDEBUGGER_run(params, true);
    EXPECT_EQ(FEDEBUGGER_screenFlow(), 4);
    EXPECT_EQ(g_statistics.scores[0], c.home) << c.flow;
    EXPECT_EQ(g_statistics.scores[1], c.away) << c.flow;
    EXPECT_EQ(CommLobby_get()->matchPlayed(), 1);
    EXPECT_EQ(COMM_control(14, 0, 0), 0);
  }

  FEDEBUGGER_reset();
  CommLobby_get()->setMatchPlayed(0);
  setFinalScore(77, 77);
  for (const char* request : {"game_fe_debugger?debugger_flow=1", "game_fe_debugger?debugger_flow=0&sim_to_game=97"}) {
    const GUI::UrlParams params(request);
    FEDEBUGGER_run(params, false);
  }
  EXPECT_EQ(FEDEBUGGER_screenFlow(), 1);
  EXPECT_EQ(g_statistics.scores[0], 77u);
  EXPECT_EQ(CommLobby_get()->matchPlayed(), 0);
  EXPECT_EQ(setting("STUPID_GOALIE"), -1);
}

}  // namespace
