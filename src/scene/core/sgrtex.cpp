#include "scene/core/sgrtex.h"

namespace {
std::int32_t g_decodeDxt = 1, g_halfSize = 0, g_no32Bit = 0;
}  // namespace

void SGRTEX_setDecodeDxt(std::int32_t on) { g_decodeDxt = on; }
void SGRTEX_setHalfSize(std::int32_t on) { g_halfSize = on; }
void SGRTEX_setNo32Bit(std::int32_t on) { g_no32Bit = on; }
std::int32_t SGRTEX_decodeDxt() { return g_decodeDxt; }
std::int32_t SGRTEX_halfSize() { return g_halfSize; }
std::int32_t SGRTEX_no32Bit() { return g_no32Bit; }
void SGRTEX_freeAll() {}
void SGRTEX_freePool() { SGRTEX_freeAll(); }
