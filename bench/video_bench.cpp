// The movie codec and the YUV conversion: decoded frames a second of a
// 640 x 480 and a 1280 x 720 clip of key, predicted and droppable frames (a
// pan and a moving disc, made by the video writer), and frames a second of
// the conversion into each texture type.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/memory.h"
#include "scene/video/kyp_codec.h"
#include "scene/video/yuv_convert.h"
#include "tools/kyp_writer.h"

namespace {

// Prepares test material outside the timed loops and then runs the decoder or the colour
// conversion over it. clip() writes a movie from a text description, cuts the file into chunks and
// keeps them for the life of the program. BM_Decode hands those chunks to the codec through
// callbacks, with a Source as the read position, and counts the frames that come back.
// BM_YuvToTexture needs no clip: it converts one patterned set of planes again and again.
struct Clip {
  std::vector<std::vector<std::uint8_t>> chunks;
  int width = 0, height = 0;
};

const Clip& clip(int width, int height) {
  static Clip clips[2];
  // Slot 0 belongs to width 640 and slot 1 to any other width, so a third size would need its own
  // slot.
  Clip& c = clips[width == 640 ? 0 : 1];
  if (!c.chunks.empty()) return c;
  const std::string text = "size " + std::to_string(width) + " " + std::to_string(height) +
                           "\nrate 25\nq 3\ngop 6\ndroppable 1\npattern pan 6\npattern disc 6\n";
  tools::KypSource source;
  tools::KypMovie movie;
  std::string error;
  if (!tools::parseKypSource(text, "bench.txt", &source, &error) || !tools::writeKyp(source, &movie, &error)) return c;
  for (std::size_t at = 0; at + 8 <= movie.file.size();) {
    // The chunk size is a 24-bit little-endian number at bytes 4 to 6 and counts from the chunk's
    // own start: bytes 10 02 00 (hex) mean 528, and the next chunk begins 528 bytes on.
    const std::uint32_t size = movie.file[at + 4] | movie.file[at + 5] << 8 | movie.file[at + 6] << 16;
    c.chunks.emplace_back(movie.file.begin() + static_cast<std::ptrdiff_t>(at),
                          movie.file.begin() + static_cast<std::ptrdiff_t>(at + size));
    at += size;
  }
  c.width = width;
  c.height = height;
  return c;
}

struct Source {
  const Clip* clip;
  std::size_t next = 0;
};

void BM_Decode(benchmark::State& state) {
  if (!HEAP_get(0)) MEM_initDefault();
  KYP::setMessageSink([](const char*) {});
  const Clip& c = clip(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  std::int64_t frames = 0;
  for (auto _ : state) {
    // A new read position and codec make each iteration decode the clip from its first chunk.
    Source s{&c};
    KYP::ChunkSource link;
    link.user = &s;
    link.fetch = [](void* user, std::uint32_t* size) -> const std::uint8_t* {
      auto* src = static_cast<Source*>(user);
      if (src->next >= src->clip->chunks.size()) return nullptr;
      const auto& chunk = src->clip->chunks[src->next++];
      *size = static_cast<std::uint32_t>(chunk.size());
      return chunk.data();
    };
    // Nothing to free: the chunks belong to the cached clip.
    link.release = [](void*, const std::uint8_t*) {};
    KYP_CODEC_INTERNAL codec;
    codec.open(&link);
    for (int i = 0;; ++i) {
      KYP_FRAME* f = codec.getFrame(i);
      if (!f) break;
      benchmark::DoNotOptimize(f->y()[0]);
      codec.ReleaseFrame(f);
      ++frames;
    }
  }
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Decode)->Args({640, 480})->Args({1280, 720})->Unit(benchmark::kMillisecond);

void BM_YuvToTexture(benchmark::State& state) {
  const int width = 640, height = 480, type = static_cast<int>(state.range(0));
  // One byte of luma per pixel and a quarter as much for each of u and v: 307200 + 76800 + 76800 =
  // 460800 bytes.
  std::vector<std::uint8_t> planes(static_cast<std::size_t>(width) * height * 3 / 2);
  for (std::size_t i = 0; i < planes.size(); ++i) planes[i] = static_cast<std::uint8_t>(i * 7 + (i >> 9));
  const std::uint8_t* y = planes.data();
  const std::uint8_t* u = y + width * height;
  const std::uint8_t* v = u + width * height / 4;
  const int pitch = width * AV::bytesPerPixel(type);
  std::vector<std::uint8_t> out(static_cast<std::size_t>(pitch) * height);
  for (auto _ : state) {
    AV::convertFrame(y, u, v, width, height, type, out.data(), pitch);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_YuvToTexture)->Arg(AV::YUV_TO_ARGB8888)->Arg(AV::YUV_TO_XRGB1555)->Arg(AV::YUV_TO_RGB565)->Arg(AV::YUV_TO_YUY2);

}  // namespace

BENCHMARK_MAIN();
