// Whole-file reading and writing for the data tools.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

// Reads the whole file; false with a message in error when it cannot.
bool readFile(const std::string& path, std::vector<std::uint8_t>* bytes, std::string* error);
// Writes the bytes, creating missing parent folders; false with a message in
// error when it cannot. The file is written beside its final name and renamed
// over it, so a failed write never leaves a half-written file behind.
bool writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes, std::string* error);

}  // namespace tools
