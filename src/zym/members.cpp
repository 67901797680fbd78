/*
 * Stores named values in an open-addressed hash table with linear probing and reference-counted
 * keys and values. A lookup hashes the lowered name, masks it to a home slot and walks forward
 * with wrap-around until it meets the name or an empty slot. Removal therefore leaves a marker key
 * instead of an empty slot, and storing reuses such markers or doubles the table when a probe run
 * gets long. Growing replaces the slot array, so a slot pointer from the iteration functions must
 * not be kept across a store.
 */
#include "zym/members.h"

#include "zym/display.h"

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::uint32_t slotCount(const ZymMemberTable* t) {
  std::uint32_t n = t->exponent & 31;
  return n >= 31 ? 0 : (1u << n);
}

bool isLiveKey(const ZymValue* key) { return key && key != zymV(g_zym.undefKey); }

// The mask works as a modulo because count is a power of two: "a" and "A" both hash to 97 * 33 =
// 3201, which is slot 1 of 4.
std::uint32_t homeSlot(const char* name, std::uint32_t count) { return zymNameHash(name) & (count - 1); }

// Moves every live member into a table twice the size.
bool grow(ZymMemberTable* t) {
  // The new array is allocated before the old one is touched, so a failed allocation leaves the
  // table as it was. Tombstones are not copied, which shortens the runs.
  ZymMemberTable bigger{};
  if (!ZYM_membersCreate(&bigger, (t->exponent & 31) + 1)) return false;
  const std::uint32_t n = slotCount(t);
  const std::uint32_t m = slotCount(&bigger);
  for (std::uint32_t i = 0; i < n; ++i) {
    ZymMemberSlot& s = t->slots[i];
    if (!isLiveKey(s.key)) continue;
    // The keys are all different: each goes into the first empty slot of its run.
    std::uint32_t j = homeSlot(zymKeyText(s.key), m);
    while (bigger.slots[j].key) j = (j + 1) & (m - 1);
    bigger.slots[j] = s;  // references move over
  }
  zym::hostFree(t->slots, n * sizeof(ZymMemberSlot));
  t->slots = bigger.slots;
  t->exponent = bigger.exponent;
  return true;
}

// The new pair is retained before the old one is released, so storing the value a slot already
// holds cannot free it in between. A tombstone or empty slot has no references to give back.
void store(ZymMemberSlot* s, ZymValue* key, ZymValue* value) {
  ZYM_valueRetain(key);
  ZYM_valueRetain(value);
  ZymValue* oldKey = s->key;
  ZymValue* oldValue = s->value;
  s->key = key;
  s->value = value;
  if (isLiveKey(oldKey)) {
    ZYM_valueRelease(oldValue);
    ZYM_valueRelease(oldKey);
  }
}

}  // namespace

std::uint32_t zymNameHash(const char* name) {
  std::uint32_t h = 0;
  const char* p = name;
  for (;; ++p) {
    h = h * 33u + static_cast<unsigned char>(lower(*p));
    if (!*p) break;
  }
  return h;
}

bool zymNamesEqual(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (lower(*a) != lower(*b)) return false;
  return *a == *b;
}

const char* zymKeyText(const ZymValue* key) {
  return zymTag(key) == ZymValueType_String ? reinterpret_cast<const ZymStringValue*>(key)->string.text : "";
}

bool ZYM_membersCreate(ZymMemberTable* table, std::uint32_t exponent) {
  table->exponent = exponent & 31;
  table->slots = nullptr;
  const std::uint32_t n = slotCount(table);
  if (n == 0 || n > (1u << 24)) return false;
  table->slots = static_cast<ZymMemberSlot*>(zymAllocRecord(n * sizeof(ZymMemberSlot)));
  return table->slots != nullptr;
}

void ZYM_membersDestroy(ZymMemberTable* table) {
  if (!table || !table->slots) return;
  const std::uint32_t n = slotCount(table);
  ZymMemberSlot* slots = table->slots;
  table->slots = nullptr;  // a release below cannot reach this table again
  for (std::uint32_t i = 0; i < n; ++i) {
    if (!isLiveKey(slots[i].key)) continue;
    ZYM_valueRelease(slots[i].value);
    ZYM_valueRelease(slots[i].key);
  }
  zym::hostFree(slots, n * sizeof(ZymMemberSlot));
}

std::uint32_t ZYM_membersCapacity(const ZymMemberTable* table) { return table && table->slots ? slotCount(table) : 0; }

ZymValue* ZYM_membersFind(const ZymMemberTable* table, const char* name) {
  if (!table || !table->slots || !name) return nullptr;
  const std::uint32_t n = slotCount(table);
  if (n == 0) return nullptr;
  const std::uint32_t home = homeSlot(name, n);
  std::uint32_t i = home;
  do {
    const ZymMemberSlot& s = table->slots[i];
    // An empty slot ends the run, since a store would have used it; a tombstone does not, because
    // the name may lie behind it.
    if (!s.key) return nullptr;
    if (isLiveKey(s.key) && zymNamesEqual(zymKeyText(s.key), name)) return s.value;
    i = (i + 1) & (n - 1);
  } while (i != home);
  return nullptr;
}

// Replaces the value of a matching key, otherwise fills the first tombstone seen or the empty slot
// that ends the run. The given key object replaces the stored one too, so the spelling of the
// latest store is kept.
bool ZYM_membersSetKey(ZymMemberTable* table, ZymValue* key, ZymValue* value) {
  if (!table || !table->slots || !key || !value) return false;
  const char* name = zymKeyText(key);
  std::uint32_t n = slotCount(table);
  std::uint32_t i = homeSlot(name, n);
  if (!table->slots[i].key) {
    store(&table->slots[i], key, value);
    return true;
  }
  ZymMemberSlot* tombstone = nullptr;
  bool grown = false;
  int probes = 0;
  for (std::uint32_t walked = 0;; ++walked) {
    ZymMemberSlot* s = &table->slots[i];
    if (isLiveKey(s->key) && zymNamesEqual(zymKeyText(s->key), name)) {
      store(s, key, value);
      return true;
    }
    if (s->key && !isLiveKey(s->key) && !tombstone) tombstone = s;
    ++probes;
    // The search ends after sixteen probes or a lap of a small table: with 4 full slots it stops
    // at walked = 5, after six probes.
    if (probes == 16 || walked > n) {
      if (tombstone) {
        store(tombstone, key, value);
        return true;
      }
      if (grown || !grow(table)) return false;
      grown = true;
      n = slotCount(table);
      i = homeSlot(name, n);
      walked = 0;
      if (!table->slots[i].key) {
        store(&table->slots[i], key, value);
        return true;
      }
      continue;
    }
    i = (i + 1) & (n - 1);
    if (!table->slots[i].key) {
      store(tombstone ? tombstone : &table->slots[i], key, value);
      return true;
    }
  }
}

bool ZYM_membersSet(ZymMemberTable* table, const char* name, ZymValue* value) {
  if (!value) {
    ZYM_membersRemove(table, name);
    return true;
  }
  if (!table || !name) return false;
  ZymStringValue* key = ZYM_newString(name);
  if (!key) return false;
  ZYM_valueRetain(zymV(key));
  const bool stored = ZYM_membersSetKey(table, zymV(key), value);
  ZYM_valueRelease(zymV(key));
  return stored;
}

void ZYM_membersRemove(ZymMemberTable* table, const char* name) {
  if (!table || !table->slots || !name) return;
  const std::uint32_t n = slotCount(table);
  const std::uint32_t home = homeSlot(name, n);
  std::uint32_t i = home;
  do {
    ZymMemberSlot& s = table->slots[i];
    if (!s.key) return;
    if (isLiveKey(s.key) && zymNamesEqual(zymKeyText(s.key), name)) {
      ZymValue* key = s.key;
      ZymValue* value = s.value;
      // Neither marker is retained, which is why store and ZYM_membersDestroy release nothing for
      // a slot whose key is undefKey. The slot is rewritten before the releases, so anything they
      // trigger finds the member gone.
      s.key = zymV(g_zym.undefKey);
      s.value = g_zym.undefinedValue;
      ZYM_valueRelease(value);
      ZYM_valueRelease(key);
      return;
    }
    i = (i + 1) & (n - 1);
  } while (i != home);
}

ZymMemberSlot* ZYM_membersFirst(const ZymMemberTable* table) {
  if (!table || !table->slots) return nullptr;
  return ZYM_membersNext(table, table->slots - 1);
}

ZymMemberSlot* ZYM_membersNext(const ZymMemberTable* table, ZymMemberSlot* slot) {
  if (!table || !table->slots) return nullptr;
  const std::uint32_t n = slotCount(table);
  for (ZymMemberSlot* s = slot + 1; s < table->slots + n; ++s)
    if (isLiveKey(s->key)) return s;
  return nullptr;
}

ZymMemberTable* ZYM_membersOf(ZymValue* value) {
  if (!zymLive(value)) return nullptr;
  const std::uint32_t tag = zymTag(value);
  if (tag == 9 || tag == 10 || (tag >= 20 && tag <= 29)) return &reinterpret_cast<ZymObjectValue*>(value)->members;
  // Tags 12 to 18 keep their table in an instance head, which may be absent or have no slots yet;
  // the other accepted tags hold it in the value itself.
  if (tag >= 12 && tag <= 18) {
    ZymInstanceHead* head = zymInstanceHead(reinterpret_cast<ZymDisplayObject*>(value));
    return head && head->members.slots ? &head->members : nullptr;
  }
  return nullptr;
}
