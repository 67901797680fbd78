// The game's process entry. Until the shell exists it brings the platform up
// (print channels, main thread, heap, timer), checks for a running copy and
// leaves through the exit path.
#include <cstdio>

#include "platform/exit.h"
#include "platform/memory.h"
#include "platform/print.h"
#include "platform/thread.h"
#include "platform/timer.h"
#include "shell/single_instance.h"

int main(int, char**) {
  PRINT_init();
  System::checkSingleInstance("Kova 2004", true);
  THREAD_initMain();
  if (MEM_initDefault() == 0) {
    std::fputs("Kova 2004: not enough memory to start.\n", stderr);
    EXIT_exit(1);
  }
  TIMER_init(0);
  PRINT_alert("Kova 2004: platform up (timer at %d Hz).\n", TIMER_frequency());
  EXIT_exit(0);
}
