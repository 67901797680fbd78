// Commentary: the least-used line choice, the timers and the event table, the
// kick, foul and possession lines and the commentary statistics, driven by
// scripted events in a match set up on the shipped data set, with a sink
// that records every line.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "anim/actor.h"
#include "match/ball.h"
#include "match/ballpredict.h"
#include "match/match_fixture.h"
#include "present/commentary_fixture.h"
#include "match/pitch.h"
#include "match/stats.h"
#include "platform/config.h"
#include "platform/mathutil.h"
#include "present/commentary.h"
#include "present/commentary_state.h"
#include "present/crowd_excite.h"
#include "present/crowd_rating.h"
#include "teamai/formation.h"

namespace {

using commentarytest::CommentaryTest;
using commentarytest::Line;
using commentarytest::lines;
using commentarytest::peekRandom;

// --- Line choice ------------------------------------------------------------------------------

TEST_F(CommentaryTest, TheLeastUsedCandidateIsChosenAndTiesAreDrawn) {
  // The field uses says how often id 100 + i is spoken beforehand, and eligible lists the slots
  // left with the lowest count. With uses {2, 1, 1} slots 1 and 2 tie, so a draw of 7 gives 7 % 2
  // = 1, which is eligible[1], slot 2.
  struct Case {
    const char* name;
    std::vector<int> uses;
    // The chosen slot for an even and an odd draw... or any draw r: r mod ties picks among them.
    std::vector<int> eligible;
  } cases[] = {
      {"one candidate", {5}, {0}},
      {"2, 1, 1", {2, 1, 1}, {1, 2}},
      {"0, 0, 0", {0, 0, 0}, {0, 1, 2}},
      {"1, 1, 0", {1, 1, 0}, {2}},
  };
  for (const Case& c : cases) {
    for (std::uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
      // The same ids 100 and up come back for every seed, so use counts left by the previous pass
      // would change which slots tie.
      COMMENTARY_reset();
      lines().clear();
      MATH_seedRandom(seed);
      for (std::size_t i = 0; i < c.uses.size(); ++i)
        for (int n = 0; n < c.uses[i]; ++n) COMMENTARY_noteSaid(static_cast<std::uint16_t>(100 + i));
      for (std::size_t i = 0; i < c.uses.size(); ++i)
        ASSERT_TRUE(COMMENTARY_addCandidate(static_cast<std::uint16_t>(100 + i), 2, static_cast<std::int32_t>(10 + i), 1,
                                            static_cast<std::int32_t>(i)));
      // The state is saved, advanced by exactly one draw to get a reference, and put back, so that
      // the flush starts from the same point and r predicts the number it will draw.
      const RandomState before = MATH_getRandomState();
      const std::uint32_t r = peekRandom();
      MATH_random();
      const RandomState afterOneDraw = MATH_getRandomState();
      MATH_setRandomState(before);
      ASSERT_TRUE(COMMENTARY_flushQueues()) << c.name;
      const int chosen = c.eligible[r % c.eligible.size()];
      ASSERT_EQ(lines().size(), 1u) << c.name;
      // Candidate i was queued with event 10 + i and id 100 + i, so the event and the last said id
      // both give away the slot that won.
      EXPECT_EQ(lines()[0].event, 10 + chosen) << c.name << " r " << r;
      EXPECT_EQ(COMMENTARY_getLastSaid(), 100 + chosen) << c.name;
      EXPECT_EQ(COMMENTARY_getUseCount(static_cast<std::uint16_t>(100 + chosen)), c.uses[chosen] + 1) << c.name;
      const RandomState now = MATH_getRandomState();
      // Comparing the whole generator state shows that the flush takes one draw even with a single
      // candidate. The number of ties therefore does not shift the random sequence for whoever
      // draws next.
      EXPECT_EQ(std::memcmp(&afterOneDraw, &now, sizeof now), 0) << c.name << ": one draw";
    }
  }
}

TEST_F(CommentaryTest, AFlushSaysOneLinePerQueueInQueueOrderAndEmptiesThem) {
  EXPECT_FALSE(COMMENTARY_flushQueues());
  // Queue 3 is filled before queue 1 on purpose: event 11 still has to come out first, so the
  // order follows the queue number and not the order of adding.
  ASSERT_TRUE(COMMENTARY_addCandidate(300, 3, 33, 0));
  ASSERT_TRUE(COMMENTARY_addCandidate(100, 1, 11, 2, 7, 8));
  EXPECT_TRUE(COMMENTARY_flushQueues());
  ASSERT_EQ(lines().size(), 2u);
  EXPECT_EQ(lines()[0].event, 11);
  EXPECT_EQ(lines()[0].args, (std::vector<std::int32_t>{7, 8}));
  EXPECT_EQ(lines()[1].event, 33);
  EXPECT_TRUE(lines()[1].args.empty());
  for (std::uint16_t q = 1; q <= 8; ++q) EXPECT_EQ(COMMENTARY_getQueueCount(q), 0);
  // Queue 3 is flushed last, so its id 300 is the one remembered. The flush also raised the use
  // counts of both ids, which the reset below has to bring back to 0.
  EXPECT_EQ(COMMENTARY_getLastSaid(), 300);
  COMMENTARY_reset();
  EXPECT_EQ(COMMENTARY_getLastSaid(), SPEECH_ID_NONE);
  EXPECT_EQ(COMMENTARY_getUseCount(100), 0);
  EXPECT_EQ(COMMENTARY_getUseCount(300), 0);
}

TEST_F(CommentaryTest, RefusedCandidatesStoreNothing) {
  // Valid queues run from 1 to 8. The numbers on either side are refused, and asking for their
  // count gives 0.
  EXPECT_FALSE(COMMENTARY_addCandidate(1, 0, 1, 0));
  EXPECT_FALSE(COMMENTARY_addCandidate(1, 9, 1, 0));
  EXPECT_EQ(COMMENTARY_getQueueCount(0), 0);
  EXPECT_EQ(COMMENTARY_getQueueCount(9), 0);
  EXPECT_FALSE(COMMENTARY_addCandidate(1887, 1, 1, 0)) << "a speech id past the use counts";
  // A candidate holds at most seven arguments, so eight are refused as a whole and not cut down to
  // seven.
  EXPECT_FALSE(COMMENTARY_addCandidate(1, 1, 1, 8, 1, 2, 3, 4, 5, 6, 7, 8)) << "more arguments than slots";
  EXPECT_FALSE(COMMENTARY_addCandidate(1, 1, 1, -1)) << "a negative argument count";
  EXPECT_EQ(COMMENTARY_getQueueCount(1), 0);
  // Twenty candidates fill a queue. The next one is refused, and the loop after it checks that
  // none of the stored twenty was pushed out or overwritten.
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(COMMENTARY_addCandidate(static_cast<std::uint16_t>(i), 4, i, 1, i));
  EXPECT_FALSE(COMMENTARY_addCandidate(99, 4, 99, 0));
  EXPECT_EQ(COMMENTARY_getQueueCount(4), 20);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(COMMENTARY_getCandidate(4, i)->speechId, i);
  COMMENTARY_clearQueue(4);
  ASSERT_TRUE(COMMENTARY_addCandidate(5, 2, 50, 2, 9, 10));
  const SpeechCandidate* c = COMMENTARY_getCandidate(2, 0);
  EXPECT_EQ(c->argCount, 2);
  // Only two arguments were passed, so slots 2 to 6 must read 0 and not hold leftovers from an
  // earlier candidate.
  for (int i = 2; i < 7; ++i) EXPECT_EQ(c->args[i], 0);
  COMMENTARY_clearAllQueues();
  // Marking an id as said has the same upper limit as queueing one: 1887 is refused and 1886 is
  // the highest id accepted. A refused id must not become the last said one.
  EXPECT_FALSE(COMMENTARY_noteSaid(1887));
  EXPECT_FALSE(COMMENTARY_noteSaid(60000));
  EXPECT_TRUE(COMMENTARY_noteSaid(1886));
  EXPECT_EQ(COMMENTARY_getLastSaid(), 1886);
}

// --- Timers and the event table -----------------------------------------------------------------

int g_fired = 0;
// Returning true tells the timer table that the callback is done, which frees its entry.
bool firesOnce() {
  ++g_fired;
  return true;
}
// Returning false keeps the entry and starts its delay again. Both callbacks share g_fired, so a
// test has to zero it before arming them.
bool firesAgain() {
  ++g_fired;
  return false;
}

TEST_F(CommentaryTest, ATimerFiresWhenItsDelayHasPassedAndAgainWhenItAsks) {
  g_fired = 0;
  setTick(1000);
  COMMENTARY_addTimer(firesAgain, 50);
  COMMENTARY_addTimer(nullptr, 1);
  EXPECT_EQ(COMMENTARY_pendingTimerCount(), 1) << "a null callback is never armed";
  // Armed at 1000 with a delay of 50, the timer is due at 1050 exactly: 1049 is one tick early.
  // After firing at 1050 it counts from there, so it is quiet at 1099 and fires again at 1100.
  setTick(1049);
  COMMENTARY_fireDueTimers();
  EXPECT_EQ(g_fired, 0);
  setTick(1050);
  COMMENTARY_fireDueTimers();
  EXPECT_EQ(g_fired, 1);
  setTick(1099);
  COMMENTARY_fireDueTimers();
  EXPECT_EQ(g_fired, 1);
  setTick(1100);
  COMMENTARY_fireDueTimers();
  EXPECT_EQ(g_fired, 2);
  EXPECT_EQ(COMMENTARY_pendingTimerCount(), 1);
}

TEST_F(CommentaryTest, TenPendingTimersRefuseAnEleventhUntilOneIsDone) {
  g_fired = 0;
  setTick(10);
  // Nine long repeating timers and one short timer fill the table. The long ones are due at 1010,
  // so at tick 15 only the short one, due at 10 + 5, can fire.
  for (int i = 0; i < 9; ++i) COMMENTARY_addTimer(firesAgain, 1000);
  COMMENTARY_addTimer(firesOnce, 5);
  EXPECT_EQ(COMMENTARY_pendingTimerCount(), 10);
  // This one is dropped without any report. Had it been stored it would have been due at tick 11,
  // and g_fired would read 2 at tick 15.
  COMMENTARY_addTimer(firesOnce, 1);
  EXPECT_EQ(COMMENTARY_pendingTimerCount(), 10);
  setTick(15);
  COMMENTARY_fireDueTimers();
  EXPECT_EQ(g_fired, 1);
  EXPECT_EQ(COMMENTARY_pendingTimerCount(), 9);
  COMMENTARY_addTimer(firesOnce, 1);
  EXPECT_EQ(COMMENTARY_pendingTimerCount(), 10);
}

TEST_F(CommentaryTest, ARestartDropsPendingTimers) {
  startInPlay();
  // Event 57 leaves one timer pending. If event 26 did not drop it before arming its own, the next
  // count would be 2, and a second restart would add yet another.
  MATCHEVENT_broadcast(57);
  EXPECT_EQ(COMMENTARY_pendingTimerCount(), 1);
  MATCHEVENT_broadcast(26);
  EXPECT_EQ(COMMENTARY_pendingTimerCount(), 1) << "only the period-start line of the restart itself";
  MATCHEVENT_broadcast(26);
  EXPECT_EQ(COMMENTARY_pendingTimerCount(), 1);
}

TEST_F(CommentaryTest, Events152And95And69) {
  startInPlay();
  // 152: the ball over the crossbar says nothing and leaves the flag alone.
  placeBall(0.0f, 150.0f, 2700.0f);
  MATCHEVENT_broadcast(152);
  EXPECT_TRUE(lines().empty());
  EXPECT_FALSE(g_commentary.goalMouthFlag);
  placeBall(100.0f, 50.0f, 2700.0f);
  // The roll is predicted before the broadcast because the handler uses up the draw. A draw of 259
  // leaves 59 and sets the flag, while 260 leaves 60 and does not.
  const bool sets = peekRandom() % 100u < 60u;
  MATCHEVENT_broadcast(152);
  EXPECT_EQ(g_commentary.goalMouthFlag, sets);
  EXPECT_EQ(lines().size(), sets ? 1u : 0u);
  if (sets) {
    EXPECT_EQ(COMMENTARY_getLastSaid(), 1376);
  }
  lines().clear();

  // One event gives different results by phase: silence in phase 9, and one line with its own
  // speech id and first argument in phases 3 and 2.
  struct PhaseCase {
    std::int32_t phase;
    std::uint16_t id;
    std::vector<std::int32_t> args;
  } phases[] = {{9, SPEECH_ID_NONE, {}}, {3, 1443, {4, 16, 0}}, {2, 1437, {1, 16, 0}}};
  for (const PhaseCase& c : phases) {
    lines().clear();
    g_matchState.phase = c.phase;
    MATCHEVENT_broadcast(95);
    if (c.id == SPEECH_ID_NONE) {
      EXPECT_TRUE(lines().empty()) << c.phase;
    } else {
      ASSERT_EQ(lines().size(), 1u) << c.phase;
      EXPECT_EQ(lines()[0].event, 14);
      EXPECT_EQ(lines()[0].args, c.args);
      EXPECT_EQ(COMMENTARY_getLastSaid(), c.id);
    }
  }
  g_matchState.phase = 9;

  // 69: one line, the least used of 746 and 1537.
  lines().clear();
  // Saying 746 once gives it a count of 1 against 0 for 1537. That leaves a single least used
  // candidate, so the outcome does not depend on the random draw.
  COMMENTARY_noteSaid(746);
  MATCHEVENT_broadcast(69);
  ASSERT_EQ(lines().size(), 1u);
  EXPECT_EQ(COMMENTARY_getLastSaid(), 1537);
  EXPECT_EQ(lines()[0].event, 18);
  EXPECT_EQ(lines()[0].args, (std::vector<std::int32_t>{1, 4096}));
}

// --- Kicks ----------------------------------------------------------------------------------------

struct KickPayload {
  PlayerRecord* player;
  std::int32_t kind;
  std::int32_t word3;
  std::int32_t crossFlags;
  std::int32_t rest[12];
};

// The payload is zeroed before its three fields are set, so the words a test does not care about
// reach the listeners as 0.
void kick(PlayerRecord* p, std::int32_t kind, std::int32_t crossFlags = 0) {
  KickPayload k{};
  k.player = p;
  k.kind = kind;
  k.crossFlags = crossFlags;
  MATCHEVENT_broadcast(78, &k, static_cast<int>(sizeof k));
}

// Launches the ball from where it lies and moves its predicted target to the point.
void launchTo(float vx, float vy, float vz, const float* target = nullptr) {
  BALL_launch(vx, vy, vz, 0.0f, 0.0f, -1, BALL_NO_HEADING);
  // Without a target the prediction that follows from the launch itself is left alone.
  if (!target) return;
  // The predicted state is overwritten in place, which works only after the launch, since there
  // may be no prediction before it. The assertion then leaves this helper, but not the test that
  // called it.
  float* p = const_cast<float*>(FORMATION_getPredictedBallState());
  ASSERT_NE(p, nullptr);
  p[0] = target[0];
  p[1] = target[1];
  p[2] = target[2];
}

TEST_F(CommentaryTest, LoftedKicksAreJudgedByHeightAndBySequence) {
  startInPlay();
  directions();
  PlayerRecord* m = home(5);
  place(m, 0.0f, -1500.0f);
  // The ball stays low: nothing, ever.
  placeBall(0.0f, 0.0f, -1480.0f);
  kick(m, 8);
  launchTo(0.0f, 0.0f, 14.0f);
  setTick(5016);
  COMMENTARY_runWatch();
  EXPECT_TRUE(lines().empty());
  EXPECT_EQ(g_commentary.watch.callback, nullptr);

  struct Case {
    const char* name;
    // Both kicks start near z -1480. The first goes to z 0, so a second target of 1000 keeps the
    // direction and one of -3000 turns it round.
    float secondTargetZ;
    std::uint16_t id;
  } cases[] = {{"same direction", 1000.0f, 1390}, {"opposite direction", -3000.0f, 1395}};
  for (const Case& c : cases) {
    lines().clear();
    // Clearing the play state makes the first kick of each case count as a new direction. Without
    // it the second case would be judged against the kicks of the first.
    COMMENTARY_clearPlayState();
    setTick(6000);
    placeBall(0.0f, 150.0f, -1480.0f);
    kick(m, 8);
    const float first[3] = {0.0f, 0.0f, 0.0f};
    launchTo(0.0f, 0.0f, 14.0f, first);
    setTick(6016);
    COMMENTARY_runWatch();
    ASSERT_EQ(lines().size(), 1u) << c.name;
    EXPECT_EQ(COMMENTARY_getLastSaid(), 1392) << c.name << ": a first long ball forward, the direction new";
    lines().clear();
    // Here the play state is kept, because the second kick is judged by comparing it with the one
    // before. The launch speed below is given the same sign as the target.
    placeBall(0.0f, 150.0f, -1400.0f);
    kick(m, 8);
    const float second[3] = {0.0f, 0.0f, c.secondTargetZ};
    launchTo(0.0f, 0.0f, c.secondTargetZ > 0.0f ? 14.0f : -14.0f, second);
    setTick(6100);
    COMMENTARY_runWatch();
    ASSERT_EQ(lines().size(), 1u) << c.name;
    EXPECT_EQ(COMMENTARY_getLastSaid(), c.id) << c.name;
    EXPECT_EQ(lines()[0].event, 12);
  }
}

TEST_F(CommentaryTest, AKeepersKickIsCalledOnlyWhenItLandsWellUpfield) {
  startInPlay();
  directions();
  PlayerRecord* keeper = g_teams[1].players[0];  // defends +z
  ASSERT_EQ(keeper->role, 0);
  // This keeper's goal is at z = +half, so a smaller z means a longer kick: landing at 500 is
  // called and landing at 800 is not.
  const float half = g_pitch.length / 2.0f;
  struct Case {
    float landingZ;
    bool said;
  } cases[] = {{500.0f, true}, {800.0f, false}};
  for (const Case& c : cases) {
    lines().clear();
    // The situation is put back to 0 so that a code of 7 after the watch can only come from this
    // kick.
    EXCITE_setSituation(0);
    place(keeper, 0.0f, half - 200.0f);
    placeBall(0.0f, 130.0f, half - 220.0f);
    kick(keeper, 0);
    ASSERT_NE(g_commentary.watch.callback, nullptr) << "a keeper's kick from deep is watched";
    // The kick is made at tick 5000, so an interval of 37 makes the watch due at 5037, the tick
    // set below.
    EXPECT_EQ(g_commentary.watch.interval, 37u);
    const float target[3] = {0.0f, 0.0f, c.landingZ};
    launchTo(0.0f, 6.0f, -20.0f, target);
    setTick(5037);
    COMMENTARY_runWatch();
    EXPECT_EQ(lines().size(), c.said ? 1u : 0u) << c.landingZ;
    if (c.said) {
      EXPECT_EQ(COMMENTARY_getLastSaid(), 1281);
      EXPECT_EQ(EXCITE_situation().code, 7);
    }
    // The clock goes back to 5000 so that the second kick is also made 37 ticks before its watch
    // is run.
    setTick(5000);
  }
}

TEST_F(CommentaryTest, AShortKickInAttackIsWatchedForFiveTicksSilently) {
  startInPlay();
  directions();
  PlayerRecord* m = home(8);
  place(m, 300.0f, 1200.0f);
  placeBall(300.0f, 0.0f, 1220.0f);
  kick(m, 4);
  EXPECT_EQ(g_commentary.watch.interval, 5u);
  launchTo(-3.0f, 0.0f, 3.0f);
  // With an interval of 5 the watch is still armed at 5004 and is removed at 5005. Its removal
  // without a line shows that it ran and chose silence.
  setTick(5004);
  COMMENTARY_runWatch();
  EXPECT_NE(g_commentary.watch.callback, nullptr);
  setTick(5005);
  COMMENTARY_runWatch();
  EXPECT_EQ(g_commentary.watch.callback, nullptr);
  EXPECT_TRUE(lines().empty());
}

TEST_F(CommentaryTest, SkillRemarksNeedTheGradeTheWindowAndAGap) {
  startInPlay();
  PlayerRecord* m = home(6);
  MatchRoster::Slot* slot = MATCHROSTER_findSlot(0, m->playerId);
  const std::uint8_t* saved = m->attributes;
  // The player's attribute pointer is const, so it is aimed at his roster slot, where the test can
  // write. The value 90 set through the slot is then what the remark code reads through the
  // player.
  m->attributes = slot->attributes;
  slot->attributes[6] = 90;
  g_clock.elapsedSeconds = g_clock.playLength / 2;  // the middle of the period
  ASSERT_GT(g_clock.playLength, 0);
  setTick(8000);
  EXPECT_FALSE(COMMENTARY_saySkillRemark(m, 4)) << "grade position 10 is not a d";
  EXPECT_TRUE(COMMENTARY_saySkillRemark(m, 8));
  EXPECT_EQ(lines().front().event, 42);
  EXPECT_EQ(lines().front().args, (std::vector<std::int32_t>{1, 2, 0, 0}));
  // The last remark was made at 8000, so 8499 is 499 ticks later and refused, while 8500 is
  // exactly 500 and allowed.
  setTick(8499);
  EXPECT_FALSE(COMMENTARY_saySkillRemark(m, 8)) << "within 500 ticks of the last";
  setTick(8500);
  EXPECT_TRUE(COMMENTARY_saySkillRemark(m, 8));
  g_clock.elapsedSeconds = 0;
  // By 9500 a full 1000 ticks have passed since the last remark, so only the clock at 0 seconds
  // can be the reason for the refusal.
  setTick(9500);
  EXPECT_FALSE(COMMENTARY_saySkillRemark(m, 8)) << "before 300 seconds of the scaled clock";
  const std::int32_t length = g_clock.playLength;
  g_clock.playLength = 0;
  EXPECT_EQ(COMMENTARY_scaledClock(), 0) << "a period of length 0 divides by nothing";
  EXPECT_TRUE(COMMENTARY_saySkillRemark(m, 8)) << "a period of length 0 keeps the window open";
  g_clock.playLength = length;
  slot->attributes[6] = 50;
  m->attributes = saved;
}

TEST_F(CommentaryTest, CrossesFromTheByLineAreCalledUnlessTheBallIsInTheBox) {
  startInPlay();
  directions();
  PlayerRecord* m = home(7);
  const float half = g_pitch.length / 2.0f;
  place(m, 1400.0f, half - 200.0f);
  // Both balls lie 300 short of the goal line and differ only in x. At 900 the ball is in the area
  // and the cross is passed over; at 1200 it is outside and called.
  placeBall(900.0f, 50.0f, half - 300.0f);  // inside the penalty area
  kick(m, 4, 0x200);
  EXPECT_TRUE(lines().empty());
  placeBall(1200.0f, 50.0f, half - 300.0f);
  kick(m, 4, 0x200);
  ASSERT_EQ(lines().size(), 1u);
  EXPECT_EQ(lines()[0].event, 103);
  EXPECT_EQ(lines()[0].args, (std::vector<std::int32_t>{0x11}));
  EXPECT_EQ(lines()[0].lastSaid, COMMENTARY_getLastSaid()) << "no speech id";
}

TEST_F(CommentaryTest, EventsWithoutAPlayerChangeNothing) {
  startInPlay();
  PlayerRecord* m = home(5);
  // A real kick first stores a kicker. The events that follow have full-sized payloads with null
  // players, so if one of them were taken as a kick it would replace m.
  kick(m, 0);
  for (int id : {78, 71, 120, 121, 106}) {
    KickPayload k{};
    MATCHEVENT_broadcast(id, &k, static_cast<int>(sizeof k));
    EXPECT_EQ(g_commentary.kick.kicker, m) << id;
  }
  EXPECT_EQ(g_commentary.foul.offender, nullptr);
  EXPECT_TRUE(lines().empty());
}

// --- Fouls ---------------------------------------------------------------------------------------

struct FoulPayload {
  PlayerRecord* offender;
  PlayerRecord* fouled;
  // The two pointers take up payload words 0 to 3 at eight bytes each, which is why payload word n
  // is written as words[n - 4] below.
  std::int32_t words[14];  // payload words 4 to 17
};

// One incident: opened, severity, injury and decision, closed; the verdict 25 ticks later.
void foul(PlayerRecord* o, PlayerRecord* v, std::int32_t severity, std::int32_t injury, std::int32_t decision,
          bool restartBeforeVerdict = false) {
  // One payload serves the whole incident, so what was filled in for an earlier event, such as the
  // severity, is still there when the decision is sent.
  FoulPayload f{};
  f.offender = o;
  f.fouled = v;
  MATCHEVENT_broadcast(106, &f, static_cast<int>(sizeof f));
  f.words[8 - 4] = severity;
  MATCHEVENT_broadcast(107, &f, static_cast<int>(sizeof f));
  f.words[9 - 4] = injury;
  MATCHEVENT_broadcast(108, &f, static_cast<int>(sizeof f));
  f.words[11 - 4] = decision;
  MATCHEVENT_broadcast(110, &f, static_cast<int>(sizeof f));
  MATCHEVENT_broadcast(104);
  if (restartBeforeVerdict) {
    // The restart has to come after the incident is closed, when the verdict timer is already
    // pending. The phase then goes back to 9 so that the dropped timer, and not the phase,
    // explains the silence.
    MATCHEVENT_broadcast(26);
    g_matchState.phase = 9;
  }
  g_clock.frameCounter += 25;
  COMMENTARY_fireDueTimers();
}

TEST_F(CommentaryTest, FoulVerdicts) {
  startInPlay();
  directions();
  PlayerRecord* o = away(4);
  PlayerRecord* v = home(9);
  const float half = g_pitch.length / 2.0f;
  auto setScene = [&](float vz) {
    place(v, 0.0f, vz);
    place(o, 0.0f, vz + 100.0f);
    // The loop skips the keeper in slot 0 and sends the other team-mates to a row at z -2800, so
    // that nobody but the fouled player and the offender is near the incident.
    for (int i = 1; i < TEAM_PLAYERS; ++i)
      if (home(i) != v) place(home(i), -1500.0f + 100.0f * i, -2800.0f);
    g_ball.owner = v;
  };
  // A restart within 25 ticks drops the verdict.
  setScene(0.0f);
  setTick(6000);
  foul(o, v, 0, 0, 6, true);
  EXPECT_TRUE(lines().empty());

  // Inside a penalty area with a decision below 5 and no serious injury: nothing.
  setScene(half - 300.0f);
  foul(o, v, 0, 0, 4);
  EXPECT_TRUE(lines().empty());

  // Injuries off: a level of 3 is recorded as 2.
  CONFIG_setInt("OPTIONS/INJURIES", 0);
  setScene(0.0f);
  foul(o, v, 1, 3, 1);
  EXPECT_EQ(g_commentary.foul.injuryLevel, 2);
  CONFIG_setInt("OPTIONS/INJURIES", 1);
  lines().clear();

  // Severity 0, decision 2, in possession, close, in his defensive third: speech id 3 (and the rain remark).
  CONFIG_setInt("OPTIONS/WEATHER", 0);
  setScene(-1500.0f);
  setTick(20000);
  // Both remark times are zeroed because the verdicts above may have moved them. At tick 20000 the
  // gap since the last remark is then no obstacle.
  g_commentary.foul.lastRemarkTick = 0;
  g_commentary.play.lastPassRemarkTick = 0;
  foul(o, v, 0, 0, 2);
  ASSERT_EQ(lines().size(), 1u);
  EXPECT_EQ(lines()[0].queue1, (std::vector<std::uint16_t>{3}));
  EXPECT_EQ(COMMENTARY_getLastSaid(), 3);
  EXPECT_EQ(lines()[0].event, 32);
  lines().clear();

  // Injury 2, decision 5, severity 0, in possession, outside the areas: 1747 and 1743 in one queue.
  setScene(0.0f);
  setTick(30000);
  foul(o, v, 0, 2, 5);
  ASSERT_EQ(lines().size(), 1u);
  // The two ids are equally unused, so either may be spoken. The test therefore compares what
  // queue 1 held and not which one was said.
  EXPECT_EQ(lines()[0].queue1, (std::vector<std::uint16_t>{1747, 1743}));
  lines().clear();
  // In his attacking third with the last defender as the offender: 1756 as well.
  setScene(1500.0f);
  g_teams[1].lastDefender = o;
  setTick(40000);
  foul(o, v, 0, 2, 5);
  ASSERT_EQ(lines().size(), 1u);
  EXPECT_EQ(lines()[0].queue1, (std::vector<std::uint16_t>{1747, 1743, 1756}));
  // The last defender is cleared again so that the next incident, with the same offender, is not
  // judged by it.
  g_teams[1].lastDefender = nullptr;
  lines().clear();

  // A decision of 6: a point on the offender's second counter, one off the
  // fouled player's first when he was in his defensive third.
  setScene(-1500.0f);
  setTick(50000);
  const RatingSlot* offender = RATING_slot(1, MATCHROSTER_findSlotIndex(1, o->playerId));
  const RatingSlot* fouled = RATING_slot(0, MATCHROSTER_findSlotIndex(0, v->playerId));
  // The rating slots are live records, so the old values are copied before the incident. A single
  // decision of 6 changes both: the offender's second counter goes up and the fouled player's
  // first goes down.
  const std::int32_t o1 = offender->counter[1], v0 = fouled->counter[0];
  foul(o, v, 1, 0, 6);
  EXPECT_EQ(offender->counter[1], o1 + 1);
  EXPECT_EQ(fouled->counter[0], v0 - 1);
  ASSERT_EQ(lines().size(), 1u);
  EXPECT_EQ(COMMENTARY_getLastSaid(), 1749) << "a deep foul with no injury";
  g_ball.owner = nullptr;
}

// --- Possession, passes and name calls ----------------------------------------------------------

TEST_F(CommentaryTest, TheTeamLineComesAfter50TicksOfAFreeCarrierInMidfield) {
  startInPlay();
  directions();
  const std::int32_t teamId = MATCHROSTER_getSide(0)->teamId;
  // The team id is fixed for the length of the test and put back afterwards, so the expected
  // arguments {8, 1} do not depend on which team the data set gives side 0.
  MATCHROSTER_getSide(0)->teamId = 245;
  PlayerRecord* m = home(6);
  place(m, 0.0f, 0.0f);
  g_ball.owner = m;
  int said = 0;
  for (int t = 1; t <= 50; ++t) {
    setTick(10000 + t);
    // One tick per call makes the possession counter grow by one each pass. It can reach 50 only
    // in the last of the 50 passes, which is where the single line must fall.
    g_clock.ticksThisStep = 1;
    COMMENTARY_analyseOpenPlay();
    for (const Line& l : lines())
      if (l.event == 29) {
        ++said;
        EXPECT_GE(g_commentary.analyser.possessionTicks, 50);
        EXPECT_EQ(l.args, (std::vector<std::int32_t>{8, 1}));
      }
    lines().clear();
  }
  EXPECT_EQ(said, 1);
  MATCHROSTER_getSide(0)->teamId = teamId;
  g_ball.owner = nullptr;
}

TEST_F(CommentaryTest, NameCallsKeepTheirGapsAndTheLanguagesEmphasis) {
  startInPlay();
  directions();
  for (int side = 0; side < 2; ++side)
    for (int i = 0; i < ROSTER_SLOTS; ++i) MATCHROSTER_getSlot(side, i)->names[0].assign("Name");
  // The last kicker is set to an opponent, so neither of the two players called below is also the
  // one who kicked last.
  g_commentary.kick.kicker = away(3);
  PlayerRecord* a = home(5);
  PlayerRecord* b = home(6);
  place(a, -300.0f, -200.0f);
  place(b, 300.0f, -200.0f);
  g_clock.elapsedSeconds = 100;
  setTick(20000);
  COMMENTARY_sayPlayerName(a, false);
  ASSERT_EQ(lines().size(), 1u);
  EXPECT_EQ(lines()[0].event, 83);
  EXPECT_EQ(lines()[0].args, (std::vector<std::int32_t>{a->playerId, 1}));
  struct Case {
    PlayerRecord* who;
    // This is the number of ticks since the call at 20000. The same player is still refused after
    // 100 ticks, while a different one is refused after 74 and called after 75.
    std::int32_t after;
    bool said;
  } cases[] = {{a, 99, false}, {a, 100, false}, {b, 74, false}, {b, 75, true}};
  for (const Case& c : cases) {
    lines().clear();
    setTick(20000 + c.after);
    COMMENTARY_sayPlayerName(c.who, false);
    EXPECT_EQ(lines().size(), c.said ? 1u : 0u) << c.after;
    if (c.said) setTick(20000);
  }
  lines().clear();
  CONFIG_setString("OPTIONS/TEXT_LANGUAGE", "jpn");
  setTick(30000);
  COMMENTARY_sayPlayerName(a, false);
  ASSERT_EQ(lines().size(), 1u);
  // The same call that gave an emphasis of 1 before gives 2 with the language set to jpn. Tick
  // 30000 is far enough on for the player to be named again.
  EXPECT_EQ(lines()[0].args[1], 2);
  CONFIG_setString("OPTIONS/TEXT_LANGUAGE", "eng");
}

TEST_F(CommentaryTest, PassesOf80UnitsOrLessAreNeverCommented) {
  startInPlay();
  directions();
  PlayerRecord* passer = home(5);
  PlayerRecord* receiver = home(6);
  place(passer, 0.0f, 0.0f);
  // The receiver is exactly 80 units away, the longest distance that is still refused. The second
  // half of the test moves him to 1000 and leaves the passer where he was.
  place(receiver, 0.0f, 80.0f);
  kick(passer, 2);
  g_ball.lastOwner = passer;
  g_commentary.play.trackedOwner = receiver;
  EXPECT_FALSE(COMMENTARY_onPassReceived(passer));
  EXPECT_TRUE(lines().empty());
  place(receiver, 0.0f, 1000.0f);
  // Both times go back to 0 so that the gap since an earlier remark cannot hide the line for the
  // longer pass.
  g_commentary.play.lastPassRemarkTick = g_commentary.foul.lastRemarkTick = 0;
  EXPECT_TRUE(COMMENTARY_onPassReceived(passer)) << "a forward pass of 1000 units";
  EXPECT_EQ(COMMENTARY_getLastSaid(), 1468);
  g_ball.lastOwner = nullptr;
}

TEST_F(CommentaryTest, TheAnalyserRepeatsNoPairBackToBack) {
  startInPlay();
  directions();
  PlayerRecord* m = home(6);
  place(m, 0.0f, 100.0f);
  m->flags |= 1u;
  g_ball.owner = m;
  int said = 0;
  // Nothing clears the recorded lines inside this loop, so the count below covers all 120 calls
  // with the situation unchanged.
  for (int t = 1; t <= 120; ++t) {
    setTick(11000 + t);
    COMMENTARY_analyseOpenPlay();
  }
  for (const Line& l : lines())
    if (l.event == 102) ++said;
  EXPECT_EQ(said, 1);
  m->flags &= ~1u;
  g_ball.owner = nullptr;
}

// --- Statistics ---------------------------------------------------------------------------------

TEST_F(CommentaryTest, CountLinesAndTheStatisticsRecord) {
  struct Case {
    // The argument is a single bit whose number is the speech id minus 1400: 12 gives 1409 and bit
    // 9, or 0x200. Counts without a line of their own, such as 13, give -1.
    std::int32_t n, id, argument;
  } cases[] = {{3, 1400, 1}, {12, 1409, 0x200}, {15, 1410, 0x400}, {50, 1415, 0x8000}, {13, -1, 0}, {0, -1, 0}, {51, -1, 0}};
  for (const Case& c : cases) {
    const CountLine l = COMMENTARY_lineForCount(c.n);
    EXPECT_EQ(l.speechId, c.id) << c.n;
    if (c.id >= 0) {
      EXPECT_EQ(l.lineEvent, 13);
      EXPECT_EQ(l.argument, c.argument);
    }
  }
  startInPlay();
  for (int side = 0; side < 2; ++side) {
    const CommentarySideStats* s = COMMENTARY_sideStats(side);
    for (std::uint16_t v : s->counters) EXPECT_EQ(v, 0);
    for (const CommentaryPlayerStats& p : s->players) {
      EXPECT_EQ(p.goals + p.offTarget + p.saved, 0);
      EXPECT_EQ(p.cameOn, 0);
    }
  }
  PlayerRecord* m = home(9);
  placeBall(0.0f, 0.0f, 0.0f);
  // Shots are counted only while no ball path is predicted, so this has to hold before the three
  // calls. Each of them adds one shot, but only one goes to the off-target total.
  ASSERT_EQ(FORMATION_getPredictedBallState(), nullptr);
  COMMENTARY_countSaved(m);
  COMMENTARY_countBlocked(m);
  COMMENTARY_countGoal(m);
  EXPECT_EQ(COMMENTARY_playerShots(m), 3);
  EXPECT_EQ(COMMENTARY_sideShots(0), 3);
  EXPECT_EQ(COMMENTARY_sideOffTarget(0), 1);
  placeBall(0.0f, 150.0f, 0.0f);
  const float target[3] = {0.0f, 0.0f, 600.0f};
  // The launch creates a prediction, and with it in place a further save must leave the player's
  // total at 3.
  launchTo(0.0f, 0.0f, 14.0f, target);
  COMMENTARY_countSaved(m);
  EXPECT_EQ(COMMENTARY_playerShots(m), 3) << "not while a target frame is predicted";
  // The third word of the payload carries the id of the player coming on.
  const std::int32_t made[3] = {0, 0, home(2)->playerId};
  MATCHEVENT_broadcast(6, made, static_cast<int>(sizeof made));
  EXPECT_EQ(COMMENTARY_sideStats(0)->players[MATCHROSTER_findSlotIndex(0, home(2)->playerId)].cameOn, 1);
}

// --- A whole match ---------------------------------------------------------------------------------

// The shipped data set and the real set-up: a match that plays itself is
// commented: lines are said and rating points awarded.
TEST_F(CommentaryTest, AMatchThatPlaysItselfIsCommented) {
  startMatch(7);
  COMMENTARY_registerListeners();
  COMMENTARY_registerCueListeners();
  AiAUDIO_init();
  lines().clear();
  auto trace = [&] {
    std::vector<std::int32_t> t;
    // The match is stepped one tick at a time and the lines are moved into one flat list after
    // each step, so the recorder stays short over 9000 ticks.
    for (int i = 0; i < 9000; ++i) {
      play(1);
      for (const Line& l : lines()) {
        t.push_back(l.event);
        t.insert(t.end(), l.args.begin(), l.args.end());
        t.push_back(l.lastSaid);
      }
      lines().clear();
    }
    return t;
  };
  const std::vector<std::int32_t> first = trace();
  EXPECT_FALSE(first.empty()) << "nothing was said in 9000 ticks";
  // Counters can be negative, so their sizes are added. A +2 and a -2 would otherwise cancel out
  // and look like a match without rating points.
  std::int32_t points = 0;
  for (int side = 0; side < 2; ++side)
    for (int slot = 0; slot < 16; ++slot) points += std::abs(RATING_slot(side, slot)->counter[0]) + std::abs(RATING_slot(side, slot)->counter[1]);
  EXPECT_GT(points, 0);
}

}  // namespace
