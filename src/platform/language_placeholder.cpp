/*
 * Keeps a fixed table of language codes read from the configuration, and one current code chosen
 * from it. Until init has filled the table, every selection fails. Enumeration uses a single
 * cursor in the shared instance, so a second walk restarts the first.
 */
#include "platform/language_placeholder.h"

#include <cstring>

#include "platform/config.h"
#include "shell/calllog.h"

namespace GUI {

namespace {
void copyCode(char* out, const char* text, std::size_t length) {
  if (length > static_cast<std::size_t>(Language::CODE_CHARS)) length = Language::CODE_CHARS;
  std::memcpy(out, text, length);
  out[length] = '\0';
}
}  // namespace

Language* Language::instance() {
  static Language language;
  return &language;
}

void Language::init() {
  calllog::record("Language::init");
  current_[0] = '\0';
  count_ = 0;
  iterator_ = -1;
  initialised_ = true;
  const char* list = CONFIG_getString("AVAILABLE_LANGS");
  if (!list) return;
  const char* p = list;
  while (*p && count_ < MAX_CODES) {
    const char* comma = std::strchr(p, ',');
    // For "eng,,fra" the lengths are 3, 0 and 3, so two codes are stored.
    std::size_t length = comma ? static_cast<std::size_t>(comma - p) : std::strlen(p);
    if (length > 0) copyCode(codes_[count_++], p, length);
    if (!comma) break;
    p = comma + 1;
  }
}

bool Language::isAvailable(const char* code) const {
  if (!code) return false;
  for (int i = 0; i < count_; ++i)
    if (std::strcmp(codes_[i], code) == 0) return true;
  return false;
}

const char* Language::firstCode() {
  iterator_ = 0;
  return nextCode();
}

const char* Language::nextCode() {
  // Gives null before firstCode, as init leaves the cursor at -1, and after the last code.
  if (iterator_ < 0 || iterator_ >= count_) return nullptr;
  return codes_[iterator_++];
}

bool Language::select(const char* code) {
  calllog::recordf("Language::select %s", code ? code : "(null)");
  if (!code) return false;
  // An empty code never counts as current; it goes on to the table, which holds no empty entries.
  if (std::strcmp(current_, code) == 0 && current_[0]) return true;
  if (!isAvailable(code)) return false;
  copyCode(current_, code, std::strlen(code));
  return true;
}

void Language::setSystemCode(const char* code) { copyCode(systemCode_, code ? code : "", code ? std::strlen(code) : 0); }

const char16_t* Language::getWideText(std::int32_t) const { return nullptr; }

}  // namespace GUI
