/*
 * Defines the one scene variable block, zero-filled before start-up code runs.
 */
#include "scene/core/scenevars.h"

SceneVars g_sceneVars;
