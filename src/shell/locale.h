// Locale and language detection.
//
// The user's language and region come from the POSIX locale: the first of
// LC_ALL, LC_MESSAGES and LANG that is set and non-empty (the order the C
// library itself uses for messages). Its language and territory are mapped to a
// language id (primary id in bits 0-9, sub-language above) and a locale id, the
// numbers the language tables and the regional checks work with. The locale
// text is the locale id as "%08x", e.g. "00000409" for en_US.
//
// The text language is chosen at front-end start (user's language when the game
// has it, else the stored option, else the first available one) and kept in
// OPTIONS/TEXT_LANGUAGE; the regional keys decide the video encoding, the title
// mode, the link feature in North America and the special kits in Belgium.
#pragma once

#include <cstdint>

namespace System {

// What a locale name such as "fr_FR.UTF-8" maps to.
struct LocaleInfo {
  std::uint16_t languageId;  // 0 when the language is not known
  std::uint32_t localeId;    // 0 when the region is not known
};

// Maps a locale name (language[_territory][.codeset][@modifier]). A known
// language without a territory takes its default region; a known language with
// an unknown territory keeps its language id but has no locale id. "C",
// "POSIX", null, empty and unknown languages give {0, 0}.
LocaleInfo mapLocaleName(const char* name);
// The locale name the environment gives (LC_ALL, LC_MESSAGES, LANG: the first
// that is set and non-empty); null when none is.
const char* localeName();

// The language-code tables. The user table sees primary and sub-language; the
// system table the primary id only and knows fewer languages (no Polish).
const char* userLanguageCodeFor(std::uint16_t languageId);
const char* systemLanguageCodeFor(std::uint16_t languageId);

// The code of the user's language; null when the game does not list it.
const char* userLanguageCode();
// The code of the system's language (primary id only); null when not listed.
const char* systemLanguageCode();
// The locale text ("%08x" of the locale id); null when the locale is not known.
// The text lives in a static buffer that the next call overwrites.
const char* localeText();
// True for the locale texts of the United States, English Canada, French
// Canada and Mexico.
bool isNorthAmerica();
// VIDEO_ENCODE, TITLE_MODE and (in North America) TRELIS_ENABLED.
void setRegionalKeys();
// SPECIAL_BELGIUM_KITS: 1 in French or Dutch Belgium, else 0.
void setBelgiumKits();
// Chooses OPTIONS/TEXT_LANGUAGE and sets the regional keys.
void chooseTextLanguage();
// Sets the missing language defaults, creates the database's small-object pool
// and re-initialises the language tables when needed; true when a language is
// current.
bool ensureLanguageDefaults();

}  // namespace System
