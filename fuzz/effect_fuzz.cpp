// Effect descriptions from untrusted words: the check must stay inside the
// words, and what it passes must parse, validate against the device and be
// freed whole.
#include <cstdint>
#include <cstring>
#include <vector>

#include "gfx/effect.h"
#include "gfx_fuzz_setup.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  gfxfuzz::display();
  if (size > (1u << 16)) return 0;
  // The words in a block of exactly their size, so a read past them is caught.
  std::vector<std::uint32_t> words(size / 4);
  if (!words.empty()) std::memcpy(words.data(), data, words.size() * 4);
  const auto n = static_cast<std::uint32_t>(words.size());
  std::uint32_t used = 0;
  char message[160];
  if (!VEXL::EFFECT_validate(words.data(), n, &used, message, sizeof message)) return 0;
  if (used > n) std::abort();
  VEXL::ETTObject* e = VEXL::ETTObject::Create(words.data(), used);
  if (!e) return 0;
  for (std::uint32_t g = 0; g < e->SlotCount(); ++g) {
    const std::int32_t t = e->GetTechniqueForSlot(g);
    if (t >= static_cast<std::int32_t>(e->techniqueCount) || (t >= 0 && !e->IsValid(static_cast<std::uint32_t>(t))))
      std::abort();
  }
  VEXL::ETTObject::Destroy(e);
  return 0;
}
