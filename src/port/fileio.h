// Files, mappings and directories of the port layer, on POSIX calls.
//
// Paths come from the game with "\" separators and in any letter case. Every
// call here takes such a path through translatePath: "\" becomes "/", and when
// the exact path does not exist each component is looked up in its folder
// without regard to ASCII letter case, so "data\cmn\ini.big" and
// "data/cmn/INI.BIG" name one file. A component that exists in no case is kept
// as written (with everything after it), which is what a file about to be
// created needs.
//
// Errors are kept in a per-thread error word (errno values), which the caller
// reads with fileError(); a successful call does not clear it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace port {

// Longest translated path, terminator included.
constexpr std::size_t kPathMax = 4096;

// The calling thread's last file error (an errno value), and setting it.
int fileError();
void setFileError(int code);

// Translates a game path into out (capacity bytes). False, with the file error
// ENAMETOOLONG, when the result does not fit; out then holds an empty string.
bool translatePath(const char* path, char* out, std::size_t capacity);

enum class OpenMode {
  Existing,          // the file must exist
  CreateNew,         // create; fails when the file exists
  CreateAlways,      // create, or truncate an existing file
  TruncateExisting,  // the file must exist and is truncated
};

// Opens a file; the descriptor, or -1 with the file error set.
int fileOpen(const char* path, bool writable, OpenMode mode, bool sequentialHint);
void fileClose(int fd);

// Results of fileRead and fileWrite besides a byte count.
constexpr std::int64_t kIoFailed = -1;
constexpr std::int64_t kIoPending = -2;  // interrupted before any byte moved: try again

// Reads or writes at the descriptor's file pointer.
std::int64_t fileRead(int fd, void* buffer, std::size_t length);
std::int64_t fileWrite(int fd, const void* buffer, std::size_t length);
// Moves the file pointer to an absolute position; the new position or -1.
std::int64_t fileSeek(int fd, std::int64_t position);
// The file pointer, or -1.
std::int64_t fileTell(int fd);
// The file's size, or -1.
std::int64_t fileSize(int fd);
// Ends the file at its file pointer.
bool fileTruncateHere(int fd);

// Maps length bytes of the file from its start (shared, so writes reach the
// file); null with the file error set on failure, also for an empty file.
void* fileMap(int fd, std::size_t length, bool writable);
void fileUnmap(void* base, std::size_t length);

bool fileDelete(const char* path);

// Free bytes on the file system that holds path; 0 on failure.
std::uint64_t freeSpace(const char* path);

bool setCurrentDirectory(const char* path);
// The current directory into out; false when it cannot be had or does not fit.
// *length gets the directory's length when it is known (0 otherwise).
bool getCurrentDirectory(char* out, std::size_t capacity, std::size_t* length);

// Directory listing. A pattern is a folder path followed by a name pattern in
// which "*" stands for any run of characters and "?" for one; names match
// without regard to ASCII letter case, and "*.*" matches every name. Entries
// come in name order.
constexpr std::uint32_t kAttrReadOnly = 0x01;
constexpr std::uint32_t kAttrDirectory = 0x10;
constexpr std::uint32_t kAttrArchive = 0x20;
constexpr std::size_t kFindNameMax = 260;

struct FindData {
  std::uint32_t attributes;
  std::uint64_t size;
  char name[kFindNameMax];
};

struct DirectorySearch;

// The first matching entry into *out; null when nothing matches.
DirectorySearch* findFirst(const char* pattern, FindData* out);
// The next entry; false when none is left.
bool findNext(DirectorySearch* search, FindData* out);
void findClose(DirectorySearch* search);

// Wildcard match as used by findFirst (exposed for tests).
bool matchPattern(const char* pattern, const char* name);

}  // namespace port
