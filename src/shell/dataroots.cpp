/*
 * Turns the game's file names into paths on disk and loads whole files into heap blocks or caller
 * buffers. initDataRoots must run first: it fills the three root strings and opens the gate that
 * loadFileEx checks. resolvePath then searches those roots, and the existence, size, archive and
 * load calls all pass their path through it. The short loaders only choose arguments for
 * loadFileEx, which owns the temporary image and the unpacking. Roots, cached folders and the tag
 * buffer are plain shared globals without a lock, and the getters return pointers straight into
 * them.
 */
#include "shell/dataroots.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/config.h"
#include "platform/cpu.h"
#include "platform/file.h"
#include "platform/memory.h"
#include "platform/pack.h"
#include "platform/timer.h"
#include "port/paths.h"

namespace System {
namespace {

char g_install[ROOT_CAPACITY];
char g_cd[ROOT_CAPACITY];
char g_user[ROOT_CAPACITY];
// Set when the install root is a read-only copy of the game on removable media.
// This system has no drive types, so nothing sets it; a configured "CD DRIVE"
// clears it as it always does.
bool g_skipInstall = false;
// Only loadFileEx looks at this; resolving, sizing, saving and opening archives work whatever its
// value.
bool g_loadingAllowed = false;
char g_saveFolder[ROOT_CAPACITY];
char g_documentsFolder[ROOT_CAPACITY];
// An empty answer is cached like any other, so a folder that could not be found is not asked for
// again until forgetFolders.
bool g_saveFolderCached = false;
bool g_documentsFolderCached = false;
// One scratch buffer for every allocTagged call, so its text lasts only until the next one. A tag
// over 584 characters is cut by snprintf.
char g_tag[RESOLVED_CAPACITY + 64];

// Copies all or nothing: text that does not fit leaves an empty string, not a shortened path that
// could name another file. A capacity of 260 takes at most 259 characters. The two buffers must
// not overlap, because of the memcpy.
bool copyText(char* out, std::size_t capacity, const char* text) {
  std::size_t n = std::strlen(text);
  if (n + 1 > capacity) {
    if (capacity) out[0] = '\0';
    return false;
  }
  std::memcpy(out, text, n + 1);
  return true;
}

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// Sets a root, with a trailing separator.
void setRoot(char* root, const char* path) {
  std::string text = path;
  if (text.empty() || !isSeparator(text.back())) text += '/';
  if (!copyText(root, ROOT_CAPACITY, text.c_str())) root[0] = '\0';
}

bool isAbsolute(const char* path) { return path[0] == '/'; }

}  // namespace

void initDataRoots() {
  g_loadingAllowed = true;
  std::string install = port::executableFolder();
  // Without an executable folder the current directory serves as the install root, so it must be
  // read before setdirectory changes it below.
  if (install.empty()) {
    char current[FILESYS_DIRECTORY_BUFFER];
    getdirectory(current);
    install = current;
  }
  char shortForm[ROOT_CAPACITY];
  if (!shortPath(install.c_str(), shortForm, sizeof shortForm)) shortForm[0] = '\0';
  setRoot(g_install, shortForm);
  g_cd[0] = '\0';
  g_skipInstall = false;
  // This may create the save folder on disk and it reads the configuration, so the configuration
  // must be loaded by now.
  setRoot(g_user, getSaveFolder());
  // "INSTALL DIR" moves the install root only together with "CD DRIVE".
  if (CONFIG_getType("CD DRIVE") == CONFIG_STRING) {
    setRoot(g_cd, CONFIG_getString("CD DRIVE"));
    if (CONFIG_getType("INSTALL DIR") == CONFIG_STRING) setRoot(g_install, CONFIG_getString("INSTALL DIR"));
    g_skipInstall = false;
  }
  // Comes last so that a configured "INSTALL DIR" is the one that takes effect.
  setdirectory(g_install);
}

const char* installRoot() { return g_install; }
const char* cdRoot() { return g_cd; }
const char* userRoot() { return g_user; }

void forgetFolders() { g_saveFolderCached = g_documentsFolderCached = false; }
void setLoadingAllowed(bool allowed) { g_loadingAllowed = allowed; }
bool loadingAllowed() { return g_loadingAllowed; }

const char* getDocumentsFolder() {
  if (!g_documentsFolderCached) {
    std::string folder = port::documentsFolder();
    if (!folder.empty()) createDirectoryPath(folder.c_str());
    if (!shortPath(folder.c_str(), g_documentsFolder, sizeof g_documentsFolder)) g_documentsFolder[0] = '\0';
    g_documentsFolderCached = true;
  }
  return g_documentsFolder;
}

const char* getSaveFolder() {
  if (!g_saveFolderCached) {
    std::string documents = port::documentsFolder();
    std::string folder = documents.empty() ? std::string() : documents + "/" + GAME_TITLE;
    // The switch suppresses only the creation; the path is still built, cached and returned.
    if (!folder.empty() && CONFIG_getInt("DO_NOT_CREATE_SAVE_FOLDER") == 0) createDirectoryPath(folder.c_str());
    if (!shortPath(folder.c_str(), g_saveFolder, sizeof g_saveFolder)) g_saveFolder[0] = '\0';
    g_saveFolderCached = true;
  }
  return g_saveFolder;
}

// Makes each parent before its child: "/a/b" calls makeDirectory for "/a", then "/a/b". The result
// is that of the last call alone, and a null or empty path gives true without any call.
bool createDirectoryPath(const char* path) {
  std::string text = path ? path : "";
  bool ok = true;
  for (std::size_t i = 1; i <= text.size(); ++i) {
    if (i < text.size() && !isSeparator(text[i])) continue;
    std::string prefix = text.substr(0, i);
    // Skips prefixes ending in a separator, which come from doubled or trailing ones: "a/" makes
    // "a" once.
    if (!prefix.empty() && !isSeparator(prefix.back())) ok = port::makeDirectory(prefix.c_str());
  }
  return ok;
}

bool shortPath(const char* longPath, char* out, std::size_t capacity) { return copyText(out, capacity, longPath); }

bool resolvePath(char* out, const char* path, std::size_t capacity) {
  if (!path) path = "";
  if (std::strchr(path, '|') || FILE_exists(path)) {
    copyText(out, capacity, path);
    return true;
  }
  // The roots are not searched for an absolute path. True here does not prove that the file
  // exists, which is why fileExists and loadFileEx ask again.
  if (isAbsolute(path)) {
    copyText(out, capacity, path);
    return true;
  }
  const char* roots[3] = {g_skipInstall ? "" : g_install, g_cd, g_user};
  for (const char* root : roots) {
    if (!root[0]) continue;
    std::string candidate = std::string(root) + path;
    // A candidate too long for the buffer is passed over, so a later, shorter root can still
    // match.
    if (candidate.size() + 1 <= capacity && FILE_exists(candidate.c_str())) {
      copyText(out, capacity, candidate.c_str());
      return true;
    }
  }
  std::string fallback = std::string(g_user) + path;
  copyText(out, capacity, fallback.c_str());
  return false;
}

bool resolvePathInPlace(char* path, std::size_t capacity) {
  // The copy is needed because resolvePath writes its output while it still reads the input path.
  std::string original = path;
  return resolvePath(path, original.c_str(), capacity);
}

bool fileExists(const char* path) {
  char resolved[RESOLVED_CAPACITY];
  return resolvePath(resolved, path, sizeof resolved) && FILE_exists(resolved);
}

std::int32_t fileSize(const char* path) {
  char resolved[RESOLVED_CAPACITY];
  resolvePath(resolved, path, sizeof resolved);
  return FILE_size(resolved, false);
}

void* allocTagged(const char* nameSpace, const char* name, std::int32_t length, std::uint32_t flags,
                  std::int32_t alignment, std::int32_t offset) {
  if (nameSpace && nameSpace[0])
    std::snprintf(g_tag, sizeof g_tag, "%s::%s", nameSpace, name ? name : "");
  else
    std::snprintf(g_tag, sizeof g_tag, "%s", name ? name : "");
  return MEM_allocTagged(g_tag, length, alignment, offset, flags);
}

void* loadFileEx(const char* nameSpace, const char* path, void* destination, std::size_t capacity,
                 std::uint32_t flags, bool unpack, std::int32_t* storedSize) {
  // Zeroed before any early return. It is set once the file has been read in full, so it can be
  // nonzero even when unpacking then fails and the result is null.
  if (storedSize) *storedSize = 0;
  if (!g_loadingAllowed) return nullptr;
  char resolved[RESOLVED_CAPACITY];
  resolvePath(resolved, path, sizeof resolved);
  SYNCTASK_run(0);
  if (!FILE_exists(resolved)) return nullptr;
  std::int32_t size = FILE_size(resolved, false);
  if (size < 0) return nullptr;
  // With unpacking the stored image goes to the other end of the heap from the
  // final block.
  std::uint32_t imageFlags = unpack ? ((flags & MEM_FROM_TOP) ? flags & ~MEM_FROM_TOP : flags | MEM_FROM_TOP) : flags;
  void* image = allocTagged(nameSpace, resolved, size, imageFlags, 16, 0);
  if (!image) return nullptr;
  // A short read counts as a failure.
  if (FILE_loadat(resolved, image, size) != size) {
    MEM_free(image);
    return nullptr;
  }
  if (storedSize) *storedSize = size;
  const auto length = static_cast<std::size_t>(size);
  if (unpack) {
    // A stored image that is not packed is taken as it is.
    const std::uint32_t unpacked = PACK_unpackedSize(image, length);
    if (destination) {
      // Success needs exactly the announced number of unpacked bytes; an image that is not packed
      // only has to fit.
      bool ok = unpacked > 0 ? PACK_unpack(image, length, destination, capacity, nullptr) == unpacked
                             : length <= capacity;
      if (ok && unpacked == 0) MEM_copy(destination, image, length);
      MEM_free(image);
      return ok ? destination : nullptr;
    }
    // Block lengths are signed 32-bit, so a larger size must be refused before the cast below.
    if (unpacked > 0x7FFFFFFFu) {
      MEM_free(image);
      return nullptr;
    }
    // The final block gets the caller's own flags. Both blocks live until the image is freed: 300
    // KB stored and 1000 KB unpacked need 1300 KB at the peak.
    void* result = allocTagged(nameSpace, resolved, unpacked > 0 ? static_cast<std::int32_t>(unpacked) : size, flags,
                               16, 0);
    if (result) {
      if (unpacked > 0) {
        if (PACK_unpack(image, length, result, unpacked, nullptr) != unpacked) {
          MEM_free(result);
          result = nullptr;
        }
      } else {
        MEM_copy(result, image, length);
      }
    }
    MEM_free(image);
    return result;
  }
  if (destination) {
    bool ok = length <= capacity;
    if (ok) MEM_copy(destination, image, length);
    MEM_free(image);
    return ok ? destination : nullptr;
  }
  // The image was allocated with the caller's flags in this case, so it is handed over without a
  // copy and the caller must free it.
  return image;
}

void* loadFile(const char* nameSpace, const char* path, std::uint32_t flags, bool unpack) {
  return loadFileEx(nameSpace, path, nullptr, 0, flags, unpack);
}

void* loadFileWithSize(const char* nameSpace, const char* path, std::uint32_t flags, std::int32_t* size,
                       bool unpack) {
  return loadFileEx(nameSpace, path, nullptr, 0, flags, unpack, size);
}

void* loadAnyFile(const char* path, std::uint32_t flags, bool unpack) {
  return loadFileEx("UNKNOWN", path, nullptr, 0, flags, unpack);
}

std::int32_t loadFileInto(const char* path, void* buffer, std::int32_t capacity) {
  if (!fileExists(path)) return 0;
  std::int32_t size = fileSize(path);
  // An empty file gives 0 just as an absent one does. With a capacity of 1000, a file of 1000
  // bytes loads and one of 1001 does not.
  if (size <= 0 || size > capacity) return 0;
  std::int32_t stored = 0;
  return loadFileEx("", path, buffer, static_cast<std::size_t>(capacity), MEM_FROM_TOP, false, &stored) ? stored : 0;
}

// The path is used as given, with no search over the roots.
bool saveFile(const char* path, const void* buffer, std::int32_t length) {
  SYNCTASK_run(0);
  return FILE_save(path, buffer, length);
}

std::int32_t openFile(const char* path, std::uint32_t flags) {
  char resolved[RESOLVED_CAPACITY];
  resolvePath(resolved, path, sizeof resolved);
  std::int32_t id = 0;
  return FILE_openarchive(resolved, flags, FILE_DEFAULT_PRIORITY, &id) ? id : 0;
}

void closeFile(std::int32_t archiveId) { FILE_closearchive(archiveId, FILE_DEFAULT_PRIORITY); }

void* loadArchiveHeader(const char* path, std::uint32_t flags) {
  char resolved[RESOLVED_CAPACITY];
  resolvePath(resolved, path, sizeof resolved);
  return FILE_loadheader(resolved, flags);
}

void freeDiskSpace(std::uint32_t* total, std::uint32_t* free) {
  std::uint64_t t = 0, f = 0;
  port::diskSpace(".", &t, &f);
  // The cast drops the high half: 5368709120 bytes are reported as 1073741824.
  if (total) *total = static_cast<std::uint32_t>(t);
  if (free) *free = static_cast<std::uint32_t>(f);
}

}  // namespace System

void* GlobalNew(std::int32_t length) { return MEM_allocGlobal("GlobalNew", length, 0); }
void GlobalDelete(void* p) { MEM_free(p); }
