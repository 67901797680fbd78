// LZ blocks for the data tools, made with the game's own codec. Both calls
// need the platform heap (MEM_init) for the compressor's work tables.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

// Packs the bytes into one LZ block; false with a message in error when the
// codec cannot (no heap, input of 4 GB or more).
bool packLz(const std::vector<std::uint8_t>& in, std::vector<std::uint8_t>* out, std::string* error);
// Unpacks one LZ block; false with a message when it is not a block this codec
// decodes or it is damaged.
bool unpackLz(const std::vector<std::uint8_t>& in, std::vector<std::uint8_t>* out, std::string* error);

}  // namespace tools
