// The scene's 22 per-player display records (home 0-10, away 11-21), as far
// as the match needs them: each holds the id of the player it shows.
#pragma once

#include <cstdint>

struct MatchSceneServices;

constexpr int SCENE_PLAYERS = 22;

struct ScenePlayerRecord {
  std::int32_t playerId;  // -1 none
};

extern ScenePlayerRecord g_scenePlayers[SCENE_PLAYERS];

// The scene's match set-up: the records show the first eleven of each roster side.
void SGSM_initMatchSetup();
std::int32_t SCENE_playerIdAt(int index);
// The stadium model of the scene settings (its number names the stadium's
// collision file): "STADIUM_MODEL" when set, else "STADIUM".
std::int32_t SCENESETUP_getStadiumModel();

const MatchSceneServices* SCENE_matchServices();
