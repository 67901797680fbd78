// Team and competition selection: the key table by mode, list takes and the
// team leagues of the shipped database.
#include "tm_fixture.h"

namespace {

using namespace tmtest;

TEST_F(SeasonTest, SelectionTakesTheRowOfTheKeyByMode) {
  TM::TeamSelect* s = TM::TeamSelect::instance();
  struct Case {
    std::int32_t key, mode, value, script, block;
  };
  const Case cases[] = {{14, 1, 21, 1, 1}, {14, 3, 21, 1, 1}, {14, 2, 1, 1, 1}, {223, 3, 68, 18, 1},
                        {210, 1, 55, 5, 2}, {189, 2, 17, 17, 0}};
  for (const Case& c : cases) {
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

TEST_F(SeasonTest, TakesReadTheFirstTheLastOrFromAPosition) {
  TM::TeamSelect* s = TM::TeamSelect::instance();
  std::vector<std::int32_t> twenty;
  for (int i = 0; i < 20; ++i) twenty.push_back(100 + i);
  s->setList(2, 20, twenty.data(), 13);
  struct Case {
    int count, type;
    std::vector<std::int32_t> ids;
  };
  const Case cases[] = {{3, 0, {100, 101, 102}}, {3, 1, {100, 101, 102}}, {3, 2, {117, 118, 119}},
                        {2, 3, {100, 101}},      {2, 8, {105, 106}},      {3, 21, {118, 119, 0}}};
  for (const Case& c : cases) {
    std::vector<std::int32_t> out(static_cast<std::size_t>(c.count), -1);
    s->take(2, c.count, c.type, out.data());
    EXPECT_EQ(out, c.ids) << "type " << c.type;
  }
  EXPECT_EQ(s->positionIn(2, 107), 7);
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
  s->buildLists();
  EXPECT_EQ(s->list(0).count, 20);
  EXPECT_EQ(s->list(3).count, 20);
  EXPECT_EQ(s->list(6).count, 16);
  EXPECT_EQ(s->list(6).teams[12], 691);
  for (int i = 0; i < s->list(1).count; ++i) EXPECT_EQ(s->mapId(s->list(1).teams[i]), 14);
}

}  // namespace
