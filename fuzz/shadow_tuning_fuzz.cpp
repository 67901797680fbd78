// Feeds the shadow tuning text ("shad_%i.shd") to its parser: any bytes must
// end in a tuning whose counts stay within the four lights.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/print.h"
#include "scene/modules/shadow.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = [] {
    PRINT_setDevice(PRINT_DEVICE_CONSOLE, false);
    return true;
  }();
  (void)quiet;
  ShadowTuning tuning;
  SHADOW_parseTuning(reinterpret_cast<const char*>(data), size, &tuning);
  for (std::int32_t count : {tuning.hardCount, tuning.softCount})
    if (count < 0 || count > SHADOW_LIGHTS) std::abort();
  return 0;
}
