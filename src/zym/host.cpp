/*
 * Holds the process's one callback block and wraps its memory, fatal and print slots so that an
 * empty slot is skipped, not called.
 */
#include "zym/host.h"

#include <cstdarg>
#include <cstdio>

ZymHostCallbacks g_zymHost = {};
std::int32_t g_zymInitialised = 0;

namespace zym {

void* hostAlloc(std::uint32_t size) { return g_zymHost.alloc ? g_zymHost.alloc(size) : nullptr; }

void hostFree(void* block, std::uint32_t size) {
  if (!block) return;
  if (g_zymHost.freeSized)
    g_zymHost.freeSized(block, size);
  else if (g_zymHost.free)
    g_zymHost.free(block);
}

void hostFreeUnsized(void* block) {
  if (block && g_zymHost.free) g_zymHost.free(block);
}

void hostFatal(const char* message, const char* source, int line) {
  if (g_zymHost.fatal) g_zymHost.fatal(message, source, line);
}

void hostPrint(const char* format, ...) {
  if (!g_zymHost.print) return;
  // A longer message is cut to 1023 bytes plus the closing zero.
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // Passing the finished text through "%s" keeps a percent sign in it from being read as a format.
  g_zymHost.print("%s", text);
}

}  // namespace zym
