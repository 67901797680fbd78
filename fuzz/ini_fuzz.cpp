// The configuration sources over arbitrary text: the .ini scanner and value
// parser, then the command line over the same bytes cut at line ends. Every key
// that results is read back and formatted. The first byte chooses a prefix.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/config.h"
#include "platform/print.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = [] {
    PRINT_init();
    PRINT_setChannel(PRINT_ALERT, false);
    return true;
  }();
  (void)quiet;
  if (size > 1 << 20) return 0;
  // A fresh store for every input, so that each input replays on its own.
  CONFIG_destroy();
  if (!CONFIG_create()) std::abort();

  const char* text = reinterpret_cast<const char*>(data);
  const char* prefix = size > 0 && (data[0] & 1) ? "PRE" : nullptr;
  int count = CONFIG_parseIni(text, size, prefix);
  if (count < 0) std::abort();

  std::vector<std::string> lines(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (text[i] == '\n')
      lines.emplace_back();
    else
      lines.back() += text[i];
  }
  std::vector<const char*> argv;
  for (const auto& l : lines) argv.push_back(l.c_str());
  CONFIG_applyCommandLine(static_cast<int>(argv.size()), argv.data(), prefix);

  char out[300];
  CONFIG_KeyIterator it("*");
  while (const char* key = it.next()) {
    if (!CONFIG_exists(key)) std::abort();  // every key the walk gives can be read
    CONFIG_formatValue(key, out, sizeof out);
    CONFIG_getInt(key);
    CONFIG_getFloat(key);
  }
  return 0;
}
