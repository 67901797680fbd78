/*
 * Turns the input records of all machines into mouse moves and button events for the menu player.
 * ZYMINTEGRATION_Input sends one press several times under different controller numbers: 100 and
 * 101 for the two sides, 102 for anyone, and numbers from 2 up for a pad's position. The same
 * event call also serves the scripted menu commands and the random tester, whose counters are kept
 * here between frames. The caller asks ZYMINTEGRATION_newInput first, reads the records, releases
 * them, and passes the event count on so that real input pauses the tester.
 */
#include <cstdio>
#include <cstring>

#include "platform/config.h"
#include "platform/config_key.h"
#include "platform/inputcmd.h"
#include "platform/language.h"
#include "db/savesys.h"
#include "platform/print.h"
#include "uihost/integration.h"
#include "uihost/menuinput.h"
#include "zym/bytes.h"
#include "zym/display.h"
#include "zym/movie.h"
#include "zym/player.h"

namespace {

// Pad word bits of the front end.
constexpr std::uint32_t kUp = 0x1000, kDown = 0x2000, kRight = 0x4000, kLeft = 0x8000;
// The first four buttons, which are sent by position on their own; directions and the other
// buttons take a separate path in ZYMINTEGRATION_Input.
constexpr std::uint32_t kLowButtons = 0xF;

// Whether the system cursor is held under another machine's pointer.
bool g_cursorConfined = false;

struct PadKey {
  std::uint32_t bit;
  std::int32_t key;
};
// Events go out in this order when several bits are set. Bits 0x400 and 0x800 have no key here, so
// the player never sees them; ZYMINTEGRATION_developerAids reads them instead.
constexpr PadKey kPadKeys[] = {{kUp, 14},   {kDown, 15},  {kLeft, 1},   {kRight, 2},  {0x1, 84},
                               {0x2, 304},  {0x4, 88},    {0x8, 305},   {0x10, 306},  {0x20, 307},
                               {0x40, 308}, {0x80, 309},  {0x100, 301}, {0x200, 300}};

// autoCalls and menuCalls advance only while their config keys are on, so switching a key off
// freezes its count. controller holds the number for scripted keys until the script names another
// one.
struct Automation {
  std::uint32_t autoCalls = 0;
  std::uint32_t menuCalls = 0;
  std::int32_t step = 0;
  // -1 stands for the step before the first, so a script with no commands at all is given up by
  // the same rule as one that has ended.
  std::int32_t lastFound = -1;
  std::int32_t controller = 102;
} g_auto;

// Calls of ZYMINTEGRATION_gremlinStep still to be skipped.
std::int32_t g_gremlinCooldown = 0;

std::int32_t sendBits(std::uint32_t word, std::int32_t controller) {
  std::int32_t sent = 0;
  for (const PadKey& k : kPadKeys)
    if (word & k.bit) {
      // One event for each set bit that has a key; an empty word sends nothing and returns 0.
      ZYM_buttonEvent(k.key, 1, controller);
      ++sent;
    }
  return sent;
}

// The position of machine k's n-th present pad when the pads of all machines
// are counted in turns (first pads first); n itself when it has none.
std::int32_t roundRobin(const InputMachineRecord* records, std::int32_t machine, std::int32_t n) {
  // Only present pads count. With two pads on machine 0 and one on machine 1, the order is machine
  // 0 first pad (0), machine 1 first pad (1), machine 0 second pad (2), so machine 0 with n = 1
  // gives 2.
  std::int32_t counts[INPUT_MACHINES] = {};
  for (int m = 0; m < INPUT_MACHINES; ++m)
    for (int p = 0; p < INPUT_PADS_PER_MACHINE; ++p)
      if (records[m].pads[p].word0 & PAD_PRESENT) ++counts[m];
  std::int32_t index = 0;
  for (int round = 0; round < INPUT_PADS_PER_MACHINE; ++round)
    for (int m = 0; m < INPUT_MACHINES; ++m) {
      // A machine that has run out of pads takes no turn in this round.
      if (counts[m] <= round) continue;
      if (m == machine && round == n) return index;
      ++index;
    }
  return n;
}

// The in-match overlay also has the player running, so it is ruled out here.
bool frontEndRunning() { return ZYMINTEGRATION_running() && !ZYMINTEGRATION_isActive(); }

std::int32_t keyOfCommand(const char* text) {
  struct Name {
    const char* name;
    std::int32_t key;
  };
  static constexpr Name kNames[] = {{"UP", 14},  {"DOWN", 15}, {"RIGHT", 2},  {"LEFT", 1},    {"X", 88},
                                    {"T", 84},   {"O", 79},    {"S", 305},    {"L1", 306},    {"R1", 307},
                                    {"L2", 308}, {"R2", 309},  {"START", 301}, {"SELECT", 300}};
  // The case of these words does not matter, unlike that of the controller words in
  // scriptedCommand. -1 means no key, as 0 is the pointer button's key.
  for (const Name& n : kNames)
    if (strcasecmp(text, n.name) == 0) return n.key;
  return -1;
}

std::int32_t scriptedCommand() {
  char key[32];
  // One call handles one step: FE_MENU_COMMAND0, then FE_MENU_COMMAND1 and so on. A controller
  // word or an unknown word uses up its step without sending an event.
  std::snprintf(key, sizeof key, "FE_MENU_COMMAND%d", static_cast<int>(g_auto.step));
  std::int32_t sent = 0;
  if (CONFIG_exists(key)) {
    g_auto.lastFound = g_auto.step;
    const char* text = CONFIG_getString(key);
    if (!text) text = "";
    if (std::strcmp(text, "HOME") == 0) g_auto.controller = 100;
    else if (std::strcmp(text, "AWAY") == 0) g_auto.controller = 101;
    else if (std::strcmp(text, "CONTROLLER1") == 0) g_auto.controller = 2;
    else if (std::strcmp(text, "CONTROLLER2") == 0) g_auto.controller = 3;
    else if (std::strcmp(text, "GENERIC") == 0) g_auto.controller = 102;
    else if (const std::int32_t k = keyOfCommand(text); k >= 0) {
      ZYM_buttonEvent(k, 1, g_auto.controller);
      sent = 1;
    }
  }
  ++g_auto.step;
  // Gaps of up to ten absent steps are allowed. If step 3 was the last one found, the check first
  // holds at step 14 (14 - 3 = 11) and the automation switches itself off.
  if (g_auto.step - 1 - g_auto.lastFound > 10) CONFIG_setInt("FE_AUTOMATE_MENU", 0);
  return sent;
}

void cycleLanguage() {
  GUI::Language* language = GUI::Language::instance();
  const int count = language->codeCount();
  if (count <= 0) return;
  // A current code that is not in the list counts as index 0, so the next choice is then index 1.
  int index = 0;
  const char* current = language->currentCode();
  int i = 0;
  for (const char* code = language->firstCode(); code; code = language->nextCode(), ++i)
    if (current && std::strcmp(code, current) == 0) index = i;
  // Wraps at the end: with 3 languages, index 2 goes to 3 % 3 = 0.
  language->selectIndex((index + 1) % count);
  // Text textures drawn in the old language are dropped after the switch, so that new ones are
  // made from the new texts.
  ZYM_releaseTextTextures();
  if (const char* code = language->current()) CONFIG_setString("OPTIONS/TEXT_LANGUAGE", code);
  // The save system's card texts follow the language.
  GUI::GUIO::instance()->reloadCardTexts();
  ZYM_loadMovie("halvo_trax", "_level8");
}

// The root movie's stage size (0 x 0 when there is none).
void rootStage(std::int32_t* width, std::int32_t* height) {
  *width = *height = 0;
  // Level, head and character can each be missing; any gap leaves 0 x 0, and
  // ZYMINTEGRATION_gremlinPoint then falls back to raw draws.
  ZymDisplayObject* level = zymLevel(0, false);
  ZymInstanceHead* head = level ? zymInstanceHead(level) : nullptr;
  const std::uint8_t* root = head ? head->character : nullptr;
  // The size is read at bytes 28 and 32 of a movie character, so other kinds must not get that
  // far.
  if (!root || zymKind(root) != ZYM_CHAR_MOVIE) return;
  *width = static_cast<std::int32_t>(zym::rd32(root + 28));
  *height = static_cast<std::int32_t>(zym::rd32(root + 32));
}

}  // namespace

bool ZYMINTEGRATION_newInput() { return INPUTSYS_control(3, nullptr, 0) != 0; }
void ZYMINTEGRATION_releaseInput() { INPUTSYS_control(4, nullptr, 0); }
bool INPUT_controllingMachineIsLocal(std::int32_t localMachine) {
  return INPUTSYS_control(12, nullptr, 0) == localMachine;
}

std::int32_t ZYMINTEGRATION_padKey(std::uint32_t bit) {
  // Looks for one exact bit; a word with two bits set matches no entry and gives 0.
  for (const PadKey& k : kPadKeys)
    if (k.bit == bit) return k.key;
  return 0;
}

std::uint32_t ZYMINTEGRATION_padWord(std::uint32_t word0) {
  // The button field is shifted down to start at bit 0, and the directions are then added at bits
  // 12 to 15, where kPadKeys expects them.
  std::uint32_t w = (word0 & PAD_BUTTONS) >> PAD_BUTTON_SHIFT;
  if (word0 & PAD_UP) w |= kUp;
  if (word0 & PAD_DOWN) w |= kDown;
  if (word0 & PAD_RIGHT) w |= kRight;
  if (word0 & PAD_LEFT) w |= kLeft;
  return w;
}

void ZYMINTEGRATION_pointerToDesign(std::int32_t x, std::int32_t y, std::int32_t* designX, std::int32_t* designY) {
  *designX = static_cast<std::int32_t>(static_cast<float>(x) * ZYMINTEGRATION_DESIGN_WIDTH / 2047.0f -
                                       ZYMINTEGRATION_DESIGN_X + 0.5f);
  *designY = static_cast<std::int32_t>(static_cast<float>(y) * ZYMINTEGRATION_DESIGN_HEIGHT / 2047.0f + 0.5f);
}

std::int32_t ZYMINTEGRATION_Input() {
  std::uint8_t bytes[INPUT_MACHINES * INPUT_RECORD_BYTES] = {};
  INPUTSYS_control(7, bytes, 0);
  InputMachineRecord records[INPUT_MACHINES];
  // The raw bytes are decoded into local records, so everything below works on one snapshot.
  for (int m = 0; m < INPUT_MACHINES; ++m) records[m] = INPUTREC_decode(bytes + m * INPUT_RECORD_BYTES);
  std::int32_t control = static_cast<std::int32_t>(INPUTSYS_control(12, nullptr, 0));
  // Both machine numbers index records, so a value out of range falls back to machine 0.
  if (control < 0 || control >= INPUT_MACHINES) control = 0;
  std::int32_t local = UIHOST_link(11);
  if (local < 0 || local >= INPUT_MACHINES) local = 0;
  std::int32_t events = 0;

  // The pointer and its button.
  const std::uint32_t pointer = records[control].pointer;
  std::int32_t x = 0, y = 0;
  ZYMINTEGRATION_pointerToDesign(static_cast<std::int32_t>(pointer & 0xFFF),
                                 static_cast<std::int32_t>((pointer >> 12) & 0xFFF), &x, &y);
  ZYM_mouseMove(x, y);
  // Another machine's pointer drives the menus: the local cursor stays put
  // under it; otherwise any hold is lifted (once, not every frame).
  const bool confine = control != local;
  if (confine || g_cursorConfined)
    UIHOST_confineCursor(confine, static_cast<std::int32_t>(pointer & 0xFFF), static_cast<std::int32_t>((pointer >> 12) & 0xFFF));
  g_cursorConfined = confine;
  // Press is handled before release, so a click that starts and ends within one record still
  // arrives in the right order. Both use key 0 and controller 1, with state 0 for the press and 1
  // for the release.
  if (pointer & (1u << 27)) {
    PRINT_print(0, "ZYMINTEGRATION_Input: ZymInputState_Pressed\n");
    ZYM_buttonEvent(0, 0, 1);
    ++events;
  }
  if (pointer & (1u << 26)) {
    PRINT_print(0, "ZYMINTEGRATION_Input: ZymInputState_Released\n");
    ZYM_buttonEvent(0, 1, 1);
    ++events;
  }

  const std::int32_t type = UIHOST_link(5);
  const bool networked = type == 2 || type == 3;
  // Without a link service type is 0, idle is true and sidesAssigned is false, so a single machine
  // takes the last side branch and the first branch of the other buttons.
  const bool idle = UIHOST_link(14) == 0;
  const bool sidesAssigned = !networked && UIHOST_link(18) == 2;
  const auto word = [&](int machine, int pad) { return ZYMINTEGRATION_padWord(records[machine].pads[pad].word0); };
  std::int32_t activeBefore = 0;
  for (int g = 0; g < INPUT_PADS_PER_MACHINE; ++g) {
    const std::uint32_t pressed = word(control, g);
    const std::uint32_t repeats = 0;  // the records carry no repeat presses
    const std::uint32_t localPressed = word(local, g);
    // With a link that is not networked, n counts only present pads: with pads 0 and 2 plugged in,
    // pad 2 gets n 1 and position 3. Networked or idle, the pad's own slot counts and it gets
    // position 4.
    const std::int32_t n = networked || idle ? g : activeBefore;
    if (records[control].pads[g].word0 & PAD_PRESENT) ++activeBefore;
    const std::int32_t position = n + 2;

    // Side events.
    if (networked) {
      // Every machine's pads drive their side here, not just those of the controlling machine; a
      // pad whose side is neither 0 nor 1 sends no side event.
      for (int k = 0; k < INPUT_MACHINES; ++k) {
        const std::int32_t side = INPUTSEL_padSideOnMachine(k, g);
        if (side == 0) events += sendBits(word(k, g), 100);
        if (side == 1) events += sendBits(word(k, g), 101);
      }
    } else if (sidesAssigned) {
      // Machine 0 speaks only for side 0 and machine 1 only for side 1. During a pause only the
      // machine in control gets through.
      const bool paused = UIHOST_matchPaused();
      if (INPUTSEL_padSideOnMachine(0, g) == 0 && (!paused || control == 0)) events += sendBits(word(0, g), 100);
      if (INPUTSEL_padSideOnMachine(1, g) == 1 && (!paused || control == 1)) events += sendBits(word(1, g), 101);
    } else {
      const std::int32_t side = INPUTSEL_padSideOnMachine(0, g);
      if (side == 0) events += sendBits(word(0, g), 100);
      if (side == 1) events += sendBits(word(0, g), 101);
    }
    // Generic, repeats, and the first four buttons by position.
    events += sendBits(pressed, 102);
    events += sendBits(repeats, 103);
    // One press of a low button thus counts up to three times in events: for its side, for 102 and
    // for its position.
    events += sendBits(pressed & kLowButtons, position);
    // The other buttons by pad.
    if (idle) {
      std::uint32_t first = word(0, g) & ~kLowButtons;
      // Machine 0 loses right on a pad whose side is 2, and left when INPUTSEL_sideCount(0) is
      // above 0; machine 1 has the same two rules mirrored. The masks touch only these position
      // events, as 100 to 102 were sent from the full word.
      if (INPUTSEL_padSideOnMachine(0, g) == 2) first &= ~kRight;
      if (INPUTSEL_sideCount(0) > 0) first &= ~kLeft;
      events += sendBits(first, 2 + roundRobin(records, 0, n));
      std::uint32_t second = word(1, g) & ~kLowButtons;
      if (INPUTSEL_padSideOnMachine(1, g) == 2) second &= ~kLeft;
      if (INPUTSEL_sideCount(1) > 0) second &= ~kRight;
      events += sendBits(second, 2 + roundRobin(records, 1, n));
    } else if (networked) {
      for (int k = 0; k < INPUT_MACHINES; ++k)
        events += sendBits(word(k, g) & ~kLowButtons, 2 + roundRobin(records, k, n));
    } else {
      events += sendBits(localPressed & ~kLowButtons, position);
    }
    events += ZYMINTEGRATION_developerAids(pressed);
  }

  // The character typed on the machine that holds the menus.
  if (const std::uint32_t typed = records[control].typed) {
    // The character itself is the key, on controller 65, which none of the pad events use; 0 means
    // nothing was typed.
    ZYM_buttonEvent(static_cast<std::int32_t>(typed), 1, 65);
    ++events;
  }
  return events;
}

std::int32_t ZYMINTEGRATION_developerAids(std::uint32_t padWord) {
  // Read several times a frame: the keys are found once.
  static ConfigKey kAutoButtonPresses{"AUTO_BUTTON_PRESSES"}, kFeAutomateMenu{"FE_AUTOMATE_MENU"}, kSkipFe{"SKIP_FE"},
      kLanguageCheat{"LANGUAGE_CHEAT"}, kSnailToggleAvailable{"SNAIL_TOGGLE_AVAILABLE"};
  // ZYMINTEGRATION_Input calls this once per pad slot, so the 15 and 1000 below count calls, not
  // frames. The returned number joins the event count, so automatic presses also hold back the
  // random tester.
  std::int32_t sent = 0;
  if (CONFIG_getInt(kAutoButtonPresses) != 0 && ++g_auto.autoCalls % 15 == 0) {
    // In the front end a firing sends nine events, key 2 on four controllers and key 88 on five;
    // elsewhere only the five.
    if (frontEndRunning())
      for (std::int32_t c : {2, 102, 101, 100}) {
        ZYM_buttonEvent(2, 1, c);
        ++sent;
      }
    for (std::int32_t c : {2, 102, 101, 100, 103}) {
      ZYM_buttonEvent(88, 1, c);
      ++sent;
    }
  }
  if (CONFIG_getInt(kFeAutomateMenu) == 1 && CONFIG_getInt(kSkipFe) == 0 && ++g_auto.menuCalls % 1000 == 0)
    sent += scriptedCommand();
  // Both bits have to be down in the same word; one alone does not switch the language.
  if (CONFIG_getInt(kLanguageCheat) != 0 && frontEndRunning() && (padWord & 0xC00) == 0xC00) cycleLanguage();
  if (CONFIG_getInt(kSnailToggleAvailable) != 0 && (padWord & 0x400) && (UIHOST_matchPaused() || frontEndRunning())) {
    // Comparing with 0 flips the value: 0 becomes 1, anything else becomes 0. The two keys flip
    // separately, so they keep whatever difference they had.
    CONFIG_setInt("DEBUG_SLOW_FRAME_INDICATOR_ENABLE", CONFIG_getInt("DEBUG_SLOW_FRAME_INDICATOR_ENABLE") == 0);
    CONFIG_setInt("SGR_DISABLE_PERFORMANCE_STATS", CONFIG_getInt("SGR_DISABLE_PERFORMANCE_STATS") == 0);
  }
  return sent;
}

void ZYMINTEGRATION_resetAutomation() {
  // The script starts again at step 0 with controller 102. The cursor hold is not touched.
  g_auto = Automation{};
  g_gremlinCooldown = 0;
}

void ZYMINTEGRATION_gremlinCooldown(std::int32_t events) {
  // Any event restarts the full wait of 90 tester steps, so the tester stays quiet while someone
  // is using the menus.
  if (events > 0 && CONFIG_getInt("ZYM_GREMLINS_ALLOWED") != 0 && CONFIG_getInt("ZYM_GREMLINS") != 0)
    g_gremlinCooldown = 90;
}

void ZYMINTEGRATION_gremlinPoint(std::int32_t width, std::int32_t height, std::int32_t* x, std::int32_t* y) {
  // A width of 640 gives 0 to 639. x is drawn before y, and the same seed repeats the same points
  // only if that order stays.
  if (width > 0 && height > 0) {
    *x = static_cast<std::int32_t>(ZYM_randomNext() % static_cast<std::uint32_t>(width));
    *y = static_cast<std::int32_t>(ZYM_randomNext() % static_cast<std::uint32_t>(height));
  } else {
    *x = static_cast<std::int32_t>(ZYM_randomNext());
    *y = static_cast<std::int32_t>(ZYM_randomNext());
  }
}

void ZYMINTEGRATION_gremlinStep() {
  // Asked every frame: the keys are found once.
  static ConfigKey allowed{"ZYM_GREMLINS_ALLOWED"}, gremlins{"ZYM_GREMLINS"};
  if (CONFIG_getInt(allowed) == 0 || CONFIG_getInt(gremlins) == 0) return;
  // Returns before any number is drawn, so a pause does not shift the random sequence.
  if (g_gremlinCooldown > 0) {
    --g_gremlinCooldown;
    return;
  }
  // Remainders 0 to 3 send a key and 4 moves the pointer, so about four steps in five are keys.
  if (ZYM_randomNext() % 5 < 4) {
    const std::uint32_t r = ZYM_randomNext() % 22;
    // The base key holds for r 0, 1, 3 and 6 to 9, giving 300, 301, 303 and 306 to 309. The others
    // are replaced: r 11 gives key 14, and each direction owns three of the 22 values.
    std::int32_t key = 300 + static_cast<std::int32_t>(r);
    if (r == 2) key = 88;
    else if (r == 4) key = ZYM_randomNext() % 10 < 8 ? 88 : 84;
    else if (r == 5) key = 83;
    else if (r >= 10 && r <= 12) key = 14;
    else if (r >= 13 && r <= 15) key = 15;
    else if (r >= 16 && r <= 18) key = 1;
    else if (r >= 19) key = 2;
    const std::int32_t state = static_cast<std::int32_t>(ZYM_randomNext() & 1);
    const std::uint32_t c = ZYM_randomNext() & 3;
    // c 0 to 2 gives the controllers 100 to 102; c 3 draws once more for one from 0 to 9.
    const std::int32_t controller = c == 3 ? static_cast<std::int32_t>(ZYM_randomNext() % 10) : 100 + static_cast<std::int32_t>(c);
    ZYM_buttonEvent(key, state, controller);
  } else {
    std::int32_t w = 0, h = 0, x = 0, y = 0;
    rootStage(&w, &h);
    ZYMINTEGRATION_gremlinPoint(w, h, &x, &y);
    ZYM_mouseMove(x, y);
  }
}

std::int32_t GUI_activeControllers(std::uint8_t* out) {
  if (!out) return 0;
  // out has to hold 8 bytes; all are cleared first, so unmarked entries read 0.
  std::memset(out, 0, 8);
  std::int32_t count = 0;
  const std::int32_t type = UIHOST_link(5);
  if (type == 2 || type == 3) {
    // Networked, the marks are packed from the front and stop at 8: three pads taking part set
    // out[0] to out[2], whichever slots they are in. Side 2 does not take part.
    for (int m = 0; m < INPUT_MACHINES; ++m)
      for (int p = 0; p < INPUT_PADS_PER_MACHINE; ++p)
        if (INPUTSEL_padSideOnMachine(m, p) != 2 && count < 8) out[count++] = 1;
    return count;
  }
  // Here the index is the device number, so there can be gaps: devices 0 and 3 set out[0] and
  // out[3] and give 2.
  for (int d = 0; d < 8; ++d)
    if (INPUTSYS_devicePresence(d) != 0) {
      out[d] = 1;
      ++count;
    }
  return count;
}
