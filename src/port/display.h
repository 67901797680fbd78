// What start-up asks of the machine's display: whether video can start at
// all, the desktop's colour depth, whether the graphics library's OpenGL 3.3
// core context can be had, a modal message box, and an address-space probe.
//
// Where there is no display, SDL's own SDL_VIDEODRIVER decides: "offscreen"
// runs without a visible window (tests, CI); with no display and no driver
// named, video cannot start.
#pragma once

#include <cstddef>
#include <cstdint>

namespace port {

// Whether SDL's video can start (true while it runs).
bool videoAvailable();
// Whether the running (or startable) video driver shows things on a screen;
// false for "offscreen" and "dummy" and when video cannot start.
bool displayVisible();

// The desktop's bits per pixel; 0 when video cannot start.
int desktopBitsPerPixel();
// The desktop's bounds on the first display; false (and 640x480 at 0, 0)
// when video cannot start.
bool desktopBounds(int* x, int* y, int* width, int* height);

// Creates a hidden window with an OpenGL 3.3 core context and destroys both
// again; true when that worked. Video stays up once OpenGL was loaded.
bool canCreateGL33();

// Reserves and releases bytes of writable address space; true when the
// reservation could be had.
bool reserveAddressSpace(std::size_t bytes);

// Button sets of the message box, and their buttons in order (the index that
// showMessageBox returns):
//   0 Abort, Retry, Ignore   1 OK               2 OK, Cancel
//   3 Retry, Cancel          4 Yes, No          5 Yes, No, Cancel
// A set outside 0-5 is set 0.
constexpr int MESSAGEBOX_SETS = 6;
// The number of buttons of a set.
int messageBoxButtonCount(int buttonSet);

// Shows a modal warning box with the set's buttons and returns the index of
// the pressed one (a box closed without a button gives the set's last button).
// Without a visible display the caption and text go to the standard error
// stream and the result is -1. Null texts are empty.
int showMessageBox(const char16_t* caption, const char16_t* text, int buttonSet);

}  // namespace port
