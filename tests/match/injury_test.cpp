// Injuries: the roll of a challenge, the start of a spell on the ground, the
// three-a-side limit, and an injury that outlasts its task.
#include "anim/actor.h"
#include "match/injury.h"
#include "match/matchevent.h"
#include "match/pitch.h"
#include "match/playerhelpers.h"
#include "match/stats.h"
#include "match_fixture.h"

namespace matchtest {
namespace {

PlayerRecord* g_heard = nullptr;
int g_heardCount = 0;
void hear(int, const void* payload) {
  std::memcpy(&g_heard, payload, sizeof g_heard);
  ++g_heardCount;
}

class InjuryTest : public MatchEnvironment {
 protected:
  void SetUp() override {
    MatchEnvironment::SetUp();
    startMatch();
    g_heard = nullptr;
    g_heardCount = 0;
    MATCHEVENT_register(14, static_cast<int>(sizeof(PlayerRecord*)), hear);
  }
  // An away outfield player at the centre; the home side tackles.
  static PlayerRecord* victim(int slot = 5) {
    PlayerRecord* v = g_teams[1].players[slot];
    const float at[3] = {0.0f, 0.0f, 0.0f};
    v->actor->SetPosition(at);
    return v;
  }
  static PlayerRecord* tackler() { return g_teams[0].players[6]; }
};

// Without INJURY_PERCENTAGE nobody is hurt; a keeper on either side, a victim
// in his own defensive third or one already injured never is.
TEST_F(InjuryTest, TheRollHurtsNobodyItMayNot) {
  CONFIG_setInt("INJURY_PERCENTAGE", 100);
  CONFIG_setInt("INJURY_CHANCE_OF_WINDING", 0);
  PlayerRecord* v = victim();
  EXPECT_EQ(INJURY_roll(tackler(), v, nullptr, nullptr), INJURY_INJURED);
  EXPECT_EQ(INJURY_roll(g_teams[0].players[0], v, nullptr, nullptr), INJURY_NONE);  // a keeper tackles
  EXPECT_EQ(INJURY_roll(tackler(), g_teams[1].players[0], nullptr, nullptr), INJURY_NONE);
  const float third = g_pitch.length / 6.0f;
  const float ownEnd = g_teams[1].direction == 0 ? -1.0f : 1.0f;
  for (const auto& [z, kind] : {std::pair{ownEnd * (third + 1.0f), INJURY_NONE}, {ownEnd * (third - 1.0f), INJURY_INJURED},
                                {-ownEnd * (third + 200.0f), INJURY_INJURED}}) {
    const float at[3] = {0.0f, 0.0f, z};
    v->actor->SetPosition(at);
    EXPECT_EQ(INJURY_roll(tackler(), v, nullptr, nullptr), kind) << z;
  }
  v = victim();
  v->flags |= PLAYER_INJURED;
  EXPECT_EQ(INJURY_roll(tackler(), v, nullptr, nullptr), INJURY_NONE);
  v->flags &= ~PLAYER_INJURED;
  CONFIG_remove("INJURY_PERCENTAGE");
  for (int i = 0; i < 200; ++i) ASSERT_EQ(INJURY_roll(tackler(), v, nullptr, nullptr), INJURY_NONE);
}

// Winded or injured by the winding chance times his energy; the type and the
// severity are drawn when asked for.
TEST_F(InjuryTest, TheKindFollowsTheWindingChanceAndTheEnergy) {
  CONFIG_setInt("INJURY_PERCENTAGE", 100);
  CONFIG_setInt("INJURY_CHANCE_OF_WINDING", 100);
  PlayerRecord* v = victim();
  v->energy = 1.0f;
  std::int32_t type = -1, severity = -1;
  EXPECT_EQ(INJURY_roll(tackler(), v, &type, &severity), INJURY_WINDED);
  EXPECT_TRUE(type == 0 || type == 1);
  EXPECT_TRUE(severity >= 1 && severity <= 3);
  v->energy = 0.0f;  // a spent player is always really injured
  for (int i = 0; i < 20; ++i) EXPECT_EQ(INJURY_roll(tackler(), v, nullptr, nullptr), INJURY_INJURED);
}

// An injury puts him on the ground in task 6, marks him, slows him to 4.0,
// writes the statistics and tells the listeners; winding costs stamina and
// energy only. At most three injuries a side, none with the option off.
TEST_F(InjuryTest, StartingInjuriesWithinTheirLimits) {
  PlayerRecord* v = victim(5);
  CONFIG_setInt("OPTIONS/INJURIES", 0);
  INJURY_start(INJURY_INJURED, v, 1, 2);
  EXPECT_EQ(v->injuryKind, 0);
  CONFIG_setInt("OPTIONS/INJURIES", 1);

  v->stamina = 0.8f;
  v->energy = 0.6f;
  INJURY_start(INJURY_WINDED, v, 0, 1);
  EXPECT_EQ(v->taskId, 6);
  EXPECT_EQ(v->taskParameter[0], INJURY_WINDED);
  EXPECT_EQ(v->flags & PLAYER_INJURED, 0u);
  EXPECT_NEAR(v->stamina, 0.7f, 0.001f);
  EXPECT_FLOAT_EQ(v->energy, 0.3f);
  EXPECT_EQ(g_teams[1].injuryCount, 0);
  EXPECT_EQ(g_heardCount, 0);

  for (int slot : {6, 7, 8, 9}) {
    PlayerRecord* p = victim(slot);
    p->substitutionRequest = 1;
    INJURY_start(INJURY_INJURED, p, 1, 3);
    const bool started = slot != 9;
    EXPECT_EQ((p->flags & PLAYER_INJURED) != 0, started) << slot;
    EXPECT_EQ(p->taskId == 6, started) << slot;
    if (!started) continue;
    EXPECT_EQ(p->injuryKind, INJURY_INJURED);
    EXPECT_EQ(p->actor->GetMaxSpeed(), 4.0f);
    EXPECT_EQ(p->substitutionRequest, 0);
    EXPECT_EQ(p->statistics->injuryType, 1);
    EXPECT_EQ(p->statistics->injurySeverity, 3);
    EXPECT_EQ(g_heard, p);
  }
  EXPECT_EQ(g_teams[1].injuryCount, INJURY_MAX_PER_SIDE);
  EXPECT_EQ(g_heardCount, 3);
  EXPECT_EQ(g_statistics.injuryCount, 3);
  EXPECT_EQ(g_statistics.injuryLog[0].side, 1);
  EXPECT_EQ(g_statistics.injuryLog[0].slot, 6);
  EXPECT_EQ(g_statistics.injuryLog[0].severity, 3);
}

// In a running match: after 200 ticks on the ground he is back on his feet
// in play, still marked injured and still slow; no second injury starts on him.
TEST_F(InjuryTest, AnInjuryOutlastsTheGroundTask) {
  CONFIG_setInt("OPTIONS/INJURIES", 1);
  playUntilInPlay();
  PlayerRecord* v = g_teams[1].players[7];
  INJURY_start(INJURY_INJURED, v, 0, 1);
  ASSERT_EQ(v->taskId, 6);
  play(150);
  EXPECT_EQ(v->taskId, 6);
  play(60);
  EXPECT_NE(v->taskId, 6);
  EXPECT_NE(v->flags & PLAYER_INJURED, 0u);
  EXPECT_EQ(PLAYER_getSprintSpeed(v), 4.0f);
  EXPECT_EQ(v->actor->GetMaxSpeed(), 4.0f);
  INJURY_start(INJURY_INJURED, v, 0, 1);
  EXPECT_NE(v->taskId, 6);
  EXPECT_EQ(g_teams[1].injuryCount, 1);
}

}  // namespace
}  // namespace matchtest
