// A computer-against-computer match played again from its recorded command
// stream: the first run records every frame a tick marker executes (the
// control slots and the seed before the kick-off, then each tick's commands),
// the second starts from other generator states and pushes the recorded
// frames back in front of their markers. Both write the state hash of every
// tick; they must be one sequence, and where they part the test names the
// tick and the parts of the state that differ.
#include "stream_match.h"
#include "teamai/passassist.h"
#include "teamai/sniper.h"

namespace matchtest {
namespace {

class ReplayStreamTest : public StreamMatch {
 protected:
  // Two periods of 20 clock seconds.
  static constexpr int kHalfSeconds = 20;

  TickHashes play(bool replay, std::uint32_t seed, std::size_t ticks = SIZE_MAX) {
    return StreamMatch::play(replay, seed, kHalfSeconds, ticks);
  }
};

TEST_F(ReplayStreamTest, ARecordedCommandStreamPlaysTheSameMatchAgain) {
  recorded().clear();
  aicmdframes::record(keepFrame);
  const TickHashes first = play(false, 7);
  aicmdframes::stop();
  ASSERT_TRUE((g_clock.flags & CLOCK_PERIOD_END) != 0) << "the match did not reach its final whistle";
  // One frame per marker: the kick-off's with the slots and the seed, then one per tick.
  ASSERT_GT(recorded().size(), first.parts.size());
  ASSERT_EQ(recorded().front().size(), 21u);
  EXPECT_EQ(recorded().front().back().type, AICMD_SEED);
  // Two periods of play with their kick-offs and whistles.
  ASSERT_GT(first.parts.size(), 2u * kHalfSeconds * 50);

  // The replay starts from other generator states: only the stream's seed
  // command can put them back.
  restart();
  MATH_seedSimRandom(0x5EED);
  MATH_seedRandom(0x5EED);
  const TickHashes again = play(true, 0);
  EXPECT_EQ(firstDifference(first, again), "");

  // A stream whose seed command says another seed plays another match from
  // the first tick, and the comparison names the generators.
  restart();
  BYTES_writeLE(recorded().front().back().payload.data(), 8, 4);
  const TickHashes other = play(true, 0, 10);
  ASSERT_EQ(other.parts.size(), 10u);
  const std::string where = firstDifference(first, other);
  EXPECT_EQ(where.rfind("frame " + std::to_string(first.frames.front()) + ":", 0), 0u) << where;
  EXPECT_NE(where.find(" random"), std::string::npos) << where;
}

// What a person did in one match does not open the next one in the same
// process: the power gauges' kind, sniper mode and the addressed receiver of a
// lead pass start as in a fresh process, so the first ticks hash alike.
TEST_F(ReplayStreamTest, AMatchOpensAlikeAfterAnother) {
  const TickHashes fresh = play(false, 7, 5);
  ASSERT_EQ(fresh.parts.size(), 5u);
  USERACTION_setGaugeKind(0, 4);
  USERACTION_setGaugeKind(1, 1);
  SNIPER_begin(g_teams[0].players[9]);
  ASSERT_TRUE(SNIPER_isActive());
  PASSASSIST_setAddressedReceiver(g_teams[0].players[7]);
  restart();
  const TickHashes after = play(false, 7, 5);
  EXPECT_EQ(firstDifference(fresh, after), "");
}

}  // namespace
}  // namespace matchtest
