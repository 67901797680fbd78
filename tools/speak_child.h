// Speaking one text with espeak-ng in a fresh child process: the speaker
// keeps state from one text to the next (its pitch flutter and filters), so
// each text starts from a fresh speaker and never depends on what was spoken
// before it. Header-only: the data tools and the unsanitized speaker helper
// (kova_speak_main.cpp) share it.
#pragma once

#include <espeak-ng/speak_lib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace tools::speak {

// The child's answer: status (0 spoken, 1 no speaker, 2 no voice, 3 refused
// or cut short), espeak-ng's rate, the sample count.
struct Answer {
  std::int32_t status = 3, rate = 0, count = 0;
};

inline bool writeAll(int fd, const void* data, std::size_t bytes) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  while (bytes) {
    const ssize_t n = ::write(fd, p, bytes);
    if (n <= 0) return false;
    p += n;
    bytes -= static_cast<std::size_t>(n);
  }
  return true;
}

inline int collect(short* wav, int count, espeak_EVENT* events) {
  if (!wav || count <= 0 || !events) return 0;
  auto* out = static_cast<std::vector<std::int16_t>*>(events->user_data);
  out->insert(out->end(), wav, wav + count);
  return 0;
}

// False only when no child could be started; otherwise the answer says how
// the speaking went and samples holds what was spoken.
inline bool inChild(const std::string& text, const std::string& voice, int pitch, int wordsPerMinute, Answer* answer,
                    std::vector<std::int16_t>* samples) {
  int fds[2];
  if (::pipe(fds) != 0) return false;
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return false;
  }
  if (child == 0) {
    ::close(fds[0]);
    std::int32_t head[3] = {0, 0, 0};
    std::vector<std::int16_t> spoken;
    head[1] = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_DONT_EXIT);
    if (head[1] <= 0) head[0] = 1;
    else if (espeak_SetVoiceByName(voice.c_str()) != EE_OK) head[0] = 2;
    if (head[0] == 0) {
      espeak_SetSynthCallback(collect);
      espeak_SetParameter(espeakPITCH, pitch, 0);
      espeak_SetParameter(espeakRATE, wordsPerMinute, 0);
      if (espeak_Synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, &spoken) != EE_OK)
        head[0] = 3;
    }
    head[2] = static_cast<std::int32_t>(spoken.size());
    const bool ok = writeAll(fds[1], head, sizeof head) &&
                    writeAll(fds[1], spoken.data(), spoken.size() * sizeof(std::int16_t));
    ::_exit(ok ? 0 : 1);
  }
  ::close(fds[1]);
  std::vector<std::uint8_t> got;
  std::uint8_t chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fds[0], chunk, sizeof chunk);
    if (n <= 0) break;
    got.insert(got.end(), chunk, chunk + n);
  }
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  std::int32_t head[3] = {3, 0, 0};
  if (got.size() >= sizeof head) std::memcpy(head, got.data(), sizeof head);
  const std::size_t bytes = static_cast<std::size_t>(head[2] > 0 ? head[2] : 0) * sizeof(std::int16_t);
  *answer = Answer{head[0], head[1], head[2]};
  samples->clear();
  if (got.size() != sizeof head + bytes) {
    answer->status = answer->status ? answer->status : 3;
    answer->count = 0;
    return true;
  }
  samples->resize(bytes / sizeof(std::int16_t));
  if (bytes) std::memcpy(samples->data(), got.data() + sizeof head, bytes);
  return true;
}

}  // namespace tools::speak
