// What the match scene needs of the presentation, which lies above the scene
// in the layer order: whether the director hides the scene, the crowd's
// excitement, the camera's type and view, the live view and the figures'
// places blended between the last two recorded ticks, and whether a replay
// plays. System::bootstrap installs the presentation's; the defaults show
// nothing special: no view (the camera block keeps its values), nobody placed.
#pragma once

#include <cstdint>

struct SceneCamera {
  float eye[3];
  float heading, pitch, roll;  // radians
  float fov;                   // radians
  float nearPlane, farPlane;
};

// The places of one rendered frame: 11 figures of each side (the first
// `count` of a side are filled), the referee and the two linesmen, and the
// ball with its orientation (a quaternion x, y, z, w).
struct SceneObjects {
  std::int32_t count[2];
  float side[2][11][3];
  float referee[3];
  float linesmen[2][3];
  float ball[3];
  float ballOrientation[4];
};

struct SceneServices {
  bool (*sceneHidden)();
  float (*exciteLevel)();
  std::int32_t (*cameraType)();
  // The match camera's view; false when there is none.
  bool (*cameraView)(SceneCamera* out);
  // The live-play view blended between the last two recorded ticks; false when
  // nothing is recorded yet.
  bool (*liveView)(SceneCamera* out);
  bool (*replayPlaying)();
  // The clock of the replay frame shown while one plays.
  std::int32_t (*replayFrameTick)();
  // False when nothing is recorded yet.
  bool (*objects)(SceneObjects* out);
  // The shell's count of games played (the statistics line).
  std::int32_t (*gameCounter)();
  // The frame loop's simulation rate, step weight and input rate, which a
  // saved replay keeps and a watched one sets again.
  void (*getRates)(std::int32_t rates[3]);
  void (*setRates)(const std::int32_t rates[3]);
  // Whether the game link joins this machine to another for the match.
  bool (*linkConnected)();
  // The director's K value of the current camera shot.
  std::int32_t (*kValue)();
  // The replay's recorded net contact (seven words; null before the replay
  // system is set up) and the replay frame's match tick and its 16.16 fraction.
  const std::uint32_t* (*netState)();
  void (*replayClock)(std::int32_t* tick, std::int32_t* fraction);
  // The drawn pose of a figure (0-24) into `bones` records of the animation
  // library (48 bytes each, 51 of them); false when the figure has no pose
  // (the records stay as they were).
  bool (*figurePose)(int figure, void* bones);
  // The frame loop's last frame time in sixtieths of a second (16.16); the
  // crowd's animation steps by it.
  std::int32_t (*frameDelta)();
  // The developer's free camera: steps it when asked, then writes its eye,
  // angles (radians, negated as the scene's camera block holds them) and
  // field of view; near and far stay as they were.
  void (*debugView)(bool step, SceneCamera* out);
  // The performance statistics: counted once a frame, drawn as an overlay
  // into the open frame.
  void (*perfUpdate)();
  void (*perfDraw)();
  // The back end's game state: 0 running, 1 and 2 halted (pause and its
  // menus), 3 replay playback.
  std::int32_t (*gameState)();
  // A cut-scene is running.
  bool (*cutSceneRunning)();
  // The developer's free camera back to its defaults, then set from its
  // configuration keys (the override and the pitch capture), once a scene
  // has loaded.
  void (*resetDebugCamera)();
};

// Null restores the defaults.
void SCENE_setServices(const SceneServices* services);
const SceneServices& SCENE_services();
