// Shared by the camera tests: a configuration store, an empty event bus, the
// records cleared and a pitch of the shipped size, presets written by the
// data writer from a small source, and the camera initialised on them.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "match/ball.h"
#include "match/matchevent.h"
#include "match/pitch.h"
#include "match/records.h"
#include "match/rulesblock.h"
#include "platform/config.h"
#include "platform/mathutil.h"
#include "present/camera_closeup.h"
#include "present/camera_core.h"
#include "present/camera_presets.h"
#include "present/director.h"
#include "present/replay_interp.h"
#include "tools/camera_writer.h"

namespace camtest {

// The director's K value as a match starts it (-130), for the camera tests.
inline void resetKValue() { CHOREO_setKValue(-130); }

// Presets for the layer tests: relative offsets, one per name used.
inline std::string basicSource() {
  return "offset \"P\" -100 0 0 100 -1000 0 0 0 0 0 30 25 25000\n"
         "offset \"A\" -200 0 0 500 1000 0 0 0 0 0 50 25 25000\n"
         "offset \"Down\" -50 0 0 2000 0 0 0 0 0 0 30 25 25000\n"
         "offset \"Demo Main\" -130 0 0 800 -800 0 0 0 0 0 30 25 25000\n"
         "offset \"Demo Pos Goal\" -130 0 0 900 900 0 0 0 0 0 30 25 25000\n"
         "offset \"Mid\" -150 1 0 3000 0 0 0 0 0 0 40 25 25000\n";
}

inline std::vector<std::uint8_t> presetFile(const std::string& source) {
  std::vector<tools::CameraPresetSource> presets;
  std::string error;
  EXPECT_TRUE(tools::parseCameraSource(source, "test", &presets, &error)) << error;
  std::vector<std::uint8_t> bytes;
  EXPECT_TRUE(tools::writeCameraPresets(presets, &bytes, &error)) << error;
  return bytes;
}

inline void loadPresets(const std::string& source) {
  const std::vector<std::uint8_t> bytes = presetFile(source);
  CAM_onPresetFileLoaded(bytes.data(), static_cast<std::int32_t>(bytes.size()), "test.dat");
}

class CameraTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CONFIG_destroy();
    ASSERT_TRUE(CONFIG_create());
    // The shipped option levels: presets as built.
    CONFIG_setInt("OPTIONS/CAMERA_HEIGHT", 5);
    CONFIG_setInt("OPTIONS/CAMERA_ZOOM", 5);
    MATCHEVENT_clearAll();
    for (PlayerRecord& p : g_players) p = PlayerRecord{};
    for (TeamRecord& t : g_teams) t = TeamRecord{};
    g_matchState = MatchState{};
    g_ball.owner = g_ball.controllingPlayer = g_ball.lastOwner = nullptr;
    std::memset(g_ball.position, 0, sizeof g_ball.position);
    savedPitch_ = g_pitch;
    g_pitch.halfWidth = 1800.0f;
    g_pitch.halfLength = 2760.0f;
    resetKValue();
    snapBase_ = REPI_snapRequests();
    CAM_releasePresets();
    loadPresets(basicSource());
    MATH_seedSimRandom(7);
    events_.clear();
    for (int id : {CAM_EVENT_CUT, CAM_EVENT_TYPE_CHANGED, CAM_EVENT_CLOSEUP_ENDED}) MATCHEVENT_register(id, 0, onEvent);
    CAM_init();
  }

  void TearDown() override {
    CAM_shutdown();
    std::memset(static_cast<void*>(&CAM_state()), 0, sizeof(CameraState));
    CAM_setTrackSource(nullptr);
    resetKValue();
    MATCHEVENT_clearAll();
    CONFIG_destroy();
    g_pitch = savedPitch_;
    for (PlayerRecord& p : g_players) p = PlayerRecord{};
    for (TeamRecord& t : g_teams) t = TeamRecord{};
    g_matchState = MatchState{};
    g_ball.owner = g_ball.controllingPlayer = g_ball.lastOwner = nullptr;
  }

  static void onEvent(int id, const void*) { events_.push_back(id); }
  static int eventCount(int id) {
    int n = 0;
    for (int e : events_) n += e == id;
    return n;
  }

  // A bounds point the shot reads.
  static void setBounds(float x, float y, float z) {
    CameraState& s = CAM_state();
    s.boundsPoint[0] = x;
    s.boundsPoint[1] = y;
    s.boundsPoint[2] = z;
  }

  static inline std::vector<int> events_;
  PitchDimensions savedPitch_{};
  std::int32_t snapBase_ = 0;  // the forced snaps before the test
};

}  // namespace camtest
