// The sound output of the port layer: a looping ring of 16-bit interleaved
// PCM (1, 2, 4 or 6 channels) with a play and a write cursor in bytes, that a
// mixer locks in at most two pieces and fills ahead of the write cursor.
//
// Three devices stand behind it:
// - Sdl: an SDL2 audio device (signed 16-bit, the asked rate and channels,
//   256-frame buffers). Its callback copies from the ring at the play cursor
//   under a small lock of the device's own; write cursor = play cursor + one
//   SDL buffer.
// - Null: the cursors move only when a test moves them, the ring can be read,
//   and the probe's answers are set by the test.
// - Clocked: the play cursor follows the caller's clock (audioOutAdvance),
//   and every frame it passes is appended to a WAV file (16-bit PCM, format
//   tag 1, sizes written at close). The write cursor is the play cursor.
#pragma once

#include <cstdint>
#include <string>

namespace port {

enum class AudioDevice { Sdl, Null, Clocked };

// What the null device's probe answers.
struct AudioNullAnswers {
  int error = 0;                              // 0, or the probe's error (-10, -18, -1)
  bool formats[4] = {true, true, true, true};  // 1, 2, 4 and 6 channels open
  int hardwareVoices = 0;
};

// Picks the device that later probes and opens use; wavPath is the clocked
// device's file.
void audioOutSelect(AudioDevice device, const std::string& wavPath = {});
AudioDevice audioOutDevice();
AudioNullAnswers& audioOutNullAnswers();

// 0 when a ring of that many channels opens at the rate; -10 when there is no
// audio driver or device, -18 when the device is busy, -1 otherwise.
int audioOutProbe(int channels, int rate, int* hardwareVoices);

struct AudioOut;

// Opens a zeroed, stopped ring of ringFrames frames; null with *error set on failure.
AudioOut* audioOutOpen(int channels, int rate, std::uint32_t ringFrames, int* error);
// Closes the device; the clocked device writes its file's sizes.
void audioOutClose(AudioOut* out);
std::uint32_t audioOutRingBytes(const AudioOut* out);

// Cursors in bytes; false when the device cannot tell.
bool audioOutCursors(AudioOut* out, std::uint32_t* play, std::uint32_t* write);
// Locks [offset, offset + bytes) of the ring (wrapping), in at most two pieces.
bool audioOutLock(AudioOut* out, std::uint32_t offset, std::uint32_t bytes, void** p1, std::uint32_t* n1, void** p2,
                  std::uint32_t* n2);
void audioOutUnlock(AudioOut* out);
bool audioOutPlaying(const AudioOut* out);
// Starts the ring looping.
bool audioOutPlay(AudioOut* out);

// Null device: sets both cursors; the ring's bytes for reading.
void audioOutSetCursors(AudioOut* out, std::uint32_t play, std::uint32_t write);
const std::uint8_t* audioOutRing(const AudioOut* out);
// Clocked device: moves the play cursor on by frames, appending each frame it
// passes to the WAV file. Frames counts every frame written so far.
void audioOutAdvance(AudioOut* out, std::uint32_t frames);
std::uint64_t audioOutFramesWritten(const AudioOut* out);
// SDL device: callbacks run so far.
std::uint64_t audioOutCallbacks(const AudioOut* out);

}  // namespace port
