// Random bytes as the sound data's tagged records: a run of patches, then the
// same bytes as a stream header of either kind. The sanitizers catch a read
// outside the bytes; every patch's tables are walked to their stated lengths.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "audio/snd_library.h"
#include "audio/snd_tags.h"
#include "platform/memory.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Each parse gets its own exact-size copy so a read past the end is seen.
  std::vector<std::uint8_t> bytes(data, data + size);
  SndTagReader r;
  SND_tagReaderInit(&r, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  SndPatch p;
  volatile std::int64_t sum = 0;
  for (int guard = 0; guard < 10000; ++guard) {
    bool more = SND_parsePatch(&r, &p);
    if (r.bad) break;
    for (int i = 0; i < p.envelopeCount; ++i) {
      std::int32_t ticks, level;
      SND_patchEnvelopeSegment(p, i, &ticks, &level);
      sum = sum + ticks + level;
    }
    for (int i = 0; i < p.volumeModLength; ++i) sum = sum + p.volumeMod.data[i];
    for (int i = 0; i < p.pitchModLength; ++i) sum = sum + p.pitchMod.data[i];
    if (p.volumeCurve) sum = sum + p.volumeCurve[127];
    if (p.bendCurve) sum = sum + p.bendCurve[127];
    if (p.rate == 0) std::abort();
    if (!more) break;
  }

  if (!HEAP_get(0)) MEM_initDefault();
  constexpr std::uint32_t kHeap = 0x40000;
  void* block = MEM_alloc("SND::heap", kHeap, 0);
  SndSettings settings;
  if (SND_coreStart(block, kHeap, settings) == 0) {
    SndStreamFormat format;
    SndHeader h;
    SndSampleInfo info;
    bool swap;
    if (SND_parseStreamHeader(bytes.data(), bytes.data(), static_cast<std::uint32_t>(bytes.size()), &format, &h,
                              &info, &swap)) {
      if (format.rate == 0) std::abort();
      for (int i = 0; i < 6; ++i)
        for (std::uint32_t k = 0; k < h.pitchShiftLength[i]; ++k) sum = sum + static_cast<std::uint8_t*>(h.pitchShift[i])[k];
      SND_headerRelease(&h);
    }
    SND_coreStop();
  }
  MEM_free(block);
  return 0;
}
