/*
 * Drives the input system with scripted pads, keyboards and pointer readers and checks what comes
 * out. Most tests issue numbered INPUTSYS_control commands: 2 samples the devices and sends one
 * encoded record, 4 followed by 5 fetches a frame of records back, and the reader and
 * side-selection calls then work from that frame. A fake link sits in the middle, so the bytes
 * sent by one command become the bytes fetched by the next. Devices, bindings, sides and mode live
 * in the input modules between tests, so the fixture resets them around each case, while the first
 * two tests use plain conversion functions and need no fixture.
 */
#include "platform/inputcmd.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

namespace {

// A pad whose next sample the test sets.
struct ScriptedPad {
  DeviceSample next;
};
void readScriptedPad(InputDeviceDescriptor* device, DeviceSample* sample) {
  *sample = static_cast<ScriptedPad*>(device->user)->next;
}

// A keyboard: 256 key bytes, read the way the keyboard device reads them.
struct ScriptedKeyboard {
  std::uint8_t keys[256] = {};
};
// Directions and buttons are ORed onto word0, so the sample must arrive with that word clear. The
// button lookup goes through the module's own bindings, so rebinding a key changes what this
// device reports.
void readScriptedKeyboard(InputDeviceDescriptor* device, DeviceSample* sample) {
  const auto* kb = static_cast<ScriptedKeyboard*>(device->user);
  if (kb->keys[0xC8]) sample->word0 |= PAD_UP;
  if (kb->keys[0xD0]) sample->word0 |= PAD_DOWN;
  if (kb->keys[0xCB]) sample->word0 |= PAD_LEFT;
  if (kb->keys[0xCD]) sample->word0 |= PAD_RIGHT;
  sample->word0 |= INPUTSYS_keyboardButtons(kb->keys);
  sample->request = static_cast<std::uint8_t>(INPUTSYS_specialKeyCode(kb->keys));
  sample->present = 1;
}

// The link as the tests see it: sent records are kept, and a fetch returns
// the frame the test put up (machine 0 = the last sent record by default).
struct TestLink {
  std::vector<std::array<std::uint8_t, INPUT_RECORD_BYTES>> sent;
  std::int32_t state = 0, host = 0, local = 0;
  int arrived = 0;
};
// The link operations are plain functions with no user argument, so they reach the running test's
// link through this pointer. They use it unchecked, so it must be set for as long as kLinkOps is
// installed.
TestLink* g_link = nullptr;
void linkSend(const std::uint8_t record[INPUT_RECORD_BYTES]) {
  std::array<std::uint8_t, INPUT_RECORD_BYTES> copy;
  std::memcpy(copy.data(), record, INPUT_RECORD_BYTES);
  g_link->sent.push_back(copy);
}
// Returns false until something has been sent. The frame is cleared first, so the other machines'
// records read back as zero bytes, and the newest record lands in the slot of the local machine.
// Local is not range-checked here, so it must name a slot inside the frame.
bool linkFetch(std::uint8_t frame[INPUT_LINK_FRAME_BYTES]) {
  if (g_link->sent.empty()) return false;
  std::memset(frame, 0, INPUT_LINK_FRAME_BYTES);
  std::memcpy(frame + INPUT_LINK_HEADER_BYTES + g_link->local * INPUT_RECORD_BYTES, g_link->sent.back().data(),
              INPUT_RECORD_BYTES);
  return true;
}
std::int32_t linkState() { return g_link->state; }
std::int32_t linkHost() { return g_link->host; }
std::int32_t linkLocal() { return g_link->local; }
void linkArrived() { ++g_link->arrived; }
// Initialised by position: state, host and local share one signature, so swapping them would still
// compile and would feed the module wrong values.
const InputLinkOps kLinkOps = {linkSend, linkFetch, linkState, linkHost, linkLocal, linkArrived};

class InputCmdTest : public ::testing::Test {
 protected:
  // Closes (1) and reopens (0) the input system, then puts back the default key bindings (27) and
  // clears the button map of each controller type (23), since a previous test may have changed
  // them. g_link is set before kLinkOps is installed because the operations dereference it.
  void SetUp() override {
    g_link = &link;
    INPUTSYS_control(1, nullptr, 0);
    INPUTSYS_control(0, nullptr, 0);
    INPUTSYS_control(27, nullptr, 0);
    for (int type = 0; type < INPUT_CONTROLLER_TYPES; ++type) INPUTSYS_control(23, nullptr, type);
    INPUTSEL_removeAllPad();
    INPUTSEL_assignControlSlots(false);
    INPUTSYS_setLink(&kLinkOps);
    INPUTSYS_setGamePaused(false);
    INPUTSYS_setCameraHeading(0.0f);
    INPUTSYS_setWaitingForKey(false);
  }
  // The link operations are removed first and g_link is cleared last, so no call made in between
  // can reach a null link.
  void TearDown() override {
    INPUTSYS_setLink(nullptr);
    INPUTSYS_setMatch(nullptr);
    INPUTSEL_removeAllPad();
    INPUTSYS_control(1, nullptr, 0);
    g_link = nullptr;
  }

  // Returns the device index, which the tests also use as the pad's index in the record. The
  // descriptor holds a pointer to the pad, so changing pad->next affects the next sample without
  // adding the device again.
  int addPad(ScriptedPad* pad, std::uint8_t type = 3) {
    InputDeviceDescriptor d;
    d.controllerType = type;
    d.read = readScriptedPad;
    d.user = pad;
    return INPUTSYS_addDevice(d);
  }
  int addKeyboard(ScriptedKeyboard* kb) {
    InputDeviceDescriptor d;
    d.controllerType = 1;
    d.read = readScriptedKeyboard;
    d.user = kb;
    return INPUTSYS_addDevice(d);
  }
  // The result is decoded from the bytes handed to the link, not taken from the module, so each
  // check also covers the encoding. It needs a mode in which command 2 samples and a link that has
  // received a record.
  InputMachineRecord sampleOnce() {
    EXPECT_EQ(INPUTSYS_control(2, nullptr, 0), 1);
    return INPUTREC_decode(link.sent.back().data());
  }
  // Puts the given pad words in machine m's fetched record (through command 5).
  void fetchWith(int machine, const std::vector<std::uint32_t>& words) {
    // Replaces the sent list with one record and lets link.local name the target machine while
    // commands 4 and 5 run, because linkFetch places the record by that value. The old value is
    // restored afterwards. Each call yields a whole new frame, so pads given to another machine
    // earlier read as absent again. The list must not be longer than the record's pad array.
    InputMachineRecord r;
    for (std::size_t i = 0; i < words.size(); ++i) r.pads[i].word0 = words[i];
    std::array<std::uint8_t, INPUT_RECORD_BYTES> bytes;
    INPUTREC_encode(r, bytes.data());
    link.sent.assign(1, bytes);
    std::int32_t saved = link.local;
    link.local = machine;
    INPUTSYS_control(4, nullptr, 0);
    EXPECT_EQ(INPUTSYS_control(5, nullptr, 0), 1);
    link.local = saved;
  }

  TestLink link;
};

// The offsets checked here fix the layout: pointer at 0, typed character at 4, heading and hot key
// at 8, pads from 10 in entries of 12 bytes. Pad 2 therefore starts at 10 + 2 * 12 = 34, its
// second word at 38 and its axes at 42.
TEST(InputRecord, BytesAreLittleEndianAtTheirOffsets) {
  InputMachineRecord r;
  r.pointer = 0x0A0B0C0D;
  r.typed = 0x41;
  // The heading fills the low ten bits, 0 to 1023, and the hot key sits above it: 3 * 1024 + 300 =
  // 3372, stored as bytes 0x2C and 0x0D.
  r.headingAndHotKey = static_cast<std::uint16_t>((3 << 10) | 300);
  r.pads[2].word0 = 0x00012345;
  r.pads[2].word1 = PAD_ANALOGUE;
  r.pads[2].axes[0] = 1;
  r.pads[2].axes[3] = 254;
  std::uint8_t b[INPUT_RECORD_BYTES];
  INPUTREC_encode(r, b);
  EXPECT_EQ(b[0], 0x0D);
  EXPECT_EQ(b[3], 0x0A);
  EXPECT_EQ(b[4], 0x41);
  EXPECT_EQ(b[8] | (b[9] << 8), (3 << 10) | 300);
  EXPECT_EQ(b[34], 0x45);
  EXPECT_EQ(b[36], 0x01);
  EXPECT_EQ(b[39], 0x10);  // word 1 bit 12
  EXPECT_EQ(b[42], 1);
  EXPECT_EQ(b[45], 254);
  InputMachineRecord back = INPUTREC_decode(b);
  EXPECT_EQ(INPUTREC_heading(back), 300);
  EXPECT_EQ(INPUTREC_hotKey(back), 3);
  EXPECT_EQ(back.pads[2].word0, 0x00012345u);
  EXPECT_EQ(std::memcmp(back.pads[2].axes, r.pads[2].axes, 4), 0);
}

TEST(PadStateBuild, AnalogueDigitalButtonsAndHeading) {
  PadEntry analogue;
  analogue.word0 = PAD_PRESENT | ((16u | 1u | 512u | 256u) << PAD_BUTTON_SHIFT);
  analogue.word1 = PAD_ANALOGUE;
  analogue.axes[0] = 255;
  analogue.axes[1] = 0;
  analogue.axes[2] = 0;
  analogue.axes[3] = 127;
  PadState s = INPUTSYS_padState(analogue, 300);
  // Axis bytes are centred on 127. The first axis gives 255 - 127 = 128, while the second is
  // turned round, so byte 0 gives +127.
  EXPECT_EQ(s.v[0], 128);
  EXPECT_EQ(s.v[1], 127);
  EXPECT_EQ(s.v[2], -127);
  EXPECT_EQ(s.v[3], 0);
  EXPECT_EQ(s.v[6], 1);   // 16
  EXPECT_EQ(s.v[9], 1);   // 1
  EXPECT_EQ(s.v[17], 1);  // 512
  int buttonsOn = 0;
  for (int i = 6; i <= 17; ++i) buttonsOn += s.v[i];
  EXPECT_EQ(buttonsOn, 3);  // start (256) is not part of it
  // The heading is stored less 768: 300 gives -468 here, and 1023 gives 255 below.
  EXPECT_EQ(s.v[22], -468);
  EXPECT_EQ(s.v[23], 4);

  PadEntry digital;
  digital.word0 = PAD_PRESENT | PAD_LEFT | PAD_UP | (2048u << PAD_BUTTON_SHIFT);
  // Without PAD_ANALOGUE the first two values come from the direction bits, but the second stick
  // is still read from its axes: 128 gives 1 and 126 gives -1.
  digital.axes[2] = 128;
  digital.axes[3] = 126;
  s = INPUTSYS_padState(digital, 1023);
  EXPECT_EQ(s.v[0], -1);
  EXPECT_EQ(s.v[1], 1);
  EXPECT_EQ(s.v[2], 1);
  EXPECT_EQ(s.v[3], -1);
  EXPECT_EQ(s.v[15], 1);   // 2048
  EXPECT_EQ(s.v[22], 255);
  EXPECT_EQ(s.v[23], 3);
  // 24 values of two bytes each: -1 becomes FF FF, and value 23 starts at byte 46.
  std::uint8_t bytes[48];
  INPUTSYS_padStateBytes(s, bytes);
  EXPECT_EQ(bytes[0], 0xFF);
  EXPECT_EQ(bytes[1], 0xFF);
  EXPECT_EQ(bytes[46], 3);
}

// Outside a match a button is an event, not a level: it is reported in the one sample where it
// goes down from an all-up state, and again in word 1 when everything is released.
TEST_F(InputCmdTest, FrontEndButtonEdgesAndReleaseWord) {
  ScriptedPad pad;
  ASSERT_EQ(addPad(&pad), 0);
  pad.next.present = 1;
  pad.next.word0 = 1u << PAD_BUTTON_SHIFT;
  InputMachineRecord r = sampleOnce();
  EXPECT_EQ(r.pads[0].word0, PAD_PRESENT | PAD_APPEARED | (1u << PAD_BUTTON_SHIFT));
  // Held, then a second button joins: nothing new while a button is held.
  r = sampleOnce();
  EXPECT_EQ(r.pads[0].word0, PAD_PRESENT);
  pad.next.word0 = (1u | 4u) << PAD_BUTTON_SHIFT;
  r = sampleOnce();
  EXPECT_EQ(r.pads[0].word0 & PAD_BUTTONS, 0u);
  // All up: the reported set comes in word 1.
  pad.next.word0 = 0;
  r = sampleOnce();
  // The release word is 1 and not 5: button 4 joined while 1 was held and was never reported, so
  // its release is not reported either.
  EXPECT_EQ(r.pads[0].word1 & 0xFFF, 1u);
  r = sampleOnce();
  EXPECT_EQ(r.pads[0].word1 & 0xFFF, 0u);
  // Gone.
  pad.next.present = 0;
  r = sampleOnce();
  EXPECT_EQ(r.pads[0].word0 & 7, PAD_DISAPPEARED);
}

TEST_F(InputCmdTest, FrontEndStickBecomesOneDirection) {
  ScriptedPad pad;
  addPad(&pad);
  struct Case {
    std::uint8_t x, y;
    std::uint32_t dir;
  };
  // Low x gives 0x200, high x 0x100, low y 0x40 and high y 0x80. Off the corners the larger
  // deflection wins: 255,220 is 128 against 93, so x is taken. The corners are pinned one by one,
  // because they don't follow that rule evenly: 240,240 gives the y direction, 0,0 gives none, and
  // 0,255 gives x although y is one step further out.
  const Case cases[] = {
      {127, 127, 0},      {63, 127, 0x200},  {197, 127, 0x100}, {127, 63, 0x40},  {127, 197, 0x80},
      {255, 0, 0x100},    {0, 255, 0x200},   {255, 220, 0x100}, {220, 255, 0x80}, {240, 240, 0x80},
      {10, 30, 0x200},    {30, 10, 0x40},    {0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.x) << "," << int(c.y));
    pad.next = DeviceSample{};
    pad.next.present = 1;
    sampleOnce();  // release: the next sample is a fresh press
    pad.next.axes[0] = c.x;
    pad.next.axes[1] = c.y;
    EXPECT_EQ(sampleOnce().pads[0].word0 & PAD_DIRECTIONS, c.dir);
  }
}

TEST_F(InputCmdTest, FrontEndPointerAndTypedCharacter) {
  ScriptedKeyboard kb;
  ScriptedPad typing;
  addKeyboard(&kb);
  addPad(&typing);
  // The character is picked up although this pad never sets present, so typing does not depend on
  // a pad being reported.
  typing.next.character = 'k';
  INPUTSYS_setPointerReader([](PointerState* p) {
    *p = {1000, 50, 1024, 768, true, false};
    return true;
  });
  InputMachineRecord r = sampleOnce();
  EXPECT_EQ(r.typed, static_cast<std::uint32_t>('k'));
  EXPECT_EQ(r.pointer & 0xFFF, 1000u * 2048 / 1024);  // limited to width - 24
  // Positions are scaled to a 2048-wide range with integer division: 50 * 2048 / 768 is 133. The x
  // position takes bits 0 to 11, y bits 12 to 23, and the button flags start at bit 24.
  EXPECT_EQ((r.pointer >> 12) & 0xFFF, 50u * 2048 / 768);
  EXPECT_EQ(r.pointer >> 24, 1u | 8u);  // left down, went down
  INPUTSYS_setPointerReader([](PointerState* p) {
    *p = {0, 0, 1024, 768, false, false};
    return true;
  });
  EXPECT_EQ(sampleOnce().pointer >> 24, 4u);  // all came up
  // The fixture does not reset the reader, so a test that installs one has to remove it.
  INPUTSYS_setPointerReader(nullptr);
}

// In mode 2 pad buttons are levels, repeated in each sample while held, whereas hot keys and the
// start button are delivered once, on release.
TEST_F(InputCmdTest, MatchModeLevelsHotKeysAndHeading) {
  ScriptedKeyboard kb;
  ScriptedPad pad;
  ASSERT_EQ(addKeyboard(&kb), 0);
  ASSERT_EQ(addPad(&pad), 1);
  INPUTSEL_addPad(0, 1, 1);  // the pad is on the away side
  INPUTSYS_control(8, nullptr, 2);
  INPUTSYS_setCameraHeading(3.14159265f / 2);  // a quarter turn
  pad.next.present = 1;
  pad.next.word1 = PAD_ANALOGUE;
  pad.next.word0 = PAD_RIGHT | (2u << PAD_BUTTON_SHIFT);
  kb.keys[0x3C] = 1;  // F2 held: nothing yet
  InputMachineRecord r = sampleOnce();
  EXPECT_EQ(r.pads[1].word0, PAD_PRESENT | PAD_APPEARED | (1u << 3) | PAD_RIGHT | (2u << PAD_BUTTON_SHIFT));
  EXPECT_EQ(r.pads[1].word1, PAD_ANALOGUE);
  EXPECT_EQ(r.pads[0].word0, 0u);  // the keyboard claims no slot
  EXPECT_EQ(INPUTREC_hotKey(r), 0);
  // A full turn is 1024 steps, so a quarter turn is 256.
  EXPECT_EQ(INPUTREC_heading(r), 256);
  // Levels stay while held; F2 released gives code 3 once.
  kb.keys[0x3C] = 0;
  r = sampleOnce();
  EXPECT_EQ(r.pads[1].word0 & PAD_BUTTONS, 2u << PAD_BUTTON_SHIFT);
  EXPECT_EQ(INPUTREC_hotKey(r), 3);
  EXPECT_EQ(INPUTREC_hotKey(sampleOnce()), 0);
  // The pad's start button: held back, delivered on release as request 1.
  pad.next.word0 = BUTTON_START << PAD_BUTTON_SHIFT;
  r = sampleOnce();
  EXPECT_EQ(INPUTREC_hotKey(r), 0);
  EXPECT_EQ(r.pads[1].word0 & PAD_BUTTONS, 0u);
  pad.next.word0 = 0;
  r = sampleOnce();
  EXPECT_EQ(INPUTREC_hotKey(r), 1);
  // Fetch: the interrupt request names the machine and the code.
  INPUTSYS_control(4, nullptr, 0);
  // linkFetch returns the newest sent record, so no sample may come between the one carrying code
  // 1 and this fetch.
  EXPECT_EQ(INPUTSYS_control(5, nullptr, 0), 1);
  std::uint8_t request[3];
  EXPECT_EQ(INPUTSYS_control(15, request, 0), 1);
  EXPECT_EQ(request[0], 0);
  EXPECT_EQ(request[2], 1);
  EXPECT_EQ(INPUTSYS_control(14, nullptr, 0), 1);
  EXPECT_GE(link.arrived, 1);
  // Modes other than 0 and 2 sample nothing.
  INPUTSYS_control(8, nullptr, 1);
  EXPECT_EQ(INPUTSYS_control(2, nullptr, 0), 0);
}

TEST_F(InputCmdTest, ReadersOfTheFetchedRecords) {
  ScriptedPad pad;
  InputDeviceDescriptor d;
  d.controllerType = 14;
  d.device = 5;
  d.read = readScriptedPad;
  d.user = &pad;
  ASSERT_EQ(INPUTSYS_addDevice(d), 0);
  pad.next.present = 1;
  pad.next.character = 'q';
  pad.next.word0 = PAD_DOWN | (8u << PAD_BUTTON_SHIFT);
  INPUTSYS_setPointerReader([](PointerState* p) {
    *p = {100, 200, 2048, 2048, false, true};
    return true;
  });
  sampleOnce();
  // With the reader gone, the position checked below has to come from the fetched record. The 2048
  // by 2048 screen makes the scaling one to one, so 100 and 200 come back unchanged.
  INPUTSYS_setPointerReader(nullptr);
  INPUTSYS_control(4, nullptr, 0);
  ASSERT_EQ(INPUTSYS_control(5, nullptr, 0), 1);
  std::uint32_t dirs = 0, buttons = 0;
  ASSERT_TRUE(INPUTSYS_padInput(0, 0, &dirs, &buttons));
  EXPECT_EQ(dirs, PAD_DOWN);
  EXPECT_EQ(buttons, 8u << PAD_BUTTON_SHIFT);
  // A record has pads 0 to 3, so index 4 is refused.
  EXPECT_FALSE(INPUTSYS_padInput(0, 4, &dirs, &buttons));
  // Both outputs may be null. The call still marks pad 2 as the last active one, although no
  // device fills it.
  INPUTSYS_padInput(0, 2, nullptr, nullptr);
  EXPECT_EQ(INPUTSYS_lastActivePad(0), 2);
  EXPECT_EQ(INPUTSYS_typedCharacter(), static_cast<std::uint32_t>('q'));
  std::int32_t x = 0, y = 0;
  EXPECT_EQ(INPUTSYS_pointer(0, &x, &y), 2);  // bit 27: went down
  EXPECT_EQ(x, 100);
  EXPECT_EQ(y, 200);
  EXPECT_EQ(INPUTSYS_presentPads(0), 1);
  EXPECT_EQ(INPUTSYS_devicePresence(5), 1);
  EXPECT_EQ(INPUTSYS_deviceControllerType(5), 14);
  EXPECT_TRUE(INPUTSYS_buttonDown(-1));
  EXPECT_FALSE(INPUTSYS_buttonDown(4));
  INPUTSEL_addPad(0, 0, 0);
  INPUTSEL_assignControlSlots(false);
  EXPECT_EQ(INPUTSEL_controlSlotType(0), 14);
  EXPECT_EQ(INPUTSEL_controlSlotType(1), 0);
}

// A request needs two samples, one with start down and one with it up, because the code is sent on
// release. The same press is made twice, and the pause flag alone decides whether it counts.
TEST_F(InputCmdTest, StartOfAPadOffTheSidesIsNoRequestWhileOthersPlay) {
  ScriptedPad onSide, offSide;
  addPad(&onSide);
  addPad(&offSide);
  INPUTSEL_addPad(0, 0, 0);
  INPUTSYS_control(8, nullptr, 2);
  onSide.next.present = offSide.next.present = 1;
  offSide.next.word0 = BUTTON_START << PAD_BUTTON_SHIFT;
  sampleOnce();
  offSide.next.word0 = 0;
  EXPECT_EQ(INPUTREC_hotKey(sampleOnce()), 0);
  // While paused it counts.
  INPUTSYS_setGamePaused(true);
  offSide.next.word0 = BUTTON_START << PAD_BUTTON_SHIFT;
  sampleOnce();
  offSide.next.word0 = 0;
  EXPECT_EQ(INPUTREC_hotKey(sampleOnce()), 1);
}

TEST_F(InputCmdTest, KeyBindingsDefaultsCustomAndWhichApply) {
  ScriptedKeyboard kb;
  addKeyboard(&kb);
  // The entry number travels in the pointer argument as an integer and is not an address. Command
  // 28 returns the key bound to that entry, or -1 if it has none.
  EXPECT_EQ(INPUTSYS_control(28, reinterpret_cast<void*>(std::intptr_t{0}), 0), 0x1E);
  kb.keys[0x1E] = 1;  // A -> 1
  kb.keys[0xC9] = 1;  // Page Up -> 16
  EXPECT_EQ(INPUTSYS_keyboardButtons(kb.keys), (1u | 16u) << PAD_BUTTON_SHIFT);
  // Bind J (0x24) to entry 0 and Page Up's key to entry 1: Page Up leaves entry 11.
  INPUTSYS_control(25, reinterpret_cast<void*>(std::intptr_t{0}), 0x24);
  // A key can belong to one entry at a time, so binding it here takes it away from entry 11
  // instead of leaving it on both.
  INPUTSYS_control(25, reinterpret_cast<void*>(std::intptr_t{1}), 0xC9);
  EXPECT_EQ(INPUTSYS_control(28, reinterpret_cast<void*>(std::intptr_t{11}), 0), -1);
  // The menus take the saved keys of the eight actions and keep their own
  // for the rest: Page Up gives button 2 (action 1) and still 16, A nothing.
  EXPECT_EQ(INPUTSYS_keyboardButtons(kb.keys), (2u | 16u) << PAD_BUTTON_SHIFT);
  kb.keys[0x1E] = 0;
  kb.keys[0x24] = 1;
  EXPECT_EQ(INPUTSYS_keyboardButtons(kb.keys), (1u | 2u | 16u) << PAD_BUTTON_SHIFT);
  kb.keys[0x24] = 0;
  kb.keys[0x1E] = 1;
  // A match uses custom ones, except while paused.
  INPUTSYS_control(8, nullptr, 2);
  // Entry 0 now answers to J and entry 11 has no key, so A and the 16 of Page Up are gone and
  // button 2 remains. While paused the full defaults return, which differs from the menus, where
  // saved and default keys are merged.
  EXPECT_EQ(INPUTSYS_keyboardButtons(kb.keys), 2u << PAD_BUTTON_SHIFT);
  INPUTSYS_setGamePaused(true);
  EXPECT_EQ(INPUTSYS_keyboardButtons(kb.keys), (1u | 16u) << PAD_BUTTON_SHIFT);
  INPUTSYS_setGamePaused(false);
  // Reopening takes the saved bindings back into use; 27 restores defaults.
  INPUTSYS_control(1, nullptr, 0);
  INPUTSYS_control(0, nullptr, 0);
  EXPECT_EQ(INPUTSYS_control(28, reinterpret_cast<void*>(std::intptr_t{0}), 0), 0x24);
  INPUTSYS_control(27, nullptr, 0);
  EXPECT_EQ(INPUTSYS_control(28, reinterpret_cast<void*>(std::intptr_t{0}), 0), 0x1E);
}

// Command 30 answers in four ways: the button itself when the type has no custom map, another
// button when remapped, 0 when the map leaves that button alone, and -1 when it is switched off.
// Command 19 takes the way of remapping as its third value: 1 swaps the two, 2 makes the first
// follow the second and turns the second off.
TEST_F(InputCmdTest, ButtonMapCommandsAndMatchSampling) {
  auto remap = [](int type, std::int32_t first, std::int32_t second, std::int32_t way) {
    std::int32_t args[3] = {first, second, way};
    INPUTSYS_control(19, args, type);
  };
  auto query = [](int type, std::intptr_t button) {
    return INPUTSYS_control(30, reinterpret_cast<void*>(button), type);
  };
  EXPECT_EQ(query(5, 4), 4);  // not customised
  remap(5, 1, 2, 1);          // swap 1 and 2
  EXPECT_EQ(query(5, 1), 2);
  EXPECT_EQ(query(5, 2), 1);
  EXPECT_EQ(query(5, 4), 0);  // the button itself
  remap(6, 4, 8, 2);          // 4 follows 8, 8 is off
  EXPECT_EQ(query(6, 4), 8);
  EXPECT_EQ(query(6, 8), -1);
  remap(7, 3, 8, 0);  // not a button value: nothing
  EXPECT_EQ(query(7, 8), 8);
  INPUTSYS_control(31, reinterpret_cast<void*>(std::intptr_t{16}), 7);
  EXPECT_EQ(query(7, 16), -1);
  INPUTSYS_control(23, nullptr, 7);
  EXPECT_EQ(query(7, 16), 16);
  // A configuration map: button 1 comes from the device's third button.
  const std::uint16_t codes[12] = {3, 2, 1};
  INPUTSYS_setDefaultButtonMap(8, codes);
  remap(8, 16, 32, 1);
  // Clears the custom map of type 8 but not the configuration map, which the last sample of this
  // test still shows at work.
  INPUTSYS_control(23, nullptr, 8);
  EXPECT_EQ(query(8, 16), 16);  // not customised after the reset

  // A pad of type 6 with an active map, sampled in a match.
  ScriptedPad pad;
  InputDeviceDescriptor d;
  d.controllerType = 6;
  d.mappingActive = 1;
  d.read = readScriptedPad;
  d.user = &pad;
  ASSERT_EQ(INPUTSYS_addDevice(d), 0);
  INPUTSEL_addPad(0, 0, 0);
  INPUTSYS_control(8, nullptr, 2);
  pad.next.present = 1;
  pad.next.word0 = (8u | 2u) << PAD_BUTTON_SHIFT;
  // Type 6 still has 4 following 8 with 8 off, so device button 8 comes out as 4, while 2 has no
  // remapping and passes through.
  EXPECT_EQ(sampleOnce().pads[0].word0 & PAD_BUTTONS, (4u | 2u) << PAD_BUTTON_SHIFT);
  // Button 512 held moves the direction pad to the second stick.
  pad.next.word0 = PAD_UP | PAD_LEFT | (512u << PAD_BUTTON_SHIFT);
  InputMachineRecord r = sampleOnce();
  EXPECT_EQ(r.pads[0].word0 & PAD_DIRECTIONS, 0u);
  // Left drives the third axis to 0 and up drives the fourth to 255, and the direction bits are
  // removed so that the movement is not reported twice.
  EXPECT_EQ(r.pads[0].axes[2], 0);
  EXPECT_EQ(r.pads[0].axes[3], 255);
  // Both lists are emptied so that the next device gets index 0 again and its side entry is made
  // afresh.
  INPUTSYS_removeAllDevices();
  INPUTSEL_removeAllPad();
  // The type-8 map from the configuration: device button 4 gives button 1.
  d.controllerType = 8;
  ASSERT_EQ(INPUTSYS_addDevice(d), 0);
  INPUTSEL_addPad(0, 0, 0);
  pad.next.word0 = 4u << PAD_BUTTON_SHIFT;
  EXPECT_EQ(sampleOnce().pads[0].word0 & PAD_BUTTONS, 1u << PAD_BUTTON_SHIFT);
  const std::uint16_t none[12] = {};
  // Command 23 leaves a configuration map in place, so the per-type reset in SetUp would not
  // remove this one for later tests.
  INPUTSYS_setDefaultButtonMap(8, none);
}

TEST_F(InputCmdTest, MappingBlockRoundTripAndMalformedBlocks) {
  INPUTSYS_control(25, reinterpret_cast<void*>(std::intptr_t{3}), 0x30);
  std::int32_t args[3] = {1, 2, 1};
  INPUTSYS_control(19, args, 9);
  // Copied before the resets below, which would otherwise wipe the custom values this test wants
  // to load back.
  std::vector<std::uint8_t> saved(INPUTSYS_mappingBlock(), INPUTSYS_mappingBlock() + INPUT_MAPPING_BLOCK_BYTES);
  INPUTSYS_control(27, nullptr, 0);
  INPUTSYS_control(23, nullptr, 9);
  EXPECT_EQ(INPUTSYS_control(28, reinterpret_cast<void*>(std::intptr_t{3}), 0), 0x10);

  std::vector<std::uint8_t> bad = saved;
  bad[0] = 'X';
  EXPECT_FALSE(INPUTSYS_loadMappingBlock(bad.data(), bad.size()));
  EXPECT_FALSE(INPUTSYS_loadMappingBlock(saved.data(), saved.size() - 1));
  bad = saved;
  // Keys are two-byte little-endian values starting at byte 5, so this overwrites entry 4 with
  // 0x1000.
  bad[5 + 4 * 2] = 0x00;
  bad[5 + 4 * 2 + 1] = 0x10;  // key 4096
  EXPECT_FALSE(INPUTSYS_loadMappingBlock(bad.data(), bad.size()));
  bad = saved;
  bad.back() = 1;
  EXPECT_FALSE(INPUTSYS_loadMappingBlock(bad.data(), bad.size()));
  // A rejected block must change nothing: entry 3 still has its default key after four failed
  // loads.
  EXPECT_EQ(INPUTSYS_control(28, reinterpret_cast<void*>(std::intptr_t{3}), 0), 0x10);

  ASSERT_TRUE(INPUTSYS_loadMappingBlock(saved.data(), saved.size()));
  EXPECT_EQ(INPUTSYS_control(28, reinterpret_cast<void*>(std::intptr_t{3}), 0), 0x30);
  EXPECT_EQ(INPUTSYS_control(30, reinterpret_cast<void*>(std::intptr_t{1}), 9), 2);
  EXPECT_EQ(std::memcmp(INPUTSYS_mappingBlock(), saved.data(), saved.size()), 0);
}

// A pad moves one step per call along side 0, no side (2), side 1. Right therefore takes it from 0
// to 2 and then from 2 to 1.
TEST_F(InputCmdTest, SideSelectionByDirections) {
  ScriptedPad pad;
  addPad(&pad);
  INPUTSEL_addPad(0, 0, 0);
  EXPECT_EQ(INPUTSEL_sideOfMachine(0), 0);
  fetchWith(0, {PAD_PRESENT | PAD_RIGHT});
  EXPECT_EQ(INPUTSEL_handleButtons(), 1);
  EXPECT_EQ(INPUTSEL_padSideOnMachine(0, 0), 2);
  EXPECT_EQ(INPUTSEL_sideCount(0), 0);
  // No new fetch is made, so the same record is handled again and moves the pad another step. A
  // caller that handles one frame twice moves pads twice.
  EXPECT_EQ(INPUTSEL_handleButtons(), 1);
  EXPECT_EQ(INPUTSEL_padSideOnMachine(0, 0), 1);
  EXPECT_EQ(INPUTSEL_sideCount(1), 1);
  // Two pads on different sides: the machine has no single side.
  fetchWith(0, {PAD_PRESENT, PAD_PRESENT | PAD_LEFT});
  INPUTSEL_handleButtons();
  // Pad 0 stays on side 1 and pad 1 has just gone from no side to side 0. The value 2 thus also
  // stands for a machine whose pads disagree.
  EXPECT_EQ(INPUTSEL_sideOfMachine(0), 2);
  // A vanished pad drops off its side.
  fetchWith(0, {PAD_PRESENT, 0});
  // The second pad's word is now 0, without the present bit, which is what takes it off side 0.
  INPUTSEL_updateFromInput();
  EXPECT_EQ(INPUTSEL_padSideOnMachine(0, 1), 2);
  EXPECT_EQ(INPUTSEL_sideCount(0), 0);
  EXPECT_EQ(INPUTSEL_sideCount(5), 0);
}

TEST_F(InputCmdTest, SideSelectionOnARunningLink) {
  // With this link state each side is tied to a machine and takes one pad: machine 0, the host,
  // can fill side 0, and machine 1 can fill side 1.
  link.state = 3;
  EXPECT_TRUE(INPUTSEL_isLinkIdle());
  fetchWith(0, {PAD_PRESENT | PAD_RIGHT, PAD_PRESENT | PAD_LEFT, PAD_PRESENT | PAD_LEFT});
  INPUTSEL_handleButtons();
  EXPECT_EQ(INPUTSEL_padSideOnMachine(0, 0), 2);  // the host may not join side 1
  EXPECT_EQ(INPUTSEL_padSideOnMachine(0, 1), 0);
  EXPECT_EQ(INPUTSEL_padSideOnMachine(0, 2), 2);  // side 0 is taken
  fetchWith(1, {PAD_PRESENT | PAD_RIGHT});
  INPUTSEL_handleButtons();
  EXPECT_EQ(INPUTSEL_padSideOnMachine(1, 0), 1);
  // Command 13: machine 1 is the joining side.
  link.local = 1;
  INPUTSYS_control(13, nullptr, 1);
  EXPECT_EQ(INPUTSYS_control(12, nullptr, 0), 1);
}

TEST_F(InputCmdTest, ASideHoldsTenPads) {
  // Adds pads machine by machine until the side is full: four from machine 0, four from machine 1,
  // then pads 0 and 1 of machine 2.
  for (int m = 0; m < 3; ++m)
    for (int p = 0; p < 4 && INPUTSEL_sideCount(1) < 10; ++p) INPUTSEL_addPad(m, 1, p);
  ASSERT_EQ(INPUTSEL_sideCount(1), 10);
  fetchWith(3, {PAD_PRESENT | PAD_RIGHT});
  INPUTSEL_handleButtons();
  EXPECT_EQ(INPUTSEL_padSideOnMachine(3, 0), 2);
  // The fetched frame shows no pads for machines 0 to 2, yet the count holds at ten, so
  // INPUTSEL_handleButtons does not drop absent pads.
  EXPECT_EQ(INPUTSEL_sideCount(1), 10);
  INPUTSEL_assignControlSlots(false);
  std::int32_t machine = -1, pad = -1;
  // Slots count from 0 and side 0 is empty, so slot 9 is the tenth pad added: machine 2, pad 1.
  ASSERT_TRUE(INPUTSEL_controlSlot(9, &machine, &pad));
  EXPECT_EQ(machine, 2);
  EXPECT_EQ(pad, 1);
  EXPECT_FALSE(INPUTSEL_controlSlot(10, nullptr, nullptr));
}

}  // namespace
