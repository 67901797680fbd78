/*
 * Builds save images in memory, a 92-byte header followed by the stored payload, and renews the
 * checksums of existing ones. Both paths compute two CRCs with the first 16 bytes counted as zero,
 * then store them in those bytes.
 */
#include "tools/save_writer.h"

#include <algorithm>

#include "platform/checksum.h"
#include "platform/pack.h"

namespace tools {

namespace {

// The fields take 32 bytes and the title 60, room for 30 UTF-16 units.
constexpr std::size_t kHeader = 92;

void putLe32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Feeds 16 zeros in place of the first 16 bytes, so the result does not depend on what they hold.
// length must be at least 16.
std::uint16_t crcZeroed(const std::vector<std::uint8_t>& b, std::size_t length) {
  const std::uint8_t zeros[16] = {};
  std::uint16_t crc = CRC_crc16(zeros, 16, CRC_SEED);
  return CRC_crc16(b.data() + 16, length - 16, crc);
}

}  // namespace

// Replaces only the two checksums; the sizes at 8 and 12 stay as they are, and no checksum covers
// them.
bool resealSaveImage(std::vector<std::uint8_t>* image) {
  if (!image || image->size() < kHeader) return false;
  std::vector<std::uint8_t>& b = *image;
  const std::uint16_t imageCrc = crcZeroed(b, b.size());
  const std::uint16_t headerCrc = crcZeroed(b, kHeader);
  putLe32(b, 0, imageCrc);
  putLe32(b, 4, headerCrc);
  return true;
}

std::vector<std::uint8_t> writeSaveImage(const SaveImageSpec& spec) {
  std::vector<std::uint8_t> b(kHeader + spec.stored.size(), 0);
  std::uint32_t payloadSize = static_cast<std::uint32_t>(spec.stored.size());
  // For packed data the header records the unpacked size, unless the spec sets its own.
  if (spec.compressed) payloadSize = PACK_unpackedSize(spec.stored.data(), spec.stored.size());
  if (spec.setPayloadSize) payloadSize = spec.payloadSize;
  const std::uint32_t imageSize = spec.setImageSize ? spec.imageSize : static_cast<std::uint32_t>(b.size());
  putLe32(b, 16, spec.compressed ? 1 : 0);
  putLe32(b, 20, static_cast<std::uint32_t>(spec.id));
  putLe32(b, 24, static_cast<std::uint32_t>(spec.id >> 32));
  putLe32(b, 28, spec.type);
  // At most 29 units are copied, low byte first, so the last unit stays zero and ends the title.
  for (std::size_t i = 0; i < spec.title.size() && i < 29; ++i) {
    b[32 + 2 * i] = static_cast<std::uint8_t>(spec.title[i]);
    b[33 + 2 * i] = static_cast<std::uint8_t>(spec.title[i] >> 8);
  }
  std::copy(spec.stored.begin(), spec.stored.end(), b.begin() + kHeader);
  // The checksums cover the image while its first 16 bytes are zero; the
  // sizes are stored after them.
  const std::uint16_t imageCrc = crcZeroed(b, b.size());
  const std::uint16_t headerCrc = crcZeroed(b, kHeader);
  putLe32(b, 0, imageCrc);
  putLe32(b, 4, headerCrc);
  putLe32(b, 8, imageSize);
  putLe32(b, 12, payloadSize);
  return b;
}

std::vector<std::uint8_t> writeSaveImage(std::uint32_t type, std::uint64_t id, const std::u16string& title,
                                         const std::vector<std::uint8_t>& payload) {
  SaveImageSpec spec;
  spec.type = type;
  spec.id = id;
  spec.title = title;
  spec.stored = payload;
  return writeSaveImage(spec);
}

}  // namespace tools
