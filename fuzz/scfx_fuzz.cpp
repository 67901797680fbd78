// The screen-effect files from untrusted text: any bytes are read line by
// line over the records without a read past the text.
#include <cstdint>
#include <vector>

#include "scene/effects/screenfx.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The text is not NUL-terminated: a copy of exactly its bytes.
  std::vector<char> text(data, data + size);
  RMSCREENFX_reset();
  RMSCREENFX_applyDefaults(3);
  RMSCREENFX_parse(text.data(), text.size());
  return 0;
}
