/*
 * Keeps a sound ring filled a little ahead of the device's write cursor and runs the 10 ms control
 * ticks by counting rendered frames, not by timers. Each round turns the cursor and the latency
 * estimate into a target, renders from the last write position up to it in tick-bounded slices,
 * then updates the estimate. On the SDL device a thread runs the rounds under the sound lock; on
 * the clocked device the caller's advance runs them on a virtual clock. Both share one global
 * output record, which start-up must reset before the first round.
 */
#include "audio/snd_output.h"

#include <cmath>

#include "audio/snd.h"
#include "audio/snd_mixer.h"
#include "audio/snd_stream.h"
#include "audio/snd_voice.h"
#include "port/audioout.h"
#include "port/clock.h"
#include "port/thread.h"

SndOutput g_sndOut;

namespace {

constexpr std::int32_t kTickReset = 30000;
constexpr std::int16_t kWindowRounds = 3000;

bool virtualClock() { return port::audioOutDevice() != port::AudioDevice::Sdl; }

// Compares the counter only for a change, so a tick makes at most one pass over the list even when
// the period is under 10 ms. Callbacks run inside the mixer round, so a slow one holds up the
// rendering after it.
void runUpdates() {
  if (g_sndOut.updateCounter == g_sndOut.lastUpdateSeen) return;
  g_sndOut.lastUpdateSeen = g_sndOut.updateCounter;
  for (SndNode* n = g_sndOut.updateList.head; n;) {
    SndNode* next = n->next;  // a callback may take its own node off
    // Valid because the link is the node's first member.
    auto* u = reinterpret_cast<SndUpdateNode*>(n);
    if (u->callback) u->callback(u->argument);
    n = next;
  }
}

void mixerThread(void*) {
  port::timerBeginPeriod(1);
  std::uint32_t next = port::tickCount();
  g_sndOut.roundStart = next;
  const SndLockHooks& hooks = SND_lockHooks();
  while (g_sndOut.running) {
    g_sndOut.prevRoundStart = g_sndOut.roundStart;
    g_sndOut.roundStart = port::tickCount();
    hooks.lock();
    SND_mixerRound();
    hooks.unlock();
    // The deadline moves in fixed steps, so sleep error does not add up. A late round sleeps 1 ms,
    // and rounds then follow quickly until the deadline is ahead again.
    next += 10;
    auto sleep = static_cast<std::int32_t>(next - port::tickCount());
    if (sleep < 0 || sleep > 200) sleep = 1;
    port::sleepMs(sleep);
  }
  port::timerEndPeriod(1);
  g_sndOut.active = false;
}

}  // namespace

std::uint32_t SND_outputNow() { return virtualClock() ? g_sndOut.virtualMs : port::tickCount(); }

// Tries counts in rising order, so the last success is the maximum. Errors -10 and -18 end the
// probe and leave the later formats unwritten; other errors just mark that count as unavailable.
int SND_probeOutput(int* hardwareVoices, int* reverb, std::uint8_t* maxChannels, std::uint8_t formats[4]) {
  static const int kChannels[4] = {1, 2, 4, 6};
  *reverb = 0;  // no environmental reverb property set on this platform
  *maxChannels = 0;
  int hw = 0;
  for (int i = 0; i < 4; ++i) {
    formats[i] = 0;
    int r = port::audioOutProbe(kChannels[i], 44100, &hw);
    if (r == -10 || r == -18) {
      *hardwareVoices = hw;
      return r;
    }
    if (r == 0) {
      formats[i] = 1;
      *maxChannels = static_cast<std::uint8_t>(i == 3 ? 5 : kChannels[i]);
    }
  }
  *hardwareVoices = hw;
  return 0;
}

int SND_startOutput(float updatePeriodMs) {
  SndOutput& o = g_sndOut;
  const int channels = g_snd.outputs;
  const int rate = g_snd.settings.outputRate;
  o.bytesPerFrame = static_cast<std::uint32_t>(2 * channels);
  // Half a second, rounded down to 16 frames: 22050 becomes 22048 at 44100 Hz. Targets are cut to
  // 16 frames too, so positions stay aligned across the wrap.
  o.ringFrames = (rate / 2) & ~15;
  o.untilTick = 0;
  o.ticks = 0;
  o.rendered = 0;
  o.updatePeriod = updatePeriodMs;
  o.updateAccum = 0.1f;
  o.updateCounter = 0;
  o.lastUpdateSeen = 0;
  o.latency = 15.0f;
  o.latencyFloor = 15;
  o.recentPeak = 10;
  o.rounds = 0;
  o.clockedFrames = 0;
  o.clockedMs = 0;
  SND_listInit(&o.updateList);
  int error = 0;
  o.device = port::audioOutOpen(channels, rate, static_cast<std::uint32_t>(o.ringFrames), &error);
  if (!o.device) return error < 0 ? error : -1;
  if (!port::audioOutPlay(o.device)) return -1;
  o.writePos = 0;
  o.windowCountdown = 0;
  o.roundStart = o.prevRoundStart = SND_outputNow();
  if (port::audioOutDevice() == port::AudioDevice::Sdl) {
    // Set before the thread exists, as its loop ends as soon as it reads running as false.
    o.active = true;
    o.running = true;
    o.thread = port::threadCreate(mixerThread, nullptr, 0, nullptr);
    if (!o.thread) {
      o.active = false;
      o.running = false;
      return -1;
    }
    port::threadSetPriority(o.thread, 3);
    port::threadResume(o.thread);
  }
  return 0;
}

// The thread must finish before the device closes, because a round uses the device. It needs the
// sound lock to finish, so the caller must not hold that lock. Also works when only the device was
// opened.
int SND_stopOutput() {
  SndOutput& o = g_sndOut;
  o.running = false;
  if (o.thread) {
    port::threadWaitFinished(o.thread, -1);
    port::threadClose(o.thread);
    o.thread = nullptr;
  }
  o.active = false;
  if (o.device) port::audioOutClose(o.device);
  o.device = nullptr;
  return 0;
}

void SND_renderTicked(std::int16_t* p, int n) {
  SndOutput& o = g_sndOut;
  while (n > 0) {
    if (o.untilTick == 0) {
      ++o.ticks;
      SND_controlTick();
      // With a 20 ms period this adds 0.5: 0.6, 1.1, 1.6 and 2.1 round to 1, 1, 2 and 2, so the
      // counter changes every second tick.
      o.updateAccum += 10.0f / o.updatePeriod;
      // Counted modulo 30, as the accumulator wraps, so that the wrap itself
      // never reads as one more update.
      o.updateCounter = static_cast<std::int32_t>(std::nearbyint(o.updateAccum)) % 30;
      if (o.updateAccum > 30.0f) o.updateAccum -= 30.0f;
      runUpdates();
      // Taken from the running total, so frames lost to the 16-frame rounding return later: at
      // 44100 Hz the first ticks get 432, 448 and 432 frames.
      o.untilTick = static_cast<std::int32_t>(static_cast<std::int64_t>(g_snd.settings.outputRate) * o.ticks / 100 -
                                              o.rendered) & 0x0FFFFFF0;
      o.rendered += o.untilTick;
      // Restarting after 300 s keeps the totals small. At 44100 Hz that is 13,230,000 frames, a
      // multiple of 16, so no remainder is lost.
      if (o.ticks >= static_cast<std::uint32_t>(kTickReset)) {
        o.ticks = 0;
        o.rendered = 0;
      }
      if (o.untilTick == 0) continue;
    }
    const int m = n < o.untilTick ? n : o.untilTick;
    SND_mixFrames(p, m);
    SND_streamDeliverEvents();
    p += static_cast<std::ptrdiff_t>(m) * g_snd.outputs;
    n -= m;
    o.untilTick -= m;
  }
}

void SND_mixerRound() {
  SndOutput& o = g_sndOut;
  if (!o.device) return;
  ++o.rounds;
  if (!port::audioOutPlaying(o.device)) {
    port::audioOutPlay(o.device);
    return;
  }
  std::uint32_t writeCursor = 0;
  if (!port::audioOutCursors(o.device, nullptr, &writeCursor)) return;
  const auto cursorFrame = static_cast<std::int32_t>(writeCursor / o.bytesPerFrame);
  const int rate = g_snd.settings.outputRate;
  // At 44100 Hz with a latency of 15, the target lies 45 ms, or 1984 frames, past the cursor.
  std::int32_t target =
      (cursorFrame + static_cast<std::int32_t>((static_cast<double>(o.latency) + 30.0) * 0.001 * rate)) & 0x0FFFFFF0;
  if (target >= o.ringFrames) target -= o.ringFrames;
  const std::int32_t d = target - o.writePos;
  const std::int32_t half = o.ringFrames / 2;
  if (d < 0 && d > -half) return;  // the writer is ahead
  if (d > half) return;            // wait until the cursor comes round
  std::int32_t pieces[2][2] = {{o.writePos, d}, {0, 0}};
  // The span wraps: with a ring of 22048, a write position of 20992 and a target of 960, it
  // renders 1056 frames at the end and 960 at the start.
  if (d < 0) {
    pieces[0][1] = o.ringFrames - o.writePos;
    pieces[1][1] = target;
  }
  for (auto& piece : pieces) {
    if (piece[1] <= 0) continue;
    void* p1 = nullptr;
    void* p2 = nullptr;
    std::uint32_t n1 = 0;
    std::uint32_t n2 = 0;
    if (!port::audioOutLock(o.device, static_cast<std::uint32_t>(piece[0]) * o.bytesPerFrame,
                            static_cast<std::uint32_t>(piece[1]) * o.bytesPerFrame, &p1, &n1, &p2, &n2))
      return;
    SND_renderTicked(static_cast<std::int16_t*>(p1), static_cast<int>(n1 / o.bytesPerFrame));
    if (p2) SND_renderTicked(static_cast<std::int16_t*>(p2), static_cast<int>(n2 / o.bytesPerFrame));
    port::audioOutUnlock(o.device);
  }
  // Latency estimate: a bad round raises it at once; it falls only at the
  // end of a window, to that window's worst round.
  auto e = static_cast<std::int32_t>(SND_outputNow() - o.prevRoundStart);
  // A stall over 300 ms counts as the peak so far and does not raise the estimate.
  if (e > 300) e = o.recentPeak;
  else if (e > o.recentPeak) o.recentPeak = e;
  if (e > o.latencyFloor) {
    o.latencyFloor = static_cast<std::uint16_t>(e);
    o.latency = static_cast<float>(e);
  }
  // The countdown starts at 0, so the first full round closes a window at once and can lower the
  // initial 15.
  if (--o.windowCountdown <= 0) {
    if (o.recentPeak < o.latencyFloor) o.latencyFloor = static_cast<std::uint16_t>(o.recentPeak);
    o.latency = o.latencyFloor < 10 ? 10.0f : static_cast<float>(o.latencyFloor);
    o.recentPeak = 10;
    o.windowCountdown = kWindowRounds;
  }
  if (o.latency > 200.0f) o.latency = 200.0f;
  o.writePos = target;
}

int SND_outputLatency() {
  SndOutput& o = g_sndOut;
  if (!o.device) return 0;
  std::uint32_t play = 0;
  if (!port::audioOutCursors(o.device, &play, nullptr)) return 0;
  auto playFrame = static_cast<std::int32_t>(play / 2 / static_cast<std::uint32_t>(g_snd.outputs));
  std::int32_t ahead = o.writePos - playFrame;
  // The writer has wrapped: position 480 against play frame 21600 in a ring of 22048 is 928
  // frames, or 21 ms at 44100 Hz.
  if (ahead < 0) ahead += o.ringFrames;
  return static_cast<int>(static_cast<std::int64_t>(ahead) * 1000 / g_snd.settings.outputRate);
}

std::uint64_t SND_outputRounds() { return g_sndOut.rounds; }

int SND_clockedAdvance(std::uint32_t ms) {
  if (!g_snd.initialised) return SND_ERR_NOT_INITIALISED;
  SndOutput& o = g_sndOut;
  if (!o.device || port::audioOutDevice() != port::AudioDevice::Clocked) return SND_ERR_FAILED;
  const auto rate = static_cast<std::uint64_t>(g_snd.settings.outputRate);
  for (std::uint32_t step = 0; step < ms; step += 10) {
    const std::uint32_t slice = ms - step < 10 ? ms - step : 10;
    // The reads queued so far finish first, so the file depends only on the calls.
    while (SND_streamReading()) port::sleepMs(1);
    SND_runServices();
    // The device plays what the clock passed, then a round writes ahead.
    o.clockedMs += slice;
    // Derived from the total time, so fractions carry over: two 5 ms slices at 44100 Hz play 220
    // and then 221 frames.
    const std::uint64_t due = o.clockedMs * rate / 1000;
    port::audioOutAdvance(o.device, static_cast<std::uint32_t>(due - o.clockedFrames));
    o.clockedFrames = due;
    // The virtual clock stands still during the round, so the measured time equals the slice, at
    // most 10 ms, whatever the host's speed.
    o.prevRoundStart = o.virtualMs;
    o.virtualMs += slice;
    o.roundStart = o.virtualMs;
    SND_lock();
    SND_mixerRound();
    SND_unlock();
  }
  return 0;
}
