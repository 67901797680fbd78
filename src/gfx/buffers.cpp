/*
 * Creates the device's vertex buffers, index buffers and shaders and keeps a record of each, so
 * that the device objects can be dropped and made again while callers hold on to their records.
 * Buffers are found through two pointer tables, shaders through two linked lists. Records remember
 * the caller's source pointer rather than a copy of the data, so that memory must stay valid as
 * long as a restore or refill may read it. A reset runs ReleaseDeviceBuffers and ReleaseShaders
 * first, then the matching restore functions once the device is usable again. Skinned vertex
 * buffers add regions that are handed out write by write within a frame.
 */
#include "gfx/buffers.h"

#include <cstring>
#include <new>

#include "gfx/device.h"
#include "gfx/deviceinfo.h"
#include "gfx/display.h"
#include "gfx/ptrtable.h"
#include "gfx/statecache.h"
#include "platform/objload.h"

namespace VEXL {

namespace gfx = port::gfx;

namespace {

// A buffer stays in its table from creation to destruction, even while it has no device part.
// Dynamic vertex buffers share the first table with the plain ones.
PointerTable<VertexBuffer> g_vertexBuffers("VEXL::BufferManager::mVertexBufferArray");
PointerTable<IndexBuffer> g_indexBuffers("VEXL::BufferManager::mIndexBufferArray");
// Heads of doubly linked lists threaded through the records themselves; new records go in at the
// front.
VertexShaderRecord* g_vertexShaders = nullptr;
PixelShaderRecord* g_pixelShaders = nullptr;
bool g_initialised = false;

bool softwareOnlyDevice() { return !UseHardwareVertexShaders() && !UseHardwareTnL(); }

// Copies bytes into a locked range of a device buffer.
template <class Buffer>
bool copyInto(Buffer* buffer, std::uint32_t offset, const void* data, std::uint32_t bytes, std::uint32_t flags) {
  // Zero bytes are refused because a lock length of 0 stands for the whole buffer, which is how
  // Grow uses it.
  if (!buffer || !data || bytes == 0) return false;
  void* to = nullptr;
  if (buffer->Lock(offset, bytes, &to, flags) != gfx::OK) return false;
  std::memcpy(to, data, bytes);
  buffer->Unlock();
  return true;
}

// Refills a buffer from its first byte, which now comes from data.
template <class Record>
bool fillWhole(Record* r, const void* data, std::uint32_t bytes) {
  // The record changes only after a successful copy, so a refused fill leaves the earlier source
  // in place for the next restore. From here on data belongs to the record's restore path and must
  // outlive it.
  if (bytes > r->size || !copyInto(r->buffer, 0, data, bytes, gfx::LOCK_DISCARD)) return false;
  r->bytesUsed = bytes;
  r->keptCopy = data;
  return true;
}

template <class Record>
void link(Record*& head, Record* r) {
  r->previous = nullptr;
  r->next = head;
  if (head) head->previous = r;
  head = r;
}

template <class Record>
void unlink(Record*& head, Record* r) {
  if (r->previous) r->previous->next = r->next;
  if (r->next) r->next->previous = r->previous;
  // A record at the front has no previous one to patch, so the head itself has to move on.
  if (head == r) head = r->next;
  r->next = r->previous = nullptr;
}

// Token lists have no stored length: both must end in DECL_END, or the loop runs past them. Two
// null lists count as equal, one null list never matches.
bool sameDeclaration(const std::uint32_t* a, const std::uint32_t* b) {
  if (a == b) return true;
  if (!a || !b) return false;
  for (;; ++a, ++b) {
    if (*a != *b) return false;
    if (*a == gfx::DECL_END) return true;
  }
}

// Creates the device shader of a record, or shares the one of a live record
// with the same tokens.
bool createOrShare(VertexShaderRecord* r) {
  for (VertexShaderRecord* o = g_vertexShaders; o; o = o->next) {
    // Records that have let go of their shader have no count and cannot be shared from. During a
    // restore this makes the first of several equal records create the shader and the later ones
    // join it.
    if (o == r || o->fvf || !o->sharedCount || o->functionWords != r->functionWords) continue;
    if (!sameDeclaration(o->declaration, r->declaration)) continue;
    if (r->functionWords && std::memcmp(o->function, r->function, sizeof(std::uint32_t) * r->functionWords) != 0)
      continue;
    r->handle = o->handle;
    // The count is a block of its own, because the records sharing it can be destroyed in any
    // order.
    r->sharedCount = o->sharedCount;
    ++*r->sharedCount;
    return true;
  }
  if (!gpDevice) return false;
  const bool software = !UseHardwareVertexShaders();
  // The processing mode is switched to agree with the usage flag passed to the creation below.
  SetSoftwareVertexProcessing(software);
  // Allocated before the device shader, so running out of memory leaves no shader to delete.
  auto* count = static_cast<std::uint32_t*>(Alloc(sizeof(std::uint32_t), "VEXL::VertexShaderRecord count"));
  if (!count) return false;
  std::uint32_t handle = 0;
  if (gpDevice->CreateVertexShader(r->declaration, r->function, &handle,
                                   software ? gfx::USAGE_SOFTWAREPROCESSING : 0) != gfx::OK) {
    Free(count, sizeof(std::uint32_t));
    return false;
  }
  *count = 1;
  r->handle = handle;
  r->sharedCount = count;
  return true;
}

// Drops a record's share of its device shader.
void dropShare(VertexShaderRecord* r) {
  if (!r->sharedCount) return;
  // With three records on one shader the count goes 3, 2, 1, and only the third drop deletes it.
  // The count block is freed even when the device is already gone.
  if (--*r->sharedCount == 0) {
    if (gpDevice) gpDevice->DeleteVertexShader(r->handle);
    Free(r->sharedCount, sizeof(std::uint32_t));
  }
  // Cleared fields make a second drop do nothing and tell RestoreShaders that this record needs
  // its shader back.
  r->sharedCount = nullptr;
  r->handle = 0;
}

}  // namespace

// --- Vertex buffers ----------------------------------------------------------------------

void* VertexBuffer::operator new(std::size_t size) noexcept { return Alloc(size, "VEXL::VertexBuffer"); }
void VertexBuffer::operator delete(void* block, std::size_t size) { Free(block, size); }

VertexBuffer::~VertexBuffer() {
  // The binding is dropped while the pointer still names a live buffer; after Release it may not
  // be used.
  STATE_unbindDeviceBuffer(buffer);
  if (buffer) buffer->Release();
  buffer = nullptr;
}

bool VertexBuffer::MakeDeviceBuffer(std::uint32_t pool) {
  if (!gpDevice || size == 0) return false;
  gfx::VertexBuffer* made = nullptr;
  if (gpDevice->CreateVertexBuffer(size, usage, fvf, pool, &made) != gfx::OK) return false;
  // Set only on success, so a null buffer reliably means that there is no device part.
  buffer = made;
  return true;
}

void VertexBuffer::ReleaseDevicePart() {
  STATE_unbindDeviceBuffer(buffer);
  if (buffer) buffer->Release();
  buffer = nullptr;
}

void VertexBuffer::RestoreDevicePart() {
  if (buffer) return;
  // The flag is added to the stored usage, so later creations, including those in Grow, use it
  // too.
  if (softwareOnlyDevice()) usage |= gfx::USAGE_SOFTWAREPROCESSING;
  if (!MakeDeviceBuffer(gfx::POOL_DEFAULT)) return;
  // Without a kept source the new buffer's contents are undefined until the caller fills it.
  if (keptCopy && bytesUsed) copyInto(buffer, 0, keptCopy, bytesUsed, 0);
}

bool VertexBuffer::Fill(const void* data, std::uint32_t bytes) { return fillWhole(this, data, bytes); }

std::uint32_t BufferUsage(std::uint32_t usage, bool fixedFunction) {
  // Fixed-function geometry depends on hardware transform, shader geometry on hardware vertex
  // shaders; a device may have one without the other.
  const bool hardware = fixedFunction ? UseHardwareTnL() : UseHardwareVertexShaders();
  return hardware ? usage : usage | gfx::USAGE_SOFTWAREPROCESSING;
}

namespace {

// Takes over the buffer: if the table cannot hold it, it is deleted here and the caller gets null.
// The template keeps the caller's own type for dynamic buffers.
template <class T>
T* registered(T* b) {
  if (!b) return nullptr;
  if (g_vertexBuffers.Add(b) < 0) {
    delete b;
    return nullptr;
  }
  return b;
}

}  // namespace

VertexBuffer* CreateVertexBuffer(std::uint32_t size, std::uint32_t stride, std::uint32_t usage, std::uint32_t fvf,
                                 bool fixedFunction, std::uint32_t sizeOverride) {
  // The class's operator new is noexcept, so a failed allocation makes this expression null
  // without running the constructor.
  auto* b = new VertexBuffer;
  if (!b) return nullptr;
  b->size = sizeOverride ? sizeOverride : size;
  b->stride = stride;
  b->usage = BufferUsage(usage, fixedFunction);
  // Buffers for vertex shaders carry no vertex format; the shader's declaration describes their
  // layout.
  b->fvf = fixedFunction ? fvf : 0;
  if (!b->MakeDeviceBuffer(gfx::POOL_DEFAULT)) {
    delete b;
    return nullptr;
  }
  return registered(b);
}

VertexBuffer* CreateStaticVertexBuffer(std::uint32_t size, std::uint32_t stride, std::uint32_t usage,
                                       bool fixedFunction, std::uint32_t fvf, const void* data) {
  VertexBuffer* b = CreateVertexBuffer(size, stride, usage, fvf, fixedFunction, 0);
  if (!b) return nullptr;
  // Null data is allowed: the buffer is made empty, and with no kept source a restore does not
  // refill it.
  if (data) copyInto(b->buffer, 0, data, size, 0);
  b->bytesUsed = size;
  b->keptCopy = data;
  return b;
}

void ReleaseVertexBuffer(VertexBuffer*& buffer, std::uint32_t stream) {
  VertexBuffer* b = buffer;
  if (!b) return;
  buffer = nullptr;
  // With two references the first release only lowers the count to 1 and clears the caller's
  // pointer. The stream is forgotten only when the buffer really goes.
  if (b->references > 1) {
    --b->references;
    return;
  }
  STATE_forgetStream(stream, b);
  g_vertexBuffers.Remove(b);
  delete b;
}

// --- Skinned streams ----------------------------------------------------------------------

DynamicVertexBuffer* CreateDynamicVertexBuffer(std::uint32_t instances, std::uint32_t size, std::uint32_t stride,
                                               std::uint32_t usage, bool fixedFunction, std::uint32_t fvf,
                                               const void* data, bool singleRegion) {
  // Keeps the division below valid and guarantees at least one vertex in a region.
  if (stride == 0 || size < stride) return nullptr;
  auto* b = new DynamicVertexBuffer;
  if (!b) return nullptr;
  b->size = size;
  b->stride = stride;
  b->usage = BufferUsage(usage, fixedFunction);
  b->fvf = fixedFunction ? fvf : 0;
  b->regionSize = size;
  b->verticesPerRegion = size / stride;
  // At least one slot always exists, because slot 0 serves single-region buffers and out-of-range
  // instances.
  b->instances = instances ? instances : 1;
  b->singleRegion = singleRegion ? 1 : 0;
  b->slots = static_cast<RegionSlot*>(Alloc(sizeof(RegionSlot) * b->instances, "VEXL::DynamicVertexBuffer slots"));
  if (!b->slots) {
    delete b;
    return nullptr;
  }
  std::memset(static_cast<void*>(b->slots), 0, sizeof(RegionSlot) * b->instances);
  // A stamp one frame back differs from the current frame, so the first WriteRegion of a slot
  // starts it afresh even within the frame of creation.
  const std::uint32_t stamp = GetFrameCounter() - 1;
  bool ok = true;
  for (std::uint32_t i = 0; i < b->instances; ++i) {
    RegionSlot& s = b->slots[i];
    s = {stamp, 0, 0, 1, nullptr};
    ok = ok && b->GrowSlot(&s);
  }
  if (!ok || !b->MakeDeviceBuffer(gfx::POOL_DEFAULT)) {
    delete b;
    return nullptr;
  }
  if (data) copyInto(b->buffer, 0, data, size, 0);
  b->bytesUsed = size;
  b->keptCopy = data;
  // The initial buffer is one region long and belongs to slot 0. Every other slot starts with -1
  // entries and gets its first region through Grow.
  b->slots[0].offsets[0] = 0;
  return registered(b);
}

DynamicVertexBuffer::~DynamicVertexBuffer() {
  // Only the region tables are freed here; the base destructor releases the device buffer
  // afterwards.
  if (!slots) return;
  for (std::uint32_t i = 0; i < instances; ++i)
    Free(slots[i].offsets, sizeof(std::int32_t) * slots[i].capacity);
  Free(slots, sizeof(RegionSlot) * instances);
}

bool DynamicVertexBuffer::GrowSlot(RegionSlot* slot) {
  // Doubles the table and marks the new entries -1, meaning no region yet: a capacity of 4 becomes
  // 8 with entries 4 to 7 at -1. If the allocation fails the slot is unchanged.
  const std::uint32_t wanted = slot->capacity ? slot->capacity * 2 : kInitialRegions;
  auto* grown = static_cast<std::int32_t*>(Alloc(sizeof(std::int32_t) * wanted, "VEXL::DynamicVertexBuffer regions"));
  if (!grown) return false;
  for (std::uint32_t i = 0; i < wanted; ++i) grown[i] = i < slot->capacity ? slot->offsets[i] : -1;
  Free(slot->offsets, sizeof(std::int32_t) * slot->capacity);
  slot->offsets = grown;
  slot->capacity = wanted;
  return true;
}

bool DynamicVertexBuffer::RefillRegion(std::int32_t offset) {
  // Offsets of -1 have no region to fill, and without a kept source there is nothing to fill one
  // from.
  if (!keptCopy || offset < 0) return false;
  return copyInto(buffer, static_cast<std::uint32_t>(offset), keptCopy, regionSize, 0);
}

// Device buffers cannot be resized, so a larger one is made, the old contents are moved over and
// one region is added at the end. Existing offsets stay right: from 3200 bytes with regions of
// 3200, the size becomes 6400 and the new region starts at 3200.
bool DynamicVertexBuffer::Grow(std::int32_t* newOffset) {
  if (!gpDevice || !buffer) return false;
  const std::uint32_t grownSize = size + regionSize;
  // The first test catches wrap-around; the second keeps offsets within the signed 32-bit type
  // whose -1 means no region.
  if (grownSize < size || grownSize > 0x7FFFFFFFu) return false;
  gfx::VertexBuffer* grown = nullptr;
  if (gpDevice->CreateVertexBuffer(grownSize, usage, fvf, gfx::POOL_DEFAULT, &grown) != gfx::OK &&
      gpDevice->CreateVertexBuffer(grownSize, usage, fvf, gfx::POOL_SYSTEMMEM, &grown) != gfx::OK)
    return false;
  void* from = nullptr;
  void* to = nullptr;
  if (buffer->Lock(0, 0, &from, gfx::LOCK_NOOVERWRITE) == gfx::OK) {
    if (grown->Lock(0, 0, &to, gfx::LOCK_DISCARD) == gfx::OK) {
      std::memcpy(to, from, size);
      grown->Unlock();
    }
    buffer->Unlock();
  }
  if (keptCopy) copyInto(grown, size, keptCopy, regionSize, 0);
  STATE_unbindDeviceBuffer(buffer);
  buffer->Release();
  buffer = grown;
  *newOffset = static_cast<std::int32_t>(size);
  size = bytesUsed = grownSize;
  // Streams remembered from before this point refer to the old device buffer, so they have to be
  // set again.
  STATE_forgetStreams();
  return true;
}

// Hands out memory for one write and returns the vertex index where it begins. 0 is both a valid
// index and the failure result, so callers must test *out for null.
std::uint32_t DynamicVertexBuffer::WriteRegion(std::uint32_t bytes, void** out, std::uint32_t instance) {
  *out = nullptr;
  if (!buffer) return 0;
  // A larger request is cut to one region, so the caller may write no more than regionSize bytes
  // whatever it asked for.
  const std::uint32_t lockBytes = bytes < regionSize ? bytes : regionSize;
  // Single-region buffers reuse the bytes at 0 for every write, so their base vertex is always 0.
  if (singleRegion) {
    if (slots[0].dirty) {
      RefillRegion(0);
      slots[0].dirty = 0;
      STATE_forgetStreams();
    }
    if (buffer->Lock(0, lockBytes, out, 0) != gfx::OK) *out = nullptr;
    return 0;
  }
  RegionSlot& slot = slots[instances > 1 && instance < instances ? instance : 0];
  const std::uint32_t frame = GetFrameCounter();
  // A slot's first write in a frame makes its regions available again from the beginning, so the
  // buffer grows only when a frame needs more regions than earlier ones did.
  if (slot.stamp != frame) {
    writesThisFrame = 0;
    slot.stamp = frame;
    slot.used = 0;
  }
  const std::uint32_t k = slot.used;
  if (k >= slot.capacity && !GrowSlot(&slot)) return 0;
  ++slot.used;
  if (slot.offsets[k] == -1) {
    std::int32_t offset = -1;
    if (!Grow(&offset)) {
      // Taking the count back lets the next write try the same entry again.
      --slot.used;
      return 0;
    }
    slot.offsets[k] = offset;
    slot.dirty = 1;
  }
  if (slot.dirty) {
    // Entries are filled in order, so the first -1 ends the regions in use. The refill restores
    // the whole vertex data, which matters when the caller then writes only part of each region.
    for (std::uint32_t i = 0; i < slot.capacity && slot.offsets[i] != -1; ++i) RefillRegion(slot.offsets[i]);
    slot.dirty = 0;
    STATE_forgetStreams();
  }
  const auto offset = static_cast<std::uint32_t>(slot.offsets[k]);
  // Later writes promise not to overwrite data in use, which spares a wait for the device. Within
  // a frame used only rises, so a slot never hands out the same region twice.
  if (buffer->Lock(offset, lockBytes, out, writesThisFrame ? gfx::LOCK_NOOVERWRITE : 0) != gfx::OK) {
    *out = nullptr;
    return 0;
  }
  ++writesThisFrame;
  // With regions of 100 vertices at 32 bytes, offset 6400 is the third region: 6400 / 3200 * 100 =
  // 200.
  return offset / regionSize * verticesPerRegion;
}

void DynamicVertexBuffer::ReleaseDevicePart() {
  VertexBuffer::ReleaseDevicePart();
  releaseStamp = GetFrameCounter();
}

void DynamicVertexBuffer::RestoreDevicePart() {
  if (buffer) return;
  if (softwareOnlyDevice()) usage |= gfx::USAGE_SOFTWAREPROCESSING;
  if (!MakeDeviceBuffer(gfx::POOL_DEFAULT)) return;
  // Regions are refilled from the kept copy at their next write.
  const std::uint32_t stamp = GetFrameCounter() - 1;
  // The size already includes the regions added by Grow, so the stored offsets fit the new buffer
  // and only the contents are missing.
  for (std::uint32_t i = 0; i < instances; ++i) {
    slots[i].dirty = 1;
    slots[i].stamp = stamp;
    slots[i].used = 0;
  }
  writesThisFrame = 0;
}

// --- Index buffers ---------------------------------------------------------------------------

void* IndexBuffer::operator new(std::size_t size) noexcept { return Alloc(size, "VEXL::IndexBuffer"); }
void IndexBuffer::operator delete(void* block, std::size_t size) { Free(block, size); }

IndexBuffer::~IndexBuffer() { ReleaseDevicePart(); }

void IndexBuffer::ReleaseDevicePart() {
  STATE_unbindDeviceIndices(buffer);
  if (buffer) buffer->Release();
  buffer = nullptr;
}

// Serves first creation as well as restoring. It reports failure only by leaving buffer null,
// which CreateIndexBuffer checks.
void IndexBuffer::RestoreDevicePart() {
  if (buffer || !gpDevice || size == 0) return;
  gfx::IndexBuffer* made = nullptr;
  // Indices are 16 bits wide, so 300 indices take a size of 600 bytes.
  if (gpDevice->CreateIndexBuffer(size, usage, gfx::FMT_INDEX16, gfx::POOL_DEFAULT, &made) != gfx::OK) return;
  buffer = made;
  if (keptCopy && bytesUsed) copyInto(buffer, 0, keptCopy, bytesUsed, 0);
}

bool IndexBuffer::Fill(const void* data, std::uint32_t bytes) { return fillWhole(this, data, bytes); }

IndexBuffer* CreateIndexBuffer(std::uint32_t bytes, bool fixedFunction, std::uint32_t usage) {
  auto* b = new IndexBuffer;
  if (!b) return nullptr;
  b->size = bytes;
  b->usage = BufferUsage(usage, fixedFunction);
  b->RestoreDevicePart();
  if (!b->buffer || g_indexBuffers.Add(b) < 0) {
    delete b;
    return nullptr;
  }
  return b;
}

IndexBuffer* CreateStaticIndexBuffer(std::uint32_t bytes, const void* data, std::uint32_t usage, bool fixedFunction) {
  IndexBuffer* b = CreateIndexBuffer(bytes, fixedFunction, usage);
  if (!b) return nullptr;
  if (data) copyInto(b->buffer, 0, data, bytes, 0);
  // Keeps the caller's pointer for RestoreDevicePart, so static index data must stay in memory
  // while the buffer lives.
  b->keptCopy = data;
  b->bytesUsed += bytes;
  return b;
}

void DestroyIndexBuffer(IndexBuffer*& buffer) {
  IndexBuffer* b = buffer;
  if (!b) return;
  buffer = nullptr;
  // Index buffers have no reference count: the first call destroys the buffer, and any other
  // pointer to it dangles.
  g_indexBuffers.Remove(b);
  delete b;
}

// --- The manager ---------------------------------------------------------------------------

void BufferManager::Init(std::uint32_t vertexSlots, std::uint32_t indexSlots) {
  // Repeated calls do nothing until Shutdown clears the flag, so the first caller's slot counts
  // decide.
  if (g_initialised) return;
  g_vertexBuffers.Reserve(vertexSlots);
  g_indexBuffers.Reserve(indexSlots);
  g_initialised = true;
}

void BufferManager::Shutdown() {
  // Walks the full capacity because removed buffers leave empty entries, and deleting null is
  // harmless. Pointers still held by callers are invalid afterwards. Shader records are not
  // touched and need their own Destroy.
  for (std::uint32_t i = 0; i < g_indexBuffers.capacity; ++i) delete g_indexBuffers.entries[i];
  for (std::uint32_t i = 0; i < g_vertexBuffers.capacity; ++i) delete g_vertexBuffers.entries[i];
  g_indexBuffers.FreeAll();
  g_vertexBuffers.FreeAll();
  g_initialised = false;
}

bool BufferManager::IsInitialised() { return g_initialised; }
std::uint32_t BufferManager::LiveVertexBuffers() { return g_vertexBuffers.live; }
std::uint32_t BufferManager::LiveIndexBuffers() { return g_indexBuffers.live; }
std::uint32_t BufferManager::VertexBufferCapacity() { return g_vertexBuffers.capacity; }

// --- Shaders ----------------------------------------------------------------------------------

VertexShaderRecord* VertexShaderRecord::Create(const std::uint32_t* declaration, const std::uint32_t* function,
                                               std::uint32_t words) {
  auto* r = static_cast<VertexShaderRecord*>(Alloc(sizeof(VertexShaderRecord), "VEXL::VertexShaderRecord"));
  if (!r) return nullptr;
  *r = {0, declaration, function, 0, nullptr, nullptr, nullptr, words};
  // The record is linked only after this succeeds, so on failure it can simply be freed.
  if (!createOrShare(r)) {
    Free(r, sizeof(VertexShaderRecord));
    return nullptr;
  }
  link(g_vertexShaders, r);
  return r;
}

VertexShaderRecord* VertexShaderRecord::CreateFvf(std::uint32_t fvf) {
  auto* r = static_cast<VertexShaderRecord*>(Alloc(sizeof(VertexShaderRecord), "VEXL::VertexShaderRecord"));
  if (!r) return nullptr;
  *r = {fvf, nullptr, nullptr, 1, nullptr, nullptr, nullptr, 0};
  // No device shader is made. A nonzero fvf is what marks the record as fixed-function for the
  // sharing, destroy and reset code, which then skips it.
  link(g_vertexShaders, r);
  return r;
}

void VertexShaderRecord::Destroy(VertexShaderRecord* r) {
  if (!r) return;
  if (!r->fvf) dropShare(r);
  unlink(g_vertexShaders, r);
  Free(r, sizeof(VertexShaderRecord));
}

PixelShaderRecord* PixelShaderRecord::Create(const std::uint32_t* function) {
  auto* r = static_cast<PixelShaderRecord*>(Alloc(sizeof(PixelShaderRecord), "VEXL::PixelShaderRecord"));
  if (!r) return nullptr;
  *r = {0, function, 0, nullptr, nullptr};
  // A null function is accepted and gives a record without a device shader, whose use count stays
  // 0.
  if (function) {
    std::uint32_t handle = 0;
    if (!gpDevice || gpDevice->CreatePixelShader(function, &handle) != gfx::OK) {
      Free(r, sizeof(PixelShaderRecord));
      return nullptr;
    }
    r->handle = handle;
    r->useCount = 1;
  }
  link(g_pixelShaders, r);
  return r;
}

void PixelShaderRecord::Destroy(PixelShaderRecord* r) {
  if (!r) return;
  // The count is already 0 if ReleaseShaders ran before, which keeps the device shader from being
  // deleted twice.
  if (r->useCount > 0) {
    if (r->useCount == 1 && r->handle && gpDevice) gpDevice->DeletePixelShader(r->handle);
    --r->useCount;
  }
  unlink(g_pixelShaders, r);
  Free(r, sizeof(PixelShaderRecord));
}

// --- The reset protocol ------------------------------------------------------------------------

void ReleaseDeviceBuffers() {
  // Bindings are let go before the buffers behind them are released. The records stay in their
  // tables, where RestoreDeviceBuffers finds them again.
  STATE_releaseDeviceBindings();
  for (std::uint32_t i = 0; i < g_vertexBuffers.capacity; ++i)
    if (VertexBuffer* b = g_vertexBuffers.entries[i]) b->ReleaseDevicePart();
  for (std::uint32_t i = 0; i < g_indexBuffers.capacity; ++i)
    if (IndexBuffer* b = g_indexBuffers.entries[i]) b->ReleaseDevicePart();
}

void RestoreDeviceBuffers() {
  for (std::uint32_t i = 0; i < g_vertexBuffers.capacity; ++i)
    if (VertexBuffer* b = g_vertexBuffers.entries[i]) b->RestoreDevicePart();
  for (std::uint32_t i = 0; i < g_indexBuffers.capacity; ++i)
    if (IndexBuffer* b = g_indexBuffers.entries[i]) b->RestoreDevicePart();
}

void ReleaseShaders() {
  // Equal records share one count, so the device shader goes with the last of them. The records
  // stay linked for RestoreShaders.
  for (VertexShaderRecord* r = g_vertexShaders; r; r = r->next)
    if (!r->fvf) dropShare(r);
  for (PixelShaderRecord* r = g_pixelShaders; r; r = r->next) {
    if (r->useCount == 0) continue;
    if (r->useCount == 1 && r->handle && gpDevice) gpDevice->DeletePixelShader(r->handle);
    --r->useCount;
  }
}

// Expects ReleaseShaders to have run: pixel shaders are created here without checking for an
// existing handle, and the count it lowered from 1 to 0 goes back to 1. A shader that cannot be
// created leaves its record unrestored without any report.
void RestoreShaders() {
  for (VertexShaderRecord* r = g_vertexShaders; r; r = r->next)
    if (!r->fvf && r->declaration && r->function && !r->sharedCount) createOrShare(r);
  for (PixelShaderRecord* r = g_pixelShaders; r; r = r->next) {
    if (!r->function) continue;
    std::uint32_t handle = 0;
    if (gpDevice && gpDevice->CreatePixelShader(r->function, &handle) == gfx::OK) {
      r->handle = handle;
      ++r->useCount;
    }
  }
}

}  // namespace VEXL
