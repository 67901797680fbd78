// The match command stream as tests see it: every buffer a tick marker
// executes, decoded into its commands, kept as the last frame and handed to an
// optional callback.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "match/aicmd.h"

namespace aicmdframes {

struct Command {
  int type;
  std::vector<std::uint8_t> payload;
};
using Frame = std::vector<Command>;
using FrameCallback = void (*)(const Frame& frame);

inline Frame decode(const std::uint8_t* bytes, std::size_t size, std::int32_t count) {
  Frame frame;
  std::size_t at = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    AicmdRecord r;
    const std::size_t n = AICMD_readRecord(bytes + at, size - at, &r);
    if (n == 0) break;
    // The marker itself is part of the buffer; the frame lists what it ran.
    if (r.type != AICMD_TICK) frame.push_back({r.type, std::vector<std::uint8_t>(r.payload, r.payload + r.length)});
    at += n;
  }
  return frame;
}

inline Frame& last() {
  static Frame frame;
  return frame;
}

inline FrameCallback& callback() {
  static FrameCallback f = nullptr;
  return f;
}

inline void observe(const std::uint8_t* bytes, std::size_t size, std::int32_t count) {
  last() = decode(bytes, size, count);
  if (callback()) callback()(last());
}

// Starts recording (with an optional callback per frame); stop() ends it.
inline void record(FrameCallback each = nullptr) {
  last().clear();
  callback() = each;
  AICMD_setFrameObserver(observe);
}
inline void stop() {
  AICMD_setFrameObserver(nullptr);
  callback() = nullptr;
}

}  // namespace aicmdframes
