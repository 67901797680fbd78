// A computer-against-computer match played again from its recorded command
// stream: the first run records every frame a tick marker executes (the
// control slots and the seed before the kick-off, then each tick's commands),
// the second starts from other generator states and pushes the recorded
// frames back in front of their markers. Both write the state hash of every
// tick; they must be one sequence, and where they part the test names the
// tick and the parts of the state that differ.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "common/aicmd_frames.h"
#include "match/statehash.h"
#include "platform/wstr.h"
#include "match_fixture.h"

namespace matchtest {
namespace {

struct TickHashes {
  std::vector<std::int32_t> frames;
  std::vector<std::vector<StateHashPart>> parts;
};

std::vector<aicmdframes::Frame>& recorded() {
  static std::vector<aicmdframes::Frame> frames;
  return frames;
}

void keepFrame(const aicmdframes::Frame& frame) { recorded().push_back(frame); }

// Where two runs part: empty when they are one sequence.
std::string firstDifference(const TickHashes& a, const TickHashes& b) {
  for (std::size_t i = 0; i < a.parts.size() && i < b.parts.size(); ++i) {
    if (a.frames[i] != b.frames[i])
      return "tick " + std::to_string(i) + ": frame " + std::to_string(a.frames[i]) + " against " +
             std::to_string(b.frames[i]);
    std::string differing;
    for (std::size_t k = 0; k < a.parts[i].size() && k < b.parts[i].size(); ++k)
      if (a.parts[i][k].hash != b.parts[i][k].hash) differing += std::string(" ") + a.parts[i][k].name;
    if (!differing.empty()) return "frame " + std::to_string(a.frames[i]) + ":" + differing;
  }
  if (a.parts.size() != b.parts.size())
    return "one run ends after " + std::to_string(std::min(a.parts.size(), b.parts.size())) + " ticks of " +
           std::to_string(std::max(a.parts.size(), b.parts.size()));
  return "";
}

class ReplayStreamTest : public MatchEnvironment {
 protected:
  // Two periods of 20 clock seconds.
  static constexpr int kHalfSeconds = 20;
  static constexpr int kMostSteps = 20000;

  // What the game flow pushes before the kick-off of a computer-against-
  // computer match: every control slot to no side, then the seed; the marker
  // runs them before MATCH_start.
  static void pushKickOffCommands(std::uint32_t seed) {
    for (std::uint32_t slot = 0; slot < 20; ++slot) {
      std::uint8_t payload[16] = {};
      BYTES_writeLE(payload, slot, 4);
      BYTES_writeLE(payload + 4, 2, 4);
      ASSERT_TRUE(AICMD_push(AICMD_CONTROL_SLOT, payload, sizeof payload));
    }
    std::uint8_t bytes[4];
    BYTES_writeLE(bytes, seed, 4);
    ASSERT_TRUE(AICMD_push(AICMD_SEED, bytes, 4));
  }

  // The recorded frame the next marker executes, once per marker.
  void feedRecordedFrame() {
    const std::int32_t next = AICMD_markerCount();
    if (next == fed_ || next >= static_cast<std::int32_t>(recorded().size())) return;
    fed_ = next;
    for (const aicmdframes::Command& c : recorded()[static_cast<std::size_t>(next)])
      ASSERT_TRUE(AICMD_push(c.type, c.payload.empty() ? nullptr : c.payload.data(),
                             static_cast<std::uint32_t>(c.payload.size())));
  }

  // The match from its kick-off commands to the final whistle (or at most
  // `ticks` ticks), as the game flow steps it: the director, then one tick; a
  // period that ends makes way for the next, and the match is decided at the
  // last period's whistle. With `replay` every marker first gets its recorded
  // frame, and nothing else is pushed.
  TickHashes play(bool replay, std::uint32_t seed, std::size_t ticks = SIZE_MAX) {
    TickHashes out;
    CONFIG_setInt("HALF_SECONDS", kHalfSeconds);
    initMatch();
    fed_ = -1;
    if (replay) {
      feedRecordedFrame();
    } else {
      pushKickOffCommands(seed);
    }
    AICMD_push(AICMD_TICK, nullptr, 0);
    CHOREO_init();
    MATCHEVENT_registerCoreListeners();
    MATCH_start();
    AiAUDIO_init();
    MATCH_startPeriod();
    for (int i = 0; i < kMostSteps && out.parts.size() < ticks; ++i) {
      if (replay) feedRecordedFrame();
      const std::int32_t before = g_clock.frameCounter;
      CHOREO_update(1);
      MATCH_step(1 << 16);
      if (g_clock.frameCounter != before) {
        std::vector<StateHashPart> parts(MATCH_STATE_HASH_PARTS);
        parts.resize(static_cast<std::size_t>(MATCH_stateHashParts(parts.data(), MATCH_STATE_HASH_PARTS)));
        out.frames.push_back(g_clock.frameCounter);
        out.parts.push_back(parts);
      }
      if ((g_clock.flags & CLOCK_PERIOD_END) != 0) break;
      if ((g_clock.flags & CLOCK_MATCH_STOPPED) != 0 && (g_matchState.flags & MATCH_PRESENTATION_HOLD) == 0)
        MATCH_startPeriod();
    }
    return out;
  }

  // A fresh process state for the next run, as between two tests (the
  // recorded frames stay).
  void restart() {
    MatchEnvironment::TearDown();
    MatchEnvironment::SetUp();
  }

  void TearDown() override {
    aicmdframes::stop();
    recorded().clear();
    MatchEnvironment::TearDown();
  }

  std::int32_t fed_ = -1;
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

}  // namespace
}  // namespace matchtest
