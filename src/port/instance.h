// A named lock that tells whether another copy of the program runs, and a
// channel through which a second copy asks the first to come to the front.
//
// Built on an abstract-namespace Unix datagram socket: binding the name is
// atomic, and the kernel releases it when the holder ends, however it ends.
#pragma once

namespace port {

enum class InstanceLock { Created, AlreadyHeld, Failed };

// Takes the named lock for the rest of the process's life. Names are per user.
InstanceLock instanceLockCreate(const char* name);
// Asks the holder of the named lock to bring its window to the front.
bool instanceRequestRaise(const char* name);
// The holder: true (once per request) when a copy of the same user asked to raise.
bool instanceTakeRaiseRequest();
// Gives the lock up (tests; the game keeps it for the whole run).
void instanceLockRelease();

}  // namespace port
