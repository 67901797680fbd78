/*
 * Keeps a linked list of interface banks and works directly on their bytes, with 32-bit addresses
 * as links. Registering a bank checks it, turns its file offsets into addresses and stamps its
 * entries with serials; resolving a name copies an entry's address and generation into a handle.
 * Later operations validate that handle, then walk or change the listener list whose head is the
 * entry's first word. Posting an event creates a counted 16-byte instance with its own parameter
 * and end listener lists. The state sits in one Registry object, and functions without the Locked
 * suffix take no lock themselves, so the caller must hold the mutex.
 */
#include "audio/sfxmod_registry.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "audio/sfxmod_bytes.h"
#include "audio/snd.h"
#include "platform/lock.h"
#include "platform/memory.h"

using namespace sfx;

// Alignment and flags are ignored. The default heap is set up on demand, so an allocation works
// even when heap 0 does not exist yet.
void* Audio::HeapModuleAllocator::allocate(std::uint32_t size, std::uint32_t, std::int32_t) {
  if (!HEAP_get(0)) MEM_initDefault();
  return MEM_alloc("Audio::ModuleAllocator", static_cast<std::int32_t>(size), 0);
}
void Audio::HeapModuleAllocator::free(void* block) { MEM_free(block); }

namespace {

constexpr int kCallbacks = 32;
constexpr std::uint32_t kTriggers = 0, kEvents = 1, kVariables = 2;

struct Registry {
  std::uint32_t banks = 0;  // head of the bank list
  std::uint16_t serial = 0;
  bool lockPresent = false;
  Audio::ModuleAllocator* allocator = nullptr;
  // Filled from slot 0 without gaps, so the first empty slot ends a search.
  SfxCallback callbacks[kCallbacks] = {};
  char error[160] = {};
};
Registry g;

// Runs from 1 to 0x7FFF, then starts at 1 again. Staying below 0x8000 keeps bit 31 of a generation
// word clear, so a live generation is never negative and cannot be mistaken for an error code.
std::uint16_t nextSerial() {
  g.serial = g.serial >= 0x7FFF ? 1 : static_cast<std::uint16_t>(g.serial + 1);
  return g.serial;
}

// Table k of a bank: its first entry, entry size and count.
struct Table {
  std::uint32_t start, size, count;
};
// For the variables (k = 2) this reads the address at 0x1C and the count at 0x0E. The address
// words mean something only after SFXMOD_addInterface has written them.
Table tableOf(const std::uint8_t* bank, std::uint32_t k) {
  const std::uint32_t start = rd32(bank + 0x14 + 4 * k);
  return {start, k == kVariables ? 16u : 12u, rd16(bank + 0x0A + 2 * k)};
}

// Offsets inside an entry.
std::uint32_t nameAt(std::uint32_t k) { return k == kVariables ? 8 : 4; }
std::uint32_t generationAt(std::uint32_t k) { return k == kVariables ? 12 : 8; }

// The table of kind k (of any registered bank) that holds entry, at an
// entry boundary; false for any other address.
bool entryOf(std::uint32_t entry, std::uint32_t k) {
  for (std::uint32_t b = g.banks; b; b = rd32(at(b) + 0x20)) {
    const Table t = tableOf(at(b), k);
    // With a 12-byte table of three entries at 0x1028, 0x1034 is accepted, while 0x1030 (inside an
    // entry) and 0x104C (the end) are not.
    if (entry >= t.start && entry < t.start + t.size * t.count && (entry - t.start) % t.size == 0) return true;
  }
  return false;
}

// The first step of every operation on a handle. Handles are checked against
// the registered banks, so one that outlived its bank never reads it.
int validate(std::uint8_t* handle, std::uint32_t k) {
  const std::int32_t generation = rds32(handle + 4);
  // An unresolved handle starts at generation -3 and a stale one is reset to it, so both return
  // here without a look at any bank.
  if (generation < 0) return generation;
  const std::uint32_t entry = rd32(handle);
  if (!entry) return SFXMOD_ERR_NULL_ENTRY;
  // The address must pass entryOf before its generation is read, because the memory of a removed
  // bank may be gone. The generation test then catches a new bank loaded at the same address,
  // whose entries carry other serials.
  if (!entryOf(entry, k) || rds32(at(entry) + generationAt(k)) != generation) {
    wr32(handle, 0);
    wr32(handle + 4, static_cast<std::uint32_t>(SFXMOD_ERR_STALE));
    return SFXMOD_ERR_STALE;
  }
  return 0;
}
// Triggers and events share the listener operations.
int validateTriggerOrEvent(std::uint8_t* handle) {
  const std::int32_t generation = rds32(handle + 4);
  // Only an address inside an event table takes the event path. Null, negative and unknown handles
  // go to the trigger check, which gives them their error codes.
  if (generation >= 0 && rd32(handle) && entryOf(rd32(handle), kEvents)) return validate(handle, kEvents);
  return validate(handle, kTriggers);
}

// Calls every node of a list, taking each successor first.
void callList(std::uint32_t first, std::uint32_t instance, const std::int32_t* words, int count) {
  for (std::uint32_t n = first; n;) {
    // Read before the call, so the walk goes on even if the callback changes its own node's links.
    const std::uint32_t next = rd32(at(n));
    SFXMOD_callNode(at(n), instance, words, count);
    n = next;
  }
}

// Writes the handle only on a match; on failure it keeps its old contents. Banks are searched
// newest first, since registration inserts at the head.
int resolve(void* handle, std::uint32_t k, const char* name, std::uint16_t bankId, std::uint16_t hash) {
  if (!name) return SFXMOD_ERR_NOT_FOUND;
  // The first pass looks only at banks with the wanted id, the second at all of them, so a name is
  // still found when it lives in a bank with another id.
  for (int pass = 0; pass < 2; ++pass)
    for (std::uint32_t b = g.banks; b; b = rd32(at(b) + 0x20)) {
      const std::uint8_t* bank = at(b);
      if (pass == 0 && rd16(bank + 0x10) != bankId) continue;
      const Table t = tableOf(bank, k);
      for (std::uint32_t i = 0; i < t.count; ++i) {
        const std::uint8_t* e = at(t.start + i * t.size);
        const std::uint32_t generation = rd32(e + generationAt(k));
        // The low half of the generation is the name's hash, a cheap filter before the string
        // comparison. The comparison is still needed, as different names can share 16 bits.
        if ((generation & 0xFFFF) != hash) continue;
        if (std::strcmp(reinterpret_cast<const char*>(at(rd32(e + nameAt(k)))), name) != 0) continue;
        auto* h = static_cast<std::uint8_t*>(handle);
        wr32(h, t.start + i * t.size);
        wr32(h + 4, generation);
        return 0;
      }
    }
  return SFXMOD_ERR_NOT_FOUND;
}

// Runs f, which must return an int, between lock and unlock.
template <class F>
int locked(F f) {
  SFXMOD_lock();
  const int r = f();
  SFXMOD_unlock();
  return r;
}

std::uint8_t* instanceBytes(std::uint32_t instance) { return at(instance); }

}  // namespace

// The same function gets the same number each time, as slots are not released. The 33rd different
// function gets 0, which SFXMOD_callNode ignores.
std::uint32_t SFXMOD_callbackId(SfxCallback fn) {
  for (int i = 0; i < kCallbacks; ++i) {
    if (g.callbacks[i] == fn) return static_cast<std::uint32_t>(i + 1);
    if (!g.callbacks[i]) {
      g.callbacks[i] = fn;
      return static_cast<std::uint32_t>(i + 1);
    }
  }
  return 0;
}

void SFXMOD_initNode(void* node, SfxCallback fn, std::uint32_t user) {
  auto* n = static_cast<std::uint8_t*>(node);
  wr32(n, 0);
  wr32(n + 4, 0);
  // Null is kept away from SFXMOD_callbackId, where it would match the first empty slot and get a
  // number that a later callback could take over.
  wr32(n + 8, fn ? SFXMOD_callbackId(fn) : 0);
  wr32(n + 12, user);
}

void SFXMOD_callNode(const std::uint8_t* node, std::uint32_t instance, const std::int32_t* words, int count) {
  const std::uint32_t id = rd32(node + 8);
  // The number comes from node memory, so it is checked against the table before it is used as an
  // index.
  if (id >= 1 && id <= kCallbacks && g.callbacks[id - 1]) g.callbacks[id - 1](instance, words, count, rd32(node + 12));
}

std::uint16_t SFXMOD_nameHash(const char* name) {
  std::uint32_t h = 2166136261u;
  // The cast keeps bytes above 127 from being sign-extended into the hash. For "a" the full hash
  // is 0xE40C292C, and the result is 0x292C.
  for (const char* p = name; *p; ++p) h = (h ^ static_cast<std::uint8_t>(*p)) * 16777619u;
  return static_cast<std::uint16_t>(h);
}

int SFXMOD_setAllocator(Audio::ModuleAllocator* allocator) {
  g.allocator = allocator;
  return 0;
}
// Without an allocator this stores null and returns -6.
int SFXMOD_getAllocator(Audio::ModuleAllocator** out) {
  *out = g.allocator;
  return g.allocator ? 0 : SFXMOD_ERR_NULL_ENTRY;
}

// Empties the bank list without touching the banks' memory. The flag only records that the lock
// was set up; SFXMOD_lock does not consult it.
void SFXMOD_createLock() {
  SND_audioMutex();
  g.banks = 0;
  g.lockPresent = true;
}
void SFXMOD_lock() { LOCK_enter(SND_audioMutex()); }
void SFXMOD_unlock() { LOCK_leave(SND_audioMutex()); }
void SFXMOD_destroyLock() { g.lockPresent = false; }
bool SFXMOD_lockPresent() { return g.lockPresent; }

const char* SFXMOD_lastError() { return g.error; }
void SFXMOD_setError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // Longer messages are cut to 159 characters and a terminator.
  std::vsnprintf(g.error, sizeof g.error, format, args);
  va_end(args);
}

// The next entry registered gets serial + 1, so passing 0x7FFE gives 0x7FFF and then 1. Callbacks
// and the allocator stay as they are.
void SFXMOD_resetForTest(std::uint16_t serial) {
  g.banks = 0;
  g.serial = serial;
}

int SFXMOD_addInterface(void* bankMemory, std::uint32_t size) {
  auto* bank = static_cast<std::uint8_t*>(bankMemory);
  if (size < 0x28) {
    SFXMOD_setError("interface bank: %u bytes, shorter than its header", size);
    return SFXMOD_ERR_BAD_FILE;
  }
  // Registering twice would add the base to the names a second time and link the bank to itself.
  for (std::uint32_t b = g.banks; b; b = rd32(at(b) + 0x20))
    if (at(b) == bank) {
      SFXMOD_setError("interface bank: registered already");
      return SFXMOD_ERR_BAD_FILE;
    }
  const std::uint32_t counts[3] = {rd16(bank + 0x0A), rd16(bank + 0x0C), rd16(bank + 0x0E)};
  // The 0x28-byte header, then the tables back to back: two triggers, one event and one variable
  // need 40 + 36 + 16 = 92 bytes.
  const std::uint64_t end = 0x28ull + 12ull * (counts[0] + counts[1]) + 16ull * counts[2];
  if (end > size) {
    SFXMOD_setError("interface bank: %u triggers, %u events and %u variables need %llu bytes, the file has %u",
                    counts[0], counts[1], counts[2], static_cast<unsigned long long>(end), size);
    return SFXMOD_ERR_BAD_FILE;
  }
  // Every name lies inside the file and ends there.
  std::uint32_t off = 0x28;
  for (std::uint32_t k = 0; k < 3; ++k)
    for (std::uint32_t i = 0; i < counts[k]; ++i, off += k == kVariables ? 16 : 12) {
      const std::uint32_t name = rd32(bank + off + nameAt(k));
      // The offset is tested first so that size - name cannot wrap and the search for the
      // terminator stays inside the file.
      if (name >= size || !std::memchr(bank + name, 0, size - name)) {
        SFXMOD_setError("interface bank: entry %u of table %u names offset %u, outside the file or unterminated", i,
                        k, name);
        return SFXMOD_ERR_BAD_FILE;
      }
    }
  const std::uint32_t base = addr(bank);
  port::toAddr32(bank + size);
  // The addresses go in first because tableOf reads them below. With base 0x10000, two triggers
  // and one event, the tables start at 0x10028, 0x10040 and 0x1004C.
  wr32(bank + 0x14, base + 0x28);
  wr32(bank + 0x18, base + 0x28 + 12 * counts[0]);
  wr32(bank + 0x1C, base + 0x28 + 12 * (counts[0] + counts[1]));
  for (std::uint32_t k = 0; k < 3; ++k) {
    const Table t = tableOf(bank, k);
    for (std::uint32_t i = 0; i < t.count; ++i) {
      std::uint8_t* e = at(t.start + i * t.size);
      wr32(e, 0);
      // From here on the name word is an address, no longer a file offset.
      wr32(e + nameAt(k), base + rd32(e + nameAt(k)));
      // Only the upper half is written; the hash from the file stays below it. Hash 0x292C with
      // serial 5 gives generation 0x0005292C.
      wr16(e + generationAt(k) + 2, nextSerial());
    }
  }
  wr32(bank + 0x20, g.banks);
  wr32(bank + 0x24, 0);
  // The back link holds the address of the link word that points to the bank, not the address of
  // the previous bank. The head has 0.
  if (g.banks) wr32(at(g.banks) + 0x24, base + 0x20);
  g.banks = base;
  return 0;
}

// A bank that is not in the list is left alone and still returns 0. After removal the names are
// addresses and the hashes are overwritten, so registering again needs a fresh copy of the file.
int SFXMOD_removeInterface(void* bankMemory) {
  auto* bank = static_cast<std::uint8_t*>(bankMemory);
  const std::uint32_t a = addr(bank);
  std::uint32_t prev = 0, b = g.banks;
  while (b && b != a) {
    prev = b;
    b = rd32(at(b) + 0x20);
  }
  if (!b) return 0;
  for (std::uint32_t k = 0; k < 3; ++k) {
    const Table t = tableOf(bank, k);
    // No valid handle has generation -1, so none can match these entries any more.
    for (std::uint32_t i = 0; i < t.count; ++i) wr32(at(t.start + i * t.size) + generationAt(k), 0xFFFFFFFFu);
  }
  const std::uint32_t next = rd32(bank + 0x20);
  if (prev) wr32(at(prev) + 0x20, next);
  else g.banks = next;
  if (next) wr32(at(next) + 0x24, prev ? prev + 0x20 : 0);
  wr32(bank + 0x20, 0);
  wr32(bank + 0x24, 0);
  return 0;
}

void SFXMOD_initHandle(SfxHandle* handle) { *handle = SfxHandle{}; }

int SFXMOD_resolveTrigger(void* h, const char* n, std::uint16_t id, std::uint16_t hash) {
  return resolve(h, kTriggers, n, id, hash);
}
int SFXMOD_resolveEvent(void* h, const char* n, std::uint16_t id, std::uint16_t hash) {
  return resolve(h, kEvents, n, id, hash);
}
int SFXMOD_resolveVariable(void* h, const char* n, std::uint16_t id, std::uint16_t hash) {
  return resolve(h, kVariables, n, id, hash);
}
int SFXMOD_resolveTrigger(SfxHandle* h, const SfxNameKey& k) { return resolve(h, kTriggers, k.name, k.bankId, k.hash); }
int SFXMOD_resolveEvent(SfxHandle* h, const SfxNameKey& k) { return resolve(h, kEvents, k.name, k.bankId, k.hash); }
int SFXMOD_resolveVariable(SfxHandle* h, const SfxNameKey& k) {
  return resolve(h, kVariables, k.name, k.bankId, k.hash);
}
int SFXMOD_resolveTriggerLocked(SfxHandle* h, const SfxNameKey& k) {
  return locked([&] { return SFXMOD_resolveTrigger(h, k); });
}
int SFXMOD_resolveEventLocked(SfxHandle* h, const SfxNameKey& k) {
  return locked([&] { return SFXMOD_resolveEvent(h, k); });
}
int SFXMOD_resolveVariableLocked(SfxHandle* h, const SfxNameKey& k) {
  return locked([&] { return SFXMOD_resolveVariable(h, k); });
}

int SFXMOD_checkTrigger(void* h) { return validate(static_cast<std::uint8_t*>(h), kTriggers); }
int SFXMOD_checkEvent(void* h) { return validate(static_cast<std::uint8_t*>(h), kEvents); }
int SFXMOD_checkVariable(void* h) { return validate(static_cast<std::uint8_t*>(h), kVariables); }

// Listeners get instance 0, since a trigger has no event instance. A valid trigger with an empty
// list returns -4, so the caller can tell that nobody heard it.
int SFXMOD_fireTrigger(void* handle, const std::int32_t* payload, int count) {
  auto* h = static_cast<std::uint8_t*>(handle);
  const int r = validate(h, kTriggers);
  if (r < 0) return r;
  const std::uint32_t first = rd32(at(rd32(h)));
  if (!first) return SFXMOD_ERR_NO_LISTENER;
  callList(first, 0, payload, count);
  return 0;
}

int SFXMOD_addListener(void* handle, void* node) {
  auto* h = static_cast<std::uint8_t*>(handle);
  const int r = validateTriggerOrEvent(h);
  if (r < 0) return r;
  // The first word of a trigger or event entry is its list head, so the entry's address serves as
  // the list's address.
  listPush(at(rd32(h)), static_cast<std::uint8_t*>(node));
  return 0;
}

// Returns 0 for a valid handle even when the node was not in the list.
int SFXMOD_removeListener(void* handle, void* node) {
  auto* h = static_cast<std::uint8_t*>(handle);
  const int r = validateTriggerOrEvent(h);
  if (r < 0) return r;
  listUnlink(at(rd32(h)), static_cast<std::uint8_t*>(node));
  return 0;
}

// On success the caller owns one reference, which SFXMOD_endInstance gives up. An event without
// factories still yields an instance.
int SFXMOD_postEvent(void* handle, const std::int32_t* params, int count, std::uint32_t* instanceOut) {
  auto* h = static_cast<std::uint8_t*>(handle);
  // Cleared first, so every failure leaves 0 there.
  if (instanceOut) *instanceOut = 0;
  const int r = validate(h, kEvents);
  if (r < 0) return r;
  if (!g.allocator) return SFXMOD_ERR_ALLOC;
  auto* inst = static_cast<std::uint8_t*>(g.allocator->allocate(16, 4, -1));
  if (!inst) return SFXMOD_ERR_ALLOC;
  const std::uint32_t instance = addr(inst);
  const std::uint32_t entry = rd32(h);
  wr32(inst, entry);
  wr32(inst + 4, 1);
  wr32(inst + 8, 0);
  wr32(inst + 12, 0);
  // Factories attach first (they typically add parameter and end listeners),
  // then every parameter listener hears the first parameters. The poster's
  // reference keeps the instance alive through both walks.
  callList(rd32(at(entry)), instance, params, count);
  // The head is read only now, so that listeners added by the factories are included.
  callList(rd32(inst + 8), instance, params, count);
  if (instanceOut) *instanceOut = instance;
  return 0;
}

int SFXMOD_postEventLocked(SfxHandle* h, const std::int32_t* params, int count, std::uint32_t* out) {
  return locked([&] { return SFXMOD_postEvent(h, params, count, out); });
}

void SFXMOD_retain(std::uint32_t instance) {
  std::uint8_t* inst = instanceBytes(instance);
  wr32(inst + 4, rd32(inst + 4) + 1);
}

// The block goes to the allocator set at that moment, so the allocator must not be exchanged while
// instances are alive.
void SFXMOD_release(std::uint32_t instance) {
  std::uint8_t* inst = instanceBytes(instance);
  const std::int32_t count = rds32(inst + 4) - 1;
  wr32(inst + 4, static_cast<std::uint32_t>(count));
  if (count <= 0 && g.allocator) g.allocator->free(inst);
}

// End listeners hear a null word list and count 0, then the poster's reference is dropped.
// Listeners still attached hold their own references, so the memory stays until they are removed.
void SFXMOD_endInstance(std::uint32_t instance) {
  if (!instance) return;
  callList(rd32(instanceBytes(instance) + 12), instance, nullptr, 0);
  SFXMOD_release(instance);
}

void SFXMOD_endInstanceLocked(std::uint32_t instance) {
  locked([&] {
    SFXMOD_endInstance(instance);
    return 0;
  });
}

int SFXMOD_updateParams(std::uint32_t instance, const std::int32_t* params, int count) {
  callList(rd32(instanceBytes(instance) + 8), instance, params, count);
  return 0;
}
int SFXMOD_updateParamsLocked(std::uint32_t instance, const std::int32_t* params, int count) {
  return locked([&] { return SFXMOD_updateParams(instance, params, count); });
}

// Counts the poster plus one for each attached listener: 3 with one parameter and one end
// listener.
int SFXMOD_refCount(std::uint32_t instance, std::int32_t* out) {
  *out = rds32(instanceBytes(instance) + 4);
  return 0;
}

void SFXMOD_addEndListener(std::uint32_t instance, void* node) {
  listPush(instanceBytes(instance) + 12, static_cast<std::uint8_t*>(node));
  SFXMOD_retain(instance);
}
void SFXMOD_addParamListener(std::uint32_t instance, void* node) {
  listPush(instanceBytes(instance) + 8, static_cast<std::uint8_t*>(node));
  SFXMOD_retain(instance);
}
void SFXMOD_removeEndListener(std::uint32_t instance, void* node) {
  // The reference is dropped only if the node was really in this list, so removing it twice does
  // not release twice. The release comes last because it may free the list head.
  if (listUnlink(instanceBytes(instance) + 12, static_cast<std::uint8_t*>(node))) SFXMOD_release(instance);
}
void SFXMOD_removeParamListener(std::uint32_t instance, void* node) {
  if (listUnlink(instanceBytes(instance) + 8, static_cast<std::uint8_t*>(node))) SFXMOD_release(instance);
}

int SFXMOD_setVariable(void* handle, const std::int32_t* value) {
  auto* h = static_cast<std::uint8_t*>(handle);
  const int r = validate(h, kVariables);
  if (r < 0) return r;
  std::uint8_t* e = at(rd32(h));
  // Setting the value it already has is silent.
  if (rds32(e + 4) == *value) return 0;
  // Stored before the calls, so a callback that reads the variable sees the new value. The
  // listeners get a local copy, which stays the same even if one of them sets the variable again.
  wr32(e + 4, static_cast<std::uint32_t>(*value));
  const std::int32_t stored = rds32(e + 4);
  callList(rd32(e), 0, &stored, 1);
  return 0;
}

int SFXMOD_setVariableLocked(SfxHandle* h, const std::int32_t* value) {
  return locked([&] { return SFXMOD_setVariable(h, value); });
}

int SFXMOD_addVariableListener(void* handle, void* node) {
  auto* h = static_cast<std::uint8_t*>(handle);
  const int r = validate(h, kVariables);
  if (r < 0) return r;
  std::uint8_t* e = at(rd32(h));
  listPush(e, static_cast<std::uint8_t*>(node));
  const std::int32_t value = rds32(e + 4);
  // The new listener hears the current value at once, so it need not wait for the next change.
  SFXMOD_callNode(static_cast<std::uint8_t*>(node), 0, &value, 1);
  return 0;
}

int SFXMOD_removeVariableListener(void* handle, void* node) {
  auto* h = static_cast<std::uint8_t*>(handle);
  const int r = validate(h, kVariables);
  if (r < 0) return r;
  listUnlink(at(rd32(h)), static_cast<std::uint8_t*>(node));
  return 0;
}

int SFXMOD_variableValue(void* handle, std::int32_t* out) {
  auto* h = static_cast<std::uint8_t*>(handle);
  *out = 0;
  const int r = validate(h, kVariables);
  if (r < 0) return r;
  *out = rds32(at(rd32(h)) + 4);
  return 0;
}
