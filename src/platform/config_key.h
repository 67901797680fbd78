// A configuration key read by name many times a tick. The entry its name
// finds is kept until the store's set of keys changes (a key made or removed,
// the store made or cleared); the value is read through the entry every time,
// read filter included, so a read gives exactly what a read by name gives.
#pragma once

#include <cstdint>

struct ConfigEntry;

struct ConfigKey {
  const char* name;
  ConfigEntry* entry = nullptr;
  std::uint32_t keys = 0;  // the key set the entry was found in; 0 before the first read
};

// As CONFIG_exists(key.name).
bool CONFIG_exists(ConfigKey& key);
// The integer of the key, as CONFIG_getInt(key.name).
std::int32_t CONFIG_getInt(ConfigKey& key);
