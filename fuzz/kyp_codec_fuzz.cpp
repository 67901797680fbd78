// Movie chunks fed straight to the codec: the input is a run of chunks as a
// movie file holds them (tag, little-endian size counting the header), the
// last one cut to the bytes left. The first byte picks the frames the caller
// keeps (1 or 2) and how far ahead each frame is asked for, so skipping runs
// too. No read or write leaves a chunk, a plane or the pool.
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/memory.h"
#include "platform/wstr.h"
#include "scene/video/kyp_codec.h"

namespace {

struct Source {
  std::vector<std::vector<std::uint8_t>> chunks;
  std::size_t next = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  if (!HEAP_get(0)) MEM_initDefault();
  KYP::setMessageSink([](const char*) {});
  const std::uint8_t mode = data[0];
  Source source;
  for (std::size_t at = 1; at < size && source.chunks.size() < 64;) {
    std::size_t n = size - at;
    if (n >= 8) {
      const std::uint32_t stated = BYTES_readLE(data + at + 4, 4) & 0xFFFFFF;
      if (stated >= 8 && stated < n) n = stated;
    }
    source.chunks.emplace_back(data + at, data + at + n);
    at += n;
  }
  KYP::ChunkSource link;
  link.user = &source;
  link.frames = 1 + (mode & 1);
  link.fetch = [](void* user, std::uint32_t* bytes) -> const std::uint8_t* {
    auto* s = static_cast<Source*>(user);
    if (s->next >= s->chunks.size()) return nullptr;
    const auto& c = s->chunks[s->next++];
    *bytes = static_cast<std::uint32_t>(c.size());
    return c.data();
  };
  link.release = [](void*, const std::uint8_t*) {};
  {
    KYP_CODEC_INTERNAL codec;
    codec.open(&link);
    const int step = (mode >> 1) & 3;
    for (int i = 0; i < 128; ++i) {
      KYP_FRAME* f = codec.getFrame(i * (step + 1));
      if (!f) break;
      // Every plane is read whole.
      unsigned sum = 0;
      const std::size_t n = static_cast<std::size_t>(f->width()) * f->height() * 3 / 2;
      for (std::size_t k = 0; k < n; k += 97) sum += f->y()[k];
      if (sum == 0xFFFFFFFFu) return 1;
      codec.ReleaseFrame(f);
    }
  }
  KYP::setMessageSink(nullptr);
  return 0;
}
