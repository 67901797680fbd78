/*
 * Each set-up and shutdown call here just records its own name in the call log, ignoring any
 * arguments.
 */
#include "anim/placeholder.h"

#include "shell/calllog.h"

namespace Animation {

void InitAnimationData(const void*, std::uint32_t) { calllog::record("Animation::InitAnimationData"); }
void ShutdownAnimationData() { calllog::record("Animation::ShutdownAnimationData"); }
void DestroyAnimationSet() { calllog::record("Animation::DestroyAnimationSet"); }

}  // namespace Animation
