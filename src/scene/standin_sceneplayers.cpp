// Stand-in for the scene's player records and its stadium model until the
// scene is built: the 22 records take the ids of the first eleven players of
// each roster side when the match is set up, and the model is "STADIUM_MODEL"
// when set, else "STADIUM" (no model table, no lighting). Replaced by the
// scene's issue.
#include "match/roster.h"
#include "match/services.h"
#include "platform/calllog.h"
#include "platform/config.h"
#include "scene/sceneplayers.h"

ScenePlayerRecord g_scenePlayers[SCENE_PLAYERS];

void SGSM_initMatchSetup() {
  calllog::record("SGSM_initMatchSetup");
  for (int side = 0; side < 2; ++side)
    for (int k = 0; k < 11; ++k) g_scenePlayers[side * 11 + k].playerId = MATCHROSTER_getSlot(side, k)->playerId;
}

std::int32_t SCENE_playerIdAt(int index) {
  return index >= 0 && index < SCENE_PLAYERS ? g_scenePlayers[index].playerId : -1;
}

std::int32_t SCENESETUP_getStadiumModel() {
  const std::int32_t model = CONFIG_getInt("STADIUM_MODEL");
  return model > 0 ? model : CONFIG_getInt("STADIUM");
}

const MatchSceneServices* SCENE_matchServices() {
  static const MatchSceneServices kServices = {SCENE_playerIdAt, SCENESETUP_getStadiumModel};
  return &kServices;
}
