// Writer of 32-bit little-endian ELF relocatable objects (ET_REL) that hold
// data, laid out as the object loader (platform/objload.h) reads them: data
// sections, ".symtab", ".strtab", one ".rel" section per section that has
// relocations, ".shstrtab", and the section header table last.
//
// Symbols are handles returned by the define/undefined calls; the writer puts
// the local symbols first in the table, as ELF wants, and ElfLayout tells the
// final index of each handle. Absolute symbols carry "other" = 1 in a real
// section, which is how the loader knows them. Relocations are REL (the addend
// is the word in place): pointTo writes the addend and adds the relocation.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

// Section types.
constexpr std::uint32_t kElfNull = 0;
constexpr std::uint32_t kElfProgbits = 1;
constexpr std::uint32_t kElfSymtab = 2;
constexpr std::uint32_t kElfStrtab = 3;
constexpr std::uint32_t kElfRela = 4;
constexpr std::uint32_t kElfHash = 5;
constexpr std::uint32_t kElfNobits = 8;
constexpr std::uint32_t kElfRel = 9;

// Relocation types the loader knows.
constexpr std::uint32_t kRelNone = 0;
constexpr std::uint32_t kRel16 = 1;
constexpr std::uint32_t kRel32 = 2;  // word += A
constexpr std::uint32_t kRelRel32 = 3;
constexpr std::uint32_t kRelJump26 = 4;  // 26-bit word index
constexpr std::uint32_t kRelHigh16 = 5;  // low half += A >> 16
constexpr std::uint32_t kRelLow16 = 6;   // low half += A
constexpr std::uint32_t kRelGpRel16 = 7;
constexpr std::uint32_t kRelLiteral = 8;
constexpr std::uint32_t kRelGot16 = 9;
constexpr std::uint32_t kRelGpRel32 = 12;

// Symbol types and bindings.
constexpr std::uint8_t kSymNoType = 0;
constexpr std::uint8_t kSymObject = 1;
constexpr std::uint8_t kSymFunc = 2;
constexpr std::uint8_t kSymSection = 3;
constexpr std::uint8_t kSymFile = 4;
constexpr std::uint8_t kBindLocal = 0;
constexpr std::uint8_t kBindGlobal = 1;

constexpr std::uint32_t kElfHeaderSize = 52;
constexpr std::uint32_t kElfSectionHeaderSize = 40;
constexpr std::uint32_t kElfSymbolSize = 16;
constexpr std::uint32_t kElfRelocationSize = 8;

// "__" + qualifier + ":::" + name.
std::string qualifiedName(const std::string& qualifier, const std::string& name);

// Where write put things, for tests that look at or damage the bytes.
struct ElfLayout {
  std::uint32_t fileSize = 0;
  std::uint32_t sectionHeaders = 0;           // file offset of the section header table
  std::uint32_t sectionCount = 0;             // with the null section 0
  std::vector<std::uint32_t> sectionOffsets;  // file offset of each section's data, by index
  std::vector<std::string> sectionNames;      // by index
  std::vector<std::uint32_t> symbolIndex;     // table index of each symbol handle
  std::vector<int> relocationSection;         // by section index: its ".rel" section, or -1
  int symtab = -1;
  int strtab = -1;
  int shstrtab = -1;
  // File offset of a section header / symbol / relocation record.
  std::uint32_t sectionHeader(int section) const { return sectionHeaders + section * kElfSectionHeaderSize; }
  std::uint32_t symbol(int handle) const { return sectionOffsets[symtab] + symbolIndex[handle] * kElfSymbolSize; }
  std::uint32_t relocation(int section, int n) const {
    return sectionOffsets[relocationSection[section]] + n * kElfRelocationSize;
  }
};

class ElfWriter {
 public:
  // Adds a section and returns its index: 1, 2, ... in the order of the calls.
  int addSection(const std::string& name, std::vector<std::uint8_t> bytes, std::uint32_t type = kElfProgbits,
                 std::uint32_t alignment = 4);
  // A section that takes no file space (type 8) of the given size.
  int addNobits(const std::string& name, std::uint32_t size);
  std::vector<std::uint8_t>& bytes(int section) { return sections_[section - 1].bytes; }

  // Symbol handles are 1, 2, ...; handle 0 is the null symbol.
  int defineSymbol(const std::string& name, int section, std::uint32_t value, std::uint32_t size = 0,
                   std::uint8_t type = kSymObject, std::uint8_t binding = kBindGlobal);
  int defineAbsolute(const std::string& name, std::uint32_t value);
  // An undefined symbol; one handle per name.
  int undefinedSymbol(const std::string& name);
  // The section's own local symbol (value 0); one per section.
  int sectionSymbol(int section);
  // Sets the raw "other" byte of a symbol.
  void setOther(int symbol, std::uint8_t other);

  // A relocation record as it stands (the word in place is left alone).
  void addRelocation(int section, std::uint32_t offset, int symbol, std::uint32_t type);
  // The 32-bit word at offset becomes the address of symbol + addend.
  void pointTo(int section, std::uint32_t offset, int symbol, std::uint32_t addend = 0);
  // The 32-bit word at offset becomes the address of targetOffset in targetSection.
  void pointInto(int section, std::uint32_t offset, int targetSection, std::uint32_t targetOffset);

  // One image. False with a message when a handle, section, name, value or
  // relocation does not fit (names holding NUL, a relocation whose 4 bytes
  // leave its section, a symbol past its section's end).
  bool write(std::vector<std::uint8_t>* out, std::string* error, ElfLayout* layout = nullptr) const;
  // The image in two blocks: first holds file offsets [0, splitSize) (padded to
  // splitSize), second the rest. No section and not the section header table
  // straddles the split; the 52-byte header must fit below it.
  bool writeSplit(std::uint32_t splitSize, std::vector<std::uint8_t>* first, std::vector<std::uint8_t>* second,
                  std::string* error, ElfLayout* layout = nullptr) const;

 private:
  struct Section {
    std::string name;
    std::uint32_t type;
    std::uint32_t alignment;
    std::uint32_t size;  // the data size, or the size of a type-8 section
    std::vector<std::uint8_t> bytes;
    int symbol = 0;  // its section symbol, once made
  };
  struct Symbol {
    std::string name;
    std::uint32_t value;
    std::uint32_t size;
    std::uint8_t type;
    std::uint8_t binding;
    std::uint8_t other;
    int section;  // 0: undefined
  };
  struct Relocation {
    int section;
    std::uint32_t offset;
    int symbol;
    std::uint32_t type;
  };

  bool layOut(std::uint32_t splitSize, std::vector<std::uint8_t>* out, std::string* error, ElfLayout* layout) const;

  std::vector<Section> sections_;
  std::vector<Symbol> symbols_;  // handle h is symbols_[h - 1]
  std::vector<Relocation> relocations_;
};

}  // namespace tools
