// kova-comp: the competition manager without menus (see tm_runner.h).
#include <cstdio>
#include <string>

#include "competitions/tm_runner.h"
#include "platform/memory.h"
#include "platform/print.h"

namespace {

// Parses the command line into Options, then runs it on a fresh heap; the
// report goes to stdout, a refusal to stderr.
template <class Options, class Parse, class Run>
int runCommand(int argc, char** argv, Parse parse, Run run) {
  Options options;
  std::string error;
  if (!parse(argc, argv, &options, &error)) {
    std::fprintf(stderr, "kova-comp: %s\n", error.c_str());
    return 2;
  }
  if (MEM_initDefault() <= 0) {
    std::fprintf(stderr, "kova-comp: no heap\n");
    return 1;
  }
  std::string out;
  const bool ok = run(options, &out, &error);
  std::fputs(out.c_str(), stdout);
  if (!ok) {
    std::fprintf(stderr, "kova-comp: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::string(argv[1]) == "manager")
    return runCommand<TM::ManagerRunOptions>(argc, argv, TM::parseManagerOptions, TM::runManager);
  return runCommand<TM::RunOptions>(argc, argv, TM::parseRunOptions,
                                    [](const TM::RunOptions& o, std::string* out, std::string* error) {
                                      return o.career ? TM::runCareer(o, out, error) : TM::runSeason(o, out, error);
                                    });
}
