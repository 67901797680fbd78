// Save files from the user's folders: the image checks, the unpacking of raw
// and packed payloads, and the readers of the payloads (profile records,
// roster sections, link texts) stay inside their buffers. Each input is tried
// as it is and again with both checksums made to match, so that the checks
// behind them are reached.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "db/profiles.h"
#include "db/savefile.h"
#include "platform/checksum.h"
#include "platform/memory.h"

namespace {

// Tables that take any image of their own length bound.
void* openTable(const char* name) { return const_cast<char*>(name); }
std::uint32_t imageSize(void*, bool) { return 64; }
bool dumpImage(void*, void* destination, std::uint32_t capacity) {
  std::memset(destination, 0, capacity < 64 ? capacity : 64);
  return capacity >= 64;
}
bool restoreImage(void*, const void* source, std::uint32_t length) {
  // Touch every byte the reader handed over.
  const auto* bytes = static_cast<const std::uint8_t*>(source);
  std::uint32_t sum = 0;
  for (std::uint32_t i = 0; i < length; ++i) sum += bytes[i];
  return sum != 0xFFFFFFFFu;
}

void putLe32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void reseal(std::vector<std::uint8_t>& b) {
  const std::uint8_t zeros[16] = {};
  std::uint16_t image = CRC_crc16(b.data() + 16, b.size() - 16, CRC_crc16(zeros, 16, CRC_SEED));
  std::uint16_t header = CRC_crc16(b.data() + 16, GUI::SAVE_HEADER_SIZE - 16, CRC_crc16(zeros, 16, CRC_SEED));
  putLe32(b.data(), image);
  putLe32(b.data() + 4, header);
}

void readPayload(const std::uint8_t* payload, const GUI::SaveHeader& h) {
  switch (h.fileType) {
    case GUI::SAVE_PROFILE: {
      static GUI::Profile profile;
      profile.parse(payload, h.payloadSize);
      std::uint8_t record[GUI::PROFILE_RECORD_SIZE];
      profile.store(record);
      break;
    }
    case GUI::SAVE_ROSTER:
      GUI::SAVE_readRosterPayload(payload, h.payloadSize);
      break;
    default:
      break;
  }
}

void tryImage(const std::vector<std::uint8_t>& image) {
  GUI::SaveHeader h;
  GUI::SaveImageStatus status;
  std::uint8_t* payload = GUI::SAVE_unpackImage(image.data(), image.size(), &h, &status);
  if ((payload != nullptr) != (status == GUI::SaveImageStatus::Ok)) std::abort();
  if (!payload) return;
  if (h.title[GUI::SAVE_TITLE_MAX] != 0) std::abort();
  readPayload(payload, h);
  MEM_free(payload);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static bool ready = [] {
    if (MEM_initDefault() == 0) return false;
    static const GUI::SaveTableAccess access{openTable, imageSize, dumpImage, restoreImage};
    GUI::SAVE_setTableAccess(&access);
    return true;
  }();
  if (!ready) std::abort();
  std::vector<std::uint8_t> image(data, data + size);
  tryImage(image);
  if (image.size() >= GUI::SAVE_HEADER_SIZE) {
    reseal(image);
    if (!GUI::SAVE_checkHeader(image.data())) std::abort();
    tryImage(image);
  }
  // The input's first bytes as a file name.
  char name[64];
  const std::size_t n = size < sizeof name - 1 ? size : sizeof name - 1;
  std::memcpy(name, data, n);
  name[n] = 0;
  std::int32_t number = 0;
  const std::int32_t type = GUI::SAVE_typeOfName(name, &number, true);
  if (type < -1 || type >= GUI::SAVE_TYPE_COUNT || number < -1 || number >= GUI::SAVE_NUMBERS) std::abort();
  return 0;
}
