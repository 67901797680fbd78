// Stand-in for render methods and models until they are built: no method is
// registered, nothing is built; each call is recorded in the call log.
#include "gfx/rendermethod.h"
#include "gfx/viewport.h"
#include "platform/calllog.h"

namespace VEXL {

std::uint32_t RenderMethod::Construct(void*, DynamicLoader*) {
  calllog::record("VEXL::RenderMethod::Construct");
  return 0;
}

void RenderMethod::Destroy(void*) { calllog::record("VEXL::RenderMethod::Destroy"); }

void RenderMethod::BuildRegistered() { calllog::record("VEXL::RenderMethod::BuildRegistered"); }

void RenderMethod::DestroyRegistered() { calllog::record("VEXL::RenderMethod::DestroyRegistered"); }

void Model::Construct(void*, DynamicLoader*) { calllog::record("VEXL::Model::Construct"); }

}  // namespace VEXL
