// The controller set-up screen over the input system: the controller list,
// one controller's eight rows, waiting for a key or a pad button, restoring
// and saving.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "db/memcard.h"
#include "fe_fixture.h"
#include "shipped_db.h"
#include "platform/filesys.h"
#include "platform/guirequests.h"
#include "platform/inputcmd.h"
#include "platform/language.h"
#include "port/input.h"

namespace {

const std::map<std::int32_t, std::string> kTexts = {
    {2165, "A"}, {2166, "S"}, {2167, "D"}, {2168, "Q"}, {2169, "W"}, {2170, "E"}, {2177, "Z"}, {2178, "X"},
    {2179, "C"}, {10430, "K"}, {10437, "N"}, {5013, "None"}, {2199, "Button {0}"}};
const GUI::LanguageTextSource kTextSource{[](const char*) { return true; },
                                          [](std::int32_t id, System::KovaString* out) {
                                            const auto it = kTexts.find(id);
                                            *out = System::KovaString(it == kTexts.end() ? "" : it->second.c_str());
                                            return it != kTexts.end();
                                          }};

// The fetched records come from this frame: machine 0's record as the test
// puts it up.
InputMachineRecord g_record;
bool fetchFrame(std::uint8_t frame[INPUT_LINK_FRAME_BYTES]) {
  std::memset(frame, 0, INPUT_LINK_FRAME_BYTES);
  INPUTREC_encode(g_record, frame + INPUT_LINK_HEADER_BYTES);
  return true;
}
const InputLinkOps kLink = {nullptr, fetchFrame, nullptr, nullptr, nullptr, nullptr};

void readNothing(InputDeviceDescriptor*, DeviceSample* sample) { sample->present = 1; }

using fetest::Reply;

class FeControls : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fetest::heapAndConfig());
    GUI::Language::setTextSource(&kTextSource);
    INPUTSYS_control(1, nullptr, 0);
    INPUTSYS_control(0, nullptr, 0);
    INPUTSYS_control(27, nullptr, 0);
    for (int type = 0; type < INPUT_CONTROLLER_TYPES; ++type) INPUTSYS_control(23, nullptr, type);
    INPUTSYS_setLink(&kLink);
    g_record = InputMachineRecord{};
    port::scriptClear();
  }
  void TearDown() override {
    INPUTSYS_setLink(nullptr);
    INPUTSYS_setWaitingForKey(false);
    INPUTSYS_control(1, nullptr, 0);
    GUI::Language::setTextSource(nullptr);
    port::inputClose();
    port::scriptClear();
  }

  static int addDevice(std::uint8_t type, const char* name) {
    InputDeviceDescriptor d;
    d.controllerType = type;
    d.read = readNothing;
    std::snprintf(d.name, sizeof d.name, "%s", name);
    return INPUTSYS_addDevice(d);
  }
  // A keyboard whose keys the test sets (scan codes as the window reports them).
  static void scriptedKeyboard() {
    port::InputDeviceInfo info;
    info.kind = port::INPUTDEV_KEYBOARD;
    port::scriptAddDevice(info);
    port::inputOpen();
  }
  static Reply ask(const std::string& request) { return fetest::askData(request); }
  // The pad word of slot's record this frame: buttons pressed and released.
  static void padFrame(int slot, std::uint32_t pressed, std::uint32_t released) {
    g_record = InputMachineRecord{};
    g_record.pads[slot].word0 = PAD_PRESENT | (pressed << PAD_BUTTON_SHIFT);
    g_record.pads[slot].word1 = released;
    INPUTSYS_control(4, nullptr, 0);
    INPUTSYS_control(5, nullptr, 0);
  }
  static std::string waiting(int controller, int row) {
    return ask("controlmap_waiting?controllerIndex=" + std::to_string(controller) + "&index=" + std::to_string(row))
        .at("done");
  }
};

TEST_F(FeControls, ListsThePresentSlotsByTheirNames) {
  ASSERT_EQ(addDevice(1, "Keyboard"), 0);
  ASSERT_EQ(addDevice(3, "Left pad"), 1);
  ASSERT_EQ(addDevice(3, "Middle pad"), 2);
  ASSERT_EQ(addDevice(5, "Right pad"), 3);
  // Slots 1 and 2 take no part: slots 0 and 3 are present.
  INPUTSYS_control(32, nullptr, 1);
  INPUTSYS_control(32, nullptr, 2);
  const Reply list = ask("controlmap_controllerlist");
  EXPECT_EQ(list, (Reply{{"num_controllers", "2"}, {"controller1", "Keyboard"}, {"controller2", "Right pad"}}));
  // A slot without a device answers no rows.
  EXPECT_EQ(ask("controlmap_mappings?profileIndex=1&controllerIndex=2"), (Reply{{"num_mappings", "0"}}));
  EXPECT_EQ(ask("controlmap_mappings?controllerIndex=0"), (Reply{{"num_mappings", "0"}}));
  EXPECT_EQ(ask("controlmap_mappings?controllerIndex=9"), (Reply{{"num_mappings", "0"}}));
}

TEST_F(FeControls, KeyboardRowsFollowTheScreensOrder) {
  addDevice(1, "Keyboard");
  const Reply rows = ask("controlmap_mappings?profileIndex=1&controllerIndex=1");
  // The default keys of actions 0-7 are A S D Q W E Z C; row 3 shows action 0.
  EXPECT_EQ(rows, (Reply{{"num_mappings", "8"},
                         {"mapping1", "S"},
                         {"mapping2", "D"},
                         {"mapping3", "A"},
                         {"mapping4", "W"},
                         {"mapping5", "E"},
                         {"mapping6", "Q"},
                         {"mapping7", "Z"},
                         {"mapping8", "C"}}));
  // An action without a key shows the "none" text; a key without a name shows nothing.
  INPUTSYS_control(25, reinterpret_cast<void*>(std::intptr_t{7}), 0x3F);  // F5
  INPUTSYS_control(25, reinterpret_cast<void*>(std::intptr_t{1}), 0x1E);  // A: action 0 loses it
  const Reply changed = ask("controlmap_mappings?controllerIndex=1");
  EXPECT_EQ(changed.at("mapping8"), "");
  EXPECT_EQ(changed.at("mapping1"), "A");
  EXPECT_EQ(changed.at("mapping3"), "None");
}

TEST_F(FeControls, WaitingForAKeyAssignsOnlyANamedOne) {
  addDevice(1, "Keyboard");
  scriptedKeyboard();
  // Nothing down, then F5 (no name): no assignment.
  EXPECT_EQ(waiting(1, 3), "0");
  port::scriptSetKey(0x3F, true);
  EXPECT_EQ(waiting(1, 3), "0");
  EXPECT_EQ(INPUTSYS_actionKey(0), 0x1E);
  port::scriptSetKey(0x3F, false);
  // K on row 3 goes to action 0; the lowest key down counts.
  port::scriptSetKey(0x25, true);
  port::scriptSetKey(0x31, true);
  EXPECT_EQ(waiting(1, 3), "1");
  EXPECT_EQ(INPUTSYS_actionKey(0), 0x25);
  EXPECT_EQ(ask("controlmap_mappings?controllerIndex=1").at("mapping3"), "K");
  // Rows outside 1-8 and slots without a device assign nothing.
  for (int row : {0, 9, -1}) EXPECT_EQ(waiting(1, row), "0") << row;
  EXPECT_EQ(waiting(4, 1), "0");
  EXPECT_EQ(INPUTSYS_actionKey(1), 0x1F);
  // The extended keys have names too: right Ctrl on row 1 (action 1).
  port::scriptSetKey(0x25, false);
  port::scriptSetKey(0x31, false);
  port::scriptSetKey(157, true);
  EXPECT_EQ(waiting(1, 1), "1");
  EXPECT_EQ(INPUTSYS_actionKey(1), 157);
  port::scriptSetKey(157, false);

  // Restore brings the defaults back.
  GUI::gameCommand("controlmap_restore", "1");
  EXPECT_EQ(ask("controlmap_mappings?controllerIndex=1").at("mapping3"), "A");
}

// The menus' buttons from the keyboard as the keys are now.
std::uint32_t menuButtons() {
  std::uint8_t keys[256];
  INPUT_keyboardState(keys);
  return INPUTSYS_keyboardButtons(keys) >> PAD_BUTTON_SHIFT;
}

TEST_F(FeControls, TheKeyTakenActsOnTheMenusOnlyWhenPressedAgain) {
  addDevice(1, "Keyboard");
  scriptedKeyboard();
  ASSERT_EQ(INPUTSYS_mode(), 0);
  constexpr std::uint8_t kD = 0x20, kK = 0x25, kEnter = 0x1C;
  // While the screen waits, the menus take no button from the keyboard: D
  // (the pick's key) reaches them neither before the screen takes it nor
  // while it is still down after.
  EXPECT_EQ(waiting(1, 2), "0");
  port::scriptSetKey(kD, true);
  EXPECT_EQ(menuButtons(), 0u);
  EXPECT_EQ(waiting(1, 2), "1");
  EXPECT_EQ(menuButtons(), 0u);
  port::scriptSetKey(kD, false);
  EXPECT_EQ(menuButtons(), 0u);
  port::scriptSetKey(kD, true);
  EXPECT_EQ(menuButtons(), 4u);
  port::scriptSetKey(kD, false);

  // K taken for the pick (row 2): held on, it picks nothing, even when the
  // screen takes it before a sample saw it down; pressed again it picks,
  // D no longer does and Enter still does.
  EXPECT_EQ(waiting(1, 2), "0");
  port::scriptSetKey(kK, true);
  EXPECT_EQ(waiting(1, 2), "1");
  EXPECT_EQ(INPUTSYS_actionKey(2), kK);
  EXPECT_EQ(menuButtons(), 0u);
  port::scriptSetKey(kK, false);
  EXPECT_EQ(menuButtons(), 0u);
  port::scriptSetKey(kK, true);
  EXPECT_EQ(menuButtons(), 4u);
  port::scriptSetKey(kK, false);
  port::scriptSetKey(kD, true);
  EXPECT_EQ(menuButtons(), 0u);
  port::scriptSetKey(kD, false);
  port::scriptSetKey(kEnter, true);
  EXPECT_EQ(menuButtons(), 4u);
  port::scriptSetKey(kEnter, false);
}

TEST_F(FeControls, APadButtonIsTakenOnlyAfterTheLatchAndSwapsTwoActions) {
  addDevice(1, "Keyboard");
  addDevice(4, "Pad");
  const Reply before = ask("controlmap_mappings?controllerIndex=2");
  EXPECT_EQ(before.at("mapping3"), "Button 1");
  EXPECT_EQ(before.at("mapping1"), "Button 2");
  // The first poll sees a press but only sets the latch.
  padFrame(1, 0x4, 0);
  EXPECT_EQ(waiting(2, 3), "0");
  EXPECT_EQ(ask("controlmap_mappings?controllerIndex=2").at("mapping3"), "Button 1");
  // Nothing pressed: still waiting. A button beyond the first eight: no
  // assignment either.
  padFrame(1, 0, 0x4);
  EXPECT_EQ(waiting(2, 3), "0");
  padFrame(1, 0x400, 0);
  EXPECT_EQ(waiting(2, 3), "0");
  // Button 3 on row 3 (action 0): actions 0 and 2 swap their buttons.
  padFrame(1, 0x4, 0);
  EXPECT_EQ(waiting(2, 3), "1");
  const Reply after = ask("controlmap_mappings?controllerIndex=2");
  EXPECT_EQ(after.at("mapping3"), "Button 3");
  EXPECT_EQ(after.at("mapping2"), "Button 1");
  EXPECT_EQ(after.at("mapping1"), "Button 2");
  // The latch was cleared: the next wait needs a movement first again.
  EXPECT_EQ(waiting(2, 1), "0");
  // Restore puts back the pad kind's default table.
  GUI::gameCommand("controlmap_restore", "1");
  EXPECT_EQ(ask("controlmap_mappings?controllerIndex=2").at("mapping3"), "Button 1");
}

TEST_F(FeControls, SaveWritesTheWholeRecordBelowTheUserFolder) {
  const std::filesystem::path folder =
      std::filesystem::path(testing::TempDir()) / ("kova_controls_" + std::to_string(getpid()));
  std::filesystem::create_directories(folder / "user");
  static std::string saveFolder;
  saveFolder = folder.string();
  if (!FILESYS_initialised()) FILESYS_init(0, 0);
  GUI::MEMCARD_setSaveFolderSource([] { return saveFolder.c_str(); });
  INPUTSYS_control(25, reinterpret_cast<void*>(std::intptr_t{2}), 0x25);
  GUI::gameCommand("controlmap_save", "1");
  GUI::MEMCARD_setSaveFolderSource(nullptr);
  std::ifstream in(folder / "user" / "mappings.dat", std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(bytes.size(), INPUT_MAPPING_BLOCK_BYTES);
  EXPECT_EQ(std::memcmp(bytes.data(), INPUTSYS_mappingBlock(), bytes.size()), 0);
  // The saved record brings the key back after the defaults.
  INPUTSYS_control(27, nullptr, 0);
  ASSERT_TRUE(INPUTSYS_loadMappingBlock(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  EXPECT_EQ(INPUTSYS_actionKey(2), 0x25);
  std::filesystem::remove_all(folder);
}

}  // namespace
