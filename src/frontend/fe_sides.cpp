// The side select: which controllers take part, the left/right moves that put
// them on the home or away side, the counts per side and the profiles bound to
// the controllers. The sides themselves live in the input selection.
#include <cstdint>
#include <cstdio>
#include <string>

#include "db/profiles.h"
#include "frontend/fe_sides.h"
#include "frontend/fe_shell.h"
#include "frontend/fe_tables.h"
#include "online/gamelink/gamelink.h"
#include "platform/config.h"
#include "platform/inputcmd.h"
#include "platform/print.h"
#include "uihost/integration.h"

namespace {

constexpr int kSlots = 8;
constexpr std::int32_t kSideNone = 2;
// Game-link commands: the connection type, the local machine, the machines in
// the game.
constexpr std::int32_t kLinkType = 5;
constexpr std::int32_t kLinkLocalMachine = 11;
constexpr std::int32_t kLinkMachines = 18;
constexpr std::int32_t kTypeLan = 2;
constexpr std::int32_t kTypeDirectIp = 3;
// Input-system command: the machine whose input drives the menus.
constexpr std::int32_t kMenuMachine = 12;
constexpr int kProfilePads = 4;

bool g_sideSelectActive = false;

std::int32_t linkValue(std::int32_t command) { return static_cast<std::int32_t>(COMM_control(command, 0, 0)); }
std::int32_t connectionType() { return linkValue(kLinkType); }
std::int32_t localMachine() { return linkValue(kLinkLocalMachine); }
std::int32_t localPadSide(std::int32_t pad) { return INPUTSEL_padSideOnMachine(localMachine(), pad); }

void ssStart(const GUI::UrlParams&) { g_sideSelectActive = true; }
FE_COMMAND("data_ss_start", ssStart);

// Leaving the side select of the pause menu (no front end running) hands the
// new sides to the match's controlled players.
void ssEnd(const GUI::UrlParams&) {
  g_sideSelectActive = false;
  const bool frontEnd = FE_shell().isFrontEndActive && FE_shell().isFrontEndActive();
  if (!frontEnd) INPUTSEL_assignControlSlots(true);
}
FE_COMMAND("data_ss_end", ssEnd);

void ssDefault(const GUI::UrlParams&) {
  const bool frontEnd = FE_shell().isFrontEndActive && FE_shell().isFrontEndActive();
  if (frontEnd && CONFIG_getInt("FE_TYPE") == 1) INPUTSEL_addPad(0, 0, INPUTSYS_lastActivePad(0));
}
FE_COMMAND("data_ss_default", ssDefault);

bool onlineFlow() { return CONFIG_getInt("IS_ONLINE_FLOW") != 0; }

void sideCountIndex(System::KovaString& reply, const GUI::UrlParams&) {
  const int sides = (INPUTSEL_sideCount(0) > 0 ? 1 : 0) + (INPUTSEL_sideCount(1) > 0 ? 1 : 0);
  reply.assign(sides == 2 ? "2" : sides == 1 ? "1" : "0");
}
FE_DATA("side_count_index", sideCountIndex);

void replyNumber(System::KovaString& reply, std::int32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
  reply.assign(text);
}

// In an online flow a side is the one the menus' machine plays, 1 or 0.
std::int32_t sideCount(std::int32_t side) {
  if (onlineFlow()) return INPUTSYS_control(kMenuMachine, nullptr, 0) == side ? 1 : 0;
  return INPUTSEL_sideCount(side);
}
void sideCountLeft(System::KovaString& reply, const GUI::UrlParams&) { replyNumber(reply, sideCount(0)); }
FE_DATA("side_count_left", sideCountLeft);
void sideCountRight(System::KovaString& reply, const GUI::UrlParams&) { replyNumber(reply, sideCount(1)); }
FE_DATA("side_count_right", sideCountRight);

void dataSideCount(System::KovaString& reply, const GUI::UrlParams&) {
  GUI_replyAddNamedInt(reply, "home", INPUTSEL_sideCount(0));
  GUI_replyAddNamedInt(reply, "away", INPUTSEL_sideCount(1));
}
FE_DATA("data_side_count", dataSideCount);

void gameControllerCount(System::KovaString& reply, const GUI::UrlParams&) {
  std::uint8_t active[kSlots] = {};
  replyNumber(reply, GUI_activeControllers(active));
}
FE_DATA("game_controller_count", gameControllerCount);

void controllerActive(System::KovaString& reply, const GUI::UrlParams&) {
  std::uint8_t active[kSlots] = {};
  const std::int32_t count = GUI_activeControllers(active);
  std::uint8_t shown[kSlots] = {};
  const std::int32_t type = connectionType();
  int below = 0;
  for (int i = 0; i < kSlots; ++i) {
    if (!active[i]) continue;
    shown[type == kTypeDirectIp || type == kTypeLan ? i : below] = 1;
    ++below;
  }
  for (int s = 0; s < kSlots; ++s) {
    GUI_replyAddIndexedInt(reply, s + 1, "active", shown[s]);
    PRINT_print(0, "controller_active: slot %d screee active %d\n", s, shown[s]);
  }
  GUI_replyAddNamedInt(reply, "controller_num", count);
}
FE_DATA("controller_active", controllerActive);

// This frame's moves first: pads whose device went away leave their side,
// a left or right press moves a pad towards that side.
void rememberSides(System::KovaString& reply, const GUI::UrlParams&) {
  INPUTSEL_updateFromInput();
  INPUTSEL_handleButtons();
  std::uint8_t active[kSlots] = {};
  const std::int32_t count = GUI_activeControllers(active);
  const std::int32_t type = connectionType();
  const std::int32_t machines = type == kTypeLan ? linkValue(kLinkMachines) : 0;
  const std::int32_t local = localMachine();
  for (int s = 0; s < kSlots; ++s) {
    const bool controller = type == kTypeDirectIp ? s > 1 : type == kTypeLan ? s >= machines : s > 0;
    const std::int32_t side = INPUTSEL_padSideOnMachine(local, s);
    GUI_replyAddIndexedInt(reply, s + 1, "controller", controller ? 1 : 0);
    GUI_replyAddIndexedInt(reply, s + 1, "side", side);
    PRINT_print(0, "remember_sides: slot %d side %d\n", s, side);
  }
  GUI_replyAddNamedInt(reply, "controller_num", count);
}
FE_DATA("remember_sides", rememberSides);

void dataKeyPress(System::KovaString& reply, const GUI::UrlParams&) {
  GUI_replyAddNamedInt(reply, "key", static_cast<std::int32_t>(INPUTSYS_typedCharacter()));
}
FE_DATA("data_key_press", dataKeyPress);

// Profiles bound to the first four pads: each named profile takes its pad's
// side and the count of earlier pads that play as its controller.
void gameControllerProfiles(const GUI::UrlParams& params) {
  GUI::ProfileManager* profiles = GUI::ProfileManager::instance();
  const std::int32_t loaded = profiles->loadedCount();
  for (std::int32_t i = 0; i < loaded; ++i) profiles->setProfileState(i, 2, -1);
  std::int32_t playing = 0;
  for (int pad = 0; pad < kProfilePads; ++pad) {
    const std::string name = "game_controller_profile" + std::to_string(pad + 1);
    const char* key = name.c_str();
    if (!params.has(key)) continue;
    const std::int32_t side = localPadSide(pad);
    const std::int32_t profile = params.getInt(key);
    // A profile beyond those loaded binds nothing.
    if (profile > 0 && profile <= loaded) profiles->setProfileState(profile - 1, side, playing);
    if (side != kSideNone) ++playing;
  }
}
FE_COMMAND("game_controller_profiles", gameControllerProfiles);

}  // namespace

bool FE_sideSelectActive() { return g_sideSelectActive; }
