// The kick-off and throw-in tasks on the shipped data set and the real set-up:
// when the computer and the human take the kick-off, the clip without its
// markers, the throw's length and time, the computer's aim, a throw-in that
// resumes play and one that a new stoppage ends.
#include <algorithm>
#include <cmath>
#include <vector>

#include "actions/restarttasks.h"
#include "match/foulreport.h"
#include "match/fouls.h"
#include "match/playerhelpers.h"
#include "actions/task_fixture.h"
#include "anim/seq_bank.h"
#include "anim/seq_setup.h"
#include "match/ball.h"
#include "match/kicks.h"
#include "match/matchevent.h"
#include "match/pitch.h"
#include "match/rules.h"
#include "match/controller.h"
#include "platform/config.h"
#include "platform/mathutil.h"

namespace tasktest {
namespace {

struct Heard {
  int id;
  std::int32_t frame;
  std::int32_t phase;
};
std::vector<Heard>& heard() {
  static std::vector<Heard> h;
  return h;
}
void hear(int id, const void*) { heard().push_back({id, g_clock.frameCounter, g_matchState.phase}); }
const Heard* first(int id) {
  for (const Heard& h : heard())
    if (h.id == id) return &h;
  return nullptr;
}

PlayerRecord* inTask(std::int32_t task) {
  for (PlayerRecord& p : g_players)
    if (p.team && p.taskId == task) return &p;
  return nullptr;
}

// Takes the property out of the clip's list while it lives (the shipped clip
// then looks like a bank that lacks it).
class WithoutProperty {
 public:
  WithoutProperty(const char* clip, std::uint32_t id) {
    auto* e = Animation::GlobalSequenceBank()->FindByName(clip);
    seq_ = static_cast<Animation::Sequence*>(e);
    count_ = seq_->propertyCount;
    std::stable_partition(seq_->properties, seq_->properties + count_,
                          [id](const Animation::SequenceProperty* p) { return p->id != id; });
    while (seq_->propertyCount > 0 && seq_->properties[seq_->propertyCount - 1]->id == id) --seq_->propertyCount;
  }
  ~WithoutProperty() { seq_->propertyCount = count_; }

 private:
  Animation::Sequence* seq_;
  std::uint8_t count_;
};

class RestartTaskTest : public TaskTest {
 protected:
  void SetUp() override {
    TaskTest::SetUp();
    heard().clear();
    for (int id : {EVENT_PLAY_ON, EVENT_KICK_OFF_TAKEN, EVENT_THROW_IN_TAKEN, EVENT_THROW_IN_DONE})
      MATCHEVENT_register(id, 0, hear);
  }
  void TearDown() override {
    heard().clear();
    TaskTest::TearDown();
  }

  // Plays to the kick-off's set-up end; the frame it ended.
  std::int32_t playToKickOffSetUpEnd() {
    for (int i = 0; i < 3000 && !(g_matchState.phase == PHASE_KICK_OFF && inTask(TASK_KICK_OFF)); ++i) play(1);
    EXPECT_EQ(g_matchState.phase, PHASE_KICK_OFF);
    for (int i = 0; i < 3000 && (g_matchState.flags & MATCH_RESTART_SET_UP) != 0; ++i) play(1);
    return g_clock.frameCounter;
  }
  // A ball over the touch line, the throw-in taken.
  void throwIn();
  void playUntilHeard(int id, int ticks) {
    for (int i = 0; i < ticks && !first(id); ++i) play(1);
  }
};

TEST_F(RestartTaskTest, AComputerTakerKicksOff100TicksAfterTheSetUp) {
  const std::int32_t ready = playToKickOffSetUpEnd();
  PlayerRecord* taker = inTask(TASK_KICK_OFF);
  ASSERT_NE(taker, nullptr);
  PlayerRecord* partner = KICKOFF_findPartner(taker);
  ASSERT_NE(partner, nullptr);
  EXPECT_EQ(g_ball.owner, taker);
  EXPECT_EQ(g_matchState.restartKicker, taker);
  const std::int32_t launches = g_ball.launchCount;
  playUntilHeard(EVENT_PLAY_ON, 400);
  const Heard* on = first(EVENT_PLAY_ON);
  ASSERT_NE(on, nullptr);
  const KickOffGeometry g = KICKOFF_geometry();
  ASSERT_TRUE(g.hasContact);
  EXPECT_NEAR(on->frame - ready, KICKOFF_COMPUTER_TICKS + g.contact, 2);
  const Heard* taken = first(EVENT_KICK_OFF_TAKEN);
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(taken->frame, on->frame) << "the kick and the resumption come at the contact frame";
  EXPECT_GT(g_ball.launchCount, launches) << "the ball was kicked";
  EXPECT_EQ(g_ball.owner, nullptr);
  EXPECT_EQ(g_matchState.phase, PHASE_IN_PLAY);
  EXPECT_EQ(taker->taskId, TASK_HOLD);
  EXPECT_EQ(g_ball.lastTouchKind, TOUCH_ANIMATION);
}

// A human who never presses: 1500 ticks, 500 online (the game link active,
// or the forced online mode).
TEST_F(RestartTaskTest, AHumanWhoNeverPressesKicksOffAtTheTimeout) {
  struct Case {
    int online;
    bool linked;
    std::int32_t ticks;
  };
  static bool linked = false;
  RESTART_setLinkQuery([] { return linked; });
  for (const Case& c : {Case{0, false, KICKOFF_HUMAN_TICKS}, Case{1, false, KICKOFF_HUMAN_ONLINE_TICKS},
                        Case{0, true, KICKOFF_HUMAN_ONLINE_TICKS}}) {
    SCOPED_TRACE(testing::Message() << c.online << " " << c.linked);
    if (c.online || c.linked) {
      TearDown();
      SetUp();
    }
    linked = c.linked;
    CONFIG_setInt("FORCE_ONLINE_BE_MODE", c.online);
    const std::int32_t ready = playToKickOffSetUpEnd();
    PlayerRecord* taker = inTask(TASK_KICK_OFF);
    ASSERT_NE(taker, nullptr);
    ControllerRecord* pad = CONTROLLER_get(0);
    pad->player = taker;
    taker->controller = pad;
    taker->team->humanCount = 1;
    playUntilHeard(EVENT_PLAY_ON, c.ticks + 400);
    const Heard* on = first(EVENT_PLAY_ON);
    ASSERT_NE(on, nullptr);
    EXPECT_NEAR(on->frame - ready, c.ticks + 1 + KICKOFF_geometry().contact, 2);
    taker->team->humanCount = 0;
    for (PlayerRecord& p : g_players)
      if (p.controller == pad) p.controller = nullptr;
    pad->player = nullptr;
  }
  RESTART_setLinkQuery(nullptr);
}

// A kick-off clip without its contact and ball records, a throw without its
// release marker: the ball still goes 20 ticks after the clip starts.
TEST_F(RestartTaskTest, ClipsWithoutTheirMarkersStillResumePlay) {
  WithoutProperty no27("KICKOFF_01", 27);
  WithoutProperty no28("KICKOFF_01", 28);
  const KickOffGeometry g = KICKOFF_geometry();
  EXPECT_FALSE(g.hasContact);
  EXPECT_EQ(g.contact, RESTART_DEFAULT_CONTACT_TICKS);
  const std::int32_t ready = playToKickOffSetUpEnd();
  playUntilHeard(EVENT_PLAY_ON, 400);
  const Heard* on = first(EVENT_PLAY_ON);
  ASSERT_NE(on, nullptr);
  EXPECT_NEAR(on->frame - ready, KICKOFF_COMPUTER_TICKS + RESTART_DEFAULT_CONTACT_TICKS, 2);
  EXPECT_EQ(g_matchState.phase, PHASE_IN_PLAY);
}

TEST_F(RestartTaskTest, AThrowAtAnAimGoesAtLeast384Units) {
  struct Case {
    float aimDistance;
    float thrown;
    std::int32_t frames;
  };
  for (const Case& c : {Case{100.0f, 384.0f, 23}, Case{1000.0f, 1000.0f, 48}}) {
    SCOPED_TRACE(c.aimDistance);
    const float ball[3] = {g_pitch.halfWidth + 32.0f, 40.0f, 500.0f};
    const float aim[3] = {ball[0] - c.aimDistance, 0.0f, 500.0f};
    float target[3];
    EXPECT_EQ(THROWIN_throwTarget(ball, aim, target), c.frames);
    EXPECT_NEAR(ball[0] - target[0], c.thrown, 0.01f);
    EXPECT_NEAR(target[2], 500.0f, 0.01f);
    EXPECT_EQ(target[1], 0.0f);
  }
}

// From deep in the attacking half the computer aims at the goal-line area
// near the middle; elsewhere down the line, on his own side of the pitch.
TEST_F(RestartTaskTest, AComputerThrowFromDeepGoesToTheGoalLineArea) {
  PlayerRecord* p = outfield(0, 7);
  const float up = p->team->direction == 0 ? 1.0f : -1.0f;
  const float hw = g_pitch.halfWidth, hl = g_pitch.halfLength;
  for (std::uint32_t seed = 1; seed <= 12; ++seed) {
    MATH_seedSimRandom(seed * 2654435761u);
    placeAt(p, hw + 48.0f, up * (hl - 600.0f));
    float aim[3];
    THROWIN_chooseComputerAim(p, aim);
    EXPECT_NEAR(aim[2], up * (hl - 240.0f), 0.5f) << seed;
    EXPECT_LE(std::fabs(aim[0]), hw - 240.0f);
    placeAt(p, -hw - 48.0f, 0.0f);
    THROWIN_chooseComputerAim(p, aim);
    EXPECT_LT(aim[0], 0.0f) << "down his own touch line";
    EXPECT_LE(std::fabs(aim[0]), hw - 240.0f);
  }
}

// With its release marker or without it (the throw then goes 20 ticks into the clip).
TEST_F(RestartTaskTest, AThrowInResumesPlay) {
  for (int marker : {1, 0}) {
    SCOPED_TRACE(marker);
    if (!marker) {
      TearDown();
      SetUp();
    }
    WithoutProperty no12("KI_THROW_IN", marker ? 999u : 12u);
    WithoutProperty no1("KI_THROW_IN", marker ? 999u : 1u);
    throwIn();
  }
}

void RestartTaskTest::throwIn() {
  for (int i = 0; i < 3000 && g_matchState.phase != PHASE_IN_PLAY; ++i) play(1);
  ASSERT_EQ(g_matchState.phase, PHASE_IN_PLAY);
  const float at[3] = {g_pitch.halfWidth - 150.0f, 0.0f, 600.0f};
  BALL_place(at, false);
  BALL_launch(14.0f, 0.0f, 0.0f, 0.0f, 0.0f, -1, BALL_NO_HEADING);
  BALL_setLastKicker(g_teams[1].players[6], 0x1);
  for (int i = 0; i < 1000 && g_matchState.phase != PHASE_THROW_IN; ++i) play(1);
  ASSERT_EQ(g_matchState.phase, PHASE_THROW_IN);
  PlayerRecord* taker = inTask(TASK_THROW_IN);
  ASSERT_NE(taker, nullptr);
  EXPECT_EQ(taker->team, &g_teams[0]);
  heard().clear();
  playUntilHeard(EVENT_THROW_IN_DONE, 2000);
  ASSERT_TRUE(first(EVENT_THROW_IN_DONE));
  const Heard* taken = first(EVENT_THROW_IN_TAKEN);
  const Heard* on = first(EVENT_PLAY_ON);
  ASSERT_NE(taken, nullptr);
  ASSERT_NE(on, nullptr);
  EXPECT_LE(taken->frame, on->frame);
  EXPECT_EQ(g_matchState.phase, PHASE_IN_PLAY);
  EXPECT_EQ(g_matchState.throwInTaker, taker);
  EXPECT_TRUE(FIELD_isOnPitch(g_ball.position));
  EXPECT_NE(taker->taskId, TASK_THROW_IN);
}

TEST_F(RestartTaskTest, ANewStoppageEndsTheThrowIn) {
  PlayerRecord* p = outfield(0, 7);
  g_matchState.phase = g_matchState.subPhase = PHASE_THROW_IN;
  PLAYER_setTask(p, TASK_THROW_IN, true, true, 0, 0);
  EXPECT_EQ(p->taskId, TASK_THROW_IN);
  EXPECT_EQ(g_ball.owner, p);
  g_matchState.phase = PHASE_FOUL;
  THROWIN_task(p);
  EXPECT_NE(p->taskId, TASK_THROW_IN);
}

// A short seeded match with a throw-in, a foul and an offside: play resumes
// after each, and one seed gives one event log.
class ResumptionTest : public RestartTaskTest {
 protected:
  struct Logged {
    int id;
    std::int32_t frame;
    bool operator==(const Logged&) const = default;
  };
  static std::vector<Logged>& log() {
    static std::vector<Logged> l;
    return l;
  }
  static void note(int id, const void*) { log().push_back({id, g_clock.frameCounter}); }

  bool playUntilInPlay(int ticks = 3000) {
    for (int i = 0; i < ticks && g_matchState.phase != PHASE_IN_PLAY; ++i) play(1);
    return g_matchState.phase == PHASE_IN_PLAY;
  }

  // Every stoppage of the script, each followed by play resuming; false at the first that does not.
  std::vector<Logged> playScript() {
    log().clear();
    for (int id : {0, 8, 42, 44, 48, 54, 89, 90, 102, 103, 158}) MATCHEVENT_register(id, 0, note);
    // Offside and bookings are on in the shipped option defaults.
    EXPECT_TRUE(RULES_isOffsideOn());
    EXPECT_NE(CONFIG_getInt("OPTIONS/BOOKINGS"), 0);
    EXPECT_TRUE(playUntilInPlay()) << "the kick-off";
    // A throw-in.
    const float at[3] = {g_pitch.halfWidth - 150.0f, 0.0f, 600.0f};
    BALL_place(at, false);
    BALL_launch(14.0f, 0.0f, 0.0f, 0.0f, 0.0f, -1, BALL_NO_HEADING);
    BALL_setLastKicker(g_teams[1].players[6], 0x1);
    for (int i = 0; i < 500 && g_matchState.phase == PHASE_IN_PLAY; ++i) play(1);
    EXPECT_EQ(g_matchState.previousPhase, PHASE_IN_PLAY);
    EXPECT_TRUE(playUntilInPlay()) << "the throw-in";
    // A foul from behind, nobody on the ball: called back, a free kick.
    const float centre[3] = {0.0f, 0.0f, 0.0f};
    BALL_place(centre, false);
    BALL_launch(0.0f, 20.0f, 0.0f, 0.0f, 0.0f, -1, BALL_NO_HEADING);
    TackleContact c{};
    c.tackledFacing = c.tacklerFacing = g_teams[0].players[6]->actor->GetFacing();
    c.flags[1] = 1;
    FoulReport r{};
    RULES_makeFoulReport(g_teams[0].players[6], g_teams[1].players[5], &c, 0, &r);
    MATCHEVENT_broadcast(EVENT_FOUL_REPORTED, &r, static_cast<int>(sizeof r));
    for (int i = 0; i < 300 && g_matchState.phase == PHASE_IN_PLAY; ++i) play(1);
    EXPECT_EQ(g_matchState.phase, PHASE_FOUL);
    EXPECT_TRUE(playUntilInPlay()) << "the foul's free kick";
    // An offside: the receiver well beyond the line when the pass is played.
    PlayerRecord* passer = g_teams[0].players[4];
    PlayerRecord* receiver = g_teams[0].players[9];
    const float up = g_teams[0].direction == 0 ? 1.0f : -1.0f;
    placeAt(passer, 0.0f, -up * 200.0f);
    placeAt(receiver, 100.0f, up * 1200.0f);
    placeAt(receiver, 100.0f, up * (1200.0f + 60.0f - PLAYER_getOffsideMargin(receiver)));
    if (!g_teams[1].lastDefender) g_teams[1].lastDefender = g_teams[1].goalkeeper;
    g_teams[0].ballTouchPlayer = receiver;
    g_matchState.restartKicker = nullptr;
    g_clock.throwInCountdown = 0;
    RULES_snapshotOffside(passer);
    EXPECT_TRUE(RULES_isRecordedOffside(receiver));
    RULES_onBallReceived(receiver);
    play(1);
    EXPECT_EQ(g_matchState.phase, PHASE_OFFSIDE);
    EXPECT_TRUE(playUntilInPlay()) << "the offside's free kick";
    return log();
  }
};

TEST_F(ResumptionTest, PlayResumesAfterEveryStoppageAndOneSeedGivesOneLog) {
  const std::vector<Logged> first = playScript();
  for (int id : {48, 89, 90, 54, 102, 158}) {
    SCOPED_TRACE(id);
    EXPECT_TRUE(std::any_of(first.begin(), first.end(), [id](const Logged& l) { return l.id == id; }));
  }
  TearDown();
  SetUp();
  const std::vector<Logged> second = playScript();
  EXPECT_EQ(first.size(), second.size());
  EXPECT_TRUE(first == second) << "one seed, one event log";
  log().clear();
}

}  // namespace
}  // namespace tasktest
