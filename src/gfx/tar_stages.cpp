/*
 * Holds the last texture and sampler state per stage, and marks it unknown either for all stages
 * at once or for one stage's texture.
 */
#include "gfx/tar.h"

namespace VEXL {

namespace {
constexpr TARStageCache kUnknown{nullptr, -1, -1, -1, -1, -1, -1, 0.0f};
}

TARStageCache TAR::gStageCache[TAR::kStages] = {kUnknown, kUnknown, kUnknown, kUnknown,
                                                kUnknown, kUnknown, kUnknown, kUnknown};

void TAR::ResetStageCaches() {
  for (TARStageCache& c : gStageCache) c = kUnknown;
}

void TAR::ForgetStageTexture(std::uint32_t stage) {
  // Out-of-range stages are ignored.
  if (stage < kStages) gStageCache[stage].texture = nullptr;
}

}  // namespace VEXL
