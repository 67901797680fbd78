/*
 * Logs a keeper's touch save with both sides; no counter changes.
 */
#include "match/standin_savestats.h"

#include "platform/calllog.h"

void STATS_countKeeperTouchSave(std::int32_t shootingSide, std::int32_t keeperSide) {
  calllog::recordf("STATS_countKeeperTouchSave %d %d", static_cast<int>(shootingSide), static_cast<int>(keeperSide));
}
