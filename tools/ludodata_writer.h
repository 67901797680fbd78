// Writer of the manager mode's tuning tables ("ludodata.bin") from their
// readable source (data-src/manager/ludodata.txt): "table <name> <rows>
// <columns>" lines, each followed by its rows of values; '#' comment lines.
// The tables come in the game's fixed order and shapes; the bytes written are
// checked by the game's own reader.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

bool writeLudoData(const std::string& text, std::vector<std::uint8_t>* out, std::string* error);
// The file as source text (what writeLudoData reads back to the same bytes).
bool dumpLudoData(const std::vector<std::uint8_t>& bytes, std::string* text, std::string* error);
// "make IN OUT" | "dump IN".
int ludoDataCommand(const std::vector<std::string>& args);

}  // namespace tools
