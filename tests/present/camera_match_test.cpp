// The camera in a match on the shipped data: it steps after every match step
// through the presentation services, finds every name it asks for, plays the
// same view for the same seed, and its close-ups clear the pitch.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "anim/actor.h"
#include "anim/seq_bank.h"
#include "anim/seq_setup.h"
#include "match/ball.h"
#include "match/match_fixture.h"
#include "match/rulesblock.h"
#include "platform/memory.h"
#include "platform/big.h"
#include "present/camera_closeup.h"
#include "present/camera_core.h"
#include "present/camera_presets.h"
#include "present/crowd_rating.h"
#include "present/director.h"
#include "teamai/teamqueries.h"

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
    CHOREO_setKValue(-130);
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
    CHOREO_setKValue(-130);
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
  // Everybody on the pitch has taken part and nobody has points yet: the
  // ratings name the last slot of side 1 on the pitch as the man of the match.
  int motmSide = -1, motmSlot = -1;
  ASSERT_TRUE(RATING_getManOfTheMatch(&motmSide, &motmSlot));
  EXPECT_EQ(motmSide, 1);
  PlayerRecord* motm = TEAM_findPlayerByRosterSlot(motmSide, motmSlot);
  ASSERT_NE(motm, nullptr);
  PlayerRecord* const scorer = &g_players[3];
  ASSERT_NE(motm, scorer);
  struct Case {
    int kind;
    bool parks;
    PlayerRecord* subject;
    bool clearRatings;
  } cases[] = {{5, true, scorer, false}, {2, true, scorer, false}, {10, true, scorer, false},
               {3, false, scorer, false}, {6, true, motm, false},
               // Ratings cleared: nobody took part, no man of the match, no subject, nobody moved.
               {6, false, nullptr, true}};
  for (const Case& c : cases) {
    if (c.clearRatings) RATING_reset();
    PlayerRecord* subject = c.subject;
    g_foulRecord.victim = scorer;
    g_matchState.scorer = scorer;
    g_ball.controllingPlayer = scorer;
    for (PlayerRecord& p : g_players) p.taskId = 0;
    g_closeupEnded = 0;
    MATCHEVENT_register(CAM_EVENT_CLOSEUP_ENDED, 0, onCloseupEnded);
    CAM_setParam(8, c.kind);
    CAM_setSituation(25, 0);
    EXPECT_EQ(CAM_state().closeup.subject, subject) << c.kind;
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

namespace {

// Everybody but the subject far away, in a row behind one goal.
void sendOthersAway(const PlayerRecord* subject) {
  for (int i = 0; i < MATCH_PLAYERS; ++i) {
    if (&g_players[i] == subject || !g_players[i].actor) continue;
    const float away[3] = {-1500.0f + 10.0f * static_cast<float>(i), 0.0f, -2000.0f};
    g_players[i].actor->SetPosition(away);
  }
}

// A stand-in bank of camera tracks: every "<sequence>_CAMERA" exists, a
// camera 300 behind and 150 above the clip's start looking at it.
const CameraTrackKey kTrackKeys[] = {
    {0, 0, 0, 0, 0, 0, 0},       {0, 1, 0, 150, 150, 0, 0}, {0, 2, 0, -300, -300, 0, 0},
    {0, 3, 0, 0, 0, 0, 0},       {0, 4, 0, 60, 60, 0, 0},   {0, 5, 0, 0, 0, 0, 0},
    {0, 6, 0, 0.6f, 0.6f, 0, 0}, {0, 7, 0, 0, 0, 0, 0},
};
const CameraTrack kTrack{8, kTrackKeys};
std::string g_askedFor;
const CameraTrack* anyTrack(const char* name) {
  g_askedFor = name;
  return &kTrack;
}

TEST_F(CameraMatchTest, AnimatedCloseupKeepsClearOfLinesAndPlayersAndStartsAtTheClip) {
  start(7);
  play(5);
  CAM_setTrackSource(anyTrack);
  PlayerRecord* subject = &g_players[4];
  g_matchState.scorer = subject;
  CAM_setParam(8, 3);
  CAM_setParam(9, 5);  // 80 units
  struct Case {
    float x, z;
    bool neighbour;
    bool animated;
  } cases[] = {{1800 - 100, 0, false, true}, {1800 - 70, 0, false, false}, {0, 2760 - 60, false, false},
               {1800 - 100, 0, true, false}};
  for (const Case& c : cases) {
    // Everybody else far away, unless one stands next to him.
    sendOthersAway(subject);
    const float at[3] = {c.x, 0.0f, c.z};
    subject->actor->SetPosition(at);
    if (c.neighbour) {
      const float next[3] = {c.x - 50.0f, 0.0f, c.z + 50.0f};
      g_players[5].actor->SetPosition(next);
    }
    CAM_chooseCloseupSubject();
    EXPECT_EQ(CAM_hasAnimatedCloseup(), c.animated) << c.x << " " << c.z << " " << c.neighbour;
  }
  // The first case again, played: the track is anchored at the clip's start.
  sendOthersAway(subject);
  const float at[3] = {1700.0f, 0.0f, 0.0f};
  subject->actor->SetPosition(at);
  CAM_setSituation(26, 0);
  ASSERT_EQ(CAM_state().layers[2].mode, 15);
  EXPECT_NE(g_askedFor.find("_CAMERA"), std::string::npos);
  const ScriptCameraPath* path = CAM_closeupPath();
  ASSERT_EQ(path->track, &kTrack);
  // Frame 0 of the track sits where frame 0 of the clip was: within the
  // clip's root travel so far of where he stands now.
  const Animation::KOVAActor* actor = subject->actor;
  float distance = 0.0f, direction = 0.0f;
  actor->GetStandSequence()->GetDisplacement(0.0f, actor->GetRootClipTime(), 0.0f, actor->IsRootClipMirrored(),
                                             &distance, &direction);
  const float* now = PLAYER_getPosition(subject);
  EXPECT_NEAR(std::hypot(path->origin[0] - now[0], path->origin[2] - now[2]), std::fabs(distance), 0.5f);
  for (int i = 0; i < 1000 && !CAM_isCloseupDone(); ++i) {
    CAM_update(0.02f);
    const CameraView* v = CAM_getView();
    ASSERT_TRUE(std::isfinite(v->eye[0]) && std::isfinite(v->target[2]) && v->fov > 0.0f);
  }
  EXPECT_TRUE(CAM_isCloseupDone());
}


// The shipped clip bank gives the scorer's celebrations their camera tracks,
// and with no other source set the close-up finds them in the global sequence
// bank: situation 26 on a scorer celebrating plays the track (not the computed
// framing), which once blended in stands in front of him at head height,
// about four metres off, aimed at his chest.
TEST_F(CameraMatchTest, TheScorersCelebrationPlaysItsShippedCameraTrack) {
  start(7);
  play(5);
  PlayerRecord* scorer = &g_players[4];
  g_matchState.scorer = scorer;
  sendOthersAway(scorer);
  const float at[3] = {300.0f, 0.0f, 900.0f};
  scorer->actor->SetPosition(at);
  Animation::SequenceBank* bank = Animation::GlobalSequenceBank();
  ASSERT_NE(bank, nullptr);
  Animation::SequenceBankEntry* clip = bank->FindByName("REACT_SCORER_KNEES");
  ASSERT_TRUE(clip && clip->GetType() == Animation::kEntrySequence);
  scorer->actor->PlayClip(static_cast<const Animation::Sequence*>(clip), 0.25f, 1.0f, 0.0f, 0.0f, false, nullptr, 0, 0);
  CAM_setParam(8, 10);
  CAM_setParam(9, 5);
  CAM_setSituation(26, 0);
  ASSERT_EQ(CAM_state().layers[2].mode, 15) << "no animated close-up from the shipped bank";
  const ScriptCameraPath* path = CAM_closeupPath();
  ASSERT_NE(path->track, nullptr);
  EXPECT_EQ(path->track->keyCount, 24);  // three keys on each of the eight channels
  for (int i = 0; i < 40; ++i) CAM_update(0.02f);
  const CameraView* v = CAM_getView();
  const float* p = PLAYER_getPosition(scorer);
  const float toTarget = std::hypot(v->target[0] - p[0], v->target[2] - p[2]);
  const float eyeToTarget =
      std::hypot(std::hypot(v->eye[0] - v->target[0], v->eye[1] - v->target[1]), v->eye[2] - v->target[2]);
  EXPECT_LT(toTarget, 200.0f) << "the target follows the clip's root from where he stands";
  EXPECT_NEAR(v->target[1], 115.0f, 5.0f);
  EXPECT_NEAR(v->eye[1], 165.0f, 5.0f);
  EXPECT_GT(eyeToTarget, 350.0f);
  EXPECT_LT(eyeToTarget, 450.0f);
  EXPECT_GT(v->fov, 0.45f);
  EXPECT_LT(v->fov, 0.65f);
}

}  // namespace
