// Team and competition selection: the key table by mode, list takes and the
// team leagues of the shipped database.
#include <set>

#include "tm_fixture.h"

namespace {

using namespace tmtest;

// The same key can lead to different rows by mode: key 14 gives 21 in modes 1 and 3 but 1 in mode
// 2. select returns the row's value and leaves the script and block in the singleton, so each case
// overwrites the state of the one before it.
TEST_F(SeasonTest, SelectionTakesTheRowOfTheKeyByMode) {
  TM::TeamSelect* s = TM::TeamSelect::instance();
  struct Case {
    std::int32_t key, mode, value, script, block;
  };
  const Case cases[] = {{14, 1, 21, 1, 1}, {14, 3, 21, 1, 1}, {14, 2, 1, 1, 1}, {223, 3, 68, 18, 1},
                        {210, 1, 55, 5, 2}, {189, 2, 17, 17, 0}};
  for (const Case& c : cases) {
    // The country comes back through the pointer; in these rows it equals the script index, hence
    // the same expectation for both.
    std::int32_t country = 0;
    EXPECT_EQ(s->select(c.key, c.mode, &country), c.value) << c.key << "/" << c.mode;
    EXPECT_EQ(s->scriptIndex(), c.script);
    EXPECT_EQ(country, c.script);
    EXPECT_EQ(s->blockIndex(), c.block);
  }
  EXPECT_EQ(s->select(14, 4), 0);   // practice selects nothing
  EXPECT_EQ(s->select(999, 1), 0);  // no such key
  EXPECT_EQ(TM::competitionIdOf(1, 5), 202);
  EXPECT_EQ(TM::competitionIdOf(15, 1), 0);
}

// The text and the number are separate results: 201 in round 3 and 224 in round 2 share text 8210
// and differ only in the number. An unknown competition such as 999 gets text 5222 and number 0,
// as does 201 in round 7.
TEST(RoundNames, CupRoundsNameTheirTextAndNumber) {
  struct Case {
    std::int32_t competition;
    int round;
    std::int32_t text, number;
  };
  const Case cases[] = {{201, 3, 8210, 3}, {202, 6, 8636, 0}, {224, 2, 8210, 2}, {209, 0, 8636, 0},
                        {215, 1, 10280, 1}, {222, 1, 10280, 0}, {223, 0, 2095, 0}, {207, 0, 5222, 0},
                        {201, 7, 5222, 0}, {999, 0, 5222, 0}};
  for (const Case& c : cases) {
    // Starts at -1, so an expected 0 shows that roundName wrote the number and did not just leave
    // it alone.
    std::int32_t number = -1;
    EXPECT_EQ(TM::TeamSelect::roundName(c.competition, c.round, &number), c.text) << c.competition << "/" << c.round;
    EXPECT_EQ(number, c.number) << c.competition << "/" << c.round;
  }
}

TEST_F(SeasonTest, TakesReadTheFirstTheLastOrFromAPosition) {
  TM::TeamSelect* s = TM::TeamSelect::instance();
  std::vector<std::int32_t> twenty;
  for (int i = 0; i < 20; ++i) twenty.push_back(100 + i);
  // List 2 holds the ids 100 to 119, so an id minus 100 is its index in the list.
  s->setList(2, 20, twenty.data(), 13);
  struct Case {
    int count, type;
    std::vector<std::int32_t> ids;
  };
  // Type 2 takes the tail: 3 of 20 start at index 17. From 3 upwards the start is the type minus
  // 3, so type 8 begins at index 5 and type 21 at index 18, where only two teams are left and the
  // third place becomes 0.
  const Case cases[] = {{3, 0, {100, 101, 102}}, {3, 1, {100, 101, 102}}, {3, 2, {117, 118, 119}},
                        {2, 3, {100, 101}},      {2, 8, {105, 106}},      {3, 21, {118, 119, 0}}};
  for (const Case& c : cases) {
    // Filled with -1 so that a 0 past the end of the list must have been written by take.
    std::vector<std::int32_t> out(static_cast<std::size_t>(c.count), -1);
    s->take(2, c.count, c.type, out.data());
    EXPECT_EQ(out, c.ids) << "type " << c.type;
  }
  EXPECT_EQ(s->positionIn(2, 107), 7);
  // Id 7 is not in the list. The answer 0 is also the index of the first team, so a caller can't
  // tell the two apart from the result alone.
  EXPECT_EQ(s->positionIn(2, 7), 0);
}

TEST_F(SeasonTest, TeamsMapToTheirLeagueOr402) {
  openShipped();
  TM::TeamSelect* s = TM::TeamSelect::instance();
  EXPECT_EQ(s->mapId(1), 13);     // a first-division club
  EXPECT_EQ(s->mapId(820), 1);    // a fixed club of league 1
  EXPECT_EQ(s->mapId(696), 78);   // a national team
  EXPECT_EQ(s->mapId(99999), 402);
  // The lists of a country come from its leagues; list 6 is the fixed cup list.
  s->select(13, 1);
  // buildLists works from the selected row, so select has to come first.
  s->buildLists();
  EXPECT_EQ(s->list(0).count, 20);
  EXPECT_EQ(s->list(3).count, 20);
  EXPECT_EQ(s->list(6).count, 16);
  EXPECT_EQ(s->list(6).teams[12], 691);
  for (int i = 0; i < s->list(1).count; ++i) EXPECT_EQ(s->mapId(s->list(1).teams[i]), 14);
}

}  // namespace

namespace {

using namespace tmtest;

TEST_F(SeasonTest, EuropeanEntrantsAreTheQualifiersThenEachOtherTopLeaguesDrawnTeams) {
  TM::TeamSelect* s = TM::TeamSelect::instance();
  s->select(13, 2);  // a career in country 1: its top league sends no default teams
  const std::uint32_t seeds[6] = {3, 1, 4, 1, 5, 9};
  TM::Random::instance()->seed(0, seeds);
  const std::int32_t qualifiers[4] = {1, 11, 9, 13};
  s->setEuropeanEntrants(qualifiers, 4);
  EXPECT_EQ(s->list(4).count, 40);
  EXPECT_EQ(s->list(5).count, 48);
  // Each swap costs two draws, so a league costs 32 and the fourteen cost 448. A change in the
  // number of draws would shift everything drawn later from stream 0.
  EXPECT_EQ(TM::Random::instance()->drawCount(0), 14u * 32u);  // 16 swaps for each of 14 other leagues
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(s->list(4).teams[i], qualifiers[i]);
    EXPECT_EQ(s->list(5).teams[i], qualifiers[i]);
  }
  // Next come the French league's three (of its eight), the same three at the head of both lists.
  const std::set<std::int32_t> french = {66, 59, 69, 57, 219, 64, 73};
  // Indexes 4 to 6 come straight after the four qualifiers at 0 to 3.
  for (int i = 4; i < 7; ++i) {
    EXPECT_TRUE(french.count(s->list(4).teams[i])) << i;
    EXPECT_EQ(s->list(4).teams[i], s->list(5).teams[i]);
  }
  // The same seed draws the same entrants.
  std::vector<std::int32_t> first(s->list(4).teams, s->list(4).teams + 40);
  // Seeding again puts stream 0 back at its start; without it the second run would go on from
  // where the first stopped and draw other teams.
  TM::Random::instance()->seed(0, seeds);
  s->setEuropeanEntrants(qualifiers, 4);
  EXPECT_EQ(std::vector<std::int32_t>(s->list(4).teams, s->list(4).teams + 40), first);
}

TEST_F(SeasonTest, TheSelectionSurvivesItsSavedAreaAndRefusesABadOne) {
  openShipped();
  TM::TeamSelect* s = TM::TeamSelect::instance();
  s->select(16, 1);
  s->buildLists();
  s->setCompetition(0, 0);
  // The 0xEE filling keeps a byte that save leaves out from passing as a zero.
  std::vector<std::uint8_t> area(TM::TeamSelect::SAVE_SIZE, 0xEE);
  s->save(area.data());
  const std::vector<std::int32_t> teams(s->list(1).teams, s->list(1).teams + s->list(1).count);
  // The live selection and list 1 are replaced before the restore, so the values checked below can
  // only come from the saved area.
  s->clear();
  s->select(13, 3);
  s->setList(1, 1, teams.data(), 0);
  ASSERT_TRUE(s->restore(area.data()));
  EXPECT_EQ(s->key(), 16);
  EXPECT_EQ(s->mode(), 1);
  EXPECT_EQ(s->scriptIndex(), 2);
  EXPECT_EQ(s->competitionInSlot(0), 16);
  EXPECT_EQ(std::vector<std::int32_t>(s->list(1).teams, s->list(1).teams + s->list(1).count), teams);
  // Restored lists are not rebuilt.
  s->setList(0, 1, teams.data(), 0);
  // List 0 was just cut to one team; a rebuild would bring back its full league, so a count of 1
  // shows that the lists were left as they were.
  s->buildLists();
  EXPECT_EQ(s->list(0).count, 1);
  // A list count beyond 100 is refused before anything changes.
  std::vector<std::uint8_t> bad = area;
  bad[60 + 406 * 2 + 5] = 101;
  // Key 13 differs from the 16 held in the area, so finding 13 after the refusal shows that the
  // key was not touched.
  s->select(13, 3);
  EXPECT_FALSE(s->restore(bad.data()));
  EXPECT_EQ(s->key(), 13);
}

TEST_F(SeasonTest, RandomTeamsComeFromTheLeagueOrItsGroup) {
  openShipped();
  TM::TeamSelect* s = TM::TeamSelect::instance();
  MATH_seedRandom(3);
  const std::set<std::int32_t> group = {14, 60, 61};
  int own = 0;
  for (int i = 0; i < 200; ++i) {
    const std::int32_t team = s->randomTeamNear(60);
    ASSERT_NE(team, 0);
    const std::int32_t league = s->mapId(team);
    EXPECT_TRUE(group.count(league)) << league;
    own += league == 60;
  }
  // More than 50 of the 200 picks must be from league 60 itself, but not all of them, so the other
  // leagues of the group have to turn up as well.
  EXPECT_GT(own, 50);
  EXPECT_LT(own, 200);
  EXPECT_EQ(s->randomTeamNear(999), 0);
}

}  // namespace
