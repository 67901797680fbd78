// Render interpolation of recorded ticks: the scene is drawn from the
// recorder's two newest snapshots blended by a 16.16 fraction (the frame
// loop's tick remainder in live play, the play position in playback); a
// double-buffered pose store blends the figures' animation poses and a
// double-buffered view store the camera in live play.
#pragma once

#include <cstdint>

#include "present/replay_recorder.h"

namespace Animation {
class ActorAnimHandleList;
class AnimHandleCache;
struct PoseBuffer;
}  // namespace Animation

// Set by the frame loop before each tick: whether another tick follows in the
// same frame, and the accumulated part of a tick not yet simulated (16.16).
void REP_setTickState(bool morePending, std::int32_t tickRemainder);
// Set by the game flow while it is in its replay state.
void REP_setFlowReplay(bool replayState);

void REP_getFrameBlend(const Pres::Snapshot** older, const Pres::Snapshot** newer, std::int32_t* fraction);

// Position outputs are float triples, headings floats, one per present figure
// of the side; the linesmen are filled only when both their pointers are given.
void REP_interpolateObjects(float (*side0Positions)[3], float* side0Headings, float (*side1Positions)[3],
                            float* side1Headings, float (*linesmanPositions)[3], float* linesmanHeadings,
                            float refereePosition[3], float* refereeHeading, float ballPosition[3],
                            float ballOrientation[4], std::int32_t* netGoal, std::int32_t* netRegion);

// The pose is evaluated through `caches` (kActorCaches of them) when given,
// else through the figure record's own.
std::int32_t REP_evaluateLivePose(int figure, Animation::PoseBuffer* out, Animation::ActorAnimHandleList* figureRecord,
                                  std::int32_t fraction, std::uint32_t flags, Animation::AnimHandleCache* caches = nullptr);
std::int32_t REP_evaluateReplayPose(int figure, Animation::PoseBuffer* out,
                                    Animation::ActorAnimHandleList* figureRecord, std::uint32_t flags,
                                    Animation::AnimHandleCache* caches = nullptr);

// The drawn pose of a figure (0-10 home, 11-21 away by team slot, 22 the
// referee, 23 and 24 the linesmen): the recorded pose while a replay plays,
// else the live pose blended between the last two recorded ticks. Evaluated
// without pose events, so drawing never reaches the match. False for a
// figure without an actor.
bool REP_figurePose(int figure, Animation::PoseBuffer* out);

void REP_interpolateView(float eye[3], float* heading, float* pitch, float* fieldOfView, float* roll,
                         float* nearPlane, float* farPlane, std::int32_t fraction);

void REP_storeAnimFrame(const Pres::Snapshot& snapshot);
void REP_swapBuffers();
void REP_forceSnap();
// How often a hard cut was asked for (tests).
std::int32_t REPI_snapRequests();
void REP_setPoseBlendWeight(float value);
float REP_getPoseBlendWeight();

// Test views of the pose store: the current half, a stamp, a block, the fill counter.
int REPI_currentHalf();
std::int32_t REPI_stamp(int half, int figure);
const std::uint8_t* REPI_block(int half, int figure);
std::int32_t REPI_fillCounter();
bool REPI_valid();
struct CameraView;
// Puts two views in the view store as older and newer (tests).
void REPI_setViews(const CameraView& older, const CameraView& newer);
// Which halves the last live pose of a figure blended (from, to).
void REPI_lastLiveHalves(int* from, int* to);
