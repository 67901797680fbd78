// The build's and the running state's flags that the pages read as bare
// values: the platform, the edition, the switched-on features and whether a
// match is under way.
#include <cstring>
#include <string>

#include "frontend/fe_shell.h"
#include "frontend/fe_tables.h"
#include "online/browser/febrowser.h"
#include "platform/config.h"

namespace {

void answer(System::KovaString& reply, bool on) { reply = System::KovaString(on ? "1" : "0"); }

void isZym(System::KovaString& reply, const GUI::UrlParams&) { reply = System::KovaString("1"); }
FE_DATA("is_zym", isZym);
FE_DATA("game_platform", isZym);

void gameSku(System::KovaString& reply, const GUI::UrlParams&) { reply = System::KovaString("pc"); }
FE_DATA("game_sku", gameSku);

// An absent key and a key of 0 both answer 0.
void zephMode(System::KovaString& reply, const GUI::UrlParams&) {
  answer(reply, CONFIG_exists("ZEPH_MODE") && CONFIG_getInt("ZEPH_MODE") != 0);
}
FE_DATA("zeph_mode", zephMode);

void gameInBackEnd(System::KovaString& reply, const GUI::UrlParams&) {
  const bool frontEnd = !FE_shell().isFrontEndActive || FE_shell().isFrontEndActive();
  answer(reply, !frontEnd);
}
FE_DATA("game_in_be", gameInBackEnd);

void gameInPractice(System::KovaString& reply, const GUI::UrlParams&) {
  answer(reply, CONFIG_getInt("PRACTICE_MODE") != 0);
}
FE_DATA("game_in_practice", gameInPractice);

void lanEnabled(System::KovaString& reply, const GUI::UrlParams&) { answer(reply, CONFIG_getInt("LAN_ENABLED") != 0); }
FE_DATA("game_lan_enabled", lanEnabled);

void controllerConfigEnabled(System::KovaString& reply, const GUI::UrlParams&) {
  answer(reply, CONFIG_getInt("CONTROLLER_CONFIG_ENABLED") != 0);
}
FE_DATA("game_controller_config_enabled", controllerConfigEnabled);

void trelisEnabled(System::KovaString& reply, const GUI::UrlParams&) {
  answer(reply, CONFIG_getInt("TRELIS_ENABLED") != 0);
}
FE_DATA("game_trelis_enabled", trelisEnabled);

void roaBuild(System::KovaString& reply, const GUI::UrlParams&) {
  const char* iso = CONFIG_getString("ISO_TYPE");
  answer(reply, iso && std::strcmp(iso, "roa") == 0);
}
FE_DATA("game_roa_build", roaBuild);

void titleMode(System::KovaString& reply, const GUI::UrlParams&) {
  reply = System::KovaString(std::to_string(CONFIG_getInt("TITLE_MODE")).c_str());
}
FE_DATA("title_mode", titleMode);

// The online service's pages need a browser engine; none ships on this
// platform (only the scripted test engine), so the second answer is "false"
// there and whatever was made is released.
void launchZeph(System::KovaString& reply, const GUI::UrlParams&) {
  GUI_replyAddNamed(reply, "ZEPH", "false");
  const bool up = FEBROWSER_createEngine();
  if (!up) FEBROWSER_releaseEngine();
  GUI_replyAddNamed(reply, "ZEPH", up ? "true" : "false");
}
FE_DATA("launch_zeph", launchZeph);

}  // namespace
