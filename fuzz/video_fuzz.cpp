// Whole movie files through the player: the input is written to a file,
// loaded with SGSM::VIDEO_load and decoded frame by frame through the stream
// buffer as the player's loop asks for them (every second frame ahead when
// the first byte is odd, so skipping runs too). Bad chunks are skipped or end
// the movie; nothing is read or written outside the stream, a plane or the pool.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/asyncfile.h"
#include "platform/filesys.h"
#include "platform/memory.h"
#include "scene/video/movie.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  static const std::string path = [] {
    const char* tmp = getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/kova_video_fuzz_" + std::to_string(getpid()) + ".kyp";
  }();
  static const bool ready = [] {
    if (!HEAP_get(0)) MEM_initDefault();
    FILESYS_init(0, 0);
    ASYNCFILE_init(ASYNCFILE_DEFAULT_REQUESTS, 0);
    return true;
  }();
  (void)ready;
  KYP::setMessageSink([](const char*) {});
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  AV::Movie* movie = SGSM::VIDEO_load(path.c_str(), false);
  if (movie) {
    const int step = 1 + (data[0] & 1);
    KYP_FRAME* frame = movie->start(1, 33);
    for (int i = 1; frame && i < 256; ++i) {
      movie->codec()->ReleaseFrame(frame);
      frame = movie->nextFrame(movie->framesShown - 1 + step);
    }
    if (frame) movie->codec()->ReleaseFrame(frame);
    SGSM_videoFree(movie);
  }
  std::remove(path.c_str());
  KYP::setMessageSink(nullptr);
  return 0;
}
