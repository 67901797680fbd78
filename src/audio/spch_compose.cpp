// Phrase composition: for a request, an alternative of its rule whose
// conditions, mask words and presence fit, and per slot one bank item whose
// attributes satisfy the slot's descriptors, preferring items not played of
// late.
#include <cstring>

#include "audio/spch_internal.h"

namespace spch {
namespace {

// One pool serves the slots of an alternative together. Once it is full collect adds nothing more,
// so a slot resolved after that gets count 0 and the alternative fails.
constexpr int kCandidates = 200;

// first and count mark the slot's run in g_work.candidates. cursor is an index into the whole
// pool, not into the run, and lies in [first, first + count) once chooseItems has succeeded.
struct WorkSlot {
  SlotLookup lookup;
  int first = 0, count = 0, cursor = 0;
  bool resolved = false;
};

// Scratch space that resolveSlots starts afresh for each alternative it tries. compose has to copy
// the picked items out before it returns, because the next call reuses this memory.
struct Work {
  WorkSlot slot[SPCH_MAX_PARTS];
  int slots = 0;
  std::uint8_t candidates[kCandidates];
  int used = 0;
};
Work g_work;

struct AltView {
  std::uint8_t* base;
  int weight, chance, care, expected, slots, kind, shared, maskWords;
  std::uint8_t* slotOffsets;
  std::uint8_t* maskTable;
  std::uint8_t* sharedWords;
};

// Offsets count 4-byte units from the rule. Byte 4 packs two values: 0x0D gives 3 slots and kind
// 1. With 3 slots the mask table starts at align4(8 + 3) = 12. The pointers lead into the loaded
// file, so setSharedWord changes the file's own bytes.
AltView altView(std::uint8_t* rule, int i) {
  AltView a{};
  a.base = rule + 4u * rd16(rule + 12 + 2 * i);
  a.weight = a.base[0];
  a.chance = a.base[1];
  a.care = a.base[2];
  a.expected = a.base[3];
  a.slots = a.base[4] >> 2;
  a.kind = a.base[4] & 3;
  a.shared = a.base[5];
  a.maskWords = a.base[6];
  a.slotOffsets = a.base + 8;
  a.maskTable = a.base + align4(8u + static_cast<std::uint32_t>(a.slots));
  a.sharedWords = a.maskTable + 4 * a.maskWords;
  return a;
}

std::uint8_t* slotAt(const AltView& a, int s) { return a.base + 4u * a.slotOffsets[s]; }

std::int32_t argument(const std::int32_t* request, int words, int index) {
  return index >= 1 && index < words ? request[index] : 0;
}

std::uint32_t sharedWord(const AltView& a, int index) { return rd32(a.sharedWords + 4 * index); }
void setSharedWord(const AltView& a, int index, std::uint32_t v) { wr32(a.sharedWords + 4 * index, v); }

bool bitIn(std::uint32_t word, int v) { return v >= 0 && v < 32 && (word >> v & 1u) != 0; }

// Descriptor i is tested against attribute i of the item. The mask at its start must hold the
// attribute value; byte 4 then selects a further test: 1 to 253 a request argument taken as a bit
// mask, 255 a variable, while 0 and 254 demand nothing more here.
bool itemMatches(const std::uint8_t* slot, const BankView& b, int item, const AltView& a, const std::uint8_t* variables,
                 int variableCount, const std::int32_t* request, int words) {
  const std::uint8_t* attrs = itemAttributes(b, item);
  const int descriptors = static_cast<std::int8_t>(slot[4]);
  for (int i = 0; i < descriptors; ++i) {
    const std::uint8_t* d = slot + 8 + 8 * i;
    if (i >= b.attributes) return false;
    const int v = attrs[i];
    if (!bitIn(rd32(d), v)) return false;
    const int kind = d[4], var = d[6];
    if (kind >= 1 && kind <= 253) {
      if (!bitIn(static_cast<std::uint32_t>(argument(request, words, kind)), v)) return false;
    } else if (kind == 255) {
      // With the top bit set var names a shared word, a bit set of allowed values. Without it, var
      // names a file variable that must equal the attribute; 255 there counts as unset and rejects
      // the item.
      if (var & 0x80) {
        if ((var & 0x7F) < a.shared && !bitIn(sharedWord(a, var & 0x7F), v)) return false;
      } else if (var >= variableCount || variables[var] == 255 || variables[var] != v) {
        return false;
      }
    }
  }
  return true;
}

bool itemAvailable(const BankView& b, int item, int copy) {
  if (copy >= 0) {
    if (b.copies == 0xFFFF || static_cast<std::uint32_t>(copy) >= b.copies || !b.existence) return false;
    // The existence bits form a row of b.items bits per copy: with 10 items, item 3 of copy 2 is
    // bit 23, so bit 7 of byte 2.
    const std::uint32_t bit = static_cast<std::uint32_t>(copy) * static_cast<std::uint32_t>(b.items) +
                              static_cast<std::uint32_t>(item);
    if (!(b.existence[bit / 8] >> (bit % 8) & 1)) return false;
  }
  if (b.bitmap && b.partitionCount && !(b.partitionCount[1 + item / 8] >> (item % 8) & 1)) return false;
  return true;
}

// Adds the item's attribute values to the shared words as bits. Called for each stored candidate,
// it leaves the union of what the slot could supply: values 2 and 5 give 0x24. crossCheck later
// tests the single items picked.
void applyRecords(const std::uint8_t* slot, const BankView& b, int item, const AltView& a) {
  const int descriptors = static_cast<std::int8_t>(slot[4]);
  const std::uint8_t* attrs = itemAttributes(b, item);
  for (int i = 0; i < descriptors && i < b.attributes; ++i) {
    const std::uint8_t* d = slot + 8 + 8 * i;
    if (d[4] == 254 && (d[6] & 0x80) && (d[6] & 0x7F) < a.shared && attrs[i] < 32)
      setSharedWord(a, d[6] & 0x7F, sharedWord(a, d[6] & 0x7F) | 1u << attrs[i]);
  }
}

bool hasRecord(const std::uint8_t* slot) {
  const int descriptors = static_cast<std::int8_t>(slot[4]);
  for (int i = 0; i < descriptors; ++i)
    if (slot[8 + 8 * i + 4] == 254) return true;
  return false;
}

// Appends the slot's fitting items to the pool and returns how many. Items with recency 0 go in
// while there is room; if none does, the one with the largest recency value stands in, so that a
// slot can still be filled when no fresh item is left.
int collect(const std::uint8_t* slot, WorkSlot* w, const AltView& a, const std::uint8_t* variables, int variableCount,
            const std::int32_t* request, int words) {
  BankEntry* e = bankEntry(w->lookup.tableIndex);
  if (!e) return 0;
  const BankView b = bankView(e->header);
  const int descriptors = static_cast<std::int8_t>(slot[4]);
  for (int i = 0; i < descriptors; ++i) {
    const int kind = slot[8 + 8 * i + 4];
    if (kind >= 1 && kind <= 253) {
      if (i >= b.attributes) return 0;
      if ((rd32(b.masks + 4 * i) & static_cast<std::uint32_t>(argument(request, words, kind))) == 0) return 0;
    }
  }
  const bool records = hasRecord(slot);
  int appended = 0, remembered = -1, largest = 0;
  for (int j = 0; j < b.items; ++j) {
    if (!itemMatches(slot, b, j, a, variables, variableCount, request, words) || !itemAvailable(b, j, w->lookup.copy))
      continue;
    const int r = itemRecency(b, j);
    if (r == 0) {
      if (g_work.used < kCandidates) {
        g_work.candidates[g_work.used++] = static_cast<std::uint8_t>(j);
        ++appended;
        if (records) applyRecords(slot, b, j, a);
      }
    } else if (r > largest) {
      largest = r;
      remembered = j;
    }
  }
  if (appended == 0 && remembered >= 0 && g_work.used < kCandidates) {
    g_work.candidates[g_work.used++] = static_cast<std::uint8_t>(remembered);
    ++appended;
    if (records) applyRecords(slot, b, remembered, a);
  }
  return appended;
}

bool slotReady(const std::uint8_t* slot, const AltView& a) {
  const int descriptors = static_cast<std::int8_t>(slot[4]);
  for (int i = 0; i < descriptors; ++i) {
    const std::uint8_t* d = slot + 8 + 8 * i;
    if (d[4] == 255 && (d[6] & 0x80) && (d[6] & 0x7F) < a.shared && sharedWord(a, d[6] & 0x7F) == 0) return false;
  }
  return true;
}

// Slots may depend on each other in any order, so passes repeat until one finds all of them ready.
// If slot 0 reads a word that slot 1 records, pass 0 resolves slot 1 and pass 1 resolves slot 0.
// Slots that wait on each other stay unready until the pass limit ends the search with false.
bool resolveSlots(const AltView& a, const std::uint8_t* variables, int variableCount, const std::int32_t* request,
                  int words) {
  for (int i = 0; i < a.shared; ++i) setSharedWord(a, i, 0);
  g_work.slots = a.slots;
  g_work.used = 0;
  for (int s = 0; s < a.slots; ++s) g_work.slot[s] = WorkSlot{};
  for (int pass = 0; pass < 199; ++pass) {
    bool allReady = true;
    for (int s = 0; s < a.slots; ++s) {
      const std::uint8_t* slot = slotAt(a, s);
      if (!slotReady(slot, a)) {
        allReady = false;
        continue;
      }
      WorkSlot& w = g_work.slot[s];
      if (w.resolved) continue;
      w.first = g_work.used;
      if (!lookupBank(rd16(slot), slot[3], argument(request, words, slot[2]), &w.lookup)) return false;
      w.count = collect(slot, &w, a, variables, variableCount, request, words);
      if (w.count == 0) return false;
      w.resolved = true;
    }
    if (allReady) return true;
  }
  return false;
}

std::uint32_t itemMs(const WorkSlot& w) {
  BankEntry* e = bankEntry(w.lookup.tableIndex);
  if (!e) return 0;
  std::uint32_t offset = 0, length = 0;
  itemLocation(bankView(e->header), g_work.candidates[w.cursor], -1, &offset, &length);
  return static_cast<std::uint32_t>(SPCH_msFromBytes(length));
}

// The cross-check of one combination over the shared words.
bool crossCheck(const AltView& a) {
  // collect left the words as unions over whole runs. They are cleared so that they now carry just
  // the values of the items under the cursors.
  for (int i = 0; i < a.shared; ++i) setSharedWord(a, i, 0);
  bool visited[SPCH_MAX_PARTS] = {};
  int done = 0;
  while (done < a.slots) {
    bool progress = false;
    for (int s = 0; s < a.slots; ++s) {
      if (visited[s]) continue;
      const std::uint8_t* slot = slotAt(a, s);
      const BankView b = bankView(bankEntry(g_work.slot[s].lookup.tableIndex)->header);
      const int item = g_work.candidates[g_work.slot[s].cursor];
      const std::uint8_t* attrs = itemAttributes(b, item);
      const int descriptors = static_cast<std::int8_t>(slot[4]);
      bool wait = false;
      for (int i = 0; i < descriptors; ++i) {
        const std::uint8_t* d = slot + 8 + 8 * i;
        if (d[4] == 255 && (d[6] & 0x80) && (d[6] & 0x7F) < a.shared && sharedWord(a, d[6] & 0x7F) == 0) wait = true;
      }
      if (wait) continue;
      for (int i = 0; i < descriptors && i < b.attributes; ++i) {
        const std::uint8_t* d = slot + 8 + 8 * i;
        if (d[4] == 255 && (d[6] & 0x80) && (d[6] & 0x7F) < a.shared && !bitIn(sharedWord(a, d[6] & 0x7F), attrs[i]))
          return false;
      }
      for (int i = 0; i < descriptors && i < b.attributes; ++i) {
        const std::uint8_t* d = slot + 8 + 8 * i;
        if (d[4] == 254 && (d[6] & 0x80) && (d[6] & 0x7F) < a.shared)
          setSharedWord(a, d[6] & 0x7F, attrs[i] < 32 ? 1u << attrs[i] : 0u);
      }
      visited[s] = true;
      ++done;
      progress = true;
    }
    if (!progress) return false;
  }
  return true;
}

// With a time limit or shared words the picks depend on one another, so combinations are tried
// until one fits. Otherwise each slot draws on its own. A limitMs of 0 means no limit.
bool chooseItems(const AltView& a, std::uint32_t limitMs) {
  if (limitMs > 0 || a.shared > 0) {
    for (int s = 0; s < a.slots; ++s) {
      WorkSlot& w = g_work.slot[s];
      for (int j = w.count; j >= 2; --j) {
        const int k = SPCH_draw(static_cast<std::uint32_t>(j));
        const std::uint8_t t = g_work.candidates[w.first + j - 1];
        g_work.candidates[w.first + j - 1] = g_work.candidates[w.first + k];
        g_work.candidates[w.first + k] = t;
      }
      w.cursor = w.first;
    }
    // A guard against rules whose combinations would take for ever.
    for (int tried = 0; tried < 100000; ++tried) {
      bool ok = true;
      if (limitMs > 0) {
        std::uint32_t total = 0;
        for (int s = 0; s < a.slots; ++s) total += itemMs(g_work.slot[s]);
        ok = total <= limitMs;
      }
      if (ok && a.shared > 0) ok = crossCheck(a);
      if (ok) return true;
      // The cursors step like an odometer with the last slot fastest. Runs of 2 and 3 items go
      // 0/0, 0/1, 0/2, 1/0, 1/1, 1/2; then slot 0 wraps as well, s becomes -1 and no combination
      // is left.
      int s = a.slots - 1;
      for (; s >= 0; --s) {
        WorkSlot& w = g_work.slot[s];
        if (++w.cursor < w.first + w.count) break;
        w.cursor = w.first;
      }
      if (s < 0) return false;
    }
    return false;
  }
  for (int s = 0; s < a.slots; ++s) {
    WorkSlot& w = g_work.slot[s];
    w.cursor = w.first + SPCH_pick(w.count, w.lookup.tableIndex);
  }
  return true;
}

// These variables outlive the phrase: a later descriptor of kind 255 that names one must match the
// value stored here. compose calls this after the choice has succeeded, so alternatives that fail
// leave the variables alone.
void storeRecordsToVariables(const AltView& a, std::uint8_t* variables, int variableCount) {
  for (int s = 0; s < a.slots; ++s) {
    const std::uint8_t* slot = slotAt(a, s);
    const BankView b = bankView(bankEntry(g_work.slot[s].lookup.tableIndex)->header);
    const std::uint8_t* attrs = itemAttributes(b, g_work.candidates[g_work.slot[s].cursor]);
    const int descriptors = static_cast<std::int8_t>(slot[4]);
    for (int i = 0; i < descriptors && i < b.attributes; ++i) {
      const std::uint8_t* d = slot + 8 + 8 * i;
      if (d[4] == 254 && !(d[6] & 0x80) && d[6] < variableCount) variables[d[6]] = attrs[i];
    }
  }
}

}  // namespace

// The condition and mask tables start at offsets rounded up to 4. With 3 alternatives and 2
// conditions they begin at align4(12 + 6) = 20 and align4(20 + 6) = 28. checkEventFile repeats
// these sums to find the rule's end, so the two must change together.
RuleView ruleView(const std::uint8_t* rule) {
  RuleView r{};
  r.number = rd16(rule);
  r.lifetime = rd16(rule + 2);
  r.priority = rd16(rule + 4);
  r.alternatives = rule[6];
  r.conditions = rule[7] & 0x0F;
  r.maskConditions = rule[7] >> 4;
  r.repeat = static_cast<std::int8_t>(rule[8]);
  r.accept = static_cast<std::int8_t>(rule[9]);
  r.flags = rule[10];
  r.arguments = static_cast<std::int8_t>(rule[11]);
  std::uint32_t at = align4(12u + 2u * static_cast<std::uint32_t>(r.alternatives));
  r.conditionTable = rule + at;
  at = align4(at + 3u * static_cast<std::uint32_t>(r.conditions));
  r.maskTable = rule + at;
  at = align4(at + 3u * static_cast<std::uint32_t>(r.maskConditions));
  if (r.flags & 0x08) {
    r.presence = rule + at;
    at += 4 + 2 * static_cast<std::uint32_t>(r.alternatives);
  }
  if (r.flags & 0x10) r.followUps = rule + at;
  return r;
}

// Returns 1 once an alternative is chosen, 0 when nothing fits and -1 for a rule without
// alternatives. The difference matters to composeWithRetry, which asks its hook after 0 but not
// after -1.
int compose(std::int32_t* request, int words, int channel, PhraseSlot* out) {
  const EventFile* file = nullptr;
  std::uint8_t* rule = ruleOfId(static_cast<std::uint32_t>(request[0]), &file);
  if (!rule) return 0;
  const RuleView r = ruleView(rule);
  // The separate test against -1 is needed because -1 & 0xFFFF is 65535, which would make a fresh
  // channel look as if it had just played rule 65535. A repeat of 0 or less sets no limit.
  if (static_cast<std::int32_t>(r.number) == (channelLastEvent(channel) & 0xFFFF) && channelLastEvent(channel) != -1 &&
      r.repeat > 0 && channelConsecutive(channel) >= r.repeat)
    return 0;
  int mode = channelMode(channel);
  if (mode == 1 && !(r.flags & 0x01)) mode = 0;
  const std::uint32_t id = static_cast<std::uint32_t>(request[0]);
  const int tag = file->file[9];
  int trueMask = 0, unknownMask = 0;
  SpchEvaluateHook evaluate = evaluateHook();
  // Conditions that take an argument are evaluated in the first pass, the others in the second.
  // Condition 0 is bit 0x80, condition 1 bit 0x40. A negative answer, or no hook, marks a
  // condition unknown rather than false.
  for (int pass = 0; pass < 2; ++pass)
    for (int i = 0; i < r.conditions && i < 8; ++i) {
      const std::uint8_t* c = r.conditionTable + 3 * i;
      if ((pass == 0) != (c[1] != 0)) continue;
      const int v = evaluate ? evaluate(&id, c[0], c[1] ? argument(request, words, c[1]) : 0, tag) : -1;
      if (v > 0) trueMask |= 1 << (7 - i);
      else if (v < 0) unknownMask |= 1 << (7 - i);
    }
  if (r.alternatives == 0) return -1;
  std::uint8_t weights[256], order[256];
  for (int i = 0; i < r.alternatives; ++i) weights[i] = altView(rule, i).base[0];
  const int ordered = SPCH_weightedOrder(weights, r.alternatives, order);
  int presenceMask = 0;
  if (r.presence) {
    const std::uint32_t codes = rd32(r.presence);
    // Two bits per argument: a codes value of 9 gives argument 1 code 1 and argument 2 code 2, so
    // arguments 5 and -1 yield mask 1. An argument the request lacks reads as 0 and so counts as
    // present under code 2.
    for (int arg = 1; arg <= 16; ++arg) {
      const std::uint32_t code = codes >> (2 * (arg - 1)) & 3;
      const std::int32_t v = argument(request, words, arg);
      if ((code == 1 && v != 0) || (code == 2 && v != -1)) presenceMask |= 1 << (arg - 1);
    }
  }
  std::uint8_t* variables = file->file + 24 + align4(2u * rd16(file->file + 16));
  const int variableCount = file->file[18];
  const std::uint32_t limit = mode == 1 && (r.flags & 0x01) ? rd16(file->file + 20) : 0;
  for (int o = 0; o < ordered; ++o) {
    const AltView a = altView(rule, order[o]);
    if (SPCH_draw(100) >= a.chance) continue;
    bool masksFit = true;
    for (int i = 0; i < r.maskConditions && i < a.maskWords; ++i) {
      const std::uint32_t word = rd32(a.maskTable + 4 * i);
      if (word != 0 && (word & static_cast<std::uint32_t>(argument(request, words, r.maskTable[3 * i + 1]))) == 0)
        masksFit = false;
    }
    if (!masksFit) continue;
    if (r.presence && rd16(r.presence + 4 + 2 * order[o]) != presenceMask) continue;
    if (a.slots > SPCH_MAX_PARTS) continue;
    // Kind 1 needs mode 2, kind 2 needs a mode other than 2, kind 0 fits them all and kind 3 is
    // skipped.
    if (a.kind == 3 || (a.kind == 1 && mode != 2) || (a.kind == 2 && mode == 2)) continue;
    // Unknown conditions drop out of the comparison: with care 0xC0 and condition 1 unknown, m is
    // 0x80 and condition 0 alone decides.
    const int m = a.care & ~unknownMask;
    if ((m & trueMask) != (a.expected & m)) continue;
    if (!resolveSlots(a, variables, variableCount, request, words)) continue;
    if (!chooseItems(a, limit)) continue;
    storeRecordsToVariables(a, variables, variableCount);
    clearPhrase(out);
    out->rule = rule;
    out->alternative = a.base;
    out->number = order[o];
    // The phrase gets its own copy, since the row's request may be freed before the phrase plays.
    // It keeps the id and the declared arguments: 2 arguments of a 5-word request keep 3 words.
    const int keep = r.arguments + 1 > words ? words : (r.arguments + 1 < 1 ? 1 : r.arguments + 1);
    out->request = static_cast<std::int32_t*>(allocate(static_cast<std::uint32_t>(keep) * 4));
    if (!out->request) return 1;
    std::memcpy(out->request, request, static_cast<std::size_t>(keep) * 4);
    out->requestWords = keep;
    out->parts = a.slots;
    for (int s = 0; s < a.slots; ++s) {
      const WorkSlot& w = g_work.slot[s];
      out->part[s] = {w.lookup.handle, w.lookup.tableIndex, w.lookup.copy, g_work.candidates[w.cursor]};
    }
    out->ready = true;
    return 1;
  }
  return 0;
}

// compose reads request[0] anew and draws again on each attempt, so a repeat can succeed even with
// an unchanged request. The hook ends the attempts by returning 0 or less.
int composeWithRetry(std::int32_t* request, int words, int channel, PhraseSlot* slot) {
  int result = compose(request, words, channel, slot);
  SpchRetryHook retry = retryHook();
  if (result != 0 || !retry) return result;
  for (int attempt = 0; attempt < 256; ++attempt) {
    if (retry(attempt, request) <= 0) return result;
    result = compose(request, words, channel, slot);
    if (result != 0) return result;
  }
  return result;
}

}  // namespace spch
