/*
 * Links relocatable 32-bit ELF objects that already lie in memory, patching them in place, and
 * runs constructors for the typed records they hold. LoadSplit indexes an image into a
 * DynamicRecord on the g_loaded list; Resolve then applies the relocations, looking undefined
 * names up in the other loaded objects, the callback, the global pool and the runtime allocators,
 * and finishes with construct. Unload drops the record, runs the destructors and releases runtime
 * blocks, also after a failed step. Constructors, allocators and global symbols have to be in
 * their pools before Resolve runs, and the image has to stay in place until Unload returns.
 */
#include "platform/objload.h"

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <new>

#include "platform/memory.h"
#include "platform/wstr.h"
#include "port/addr32.h"

namespace {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;

u32 rd16(const u8* p) { return BYTES_readLE(p, 2); }
u32 rd32(const u8* p) { return BYTES_readLE(p, 4); }
void wr16(u8* p, u32 v) { BYTES_writeLE(p, v, 2); }
void wr32(u8* p, u32 v) { BYTES_writeLE(p, v, 4); }

// ELF layout.
constexpr u32 kHeaderSize = 52;
constexpr u32 kSectionHeaderSize = 40;
constexpr u32 kSymbolSize = 16;
constexpr u32 kRelocationSize = 8;

constexpr u32 kSectionNull = 0;
constexpr u32 kSectionSymbols = 2;
constexpr u32 kSectionStrings = 3;
constexpr u32 kSectionRela = 4;
constexpr u32 kSectionNobits = 8;
constexpr u32 kSectionRel = 9;

// Where a symbol's address comes from (also written to its "other" byte once
// it is resolved).
constexpr u8 kUndefined = 0;
constexpr u8 kOwned = 1;  // defined by the object itself
constexpr u8 kFromObject = 2;
constexpr u8 kFromCallback = 3;
constexpr u8 kFromGlobalPool = 4;
constexpr u8 kFromRuntime = 5;
// Shares the number 1 with kOwned but is compared with the symbol's "other" byte, while kOwned is
// kept in the state array. The sources written to "other" run from 2 to 5, so a resolved symbol is
// not mistaken for an absolute one.
constexpr u8 kOtherAbsolute = 1;

constexpr char kRuntimePrefix[] = "RUNTIME_ALLOC::";
// Leaves out the terminating NUL, which gives 15: strncmp then tests the prefix alone, and name +
// 15 is the text behind it.
constexpr std::size_t kRuntimePrefixLength = sizeof kRuntimePrefix - 1;
// Caps the list of distinct missing names that Resolve prints. Names beyond it still make the load
// fail, only without a line of their own.
constexpr int kMaxReportedNames = 32;

void* defaultAlloc(std::size_t size, const char* tag) {
  // MEM_alloc takes a signed 32-bit length, so a larger size is refused here before the cast could
  // change its value.
  if (size > static_cast<std::size_t>(INT32_MAX)) return nullptr;
  return MEM_alloc(tag, static_cast<std::int32_t>(size), 0);
}
void defaultFree(void* block, std::size_t) { MEM_free(block); }

// Alloc and Free go through these two pointers. A block taken with one allocator must go back to
// its matching release, so both are to be changed together and while no blocks are outstanding.
VEXL::AllocFunction g_alloc = defaultAlloc;
VEXL::FreeFunction g_free = defaultFree;
VEXL::ReportFunction g_report = nullptr;
VEXL::ObjectCheck g_objectCheck = nullptr;
int g_verbosity = 2;

// The loaded objects, most recently loaded first.
DynamicRecord* g_loaded = nullptr;

template <class T>
T* allocArray(std::size_t count, const char* tag) {
  // A count of 0 gives null just as a failed allocation does, so callers test for an empty array
  // beforehand. The division keeps count * sizeof(T) from overflowing. The elements are left
  // uninitialised.
  if (count == 0 || count > SIZE_MAX / sizeof(T)) return nullptr;
  return static_cast<T*>(VEXL::Alloc(count * sizeof(T), tag));
}

}  // namespace

// One section as the loader sees it: where its bytes lie (null when it has
// none in the image) and the fields that the passes use.
struct LoadedSection {
  u8* data;
  // The same place as data in 32-bit form, 0 when data is null. Relocation arithmetic uses this
  // one, reads and writes use data.
  u32 address;
  u32 size;
  u32 type;
  // For a relocation section this is the index of the section it patches.
  u32 info;
};

// The index of one object. header, strings, symbols and the data of the sections point into the
// caller's image; only sections, chains, state and the record itself are allocated here and given
// back by freeRecord.
struct DynamicRecord {
  DynamicRecord* next;
  DynamicRecord* prev;
  const u8* strings;
  u32 stringsSize;
  u8* symbols;
  u32 symbolCount;
  LoadedSection* sections;
  u32 sectionCount;
  u8* header;
  // The first symbol index for each value of elfHash & 255, or -1 for an empty bucket; chains[i]
  // leads from symbol i to the next one in the same bucket.
  std::int32_t buckets[256];
  std::int32_t* chains;  // "VEXL::dynamic symbols"
  u8* state;             // "VEXL::dynamic symbols 2": kUndefined, kOwned or the source it was resolved from
  // Set as soon as Resolve starts. Relocations add to what the image words already hold, so a
  // second run over the same record would add the addresses twice.
  bool resolved;
  DynamicLoader* loader;
  AddressCallback callback;
};

namespace {

struct Symbol {
  u32 name;
  u32 value;
  u8 info;
  u8 other;
  u32 section;
};

// Decodes a copy of one 16-byte table entry; the size field at offset 8 is skipped. The copy
// doesn't follow later writes to the table, so Resolve reads the symbol again after changing it.
// The index must be below symbolCount, which isn't checked here.
Symbol symbolAt(const DynamicRecord* r, u32 i) {
  const u8* p = r->symbols + static_cast<std::size_t>(i) * kSymbolSize;
  return Symbol{rd32(p), rd32(p + 4), p[12], p[13], rd16(p + 14)};
}

struct Names {
  const char* name;
  const char* qualifier;
};

// The short name and the qualifier of a name offset. Every text handed out is
// terminated inside the string table; anything else reads as "".
Names namesAt(const DynamicRecord* r, u32 offset) {
  if (!r->strings || offset >= r->stringsSize) return {"", ""};
  const char* base = reinterpret_cast<const char*>(r->strings);
  const char* name = base + offset;
  const void* end = std::memchr(name, 0, r->stringsSize - offset);
  if (!end) return {"", ""};
  // The qualifier, if there is one, follows the name behind a 0x7F byte. With "Foo" at offset 10
  // the NUL is at 13, the marker is looked for at 14 and the qualifier starts at 15.
  u32 marker = static_cast<u32>(static_cast<const char*>(end) - base) + 1;
  if (marker < r->stringsSize && r->strings[marker] == 0x7F) {
    u32 q = marker + 1;
    if (q < r->stringsSize && std::memchr(base + q, 0, r->stringsSize - q)) return {name, base + q};
  }
  return {name, ""};
}

u32 sectionAddress(const DynamicRecord* r, u32 section) {
  return section < r->sectionCount ? r->sections[section].address : 0;
}

// Symbols found outside the object need no case of their own: Resolve stores them relative to
// section 1, so the sum below yields their address again.
u32 symbolAddress(const DynamicRecord* r, const Symbol& s) {
  if (s.other == kOtherAbsolute) return s.value;
  return sectionAddress(r, s.section) + s.value;
}

// A defined, non-absolute symbol must point into its section's bytes.
bool insideSection(const DynamicRecord* r, const Symbol& s) {
  if (s.section == 0 || s.section >= r->sectionCount) return false;
  const LoadedSection& sec = r->sections[s.section];
  // A value equal to the size is accepted, so a label may stand right behind the last byte of its
  // section.
  return sec.data != nullptr && s.value <= sec.size;
}

// The hash of the System V ELF format, which keeps the result within 28 bits. "ab" gives 0x61,
// then 0x610 + 0x62 = 0x672, so it lands in bucket 0x72. indexImage and lookup must both use it,
// or names are not found.
u32 elfHash(const char* name) {
  u32 h = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p) {
    h = (h << 4) + *p;
    u32 g = h & 0xF0000000u;
    if (g) h ^= g >> 24;
    h &= ~g;
  }
  return h;
}

// The defined symbol with that short name (and qualifier, when given).
bool lookup(const DynamicRecord* r, const char* name, const char* qualifier, bool forDlsym, u32* index) {
  // A null qualifier matches any symbol of that name, while "" matches only symbols without a
  // qualifier. New symbols are put at the head of their chain, so among equal names the one with
  // the highest index is found first.
  for (std::int32_t i = r->buckets[elfHash(name) & 255]; i != -1; i = r->chains[i]) {
    if (i < 0 || static_cast<u32>(i) >= r->symbolCount) {
      if (forDlsym) {
        VEXL::Report(0, "dlsym: Internal error. Bad j value %d (chain size %u)!\n", i, r->symbolCount);
      } else {
        VEXL::Report(0, "DynamicLoader::GetAddr() -- INTERNAL ERROR: Bad i value %d (chain size %u)!\n", i,
                     r->symbolCount);
      }
      return false;
    }
    // Undefined symbols are chained too but passed over until Resolve gives them an address. From
    // then on they are found like the object's own, so an object also hands out names it took from
    // elsewhere.
    if (r->state[i] == kUndefined) continue;
    Names n = namesAt(r, symbolAt(r, static_cast<u32>(i)).name);
    if (std::strcmp(n.name, name) != 0) continue;
    if (qualifier && std::strcmp(n.qualifier, qualifier) != 0) continue;
    *index = static_cast<u32>(i);
    return true;
  }
  return false;
}

// Rewrites every "__" + qualifier + ":::" + name of a string table in place to
// name, NUL, 0x7F, qualifier, NUL (the rest of the old text is cleared).
void rewriteQualifiedNames(u8* table, u32 size) {
  u32 at = 0;
  while (at < size) {
    char* s = reinterpret_cast<char*>(table + at);
    const void* end = std::memchr(s, 0, size - at);
    if (!end) break;
    u32 length = static_cast<u32>(static_cast<const char*>(end) - s);
    // Five characters are the least that can hold "__" and ":::", with both the qualifier and the
    // name empty.
    if (length >= 5 && s[0] == '_' && s[1] == '_') {
      const char* sep = nullptr;
      // The first ":::" ends the qualifier; a later one stays part of the name. The bound keeps
      // s[k + 2] inside the string.
      for (u32 k = 2; k + 3 <= length; ++k) {
        if (s[k] == ':' && s[k + 1] == ':' && s[k + 2] == ':') {
          sep = s + k;
          break;
        }
      }
      if (sep) {
        // For "__Model:::chair" the length is 15, the qualifier 5 and the name 5. Rotating by 10
        // gives "chair__Model:::"; bytes 5 and 6 become NUL and 0x7F, "Model" stays at 7 to 11 and
        // bytes 12 to 14 are cleared. The text starts where it did and takes no more room, so
        // symbol name offsets stay valid.
        u32 qualifierLength = static_cast<u32>(sep - s) - 2;
        u32 nameLength = length - qualifierLength - 5;
        // "__Q:::N" -> "N__Q:::", then the marker and the terminators.
        std::rotate(s, s + qualifierLength + 5, s + length);
        s[nameLength] = 0;
        s[nameLength + 1] = 0x7F;
        std::memset(s + nameLength + 2 + qualifierLength, 0, 3);
      }
    }
    // Steps by the old length, so the scan jumps over the new NULs inside a rewritten name and
    // goes on at the next original string.
    at += length + 1;
  }
}

bool nameIs(const LoadedSection* names, u32 offset, const char* text) {
  if (!names || !names->data || offset >= names->size) return false;
  // Counting the terminator makes the comparison cover the whole name: ".symtab" doesn't match a
  // longer name that merely begins with it.
  std::size_t need = std::strlen(text) + 1;
  return names->size - offset >= need && std::memcmp(names->data + offset, text, need) == 0;
}

// Copes with a half-built record, since indexImage clears it before filling it in. The sizes
// handed to Free are worked out from the counts, so these must not change after the arrays are
// allocated. A record on the g_loaded list has to be unlinked first.
void freeRecord(DynamicRecord* r) {
  if (!r) return;
  if (r->chains) VEXL::Free(r->chains, r->symbolCount * sizeof(std::int32_t));
  if (r->state) VEXL::Free(r->state, r->symbolCount);
  if (r->sections) VEXL::Free(r->sections, r->sectionCount * sizeof(LoadedSection));
  VEXL::Free(r, sizeof(DynamicRecord));
}

void unlink(DynamicRecord* r) {
  // Without a predecessor the record is either the head of the list or not on it; the list head
  // moves only in the first case.
  if (r->prev)
    r->prev->next = r->next;
  else if (g_loaded == r)
    g_loaded = r->next;
  if (r->next) r->next->prev = r->prev;
  r->next = r->prev = nullptr;
}

// The blocks of an image: offsets below split lie in first, the rest in second.
struct ImageMap {
  u8* first;
  u32 split;
  u8* second;
  u32 secondSize;

  // The bytes [offset, offset + size) when they lie wholly in one block.
  u8* map(u32 offset, u32 size) const {
    // Comparing size with the room left avoids computing offset + size, which could wrap around. A
    // range that begins before split and runs past it gives null, even when the second block holds
    // the rest.
    if (offset < split) return size <= split - offset ? first + offset : nullptr;
    // With no second block, an empty range exactly at the end of the first one still gets a valid
    // pointer, so an empty section at the end of the image is accepted.
    if (!second) return offset == split && size == 0 ? first + offset : nullptr;
    u32 o = offset - split;
    return o <= secondSize && size <= secondSize - o ? second + o : nullptr;
  }
};

// The section pass: builds the symbol index of an image, or null (reported).
DynamicRecord* indexImage(const ImageMap& image, DynamicLoader* loader, AddressCallback callback) {
  if (image.split < kHeaderSize) {
    VEXL::Report(0, "dlopen: The image is too short for an ELF header. Aborting\n");
    return nullptr;
  }
  const u8* h = image.first;
  // In the ELF32 header, offset 32 holds the file offset of the section headers, 48 their number
  // and 50 the index of the section with the section names.
  u32 headerOffset = rd32(h + 32);
  u32 sectionCount = rd16(h + 48);
  u32 namesIndex = rd16(h + 50);
  // The count is a 16-bit field, so the product is at most 65535 * 40 = 2621400 and can't
  // overflow. The headers must lie in one block, because they are walked below as one array.
  const u8* table = image.map(headerOffset, sectionCount * kSectionHeaderSize);
  if (sectionCount == 0) {
    VEXL::Report(0, "dlopen: Failed to find a symbol table. Aborting\n");
    return nullptr;
  }
  if (!table) {
    VEXL::Report(0, "dlopen: The section headers lie outside the image. Aborting\n");
    return nullptr;
  }

  auto* r = static_cast<DynamicRecord*>(VEXL::Alloc(sizeof(DynamicRecord), "VEXL::dynamic record"));
  if (!r) {
    VEXL::Report(0, "dlopen: Not enough memory to index the object. Aborting\n");
    return nullptr;
  }
  // The zeroes let freeRecord run at any point from here on, as it skips arrays that are still
  // null.
  std::memset(static_cast<void*>(r), 0, sizeof *r);
  // Empty buckets need -1, because 0 is a valid symbol index.
  std::fill(std::begin(r->buckets), std::end(r->buckets), -1);
  r->header = image.first;
  r->loader = loader;
  r->callback = callback;
  r->sectionCount = sectionCount;
  r->sections = allocArray<LoadedSection>(sectionCount, "VEXL::dynamic sections");
  if (!r->sections) {
    VEXL::Report(0, "dlopen: Not enough memory to index the object. Aborting\n");
    freeRecord(r);
    return nullptr;
  }

  bool failed = false;
  // Where every section's bytes lie.
  for (u32 i = 0; i < sectionCount; ++i) {
    const u8* sh = table + i * kSectionHeaderSize;
    LoadedSection& s = r->sections[i];
    s.type = rd32(sh + 4);
    u32 offset = rd32(sh + 16);
    s.size = rd32(sh + 20);
    s.info = rd32(sh + 28);
    s.data = nullptr;
    if (i == 0 || s.type == kSectionNull) {
      s.size = 0;
    } else if (s.type == kSectionNobits) {
      // A NOBITS section has no bytes in the file, so only its offset is mapped, and a null result
      // is no error. The type switch further down rejects it if its size isn't 0.
      s.data = image.map(offset, 0);
    } else {
      s.data = image.map(offset, s.size);
      if (!s.data) {
        VEXL::Report(0, "dlopen: Section %u lies outside the image. Aborting\n", i);
        // The loop carries on, so that one attempt reports every section that lies outside.
        failed = true;
      }
    }
    s.address = s.data ? port::toAddr32(s.data) : 0;
  }
  // With a names index out of range no section can be recognised as ".symtab", and the load ends
  // with the missing symbol table report.
  const LoadedSection* names = namesIndex < sectionCount ? &r->sections[namesIndex] : nullptr;
  auto nameOf = [&](u32 i) { return rd32(table + i * kSectionHeaderSize); };

  LoadedSection* symbols = nullptr;
  for (u32 i = 1; i < sectionCount && !failed; ++i) {
    LoadedSection& s = r->sections[i];
    switch (s.type) {
      case 0:
      case 1:
      case 0x70000005:
      case 0x70000006:
      case 0x7FFFF420:
      case 0x7FFFF421:
        break;
      case kSectionSymbols:
        if (nameIs(names, nameOf(i), ".symtab")) symbols = &s;
        break;
      case kSectionStrings:
        if (nameIs(names, nameOf(i), ".strtab")) {
          r->strings = s.data;
          r->stringsSize = s.size;
          // Has to happen before the symbols are hashed further down: the chains are built from
          // the short names, which exist only after the rewrite.
          rewriteQualifiedNames(s.data, s.size);
        }
        break;
      case kSectionRela:
        if (s.size != 0) {
          VEXL::Report(0, "dlopen: non empty SHT_RELA section seen. Not supported.\n");
          failed = true;
        }
        break;
      case 5:
      case 6:
        VEXL::Report(0, "dlopen: SHT_HASH section seen. Not supported.\n");
        break;
      case kSectionNobits:
        if (s.size != 0) {
          VEXL::Report(0, "dlopen: SHT_NOBITS section with data seen. Not supported.\n");
          failed = true;
        }
        break;
      case kSectionRel:
        break;
      case 10:
        VEXL::Report(0, "dlopen: SHT_SHLIB section seen. Not supported.\n");
        break;
      case 11:
        VEXL::Report(0, "dlopen: SHT_DYNSYM section seen. Not supported.\n");
        break;
      default:
        VEXL::Report(0, "Unknown section type %d (section %u). Aborting dynamic loading.\n", static_cast<int>(s.type),
                     i);
        break;
    }
  }
  if (!failed && !symbols) {
    VEXL::Report(0, "dlopen: Failed to find a symbol table. Aborting\n");
    failed = true;
  }
  if (failed) {
    // The record isn't on the g_loaded list yet, so freeing it is enough here and at the later
    // exits.
    freeRecord(r);
    return nullptr;
  }

  r->symbols = symbols->data;
  // Rounds down, so a trailing partial entry is ignored: 50 bytes make 3 symbols.
  r->symbolCount = symbols->size / kSymbolSize;
  if (r->symbolCount > 0) {
    r->chains = allocArray<std::int32_t>(r->symbolCount, "VEXL::dynamic symbols");
    r->state = allocArray<u8>(r->symbolCount, "VEXL::dynamic symbols 2");
    if (!r->chains || !r->state) {
      VEXL::Report(0, "dlopen: Not enough memory to index the object. Aborting\n");
      freeRecord(r);
      return nullptr;
    }
  }
  for (u32 i = 0; i < r->symbolCount; ++i) {
    Symbol s = symbolAt(r, i);
    // A section index of 0 or one past the section table counts as undefined. Absolute symbols are
    // recognised by their "other" byte, not by a special section index, and need no place inside a
    // section.
    bool defined = s.section != 0 && s.section < sectionCount;
    if (defined && s.other != kOtherAbsolute && !insideSection(r, s)) {
      VEXL::Report(0, "dlopen: Symbol %u (%s) lies outside its section. Aborting\n", i, namesAt(r, s.name).name);
      failed = true;
    }
    r->state[i] = defined ? kOwned : kUndefined;
    // Undefined symbols are hashed as well; when Resolve finds them it only has to change their
    // state, not the chains.
    u32 bucket = elfHash(namesAt(r, s.name).name) & 255;
    r->chains[i] = r->buckets[bucket];
    r->buckets[bucket] = static_cast<std::int32_t>(i);
  }
  if (failed) {
    freeRecord(r);
    return nullptr;
  }

  // Linked only once all checks have passed. From here on other objects can find the symbols
  // defined in this one, even before its own relocations are applied, and being first in the list
  // it is searched first.
  r->next = g_loaded;
  if (g_loaded) g_loaded->prev = r;
  g_loaded = r;
  return r;
}

// Applies one relocation at p (whose address is target) with the symbol
// address a; false (reported) when it cannot be applied.
bool applyRelocation(u32 type, u8* p, u32 target, u32 a) {
  // The REL format keeps the addend in the word being patched, so each case combines the old
  // contents with the symbol address. For that reason a relocation may be applied only once to an
  // image.
  u32 word = rd32(p);
  switch (type) {
    case 0:
    case 1:
    case 3:
      return true;
    case 2:
      wr32(p, word + a);
      return true;
    case 4: {
      // A MIPS jump keeps its target as a word index in the low 26 bits. With 0x0C000004 and a =
      // 0x100000, a becomes 0x100010, the field 0x40004 and the word 0x0C040004. The upper bits
      // come from the address after the jump, hence target + 4; both addresses must agree in their
      // top six bits.
      a += (word & 0x3FFFFFFu) * 4;
      if (a >> 26 != (target + 4) >> 26) {
        VEXL::Report(0,
                     "dlopen: Result of patching jmp instruction is outside of range of possible jump. (%x vs. %x) "
                     "Aborting.\n",
                     a, target + 4);
        return false;
      }
      wr32(p, (word & ~0x3FFFFFFu) | ((a >> 2) & 0x3FFFFFFu));
      return true;
    }
    case 5:
      wr32(p, (word & 0xFFFF0000u) | (((a >> 16) + word) & 0xFFFFu));
      return true;
    case 6:
      wr32(p, (word & 0xFFFF0000u) | ((a + word) & 0xFFFFu));
      return true;
    case 7:
    case 12:
      VEXL::Report(0, "dlopen: Cannot deal with GP relative relocations. Aborting\n");
      return false;
    case 8:
      VEXL::Report(0, "dlopen: Cannot deal with MIPS_LITERAL relocation yet\n");
      return false;
    case 9:
      VEXL::Report(0, "dlopen: Cannot deal with MIPS_GOT16 relocation yet\n");
      return false;
    default:
      VEXL::Report(0, "dlopen: Cannot deal with relocation type %d yet\n", static_cast<int>(type));
      return false;
  }
}

constexpr char kDashLine[] = "\n------------------------------------\n";

}  // namespace

// The undefined-symbol search of Resolve; a friend of the loader for its
// runtime list.
struct ObjectResolver {
  // The source that knows the name (kFromObject ... kFromRuntime) with its
  // address, or kUndefined.
  static u8 find(DynamicLoader* loader, DynamicRecord* r, const char* name, const char* qualifier, u32* address) {
    // Other objects come before the callback, the global pool and the runtime allocators, and the
    // most recently loaded one wins. The qualifier isn't compared here. The address is copied and
    // no link to the other object is kept, so that object has to stay loaded as long as this one
    // uses it.
    for (DynamicRecord* o = g_loaded; o; o = o->next) {
      if (o == r) continue;
      u32 i;
      if (lookup(o, name, nullptr, true, &i)) {
        *address = symbolAddress(o, symbolAt(o, i));
        return kFromObject;
      }
    }
    if (r->callback) {
      bool found = false;
      void* p = r->callback(name, qualifier, &found);
      // The flag decides and not the pointer, so the callback can also supply a null address.
      if (found) {
        *address = port::toAddr32(p);
        return kFromCallback;
      }
    }
    bool found = false;
    void* p = VEXL::GlobalSymbolPool().Find(name, &found);
    if (found) {
      *address = port::toAddr32(p);
      return kFromGlobalPool;
    }
    // The qualifier picks the allocator pair and the rest of the name goes to the allocator:
    // "RUNTIME_ALLOC::buf" with qualifier "T" calls the allocator registered for "T" with "buf",
    // and passes the full name as the last argument.
    if (std::strncmp(name, kRuntimePrefix, kRuntimePrefixLength) == 0) {
      bool haveAllocator = false;
      bool haveRelease = false;
      auto allocator =
          reinterpret_cast<VEXL::RuntimeAllocator>(VEXL::RuntimeAllocatorPair().FindFirst(qualifier, &haveAllocator));
      auto release =
          reinterpret_cast<VEXL::RuntimeRelease>(VEXL::RuntimeAllocatorPair().FindSecond(qualifier, &haveRelease));
      if (allocator) {
        u32 size = 0;
        bool ok = false;
        void* block = allocator(name + kRuntimePrefixLength, loader, &size, &ok, name);
        if (ok && block) {
          // The loader must know the block so that Unload can release it. If it can't be recorded,
          // it is given back at once and the symbol counts as unresolved.
          if (!loader->addRuntimeBlock(release, block, size)) {
            if (release) release(block, size);
            return kUndefined;
          }
          *address = port::toAddr32(block);
          return kFromRuntime;
        }
      }
    }
    return kUndefined;
  }
};

// ---------------------------------------------------------------------------
// Allocation pair and reports.

namespace VEXL {

// Null brings back the default, here and in SetFreeFunction.
void SetAllocFunction(AllocFunction function) { g_alloc = function ? function : defaultAlloc; }
void SetFreeFunction(FreeFunction function) { g_free = function ? function : defaultFree; }
void* Alloc(std::size_t size, const char* tag) { return g_alloc(size, tag); }
// The size must be the one the block was allocated with, since a custom release function may rely
// on it. Null is ignored, so callers can pass lists that were never allocated.
void Free(void* block, std::size_t size) {
  if (block) g_free(block, size);
}

void SetReportFunction(ReportFunction function) { g_report = function; }
void SetObjectCheck(ObjectCheck check) { g_objectCheck = check; }
void SetReportLevel(int verbosity) { g_verbosity = verbosity; }
int GetReportLevel() { return g_verbosity; }

void Report(int level, const char* format, ...) {
  // Levels of 0 and below always get through, whatever the verbosity; the errors in the loader use
  // 0. With the initial verbosity of 2, level 2 is shown and level 3 dropped.
  if (level > 0 && level > g_verbosity) return;
  char text[1024];
  va_list args;
  va_start(args, format);
  // Longer text is cut to 1023 characters and stays terminated.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (g_report) {
    g_report(text);
  } else {
    std::fputs(text, stdout);
    std::fflush(stdout);
  }
}

// ---------------------------------------------------------------------------
// Symbol pools.

SymbolPool::SymbolPool() = default;
SymbolPool::~SymbolPool() { Destroy(); }

// Each character is widened as a signed value, so names with bytes above 127 hash alike whether or
// not char is signed. "ab" gives 0x61, then 0x61 ^ 0x62 ^ 0xC20 = 0xC23.
std::uint32_t SymbolPool::Hash(const char* name) {
  std::uint32_t h = 0;
  for (const char* p = name; *p; ++p) {
    auto c = static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(*p)));
    h = h ^ (c ^ (h << 5));
  }
  return h;
}

namespace {

// Must equal the size AddEntry allocates: the name is stored with its terminator right behind the
// struct. It reads the name, so call it before the entry is freed.
std::size_t entrySize(const SymbolEntry* e) { return sizeof(SymbolEntry) + std::strlen(e->name()) + 1; }

constexpr char kTableTag[] = "VEXL::SymbolPool::mpSymbolTable";

}  // namespace

bool SymbolPool::grow() {
  if (capacity_ > UINT32_MAX / 2) return false;
  std::uint32_t bigger = capacity_ * 2;
  // The old table stays in use until the new one exists, so a failed growth leaves the pool as it
  // was.
  auto** grown = static_cast<SymbolEntry**>(Alloc(std::size_t{bigger} * sizeof(SymbolEntry*), kTableTag));
  if (!grown) return false;
  std::memset(static_cast<void*>(grown), 0, std::size_t{bigger} * sizeof(SymbolEntry*));
  SymbolEntry** old = table_;
  std::uint32_t oldCapacity = capacity_;
  table_ = grown;
  capacity_ = bigger;
  // place counts each entry again as it moves over. All of them have to be placed anew, because
  // the slot depends on the capacity.
  count_ = 0;
  for (std::uint32_t i = 0; i < oldCapacity; ++i) {
    if (old[i]) place(old[i]);
  }
  Free(old, std::size_t{oldCapacity} * sizeof(SymbolEntry*));
  return true;
}

// Linear probing from the hash slot: with a capacity of 8, hash 0xC23 starts at slot 3 and moves
// to 4 if that is taken. At least one slot must be free or the search never ends; insert sees to
// that.
void SymbolPool::place(SymbolEntry* entry) {
  std::uint32_t slot = Hash(entry->name()) % capacity_;
  while (table_[slot]) slot = (slot + 1) % capacity_;
  table_[slot] = entry;
  ++count_;
}

bool SymbolPool::insert(SymbolEntry* entry) {
  // A table left full by a growth that failed grows first.
  if (count_ >= capacity_ && !grow()) return false;
  place(entry);
  // When the count reaches the capacity the table doubles; should that fail,
  // the next insertion tries again.
  if (count_ == capacity_) grow();
  return true;
}

// Stores its own copy of the name and returns a pointer to it, or null on failure. The pointer
// stays valid until the entry is removed, since growth moves only the table of pointers. Equal
// names are not looked for, so adding a name twice gives two entries.
const char* SymbolPool::AddEntry(const char* name, void* address) {
  if (!name) return nullptr;
  std::size_t length = std::strlen(name);
  auto* e = static_cast<SymbolEntry*>(Alloc(sizeof(SymbolEntry) + length + 1, "VEXL::SymbolEntry"));
  if (!e) return nullptr;
  e->address = reinterpret_cast<std::uintptr_t>(address);
  std::memcpy(e->name(), name, length + 1);
  // The table is made on the first insertion, so an unused pool takes no memory from the heaps.
  if (!table_) {
    table_ = static_cast<SymbolEntry**>(Alloc(std::size_t{capacity_} * sizeof(SymbolEntry*), kTableTag));
    if (!table_) {
      Free(e, entrySize(e));
      return nullptr;
    }
    std::memset(static_cast<void*>(table_), 0, std::size_t{capacity_} * sizeof(SymbolEntry*));
  }
  if (!insert(e)) {
    Free(e, entrySize(e));
    return nullptr;
  }
  return e->name();
}

// The 64-bit result leaves -1 free as the "not found" value beside all 32-bit slots, and the
// 64-bit counter keeps start + k from wrapping. Because a miss looks at the whole table,
// unsuccessful lookups cost time in proportion to the capacity.
std::int64_t SymbolPool::slotOf(const char* name) const {
  if (!table_ || !name) return -1;
  std::uint32_t start = Hash(name) % capacity_;
  // Over the whole table, so that an emptied slot never hides an entry.
  for (std::uint64_t k = 0; k <= capacity_; ++k) {
    auto slot = static_cast<std::uint32_t>((start + k) % capacity_);
    const SymbolEntry* e = table_[slot];
    if (e && std::strcmp(e->name(), name) == 0) return slot;
  }
  return -1;
}

void* SymbolPool::Find(const char* name, bool* found) const {
  std::int64_t slot = slotOf(name);
  // An entry may hold a null address, so only this flag tells it from a missing name.
  if (found) *found = slot >= 0;
  return slot >= 0 ? reinterpret_cast<void*>(table_[slot]->address) : nullptr;
}

// Takes out one entry per call; another one of the same name stays and is found from then on. The
// slot is simply emptied and nothing moves up, which works because slotOf doesn't stop at empty
// slots.
bool SymbolPool::Remove(const char* name) {
  std::int64_t slot = slotOf(name);
  if (slot < 0) return false;
  SymbolEntry* e = table_[slot];
  table_[slot] = nullptr;
  --count_;
  Free(e, entrySize(e));
  return true;
}

void SymbolPool::Clear() {
  if (!table_) return;
  for (std::uint32_t i = 0; i < capacity_; ++i) {
    if (SymbolEntry* e = table_[i]) {
      table_[i] = nullptr;
      Free(e, entrySize(e));
    }
  }
  count_ = 0;
}

// Unlike Clear, gives the table back as well. The capacity is reset only after it has served for
// the size of the free, and the next AddEntry then starts with a table of default size.
void SymbolPool::Destroy() {
  Clear();
  if (table_) Free(table_, std::size_t{capacity_} * sizeof(SymbolEntry*));
  table_ = nullptr;
  capacity_ = kDefaultCapacity;
}

const char* SymbolPool::AddGlobal(const char* name, void* address) {
  return GlobalSymbolPool().AddEntry(name, address);
}
void SymbolPool::RemoveGlobal(const char* name) { GlobalSymbolPool().Remove(name); }
void* SymbolPool::FindGlobal(const char* name, bool* found) { return GlobalSymbolPool().Find(name, found); }

bool SymbolPoolPair::Add(const char* name, void* first, void* second) {
  if (!first_.AddEntry(name, first)) return false;
  if (!second_.AddEntry(name, second)) {
    // Take back the entry just stored: the last one of that name.
    first_.Remove(name);
    return false;
  }
  return true;
}

void SymbolPoolPair::Remove(const char* name) {
  first_.Remove(name);
  second_.Remove(name);
}

void SymbolPoolPair::Destroy() {
  first_.Destroy();
  second_.Destroy();
}

namespace {

// The pools live for the whole process and are never destroyed at exit (their
// blocks may come from heaps that are gone by then).
template <class T, int N>
T& forever() {
  // Each pair of T and N has a storage and an object of its own; without N the constructor pair
  // and the runtime allocator pair would be the same pool. The object is built on first use, so
  // static initialisers elsewhere can already register entries.
  alignas(T) static unsigned char storage[sizeof(T)];
  static T* object = new (storage) T;
  return *object;
}

}  // namespace

SymbolPool& GlobalSymbolPool() { return forever<SymbolPool, 0>(); }
SymbolPoolPair& ConstructorPair() { return forever<SymbolPoolPair, 1>(); }
SymbolPoolPair& RuntimeAllocatorPair() { return forever<SymbolPoolPair, 2>(); }

// Function pointers are kept as void* and cast back by whoever looks them up: construct reads
// ConstructorPair and ObjectResolver::find reads RuntimeAllocatorPair. The overload used must
// therefore suit the pair, or a function is called through the wrong type.
bool SymbolPool::AddConstructor(SymbolPoolPair& pair, const char* type, ObjectConstructor constructor,
                                ObjectDestructor destructor) {
  return pair.Add(type, reinterpret_cast<void*>(constructor), reinterpret_cast<void*>(destructor));
}
bool SymbolPool::AddConstructor(SymbolPoolPair& pair, const char* type, RuntimeAllocator allocator,
                                RuntimeRelease release) {
  return pair.Add(type, reinterpret_cast<void*>(allocator), reinterpret_cast<void*>(release));
}
void SymbolPool::RemoveConstructor(SymbolPoolPair& pair, const char* type) { pair.Remove(type); }

}  // namespace VEXL

// ---------------------------------------------------------------------------
// The loader.

DynamicLoader::~DynamicLoader() { Unload(); }

bool DynamicLoader::Load(void* image, std::uint32_t imageSize, AddressCallback callback) {
  return LoadSplit(image, imageSize, nullptr, 0, false, callback);
}

bool DynamicLoader::LoadSplit(void* image, std::uint32_t splitSize, void* second, std::uint32_t secondSize, bool defer,
                              AddressCallback callback) {
  // A loader holds one object at a time. The refusal leaves the present one untouched; Unload has
  // to come before the next load.
  if (record_ || destructors_ || runtime_) {
    VEXL::Report(0, "DynamicLoader::Load - the loader already holds an object\n");
    return false;
  }
  if (!image) {
    VEXL::Report(0, "dlopen: No image given. Aborting\n");
    return false;
  }
  if (!second) secondSize = 0;
  // Section addresses and patched words are 32 bits wide, so neither block may reach past 4 GB.
  if (!port::fitsAddr32(image, splitSize) || (second && !port::fitsAddr32(second, secondSize))) {
    VEXL::Report(0, "dlopen: The image does not lie below 4 GB. Aborting\n");
    return false;
  }
  header_ = static_cast<std::uint8_t*>(image);
  splitSize_ = splitSize;
  second_ = static_cast<std::uint8_t*>(second);
  secondSize_ = secondSize;
  callback_ = callback;
  record_ = indexImage(ImageMap{header_, splitSize_, second_, secondSize_}, this, callback);
  if (!record_) {
    Unload();
    return false;
  }
  // A deferred object is on the list with its symbols but isn't patched or constructed until the
  // caller runs Resolve. Two objects that need names from each other can thus both be indexed
  // first and resolved afterwards.
  if (defer) return true;
  return Resolve();
}

// The list grows from 0 to 8 and then doubles. When that fails the old list stays intact and the
// block remains the caller's to release.
bool DynamicLoader::addRuntimeBlock(VEXL::RuntimeRelease release, void* pointer, std::uint32_t size) {
  if (runtimeCount_ == runtimeCapacity_) {
    std::uint32_t bigger = runtimeCapacity_ ? runtimeCapacity_ * 2 : 8;
    auto* grown = allocArray<RuntimeBlock>(bigger, "VEXL::dynamic runtime list");
    if (!grown) return false;
    if (runtimeCount_) std::memcpy(static_cast<void*>(grown), runtime_, runtimeCount_ * sizeof(RuntimeBlock));
    VEXL::Free(runtime_, runtimeCapacity_ * sizeof(RuntimeBlock));
    runtime_ = grown;
    runtimeCapacity_ = bigger;
  }
  runtime_[runtimeCount_++] = RuntimeBlock{release, pointer, size};
  return true;
}

bool DynamicLoader::Resolve() {
  DynamicRecord* r = record_;
  if (!r) return false;
  if (r->resolved) return true;
  // Set before the work starts, so a constructor that calls Resolve gets true back instead of
  // starting the relocations over. After a failure the flag goes away with the record.
  r->resolved = true;

  bool failed = false;
  const char* reported[kMaxReportedNames];
  int reportedCount = 0;
  bool unresolved = false;
  const u32 section1 = sectionAddress(r, 1);

  for (u32 k = 1; k < r->sectionCount; ++k) {
    const LoadedSection& rel = r->sections[k];
    if (rel.type != kSectionRel || !rel.data) continue;
    u32 count = rel.size / kRelocationSize;
    if (count == 0) continue;
    u32 targetIndex = rel.info;
    // Offsets in a relocation section count from the start of the section it patches, so that one
    // must have bytes to write to.
    if (targetIndex == 0 || targetIndex >= r->sectionCount || !r->sections[targetIndex].data ||
        r->sections[targetIndex].type == kSectionNobits) {
      VEXL::Report(0, "dlopen: Relocation section %u patches section %u, which holds no data. Aborting\n", k,
                   targetIndex);
      failed = true;
      continue;
    }
    for (u32 j = 0; j < count; ++j) {
      const LoadedSection& target = r->sections[targetIndex];
      const u8* e = rel.data + static_cast<std::size_t>(j) * kRelocationSize;
      u32 offset = rd32(e);
      u32 info = rd32(e + 4);
      // The upper 24 bits name the symbol and the low 8 the type: info 0x502 is symbol 5, type 2.
      u32 symbolIndex = info >> 8;
      u32 type = info & 0xFF;
      if (symbolIndex >= r->symbolCount) {
        VEXL::Report(0, "dlopen: Relocation %u of section %u names symbol %u of a table of %u. Aborting\n", j, k,
                     symbolIndex, r->symbolCount);
        failed = true;
        continue;
      }
      // Every relocation reads a whole 4-byte word. The size is tested first because size - 4
      // would wrap around for smaller sections.
      if (target.size < 4 || offset > target.size - 4) {
        VEXL::Report(0, "dlopen: Relocation %u of section %u lies outside section %u. Aborting\n", j, k, targetIndex);
        failed = true;
        continue;
      }
      u32 a = 0;
      if (symbolIndex != 0) {  // symbol 0 is "no symbol"
        Symbol s = symbolAt(r, symbolIndex);
        Names n = namesAt(r, s.name);
        // Only a report; the relocation is still applied.
        if ((s.info & 0xF) > 3) {
          VEXL::Report(0, "dlopen: Relocation to a symbol type I don't understand! (symbol %s type %d)\n", n.name,
                       s.info & 0xF);
        }
        bool missing = false;
        // A symbol found once is written back with its new state, so later relocations skip the
        // search, and a runtime allocator isn't asked again for the same symbol.
        if (r->state[symbolIndex] == kUndefined) {
          u32 address = 0;
          u8 source = ObjectResolver::find(this, r, n.name, n.qualifier, &address);
          if (source != kUndefined) {
            u8* p = r->symbols + static_cast<std::size_t>(symbolIndex) * kSymbolSize;
            // Stored as if it belonged to section 1, so that symbolAddress needs no special case.
            // With section 1 at 0x1000 and the address 0x5000 the value is 0x4000. An address
            // below section 1 works too: 0x800 gives 0xFFFFF800, and the sum wraps back to 0x800.
            wr32(p + 4, address - section1);
            p[13] = source;
            wr16(p + 14, 1);
            r->state[symbolIndex] = source;
            s = symbolAt(r, symbolIndex);
          } else {
            missing = true;
            // The pass continues after a missing name, so that the report lists the others as
            // well.
            failed = true;
            if (!unresolved) {
              VEXL::Report(0, "%s", kDashLine);
              VEXL::Report(0,
                           "ERROR: DynamicLoader::Resolve - Failed to resolve the following undefined\nrelocation "
                           "symbol(s):\n\n");
              unresolved = true;
            }
            bool seen = false;
            for (int q = 0; q < reportedCount && !seen; ++q) seen = std::strcmp(reported[q], n.name) == 0;
            if (!seen && reportedCount < kMaxReportedNames) {
              reported[reportedCount++] = n.name;
              VEXL::Report(0, "   %s\n", n.name);
            }
          }
        }
        // A missing symbol has already doomed the load; its raw value only lets the relocation go
        // through the remaining checks.
        a = missing ? s.value : symbolAddress(r, s);
      }
      if (!applyRelocation(type, target.data + offset, target.address + offset, a)) failed = true;
    }
  }
  if (unresolved) {
    VEXL::Report(0,
                 "\nPossible causes:\n"
                 "    - You forgot to add the symbol to the global symbol pool before loading\n"
                 "      this ELF.\n"
                 "    - You forgot to provide an address if using an address callback function.\n"
                 "    - You forgot to load another ELF that contains the symbol before loading\n"
                 "      this ELF.\n"
                 "      ie. forgot to load vexlrm.o before a model ELF.\n"
                 "    - There is a problem with the ELF file\n");
    VEXL::Report(0, "%s", kDashLine);
  }
  // Constructors run only when every relocation has succeeded, so they see finished pointers.
  // Unload doesn't undo the patches, so another try needs a fresh copy of the image.
  if (failed || !construct()) {
    Unload();
    return false;
  }
  return true;
}

bool DynamicLoader::construct() {
  DynamicRecord* r = record_;
  VEXL::SymbolPoolPair& types = VEXL::ConstructorPair();
  auto constructorOf = [&](u32 i, Names* n) -> VEXL::ObjectConstructor {
    // Only symbols the object defines itself are constructed; those taken from elsewhere are left
    // to their own object.
    if (r->state[i] != kOwned) return nullptr;
    *n = namesAt(r, symbolAt(r, i).name);
    bool found = false;
    return reinterpret_cast<VEXL::ObjectConstructor>(types.FindFirst(n->qualifier, &found));
  };

  // A first pass counts and checks before anything is constructed, so a misplaced record fails the
  // load while no destructor is due yet, and the list can be allocated at its full size.
  u32 count = 0;
  for (u32 i = 0; i < r->symbolCount; ++i) {
    Names n;
    if (!constructorOf(i, &n)) continue;
    Symbol s = symbolAt(r, i);
    if (s.other == kOtherAbsolute || !insideSection(r, s)) {
      VEXL::Report(0, "dlopen: Symbol %s of type %s does not lie in the object. Aborting\n", n.name, n.qualifier);
      return false;
    }
    ++count;
  }
  if (count == 0) return true;
  // The check is asked only when there is something to construct; its refusal makes Resolve unload
  // the object.
  if (g_objectCheck && !g_objectCheck(this)) return false;
  destructors_ = allocArray<Destruction>(count, "VEXL::dynamic destructor list");
  if (!destructors_) {
    VEXL::Report(0, "dlopen: Not enough memory for the destructor list. Aborting\n");
    return false;
  }
  destructorCapacity_ = count;
  // Render methods first: the other records refer to them.
  for (int pass = 0; pass < 2; ++pass) {
    // A constructor may register further types, which would make more symbols match than were
    // counted. The second condition keeps the list within its size.
    for (u32 i = 0; i < r->symbolCount && destructorCount_ < count; ++i) {
      Names n;
      VEXL::ObjectConstructor constructor = constructorOf(i, &n);
      if (!constructor) continue;
      // Pass 0 takes only the "RenderMethod" records and pass 1 only the others.
      if ((std::strcmp(n.qualifier, "RenderMethod") == 0) != (pass == 0)) continue;
      Symbol s = symbolAt(r, i);
      if (s.other == kOtherAbsolute || !insideSection(r, s)) continue;
      bool found = false;
      auto destructor = reinterpret_cast<VEXL::ObjectDestructor>(types.FindSecond(n.qualifier, &found));
      void* address = port::fromAddr32(symbolAddress(r, s));
      constructor(address, this, n.name);
      // After such an Unload r and the destructor list are freed, so neither may be touched again.
      // The entry is added after the constructor returns, so the record being built isn't
      // destroyed by that Unload.
      if (record_ != r) return false;  // the constructor unloaded the object
      destructors_[destructorCount_++] = Destruction{destructor, address};
    }
  }
  return true;
}

// The image itself isn't freed, only forgotten. Calling this on an empty loader does nothing, so
// the destructor and failed steps can call it freely.
void DynamicLoader::Unload() {
  if (DynamicRecord* r = record_) {
    // The record goes first: while the destructors run, other objects no longer find these
    // symbols, and a nested Unload doesn't free the record twice.
    record_ = nullptr;
    unlink(r);
    freeRecord(r);
  }
  // The list is moved to locals and the members cleared before any callback runs, so a destructor
  // that calls Unload finds nothing left to destroy. The runtime list is treated the same way.
  Destruction* destructors = destructors_;
  std::uint32_t constructed = destructorCount_;
  std::uint32_t destructorCapacity = destructorCapacity_;
  destructors_ = nullptr;
  destructorCount_ = destructorCapacity_ = 0;
  // Runs in reverse order of construction, so the render methods, built first, go last.
  for (std::uint32_t k = constructed; k-- > 0;) {
    if (destructors[k].destructor) destructors[k].destructor(destructors[k].address);
  }
  VEXL::Free(destructors, destructorCapacity * sizeof(Destruction));

  RuntimeBlock* runtime = runtime_;
  std::uint32_t blocks = runtimeCount_;
  std::uint32_t runtimeCapacity = runtimeCapacity_;
  runtime_ = nullptr;
  runtimeCount_ = runtimeCapacity_ = 0;
  // Comes after the destructors, because the records may still point to these blocks.
  for (std::uint32_t k = 0; k < blocks; ++k) {
    if (runtime[k].release) runtime[k].release(runtime[k].pointer, runtime[k].size);
  }
  VEXL::Free(runtime, runtimeCapacity * sizeof(RuntimeBlock));

  VEXL::Free(patches_, patchCapacity_ * sizeof(void*));
  patches_ = nullptr;
  patchCount_ = patchCapacity_ = 0;
  header_ = nullptr;
  splitSize_ = 0;
  second_ = nullptr;
  secondSize_ = 0;
  callback_ = nullptr;
}

bool DynamicLoader::GetAddr(const char* name, const char* qualifier, void** address) const {
  if (!name) return false;
  // Null becomes "", so only a symbol without a qualifier matches. dlsym differs here: it accepts
  // any qualifier.
  if (!qualifier) qualifier = "";
  u32 i;
  if (record_ && lookup(record_, name, qualifier, false, &i)) {
    *address = port::fromAddr32(symbolAddress(record_, symbolAt(record_, i)));
    return true;
  }
  // The callback is asked only when the object doesn't know the name. If that fails too, *address
  // is left as it was.
  if (callback_) {
    bool found = false;
    void* p = callback_(name, qualifier, &found);
    if (found) {
      *address = p;
      return true;
    }
  }
  return false;
}

std::uint32_t DynamicLoader::SymbolCount() const { return record_ ? record_->symbolCount : 0; }

// Returns true for undefined symbols as well, but with a null address. The name and qualifier
// point into the image's string table and are valid only as long as it is.
bool DynamicLoader::SymbolAt(std::uint32_t index, DynamicSymbol* symbol) const {
  if (!record_ || index >= record_->symbolCount) return false;
  Symbol s = symbolAt(record_, index);
  Names n = namesAt(record_, s.name);
  u8 state = record_->state[index];
  symbol->name = n.name;
  symbol->qualifier = n.qualifier;
  symbol->address = state == kUndefined ? nullptr : port::fromAddr32(symbolAddress(record_, s));
  symbol->owned = state == kOwned;
  return true;
}

// Works as a cursor: start with *index at 0 and repeat until it returns false. With matches at 3
// and 7 the index becomes 4, then 8, then the symbol count. Undefined symbols are included.
bool DynamicLoader::FindSymbol(const char* qualifier, std::uint32_t* index, DynamicSymbol* symbol) const {
  if (!qualifier) qualifier = "";
  for (std::uint32_t i = *index; i < SymbolCount(); ++i) {
    if (std::strcmp(namesAt(record_, symbolAt(record_, i).name).qualifier, qualifier) != 0) continue;
    *index = i + 1;
    if (symbol) SymbolAt(i, symbol);
    return true;
  }
  *index = std::max(*index, SymbolCount());
  return false;
}

void* DynamicLoader::FindSymbolAddr(const char* qualifier, std::uint32_t* index) const {
  DynamicSymbol symbol;
  // Null can mean that there is no further match or that the matching symbol is still undefined.
  return FindSymbol(qualifier, index, &symbol) ? symbol.address : nullptr;
}

// The list starts at 64 entries and doubles. Unload drops the recorded addresses without touching
// what they point to.
bool DynamicLoader::AddPatchAddress(void* address) {
  if (patchCount_ == patchCapacity_) {
    std::uint32_t bigger = patchCapacity_ ? patchCapacity_ * 2 : 64;
    auto** grown = allocArray<void*>(bigger, "DynamicLoader::AddPatchAddress");
    if (!grown) return false;
    if (patchCount_) std::memcpy(static_cast<void*>(grown), patches_, patchCount_ * sizeof(void*));
    VEXL::Free(patches_, patchCapacity_ * sizeof(void*));
    patches_ = grown;
    patchCapacity_ = bigger;
  }
  patches_[patchCount_++] = address;
  return true;
}

// Tells how much of the section is left from that address: in a section of 0x40 bytes at 0x1000,
// address 0x1030 gives 0x10. Symbol, string and relocation tables don't count as contents and give
// 0, as does the end of a section.
std::uint32_t DynamicLoader::BytesFrom(const void* address) const {
  if (!record_ || !address) return 0;
  const auto* p = static_cast<const u8*>(address);
  for (u32 k = 1; k < record_->sectionCount; ++k) {
    const LoadedSection& s = record_->sections[k];
    if (!s.data || s.type == kSectionNobits || s.type == kSectionSymbols || s.type == kSectionStrings ||
        s.type == kSectionRel || s.type == kSectionRela)
      continue;
    if (p >= s.data && p < s.data + s.size) return static_cast<u32>(s.data + s.size - p);
  }
  return 0;
}

bool DynamicLoader::Holds(const void* address) const {
  if (!record_ || !address) return false;
  const auto* p = static_cast<const u8*>(address);
  if (header_ && p >= header_ && p < header_ + splitSize_) return true;
  if (second_ && p >= second_ && p < second_ + secondSize_) return true;
  for (u32 k = 1; k < record_->sectionCount; ++k) {
    const LoadedSection& s = record_->sections[k];
    // The end itself is included, unlike in BytesFrom, because a symbol may stand right behind the
    // last byte of its section.
    if (s.data && p >= s.data && p <= s.data + s.size) return true;
  }
  return false;
}

// Matches only the start of a runtime block, not an address inside it; *size is untouched when
// nothing matches.
bool DynamicLoader::RuntimeSize(const void* pointer, std::uint32_t* size) const {
  for (std::uint32_t k = 0; k < runtimeCount_; ++k)
    if (runtime_[k].pointer == pointer) {
      *size = runtime_[k].size;
      return true;
    }
  return false;
}

bool DynamicLoader::OverlapsSymbols(const void* address, std::uint32_t bytes) const {
  if (!record_ || !address) return false;
  const auto* p = static_cast<const u8*>(address);
  for (u32 k = 1; k < record_->sectionCount; ++k) {
    const LoadedSection& s = record_->sections[k];
    if (!s.data || (s.type != kSectionSymbols && s.type != kSectionStrings)) continue;
    // Ranges that only touch don't overlap: for a table at 0x1000, 0x10 bytes from 0xFF0 end just
    // before it and give false, while 0x11 bytes give true.
    if (p < s.data + s.size && s.data < p + bytes) return true;
  }
  return false;
}

// Searches this one record by short name alone, with neither the callback nor the pools. Null also
// stands for a name that is still undefined.
void* dlsym(DynamicRecord* record, const char* name) {
  if (!record || !name) return nullptr;
  u32 i;
  if (!lookup(record, name, nullptr, true, &i)) return nullptr;
  return port::fromAddr32(symbolAddress(record, symbolAt(record, i)));
}
