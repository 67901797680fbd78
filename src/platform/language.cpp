/*
 * Keeps the list of available language codes, switches between their text databases and fetches
 * texts by number. init reads the list from the configuration and clears the selection, so it has
 * to run before select can accept a code. Selecting checks the list, then the database file, then
 * asks the text source to switch; lookups go to that same source, which is shared state set from
 * outside, like the file check.
 */
#include "platform/language.h"

#include <cstdio>
#include <cstring>

#include "platform/config.h"
#include "platform/file.h"
#include "platform/filesys.h"
#include "platform/calllog.h"

namespace GUI {

namespace {

LanguageTextSource g_source;
LanguageFileCheck g_fileCheck = nullptr;

// The file system is asked only once it is up; before that every path counts as missing.
bool fileSystemCheck(const char* path) { return FILESYS_initialised() && FILE_exists(path) != 0; }

// Cuts longer codes to CODE_CHARS, so out needs room for CODE_CHARS + 1 characters.
void copyCode(char* out, const char* text, std::size_t length) {
  if (length > static_cast<std::size_t>(Language::CODE_CHARS)) length = Language::CODE_CHARS;
  std::memcpy(out, text, length);
  out[length] = '\0';
}

struct NameEntry {
  const char* code;
  std::int32_t id;
};

constexpr NameEntry kNames[] = {
    {"eng", 10548}, {"fre", 10549}, {"ita", 10550}, {"ger", 10551}, {"spa", 10552},
    {"dut", 10553}, {"swe", 10554}, {"por", 10555}, {"pol", 10556}, {"kor", 10557},
    {"brp", 10558}, {"jpn", 6616},  {"dbg", 6561},  {"lng", -1},
};

}  // namespace

Language* Language::instance() {
  static Language language;
  return &language;
}

// A null source clears the hooks: select then skips the database switch and getText returns empty
// texts.
void Language::setTextSource(const LanguageTextSource* source) { g_source = source ? *source : LanguageTextSource{}; }

void Language::setFileCheck(LanguageFileCheck check) { g_fileCheck = check; }

void Language::init() {
  calllog::record("Language::init");
  current_[0] = '\0';
  count_ = 0;
  // Makes nextCode return null until firstCode has started a walk.
  iterator_ = -1;
  initialised_ = true;
  const char* list = CONFIG_getString("AVAILABLE_LANGS");
  if (!list) return;
  const char* p = list;
  while (*p && count_ < MAX_CODES) {
    const char* comma = std::strchr(p, ',');
    std::size_t length = comma ? static_cast<std::size_t>(comma - p) : std::strlen(p);
    // Empty entries are skipped, so "eng,,fre" gives two codes. Spaces are not trimmed and would
    // become part of a code.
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
  // The position lives in the object, so two walks at once would disturb each other.
  if (iterator_ < 0 || iterator_ >= count_) return nullptr;
  return codes_[iterator_++];
}

bool Language::databasePath(const char* code, char* out, std::size_t capacity) {
  if (!code || !out || capacity == 0) return false;
  const int n = std::snprintf(out, capacity, DATABASE_PATH, code);
  // snprintf returns the length the full path needs, so a value of capacity or more means it was
  // cut.
  return n >= 0 && static_cast<std::size_t>(n) < capacity;
}

bool Language::select(const char* code) {
  calllog::recordf("Language::select %s", code ? code : "(null)");
  if (!code) return false;
  // Selecting the current language again succeeds without touching the file or the text source.
  if (current_[0] && std::strcmp(current_, code) == 0) return true;
  if (!isAvailable(code)) return false;
  // The code becomes current only once its database is in use, so a language
  // whose file is missing is never reported as selected.
  char path[32];
  if (!databasePath(code, path, sizeof path)) return false;
  const LanguageFileCheck exists = g_fileCheck ? g_fileCheck : fileSystemCheck;
  if (!exists(path)) return false;
  // Comes last because it can refuse; on any failure current_ keeps the previous code.
  if (g_source.setLanguage && !g_source.setLanguage(path)) return false;
  copyCode(current_, code, std::strlen(code));
  return true;
}

bool Language::selectIndex(int n) {
  if (n < 0 || n >= count_) return false;
  char code[CODE_CHARS + 1];
  std::memcpy(code, codes_[n], sizeof code);
  return select(code);
}

void Language::setSystemCode(const char* code) { copyCode(systemCode_, code ? code : "", code ? std::strlen(code) : 0); }

bool Language::isOneOf(const char* code, const char* name) { return code && name && std::strcmp(code, name) == 0; }

bool Language::isOneOf(const char* code, const char* name1, const char* name2) {
  return isOneOf(code, name1) || isOneOf(code, name2);
}

System::KovaString Language::getText(std::int32_t id) const {
  System::KovaString text;
  // A failed lookup may have left something in text, so it is emptied again.
  if (g_source.lookupText && !g_source.lookupText(id, &text)) text = System::KovaString();
  return text;
}

const char16_t* Language::getWideText(std::int32_t id) {
  const System::KovaWString wide = getText(id).toWide();
  // Copied as "%s" would print it: up to the first zero unit.
  int n = 0;
  const char16_t* units = wide.c_str();
  // toWide gives zero units for bytes it cannot decode, and the text ends at the first of them.
  // Longer texts are cut to leave room for the terminator.
  while (n < wide.length() && n < WIDE_TEXT_UNITS - 1 && units[n] != 0) {
    wideText_[n] = units[n];
    ++n;
  }
  wideText_[n] = 0;
  // The buffer belongs to the object and the next call overwrites it, so callers must copy what
  // they want to keep.
  return wideText_;
}

std::int32_t Language::languageNameId(const char* code) {
  if (code)
    for (const NameEntry& e : kNames)
      if (std::strcmp(e.code, code) == 0) return e.id;
  return DEFAULT_NAME_ID;
}

System::KovaString Language::languageName(const char* code) const {
  const std::int32_t id = languageNameId(code);
  // The entry "lng" has id -1 and gets this fixed text without a lookup.
  if (id < 0) return System::KovaString("LONG");
  return getText(id);
}

System::KovaString Language::tokenText(int n) {
  char text[16];
  // Values above 32 share one token: 5 gives "$605", 32 gives "$632", and 33 or more gives "$633".
  std::snprintf(text, sizeof text, "$%d", n > 32 ? 633 : 600 + n);
  return System::KovaString(text);
}

}  // namespace GUI
