#include "shell/single_instance.h"

#include "platform/exit.h"
#include "platform/print.h"
#include "port/instance.h"

#include <cstdio>

namespace System {

bool checkSingleInstance(const char* name, bool exitWhenRunning, bool headless) {
  switch (port::instanceLockCreate(name)) {
    case port::InstanceLock::Created:
      return false;
    case port::InstanceLock::Failed:
      // Without the lock the game still runs; it only cannot tell copies apart.
      PRINT_print(PRINT_SYSTEM, "checkSingleInstance - instance lock unavailable\n");
      return false;
    case port::InstanceLock::AlreadyHeld:
      break;
  }
  if (headless) {
    // Nobody would see a window come to the front: the run fails, and says why.
    std::fprintf(stderr, "%s: another copy holds the instance lock in %s; this run ends\n", name ? name : "",
                 port::instanceFolder().c_str());
    if (exitWhenRunning) EXIT_exit(INSTANCE_HELD_EXIT_STATUS);
    return true;
  }
  port::instanceRequestRaise(name);
  if (exitWhenRunning) EXIT_exit(0);
  return true;
}

bool takeRaiseRequest() { return port::instanceTakeRaiseRequest(); }

}  // namespace System
