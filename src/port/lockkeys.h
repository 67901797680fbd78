// The keyboard's lock keys on the display server: while video runs on an X
// server, pressing a lock key (port/cpu.h) sends a real press and release of
// it through the server's test extension, and the lock states are read from
// the server's indicators. Elsewhere (headless drivers, no test extension) the
// states stay those that port/cpu.h keeps.
#pragma once

namespace port {

// Installs the server's lock-key hook and takes the server's lock states when
// the video driver is X11 and the server offers the test extension; true when
// it did. Video calls it when it starts.
bool lockKeysFollowDisplay();
// Reads the three lock states from the server again; false when not following one.
bool syncLockKeys();

}  // namespace port
