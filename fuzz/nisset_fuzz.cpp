// The settings members (".set") of the shot archives from untrusted bytes:
// the parser reads only inside the member and stores at most the values asked.
#include <cstdint>
#include <cstring>
#include <memory>

#include "present/cutscene_engine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::unique_ptr<char[]> copy(new char[size ? size : 1]);
  if (size) std::memcpy(copy.get(), data, size);
  float values[41];
  values[40] = 12345.0f;  // a guard past the 40 asked for
  const int n = NIS_parseSettings(copy.get(), size, values, 40);
  if (n < 0 || n > 40 || values[40] != 12345.0f) __builtin_trap();
  return 0;
}
