// LZ blocks from untrusted bytes (archive members, save files): the decoder and
// the stream walk stay inside their buffers; and the input packed by the
// compressor unpacks to itself.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/memory.h"
#include "platform/pack.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static bool ready = MEM_initDefault() != 0;
  if (!ready) std::abort();
  std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[size ? size : 1]);
  if (size) std::memcpy(block.get(), data, size);

  // As a block: decode into exactly the stated size when it is modest.
  std::uint32_t stated = PACK_unpackedSize(block.get(), size);
  std::uint32_t length = 0;
  PACK_measure(block.get(), size, &length);
  if (length > size) std::abort();
  if (stated <= (1u << 20)) {
    std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[stated ? stated : 1]);
    std::size_t consumed = 0;
    std::uint32_t n = PACK_unpack(block.get(), size, out.get(), stated, &consumed);
    if (consumed > size || (consumed && n != stated)) std::abort();
  }

  // As data: pack (measure, then write exactly that much) and unpack again.
  std::uint32_t measured = PACK_pack(block.get(), size, nullptr, 0, false);
  if (measured == 0) std::abort();
  std::unique_ptr<std::uint8_t[]> packed(new std::uint8_t[measured]);
  if (PACK_pack(block.get(), size, packed.get(), measured, true) != measured) std::abort();
  std::unique_ptr<std::uint8_t[]> back(new std::uint8_t[size ? size : 1]);
  std::size_t consumed = 0;
  if (PACK_unpack(packed.get(), measured, back.get(), size, &consumed) != size || consumed != measured) std::abort();
  if (size && std::memcmp(back.get(), data, size) != 0) std::abort();
  return 0;
}
