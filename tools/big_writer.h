// Writer of BIG archives, all three kinds, and of the archive index.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

struct BigMember {
  std::string name;
  std::vector<std::uint8_t> bytes;
  // When not negative: the entry points at that earlier member's bytes and
  // adds none of its own (bytes is not written).
  int sameAs = -1;
};

struct BigOptions {
  int kind = 2;   // 1: C0 FB, 2: "BIGF", 3: "BIG" + digit
  int digit = 4;  // kind 3: offset width in bytes (0-9); sizes are min(digit, 4) bytes
  // A trailer closes the directory when trailerLetter is set: the letter, a
  // three-digit number and a 32-bit value.
  char trailerLetter = 0;
  int trailerNumber = 0;
  std::uint32_t trailerValue = 0;
  // Each member starts at a multiple of this (a power of two), zero bytes between.
  std::uint32_t memberAlign = 1;
};

// Parses a kind name: "c0fb" (kind 1), "bigf" (kind 2), "big0" to "big9"
// (kind 3 with that digit). False for anything else.
bool parseBigKind(const std::string& text, BigOptions* options);

// Lays out the members in order after the directory. offsets (when given)
// receives each member's offset. False with a message in error when a name is
// empty or holds a NUL, or an offset, size or count does not fit the kind's
// fields. When the directory's last 8 bytes would read as a trailer (the tail
// of the last entry can look like one, e.g. a name ending in "B100.da") a
// trailer "L000" is added so that the last entry is not lost to the reader.
bool writeBig(const BigOptions& options, const std::vector<BigMember>& members, std::vector<std::uint8_t>* out,
              std::string* error, std::vector<std::uint32_t>* offsets = nullptr);

// One entry of the archive index.
struct FatMember {
  std::string name;  // hashed in lower case
  int archive = 0;   // index into the archive names
  std::uint32_t offset = 0;
  std::uint32_t size = 0;  // the unpacked size when packed
  bool packed = false;
};

// Writes "data/kova.fat": the archive names (file names below the data folder)
// and the entries in the order given. False with a message in error when an
// archive name is empty, there are more than 256 archives or more entries than
// the reader holds, an entry names an unknown archive, a member name appears
// twice, or two different names have the same hash pair (the reader could then
// find only one of them).
bool writeFat(const std::vector<std::string>& archives, const std::vector<FatMember>& entries,
              std::vector<std::uint8_t>* out, std::string* error);

}  // namespace tools
