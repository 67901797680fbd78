// Exit handlers: every way out of the program runs them last-registered-first.
#pragma once

using ExitHandler = void (*)();

constexpr int EXIT_MAX_HANDLERS = 64;

// Adds a handler to the first empty slot; a handler already present, or one
// that finds every slot taken, is dropped.
void EXIT_addHandler(ExitHandler handler);
// Empties the first slot holding the handler.
void EXIT_removeHandler(ExitHandler handler);
// Calls the handlers from slot 63 down to 0, emptying each slot after its call.
void EXIT_runHandlers();
// Runs the handlers and ends the process with the given status (0: a normal quit).
[[noreturn]] void EXIT_exit(int status = 0);
// Ends the process at once with the given status, running nothing.
[[noreturn]] void EXIT_terminate(int status);
