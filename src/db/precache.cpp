/*
 * Hands out storage for texts from one static arena shared by the objects, first come first
 * served, with the heap as second choice.
 */
#include "db/precache.h"

#include <cstring>

#include "platform/memory.h"

namespace System {

namespace {
alignas(16) char g_arena[KovaBackEndPreCacheString::ARENA_SIZE];
int g_fill = 0;
}  // namespace

KovaBackEndPreCacheString::KovaBackEndPreCacheString() : text_(inline_) {}

KovaBackEndPreCacheString::~KovaBackEndPreCacheString() { clear(); }

bool KovaBackEndPreCacheString::inArena() const {
  return text_ >= g_arena && text_ < g_arena + ARENA_SIZE;
}

void KovaBackEndPreCacheString::clear() {
  // The address alone tells where the bytes came from, so the arena has to be ruled out before the
  // free.
  if (text_ != inline_ && !inArena()) MEM_free(text_);
  text_ = inline_;
  inline_[0] = 0;
  length_ = 0;
  capacity_ = 0;
}

bool KovaBackEndPreCacheString::assign(const char* bytes, int length) {
  clear();
  if (!bytes || length <= 0) return true;
  char* storage;
  // With 7160 bytes used, a text of length 7 just fits into the last 8 bytes, while one of length
  // 8 goes to the heap.
  if (length + 1 <= ARENA_SIZE - g_fill) {
    storage = g_arena + g_fill;
    g_fill += length + 1;
  } else {
    storage = static_cast<char*>(MEM_alloc(TAG, length + 1, HEAP_FLAGS));
    if (!storage) return false;
  }
  std::memcpy(storage, bytes, static_cast<std::size_t>(length));
  storage[length] = 0;
  text_ = storage;
  length_ = length;
  capacity_ = length;
  return true;
}

void KovaBackEndPreCacheString::resetArena() { g_fill = 0; }

int KovaBackEndPreCacheString::arenaUsed() { return g_fill; }

}  // namespace System
