/*
 * Finds folders from the process link, the environment and the user database, and creates folders
 * or measures disk space on paths that translatePath has first turned into native ones.
 */
#include "port/paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "port/fileio.h"

namespace port {

std::string executableFolder() {
  char buffer[kPathMax];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return {};
  // readlink writes no terminating zero, so the length has to come from n.
  std::string path(buffer, static_cast<std::size_t>(n));
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string documentsFolder() {
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data && data[0] == '/') return data;
  const char* home = std::getenv("HOME");
  if (!home || home[0] != '/') {
    const passwd* pw = getpwuid(getuid());
    home = pw ? pw->pw_dir : nullptr;
  }
  if (!home || home[0] != '/') return {};
  std::string folder = home;
  if (folder.back() != '/') folder += '/';
  return folder + ".local/share";
}

bool makeDirectory(const char* path) {
  char native[kPathMax];
  if (!translatePath(path, native, sizeof native)) return false;
  if (mkdir(native, 0755) == 0) return true;
  struct stat st;
  // An existing name counts as success only if it is a folder; stat follows links, so a link to a
  // folder passes.
  if (errno != EEXIST || stat(native, &st) != 0) return false;
  if (S_ISDIR(st.st_mode)) return true;
  errno = ENOTDIR;  // a file stands where the folder would be
  return false;
}

bool diskSpace(const char* path, std::uint64_t* total, std::uint64_t* free) {
  char native[kPathMax];
  if (!translatePath(path && *path ? path : ".", native, sizeof native)) return false;
  struct statvfs vfs;
  if (statvfs(native, &vfs) != 0) return false;
  // Blocks are counted in f_frsize units: 1000 blocks of 4096 give 4,096,000 bytes. The cast keeps
  // the product in 64 bits.
  if (total) *total = static_cast<std::uint64_t>(vfs.f_blocks) * vfs.f_frsize;
  if (free) *free = static_cast<std::uint64_t>(vfs.f_bfree) * vfs.f_frsize;
  return true;
}

}  // namespace port
