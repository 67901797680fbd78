// The lighting files over arbitrary text: the first byte picks the irradiance
// reader or the direct-light reader (which goes through the configuration
// store); the results must stay within their records and, for a whole
// irradiance file, carry the grid's fixed bounds.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/config.h"
#include "platform/print.h"
#include "scene/modules/lighting.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = [] {
    PRINT_init();
    PRINT_setChannel(PRINT_ALERT, false);
    return true;
  }();
  (void)quiet;
  if (size < 1 || size > 1 << 20) return 0;
  const char* text = reinterpret_cast<const char*>(data + 1);
  const std::size_t length = size - 1;
  if ((data[0] & 1) == 0) {
    LightingIrradiance irr = LIGHTING_defaultIrradiance();
    if (LIGHTING_parseIrradiance(text, length, &irr) && (irr.x0 != -2000.0f || irr.z2 != 3400.0f)) std::abort();
  } else {
    CONFIG_destroy();
    if (!CONFIG_create()) std::abort();
    LightingLightSets sets = LIGHTING_defaultLightSets();
    LIGHTING_parseDirectLights(text, length, &sets);
    for (const auto& set : sets.direction)
      for (const auto& d : set) {
        const float l = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        if (!(std::fabs(l - 1.0f) < 1e-3f)) std::abort();
      }
  }
  return 0;
}
