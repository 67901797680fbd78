// Random chunks through the speech decoder's stream source unit: one or two
// channels (plain or marked bit stream), chunks with and without the
// continuation mark, each an exact-size copy so a read past it is seen. The
// decoder never delivers more than asked, and its bit reader stops at each
// chunk's end.
#include "snd_fuzz_core.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  sndfuzz::runStream(4, data, size);
  return 0;
}
