/*
 * Checks the keeper's moves, orders the saves by contact tick and writes them as one binary file:
 * a 32-byte header, a table of slots, the three lists of moves and a block of names. Moves refer
 * to names by offset, and the names are collected while the body is built. The header holds the
 * size of that block, so it is put together last although it comes first in the file.
 */
#include "tools/keeper_tables_writer.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "actions/keeper_tables.h"
#include "tools/byte_out.h"

namespace tools {
namespace {

// Stores each distinct name once, zero-terminated, and hands out its offset: "ab" gets 0, the next
// name 3, and a repeated "ab" gets 0 again.
class Names {
 public:
  std::uint32_t at(const std::string& name) {
    auto it = offsets_.find(name);
    if (it != offsets_.end()) return it->second;
    const auto offset = static_cast<std::uint32_t>(bytes_.size());
    bytes_.insert(bytes_.end(), name.begin(), name.end());
    bytes_.push_back(0);
    offsets_.emplace(name, offset);
    return offset;
  }
  // Pads a copy, so the offsets already given out stay valid.
  std::vector<std::uint8_t> block() const {
    std::vector<std::uint8_t> b = bytes_;
    while (b.size() % 4) b.push_back(0);
    return b;
  }

 private:
  std::vector<std::uint8_t> bytes_;
  std::map<std::string, std::uint32_t> offsets_;
};

// Writes 13 words, 52 bytes, in a fixed order; adding or moving a field changes the file's layout.
void putMove(std::vector<std::uint8_t>& b, Names& names, const SaveMoveSource& m) {
  putF(b, m.reachHeading);
  putF(b, m.reachDistance);
  putF(b, m.endHeading);
  putF(b, m.endDistance);
  putF(b, m.reachHeight);
  put32(b, names.at(m.clip));
  // Offset 0 belongs to the first name, so a missing step clip needs a marker of its own.
  put32(b, m.stepClip.empty() ? KeeperTables::kNoName : names.at(m.stepClip));
  put32(b, static_cast<std::uint32_t>(m.stanceMask));
  put32(b, static_cast<std::uint32_t>(m.kind));
  put32(b, static_cast<std::uint32_t>(m.endCode));
  put32(b, static_cast<std::uint32_t>(m.getUpFrame));
  put32(b, names.at(m.endPose));
  put32(b, static_cast<std::uint32_t>(m.contact));
}

}  // namespace

bool writeKeeperTables(const KeeperTablesSource& src, std::vector<std::uint8_t>* out, std::string* error) {
  auto bad = [&](const std::string& clip, int contact) {
    *error = "keeper tables: \"" + clip + "\" meets the ball " + std::to_string(contact) +
             " ticks after its start (3 to 79 are allowed)";
    return false;
  };
  for (const auto* list : {&src.saves, &src.noChance})
    for (const SaveMoveSource& m : *list) {
      if (m.clip.empty() || m.endPose.empty()) {
        *error = "keeper tables: an entry without a clip or an end pose";
        return false;
      }
      // The upper limit is exclusive. A contact without a slot would halt the slot loop below,
      // leaving that move and those after it in no slot.
      if (m.contact < KeeperTables::kMinContact || m.contact >= KeeperTables::kSlots) return bad(m.clip, m.contact);
    }
  for (const FreeSaveSource& f : src.freeSaves)
    if (f.contactFrame < KeeperTables::kMinContact || f.contactFrame >= KeeperTables::kSlots)
      return bad(f.clip, f.contactFrame);
  std::vector<SaveMoveSource> bySlot = src.saves;
  // The stable sort keeps moves of equal contact in source order.
  std::stable_sort(bySlot.begin(), bySlot.end(),
                   [](const SaveMoveSource& a, const SaveMoveSource& b) { return a.contact < b.contact; });
  Names names;
  std::vector<std::uint8_t> body;
  // Each slot stores its first move and its count. Contacts 5, 5 and 9 give slot 5 (0, 2), slots 6
  // to 8 (2, 0) and slot 9 (2, 1).
  for (int k = 0, at = 0; k < KeeperTables::kSlots; ++k) {
    const int first = at;
    while (at < static_cast<int>(bySlot.size()) && bySlot[static_cast<std::size_t>(at)].contact == k) ++at;
    put32(body, static_cast<std::uint32_t>(first));
    put32(body, static_cast<std::uint32_t>(at - first));
  }
  // The saves must follow in sorted order, because the slots index into it.
  for (const SaveMoveSource& m : bySlot) putMove(body, names, m);
  for (const SaveMoveSource& m : src.noChance) putMove(body, names, m);
  for (const FreeSaveSource& f : src.freeSaves) {
    put32(body, names.at(f.clip));
    putF(body, f.reachHeading);
    putF(body, f.reachDistance);
    putF(body, f.endHeading);
    putF(body, f.endDistance);
    putF(body, f.height);
    put32(body, f.flags);
    put32(body, static_cast<std::uint32_t>(f.contactFrame));
    put32(body, static_cast<std::uint32_t>(f.endCode));
    put32(body, 0);
  }
  // Taken after the last move, when no more names can be added.
  const std::vector<std::uint8_t> block = names.block();
  std::vector<std::uint8_t>& b = *out;
  b.clear();
  b.insert(b.end(), {'K', 'S', 'V', 'T'});
  put32(b, KeeperTables::kVersion);
  put32(b, static_cast<std::uint32_t>(KeeperTables::kSlots));
  put32(b, static_cast<std::uint32_t>(bySlot.size()));
  put32(b, static_cast<std::uint32_t>(src.noChance.size()));
  put32(b, static_cast<std::uint32_t>(src.freeSaves.size()));
  put32(b, static_cast<std::uint32_t>(block.size()));
  put32(b, 0);
  b.insert(b.end(), body.begin(), body.end());
  b.insert(b.end(), block.begin(), block.end());
  return true;
}

}  // namespace tools
