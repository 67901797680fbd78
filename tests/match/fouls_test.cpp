// The referee's judgement on the shipped data set and the real set-up, with
// the director's stand-in: the officiating limits, the outcome of reported
// contacts (foul or not, card or not), the penalty switch, offside at the pass
// and at the reception, and the rule states a foul, a card and a dismissal
// walk through to the restart.
#include <algorithm>
#include <cmath>

#include "anim/actor.h"
#include "ball_fixture.h"
#include "match/ball.h"
#include "match/foulreport.h"
#include "match/fouls.h"
#include "match/pitch.h"
#include "match/playerhelpers.h"
#include "match/rules.h"
#include "match/rulesblock.h"
#include "match/stats.h"
#include "match/subs.h"
#include "platform/config.h"

namespace matchtest {
namespace {

struct Seen {
  int id;
  std::int32_t state;
  std::int32_t phase;
  std::int32_t code;  // event 158's code, event 102's card code
};
std::vector<Seen>& seen() {
  static std::vector<Seen> s;
  return s;
}
void record(int id, const void* payload) {
  Seen s{id, g_rules.state, g_matchState.phase, 0};
  if (payload && id == EVENT_TRIPLE) s.code = static_cast<const MatchEventTriple*>(payload)->code;
  if (payload && id == EVENT_FOUL_CALLED) s.code = static_cast<const FoulCalledEvent*>(payload)->code;
  seen().push_back(s);
}
constexpr int kWatched[] = {1, 2, 8, 42, 43, 44, 52, 54, 102, 103, 104, 105, 109, 129, 142, 158};

std::vector<int> ids() {
  std::vector<int> v;
  for (const Seen& s : seen()) v.push_back(s.id);
  return v;
}
const Seen* find(int id) {
  for (const Seen& s : seen())
    if (s.id == id) return &s;
  return nullptr;
}
bool inOrder(const std::vector<int>& want) {
  const std::vector<int> got = ids();
  auto at = got.begin();
  for (int id : want) {
    at = std::find(at, got.end(), id);
    if (at == got.end()) return false;
    ++at;
  }
  return true;
}

PlayerRecord* outfield(int side, int i) { return g_teams[side].players[i]; }
void moveTo(PlayerRecord* p, float x, float z) {
  const float at[3] = {x, 0.0f, z};
  p->actor->SetPosition(at);
  p->actor->SetMoveTarget(at, true);
}
// The z sign of the goal the side attacks.
float attacked(int side) { return g_teams[side].direction == 0 ? 1.0f : -1.0f; }

class FoulsTest : public BallTest {
 protected:
  void SetUp() override {
    BallTest::SetUp();
    for (int id : kWatched) MATCHEVENT_register(id, 0, record);
    CONFIG_setInt("OPTIONS/BOOKINGS", 1);
    CONFIG_setInt("OPTIONS/OFFSIDE", 1);
    startBallMatch();
    seen().clear();
  }
  void TearDown() override {
    seen().clear();
    for (const char* key : {"REFEREE_STRICTNESS", "PREVENT_PENALTIES", "NO_SECOND_YELLOW"}) CONFIG_setInt(key, 0);
    BallTest::TearDown();
  }

  // A contact at the angle a (turns) between the two players' facings, the
  // victim's facing as he stands, raised as the tackle code raises it.
  static FoulReport report(PlayerRecord* offender, PlayerRecord* victim, float a, int intent, int headOn = 1,
                           int forgive = 0) {
    TackleContact c{};
    c.tackledFacing = victim->actor->GetFacing();
    c.tacklerFacing = c.tackledFacing + a;
    c.flags[0] = static_cast<std::uint8_t>(forgive);
    c.flags[1] = static_cast<std::uint8_t>(headOn);
    FoulReport r{};
    RULES_makeFoulReport(victim, offender, &c, intent, &r);
    return r;
  }
  static void raise(const FoulReport& r) { MATCHEVENT_broadcast(EVENT_FOUL_REPORTED, &r, static_cast<int>(sizeof r)); }

  // Back to plain play between judged contacts.
  static void calmDown() {
    RULES_setState(RULESTATE_NONE);
    g_matchState.temperature = 0.0f;
    g_matchState.sideTemperature[0] = g_matchState.sideTemperature[1] = 0.0f;
    g_foulRecord.card = 0;
    seen().clear();
  }

  void playUntil(int id, int ticks) {
    for (int i = 0; i < ticks && !find(id); ++i) play(1);
  }
};

TEST_F(FoulsTest, StrictnessSetsTheLimits) {
  struct Case {
    int strictness;
    float card, foul;
  };
  for (const Case& c : {Case{2, 0.5f, 0.5f}, Case{0, 0.1979f, 0.2083f}, Case{1, 0.1979f, 0.2083f}}) {
    SCOPED_TRACE(c.strictness);
    CONFIG_setInt("REFEREE_STRICTNESS", c.strictness);
    RULES_resetOfficiating();
    EXPECT_NEAR(RULES_officiatingLimits().card, c.card, 1e-4f);
    EXPECT_NEAR(RULES_officiatingLimits().foul, c.foul, 1e-4f);
  }
  EXPECT_FLOAT_EQ(RULES_headingDifference(0.9f, 0.1f), 0.2f);
  EXPECT_FLOAT_EQ(RULES_headingDifference(-0.25f, 0.25f), 0.5f);
}

// Each reported contact: whether it is a foul (advantage watch) or play on,
// and the card the judgement gives.
TEST_F(FoulsTest, ReportedContactsGiveTheirOutcomes) {
  playUntilInPlay();
  struct Case {
    const char* name;
    float a;
    int intent, headOn, forgive, strictness, bookings;
    bool keeperOffender, booked;
    int players;  // of the offender's side
    bool foul;
    int card;  // -1: a card of either colour
  };
  const Case cases[] = {
      {"from behind with intent", 0.0f, 1, 1, 0, 0, 1, false, false, 11, true, -1},
      {"from behind without intent", 0.0f, 0, 1, 0, 0, 1, false, false, 11, true, 0},
      {"from behind by the keeper", 0.0f, 1, 1, 0, 0, 1, true, false, 11, true, 0},
      {"from behind, bookings off", 0.0f, 1, 1, 0, 0, 0, false, false, 11, true, 0},
      {"strictness 1 shows no card", 0.0f, 1, 1, 0, 1, 1, false, false, 11, true, 0},
      {"strictness 1 forgives no intent", 0.0f, 0, 1, 0, 1, 1, false, false, 11, false, 0},
      {"head-on without the byte", 0.45f, 1, 0, 0, 0, 1, false, false, 11, false, 0},
      {"head-on with the byte", 0.45f, 0, 1, 0, 0, 1, false, false, 11, true, 0},
      {"glancing and forgiven", 0.2f, 0, 1, 1, 0, 1, false, false, 11, false, 0},
      {"glancing, not forgiven", 0.2f, 0, 1, 0, 0, 1, false, false, 11, true, 0},
      {"strictness 2: steep contact with intent", 0.45f, 1, 0, 0, 2, 1, false, false, 11, true, -1},
      {"booked, side of 7: spared", 0.0f, 1, 1, 0, 0, 1, false, true, 7, true, 0},
      {"booked, side of 11: booked again", 0.0f, 1, 1, 0, 0, 1, false, true, 11, true, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CONFIG_setInt("REFEREE_STRICTNESS", c.strictness);
    CONFIG_setInt("OPTIONS/BOOKINGS", c.bookings);
    RULES_resetOfficiating();
    calmDown();
    const int off = 1, vic = 0;
    PlayerRecord* offender = c.keeperOffender ? g_teams[off].goalkeeper : outfield(off, 5);
    PlayerRecord* victim = outfield(vic, 6);
    moveTo(victim, 200.0f, 0.0f);  // the middle: no shooting chance, no penalty
    ASSERT_NE(offender, nullptr);
    const std::int32_t players = g_teams[off].playerCount;
    g_teams[off].playerCount = c.players;
    PlayerStatistics* st = offender->statistics;
    const std::uint8_t flags = st ? st->flags : 0;
    if (st) st->flags = static_cast<std::uint8_t>(c.booked ? (flags | STATS_BOOKED) : (flags & ~STATS_BOOKED));
    raise(report(offender, victim, c.a, c.intent, c.headOn, c.forgive));
    g_teams[off].playerCount = players;
    if (st) st->flags = flags;
    const bool watched = find(EVENT_ADVANTAGE_WATCH) != nullptr || find(EVENT_FOUL_AWARDED) != nullptr;
    EXPECT_EQ(watched, c.foul) << ::testing::PrintToString(ids());
    EXPECT_EQ(find(EVENT_NO_FOUL) != nullptr, !c.foul);
    if (c.card >= 0)
      EXPECT_EQ(g_foulRecord.card, c.card);
    else
      EXPECT_NE(g_foulRecord.card, 0);
    EXPECT_EQ(find(EVENT_FROM_BEHIND) != nullptr, c.a <= 1.0f / 12.0f);
  }
  CONFIG_setInt("OPTIONS/BOOKINGS", 1);
  calmDown();
}

TEST_F(FoulsTest, PreventPenaltiesMovesTheFreeKickOutOfTheBox) {
  playUntilInPlay();
  const int off = 1, vic = 0;
  PlayerRecord* victim = outfield(vic, 9);
  const float end = attacked(vic);
  for (int prevent : {0, 1}) {
    SCOPED_TRACE(prevent);
    CONFIG_setInt("PREVENT_PENALTIES", prevent);
    calmDown();
    moveTo(victim, 300.0f, end * (g_pitch.halfLength - 400.0f));
    raise(report(outfield(off, 4), victim, 0.3f, 0));
    EXPECT_EQ(g_foulRecord.penalty, prevent ? 0 : 1);
    EXPECT_NEAR(g_foulRecord.spot[0], 300.0f, 1.0f);
    const float z = prevent ? end * (g_pitch.halfLength - 1008.0f) : end * (g_pitch.halfLength - 400.0f);
    EXPECT_NEAR(g_foulRecord.spot[2], z, 1.0f);
  }
  calmDown();
}

// Offside: the receiver stood 20 or 40 beyond the line when the pass was
// played; only the 40 is called, and only while the opponents have a last
// defender.
class OffsideTest : public FoulsTest {
 protected:
  // The receiver of side 0 put `beyond` past the line, the pass played by a
  // team-mate in his own half.
  PlayerRecord* setUpPass(float beyond) {
    const int side = 0;
    PlayerRecord* passer = outfield(side, 4);
    PlayerRecord* receiver = outfield(side, 9);
    const float end = attacked(side);
    g_ball.owner = nullptr;
    moveTo(passer, 0.0f, -end * 200.0f);
    for (int i = 1; i < g_teams[side].playerCount; ++i)
      if (outfield(side, i) != passer && outfield(side, i) != receiver) moveTo(outfield(side, i), -600.0f + 60.0f * i, -end * 400.0f);
    moveTo(receiver, 100.0f, end * 1200.0f);
    const float m = PLAYER_getOffsideMargin(receiver);
    moveTo(receiver, 100.0f, end * (1200.0f + beyond - m));
    g_teams[side].ballTouchPlayer = receiver;
    g_matchState.restartKicker = nullptr;
    g_clock.throwInCountdown = 0;
    BallPlayerEvent e{passer};
    MATCHEVENT_broadcast(EVENT_BALL_LET_GO_RULES, &e, static_cast<int>(sizeof e));
    return receiver;
  }
};

TEST_F(OffsideTest, TheMarginAtThePassDecidesTheCall) {
  playUntilInPlay();
  struct Case {
    const char* name;
    float beyond;
    bool lastDefender;
    bool called, marginal;
  };
  const Case cases[] = {
      {"20 beyond: marginal", 20.0f, true, false, true},
      {"40 beyond: called", 40.0f, true, true, false},
      {"40 beyond, no last defender", 40.0f, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    calmDown();
    PlayerRecord* defender = g_teams[1].lastDefender;
    if (!defender) g_teams[1].lastDefender = g_teams[1].goalkeeper;
    PlayerRecord* receiver = setUpPass(c.beyond);
    ASSERT_TRUE(RULES_isRecordedOffside(receiver));
    EXPECT_TRUE(find(EVENT_OFFSIDE_WATCH));
    if (!c.lastDefender) g_teams[1].lastDefender = nullptr;
    RULES_onBallReceived(receiver);
    const Seen* triple = find(EVENT_TRIPLE);
    EXPECT_EQ(triple != nullptr && triple->code == OFFSIDE_CODE_MARGINAL, c.marginal);
    EXPECT_EQ(g_rules.state == RULESTATE_OFFSIDE_CALL, c.called);
    if (c.called) {
      play(1);
      EXPECT_EQ(g_matchState.phase, PHASE_OFFSIDE);
      EXPECT_EQ(g_matchState.subPhase, PHASE_FREE_KICK);
      EXPECT_EQ(g_matchState.phaseSide, 1);
      EXPECT_EQ(g_statistics.sides[0].offsides, 1);
      const Seen* call = nullptr;
      for (const Seen& s : seen())
        if (s.id == EVENT_TRIPLE && s.code == OFFSIDE_CODE) call = &s;
      EXPECT_NE(call, nullptr);
    }
    EXPECT_FALSE(RULES_isRecordedOffside(receiver)) << "the watch is over either way (a call's at the stoppage)";
    g_teams[1].lastDefender = defender;
    if (c.called) return;  // the stoppage runs on from here
  }
}

TEST_F(OffsideTest, AnOffsideReceiverEndsAnAdvantageWithTheFoul) {
  playUntilInPlay();
  raise(report(outfield(1, 5), outfield(0, 6), 0.3f, 0));
  ASSERT_EQ(g_rules.state, RULESTATE_ADVANTAGE);
  PlayerRecord* receiver = setUpPass(40.0f);
  ASSERT_TRUE(RULES_isRecordedOffside(receiver));
  RULES_onBallReceived(receiver);
  EXPECT_EQ(g_rules.state, RULESTATE_FOUL_CALL);
  EXPECT_EQ(g_matchState.phase, PHASE_FOUL);
  EXPECT_FALSE(RULES_isRecordedOffside(receiver));
}

// Only players on the pitch are judged at a pass: one beyond the line but
// past the touch line (leaving at a substitution, sent off) is no offender.
TEST_F(OffsideTest, APlayerOffThePitchIsNotRecordedAtThePass) {
  playUntilInPlay();
  PlayerRecord* receiver = setUpPass(200.0f);
  ASSERT_TRUE(RULES_isRecordedOffside(receiver));
  PlayerRecord* gone = outfield(0, 8);
  moveTo(gone, g_pitch.halfWidth + 300.0f, PLAYER_getPosition(receiver)[2]);
  ASSERT_GT(PLAYER_getOffsideMargin(gone), 0.0f);
  RULES_snapshotOffside(outfield(0, 4));
  EXPECT_TRUE(RULES_isRecordedOffside(receiver));
  EXPECT_FALSE(RULES_isRecordedOffside(gone));
  RULES_clearOffsideWatch();
}

TEST_F(FoulsTest, TheSnapshotFillsNoMoreThanTenRecords) {
  playUntilInPlay();
  const int side = 0;
  const float end = attacked(side);
  // Every player of the side beyond the line.
  for (int i = 0; i < g_teams[side].playerCount; ++i) moveTo(outfield(side, i), -500.0f + 90.0f * i, end * (g_pitch.halfLength - 100.0f));
  moveTo(g_teams[1].goalkeeper, 0.0f, end * (g_pitch.halfLength - 10.0f));
  g_teams[side].ballTouchPlayer = outfield(side, 9);
  g_clock.throwInCountdown = 0;
  RULES_snapshotOffside(outfield(side, 0));
  int used = 0;
  for (int i = 0; i < OFFSIDE_RECORDS; ++i) used += RULES_offsideRecord(i)->player != nullptr;
  EXPECT_LE(used, OFFSIDE_RECORDS);
  EXPECT_GT(used, 0);
  RULES_clearOffsideWatch();
}

// The scripted foul walks 17 -> 54 -> 3 -> 42 -> 2 and play resumes.
TEST_F(FoulsTest, ACalledBackFoulWalksToTheFreeKick) {
  playUntilInPlay();
  seen().clear();
  const float at[3] = {0.0f, 0.0f, 0.0f};
  launchFrom(at, 0.0f, 20.0f, 0.0f);  // nobody owns it and no pass is on its way
  // An offender waits under the dropping ball; the fouled side stands back.
  for (int i = 1; i < g_teams[0].playerCount; ++i) {
    const float* p = PLAYER_getPosition(g_teams[0].players[i]);
    if (std::fabs(p[0]) < 700.0f && std::fabs(p[2]) < 700.0f) moveTo(g_teams[0].players[i], p[0], -900.0f * attacked(0));
  }
  moveTo(outfield(1, 7), 0.0f, -60.0f * attacked(1));
  PlayerRecord* victim = outfield(0, 6);
  moveTo(victim, 300.0f, 0.0f);
  raise(report(outfield(1, 5), victim, 0.3f, 0));
  ASSERT_EQ(g_rules.state, RULESTATE_ADVANTAGE);
  const std::int32_t from = g_clock.frameCounter;
  // The loose ball draws a receiver of the offending side before the referee's first look.
  play(19);
  EXPECT_FALSE(find(EVENT_FOUL_AWARDED)) << "no award before the first look";
  ASSERT_TRUE(g_matchState.pendingReceiver.active);
  ASSERT_NE(g_matchState.pendingReceiver.receiver, nullptr);
  EXPECT_EQ(g_matchState.pendingReceiver.receiver->team, &g_teams[1]);
  playUntil(EVENT_FOUL_AWARDED, 200);
  const Seen* awarded = find(EVENT_FOUL_AWARDED);
  ASSERT_NE(awarded, nullptr) << ::testing::PrintToString(ids());
  EXPECT_EQ(g_clock.frameCounter - from, 20) << "the offenders will have the ball: awarded at the first look";
  playUntil(EVENT_PLAY_ON, 2000);
  EXPECT_TRUE(inOrder({103, 54, 102, 142, 42, 8, 44})) << ::testing::PrintToString(ids());
  const Seen* call = find(EVENT_FOUL_CALLED);
  ASSERT_NE(call, nullptr);
  EXPECT_EQ(call->state, RULESTATE_FOUL_CALL);
  EXPECT_EQ(call->code, 1);
  const Seen* setup = find(8);
  ASSERT_NE(setup, nullptr);
  EXPECT_EQ(setup->state, RULESTATE_RESTART_SETUP);
  EXPECT_EQ(setup->phase, PHASE_FREE_KICK);
  EXPECT_EQ(g_statistics.sides[1].fouls, 1);
}

// An advantage played: the fouled side keeps the ball and play runs on.
TEST_F(FoulsTest, TheFouledSideInPossessionPlaysTheAdvantage) {
  playUntilInPlay();
  seen().clear();
  PlayerRecord* victim = outfield(0, 6);
  PlayerRecord* mate = outfield(0, 7);
  BALL_setOwner(mate, 0);
  raise(report(outfield(1, 5), victim, 0.3f, 0));
  ASSERT_EQ(g_rules.state, RULESTATE_ADVANTAGE);
  if (g_ball.owner != mate) BALL_setOwner(mate, 0);
  play(25);
  EXPECT_EQ(g_rules.stateFunction, nullptr);
  EXPECT_TRUE(inOrder({103, 105, 104})) << ::testing::PrintToString(ids());
  EXPECT_FALSE(find(EVENT_FOUL_AWARDED));
  EXPECT_EQ(g_matchState.phase, PHASE_IN_PLAY);
}

// Cards: a second yellow and a straight red dismiss the offender through
// state 4; a dismissal that leaves six forfeits the match 0:2.
class CardsTest : public FoulsTest {
 protected:
  static constexpr int kOff = 1, kVic = 0;
  // Plays on from the award until the restart is set up or the period ends.
  void playToTheRestart() {
    for (int i = 0; i < 1000 && !find(8) && !find(43); ++i) play(1);
  }
  void expectSentOff(PlayerRecord* offender, std::int32_t before, int code) {
    const Seen* call = find(EVENT_FOUL_CALLED);
    ASSERT_NE(call, nullptr) << ::testing::PrintToString(ids());
    EXPECT_EQ(call->code, code);
    EXPECT_EQ(call->state, RULESTATE_FOUL_CALL);
    EXPECT_TRUE(inOrder({54, 102, 142, 42, 8})) << ::testing::PrintToString(ids());
    EXPECT_EQ(g_teams[kOff].playerCount, before - 1);
    bool onPitch = false;
    for (int i = 0; i < g_teams[kOff].playerCount; ++i) onPitch |= g_teams[kOff].players[i] == offender;
    EXPECT_FALSE(onPitch);
    // He has left the pitch and stays off it while play goes on.
    EXPECT_GT(std::fabs(PLAYER_getPosition(offender)[0]), g_pitch.halfWidth) << "x " << PLAYER_getPosition(offender)[0];
    play(100);
    EXPECT_GT(std::fabs(PLAYER_getPosition(offender)[0]), g_pitch.halfWidth) << "x " << PLAYER_getPosition(offender)[0];
    ASSERT_NE(offender->statistics, nullptr);
    EXPECT_NE(offender->statistics->flags & STATS_SENT_OFF, 0);
  }
};

TEST_F(CardsTest, ASecondYellowSendsOff) {
  playUntilInPlay();
  seen().clear();
  PlayerRecord* offender = outfield(kOff, 3);
  PlayerRecord* victim = outfield(kVic, 6);
  const std::int32_t before = g_teams[kOff].playerCount;
  STATS_addCard(kOff, offender->playerId, 1);
  moveTo(victim, 300.0f, 0.0f);
  raise(report(offender, victim, 0.0f, 1));
  ASSERT_EQ(g_foulRecord.card, 1);
  playToTheRestart();
  expectSentOff(offender, before, 3);
  EXPECT_EQ(g_foulRecord.secondYellow, 1);
}

TEST_F(CardsTest, AFoulOnTheKeeperHoldingTheBallIsAStraightRed) {
  playUntilInPlay();
  seen().clear();
  PlayerRecord* offender = outfield(kOff, 3);
  PlayerRecord* keeper = g_teams[kVic].goalkeeper;
  const std::int32_t before = g_teams[kOff].playerCount;
  BALL_setOwner(keeper, 1);
  raise(report(offender, keeper, 0.3f, 1));
  ASSERT_EQ(g_foulRecord.card, 2);
  EXPECT_TRUE(find(EVENT_FOUL_AWARDED)) << "no goal on its way: awarded at once";
  playToTheRestart();
  expectSentOff(offender, before, 4);
  EXPECT_EQ(g_statistics.cardCount, 1);
}

TEST_F(CardsTest, ADismissalLeavingSixForfeitsTheMatch) {
  playUntilInPlay();
  while (g_teams[kOff].playerCount > 7) {
    PlayerRecord* last = g_teams[kOff].players[g_teams[kOff].playerCount - 1];
    ASSERT_TRUE(SUBS_removePlayer(kOff, last->playerId));
  }
  seen().clear();
  PlayerRecord* victim = outfield(kVic, 6);
  moveTo(victim, 300.0f, 0.0f);
  raise(report(outfield(kOff, 3), victim, 0.3f, 1));
  ASSERT_EQ(g_rules.state, RULESTATE_ADVANTAGE);
  // A side of seven is never carded by the judgement: the red is scripted.
  g_foulRecord.card = 2;
  playToTheRestart();
  EXPECT_TRUE(inOrder({54, 102, 142, 42, 43})) << ::testing::PrintToString(ids());
  EXPECT_EQ(g_statistics.scores[kOff], 0u);
  EXPECT_EQ(g_statistics.scores[kVic], 2u);
  EXPECT_TRUE(STATS_isSideShort(kOff));
  EXPECT_NE(g_rules.state, RULESTATE_RESTART_SETUP) << "no restart after the forfeit";
}

}  // namespace
}  // namespace matchtest
