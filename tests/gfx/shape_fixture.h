// Shared by the graphics tests: the platform heap (checked for leaks after
// every test), owned shapes, and pictures and entries made with the tools'
// shape writer.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gfx/drawtarget.h"
#include "gfx/pixelconv.h"
#include "gfx/shape.h"
#include "platform/memory.h"
#include "platform/wstr.h"
#include "tools/fsh_writer.h"
#include "tools/png_io.h"

namespace gfxtest {

using Bytes = std::vector<std::uint8_t>;

struct Release {
  void operator()(void* s) const { SHAPE_release(s); }
};
using ShapePtr = std::unique_ptr<void, Release>;

inline std::uint8_t* raw(const ShapePtr& s) { return static_cast<std::uint8_t*>(s.get()); }
inline std::uint8_t* raw(void* s) { return static_cast<std::uint8_t*>(s); }
inline const std::uint8_t* raw(const void* s) { return static_cast<const std::uint8_t*>(s); }
inline std::uint32_t le(const void* p, int n) { return BYTES_readLE(p, n); }
inline int widthOf(const void* s) { return static_cast<std::int16_t>(le(raw(s) + 4, 2)); }
inline int heightOf(const void* s) { return static_cast<std::int16_t>(le(raw(s) + 6, 2)); }
inline std::uint32_t flagsOf(const void* s) { return le(raw(s) + 12, 4); }
inline int mipsOf(const void* s) { return static_cast<int>(flagsOf(s) >> 28); }
inline int levelSide(int side, int level) { return (side >> level) < 1 ? 1 : side >> level; }

inline std::uint32_t argb(std::uint32_t a, std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  return a << 24 | r << 16 | g << 8 | b;
}

// A 32-bit shape whose pixel (x, y) is colour(x, y).
inline ShapePtr argbShape(int w, int h, const std::function<std::uint32_t(int, int)>& colour) {
  ShapePtr s(SHAPE_create(w, h, 32, 0, 0, 0, 0, 0));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) SHAPE_setPixel(s.get(), x, y, 0, colour(x, y));
  return s;
}

// Bytes that differ from pixel to pixel, with a fixed seed.
inline std::uint32_t noise(std::uint32_t seed) {
  std::uint32_t x = seed * 2654435761u + 0x9E3779B9u;
  x ^= x >> 15;
  x *= 0x2C1B3C6Du;
  x ^= x >> 12;
  return x;
}

inline tools::RgbaImage picture(int w, int h, const std::function<std::uint32_t(int, int)>& colour) {
  tools::RgbaImage image;
  image.resize(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const std::uint32_t c = colour(x, y);
      std::uint8_t* p = image.at(x, y);
      p[0] = static_cast<std::uint8_t>(c >> 16);
      p[1] = static_cast<std::uint8_t>(c >> 8);
      p[2] = static_cast<std::uint8_t>(c);
      p[3] = static_cast<std::uint8_t>(c >> 24);
    }
  return image;
}

// One-entry archive made by the writer.
inline Bytes archiveOf(const tools::FshEntrySpec& entry, const tools::RgbaImage& image) {
  tools::FshSpec spec;
  spec.entries.push_back(entry);
  Bytes out;
  std::string error;
  EXPECT_TRUE(tools::writeFsh(spec, {image}, &out, &error)) << error;
  return out;
}

inline tools::FshEntrySpec entrySpec(std::uint8_t type, int levels = 1) {
  tools::FshEntrySpec e;
  e.name = "test";
  e.image = "test.png";
  e.type = type;
  e.levels = levels;
  return e;
}

// Shapes alive, counted through the library's allocation hooks.
inline int& liveShapes() {
  static int live = 0;
  return live;
}
inline void* countedAligned(const char* name, std::int32_t size, std::int32_t alignment, std::int32_t offset,
                            std::uint32_t flags) {
  void* p = MEM_allocTagged(name, size, alignment, offset, flags);
  if (p) ++liveShapes();
  return p;
}
inline void* countedPlain(const char* name, std::int32_t size, std::uint32_t flags) {
  void* p = MEM_alloc(name, size, flags);
  if (p) ++liveShapes();
  return p;
}
inline bool countedRelease(void* p) {
  --liveShapes();
  return MEM_free(p);
}
inline void countShapes() { SHAPE_setAllocHooks(countedAligned, countedPlain, countedRelease); }

// Every test runs on a fresh platform heap and must release every shape it
// makes (intermediates included); hooks, the inverse table and the draw
// target are put back.
class ShapeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(MEM_initDefault(), 0);
    liveShapes() = 0;
    countShapes();
  }
  void TearDown() override {
    EXPECT_EQ(liveShapes(), 0) << "shapes were not released";
    SHAPE_setAllocHooks(nullptr, nullptr, nullptr);
    SHAPE_setInverseColourTable(nullptr);
    FONT_setDrawTargetDefaults(0, 0);
    FONT_resetDrawTarget();
    MEM_teardown();
  }
};

}  // namespace gfxtest
