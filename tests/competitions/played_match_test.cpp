// A played match's minutes, morale and ratings per roster slot.
#include <gtest/gtest.h>

#include "competitions/tmdb_match.h"
#include "match/roster.h"
#include "match/stats.h"

namespace {

constexpr std::int32_t kFullTime = 5400;

// Side 0 slot 0 a starter, slot 1 a substitute; the logs empty.
class PlayedMatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    STATS_reset();
    for (int side = 0; side < 2; ++side)
      for (int slot = 0; slot < 2; ++slot) {
        MatchRoster::Slot* s = MATCHROSTER_getSlot(side, slot);
        s->playerId = 100 + 10 * side + slot;
        s->squadRole = slot == 0 ? 7 : ROSTER_SQUAD_SUBSTITUTE;
        s->matchPosition = slot == 0 ? 7 : ROSTER_NOT_ON_PITCH;
        s->positionIndex = 7;
      }
  }
  void TearDown() override { STATS_reset(); }

  static void substitute(int side, std::int32_t seconds, std::int32_t in, std::int32_t out) {
    SubstitutionEntry& e = g_statistics.substitutionLog[g_statistics.substitutionCount++];
    e.sideAndSeconds = (static_cast<std::uint32_t>(side) << 31) | static_cast<std::uint32_t>(seconds);
    e.inId = in;
    e.outId = out;
  }
  static void sendOff(int side, std::int32_t player, std::uint16_t seconds) {
    CardEntry& c = g_statistics.cardLog[g_statistics.cardCount++];
    c.flags = static_cast<std::uint8_t>(side | 2);
    c.playerId = player;
    c.seconds = seconds;
  }
};

TEST_F(PlayedMatchTest, MinutesRunFromComingOnToGoingOffOrTheRedCard) {
  struct Case {
    const char* what;
    void (*events)();
    int slot;
    std::int32_t minutes;
  };
  const Case cases[] = {
      {"a starter who plays throughout", [] {}, 0, 90},
      {"a substitute who never came on", [] {}, 1, 0},
      {"a substitute on for the last two seconds", [] { substitute(0, 5398, 101, 100); }, 1, 0},
      {"a substitute on at 50 minutes", [] { substitute(0, 3000, 101, 100); }, 1, 40},
      {"the starter he replaced", [] { substitute(0, 3000, 101, 100); }, 0, 50},
      {"a starter sent off", [] { sendOff(0, 100, 1830); }, 0, 30},
      {"a substitute sent off", [] { substitute(0, 3000, 101, 100), sendOff(0, 101, 4200); }, 1, 20},
      {"the other side's events", [] { substitute(1, 3000, 100, 110), sendOff(1, 100, 60); }, 0, 90},
  };
  for (const Case& c : cases) {
    STATS_reset();
    c.events();
    EXPECT_EQ(TM::TMMATCH_minutesPlayedAt(0, c.slot, kFullTime), c.minutes) << c.what;
  }
}

TEST_F(PlayedMatchTest, MoraleFollowsTheResultTheRatingAndTheStart) {
  struct Case {
    std::uint32_t own, other;
    std::int32_t rating;
    bool started;
    std::int32_t morale;
  };
  // Without a statistics row the stored morale is 75.
  const Case cases[] = {{2, 0, 10, true, 90}, {0, 1, 3, false, 60}, {1, 1, 8, true, 82},
                        {1, 1, 11, false, 72}, {3, 2, 5, true, 83}, {0, 0, 9, true, 83}};
  for (const Case& c : cases) {
    g_statistics.scores[0] = c.own;
    g_statistics.scores[1] = c.other;
    EXPECT_EQ(TM::TMMATCH_moraleAfterMatch(0, 100, c.rating, c.started), c.morale)
        << c.own << "-" << c.other << " rating " << c.rating;
  }
}

TEST_F(PlayedMatchTest, RatingsScoreTheSlotsMatchByItsPositionGroup) {
  TM::PlayerMatchRecord r;
  r.playerId = 100;
  r.minutesOnPitch = 90;
  PlayerStatistics counters{};
  g_statistics.scores[0] = g_statistics.scores[1] = 0;
  // Position 7, defence: appearance 10, 90 minutes 0 and the clean sheet's
  // point in category 0: 11 / 25 -> 1 x 0.8.
  EXPECT_EQ(TM::TMMATCH_playerRating(0, 0, r, counters), 0);
  // A forward (position 30, attack) with two goals from three shots on target
  // and his keeper's eight saves: category 0 = 10 + 8 + 3 + 12 = 33 -> 2;
  // category 2 the clean sheet's 1 -> 1; category 3 saves 16 -> 2.
  MATCHROSTER_getSlot(0, 0)->matchPosition = 30;
  g_statistics.sides[0].saves = 8;
  counters.goals = 2;
  r.shots = r.shotsOnTarget = 3;
  EXPECT_EQ(TM::TMMATCH_playerRating(0, 0, r, counters), (2 * 80 + 1 * 6 + 2 * 4) / 100);
  // With a rating flag, 20 passes of 25 and a goal conceded it rates higher:
  // category 0 = 5 + 8 + 3 + 12 = 28 -> 2; category 1 = 28 + 70 - 5 = 93
  // -> 10; category 2 = 0; category 3 = -1 + 16 = 15 -> 2.
  counters.flags = STATS_NO_PLANNED_SUB;
  r.passAttempts = 25;
  r.successfulPasses = 20;
  g_statistics.scores[1] = 1;
  EXPECT_EQ(TM::TMMATCH_playerRating(0, 0, r, counters), (2 * 80 + 10 * 10 + 2 * 4) / 100);
}

}  // namespace
