/*
 * Transforms arrays of points with a kernel and an optional post-pass, both picked from
 * compile-time tables by flag bits. The setters fill one shared state; XFORM_transformArray prunes
 * the flags against it, caches the choice and refreshes a context, then the kernel writes the
 * output and the post-pass reads it back for clip codes and replicas. XFORM_projectPoint takes the
 * same path with one vertex, while the clip tests and XFORM_unproject read the projection
 * directly, so it has to be set before them. The integer arctangent uses none of this state.
 */
#include "platform/xform.h"

#include <array>
#include <cstring>
#include <utility>

namespace {

struct Projection {
  float scaleX = 0, scaleY = 0, offsetX = 0, offsetY = 0;
  float nearZ = 0, farZ = 0, zScale = 0;
  float xMin = 0, xMax = 0, yMin = 0, yMax = 0, wLimit = 0;
};

// What a kernel and a post-pass work from.
struct Context {
  float m[9];
  float t[3];
  Projection p;
  std::ptrdiff_t inStride, outStride;
  const std::uint32_t* indices;
  float* save;
  // Reciprocal w for a vertex whose z is exactly zero, where dividing would give infinity.
  float zeroW;
  std::uint8_t* codes;
  const std::uint32_t* copyCounts;
  std::uint8_t* copyTarget;
  std::uint8_t* copyCodes;
  bool projected;
  std::uint8_t codeAnd, codeOr;
};

using Kernel = void (*)(int n, const std::uint8_t* in, std::uint8_t* out, const Context& c);
using PostPass = void (*)(int n, std::uint8_t* out, Context& c);

struct XformState {
  const Mat3* matrix = nullptr;
  const Vec3* offset = nullptr;
  std::uint8_t* clipCodes = nullptr;
  std::int32_t inStride = 0;
  std::int32_t outStride = 0;
  const std::uint32_t* copyCounts = nullptr;
  void* copyTarget = nullptr;
  std::uint8_t* copyClipCodes = nullptr;
  const std::uint32_t* indices = nullptr;
  float* sourceCopy = nullptr;

  // Stays raised until a transform that rotates has copied the matrix, so transforms without
  // rotation in between do not lose the change.
  bool matrixChanged = false;
  bool offsetChanged = false;
  // The kernel and post-pass chosen for lastFlags.
  bool chosen = false;
  std::uint32_t lastFlags = 0;
  std::uint32_t usedFlags = 0;
  Kernel kernel = nullptr;
  PostPass post = nullptr;
  Context context{};
  // Taken from the context only after a pass that made codes, so other transforms leave the last
  // summary readable.
  std::uint8_t codeAnd = 255, codeOr = 0;
};

XformState g_xform;

// Pruning depends only on whether an entry is null or zero, so replacing one non-null entry by
// another keeps the cached kernel. The new pointer or stride still counts, because the context is
// refilled on every transform.
template <class T>
T storeEntry(T& slot, T value) {
  T previous = slot;
  if (!value || !previous) g_xform.chosen = false;
  slot = value;
  return previous;
}

// One loop per combination of steps, without branches on the flags inside.
template <bool Indexed, bool Rotate, bool Translate, bool Project, bool Save>
void kernel(int n, const std::uint8_t* in, std::uint8_t* out, const Context& c) {
  const float* m = c.m;
  for (int i = 0; i < n; ++i) {
    // The same slot serves input, saved position and output, so vertices missing from the index
    // list keep their old output.
    const std::ptrdiff_t slot = Indexed ? static_cast<std::ptrdiff_t>(c.indices[i]) : i;
    float p[3];
    std::memcpy(p, in + slot * c.inStride, sizeof p);
    if constexpr (Rotate) {
      // Copied first, since each result needs all three inputs and p is overwritten on the way.
      const float x = p[0], y = p[1], z = p[2];
      p[0] = x * m[0] + y * m[3] + z * m[6];
      p[1] = x * m[1] + y * m[4] + z * m[7];
      p[2] = x * m[2] + y * m[5] + z * m[8];
    }
    if constexpr (Translate) {
      p[0] += c.t[0];
      p[1] += c.t[1];
      p[2] += c.t[2];
    }
    std::uint8_t* o = out + slot * c.outStride;
    if constexpr (!Project) {
      std::memcpy(o, p, sizeof p);
    } else {
      if constexpr (Save) std::memcpy(c.save + 3 * slot, p, sizeof p);
      const float w = p[2] == 0.0f ? c.zeroW : 1.0f / p[2];
      // Screen y grows downward, so y is subtracted from the centre. Depth is linear in z: near 1
      // and far 101 give zScale 0.01, and z = 51 becomes 0.5.
      const float v[4] = {p[0] * c.p.scaleX * w + c.p.offsetX, c.p.offsetY - p[1] * c.p.scaleY * w,
                          (p[2] - c.p.nearZ) * c.p.zScale, w};
      std::memcpy(o, v, sizeof v);
    }
  }
}

// Decodes an index whose bits match the low five public flags: 11 is 1 + 2 + 8, so indexed,
// rotated and projected. Without rotation, translation or projection there is no kernel, and
// saving counts only together with projection.
template <int Index>
constexpr Kernel kernelFor() {
  constexpr bool indexed = Index & 1, rotate = Index & 2, translate = Index & 4, project = Index & 8;
  constexpr bool save = (Index & 16) && project;
  if constexpr (!rotate && !translate && !project)
    return nullptr;
  else
    return kernel<indexed, rotate, translate, project, save>;
}

template <int... I>
constexpr auto kernelTable(std::integer_sequence<int, I...>) {
  return std::array<Kernel, sizeof...(I)>{kernelFor<I>()...};
}

constexpr auto kKernels = kernelTable(std::make_integer_sequence<int, 32>{});

std::uint8_t codeOf(const Context& c, const std::uint8_t* vertex) {
  float v[4];
  if (c.projected) {
    std::memcpy(v, vertex, sizeof v);
    return XFORM_clipCode(v, nullptr);
  }
  std::memcpy(v, vertex, 3 * sizeof(float));
  return XFORM_clipCodeZ(v, nullptr);
}

// All codes are made before replication, which copies them by vertex number. Replicas are packed:
// counts 2, 0, 1 put vertex 0 into replicas 0 and 1 and vertex 2 into replica 2, so the target
// needs room for the sum of the counts.
template <bool Indexed, bool Codes, bool Replicate>
void postPass(int n, std::uint8_t* out, Context& c) {
  if constexpr (Codes) {
    for (int i = 0; i < n; ++i) {
      const std::ptrdiff_t slot = Indexed ? static_cast<std::ptrdiff_t>(c.indices[i]) : i;
      const std::uint8_t code = codeOf(c, out + slot * c.outStride);
      c.codes[slot] = code;
      c.codeAnd &= code;
      c.codeOr |= code;
    }
  }
  if constexpr (Replicate) {
    // The first 16 bytes of each vertex (no more than a stride holds).
    const std::size_t bytes = c.outStride < 16 ? static_cast<std::size_t>(c.outStride) : 16u;
    std::ptrdiff_t r = 0;
    for (int i = 0; i < n; ++i)
      for (std::uint32_t k = 0; k < c.copyCounts[i]; ++k, ++r) {
        std::memcpy(c.copyTarget + r * c.outStride, out + i * c.outStride, bytes);
        if constexpr (Codes) c.copyCodes[r] = c.codes[i];
      }
  }
}

// Index bits are 1 for indexed, 2 for codes and 4 for replication. Entries 0 and 1 have no work,
// and replication exists only unindexed, which leaves 5 and 7 empty.
constexpr PostPass kPostPasses[8] = {
    nullptr, nullptr, postPass<false, true, false>, postPass<true, true, false>, postPass<false, false, true>,
    nullptr, postPass<false, true, true>,           nullptr,
};

float sinTurns(float a) { return MATH_sinRev(a); }
float cosTurns(float a) { return MATH_cosRev(a); }

Projection g_projection;

// round(atan(r / 256) × 1024 / 2π): the angle of the slope r / 256 in 1024ths of a turn.
constexpr std::int32_t kAtan1024[257] = {
    0,   1,   1,   2,   3,   3,   4,   4,   5,   6,   6,   7,   8,   8,   9,   10,  10,  11,  11,  12,  13,  13,
    14,  15,  15,  16,  16,  17,  18,  18,  19,  20,  20,  21,  22,  22,  23,  23,  24,  25,  25,  26,  27,  27,
    28,  28,  29,  30,  30,  31,  31,  32,  33,  33,  34,  34,  35,  36,  36,  37,  38,  38,  39,  39,  40,  41,
    41,  42,  42,  43,  44,  44,  45,  45,  46,  46,  47,  48,  48,  49,  49,  50,  51,  51,  52,  52,  53,  53,
    54,  55,  55,  56,  56,  57,  57,  58,  58,  59,  60,  60,  61,  61,  62,  62,  63,  63,  64,  65,  65,  66,
    66,  67,  67,  68,  68,  69,  69,  70,  70,  71,  71,  72,  72,  73,  74,  74,  75,  75,  76,  76,  77,  77,
    78,  78,  79,  79,  80,  80,  81,  81,  82,  82,  83,  83,  84,  84,  84,  85,  85,  86,  86,  87,  87,  88,
    88,  89,  89,  90,  90,  91,  91,  91,  92,  92,  93,  93,  94,  94,  95,  95,  96,  96,  96,  97,  97,  98,
    98,  99,  99,  99,  100, 100, 101, 101, 102, 102, 102, 103, 103, 104, 104, 104, 105, 105, 106, 106, 106, 107,
    107, 108, 108, 108, 109, 109, 110, 110, 110, 111, 111, 112, 112, 112, 113, 113, 113, 114, 114, 115, 115, 115,
    116, 116, 116, 117, 117, 118, 118, 118, 119, 119, 119, 120, 120, 120, 121, 121, 121, 122, 122, 122, 123, 123,
    123, 124, 124, 124, 125, 125, 125, 126, 126, 126, 127, 127, 127, 128, 128};

}  // namespace

const Mat3* XFORM_setMatrix(const Mat3* m) {
  if (m) g_xform.matrixChanged = true;
  return storeEntry(g_xform.matrix, m);
}

const Vec3* XFORM_setOffset(const Vec3* offset) {
  if (offset) g_xform.offsetChanged = true;
  return storeEntry(g_xform.offset, offset);
}

std::uint8_t* XFORM_setClipCodes(std::uint8_t* codes) { return storeEntry(g_xform.clipCodes, codes); }
std::int32_t XFORM_setInStride(std::int32_t bytes) { return storeEntry(g_xform.inStride, bytes); }
std::int32_t XFORM_setOutStride(std::int32_t bytes) { return storeEntry(g_xform.outStride, bytes); }
const std::uint32_t* XFORM_setCopyCounts(const std::uint32_t* counts) { return storeEntry(g_xform.copyCounts, counts); }
void* XFORM_setCopyTarget(void* target) { return storeEntry(g_xform.copyTarget, target); }
std::uint8_t* XFORM_setCopyClipCodes(std::uint8_t* codes) { return storeEntry(g_xform.copyClipCodes, codes); }
const std::uint32_t* XFORM_setIndices(const std::uint32_t* indices) { return storeEntry(g_xform.indices, indices); }
float* XFORM_setSourceCopy(float* positions) { return storeEntry(g_xform.sourceCopy, positions); }

std::uint32_t XFORM_transformArray(std::uint32_t flags, int count, const void* points, void* out) {
  if (count < 1 || !points || !out) return 0;
  XformState& x = g_xform;
  // Compared with the flags as passed, not as pruned, so a caller who keeps asking for a missing
  // entry still gets the cached choice.
  if (!x.chosen || flags != x.lastFlags) {
    std::uint32_t f = flags;
    if (!x.matrix) f &= ~XFORM_ROTATE;
    if (!x.offset) f &= ~XFORM_TRANSLATE;
    if (!x.clipCodes) f &= ~XFORM_CLIP_CODES;
    // Comes after the clip-code bit is settled, since replicas need a code array only when codes
    // are made.
    if (!x.copyCounts || !x.copyTarget || ((f & XFORM_CLIP_CODES) && !x.copyClipCodes) || (f & XFORM_INDEXED))
      f &= ~XFORM_COPY;
    if (!x.indices) f &= ~(XFORM_INDEXED | XFORM_INDEXED_POST);
    if ((f & XFORM_PROJECT) && (f & XFORM_SAVE) && !x.sourceCopy) f &= ~XFORM_SAVE;
    x.usedFlags = f;
    x.lastFlags = flags;
    x.chosen = true;
    x.kernel = kKernels[f & 0x1F];
    x.post = nullptr;
    if (f & (XFORM_CLIP_CODES | XFORM_COPY)) {
      // Either index bit makes the post-pass follow the index list, so XFORM_INDEXED_POST can
      // limit the codes to listed vertices after an unindexed kernel.
      const int index = ((f & (XFORM_INDEXED | XFORM_INDEXED_POST)) ? 1 : 0) | ((f & XFORM_CLIP_CODES) ? 2 : 0) |
                        ((f & XFORM_COPY) ? 4 : 0);
      x.post = kPostPasses[index];
    }
  }
  const std::uint32_t f = x.usedFlags;
  Context& c = x.context;
  // The matrix cannot be null here: removing it clears chosen, and the new choice drops the rotate
  // bit.
  if ((f & XFORM_ROTATE) && x.matrixChanged) {
    std::memcpy(c.m, x.matrix->m, sizeof c.m);
    x.matrixChanged = false;
  }
  if ((f & XFORM_TRANSLATE) && x.offsetChanged) {
    c.t[0] = x.offset->x;
    c.t[1] = x.offset->y;
    c.t[2] = x.offset->z;
    x.offsetChanged = false;
  }
  c.p = g_projection;
  c.inStride = x.inStride ? x.inStride : XFORM_DEFAULT_IN_STRIDE;
  c.outStride = x.outStride ? x.outStride : XFORM_DEFAULT_OUT_STRIDE;
  c.indices = x.indices;
  c.save = x.sourceCopy;
  c.zeroW = (f & (XFORM_ROTATE | XFORM_TRANSLATE)) ? 10000.0f : 100000.0f;
  c.codes = x.clipCodes;
  c.copyCounts = x.copyCounts;
  c.copyTarget = static_cast<std::uint8_t*>(x.copyTarget);
  c.copyCodes = x.copyClipCodes;
  c.projected = (f & XFORM_PROJECT) != 0;
  c.codeAnd = 255;
  c.codeOr = 0;
  auto* o = static_cast<std::uint8_t*>(out);
  // Without a kernel the output stays as it was, and the post-pass works on what the array already
  // holds.
  if (x.kernel) x.kernel(count, static_cast<const std::uint8_t*>(points), o, c);
  if (x.post) {
    x.post(count, o, c);
    if (f & XFORM_CLIP_CODES) {
      x.codeAnd = c.codeAnd;
      x.codeOr = c.codeOr;
    }
  }
  return f;
}

// The scale is (width - 1) / 2 over the tangent of the half angle. With x0 = 0 and width 640 the
// centre is 319.5 and the edges of the view fall on 0 and 639. nearZ must not be zero or equal to
// farZ, and neither half angle may have a zero sine, as all of these end up in a divisor.
void XFORM_setProjection(int x0, int y0, int width, int height, float nearZ, float farZ, float horizontalHalfAngle,
                         float verticalHalfAngle) {
  Projection& p = g_projection;
  p.xMin = static_cast<float>(x0);
  p.xMax = static_cast<float>(x0 + width);
  p.yMin = static_cast<float>(y0);
  p.yMax = static_cast<float>(y0 + height);
  p.wLimit = 1.0f / nearZ;
  p.offsetX = static_cast<float>((width >> 1) + x0) - 0.5f;
  p.offsetY = static_cast<float>((height >> 1) + y0) - 0.5f;
  p.scaleX = static_cast<float>(width - 1) * cosTurns(horizontalHalfAngle) / (2.0f * sinTurns(horizontalHalfAngle));
  p.scaleY = static_cast<float>(height - 1) * cosTurns(verticalHalfAngle) / (2.0f * sinTurns(verticalHalfAngle));
  p.nearZ = nearZ;
  p.farZ = farZ;
  p.zScale = 1.0f / (farZ - nearZ);
}

void XFORM_setProjectionAspect(int x0, int y0, int width, int height, float nearZ, float farZ,
                               float horizontalHalfAngle) {
  // The vertical tangent is the horizontal one times height / width: 45 degrees across 640 by 480
  // gives 0.75.
  const float vertical = MATH_atan2Rev(static_cast<float>(height) * sinTurns(horizontalHalfAngle),
                                       static_cast<float>(width) * cosTurns(horizontalHalfAngle));
  XFORM_setProjection(x0, y0, width, height, nearZ, farZ, horizontalHalfAngle, vertical);
}

// Applies neither matrix nor offset, so the point must already be in view space. With code given,
// the caller's clip-code array is swapped out for this one byte and put back afterwards, and the
// clip summary then describes this point. A null point yields zeros from v.
void XFORM_projectPoint(const Vec3* point, float* x, float* y, float* z, float* w, std::uint8_t* code) {
  float v[4] = {};
  std::uint8_t* previousCodes = nullptr;
  if (code) previousCodes = XFORM_setClipCodes(code);
  XFORM_transformArray(code ? (XFORM_PROJECT | XFORM_CLIP_CODES) : XFORM_PROJECT, 1, point, v);
  if (code) XFORM_setClipCodes(previousCodes);
  if (x) *x = v[0];
  if (y) *y = v[1];
  if (z) *z = v[2];
  if (w) *w = v[3];
}

// Inverts the kernel's x and y formulas for w = 1; multiplying the result by a depth gives the
// point at that depth under the same pixel.
void XFORM_unproject(float x, float y, Vec3* out) {
  const Projection& p = g_projection;
  *out = {(x - p.offsetX) / p.scaleX, (p.offsetY - y) / p.scaleY, 1.0f};
}

std::uint8_t XFORM_clipCode2D(const float point[2], std::uint8_t* code) {
  const Projection& p = g_projection;
  std::uint8_t c = 0;
  if (point[0] < p.xMin) c |= 0x10;
  if (point[0] > p.xMax) c |= 0x20;
  if (point[1] < p.yMin) c |= 0x04;
  if (point[1] > p.yMax) c |= 0x08;
  if (code) *code = c;
  return c;
}

// A negative w mirrors the point through the screen centre, so the side bits are flipped. The 2D
// code never holds 0x01, so the XOR sets that bit as well: 0x10 becomes 0x2D and 0 becomes 0x3D. A
// vertex exactly at the near limit passes, while a depth of exactly 1 gets 0x02.
std::uint8_t XFORM_clipCode(const float vertex[4], std::uint8_t* code) {
  std::uint8_t c = XFORM_clipCode2D(vertex, nullptr);
  if (vertex[3] < 0.0f)
    c ^= 0x3D;
  else if (vertex[3] > g_projection.wLimit)
    c |= 0x01;
  else if (vertex[2] >= 1.0f)
    c |= 0x02;
  if (code) *code = c;
  return c;
}

std::uint8_t XFORM_clipCodeZ(const float vertex[3], std::uint8_t* code) {
  std::uint8_t c;
  if (vertex[2] < 0.0f) {
    c = 0x01;
  } else {
    c = XFORM_clipCode2D(vertex, nullptr);
    if (vertex[2] >= 1.0f) c |= 0x02;
  }
  if (code) *code = c;
  return c;
}

// A non-zero AND means that all coded vertices share an outside bit; a zero OR means that none has
// one. Before the first codes are made these read 255 and 0.
void XFORM_getClipSummary(std::uint8_t* andCodes, std::uint8_t* orCodes) {
  if (andCodes) *andCodes = g_xform.codeAnd;
  if (orCodes) *orCodes = g_xform.codeOr;
}

// Looks up the ratio of the smaller to the larger magnitude in 256ths, then unfolds the angle by
// octant and signs. For y = 1, x = 2 the ratio is 128 and the table gives 76; swapping them gives
// 180, x = -2 gives 436, and both negative gives -436.
std::int32_t MATH_atan2Int(std::int32_t y, std::int32_t x) {
  // Widened before negating, as the magnitude of the lowest 32-bit value does not fit in 32 bits.
  const std::int64_t ax = x < 0 ? -static_cast<std::int64_t>(x) : x;
  const std::int64_t ay = y < 0 ? -static_cast<std::int64_t>(y) : y;
  std::int32_t base;
  // Also catches (0, 0), which would divide by zero below; its angle is 128.
  if (ax == ay) {
    base = 128;
  } else {
    const std::uint64_t s = static_cast<std::uint64_t>(ax < ay ? ax : ay), l = static_cast<std::uint64_t>(ax < ay ? ay : ax);
    std::uint64_t r;
    // Both branches round s / l to the nearest 256th. A ratio just under 1 can round up to 256,
    // hence the 257 table entries.
    if (s < 0x800000)
      r = (l / 2 + s * 256) / l;
    else
      r = (((s << 32) / l) + (1u << 23)) >> 24;  // the top 8 bits of the 32.32 quotient, rounded
    base = kAtan1024[r > 256 ? 256 : r];
  }
  const std::int32_t a = ay > ax ? 256 - base : base;  // from +x toward +y in the first quadrant
  std::int32_t angle;
  if (y >= 0)
    angle = x >= 0 ? a : 512 - a;
  else
    angle = x >= 0 ? -a : a - 512;
  // A slightly negative y with a negative x can round to -512, which is the same direction as 512.
  return angle == -512 ? 512 : angle;
}
