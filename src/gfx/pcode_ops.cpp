// The op table of render-method programs and Execute, which runs a program
// over a geoprim's parameter block.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "gfx/buffers.h"
#include "gfx/device.h"
#include "gfx/deviceinfo.h"
#include "gfx/display.h"
#include "gfx/effect.h"
#include "gfx/geoprimstate.h"
#include "gfx/library.h"
#include "gfx/objcheck.h"
#include "gfx/pcode.h"
#include "gfx/rendermethod.h"
#include "gfx/statecache.h"
#include "gfx/tar.h"
#include "gfx/viewport.h"
#include "platform/objload.h"
#include "port/addr32.h"

namespace VEXL {

namespace gfx = port::gfx;

// Execute empties this before it runs a program, so a geoprim does not inherit the records of the
// one before.
TAR* gStageTextures[8] = {};

namespace {

// What the handlers of one Execute call hand to each other. It starts zeroed, the header op fills
// in fixedFunction, and later ops set the geometry state and base vertex that the draws read.
struct State {
  // Points at the op word of the running op, so pc[1] is its first operand. Handlers write through
  // it: buffers they create are kept in the program itself.
  std::uint32_t* pc;
  ParameterSlot* slots;
  // The slot of the running op. Execute moves it on by one after each op that follows the header,
  // whether the op reads it or not; ops inside a nested body all see the slot of the enclosing op.
  ParameterSlot* cursor;
  PrimitiveHeader header;
  ETTObject* effect;
  // Null until op 10 or 33 sets it; the draws then use g_defaultState.
  GeoPrimState* geometry;
  bool fixedFunction;
  // Added to the vertex numbers of indexed draws. The static and skinned stream ops set it because
  // their vertices may start inside a shared buffer.
  std::uint32_t baseVertex;
  RenderMethod* method;
};

using Handler = void (*)(State&);

// Outlives a single Execute. It selects the entry of a static stream, the texture record of a
// stage and the source copy of a skinned stream.
std::uint32_t g_instance = 0;
// True while the last transforms sent here for view and projection were the identity, which lets
// op 62 skip sending them again.
bool g_identityView = false;
// The skinning palette: its description (op 28) and the blended matrices.
const float* g_paletteEntries = nullptr;
std::uint32_t g_paletteCount = 0;
std::uint32_t g_paletteCounts[3] = {};  // three-, two- and one-matrix entries
std::uint32_t g_paletteBuilt = 0;
// Written by the palette ops and read by the upload and by opSkinnedStream, so a blend has to come
// before the stream op that uses it.
float g_palette[kPaletteMatrices][16];
float g_transposed[16];
// The projection parameters the fog range of the fixed-function path was
// last projected with.
struct FogProjection {
  bool valid;
  float nearZ, farZ, aspect, fieldOfView, start, end;
};
// Starts invalid, so the first projection is computed whatever its parameters are.
FogProjection g_fogProjection{};
GeoPrimState g_defaultState;

constexpr std::uint32_t card(std::uint32_t vendor, std::uint32_t device) { return vendor << 16 | device; }

template <class T = void>
T* pointer(const ParameterSlot& slot) {
  return port::fromAddr32<T>(slot.pointer);
}

ParameterSlot& named(State& s, std::uint32_t index) { return s.slots[index]; }

const gfx::Caps* caps() {
  const DeviceInfo* info = GetDevice();
  return info ? &info->caps : nullptr;
}

Display* currentDisplay() {
  const Library* library = GetLibrary();
  return library ? library->GetCurrentDisplay() : nullptr;
}

// The cache changes only after a send. Without a device it keeps its old value, so the state is
// still sent once there is one.
void sendCached(std::uint32_t state, std::uint32_t value, std::uint32_t& cache) {
  if (cache == value || !gpDevice) return;
  gpDevice->SetRenderState(state, value);
  cache = value;
}

void sendCachedFloat(std::uint32_t state, float value, float& cache) {
  if (cache == value || !gpDevice) return;
  gpDevice->SetRenderState(state, FloatState(value));
  cache = value;
}

// The two matrices must not overlap, since elements would be overwritten before they are read.
void transpose(const float* from, float* to) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) to[c * 4 + r] = from[r * 4 + c];
}

// A null matrix leaves the device's transform as it was.
void setTransform(std::uint32_t state, const float* m) {
  if (!m || !gpDevice) return;
  gfx::Matrix matrix;
  std::memcpy(&matrix, m, sizeof matrix);
  gpDevice->SetTransform(state, &matrix);
}

// --- Draws --------------------------------------------------------------------------------

void drawPass(State& s, std::uint32_t pass, bool indexed, bool counted) {
  GeoPrimState* geometry = s.geometry ? s.geometry : &g_defaultState;
  // The pass goes first and the geometry state second, so where both set the same state the
  // geometry's value is the one that stays. The effect is not null here: passCount gives 0 passes
  // without one.
  s.effect->ApplyPass(pass, geometry);
  GeoPrimState::Apply(geometry);
  // Read after both states are applied, so the draw uses the primitive type in force at that
  // point.
  const std::uint32_t type = STATE_getPrimitiveType();
  if (indexed) {
    // Set again for each pass, because a stream op in a nested segment can change it between
    // passes.
    STATE_setBaseVertex(s.baseVertex);
    STATE_applyIndices();
    // Counted draws work the number out from the index count and the primitive type; the others
    // take the number stored in the header.
    const std::uint32_t primitives =
        counted ? STATE_primitiveCount(type, s.header.indexCount) : s.header.primitiveCount;
    STATE_drawIndexedPrimitive(0, s.header.vertexCount, 0, primitives);
  } else {
    const std::uint32_t primitives =
        counted ? STATE_primitiveCount(type, s.header.vertexCount) : s.header.primitiveCount;
    STATE_drawPrimitive(0, s.header.vertexCount, primitives);
  }
}

std::uint32_t passCount(State& s) {
  return s.effect ? s.effect->GetPassCount(s.geometry ? s.geometry : &g_defaultState) : 0;
}

void draw(State& s, bool indexed, bool counted) {
  if (indexed) STATE_setBaseVertex(s.baseVertex);
  const std::uint32_t passes = passCount(s);
  for (std::uint32_t i = 0; i < passes; ++i) drawPass(s, i, indexed, counted);
}

void opDraw(State& s) { draw(s, false, false); }
void opDrawIndexed(State& s) { draw(s, true, false); }
void opDrawCounted(State& s) { draw(s, false, true); }
void opDrawIndexedCounted(State& s) { draw(s, true, true); }

// Declared early because nested dispatches inner ops, while the table it looks in holds the nested
// handlers themselves.
Handler handlerOf(std::uint32_t op);

// Ops 64-67: the body after the op word holds one segment per pass, each
// ended by op 68.
void nested(State& s, bool indexed, bool counted) {
  // Kept because s.pc has to point at each inner op while its handler reads operands. With a
  // length of 7 and two segments of one 2-word op, the segments start at op + 1 and op + 4 and
  // their end ops lie at op + 3 and op + 6.
  std::uint32_t* const op = s.pc;
  std::uint32_t* const end = op + opLength(*op);
  std::uint32_t* at = op + 1;
  const std::uint32_t passes = passCount(s);
  // The pass count rules, not the number of segments: surplus passes draw with the state the last
  // segment left, and surplus segments are not run.
  for (std::uint32_t i = 0; i < passes; ++i) {
    while (at < end && *at && opOf(*at) != OP_SEGMENT_END) {
      s.pc = at;
      handlerOf(opOf(*at))(s);
      // A length of 0 counts as 1, so the walk moves on.
      at = s.pc + std::max<std::uint32_t>(opLength(*s.pc), 1);
    }
    drawPass(s, i, indexed, counted);
    if (at < end && opOf(*at) == OP_SEGMENT_END) at += std::max<std::uint32_t>(opLength(*at), 1);
  }
  // Execute steps on by the length of the op at s.pc, so this must be the nested op again;
  // otherwise it would go on from inside the body.
  s.pc = op;
}

void opNestedDraw(State& s) { nested(s, false, false); }
void opNestedDrawIndexed(State& s) { nested(s, true, false); }
void opNestedDrawCounted(State& s) { nested(s, false, true); }
void opNestedDrawIndexedCounted(State& s) { nested(s, true, true); }

// --- Streams and indices --------------------------------------------------------------------

void opNothing(State&) {}

void opStaticStream(State& s) {
  const auto* table = port::fromAddr32<const std::uint32_t>(s.pc[4]);
  if (!table) return;
  // The word before the table holds its size in bytes, and an entry is two words: base vertex and
  // buffer address. A size of 24 means 3 entries, so instance 2 uses the last one and instance 5
  // falls back to entry 0.
  const std::uint32_t entries = table[-1] / 8;
  const std::uint32_t k = g_instance < entries ? g_instance : 0;
  s.baseVertex = table[2 * k];
  STATE_setStreamSource(s.pc[1], port::fromAddr32<VertexBuffer>(table[2 * k + 1]));
}

void dynamicStream(State& s, const ParameterSlot& slot) {
  std::uint32_t* o = s.pc;
  const std::uint32_t stream = o[1], stride = o[2], fvf = o[3];
  auto* buffer = port::fromAddr32<VertexBuffer>(o[4]);
  const std::uint32_t count = slot.count;
  // The capacity in o[5] counts vertices. A new buffer gets four times the need: 100 vertices of
  // 32 bytes make 12800 bytes and a capacity of 400, so later runs with up to 400 vertices reuse
  // it.
  if (o[5] < count || !buffer) {
    const std::uint64_t bytes = std::uint64_t{4} * count * stride;
    // An empty or too large request leaves the stream and the old buffer untouched.
    if (bytes == 0 || bytes > 0x7FFFFFFFu) return;
    ReleaseVertexBuffer(buffer, stream);
    buffer = CreateVertexBuffer(static_cast<std::uint32_t>(bytes), stride, gfx::USAGE_WRITEONLY | gfx::USAGE_DYNAMIC,
                                fvf, s.fixedFunction, 0);
    // The buffer just released may still be the one noted for a stream.
    STATE_forgetStreams();
    // Stored in the program's own operands, so the next run finds the buffer. After a failure both
    // are 0 and the next run tries again.
    o[4] = buffer ? port::toAddr32(buffer) : 0;
    o[5] = buffer ? 4 * count : 0;
    if (!buffer) return;
  }
  if (!s.header.dataResident) buffer->Fill(pointer(slot), count * stride);
  STATE_setStreamSource(stream, buffer);
}

void opDynamicStream(State& s) { dynamicStream(s, *s.cursor); }
// Takes its data from the slot named in its operand, not from the slot at its own position.
void opSlotStream(State& s) { dynamicStream(s, named(s, s.pc[10])); }

void opStaticIndices(State& s) { STATE_setIndexBuffer(port::fromAddr32<IndexBuffer>(s.pc[3])); }

void opDynamicIndices(State& s) {
  std::uint32_t* o = s.pc;
  auto* buffer = port::fromAddr32<IndexBuffer>(o[2]);
  const std::uint64_t bytes = std::uint64_t{o[1]} * s.cursor->count;
  // The limit holds for the fourfold size below too: 4 * 0x1FFFFFFF is 0x7FFFFFFC, which still
  // fits 31 bits. 300 indices of 2 bytes need 600 bytes and get a buffer of 2400.
  if (bytes == 0 || bytes > 0x1FFFFFFFu) return;
  const auto n = static_cast<std::uint32_t>(bytes);
  if (buffer && buffer->size >= n) {
    if (!s.header.dataResident) buffer->Fill(pointer(*s.cursor), n);
  } else {
    DestroyIndexBuffer(buffer);
    buffer = CreateIndexBuffer(4 * n, s.fixedFunction, gfx::USAGE_WRITEONLY | gfx::USAGE_DYNAMIC);
    o[2] = buffer ? port::toAddr32(buffer) : 0;
    // Filled even when the header calls the data resident, since a new buffer holds nothing yet.
    if (buffer) buffer->Fill(pointer(*s.cursor), n);
    STATE_forgetIndices();
  }
  STATE_setIndexBuffer(buffer);
}

// --- Constants, textures, states and transforms --------------------------------------------

void opVsConstants(State& s) {
  // The second operand counts floats and a register holds four, so 16 floats load 4 registers.
  // Null data leaves the registers as they were.
  if (const void* data = pointer(*s.cursor)) STATE_setVertexShaderConstant(s.pc[1], data, s.pc[2] / 4);
}

void opVsMatrix(State& s) {
  const auto* m = pointer<const float>(*s.cursor);
  if (!m) return;
  // After the transpose each register holds one column of the matrix, so a shader can transform a
  // row vector with one dot product per register.
  transpose(m, g_transposed);
  STATE_setVertexShaderConstant(s.pc[1], g_transposed, 4);
}

void opPsMatrix(State& s) {
  const auto* m = pointer<const float>(*s.cursor);
  if (!m) return;
  transpose(m, g_transposed);
  STATE_setPixelShaderConstant(s.pc[1], g_transposed, 4);
}

void opPsConstants(State& s) {
  if (const void* data = pointer(*s.cursor)) STATE_setPixelShaderConstant(s.pc[1], data, s.pc[2] / 4);
}

void opStageTexture(State& s) {
  auto* base = pointer<std::uint8_t>(*s.cursor);
  // The second operand is the distance in bytes between the records of two instances: with 64,
  // instance 3 takes the record at 192. With 0, all instances share one record. The mask keeps the
  // stage inside the array of eight.
  gStageTextures[s.pc[1] & 7] = base ? reinterpret_cast<TAR*>(base + std::size_t{s.pc[2]} * g_instance) : nullptr;
}

// Holds for the draws that follow; a null slot goes back to the default state.
void opGeometryState(State& s) { s.geometry = pointer<GeoPrimState>(*s.cursor); }

void opWorld(State& s) {
  setTransform(gfx::TS_WORLD, pointer<const float>(named(s, s.pc[1])));
  // The next op 62 therefore sends view and projection again.
  g_identityView = false;
}
void opView(State& s) {
  setTransform(gfx::TS_VIEW, pointer<const float>(named(s, s.pc[1])));
  g_identityView = false;
}
void opProjection(State& s) {
  setTransform(gfx::TS_PROJECTION, pointer<const float>(named(s, s.pc[1])));
  g_identityView = false;
}
void opTextureTransform(State& s) {
  // Op 53 is stage 0 and op 60 is stage 7. Texture transforms do not touch the identity flag.
  setTransform(gfx::TS_TEXTURE0 + (opOf(*s.pc) - OP_TEXTURE_TRANSFORM0), pointer<const float>(named(s, s.pc[1])));
}
void opWorldIdentityView(State& s) {
  setTransform(gfx::TS_WORLD, pointer<const float>(named(s, s.pc[1])));
  // In a row of geoprims that use op 62, only the first sends the two identity matrices; the
  // others send just their world matrix.
  if (!g_identityView) {
    setTransform(gfx::TS_VIEW, gIdentityMatrix);
    setTransform(gfx::TS_PROJECTION, gIdentityMatrix);
  }
  g_identityView = true;
}

// Truncates, so 0.5 gives 127, where roundedByte gives 128. Components should lie in 0 to 1: the
// mask wraps larger ones, and 1.1 gives 280, which becomes 24.
std::uint32_t colourByte(float v) { return static_cast<std::uint32_t>(static_cast<std::int32_t>(v * 255.0f)) & 0xFF; }
std::uint32_t roundedByte(float v) { return static_cast<std::uint32_t>(std::lround(v * 255.0f)) & 0xFF; }

void opTextureFactor(State& s) {
  const auto* c = pointer<const float>(named(s, s.pc[1]));
  if (!c) return;
  // The source is in the order red, green, blue, alpha and the device wants alpha on top: (1, 0.5,
  // 0, 1) becomes 0xFFFF7F00.
  STATE_setTextureFactor(colourByte(c[3]) << 24 | colourByte(c[0]) << 16 | colourByte(c[1]) << 8 | colourByte(c[2]));
}

// The set holds 28 floats: 12 for the directions, 12 for three colours and 4 for the ambient
// colour. When lighting is off, the set is not read.
void opLights(State& s) {
  const bool on = s.pc[2] != 0;
  sendCached(gfx::RS_LIGHTING, on ? 1 : 0, gFixedCaches.lighting);
  if (!on || !gpDevice) return;
  const auto* set = pointer<const float>(named(s, s.pc[1]));
  if (!set) return;
  gfx::Light lights[3] = {};
  const float* ambient = set + 24;
  sendCached(gfx::RS_AMBIENT,
             roundedByte(ambient[3]) << 24 | roundedByte(ambient[0]) << 16 | roundedByte(ambient[1]) << 8 |
                 roundedByte(ambient[2]),
             gFixedCaches.ambient);
  const gfx::Caps* c = caps();
  // Without known device caps the count is 0 and no light is set.
  const std::uint32_t n = std::min<std::uint32_t>(3, c ? c->MaxActiveLights : 0);
  for (std::uint32_t i = 0; i < n; ++i) {
    gfx::Light& l = lights[i];
    l.Type = gfx::LIGHT_DIRECTIONAL;
    const float* colour = set + 12 + 4 * i;
    l.Diffuse = {colour[0], colour[1], colour[2], colour[3]};
    // The directions are stored by component: light 1 has x, y and z in elements 1, 5 and 9. The
    // sign is turned because the device expects the direction in which the light travels.
    l.Direction = {-set[i], -set[4 + i], -set[8 + i]};
    gpDevice->SetLight(i, &l);
  }
}

// --- The program header ----------------------------------------------------------------

void projectFog(const ViewPort* v, float start, float end, float* outStart, float* outEnd) {
  const Matrix4& p = ViewPort::gpProjectionMatrix;
  // Puts a point on the view axis, with its depth counted from the near plane, through the z and w
  // columns of the projection matrix and divides. A w of 0 gives 0 and avoids the division.
  const auto project = [&](float distance) {
    const float z = distance - v->nearZ;
    const float pz = z * p.m[2][2] + p.m[3][2];
    const float pw = z * p.m[2][3] + p.m[3][3];
    return pw != 0.0f ? pz / pw : 0.0f;
  };
  *outStart = project(start);
  *outEnd = project(end);
}

// Runs before the other ops of a program and brings the device to a known start: lighting off,
// vertex processing chosen and fog set. The buffer ops depend on the fixedFunction flag it leaves
// in the state.
void opHeader(State& s) {
  if (!gpDevice) return;
  const DeviceInfo* info = GetDevice();
  const std::uint32_t id = info ? info->cardId : 0;
  // On these cards each texture stage is told to use the coordinate set of its own number. Without
  // device info the id is 0 and neither test holds.
  if (id == card(0x104A, 0x0010) || (id & 0x80860000u) == 0x80860000u)
    for (std::uint32_t i = 0; i < 8; ++i) gpDevice->SetTextureStageState(i, gfx::TSS_TEXCOORDINDEX, i);
  // A program that wants lighting turns it on again with op 50.
  if (gFixedCaches.lighting) sendCached(gfx::RS_LIGHTING, 0, gFixedCaches.lighting);
  // A header of one word has no operand and counts as a shader program.
  const bool fixed = opLength(s.pc[0]) >= 2 && s.pc[1] != 0;
  s.fixedFunction = fixed;
  SetSoftwareVertexProcessing(fixed ? !UseHardwareTnL() : !UseHardwareVertexShaders());
  Display* d = currentDisplay();
  const std::uint32_t fog = d && d->GetFogEnable() ? 1 : 0;
  sendCached(gfx::RS_FOGENABLE, fog, gFixedCaches.fogEnable);
  if (fog) {
    sendCached(gfx::RS_FOGCOLOR, d->GetFogColour(), gFixedCaches.fogColour);
    const float start = d->GetFogStart(), end = d->GetFogEnd();
    const bool negate = info && (info->quirkFlags & QUIRK_NEGATED_FOG);
    if (fixed) {
      sendCached(gfx::RS_FOGVERTEXMODE, d->GetFogVertexMode(), gFixedCaches.fogVertexMode);
      sendCached(gfx::RS_FOGTABLEMODE, d->GetFogTableMode(), gFixedCaches.fogTableMode);
      float first = start, last = end;
      bool send = true;
      // Without w-based fog the device compares projected depth, so the range has to be projected
      // as well.
      if (!(info && (info->caps.RasterCaps & gfx::PRASTERCAPS_WFOG))) {
        // Projected with the current viewport; without one the range stays.
        const ViewPort* v = d->GetCurrentViewPort();
        const FogProjection now{true, v ? v->nearZ : 0, v ? v->farZ : 0, v ? v->aspect : 0,
                                v ? v->fieldOfView : 0, start, end};
        const FogProjection& c = g_fogProjection;
        // The range is projected again only when the viewport's parameters or the fog range
        // changed. Without a viewport, or with nothing changed, the values sent earlier stay.
        send = v && !(c.valid && c.nearZ == now.nearZ && c.farZ == now.farZ && c.aspect == now.aspect &&
                      c.fieldOfView == now.fieldOfView && c.start == now.start && c.end == now.end);
        if (send) {
          g_fogProjection = now;
          projectFog(v, start, end, &first, &last);
        }
      }
      if (send) {
        // Cards with this quirk take the range with its sign turned. The caches hold the turned
        // values, as those are what the device received.
        if (negate) first = -first, last = -last;
        sendCachedFloat(gfx::RS_FOGSTART, first, gFixedCaches.fogStart);
        sendCachedFloat(gfx::RS_FOGEND, last, gFixedCaches.fogEnd);
      }
    } else {
      float* f = RenderMethodConstants::gFogParameters;
      if (end != start) {
        // Scale and offset of a linear fade, so that distance * f[0] + f[1] equals (end -
        // distance) / (end - start). A range of 10 to 50 gives -0.025 and 1.25, which is 1 at
        // distance 10 and 0 at 50.
        f[0] = -1.0f / (end - start);
        f[1] = end / (end - start);
      } else {
        // An empty range fogs nothing.
        f[0] = 0.0f;
        f[1] = 1.0f;
      }
      // f[3] is written for the two exponential modes; in other modes it keeps its earlier value.
      if (d->GetFogVertexMode() == gfx::FOG_EXP) f[3] = d->GetFogDensity() * 1.442695f;
      if (d->GetFogVertexMode() == gfx::FOG_EXP2) f[3] = d->GetFogDensity() * 1.2011224f;
      // Turns the device's own fog formulas off, since on this path the parameters above go to the
      // shader constants.
      sendCached(gfx::RS_FOGVERTEXMODE, 0, gFixedCaches.fogVertexMode);
      sendCached(gfx::RS_FOGTABLEMODE, 0, gFixedCaches.fogTableMode);
    }
  }
  s.baseVertex = 0;
}

// --- Skinning -------------------------------------------------------------------------------

void opPalette(State& s) {
  g_paletteEntries = pointer<const float>(*s.cursor);
  g_paletteCount = s.cursor->count;
  g_paletteCounts[0] = s.pc[1];
  g_paletteCounts[1] = s.pc[2];
  g_paletteCounts[2] = s.pc[3];
}

// The lowest byte of a weight's bit pattern carries the bone number, and the weight is used with
// it still inside. 0x3F000005 is bone 5 with a weight of about 0.5000003, so the error is far too
// small to see.
std::uint32_t boneIndex(float weight) {
  std::uint32_t bits;
  std::memcpy(&bits, &weight, 4);
  return bits & 0xFF;
}

// Blends the palette from the bone matrices of the slot; the number of
// entries made.
std::uint32_t blendPalette(State& s) {
  const auto* bones = pointer<const float>(*s.cursor);
  // The bones come from the slot of the running blend or upload op, not from that of op 28.
  // Without bones the count is 0 and the identity stands in for each of them.
  const std::uint32_t boneCount = bones ? s.cursor->count : 0;
  // Summed in 64 bits so that large operands cannot wrap to a small count.
  const std::uint64_t described = std::uint64_t{g_paletteCounts[0]} + g_paletteCounts[1] + g_paletteCounts[2];
  std::uint64_t n = std::min<std::uint64_t>(described, g_paletteEntries ? g_paletteCount : 0);
  if (n > kPaletteMatrices) {
    OBJECT_reportOnce(s.method, 1,
                      "VEXL::RenderMethod::Execute -- a skinning palette of %llu entries: only the first %u are used\n",
                      static_cast<unsigned long long>(n), kPaletteMatrices);
    n = kPaletteMatrices;
  }
  // A bone number past the end gives the identity matrix, so no memory outside the bones is read.
  const auto bone = [&](std::uint32_t i) { return i < boneCount ? bones + 16 * std::size_t{i} : gIdentityMatrix; };
  for (std::uint32_t e = 0; e < n; ++e) {
    const float* entry = g_paletteEntries + 4 * std::size_t{e};
    float* out = g_palette[e];
    // Entries are sorted by their number of bones. With counts of 10, 5 and 20, entries 0 to 9
    // blend three bones, 10 to 14 blend two, and 15 to 34 take one bone whose weight is not
    // applied.
    if (e < g_paletteCounts[0] + g_paletteCounts[1]) {
      const int k = e < g_paletteCounts[0] ? 3 : 2;
      for (int c = 0; c < 16; ++c) out[c] = 0.0f;
      for (int j = 0; j < k; ++j) {
        const float* m = bone(boneIndex(entry[j]));
        for (int c = 0; c < 16; ++c) out[c] += entry[j] * m[c];
      }
    } else {
      transpose(bone(boneIndex(entry[0])), out);
    }
  }
  g_paletteBuilt = static_cast<std::uint32_t>(n);
  return g_paletteBuilt;
}

void opPaletteUpload(State& s) {
  const std::uint32_t n = blendPalette(s);
  // The second operand is the room in registers and a matrix takes four, so 60 registers hold at
  // most 15 matrices.
  const std::uint32_t matrices = std::min(n, s.pc[2] / 4);
  if (matrices) STATE_setVertexShaderConstant(s.pc[1], g_palette, 4 * matrices);
}

void opPaletteBlend(State& s) {
  const std::uint32_t n = blendPalette(s);
  const std::uint32_t blended = std::min<std::uint32_t>(n, g_paletteCounts[0] + g_paletteCounts[1]);
  float t[16];
  for (std::uint32_t e = 0; e < blended; ++e) {
    // Goes through a copy because transpose cannot work in place. Single-bone entries were already
    // transposed in blendPalette, so afterwards all built entries have the layout opSkinnedStream
    // reads, with the translation in elements 12 to 14.
    transpose(g_palette[e], t);
    std::memcpy(g_palette[e], t, sizeof t);
  }
}

// Skins on the processor: transforms the kept copy of the coordinates by the palette and writes
// the result into a region of the dynamic buffer. Without a buffer or a copy the stream stays as
// it was.
void opSkinnedStream(State& s) {
  std::uint32_t* o = s.pc;
  auto* buffer = port::fromAddr32<DynamicVertexBuffer>(o[4]);
  const auto* copy = port::fromAddr32<const std::uint8_t>(o[10]);
  if (!buffer || !copy || !buffer->buffer) return;
  const std::uint32_t stride = o[2], fvf = o[3], count = o[7];
  const gfx::Caps* c = caps();
  const bool normals = fvf & gfx::FVF_NORMAL;
  // Fixed-function normals serve lighting alone, so they are skipped when the device offers no
  // lights or its caps are unknown.
  const bool positionOnly = !normals || (s.fixedFunction && (!c || c->MaxActiveLights == 0));
  // A source vertex is a position and a palette index, 16 bytes, followed by another 16 that begin
  // with the normal when the format has one.
  const std::uint32_t each = normals ? 32 : 16;
  const std::uint32_t instances = buffer->instances;
  // The copies of the instances lie one after another: 100 vertices with normals take 3200 bytes,
  // so instance 2 starts at 6400. An instance out of range uses the first copy.
  const std::uint8_t* source = copy + std::size_t{g_instance < instances ? g_instance : 0} * count * each;
  void* out = nullptr;
  const std::uint32_t base = buffer->WriteRegion(count * stride, &out, g_instance);
  if (!out) return;
  auto* to = static_cast<std::uint8_t*>(out);
  for (std::uint32_t v = 0; v < count; ++v) {
    const std::uint8_t* vertex = source + std::size_t{v} * each;
    float in[7];
    std::memcpy(in, vertex, 12);
    std::uint32_t index;
    std::memcpy(&index, vertex + 12, 4);
    // An index beyond the palette falls back to entry 0.
    const float* m = g_palette[index < kPaletteMatrices ? index : 0];
    float position[3];
    // The position takes the translation as well; the normal below leaves it out and is not scaled
    // back to unit length.
    for (int k = 0; k < 3; ++k) position[k] = in[0] * m[k] + in[1] * m[4 + k] + in[2] * m[8 + k] + m[12 + k];
    std::uint8_t* target = to + std::size_t{v} * stride;
    std::memcpy(target, position, 12);
    if (!positionOnly) {
      std::memcpy(in + 3, vertex + 16, 12);
      float normal[3];
      for (int k = 0; k < 3; ++k) normal[k] = in[3] * m[k] + in[4] * m[4 + k] + in[5] * m[8 + k];
      // Bytes 12 to 15 and those after the normal are not written here, so they keep what the
      // region already held.
      std::memcpy(target + 16, normal, 12);
    }
  }
  buffer->buffer->Unlock();
  s.baseVertex = base;
  // The base is also left in the op's own operand, beside the buffer it belongs to.
  o[11] = base;
  STATE_setStreamSource(o[1], buffer);
}

// --- The table ----------------------------------------------------------------------------------

Handler g_table[kOpCount];

bool fillTable() {
  // Numbers without a handler of their own do nothing, yet at the top level they still use up a
  // parameter slot.
  for (Handler& h : g_table) h = opNothing;
  for (std::uint32_t op : {2u, 30u, 31u, 46u}) g_table[op] = opVsConstants;
  g_table[4] = opStaticStream;
  g_table[5] = opDynamicStream;
  g_table[7] = opStaticIndices;
  g_table[8] = opDynamicIndices;
  g_table[9] = g_table[32] = opStageTexture;
  g_table[10] = g_table[33] = opGeometryState;
  g_table[12] = g_table[35] = opVsMatrix;
  g_table[16] = opDraw;
  g_table[17] = g_table[18] = opDrawIndexed;
  // The SSE and 3DNow variants of the palette ops share the plain handlers, so a program gives the
  // same result whichever number it carries.
  for (std::uint32_t op : {19u, 20u, 21u, 37u, 38u, 39u}) g_table[op] = opPaletteUpload;
  for (std::uint32_t op : {22u, 23u, 24u, 40u, 41u, 42u}) g_table[op] = opPaletteBlend;
  g_table[28] = opPalette;
  g_table[47] = opDrawCounted;
  g_table[48] = g_table[49] = opDrawIndexedCounted;
  g_table[50] = opLights;
  g_table[51] = opWorld;
  g_table[52] = opView;
  for (std::uint32_t op = 53; op <= 60; ++op) g_table[op] = opTextureTransform;
  g_table[61] = opProjection;
  g_table[62] = opWorldIdentityView;
  g_table[64] = opNestedDraw;
  g_table[65] = opNestedDrawIndexed;
  g_table[66] = opNestedDrawCounted;
  g_table[67] = opNestedDrawIndexedCounted;
  g_table[69] = opHeader;
  g_table[70] = g_table[71] = opPsMatrix;
  g_table[72] = g_table[73] = opPsConstants;
  g_table[75] = opSkinnedStream;
  g_table[76] = opSlotStream;
  g_table[77] = opTextureFactor;
  return true;
}

// Fills the table during static initialisation. A program run from another file's static
// initialiser could come earlier and find null handlers.
const bool g_tableReady = fillTable();

// The bound keeps an op number read from a program from indexing past the table.
Handler handlerOf(std::uint32_t op) { return op < kOpCount ? g_table[op] : opNothing; }

}  // namespace

void PCODE_clearStageTextures() {
  for (TAR*& t : gStageTextures) t = nullptr;
}

void PCODE_setInstance(std::uint32_t instance) { g_instance = instance; }
std::uint32_t PCODE_getInstance() { return g_instance; }
void PCODE_clearIdentityView() { g_identityView = false; }

void PCODE_resetCaches() {
  g_fogProjection = {};
  g_identityView = false;
  g_instance = 0;
  // With no entries the next blend makes an empty palette, so the counts of op 28 need no reset.
  g_paletteEntries = nullptr;
  g_paletteCount = g_paletteBuilt = 0;
  PCODE_clearStageTextures();
}

// Chooses a program by the technique index, runs its header op and then the other ops up to the
// zero word, moving one parameter slot on per op. Without a program or an effect it reports once
// per method and draws nothing.
void RenderMethod::Execute(std::uint32_t* geoprim) {
  PCODE_clearStageTextures();
  State s{};
  s.method = this;
  // Word 0 of a geoprim is the address of its method; the slots start right after it.
  s.slots = reinterpret_cast<ParameterSlot*>(geoprim + 1);
  s.cursor = s.slots;
  std::int32_t t = 0;
  // A method without a technique parameter, or with a null pointer in that slot, uses technique 0.
  // A negative index finds no program and ends in the report below.
  if (techniqueParameter >= 0) {
    const auto* index = pointer<const std::int16_t>(s.slots[techniqueParameter]);
    t = index ? *index : 0;
  }
  s.effect = Effect();
  // Has to be set before the draws, which ask the effect for its passes.
  if (s.effect) s.effect->selectedGroup = static_cast<std::uint32_t>(t);
  if (const auto* header = pointer<const PrimitiveHeader>(s.slots[0])) s.header = *header;
  const std::uint32_t* program = t >= 0 ? Program(static_cast<std::uint32_t>(t)) : nullptr;
  if (!program || !s.effect) {
    OBJECT_reportOnce(this, 0,
                      "VEXL::RenderMethod::Execute -- '%s' has no program for technique slot %d: nothing is drawn\n",
                      Name() ? Name() : "?", t);
    return;
  }
  // The constness is dropped because the stream and index ops store their buffers in the program's
  // words.
  s.pc = const_cast<std::uint32_t*>(program);
  // The header op runs outside the loop so that it does not use up a slot: the op after it gets
  // slot 0.
  handlerOf(opOf(*s.pc))(s);
  for (;;) {
    const std::uint32_t length = opLength(*s.pc);
    // An op of length 0 would never move on, so it ends the program.
    if (length == 0) break;
    s.pc += length;
    if (*s.pc == 0) break;
    handlerOf(opOf(*s.pc))(s);
    ++s.cursor;
  }
}

// The geoprim itself names the method that draws it; a null geoprim or a zero address does
// nothing.
void RenderMethod::ExecuteGeoprim(std::uint32_t* geoprim) {
  if (auto* m = geoprim ? port::fromAddr32<RenderMethod>(geoprim[0]) : nullptr) m->Execute(geoprim);
}

}  // namespace VEXL
