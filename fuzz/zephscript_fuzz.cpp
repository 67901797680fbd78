// A scripted page's lines, each read and handed to the game's automation
// object (outside any session, so Play and Quit change nothing).
#include <cstddef>
#include <cstdint>

#include "online/browser/febrowser.h"
#include "online/browser/zephscript.h"
#include "platform/memory.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static bool ready = [] {
    if (!HEAP_get(0)) MEM_initDefault();
    return true;
  }();
  if (!ready) return 0;
  auto* object = new Browser::CFEBGameInterface();
  const char* text = reinterpret_cast<const char*>(data);
  std::size_t start = 0;
  for (std::size_t i = 0; i <= size; ++i) {
    if (i < size && data[i] != '\n') continue;
    ZephCall call;
    if (ZEPHSCRIPT_parseLine(text + start, i - start, &call) == ZephLine::Call) ZEPHSCRIPT_apply(*object, call);
    start = i + 1;
  }
  object->release();
  return 0;
}
