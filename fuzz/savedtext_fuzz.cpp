// Saved screen texts from the user's save folder: the reader checks the
// length against the file and the text bound before the check word, and
// never reads past the bytes it was given. Each input is tried as it is and
// again with its check word made to match, so the text's copy is reached.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "frontend/fe_lan.h"
#include "platform/checksum.h"
#include "platform/wstr.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<char> text;
  // An exact copy, so reads past the input's end are caught.
  std::vector<std::uint8_t> bytes(data, data + size);
  if (FELAN_readSavedText(bytes.data(), bytes.size(), &text) &&
      (text.empty() || text.back() != '\0' || text.size() > FELAN_SAVED_TEXT_MAX + 1))
    std::abort();
  if (size >= 8) {
    const std::uint64_t length = BYTES_readLE(bytes.data() + 4, 4);
    const std::size_t covered = length + 8 <= size ? static_cast<std::size_t>(length) : size - 8;
    BYTES_writeLE(bytes.data(), CRC_crc16(bytes.data() + 4, 4 + covered, CRC_SEED), 4);
    const bool taken = FELAN_readSavedText(bytes.data(), bytes.size(), &text);
    // A whole file of a text within the bound is taken, and comes back as written.
    if (taken != (length <= FELAN_SAVED_TEXT_MAX && length + 8 <= size)) std::abort();
    if (taken && std::memcmp(text.data(), bytes.data() + 8, static_cast<std::size_t>(length)) != 0) std::abort();
  }
  return 0;
}
