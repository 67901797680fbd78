// Movie clips for the codec and player tests: the writer's clips, a chunk
// list over a movie file, a chunk source the codec reads from memory, and a
// bit writer for hand-made chunks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/memory.h"
#include "scene/video/kyp_codec.h"
#include "tools/byte_out.h"
#include "tools/kyp_writer.h"

namespace kyptest {

// Turns clip text into movie bytes, cuts those into chunks and feeds them to the codec from
// memory. chunksOf takes a movie's bytes, and its result can go straight into MemorySource, whose
// callbacks hand out one chunk per fetch. Bits and chunk build single chunks by hand for the same
// route. HeapTest sets up the heap and gathers the codec's messages around each test.
inline tools::KypMovie makeClip(const std::string& text) {
  tools::KypSource source;
  tools::KypMovie movie;
  std::string error;
  if (!tools::parseKypSource(text, "clip.txt", &source, &error) || !tools::writeKyp(source, &movie, &error))
    ADD_FAILURE() << error;
  // A failure is recorded but does not stop the test, so the caller still receives the movie as it
  // stands.
  return movie;
}

using Chunk = std::vector<std::uint8_t>;

// The movie's chunks in file order.
inline std::vector<Chunk> chunksOf(const std::vector<std::uint8_t>& file) {
  std::vector<Chunk> out;
  for (std::size_t at = 0; at + 8 <= file.size();) {
    // The size is 24 bits, low byte first, and counts the chunk's own header: bytes 0x20 0x01 0x00
    // give 288. The fourth byte is left out.
    const std::uint32_t size = file[at + 4] | file[at + 5] << 8 | file[at + 6] << 16;
    out.emplace_back(file.begin() + static_cast<std::ptrdiff_t>(at), file.begin() + static_cast<std::ptrdiff_t>(at + size));
    at += size;
  }
  return out;
}

// Chunks served to the codec in order; counts the releases.
struct MemorySource {
  std::vector<Chunk> chunks;
  std::size_t next = 0;
  int released = 0;
  KYP::ChunkSource source;
  explicit MemorySource(std::vector<Chunk> c, int frames = 1) : chunks(std::move(c)) {
    // The callbacks reach the chunks through this address, so a copied or moved MemorySource would
    // still serve from the original.
    source.user = this;
    source.frames = frames;
    source.fetch = [](void* user, std::uint32_t* size) -> const std::uint8_t* {
      auto* m = static_cast<MemorySource*>(user);
      if (m->next >= m->chunks.size()) return nullptr;
      const Chunk& c = m->chunks[m->next++];
      *size = static_cast<std::uint32_t>(c.size());
      // The pointer refers into chunks, so that vector must stay unchanged while the codec reads;
      // release only counts.
      return c.data();
    };
    source.release = [](void* user, const std::uint8_t*) { ++static_cast<MemorySource*>(user)->released; };
  }
};

class Bits {
 public:
  Bits& put(std::uint32_t bits, int n) {
    for (int i = n - 1; i >= 0; --i) {
      word_ = static_cast<std::uint16_t>(word_ << 1 | ((bits >> i) & 1));
      if (++used_ == 16) {
        tools::put16(bytes_, word_);
        // word_ keeps its old bits, since the next sixteen shifts push them out.
        used_ = 0;
      }
    }
    return *this;
  }
  // "0", or "1" and five bits.
  Bits& small(int v) { return v == 0 ? put(0, 1) : put(1, 1).put(static_cast<std::uint32_t>(v > 0 ? v - 1 : v + 32), 5); }
  std::vector<std::uint8_t> bytes() const {
    std::vector<std::uint8_t> b = bytes_;
    // Left-aligns a partial word: three bits 101 become 0xA000. Working on a copy lets a test put
    // more bits afterwards.
    if (used_) tools::put16(b, static_cast<std::uint32_t>(word_) << (16 - used_));
    tools::put16(b, 0);
    return b;
  }

 private:
  std::vector<std::uint8_t> bytes_;
  std::uint16_t word_ = 0;
  int used_ = 0;
};

// A chunk with the tag, header fields and bit stream.
inline Chunk chunk(const char* tag, int width, int height, int q, const std::vector<std::uint8_t>& bits,
                   std::uint32_t duration = 40 * 65535) {
  Chunk c(tag, tag + 4);
  // The header is 24 bytes, so 10 bytes of bits give a size of 34.
  tools::put32(c, static_cast<std::uint32_t>(24 + bits.size()));
  tools::put32(c, 0);
  tools::put32(c, duration);
  tools::put16(c, static_cast<std::uint32_t>(width));
  tools::put16(c, static_cast<std::uint32_t>(height));
  c.push_back(0);
  c.push_back(static_cast<std::uint8_t>(q));
  tools::put16(c, 0);
  c.insert(c.end(), bits.begin(), bits.end());
  return c;
}

class HeapTest : public testing::Test {
 protected:
  void SetUp() override {
    heapOwned_ = MEM_initDefault() != 0;
    KYP::setMessageSink([](const char* text) { messages().push_back(text); });
    // The list is static and outlives each test, so earlier messages are dropped here.
    messages().clear();
  }
  void TearDown() override {
    KYP::setMessageSink(nullptr);
    if (heapOwned_) MEM_teardown();
  }
  static std::vector<std::string>& messages() {
    static std::vector<std::string> m;
    return m;
  }
  bool heapOwned_ = false;
};

}  // namespace kyptest
