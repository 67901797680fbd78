// The database bridge's writers of match statistics, its reads and the
// growth of players, on the shipped database.
#include <algorithm>
#include <iterator>
#include <memory>
#include <vector>

#include "competitions/tmdb_bridge.h"
#include "competitions/tmdb_match.h"
#include "competitions/tmdb_setup.h"
#include "db/loaded.h"
#include "db/loaders.h"
#include "match/records.h"
#include "match/roster.h"
#include "match/stats.h"
#include "control_fixture.h"

namespace {

namespace db = DB::PELUX;

// Runs the database bridge, the storing of match results and the team set-up against the shipped
// database. The base fixture opens the data and gives helpers that read or change rows; the
// fixtures built on it add a finished match, a whole competition or edited team data. Tests act
// through the bridge or the match hooks and then read the tables directly, so the code under test
// does not vouch for itself. Roster, clock and statistics are global, so the fixtures that set
// them clear or restore them again before the base tears down.
class BridgeTest : public tmtest::ControlTest {
 protected:
  void SetUp() override {
    tmtest::ControlTest::SetUp();
    openShipped();
    bridge_ = TM::DebugDB::instance();
  }

  // Queries the selected main database without going through the bridge. No matching row gives a
  // list of size 0, not an error.
  static db::RecordList rows(const char* table, const char* key, std::int32_t id) {
    db::Database* d = db::selectMainDatabase();
    return d->findTable(d->where(db::Condition(key, 0, id)), table).selectAll();
  }
  // Reads the first matching row. A missing row gives -1, so it can be told from a stored 0;
  // callers that want a starting amount raise it to 0 themselves.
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
      // A linked player without a row in the players table reads as -1 and so lands among the
      // outfield players.
      if ((value("players", p, "preferredposition1") == 0) == keepers) out.push_back(p);
    }
    return out;
  }
  void setInt(const char* table, std::int32_t playerId, const char* column, std::int32_t v) {
    db::SetInt op(column, v);
    // A failed ASSERT leaves only this helper; the test goes on and still ends as failed.
    ASSERT_TRUE(bridge_->updateCursor(table, "playerid", playerId, &op));
  }

  TM::DebugDB* bridge_ = nullptr;
};

TEST_F(BridgeTest, AMatchAddsToThePlayersStatisticsAndANewRowStartsFromNothing) {
  // An id with no rows in the shipped data, which the next line confirms, so every stored figure
  // comes from this test.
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
  // With no statistics the caller's own fallback comes back unchanged.
  EXPECT_EQ(bridge_->averageRating(fresh, 9), 9);

  r.minutesOnPitch = 90;
  bridge_->addPlayerMatchStats(r);
  // The record is reused, so the fields not set again here, such as the 5 shots, are added a
  // second time.
  r.minutesOnPitch = 30;
  r.goals = 1;
  r.matchRating = 8;
  bridge_->addPlayerMatchStats(r);
  // Counts add up over the two matches: minutes 90 + 30 = 120, goals 2 + 1 = 3, shots 5 + 5 = 10.
  // Fatigue, morale and match rating hold the latest value instead; a rating of 6 and then 8 is
  // stored as 8.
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
  // The card counts of all outfield players start from 0, so whatever the shipped rows hold cannot
  // move the expected numbers.
  for (std::int32_t p : players) {
    db::SetInt red("currentredcardcount", 0), yellow("currentyellowcardcount", 0), ty("totalyellowcards", 0),
        tr("totalredcards", 0);
    // append chains the four operations, so one updateCursor call given the first of them writes
    // all four columns. They are locals and must live until that call returns.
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
  // The booking that reaches the limit is counted in the red-card total, so the yellow total stays
  // at 1.
  EXPECT_EQ(value("playerstasis", booked, "totalyellowcards"), 1);
  EXPECT_EQ(value("playerstasis", booked, "totalredcards"), 1);
  EXPECT_EQ(value("playerstasis", booked, "currentredcardcount"), 1);

  r.playerId = sentOff;
  // The record still carries the earlier booking; left at 1 it would book this player as well as
  // send him off.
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
  // Serving lowers only the matches still to sit out; the season total keeps the card.
  EXPECT_EQ(value("playerstasis", sentOff, "totalredcards"), 1);
}

TEST_F(BridgeTest, TeamStatisticsAddUpAndPossessionKeepsItsRunningMean) {
  const std::int32_t team = 250002;
  // Without a row there is nothing to blend with, so the new figure comes back as it is.
  EXPECT_EQ(bridge_->blendedPossession(team, 64), 64);
  TM::TeamMatchRecord home;
  home.teamId = team;
  home.homeGamesWon = 1, home.homeGoalsScored = 3, home.homeGoalsConceded = 1, home.fouls = 12, home.foulsWon = 9;
  home.cornersWon = 6, home.offsides = 2, home.savesMade = 4, home.yellowCards = 2, home.possession = 60;
  bridge_->addTeamStats(home);
  TM::TeamMatchRecord away;
  away.teamId = team;
  away.awayGamesTied = 1, away.awayGoalsScored = 1, away.awayGoalsConceded = 1, away.fouls = 8, away.redCards = 1;
  // The blending is the caller's task and must come before addTeamStats, which stores the
  // possession it is given while counts such as fouls add up, 12 + 8 = 20. Here (41 + 60) / 2
  // gives 50 in whole numbers.
  away.possession = bridge_->blendedPossession(team, 41);
  bridge_->addTeamStats(away);
  const db::RecordList r = rows("teamstats", "teamid", team);
  // The second match must update the row of the first, not add another.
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
  // Counting starts from a known 0; a stored count would bring the rise before the eighth event.
  bridge_->setGrowthCounters(p, zero);
  setInt("players", p, "heading", 50);
  // One below the top, so the first rise reaches 100 and the second has to be held there.
  setInt("players", p, "balance", 99);
  std::int32_t c[TM::DebugDB::GROWTH_GROUPS];
  // Seven events only move the counter, from 1 to 7. Events of kind 4 are counted in group 0.
  for (int event = 1; event <= 7; ++event) {
    bridge_->applyGrowth(p, 4);
    bridge_->growthCounters(p, c);
    EXPECT_EQ(c[0], event);
  }
  EXPECT_EQ(value("players", p, "heading"), 50);
  bridge_->applyGrowth(p, 4);
  bridge_->growthCounters(p, c);
  // The eighth event sets the counter back to 0 and pays out one point to both attributes of the
  // group.
  EXPECT_EQ(c[0], 0);
  EXPECT_EQ(value("players", p, "heading"), 51);
  EXPECT_EQ(value("players", p, "balance"), 100);
  // Another full round of eight: heading goes from 51 to 52, while balance stays at 100.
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
  // Three events give three counts, one in group 6 and two in group 7, and nothing in groups 0 to
  // 5. All stay far below eight, so no attribute changes here.
  const std::int32_t expected[TM::DebugDB::GROWTH_GROUPS] = {0, 0, 0, 0, 0, 0, 1, 2};
  for (int g = 0; g < TM::DebugDB::GROWTH_GROUPS; ++g) EXPECT_EQ(c[g], expected[g]) << g;
}

TEST_F(BridgeTest, APlayerWithoutGrowthRowKeepsTheDaysCountersUntilHisFirstEvent) {
  const std::vector<std::int32_t> players = squad(1, false);
  std::int32_t p = 0;
  // The loop has no break, so the last player without a growth row is used. Zero means none was
  // found.
  for (std::int32_t id : players)
    if (rows("playergrowth", "playerid", id).size() == 0) p = id;
  ASSERT_NE(p, 0) << "every player has a growth row";
  std::int32_t first[TM::DebugDB::GROWTH_GROUPS], again[TM::DebugDB::GROWTH_GROUPS];
  bridge_->growthCounters(p, first);
  // Read twice with nothing written between: counters made up for a missing row must not change
  // from call to call.
  bridge_->growthCounters(p, again);
  for (int g = 0; g < TM::DebugDB::GROWTH_GROUPS; ++g) {
    EXPECT_EQ(first[g], again[g]) << g;
    EXPECT_GE(first[g], 0);
    // With at most 6 to start from, one event reaches at most 7. It cannot complete a round of
    // eight, so the plain + 1 expected below holds for every starting value.
    EXPECT_LE(first[g], 6);
  }
  bridge_->applyGrowth(p, 5);  // tackling
  // The first event creates the row and must store all the counters shown before, not just the one
  // it raises, or the others would seem to jump.
  ASSERT_EQ(rows("playergrowth", "playerid", p).size(), 1);
  bridge_->growthCounters(p, again);
  for (int g = 0; g < TM::DebugDB::GROWTH_GROUPS; ++g) EXPECT_EQ(again[g], first[g] + (g == 4 ? 1 : 0)) << g;
}

TEST_F(BridgeTest, LookupsGiveTheirDefaultsWithoutRows) {
  // Set to -1 so that the zeros below prove the call writes both results even when it finds no
  // player.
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
  // The flag chooses a scale ten times finer: a prestige of 7 reads as 70.
  EXPECT_EQ(bridge_->teamPrestige(1, true), prestige * 10);

  // A league's teams by name.
  std::int32_t sorted[100];
  const int n = bridge_->leagueTeams(13, sorted, 100, true);
  // At least two teams are needed, or the order check below would compare nothing.
  ASSERT_GT(n, 1);
  // Equal names may stand next to each other, so the test is "not greater" rather than "less".
  for (int i = 1; i < n; ++i) EXPECT_LE(bridge_->teamName(sorted[i - 1]), bridge_->teamName(sorted[i]));
  std::int32_t again[100];
  ASSERT_EQ(bridge_->teamsOfLeague(13, again, 100, true), n);
  EXPECT_TRUE(std::equal(sorted, sorted + n, again));
}

}  // namespace

namespace {

// A played match between teams 1 and 11 ending at full time: slot 0 of each
// side a starter, the rest empty.
// The match clock at full time of two 45-minute halves while it lives.
struct FullTime {
  // The clock is saved by its member initialiser before this body runs, the periods by the first
  // line here. Both copies must be made before the globals are changed.
  FullTime() {
    std::copy(std::begin(g_periods), std::end(g_periods), savedPeriods);
    g_periods[0].nominalMinutes = g_periods[1].nominalMinutes = 45;
    g_periods[2].nominalMinutes = 0;
    // The index points past both halves at an entry set to no minutes, so the match comes to 45 +
    // 45 = 90.
    g_clock.periodIndex = 2;
    g_clock.playLength = 0;
  }
  ~FullTime() {
    g_clock = savedClock;
    std::copy(std::begin(savedPeriods), std::end(savedPeriods), g_periods);
  }
  ClockBlock savedClock = g_clock;
  PeriodEntry savedPeriods[PERIOD_ENTRIES];
};

class RecordResultTest : public BridgeTest {
 protected:
  void SetUp() override {
    BridgeTest::SetUp();
    // Held by pointer so that TearDown can put the clock back at a chosen moment, before the base
    // fixture goes.
    fullTime_ = std::make_unique<FullTime>();
    STATS_reset();
    MATCHROSTER_setTeamIds(1, 11);
    for (int side = 0; side < 2; ++side) {
      starter_[side] = squad(side == 0 ? 1 : 11, false).at(0);
      for (int slot = 0; slot < ROSTER_SLOTS; ++slot) {
        MatchRoster::Slot* s = MATCHROSTER_getSlot(side, slot);
        // Player id 0 marks an empty slot. Only slot 0 holds a player, so all rows written belong
        // to the two starters.
        s->playerId = slot == 0 ? starter_[side] : 0;
        s->squadRole = s->matchPosition = slot == 0 ? 9 : ROSTER_NOT_ON_PITCH;
      }
    }
    g_statistics.scores[0] = 2;
    g_statistics.scores[1] = 1;
    PlayerStatistics* scorer = STATS_getEntry(0, 0);
    // Stamina is the share left in the player: 0.6 has to be stored as a fatigue of 40.
    scorer->goals = 2, scorer->shots = 4, scorer->shotsOnTarget = 3, scorer->stamina = 0.6f;
    scorer->flags = STATS_STARTING;
    STATS_getEntry(1, 0)->goals = 1;
    g_statistics.sides[0].corners = 7;
    g_statistics.sides[1].fouls = 13;
    // Takes the next free entry of the card log. The player's own statistics flags are left alone,
    // so this card reaches the team's yellow cards but not the player's.
    CardEntry& booking = g_statistics.cardLog[g_statistics.cardCount++];
    booking.flags = 1;  // the away side, a yellow
    booking.playerId = starter_[1];
  }
  void TearDown() override {
    fullTime_.reset();
    STATS_reset();
    BridgeTest::TearDown();
  }

  std::int32_t starter_[2] = {};
  std::unique_ptr<FullTime> fullTime_;
};

TEST_F(RecordResultTest, ALeagueFixtureStoresTheScorePlayersAndBothTeams) {
  // All fields zero, which the storing code takes for a league fixture. The result is written back
  // into the same object.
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
  // One side's fouls are the other side's fouls won: the 13 were set for the away team.
  EXPECT_EQ(home[0].getInt("foulswon"), 13);
  EXPECT_EQ(away[0].getInt("awaygameslost"), 1);
  EXPECT_EQ(away[0].getInt("yellowcards"), 1);
  EXPECT_EQ(away[0].getInt("awaygoalsconceded"), 2);
}

TEST_F(RecordResultTest, ACupFixtureLeavesTheTeamStatistics) {
  TM::Fixture f{};
  // This one field separates the case from the league test: players are stored as before, but
  // neither team gets a row.
  f.competition = 1;
  TM::TMMATCH_recordResult(&f);
  EXPECT_EQ(value("playerstats", starter_[0], "goals"), 2);
  EXPECT_EQ(rows("teamstats", "teamid", 1).size(), 0);
  EXPECT_EQ(rows("teamstats", "teamid", 11).size(), 0);
}

}  // namespace

namespace {

// The hooks around a competition match on the shipped data: the options and
// the database team set-up before it, the result and statistics after it.
class MatchHooksTest : public BridgeTest {
 protected:
  void SetUp() override {
    BridgeTest::SetUp();
    fullTime_ = std::make_unique<FullTime>();
    STATS_reset();
    // Marks the roster as not set up, so that a team set-up left over from another test is not
    // taken for this one's.
    MATCHROSTER_getTable()->setUpDone = 0;
  }
  void TearDown() override {
    fullTime_.reset();
    STATS_reset();
    MATCHROSTER_getTable()->setUpDone = 0;
    BridgeTest::TearDown();
  }

  // Simulates the season up to the next match of the user's club and prepares it.
  TM::Fixture prepareUserMatch() {
    // Plays through the matches of other clubs. It stops when the user's match is next, when there
    // is no season or no match left, or when a simulation does not report success; the userMatch
    // check below catches the last cases.
    for (;;) {
      TM::Season* s = control()->season();
      if (!s || s->currentMatch() < 0 || s->match(s->currentMatch()).userMatch) break;
      TM::Fixture skipped;
      if (control()->simulateNext(&skipped, INT32_MAX) != 1) break;
    }
    TM::Fixture f;
    control()->nextFixture(&f, true);
    EXPECT_EQ(f.userMatch, 1);
    // A second call in the same test would otherwise find the cards and goals of the match before
    // still in the global statistics.
    STATS_reset();
    control()->prepareMatch();
    // The fixture is a copy made before prepareMatch, so it stays readable after the season object
    // is gone.
    return f;
  }
  // The prepared match played in full by the first eleven of both sides.
  static void play(std::uint32_t home, std::uint32_t away) {
    g_statistics.scores[0] = home;
    g_statistics.scores[1] = away;
    // Only roles below the substitutes' get the starting flag, so the bench counts as never having
    // played. The flags are assigned, not added, so sendOff must be called after this.
    for (int side = 0; side < 2; ++side)
      for (int slot = 0; slot < ROSTER_SLOTS; ++slot)
        if (MATCHROSTER_getSlot(side, slot)->squadRole < ROSTER_SQUAD_SUBSTITUTE)
          STATS_getEntry(side, slot)->flags = STATS_STARTING;
  }
  static void sendOff(int side, int slot, std::uint16_t seconds) {
    CardEntry& c = g_statistics.cardLog[g_statistics.cardCount++];
    // The lowest bit is the side and the value 2 makes it a red card: away gives 3, home gives 2.
    c.flags = static_cast<std::uint8_t>(side | 2);
    c.playerId = MATCHROSTER_getSlot(side, slot)->playerId;
    c.seconds = seconds;
    // The card log tells when and who, the player's flag that he went off. Both are set, as a
    // match would leave them.
    STATS_getEntry(side, slot)->flags |= STATS_SENT_OFF;
  }
  // Finds a team's row in the first stage; null if it does not play there. The pointer leads into
  // the season object, so the lookup is made only while a season exists, which is not the case
  // between prepareMatch and afterMatch.
  const TM::TableRow* tableRow(std::int32_t team) {
    TM::Stage& league = control()->season()->stage(0);
    for (int i = 0; i < league.teamCount; ++i)
      if (league.slots[i] == team) return &league.table[i];
    return nullptr;
  }

  std::unique_ptr<FullTime> fullTime_;
};

TEST_F(MatchHooksTest, ALeagueFixtureIsSetUpPlayedAndStoredAndItsRedCardServedAtTheNextMatch) {
  startShipped(13, "season", 1, 7, false);
  const TM::Fixture f = prepareUserMatch();
  // The user's club can be the home or the away side, so his players are addressed through this
  // index rather than a fixed side.
  const int user = f.userHome ? 0 : 1;

  // Before the match: both squads from the database and the league's options.
  EXPECT_EQ(control()->season(), nullptr) << "the season waits deleted until the match is over";
  EXPECT_EQ(MATCHROSTER_getTable()->setUpDone, 1);
  for (int side = 0; side < 2; ++side) {
    SCOPED_TRACE(side);
    const MatchRoster::Side* s = MATCHROSTER_getSide(side);
    EXPECT_EQ(s->teamId, side == 0 ? f.homeTeam : f.awayTeam);
    // The ids linked to the team, read once per side. Each filled slot is then looked up in them,
    // which shows that no player came from elsewhere.
    const std::vector<std::int32_t> linked = [&] {
      std::vector<std::int32_t> ids;
      const db::RecordList links = rows("teamplayerlinks", "teamid", s->teamId);
      for (std::int32_t i = 0; i < links.size(); ++i) ids.push_back(links[i].getInt("playerid"));
      return ids;
    }();
    for (int slot = 0; slot < ROSTER_SLOTS; ++slot) {
      const MatchRoster::Slot& p = s->slots[slot];
      EXPECT_NE(std::find(linked.begin(), linked.end(), p.playerId), linked.end()) << "slot " << slot;
      // Holds in both directions: slots 0 to 10 must be starters, and every later slot must not
      // be.
      EXPECT_EQ(p.squadRole < ROSTER_SQUAD_SUBSTITUTE, slot < 11) << "slot " << slot;
      EXPECT_EQ(p.matchPosition, ROSTER_NOT_ON_PITCH);
      EXPECT_EQ(p.attributes[15], value("players", p.playerId, "stamina"));
    }
    EXPECT_EQ(s->slots[0].squadRole, 0);
    EXPECT_EQ(s->competition.teamCount, f.teamCount);
    EXPECT_GE(s->competition.tablePosition, 1);
    // Each club meets all the others `meetings` times: 20 clubs and 2 meetings give 19 x 2 = 38.
    EXPECT_EQ(s->competition.leagueGamesTotal, (f.teamCount - 1) * f.meetings);
  }
  EXPECT_EQ(CONFIG_getInt("OPTIONS/TIEMODE"), 0);
  EXPECT_EQ(CONFIG_getInt("OPTIONS/ROUNDTYPE"), 1);
  EXPECT_EQ(CONFIG_getInt("OPTIONS/STARTROUNDTYPE"), 0);
  EXPECT_EQ(CONFIG_getInt("OPTIONS/LEG"), 3);
  EXPECT_GT(MATCHROSTER_getTable()->competitionName.length(), 0);

  // A 2-1 with the user's slot 3 sent off after 30 minutes.
  play(2, 1);
  // The home side's slot 9 gets both goals whichever side the user has, so the scorer is looked up
  // on side 0.
  STATS_getEntry(0, 9)->goals = 2;
  // 1830 seconds are 30 and a half minutes, stored as 30 full minutes on the pitch.
  sendOff(user, 3, 1830);
  // The ids are noted now, because the next prepareMatch fills the slots anew and may order them
  // differently.
  const std::int32_t sentOff = MATCHROSTER_getSlot(user, 3)->playerId;
  const std::int32_t scorer = MATCHROSTER_getSlot(0, 9)->playerId;
  // Slot 15 is the last on the bench and got no starting flag, so his statistics must stay without
  // a row.
  const std::int32_t bench = MATCHROSTER_getSlot(1, 15)->playerId;
  control()->afterMatch(TM::MATCH_EXIT_COMPLETED);
  // The season has been brought back by afterMatch, which makes the league table readable again
  // for the checks below.
  ASSERT_NE(control()->season(), nullptr);
  EXPECT_EQ(MATCHROSTER_getTable()->setUpDone, 0);
  EXPECT_EQ(results().back(), std::to_string(f.homeTeam) + "-" + std::to_string(f.awayTeam) + " 2:1");
  // The fixture holds the games played before this match, so the table must show exactly one more.
  EXPECT_EQ(tableRow(f.homeTeam)->played, f.homePlayed + 1);
  EXPECT_EQ(value("playerstats", scorer, "goals"), 2);
  EXPECT_EQ(value("playerstats", scorer, "minutesonpitch"), 90);
  EXPECT_EQ(value("playerstats", sentOff, "minutesonpitch"), 30);
  EXPECT_EQ(value("playerstasis", sentOff, "currentredcardcount"), 1);
  EXPECT_EQ(rows("playerstats", "playerid", bench).size(), 0) << "a substitute who never came on";
  EXPECT_EQ(rows("teamstats", "teamid", f.homeTeam).size(), 1);
  EXPECT_EQ(rows("teamstats", "teamid", f.awayTeam).size(), 1);

  // The club's next match serves the suspension before its own cards count.
  prepareUserMatch();
  play(0, 0);
  control()->afterMatch(TM::MATCH_EXIT_COMPLETED);
  EXPECT_EQ(value("playerstasis", sentOff, "currentredcardcount"), 0);
}

TEST_F(MatchHooksTest, AMatchTheUserLeftIsLostTwoNilWithPlayerButNoTeamStatistics) {
  startShipped(13, "season", 1, 7, false);
  const TM::Fixture f = prepareUserMatch();
  // A 3-0 on the pitch that must not survive: leaving the match replaces the score with 0-2
  // against the user, whichever side he had.
  play(3, 0);
  const int user = f.userHome ? 0 : 1;
  const std::int32_t starter = MATCHROSTER_getSlot(user, 5)->playerId;
  control()->afterMatch(4);
  EXPECT_EQ(results().back(), std::to_string(f.homeTeam) + "-" + std::to_string(f.awayTeam) +
                                  (f.userHome ? " 0:2" : " 2:0"));
  // The user's club is looked up after the match, when the season exists again. This is its first
  // league match, so the row holds this defeat alone.
  const TM::TableRow* own = tableRow(control()->firstTeam());
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own->lost, 1);
  EXPECT_EQ(own->goalsAgainst, 2);
  EXPECT_EQ(own->goalsFor, 0);
  // The forfeit concerns the score and the team rows. The players keep what they did, here a
  // starter's full 90 minutes.
  EXPECT_EQ(value("playerstats", starter, "minutesonpitch"), 90);
  EXPECT_EQ(rows("teamstats", "teamid", f.homeTeam).size(), 0);
  EXPECT_EQ(rows("teamstats", "teamid", f.awayTeam).size(), 0);
}

TEST_F(MatchHooksTest, AMatchOutsideAnyCompetitionWritesNoStatistics) {
  const std::int32_t teams[2] = {1, 11};
  // A single match between two given clubs. The set-up still runs and fills both sides, but
  // afterMatch has to leave the statistics tables untouched.
  control()->start(TM::COMPETITION_SINGLE_MATCH, teams, 2);
  control()->prepareMatch();
  EXPECT_EQ(CONFIG_getInt("OPTIONS/TIEMODE"), 3);
  EXPECT_EQ(MATCHROSTER_getSide(0)->teamId, 1);
  EXPECT_EQ(MATCHROSTER_getSide(1)->teamId, 11);
  play(1, 0);
  const std::int32_t starter = MATCHROSTER_getSlot(0, 2)->playerId;
  control()->afterMatch(TM::MATCH_EXIT_COMPLETED);
  EXPECT_EQ(rows("playerstats", "playerid", starter).size(), 0);
  EXPECT_EQ(rows("teamstats", "teamid", 1).size(), 0);
  EXPECT_EQ(MATCHROSTER_getTable()->setUpDone, 0);
}

TEST_F(MatchHooksTest, AFixturesTieLegRoundAndTableBecomeTheMatchOptions) {
  // The small fields are put into the fixture; the four wide ones are the options expected to come
  // out.
  struct Case {
    const char* what;
    std::uint8_t tieMode, legState, stageKind, roundNumber, homePlayed, homePosition;
    std::int32_t tieModeOption, leg, roundType, partialStadium;
  };
  // Cup rounds 2 and 3 give round types 4 and 5, but round 7, the final, gives 8. Leg is 0 for a
  // first leg, 1 for a second and 3 for a single match. The last three rows bracket the partial
  // stadium: it needs a place in the lower half and 11 home games, so place 2 after 11 and place
  // 14 after 10 both give 0.
  const Case cases[] = {
      {"extra time", 1, 0, TM::STAGE_CUP, 3, 0, 0, 5, 3, 5, 0},
      {"penalties", 2, 0, TM::STAGE_CUP, 2, 0, 0, 6, 3, 4, 0},
      {"a first leg", 3, 1, TM::STAGE_PAIRED, 0, 0, 0, 0, 0, 0, 0},
      {"a second leg", 3, 2, TM::STAGE_PAIRED, 0, 0, 0, 4, 1, 0, 0},
      {"golden goal in a final", 4, 0, TM::STAGE_CUP, 7, 0, 0, 7, 3, 8, 0},
      {"a league game, top half after 11", 0, 0, TM::STAGE_LEAGUE, 0, 11, 2, 0, 3, 1, 0},
      {"a league game, bottom half after 11", 0, 0, TM::STAGE_LEAGUE, 0, 11, 14, 0, 3, 1, 1},
      {"a league game, bottom half after 10", 0, 0, TM::STAGE_LEAGUE, 0, 10, 14, 0, 3, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TM::TMMATCH_storeOptionDefaults();
    TM::Fixture f{};
    f.homeTeam = 1, f.awayTeam = 11;
    f.r.tieMode = c.tieMode, f.legState = c.legState, f.stageKind = c.stageKind, f.roundNumber = c.roundNumber;
    // Given in every case, though only the second leg has an aggregate to carry.
    f.firstLegHome = 3, f.firstLegAway = 1;
    f.teamCount = 20, f.meetings = 2, f.homePlayed = c.homePlayed, f.homePosition = c.homePosition;
    TM::TMMATCH_fixtureOptions(f);
    EXPECT_EQ(CONFIG_getInt("OPTIONS/TIEMODE"), c.tieModeOption);
    EXPECT_EQ(CONFIG_getInt("OPTIONS/LEG"), c.leg);
    EXPECT_EQ(CONFIG_getInt("OPTIONS/ROUNDTYPE"), c.roundType);
    EXPECT_EQ(CONFIG_getInt("PARTIAL_STADIUM"), c.partialStadium);
    const auto& home = MATCHROSTER_getSide(0)->competition;
    if (c.legState == 2) {
      // The home side scored the first leg's away goals.
      EXPECT_EQ(home.aggregateAddend, 1);
      // The clubs change ends between the legs: the 3 goals of the first leg's home side now
      // belong to the away side.
      EXPECT_EQ(MATCHROSTER_getSide(1)->competition.aggregateAddend, 3);
    }
    EXPECT_EQ(home.situation[0], c.roundNumber == 7 ? 0 : -1) << "a final has no group win to play for";
    // Open for stage kinds from STAGE_CUP upwards, except in a first leg, which cannot decide a
    // tie by itself.
    EXPECT_EQ(home.situation[6], c.stageKind >= TM::STAGE_CUP && c.legState != 1 ? 0 : -1);
    if (c.stageKind == TM::STAGE_LEAGUE) {
      // The fixture counts places from 0, the roster from 1: place 14 is shown as 15.
      EXPECT_EQ(home.tablePosition, c.homePosition + 1);
      EXPECT_EQ(home.leagueGamesTotal, 38);
    }
  }
}

}  // namespace

namespace {

// The database team set-up on the shipped data, with rows changed or removed
// to show its cases.
class TeamSetUpTest : public BridgeTest {
 protected:
  void TearDown() override {
    MATCHROSTER_getTable()->setUpDone = 0;
    BridgeTest::TearDown();
  }
  static void setText(const char* column, std::int32_t playerId, const char* text) {
    db::SetString op(column, text);
    // Goes through instance() because a static helper cannot reach the fixture's bridge_ member.
    ASSERT_TRUE(TM::DebugDB::instance()->updateCursor("players", "playerid", playerId, &op));
  }
  static void removeRows(const char* table, const db::Condition& where) {
    db::Database* d = db::selectMainDatabase();
    db::TableEraser erase = d->deletePass(db::openTable(table), where, 1);
    // close() gives the number of rows removed. A condition that matches nothing fails here,
    // rather than letting a test run on unchanged data.
    EXPECT_GT(erase.close(), 0) << table;
  }
};

TEST_F(TeamSetUpTest, BothSquadsFillTheRosterInLineUpOrderWithTheHomeSidesBallAndBoards) {
  TM::TMMATCH_setUpTeams(1, 11);
  EXPECT_EQ(MATCHROSTER_getTable()->setUpDone, 1);
  // Team 1 is the home side, and both the ball and the boards must be its own, not those of team
  // 11.
  EXPECT_EQ(MATCHROSTER_getTable()->ballType, rows("teams", "teamid", 1)[0].getInt("balltype"));
  EXPECT_EQ(MATCHROSTER_getTable()->adBoardId, rows("teams", "teamid", 1)[0].getInt("adboardid"));
  for (int side = 0; side < 2; ++side) {
    SCOPED_TRACE(side);
    const std::int32_t team = side == 0 ? 1 : 11;
    const MatchRoster::Side* s = MATCHROSTER_getSide(side);
    EXPECT_EQ(s->teamId, team);
    EXPECT_EQ(std::string(s->teamTextA.c_str()), bridge_->teamName(team));
    EXPECT_EQ(s->current.formationId, rows("teams", "teamid", team)[0].getInt("formationid"));
    EXPECT_EQ(s->initial.formationId, s->current.formationId);
    const db::RecordList special = rows("specialteamplayers", "teamid", team);
    ASSERT_EQ(special.size(), 1);
    EXPECT_EQ(s->takers[3], special[0].getInt("penaltytakerid"));
    // The captain's slot is negative when he is not among the chosen players, and then there is no
    // id to compare.
    if (s->captainSlot >= 0) {
      EXPECT_EQ(s->slots[s->captainSlot].playerId, special[0].getInt("captain"));
    }
    // Entries 4 to 9 of the takers simply repeat the players in slots 4 to 9, unlike entry 3,
    // which comes from the special players' row.
    for (int k = 0; k < 6; ++k) EXPECT_EQ(s->takers[4 + k], s->slots[4 + k].playerId);
    std::int32_t previous = -1;
    for (int slot = 0; slot < ROSTER_SLOTS; ++slot) {
      const MatchRoster::Slot& p = s->slots[slot];
      // Roles may repeat but never fall from slot to slot, which puts the starters before the
      // bench.
      EXPECT_GE(p.squadRole, previous) << "slot " << slot;
      previous = p.squadRole;
      const db::RecordList player = rows("players", "playerid", p.playerId);
      ASSERT_EQ(player.size(), 1) << "slot " << slot;
      EXPECT_EQ(p.positionIndex, player[0].getInt("preferredposition1"));
      EXPECT_EQ(std::string(p.names[1].c_str()), bridge_->playerFullName(p.playerId));
      EXPECT_EQ(p.attributes[1], player[0].getInt("aggression"));
      EXPECT_EQ(p.attributes[17], player[0].getInt("tackling"));
      EXPECT_EQ(p.attributes[18], player[0].getInt("throwing"));
      EXPECT_EQ(p.attributes[31], player[0].getInt("greed"));
      // No statistics yet: fresh, rated 5, morale 75.
      EXPECT_EQ(p.attributes[19], 0);
      // Attribute 20 is what fatigue leaves of 100: a fatigue of 0 gives 100, and the next test
      // shows 30 giving 70.
      EXPECT_EQ(p.attributes[20], 100);
      EXPECT_EQ(p.attributes[21], 5);
      EXPECT_EQ(p.attributes[22], 75);
      EXPECT_EQ(TM::DbHelper::GetStaminaFigure(side, slot), 0);
    }
  }
  // Sides end at 1 and slots at 15; one step past either gives 0 instead of reading beyond the
  // roster.
  EXPECT_EQ(TM::DbHelper::GetStaminaFigure(2, 0), 0);
  EXPECT_EQ(TM::DbHelper::GetStaminaFigure(0, 16), 0);
}

TEST_F(TeamSetUpTest, SurnamesFatigueSpecialPlayersAndShortSquads) {
  // The first set-up only shows who stands where. The rows of those players are then changed and
  // the set-up is run again.
  TM::TMMATCH_setUpTeams(1, 11);
  const MatchRoster::Side* home = MATCHROSTER_getSide(0);
  // The ids and the surname are copies, while `home` points into the live roster and shows the new
  // line-up after the second run. The slots have to be found again by id.
  const std::int32_t a = home->slots[3].playerId, b = home->slots[6].playerId;
  const std::string surname = home->slots[3].names[2].c_str();
  const std::int32_t tired = home->slots[2].playerId;
  // Gives the second player the surname of the first, so that two names in the squad clash.
  setText("surname", b, surname.c_str());
  {
    db::SetInt fatigue("fatigue", 30), rating("matchrating", 7), morale("playermorale", 60);
    // The three columns are chained into one update, headed by fatigue.
    db::Update::append(db::Update::append(&fatigue, &rating), &morale);
    ASSERT_TRUE(bridge_->updateCursor("playerstats", "playerid", tired, &fatigue));
  }
  removeRows("specialteamplayers", db::Condition("teamid", 0, 11));
  // Team 11 keeps eleven players.
  const db::RecordList links = rows("teamplayerlinks", "teamid", 11);
  ASSERT_GT(links.size(), 11);
  // The list was read before any deletion. Links from index 11 on are removed one at a time, so
  // exactly the first eleven stay.
  for (std::int32_t i = 11; i < links.size(); ++i)
    removeRows("teamplayerlinks", db::Condition::andAlso(db::Condition("teamid", 0, 11),
                                                         db::Condition("playerid", 1, links[i].getInt("playerid"))));
  // Cleared so that the second call sets the teams up again as for a new match.
  MATCHROSTER_getTable()->setUpDone = 0;
  TM::TMMATCH_setUpTeams(1, 11);

  // Two players called the same are shown by their short names; the rest by surname.
  int slotA = MATCHROSTER_findSlotIndex(0, a), slotB = MATCHROSTER_findSlotIndex(0, b);
  EXPECT_STREQ(home->slots[slotA].names[2].c_str(), home->slots[slotA].names[0].c_str());
  EXPECT_STREQ(home->slots[slotB].names[2].c_str(), home->slots[slotB].names[0].c_str());
  // Falling back on the short names only helps if those differ, so the two shown names must no
  // longer be the same.
  EXPECT_STRNE(home->slots[slotA].names[2].c_str(), home->slots[slotB].names[2].c_str());
  const int other = slotA == 0 || slotB == 0 ? 1 : 0;
  EXPECT_EQ(std::string(home->slots[other].names[2].c_str()),
            std::string(rows("players", "playerid", home->slots[other].playerId)[0].getString("surname").c_str()));
  // Stored statistics come along.
  const int t = MATCHROSTER_findSlotIndex(0, tired);
  EXPECT_EQ(home->slots[t].attributes[19], 30);
  // Fatigue 30 appears in three forms: 70 left of 100 here, 30 as the stamina figure and 0.7 as
  // the energy.
  EXPECT_EQ(home->slots[t].attributes[20], 70);
  EXPECT_EQ(home->slots[t].attributes[21], 7);
  EXPECT_EQ(home->slots[t].attributes[22], 60);
  EXPECT_EQ(TM::DbHelper::GetStaminaFigure(0, t), 30);
  EXPECT_FLOAT_EQ(bridge_->playerEnergy(0, t), 0.7f);

  // Without special players: no takers; with eleven players the other slots stay empty.
  const MatchRoster::Side* away = MATCHROSTER_getSide(1);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(away->takers[k], 0);
  for (int slot = 0; slot < ROSTER_SLOTS; ++slot)
    EXPECT_EQ(away->slots[slot].playerId != 0, slot < 11) << "slot " << slot;
}

TEST_F(TeamSetUpTest, ASlotIsRefusedForASideOrPositionOutsideItsRange) {
  db::Database* d = db::selectMainDatabase();
  // Joins a team link with the player, his statistics and his suspension row, the combined row
  // that the slot filler takes. The outer join keeps players who have no statistics yet.
  db::TableQuery3 q = d->findTable(d->where(db::Condition("teamid", 0, 1)), "teamplayerlinks")
                          .outerJoin3Keyed("players", "playerstats", "playerstasis");
  const db::RowList4 list = db::Selection4::execute(q, db::TruePredicate());
  ASSERT_GT(list.size(), 0);
  MatchRoster::Slot* slot = MATCHROSTER_getSlot(0, 0);
  // A marker id: if a refused call had written anything to this slot, 77 would be gone.
  slot->playerId = 77;
  const struct {
    int side, slot;
    std::int32_t line, preferred;
  } refused[] = {{2, 0, 5, 5}, {-1, 0, 5, 5}, {0, 16, 5, 5}, {0, 0, 34, 5}, {0, 0, -1, 5}, {0, 0, 5, 40}};
  for (const auto& r : refused)
    EXPECT_FALSE(TM::TMMATCH_fillRosterSlot(r.side, list[0], r.slot, r.line, r.preferred)) << r.side << " " << r.line;
  EXPECT_EQ(slot->playerId, 77);
  EXPECT_TRUE(TM::TMMATCH_fillRosterSlot(0, list[0], 0, 33, 5));
  EXPECT_EQ(slot->playerId, list[0].getInt("playerid"));
}

}  // namespace

namespace {

// An entered report: goals above 0 are added (a negative byte takes none
// away), a booking counts, a sending-off suspends, injury days are set; a
// player of id 0 and rows past the count or past the report's 32 are skipped.
TEST_F(BridgeTest, AnEnteredReportReachesTheStatisticsOfItsPlayers) {
  const std::vector<std::int32_t> players = squad(1, false);
  ASSERT_GE(players.size(), 4u);
  const std::int32_t a = players[0], b = players[1], c = players[2], d = players[3];
  // A player without a row reads as -1, which would put the expected sum one too low, so the
  // starting amounts are raised to at least 0.
  const std::int32_t goalsA = std::max(value("playerstats", a, "goals"), 0);
  const std::int32_t goalsB = std::max(value("playerstats", b, "goals"), 0);
  const std::int32_t yellowsB = std::max(value("playerstasis", b, "totalyellowcards"), 0);
  TM::DebugMatchReport report;
  TM::DebugMatchReport::Side& home = report.sides[0];
  // Covers entries 0 to 2; entry 3 is filled in below to show that it is not read.
  home.count = 3;
  home.playerIds[0] = a;
  home.goals[0] = 2;
  // In the report, card 2 is a sending-off and card 1 a booking.
  home.card[0] = 2;
  home.injury[0] = 6;
  home.playerIds[1] = b;
  home.goals[1] = 0xFF;  // -1
  home.card[1] = 1;
  home.playerIds[2] = 0;
  home.goals[2] = 5;
  home.playerIds[3] = d;  // past the count
  home.card[3] = 2;
  TM::DebugMatchReport::Side& away = report.sides[1];
  away.count = 99;  // read as 32
  away.playerIds[0] = c;
  away.injury[0] = 3;
  bridge_->applyMatchReport(report);
  EXPECT_EQ(value("playerstats", a, "goals"), goalsA + 2);
  EXPECT_EQ(value("playerstasis", a, "currentredcardcount"), 1);
  EXPECT_EQ(value("playerstasis", a, "injurydaysout"), 6);
  // Raised to 0 again because this player may still have no statistics row; either way his goals
  // must not have moved.
  EXPECT_EQ(std::max(value("playerstats", b, "goals"), 0), goalsB);
  EXPECT_EQ(value("playerstasis", b, "totalyellowcards"), yellowsB + 1);
  EXPECT_EQ(value("playerstasis", c, "injurydaysout"), 3);
  // At most 0, since a player without a row reads as -1 and one with a row should have no
  // suspension.
  EXPECT_LE(value("playerstasis", d, "currentredcardcount"), 0) << "a player past the count was read";
}

}  // namespace
