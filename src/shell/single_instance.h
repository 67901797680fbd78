// The single-instance check: a second copy of the game brings the first
// copy's window to the front and ends.
#pragma once

namespace System {

// Takes the instance lock named after name. When another copy holds it, asks
// that copy to restore and raise its window, then ends the process through the
// exit path when exitWhenRunning is set, else returns true. Returns false when
// this is the only copy (or the lock cannot be had at all).
bool checkSingleInstance(const char* name, bool exitWhenRunning);

// True (once per request) when a second copy asked this one to come to the
// front; the game window restores and raises itself on it.
bool takeRaiseRequest();

}  // namespace System
