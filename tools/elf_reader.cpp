/*
 * Turns the bytes of an ELF object into sections, symbols and a map of relocations per patched
 * section, then answers questions about places in them. Parse must succeed first; it reads the
 * section headers, then their names, the symbols and the relocations. The lookups only read those
 * results. To follow a pointer, take its word from Word and its record from RelocationAt, and hand
 * both to Target.
 */
#include "tools/elf_reader.h"

#include <cstring>

#include "tools/elf_writer.h"

namespace tools {

namespace {

std::uint32_t rd16(const std::uint8_t* p) { return p[0] | p[1] << 8; }
// The cast keeps the top byte out of signed arithmetic, where a shift by 24 could reach the sign
// bit.
std::uint32_t rd32(const std::uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// One empty map that outlives the call, so relocations can return a reference for a section that
// has none.
const std::map<std::uint32_t, ElfRelocation>& none() {
  static const std::map<std::uint32_t, ElfRelocation> empty;
  return empty;
}

}  // namespace

bool ElfFile::Parse(const std::vector<std::uint8_t>& bytes, std::string* error) {
  sections_.clear();
  symbols_.clear();
  relocations_.clear();
  const std::uint8_t* b = bytes.data();
  const std::size_t size = bytes.size();
  const auto fail = [&](const std::string& what) {
    *error = what;
    return false;
  };
  // The size test comes first because the header fields below are read without further checks. The
  // literal is in two pieces because E is a hex digit and would join the escape.
  if (size < kElfHeaderSize || std::memcmp(b, "\x7F" "ELF", 4) != 0 || b[4] != 1 || b[5] != 1)
    return fail("not a 32-bit little-endian ELF object");
  const std::uint32_t table = rd32(b + 32), entry = rd16(b + 46), count = rd16(b + 48), names = rd16(b + 50);
  // The sum is taken in 64 bits, so a huge table offset cannot wrap round and pass.
  if (entry != kElfSectionHeaderSize || std::uint64_t{table} + std::uint64_t{count} * entry > size)
    return fail("the section header table does not lie in the file");
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t* h = b + table + i * entry;
    ElfSection s;
    s.type = rd32(h + 4);
    s.offset = rd32(h + 16);
    s.size = rd32(h + 20);
    s.info = rd32(h + 28);
    if (i != 0 && s.type != kElfNull && s.type != kElfNobits) {
      if (std::uint64_t{s.offset} + s.size > size) return fail("section " + std::to_string(i) + " leaves the file");
      s.data = b + s.offset;
    }
    // The string table may follow the sections it names, so the name's offset waits here as
    // decimal text until every header is read.
    s.name = std::to_string(rd32(h));  // replaced by its text below
    sections_.push_back(s);
  }
  const auto textIn = [&](std::uint32_t section, std::uint32_t at) -> std::string {
    if (section >= sections_.size() || !sections_[section].data || at >= sections_[section].size) return {};
    const char* p = reinterpret_cast<const char*>(sections_[section].data + at);
    return std::string(p, strnlen(p, sections_[section].size - at));
  };
  for (ElfSection& s : sections_) s.name = textIn(names, static_cast<std::uint32_t>(std::stoul(s.name)));

  for (std::uint32_t i = 0; i < sections_.size(); ++i) {
    const ElfSection& s = sections_[i];
    if (s.type != kElfSymtab || !s.data) continue;
    const std::uint32_t strings = rd32(b + table + i * entry + 24);
    for (std::uint32_t at = 0; at + kElfSymbolSize <= s.size; at += kElfSymbolSize) {
      const std::uint8_t* p = s.data + at;
      ElfSymbol y;
      y.fullName = textIn(strings, rd32(p));
      y.value = rd32(p + 4);
      y.size = rd32(p + 8);
      y.info = p[12];
      y.other = p[13];
      y.section = rd16(p + 14);
      y.name = y.fullName;
      // For "__Q:::name" the separator is found at 3, so the qualifier is the one character from 2
      // and the name starts at 6. Without a separator the full name stays.
      if (y.fullName.rfind("__", 0) == 0) {
        const std::size_t sep = y.fullName.find(":::", 2);
        if (sep != std::string::npos) {
          y.qualifier = y.fullName.substr(2, sep - 2);
          y.name = y.fullName.substr(sep + 3);
        }
      }
      symbols_.push_back(y);
    }
  }
  for (const ElfSection& s : sections_) {
    if (s.type != kElfRel || !s.data) continue;
    auto& list = relocations_[s.info];
    for (std::uint32_t at = 0; at + kElfRelocationSize <= s.size; at += kElfRelocationSize) {
      const std::uint32_t info = rd32(s.data + at + 4);
      // The info word holds the symbol index above an 8-bit type: 0x502 is symbol 5, type 2. A
      // second record for the same offset replaces the first.
      list[rd32(s.data + at)] = {rd32(s.data + at), info >> 8, info & 0xFF};
    }
  }
  return true;
}

const std::map<std::uint32_t, ElfRelocation>& ElfFile::relocations(std::uint32_t section) const {
  auto it = relocations_.find(section);
  return it == relocations_.end() ? none() : it->second;
}

std::uint32_t ElfFile::Word(std::uint32_t section, std::uint32_t offset) const {
  if (section >= sections_.size()) return 0;
  const ElfSection& s = sections_[section];
  // Testing offset against size first keeps the subtraction from wrapping. In a 10-byte section,
  // offset 7 leaves 3 bytes and gives 0.
  if (!s.data || offset > s.size || s.size - offset < 4) return 0;
  return rd32(s.data + offset);
}

const ElfRelocation* ElfFile::RelocationAt(std::uint32_t section, std::uint32_t offset) const {
  const auto& list = relocations(section);
  auto it = list.find(offset);
  return it == list.end() ? nullptr : &it->second;
}

std::string ElfFile::Text(std::uint32_t section, std::uint32_t offset) const {
  if (section >= sections_.size()) return {};
  const ElfSection& s = sections_[section];
  if (!s.data || offset >= s.size) return {};
  const char* p = reinterpret_cast<const char*>(s.data + offset);
  return std::string(p, strnlen(p, s.size - offset));
}

bool ElfFile::Target(const ElfRelocation& r, std::uint32_t addend, std::uint32_t* section,
                     std::uint32_t* offset) const {
  if (r.symbol >= symbols_.size()) return false;
  const ElfSymbol& y = symbols_[r.symbol];
  // An absolute symbol (other == 1) has a value that is no offset in its section, so it has no
  // target.
  if (!y.defined() || y.other == 1) return false;
  *section = y.section;
  *offset = y.value + addend;
  return true;
}

const ElfSymbol* ElfFile::SymbolAt(std::uint32_t section, std::uint32_t offset) const {
  for (const ElfSymbol& y : symbols_)
    if (y.defined() && !y.isSection() && !y.name.empty() && y.section == section && y.value == offset) return &y;
  return nullptr;
}

// Scans the whole table, which need not be sorted by value. With symbols at 0, 8 and 16, offset 12
// gives the one at 8; among equals the first in the table wins.
const ElfSymbol* ElfFile::SymbolBefore(std::uint32_t section, std::uint32_t offset) const {
  const ElfSymbol* best = nullptr;
  for (const ElfSymbol& y : symbols_)
    if (y.defined() && !y.isSection() && !y.name.empty() && y.section == section && y.value <= offset &&
        (!best || y.value > best->value))
      best = &y;
  return best;
}

}  // namespace tools
