// The scene frame driver's life cycle: process start and end, the match
// scene's load when the back end is entered (inside the entry's loader batch,
// then after it), one drawn frame for every frame the match loop renders, and
// the scene's release when the back end is left. A scene file that cannot be
// loaded leaves no scene: each frame then is cleared and shows the text log
// with "scene not loaded", and the match goes on. Main thread only.
#pragma once

#include <cstdint>

namespace SGSM {
struct Scene;
}

// Starts the renderer, sets the safe frame and listens to camera type changes.
void SGSM_startup();
void SGSM_shutdown();
// Back-end enter, inside the open loader batch: the texture pool, the binding
// hash, the render switches and the scene file's request.
void SGSM_initScene();
// Back-end enter, after the batch has loaded: the second load phase.
void SGSM_finishSceneLoad();
void SGSM_renderFrame();
void SGSM_shutdownScene();
// The listener of match event 157.
void SGSM_onCameraTypeChanged(int id, const void* payload);

// The loaded scene (null when none) and the name of the file asked for.
SGSM::Scene* SGSM_scene();
const char* SGSM_sceneFileName();
// Whether the statistics are off (the switch bound at the first frame).
bool SGSM_statisticsDisabled();
