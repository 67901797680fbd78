// One heap block of T per thread, reached by a plain pointer.
//
// Thread-local storage is carved out of every thread's stack, and threads that
// libraries start (the sound device's) get small stacks, so large per-thread
// caches live on the heap. A thread_local with a destructor is tested for its
// registration on every access; these blocks are asked millions of times a
// match, so the fast path reads a trivial thread_local pointer and only the
// first ask of a thread goes out of line. The block is value-initialised
// (zeros) and freed when its thread ends, and the pointer is cleared then.
// Tag tells apart blocks of one type.
#pragma once

#include <memory>

namespace platform_detail {

template <class T, int Tag>
[[gnu::noinline]] T* makeThreadBlock(T** fast) {
  struct Block {
    std::unique_ptr<T> value;
    T** fast = nullptr;
    ~Block() {
      if (fast) *fast = nullptr;
    }
  };
  thread_local Block t_block;
  if (!t_block.value) t_block.value = std::make_unique<T>();
  t_block.fast = fast;
  *fast = t_block.value.get();
  return *fast;
}

}  // namespace platform_detail

template <class T, int Tag = 0>
inline T* threadBlock() {
  thread_local T* t_fast = nullptr;
  if (t_fast) [[likely]]
    return t_fast;
  return platform_detail::makeThreadBlock<T, Tag>(&t_fast);
}
