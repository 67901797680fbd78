// Stand-in for the texture records' object constructors and render targets
// until texture records are built: no record is made; each call is recorded
// in the call log.
#include "gfx/tar.h"
#include "platform/calllog.h"

namespace VEXL {

void TAR_releaseRenderTargets() { calllog::record("VEXL::TAR_releaseRenderTargets"); }
void TAR_recreateRenderTargets() { calllog::record("VEXL::TAR_recreateRenderTargets"); }

}  // namespace VEXL

namespace Constructors {

void TARConstructor(void*, DynamicLoader*) { calllog::record("Constructors::TARConstructor"); }
void TARDestructor(void*) { calllog::record("Constructors::TARDestructor"); }

void* RuntimeAllocTARConstructor(const char*, DynamicLoader*, std::uint32_t* count, std::uint8_t*) {
  calllog::record("Constructors::RuntimeAllocTARConstructor");
  if (count) *count = 0;
  return nullptr;
}

void RuntimeAllocTARDestructor(void*, std::uint32_t) { calllog::record("Constructors::RuntimeAllocTARDestructor"); }

}  // namespace Constructors
