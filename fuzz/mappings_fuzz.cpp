// Saved key bindings and button maps from untrusted bytes: a block is taken
// whole or not at all, and a block taken is written back byte for byte.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/inputcmd.h"

namespace {
void check(const std::uint8_t* block, std::size_t size) {
  std::vector<std::uint8_t> before(INPUTSYS_mappingBlock(), INPUTSYS_mappingBlock() + INPUT_MAPPING_BLOCK_BYTES);
  bool taken = INPUTSYS_loadMappingBlock(block, size);
  const std::uint8_t* now = INPUTSYS_mappingBlock();
  if (taken) {
    if (size != INPUT_MAPPING_BLOCK_BYTES || std::memcmp(now, block, size) != 0) std::abort();
  } else if (std::memcmp(now, before.data(), before.size()) != 0) {
    std::abort();
  }
  for (int action = 0; action < INPUT_KEY_BINDINGS; ++action) {
    std::intptr_t key = INPUTSYS_control(28, reinterpret_cast<void*>(std::intptr_t{action}), 0);
    if (key < -1 || key > 255) std::abort();
  }
  for (int type = 0; type < INPUT_CONTROLLER_TYPES; ++type) {
    std::intptr_t out = INPUTSYS_control(30, reinterpret_cast<void*>(std::intptr_t{8}), type);
    if (out < -1 || out > 0x8000) std::abort();
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The bytes as they stand, in an exact-size copy so a read past the end is caught.
  std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[size ? size : 1]);
  if (size) std::memcpy(copy.get(), data, size);
  check(copy.get(), size);
  // The bytes laid over a well-formed block, to reach past the first checks.
  INPUTSYS_control(27, nullptr, 0);
  std::vector<std::uint8_t> block(INPUTSYS_mappingBlock(), INPUTSYS_mappingBlock() + INPUT_MAPPING_BLOCK_BYTES);
  std::size_t at = size > 0 ? data[0] % 200 : 0;
  for (std::size_t i = 1; i < size && at + i - 1 < block.size(); ++i) block[at + i - 1] = data[i];
  check(block.data(), block.size());
  return 0;
}
