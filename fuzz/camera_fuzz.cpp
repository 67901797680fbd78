// Camera preset files from untrusted bytes: the reader must stay inside the
// file and skip what does not fit; presets that load must evaluate to
// numbers at any focus point.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "present/camera_presets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[size ? size : 1]);
  if (size) std::memcpy(copy.get(), data, size);
  std::vector<CamPreset> presets;
  CAMPRESET_parse(copy.get(), size, "fuzz", &presets, CAM_PRESET_MAX, nullptr);
  if (presets.empty()) return 0;
  CAM_releasePresets();
  CAM_onPresetFileLoaded(copy.get(), static_cast<std::int32_t>(size), "fuzz");
  const float points[3][3] = {{0, 0, 0}, {-5000, 300, 4000}, {1e30f, -1e30f, 0}};
  for (int i = 0; i < CAM_presetCount(); ++i)
    for (const auto& p : points) CAM_evaluatePreset(i, p);
  CAM_releasePresets();
  return 0;
}
