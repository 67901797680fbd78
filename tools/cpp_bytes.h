// The C++ file that compiles a block of bytes into a library: a comment, an
// include, a 16-byte-aligned writable array and two accessors.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace tools {

inline std::string cppByteArraySource(const std::string& comment, const std::string& include,
                                      const std::string& dataFunction, const std::string& sizeFunction,
                                      const std::vector<std::uint8_t>& bytes) {
  std::string s = comment;
  s += "#include \"" + include + "\"\n\nnamespace {\n\n";
  s += "alignas(16) std::uint8_t g_archive[" + std::to_string(bytes.size()) + "] = {\n";
  char word[8];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i % 16 == 0) s += "   ";
    std::snprintf(word, sizeof word, " 0x%02x,", bytes[i]);
    s += word;
    if (i % 16 == 15 || i + 1 == bytes.size()) s += "\n";
  }
  s += "};\n\n}  // namespace\n\n";
  s += "std::uint8_t* " + dataFunction + "() { return g_archive; }\n\n";
  s += "std::size_t " + sizeFunction + "() { return sizeof g_archive; }\n";
  return s;
}

}  // namespace tools
