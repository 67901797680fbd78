// The game's process entry.
#include <cstdio>

#include "platform/exit.h"
#include "platform/memory.h"
#include "platform/print.h"

int main(int, char**) {
  PRINT_init();
  if (MEM_initDefault() == 0) {
    std::fputs("Kova 2004: not enough memory to start.\n", stderr);
    EXIT_exit(1);
  }
  PRINT_alert("Kova 2004: platform up.\n");
  EXIT_exit(0);
}
