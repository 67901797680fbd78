// The run-time library's small generator, one state per instance: each draw
// steps state = state x 214013 + 2531011 and gives bits 16-30 (0..32767).
// For the drawing side's own random choices (figure variation, looks), so
// that they never touch the match's generators.
#pragma once

#include <cstdint>

class CrtRand {
 public:
  static constexpr std::int32_t kMax = 32767;

  explicit CrtRand(std::uint32_t seed = 1) : state_(seed) {}
  void seed(std::uint32_t seed) { state_ = seed; }
  std::int32_t next() {
    state_ = state_ * 214013u + 2531011u;
    return static_cast<std::int32_t>((state_ >> 16) & 0x7FFFu);
  }
  std::uint32_t state() const { return state_; }

 private:
  std::uint32_t state_;
};
