// kova-comp: the competition manager without menus (see tm_runner.h).
#include <cstdio>
#include <string>

#include "competitions/tm_runner.h"
#include "platform/memory.h"
#include "platform/print.h"

namespace {

int runManager(int argc, char** argv) {
  TM::ManagerRunOptions options;
  std::string error;
  if (!TM::parseManagerOptions(argc, argv, &options, &error)) {
    std::fprintf(stderr, "kova-comp: %s\n", error.c_str());
    return 2;
  }
  if (MEM_initDefault() <= 0) {
    std::fprintf(stderr, "kova-comp: no heap\n");
    return 1;
  }
  std::string out;
  const bool ok = TM::runManager(options, &out, &error);
  std::fputs(out.c_str(), stdout);
  if (!ok) {
    std::fprintf(stderr, "kova-comp: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::string(argv[1]) == "manager") return runManager(argc, argv);
  TM::RunOptions options;
  std::string error;
  if (!TM::parseRunOptions(argc, argv, &options, &error)) {
    std::fprintf(stderr, "kova-comp: %s\n", error.c_str());
    return 2;
  }
  if (MEM_initDefault() <= 0) {
    std::fprintf(stderr, "kova-comp: no heap\n");
    return 1;
  }
  std::string out;
  const bool ok = TM::runSeason(options, &out, &error);
  std::fputs(out.c_str(), stdout);
  if (!ok) {
    std::fprintf(stderr, "kova-comp: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
