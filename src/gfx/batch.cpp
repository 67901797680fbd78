/*
 * Draws geometry that is put together at run time, in two ways. The immediate batch collects
 * vertices in one fixed block and sends them when the block fills, when the primitive type or
 * texture changes, or when a shape ends. The draw array instead takes an existing geoprim, lets
 * callers set its parameters by name, and writes them into the geoprim's slots just before its
 * render method runs. A batch must be used with the same textured choice it was initialised with,
 * since the vertex size follows from it.
 */
#include "gfx/batch.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "gfx/device.h"
#include "gfx/deviceinfo.h"
#include "gfx/display.h"
#include "gfx/rendermethod.h"
#include "gfx/statecache.h"
#include "gfx/tar.h"
#include "platform/objload.h"
#include "port/addr32.h"

namespace VEXL {

namespace gfx = port::gfx;

namespace {

// Textured stages multiply texel and vertex colour, for colour and alpha alike.
TextureStageBlock stageBlock(bool textured) {
  TextureStageBlock b;
  if (textured) {
    b.values[COL_COLOROP][0] = gfx::TOP_MODULATE;
    b.values[COL_COLORARG1][0] = gfx::TA_TEXTURE;
    b.values[COL_COLORARG2][0] = gfx::TA_DIFFUSE;
    b.values[COL_ALPHAOP][0] = gfx::TOP_MODULATE;
    b.values[COL_ALPHAARG1][0] = gfx::TA_TEXTURE;
    b.values[COL_ALPHAARG2][0] = gfx::TA_DIFFUSE;
  } else {
    // SELECTARG2 passes the second argument through alone, so the first needs no value.
    b.values[COL_COLOROP][0] = gfx::TOP_SELECTARG2;
    b.values[COL_COLORARG2][0] = gfx::TA_DIFFUSE;
    b.values[COL_ALPHAOP][0] = gfx::TOP_SELECTARG2;
    b.values[COL_ALPHAARG2][0] = gfx::TA_DIFFUSE;
  }
  return b;
}

const TextureStageBlock g_colouredStages = stageBlock(false);
const TextureStageBlock g_texturedStages = stageBlock(true);

// The cache mirrors the device, so a state already off is not sent again. Without a device the
// cache is left as it is, and the state is still sent once there is one.
void sendOff(std::uint32_t state, std::uint32_t& cache) {
  if (cache == 0 || !gpDevice) return;
  gpDevice->SetRenderState(state, 0);
  cache = 0;
}

// The bytes are copied as they lie, without transposing, so both matrix types must share one
// layout.
void setTransform(std::uint32_t state, const Matrix4& m) {
  if (!gpDevice) return;
  gfx::Matrix matrix;
  std::memcpy(&matrix, m.m, sizeof matrix);
  gpDevice->SetTransform(state, &matrix);
}

// Geoprims and render methods store addresses as 32-bit values; this turns one back into a
// pointer.
template <class T = std::uint32_t>
T* at(std::uint32_t address) {
  return port::fromAddr32<T>(address);
}

}  // namespace

// --- Immediate batch --------------------------------------------------------------------------

const TextureStageBlock& ImmediateBatch::ColouredStages() { return g_colouredStages; }
const TextureStageBlock& ImmediateBatch::TexturedStages() { return g_texturedStages; }

ImmediateBatch::~ImmediateBatch() { Destroy(); }

// Vertices not yet flushed are dropped. Free needs the size of the allocation, so memoryBytes_
// must change together with memory_.
void ImmediateBatch::Destroy() {
  if (memory_) Free(memory_, memoryBytes_);
  memory_ = nullptr;
  memoryBytes_ = 0;
  count_ = 0;
}

// May be called again: the old block is released first. The world matrix and render state start
// afresh, but the primitive type chosen earlier is kept.
bool ImmediateBatch::Init(bool textured) {
  Destroy();
  memoryBytes_ = kCapacity * Stride(textured);
  memory_ = static_cast<std::uint8_t*>(
      Alloc(memoryBytes_, textured ? "VEXL::ImmediateBatch textured vertices" : "VEXL::ImmediateBatch coloured vertices"));
  // With no block the append methods do nothing.
  if (!memory_) {
    memoryBytes_ = 0;
    return false;
  }
  count_ = 0;
  world_.SetIdentity();
  sendOff(gfx::RS_LIGHTING, gFixedCaches.lighting);
  state_.SetTextureEnable(textured ? 1 : 0);
  state_.SetShading(1);
  state_.SetAlphaBlendMode(textured ? 0 : 1);
  state_.SetCullEnable(0);
  state_.SetPrimitiveType(static_cast<std::int32_t>(primitiveType_));
  TextureStageBlock::Apply(textured ? &g_texturedStages : &g_colouredStages);
  return true;
}

bool ImmediateBatch::InitColoured() { return Init(false); }
bool ImmediateBatch::InitTextured() { return Init(true); }

// The flush comes before the change because Flush draws with the current type. The same type again
// returns early, so the collected vertices go on growing.
void ImmediateBatch::SetPrimType(std::uint32_t type, bool textured) {
  if (type == primitiveType_) return;
  Flush(textured);
  primitiveType_ = type;
  state_.SetPrimitiveType(static_cast<std::int32_t>(type));
}

// The primitive type inside the given state is overridden, so that only SetPrimType changes it.
// Nothing is flushed here: vertices already collected are drawn with the new state.
void ImmediateBatch::SetState(const GeoPrimState& state) {
  state_ = state;
  state_.SetPrimitiveType(static_cast<std::int32_t>(primitiveType_));
}

// Vertices collected so far belong to the previous texture and must be drawn before it is
// replaced. Only the pointer is kept, so the texture must live until the last flush that uses it.
void ImmediateBatch::SetTexture(TAR* texture) {
  Flush(true);
  texture_ = texture;
}

// The position is divided by w here, so w must not be 0: (2, 4, 6) with w = 2 is stored as (1, 2,
// 3).
void ImmediateBatch::AddVertexColoured(float x, float y, float z, float w, std::uint32_t colour) {
  if (!memory_) return;
  float* v = reinterpret_cast<float*>(memory_ + std::size_t{count_} * kColouredStride);
  v[0] = x / w;
  v[1] = y / w;
  v[2] = z / w;
  // Copied as bits; an assignment would convert the integer to a float.
  std::memcpy(v + 3, &colour, 4);
  ++count_;
  AfterAppend(false);
}

void ImmediateBatch::AddVertexTextured(float x, float y, float z, float w, std::uint32_t colour, float u, float v,
                                       float q) {
  if (!memory_) return;
  float* p = reinterpret_cast<float*>(memory_ + std::size_t{count_} * kTexturedStride);
  p[0] = x / w;
  p[1] = y / w;
  p[2] = z / w;
  std::memcpy(p + 3, &colour, 4);
  // Texture coordinates are divided by q in the same way, so q must not be 0 either.
  p[4] = u / q;
  p[5] = v / q;
  ++count_;
  AfterAppend(true);
}

// Flushes at the last count that ends on a whole primitive. With a capacity of 100, a triangle
// list goes out at 99 vertices, a line list at 100 and a strip or fan at 100, so the next append
// has room.
void ImmediateBatch::AfterAppend(bool textured) {
  const std::uint32_t n = count_;
  if (n + 3 <= kCapacity) return;
  if (primitiveType_ == gfx::PT_TRIANGLELIST) {
    if (n % 3 == 0) Flush(textured);
    return;
  }
  if (n + 2 <= kCapacity) return;
  if (primitiveType_ == gfx::PT_LINELIST) {
    if (n % 2 == 0) Flush(textured);
    return;
  }
  if (n + 1 <= kCapacity) return;
  // Full: strips and fans go on in the next batch from the vertices they share.
  const std::uint32_t stride = Stride(textured);
  // Flush only resets the count; the vertices stay in the block and can still be moved to its
  // start afterwards.
  std::uint8_t* v = memory_;
  switch (primitiveType_) {
    case gfx::PT_LINESTRIP:
      Flush(textured);
      // The last point of the line begins the next piece.
      std::memmove(v, v + std::size_t{n - 1} * stride, stride);
      count_ = 1;
      break;
    case gfx::PT_TRIANGLESTRIP:
      Flush(textured);
      // The next triangle of the strip needs the last two vertices.
      std::memmove(v, v + std::size_t{n - 2} * stride, 2 * std::size_t{stride});
      count_ = 2;
      break;
    case gfx::PT_TRIANGLEFAN:
      Flush(textured);
      // The hub of the fan is still in slot 0, so only the last rim vertex moves, to slot 1.
      std::memmove(v + stride, v + std::size_t{n - 1} * stride, stride);
      count_ = 2;
      break;
    default: Flush(textured); break;
  }
}

// Strips and fans are sent now, or the next shape would join onto them. A triangle list with three
// free slots keeps collecting and is drawn by a later flush.
void ImmediateBatch::EndColoured() {
  const std::uint32_t t = primitiveType_;
  if (count_ + 3 > kCapacity || t == gfx::PT_LINELIST || t == gfx::PT_LINESTRIP || t == gfx::PT_TRIANGLESTRIP ||
      t == gfx::PT_TRIANGLEFAN)
    Flush(false);
}

// Here line lists also keep collecting while three slots are free.
void ImmediateBatch::EndTextured() {
  const std::uint32_t t = primitiveType_;
  if (count_ + 3 > kCapacity || t == gfx::PT_LINESTRIP || t == gfx::PT_TRIANGLESTRIP || t == gfx::PT_TRIANGLEFAN)
    Flush(true);
}

// States and matrices are set on each flush and not just in Init, because other drawing may have
// changed the device in between.
void ImmediateBatch::Flush(bool textured) {
  if (count_ == 0) return;
  if (gpDevice) {
    SetSoftwareVertexProcessing(!UseHardwareTnL());
    sendOff(gfx::RS_FOGENABLE, gFixedCaches.fogEnable);
    // The vertex format below has no normals; the colour comes from the vertex itself.
    sendOff(gfx::RS_LIGHTING, gFixedCaches.lighting);
    STATE_setVertexShader(gfx::FVF_XYZ | gfx::FVF_DIFFUSE | (textured ? gfx::FVF_TEX1 : 0));
    STATE_clearPixelShader();
    GeoPrimState::Apply(&state_);
    TextureStageBlock::Apply(textured ? &g_texturedStages : &g_colouredStages);
    if (textured && texture_) TAR::Apply(texture_);
    STATE_setPrimitiveType(primitiveType_);
    setTransform(gfx::TS_WORLD, world_);
    setTransform(gfx::TS_VIEW, ViewPort::gpViewMatrix);
    setTransform(gfx::TS_PROJECTION, ViewPort::gpProjectionMatrix);
    PCODE_clearIdentityView();
    STATE_drawPrimitiveUP(count_, memory_, Stride(textured));
  }
  // Reset even without a device, so appending cannot run past the block.
  count_ = 0;
}

// --- Dynamic model ------------------------------------------------------------------------------

DynamicModel::DynamicModel() { matrix.SetIdentity(); }

// Releases the list only; the geoprims belong to the caller.
DynamicModel::~DynamicModel() {
  if (list_) Free(list_, sizeof(std::uint32_t*) * capacity_);
}

// The list doubles from 16 to 32, 64 and so on. The old list is released only after the new one is
// allocated and filled, so a failure returns false with the model unchanged.
bool DynamicModel::Add(std::uint32_t* geoprim) {
  if (count_ == capacity_) {
    const std::uint32_t grown = capacity_ ? 2 * capacity_ : 16;
    auto** list = static_cast<std::uint32_t**>(Alloc(sizeof(std::uint32_t*) * grown, "Dynamic Model Geoprim list"));
    if (!list) return false;
    if (list_) {
      std::memcpy(list, list_, sizeof(std::uint32_t*) * count_);
      Free(list_, sizeof(std::uint32_t*) * capacity_);
    }
    list_ = list;
    capacity_ = grown;
  }
  list_[count_++] = geoprim;
  return true;
}

// One matrix serves the whole list and must be published before the first geoprim runs; they run
// in the order they were added.
void DynamicModel::Draw() {
  ViewPort::PublishModelMatrix(matrix);
  PCODE_setInstance(0);
  for (std::uint32_t i = 0; i < count_; ++i) RenderMethod::ExecuteGeoprim(list_[i]);
}

// --- Draw array ------------------------------------------------------------------------------

DrawArray::DrawArray() {
  void* block = Alloc(sizeof(DynamicModel), "VEXL::DrawArray dynamic model");
  if (block) model_ = new (block) DynamicModel();
  header_ = static_cast<PrimitiveHeader*>(Alloc(sizeof(PrimitiveHeader), "VEXL::DrawArray primitive header"));
  if (header_) *header_ = {};
}

DrawArray::~DrawArray() {
  if (model_) {
    // Built with placement new in its own block, so the destructor is called by hand before the
    // memory is released.
    model_->~DynamicModel();
    Free(model_, sizeof(DynamicModel));
  }
  if (header_) Free(header_, sizeof(PrimitiveHeader));
  if (userVarData_) Free(userVarData_, sizeof(ParameterSlot) * parameterCount_);
}

// The first word of a geoprim is its render method's address, and the parameter slots follow it.
// Fails when the constructor could not allocate the model or the header.
bool DrawArray::Init(std::uint32_t* geoprim) {
  const RenderMethod* method = geoprim ? at<RenderMethod>(geoprim[0]) : nullptr;
  if (!method || !model_ || !header_ || !model_->Add(geoprim)) return false;
  geoprim_ = geoprim;
  std::uint32_t n = 0;
  // The name list ends with a zero address, and its length is the number of slots.
  for (const std::uint32_t* names = at(method->parameterNames); names && names[n];) ++n;
  if (userVarData_) Free(userVarData_, sizeof(ParameterSlot) * parameterCount_);
  userVarData_ = nullptr;
  parameterCount_ = n;
  if (!n) return true;
  userVarData_ = static_cast<ParameterSlot*>(Alloc(sizeof(ParameterSlot) * n, "mUserVarData"));
  if (!userVarData_) {
    // With a count of 0, SetParameter refuses and the copy loop in Draw writes no slot.
    parameterCount_ = 0;
    return false;
  }
  // Starting from the geoprim's own slots means that parameters never set by name keep their
  // original pointers when Draw writes them back.
  const auto* slots = reinterpret_cast<const ParameterSlot*>(geoprim + 1);
  for (std::uint32_t i = 0; i < n; ++i) userVarData_[i] = slots[i];
  return true;
}

// The carry is the number of vertices a strip repeats when it goes on in a further batch: at a
// capacity of 100, a triangle strip leaves 98 for new ones. Other types return 0 and change
// nothing.
std::uint32_t DrawArray::SetPrimType(std::uint32_t type) {
  switch (type) {
    case gfx::PT_POINTLIST:
    case gfx::PT_LINELIST:
    case gfx::PT_TRIANGLELIST: carry_ = 0; break;
    case gfx::PT_LINESTRIP: carry_ = 1; break;
    case gfx::PT_TRIANGLESTRIP: carry_ = 2; break;
    default: return 0;
  }
  primitiveType_ = type;
  capacity_ = kCapacity;
  capacityMinusCarry_ = kCapacity - carry_;
  return kCapacity + 1;
}

// The position in the name list is also the slot's index. Letter case counts, and -1 means no
// geoprim, no name or no match.
std::int32_t DrawArray::FindParameter(const char* name) const {
  const RenderMethod* method = geoprim_ ? at<RenderMethod>(geoprim_[0]) : nullptr;
  const std::uint32_t* names = method ? at(method->parameterNames) : nullptr;
  for (std::uint32_t i = 0; name && names && names[i]; ++i)
    if (std::strcmp(at<const char>(names[i]), name) == 0) return static_cast<std::int32_t>(i);
  return -1;
}

// An unknown name leaves the earlier choice in place.
bool DrawArray::SetHeaderParameter(const char* name) {
  const std::int32_t i = FindParameter(name);
  if (i < 0) return false;
  headerSlot_ = i;
  return true;
}

bool DrawArray::SetIndexParameter(const char* name) {
  const std::int32_t i = FindParameter(name);
  if (i < 0) return false;
  indexSlot_ = i;
  return true;
}

bool DrawArray::SetParameter(const char* name, const void* data, bool deferred) {
  const std::int32_t i = FindParameter(name);
  // A name the method lacks has no slot to write.
  if (i < 0 || static_cast<std::uint32_t>(i) >= parameterCount_) return false;
  // Only the address is stored, so the data must stay alive and in place until it has been drawn.
  const std::uint32_t address = data ? port::toAddr32(data) : 0;
  userVarData_[i].pointer = address;
  auto* slots = reinterpret_cast<ParameterSlot*>(geoprim_ + 1);
  if (!deferred) {
    // Takes effect at once, with a count of 1; Draw replaces that count by the vertex count unless
    // keepCounts_ is set. A deferred pointer reaches the slot only in Draw.
    slots[i] = {1, address};
  } else if (keepCounts_) {
    slots[i].count = 0xFFFFFFFFu;
  }
  return true;
}

void DrawArray::SetMatrix(const Matrix4& matrix) {
  if (model_) model_->matrix = matrix;
}

bool DrawArray::Draw(std::uint32_t vertexCount, std::uint32_t indexCount) {
  if (editing_ || !geoprim_ || !model_) return false;
  // Both counts are cut to the capacity, and an index count of 0 means one index per vertex: at a
  // capacity of 100, 120 vertices and 0 indices become 100 and 100.
  const std::uint32_t c = std::min(vertexCount, capacity_);
  std::uint32_t a = std::min(indexCount, capacity_);
  if (a == 0) a = c;
  vertexCount_ = c;
  indexCount_ = a;
  auto* slots = reinterpret_cast<ParameterSlot*>(geoprim_ + 1);
  for (std::uint32_t i = 0; i < parameterCount_; ++i) {
    slots[i].pointer = userVarData_[i].pointer;
    if (!keepCounts_) slots[i].count = c;
  }
  // The index and header slots must be written after the loop, which would otherwise overwrite
  // them with the vertex count and the stored pointer.
  if (indexSlot_ >= 0) slots[indexSlot_].count = a;
  if (headerSlot_ >= 0) {
    *header_ = {a, c, 0, dataChanged_ ? 0u : 1u};
    slots[headerSlot_] = {1, port::toAddr32(header_)};
  }
  model_->Draw();
  // The header's last field is 0 for changed data and 1 for unchanged; clearing the mark makes a
  // repeated draw report 1.
  dataChanged_ = 0;
  return true;
}

}  // namespace VEXL
