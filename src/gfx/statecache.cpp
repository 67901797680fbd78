/*
 * Stands between the drawing code and the device, remembering shaders, streams, indices and the
 * texture factor so that repeated settings are dropped. Index settings take two steps: the setters
 * only note a buffer and base vertex, and STATE_applyIndices sends them, which must happen before
 * an indexed draw. Two records exist side by side: the caches, which the forget functions clear to
 * force a resend, and the held bindings, which follow what the device really has so that a buffer
 * can be unbound even after the caches forgot it. The draw calls pass on the remembered primitive
 * type and feed the statistics.
 */
#include "gfx/statecache.h"

#include <cstring>

#include "gfx/buffers.h"
#include "gfx/device.h"

namespace VEXL {

FixedFunctionCaches gFixedCaches;

// Passes the float's bit pattern, not its value converted to an integer: 1.0f gives 0x3F800000.
std::uint32_t FloatState(float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

}  // namespace VEXL

namespace {

using port::gfx::Status;
using VEXL::gpDevice;

constexpr std::uint32_t kStreams = 16;

// The pointers are borrowed; nothing here owns or releases a buffer.
struct Caches {
  std::uint32_t primitiveType = port::gfx::PT_TRIANGLELIST;
  std::uint32_t vertexShader = 0;
  std::uint32_t pixelShader = 0;
  const VEXL::VertexBuffer* streams[kStreams] = {};
  const VEXL::IndexBuffer* pendingIndices = nullptr;
  std::uint32_t pendingBase = 0;
  // Unknown after a reset: the next apply always reaches the device.
  bool appliedKnown = false;
  const VEXL::IndexBuffer* appliedIndices = nullptr;
  std::uint32_t appliedBase = 0;
  std::uint32_t textureFactor = 0xFFFFFFFFu;
  std::uint8_t modelFlag = 0;
  // What the device holds bound, whatever the caches forgot.
  port::gfx::VertexBuffer* heldStreams[kStreams] = {};
  port::gfx::IndexBuffer* heldIndices = nullptr;
};

// Shaders and streams count changes that reached the device, not requests; index changes are
// counted under streams.
struct Statistics {
  std::uint32_t vertices = 0;
  std::uint32_t primitives = 0;
  std::uint32_t draws = 0;
  std::uint32_t vertexShaders = 0;
  std::uint32_t pixelShaders = 0;
  std::uint32_t streams = 0;
};

Caches g_cache;
Statistics g_stats;

void countDraw(std::uint32_t vertices, std::uint32_t primitives) {
  g_stats.vertices += vertices;
  g_stats.primitives += primitives;
  ++g_stats.draws;
}

// Needs a device, so callers test gpDevice first. Any status other than a lost device counts as
// not lost.
bool deviceLost() { return gpDevice->TestCooperativeLevel() == port::gfx::ERR_DEVICELOST; }

}  // namespace

void STATE_setPrimitiveType(std::uint32_t type) { g_cache.primitiveType = type; }
std::uint32_t STATE_getPrimitiveType() { return g_cache.primitiveType; }

// Incomplete primitives are dropped: 10 vertices of a triangle list give 3, and 5 of a strip give
// 5 - 2 = 3.
std::uint32_t STATE_primitiveCount(std::uint32_t type, std::uint32_t n) {
  std::uint32_t div, sub;
  switch (type) {
    case port::gfx::PT_POINTLIST: div = 1, sub = 0; break;
    case port::gfx::PT_LINELIST: div = 2, sub = 0; break;
    case port::gfx::PT_LINESTRIP: div = 1, sub = 1; break;
    case port::gfx::PT_TRIANGLELIST: div = 3, sub = 0; break;
    case port::gfx::PT_TRIANGLESTRIP:
    case port::gfx::PT_TRIANGLEFAN: div = 1, sub = 2; break;
    default: return 0;
  }
  // Without this test a strip of 1 vertex would wrap around to a huge count instead of giving 0.
  return n < sub ? 0 : (n - sub) / div;
}

void STATE_setVertexShader(std::uint32_t handle) {
  if (!gpDevice || handle == g_cache.vertexShader) return;
  gpDevice->SetVertexShader(handle);
  g_cache.vertexShader = handle;
  ++g_stats.vertexShaders;
}

void STATE_setVertexShaderConstant(std::uint32_t reg, const void* data, std::uint32_t count) {
  if (gpDevice) gpDevice->SetVertexShaderConstant(reg, data, count);
}

void STATE_setPixelShader(std::uint32_t handle) {
  if (!gpDevice || handle == g_cache.pixelShader) return;
  gpDevice->SetPixelShader(handle);
  g_cache.pixelShader = handle;
  ++g_stats.pixelShaders;
}

// Does nothing if the cache already says no shader, and is not counted;
// STATE_resetPixelShaderBinding sends the 0 whatever the cache says.
void STATE_clearPixelShader() {
  if (!gpDevice || g_cache.pixelShader == 0) return;
  gpDevice->SetPixelShader(0);
  g_cache.pixelShader = 0;
}

std::uint32_t STATE_getPixelShader() { return g_cache.pixelShader; }

void STATE_setPixelShaderConstant(std::uint32_t reg, const void* data, std::uint32_t count) {
  if (gpDevice) gpDevice->SetPixelShaderConstant(reg, data, count);
}

void STATE_resetPixelShaderBinding() {
  if (gpDevice) gpDevice->SetPixelShader(0);
  g_cache.pixelShader = 0;
}

void STATE_setStreamSource(std::uint32_t stream, const VEXL::VertexBuffer* buffer) {
  // Compares the address of the wrapper, not of the device buffer in it. If a wrapper gets a new
  // device buffer, its stream has to be forgotten first or the change is not sent.
  if (!gpDevice || stream >= kStreams || g_cache.streams[stream] == buffer) return;
  gpDevice->SetStreamSource(stream, buffer ? buffer->buffer : nullptr, buffer ? buffer->stride : 0);
  g_cache.streams[stream] = buffer;
  g_cache.heldStreams[stream] = buffer ? buffer->buffer : nullptr;
  ++g_stats.streams;
}

// Clears the cache alone: the device keeps its bindings and heldStreams still lists them. The next
// non-null buffer set on a stream is sent even if it is the same one.
void STATE_forgetStreams() {
  for (const VEXL::VertexBuffer*& s : g_cache.streams) s = nullptr;
}

void STATE_forgetStream(std::uint32_t stream, const VEXL::VertexBuffer* buffer) {
  // A stream that has since been given another buffer is left as it is.
  if (stream < kStreams && g_cache.streams[stream] == buffer) g_cache.streams[stream] = nullptr;
}

void STATE_setIndexBuffer(const VEXL::IndexBuffer* buffer) { g_cache.pendingIndices = buffer; }
void STATE_setBaseVertex(std::uint32_t baseVertex) { g_cache.pendingBase = baseVertex; }

void STATE_applyIndices() {
  if (!gpDevice) return;
  // appliedKnown is needed because forgotten values are null and 0: a request for no buffer at
  // base 0 would otherwise look already applied and never be sent.
  if (g_cache.appliedKnown && g_cache.appliedIndices == g_cache.pendingIndices &&
      g_cache.appliedBase == g_cache.pendingBase)
    return;
  gpDevice->SetIndices(g_cache.pendingIndices ? g_cache.pendingIndices->buffer : nullptr, g_cache.pendingBase);
  g_cache.heldIndices = g_cache.pendingIndices ? g_cache.pendingIndices->buffer : nullptr;
  g_cache.appliedKnown = true;
  g_cache.appliedIndices = g_cache.pendingIndices;
  g_cache.appliedBase = g_cache.pendingBase;
  ++g_stats.streams;
}

// heldIndices is kept, so STATE_unbindDeviceIndices can still find the buffer on the device.
void STATE_forgetIndices() {
  g_cache.pendingIndices = nullptr;
  g_cache.pendingBase = 0;
  g_cache.appliedKnown = false;
  g_cache.appliedIndices = nullptr;
  g_cache.appliedBase = 0;
}

void STATE_setTextureFactor(std::uint32_t colour) {
  if (!gpDevice || colour == g_cache.textureFactor) return;
  gpDevice->SetRenderState(port::gfx::RS_TEXTUREFACTOR, colour);
  g_cache.textureFactor = colour;
}

void STATE_setModelFlag(std::uint8_t flag) { g_cache.modelFlag = flag; }
std::uint8_t STATE_getModelFlag() { return g_cache.modelFlag; }

Status STATE_drawPrimitive(std::uint32_t startVertex, std::uint32_t vertexCount, std::uint32_t primitiveCount) {
  if (!gpDevice) return port::gfx::ERR_INVALIDCALL;
  const Status s = gpDevice->DrawPrimitive(g_cache.primitiveType, startVertex, primitiveCount);
  // Counted whatever status the device returned.
  countDraw(vertexCount, primitiveCount);
  return s;
}

Status STATE_drawIndexedPrimitive(std::uint32_t minIndex, std::uint32_t vertexCount, std::uint32_t startIndex,
                                  std::uint32_t primitiveCount) {
  if (!gpDevice) return port::gfx::ERR_INVALIDCALL;
  // Any status but OK ends the call here, uncounted, whereas the UP draws stop only for a lost
  // device.
  if (const Status ready = gpDevice->TestCooperativeLevel(); ready != port::gfx::OK) return ready;
  // Pending index settings are not applied here; the draw uses the last ones STATE_applyIndices
  // sent.
  const Status s =
      gpDevice->DrawIndexedPrimitive(g_cache.primitiveType, minIndex, vertexCount, startIndex, primitiveCount);
  countDraw(vertexCount, primitiveCount);
  return s;
}

Status STATE_drawPrimitiveUP(std::uint32_t vertexCount, const void* vertices, std::uint32_t stride) {
  if (!gpDevice) return port::gfx::ERR_INVALIDCALL;
  if (deviceLost()) return port::gfx::ERR_DEVICELOST;
  const std::uint32_t primitives = STATE_primitiveCount(g_cache.primitiveType, vertexCount);
  const Status s = gpDevice->DrawPrimitiveUP(g_cache.primitiveType, primitives, vertices, stride);
  // The device no longer holds stream 0.
  g_cache.streams[0] = nullptr;
  g_cache.heldStreams[0] = nullptr;
  // Only the request is dropped. The applied record stays, so asking for the same buffer and base
  // again needs no device call, while applying without a new request unbinds the indices.
  g_cache.pendingIndices = nullptr;
  g_cache.pendingBase = 0;
  countDraw(vertexCount, primitives);
  return s;
}

Status STATE_drawIndexedPrimitiveUP(std::uint32_t minIndex, std::uint32_t vertexCount, const void* vertices,
                                    std::uint32_t stride, std::uint32_t indexCount, const std::uint16_t* indices) {
  if (!gpDevice) return port::gfx::ERR_INVALIDCALL;
  if (deviceLost()) return port::gfx::ERR_DEVICELOST;
  // Primitives come from the indices, while the statistics take the vertices: a quad of 4 vertices
  // and 6 indices in a triangle list counts as 2 primitives and 4 vertices.
  const std::uint32_t primitives = STATE_primitiveCount(g_cache.primitiveType, indexCount);
  const Status s = gpDevice->DrawIndexedPrimitiveUP(g_cache.primitiveType, minIndex, vertexCount, primitives,
                                                    indices, port::gfx::FMT_INDEX16, vertices, stride);
  // Neither stream 0 nor the index binding is what the device holds now.
  g_cache.streams[0] = nullptr;
  g_cache.heldStreams[0] = nullptr;
  g_cache.heldIndices = nullptr;
  // This draw replaces the index binding too, so the applied record must go as well, unlike in
  // STATE_drawPrimitiveUP.
  STATE_forgetIndices();
  countDraw(vertexCount, primitives);
  return s;
}

// Makes no device call and leaves the held bindings alone.
void STATE_forgetDeviceBindings() {
  STATE_forgetStreams();
  g_cache.vertexShader = 0;
  g_cache.pixelShader = 0;
  STATE_forgetIndices();
}

void STATE_unbindDeviceBuffer(const port::gfx::VertexBuffer* buffer) {
  if (!buffer) return;
  for (std::uint32_t s = 0; s < kStreams; ++s) {
    // Searches the held bindings, as the cache may have forgotten the buffer, and goes through all
    // streams because one buffer can be bound to several.
    if (g_cache.heldStreams[s] != buffer) continue;
    if (gpDevice) gpDevice->SetStreamSource(s, nullptr, 0);
    g_cache.heldStreams[s] = nullptr;
    g_cache.streams[s] = nullptr;
  }
}

void STATE_unbindDeviceIndices(const port::gfx::IndexBuffer* buffer) {
  if (!buffer) return;
  // Done even if the device does not hold the buffer; otherwise a later STATE_applyIndices would
  // bind it again.
  if (g_cache.pendingIndices && g_cache.pendingIndices->buffer == buffer) g_cache.pendingIndices = nullptr;
  if (g_cache.heldIndices != buffer) return;
  if (gpDevice) gpDevice->SetIndices(nullptr, 0);
  g_cache.heldIndices = nullptr;
  // Makes the next apply reach the device, whatever is pending by then.
  g_cache.appliedKnown = false;
  g_cache.appliedIndices = nullptr;
}

void STATE_releaseDeviceBindings() {
  // The first unbind of a buffer clears each slot that holds it, so later rounds meet null there
  // and return at once.
  for (port::gfx::VertexBuffer* b : g_cache.heldStreams) STATE_unbindDeviceBuffer(b);
  STATE_unbindDeviceIndices(g_cache.heldIndices);
}

// Only empties the record, without device calls; afterwards the unbind functions find nothing to
// undo on the device.
void STATE_forgetHeldBindings() {
  for (port::gfx::VertexBuffer*& b : g_cache.heldStreams) b = nullptr;
  g_cache.heldIndices = nullptr;
}

void STATE_reset() {
  STATE_forgetDeviceBindings();
  g_cache.textureFactor = 0xFFFFFFFFu;
  // Sent directly, because STATE_setTextureFactor would find the value equal to the cache and skip
  // it.
  if (gpDevice) gpDevice->SetRenderState(port::gfx::RS_TEXTUREFACTOR, 0xFFFFFFFFu);
}

void STATE_resetStatistics() { g_stats = {}; }

std::uint32_t VEXL_statVertices() { return g_stats.vertices; }
std::uint32_t VEXL_statPrimitives() { return g_stats.primitives; }
std::uint32_t VEXL_statDrawCalls() { return g_stats.draws; }
std::uint32_t VEXL_statVertexShaders() { return g_stats.vertexShaders; }
std::uint32_t VEXL_statPixelShaders() { return g_stats.pixelShaders; }
std::uint32_t VEXL_statStreams() { return g_stats.streams; }
