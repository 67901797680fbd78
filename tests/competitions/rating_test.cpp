// The match rating rules and the card helpers.
#include <gtest/gtest.h>

#include "competitions/tmdb_rating.h"

namespace {

// Calls ratingRuleScore directly, without a RatingRecord, so a wrong band shows up here and not as
// an odd final rating.
TEST(RatingRules, EachRuleScoresItsBands) {
  struct Case {
    int index;
    std::int32_t x;
    std::int32_t score;
  };
  // Inputs sit on both sides of a band's edge, and the bands need not rise with the counter:
  // counter 1 scores 30 at 29, 10 at 30, 30 again at 75 and 0 at 76.
  const Case cases[] = {
      {0, 0, -1},  {0, 1, 10},   {0, 2, 5},    {0, 3, -1},   {1, 0, 30},    {1, 29, 30},  {1, 30, 10},
      {1, 45, 20}, {1, 74, 20},  {1, 75, 30},  {1, 76, 0},   {1, 90, 0},    {1, 91, 35},  {2, 3, 15},
      {2, 9, 20},  {3, 15, 15},  {3, 16, 21},  {4, 16, 74},  {5, 15, -15},  {5, 16, -21}, {6, 4, 16},
      {8, 16, 58}, {9, 16, -21}, {10, 29, 0},  {10, 30, 5},  {10, 60, 10},  {10, 119, 10}, {10, 120, 0},
      {10, 121, 15}, {13, 16, 42}, {16, 3, 0}, {16, 4, -4}, {16, 16, -31}, {17, 1, 1},   {17, 2, 20},
      {17, 3, 0},  {18, 1, 35},  {18, 2, 0},   {20, 0, 0},   {20, 3, -3},   {20, 4, -8},  {20, 8, -16},
      {20, 9, -28}, {21, 0, 0},  {21, 15, 30}, {21, 16, 20}, {22, 50, 0},   {23, 5, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TM::ratingRuleScore(c.index, c.x), c.score) << "counter " << c.index << " at " << c.x;
}

TEST(RatingRules, AnIdlePlayerScoresOnlyTheAppearanceAndMinuteRules) {
  // -1 + 30 in category 0, divided by the group's divisor rounding up, times 0.8.
  const std::int32_t expected[4] = {1, 1, 1, 0};
  // The rating is cut to a whole number. For group 0, 29 / 17 rounds up to 2 and 1.6 becomes 1;
  // for group 3 the quotient is 1, so 0.8 becomes 0.
  for (int group = 0; group < 4; ++group) {
    TM::RatingRecord r;
    r.start(7, 1, group);
    EXPECT_EQ(r.rate(), expected[group]) << "group " << group;
  }
}

TEST(RatingRules, StartSetsThePlayerOnceAndAddAccumulates) {
  TM::RatingRecord r;
  EXPECT_EQ(r.playerId, -1);
  EXPECT_EQ(r.side, -1);
  r.start(12, 0, 0);
  // The second start must change nothing: player, side and group all stay as the first call set
  // them.
  r.start(99, 1, 3);
  EXPECT_EQ(r.playerId, 12);
  EXPECT_EQ(r.side, 0);
  EXPECT_EQ(r.group, 0);
  r.add(14, 1);
  r.add(14, 2);
  // An add at index 40 must leave counter 14 at its 1 + 2 = 3.
  r.add(40, 9);
  EXPECT_EQ(r.counters[14], 3);
}

TEST(RatingRules, AStrikersMatchIsRatedFromAllFourCategories) {
  TM::RatingRecord r;
  r.start(1, 0, 0);
  // Pairs of counter index and amount, fed through add as a match would build them up.
  const std::int32_t inputs[][2] = {{0, 1},  {1, 90}, {2, 2},  {3, 4},  {4, 3},  {5, 1},  {6, 1},
                                    {7, 20}, {8, 15}, {9, 5},  {10, 70}, {11, 2}, {12, 1}, {14, 1}, {20, 1}};
  for (const auto& in : inputs) r.add(in[0], in[1]);
  // Category 0: 33 / 17 -> 2; 1: 74 / 10 -> 8; 2: 9 / 21 -> 1; 3: -1 -> 0.
  EXPECT_EQ(r.rate(), (2 * 80 + 8 * 10 + 1 * 6) / 100);
}

TEST(RatingRules, ANegativeCategoryCountsNothing) {
  // Midfield: category 0 sums 10 + 35 + 23 = 68 -> 5 x 0.8 = 4; category 1
  // sums -35 - 55 = -90, which would take a whole point off if it counted.
  TM::RatingRecord r;
  // Counter 1 at 95 falls in the band above 90 minutes and gives the 35; counters 5 and 16 give
  // the -35 and -55.
  r.start(3, 0, 1);
  r.add(0, 1);
  r.add(1, 95);
  r.add(7, 20);
  r.add(5, 30);
  r.add(16, 40);
  EXPECT_EQ(r.rate(), 4);
}

// positionGroup numbers its groups from 1 to 4, whereas the records above are started with groups
// 0 to 3. Weights are hundredths of the six values and split finer than the groups: positions 28
// and 29 share group 4 but take the fourth and fifth value. Position 32 returns to group 3 with
// the sixth value, and 33 weighs nothing.
TEST(CardHelpers, PositionGroupsAndWeightsFollowThePositionClasses) {
  const std::int32_t values[6] = {1, 2, 3, 4, 5, 6};
  struct Case {
    std::int32_t position;
    std::int32_t group;
    float weight;
  };
  const Case cases[] = {{0, 1, 0.01f},  {1, 2, 0.02f},  {8, 2, 0.02f},  {9, 3, 0.03f}, {25, 3, 0.03f},
                        {26, 4, 0.04f}, {28, 4, 0.04f}, {29, 4, 0.05f}, {31, 4, 0.05f}, {32, 3, 0.06f},
                        {33, 3, 0.0f}};
  for (const Case& c : cases) {
    EXPECT_EQ(TM::positionGroup(c.position), c.group) << c.position;
    EXPECT_FLOAT_EQ(TM::positionWeight(c.position, values), c.weight) << c.position;
  }
}

TEST(CardHelpers, AttributeRatingWeighsThePositionsRowAndCapsAt100) {
  std::int32_t a[32] = {};
  a[30] = 80;
  a[11] = 60;
  a[12] = 50;
  EXPECT_EQ(TM::attributeRating(0, a), 66);
  // The rating is also written to element 0, so the call changes the caller's array.
  EXPECT_EQ(a[0], 66);
  // Forward rows: 4 x 0.1 + 5 x 0.1 + 13 x 0.3 + 14 x 0.3 + 6 x 0.2.
  std::int32_t f[32] = {};
  f[4] = 50, f[5] = 60, f[13] = 70, f[14] = 90, f[6] = 40;
  EXPECT_EQ(TM::attributeRating(30, f), (500 + 600 + 2100 + 2700 + 800) / 100);
  // Position 27 moves a tenth of the weight from attribute 6 to attribute 4, which lifts the
  // result from 67 to 68.
  EXPECT_EQ(TM::attributeRating(27, f), (1000 + 600 + 2100 + 2700 + 400) / 100);
  std::int32_t big[32];
  for (std::int32_t& v : big) v = 200;
  EXPECT_EQ(TM::attributeRating(12, big), 100);
  // Position 32 rates 0 even with high attributes, so this 0 does not come from the cap.
  EXPECT_EQ(TM::attributeRating(32, big), 0);
}

TEST(CardHelpers, CompositesCutEachTerm) {
  std::int32_t a[32] = {};
  a[16] = 50, a[15] = 40, a[9] = 70, a[2] = 60, a[3] = 55, a[1] = 33;
  TM::compositeRatings(a);
  EXPECT_EQ(a[24], 15 + 8 + 21 + 12);
  // The terms sum to 58, with a tenth of the 33 counted as 3.
  EXPECT_EQ(a[25], 21 + 2 * 5 + 3 + 18 + 6);
  for (std::int32_t& v : a) v = 200;
  TM::compositeRatings(a);
  EXPECT_EQ(a[24], 100);
  EXPECT_EQ(a[25], 100);
}

TEST(CardHelpers, SquadEntriesByPlaceAndByPlayer) {
  TM::SquadEntry list[3] = {{1, 50}, {2, 80}, {3, 70}};
  // Places count from 0 in falling order of the second field: 80, 70, 50. A place outside the
  // list, such as 3 or -1, gives the first place.
  const std::int32_t byPlace[][2] = {{0, 2}, {1, 3}, {2, 1}, {3, 2}, {-1, 2}};
  for (const auto& c : byPlace) EXPECT_EQ(TM::squadEntryAtPlace(list, 3, c[0])->playerId, c[1]) << c[0];
  EXPECT_EQ(TM::squadEntryOf(list, 3, 3)->playerId, 3);
  // An unknown player gives the list's first element. It is compared with list[0] as it stands
  // now, so the check holds even if the lookups by place reorder the list.
  EXPECT_EQ(TM::squadEntryOf(list, 3, 9)->playerId, list[0].playerId);
  EXPECT_EQ(TM::squadEntryAtPlace(list, 0, 0), nullptr);
  EXPECT_EQ(TM::squadEntryOf(list, 0, 1), nullptr);
}

}  // namespace
