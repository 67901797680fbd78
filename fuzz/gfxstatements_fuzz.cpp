// Statement texts of loaded objects, untrusted: the statement parser and the
// geometry-state constructor must stay inside the text, however its names,
// values and separators are mangled, and give back every block they take.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "gfx/geoprimstate.h"
#include "gfx/tar.h"
#include "platform/objload.h"

namespace {

void* heapAlloc(std::size_t size, const char*) { return std::malloc(size); }
void heapFree(void* block, std::size_t) { std::free(block); }
void quiet(const char*) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  VEXL::SetAllocFunction(heapAlloc);
  VEXL::SetFreeFunction(heapFree);
  VEXL::SetReportFunction(quiet);
  // Exactly the text and its end: a read past it is caught.
  char* text = static_cast<char*>(std::malloc(size + 1));
  if (!text) return 0;
  if (size) std::memcpy(text, data, size);
  text[size] = '\0';

  VEXL::TARStatements spec;
  if (VEXL::TAR_parseSpec(text, &spec)) {
    std::size_t total = 0;
    for (std::uint32_t i = 0; i < spec.count; ++i) {
      const VEXL::SpecStatement& s = spec.statements[i];
      total += std::strlen(s.name);
      for (std::uint32_t v = 0; v < s.valueCount; ++v) total += std::strlen(s.values[v]);
    }
    if (total > size) std::abort();
    VEXL::GeoPrimState state;
    for (std::uint32_t i = 0; i < spec.count; ++i) VEXL::GeoPrimState::SetByName(&state, spec.statements[i]);
    VEXL::TAR_freeSpec(&spec);
  }
  std::uint8_t flag = 0;
  VEXL::GeoPrimState::Destroy(VEXL::GeoPrimState::CreateFromText(text, nullptr, &flag));
  std::free(text);
  return 0;
}
