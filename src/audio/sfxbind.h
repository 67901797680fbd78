// The game's side of the effect interface: the 83 name keys (39 events, 44
// variables) with one handle each, event bindings (small heap objects that
// post an event with clamped parameters and later end it) and the level
// setters of the variables.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "audio/sfxmod_registry.h"

constexpr int SFXBIND_KEYS = 83;
constexpr int SFXBIND_EVENTS = 39;
constexpr std::uint16_t SFXBIND_BANK_ID = 0x151B;

// Keys used by name elsewhere.
constexpr int SFXBIND_SFX_KICK = 0;
constexpr int SFXBIND_CROWD_STREAMLOOP = 20;
constexpr int SFXBIND_RAIN_VOLUME = 70;
constexpr int SFXBIND_CROWDLOOP_INTENSITY = 73;

const SfxNameKey& SFXBIND_key(int key);
SfxHandle& SFXBIND_handle(int key);
// The key's number for a name, or -1.
int SFXBIND_find(const char* name);
// The hash of a name: a key's own, or the low 16 bits of FNV-1a.
std::uint16_t SFXBIND_hash(const char* name);
// Bytes of an event's binding (0 for the events that are never posted).
int SFXBIND_bindingBytes(int key);

// Resolves all 83 handles: the OR of the results (0 when all were found).
int SFXBIND_resolveAll();
// Every handle back to {null, -3}.
void SFXBIND_resetHandles();

// A binding: the event instance it posted (0 before the post or after a
// failed one), then its parameters. Lives below 4 GB (the module allocator).
using SfxBinding = std::uint8_t;
SfxBinding* SFXBIND_new(int bytes);
// Stores the clamped parameters and posts the event (once more after a
// resolve when the first post fails). Returns the binding.
SfxBinding* SFXBIND_post(SfxBinding* binding, int key, std::initializer_list<std::int32_t> params);
// Ends the binding's instance when it has one; bit 0 of flags frees it.
SfxBinding* SFXBIND_release(SfxBinding* binding, int flags);
std::uint32_t SFXBIND_instance(const SfxBinding* binding);
std::int32_t SFXBIND_param(const SfxBinding* binding, int i);
// Sets a variable with a mix-level row (clamped): 0 or the registry's code.
int SFXBIND_setLevel(int key, std::int32_t value);
// A one-shot sound: new, post, release.
void SFXBIND_oneShot(int key, std::initializer_list<std::int32_t> params);
