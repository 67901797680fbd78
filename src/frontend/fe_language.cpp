// The language page, localized texts with inserted values, the on-screen
// keyboard's characters, the credits and the menu music.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "audio/music.h"
#include "db/savesys.h"
#include "frontend/fe_shell.h"
#include "frontend/fe_tables.h"
#include "platform/config.h"
#include "platform/language.h"
#include "platform/memory.h"
#include "zym/player.h"

namespace {

// Answers a menu page's named commands and data requests: a command handler changes state, a data
// handler writes keys into the reply, and the FE_ macro beneath each handler binds it to the name
// the page uses. The two language commands select a language, store its code under this
// configuration key and then reload the save system's texts. The language list and the
// default-league choice read that key back, so selection and stored code have to change together.
// Text building, the keyboard, the credits and the song details keep no state here.
constexpr const char* kLanguageKey = "OPTIONS/TEXT_LANGUAGE";
// An argument of a made text, its terminator included.
constexpr std::size_t kArgumentBytes = 64;
constexpr int kMaxArguments = 5;

// Once the language changed, the save system's messages follow it.
void languageChanged() { GUI::GUIO::instance()->reloadCardTexts(); }

void gameSetLanguage(const GUI::UrlParams& params) {
  const char* code = params.getString("lang");
  // A request without "lang" changes nothing: neither the stored code nor the selection.
  if (!code) return;
  CONFIG_setString(kLanguageKey, code);
  GUI::Language::instance()->select(code);
  languageChanged();
}
FE_COMMAND("game_set_language", gameSetLanguage);

void gameLanguage(const GUI::UrlParams& params) {
  GUI::Language* language = GUI::Language::instance();
  language->selectIndex(params.getInt("game_language"));
  ZYM_resetFocus();
  // The index comes from the page, so the code is read and stored only if a language is current
  // after the selection.
  if (language->current()) CONFIG_setString(kLanguageKey, language->currentCode());
  languageChanged();
}
FE_COMMAND("game_language", gameLanguage);

// Numbers the names from 0, so lang_total is one more than the last index. The request can also
// write: with no stored language it stores "eng" before reading the current one.
void dataLanguage(System::KovaString& reply, const GUI::UrlParams&) {
  GUI::Language* language = GUI::Language::instance();
  std::int32_t n = 0;
  for (const char* code = language->firstCode(); code; code = language->nextCode())
    GUI_replyAddIndexedStr(reply, n++, "Lang", language->languageName(code));
  GUI_replyAddNamedInt(reply, "lang_total", n);
  if (!CONFIG_exists(kLanguageKey)) CONFIG_setString(kLanguageKey, "eng");
  const char* current = CONFIG_getString(kLanguageKey);
  GUI_replyAddNamedStr(reply, "language_cur", language->languageName(current ? current : "eng"));
}
FE_DATA("data_language", dataLanguage);

void dataRegionLanguageCode(System::KovaString& reply, const GUI::UrlParams&) {
  if (CONFIG_exists("REGION_CODE")) GUI_replyAddNamed(reply, "region", CONFIG_getString("REGION_CODE"));
  if (CONFIG_exists(kLanguageKey)) GUI_replyAddNamed(reply, "language", CONFIG_getString(kLanguageKey));
}
FE_DATA("data_region_language_code", dataRegionLanguageCode);

// A key without a value matches no code; the null test keeps strcmp from reading a null pointer.
bool textIs(const char* key, const char* code) {
  const char* text = CONFIG_getString(key);
  return text && std::strcmp(text, code) == 0;
}

// ISO_TYPE outranks the language: "kor" gives 83 and "roa" keeps 13, both without a look at the
// table. Otherwise the stored language decides, so "fre" gives 16, and a missing or unlisted code
// keeps 13.
void dataDefaultLeague(System::KovaString& reply, const GUI::UrlParams&) {
  struct Row {
    const char* code;
    std::int32_t league;
  };
  static constexpr Row kByLanguage[] = {{"eng", 13}, {"spa", 53}, {"fre", 16}, {"ger", 19}, {"ita", 31},
                                        {"brp", 7},  {"dut", 10}, {"kor", 83}, {"pol", 76}, {"swe", 56},
                                        {"por", 308}};
  std::int32_t league = 13;
  if (textIs("ISO_TYPE", "kor")) {
    league = 83;
  } else if (!textIs("ISO_TYPE", "roa")) {
    for (const Row& row : kByLanguage)
      if (textIs(kLanguageKey, row.code)) {
        league = row.league;
        break;
      }
  }
  GUI_replyAddNamedInt(reply, "default_league", league);
}
FE_DATA("data_default_league", dataDefaultLeague);

void dataSwedenCheck(System::KovaString& reply, const GUI::UrlParams&) {
  GUI_replyAddNamedInt(reply, "display_lang_choice", CONFIG_getInt("SWEDISH_LANG_HACK") == 1 ? 1 : 0);
}
FE_DATA("data_sweden_check", dataSwedenCheck);

void dataKeyboard(System::KovaString& reply, const GUI::UrlParams&) {
  GUI::Language* language = GUI::Language::instance();
  GUI_replyAddNamed(reply, "charA", "abcdef123ghijkl456mnopqr789stuvwx0.-yz");
  // Has the same length and order as charA, so a position means the same key in both; only '.'
  // becomes '@'.
  GUI_replyAddNamed(reply, "charB", "ABCDEF123GHIJKL456MNOPQR789STUVWX0@-YZ");
  GUI_replyAddNamedStr(reply, "charC", language->getText(10680));
  GUI_replyAddNamedStr(reply, "charD", language->getText(10681));
  GUI_replyAddNamedInt(reply, "max_chars", 16);
}
FE_DATA("data_keyboard", dataKeyboard);

// A text as one argument: at most 63 bytes, cut before a UTF-8 sequence that
// would not fit whole.
std::string argumentText(const char* text) {
  // text[n] is the first byte dropped. If it continues a character, n steps back to that
  // character's lead byte, which is dropped too: with a 3-byte character at bytes 62 to 64, n goes
  // from 63 to 62 and 62 bytes are kept.
  std::size_t n = std::strlen(text);
  if (n < kArgumentBytes) return std::string(text, n);
  n = kArgumentBytes - 1;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return std::string(text, n);
}

// Arguments are read from arg1 up to the first one missing, so arg3 without arg2 is ignored.
void langMakeString(System::KovaString& reply, const GUI::UrlParams& params) {
  GUI::Language* language = GUI::Language::instance();
  std::string args[kMaxArguments + 1];
  int n = 0;
  for (; n <= kMaxArguments; ++n) {
    const std::string key = "arg" + std::to_string(n + 1);
    const char* value = params.getString(key.c_str());
    if (!value) break;
    // A sixth argument is only detected, not stored: n becomes 6 and the request ends without a
    // "txt" key.
    if (n == kMaxArguments) {
      ++n;
      break;
    }
    // "$<id>" stands for the localized text of that id.
    args[n] = argumentText(value[0] == '$' ? language->getText(std::atoi(value + 1)).c_str() : value);
  }
  if (n > kMaxArguments) return;
  GUI::FormatString text(language->getText(params.getInt("ID")).c_str());
  for (int i = 0; i < n; ++i) text.arg(args[i].c_str());
  GUI_replyAddNamedStr(reply, "txt", text.str());
}
FE_DATA("lang_make_string", langMakeString);

// The credits: UTF-8 text behind its 3-byte mark; the file's last byte (its
// closing line end) is not shown. A file without the mark is shown whole.
void dataCredits(System::KovaString& reply, const GUI::UrlParams&) {
  if (!FE_shell().loadFile) return;
  std::int32_t size = 0;
  void* block = FE_shell().loadFile("CRED", "data/gui/cred.txt", &size);
  if (!block) return;
  const auto* bytes = static_cast<const unsigned char*>(block);
  std::int32_t from = 0, length = size > 0 ? size : 0;
  // Four bytes are the mark plus the dropped last byte, so length cannot go negative. A marked
  // file of 10 bytes shows the 6 from offset 3 to 8.
  if (size >= 4 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
    from = 3;
    length = size - 4;
  }
  System::KovaString text(length, '\0');
  if (length > 0) std::memcpy(text.begin(), bytes + from, static_cast<std::size_t>(length));
  MEM_free(block);
  reply = text;
}
FE_DATA("data_credits", dataCredits);

void gamePlayMusic(const GUI::UrlParams&) { MUSIC_isActive(); }
FE_COMMAND("game_play_music", gamePlayMusic);

void dataNowPlaying(System::KovaString& reply, const GUI::UrlParams&) {
  const std::int32_t song = MUSIC_currentSong();
  // A negative song number means there is no song to describe, and the reply gets none of the
  // keys.
  if (song < 0) return;
  GUI_replyAddNamed(reply, "artist", MUSIC_songArtist(song));
  GUI_replyAddNamed(reply, "song", MUSIC_songTitle(song));
  GUI_replyAddNamed(reply, "album", MUSIC_songAlbum(song));
  GUI_replyAddNamedInt(reply, "country", MUSIC_songCountry(song));
}
FE_DATA("data_halvo_trax", dataNowPlaying);

}  // namespace
