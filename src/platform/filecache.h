// The disk cache of data files.
//
// The file system has room for a cache that keeps copies of slow-medium files
// on the hard disk and opens them instead. The cache is never switched on:
// nothing sets it up, the back-end never redirects an open to a copy, and a
// request to keep a copy does nothing.
#pragma once

#include <cstdint>

// Asks the cache to keep a copy of a file (no effect: the cache is off).
void CacheDataFile(const char* path, const void* data, std::int32_t size, int priority);
