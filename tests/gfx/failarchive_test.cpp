// The built-in fallback archive: its compiled bytes are what the writer makes
// from data-src/gfx/fail.txt today, and it is what the library promises.
#include <fstream>
#include <sstream>

#include "gfx/failarchive.h"
#include "shape_fixture.h"
#include "tools/fileutil.h"

namespace {

using namespace gfxtest;

class FailArchive : public ShapeTest {};

TEST_F(FailArchive, CompiledBytesAreTheWritersOutput) {
  Bytes written;
  std::string error;
  ASSERT_TRUE(tools::buildFsh(KOVA_DATA_SRC "/gfx/fail.txt", &written, &error)) << error;
  const Bytes compiled(SHAPE_failArchive(), SHAPE_failArchive() + SHAPE_failArchiveSize());
  EXPECT_EQ(written, compiled) << "run: kova-data fsh make data-src/gfx/fail.txt src/gfx/failarchive_data.cpp";
  Bytes source;
  ASSERT_TRUE(tools::readFile(KOVA_SOURCE_DIR "/gfx/failarchive_data.cpp", &source, &error)) << error;
  EXPECT_EQ(std::string(source.begin(), source.end()), tools::fshCppSource(written))
      << "run: kova-data fsh make data-src/gfx/fail.txt src/gfx/failarchive_data.cpp";
}

TEST_F(FailArchive, HoldsTheFailShape) {
  const std::uint8_t* a = SHAPE_failArchive();
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a) % 16, 0u);
  EXPECT_EQ(std::memcmp(a, "SHPI", 4), 0);
  EXPECT_EQ(le(a + 4, 4), SHAPE_failArchiveSize());
  EXPECT_EQ(std::memcmp(a + 12, "G354", 4), 0);
  EXPECT_EQ(le(a + 20, 4), 32u);  // the first entry at 32
  const void* fail = SHAPE_failShape();
  ASSERT_EQ(fail, a + 32);
  EXPECT_EQ(raw(fail)[0], SHAPE_RGB565);
  EXPECT_EQ(widthOf(fail), 64);
  EXPECT_EQ(heightOf(fail), 64);
  EXPECT_EQ(mipsOf(fail), 6);
  EXPECT_EQ(le(fail, 4) >> 8, 10944u);
  const auto* bin = static_cast<const char*>(SHAPE_findMetalBin(fail));
  ASSERT_TRUE(bin);
  EXPECT_EQ(le(bin - 12, 2), 64u);
  EXPECT_STREQ(bin, SHAPE_METAL_TEXT);
  EXPECT_STREQ(SHAPE_getName(fail), "failed");
  // Mostly red, with a pattern (the smaller levels blend them).
  for (int level = 0; level <= 1; ++level) {
    const int side = levelSide(64, level);
    int red = 0, other = 0;
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x) (SHAPE_getPixel(fail, x, y, level) == 0xF800 ? red : other) += 1;
    EXPECT_GT(red, other * 2) << level;
    EXPECT_GT(other, 0) << level;
  }
  // A copy does not take the built-in texture.
  ShapePtr copy(SHAPE_duplicate(fail));
  EXPECT_STREQ(static_cast<const char*>(SHAPE_findMetalBin(copy.get())), "VEXL64");
}

}  // namespace
