/*
 * Turns a stream of 32-bit words into an effect: techniques sorted into groups, made of passes,
 * made of state assignments. EFFECT_validate walks the stream and reports the first problem
 * without building anything; ETTObject::Create walks the same layout again with its own bounds
 * checks, builds the records and tries each technique on the device. The first usable technique is
 * then selected for a group. For drawing, GetPassCount applies the technique's own assignments and
 * so belongs before the ApplyPass calls. Device capabilities are kept in a shared copy until
 * EFFECT_forgetCaps drops it.
 */
#include "gfx/effect.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "gfx/buffers.h"
#include "gfx/device.h"
#include "gfx/deviceinfo.h"
#include "gfx/display.h"
#include "gfx/failarchive.h"
#include "gfx/geoprimstate.h"
#include "gfx/library.h"
#include "gfx/pcode.h"
#include "gfx/stageblock.h"
#include "gfx/statecache.h"
#include "gfx/tar.h"
#include "platform/objload.h"

namespace VEXL {

namespace gfx = port::gfx;

namespace {

// A stage block lies in the stream as raw words, so the layout of TextureStageBlock is part of the
// data format.
constexpr std::uint32_t kBlockWords = sizeof(TextureStageBlock) / 4;
constexpr std::uint32_t kStateBytes = sizeof(GeoPrimState);

// Vendor in the high half, device in the low half: 0x1039 and 0x0330 make 0x10390330.
constexpr std::uint32_t card(std::uint32_t vendor, std::uint32_t device) { return vendor << 16 | device; }
constexpr std::uint32_t kNoPixelShaderCard = card(0x1039, 0x0330);
// On these cards techniques are validated with software vertex processing.
constexpr std::uint32_t kSoftwareValidationCards[] = {card(0x1002, 0x4C57), card(0x1002, 0x5157),
                                                      card(0x104A, 0x0010), card(0x10DE, 0x0171),
                                                      card(0x5333, 0x9102), card(0x1039, 0x0330)};

// Stays zero until a device is known, and with zero capabilities the checks below refuse texture
// operations.
gfx::Caps g_caps{};
bool g_haveCaps = false;

std::uint32_t cardId() {
  const DeviceInfo* info = GetDevice();
  // With no device the id is 0, which matches none of the cards listed above.
  return info ? info->cardId : 0;
}

void takeCaps() {
  if (g_haveCaps) return;
  if (const DeviceInfo* info = GetDevice()) {
    g_caps = info->caps;
    g_haveCaps = true;
  }
}

// --- Reading words -------------------------------------------------------------------------

struct Reader {
  const std::uint32_t* words;
  std::uint32_t available;
  std::uint32_t at = 0;
  // Once false it stays false, and later reads yield 0 or null. Callers can therefore read several
  // words and test once.
  bool ok = true;

  // The 64-bit parameter keeps the sum from wrapping: at = 10 with n = 0xFFFFFFFF is correctly
  // found too large.
  bool Has(std::uint64_t n) const { return ok && at + n <= available; }
  std::uint32_t Next() {
    if (!Has(1)) {
      ok = false;
      return 0;
    }
    return words[at++];
  }
  // Returns a pointer into the stream, not a copy. A length of 0 succeeds and moves nothing.
  const std::uint32_t* Take(std::uint64_t n) {
    if (!Has(n)) {
      ok = false;
      return nullptr;
    }
    const std::uint32_t* p = words + at;
    at += static_cast<std::uint32_t>(n);
    return p;
  }
};

struct Problem {
  char* text;
  std::size_t size;
  // Returns false in every case so that a check can report and fail in one statement. Without a
  // buffer the text is dropped, and a long text is cut to the buffer size.
  bool Set(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    if (text && size) {
      va_list args;
      va_start(args, format);
      std::vsnprintf(text, size, format, args);
      va_end(args);
    }
    return false;
  }
};

bool endsWithin(const std::uint32_t* tokens, std::uint32_t n, std::uint32_t end) {
  for (std::uint32_t i = 0; i < n; ++i)
    if (tokens[i] == end) return true;
  return false;
}

// One assignment of a description from a file.
bool checkAssignment(Reader& r, Problem& p, const char* where) {
  // Remembered before the type is read, so that messages give the position where the assignment
  // starts.
  const std::uint32_t at = r.at;
  const std::uint32_t type = r.Next();
  switch (type) {
    case ETT_TEXTURE: {
      const std::uint32_t stage = r.Next(), slot = r.Next();
      // Leaving the switch by break leads to the common message about running past the end.
      if (!r.ok) break;
      if (stage >= TAR::kStages || slot >= TAR::kStages)
        return p.Set("%s: word %u: texture binding of stage %u to slot %u is out of range", where, at, stage, slot);
      return true;
    }
    case ETT_STAGE_BLOCK:
      if (!r.Take(kBlockWords)) break;
      return true;
    case ETT_STATE: {
      const std::uint32_t offset = r.Next();
      r.Next();
      if (!r.ok) break;
      // The value is later copied as four bytes at this offset into GeoPrimState, so it must be
      // aligned and lie inside.
      if (offset % 4 != 0 || offset >= kStateBytes)
        return p.Set("%s: word %u: offset %u is not a field of the geometry state", where, at, offset);
      return true;
    }
    case ETT_VERTEX_SHADER:
    case ETT_PIXEL_SHADER:
    case ETT_VERTEX_FORMAT: {
      const auto n = static_cast<std::int32_t>(r.Next());
      if (!r.ok) break;
      // The length is read as signed; zero or less means that no tokens follow.
      if (n <= 0) return true;
      const std::uint32_t* tokens = r.Take(static_cast<std::uint32_t>(n));
      if (!tokens) break;
      // A vertex format is exempt because it is a plain value, its first token, and not a shader
      // program.
      if (type != ETT_VERTEX_FORMAT && !endsWithin(tokens, static_cast<std::uint32_t>(n), gfx::SHADER_END))
        return p.Set("%s: word %u: shader function without its end token", where, at);
      return true;
    }
    default:
      return p.Set("%s: word %u: unknown state assignment type %u", where, at, type);
  }
  return p.Set("%s: word %u: the assignment runs past the description", where, at);
}

bool checkAssignments(Reader& r, Problem& p, std::uint64_t count, const char* where) {
  // Every assignment takes at least three words.
  if (!r.Has(count * 3)) return p.Set("%s: %llu assignments do not fit the description", where,
                                      static_cast<unsigned long long>(count));
  for (std::uint64_t i = 0; i < count; ++i)
    if (!checkAssignment(r, p, where)) return false;
  return true;
}

// --- Assignments ---------------------------------------------------------------------------

void unbindTextures(std::uint32_t stages) {
  if (!gpDevice) return;
  // The device may report more stages than TAR keeps, so the count is capped.
  for (std::uint32_t s = 0; s < std::min<std::uint32_t>(stages, TAR::kStages); ++s) {
    gpDevice->SetTexture(s, nullptr);
    // The texture was removed directly on the device, so TAR has to be told separately.
    TAR::ForgetStageTexture(s);
  }
}

// Carries out one assignment, for validation and for drawing alike. Geometry fields are merely
// stored in state; the caller has to send them to the device. Textures, stage blocks and shaders
// are set at once.
void apply(const ETTStateAssignment& a, GeoPrimState* state) {
  switch (a.type) {
    case ETT_TEXTURE:
      // The assignment names a slot, and the record found there is bound to the assignment's
      // stage. An empty slot leaves the stage as it was. The stage is written into the shared
      // record itself.
      if (TAR* t = gStageTextures[a.offset & 7]) {
        t->stage = a.stage;
        TAR::Apply(t);
      }
      break;
    case ETT_STAGE_BLOCK: TextureStageBlock::Apply(a.block); break;
    case ETT_STATE:
      if (state && a.offset + 4 <= kStateBytes)
        std::memcpy(reinterpret_cast<std::uint8_t*>(state) + a.offset, &a.value, 4);
      break;
    case ETT_VERTEX_SHADER:
    case ETT_VERTEX_FORMAT:
      // Without a record the current vertex shader stays, whereas a missing pixel shader record
      // below sets handle 0.
      if (a.vertexShader) STATE_setVertexShader(a.vertexShader->handle);
      break;
    case ETT_PIXEL_SHADER:
      STATE_setPixelShader(a.pixelShader ? a.pixelShader->handle : 0);
      break;
    default: break;
  }
}

bool operationSupported(std::uint32_t op) {
  if (op < 1 || op > 26) return false;
  if (!(g_caps.TextureOpCaps & gfx::texOpCap(op))) return false;
  // This operation is accepted only if the device also reports subtraction.
  return op != gfx::TOP_ADDSIGNED2X || (g_caps.TextureOpCaps & gfx::texOpCap(gfx::TOP_SUBTRACT));
}

bool checkStageBlock(const TextureStageBlock* b) {
  // lastStage is an index: a device with 8 blend stages accepts up to 7. A negative value passes,
  // and the loop below then checks no stage.
  if (b->lastStage >= static_cast<std::int32_t>(g_caps.MaxTextureBlendStages)) return false;
  const bool temp = g_caps.PrimitiveMiscCaps & gfx::PMISCCAPS_TSSARGTEMP;
  const bool argument0 =
      g_caps.TextureOpCaps & (gfx::texOpCap(gfx::TOP_MULTIPLYADD) | gfx::texOpCap(gfx::TOP_LERP));
  const std::uint32_t id = cardId();
  const bool noFactor = id >= card(0x1002, 0x5041) && id <= card(0x1002, 0x50FE);
  const std::int32_t last = std::min<std::int32_t>(b->lastStage, kStageCount - 1);
  for (std::int32_t si = 0; si <= last; ++si) {
    const auto s = static_cast<std::uint32_t>(si);
    if (!operationSupported(b->values[COL_COLOROP][s]) || !operationSupported(b->values[COL_ALPHAOP][s]))
      return false;
    for (std::uint32_t col : {COL_COLORARG0, COL_ALPHAARG0}) {
      const std::uint32_t v = b->values[col][s];
      // The third argument matters to the multiply-add and interpolate operations, so a value
      // other than the current colour needs a device with one of them.
      if (v != gfx::TA_CURRENT && !argument0) return false;
      if (v == gfx::TA_TEMP && !temp) return false;
    }
    for (std::uint32_t col : {COL_COLORARG1, COL_COLORARG2, COL_ALPHAARG1, COL_ALPHAARG2}) {
      const std::uint32_t v = b->values[col][s];
      if (v == gfx::TA_TEMP && !temp) return false;
      // Cards in the id range above are refused the constant factor as an argument, whatever their
      // capabilities say.
      if (v == gfx::TA_TFACTOR && noFactor) return false;
    }
    // Writing a stage result anywhere but to the current colour needs the temporary register.
    if (b->values[COL_RESULTARG][s] != gfx::TA_CURRENT && !temp) return false;
  }
  return true;
}

// Values count from 1 and bits from 0, so value 4 tests bit 3, mask 8. The range test keeps the
// shift valid.
bool compareSupported(std::uint32_t v, std::uint32_t caps) { return v >= 1 && v <= 8 && (caps & (1u << (v - 1))); }
bool blendSupported(std::uint32_t v, std::uint32_t caps) { return v >= 1 && v <= 13 && (caps & (1u << (v - 1))); }

bool check(const ETTStateAssignment& a) {
  switch (a.type) {
    case ETT_TEXTURE: return a.stage < g_caps.MaxTextureBlendStages;
    case ETT_STAGE_BLOCK: return checkStageBlock(a.block);
    case ETT_STATE:
      // The offsets are byte positions of fields in GeoPrimState and must be changed together with
      // that struct. Fields not listed are accepted with whatever value they have.
      switch (a.offset) {
        case 16: return compareSupported(a.value, g_caps.ZCmpCaps);
        case 32: return compareSupported(a.value, g_caps.AlphaCmpCaps);
        case 48:
          return (g_caps.PrimitiveMiscCaps & gfx::PMISCCAPS_BLENDOP) && blendSupported(a.value, g_caps.SrcBlendCaps);
        case 52: return blendSupported(a.value, g_caps.SrcBlendCaps);
        case 56: return blendSupported(a.value, g_caps.DestBlendCaps);
        default: return true;
      }
    case ETT_VERTEX_SHADER:
    // A record can be missing because the description had no tokens or because creating it failed;
    // either way the technique becomes invalid.
    case ETT_VERTEX_FORMAT: return a.vertexShader != nullptr;
    case ETT_PIXEL_SHADER: return !a.unsupported && a.pixelShader != nullptr;
    default: return false;
  }
}

// The record a texture assignment binds while passes are validated: one made
// from the library's fallback shape.
alignas(8) std::uint8_t g_testRecord[TAR::kRecordSize];

// Compares the assignments with the capabilities first, then sets the pass up on the device and
// asks the driver. This disturbs device state, which resetAfterTechnique puts right after the
// technique.
bool validatePass(const ETTPass& pass) {
  for (std::uint32_t i = 0; i < pass.count; ++i)
    if (!check(pass.mpStateAssignments[i])) return false;
  if (!gpDevice) return false;
  GeoPrimState state;
  auto* test = reinterpret_cast<TAR*>(g_testRecord);
  TAR::CreateFromShapeShared(test, SHAPE_failShape());
  const std::uint32_t stages = std::min<std::uint32_t>(g_caps.MaxSimultaneousTextures, TAR::kStages);
  // Stages get the test texture before the assignments run, so the driver judges the pass with
  // textures bound.
  for (std::uint32_t s = 0; s < stages; ++s) {
    test->stage = s;
    TAR::Apply(test);
  }
  bool pixelShader = false;
  for (std::uint32_t i = 0; i < pass.count; ++i) {
    const ETTStateAssignment& a = pass.mpStateAssignments[i];
    apply(a, &state);
    if (a.type == ETT_PIXEL_SHADER && a.pixelShader && a.pixelShader->handle) pixelShader = true;
  }
  // The loop has only gathered geometry fields in the local state; this call sends them, so it
  // must come before ValidateDevice.
  GeoPrimState::Apply(&state);
  TAR::Release(test);
  if (pixelShader && cardId() == kNoPixelShaderCard) return false;
  std::uint32_t passes = 0;
  gfx::Status s = gpDevice->ValidateDevice(&passes);
  if (s == gfx::ERR_DEVICELOST) {
    const Library* library = GetLibrary();
    if (Display* display = library ? library->GetCurrentDisplay() : nullptr) display->HandleDeviceLost();
    // Handling the loss may leave no device, so the pointer is tested again before the single
    // retry.
    if (!gpDevice) return false;
    passes = 0;
    s = gpDevice->ValidateDevice(&passes);
  }
  // The driver may accept a setup that needs several passes; here that counts as failure, since a
  // pass is drawn once.
  return s == gfx::OK && passes == 1;
}

bool validateTechnique(const ETTTechnique& t) {
  unbindTextures(g_caps.MaxTextureBlendStages);
  // The technique's own assignments are compared with the capabilities but not applied; only its
  // passes are tried on the device.
  for (std::uint32_t i = 0; i < t.count; ++i)
    if (!check(t.mpStateAssignments[i])) return false;
  unbindTextures(g_caps.MaxTextureBlendStages);
  for (std::uint32_t i = 0; i < t.passCount; ++i)
    if (!validatePass(t.mpPasses[i])) return false;
  return true;
}

// --- Building ------------------------------------------------------------------------------

bool parseAssignment(Reader& r, const std::uint32_t* declaration, ETTStateAssignment* a) {
  *a = {};
  a->type = r.Next();
  switch (a->type) {
    case ETT_TEXTURE:
      a->stage = r.Next();
      // The mask keeps the slot within the eight entries that apply can reach.
      a->offset = r.Next() & 7;
      return r.ok;
    case ETT_STAGE_BLOCK:
      // Points into the caller's description without copying, so the description must outlive the
      // object.
      a->block = reinterpret_cast<const TextureStageBlock*>(r.Take(kBlockWords));
      return r.ok;
    case ETT_STATE:
      a->offset = r.Next();
      a->value = r.Next();
      return r.ok && a->offset % 4 == 0 && a->offset < kStateBytes;
    case ETT_VERTEX_SHADER:
    case ETT_PIXEL_SHADER:
    case ETT_VERTEX_FORMAT: {
      const auto n = static_cast<std::int32_t>(r.Next());
      const std::uint32_t* tokens = n > 0 ? r.Take(static_cast<std::uint32_t>(n)) : nullptr;
      if (!r.ok) return false;
      // A shader record that can't be created stays null and parsing goes on. That rules out this
      // technique in check, while the rest of the effect stays usable.
      if (a->type == ETT_VERTEX_SHADER) {
        if (tokens) a->vertexShader = VertexShaderRecord::Create(declaration, tokens, static_cast<std::uint32_t>(n));
      } else if (a->type == ETT_VERTEX_FORMAT) {
        if (tokens) a->vertexShader = VertexShaderRecord::CreateFvf(tokens[0]);
      } else if (!tokens) {
        a->pixelShader = PixelShaderRecord::Create(nullptr);
      } else if (tokens[0] > g_caps.PixelShaderVersion || cardId() == kNoPixelShaderCard) {
        a->unsupported = 1;
      } else {
        a->pixelShader = PixelShaderRecord::Create(tokens);
      }
      return true;
    }
    default: return false;
  }
}

// Frees the shader records but leaves the stage block alone, because it belongs to the
// description.
void releaseAssignment(ETTStateAssignment& a) {
  VertexShaderRecord::Destroy(a.vertexShader);
  PixelShaderRecord::Destroy(a.pixelShader);
  a.vertexShader = nullptr;
  a.pixelShader = nullptr;
}

ETTStateAssignment* allocAssignments(std::uint64_t count, const char* tag) {
  if (count == 0) return nullptr;
  auto* a = static_cast<ETTStateAssignment*>(Alloc(sizeof(ETTStateAssignment) * count, tag));
  // Cleared so that a partly parsed array can be released: entries not reached yet hold null
  // records.
  if (a) std::memset(static_cast<void*>(a), 0, sizeof(ETTStateAssignment) * count);
  return a;
}

bool parseAssignments(Reader& r, const std::uint32_t* declaration, std::uint64_t count, const char* tag,
                      ETTStateAssignment** out, std::uint32_t* outCount) {
  if (!r.Has(count * 3)) return false;
  *out = allocAssignments(count, tag);
  // Array and count are handed out before the entries are parsed, so after a failure freeTechnique
  // still finds what was built. The size test above also ensures that the count fits in 32 bits.
  if (count && !*out) return false;
  *outCount = static_cast<std::uint32_t>(count);
  for (std::uint32_t i = 0; i < count; ++i)
    if (!parseAssignment(r, declaration, &(*out)[i])) return false;
  return true;
}

// Copes with a technique that was parsed halfway. The sizes given to Free are computed from the
// counts, which must therefore still match the allocations.
void freeTechnique(ETTTechnique& t) {
  for (std::uint32_t i = 0; i < t.count; ++i) releaseAssignment(t.mpStateAssignments[i]);
  Free(t.mpStateAssignments, sizeof(ETTStateAssignment) * t.count);
  for (std::uint32_t p = 0; p < t.passCount && t.mpPasses; ++p) {
    ETTPass& pass = t.mpPasses[p];
    for (std::uint32_t i = 0; i < pass.count; ++i) releaseAssignment(pass.mpStateAssignments[i]);
    Free(pass.mpStateAssignments, sizeof(ETTStateAssignment) * pass.count);
  }
  Free(t.mpPasses, sizeof(ETTPass) * t.passCount);
  t = {};
}

bool parseTechnique(Reader& r, const std::uint32_t* declaration, ETTTechnique* t) {
  *t = {};
  r.Next();
  t->group = r.Next();
  // The description gives two counts, but the assignments are stored as one array. The 64-bit sum
  // can't wrap.
  const std::uint64_t a = r.Next(), b = r.Next();
  if (!r.ok || !parseAssignments(r, declaration, a + b, "ETTTechnique::mpStateAssignments", &t->mpStateAssignments,
                                 &t->count))
    return false;
  const std::uint32_t passes = r.Next();
  // A pass has at least four words of its own, so an absurd count is refused before memory is
  // requested.
  if (!r.ok || !r.Has(std::uint64_t{passes} * 4)) return false;
  if (passes) {
    t->mpPasses = static_cast<ETTPass*>(Alloc(sizeof(ETTPass) * passes, "ETTTechnique::mpPasses"));
    if (!t->mpPasses) return false;
    std::memset(static_cast<void*>(t->mpPasses), 0, sizeof(ETTPass) * passes);
    // Set only once the cleared array exists, so cleanup doesn't walk passes that were not
    // allocated.
    t->passCount = passes;
  }
  for (std::uint32_t p = 0; p < passes; ++p) {
    r.Next();
    const std::uint64_t pa = r.Next(), pb = r.Next();
    r.Next();
    // A pass holds three assignments more than its two counts say: counts 2 and 1 mean six.
    if (!r.ok || !parseAssignments(r, declaration, pa + pb + 3, "ETTPass::mpStateAssignments",
                                   &t->mpPasses[p].mpStateAssignments, &t->mpPasses[p].count))
      return false;
  }
  return true;
}

// Validation leaves the technique's states on the device. Resetting caches, shader bindings and
// textures keeps one technique from influencing the trial of the next.
void resetAfterTechnique() {
  GeoPrimState_resetCache();
  TextureStageBlock::Reset();
  STATE_resetPixelShaderBinding();
  STATE_reset();
  unbindTextures(g_caps.MaxTextureBlendStages);
}

}  // namespace

// Makes the next Create read the capabilities afresh, as is needed when the device changes.
void EFFECT_forgetCaps() {
  g_caps = {};
  g_haveCaps = false;
}

// Checks the structure alone, not what the device can do. On success used receives the number of
// words consumed; on failure it is left untouched and message holds the first problem.
bool EFFECT_validate(const std::uint32_t* words, std::uint32_t available, std::uint32_t* used, char* message,
                     std::size_t messageSize) {
  Problem p{message, messageSize};
  if (!words) return p.Set("no effect description");
  Reader r{words, available};
  const std::uint32_t groups = r.Next();
  r.Next();
  const std::uint32_t declarationLength = r.Next();
  const std::uint32_t* declaration = r.Take(declarationLength);
  if (!r.ok) return p.Set("the declaration runs past the description");
  // A declaration of length 0 is allowed and needs no end token.
  if (declarationLength && !endsWithin(declaration, declarationLength, gfx::DECL_END))
    return p.Set("the declaration has no end token");
  const std::uint32_t techniques = r.Next();
  if (!r.ok || !r.Has(std::uint64_t{techniques} * 6))
    return p.Set("%u techniques do not fit the description", techniques);
  char where[48];
  for (std::uint32_t t = 0; t < techniques; ++t) {
    std::snprintf(where, sizeof where, "technique %u", t);
    r.Next();
    const std::uint32_t group = r.Next();
    const std::uint64_t a = r.Next(), b = r.Next();
    if (!r.ok) return p.Set("%s runs past the description", where);
    // Create stores the group number without this test, so a bad number is reported only here.
    if (group >= groups) return p.Set("%s: group %u of %u", where, group, groups);
    if (!checkAssignments(r, p, a + b, where)) return false;
    const std::uint32_t passes = r.Next();
    if (!r.ok || !r.Has(std::uint64_t{passes} * 4)) return p.Set("%s: %u passes do not fit", where, passes);
    for (std::uint32_t k = 0; k < passes; ++k) {
      std::snprintf(where, sizeof where, "technique %u pass %u", t, k);
      r.Next();
      const std::uint64_t pa = r.Next(), pb = r.Next();
      r.Next();
      if (!r.ok) return p.Set("%s runs past the description", where);
      if (!checkAssignments(r, p, pa + pb + 3, where)) return false;
    }
  }
  if (used) *used = r.at;
  return true;
}

// Returns null for a null or malformed description and when memory runs out. Techniques the device
// can't run don't cause failure; they are merely marked invalid.
ETTObject* ETTObject::Create(const std::uint32_t* description, std::uint32_t available) {
  if (!description) return nullptr;
  takeCaps();
  // No program runs while techniques are validated: the texture records a
  // program bound (perhaps of an object unloaded since) are not theirs.
  PCODE_clearStageTextures();
  void* block = Alloc(sizeof(ETTObject), "ETTObject");
  if (!block) return nullptr;
  auto* e = new (block) ETTObject;
  Reader r{description, available};
  e->groupCount = r.Next();
  r.Next();
  e->declarationLength = r.Next();
  const std::uint32_t* declaration = r.Take(e->declarationLength);
  e->techniqueCount = r.Next();
  // No words in the stream back up the group count, so it is held to the stream length to bound
  // the allocations below.
  bool ok = r.ok && r.Has(std::uint64_t{e->techniqueCount} * 6) && e->groupCount <= available;
  if (ok && e->groupCount) {
    e->mppSelectedTechnique =
        static_cast<ETTTechnique**>(Alloc(sizeof(ETTTechnique*) * e->groupCount, "ETTObject::mppSelectedTechnique"));
    e->selectedIndices =
        static_cast<std::int32_t*>(Alloc(sizeof(std::int32_t) * e->groupCount, "ETT Selected Techinque Indices"));
    ok = e->mppSelectedTechnique && e->selectedIndices;
    if (ok) {
      std::memset(static_cast<void*>(e->mppSelectedTechnique), 0, sizeof(ETTTechnique*) * e->groupCount);
      // -1 stands for a group without a selected technique.
      for (std::uint32_t g = 0; g < e->groupCount; ++g) e->selectedIndices[g] = -1;
    }
  }
  if (ok && e->declarationLength) {
    e->mVertexShaderDecl =
        static_cast<std::uint32_t*>(Alloc(sizeof(std::uint32_t) * e->declarationLength, "ETTObject::mVertexShaderDecl"));
    ok = e->mVertexShaderDecl != nullptr;
    if (ok) std::memcpy(e->mVertexShaderDecl, declaration, sizeof(std::uint32_t) * e->declarationLength);
  }
  if (ok && e->techniqueCount) {
    e->mpTechniques = static_cast<ETTTechnique*>(Alloc(sizeof(ETTTechnique) * e->techniqueCount, "ETTObject::mpTechniques"));
    e->mpTechniqueValid = static_cast<std::uint8_t*>(Alloc(e->techniqueCount, "ETTObject::mpTechniqueValid"));
    ok = e->mpTechniques && e->mpTechniqueValid;
    if (ok) {
      // Cleared first because Destroy walks the full technique count, including techniques that
      // parsing didn't reach.
      std::memset(static_cast<void*>(e->mpTechniques), 0, sizeof(ETTTechnique) * e->techniqueCount);
      std::memset(e->mpTechniqueValid, 0, e->techniqueCount);
    }
  }
  if (!ok) {
    Destroy(e);
    return nullptr;
  }

  const std::uint32_t id = cardId();
  // Major version 0 means the device has no vertex shaders, so they have to be validated in
  // software.
  bool software = gfx::shaderMajor(g_caps.VertexShaderVersion) == 0;
  for (std::uint32_t c : kSoftwareValidationCards) software = software || c == id;
  SetSoftwareVertexProcessing(software);
  const std::uint32_t* decl = e->mVertexShaderDecl;
  for (std::uint32_t t = 0; t < e->techniqueCount && ok; ++t) {
    ok = parseTechnique(r, decl, &e->mpTechniques[t]);
    // Leaves the loop instead of returning, so that software vertex processing is switched off
    // again below on the failure path too.
    if (!ok) break;
    e->mpTechniqueValid[t] = validateTechnique(e->mpTechniques[t]) ? 1 : 0;
    resetAfterTechnique();
  }
  SetSoftwareVertexProcessing(false);
  if (!ok) {
    Destroy(e);
    return nullptr;
  }
  e->SelectTechniques(0);
  e->selectedGroup = 0;
  return e;
}

// Also cleans up objects that Create abandoned midway. The counts must be unchanged since
// allocation, because the sizes freed are computed from them.
void ETTObject::Destroy(ETTObject* e) {
  if (!e) return;
  for (std::uint32_t t = 0; t < e->techniqueCount && e->mpTechniques; ++t) freeTechnique(e->mpTechniques[t]);
  Free(e->mpTechniques, sizeof(ETTTechnique) * e->techniqueCount);
  Free(e->mpTechniqueValid, e->techniqueCount);
  Free(e->mVertexShaderDecl, sizeof(std::uint32_t) * e->declarationLength);
  Free(e->mppSelectedTechnique, sizeof(ETTTechnique*) * e->groupCount);
  Free(e->selectedIndices, sizeof(std::int32_t) * e->groupCount);
  e->~ETTObject();
  Free(e, sizeof(ETTObject));
}

// Relies on techniques being ordered by group. With groups 0, 0, 1 and technique 0 invalid, group
// 0 takes technique 1, position moves on to 2, and group 1 takes technique 2. The search isn't
// limited to the group, so one without a valid technique takes the next valid one after it; if
// there is none, its entries keep their previous values.
void ETTObject::SelectTechniques(std::uint32_t firstGroup) {
  std::uint32_t position = 0;
  for (std::uint32_t g = firstGroup; g < groupCount; ++g) {
    for (std::uint32_t t = position; t < techniqueCount; ++t)
      if (mpTechniqueValid[t]) {
        selectedIndices[g] = static_cast<std::int32_t>(t);
        mppSelectedTechnique[g] = &mpTechniques[t];
        break;
      }
    while (position < techniqueCount && mpTechniques[position].group != g + 1) ++position;
  }
}

std::int32_t ETTObject::GetTechniqueForSlot(std::uint32_t slot) const {
  // -1 covers both a slot out of range and a group without a usable technique.
  return slot < groupCount ? selectedIndices[slot] : -1;
}

// More than a query: it also applies the selected technique's own assignments, leaving out stage
// blocks. With nothing selected it returns 0, so a loop over the passes draws nothing.
std::uint32_t ETTObject::GetPassCount(GeoPrimState* state) {
  ETTTechnique* t = selectedGroup < groupCount ? mppSelectedTechnique[selectedGroup] : nullptr;
  if (!t) return 0;
  for (std::uint32_t i = 0; i < t->count; ++i)
    if (t->mpStateAssignments[i].type != ETT_STAGE_BLOCK) apply(t->mpStateAssignments[i], state);
  return t->passCount;
}

void ETTObject::ApplyPass(std::uint32_t pass, GeoPrimState* state) {
  ETTTechnique* t = selectedGroup < groupCount ? mppSelectedTechnique[selectedGroup] : nullptr;
  // A missing technique or a pass number out of range is ignored without an error.
  if (!t || pass >= t->passCount) return;
  const ETTPass& p = t->mpPasses[pass];
  for (std::uint32_t i = 0; i < p.count; ++i) apply(p.mpStateAssignments[i], state);
}

}  // namespace VEXL
