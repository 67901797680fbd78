// The menus' input script from untrusted text: every line reads or is refused
// with its number; a read script's frames never go back and its steps stay
// within their bounds.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "uihost/inputscript.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<InputScriptStep> steps;
  std::string why;
  const bool ok = INPUTSCRIPT_parse(text, &steps, &why);
  if (!ok && why.find("line ") == std::string::npos) std::abort();
  std::int32_t previous = 0;
  for (const InputScriptStep& s : steps) {
    if (s.frame < previous) std::abort();
    previous = s.frame;
    if (s.kind == InputScriptStep::Key && (s.a < 0 || s.a >= 7)) std::abort();
    if (s.kind == InputScriptStep::Move && (s.a < -4096 || s.a > 4096 || s.b < -4096 || s.b > 4096)) std::abort();
    if (s.text.size() > 1024) std::abort();
  }
  return 0;
}
