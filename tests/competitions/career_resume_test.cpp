// A career saved and restored goes on where it stood: the calendar (the
// pre-season, a season already ended, no date left) and the user club's squad
// list, a bought player included, come back as they were.
#include <climits>
#include <string>
#include <vector>

#include "competitions/tm_control_facade.h"
#include "competitions/tmdb_bridge.h"
#include "control_fixture.h"
#include "db/loaded.h"
#include "db/query.h"
#include "platform/mathutil.h"

namespace {

namespace db = DB::PELUX;
using tmtest::Bytes;

class CareerResume : public tmtest::ControlTest {
 protected:
  static constexpr std::int32_t kUser = 15;  // a club of league 14

  TM::CompetitionControl* startCareer() { return startShipped(14, "career", kUser, 7); }

  // The list as text, one entry a line (the bids left out: a restore clears them).
  static std::vector<std::string> listed(const TM::SquadList& l) {
    std::vector<std::string> out;
    for (int i = 0; i < l.count; ++i) {
      const TM::SquadEntry& e = l.entries[i];
      out.push_back(std::to_string(e.playerId) + " overall " + std::to_string(e.overall) + " position " +
                    std::to_string(e.position) + " shirt " + std::to_string(e.shirtNumber) + " value " +
                    std::to_string(e.value) + " class " + std::to_string(e.classAmount) + " status " +
                    std::to_string(e.contractStatus));
    }
    return out;
  }
  // The squad as the database has it now.
  static std::vector<std::string> readNow(std::int32_t team) {
    TM::SquadList fresh;
    fresh.teamId = team;
    TM::DebugDB::instance()->readSquad(&fresh);
    return listed(fresh);
  }
  void restore(const Bytes& block) {
    std::string why;
    ASSERT_TRUE(control()->restore(block.data(), &why)) << why;
  }
  // Three weeks of the training centre, then the block.
  Bytes threeWeeksOn() {
    for (int w = 0; w < 3; ++w) control()->weeklyStep(control()->advanceWeek(true) < 2);
    return saveBlock();
  }
};

TEST_F(CareerResume, ThePreSeasonASeasonEndAndALostDateComeBack) {
  TM::CompetitionControl* c = startCareer();
  playTo(INT_MAX);
  ASSERT_LT(c->season()->currentMatch(), 0);
  // Every user match played: the career date runs out.
  c->advanceWeek(true);
  ASSERT_EQ(c->careerDate(), -1);
  const Bytes noDate = saveBlock();
  c->seasonEnd();
  ASSERT_TRUE(c->preSeason());
  const std::int32_t points = c->career().prestigePoints();
  const Bytes ended = saveBlock();
  MATH_seedRandom(99);
  c->rollover();
  ASSERT_TRUE(c->preSeason()) << "the next season starts with its pre-season";
  const std::int32_t preSeasonDate = c->careerDate();
  const Bytes preSeason = saveBlock();
  // Straight on: three pre-season weeks.
  MATH_seedRandom(5);
  const Bytes straight = threeWeeksOn();

  restore(noDate);
  EXPECT_EQ(c->careerDate(), -1);
  EXPECT_FALSE(c->preSeason());
  EXPECT_EQ(c->seasonEnded(), 0);

  restore(ended);
  EXPECT_TRUE(c->preSeason());
  EXPECT_EQ(c->seasonEnded(), 1);
  c->seasonEnd();
  EXPECT_EQ(c->career().prestigePoints(), points) << "the season is judged once";

  restore(preSeason);
  EXPECT_TRUE(c->preSeason());
  EXPECT_EQ(c->careerDate(), preSeasonDate);
  EXPECT_EQ(c->seasonEnded(), 0);
  MATH_seedRandom(5);
  EXPECT_EQ(threeWeeksOn(), straight);

  // A date off the calendar (month 15, day 32) reads as none.
  Bytes damaged = preSeason;
  damaged[TM::CareerManagerImpl::RECORD_AT + 52] = damaged[TM::CareerManagerImpl::RECORD_AT + 53] = 0xFF;
  restore(damaged);
  EXPECT_EQ(c->careerDate(), -1);
  EXPECT_FALSE(c->preSeason());
  c->advanceWeek(true);
}

TEST_F(CareerResume, ABoughtPlayerIsListedWithHisCardAndTheListComesBack) {
  TM::CompetitionControl* c = startCareer();
  std::int32_t teams[64];
  const int n = TM::DebugDB::instance()->leagueTeams(14, teams, 64);
  ASSERT_GE(n, 2);
  const std::int32_t other = teams[0] == kUser ? teams[1] : teams[0];
  TM::SquadList theirs;
  theirs.teamId = other;
  TM::DebugDB::instance()->readSquad(&theirs);
  ASSERT_GT(theirs.count, 0);
  const std::int32_t bought = theirs.entries[theirs.count - 1].playerId;
  const std::int32_t sold = c->transfers().list().entries[2].playerId;
  playTo(40);
  c->loadSquadState(bought, other, kUser, 250000);
  c->loadSquadState(sold, kUser, other, 400000);

  const TM::SquadEntry* e = c->transfers().find(bought);
  ASSERT_NE(e, nullptr);
  EXPECT_GT(e->overall, 0);
  EXPECT_GT(e->value, 0);
  EXPECT_GT(e->shirtNumber, 0);
  const Bytes block = saveBlock();
  // A week on, the squad and the clubs' bids are those of the career played
  // straight on.
  const auto aWeekOn = [&] {
    MATH_seedRandom(3);
    c->weeklyStep(false);
    std::vector<std::string> out = listed(c->transfers().list());
    for (int k = 0; k < c->transfers().offerCount(); ++k) {
      std::int32_t player = 0, club = 0, amount = 0;
      c->transfers().offer(k, &player, &club, &amount);
      out.push_back("bid " + std::to_string(player) + " " + std::to_string(club) + " " + std::to_string(amount));
    }
    return out;
  };
  const std::vector<std::string> straight = aWeekOn();
  EXPECT_EQ(std::vector<std::string>(straight.begin(), straight.begin() + c->transfers().list().count),
            readNow(kUser));
  restore(block);
  ASSERT_NE(c->transfers().find(bought), nullptr);
  EXPECT_EQ(c->transfers().find(sold), nullptr);
  EXPECT_EQ(aWeekOn(), straight);

  // A season on, the rollover reads the trained squad again.
  playTo(INT_MAX);
  const std::int32_t focus[3] = {1, 2, 3}, cost[3] = {0, 0, 0};
  c->career().setFocuses(focus, cost);
  for (int w = 0; w < 16; ++w) c->career().weeklyTraining();
  ASSERT_NE(listed(c->transfers().list()), readNow(kUser)) << "training changed no rating";
  c->seasonEnd();
  c->rollover();
  EXPECT_EQ(listed(c->transfers().list()), readNow(kUser));
  EXPECT_NE(c->transfers().find(bought), nullptr);
  EXPECT_EQ(c->transfers().find(sold), nullptr);
}

}  // namespace
