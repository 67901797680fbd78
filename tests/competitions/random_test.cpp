// The competition random source, the simulation's bands and cup-tie rules,
// the career scoring and its table.
#include "tm_fixture.h"

namespace {

using namespace tmtest;

TEST_F(SeasonTest, TheRandomStepAddsDownTheWordsAndCountsInTheLast) {
  TM::Random* r = TM::Random::instance();
  const std::uint32_t small[6] = {1, 2, 3, 4, 5, 6};
  r->seed(0, small);
  // w4 = 5 + 6 = 11, w3 = 4 + 11, w2 = 3 + 15, w1 = 2 + 18, w0 = 1 + 20; w5 becomes 7.
  EXPECT_EQ(r->next(0), 21);
  EXPECT_EQ(r->next(0), 92);  // w4 18, w3 33, w2 51, w1 71, w0 92
  EXPECT_EQ(r->drawCount(0), 2u);
  // Carries: w4 + w5 overflows into w3 .. w0, and w5's wrap carries into w4.
  const std::uint32_t full[6] = {0, 0, 0, 0, 0xFFFF, 0xFFFF};
  r->seed(1, full);
  EXPECT_EQ(r->next(1), 0xFFFF);
  EXPECT_EQ(r->word(1, 5), 0u);
  EXPECT_EQ(r->word(1, 4), 0xFFFFu);
  // Only the low 16 bits of a seed count.
  const std::uint32_t wide[6] = {0x10001, 0x20002, 0x30003, 0x40004, 0x50005, 0x60006};
  r->seed(2, wide);
  EXPECT_EQ(r->next(2), 21);
}

TEST_F(SeasonTest, ReseedingRepeatsTheStreamAndTheCareerStreamFollowsStreamZero) {
  TM::Random* r = TM::Random::instance();
  const std::uint32_t seeds[6] = {4711, 815, 42, 65535, 1, 30000};
  r->seed(0, seeds);
  std::vector<std::uint16_t> first;
  for (int i = 0; i < 50; ++i) first.push_back(r->next(0));
  r->seed(0, seeds);
  r->seed(1, seeds);
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(r->next(0), first[static_cast<std::size_t>(i)]) << i;
    EXPECT_EQ(r->next(1), first[static_cast<std::size_t>(i)]) << i;  // streams do not share state
  }
  // The career stream: w0 given, w1..w5 from stream 0 as it stands, 100 steps.
  const std::uint32_t expected[6] = {77, r->word(0, 1), r->word(0, 2), r->word(0, 3), r->word(0, 4), r->word(0, 5)};
  const std::uint16_t streamZeroNext = [&] {
    TM::Random copy = *r;
    return copy.next(0);
  }();
  r->reseedCareer(77);
  TM::Random manual = *r;
  manual.seed(2, expected);
  for (int i = 0; i < 100; ++i) manual.next(2);
  for (int w = 0; w < 6; ++w) EXPECT_EQ(r->word(2, w), manual.word(2, w));
  EXPECT_EQ(r->next(2), manual.next(2));
  EXPECT_EQ(r->next(0), streamZeroNext) << "reseeding the career stream moved stream 0";
}

TEST(SimulationBands, HomeTakesTheLargerCountByStrengthAndDraw) {
  // Equal strengths: exactly the draws 50..99.
  int equal = 0;
  for (int a = 0; a < 100; ++a) {
    EXPECT_EQ(TM::homeTakesLarger(60, 60, a), a >= 50) << a;
    equal += TM::homeTakesLarger(60, 60, a);
  }
  EXPECT_EQ(equal, 50);
  struct Band {
    int home, away, larger;  // the draws a for which home takes the larger count: a < larger, or a >= -larger
  };
  const Band bands[] = {{90, 60, 70}, {86, 60, 70}, {85, 60, 55}, {61, 60, 55}, {59, 60, -55}, {35, 60, -55},
                        {34, 60, -70}, {0, 100, -70}};
  for (const Band& b : bands)
    for (int a = 0; a < 100; ++a) {
      const bool expected = b.larger > 0 ? a < b.larger : a >= -b.larger;
      EXPECT_EQ(TM::homeTakesLarger(b.home, b.away, a), expected) << b.home << " v " << b.away << " a " << a;
    }
}


TEST_F(SeasonTest, LevelSimulatedMatchesFollowTheirTieMode) {
  TM::Season* s = startFixture(kSingleCupTie, {{101, 102}}, {});
  ASSERT_NE(s, nullptr) << alerts();
  s->setStrengthOverride(50, -1, -1);  // no user team: equal strengths
  struct Case {
    int tieMode, a;
    int home, away, extraTime;  // -1: settled on penalties
    std::uint8_t result;
  };
  const Case cases[] = {
      {1, 19, 3, 2, 1, TM::RESULT_HOME},   {1, 20, 2, 3, 1, TM::RESULT_AWAY}, {1, 59, 2, 3, 1, TM::RESULT_AWAY},
      {1, 60, 2, 2, 0, TM::RESULT_DRAW},   {2, 24, 3, 2, 1, TM::RESULT_HOME}, {2, 25, 2, 3, 1, TM::RESULT_AWAY},
      {2, 49, 2, 3, 1, TM::RESULT_AWAY},   {2, 50, 2, 2, -1, 0},              {2, 99, 2, 2, -1, 0},
      {0, 10, 2, 2, 0, TM::RESULT_DRAW},
  };
  for (const Case& c : cases) {
    TM::SeasonMatch m = s->match(0);
    m.tieMode = static_cast<std::uint8_t>(c.tieMode);
    s->simulateWith(&m, 2, 2, c.a);
    EXPECT_EQ(m.r.played, 1);
    EXPECT_EQ(m.r.homeGoals, c.home) << c.tieMode << "/" << c.a;
    EXPECT_EQ(m.r.awayGoals, c.away) << c.tieMode << "/" << c.a;
    if (c.extraTime >= 0) {
      EXPECT_EQ(m.r.extraTime, c.extraTime) << c.tieMode << "/" << c.a;
      EXPECT_EQ(m.r.result, c.result) << c.tieMode << "/" << c.a;
      EXPECT_EQ(m.r.homePenalties + m.r.awayPenalties, 0);
    } else {
      // A pair of the table that never ties decides.
      EXPECT_NE(m.r.homePenalties, m.r.awayPenalties);
      EXPECT_EQ(m.r.result, m.r.homePenalties > m.r.awayPenalties ? TM::RESULT_HOME : TM::RESULT_AWAY);
    }
  }
  for (const auto& pair : TM::kPenaltyPairs) EXPECT_NE(pair[0], pair[1]);
}

TEST_F(SeasonTest, TheScoringStepKeepsThePointsItComputes) {
  struct Case {
    int competition, hg, ag, hp, ap;
    int code, home, away;
  };
  const Case cases[] = {
      {0, 3, 0, 0, 0, 0, 10 + 3 * 2 + 3, -10 + 3 * -2 - 3},  // league win, clean sheet
      {1, 2, 1, 0, 0, 0, 15 + 2, -15 - 2},                  // cup win by one
      {0, 0, 2, 0, 0, 1, -10 - 4 - 3, 10 + 4 + 3},  // away win by two, the home side scoreless
      {0, 1, 1, 0, 0, 255, 5, 5},                           // league draw
      {1, 1, 1, 4, 3, 0, 15, -15},                          // level, decided on penalties
  };
  for (const Case& c : cases) {
    TM::MatchResult r{};
    r.competition = static_cast<std::uint8_t>(c.competition);
    r.homeGoals = static_cast<std::uint8_t>(c.hg);
    r.awayGoals = static_cast<std::uint8_t>(c.ag);
    r.homePenalties = static_cast<std::uint8_t>(c.hp);
    r.awayPenalties = static_cast<std::uint8_t>(c.ap);
    EXPECT_EQ(TM::scoreMatch(&r), c.code);
    EXPECT_EQ(r.pointsHome, c.home) << c.hg << "-" << c.ag;
    EXPECT_EQ(r.pointsAway, c.away) << c.hg << "-" << c.ag;
  }
}

TEST_F(SeasonTest, TheShippedCareerTableIsTheDefaultTableAndBadFilesAreRefused) {
  TM::xTable* t = TM::xTable::instance();
  ASSERT_TRUE(t->load()) << alerts();
  const TM::xTable defaults = [] {
    TM::xTable::destroy();
    TM::xTable copy = *TM::xTable::instance();
    return copy;
  }();
  t = TM::xTable::instance();
  ASSERT_TRUE(t->load());
  for (int i = 0; i < TM::xTable::ENTRIES; ++i) EXPECT_EQ(t->entry(i), defaults.entry(i)) << i;
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(t->money(i), defaults.money(i));
    EXPECT_EQ(t->word(i), defaults.word(i));
  }
  EXPECT_EQ(t->row3(5, 2), 20000);
  EXPECT_EQ(t->row6(2, 5), 30);
  // Counts beyond the bytes or the table's room: refused, the table kept.
  Bytes good;
  std::string error;
  ASSERT_TRUE(tools::readFile(std::string(KOVA_GAME_DATA) + "/cmn/fe/career.trm", &good, &error)) << error;
  const std::vector<std::pair<std::size_t, std::uint8_t>> faults = {{0, 9}, {34, 7}, {35, 4}, {254, 21}, {276, 9}};
  for (const auto& [at, value] : faults) {
    Bytes bad = good;
    bad[at] = value;
    EXPECT_FALSE(t->read(bad.data(), bad.size(), &error)) << "byte " << at;
    EXPECT_EQ(t->entry(1), 10);
  }
  EXPECT_FALSE(t->read(good.data(), good.size() - 1, &error));
  overrides()["data\\cmn\\fe\\career.trm"] = Bytes(1025, 0);
  EXPECT_FALSE(t->load());
  EXPECT_NE(alerts().find("career.trm"), std::string::npos);
}

}  // namespace
