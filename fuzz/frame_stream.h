// A fuzz input as a byte source for the lobby frame reader: the bytes once,
// then the end of the stream.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace fuzzframes {

struct Stream {
  const std::uint8_t* data;
  std::size_t size, at;
};

inline int read(void* user, void* dst, int count) {
  auto* s = static_cast<Stream*>(user);
  std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(count), s->size - s->at);
  if (n == 0) return -1;
  std::memcpy(dst, s->data + s->at, n);
  s->at += n;
  return static_cast<int>(n);
}

}  // namespace fuzzframes
