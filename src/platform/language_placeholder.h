// A stand-in for the language text tables, until they exist: the available
// codes come from AVAILABLE_LANGS and a code can be made current, but there
// are no texts (every lookup gives null).
#pragma once

#include <cstdint>

namespace GUI {

class Language {
 public:
  static constexpr int MAX_CODES = 32;
  static constexpr int CODE_CHARS = 7;

  static Language* instance();

  // Clears the current code and reads AVAILABLE_LANGS (comma-separated; empty
  // items are skipped, codes are cut to 7 characters, at most 32 are kept).
  void init();
  bool isInitialised() const { return initialised_; }
  bool isAvailable(const char* code) const;
  const char* firstCode();
  const char* nextCode();
  // Makes an available code current; false when it is not available.
  bool select(const char* code);
  // The current code, or null when no language is current.
  const char* current() const { return current_[0] ? current_ : nullptr; }
  const char* currentCode() const { return current_; }
  // The code of the user's language; "eng" until the locale code provides one.
  const char* systemCode() const { return systemCode_; }
  void setSystemCode(const char* code);
  // The 16-bit text of a text id; null (no text tables yet).
  const char16_t* getWideText(std::int32_t id) const;

 private:
  bool initialised_ = false;
  char codes_[MAX_CODES][CODE_CHARS + 1] = {};
  char current_[CODE_CHARS + 1] = {};
  char systemCode_[CODE_CHARS + 1] = "eng";
  int count_ = 0;
  int iterator_ = -1;
};

}  // namespace GUI
