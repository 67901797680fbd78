// The controller set-up screen: the connected controllers, which key or
// button performs each of the eight game actions of one of them, reassigning
// an action by pressing a key or a button, restoring the defaults and saving
// the mappings. The mappings themselves belong to the input system; this is
// the screen's view of them.
#include <cstdint>
#include <cstdio>

#include "db/memcard.h"
#include "frontend/fe_tables.h"
#include "platform/file.h"
#include "platform/inputcmd.h"
#include "platform/language.h"
#include "platform/print.h"
#include "platform/input.h"

namespace {

constexpr std::int32_t kSlots = 8;
constexpr std::int32_t kRows = 8;
constexpr std::int32_t kKeyboardKind = 1;
// Input-system commands: swap two buttons of a pad kind's table, restore a
// pad kind's defaults, assign a key to an action, restore the keyboard's
// defaults, the button a pad kind's table gives an action.
constexpr std::int32_t kSwapButtons = 19;
constexpr std::int32_t kRestorePadKind = 23;
constexpr std::int32_t kAssignKey = 25;
constexpr std::int32_t kRestoreKeyboard = 27;
constexpr std::int32_t kPadButtonOf = 30;
// Texts: "no key", "Button {0}".
constexpr std::int32_t kNoKeyText = 5013;
constexpr std::int32_t kButtonText = 2199;

// The screen's rows 1 to 8 in action order, and the actions rows 1 to 9 pick.
constexpr std::int32_t kRowOfAction[kRows] = {3, 1, 2, 6, 4, 5, 7, 8};
constexpr std::int32_t kActionOfRow[9] = {1, 2, 0, 4, 5, 3, 6, 7, 8};

struct KeyName {
  std::int32_t scan;
  std::int32_t text;
};
constexpr KeyName kKeyNames[] = {
    {16, 2168},  {17, 2169},  {18, 2170},  {19, 2175},  {21, 2187},  {20, 10435}, {22, 10436}, {23, 10428},
    {24, 10433}, {25, 10434}, {30, 2165},  {31, 2166},  {32, 2167},  {33, 2176},  {34, 10426}, {35, 10427},
    {36, 10429}, {37, 10430}, {38, 10431}, {44, 2177},  {45, 2178},  {46, 2179},  {47, 2180},  {48, 10425},
    {50, 10432}, {49, 10437}, {2, 4003},   {3, 4004},   {4, 4005},   {5, 4006},   {6, 4007},   {7, 4008},
    {8, 4009},   {9, 4010},   {10, 4011},  {11, 4002},  {15, 7733},  {42, 7737},  {54, 7737},  {29, 2172},
    {157, 2172}, {56, 2173},  {184, 2173}, {210, 2174}, {57, 2171},
};

// The slot last shown, which a restore applies to.
std::int32_t g_currentController = 0;
// Set once a pad's buttons moved while waiting: only a press after it counts.
bool g_padLatch = false;

// The text id of a key's name; 0 when it has none.
std::int32_t keyNameText(std::int32_t scan) {
  for (const KeyName& k : kKeyNames)
    if (k.scan == scan) return k.text;
  return 0;
}

System::KovaString text(std::int32_t id) { return GUI::Language::instance()->getText(id); }

// The button number (1-8) a pad kind's table gives the action; 0 for none.
// An entry the table leaves at 0 is the action's own button.
std::int32_t padButtonOf(std::int32_t kind, std::int32_t action) {
  const std::intptr_t value = INPUTSYS_control(kPadButtonOf, reinterpret_cast<void*>(std::intptr_t{1} << action), kind);
  if (value == 0) return action + 1;
  for (std::int32_t n = 0; n < kRows; ++n)
    if (value == (std::intptr_t{1} << n)) return n + 1;
  return 0;
}

// The present slot behind a 1-based index; -1 without a device there.
std::int32_t slotOf(const GUI::UrlParams& params) {
  const std::int32_t slot = params.getInt("controllerIndex") - 1;
  if (slot < 0 || slot >= kSlots || !INPUTSYS_padDevice(slot)) return -1;
  return slot;
}

void controllerList(System::KovaString& reply, const GUI::UrlParams&) {
  std::int32_t present = 0;
  for (std::int32_t slot = 0; slot < kSlots; ++slot)
    if (INPUTSYS_padDevice(slot)) ++present;
  GUI_replyAddNamedInt(reply, "num_controllers", present);
  std::int32_t i = 0;
  for (std::int32_t slot = 0; slot < kSlots; ++slot)
    if (const InputDeviceDescriptor* device = INPUTSYS_padDevice(slot))
      GUI_replyAddIndexed(reply, ++i, "controller", device->name);
}
FE_DATA("controlmap_controllerlist", controllerList);

void mappings(System::KovaString& reply, const GUI::UrlParams& params) {
  const std::int32_t slot = slotOf(params);
  if (slot < 0) {
    GUI_replyAddNamedInt(reply, "num_mappings", 0);
    return;
  }
  GUI_replyAddNamedInt(reply, "num_mappings", kRows);
  g_currentController = slot;
  const std::int32_t kind = INPUTSYS_padDevice(slot)->controllerType;
  for (std::int32_t action = 0; action < kRows; ++action) {
    System::KovaString shown;
    if (kind == kKeyboardKind) {
      const std::int32_t key = INPUTSYS_actionKey(action);
      const std::int32_t name = key ? keyNameText(key) : kNoKeyText;
      shown = name ? text(name) : System::KovaString("");
    } else {
      shown = GUI_format1(text(kButtonText).c_str(), padButtonOf(kind, action));
    }
    GUI_replyAddIndexedStr(reply, kRowOfAction[action], "mapping", shown);
  }
}
FE_DATA("controlmap_mappings", mappings);

void answerDone(System::KovaString& reply, bool done) { GUI_replyAddNamedInt(reply, "done", done ? 1 : 0); }

// Polled each frame while the screen waits for a key or a button.
void waiting(System::KovaString& reply, const GUI::UrlParams& params) {
  const std::int32_t slot = slotOf(params);
  const std::int32_t row = params.getInt("index");
  if (slot < 0 || row < 1 || row > kRows) {
    // Nothing to wait for (the controller went away): the keyboard is the
    // menus' again.
    INPUTSYS_setWaitingForKey(false);
    return answerDone(reply, false);
  }
  const std::int32_t action = kActionOfRow[row - 1];
  const std::int32_t kind = INPUTSYS_padDevice(slot)->controllerType;
  INPUTSYS_setWaitingForKey(true);
  if (kind == kKeyboardKind) {
    std::uint8_t keys[256];
    INPUT_keyboardState(keys);
    std::int32_t key = 0;
    for (std::int32_t scan = 1; scan < 256 && !key; ++scan)
      if (keys[scan]) key = scan;
    if (!key || !keyNameText(key)) return answerDone(reply, false);
    INPUTSYS_control(kAssignKey, reinterpret_cast<void*>(std::intptr_t{action}), key);
    // The keys down now give the menus nothing until they go up: under the
    // new binding the key just taken would act on this screen.
    INPUTSYS_setWaitingForKey(false, keys);
    return answerDone(reply, true);
  }
  std::uint32_t mask = 0;
  const bool moved = INPUTSYS_pollPadButton(0, slot, &mask);
  if (!g_padLatch) {
    if (moved) g_padLatch = true;
    return answerDone(reply, false);
  }
  std::int32_t button = 0;
  for (std::int32_t n = 0; n < kRows && mask; ++n)
    if (mask == (1u << n)) button = n + 1;
  if (!button) return answerDone(reply, false);
  for (std::int32_t j = 0; j < kRows; ++j) {
    if (padButtonOf(kind, j) != button) continue;
    std::int32_t swap[3] = {1 << action, 1 << j, 1};
    INPUTSYS_control(kSwapButtons, swap, kind);
    g_padLatch = false;
    INPUTSYS_setWaitingForKey(false);
    return answerDone(reply, true);
  }
  answerDone(reply, false);
}
FE_DATA("controlmap_waiting", waiting);

void restore(const GUI::UrlParams&) {
  const InputDeviceDescriptor* device = INPUTSYS_padDevice(g_currentController);
  if (!device) return;
  if (device->controllerType == kKeyboardKind)
    INPUTSYS_control(kRestoreKeyboard, nullptr, 0);
  else
    INPUTSYS_control(kRestorePadKind, nullptr, device->controllerType);
}
FE_COMMAND("controlmap_restore", restore);

void save(const GUI::UrlParams&) {
  char path[GUI::MEMCARD_PATH_MAX];
  const char* folder = GUI::MEMCARD_saveFolder();
  if (!folder || !*folder || !INPUTSYS_mappingsPath(folder, path, sizeof path)) return;
  if (!FILE_save(path, INPUTSYS_mappingBlock(), static_cast<std::int32_t>(INPUT_MAPPING_BLOCK_BYTES)))
    PRINT_alert("Controller set-up: %s could not be written\n", path);
}
FE_COMMAND("controlmap_save", save);

}  // namespace
