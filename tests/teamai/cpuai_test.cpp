// The computer carrier on the shipped data and the real match set-up: the
// attitude and option files and their precedence, the attack-style limits,
// the decision tables, the three-tick decision cycle with scripted
// evaluators, and a long carrier scenario replayed from one seed.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "anim/actor.h"
#include "match/ball.h"
#include "match/match_fixture.h"
#include "match/pitch.h"
#include "match/roster.h"
#include "platform/config.h"
#include "platform/mathutil.h"
#include "platform/memory.h"
#include "teamai/cpuai_attitude.h"
#include "teamai/cpuai_decision.h"
#include "teamai/teammanager.h"
#include "teamai/teamqueries.h"
#include "tools/big_writer.h"

namespace matchtest {
namespace {

// Loose files the tests offer by name.
std::map<std::string, std::string>* g_looseFiles = nullptr;

void* looseFile(const char* name, std::int32_t* size) {
  if (!g_looseFiles) return nullptr;
  const auto it = g_looseFiles->find(name);
  if (it == g_looseFiles->end()) return nullptr;
  void* block = MEM_alloc("test", static_cast<std::int32_t>(it->second.size()) + 1, 0);
  std::memcpy(block, it->second.data(), it->second.size());
  *size = static_cast<std::int32_t>(it->second.size());
  return block;
}

class CpuAiTest : public MatchEnvironment {
 protected:
  void SetUp() override {
    MatchEnvironment::SetUp();
    startMatch();
    MATCH_setPhase(0, 0);
    MATCH_setPhase(9, 0);
  }
  void TearDown() override {
    CPUAI_setEvaluators(nullptr);
    CPUAI_setFileLoader(nullptr);
    g_looseFiles = nullptr;
    MatchEnvironment::TearDown();
  }

  static void clearAway() {
    for (int s = 0; s < 2; ++s)
      for (int i = 0; i < g_teams[s].playerCount; ++i)
        place(g_teams[s].players[i], -1700.0f + 40.0f * i, s == 0 ? -2700.0f : 2700.0f);
  }

  // An archive of the four members from texts (an empty text leaves a member out).
  void installArchive(const std::map<std::string, std::string>& members) {
    std::vector<tools::BigMember> list;
    for (const auto& [name, text] : members) list.push_back({name, std::vector<std::uint8_t>(text.begin(), text.end())});
    std::string why;
    ASSERT_TRUE(tools::writeBig(tools::BigOptions{}, list, &archive_, &why)) << why;
    CPUAI_setArchive(archive_.data(), archive_.size());
  }

  std::vector<std::uint8_t> archive_;
};

TEST_F(CpuAiTest, ShippedTuningFillsEveryRecordWithSharesThatAddUp) {
  for (int side = 0; side < 2; ++side) {
    const CpuOptionTable* t = CPUAI_optionTable(side);
    EXPECT_EQ(t->maxOptionValue, 1000000);
    EXPECT_GT(t->maxPassDist, t->minPassDist);
    for (int level = 0; level < CPUAI_LEVELS; ++level) {
      const CpuAttitudeRecord* r = CPUAI_teamAttitude(side, level);
      EXPECT_EQ(r->ownerId, MATCHROSTER_getSide(side)->teamId);
      EXPECT_GT(r->passPercent, 0);
      for (std::int32_t share : {r->shotShare, r->ordinaryDribbleShare, r->dribbleForwardShare, r->groundPassShare,
                                 r->groundPassForwardShare})
        EXPECT_GE(share, 0) << CPUAI_levelName(level);
      EXPECT_EQ(CPUAI_playerAttitude(3, side, level)->ownerId, g_teams[side].players[3]->playerId);
    }
  }
}

TEST_F(CpuAiTest, FilesApplyDefaultStyleTeamPlayerInOrderAndUnsetKeysLeak) {
  // Side 0 plays the passing style (2); team 1 and its third player (id 3) have files.
  MATCHROSTER_getSide(0)->current.values[2] = 2;
  std::map<std::string, std::string> loose = {
      {"tm1.ini", "[NORMAL]\nCPU_DRIBBLE_PERCENT=21\n"},
      {"pl3.ini", "[NORMAL]\nCPU_SHOT_DIST=999\n[ATTACK]\nCPU_DRIBBLE_PERCENT=70\nCPU_PASS_PERCENT=50\n"},
  };
  g_looseFiles = &loose;
  CPUAI_setFileLoader(looseFile);
  CONFIG_remove("NORMAL/CPU_SHOT_DIST");  // left by the shipped files at the match start
  // A default that leaves CPU_SHOT_DIST out: the player file's value leaks.
  installArchive({{"default.ini", "MAX_OPTION_VALUE=10000\nOPTION_VALUE_MAX_PASS_DIST=2400\n[NORMAL]\n"
                                  "CPU_PASS_PERCENT=40\nCPU_DRIBBLE_PERCENT=30\n[ATTACK]\nCPU_DRIBBLE_PERCENT=30\n"
                                  "CPU_PASS_PERCENT=40\n"},
                  {"pass.ini", "[NORMAL]\nCPU_PASS_PERCENT=60\n"},
                  {"dribble.ini", "[NORMAL]\nCPU_PASS_PERCENT=1\n"}});
  CPUAI_loadOptionValues(0);
  const CpuAttitudeRecord* team = CPUAI_teamAttitude(0, CPUAI_LEVEL_NORMAL);
  EXPECT_EQ(team->passPercent, 60);     // style over default
  EXPECT_EQ(team->dribblePercent, 21);  // team over default
  EXPECT_EQ(team->shotDistance, 0);     // nobody had set it yet
  const CpuAttitudeRecord* before = CPUAI_playerAttitude(1, 0, CPUAI_LEVEL_NORMAL);
  const CpuAttitudeRecord* own = CPUAI_playerAttitude(2, 0, CPUAI_LEVEL_NORMAL);
  const CpuAttitudeRecord* after = CPUAI_playerAttitude(3, 0, CPUAI_LEVEL_NORMAL);
  EXPECT_EQ(before->shotDistance, 0);
  EXPECT_EQ(own->shotDistance, 999);
  EXPECT_EQ(own->dribblePercent, 21);
  EXPECT_EQ(after->shotDistance, 999);  // the leak: no later file sets it
  EXPECT_EQ(after->dribblePercent, 21);
  // Dribble 70 and pass 50 leave a shot share of -20, used as it stands.
  EXPECT_EQ(CPUAI_playerAttitude(2, 0, CPUAI_LEVEL_ATTACK)->shotShare, -20);
  EXPECT_EQ(CPUAI_playerAttitude(3, 0, CPUAI_LEVEL_ATTACK)->shotShare, 30);

  // The shipped default sets every key, so nothing leaks past the player file.
  CPUAI_setArchive(nullptr, 0);
  loadShippedAiTuning();
  CPUAI_loadOptionValues(0);
  EXPECT_EQ(CPUAI_playerAttitude(2, 0, CPUAI_LEVEL_NORMAL)->shotDistance, 999);
  EXPECT_EQ(CPUAI_playerAttitude(3, 0, CPUAI_LEVEL_NORMAL)->shotDistance,
            CPUAI_teamAttitude(0, CPUAI_LEVEL_NORMAL)->shotDistance);
}

TEST_F(CpuAiTest, AMissingArchiveReadsAsEmpty) {
  CPUAI_setArchive(nullptr, 0);
  CONFIG_remove("MAX_OPTION_VALUE");
  CPUAI_loadOptionValues(1);
  EXPECT_EQ(CPUAI_optionTable(1)->maxOptionValue, 0);
  installArchive({{"pass.ini", "[NORMAL]\nCPU_PASS_PERCENT=60\n"}});  // no default.ini
  CPUAI_loadOptionValues(1);
  EXPECT_EQ(CPUAI_optionTable(1)->maxOptionValue, 0);
}

TEST_F(CpuAiTest, ASubstituteTakesHisTeamsRecordAndSelectionFollowsTheLevel) {
  PlayerRecord* p = g_teams[1].players[4];
  TEAM_setCpuSettings(1, CPUAI_LEVEL_ATTACK, 1, 0);
  CPUAI_selectDecisionTables(p, 1);
  EXPECT_EQ(CPUAI_currentAttitude(), CPUAI_playerAttitude(4, 1, CPUAI_LEVEL_ATTACK));
  EXPECT_EQ(CPUAI_currentOptionTable(), CPUAI_optionTable(1));
  p->playerId = 999;  // came on after the files were read
  CPUAI_selectDecisionTables(p, 1);
  EXPECT_EQ(CPUAI_currentAttitude()->ownerId, MATCHROSTER_getSide(1)->teamId);
  EXPECT_EQ(CPUAI_currentAttitude()->passPercent, CPUAI_teamAttitude(1, CPUAI_LEVEL_ATTACK)->passPercent);
}

TEST_F(CpuAiTest, AttackStyleLimitScalesByAttributes) {
  PlayerRecord* carrier = g_teams[0].players[5];
  PlayerRecord* receiver = g_teams[0].players[6];
  std::uint8_t carrierAttributes[PLAYER_ATTRIBUTE_BYTES] = {}, receiverAttributes[PLAYER_ATTRIBUTE_BYTES] = {};
  carrierAttributes[10] = 80;   // passing
  receiverAttributes[4] = 60;   // ball control
  carrier->attributes = carrierAttributes;
  receiver->attributes = receiverAttributes;
  CONFIG_setInt("TEAM_ATTACKSTYLE_GOOD_PASS_LIMIT", 400);
  struct Case {
    std::int32_t kind, score, want;
  };
  // a = (60 + 80) / 2 = 70: factor 0.75 + 0.35.
  for (const Case& c : {Case{CPUOPT_PASS, 500, 550}, Case{CPUOPT_PASS, 300, 300}, Case{CPUOPT_LONG_BALL, 1000, 950},
                        Case{CPUOPT_CLEARANCE, -1000, -950}}) {
    CpuOption o{};
    o.kind = c.kind;
    o.score = c.score;
    o.receiver = receiver;
    CPUAI_applyAttackStyleLimit(carrier, &o);
    EXPECT_EQ(o.score, c.want) << c.kind << " " << c.score;
  }
}

// --- The decision cycle with scripted evaluators -------------------------------------

struct Script {
  std::vector<std::string> calls;
  std::map<std::string, std::int32_t> scores;  // the option each family offers, by name; absent: none
  std::vector<CpuOption> executed;
  PlayerRecord* passTo = nullptr;
};
Script* g_script = nullptr;

int offer(const char* name, std::int32_t kind, CpuOption* slot) {
  g_script->calls.push_back(name);
  const auto it = g_script->scores.find(name);
  if (it == g_script->scores.end()) return 0;
  *slot = CpuOption{};
  slot->kind = kind;
  slot->score = it->second;
  slot->receiver = g_script->passTo;
  return 1;
}

const CpuEvaluators kScripted = {
    [](PlayerRecord*, CpuOption* s) { return offer("long", CPUOPT_LONG_BALL, s); },
    [](PlayerRecord*, CpuOption* s, int) { return offer("through", CPUOPT_THROUGH_BALL, s); },
    [](PlayerRecord*, CpuOption* s) { return offer("clear", CPUOPT_CLEARANCE, s); },
    [](PlayerRecord*, CpuOption* s) { return offer("clear1", CPUOPT_CLEARANCE, s); },
    [](PlayerRecord*, CpuOption* s, int) { return offer("shot", CPUOPT_SHOT, s); },
    [](PlayerRecord*, CpuOption* s) { return offer("cross", CPUOPT_CROSS, s); },
    [](PlayerRecord*, CpuOption* s) { return offer("hold", CPUOPT_DRIBBLE, s); },
    [](PlayerRecord*, CpuOption* s, std::int32_t, std::int32_t, int, PlayerRecord*) {
      return offer("pass", CPUOPT_PASS, s);
    },
    [](PlayerRecord*, CpuOption* s, int) { return offer("dribble", CPUOPT_DRIBBLE, s); },
    [](PlayerRecord*, CpuOption* s, int) { return offer("sprint", CPUOPT_DRIBBLE, s); },
    [](PlayerRecord*, CpuOption* s) { return offer("knock", CPUOPT_DRIBBLE, s); },
    [](PlayerRecord*, const CpuOption* best) {
      g_script->executed.push_back(*best);
      return 1;
    },
    [](PlayerRecord*, const CpuOption*) { return 0; },
};

class CycleTest : public CpuAiTest {
 protected:
  void SetUp() override {
    CpuAiTest::SetUp();
    g_script = &script_;
    CPUAI_setEvaluators(&kScripted);
    CONFIG_setInt("PLAYER_ATTR_CPU_EFFECT_ON", 0);
    clearAway();
    carrier_ = g_teams[0].players[7];
    place(carrier_, 0.0f, 0.0f);
    carrier_->taskId = 35;
    g_ball.possessionStartTick = g_clock.frameCounter;
  }
  void TearDown() override {
    g_script = nullptr;
    CpuAiTest::TearDown();
  }
  // One tick of the cycle at the next tick number; the calls it made.
  std::vector<std::string> tick(std::int32_t stage = 2, std::int32_t permitted = 1, PlayerRecord* locked = nullptr,
                                std::int32_t* result = nullptr) {
    script_.calls.clear();
    const std::int32_t r = CPUAI_updateBallCarrier(carrier_, permitted, stage, locked);
    if (result) *result = r;
    ++g_clock.frameCounter;
    return script_.calls;
  }
  using Calls = std::vector<std::string>;
  Script script_;
  PlayerRecord* carrier_ = nullptr;
};

TEST_F(CycleTest, ThreeTicksOfEvaluatorsThenTheBestIsCarriedOut) {
  script_.scores = {{"shot", 10}, {"pass", 100}, {"dribble", 50}};
  EXPECT_EQ(tick(), (Calls{"long", "through", "clear", "shot", "cross", "hold"}));
  EXPECT_EQ(tick(), (Calls{"pass"}));
  EXPECT_TRUE(script_.executed.empty());
  std::int32_t result = -1;
  EXPECT_EQ(tick(2, 1, nullptr, &result), (Calls{"dribble", "sprint", "knock"}));
  ASSERT_EQ(script_.executed.size(), 1u);
  EXPECT_EQ(script_.executed[0].kind, CPUOPT_PASS);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(CPUAI_decisionState()->lastActionClass, 1);
  EXPECT_EQ(CPUAI_decisionState()->phase, 0);
  // A dribble carried out answers 0.
  script_.scores = {{"dribble", 50}};
  tick();
  tick();
  tick(2, 1, nullptr, &result);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(CPUAI_decisionState()->lastActionClass, 0);
}

TEST_F(CycleTest, TiesKeepTheFirstAndNothingAboveZeroCostsAnIdleTick) {
  script_.scores = {{"through", 500}, {"hold", 500}};
  tick();
  tick();
  tick();
  ASSERT_EQ(script_.executed.size(), 1u);
  EXPECT_EQ(script_.executed[0].kind, CPUOPT_THROUGH_BALL);

  script_.executed.clear();
  script_.scores = {{"shot", 0}, {"pass", -5}};
  tick();
  tick();
  tick();
  EXPECT_TRUE(script_.executed.empty());
  EXPECT_EQ(CPUAI_decisionState()->phase, 3);
  EXPECT_TRUE(tick().empty());  // the idle tick
  EXPECT_EQ(tick().front(), "long");  // a fresh cycle
  EXPECT_EQ(CPUAI_decisionState()->best.score, 0);  // the reset best lost to the 0 shot
}

TEST_F(CycleTest, GainingTheBallRestartsTheCycleAndAHeldCarrierIsLeftAlone) {
  script_.scores = {{"pass", 100}};
  tick();
  tick();
  EXPECT_EQ(CPUAI_decisionState()->phase, 2);
  const CpuDecisionState before = *CPUAI_decisionState();
  carrier_->holdWord = 1;
  std::int32_t result = -1;
  EXPECT_TRUE(tick(2, 1, nullptr, &result).empty());
  EXPECT_EQ(result, 0);
  EXPECT_EQ(CPUAI_decisionState()->phase, before.phase);
  EXPECT_EQ(CPUAI_decisionState()->best.score, before.best.score);
  carrier_->holdWord = 0;
  g_ball.possessionStartTick = g_clock.frameCounter;  // he gains it again
  EXPECT_EQ(tick().front(), "long");
  EXPECT_EQ(CPUAI_decisionState()->phase, 1);
}

TEST_F(CycleTest, WithoutTheSwitchesOnlyTheTurnAwayCheckRuns) {
  const char* switches[] = {"CPUKEEPAWAY", "CPUDRIBBLE", "CPULOBPASS", "CPUTHROUGHPASSES",
                            "CPUCLEARANCE", "CPUSHOTS", "CPUCROSS"};
  for (const char* k : switches) CONFIG_remove(k);
  script_.scores = {{"pass", 100}, {"shot", 100}, {"dribble", 100}};
  Calls all;
  for (int i = 0; i < 8; ++i)
    for (const std::string& c : tick()) all.push_back(c);
  for (int i = 0; i < 6; ++i) tick(0);  // the first-time set too
  EXPECT_EQ(all, (Calls{"hold", "hold"}));
  EXPECT_TRUE(script_.executed.empty());
  for (const char* k : switches) CONFIG_setInt(k, 1);
}

TEST_F(CycleTest, FirstTimePassesAreGatedAndABackPassLosesHeavily) {
  PlayerRecord* passer = g_teams[0].players[8];
  g_ball.lastOwner = passer;
  script_.passTo = passer;
  script_.scores = {{"pass", 1000}};
  // In his own half, the ball on the ground, nobody near, nothing locked: no pass.
  const float ahead = g_teams[0].direction == 0 ? 1.0f : -1.0f;
  place(carrier_, 0.0f, -600.0f * ahead);
  tick(0);
  EXPECT_EQ(tick(0), Calls{});
  // In the attacking half the pass is weighed: a quarter, less ten times the
  // shipped top score (1,000,000) back to the passer.
  g_ball.possessionStartTick = g_clock.frameCounter;
  place(carrier_, 0.0f, 600.0f * ahead);
  tick(0);
  EXPECT_EQ(tick(0), Calls{"pass"});
  EXPECT_EQ(CPUAI_decisionState()->best.score, 1000 / 4 - 10000000);
  // To anyone else it keeps the quarter; a locked target keeps it whole.
  g_ball.possessionStartTick = g_clock.frameCounter;
  script_.passTo = g_teams[0].players[9];
  tick(0);
  tick(0);
  EXPECT_EQ(CPUAI_decisionState()->best.score, 250);
  g_ball.possessionStartTick = g_clock.frameCounter;
  tick(0, 0, passer);
  tick(0, 0, passer);
  EXPECT_EQ(CPUAI_decisionState()->best.score, 1000);
}

TEST_F(CycleTest, TheTuningIsReloadedBeforeEachDecisionOnlyWhenAskedFor) {
  // Team 1's own file would change side 0's top score when it is read again.
  std::map<std::string, std::string> loose = {{"tm1.ini", "MAX_OPTION_VALUE=777\n"}};
  g_looseFiles = &loose;
  CPUAI_setFileLoader(looseFile);
  struct Case {
    bool set;
    std::int32_t value, want;
  };
  for (const Case& c : {Case{false, 0, 1000000}, Case{true, 1, 1000000}, Case{true, -1, 1000000}, Case{true, 0, 777},
                        Case{true, 2, 777}}) {
    CPUAI_setFileLoader(nullptr);
    CPUAI_loadOptionValues(0);
    CPUAI_setFileLoader(looseFile);
    if (c.set) CONFIG_setInt("DAVIVIZI_CONTROL_TEAM", c.value);
    tick();
    EXPECT_EQ(CPUAI_optionTable(0)->maxOptionValue, c.want) << c.set << " " << c.value;
    CONFIG_remove("DAVIVIZI_CONTROL_TEAM");
  }
}

TEST_F(CycleTest, PerPossessionDrawsAreTakenInOrder) {
  // An outfield carrier draws three rolls (bad dribble, risk, long shot); a
  // keeper two (no bad-dribble roll).
  struct Case {
    int index;
    int draws;
  };
  for (const Case& c : {Case{7, 3}, Case{0, 2}}) {
    carrier_ = g_teams[0].players[c.index];
    carrier_->taskId = 35;
    MATH_seedSimRandom(99);
    g_ball.possessionStartTick = g_clock.frameCounter;
    tick();
    const std::uint32_t next = MATH_simRandom();
    MATH_seedSimRandom(99);
    for (int i = 0; i < c.draws; ++i) MATH_simRandom();
    EXPECT_EQ(next, MATH_simRandom()) << c.index;
  }
}

TEST_F(CycleTest, KeepAwayWithoutEvaluationWaitsAtPhaseThreeUnlessThroughOnGoal) {
  script_.scores = {{"pass", 100}};
  // A defender goal-side: no breakaway, the cycle waits at phase 3.
  const float ahead = g_teams[0].direction == 0 ? 1.0f : -1.0f;
  place(g_teams[1].players[0], 0.0f, 2650.0f * ahead);  // the keeper in the goal attacked
  place(g_teams[1].players[4], 0.0f, 300.0f * ahead);
  CPUAI_buildDecisionTables(carrier_);
  ASSERT_FALSE(CPUAI_decisionTables()->breakaway);
  tick(2, 0);
  EXPECT_EQ(CPUAI_decisionState()->phase, 3);
  EXPECT_TRUE(tick(2, 0).empty());
  EXPECT_TRUE(script_.executed.empty());
  // Through on goal the empty phase 3 runs and the cycle starts again.
  place(g_teams[1].players[4], 1700.0f, 0.0f);
  CPUAI_buildDecisionTables(carrier_);
  ASSERT_TRUE(CPUAI_decisionTables()->breakaway);
  tick(2, 0);
  EXPECT_EQ(CPUAI_decisionState()->phase, 0);
}

// --- Tables and the long scenario -----------------------------------------------------

TEST_F(CpuAiTest, TablesCountGoalSideDefendersAndTheCorridor) {
  clearAway();
  PlayerRecord* carrier = g_teams[0].players[9];
  TeamRecord& away = g_teams[1];
  const float goalZ = g_teams[0].direction == 0 ? g_pitch.halfLength : -g_pitch.halfLength;
  const float s = goalZ > 0 ? 1.0f : -1.0f;
  place(carrier, 0.0f, s * (g_pitch.halfLength - 900.0f));
  place(away.players[0], 0.0f, goalZ - s * 50.0f);
  CPUAI_buildDecisionTables(carrier);
  EXPECT_EQ(CPUAI_decisionTables()->guardingKeeper, away.players[0]);
  EXPECT_EQ(CPUAI_decisionTables()->goalSideCount, 0);
  EXPECT_TRUE(CPUAI_decisionTables()->breakaway);
  EXPECT_NEAR(CPUAI_decisionTables()->goal.distance, 900.0f, 1.0f);
  EXPECT_TRUE(CPUAI_getCachedDecision(carrier, PLAYER_getPosition(carrier)));
  // A defender between him and the goal.
  place(away.players[3], 20.0f, s * (g_pitch.halfLength - 500.0f));
  CPUAI_buildDecisionTables(carrier);
  EXPECT_FALSE(CPUAI_decisionTables()->breakaway);
  EXPECT_GE(CPUAI_decisionTables()->goalSideCount, 1);
  EXPECT_FALSE(CPUAI_isAreaClear(0, PLAYER_getPosition(carrier)));
  place(away.players[3], 900.0f, s * (g_pitch.halfLength - 500.0f));  // out of the narrow corridor
  EXPECT_TRUE(CPUAI_isAreaClear(0, PLAYER_getPosition(carrier)));
}

TEST_F(CpuAiTest, ALongCarrierScenarioRepeatsFromOneSeed) {
  auto run = [this]() {
    std::vector<std::int32_t> log;
    for (int i = 0; i < 1000; ++i) {
      play(1);
      // The ball's owner, else each side's player nearest it in turn.
      PlayerRecord* p = g_ball.owner ? g_ball.owner : TEAM_findNearestPlayerToBall(&g_teams[(i / 50) % 2], -1);
      if (!p) continue;
      log.push_back(CPUAI_updateBallCarrier(p, 1, i % 5 == 0 ? 0 : 2, nullptr));
      log.push_back(CPUAI_decisionState()->phase);
      log.push_back(CPUAI_decisionState()->best.score);
      log.push_back(CPUAI_decisionState()->badDribble);
    }
    log.push_back(static_cast<std::int32_t>(MATH_lastSimRandom()));
    return log;
  };
  const std::vector<std::int32_t> first = run();
  TearDown();
  SetUp();
  const std::vector<std::int32_t> second = run();
  EXPECT_GT(first.size(), 400u);
  EXPECT_EQ(first, second);
}

}  // namespace
}  // namespace matchtest
