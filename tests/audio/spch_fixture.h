// Event files and bank headers of the speech library built in memory from
// small descriptions, and an engine set up over them that records every part
// it plays.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <vector>

#include "audio/sfxmod_registry.h"
#include "audio/spch.h"
#include "platform/memory.h"

// The fixtures name only the fields that matter in designated initializers.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace spchtest {

using Bytes = std::vector<std::uint8_t>;

// The defaults let all 32 attribute values through. In the tests kind 1 filters by the bits of an
// argument, 254 records an attribute into the file variable numbered `variable`, and 255 compares
// against that variable.
struct Desc {
  std::uint32_t allowed = 0xFFFFFFFFu;
  std::uint8_t kind = 0;
  std::uint8_t notify = 255;
  std::uint8_t variable = 0;
};
struct Slot {
  std::uint16_t key = 0;
  std::uint8_t argument = 0;
  std::uint8_t mode = 0;
  std::vector<Desc> descriptors;
};
struct Alt {
  std::uint8_t weight = 1, chance = 100, care = 0, expected = 0, kind = 0, shared = 0;
  std::vector<std::uint32_t> masks;
  std::vector<Slot> slots;
};
// The defaults give a rule that takes each post, since `accept` is 100, and that may play any
// number of times in a row, since `repeat` is 0.
struct Rule {
  std::uint16_t number = 1, lifetime = 0, priority = 10;
  std::int8_t repeat = 0, accept = 100;
  std::uint8_t flags = 0;
  std::int8_t arguments = 2;
  std::vector<Alt> alts;
  std::vector<std::array<std::uint8_t, 3>> conditions, maskConditions;
  std::vector<std::uint16_t> followUps;
};
struct File {
  std::uint8_t high = 1, low = 2, variables = 0;
  std::uint16_t maxMs = 0, floor = 0;
  std::vector<Rule> rules;
};

// Writes the low byte first, so 0x1234 becomes 34 12, and drops bits above 16. The bytes must
// already exist, so callers resize before they write.
inline void put16(Bytes& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
inline void put32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}
// Offsets inside an event file are stored divided by four, so each block they point at has to
// start on a multiple of four from the start of the vector.
inline void pad(Bytes& b) {
  while (b.size() % 4) b.push_back(0);
}

// Lays out the head, the table of rule offsets, the variables and then each rule with its
// alternatives, slots and descriptors. The bytes only grow at the end, and offset fields are
// reserved first and filled in once their target's position is known. Positions are kept as
// indexes because growing the vector may move its bytes.
inline Bytes buildEvents(const File& spec) {
  Bytes f(24, 0);
  f[0] = 3;
  f[1] = 15;
  f[8] = spec.high;
  f[9] = spec.low;
  put16(f, 16, static_cast<std::uint32_t>(spec.rules.size()));
  f[18] = spec.variables;
  put16(f, 20, spec.maxMs);
  put16(f, 22, spec.floor);
  f.resize(24 + 2 * spec.rules.size());
  pad(f);
  // With one rule the offset table ends at 26 and is padded to 28, so the variables begin at byte
  // 28.
  f.insert(f.end(), spec.variables, 0);
  pad(f);
  for (std::size_t i = 0; i < spec.rules.size(); ++i) {
    const Rule& r = spec.rules[i];
    const std::size_t rule = f.size();
    // Rule offsets count in words from the start of the file: a rule at byte 32 is stored as 8.
    put16(f, 24 + 2 * i, static_cast<std::uint32_t>(rule / 4));
    f.resize(rule + 12 + 2 * r.alts.size());
    put16(f, rule, r.number);
    put16(f, rule + 2, r.lifetime);
    put16(f, rule + 4, r.priority);
    f[rule + 6] = static_cast<std::uint8_t>(r.alts.size());
    // Two counts share this byte, plain conditions in the low four bits and mask conditions in the
    // high four, so a rule can hold at most 15 of each.
    f[rule + 7] = static_cast<std::uint8_t>(r.conditions.size() | r.maskConditions.size() << 4);
    f[rule + 8] = static_cast<std::uint8_t>(r.repeat);
    f[rule + 9] = static_cast<std::uint8_t>(r.accept);
    // Bit 0x10 announces the follow-up list. It is derived from the list here, so a test need not
    // set it.
    f[rule + 10] = static_cast<std::uint8_t>(r.flags | (r.followUps.empty() ? 0 : 0x10));
    f[rule + 11] = static_cast<std::uint8_t>(r.arguments);
    pad(f);
    for (const auto& c : r.conditions) f.insert(f.end(), c.begin(), c.end());
    pad(f);
    for (const auto& c : r.maskConditions) f.insert(f.end(), c.begin(), c.end());
    pad(f);
    if (!r.followUps.empty()) {
      f.push_back(static_cast<std::uint8_t>(r.followUps.size()));
      f.push_back(0);
      for (std::uint16_t n : r.followUps) {
        f.push_back(static_cast<std::uint8_t>(n));
        f.push_back(static_cast<std::uint8_t>(n >> 8));
      }
      pad(f);
    }
    for (std::size_t a = 0; a < r.alts.size(); ++a) {
      const Alt& alt = r.alts[a];
      const std::size_t at = f.size();
      // Unlike rule offsets, this one counts words from the start of the rule, so a rule's
      // contents do not depend on where it lies.
      put16(f, rule + 12 + 2 * a, static_cast<std::uint32_t>((at - rule) / 4));
      f.resize(at + 8 + alt.slots.size());
      f[at] = alt.weight;
      f[at + 1] = alt.chance;
      f[at + 2] = alt.care;
      f[at + 3] = alt.expected;
      // The slot count sits above the two low bits that hold the kind: 12 slots of kind 1 give 49.
      // A kind above 3 would change the count.
      f[at + 4] = static_cast<std::uint8_t>(4 * alt.slots.size() + alt.kind);
      f[at + 5] = alt.shared;
      f[at + 6] = static_cast<std::uint8_t>(alt.masks.size());
      pad(f);
      for (std::uint32_t m : alt.masks) {
        f.resize(f.size() + 4);
        put32(f, f.size() - 4, m);
      }
      // The shared words are only reserved, and stay zero.
      f.resize(f.size() + 4u * alt.shared);
      for (std::size_t s = 0; s < alt.slots.size(); ++s) {
        const Slot& slot = alt.slots[s];
        const std::size_t so = f.size();
        // Slot offsets count words from the alternative and have a single byte each, so a slot
        // must start within 1020 bytes of it.
        f[at + 8 + s] = static_cast<std::uint8_t>((so - at) / 4);
        f.resize(so + 8 + 8 * slot.descriptors.size());
        put16(f, so, slot.key);
        f[so + 2] = slot.argument;
        f[so + 3] = slot.mode;
        f[so + 4] = static_cast<std::uint8_t>(slot.descriptors.size());
        for (std::size_t d = 0; d < slot.descriptors.size(); ++d) {
          put32(f, so + 8 + 8 * d, slot.descriptors[d].allowed);
          f[so + 12 + 8 * d] = slot.descriptors[d].kind;
          f[so + 13 + 8 * d] = slot.descriptors[d].notify;
          f[so + 14 + 8 * d] = slot.descriptors[d].variable;
        }
      }
    }
  }
  return f;
}

// If `attributes` is not empty it needs a row for each item, and each row must be at least as long
// as the first, which sets the attribute count. A `copies` of 0xFFFF means that no copy bits are
// written.
struct Bank {
  std::uint16_t key = 0, second = 0;
  int items = 1;
  std::vector<std::vector<std::uint8_t>> attributes;  // per item
  int history = 0;
  bool bitmap = false;
  std::uint8_t partitions = 0;
  std::uint16_t copies = 0xFFFF;
  std::uint16_t unitsPerItem = 1;
};

inline Bytes buildBank(const Bank& spec) {
  const int n = spec.attributes.empty() ? 0 : static_cast<int>(spec.attributes[0].size());
  Bytes h(12, 0);
  put16(h, 0, spec.key);
  put16(h, 2, spec.second);
  h[4] = static_cast<std::uint8_t>(n | (spec.bitmap ? 0x80 : 0));
  h[5] = static_cast<std::uint8_t>(spec.items);
  h[6] = static_cast<std::uint8_t>(spec.history);
  std::vector<std::uint32_t> masks(static_cast<std::size_t>(n), 0);
  for (int i = 0; i < spec.items; ++i) {
    const int start = i * spec.unitsPerItem;
    // Item starts are stored high byte first, the reverse of `put16`.
    h.push_back(static_cast<std::uint8_t>(start >> 8));
    h.push_back(static_cast<std::uint8_t>(start));
    for (int a = 0; a < n; ++a) {
      const std::uint8_t v = spec.attributes[static_cast<std::size_t>(i)][static_cast<std::size_t>(a)];
      h.push_back(v);
      // Collects, per attribute, which values occur among the items: values 0, 1 and 2 give 0x07.
      // Values from 32 up have no bit in the mask.
      if (v < 32) masks[static_cast<std::size_t>(a)] |= 1u << v;
    }
  }
  put16(h, 8, static_cast<std::uint32_t>(spec.items * spec.unitsPerItem));
  put16(h, 10, spec.copies);
  pad(h);
  for (int a = 0; a < n; ++a) {
    h.resize(h.size() + 4);
    put32(h, h.size() - 4, masks[static_cast<std::size_t>(a)]);
  }
  if (spec.bitmap) {
    h.push_back(spec.partitions);
    // One bit per item, rounded up to whole bytes, so five items take one byte. All start cleared.
    h.insert(h.end(), static_cast<std::size_t>((spec.items + 7) / 8), 0);
  }
  if (spec.history) {
    // The history is a cursor of 0 followed by entries of 255. The tests expect a bank with any
    // other starting state to be refused.
    h.push_back(0);
    h.insert(h.end(), static_cast<std::size_t>(spec.history), 255);
  }
  if (spec.copies != 0xFFFF) h.insert(h.end(), static_cast<std::size_t>((spec.copies * spec.items + 7) / 8), 0xFF);
  return h;
}

struct Played {
  std::uint32_t bank, offset, length, eventId, channel, secondKey, fileTag, urgentFirst;
};
// The library calls back through a plain function that has no fixture to write to, so the parts
// and the clock are globals. `SetUp` resets both, which keeps one test's parts out of the next.
inline std::vector<Played> g_played;
inline std::uint32_t g_now = 0;
inline void recordPart(const SpchPlayRecord* r) {
  g_played.push_back({r->bank, r->offset, r->length, r->eventId, r->channel, r->secondKey, r->fileTag, r->urgentFirst});
}
inline std::uint32_t clockNow() { return g_now; }

// Sets up the engine with a recording callback, a clock that moves only when a test changes
// `g_now`, and a table for 64 banks. The library is handed pointers into the fixture's own
// buffers, which outlive the shutdown in `TearDown` because members are destroyed after it.
class Engine : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HEAP_get(0)) MEM_initDefault();
    g_played.clear();
    g_now = 0;
    SPCH_setAllocator(&allocator_);
    SPCH_getHostHooks()->time = clockNow;
    ASSERT_EQ(SPCH_init(recordPart, 7, SPCH_dataRate(22050, 16, 1)), 1);
    table_.assign(static_cast<std::size_t>(SPCH_bankTableBytes(64)), 0);
    SPCH_setBankTable(64, table_.data());
  }
  void TearDown() override { SPCH_shutdown(); }

  // Adds a bank kept alive by the fixture; its handle.
  int add(const Bank& spec) {
    banks_.push_back(buildBank(spec));
    return SPCH_addBank(banks_.back().data(), static_cast<std::uint32_t>(banks_.back().size()));
  }
  // Loads an event file kept alive by the fixture on a channel.
  int load(const File& spec, int channel = 0) {
    files_.push_back(buildEvents(spec));
    return SPCH_loadEvents(files_.back().data(), static_cast<std::uint32_t>(files_.back().size()), channel);
  }
  std::uint32_t id(std::uint16_t number, const File& spec = File{}) const {
    return SPCH_makeEventId(spec.high, spec.low, number);
  }
  // Builds the event id from the default file bytes 1 and 2, so it reaches only files that keep
  // them. Events of other files are posted through `SPCH_post` directly.
  int post(std::uint16_t number, std::vector<std::int32_t> args = {0, 0}) {
    return SPCH_post(id(number), static_cast<int>(args.size()), args.data());
  }

  Audio::HeapModuleAllocator allocator_;
  std::vector<std::uint8_t> table_;
  // A deque leaves references to its elements valid when more are added at the end, so a test can
  // hold on to a loaded file while it loads others.
  std::deque<Bytes> banks_, files_;
};

// A rule of one alternative with one slot over the bank of key `key`.
inline Rule simpleRule(std::uint16_t number, std::uint16_t key, std::uint16_t priority = 10) {
  Rule r;
  r.number = number;
  r.priority = priority;
  Alt a;
  a.slots.push_back(Slot{key, 0, 0, {}});
  r.alts.push_back(a);
  return r;
}

}  // namespace spchtest
