// Request bytes into the file service: the end of the header is found as the
// server finds it, and the header answered against a folder holding one file
// and a link leading out of it.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "tools/lobby/httpserver.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static std::string root = [] {
    char pattern[] = "/tmp/kova_httpserver_fuzz_XXXXXX";
    std::string dir = ::mkdtemp(pattern) ? pattern : "/tmp";
    ::mkdir((dir + "/http").c_str(), 0700);
    ::mkdir((dir + "/http/news").c_str(), 0700);
    std::ofstream(dir + "/http/news/eng1.txt") << "news";
    std::ofstream(dir + "/secret.txt") << "secret";
    if (::symlink((dir + "/secret.txt").c_str(), (dir + "/http/out.txt").c_str()) != 0) return dir + "/http";
    return dir + "/http";
  }();
  const char* bytes = reinterpret_cast<const char*>(data);
  int length = static_cast<int>(size);
  int end = HTTPSERVE_headerEnd(bytes, length);
  HttpAnswer a = HTTPSERVE_answer(root, bytes, end > 0 ? end : length);
  if (a.status == 200 && a.file.rfind(root, 0) == std::string::npos && !a.file.empty()) __builtin_trap();
  return 0;
}
