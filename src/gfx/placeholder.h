// Stand-ins for the graphics library's services that the shell calls, until
// the graphics library exists.
#pragma once

#include <cstdint>

void VEXL_releaseDevice();
std::uint32_t VEXL_statVertices();
std::uint32_t VEXL_statPrimitives();
std::uint32_t VEXL_statDrawCalls();
std::uint32_t VEXL_statVertexShaders();
std::uint32_t VEXL_statPixelShaders();
std::uint32_t VEXL_statStreams();
