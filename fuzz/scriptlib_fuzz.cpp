// The cut-scene script library from untrusted files: whatever the bytes, the
// parse reads inside the image, every script it keeps expands inside its
// record and the work buffer, and every evaluation gives at most 32 items
// naming strings of the table.
#include <cstdint>
#include <cstring>
#include <memory>

#include "present/cutscene_library.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[size ? size : 1]);
  if (size) std::memcpy(copy.get(), data, size);
  if (!Pres::ScriptLibrary::Parse(copy.get(), size)) return 0;
  Pres::ScriptContext contexts[2];
  contexts[1].night = true;
  contexts[1].hasFocus = true;
  contexts[1].focusSide = 1;
  contexts[1].focusStar = 3;
  contexts[1].manOfMatchOnPitch = true;
  contexts[1].stadium = 5;
  for (int i = 0; i < Pres::ScriptLibrary::count(); ++i) {
    Pres::ScriptTree* t = Pres::ScriptLibrary::get(i)->expand();
    if (!t) __builtin_trap();  // a kept script always expands
    for (const Pres::ScriptContext& c : contexts) {
      t->evaluate(c);
      if (t->playCount < 0 || t->playCount > Pres::SCRIPT_PLAY_LIST) __builtin_trap();
      for (int k = 0; k < t->playCount; ++k)
        if (t->playList[k].type == 1 && !Pres::ScriptLibrary::string(t->playList[k].a)) __builtin_trap();
    }
  }
  Pres::ScriptLibrary::Shutdown();
  return 0;
}
