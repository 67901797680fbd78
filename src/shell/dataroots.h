// Data roots, path search and whole-file loading.
//
// The game finds its files in three roots, tried in order for a relative path:
// the install root (the folder holding the executable), the CD root (unused
// unless "CD DRIVE" is configured) and the user root (the save folder). Archive
// members ("archive|member") and paths that exist as given are used unchanged.
#pragma once

#include <cstddef>
#include <cstdint>

namespace System {

constexpr std::size_t ROOT_CAPACITY = 260;
constexpr std::size_t RESOLVED_CAPACITY = 521;
constexpr char GAME_TITLE[] = "Kova 2004";

// Fixes the three roots and makes the install root the current directory.
void initDataRoots();
const char* installRoot();
const char* cdRoot();
const char* userRoot();
// Forgets the cached save and documents folders (the bootstrap does, before the
// roots are fixed).
void forgetFolders();
// Whole-file loads return null while loading is not allowed (before the roots
// are fixed, and once shutdown has begun).
void setLoadingAllowed(bool allowed);
bool loadingAllowed();

// The save folder (documents folder / game title, created unless
// DO_NOT_CREATE_SAVE_FOLDER is set) and the documents folder; empty when the
// system cannot tell.
const char* getSaveFolder();
const char* getDocumentsFolder();
// Creates every folder along the path.
bool createDirectoryPath(const char* path);
// The short form of a path: here the path itself, when it fits.
bool shortPath(const char* longPath, char* out, std::size_t capacity);

// Resolves a path over the roots into out; true when the result exists. A path
// found nowhere gives its user-root form and false.
bool resolvePath(char* out, const char* path, std::size_t capacity);
bool resolvePathInPlace(char* path, std::size_t capacity);
bool fileExists(const char* path);
std::int32_t fileSize(const char* path);

// The general whole-file load: into destination (at most capacity bytes) when
// one is given, else into a new block tagged "<namespace>::<resolved path>".
// With unpack an LZ-packed file is unpacked. Null when the file is missing, a
// block cannot be had, or the data does not fit or does not unpack.
void* loadFileEx(const char* nameSpace, const char* path, void* destination, std::size_t capacity,
                 std::uint32_t flags, bool unpack, std::int32_t* storedSize = nullptr);
void* loadFile(const char* nameSpace, const char* path, std::uint32_t flags, bool unpack);
// Also the file's stored size (the size on disk, also when it was unpacked).
void* loadFileWithSize(const char* nameSpace, const char* path, std::uint32_t flags, std::int32_t* size,
                       bool unpack);
void* loadAnyFile(const char* path, std::uint32_t flags, bool unpack);
// Loads a file of at most capacity bytes into buffer as stored; its size, or 0.
std::int32_t loadFileInto(const char* path, void* buffer, std::int32_t capacity);
bool saveFile(const char* path, const void* buffer, std::int32_t length);
// Opens a file found over the roots as an archive; its id, or 0.
std::int32_t openFile(const char* path, std::uint32_t flags);
void closeFile(std::int32_t archiveId);
// The header and directory of an archive found over the roots; null when it is
// not one.
void* loadArchiveHeader(const char* path, std::uint32_t flags);
// The low 32 bits of the current drive's total and free bytes.
void freeDiskSpace(std::uint32_t* total, std::uint32_t* free);

// Tagged allocation: the tag "<namespace>::<name>", or the name alone.
void* allocTagged(const char* nameSpace, const char* name, std::int32_t length, std::uint32_t flags,
                  std::int32_t alignment, std::int32_t offset);

}  // namespace System

// The program's global allocation and its release, on the game heap.
void* GlobalNew(std::int32_t length);
void GlobalDelete(void* p);
