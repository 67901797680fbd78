// PNG images for the data tools: 8-bit RGBA in memory, rows top first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // width * height * 4 bytes, R G B A

  void resize(int w, int h) {
    width = w;
    height = h;
    pixels.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4u, 0);
  }
  std::uint8_t* at(int x, int y) {
    return &pixels[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4u];
  }
  const std::uint8_t* at(int x, int y) const {
    return &pixels[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4u];
  }
};

// Encodes the image as a PNG file image; false with a message when the image
// is empty or its pixel buffer does not match its size.
bool encodePng(const RgbaImage& image, std::vector<std::uint8_t>* out, std::string* error);
// Decodes a PNG of any colour type and depth into 8-bit RGBA; false with a
// message for anything that is not a whole, valid PNG.
bool decodePng(const std::vector<std::uint8_t>& bytes, RgbaImage* image, std::string* error);

bool writePng(const std::string& path, const RgbaImage& image, std::string* error);
bool readPng(const std::string& path, RgbaImage* image, std::string* error);

}  // namespace tools
