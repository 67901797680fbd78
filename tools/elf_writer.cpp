/*
 * Collects sections, symbols and relocations in memory and lays them out as one ELF image, whole
 * or cut in two. The add and define calls hand out indices and handles counted from 1, and pointTo
 * also writes into section bytes. Those calls check little: layOut, behind both write and
 * writeSplit, validates everything, renumbers the symbols, builds the tables and places each
 * piece. It changes nothing in the writer, so an image can be written again or after further
 * additions.
 */
#include "tools/elf_writer.h"

#include <cstring>
#include <map>

namespace tools {
namespace {

using Bytes = std::vector<std::uint8_t>;

void put16(Bytes& b, std::uint32_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

void put32(Bytes& b, std::uint32_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Grows the buffer first, because put32 writes only into bytes that already exist.
void append32(Bytes& b, std::uint32_t v) {
  b.resize(b.size() + 4);
  put32(b, static_cast<std::uint32_t>(b.size() - 4), v);
}

// A string table: a leading NUL, each distinct text once.
class StringTable {
 public:
  StringTable() : bytes_(1, 0) {}
  // Returns the offset of the text: in a new table "ab" gets 1 and a following "c" gets 4. Asking
  // again gives the same offset, so layOut also uses this as a lookup. Offset 0 is the leading NUL
  // and serves as the empty name.
  std::uint32_t add(const std::string& text) {
    if (text.empty()) return 0;
    auto it = offsets_.find(text);
    if (it != offsets_.end()) return it->second;
    auto at = static_cast<std::uint32_t>(bytes_.size());
    bytes_.insert(bytes_.end(), text.begin(), text.end());
    bytes_.push_back(0);
    offsets_[text] = at;
    return at;
  }
  const Bytes& bytes() const { return bytes_; }

 private:
  Bytes bytes_;
  std::map<std::string, std::uint32_t> offsets_;
};

// One section as it goes into the file.
struct OutSection {
  std::string name;
  std::uint32_t type = 0;
  std::uint32_t alignment = 1;
  // Kept apart from bytes because a kElfNobits section has a size but no bytes in the file.
  std::uint32_t size = 0;
  std::uint32_t link = 0;
  std::uint32_t info = 0;
  std::uint32_t entrySize = 0;
  std::uint32_t flags = 0;
  Bytes bytes;
};

constexpr std::uint32_t kFlagWrite = 1;
constexpr std::uint32_t kFlagAlloc = 2;

// Names end at a NUL in the string tables, so one inside a name would cut it short for readers.
bool validName(const std::string& s) { return s.find('\0') == std::string::npos; }

}  // namespace

std::string qualifiedName(const std::string& qualifier, const std::string& name) {
  return "__" + qualifier + ":::" + name;
}

int ElfWriter::addSection(const std::string& name, std::vector<std::uint8_t> bytes, std::uint32_t type,
                          std::uint32_t alignment) {
  Section s;
  s.name = name;
  s.type = type;
  s.alignment = alignment ? alignment : 1;
  s.size = static_cast<std::uint32_t>(bytes.size());
  s.bytes = std::move(bytes);
  sections_.push_back(std::move(s));
  // The count after the push is the index, since index 0 belongs to the null section.
  return static_cast<int>(sections_.size());
}

int ElfWriter::addNobits(const std::string& name, std::uint32_t size) {
  int index = addSection(name, {}, kElfNobits, 4);
  sections_[index - 1].size = size;
  return index;
}

// The section and value are not checked here; layOut refuses a section that is still unknown or a
// value past its end.
int ElfWriter::defineSymbol(const std::string& name, int section, std::uint32_t value, std::uint32_t size,
                            std::uint8_t type, std::uint8_t binding) {
  symbols_.push_back(Symbol{name, value, size, type, binding, 0, section});
  return static_cast<int>(symbols_.size());
}

int ElfWriter::defineAbsolute(const std::string& name, std::uint32_t value) {
  // The loader knows an absolute symbol by "other" = 1; its section index must
  // still name a section for the symbol to count as defined.
  symbols_.push_back(Symbol{name, value, 0, kSymObject, kBindGlobal, 1, -1});
  return static_cast<int>(symbols_.size());
}

// Only an undefined symbol of that name is reused; a defined one with the same name keeps its own
// handle.
int ElfWriter::undefinedSymbol(const std::string& name) {
  for (std::size_t i = 0; i < symbols_.size(); ++i) {
    if (symbols_[i].section == 0 && symbols_[i].name == name) return static_cast<int>(i + 1);
  }
  symbols_.push_back(Symbol{name, 0, 0, kSymNoType, kBindGlobal, 0, 0});
  return static_cast<int>(symbols_.size());
}

int ElfWriter::sectionSymbol(int section) {
  // An index outside the list has no Section to remember the handle in, so each such call makes a
  // new symbol.
  if (section < 1 || section > static_cast<int>(sections_.size()))
    return defineSymbol("", section, 0, 0, kSymSection, kBindLocal);
  Section& s = sections_[section - 1];
  // Handles start at 1, so 0 means not made yet. The reference s stays valid because defineSymbol
  // grows symbols_, not sections_.
  if (!s.symbol) s.symbol = defineSymbol("", section, 0, 0, kSymSection, kBindLocal);
  return s.symbol;
}

void ElfWriter::setOther(int symbol, std::uint8_t other) {
  if (symbol >= 1 && symbol <= static_cast<int>(symbols_.size())) symbols_[symbol - 1].other = other;
}

void ElfWriter::addRelocation(int section, std::uint32_t offset, int symbol, std::uint32_t type) {
  relocations_.push_back(Relocation{section, offset, symbol, type});
}

// REL records have no addend field, so the addend goes into the word itself. When the word does
// not fit in the section nothing is written, but the relocation is still recorded and makes layOut
// fail.
void ElfWriter::pointTo(int section, std::uint32_t offset, int symbol, std::uint32_t addend) {
  if (section >= 1 && section <= static_cast<int>(sections_.size())) {
    Bytes& b = sections_[section - 1].bytes;
    if (sections_[section - 1].type != kElfNobits && offset <= b.size() && b.size() - offset >= 4) {
      put32(b, offset, addend);
    }
  }
  addRelocation(section, offset, symbol, kRel32);
}

// A section symbol has value 0, so the target offset alone serves as the addend.
void ElfWriter::pointInto(int section, std::uint32_t offset, int targetSection, std::uint32_t targetOffset) {
  pointTo(section, offset, sectionSymbol(targetSection), targetOffset);
}

bool ElfWriter::write(std::vector<std::uint8_t>* out, std::string* error, ElfLayout* layout) const {
  return layOut(0, out, error, layout);
}

bool ElfWriter::writeSplit(std::uint32_t splitSize, std::vector<std::uint8_t>* first, std::vector<std::uint8_t>* second,
                           std::string* error, ElfLayout* layout) const {
  // The header always sits at offset 0 and cannot be moved past the split.
  if (splitSize < kElfHeaderSize) {
    if (error) *error = "the split lies inside the ELF header";
    return false;
  }
  Bytes whole;
  if (!layOut(splitSize, &whole, error, layout)) return false;
  // An image of 300 bytes with a split at 512 gets 212 zero bytes in first and leaves second
  // empty; layout->fileSize still says 300.
  if (whole.size() < splitSize) whole.resize(splitSize, 0);
  first->assign(whole.begin(), whole.begin() + splitSize);
  second->assign(whole.begin() + splitSize, whole.end());
  return true;
}

bool ElfWriter::layOut(std::uint32_t splitSize, std::vector<std::uint8_t>* out, std::string* error,
                       ElfLayout* layout) const {
  auto fail = [error](const std::string& text) {
    if (error) *error = text;
    return false;
  };
  const int userSections = static_cast<int>(sections_.size());

  // Checks.
  for (const Section& s : sections_) {
    if (!validName(s.name)) return fail("section name holds a NUL");
  }
  for (std::size_t i = 0; i < symbols_.size(); ++i) {
    const Symbol& y = symbols_[i];
    if (!validName(y.name)) return fail("symbol name holds a NUL: " + y.name);
    if (y.section > userSections) return fail("symbol " + y.name + " names an unknown section");
    // A value equal to the size is allowed, so a symbol can mark the end of its section.
    if (y.section > 0 && y.value > sections_[y.section - 1].size) {
      return fail("symbol " + y.name + " lies past the end of its section");
    }
  }
  for (const Relocation& r : relocations_) {
    if (r.section < 1 || r.section > userSections) return fail("relocation in an unknown section");
    const Section& s = sections_[r.section - 1];
    if (s.type == kElfNobits) return fail("relocation in a section without data");
    // Comparing offset with size first keeps the unsigned subtraction from wrapping.
    if (r.offset > s.size || s.size - r.offset < 4) return fail("relocation outside its section " + s.name);
    if (r.symbol < 0 || r.symbol > static_cast<int>(symbols_.size())) return fail("relocation names an unknown symbol");
  }

  // Symbol order: the null symbol, the locals, then the rest.
  std::vector<std::uint32_t> index(symbols_.size() + 1, 0);
  // index maps a handle to its place in the table. Handles 1 global, 2 local, 3 global become 2, 1
  // and 3, and firstGlobal is 2. Slot 0 stays 0 for the null symbol.
  std::uint32_t next = 1;
  for (std::size_t i = 0; i < symbols_.size(); ++i) {
    if (symbols_[i].binding == kBindLocal) index[i + 1] = next++;
  }
  const std::uint32_t firstGlobal = next;
  for (std::size_t i = 0; i < symbols_.size(); ++i) {
    if (symbols_[i].binding != kBindLocal) index[i + 1] = next++;
  }

  // The sections in file order: null, the callers', the relocation sections,
  // .symtab, .strtab, .shstrtab.
  std::vector<OutSection> outs(1);
  for (const Section& s : sections_) {
    OutSection o;
    o.name = s.name;
    o.type = s.type;
    o.alignment = s.alignment;
    o.size = s.size;
    o.flags = (s.type == kElfProgbits || s.type == kElfNobits) ? (kFlagAlloc | kFlagWrite) : 0;
    if (s.type != kElfNobits) o.bytes = s.bytes;
    outs.push_back(std::move(o));
  }
  std::vector<int> relOf(userSections + 1, -1);
  // The relocation sections link to .symtab, which comes after them, so its index is worked out
  // beforehand. With three sections, two of them having relocations, it is 3 + 1 + 2 = 6.
  const int symtabIndex = userSections + 1 + [&] {
    int n = 0;
    for (int s = 1; s <= userSections; ++s) {
      for (const Relocation& r : relocations_) {
        if (r.section == s) {
          ++n;
          break;
        }
      }
    }
    return n;
  }();
  for (int s = 1; s <= userSections; ++s) {
    OutSection o;
    for (const Relocation& r : relocations_) {
      if (r.section != s) continue;
      append32(o.bytes, r.offset);
      // The record needs the final table index, not the handle, which is why the symbols are
      // numbered before this loop.
      append32(o.bytes, index[r.symbol] << 8 | (r.type & 0xFF));
    }
    // Sections without relocations get no ".rel" section; this must agree with the count behind
    // symtabIndex.
    if (o.bytes.empty()) continue;
    o.name = ".rel" + sections_[s - 1].name;
    o.type = kElfRel;
    o.alignment = 4;
    o.size = static_cast<std::uint32_t>(o.bytes.size());
    o.link = static_cast<std::uint32_t>(symtabIndex);
    o.info = static_cast<std::uint32_t>(s);
    o.entrySize = kElfRelocationSize;
    relOf[s] = static_cast<int>(outs.size());
    outs.push_back(std::move(o));
  }

  StringTable strtab;
  OutSection symtab;
  symtab.name = ".symtab";
  symtab.type = kElfSymtab;
  symtab.alignment = 4;
  symtab.entrySize = kElfSymbolSize;
  symtab.link = static_cast<std::uint32_t>(symtabIndex + 1);
  // ELF wants the index of the first non-local symbol here.
  symtab.info = firstGlobal;
  // Filled with zeros, which leaves entry 0 as the null symbol.
  symtab.bytes.assign((symbols_.size() + 1) * kElfSymbolSize, 0);
  for (std::size_t i = 0; i < symbols_.size(); ++i) {
    const Symbol& y = symbols_[i];
    std::uint32_t at = index[i + 1] * kElfSymbolSize;
    put32(symtab.bytes, at, strtab.add(y.name));
    put32(symtab.bytes, at + 4, y.value);
    put32(symtab.bytes, at + 8, y.size);
    symtab.bytes[at + 12] = static_cast<std::uint8_t>(y.binding << 4 | (y.type & 0xF));
    symtab.bytes[at + 13] = y.other;
    // An absolute symbol carries section -1 inside the writer and is written as section 1, so that
    // it counts as defined.
    put16(symtab.bytes, at + 14, static_cast<std::uint32_t>(y.section < 0 ? 1 : y.section));
  }
  symtab.size = static_cast<std::uint32_t>(symtab.bytes.size());
  outs.push_back(std::move(symtab));

  OutSection strings;
  strings.name = ".strtab";
  strings.type = kElfStrtab;
  strings.bytes = strtab.bytes();
  strings.size = static_cast<std::uint32_t>(strings.bytes.size());
  outs.push_back(std::move(strings));

  StringTable names;
  for (OutSection& o : outs) names.add(o.name);
  // This name is added by hand because its section is not in outs yet. Every name must be in the
  // table before its bytes are copied below.
  names.add(".shstrtab");
  OutSection shstrtab;
  shstrtab.name = ".shstrtab";
  shstrtab.type = kElfStrtab;
  outs.push_back(std::move(shstrtab));
  outs.back().bytes = names.bytes();
  outs.back().size = static_cast<std::uint32_t>(outs.back().bytes.size());
  // ELF reserves section indices from 0xFF00 up, and the header keeps the count in 16 bits.
  if (outs.size() >= 0xFF00) return fail("too many sections");

  // Placement: each piece aligned, and moved to the split when it would
  // straddle it.
  std::uint64_t at = kElfHeaderSize;
  // With the split at 1024, a 40-byte piece due at 1000 would end at 1040 and moves to 1024; one
  // that ends exactly at 1024 stays. The 64-bit sums let the total be tested against 4 GB
  // afterwards.
  auto place = [&](std::uint64_t size, std::uint32_t alignment) {
    if (alignment > 1) at = (at + alignment - 1) / alignment * alignment;
    if (splitSize && at < splitSize && at + size > splitSize) at = splitSize;
    std::uint64_t where = at;
    at += size;
    return where;
  };
  std::vector<std::uint64_t> offsets(outs.size(), 0);
  for (std::size_t i = 1; i < outs.size(); ++i) {
    // A kElfNobits section gets an offset but takes no room there.
    offsets[i] = place(outs[i].type == kElfNobits ? 0 : outs[i].bytes.size(), outs[i].alignment);
  }
  std::uint64_t headers = place(outs.size() * kElfSectionHeaderSize, 4);
  if (at > 0xFFFFFFFFu) return fail("the image exceeds 4 GB");

  Bytes& b = *out;
  // All checks have passed by now, so a failed call leaves out as it was. The zeros fill the
  // alignment gaps, the null section header and the header fields not set below.
  b.assign(static_cast<std::size_t>(at), 0);
  const std::uint8_t ident[16] = {0x7F, 'E', 'L', 'F', 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  std::memcpy(b.data(), ident, sizeof ident);
  put16(b, 16, 1);  // relocatable
  put16(b, 18, 0);  // no particular machine
  put32(b, 20, 1);  // version
  put32(b, 32, static_cast<std::uint32_t>(headers));
  put16(b, 40, kElfHeaderSize);
  put16(b, 46, kElfSectionHeaderSize);
  put16(b, 48, static_cast<std::uint32_t>(outs.size()));
  put16(b, 50, static_cast<std::uint32_t>(outs.size() - 1));

  for (std::size_t i = 1; i < outs.size(); ++i) {
    const OutSection& o = outs[i];
    if (!o.bytes.empty()) std::memcpy(b.data() + offsets[i], o.bytes.data(), o.bytes.size());
    auto h = static_cast<std::uint32_t>(headers + i * kElfSectionHeaderSize);
    // Finds the offset stored earlier; the name table has already been copied, so a new name here
    // would be missing from the file.
    put32(b, h, names.add(o.name));
    put32(b, h + 4, o.type);
    put32(b, h + 8, o.flags);
    put32(b, h + 12, 0);
    put32(b, h + 16, static_cast<std::uint32_t>(offsets[i]));
    put32(b, h + 20, o.size);
    put32(b, h + 24, o.link);
    put32(b, h + 28, o.info);
    put32(b, h + 32, o.alignment);
    put32(b, h + 36, o.entrySize);
  }

  if (layout) {
    layout->fileSize = static_cast<std::uint32_t>(at);
    layout->sectionHeaders = static_cast<std::uint32_t>(headers);
    layout->sectionCount = static_cast<std::uint32_t>(outs.size());
    layout->sectionOffsets.assign(offsets.begin(), offsets.end());
    layout->sectionNames.clear();
    for (const OutSection& o : outs) layout->sectionNames.push_back(o.name);
    // Indexed by handle, so slot 0 is the null symbol.
    layout->symbolIndex = index;
    layout->relocationSection.assign(outs.size(), -1);
    for (int s = 1; s <= userSections; ++s) layout->relocationSection[s] = relOf[s];
    layout->symtab = symtabIndex;
    layout->strtab = symtabIndex + 1;
    layout->shstrtab = symtabIndex + 2;
  }
  return true;
}

}  // namespace tools
