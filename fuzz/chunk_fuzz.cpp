// Chunk trees from hostile bytes: the checked relocation must never touch a byte
// outside the tree's block, and a tree it accepts must be walkable in bounds.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/containers.h"
#include "port/addr32.h"

namespace {

constexpr std::size_t kCapacity = 64 * 1024;
constexpr std::size_t kGuard = 4096;

unsigned char* lowBlock() {
  static unsigned char* block = static_cast<unsigned char*>(port::lowAlloc(kCapacity + kGuard));
  return block;
}

// Every node reachable from an accepted tree, its children and its entries are
// read once; the searches run over each node's records.
void walk(void* node, std::uint32_t probe, int depth, std::size_t* budget) {
  if (depth > CHUNK_MAX_DEPTH || *budget == 0) return;
  --*budget;
  (void)CHUNK_findNode(node, probe);
  (void)CHUNK_findChild(node, probe);
  auto* first = static_cast<unsigned char*>(CHUNK_firstChild(node));
  std::uint32_t nodes = CHUNK_nodeCount(node);
  for (std::uint32_t i = 0; i < nodes && *budget; ++i) walk(first + std::size_t{i} * CHUNK_RECORD_SIZE, probe, depth + 1, budget);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  unsigned char* block = lowBlock();
  if (!block) std::abort();
  if (size > kCapacity) size = kCapacity;
  // The tree's bytes end where the guard begins; the guard must stay untouched.
  unsigned char* tree = block + kCapacity - size;
  std::memset(block, 0xC3, kCapacity + kGuard);
  std::memcpy(tree, data, size);
  std::uint32_t probe = size >= 4 ? static_cast<std::uint32_t>(data[0] | data[1] << 8 | data[2] << 16 | std::uint32_t{data[3]} << 24) : 0;

  bool ok = size > 0 && CHUNK_relocateChecked(tree, tree, size);
  for (std::size_t i = 0; i < kCapacity - size; ++i)
    if (block[i] != 0xC3) std::abort();
  for (std::size_t i = 0; i < kGuard; ++i)
    if (block[kCapacity + i] != 0xC3) std::abort();
  if (ok) {
    std::size_t budget = size / CHUNK_RECORD_SIZE;
    walk(tree, probe, 0, &budget);
  }
  return 0;
}
