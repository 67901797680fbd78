#include "shell/scriptinput.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/config.h"
#include "platform/input.h"
#include "platform/inputcmd.h"
#include "port/input.h"

namespace {

std::vector<InputMachineRecord> g_sent;

void keepRecord(const std::uint8_t record[INPUT_RECORD_BYTES]) { g_sent.push_back(INPUTREC_decode(record)); }

// The menu presses the records sent since `from` carry: downs, and selects
// (the pad's first button in the default keyboard mapping: any button).
struct Presses {
  int downs = 0;
  int buttons = 0;
  std::vector<int> downRecords;  // the record numbers of the downs
};
Presses pressesIn(std::size_t from) {
  Presses p;
  for (std::size_t r = from; r < g_sent.size(); ++r)
    for (const PadEntry& e : g_sent[r].pads) {
      if (e.word0 & PAD_DOWN) {
        ++p.downs;
        p.downRecords.push_back(static_cast<int>(r - from));
      }
      if (e.word0 & PAD_BUTTONS) ++p.buttons;
    }
  return p;
}

}  // namespace

// The script's menu presses reach the records the menus read once each,
// however seldom the input samples come: with a sample every frame the
// presses keep their frames; with the samples starved for up to eleven
// frames at a time, and now and then three at once, none is lost and none
// comes twice.
TEST(InputScript, MenuPressesReachTheSamplesOnceWhateverTheirPace) {
  const std::filesystem::path script = std::filesystem::path(testing::TempDir()) / "scriptinput_test.script";
  // Six downs, a select three frames after the last (a button need not wait
  // for the direction to be seen up); then the same with the samples starved,
  // with a down due the frame the one before it is released.
  std::ofstream(script) << "10 key down\n+4 key down\n+4 key down\n+6 key down\n+4 key down\n+10 key down\n"
                           "+3 key select\n"
                           "100 key down\n+4 key down\n+3 key down\n+6 key down\n+4 key down\n+10 key down\n"
                           "+3 key select\n";
  CONFIG_destroy();
  ASSERT_TRUE(CONFIG_create());
  CONFIG_setString("INPUT_SCRIPT", script.string().c_str());
  port::scriptClear();
  INPUT_setFiles("", "", "");
  INPUTSYS_control(27, nullptr, 0);  // the default key bindings
  INPUTSYS_setWaitingForKey(false);
  INPUT_setMatchMode(false);
  System::startInputScript();
  INPUT_init();
  SYSDEVICE_init();
  INPUTSYS_control(0, nullptr, 0);
  for (int i = 0; i < INPUT_descriptorCount(); ++i) INPUTSYS_addDevice(*INPUT_descriptor(i));
  static InputLinkOps ops;
  ops.sendRecord = keepRecord;
  INPUTSYS_setLink(&ops);
  ASSERT_EQ(INPUTSYS_mode(), 0);

  // Idle: a sample each frame, after the frame's script steps; a press shows
  // in the sample of the frame it is scripted for.
  g_sent.clear();
  for (int frame = 0; frame < 100; ++frame) {
    System::stepInputScript();
    INPUTSYS_control(2, nullptr, 0);
  }
  const Presses idle = pressesIn(0);
  EXPECT_EQ(idle.downRecords, (std::vector<int>{10, 14, 18, 24, 28, 38}));
  EXPECT_EQ(idle.buttons, 1);
  ASSERT_EQ(g_sent.size(), 100u);
  EXPECT_NE(g_sent[41].pads[0].word0 & PAD_BUTTONS, 0u) << "the select keeps its frame";

  // Starved: from one to eleven frames between samples, some of them three
  // samples at once, before or after the frame's steps.
  const std::size_t from = g_sent.size();
  for (int frame = 0; frame < 2000; ++frame) {
    const bool due = (frame * 7) % 11 == 0 || frame % 23 == 0;
    const int samples = frame % 37 == 0 ? 3 : 1;
    if (due && frame % 2 == 0)
      for (int i = 0; i < samples; ++i) INPUTSYS_control(2, nullptr, 0);
    System::stepInputScript();
    if (due && frame % 2 == 1)
      for (int i = 0; i < samples; ++i) INPUTSYS_control(2, nullptr, 0);
  }
  const Presses starved = pressesIn(from);
  EXPECT_EQ(starved.downs, 6);
  EXPECT_EQ(starved.buttons, 1);

  INPUTSYS_setLink(nullptr);
  INPUTSYS_control(1, nullptr, 0);
  INPUT_release();
  port::scriptClear();
  CONFIG_destroy();
}
