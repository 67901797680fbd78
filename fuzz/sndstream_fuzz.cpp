// Random chunk sequences queued on a stream as one memory item and mixed on
// the null output: the first byte picks one or two output channels and the
// ring size, the rest is the item's chunks as they stand (an end chunk is
// appended). Every bad header, data chunk or offset table ends its item; no
// read leaves the item's exact-size copy.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "audio/snd.h"
#include "audio/snd_output.h"
#include "audio/snd_stream.h"
#include "platform/memory.h"
#include "port/audioout.h"
#include "port/thread.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > 1 << 20) return 0;
  port::audioOutSelect(port::AudioDevice::Null);
  SND_resetForTest();
  SND_CONFIG c;
  SND_configDefaults(&c);
  c.outputRate = 22050;
  c.outputChannels = data[0] & 1 ? 2 : 1;
  SND_configApply(&c);
  if (!HEAP_get(0)) MEM_initDefault();
  constexpr std::uint32_t kHeap = 0x40000;
  void* heap = MEM_alloc("SND::heap", kHeap, 0);
  if (SND_init(heap, kHeap, 0) != 0) std::abort();
  const int ring = 2 + (data[0] >> 1) % 15;
  std::vector<std::uint8_t> memory(static_cast<std::size_t>(SND_streamBufferSize(4, ring)) + 16384);
  SND_PLAYPARAMS params;
  SND_playParamsDefault(&params);
  const int stream = SND_streamCreateDefault(&params, 4, ring, memory.data(), static_cast<int>(memory.size()));
  if (stream < 0) std::abort();
  std::vector<std::uint8_t> item(data + 1, data + size);
  const std::uint8_t end[8] = {'S', 'C', 'E', 'l', 8, 0, 0, 0};
  item.insert(item.end(), end, end + 8);
  SND_streamQueueMemory(stream, 0, item.data(), static_cast<std::int32_t>(item.size()));
  std::vector<std::int16_t> out(441 * 2);
  for (int round = 0; round < 60; ++round) {
    while (SND_streamReading()) port::sleepMs(0);
    SND_runServices();
    SND_lock();
    SND_renderTicked(out.data(), 441);
    SND_unlock();
    SND_STREAMSTATUS st;
    if (SND_streamStatus(stream, &st) != 0 || st.queued < 0 || st.queued > 1) std::abort();
  }
  SND_streamDestroy(stream);
  SND_shutdown();
  MEM_free(heap);
  return 0;
}
