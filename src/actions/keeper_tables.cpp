/*
 * Turns the little-endian bytes of a keeper table file into one heap block: the Tables header, the
 * save and no-chance moves, the free saves and a copy of the names. LoadFile reads the file into a
 * temporary image and hands it to Load, which checks the header and counts, allocates the block,
 * then fills it through a Reader. A failed check writes one message to the shared g_error, and the
 * caller gets null. Read LastError before the next load, which clears it.
 */
#include "actions/keeper_tables.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/file.h"
#include "platform/memory.h"
#include "platform/wstr.h"

namespace KeeperTables {
namespace {

// Holds the message of the latest load, and is empty after a load that succeeds. There is one
// buffer for the whole program, so a second load overwrites the first one's message.
char g_error[200] = "";

// The attribute makes the compiler check each call's arguments against its format string. The
// result is always false, so a check can record its message and fail in one return statement. Text
// beyond 199 characters is cut.
bool fail(const char* format, ...) __attribute__((format(printf, 1, 2)));
bool fail(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(g_error, sizeof g_error, format, args);
  va_end(args);
  return false;
}

std::uint32_t u32(const std::uint8_t* p) { return BYTES_readLE(p, 4); }
std::int32_t s32(const std::uint8_t* p) { return static_cast<std::int32_t>(u32(p)); }
// The bits are copied rather than read through a cast pointer, which would break the aliasing
// rules and depend on the alignment of p.
float f32(const std::uint8_t* p) {
  const std::uint32_t bits = u32(p);
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// Reading context: the image, its name block and the block the tables live in.
struct Reader {
  const std::uint8_t* image;
  std::size_t size;
  // Names must point here and not into the image, because LoadFile frees the image as soon as Load
  // returns.
  const char* names;  // the copy inside the block
  std::uint32_t nameBytes;

  // A name offset: inside the block and NUL-terminated before its end.
  bool name(std::uint32_t offset, const char** out, bool optional) const {
    if (optional && offset == kNoName) {
      *out = nullptr;
      return true;
    }
    // The offset is tested first, so the length given to memchr cannot wrap below zero. An empty
    // name is refused too, as is the "none" value where a name is required.
    if (offset >= nameBytes || !std::memchr(names + offset, 0, nameBytes - offset) || names[offset] == 0)
      return fail("a name offset (%u) lies outside the name block", offset);
    *out = names + offset;
    return true;
  }

  bool saveMove(const std::uint8_t* p, SaveMove* m) const {
    m->reachHeading = f32(p);
    m->reachDistance = f32(p + 4);
    m->endHeading = f32(p + 8);
    m->endDistance = f32(p + 12);
    m->reachHeight = f32(p + 16);
    // The clip name is resolved before the contact and kind checks because their messages print
    // it.
    if (!name(u32(p + 20), &m->clip, false) || !name(u32(p + 24), &m->stepClip, true)) return false;
    m->stanceMask = s32(p + 28);
    m->kind = s32(p + 32);
    m->endCode = s32(p + 36);
    m->getUpFrame = s32(p + 40);
    if (!name(u32(p + 44), &m->endPose, false)) return false;
    m->contact = s32(p + 48);
    // The upper bound keeps a contact usable as a slot index.
    if (m->contact < kMinContact || m->contact >= kSlots)
      return fail("\"%s\" meets the ball %d ticks after its start (3 to 79 are allowed)", m->clip, m->contact);
    if (m->kind < kCatch || m->kind > kNoChance) return fail("\"%s\" has the unknown kind %d", m->clip, m->kind);
    return true;
  }

  bool freeSave(const std::uint8_t* p, FreeSave* f) const {
    if (!name(u32(p), &f->clip, false)) return false;
    f->reachHeading = f32(p + 4);
    f->reachDistance = f32(p + 8);
    f->endHeading = f32(p + 12);
    f->endDistance = f32(p + 16);
    f->height = f32(p + 20);
    f->flags = u32(p + 24);
    f->contactFrame = s32(p + 28);
    f->endCode = s32(p + 32);
    if (f->contactFrame < kMinContact || f->contactFrame >= kSlots)
      return fail("interception \"%s\" meets the ball %d ticks after its start (3 to 79 are allowed)", f->clip,
                  f->contactFrame);
    return true;
  }
};

}  // namespace

const SaveMove* Tables::FindNoChance(const char* clip) const {
  // A null clip ends the loop at once and gives null. If two entries share a clip name, the first
  // one wins.
  for (int i = 0; clip && i < noChanceCount; ++i)
    if (std::strcmp(noChance[i].clip, clip) == 0) return &noChance[i];
  return nullptr;
}

Tables* Load(const void* image, std::size_t size) {
  g_error[0] = 0;
  const auto* b = static_cast<const std::uint8_t*>(image);
  if (!b || size < kHeaderBytes || std::memcmp(b, "KSVT", 4) != 0) {
    fail("not a keeper table file");
    return nullptr;
  }
  const std::uint32_t version = u32(b + 4), slots = u32(b + 8), saves = u32(b + 12), noChance = u32(b + 16),
                      freeSaves = u32(b + 20), nameBytes = u32(b + 24);
  if (version != kVersion) {
    fail("keeper table version %u (this reads %u)", version, kVersion);
    return nullptr;
  }
  if (slots != static_cast<std::uint32_t>(kSlots)) {
    fail("%u save slots, the table has %d", slots, kSlots);
    return nullptr;
  }
  // Counts checked against the bytes before any multiplication can overflow.
  const std::uint64_t need = kHeaderBytes + 8ull * slots + kSaveEntryBytes * (std::uint64_t{saves} + noChance) +
                             kFreeSaveBytes * std::uint64_t{freeSaves} + nameBytes;
  // The size must match exactly, so a file with trailing bytes is refused as well as a short one.
  // One save, one no-chance entry, one free save and 10 name bytes need 32 + 640 + 104 + 40 + 10 =
  // 826 bytes.
  if (saves > 0xFFFF || noChance > 0xFFFF || freeSaves > 0xFFFF || need != size) {
    fail("the counts (%u saves, %u no-chance, %u free saves, %u name bytes) do not fit the %zu bytes", saves, noChance,
         freeSaves, nameBytes, size);
    return nullptr;
  }
  // The block is sized from the structs in memory, not from the file's record sizes, since the
  // structs hold pointers where the file holds offsets. The extra byte is for the terminator after
  // the names.
  const std::size_t blockSize = sizeof(Tables) + sizeof(SaveMove) * (saves + noChance) + sizeof(FreeSave) * freeSaves +
                                nameBytes + 1;
  auto* block = static_cast<std::uint8_t*>(MEM_alloc("KeeperTables", static_cast<std::int32_t>(blockSize), 0));
  if (!block) {
    fail("no memory for the keeper tables");
    return nullptr;
  }
  // The parts are laid out with the pointer-bearing structs first and the plain characters last,
  // so each array starts at a suitable alignment without padding.
  auto* t = new (block) Tables{};
  auto* moves = reinterpret_cast<SaveMove*>(block + sizeof(Tables));
  auto* frees = reinterpret_cast<FreeSave*>(moves + saves + noChance);
  char* names = reinterpret_cast<char*>(frees + freeSaves);
  const std::uint8_t* slotTable = b + kHeaderBytes;
  const std::uint8_t* entries = slotTable + 8 * slots;
  const std::uint8_t* rows = entries + kSaveEntryBytes * (saves + noChance);
  // The names go in before any entry is read, because the Reader checks and resolves offsets
  // against this copy.
  std::memcpy(names, rows + kFreeSaveBytes * freeSaves, nameBytes);
  names[nameBytes] = 0;
  Reader r{b, size, names, nameBytes};
  bool ok = true;
  std::uint32_t next = 0;
  for (int k = 0; ok && k < kSlots; ++k) {
    const std::uint32_t first = u32(slotTable + 8 * k), count = u32(slotTable + 8 * k + 4);
    // The slots must cover the save entries without gap or overlap: if slot 3 holds 2 entries from
    // 0, slot 4 must start at 2, even when it is empty. next never passes saves, so the
    // subtraction cannot wrap.
    if (first != next || count > saves - next) {
      ok = fail("slot %d holds entries %u to %u of %u, out of order", k, first, first + count, saves);
      break;
    }
    t->slots[k] = {moves + first, static_cast<int>(count)};
    for (std::uint32_t i = first; ok && i < first + count; ++i) {
      ok = r.saveMove(entries + kSaveEntryBytes * i, &moves[i]);
      // A save entry's contact must equal its slot number, so slots 0 to 2 can only be empty:
      // saveMove refuses contacts below 3.
      if (ok && moves[i].contact != k)
        ok = fail("\"%s\" meets the ball at tick %d but lies in slot %d", moves[i].clip, moves[i].contact, k);
    }
    next = first + count;
  }
  // Entries left over after the last slot would be unreachable through the slots, so they refuse
  // the file.
  if (ok && next != saves) ok = fail("the slots hold %u of the %u save entries", next, saves);
  // No-chance entries follow the saves in the same array and belong to no slot, so their contact
  // is only checked for range.
  for (std::uint32_t i = 0; ok && i < noChance; ++i)
    ok = r.saveMove(entries + kSaveEntryBytes * (saves + i), &moves[saves + i]);
  for (std::uint32_t i = 0; ok && i < freeSaves; ++i) ok = r.freeSave(rows + kFreeSaveBytes * i, &frees[i]);
  if (!ok) {
    MEM_free(block);
    return nullptr;
  }
  t->saves = moves;
  t->saveCount = static_cast<int>(saves);
  t->noChance = moves + saves;
  t->noChanceCount = static_cast<int>(noChance);
  t->freeSaves = frees;
  t->freeSaveCount = static_cast<int>(freeSaves);
  return t;
}

Tables* LoadFile(const char* path) {
  g_error[0] = 0;
  if (!path || FILE_exists(path) <= 0) {
    fail("\"%s\" is missing", path ? path : "");
    return nullptr;
  }
  const std::int32_t size = FILE_size(path, false);
  if (size <= 0) {
    fail("\"%s\" is empty or unreadable", path);
    return nullptr;
  }
  void* image = MEM_alloc("KeeperTables file", size, 0);
  if (!image) {
    fail("no memory for \"%s\"", path);
    return nullptr;
  }
  Tables* t = FILE_loadat(path, image, size) == size ? Load(image, static_cast<std::size_t>(size)) : nullptr;
  // Load leaves its own message when it refuses the bytes, so this one is only for a read that
  // returned the wrong length.
  if (!t && !g_error[0]) fail("\"%s\" could not be read", path);
  MEM_free(image);
  return t;
}

void Release(Tables* tables) {
  if (!tables) return;
  // Every clip, entry and slot pointer taken from the tables dies with this block.
  tables->~Tables();
  MEM_free(tables);
}

const char* LastError() { return g_error; }

}  // namespace KeeperTables
