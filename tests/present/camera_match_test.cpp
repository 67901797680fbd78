// The camera in a match on the shipped data: it steps after every match step
// through the presentation services, finds every name it asks for, plays the
// same view for the same seed, and its close-ups clear the pitch.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "match/ball.h"
#include "match/match_fixture.h"
#include "match/rulesblock.h"
#include "platform/memory.h"
#include "platform/big.h"
#include "present/camera_closeup.h"
#include "present/camera_core.h"
#include "present/camera_presets.h"
#include "present/standin_camera_deps.h"

namespace {

std::vector<std::uint8_t> shippedMember(const char* name) {
  const std::vector<std::uint8_t> big =
      matchtest::readBytes(std::filesystem::path(KOVA_GAME_DIR) / "data/cmn/be/camera.big");
  std::uint32_t offset = 0, size = 0;
  if (big.empty() || !BIG_findEntry(big.data(), big.size(), name, 0, &offset, &size)) return {};
  return std::vector<std::uint8_t>(big.begin() + offset, big.begin() + offset + size);
}

int g_closeupEnded = 0;
void onCloseupEnded(int, const void*) { ++g_closeupEnded; }

class CameraMatchTest : public matchtest::MatchEnvironment {
 protected:
  void SetUp() override {
    MatchEnvironment::SetUp();
    STANDIN_CAMERA_reset();
    CAM_releasePresets();
    for (const char* file : {"camera.dat", "replay.dat"}) {
      const std::vector<std::uint8_t> bytes = shippedMember(file);
      ASSERT_FALSE(bytes.empty()) << file;
      CAM_onPresetFileLoaded(bytes.data(), static_cast<std::int32_t>(bytes.size()), file);
    }
  }
  void TearDown() override {
    CAM_shutdown();
    std::memset(static_cast<void*>(&CAM_state()), 0, sizeof(CameraState));
    CAM_setTrackSource(nullptr);
    STANDIN_CAMERA_reset();
    g_foulRecord = FoulRecord{};
    MatchEnvironment::TearDown();
  }

  // The match as the game starts it, with the camera set up at back-end entry.
  void start(std::uint32_t seed) {
    startMatch(seed);
    CAM_init();
  }

  // Takes the match down, as the next back-end entry finds it.
  void finish() {
    MATCH_shutdown();
    matchUp_ = false;
    MEM_free(archive_);
    archive_ = nullptr;
    MATCHEVENT_clearAll();
  }

  // Every view of a run of ticks, cycling through the situations of the type.
  std::vector<CameraView> run(std::uint32_t seed, int type) {
    start(seed);
    CAM_setType(type);
    std::vector<CameraView> views;
    for (int i = 0; i < 700; ++i) {
      if (i % 20 == 0) CAM_setSituation((i / 20) % 35, i % 40 == 0 ? 2 : 0);
      play(1);
      views.push_back(*CAM_getView());
    }
    return views;
  }
};

TEST_F(CameraMatchTest, CameraStepsAfterEveryTickAndKnowsEveryName) {
  for (int type : {1, 2, 5, 10}) {
    const std::vector<CameraView> views = run(7, type);
    EXPECT_GT(CAM_state().clock, 0.0f);
    for (const CameraView& v : views) {
      ASSERT_TRUE(std::isfinite(v.eye[0]) && std::isfinite(v.eye[1]) && std::isfinite(v.target[2]));
      ASSERT_GT(v.fov, 0.0f);
    }
    EXPECT_EQ(CAM_unknownPresetNames(), 0) << "type " << type;
    finish();
  }
}

TEST_F(CameraMatchTest, OneSeedTwiceGivesTheSameViewAtEveryTick) {
  const std::vector<CameraView> first = run(7, 1);
  const std::uint32_t firstDraw = MATH_lastSimRandom();
  finish();
  const std::vector<CameraView> second = run(7, 1);
  ASSERT_EQ(first.size(), second.size());
  for (std::size_t i = 0; i < first.size(); ++i)
    ASSERT_EQ(std::memcmp(&first[i], &second[i], sizeof(CameraView)), 0) << "tick " << i;
  EXPECT_EQ(firstDraw, MATH_lastSimRandom());
}

TEST_F(CameraMatchTest, TightCloseupsParkTheOthersAndKindFiveAnnouncesItsEnd) {
  start(7);
  play(5);
  struct Case {
    int kind;
    bool parks;
  } cases[] = {{5, true}, {2, true}, {10, true}, {3, false},
               // No man of the match yet (the ratings stand-in names none): no subject, nobody moved.
               {6, false}};
  for (const Case& c : cases) {
    PlayerRecord* subject = &g_players[3];
    g_foulRecord.victim = subject;
    g_matchState.scorer = subject;
    g_ball.controllingPlayer = subject;
    for (PlayerRecord& p : g_players) p.taskId = 0;
    g_closeupEnded = 0;
    MATCHEVENT_register(CAM_EVENT_CLOSEUP_ENDED, 0, onCloseupEnded);
    CAM_setParam(8, c.kind);
    CAM_setSituation(25, 0);
    int parked = 0;
    for (const PlayerRecord& p : g_players) parked += &p != subject && p.taskId == 8;
    EXPECT_EQ(parked, c.parks ? MATCH_PLAYERS - 1 : 0) << c.kind;
    for (int i = 0; i < 700 && !CAM_isCloseupDone(); ++i) CAM_update(0.02f);
    EXPECT_TRUE(CAM_isCloseupDone()) << c.kind;
    // Kind 5 says so at the step that ends it, and the others never.
    if (c.kind == 5)
      EXPECT_EQ(g_closeupEnded, 1);
    else
      EXPECT_EQ(g_closeupEnded, 0) << c.kind;
  }
}

}  // namespace
