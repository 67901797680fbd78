// Relocatable objects from untrusted bytes: loading, resolving, enumerating and
// unloading must stay inside the image, destroy exactly what was constructed
// and release every runtime allocation.
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/objload.h"
#include "port/addr32.h"

namespace {

// Unit of the guard: body_ is rounded up to it so that the protected page starts exactly where the
// copy ends.
constexpr std::size_t kPage = 4096;

// A copy of the bytes in low memory that ends right before an inaccessible
// page, so that a read past the image faults.
class GuardedImage {
 public:
  // The copy is pushed to the end of the rounded area. With 5000 bytes, body_ is 8192 and image_
  // is base_ + 3192, so the byte after the last one is the first of the guard page. An empty input
  // still gets one page, and image_ then points at the guard itself.
  GuardedImage(const std::uint8_t* data, std::size_t size) {
    body_ = (size + kPage - 1) / kPage * kPage;
    if (body_ == 0) body_ = kPage;
    base_ = static_cast<std::uint8_t*>(port::lowAlloc(body_ + kPage));
    if (!base_) std::abort();
    mprotect(base_ + body_, kPage, PROT_NONE);
    image_ = base_ + body_ - size;
    if (size) std::memcpy(image_, data, size);
  }
  ~GuardedImage() { port::lowFree(base_, body_ + kPage); }
  std::uint8_t* image() const { return image_; }

 private:
  std::uint8_t* base_;
  std::size_t body_;
  std::uint8_t* image_;
};

void* heapAlloc(std::size_t size, const char*) { return std::malloc(size); }
void heapFree(void* block, std::size_t) { std::free(block); }
void quiet(const char*) {}

// Counted by the callbacks below, cleared for each input and compared in pairs at its end.
int g_constructed = 0;
int g_destroyed = 0;
int g_allocated = 0;
int g_released = 0;
std::uint8_t* g_lowBlock = nullptr;

void construct(void* address, DynamicLoader* loader, const char* name) {
  if (!address || !loader || !name) std::abort();
  (void)std::strlen(name);
  ++g_constructed;
}
void destroy(void*) { ++g_destroyed; }

// Hands out the same block and size each time, so that runtimeRelease can check that both come
// back unchanged. Nothing is really allocated; only the counts must balance.
void* runtimeAlloc(const char* name, DynamicLoader*, std::uint32_t* size, bool* ok, const char* fullName) {
  (void)std::strlen(name);
  (void)std::strlen(fullName);
  *size = 64;
  *ok = true;
  ++g_allocated;
  return g_lowBlock;
}
void runtimeRelease(void* pointer, std::uint32_t size) {
  if (pointer != g_lowBlock || size != 64) std::abort();
  ++g_released;
}

// Finds only names that start with 'c', so the input's own symbol names decide which outcome the
// loader meets. An empty name is not found.
void* knowsSome(const char* name, const char* qualifier, bool* found) {
  (void)std::strlen(qualifier);
  *found = name[0] == 'c';
  return g_lowBlock;
}

void enumerate(const DynamicLoader& loader) {
  for (std::uint32_t i = 0; i < loader.SymbolCount(); ++i) {
    DynamicSymbol s;
    if (!loader.SymbolAt(i, &s)) std::abort();
    (void)std::strlen(s.name);
    (void)std::strlen(s.qualifier);
    void* address = nullptr;
    // The results of both lookups are ignored, since a name may well have no address.
    loader.GetAddr(s.name, s.qualifier, &address);
    dlsym(loader.Record(), s.name);
  }
  std::uint32_t index = 0;
  DynamicSymbol s;
  while (loader.FindSymbol("RenderMethod", &index, &s)) {
    if (std::strcmp(s.qualifier, "RenderMethod") != 0) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static bool ready = [] {
    VEXL::SetAllocFunction(heapAlloc);
    VEXL::SetFreeFunction(heapFree);
    VEXL::SetReportFunction(quiet);
    g_lowBlock = static_cast<std::uint8_t*>(port::lowAlloc(kPage));
    VEXL::SymbolPool::AddConstructor(VEXL::ConstructorPair(), "RenderMethod", construct, destroy);
    VEXL::SymbolPool::AddConstructor(VEXL::ConstructorPair(), "Model", construct, destroy);
    VEXL::SymbolPool::AddConstructor(VEXL::RuntimeAllocatorPair(), "Buffer", runtimeAlloc, runtimeRelease);
    // Needs g_lowBlock, so the block is allocated earlier in this initialiser.
    VEXL::SymbolPool::AddGlobal("global", g_lowBlock + 8);
    return true;
  }();
  (void)ready;
  if (size > (1u << 20)) return 0;
  g_constructed = g_destroyed = g_allocated = g_released = 0;

  {
    GuardedImage first(data, size);
    DynamicLoader a;
    a.Load(first.image(), static_cast<std::uint32_t>(size), knowsSome);
    enumerate(a);

    // The same bytes once more in two blocks (split where the section headers
    // begin, when that lies in the image), resolved later and against the
    // first object.
    std::size_t split = size / 2;
    // Bytes 32 to 35 are read low byte first. In a 2000-byte input, 00 02 00 00 gives 512 and
    // splits it into 512 and 1488; a value of 40 or 3000 is out of range and leaves the split at
    // 1000.
    if (size >= 52) {
      std::uint32_t headers = data[32] | data[33] << 8 | data[34] << 16 | static_cast<std::uint32_t>(data[35]) << 24;
      if (headers >= 52 && headers <= size) split = headers;
    }
    // Each part has its own guard page, so a read running off the head faults instead of reaching
    // the tail.
    GuardedImage head(data, split), tail(data + split, size - split);
    DynamicLoader b;
    if (b.LoadSplit(head.image(), static_cast<std::uint32_t>(split), tail.image(),
                    static_cast<std::uint32_t>(size - split), true)) {
      enumerate(b);
      b.Resolve();
      enumerate(b);
    }
    // Runs even when LoadSplit refused the bytes. b goes before a, which it may have been resolved
    // against, and both go while their images still exist.
    b.Unload();
    a.Unload();
    if (a.Loaded() || b.Loaded() || a.SymbolCount() != 0) std::abort();
  }
  // Compared after the block closes, when the loaders' destructors have run too.
  if (g_constructed != g_destroyed || g_allocated != g_released) std::abort();
  return 0;
}
