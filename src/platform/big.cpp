/*
 * Finds members by name or position in archives already held in memory, and looks up names in a
 * separate hashed index that tells which archive holds a file and where. An archive query parses
 * the header into a Directory, then walks the entries from the first one; nothing is cached
 * between calls. Data addresses point into the caller's buffer, so it must outlive them. The index
 * has to be loaded before it can find anything: loading checks the raw block, then builds hash
 * chains over copied entries, while archive names remain pointers into that block.
 */
#include "platform/big.h"

#include <cstring>
#include <string_view>

#include "platform/cpu.h"
#include "platform/memory.h"
#include "platform/print.h"
#include "platform/wstr.h"

namespace {

// Big-endian field of width bytes (0-9); a wider field than 4 bytes is read
// whole but only its low 32 bits are used.
std::uint32_t readField(const std::uint8_t* p, int width) {
  // Skips the high bytes of a wide field: with width 5, the bytes 00 00 01 02 03 are read from the
  // second one on and give 0x00010203.
  if (width > 4) return BYTES_readBE(p + width - 4, 4);
  return width > 0 ? BYTES_readBE(p, width) : 0;
}

// The index file is little-endian, unlike the archive directories, which go through readField.
std::uint32_t readLE32(const std::uint8_t* p) { return BYTES_readLE(p, 4); }

bool isLetter(std::uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(std::uint8_t c) { return c >= '0' && c <= '9'; }
// Folds ASCII letters only, so the result does not depend on the locale and bytes above 127 must
// match exactly.
std::uint8_t lower(std::uint8_t c) { return (c >= 'A' && c <= 'Z') ? static_cast<std::uint8_t>(c + 32) : c; }

// What the header says, checked against the buffer.
struct Directory {
  int kind = 0;
  // The header's own claim. The walk in lookUp is bounded by limit and does not consult it.
  std::uint32_t count = 0;
  std::uint32_t start = 0;  // first entry
  std::uint32_t end = 0;    // directory end as stored
  std::uint32_t limit = 0;  // where entries stop (before a trailer)
  int offsetWidth = 0;
  int sizeWidth = 0;
  bool trailer = false;
  bool usable = false;  // the directory lies inside the buffer
};

// The minimum sizes cover every header byte readDirectory goes on to read: 6 for kind 1, 16 for
// kinds 2 and 3. 0 means not an archive, also for null.
int kindOf(const std::uint8_t* a, std::size_t n) {
  if (!a) return 0;
  if (n >= 6 && a[0] == 0xC0 && a[1] == 0xFB) return 1;
  if (n >= 16 && std::memcmp(a, "BIGF", 4) == 0) return 2;
  if (n >= 16 && std::memcmp(a, "BIG", 3) == 0 && isDigit(a[3])) return 3;
  return 0;
}

Directory readDirectory(const void* archive, std::size_t n, bool report) {
  Directory d;
  auto a = static_cast<const std::uint8_t*>(archive);
  d.kind = kindOf(a, n);
  switch (d.kind) {
    case 1:
      d.count = readField(a + 4, 2);
      // The stored length counts from byte 4, so a stored 30 puts the directory end at 34.
      d.end = readField(a + 2, 2) + 4;
      d.start = 6;
      d.offsetWidth = d.sizeWidth = 3;
      break;
    case 2:
    case 3:
      d.count = readField(a + 8, 4);
      d.end = readField(a + 12, 4);
      d.start = 16;
      // The digit in the magic is the offset width: "BIG3" has 3-byte offsets and sizes, "BIG5"
      // has 5-byte offsets but sizes capped at 4 bytes.
      d.offsetWidth = d.kind == 2 ? 4 : a[3] - '0';
      d.sizeWidth = d.offsetWidth < 4 ? d.offsetWidth : 4;
      break;
    default:
      return d;
  }
  // Everything after this relies on start <= end <= n. On failure kind and count stay filled in
  // and only usable is false, so callers must test usable before following the directory.
  if (d.end < d.start || d.end > n) {
    if (report) PRINT_print(PRINT_FILE, "BIG: damaged archive: directory end %u outside %u..%zu\n", d.end, d.start, n);
    return d;
  }
  d.usable = true;
  d.limit = d.end;
  // The last 8 bytes count as a trailer when they begin with a letter and three digits. With end
  // 64 and such a tag at 56, entries stop at 56; otherwise the walk would parse the trailer as an
  // entry.
  if (d.end - d.start >= 8) {
    const std::uint8_t* t = a + d.end - 8;
    if (isLetter(t[0]) && isDigit(t[1]) && isDigit(t[2]) && isDigit(t[3])) {
      d.trailer = true;
      d.limit = d.end - 8;
    }
  }
  return d;
}

// Takes a length rather than a terminator because BIG_findList passes slices of a longer string.
// Case is ignored for ASCII letters.
bool sameName(const char* entry, std::size_t entryLength, std::string_view name) {
  if (entryLength != name.size()) return false;
  for (std::size_t i = 0; i < entryLength; ++i)
    if (lower(static_cast<std::uint8_t>(entry[i])) != lower(static_cast<std::uint8_t>(name[i]))) return false;
  return true;
}

// The directory walk behind every look-up: by name when byName is set, else by
// position. A damaged entry ends the walk; a member that does not lie inside the
// archive is not returned.
const char* lookUp(const void* archive, std::size_t n, bool byName, std::string_view name, int index,
                   std::uint32_t* offsetOut, std::uint32_t* sizeOut) {
  // Cleared before any check, so every path that returns null leaves both outputs at 0.
  if (offsetOut) *offsetOut = 0;
  if (sizeOut) *sizeOut = 0;
  if (!byName && index < 0) return nullptr;
  Directory d = readDirectory(archive, n, true);
  if (!d.usable) return nullptr;
  auto a = static_cast<const std::uint8_t*>(archive);
  std::uint32_t p = d.start;
  const std::uint32_t fields = static_cast<std::uint32_t>(d.offsetWidth + d.sizeWidth);
  for (std::int64_t position = 0; p < d.limit; ++position) {
    // The smallest entry is its two fields plus a lone NUL: 9 bytes with 4-byte offset and size.
    // The loop condition keeps p below limit, so the unsigned subtraction cannot wrap.
    if (d.limit - p < fields + 1) {
      PRINT_print(PRINT_FILE, "BIG: damaged archive: entry %lld at %u runs past the directory end %u\n",
                  static_cast<long long>(position), p, d.limit);
      return nullptr;
    }
    std::uint32_t offset = readField(a + p, d.offsetWidth);
    std::uint32_t size = readField(a + p + d.offsetWidth, d.sizeWidth);
    const char* entryName = reinterpret_cast<const char*>(a + p + fields);
    // The search stops at limit, so a returned name is known to be terminated inside the
    // directory.
    const void* nul = std::memchr(entryName, 0, d.limit - p - fields);
    if (!nul) {
      PRINT_print(PRINT_FILE, "BIG: damaged archive: name of entry %lld at %u is not terminated\n",
                  static_cast<long long>(position), p);
      return nullptr;
    }
    std::size_t nameLength = static_cast<const char*>(nul) - entryName;
    bool hit = byName ? sameName(entryName, nameLength, name) : position == index;
    if (hit) {
      // Added in 64 bits because a 32-bit sum could wrap: offset 0xFFFFFFF0 plus size 0x20 would
      // become 0x10 and pass. The first match decides; a later entry of the same name is not
      // tried.
      if (std::uint64_t{offset} + size > n) {
        PRINT_print(PRINT_FILE, "BIG: damaged archive: member \"%s\" (%u bytes at %u) lies outside the %zu bytes\n",
                    entryName, size, offset, n);
        return nullptr;
      }
      if (offsetOut) *offsetOut = offset;
      if (sizeOut) *sizeOut = size;
      return entryName;
    }
    // Steps over fields, name and NUL: "a.txt" with 4-byte fields takes 8 + 5 + 1 = 14 bytes.
    p += fields + static_cast<std::uint32_t>(nameLength) + 1;
  }
  return nullptr;
}

}  // namespace

int BIG_kind(const void* archive, std::size_t archiveSize) {
  return kindOf(static_cast<const std::uint8_t*>(archive), archiveSize);
}

std::uint32_t BIG_headerLength(const void* archive, std::size_t archiveSize) {
  Directory d = readDirectory(archive, archiveSize, false);
  return d.usable ? d.end : 0;
}

// Reports the header's count even when the directory bounds are damaged; 0 when the kind is not
// recognised.
std::uint32_t BIG_entryCount(const void* archive, std::size_t archiveSize) {
  return readDirectory(archive, archiveSize, false).count;
}

// A non-null name takes precedence and index is then ignored.
const char* BIG_findEntry(const void* archive, std::size_t archiveSize, const char* name, int index,
                          std::uint32_t* offset, std::uint32_t* size) {
  if (name) return lookUp(archive, archiveSize, true, name, 0, offset, size);
  return lookUp(archive, archiveSize, false, {}, index, offset, size);
}

std::uint32_t BIG_findOffset(const void* archive, std::size_t archiveSize, const char* name) {
  std::uint32_t offset = 0;
  if (!name) return 0;
  lookUp(archive, archiveSize, true, name, 0, &offset, nullptr);
  return offset;
}

// Tests the hit itself rather than the offset, so null means only that the look-up failed.
const void* BIG_findData(const void* archive, std::size_t archiveSize, const char* name) {
  std::uint32_t offset = 0;
  if (!name || !lookUp(archive, archiveSize, true, name, 0, &offset, nullptr)) return nullptr;
  return static_cast<const std::uint8_t*>(archive) + offset;
}

// The cast to a const pointer selects the overload above; without it this function would call
// itself.
void* BIG_findData(void* archive, std::size_t archiveSize, const char* name) {
  return const_cast<void*>(BIG_findData(static_cast<const void*>(archive), archiveSize, name));
}

const void* BIG_entryData(const void* archive, std::size_t archiveSize, int index) {
  std::uint32_t offset = 0;
  if (!lookUp(archive, archiveSize, false, {}, index, &offset, nullptr)) return nullptr;
  return static_cast<const std::uint8_t*>(archive) + offset;
}

void* BIG_entryData(void* archive, std::size_t archiveSize, int index) {
  return const_cast<void*>(BIG_entryData(static_cast<const void*>(archive), archiveSize, index));
}

char* BIG_entryName(const void* archive, std::size_t archiveSize, int index, char* destination,
                    std::size_t destinationSize) {
  if (!destination || destinationSize == 0) return nullptr;
  destination[0] = '\0';
  const char* name = lookUp(archive, archiveSize, false, {}, index, nullptr, nullptr);
  if (!name) return nullptr;
  std::size_t length = std::strlen(name);  // terminated inside the directory
  // The NUL needs room too, so a 12-character name takes 13 bytes. A name that does not fit is
  // refused, not cut short, and destination stays an empty string.
  if (length >= destinationSize) return nullptr;
  std::memcpy(destination, name, length + 1);
  return destination;
}

// Looks up a comma-separated list, one full walk per name, and returns how many slots were
// written, misses included as null. "a,b" fills two slots if slotCount allows; names beyond
// slotCount are ignored. Spaces around commas are part of the name.
int BIG_findList(const void* archive, std::size_t archiveSize, const char* names, const void** addresses,
                 int slotCount) {
  if (!names || !addresses) return 0;
  int filled = 0;
  std::string_view rest(names);
  while (filled < slotCount) {
    std::size_t comma = rest.find(',');
    std::string_view name = rest.substr(0, comma);
    std::uint32_t offset = 0;
    const char* hit = lookUp(archive, archiveSize, true, name, 0, &offset, nullptr);
    addresses[filled++] = hit ? static_cast<const std::uint8_t*>(archive) + offset : nullptr;
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return filled;
}

int BIG_trailer(const void* archive, std::size_t archiveSize, int* number, std::uint32_t* value) {
  if (number) *number = 0;
  if (value) *value = 0;
  Directory d = readDirectory(archive, archiveSize, false);
  if (!d.usable || !d.trailer) return 0;
  const std::uint8_t* t = static_cast<const std::uint8_t*>(archive) + d.end - 8;
  // The tag's digits form the number: "L231" gives 2 * 100 + 3 * 10 + 1 = 231.
  if (number) *number = (t[1] - '0') * 100 + (t[2] - '0') * 10 + (t[3] - '0');
  if (value) *value = readField(t + 4, 4);
  return 8;
}

// --- Archive index ------------------------------------------------------------------

FatHash FAT_hash(const char* text, std::uint32_t seed) {
  // Two running hashes from one seed, the second fed by the first. Characters are sign-extended,
  // so bytes above 127 add negative values, and the terminating NUL is hashed as well. With seed
  // 0, "A" gives h = 65, then 65 * 33 = 2145 after the NUL, and a second value of 161. Case is not
  // folded, so "a" and "A" differ.
  std::uint32_t h = seed;
  std::uint32_t g = seed + 12345u;
  const char* p = text ? text : "";
  for (;;) {
    auto c = static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int8_t>(*p)));
    h = h * 33u + c;
    g = g * 32u + h + c;
    if (*p == '\0') break;
    ++p;
  }
  return {h, g & 0xFFu};
}

namespace System {

// A negative limit becomes 0, since load compares it as an unsigned number and would otherwise see
// a huge one.
FAT::FAT(int maxArchives) : maxArchives_(maxArchives < 0 ? 0 : maxArchives) {}

FAT::~FAT() { clear(); }

// Frees the tables but not the raw block, which is only forgotten here.
void FAT::clear() {
  if (nodes_) MEM_free(nodes_);
  if (buckets_) MEM_free(buckets_);
  if (names_) MEM_free(names_);
  nodes_ = nullptr;
  buckets_ = nullptr;
  names_ = nullptr;
  raw_ = nullptr;
  archiveCount_ = 0;
  entryCount_ = 0;
}

// Checks the whole index before allocating anything. The old contents are dropped first, so after
// a false return the index is empty and find returns null. On success raw must stay in place,
// because the archive names point into it.
bool FAT::load(const void* raw, std::size_t size) {
  clear();
  auto r = static_cast<const std::uint8_t*>(raw);
  if (!r || size < 12) {
    PRINT_alert("FAT: index of %zu bytes is too short; no archive index\n", size);
    return false;
  }
  std::uint32_t archives = readLE32(r + 8);
  if (archives > static_cast<std::uint32_t>(maxArchives_)) {
    PRINT_alert("FAT: index lists %u archives, room for %d; no archive index\n", archives, maxArchives_);
    return false;
  }

  // The archive names, each terminated and followed by NUL padding.
  std::size_t p = 12;
  for (std::uint32_t i = 0; i < archives; ++i) {
    const void* nul = p < size ? std::memchr(r + p, 0, size - p) : nullptr;
    if (!nul) {
      PRINT_alert("FAT: archive name %u runs past the end of the index; no archive index\n", i);
      return false;
    }
    p = static_cast<const std::uint8_t*>(nul) - r;
    while (p < size && r[p] == 0) ++p;
  }
  // 8 unread bytes, then the entry count and the entries.
  if (size - p < 12) {
    PRINT_alert("FAT: index ends inside its entry count; no archive index\n");
    return false;
  }
  std::uint32_t entries = readLE32(r + p + 8);
  std::size_t entryStart = p + 12;
  // Dividing the remaining room instead of multiplying the count keeps a huge count from
  // overflowing. The check before it guarantees that entryStart does not exceed size.
  if (entries > (size - entryStart) / FAT_ENTRY_SIZE) {
    PRINT_alert("FAT: index has %u entries but room for only %zu; no archive index\n", entries,
                (size - entryStart) / FAT_ENTRY_SIZE);
    return false;
  }
  // Covers entries beyond the limit too. Once this passes, the archive number of any stored entry
  // is a valid argument for archiveName.
  for (std::uint32_t i = 0; i < entries; ++i) {
    std::uint8_t archive = r[entryStart + std::size_t{i} * FAT_ENTRY_SIZE + 16];
    if (archive >= archives) {
      PRINT_alert("FAT: entry %u names archive %u of %u; no archive index\n", i, archive, archives);
      return false;
    }
  }
  if (entries > static_cast<std::uint32_t>(FAT_MAX_ENTRIES))
    PRINT_alert("FAT: index has %u entries; only the first %d are used\n", entries, FAT_MAX_ENTRIES);
  std::uint32_t kept = entries < static_cast<std::uint32_t>(FAT_MAX_ENTRIES) ? entries : FAT_MAX_ENTRIES;

  if (archives)
    names_ = static_cast<const char**>(
        MEM_alloc("System::FAT::bigfilenames", static_cast<std::int32_t>(archives * sizeof(const char*)), 0));
  buckets_ = static_cast<Node**>(MEM_alloc("System::FAT::hash instance", FAT_BUCKETS * sizeof(Node*), 0));
  if (kept)
    nodes_ = static_cast<Node*>(
        MEM_alloc("System::Hash::HashEntry pool", static_cast<std::int32_t>(kept * sizeof(Node)), 0));
  if ((archives && !names_) || !buckets_ || (kept && !nodes_)) {
    PRINT_alert("FAT: out of memory for the archive index\n");
    clear();
    return false;
  }

  PRINT_print(PRINT_FILE, "Fatentry size: %i\n", static_cast<int>(FAT_ENTRY_SIZE));
  p = 12;
  // Repeats the first pass, which has already proved that each name is terminated, so strlen stays
  // inside the block.
  for (std::uint32_t i = 0; i < archives; ++i) {
    names_[i] = reinterpret_cast<const char*>(r + p);
    p += std::strlen(names_[i]);
    while (p < size && r[p] == 0) ++p;
  }
  for (int b = 0; b < FAT_BUCKETS; ++b) buckets_[b] = nullptr;
  for (std::uint32_t i = 0; i < kept; ++i) {
    const std::uint8_t* e = r + entryStart + std::size_t{i} * FAT_ENTRY_SIZE;
    Node* node = &nodes_[i];
    node->entry.hash0 = readLE32(e);
    node->entry.hash1 = readLE32(e + 4);
    node->entry.offset = readLE32(e + 8);
    node->entry.size = readLE32(e + 12);
    node->entry.archive = e[16];
    node->entry.packed = e[17];
    // The mask picks a bucket from the low bits of the first hash and needs FAT_BUCKETS to be a
    // power of two. Nodes go in at the head, so of two entries with equal hashes the later one is
    // found.
    Node*& head = buckets_[node->entry.hash0 & (FAT_BUCKETS - 1)];
    node->next = head;
    head = node;
  }
  raw_ = r;
  archiveCount_ = static_cast<int>(archives);
  entryCount_ = static_cast<int>(kept);
  return true;
}

// Matches on both hashes, as entries carry no name to compare. The result points into the node
// pool and is valid until the next load or clear.
const FatEntry* FAT::find(const char* name) const {
  if (!buckets_ || !name) return nullptr;
  FatHash h = FAT_hash(name, FAT_SEED);
  for (const Node* n = buckets_[h.first & (FAT_BUCKETS - 1)]; n; n = n->next)
    if (n->entry.hash0 == h.first && n->entry.hash1 == h.second) return &n->entry;
  return nullptr;
}

const char* FAT::archiveName(int n) const {
  // Also covers an empty index, where the count is 0 and names_ is null.
  if (n < 0 || n >= archiveCount_) return nullptr;
  return names_[n];
}

}  // namespace System
