/*
 * Gives receivers no run and counts nobody ahead, skipping null outputs.
 */
#include "teamai/standin_offball_run.h"

void IDCPOS_decideOffsideRun(PlayerRecord*, const float*, std::int32_t, std::int32_t) {}

void IDCPOS_countPlayersAhead(int, std::int32_t* defenders, std::int32_t* mates) {
  if (defenders) *defenders = 0;
  if (mates) *mates = 0;
}
