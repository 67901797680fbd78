// The assisted lob: a lofted ball of the configured length and height in a
// direction that blends the player's wanted heading with the heading to the
// halfway line (the computer's clearance and the human's lob button).
#pragma once

struct PlayerRecord;

void PASSASSIST_aimLob(PlayerRecord* player);
// The lob's heading from the player's x and his wanted heading.
float PASSASSIST_lobHeading(float x, float z, float wanted);

// The assisted pass of a human passer to the receiver the pass assistance
// chose (his request's ticks): the final receiver and timing re-picked, at
// most 300 ticks, the pass ordered with the assisted-pass value; the side's
// intended receiver and the receiver of the last played ball become him.
void PASSASSIST_findPassTarget(PlayerRecord* player, PlayerRecord* receiver, float ticks, float heading);
