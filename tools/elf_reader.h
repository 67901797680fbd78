// Reader of the 32-bit little-endian ELF relocatable objects that
// tools/elf_writer.h writes (and the object loader reads): sections, symbols
// with their qualifiers, and the REL relocations of each section, without
// relocating anything. Every offset and count is checked against the file.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tools {

struct ElfSection {
  std::string name;
  std::uint32_t type = 0;
  std::uint32_t offset = 0;
  std::uint32_t size = 0;
  std::uint32_t info = 0;
  const std::uint8_t* data = nullptr;  // null for sections without bytes
};

struct ElfSymbol {
  std::string name;       // the short name ("__Q:::name" gives "name")
  std::string qualifier;  // "Q", or empty
  std::string fullName;
  std::uint32_t value = 0;
  std::uint32_t size = 0;
  std::uint32_t section = 0;  // 0: undefined
  std::uint8_t info = 0;
  std::uint8_t other = 0;
  bool defined() const { return section != 0; }
  bool isSection() const { return (info & 0xF) == 3; }
};

struct ElfRelocation {
  std::uint32_t offset = 0;
  std::uint32_t symbol = 0;
  std::uint32_t type = 0;
};

class ElfFile {
 public:
  // Parses the bytes (kept by reference: they must outlive the reader).
  bool Parse(const std::vector<std::uint8_t>& bytes, std::string* error);

  const std::vector<ElfSection>& sections() const { return sections_; }
  const std::vector<ElfSymbol>& symbols() const { return symbols_; }
  // The relocations of a section by the offset they patch.
  const std::map<std::uint32_t, ElfRelocation>& relocations(std::uint32_t section) const;

  // The 32-bit word at an offset of a section (0 outside it).
  std::uint32_t Word(std::uint32_t section, std::uint32_t offset) const;
  // Whether a word is patched, and the symbol it names (with the addend in
  // place as the word).
  const ElfRelocation* RelocationAt(std::uint32_t section, std::uint32_t offset) const;
  // The text at an offset of a section, up to its NUL (empty outside it).
  std::string Text(std::uint32_t section, std::uint32_t offset) const;
  // Where a relocated word points: the target section and offset (for a
  // section symbol or a defined symbol). False for undefined symbols.
  bool Target(const ElfRelocation& r, std::uint32_t addend, std::uint32_t* section, std::uint32_t* offset) const;
  // The defined, named symbol at exactly that place, or null.
  const ElfSymbol* SymbolAt(std::uint32_t section, std::uint32_t offset) const;
  // The defined, named symbol at or before that place in the section, or null.
  const ElfSymbol* SymbolBefore(std::uint32_t section, std::uint32_t offset) const;

 private:
  std::vector<ElfSection> sections_;
  std::vector<ElfSymbol> symbols_;
  std::map<std::uint32_t, std::map<std::uint32_t, ElfRelocation>> relocations_;
};

}  // namespace tools
