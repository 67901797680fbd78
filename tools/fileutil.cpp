/*
 * Turns whole files into byte vectors and back, checks relative paths, and splits readable sources
 * into lines of words for the data tools. Failures come back as false with a message in the
 * caller's error string, except that the path check only answers yes or no. Writing goes through a
 * neighbouring temporary file that replaces the target once the data has been written and closed.
 */
#include "tools/fileutil.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>

namespace tools {

bool safeRelativePath(const std::string& p) {
  if (p.empty() || p[0] == '/' || p.find('\\') != std::string::npos) return false;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = p.find('/', start);
    const std::string part = p.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    // An empty part covers a doubled slash and a trailing one: "a/b/" ends with an empty part and
    // is refused.
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string::npos) return true;
    start = slash + 1;
  }
}

bool forEachStatement(const std::string& text, const std::string& where, std::string* error,
                      const std::function<bool(const std::vector<std::string>& words, const std::string& line,
                                               int number, const StatementFail& fail)>& statement) {
  std::istringstream lines(text);
  std::string line;
  for (int number = 1; std::getline(lines, line); ++number) {
    const StatementFail fail = [&](const std::string& what) {
      *error = where + ":" + std::to_string(number) + ": " + what;
      return false;
    };
    std::istringstream split(line);
    std::vector<std::string> words;
    for (std::string s; split >> s;) words.push_back(s);
    // Only a line whose first word begins with '#' is skipped; a '#' further along reaches the
    // statement as a word.
    if (words.empty() || words[0][0] == '#') continue;
    if (!statement(words, line, number, fail)) return false;
  }
  return true;
}

bool readFile(const std::string& path, std::vector<std::uint8_t>* bytes, std::string* error) {
  bytes->clear();
  std::error_code ec;
  // On POSIX systems fopen can open a folder for reading and only the read fails, so folders are
  // refused first.
  if (std::filesystem::is_directory(path, ec)) {
    *error = path + ": is a folder";
    return false;
  }
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    *error = path + ": " + std::strerror(errno);
    return false;
  }
  std::uint8_t buffer[65536];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes->insert(bytes->end(), buffer, buffer + n);
  bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) {
    *error = path + ": read error";
    return false;
  }
  return true;
}

bool writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes, std::string* error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path target(path);
  if (target.has_parent_path()) {
    fs::create_directories(target.parent_path(), ec);
    if (ec) {
      *error = target.parent_path().string() + ": " + ec.message();
      return false;
    }
  }
  std::string temporary = path + ".part";
  std::FILE* f = std::fopen(temporary.c_str(), "wb");
  if (!f) {
    *error = path + ": " + std::strerror(errno);
    return false;
  }
  bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // The close stands first in the expression so that it runs even after a short write; it also
  // flushes, so a full disk may show up only here.
  ok = (std::fclose(f) == 0) && ok;
  if (ok) {
    fs::rename(temporary, target, ec);
    ok = !ec;
  }
  if (!ok) {
    fs::remove(temporary, ec);
    *error = path + ": write failed";
    return false;
  }
  return true;
}

}  // namespace tools
