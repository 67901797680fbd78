// A named lock that tells whether another copy of the program runs, and a
// channel through which a second copy asks the first to come to the front.
//
// The lock is an flock()ed file in the runtime folder ($XDG_RUNTIME_DIR, else
// the temporary folder); the kernel releases it when the holder ends, however
// it ends. Beside it the holder keeps a datagram socket for raise requests.
#pragma once

#include <string>

namespace port {

enum class InstanceLock { Created, AlreadyHeld, Failed };

// The folder that holds the lock and the socket; names there are per user.
std::string instanceFolder();
// Takes the named lock for the rest of the process's life.
InstanceLock instanceLockCreate(const char* name);
// Asks the holder of the named lock to bring its window to the front.
bool instanceRequestRaise(const char* name);
// The holder: true (once per request) when a copy run by the same user asked.
bool instanceTakeRaiseRequest();
// Gives the lock up (tests; the game keeps it for the whole run).
void instanceLockRelease();

}  // namespace port
