// Device vertex and index buffers, and the buffer manager that keeps them
// (and the effect shaders) across device resets.
//
// The records are what the stream and index caches of the state layer see;
// the manager's operations are stand-ins here (standin_buffers.cpp) until the
// buffer manager itself is built.
#pragma once

#include <cstdint>

#include "port/gfxdevice.h"

namespace VEXL {

// A device vertex buffer with the memory its contents came from.
struct VertexBuffer {
  port::gfx::VertexBuffer* buffer = nullptr;
  std::uint32_t bytesUsed = 0;
  std::uint32_t size = 0;
  std::uint32_t stride = 0;
  const void* keptCopy = nullptr;
  std::uint32_t usage = 0;
  std::uint32_t fvf = 0;  // 0 for shader buffers
  std::uint32_t references = 1;
};

// A device index buffer of 16-bit indices.
struct IndexBuffer {
  port::gfx::IndexBuffer* buffer = nullptr;
  std::uint32_t bytesUsed = 0;
  std::uint32_t size = 0;
  std::uint32_t usage = 0;
  const void* keptCopy = nullptr;
};

class BufferManager {
 public:
  // Once, at the first device set-up: the capacities of the two tables.
  static void Init(std::uint32_t vertexSlots, std::uint32_t indexSlots);
  static void Shutdown();
  static bool IsInitialised();
};

// The device-reset protocol: before Reset the device parts of every buffer
// and shader are released, after it they are made and filled again.
void ReleaseDeviceBuffers();
void RestoreDeviceBuffers();
void ReleaseShaders();
void RestoreShaders();

}  // namespace VEXL
