// kova-data snd play: stream files queued one after another on one stream,
// or the sounds of sample banks one after another, through the sound library
// on the SDL output, or on the clocked output into a WAV file.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "audio/snd.h"
#include "audio/snd_bank.h"
#include "audio/snd_output.h"
#include "audio/snd_stream.h"
#include "audio/snd_voice.h"
#include "platform/memory.h"
#include "port/audioout.h"
#include "port/thread.h"
#include "tools/fileutil.h"
#include "tools/snd_writer.h"

namespace tools {

namespace {

constexpr std::uint32_t kHeap = 0x40000;
// Limit for a run without --seconds, so that a sound that loops for ever still comes to an end.
constexpr int kMaxSeconds = 600;
constexpr int kTailMs = 300;  // more than the output writes ahead (at most 230 ms)

// Takes a whole decimal number in 1..1000000 and leaves *out alone otherwise. The upper limit
// keeps seconds * 1000 inside an int.
bool positive(const std::string& text, int* out) {
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (!end || *end || v <= 0 || v > 1000000) return false;
  *out = static_cast<int>(v);
  return true;
}

struct Bank {
  std::vector<std::uint8_t> bytes;
  // Negative until the bank is registered and again if it is refused; playback then passes over
  // it.
  int slot = -1;
  int sounds = 0;  // the count in the bank's header
};

}  // namespace

// Returns -1 when the arguments do not fit, 1 when a file cannot be read or the library does not
// start, and 0 otherwise. Parsing starts at 1 because a[0] is the command word.
int sndPlay(const std::vector<std::string>& a) {
  std::vector<std::string> files;
  std::string wav;
  int seconds = 0, rate = 22050, channels = 2;
  for (std::size_t i = 1; i < a.size(); ++i) {
    const bool more = i + 1 < a.size();
    // An option whose value is missing or out of range falls through to the test for a leading
    // "--" and gives -1, so it is not taken for a file name.
    if (a[i] == "--wav" && more) wav = a[++i];
    else if (a[i] == "--seconds" && more && positive(a[i + 1], &seconds)) ++i;
    else if (a[i] == "--rate" && more && positive(a[i + 1], &rate)) ++i;
    else if (a[i] == "--channels" && more && positive(a[i + 1], &channels)) ++i;
    else if (a[i].rfind("--", 0) == 0) return -1;
    else files.push_back(a[i]);
  }
  if (files.empty()) return -1;
  std::vector<std::vector<std::uint8_t>> streams;
  std::vector<Bank> banks;
  for (const std::string& f : files) {
    std::vector<std::uint8_t> bytes;
    std::string error;
    if (!readFile(f, &bytes, &error)) {
      std::fprintf(stderr, "kova-data snd: %s\n", error.c_str());
      return 1;
    }
    if (bytes.size() >= 4 && std::memcmp(bytes.data(), "SCHl", 4) == 0) streams.push_back(std::move(bytes));
    else {
      // The count has to be read before the bytes are moved into the bank; a file under 8 bytes
      // counts as having no sounds.
      const int sounds = bytes.size() >= 8 ? bytes[6] | bytes[7] << 8 : 0;
      banks.push_back({std::move(bytes), -1, sounds});
    }
  }
  port::audioOutSelect(wav.empty() ? port::AudioDevice::Sdl : port::AudioDevice::Clocked, wav);
  SND_CONFIG config;
  if (SND_configDefaults(&config) < 0) {
    std::fprintf(stderr, "kova-data snd: no sound output\n");
    return 1;
  }
  // Limited before it is narrowed to 16 bits, where 100000 would otherwise wrap to 34464.
  config.outputRate = static_cast<std::uint16_t>(std::min(rate, 48000));
  config.outputChannels = static_cast<std::uint8_t>(std::min(channels, 6));
  SND_configApply(&config);
  if (!HEAP_get(0)) MEM_initDefault();
  void* heap = MEM_alloc("SND::heap", static_cast<std::int32_t>(kHeap), 0);
  int r = SND_init(heap, kHeap, 0);
  if (r < 0) {
    std::fprintf(stderr, "kova-data snd: the sound library did not start (%d)\n", r);
    MEM_free(heap);
    return 1;
  }
  SND_PLAYPARAMS params;
  SND_playParamsDefault(&params);
  // One node more than there are stream files, and at least two.
  const int nodes = static_cast<int>(std::max<std::size_t>(streams.size(), 1)) + 1;
  // The stream works inside this buffer, so it has to outlive SND_shutdown below; the queued file
  // bytes in streams do as well.
  std::vector<std::uint8_t> memory(static_cast<std::size_t>(SND_streamBufferSize(nodes, 16)) + 0x20000);
  int stream = -1;
  int last = -1;
  if (!streams.empty()) {
    stream = SND_streamCreateDefault(&params, nodes, 16, memory.data(), static_cast<int>(memory.size()));
    for (const auto& s : streams)
      if (stream >= 0) last = SND_streamQueueMemory(stream, 0, s.data(), static_cast<std::int32_t>(s.size()));
    if (stream < 0 || last < 0) std::fprintf(stderr, "kova-data snd: the stream was refused (%d)\n", stream < 0 ? stream : last);
  }
  // The list of banks must not grow from here on, since each slot was registered with a pointer to
  // its bank's bytes.
  for (Bank& b : banks) {
    SND_lock();
    if (SND_bankRegister(&b.slot, b.bytes.data()) < 0) b.slot = -1;
    SND_unlock();
  }
  // Bank sounds play one after another: the next starts when the last has finished.
  std::size_t bank = 0;
  int sound = 0, voice = -1;
  const bool clocked = !wav.empty();
  const int limitMs = (seconds ? seconds : kMaxSeconds) * 1000;
  // Each pass starts a bank sound if it is due and then moves time on by 10 ms, with the lock
  // released before the output is driven.
  for (int ms = 0; ms < limitMs; ms += 10) {
    SND_lock();
    if (bank < banks.size() && (voice < 0 || SND_voiceFinished(voice))) {
      voice = -1;
      // Passes over refused and used-up banks, and over sounds that give no voice, until one
      // starts or the banks run out.
      while (bank < banks.size() && voice < 0) {
        if (banks[bank].slot < 0 || sound >= banks[bank].sounds) {
          ++bank;
          sound = 0;
          continue;
        }
        // The number moves on even when the sound is refused, so it is not tried again.
        voice = SND_bankPlay(banks[bank].slot, sound++, &params);
      }
    }
    SND_unlock();
    if (clocked) {
      SND_clockedAdvance(10);
    } else {
      SND_runServices();
      port::sleepMs(10);
    }
    // With --seconds the loop runs its full time, even after everything has finished.
    if (seconds) continue;
    SND_STREAMPOS pos{};
    // Only the last queued file is asked about, because the files play one after another.
    const bool streamDone = stream < 0 || (SND_streamPosition(last, &pos) == 0 && pos.state == 3);
    if (streamDone && bank >= banks.size() && (voice < 0 || SND_voiceFinished(voice))) break;
  }
  // What was written ahead of the play cursor plays out.
  if (!seconds) {
    if (clocked) SND_clockedAdvance(kTailMs);
    else port::sleepMs(kTailMs);
  }
  // Has to be read while the library is still up.
  const auto rounds = static_cast<unsigned long long>(SND_outputRounds());
  SND_shutdown();
  MEM_free(heap);
  std::printf("rounds %llu\n", rounds);
  return 0;
}

}  // namespace tools
