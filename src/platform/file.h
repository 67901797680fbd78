// The synchronous file interface: blocking calls built on the file-system ops.
//
// Each basic call queues its op on the file's device, waits for it and
// completes it, so the device thread does the work and the main thread keeps
// running its periodic tasks while it waits. Reads and writes move at most
// 8 KB per op. The high-level calls (FILE_size, FILE_load and the rest) run as
// one atomic section on the path's device at priority 100 and queue their own
// ops at 99, so queued ops with numbers above 100 wait until they are done.
//
// File errors are return values; a high-level call asked to report turns a
// failure into a fatal error.
#pragma once

#include <cstdint>

#include "platform/filesys.h"

constexpr int FILE_DEFAULT_PRIORITY = 100;
constexpr std::int32_t FILE_CHUNK = 8192;
constexpr std::int32_t FILE_HEADER_BYTES = 2704;

// Allocation flag bits these calls interpret; the rest go to the heap.
constexpr std::uint32_t FILE_LOAD_RAW = 0x40;          // open raw, round the block up to 2,048 bytes
constexpr std::uint32_t FILE_LOAD_FROM_TOP = 0x100;    // the heap's top
constexpr std::uint32_t FILE_LOAD_CACHE = 0x10000;     // offer the loaded file to the file cache

bool FILE_open(const char* path, std::uint32_t openFlags, int priority, std::int32_t* handle);
int FILE_close(std::int32_t handle, int priority = FILE_DEFAULT_PRIORITY);
std::int32_t FILE_getsize(std::int32_t handle, int priority = FILE_DEFAULT_PRIORITY);
std::int32_t FILE_read(std::int32_t handle, std::int32_t position, void* buffer, std::int32_t length,
                       int priority = FILE_DEFAULT_PRIORITY);
std::int32_t FILE_write(std::int32_t handle, std::int32_t position, const void* buffer, std::int32_t length,
                        int priority = FILE_DEFAULT_PRIORITY);
int FILE_exists(const char* path, int priority = FILE_DEFAULT_PRIORITY);
bool FILE_delete(const char* path, int priority = FILE_DEFAULT_PRIORITY);
bool FILE_openarchive(const char* path, std::uint32_t allocFlags, int priority, std::int32_t* archiveId);
bool FILE_closearchive(std::int32_t archiveId, int priority = FILE_DEFAULT_PRIORITY);
bool FILE_seekcut(std::int32_t handle, std::int32_t position, int priority = FILE_DEFAULT_PRIORITY);

std::int32_t FILE_size(const char* path, bool report);
void* FILE_load(const char* path, std::uint32_t allocFlags, bool report, std::int32_t* size = nullptr);
// At most maximum bytes from the start of the file (all of it when maximum <= 0).
std::int32_t FILE_loadat(const char* path, void* buffer, std::int32_t maximum);
// An archive's header and directory without its data; null for a file that is
// not an archive.
void* FILE_loadheader(const char* path, std::uint32_t allocFlags);
bool FILE_save(const char* path, const void* buffer, std::int32_t length);
bool FILE_loadmany(int count, const char* const* paths, void** blocks, std::uint32_t allocFlags);
// The unpacked size of a packed file (0 for one that is not packed). Without
// report a file that cannot be read gives 0 instead of a fatal error.
std::int32_t FILE_unpacksize(const char* path, bool report = true);
// Loads a file and unpacks it when it is packed; without report a failure
// gives null instead of a fatal error.
void* FILE_loadpack(const char* path, std::uint32_t allocFlags, bool report = true);
std::int32_t FILE_loadpackat(const char* path, void* buffer, std::int32_t maximum);

// Directory listing straight from the operating system. The pattern is a
// folder and a name pattern with "*" and "?", matched without regard to case.
constexpr std::intptr_t FILE_FIND_NONE = -1;
constexpr std::uint32_t FILE_ATTRIBUTE_READONLY = 0x01;
constexpr std::uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr std::uint32_t FILE_ATTRIBUTE_ARCHIVE = 0x20;

struct FileFind {
  std::uint32_t attributes;
  std::uint32_t size;     // low 32 bits
  std::intptr_t handle;   // FILE_FIND_NONE when the search failed
  char name[260];
};

bool FILE_findFirst(const char* pattern, FileFind* find);
bool FILE_findNext(FileFind* find);
void FILE_findClose(FileFind* find);
