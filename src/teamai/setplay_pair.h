// The chosen receiver of a corner or an indirect free kick and his marker:
// the hooks the delivery calls at the kick, the corner jostle of a standing
// pair (modes 0-7: walk, stand, lean on each other, push moves, then the
// winner's finish and the loser's reaction), the duel of a mobile pair
// (modes 8-18: the approach, the marker's guarding and push-offs, the final
// runs and the finish), and the finishing kick with the goalkeeper's read.
#pragma once

#include <cstdint>

struct PlayerRecord;
namespace Animation {
class Sequence;
class SequenceInstance;
class RunTurnInstance;
class ActorAnimHandleList;
struct RootSwitch;
}  // namespace Animation

// --- What the pair's steps share -----------------------------------------------------------

// The player's partner when he still plays his role, else null.
PlayerRecord* SETPLAY_partnerOf(const PlayerRecord* player);
// A clip of the pair (its end marks the state's clip ended).
void SETPLAY_playPairClip(PlayerRecord* player, const Animation::Sequence* sequence, float heading, float start,
                          float blend, bool mirror);
// Entry i of a sequence's placement chain, null when none.
const Animation::Sequence* SETPLAY_linkedSequence(const Animation::Sequence* sequence, std::uint32_t i);
// A controlled player's stick heading; false when the stick is idle or he has no controller.
bool SETPLAY_stickHeading(const PlayerRecord* player, float* heading);
// The duel window of property 21: centre direction and the widths below and above; false without it.
bool SETPLAY_duelWindow(const Animation::Sequence* sequence, float* centre, float* below, float* above);

// --- The hooks of the delivery ----------------------------------------------------------

// At the kick: moves the delivery's point and flight to the chosen pair's
// contact; false when R is no set-piece role player.
bool SETPLAY_receiverContactPoint(PlayerRecord* R, float P[3], std::int32_t* F);
// After the kick: the ball winner of the pair expects the ball.
void SETPLAY_receiverExpectBall(PlayerRecord* R, const float P[3], std::int32_t F);

// --- The chosen pair in the role task ---------------------------------------------------

// Sub-state 2 of a chosen player (moves him to 3 when his pair behaviour starts).
void SETPLAY_startChosenPair(PlayerRecord* player);
// Sub-state 3 of a chosen player.
void SETPLAY_updateChosenPair(PlayerRecord* player);

// --- The corner jostle ------------------------------------------------------------------

void SETPLAY_startCornerJostle(PlayerRecord* player);
void SETPLAY_updateCornerJostle(PlayerRecord* player);
void SETPLAY_jostleContactPoint(PlayerRecord* R, float P[3], std::int32_t* F);
void SETPLAY_jostleExpectBall(PlayerRecord* R, const float P[3], std::int32_t F);
void SETPLAY_updateJostleMode(PlayerRecord* player);
// The push of one tick: A's new balance from both pushes (direction factor k,
// strength s, bonus), the strength difference diff and its multiplier g;
// limited to [0, 10].
float SETPLAY_jostleBalanceStep(float balanceA, float kA, float sA, float bonusA, float kB, float sB, float bonusB,
                                float diff, float g);
// The player ahead in the push: his balance above 10 - JOSTLERSFULCRUM.
bool SETPLAY_isJostleWinning(float balance);
void SETPLAY_updateJostleBalance(PlayerRecord* a, PlayerRecord* b);
// A human's push: k, s; true when a move clip started.
bool SETPLAY_humanJostleInput(PlayerRecord* player, float* k, float* s);
bool SETPLAY_cpuJostleInput(PlayerRecord* player, float* k, float* s);
bool SETPLAY_isCpuJostleMoveTime(PlayerRecord* player);
bool SETPLAY_isCpuJostleLate(const PlayerRecord* player);
bool SETPLAY_tryJostleMove(PlayerRecord* player, float heading);
const Animation::Sequence* SETPLAY_findJostleMoveClip(const PlayerRecord* player, float heading,
                                                      const Animation::Sequence** partnerClip);
// The winner of the ball and his finish ("B_JOSTLE_*").
PlayerRecord* SETPLAY_chooseJostleFinish(PlayerRecord* R, const Animation::Sequence** finish);
void SETPLAY_jostlePartnerWins(PlayerRecord* R, std::int32_t ticks);
void SETPLAY_startJostleFinish(PlayerRecord* winner, PlayerRecord* loser, const float P[3], std::int32_t ticks);
// The contact's spread of a position correction: at least one tick.
float SETPLAY_correctionTicks(std::int32_t duelTick, std::int32_t now);

// --- The duel of a mobile pair ----------------------------------------------------------

void SETPLAY_startApproach(PlayerRecord* player);
void SETPLAY_updateDuel(PlayerRecord* player);
void SETPLAY_updateMarker(PlayerRecord* marker);
// A human receiver's mode from his stick: from the steered run (9) to pressing
// (8) with the stick at the marker at full deflection, and back.
std::int32_t SETPLAY_pressMode(std::int32_t mode, bool stickSet, float stick, float toMarker, float magnitude);
// Keeps a steered run's target inside the cone around the run's line seen
// from the run end (a quarter turn wide): a target outside is cut at its edge.
void SETPLAY_steerAroundPartner(const float spot[3], const float runEnd[3], const float from[3], float target[3]);
void SETPLAY_planFinish(PlayerRecord* leader, std::int32_t remaining);
// The final runs with the ticks left to the leader's arrival.
void SETPLAY_planFinishNow(PlayerRecord* leader);
// The header duel at the duel tick: finish headings, the class mask and the
// variant of the winner (and his partner's counterpart).
void SETPLAY_resolveHeaderDuel(PlayerRecord* winner);
// Among the sequence and the targets of its first branch list: the one whose
// flags hold every bit of the mask and whose property-21 centre (at the
// current heading, signed by the mirror) lies nearest the wanted heading,
// nearer than half a turn; null when none.
const Animation::Sequence* SETPLAY_chooseDuelVariant(const Animation::Sequence* sequence, std::uint32_t mask,
                                                     float heading, float wanted, float mirrorSign);
// The finish of the corner jostle's winner at the duel tick: the branch of
// the wanted heading and the partner's matching reaction.
void SETPLAY_chooseJostleFinishBranch(PlayerRecord* winner);
// --- The final runs: planned run/turn runs that bring the leader to his
// finish and his partner to his challenge on the tick the ball arrives.
// The ball comes from the leader's right (seen from his snapshot toward the contact).
bool SETPLAY_isBallFromRight(const PlayerRecord* leader, const float contact[3]);
// Where a finish played at the heading starts so that its contact meets X.
void SETPLAY_getFinishStart(const Animation::Sequence* finish, const float X[3], float heading, bool mirror,
                            float out[3]);
// The heading a finish is played at for the contact X (+ half a turn when asked).
float SETPLAY_makeRunTarget(const Animation::Sequence* finish, const float X[3], bool turnAround);
// Where a linked challenge starts, and its heading, from the finish's start F at heading H.
void SETPLAY_getLinkedStart(const Animation::Sequence* finish, const Animation::Sequence* challenge, const float F[3],
                            float H, bool mirror, float out[3]);
float SETPLAY_getLinkedEndHeading(const Animation::Sequence* finish, const Animation::Sequence* challenge, float H,
                                  bool mirror);
// The partner's challenge beside the leader's finish: its linked entry 1, or
// 2 when entry 1 would start on the other side of the leader's path from him.
const Animation::Sequence* SETPLAY_chooseChallenge(const PlayerRecord* leader, const float X[3],
                                                   const Animation::Sequence* finish, bool mirror);
// The leader's run from his snapshot to his finish's start, arriving `arrival`
// ticks after the snapshot less the contact time (untimed when 0 or when that
// cannot be met); one reference for the caller, null when no run fits.
Animation::RunTurnInstance* SETPLAY_planReceiverRun(PlayerRecord* player, const Animation::Sequence* finish,
                                                    const float X[3], float speed, std::int32_t arrival);
// The partner's run to his challenge's start, arriving after `arrival` ticks.
Animation::RunTurnInstance* SETPLAY_planMarkerRun(PlayerRecord* partner, const Animation::Sequence* challenge,
                                                  const PlayerRecord* leader, const float X[3], float speed,
                                                  std::int32_t arrival);
// The sequence, end tick and arrival a planned run gives the player.
void SETPLAY_commitFinishTiming(PlayerRecord* player, const Animation::Sequence* sequence,
                                const Animation::RunTurnInstance* run);
// The planned run's heading callback: toward the ball, at most 0.03 turn a call.
float SETPLAY_turnToBall(Animation::RunTurnInstance* run, std::uintptr_t data);
// End callback of a planned final run: the finish or challenge follows.
Animation::SequenceInstance* SETPLAY_onFinishRunEnd(Animation::ActorAnimHandleList* actor,
                                                    Animation::SequenceInstance* root, Animation::RootSwitch* sw,
                                                    std::uintptr_t data);
// Callback at the end of the clip a player was busy with when the final runs
// were planned: his run is planned again from there and follows.
Animation::SequenceInstance* SETPLAY_onBusyUpdate(Animation::ActorAnimHandleList* actor,
                                                  Animation::SequenceInstance* root, Animation::RootSwitch* sw,
                                                  std::uintptr_t data);
std::int32_t SETPLAY_estimateArrival(const PlayerRecord* player);
void SETPLAY_updateFinish(PlayerRecord* player);
void SETPLAY_cancelFinish(PlayerRecord* player, std::int32_t delay);
void SETPLAY_playFinishKick(PlayerRecord* player);
bool SETPLAY_getGoalMouthTarget(const PlayerRecord* player, float heading, float out[3]);
void SETPLAY_chooseFinishHeading(PlayerRecord* player);
// The heading of an aim mode (0-3 receiver, 4-7 marker).
float SETPLAY_aimModeHeading(const PlayerRecord* player, std::int32_t aimMode);
void SETPLAY_setFinishHeading(PlayerRecord* player, float heading);
// The header button of a human (the user actions' name for the finish heading).
void SETPLAY_requestKickHeading(PlayerRecord* player, float heading);
void SETPLAY_rollKeeperReaction(PlayerRecord* player);
// The outcome class of a sequence's category word (1-4).
std::int32_t SETPLAY_getOutcomeClass(std::uint32_t flags);
// The class mask of the header duel.
std::int32_t SETPLAY_headerDuelMask(bool stopped, bool winnerSet, bool partnerSet);
// The goalkeeper's read factors of a finish (f, g).
void SETPLAY_finishReadFactors(const PlayerRecord* player, float* f, float* g);

// --- The computer's run tests -----------------------------------------------------------

float SETPLAY_distanceToPartnerLine(const PlayerRecord* player);
float SETPLAY_angleAtPartner(const PlayerRecord* player);
// The thresholds by the level of the best-first table (level 0 the best).
bool SETPLAY_markerLostAt(std::int32_t level, float distance);
bool SETPLAY_attackerMarkedAt(std::int32_t level, float distance);
void SETPLAY_checkMarkerLost(PlayerRecord* marker);
void SETPLAY_checkAttackerMarked(PlayerRecord* attacker);
std::int32_t SETPLAY_meanContinuationTime(const Animation::Sequence* sequence);
// A planned run's time counted in whole ticks (halves up).
std::int32_t SETPLAY_roundTicks(float ticks);
