// Stand-ins for the team AI's services that the shell calls, until the team
// AI exists. The assignment solver is not among them: it is built for real.
#pragma once

#include <cstdint>

void FORMATION_createIndex();
// The formation record of an id; null while no formation data is loaded.
const std::uint8_t* FORMATION_getByListIndex(std::int32_t formationId);
void FORMATION_loadIndex();
// Writes the default set-play choices into a profile; nothing yet.
void SETPLAY_fillProfileDefaults(void* profile);
