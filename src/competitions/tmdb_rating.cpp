// A player's match rating and the card helpers (see the header).
#include "competitions/tmdb_rating.h"

#include <algorithm>

namespace TM {

namespace {

// Category of each counter by group.
constexpr std::int8_t kCategory[4][RatingRecord::kCounters] = {
    {0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 0, 0, 0, 3, 3, 3, 3},
    {0, 0, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 0, 0, 0, 2, 2, 2},
    {0, 0, 2, 2, 2, 2, 2, 2, 2, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1},
    {0, 0, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 0, 0, 0, 0, 0, 0, 0},
};

// Divisor by category (rows) and group (columns); -1 where a group has no such category.
constexpr std::int32_t kDivisor[4][4] = {
    {17, 15, 25, 31},
    {10, 30, 12, -1},
    {21, 12, 23, -1},
    {12, -1, -1, 43},
};

// Category weights in hundredths: 0.8, 0.1, 0.06, 0.04.
constexpr std::int32_t kWeight[4] = {80, 10, 6, 4};

// A linear rule: factor x x, plus bonus when x is above 15.
constexpr std::int32_t linear(std::int32_t x, std::int32_t factor, std::int32_t bonus) {
  // The bonus starts at 16: with factor 4 and bonus 10, 15 gives 60 and 16 gives 74. A negative
  // factor and bonus make a penalty.
  return factor * x + (x > 15 ? bonus : 0);
}

// The attribute is a card index, where 1 to 18 follow kCardAttributes, and the weight is in
// hundredths. Each row's weights add up to 100, which keeps the result on the attributes' own
// scale.
struct Weighted {
  int attribute;
  std::int32_t weight;
};

// The attribute rows of the card rating (row 5 is never chosen).
constexpr Weighted kRow0[] = {{30, 40}, {11, 40}, {12, 20}};
// Rows 1 to 4 all give 60 hundredths to tackling (17) and marking (8) and differ in how they share
// out the rest.
constexpr Weighted kRow1[] = {{17, 30}, {8, 30}, {6, 10}, {10, 10}, {4, 20}};
constexpr Weighted kRow2[] = {{17, 30}, {8, 30}, {4, 20}, {10, 10}, {7, 10}};
constexpr Weighted kRow3[] = {{17, 30}, {8, 30}, {6, 10}, {4, 20}, {7, 10}};
constexpr Weighted kRow4[] = {{17, 30}, {8, 30}, {6, 20}, {4, 10}, {7, 10}};
// Rows 6 and 7 give 60 hundredths to shot accuracy (13) and shot power (14).
constexpr Weighted kRow6[] = {{4, 10}, {5, 10}, {13, 30}, {14, 30}, {6, 20}};
constexpr Weighted kRow7[] = {{4, 20}, {5, 10}, {13, 30}, {14, 30}, {6, 10}};
constexpr Weighted kRow8[] = {{4, 20}, {5, 10}, {7, 10}, {10, 30}, {6, 10}, {17, 20}};

// Divides once after summing, so only one fraction is lost: 80, 70 and 61 in row 0 give 7220 / 100
// = 72.
template <std::size_t N>
std::int32_t weighted(const Weighted (&row)[N], const std::int32_t* a) {
  std::int32_t sum = 0;
  for (const Weighted& w : row) sum += a[w.attribute] * w.weight;
  return std::min<std::int32_t>(100, sum / 100);
}

}  // namespace

// Turns a raw counter into points, which may be negative; rate() adds them up by category before
// any weighting.
std::int32_t ratingRuleScore(int index, std::int32_t x) {
  switch (index) {
    case 0: return x == 1 ? 10 : (x == 2 ? 5 : -1);
    case 1:
      if (x < 30) return 30;
      if (x < 45) return 10;
      if (x < 75) return 20;
      if (x == 75) return 30;
      return x <= 90 ? 0 : 35;
    case 2: return x < 1 ? 0 : x == 1 ? 4 : x == 2 ? 8 : x == 3 ? 15 : 20;
    case 3: return linear(x, 1, 5);
    case 4: return linear(x, 4, 10);
    case 5: return linear(x, -1, -5);
    case 6: return x < 1 ? 0 : x == 1 ? 1 : x == 2 ? 4 : x == 3 ? 6 : 16;
    case 7: return linear(x, 1, 3);
    case 8: return linear(x, 3, 10);
    case 9: return linear(x, -1, -5);
    case 10:
      if (x < 30) return 0;
      if (x < 60) return 5;
      if (x < 120) return 10;
      return x == 120 ? 0 : 15;
    case 11: return linear(x, 2, 5);
    case 12: return linear(x, 4, 10);
    case 13: return linear(x, 2, 10);
    case 14: return linear(x, 1, 5);
    case 15: return linear(x, 2, 10);
    // The first 3 fouls are free, but from the fourth on all of them count: 4 give -4, and 16 give
    // -16 - 15 = -31.
    case 16: return x <= 3 ? 0 : (x <= 15 ? -x : -x - 15);
    case 17: return x == 1 ? 1 : (x == 2 ? 20 : 0);
    case 18: return x == 1 ? 35 : 0;
    case 19: return linear(x, 2, 5);
    // Up to 3 goals against cost 1 point each, more cost 2 each, and from 9 on another 10 are
    // taken off: 4 give -8, 9 give -28.
    case 20: return ((x >= 1 && x <= 3) ? -x : -2 * x) - (x > 8 ? 10 : 0);
    case 21: return x <= 0 ? 0 : (x <= 15 ? 2 * x : 20);
    default: return 0;
  }
}

// Player and side must both still be -1, so a second call changes nothing.
void RatingRecord::start(std::int32_t player, std::int32_t sideIndex, std::int32_t positionGroup) {
  if (playerId != -1 || side != -1) return;
  playerId = player;
  side = sideIndex;
  group = positionGroup;
}

// Values for one index accumulate before its rule is applied. As the rules have steps, this can
// score differently from rating each value alone.
void RatingRecord::add(int index, std::int32_t value) {
  if (index >= 0 && index < kCounters) counters[index] += value;
}

// For group 0, a category 0 sum of 40 gives 40 / 17 rounded up = 3, times 80 = 240; a category 1
// sum of 25 gives 3 times 10 = 30. The total of 270 returns 2. An unknown group is rated as group
// 0.
std::int32_t RatingRecord::rate() const {
  const int g = group >= 0 && group < 4 ? group : 0;
  std::int32_t sums[4] = {};
  // All the counters are scored, even those nobody filled, since a rule may give points for 0:
  // rule 0 then gives -1.
  for (int i = 0; i < kCounters; ++i) sums[kCategory[g][i]] += ratingRuleScore(i, counters[i]);
  std::int32_t total = 0;
  for (int c = 0; c < 4; ++c) {
    const std::int32_t d = kDivisor[c][g];
    // A negative sum counts nothing; a positive one is divided rounding up.
    if (sums[c] <= 0 || d <= 0) continue;
    const std::int32_t scaled = sums[c] / d + (sums[c] % d != 0 ? 1 : 0);
    total += scaled * kWeight[c];
  }
  // The weights are in hundredths and are divided out once at the end, so the parts of a point
  // from several categories can add up.
  return total / 100;
}

// This numbering runs from 1 to 4 and differs from RatingRecord::group, so the two can't be
// exchanged.
std::int32_t positionGroup(std::int32_t position) {
  if (position == 0) return 1;
  if (position >= 1 && position <= 8) return 2;
  if (position >= 26 && position <= 31) return 4;
  return 3;
}

// A position outside 0..31 matches no row and stores 0, overwriting attribute 0 all the same.
std::int32_t attributeRating(std::int32_t position, std::int32_t* a) {
  std::int32_t r = 0;
  if (position == 0) r = weighted(kRow0, a);
  else if (position == 1) r = weighted(kRow1, a);
  else if (position == 2 || position == 8) r = weighted(kRow2, a);
  else if (position == 3 || position == 7) r = weighted(kRow3, a);
  else if (position >= 4 && position <= 6) r = weighted(kRow4, a);
  else if (position >= 9 && position <= 25) r = weighted(kRow8, a);
  else if (position >= 26 && position <= 28) r = weighted(kRow7, a);
  else if (position >= 29 && position <= 31) r = weighted(kRow6, a);
  a[0] = r;
  return r;
}

void compositeRatings(std::int32_t* a) {
  // Each term is cut to a whole number before adding, so four attributes of 55 give 16 + 11 + 16 +
  // 11 = 54. Merging the divisions would change results.
  a[24] = std::min<std::int32_t>(100, a[16] * 30 / 100 + a[15] * 20 / 100 + a[9] * 30 / 100 + a[2] * 20 / 100);
  // The split terms matter for the same reason: a[2] at 55 adds 16 + 5 = 21, where a single 40
  // percent would add 22.
  a[25] = std::min<std::int32_t>(
      100, a[9] * 30 / 100 + 2 * (a[3] * 10 / 100) + a[1] * 10 / 100 + a[2] * 30 / 100 + a[2] * 10 / 100);
}

// The tests run from the highest position down, so each needs just its lower bound, and a negative
// position ends at v[0]. Position 27 with v[3] at 85 gives 0.85.
float positionWeight(std::int32_t position, const std::int32_t* v) {
  std::int32_t w = 0;
  if (position > 32) w = 0;
  else if (position == 32) w = v[5];
  else if (position >= 29) w = v[4];
  else if (position >= 26) w = v[3];
  else if (position >= 9) w = v[2];
  else if (position >= 1) w = v[1];
  else w = v[0];
  return static_cast<float>(w) * 0.01f;
}

// The result points into the caller's array, and sorting moves entries, so pointers taken earlier
// may now show another player. Entries with equal ratings have no fixed order.
const SquadEntry* squadEntryAtPlace(SquadEntry* entries, int count, int place) {
  if (count <= 0) return nullptr;
  std::sort(entries, entries + count, [](const SquadEntry& x, const SquadEntry& y) { return x.overall > y.overall; });
  return &entries[place >= 0 && place < count ? place : 0];
}

// The fallback looks like a match, so a caller that must know whether the player is listed has to
// compare playerId.
const SquadEntry* squadEntryOf(const SquadEntry* entries, int count, std::int32_t playerId) {
  if (count <= 0) return nullptr;
  for (int i = 0; i < count; ++i)
    if (entries[i].playerId == playerId) return &entries[i];
  return &entries[0];
}

}  // namespace TM
