// The fake modem pair as a program, for linked matches of real processes:
//
//   fakemodem DIR NUMBER0 NUMBER1 [DROP_AFTER_SECONDS]
//
// makes the lines DIR/modem0 and DIR/modem1, writes "ready" to DIR/ready,
// and runs until killed. With DROP_AFTER_SECONDS the first call is dropped
// once after it has been up that long.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "net/fakemodem/fakemodem.h"

namespace {
volatile sig_atomic_t g_stop = 0;
void onSignal(int) { g_stop = 1; }
}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: fakemodem DIR NUMBER0 NUMBER1 [DROP_AFTER_SECONDS]\n");
    return 2;
  }
  signal(SIGTERM, onSignal);
  signal(SIGINT, onSignal);
  fakemodem::ModemPair pair(argv[1], argv[2], argv[3]);
  if (!pair.ok()) {
    std::fprintf(stderr, "fakemodem: the lines cannot be made\n");
    return 1;
  }
  std::string ready = std::string(argv[1]) + "/ready";
  if (FILE* f = std::fopen(ready.c_str(), "w")) {
    std::fputs("ready\n", f);
    std::fclose(f);
  }
  int dropAfter = argc > 4 ? std::atoi(argv[4]) : 0;
  bool dropped = false;
  auto upSince = std::chrono::steady_clock::time_point{};
  while (!g_stop) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!pair.inCall()) {
      upSince = {};
      continue;
    }
    if (upSince == std::chrono::steady_clock::time_point{}) upSince = std::chrono::steady_clock::now();
    if (dropAfter > 0 && !dropped && std::chrono::steady_clock::now() - upSince > std::chrono::seconds(dropAfter)) {
      std::printf("fakemodem: dropping the call\n");
      std::fflush(stdout);
      pair.drop();
      dropped = true;
    }
  }
  std::printf("fakemodem: %d calls, %d dropped\n", pair.calls(), pair.drops());
  return 0;
}
