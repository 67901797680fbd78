#include "shell/single_instance.h"

#include "platform/exit.h"
#include "platform/print.h"
#include "port/instance.h"

namespace System {

bool checkSingleInstance(const char* name, bool exitWhenRunning) {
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
  port::instanceRequestRaise(name);
  if (exitWhenRunning) EXIT_exit(0);
  return true;
}

bool takeRaiseRequest() { return port::instanceTakeRaiseRequest(); }

}  // namespace System
