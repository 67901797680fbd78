/*
 * Accepts a request to cache a file and ignores its arguments.
 */
#include "platform/filecache.h"

void CacheDataFile(const char*, const void*, std::int32_t, int) {}
