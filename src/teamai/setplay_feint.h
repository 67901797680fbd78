// The duel of a mobile set-piece pair before the final runs: the marker's
// guard line across his run, the feints (a receiver's dummy, the marker's
// linked answer, the continuation each chooses and who leads the final runs
// after it), and the computer's side of it: its feint run, the feint tick
// that makes feint, continuation, final run and finish meet the ball, and the
// feint directions a computer player picks.
#pragma once

#include <cstdint>

struct PlayerRecord;
namespace Animation {
class Sequence;
class RunTurnInstance;
}  // namespace Animation

// --- The marker's guarding ----------------------------------------------------------------

// The two far ends of the guard line across the marker's run.
void SETPLAY_getGuardLine(const PlayerRecord* marker, float a[3], float b[3]);
// From the run end along (the run's end heading + angle + 0.25) to the guard line.
float SETPLAY_getGuardRadius(const PlayerRecord* marker, float angle);
// The point the marker guards for the receiver standing at q.
void SETPLAY_getGuardPoint(PlayerRecord* marker, const float q[3], float out[3]);
// How far the guard point moves in one tick of the receiver's motion.
void SETPLAY_getGuardPointPair(PlayerRecord* marker, float out[3]);
// Where the marker moves this tick and how fast.
void SETPLAY_getGuardTarget(PlayerRecord* marker, float target[3], float* speed);

// --- Feints -------------------------------------------------------------------------------

// The feint whose answer leaves the marker nearest the receiver's path (null
// when the bank has none); its answer's offset distance and direction.
const Animation::Sequence* SETPLAY_chooseFeint(const PlayerRecord* receiver, float* distance, float* direction);
bool SETPLAY_canFeint(const PlayerRecord* receiver, const PlayerRecord* marker, const Animation::Sequence** feint);
void SETPLAY_startFeint(const Animation::Sequence* feint, PlayerRecord* receiver);
void SETPLAY_updateFeint(PlayerRecord* player);
void SETPLAY_resolveFeint(PlayerRecord* receiver);
// The first branch index whose windows hold both directions (relative to the
// players' bodies); the continuation of each, or false when none.
bool SETPLAY_chooseFeintBranches(float a, float b, const Animation::Sequence* feint,
                                 const Animation::Sequence** branchA, const Animation::Sequence** branchB,
                                 std::uint32_t* index = nullptr);
void SETPLAY_setFeintHeadings(PlayerRecord* marker);
void SETPLAY_resolveFeintOutcome(PlayerRecord* receiver);
// Plans the final runs with the leader the pair's rolls and controllers give.
PlayerRecord* SETPLAY_chooseFinishLeader(PlayerRecord* a, PlayerRecord* b);
// Where a sequence started at a heading leaves the player (position, heading,
// snapshot tick), written to his snapshot.
void SETPLAY_alignAfterMove(const float* point, const Animation::Sequence* sequence, PlayerRecord* player,
                            float heading, bool mirror);

// --- The computer's feint run ---------------------------------------------------------

// The feint run of a computer receiver (one reference for the caller), null
// when there is no feint or no plan; the feint becomes his current sequence.
Animation::RunTurnInstance* SETPLAY_planFeintRun(PlayerRecord* player);
void SETPLAY_evaluateFeint(const PlayerRecord* player, float a, float b, const Animation::Sequence** sequence,
                           float* time, float* value, bool* found);
float SETPLAY_chooseAttackerFeintHeading(const PlayerRecord* attacker, float b);
float SETPLAY_chooseMarkerFeintHeading(const PlayerRecord* marker, float a);
// The feint choice from an outcome table: the first tried direction whose
// class beats the best so far within the cap (attacker) or floor (marker).
float SETPLAY_pickFeintHeading(const std::int32_t classes[7], std::int32_t code, bool attacker);
void SETPLAY_planCpuApproach(PlayerRecord* attacker);
void SETPLAY_prepareMarkerAnswer(PlayerRecord* marker);
// The feint run of a computer receiver at his feint tick: mode 18 until the run ends.
bool SETPLAY_startCpuFeint(PlayerRecord* receiver);
