// The goal nets: one spring net, simulated for 5 seconds of match time after
// the ball hits a net (match event 63) and drawn in both goals (the second
// turned half a turn); the static net models are drawn the rest of the time.
// The contact and the net's steps run with the match in every configuration,
// headless included: live play once a tick (RMNET_tick), a replay once a frame
// before drawing (RMNET_frame); drawing only reads the vertices. The replay
// recorder keeps the contact (28 bytes) in every snapshot, and a replay moves
// the net again from it. Main thread only.
#pragma once

#include <cstdint>

#include "scene/core/rendermethods.h"
#include "scene/modules/springnet.h"

// The contact state: position and velocity in the net's frame, the match tick.
struct NetContact {
  float position[3];
  float velocity[3];
  std::int32_t tick;
};

// Match entry: reads RMCONFIG_DATA/DISABLE_NET_PHYSICS; unless it is set,
// makes and settles the net and listens for event 63.
void RMNET_matchStart();
// Match exit: the net goes; a contact arriving afterwards is ignored.
void RMNET_matchEnd();
// Once a tick of live play: steps an active net by the ticks since the last
// one (1/60 s each, at most 0.5 s).
void RMNET_tick(std::int32_t matchTick);
// Once a frame, before drawing, in every run (headless too): while a replay
// plays, moves the net again from the snapshot's recorded contact (a reset
// when the replay jumps back before it, backwards or more than 600 ticks on);
// in live play puts the static nets back when the spring net is at rest.
// Only the nets' switches (net[].bEnable) of the scene block are written.
void RMNET_frame();
// The contact listener (event 63; payload: the ball's position and the stop
// kind; the velocity is the ball record's).
void RMNET_onBallHitsNet(int id, const void* payload);
// The recorder's hook: the contact state as seven words.
void RMNET_copyState(std::uint32_t net[7]);

// Tests and the drawing.
const Springnet* RMNET_net();
const NetContact& RMNET_contact();
float RMNET_activeTime();
bool RMNET_disabled();
