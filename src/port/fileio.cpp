/*
 * Wraps POSIX file, mapping and directory calls for callers whose paths may use backslashes and
 * the wrong letter case. The functions that take a path resolve it with translatePath before the
 * system call, while the others work on a descriptor or a mapping. Failures leave an errno value
 * in a per-thread slot. A directory search reads and sorts all matching names at the start, then
 * examines them one by one as the caller steps through.
 */
#include "port/fileio.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace port {
namespace {

// No function here clears it on success, so it is meaningful only straight after a failure.
thread_local int t_fileError = 0;

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Only a must be null-terminated; b is a slice of bLength bytes. The test for 0 stops before
// reading past a shorter a, and the last line rejects a longer one.
bool equalNoCase(const char* a, const char* b, std::size_t bLength) {
  for (std::size_t i = 0; i < bLength; ++i) {
    if (a[i] == 0 || lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  }
  return a[bLength] == 0;
}

// Orders names without regard to case first, then byte for byte.
bool nameBefore(const std::string& a, const std::string& b) {
  // "a", "B", "b" come out in that order: case is ignored first, and the byte comparison then puts
  // "B" before "b". Different names never tie, so the sorted order is fully determined.
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    char x = lowerAscii(a[i]), y = lowerAscii(b[i]);
    if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

// lstat does not follow links, so a link whose target is missing still counts as present.
bool exists(const char* path) {
  struct stat st;
  return lstat(path, &st) == 0;
}

// Looks in folder for an entry named like component (length bytes) in any
// case. Of several, the byte-wise smallest is taken so the choice does not
// depend on the order of the folder. The name goes to found (same length).
bool findNoCase(const char* folder, const char* component, std::size_t length, char* found) {
  // The folder is empty for the first component of a relative path, which means the current
  // directory.
  DIR* dir = opendir(*folder ? folder : ".");
  if (!dir) return false;
  bool any = false;
  while (const dirent* e = readdir(dir)) {
    if (!equalNoCase(e->d_name, component, length)) continue;
    // "README" wins over "readme" because "R" is the smaller byte. found is compared only after it
    // has been filled once.
    if (!any || std::memcmp(e->d_name, found, length) < 0) std::memcpy(found, e->d_name, length);
    any = true;
  }
  closedir(dir);
  return any;
}

}  // namespace

int fileError() { return t_fileError; }
void setFileError(int code) { t_fileError = code; }

// The result is as long as the input, so out needs strlen(path) + 1 bytes. A null path is treated
// as empty and succeeds with an empty result. A path that does not exist also succeeds, which lets
// callers create files.
bool translatePath(const char* path, char* out, std::size_t capacity) {
  if (!out || capacity == 0) {
    setFileError(EINVAL);
    return false;
  }
  out[0] = 0;
  if (!path) path = "";
  const std::size_t n = std::strlen(path);
  if (n >= capacity || n >= kPathMax) {
    setFileError(ENAMETOOLONG);
    return false;
  }
  char plain[kPathMax];
  for (std::size_t i = 0; i <= n; ++i) plain[i] = path[i] == '\\' ? '/' : path[i];
  // An exact match is taken before any folder is searched, so correct spelling wins over other
  // case variants.
  if (n == 0 || exists(plain)) {
    std::memcpy(out, plain, n + 1);
    return true;
  }

  // Component by component. A case-insensitive match has the same length as
  // the component, so the result is exactly n bytes long.
  char built[kPathMax];
  std::size_t len = 0;
  // For "Data\Maps\New.txt" where only "data/maps" exists, the first two components are replaced
  // by their names on disk and the last is kept as written, giving "data/maps/New.txt".
  const char* p = plain;
  bool resolving = true;
  while (*p) {
    if (*p == '/') {
      built[len++] = '/';
      ++p;
      continue;
    }
    const char* slash = std::strchr(p, '/');
    const std::size_t clen = slash ? static_cast<std::size_t>(slash - p) : std::strlen(p);
    std::memcpy(built + len, p, clen);
    built[len + clen] = 0;
    const bool dots = (clen == 1 && p[0] == '.') || (clen == 2 && p[0] == '.' && p[1] == '.');
    if (resolving && !dots && !exists(built)) {
      // Cuts the path back to the folder part for the search. This overwrites the component's
      // first byte, so both outcomes below copy a full component back.
      built[len] = 0;
      char found[kPathMax];
      if (findNoCase(built, p, clen, found))
        std::memcpy(built + len, found, clen);
      else {
        std::memcpy(built + len, p, clen);
        resolving = false;  // nothing below a missing folder can exist
      }
    }
    len += clen;
    p += clen;
  }
  // Needed when the path ends in a slash, since that branch writes no terminator.
  built[len] = 0;
  std::memcpy(out, built, len + 1);
  return true;
}

int fileOpen(const char* path, bool writable, OpenMode mode, bool sequentialHint) {
  char real[kPathMax];
  if (!translatePath(path, real, sizeof real)) return -1;
  int flags = (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NONBLOCK;
  switch (mode) {
    case OpenMode::Existing: break;
    // translatePath has already settled on an existing file whose name differs only in case, so
    // CreateNew fails for that one too.
    case OpenMode::CreateNew: flags |= O_CREAT | O_EXCL; break;
    case OpenMode::CreateAlways: flags |= O_CREAT | O_TRUNC; break;
    case OpenMode::TruncateExisting: flags |= O_TRUNC; break;
  }
  // O_NONBLOCK keeps a FIFO from holding the open up; only regular files are
  // served, and for them the flag means nothing, so it is dropped again.
  int fd = open(real, flags, 0666);
  if (fd < 0) {
    setFileError(errno);
    return -1;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    // The error is saved before close, which may change errno.
    setFileError(errno);
    close(fd);
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    setFileError(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    close(fd);
    return -1;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  if (sequentialHint) posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return fd;
}

void fileClose(int fd) {
  if (fd >= 0) close(fd);
}

// Returns the bytes read, which may be fewer than asked, and 0 at the end of the file. An
// interrupted or would-block call gives kIoPending, so callers can tell it from a real failure.
std::int64_t fileRead(int fd, void* buffer, std::size_t length) {
  ssize_t n = read(fd, buffer, length);
  if (n >= 0) return n;
  setFileError(errno);
  return (errno == EINTR || errno == EAGAIN) ? kIoPending : kIoFailed;
}

std::int64_t fileWrite(int fd, const void* buffer, std::size_t length) {
  ssize_t n = write(fd, buffer, length);
  if (n >= 0) return n;
  setFileError(errno);
  return (errno == EINTR || errno == EAGAIN) ? kIoPending : kIoFailed;
}

std::int64_t fileSeek(int fd, std::int64_t position) {
  off_t r = lseek(fd, static_cast<off_t>(position), SEEK_SET);
  if (r < 0) setFileError(errno);
  return r;
}

std::int64_t fileTell(int fd) {
  off_t r = lseek(fd, 0, SEEK_CUR);
  if (r < 0) setFileError(errno);
  return r;
}

std::int64_t fileSize(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) {
    setFileError(errno);
    return -1;
  }
  return st.st_size;
}

// Cuts the file at the current position, or extends it with zeros when the position lies beyond
// the end.
bool fileTruncateHere(int fd) {
  off_t here = lseek(fd, 0, SEEK_CUR);
  if (here < 0 || ftruncate(fd, here) != 0) {
    setFileError(errno);
    return false;
  }
  return true;
}

// The mapping is shared, so writes through it reach the file, and it stays valid after the
// descriptor is closed. It must be released through fileUnmap with the same length.
void* fileMap(int fd, std::size_t length, bool writable) {
  if (length == 0) {
    setFileError(EINVAL);
    return nullptr;
  }
  void* p = mmap(nullptr, length, PROT_READ | (writable ? PROT_WRITE : 0), MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) {
    setFileError(errno);
    return nullptr;
  }
  return p;
}

void fileUnmap(void* base, std::size_t length) {
  if (base && length) munmap(base, length);
}

bool fileDelete(const char* path) {
  char real[kPathMax];
  if (!translatePath(path, real, sizeof real)) return false;
  if (unlink(real) != 0) {
    setFileError(errno);
    return false;
  }
  return true;
}

std::uint64_t freeSpace(const char* path) {
  char real[kPathMax];
  if (!translatePath(path && *path ? path : ".", real, sizeof real)) return 0;
  struct statvfs st;
  if (statvfs(real, &st) != 0) {
    setFileError(errno);
    return 0;
  }
  // Counts the blocks available to unprivileged users, in units of f_frsize: 1000 blocks of 4096
  // bytes give 4096000. The cast keeps the product in 64 bits.
  return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
}

bool setCurrentDirectory(const char* path) {
  char real[kPathMax];
  if (!translatePath(path, real, sizeof real)) return false;
  if (chdir(real) != 0) {
    setFileError(errno);
    return false;
  }
  return true;
}

// When the buffer is too small, length still receives the full length without the terminator, so a
// caller can retry with length + 1 bytes.
bool getCurrentDirectory(char* out, std::size_t capacity, std::size_t* length) {
  if (length) *length = 0;
  char full[kPathMax];
  if (!getcwd(full, sizeof full)) {
    setFileError(errno);
    if (out && capacity) out[0] = 0;
    return false;
  }
  std::size_t n = std::strlen(full);
  if (length) *length = n;
  if (!out || n >= capacity) {
    setFileError(ERANGE);
    if (out && capacity) out[0] = 0;
    return false;
  }
  std::memcpy(out, full, n + 1);
  return true;
}

// "*.*" also matches names without a dot. Otherwise a mismatch goes back to the last star and lets
// it take one more character. For "*ab" on "aab", "b" fails against the second "a", the star takes
// the first "a", and the rest matches.
bool matchPattern(const char* pattern, const char* name) {
  if (std::strcmp(pattern, "*.*") == 0) return true;
  const char* p = pattern;
  const char* n = name;
  const char* star = nullptr;  // last "*" seen, and where its run was resumed
  const char* resume = nullptr;
  while (*n) {
    if (*p == '*') {
      star = p++;
      resume = n;
    } else if (*p && (*p == '?' || lowerAscii(*p) == lowerAscii(*n))) {
      ++p;
      ++n;
    } else if (star) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (*p == '*') ++p;
  return *p == 0;
}

// Created by findFirst and owned by the caller until findClose. names is a snapshot, and next is
// the index of the first entry not yet examined.
struct DirectorySearch {
  std::string folder;
  std::vector<std::string> names;
  std::size_t next = 0;
};

namespace {

// Fills out from the next entry that can still be examined.
bool fillNext(DirectorySearch* s, FindData* out) {
  while (s->next < s->names.size()) {
    const std::string& name = s->names[s->next++];
    std::string full = s->folder + "/" + name;
    struct stat st;
    // stat follows links, and lstat then covers a link whose target is missing. An entry removed
    // since the snapshot fails both and is skipped.
    if (stat(full.c_str(), &st) != 0 && lstat(full.c_str(), &st) != 0) continue;
    std::uint32_t attributes = S_ISDIR(st.st_mode) ? kAttrDirectory : kAttrArchive;
    if (access(full.c_str(), W_OK) != 0) attributes |= kAttrReadOnly;
    out->attributes = attributes;
    out->size = S_ISDIR(st.st_mode) ? 0 : static_cast<std::uint64_t>(st.st_size);
    // findFirst kept only names shorter than kFindNameMax, so name and terminator take at most
    // that many bytes.
    std::memcpy(out->name, name.c_str(), name.size() + 1);
    return true;
  }
  return false;
}

}  // namespace

DirectorySearch* findFirst(const char* pattern, FindData* out) {
  if (!pattern || !out) {
    setFileError(EINVAL);
    return nullptr;
  }
  std::string plain(pattern);
  std::replace(plain.begin(), plain.end(), '\\', '/');
  std::size_t cut = plain.rfind('/');
  // "*.txt" searches ".", "/x*" searches "/", and "Maps\*.dat" searches "Maps" for "*.dat". Only
  // the folder goes through translatePath, since matchPattern ignores case for the name.
  std::string folderPart = cut == std::string::npos ? "." : (cut == 0 ? "/" : plain.substr(0, cut));
  std::string namePart = cut == std::string::npos ? plain : plain.substr(cut + 1);
  if (namePart.empty()) {
    setFileError(ENOENT);
    return nullptr;
  }
  char folder[kPathMax];
  if (!translatePath(folderPart.c_str(), folder, sizeof folder)) return nullptr;
  DIR* dir = opendir(folder);
  if (!dir) {
    setFileError(errno);
    return nullptr;
  }
  auto* s = new (std::nothrow) DirectorySearch;
  if (!s) {
    closedir(dir);
    setFileError(ENOMEM);
    return nullptr;
  }
  s->folder = folder;
  while (const dirent* e = readdir(dir)) {
    if (std::strlen(e->d_name) >= kFindNameMax) continue;  // cannot be reported
    if (matchPattern(namePart.c_str(), e->d_name)) s->names.emplace_back(e->d_name);
  }
  closedir(dir);
  std::sort(s->names.begin(), s->names.end(), nameBefore);
  // A search without a usable entry returns no handle, so there is nothing to close after a null
  // result.
  if (!fillNext(s, out)) {
    delete s;
    setFileError(ENOENT);
    return nullptr;
  }
  return s;
}

// The end of the list sets ENOENT, while a null argument returns false and leaves the error as it
// was. The search stays allocated either way until findClose.
bool findNext(DirectorySearch* search, FindData* out) {
  if (!search || !out) return false;
  if (fillNext(search, out)) return true;
  setFileError(ENOENT);
  return false;
}

void findClose(DirectorySearch* search) { delete search; }

}  // namespace port
