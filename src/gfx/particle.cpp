/*
 * Runs a fixed pool of timed particles and turns the live ones into quads. The constructor
 * prepares the drawing side and Init the pool, so Emit returns -1 until Init has succeeded. Emit
 * pairs the next array entry with a free timeout node, which waits in the bucket of its expiry
 * tick until Step finds it due and either renews the particle or calls Kill. Particle and node
 * name each other by index, through timeout and map_, and both links must change together whenever
 * a particle moves. Draw reads the clock and array as Step left them and refills one vertex buffer
 * for each batch.
 */
#include "gfx/particle.h"

#include <cmath>
#include <cstring>
#include <new>

#include "gfx/display.h"
#include "gfx/library.h"
#include "gfx/rendermethod.h"
#include "platform/objload.h"
#include "port/addr32.h"

namespace {

// The highest vertex number, 4 * 2730 - 1 = 10,919, fits the 16-bit index list.
constexpr std::uint32_t kVertices = 4 * ParticleSystemExtension::kBatch;  // 10,920
constexpr std::uint32_t kIndices = 6 * ParticleSystemExtension::kBatch;   // 16,380
constexpr std::uint32_t kSlots = 8;

struct QuadVertex {
  float x, y, z;
  std::uint32_t colour;
  float u, v;
};
static_assert(sizeof(QuadVertex) == 24);

// The sine and cosine of the 256 angle steps, shared by every system.
float g_sin[256], g_cos[256];
bool g_tableBuilt = false;

// (int)(ticks) mod 256, for any float (out of range: 0).
std::uint32_t wheelSlot(float ticks) {
  // Written as a negated range test so that NaN also gives 0; converting such values to an integer
  // would be undefined.
  if (!(ticks > -9.0e15f && ticks < 9.0e15f)) return 0;
  const auto t = static_cast<std::int64_t>(ticks);
  // % keeps the sign of a negative tick, so 256 is added: -1 becomes 255, and 300 becomes 44.
  return static_cast<std::uint32_t>(((t % 256) + 256) % 256);
}

std::uint32_t bucketOf(float expiry) { return wheelSlot(expiry * 60.0f); }

std::uint32_t angleStep(float angle) {
  if (!(angle > -9.0e15f && angle < 9.0e15f)) return 0;
  const auto a = static_cast<std::int64_t>(angle);
  return static_cast<std::uint32_t>(((a % 256) + 256) % 256);
}

std::uint32_t lerpColour(std::uint32_t from, std::uint32_t to, float t) {
  std::uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const float a = static_cast<float>(from >> shift & 0xFF), b = static_cast<float>(to >> shift & 0xFF);
    const float v = a + (b - a) * t;
    const long c = std::lround(v > 255.0f ? 255.0f : (v < 0.0f || v != v ? 0.0f : v));
    out |= static_cast<std::uint32_t>(c) << shift;
  }
  return out;
}

}  // namespace

// Kept in a block of its own because the draw array is handed addresses inside it, which must stay
// put while the array lives.
struct ParticleSystemExtension::Shared {
  VEXL::GeoPrimState state;
  VEXL::Matrix4 identity;
  std::uint32_t geoprim[1 + 2 * kSlots];
};

ParticleSystemExtension::ParticleSystemExtension(std::int32_t mode) : mode_(mode) {
  matrix_.SetIdentity();
  // -1 ends a chain; 0 would name node 0.
  for (std::int32_t& b : buckets_) b = -1;
  void* block = VEXL::Alloc(sizeof(Shared), "ParticleSystemExtension state");
  if (!block) return;
  shared_ = new (block) Shared();
  shared_->identity.SetIdentity();
  VEXL::GeoPrimState& s = shared_->state;
  s.SetPrimitiveType(port::gfx::PT_TRIANGLELIST);
  s.SetTextureEnable(0);
  s.SetAlphaBlendMode(2);
  s.SetTransparencyMethod(1);
  s.SetDepthTestMethod(port::gfx::CMP_ALWAYS);
  indexList_ = static_cast<std::uint16_t*>(VEXL::Alloc(kIndices * 2, "ParticleSystemExtension::mIndexList"));
  vertices_ = VEXL::Alloc(kVertices * sizeof(QuadVertex), "ParticleSystemExtension vertices");
  if (indexList_)
    for (std::uint32_t q = 0; q < kBatch; ++q) {
      const auto b = static_cast<std::uint16_t>(4 * q);
      // The two triangles share the edge between corners 1 and 2 and wind the same way. Quad 1
      // gives 4, 5, 6 and 5, 7, 6.
      const std::uint16_t quad[6] = {b, static_cast<std::uint16_t>(b + 1), static_cast<std::uint16_t>(b + 2),
                                     static_cast<std::uint16_t>(b + 1), static_cast<std::uint16_t>(b + 3),
                                     static_cast<std::uint16_t>(b + 2)};
      std::memcpy(indexList_ + 6 * q, quad, sizeof quad);
    }
  VEXL::RenderMethod* parent = VEXL::RenderMethod::FindRegistered("Particle");
  void* memory = parent ? VEXL::Alloc(sizeof(VEXL::RenderMethod), "ParticleSystemExtension render method") : nullptr;
  // The system draws with its own copy of the registered method; if none is registered, method_
  // stays null and the draw array is never initialised.
  if (memory) method_ = new (memory) VEXL::RenderMethod(*parent);
  void* arrayMemory = VEXL::Alloc(sizeof(VEXL::DrawArray), "ParticleSystemExtension draw array");
  if (arrayMemory) array_ = new (arrayMemory) VEXL::DrawArray();
  if (!method_ || !array_ || !indexList_ || !vertices_) return;
  shared_->geoprim[0] = port::toAddr32(method_);
  if (!array_->Init(shared_->geoprim)) return;
  array_->SetPrimType(port::gfx::PT_TRIANGLELIST);
  array_->SetHeaderParameter("Parameters");
  array_->SetIndexParameter("Indices");
  array_->SetParameter("Indices", indexList_);
  array_->SetParameter("State", &shared_->state);
  array_->SetParameter("ModelMatrix", &shared_->identity);
  // Model and view are both identity because Draw has already brought the vertices into view
  // space; only the projection is left to apply.
  array_->SetParameter("ViewMatrix", &shared_->identity);
  array_->SetParameter("ProjectionMatrix", &VEXL::ViewPort::gpProjectionMatrix);
  array_->SetParameter("InterleavedVertices", vertices_);
  array_->SetParameter("Texture", nullptr);
}

ParticleSystemExtension::~ParticleSystemExtension() {
  // The draw array goes first, while the method, state and buffers it was given still exist.
  if (array_) {
    array_->~DrawArray();
    VEXL::Free(array_, sizeof(VEXL::DrawArray));
  }
  if (method_) {
    method_->Release();
    VEXL::Free(method_, sizeof(VEXL::RenderMethod));
  }
  if (indexList_) VEXL::Free(indexList_, kIndices * 2);
  if (vertices_) VEXL::Free(vertices_, kVertices * sizeof(QuadVertex));
  if (shared_) VEXL::Free(shared_, sizeof(Shared));
  if (timeouts_) VEXL::Free(timeouts_, sizeof(Timeout) * capacity_);
  if (map_) VEXL::Free(map_, sizeof(std::uint16_t) * capacity_);
  if (particles_) VEXL::Free(particles_, sizeof(Particle) * capacity_);
}

bool ParticleSystemExtension::Init(std::uint32_t capacity) {
  // Beyond 65,536 the 16-bit particle map cannot name every particle.
  if (timeouts_ || capacity == 0 || capacity > kMaxCapacity) return false;
  if (!g_tableBuilt) {
    for (int k = 0; k < 256; ++k) {
      // A full turn is 256 steps, so step 64 is 90 degrees.
      const double a = k * 1.40625 * 3.14159265358979323846 / 180.0;
      g_sin[k] = static_cast<float>(std::sin(a));
      g_cos[k] = static_cast<float>(std::cos(a));
    }
    g_tableBuilt = true;
  }
  map_ = static_cast<std::uint16_t*>(VEXL::Alloc(sizeof(std::uint16_t) * capacity, "Particle Map"));
  timeouts_ = static_cast<Timeout*>(VEXL::Alloc(sizeof(Timeout) * capacity, "Particle Timeouts"));
  particles_ = static_cast<Particle*>(VEXL::Alloc(sizeof(Particle) * capacity, "Particles"));
  capacity_ = capacity;
  // All three arrays or none: clearing timeouts_ also lets a later Init try again.
  if (!map_ || !timeouts_ || !particles_) {
    if (map_) VEXL::Free(map_, sizeof(std::uint16_t) * capacity);
    if (timeouts_) VEXL::Free(timeouts_, sizeof(Timeout) * capacity);
    if (particles_) VEXL::Free(particles_, sizeof(Particle) * capacity);
    map_ = nullptr;
    timeouts_ = nullptr;
    particles_ = nullptr;
    capacity_ = 0;
    return false;
  }
  std::memset(map_, 0, sizeof(std::uint16_t) * capacity);
  std::memset(static_cast<void*>(particles_), 0, sizeof(Particle) * capacity);
  // Chains every node into the free list in order; a capacity of 3 gives next values 1, 2, -1.
  for (std::uint32_t n = 0; n < capacity; ++n)
    timeouts_[n] = {-1.0f, n + 1 < capacity ? static_cast<std::int32_t>(n + 1) : -1};
  free_ = 0;
  return true;
}

// Puts the node at the head of its bucket. It must be in no other chain, since its next link is
// overwritten. An expiry of 5.0 seconds is tick 300, bucket 44.
void ParticleSystemExtension::Push(std::uint32_t node) {
  const std::uint32_t b = bucketOf(timeouts_[node].expiry);
  timeouts_[node].next = buckets_[b];
  buckets_[b] = static_cast<std::int32_t>(node);
}

std::uint32_t ParticleSystemExtension::BucketOf(std::uint32_t particle) const {
  return bucketOf(timeouts_[particles_[particle].timeout].expiry);
}

// Takes the entry just past the live ones. Fields not set here, owner and velocity among them,
// keep what an earlier particle left. The returned index holds only until a Kill, which can move
// the last particle into another place.
std::int32_t ParticleSystemExtension::Emit(float lifetime) {
  if (free_ < 0) return -1;
  const auto node = static_cast<std::uint32_t>(free_);
  free_ = timeouts_[node].next;
  timeouts_[node].expiry = time_ + lifetime;
  Push(node);
  const auto n = static_cast<std::uint32_t>(live_);
  map_[node] = static_cast<std::uint16_t>(n);
  Particle& p = particles_[n];
  p.timeout = node;
  p.birth = time_;
  p.inverseLifetime = 1.0f / lifetime;
  p.state = 0;
  p.next = p.previous = nullptr;
  if (mode_ == 1) {
    p.next = head_;
    if (head_) head_->previous = &p;
    head_ = &p;
  }
  ++live_;
  return static_cast<std::int32_t>(n);
}

// Unlinks the particle, fills its place with the last one and frees its node. Unlinking comes
// before the copy: if the last particle is a neighbour, its links are already corrected when it is
// copied.
void ParticleSystemExtension::Kill(std::uint32_t i) {
  Particle& dying = particles_[i];
  const std::uint32_t node = dying.timeout;
  if (mode_ == 1) {
    if (dying.previous)
      dying.previous->next = dying.next;
    else
      head_ = dying.next;
    if (dying.next) dying.next->previous = dying.previous;
  }
  const auto last = static_cast<std::uint32_t>(live_ - 1);
  if (i != last) {
    dying = particles_[last];
    // From here dying is the moved particle, so its node and its list neighbours must be pointed
    // at the new place.
    map_[dying.timeout] = static_cast<std::uint16_t>(i);
    if (mode_ == 1) {
      if (dying.previous)
        dying.previous->next = &dying;
      else
        head_ = &dying;
      if (dying.next) dying.next->previous = &dying;
    }
  }
  --live_;
  timeouts_[node] = {-1.0f, free_};
  free_ = static_cast<std::int32_t>(node);
}

void ParticleSystemExtension::Step(float dt) {
  time_ += dt;
  step_ = dt;
  if (timeouts_) {
    std::uint32_t examine = kBuckets;
    // Scans from wheel_ to the current slot inclusive: wheel_ 254 and slot 3 give (3 + 256 - 254)
    // % 256 + 1 = 6 buckets. A step longer than a full turn visits all 256, because the slot
    // difference cannot count whole turns.
    if (!(dt > 256.0f / 60.0f)) examine = (wheelSlot(time_ * 60.0f) + kBuckets - wheel_) % kBuckets + 1;
    for (std::uint32_t i = 0; i < examine; ++i) {
      const std::uint32_t b = (wheel_ + i) % kBuckets;
      std::int32_t node = buckets_[b];
      // The chain is detached first, so nodes pushed back into this bucket are not met again in
      // the same loop.
      buckets_[b] = -1;
      while (node >= 0) {
        const auto n = static_cast<std::uint32_t>(node);
        // Read before Push or Kill, which both overwrite next.
        node = timeouts_[n].next;
        // A bucket also holds nodes due on later turns, or later within this tick; they go back to
        // wait.
        if (timeouts_[n].expiry > time_) {
          Push(n);
          continue;
        }
        const std::uint32_t index = map_[n];
        Particle copy = particles_[index];
        // Without an expiry function every due particle dies. The function gets a copy, so its
        // edits are dropped unless it returns a positive lifetime.
        const float again = expiry_ ? expiry_(&copy, this) : 0.0f;
        if (again > 0.0f) {
          Particle& p = particles_[index];
          // The owner's changes are kept; the system's own links are not its to change.
          copy.timeout = p.timeout;
          copy.next = p.next;
          copy.previous = p.previous;
          p = copy;
          // Restarting birth sends the size and colour blend back to its start values; the
          // particle keeps its index and list position.
          p.birth = time_;
          p.inverseLifetime = 1.0f / again;
          timeouts_[n].expiry = time_ + again;
          Push(n);
        } else {
          Kill(index);
        }
      }
    }
    // Stays one slot behind the clock, so the current slot, which may hold nodes due later in the
    // same tick, is scanned again next time.
    wheel_ = wheelSlot(time_ * 60.0f - 1.0f);
  }
  // Runs after expiry, so it sees only particles still alive. Input and output are the same array,
  // and the timeout, next and previous fields in it must be left intact.
  if (update_) update_(particles_, particles_, live_, this);
}

const VEXL::GeoPrimState& ParticleSystemExtension::State() const { return shared_->state; }
const void* ParticleSystemExtension::Vertices() const { return vertices_; }

// Replaces the whole state, including the texture switch set by SetTexture, so call SetTexture
// afterwards.
void ParticleSystemExtension::SetState(const VEXL::GeoPrimState& state) {
  if (!shared_) return;
  shared_->state = state;
  if (array_) array_->SetParameter("State", &shared_->state);
}

void ParticleSystemExtension::SetTexture(VEXL::TAR* texture) {
  texture_ = texture;
  if (!shared_) return;
  shared_->state.SetTextureEnable(texture ? 1 : 0);
  if (array_) array_->SetParameter("Texture", texture);
}

// The index pattern is the same for every quad, so a short batch uses the front of the list: 10
// particles draw 40 vertices and 60 indices.
void ParticleSystemExtension::DrawBatch(std::uint32_t particles) {
  array_->SetParameter("InterleavedVertices", vertices_);
  array_->BeginEdit();
  array_->EndEdit();
  array_->Draw(4 * particles, 6 * particles);
}

void ParticleSystemExtension::Draw() {
  const VEXL::Library* library = VEXL::GetLibrary();
  const VEXL::Display* display = library ? library->GetCurrentDisplay() : nullptr;
  const VEXL::ViewPort* viewport = display ? display->GetCurrentViewPort() : nullptr;
  // Drawing needs the active viewport's view ("pViewPort").
  if (!viewport || !viewport->active || !array_ || !vertices_ || live_ <= 0) return;
  // Centres are transformed to view space and corners added there, which keeps the quads facing
  // the camera whatever the system matrix does.
  const VEXL::Matrix4 m = VEXL::Multiply(matrix_, viewport->view);
  auto* out = static_cast<QuadVertex*>(vertices_);
  std::uint32_t inBatch = 0;
  const auto place = [&](const Particle& p) {
    const float t = (time_ - p.birth) * p.inverseLifetime;
    const float h = (p.startSize + (p.endSize - p.startSize) * t) / 2;
    const std::uint32_t colour = lerpColour(p.startColour, p.endColour, t);
    const std::uint32_t k = angleStep(p.angle);
    const float hs = h * g_sin[k], hc = h * g_cos[k];
    const float x = p.position[0], y = p.position[1], z = p.position[2];
    const float px = x * m.m[0][0] + y * m.m[1][0] + z * m.m[2][0] + m.m[3][0];
    const float py = x * m.m[0][1] + y * m.m[1][1] + z * m.m[2][1] + m.m[3][1];
    const float pz = x * m.m[0][2] + y * m.m[1][2] + z * m.m[2][2] + m.m[3][2];
    QuadVertex* q = out + 4 * inBatch;
    // Each corner lies h from the centre. At angle 0 they are top, left, right and bottom, a
    // diamond; at step 32 (45 degrees) the quad is upright, with sides of about 1.41 h.
    q[0] = {px - hs, py + hc, pz, colour, p.u, p.v};
    q[1] = {px - hc, py - hs, pz, colour, p.u, p.v + p.extent};
    q[2] = {px + hc, py + hs, pz, colour, p.u + p.extent, p.v};
    q[3] = {px + hs, py - hc, pz, colour, p.u + p.extent, p.v + p.extent};
    if (++inBatch == kBatch) {
      DrawBatch(inBatch);
      inBatch = 0;
    }
  };
  if (mode_ == 1) {
    for (const Particle* p = head_; p; p = p->next) place(*p);
  } else {
    for (std::int32_t i = 0; i < live_; ++i) place(particles_[i]);
  }
  // Draws the remainder: 3,000 particles make one batch of 2,730 and one of 270.
  if (inBatch) DrawBatch(inBatch);
}
