// In-match sound: every reaction and cut-scene cue over a recording of what
// is posted, the loops, the camera's azimuth and distance, the player calls
// and the turnover delay.
#include <array>
#include <cmath>
#include <functional>
#include <string>

#include "actions/keeper_save.h"
#include "audio/matchsfx.h"
#include "audio/matchsfx_state.h"
#include "match/ball.h"
#include "match/matchevent.h"
#include "match/records.h"
#include "match/rules.h"
#include "match/stats.h"
#include "platform/config.h"
#include "present/camera_core.h"
#include "present/crowd_excite.h"
#include "sfx_fixture.h"

namespace {

// The log shared by the recorder and the tests. recordPost appends to it, react empties it before
// each event, and tests that call the module directly read what has gathered since SetUp.
std::vector<std::string> g_posted;

// Writes a post as its kind letter, its id and the parameters that matter for that id, so a whole
// reaction compares as a list of strings. A start of slot 32 with a first parameter of 0 becomes
// "s32:0". For kinds other than 's' and 'o' the parameters are not read, so a stop is just "x32".
void recordPost(char what, int id, const std::int32_t* p, int) {
  std::string s(1, what);
  s += std::to_string(id);
  if (what == 's') s += ":" + std::to_string(p[0]);
  if (what == 'o') {
    // The low ids show their third and fourth parameters: id 3 with 50 and 12 there reads
    // "o3/50/12". The corner post, tested last, gets no suffix at all.
    if (id <= SFX_COLLISION) s += "/" + std::to_string(p[2]) + "/" + std::to_string(p[3]);
    else if (id == SFX_PLAYERCALLS) s += "/" + std::to_string(p[2]);
    else if (id != SFX_CORNER_POST) s += "/" + std::to_string(p[0]);
  }
  g_posted.push_back(s);
}

using Payload = std::array<std::uint8_t, 100>;

// Builds an event payload by byte offset. Each setter returns the object so that calls chain, and
// a closing .b takes the array out. Bytes that are not set stay zero, which the cases rely on for
// null players and cleared flags. The offset plus the value's size must stay within the 100 bytes,
// as nothing checks it.
struct Bytes {
  Payload b{};
  Bytes& i32(int at, std::int32_t v) { std::memcpy(&b[at], &v, 4); return *this; }
  Bytes& f32(int at, float v) { std::memcpy(&b[at], &v, 4); return *this; }
  // Stores the address itself, so the record pointed to must outlive the event. With 8-byte
  // pointers it fills bytes 0 to 7 when put at 0, and a word at 8 leaves it whole.
  Bytes& ptr(int at, const void* p) { std::memcpy(&b[at], &p, sizeof p); return *this; }
  Bytes& u8(int at, std::uint8_t v) { b[at] = v; return *this; }
  // Lays a whole event structure over the payload from byte 0, replacing what earlier setters
  // wrote there. The type must be trivially copyable and no larger than the payload.
  template <typename T>
  Bytes& as(const T& v) { std::memcpy(b.data(), &v, sizeof v); return *this; }
};

// Globals because payloads carry their addresses. SetUp links each player to its team, and the
// team's side, 0 for home and 1 for away, tells the two apart.
TeamRecord g_homeTeam, g_awayTeam;
PlayerRecord g_home, g_away;

// Gives each test an initialised module, a zeroed ball and statistics, and a recorder in place of
// a listener. Clock and period values are not reset here, so a test that changes them puts them
// back itself.
class MatchSound : public sfxtest::Library {
 protected:
  // The settings are in place before MATCHSFX_init runs. The recorder goes in last, after the log
  // is emptied, so nothing from the preparation shows up in a test's expectations.
  void SetUp() override {
    sfxtest::Library::SetUp();
    ASSERT_TRUE(CONFIG_create());
    CONFIG_setInt("SFX", 1);
    CONFIG_setInt("OPTIONS/WEATHER", 0);
    CONFIG_setInt("OPTIONS/GAMEMODE", 0);
    CONFIG_setInt("CROWD_REACT_MAX_SHOTMISSED_DIST", 0);
    CONFIG_setInt("PLAYER_CALLS_FREQUENCY", 30);
    CONFIG_setInt("TURNOVER_REACTION_TIME_DELAY", 10);
    ASSERT_EQ(MATCHSFX_init(), 1);
    // A remembered turnover could hold back the first applause, and a set goal flag would swallow
    // the first duck, so both start cleared.
    matchSfx().lastTurnoverTime = 0;
    matchSfx().goalReaction = false;
    g_homeTeam.side = 0;
    g_awayTeam.side = 1;
    g_home.team = &g_homeTeam;
    g_away.team = &g_awayTeam;
    g_ball = BallState{};
    g_statistics = MatchStatistics{};
    g_matchState.phase = 0;
    g_posted.clear();
    MATCHSFX_setRecorder(recordPost);
  }
  // The recorder goes first, so stops made during shutdown are not logged. The camera is switched
  // off because the azimuth test turns it on in state that outlives the fixture.
  void TearDown() override {
    MATCHSFX_setRecorder(nullptr);
    MATCHSFX_shutdown();
    CAM_state().active = false;
    sfxtest::Library::TearDown();
  }
  // Returns the posts of this one event, in order. Clearing first also drops what the preparation
  // posted: in the corner-taken case the loop started beforehand leaves no "s24" entry, only the
  // stop and the one-shot.
  std::vector<std::string> react(int id, const Payload& p) {
    g_posted.clear();
    MATCHSFX_onMatchEvent(id, p.data());
    return g_posted;
  }
};

TEST_F(MatchSound, EveryReactionPostsItsSounds) {
  // The expected level comes from the same scaling function the crowd sounds are compared with, so
  // the strings do not depend on a fixed excitement value.
  const std::string L = std::to_string(EXCITE_scaleRange(0, 2));
  const std::string cheer = "o21/" + L, applause = "o22/" + L, boos = "o23/" + L;
  const std::string ohLong = "o27/" + L, ohShort = "o28/" + L;
  KeeperSaveEvent save{};
  save.keeper = save.keeperAgain = &g_away;
  save.endKind = 7;
  save.groundSpeed = 11.9f;
  GoalEvent home{}, both{}, none{};
  home.scorerHome = 1;
  both.scorerHome = both.ownGoal = 1;
  PossessionSideEvent won{};
  // Both events carry 0x1000, but only this one has 0x400 as well. The table expects applause for
  // it and silence for the other.
  won.zoneFlags = 0x1400;
  PossessionSideEvent other{};
  other.zoneFlags = 0x1000;
  struct Case {
    const char* what;
    int id;
    Payload payload;
    std::vector<std::string> expected;
    // Runs after the common reset and just before the event, for cases that need a running loop, a
    // ball speed, a score or a clock. By default it does nothing.
    std::function<void()> before = [] {};
  };
  // Expected posts are in the order they are made. Speeds arrive truncated, not rounded: 12.7
  // gives 12, 9.9 gives 9, and a fall of -7.6 gives 7 with its sign dropped. Pairs of rows with
  // the same id differ in one condition, such as the kick that falls silent when the phase is 1.
  const Case cases[] = {
      {"referee points", 2, Bytes{}.f32(56, 1.0f).b, {"o11/0/0"}},
      {"whistle", 56, Bytes{}.b, {"o11/0/0"}},
      {"whistle", 58, Bytes{}.b, {"o11/0/0"}},
      {"corner whistle", 57, Bytes{}.b, {"o11/0/0", "s24:0"}},
      {"corner taken", 93, Bytes{}.b, {"x24", "o25"}, [] { MATCHSFX_startLoop(LOOP_CORNER_PRE); }},
      {"period end, match on", 3, Bytes{}.b, {"o11/2/0"}},
      {"period end, decided", 3, Bytes{}.i32(12, 1).b, {"o11/1/0", cheer}},
      {"period end, home leads", 3, Bytes{}.b, {"o11/2/0", applause}, [] { g_statistics.scores[0] = 1; }},
      {"applause", 6, Bytes{}.b, {applause}},
      {"near miss", 17, Bytes{}.i32(0, 2).i32(4, 2).b, {ohShort}},
      {"wide miss", 17, Bytes{}.i32(0, 2).i32(4, 3).b, {}},
      {"oh", 121, Bytes{}.b, {ohShort}},
      {"collision", 24, Bytes{}.ptr(0, &g_home).b, {"o12/0/0"}},
      {"collision, nobody", 24, Bytes{}.b, {}},
      {"period start", 26, Bytes{}.b, {"s17:0", "s18:0", applause}},
      {"period start, later word", 26, Bytes{}.i32(4, 1).b, {}},
      {"post", 59, Bytes{}.b, {"o7/0/0", ohShort}},
      {"bar", 60, Bytes{}.b, {"o7/0/0", ohShort}},
      {"bounce", 62, Bytes{}.b, {"o1/7/0"}, [] { g_ball.velocity[1] = -7.6f; }},
      {"net", 64, Bytes{}.b, {"o5/3/0"}, [] { g_ball.groundSpeed = 3.5f; }},
      {"header", 72, Bytes{}.f32(36, 12.7f).b, {"o3/50/12"}},
      {"header", 73, Bytes{}.f32(36, 1.0f).b, {"o3/50/1"}},
      {"header", 74, Bytes{}.b, {"o3/50/0"}},
      {"chest", 75, Bytes{}.f32(36, 12.7f).b, {"o2/12/0"}},
      {"trap", 76, Bytes{}.f32(36, 4.2f).b, {"o10/4/0"}},
      {"pass", 78, Bytes{}.i32(8, 2).i32(12, 40).b, {"o6/40/0"}},
      {"headed on", 78, Bytes{}.i32(8, 8).b, {"o3/50/9"}, [] { g_ball.groundSpeed = 9.9f; }},
      {"throw", 78, Bytes{}.i32(8, 0x100).b, {}},
      {"kick", 78, Bytes{}.i32(8, 4).i32(12, 70).b, {"o0/70/0"}},
      {"kick at the phase 1", 78, Bytes{}.i32(8, 4).b, {}, [] { g_matchState.phase = 1; }},
      {"catch", 79, Bytes{}.ptr(0, &g_home).i32(8, 2).f32(24, 9.5f).b, {"o4/9/0"}},
      {"home save", 79, Bytes{}.ptr(0, &g_home).i32(8, 0).i32(12, 1).f32(24, 5.0f).b, {cheer, applause, "o8/50/5"}},
      {"away save", 79, Bytes{}.ptr(0, &g_away).i32(8, 6).i32(20, 0x2000).b, {ohShort, "o0/50/0"}},
      {"keeper's layout", 79, Bytes{}.as(save).b, {"o2/11/0"}},
      {"keeper, nobody", 79, Bytes{}.i32(8, 2).b, {}},
      {"penalty, home", 83, Bytes{}.ptr(0, &g_home).b, {cheer}},
      {"penalty, away", 83, Bytes{}.ptr(0, &g_away).b, {boos}},
      {"penalty, nobody", 83, Bytes{}.b, {}},
      {"turnover", 85, Bytes{}.as(won).b, {applause}, [] { g_clock.periodIndex = 1; g_periods[0].nominalMinutes = 45; }},
      {"turnover without a zone", 85, Bytes{}.as(other).b, {}},
      {"restart after a goal", 97, Bytes{}.b, {"x30", "o11/0/0"}, [] { MATCHSFX_startLoop(LOOP_HOME_GOAL, 1); }},
      {"through, lost", 98, Bytes{}.i32(20, 1).b, {ohLong}},
      {"through", 98, Bytes{}.b, {cheer}},
      {"foul, free kick", 102, Bytes{}.i32(48, 1).i32(60, 1).b, {"o11/0/0", applause}},
      {"foul, booking", 102, Bytes{}.i32(48, 2).i32(60, 1).b, {"o11/0/0"}},
      {"decision against", 105, Bytes{}.i32(20, 1).b, {boos}},
      {"decision", 105, Bytes{}.b, {applause}},
      {"chance", 108, Bytes{}.i32(36, 1).b, {ohShort}},
      {"no chance", 108, Bytes{}.b, {}},
      {"slide", 114, Bytes{}.ptr(0, &g_home).b, {"o9/0/0"}},
      {"slide, nobody", 114, Bytes{}.b, {}},
      {"goal", 115, Bytes{}.as(home).b, {"s30:" + L}},
      {"goal, both bytes", 115, Bytes{}.as(both).b, {ohShort, boos}},
      {"goal, no byte", 115, Bytes{}.as(none).b, {ohLong, cheer}},
      {"transition", 137, Bytes{}.i32(0, 3).b, {"o13/3"}},
      {"transition 6", 137, Bytes{}.i32(0, 6).b, {}},
      {"menu", 161, Bytes{}.i32(0, 1).b, {"s15:0"}},
      {"menu closed", 161, Bytes{}.b, {}},
      {"line starts", 168, Bytes{}.b, {"s14:0"}, [] { matchSfx().goalReaction = false; }},
      {"line ends", 169, Bytes{}.b, {"x14"}, [] { MATCHSFX_startLoop(LOOP_DUCKER); }},
      {"nothing", 30, Bytes{}.b, {}},
      {"nothing", 82, Bytes{}.b, {}},
  };
  // The reset covers loops, the pause effect, statistics, phase and ball, but not the goal flag or
  // the clock. That is why the line-start row clears the flag left by the goal rows above it.
  for (const Case& c : cases) {
    // A loop left running by one row would make a later start of the same slot post nothing.
    MATCHSFX_stopAllLoops();
    MATCHSFX_endPauseEffect();
    g_statistics = MatchStatistics{};
    g_matchState.phase = 0;
    g_ball = BallState{};
    // Must follow the resets, which would otherwise undo the loop or ball speed it sets up.
    c.before();
    EXPECT_EQ(react(c.id, c.payload), c.expected) << c.what << " (" << c.id << ")";
  }
  g_clock.periodIndex = 0;
  g_periods[0].nominalMinutes = 0;
}

// The cue is the character in the first word of event 164. The cases cover each character from the
// double quote to '5', plus the neighbour on either side, '!' and '6', which must post nothing.
TEST_F(MatchSound, EveryCueCharacterStartsOrStopsItsLoop) {
  const std::string L = std::to_string(EXCITE_scaleRange(0, 2));
  const struct {
    char cue;
    std::vector<std::string> expected;
  } cases[] = {
      {'"', {"o21/1"}}, {'#', {"o23/" + L}}, {'$', {"s32:0"}}, {'&', {"s32:1"}}, {'%', {"x32"}},
      {'\'', {"x32"}},  {'(', {"s33:0"}},    {'*', {"s33:1"}}, {')', {"x33"}},   {'+', {"x33"}},
      {',', {"s34:0"}}, {'.', {"s34:1"}},    {'-', {"x34"}},   {'/', {"x34"}},   {'0', {"s36:0"}},
      {'2', {"s36:1"}}, {'1', {"x36"}},      {'3', {"x36"}},   {'4', {"s35:0"}}, {'5', {"x35"}},
      {'!', {}},        {'6', {}},
  };
  for (const auto& c : cases) {
    MATCHSFX_stopAllLoops();
    // A stop finds its loop running.
    for (int slot : {32, 33, 34, 35, 36})
      if (c.expected.size() == 1 && c.expected[0] == "x" + std::to_string(slot)) MATCHSFX_startLoop(slot);
    // A loop started just above has logged its own "s" entry. react clears that, leaving only the
    // cue's stop to compare.
    EXPECT_EQ(react(164, Bytes{}.i32(0, c.cue).b), c.expected) << c.cue;
  }
}

// The goal event raises the flag, the first line start uses it up without ducking, and the second
// line start ducks as usual.
TEST_F(MatchSound, AGoalSkipsTheNextDuckOnly) {
  react(115, Bytes{}.b);
  EXPECT_TRUE(MATCHSFX_goalReactionFlag());
  EXPECT_EQ(react(168, Bytes{}.b), std::vector<std::string>{});
  EXPECT_FALSE(MATCHSFX_loopActive(LOOP_DUCKER));
  EXPECT_EQ(react(168, Bytes{}.b), std::vector<std::string>{"s14:0"});
  EXPECT_TRUE(MATCHSFX_loopActive(LOOP_DUCKER));
}

// The second start asks for parameter 1 but gets the existing binding back, and the log still
// shows only "s32:0". Callers may therefore repeat a start without restarting the sound.
TEST_F(MatchSound, ALoopStartedTwiceKeepsItsFirstBinding) {
  SfxBinding* first = MATCHSFX_startLoop(LOOP_NIS_CROWD_CHEER, 0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(MATCHSFX_startLoop(LOOP_NIS_CROWD_CHEER, 1), first);
  EXPECT_EQ(g_posted, std::vector<std::string>{"s32:0"});
  MATCHSFX_stopLoop(LOOP_NIS_CROWD_CHEER);
  MATCHSFX_stopLoop(LOOP_NIS_CROWD_CHEER);  // empty: nothing
  EXPECT_EQ(g_posted, (std::vector<std::string>{"s32:0", "x32"}));
  EXPECT_FALSE(MATCHSFX_loopActive(LOOP_NIS_CROWD_CHEER));
}

// The delay is set to 10. The first turnover comes at 2700 s against a remembered time of 0 and is
// applauded, the second comes 0 s later and is not, and the third, at 2760 s, is 60 s on and is
// applauded again.
TEST_F(MatchSound, ATurnoverWithinTheDelayIsNotCheeredAgain) {
  PossessionSideEvent won{};
  won.zoneFlags = 0x1400;
  g_clock.periodIndex = 1;
  g_periods[0].nominalMinutes = 45;  // 2700 s on the clock
  const std::string applause = "o22/" + std::to_string(EXCITE_scaleRange(0, 2));
  EXPECT_EQ(react(85, Bytes{}.as(won).b), std::vector<std::string>{applause});
  EXPECT_EQ(react(85, Bytes{}.as(won).b), std::vector<std::string>{});
  g_periods[0].nominalMinutes = 46;  // a minute later
  EXPECT_EQ(react(85, Bytes{}.as(won).b), std::vector<std::string>{applause});
  g_clock.periodIndex = 0;
  g_periods[0].nominalMinutes = 0;
}

TEST_F(MatchSound, AzimuthAndDistanceFromTheCamera) {
  CameraState& cam = CAM_state();
  cam.active = true;
  cam.view.eye[0] = 10.0f;
  cam.view.eye[2] = -20.0f;
  // Relative to the eye this lies 3 along x and 4 along z, which gives 5. The height takes no
  // part: a further 5 upwards would have made it 7.
  const float at[3] = {13.0f, 5.0f, -16.0f};
  std::int32_t az = -1, dist = -1;
  AUDIO_azimuthDistance(at, &az, &dist);
  EXPECT_EQ(dist, 5);
  // Walks 64 bearings round a circle of radius 30 about the eye, so each quadrant and the
  // wrap-around are covered. The upper bound 0x10000 is itself allowed.
  for (int i = 0; i < 64; ++i) {
    const float a = static_cast<float>(i) * 6.2831853f / 64.0f;
    const float p[3] = {10.0f + 30.0f * std::sin(a), 0.0f, -20.0f + 30.0f * std::cos(a)};
    AUDIO_azimuthDistance(p, &az, &dist);
    EXPECT_GE(az, 0) << i;
    EXPECT_LE(az, 0x10000) << i;
    EXPECT_NEAR(dist, 30, 1) << i;  // truncated
  }
}

// The away side holds the ball, and the 7 stored in its slot must come back in the call's post.
// Thirty updates pass in silence, and the call has to follow within the next 200.
TEST_F(MatchSound, PlayersCallAfterTheFrequencyOnly) {
  g_matchState.phase = 9;
  g_ball.owner = &g_away;
  matchSfx().sides[3] = 7;
  MATCHSFX_resetReactions();
  for (int frame = 0; frame < 30; ++frame) MATCHSFX_update(0);
  EXPECT_TRUE(g_posted.empty());
  int frames = 0;
  // The test does not fix the frame of the call. The limit ends the loop if no call ever comes,
  // and the assertion below then fails.
  while (g_posted.empty() && frames < 200) {
    MATCHSFX_update(0);
    ++frames;
  }
  ASSERT_EQ(g_posted, std::vector<std::string>{"o20/7"});  // the away side's voices
  // The loop stops on the update that made the call, so this shows that the call itself sets the
  // count back to 0.
  EXPECT_EQ(MATCHSFX_playerCallCounter(), 0u);
  // Without a holder the count runs on.
  g_ball.owner = nullptr;
  // Sixty updates take the count from 0 to 60, twice the frequency, and still no second call is
  // posted.
  for (int frame = 0; frame < 60; ++frame) MATCHSFX_update(0);
  EXPECT_EQ(MATCHSFX_playerCallCounter(), 60u);
  EXPECT_EQ(g_posted.size(), 1u);
}

TEST_F(MatchSound, MissingBankFilesLeaveTheirSlotsEmpty) {
  for (int kind = 0; kind < MATCHSFX_KINDS; ++kind) {
    EXPECT_FALSE(MATCHSFX_loadBank(kind)) << kind;
    EXPECT_EQ(MATCHSFX_moduleId(kind), -1) << kind;
  }
  // Runs with no bank loaded, so unloading has to cope with slots whose module id is -1.
  MATCHSFX_unloadBanks();
}

// Once the pause screen owns the effect, a resume leaves the loop running and only the end call
// stops it. The end also gives up the ownership, so in the second round a plain resume is enough
// to stop the loop.
TEST_F(MatchSound, PauseEffectBelongsToThePauseScreen) {
  MATCHSFX_pauseEffectOwned();
  MATCHSFX_pauseEffect();
  MATCHSFX_resumePauseEffect();  // focus back inside the pause screen
  EXPECT_TRUE(MATCHSFX_loopActive(LOOP_PAUSE));
  MATCHSFX_endPauseEffect();  // the menu closed
  EXPECT_FALSE(MATCHSFX_loopActive(LOOP_PAUSE));
  MATCHSFX_pauseEffect();
  MATCHSFX_resumePauseEffect();
  EXPECT_FALSE(MATCHSFX_loopActive(LOOP_PAUSE));
}

}  // namespace
