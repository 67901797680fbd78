// Writing chunk trees (the tagged tree of platform/containers.h) from a tree
// built in memory: every node's child records (nodes, then entries)
// contiguous, the data of the entries after all records, each on a 16-byte
// boundary; offsets relative to their record.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace tools {

// A four-character tag, the first character in the top byte.
constexpr std::uint32_t chunkTag(const char* four) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(four[0])) << 24 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(four[1])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(four[2])) << 8 | static_cast<unsigned char>(four[3]);
}
// Two characters in the top half and a number in the bottom half.
constexpr std::uint32_t chunkIndexed(const char* two, std::uint32_t n) {
  return (static_cast<std::uint32_t>(static_cast<unsigned char>(two[0])) << 24 |
          static_cast<std::uint32_t>(static_cast<unsigned char>(two[1])) << 16) +
         n;
}

// A tree in memory: entries hold their bytes, or nothing for a null entry.
struct ChunkNode {
  using Bytes = std::vector<std::uint8_t>;
  std::uint32_t id = 0;
  std::vector<std::unique_ptr<ChunkNode>> nodes;
  std::vector<std::pair<std::uint32_t, std::unique_ptr<Bytes>>> entries;

  ChunkNode* add(std::uint32_t childId);
  void data(std::uint32_t entryId, Bytes bytes);
  void null(std::uint32_t entryId);
};

std::vector<std::uint8_t> serialiseChunkTree(const ChunkNode& root);

}  // namespace tools
