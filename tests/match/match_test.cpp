// The match's life cycle and tick: game speeds, the clock, the period table,
// period starts, steps and their sub-steps, phases, the space grids, the HUD
// gauges and the keys a match cannot do without.
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "actions/keeper_state.h"
#include "anim/actor.h"
#include "match/indicators.h"
#include "match/pitch.h"
#include "match/rulesblock.h"
#include "match/spacegrid.h"
#include "match/ball.h"
#include "match/ballpredict.h"
#include "match/playerhelpers.h"
#include "match_fixture.h"

namespace matchtest {
namespace {

using MatchTest = MatchEnvironment;

std::vector<std::string> tickLines(const std::vector<std::string>& calls) {
  std::vector<std::string> out;
  for (const std::string& c : calls)
    if (c.rfind("tick ", 0) == 0) out.push_back(c.substr(5));
  return out;
}

TEST_F(MatchTest, GameSpeedOptionMovesTheTickRateByThree) {
  initMatch();
  ASSERT_EQ(CONFIG_getInt("GAME_SPEED"), 50);
  const std::pair<int, int> cases[] = {{0, 47}, {1, 50}, {2, 53}, {3, 53}};
  for (const auto& [option, rate] : cases) {
    CONFIG_setInt("OPTIONS/GAME_SPEED", option);
    EXPECT_EQ(MATCH_getTicksPerSecond(), rate) << option;
  }
  // The base is the value read at MATCH_init.
  CONFIG_setInt("GAME_SPEED", 60);
  CONFIG_setInt("OPTIONS/GAME_SPEED", 1);
  EXPECT_EQ(MATCH_getTicksPerSecond(), 50);
}

TEST_F(MatchTest, TheClockScalesPlayedSecondsToGameMinutes) {
  ASSERT_EQ(CONFIG_getInt("OPTIONS/HALF_LENGTH"), 5);
  MATCH_applySettings(0);
  ASSERT_EQ(g_periods[0].playLength, 300);
  g_clock.periodIndex = 0;
  g_clock.playLength = 300;
  const struct {
    std::int32_t period, elapsed, subSecond, seconds, stoppage;
  } cases[] = {
      {0, 150, 0, 1350, 0},    // 22:30
      {0, 300, 0, 2700, 0},    // the end of the half
      {0, 320, 0, 2700, 180},  // play beyond the length is stoppage
      {0, 0, 25, 3, 0},        // sub-second ticks enter as sixtieths: 25 x 45 / 300
      {1, 150, 0, 4050, 0},    // the second half starts at 45:00
  };
  for (const auto& c : cases) {
    g_clock.periodIndex = c.period;
    g_clock.elapsedSeconds = c.elapsed;
    g_clock.subSecondTicks = c.subSecond;
    std::int32_t s = -1, t = -1;
    MATCH_getClock(&s, &t);
    EXPECT_EQ(s, c.seconds) << c.elapsed;
    EXPECT_EQ(t, c.stoppage) << c.elapsed;
  }
  // A play length of 0 leaves the clock at the start of the period.
  g_clock.playLength = 0;
  g_clock.periodIndex = 1;
  g_clock.elapsedSeconds = 77;
  std::int32_t s = -1, t = -1;
  MATCH_getClock(&s, &t);
  EXPECT_EQ(s, 2700);
  EXPECT_EQ(t, 0);
}

TEST_F(MatchTest, PeriodKindsFollowTheTieModeAndTheLeagueRules) {
  struct Case {
    std::int32_t tieMode;
    bool secondLeg, leagueGame, leagueFinal, autosmoke;
    std::vector<std::int32_t> kinds;  // entries 0-6
  };
  const Case cases[] = {
      {0, false, false, false, false, {0, 1, 1, 1, 4, 4, 4}},
      {1, false, false, false, false, {0, 2, 0, 2, 4, 4, 4}},
      {2, false, false, false, false, {0, 4, 4, 4, 4, 4, 4}},
      {3, false, false, false, false, {0, 2, 3, 3, 4, 4, 4}},
      {6, false, false, false, false, {0, 2, 3, 3, 4, 4, 4}},
      {4, false, false, false, false, {0, 2, 3, 3, 4, 4, 4}},
      {4, true, false, false, false, {0, 2, 2, 2, 4, 4, 4}},
      {7, false, false, false, false, {0, 2, 2, 2, 4, 4, 4}},
      {5, false, false, false, false, {0, 1, 1, 1, 4, 4, 4}},
      {0, false, true, true, false, {0, 2, 3, 3, 3, 3, 4}},
      {2, false, false, false, true, {0, 1, 1, 1, 4, 4, 4}},  // the smoke test forces tie mode 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tieMode * 10 + c.leagueGame);
    CONFIG_setInt("OPTIONS/TIEMODE", c.tieMode);
    CONFIG_setInt("OPTIONS/LEAGUE_TIE_GAME", c.leagueGame);
    CONFIG_setInt("OPTIONS/LEAGUE_TIE_FINALGAME", c.leagueFinal);
    CONFIG_setInt("AUTOSMOKE_90MIN", c.autosmoke);
    MATCHROSTER_getTable()->cupSecondLeg = c.secondLeg;
    MATCH_applySettings(0);
    std::vector<std::int32_t> kinds;
    for (const PeriodEntry& e : g_periods) kinds.push_back(e.kind);
    EXPECT_EQ(kinds, c.kinds);
    if (c.autosmoke) {
      EXPECT_EQ(CONFIG_getInt("OPTIONS/TIEMODE"), 0);
    }
  }
  MATCHROSTER_getTable()->cupSecondLeg = 0;
}

TEST_F(MatchTest, PeriodLengthsAndTheirOverrides) {
  auto lengths = [] {
    std::vector<std::int32_t> l;
    for (const PeriodEntry& e : g_periods) l.push_back(e.playLength);
    return l;
  };
  auto nominal = [] {
    std::vector<std::int32_t> l;
    for (const PeriodEntry& e : g_periods) l.push_back(e.nominalMinutes);
    return l;
  };
  MATCH_applySettings(0);
  EXPECT_EQ(lengths(), (std::vector<std::int32_t>{300, 300, 100, 100, 0, 0, 0}));
  EXPECT_EQ(nominal(), (std::vector<std::int32_t>{45, 45, 15, 15, 0, 0, 0}));
  std::vector<std::int32_t> directions;
  for (const PeriodEntry& e : g_periods) directions.push_back(e.direction);
  EXPECT_EQ(directions, (std::vector<std::int32_t>{1, 0, 1, 0, 1, 0, 0}));
  CONFIG_setInt("OPTIONS/LEAGUE_TIE_GAME", 1);
  MATCH_applySettings(0);
  EXPECT_EQ(lengths(), (std::vector<std::int32_t>{300, 300, 33, 33, 66, 66, 0}));
  EXPECT_EQ(nominal(), (std::vector<std::int32_t>{45, 45, 5, 5, 10, 10, 0}));
  CONFIG_setInt("OPTIONS/LEAGUE_TIE_GAME", 0);
  // HALF_SECONDS 3 gives 5-second periods; the entry of period 4 is never lengthened.
  CONFIG_setInt("HALF_SECONDS", 3);
  MATCH_applySettings(0);
  EXPECT_EQ(lengths(), (std::vector<std::int32_t>{5, 5, 5, 5, 0, 5, 5}));
  CONFIG_setInt("SUPER_SOAK", 1);
  MATCH_applySettings(0);
  EXPECT_EQ(lengths(), (std::vector<std::int32_t>{10, 10, 10, 10, 0, 10, 10}));
  CONFIG_setInt("SUPER_SOAK_NORMAL_LENGTH", 1);
  MATCH_applySettings(0);
  EXPECT_EQ(lengths(), (std::vector<std::int32_t>{5, 5, 5, 5, 0, 5, 5}));
  CONFIG_remove("HALF_SECONDS");
  // Mode 2 makes only the next period a shoot-out.
  MATCH_applySettings(0);
  MATCH_setNextPeriod(2);
  MATCH_applySettings(2);
  EXPECT_EQ(g_periods[2].kind, PERIOD_SHOOT_OUT);
  EXPECT_EQ(g_periods[2].kickOffSide, 1);
  EXPECT_EQ(g_periods[3].playLength, 100);
  // Period 4 as the next one drops the nominal minutes of periods 2 and 3.
  MATCH_setNextPeriod(4);
  EXPECT_EQ(g_periods[2].nominalMinutes, 0);
  EXPECT_EQ(g_periods[3].nominalMinutes, 0);
  // The practice of mode 2 plays one period of four minutes.
  g_matchState.practiceMode = 2;
  MATCH_applySettings(0);
  EXPECT_EQ(g_periods[0].playLength, 240);
  EXPECT_EQ(g_periods[0].kind, PERIOD_DRAW_FINAL);
  g_matchState.practiceMode = 0;
}

// The next-period index never leaves the table: a start past the last entry
// plays the last one again.
TEST_F(MatchTest, PeriodStartsKeepTheNextIndexWithinTheTable) {
  startMatch();
  EXPECT_EQ(g_clock.periodIndex, 0);
  EXPECT_EQ(g_nextPeriod, 1);
  EXPECT_EQ(g_matchState.phase, 12);
  EXPECT_EQ(g_teams[0].direction, 1);
  EXPECT_EQ(g_teams[1].direction, 0);
  for (PeriodEntry& e : g_periods) e.kind = PERIOD_DRAW_FINAL;
  for (int i = 0; i < 10; ++i) MATCH_startPeriod();
  EXPECT_LE(g_nextPeriod, PERIOD_ENTRIES - 1);
  EXPECT_EQ(g_clock.periodIndex, PERIOD_ENTRIES - 1);
  MATCH_setNextPeriod(9);
  EXPECT_EQ(g_nextPeriod, PERIOD_ENTRIES - 1);
  MATCH_setNextPeriod(-2);
  EXPECT_EQ(g_nextPeriod, 0);
  // A shoot-out period: both sides get its direction, and the index stays.
  MATCH_setNextPeriod(4);
  g_periods[4] = PeriodEntry{0, PERIOD_SHOOT_OUT, 0, 1, 1};
  MATCH_startPeriod();
  EXPECT_EQ(g_clock.periodIndex, 4);
  EXPECT_EQ(g_nextPeriod, 4);
  EXPECT_EQ(g_teams[0].direction, 1);
  EXPECT_EQ(g_teams[1].direction, 1);
  EXPECT_EQ(g_rules.restartMode, RULES_RESTART_SHOOT_OUT);
}

TEST_F(MatchTest, StepsAccumulateHalfTicksAndHoldsStopTheTick) {
  startMatch();
  const std::int32_t frames = g_clock.frameCounter;
  const std::int32_t markers = AICMD_markerCount();
  MATCH_step(0x8000);
  EXPECT_EQ(g_clock.frameCounter, frames);  // the marker only
  EXPECT_EQ(AICMD_markerCount(), markers + 1);
  MATCH_step(0x8000);
  EXPECT_EQ(g_clock.frameCounter, frames + 1);
  MATCH_step(0xFF);  // nothing once the low 8 bits are cleared
  EXPECT_EQ(AICMD_markerCount(), markers + 2);
  MATCH_step(3 << 16);
  EXPECT_EQ(g_clock.frameCounter, frames + 4);
  EXPECT_EQ(g_clock.ticksThisStep, 3);
  // The presentation's hold stops the tick, not the indicators' countdown.
  INDICATOR_add(nullptr, 9, 5);
  g_matchState.flags |= MATCH_PRESENTATION_HOLD;
  MATCH_step(1 << 16);
  EXPECT_EQ(g_clock.frameCounter, frames + 4);
  EXPECT_EQ(INDICATOR_entries()[0].remaining, 5);
  g_matchState.flags &= ~MATCH_PRESENTATION_HOLD;
  g_clock.flags |= CLOCK_MATCH_STOPPED;
  MATCH_step(1 << 16);
  EXPECT_EQ(g_clock.frameCounter, frames + 4);
  EXPECT_EQ(INDICATOR_entries()[0].remaining, 4);
  // In practice a running script lets the held match tick.
  g_clock.flags &= ~CLOCK_MATCH_STOPPED;
  g_matchState.flags |= MATCH_PRESENTATION_HOLD | MATCH_SCRIPT_HOLD;
  g_matchState.practiceMode = 1;
  MATCH_step(1 << 16);
  EXPECT_EQ(g_clock.frameCounter, frames + 5);
  g_matchState.practiceMode = 0;
}

// One tick's 25 sub-steps in their order, with what their guards let through.
TEST_F(MatchTest, ATickRunsItsSubStepsInOrder) {
  startMatch();
  play(3);
  PlayerRecord* owner = g_teams[0].players[5];
  PlayerRecord* receiver = g_teams[1].players[7];
  struct Case {
    const char* name;
    void (*arrange)(PlayerRecord* owner, PlayerRecord* receiver);
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"in play",
       [](PlayerRecord* o, PlayerRecord* r) {
         MATCH_setPhase(9, 0);
         g_ball.owner = o;
         g_ball.ticksSinceLaunch = 60;
         g_matchState.flags |= MATCH_CONTROLLERS_CHANGED;
         g_matchState.pendingReceiver = PendingReceiver{1, g_clock.frameCounter + 5, {0, 0, 0}, r, 0};
         r->team->offsideWatch = 1;
         CONFIG_setInt("OPTIONS/GAMEMODE", 0);
       },
       {"1 commands", "2 ticks", "3 actor clocks", "4 counters", "5 parity", "6 controllers", "7 ball", "8 rules",
        "9 possession", "10 formation", "11 space grids", "12 off-ball positioning", "13 tactics and support",
        "14 -", "15 loose ball", "16 players", "17 RULES_onBallReceived", "18 ball against players", "19 cpu manager",
        "20 controllers changed", "21 possessing side", "22 STATS_addPossession", "23 highlights and commentary",
        "24 camera focus", "25 hud gauges"}},
      {"a goal celebration in practice",
       [](PlayerRecord*, PlayerRecord* r) {
         MATCH_setPhase(13, 1);
         g_ball.owner = nullptr;
         g_matchState.pendingReceiver = PendingReceiver{};
         r->team->offsideWatch = 0;
         CONFIG_setInt("OPTIONS/GAMEMODE", 15);
       },
       {"1 commands", "2 ticks", "3 actor clocks", "4 counters", "5 parity", "6 controllers", "7 ball", "8 rules",
        "9 -", "10 formation", "11 force full rebuild", "12 -", "13 tactics and support", "14 -", "15 loose ball",
        "16 players", "17 -", "18 ball against players", "19 -", "20 -", "21 possessing side",
        "22 STATS_addPossession", "23 highlights and commentary", "24 -", "25 hud gauges"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange(owner, receiver);
    calllog::clear();
    calllog::enable(true);
    MATCH_step(1 << 16);
    calllog::enable(false);
    const std::vector<std::string> calls = calllog::take();
    EXPECT_EQ(tickLines(calls), c.lines);
    // The stand-ins and services of the sub-steps run between them.
    for (const char* s : {"CONTROLLER_updateAll", "AIMCURSOR_update", "BALL_tick", "RULES_update", "LINESMAN_update",
                          "BALL_collideWithPlayers", "HIGHLIGHTLOG_step", "COMMENTARY_matchStep"})
      EXPECT_NE(std::find(calls.begin(), calls.end(), s), calls.end()) << s;
  }
  CONFIG_setInt("OPTIONS/GAMEMODE", 0);
  g_ball.owner = nullptr;
  // A step of half a tick runs the marker and stops.
  calllog::enable(true);
  MATCH_step(0x8000);
  calllog::enable(false);
  EXPECT_EQ(tickLines(calllog::take()), (std::vector<std::string>{"1 commands", "2 no whole tick"}));
}

TEST_F(MatchTest, PossessionAndTheCameraFollowTheOwner) {
  startMatch();
  // The kick-off gives every player his task (the walk-on's stoppage task
  // ends at once in play and would let the ball go), then play.
  MATCH_setPhase(0, 0);
  MATCH_setPhase(9, 0);
  PlayerRecord* owner = g_teams[1].players[4];
  g_ball.owner = owner;
  g_ball.position[1] = 10.0f;
  const std::int32_t before = g_matchState.possessionTicks;
  MATCH_step(1 << 16);
  EXPECT_EQ(g_matchState.possessionTicks, before + 1);
  EXPECT_EQ(g_matchState.lastPossessingSide, 1);
  EXPECT_EQ(g_matchState.cameraFocus, PLAYER_getPosition(owner));
  const float high[3] = {g_ball.position[0], 100.0f, g_ball.position[2]};
  BALL_place(high, false);  // the ball up high: his reference position, once
  MATCH_step(1 << 16);
  EXPECT_EQ(g_matchState.cameraFocus, PLAYER_getReferencePosition(owner));
  MATCH_step(1 << 16);
  EXPECT_EQ(g_matchState.cameraFocus, g_ball.position);
  // A keeper's possession counts only while his team names no goalkeeper.
  // (He holds it in his hands: with the ball at his feet he would dribble.)
  g_ball.owner = g_teams[1].goalkeeper;
  KEEPER_setHolding(g_teams[1].goalkeeper, 1);
  const std::int32_t keeperBefore = g_matchState.possessionTicks;
  MATCH_step(1 << 16);
  EXPECT_EQ(g_matchState.possessionTicks, keeperBefore);
  g_ball.owner = nullptr;
}

TEST_F(MatchTest, PhasesRecordTheirSideAndFrameAndClearWhatTheyEnd) {
  startMatch();
  play(2);  // before the director's kick-off sequence ends
  PlayerRecord* p = g_teams[0].players[3];
  p->flags |= PLAYER_WALKING_TO_RESTART;
  g_matchState.flags |= MATCH_SET_PIECE_ARRANGED;
  MATCH_setPhase(9, 7);  // a side beyond 1 counts as 0
  EXPECT_EQ(g_matchState.previousPhase, 12);
  EXPECT_EQ(g_matchState.phaseSide, 0);
  EXPECT_EQ(g_matchState.phaseDirection, g_teams[0].direction);
  EXPECT_EQ(g_matchState.phaseStartFrame, g_clock.frameCounter);
  EXPECT_EQ(p->flags & PLAYER_WALKING_TO_RESTART, 0u);
  EXPECT_EQ(g_matchState.flags & MATCH_SET_PIECE_ARRANGED, 0u);
  // Leaving play: the owner lets go; a throw-in forgets the last touch; the
  // offside watch ends.
  g_ball.owner = p;
  g_matchState.lastTouchPlayer = p;
  g_teams[1].offsideWatch = 1;
  g_teams[1].players[2]->pressureWord = 4;
  MATCH_setPhase(1, 1);
  EXPECT_EQ(g_ball.owner, nullptr);
  EXPECT_EQ(g_matchState.lastTouchPlayer, nullptr);
  EXPECT_EQ(g_teams[1].offsideWatch, 0);
  EXPECT_EQ(g_teams[1].players[2]->pressureWord, 0);
  EXPECT_EQ(g_matchState.phaseDirection, g_teams[1].direction);
}

TEST_F(MatchTest, TheRestartResetClearsItsWordsAndPlacesTheBall) {
  startMatch();
  PlayerRecord* p = g_teams[0].players[2];
  g_matchState.scorer = g_matchState.focusPlayer = g_matchState.restartTaker = p;
  g_matchState.flags |= MATCH_SET_PIECE_UNDER_WAY | MATCH_RESTART_SET_UP | MATCH_PRESENTATION_HOLD;
  g_matchState.aimCursorMode = 1;
  const float off[3] = {300.0f, 0.0f, -900.0f};
  BALL_place(off, false);
  INDICATOR_add(nullptr, 9, 50);
  MATCH_resetPhaseState();
  EXPECT_EQ(g_matchState.scorer, nullptr);
  EXPECT_EQ(g_matchState.focusPlayer, nullptr);
  EXPECT_EQ(g_matchState.restartTaker, nullptr);
  EXPECT_EQ(g_matchState.flags & (MATCH_SET_PIECE_UNDER_WAY | MATCH_RESTART_SET_UP), 0u);
  EXPECT_NE(g_matchState.flags & MATCH_PRESENTATION_HOLD, 0u);
  EXPECT_EQ(g_matchState.aimCursorMode, 0);
  EXPECT_EQ(g_matchState.aimCursorReset, 1);
  EXPECT_FLOAT_EQ(g_matchState.aimCursor[2], -900.0f);  // where the ball was
  EXPECT_EQ(g_matchState.cameraFocus, g_ball.position);
  EXPECT_FLOAT_EQ(g_ball.position[0], 0.0f);
  EXPECT_FLOAT_EQ(g_ball.position[2], 0.0f);
  INDICATOR_beginScan();
  EXPECT_EQ(INDICATOR_next(), nullptr);
}

// The grids rebuild one group a tick (home, away, combined) inside the tick,
// or all three after a phase outside the grid phases; every insertion leaves
// the player's cell index.
TEST_F(MatchTest, SpaceGridsRebuildInTurnAndStoreTheCells) {
  startMatch();
  MATCH_setPhase(3, 0);
  auto groups = [this](int ticks) {
    calllog::clear();
    calllog::enable(true);
    play(ticks);
    calllog::enable(false);
    std::vector<std::string> out;
    for (const std::string& c : calllog::take())
      if (c.rfind("SPACEGRID_tick ", 0) == 0) out.push_back(c.substr(15));
    return out;
  };
  const std::int32_t c = SPACEGRID_counter();
  const std::vector<std::string> names = {"home", "away", "combined"};
  std::vector<std::string> want;
  for (int i = 0; i < 4; ++i) want.push_back(names[(c + i + 1) % 3]);
  EXPECT_EQ(groups(4), want);
  // A phase outside them (the goal celebration) forces a full rebuild at the next grid tick.
  MATCH_setPhase(13, 0);
  play(1);
  MATCH_setPhase(3, 0);
  EXPECT_EQ(groups(1), (std::vector<std::string>{"all"}));
  // The stand-in diagrams give cells in insertion order: the outfield players
  // first, each keeper last in his diagram with keepers.
  const TeamRecord& home = g_teams[0];
  const TeamRecord& away = g_teams[1];
  EXPECT_EQ(home.players[1]->cellIndex[DIAGRAM_HOME], 0);
  EXPECT_EQ(home.players[10]->cellIndex[DIAGRAM_HOME], 9);
  EXPECT_EQ(home.goalkeeper->cellIndex[DIAGRAM_HOME_KEEPER], 10);
  EXPECT_EQ(away.players[1]->cellIndex[DIAGRAM_AWAY], 0);
  EXPECT_EQ(away.players[1]->cellIndex[DIAGRAM_BOTH], 10);
  EXPECT_EQ(home.players[4]->cellIndex[DIAGRAM_BOTH], home.players[4]->cellIndex[DIAGRAM_SEED]);
  EXPECT_EQ(away.goalkeeper->cellIndex[DIAGRAM_BOTH_KEEPERS], 21);
  // The game flow's rebuild request outside the tick changes nothing.
  const std::int32_t before = SPACEGRID_counter();
  MATCH_setGridRefresh(false);
  MATCH_rebuildSpaceGrids();
  EXPECT_EQ(SPACEGRID_counter(), before);
  EXPECT_EQ(groups(1).size(), 1u);
}

// The attacking-zone glow of a side with humans: on near the goal it attacks,
// off again only farther out.
TEST_F(MatchTest, TheAttackingZoneFlagHasHysteresisAndTheGlowFollows) {
  startMatch();
  MATCH_setPhase(9, 0);
  TeamRecord& home = g_teams[0];
  home.humanCount = 1;
  PlayerRecord* owner = home.players[9];
  g_ball.owner = owner;
  const float attack = home.direction == 0 ? 1.0f : -1.0f;  // direction 0 attacks positive z
  auto placeOwner = [&](float distanceToLine) {
    const float at[3] = {0.0f, 0.0f, attack * (g_pitch.halfLength - distanceToLine)};
    owner->actor->SetPosition(at);
  };
  SideGauge* g = INDICATOR_getSideGauge(0);
  const struct {
    float distance;
    std::int32_t zone;
  } steps[] = {{1700, 0}, {1600, 1}, {1800, 1}, {1900, 0}, {1700, 0}};
  for (const auto& s : steps) {
    placeOwner(s.distance);
    MATCH_updateHudGauges();
    EXPECT_EQ(g->zoneFlag, s.zone) << s.distance;
    EXPECT_EQ(g->mode, s.zone);
  }
  placeOwner(1000);
  for (int i = 0; i < 10; ++i) MATCH_updateHudGauges();
  EXPECT_NEAR(g->glow, 0.15f, 1e-4f);
  EXPECT_FLOAT_EQ(g->blink, 0.125f);
  EXPECT_EQ(INDICATOR_getSideGauge(1)->zoneFlag, 0);  // no humans on the other side
  g_ball.owner = nullptr;
}

// The keys without which a match crashes or stalls: missing or 0, each is named.
TEST_F(MatchTest, KeysAMatchCannotDoWithoutAreNamed) {
  char text[256];
  EXPECT_EQ(MATCH_missingKeys(text, sizeof text), 0);
  EXPECT_STREQ(text, "");
  CONFIG_remove("FIELD_LENGTH");
  CONFIG_setInt("GAME_SPEED", 0);
  EXPECT_EQ(MATCH_missingKeys(text, sizeof text), 2);
  EXPECT_STREQ(text, "GAME_SPEED, FIELD_LENGTH");
  CONFIG_setFloat("SPRINT_SPEED_POOR", 0.0f);  // at 0 a poor sprinter never moves
  EXPECT_EQ(MATCH_missingKeys(text, sizeof text), 3);
  EXPECT_STREQ(text, "GAME_SPEED, FIELD_LENGTH, SPRINT_SPEED_POOR");
  CONFIG_setFloat("SPRINT_SPEED_POOR", 6.8f);
  CONFIG_setInt("OPTIONS/HALF_LENGTH", 0);
  EXPECT_EQ(MATCH_missingKeys(text, sizeof text), 3);
  CONFIG_setInt("HALF_SECONDS", 30);  // short periods need no half length
  EXPECT_EQ(MATCH_missingKeys(text, sizeof text), 2);
  CONFIG_setFloat("FIELD_LENGTH", 0.5f);  // a float key counts by its value
  EXPECT_EQ(MATCH_missingKeys(text, sizeof text), 1);
  EXPECT_EQ(MATCH_missingKeys(text, 8), 1);
  EXPECT_STREQ(text, "GAME_SP");  // cut to the room given
  EXPECT_EXIT(
      {
        dup2(2, 1);  // the alert channel's console is the standard output
        initMatch();
      },
      testing::ExitedWithCode(1), "MATCH_init: tuning keys missing or 0: GAME_SPEED");
}

}  // namespace
}  // namespace matchtest
