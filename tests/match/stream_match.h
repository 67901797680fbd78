// A match played from its kick-off commands to the final whistle as the game
// flow steps it, writing the state hash of every tick, and played again from
// the command stream it recorded: the first run keeps every frame a tick
// marker executes (the control slots and the seed before the kick-off, then
// each tick's commands), a replay pushes the recorded frames back in front of
// their markers and nothing else. Where two runs part, firstDifference names
// the tick and the parts of the state that differ.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "common/aicmd_frames.h"
#include "frontend/fe_ingame.h"
#include "match/statehash.h"
#include "platform/wstr.h"
#include "match_fixture.h"

namespace matchtest {

struct TickHashes {
  std::vector<std::int32_t> frames;
  std::vector<std::vector<StateHashPart>> parts;
};

// Where two runs part: empty when they are one sequence.
inline std::string firstDifference(const TickHashes& a, const TickHashes& b) {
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

class StreamMatch : public MatchEnvironment {
 protected:
  static constexpr int kMostSteps = 20000;

  static std::vector<aicmdframes::Frame>& recorded() {
    static std::vector<aicmdframes::Frame> frames;
    return frames;
  }
  static void keepFrame(const aicmdframes::Frame& frame) { recorded().push_back(frame); }

  // What the game flow pushes before the kick-off of a computer-against-
  // computer match: every control slot to no side, then the seed; the marker
  // runs them before MATCH_start.
  static void pushComputerKickOff(std::uint32_t seed) {
    for (std::uint32_t slot = 0; slot < 20; ++slot) {
      std::uint8_t payload[16] = {};
      BYTES_writeLE(payload, slot, 4);
      BYTES_writeLE(payload + 4, 2, 4);
      ASSERT_TRUE(AICMD_push(AICMD_CONTROL_SLOT, payload, sizeof payload));
    }
    pushSeed(seed);
  }
  static void pushSeed(std::uint32_t seed) {
    std::uint8_t bytes[4];
    BYTES_writeLE(bytes, seed, 4);
    ASSERT_TRUE(AICMD_push(AICMD_SEED, bytes, 4));
  }

  // The commands of a recording run before its kick-off.
  virtual void pushKickOff(std::uint32_t seed) { pushComputerKickOff(seed); }
  // Each step of either run, just before the tick.
  virtual void beforeStep(bool /*replay*/) {}

  // The recorded frame the next marker executes, once per marker.
  void feedRecordedFrame() {
    const std::int32_t next = AICMD_markerCount();
    if (next == fed_ || next >= static_cast<std::int32_t>(recorded().size())) return;
    fed_ = next;
    for (const aicmdframes::Command& c : recorded()[static_cast<std::size_t>(next)])
      ASSERT_TRUE(AICMD_push(c.type, c.payload.empty() ? nullptr : c.payload.data(),
                             static_cast<std::uint32_t>(c.payload.size())));
  }

  // The match of two periods of `halfSeconds` clock seconds (or at most
  // `ticks` ticks), as the game flow steps it: the director, then one tick; a
  // period that ends makes way for the next, and the match is decided at the
  // last period's whistle. With `replay` every marker first gets its recorded
  // frame, and nothing else is pushed.
  TickHashes play(bool replay, std::uint32_t seed, int halfSeconds, std::size_t ticks = SIZE_MAX) {
    TickHashes out;
    CONFIG_setInt("HALF_SECONDS", halfSeconds);
    initMatch();
    fed_ = -1;
    if (replay) {
      feedRecordedFrame();
    } else {
      pushKickOff(seed);
    }
    AICMD_push(AICMD_TICK, nullptr, 0);
    CHOREO_init();
    FE_registerPauseListener();  // the in-match menus answer as the game flow's do
    MATCHEVENT_registerCoreListeners();
    MATCH_start();
    AiAUDIO_init();
    MATCH_startPeriod();
    for (int i = 0; i < kMostSteps && out.parts.size() < ticks; ++i) {
      if (replay) feedRecordedFrame();
      const std::int32_t before = g_clock.frameCounter;
      CHOREO_update(1);
      beforeStep(replay);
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

}  // namespace matchtest
