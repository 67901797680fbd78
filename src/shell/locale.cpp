/*
 * Turns the environment's locale name into a language id and a locale id, and writes the config
 * keys that depend on them. Data runs one way: localeName picks the name, mapLocaleName looks it
 * up in kLocales, and the code tables or localeText turn the ids into the text that callers
 * compare or store. The ids are not cached, so the lookups that take no argument read the
 * environment again on each call. chooseTextLanguage builds on them to settle the text language
 * and the regional keys. ensureLanguageDefaults fills in missing config keys and brings the
 * language tables up if they have no current language.
 */
#include "shell/locale.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "db/dballoc.h"
#include "platform/config.h"
#include "platform/language.h"

namespace System {

namespace {

// Primary language ids.
constexpr std::uint16_t LANG_ENGLISH = 9;
constexpr std::uint16_t LANG_FRENCH = 12;
constexpr std::uint16_t LANG_GERMAN = 7;
constexpr std::uint16_t LANG_ITALIAN = 16;
constexpr std::uint16_t LANG_SPANISH = 10;
constexpr std::uint16_t LANG_SWEDISH = 29;
constexpr std::uint16_t LANG_DUTCH = 19;
constexpr std::uint16_t LANG_PORTUGUESE = 22;
constexpr std::uint16_t LANG_GREEK = 8;
constexpr std::uint16_t LANG_HEBREW = 13;
constexpr std::uint16_t LANG_JAPANESE = 17;
constexpr std::uint16_t LANG_KOREAN = 18;
constexpr std::uint16_t LANG_POLISH = 21;

// A locale id whose sort bits are zero: its low 16 bits are the language id
// (sub-language << 10 | primary).
constexpr std::uint32_t makeLocale(std::uint16_t sub, std::uint16_t primary) {
  // The primary id must fit in ten bits, or it would run into the sub-language. For French in
  // Belgium, 2 << 10 gives 0x0800, and or-ing in 12 gives 0x080c.
  return static_cast<std::uint32_t>(sub) << 10 | primary;
}

// Locale names to locale ids. The row without a territory is the language's
// default region and comes first among the language's rows.
struct LocaleRow {
  const char* language;   // ISO 639 code
  const char* territory;  // ISO 3166 code; null for the language's default
  std::uint32_t localeId;
};

// mapLocaleName scans these rows from the top and returns at the first full match. A new language
// needs its row with a null territory, since a name without a territory, or with one not listed,
// gets its language id from that row alone. "iw" is the older code for Hebrew and repeats the ids
// of "he".
constexpr LocaleRow kLocales[] = {
    {"en", nullptr, makeLocale(1, LANG_ENGLISH)},
    {"en", "US", makeLocale(1, LANG_ENGLISH)},   // 0409
    {"en", "GB", makeLocale(2, LANG_ENGLISH)},   // 0809
    {"en", "AU", makeLocale(3, LANG_ENGLISH)},   // 0c09
    {"en", "CA", makeLocale(4, LANG_ENGLISH)},   // 1009
    {"en", "NZ", makeLocale(5, LANG_ENGLISH)},   // 1409
    {"en", "IE", makeLocale(6, LANG_ENGLISH)},   // 1809
    {"en", "ZA", makeLocale(7, LANG_ENGLISH)},   // 1c09
    {"en", "JM", makeLocale(8, LANG_ENGLISH)},   // 2009
    {"en", "BZ", makeLocale(10, LANG_ENGLISH)},  // 2809
    {"en", "TT", makeLocale(11, LANG_ENGLISH)},  // 2c09
    {"en", "ZW", makeLocale(12, LANG_ENGLISH)},  // 3009
    {"en", "PH", makeLocale(13, LANG_ENGLISH)},  // 3409
    {"en", "IN", makeLocale(16, LANG_ENGLISH)},  // 4009
    {"en", "MY", makeLocale(17, LANG_ENGLISH)},  // 4409
    {"en", "SG", makeLocale(18, LANG_ENGLISH)},  // 4809

    {"fr", nullptr, makeLocale(1, LANG_FRENCH)},
    {"fr", "FR", makeLocale(1, LANG_FRENCH)},  // 040c
    {"fr", "BE", makeLocale(2, LANG_FRENCH)},  // 080c
    {"fr", "CA", makeLocale(3, LANG_FRENCH)},  // 0c0c
    {"fr", "CH", makeLocale(4, LANG_FRENCH)},  // 100c
    {"fr", "LU", makeLocale(5, LANG_FRENCH)},  // 140c
    {"fr", "MC", makeLocale(6, LANG_FRENCH)},  // 180c

    {"de", nullptr, makeLocale(1, LANG_GERMAN)},
    {"de", "DE", makeLocale(1, LANG_GERMAN)},  // 0407
    {"de", "CH", makeLocale(2, LANG_GERMAN)},  // 0807
    {"de", "AT", makeLocale(3, LANG_GERMAN)},  // 0c07
    {"de", "LU", makeLocale(4, LANG_GERMAN)},  // 1007
    {"de", "LI", makeLocale(5, LANG_GERMAN)},  // 1407

    {"it", nullptr, makeLocale(1, LANG_ITALIAN)},
    {"it", "IT", makeLocale(1, LANG_ITALIAN)},  // 0410
    {"it", "CH", makeLocale(2, LANG_ITALIAN)},  // 0810

    // Spain takes the modern-sort id.
    {"es", nullptr, makeLocale(3, LANG_SPANISH)},
    {"es", "ES", makeLocale(3, LANG_SPANISH)},   // 0c0a
    {"es", "MX", makeLocale(2, LANG_SPANISH)},   // 080a
    {"es", "GT", makeLocale(4, LANG_SPANISH)},   // 100a
    {"es", "CR", makeLocale(5, LANG_SPANISH)},   // 140a
    {"es", "PA", makeLocale(6, LANG_SPANISH)},   // 180a
    {"es", "DO", makeLocale(7, LANG_SPANISH)},   // 1c0a
    {"es", "VE", makeLocale(8, LANG_SPANISH)},   // 200a
    {"es", "CO", makeLocale(9, LANG_SPANISH)},   // 240a
    {"es", "PE", makeLocale(10, LANG_SPANISH)},  // 280a
    {"es", "AR", makeLocale(11, LANG_SPANISH)},  // 2c0a
    {"es", "EC", makeLocale(12, LANG_SPANISH)},  // 300a
    {"es", "CL", makeLocale(13, LANG_SPANISH)},  // 340a
    {"es", "UY", makeLocale(14, LANG_SPANISH)},  // 380a
    {"es", "PY", makeLocale(15, LANG_SPANISH)},  // 3c0a
    {"es", "BO", makeLocale(16, LANG_SPANISH)},  // 400a
    {"es", "SV", makeLocale(17, LANG_SPANISH)},  // 440a
    {"es", "HN", makeLocale(18, LANG_SPANISH)},  // 480a
    {"es", "NI", makeLocale(19, LANG_SPANISH)},  // 4c0a
    {"es", "PR", makeLocale(20, LANG_SPANISH)},  // 500a
    {"es", "US", makeLocale(21, LANG_SPANISH)},  // 540a

    {"sv", nullptr, makeLocale(1, LANG_SWEDISH)},
    {"sv", "SE", makeLocale(1, LANG_SWEDISH)},  // 041d
    {"sv", "FI", makeLocale(2, LANG_SWEDISH)},  // 081d

    {"nl", nullptr, makeLocale(1, LANG_DUTCH)},
    {"nl", "NL", makeLocale(1, LANG_DUTCH)},  // 0413
    {"nl", "BE", makeLocale(2, LANG_DUTCH)},  // 0813

    // Sub-language 1 of Portuguese is Brazil.
    {"pt", nullptr, makeLocale(1, LANG_PORTUGUESE)},
    {"pt", "BR", makeLocale(1, LANG_PORTUGUESE)},  // 0416
    {"pt", "PT", makeLocale(2, LANG_PORTUGUESE)},  // 0816

    {"el", nullptr, makeLocale(1, LANG_GREEK)},
    {"el", "GR", makeLocale(1, LANG_GREEK)},  // 0408

    {"he", nullptr, makeLocale(1, LANG_HEBREW)},
    {"he", "IL", makeLocale(1, LANG_HEBREW)},  // 040d
    {"iw", nullptr, makeLocale(1, LANG_HEBREW)},
    {"iw", "IL", makeLocale(1, LANG_HEBREW)},

    {"ja", nullptr, makeLocale(1, LANG_JAPANESE)},
    {"ja", "JP", makeLocale(1, LANG_JAPANESE)},  // 0411

    {"ko", nullptr, makeLocale(1, LANG_KOREAN)},
    {"ko", "KR", makeLocale(1, LANG_KOREAN)},  // 0412

    {"pl", nullptr, makeLocale(1, LANG_POLISH)},
    {"pl", "PL", makeLocale(1, LANG_POLISH)},  // 0415
};

// The user's language: searched in order; sub-language -1 matches any.
struct UserLanguageRow {
  std::uint16_t primary;
  std::int32_t sub;
  const char* code;
};

// The first matching row wins, so a row for one sub-language has to stand before the row with -1
// for the same language. Australian English (sub-language 3) passes the first two rows and is
// caught by the later English row with -1.
constexpr UserLanguageRow kUserLanguages[] = {
    {LANG_ENGLISH, 2, "eng"},     {LANG_ENGLISH, 1, "eng"},  {LANG_FRENCH, -1, "fre"},  {LANG_GERMAN, -1, "ger"},
    {LANG_ITALIAN, -1, "ita"},    {LANG_SPANISH, -1, "spa"}, {LANG_SWEDISH, -1, "swe"}, {LANG_DUTCH, -1, "dut"},
    {LANG_PORTUGUESE, -1, "por"}, {LANG_GREEK, -1, "grk"},   {LANG_HEBREW, -1, "heb"},  {LANG_JAPANESE, -1, "jpn"},
    {LANG_KOREAN, -1, "kor"},     {LANG_ENGLISH, -1, "eng"}, {LANG_POLISH, -1, "pol"},
};

struct SystemLanguageRow {
  std::uint16_t primary;
  const char* code;
};

// Searched by primary id alone, so one row covers each language. Polish has no row, and
// systemLanguageCodeFor gives null for it.
constexpr SystemLanguageRow kSystemLanguages[] = {
    {LANG_ENGLISH, "eng"}, {LANG_FRENCH, "fre"},  {LANG_GERMAN, "ger"},   {LANG_ITALIAN, "ita"},
    {LANG_SPANISH, "spa"}, {LANG_SWEDISH, "swe"}, {LANG_DUTCH, "dut"},    {LANG_PORTUGUESE, "por"},
    {LANG_GREEK, "grk"},   {LANG_HEBREW, "heb"},  {LANG_JAPANESE, "jpn"}, {LANG_KOREAN, "kor"},
};

// The parts of a locale name are short; longer ones are not locale names we know.
constexpr std::size_t kPartMax = 8;

// Copies the run of s up to one of the stop characters (or the end) into out;
// false when it does not fit.
bool takePart(const char* s, const char* stops, char* out, const char** rest) {
  std::size_t n = std::strcspn(s, stops);
  // One byte is kept for the terminator, so a part may have at most seven characters. On failure
  // neither out nor rest is written.
  if (n >= kPartMax) return false;
  std::memcpy(out, s, n);
  out[n] = 0;
  *rest = s + n;
  return true;
}

// Eight hex digits and the terminator take nine bytes, so any 32-bit id fits.
char g_localeText[16];

}  // namespace

// Splits the name into language and territory, then scans kLocales without regard to case.
// "fr_BE.UTF-8" splits into "fr" and "BE": the default row first sets languageId to 0x040c, then
// the BE row replaces it with 0x080c and sets localeId as well. "fr@euro" has no territory and
// returns from the default row with both ids 0x040c.
LocaleInfo mapLocaleName(const char* name) {
  LocaleInfo info{0, 0};
  if (!name || !*name) return info;
  char language[kPartMax];
  char territory[kPartMax] = "";
  const char* rest = nullptr;
  if (!takePart(name, "_.@", language, &rest)) return info;
  // The stop set no longer holds '_', so a second underscore counts as part of the territory. A
  // territory that is too long gives {0, 0}, even when the language is known; one that is merely
  // unlisted keeps the language id.
  if (*rest == '_' && !takePart(rest + 1, ".@", territory, &rest)) return info;
  for (const LocaleRow& row : kLocales) {
    if (strcasecmp(row.language, language) != 0) continue;
    if (!row.territory) {
      // The language's default comes first: it stands until a territory matches.
      info.languageId = static_cast<std::uint16_t>(row.localeId & 0xFFFF);
      // An empty territory, as in "fr" or "fr_", settles for the default region here. Otherwise
      // localeId stays 0 until a territory row matches.
      if (!territory[0]) {
        info.localeId = row.localeId;
        return info;
      }
    } else if (strcasecmp(row.territory, territory) == 0) {
      info.languageId = static_cast<std::uint16_t>(row.localeId & 0xFFFF);
      info.localeId = row.localeId;
      return info;
    }
  }
  // Reached with {0, 0} for an unlisted language, or with only languageId set for an unlisted
  // territory: "en_XX" gives 0x0409 and 0.
  return info;
}

const char* localeName() {
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    // An empty variable counts as unset, so the next one is tried. The pointer belongs to the
    // environment and must not be freed or written to.
    if (value && *value) return value;
  }
  return nullptr;
}

const char* userLanguageCodeFor(std::uint16_t languageId) {
  // Undoes makeLocale: 0x0813 splits into primary 19 and sub-language 2, which the Dutch row
  // answers with "dut". An id of 0 matches no row and gives null.
  const int primary = languageId & 0x3FF;
  const int sub = languageId >> 10;
  for (const UserLanguageRow& row : kUserLanguages)
    if (row.primary == primary && (row.sub == -1 || row.sub == sub)) return row.code;
  return nullptr;
}

const char* systemLanguageCodeFor(std::uint16_t languageId) {
  const int primary = languageId & 0x3FF;
  for (const SystemLanguageRow& row : kSystemLanguages)
    if (row.primary == primary) return row.code;
  return nullptr;
}

// An unset or unknown locale arrives as language id 0, so the result is null and callers need a
// fallback. The returned codes are string constants and stay valid.
const char* userLanguageCode() { return userLanguageCodeFor(mapLocaleName(localeName()).languageId); }

// There is no separate system language here: the system's language is the
// user's locale too, read by the system table.
const char* systemLanguageCode() { return systemLanguageCodeFor(mapLocaleName(localeName()).languageId); }

const char* localeText() {
  const std::uint32_t id = mapLocaleName(localeName()).localeId;
  // A known language with an unlisted territory ends here too, since only its language id is set.
  if (id == 0) return nullptr;
  std::snprintf(g_localeText, sizeof g_localeText, "%08x", id);
  return g_localeText;
}

bool isNorthAmerica() {
  // Without a locale text the answer is false, so an unknown region is handled like one outside
  // North America.
  const char* text = localeText();
  if (!text) return false;
  for (const char* region : {"00000409", "00001009", "00000c0c", "0000080a"})
    if (strcasecmp(text, region) == 0) return true;
  return false;
}

// Both branches write VIDEO_ENCODE and TITLE_MODE, but TRELIS_ENABLED is written only in North
// America. Elsewhere it keeps whatever value it had.
void setRegionalKeys() {
  if (isNorthAmerica()) {
    CONFIG_setString("VIDEO_ENCODE", "n");
    CONFIG_setInt("TITLE_MODE", 1);
    CONFIG_setInt("TRELIS_ENABLED", 0);
  } else {
    CONFIG_setString("VIDEO_ENCODE", "p");
    CONFIG_setInt("TITLE_MODE", 0);
  }
}

void setBelgiumKits() {
  const char* text = localeText();
  // The two texts are fr_BE and nl_BE. With no locale text the key is still written, as 0, so an
  // earlier 1 does not survive.
  const bool belgium = text && (strcasecmp(text, "0000080c") == 0 || strcasecmp(text, "00000813") == 0);
  CONFIG_setInt("SPECIAL_BELGIUM_KITS", belgium ? 1 : 0);
}

namespace {

struct LanguageDefault {
  const char* key;
  const char* value;
};

// Written by ensureLanguageDefaults only where the key does not exist yet, so values set earlier
// take precedence.
constexpr LanguageDefault kLanguageDefaults[] = {
    {"AVAILABLE_LANGS", "brp,dut,eng,fre,ger,ita,jpn,kor,pol,por,spa,swe"},
    {"FE_DIR", "data/gui/"},
    {"DB_NAME", "data/cmn/kova.db"},
};

// The language tables take the user's language as their system code.
void giveSystemCode(GUI::Language* language) {
  if (const char* code = userLanguageCode()) language->setSystemCode(code);
}

}  // namespace

// Tries four sources in turn: the user's language if the tables have it, the stored option if they
// have it, the first code the tables list, and last the system code. The last two are taken
// without an availability check. A French user whose tables lack "fre" thus gets the stored option
// or, failing that, the first listed code.
void chooseTextLanguage() {
  GUI::Language* language = GUI::Language::instance();
  // Done first because the last fallback below reads the system code back. When the user's
  // language is not listed, the code already there stays.
  giveSystemCode(language);
  const char* candidate = userLanguageCode();
  if (!candidate || !language->isAvailable(candidate)) {
    candidate = CONFIG_getString("OPTIONS/TEXT_LANGUAGE");
    if (!candidate || !language->isAvailable(candidate)) {
      candidate = language->firstCode();
      if (!candidate) candidate = language->systemCode();
    }
  }
  // The candidate may be the option's own text: copy it before the set.
  char code[16] = "";
  // Cuts the code to 15 characters. With no candidate at all, the option is set to the empty
  // string.
  if (candidate) std::snprintf(code, sizeof code, "%s", candidate);
  CONFIG_setString("OPTIONS/TEXT_LANGUAGE", code);
  const char* iso = CONFIG_getString("ISO_TYPE");
  // The regional keys are written for this ISO type only; with others they stay as they were. The
  // Belgium key is written in either case.
  if (iso && strcasecmp(iso, "en_uk") == 0) setRegionalKeys();
  setBelgiumKits();
}

// May be called repeatedly: once the keys, the pool and a current language exist, it changes
// nothing. The result tells whether a language is current after the work, not whether anything was
// set.
bool ensureLanguageDefaults() {
  bool set = false;
  for (const LanguageDefault& d : kLanguageDefaults) {
    if (CONFIG_exists(d.key)) continue;
    CONFIG_setString(d.key, d.value);
    set = true;
  }
  if (!DB::PELUX::ItemPool::exists()) DB::PELUX::ItemPool::create();
  GUI::Language* language = GUI::Language::instance();
  // A default written just now also forces a new init, even if a language is already current. The
  // system code is handed over before init runs.
  if (set || !language->current()) {
    giveSystemCode(language);
    language->init();
  }
  return language->current() != nullptr;
}

}  // namespace System
