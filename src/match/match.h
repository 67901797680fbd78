// The spine of a match: the set-up once per back-end entry (MATCH_init), the
// period table from the match settings, the start of a match and of each
// period, the simulation step and its tick in a fixed order of 25 sub-steps,
// the game phase, the match clock and the shutdown. Beside them the small
// per-tick services no other module owns: the actor clocks, the loose-ball
// reception hook and the HUD gauges (the space grids are in spacegrid.h).
//
// The game flow of the shell calls these; everything else of the match is
// called from here. All match data lives in the records of records.h.
#pragma once

#include <cstdint>

struct ControllerRecord;

// The tuning values MATCH_init reads (the bound ones follow every later change
// of their key).
struct MatchTuning {
  float fieldLength;
  float fieldWidth;
  float maxBallVelocityXZ;
  float maxBallVelocityY;
  float ballAirResistanceXZ;
  float ballAirResistanceY;
  float ballGravity;
  float bumpyGroundMaxVelUp;
  float bumpyGroundMinXZVel;
  float ballRotationBlendRateWithGround;
  std::int32_t bumpyGroundTestsX;
  std::int32_t bumpyGroundTestsZ;
  float maxBallPredictTime;
  std::int32_t ballPredictRange;
  std::int32_t invisibleWalls;
  std::int32_t debugTask;
  float sprintSpeed[4];  // EX, GOOD, AVG, POOR
  float anchorMaxBallAngle;
  float markBallAngleWeight;
  float markBallFormDistWeight;
  float markBallTargetDistWeight;
  float markPlayerTargetDistWeightNear;
  float markPlayerFormDistWeightNear;
  float markPlayerTargetDistWeightFar;
  float markPlayerFormDistWeightFar;
  std::int32_t stupidTeam;
  std::int32_t stupidGoalie;
  std::int32_t defendStyle;
  std::int32_t targetAnticipation;
  std::int32_t anchorWidth;
  std::int32_t anchorAnticipation;
  std::int32_t digitalSnapToAngle;
  std::int32_t gameSpeed;  // base ticks per second
};

extern MatchTuning g_matchTuning;

// The keys whose 0 crashes or stalls a match. MATCH_init refuses to start
// (one fatal error naming each) when any is missing or 0.
struct MatchRequiredKey {
  const char* key;
  const char* unlessKey;  // not required while this key exists (null: always)
  bool positive = false;  // a negative value is refused too
  std::int8_t weather = -1;  // required only in dry weather (0) or rain (1, "OPTIONS/WEATHER"); -1 always
  bool belowOne = false;  // a value of 1 or more is refused too
};
extern const MatchRequiredKey kMatchRequiredKeys[];
extern const int kMatchRequiredKeyCount;
// The required keys that are missing or 0, comma-separated (empty when none).
int MATCH_missingKeys(char* out, int capacity);

// Once per back-end entry, before any match: checks the required keys, opens
// the command stream, brings the animation data up from the archive (a heap
// block, "moai.viv"), sets the pitch, clears the records, makes the officials'
// and the players' actors (a failure is a fatal error naming it) and reads the
// tuning values.
void MATCH_init(const void* animationArchive, std::uint32_t flag);
// Forwards to the formation service's match preparation.
void MATCH_prepareFormations();
// Mode 2 fills the entry of the next period as a shoot-out; any other mode the
// whole period table.
void MATCH_applySettings(int mode);
// The index of the next period (kept within the table); 4 also sets the
// nominal lengths of periods 2 and 3 to 0.
void MATCH_setNextPeriod(std::int32_t index);
// The kick-off of a match, after the seed command.
void MATCH_start();
// The start of every period, the first included.
void MATCH_startPeriod();
// One simulation step: step16 is its length in 16.16 ticks (the low 8 bits are
// cleared). The indicators count down even when the tick is held back.
void MATCH_step(std::int32_t step16);
// The tick itself (MATCH_step only).
void MATCH_tick(std::int32_t step16);
// The only way a phase is set; a side other than 0 or 1 counts as 0.
void MATCH_setPhase(std::int32_t phase, std::int32_t side);
// Clears the restart words of the match state, places the ball on the kick-off
// spot and resets the pitch indicators.
void MATCH_resetPhaseState();
// The clock shown: seconds of game time and the stoppage beyond the period's end.
void MATCH_getClock(std::int32_t* seconds, std::int32_t* stoppage);
std::int32_t MATCH_getTicksPerSecond();
std::int32_t MATCH_getTeamSetup(int side);
// Attaches controller n (0-19) to the CPU player of the side (0, 1) nearest
// the ball, or only detaches it (any other side); 0 for n of 20 or more.
std::int32_t MATCH_assignController(std::int32_t n, std::int32_t side);
void MATCH_beginScriptHold();
void MATCH_endScriptHold();
void MATCH_shutdown();

// Per-tick services of the tick driver.
void MATCH_stepActorClocks();
bool MATCH_canStartLooseBallReception();
void MATCH_startLooseBallReception();
void MATCH_updateHudGauges();

// --- What the game flow reads and tells -----------------------------------------

// The match state's flags with the clock's 0x20 in place of their own: 0x10
// the presentation holds the match (no local input), 0x40 a script runs, 0x20
// play has ended (no further ticks), 0x08 a restart is being set up.
std::uint32_t MATCH_controlWord();
// The practice mode (with flag 0x40: a replay phase the cut-scene engine drives).
std::int32_t MATCH_modeWord();
// Game minutes on the clock.
std::int32_t MATCH_clock();
std::int32_t MATCH_phaseWord();
std::int32_t MATCH_secondPhaseWord();
// Whether a side may interrupt the match (1 until the presentation says otherwise).
std::int32_t MATCH_interruptPermission(int side);
void MATCH_setInterruptPermission(int side, std::int32_t permitted);
void MATCH_ballPosition(float* x, float* y, float* z);
ControllerRecord* MATCH_controllerRecord(int slot);
// Whether more ticks follow this one in the current step (kept, not read by the simulation).
void MATCH_setMoreTicksPending(bool pending);
bool MATCH_moreTicksPending();
// The space grids are always built inside the tick, so play does not depend on
// the frame rate: the game flow's rebuild request after a frame without ticks
// and its switch of the in-tick building change nothing.
void MATCH_rebuildSpaceGrids();
void MATCH_setGridRefresh(bool on);
