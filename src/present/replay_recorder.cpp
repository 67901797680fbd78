// The replay recorder: capture, the word planes, the delta coder, the ring and
// playback (see replay_recorder.h).
#include "present/replay_recorder.h"
#include "platform/wstr.h"

#include <bit>
#include <algorithm>
#include <cstring>

#include "anim/actor.h"
#include "anim/seq_state.h"
#include "match/ball.h"
#include "match/matchevent.h"
#include "match/officials.h"
#include "match/records.h"
#include "match/rulesblock.h"
#include "platform/calllog.h"
#include "platform/memory.h"
#include "platform/print.h"
#include "present/replay_internal.h"

namespace Pres {

// Turns match ticks into snapshots, stores the word-by-word change between neighbours as records
// in a byte ring, and plays them back by adding or subtracting those changes. Recording and
// playback share this state: `previous` and `current` hold the two full snapshots joined by the
// record at `currentRecord`, so whatever moves one must move the others. REP_init comes first,
// then REP_recordTick once per tick. REP_startReplay makes the ring contiguous and halts
// recording, REP_setPlayPosition walks the records, and REP_stopReplay returns to the newest pair
// so that recording can go on.
RecorderState g_rep;

namespace {

// Word offsets of a packed snapshot. The groups are contiguous: 25 heights fill words 7 to 31, so
// the flags sit at 32; 25 blocks of 32 words fill 62 to 861, so x starts at 862. The coder walks
// words in this order, so packing and unpacking must change together.
constexpr int kNetWord = 0;
constexpr int kYWord = 7;
constexpr int kFlagsWord = 32;
constexpr int kHeadingWord = 33;
constexpr int kQuatWord = 58;
constexpr int kAnimWord = 62;
constexpr int kXWord = 862;
constexpr int kZWord = 887;
constexpr int kBallWord = 912;
constexpr int kTickWord = 915;
// Rounded up: five 3-bit codes share a control word, and in the worst case every word needs its
// own code.
constexpr int kMaxControlWords = (REP_WORDS + 4) / 5;

std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }
float fromBits(std::uint32_t u) { return std::bit_cast<float>(u); }
std::uint32_t readLe(const std::uint8_t* p, int n) { return BYTES_readLE(p, n); }
void writeLe(std::uint8_t* p, std::uint32_t v, int n) { BYTES_writeLE(p, v, n); }

// Works at the start of a record and at its last two bytes, since the length is stored in both
// places; that is what lets playback step backwards.
std::int32_t recordLength(const std::uint8_t* area, std::int32_t at) {
  return static_cast<std::int32_t>(readLe(area + at, 2));
}

}  // namespace

// A count is a 4-bit field and can read as high as 15, so it is capped before anyone indexes
// figures with it.
int REP_sideCount(std::uint32_t flags, int side) {
  const int n = static_cast<int>(flags >> (4 * side) & 0xF);
  return n > REP_SIDE_FIGURES ? REP_SIDE_FIGURES : n;
}

void REP_packSnapshot(const Snapshot& s, std::uint32_t out[REP_WORDS]) {
  std::memcpy(out + kNetWord, s.net, sizeof s.net);
  for (int f = 0; f < REP_FIGURES; ++f) {
    out[kYWord + f] = bits(s.placement[f][1]);
    out[kHeadingWord + f] = bits(s.placement[f][3]);
    out[kXWord + f] = bits(s.placement[f][0]);
    out[kZWord + f] = bits(s.placement[f][2]);
    // The animation bytes are read as little-endian words, so the deltas do not depend on the
    // host's byte order.
    for (int w = 0; w < REP_ANIM_BLOCK / 4; ++w) out[kAnimWord + 32 * f + w] = readLe(s.anim[f] + 4 * w, 4);
  }
  out[kFlagsWord] = s.flags;
  for (int i = 0; i < 4; ++i) out[kQuatWord + i] = bits(s.ballOrientation[i]);
  for (int i = 0; i < 3; ++i) out[kBallWord + i] = bits(s.ball[i]);
  out[kTickWord] = s.tick;
}

void REP_unpackSnapshot(const std::uint32_t in[REP_WORDS], Snapshot* s) {
  std::memcpy(s->net, in + kNetWord, sizeof s->net);
  for (int f = 0; f < REP_FIGURES; ++f) {
    s->placement[f][1] = fromBits(in[kYWord + f]);
    s->placement[f][3] = fromBits(in[kHeadingWord + f]);
    s->placement[f][0] = fromBits(in[kXWord + f]);
    s->placement[f][2] = fromBits(in[kZWord + f]);
    for (int w = 0; w < REP_ANIM_BLOCK / 4; ++w) writeLe(s->anim[f] + 4 * w, in[kAnimWord + 32 * f + w], 4);
  }
  s->flags = in[kFlagsWord];
  for (int i = 0; i < 4; ++i) s->ballOrientation[i] = fromBits(in[kQuatWord + i]);
  for (int i = 0; i < 3; ++i) s->ball[i] = fromBits(in[kBallWord + i]);
  s->tick = in[kTickWord];
}

// Writes the record that leads from `a` to `b` and returns its length in bytes. Layout: length (2
// bytes), size k of the value bytes (2), the values, the control words, zero padding, and the
// length again (2). `out` must have room for the largest record, as nothing here checks a bound.
std::int32_t REP_encodeRecord(const Snapshot& a, const Snapshot& b, std::uint8_t* out) {
  std::uint32_t pa[REP_WORDS], pb[REP_WORDS];
  REP_packSnapshot(a, pa);
  REP_packSnapshot(b, pb);
  // The deltas, word by word; most are zero, in long runs.
  std::uint32_t delta[REP_WORDS];
  // Unsigned subtraction of the bit patterns wraps, so adding or subtracting the delta later
  // restores floats exactly. Going from 1.0f (0x3F800000) to the next lower float gives
  // 0xFFFFFFFF, which code 5 stores in one byte.
  for (int w = 0; w < REP_WORDS; ++w) delta[w] = pb[w] - pa[w];
  // Control words wait in a local array because their place in the record is known only once all
  // value bytes are written.
  std::uint16_t control[kMaxControlWords];
  int controlCount = 0;
  std::uint16_t pending = 0;
  int pendingCodes = 0;
  auto code = [&](int c) {
    pending = static_cast<std::uint16_t>(pending << 3 | c);
    if (++pendingCodes == 5) {
      control[controlCount++] = pending;
      pending = 0;
      pendingCodes = 0;
    }
  };
  std::uint8_t* values = out + 4;
  int bytes = 0;
  auto put = [&](std::uint32_t v, int n) {
    writeLe(values + bytes, v, n);
    bytes += n;
  };
  int i = 0;
  while (i < REP_WORDS) {
    const std::uint32_t d = delta[i];
    if (d == 0) {
      // The run (at most 255 words), four words at a time while they are all zero.
      const int limit = REP_WORDS - i < 255 ? REP_WORDS - i : 255;
      int n = 1;
      while (n + 4 <= limit && (delta[i + n] | delta[i + n + 1] | delta[i + n + 2] | delta[i + n + 3]) == 0) n += 4;
      while (n < limit && delta[i + n] == 0) ++n;
      // A run costs 11 bits, a count byte and one code, while single zeros cost 3 bits each. Three
      // zeros are therefore cheaper as 9 bits, and four, at 12, are cheaper as a run.
      if (n >= 4) {
        put(static_cast<std::uint32_t>(n), 1);
        code(2);
      } else {
        for (int k = 0; k < n; ++k) code(0);
      }
      i += n;
      continue;
    }
    if (d <= 0xFF) {
      put(d, 1);
      code(1);
    } else if (d <= 0xFFFFFF) {
      // There is no two-byte form for small positive deltas, so 0x1FF takes three bytes: FF 01 00.
      put(d, 3);
      code(3);
    } else if ((d >> 24) == 0xFF) {
      // Small negative deltas drop their leading FF bytes, which the decoder puts back: 0xFFFFFFFE
      // is stored as FE with code 5.
      if ((d >> 8) == 0xFFFFFF) {
        put(d, 1);
        code(5);
      } else if ((d >> 16) == 0xFFFF) {
        put(d, 2);
        code(6);
      } else {
        put(d, 3);
        code(7);
      }
    } else {
      put(d, 4);
      code(4);
    }
    ++i;
  }
  // A partly filled control word is shifted up, because the decoder takes its first code from bits
  // 14 to 12. Four codes of 2 give 0x492, stored as 0x2490.
  if (pendingCodes > 0) control[controlCount++] = static_cast<std::uint16_t>(pending << (3 * (5 - pendingCodes)));
  // The value bytes are padded to an even size so that the control words start at an even offset.
  const int k = (bytes + 1) & ~1;
  if (k != bytes) values[bytes] = 0;
  for (int c = 0; c < controlCount; ++c) writeLe(out + 4 + k + 2 * c, control[c], 2);
  // Header, values, codes and trailer make k + 2 * controlCount + 6 bytes, rounded up to a
  // multiple of 4. For two identical snapshots the 916 words become runs of 255, 255, 255 and 151:
  // k is 4, there is one control word, and the length is 12.
  const int length = (k + 2 * controlCount + 9) & ~3;
  for (int p = 4 + k + 2 * controlCount; p < length - 2; ++p) out[p] = 0;
  writeLe(out, static_cast<std::uint32_t>(length), 2);
  writeLe(out + 2, static_cast<std::uint32_t>(k), 2);
  writeLe(out + length - 2, static_cast<std::uint32_t>(length), 2);
  return length;
}

// Checks the frame alone, not the codes inside it. The smallest accepted record has 8 bytes: the
// header, one control word and the trailer.
bool REP_checkRecordFrame(const std::uint8_t* record, std::size_t available) {
  if (available < 8) return false;
  const std::uint32_t length = readLe(record, 2);
  const std::uint32_t k = readLe(record + 2, 2);
  // The length must be proven to lie within `available` before it is used to find the trailer
  // below.
  if (length < 8 || length % 4 != 0 || length > static_cast<std::uint32_t>(REP_MAX_RECORD) || length > available)
    return false;
  if (readLe(record + length - 2, 2) != length) return false;
  return k % 2 == 0 && 4 + k + 2 <= length - 2;
}

// Rebuilds one end of a record from the other: forward adds the deltas to the older snapshot,
// backward subtracts them from the newer one. The work is done in a local copy, so on false the
// destination is untouched and the caller's pair still matches its record.
bool REP_applyRecord(const std::uint8_t* record, std::size_t available, const Snapshot& source, Snapshot* destination,
                     bool forward) {
  if (!REP_checkRecordFrame(record, available)) return false;
  const std::uint32_t length = readLe(record, 2);
  const std::uint32_t k = readLe(record + 2, 2);
  std::uint32_t words[REP_WORDS];
  REP_packSnapshot(source, words);
  std::uint32_t value = 4;                 // the next delta byte
  const std::uint32_t valuesEnd = 4 + k;  // the first byte past the deltas
  std::uint32_t control = 4 + k;
  int i = 0;
  while (i < REP_WORDS) {
    if (control + 2 > length - 2) return false;  // the codes ran out
    const std::uint32_t word = readLe(record + control, 2);
    control += 2;
    // Stops as soon as all words are covered, so the zero codes that fill up the last control word
    // are not taken as data.
    for (int c = 0; c < 5 && i < REP_WORDS; ++c) {
      const int code = static_cast<int>(word >> (12 - 3 * c) & 7);
      if (code == 0) {
        ++i;
        continue;
      }
      // Value bytes that follow each code; for code 2 the byte is the run length, not a delta.
      static constexpr int kBytes[8] = {0, 1, 1, 3, 4, 1, 2, 3};
      const int n = kBytes[code];
      if (value + static_cast<std::uint32_t>(n) > valuesEnd) return false;
      const std::uint32_t raw = readLe(record + value, n);
      value += static_cast<std::uint32_t>(n);
      if (code == 2) {
        if (i + static_cast<int>(raw) > REP_WORDS) return false;
        i += static_cast<int>(raw);
        continue;
      }
      std::uint32_t d = raw;
      if (code == 5) d = 0xFFFFFF00u + raw;
      if (code == 6) d = 0xFFFF0000u + raw;
      if (code == 7) d = 0xFF000000u + raw;
      words[i] = forward ? words[i] + d : words[i] - d;
      ++i;
    }
  }
  REP_unpackSnapshot(words, destination);
  return true;
}

// --- Capture -------------------------------------------------------------------------

namespace {

// Relies on the snapshot having been zeroed: a figure without an actor or body keeps a zero
// animation block, which is still passed on to the pose store.
void captureFigure(Snapshot* s, int figure, Animation::KOVAActor* actor) {
  if (!actor) {  // present without an actor: a zero placement and block
    REPI_captureFigure(figure, s->anim[figure]);
    return;
  }
  const float* p = actor->BodyPosition();
  float* out = s->placement[figure];
  // A body beyond 32000 units in x or z gets the out-of-play mark in both and height 0, while its
  // heading and pose are still recorded.
  if (p[0] < -32000.0f || p[0] > 32000.0f || p[2] < -32000.0f || p[2] > 32000.0f) {
    out[0] = out[2] = REP_OUT_OF_PLAY;
    out[1] = 0.0f;
  } else {
    out[0] = p[0];
    out[1] = p[1];
    out[2] = p[2];
  }
  out[3] = actor->GetFacing();
  if (actor->body) {
    Animation::StateCursor cursor{s->anim[figure], REP_ANIM_BLOCK};
    Animation::WriteBodyState(actor->body, &cursor);
  }
  REPI_captureFigure(figure, s->anim[figure]);
}

}  // namespace

}  // namespace Pres

using namespace Pres;

void REP_captureSnapshot(Snapshot* s) {
  // Slots not filled below, such as those past a side's player count, stay zero and so cost almost
  // nothing in the delta.
  std::memset(s, 0, sizeof *s);
  REPI_beginCapture();
  for (int i = 0; i < 3; ++i) s->ball[i] = g_ball.position[i];
  s->ballOrientation[0] = g_ball.orientation.x;
  s->ballOrientation[1] = g_ball.orientation.y;
  s->ballOrientation[2] = g_ball.orientation.z;
  s->ballOrientation[3] = g_ball.orientation.w;
  std::uint32_t flags = 0;
  if (g_ball.netState != NET_FREE) {
    // The goal is told by the sign of z, and a face outside 0 to 8 becomes 0 so that it fits the
    // four bits from 12 up.
    const std::uint32_t goal = g_ball.position[2] > 0.0f ? 2u : 1u;
    const std::uint32_t region = g_ball.netFace >= 0 && g_ball.netFace <= 8 ? static_cast<std::uint32_t>(g_ball.netFace) : 0u;
    flags |= goal << 8 | region << 12;
  }
  if (const PlayerRecord* owner = g_ball.owner) {
    std::uint32_t word = static_cast<std::uint32_t>(owner->teamSlot & 0xF) | 0x40u;
    if (owner->team == &g_teams[0]) word |= 0x200u;
    // The owner goes into the upper half and the goal and region bits below are kept. With slot 7
    // of team 0 the word is 0x247; with eleven players on both sides and a free ball, the flags
    // end as 0x024700BB.
    flags = (flags & 0xFFFFu) | word << 16;
  }
  int counts[MATCH_SIDES];
  for (int side = 0; side < MATCH_SIDES; ++side) {
    counts[side] = std::clamp(g_teams[side].playerCount, 0, REP_SIDE_FIGURES);
    flags |= static_cast<std::uint32_t>(counts[side]) << (4 * side);
  }
  s->flags = flags;
  for (int side = 0; side < MATCH_SIDES; ++side)
    for (int i = 0; i < counts[side]; ++i)
      captureFigure(s, side * TEAM_PLAYERS + i, g_teams[side].players[i] ? g_teams[side].players[i]->actor : nullptr);
  captureFigure(s, 22, g_rules.referee);
  captureFigure(s, 23, LINESMAN_actor(0));
  captureFigure(s, 24, LINESMAN_actor(1));
  s->tick = static_cast<std::uint32_t>(g_clock.frameCounter);
  // Without a hook the net words keep the zeros from the memset.
  if (g_rep.netHook) g_rep.netHook(s->net);
  REPI_captureView();
}

// --- Life cycle ----------------------------------------------------------------------

namespace {
void resetRecorder();
}

void REP_init(std::uint32_t size, std::uint32_t allocationFlags) {
  calllog::record("REP_init");
  // A second call first releases the old buffers, before the state that points to them is
  // overwritten.
  if (g_rep.buffer) REP_shutdown();
  g_rep = RecorderState{};
  g_rep.activeId = -1;
  // The ring must hold a few largest records besides the margin.
  const std::uint32_t least = REP_HEADER_BYTES + 4 * REP_MAX_RECORD;
  // The upper bound keeps the size positive when it is cast to a signed 32-bit value.
  if (size >= least && size <= 0x7FFFFFF0u) {
    g_rep.buffer = static_cast<std::uint8_t*>(
        MEM_alloc("Pres::REP-buffer", static_cast<std::int32_t>(size), allocationFlags));
    // One allocation holds both saved snapshots, so only `savedPrevious` is ever freed.
    void* saved = MEM_alloc("Pres::REP-saved", 2 * REP_SNAPSHOT_BYTES, 0);
    if (!g_rep.buffer || !saved) {
      // Both allocations or neither: a null `buffer` is the single sign that the recorder is off.
      if (g_rep.buffer) MEM_free(g_rep.buffer);
      if (saved) MEM_free(saved);
      g_rep.buffer = nullptr;
    } else {
      g_rep.bufferBytes = size;
      g_rep.savedPrevious = static_cast<Snapshot*>(saved);
      g_rep.savedCurrentSnap = g_rep.savedPrevious + 1;
    }
  }
  // Without a buffer the recorder records and plays nothing.
  if (!g_rep.buffer) PRINT_alert("Replay: no recorder buffer of %u bytes; nothing is recorded\n", size);
  REPI_reset();
  REPH_create();
  if (g_rep.buffer) {
    g_rep.ringSize = static_cast<std::int32_t>(size) - REP_HEADER_BYTES;
    // Records start at or below this offset. REP_encodeRecord checks no bound, so the margin must
    // be at least as large as the largest record.
    g_rep.wrapLimit = g_rep.ringSize - REP_RING_MARGIN;
  }
  resetRecorder();
}

void REP_shutdown() {
  calllog::record("REP_shutdown");
  // Ends any running replay while the buffers still exist, since stopping steps through the
  // records and may restore the live recording.
  REP_stopReplay(-1);
  REPH_destroy();
  if (g_rep.buffer) MEM_free(g_rep.buffer);
  if (g_rep.savedPrevious) MEM_free(g_rep.savedPrevious);
  const NetStateHook hook = g_rep.netHook;
  g_rep = RecorderState{};
  g_rep.netHook = hook;
  REPI_reset();
}

void REP_reset() {
  calllog::record("REP_reset");
  resetRecorder();
}

namespace {
void resetRecorder() {
  REP_stopReplay(-1);
  // One snapshot makes no record, so counting starts at -1: the first tick brings it to 0 and the
  // second writes the first record.
  g_rep.count = -1;
  g_rep.write = g_rep.oldest = 0;
  g_rep.currentRecord = g_rep.newestRecord = -1;
  g_rep.position = 0;
  g_rep.stepped = 0;
  g_rep.fromHighlight = false;
  g_rep.savedWrite = g_rep.savedOldest = g_rep.savedCount = 0;
  g_rep.savedCurrent = g_rep.savedNewest = -1;
  g_rep.resync = false;
  if (!g_rep.buffer) return;
  std::memset(g_rep.buffer, 0, g_rep.bufferBytes);
  std::memset(g_rep.savedPrevious, 0, 2 * sizeof(Snapshot));
  // The buffer's header holds three snapshots, `previous`, `current` and `live`, with the ring
  // behind them.
  g_rep.previous = reinterpret_cast<Snapshot*>(g_rep.buffer);
  g_rep.current = g_rep.previous + 1;
  g_rep.live = g_rep.previous + 2;
  g_rep.ring = g_rep.buffer + REP_HEADER_BYTES;
  // Playback reads through `area`, which is the ring unless REP_rebuildFromArea has pointed it at
  // other records.
  g_rep.area = g_rep.ring;
  g_rep.areaSize = g_rep.ringSize;
}
}  // namespace

// --- Recording -----------------------------------------------------------------------

namespace {

// Encodes the step from `previous` to `current` at the write offset, then drops the oldest records
// until the next write has a full margin free.
void append() {
  RecorderState& r = g_rep;
  if (++r.count <= 0) return;
  r.currentRecord = r.newestRecord = r.write;
  r.write += REP_encodeRecord(*r.previous, *r.current, r.ring + r.write);
  if (r.write > r.wrapLimit) r.write = 0;
  // Matters once the writer has wrapped: with `write` at 0, records starting below REP_RING_MARGIN
  // are dropped one by one. Their lengths are read before a later write can cover them.
  while (r.oldest >= r.write && r.oldest < r.write + REP_RING_MARGIN) {
    r.oldest += recordLength(r.ring, r.oldest);
    // The oldest offset wraps by the same test as the writer, so it follows the path the records
    // were written along.
    if (r.oldest > r.wrapLimit) r.oldest = 0;
    if (--r.count <= 0) {  // only a ring too small for two records gets here
      r.count = 0;
      r.oldest = r.write;
      break;
    }
  }
}

}  // namespace

void REP_storeAnimFrame(const Snapshot& snapshot);
void REP_swapBuffers();
bool REPI_updatePending();

void REP_recordTick() {
  RecorderState& r = g_rep;
  if (!r.buffer || r.playing) return;
  for (;;) {
    if (r.paused) {
      // While paused, the capture goes to `live`, so `previous` and `current` still match the
      // newest record in the ring.
      REP_captureSnapshot(r.live);
      REP_storeAnimFrame(*r.live);
      REP_swapBuffers();
    } else {
      // The last tick becomes the older end and the oldest snapshot is overwritten, so consecutive
      // records chain without a gap.
      std::swap(r.previous, r.current);
      REP_captureSnapshot(r.current);
      if (REPI_updatePending()) REP_storeAnimFrame(*r.current);
      REP_swapBuffers();
      append();
    }
    // After a pause the tick is captured a second time. The first pass records the jump from
    // before the pause, and the second leaves both snapshots on the present, so drawing does not
    // blend across the gap.
    if (!r.resync) break;
    r.resync = false;
    if (r.playing) break;
  }
}

void REP_setRecordingPaused(std::int32_t paused) {
  const bool flag = paused != 0;
  if (flag == g_rep.paused) return;
  g_rep.paused = flag;
  if (!flag) g_rep.resync = true;
}

bool REP_isRecording() { return !g_rep.paused; }
bool REP_isPlaying() { return g_rep.playing; }

// n records join n + 1 frames, and the initial -1 gives 0. During a highlight the answer still
// describes the live recording.
std::int32_t REP_getFrameCount() { return (g_rep.fromHighlight ? g_rep.savedCount : g_rep.count) + 1; }
std::int32_t REP_recordCount() { return g_rep.count; }
std::int32_t REP_ringSize() { return g_rep.ringSize; }
void REP_ringPositions(std::int32_t* write, std::int32_t* oldest, std::int32_t* current) {
  *write = g_rep.write;
  *oldest = g_rep.oldest;
  *current = g_rep.currentRecord;
}

// --- Playback ------------------------------------------------------------------------

namespace Pres {

// Puts a wrapped ring in time order from offset 0, because playback steps by plain addition and
// compares offsets with `oldest` and `write`.
void REP_unwrapRing() {
  RecorderState& r = g_rep;
  if (r.count < 1 || r.oldest <= r.write) return;
  // The older lap runs from the oldest record to the end of the record that
  // took the writer past the wrap limit.
  std::int32_t lapEnd = r.oldest;
  do {
    const std::int32_t length = recordLength(r.ring, lapEnd);
    if (length <= 0) break;
    lapEnd += length;
  } while (lapEnd <= r.wrapLimit);
  // With `oldest` 600, `lapEnd` 1000 and `write` 200, the older lap moves to 0-400 and the newer
  // one follows, so `write` becomes 600.
  std::rotate(r.ring, r.ring + r.oldest, r.ring + lapEnd);
  // REP_recordTick left at least a margin between `write` and `oldest`, so the new offset stays
  // within the wrap limit and recording can continue from it.
  r.write += lapEnd - r.oldest;
  r.oldest = 0;
  r.newestRecord = r.currentRecord = r.write - recordLength(r.ring, r.write - 2);
}

std::int32_t REP_beginPlayback(std::int32_t replayId) {
  g_rep.playing = true;
  g_rep.activeId = replayId;
  // Playback opens at 0x10000, fully on the newer snapshot of the newest record.
  g_rep.position = 0x10000;
  g_rep.stepped = 0;
  MATCHEVENT_broadcast(124);
  return g_rep.count + 1;
}

// Takes over a block of records for playback given only its newest snapshot. Every frame is
// checked and the older snapshot derived before the shared state changes, so on false the current
// recording is intact.
bool REP_rebuildFromArea(std::uint8_t* area, std::int32_t areaSize, std::int32_t bytes, std::int32_t count,
                         const Snapshot& newest) {
  if (count < 1 || bytes < 8 || bytes > areaSize) return false;
  std::int32_t at = 0, last = -1;
  for (std::int32_t n = 0; n < count; ++n) {
    if (at >= bytes || !REP_checkRecordFrame(area + at, static_cast<std::size_t>(bytes - at))) return false;
    last = at;
    at += recordLength(area, at);
  }
  Snapshot older;
  if (!REP_applyRecord(area + last, static_cast<std::size_t>(bytes - last), newest, &older, false)) return false;
  g_rep.area = area;
  g_rep.areaSize = areaSize;
  g_rep.oldest = 0;
  g_rep.write = at;
  g_rep.count = count;
  g_rep.currentRecord = g_rep.newestRecord = last;
  *g_rep.current = newest;
  *g_rep.previous = older;
  return true;
}

}  // namespace Pres

std::int32_t REP_startReplay(void*, std::int32_t replayId, bool fromHighlight) {
  RecorderState& r = g_rep;
  if (!r.buffer) return 0;
  // A replay that is already running keeps its id and position; the caller just gets the frame
  // count.
  if (r.playing) return r.count + 1;
  if (fromHighlight) {
    return REPH_startHighlight(replayId);
  }
  if (r.count < 1) return 0;
  REP_unwrapRing();
  r.currentRecord = r.newestRecord;
  return REP_beginPlayback(replayId);
}

// Moves the play position by a signed 16.16 step. The fraction lies between `previous` and
// `current`, and each whole unit crosses one record. Returns 1 when it stops at an end or nothing
// is playing, else 0.
std::int32_t REP_setPlayPosition(std::int32_t step) {
  RecorderState& r = g_rep;
  // The sum needs 64 bits: 0x10000 plus the 0x7FFF0000 used by REP_stopReplay is 0x80000000, past
  // the signed 32-bit range.
  std::int64_t p = static_cast<std::int64_t>(r.position) + step;
  r.stepped = 0;
  if (!r.playing || r.currentRecord < 0) {
    r.position = p <= 0 ? 0 : 0x10000;
    return 1;
  }
  auto isOldest = [&] { return r.currentRecord == r.oldest; };
  if (p > 0) {
    while (p >= 0x10000 && r.currentRecord != r.newestRecord) {
      const std::int32_t next = r.currentRecord + recordLength(r.area, r.currentRecord);
      if (next >= r.write || recordLength(r.area, next) == 0) break;
      // The next snapshot is built over `previous`, which is no longer needed, and the swap then
      // restores the older and newer roles.
      if (!REP_applyRecord(r.area + next, static_cast<std::size_t>(r.write - next), *r.current, r.previous, true))
        break;
      r.currentRecord = next;
      std::swap(r.previous, r.current);
      ++r.stepped;
      p -= 0x10000;
    }
    if (r.currentRecord != r.newestRecord && p < 0x10000) {
      r.position = static_cast<std::int32_t>(p);
      return 0;
    }
    // Also reached when a record could not be applied: that point is treated as the end of the
    // recording.
    r.position = 0x10000;
    return 1;
  }
  while (p < 0) {
    if (isOldest()) {
      r.position = 0;
      return 1;
    }
    // The two bytes before a record are the trailer of its predecessor. From position 0x4000 a
    // step of -0x8000 gives -0x4000, which goes back one record and leaves 0xC000. The oldest
    // record was ruled out above, as it has no predecessor.
    const std::int32_t before = r.currentRecord - recordLength(r.area, r.currentRecord - 2);
    if (before < r.oldest ||
        !REP_applyRecord(r.area + before, static_cast<std::size_t>(r.write - before), *r.previous, r.current, false)) {
      r.position = 0;
      return 1;
    }
    r.currentRecord = before;
    std::swap(r.previous, r.current);
    ++r.stepped;
    p += 0x10000;
  }
  if (isOldest()) {
    r.position = 0;
    return 1;
  }
  r.position = static_cast<std::int32_t>(p);
  return 0;
}

std::int32_t REP_stopReplay(std::int32_t replayId) {
  RecorderState& r = g_rep;
  if (!r.playing) return 0;
  // A negative id on either side matches any replay; otherwise only the owner of the running
  // replay can stop it.
  if (r.activeId >= 0 && replayId >= 0 && r.activeId != replayId) return 0;
  // Runs to the newest record while `playing` is still set, as REP_setPlayPosition steps only
  // then. Without it the next recorded delta would start from an old frame and break the chain.
  REP_setPlayPosition(0x7FFF0000);
  r.activeId = -1;
  r.playing = false;
  if (r.fromHighlight) REPH_restoreLive();
  MATCHEVENT_broadcast(125);
  return 1;
}

std::int32_t REP_getPlayPosition() { return g_rep.position; }
std::int32_t REP_getSteppedFrames() { return g_rep.stepped; }

std::int32_t REP_getFrameMatchTick() {
  return g_rep.previous ? static_cast<std::int32_t>(g_rep.previous->tick) : 0;
}

void REP_setNetStateHook(NetStateHook hook) {
  // Null is ignored, so an installed hook can be replaced but not removed through this call.
  if (hook) g_rep.netHook = hook;
}

// The pointer refers to the older snapshot itself, whose contents and role change with the next
// recorded tick or play step.
void REP_getNetState(const std::uint32_t** out) { *out = g_rep.previous ? g_rep.previous->net : nullptr; }

const Snapshot* REP_olderFrame() { return g_rep.previous; }
const Snapshot* REP_newerFrame() { return g_rep.current; }

std::int32_t REP_newerFrameTick() {
  return g_rep.current ? static_cast<std::int32_t>(g_rep.current->tick) : g_clock.frameCounter;
}

// Any nonzero `newer` picks the newer snapshot. Without a recorder buffer it returns false and
// leaves `out` as it was.
bool REP_getFrameBall(int newer, float out[3]) {
  const Snapshot* s = newer ? g_rep.current : g_rep.previous;
  if (!s) return false;
  for (int i = 0; i < 3; ++i) out[i] = s->ball[i];
  return true;
}

std::uint32_t REP_getFrameFlags(int newer) {
  const Snapshot* s = newer ? g_rep.current : g_rep.previous;
  return s ? s->flags : 0u;
}
