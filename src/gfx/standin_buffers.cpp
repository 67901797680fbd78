// Stand-in for the buffer manager until it is built: it keeps only whether it
// was set up, and records each call in the call log.
#include "gfx/buffers.h"
#include "platform/calllog.h"

namespace VEXL {

namespace {
bool g_initialised = false;
}

void BufferManager::Init(std::uint32_t vertexSlots, std::uint32_t indexSlots) {
  calllog::recordf("VEXL::BufferManager::Init %u %u", static_cast<unsigned>(vertexSlots),
                   static_cast<unsigned>(indexSlots));
  g_initialised = true;
}

void BufferManager::Shutdown() {
  calllog::record("VEXL::BufferManager::Shutdown");
  g_initialised = false;
}

bool BufferManager::IsInitialised() { return g_initialised; }

void ReleaseDeviceBuffers() { calllog::record("VEXL::ReleaseDeviceBuffers"); }
void RestoreDeviceBuffers() { calllog::record("VEXL::RestoreDeviceBuffers"); }
void ReleaseShaders() { calllog::record("VEXL::ReleaseShaders"); }
void RestoreShaders() { calllog::record("VEXL::RestoreShaders"); }

}  // namespace VEXL
