// Stand-ins for the user-action and controller queries the challenge and
// defence code asks, until those are built: no button is held and no stick
// has a heading. Replaced by the user actions and the controllers.
#pragma once

struct PlayerRecord;
struct ControllerRecord;

bool USERACTION_isSlot9Active(const PlayerRecord* player);
bool CONTROLLER_getStickHeading(const ControllerRecord* controller, float* heading);
