// Statistics of simulated fixtures written into the shipped database.
#include <algorithm>
#include <map>
#include <vector>

#include "competitions/tm_event.h"
#include "competitions/tm_random.h"
#include "competitions/tmdb_bridge.h"
#include "control_fixture.h"
#include "db/lineup.h"
#include "db/loaded.h"
#include "db/loaders.h"

namespace {

namespace db = DB::PELUX;

// One line of a match squad. The tests read position as 0 for the keeper, below 32 for a starter
// and 32 for a substitute.
struct Player {
  std::int32_t id, position;
};

class SimulatedStatsTest : public tmtest::ControlTest {
 protected:
  // The order matters: the database must be open before line-ups are built in it, and the seed is
  // set before them, so a later test can repeat the same steps and get the same draws.
  void SetUp() override {
    tmtest::ControlTest::SetUp();
    openShipped();
    const std::uint32_t seed[TM::Random::SEED_WORDS] = {11, 22, 33, 44, 55, 66};
    TM::Random::instance()->seed(0, seed);
    for (std::int32_t team : {kHome, kAway}) ROSTER_buildLineup(team);
  }

  static db::RecordList rows(const char* table, const char* key, std::int32_t id) {
    db::Database* d = db::selectMainDatabase();
    return d->findTable(d->where(db::Condition(key, 0, id)), table).selectAll();
  }
  // A player without a row counts as 0, so a missing row and a statistic of zero look the same to
  // the checks.
  static std::int32_t stat(std::int32_t player, const char* column) {
    const db::RecordList r = rows("playerstats", "playerid", player);
    return r.size() > 0 ? r[0].getInt(column) : 0;
  }
  // The team's match squad (positions below 33) in line-up order.
  static std::vector<Player> squad(std::int32_t team) {
    db::Database* d = db::selectMainDatabase();
    db::TableQuery1 q = d->findTable(d->where(db::Condition("teamid", 0, team)), "teamplayerlinks").join("players");
    db::RowList list = db::Selection::execute(q, db::TruePredicate());
    // Sorting puts starters before the bench, so the limit of 16 drops the last substitutes and
    // not starters.
    list.sortBy("position");
    std::vector<Player> out;
    for (std::int32_t i = 0; i < list.size() && out.size() < 16; ++i)
      if (list[i].getInt("position") < 33) out.push_back({list[i].getInt("playerid"), list[i].getInt("position")});
    return out;
  }
  static std::int32_t sum(std::int32_t team, const char* column) {
    std::int32_t total = 0;
    for (const Player& p : squad(team)) total += stat(p.id, column);
    return total;
  }
  // Every player statistic of both squads and both team rows, as text.
  static std::map<std::string, std::int32_t> snapshot() {
    // Keys are the id followed by the column name. Player and team columns share no name, so a
    // team and a player with the same id can't overwrite each other. A missing team row is stored
    // as -1, which keeps it apart from a true 0.
    std::map<std::string, std::int32_t> out;
    static const char* const kColumns[] = {"gamesplayed", "minutesonpitch", "goals",    "assists", "shots",
                                           "shotsontarget", "passattempts", "successfulpasses", "fatigue",
                                           "playermorale", "matchrating"};
    for (std::int32_t team : {kHome, kAway}) {
      for (const Player& p : squad(team))
        for (const char* c : kColumns) out[std::to_string(p.id) + c] = stat(p.id, c);
      const db::RecordList t = rows("teamstats", "teamid", team);
      for (const char* c : {"savesmade", "fouls", "possession", "cornerswon", "offsides", "yellowcards"})
        out[std::to_string(team) + c] = t.size() > 0 ? t[0].getInt(c) : -1;
    }
    return out;
  }
  static void simulate(std::int32_t homeGoals, std::int32_t awayGoals) {
    TM::FixtureResult r;
    r.homeTeamId = kHome;
    r.awayTeamId = kAway;
    r.homeScore = homeGoals;
    r.awayScore = awayGoals;
    TM::DebugDB::instance()->simulateFixtureStats(r);
  }

  static constexpr std::int32_t kHome = 1, kAway = 11;
};

TEST_F(SimulatedStatsTest, GoalsGoToTheScorersSideAndKeepersStayOutOfTheScoring) {
  simulate(3, 0);
  EXPECT_EQ(sum(kHome, "goals"), 3);
  EXPECT_EQ(sum(kAway, "goals"), 0);
  EXPECT_LE(sum(kHome, "assists"), 3);
  EXPECT_EQ(sum(kAway, "assists"), 0);
  for (std::int32_t team : {kHome, kAway}) {
    const std::vector<Player> players = squad(team);
    ASSERT_GE(players.size(), 12u);
    std::int32_t starters = 0;
    for (const Player& p : players) {
      const std::int32_t minutes = stat(p.id, "minutesonpitch");
      EXPECT_LE(minutes, 90);
      if (p.position < 32 && minutes > 0) ++starters;
      // Position 0 is kept out of more than scoring: no goal, assist or shot, and no card or
      // injury either. The playerstasis row must exist, since it is read directly.
      if (p.position == 0) {
        for (const char* c : {"goals", "assists", "shots"}) EXPECT_EQ(stat(p.id, c), 0) << c;
        const db::RecordList s = rows("playerstasis", "playerid", p.id);
        ASSERT_EQ(s.size(), 1);
        EXPECT_EQ(s[0].getInt("totalyellowcards") + s[0].getInt("totalredcards"), 0);
        EXPECT_EQ(s[0].getInt("injurydaysout"), 0);
      }
      if (stat(p.id, "gamesplayed") == 0) continue;
      EXPECT_LE(stat(p.id, "shotsontarget"), stat(p.id, "shots"));
      EXPECT_LE(stat(p.id, "successfulpasses"), stat(p.id, "passattempts"));
      EXPECT_GE(stat(p.id, "matchrating"), 2);
      EXPECT_LE(stat(p.id, "matchrating"), 4);
    }
    EXPECT_EQ(starters, 11) << "team " << team;
  }
  const db::RecordList home = rows("teamstats", "teamid", kHome), away = rows("teamstats", "teamid", kAway);
  ASSERT_EQ(home.size(), 1);
  ASSERT_EQ(away.size(), 1);
  // One match was played, so these are exact counts and rely on columns that were 0 before it.
  EXPECT_EQ(home[0].getInt("homegameswon"), 1);
  EXPECT_EQ(home[0].getInt("homegoalsscored"), 3);
  EXPECT_EQ(home[0].getInt("cleansheets"), 1);
  EXPECT_EQ(away[0].getInt("awaygameslost"), 1);
  EXPECT_EQ(away[0].getInt("awaygoalsconceded"), 3);
  EXPECT_EQ(home[0].getInt("possession") + away[0].getInt("possession"), 100);
  EXPECT_EQ(home[0].getInt("fouls"), away[0].getInt("foulswon"));
}

TEST_F(SimulatedStatsTest, AGoallessDrawAttributesNoGoal) {
  simulate(0, 0);
  EXPECT_EQ(sum(kHome, "goals") + sum(kAway, "goals"), 0);
  EXPECT_EQ(sum(kHome, "assists") + sum(kAway, "assists"), 0);
  EXPECT_EQ(rows("teamstats", "teamid", kHome)[0].getInt("homegamestied"), 1);
}

TEST_F(SimulatedStatsTest, WithThreeStartersUnavailableEverySubstitutePlaysTheWholeMatch) {
  std::vector<Player> players = squad(kHome);
  int out = 0;
  for (const Player& p : players) {
    // Takes the first three outfield starters: the keeper, the bench and everybody after the third
    // are passed over.
    if (p.position == 0 || p.position >= 32 || out == 3) continue;
    db::SetInt suspended("currentredcardcount", 1);
    ASSERT_TRUE(TM::DebugDB::instance()->updateCursor("playerstasis", "playerid", p.id, &suspended));
    ++out;
  }
  ASSERT_EQ(out, 3);
  simulate(1, 1);
  int substitutes = 0;
  for (const Player& p : players) {
    if (p.position != 32) continue;
    ++substitutes;
    EXPECT_EQ(stat(p.id, "minutesonpitch"), 90) << p.id;
  }
  EXPECT_GT(substitutes, 0);
  // Their suspensions were served; they did not play.
  int served = 0;
  // Served means the red card count is back at 0 without a game played. The bench is left out by
  // position, and the total of exactly 3 also shows that no other starter with a clear record sat
  // out.
  for (const Player& p : players)
    if (rows("playerstasis", "playerid", p.id)[0].getInt("currentredcardcount") == 0 &&
        stat(p.id, "gamesplayed") == 0 && p.position != 32)
      ++served;
  EXPECT_EQ(served, 3);
}

TEST_F(SimulatedStatsTest, TheOtherSidesSavesAreTheShotsOnTargetLessTheGoalsNeverBelowZero) {
  struct Case {
    std::int32_t homeGoals, awayGoals;
  };
  for (const Case c : {Case{1, 0}, Case{9, 0}, Case{0, 9}}) {
    SCOPED_TRACE(std::to_string(c.homeGoals) + "-" + std::to_string(c.awayGoals));
    // The team totals would add up over the cases, so the tables are reset and the line-ups built
    // anew. The generator isn't reseeded: each case goes on from where the last one stopped.
    db::resetAllTables();
    for (std::int32_t team : {kHome, kAway}) ROSTER_buildLineup(team);
    simulate(c.homeGoals, c.awayGoals);
    const std::int32_t saves[2] = {rows("teamstats", "teamid", kHome)[0].getInt("savesmade"),
                                   rows("teamstats", "teamid", kAway)[0].getInt("savesmade")};
    const std::int32_t goals[2] = {c.homeGoals, c.awayGoals};
    const std::int32_t teams[2] = {kHome, kAway};
    // s is the scoring side and 1 - s the one whose keeper saves. With no goals the saves equal
    // the shots on target. With 9 goals from 7 such shots, 7 - 9 = -2 is held at 0. The shot given
    // to a scorer afterwards raises onTarget, so only an upper bound can be checked.
    for (int s = 0; s < 2; ++s) {
      // A scorer without a shot on target is given one, which no keeper faced.
      const std::int32_t onTarget = sum(teams[s], "shotsontarget");
      if (goals[s] == 0)
        EXPECT_EQ(saves[1 - s], onTarget);
      else
        EXPECT_LE(saves[1 - s], std::max(0, onTarget - goals[s]));
    }
  }
}

TEST_F(SimulatedStatsTest, GoalsOfASideWithoutScoringWeightStayUnattributed) {
  // Only the keeper can play: every outfield player and substitute is suspended.
  for (const Player& p : squad(kHome)) {
    if (p.position == 0) continue;
    db::SetInt suspended("currentredcardcount", 1);
    ASSERT_TRUE(TM::DebugDB::instance()->updateCursor("playerstasis", "playerid", p.id, &suspended));
  }
  // The two home goals still count in the team row, but nobody can be credited with them; the away
  // goal is credited as usual.
  simulate(2, 1);
  EXPECT_EQ(sum(kHome, "goals"), 0);
  EXPECT_EQ(sum(kHome, "assists"), 0);
  EXPECT_EQ(sum(kAway, "goals"), 1);
  EXPECT_EQ(rows("teamstats", "teamid", kHome)[0].getInt("homegoalsscored"), 2);
}

TEST_F(SimulatedStatsTest, TheSameSeedMakesTheSameStatisticsAndTheOffBitWritesNothing) {
  const std::map<std::string, std::int32_t> before = snapshot();
  // Flag value 1 switches the statistics off. The draw count is compared as well, because a
  // skipped match that still drew numbers would shift everything drawn after it.
  TM::Event::instance()->setDebugFlags(1);
  const std::uint32_t draws = TM::Random::instance()->drawCount(0);
  simulate(2, 1);
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(TM::Random::instance()->drawCount(0), draws);
  TM::Event::instance()->setDebugFlags(0);

  // No draws were used up since SetUp, so this run starts from the same generator state as the one
  // after the reseeding below.
  simulate(2, 1);
  const std::map<std::string, std::int32_t> first = snapshot();
  EXPECT_NE(first, before);
  db::resetAllTables();
  const std::uint32_t seed[TM::Random::SEED_WORDS] = {11, 22, 33, 44, 55, 66};
  TM::Random::instance()->seed(0, seed);
  for (std::int32_t team : {kHome, kAway}) ROSTER_buildLineup(team);
  simulate(2, 1);
  EXPECT_EQ(snapshot(), first);
}

TEST_F(SimulatedStatsTest, MoraleSwingsWithTheMarginAndSuccessesCountTheirDraws) {
  TM::DebugDB* bridge = TM::DebugDB::instance();
  const std::uint32_t seed[TM::Random::SEED_WORDS] = {1, 2, 3, 4, 5, 6};
  TM::Random::instance()->seed(0, seed);
  struct Case {
    std::int32_t lead, low, high;
  };
  // The lead, then the lowest and highest swing allowed. A lead of 4 gives 10 to 19, 2 gives 0 to
  // 9, a margin of one goal or none gives 0, and defeats mirror the victories.
  const Case cases[] = {{4, 10, 19}, {2, 0, 9}, {1, 0, 0}, {0, 0, 0}, {-1, 0, 0}, {-2, -9, 0}, {-4, -19, -10}};
  for (const Case& c : cases) {
    const std::uint32_t before = TM::Random::instance()->drawCount(0);
    const std::int32_t swing = bridge->moraleSwing(c.lead, -c.lead);
    EXPECT_GE(swing, c.low) << c.lead;
    EXPECT_LE(swing, c.high) << c.lead;
    EXPECT_EQ(TM::Random::instance()->drawCount(0) - before, (c.lead > 1 || c.lead < -1) ? 1u : 0u) << c.lead;
  }
  const std::uint32_t before = TM::Random::instance()->drawCount(0);
  EXPECT_EQ(bridge->countSuccesses(25, 99), 25);
  EXPECT_EQ(bridge->countSuccesses(0, 99), 0);
  EXPECT_EQ(bridge->countSuccesses(10, -1), 0);
  // One draw for each trial, even if the outcome is settled: 25 + 0 + 10 = 35.
  EXPECT_EQ(TM::Random::instance()->drawCount(0) - before, 35u);
}

}  // namespace
