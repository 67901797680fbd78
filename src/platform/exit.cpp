/*
 * Keeps exit handlers in a fixed table of atomic slots and runs them before the process ends.
 */
#include "platform/exit.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {
std::atomic<ExitHandler> g_handlers[EXIT_MAX_HANDLERS];
}

void EXIT_addHandler(ExitHandler handler) {
  if (!handler) return;
  for (auto& slot : g_handlers)
    if (slot.load(std::memory_order_relaxed) == handler) return;
  for (auto& slot : g_handlers) {
    ExitHandler empty = nullptr;
    if (slot.compare_exchange_strong(empty, handler, std::memory_order_relaxed)) return;
  }
}

void EXIT_removeHandler(ExitHandler handler) {
  if (!handler) return;
  for (auto& slot : g_handlers) {
    ExitHandler found = handler;
    if (slot.compare_exchange_strong(found, nullptr, std::memory_order_relaxed)) return;
  }
}

void EXIT_runHandlers() {
  for (int i = EXIT_MAX_HANDLERS - 1; i >= 0; --i) {
    // The slot is emptied before the call, so a handler that itself asks for an exit is not run
    // again.
    ExitHandler h = g_handlers[i].exchange(nullptr, std::memory_order_relaxed);
    if (h) h();
  }
}

void EXIT_exit(int status) {
  EXIT_runHandlers();
  EXIT_terminate(status);
}

void EXIT_terminate(int status) {
  // _Exit need not flush stdio streams, so buffered output is written first.
  std::fflush(nullptr);
  std::_Exit(status);
}
