/*
 * Plays a ring of 16-bit samples through one of three devices. SDL pulls from the ring on its own
 * thread, the clocked device consumes it in audioOutAdvance and writes a WAV file, and the null
 * device answers from preset values. A caller selects the device, opens a ring, fills it through
 * audioOutLock and starts it with audioOutPlay; audioOutClose completes the file. The cursor lock
 * keeps the play position consistent between the SDL callback and the cursor functions.
 */
#include "port/audioout.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace port {

namespace {

AudioDevice g_device = AudioDevice::Sdl;
std::string g_wavPath;
AudioNullAnswers g_nullAnswers;

void putLe(std::uint8_t* p, std::uint32_t v, int n) {
  for (int i = 0; i < n; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

constexpr std::uint32_t SDL_FRAMES = 256;

bool sdlAudioUp() {
  if (SDL_WasInit(SDL_INIT_AUDIO)) return true;
  // SDL's audio thread runs on a small stack. A first thread of ours, on a
  // full stack, binds the calls every thread start makes (a sanitizer's
  // run-time makes several), so the audio thread's start stays within its stack.
  std::thread([] {}).join();
  return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
}

// SDL reports only a text, so a busy device is recognised by that word in the message; other
// failures become -10.
int sdlError() {
  const char* e = SDL_GetError();
  if (e && (std::strstr(e, "busy") || std::strstr(e, "Busy"))) return -18;
  return -10;
}

}  // namespace

struct AudioOut {
  AudioDevice device = AudioDevice::Null;
  int channels = 2;
  int rate = 44100;
  std::uint32_t bytesPerFrame = 4;
  // Keeps its size after opening, so pointers from audioOutLock stay valid until the ring is
  // closed.
  std::vector<std::uint8_t> ring;
  std::uint32_t play = 0;  // bytes
  std::uint32_t write = 0;
  bool playing = false;
  std::mutex cursorLock;  // the SDL callback's own lock
  SDL_AudioDeviceID sdl = 0;
  std::uint64_t callbacks = 0;
  std::FILE* wav = nullptr;
  std::uint64_t framesWritten = 0;
};

// Affects later probes and opens; a ring that is already open keeps its device.
void audioOutSelect(AudioDevice device, const std::string& wavPath) {
  g_device = device;
  g_wavPath = wavPath;
}
AudioDevice audioOutDevice() { return g_device; }
AudioNullAnswers& audioOutNullAnswers() { return g_nullAnswers; }

namespace {

// Runs on SDL's audio thread and must fill all len bytes. The copy is split wherever the ring
// ends, and while not playing it delivers silence and leaves the cursor in place.
void sdlCallback(void* user, Uint8* stream, int len) {
  auto* out = static_cast<AudioOut*>(user);
  std::lock_guard<std::mutex> hold(out->cursorLock);
  ++out->callbacks;
  const auto size = static_cast<std::uint32_t>(out->ring.size());
  auto left = static_cast<std::uint32_t>(len);
  while (left > 0) {
    std::uint32_t n = size - out->play;
    if (n > left) n = left;
    if (out->playing) std::memcpy(stream, out->ring.data() + out->play, n);
    else std::memset(stream, 0, n);
    stream += n;
    left -= n;
    if (out->playing) out->play = (out->play + n) % size;
  }
}

// A null user opens the device without a callback, which is enough for a probe. Allowing no format
// changes makes SDL convert where needed, so the callback can copy ring bytes unaltered. The
// device starts paused until audioOutPlay releases it.
SDL_AudioDeviceID sdlOpen(int channels, int rate, void* user, int* error) {
  if (!sdlAudioUp()) {
    *error = -10;
    return 0;
  }
  SDL_AudioSpec want{};
  SDL_AudioSpec have{};
  want.freq = rate;
  want.format = AUDIO_S16SYS;
  want.channels = static_cast<Uint8>(channels);
  want.samples = SDL_FRAMES;
  want.callback = user ? sdlCallback : nullptr;
  want.userdata = user;
  SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (id == 0) *error = sdlError();
  return id;
}

}  // namespace

int audioOutProbe(int channels, int rate, int* hardwareVoices) {
  if (hardwareVoices) *hardwareVoices = 0;
  switch (g_device) {
    case AudioDevice::Null: {
      if (hardwareVoices) *hardwareVoices = g_nullAnswers.hardwareVoices;
      if (g_nullAnswers.error) return g_nullAnswers.error;
      // The preset answers are ordered for 1, 2, 4 and 6 channels; other counts are refused.
      int slot = channels == 1 ? 0 : channels == 2 ? 1 : channels == 4 ? 2 : channels == 6 ? 3 : -1;
      return slot >= 0 && g_nullAnswers.formats[slot] ? 0 : -1;
    }
    case AudioDevice::Clocked:
      return channels == 1 || channels == 2 || channels == 4 || channels == 6 ? 0 : -1;
    case AudioDevice::Sdl: {
      int error = 0;
      SDL_AudioDeviceID id = sdlOpen(channels, rate, nullptr, &error);
      if (id == 0) return error;
      SDL_CloseAudioDevice(id);
      return 0;
    }
  }
  return -1;
}

AudioOut* audioOutOpen(int channels, int rate, std::uint32_t ringFrames, int* error) {
  int dummy = 0;
  if (!error) error = &dummy;
  *error = 0;
  if (channels < 1 || channels > 6 || rate <= 0 || ringFrames == 0) {
    *error = -1;
    return nullptr;
  }
  auto* out = new AudioOut;
  out->device = g_device;
  out->channels = channels;
  out->rate = rate;
  out->bytesPerFrame = static_cast<std::uint32_t>(2 * channels);
  out->ring.assign(static_cast<std::size_t>(ringFrames) * out->bytesPerFrame, 0);
  if (g_device == AudioDevice::Null && g_nullAnswers.error) {
    *error = g_nullAnswers.error;
    delete out;
    return nullptr;
  }
  if (g_device == AudioDevice::Sdl) {
    // The ring and frame size are set before this, because SDL receives out as the callback's user
    // pointer.
    out->sdl = sdlOpen(channels, rate, out, error);
    if (out->sdl == 0) {
      delete out;
      return nullptr;
    }
    out->write = SDL_FRAMES * out->bytesPerFrame % static_cast<std::uint32_t>(out->ring.size());
  } else if (g_device == AudioDevice::Clocked) {
    out->wav = std::fopen(g_wavPath.c_str(), "wb");
    if (!out->wav) {
      *error = -1;
      delete out;
      return nullptr;
    }
    std::uint8_t header[44] = {};
    std::fwrite(header, 1, sizeof header, out->wav);  // filled at close
  }
  return out;
}

void audioOutClose(AudioOut* out) {
  if (!out) return;
  // Closed before the delete below, so that no callback can still be using the ring.
  if (out->sdl) SDL_CloseAudioDevice(out->sdl);
  if (out->wav) {
    std::uint8_t h[44];
    const auto data = static_cast<std::uint32_t>(out->framesWritten * out->bytesPerFrame);
    std::memcpy(h, "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 44 bytes of header less 8 is 36, plus the
    // samples.
    putLe(h + 4, 36 + data, 4);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    putLe(h + 16, 16, 4);
    putLe(h + 20, 1, 2);
    putLe(h + 22, static_cast<std::uint32_t>(out->channels), 2);
    putLe(h + 24, static_cast<std::uint32_t>(out->rate), 4);
    putLe(h + 28, static_cast<std::uint32_t>(out->rate) * out->bytesPerFrame, 4);
    putLe(h + 32, out->bytesPerFrame, 2);
    putLe(h + 34, 16, 2);
    std::memcpy(h + 36, "data", 4);
    putLe(h + 40, data, 4);
    std::fseek(out->wav, 0, SEEK_SET);
    std::fwrite(h, 1, sizeof h, out->wav);
    std::fclose(out->wav);
  }
  delete out;
}

std::uint32_t audioOutRingBytes(const AudioOut* out) { return static_cast<std::uint32_t>(out->ring.size()); }

// Only the null device reports the stored write cursor. For SDL it is derived as 256 frames ahead
// of play, 1024 bytes in stereo, wrapped at the ring's end; for the clocked device it equals the
// play cursor.
bool audioOutCursors(AudioOut* out, std::uint32_t* play, std::uint32_t* write) {
  std::lock_guard<std::mutex> hold(out->cursorLock);
  if (play) *play = out->play;
  if (write) {
    if (out->device == AudioDevice::Sdl)
      *write = (out->play + SDL_FRAMES * out->bytesPerFrame) % static_cast<std::uint32_t>(out->ring.size());
    else if (out->device == AudioDevice::Clocked)
      *write = out->play;
    else
      *write = out->write;
  }
  return true;
}

// Splits a range that crosses the end of the ring: with 4096 bytes, offset 4000 and length 200
// give 96 bytes there and 104 at the start. On failure the outputs are left untouched.
bool audioOutLock(AudioOut* out, std::uint32_t offset, std::uint32_t bytes, void** p1, std::uint32_t* n1, void** p2,
                  std::uint32_t* n2) {
  const auto size = static_cast<std::uint32_t>(out->ring.size());
  if (offset >= size || bytes > size) return false;
  std::uint32_t first = size - offset < bytes ? size - offset : bytes;
  *p1 = out->ring.data() + offset;
  *n1 = first;
  *p2 = bytes > first ? out->ring.data() : nullptr;
  *n2 = bytes - first;
  return true;
}

// Nothing to commit, since the locked pointers lead straight into the ring.
void audioOutUnlock(AudioOut*) {}

bool audioOutPlaying(const AudioOut* out) { return out->playing; }

bool audioOutPlay(AudioOut* out) {
  out->playing = true;
  if (out->sdl) SDL_PauseAudioDevice(out->sdl, 0);
  return true;
}

void audioOutSetCursors(AudioOut* out, std::uint32_t play, std::uint32_t write) {
  std::lock_guard<std::mutex> hold(out->cursorLock);
  const auto size = static_cast<std::uint32_t>(out->ring.size());
  out->play = play % size;
  out->write = write % size;
}

const std::uint8_t* audioOutRing(const AudioOut* out) { return out->ring.data(); }

// Moves the play cursor by a given number of frames, so the caller sets the pace. It does nothing
// while stopped, and a count larger than the ring goes round it several times, repeating its
// contents.
void audioOutAdvance(AudioOut* out, std::uint32_t frames) {
  std::lock_guard<std::mutex> hold(out->cursorLock);
  if (!out->playing) return;
  const auto size = static_cast<std::uint32_t>(out->ring.size());
  std::uint32_t left = frames * out->bytesPerFrame;
  while (left > 0) {
    std::uint32_t n = size - out->play;
    if (n > left) n = left;
    if (out->wav) {
      std::uint8_t le[2];
      // The ring holds samples in the machine's byte order, while a WAV file needs them
      // little-endian.
      for (std::uint32_t i = 0; i + 1 < n; i += 2) {
        std::int16_t sample;
        std::memcpy(&sample, out->ring.data() + out->play + i, 2);
        putLe(le, static_cast<std::uint16_t>(sample), 2);
        std::fwrite(le, 1, 2, out->wav);
      }
    }
    out->play = (out->play + n) % size;
    left -= n;
  }
  // Counted even without a file; audioOutClose derives the WAV data size from it.
  out->framesWritten += frames;
}

std::uint64_t audioOutFramesWritten(const AudioOut* out) { return out->framesWritten; }
std::uint64_t audioOutCallbacks(const AudioOut* out) { return out->callbacks; }

}  // namespace port
