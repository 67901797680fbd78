// BIG archives and the archive index.
//
// A BIG archive is one file: a header, a directory of named members, then the
// members' bytes. Header and directory numbers are big-endian. Three kinds:
//
//   kind 1  C0 FB      6-byte header, 16-bit count at 4, directory end = (16-bit at 2) + 4,
//                      entries with 3-byte offsets and 3-byte sizes
//   kind 2  "BIGF"     16-byte header, 32-bit count at 8, 32-bit directory end at 12,
//                      4-byte offsets and sizes
//   kind 3  "BIG" d    as kind 2, d-byte offsets (low 32 bits used) and min(d, 4)-byte sizes
//
// An entry is offset, size, then the NUL-terminated name; entries run from the
// end of the header up to the directory end. When the directory's last 8 bytes
// are an ASCII letter, three ASCII digits and a 32-bit number they are a
// trailer, not an entry.
//
// Archives come from disk and may be cut short or damaged, so every function
// takes the archive's size in bytes and checks every field against it: nothing
// outside [archive, archive + archiveSize) is ever read, an entry whose member
// does not lie wholly inside the archive is never returned, and a damaged
// directory is reported on the file channel.
//
// The archive index "data/kova.fat" (little-endian) lists members of many
// archives by a hash of their lower-case name; see System::FAT below.
#pragma once

#include <cstddef>
#include <cstdint>

// 0 when the buffer is not an archive (or too short for its header), else 1-3.
int BIG_kind(const void* archive, std::size_t archiveSize);
// The directory end; 0 when the buffer is not an archive or its directory does
// not fit in it.
std::uint32_t BIG_headerLength(const void* archive, std::size_t archiveSize);
// The header's count field (0 when the buffer is not an archive).
std::uint32_t BIG_entryCount(const void* archive, std::size_t archiveSize);

// With a name: the first entry in directory order whose name equals it without
// regard to the case of ASCII letters. With a null name: the entry at position
// index. Returns the entry's name inside the directory and stores the member's
// offset and size (either pointer may be null), or returns null and stores 0.
const char* BIG_findEntry(const void* archive, std::size_t archiveSize, const char* name, int index,
                          std::uint32_t* offset, std::uint32_t* size);
// Offset of the named member; 0 when absent.
std::uint32_t BIG_findOffset(const void* archive, std::size_t archiveSize, const char* name);
// Address of the named member's bytes; null when absent.
const void* BIG_findData(const void* archive, std::size_t archiveSize, const char* name);
void* BIG_findData(void* archive, std::size_t archiveSize, const char* name);
// Address of the bytes of entry index; null when there is none.
const void* BIG_entryData(const void* archive, std::size_t archiveSize, int index);
void* BIG_entryData(void* archive, std::size_t archiveSize, int index);
// Copies the name of entry index into destination (room for destinationSize
// bytes, NUL included) and returns destination. When there is no such entry or
// the name does not fit, stores an empty string and returns null.
char* BIG_entryName(const void* archive, std::size_t archiveSize, int index, char* destination,
                    std::size_t destinationSize);
// names is a comma-separated list; for each name in turn the address of its
// bytes (or null) goes into the next of the slotCount slots. Returns the number
// of slots filled.
int BIG_findList(const void* archive, std::size_t archiveSize, const char* names, const void** addresses,
                 int slotCount);
// 8 when the directory ends in a trailer, storing its three-digit number and its
// 32-bit value (either pointer may be null); otherwise 0.
int BIG_trailer(const void* archive, std::size_t archiveSize, int* number, std::uint32_t* value);

// --- Archive index ------------------------------------------------------------------

// The name hash of the index: over the text's bytes and its NUL, each byte a
// signed 8-bit value c, h = h * 33 + c then g = g * 32 + h + c, from h = seed and
// g = seed + 12345, with 32-bit wrap-around. The pair is (h, g & 0xFF).
struct FatHash {
  std::uint32_t first;
  std::uint32_t second;
};
FatHash FAT_hash(const char* text, std::uint32_t seed);

// The seed the index hashes member names with (names in lower case).
constexpr std::uint32_t FAT_SEED = 142434;
constexpr std::uint32_t FAT_ENTRY_SIZE = 20;
constexpr int FAT_BUCKETS = 1024;
constexpr int FAT_MAX_ENTRIES = 10000;
constexpr int FAT_DEFAULT_ARCHIVES = 300;

// One index entry as read from the file.
struct FatEntry {
  std::uint32_t hash0;
  std::uint32_t hash1;
  std::uint32_t offset;  // position of the member in its archive
  std::uint32_t size;    // its size, or its unpacked size when packed
  std::uint8_t archive;  // index into the archive names
  std::uint8_t packed;   // non-zero: the member is an LZ block
};

namespace System {

// The archive index in memory. Layout of the file, all numbers little-endian:
//   0   8 bytes, not read
//   8   A, the number of archive names
//   12  A NUL-terminated names, each followed by zero or more NUL bytes; the
//       next name (or the block after the last) begins at the first non-zero byte
//   ..  8 bytes, not read (the first is non-zero)
//   ..  M, the number of entries, then M 20-byte entries: hash words 0 and 1,
//       offset, size, archive number (1 byte), packed flag (1 byte), 2 bytes unused
// Look-ups go through 1024 buckets (first hash word & 0x3FF); entries are
// inserted in file order at the head of their bucket, so of two entries with the
// same hash pair the later one is found. At most FAT_MAX_ENTRIES entries are held.
class FAT {
 public:
  explicit FAT(int maxArchives = FAT_DEFAULT_ARCHIVES);
  ~FAT();
  FAT(const FAT&) = delete;
  FAT& operator=(const FAT&) = delete;

  // Reads the index from the raw file, which must stay alive and unchanged as
  // long as the index is used (the archive names point into it). A damaged
  // index (a count or name block that does not fit the size, more archives than
  // there is room for, an entry naming an archive that is not listed) is
  // reported on the alert channel and refused: the index stays empty, every
  // look-up fails, and load returns false. Needs the platform heap.
  bool load(const void* raw, std::size_t size);
  // Empties the index and returns its memory.
  void clear();

  // The entry of an already lower-cased member name, or null.
  const FatEntry* find(const char* name) const;
  // The n-th archive name (a file name below the data folder), or null.
  const char* archiveName(int n) const;
  // The i-th entry held, in file order, or null.
  const FatEntry* entryAt(int i) const { return i >= 0 && i < entryCount_ ? &nodes_[i].entry : nullptr; }
  int archiveCount() const { return archiveCount_; }
  int entryCount() const { return entryCount_; }
  bool loaded() const { return raw_ != nullptr; }

 private:
  struct Node {
    FatEntry entry;
    Node* next;
  };

  const std::uint8_t* raw_ = nullptr;
  int maxArchives_;
  int archiveCount_ = 0;
  int entryCount_ = 0;
  const char** names_ = nullptr;  // "System::FAT::bigfilenames"
  Node** buckets_ = nullptr;      // "System::FAT::hash instance"
  Node* nodes_ = nullptr;         // "System::Hash::HashEntry pool"
};

}  // namespace System
