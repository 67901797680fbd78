// The cut-scenes a match plays with the shipped data, driven by the director
// as the game flow drives it: the walk-out at the first kick-off, a goal
// celebration, a card scene and the period ends, each ending with event 19
// and play going on with event 42; one seed twice plays the same scenes; with
// "DISABLE_NIS" 1 none plays and the match goes on.
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "anim/actor.h"
#include "match/match_fixture.h"
#include "match/fouls.h"
#include "match/pitch.h"
#include "match/rules.h"
#include "match/rulesblock.h"
#include "match/stats.h"
#include "platform/config.h"
#include "present/cutscene_engine.h"
#include "present/director.h"
#include "present/cutscene_scene_reset.h"
#include "teamai/setplay_manager.h"

namespace matchtest {
namespace {

struct Seen {
  int id;
  int tick;
};
std::vector<Seen> g_seen;

void onEvent(int id, const void*) { g_seen.push_back({id, g_clock.frameCounter}); }

class CutsceneMatchTest : public MatchEnvironment {
 protected:
  void SetUp() override {
    MatchEnvironment::SetUp();
    const fs::path be = fs::path(KOVA_GAME_DIR) / "data/cmn/be";
    bin_ = readBytes(be / "script.bin");
    big_ = readBytes(be / "script.big");
    ASSERT_FALSE(bin_.empty());
    ASSERT_FALSE(big_.empty());
    // As the game flow hands the loaded match archives over.
    NIS_setLibraryFile(bin_.data(), bin_.size());
    NIS_setShotArchive(big_.data(), big_.size());
    g_seen.clear();
    scripts_.clear();
  }
  void TearDown() override {
    NIS_shutdown();
    NIS_setLibraryFile(nullptr, 0);
    NIS_setShotArchive(nullptr, 0);
    resetCutsceneScene();
    CONFIG_setInt("DISABLE_NIS", 0);
    MatchEnvironment::TearDown();
  }

  void start(std::uint32_t seed) {
    startMatch(seed);
    for (int id : {19, 42, 134}) MATCHEVENT_register(id, 0, onEvent);
  }

  // One pass as the game flow makes it; notes each script the engine starts.
  void step() {
    CHOREO_update(1);
    MATCH_step(1 << 16);
    const Animation::ScriptEngine* e = Animation::ScriptEngine::Existing();
    const bool running = e && e->state != 0;
    if (running && !wasRunning_ && e->script)
      scripts_.push_back({e->script->kind, Pres::ScriptLibrary::string(e->script->nameIndex), g_clock.frameCounter});
    wasRunning_ = running;
  }
  void stepUntil(int limit, const std::function<bool()>& done) {
    for (int i = 0; i < limit && !done(); ++i) step();
  }
  bool presenting() const { return CHOREO_isPresenting() || NIS_isRunning(); }

  // The events of an id from a tick on.
  static std::vector<int> ticksOf(int id, int from = 0) {
    std::vector<int> t;
    for (const Seen& s : g_seen)
      if (s.id == id && s.tick >= from) t.push_back(s.tick);
    return t;
  }

  struct Played {
    std::int32_t kind;
    std::string name;
    int tick;
  };
  const Played* playedOfKind(std::int32_t kind) const {
    for (const Played& p : scripts_)
      if (p.kind == kind) return &p;
    return nullptr;
  }

  // A scene of a kind played to its end: event 19 after its start, then play
  // going on with event 42 and the engine idle, the ball the match's again.
  void expectPlayedAndResumed(std::int32_t kind) {
    const Played* p = playedOfKind(kind);
    ASSERT_NE(p, nullptr) << "no scene of kind " << kind;
    stepUntil(3000, [&] { return !presenting(); });
    const std::vector<int> ends = ticksOf(19, p->tick);
    ASSERT_FALSE(ends.empty()) << p->name;
    const std::vector<int> resumed = ticksOf(42, ends.front());
    EXPECT_FALSE(resumed.empty()) << p->name;
    EXPECT_EQ(NIS_getState(), 0);
    EXPECT_FALSE(NIS_isBallLocked());
    EXPECT_EQ(g_matchState.flags & MATCH_SCRIPT_HOLD, 0u);
  }

  // A red card decided in open play (card 2 with the record's two red
  // fields), its scene run until it has started and ended.
  void playRedCard(std::int32_t secondYellow, std::int32_t straightRed) {
    start(7);
    stepUntil(4000, [&] { return g_matchState.phase == 9 && !presenting(); });
    ASSERT_EQ(g_matchState.phase, 9);
    g_foulRecord.offender = g_teams[1].players[4];
    g_foulRecord.victim = g_teams[0].players[8];
    g_foulRecord.foulType = 1;  // the victim winded
    g_foulRecord.card = 2;
    g_foulRecord.secondYellow = secondYellow;
    g_foulRecord.straightRed = straightRed;
    g_foulRecord.dangerous = 0;
    const float* at = PLAYER_getPosition(g_foulRecord.offender);
    for (int k = 0; k < 3; ++k) g_foulRecord.spot[k] = at[k];
    MATCHEVENT_broadcast(EVENT_SEQUENCE_MAY_END_CARD);
    stepUntil(600, [&] {
      const WvFigure* f = WV_figure(11 + 4);
      redShown_ = redShown_ || f->bRedCardLeft + f->bRedCardRight > 0;
      return playedOfKind(6) != nullptr && !NIS_isRunning();
    });
  }

  std::vector<std::uint8_t> bin_, big_;
  std::vector<Played> scripts_;
  bool wasRunning_ = false;
  bool redShown_ = false;
};

TEST_F(CutsceneMatchTest, TheWalkOutPlaysAtTheFirstKickOffAndPlayGoesOn) {
  start(7);
  stepUntil(4000, [&] { return g_matchState.phase == 9 && !presenting(); });
  ASSERT_EQ(g_matchState.phase, 9);
  const Played* walkOut = playedOfKind(1);
  ASSERT_NE(walkOut, nullptr);
  EXPECT_EQ(walkOut->name.rfind("WALKOUT_", 0), 0u) << walkOut->name;
  expectPlayedAndResumed(1);
  // The match restored: the players walked on from where the scene found
  // them (at the touchline) and play on the pitch a while later.
  stepUntil(600, [] { return false; });
  for (int i = 0; i < MATCH_PLAYERS; ++i) {
    if (!g_players[i].team) continue;
    const float* at = PLAYER_getPosition(&g_players[i]);
    EXPECT_LE(std::fabs(at[0]), g_pitch.halfWidth + 48.0f) << i;
    EXPECT_LE(std::fabs(at[2]), g_pitch.halfLength + 48.0f) << i;
  }
}

// A star's first goal, raised as the rules raise it once they have recorded
// it: the director's celebration plays a kind-5 scene on the scorer.
TEST_F(CutsceneMatchTest, AStarsFirstGoalPlaysACelebrationAndPlayGoesOn) {
  start(7);
  stepUntil(4000, [&] { return g_matchState.phase == 9 && !presenting(); });
  ASSERT_EQ(g_matchState.phase, 9);
  PlayerRecord* scorer = g_teams[0].players[9];
  const std::int32_t slot = MATCHROSTER_findSlotIndex(0, scorer->playerId);
  MATCHROSTER_getSlot(0, slot)->presentationWord = 1;  // the roster's star word
  STATS_getEntry(0, slot)->goals = 1;
  g_statistics.scores[0] = 1;
  g_matchState.scorer = scorer;
  GoalEvent e{};
  e.concedingKeeper = g_teams[1].goalkeeper;
  e.scorer = scorer;
  e.scorerIndex = scorer->teamSlot;
  e.scorerHome = 1;
  e.opponentsDirection = g_teams[1].direction;
  MATCHEVENT_broadcast(EVENT_GOAL, &e, static_cast<int>(sizeof e));
  stepUntil(600, [&] { return playedOfKind(5) != nullptr; });
  expectPlayedAndResumed(5);
  EXPECT_EQ(playedOfKind(5)->name.rfind("CELEBRATE_", 0), 0u);
}

// A caution, decided as the rules decide it: the director's card scene plays
// a kind-6 scene on the offender and raises the card flag on his figure.
TEST_F(CutsceneMatchTest, ACautionPlaysACardSceneAndPlayGoesOn) {
  start(7);
  stepUntil(4000, [&] { return g_matchState.phase == 9 && !presenting(); });
  ASSERT_EQ(g_matchState.phase, 9);
  g_foulRecord.offender = g_teams[1].players[4];
  g_foulRecord.victim = g_teams[0].players[8];
  g_foulRecord.foulType = 1;
  g_foulRecord.card = 1;
  const float* at = PLAYER_getPosition(g_foulRecord.offender);
  for (int k = 0; k < 3; ++k) g_foulRecord.spot[k] = at[k];
  MATCHEVENT_broadcast(EVENT_SEQUENCE_MAY_END_CARD);  // the foul decision
  bool flagged = false;
  stepUntil(600, [&] {
    const WvFigure* f = WV_figure(11 + 4);
    flagged = flagged || f->bYellowCardLeft + f->bYellowCardRight > 0;
    return playedOfKind(6) != nullptr && !NIS_isRunning();
  });
  expectPlayedAndResumed(6);
  EXPECT_EQ(playedOfKind(6)->name.rfind("BOOKING_YELLOW", 0), 0u);
  EXPECT_TRUE(flagged);
}

// A red card, as the rules leave the foul record after the call: a straight
// red plays the dangerous-foul sending-off scene, a second yellow (the card
// turned red) the plain one, and neither the caution's scene, whatever the
// victim's injury; the offender's figure shows the red card.
TEST_F(CutsceneMatchTest, AStraightRedPlaysTheDangerousFoulsSendingOffScene) {
  playRedCard(0, 1);
  expectPlayedAndResumed(6);
  EXPECT_EQ(playedOfKind(6)->name, "BOOKING_RED_DANGER");
  EXPECT_TRUE(redShown_);
}

TEST_F(CutsceneMatchTest, ASecondYellowPlaysThePlainSendingOffScene) {
  playRedCard(1, 0);
  expectPlayedAndResumed(6);
  EXPECT_EQ(playedOfKind(6)->name, "BOOKING_RED_PLAIN");
  EXPECT_TRUE(redShown_);
}

// A foul without a card that gives a shooting chance (the record's direct-shot
// flag) in a set-piece zone of the half the free-kick side attacks: after the
// foul's own sequence the director queues the free-kick set-up (sequence 12),
// which plays a free-kick set-up scene (kind 12) and hands the set play chosen
// there to the set-piece manager for the restart.
TEST_F(CutsceneMatchTest, AShootingChanceInASetPieceZoneRunsTheFreeKickSetUp) {
  static std::vector<int> queued;
  queued.clear();
  CHOREO_setQueueHook([](std::int32_t, std::int32_t channel, std::int32_t sequence) {
    if (channel == 0) queued.push_back(sequence);
  });
  start(7);
  stepUntil(4000, [&] { return g_matchState.phase == 9 && !presenting(); });
  ASSERT_EQ(g_matchState.phase, 9);
  ASSERT_FALSE(SETPLAY_isSetPlayChosen());
  g_matchState.phaseSide = 0;  // side 0 takes the free kick
  const float towards = g_teams[1].direction == 1 ? 1.0f : -1.0f;
  FoulRecord& f = g_foulRecord;
  f = FoulRecord{};
  f.offender = g_teams[1].players[4];
  f.victim = g_teams[0].players[8];
  f.dangerous = 1;
  f.spot[0] = g_pitch.halfWidth - 800.0f;
  f.spot[2] = towards * (g_pitch.halfLength - 600.0f);
  ASSERT_TRUE(SETPLAY_acceptsSpot(f.spot));
  queued.clear();
  MATCH_setPhase(PHASE_FOUL, 0);  // play stops at the call, as the rules stop it
  MATCHEVENT_broadcast(EVENT_SEQUENCE_MAY_END_CARD);
  EXPECT_EQ(queued, (std::vector<int>{50, 12}));
  stepUntil(3000, [&] { return playedOfKind(12) != nullptr && !presenting(); });
  ASSERT_NE(playedOfKind(12), nullptr) << "no free-kick set-up scene";
  // The choice made there went to the restart the rules set up when the
  // presentation ended, which spent it (the set play it picks is checked
  // where the set plays are loaded).
  EXPECT_FALSE(SETPLAY_isSetPlayChosen());
  MATCH_setPhase(9, 0);
  // While a choice is handed and not yet used, a foul queues nothing; once the
  // restart has used it (here: the manager set up afresh), the same foul
  // without the shooting chance gets no set-up.
  queued.clear();
  SETPLAY_setChoice(CHOREO_getSetPlayChoice()->choice, nullptr);
  MATCHEVENT_broadcast(EVENT_SEQUENCE_MAY_END_CARD);
  EXPECT_EQ(queued, (std::vector<int>{}));
  SETPLAY_initManager();
  ASSERT_FALSE(SETPLAY_isSetPlayChosen());
  f.dangerous = 0;
  MATCHEVENT_broadcast(EVENT_SEQUENCE_MAY_END_CARD);
  EXPECT_EQ(queued, (std::vector<int>{50, 65, 31}));
  CHOREO_setQueueHook(nullptr);
  f = FoulRecord{};
}

// Halves of a minute: the period break plays its stadium view (kind 2) and
// the second half kicks off after event 42; the end of the match plays a
// full-time scene (kind 4) to its end.
TEST_F(CutsceneMatchTest, ThePeriodBreakAndTheFullTimeWhistlePlayTheirScenes) {
  CONFIG_setInt("OPTIONS/HALF_LENGTH", 1);
  start(7);
  stepUntil(20000, [&] { return playedOfKind(2) != nullptr; });
  ASSERT_NE(playedOfKind(2), nullptr);
  const int breakTick = playedOfKind(2)->tick;
  // The game flow starts the next period once the match reports play ended.
  auto periodOver = [] { return (MATCH_controlWord() & 0x30) == 0x20; };
  stepUntil(20000, periodOver);
  ASSERT_TRUE(periodOver());
  EXPECT_FALSE(ticksOf(19, breakTick).empty());
  EXPECT_FALSE(ticksOf(42, breakTick).empty());
  EXPECT_EQ(NIS_getState(), 0);
  MATCH_startPeriod();
  stepUntil(20000, [&] { return g_matchState.phase == 9 && g_clock.periodIndex == 1; });
  EXPECT_EQ(g_clock.periodIndex, 1);
  stepUntil(20000, [&] { return playedOfKind(4) != nullptr && !NIS_isRunning(); });
  const Played* fullTime = playedOfKind(4);
  ASSERT_NE(fullTime, nullptr);
  EXPECT_EQ(fullTime->name.rfind("FULL_TIME_", 0), 0u) << fullTime->name;
  EXPECT_FALSE(ticksOf(19, fullTime->tick).empty());
  EXPECT_EQ(NIS_getState(), 0);
}

// One seed twice: the same scenes at the same ticks. With "DISABLE_NIS" 1 no
// scene plays and the match still kicks off and plays on.
TEST_F(CutsceneMatchTest, OneSeedPlaysTheSameScenesAndDisabledScenesLetTheMatchGoOn) {
  std::vector<std::string> runs[2];
  for (int run = 0; run < 2; ++run) {
    if (run == 1) {
      TearDown();
      SetUp();
    }
    start(7);
    stepUntil(2500, [] { return false; });
    for (const Played& p : scripts_) runs[run].push_back(p.name + "@" + std::to_string(p.tick));
    runs[run].push_back("phase " + std::to_string(g_matchState.phase));
  }
  ASSERT_GT(runs[0].size(), 1u);
  EXPECT_EQ(runs[0], runs[1]);
  TearDown();
  SetUp();
  CONFIG_setInt("DISABLE_NIS", 1);
  start(7);
  stepUntil(4000, [&] { return g_matchState.phase == 9 && g_clock.totalSeconds > 5; });
  EXPECT_TRUE(scripts_.empty());
  EXPECT_EQ(g_matchState.phase, 9);
  EXPECT_FALSE(ticksOf(134).empty());  // the walk-out asked for and refused
  EXPECT_FALSE(ticksOf(42).empty());
}

}  // namespace
}  // namespace matchtest
