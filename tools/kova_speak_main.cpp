// The speaker: a small helper the data tools start once to speak many texts
// with espeak-ng, each in a fresh child process of its own (the speaker keeps
// state from one text to the next, so a text never depends on those before
// it). Built without the sanitizers: a child of this small process starts in
// a few milliseconds, where one of a sanitized tool would take half a second.
//
// Requests on standard input, answers on standard output, little-endian:
//   request: u32 text bytes, text, u32 voice bytes, voice, i32 pitch (0-100),
//            i32 words per minute
//   answer:  i32 status (0 spoken, 1 no speaker, 2 no voice, 3 refused),
//            i32 rate, i32 sample count, the 16-bit samples
// A request with 0 text bytes and 0 voice bytes ends the helper.
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tools/speak_child.h"

namespace {

bool readAll(int fd, void* data, std::size_t bytes) {
  auto* p = static_cast<std::uint8_t*>(data);
  while (bytes) {
    const ssize_t n = ::read(fd, p, bytes);
    if (n <= 0) return false;
    p += n;
    bytes -= static_cast<std::size_t>(n);
  }
  return true;
}

bool readText(std::string* out) {
  std::uint32_t n = 0;
  if (!readAll(0, &n, 4) || n > (1u << 20)) return false;
  out->resize(n);
  return n == 0 || readAll(0, out->data(), n);
}

}  // namespace

int main() {
  for (;;) {
    std::string text, voice;
    std::int32_t settings[2] = {0, 0};
    if (!readText(&text) || !readText(&voice)) return 1;
    if (text.empty() && voice.empty()) return 0;
    if (!readAll(0, settings, sizeof settings)) return 1;
    tools::speak::Answer answer;
    std::vector<std::int16_t> samples;
    if (!tools::speak::inChild(text, voice, settings[0], settings[1], &answer, &samples)) return 1;
    const std::int32_t head[3] = {answer.status, answer.rate, static_cast<std::int32_t>(samples.size())};
    if (!tools::speak::writeAll(1, head, sizeof head)) return 1;
    if (!samples.empty() && !tools::speak::writeAll(1, samples.data(), samples.size() * sizeof(std::int16_t))) return 1;
  }
}
