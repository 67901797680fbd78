// The file back-end: the table of open files behind the file system.
//
// A handle is -1 - i for entry i of the table, so handles are negative and 0
// is never one. An entry is a disk file (optionally mapped into memory whole)
// or a memory file, a window onto bytes that already lie in memory (members of
// mapped archives are opened that way). Reads and writes move data in units of
// 8 KB; a read can be stopped between units from another thread.
//
// Paths have no drive letters here: every path is drive 0, which the file
// system serves with device 0.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int FILEIO_DEFAULT_FILES = 64;
constexpr std::int32_t FILEIO_TRANSFER_UNIT = 8192;

// Open flags.
constexpr std::uint32_t FILEIO_READONLY = 0x01;    // read access; otherwise read and write
constexpr std::uint32_t FILEIO_CREATE = 0x02;      // with TRUNCATE: create always; alone: only if absent
constexpr std::uint32_t FILEIO_TRUNCATE = 0x04;    // alone: truncate an existing file
constexpr std::uint32_t FILEIO_MAPPED = 0x08;      // map the whole file into memory
constexpr std::uint32_t FILEIO_NOBUFFER = 0x10;    // no system buffering (taken as a hint only)
constexpr std::uint32_t FILEIO_SEQUENTIAL = 0x20;  // sequential-scan hint
constexpr std::uint32_t FILEIO_RAW = 0x40;         // skip the file cache, do not cut reads at the size

using FileAllocFunction = void* (*)(const char* tag, std::int32_t size, std::uint32_t flags);
using FileReleaseFunction = bool (*)(void* block);

constexpr std::size_t FILEIO_FOLDER_MAX = 260;

// Settings shared with the file cache. size is the number of bytes of the
// record that the caller fills or wants filled (sizeof(FileSettings) for all).
struct FileSettings {
  std::uint32_t size;
  FileAllocFunction allocate;
  FileReleaseFunction release;
  char cacheFolder[FILEIO_FOLDER_MAX];
  char cacheSecondFolder[FILEIO_FOLDER_MAX];
};

// Bytes of table memory for count entries.
std::size_t FILEIO_tableBytes(int count);
// Lays the table over memory (at least FILEIO_tableBytes(count) bytes, kept by
// the caller until FILEIO_closeall).
void FILEIO_init(void* table, int count);
// Closes every open entry and lets the table go.
void FILEIO_closeall();

// Opens a disk file. False on failure; *handle is the handle or 0. When the
// mapping of a FILEIO_MAPPED open fails the file stays open unmapped (flag
// bit 3 cleared): the result is false and *handle holds the open handle.
bool FILEIO_open(const char* path, std::uint32_t flags, std::int32_t* handle);
// A memory file over size bytes at base, served by the given drive's device.
// 1, or 0 with *handle 0 when every entry is in use.
int FILEIO_openmemory(const void* base, std::int32_t size, int drive, std::int32_t* handle);

std::int32_t FILEIO_read(std::int32_t handle, void* buffer, std::int32_t length);
std::int32_t FILEIO_write(std::int32_t handle, const void* buffer, std::int32_t length);
int FILEIO_seek(std::int32_t handle, std::int32_t position);
std::int32_t FILEIO_tell(std::int32_t handle);
int FILEIO_cutseek(std::int32_t handle, std::int32_t position);
int FILEIO_close(std::int32_t handle);

int FILEIO_info(std::int32_t handle, std::uint32_t* flags, std::int32_t* size);
void* FILEIO_base(std::int32_t handle);
int FILEIO_drive(std::int32_t handle);
bool FILEIO_ismemory(std::int32_t handle);
// Stops a read in progress after its current unit; the flag's old value.
int FILEIO_stoptransfer(std::int32_t handle);

// Drive letter of a path (upper case), 0 for none: always 0 here.
int FILEIO_drivepath(const char* path);
bool FILEIO_delete(const char* path);
std::uint64_t FILEIO_freespace(const char* root);

// The calling thread's last back-end error code (an errno value), and setting it.
int FILEIO_lasterror();
void FILEIO_seterror(int code);

void FILEIO_getsettings(FileSettings* block);
void FILEIO_setsettings(const FileSettings* block);
// Allocation through the settings' functions (null when none is set).
void* FILEIO_allocate(const char* tag, std::int32_t size, std::uint32_t flags);
void FILEIO_release(void* block);
