// FNTF fonts from disk: the check stays inside the bytes, and on every font
// it passes, random strings (taken from the input's tail) are laid out and
// measured without a read outside the font.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gfx/font.h"
#include "platform/memory.h"
#include "platform/objload.h"
#include "platform/print.h"

namespace {

void placeGlyph(void*, const std::uint8_t* glyph, float, float) {
  // The record handed over lies inside the font: read all of it.
  volatile std::uint8_t sink = 0;
  for (int i = 0; i < 12; ++i) sink = static_cast<std::uint8_t>(sink + glyph[i]);
}
const FONT_Ops kOps{placeGlyph, nullptr, nullptr, nullptr, nullptr};

void quiet(const char*) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static bool ready = [] {
    PRINT_init();
    PRINT_setChannel(PRINT_ALERT, false);
    VEXL::SetReportFunction(quiet);
    FONT_setOps(&kOps);
    return MEM_initDefault() != 0;
  }();
  if (!ready) std::abort();
  // An exact-size copy, so a read past it is caught.
  std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[size ? size : 1]);
  if (size) std::memcpy(buffer.get(), data, size);
  if (!FONT_load(buffer.get(), size)) return 0;
  const std::size_t fontSize = buffer[4] | buffer[5] << 8 | buffer[6] << 16 | static_cast<std::size_t>(buffer[7]) << 24;
  // The bytes behind the font (or its last 64) make the strings.
  const std::size_t from = fontSize < size ? fontSize : (size > 64 ? size - 64 : 0);
  std::string narrow(reinterpret_cast<const char*>(data + from), size - from);
  std::vector<std::uint16_t> wide;
  for (std::size_t i = from; i + 1 < size; i += 2) wide.push_back(static_cast<std::uint16_t>(data[i] | data[i + 1] << 8));
  wide.push_back(0);
  FONT_drawString(buffer.get(), 3, 4, narrow.c_str());
  FONT_drawStringW(buffer.get(), 0, 0, wide.data());
  float l, t, w, h;
  FONT_measureStringW(buffer.get(), wide.data(), &l, &t, &w, &h);
  FONT_release(buffer.get());
  return 0;
}
