/*
 * Turns shapes into device textures and applies them to texture stages. A record holds stage
 * settings and the 32-bit address of a reference-counted part, which owns the texture, the pitches
 * and the palette number; records of one shape can share a part through an index kept in the
 * shape's metal bin. Creating a record finds or makes the part, fills it and uploads the levels;
 * Apply then sends what differs from the stage cache, and Release gives the reference back. Render
 * targets are listed apart so that their device objects can be released and made again. The
 * constructors at the end build records from object templates and from statement text.
 */
#include "gfx/tar.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>
#include <vector>

#include "gfx/device.h"
#include "gfx/deviceinfo.h"
#include "gfx/display.h"
#include "gfx/failarchive.h"
#include "gfx/library.h"
#include "gfx/ptrtable.h"
#include "gfx/shape.h"
#include "gfx/statecache.h"
#include "platform/objload.h"
#include "platform/wstr.h"
#include "port/addr32.h"

namespace VEXL {

namespace gfx = port::gfx;

namespace {

// Marks a metal bin whose next four bytes hold an index into g_metalParts.
constexpr char kUsed[4] = {'U', 'S', 'E', 'D'};
constexpr std::uint32_t kPartBytes = 56;  // what a part takes in a metal bin
constexpr std::uint32_t kPaletteEntries = 256;

// Palette numbers are handed out once and never reused.
std::uint32_t g_nextPalette = 0;

// The metal-bin parts; a bin holds the index of its part here.
PointerTable<TARShared> g_metalParts("TARPrivate metal-bin parts");

// The record is borrowed, not owned; TAR::Release takes its nodes out of the list.
struct RenderTargetNode {
  TAR* record;
  std::uint32_t flags;
};
// A local static is built on first use, so the list is ready even if another file's static
// initialiser asks for it.
std::vector<RenderTargetNode>& renderTargets() {
  static std::vector<RenderTargetNode> list;
  return list;
}

std::uint8_t kindOf(const void* shape) { return static_cast<const std::uint8_t*>(shape)[0]; }
std::uint32_t flagsOf(const void* shape) { return BYTES_readLE(static_cast<const std::uint8_t*>(shape) + 12, 4); }
// Sides are signed 16-bit values, the width at byte 4 and the height at byte 6.
std::int32_t sideOf(const void* shape, int at) {
  return static_cast<std::int16_t>(BYTES_readLE(static_cast<const std::uint8_t*>(shape) + at, 2));
}

// The data bytes of the shape's metal bin; 0 when it has none.
std::uint32_t metalBinBytes(const void* shape) {
  const auto* data = static_cast<const std::uint8_t*>(SHAPE_findMetalBin(shape));
  if (!data) return 0;
  // The size is read from 12 bytes before the data, and a stored 0 counts as 64 bytes.
  const std::uint32_t field = BYTES_readLE(data - 12, 2);
  return field ? field : 64;
}

// False also without a device record and for format 0, which TAR_getDeviceFormat returns for a
// type it does not know. The record creators then use the fail shape.
bool formatSupported(gfx::Format format) {
  if (format == 0) return false;
  const DeviceInfo* info = GetDevice();
  if (!info) return false;
  for (gfx::Format f : info->textureFormats)
    if (f == format) return true;
  return false;
}

// The shape's 32-bit palette block, or null.
const std::uint8_t* argbPalette(const void* shape, std::uint32_t* entries) {
  // Walks the blocks behind the shape and takes the first 32-bit palette. The entry count is
  // written only when one is found, so callers preset it to 0.
  for (const void* b = SHAPE_nextBlock(shape); b; b = SHAPE_nextBlock(b)) {
    if (kindOf(b) != SHAPE_PALETTE_ARGB32) continue;
    const std::int32_t w = sideOf(b, 4);
    *entries = w > 0 ? static_cast<std::uint32_t>(w) : 0;
    return SHAPE_pixelData(b);
  }
  return nullptr;
}

// Sends a palette's entries under a number: the shape's B, G, R, A become
// the device's R, G, B, flags. Entries the palette lacks are zero.
void sendPalette(std::int32_t number, const std::uint8_t* entries, std::uint32_t count) {
  if (!gpDevice || number < 0) return;
  gfx::PaletteEntry out[kPaletteEntries] = {};
  // Stops at 256 entries however many the shape declares; a shorter palette leaves the rest zero.
  for (std::uint32_t i = 0; i < count && i < kPaletteEntries; ++i) {
    const std::uint8_t* e = entries + 4 * i;
    out[i] = {e[2], e[1], e[0], e[3]};
  }
  gpDevice->SetPaletteEntries(static_cast<std::uint32_t>(number), out);
}

// Returns a part with a count of 0, so the caller has to add its own reference. The palette number
// starts at -1 because 0 is a valid number.
TARShared* newHeapPart() {
  auto* part = static_cast<TARShared*>(Alloc(sizeof(TARShared), "TARPrivate::mShared"));
  if (!part) return nullptr;
  std::memset(static_cast<void*>(part), 0, sizeof(TARShared));
  part->paletteNumber = -1;
  part->flags = TARSHARED_MADE | TARSHARED_HEAP;
  return part;
}

// The size handed to Free comes from part->levels, so this has to run before levels changes, as it
// does in fillPart.
void freePitches(TARShared* part) {
  Free(part->pitches, sizeof(std::uint32_t) * part->levels);
  part->pitches = nullptr;
}

// Unbinds the texture from every stage that holds it.
void unbindTexture(gfx::Texture* texture) {
  if (!texture) return;
  for (std::uint32_t s = 0; s < TAR::kStages; ++s) {
    if (TAR::gStageCache[s].texture != texture) continue;
    if (gpDevice) gpDevice->SetTexture(s, nullptr);
    TAR::gStageCache[s].texture = nullptr;
  }
}

// Leaves size, format and level count in the part, which is what TAR_recreateRenderTargets needs
// to make the objects again.
void releaseDeviceObjects(TARShared* part) {
  unbindTexture(part->texture);
  if (part->texture) part->texture->Release();
  if (part->depthSurface) part->depthSurface->Release();
  part->texture = nullptr;
  part->depthSurface = nullptr;
}

// Takes the part out of the table before its memory goes, and gives up the table's own storage
// with the last part.
void freeMetalPart(TARShared* part) {
  g_metalParts.Remove(part);
  Free(part, sizeof(TARShared));
  if (g_metalParts.live == 0) g_metalParts.FreeAll();
}

// Count - 1; at 0 the device objects and the pitches go, and the part itself
// unless the next record of its shape is to find it.
void dropPart(TARShared* part) {
  // A count of 0 means nobody holds the part yet, so there is no reference to give back.
  if (!part || part->references == 0) return;
  if (--part->references != 0) return;
  releaseDeviceObjects(part);
  freePitches(part);
  if (part->flags & TARSHARED_HEAP)
    Free(part, sizeof(TARShared));
  else
    freeMetalPart(part);
}

// Makes the texture of a part from a shape and uploads it; false when no
// texture could be made.
bool fillPart(TAR* record, TARShared* part, void* shape) {
  // A part that already has its texture is done: further records of the same shape share it
  // without a second upload.
  if (part->texture) return true;
  freePitches(part);
  part->shape = shape;
  part->width = static_cast<std::uint32_t>(sideOf(shape, 4));
  part->height = static_cast<std::uint32_t>(sideOf(shape, 6));
  // The top four bits of the flags hold the number of extra levels: 0x30000000 gives 3 + 1 = 4.
  part->levels = (flagsOf(shape) >> 28) + 1;
  part->bitsPerPixel = static_cast<std::uint32_t>(SHAPE_getBitsPerPixel(shape));
  part->deviceFormat = TAR_getShapeFormat(shape);
  part->paletteNumber = -1;
  part->palette = nullptr;
  part->pitches = static_cast<std::uint32_t*>(Alloc(sizeof(std::uint32_t) * part->levels, "TARPrivate::mShared.mpPitch"));
  if (part->pitches) std::memset(part->pitches, 0, sizeof(std::uint32_t) * part->levels);
  std::uint32_t entries = 0;
  if (const std::uint8_t* palette = argbPalette(shape, &entries)) {
    part->palette = palette;
    part->paletteNumber = static_cast<std::int32_t>(g_nextPalette++);
    sendPalette(part->paletteNumber, palette, entries);
  }
  part->pixels = SHAPE_pixelData(shape);
  // Without a device the part keeps its description but has no texture, and the caller gets false.
  if (!gpDevice) return false;
  gfx::Texture* texture = nullptr;
  // Tries the managed pool first and system memory when that fails.
  if (gpDevice->CreateTexture(part->width, part->height, part->levels, 0, part->deviceFormat, gfx::POOL_MANAGED,
                              &texture) != gfx::OK &&
      gpDevice->CreateTexture(part->width, part->height, part->levels, 0, part->deviceFormat, gfx::POOL_SYSTEMMEM,
                              &texture) != gfx::OK)
    return false;
  part->texture = texture;
  // UploadLevels reaches the part through the record, so the caller must have stored the part's
  // address in the record before calling fillPart.
  TAR::UploadLevels(record);
  return true;
}

// In the terms of the name tables below: wrap on all three axes, bilinear filter, linear MIP mode.
// The handle is the record's own address, so a byte copy of a record needs a new one.
void setDefaults(TAR* r) {
  r->stage = 0;
  r->clampMode = 1;
  r->addressU = r->addressV = r->addressW = 1;
  r->filter = 2;
  r->lodBias = 0.0f;
  r->mipMode = 2;
  r->handle = port::toAddr32(r);
  r->reserved = 0;
}

// The part a shape's records share: the metal bin's, a heap part for a bin
// too small to hold one, none (null) without a bin.
TARShared* partForShape(void* shape, bool* noBin) {
  *noBin = false;
  // The order matters: the shared part is tried first, and only its absence leads to the question
  // whether there is a bin at all. The two callers treat a missing bin differently.
  if (TARShared* part = TAR_getMetalBinPart(shape)) return part;
  if (metalBinBytes(shape) == 0) {
    *noBin = true;
    return nullptr;
  }
  return newHeapPart();
}

}  // namespace

// --- Records ------------------------------------------------------------------------------

TAR::TAR() {
  // The new record owns its part at once with a count of 1. If the part cannot be allocated,
  // shared stays 0, which CreateRuntime checks.
  setDefaults(this);
  TARShared* part = newHeapPart();
  if (part) part->references = 1;
  shared = part ? port::toAddr32(part) : 0;
}

namespace {

// "shape_" and the 4 characters.
struct ShapeName {
  // Reads exactly four bytes, so the code needs no terminator but must be at least four bytes
  // long. Six characters and four leave the eleventh byte as the closing zero.
  explicit ShapeName(const char* code) { std::memcpy(text + 6, code, 4); }
  char text[11] = "shape_";
};

}  // namespace

bool TAR_isGlobalShape(const char* code, const void* shape) {
  if (!code || !shape) return false;
  bool found = false;
  // The name alone is not enough: the global symbol has to be this very address, not another shape
  // with the same code.
  return SymbolPool::FindGlobal(ShapeName(code).text, &found) == shape && found;
}

// A global shape wins over one of the same name in the loader's object.
void* TAR_findShape(const char* code, const DynamicLoader* loader) {
  if (!code) return nullptr;
  const ShapeName name(code);
  bool found = false;
  void* shape = SymbolPool::FindGlobal(name.text, &found);
  if (found && shape) return shape;
  void* address = nullptr;
  if (loader && loader->GetAddr(name.text, "SHAPE", &address) && address) return address;
  return nullptr;
}

// Like TAR_findShape, but a shape that comes from the loader's object must pass
// SHAPE_validateEntry within the bytes left in that object. A global shape is returned as found,
// and so is the result of a call without a loader.
void* TAR_findCheckedShape(const char* code, const DynamicLoader* loader) {
  void* shape = TAR_findShape(code, loader);
  if (!shape || !loader || TAR_isGlobalShape(code, shape)) return shape;
  // Zero bytes, for an address outside the object, skips the validation and leaves the preset text
  // as the reason in the report.
  const std::uint32_t bytes = loader->Holds(shape) ? loader->BytesFrom(shape) : 0;
  char why[160] = "the shape does not lie in the object's data";
  if (bytes && SHAPE_validateEntry(shape, bytes, why, sizeof why)) return shape;
  Report(0, "ERROR: shape %s: %s\n", ShapeName(code).text, why);
  return nullptr;
}

TARShared* TAR::Shared() const { return port::fromAddr32<TARShared>(shared); }

gfx::Format TAR_getDeviceFormat(std::uint8_t type) {
  switch (type) {
    case SHAPE_DXT1: return gfx::FMT_DXT1;
    case SHAPE_DXT3: return gfx::FMT_DXT3;
    case SHAPE_DXT5: return gfx::FMT_DXT5;
    case SHAPE_A8: return gfx::FMT_A8;
    case SHAPE_V8U8: return gfx::FMT_V8U8;
    case SHAPE_YUV: return gfx::FMT_YUY2;
    case SHAPE_ARGB4444: return gfx::FMT_A4R4G4B4;
    case SHAPE_RGB565: return gfx::FMT_R5G6B5;
    case SHAPE_P8: return gfx::FMT_P8;
    case SHAPE_ARGB8888: return gfx::FMT_A8R8G8B8;
    case SHAPE_ARGB1555: return gfx::FMT_A1R5G5B5;
    case SHAPE_RGB888: return gfx::FMT_R8G8B8;
    default: return 0;
  }
}

// Not an exact inverse of TAR_getDeviceFormat: formats with an unused alpha share the type of
// those with alpha, so X8R8G8B8 goes to ARGB8888 and comes back as A8R8G8B8.
std::uint8_t TAR_getShapeType(gfx::Format format) {
  switch (format) {
    case gfx::FMT_R8G8B8: return SHAPE_RGB888;
    case gfx::FMT_A8R8G8B8:
    case gfx::FMT_X8R8G8B8: return SHAPE_ARGB8888;
    case gfx::FMT_R5G6B5: return SHAPE_RGB565;
    case gfx::FMT_X1R5G5B5:
    case gfx::FMT_A1R5G5B5: return SHAPE_ARGB1555;
    case gfx::FMT_A4R4G4B4:
    case gfx::FMT_X4R4G4B4: return SHAPE_ARGB4444;
    case gfx::FMT_A8: return SHAPE_A8;
    case gfx::FMT_P8: return SHAPE_P8;
    case gfx::FMT_V8U8: return SHAPE_V8U8;
    case gfx::FMT_DXT1: return SHAPE_DXT1;
    case gfx::FMT_DXT3: return SHAPE_DXT3;
    case gfx::FMT_DXT5: return SHAPE_DXT5;
    default: return 0;
  }
}

gfx::Format TAR_getShapeFormat(const void* shape) {
  const gfx::Format f = TAR_getDeviceFormat(kindOf(shape));
  // The top bit marks a swizzled format. formatSupported compares the whole value, so such a shape
  // passes only if the device lists the format with that bit.
  if (f && (flagsOf(shape) & SHAPE_FLAG_SWIZZLED)) return f | 0x80000000u;
  return f;
}

// Finds the part that earlier records of this shape made, or makes one and notes its index in the
// bin. Null means there is no bin, the bin is smaller than 4 + 56 = 60 bytes, or the part could
// not be made.
TARShared* TAR_getMetalBinPart(void* shape) {
  auto* data = static_cast<std::uint8_t*>(SHAPE_findMetalBin(shape));
  if (!data || metalBinBytes(shape) < 4 + kPartBytes) return nullptr;
  if (std::memcmp(data, kUsed, 4) == 0) {
    TARShared* found = g_metalParts.At(BYTES_readLE(data + 4, 4));
    // The bin can keep an index after its part was freed, and that index may by then lead to
    // another shape's part. Comparing the shape catches this, and a new part is made.
    if (found && found->shape == shape) return found;
  }
  TARShared* part = newHeapPart();
  if (!part) return nullptr;
  // Drops the heap flag that newHeapPart set, so that dropPart later takes the part out of the
  // table too.
  part->flags = TARSHARED_MADE;
  part->shape = shape;
  const std::int64_t index = g_metalParts.Add(part);
  if (index < 0) {
    Free(part, sizeof(TARShared));
    return nullptr;
  }
  // The bin is marked only after the table has accepted the part, so a failed Add leaves it
  // untouched.
  std::memcpy(data, kUsed, 4);
  std::memset(data + 4, 0, kPartBytes);
  BYTES_writeLE(data + 4, static_cast<std::uint32_t>(index), 4);
  return part;
}

std::uint32_t TAR_liveMetalBinParts() { return g_metalParts.live; }

// Builds a record in raw memory. Old contents are overwritten, not released, so memory that holds
// a live record must go through Release first. A shape that is null, in an unsupported format or
// without a metal bin is replaced by the fail shape.
bool TAR::CreateFromShapeShared(void* memory, void* shape) {
  auto* r = static_cast<TAR*>(memory);
  setDefaults(r);
  r->shared = 0;
  if (!shape || !formatSupported(TAR_getShapeFormat(shape))) shape = SHAPE_failShape();
  bool noBin = false;
  TARShared* part = partForShape(shape, &noBin);
  if (noBin) {
    shape = SHAPE_failShape();
    part = partForShape(shape, &noBin);
  }
  if (!part) return false;
  // Counted before fillPart, so the record holds its reference even when no texture could be made
  // and false is returned; Release gives it back.
  ++part->references;
  r->shared = port::toAddr32(part);
  return fillPart(r, part, shape);
}

// Gives an existing record another shape. The old part is dropped, while stage, address modes and
// filters stay as they are.
bool TAR::CreateFromShape(TAR* r, void* shape) {
  if (!r) return false;
  dropPart(r->Shared());
  r->shared = 0;
  if (!shape || !formatSupported(TAR_getShapeFormat(shape))) shape = SHAPE_failShape();
  bool noBin = false;
  TARShared* part = partForShape(shape, &noBin);
  // Here a shape without a bin keeps its own picture in a private heap part, where
  // CreateFromShapeShared would switch to the fail shape.
  if (noBin) part = newHeapPart();
  if (!part) return false;
  r->shared = port::toAddr32(part);
  if (!fillPart(r, part, shape)) {
    // No texture: the part is kept only when other records hold it.
    if (part->references == 0) {
      // dropPart ignores a part with a count of 0, so the count goes to 1 first to have it freed.
      ++part->references;
      dropPart(part);
      r->shared = 0;
    }
    return false;
  }
  ++part->references;
  return true;
}

// The TAR constructor supplies a private heap part. A shape whose texture cannot be made still
// gives a record; null is returned only when memory runs out.
TAR* TAR::CreateRuntime(void* shape) {
  void* block = Alloc(sizeof(TAR), "VEXL::TAR");
  if (!block) return nullptr;
  auto* r = new (block) TAR;
  TARShared* part = r->Shared();
  if (!part) {
    Free(block, sizeof(TAR));
    return nullptr;
  }
  if (shape) fillPart(r, part, shape);
  return r;
}

void TAR::DestroyRuntime(TAR* r) {
  if (!r) return;
  Release(r);
  Free(r, sizeof(TAR));
}

// Gives back what the record holds but not the record's own memory, which belongs to the caller.
void TAR::Release(TAR* r) {
  if (!r) return;
  dropPart(r->Shared());
  r->shared = 0;
  auto& list = renderTargets();
  // Goes backwards so that erasing an entry does not skip the next one; a record can be listed
  // more than once.
  for (std::size_t i = list.size(); i-- > 0;)
    if (list[i].record == r) list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
}

// Sends the record's texture and settings to its stage, leaving out values the stage cache already
// holds. This works only as long as changes to these states also reach the cache.
void TAR::Apply(const TAR* r) {
  const TARShared* part = r ? r->Shared() : nullptr;
  // The stage indexes gStageCache, so a record with a stage out of range is ignored.
  if (!part || !gpDevice || r->stage >= kStages) return;
  TARStageCache& c = gStageCache[r->stage];
  const std::uint32_t s = r->stage;
  // A null texture is sent each time, even when the cache holds null too.
  if (c.texture != part->texture || !part->texture) {
    gpDevice->SetTexture(s, part->texture);
    c.texture = part->texture;
  }
  // Sent on each call: the current palette is one setting for the whole device, so the cache of a
  // single stage cannot tell what it is now.
  if (part->paletteNumber != -1) gpDevice->SetCurrentTexturePalette(static_cast<std::uint32_t>(part->paletteNumber));
  const auto send = [&](std::int32_t& cached, std::uint32_t type, std::uint32_t value) {
    if (cached == static_cast<std::int32_t>(value)) return;
    gpDevice->SetTextureStageState(s, type, value);
    cached = static_cast<std::int32_t>(value);
  };
  send(c.addressU, gfx::TSS_ADDRESSU, r->addressU);
  send(c.addressV, gfx::TSS_ADDRESSV, r->addressV);
  send(c.addressW, gfx::TSS_ADDRESSW, r->addressW);
  send(c.maxAnisotropy, gfx::TSS_MAXANISOTROPY, r->maxAnisotropy);
  const auto filter = static_cast<std::uint32_t>(r->filter);
  // One cached value stands for both the magnification and the minification filter, so they are
  // always sent together.
  if (c.filter != r->filter) {
    gpDevice->SetTextureStageState(s, gfx::TSS_MAGFILTER, filter);
    gpDevice->SetTextureStageState(s, gfx::TSS_MINFILTER, filter);
    c.filter = r->filter;
  }
  send(c.mipFilter, gfx::TSS_MIPFILTER, r->mipMode);
  if (c.lodBias != r->lodBias) {
    gpDevice->SetTextureStageState(s, gfx::TSS_MIPMAPLODBIAS, FloatState(r->lodBias));
    c.lodBias = r->lodBias;
  }
}

void* TAR::GetShape(const TAR* r) {
  const TARShared* part = r ? r->Shared() : nullptr;
  return part ? part->shape : nullptr;
}

// The handle points to a record's 32-bit address, such as its handle field. Only the record
// changes; the device sees the new stage at the next Apply.
bool TAR::SetStage(std::uint32_t* handle, std::uint32_t stage) {
  if (!handle) return false;
  if (TAR* r = port::fromAddr32<TAR>(*handle)) r->stage = stage;
  return true;
}

bool TAR::UploadLevels(TAR* r) {
  TARShared* part = r ? r->Shared() : nullptr;
  if (!part || !part->pixels || !part->texture || !part->shape) return false;
  // The shape and the texture may differ in level count, and the smaller number keeps the loop
  // inside both.
  const std::uint32_t levels = std::min(part->levels, part->texture->GetLevelCount());
  const gfx::Format format = part->deviceFormat;
  for (std::uint32_t i = 0; i < levels; ++i) {
    gfx::Surface* surface = nullptr;
    // A level that cannot be had is skipped, and the others are still uploaded.
    if (part->texture->GetSurfaceLevel(i, &surface) != gfx::OK) continue;
    gfx::LockedRect locked{};
    // This lock only learns the device's pitch for the level; it is released again before the
    // copy.
    if (surface->LockRect(&locked, nullptr, gfx::LOCK_READONLY | gfx::LOCK_NOSYSLOCK) == gfx::OK) {
      if (part->pitches) part->pitches[i] = static_cast<std::uint32_t>(locked.Pitch);
      surface->UnlockRect();
    }
    gfx::SurfaceDesc desc{};
    surface->GetDesc(&desc);
    const gfx::Rect rect{0, 0, static_cast<std::int32_t>(desc.Width), static_cast<std::int32_t>(desc.Height)};
    // The shape's rows are as long as the level's row, whatever pitch the
    // device keeps.
    gfx::LoadSurfaceFromMemory(surface, &rect, SHAPE_getPixelAddress(part->shape, 0, 0, static_cast<int>(i)), format,
                               gfx::formatRowBytes(format, desc.Width));
    surface->Release();
  }
  return true;
}

// Reads the palette from the shape again and sends it under a fresh number, so the entries under
// the old number stay as they were. Without a 32-bit palette only the levels are uploaded.
bool TAR::UploadWithPalette(TAR* r) {
  TARShared* part = r ? r->Shared() : nullptr;
  if (!part || !part->shape) return false;
  std::uint32_t entries = 0;
  if (const std::uint8_t* palette = argbPalette(part->shape, &entries)) {
    part->palette = palette;
    part->paletteNumber = static_cast<std::int32_t>(g_nextPalette++);
    sendPalette(part->paletteNumber, palette, entries);
  }
  UploadLevels(r);
  return true;
}

// --- Render targets ----------------------------------------------------------------------

bool TAR_addRenderTarget(TAR* record, std::uint32_t flags) {
  // A target with no flags would have nothing to recreate, so it is refused.
  if (!record || !flags) return false;
  renderTargets().push_back({record, flags});
  return true;
}

void TAR_releaseRenderTargets() {
  // Both device objects of each listed record go, since default-pool resources must be released
  // before a device reset.
  for (const RenderTargetNode& n : renderTargets())
    if (TARShared* part = n.record->Shared()) releaseDeviceObjects(part);
}

// Makes the device objects that the flags ask for and the part lacks, so a second call, or a
// record listed twice, makes nothing twice. The contents of the old targets are not brought back.
void TAR_recreateRenderTargets() {
  if (!gpDevice) return;
  const Library* library = GetLibrary();
  // The display supplies the depth format, so without one only the colour textures are made.
  const Display* display = library ? library->GetCurrentDisplay() : nullptr;
  for (const RenderTargetNode& n : renderTargets()) {
    TARShared* part = n.record->Shared();
    if (!part || part->width == 0 || part->height == 0) continue;
    if ((n.flags & TAR_RENDER_TEXTURE) && !part->texture) {
      gfx::Texture* t = nullptr;
      if (gpDevice->CreateTexture(part->width, part->height, part->levels ? part->levels : 1, gfx::USAGE_RENDERTARGET,
                                  part->deviceFormat, gfx::POOL_DEFAULT, &t) == gfx::OK)
        part->texture = t;
    }
    if ((n.flags & TAR_RENDER_DEPTH) && !part->depthSurface && display) {
      gfx::Surface* s = nullptr;
      if (gpDevice->CreateDepthStencilSurface(part->width, part->height, display->GetDepthStencilFormat(), 0, &s) ==
          gfx::OK)
        part->depthSurface = s;
    }
  }
}

// --- Enum names -------------------------------------------------------------------------

namespace {

// One table serves the clamp, filter and MIP statements, so a number has a meaning only with its
// statement: 1 is wrap, point or nearest.
constexpr NamedValue kModeNames[] = {
    Named("VEXL::CM_CLAMP", 3),          Named("VEXL::CM_WRAP", 1),          Named("VEXL::CM_MIRROR", 2),
    Named("VEXL::FM_POINT", 1),          Named("VEXL::FM_BILINEAR", 2),      Named("VEXL::FM_ANISOTROPIC", 3),
    Named("VEXL::FM_QUINCUNX", -1),      Named("VEXL::FM_GAUSSIANCUBIC", 5), Named("VEXL::MMM_OFF", 0),
    Named("VEXL::MMM_NEAREST", 1),       Named("VEXL::MMM_LINEAR", 2),
};

// Stages count from 0, so STAGE_ONE is entry 0 of the stage cache. The clamp names for single axes
// use the same numbers as the CM_ names.
constexpr NamedValue kStageNames[] = {
    Named("VEXL::STAGE_ONE", 0),     Named("VEXL::STAGE_TWO", 1),       Named("VEXL::STAGE_THREE", 2),
    Named("VEXL::STAGE_FOUR", 3),    Named("VEXL::STAGE_FIVE", 4),      Named("VEXL::STAGE_SIX", 5),
    Named("VEXL::PCCM_CLAMP", 3),    Named("VEXL::PCCM_WRAP", 1),       Named("VEXL::PCCM_MIRROR", 2),
    Named("VEXL::PCCM_BORDER", 4),   Named("VEXL::PCCM_CLAMPTOEDGE", 5),
};

}  // namespace

// An unknown name gives 0, which is also the value of MMM_OFF, so only the report tells the two
// apart.
std::int32_t TAR_parseModeName(const char* name) {
  std::int32_t value = 0;
  if (name && FindNamedValue(kModeNames, std::size(kModeNames), name, &value)) return value;
  Report(0, "INTERNAL ERROR: Invalid TAR api function parameter '%s'\n", name ? name : "");
  return 0;
}

// As with the mode names, the 0 for an unknown name is also a real value, STAGE_ONE.
std::int32_t TAR_parseStageValue(const char* name) {
  std::int32_t value = 0;
  if (name && FindNamedValue(kStageNames, std::size(kStageNames), name, &value)) return value;
  Report(0, "INTERNAL ERROR: Invalid TAR value %s\n", name ? name : "");
  return 0;
}

}  // namespace VEXL

// --- Object constructors -----------------------------------------------------------------

namespace Constructors {

using VEXL::TAR;

// Turns a template into a record in the same memory: the shape code lies at byte 4, the anisotropy
// at 20, and the U and V settings at 28 and 32.
void TARConstructor(void* templateRecord, DynamicLoader* loader) {
  std::uint8_t saved[TAR::kRecordSize];
  // The record is built over the template, so the fields still needed afterwards are read from
  // this copy.
  std::memcpy(saved, templateRecord, sizeof saved);
  void* shape = VEXL::TAR_findShape(reinterpret_cast<const char*>(saved + 4), loader);
  TAR::CreateFromShapeShared(templateRecord, shape ? shape : SHAPE_failShape());
  auto* r = static_cast<TAR*>(templateRecord);
  const auto u = static_cast<std::int32_t>(BYTES_readLE(saved + 28, 4));
  const auto v = static_cast<std::int32_t>(BYTES_readLE(saved + 32, 4));
  if (u == 0 || u == 1) {
    // The template's 0 means clamp (3) and its 1 means wrap (1). U sets all the axes and V then
    // replaces its own: U 0 with V 1 gives U 3, V 1, W 3. An invalid U leaves the default of wrap.
    r->clampMode = r->addressU = r->addressV = r->addressW = u == 0 ? 3 : 1;
  } else {
    VEXL::Report(0,
                 "Constructors::TARConstructor() -- ERROR: Invalid U wrap/clamp setting '%d'. See "
                 "VEXL::FilterMode.\n",
                 u);
  }
  if (v == 0 || v == 1) {
    r->addressV = v == 0 ? 3 : 1;
  } else {
    VEXL::Report(0,
                 "Constructors::TARConstructor() -- ERROR: Invalid V wrap/clamp setting '%d'. See "
                 "VEXL::FilterMode.\n",
                 v);
  }
  r->maxAnisotropy = BYTES_readLE(saved + 20, 4);
}

void TARDestructor(void* record) { TAR::Release(static_cast<TAR*>(record)); }

namespace {

constexpr std::int32_t kMaxRuntimeRecords = 4096;

// "CLUTNAME": the named shape's 32-bit palette becomes the record's palette.
void applyClut(TAR* r, const char* code, DynamicLoader* loader) {
  VEXL::TARShared* part = r->Shared();
  // A shape code is read as four bytes, so a shorter text is not looked up.
  void* shape = code && std::strlen(code) >= 4 ? VEXL::TAR_findCheckedShape(code, loader) : nullptr;
  if (!part || !shape) return;
  std::uint32_t entries = 0;
  const std::uint8_t* palette = VEXL::argbPalette(shape, &entries);
  if (!palette) return;
  part->palette = palette;
  // The palette goes into the shared part, so the other records of that part show it too. A number
  // the part already has is used again and its entries are overwritten.
  if (part->paletteNumber < 0) part->paletteNumber = static_cast<std::int32_t>(VEXL::g_nextPalette++);
  VEXL::sendPalette(part->paletteNumber, palette, entries);
}

// Carries out one statement on the record; a name that is not listed here does nothing. An unknown
// mode or stage name stores 0 after its report, while an unreadable number leaves the field
// unchanged.
void runStatement(TAR* r, const VEXL::SpecStatement& s, DynamicLoader* loader) {
  if (s.Is("CLUTNAME")) {
    applyClut(r, s.Value(0), loader);
  } else if (s.Is("SetClampMode")) {
    r->clampMode = r->addressU = r->addressV = r->addressW =
        static_cast<std::uint32_t>(VEXL::TAR_parseModeName(s.Value(0)));
  } else if (s.Is("SetFilterMode")) {
    r->filter = VEXL::TAR_parseModeName(s.Value(0));
  } else if (s.Is("SetMIPMAPLODBias")) {
    VEXL::ParseFloat(s.Value(0), &r->lodBias);
  } else if (s.Is("SetMIPMAPMode")) {
    r->mipMode = static_cast<std::uint32_t>(VEXL::TAR_parseModeName(s.Value(0)));
  } else if (s.Is("PCEXTOBJ_SetStage")) {
    r->stage = static_cast<std::uint32_t>(VEXL::TAR_parseStageValue(s.Value(0)));
  } else if (s.Is("PCEXTOBJ_SetAnisotropy")) {
    std::int32_t n = 0;
    if (VEXL::ParseDecimal(s.Value(0), &n)) r->maxAnisotropy = static_cast<std::uint32_t>(n);
  } else if (s.Is("PCEXTOBJ_SetClampU")) {
    r->addressU = static_cast<std::uint32_t>(VEXL::TAR_parseStageValue(s.Value(0)));
  } else if (s.Is("PCEXTOBJ_SetClampV")) {
    r->addressV = static_cast<std::uint32_t>(VEXL::TAR_parseStageValue(s.Value(0)));
  } else if (s.Is("PCEXTOBJ_SetClampW")) {
    r->addressW = static_cast<std::uint32_t>(VEXL::TAR_parseStageValue(s.Value(0)));
  }
}

}  // namespace

// Builds an array of records from a statement text. SHAPENAME allocates them and sets up the
// first, later statements change that first one, and the rest are copied from it at the end.
// Statements ahead of SHAPENAME have no record to act on and, apart from UID, are passed over.
void* RuntimeAllocTARConstructor(const char* text, DynamicLoader* loader, std::uint32_t* count, std::uint8_t* flag) {
  if (count) *count = 0;
  VEXL::TARStatements spec;
  if (!VEXL::TAR_parseSpec(text, &spec)) return nullptr;
  TAR* records = nullptr;
  std::uint32_t made = 1;
  for (std::uint32_t i = 0; i < spec.count; ++i) {
    const VEXL::SpecStatement& s = spec.statements[i];
    if (s.Is("UID")) {
      if (flag) *flag = 1;
      continue;
    }
    if (s.Is("SHAPENAME")) {
      // Only the first SHAPENAME that is reached counts; a second would lose the records already
      // made.
      if (records) continue;
      const char* code = s.Value(0);
      std::int32_t wanted = 1;
      // The second value is an optional record count from 1 to 4096. Anything else is reported and
      // gives one record.
      if (s.Value(1) && (!VEXL::ParseDecimal(s.Value(1), &wanted) || wanted < 1 || wanted > kMaxRuntimeRecords)) {
        VEXL::Report(0, "INTERNAL ERROR: Invalid TAR value %s\n", s.Value(1));
        wanted = 1;
      }
      made = static_cast<std::uint32_t>(wanted);
      records = static_cast<TAR*>(
          VEXL::Alloc(TAR::kRecordSize * made, "Constructors::RuntimeAllocTARConstructor - TAR"));
      // Leaves the loop instead of returning, so that the parsed text is still freed below.
      if (!records) break;
      void* shape = code && std::strlen(code) >= 4 ? VEXL::TAR_findCheckedShape(code, loader) : nullptr;
      TAR::CreateFromShapeShared(records, shape ? shape : SHAPE_failShape());
      continue;
    }
    if (records) runStatement(records, s, loader);
  }
  // The statement names and values point into the parsed copy, so it can go only after the last
  // statement has run.
  VEXL::TAR_freeSpec(&spec);
  if (!records) return nullptr;
  VEXL::TARShared* part = records[0].Shared();
  for (std::uint32_t i = 1; i < made; ++i) {
    // The byte copy also copies the part's address, so each copy adds a reference and gets its own
    // handle. With a count of 3 the part gains two references besides the first record's own.
    std::memcpy(static_cast<void*>(&records[i]), &records[0], TAR::kRecordSize);
    records[i].handle = port::toAddr32(&records[i]);
    if (part) ++part->references;
  }
  if (count) *count = made;
  return records;
}

// The count has to be the one the constructor returned: it sets how many references are given back
// and the size passed to Free.
void RuntimeAllocTARDestructor(void* records, std::uint32_t count) {
  auto* r = static_cast<TAR*>(records);
  if (!r) return;
  for (std::uint32_t i = 0; i < count; ++i) TAR::Release(&r[i]);
  VEXL::Free(records, TAR::kRecordSize * count);
}

}  // namespace Constructors
