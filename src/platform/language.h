// The language text tables: which languages the installation offers, which
// one is current, and the localized texts by text id.
//
// The texts live in one language database per language,
// "data\cmn\fe\<code>.db". The database library answers for them; this library
// does not link it, so it reaches the database through a text source that the
// program installs (LanguageTextSource). Without a source a language can still
// be selected (its file must exist) and every lookup gives empty text.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/kstring.h"

namespace GUI {

// The database's side of the texts. setLanguage switches the language database
// to the file at path (false when it cannot); lookupText stores the text of an
// id in out (empty when the id is unknown) and says whether it found one.
struct LanguageTextSource {
  bool (*setLanguage)(const char* path) = nullptr;
  bool (*lookupText)(std::int32_t id, System::KovaString* out) = nullptr;
};

// Whether a file exists, found the way the game finds its data files.
using LanguageFileCheck = bool (*)(const char* path);

class Language {
 public:
  static constexpr int MAX_CODES = 32;
  static constexpr int CODE_CHARS = 7;
  // Units of the buffer that getWideText fills, its terminator included.
  static constexpr int WIDE_TEXT_UNITS = 1024;
  static constexpr const char* DATABASE_PATH = "data\\cmn\\fe\\%s.db";
  // The text id that names a code without an entry of its own.
  static constexpr std::int32_t DEFAULT_NAME_ID = 10548;

  static Language* instance();
  virtual ~Language() = default;

  // Installs the text source (copied; null removes it). Lookups of a source
  // whose lookupText is null give empty text.
  static void setTextSource(const LanguageTextSource* source);
  // Installs the file check select uses (null: the file system's own check of
  // the path as given, false while the file system is down).
  static void setFileCheck(LanguageFileCheck check);

  // Clears the current code and reads AVAILABLE_LANGS: comma-separated; empty
  // items are skipped, codes are cut to 7 characters, at most 32 are kept.
  void init();
  bool isInitialised() const { return initialised_; }
  bool isAvailable(const char* code) const;
  const char* firstCode();
  const char* nextCode();
  int codeCount() const { return count_; }

  // Makes an available code current and switches the language database to its
  // file. True at once for the current code. False for a code that is not
  // available, and false when its database file is missing or refused; then
  // the previous code and database stay current.
  bool select(const char* code);
  // select of the n-th available code (from 0); false when n is out of range.
  bool selectIndex(int n);
  // The current code, or null when no language is current.
  const char* current() const { return current_[0] ? current_ : nullptr; }
  const char* currentCode() const { return current_; }
  // The code of the user's language; "eng" until the locale code provides one.
  const char* systemCode() const { return systemCode_; }
  void setSystemCode(const char* code);

  static bool isOneOf(const char* code, const char* name);
  static bool isOneOf(const char* code, const char* name1, const char* name2);

  // The localized text of an id (empty when unknown or without a source).
  System::KovaString getText(std::int32_t id) const;
  // The same as 16-bit text in one buffer of the language object, which the
  // next call overwrites; a text too long for it is cut.
  const char16_t* getWideText(std::int32_t id);
  // The localized name of a language code.
  System::KovaString languageName(const char* code) const;
  // The text id of a code's name; -1 for "lng", whose name is the literal "LONG".
  static std::int32_t languageNameId(const char* code);
  // The text id reference of position n: "$" and 600 + n, "$633" above 32.
  static System::KovaString tokenText(int n);
  // The database file of a code: "data\cmn\fe\<code>.db"; false when it does
  // not fit.
  static bool databasePath(const char* code, char* out, std::size_t capacity);

 private:
  Language() = default;

  bool initialised_ = false;
  char codes_[MAX_CODES][CODE_CHARS + 1] = {};
  char current_[CODE_CHARS + 1] = {};
  char systemCode_[CODE_CHARS + 1] = "eng";
  int count_ = 0;
  int iterator_ = -1;
  char16_t wideText_[WIDE_TEXT_UNITS] = {};
};

}  // namespace GUI
