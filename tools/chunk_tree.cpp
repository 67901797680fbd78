/*
 * Flattens a tree built in memory into one byte block of 16-byte records followed by entry data. A
 * first pass reserves the records of the whole tree and notes where each node's record lies. A
 * second pass follows that list, appends the data and fills in the entry records, which have to
 * exist before any data is placed.
 */
#include "tools/chunk_tree.h"

#include "tools/byte_out.h"

namespace tools {

// The parent owns the child. The returned pointer stays valid as more children are added, because
// each node has its own allocation.
ChunkNode* ChunkNode::add(std::uint32_t childId) {
  nodes.push_back(std::make_unique<ChunkNode>());
  nodes.back()->id = childId;
  return nodes.back().get();
}
// Empty bytes still make a real entry of size 0, distinct from a null one.
void ChunkNode::data(std::uint32_t entryId, Bytes bytes) {
  entries.emplace_back(entryId, std::make_unique<Bytes>(std::move(bytes)));
}
void ChunkNode::null(std::uint32_t entryId) { entries.emplace_back(entryId, nullptr); }

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kOffset = 2;  // the children or data field is relative to its record

void record(Bytes& b, std::size_t at, std::uint32_t id, std::uint32_t flags, std::uint32_t word, std::size_t target) {
  patch32(b, at, id);
  patch32(b, at + 4, flags);
  patch32(b, at + 8, word);
  patch32(b, at + 12, static_cast<std::uint32_t>(target - at));
}

// Lays out the children blocks of the node whose record is at `at`: every
// node's child records (nodes, then entries) contiguous; data after all records.
void layoutRecords(const ChunkNode& n, std::size_t at, Bytes& b, std::vector<std::pair<std::size_t, const ChunkNode*>>& order) {
  order.emplace_back(at, &n);
  // The block is reserved in full before the recursion, so deeper records land behind it and
  // siblings stay contiguous.
  const std::size_t children = b.size();
  b.resize(b.size() + 16 * (n.nodes.size() + n.entries.size()), 0);
  // The node count sits above the low five flag bits: three child nodes give 3 << 5 | 2 = 98.
  record(b, at, n.id, static_cast<std::uint32_t>(n.nodes.size()) << 5 | kOffset,
         static_cast<std::uint32_t>(n.entries.size()), children);
  for (std::size_t i = 0; i < n.nodes.size(); ++i) layoutRecords(*n.nodes[i], children + 16 * i, b, order);
}

}  // namespace

std::vector<std::uint8_t> serialiseChunkTree(const ChunkNode& root) {
  Bytes b(16, 0);
  std::vector<std::pair<std::size_t, const ChunkNode*>> order;
  layoutRecords(root, 0, b, order);
  for (const auto& [at, node] : order) {
    // Reads back the offset the first pass stored, to find this node's children block.
    const std::size_t first = at + static_cast<std::size_t>(static_cast<std::int32_t>(
                                            b[at + 12] | b[at + 13] << 8 | b[at + 14] << 16 | b[at + 15] << 24));
    for (std::size_t j = 0; j < node->entries.size(); ++j) {
      const std::size_t e = first + 16 * (node->nodes.size() + j);
      const auto& [id, bytes] = node->entries[j];
      if (!bytes) {
        patch32(b, e, id);  // a null entry: absolute data 0
        continue;
      }
      while (b.size() % 16) b.push_back(0);
      // A root with one 5-byte entry has records up to 32, so the data starts there, 16 past its
      // record; the block ends at 37 and is padded to 40.
      record(b, e, id, kOffset, static_cast<std::uint32_t>(bytes->size()), b.size());
      b.insert(b.end(), bytes->begin(), bytes->end());
    }
  }
  while (b.size() % 4) b.push_back(0);
  return b;
}


}  // namespace tools
