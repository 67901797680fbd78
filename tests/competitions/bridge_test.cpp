// The database bridge's writers of match statistics, its reads and the
// growth of players, on the shipped database.
#include <algorithm>
#include <iterator>
#include <vector>

#include "competitions/tmdb_bridge.h"
#include "competitions/tmdb_match.h"
#include "db/loaded.h"
#include "db/loaders.h"
#include "match/records.h"
#include "match/roster.h"
#include "match/stats.h"
#include "control_fixture.h"

namespace {

namespace db = DB::PELUX;

class BridgeTest : public tmtest::ControlTest {
 protected:
  void SetUp() override {
    tmtest::ControlTest::SetUp();
    openShipped();
    bridge_ = TM::DebugDB::instance();
  }

  static db::RecordList rows(const char* table, const char* key, std::int32_t id) {
    db::Database* d = db::selectMainDatabase();
    return d->findTable(d->where(db::Condition(key, 0, id)), table).selectAll();
  }
  static std::int32_t value(const char* table, std::int32_t playerId, const char* column) {
    const db::RecordList r = rows(table, "playerid", playerId);
    return r.size() > 0 ? r[0].getInt(column) : -1;
  }
  // The team's players, goalkeepers (preferred position 0) or not.
  static std::vector<std::int32_t> squad(std::int32_t team, bool keepers) {
    std::vector<std::int32_t> out;
    const db::RecordList links = rows("teamplayerlinks", "teamid", team);
    for (std::int32_t i = 0; i < links.size(); ++i) {
      const std::int32_t p = links[i].getInt("playerid");
      if ((value("players", p, "preferredposition1") == 0) == keepers) out.push_back(p);
    }
    return out;
  }
  void setInt(const char* table, std::int32_t playerId, const char* column, std::int32_t v) {
    db::SetInt op(column, v);
    ASSERT_TRUE(bridge_->updateCursor(table, "playerid", playerId, &op));
  }

  TM::DebugDB* bridge_ = nullptr;
};

TEST_F(BridgeTest, AMatchAddsToThePlayersStatisticsAndANewRowStartsFromNothing) {
  const std::int32_t fresh = 250001;
  ASSERT_EQ(rows("playerstats", "playerid", fresh).size(), 0);
  TM::PlayerMatchRecord r;
  r.playerId = fresh;
  r.goals = 2, r.shots = 5, r.shotsOnTarget = 3, r.passAttempts = 30, r.successfulPasses = 24;
  r.attemptedTackles = 4, r.successfulTackles = 2, r.fatigue = 40, r.morale = 80, r.matchRating = 6;
  // Never on the pitch: nothing is written.
  bridge_->addPlayerMatchStats(r);
  EXPECT_EQ(rows("playerstats", "playerid", fresh).size(), 0);
  EXPECT_EQ(rows("playerstasis", "playerid", fresh).size(), 0);
  EXPECT_EQ(bridge_->averageRating(fresh, 9), 9);

  r.minutesOnPitch = 90;
  bridge_->addPlayerMatchStats(r);
  r.minutesOnPitch = 30;
  r.goals = 1;
  r.matchRating = 8;
  bridge_->addPlayerMatchStats(r);
  const struct {
    const char* column;
    std::int32_t value;
  } expected[] = {{"gamesplayed", 2}, {"minutesonpitch", 120}, {"goals", 3},         {"shots", 10},
                  {"shotsontarget", 6}, {"passattempts", 60},  {"successfulpasses", 48}, {"attemptedtackles", 8},
                  {"successfultackles", 4}, {"fatigue", 40},   {"playermorale", 80},   {"matchrating", 8},
                  {"realstats", 1},     {"playerstatus", 1}};
  for (const auto& e : expected) EXPECT_EQ(value("playerstats", fresh, e.column), e.value) << e.column;
  ASSERT_EQ(rows("playerstasis", "playerid", fresh).size(), 1);
  // Two games at 8: (9 + 2 x 8) / 3.
  EXPECT_EQ(bridge_->averageRating(fresh, 9), 8);
}

TEST_F(BridgeTest, BookingsSuspendAtTheLimitAndSuspensionsAreServedDownToZero) {
  // A competition whose yellow-card limit is 2.
  TM::TeamSelect::instance()->select(31, 1);
  ASSERT_EQ(TM::TeamSelect::instance()->yellowLimit(), 2);
  const std::vector<std::int32_t> players = squad(1, false);
  ASSERT_GE(players.size(), 2u);
  const std::int32_t booked = players[0], sentOff = players[1];
  for (std::int32_t p : players) {
    db::SetInt red("currentredcardcount", 0), yellow("currentyellowcardcount", 0), ty("totalyellowcards", 0),
        tr("totalredcards", 0);
    db::Update::append(db::Update::append(db::Update::append(&red, &yellow), &ty), &tr);
    ASSERT_TRUE(bridge_->updateCursor("playerstasis", "playerid", p, &red));
  }
  TM::PlayerMatchRecord r;
  r.playerId = booked;
  r.minutesOnPitch = 90;
  r.yellowCards = 1;
  bridge_->addPlayerMatchStats(r);
  EXPECT_EQ(value("playerstasis", booked, "currentyellowcardcount"), 1);
  EXPECT_EQ(value("playerstasis", booked, "totalyellowcards"), 1);
  EXPECT_EQ(value("playerstasis", booked, "currentredcardcount"), 0);
  // The second booking reaches the limit: a suspension instead of a yellow.
  bridge_->addPlayerMatchStats(r);
  EXPECT_EQ(value("playerstasis", booked, "currentyellowcardcount"), 0);
  EXPECT_EQ(value("playerstasis", booked, "totalyellowcards"), 1);
  EXPECT_EQ(value("playerstasis", booked, "totalredcards"), 1);
  EXPECT_EQ(value("playerstasis", booked, "currentredcardcount"), 1);

  r.playerId = sentOff;
  r.yellowCards = 0;
  r.redCards = 1;
  r.minutesOnPitch = 55;
  bridge_->addPlayerMatchStats(r);
  EXPECT_EQ(value("playerstasis", sentOff, "currentredcardcount"), 1);
  EXPECT_EQ(value("playerstasis", sentOff, "totalredcards"), 1);

  // The team's next match serves one; further matches leave 0 at 0.
  bridge_->serveSuspensions(1);
  EXPECT_EQ(value("playerstasis", booked, "currentredcardcount"), 0);
  EXPECT_EQ(value("playerstasis", sentOff, "currentredcardcount"), 0);
  bridge_->serveSuspensions(1);
  EXPECT_EQ(value("playerstasis", sentOff, "currentredcardcount"), 0);
  EXPECT_EQ(value("playerstasis", sentOff, "totalredcards"), 1);
}

TEST_F(BridgeTest, TeamStatisticsAddUpAndPossessionKeepsItsRunningMean) {
  const std::int32_t team = 250002;
  EXPECT_EQ(bridge_->blendedPossession(team, 64), 64);
  TM::TeamMatchRecord home;
  home.teamId = team;
  home.homeGamesWon = 1, home.homeGoalsScored = 3, home.homeGoalsConceded = 1, home.fouls = 12, home.foulsWon = 9;
  home.cornersWon = 6, home.offsides = 2, home.savesMade = 4, home.yellowCards = 2, home.possession = 60;
  bridge_->addTeamStats(home);
  TM::TeamMatchRecord away;
  away.teamId = team;
  away.awayGamesTied = 1, away.awayGoalsScored = 1, away.awayGoalsConceded = 1, away.fouls = 8, away.redCards = 1;
  away.possession = bridge_->blendedPossession(team, 41);
  bridge_->addTeamStats(away);
  const db::RecordList r = rows("teamstats", "teamid", team);
  ASSERT_EQ(r.size(), 1);
  const struct {
    const char* column;
    std::int32_t value;
  } expected[] = {{"homegameswon", 1},    {"awaygamestied", 1}, {"homegoalsscored", 3}, {"awaygoalsconceded", 1},
                  {"fouls", 20},          {"foulswon", 9},      {"cornerswon", 6},      {"offsides", 2},
                  {"savesmade", 4},       {"yellowcards", 2},   {"redcards", 1},        {"possession", (41 + 60) / 2},
                  {"_totalgamesplayed", 2}};
  for (const auto& e : expected) EXPECT_EQ(r[0].getInt(e.column), e.value) << e.column;
}

TEST_F(BridgeTest, EveryEighthEventOfAGroupRaisesItsAttributesOnceUpTo100) {
  const std::vector<std::int32_t> players = squad(1, false);
  ASSERT_FALSE(players.empty());
  const std::int32_t p = players[0];
  const std::int32_t zero[TM::DebugDB::GROWTH_GROUPS] = {};
  bridge_->setGrowthCounters(p, zero);
  setInt("players", p, "heading", 50);
  setInt("players", p, "balance", 99);
  std::int32_t c[TM::DebugDB::GROWTH_GROUPS];
  for (int event = 1; event <= 7; ++event) {
    bridge_->applyGrowth(p, 4);
    bridge_->growthCounters(p, c);
    EXPECT_EQ(c[0], event);
  }
  EXPECT_EQ(value("players", p, "heading"), 50);
  bridge_->applyGrowth(p, 4);
  bridge_->growthCounters(p, c);
  EXPECT_EQ(c[0], 0);
  EXPECT_EQ(value("players", p, "heading"), 51);
  EXPECT_EQ(value("players", p, "balance"), 100);
  for (int event = 0; event < 8; ++event) bridge_->applyGrowth(p, 4);
  EXPECT_EQ(value("players", p, "heading"), 52);
  EXPECT_EQ(value("players", p, "balance"), 100);
  // Kind 7 counts nothing; the other counters never moved.
  bridge_->applyGrowth(p, 7);
  bridge_->growthCounters(p, c);
  for (int g = 0; g < TM::DebugDB::GROWTH_GROUPS; ++g) EXPECT_EQ(c[g], 0) << g;
}

TEST_F(BridgeTest, AGoalkeepersEventsGrowHisAgilityAndSkill) {
  const std::vector<std::int32_t> keepers = squad(1, true);
  ASSERT_FALSE(keepers.empty());
  const std::int32_t k = keepers[0];
  const std::int32_t zero[TM::DebugDB::GROWTH_GROUPS] = {};
  bridge_->setGrowthCounters(k, zero);
  bridge_->applyGrowth(k, 2);  // shooting
  bridge_->applyGrowth(k, 1);  // sprints
  bridge_->applyGrowth(k, 6);  // technique
  std::int32_t c[TM::DebugDB::GROWTH_GROUPS];
  bridge_->growthCounters(k, c);
  const std::int32_t expected[TM::DebugDB::GROWTH_GROUPS] = {0, 0, 0, 0, 0, 0, 1, 2};
  for (int g = 0; g < TM::DebugDB::GROWTH_GROUPS; ++g) EXPECT_EQ(c[g], expected[g]) << g;
}

TEST_F(BridgeTest, APlayerWithoutGrowthRowKeepsTheDaysCountersUntilHisFirstEvent) {
  const std::vector<std::int32_t> players = squad(1, false);
  std::int32_t p = 0;
  for (std::int32_t id : players)
    if (rows("playergrowth", "playerid", id).size() == 0) p = id;
  ASSERT_NE(p, 0) << "every player has a growth row";
  std::int32_t first[TM::DebugDB::GROWTH_GROUPS], again[TM::DebugDB::GROWTH_GROUPS];
  bridge_->growthCounters(p, first);
  bridge_->growthCounters(p, again);
  for (int g = 0; g < TM::DebugDB::GROWTH_GROUPS; ++g) {
    EXPECT_EQ(first[g], again[g]) << g;
    EXPECT_GE(first[g], 0);
    EXPECT_LE(first[g], 6);
  }
  bridge_->applyGrowth(p, 5);  // tackling
  ASSERT_EQ(rows("playergrowth", "playerid", p).size(), 1);
  bridge_->growthCounters(p, again);
  for (int g = 0; g < TM::DebugDB::GROWTH_GROUPS; ++g) EXPECT_EQ(again[g], first[g] + (g == 4 ? 1 : 0)) << g;
}

TEST_F(BridgeTest, LookupsGiveTheirDefaultsWithoutRows) {
  std::int32_t days = -1, type = -1;
  EXPECT_EQ(bridge_->injuryOf(250003, &days, &type), 0);
  EXPECT_EQ(days, 0);
  EXPECT_EQ(type, 0);
  EXPECT_EQ(bridge_->fatigueOf(250003), 0);
  EXPECT_EQ(bridge_->teamPrestige(250003, true), 0);
  EXPECT_EQ(bridge_->playerFullName(250003), "");
  std::int32_t teams[4];
  EXPECT_EQ(bridge_->leagueTeams(999999, teams, 4), 0);

  const std::int32_t p = squad(1, false).at(0);
  setInt("playerstasis", p, "injurydaysout", 12);
  setInt("playerstasis", p, "injurytype", 3);
  EXPECT_EQ(bridge_->injuryOf(p, &days, &type), 1);
  EXPECT_EQ(days, 12);
  EXPECT_EQ(type, 3);
  EXPECT_FALSE(bridge_->playerFullName(p).empty());
  const std::int32_t prestige = bridge_->teamPrestige(1, false);
  EXPECT_EQ(bridge_->teamPrestige(1, true), prestige * 10);

  // A league's teams by name.
  std::int32_t sorted[100];
  const int n = bridge_->leagueTeams(13, sorted, 100, true);
  ASSERT_GT(n, 1);
  for (int i = 1; i < n; ++i) EXPECT_LE(bridge_->teamName(sorted[i - 1]), bridge_->teamName(sorted[i]));
}

}  // namespace

namespace {

// A played match between teams 1 and 11 ending at full time: slot 0 of each
// side a starter, the rest empty.
class RecordResultTest : public BridgeTest {
 protected:
  void SetUp() override {
    BridgeTest::SetUp();
    savedClock_ = g_clock;
    std::copy(std::begin(g_periods), std::end(g_periods), savedPeriods_);
    g_periods[0].nominalMinutes = g_periods[1].nominalMinutes = 45;
    g_periods[2].nominalMinutes = 0;
    g_clock.periodIndex = 2;
    g_clock.playLength = 0;
    STATS_reset();
    MATCHROSTER_setTeamIds(1, 11);
    for (int side = 0; side < 2; ++side) {
      starter_[side] = squad(side == 0 ? 1 : 11, false).at(0);
      for (int slot = 0; slot < ROSTER_SLOTS; ++slot) {
        MatchRoster::Slot* s = MATCHROSTER_getSlot(side, slot);
        s->playerId = slot == 0 ? starter_[side] : 0;
        s->squadRole = s->matchPosition = slot == 0 ? 9 : ROSTER_NOT_ON_PITCH;
      }
    }
    g_statistics.scores[0] = 2;
    g_statistics.scores[1] = 1;
    PlayerStatistics* scorer = STATS_getEntry(0, 0);
    scorer->goals = 2, scorer->shots = 4, scorer->shotsOnTarget = 3, scorer->stamina = 0.6f;
    scorer->flags = STATS_STARTING;
    STATS_getEntry(1, 0)->goals = 1;
    g_statistics.sides[0].corners = 7;
    g_statistics.sides[1].fouls = 13;
    CardEntry& booking = g_statistics.cardLog[g_statistics.cardCount++];
    booking.flags = 1;  // the away side, a yellow
    booking.playerId = starter_[1];
  }
  void TearDown() override {
    g_clock = savedClock_;
    std::copy(std::begin(savedPeriods_), std::end(savedPeriods_), g_periods);
    STATS_reset();
    BridgeTest::TearDown();
  }

  std::int32_t starter_[2] = {};
  ClockBlock savedClock_;
  PeriodEntry savedPeriods_[PERIOD_ENTRIES];
};

TEST_F(RecordResultTest, ALeagueFixtureStoresTheScorePlayersAndBothTeams) {
  TM::Fixture f{};
  TM::TMMATCH_recordResult(&f);
  EXPECT_EQ(f.r.homeGoals, 2);
  EXPECT_EQ(f.r.awayGoals, 1);
  EXPECT_EQ(f.r.result, TM::RESULT_HOME);
  EXPECT_EQ(value("playerstats", starter_[0], "goals"), 2);
  EXPECT_EQ(value("playerstats", starter_[0], "minutesonpitch"), 90);
  EXPECT_EQ(value("playerstats", starter_[0], "fatigue"), 40);
  EXPECT_EQ(value("playerstats", starter_[1], "goals"), 1);
  EXPECT_EQ(value("playerstasis", starter_[1], "totalyellowcards"), 0);  // not flagged as booked
  const db::RecordList home = rows("teamstats", "teamid", 1), away = rows("teamstats", "teamid", 11);
  ASSERT_EQ(home.size(), 1);
  ASSERT_EQ(away.size(), 1);
  EXPECT_EQ(home[0].getInt("homegameswon"), 1);
  EXPECT_EQ(home[0].getInt("cornerswon"), 7);
  EXPECT_EQ(home[0].getInt("foulswon"), 13);
  EXPECT_EQ(away[0].getInt("awaygameslost"), 1);
  EXPECT_EQ(away[0].getInt("yellowcards"), 1);
  EXPECT_EQ(away[0].getInt("awaygoalsconceded"), 2);
}

TEST_F(RecordResultTest, ACupFixtureLeavesTheTeamStatistics) {
  TM::Fixture f{};
  f.competition = 1;
  TM::TMMATCH_recordResult(&f);
  EXPECT_EQ(value("playerstats", starter_[0], "goals"), 2);
  EXPECT_EQ(rows("teamstats", "teamid", 1).size(), 0);
  EXPECT_EQ(rows("teamstats", "teamid", 11).size(), 0);
}

}  // namespace
