/*
 * Sends a small image through encodePng and decodePng in memory and compares every byte, then
 * checks that both calls refuse damaged or inconsistent input.
 */
#include "tools/png_io.h"

#include <gtest/gtest.h>

namespace {

TEST(PngIo, AnImageRoundTripsPixelForPixel) {
  tools::RgbaImage image;
  image.resize(7, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 7; ++x) {
      std::uint8_t* p = image.at(x, y);
      // Each channel follows its own pattern, so swapped channels, rows or columns would show. The
      // largest products, 180 and 160, still fit a byte.
      p[0] = static_cast<std::uint8_t>(x * 30);
      p[1] = static_cast<std::uint8_t>(y * 80);
      p[2] = static_cast<std::uint8_t>(x ^ y);
      p[3] = static_cast<std::uint8_t>(255 - x);
    }
  std::vector<std::uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(tools::encodePng(image, &bytes, &error)) << error;
  tools::RgbaImage back;
  ASSERT_TRUE(tools::decodePng(bytes, &back, &error)) << error;
  EXPECT_EQ(back.width, 7);
  EXPECT_EQ(back.height, 3);
  EXPECT_EQ(back.pixels, image.pixels);
}

TEST(PngIo, DamagedFilesAndBadImagesAreRefusedWithAMessage) {
  tools::RgbaImage image;
  image.resize(16, 16);
  std::vector<std::uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(tools::encodePng(image, &bytes, &error));
  tools::RgbaImage back;
  // The cuts leave nothing, part of the 8-byte signature, part of the header chunk, and a file
  // without its 12-byte end chunk and the byte before it.
  for (std::size_t cut : {std::size_t{0}, std::size_t{7}, std::size_t{30}, bytes.size() - 13}) {
    std::vector<std::uint8_t> part(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
    error.clear();
    EXPECT_FALSE(tools::decodePng(part, &back, &error)) << cut;
    EXPECT_FALSE(error.empty());
  }
  tools::RgbaImage wrong;
  wrong.width = 4;
  wrong.height = 4;
  // 4 by 4 pixels at four bytes each need 64 bytes, not 10.
  wrong.pixels.resize(10);
  EXPECT_FALSE(tools::encodePng(wrong, &bytes, &error));
  EXPECT_FALSE(tools::encodePng(tools::RgbaImage{}, &bytes, &error));
}

}  // namespace
