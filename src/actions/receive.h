// Receiving and carrying the ball: task 35, the task of the player who plays
// the ball, from the moment he is chosen to take a coming ball through the
// trap or the first-time kick to carrying it in a dribble until it leaves him.
//
// The record of the task (ReceiveState) lives in the player's task scratch
// area. A pass carries its first-time plan to the player who touches the ball
// next (never to the passer); the pending receiver of MatchState names who
// meets the ball where and when. Every pass and shot of a receiver leaves
// through RECEIVE_contact at the contact tick of the clip that plays it.
#pragma once

#include <cstdint>

#include "anim/actor_tables.h"
#include "match/records.h"

namespace Animation {
class SequenceInstance;
class Sequence;
class RunTurnInstance;
class ActorAnimHandleList;
class DribbleInstance;
struct RootSwitch;
class MoveGroup;
class SequenceBankEntry;
}  // namespace Animation

// Sub-states of task 35.
constexpr std::int32_t RECEIVE_APPROACH = 0;
constexpr std::int32_t RECEIVE_RUN_TO_SPOT = 1;
constexpr std::int32_t RECEIVE_DRIBBLE = 2;
constexpr std::int32_t RECEIVE_FIRST_TIME = 3;
constexpr std::int32_t RECEIVE_HEADER_WAIT = 4;
constexpr std::int32_t RECEIVE_HEADER = 5;
constexpr std::int32_t RECEIVE_HIGH_BALL = 6;
constexpr std::int32_t RECEIVE_GROUND_BALL = 7;
constexpr std::int32_t RECEIVE_AERIAL_CONTACT = 8;
constexpr std::int32_t RECEIVE_DIVING_HEADER = 9;

// Plan kinds.
constexpr std::int32_t PLAN_PASS_TO_POINT = 1;
constexpr std::int32_t PLAN_KICK_BY_TYPE = 2;
constexpr std::int32_t PLAN_SHOT = 4;

// References kept in the receive state: the scratch is part of the match's
// state hash, so it holds indices, never addresses. A PlayerRef is the index
// in g_players + 1, a ClipRef the bank handle + 1; 0 is none.
using PlayerRef = std::int32_t;
using ClipRef = std::uint32_t;
PlayerRef RECEIVE_ref(const PlayerRecord* player);
PlayerRecord* RECEIVE_player(PlayerRef ref);
ClipRef RECEIVE_clipRef(const Animation::SequenceBankEntry* entry);
const Animation::Sequence* RECEIVE_clip(ClipRef ref);
const Animation::SequenceBankEntry* RECEIVE_entry(ClipRef ref);

// The task scratch of task 35 (also a free-standing record for a first-time
// kicker outside the task). Every field is zero when the task starts.
struct ReceiveState {
  std::int32_t launchStamp;
  std::int32_t startTick;
  std::uint8_t sprint;
  float desiredHeading;
  float desiredSpeed;
  std::uint8_t chasing;
  std::int32_t arrivalTick;
  std::int32_t pendingFrame;
  float pendingPoint[3];
  std::int32_t contactTick;
  std::int32_t touches;
  std::int32_t receptionKind;
  std::uint8_t hasContact;  // contact holds the contact record of the clip that meets the ball
  std::int32_t aerialFlags;
  std::uint32_t aerialClip;       // ClipRef
  std::uint32_t aerialMoveGroup;  // ClipRef
  std::uint8_t planSet;
  std::uint8_t planLocked;
  std::int32_t planTick;
  std::uint8_t useKickSpec;
  float target[3];
  std::int32_t frames;
  std::uint32_t touchClip;  // ClipRef
  float targetCopy[3];
  std::int32_t framesCopy;
  float savedTarget[3];
  std::int32_t savedFrames;
  float savedHeading;
  float heading;
  float power;
  float passParameter;  // the side spin of a lofted pass; the shot side of a shot
  std::int32_t planKind;
  std::int32_t nextReceiver;  // PlayerRef
  std::int32_t nextReceiverKind;
  std::uint8_t abortFirstTime;
  std::uint8_t leadTarget;
  std::uint8_t receiverLost;
  std::uint8_t diveHeaderAllowed;
  float trapHeading;
  struct KickSpec {
    float point[3];
    float normal[3];
    float direction[3];
    float speedScale;
    float bounciness;
    float friction;
    float rotation;
    std::uint8_t mirror;
  } kickSpec;
  std::uint8_t jostle;
  std::int32_t jostlePartner;  // PlayerRef
  std::int32_t jostleSide;
  std::int32_t closingDefender;  // PlayerRef
  std::int32_t headerPartner;    // PlayerRef
  std::uint8_t joinedDuel;
  std::uint8_t mirrored;
  std::int32_t feintBlockedUntil;
  Animation::ContactRecord contact;
};
static_assert(sizeof(ReceiveState) <= PLAYER_SCRATCH_BYTES, "the receive state must fit the task scratch");

// The receive state of a player (his task scratch; meaningful in task 35 only).
ReceiveState* RECEIVE_state(PlayerRecord* player);
const ReceiveState* RECEIVE_state(const PlayerRecord* player);
// The receive flag: set whenever a player enters task 35, cleared by the dribble.
extern std::uint8_t g_receiveFlag;

// --- First-time plans ----------------------------------------------------------------------

void RECEIVE_notifyPass(PlayerRecord* player, const float target[3], std::int32_t frames, PlayerRecord* next,
                        std::int32_t nextKind);
void RECEIVE_notifyPassSimple(PlayerRecord* player, const float target[3], std::int32_t frames, PlayerRecord* next);
void RECEIVE_expectPass(PlayerRecord* player, const float target[3], std::int32_t frames, float passParameter,
                        PlayerRecord* next, std::uint8_t diveHeader);
void RECEIVE_expectThroughBall(PlayerRecord* player, float aimHeading, float power);

// --- The pending receiver --------------------------------------------------------------------

void RECEIVE_setPendingReceiver(PlayerRecord* player, std::int32_t frame, const float point[3]);
bool RECEIVE_getPendingReceiver(PlayerRecord** player, std::int32_t* frame, float point[3]);
bool RECEIVE_getPendingStamp(std::uint32_t* tick);
PlayerRecord* RECEIVE_findReceiver(int side);
bool RECEIVE_findEarliestReceiver(PlayerRecord** player, std::int32_t* frame, float point[3]);
void RECEIVE_forgetAsNextReceiver(PlayerRecord* player);
void RECEIVE_onEndTask(PlayerRecord* player);
void RECEIVE_refreshPartner(PlayerRecord* player);
void RECEIVE_abandon(PlayerRecord* player, std::int32_t holdFrames);

// --- Entry, ending, queries (task 35) ----------------------------------------------------------

void RECEIVE_start(PlayerRecord* player, std::int32_t frame);
void RECEIVE_startDribble(PlayerRecord* player, Animation::SequenceInstance* moveGroup, bool runNow);
void RECEIVE_startAfterTackle(PlayerRecord* player, const Animation::Sequence* clip, std::int32_t frames);
void RECEIVE_startThrowInTrap(Animation::SequenceInstance** out, PlayerRecord* player, const Animation::Sequence* clip);
void RECEIVE_enterTask(PlayerRecord* player);
Animation::RunTurnInstance* RECEIVE_tryHighBallTrap(PlayerRecord* player, std::int32_t frame);
void RECEIVE_end(PlayerRecord* player);
void RECEIVE_exitTask(PlayerRecord* player);
void RECEIVE_trapIntoDribble(Animation::SequenceInstance** out, PlayerRecord* player,
                             Animation::SequenceInstance* holder, const Animation::Sequence* clip);
void RECEIVE_setDribbleSkill(PlayerRecord* player, Animation::DribbleInstance* dribble);
void RECEIVE_offerControl(PlayerRecord* player);
// The member of "J_TRAP_CP" for the heading from the player to the ball
// relative to his facing; the member's turn angle in angle (may be null).
const Animation::Sequence* RECEIVE_pickTrapMember(PlayerRecord* player, float* angle);

void RECEIVE_setSprint(PlayerRecord* player, std::uint8_t on);
bool RECEIVE_isSprinting(const PlayerRecord* player);
float RECEIVE_getDesiredHeading(const PlayerRecord* player);
bool RECEIVE_hasHeaderPartner(const PlayerRecord* player);
void RECEIVE_setClosingDefender(PlayerRecord* player, PlayerRecord* defender);
bool RECEIVE_isContactPending(const PlayerRecord* player, std::int32_t* contactTick, float* heading,
                              std::int32_t* planKind);
bool RECEIVE_hasFirstTimePlan(const PlayerRecord* player);
bool RECEIVE_isJostling(const PlayerRecord* player);
bool RECEIVE_setDribbleJostle(PlayerRecord* player, bool on, std::int32_t side, PlayerRecord* partner);
void RECEIVE_setDefenderAnticipation(std::int32_t frames, const float point[3], float value);
void RECEIVE_clearDefenderAnticipation();

// Callbacks given to the animation system.
Animation::SequenceInstance* RECEIVE_onTrapEnd(Animation::ActorAnimHandleList* actor, Animation::SequenceInstance* root,
                                               Animation::RootSwitch* sw, std::uintptr_t data);
Animation::SequenceInstance* RECEIVE_onClipEndStartTrap(Animation::ActorAnimHandleList* actor,
                                                        Animation::SequenceInstance* root, Animation::RootSwitch* sw,
                                                        std::uintptr_t data);
Animation::SequenceInstance* RECEIVE_onClipEndStartDribble(Animation::ActorAnimHandleList* actor,
                                                           Animation::SequenceInstance* root,
                                                           Animation::RootSwitch* sw, std::uintptr_t data);
void RECEIVE_onBallContact(Animation::DribbleInstance* dribble, PlayerRecord* player);
void RECEIVE_onDribbleTouch(Animation::DribbleInstance* dribble, PlayerRecord* player, const float touchPoint[3],
                            float touchHeading, int frames, Animation::SequenceInstance** current);

// --- The per-tick step ---------------------------------------------------------------------------

void RECEIVE_task(PlayerRecord* player);
bool RECEIVE_steer(PlayerRecord* player);

// --- First-time kicks, feints ------------------------------------------------------------------

// What the first-time clip choice hands RECEIVE_playFirstTime.
struct FirstTimeRequest {
  const Animation::ContactRecord* contact;
  float ballPoint[3];
  float bodyPoint[3];
  const Animation::Sequence* clip;
  const Animation::SequenceBankEntry* moveGroup;
  std::int32_t mirror;
  float relativeHeading;
  float shotSide;
  Animation::ContactRecord contactStore;  // contact points here
};

bool RECEIVE_tryFirstTime(PlayerRecord* player);
bool RECEIVE_chooseFirstTimeClip(PlayerRecord* player, FirstTimeRequest* request);
bool RECEIVE_chooseShotClip(PlayerRecord* player, FirstTimeRequest* request, bool test);
float RECEIVE_chooseShotSide(PlayerRecord* player);
bool RECEIVE_clipMeetsBall(PlayerRecord* player, FirstTimeRequest* request);
bool RECEIVE_playFirstTime(PlayerRecord* player, FirstTimeRequest* request);
void RECEIVE_claimBall(PlayerRecord* player);
void RECEIVE_pickNextReceiver(PlayerRecord* player, std::int32_t contactFrames);
void RECEIVE_contact(PlayerRecord* player, ReceiveState* state);
// The payload of a first-time contact (event 78); the keeper's throws and
// kicks fill player, touch flags and power only.
struct FirstTimeEvent {
  PlayerRecord* player;
  std::int32_t unset;
  std::int32_t touchFlags;
  std::int32_t power;
  std::uint32_t decisionFlags;
  std::int32_t side;
  float position[3];
};
void RECEIVE_kickFirstTime(PlayerRecord* kicker, const float target[3], std::int32_t frames, PlayerRecord* next,
                           std::int32_t planKind);
bool RECEIVE_findContactFrame(const float position[3], const Animation::ContactRecord* contact, float outPoint[3],
                              std::int32_t* outFrame, std::int32_t limit);
void RECEIVE_autoFirstTime(PlayerRecord* player, bool force);
void RECEIVE_playFeint(PlayerRecord* player, float heading);
float RECEIVE_randomUnit();
std::int32_t RECEIVE_getTouchFlags(const Animation::Sequence* clip, std::int32_t planKind);
std::int32_t RECEIVE_getShotFlags(const PlayerRecord* player, const ReceiveState* state);
// The touch kind of a contact with the clip (1024 without one).
std::int32_t RECEIVE_touchKind(const Animation::Sequence* clip);

// --- Preparing the next receiver, pass timing ----------------------------------------------------

void RECEIVE_prepareTarget(PlayerRecord* kicker, ReceiveState* P);
bool RECEIVE_startMarkingRun(PlayerRecord* kicker, ReceiveState* P, bool force);
void RECEIVE_planVolleyKick(PlayerRecord* kicker, ReceiveState* P);
bool RECEIVE_tryDiveHeader(PlayerRecord* kicker, ReceiveState* P, const float K[3]);
void RECEIVE_planAerialTrap(ReceiveState* P, const float K[3]);
void RECEIVE_planFootTrap(PlayerRecord* kicker, ReceiveState* P, const float K[3]);
// A run/turn instance of "PHASE_MOVEGROUP" to the point arriving with the
// heading (limit <= 0: free; else it must fit the limit); none when it cannot.
Animation::RunTurnInstance* RECEIVE_planRun(Animation::RunTurnInstance** out, PlayerRecord* player,
                                            const float point[3], float heading, float endParameter, float limit);
std::int32_t RECEIVE_passFrames(float distance, const float point[3]);
std::int32_t RECEIVE_lobFrames(const float from[3], const float to[3]);
void RECEIVE_leadPoint(ReceiveState* P, const float K[3], float factor, bool random, float point[3]);
void RECEIVE_alternativeTrapPoint(ReceiveState* P, const float K[3], float point[3], std::int32_t* frames);
void RECEIVE_turnPoint(PlayerRecord* player, float heading, float point[3], float* turnFrames);
void RECEIVE_findRunToBall(PlayerRecord* player, const Animation::ContactRecord* contact, const float K[3], float a,
                           float b, float point[3], float* runHeading, std::int32_t* frames, float* approachHeading);
float RECEIVE_markingHeading(Animation::RunTurnInstance* run, std::uintptr_t data);
