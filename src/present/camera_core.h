// The match camera: four layers (focus, bounds, shot, transition) evaluated
// once per camera step, chosen by the camera type (the user's style, 0-11)
// and the camera situation (open play, restarts, close-ups, replays ...).
//
// Layer arguments and the parameters that hold names, points or player
// records are pointer-wide (CamArg): a preset name is passed as
// CAM_name("Broadcast Pos"), a record as CAM_ptr(player).
#pragma once

#include <cstdint>

struct PlayerRecord;

using CamArg = std::intptr_t;
inline CamArg CAM_name(const char* name) { return reinterpret_cast<CamArg>(name); }
template <class T>
inline CamArg CAM_ptr(T* p) {
  return reinterpret_cast<CamArg>(p);
}

constexpr int CAM_TYPES = 12;
constexpr int CAM_PARAMS = 27;
constexpr std::int32_t CAM_NO_K_VALUE = -130;
constexpr int CAM_EVENT_TAKER_ASSIGNED = 9;
constexpr int CAM_EVENT_USER_THROW_IN = 10;
constexpr int CAM_EVENT_CLOSEUP_ENDED = 129;
constexpr int CAM_EVENT_CUT = 140;
constexpr int CAM_EVENT_TYPE_CHANGED = 157;

// Twelve floats in this order; the scene set-up reads it as a block.
struct CameraView {
  float eye[3];
  float target[3];
  float fov;  // radians
  float roll;
  float nearPlane;
  float farPlane;
  float heading;  // atan2(eye x - target x, eye z - target z)
  float pitch;    // negative when looking down
};
static_assert(sizeof(CameraView) == 48);

struct CamLayer {
  std::int32_t mode;
  CamArg arg1;
  CamArg arg2;
};

struct CamBlend {
  float remaining;
  float duration;
  CameraView start;
  CameraView middle;  // blend B only
  float split;
  std::int32_t startK;
  std::int32_t linear;
  bool splitComputed;
};

struct CamFollow {
  float y[9], v[9], p[9], d[9];
  float rate;
};

struct CamShakeAxis {
  float phase, ampFrom, ampTo, rateFrom, rateTo, counter, period;
};

struct CamCloseup {
  PlayerRecord* subject;
  bool subjectIsPlayer;
  float point[3];
  std::int32_t kind;
  bool done;
  float ramp;
  std::int32_t frames;
  std::int32_t count;
  std::int32_t startK;
  bool firstEvaluation;
  bool returnFlag;
  // Animated close-up.
  bool cutIn;
  std::int32_t endFrame, frame, cutFrames, blendFrames, targetBlendFrames;
  float startCam[10];
  float endCam[10];
};

struct CameraState {
  bool active;
  float clock;
  float delta;
  std::int32_t type;
  std::int32_t situation;
  CameraView view;
  std::int32_t viewKValue;
  float focusPoint[3];
  float boundsPoint[3];
  CameraView shotCamera;
  CameraView outputCamera;
  CamLayer layers[4];  // focus, bounds, shot, transition
  bool changed[4];
  bool cutPending;
  std::int32_t kValue;
  // Focus and bounds.
  PlayerRecord* lastFocusOwner;
  bool restartLatch;
  float restartSmoothed[2];
  float storedFocus[3];
  bool heldBox;
  float heldPoint[3];
  std::int32_t holdCountdown;
  float lazyCentre[3];
  float smoothedBounds[3];
  // Shots.
  float sideWeightA;
  float sideWeightB;
  float shotStartTime;
  std::int32_t sideWord;
  bool frozen;
  bool sideChosen;
  bool sideSet;
  CameraView frozenCamera;
  float zoneHold;
  std::int32_t zone;
  std::int32_t replaySide;
  float orbitAngle;
  float weight12;
  float panAngle;
  float zoomOffset;
  std::int32_t throwInCount;
  std::int32_t throwInLength;
  std::int32_t lastTakerEvent;
  // Transitions.
  CamBlend blendA;
  CamBlend blendB;
  CamFollow follow;
  CameraView smoothed;
  float smoothFactor;
  float transitionStart;
  float swingOffset;
  float swingReference;
  PlayerRecord* swingTarget;
  CamShakeAxis shake[2];  // heading, pitch
  CamCloseup closeup;
  CamLayer setPieceLayers[4];
  CamArg params[CAM_PARAMS];
  std::int32_t heightLevel[CAM_TYPES];
  std::int32_t zoomLevel[CAM_TYPES];
};

// --- Life cycle and frame ------------------------------------------------------
void CAM_init();
void CAM_shutdown();
// One camera step; seconds of simulation it follows (0 while halted).
std::uint8_t CAM_update(float seconds);
const CameraView* CAM_getView();
// The match's step hook (its presentation services table).
void CAM_stepAfterTick(float seconds);

// --- Type and situation ---------------------------------------------------------
bool CAM_setType(std::int32_t type);
std::int32_t CAM_getType();
bool CAM_setSituation(std::int32_t situation, std::int32_t how = 0);
std::int32_t CAM_getSituation();
bool CAM_setSetPieceLayers(std::int32_t how, std::int32_t focusMode, CamArg f1, CamArg f2, std::int32_t boundsMode,
                           CamArg b1, CamArg b2, std::int32_t shotMode, CamArg s1, CamArg s2,
                           std::int32_t transitionMode, CamArg t1, CamArg t2);

// --- Parameters and options -------------------------------------------------------
bool CAM_setParam(std::int32_t index, CamArg value);
CamArg CAM_getParam(std::int32_t index);
bool CAM_setHeightLevel(std::int32_t type, std::int32_t level);
bool CAM_setZoomLevel(std::int32_t type, std::int32_t level);
std::int32_t CAM_getHeightLevel(std::int32_t type);  // -1 for a type outside 0..11
std::int32_t CAM_getZoomLevel(std::int32_t type);
void CAM_adjustFreeCamera(std::int32_t headingStep, std::int32_t elevationStep, std::int32_t viewStep);

// --- Stack -------------------------------------------------------------------------
bool CAM_pushState();
bool CAM_popState();

// --- Layers ---------------------------------------------------------------------------
void CAM_setFocus(std::int32_t how, std::int32_t mode, CamArg a1, CamArg a2);
void CAM_setBounds(std::int32_t how, std::int32_t mode, CamArg a1, CamArg a2);
void CAM_setShot(std::int32_t how, std::int32_t mode, CamArg a1, CamArg a2);
void CAM_setTransition(std::int32_t how, std::int32_t mode, CamArg a1, CamArg a2);
void CAM_updateFocus(std::int32_t mode, float out[3]);
void CAM_updateBounds(std::int32_t mode, float out[3], CamArg a1, CamArg a2);
void CAM_evaluateShot(std::int32_t mode, CameraView* out, CamArg a1, CamArg a2);
void CAM_evaluateTransition(std::int32_t mode, CameraView* out, CamArg a1, CamArg a2);

// --- Camera helpers ----------------------------------------------------------------------
void CAM_computeAngles(CameraView* camera);
void CAM_placeTarget(CameraView* camera, float distance);
void CAM_applyThirds(CameraView* camera, std::int32_t verticalCode, std::int32_t horizontalCode);
void CAM_limitNearPlane(CameraView* camera);
void CAM_applyShake(CameraView* camera, bool restart, float strength);

// The whole state (tests and the close-up code read it).
CameraState& CAM_state();

// --- Match readings the layers share ----------------------------------------------------------
const float* CAM_ballPosition();
PlayerRecord* CAM_setPieceTaker();
// 2 while a user-controlled taker takes a throw-in, else 1.
std::int32_t CAM_restartFocusKind();
void CAM_restartPoint(float out[3]);
// The replay ball between the recorder's frames; false when a frame is missing.
bool CAM_replayBall(float out[3]);
bool CAM_replaying();
bool CAM_teamAttacksPlus(const PlayerRecord* player);
