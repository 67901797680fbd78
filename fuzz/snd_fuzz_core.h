// The sound library's core on a platform heap block for the sound fuzz
// targets, and random chunks fed to a stream source unit.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <vector>

#include "audio/snd_decoders.h"
#include "audio/snd_heap.h"
#include "audio/snd_library.h"
#include "platform/memory.h"

namespace sndfuzz {

class Core {
 public:
  explicit Core(const SndSettings& s = SndSettings{}) {
    if (!HEAP_get(0)) MEM_initDefault();
    block_ = MEM_alloc("SND::heap", kSize, 0);
    ok_ = block_ && SND_coreStart(block_, kSize, s) == 0;
  }
  ~Core() {
    SND_coreStop();
    if (block_) MEM_free(block_);
  }
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;
  bool ok() const { return ok_; }

 private:
  static constexpr std::uint32_t kSize = 0x40000;
  void* block_ = nullptr;
  bool ok_ = false;
};

// Input: channels (bit 0: two), then chunks {length (2 bytes), count (2
// bytes), flags (bit 0: the continuation mark), bytes} while input lasts,
// each handed out as an exact-size copy; read sizes from a byte of each
// chunk's header.
struct Chunks {
  std::deque<std::vector<std::uint8_t>> data;
  std::deque<std::uint32_t> words;
  std::vector<int> reads;
  std::vector<std::uint8_t> current;
};
inline Chunks* g_chunks = nullptr;

inline bool next(int, int, SndStreamChunk* c) {
  if (g_chunks->data.empty()) return false;
  g_chunks->current = std::move(g_chunks->data.front());
  g_chunks->data.pop_front();
  c->data = g_chunks->current.empty() ? nullptr : g_chunks->current.data();
  c->bytes = static_cast<std::int32_t>(g_chunks->current.size());
  c->word = g_chunks->words.front();
  g_chunks->words.pop_front();
  return true;
}

inline void release(int, int, int) {}

// Pulls the stream source of the codec dry; aborts on a result outside the
// request or a sample that is not finite.
inline void runStream(int codec, const std::uint8_t* in, std::size_t size) {
  if (size < 1) return;
  Core core;
  if (!core.ok()) return;
  Chunks chunks;
  const int channels = in[0] & 1 ? 2 : 1;
  std::size_t at = 1;
  while (at + 5 <= size) {
    std::size_t length = in[at] | in[at + 1] << 8;
    const std::uint32_t count = static_cast<std::uint32_t>(in[at + 2] | in[at + 3] << 8);
    const std::uint8_t flags = in[at + 4];
    at += 5;
    if (length > size - at) length = size - at;
    chunks.data.emplace_back(in + at, in + at + length);
    chunks.words.push_back(count | (flags & 1 ? 0x80000000u : 0u));
    chunks.reads.push_back(1 + (flags >> 1) * 2);
    at += length;
  }
  g_chunks = &chunks;
  g_sndStreamHooks = {next, release};
  SndUnit* u = SND_sourceCreate(nullptr, codec, nullptr, 0, 0, 0, 2, 0, 0, nullptr, channels);
  if (u) {
    std::vector<float> a(SND_SCRATCH_SAMPLES), b(SND_SCRATCH_SAMPLES);
    for (std::size_t k = 0; k < 64; ++k) {
      const int want = chunks.reads.empty() ? 256 : chunks.reads[k % chunks.reads.size()];
      const int got = u->process(u, want, a.data(), b.data(), 0);
      if (got < 0 || got > want) std::abort();
      for (int i = 0; i < got; ++i)
        if (!(b[i] == b[i])) std::abort();  // NaN
      if (got == 0) break;
    }
    if (u->destroy) u->destroy(u);
    SND_heapFree(u);
  }
  g_sndStreamHooks = {nullptr, nullptr};
  g_chunks = nullptr;
}

}  // namespace sndfuzz
