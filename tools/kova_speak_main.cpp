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
#include <espeak-ng/speak_lib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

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

bool writeAll(int fd, const void* data, std::size_t bytes) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  while (bytes) {
    const ssize_t n = ::write(fd, p, bytes);
    if (n <= 0) return false;
    p += n;
    bytes -= static_cast<std::size_t>(n);
  }
  return true;
}

int collect(short* wav, int count, espeak_EVENT* events) {
  if (!wav || count <= 0 || !events) return 0;
  auto* out = static_cast<std::vector<std::int16_t>*>(events->user_data);
  out->insert(out->end(), wav, wav + count);
  return 0;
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
    int fds[2];
    if (::pipe(fds) != 0) return 1;
    const pid_t child = ::fork();
    if (child < 0) return 1;
    if (child == 0) {
      ::close(fds[0]);
      std::int32_t head[3] = {0, 0, 0};
      std::vector<std::int16_t> samples;
      head[1] = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_DONT_EXIT);
      if (head[1] <= 0) head[0] = 1;
      else if (espeak_SetVoiceByName(voice.c_str()) != EE_OK) head[0] = 2;
      if (head[0] == 0) {
        espeak_SetSynthCallback(collect);
        espeak_SetParameter(espeakPITCH, settings[0], 0);
        espeak_SetParameter(espeakRATE, settings[1], 0);
        if (espeak_Synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, &samples) !=
            EE_OK)
          head[0] = 3;
      }
      head[2] = static_cast<std::int32_t>(samples.size());
      const bool ok = writeAll(fds[1], head, sizeof head) &&
                      writeAll(fds[1], samples.data(), samples.size() * sizeof(std::int16_t));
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
    if (got.size() != sizeof head + bytes) {
      head[0] = head[0] ? head[0] : 3;
      head[2] = 0;
    }
    if (!writeAll(1, head, sizeof head)) return 1;
    if (head[2] > 0 && !writeAll(1, got.data() + sizeof head, bytes)) return 1;
  }
}
