// Stadium effect files from untrusted files: the checks read only inside the
// file's block, and a file they accept is set up and stepped through the
// warm-up and a few passes (no renderer: nothing is drawn) without a read
// outside it.
#include <cstdint>
#include <cstring>

#include "platform/memory.h"
#include "port/addr32.h"
#include "scene/effects/particles.h"

namespace {

constexpr std::size_t kCapacity = 256 * 1024;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kCapacity) return 0;
  static bool heap = MEM_initDefault() != 0;
  (void)heap;
  static unsigned char* block = static_cast<unsigned char*>(port::lowAlloc(kCapacity));
  std::memcpy(block, data, size);
  char fault[96];
  if (!Effects::FME_prepare(block, size, fault, sizeof fault)) return 0;
  RMPARTICLES_setFile(block, static_cast<std::int32_t>(size));
  RMPARTICLES_init();
  RMPARTICLES_enablePass1Layers(1);
  for (int pass = 0; pass < 4; ++pass) RMPARTICLES_renderPass(1 + pass % 2);
  RMPARTICLES_shutdown();
  return 0;
}
