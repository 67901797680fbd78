// Player close-ups (computed framing and animated camera tracks) and the
// keyed camera path that plays a camera track for the close-ups and the
// cut-scene camera.
#pragma once

#include <cstdint>

#include "present/camera_core.h"

// One key of a camera track (24 bytes in a bank).
struct CameraTrackKey {
  std::uint16_t frame;
  std::uint16_t channel;  // 0-2 eye, 3-5 target, 6 field of view, 7 roll
  std::int16_t cut;       // non-zero: a hard cut at this key
  float valueIn, valueOut;
  float tangentIn, tangentOut;  // per frame
};

struct CameraTrack {
  std::int32_t keyCount;
  const CameraTrackKey* keys;
};

constexpr int CAM_PATH_CHANNELS = 8;
constexpr int CAM_PATH_KEYS = 20;

struct ScriptCameraPath {
  const CameraTrack* track;
  float time;  // frames
  float origin[3];
  float rotation;  // turns
  bool mirror;
  bool cacheValid;
  float cachedTime;
  float cached[CAM_PATH_CHANNELS];
  struct Channel {
    std::int32_t count;
    const CameraTrackKey* keys[CAM_PATH_KEYS];
    std::int32_t next;  // -1 none
    std::int32_t previous;
  } channels[CAM_PATH_CHANNELS];

  static void start(ScriptCameraPath* path, const CameraTrack* track, float rotation, const float origin[3],
                    bool mirror);
  static bool advance(ScriptCameraPath* path, float frames);
  static float evaluateChannel(ScriptCameraPath* path, int channel, float t);
  static float evaluate(ScriptCameraPath* path, int channel, float t);
  static float hermite(const CameraTrackKey& a, const CameraTrackKey& b, float t);
};

// Where the camera finds "<sequence>_CAMERA" tracks; null restores the
// default, the global sequence bank's camera-track entries.
using CameraTrackSource = const CameraTrack* (*)(const char* name);
void CAM_setTrackSource(CameraTrackSource source);

// The camera-track entry of that name in the bank as a track: its keys (at
// most max; those past it are outside the track format and dropped) copied
// into keys and out pointed at them. Null when the bank holds no camera track
// of that name.
namespace Animation {
class SequenceBank;
}
const CameraTrack* CAM_trackFromBank(const Animation::SequenceBank* bank, const char* name, CameraTrack* out,
                                     CameraTrackKey* keys, int max);

void CAM_chooseCloseupSubject();
void CAM_prepareCloseup();
bool CAM_hasAnimatedCloseup();
void CAM_startAnimatedCloseup();
std::uint8_t CAM_isCloseupDone();
void CAM_getScriptCameraView(CameraView* out);

// Shot set-up of modes 15 and 16: false when mode 15 falls back to 16.
bool CAM_setupCloseupShot(std::int32_t mode);
void CAM_evaluateComputedCloseup(CameraView* out);
void CAM_evaluateAnimatedCloseup(CameraView* out);
ScriptCameraPath* CAM_closeupPath();
