// Headers and contacts in the air: the two-player duel, the diving header's
// give-up roll, the search for a contact far ahead and the two-player search
// without a run, and a header played in a real match on the shipped data.
#include <cmath>
#include <cstring>
#include <vector>

#include "actions/header.h"
#include "actions/receive.h"
#include "actions/receive_cpu.h"
#include "actions/receive_internal.h"
#include "actions/task_fixture.h"
#include "match/ballpredict.h"
#include "match/difficulty.h"
#include "match/kicks.h"
#include "match/matchevent.h"
#include "match/playerhelpers.h"
#include "platform/mathutil.h"
#include "teamai/cpuai_receive.h"

namespace tasktest {
namespace {

class HeaderTest : public TaskTest {
 protected:
  static ReceiveState& receiving(PlayerRecord* p, std::int32_t subState) {
    RECEIVE_enterTask(p);
    p->taskSubState = subState;
    ReceiveState& s = *RECEIVE_state(p);
    s.launchStamp = g_ball.launchCount;
    return s;
  }
  // A lofted ball from the distance behind the point (along -z) arriving
  // there, at the height, after the ticks.
  static void loftTo(PlayerRecord* kicker, float x, float z, int ticks, float height = 0.0f, float back = 1200.0f) {
    const float from[3] = {x, 0.0f, z - back}, to[3] = {x, height, z};
    placeAt(kicker, from[0], from[2] - 30.0f);
    BALL_place(from, false);
    BALL_passToPoint(kicker, to, ticks, 0.0f, 0, false, false);
  }
};

// The challenger's roll (0.25 to 1 times his factor) against the joined
// player's (0 to 1 times his): at equal levels the challenger wins about five
// duels in eight; a joined player three levels stronger wins nearly all. The
// loser waits in sub-state 0.
TEST_F(HeaderTest, TheChallengerWinsMostDuelsAtEqualStrength) {
  PlayerRecord* r = outfield(0, 5);
  PlayerRecord* q = outfield(1, 5);
  std::uint8_t weak[PLAYER_ATTRIBUTE_BYTES] = {}, strong[PLAYER_ATTRIBUTE_BYTES] = {};
  std::memset(strong, 255, sizeof strong);
  const std::uint8_t* kept[2] = {r->attributes, q->attributes};
  const struct {
    const std::uint8_t* r;
    const std::uint8_t* q;
    float least, most;
  } cases[] = {{weak, weak, 0.55f, 0.70f}, {strong, strong, 0.55f, 0.70f}, {weak, strong, 0.0f, 0.12f},
               {strong, weak, 0.95f, 1.0f}};
  MATH_seedSimRandom(11);
  for (const auto& c : cases) {
    r->attributes = c.r;
    q->attributes = c.q;
    int wins = 0;
    const int duels = 600;
    for (int i = 0; i < duels; ++i) {
      ReceiveState& rs = receiving(r, RECEIVE_AERIAL_CONTACT);
      ReceiveState& qs = receiving(q, RECEIVE_AERIAL_CONTACT);
      rs.headerPartner = RECEIVE_ref(q);
      qs.headerPartner = RECEIVE_ref(r);
      qs.joinedDuel = 1;
      const bool won = RECEIVE_resolveHeaderDuel(r);
      wins += won ? 1 : 0;
      // Exactly one of the two goes on to head the ball.
      EXPECT_EQ(r->taskSubState == RECEIVE_AERIAL_CONTACT, won);
      EXPECT_EQ(q->taskSubState == RECEIVE_AERIAL_CONTACT, !won);
    }
    const float share = static_cast<float>(wins) / duels;
    EXPECT_GE(share, c.least) << int(c.r[6]) << " " << int(c.q[6]);
    EXPECT_LE(share, c.most) << int(c.r[6]) << " " << int(c.q[6]);
  }
  r->attributes = kept[0];
  q->attributes = kept[1];
  PLAYER_endTask(r);
  PLAYER_endTask(q);
}

// Without a partner, or with one who no longer waits to head, the duel is his.
TEST_F(HeaderTest, ADuelWithoutAHeadingPartnerIsWon) {
  PlayerRecord* r = outfield(0, 5);
  PlayerRecord* q = outfield(1, 5);
  receiving(r, RECEIVE_AERIAL_CONTACT);
  EXPECT_TRUE(RECEIVE_resolveHeaderDuel(r));
  ReceiveState& rs = receiving(r, RECEIVE_AERIAL_CONTACT);
  receiving(q, RECEIVE_HIGH_BALL);
  rs.headerPartner = RECEIVE_ref(q);
  EXPECT_TRUE(RECEIVE_resolveHeaderDuel(r));
  EXPECT_EQ(q->taskSubState, RECEIVE_APPROACH);
  PLAYER_endTask(r);
  PLAYER_endTask(q);
}

// A CPU diver gives up when the draw 0-100 falls below half his side's
// difficulty value 2 plus 20 (41 -> below 40); kept, his heading stays
// within 25 degrees of his run.
TEST_F(HeaderTest, ACpuDiverGivesUpOnDrawsBelowHisThreshold) {
  PlayerRecord* p = outfield(0, 5);
  const DifficultyTable saved = g_difficulty;
  for (auto& row : g_difficulty.rows) row[2] = 41;
  DIFFICULTY_setSideFactor(0, 0.0f);
  ASSERT_EQ(DIFFICULTY_getValue(2, 0), 41);
  int given = 0, kept = 0;
  for (std::uint32_t seed = 1; seed <= 200; ++seed) {
    ReceiveState& s = receiving(p, RECEIVE_DIVING_HEADER);
    s.planKind = PLAN_SHOT;
    s.heading = receive::wrap(p->actor->GetMoveDirection() + 0.3f);
    s.contactTick = g_clock.frameCounter + 30;
    MATH_seedSimRandom(seed);
    const std::int32_t draw = MATH_simRandomRange(0, 100);
    MATH_seedSimRandom(seed);
    RECEIVE_task(p);
    ASSERT_EQ(p->taskSubState, RECEIVE_AERIAL_CONTACT) << seed;
    EXPECT_EQ(s.abortFirstTime != 0, draw < 40) << "draw " << draw;
    if (s.abortFirstTime) {
      ++given;
      EXPECT_EQ(s.contactTick, g_clock.frameCounter);
    } else {
      ++kept;
      EXPECT_LE(std::fabs(receive::wrap(s.heading - p->actor->GetMoveDirection())), 0.0694445f);
    }
  }
  EXPECT_GT(given, 0);
  EXPECT_GT(kept, 0);
  g_difficulty = saved;
  PLAYER_endTask(p);
}

// A shot plan's header whose contact lies more than 50 frames ahead plays
// its clip 10 frames early without a kick, and the reception ends.
TEST_F(HeaderTest, AShotHeaderFarAheadPlaysEarlyWithoutAKick) {
  PlayerRecord* p = outfield(0, 5);
  PlayerRecord* kicker = outfield(1, 5);
  placeAt(p, 0.0f, 0.0f);
  loftTo(kicker, 0.0f, 0.0f, 90);
  ReceiveState& s = receiving(p, RECEIVE_HIGH_BALL);
  s.planSet = 1;
  s.planKind = PLAN_SHOT;
  s.heading = 0.0f;
  s.power = 0.7f;
  const std::int32_t before = g_clock.frameCounter;
  ASSERT_TRUE(RECEIVE_tryAerialFirstTime(p, AERIAL_SHORT));
  EXPECT_EQ(p->taskSubState, RECEIVE_AERIAL_CONTACT);
  EXPECT_EQ(s.abortFirstTime, 1);
  EXPECT_EQ(s.planLocked, 1);
  EXPECT_EQ(s.receptionKind, 6);
  EXPECT_GT(s.contactTick, before + 25);
  // At the contact tick the clip plays, the ball is not touched, the reception ends.
  const std::int32_t launches = g_ball.launchCount;
  s.contactTick = g_clock.frameCounter;
  RECEIVE_aerialContactStep(p);
  EXPECT_NE(p->taskId, TASK_RECEIVE);
  EXPECT_EQ(g_ball.launchCount, launches);
  PLAYER_endTask(p);
}

// The two-player searches never plan a run: a little way off the ball's path
// they fail where the single header still gets there; under it they slide on.
TEST_F(HeaderTest, TwoPlayerSearchesPlanNoRun) {
  PlayerRecord* p = outfield(0, 5);
  PlayerRecord* kicker = outfield(1, 5);
  auto planned = [&](float x, float z, std::int32_t flags) {
    placeAt(p, x, z);
    p->actor->SetHeading(0.5f);  // facing the ball
    loftTo(kicker, 0.0f, 0.0f, 40, 95.0f, 600.0f);
    ReceiveState& s = receiving(p, RECEIVE_HIGH_BALL);
    s.planSet = 1;
    s.planKind = PLAN_KICK_BY_TYPE;
    s.heading = 0.5f;  // headed back the way it came
    s.contactTick = g_clock.frameCounter + 40;
    const bool found = RECEIVE_tryAerialFirstTime(p, flags);
    const std::int32_t sub = p->taskSubState;
    PLAYER_endTask(p);
    return found ? sub : -1;
  };
  EXPECT_EQ(planned(60.0f, 0.0f, AERIAL_PAIR_WON), -1);
  EXPECT_EQ(planned(60.0f, 0.0f, AERIAL_PAIR_LOST), -1);
  const std::int32_t single = planned(60.0f, 0.0f, AERIAL_SHORT);
  EXPECT_TRUE(single == RECEIVE_RUN_TO_SPOT || single == RECEIVE_AERIAL_CONTACT) << single;
  EXPECT_EQ(planned(0.0f, 0.0f, AERIAL_PAIR_WON), RECEIVE_AERIAL_CONTACT);
}

FirstTimeEvent g_contact;
int g_contacts = 0;
void onContact(int, const void* data) {
  std::memcpy(&g_contact, data, sizeof g_contact);
  ++g_contacts;
}

// In a match on the shipped data: a receiver under a lofted ball with a
// first-time pass plan finds the header in his high-ball step and heads the
// ball on at the contact.
TEST_F(HeaderTest, AReceiverHeadsALoftedBallOnInAMatch) {
  playUntilInPlay();
  ReceiveCpuServices accepting{};
  accepting.updateBallCarrier = [](PlayerRecord*, bool, std::int32_t, PlayerRecord*) { return true; };
  RECEIVE_setCpuServices(&accepting);
  PlayerRecord* r = outfield(0, 5);
  PlayerRecord* kicker = outfield(0, 6);
  clearAway(r, -3000.0f);
  placeAt(r, 0.0f, 0.0f);
  loftTo(kicker, 0.0f, 0.0f, 70);
  RECEIVE_start(r, 0);
  ASSERT_EQ(r->taskId, TASK_RECEIVE);
  // Onward across the ball's line: a receiver who has turned square to the
  // ball heads it on within the header clips' reach (about 0.3 of a turn
  // either side of his facing), not back over his shoulder.
  const float on[3] = {400.0f, 0.0f, -200.0f};
  RECEIVE_notifyPass(r, on, 40, nullptr, 0);
  g_contacts = 0;
  ASSERT_EQ(MATCHEVENT_register(78, sizeof(FirstTimeEvent), onContact), 1);
  bool aerial = false;
  for (int t = 0; t < 120 && g_contacts == 0; ++t) {
    play(1);
    aerial = aerial || (r->taskId == TASK_RECEIVE && r->taskSubState == RECEIVE_AERIAL_CONTACT);
  }
  CPUAI_installReceiveServices();
  EXPECT_TRUE(aerial);
  ASSERT_EQ(g_contacts, 1);
  EXPECT_EQ(g_contact.player, r);
  EXPECT_GT(g_contact.position[1], 30.0f);  // met in the air
}

// In a match on the shipped data: a high ball contested by a player of each
// side. The computer decides for one carrier at a time, so the player pulled
// into the challenge waits while the challenger decides: the challenger gets
// his first-time plan before the ball comes down, and the opponent gets none
// while the challenger's header is still open.
TEST_F(HeaderTest, TheChallengerDecidesFirstInAHeaderChallenge) {
  playUntilInPlay();
  PlayerRecord* r = outfield(0, 5);
  PlayerRecord* o = outfield(1, 5);
  PlayerRecord* kicker = outfield(0, 6);
  clearAway(r, -3000.0f);
  placeAt(r, 0.0f, 0.0f);
  placeAt(o, 90.0f, 60.0f);
  loftTo(kicker, 0.0f, 0.0f, 100);
  RECEIVE_start(r, 0);
  ASSERT_EQ(r->taskId, TASK_RECEIVE);
  ASSERT_EQ(RECEIVE_player(RECEIVE_state(r)->headerPartner), o) << "no challenge: the opponent was not pulled in";
  ASSERT_EQ(o->taskId, TASK_RECEIVE);
  const std::int32_t contact = RECEIVE_state(r)->contactTick;
  bool challengerPlanned = false, opponentEarly = false;
  while (g_clock.frameCounter < contact && r->taskId == TASK_RECEIVE) {
    play(1);
    const ReceiveState& rs = *RECEIVE_state(r);
    challengerPlanned = challengerPlanned || (r->taskId == TASK_RECEIVE && rs.planSet);
    const bool challengerOpen = r->taskId == TASK_RECEIVE && !rs.planLocked;
    opponentEarly = opponentEarly || (o->taskId == TASK_RECEIVE && RECEIVE_state(o)->planSet && challengerOpen);
  }
  EXPECT_TRUE(challengerPlanned);
  EXPECT_FALSE(opponentEarly);
}

// Seeded matches on the shipped data: nobody waits for ever in a contact in
// the air, a diving header, the shield or the jostle test (each stay is
// checked every tick).
TEST_F(HeaderTest, NobodyStaysStuckInTheAirOrTheShield) {
  for (std::uint32_t seed : {3u, 19u, 42u, 77u, 101u, 250u}) {
    startMatch(seed);
    std::int32_t since[MATCH_PLAYERS] = {};
    std::int32_t kind[MATCH_PLAYERS] = {};
    for (int t = 0; t < 4000; ++t) {
      play(1);
      for (int i = 0; i < MATCH_PLAYERS; ++i) {
        const PlayerRecord& p = g_players[i];
        const bool aerial = p.taskId == TASK_RECEIVE && (p.taskSubState == RECEIVE_AERIAL_CONTACT ||
                                                         p.taskSubState == RECEIVE_DIVING_HEADER);
        const std::int32_t k = aerial ? 100 + p.taskSubState : (p.taskId == 47 || p.taskId == 48) ? p.taskId : 0;
        if (k != kind[i]) {
          kind[i] = k;
          since[i] = t;
        }
        if (k != 0) {
          ASSERT_LT(t - since[i], 600) << "seed " << seed << " player " << i << " in " << k;
        }
      }
    }
  }
}

}  // namespace
}  // namespace tasktest
