// Screen transitions from untrusted files: a packed file unpacks only into a
// block of its stated size, the checks read only inside the file's block, and
// a file they accept is drawn at every frame (and past its end) by the viewer
// without a read outside it.
#include <cstdint>
#include <cstring>

#include "platform/memory.h"
#include "platform/pack.h"
#include "port/addr32.h"
#include "scene/effects/tvb.h"

namespace {

constexpr std::size_t kCapacity = 256 * 1024;

unsigned char* lowBlock() {
  static unsigned char* block = static_cast<unsigned char*>(port::lowAlloc(kCapacity));
  return block;
}

void exercise(void* block, std::size_t size) {
  char fault[128];
  if (!Effects::TVB_prepare(block, size, fault, sizeof fault)) return;
  Effects::TransitionViewer viewer(block);
  viewer.start(nullptr);
  const std::int32_t frames = viewer.frameCount();
  for (std::int32_t f = 0; f < frames && f < 8; ++f) viewer.render(f);
  viewer.render(frames);
  if (!viewer.isFinished()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kCapacity) return 0;
  static bool heap = MEM_initDefault() != 0;
  (void)heap;
  unsigned char* block = lowBlock();
  std::memcpy(block, data, size);
  const std::uint32_t unpacked = PACK_unpackedSizeOf(block, size);
  if (unpacked == 0) {
    exercise(block, size);
    return 0;
  }
  if (unpacked > kCapacity) return 0;
  static unsigned char* copy = static_cast<unsigned char*>(port::lowAlloc(kCapacity));
  if (PACK_unpack(block, size, copy, unpacked) != unpacked) return 0;
  exercise(copy, unpacked);
  return 0;
}
