// Stand-ins for the animation set-up and shutdown that the shell calls, until
// the animation system exists. The archive may be null (no "moai.viv" yet).
#pragma once

#include <cstdint>

namespace Animation {

void InitAnimationData(const void* archive, std::uint32_t allocFlags);
void ShutdownAnimationData();
void DestroyAnimationSet();

}  // namespace Animation
