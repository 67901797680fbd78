// Replay script files from untrusted bytes: the parser accepts only files
// inside the format (at most 50 scripts of at most 10 conditions, ops 0 to 13,
// cut angles 0 to 63) and never reads past the bytes given.
#include <cstdint>
#include <cstring>
#include <memory>

#include "present/replay_script.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[size ? size : 1]);
  if (size) std::memcpy(copy.get(), data, size);
  auto file = std::make_unique<Pres::ReplayScriptFile>();
  const char* reason = nullptr;
  if (!Pres::REPLAYSCRIPT_parse(copy.get(), size, file.get(), &reason)) return 0;
  if (file->scriptCount < 0 || file->scriptCount > Pres::REPLAYSCRIPT_MAX_SCRIPTS) __builtin_trap();
  for (int i = 0; i < file->scriptCount; ++i) {
    const Pres::ReplayScript& s = file->scripts[i];
    if (s.conditionCount > Pres::REPLAYSCRIPT_MAX_CONDITIONS || s.category > 6) __builtin_trap();
    for (const auto& ins : s.code) {
      if (ins[0] < 0 || ins[0] > Pres::REPLAYSCRIPT_MAX_OP) __builtin_trap();
      if (ins[0] == 6 && (ins[1] < 0 || ins[1] >= Pres::REPLAYSCRIPT_ANGLES)) __builtin_trap();
    }
  }
  for (const auto& name : file->angleNames)
    if (std::memchr(name, 0, sizeof name) == nullptr) __builtin_trap();
  return 0;
}
