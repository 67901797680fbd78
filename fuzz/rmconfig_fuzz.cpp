// Feeds the render quality files ("cfg_*.ini") to their bounded reader: any
// bytes must leave every key of the family with its declared type.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/config.h"
#include "platform/print.h"
#include "scene/modules/rmconfig.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = [] {
    PRINT_init();
    PRINT_setChannel(PRINT_ALERT, false);
    return true;
  }();
  (void)quiet;
  if (size > 1 << 20) return 0;
  CONFIG_destroy();
  if (!CONFIG_create()) std::abort();
  const int count = RMCONFIG_parseFile(reinterpret_cast<const char*>(data), size, "fuzz.ini");
  if (count < 0) std::abort();
  for (const char* key : {"RMCONFIG_DATA/SKY_RENDER", "RMCONFIG_DATA/SMALLFLAG_ENABLED_PERCENTAGE"})
    if (CONFIG_exists(key) && CONFIG_getType(key) != CONFIG_INT) std::abort();
  for (const char* key : {"RMCONFIG_DATA/PLAYER_LOD_HIGH_NEAR", "RMCONFIG_DATA/PLAYERSHADOW_LOD_LOW_FAR"})
    if (CONFIG_exists(key) && CONFIG_getType(key) != CONFIG_FLOAT) std::abort();
  return 0;
}
