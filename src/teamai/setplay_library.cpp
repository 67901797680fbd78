/*
 * Keeps the set-play index in memory and turns one archive member at a time into a SetPlay. Init
 * copies the index, Find looks up a code and level in it, and Load locates the member, unpacks it
 * and has SetPlay::Read build it in the single store. Each load therefore overwrites the play
 * returned before it. Refused data leaves its message in the shared error text and on the alert
 * channel.
 */
#include "teamai/setplay_library.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "anim/seq_bank.h"
#include "anim/seq_setup.h"
#include "platform/big.h"
#include "platform/pack.h"
#include "platform/print.h"

namespace {

// Built byte by byte, so neither the machine's byte order nor the alignment of p matters; the
// shifts are unsigned to keep the top byte out of the sign bit.
std::int32_t le32(const std::uint8_t* p) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                                   static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24);
}
float leFloat(const std::uint8_t* p) {
  const std::uint32_t u = static_cast<std::uint32_t>(le32(p));
  float f;
  std::memcpy(&f, &u, sizeof f);
  return f;
}

// The archive is only pointed to, so its owner must keep it alive until Release. first holds the
// index position where each kind begins, or -1 for a kind with no entries.
struct Library {
  std::vector<SetPlayIndexEntry> entries;
  int first[SETPLAY_KINDS] = {-1, -1, -1};
  const std::uint8_t* archive = nullptr;
  std::size_t archiveSize = 0;
  std::unique_ptr<SetPlayStore> store;
  std::vector<bool> reported;  // a damaged member is reported once a match
  std::string error;
};
Library g_library;

void report(const char* what, const char* name) {
  char text[160];
  std::snprintf(text, sizeof text, "set plays: %s%s%s", what, name ? ": " : "", name ? name : "");
  g_library.error = text;
  PRINT_alert("%s", text);
}

// A read position that refuses to pass the end of the member.
struct Reader {
  const std::uint8_t* at;
  const std::uint8_t* end;
  // Compares against the bytes left rather than moving the pointer first. The position advances
  // only after a successful take, so the difference is not negative.
  bool take(std::size_t n) { return static_cast<std::size_t>(end - at) >= n; }
};

// Groups share one run of elements, with elementsUsed as the next free place. After a first group
// of 3, the second group's list starts at elementPointers[3] and may hold at most 17.
bool readGroup(Reader* r, SetPlayStore* s, int g, int* elementsUsed, const char** why) {
  if (!r->take(SETPLAY_GROUP_BYTES)) return *why = "a group runs past the member", false;
  SetPlayGroup& group = s->groups[g];
  const std::uint8_t* p = r->at;
  group.roleType = le32(p);
  group.flip = le32(p + 4) > 0;
  group.heading = leFloat(p + 8);
  group.spot[0] = leFloat(p + 12);
  group.spot[1] = 0.0f;
  group.spot[2] = leFloat(p + 16);
  const std::int32_t count = le32(p + 20);
  r->at += SETPLAY_GROUP_BYTES;
  // Checked before the multiplication below, which then stays at or under 20 * 44 = 880 bytes.
  if (count < 0 || count > SETPLAY_MAX_ELEMENTS - *elementsUsed)
    return *why = "a group's element count is negative or beyond twenty elements", false;
  if (!r->take(static_cast<std::size_t>(count) * SETPLAY_ELEMENT_BYTES))
    return *why = "a group's elements run past the member", false;
  group.elementCount = count;
  group.elements = &s->elementPointers[*elementsUsed];
  Animation::SequenceBank* bank = Animation::GlobalSequenceBank();
  for (int e = 0; e < count; ++e) {
    SetPlayElement& el = s->elements[*elementsUsed];
    const std::uint8_t* q = r->at;
    el.side = le32(q);
    el.skill = le32(q + 4);
    el.order = le32(q + 8);
    // The ending zero is confirmed before the copy, since the bank lookup reads the name as a C
    // string.
    if (!std::memchr(q + 12, 0, SETPLAY_NAME_BYTES)) return *why = "a sequence name is not ended in 32 bytes", false;
    std::memcpy(el.name, q + 12, SETPLAY_NAME_BYTES);
    el.sequence = nullptr;
    el.bankIndex = -1;
    // A name the bank lacks does not fail the read. The element stays without a sequence,
    // SETPLAY_buildRoles makes no role for it, and SETPLAY_rolesServe then turns the play down.
    Animation::SequenceBankEntry* entry = bank && el.name[0] ? bank->FindByName(el.name) : nullptr;
    if (entry && entry->GetType() == Animation::kEntrySequence) {
      el.sequence = static_cast<const Animation::Sequence*>(entry);
      el.bankIndex = static_cast<std::int32_t>(entry->handle & 0xFFFF);
    }
    s->elementPointers[*elementsUsed] = &el;
    ++*elementsUsed;
    r->at += SETPLAY_ELEMENT_BYTES;
  }
  s->groupPointers[g] = &group;
  return true;
}

}  // namespace

// Writes straight into the store, so a failed read leaves it half filled and the earlier play
// gone. Names are copied, which lets the caller drop the member's bytes afterwards.
bool SetPlay::Read(const std::uint8_t* member, std::size_t size, SetPlayStore* store, const char** why) {
  Reader r{member, member + size};
  if (!r.take(SETPLAY_HEADER_BYTES)) return *why = "a member is shorter than its header", false;
  SetPlay& play = store->play;
  play.kind = le32(r.at);
  play.id = le32(r.at + 4);
  play.level = le32(r.at + 8);
  play.point[0] = leFloat(r.at + 12);
  play.point[1] = leFloat(r.at + 16);
  const std::int32_t groups = le32(r.at + 20);
  r.at += SETPLAY_HEADER_BYTES;
  if (play.kind < 0 || play.kind >= SETPLAY_KINDS) return *why = "a member's kind is not 0-2", false;
  if (groups < 0 || groups > SETPLAY_MAX_GROUPS) return *why = "a member's group count is negative or too large", false;
  play.groupCount = groups;
  play.groups = store->groupPointers;
  int used = 0;
  for (int g = 0; g < groups; ++g)
    if (!readGroup(&r, store, g, &used, why)) return false;
  return true;
}

namespace AI {

// A missing archive is not an error here; it shows up later as Load finding nothing. After a
// failure no entries are held, so Find returns null.
bool SetPlayLibrary::Init(const void* index, std::size_t indexSize, const void* archive, std::size_t archiveSize) {
  Release();
  g_library.error.clear();
  g_library.archive = static_cast<const std::uint8_t*>(archive);
  g_library.archiveSize = archive ? archiveSize : 0;
  g_library.store = std::make_unique<SetPlayStore>();
  const auto* p = static_cast<const std::uint8_t*>(index);
  if (!p || indexSize < SETPLAY_INDEX_HEADER) {
    report(p ? "the index is truncated" : "\"setplays.bin\" is missing", nullptr);
    return false;
  }
  const std::int32_t n = le32(p);
  // Dividing the space at hand avoids an overflow in multiplying n: 100 bytes leave 96 after the
  // count, room for 8 entries.
  if (n < 0 || static_cast<std::size_t>(n) > (indexSize - SETPLAY_INDEX_HEADER) / SETPLAY_INDEX_ENTRY) {
    report("the index is truncated", nullptr);
    return false;
  }
  std::vector<SetPlayIndexEntry> entries(static_cast<std::size_t>(n));
  for (std::int32_t i = 0; i < n; ++i) {
    const std::uint8_t* e = p + SETPLAY_INDEX_HEADER + SETPLAY_INDEX_ENTRY * i;
    entries[i] = {le32(e), le32(e + 4), le32(e + 8)};
    if (entries[i].kind < 0 || entries[i].kind >= SETPLAY_KINDS) {
      report("an index entry's kind is not 0-2", nullptr);
      return false;
    }
  }
  g_library.entries = std::move(entries);
  g_library.reported.assign(g_library.entries.size(), false);
  // Runs backwards so that the lowest position of each kind is written last and stays: kinds 0, 0,
  // 1 give first[0] = 0 and first[1] = 2.
  for (int i = static_cast<int>(g_library.entries.size()) - 1; i >= 0; --i)
    g_library.first[g_library.entries[i].kind] = i;
  return true;
}

// The code splits into kind and id: 131075 is kind 2, id 3. The scan stops at the first entry of
// another kind, so it relies on the entries of one kind standing together.
const SetPlay* SetPlayLibrary::Find(std::int32_t code, std::int32_t level) {
  const std::int32_t kind = code >> 16, id = code & 0xFFFF;
  if (kind < 0 || kind >= SETPLAY_KINDS) return nullptr;
  const int count = static_cast<int>(g_library.entries.size());
  int i = g_library.first[kind];
  if (i < 0 || i >= count) return nullptr;
  for (; i < count && g_library.entries[i].kind == kind; ++i) {
    const SetPlayIndexEntry& e = g_library.entries[i];
    if (e.level == level && e.id == id) return Load(e);
  }
  return nullptr;
}

const SetPlay* SetPlayLibrary::Load(const SetPlayIndexEntry& entry) {
  char name[64];
  if (!g_library.store || !MakeFileName(entry, name, sizeof name)) return nullptr;
  const std::uint8_t* archive = g_library.archive;
  std::size_t archiveSize = g_library.archiveSize;
  // Declared at function level because archive may point into it until the member has been
  // unpacked.
  std::vector<std::uint8_t> unpackedArchive;
  const std::uint32_t whole = archive ? PACK_unpackedSize(archive, archiveSize) : 0;
  if (whole > 0) {
    // The claimed size is held against the most the packed bytes could yield before any memory is
    // asked for, so a damaged size cannot cause a huge allocation.
    const bool possible = whole <= PACK_mostUnpacked(archiveSize);
    if (possible) unpackedArchive.resize(whole);
    if (!possible || PACK_unpack(archive, archiveSize, unpackedArchive.data(), whole) != whole) {
      report("the packed archive is damaged", nullptr);
      return nullptr;
    }
    archive = unpackedArchive.data();
    archiveSize = whole;
  }
  std::uint32_t offset = 0, size = 0;
  if (!archive || !BIG_findEntry(archive, archiveSize, name, 0, &offset, &size)) return nullptr;
  const std::uint8_t* member = archive + offset;
  const std::uint32_t length = PACK_unpackedSize(member, size);
  if (length == 0) return nullptr;  // stored plain: no set play
  const std::size_t slot = static_cast<std::size_t>(&entry - g_library.entries.data());
  const bool ours = slot < g_library.entries.size();
  // An index entry's failure is reported once, then refused silently until Init or Release clears
  // the flags.
  auto refuse = [&](const char* why) -> const SetPlay* {
    if (!ours || !g_library.reported[slot]) report(why, name);
    if (ours) g_library.reported[slot] = true;
    return nullptr;
  };
  if (length > PACK_mostUnpacked(size)) return refuse("a member's packed data reaches past it");
  std::vector<std::uint8_t> unpacked(length);
  if (PACK_unpack(member, size, unpacked.data(), length) != length)
    return refuse("a member's packed data reaches past it");
  const char* why = nullptr;
  if (!SetPlay::Read(unpacked.data(), unpacked.size(), g_library.store.get(), &why)) return refuse(why);
  return &g_library.store->play;
}

// Kind 1, level 4, id 0 gives "DFKL4I0.FKS". A name that does not fit the buffer also returns
// false.
bool SetPlayLibrary::MakeFileName(const SetPlayIndexEntry& entry, char* out, std::size_t capacity) {
  if (!out || capacity == 0) return false;
  if (entry.kind < 0 || entry.kind >= SETPLAY_KINDS) {
    out[0] = 0;
    return false;
  }
  const int n = std::snprintf(out, capacity, "%sL%dI%d.FKS", kSetPlayPrefixes[entry.kind], entry.level, entry.id);
  return n > 0 && static_cast<std::size_t>(n) < capacity;
}

// Frees the store, so a SetPlay handed out by Load must not be used after this. The last error
// text is kept; Init clears it.
void SetPlayLibrary::Release() {
  g_library.entries.clear();
  g_library.reported.clear();
  for (int& f : g_library.first) f = -1;
  g_library.store.reset();
  g_library.archive = nullptr;
  g_library.archiveSize = 0;
}

int SetPlayLibrary::EntryCount() { return static_cast<int>(g_library.entries.size()); }
int SetPlayLibrary::FirstOfKind(int kind) { return kind >= 0 && kind < SETPLAY_KINDS ? g_library.first[kind] : -1; }
const char* SetPlayLibrary::LastError() { return g_library.error.c_str(); }

}  // namespace AI
