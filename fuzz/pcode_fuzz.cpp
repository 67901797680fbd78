// PCode blocks from untrusted words: the check must stay inside the block
// and the data it may read, and every program it passes must be found and
// walked inside the block.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "gfx/pcode.h"
#include "gfx/rendermethod.h"
#include "port/addr32.h"

namespace {

struct Span {
  std::uint32_t base, size;
};

// Addresses inside the words are readable up to their end; nothing else is.
std::uint32_t extent(const void* context, std::uint32_t address) {
  const auto* s = static_cast<const Span*>(context);
  return address >= s->base && address < s->base + s->size ? s->base + s->size - address : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4 || size > (1u << 16)) return 0;
  // The first word asks for a number of programs; the words follow, in low
  // memory (their addresses are 32-bit), ending where the input ends.
  const std::uint32_t programs = (data[0] | data[1] << 8) % 16;
  const std::size_t bytes = (size - 4) / 4 * 4;
  static std::uint8_t* low = static_cast<std::uint8_t*>(port::lowAlloc(1u << 16));
  if (!low) std::abort();
  std::uint8_t* at = low + (1u << 16) - bytes;
  if (bytes) std::memcpy(at, data + 4, bytes);
  const auto* words = reinterpret_cast<const std::uint32_t*>(at);
  const Span span{port::toAddr32(at), static_cast<std::uint32_t>(bytes)};
  const auto n = static_cast<std::uint32_t>(bytes / 4);
  std::uint32_t used = 0;
  char message[160];
  if (!VEXL::PCODE_validate(words, n, programs, 0, extent, &span, &used, message, sizeof message)) return 0;
  if (used > n) std::abort();
  for (std::uint32_t p = 0; p < programs; ++p) {
    const std::uint32_t* program = VEXL::PCode::FindProgram(static_cast<std::int32_t>(p), words, words + used);
    if (!program || program >= words + used) std::abort();
    const std::uint32_t* end = program;
    while (end < words + used && *end) end += VEXL::opLength(*end);
    if (end >= words + used) std::abort();
    (void)VEXL::PCODE_slotCount(program, end);
  }
  // The model patch of a method over the block walks it to its end and no
  // further.
  alignas(8) static std::uint8_t record[sizeof(VEXL::RenderMethod)];
  auto* method = reinterpret_cast<VEXL::RenderMethod*>(record);
  method->programs = span.base;
  VEXL::RenderMethod::ForgetPatchState();
  VEXL::RenderMethod::PatchForGeoprim(method, 0);
  VEXL::RenderMethod::PatchForGeoprim(method, 1);
  VEXL::RenderMethod::ForgetPatchState();
  return 0;
}
