/*
 * Runs a match from set-up to shutdown over shared global records: the teams, match state, clock,
 * ball and rules. MATCH_init builds the actors and binds the tuning, MATCH_start resets the
 * records and fills the period table, and MATCH_startPeriod turns one entry of that table into
 * clock, direction and phase; they are needed in this order. MATCH_step then turns fixed-point
 * time into whole ticks, and MATCH_tick passes each through numbered sub-steps whose order
 * matters, since later ones read what earlier ones wrote. Phase changes go through MATCH_setPhase,
 * which also releases the ball and readies the teams for the restart.
 */
#include "match/match.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "anim/clip_check.h"
#include "anim/actor.h"
#include "anim/seq_setup.h"
#include "match/aicmd.h"
#include "match/collision.h"
#include "match/difficulty.h"
#include "match/indicators.h"
#include "match/matchevent.h"
#include "match/pitch.h"
#include "match/playerhelpers.h"
#include "match/records.h"
#include "match/roster.h"
#include "match/rulesblock.h"
#include "match/services.h"
#include "match/spacegrid.h"
#include "match/subs.h"
#include "match/ball.h"
#include "match/ballpredict.h"
#include "match/evalball.h"
#include "match/controller.h"
#include "match/officials.h"
#include "match/rules.h"
#include "match/fouls.h"
#include "match/stats.h"
#include "match/useraction.h"
#include "platform/calllog.h"
#include "platform/config.h"
#include "platform/mathutil.h"
#include "platform/print.h"

MatchTuning g_matchTuning;

// After the key come the key whose presence excuses it, whether it must be positive, the weather
// it is for (0, or 1 for rain) and whether it must stay below 1. HALF_SECONDS excuses the half
// length because applyLengthOverrides then supplies the lengths.
const MatchRequiredKey kMatchRequiredKeys[] = {
    {"GAME_SPEED", nullptr},
    // At 0 every first-time pass gets 0 frames.
    {"PASS_SPEED", nullptr},
    {"FIELD_LENGTH", nullptr},
    {"FIELD_WIDTH", nullptr},
    {"OPTIONS/HALF_LENGTH", "HALF_SECONDS"},
    // Remainders of the bumpy ground's hop test.
    {"BUMPY_GROUND_TESTS_X", nullptr, true},
    {"BUMPY_GROUND_TESTS_Z", nullptr, true},
    // At 0 a fast bounce keeps all its speed and no ball settles inside the prediction.
    {"BALL_BOUNCE_DAMPING", nullptr, false, 0},
    {"RAIN_BALL_BOUNCE_DAMPING", nullptr, false, 1},
    // The kick solvers divide by the drag, the gravity and 1 - R, and take ln R.
    {"BALL_AIR_RESISTANCE_Y", nullptr},
    {"BALL_AIR_RESISTANCE_XZ", nullptr},
    {"BALL_GRAVITY", nullptr},
    {"BALL_ROLLING_COEFF", nullptr, true, 0, true},
    {"RAIN_BALL_ROLLING_COEFF", nullptr, true, 1, true},
    // At 0 every solved ground pass leaves at 35 and lobs get no horizontal speed.
    {"MAX_BALL_VELOCITY_XZ", nullptr},
    // At 0 nobody is listed for a loose ball.
    {"EVALBALL_BESTCASESPEED", nullptr},
    {"EVALBALL_WORSTCASESPEED", nullptr},
    // The players' top speeds: at 0 nobody moves.
    {"SPRINT_SPEED_EX", nullptr},
    {"SPRINT_SPEED_GOOD", nullptr},
    {"SPRINT_SPEED_AVG", nullptr},
    {"SPRINT_SPEED_POOR", nullptr},
    // Without the option switches a computer carrier keeps the ball for ever.
    {"CPUKEEPAWAY", nullptr},
    {"CPUDRIBBLE", nullptr},
    {"CPULOBPASS", nullptr},
    {"CPUTHROUGHPASSES", nullptr},
    {"CPUCLEARANCE", nullptr},
    {"CPUSHOTS", nullptr},
    {"CPUCROSS", nullptr},
    // The kick services divide by them.
    {"SHOT_ASSISTED_ANGLE", nullptr, true},
    // At 0 every shot under 1920 units leaves at speed 0.
    {"NEAR_SHOT_SPEED_FACTOR", nullptr},
    {"MID_SHOT_SPEED_FACTOR", nullptr},
    {"LONG_SHOT_SPEED_FACTOR", nullptr},
    // The kick services and the lob keys divide by it.
    {"MAX_USER_LOB_DIST", nullptr, true},
    // At 0 every defensive job costs the same and the marking assignment is arbitrary.
    {"MARK_BALL_TARGETDIST_WEIGHT", nullptr},
    {"MARK_BALL_FORMDIST_WEIGHT", nullptr},
    {"MARK_BALL_ANGLE_WEIGHT", nullptr},
    {"MARK_PLAYER_TARGETDIST_WEIGHT_NEAR", nullptr},
    {"MARK_PLAYER_FORMDIST_WEIGHT_NEAR", nullptr},
    {"MARK_PLAYER_TARGETDIST_WEIGHT_FAR", nullptr},
    {"MARK_PLAYER_FORMDIST_WEIGHT_FAR", nullptr},
    // At 0 a held shot never reaches full power by itself.
    {"SHOT_POWERUP_RATE", nullptr, true},
    // At 0 every human penalty goes to the middle of the goal.
    {"PK_WIDTH_SCALAR", nullptr, true},
    {"PK_HEIGHT_SCALAR", nullptr, true},
    // At 0 the smart pass never finds a team-mate.
    {"SMART_PASS_ASSISTED_ANGLE_MAX", nullptr, true},
};
const int kMatchRequiredKeyCount = static_cast<int>(sizeof kMatchRequiredKeys / sizeof kMatchRequiredKeys[0]);

namespace {

constexpr std::int32_t kPhaseKickOff = 0;
constexpr std::int32_t kPhaseThrowIn = 1;
constexpr std::int32_t kPhaseShootOutKick = 6;
constexpr std::int32_t kPhaseInPlay = 9;
constexpr std::int32_t kPhaseBeforeKickOff = 12;
constexpr std::int32_t kGameModePractice = 15;
// The loose-ball reception takes a player whose task is this one and passes over the others as
// busy.
constexpr std::int32_t kTaskBase = 4;

// Stays true over a second MATCH_init without a shutdown, so the animation data is loaded once;
// MATCH_shutdown clears it.
bool g_animationUp = false;
bool g_moreTicksPending = false;
// Both sides start permitted. Neither MATCH_init nor MATCH_start restores this, so a refusal lasts
// until MATCH_setInterruptPermission changes it.
std::int32_t g_interruptPermission[MATCH_SIDES] = {1, 1};
// The power given to each side's gauge at the last tick, against which MATCH_updateHudGauges tells
// a rising power from one that has stopped.
float g_shownPower[MATCH_SIDES] = {0.0f, 0.0f};

std::int32_t configInt(const char* key) { return CONFIG_getInt(key); }

// One line of the tick's call log: the sub-step and what it did. The switch
// is tested here, inline: a variadic call is never inlined, and a tick takes
// about 25 of these with the log off.
void step(int n, const char* what) {
  if (calllog::isEnabled()) calllog::recordf("tick %d %s", n, what);
}

// --- Set-up ---------------------------------------------------------------------

void bindTuning() {
  MatchTuning& t = g_matchTuning;
  // The field size and the ball's top speeds are copied once here, so a later change of those keys
  // needs another call. The other fields hand their own address to the configuration.
  t.fieldLength = static_cast<float>(configInt("FIELD_LENGTH"));
  t.fieldWidth = static_cast<float>(configInt("FIELD_WIDTH"));
  t.maxBallVelocityXZ = CONFIG_getFloat("MAX_BALL_VELOCITY_XZ");
  t.maxBallVelocityY = CONFIG_getFloat("MAX_BALL_VELOCITY_Y");
  CONFIG_bindFloat("BALL_AIR_RESISTANCE_XZ", &t.ballAirResistanceXZ);
  CONFIG_bindFloat("BALL_AIR_RESISTANCE_Y", &t.ballAirResistanceY);
  CONFIG_bindFloat("BALL_GRAVITY", &t.ballGravity);
  CONFIG_bindFloat("BUMPY_GROUND_MAX_VEL_UP", &t.bumpyGroundMaxVelUp);
  CONFIG_bindFloat("BUMPY_GROUND_MIN_XZ_VEL", &t.bumpyGroundMinXZVel);
  CONFIG_bindFloat("BALL_ROTATION_BLENDRATE_WITH_GROUND", &t.ballRotationBlendRateWithGround);
  CONFIG_bindInt("BUMPY_GROUND_TESTS_X", &t.bumpyGroundTestsX);
  CONFIG_bindInt("BUMPY_GROUND_TESTS_Z", &t.bumpyGroundTestsZ);
  CONFIG_bindFloat("MAX_BALL_PREDICT_TIME", &t.maxBallPredictTime);
  CONFIG_bindInt("BALL_PREDICT_RANGE", &t.ballPredictRange);
  CONFIG_bindInt("INVISIBLE_WALLS", &t.invisibleWalls);
  CONFIG_bindInt("DEBUG_TASK", &t.debugTask);
  CONFIG_bindFloat("SPRINT_SPEED_EX", &t.sprintSpeed[0]);
  CONFIG_bindFloat("SPRINT_SPEED_GOOD", &t.sprintSpeed[1]);
  CONFIG_bindFloat("SPRINT_SPEED_AVG", &t.sprintSpeed[2]);
  CONFIG_bindFloat("SPRINT_SPEED_POOR", &t.sprintSpeed[3]);
  CONFIG_bindFloat("ANCHOR_MAX_BALL_ANGLE", &t.anchorMaxBallAngle);
  CONFIG_bindFloat("MARK_BALL_ANGLE_WEIGHT", &t.markBallAngleWeight);
  CONFIG_bindFloat("MARK_BALL_FORMDIST_WEIGHT", &t.markBallFormDistWeight);
  CONFIG_bindFloat("MARK_BALL_TARGETDIST_WEIGHT", &t.markBallTargetDistWeight);
  CONFIG_bindFloat("MARK_PLAYER_TARGETDIST_WEIGHT_NEAR", &t.markPlayerTargetDistWeightNear);
  CONFIG_bindFloat("MARK_PLAYER_FORMDIST_WEIGHT_NEAR", &t.markPlayerFormDistWeightNear);
  CONFIG_bindFloat("MARK_PLAYER_TARGETDIST_WEIGHT_FAR", &t.markPlayerTargetDistWeightFar);
  CONFIG_bindFloat("MARK_PLAYER_FORMDIST_WEIGHT_FAR", &t.markPlayerFormDistWeightFar);
  CONFIG_bindInt("STUPID_TEAM", &t.stupidTeam);
  CONFIG_bindInt("STUPID_GOALIE", &t.stupidGoalie);
  CONFIG_bindInt("DEFEND_STYLE", &t.defendStyle);
  CONFIG_bindInt("TARGET_ANTICIPATION", &t.targetAnticipation);
  CONFIG_bindInt("ANCHOR_WIDTH", &t.anchorWidth);
  CONFIG_bindInt("ANCHOR_ANTICIPATION", &t.anchorAnticipation);
  CONFIG_bindInt("DIGITAL_SNAPTOANGLE", &t.digitalSnapToAngle);
}

// The player pointers and counts go with the rest of the team records, so MATCH_init calls this
// after the old players are destroyed and before the new ones are made.
void clearRecords() {
  std::memset(static_cast<void*>(g_teams), 0, sizeof g_teams);
  std::memset(static_cast<void*>(&g_matchState), 0, sizeof g_matchState);
  std::memset(static_cast<void*>(&g_clock), 0, sizeof g_clock);
  BALL_clear();
}

// --- Settings -----------------------------------------------------------------------

// Step 9 of the settings: the length overrides of every mode.
void applyLengthOverrides() {
  // Entry 4 is not in the list and keeps the length the settings gave it.
  static constexpr int kLengthened[] = {0, 1, 2, 3, 5, 6};
  if (CONFIG_exists("HALF_SECONDS")) {
    const std::int32_t seconds = configInt("HALF_SECONDS");
    // Five seconds is the floor: a value of 3 gives 5, and so does 0 or a negative one, while 90
    // stays 90.
    for (int i : kLengthened) g_periods[i].playLength = seconds > 5 ? seconds : 5;
  }
  // Comes after HALF_SECONDS, so the 10 seconds of a soak run win when both are set.
  if (configInt("SUPER_SOAK") != 0 && configInt("SUPER_SOAK_NORMAL_LENGTH") == 0)
    for (int i : kLengthened) g_periods[i].playLength = 10;
}

// Covers entries 1 to 3; MATCH_applySettings writes the kinds of entry 0 and of entries 4 to 6
// itself.
void setKinds(std::int32_t a, std::int32_t b, std::int32_t c) {
  g_periods[1].kind = a;
  g_periods[2].kind = b;
  g_periods[3].kind = c;
}

// --- The tick ------------------------------------------------------------------------

PlayerRecord* goalkeeperByRole(const TeamRecord& t) {
  // Takes the first player with role 0 and skips empty slots; the result is null when the team has
  // no such player.
  for (int i = 0; i < t.playerCount; ++i)
    if (t.players[i] && t.players[i]->role == 0) return t.players[i];
  return nullptr;
}

// Once offsideWatch is 0, stepPendingReceiver no longer judges a pass to this team. The players'
// words are cleared with it so that none outlives the watch.
void clearOffsideWatch(TeamRecord& t) {
  t.offsideWatch = 0;
  t.offsideWatchData = 0;
  for (int i = 0; i < t.playerCount; ++i)
    if (t.players[i]) t.players[i]->pressureWord = 0;
}

void stepPossessionTime(std::int32_t ticks) {
  const PlayerRecord* owner = g_ball.owner;
  // A ball in the goalkeeper's possession does not count, unless his team has no goalkeeper set.
  // An owner with role 0 and no team does not count either.
  const bool counts = g_matchState.phase == kPhaseInPlay && owner &&
                      (owner->role != 0 || (owner->team && !owner->team->goalkeeper));
  if (counts) g_matchState.possessionTicks += ticks;
  step(9, counts ? "possession" : "-");
}

void stepLobAssist() {
  const MatchTeamServices& team = MATCH_team();
  // The assist lasts while its passer is the ball's controlling player; a ball without one, or
  // with another, ends it.
  if (team.lobAssistActive() && (!g_ball.controllingPlayer || g_ball.controllingPlayer != team.lobAssistPasser())) {
    team.endLobAssist();
    step(14, "lob assist ends");
  } else {
    step(14, "-");
  }
}

void stepPendingReceiver() {
  const PendingReceiver& r = g_matchState.pendingReceiver;
  // The receiver is judged shortly before the ball arrives: with arrival at frame 1010, frame 1000
  // leaves 10, which is under 15. An overdue arrival gives a negative difference and passes too.
  // Flights of 40 ticks or fewer are not judged here.
  const bool judge = g_matchState.phase == kPhaseInPlay && r.active && r.receiver &&
                     r.arrivalFrame - g_clock.frameCounter < 15 && g_ball.ticksSinceLaunch > 40 &&
                     r.receiver->team && r.receiver->team->offsideWatch != 0;
  if (judge) RULES_onBallReceived(r.receiver);
  step(17, judge ? "RULES_onBallReceived" : "-");
}

void stepPossessionStatistics(std::int32_t ticks) {
  // Side 2 with id -1 stands for nobody. Both stay so when there is neither an owner nor a last
  // toucher, or when that player belongs to no side.
  std::int32_t side = 2;
  std::int32_t id = -1;
  // A loose ball is credited to the last player who touched it, so possession runs on while a pass
  // is in the air.
  const PlayerRecord* p = g_ball.owner ? g_ball.owner : g_matchState.lastTouchPlayer;
  if (p && MATCH_playerSide(p) >= 0) {
    side = MATCH_playerSide(p);
    id = p->playerId;
  }
  STATS_addPossession(ticks, side, id, static_cast<std::int32_t>(g_ball.position[2]));
  step(22, "STATS_addPossession");
}

void stepCameraFocus() {
  // Outside open play the focus stays where the phase reset or the last tick in play left it.
  if (g_matchState.phase != kPhaseInPlay) {
    step(24, "-");
    return;
  }
  const PlayerRecord* owner = g_ball.owner;
  const float height = g_ball.position[1];
  // The focus is a pointer to a position, not a copy, so it follows its target between ticks. The
  // comparison in the next branch is therefore one of addresses: it asks whether the camera is
  // already on this owner.
  if (owner && height <= 48.0f)
    g_matchState.cameraFocus = PLAYER_getPosition(owner);
  else if (owner && height <= 160.0f && g_matchState.cameraFocus == PLAYER_getPosition(owner))
    g_matchState.cameraFocus = PLAYER_getReferencePosition(owner);
  else
    g_matchState.cameraFocus = g_ball.position;
  step(24, "camera focus");
}

}  // namespace

// --- Required keys --------------------------------------------------------------------

int MATCH_missingKeys(char* out, int capacity) {
  // The count covers all the missing keys even when their names do not fit, so the result can be
  // trusted where the text is cut. With a capacity of 0 nothing is written to out.
  int missing = 0;
  int at = 0;
  if (capacity > 0) out[0] = '\0';
  // Any weather but 1 counts as 0, so just one of each dry and rain pair is checked.
  const int weather = configInt("OPTIONS/WEATHER") == 1 ? 1 : 0;
  for (int i = 0; i < kMatchRequiredKeyCount; ++i) {
    const MatchRequiredKey& k = kMatchRequiredKeys[i];
    if (k.unlessKey && CONFIG_exists(k.unlessKey)) continue;
    if (k.weather >= 0 && k.weather != weather) continue;
    const int type = CONFIG_getType(k.key);
    // The stored type picks the reader, so that a float such as 0.5 is not cut to 0 and listed as
    // missing.
    const float value = type == CONFIG_FLOAT ? CONFIG_getFloat(k.key) : static_cast<float>(CONFIG_getInt(k.key));
    const bool negative = k.positive && value < 0.0f;
    const bool tooLarge = k.belowOne && value >= 1.0f;
    // A negative type means the key is absent. A rolling coefficient of 1 is present and not 0,
    // but is still listed, because the solvers divide by 1 - R.
    if (type >= 0 && value != 0.0f && !negative && !tooLarge) continue;
    ++missing;
    if (capacity > at) {
      const int n = std::snprintf(out + at, static_cast<std::size_t>(capacity - at), "%s%s%s", at ? ", " : "", k.key,
                                  negative ? " (must be positive)" : (tooLarge ? " (must be below 1)" : ""));
      if (n > 0) at += n;
      // snprintf returns the length it wanted, which can pass the end. With 512 bytes, at then
      // stops at 511, and each later key writes just a terminator there while the count goes on.
      if (at >= capacity) at = capacity - 1;
    }
  }
  return missing;
}

// --- Life cycle -------------------------------------------------------------------------

void MATCH_init(const void* animationArchive, std::uint32_t flag) {
  calllog::record("MATCH_init");
  char missing[512];
  if (MATCH_missingKeys(missing, static_cast<int>(sizeof missing)) > 0)
    PRINT_error("MATCH_init: tuning keys missing or 0: %s", missing);
  // MATCH_tick pushes its marker into this queue, so it must be open before the first step.
  if (!AICMD_isOpen()) AICMD_open();
  // A second set-up without a shutdown between takes the first one down.
  TEAM_destroyPlayers();
  REFEREE_destroy();
  LINESMAN_destroy();
  // On a second set-up without a shutdown this block is skipped, and the archive and flag passed
  // then have no effect.
  if (!g_animationUp) {
    if (!Animation::InitAnimationData(animationArchive, flag))
      PRINT_error("MATCH_init: the animation data did not load: %s", Animation::AnimationSetupError());
    g_animationUp = true;
    // Play looks clips up by name and category without checking them each
    // time: a bank that lacks one is refused here, with every gap named.
    if (!Animation::CheckGlobalClipLibrary())
      PRINT_error("MATCH_init: the clip library lacks what a match needs (each gap is listed above)");
  }
  MATCH_team().initSetPlayLibrary();
  DIFFICULTY_init();

  FIELD_clear();
  g_pitch.walkOnFlag = 1.0f;
  FIELD_setDimensions(static_cast<float>(configInt("FIELD_WIDTH")), static_cast<float>(configInt("FIELD_LENGTH")));
  // The grids take their size from the pitch's half dimensions, so the field must be measured
  // first.
  SPACEGRID_setPitch(g_pitch.halfWidth, g_pitch.halfLength);

  clearRecords();
  MATCH_playerTasks().resetKeeperState();

  if (!REFEREE_create()) PRINT_error("MATCH_init: the referee's actor could not be made");
  if (!LINESMAN_create()) PRINT_error("MATCH_init: the linesmen's actors could not be made");
  if (!TEAM_createPlayers()) PRINT_error("MATCH_init: the players' actors could not be made");

  bindTuning();
  BALL_readMatchTuning();
  BALL_installActorServices();

  CONTROLLER_initAll();
  MATCH_playerTasks().resetKeeperState();
  MATCH_playerTasks().buildChallengeTables();
  MATCH_team().initSpaceDiagrams();
  // The base rate from which MATCH_getTicksPerSecond derives the rate of the chosen speed option.
  g_matchTuning.gameSpeed = configInt("GAME_SPEED");
  PLAYER_bindAttributeThresholds();
}

void MATCH_prepareFormations() {
  calllog::record("MATCH_prepareFormations");
  MATCH_team().prepareFormations();
}

// Fills the period table. Mode 2 turns just the next entry into a shoot-out, practice mode 2
// writes entry 0 alone, and otherwise the whole table is laid out from the options. The practice
// mode must already be bound when this runs. Each path ends with the length overrides.
void MATCH_applySettings(int mode) {
  if (mode == 2) {
    if (g_nextPeriod < PERIOD_ENTRIES) g_periods[g_nextPeriod] = PeriodEntry{0, PERIOD_SHOOT_OUT, 0, 0, 1};
    applyLengthOverrides();
    return;
  }
  if (g_matchState.practiceMode == 2) {
    // Four nominal minutes over 240 seconds make the shown clock run in real time, unless a length
    // override changes the 240.
    g_periods[0] = PeriodEntry{4, PERIOD_DRAW_FINAL, 240, 1, 0};
    applyLengthOverrides();
    return;
  }
  g_periods[0].kind = PERIOD_HALF_TIME;
  g_periods[0].nominalMinutes = 45;
  g_periods[1].nominalMinutes = 45;
  // Writes the option back to the configuration, so later readers see tie mode 0 as well. Here it
  // leads to the last branch, unless a league tie game is set.
  if (configInt("AUTOSMOKE_90MIN") != 0) CONFIG_setInt("OPTIONS/TIEMODE", 0);
  const std::int32_t tie = configInt("OPTIONS/TIEMODE");
  const bool leagueGame = configInt("OPTIONS/LEAGUE_TIE_GAME") != 0;
  // The league switch is tested together with modes 6 and 3, so it overrides whichever other tie
  // mode is set.
  if (tie == 6 || tie == 3 || leagueGame) {
    setKinds(2, 3, 3);
  } else if (tie == 2) {
    setKinds(4, 4, 4);
  } else if (tie == 7) {
    setKinds(2, 2, 2);
  } else if (tie == 4) {
    if (MATCHROSTER_getTable()->cupSecondLeg != 0)
      setKinds(2, 2, 2);
    else
      setKinds(2, 3, 3);
  } else if (tie == 1) {
    setKinds(2, 0, 2);
  } else {
    setKinds(1, 1, 1);
  }
  const bool leagueFinal = configInt("OPTIONS/LEAGUE_TIE_FINALGAME") != 0;
  g_periods[4].kind = leagueFinal ? PERIOD_GOLDEN_GOAL : PERIOD_SHOOT_OUT;
  g_periods[5].kind = leagueFinal ? PERIOD_GOLDEN_GOAL : PERIOD_SHOOT_OUT;
  g_periods[6].kind = PERIOD_SHOOT_OUT;

  const std::int32_t half = configInt("OPTIONS/HALF_LENGTH");
  // The option is in minutes and the length in seconds. A half of 6 plays 360 seconds for 45
  // nominal minutes, which is 8 seconds to the minute.
  g_periods[0].playLength = g_periods[1].playLength = half * 60;
  if (leagueGame) {
    g_periods[2].nominalMinutes = g_periods[3].nominalMinutes = 5;
    // Keeps the pace of the halves: at a half length of 6 the five nominal minutes take 40
    // seconds, again 8 to the minute. Entries 4 and 5 double both figures.
    g_periods[2].playLength = g_periods[3].playLength = static_cast<std::int32_t>(static_cast<float>(half) * 6.6666665f);
    g_periods[4].nominalMinutes = g_periods[5].nominalMinutes = 10;
    g_periods[4].playLength = g_periods[5].playLength =
        static_cast<std::int32_t>(static_cast<float>(half) * 6.6666665f * 2.0f);
    g_periods[6].nominalMinutes = 0;
  } else {
    g_periods[2].nominalMinutes = g_periods[3].nominalMinutes = 15;
    // A third of a half for a third of its minutes: at a half length of 6 this is 120 seconds for
    // 15 minutes, the same 8 seconds to the minute.
    g_periods[2].playLength = g_periods[3].playLength = half * 20;
    g_periods[4].playLength = g_periods[5].playLength = 0;
  }
  g_periods[6].playLength = 0;
  // The ends change from one entry to the next. Entry 6 is not touched by this loop.
  for (int i = 0; i < 6; ++i) g_periods[i].direction = i % 2 == 0 ? 1 : 0;

  // One random bit settles the kick-offs of six periods. With the bit at 1, side 0 kicks off
  // entries 0, 2 and 4 and side 1 the others; with 0 it is the reverse.
  const std::uint32_t r = MATH_simRandom();
  for (int i = 0; i < 6; ++i)
    g_periods[i].kickOffSide = static_cast<std::int32_t>(i % 2 == 0 ? (r & 1u) ^ 1u : r & 1u);
  g_periods[6].kickOffSide = 1;
  // Must come last, since the lengths written above would undo the overrides.
  applyLengthOverrides();
}

// An index outside the table is brought to its nearest end. Going straight to entry 4 also zeroes
// the minutes of entries 2 and 3, because MATCH_getClock adds up the entries before the current
// one: the clock then goes on from 90 minutes instead of 120.
void MATCH_setNextPeriod(std::int32_t index) {
  g_nextPeriod = index < 0 ? 0 : (index >= PERIOD_ENTRIES ? PERIOD_ENTRIES - 1 : index);
  if (index == 4) g_periods[2].nominalMinutes = g_periods[3].nominalMinutes = 0;
}

void MATCH_start() {
  calllog::record("MATCH_start");
  const MatchTeamServices& team = MATCH_team();
  USERACTION_showGauge(0, false);
  USERACTION_showGauge(1, false);
  g_matchState.lastRandom = 0;
  SPACEGRID_reset();
  RULES_endMatch();

  // Bound before MATCH_applySettings runs, since the practice mode decides which period table it
  // builds.
  CONFIG_bindInt("PRACTICE_MODE", &g_matchState.practiceMode);
  CONFIG_bindInt("PRACTICE_PLAYERS", &g_matchState.practicePlayers);
  CONFIG_bindInt("PRACTICE_PLAYERS_CPU", &g_matchState.practiceCpuPlayers);
  g_matchState.practiceAttemptFrame = 0;
  // This practice mode fixes its own player counts, so they are written after the bindings.
  if (g_matchState.practiceMode == 2) {
    g_matchState.practicePlayers = 10;
    g_matchState.practiceCpuPlayers = 0;
  }
  g_matchState.cameraFocus = configInt("OPTIONS/GAMEMODE") == kGameModePractice ? g_pitch.practiceTarget : g_ball.position;

  g_matchState.flags &= ~MATCH_PRESENTATION_HOLD;
  g_nextPeriod = 0;
  // Zero length and zero elapsed time also make the first MATCH_startPeriod add nothing to the
  // total.
  g_clock.playLength = g_clock.totalSeconds = g_clock.elapsedSeconds = 0;
  g_clock.stoppageAllowance = g_clock.subSecondTicks = 0;
  g_clock.frameCounter = 0;
  g_clock.periodIndex = 0;
  g_matchState.storedController = nullptr;
  g_clock.busyUntilFrame = 0;
  g_clock.flags &= ~0x7Fu;

  SUBS_reset();
  STATS_reset();
  team.setupForMatch(0, TEAM_PLAYERS);
  team.setupForMatch(1, TEAM_PLAYERS);
  team.loadFormations();
  REFEREE_startMatch();
  LINESMAN_startMatch();
  BALL_init();
  MATCH_playerTasks().resetKeeperState();
  team.setAiLevel(0);
  team.setAiLevel(1);
  MATCH_presentation().resetExcitement();
  team.resetFormationState();
  MATCH_applySettings(0);
  team.resetCpuDecisions();
  team.loadCpuOptionValues(0);
  team.loadCpuOptionValues(1);
  team.clearChosenReceiver();
  team.resetOffBallPositioning();
  team.resetSetPieceManager();
  team.createTacticsIcons();
  team.createSupportAttack();
}

void MATCH_startPeriod() {
  calllog::record("MATCH_startPeriod");
  const MatchTeamServices& team = MATCH_team();
  // The index stays within the table: a start past the last entry plays it again.
  const std::int32_t index = g_nextPeriod < 0 ? 0 : (g_nextPeriod >= PERIOD_ENTRIES ? PERIOD_ENTRIES - 1 : g_nextPeriod);
  // A copy, so the period goes by the entry as it stood here, whatever the calls below do to the
  // table.
  const PeriodEntry e = g_periods[index];
  const bool shootOut = e.kind == PERIOD_SHOOT_OUT;
  g_matchState.temperature = 0.0f;
  g_matchState.sideTemperature[0] = g_matchState.sideTemperature[1] = 0.0f;
  MATCH_resetPhaseState();

  // Adds what the previous period left unplayed, so it must come before the clock fields are
  // overwritten. A period of 300 seconds stopped at 280 adds 20, and one that ran over takes its
  // excess off again.
  g_clock.totalSeconds += g_clock.playLength - g_clock.elapsedSeconds;
  g_clock.playLength = e.playLength;
  g_clock.periodIndex = index;
  g_clock.periodKind = e.kind;
  g_clock.stoppagePool = 500;
  g_clock.stoppageWarmUp = 0;
  g_clock.elapsedSeconds = g_clock.subSecondTicks = g_clock.stoppageAllowance = 0;
  g_clock.ticksThisStep = g_clock.stepAccumulator = g_clock.throwInCountdown = 0;
  g_clock.busyUntilFrame = 0;
  // MATCH_CLOCK stops must be lifted here, because stepMatch refuses to tick while
  // CLOCK_MATCH_STOPPED is set. The next line then marks the ball dead and the clock stopped until
  // play begins.
  g_clock.flags &= ~(CLOCK_STOPPAGE_ANNOUNCED | CLOCK_HELD | CLOCK_MATCH_STOPPED | 0x40u);
  g_clock.flags |= CLOCK_DEAD_BALL | CLOCK_STOPPED;

  std::int32_t directions[MATCH_SIDES];
  if (shootOut) {
    // Set after MATCH_resetPhaseState, which puts both phases back to 0.
    g_matchState.phase = g_matchState.subPhase = kPhaseShootOutKick;
    // In a shoot-out both teams get the same direction, as the kicks go to one goal; in other
    // periods the second side gets the opposite one.
    directions[0] = directions[1] = e.direction;
  } else {
    directions[0] = e.direction;
    directions[1] = e.direction ? 0 : 1;
  }
  for (int side = 0; side < MATCH_SIDES; ++side) {
    // Compared before the new direction is stored. A formation is mirrored just when its team
    // changes ends, since a second mirroring would turn it back.
    const bool changed = g_teams[side].direction != directions[side];
    g_teams[side].direction = directions[side];
    team.setupForPeriod(side, directions[side], g_matchState.phase);
    if (changed) team.mirrorFormation(side);
  }
  team.setAiLevel(0);
  team.setAiLevel(1);
  MATCH_playerTasks().resetKeeperState();
  BALL_resetForRestart();
  REFEREE_setupPeriod(e.kind);
  LINESMAN_startPeriod();

  if (g_rules.restartMode == RULES_RESTART_SHOOT_OUT) {
    RULES_beginShootOut();
  } else {
    g_clock.flags |= CLOCK_DEAD_BALL | CLOCK_STOPPED;
    g_rules.kickOffWord = 0;
    const std::int32_t practice = g_matchState.practiceMode;
    if (practice == 3 || practice == 4) {
      // Must follow BALL_resetForRestart and the placing on the centre spot, either of which comes
      // earlier in this function.
      g_ball.position[0] = practice == 3 ? -1200.0f : 1200.0f;
      g_matchState.subPhase = 2;
    } else if (practice >= 5 && practice <= 16) {
      g_matchState.subPhase = 5;
    } else {
      g_matchState.subPhase = kPhaseKickOff;
    }
    MATCH_setPhase(kPhaseBeforeKickOff, g_matchState.phaseSide);
  }

  // {int32 period index, byte shoot-out}, the padding zeroed so that a reader
  // of whole words sees the same bytes on every run.
  std::uint8_t payload[8] = {};
  std::memcpy(payload, &index, sizeof index);
  payload[4] = static_cast<std::uint8_t>(shootOut ? 1 : 0);
  MATCHEVENT_broadcast(EVENT_PERIOD_START, payload, static_cast<int>(sizeof payload));
  if (g_nextPeriod == 0) MATCHEVENT_broadcast(EVENT_FIRST_PERIOD);
  // Moves on after the broadcasts, which still need the index of the period being started. A
  // shoot-out does not advance, and the index stops at the last entry.
  if (!shootOut && g_nextPeriod < PERIOD_ENTRIES - 1) ++g_nextPeriod;
}

void MATCH_resetPhaseState() {
  MatchState& m = g_matchState;
  m.flags &= ~(MATCH_SET_PIECE_UNDER_WAY | MATCH_RESTART_SET_UP);
  std::memcpy(m.aimCursor, g_ball.position, sizeof m.aimCursor);
  m.phase = m.subPhase = 0;
  m.tickParity = 0;
  m.possessionTicks = 0;
  // These pointers refer to the phase that has ended; left in place, the last toucher would go on
  // being credited with possession.
  m.ownGoalPlayer = m.scorer = m.restartKicker = m.focusPlayer = m.lastTouchPlayer = nullptr;
  m.shootOutTaker = m.previousShootOutTaker = nullptr;
  m.aimCursorMode = 0;
  m.aimCursorController = nullptr;
  m.restartTaker = m.restartReceiver = nullptr;
  // Points at the live ball position, so the focus follows when the ball is put on the centre spot
  // below.
  m.cameraFocus = g_ball.position;
  m.aimCursorReset = 1;
  BALL_place(g_pitch.centreSpot, false);
  PLAYER_clearDecisionTimers();
  INDICATOR_reset();
}

namespace {
// The step itself; false when the match is held or stopped.
bool stepMatch(std::int32_t step16) {
  // A presentation hold stops the match, except in a practice mode whose script hold is on.
  if ((g_matchState.flags & MATCH_PRESENTATION_HOLD) != 0 &&
      !(g_matchState.practiceMode != 0 && (g_matchState.flags & MATCH_SCRIPT_HOLD) != 0))
    return false;
  // Runs before the stop test, so the indicators go on while the match is stopped, though not
  // during a hold.
  INDICATOR_tick();
  // The step is 16.16 fixed point and its low 8 bits are dropped: 0x12345 becomes 0x12300. A step
  // under 0x100 becomes 0 and is refused below, as is a negative one.
  step16 &= ~0xFF;
  if ((g_clock.flags & CLOCK_MATCH_STOPPED) != 0 || step16 <= 0) return false;
  MATCH_tick(step16);
  return true;
}
}  // namespace

void MATCH_step(std::int32_t step16) {
  const bool ran = stepMatch(step16);
  // The camera follows every step, with no time while the match is halted.
  const std::int32_t perSecond = MATCH_getTicksPerSecond();
  // Uses the same mask as stepMatch, so camera time matches the time the tick received. At 30
  // ticks a second a step of 0x10000 is 1/30 second. The rate is tested because a low GAME_SPEED
  // can bring it to 0 or less.
  const float seconds =
      ran && perSecond > 0 ? static_cast<float>(step16 & ~0xFF) / 65536.0f / static_cast<float>(perSecond) : 0.0f;
  MATCH_presentation().stepCamera(seconds);
}

void MATCH_tick(std::int32_t step16) {
  const MatchTeamServices& team = MATCH_team();
  const MatchPresentationServices& presentation = MATCH_presentation();
  // 1. The tick marker executes the commands queued since the last one.
  AICMD_push(AICMD_TICK, nullptr, 0);
  step(1, "commands");
  // 2. Whole ticks of this step.
  g_clock.stepAccumulator += step16;
  // The fraction is carried over: steps of 0x8000 give a tick at every second call, and 0x8000
  // left over plus 0x18000 gives 2 ticks with nothing left.
  const std::int32_t ticks = g_clock.stepAccumulator >> 16;
  g_clock.ticksThisStep = ticks;
  g_clock.stepAccumulator &= 0xFFFF;
  if (ticks == 0) {
    step(2, "no whole tick");
    // The queued commands have run by now even though no time passes; the rest waits for a whole
    // tick.
    return;
  }
  step(2, "ticks");
  // 3.
  MATCH_stepActorClocks();
  step(3, "actor clocks");
  // 4.
  g_clock.frameCounter += ticks;
  // Several ticks can pass at once, so each countdown loses at most what it has left and stops at
  // 0: 2 left with 3 ticks gives 0, not -1.
  g_decisionTimers[1] = g_decisionTimers[1] > ticks ? g_decisionTimers[1] - ticks : 0;
  if (g_clock.throwInCountdown > 0) g_clock.throwInCountdown -= g_clock.throwInCountdown > ticks ? ticks : g_clock.throwInCountdown;
  if (g_clock.taskCountdown > 0) g_clock.taskCountdown -= g_clock.taskCountdown > ticks ? ticks : g_clock.taskCountdown;
  step(4, "counters");
  // 5.
  g_matchState.tickParity ^= 1;
  // Cleared before the controllers are read, so that a target from the last tick does not linger.
  g_matchState.stickTarget = nullptr;
  step(5, "parity");
  // 6.
  CONTROLLER_updateAll();
  AIMCURSOR_update();
  step(6, "controllers");
  // 7.
  presentation.updateScript();
  // The script goes first because it may lock the ball, and the lock decides whether the ball
  // moves in this tick.
  if (!presentation.isBallLocked()) {
    BALL_tick();
    step(7, "ball");
  } else {
    step(7, "ball locked");
  }
  // 8.
  RULES_update();
  LINESMAN_update();
  step(8, "rules");
  // 9.
  stepPossessionTime(ticks);
  // 10.
  team.updateTeamShape(g_matchState.phase);
  step(10, "formation");
  // 11.
  const std::int32_t phase = g_matchState.phase;
  if ((phase >= 0 && phase <= 6) || (phase >= 8 && phase <= 11)) {
    SPACEGRID_tick();
    SPACEGRID_showTeammateSpace();
    step(11, "space grids");
  } else {
    // In the phases left out (7, and 12 upward) the grids are not kept up to date, so an
    // incremental update could not be built on them afterwards.
    SPACEGRID_forceFullRebuild();
    step(11, "force full rebuild");
  }
  // 12.
  if (g_matchState.phase == kPhaseInPlay) {
    team.updateOffBall();
    step(12, "off-ball positioning");
  } else {
    step(12, "-");
  }
  // 13.
  team.updateTacticsIcons();
  team.updateSupportAttack();
  step(13, "tactics and support");
  // 14.
  stepLobAssist();
  // 15.
  MATCH_startLooseBallReception();
  step(15, "loose ball");
  // 16.
  team.updateKeyPlayers(0);
  team.updateKeyPlayers(1);
  team.updatePlayerAnimations(0);
  team.updatePlayerAnimations(1);
  team.updatePositioning(0);
  team.updatePositioning(1);
  team.updatePlayers(0);
  team.updatePlayers(1);
  step(16, "players");
  // 17.
  stepPendingReceiver();
  // 18.
  if (!presentation.isBallLocked()) {
    BALL_updateCarried();
    step(18, "ball against players");
  } else {
    step(18, "ball locked");
  }
  // 19.
  if (configInt("OPTIONS/GAMEMODE") != kGameModePractice) {
    team.updateCpuManager();
    step(19, "cpu manager");
  } else {
    step(19, "-");
  }
  // 20.
  if ((g_matchState.flags & MATCH_CONTROLLERS_CHANGED) != 0) {
    // MATCH_assignController raises the flag at any time; the work is done once here, and clearing
    // the flag afterwards keeps it from repeating at the next tick.
    g_matchState.aimCursor[0] = g_matchState.aimCursor[2] = 0.0f;
    team.setAiLevel(0);
    team.setAiLevel(1);
    g_matchState.flags &= ~MATCH_CONTROLLERS_CHANGED;
    step(20, "controllers changed");
  } else {
    step(20, "-");
  }
  // 21.
  if (g_ball.owner && MATCH_playerSide(g_ball.owner) >= 0) g_matchState.lastPossessingSide = MATCH_playerSide(g_ball.owner);
  step(21, "possessing side");
  // 22.
  stepPossessionStatistics(ticks);
  // 23.
  presentation.stepHighlightLog();
  presentation.stepCommentary();
  step(23, "highlights and commentary");
  // 24.
  stepCameraFocus();
  // 25.
  MATCH_updateHudGauges();
  step(25, "hud gauges");
  // A tick that returned early in step 2 leaves the earlier value in place.
  g_matchState.lastRandom = MATH_lastSimRandom();
}

void MATCH_stepActorClocks() {
  const float dt = static_cast<float>(g_clock.ticksThisStep);
  auto advance = [dt](Animation::KOVAActor* actor) {
    if (!actor) return;
    actor->CheckRootEnd(dt);
    // timeToEnd is read after CheckRootEnd has seen this step's ticks, so the two calls must keep
    // their order.
    actor->Update(actor->timeToEnd, true);
  };
  for (TeamRecord& t : g_teams)
    for (int i = 0; i < t.playerCount; ++i) {
      PlayerRecord* p = t.players[i];
      if (!p) continue;
      // Done before the actor's clock moves, and also for a player without an actor, whom advance
      // then skips.
      MATCH_playerTasks().updateDetail(p);
      advance(p->actor);
    }
  advance(g_rules.referee);
  for (int i = 0; i < MATCH_LINESMEN; ++i) advance(LINESMAN_actor(i));
}

void MATCH_setPhase(std::int32_t phase, std::int32_t side) {
  MatchState& m = g_matchState;
  // Kept because m.phase is overwritten at once, while the release of the ball below depends on
  // the phase being left.
  const std::int32_t leaving = m.phase;
  m.previousPhase = leaving;
  m.phase = phase;
  // An unknown side becomes 0 before it is used as an index into the teams.
  if (side < 0 || side >= 2) side = 0;
  m.phaseSide = side;
  m.phaseDirection = g_teams[side].direction;
  m.phaseStartFrame = g_clock.frameCounter;
  if (phase == kPhaseInPlay) {
    for (TeamRecord& t : g_teams)
      for (int i = 0; i < t.playerCount; ++i)
        if (t.players[i]) t.players[i]->flags &= ~PLAYER_WALKING_TO_RESTART;
    m.flags &= ~MATCH_SET_PIECE_ARRANGED;
  } else {
    // The owner gives up the ball when open play stops; a change between two dead-ball phases
    // leaves the owner as he is.
    if (leaving == kPhaseInPlay && g_ball.owner) BALL_releaseOwner(g_ball.owner, false);
    // Without a last toucher, possession during the throw-in is credited to nobody until someone
    // has the ball again.
    if (phase == kPhaseThrowIn) m.lastTouchPlayer = nullptr;
  }
  for (int s = 0; s < MATCH_SIDES; ++s) {
    TeamRecord& t = g_teams[s];
    if (t.playerCount <= 0) continue;
    MATCH_team().setupRestart(s);
    // Runs after each team's restart set-up. A return to open play keeps a watch that is already
    // on.
    if (phase != kPhaseInPlay && t.offsideWatch != 0) clearOffsideWatch(t);
  }
}

// Scales the played time to nominal match time. The clock is held at the end of the period and the
// excess goes to stoppage: 2760 nominal seconds in a first half of 45 minutes give 2700 and 60.
void MATCH_getClock(std::int32_t* seconds, std::int32_t* stoppage) {
  const std::int32_t p = g_clock.periodIndex < 0 ? 0 : (g_clock.periodIndex >= PERIOD_ENTRIES ? PERIOD_ENTRIES - 1 : g_clock.periodIndex);
  std::uint32_t before = 0;
  for (int i = 0; i < p; ++i) before += static_cast<std::uint32_t>(g_periods[i].nominalMinutes);
  std::uint32_t t = 60u * before;
  const auto R = static_cast<std::uint32_t>(g_clock.playLength);
  // A period without a length, such as a shoot-out, would divide by 0; its clock stays at the
  // minutes of the periods before it.
  if (R != 0) {
    const std::uint32_t played = static_cast<std::uint32_t>(g_clock.elapsedSeconds) * 60u +
                                 static_cast<std::uint32_t>(g_clock.subSecondTicks);
    // Played time is in sixtieths of a second, so multiplying by minutes and dividing by the
    // length gives nominal seconds. In a 300-second half of 45 minutes, 100 seconds make 6000 * 45
    // / 300 = 900, which is 15:00.
    t += played * static_cast<std::uint32_t>(g_periods[p].nominalMinutes) / R;
  }
  const std::uint32_t end = 60u * (before + static_cast<std::uint32_t>(g_periods[p].nominalMinutes));
  const std::uint32_t s = t > end ? end : t;
  if (seconds) *seconds = static_cast<std::int32_t>(s);
  if (stoppage) *stoppage = static_cast<std::int32_t>(t > end ? t - end : 0);
}

std::int32_t MATCH_getTicksPerSecond() {
  const std::int32_t speed = configInt("OPTIONS/GAME_SPEED");
  // The speed option shifts the base rate by 3: a base of 30 gives 27 for option 0, 33 for 2 and
  // 3, and 30 for the rest.
  if (speed == 0) return g_matchTuning.gameSpeed - 3;
  if (speed == 2 || speed == 3) return g_matchTuning.gameSpeed + 3;
  return g_matchTuning.gameSpeed;
}

std::int32_t MATCH_getTeamSetup(int side) { return side == 0 || side == 1 ? MATCH_team().teamSetup(side) : 0; }

std::int32_t MATCH_assignController(std::int32_t n, std::int32_t side) {
  ControllerRecord* c = CONTROLLER_get(n);
  if (n < 0 || !c) return 0;
  if (g_matchState.storedController == c) g_matchState.storedController = nullptr;
  if (PlayerRecord* old = c->player) {
    // humanCount must match the players who have a controller, so each link cut here takes one off
    // and each link made below adds one.
    if (old->team) old->team->humanCount -= 1;
    old->controller = nullptr;
    c->player = nullptr;
  }
  // Any other side just detaches the controller. It also stays without a player when no computer
  // player is found, and the result is still 1.
  if (side == 0 || side == 1) {
    TeamRecord* t = &g_teams[side];
    if (PlayerRecord* p = MATCH_team().findNearestCpuPlayer(g_ball.position, t, 255, 1)) {
      t->humanCount += 1;
      p->controller = c;
      c->player = p;
    }
  }
  g_matchState.flags |= MATCH_CONTROLLERS_CHANGED;
  CONTROLLER_setContext(c, 0);
  CONTROLLER_initButtons(n);
  CONTROLLER_reset(n);
  return 1;
}

void MATCH_beginScriptHold() {
  // This flag alone does not halt anything in stepMatch; there it lets a practice match run on
  // through a presentation hold.
  g_matchState.flags |= MATCH_SCRIPT_HOLD;
  MATCHEVENT_broadcast(EVENT_SCRIPT_HOLD);
}

void MATCH_endScriptHold() { g_matchState.flags &= ~MATCH_SCRIPT_HOLD; }

void MATCH_shutdown() {
  calllog::record("MATCH_shutdown");
  int side = -1, slot = -1;
  // The statistics are completed first, while the players and the clock are still in place.
  if (MATCH_presentation().manOfTheMatch(&side, &slot)) STATS_setManOfTheMatch(side, slot);
  STATS_storeFinalClock();
  RULES_endMatch();
  MATCH_playerTasks().shutdownKeeper();
  FIELD_freeCollisionGeometry();
  BALL_removeActorServices();
  REFEREE_destroy();
  LINESMAN_destroy();
  TEAM_destroyPlayers();
  MATCH_team().shutdownSetPlayLibrary();
  // Makes a second shutdown skip the release, and lets the next MATCH_init load the data again.
  if (g_animationUp) {
    Animation::ShutdownAnimationData();
    g_animationUp = false;
  }
  MATCH_team().releaseSpaceDiagrams();
  AICMD_close();
  MATCH_team().destroyTacticsIcons();
  MATCH_team().destroySupportAttack();
}

// --- Per-tick services -------------------------------------------------------------

bool MATCH_canStartLooseBallReception() {
  if (g_matchState.phase != kPhaseInPlay || g_ball.owner) return false;
  if (MATCH_team().setPlayHoldsPlayers()) return false;
  // A controlling player in another task is already dealing with the ball, so nobody else is sent
  // for it.
  if (g_ball.controllingPlayer && g_ball.controllingPlayer->taskId != kTaskBase) return false;
  // For the first 5 ticks after a launch the ball is left to travel before anyone is sent.
  if (g_ball.ticksSinceLaunch < 5) return false;
  if (MATCH_team().hasPredictedTarget()) return false;
  if (g_rules.pendingDecision != 0) return false;
  // A goalkeeper of either team in task 17 or 19 keeps everyone from being sent.
  for (const TeamRecord& t : g_teams)
    if (const PlayerRecord* k = goalkeeperByRole(t); k && (k->taskId == 17 || k->taskId == 19)) return false;
  return true;
}

void MATCH_startLooseBallReception() {
  if (!MATCH_canStartLooseBallReception()) return;
  EVALBALL_evaluate();
  // Goes through the evaluation in its own order and sends the first player who qualifies, so at
  // most one reception starts in a tick.
  for (int i = 0; i < EVALBALL_getCount(); ++i) {
    const EvalBallEntry* e = EVALBALL_getEntry(i);
    PlayerRecord* p = e ? e->player : nullptr;
    if (!p || p->taskId != kTaskBase) continue;
    // The thrower may not play the ball again before another player has touched it. previousPhase
    // stays at the throw-in until the next change of phase, so he is passed over until then.
    if (p == g_matchState.restartTaker && g_matchState.previousPhase == kPhaseThrowIn) continue;
    MATCH_playerTasks().startReception(p);
    return;
  }
}

void MATCH_updateHudGauges() {
  for (int side = 0; side < MATCH_SIDES; ++side) {
    SideGauge* g = INDICATOR_getSideGauge(side);
    const TeamRecord& t = g_teams[side];
    float power = USERACTION_getPowerLevel(side);
    // A power that has not risen since the last tick counts as 0: 0.4 followed by 0.5 is shown,
    // but a further 0.5 is not, and the gauge starts to fade.
    if (power > 0.00001f && !(power > g_shownPower[side])) power = 0.0f;
    g_shownPower[side] = power;
    g->humanFlag = t.humanCount > 0 ? 1 : 0;
    g->attackDirection = t.direction;
    if (std::fabs(power) > 0.0001f) {
      g->power = power;
      g->fade = 1.0f;
      // A gauge kind without a case keeps the mode and blink it had.
      switch (USERACTION_getGaugeKind(side)) {
        case 2:
          g->mode = 2;
          g->blink = 0.0f;
          break;
        case 1:
          g->mode = 3;
          g->blink = 0.0f;
          break;
        case 4:
          g->mode = 1;
          g->blink = 0.125f;
          break;
        default:
          break;
      }
    } else {
      // Loses 0.01 a tick, so a full gauge needs about 100 ticks to vanish. Until then the mode of
      // the last power display stays and the zone is not tested.
      g->fade = g->fade - 0.01f > 0.0f ? g->fade - 0.01f : 0.0f;
      if (g->fade < 0.0001f) {
        const PlayerRecord* owner = g_ball.owner;
        const PlayerRecord* body = owner ? owner : g_ball.controllingPlayer;
        const float z = body ? PLAYER_getPosition(body)[2] : g_ball.position[2];
        const float L = g_pitch.halfLength;
        // Direction 0 attacks toward positive z, so negative z is that team's own half.
        const bool ownHalf = t.direction == 0 ? z < 0.0f : z > 0.0f;
        const bool theirs = owner && MATCH_playerSide(owner) != side;
        // Two limits keep the flag from flickering: it comes on when the owner is under 1680 from
        // the goal line and goes off from 1824. At 1750 it keeps its state. Losing the ball,
        // leaving open play or having no human player clears it at once.
        if (g->zoneFlag) {
          if (t.humanCount <= 0 || !owner || theirs || g_matchState.phase != kPhaseInPlay || ownHalf ||
              L - std::fabs(z) >= 1824.0f)
            g->zoneFlag = 0;
        } else if (t.humanCount > 0 && owner && !theirs && g_matchState.phase == kPhaseInPlay && !ownHalf &&
                   L - std::fabs(z) < 1680.0f) {
          g->zoneFlag = 1;
        }
        g->mode = g->zoneFlag ? 1 : 0;
        g->blink = g->zoneFlag ? 0.125f : 0.0f;
      }
    }
    // Moves 0.015 a tick toward 1 or 0, about 67 ticks for the full way, and does so while a power
    // is shown as well.
    g->glow = g->zoneFlag ? (g->glow + 0.015f < 1.0f ? g->glow + 0.015f : 1.0f)
                          : (g->glow - 0.015f > 0.0f ? g->glow - 0.015f : 0.0f);
  }
}

// --- The game flow's words ------------------------------------------------------------

std::uint32_t MATCH_controlWord() {
  // Merges two flag words into one, so a match flag must not take the bit of CLOCK_MATCH_STOPPED,
  // or a reader could not tell them apart.
  return (g_matchState.flags & ~MATCH_SHOOT_OUT_SIDE) | (g_clock.flags & CLOCK_MATCH_STOPPED);
}

std::int32_t MATCH_modeWord() { return g_matchState.practiceMode; }

std::int32_t MATCH_clock() {
  std::int32_t seconds = 0;
  MATCH_getClock(&seconds, nullptr);
  // Whole minutes, rounded down. Stoppage is left out, so a first half of 45 minutes reads 45
  // however long it runs over.
  return seconds / 60;
}

std::int32_t MATCH_phaseWord() { return g_matchState.phase; }
std::int32_t MATCH_secondPhaseWord() { return g_matchState.subPhase; }
std::int32_t MATCH_interruptPermission(int side) {
  return side == 0 || side == 1 ? g_interruptPermission[side] : 1;
}
void MATCH_setInterruptPermission(int side, std::int32_t permitted) {
  if (side == 0 || side == 1) g_interruptPermission[side] = permitted;
}

void MATCH_ballPosition(float* x, float* y, float* z) {
  // Each output may be null when the caller does not need that coordinate.
  if (x) *x = g_ball.position[0];
  if (y) *y = g_ball.position[1];
  if (z) *z = g_ball.position[2];
}

ControllerRecord* MATCH_controllerRecord(int slot) { return CONTROLLER_get(slot); }

void MATCH_setMoreTicksPending(bool pending) { g_moreTicksPending = pending; }
bool MATCH_moreTicksPending() { return g_moreTicksPending; }

void MATCH_rebuildSpaceGrids() { calllog::record("MATCH_rebuildSpaceGrids"); }
void MATCH_setGridRefresh(bool) {}
