// The manager mode's tuning tables from untrusted files: the reader either
// refuses the bytes or gives tables whose every value is a number and whose
// pair rows name move-bonus rows that exist; the lookups then stay inside.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "competitions/ludo_data.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[size ? size : 1]);
  if (size) std::memcpy(copy.get(), data, size);
  LUDO::LudoTables t;
  std::string error;
  if (!LUDO::parseLudoData(copy.get(), size, &t, &error)) return 0;
  if (t.moveRows < 1 || t.moveRows > LUDO::LudoTables::MOVE_ROWS_MAX) __builtin_trap();
  float sum = 0.0f;
  for (const auto& row : t.ageCurve)
    for (float f : row) sum += f;
  for (int a = 0; a < 16; ++a)
    for (int b = 0; b < 16; ++b) {
      const std::int32_t r = t.pairRows[a][b];
      if (r < 0 || r >= t.moveRows) __builtin_trap();
      sum += t.moveBonus[r][(a + b) % LUDO::LudoTables::MOVE_COLUMNS];
    }
  for (int c = 0; c < 16; ++c)
    if (!(t.positionWeights[28][c] > 0.0f)) __builtin_trap();
  if (sum != sum) __builtin_trap();  // a NaN got through
  // The written form reads back to the same tables.
  const std::string again = LUDO::ludoDataBytes(t);
  LUDO::LudoTables back;
  if (!LUDO::parseLudoData(reinterpret_cast<const std::uint8_t*>(again.data()), again.size(), &back, &error) ||
      std::memcmp(&back, &t, sizeof t) != 0)
    __builtin_trap();
  return 0;
}
