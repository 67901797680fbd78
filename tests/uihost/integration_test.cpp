/*
 * Runs the menu integration without a screen and checks what it hands to the player and what it
 * answers. The fixture brings up memory, configuration, files and a small text source before the
 * integration, and takes them down afterwards. Tests then call the slots of g_zymHost or the
 * ZYMINTEGRATION functions directly, and read key and pointer events back from the player's input
 * queue through queued(). Input records take a longer path: setRecords encodes them into g_frame,
 * fetchFrame delivers that frame, and ZYMINTEGRATION_Input turns it into events. The callbacks are
 * plain functions, so they share globals with the tests.
 */
#include "uihost/integration.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "ZymAuxVEXLKORV/fonts.h"
#include "ZymAuxVEXLKORV/text.h"
#include "ZymAuxVEXLKORV/zymaux.h"
#include "platform/asyncfile.h"
#include "platform/config.h"
#include "platform/exit.h"
#include "platform/filesys.h"
#include "platform/guirequests.h"
#include "platform/inputcmd.h"
#include "platform/language.h"
#include "platform/memory.h"
#include "tools/fileutil.h"
#include "uihost/menuinput.h"
#include "zym/draw.h"
#include "zym/host.h"
#include "zym/player.h"

namespace {

// Text given for id 77; the cutting test refills it for each character width.
std::string g_longText;

// Returning false marks the id as unknown. The "$999" request takes that path and ends with no
// texture.
bool lookup(std::int32_t id, System::KovaString* out) {
  if (id == 1234) {
    out->assign("Kick-off");
    return true;
  }
  if (id == 77) {
    out->assign(g_longText.c_str());
    return true;
  }
  return false;
}

// One word of the input queue, taken apart. The defaulted comparison lets whole event lists be
// compared in order.
struct Event {
  std::int32_t key, state, controller;
  bool operator==(const Event&) const = default;
};

// Decodes the queue without emptying it, so a test that feeds input twice must reset inputCount
// itself. With no player the list is empty.
std::vector<Event> queued() {
  std::vector<Event> out;
  for (int i = 0; g_zymPlayer && i < g_zymPlayer->inputCount; ++i) {
    // The key lies from bit 17 up, the state in bits 10 to 16 and the controller in bits 2 to 9;
    // the two lowest bits are dropped. A pointer move has x in the key's place and y times 4
    // below, so a move to (428, 182) reads as {428, 0, 182}.
    const std::uint32_t w = g_zymPlayer->input[i];
    out.push_back({static_cast<std::int32_t>(w >> 17), static_cast<std::int32_t>((w >> 10) & 0x7F),
                   static_cast<std::int32_t>((w & 0x3FF) >> 2)});
  }
  return out;
}

// The integration started without a screen: the player runs on its
// allocator, its requests reach the name tables, texts go through the hook.
class Integration : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GT(MEM_initDefault(), 0);
    ASSERT_TRUE(CONFIG_create());
    FILESYS_init(0, 0);
    ASYNCFILE_init(ASYNCFILE_DEFAULT_REQUESTS, 0);
    static const GUI::LanguageTextSource kTexts = {nullptr, lookup};
    GUI::Language::setTextSource(&kTexts);
    CONFIG_setString("FE_DIR", KOVA_GAME_DATA "/gui/");
    CONFIG_setInt("SIMRAND_SEED", 5);
    // The automation tests count calls exactly, so no count may carry over from an earlier test.
    ZYMINTEGRATION_resetAutomation();
    ZYMINTEGRATION_Init(1);
    ASSERT_TRUE(ZYMINTEGRATION_running());
  }
  void TearDown() override {
    // Shutdown runs against the order of SetUp: the integration goes first, while the services it
    // was started on are still up, and the heap goes last.
    ZYMINTEGRATION_Shutdown();
    GUI_shutdownFonts();
    // Only tests that called startFont have a face. Its memory is freed after the fonts are shut
    // down and its slot is unregistered.
    if (font_) {
      GUI_unregisterFontFile(slot_);
      MEM_free(font_);
    }
    GUI::Language::setTextSource(nullptr);
    ASYNCFILE_shutdown();
    FILESYS_shutdown();
    CONFIG_destroy();
    EXPECT_TRUE(MEM_checkHeap(0));
    MEM_teardown();
    // Both shutdowns have already run by now, so they are taken off the exit list and do not run
    // again when the process ends.
    EXIT_removeHandler(FILESYS_shutdown);
    EXIT_removeHandler(MEM_teardown);
  }
  // Loads the face into the game's own heap and rebuilds the fonts. It returns void because the
  // ASSERT macros need that.
  void startFont() {
    std::vector<std::uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(tools::readFile(KOVA_GAME_DATA "/gui/fe_main.ttf", &bytes, &error)) << error;
    font_ = MEM_alloc("test face", static_cast<std::int32_t>(bytes.size()), 0);
    std::memcpy(font_, bytes.data(), bytes.size());
    slot_ = GUI_registerFontFile(font_, static_cast<std::uint32_t>(bytes.size()));
    GUI_rebuildFonts();
    ASSERT_EQ(ZYMAUX_fontCount(), 1);
  }
  void* font_ = nullptr;
  std::int32_t slot_ = -1;
};

TEST_F(Integration, ATextIdIsDrawnAsItsLocalizedTextTwoPixelsLower) {
  startFont();
  ZymTextRequest request{"DejaVu Sans", {10, 20, 210, 60}, 0, 0, 0xFFFFFF, 20, 0, "$1234"};
  std::int32_t lines = 0;
  auto* hooked = static_cast<ZymTextTexture*>(g_zymHost.makeTextTexture(&request, &lines));
  ASSERT_NE(hooked, nullptr);
  EXPECT_EQ(lines, 1);
  // The same request with the text written out, sent past the hook, gives the reference: only the
  // vertical position may differ.
  ZymTextRequest direct = request;
  direct.text = "Kick-off";
  auto* plain = static_cast<ZymTextTexture*>(ZYMAUX_makeTextTexture(&direct, &lines));
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(hooked->y0, plain->y0 + 2);
  EXPECT_EQ(hooked->x0, plain->x0);
  EXPECT_EQ(hooked->usedWidth, plain->usedWidth);
  // An empty text, and an unknown id (an empty localized text), make no texture.
  request.text = "";
  EXPECT_EQ(g_zymHost.makeTextTexture(&request, &lines), nullptr);
  request.text = "$999";
  EXPECT_EQ(g_zymHost.makeTextTexture(&request, &lines), nullptr);
  ZYMAUX_releaseTextTexture(hooked);
  ZYMAUX_releaseTextTexture(plain);
}

// Each unit has one byte width, so a cut inside a character shows up as a length that is no
// multiple of the width.
TEST_F(Integration, ALongLocalizedTextIsCutOnACharacterBoundary) {
  char out[ZYMINTEGRATION_TEXT_BUFFER];
  for (const char* unit : {"\xE2\x82\xAC", "\xC3\xA9", "a"}) {  // 3, 2 and 1 bytes
    g_longText.clear();
    for (int i = 0; i < 1000; ++i) g_longText += unit;
    ASSERT_TRUE(ZYMINTEGRATION_localizedText("$77", out, sizeof out));
    const std::size_t n = std::strlen(out);
    const std::size_t width = std::strlen(unit);
    EXPECT_LT(n, sizeof out);
    EXPECT_EQ(n % width, 0u) << width;
    // The longest run of whole units that leaves room for the ending 0, or the full text if that
    // is shorter. If the buffer were 256 bytes, 3-byte units would give 255 and 2-byte units 254.
    EXPECT_EQ(n, std::min<std::size_t>(1000 * width, (sizeof out - 1) / width * width));
  }
  // Without a "$", or without a number after it, the text is no id and the call answers false.
  EXPECT_FALSE(ZYMINTEGRATION_localizedText("plain", out, sizeof out));
  EXPECT_FALSE(ZYMINTEGRATION_localizedText("$x", out, sizeof out));
}

std::string g_command;
// The value sent with a command arrives as a parameter named after the command itself, hence the
// lookup of "game_t_start".
void startCommand(const GUI::UrlParams& params) { g_command = std::string("start ") + params.getString("game_t_start"); }
void answerData(System::KovaString& reply, const GUI::UrlParams& params) {
  GUI_replyAddNamedInt(reply, "n", params.getInt("n"));
}
GUI_REGISTER_COMMAND("game_t_start", startCommand);
GUI_REGISTER_DATA("data_t_answer", answerData);

TEST_F(Integration, TheRequestSlotsAnswerFromTheNameTables) {
  // fscommand and setExtern both lead to the registered command; clearing g_command between them
  // proves that the second one ran too.
  g_zymHost.fscommand("game_t_start", "1");
  EXPECT_EQ(g_command, "start 1");
  g_command.clear();
  g_zymHost.setExtern("game_t_start", "2");
  EXPECT_EQ(g_command, "start 2");
  char* data = g_zymHost.getExtern("data_t_answer?n=5");
  EXPECT_STREQ(data, "n=5");
  // Replies belong to the caller and go back through the host's own free.
  g_zymHost.free(data);
  char* variables = g_zymHost.loadVariables("data_t_answer?n=7");
  // loadVariables adds the success pair to the reply, even to the empty one of an unknown name,
  // while getExtern returns the reply alone.
  EXPECT_STREQ(variables, "n=7&success=1");
  g_zymHost.free(variables);
  char* unknown = g_zymHost.loadVariables("nothing.txt");
  EXPECT_STREQ(unknown, "&success=1");
  g_zymHost.free(unknown);
  char* stats = g_zymHost.getExtern("data_mem_stats");
  // The reply is bare name and value pairs, so a made-up name and "?" go in front to let UrlParams
  // read it as a request.
  GUI::UrlParams params(("reply?" + std::string(stats)).c_str());
  EXPECT_GT(params.getInt("Total"), 0);
  EXPECT_GT(params.getInt("FFTotal"), 0);
  EXPECT_TRUE(params.has("FTexLargest"));
  g_zymHost.free(stats);
}

TEST_F(Integration, WithoutAudioNoMenuSoundIsMadeOrPlayed) {
  // The fixture has already started the integration with sound, so it is restarted for the AUDIO
  // setting to be read anew.
  ZYMINTEGRATION_Shutdown();
  CONFIG_setInt("AUDIO", 0);
  ZYMINTEGRATION_Init(0);
  EXPECT_EQ(g_zymHost.soundForCharacter(nullptr, 3), nullptr);
  EXPECT_NE(g_zymHost.playSound, &ZYMINTEGRATION_PlaySound);
  EXPECT_NE(g_zymHost.playSoundById, &ZYMINTEGRATION_PlaySoundById);
  // The slots must still be callable when there is no sound, even with null.
  g_zymHost.playSound(nullptr);
  g_zymHost.playSoundById(nullptr, 3);
  ZYMINTEGRATION_Shutdown();
  CONFIG_setInt("AUDIO", 1);
  ZYMINTEGRATION_Init(0);
  EXPECT_EQ(g_zymHost.playSound, &ZYMINTEGRATION_PlaySound);
}

TEST_F(Integration, PadBitsMapToTheMenuKeys) {
  struct Case {
    std::uint32_t bit;
    std::int32_t key;
  };
  // The last case, 0x400, has no menu key and gives 0.
  for (const Case& c : {Case{0x1000, 14}, Case{0x2000, 15}, Case{0x8000, 1}, Case{0x4000, 2}, Case{0x1, 84},
                        Case{0x2, 304}, Case{0x4, 88}, Case{0x8, 305}, Case{0x10, 306}, Case{0x20, 307},
                        Case{0x40, 308}, Case{0x80, 309}, Case{0x100, 301}, Case{0x200, 300}, Case{0x400, 0}})
    EXPECT_EQ(ZYMINTEGRATION_padKey(c.bit), c.key) << std::hex << c.bit;
  // Record directions and button values become the pad word.
  EXPECT_EQ(ZYMINTEGRATION_padWord(0x40 | 0x80 | 0x100 | 0x200), 0x1000u | 0x2000u | 0x4000u | 0x8000u);
  // Button values sit from bit 10 up in a record and move down to bit 0, so 4 and 256 become 0x4
  // and 0x100. The record's own bit 0 does not come through.
  EXPECT_EQ(ZYMINTEGRATION_padWord((4u << 10) | (256u << 10) | 0x1), 0x4u | 0x100u);
  std::int32_t x = 0, y = 0;
  // Raw positions 0 to 2047 spread over an area of 640 by 480 that starts at x 108. So 1024 gives
  // 108 + 320 = 428, and 776 gives 182 after rounding, the point used in the record test below.
  ZYMINTEGRATION_pointerToDesign(0, 0, &x, &y);
  EXPECT_EQ(x, 108);
  EXPECT_EQ(y, 0);
  ZYMINTEGRATION_pointerToDesign(2047, 2047, &x, &y);
  EXPECT_EQ(x, 748);
  EXPECT_EQ(y, 480);
}

TEST_F(Integration, AutomationSendsXFromTheHomeSideAtItsSecondStep) {
  CONFIG_setInt("FE_AUTOMATE_MENU", 1);
  CONFIG_setInt("SKIP_FE", 0);
  CONFIG_setString("FE_MENU_COMMAND0", "HOME");
  CONFIG_setString("FE_MENU_COMMAND1", "x");
  // A step is taken every 1000 calls: HOME at call 1000 queues nothing, and the x of step 1 goes
  // out at call 2000, from controller 100.
  for (int i = 0; i < 1999; ++i) ZYMINTEGRATION_developerAids(0);
  EXPECT_TRUE(queued().empty());
  EXPECT_EQ(ZYMINTEGRATION_developerAids(0), 1);
  EXPECT_EQ(queued(), (std::vector<Event>{{88, 1, 100}}));
  EXPECT_EQ(CONFIG_getInt("FE_AUTOMATE_MENU"), 1);
}

TEST_F(Integration, ElevenMissingStepsInARowStopTheAutomation) {
  CONFIG_setInt("FE_AUTOMATE_MENU", 1);
  CONFIG_setInt("SKIP_FE", 0);
  CONFIG_setString("FE_MENU_COMMAND0", "GENERIC");
  // Step 0 exists; steps 1 to 10 are missing: still on.
  for (int i = 0; i < 11000; ++i) ZYMINTEGRATION_developerAids(0);
  EXPECT_EQ(CONFIG_getInt("FE_AUTOMATE_MENU"), 1);
  // Step 11, at call 12000, is the eleventh missing one in a row and switches the setting off.
  for (int i = 0; i < 1000; ++i) ZYMINTEGRATION_developerAids(0);
  EXPECT_EQ(CONFIG_getInt("FE_AUTOMATE_MENU"), 0);
  EXPECT_TRUE(queued().empty());
}

TEST_F(Integration, AutomaticPressesComeEveryFifteenthCall) {
  CONFIG_setInt("AUTO_BUTTON_PRESSES", 1);
  for (int i = 0; i < 14; ++i) ZYMINTEGRATION_developerAids(0);
  EXPECT_TRUE(queued().empty());
  ZYMINTEGRATION_developerAids(0);
  // Keys 2 and 88 each go out from controllers 2, 102, 101 and 100, and key 88 also from 103.
  EXPECT_EQ(queued(), (std::vector<Event>{{2, 1, 2}, {2, 1, 102}, {2, 1, 101}, {2, 1, 100}, {88, 1, 2},
                                          {88, 1, 102}, {88, 1, 101}, {88, 1, 100}, {88, 1, 103}}));
}

TEST_F(Integration, TheTesterTakesTwoRawDrawsWithoutAWholeStage) {
  for (const auto& [w, h] : {std::pair{0, 480}, std::pair{855, 0}, std::pair{0, 0}}) {
    ZYM_randomSeed(11);
    const auto a = static_cast<std::int32_t>(ZYM_randomNext()), b = static_cast<std::int32_t>(ZYM_randomNext());
    // The same seed again makes gremlinPoint draw the numbers just taken, x first and then y.
    ZYM_randomSeed(11);
    std::int32_t x = 0, y = 0;
    ZYMINTEGRATION_gremlinPoint(w, h, &x, &y);
    EXPECT_EQ(x, a);
    EXPECT_EQ(y, b);
  }
  ZYM_randomSeed(11);
  std::int32_t x = 0, y = 0;
  ZYMINTEGRATION_gremlinPoint(855, 480, &x, &y);
  EXPECT_LT(x, 855);
  EXPECT_LT(y, 480);
}

// The records of a frame, handed to the input system as the link's frame.
std::uint8_t g_frame[INPUT_LINK_FRAME_BYTES];
bool fetchFrame(std::uint8_t frame[INPUT_LINK_FRAME_BYTES]) {
  std::memcpy(frame, g_frame, sizeof g_frame);
  return true;
}

// Builds a frame in which only machine 0 has anything to say, then has the input system take it;
// the other machines get empty records.
void setRecords(const InputMachineRecord& machine0) {
  std::memset(g_frame, 0, sizeof g_frame);
  InputMachineRecord empty;
  for (int m = 0; m < INPUT_MACHINES; ++m)
    INPUTREC_encode(m == 0 ? machine0 : empty, g_frame + INPUT_LINK_HEADER_BYTES + m * INPUT_RECORD_BYTES);
  INPUTSYS_control(4, nullptr, 0);
  ASSERT_NE(INPUTSYS_control(5, nullptr, 0), 0);
}

// A click is a state-0 then a state-1 event of controller 1; a pad's new
// press goes out from the generic pad (102), its first four buttons also from
// its position (2 for the first pad), its other buttons from the pad's own
// number.
TEST_F(Integration, RecordsBecomeEventsPerControllerNumber) {
  static InputLinkOps ops;
  ops.fetchFrame = fetchFrame;
  INPUTSYS_control(0, nullptr, 0);
  INPUTSYS_setLink(&ops);
  InputMachineRecord r;
  r.pointer = 1024u | (776u << 12) | (1u << 24) | (1u << 27);  // pressed at design (428, 182)
  r.pads[0].word0 = PAD_PRESENT | PAD_DOWN | (4u << PAD_BUTTON_SHIFT);  // down and X
  setRecords(r);
  // The count leaves out the pointer's move: five events are counted, but six words are queued.
  EXPECT_EQ(ZYMINTEGRATION_Input(), 5);
  // The pointer's move to design (428, 182) is queued first.
  ASSERT_GT(g_zymPlayer->inputCount, 0);
  EXPECT_EQ(g_zymPlayer->input[0], 428u << 17 | 182u * 4);
  std::vector<Event> events = queued();
  // The move was checked as a raw word above and is no key event.
  events.erase(events.begin());
  EXPECT_EQ(events, (std::vector<Event>{{0, 0, 1}, {15, 1, 102}, {88, 1, 102}, {88, 1, 2}, {15, 1, 2}}));
  INPUTSYS_control(4, nullptr, 0);
  g_zymPlayer->inputCount = 0;  // taken (no movie runs here to take it)
  r = InputMachineRecord{};
  r.pointer = 1024u | (776u << 12) | (1u << 26);  // released
  setRecords(r);
  // The pad is absent from this record, yet its held buttons give no event; only the pointer's
  // release is counted.
  EXPECT_EQ(ZYMINTEGRATION_Input(), 1);
  events = queued();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.size(), 2u);  // the move, then the release
  EXPECT_EQ(events.back(), (Event{0, 1, 1}));
  INPUTSYS_setLink(nullptr);
  INPUTSYS_control(1, nullptr, 0);
}

// While another machine's pointer drives the menus, the local cursor is held
// on the pixel under it; control coming back lifts the hold once.
std::vector<std::array<std::int32_t, 3>> g_confines;
TEST_F(Integration, AnotherMachinesPointerHoldsTheLocalCursorUnderIt) {
  static InputLinkOps ops;
  ops.fetchFrame = fetchFrame;
  INPUTSYS_control(0, nullptr, 0);
  INPUTSYS_setLink(&ops);
  static UiHostServices services;
  services.confineCursor = [](bool on, std::int32_t x, std::int32_t y) { g_confines.push_back({on ? 1 : 0, x, y}); };
  UIHOST_setServices(&services);
  g_confines.clear();
  InputMachineRecord r;
  r.pointer = 1024u | (776u << 12);
  setRecords(r);
  ZYMINTEGRATION_Input();
  EXPECT_TRUE(g_confines.empty()) << "the local machine drives: nothing to hold or lift";
  // The frame stays the same from here on; only the driving machine changes.
  INPUTSYS_control(11, nullptr, 1);  // machine 1 drives the menus
  ZYMINTEGRATION_Input();
  ZYMINTEGRATION_Input();
  INPUTSYS_control(11, nullptr, 0);
  ZYMINTEGRATION_Input();
  ZYMINTEGRATION_Input();
  // Machine 1's record is empty here, so its pointer stands at (0, 0).
  EXPECT_EQ(g_confines, (std::vector<std::array<std::int32_t, 3>>{{1, 0, 0}, {1, 0, 0}, {0, 1024, 776}}));
  UIHOST_setServices(nullptr);
  INPUTSYS_setLink(nullptr);
  INPUTSYS_control(1, nullptr, 0);
}

}  // namespace
