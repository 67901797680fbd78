// Scene texture pages: settings of the page builder.
#pragma once

#include <cstdint>

void SGRTEX_setDecodeDxt(std::int32_t on);
void SGRTEX_setHalfSize(std::int32_t on);
void SGRTEX_setNo32Bit(std::int32_t on);
std::int32_t SGRTEX_decodeDxt();
std::int32_t SGRTEX_halfSize();
std::int32_t SGRTEX_no32Bit();
void SGRTEX_freeAll();
void SGRTEX_freePool();
