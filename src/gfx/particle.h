// The particle system: a pool of camera-facing, rotating, fading quads with
// lifetimes, expired on a timer wheel of 256 buckets of 1/60 second, moved by
// an owner's update function and drawn as one indexed triangle list through
// a draw array of the static render method "Particle".
//
// Live particles are always the first entries of the particle array: a dead
// one is replaced by the last. In list mode (1) they are also kept in a
// doubly linked list, the newest first, and drawn in that order.
//
// The scene layer knows the same operations as ParticleSystem::Spawn,
// Advance and ParticleSystemExtension::Allocate.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "gfx/batch.h"
#include "gfx/geoprimstate.h"
#include "gfx/viewport.h"

namespace VEXL {
class RenderMethod;
class TAR;
}  // namespace VEXL

struct Particle {
  float position[3];
  float velocity[3];  // the owner's
  float angle;        // its integer part mod 256: one of 256 steps of 1.40625 degrees
  float spin;         // the owner's
  void* owner;        // the owner's
  std::int32_t state; // the owner's; 0 when emitted
  float u, v, extent; // the texture cell
  float startSize, endSize;
  std::uint32_t startColour, endColour;  // A8R8G8B8
  float birth;
  float inverseLifetime;
  std::uint32_t timeout;
  Particle* next;
  Particle* previous;
};

class ParticleSystemExtension {
 public:
  static constexpr std::uint32_t kMaxCapacity = 65536;  // the particle map holds 16-bit indices
  static constexpr std::uint32_t kBatch = 2730;         // particles a draw
  static constexpr std::uint32_t kBuckets = 256;

  using UpdateFunction = void (*)(Particle* in, Particle* out, std::int32_t count, ParticleSystemExtension* system);
  // A new lifetime for a particle whose time is up (0 or less: it dies).
  using ExpiryFunction = float (*)(Particle* copy, ParticleSystemExtension* system);

  explicit ParticleSystemExtension(std::int32_t mode = 0);
  ~ParticleSystemExtension();
  ParticleSystemExtension(const ParticleSystemExtension&) = delete;
  ParticleSystemExtension& operator=(const ParticleSystemExtension&) = delete;

  // The pool, once: false for a second call, a capacity above 65,536 or no
  // memory.
  bool Init(std::uint32_t capacity);
  bool Allocate(std::uint32_t capacity) { return Init(capacity); }
  // A new particle living `lifetime` seconds: its index, or -1 when the pool
  // is full. The caller fills position, motion, sizes, colours and texture.
  std::int32_t Emit(float lifetime);
  // Advances the clock, expires particles, runs the update function.
  void Step(float dt);
  // Builds and draws the quads of every live particle (needs an active
  // viewport).
  void Draw();
  void SetState(const VEXL::GeoPrimState& state);
  // Texturing on with the record (null: off).
  void SetTexture(VEXL::TAR* texture);

  void SetUpdateFunction(UpdateFunction f) { update_ = f; }
  void SetExpiryFunction(ExpiryFunction f) { expiry_ = f; }
  VEXL::Matrix4& SystemMatrix() { return matrix_; }

  std::int32_t LiveCount() const { return live_; }
  std::uint32_t Capacity() const { return capacity_; }
  float Time() const { return time_; }
  float StepLength() const { return step_; }
  Particle* Particles() { return particles_; }
  Particle* LiveList() { return head_; }
  const VEXL::GeoPrimState& State() const;
  // The vertices of the last batch drawn (x, y, z, colour, u, v).
  const void* Vertices() const;
  std::uint32_t BucketOf(std::uint32_t particle) const;

 private:
  struct Timeout {
    float expiry;  // -1.0 when free
    std::int32_t next;
  };
  struct Shared;  // what the draw array's slots point at (below 4 GB)

  void Push(std::uint32_t node);
  void Kill(std::uint32_t index);
  void DrawBatch(std::uint32_t particles);

  UpdateFunction update_ = nullptr;
  ExpiryFunction expiry_ = nullptr;
  std::int32_t live_ = 0;
  std::uint32_t capacity_ = 0;
  float time_ = 0.0f;
  float step_ = 0.0f;
  std::int32_t buckets_[kBuckets];
  std::uint32_t wheel_ = 0;
  std::int32_t free_ = -1;
  Timeout* timeouts_ = nullptr;
  std::uint16_t* map_ = nullptr;  // "Particle Map"
  Particle* particles_ = nullptr;
  Particle* head_ = nullptr;
  VEXL::RenderMethod* method_ = nullptr;
  VEXL::DrawArray* array_ = nullptr;
  Shared* shared_ = nullptr;
  std::uint16_t* indexList_ = nullptr;  // "ParticleSystemExtension::mIndexList"
  void* vertices_ = nullptr;
  VEXL::TAR* texture_ = nullptr;
  VEXL::Matrix4 matrix_;
  std::int32_t mode_;
};

class ParticleSystem : public ParticleSystemExtension {
 public:
  explicit ParticleSystem(std::int32_t mode = 0) : ParticleSystemExtension(mode) {}
  std::int32_t Spawn(float lifetime) { return Emit(lifetime); }
  void Advance(float dt) { Step(dt); }
};
