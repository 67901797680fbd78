/*
 * Answers these graphics calls without any drawing: the device release only logs its name, and the
 * statistics all read zero.
 */
#include "gfx/placeholder.h"

#include "platform/calllog.h"

void VEXL_releaseDevice() { calllog::record("VEXL_releaseDevice"); }
std::uint32_t VEXL_statVertices() { return 0; }
std::uint32_t VEXL_statPrimitives() { return 0; }
std::uint32_t VEXL_statDrawCalls() { return 0; }
std::uint32_t VEXL_statVertexShaders() { return 0; }
std::uint32_t VEXL_statPixelShaders() { return 0; }
std::uint32_t VEXL_statStreams() { return 0; }
