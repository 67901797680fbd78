// Whole files through the configuration's installed file access, for readers
// that parse a file format of their own rather than ".ini" text.
#pragma once

#include <cstdint>

// A whole file found over the data roots (null when it does not exist or no
// access is installed); *size receives its length. Give it back with
// CONFIG_releaseFile.
void* CONFIG_loadFile(const char* name, std::uint32_t* size);
void CONFIG_releaseFile(void* data);
