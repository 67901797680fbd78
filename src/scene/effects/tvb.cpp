/*
 * Validates an animation block and then plays it. TVB_prepare relocates the chunk tree in place
 * and checks entry sizes and indices once; TransitionViewer relies on those checks, so it must be
 * given a root that passed them. Numbers stay as little-endian bytes in the block and are decoded
 * at each use. Each render call sets up the camera and state, walks the objects and their meshes
 * by rising number until one is absent, and submits their triangles. The viewer keeps pointers
 * into the block, which has to outlive it.
 */
#include "scene/effects/tvb.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "gfx/shape.h"
#include "platform/containers.h"
#include "platform/vecmath.h"
#include "platform/config.h"
#include "scene/core/sgr.h"

namespace Effects {

namespace {

// One lookup is shared by all viewers. While it is null, textures given by name bind nothing.
TvbNamedTexture g_namedTexture = nullptr;

// Reading byte by byte works on any host and at any alignment: 2C 01 00 00 gives 300.
std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::int32_t leInt(const std::uint8_t* p) { return static_cast<std::int32_t>(le32(p)); }
float leFloat(const std::uint8_t* p) {
  const std::uint32_t bits = le32(p);
  float f;
  // Copying the bits reinterprets them as a float without breaking the aliasing rules.
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// The child node or entry of the id, null when there is none.
void* findNode(void* node, std::uint32_t id) {
  // A search that finds nothing answers with the position after the last child node, which is
  // turned into null here.
  void* end = static_cast<std::uint8_t*>(CHUNK_firstChild(node)) + std::size_t{CHUNK_nodeCount(node)} * CHUNK_RECORD_SIZE;
  void* n = CHUNK_findNode(node, id);
  return n == end ? nullptr : n;
}
void* findEntry(void* node, std::uint32_t id) {
  // Entries follow the child nodes in the same record array, so the end lies after both counts.
  void* end = static_cast<std::uint8_t*>(CHUNK_firstChild(node)) +
              (std::size_t{CHUNK_nodeCount(node)} + CHUNK_entryCount(node)) * CHUNK_RECORD_SIZE;
  void* e = CHUNK_findChild(node, id);
  return e == end ? nullptr : e;
}
const std::uint8_t* dataOf(void* node, std::uint32_t id) {
  void* e = findEntry(node, id);
  // Null means either that the entry is absent or that it carries no data; callers here cannot
  // tell the two apart.
  return e ? static_cast<const std::uint8_t*>(CHUNK_entryData(e)) : nullptr;
}

// Carries the block's bounds and the caller's message buffer through the checks, so that each data
// pointer can be tested against the block before it is read.
struct Checker {
  const std::uint8_t* lo;
  std::size_t size;
  char* fault;
  std::size_t faultSize;

  bool fail(const char* what) {
    if (fault && faultSize) std::snprintf(fault, faultSize, "%s", what);
    return false;
  }
  // Missing and Null are kept apart because a texture entry may be present without data, while
  // optional alpha may be absent altogether.
  enum class Got { Missing, Null, Bad, Ok };
  // The entry's data when it exists and holds at least `need` bytes inside
  // the block; `count` receives its size in elements of `element` bytes and
  // `got` what was found.
  const std::uint8_t* data(void* node, std::uint32_t id, std::size_t need, std::size_t element, std::size_t* count,
                           Got* got = nullptr) {
    Got dummy;
    Got& g = got ? *got : dummy;
    void* e = findEntry(node, id);
    g = Got::Missing;
    if (!e) return nullptr;
    const auto* d = static_cast<const std::uint8_t*>(CHUNK_entryData(e));
    const std::size_t n = CHUNK_entryCount(e);
    g = Got::Null;
    if (!d) return nullptr;
    g = Got::Bad;
    // The length is compared with the space left rather than added to the offset, so a huge length
    // cannot wrap around. In a block of 100 bytes, data at offset 90 with length 20 fails because
    // 20 exceeds 10.
    if (d < lo || static_cast<std::size_t>(d - lo) > size || n > size - static_cast<std::size_t>(d - lo)) return nullptr;
    if (n < need) return nullptr;
    if (count) *count = element ? n / element : n;
    g = Got::Ok;
    return d;
  }
};

// An empty corner list passes with any limit, even 0.
bool checkIndices(const std::uint8_t* corners, std::size_t count, std::size_t limit) {
  for (std::size_t k = 0; k < count; ++k)
    if (le32(corners + 4 * k) >= limit) return false;
  return true;
}

bool checkMesh(Checker& c, void* root, void* mesh, std::int32_t frames, bool perFrame, char* what, std::size_t n) {
  const auto fail = [&](const char* field) {
    std::snprintf(what, n, "%s", field);
    return false;
  };
  const std::uint8_t* user = c.data(mesh, TVB_USER, 20, 4, nullptr);
  if (!user) return fail("USER");
  // USER holds five 32-bit words: UV flag, texture number, colour flag, grab flag and triangle
  // count.
  const bool hasUv = le32(user) != 0, hasColour = le32(user + 8) != 0, grab = le32(user + 12) != 0;
  const std::int32_t texture = leInt(user + 4), triangles = leInt(user + 16);
  // The count is bounded before it is multiplied: 10 triangles need 30 corners and 120 bytes of
  // indices.
  if (triangles < 0 || triangles > TVB_MAX_TRIANGLES) return fail("USER triangle count");
  const std::size_t corners = std::size_t(triangles) * 3, cornerBytes = corners * 4;
  std::size_t vertices = 0, uvs = 0, colours = 0, cornerCount = 0;
  const std::uint8_t* vtfa = c.data(mesh, TVB_VTFA, cornerBytes, 4, &cornerCount);
  if (!vtfa) return fail("VTFA");
  // UVFA must be present with data even when the mesh has no UVs; the flag just lowers the
  // required size to 0. The colour index entry below follows the same rule.
  const std::uint8_t* uvfa = c.data(mesh, TVB_UVFA, hasUv ? cornerBytes : 0, 4, &cornerCount);
  if (!uvfa) return fail("UVFA");
  const std::uint8_t* co = c.data(mesh, tvbIndexed('C', 'O', 0), hasColour ? cornerBytes : 0, 4, &cornerCount);
  if (!co) return fail("CO 0");
  if (!c.data(mesh, TVB_COLR, 0, 4, &colours)) return fail("COLR");
  if (!c.data(mesh, TVB_UVUV, 0, 8, &uvs)) return fail("UVUV");
  // The vertices the corners may reach: the smallest array of the frames drawn.
  vertices = static_cast<std::size_t>(-1);
  for (std::int32_t f = 0; f < (perFrame ? frames : 1); ++f) {
    std::size_t count = 0;
    if (!c.data(mesh, tvbIndexed('V', 'T', static_cast<std::uint32_t>(f)), 0, 12, &count)) return fail("VT");
    // One corner list serves all frames, so frames of 40, 38 and 40 vertices set the limit to 38.
    if (count < vertices) vertices = count;
  }
  // With no frames the loop above did not run, and since nothing will be drawn the corner check is
  // skipped as well.
  if (perFrame && frames == 0) vertices = 0;
  if ((!perFrame || frames > 0) && !checkIndices(vtfa, corners, vertices)) return fail("VTFA index");
  if (hasUv && !checkIndices(uvfa, corners, uvs)) return fail("UVFA index");
  // Grab meshes are drawn in white without reading the colour indices, so those are not checked.
  if (hasColour && !grab && !checkIndices(co, corners, colours)) return fail("CO index");
  Checker::Got alpha;
  // Alpha may be left out, but an entry that exists must hold one float for each frame.
  if (!c.data(mesh, TVB_ALPH, std::size_t(frames) * 4, 4, nullptr, &alpha) && alpha != Checker::Got::Missing)
    return fail("ALPH");
  // A negative number means no texture, and a grab mesh ignores the number, so neither needs
  // texture entries.
  if (texture >= 0 && !grab) {
    const std::uint32_t t = static_cast<std::uint32_t>(texture);
    Checker::Got got;
    std::size_t bytes = 0;
    const std::uint8_t* tx = c.data(root, tvbIndexed('T', 'X', t), 0, 1, &bytes, &got);
    // TX and TN must both exist, though either may be without data. When drawing, TX is used first
    // and TN is the fallback.
    if (got == Checker::Got::Missing || got == Checker::Got::Bad) return fail("TX");
    if (tx) {
      // The word at byte 20 is the offset of the first shape, so 24 bytes are needed to read it
      // and it must point inside the data.
      const std::uint32_t first = bytes >= 24 ? le32(tx + 20) : 0;
      if (bytes < 24 || !SHAPE_validateArchive(tx, bytes) || first >= bytes) return fail("TX shape");
    }
    const std::uint8_t* tn = c.data(root, tvbIndexed('T', 'N', t), 0, 1, &bytes, &got);
    if (got == Checker::Got::Missing || got == Checker::Got::Bad) return fail("TN");
    // The name is later read as a C string, so its terminator has to lie within the entry.
    if (tn && std::memchr(tn, 0, bytes) == nullptr) return fail("TN name");
  }
  return true;
}

}  // namespace

bool TVB_prepare(void* block, std::size_t size, char* fault, std::size_t faultSize) {
  Checker c{static_cast<const std::uint8_t*>(block), size, fault, faultSize};
  // Relocation comes first, because the entry lookups below work on the relocated tree.
  if (!block || size < CHUNK_RECORD_SIZE || !CHUNK_relocateChecked(block, block, size)) return c.fail("chunk tree");
  void* root = block;
  const std::uint8_t* glob = c.data(root, TVB_GLOB, 12, 4, nullptr);
  if (!glob) return c.fail("GLOB");
  // GLOB gives the object count, the frame count and a flag saying that vertices are stored per
  // frame.
  const std::int32_t objects = leInt(glob), frames = leInt(glob + 4);
  const bool perFrame = le32(glob + 8) != 0;
  if (objects < 0 || objects > TVB_MAX_FRAMES) return c.fail("GLOB object count");
  if (frames < 0 || frames > TVB_MAX_FRAMES) return c.fail("GLOB frame count");
  // 76 bytes are a 4x4 float matrix, 64 bytes, followed by three projection floats.
  if (!c.data(root, TVB_CAMR, 76, 4, nullptr)) return c.fail("CAMR");
  for (std::int32_t o = 0; o < objects; ++o) {
    void* object = findNode(root, tvbIndexed('M', 'O', static_cast<std::uint32_t>(o)));
    if (!object) break;  // drawing stops at the first missing object
    // Objects with a vertex array per frame need no matrices; the others need one of 16 floats for
    // each frame.
    if (!perFrame)
      for (std::int32_t f = 0; f < frames; ++f)
        if (!c.data(object, tvbIndexed('M', 'D', static_cast<std::uint32_t>(f)), 64, 4, nullptr))
          return c.fail("MD matrix");
    for (std::uint32_t m = 0; m < 0x10000u; ++m) {
      void* mesh = findNode(object, tvbIndexed('M', 'E', m));
      // The walk ends at the first gap, just as render does, so meshes numbered after a gap are
      // neither checked nor drawn.
      if (!mesh) break;
      char what[32];
      if (!checkMesh(c, root, mesh, frames, perFrame, what, sizeof what)) {
        char message[96];
        std::snprintf(message, sizeof message, "object %d mesh %u: %s", o, m, what);
        return c.fail(message);
      }
    }
  }
  return true;
}

std::int32_t TVB_frameCount(const void* root) {
  const std::uint8_t* glob = dataOf(const_cast<void*>(root), TVB_GLOB);
  return glob ? leInt(glob + 4) : 0;
}

void TransitionViewer::setNamedTextureLookup(TvbNamedTexture lookup) { g_namedTexture = lookup; }

// Stores pointers into the block without taking ownership. The camera pointer is read without a
// null test in render, which is why the block must have passed TVB_prepare.
TransitionViewer::TransitionViewer(void* root)
    : root_(root), global_(dataOf(root, TVB_GLOB)), camera_(dataOf(root, TVB_CAMR)) {}

// Nothing is drawn yet. A null override leaves the meshes with their own textures.
void TransitionViewer::start(void* overrideTexture) {
  override_ = overrideTexture;
  playing_ = true;
}

std::int32_t TransitionViewer::frameCount() const { return global_ ? leInt(global_ + 4) : 0; }

void TransitionViewer::bindMeshTexture(const std::uint8_t* user) {
  // The grab wins over the override, so a mesh showing the grabbed picture keeps it when a logo is
  // laid over the rest.
  if (le32(user + 12) != 0) {
    SGR_useGrabTexture();
    return;
  }
  // This precedes the test for a negative number, so the override also covers meshes that have no
  // texture of their own.
  if (override_) {
    SGR_setTexture(override_);
    return;
  }
  const std::int32_t texture = leInt(user + 4);
  if (texture < 0) {
    SGR_setTexture(nullptr);
    return;
  }
  const std::uint32_t t = static_cast<std::uint32_t>(texture);
  if (const std::uint8_t* tx = dataOf(root_, tvbIndexed('T', 'X', t))) {
    // The shape handed on is inside the block, at an offset that TVB_prepare found to be within
    // the data.
    SGR_setTexture(const_cast<std::uint8_t*>(tx) + le32(tx + 20));
    return;
  }
  const auto* tn = reinterpret_cast<const char*>(dataOf(root_, tvbIndexed('T', 'N', t)));
  SGR_setTexture(tn && g_namedTexture ? g_namedTexture(tn) : nullptr);
}

void TransitionViewer::render(std::int32_t frame) {
  const std::int32_t frames = frameCount();
  if (frame >= 0 && frame < frames) {
    float saved[16];
    // The view matrix and the widescreen setting are put back at the end; the depth, alpha, blend
    // and filter states set below are left as they are.
    SGR_getViewMatrix(saved);
    SGR_setOrtho(0);
    const bool wide = CONFIG_getInt("OPTIONS/WIDESCREEN") != 0;
    if (wide) SGR_setWidescreen(0);
    Mat4 cameraMatrix;
    for (int i = 0; i < 16; ++i) cameraMatrix.m[i / 4][i % 4] = leFloat(camera_ + 4 * i);
    SGR_setPerspective(leFloat(camera_ + 72), leFloat(camera_ + 64), leFloat(camera_ + 68));
    static const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    SGR_setImmediateMatrix(kIdentity);
    SGR_setDepthTest(1);
    SGR_setDepthFunc(1);
    SGR_setAlphaTest(1);
    SGR_setBlendMode(0);
    SGR_setCullEnable(1);
    SGR_setCullDirection(0);
    SGR_setTextureFilter(1);
    const bool perFrame = le32(global_ + 8) != 0;
    const std::int32_t objects = leInt(global_);
    const auto f = static_cast<std::uint32_t>(frame);
    for (std::int32_t o = 0; o < objects; ++o) {
      void* object = findNode(root_, tvbIndexed('M', 'O', static_cast<std::uint32_t>(o)));
      if (!object) break;
      // Per-frame vertices already contain the motion, so the camera alone is the view. Otherwise
      // a single vertex array is moved by the object's matrix for this frame, combined with the
      // camera.
      if (perFrame) {
        SGR_setViewMatrix(&cameraMatrix.m[0][0]);
      } else {
        const std::uint8_t* md = dataOf(object, tvbIndexed('M', 'D', f));
        Mat4 objectMatrix, view;
        for (int i = 0; i < 16; ++i) objectMatrix.m[i / 4][i % 4] = leFloat(md + 4 * i);
        MATH_matMultiply(&objectMatrix, &cameraMatrix, &view);
        SGR_setViewMatrix(&view.m[0][0]);
      }
      for (std::uint32_t m = 0; m < 0x10000u; ++m) {
        void* mesh = findNode(object, tvbIndexed('M', 'E', m));
        if (!mesh) break;
        const std::uint8_t* user = dataOf(mesh, TVB_USER);
        bindMeshTexture(user);
        SGR_beginPrims(1);
        const std::uint8_t* vt = dataOf(mesh, tvbIndexed('V', 'T', perFrame ? f : 0));
        const std::uint8_t* vtfa = dataOf(mesh, TVB_VTFA);
        const std::uint8_t* uvfa = dataOf(mesh, TVB_UVFA);
        const std::uint8_t* uvuv = dataOf(mesh, TVB_UVUV);
        const std::uint8_t* co = dataOf(mesh, tvbIndexed('C', 'O', 0));
        const std::uint8_t* colr = dataOf(mesh, TVB_COLR);
        const std::uint8_t* alph = dataOf(mesh, TVB_ALPH);
        const bool hasUv = le32(user) != 0, hasColour = le32(user + 8) != 0, grab = le32(user + 12) != 0;
        const std::size_t corners = std::size_t(le32(user + 16)) * 3;
        std::uint32_t colour = 0xFFFFFFFFu;
        // Each corner has separate indices for position, UV and colour. Position index 5 reads
        // from byte 60 of the 12-byte vertices, and UV index 3 from byte 24 of the 8-byte pairs.
        for (std::size_t k = 0; k < corners; ++k) {
          float u = 0, v = 0;
          if (hasUv) {
            const std::uint8_t* uv = uvuv + 8 * std::size_t(le32(uvfa + 4 * k));
            u = leFloat(uv);
            v = leFloat(uv + 4);
          }
          SGR_setUV(u, v, 1, 1);
          if (grab) colour = 0xFFFFFFFFu;
          else if (hasColour) colour = le32(colr + 4 * std::size_t(le32(co + 4 * k)));
          if (alph) {
            // The frame's alpha replaces the top byte of the colour: 0.5 gives 127, values above 1
            // give 255, and zero or less gives 0. A NaN also gives 255, because fmin returns the
            // other operand.
            const float a = std::fmin(leFloat(alph + 4 * f), 1.0f);
            const auto byte = a > 0.0f ? static_cast<std::uint32_t>(a * 255.0f) : 0u;
            colour = (colour & 0x00FFFFFFu) | (byte & 0xFFu) << 24;
          }
          SGR_setColour(colour);
          const std::uint8_t* p = vt + 12 * std::size_t(le32(vtfa + 4 * k));
          const float position[4] = {leFloat(p), leFloat(p + 4), leFloat(p + 8), 1.0f};
          SGR_vertex(position);
        }
        SGR_endPrims();
      }
    }
    SGR_setCullEnable(0);
    if (wide) SGR_setWidescreen(1);
    SGR_setViewMatrix(saved);
  }
  lastFrame_ = frame;
  // With 60 frames, frame 59 is the last one drawn; frame 60 draws nothing and ends the playing
  // state. A negative frame draws nothing either but keeps it playing.
  playing_ = frame < frames;
}

}  // namespace Effects
