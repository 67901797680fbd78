// The career manager and its objectives: prestige and budgets, the objective
// draw and its judgement, training, the saved parts and a career season run
// through the competition control on the shipped data.
#include <climits>
#include <cstring>
#include <set>
#include <vector>

#include "competitions/tm_career.h"
#include "competitions/tm_event.h"
#include "competitions/tmdb_bridge.h"
#include "db/loaded.h"
#include "db/query.h"
#include "platform/config.h"
#include "control_fixture.h"

namespace {

using TM::CareerContractImpl;
using TM::CareerManagerImpl;
using TM::CareerObjective;
using TM::CareerRecord;

// The heap the competition parts live on.
class CareerPrestige : public tmtest::SeasonTest {};
// Adds nothing to the shared fixture; the separate name only groups the objective tests under
// their own suite.
class CareerObjectives : public tmtest::SeasonTest {};
class CareerSavedParts : public tmtest::SeasonTest {};

// Points decide the level, and the level decides both the weekly budget, 1000 + 500 per level, and
// the cost of training.
TEST_F(CareerPrestige, LevelsBudgetsAndTrainingCostsFollowThePoints) {
  const struct {
    // The rows stand on both sides of a threshold: 799 is still level 0 and 800 is level 1, 6999
    // is level 9 and 7000 level 10. Beyond that the level stays at 10.
    std::int32_t points, level, budget;
  } cases[] = {{0, 0, 1000},    {799, 0, 1000},  {800, 1, 1500},  {999, 1, 1500},   {1000, 2, 2000},
               {4999, 8, 5000}, {5000, 9, 5500}, {6999, 9, 5500}, {7000, 10, 6000}, {30000, 10, 6000}};
  for (const auto& c : cases) {
    CareerManagerImpl m;
    m.setPrestige(c.points);
    EXPECT_EQ(m.prestigeLevel(), c.level) << c.points;
    EXPECT_EQ(m.weeklyBudget(), c.budget) << c.points;
    EXPECT_EQ(m.remaining(), c.budget) << c.points;
    // At level 1 the single cost is 150, so intensity 1 costs 300, intensity 2 costs 150, and 0
    // and 3 cost nothing.
    const std::int32_t single = 100 + 50 * c.level;
    const std::int32_t costs[4] = {0, 2 * single, single, 0};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(m.training().intensityCost[k], costs[k]) << c.points;
  }
}

TEST_F(CareerPrestige, IntensityAndFocusesMoveTheRemainingBudget) {
  CareerManagerImpl m;
  m.setPrestige(0);
  TM::CareerTraining& t = m.training();
  t.count = 2;
  t.intensity = 1;
  // Starts the week with the full budget less the chosen intensity. That cost is charged once for
  // the squad: with two trainees it is still 200.
  m.weeklyReset();
  EXPECT_EQ(m.remaining(), 1000 - 200);
  // From 1 to 2 at level 0: 200 back, 100 taken.
  m.setIntensity(2);
  EXPECT_EQ(m.remaining(), 900);
  EXPECT_EQ(t.intensity, 2);
  // The middle focus is 0, meaning none, so its 125 is not charged. The other two cost 250 for
  // each trainee, 500 for both.
  const std::int32_t focus[3] = {3, 0, 6}, cost[3] = {100, 125, 150};
  EXPECT_EQ(m.setFocuses(focus, cost), 2 * (100 + 150));
  EXPECT_EQ(m.remaining(), 900 - 500);
  EXPECT_EQ(t.trainees[1].anyFocus, 1);
  // The intensity's 100 and the focuses' 500 together are what is missing from the 1000.
  EXPECT_EQ(m.trainingCost(), 100 + 500);
  // Choosing again gives the old focus costs back first.
  const std::int32_t none[3] = {0, 0, 0};
  EXPECT_EQ(m.setFocuses(none, cost), 0);
  EXPECT_EQ(m.remaining(), 900);
  EXPECT_EQ(t.trainees[0].anyFocus, 0);
}

// The ratings sit at the edges of their classes: 49 still costs what 0 does, 50 starts a dearer
// class, and 90 costs the same as 100.
TEST_F(CareerPrestige, FocusCostsByRatingClass) {
  const struct {
    std::int32_t rating, first, third;
  } cases[] = {{0, 50, 75},     {49, 50, 75},     {50, 100, 150},   {69, 250, 350},
               {70, 350, 450},  {89, 1000, 1500}, {90, 2000, 2400}, {100, 2000, 2400}};
  for (const auto& c : cases) {
    std::int32_t out[3];
    CareerManagerImpl::focusCosts(c.rating, out);
    EXPECT_EQ(out[0], c.first) << c.rating;
    EXPECT_EQ(out[2], c.third) << c.rating;
  }
}

// A record waiting for its draw.
CareerRecord recordFor(int teamPrestige, int division, int position, std::int32_t league) {
  // Position 255 marks a club with no finish from an earlier season. The state is left as
  // constructed, which is what lets drawObjectives fill the record.
  CareerRecord r;
  r.teamPrestige = static_cast<std::uint8_t>(teamPrestige);
  r.division = static_cast<std::uint8_t>(division);
  r.position = static_cast<std::uint8_t>(position);
  r.teamCount = 20;
  r.leagueId = league;
  r.userTeam = 1234;
  r.rounds = 1;
  return r;
}

// Runs the draw for clubs of different strength and checks the parts fixed by club and league: the
// class, the expected band, the fifth and sixth kinds and, in a lower division, the first. The
// rest is drawn, so only its rules are checked.
TEST_F(CareerObjectives, TheDrawFollowsTheTeamAndTheLeague) {
  const struct {
    int prestige, division, position;
    std::int32_t league;
    int teamClass, band, firstKind, fifthKind;
  } cases[] = {
      {5, 0, 255, 13, 64, 1, -1, 21},  // medium, a league with relegation
      {6, 0, 255, 20, 32, 0, -1, 23},  // strong, a league where the penalty is the most defeats
      {2, 1, 255, 14, 128, 2, 11, 21},  // the first season in a lower division: promotion first
      {4, 2, 255, 60, 64, 1, 11, 21},
      {8, 0, 3, 13, 32, 0, -1, 21},     // a later season near the top
      {1, 1, 15, 61, 128, 2, 11, 23},   // a later season low down in a lower division
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "prestige " << c.prestige << " division " << c.division << " league "
                                    << c.league);
    CareerRecord r = recordFor(c.prestige, c.division, c.position, c.league);
    // A later season needs last season's finish as well. Position 3 gives band 0 in the top half,
    // position 15 gives band 2 in the bottom half.
    if (c.position != 255) {
      r.lastBand = c.position < 6 ? 0 : c.position < 12 ? 1 : 2;
      r.bottomHalf = c.position >= 10;
    }
    CareerContractImpl contract;
    contract.drawObjectives(&r);
    EXPECT_EQ(r.teamClass, c.teamClass);
    EXPECT_EQ(r.expectedBand, c.band);
    ASSERT_EQ(r.objectiveCount, 6);
    EXPECT_EQ(r.state, 1);
    EXPECT_EQ(r.target, 1000);
    // A first kind of -1 means that the draw is free to choose it, so there is nothing to compare.
    if (c.firstKind >= 0) {
      EXPECT_EQ(r.objectives[0].kind, c.firstKind);
    }
    EXPECT_EQ(r.objectives[4].kind, c.fifthKind);
    EXPECT_EQ(r.objectives[5].kind, 22);
    std::set<int> kinds;
    // A set keeps one of each kind, so six entries prove six different kinds.
    for (int i = 0; i < 6; ++i) kinds.insert(r.objectives[i].kind);
    EXPECT_EQ(kinds.size(), 6u) << "a kind drawn twice";
    // Two majors, then two minors.
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(r.objectives[i].objectiveClass, i < 2 ? 2 : 1) << "objective " << i;
    for (int i = 0; i < 6; ++i) {
      const CareerObjective& o = r.objectives[i];
      EXPECT_NE(o.mode, 1) << "a side left undrawn";
      // Mode 2 takes the second text of the objective, the other modes the first.
      EXPECT_EQ(o.textIndex, o.mode == 2 ? 1 : 0);
      if (o.type == 2) {
        // Type 2 carries a number to reach. It follows last season's band when there was a finish,
        // and the expected band in a first season.
        EXPECT_EQ(o.target, CareerContractImpl::targetFor(o.kind, c.league, c.position == 255 ? c.band : r.lastBand));
      }
    }

    // A record already drawn is left alone.
    const CareerObjective first = r.objectives[0];
    contract.drawObjectives(&r);
    EXPECT_EQ(r.objectives[0].kind, first.kind);
  }
}

// The same kind asks for different numbers by league: kind 3 in band 2 wants 45 in league 13, 50
// in 14, 35 in 39 and 40 in 999.
TEST_F(CareerObjectives, TargetsByLeagueClassAndBand) {
  const struct {
    int kind;
    std::int32_t league;
    int band, target;
  } cases[] = {
      {3, 13, 2, 45}, {3, 14, 2, 50}, {3, 39, 2, 35}, {3, 999, 2, 40}, {4, 13, 0, 60}, {5, 14, 0, 75},
      {13, 999, 1, 14}, {13, 61, 2, 13}, {15, 13, 1, 5}, {16, 999, 2, 3}, {17, 60, 0, 15}, {12, 13, 2, 1},
      {0, 13, 0, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CareerContractImpl::targetFor(c.kind, c.league, c.band), c.target)
        << "kind " << c.kind << " league " << c.league << " band " << c.band;
}

// One summary is judged against many objectives, with targets just at and just past the value to
// show which comparisons are strict.
TEST_F(CareerObjectives, ConditionsOnTheSeasonSummary) {
  TM::SeasonSummary s{};
  s.league.goalsAgainst = 44;
  s.league.goalsFor = 61;
  // 300 - 256 leaves 44, so a points target of 44 is met and one of 45 is not.
  s.league.points = 300;  // 8 bits: 44
  s.league.longestHomeWinStreak = 6;
  s.scoredMore[2] = 1;
  s.relegated = 1;
  // Starts from the kind's template and replaces only the target and the mode, both narrowed to a
  // byte.
  auto objective = [](int kind, int target, int mode) {
    CareerObjective o = CareerContractImpl::objectiveTemplate(kind);
    o.target = static_cast<std::uint8_t>(target);
    o.mode = static_cast<std::uint8_t>(mode);
    return o;
  };
  // Goals are compared strictly, but points and streaks count when equal: a home streak of 6 meets
  // a target of 6 in mode 2. The same streak does not satisfy modes 0 and 1, even with lower
  // targets.
  const struct {
    int kind, target, mode;
    bool holds;
  } cases[] = {
      {4, 45, 0, true},  {4, 44, 0, false},  // fewer goals against than the target
      {5, 60, 0, true},  {5, 61, 0, false},  // more goals for
      {3, 44, 0, true},  {3, 45, 0, false},  // points as a byte
      {14, 0, 3, true},  {14, 0, 0, false},  {14, 0, 2, false},  // scored more away only
      {15, 6, 2, true},  {15, 7, 2, false},  {15, 1, 0, false},  {15, 0, 1, false},
      {20, 0, 0, false}, {21, 0, 0, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CareerContractImpl::holds(objective(c.kind, c.target, c.mode), s), c.holds)
        << "kind " << c.kind << " target " << c.target << " mode " << c.mode;
}

TEST_F(CareerObjectives, AnObjectiveCountsOnceAndAPenaltyTakesItsPoints) {
  CareerRecord r = recordFor(3, 0, 255, 13);
  // The objectives are set by hand instead of drawn, so the points can be worked out exactly.
  r.objectiveCount = 3;
  r.objectives[0] = CareerContractImpl::objectiveTemplate(4);
  r.objectives[0].target = 45;
  r.objectives[1] = CareerContractImpl::objectiveTemplate(0);
  r.objectives[2] = CareerContractImpl::objectiveTemplate(21);
  // 44 goals against lie under the target of 45, so the first objective is met.
  r.summary.league.goalsAgainst = 44;
  r.summary.relegated = 1;
  r.summary.qualifiedEurope = 1;
  CareerContractImpl contract;
  contract.evaluate(&r);
  EXPECT_EQ(r.objectives[0].status, 2);
  EXPECT_EQ(r.objectives[1].status, 1);
  EXPECT_EQ(r.objectives[2].status, 2);
  // 800 met, the champion's 800 failed, 400 lost to relegation, a 400 bonus for Europe.
  EXPECT_EQ(r.seasonGain, 800 - 400 + 400);
  // Only the points of the met objective are kept here; the penalty and the bonus go into the
  // season's gain alone.
  EXPECT_EQ(r.achieved, 800);
  // The relegation penalty has status 2 as well and is counted among the objectives met, although
  // it takes points away.
  EXPECT_EQ(r.objectivesMet, 2);
  ASSERT_EQ(r.bonusCount, 1);
  EXPECT_EQ(r.bonuses[0].kind, 3);
  EXPECT_EQ(r.bonuses[0].points, 400);
  EXPECT_EQ(r.bonuses[0].text, 9452);
  // Judged again, nothing already decided counts again; only the bonus does.
  r.summary.qualifiedEurope = 0;
  // The gain is worked out anew on each call while the achieved points are carried on. With the
  // Europe flag cleared there is no bonus either, which leaves 0.
  contract.evaluate(&r);
  EXPECT_EQ(r.seasonGain, 0);
  EXPECT_EQ(r.achieved, 800);
  EXPECT_EQ(r.bonusCount, 0);
}

// Saves, restores and saves again: a field lost on the way would make the two blocks differ. Then
// the counts in the block are damaged, and the restore has to cut them to the room there is.
TEST_F(CareerSavedParts, TheManagerAndTheRecordSurviveASaveAndBadCountsAreCut) {
  CareerManagerImpl m;
  EXPECT_STREQ(m.managerName(), "Manager");
  m.setManagerName("A very long manager name that does not fit in the field");
  // The name is cut at 31 characters.
  EXPECT_EQ(std::strlen(m.managerName()), 31u);
  m.setPrestige(1500);
  CareerRecord& r = m.record();
  // r refers to the manager's own record, so the assignment and the draw below change what save()
  // writes.
  r = recordFor(6, 1, 7, 14);
  CareerContractImpl contract;
  contract.drawObjectives(&r);
  r.summary.league.goalsFor = 77;
  r.previous.champion = 1;
  m.training().count = 3;
  m.training().trainees[2].playerId = 4242;
  m.training().trainees[2].focus[1] = 5;
  m.training().intensity = 2;

  // Both buffers start as zeros, so bytes that save() leaves alone cannot make the comparison
  // fail.
  std::vector<std::uint8_t> block(CareerManagerImpl::BLOCK_END, 0);
  m.save(block.data());
  CareerManagerImpl back;
  back.restore(block.data());
  std::vector<std::uint8_t> again(CareerManagerImpl::BLOCK_END, 0);
  back.save(again.data());
  EXPECT_EQ(again, block);
  // 1500 points are level 3.
  EXPECT_EQ(back.prestigeLevel(), 3);
  EXPECT_STREQ(back.managerName(), m.managerName());
  EXPECT_EQ(back.record().objectiveCount, 6);
  EXPECT_EQ(back.record().objectives[4].kind, r.objectives[4].kind);
  EXPECT_EQ(back.record().summary.league.goalsFor, 77);
  EXPECT_EQ(back.record().previous.champion, 1);
  EXPECT_EQ(back.training().trainees[2].focus[1], 5);

  // Counts past the room are cut before anything reads them.
  block[CareerManagerImpl::RECORD_AT + 80] = 200;
  block[CareerManagerImpl::RECORD_AT + 226] = 99;
  // These are the lowest and highest bytes of the trainee count, low byte first: the stored 3
  // becomes 0x7F0000FF, a huge positive number that has to be cut to TRAINEES.
  block[CareerManagerImpl::TRAINING_AT + 20] = 0xff;
  block[CareerManagerImpl::TRAINING_AT + 23] = 0x7f;
  back.restore(block.data());
  EXPECT_EQ(back.record().objectiveCount, 6);
  EXPECT_EQ(back.record().bonusCount, CareerRecord::BONUSES);
  EXPECT_EQ(back.training().count, TM::CareerTraining::TRAINEES);
  back.weeklyReset();  // walks every trainee
}

// The money is the sum of a part for the club's prestige, one for the manager's level and one for
// the league; league 999 adds nothing.
TEST_F(CareerSavedParts, TransferMoneyByPrestigeLevelAndLeague) {
  CONFIG_create();
  // The level 10 part is set in the configuration, so the second row depends on this line.
  CONFIG_setInt("CAREER_TRANSFER_MONEY_LEVEL10", 5000000);
  const struct {
    int teamPrestige;
    std::int32_t points, league, money;
  } cases[] = {
      {0, 0, 999, 500000},
      {9, 7000, 13, 35000000 + 5000000 + 8000000},
      {6, 5000, 14, 5000000 + 4500000 + 4000000},
      {2, 800, 60, 1500000 + 500000 + 2000000},
      {3, 1000, 61, 2000000 + 1000000 + 1000000},
  };
  for (const auto& c : cases) {
    CareerManagerImpl m;
    m.setPrestige(c.points);
    std::vector<std::uint8_t> block(CareerManagerImpl::BLOCK_END, 0);
    // The league and the team prestige are put into the manager by patching a saved block and
    // restoring it, which needs neither a database nor a started career.
    m.save(block.data());
    // The leage and the team prestige words.
    block[CareerManagerImpl::BLOCK_START + 4] = static_cast<std::uint8_t>(c.league);
    block[CareerManagerImpl::BLOCK_START + 5] = static_cast<std::uint8_t>(c.league >> 8);
    block[CareerManagerImpl::BLOCK_START + 12] = static_cast<std::uint8_t>(c.teamPrestige);
    m.restore(block.data());
    TM::CareerTransferImpl transfers;
    // For the third row, 5000 points are level 9, worth 4500000, on top of 5000000 for prestige 6
    // and 4000000 for league 14.
    TM::careerTransferMoney(m, &transfers);
    EXPECT_EQ(transfers.money, c.money) << c.points << " in " << c.league;
  }
  CONFIG_destroy();
}

class CareerRunTest : public tmtest::ControlTest {};

TEST_F(CareerRunTest, OnlyTheConfiguredManagerNameSwitchesTheDebuggerOn) {
  // An empty setting does not match even an empty name, and a name that merely begins with the
  // setting does not match either.
  const struct {
    const char* setting;  // null: the setting absent
    const char* manager;
    bool on;
  } cases[] = {{nullptr, "Manager", false}, {"", "", false}, {"Coach", "Manager", false},
               {"Coach", "Coach", true},    {"Coach", "Coach B", false}};
  for (const auto& c : cases) {
    // The row without a setting has to stay first, as the later rows leave theirs behind in the
    // configuration.
    if (c.setting) CONFIG_setString("FEDEBUGGER_MANAGER_NAME", c.setting);
    // The flags live in a shared instance, so they are cleared for each row; a bit left by an
    // earlier match would otherwise count for the next.
    TM::Event::instance()->setDebugFlags(0);
    CareerManagerImpl m;
    m.setManagerName(c.manager);
    m.begin(14, 1);
    EXPECT_EQ(TM::Event::instance()->debugBit(3), c.on) << (c.setting ? c.setting : "(absent)") << " " << c.manager;
  }
  TM::Event::instance()->setDebugFlags(0);
}

// Follows one career from the first draw through the judgement at the season end to the draw for
// the next season, checking the record's state at each stage.
TEST_F(CareerRunTest, ACareerSeasonDrawsJudgesAndRollsOver) {
  openShipped();
  std::int32_t teams[64];
  ASSERT_GT(TM::DebugDB::instance()->leagueTeams(14, teams, 64), 0);
  const std::int32_t team = teams[0];
  // A squad of 45 or more: the training squad stops at 39.
  auto linkCount = [&] {
    // Counts from the database on each call, so the loops below see every move at once.
    DB::PELUX::Database* d = DB::PELUX::selectMainDatabase();
    return static_cast<std::size_t>(
        d->findTable(d->where(DB::PELUX::Condition("teamid", 0, team)), "teamplayerlinks").selectAll().size());
  };
  // Takes players from the league's other clubs, one club after the other, until the squad has 45.
  for (int t = 1; linkCount() < 45; ++t) {
    ASSERT_LT(t, 64);
    DB::PELUX::Database* d = DB::PELUX::selectMainDatabase();
    const DB::PELUX::RecordList links =
        d->findTable(d->where(DB::PELUX::Condition("teamid", 0, teams[t])), "teamplayerlinks").selectAll();
    std::vector<std::int32_t> ids;
    // The ids are copied out first, since moving a player changes the very links being walked.
    for (std::int32_t i = 0; i < links.size(); ++i) ids.push_back(links[i].getInt("playerid"));
    for (std::int32_t id : ids)
      if (linkCount() < 45) TM::DebugDB::instance()->moveToTeam(teams[t], id, team);
  }
  ASSERT_EQ(linkCount(), 45u);
  CONFIG_setString("FEDEBUGGER_MANAGER_NAME", "Manager");
  TM::CompetitionControl* c = startShipped(14, "career", team, 7, false);
  // A development build answers to the configured name.
  EXPECT_TRUE(TM::Event::instance()->debugBit(3));
  // Switched off again so that the season below runs without the debug flags.
  TM::Event::instance()->setDebugFlags(0);
  // A reference into the control: the checks after seasonEnd and rollover read the same manager as
  // it changes.
  CareerManagerImpl& career = c->career();
  EXPECT_EQ(career.userTeam(), team);
  EXPECT_EQ(career.record().objectiveCount, 6);
  EXPECT_EQ(career.record().state, 1);
  EXPECT_EQ(career.record().position, 255);
  // The database value is shifted down by one and held to 0 to 9, so 1 becomes 0 and 10 becomes 9.
  EXPECT_EQ(career.teamPrestige(), std::clamp(TM::DebugDB::instance()->teamPrestige(team, false) - 1, 0, 9));
  EXPECT_EQ(career.weeklyBudget(), 1000);
  EXPECT_EQ(career.training().count, 39);
  // Intensity 3 is one of the two that cost nothing, so the first week's budget is not reduced by
  // it.
  EXPECT_EQ(career.training().intensity, 3);
  TM::CareerTransferImpl expected;
  TM::careerTransferMoney(career, &expected);
  // The amount itself is checked in another test; here the control must hold what the career's own
  // values give.
  EXPECT_EQ(c->transferMoney(), expected.money);

  playTo(INT_MAX);
  // Has to come after the last match and before the rollover, which clears the verdicts checked
  // below.
  c->seasonEnd();
  EXPECT_EQ(career.record().state, 2);
  EXPECT_EQ(career.seasonsCompleted(), 1);
  // The career began with no points, so after one season the total equals that season's gain.
  EXPECT_EQ(career.prestigePoints(), career.record().seasonGain);
  EXPECT_EQ(career.prestigeLevel(), CareerManagerImpl::levelOf(career.prestigePoints()));
  // Status 0 means undecided, and none may be left so after the judgement.
  for (int i = 0; i < 6; ++i) EXPECT_NE(career.record().objectives[i].status, 0) << "objective " << i;
  EXPECT_EQ(career.record().summary.league.played, c->season()->summary().league.played);

  c->rollover();
  EXPECT_EQ(career.record().state, 1);
  // The finish of the season just played has replaced the 255 of a first season.
  EXPECT_NE(career.record().position, 255);
  EXPECT_EQ(career.record().objectiveCount, 6);
  // The new objectives start undecided, so no verdict of the old season is carried over.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(career.record().objectives[i].status, 0) << "objective " << i;
}

}  // namespace
