// The restarts that are not set plays: the kick-off taker (task 10) and his
// partner (task 11), and the throw-in taker (task 12). The tasks stand the
// players on their spots, wait for the human (or a timeout, or a computer
// delay), play the kick-off or throw clip, launch the ball at the clip's
// contact frame and tell the rules that play resumes (event 44).
#pragma once

#include <cstdint>

#include "anim/seq_handlelist.h"

struct PlayerRecord;

namespace Animation {
class Sequence;
}

constexpr std::int32_t TASK_KICK_OFF = 10;
constexpr std::int32_t TASK_KICK_OFF_PARTNER = 11;
constexpr std::int32_t TASK_THROW_IN = 12;

// Events of the restart tasks.
constexpr int EVENT_KICK_OFF_TAKEN = 82;  // {1 when no second of the period has been played}
constexpr int EVENT_THROW_IN_TAKEN = 89;  // {the thrower}
constexpr int EVENT_THROW_IN_DONE = 90;   // {the thrower}

// Ticks a computer kick-off taker waits; a human's timeouts offline and online.
constexpr std::int32_t KICKOFF_COMPUTER_TICKS = 100;
constexpr std::int32_t KICKOFF_HUMAN_TICKS = 30 * 50;
constexpr std::int32_t KICKOFF_HUMAN_ONLINE_TICKS = 10 * 50;
// Whether the game link to another machine is up: start-up installs the
// link's answer (none: offline). A linked match plays the set-play table's
// defaults, and the shorter deadlines of a human who never presses (kick-off,
// throw-in, penalty, the set plays' choices) hold while the link is up or
// FORCE_ONLINE_BE_MODE is set.
void RESTART_setLinkQuery(bool (*active)());
bool RESTART_linkActive();
bool RESTART_onlineDeadlines();
// A clip without its contact or release marker kicks this many ticks after it starts.
constexpr std::int32_t RESTART_DEFAULT_CONTACT_TICKS = 20;

// The kick-off geometry read from the bank: the taker's clip "KICKOFF_01"
// (property 27: heading offset and distance to the ball; property 28: the
// contact offset, the kick's heading offset and distance, the launch frames)
// and its offset and heading difference to the partner's "KICKOFF_01_2".
struct KickOffGeometry {
  const Animation::Sequence* takerClip;
  float ballHeading, ballDistance;  // property 27
  std::int32_t contact;             // property 28's time (c)
  float kickHeading, kickDistance;
  std::int32_t launchFrames;
  bool hasContact;                  // false: property 28 missing, the kick goes to the partner's spot
  float partnerHeading;             // the clips' heading difference
  float partnerDistance;            // the clips' offset distance
};
KickOffGeometry KICKOFF_geometry();
// Base heading of a side: -7/36 turn for direction 0, half a turn more for direction 1.
float KICKOFF_baseHeading(const PlayerRecord* taker);
void KICKOFF_spots(const PlayerRecord* taker, float takerSpot[3], float partnerSpot[3]);

void KICKOFF_takerTask(PlayerRecord* player);
void KICKOFF_partnerTask(PlayerRecord* player);
// The team-mate in task 11, or none.
PlayerRecord* KICKOFF_findPartner(const PlayerRecord* taker);
// Clip callback of the partner's stand clip: the kick-off pass is trapped once
// the taker has kicked.
Animation::SequenceInstance* KICKOFF_partnerClipCallback(Animation::ActorAnimHandleList* actor,
                                                         Animation::SequenceInstance* root, Animation::RootSwitch* sw,
                                                         std::uintptr_t data);

void THROWIN_task(PlayerRecord* player);
// The taker side's nearest player to the point becomes the restart receiver
// when he is within 384.
void THROWIN_setReceiverNear(PlayerRecord* taker, const float point[3]);
// A computer thrower's aim (draws of the simulation generator), then moved to
// between 240 and 2400 from him and 240 inside the lines.
void THROWIN_chooseComputerAim(const PlayerRecord* taker, float aim[3]);
// Where and when a throw at the aim lands: the target at least 384 from the
// ball toward the aim, in 8 + 0.04 x that distance frames.
std::int32_t THROWIN_throwTarget(const float ball[3], const float aim[3], float target[3]);

// Ticks from a clip's key frame (its start) to its end.
std::int32_t SEQUENCE_lengthAfter(const Animation::Sequence* clip);

// The set-piece kick: the ball goes from the kicker to the target in the
// flight ticks (kind 2 along the ground, otherwise lofted); with a receiver
// (not the kicker) it is a pass to him: he becomes the ball's pending
// receiver at the target on the arrival tick.
void PLAYER_setPieceKick(PlayerRecord* kicker, const float target[3], std::int32_t ticks, PlayerRecord* receiver,
                         std::int32_t kind);
