// Random chunks through the four-bit adaptive PCM decoder: the first bytes
// choose the kernel, the announced sample count and the read sizes; the rest
// is the chunk, in an exact-size copy so a read past it is seen. The decoder
// never delivers more than the chunk announced or its bytes hold. The same
// bytes then go as a run of chunks through the stream source unit.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "audio/dsp_adpcm.h"
#include "snd_fuzz_core.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  std::uint32_t cpu = data[0] & 2 ? 3 : 1;
  int announced = data[1] | data[2] << 8;
  int readSize = 1 + data[3] % 97;
  std::vector<std::uint8_t> chunk(data + 4, data + size);
  SndAdpcmDecoder d;
  SND_adpcmDecoderInit(&d, cpu);
  std::uint8_t dummy = 0;
  if (SND_adpcmDecoderStart(&d, chunk.empty() ? &dummy : chunk.data(), static_cast<std::int32_t>(chunk.size()),
                            announced) != 0)
    std::abort();
  std::vector<float> out(static_cast<std::size_t>(readSize));
  int total = 0;
  for (;;) {
    int got = SND_adpcmDecoderRead(&d, out.data(), readSize);
    if (got < 0 || got > readSize) std::abort();
    if (got == 0) break;
    total += got;
  }
  // At most 28 samples per 15 bytes (a raw frame holds fewer per byte).
  if (total > announced || total > static_cast<int>(chunk.size()) / 15 * 28) std::abort();
  sndfuzz::runStream(10, data, size);
  return 0;
}
