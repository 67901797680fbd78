// The keeper's saves and interceptions: the planning of an interception of a
// loose ball, the run to its start point, the save clip, the contact (catch,
// deflection, the ball taken at his feet, or a miss) and the get-up.
#pragma once

#include <cstdint>

struct PlayerRecord;
namespace Animation {
class ActorAnimHandleList;
class SequenceInstance;
struct RootSwitch;
}

// The payload of events 79, 80 and 120 (a keeper's save). Unset words are 0.
struct KeeperSaveEvent {
  PlayerRecord* keeper;
  PlayerRecord* keeperAgain;
  std::int32_t endKind;
  std::int32_t grade;  // 0, 1, 2 by the save-reach measure
  std::uint8_t secondBit;  // bit 1 of the save mask
  std::int32_t flags;  // 0x2000 in the penalty and shoot-out phases
  float groundSpeed;
  float position[3];
};
constexpr int EVENT_KEEPER_SAVE = 79;
constexpr int EVENT_KEEPER_SAVE_DONE = 80;

void KEEPER_react(PlayerRecord* keeper, int fromGuard);
void KEEPER_taskAwaitPreMove(PlayerRecord* keeper);  // 16
void KEEPER_taskApproach(PlayerRecord* keeper);      // 17
void KEEPER_taskSave(PlayerRecord* keeper);          // 18
void KEEPER_taskSaveDive(PlayerRecord* keeper);      // 19
void KEEPER_taskSaveFollow(PlayerRecord* keeper);    // 20, 21
void KEEPER_taskFinishClip(PlayerRecord* keeper);    // 25
void KEEPER_taskReceive(PlayerRecord* keeper);       // 26
void KEEPER_runSave(PlayerRecord* keeper);

Animation::SequenceInstance* KEEPER_onPreMoveEnd(Animation::ActorAnimHandleList* actor, Animation::SequenceInstance* root,
                                                 Animation::RootSwitch* sw, std::uintptr_t data);
Animation::SequenceInstance* KEEPER_onSaveClipEnd(Animation::ActorAnimHandleList* actor,
                                                  Animation::SequenceInstance* root, Animation::RootSwitch* sw,
                                                  std::uintptr_t data);

void KEEPER_deflectBall(PlayerRecord* keeper);
bool KEEPER_isStrikerInBox(const PlayerRecord* keeper);
void KEEPER_cancelPendingReceiver();
void KEEPER_getFacingVector(const PlayerRecord* keeper, float out[3]);
void KEEPER_warpActor(PlayerRecord* keeper, float dx, float dz, float frames);

// The get-up clip name for the keeper now (into out).
void KEEPER_getUpName(const PlayerRecord* keeper, char* out, int size);
// The rule for a high cross: the keeper lets it go when the frame counter
// modulo 100 is at or beyond his attribute byte 1.
bool KEEPER_ignoresHighCross(const PlayerRecord* keeper, std::int32_t frame);
