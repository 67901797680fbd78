/*
 * Gives the memory size of image rows in each pixel format and copies caller pixels into a surface
 * using those sizes. The switch in formatLayout is the single source: the two row helpers derive
 * from it, and LoadSurfaceFromMemory sizes its copy with both. No state is kept between calls.
 */
#include "port/gfxdevice.h"

#include <cstring>

namespace port::gfx {

FormatLayout formatLayout(Format format) {
  switch (format) {
    case FMT_A8R8G8B8:
    case FMT_X8R8G8B8:
    case FMT_X8L8V8U8:
    case FMT_Q8W8V8U8:
    case FMT_V16U16:
    case FMT_W11V11U10:
    case FMT_D32:
    case FMT_D24S8:
    case FMT_D24X8:
    case FMT_D24X4S4:
    case FMT_INDEX32: return {4, false};
    case FMT_R8G8B8: return {3, false};
    case FMT_R5G6B5:
    case FMT_X1R5G5B5:
    case FMT_A1R5G5B5:
    case FMT_A4R4G4B4:
    case FMT_A8R3G3B2:
    case FMT_X4R4G4B4:
    case FMT_A8P8:
    case FMT_A8L8:
    case FMT_V8U8:
    case FMT_L6V5U5:
    case FMT_UYVY:
    case FMT_YUY2:
    case FMT_D16_LOCKABLE:
    case FMT_D15S1:
    case FMT_D16:
    case FMT_INDEX16: return {2, false};
    case FMT_R3G3B2:
    case FMT_A8:
    case FMT_P8:
    case FMT_L8:
    case FMT_A4L4: return {1, false};
    case FMT_DXT1: return {8, true};
    case FMT_DXT2:
    case FMT_DXT3:
    case FMT_DXT4:
    case FMT_DXT5: return {16, true};
    // Zero bytes marks an unlisted format, which LoadSurfaceFromMemory refuses before locking.
    default: return {0, false};
  }
}

// Block formats round up to whole blocks: a 5-pixel DXT1 row is (5 + 3) / 4 = 2 blocks, 16 bytes.
std::uint32_t formatRowBytes(Format format, std::uint32_t width) {
  const FormatLayout layout = formatLayout(format);
  if (layout.blocks) return (width + 3) / 4 * layout.bytes;
  return width * layout.bytes;
}

std::uint32_t formatRowCount(Format format, std::uint32_t height) {
  return formatLayout(format).blocks ? (height + 3) / 4 : height;
}

Status LoadSurfaceFromMemory(Surface* surface, const Rect* rect, const void* pixels, Format format,
                             std::uint32_t pitch) {
  if (!surface || !pixels) return ERR_INVALIDCALL;
  SurfaceDesc desc{};
  if (Status s = surface->GetDesc(&desc); s != OK) return s;
  if (desc.Format != format || formatLayout(format).bytes == 0) return ERR_INVALIDCALL;
  const Rect whole{0, 0, static_cast<std::int32_t>(desc.Width), static_cast<std::int32_t>(desc.Height)};
  const Rect r = rect ? *rect : whole;
  // Right and bottom are exclusive, so they may equal the surface size; empty or inverted
  // rectangles fail, which keeps the unsigned differences below positive.
  if (r.left < 0 || r.top < 0 || r.right > whole.right || r.bottom > whole.bottom || r.left >= r.right ||
      r.top >= r.bottom)
    return ERR_INVALIDCALL;
  const std::uint32_t width = static_cast<std::uint32_t>(r.right - r.left);
  const std::uint32_t rowBytes = formatRowBytes(format, width);
  if (pitch < rowBytes) return ERR_INVALIDCALL;
  LockedRect locked{};
  // Locking comes after every check, so no early return leaves the surface locked. Bits is taken
  // as the rectangle's own first byte.
  if (Status s = surface->LockRect(&locked, rect, 0); s != OK) return s;
  const std::uint32_t rows = formatRowCount(format, static_cast<std::uint32_t>(r.bottom - r.top));
  const auto* from = static_cast<const std::uint8_t*>(pixels);
  auto* to = static_cast<std::uint8_t*>(locked.Bits);
  // Source and surface pitches may differ, so rows are copied singly and padding stays untouched.
  for (std::uint32_t y = 0; y < rows; ++y) std::memcpy(to + std::size_t{y} * locked.Pitch, from + std::size_t{y} * pitch, rowBytes);
  return surface->UnlockRect();
}

}  // namespace port::gfx
