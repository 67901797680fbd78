/*
 * Keeps a fixed list of drawable primitive arrays, each with its own method copy, state and
 * parameter block, and draws them on request. Creation allocates these blocks, connects them and
 * lists the array; the setters then change either the state or the vertex count. A new count or an
 * unlock marks the array dirty, and the next draw first interleaves the caller's separate streams
 * into one packed buffer. The caller's pointers are kept without copying the data, so that data
 * must stay valid while the array may be drawn. Listed arrays are destroyed together, in
 * SGRDA_freeAll.
 */
#include "scene/core/sgr_drawarray.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "gfx/batch.h"
#include "gfx/geoprimstate.h"
#include "gfx/rendermethod.h"
#include "gfx/tar.h"
#include "platform/objload.h"
#include "port/addr32.h"
#include "port/gfxdevice.h"
#include "scene/core/sgr_textlog.h"

namespace gfx = port::gfx;

// Every block the library reads through 32-bit addresses (the method copy,
// the parameter block, the state, the texture record, the packed vertices)
// comes from the library's allocator, below 4 GB.
struct SgrDrawArray {
  VEXL::RenderMethod* method;
  VEXL::DrawArray* array;
  // One word for the method's address, then two words for each of the method's slots.
  std::uint32_t* geoprim;
  std::uint32_t geoprimBytes;
  VEXL::GeoPrimState* state;
  VEXL::TAR* texture;  // textured arrays
  void* shape;
  const float* coordinates;
  const std::uint32_t* colours;
  const float* uvs;
  // Null until pack first needs room. It grows with the vertex count and never shrinks.
  std::uint8_t* packed;
  std::uint32_t packedCapacity;  // vertices
  std::int32_t vertexCount;
  bool triangles;
  // True from creation, a new count or an unlock until pack succeeds.
  bool dirty;
};

namespace {

// The first g_count places hold complete arrays, in order of creation.
SgrDrawArray* g_arrays[SGRDA_ARRAYS] = {};
std::int32_t g_count = 0;

// 12 bytes of position and 4 of colour make 16; a textured vertex adds 8 for its two texture
// coordinates. The size of the packed buffer is worked out from this again when it is freed.
std::uint32_t strideOf(const SgrDrawArray* a) { return a->texture ? 24u : 16u; }

// Rebuilds the record in place, so the address given to the "Texture" parameter stays right. The
// old contents are released before the memset wipes them.
void makeTexture(SgrDrawArray* a) {
  if (!a->texture) return;
  VEXL::TAR::Release(a->texture);
  std::memset(static_cast<void*>(a->texture), 0, VEXL::TAR::kRecordSize);
  VEXL::TAR::CreateFromShapeShared(a->texture, a->shape);
  a->texture->addressU = a->texture->addressV = a->texture->addressW = gfx::TADDRESS_WRAP;
  a->texture->clampMode = gfx::TADDRESS_WRAP;
}

// Also takes an array that create could only build in part, hence the test of each pointer. The
// draw array goes first, while the method, parameters and state it was set up with still exist.
void destroy(SgrDrawArray* a) {
  if (a->array) {
    a->array->~DrawArray();
    VEXL::Free(a->array, sizeof(VEXL::DrawArray));
  }
  if (a->method) {
    a->method->Release();
    VEXL::Free(a->method, sizeof(VEXL::RenderMethod));
  }
  if (a->texture) {
    VEXL::TAR::Release(a->texture);
    // The pointer is not cleared here, because strideOf still tests it below for the size of the
    // packed buffer.
    VEXL::Free(a->texture, VEXL::TAR::kRecordSize);
  }
  if (a->geoprim) VEXL::Free(a->geoprim, a->geoprimBytes);
  if (a->state) {
    a->state->~GeoPrimState();
    VEXL::Free(a->state, sizeof(VEXL::GeoPrimState));
  }
  if (a->packed) VEXL::Free(a->packed, a->packedCapacity * strideOf(a));
  a->~SgrDrawArray();
  VEXL::Free(a, sizeof(SgrDrawArray));
}

SgrDrawArray* create(const char* methodName, void* shape, const float* uvs, const float* coordinates,
                     const std::uint32_t* colours) {
  if (g_count >= SGRDA_ARRAYS) {
    SGR_print("SGR: no more than %d draw arrays\n", SGRDA_ARRAYS);
    return nullptr;
  }
  VEXL::RenderMethod* parent = VEXL::RenderMethod::FindRegistered(methodName);
  void* block = VEXL::Alloc(sizeof(SgrDrawArray), shape ? "SGSM::DrawArray TexObj" : "SGSM::DrawArray GourObj");
  // The block may have been allocated although the method was not found, so it is given back.
  if (!parent || !block) {
    if (block) VEXL::Free(block, sizeof(SgrDrawArray));
    SGR_print("SGR: the draw array's method '%s' is missing\n", methodName);
    return nullptr;
  }
  // The empty braces null every pointer, which lets destroy run after a failure at any later step.
  auto* a = new (block) SgrDrawArray{};
  a->coordinates = coordinates;
  a->colours = colours;
  a->uvs = uvs;
  a->shape = shape;
  a->triangles = true;
  a->dirty = true;
  if (void* m = VEXL::Alloc(sizeof(VEXL::RenderMethod), "SGSM::DrawArray method")) a->method = new (m) VEXL::RenderMethod(*parent);
  if (void* d = VEXL::Alloc(sizeof(VEXL::DrawArray), "SGSM::DrawArray array")) a->array = new (d) VEXL::DrawArray();
  if (void* s = VEXL::Alloc(sizeof(VEXL::GeoPrimState), "SGSM::DrawArray state")) a->state = new (s) VEXL::GeoPrimState();
  // A method with 5 slots needs 4 * (1 + 10) = 44 bytes.
  a->geoprimBytes = 4u * (1u + 2u * parent->SlotCount());
  a->geoprim = static_cast<std::uint32_t*>(VEXL::Alloc(a->geoprimBytes, "SGSM::DrawArray parameters"));
  if (shape) {
    a->texture = static_cast<VEXL::TAR*>(VEXL::Alloc(VEXL::TAR::kRecordSize, "SGSM::DrawArray texture"));
    // Cleared at once, because a failure below makes destroy call Release on this record.
    if (a->texture) std::memset(static_cast<void*>(a->texture), 0, VEXL::TAR::kRecordSize);
  }
  if (!a->method || !a->array || !a->state || !a->geoprim || (shape && !a->texture)) {
    destroy(a);
    return nullptr;
  }
  std::memset(a->geoprim, 0, a->geoprimBytes);
  // Must be in place before Init, which is handed this block.
  a->geoprim[0] = port::toAddr32(a->method);
  VEXL::GeoPrimState& s = *a->state;
  s.SetPrimitiveType(gfx::PT_TRIANGLELIST);
  s.SetShading(1);
  s.SetCullEnable(0);
  s.SetAlphaBlendMode(1);
  s.SetAlphaTestEnable(1);
  s.SetAlphaCompareValue(1);
  // With the reference value of 1, a fragment passes only when its alpha is above 1.
  s.SetAlphaTestMethod(gfx::CMP_GREATER);
  s.SetTransparencyMethod(1);
  s.SetTextureEnable(shape ? 1 : 0);
  makeTexture(a);
  VEXL::DrawArray& d = *a->array;
  if (!d.Init(a->geoprim)) {
    destroy(a);
    return nullptr;
  }
  d.SetPrimType(gfx::PT_TRIANGLELIST);
  d.SetHeaderParameter("Parameters");
  d.SetParameter("State", a->state);
  d.SetParameter("MVPMatrix", VEXL::SymbolPool::FindGlobal("VEXL::ViewPort::gpModelViewProjectionMatrix", nullptr));
  if (a->texture) d.SetParameter("Texture", a->texture);
  // Listed last, after every step has succeeded, so a failed array is destroyed once and is not
  // met again by SGRDA_freeAll.
  g_arrays[g_count++] = a;
  return a;
}

// The caller's arrays into the method's interleaved stream: position and
// colour, and the texture coordinate of textured arrays.
bool pack(SgrDrawArray* a) {
  const auto n = static_cast<std::uint32_t>(std::max(a->vertexCount, 0));
  const std::uint32_t stride = strideOf(a);
  // The new block is taken before the old one is freed. If that fails, the array keeps its old
  // buffer and stays dirty, so the next draw tries again. The old contents need no copy, as the
  // loop below writes the vertices afresh.
  if (n > a->packedCapacity) {
    auto* bigger = static_cast<std::uint8_t*>(VEXL::Alloc(std::size_t{n} * stride, "SGSM::DrawArray vertices"));
    if (!bigger) return false;
    if (a->packed) VEXL::Free(a->packed, a->packedCapacity * stride);
    a->packed = bigger;
    a->packedCapacity = n;
  }
  for (std::uint32_t i = 0; i < n && a->coordinates; ++i) {
    std::uint8_t* v = a->packed + std::size_t{i} * stride;
    // Source positions are four floats apart and the fourth is dropped. Vertex 2 of a textured
    // array reads floats 8 to 10 and lands at byte 48.
    std::memcpy(v, a->coordinates + 4 * i, 12);
    // Without a colour array the vertices are opaque white.
    const std::uint32_t colour = a->colours ? a->colours[i] : 0xFFFFFFFFu;
    std::memcpy(v + 12, &colour, 4);
    if (a->texture) {
      const float uv[2] = {a->uvs ? a->uvs[4 * i] : 0.0f, a->uvs ? a->uvs[4 * i + 1] : 0.0f};
      std::memcpy(v + 16, uv, 8);
    }
  }
  // The buffer may have moved, so its address is set again on each pack.
  a->array->BeginEdit();
  a->array->SetParameter("Vertices", a->packed);
  a->array->EndEdit();
  a->dirty = false;
  return true;
}

}  // namespace

SgrDrawArray* SGRDA_createGouraud(const float* coordinates, const std::uint32_t* colours) {
  return create("DAGouraud", nullptr, nullptr, coordinates, colours);
}

SgrDrawArray* SGRDA_createTextured(void* shape, const float* uvs, const float* coordinates,
                                   const std::uint32_t* colours) {
  return create("DATexture", shape, uvs, coordinates, colours);
}

// The draw array and the state each hold the type, so both are changed. The vertex count is left
// alone: 10 triangles are 30 vertices, which would draw as 15 lines, so set the type before the
// count.
void SGRDA_setPrimType(SgrDrawArray* a, std::int32_t type) {
  if (!a) return;
  if (type != 0 && type != 1) {
    SGR_print("Warning: SGRDA_setPrimType : Unsupported Prim Type!\n");
    return;
  }
  a->triangles = type == 1;
  const std::uint32_t prim = a->triangles ? gfx::PT_TRIANGLELIST : gfx::PT_LINELIST;
  a->array->SetPrimType(prim);
  a->state->SetPrimitiveType(static_cast<std::int32_t>(prim));
}

void SGRDA_setCount(SgrDrawArray* a, std::int32_t n) {
  if (!a) return;
  // Clamping before the multiplication rules out overflow: the product is at most 16384 * 3 =
  // 49152, which is then limited to the library's capacity.
  const std::int32_t vertices = std::clamp(n, 0, 16384) * (a->triangles ? 3 : 2);
  a->vertexCount = std::min<std::int32_t>(vertices, static_cast<std::int32_t>(VEXL::DrawArray::kCapacity));
  a->dirty = true;
}

std::int32_t SGRDA_getVertexCount(const SgrDrawArray* a) { return a ? a->vertexCount : 0; }

void SGRDA_setAlphaTest(SgrDrawArray* a, std::int32_t on) {
  if (a) a->state->SetAlphaTestEnable(on ? 1 : 0);
}
void SGRDA_setAlphaRef(SgrDrawArray* a, std::int32_t value) {
  if (a) a->state->SetAlphaCompareValue(value);
}
void SGRDA_setBlendMode(SgrDrawArray* a, std::int32_t type) {
  const int mode = type == 0 ? 1 : type == 1 ? 2 : type == 3 ? 0 : -1;
  if (a && mode >= 0) a->state->SetAlphaBlendMode(mode);
}
void SGRDA_setZWrite(SgrDrawArray* a, std::int32_t on) {
  if (a) a->state->SetZWriteEnable(on ? 1 : 0);
}
void SGRDA_setDepthTest(SgrDrawArray* a, std::int32_t on) {
  if (a) a->state->SetDepthTestMethod(static_cast<std::int32_t>(on ? gfx::CMP_LESSEQUAL : gfx::CMP_ALWAYS));
}

// Draws nothing when packing fails. A clean array reuses its packed copy, so caller data changed
// without an unlock or a new count does not show.
void SGRDA_draw(SgrDrawArray* a, const float* matrix) {
  if (!a || a->vertexCount <= 0 || !a->coordinates) return;
  if (a->dirty && !pack(a)) return;
  VEXL::Matrix4 m;
  if (matrix)
    std::memcpy(&m, matrix, sizeof m);
  else
    m.SetIdentity();
  a->array->SetMatrix(m);
  const auto n = static_cast<std::uint32_t>(a->vertexCount);
  a->array->Draw(n, n);
}

// The edit stays open until SGRDA_unlock, and pack opens one of its own, so close the pair before
// drawing.
void SGRDA_lock(SgrDrawArray* a) {
  if (a) a->array->BeginEdit();
}

void SGRDA_unlock(SgrDrawArray* a) {
  if (!a) return;
  a->array->EndEdit();
  a->dirty = true;
}

// Handles given out earlier are dangling after this.
void SGRDA_freeAll() {
  for (std::int32_t i = 0; i < g_count; ++i) destroy(g_arrays[i]);
  std::fill(g_arrays, g_arrays + SGRDA_ARRAYS, nullptr);
  g_count = 0;
}

void SGRDA_rebindTextures() {
  for (std::int32_t i = 0; i < g_count; ++i) makeTexture(g_arrays[i]);
}

std::int32_t SGRDA_count() { return g_count; }
const VEXL::GeoPrimState* SGRDA_state(const SgrDrawArray* a) { return a ? a->state : nullptr; }
