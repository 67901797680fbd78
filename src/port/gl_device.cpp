/*
 * Implements a fixed-function drawing interface on an OpenGL 3.3 core context made through SDL.
 * The driver checks formats and builds the device, which keeps the current state. State that
 * shapes shader text marks the program key dirty, state that feeds only uniforms raises a serial
 * number, and much else goes straight to OpenGL. A draw checks its ranges, finds or builds the
 * key's program, uploads uniforms if the serial moved, binds textures and issues the call.
 * Textures and buffers keep a memory copy that locks expose and unlocks send. Present scales the
 * back buffer into the window.
 */
#include "port/gl_device.h"

// Must stand before the OpenGL header, which declares its function prototypes only when this is
// defined.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>
#include <SDL2/SDL.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <memory>
#include <unordered_map>
#include <vector>

#include "port/gl_formats.h"
#include "port/gl_shaders.h"
#include "port/recdevice.h"
#include "port/window.h"

#ifndef GL_COMPRESSED_RGBA_S3TC_DXT1_EXT
// S3TC belongs to an extension and not to the core profile, so a core header may lack these names.
#define GL_COMPRESSED_RGBA_S3TC_DXT1_EXT 0x83F1
#define GL_COMPRESSED_RGBA_S3TC_DXT3_EXT 0x83F2
#define GL_COMPRESSED_RGBA_S3TC_DXT5_EXT 0x83F3
#endif

namespace port::gfx {

namespace {

// Read while CreateDevice makes the context, so a change affects the next device and not a running
// one.
bool g_debug = false;
// Counts up over the life of the process: debug messages, shader compiles and program links that
// failed. A new device does not reset it, unlike g_counters.
std::uint32_t g_errors = 0;
std::string g_lastError;
// Filled by CreateDevice before the device object exists, because the device's constructor and the
// texture uploads already read it.
OpenGLInfo g_info;
OpenGLCounters g_counters;
// Called for each 4 x 4 block when block formats are not sent compressed; null means that none is
// installed.
BlockDecoder g_blockDecoder = nullptr;
bool g_alwaysDecode = false;

// Whether block formats go to OpenGL compressed (else through the decoder).
bool sendCompressed() { return g_info.s3tc && !(g_alwaysDecode && g_blockDecoder); }

// Lets through errors of whatever severity and high-severity messages of other types; the rest is
// dropped without being counted.
void APIENTRY debugMessage(GLenum, GLenum type, GLuint, GLenum severity, GLsizei, const GLchar* message,
                             const void*) {
  if (type != GL_DEBUG_TYPE_ERROR && severity != GL_DEBUG_SEVERITY_HIGH) return;
  ++g_errors;
  g_lastError = message ? message : "";
  std::fprintf(stderr, "OpenGL error: %s\n", g_lastError.c_str());
}

template <class T>
bool contains(const std::vector<T>& list, const T& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// Replaces a counted reference. The new object gains its reference before the old one loses its
// own, so storing the object a slot already holds cannot destroy it on the way. Either side may be
// null, and a null object just empties the slot.
template <class T>
void hold(T*& slot, T* object) {
  if (object) object->AddRef();
  if (slot) slot->Release();
  slot = object;
}

// Float states arrive as raw bits in a 32-bit integer, for example 0x3F800000 for 1.0. Copying the
// bytes keeps the bits and avoids reading an integer through a float pointer.
float floatOf(std::uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// Splits a packed ARGB colour into floats in RGBA order. 0x80FF0000 becomes 1, 0, 0 and 128 / 255,
// about 0.502.
void colourOf(std::uint32_t argb, float* out) {
  out[0] = static_cast<float>(argb >> 16 & 0xFF) / 255.0f;
  out[1] = static_cast<float>(argb >> 8 & 0xFF) / 255.0f;
  out[2] = static_cast<float>(argb & 0xFF) / 255.0f;
  out[3] = static_cast<float>(argb >> 24 & 0xFF) / 255.0f;
}

// The device's context: resources made on it skip their GL calls once it is gone.
struct Context {
  // Cleared by the device's destructor just before it deletes the context; each texture, buffer
  // and surface made on the device shares this object.
  bool alive = true;
};
using ContextRef = std::shared_ptr<Context>;

// --- Vertex layouts -------------------------------------------------------------------

struct Layout {
  std::uint32_t size = 0;  // 0: a format the back-end cannot read
  std::uint32_t positionComponents = 3;
  std::int32_t normal = -1, diffuse = -1, specular = -1;
  std::uint32_t texCount = 0;
  std::array<std::uint32_t, 8> texOffset{}, texSize{};
};

// Walks the parts in the fixed order they have in memory, adding up the offset. A format with
// XYZRHW, diffuse and one set of two texture coordinates puts the colour at 16, the coordinates at
// 20 and ends with size 28. An unlisted position kind returns size 0, which the draw calls refuse.
Layout layoutOf(std::uint32_t fvf) {
  Layout l;
  std::uint32_t offset = 0;
  switch (fvf & FVF_POSITION_MASK) {
    case FVF_XYZ: offset = 12; break;
    case FVF_XYZRHW: offset = 16; l.positionComponents = 4; break;
    // The blend weights after the position are stepped over: they move what follows but are not
    // recorded, so position stays three floats.
    case FVF_XYZB1: offset = 16; break;
    case FVF_XYZB2: offset = 20; break;
    case FVF_XYZB3: offset = 24; break;
    default: return l;
  }
  if (fvf & FVF_NORMAL) { l.normal = static_cast<std::int32_t>(offset); offset += 12; }
  // Point size has no field in the layout, yet its four bytes must be counted or the later offsets
  // would be wrong.
  if (fvf & 0x20) offset += 4;  // point size
  if (fvf & FVF_DIFFUSE) { l.diffuse = static_cast<std::int32_t>(offset); offset += 4; }
  if (fvf & FVF_SPECULAR) { l.specular = static_cast<std::int32_t>(offset); offset += 4; }
  l.texCount = (fvf & FVF_TEXCOUNT_MASK) >> FVF_TEXCOUNT_SHIFT;
  // The arrays hold eight sets; a larger count gives a fresh layout with size 0, so the format is
  // refused as a whole.
  if (l.texCount > 8) return Layout{};
  for (std::uint32_t i = 0; i < l.texCount; ++i) {
    static constexpr std::uint32_t sizes[] = {2, 3, 4, 1};
    // Two bits per set, from bit 16 up, choose the number of floats, and the table maps them out
    // of order: 0 means two, 1 three, 2 four and 3 one. Set 1 is read from bits 18 and 19.
    l.texSize[i] = sizes[fvf >> (16 + 2 * i) & 3];
    l.texOffset[i] = offset;
    offset += 4 * l.texSize[i];
  }
  l.size = offset;
  return l;
}

// Vertices of `primitives` primitives of a type (0 for an unknown type).
std::uint32_t verticesOf(std::uint32_t type, std::uint32_t primitives) {
  switch (type) {
    case PT_POINTLIST: return primitives;
    case PT_LINELIST: return primitives * 2;
    // A strip of n lines shares its inner vertices, so it needs n + 1; the test keeps an empty
    // strip at 0 rather than 1.
    case PT_LINESTRIP: return primitives ? primitives + 1 : 0;
    case PT_TRIANGLELIST: return primitives * 3;
    case PT_TRIANGLESTRIP:
    // The first triangle takes three vertices and each further one adds a single vertex, so 4
    // triangles need 6. Zero triangles stay at 0, which the draws treat as a failure.
    case PT_TRIANGLEFAN: return primitives ? primitives + 2 : 0;
    default: return 0;
  }
}

GLenum modeOf(std::uint32_t type) {
  switch (type) {
    case PT_POINTLIST: return GL_POINTS;
    case PT_LINELIST: return GL_LINES;
    case PT_LINESTRIP: return GL_LINE_STRIP;
    case PT_TRIANGLESTRIP: return GL_TRIANGLE_STRIP;
    case PT_TRIANGLEFAN: return GL_TRIANGLE_FAN;
    // Also covers the triangle list. An unknown type does not get this far in a draw, since
    // verticesOf has already given 0 for it.
    default: return GL_TRIANGLES;
  }
}

GLenum compareOf(std::uint32_t f) {
  switch (f) {
    case CMP_NEVER: return GL_NEVER;
    case CMP_LESS: return GL_LESS;
    case CMP_EQUAL: return GL_EQUAL;
    case CMP_LESSEQUAL: return GL_LEQUAL;
    case CMP_GREATER: return GL_GREATER;
    case CMP_NOTEQUAL: return GL_NOTEQUAL;
    case CMP_GREATEREQUAL: return GL_GEQUAL;
    // Covers the always function as well as values outside the known ones.
    default: return GL_ALWAYS;
  }
}

// Maps one factor alone. The two both-alpha factors fall to the default here, and applyBlend
// replaces the result for them because they set source and destination together.
GLenum blendOf(std::uint32_t f) {
  switch (f) {
    case BLEND_ZERO: return GL_ZERO;
    case BLEND_SRCCOLOR: return GL_SRC_COLOR;
    case BLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
    case BLEND_SRCALPHA: return GL_SRC_ALPHA;
    case BLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case BLEND_DESTALPHA: return GL_DST_ALPHA;
    case BLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
    case BLEND_DESTCOLOR: return GL_DST_COLOR;
    case BLEND_INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
    case BLEND_SRCALPHASAT: return GL_SRC_ALPHA_SATURATE;
    default: return GL_ONE;
  }
}

GLenum stencilOpOf(std::uint32_t op) {
  switch (op) {
    case STENCILOP_ZERO: return GL_ZERO;
    case STENCILOP_REPLACE: return GL_REPLACE;
    // The names cross over: saturating steps are OpenGL's plain increment and decrement, while the
    // plain steps below are its wrapping ones.
    case STENCILOP_INCRSAT: return GL_INCR;
    case STENCILOP_DECRSAT: return GL_DECR;
    case STENCILOP_INVERT: return GL_INVERT;
    case STENCILOP_INCR: return GL_INCR_WRAP;
    case STENCILOP_DECR: return GL_DECR_WRAP;
    default: return GL_KEEP;
  }
}

GLint addressOf(std::uint32_t mode) {
  switch (mode) {
    case TADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
    case TADDRESS_CLAMP:
    // Both clamp modes end up the same, without blending in a border colour at the edge.
    case TADDRESS_CLAMPTOEDGE: return GL_CLAMP_TO_EDGE;
    case TADDRESS_BORDER: return GL_CLAMP_TO_BORDER;
    default: return GL_REPEAT;
  }
}

class GLDevice;

// --- Textures -------------------------------------------------------------------------

class GLTexture final : public Texture {
 public:
  // Fixes the level count, fills the memory copy with zeros and specifies storage for the levels
  // at once, so that the texture is complete before its first lock.
  GLTexture(ContextRef context, std::uint32_t width, std::uint32_t height, std::uint32_t levels, std::uint32_t usage,
            Format format, std::uint32_t pool)
      : context_(std::move(context)), width_(width), height_(height), usage_(usage), format_(format), pool_(pool) {
    std::uint32_t full = 1;
    // Counts the steps until both sides reach 1, where the shorter side stays at 1. For 256 x 64
    // that is eight halvings, so nine levels.
    for (std::uint32_t w = width, h = height; w > 1 || h > 1; w = std::max(1u, w / 2), h = std::max(1u, h / 2)) ++full;
    // Zero levels asks for the full chain, and a request beyond the full chain is cut down to it.
    levels_ = levels == 0 ? full : std::min(levels, full);
    if (renderTarget()) levels_ = 1;
    shadow_.resize(levels_);
    for (std::uint32_t l = 0; l < levels_; ++l)
      shadow_[l].assign(std::size_t{formatRowBytes(format, levelWidth(l))} * formatRowCount(format, levelHeight(l)), 0);
    glGenTextures(1, &name_);
    glBindTexture(GL_TEXTURE_2D, name_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    // OpenGL would otherwise expect levels down to 1 x 1 and treat a shorter chain as incomplete
    // when a mipmap filter is used.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(levels_ - 1));
    for (std::uint32_t l = 0; l < levels_; ++l) upload(l, nullptr, true);
  }
  ~GLTexture() override {
    // The name died with the context if the device has gone, and there may be no current context
    // left to call into.
    if (context_->alive) glDeleteTextures(1, &name_);
  }

  std::uint32_t GetLevelCount() override { return levels_; }
  Status GetLevelDesc(std::uint32_t level, SurfaceDesc* desc) override {
    if (!desc || level >= levels_) return ERR_INVALIDCALL;
    *desc = {format_, usage_, pool_, levelWidth(level), levelHeight(level)};
    return OK;
  }
  Status GetSurfaceLevel(std::uint32_t level, Surface** surface) override;

  // Halves the size per level and stops at 1: a 64 x 16 texture has 4 x 1 at level 4 and 2 x 1 at
  // level 5.
  std::uint32_t levelWidth(std::uint32_t l) const { return std::max(1u, width_ >> l); }
  std::uint32_t levelHeight(std::uint32_t l) const { return std::max(1u, height_ >> l); }
  bool renderTarget() const { return (usage_ & USAGE_RENDERTARGET) != 0; }
  bool paletted() const { return format_ == FMT_P8 || format_ == FMT_A8P8; }
  GLuint name() const { return name_; }
  Format format() const { return format_; }
  std::uint32_t levels() const { return levels_; }

  // Hands out a pointer into the memory copy, never into driver memory. Each level can be locked
  // once at a time and the lock must be ended by unlock, which is where OpenGL gets the data. The
  // pointer refers to shadow_, whose vectors keep their size after construction.
  Status lock(std::uint32_t level, LockedRect* locked, const Rect* rect, std::uint32_t flags) {
    if (!locked || locks_ & 1u << level) return ERR_INVALIDCALL;
    if (level >= levels_) return ERR_FAIL;
    const std::uint32_t w = levelWidth(level), h = levelHeight(level);
    std::size_t offset = 0;
    if (rect) {
      // An empty, inverted or partly outside rectangle is refused, not clipped.
      if (rect->left < 0 || rect->top < 0 || rect->right > static_cast<std::int32_t>(w) ||
          rect->bottom > static_cast<std::int32_t>(h) || rect->left >= rect->right || rect->top >= rect->bottom)
        return ERR_FAIL;
      const FormatLayout layout = formatLayout(format_);
      const auto left = static_cast<std::uint32_t>(rect->left), top = static_cast<std::uint32_t>(rect->top);
      // A block covers 4 x 4 pixels and cannot be entered midway. Only the left and top edges need
      // the alignment, since they alone decide the address.
      if (layout.blocks && (left % 4 || top % 4)) return ERR_FAIL;
      const std::uint32_t pitch = formatRowBytes(format_, w);
      // For blocks the pitch spans a row of blocks. A corner at left 8, top 4 therefore skips one
      // pitch and two blocks, while in a plain format it skips four pitches and eight pixels.
      offset = layout.blocks ? std::size_t{top / 4} * pitch + std::size_t{left / 4} * layout.bytes
                             : std::size_t{top} * pitch + std::size_t{left} * layout.bytes;
    }
    // Drawing changes the texture without touching the copy, so the copy is refreshed before the
    // caller sees it.
    if (renderTarget()) readBack(level);
    // The pitch is that of the whole level even when a rectangle was asked for, so the caller
    // steps rows the same way in both cases.
    locked->Pitch = static_cast<std::int32_t>(formatRowBytes(format_, w));
    locked->Bits = shadow_[level].data() + offset;
    locks_ |= 1u << level;
    lockFlags_[level] = flags;
    return OK;
  }

  // Ends a lock and sends the whole level, even if the lock named a smaller rectangle. A read-only
  // lock sends nothing, so bytes written under one stay in the copy until a later upload of that
  // level.
  Status unlock(std::uint32_t level) {
    if (level >= levels_ || !(locks_ & 1u << level)) return ERR_INVALIDCALL;
    locks_ &= ~(1u << level);
    if (!(lockFlags_[level] & LOCK_READONLY) && context_->alive) {
      glBindTexture(GL_TEXTURE_2D, name_);
      // Paletted pixels have to be expanded again, and the palette last given by usePalette is the
      // one they are expanded with.
      upload(level, paletted() ? palette_ : nullptr);
    }
    return OK;
  }

  // Expands paletted levels again when the palette they show is not `palette`
  // at `version`.
  void usePalette(std::uint32_t number, std::uint32_t version, const PaletteEntry* palette) {
    // The three remembered values say what the levels currently show. They start equal to what
    // prepare passes when no palette is chosen, so a fresh texture is not uploaded a second time
    // for nothing.
    if (!paletted() || (paletteNumber_ == number && paletteVersion_ == version && palette_ == palette)) return;
    paletteNumber_ = number;
    paletteVersion_ = version;
    palette_ = palette;
    glBindTexture(GL_TEXTURE_2D, name_);
    for (std::uint32_t l = 0; l < levels_; ++l) upload(l, palette);
  }

 private:
  // Sends a level's copy to OpenGL (a render target's first time: storage only).
  void upload(std::uint32_t level, const PaletteEntry* palette, bool first = false) {
    const auto w = static_cast<GLsizei>(levelWidth(level)), h = static_cast<GLsizei>(levelHeight(level));
    const auto l = static_cast<GLint>(level);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // CreateTexture admits a block format when S3TC or a decoder is present, so without S3TC this
    // route has a decoder to call.
    if (gl::blockCompressed(format_) && !sendCompressed()) {
      std::vector<std::uint8_t> rgba(std::size_t{levelWidth(level)} * levelHeight(level) * 4);
      decodeBlocks(level, rgba.data());
      glTexImage2D(GL_TEXTURE_2D, l, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
      return;
    }
    if (gl::blockCompressed(format_)) {
      // DXT1 has its own internal format, the formats up to FMT_DXT3 share the second and the
      // remaining ones take the third.
      const GLenum internal = format_ == FMT_DXT1   ? GL_COMPRESSED_RGBA_S3TC_DXT1_EXT
                              : format_ <= FMT_DXT3 ? GL_COMPRESSED_RGBA_S3TC_DXT3_EXT
                                                    : GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
      glCompressedTexImage2D(GL_TEXTURE_2D, l, internal, w, h, 0, static_cast<GLsizei>(shadow_[level].size()),
                             shadow_[level].data());
      return;
    }
    // Just the first call skips the pixels. A later one follows a lock, where the caller may have
    // written into the copy, and goes through the expansion below.
    if (renderTarget() && first) {
      glTexImage2D(GL_TEXTURE_2D, l, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
      return;
    }
    std::vector<std::uint8_t> rgba(std::size_t{levelWidth(level)} * levelHeight(level) * 4);
    gl::expandToRgba(format_, shadow_[level].data(), formatRowBytes(format_, levelWidth(level)), levelWidth(level),
                     levelHeight(level), palette, rgba.data());
    glTexImage2D(GL_TEXTURE_2D, l, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  }

  // A render target's pixels into its shadow, in its own format.
  void readBack(std::uint32_t level);

  // A block level's pixels as RGBA rows through the installed decoder.
  void decodeBlocks(std::uint32_t level, std::uint8_t* rgba) const {
    const std::uint32_t w = levelWidth(level), h = levelHeight(level);
    const std::uint32_t bytes = formatLayout(format_).bytes, pitch = formatRowBytes(format_, w);
    for (std::uint32_t by = 0; by < formatRowCount(format_, h); ++by)
      for (std::uint32_t bx = 0; bx < (w + 3) / 4; ++bx) {
        std::uint32_t pixels[16];
        g_blockDecoder(format_, shadow_[level].data() + std::size_t{by} * pitch + std::size_t{bx} * bytes, pixels);
        for (std::uint32_t p = 0; p < 16; ++p) {
          // The sixteen pixels of a block run row by row: number 6 lies in column 2 of row 1.
          const std::uint32_t x = bx * 4 + p % 4, y = by * 4 + p / 4;
          if (x >= w || y >= h) continue;
          std::uint8_t* o = rgba + (std::size_t{y} * w + x) * 4;
          // The decoder's pixels are packed as ARGB, so the bytes are picked out one by one to
          // give RGBA order in memory.
          o[0] = static_cast<std::uint8_t>(pixels[p] >> 16);
          o[1] = static_cast<std::uint8_t>(pixels[p] >> 8);
          o[2] = static_cast<std::uint8_t>(pixels[p]);
          o[3] = static_cast<std::uint8_t>(pixels[p] >> 24);
        }
      }
  }

  ContextRef context_;
  std::uint32_t width_, height_, levels_ = 1, usage_;
  Format format_;
  std::uint32_t pool_;
  GLuint name_ = 0;
  // One byte array per level in the texture's own format, with tightly packed rows. It is the
  // source of uploads and what locks point into.
  std::vector<std::vector<std::uint8_t>> shadow_;
  // Bit l is set while level l is locked.
  std::uint32_t locks_ = 0;
  // The flags of the open lock for each level, kept because unlock takes none. Sixteen is enough:
  // a side of 4096 gives 13 levels.
  std::array<std::uint32_t, 16> lockFlags_{};
  std::uint32_t paletteNumber_ = 0xFFFFFFFFu, paletteVersion_ = 0;
  const PaletteEntry* palette_ = nullptr;
};

// Reads the texture bound to the framebuffer `fbo` as RGBA rows, top row first.
void readRgba(GLuint fbo, std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t>* rgba) {
  GLint previous = 0;
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
  rgba->resize(std::size_t{width} * height * 4);
  // Rows are written without padding, in step with the resize above.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height), GL_RGBA, GL_UNSIGNED_BYTE,
               rgba->data());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previous));
}

// Attaches the level to a temporary framebuffer, reads it as RGBA and packs it row by row into the
// texture's format. Without a live context the copy keeps its last contents.
void GLTexture::readBack(std::uint32_t level) {
  if (!context_->alive) return;
  GLuint fbo = 0;
  glGenFramebuffers(1, &fbo);
  // Binds the read side alone, so the framebuffer that draws go to stays bound.
  glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
  glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, name_, static_cast<GLint>(level));
  std::vector<std::uint8_t> rgba;
  readRgba(fbo, levelWidth(level), levelHeight(level), &rgba);
  // Deleting a bound framebuffer sets its binding back to 0. Present binds the read side itself
  // before it blits.
  glDeleteFramebuffers(1, &fbo);
  const std::uint32_t w = levelWidth(level), pitch = formatRowBytes(format_, w);
  for (std::uint32_t y = 0; y < levelHeight(level); ++y)
    gl::packFromRgba(format_, rgba.data() + std::size_t{y} * w * 4, w, shadow_[level].data() + std::size_t{y} * pitch);
}

// --- Surfaces -------------------------------------------------------------------------

// A level of a texture, the back buffer (a texture of the device's own) or a
// depth-stencil buffer.
class GLSurface final : public Surface {
 public:
  // A texture level: holds a reference to the texture.
  GLSurface(GLTexture* texture, std::uint32_t level) : texture_(texture), level_(level) { texture_->AddRef(); }
  // A depth-stencil buffer.
  GLSurface(ContextRef context, std::uint32_t width, std::uint32_t height, Format format)
      : context_(std::move(context)), depthDesc_{format, USAGE_DEPTHSTENCIL, POOL_DEFAULT, width, height} {
    glGenRenderbuffers(1, &renderbuffer_);
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer_);
    // The storage is the same 24-bit depth and 8-bit stencil for every accepted format, while
    // GetDesc still reports the format asked for.
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, static_cast<GLsizei>(width),
                          static_cast<GLsizei>(height));
  }
  ~GLSurface() override {
    if (texture_) texture_->Release();
    // A surface of a texture level has no context reference at all. The renderbuffer test comes
    // first so that the empty pointer is not followed.
    if (renderbuffer_ && context_->alive) glDeleteRenderbuffers(1, &renderbuffer_);
  }

  Status GetDesc(SurfaceDesc* desc) override {
    if (!desc) return ERR_INVALIDCALL;
    if (texture_) return texture_->GetLevelDesc(level_, desc);
    *desc = depthDesc_;
    return OK;
  }
  Status LockRect(LockedRect* locked, const Rect* rect, std::uint32_t flags) override {
    // Depth-stencil buffers have no memory copy and so cannot be locked.
    return texture_ ? texture_->lock(level_, locked, rect, flags) : ERR_INVALIDCALL;
  }
  Status UnlockRect() override { return texture_ ? texture_->unlock(level_) : ERR_INVALIDCALL; }

  GLTexture* texture() const { return texture_; }
  std::uint32_t level() const { return level_; }
  GLuint renderbuffer() const { return renderbuffer_; }

 private:
  // Null for a depth-stencil buffer, which is how the methods tell the two kinds apart; a texture
  // surface has renderbuffer_ at 0 instead.
  GLTexture* texture_ = nullptr;
  std::uint32_t level_ = 0;
  ContextRef context_;
  SurfaceDesc depthDesc_{};
  GLuint renderbuffer_ = 0;
};

Status GLTexture::GetSurfaceLevel(std::uint32_t level, Surface** surface) {
  if (!surface || level >= levels_) return ERR_INVALIDCALL;
  *surface = new GLSurface(this, level);
  return OK;
}

// --- Buffers --------------------------------------------------------------------------

// A buffer object with a copy in memory: locks hand out the copy (so reads
// and index checks never touch the driver's memory), unlocks send the locked
// range. A discard lock orphans the buffer's storage first.
template <class Base>
class GLBuffer final : public Base {
 public:
  GLBuffer(ContextRef context, const BufferDesc& desc) : context_(std::move(context)), desc_(desc) {
    shadow_.assign(desc.Size, 0);
    glGenBuffers(1, &name_);
    // Uses the array target for index buffers too: binding the element target would change the
    // device's vertex array object.
    glBindBuffer(GL_ARRAY_BUFFER, name_);
    glBufferData(GL_ARRAY_BUFFER, desc.Size, nullptr, (desc.Usage & USAGE_DYNAMIC) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
  }
  ~GLBuffer() override {
    if (context_->alive) glDeleteBuffers(1, &name_);
  }
  Status GetDesc(BufferDesc* desc) override {
    if (!desc) return ERR_INVALIDCALL;
    *desc = desc_;
    return OK;
  }
  // Records the range and points into the copy without calling OpenGL. One lock at a time is
  // allowed for the buffer as a whole.
  Status Lock(std::uint32_t offset, std::uint32_t size, void** data, std::uint32_t flags) override {
    if (!data || locked_) return ERR_INVALIDCALL;
    if (offset > desc_.Size) return ERR_FAIL;
    // Size 0 means up to the end: offset 100 in a buffer of 400 locks 300 bytes.
    if (size == 0) size = desc_.Size - offset;
    // Compares with the space left instead of adding offset and size, a sum that could wrap
    // around.
    if (size > desc_.Size - offset) return ERR_FAIL;
    lockOffset_ = offset;
    lockSize_ = size;
    lockFlags_ = flags;
    locked_ = true;
    *data = shadow_.data() + offset;
    return OK;
  }
  Status Unlock() override {
    if (!locked_) return ERR_INVALIDCALL;
    locked_ = false;
    // Nothing goes to OpenGL for a read-only lock, after the device has gone, or for an empty
    // range such as a lock at the very end.
    if ((lockFlags_ & LOCK_READONLY) || !context_->alive || lockSize_ == 0) return OK;
    glBindBuffer(GL_ARRAY_BUFFER, name_);
    if (lockFlags_ & LOCK_DISCARD) {
      // Fresh storage: what lies outside the locked range is undefined after
      // a discard, so only the range is sent.
      glBufferData(GL_ARRAY_BUFFER, desc_.Size, nullptr, GL_DYNAMIC_DRAW);
      glBufferSubData(GL_ARRAY_BUFFER, lockOffset_, lockSize_, shadow_.data() + lockOffset_);
    } else if (lockFlags_ & LOCK_NOOVERWRITE) {
      // The caller promises that no pending draw reads the range.
      void* to = glMapBufferRange(GL_ARRAY_BUFFER, lockOffset_, lockSize_,
                                  GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT | GL_MAP_INVALIDATE_RANGE_BIT);
      if (to) {
        std::memcpy(to, shadow_.data() + lockOffset_, lockSize_);
        glUnmapBuffer(GL_ARRAY_BUFFER);
      }
    } else {
      glBufferSubData(GL_ARRAY_BUFFER, lockOffset_, lockSize_, shadow_.data() + lockOffset_);
    }
    return OK;
  }

  GLuint name() const { return name_; }
  const BufferDesc& desc() const { return desc_; }
  // The index check of DrawIndexedPrimitive reads from here.
  const std::vector<std::uint8_t>& shadow() const { return shadow_; }

 private:
  ContextRef context_;
  BufferDesc desc_;
  std::vector<std::uint8_t> shadow_;
  GLuint name_ = 0;
  bool locked_ = false;
  std::uint32_t lockOffset_ = 0, lockSize_ = 0, lockFlags_ = 0;
};

using GLVertexBuffer = GLBuffer<VertexBuffer>;
using GLIndexBuffer = GLBuffer<IndexBuffer>;

// --- Programs ---------------------------------------------------------------------------

struct Program {
  GLuint name = 0;
  // Starts at 0 while the device's serial starts at 1, so a new program receives its values at the
  // first draw.
  std::uint64_t serial = 0;  // the device's uniform serial last uploaded
  GLint worldView, projection, normalMatrix, texMatrix, lightDiffuse, lightSpecular, lightAmbient, lightPosition,
      lightDirection, lightAttenuation, lightSpot, materialDiffuse, materialAmbient, materialSpecular,
      materialEmissive, materialPower, ambient, wFog, viewport, fogParams, textureFactor, fogColour, alphaRef;
};

// Reports a failed compile with its log and source and counts it, but still returns the shader.
// The link in makeProgram then fails too and is reported in its turn.
GLuint compileShader(GLenum kind, const std::string& source) {
  const GLuint shader = glCreateShader(kind);
  const char* text = source.c_str();
  glShaderSource(shader, 1, &text, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[2048];
    glGetShaderInfoLog(shader, sizeof log, nullptr, log);
    std::fprintf(stderr, "OpenGL shader failed:\n%s\n%s\n", log, source.c_str());
    ++g_errors;
    g_lastError = log;
  }
  return shader;
}

// --- Device -----------------------------------------------------------------------------

constexpr std::uint32_t kRingBytes = 4u << 20;

class GLDevice final : public Device {
 public:
  // Expects the new context to be current already. Objects that live as long as the device are
  // made first, then the swap chain, then the default state.
  GLDevice(Driver* driver, const CreationParameters& creation, SDL_GLContext context, const PresentParameters& p)
      : driver_(driver), creation_(creation), gl_(context), context_(std::make_shared<Context>()) {
    driver_->AddRef();
    g_counters = {};
    glGenVertexArrays(1, &vao_);
    // The core profile needs a bound vertex array object for drawing. This one stays bound, so
    // attribute and element buffer bindings carry over between draws.
    glBindVertexArray(vao_);
    glGenFramebuffers(1, &fbo_);
    glGenBuffers(1, &ringVertices_);
    glGenBuffers(1, &ringIndices_);
    glGenSamplers(8, samplers_.data());
    // Samplers stay on their units for good. Filter and address settings thus belong to the stage,
    // and a texture can be swapped without setting them again.
    for (int i = 0; i < 8; ++i) glBindSampler(static_cast<GLuint>(i), samplers_[static_cast<std::size_t>(i)]);
    // Stands in for stages without a texture, where white leaves a multiplied colour unchanged.
    const std::uint8_t white[4] = {255, 255, 255, 255};
    glGenTextures(1, &white_);
    glBindTexture(GL_TEXTURE_2D, white_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    // Makes clip-space depth run from 0 to 1 instead of -1 to 1. Where this is missing, the
    // clipControl field of the shader key tells the shader source so.
    if (g_info.clipControl) glClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
    // Flat shading then takes its colour from a primitive's first vertex, where OpenGL would by
    // default use the last.
    glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
    // Stays on except during Present. Clear relies on it to limit the area, and applyViewport
    // keeps the box equal to the viewport.
    glEnable(GL_SCISSOR_TEST);
    // Must come before defaults, which reads the back buffer's size and whether there is a depth
    // buffer.
    makeSwapChain(p);
    defaults();
  }

  ~GLDevice() override {
    // References go first, while the context still lives, so that objects held by the device alone
    // can delete their OpenGL names.
    unbindAll();
    dropSwapChain();
    for (auto& [key, program] : programs_) glDeleteProgram(program.name);
    glDeleteSamplers(8, samplers_.data());
    glDeleteTextures(1, &white_);
    glDeleteBuffers(1, &ringVertices_);
    glDeleteBuffers(1, &ringIndices_);
    glDeleteFramebuffers(1, &fbo_);
    glDeleteVertexArrays(1, &vao_);
    // From here on, objects the caller still holds skip their OpenGL calls when they are destroyed
    // or unlocked.
    context_->alive = false;
    SDL_GL_MakeCurrent(nullptr, nullptr);
    SDL_GL_DeleteContext(gl_);
    driver_->Release();
  }

  Status TestCooperativeLevel() override { return OK; }
  Status GetDriver(Driver** driver) override {
    if (!driver) return ERR_INVALIDCALL;
    driver_->AddRef();
    *driver = driver_;
    return OK;
  }
  Status GetCreationParameters(CreationParameters* parameters) override {
    if (!parameters) return ERR_INVALIDCALL;
    *parameters = creation_;
    return OK;
  }
  Status GetDeviceCaps(Caps* caps) override {
    if (!caps) return ERR_INVALIDCALL;
    *caps = recordingDefaultCaps();
    return OK;
  }

  // Drops the bindings and swap chain and starts again from default state. Textures and buffers
  // the caller holds survive with their contents, and compiled programs stay in the cache because
  // they depend on the key alone.
  Status Reset(PresentParameters* parameters) override {
    if (!parameters) return ERR_INVALIDCALL;
    unbindAll();
    dropSwapChain();
    makeSwapChain(*parameters);
    defaults();
    return OK;
  }

  // Clears the window, copies the back buffer into it with its shape kept, swaps, and then
  // restores the bindings and masks that the draws count on.
  Status Present() override {
    int ww = 0, wh = 0;
    SDL_GL_GetDrawableSize(window_, &ww, &wh);
    const std::uint32_t bw = backWidth_, bh = backHeight_;
    // The largest rectangle of the back buffer's shape inside the window, centred.
    std::int64_t dw = ww, dh = wh;
    // Cross-multiplying compares the two shapes without fractions, in 64 bits. With a 1280 x 720
    // back buffer, a 1920 x 1200 window keeps its width and gets height 1920 * 720 / 1280 = 1080,
    // with y0 = 60. A 1600 x 720 window keeps its height and gets width 1280, with x0 = 160.
    if (dw * bh > dh * bw)
      dw = dh * bw / std::max(bh, 1u);
    else
      dh = dw * bh / std::max(bw, 1u);
    const auto x0 = static_cast<GLint>((ww - dw) / 2), y0 = static_cast<GLint>((wh - dh) / 2);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // Both the clear and the blit obey the scissor box, which still has the size of the last
    // viewport.
    glDisable(GL_SCISSOR_TEST);
    // A game's colour mask would also limit the clear of the bars, so it is opened here and put
    // back at the end.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // Reads through the back buffer's own framebuffer, because fbo_ may have another render target
    // attached at this point.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, backFbo_);
    // Row 0 of the back buffer is the top: the window's row 0 is its bottom.
    glBlitFramebuffer(0, 0, static_cast<GLint>(bw), static_cast<GLint>(bh), x0, y0 + static_cast<GLint>(dh),
                      x0 + static_cast<GLint>(dw), y0, GL_COLOR_BUFFER_BIT, dw == bw && dh == bh ? GL_NEAREST : GL_LINEAR);
    SDL_GL_SwapWindow(window_);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glEnable(GL_SCISSOR_TEST);
    applyColourMask();
    return OK;
  }

  Status GetBackBuffer(std::uint32_t index, Surface** surface) override {
    if (!surface || index != 0 || !backBuffer_) return ERR_INVALIDCALL;
    backBuffer_->AddRef();
    *surface = backBuffer_;
    return OK;
  }
  Status GetDepthStencilSurface(Surface** surface) override {
    if (!surface || !depth_) return ERR_NOTAVAILABLE;
    depth_->AddRef();
    *surface = depth_;
    return OK;
  }
  Status GetGammaRamp(GammaRamp* ramp) override {
    if (!ramp) return ERR_INVALIDCALL;
    // An identity ramp: multiplying by 257 spreads 8 bits over 16, so 0 stays 0, 128 gives 32896
    // and 255 gives 65535.
    for (int i = 0; i < 256; ++i) ramp->red[i] = ramp->green[i] = ramp->blue[i] = static_cast<std::uint16_t>(i * 257);
    return OK;
  }

  Status CreateTexture(std::uint32_t width, std::uint32_t height, std::uint32_t levels, std::uint32_t usage,
                       Format format, std::uint32_t pool, Texture** texture) override {
    if (!texture || width == 0 || height == 0 || width > 4096 || height > 4096) return ERR_INVALIDCALL;
    const bool target = (usage & USAGE_RENDERTARGET) != 0;
    // Render targets are limited to three plain formats. Other textures need a format that can be
    // expanded to RGBA, or blocks that either OpenGL or the decoder can read.
    if (target ? !(format == FMT_X8R8G8B8 || format == FMT_A8R8G8B8 || format == FMT_R5G6B5)
               : !(gl::expandable(format) || (gl::blockCompressed(format) && (g_info.s3tc || g_blockDecoder))))
      return ERR_FAIL;
    *texture = new GLTexture(context_, width, height, levels, usage, format, pool);
    return OK;
  }

  Status CreateVertexBuffer(std::uint32_t length, std::uint32_t usage, std::uint32_t fvf, std::uint32_t pool,
                            VertexBuffer** buffer) override {
    if (!buffer || length == 0) return ERR_INVALIDCALL;
    *buffer = new GLVertexBuffer(context_, {FMT_UNKNOWN, usage, pool, length, fvf});
    return OK;
  }

  Status CreateIndexBuffer(std::uint32_t length, std::uint32_t usage, Format format, std::uint32_t pool,
                           IndexBuffer** buffer) override {
    if (!buffer || length == 0) return ERR_INVALIDCALL;
    if (format != FMT_INDEX16 && format != FMT_INDEX32) return ERR_FAIL;
    *buffer = new GLIndexBuffer(context_, {format, usage, pool, length, 0});
    return OK;
  }

  // Checks the format against a default configuration, not against a driver's own profile, and
  // ignores the multisample argument.
  Status CreateDepthStencilSurface(std::uint32_t width, std::uint32_t height, Format format, std::uint32_t,
                                   Surface** surface) override {
    if (!surface || width == 0 || height == 0 || width > 4096 || height > 4096 ||
        !contains(RecordingConfig().depthFormats, format))
      return ERR_INVALIDCALL;
    *surface = new GLSurface(context_, width, height, format);
    return OK;
  }

  // The colour surface must be a level of a render target texture. A null depth surface is allowed
  // and detaches depth and stencil, whereas an unsuitable one is refused before anything changes.
  Status SetRenderTarget(Surface* colour, Surface* depth) override {
    auto* c = dynamic_cast<GLSurface*>(colour);
    auto* d = dynamic_cast<GLSurface*>(depth);
    if (!c || !c->texture() || !c->texture()->renderTarget() || (depth && (!d || !d->renderbuffer())))
      return ERR_INVALIDCALL;
    hold<GLSurface>(target_, c);
    hold<GLSurface>(targetDepth_, d);
    attachTarget();
    SurfaceDesc desc{};
    c->GetDesc(&desc);
    // A new target resets the viewport to its full size, so a caller who wants a smaller one must
    // set it afterwards.
    const Viewport whole{0, 0, desc.Width, desc.Height, 0.0f, 1.0f};
    return SetViewport(&whole);
  }

  // Checks that begin and end come in pairs; the draws do not look at this flag.
  Status BeginScene() override {
    if (inScene_) return ERR_INVALIDCALL;
    inScene_ = true;
    return OK;
  }
  Status EndScene() override {
    if (!inScene_) return ERR_INVALIDCALL;
    inScene_ = false;
    return OK;
  }

  // Clears the requested planes inside the given rectangles, each cut to the viewport. It has to
  // open the write masks and move the scissor box, so it ends by restoring them from the kept
  // state.
  Status Clear(std::uint32_t count, const Rect* rects, std::uint32_t flags, std::uint32_t colour, float z,
               std::uint32_t stencil) override {
    if ((flags & (CLEAR_ZBUFFER | CLEAR_STENCIL)) && !targetDepth_) return ERR_INVALIDCALL;
    if (count && !rects) return ERR_INVALIDCALL;
    GLbitfield bits = 0;
    if (flags & CLEAR_TARGET) {
      float c[4];
      colourOf(colour, c);
      glClearColor(c[0], c[1], c[2], c[3]);
      // glClear obeys the write masks, so a masked channel would keep its old contents. The same
      // holds for the depth and stencil masks below.
      glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
      bits |= GL_COLOR_BUFFER_BIT;
    }
    if (flags & CLEAR_ZBUFFER) {
      glClearDepth(std::clamp(z, 0.0f, 1.0f));
      glDepthMask(GL_TRUE);
      bits |= GL_DEPTH_BUFFER_BIT;
    }
    if (flags & CLEAR_STENCIL) {
      glClearStencil(static_cast<GLint>(stencil & 0xFF));
      glStencilMask(0xFF);
      bits |= GL_STENCIL_BUFFER_BIT;
    }
    const auto clearRect = [&](std::int32_t l, std::int32_t t, std::int32_t r, std::int32_t b) {
      l = std::max(l, static_cast<std::int32_t>(viewport_.X));
      t = std::max(t, static_cast<std::int32_t>(viewport_.Y));
      r = std::min(r, static_cast<std::int32_t>(viewport_.X + viewport_.Width));
      b = std::min(b, static_cast<std::int32_t>(viewport_.Y + viewport_.Height));
      // A rectangle wholly outside the viewport ends up inverted, and OpenGL rejects a negative
      // scissor size.
      if (l >= r || t >= b) return;
      glScissor(l, t, r - l, b - t);
      glClear(bits);
    };
    if (bits) {
      if (count == 0)
        clearRect(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX);
      else
        for (std::uint32_t i = 0; i < count; ++i) clearRect(rects[i].left, rects[i].top, rects[i].right, rects[i].bottom);
    }
    // Puts the scissor box back to the viewport after the last rectangle.
    applyViewport();
    applyColourMask();
    glDepthMask(rs_[RS_ZWRITEENABLE] ? GL_TRUE : GL_FALSE);
    glStencilMask(rs_[RS_STENCILWRITEMASK] & 0xFF);
    return OK;
  }

  Status SetTransform(std::uint32_t state, const Matrix* matrix) override {
    if (!matrix) return ERR_INVALIDCALL;
    if (state == TS_WORLD)
      world_ = *matrix;
    else if (state == TS_VIEW)
      view_ = *matrix;
    else if (state == TS_PROJECTION)
      projection_ = *matrix;
    else if (state >= TS_TEXTURE0 && state < TS_TEXTURE0 + MAX_STAGES)
      texture_[state - TS_TEXTURE0] = *matrix;
    else if (state == 256)  // the first world matrix under its other number
      world_ = *matrix;
    else
      return ERR_INVALIDCALL;
    // Matrices reach the shaders as uniforms, so a new serial is enough and the program can stay.
    ++serial_;
    return OK;
  }

  Status SetViewport(const Viewport* viewport) override {
    if (!viewport || viewport->Width == 0 || viewport->Height == 0) return ERR_INVALIDCALL;
    viewport_ = *viewport;
    applyViewport();
    ++serial_;
    return OK;
  }

  Status SetMaterial(const Material* material) override {
    if (!material) return ERR_INVALIDCALL;
    material_ = *material;
    ++serial_;
    return OK;
  }

  Status SetLight(std::uint32_t index, const Light* light) override {
    if (!light || light->Type < LIGHT_POINT || light->Type > LIGHT_DIRECTIONAL) return ERR_INVALIDCALL;
    // Light types are part of the program key, while positions and colours are uniforms. A new
    // type matters to the key only if the light is enabled.
    const bool typeChanged = lights_.count(index) && lights_[index].Type != light->Type;
    lights_[index] = *light;
    if (typeChanged && enabled_.count(index)) keyDirty_ = true;
    ++serial_;
    return OK;
  }

  Status LightEnable(std::uint32_t index, bool enable) override {
    if (enable) {
      // An enabled light must have an entry in lights_, since buildKey and upload look it up there
      // by index.
      if (!lights_.count(index)) {
        // A light never set: white, directional, along +z.
        Light l{};
        l.Type = LIGHT_DIRECTIONAL;
        l.Diffuse = {1, 1, 1, 0};
        l.Direction = {0, 0, 1};
        lights_[index] = l;
      }
      enabled_.insert(index);
    } else {
      enabled_.erase(index);
    }
    keyDirty_ = true;
    ++serial_;
    return OK;
  }

  Status SetRenderState(std::uint32_t state, std::uint32_t value) override {
    if (state >= RS_COUNT) return ERR_INVALIDCALL;
    rs_[state] = value;
    // The value is stored first, because the apply methods read the whole state array and not an
    // argument.
    applyRenderState(state);
    return OK;
  }

  Status SetTexture(std::uint32_t stage, Texture* texture) override {
    if (stage >= MAX_STAGES) return ERR_INVALIDCALL;
    auto* t = dynamic_cast<GLTexture*>(texture);
    if (texture && !t) return ERR_INVALIDCALL;
    // No OpenGL call and no dirty key: prepare binds the textures anew at each draw. The slot's
    // reference keeps the texture alive until it is replaced.
    hold<GLTexture>(textures_[stage], t);
    return OK;
  }

  // Sorts the settings into three groups: those of the sampler object, applied at once, those that
  // are merely kept, and the rest, which change the shader text and so dirty the key.
  Status SetTextureStageState(std::uint32_t stage, std::uint32_t type, std::uint32_t value) override {
    if (stage >= MAX_STAGES || type >= TSS_COUNT) return ERR_INVALIDCALL;
    tss_[stage][type] = value;
    switch (type) {
      case TSS_ADDRESSU:
      case TSS_ADDRESSV:
      case TSS_ADDRESSW:
      case TSS_MAGFILTER:
      case TSS_MINFILTER:
      case TSS_MIPFILTER:
      case TSS_MIPMAPLODBIAS: applySampler(stage); break;
      case TSS_BUMPENVMAT00: case TSS_BUMPENVMAT01: case TSS_BUMPENVMAT10: case TSS_BUMPENVMAT11:
      case TSS_BUMPENVLSCALE: case TSS_BUMPENVLOFFSET: case TSS_MAXANISOTROPY: break;  // kept, not used
      default: keyDirty_ = true; break;
    }
    return OK;
  }

  Status ValidateDevice(std::uint32_t* passes) override {
    const bool shaders = (vertexShader_ & SHADER_HANDLE_BIT) || pixelShader_ != 0;
    if (passes) *passes = shaders ? 0 : 1;
    return shaders ? ERR_UNSUPPORTED : OK;
  }

  Status SetPaletteEntries(std::uint32_t number, const PaletteEntry* entries) override {
    if (!entries) return ERR_INVALIDCALL;
    Palette& p = palettes_[number];
    std::copy(entries, entries + 256, p.entries.begin());
    // The count rises from 0 to 1 with the first entries, so a texture last shown without a
    // palette, at version 0, notices the change.
    ++p.version;
    return OK;
  }

  Status SetCurrentTexturePalette(std::uint32_t number) override {
    // A palette must have been given entries before it can be chosen.
    if (!palettes_.count(number)) return ERR_INVALIDCALL;
    currentPalette_ = number;
    return OK;
  }

  Status DrawPrimitive(std::uint32_t type, std::uint32_t startVertex, std::uint32_t primitiveCount) override {
    const std::uint32_t count = verticesOf(type, primitiveCount);
    auto* vb = streams_[0];
    const Layout layout = layoutOf(vertexShader_);
    if (count == 0 || !vb || layout.size == 0 || strides_[0] < layout.size) return ERR_FAIL;
    // The last vertex needs only its own parts, not a full stride. From vertex 10 on, 3 vertices
    // with stride 32 and size 28 need 12 * 32 + 28 = 412 bytes. The sum is made in 64 bits so that
    // a large start cannot wrap.
    const std::uint64_t end = (std::uint64_t{startVertex} + count - 1) * strides_[0] + layout.size;
    if (end > vb->desc().Size) return ERR_FAIL;
    // Comes after the range checks, so that a refused draw builds no program and uploads nothing.
    if (!prepare(layout)) return ERR_FAIL;
    bindVertices(vb->name(), 0, strides_[0], layout);
    glDrawArrays(modeOf(type), static_cast<GLint>(startVertex), static_cast<GLsizei>(count));
    counted(primitiveCount);
    return OK;
  }

  // Ignores the caller's vertex range and finds the real one from the indices in the memory copy,
  // which costs a pass over them per draw.
  Status DrawIndexedPrimitive(std::uint32_t type, std::uint32_t, std::uint32_t, std::uint32_t startIndex,
                              std::uint32_t primitiveCount) override {
    const std::uint32_t count = verticesOf(type, primitiveCount);
    auto* vb = streams_[0];
    auto* ib = indices_;
    const Layout layout = layoutOf(vertexShader_);
    if (count == 0 || !vb || !ib || layout.size == 0 || strides_[0] < layout.size) return ERR_FAIL;
    const std::uint32_t indexBytes = ib->desc().Format == FMT_INDEX32 ? 4 : 2;
    if ((std::uint64_t{startIndex} + count) * indexBytes > ib->desc().Size) return ERR_FAIL;
    // Every index, moved by the base vertex, must name a whole vertex of the stream.
    const std::uint32_t maxIndex = largestIndex(ib->shadow().data() + std::size_t{startIndex} * indexBytes, count,
                                                indexBytes);
    const std::uint64_t last = std::uint64_t{maxIndex} + baseVertex_;
    // With largest index 99, base vertex 100, stride 32 and size 32, the stream must hold 199 * 32
    // + 32 = 6400 bytes, which is 200 vertices.
    if (last * strides_[0] + layout.size > vb->desc().Size) return ERR_FAIL;
    if (!prepare(layout)) return ERR_FAIL;
    bindVertices(vb->name(), 0, strides_[0], layout);
    // This binding belongs to the vertex array object. It is set at each indexed draw because
    // buffered draws and ring draws replace it in turn.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ib->name());
    glDrawElementsBaseVertex(modeOf(type), static_cast<GLsizei>(count),
                             indexBytes == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                             reinterpret_cast<const void*>(std::uintptr_t{startIndex} * indexBytes),
                             static_cast<GLint>(baseVertex_));
    counted(primitiveCount);
    return OK;
  }

  // Draws from caller memory by copying it into the vertex ring, so the caller may reuse the
  // memory as soon as this returns.
  Status DrawPrimitiveUP(std::uint32_t type, std::uint32_t primitiveCount, const void* vertices,
                         std::uint32_t stride) override {
    const std::uint32_t count = verticesOf(type, primitiveCount);
    const Layout layout = layoutOf(vertexShader_);
    if (!vertices || count == 0 || layout.size == 0 || stride < layout.size) return ERR_FAIL;
    const std::uint64_t bytes = std::uint64_t{count - 1} * stride + layout.size;
    if (bytes > kRingBytes) return ERR_FAIL;
    // Stream 0 is empty afterwards, even if prepare fails next, and a later DrawPrimitive needs
    // SetStreamSource first.
    hold<GLVertexBuffer>(streams_[0], nullptr);
    if (!prepare(layout)) return ERR_FAIL;
    const std::uint32_t offset = stream(ringVertices_, &ringVertexAt_, vertices, static_cast<std::uint32_t>(bytes));
    bindVertices(ringVertices_, offset, stride, layout);
    // Starts at vertex 0 because the ring offset is already part of the attribute pointers.
    glDrawArrays(modeOf(type), 0, static_cast<GLsizei>(count));
    counted(primitiveCount);
    return OK;
  }

  Status DrawIndexedPrimitiveUP(std::uint32_t type, std::uint32_t, std::uint32_t vertexCount,
                                std::uint32_t primitiveCount, const void* indices, Format indexFormat,
                                const void* vertices, std::uint32_t stride) override {
    const std::uint32_t count = verticesOf(type, primitiveCount);
    const Layout layout = layoutOf(vertexShader_);
    if (!indices || !vertices || count == 0 || layout.size == 0 || stride < layout.size || vertexCount == 0 ||
        (indexFormat != FMT_INDEX16 && indexFormat != FMT_INDEX32))
      return ERR_FAIL;
    const std::uint32_t indexBytes = indexFormat == FMT_INDEX32 ? 4 : 2;
    const std::uint64_t vertexBytes = std::uint64_t{vertexCount - 1} * stride + layout.size;
    if (vertexBytes > kRingBytes || std::uint64_t{count} * indexBytes > kRingBytes) return ERR_FAIL;
    // Indices count from the first vertex handed over, so with 4 vertices the highest allowed is
    // 3. A larger one would read ring bytes outside this draw.
    if (largestIndex(static_cast<const std::uint8_t*>(indices), count, indexBytes) >= vertexCount) return ERR_FAIL;
    // Both the vertex stream and the index buffer are unset by this call and must be set again
    // before a buffered draw.
    hold<GLVertexBuffer>(streams_[0], nullptr);
    hold<GLIndexBuffer>(indices_, nullptr);
    if (!prepare(layout)) return ERR_FAIL;
    const std::uint32_t vOffset =
        stream(ringVertices_, &ringVertexAt_, vertices, static_cast<std::uint32_t>(vertexBytes));
    // Offsets in the ring are multiples of 16 and thus suit both index sizes.
    const std::uint32_t iOffset = stream(ringIndices_, &ringIndexAt_, indices, count * indexBytes);
    bindVertices(ringVertices_, vOffset, stride, layout);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ringIndices_);
    glDrawElements(modeOf(type), static_cast<GLsizei>(count), indexBytes == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                   reinterpret_cast<const void*>(std::uintptr_t{iOffset}));
    counted(primitiveCount);
    return OK;
  }

  // Shaders are kept as tokens; the profile has none, so nothing draws with
  // them (ValidateDevice refuses a state that binds one).
  Status CreateVertexShader(const std::uint32_t* declaration, const std::uint32_t*, std::uint32_t* handle,
                            std::uint32_t) override {
    if (!declaration || !handle) return ERR_INVALIDCALL;
    // The marker bit separates handles from vertex format codes, which share the same state value.
    // The counter is shared with pixel shaders.
    const std::uint32_t h = SHADER_HANDLE_BIT | ++shaderIds_;
    vertexShaders_.push_back(h);
    *handle = h;
    return OK;
  }
  Status DeleteVertexShader(std::uint32_t handle) override {
    auto it = std::find(vertexShaders_.begin(), vertexShaders_.end(), handle);
    if (it == vertexShaders_.end()) return ERR_INVALIDCALL;
    vertexShaders_.erase(it);
    return OK;
  }
  // Takes either a made shader's handle or, without the marker bit, a vertex format code. The code
  // decides how the draws lay out a vertex, so a change dirties the key.
  Status SetVertexShader(std::uint32_t handle) override {
    if ((handle & SHADER_HANDLE_BIT) && !contains(vertexShaders_, handle)) return ERR_INVALIDCALL;
    if (handle != vertexShader_) keyDirty_ = true;
    vertexShader_ = handle;
    return OK;
  }
  Status SetVertexShaderConstant(std::uint32_t, const void* data, std::uint32_t) override {
    return data ? OK : ERR_INVALIDCALL;
  }
  Status CreatePixelShader(const std::uint32_t* function, std::uint32_t* handle) override {
    if (!function || !handle) return ERR_INVALIDCALL;
    const std::uint32_t h = ++shaderIds_;
    pixelShaders_.push_back(h);
    *handle = h;
    return OK;
  }
  Status DeletePixelShader(std::uint32_t handle) override {
    auto it = std::find(pixelShaders_.begin(), pixelShaders_.end(), handle);
    if (it == pixelShaders_.end()) return ERR_INVALIDCALL;
    pixelShaders_.erase(it);
    return OK;
  }
  // Handle 0 unbinds. The key stays clean, because prepare refuses to draw while a shader is bound
  // and the key says nothing about it.
  Status SetPixelShader(std::uint32_t handle) override {
    if (handle != 0 && !contains(pixelShaders_, handle)) return ERR_INVALIDCALL;
    pixelShader_ = handle;
    return OK;
  }
  Status SetPixelShaderConstant(std::uint32_t, const void* data, std::uint32_t) override {
    return data ? OK : ERR_INVALIDCALL;
  }

  // Sixteen streams can be set, though the draws read stream 0 alone.
  Status SetStreamSource(std::uint32_t stream, VertexBuffer* buffer, std::uint32_t stride) override {
    if (stream >= 16) return ERR_INVALIDCALL;
    auto* b = dynamic_cast<GLVertexBuffer*>(buffer);
    if (buffer && !b) return ERR_INVALIDCALL;
    hold<GLVertexBuffer>(streams_[stream], b);
    strides_[stream] = stride;
    return OK;
  }

  Status SetIndices(IndexBuffer* buffer, std::uint32_t baseVertex) override {
    auto* b = dynamic_cast<GLIndexBuffer*>(buffer);
    if (buffer && !b) return ERR_INVALIDCALL;
    hold<GLIndexBuffer>(indices_, b);
    // The base vertex is kept apart from the indices and added by OpenGL at the draw.
    baseVertex_ = baseVertex;
    return OK;
  }

 private:
  struct Palette {
    std::array<PaletteEntry, 256> entries{};
    std::uint32_t version = 0;
  };

  // Reads through memcpy, since the caller's index data need not be aligned for its type.
  static std::uint32_t largestIndex(const std::uint8_t* p, std::uint32_t count, std::uint32_t bytes) {
    std::uint32_t most = 0;
    if (bytes == 4) {
      for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t v;
        std::memcpy(&v, p + std::size_t{i} * 4, 4);
        most = std::max(most, v);
      }
    } else {
      for (std::uint32_t i = 0; i < count; ++i) {
        std::uint16_t v;
        std::memcpy(&v, p + std::size_t{i} * 2, 2);
        most = std::max<std::uint32_t>(most, v);
      }
    }
    return most;
  }

  void counted(std::uint32_t primitives) {
    ++g_counters.draws;
    g_counters.primitives += primitives;
  }

  // Copies bytes into a ring buffer; returns their offset there.
  std::uint32_t stream(GLuint ring, std::uint32_t* at, const void* data, std::uint32_t bytes) {
    glBindBuffer(GL_ARRAY_BUFFER, ring);
    // Rounds up to a multiple of 16: position 1000 becomes (1000 + 15) & ~15 = 1008.
    std::uint32_t offset = (*at + 15) & ~15u;
    // Position 0 marks a ring without storage yet, so the first use allocates it here. Later
    // positions are above 0, as each draw copies at least one byte.
    if (*at == 0 || offset + bytes > kRingBytes) {
      glBufferData(GL_ARRAY_BUFFER, kRingBytes, nullptr, GL_STREAM_DRAW);  // orphaned: a fresh ring
      offset = 0;
    }
    // Needs no waiting: the range lies behind what was written since the storage was last
    // replaced, so no pending draw reads it.
    void* to = glMapBufferRange(GL_ARRAY_BUFFER, offset, bytes, GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT |
                                                                     GL_MAP_INVALIDATE_RANGE_BIT);
    if (to) {
      std::memcpy(to, data, bytes);
      glUnmapBuffer(GL_ARRAY_BUFFER);
    }
    *at = offset + bytes;
    return offset;
  }

  // Points the attributes at one buffer: 0 is position, 1 normal, 2 diffuse, 3 specular and 4 to
  // 11 the texture coordinates. Each pointer captures the buffer bound at the time, which is why
  // the bind comes first.
  void bindVertices(GLuint buffer, std::uint32_t base, std::uint32_t stride, const Layout& layout) {
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    const auto at = [base](std::uint32_t offset) {
      return reinterpret_cast<const void*>(std::uintptr_t{base} + offset);
    };
    const auto s = static_cast<GLsizei>(stride);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, static_cast<GLint>(layout.positionComponents), GL_FLOAT, GL_FALSE, s, at(0));
    const auto optional = [&](GLuint index, std::int32_t offset, GLint size, GLenum type, GLboolean norm) {
      if (offset < 0) {
        // The vertex array object remembers enabled attributes, so one left over from an earlier
        // format would still be fetched.
        glDisableVertexAttribArray(index);
        return;
      }
      glEnableVertexAttribArray(index);
      glVertexAttribPointer(index, size, type, norm, s, at(static_cast<std::uint32_t>(offset)));
    };
    optional(1, layout.normal, 3, GL_FLOAT, GL_FALSE);
    // The GL_BGRA size swaps red and blue on fetch, because a packed ARGB colour lies in memory as
    // blue, green, red, alpha. The bytes are scaled to 0 to 1.
    optional(2, layout.diffuse, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE);
    optional(3, layout.specular, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE);
    for (std::uint32_t i = 0; i < 8; ++i)
      optional(4 + i, i < layout.texCount ? static_cast<std::int32_t>(layout.texOffset[i]) : -1,
               static_cast<GLint>(layout.texSize[i]), GL_FLOAT, GL_FALSE);
  }

  // The program for the current state, with its uniforms and textures.
  bool prepare(const Layout& layout) {
    if ((vertexShader_ & SHADER_HANDLE_BIT) || pixelShader_ != 0) return false;
    // A new vertex format changes the key without passing through a render state, so it is
    // compared here too.
    if (keyDirty_ || layout.size != lastLayoutSize_ || vertexShader_ != lastFvf_) {
      buildKey(layout);
      keyDirty_ = false;
      lastLayoutSize_ = layout.size;
      lastFvf_ = vertexShader_;
      auto it = programs_.find(key_);
      // Compiles at the first draw that needs the key and reuses the program afterwards.
      if (it == programs_.end()) it = programs_.emplace(key_, makeProgram(key_)).first;
      // The pointer stays good while more programs are added, since an unordered_map does not move
      // its elements when it grows.
      current_ = &it->second;
      glUseProgram(current_->name);
    }
    // The serial is compared per program: several draws with unchanged state upload once, and a
    // change in between makes the next draw upload again.
    if (current_->serial != serial_) {
      upload(*current_);
      current_->serial = serial_;
    }
    // Goes only as far as the stages the key uses, so textures set on later stages stay unbound.
    for (std::uint32_t i = 0; i < key_.stageCount; ++i) {
      GLTexture* t = textures_[i];
      glActiveTexture(GL_TEXTURE0 + i);
      if (t && t->paletted()) {
        auto p = palettes_.find(currentPalette_);
        // Must run before the draw and on the active unit, because it may bind and upload the
        // texture. Without a chosen palette it passes version 0 and null.
        t->usePalette(currentPalette_, p == palettes_.end() ? 0 : p->second.version,
                      p == palettes_.end() ? nullptr : p->second.entries.data());
      }
      glBindTexture(GL_TEXTURE_2D, t ? t->name() : white_);
      // The minifying filter depends on whether the texture has mipmaps, so the sampler is set
      // again when the number of levels differs.
      if (t && t->levels() != boundLevels_[i]) {
        boundLevels_[i] = t->levels();
        applySampler(i);
      }
    }
    // Creating or unlocking a texture binds it to the active unit; leaving unit 0 active keeps
    // that on one known unit.
    glActiveTexture(GL_TEXTURE0);
    return true;
  }

  // Gathers what the shader source depends on and leaves out what can be a uniform, so that states
  // differing in values alone share a program. Settings without effect keep their defaults in the
  // key, which avoids programs that differ in nothing visible.
  void buildKey(const Layout& layout) {
    gl::ShaderKey k;
    k.clipControl = g_info.clipControl ? 1 : 0;
    k.pretransformed = layout.positionComponents == 4;
    k.normal = layout.normal >= 0;
    k.diffuse = layout.diffuse >= 0;
    k.specular = layout.specular >= 0;
    k.texCount = static_cast<std::uint8_t>(layout.texCount);
    for (std::uint32_t i = 0; i < layout.texCount; ++i) k.texSize[i] = static_cast<std::uint8_t>(layout.texSize[i]);
    k.specularEnable = rs_[RS_SPECULARENABLE] != 0;
    // Positions already transformed to the screen are not lit, whatever the state says.
    if (rs_[RS_LIGHTING] && !k.pretransformed) {
      k.lighting = 1;
      k.normalize = rs_[RS_NORMALIZENORMALS] != 0;
      for (std::uint32_t index : enabled_) {
        // The shaders take eight lights. The set is sorted, so the eight lowest enabled indices
        // win.
        if (k.lightCount == 8) break;
        // Remembers which light went into which slot; upload fills the uniform arrays in the same
        // order.
        lightOrder_[k.lightCount] = index;
        k.lightType[k.lightCount++] = static_cast<std::uint8_t>(lights_[index].Type);
      }
    }
    if (rs_[RS_FOGENABLE]) {
      // Table fog takes precedence over vertex fog, and the vertex's own factor comes last.
      // Pretransformed vertices skip the middle choice.
      if (rs_[RS_FOGTABLEMODE] != FOG_NONE) {
        k.fogKind = 2;
        k.fogMode = static_cast<std::uint8_t>(rs_[RS_FOGTABLEMODE]);
      } else if (!k.pretransformed && rs_[RS_FOGVERTEXMODE] != FOG_NONE) {
        k.fogKind = 1;
        k.fogMode = static_cast<std::uint8_t>(rs_[RS_FOGVERTEXMODE]);
      } else if (k.specular) {
        k.fogKind = 3;  // the vertex's own fog factor; without one nothing fogs
      }
    }
    k.flat = rs_[RS_SHADEMODE] == SHADE_FLAT;
    if (rs_[RS_ALPHATESTENABLE]) k.alphaFunc = static_cast<std::uint8_t>(rs_[RS_ALPHAFUNC] & 0xFF);
    for (std::uint32_t i = 0; i < MAX_STAGES; ++i) {
      const auto& t = tss_[i];
      // The first disabled or unknown colour operation ends the chain, so stages behind it do not
      // count even if they are set up.
      if (t[TSS_COLOROP] == TOP_DISABLE || t[TSS_COLOROP] > TOP_LERP) break;
      gl::StageKey& s = k.stages[i];
      const auto byte = [](std::uint32_t v) { return static_cast<std::uint8_t>(v & 0xFF); };
      s.colorOp = byte(t[TSS_COLOROP]);
      s.colorArg0 = byte(t[TSS_COLORARG0]);
      s.colorArg1 = byte(t[TSS_COLORARG1]);
      s.colorArg2 = byte(t[TSS_COLORARG2]);
      // An unknown alpha operation merely disables alpha for this stage and does not end the
      // chain.
      s.alphaOp = t[TSS_ALPHAOP] > TOP_LERP ? TOP_DISABLE : byte(t[TSS_ALPHAOP]);
      s.alphaArg0 = byte(t[TSS_ALPHAARG0]);
      s.alphaArg1 = byte(t[TSS_ALPHAARG1]);
      s.alphaArg2 = byte(t[TSS_ALPHAARG2]);
      s.resultTemp = t[TSS_RESULTARG] == TA_TEMP;
      // The low half picks the coordinate set, capped at 7, and the high half the way coordinates
      // are generated. 0x00020001 gives set 1 with generation 2; a generation above 3 becomes 0.
      s.coordIndex = static_cast<std::uint8_t>(std::min<std::uint32_t>(t[TSS_TEXCOORDINDEX] & 0xFFFF, 7));
      const std::uint32_t gen = t[TSS_TEXCOORDINDEX] >> 16;
      s.coordGen = gen <= 3 ? static_cast<std::uint8_t>(gen) : 0;
      // The low byte is the number of coordinates to transform, capped at 4, and bit 256 asks for
      // projection. A value of 259 thus means three coordinates, projected.
      s.transformCount = static_cast<std::uint8_t>(std::min<std::uint32_t>(t[TSS_TEXTURETRANSFORMFLAGS] & 0xFF, 4));
      s.projected = (t[TSS_TEXTURETRANSFORMFLAGS] & 256) != 0;
      k.stageCount = static_cast<std::uint8_t>(i + 1);
    }
    // The new program may have been filled long ago, and lightOrder_ may have changed with the
    // key.
    if (!(key_ == k)) ++serial_;  // a new program needs the values again
    key_ = k;
  }

  Program makeProgram(const gl::ShaderKey& key) {
    Program p{};
    const GLuint vs = compileShader(GL_VERTEX_SHADER, gl::vertexShaderSource(key));
    const GLuint fs = compileShader(GL_FRAGMENT_SHADER, gl::fragmentShaderSource(key));
    p.name = glCreateProgram();
    glAttachShader(p.name, vs);
    glAttachShader(p.name, fs);
    glLinkProgram(p.name);
    // Attached shaders are only marked here; OpenGL frees them together with the program.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(p.name, GL_LINK_STATUS, &ok);
    if (!ok) {
      char log[2048];
      glGetProgramInfoLog(p.name, sizeof log, nullptr, log);
      std::fprintf(stderr, "OpenGL program failed: %s\n", log);
      ++g_errors;
      g_lastError = log;
    }
    const auto at = [&p](const char* n) { return glGetUniformLocation(p.name, n); };
    p.worldView = at("uWorldView");
    p.projection = at("uProjection");
    p.normalMatrix = at("uNormalMatrix");
    p.texMatrix = at("uTexMatrix");
    p.lightDiffuse = at("uLightDiffuse");
    p.lightSpecular = at("uLightSpecular");
    p.lightAmbient = at("uLightAmbient");
    p.lightPosition = at("uLightPosition");
    p.lightDirection = at("uLightDirection");
    p.lightAttenuation = at("uLightAttenuation");
    p.lightSpot = at("uLightSpot");
    p.materialDiffuse = at("uMaterialDiffuse");
    p.materialAmbient = at("uMaterialAmbient");
    p.materialSpecular = at("uMaterialSpecular");
    p.materialEmissive = at("uMaterialEmissive");
    p.materialPower = at("uMaterialPower");
    p.ambient = at("uAmbient");
    p.wFog = at("uWFog");
    p.viewport = at("uViewport");
    p.fogParams = at("uFogParams");
    p.textureFactor = at("uTextureFactor");
    p.fogColour = at("uFogColour");
    p.alphaRef = at("uAlphaRef");
    // Sampler uniforms can be set only on the program in use. They are fixed once, with texture i
    // on unit i, and so take no part in upload.
    glUseProgram(p.name);
    for (int i = 0; i < 8; ++i) {
      const std::string name = "uTexture" + std::to_string(i);
      const GLint loc = glGetUniformLocation(p.name, name.c_str());
      if (loc >= 0) glUniform1i(loc, i);
    }
    ++g_counters.programs;
    return p;
  }

  // Plain row times column. Vectors are rows here, so multiply(world, view) applies the world
  // matrix first.
  static Matrix multiply(const Matrix& a, const Matrix& b) {
    Matrix r{};
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j)
        for (int k = 0; k < 4; ++k) r.m[i][j] += a.m[i][k] * b.m[k][j];
    return r;
  }

  // A point (w 1) or direction (w 0) of a row vector through a matrix.
  static void transform(const Matrix& m, float x, float y, float z, float w, float* out) {
    // The fourth matrix row holds the translation. With w 0 it drops out, so a light's direction
    // turns with the view but does not shift.
    for (int j = 0; j < 3; ++j) out[j] = x * m.m[0][j] + y * m.m[1][j] + z * m.m[2][j] + w * m.m[3][j];
    out[3] = 0.0f;
  }

  // Sends the values for the current state to the program in use. It relies on key_ and
  // lightOrder_ matching that program, so it must follow buildKey.
  void upload(const Program& p) {
    const Matrix worldView = multiply(world_, view_);
    // No transpose is asked for: OpenGL takes the rows in memory as columns, and so matrix times
    // column vector in the shader equals row vector times matrix here. The translation in the
    // fourth row becomes the fourth column.
    glUniformMatrix4fv(p.worldView, 1, GL_FALSE, &worldView.m[0][0]);
    glUniformMatrix4fv(p.projection, 1, GL_FALSE, &projection_.m[0][0]);
    if (p.normalMatrix >= 0) {
      // Normals go through the inverse of the upper 3 x 3 of world x view.
      const auto& m = worldView.m;
      const float det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                        m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                        m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
      // A matrix that flattens space has no inverse; the factor 0 then gives a zero matrix instead
      // of infinities.
      const float d = std::fabs(det) > 1e-20f ? 1.0f / det : 0.0f;
      float inv[9] = {(m[1][1] * m[2][2] - m[1][2] * m[2][1]) * d, (m[0][2] * m[2][1] - m[0][1] * m[2][2]) * d,
                      (m[0][1] * m[1][2] - m[0][2] * m[1][1]) * d, (m[1][2] * m[2][0] - m[1][0] * m[2][2]) * d,
                      (m[0][0] * m[2][2] - m[0][2] * m[2][0]) * d, (m[0][2] * m[1][0] - m[0][0] * m[1][2]) * d,
                      (m[1][0] * m[2][1] - m[1][1] * m[2][0]) * d, (m[0][1] * m[2][0] - m[0][0] * m[2][1]) * d,
                      (m[0][0] * m[1][1] - m[0][1] * m[1][0]) * d};
      // Asks for the transpose, so the shader sees the inverse as written and multiplies it with a
      // column normal, which is the inverse transpose seen from row vectors. A scale of 2 along x
      // thus halves a normal's x, keeping it upright on the surface.
      glUniformMatrix3fv(p.normalMatrix, 1, GL_TRUE, inv);
    }
    // Reads eight matrices in a row from the first, so texture_ must hold at least that many
    // without gaps.
    if (p.texMatrix >= 0) glUniformMatrix4fv(p.texMatrix, 8, GL_FALSE, &texture_[0].m[0][0]);
    // Skips the work when the program has no lighting. Unused slots are sent as zeros.
    if (p.lightDiffuse >= 0) {
      float diffuse[32] = {}, specular[32] = {}, ambient[32] = {}, position[32] = {}, direction[32] = {},
            attenuation[32] = {}, spot[32] = {};
      for (std::uint32_t i = 0; i < key_.lightCount; ++i) {
        const Light& l = lights_[lightOrder_[i]];
        std::memcpy(diffuse + i * 4, &l.Diffuse, 16);
        std::memcpy(specular + i * 4, &l.Specular, 16);
        std::memcpy(ambient + i * 4, &l.Ambient, 16);
        // Lights are set in world space, but the shaders get them in view space, which makes them
        // depend on the view matrix as well.
        transform(view_, l.Position.x, l.Position.y, l.Position.z, 1.0f, position + i * 4);
        transform(view_, l.Direction.x, l.Direction.y, l.Direction.z, 0.0f, direction + i * 4);
        // A range of 0 or less is replaced by nearly the largest float, so it does not cut the
        // light off.
        const float a[4] = {l.Range > 0.0f ? l.Range : 3.4e38f, l.Attenuation0, l.Attenuation1, l.Attenuation2};
        std::memcpy(attenuation + i * 4, a, 16);
        // The cone angles are full angles, so half of each goes into the cosine. An outer cone of
        // 90 degrees gives cos 45, about 0.707.
        const float s[4] = {std::cos(l.Theta / 2), std::cos(l.Phi / 2), l.Falloff, 0.0f};
        std::memcpy(spot + i * 4, s, 16);
      }
      glUniform4fv(p.lightDiffuse, 8, diffuse);
      glUniform4fv(p.lightSpecular, 8, specular);
      glUniform4fv(p.lightAmbient, 8, ambient);
      glUniform4fv(p.lightPosition, 8, position);
      glUniform4fv(p.lightDirection, 8, direction);
      glUniform4fv(p.lightAttenuation, 8, attenuation);
      glUniform4fv(p.lightSpot, 8, spot);
    }
    glUniform4fv(p.materialDiffuse, 1, &material_.Diffuse.r);
    glUniform4fv(p.materialAmbient, 1, &material_.Ambient.r);
    glUniform4fv(p.materialSpecular, 1, &material_.Specular.r);
    glUniform4fv(p.materialEmissive, 1, &material_.Emissive.r);
    glUniform1f(p.materialPower, material_.Power);
    float c[4];
    colourOf(rs_[RS_AMBIENT], c);
    glUniform4fv(p.ambient, 1, c);
    // A perspective projection has 0 in this corner and an orthographic one has 1, where w is
    // constant and carries no depth.
    glUniform1f(p.wFog, projection_.m[3][3] == 0.0f ? 1.0f : 0.0f);
    const float vp[4] = {static_cast<float>(viewport_.X), static_cast<float>(viewport_.Y),
                         static_cast<float>(viewport_.Width), static_cast<float>(viewport_.Height)};
    glUniform4fv(p.viewport, 1, vp);
    const float fog[4] = {floatOf(rs_[RS_FOGSTART]), floatOf(rs_[RS_FOGEND]), floatOf(rs_[RS_FOGDENSITY]), 0.0f};
    glUniform4fv(p.fogParams, 1, fog);
    colourOf(rs_[RS_TEXTUREFACTOR], c);
    glUniform4fv(p.textureFactor, 1, c);
    colourOf(rs_[RS_FOGCOLOR], c);
    glUniform4fv(p.fogColour, 1, c);
    // Sent on the scale of 0 to 255, unlike the colours above, which are divided by 255.
    glUniform1f(p.alphaRef, static_cast<float>(rs_[RS_ALPHAREF] & 0xFF));
  }

  // Rebuilds the stage's whole sampler from the kept settings. It is called when one of them
  // changes and when a texture with another number of levels is bound.
  void applySampler(std::uint32_t stage) {
    const auto& t = tss_[stage];
    const GLuint s = samplers_[stage];
    glSamplerParameteri(s, GL_TEXTURE_WRAP_S, addressOf(t[TSS_ADDRESSU]));
    glSamplerParameteri(s, GL_TEXTURE_WRAP_T, addressOf(t[TSS_ADDRESSV]));
    glSamplerParameteri(s, GL_TEXTURE_WRAP_R, addressOf(t[TSS_ADDRESSW]));
    // Anisotropic, Gaussian and the other smooth filters sample bilinearly.
    const bool magLinear = t[TSS_MAGFILTER] >= TEXF_LINEAR;
    const bool minLinear = t[TSS_MINFILTER] >= TEXF_LINEAR;
    // With a single level the mipmap filter is taken as none.
    const std::uint32_t mip = boundLevels_[stage] > 1 ? t[TSS_MIPFILTER] : TEXF_NONE;
    GLint min = minLinear ? GL_LINEAR : GL_NEAREST;
    // OpenGL folds two choices into one value. A point mip filter takes the nearest level and a
    // linear one blends two levels, each combined with the filter used inside a level. Linear with
    // point gives GL_LINEAR_MIPMAP_NEAREST.
    if (mip == TEXF_POINT) min = minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    if (mip >= TEXF_LINEAR) min = minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
    glSamplerParameteri(s, GL_TEXTURE_MAG_FILTER, magLinear ? GL_LINEAR : GL_NEAREST);
    glSamplerParameteri(s, GL_TEXTURE_MIN_FILTER, min);
    glSamplerParameterf(s, GL_TEXTURE_LOD_BIAS, floatOf(t[TSS_MIPMAPLODBIAS]));
  }

  void applyColourMask() {
    const std::uint32_t m = rs_[RS_COLORWRITEENABLE];
    // Bits 1, 2, 4 and 8 stand for red, green, blue and alpha, so 7 leaves just alpha unwritten.
    glColorMask((m & 1) != 0, (m & 2) != 0, (m & 4) != 0, (m & 8) != 0);
  }

  void applyViewport() {
    const auto x = static_cast<GLint>(viewport_.X), y = static_cast<GLint>(viewport_.Y);
    const auto w = static_cast<GLsizei>(viewport_.Width), h = static_cast<GLsizei>(viewport_.Height);
    // Y is passed without a flip, since row 0 of the render targets is the top row.
    glViewport(x, y, w, h);
    // The viewport alone does not hold back glClear or wide lines and points, so the scissor box
    // covers the same area.
    glScissor(x, y, w, h);
    glDepthRange(viewport_.MinZ, viewport_.MaxZ);
  }

  void applyStencil() {
    if (rs_[RS_STENCILENABLE]) glEnable(GL_STENCIL_TEST); else glDisable(GL_STENCIL_TEST);
    // Reference and masks are cut to 8 bits, the depth of the stencil buffer.
    glStencilFunc(compareOf(rs_[RS_STENCILFUNC]), static_cast<GLint>(rs_[RS_STENCILREF] & 0xFF),
                  rs_[RS_STENCILMASK] & 0xFF);
    glStencilOp(stencilOpOf(rs_[RS_STENCILFAIL]), stencilOpOf(rs_[RS_STENCILZFAIL]), stencilOpOf(rs_[RS_STENCILPASS]));
    glStencilMask(rs_[RS_STENCILWRITEMASK] & 0xFF);
  }

  // Sets factors and equation together, because a both-alpha source factor also overrides the
  // destination.
  void applyBlend() {
    if (rs_[RS_ALPHABLENDENABLE]) glEnable(GL_BLEND); else glDisable(GL_BLEND);
    GLenum src = blendOf(rs_[RS_SRCBLEND]), dst = blendOf(rs_[RS_DESTBLEND]);
    // Both-alpha factors set the destination factor themselves.
    if (rs_[RS_SRCBLEND] == BLEND_BOTHSRCALPHA) { src = GL_SRC_ALPHA; dst = GL_ONE_MINUS_SRC_ALPHA; }
    if (rs_[RS_SRCBLEND] == BLEND_BOTHINVSRCALPHA) { src = GL_ONE_MINUS_SRC_ALPHA; dst = GL_SRC_ALPHA; }
    glBlendFunc(src, dst);
    switch (rs_[RS_BLENDOP]) {
      case BLENDOP_SUBTRACT: glBlendEquation(GL_FUNC_SUBTRACT); break;
      case BLENDOP_REVSUBTRACT: glBlendEquation(GL_FUNC_REVERSE_SUBTRACT); break;
      case BLENDOP_MIN: glBlendEquation(GL_MIN); break;
      case BLENDOP_MAX: glBlendEquation(GL_MAX); break;
      default: glBlendEquation(GL_FUNC_ADD); break;
    }
  }

  // Brings one stored state into effect: by an OpenGL call, by marking the key dirty when the
  // shader text depends on it, or by raising the serial when it is a uniform.
  void applyRenderState(std::uint32_t state) {
    switch (state) {
      case RS_ZENABLE:
        // Without an attached depth buffer the test stays off whatever the state says. That also
        // stops depth writes, since OpenGL writes depth only while the test is enabled.
        if (rs_[RS_ZENABLE] && targetDepth_) glEnable(GL_DEPTH_TEST); else glDisable(GL_DEPTH_TEST);
        break;
      case RS_ZWRITEENABLE: glDepthMask(rs_[RS_ZWRITEENABLE] ? GL_TRUE : GL_FALSE); break;
      case RS_ZFUNC: glDepthFunc(compareOf(rs_[RS_ZFUNC])); break;
      case RS_FILLMODE:
        glPolygonMode(GL_FRONT_AND_BACK, rs_[RS_FILLMODE] == FILL_POINT       ? GL_POINT
                                         : rs_[RS_FILLMODE] == FILL_WIREFRAME ? GL_LINE
                                                                              : GL_FILL);
        break;
      case RS_CULLMODE:
        // Row 0 is the top, so a triangle clockwise on screen winds
        // counter-clockwise in OpenGL's window coordinates.
        if (rs_[RS_CULLMODE] == CULL_NONE) {
          glDisable(GL_CULL_FACE);
        } else {
          glEnable(GL_CULL_FACE);
          glFrontFace(GL_CCW);
          // Culling clockwise triangles therefore means culling OpenGL's front faces, and culling
          // counter-clockwise ones its back faces.
          glCullFace(rs_[RS_CULLMODE] == CULL_CW ? GL_FRONT : GL_BACK);
        }
        break;
      case RS_SRCBLEND:
      case RS_DESTBLEND:
      case RS_ALPHABLENDENABLE:
      case RS_BLENDOP: applyBlend(); break;
      case RS_STENCILENABLE: case RS_STENCILFAIL: case RS_STENCILZFAIL: case RS_STENCILPASS: case RS_STENCILFUNC:
      case RS_STENCILREF: case RS_STENCILMASK: case RS_STENCILWRITEMASK: applyStencil(); break;
      case RS_COLORWRITEENABLE: applyColourMask(); break;
      case RS_SHADEMODE: case RS_ALPHATESTENABLE: case RS_ALPHAFUNC: case RS_FOGENABLE: case RS_SPECULARENABLE:
      case RS_FOGTABLEMODE: case RS_FOGVERTEXMODE: case RS_LIGHTING: case RS_NORMALIZENORMALS:
        keyDirty_ = true;
        break;
      case RS_ALPHAREF: case RS_FOGCOLOR: case RS_FOGSTART: case RS_FOGEND: case RS_FOGDENSITY:
      case RS_TEXTUREFACTOR: case RS_AMBIENT:
        ++serial_;
        break;
      default: break;  // dither, patches, software processing: kept, nothing to do
    }
  }

  // The state a device starts with (and has again after a reset).
  void defaults() {
    rs_.fill(0);
    // Depends on the swap chain, so makeSwapChain has to run before this.
    rs_[RS_ZENABLE] = targetDepth_ ? 1 : 0;
    rs_[RS_FILLMODE] = FILL_SOLID;
    rs_[RS_SHADEMODE] = SHADE_GOURAUD;
    rs_[RS_ZWRITEENABLE] = 1;
    rs_[RS_SRCBLEND] = BLEND_ONE;
    rs_[RS_DESTBLEND] = BLEND_ZERO;
    rs_[RS_CULLMODE] = CULL_CCW;
    rs_[RS_ZFUNC] = CMP_LESSEQUAL;
    rs_[RS_ALPHAFUNC] = CMP_ALWAYS;
    // The bits of 1.0f, as float states are stored raw; zero would otherwise stand from the fill
    // above.
    rs_[RS_FOGEND] = 0x3F800000u;
    rs_[RS_FOGDENSITY] = 0x3F800000u;
    rs_[RS_STENCILFAIL] = rs_[RS_STENCILZFAIL] = rs_[RS_STENCILPASS] = STENCILOP_KEEP;
    rs_[RS_STENCILFUNC] = CMP_ALWAYS;
    rs_[RS_STENCILMASK] = rs_[RS_STENCILWRITEMASK] = 0xFFFFFFFFu;
    rs_[RS_TEXTUREFACTOR] = 0xFFFFFFFFu;
    rs_[RS_LIGHTING] = 1;
    rs_[RS_COLORWRITEENABLE] = 0xF;
    rs_[RS_BLENDOP] = BLENDOP_ADD;
    // Applies the states after the array is complete, because some apply methods read several
    // entries at once.
    for (std::uint32_t s = 0; s < RS_COUNT; ++s) applyRenderState(s);
    for (std::uint32_t i = 0; i < MAX_STAGES; ++i) {
      auto& t = tss_[i];
      t.fill(0);
      // Stage 0 multiplies the texture with the current colour and the others are off, so a fresh
      // device uses one stage.
      t[TSS_COLOROP] = i == 0 ? TOP_MODULATE : TOP_DISABLE;
      t[TSS_ALPHAOP] = i == 0 ? TOP_SELECTARG1 : TOP_DISABLE;
      t[TSS_COLORARG1] = t[TSS_ALPHAARG1] = TA_TEXTURE;
      t[TSS_COLORARG2] = t[TSS_ALPHAARG2] = t[TSS_COLORARG0] = t[TSS_ALPHAARG0] = t[TSS_RESULTARG] = TA_CURRENT;
      t[TSS_TEXCOORDINDEX] = i;
      t[TSS_ADDRESSU] = t[TSS_ADDRESSV] = t[TSS_ADDRESSW] = TADDRESS_WRAP;
      t[TSS_MAGFILTER] = t[TSS_MINFILTER] = TEXF_POINT;
      t[TSS_MIPFILTER] = TEXF_NONE;
      t[TSS_MAXANISOTROPY] = 1;
      applySampler(i);
    }
    const Matrix identity{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    world_ = view_ = projection_ = identity;
    texture_.fill(identity);
    lights_.clear();
    enabled_.clear();
    material_ = {};
    palettes_.clear();
    currentPalette_ = 0xFFFFFFFFu;
    vertexShader_ = 0;
    pixelShader_ = 0;
    // Key and uniforms are both stale after so many changes; the next draw rebuilds the one and
    // uploads the other.
    keyDirty_ = true;
    ++serial_;
    const Viewport whole{0, 0, backWidth_, backHeight_, 0.0f, 1.0f};
    viewport_ = whole;
    applyViewport();
  }

  // Creates the back buffer, the optional depth buffer and the framebuffer Present reads from, and
  // makes them the current target. The old swap chain must have been dropped, as the pointers are
  // overwritten.
  void makeSwapChain(const PresentParameters& p) {
    // A reset may name another window (a change of window mode makes a new one).
    if (SDL_Window* sdl = windowSdl(p.DeviceWindow)) window_ = sdl;
    // The context moves to the window before new objects are made in it.
    SDL_GL_MakeCurrent(window_, gl_);
    std::uint32_t w = p.BackBufferWidth, h = p.BackBufferHeight;
    if (w == 0 || h == 0) {
      int ww = 0, wh = 0;
      windowSize(p.DeviceWindow, &ww, &wh);
      // Width and height are replaced separately when 0, and a window reporting 0 still gives a
      // size of 1.
      if (w == 0) w = static_cast<std::uint32_t>(std::max(1, ww));
      if (h == 0) h = static_cast<std::uint32_t>(std::max(1, wh));
    }
    backWidth_ = w;
    backHeight_ = h;
    auto* colour = new GLTexture(context_, w, h, 1, USAGE_RENDERTARGET, p.BackBufferFormat, POOL_DEFAULT);
    backBuffer_ = new GLSurface(colour, 0);
    // The surface has its own reference by now, so dropping the first leaves the texture to live
    // exactly as long as its surfaces and other holders. It is still valid for the lines below.
    colour->Release();
    if (p.EnableAutoDepthStencil) depth_ = new GLSurface(context_, w, h, p.AutoDepthStencilFormat);
    glGenFramebuffers(1, &backFbo_);
    glBindFramebuffer(GL_FRAMEBUFFER, backFbo_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour->name(), 0);
    // The target slots take references of their own besides those in backBuffer_ and depth_;
    // dropSwapChain gives back both.
    hold<GLSurface>(target_, backBuffer_);
    hold<GLSurface>(targetDepth_, depth_);
    attachTarget();
    SDL_GL_SetSwapInterval(p.PresentationInterval == PRESENT_INTERVAL_IMMEDIATE ? 0 : 1);
  }

  // Gives up the device's references only. A back buffer surface the caller still holds stays
  // alive, but is no longer shown.
  void dropSwapChain() {
    hold<GLSurface>(target_, nullptr);
    hold<GLSurface>(targetDepth_, nullptr);
    glDeleteFramebuffers(1, &backFbo_);
    backFbo_ = 0;
    if (backBuffer_) backBuffer_->Release();
    if (depth_) depth_->Release();
    backBuffer_ = depth_ = nullptr;
  }

  // Points the drawing framebuffer at the current target. A null depth surface attaches
  // renderbuffer 0, which detaches depth and stencil.
  void attachTarget() {
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target_->texture()->name(),
                           static_cast<GLint>(target_->level()));
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                              targetDepth_ ? targetDepth_->renderbuffer() : 0);
    // Whether the depth test may be on depends on the new target having a depth buffer.
    applyRenderState(RS_ZENABLE);
  }

  // Releases what the caller bound to stages and streams. The render targets are left to
  // dropSwapChain.
  void unbindAll() {
    for (GLTexture*& t : textures_) hold<GLTexture>(t, nullptr);
    for (GLVertexBuffer*& b : streams_) hold<GLVertexBuffer>(b, nullptr);
    hold<GLIndexBuffer>(indices_, nullptr);
  }

  Driver* driver_;
  CreationParameters creation_;
  SDL_GLContext gl_;
  ContextRef context_;
  SDL_Window* window_ = nullptr;
  // fbo_ carries the current render target, backFbo_ the back buffer for good, so Present need not
  // attach anything.
  GLuint vao_ = 0, fbo_ = 0, backFbo_ = 0, white_ = 0, ringVertices_ = 0, ringIndices_ = 0;
  // The next free byte in each ring; 0 means that it has no storage yet.
  std::uint32_t ringVertexAt_ = 0, ringIndexAt_ = 0;
  std::array<GLuint, 8> samplers_{};
  // The level count last seen by each stage's sampler, 0 before the first texture. It lets prepare
  // skip applySampler when nothing differs.
  std::array<std::uint32_t, 8> boundLevels_{};
  std::uint32_t backWidth_ = 0, backHeight_ = 0;
  GLSurface* backBuffer_ = nullptr;
  GLSurface* depth_ = nullptr;
  // What draws go to, which may differ from backBuffer_ and depth_ after SetRenderTarget.
  GLSurface* target_ = nullptr;
  GLSurface* targetDepth_ = nullptr;
  bool inScene_ = false;

  std::array<std::uint32_t, RS_COUNT> rs_{};
  std::array<std::array<std::uint32_t, TSS_COUNT>, MAX_STAGES> tss_{};
  Matrix world_{}, view_{}, projection_{};
  std::array<Matrix, MAX_STAGES> texture_{};
  // Values of lights ever set since the last reset, enabled or not. The indices in enabled_ have
  // an entry here.
  std::map<std::uint32_t, Light> lights_;
  std::set<std::uint32_t> enabled_;
  std::array<std::uint32_t, 8> lightOrder_{};
  Material material_{};
  Viewport viewport_{};
  std::map<std::uint32_t, Palette> palettes_;
  // This value means that no palette is chosen; it matches the start value in GLTexture.
  std::uint32_t currentPalette_ = 0xFFFFFFFFu;
  GLTexture* textures_[MAX_STAGES] = {};
  GLVertexBuffer* streams_[16] = {};
  std::uint32_t strides_[16] = {};
  GLIndexBuffer* indices_ = nullptr;
  std::uint32_t baseVertex_ = 0;
  // vertexShader_ holds a format code or, with the marker bit set, a shader handle.
  std::uint32_t vertexShader_ = 0, pixelShader_ = 0, shaderIds_ = 0;
  std::vector<std::uint32_t> vertexShaders_, pixelShaders_;

  // Grows with each new key and is emptied only with the device, so switching back to an earlier
  // state costs a lookup.
  std::unordered_map<gl::ShaderKey, Program, gl::ShaderKeyHash> programs_;
  gl::ShaderKey key_{};
  Program* current_ = nullptr;
  bool keyDirty_ = true;
  std::uint32_t lastLayoutSize_ = 0, lastFvf_ = 0;
  // Rises with each change to a uniform's source. A program whose own serial differs is out of
  // date.
  std::uint64_t serial_ = 1;
};

// --- Driver ---------------------------------------------------------------------------

class GLDriver final : public Driver {
 public:
  GLDriver() {
    SDL_DisplayMode desktop{};
    // If the desktop size cannot be read, the profile's own value stays.
    if (SDL_GetDesktopDisplayMode(0, &desktop) == 0 && desktop.w > 0 && desktop.h > 0) {
      profile_.desktop.Width = static_cast<std::uint32_t>(desktop.w);
      profile_.desktop.Height = static_cast<std::uint32_t>(desktop.h);
    }
    // The profile's modes, the desktop's and the 720-line one.
    for (Format f : {FMT_X8R8G8B8, FMT_R5G6B5})
      for (const auto& [w, h] : {std::pair{1280u, 720u}, std::pair{profile_.desktop.Width, profile_.desktop.Height}}) {
        const DisplayMode m{w, h, 60, f};
        // Adds a mode only if its size and format are new, refresh rate aside. A 1280 x 720
        // desktop therefore does not list that mode twice.
        if (std::none_of(profile_.modes.begin(), profile_.modes.end(), [&m](const DisplayMode& o) {
              return o.Width == m.Width && o.Height == m.Height && o.Format == m.Format;
            }))
          profile_.modes.push_back(m);
      }
  }

  std::uint32_t GetAdapterCount() override { return 1; }
  Status GetAdapterIdentifier(std::uint32_t adapter, std::uint32_t, AdapterIdentifier* id) override {
    if (adapter != 0 || !id) return ERR_INVALIDCALL;
    *id = {};
    std::snprintf(id->Description, sizeof id->Description, "OpenGL 3.3");
    return OK;
  }
  std::uint32_t GetAdapterModeCount(std::uint32_t adapter) override {
    return adapter == 0 ? static_cast<std::uint32_t>(profile_.modes.size()) : 0;
  }
  Status EnumAdapterModes(std::uint32_t adapter, std::uint32_t mode, DisplayMode* out) override {
    if (adapter != 0 || !out || mode >= profile_.modes.size()) return ERR_INVALIDCALL;
    *out = profile_.modes[mode];
    return OK;
  }
  Status GetAdapterDisplayMode(std::uint32_t adapter, DisplayMode* out) override {
    if (adapter != 0 || !out) return ERR_INVALIDCALL;
    *out = profile_.desktop;
    return OK;
  }
  Status CheckDeviceType(std::uint32_t adapter, std::uint32_t deviceType, Format displayFormat,
                         Format backBufferFormat, bool windowed) override {
    if (adapter != 0 || deviceType != DEVTYPE_HAL) return ERR_INVALIDCALL;
    if (!contains(profile_.displayPairs, std::make_pair(displayFormat, backBufferFormat)) ||
        (windowed && displayFormat != profile_.desktop.Format))
      return ERR_NOTAVAILABLE;
    return OK;
  }
  Status CheckDeviceFormat(std::uint32_t adapter, std::uint32_t deviceType, Format, std::uint32_t usage,
                           std::uint32_t resourceType, Format format) override {
    if (adapter != 0 || deviceType != DEVTYPE_HAL) return ERR_INVALIDCALL;
    if ((usage & USAGE_DEPTHSTENCIL) && resourceType == RTYPE_SURFACE)
      return contains(profile_.depthFormats, format) ? OK : ERR_NOTAVAILABLE;
    if (resourceType == RTYPE_TEXTURE) return contains(profile_.textureFormats, format) ? OK : ERR_NOTAVAILABLE;
    return ERR_NOTAVAILABLE;
  }
  Status CheckDepthStencilMatch(std::uint32_t adapter, std::uint32_t deviceType, Format, Format,
                                Format depthFormat) override {
    if (adapter != 0 || deviceType != DEVTYPE_HAL) return ERR_INVALIDCALL;
    return contains(profile_.depthFormats, depthFormat) ? OK : ERR_NOTAVAILABLE;
  }

  // Checks the request, creates and probes the context, fills g_info and then builds the device on
  // it. The window must have been made for OpenGL, which WantsOpenGLWindow tells the caller.
  Status CreateDevice(std::uint32_t adapter, std::uint32_t deviceType, Window* window, std::uint32_t behaviorFlags,
                      PresentParameters* p, Device** device) override {
    if (adapter != 0 || deviceType != DEVTYPE_HAL || !window || !p || !device) return ERR_INVALIDCALL;
    if (p->EnableAutoDepthStencil && !contains(profile_.depthFormats, p->AutoDepthStencilFormat))
      return ERR_NOTAVAILABLE;
    // Accepts the back buffer format either beside the desktop's format or as a display format in
    // its own right, as a full-screen mode may use.
    if (!contains(profile_.displayPairs, std::make_pair(profile_.desktop.Format, p->BackBufferFormat)) &&
        !contains(profile_.displayPairs, std::make_pair(p->BackBufferFormat, p->BackBufferFormat)))
      return ERR_NOTAVAILABLE;
    SDL_Window* sdl = windowSdl(window);
    if (!sdl || !(SDL_GetWindowFlags(sdl) & SDL_WINDOW_OPENGL)) return ERR_NOTAVAILABLE;
    // SDL reads these attributes when the context is created, so they have to be set before that
    // call.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, g_debug ? SDL_GL_CONTEXT_DEBUG_FLAG : 0);
    SDL_GLContext context = SDL_GL_CreateContext(sdl);
    if (!context) return ERR_NOTAVAILABLE;
    SDL_GL_MakeCurrent(sdl, context);
    GLint major = 0, minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    // Versions are compared as two digits, so 4.1 becomes 41 and passes while 3.2 becomes 32 and
    // is refused.
    if (major * 10 + minor < 33) {
      SDL_GL_DeleteContext(context);
      return ERR_NOTAVAILABLE;
    }
    // Forgets what an earlier device reported, so that its extensions are not taken for this
    // one's.
    g_info = {};
    const auto text = [](GLenum name) {
      const auto* s = reinterpret_cast<const char*>(glGetString(name));
      return std::string(s ? s : "");
    };
    g_info.renderer = text(GL_RENDERER);
    g_info.version = text(GL_VERSION);
    // Clip control is core from version 4.5 on; older contexts may offer it as an extension, which
    // the loop below finds.
    g_info.clipControl = major * 10 + minor >= 45;
    GLint extensions = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &extensions);
    for (GLint i = 0; i < extensions; ++i) {
      const auto* e = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
      if (!e) continue;
      if (!std::strcmp(e, "GL_ARB_clip_control")) g_info.clipControl = true;
      if (!std::strcmp(e, "GL_EXT_texture_compression_s3tc")) g_info.s3tc = true;
    }
    if (g_debug) {
      glEnable(GL_DEBUG_OUTPUT);
      // Makes the callback run inside the call that caused the message, so the plain global
      // counters are not touched from a driver thread.
      glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
      glDebugMessageCallback(debugMessage, nullptr);
    }
    *device = new GLDevice(this, {adapter, deviceType, window, behaviorFlags}, context, *p);
    return OK;
  }

  Status GetVideoMemory(std::uint32_t* bytes) override {
    if (!bytes) return ERR_INVALIDCALL;
    *bytes = profile_.videoMemory;
    return OK;
  }
  bool WantsOpenGLWindow() override { return true; }

 private:
  RecordingConfig profile_;
};

}  // namespace

// Gives null for another interface version or when OpenGL cannot be loaded; otherwise the caller
// owns the returned driver.
Driver* createOpenGLDriver(std::uint32_t version) {
  if (version != INTERFACE_VERSION || !videoLoadGL()) return nullptr;
  return new GLDriver;
}

// Call before CreateDevice, which reads the flag for the context's debug attribute and for
// installing the callback.
void setOpenGLDebug(bool on) { g_debug = on; }
// Affects uploads from now on, while textures already sent stay as they are. With always set, the
// decoder is used even where OpenGL could take the blocks itself.
void setOpenGLBlockDecoder(BlockDecoder decoder, bool always) {
  g_blockDecoder = decoder;
  g_alwaysDecode = always;
}
std::uint32_t openGLErrorCount() { return g_errors; }
std::string openGLLastError() { return g_lastError; }
// Refers to the global itself, so its contents change when another device is created.
const OpenGLInfo& openGLInfo() { return g_info; }
// Counts since the current device was made, as a new device sets them back to zero.
OpenGLCounters openGLCounters() { return g_counters; }

}  // namespace port::gfx
