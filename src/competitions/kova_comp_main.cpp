// kova-comp: the competition manager without menus (see tm_runner.h).
#include <cstdio>
#include <string>

#include "competitions/tm_runner.h"
#include "platform/memory.h"
#include "platform/print.h"

int main(int argc, char** argv) {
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
  const bool ok = options.career ? TM::runCareer(options, &out, &error) : TM::runSeason(options, &out, &error);
  std::fputs(out.c_str(), stdout);
  if (!ok) {
    std::fprintf(stderr, "kova-comp: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
