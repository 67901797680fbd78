// The cut-scene ball: while a shot plays, the match ball follows the shot's
// ball track ("<shot>_BALL") instead of the match's own flight. A small model
// flies, bounces and rolls it with the match ball's constants between the
// track's events (kicks towards a target, holds, body and surface contacts,
// carrying on a bone); the engine copies the model into the match ball every
// tick.
#pragma once

#include <cstdint>

namespace Animation {
class BallTrack;
}

constexpr int SCRIPT_BALL_TABLE = 1000;
// The ball's centre above the track's point (its radius as the tracks use it).
constexpr float SCRIPT_BALL_LIFT = 5.85f;
constexpr float SCRIPT_BALL_CURVE = 0.152587890625f;
constexpr float SCRIPT_BALL_SPIN_DECAY = 0.976f;

struct ScriptBallModel {
  struct Entry {
    float position[3];
    float velocity[3];
    std::int32_t tick;
  };

  float position[3] = {};
  float velocity[3] = {};
  float output[3] = {};
  float spin = 0.0f;
  float time = 0.0f;
  Entry table[SCRIPT_BALL_TABLE] = {};

  float airDrag = 0.0f;
  float verticalDrag = 0.0f;
  float gravity = 0.0f;
  float rollLoss = 0.0f;
  float curve = SCRIPT_BALL_CURVE;
  float spinDecay = SCRIPT_BALL_SPIN_DECAY;

  void configure(float air, float vertical, float gravityPerTick, float roll, float curveFactor, float decay);
  void setPosition(const float p[3]);
  void setVelocity(const float v[3]);
  void advance(float dt);
  float speed() const;
  void velocityAt(float out[3]) const;
  // Launches the ball from the current output so that it reaches target after
  // ticks ticks (along the ground when ground is set). ticks < 0 does nothing;
  // ticks 0 places the ball at the target.
  void kickTo(const float target[3], float ticks, bool ground);
  // Contact with a moving body part (normal n, part velocity u, time step dt,
  // restitution e, friction f) or a moving surface.
  void bodyContact(const float n[3], const float u[3], float dt, float e, float f);
  void surfaceContact(const float n[3], const float u[3], float dt, float e, float f);
  void rebuild();

 private:
  void sample(float t, float p[3], float v[3]) const;
};

// Where a carrying actor's bone is: position and heading (turns). The engine
// installs the real look-up; without one the ball stays where it is.
using ScriptBoneSource = bool (*)(const void* actor, int bone, float position[3], float* heading);

struct ScriptBallController {
  float frame = 0.0f;
  float eventFrom = 0.0f;  // events before this frame have been seen
  const Animation::BallTrack* track = nullptr;
  const void* actor = nullptr;
  bool mirror = false;
  float startPosition[3] = {};
  float startHeading = 0.0f;
  float offset[3] = {};
  float current[3] = {};
  std::int32_t mode = 0;  // 0 free, 1 held, 2 on bone 11, 3 on bone 17
  float holdTicks = 0.0f;
  float boneOffset[2] = {};
  float boneAngle = 0.0f;
  bool active = false;
  ScriptBoneSource bones = nullptr;
  ScriptBallModel model;

  // Starts on a track: startPosition / startHeading are the track's start
  // placement in the scene, offset the scene's origin.
  void start(const Animation::BallTrack* ballTrack, bool mirrored, const float placement[3], float heading,
             const float sceneOffset[3], const void* carrier);
  void step(float frames);
  void stop() { active = false; }

 private:
  bool applyEvents();
};
