// Save images for tests, fuzz seeds and the data tool: any header values, the
// stored bytes as given, and both checksums made to match, so that files a
// reader must refuse for their content (not their checksums) can be written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

struct SaveImageSpec {
  std::uint32_t type = 0;
  std::uint64_t id = 1;
  std::u16string title;            // cut to 29 characters
  std::vector<std::uint8_t> stored;  // the bytes after the header
  bool compressed = false;
  // Overrides of the sizes the header states (by default: the real image size,
  // and the stored length for a raw payload or the block's unpacked size).
  bool setPayloadSize = false;
  std::uint32_t payloadSize = 0;
  bool setImageSize = false;
  std::uint32_t imageSize = 0;
};

// The image bytes, checksums computed last (as the game does: over the header
// and image with their first 16 bytes zero).
std::vector<std::uint8_t> writeSaveImage(const SaveImageSpec& spec);
// A raw image of a payload (compressed 0), as the game writes it.
std::vector<std::uint8_t> writeSaveImage(std::uint32_t type, std::uint64_t id, const std::u16string& title,
                                         const std::vector<std::uint8_t>& payload);
// Recomputes both checksums of an image in place (after a test changed bytes);
// false when it is shorter than a header.
bool resealSaveImage(std::vector<std::uint8_t>* image);

}  // namespace tools
