// Texts pre-cached for the match: a static arena of 7168 bytes with a fill
// pointer. A non-empty text takes length + 1 bytes from the arena, or a tagged
// heap block (flags 256) when the arena cannot hold it. Arena storage is never
// freed one text at a time: resetArena starts the arena over, and emptying a
// text frees only storage that lies outside the arena.
#pragma once

#include <cstdint>

namespace System {

class KovaBackEndPreCacheString {
 public:
  static constexpr int ARENA_SIZE = 7168;
  static constexpr const char* TAG = "System::KovaBackEndPreCacheString";
  static constexpr std::uint32_t HEAP_FLAGS = 0x100;

  KovaBackEndPreCacheString();
  ~KovaBackEndPreCacheString();
  KovaBackEndPreCacheString(const KovaBackEndPreCacheString&) = delete;
  KovaBackEndPreCacheString& operator=(const KovaBackEndPreCacheString&) = delete;

  // Stores a copy of the bytes; false (and the text left empty) when no
  // storage can be had.
  bool assign(const char* bytes, int length);
  // Empties the text, freeing storage outside the arena.
  void clear();
  int length() const { return length_; }
  const char* c_str() const { return text_; }
  bool inArena() const;

  // Moves the fill pointer back to the arena's start; texts still in the
  // arena must have been emptied first.
  static void resetArena();
  static int arenaUsed();

 private:
  std::int32_t length_ = 0;
  std::int32_t capacity_ = 0;
  char inline_[4] = {};
  char* text_;
};

}  // namespace System
