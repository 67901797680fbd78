// The game's process entry.
#include "platform/print.h"
#include "platform/timer.h"
#include "shell/startup.h"

int main(int argc, char** argv) {
  System::init(argc - 1, argv + 1);
  PRINT_alert("%s: platform up (timer at %d Hz).\n", System::gameTitle(), TIMER_frequency());
  System::exit();
}
