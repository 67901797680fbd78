// Writer of the crowd excitement table "c_excite.bin" (8-byte records, read
// by src/present/crowd_excite.cpp) from a readable source.
//
// The source (data-src/present/excite.txt) holds one envelope a line, '#'
// starting a comment:
//   <event id> <level> <duration> <rise> <fall> <add|mul> [seconds]
// The level is a factor 0.00 to 2.55 (stored in hundredths); duration, rise
// and fall count ticks, or seconds (units of 60 ticks) with "seconds"; each
// of them 0 to 255.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

bool writeExciteTable(const std::string& text, std::vector<std::uint8_t>* out, std::string* error);

}  // namespace tools
