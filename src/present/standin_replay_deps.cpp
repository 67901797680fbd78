// Stand-in bodies (see the header): the sketch pad keeps its calls.
#include "present/standin_replay_deps.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/calllog.h"

namespace {
// Grows with each kept call until SKETCHPAD_standinReset; SKETCHPAD_clear adds an entry and does
// not empty it.
std::vector<std::string> g_calls;
// The attribute makes the compiler check the arguments against the format string.
void keep(const char* format, ...) __attribute__((format(printf, 1, 2)));
void keep(const char* format, ...) {
  char text[160];
  va_list args;
  va_start(args, format);
  // Text beyond 159 characters is cut, and the terminator is still written.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  g_calls.emplace_back(text);
  calllog::recordf("SKETCHPAD %s", text);
}
}  // namespace

void SKETCHPAD_clear() { keep("clear"); }
void SKETCHPAD_update(std::int32_t) {}
// Coordinates are kept rounded to whole numbers: x 12.6 is listed as 13.
void SKETCHPAD_addRing(float x, float z, std::int32_t duration) { keep("ring %.0f %.0f %d", x, z, duration); }
void SKETCHPAD_addArrow(std::int32_t kind, std::int32_t variant, float x1, float z1, float x2, float z2,
                        std::int32_t duration) {
  keep("arrow %d %d %.0f %.0f %.0f %.0f %d", kind, variant, x1, z1, x2, z2, duration);
}
void SKETCHPAD_addLine(float x1, float z1, float x2, float z2, std::int32_t duration) {
  keep("line %.0f %.0f %.0f %.0f %d", x1, z1, x2, z2, duration);
}
// This is the live list, so a later sketch call can move its strings; copy what must outlast it.
const std::vector<std::string>& SKETCHPAD_standinCalls() { return g_calls; }
void SKETCHPAD_standinReset() { g_calls.clear(); }

