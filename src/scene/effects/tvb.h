// Screen transition files (".tvb") and their viewer.
//
// A transition file is a tree of tagged chunks (platform/containers.h): a
// camera, objects with a matrix per frame and triangle meshes with colours,
// texture coordinates, textures and an opacity per frame. Tags are four
// characters, first character in the top byte; an indexed tag keeps two
// characters in its top half and a number in its bottom half ("MO" 3 is
// 'M' << 24 | 'O' << 16 | 3).
//
// Root node:
//   "GLOB"   object count, frame count, vertex-animation flag (three words;
//            with the flag set the vertices are stored per frame and the
//            objects carry no matrices)
//   "CAMR"   the view matrix (16 floats), near, far, vertical field of view
//            in degrees
//   "TX" n   an embedded shape archive whose first image is texture n (null
//            data: not embedded); "TN" n the texture's name (null: none)
//   "MO" n   object nodes 0 .. object count - 1
// Object node: "MD" f its matrix at frame f; mesh nodes "ME" 0, 1, ...
// Mesh node:
//   "USER"   has texture coordinates, texture number (negative: none), has
//            colours, uses the screen grab, triangle count (five words)
//   "VTFA", "UVFA", "CO" 0   a 32-bit index per triangle corner into "VT",
//            "UVUV" and "COLR"
//   "COLR"   colours (alpha in the top byte); "UVUV" u, v pairs
//   "VT" 0 / "VT" f   vertex positions (x, y, z), per frame with the flag set
//   "ALPH"   optional: the mesh's opacity at each frame
//
// Files come from disk: TVB_prepare relocates a tree and checks every count,
// size and index the viewer will use before anything is drawn from it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Effects {

constexpr std::uint32_t tvbTag(char a, char b, char c, char d) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(a)) << 24 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b)) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 8 | static_cast<unsigned char>(d);
}
constexpr std::uint32_t tvbIndexed(char a, char b, std::uint32_t n) { return tvbTag(a, b, 0, 0) + (n & 0xFFFFu); }

constexpr std::uint32_t TVB_GLOB = tvbTag('G', 'L', 'O', 'B');
constexpr std::uint32_t TVB_CAMR = tvbTag('C', 'A', 'M', 'R');
constexpr std::uint32_t TVB_USER = tvbTag('U', 'S', 'E', 'R');
constexpr std::uint32_t TVB_VTFA = tvbTag('V', 'T', 'F', 'A');
constexpr std::uint32_t TVB_UVFA = tvbTag('U', 'V', 'F', 'A');
constexpr std::uint32_t TVB_COLR = tvbTag('C', 'O', 'L', 'R');
constexpr std::uint32_t TVB_UVUV = tvbTag('U', 'V', 'U', 'V');
constexpr std::uint32_t TVB_ALPH = tvbTag('A', 'L', 'P', 'H');
// Frame numbers live in the bottom half of a tag.
constexpr std::int32_t TVB_MAX_FRAMES = 0x10000;
constexpr std::int32_t TVB_MAX_TRIANGLES = 1 << 20;

// Makes the tree at the start of the block (size bytes, below 4 GB) usable:
// relocates it in place when it is not yet relocated, then checks the global
// and camera records, every object's matrices, every mesh's required entries,
// its triangle count against its corner arrays, every corner index against
// its array, the opacities against the frame count and the embedded and named
// textures. False with a message naming the faulty field in `fault` (at least
// 128 bytes); nothing outside the block is read.
bool TVB_prepare(void* block, std::size_t size, char* fault, std::size_t faultSize);
// The frame count of a prepared tree.
std::int32_t TVB_frameCount(const void* root);

// Texture lookups the viewer makes: a named texture of the television page
// (null when none).
using TvbNamedTexture = void* (*)(const char* name);

class TransitionViewer {
 public:
  // The root of a tree TVB_prepare accepted.
  explicit TransitionViewer(void* root);
  virtual ~TransitionViewer() = default;

  void start(void* overrideTexture);
  bool isFinished() const { return !playing_; }
  // Draws the frame (nothing at or past the frame count) and keeps it.
  void render(std::int32_t frame);
  void bindMeshTexture(const std::uint8_t* user);

  std::int32_t frameCount() const;
  std::int32_t lastFrame() const { return lastFrame_; }
  void* overrideTexture() const { return override_; }

  static void setNamedTextureLookup(TvbNamedTexture lookup);

 private:
  void* root_;
  bool playing_ = false;
  const std::uint8_t* global_;
  const std::uint8_t* camera_;
  void* override_ = nullptr;
  std::int32_t lastFrame_ = 0;
};

}  // namespace Effects
