/*
 * Runs a stadium's particle effects from an effect file: the first half checks and decodes the
 * file, the second turns its placed records into emitters that feed seven particle groups. The
 * state is shared in `g`. A file must be set before RMPARTICLES_init, which validates it, fills
 * the random tables, then builds texture, groups and emitters in that order. Each frame
 * RMPARTICLES_renderPass advances the particles, lets the emitters spawn in pass 1, and draws.
 * Particles point back to their emitter's state, so an emitter may go only after `orphan` has cut
 * those links or when nothing will advance them again.
 */
#include "scene/effects/particles.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <strings.h>
#include <vector>

#include "gfx/geoprimstate.h"
#include "gfx/particle.h"
#include "gfx/shape.h"
#include "gfx/tar.h"
#include "match/matchevent.h"
#include "match/rules.h"
#include "platform/asynchloader.h"
#include "platform/calllog.h"
#include "platform/config.h"
#include "platform/containers.h"
#include "platform/crtrand.h"
#include "platform/print.h"
#include "platform/vecmath.h"
#include "scene/core/scene_services.h"
#include "scene/core/scenevars.h"
#include "scene/core/sgr.h"

namespace Effects {

namespace {

// Assembled byte by byte, so neither the alignment of p nor the byte order of the machine matters.
std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
float leFloat(const std::uint8_t* p) {
  const std::uint32_t bits = le32(p);
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}
void put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void putFloat(std::uint8_t* p, float f) {
  std::uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  put32(p, bits);
}

// Every float field of the definition with its offset, in file order (the
// integer and byte fields are coded apart).
template <typename F>
void eachFloat(FumeLayerDef& d, F&& f) {
  // Decoder and encoder both walk this list, so an offset changed here changes for both. Keys
  // interleave time and colour: key 2 has its time at 80 and its four colour bytes at 84, which
  // the callers copy themselves.
  f(4, d.lifetime), f(8, d.duration), f(12, d.speed);
  for (int i = 0; i < 3; ++i) f(16 + 4 * i, d.acceleration[i]);
  f(28, d.spreadZ), f(32, d.spreadX), f(36, d.startSize), f(40, d.endSize), f(44, d.angleOffset), f(48, d.spin);
  for (int k = 0; k < 10; ++k) f(64 + 8 * k, d.keys[k].time);
  f(144, d.lifetimeVariation), f(148, d.speedVariation), f(152, d.spinVariation), f(156, d.brightnessVariation);
  f(160, d.angleVariation), f(164, d.windVariation);
  for (int i = 0; i < 3; ++i) f(168 + 4 * i, d.spawnOffset[i]);
  f(180, d.spawnProbability), f(184, d.glareSize), f(188, d.glareSizeThreshold), f(192, d.glareCount);
  f(196, d.glareCountThreshold);
  for (int k = 0; k < FME_MAX_FRAMES; ++k) f(204 + 12 * k, d.frames[k].u), f(208 + 12 * k, d.frames[k].v), f(212 + 12 * k, d.frames[k].extent);
  for (int i = 0; i < 3; ++i) f(264 + 4 * i, d.wind[i]);
}

// The child node or entry of the id, null when there is none.
void* entryOf(void* node, std::uint32_t id) {
  // CHUNK_findChild answers a miss with the address just past the last record, child nodes and
  // entries counted together; that address is turned into null here.
  void* end = static_cast<std::uint8_t*>(CHUNK_firstChild(node)) +
              (std::size_t{CHUNK_nodeCount(node)} + CHUNK_entryCount(node)) * CHUNK_RECORD_SIZE;
  void* e = CHUNK_findChild(node, id);
  return e == end ? nullptr : e;
}

struct Span {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
};

// An entry's data inside the block, or an empty span.
Span spanOf(void* node, std::uint32_t id, const std::uint8_t* lo, std::size_t blockSize) {
  void* e = entryOf(node, id);
  if (!e) return {};
  const auto* d = static_cast<const std::uint8_t*>(CHUNK_entryData(e));
  const std::size_t n = CHUNK_entryCount(e);
  // The size is compared with what remains after the offset, so no sum can overflow. In a block of
  // 1000 bytes, an entry at 900 with 120 bytes is refused because only 100 remain.
  if (!d || d < lo || static_cast<std::size_t>(d - lo) > blockSize || n > blockSize - static_cast<std::size_t>(d - lo))
    return {};
  return {d, n};
}

}  // namespace

// Reads up to offset 276 without checking, so p must point to a whole layer record; FME_prepare
// has tested that size for a file's layers.
FumeLayerDef FME_decodeLayer(const std::uint8_t* p) {
  FumeLayerDef d{};
  d.flags = le32(p);
  d.type = static_cast<std::int32_t>(le32(p + 52));
  d.population = static_cast<std::int32_t>(le32(p + 56));
  d.keyCount = static_cast<std::int32_t>(le32(p + 60));
  for (int k = 0; k < 10; ++k) std::memcpy(d.keys[k].rgba, p + 68 + 8 * k, 4);
  d.frameCount = static_cast<std::int32_t>(le32(p + 200));
  d.windOn = p[276];
  eachFloat(d, [p](std::size_t at, float& v) { v = leFloat(p + at); });
  return d;
}

void FME_encodeLayer(const FumeLayerDef& def, std::uint8_t* out) {
  // Zeroed first, so bytes that belong to no field have a fixed value and equal definitions give
  // equal records.
  std::memset(out, 0, FME_LAYER_BYTES);
  // eachFloat takes a changeable definition, so the walk runs over a copy of the const one.
  FumeLayerDef d = def;
  put32(out, d.flags);
  put32(out + 52, static_cast<std::uint32_t>(d.type));
  put32(out + 56, static_cast<std::uint32_t>(d.population));
  put32(out + 60, static_cast<std::uint32_t>(d.keyCount));
  for (int k = 0; k < 10; ++k) std::memcpy(out + 68 + 8 * k, d.keys[k].rgba, 4);
  put32(out + 200, static_cast<std::uint32_t>(d.frameCount));
  out[276] = d.windOn;
  eachFloat(d, [out](std::size_t at, float& v) { putFloat(out + at, v); });
}

bool FME_prepare(void* block, std::size_t size, char* fault, std::size_t faultSize) {
  const auto fail = [&](const char* what, long index = -1) {
    if (fault && faultSize) {
      if (index >= 0) std::snprintf(fault, faultSize, "%s %ld", what, index);
      else std::snprintf(fault, faultSize, "%s", what);
    }
    return false;
  };
  const auto* lo = static_cast<const std::uint8_t*>(block);
  // Relocation rewrites the block in place, so this function should run once per block;
  // RMPARTICLES_init keeps `prepared` for that. Everything below relies on the relocated tree.
  if (!block || size < CHUNK_RECORD_SIZE || size > 0xFFFFFFFFu || !CHUNK_relocateChecked(block, block, size))
    return fail("chunk tree");
  void* root = block;
  if (entryOf(root, FME_TEXR)) {
    const Span t = spanOf(root, FME_TEXR, lo, size);
    // loadTexture later uses the value at offset 20 as an offset into this data, so the entry must
    // hold that field and the offset must fall inside it.
    if (t.size < 24 || !SHAPE_validateArchive(t.data, t.size) || le32(t.data + 20) >= t.size) return fail("TEXR");
  } else if (entryOf(root, FME_TEXN) && spanOf(root, FME_TEXN, lo, size).size < 4) {
    return fail("TEXN");
  }
  // Emitter records are numbered without gaps: the first missing number ends the search, as it
  // does in placeEmitters, so later ones are neither checked nor placed.
  for (std::uint32_t n = 0; n < 0x10000u; ++n) {
    if (!entryOf(root, fmeEmitterTag(n))) break;
    const Span e = spanOf(root, fmeEmitterTag(n), lo, size);
    if (e.size < FME_EMITTER_BYTES) return fail("EM size", static_cast<long>(n));
    // The name is later read as a C string, so its terminator must lie within the first 32 bytes;
    // the position starts right behind them.
    if (!std::memchr(e.data, 0, 32)) return fail("EM name", static_cast<long>(n));
  }
  auto* first = static_cast<std::uint8_t*>(CHUNK_firstChild(root));
  for (std::uint32_t i = 0; i < CHUNK_nodeCount(root); ++i) {
    void* layer = first + std::size_t{i} * CHUNK_RECORD_SIZE;
    const Span name = spanOf(layer, FME_NAME, lo, size);
    if (!name.data || !std::memchr(name.data, 0, name.size)) return fail("layer Name", i);
    const Span data = spanOf(layer, FME_DATA, lo, size);
    if (data.size < FME_LAYER_BYTES) return fail("layer DATA", i);
    const Span mesh = spanOf(layer, FME_MESH, lo, size);
    if (mesh.size < 4) return fail("layer MESH", i);
    const float count = leFloat(mesh.data);
    // The negated comparison also refuses a NaN count.
    if (!(count >= 0.0f) || count > static_cast<float>(FME_MAX_SPAWN_POINTS)) return fail("layer MESH count", i);
    // The count is a float and may have a fraction, so it is rounded up: 2.5 needs 3 points of 12
    // bytes, with the leading count 40 bytes in all.
    if (std::ceil(count) * 12.0 > static_cast<double>(mesh.size - 4)) return fail("layer MESH points", i);
  }
  return true;
}

}  // namespace Effects

using Effects::FumeLayerDef;

// --- The module ------------------------------------------------------------------------------------------------

namespace {

constexpr int kGroups = 7;
constexpr int kWarmUp = 50;
// Every simulation step has this fixed length; the real time between frames is not measured here.
constexpr float kStep = static_cast<float>(1.0 / 59.94);
constexpr int kFlashSlots = 4;
constexpr int kFlashPoints = 200;
constexpr int kFlareNames = 3;
constexpr int kCacheSlots = 10;

struct Group;

// One emitter's emission state (the layer's own copy and the caches).
struct EmissionState {
  std::vector<float> points;  // x, y, z triples in the world
  float count = 0.0f;         // the spawn-point count as the file gives it
  // Points to the orientation of the emitter that holds this state. The emitters live behind
  // unique_ptr, so the address stays good when the list is rebuilt.
  const Mat4* orientation = nullptr;
  float camera[3] = {}, direction[3] = {};
  FumeLayerDef def{};
  Group* group = nullptr;
  // A value without random variation is computed for the first particle and reused after that;
  // each flag says that its stored value is ready.
  bool velocityCached = false, coloursCached = false, angleCached = false, spinCached = false;
  float velocity[3] = {};
  std::uint32_t start = 0, end = 0;
  float angle = 0.0f, spin = 0.0f;
  // The fraction of a particle left over by the last emission count, added to the next one.
  float carry = 0.0f;
  bool lens = false;
};

struct Emitter {
  EmissionState state;
  Mat4 orientation{};
  bool active = true;
  char name[32] = {};
  Group* group = nullptr;
  int groupNumber = 0;
  // Counted in steps: 0 emits without end, a positive value counts down while emitting, a value
  // below -1 counts up without emitting, and -1 has the emitter removed.
  std::int32_t duration = 0;
};

struct Descriptor {
  VEXL::GeoPrimState* state;
  std::int32_t listMode;
  std::uint32_t capacity;
};

struct CacheSlot {
  ParticleSystem* system = nullptr;
  const Descriptor* descriptor = nullptr;
  // Counts users beyond the first, so 0 still means one user; release deletes the system only from
  // there.
  std::int32_t uses = 0;
};

struct Group {
  const Descriptor* descriptor = nullptr;
  ParticleSystem* system = nullptr;
};

struct FlashSlot {
  // Points into the definition inside an emitter, while `probability` keeps the value from the
  // file so that levels can be applied again and again.
  FumeLayerDef* def = nullptr;
  float probability = 0.0f;
};

struct Module {
  std::vector<std::unique_ptr<Emitter>> emitters;
  std::unique_ptr<Group> groups[kGroups];
  VEXL::TAR* texture = nullptr;
  void* file = nullptr;
  std::int32_t fileSize = 0;
  bool prepared = false;
  // Decides who frees the buffer: true only for one delivered by the asynchronous loader.
  bool loaderFile = false;  // the loader's buffer, released with the module
  CacheSlot cache[kCacheSlots];
  std::int32_t warmUp = 0;
  bool warmed = false;
  bool updates = true, pass1All = false, pass2 = true, group2 = true;
  float nearFade = 1000.0f, farFade = 1200.0f, fadeSpan = 200.0f;
  float sizeBoost = 1.0f;
  // The strongest facing factor since the current pass began; lens emitters use it in place of one
  // of their own.
  float glareMax = 0.0f;
  std::int32_t moved = 0;
  std::int32_t drawnGroups = 0;
  std::int32_t drawnInFrame = 0;  // the groups drawn in the frame below, by either pass
  // The starting value has all bits set, so that before the first draw the notes do not pass for
  // those of an early frame.
  std::uint32_t notesFrame = 0xFFFFFFFFu;
  FlashSlot flashes[kFlashSlots];
  std::int32_t flashCount = 0;
  char flareNames[kFlareNames][32] = {};
  std::int32_t flareCount = 0;
  std::int32_t restart = 0;
  float signedTable[1000] = {}, unitTable[1000] = {};
  int signedIndex = 0, unitIndex = 0;
  float camera[3] = {}, direction[3] = {};
  bool haveCamera = false;
};

Module g;
CrtRand g_generator;
std::int32_t (*g_situation)() = nullptr;

// The five render records: state 1, its twin for group 2, state 2, its twin
// for group 4, state 3.
VEXL::GeoPrimState g_states[5];
// Group n uses entry n - 1, and a descriptor's address is also its key in the cache. Groups 1 and
// 5, and 3 and 6, share a render state but differ in list mode or capacity.
const Descriptor kDescriptors[kGroups] = {
    {&g_states[0], 1, 300}, {&g_states[1], 1, 300}, {&g_states[2], 0, 100}, {&g_states[3], 0, 100},
    {&g_states[0], 0, 100}, {&g_states[2], 0, 500}, {&g_states[4], 0, 300},
};

// The five states differ only in depth test and blend mode. None writes depth, so particles do not
// hide one another through the depth buffer.
void setState(VEXL::GeoPrimState& s, std::int32_t depth, std::int32_t blend) {
  s.SetTransparencyMethod(1);
  s.SetAlphaTestEnable(0);
  s.SetAlphaCompareValue(0);
  s.SetTextureEnable(1);
  s.SetZWriteEnable(0);
  s.SetDepthTestMethod(depth);
  s.SetAlphaBlendMode(blend);
}

// With base 10, variation 0.2 and a draw of -0.5 the result is 9. A variation of 0 takes no number
// from the table, so it does not shift the sequence for later callers.
float varied(float base, float variation) { return variation > 0.0f ? base + FXRAND_signed() * base * variation : base; }

bool startsWith(const char* name, const char* prefix) { return strncasecmp(name, prefix, std::strlen(prefix)) == 0; }

// Groups are numbered from 1. The number is not checked, and the result is null for a group whose
// system could not be made.
Group* group(int number) { return g.groups[number - 1].get(); }

ParticleSystem* acquire(const Descriptor* d);
void release(const Descriptor* d);

void moveParticles(Particle* in, Particle*, std::int32_t count, ParticleSystemExtension* system) {
  const float dt = system->StepLength();
  for (std::int32_t i = 0; i < count; ++i) {
    Particle& p = in[i];
    // A particle without owner has lost its emitter, and with it the definition read below; it is
    // left where it is.
    if (!p.owner) continue;
    const FumeLayerDef& d = static_cast<const EmissionState*>(p.owner)->def;
    float a[3] = {d.acceleration[0], d.acceleration[1], d.acceleration[2]};
    if (d.windOn == 1)
      for (int k = 0; k < 3; ++k) a[k] += d.wind[k] * (1.0f + d.windVariation * FXRAND_signed());
    if (a[0] != 0.0f || a[1] != 0.0f || a[2] != 0.0f)
      for (int k = 0; k < 3; ++k) p.velocity[k] += a[k] * dt;
    // The velocity has already been updated, so this step's acceleration counts in this step's
    // movement.
    for (int k = 0; k < 3; ++k) p.position[k] += p.velocity[k] * dt;
    p.angle += p.spin * dt;
    ++g.moved;
  }
}

float neverAgain(Particle*, ParticleSystemExtension*) { return 0.0f; }

ParticleSystem* acquire(const Descriptor* d) {
  // A system already made for this descriptor is shared; otherwise the next loop fills a free
  // slot. Null comes back when no slot is free or the allocation fails, and the caller then goes
  // without that group.
  for (CacheSlot& s : g.cache)
    if (s.descriptor == d) {
      ++s.uses;
      return s.system;
    }
  for (CacheSlot& s : g.cache) {
    if (s.descriptor) continue;
    auto* system = new ParticleSystem(d->listMode);
    if (!system->Allocate(d->capacity)) {
      delete system;
      return nullptr;
    }
    system->SetUpdateFunction(moveParticles);
    system->SetExpiryFunction(neverAgain);
    system->SystemMatrix().SetIdentity();
    s.descriptor = d;
    s.system = system;
    return system;
  }
  return nullptr;
}

void release(const Descriptor* d) {
  for (CacheSlot& s : g.cache) {
    if (s.descriptor != d) continue;
    if (s.uses > 0) {
      --s.uses;
    } else {
      delete s.system;
      s = CacheSlot{};
    }
    return;
  }
}

void createGroups() {
  setState(g_states[0], 8, 2);
  setState(g_states[1], 8, 2);
  setState(g_states[2], 4, 2);
  setState(g_states[3], 4, 2);
  setState(g_states[4], 8, 1);
  for (int i = 0; i < kGroups; ++i) {
    // Groups survive a second RMPARTICLES_init: an existing one is kept, so its system is not
    // acquired twice.
    if (g.groups[i]) continue;
    auto made = std::make_unique<Group>();
    made->descriptor = &kDescriptors[i];
    made->system = acquire(made->descriptor);
    if (!made->system) continue;
    made->system->SetState(*made->descriptor->state);
    // The texture is handed over only here, which is why loadTexture has to run before this
    // function.
    made->system->SetTexture(g.texture);
    g.groups[i] = std::move(made);
  }
}

void loadTexture() {
  void* root = g.file;
  void* e = Effects::entryOf(root, Effects::FME_TEXR);
  if (!e) {
    // A named texture needs a bank of them, which this game does not have.
    PRINT_print(PRINT_GRAPHICS, "RMPARTICLES: the effect file has no texture; particles are drawn untextured\n");
    return;
  }
  auto* data = static_cast<std::uint8_t*>(CHUNK_entryData(e));
  // The runtime picture starts at the offset stored at byte 20 of the archive. Without an
  // initialised renderer no texture is made and the groups get null.
  if (SGR_isInitialised()) g.texture = VEXL::TAR::CreateRuntime(data + Effects::le32(data + 20));
}

// Builds the emitter of a placed-emitter record; nothing for a name without a
// layer, a layer kept from placing or of an unknown type.
void createEmitter(const char* name, const float position[3], const float rotation[3]) {
  void* root = g.file;
  auto* first = static_cast<std::uint8_t*>(CHUNK_firstChild(root));
  void* layer = nullptr;
  // The first layer whose name matches, ignoring case, wins. The entries are used without null
  // tests because FME_prepare has refused files in which a layer lacks one.
  for (std::uint32_t i = 0; i < CHUNK_nodeCount(root) && !layer; ++i) {
    void* node = first + std::size_t{i} * CHUNK_RECORD_SIZE;
    const auto* layerName = static_cast<const char*>(CHUNK_entryData(Effects::entryOf(node, Effects::FME_NAME)));
    if (strcasecmp(layerName, name) == 0) layer = node;
  }
  if (!layer) return;
  const auto* data = static_cast<const std::uint8_t*>(CHUNK_entryData(Effects::entryOf(layer, Effects::FME_DATA)));
  const auto* mesh = static_cast<const std::uint8_t*>(CHUNK_entryData(Effects::entryOf(layer, Effects::FME_MESH)));
  FumeLayerDef def = Effects::FME_decodeLayer(data);
  const float count = Effects::leFloat(mesh);
  // With a count of 0 there may be no point behind it, so none is read.
  const float firstX = count > 0.0f ? Effects::leFloat(mesh + 4) : 0.0f;
  int number = 0;
  switch (def.type) {
    // Type 0 is split by the side of x = 0 on which its first point lands: a point at -20 placed
    // at 500 gives 480 and goes to group 1, a sum of 0 or less to group 2.
    case 0: number = firstX + position[0] > 0.0f ? 1 : 2; break;
    case 1: number = 3; break;
    case 2:
    case 3: number = 7; break;
    case 4: number = 5; break;
    case 5: number = 6; break;
    default:
      PRINT_print(PRINT_GRAPHICS, "RMPARTICLES: layer '%s' has type %d, which no group draws; it is skipped\n", name,
                  static_cast<int>(def.type));
      return;
  }
  if (def.flags & Effects::FME_NOT_PLACED) return;
  if (startsWith(name, "fx_flare")) {
    // Remembered by base name; no emitter is made for a flare.
    if (std::strstr(name, "fx_glow")) return;
    char base[32];
    std::snprintf(base, sizeof base, "%s", name);
    // Cut at the first dot, so "fx_flare1.a" and "fx_flare1.b" count as one flare.
    if (char* dot = std::strchr(base, '.')) *dot = 0;
    for (int i = 0; i < g.flareCount; ++i)
      if (strcasecmp(g.flareNames[i], base) == 0) return;
    if (g.flareCount < kFlareNames) std::snprintf(g.flareNames[g.flareCount++], 32, "%s", base);
    return;
  }
  if (static_cast<int>(g.emitters.size()) >= Effects::FME_MAX_EMITTERS) {
    PRINT_print(PRINT_GRAPHICS, "RMPARTICLES: more than %d placed emitters; '%s' is left out\n",
                Effects::FME_MAX_EMITTERS, name);
    return;
  }
  const bool flash = startsWith(name, "fx_flash");
  // Each flash emitter needs a slot for its base probability, so further ones are left out once
  // the slots are full.
  if (flash && g.flashCount >= kFlashSlots) return;
  auto e = std::make_unique<Emitter>();
  std::snprintf(e->name, sizeof e->name, "%s", name);
  // A flash goes to group 4 whatever group its type chose.
  e->groupNumber = flash ? 4 : number;
  e->group = group(e->groupNumber);
  EmissionState& s = e->state;
  s.group = e->group;
  s.lens = startsWith(name, "fx_lens");
  if (def.frameCount > Effects::FME_MAX_FRAMES || def.frameCount < 0) {
    PRINT_print(PRINT_GRAPHICS, "RMPARTICLES: layer '%s' names %d texture frames; %d are used\n", name,
                static_cast<int>(def.frameCount), def.frameCount < 0 ? 0 : Effects::FME_MAX_FRAMES);
    // Frame indices are drawn from this count, so it must not exceed the number of frames stored.
    def.frameCount = def.frameCount < 0 ? 0 : Effects::FME_MAX_FRAMES;
  }
  def.spinVariation = 0.0f;
  // With one frame or none there is nothing to choose, and initParticle then always uses frame 0.
  if (def.frameCount <= 1) def.flags &= ~Effects::FME_RANDOM_FRAME;
  // Insets each frame by 1/512 on every side: the start moves in by that much and the extent loses
  // twice as much, which keeps sampling off the neighbouring frame.
  for (Effects::FumeFrame& f : def.frames) {
    f.u += 1.0f / 512.0f;
    f.v += 1.0f / 512.0f;
    f.extent -= 1.0f / 256.0f;
  }
  // The start size has to be halved first because the next line subtracts the halved value. Sizes
  // 40 and 100 become 20 and a change of 30, which initParticle adds to each particle's own start
  // size.
  def.startSize *= 0.5f;
  def.endSize = def.endSize * 0.5f - def.startSize;  // the size change
  s.def = def;
  if (flash) {
    // A flash emitter spawns from a list of its own, which starts empty.
    s.points.reserve(kFlashPoints * 3);
    // While the count is 0, emit's loop does not run and the flash spawns nothing.
    s.count = 0.0f;
    e->orientation = Mat4{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
  } else {
    Mat4 o{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    const float turn = 2.0f * 3.14159265358979323846f;
    // The file gives radians and the rotation functions take turns, hence the division by 2 pi.
    MATH_matRotateX(&o, rotation[0] / turn, &o);
    MATH_matRotateY(&o, rotation[1] / turn, &o);
    MATH_matRotateZ(&o, rotation[2] / turn, &o);
    // The position is written after the rotations, so they cannot turn it about the world's
    // origin.
    o.m[3][0] = position[0], o.m[3][1] = position[1], o.m[3][2] = position[2];
    e->orientation = o;
    // Each emitter moves its own copy of the layer's points into the world.
    s.count = count;
    // Rounded up to match emit, whose loop runs while i is below the count: 2.5 visits points 0, 1
    // and 2.
    const auto n = static_cast<std::size_t>(std::ceil(count));
    s.points.resize(n * 3);
    for (std::size_t i = 0; i < n; ++i) {
      Vec3 p{Effects::leFloat(mesh + 4 + 12 * i), Effects::leFloat(mesh + 8 + 12 * i), Effects::leFloat(mesh + 12 + 12 * i)};
      // A single point is only shifted, not rotated; emit then uses it directly as the emitter's
      // origin.
      if (count == 1.0f) {
        p.x += position[0], p.y += position[1], p.z += position[2];
      } else {
        MATH_matTransformPoint(&p, &o, &p);
      }
      s.points[3 * i] = p.x, s.points[3 * i + 1] = p.y, s.points[3 * i + 2] = p.z;
    }
  }
  s.orientation = &e->orientation;
  e->active = true;
  // The fraction is dropped, so a duration below one step becomes 0, which means without end.
  e->duration = static_cast<std::int32_t>(def.duration);
  if (flash) {
    // The unscaled probability is kept here, before any flash level is applied to the definition.
    g.flashes[g.flashCount++] = FlashSlot{&s.def, s.def.spawnProbability};
  }
  g.emitters.push_back(std::move(e));
}

// The placed emitters of the file: at set-up every one but the goal layers
// (the rain layers only while it rains); on a goal the goal layers alone.
void placeEmitters(bool goal) {
  void* root = g.file;
  for (std::uint32_t n = 0; n < 0x10000u; ++n) {
    void* e = Effects::entryOf(root, Effects::fmeEmitterTag(n));
    if (!e) break;
    const auto* d = static_cast<const std::uint8_t*>(CHUNK_entryData(e));
    const char* name = reinterpret_cast<const char*>(d);
    // Keeps exactly one of the two sets: goal layers when `goal` is true, the others when it is
    // false.
    if (startsWith(name, Effects::FME_GOAL_PREFIX) != goal) continue;
    if (startsWith(name, Effects::FME_RAIN_PREFIX) && g_sceneVars.general.bRaining == 0) continue;
    const float position[3] = {Effects::leFloat(d + 32), Effects::leFloat(d + 36), Effects::leFloat(d + 40)};
    const float rotation[3] = {Effects::leFloat(d + 44), Effects::leFloat(d + 48), Effects::leFloat(d + 52)};
    createEmitter(reinterpret_cast<const char*>(d), position, rotation);
  }
}

void normalise(float v[3]) {
  // A vector of length 0 is left as it is, which avoids dividing by zero.
  const float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (l > 0.0f)
    for (int k = 0; k < 3; ++k) v[k] /= l;
}

// The match camera's place and line of sight; the last one is kept while
// there is none.
void getCamera() {
  SceneCamera c{};
  if (!SCENE_services().cameraView(&c)) return;
  const float ch = std::cos(c.heading), sh = std::sin(c.heading), cp = std::cos(c.pitch), sp = std::sin(c.pitch);
  for (int k = 0; k < 3; ++k) g.camera[k] = c.eye[k];
  // With heading and pitch 0 this is (0, 0, -1), a view along negative z; a positive pitch raises
  // the line of sight.
  g.direction[0] = -sh * cp, g.direction[1] = sp, g.direction[2] = -ch * cp;
  normalise(g.direction);
  g.haveCamera = true;
}

float viewCosine(const EmissionState& s, const float origin[3]) {
  // The height is left out, so the factor depends on the bearing to the emitter. The direction
  // keeps its full 3D length, so a steeply tilted camera gives a smaller value.
  float v[3] = {origin[0] - s.camera[0], 0.0f, origin[2] - s.camera[2]};
  normalise(v);
  return v[0] * s.direction[0] + v[2] * s.direction[2];
}

float facing(const EmissionState& s, float threshold, const float at[3], float cosine) {
  float c = cosine;
  if (s.def.flags & Effects::FME_GLARE_ALONG_PITCH) {
    float v[3] = {at[0] - s.camera[0], 0.0f, at[2] - s.camera[2]};
    normalise(v);
    // With this flag the camera's own direction does not count: the value is the z part of the
    // horizontal direction from the camera to the point.
    c = v[2];
  }
  const float f = RMPARTICLES_facingFactor(threshold, c);
  // Records the peak for lens emitters, which can see only the factors of emitters handled before
  // them since the pass began.
  if (f > g.glareMax) g.glareMax = f;
  return f;
}

void initParticle(EmissionState& s, Particle& p, const float at[3], float glareSize) {
  const FumeLayerDef& d = s.def;
  p.startSize = g.sizeBoost * glareSize + d.startSize;
  // endSize holds a change rather than a size, so a glare enlarges the particle over its whole
  // life.
  p.endSize = p.startSize + d.endSize;
  const float dx = at[0] - s.camera[0], dy = at[1] - s.camera[1], dz = at[2] - s.camera[2];
  const float fade = RMPARTICLES_distanceFade(std::sqrt(dx * dx + dy * dy + dz * dz));
  std::uint32_t start, end;
  if (s.coloursCached) {
    start = s.start, end = s.end;
  } else {
    RMPARTICLES_colours(d, FXRAND_unit(), &start, &end);
    // Stored before the distance fade, because the fade depends on where each particle is born.
    // Without brightness variation the random number does not affect the colours, so one result
    // serves all.
    if (d.brightnessVariation == 0.0f) s.start = start, s.end = end, s.coloursCached = true;
  }
  if (fade != 1.0f) {
    const auto faded = [fade](std::uint32_t c) {
      // Only the top byte, the alpha, is scaled; the colour itself stays.
      return (c & 0x00FFFFFFu) | static_cast<std::uint32_t>(static_cast<float>(c >> 24) * fade) << 24;
    };
    start = faded(start), end = faded(end);
  }
  p.startColour = start, p.endColour = end;
  p.state = 1;
  int frame = 0;
  if (d.flags & Effects::FME_RANDOM_FRAME) {
    // With 4 frames a draw of 0.6 gives ceil(2.4) = 3 and so frame 2. A draw of 0 gives 0, which
    // the next line keeps at frame 0.
    const auto k = static_cast<int>(std::ceil(FXRAND_unit() * static_cast<float>(d.frameCount)));
    frame = k > 1 ? k - 1 : 0;
  }
  p.u = d.frames[frame].u, p.v = d.frames[frame].v, p.extent = d.frames[frame].extent;
  for (int k = 0; k < 3; ++k) p.position[k] = at[k];
  if (s.angleCached) {
    p.angle = s.angle;
  } else {
    // A turn is 255 units here. An offset of 64 without variation gives 319, which the next line
    // brings back to 64.
    float a = (d.angleVariation > 0.0f ? 255.0f + FXRAND_signed() * d.angleVariation * 255.0f : 255.0f) + d.angleOffset;
    if (a > 255.0f) a -= 255.0f;
    if (a < 0.0f) a += 255.0f;
    p.angle = a;
    if (d.angleVariation == 0.0f) s.angle = a, s.angleCached = true;
  }
  if (!s.spinCached) s.spin = d.spin, s.spinCached = true;
  p.spin = s.spin;
  if (s.velocityCached) {
    for (int k = 0; k < 3; ++k) p.velocity[k] = s.velocity[k];
  } else {
    const float speed = varied(d.speed, d.speedVariation);
    Mat4 r{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    // The spreads are degrees and the functions take turns; each tilt is drawn between minus and
    // plus the spread.
    if (d.spreadX > 0.0f) MATH_matRotateX(&r, FXRAND_signed() * d.spreadX / 360.0f, &r);
    if (d.spreadZ > 0.0f) MATH_matRotateZ(&r, FXRAND_signed() * d.spreadZ / 360.0f, &r);
    Mat4 e = *s.orientation;
    // Only the direction matters for a velocity, so the emitter's position is removed from the
    // copy.
    e.m[3][0] = e.m[3][1] = e.m[3][2] = 0.0f;
    Mat4 re;
    MATH_matMultiply(&r, &e, &re);
    // Particles leave along the emitter's local y axis, tilted by the random spread and then
    // turned by the emitter's orientation.
    const float row[4] = {0.0f, speed, 0.0f, 0.0f};
    float v[4];
    MATH_matTransformRow(row, &re, v);
    for (int k = 0; k < 3; ++k) p.velocity[k] = v[k];
    // Reusable only if neither speed nor direction holds a random part; otherwise every particle
    // needs its own.
    if (d.speedVariation == 0.0f && d.spreadX == 0.0f && d.spreadZ == 0.0f) {
      for (int k = 0; k < 3; ++k) s.velocity[k] = v[k];
      s.velocityCached = true;
    }
  }
  // This link makes moveParticles apply the emitter's forces; `orphan` must clear it before the
  // state is destroyed.
  p.owner = &s;
}

void emit(EmissionState& s) {
  const FumeLayerDef& d = s.def;
  float origin[3];
  // A single point is the origin itself; with any other count the emitter's position stands in for
  // the whole set.
  if (s.count == 1.0f) {
    for (int k = 0; k < 3; ++k) origin[k] = s.points[static_cast<std::size_t>(k)];
  } else {
    for (int k = 0; k < 3; ++k) origin[k] = s.orientation->m[3][k];
  }
  const float cosine = viewCosine(s, origin);
  ParticleSystem* system = s.group ? s.group->system : nullptr;
  for (std::size_t i = 0; static_cast<float>(i) < s.count; ++i) {
    float at[3];
    if (s.count > 1.0f) {
      for (int k = 0; k < 3; ++k) {
        const float offset = d.spawnOffset[k];
        // The random part spans the offset both ways around the offset, so a value of 5 shifts a
        // point by 0 to 10 on that axis, not by -5 to 5.
        at[k] = s.points[3 * i + static_cast<std::size_t>(k)] + (offset + FXRAND_signed() * offset);
      }
    } else {
      for (int k = 0; k < 3; ++k) at[k] = origin[k];
    }
    float extra = 0.0f;
    if (d.glareCount > 0.0f)
      extra = std::trunc((s.lens ? g.glareMax : facing(s, d.glareCountThreshold, at, cosine)) * d.glareCount);
    // The carry belongs to the emitter, not to the point, so a fraction left by one point counts
    // towards the next.
    const std::int32_t n = RMPARTICLES_emissionCount(d, extra, &s.carry);
    const float glareSize =
        d.glareSize > 0.0f ? (s.lens ? g.glareMax : facing(s, d.glareSizeThreshold, at, cosine)) * d.glareSize : 0.0f;
    for (std::int32_t k = 0; k < n; ++k) {
      // The draws stay below 1, so a probability of 1 lets every particle through, while lower
      // ones thin the count out at random.
      if (FXRAND_unit() > d.spawnProbability) continue;
      const float life = varied(d.lifetime, d.lifetimeVariation);
      if (life <= 0.0f) continue;
      const std::int32_t index = system ? system->Spawn(life) : -1;
      // A missing or full system cannot take more, so the rest for this point is given up; each
      // later point tries again.
      if (index < 0) break;
      initParticle(s, system->Particles()[index], at, glareSize);
    }
  }
}

void advanceGroups() {
  static const int kOrder[] = {3, 4, 1, 2, 7, 6, 5};
  for (int i = 0; i < 7; ++i) {
    // The last two places hold groups 6 and 5, which advance only during the warm-up. After it
    // they stand still, and updateEmitters stops their emission by the same test.
    if (i >= 5 && g.warmUp >= kWarmUp) break;
    Group* grp = group(kOrder[i]);
    if (grp && grp->system->LiveCount() > 0) grp->system->Advance(kStep);
  }
}

// Particles outlive their emitter: they keep their place and stop moving.
void orphan(const EmissionState* s) {
  // A null state releases every particle of every group; otherwise only the particles born from
  // that state are released.
  for (const auto& grp : g.groups) {
    if (!grp) continue;
    Particle* p = grp->system->Particles();
    for (std::int32_t i = 0; i < grp->system->LiveCount(); ++i)
      if (!s || p[i].owner == s) p[i].owner = nullptr;
  }
}

void updateEmitters() {
  getCamera();
  std::vector<std::unique_ptr<Emitter>> kept;
  kept.reserve(g.emitters.size());
  for (auto& e : g.emitters) {
    const bool frozen = (e->groupNumber == 5 || e->groupNumber == 6) && g.warmUp >= kWarmUp;
    if (e->active && e->duration >= 0) {
      for (int k = 0; k < 3; ++k) e->state.camera[k] = g.camera[k], e->state.direction[k] = g.direction[k];
      // The camera is refreshed even for a frozen emitter; only the spawning stops.
      if (!frozen) emit(e->state);
    }
    if (e->duration > 0) {
      // When the time is up the emitter stays 199 more steps without emitting, from -200 up to -1.
      // Its live particles keep their owner, and so their movement, for that long.
      if (--e->duration == 0) e->duration = -200;
    } else if (e->duration < -1) {
      ++e->duration;
    }
    // The links must be cut now: the emitter is destroyed when the list is replaced below, and
    // moveParticles would then read freed memory.
    if (e->duration != -1) kept.push_back(std::move(e));
    else orphan(&e->state);
  }
  g.emitters = std::move(kept);
}

bool floodlightGroupDrawn(int number) {
  // Without a query the situation is -1, which none of the tests below matches, so it hides
  // neither group.
  const std::int32_t s = g_situation ? g_situation() : -1;
  const std::int32_t t = SCENE_services().cameraType();
  if (number == 1) return s != 0 && s != 30 && s != 34 && !(s == 3 && g_sceneVars.stadium.nWhichStadium == 2);
  if (!g.group2 || s == 3 || s == 30 || s == 34) return false;
  const bool close = t == 1 || t == 2 || t == 5 || t == 6 || t == 7 || t == 8 || t == 12;
  return !(s == 0 && close);
}

// What a listed frame's picture shows of the particles: each group drawn
// with its live count, and the screen point and birth colour of every
// particle of the flash and glow groups (1 to 4) and the blended group 7
// (rain, a goal's confetti) in front of the camera.
std::string particleNotes() {
  std::string out;
  // Empty unless the last draw belongs to the frame being presented, so old particles are not
  // reported for a frame that drew none.
  if (g.notesFrame != SGR_presentedFrames()) return out;
  char line[96];
  for (int number = 1; number <= kGroups; ++number) {
    if (!(g.drawnInFrame & 1 << (number - 1))) continue;
    ParticleSystem* s = group(number)->system;
    std::snprintf(line, sizeof line, "particles group %d live %d\n", number, static_cast<int>(s->LiveCount()));
    out += line;
    if (number > 4 && number != 7) continue;
    for (std::int32_t i = 0; i < s->LiveCount(); ++i) {
      const Particle& p = s->Particles()[i];
      float screen[4];
      SGR_projectToScreen(p.position, screen, 1);
      // A particle behind the camera has no useful screen point; the negated test skips a NaN
      // depth as well.
      if (!(screen[2] > 0.0f)) continue;
      std::snprintf(line, sizeof line, "particle %d %.1f %.1f size %.1f colour %08x\n", number,
                    static_cast<double>(screen[0]), static_cast<double>(screen[1]), static_cast<double>(p.startSize),
                    static_cast<unsigned>(p.startColour));
      out += line;
    }
  }
  return out;
}

void drawGroups(std::int32_t pass) {
  g.drawnGroups = 0;
  // drawnInFrame gathers both passes of a frame and restarts only when the frame number changes,
  // while drawnGroups covers the latest pass alone.
  if (g.notesFrame != SGR_presentedFrames()) g.drawnInFrame = 0;
  g.notesFrame = SGR_presentedFrames();
  const auto draw = [](int number) {
    Group* grp = group(number);
    if (!grp || grp->system->LiveCount() <= 0) return;
    grp->system->Draw();
    g.drawnGroups |= 1 << (number - 1);
    g.drawnInFrame |= 1 << (number - 1);
  };
  // Normally pass 1 draws group 7 alone and pass 2 the rest. With pass1All set, pass 1 draws all
  // the groups, group 7 last.
  if (pass == 1 && !g.pass1All) {
    draw(7);
    return;
  }
  if (pass == 2 && !g.pass2) return;
  draw(3);
  draw(4);
  if (floodlightGroupDrawn(1)) draw(1);
  if (floodlightGroupDrawn(2)) draw(2);
  draw(6);
  draw(5);
  if (pass == 1) draw(7);
}

void releaseFile() {
  // A block given through RMPARTICLES_setFile stays the caller's and is only forgotten here.
  if (g.file && g.loaderFile) System::AsynchLoader::releaseBuffer(g.file);
  g.file = nullptr;
  g.fileSize = 0;
  g.prepared = false;
}

}  // namespace

CrtRand& FX_generator() { return g_generator; }

void FXRAND_init() {
  // The new seed comes from the generator itself, so the tables depend on how often it has been
  // used before.
  g_generator.seed(static_cast<std::uint32_t>(g_generator.next()));
  for (float& v : g.signedTable) {
    // Each signed entry takes two draws, size and then sign: 16384 followed by 8192 gives 0.5 with
    // 0.25 below one half, so -0.5 is stored.
    const float value = static_cast<float>(g_generator.next()) / 32768.0f;
    v = static_cast<float>(g_generator.next()) / 32768.0f < 0.5f ? -value : value;
  }
  for (float& v : g.unitTable) v = static_cast<float>(g_generator.next()) / 32768.0f;
  g.signedIndex = g.unitIndex = 0;
}

float FXRAND_signed() {
  // The index moves on before the read, so entry 1 is the first used after a fill and entry 0 the
  // thousandth; then the sequence repeats.
  g.signedIndex = (g.signedIndex + 1) % 1000;
  return g.signedTable[g.signedIndex];
}

float FXRAND_unit() {
  g.unitIndex = (g.unitIndex + 1) % 1000;
  return g.unitTable[g.unitIndex];
}

void RMPARTICLES_requestFile() {
  char name[32];
  // Stadium 2 asks for "fx02.fme"; if no such file exists, the current one stays.
  std::snprintf(name, sizeof name, "fx%02d.fme", static_cast<int>(g_sceneVars.stadium.nWhichStadium));
  if (!System::AsynchLoader::exists(name)) return;
  System::AsynchLoader::request("Effects", name, 10, 1024, RMPARTICLES_onFileLoaded, nullptr);
}

void RMPARTICLES_onFileLoaded(void* buffer, std::int32_t size, std::int32_t, void*) {
  if (!buffer) return;
  // Has to run before the fields change, because it reads `loaderFile` to decide whether the old
  // buffer is the loader's. A null delivery has already returned and keeps the old file.
  releaseFile();
  g.file = buffer;
  g.fileSize = size;
  g.prepared = false;
  g.loaderFile = true;
}

void RMPARTICLES_setFile(void* block, std::int32_t size) {
  // The block must stay alive until another file replaces it or the module shuts down, since
  // emitters are still built from it on a goal.
  releaseFile();
  g.file = block;
  g.fileSize = size;
  g.prepared = false;
  g.loaderFile = false;
}

void RMPARTICLES_init() {
  // The groups and their live particles outlast this call but the emitters do not, so the links
  // are cut before the list is cleared.
  orphan(nullptr);
  for (FlashSlot& f : g.flashes) f = FlashSlot{};
  g.flashCount = 0;
  g.flareCount = 0;
  g.emitters.clear();
  g.moved = 0;
  g.warmUp = 0;
  g.updates = g.pass2 = g.group2 = true;
  g.pass1All = false;
  g.warmed = false;
  g.restart = 1;
  g.haveCamera = false;
  if (!g.file) return;
  if (!g.prepared) {
    char fault[96] = {};
    // Done once per file, as the check relocates the block in place. A refused file is let go,
    // which leaves the module without emitters.
    if (g.fileSize <= 0 ||
        !Effects::FME_prepare(g.file, static_cast<std::size_t>(g.fileSize), fault, sizeof fault)) {
      PRINT_print(PRINT_GRAPHICS, "RMPARTICLES: the effect file is refused: %s\n", fault);
      releaseFile();
      return;
    }
    g.prepared = true;
  }
  // The order matters from here: groups take the texture as they are made, and emitters look up
  // their group when they are placed.
  FXRAND_init();
  if (!g.texture) loadTexture();
  createGroups();
  placeEmitters(false);
  if (!MATCHEVENT_register(EVENT_GOAL, 0, RMPARTICLES_onGoal))
    PRINT_print(PRINT_GRAPHICS, "RMPARTICLES: no room for the goal listener; goals throw no confetti\n");
  if (SGR_isInitialised()) SGR_addShotNotes(particleNotes);
  RMPARTICLES_setFadeDistances(1000.0f, 1200.0f);
  g.sizeBoost = 1.0f;
}

void FUME_initMatch() {
  calllog::record("FUME_initMatch");
  RMPARTICLES_init();
}

void RMPARTICLES_renderPass(std::int32_t pass) {
  // Without emitters nothing is advanced or drawn, including particles that are still alive.
  if (g.emitters.empty()) return;
  g.moved = 0;
  g.glareMax = 0.0f;
  if (pass == 1) {
    // The first pass 1 runs 50 steps at once, so the effects appear already developed; after that
    // each pass 1 runs one.
    const int steps = g.warmed ? 1 : kWarmUp;
    for (int i = 0; i < steps; ++i) {
      advanceGroups();
      updateEmitters();
    }
    // Set only after the loop, since reaching kWarmUp earlier would freeze groups 5 and 6 before
    // their warm-up was complete.
    if (!g.warmed) g.warmUp = kWarmUp, g.warmed = true;
  }
  drawGroups(pass);
  // Counts passes rather than frames, so pass 2 raises it as well.
  g.warmUp = g.updates ? g.warmUp + 1 : 0;
}

void RMPARTICLES_celebrate() {
  // placeEmitters reads the entries without checking them, so the file must have passed
  // FME_prepare.
  if (!g.file || !g.prepared) return;
  placeEmitters(true);
}

void RMPARTICLES_onGoal(int, const void*) { RMPARTICLES_celebrate(); }

void RMPARTICLES_setFlashLevel(float level) {
  // Scales the stored base, not the current value, so calls do not add up: a base of 0.4 at level
  // 0.5 gives 0.2, and level 1 brings back 0.4.
  for (int i = 0; i < g.flashCount; ++i) g.flashes[i].def->spawnProbability = g.flashes[i].probability * level;
}

void RMPARTICLES_enablePass1Layers(std::int32_t on) { g.pass1All = on != 0; }
void RMPARTICLES_enablePass2(std::int32_t on) { g.pass2 = on != 0; }
std::int32_t RMPARTICLES_pass1Layers() { return g.pass1All ? 1 : 0; }
std::int32_t RMPARTICLES_pass2() { return g.pass2 ? 1 : 0; }
void RMPARTICLES_setRestartFlag(std::int32_t flag) { g.restart = flag; }
void RMPARTICLES_setCameraSituationQuery(std::int32_t (*situation)()) { g_situation = situation; }

void RMPARTICLES_setFadeDistances(float nearDistance, float farDistance) {
  // Equal, reversed or NaN distances are ignored and the old ones kept, so fadeSpan, a divisor in
  // RMPARTICLES_distanceFade, stays above 0.
  if (!(farDistance > nearDistance)) return;
  g.nearFade = nearDistance;
  g.farFade = farDistance;
  g.fadeSpan = farDistance - nearDistance;
}

void RMPARTICLES_shutdown() {
  for (FlashSlot& f : g.flashes) f = FlashSlot{};
  g.flashCount = 0;
  g.flareCount = 0;
  g.emitters.clear();
  for (auto& grp : g.groups) {
    // The system is released through its descriptor before the group goes; the texture is
    // destroyed only once no group is left to use it.
    if (grp) release(grp->descriptor);
    grp.reset();
  }
  if (g.texture) VEXL::TAR::DestroyRuntime(g.texture);
  g.texture = nullptr;
  releaseFile();
}

RmParticlesStats RMPARTICLES_stats() {
  RmParticlesStats s{};
  s.emitters = static_cast<std::int32_t>(g.emitters.size());
  s.warmUp = g.warmUp;
  s.warmed = g.warmed;
  for (int i = 0; i < kGroups; ++i) s.live[i] = g.groups[i] ? g.groups[i]->system->LiveCount() : 0;
  s.moved = g.moved;
  s.drawnGroups = g.drawnGroups;
  return s;
}

float RMPARTICLES_facingFactor(float threshold, float cosine) {
  // The extra 0.0001 keeps t above 0 at a threshold of 1. Threshold 0.5 and cosine 0.9 give t =
  // 0.5001 and m = 0.1, so a factor of about 0.8; a cosine of 1 gives 1. The sign of the cosine
  // does not matter.
  const float c = std::fabs(cosine), t = 1.0001f - threshold, m = 1.0f - c;
  return t > m ? (t - m) / t : 0.0f;
}

std::int32_t RMPARTICLES_emissionCount(const FumeLayerDef& d, float extra, float* carry) {
  if (d.flags & Effects::FME_ONE_PER_STEP) {
    *carry = 0.0f;
    return 1;
  }
  // Replaces a whole population once per lifetime at 60 steps a second. With 100 particles and 2
  // seconds the rate is 0.83: the first step emits 0 and carries 0.83, the second reaches 1.67,
  // emits 1 and carries 0.67.
  float r = d.lifetime > 0.0f ? (static_cast<float>(d.population) + extra) / d.lifetime / 60.0f : 0.0f;
  r += *carry;
  const float n = std::trunc(r);
  *carry = r - n;
  return static_cast<std::int32_t>(n);
}

float RMPARTICLES_distanceFade(float distance) {
  if (g.farFade <= 0.0f) return 1.0f;
  // Particles close to the camera are invisible and become solid further away: with 1000 and 1200,
  // a distance of 1100 gives 0.5.
  if (distance < g.nearFade) return 0.0f;
  if (distance - g.nearFade < g.fadeSpan) return (distance - g.nearFade) / g.fadeSpan;
  return 1.0f;
}

void RMPARTICLES_colours(const FumeLayerDef& d, float u, std::uint32_t* start, std::uint32_t* end) {
  // With u = 0.5 and a variation of 0.5 the level is 191, and a channel of 255 becomes 255 * 191 /
  // 256 = 190. The random part can only darken, and even the full level of 255 turns 255 into 254.
  const float level = std::trunc((1.0f - u * d.brightnessVariation) * 255.0f);
  const auto b = static_cast<std::uint32_t>(level > 0.0f ? (level < 255.0f ? level : 255.0f) : 0.0f);
  const auto pack = [b](const std::uint8_t rgba[4]) {
    const auto c = [&](int i) { return (static_cast<std::uint32_t>(rgba[i]) * b >> 8) & 0xFFu; };
    // The file's r, g, b, a bytes are packed as 0xAARRGGBB. The alpha is scaled by the same level
    // as the colour.
    return c(3) << 24 | c(0) << 16 | c(1) << 8 | c(2);
  };
  *start = pack(d.keys[0].rgba);
  *end = pack(d.keys[1].rgba);
}

const Particle* RMPARTICLES_groupParticles(int number, std::int32_t* count) {
  *count = 0;
  if (number < 1 || number > kGroups || !g.groups[number - 1]) return nullptr;
  ParticleSystem* s = g.groups[number - 1]->system;
  *count = s->LiveCount();
  // The pointer leads to the group's own live array, not to a copy, and is null when nothing is
  // alive.
  return *count > 0 ? s->Particles() : nullptr;
}
