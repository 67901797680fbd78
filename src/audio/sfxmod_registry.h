// The effect-module registry: interface banks of named triggers, events and
// variables; handles that find them by name and go stale when their bank is
// removed; listener lists; reference-counted event instances; and the one
// recursive mutex that guards every effect-module structure (the audio
// layer's mutex, which the sound library takes as its lock).
//
// Interface bank (".csi", little-endian, kept in low memory while registered):
//   0x0A u16 triggers, 0x0C u16 events, 0x0E u16 variables, 0x10 u16 bank id;
//   0x14/0x18/0x1C the three table addresses, 0x20 next bank, 0x24 back link
//   (all written at registration); from 0x28 the trigger table (12-byte
//   entries: listener head, name, u16 hash, u16 serial), the event table (same,
//   the head is the factory list) and the variable table (16 bytes: listener
//   head, value, name, hash, serial). Names are offsets from the file start.
//
// Every structure the registry links holds 32-bit addresses, so listener
// nodes, banks and event instances live below 4 GB (platform heaps, the
// library heap). A listener node is 16 bytes {next, previous, callback,
// user data}; the callback word is a number from SFXMOD_callbackId, never a
// code address, so that a module image cannot steer a call.
//
// Operations on lists and entries exist unlocked (for callers that hold the
// mutex: the module linker, tick programs) and locked (suffix Locked).
#pragma once

#include <cstdint>

namespace Audio {
// Memory for event instances and the game's bindings.
class ModuleAllocator {
 public:
  virtual ~ModuleAllocator() = default;
  virtual void* allocate(std::uint32_t size, std::uint32_t alignment, std::int32_t flags) = 0;
  virtual void free(void* block) = 0;
};
// The allocator over the platform heap (below 4 GB).
class HeapModuleAllocator : public ModuleAllocator {
 public:
  void* allocate(std::uint32_t size, std::uint32_t alignment, std::int32_t flags) override;
  void free(void* block) override;
};
}  // namespace Audio

constexpr int SFXMOD_ERR_ALLOC = -1;
constexpr int SFXMOD_ERR_BAD_FILE = -2;  // a bank, module or hook-up file that does not parse
constexpr int SFXMOD_ERR_STALE = -3;
constexpr int SFXMOD_ERR_NO_LISTENER = -4;
constexpr int SFXMOD_ERR_NOT_FOUND = -5;
constexpr int SFXMOD_ERR_NULL_ENTRY = -6;

// A handle: the entry's address and its generation word (hash | serial << 16).
struct SfxHandle {
  std::uint32_t entry = 0;
  std::int32_t generation = -3;
};
struct SfxNameKey {
  const char* name;
  std::uint16_t bankId;
  std::uint16_t hash;
};

// Listener callbacks: the event instance (or 0), the words handed over (a
// trigger's payload, an event's parameters, a variable's value) and their
// count, and the node's user data.
using SfxCallback = void (*)(std::uint32_t instance, const std::int32_t* words, int count, std::uint32_t user);
// The callback's number (registered on first use), or 0 when the table is full.
std::uint32_t SFXMOD_callbackId(SfxCallback fn);
// Writes a listener node: no links, the callback's number and the user data.
void SFXMOD_initNode(void* node, SfxCallback fn, std::uint32_t user);
// Calls a node's callback (an unknown number calls nothing).
void SFXMOD_callNode(const std::uint8_t* node, std::uint32_t instance, const std::int32_t* words, int count);

// The low 16 bits of FNV-1a over the name's bytes.
std::uint16_t SFXMOD_nameHash(const char* name);

// Set-up.
int SFXMOD_setAllocator(Audio::ModuleAllocator* allocator);
int SFXMOD_getAllocator(Audio::ModuleAllocator** out);
void SFXMOD_createLock();
void SFXMOD_lock();
void SFXMOD_unlock();
void SFXMOD_destroyLock();
bool SFXMOD_lockPresent();
// Registers an interface bank of size bytes: 0, or -2 when its counts, names
// or size do not hold (with SFXMOD_lastError saying why; nothing is written).
int SFXMOD_addInterface(void* bank, std::uint32_t size);
int SFXMOD_removeInterface(void* bank);
void SFXMOD_initHandle(SfxHandle* handle);
// Why the last file was refused.
const char* SFXMOD_lastError();
void SFXMOD_setError(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Testing: the serial counter and the bank list start again.
void SFXMOD_resetForTest(std::uint16_t serial = 0);

// Look-up: 0 or -5.
int SFXMOD_resolveTrigger(void* handle, const char* name, std::uint16_t bankId, std::uint16_t hash);
int SFXMOD_resolveEvent(void* handle, const char* name, std::uint16_t bankId, std::uint16_t hash);
int SFXMOD_resolveVariable(void* handle, const char* name, std::uint16_t bankId, std::uint16_t hash);
int SFXMOD_resolveTrigger(SfxHandle* handle, const SfxNameKey& key);
int SFXMOD_resolveEvent(SfxHandle* handle, const SfxNameKey& key);
int SFXMOD_resolveVariable(SfxHandle* handle, const SfxNameKey& key);
int SFXMOD_resolveTriggerLocked(SfxHandle* handle, const SfxNameKey& key);
int SFXMOD_resolveEventLocked(SfxHandle* handle, const SfxNameKey& key);
int SFXMOD_resolveVariableLocked(SfxHandle* handle, const SfxNameKey& key);
// 0, -3 (stale: the handle is reset), -6 or the handle's negative generation.
int SFXMOD_checkTrigger(void* handle);
int SFXMOD_checkEvent(void* handle);
int SFXMOD_checkVariable(void* handle);

// Triggers and events.
int SFXMOD_fireTrigger(void* handle, const std::int32_t* payload, int count);
int SFXMOD_addListener(void* handle, void* node);
int SFXMOD_removeListener(void* handle, void* node);
int SFXMOD_postEvent(void* handle, const std::int32_t* params, int count, std::uint32_t* instanceOut);
int SFXMOD_postEventLocked(SfxHandle* handle, const std::int32_t* params, int count, std::uint32_t* instanceOut);

// Event instances (16 bytes: event entry, reference count, parameter-listener
// head, end-listener head).
void SFXMOD_retain(std::uint32_t instance);
void SFXMOD_release(std::uint32_t instance);
void SFXMOD_endInstance(std::uint32_t instance);
void SFXMOD_endInstanceLocked(std::uint32_t instance);
int SFXMOD_updateParams(std::uint32_t instance, const std::int32_t* params, int count);
int SFXMOD_updateParamsLocked(std::uint32_t instance, const std::int32_t* params, int count);
int SFXMOD_refCount(std::uint32_t instance, std::int32_t* out);
void SFXMOD_addEndListener(std::uint32_t instance, void* node);
void SFXMOD_addParamListener(std::uint32_t instance, void* node);
void SFXMOD_removeEndListener(std::uint32_t instance, void* node);
void SFXMOD_removeParamListener(std::uint32_t instance, void* node);

// Variables.
int SFXMOD_setVariable(void* handle, const std::int32_t* value);
int SFXMOD_setVariableLocked(SfxHandle* handle, const std::int32_t* value);
int SFXMOD_addVariableListener(void* handle, void* node);
int SFXMOD_removeVariableListener(void* handle, void* node);
// The variable's current value through a valid handle (0 otherwise).
int SFXMOD_variableValue(void* handle, std::int32_t* out);
