// The single-instance check: a second copy of the game brings the first
// copy's window to the front and ends; a second headless copy (no front end)
// says on standard error that the lock is held and fails.
#pragma once

namespace System {

// The exit status of a headless copy that found another copy running.
constexpr int INSTANCE_HELD_EXIT_STATUS = 4;

// Takes the instance lock named after name. When another copy holds it, asks
// that copy to restore and raise its window, then ends the process through the
// exit path when exitWhenRunning is set, else returns true. Returns false when
// this is the only copy (or the lock cannot be had at all). A headless copy
// asks for no raise: it prints on standard error that another copy holds the
// lock and ends with INSTANCE_HELD_EXIT_STATUS.
bool checkSingleInstance(const char* name, bool exitWhenRunning, bool headless = false);

// True (once per request) when a second copy asked this one to come to the
// front; the game window restores and raises itself on it.
bool takeRaiseRequest();

}  // namespace System
