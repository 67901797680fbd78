// Device vertex and index buffers, and the buffer manager that keeps them
// (and the shaders of effect passes) across device resets.
//
// Every buffer keeps a pointer to the memory its contents came from (the kept
// copy, not owned), so that after a reset it is made and filled again without
// its owner noticing. Skinned streams (DynamicVertexBuffer) hold one region
// per draw and frame, reused from frame to frame.
//
// Buffers and shader records are allocated through the library's memory hooks
// (below 4 GB): render-method programs hold their addresses in 32-bit words.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "port/gfxdevice.h"

namespace VEXL {

// A device vertex buffer with the memory its contents came from.
class VertexBuffer {
 public:
  VertexBuffer() = default;
  virtual ~VertexBuffer();
  VertexBuffer(const VertexBuffer&) = delete;
  VertexBuffer& operator=(const VertexBuffer&) = delete;

  // Through the library's memory hooks; null when there is no memory.
  static void* operator new(std::size_t size) noexcept;
  static void operator delete(void* block, std::size_t size);

  // Before a device reset: the device buffer goes (unbound first).
  virtual void ReleaseDevicePart();
  // After it: made again with the recorded size, usage and format and filled
  // from the kept copy.
  virtual void RestoreDevicePart();

  // Locks the first bytes with DISCARD, copies, unlocks; bytes used = bytes,
  // kept copy = data. False when there is no device buffer, the bytes do not
  // fit or the lock fails.
  bool Fill(const void* data, std::uint32_t bytes);

  port::gfx::VertexBuffer* buffer = nullptr;
  std::uint32_t bytesUsed = 0;
  std::uint32_t size = 0;
  std::uint32_t stride = 0;
  const void* keptCopy = nullptr;
  std::uint32_t usage = 0;
  std::uint32_t fvf = 0;  // 0 for shader buffers
  std::uint32_t references = 1;

  // Makes the device buffer of size bytes in the pool; false when it fails.
  bool MakeDeviceBuffer(std::uint32_t pool);
};

// One instance's regions of a skinned stream within a frame.
struct RegionSlot {
  std::uint32_t stamp;     // the frame of the last write
  std::uint32_t used;      // regions used this frame
  std::uint32_t capacity;  // entries of offsets
  std::uint8_t dirty;      // its regions must be refilled from the kept copy
  std::int32_t* offsets;   // byte offset of each region, -1 = none yet
};

// A skinned stream: one region of vertices per draw, regions reused by index
// from frame to frame, the buffer growing by one region when a frame needs
// more than any frame before.
class DynamicVertexBuffer final : public VertexBuffer {
 public:
  static constexpr std::uint32_t kInitialRegions = 128;

  ~DynamicVertexBuffer() override;
  void ReleaseDevicePart() override;
  void RestoreDevicePart() override;

  // Locks a region for this draw of the instance (slot 0 unless the buffer
  // has more than one instance): *out receives the locked bytes (null when
  // no region could be had). Returns the region's first vertex. The caller
  // writes and then unlocks the device buffer.
  std::uint32_t WriteRegion(std::uint32_t bytes, void** out, std::uint32_t instance);

  std::uint32_t writesThisFrame = 0;
  std::uint32_t regionSize = 0;
  std::uint32_t verticesPerRegion = 0;
  std::uint32_t instances = 1;
  std::uint8_t singleRegion = 0;
  std::uint32_t releaseStamp = 0;
  RegionSlot* slots = nullptr;

 private:
  friend DynamicVertexBuffer* CreateDynamicVertexBuffer(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                                                        bool, std::uint32_t, const void*, bool);
  bool Grow(std::int32_t* newOffset);
  bool RefillRegion(std::int32_t offset);
  bool GrowSlot(RegionSlot* slot);
};

// A device index buffer of 16-bit indices.
class IndexBuffer {
 public:
  IndexBuffer() = default;
  ~IndexBuffer();
  IndexBuffer(const IndexBuffer&) = delete;
  IndexBuffer& operator=(const IndexBuffer&) = delete;
  static void* operator new(std::size_t size) noexcept;
  static void operator delete(void* block, std::size_t size);

  void ReleaseDevicePart();
  void RestoreDevicePart();
  bool Fill(const void* data, std::uint32_t bytes);

  port::gfx::IndexBuffer* buffer = nullptr;
  std::uint32_t bytesUsed = 0;
  std::uint32_t size = 0;
  std::uint32_t usage = 0;
  const void* keptCopy = nullptr;
};

class BufferManager {
 public:
  // At the first device set-up: the tables with room for the library's slot
  // counts (they grow when a buffer finds them full).
  static void Init(std::uint32_t vertexSlots, std::uint32_t indexSlots);
  // Destroys every index and vertex buffer (device buffer released, record
  // freed) and frees the tables.
  static void Shutdown();
  static bool IsInitialised();
  static std::uint32_t LiveVertexBuffers();
  static std::uint32_t LiveIndexBuffers();
  static std::uint32_t VertexBufferCapacity();
};

// The usage of a new buffer: software processing is added when the device
// lacks hardware vertex shaders (shader buffers) or hardware transform and
// lighting (fixed-function buffers).
std::uint32_t BufferUsage(std::uint32_t usage, bool fixedFunction);

// A buffer of size bytes filled from data (kept copy); null when it cannot be
// made.
VertexBuffer* CreateStaticVertexBuffer(std::uint32_t size, std::uint32_t stride, std::uint32_t usage,
                                       bool fixedFunction, std::uint32_t fvf, const void* data);
// A buffer without data (of sizeOverride bytes when that is not 0).
VertexBuffer* CreateVertexBuffer(std::uint32_t size, std::uint32_t stride, std::uint32_t usage, std::uint32_t fvf,
                                 bool fixedFunction, std::uint32_t sizeOverride);
// Drops one reference; the last one unbinds and destroys the buffer and
// nulls the reference.
void ReleaseVertexBuffer(VertexBuffer*& buffer, std::uint32_t stream);

IndexBuffer* CreateStaticIndexBuffer(std::uint32_t bytes, const void* data, std::uint32_t usage, bool fixedFunction);
IndexBuffer* CreateIndexBuffer(std::uint32_t bytes, bool fixedFunction, std::uint32_t usage);
// Unbinds it, destroys it and nulls the reference.
void DestroyIndexBuffer(IndexBuffer*& buffer);

// The skinned stream: one region of size bytes filled once from data (the
// kept copy), a slot per instance.
DynamicVertexBuffer* CreateDynamicVertexBuffer(std::uint32_t instances, std::uint32_t size, std::uint32_t stride,
                                               std::uint32_t usage, bool fixedFunction, std::uint32_t fvf,
                                               const void* data, bool singleRegion);

// A vertex shader of an effect pass, or a vertex format used as one (FVF
// record). Records with the same declaration and function share one device
// shader and one count.
struct VertexShaderRecord {
  std::uint32_t handle;
  const std::uint32_t* declaration;  // ended by DECL_END
  const std::uint32_t* function;     // functionWords tokens
  std::uint8_t fvf;
  std::uint32_t* sharedCount;
  VertexShaderRecord* next;
  VertexShaderRecord* previous;
  std::uint32_t functionWords;

  // Shares or creates the device shader; null when it cannot be made.
  static VertexShaderRecord* Create(const std::uint32_t* declaration, const std::uint32_t* function,
                                    std::uint32_t words);
  static VertexShaderRecord* CreateFvf(std::uint32_t fvf);
  static void Destroy(VertexShaderRecord* record);
};

struct PixelShaderRecord {
  std::uint32_t handle;
  const std::uint32_t* function;
  std::uint32_t useCount;
  PixelShaderRecord* next;
  PixelShaderRecord* previous;

  // Creates the device shader when a function is given (handle 0 otherwise);
  // null when it cannot be made.
  static PixelShaderRecord* Create(const std::uint32_t* function);
  static void Destroy(PixelShaderRecord* record);
};

// The device-reset protocol: before Reset the device parts of every buffer
// and shader are released, after it they are made and filled again.
void ReleaseDeviceBuffers();
void RestoreDeviceBuffers();
void ReleaseShaders();
void RestoreShaders();

}  // namespace VEXL
