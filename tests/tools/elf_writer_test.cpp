/*
 * Builds small ELF objects in memory and reads the bytes back at the fixed offsets of the 32-bit
 * little-endian format, so the writer is held to the standard and not to a reader of its own. A
 * test adds sections and symbols first, then asks for the bytes; the handles returned while
 * building are translated to file positions by the ElfLayout that the write fills. The further
 * tests cover refused input and an image written in two parts.
 */
#include "tools/elf_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace tools;

std::uint32_t rd16(const Bytes& b, std::uint32_t at) { return b[at] | b[at + 1] << 8; }
std::uint32_t rd32(const Bytes& b, std::uint32_t at) {
  // The top byte is cast before its shift: as a promoted int, 0x80 or more moved by 24 would run
  // into the sign bit.
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
std::string textAt(const Bytes& b, std::uint32_t at) { return reinterpret_cast<const char*>(&b[at]); }

TEST(ElfWriter, WritesAStandardRelocatableObject) {
  ElfWriter w;
  int data = w.addSection(".data", Bytes(12, 0));
  int global = w.defineSymbol(qualifiedName("RenderMethod", "Fog"), data, 4);
  // This symbol is added after the global one, yet must come before it in the file, so a handle
  // and a symbol table index differ.
  int local = w.defineSymbol("local", data, 0, 4, kSymObject, kBindLocal);
  int missing = w.undefinedSymbol("missing");
  EXPECT_EQ(w.undefinedSymbol("missing"), missing);
  w.pointTo(data, 8, missing, 0x20);
  // The target is a place in a section, not a named symbol, so the writer brings in a section
  // symbol to carry it.
  w.pointInto(data, 0, data, 4);
  Bytes b;
  ElfLayout l;
  std::string error;
  ASSERT_TRUE(w.write(&b, &error, &l)) << error;

  // The literal is split because E is a hexadecimal digit and would be taken into the \x7F escape.
  EXPECT_EQ(std::memcmp(b.data(),
                        "\x7F"
                        "ELF\x01\x01\x01",
                        7),
            0);
  EXPECT_EQ(rd16(b, 16), 1u);  // relocatable
  EXPECT_EQ(rd32(b, 32), l.sectionHeaders);
  EXPECT_EQ(rd16(b, 46), 40u);
  EXPECT_EQ(rd16(b, 48), l.sectionCount);
  EXPECT_EQ(rd16(b, 50), static_cast<std::uint32_t>(l.shstrtab));
  EXPECT_EQ(l.fileSize, b.size());
  EXPECT_EQ(l.sectionHeaders + l.sectionCount * 40, b.size());

  // Section names and the section headers.
  const std::uint32_t names = l.sectionOffsets[l.shstrtab];
  std::vector<std::string> found;
  for (std::uint32_t i = 0; i < l.sectionCount; ++i) {
    found.push_back(textAt(b, names + rd32(b, l.sectionHeader(i))));
    EXPECT_EQ(rd32(b, l.sectionHeader(i) + 16), l.sectionOffsets[i]);
  }
  EXPECT_EQ(found, (std::vector<std::string>{"", ".data", ".rel.data", ".symtab", ".strtab", ".shstrtab"}));
  EXPECT_EQ(rd32(b, l.sectionHeader(data) + 4), kElfProgbits);
  const int rel = l.relocationSection[data];
  EXPECT_EQ(rd32(b, l.sectionHeader(rel) + 4), kElfRel);
  EXPECT_EQ(rd32(b, l.sectionHeader(rel) + 24), static_cast<std::uint32_t>(l.symtab));  // link
  EXPECT_EQ(rd32(b, l.sectionHeader(rel) + 28), static_cast<std::uint32_t>(data));      // info
  EXPECT_EQ(rd32(b, l.sectionHeader(l.symtab) + 24), static_cast<std::uint32_t>(l.strtab));

  // Locals first: the null symbol, "local", the section symbol, then globals.
  EXPECT_EQ(l.symbolIndex[local], 1u);
  EXPECT_EQ(rd32(b, l.sectionHeader(l.symtab) + 28), 3u);  // the first global
  EXPECT_EQ(l.symbolIndex[global], 3u);
  const std::uint32_t strings = l.sectionOffsets[l.strtab];
  EXPECT_EQ(textAt(b, strings + rd32(b, l.symbol(global))), "__RenderMethod:::Fog");
  EXPECT_EQ(rd32(b, l.symbol(global) + 4), 4u);
  EXPECT_EQ(b[l.symbol(global) + 12], kBindGlobal << 4 | kSymObject);
  EXPECT_EQ(rd16(b, l.symbol(missing) + 14), 0u);

  // Relocations: the addend sits in the word, the record names the symbol.
  const std::uint32_t at = l.sectionOffsets[data];
  EXPECT_EQ(rd32(b, at + 8), 0x20u);
  EXPECT_EQ(rd32(b, at + 0), 4u);
  EXPECT_EQ(rd32(b, l.relocation(data, 0)), 8u);
  EXPECT_EQ(rd32(b, l.relocation(data, 0) + 4), l.symbolIndex[missing] << 8 | kRel32);
  // Records keep the order in which they were added, so the one for offset 0 comes second.
  EXPECT_EQ(rd32(b, l.relocation(data, 1) + 4) >> 8, 2u);  // the section symbol
}

// The builders return no verdict; a mistake shows when write returns false with a text in error.
// For example, a 4-byte relocation at offset 6 of an 8-byte section would end at 10.
TEST(ElfWriter, RefusesWhatTheLoaderWouldRefuse) {
  struct Case {
    const char* what;
    void (*build)(ElfWriter& w);
  } cases[] = {
      {"relocation outside its section",
       [](ElfWriter& w) { w.addRelocation(w.addSection(".d", Bytes(8, 0)), 6, 0, kRel32); }},
      {"relocation of a section without data",
       [](ElfWriter& w) { w.addRelocation(w.addNobits(".bss", 8), 0, 0, kRel32); }},
      {"relocation naming an unknown symbol",
       [](ElfWriter& w) { w.addRelocation(w.addSection(".d", Bytes(8, 0)), 0, 5, kRel32); }},
      {"symbol past its section", [](ElfWriter& w) { w.defineSymbol("s", w.addSection(".d", Bytes(8, 0)), 9); }},
      {"symbol in an unknown section", [](ElfWriter& w) { w.defineSymbol("s", 3, 0); }},
      {"name holding a NUL", [](ElfWriter& w) { w.undefinedSymbol(std::string("a\0b", 3)); }},
  };
  for (const Case& c : cases) {
    ElfWriter w;
    c.build(w);
    Bytes b;
    std::string error;
    EXPECT_FALSE(w.write(&b, &error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
}

TEST(ElfWriter, ASplitImageHasNoSectionAcrossTheSplit) {
  ElfWriter w;
  // The null section takes index 0, so section n is filled with the byte n, which the check of
  // section 3 relies on.
  for (int i = 0; i < 6; ++i) w.addSection(".s" + std::to_string(i), Bytes(30, static_cast<std::uint8_t>(i + 1)));
  w.defineSymbol("x", 1, 0);
  for (std::uint32_t split : {52u, 60u, 100u, 150u, 400u}) {
    Bytes first, second, whole;
    ElfLayout l;
    std::string error;
    ASSERT_TRUE(w.writeSplit(split, &first, &second, &error, &l)) << error;
    // The first part is exactly split bytes long, so joining the parts gives a file whose offsets
    // hold.
    EXPECT_EQ(first.size(), split);
    whole = first;
    whole.insert(whole.end(), second.begin(), second.end());
    for (std::uint32_t s = 1; s < l.sectionCount; ++s) {
      std::uint32_t offset = l.sectionOffsets[s], size = rd32(whole, l.sectionHeader(s) + 20);
      EXPECT_FALSE(offset < split && offset + size > split) << "section " << s << " split " << split;
    }
    EXPECT_FALSE(l.sectionHeaders < split && l.sectionHeaders + l.sectionCount * 40 > split);
    EXPECT_EQ(whole[l.sectionOffsets[3]], 3);
  }
  Bytes first, second;
  std::string error;
  // The 52-byte ELF header cannot be divided, so 51 is refused while 52 works.
  EXPECT_FALSE(w.writeSplit(51, &first, &second, &error));
}

}  // namespace
