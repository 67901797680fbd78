// The device-state layer: caches of the last vertex shader, pixel shader,
// stream sources, index binding and texture factor sent to the device, the
// draw calls (with the primitive type of the geometry state applied last),
// and the draw statistics of the frame.
//
// Also the library-wide caches of the fixed-function states that the device
// set-up sends and the render-method programs keep: fog, lighting, ambient.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "port/gfxdevice.h"

namespace VEXL {

struct VertexBuffer;
struct IndexBuffer;

// The fixed-function states the library keeps: what the device was last told
// of fog, lighting and the ambient colour.
struct FixedFunctionCaches {
  std::uint32_t fogEnable = 0;
  std::uint32_t fogTableMode = 0;
  std::uint32_t fogVertexMode = 0;
  float fogStart = 0.0f;
  float fogEnd = 1.0f;
  std::uint32_t fogColour = 0xFFFFFFFFu;
  std::uint32_t lighting = 0;
  std::uint32_t ambient = 0;
};
extern FixedFunctionCaches gFixedCaches;

// A float render-state value: the float's bits.
std::uint32_t FloatState(float value);

}  // namespace VEXL

// The primitive type of the next draws (set by VEXL::GeoPrimState::Apply).
void STATE_setPrimitiveType(std::uint32_t type);
std::uint32_t STATE_getPrimitiveType();
// The primitive count of n vertices or indices of the type.
std::uint32_t STATE_primitiveCount(std::uint32_t type, std::uint32_t n);

void STATE_setVertexShader(std::uint32_t handle);
void STATE_setVertexShaderConstant(std::uint32_t reg, const void* data, std::uint32_t count);
void STATE_setPixelShader(std::uint32_t handle);
void STATE_clearPixelShader();
std::uint32_t STATE_getPixelShader();
void STATE_setPixelShaderConstant(std::uint32_t reg, const void* data, std::uint32_t count);
// Tells the device there is no pixel shader, whatever the cache holds.
void STATE_resetPixelShaderBinding();

// stream 0-15.
void STATE_setStreamSource(std::uint32_t stream, const VEXL::VertexBuffer* buffer);
void STATE_forgetStreams();
// Forgets one stream, when it holds that buffer.
void STATE_forgetStream(std::uint32_t stream, const VEXL::VertexBuffer* buffer);
void STATE_setIndexBuffer(const VEXL::IndexBuffer* buffer);
void STATE_setBaseVertex(std::uint32_t baseVertex);
void STATE_applyIndices();
void STATE_forgetIndices();
void STATE_setTextureFactor(std::uint32_t colour);

void STATE_setModelFlag(std::uint8_t flag);
std::uint8_t STATE_getModelFlag();

port::gfx::Status STATE_drawPrimitive(std::uint32_t startVertex, std::uint32_t vertexCount,
                                      std::uint32_t primitiveCount);
port::gfx::Status STATE_drawIndexedPrimitive(std::uint32_t minIndex, std::uint32_t vertexCount,
                                             std::uint32_t startIndex, std::uint32_t primitiveCount);
port::gfx::Status STATE_drawPrimitiveUP(std::uint32_t vertexCount, const void* vertices, std::uint32_t stride);
port::gfx::Status STATE_drawIndexedPrimitiveUP(std::uint32_t minIndex, std::uint32_t vertexCount,
                                               const void* vertices, std::uint32_t stride, std::uint32_t indexCount,
                                               const std::uint16_t* indices);

// Empties the stream, shader and index caches without telling the device.
void STATE_forgetDeviceBindings();
// Unbinds a device buffer wherever the device holds it (streams, indices) and
// forgets it in the caches: a buffer about to be released is never left bound.
void STATE_unbindDeviceBuffer(const port::gfx::VertexBuffer* buffer);
void STATE_unbindDeviceIndices(const port::gfx::IndexBuffer* buffer);
// Unbinds every stream and the indices the device holds (before a reset,
// which the device refuses while it holds default-pool buffers).
void STATE_releaseDeviceBindings();
// The device holds nothing bound (it was just made, reset or released).
void STATE_forgetHeldBindings();
// After the device is created or reset: the stream, shader and index caches
// are emptied and the texture factor is sent as 0xFFFFFFFF.
void STATE_reset();
void STATE_resetStatistics();

// The frame's statistics (the performance overlay reads them once a frame).
std::uint32_t VEXL_statVertices();
std::uint32_t VEXL_statPrimitives();
std::uint32_t VEXL_statDrawCalls();
std::uint32_t VEXL_statVertexShaders();
std::uint32_t VEXL_statPixelShaders();
std::uint32_t VEXL_statStreams();
