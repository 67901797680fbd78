// A log of calls into the stand-in services of subsystems that do not exist
// yet. Off by default; a test switches it on, runs a sequence and compares the
// recorded names with the order it expects. Header-only so that every library
// can record into the one log without linking the shell.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace calllog {

namespace detail {
inline std::atomic<bool>& enabled() {
  static std::atomic<bool> on{false};
  return on;
}
inline std::mutex& lock() {
  static std::mutex m;
  return m;
}
inline std::vector<std::string>& entries() {
  static std::vector<std::string> list;
  return list;
}
}  // namespace detail

// Switches recording on or off; switching clears nothing.
inline void enable(bool on) { detail::enabled().store(on, std::memory_order_relaxed); }
inline bool isEnabled() { return detail::enabled().load(std::memory_order_relaxed); }

inline void record(const char* name) {
  if (!isEnabled()) return;
  std::lock_guard<std::mutex> guard(detail::lock());
  detail::entries().emplace_back(name);
}

// A name with arguments, e.g. "COMM_control 50".
inline void recordf(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline void recordf(const char* format, ...) {
  if (!isEnabled()) return;
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  std::lock_guard<std::mutex> guard(detail::lock());
  detail::entries().emplace_back(text);
}

// The recorded names, oldest first; the log is emptied.
inline std::vector<std::string> take() {
  std::lock_guard<std::mutex> guard(detail::lock());
  std::vector<std::string> out;
  out.swap(detail::entries());
  return out;
}

inline void clear() { take(); }

}  // namespace calllog
