/*
 * Holds the decision timers and attribute levels, and answers where a player last stood.
 */
#include "match/standin_playerhelpers.h"

#include "anim/actor.h"
#include "match/records.h"
#include "platform/calllog.h"
#include "platform/config.h"

std::int32_t g_decisionTimers[2] = {0, 0};

namespace {
std::int32_t g_attributeLevels[3] = {0, 0, 0};
const float kOrigin[3] = {0.0f, 0.0f, 0.0f};
}  // namespace

void PLAYER_clearDecisionTimers() { g_decisionTimers[0] = g_decisionTimers[1] = 0; }

void PLAYER_readAttributeLevels() {
  CONFIG_bindInt("ATTRIBUTE_EX", &g_attributeLevels[0]);
  CONFIG_bindInt("ATTRIBUTE_GOOD", &g_attributeLevels[1]);
  CONFIG_bindInt("ATTRIBUTE_AVG", &g_attributeLevels[2]);
}

// Without a player or actor the result is the origin, so callers can read three floats; otherwise
// it points into the actor and lasts no longer than he does.
const float* PLAYER_getReferencePosition(const PlayerRecord* player) {
  return player && player->actor ? player->actor->previousPosition : kOrigin;
}
