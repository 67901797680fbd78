// The menus' videos (see fe_videos.h): the table of every video by name,
// "video_play" and "data_available_videos".
#include "frontend/fe_videos.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "ZymAuxVEXLKORV/fonts.h"
#include "audio/music.h"
#include "frontend/fe_shell.h"
#include "frontend/fe_tables.h"
#include "platform/config.h"
#include "platform/guirequests.h"
#include "platform/kstring.h"
#include "platform/print.h"
#include "zym/player.h"

namespace {

// One video: its name, the text of its row on the Extras page (empty when it
// is not listed there), its file-name pattern (language, encoding,
// extension) and the key that chooses its language (empty: none).
struct VideoEntry {
  const char* name;
  const char* menuText;
  const char* pattern;
  const char* languageKey;
  bool skippable;
};

constexpr VideoEntry kVideos[] = {
    {"QBX", "$10724", "data\\locale\\qbx_%s%s.%s", "", true},
    {"QELTRELIS", "$10275", "data\\locale\\trelis_%s%s.%s", "OPTIONS/TEXT_LANGUAGE", true},
    {"QEL", "$10727", "data\\locale\\qel_%s%s.%s", "OPTIONS/TEXT_LANGUAGE", true},
    {"DRUVEX", "$10729", "data\\locale\\druvex_%s%s.%s", "", true},
    {"TALMOR_TRAILER", "$10731", "data\\locale\\talmor_%s%s.%s", "", true},
    {"BRELVA", "$10734", "data\\locale\\brelva_%s%s.%s", "", true},
    {"NOSTRIK", "$10730", "data\\locale\\nostrik_%s%s.%s", "", true},
    {"QUISTON", "$10733", "data\\locale\\quisgo_%s%s.%s", "", true},
    {"INTRO", "", "data\\locale\\int_%s%s.%s", "VIDEO_INTRO", true},
    {"ATTRACT", "", "data\\locale\\int_%s%s.%s", "VIDEO_INTRO", true},
    {"OFF_THE_BALL1", "", "data\\locale\\ob1_%s%s.%s", "OPTIONS/TEXT_LANGUAGE", true},
    {"OFF_THE_BALL2", "", "data\\locale\\ob2_%s%s.%s", "OPTIONS/TEXT_LANGUAGE", true},
    {"WHATS_NEW", "", "data\\locale\\wn_%s%s.%s", "OPTIONS/TEXT_LANGUAGE", true},
    {"HALVO_LOGO", "", "data\\locale\\halvol_%s%s.%s", "OPTIONS/TEXT_LANGUAGE", false},
};

constexpr const char* kLogo = "HALVO_LOGO";
constexpr const char* kEnglish = "eng";
constexpr const char* kExtension = "kyp";

// Where the page that played a video asked to return; kept between calls.
System::KovaString& returnPage() {
  static System::KovaString from;
  return from;
}

void defaultPlayer(const char* path, bool skippable) { FEVIDEO_play(path, skippable); }
FeVideoPlayer g_player = defaultPlayer;

bool fileExists(const char* path) { return FE_shell().fileExists && FE_shell().fileExists(path); }

// A configuration text; the empty text when the key is unset or not a text.
const char* configText(const char* key) {
  if (!key || !*key || !CONFIG_exists(key)) return "";
  const char* value = CONFIG_getString(key);
  return value ? value : "";
}

// The encoding letter of the configuration ("p" when unset) and the other one.
const char* encoding() {
  const char* e = configText("VIDEO_ENCODE");
  return *e ? e : "p";
}
const char* otherEncoding(const char* e) { return strcasecmp(e, "n") == 0 ? "p" : "n"; }

bool fileName(const VideoEntry& v, const char* language, const char* encodingLetter, char* out, std::size_t size) {
  const int n = std::snprintf(out, size, v.pattern, language, encodingLetter, kExtension);
  return n > 0 && static_cast<std::size_t>(n) < size;
}

// The first of the candidates that exists.
bool findFile(const VideoEntry& v, char* out, std::size_t size) {
  const char* language = configText(v.languageKey);
  const char* e = encoding();
  const char* candidates[4][2] = {{language, e}, {kEnglish, e}, {language, otherEncoding(e)}, {kEnglish, otherEncoding(e)}};
  for (const auto& c : candidates)
    if (fileName(v, c[0], c[1], out, size) && fileExists(out)) return true;
  return false;
}

// Plays the video of the name; the logo chains the intro once.
void playNamed(const char* name, bool chain) {
  for (const VideoEntry& v : kVideos) {
    if (!name || strcasecmp(v.name, name) != 0) continue;
    char path[128];
    if (findFile(v, path, sizeof path)) {
      // The player opens the file where the data roots put it.
      char resolved[512];
      const FeShellServices& shell = FE_shell();
      const bool found = shell.resolvePath && shell.resolvePath(resolved, path, sizeof resolved);
      PRINT_alert("video_play: %s (%s)\n", path, v.name);
      g_player(found ? resolved : path, v.skippable);
      break;
    }
  }
  if (chain && name && std::strcmp(name, kLogo) == 0) {
    System::KovaString request("video_play?video=INTRO&from=");
    request += returnPage();
    GUI::UrlParams params(request.c_str());
    FEVIDEOS_play(params, false);
  }
}

void videoPlay(const GUI::UrlParams& params) { FEVIDEOS_play(params, true); }
FE_COMMAND("video_play", videoPlay);

void availableVideos(System::KovaString& reply, const GUI::UrlParams&) {
  std::int32_t j = 0;
  const char* e = encoding();
  for (const VideoEntry& v : kVideos) {
    if (!*v.menuText) continue;
    char path[128];
    const char* language = configText(v.languageKey);
    if (!(fileName(v, language, e, path, sizeof path) && fileExists(path)) &&
        !(fileName(v, kEnglish, e, path, sizeof path) && fileExists(path)))
      continue;
    GUI_replyAddIndexedStr(reply, j, "video", System::KovaString(v.menuText));
    GUI_replyAddIndexedStr(reply, j, "video_name", System::KovaString(v.name));
    ++j;
  }
  GUI_replyAddNamedInt(reply, "total_video", j);
}
FE_DATA("data_available_videos", availableVideos);

}  // namespace

void FEVIDEOS_setPlayer(FeVideoPlayer player) { g_player = player ? player : defaultPlayer; }

void FEVIDEOS_play(const GUI::UrlParams& params, bool chain) {
  const FeShellServices& shell = FE_shell();
  const bool cursor = shell.cursorShown && shell.cursorShown();
  if (shell.showCursor) shell.showCursor(false);
  MUSIC_stop();
  ZYM_loadMovie("", "_level8");
  const char* from = params.getString("from");
  returnPage().assign(from ? from : "");
  playNamed(params.getString("video"), chain);
  ZYM_loadMovie("global", "_level0");
  if (shell.showCursor) shell.showCursor(cursor);
}

const char* FEVIDEOS_returnPage() { return returnPage().c_str(); }
