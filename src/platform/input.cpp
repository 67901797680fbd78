/*
 * Turns keyboard, mouse and joystick state from the port layer into samples for the game.
 * INPUT_init fills the device table; SYSDEVICE_init then makes descriptors for the first keyboard
 * and the acquired joysticks, each carrying the function that reads it. Such a reader gets its
 * descriptor and a sample, and merges directions, buttons and axes into the sample. Button maps
 * may come from the files named by INPUT_setFiles, so that call must come before SYSDEVICE_init.
 * The mouse gets no descriptor and is read through MOUSE_getstate.
 */
#include "platform/input.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/exit.h"
#include "platform/inputcmd.h"
#include "platform/print.h"
#include "platform/thread.h"
#include "platform/timer.h"
#include "platform/window_module.h"
#include "port/window.h"
#include "platform/calllog.h"

namespace {

// --- State ---

struct Devices {
  bool open = false;
  // Stays true after a release, so repeated INPUT_init calls add the exit handler just once.
  bool exitHandler = false;
  // Entries below count are in use. A table index is not a port device number: a device whose
  // query failed is left out, so table[2].device may be 3.
  int count = 0;
  DeviceTableEntry table[INPUT_MAX_DEVICES];
  std::int32_t axisMode[INPUT_MAX_DEVICES];
  // Force-feedback effect per device (-1: none).
  std::int32_t deviceFlags[INPUT_MAX_DEVICES];
  DeviceDescriptor descriptors[INPUT_MAX_DESCRIPTORS];
  int descriptorCount = 0;
  // Makes SYSDEVICE_init do its work once; INPUT_init and INPUT_release clear it.
  bool setUp = false;
};

Devices& dev() {
  static Devices d;
  return d;
}

// Not recursive: a function that takes it, such as INPUT_release or INPUT_descriptor, must not be
// called while it is held. INPUT_getstate and readEntry do not take it.
std::mutex g_lock;  // the device table and the descriptors

// state is the running position that MOUSE_getstate updates and hands out by pointer. The limits
// bind it only while clip is set and the axis mode is not relative; the Z pair limits the wheel.
struct Mouse {
  bool mouseDevice = false;  // a mouse device exists
  std::int32_t accessMode = MOUSE_ACCESS_WINDOW;
  std::int32_t axisMode = INPUT_AXIS_ABSOLUTE;
  bool clip = true;
  std::int32_t minX = 0, minY = 0, minZ = 0, maxX = 639, maxY = 479, maxZ = 0x3C000;
  MouseState state{};
  DeviceInfo info{};
};
Mouse g_mouse;

struct Keyboard {
  bool up = false;
  std::atomic<bool> capsLock{false};
  std::atomic<bool> matchMode{false};
};
Keyboard g_keyboard;

std::string g_userConfig, g_dataConfig, g_logPath;

DeviceTableEntry emptyEntry() {
  DeviceTableEntry e{};
  e.device = -1;
  return e;
}

// Also turns away -1, so it has to come before any indexing by a device number from a caller.
bool inTable(std::int32_t device) { return device >= 0 && device < dev().count; }

// With lo above hi the result is lo, so limits given in the wrong order still have a defined
// outcome.
void clamp(std::int32_t* v, std::int32_t lo, std::int32_t hi) { *v = std::max(lo, std::min(*v, hi)); }

void releaseAtExit() { INPUT_release(); }

// Reads a device's state into its table entry; a failed read leaves the
// previous state. A joystick that is gone is listed again once.
void readEntry(std::int32_t device) {
  DeviceTableEntry& e = dev().table[device];
  if ((e.type & 0xFF) == INPUT_TYPE_JOYSTICK) {
    port::JoystickState s;
    if (port::inputReadJoystick(e.device, &s)) {
      e.joystick = s;
      e.flags |= INPUT_FLAG_ACQUIRED;
    } else {
      // Only the flag is dropped here, and a later good read sets it again, so a joystick can come
      // back without a new INPUT_init.
      e.flags &= ~INPUT_FLAG_ACQUIRED;
    }
  } else if ((e.type & 0xFF) == INPUT_TYPE_KEYBOARD) {
    port::inputReadKeyboard(e.keyboard);
  } else if ((e.type & 0xFF) == INPUT_TYPE_MOUSE) {
    e.mouse = *reinterpret_cast<const MouseState*>(MOUSE_getstate(INPUT_STATE_READ));
  }
}

std::uint8_t axisByte(std::int32_t value, const DeviceDescriptor& d) {
  // A missing range counts as the full 16 bits, which also avoids a division by zero.
  const std::int32_t range = d.axisRange > 0 ? d.axisRange : 0xFFFF;
  // Scales to 0..255 in 64 bits so the product cannot overflow. With minimum 0 and range 0xFFFF, a
  // centred 0x8000 gives 32768 * 255 / 65535 = 127.
  std::int64_t b = (static_cast<std::int64_t>(value) - d.axisMinimum) * 255 / range;
  b = std::clamp<std::int64_t>(b, 0, 255);
  const int dead = d.controllerType == 5 ? 31 : 12;
  // The dead zone snaps 115..139 to the centre, or 96..158 for type 5. A raw 35000 scales to 136
  // and becomes 127, while 36000 scales to 140 and stays.
  if (b >= 127 - dead && b <= 127 + dead) b = 127;
  return static_cast<std::uint8_t>(b);
}

// --- Names ---

std::string normalised(const char* s, std::size_t limit = INPUT_NAME_BYTES) {
  std::string out;
  for (std::size_t i = 0; i < limit && s[i]; ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    // Only ASCII letters and digits survive, in lower case, so spacing and punctuation never
    // matter: "Game-Pad (USB)" becomes "gamepadusb".
    if (c < 128 && std::isalnum(c)) out.push_back(static_cast<char>(std::tolower(c)));
  }
  return out;
}

// The controllers the game knows by name, in type order (type = index + 1);
// each with two spellings. The catalogue is the game's own.
struct KnownController {
  const char* first;
  const char* second;
};
// The order is data: index + 1 is the type that kMakers names and INPUT_readJoystick switches on.
// Inserting or moving an entry would shift the types after it, so add new ones at the end.
constexpr KnownController kKnown[] = {
    {"Keyboard", "Keyboard"},
    {"Mouse", "Mouse"},
    {"Default", "Default"},
    {"CascadeTiltpad", "CascadeTiltpad"},
    {"DrevikGamePadPro", "PollundDrevikGamePadPro"},
    {"GamePad", "PollundGamePad"},
    {"PollundGamePadPro", "PollundGamePadPro"},
    {"GamepadPro", "GamepadProUSB"},
    {"Kestrun", "PollundKestrunDigitalGamePad"},
    {"Ondrel3DProgramPad", "Ondrel3DProgramPad"},
    {"OndrelGamingDevice", "Ondrel Moravel Fx"},
    {"AxisPad", "AxisPad"},
    {"Quellan Tarnby", "Tarnby"},
    {"QuellanTarnbyGamepad", "TarnbyGamepad"},
    {"QuellanTarnbyGamePad(Black)", "QuellanTarnbyGamepadBlack"},
    {"QuellanTarnbyGamepadExtreme", "TarnbyGamepadExtreme"},
    {"QuellanTarnbyRumblePad", "TarnbyRumblePad"},
    {"TarnbyRumad", "TarnbyblePad"},
    {"QuellanDualGripUSB", "QuellanDualGrip"},
    {"TarnbyCordlessGamepad", "QuellanTarnbyCordlessGamepadUSB"},
    {"QuellanTarnbyActionPad", "TarnbyActionPad"},
    {"OstermVexroOpenPlayPro", "OstermVexroOpenPlayPro"},
    {"OstermVexrogamepad", "OstermVexro"},
    {"VexroGamePadUSBversion1.0", "VexroGamePadUSBversion1.0"},
    {"VexroGamePadProUSBversion1.0", "OstermVexroGamePadPro"},
    {"DrevikAftershock", "PollundDrevikAftershock"},
    {"VexroPlugandPlay", "OstermVexroPlug&PlayGamePad"},
    {"KP-4410DualUSBJoypad", "KP-4410DualUSBJoypad"},
    {"TarnbyPrecisionUSB", "TarnbyPrecisionUSB"},
};
constexpr const char* kSuffixes[] = {"USB",    "(USB)",    "GamePort",    "(GamePort)",
                                     "laptop", "(laptop)", "auto detect", "(auto detect)"};

// The known type of a name (0: none).
std::int32_t knownType(const char* productName) {
  const std::string name = normalised(productName);
  for (int i = 0; i < static_cast<int>(std::size(kKnown)); ++i) {
    for (const char* candidate : {kKnown[i].first, kKnown[i].second}) {
      const std::string base = normalised(candidate);
      if (name == base) return i + 1;
      // "GamePad (USB)" matches no entry outright, but equals "gamepad" plus "usb" and so gets
      // type 6. The first entry that matches wins.
      for (const char* suffix : kSuffixes)
        if (name == base + normalised(suffix)) return i + 1;
    }
  }
  return 0;
}

// The fallback for names outside the table: a maker's word at the start of the name picks a type
// and one of the two button maps below.
struct MakerWord {
  const char* word;
  std::int32_t type;
  bool altCodes;
};
constexpr MakerWord kMakers[] = {{"Quellan", 14, false},   {"Tarnby", 14, false},  {"Osterm", 23, false},
                                 {"Vexro", 23, false}, {"Kestrun", 7, false}, {"Pollund", 7, true},
                                 {"Drevik", 7, true}};
// Each index is a game button and each value a physical button number plus one. Index 5 holds 10,
// so game button 5 reads physical button 9. The places not listed are 0, meaning no button.
constexpr std::uint16_t kMakerCodes[16] = {1, 2, 3, 4, 5, 10, 7, 8, 9, 6, 11};
constexpr std::uint16_t kPollundCodes[16] = {1, 2, 3, 5, 4, 9, 7, 8, 10, 6, 11};

const MakerWord* makerOf(const char* productName) {
  for (const MakerWord& m : kMakers) {
    const std::size_t n = std::strlen(m.word);
    if (strncasecmp(productName, m.word, n) == 0) return &m;
  }
  return nullptr;
}

// --- Configuration file ---

// Reads a whole configuration file, at most 1 MiB.
std::string readFileText(const std::string& path) {
  std::string text;
  if (path.empty()) return text;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return text;
  char buffer[4096];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0 && text.size() < (1u << 20)) text.append(buffer, got);
  std::fclose(f);
  return text;
}

// Reads tokens from text that need not end in a NUL; each step tests p against end before looking
// at a character.
struct Cursor {
  const char* p;
  const char* end;
  void skipSpace() {
    while (p < end && std::isspace(static_cast<unsigned char>(*p))) ++p;
  }
  // A quoted name, copied into out (at most outBytes - 1 bytes kept, the rest
  // skipped). False without both quotation marks.
  bool name(char* out, std::size_t outBytes) {
    skipSpace();
    if (p >= end || *p != '"') return false;
    ++p;
    std::size_t n = 0;
    while (p < end && *p != '"') {
      // The bytes beyond the buffer are still walked over, so the cursor ends after the closing
      // quote even when the name is cut.
      if (n + 1 < outBytes) out[n++] = *p;
      ++p;
    }
    out[n] = '\0';
    if (p >= end) return false;
    ++p;
    return true;
  }
  bool number(std::int32_t* out) {
    skipSpace();
    bool negative = false;
    if (p < end && (*p == '-' || *p == '+')) negative = *p++ == '-';
    if (p >= end || !std::isdigit(static_cast<unsigned char>(*p))) return false;
    std::int64_t v = 0;
    while (p < end && std::isdigit(static_cast<unsigned char>(*p))) {
      // The value stops growing at 0x7FFFFFFF, so a digit run of any length can neither overflow v
      // nor the 32-bit result.
      v = std::min<std::int64_t>(v * 10 + (*p - '0'), 0x7FFFFFFF);
      ++p;
    }
    *out = static_cast<std::int32_t>(negative ? -v : v);
    return true;
  }
};

// The outputs are written only when a record matches, so the caller's defaults survive a missing
// file or an unknown name.
bool findInFile(const std::string& path, const char* productName, std::int32_t* type, std::int32_t* count,
                std::uint16_t codes[16]) {
  const std::string text = readFileText(path);
  return !text.empty() && INPUT_findConfigRecord(text.data(), text.size(), productName, type, count, codes);
}

}  // namespace

// --- Samples ---

void INPUT_packSample(const DeviceSample& s, std::uint8_t out[INPUT_SAMPLE_BYTES]) {
  // Writes the low byte first, whatever the machine's order: 0x12345678 goes out as 78 56 34 12.
  // Going byte by byte also allows the unaligned offset 6 and leaves out the struct's padding. The
  // last byte written is at offset 22.
  auto put32 = [&](int at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  put32(0, s.character);
  out[4] = s.device;
  out[5] = s.request;
  put32(6, s.pointer);
  put32(10, s.word0);
  put32(14, s.word1);
  for (int i = 0; i < 4; ++i) out[18 + i] = s.axes[i];
  out[22] = s.present;
}

int INPUT_descriptorCount() {
  std::lock_guard<std::mutex> guard(g_lock);
  return dev().descriptorCount;
}

DeviceDescriptor* INPUT_descriptor(int index) {
  std::lock_guard<std::mutex> guard(g_lock);
  if (index < 0 || index >= dev().descriptorCount) return nullptr;
  // The pointer outlives the lock. The slot is filled anew after the next INPUT_init, so it should
  // not be kept across one.
  return &dev().descriptors[index];
}

// --- Device table ---

void INPUT_init() {
  calllog::record("INPUT_init");
  Devices& d = dev();
  // The release must come before the lock is taken below, since it takes the same lock itself.
  if (d.open) INPUT_release();
  port::inputOpen();
  std::lock_guard<std::mutex> guard(g_lock);
  d.count = 0;
  d.descriptorCount = 0;
  d.setUp = false;
  for (int i = 0; i < INPUT_MAX_DEVICES; ++i) {
    d.table[i] = emptyEntry();
    d.axisMode[i] = INPUT_AXIS_ABSOLUTE;
    d.deviceFlags[i] = -1;
  }
  const int listed = std::min(port::inputDeviceCount(), INPUT_MAX_DEVICES);
  for (int i = 0; i < listed; ++i) {
    port::InputDeviceInfo info;
    if (!port::inputDeviceInfo(i, &info)) continue;
    // count moves on only for devices that answered, which keeps the table free of gaps while
    // e.device keeps the port's number.
    DeviceTableEntry& e = d.table[d.count++];
    e.device = i;
    e.type = info.kind;
    e.flags = INPUT_FLAG_ACQUIRED | (info.forceFeedback ? INPUT_FLAG_FORCEFEEDBACK : 0);
  }
  d.open = true;
  if (!d.exitHandler) {
    d.exitHandler = true;
    EXIT_addHandler(releaseAtExit);
  }
}

void INPUT_release() {
  Devices& d = dev();
  {
    std::lock_guard<std::mutex> guard(g_lock);
    // A second release, such as the one from the exit handler after an explicit call, ends here
    // and does not close the port layer twice.
    if (!d.open) return;
    d.open = false;
    d.count = 0;
    d.descriptorCount = 0;
    d.setUp = false;
  }
  g_mouse.mouseDevice = false;
  g_keyboard.up = false;
  port::inputClose();
}

std::int32_t INPUT_joystickCount() {
  std::lock_guard<std::mutex> guard(g_lock);
  std::int32_t n = 0;
  for (int i = 0; i < dev().count; ++i) n += (dev().table[i].type & 0xFF) == INPUT_TYPE_JOYSTICK;
  return n;
}

// Returns a number or a pointer depending on kind, and 0 for a device outside the table. The ABOUT
// pointer leads to one static record, overwritten by the next ABOUT query for any device; the READ
// pointer leads to the live table entry.
std::intptr_t INPUT_getstate(std::int32_t device, std::int32_t kind) {
  static DeviceInfo info;
  Devices& d = dev();
  switch (kind) {
    case INPUT_STATE_COUNT: return d.count;
    case INPUT_STATE_ABOUT: {
      if (!inTable(device)) return 0;
      port::InputDeviceInfo p;
      if (!port::inputDeviceInfo(d.table[device].device, &p)) return 0;
      info = DeviceInfo{};
      info.type = p.kind;
      info.caps = 1u | (p.forceFeedback ? 2u : 0u) | (p.neutralLayout ? INPUT_CAPS_NEUTRAL_LAYOUT : 0u);
      info.axisMask = p.axisMask;
      info.buttonMask = p.buttonMask;
      info.hatMask = p.hatMask;
      std::memcpy(info.instanceName, p.instanceName, INPUT_NAME_BYTES);
      std::memcpy(info.productName, p.productName, INPUT_NAME_BYTES);
      // A name that fills its whole field would have no terminator, so the last byte is forced to
      // NUL.
      info.instanceName[INPUT_NAME_BYTES - 1] = info.productName[INPUT_NAME_BYTES - 1] = '\0';
      return reinterpret_cast<std::intptr_t>(&info);
    }
    case INPUT_STATE_READ:
      if (!inTable(device)) return 0;
      readEntry(device);
      return reinterpret_cast<std::intptr_t>(&d.table[device]);
    case INPUT_STATE_AXISMODE: return inTable(device) ? d.axisMode[device] : 0;
    default: PRINT_error("[INPUT] - Invalid getstate (%d)\n", kind);
  }
}

void INPUT_setstate(std::int32_t device, std::int32_t kind, std::intptr_t value) {
  if (kind != INPUT_STATE_AXISMODE) PRINT_error("[INPUT] - Invalid setstate (%d)\n", kind);
  if (!inTable(device)) return;
  // Anything other than the absolute mode is stored as relative.
  dev().axisMode[device] = value == INPUT_AXIS_ABSOLUTE ? INPUT_AXIS_ABSOLUTE : INPUT_AXIS_RELATIVE;
}

// --- Keyboard ---

namespace {

// Four character tables by modifier: plain, Shift, Ctrl, Alt (Alt gives none).
char plainChar(std::uint8_t scan) {
  // Indexed by scan code, with NUL where a key has no character. The literal is split after \x1b
  // because a hex escape takes in every hex digit that follows, and would swallow the "1".
  static const char kRow[] =
      "\0\x1b"
      "1234567890-=\b\tqwertyuiop[]\r\0asdfghjkl;'`\0\\zxcvbnm,./\0*\0 ";
  // The terminating NUL is not part of the row, hence the - 1: the last valid scan code is 57, the
  // space.
  return scan < sizeof kRow - 1 ? kRow[scan] : 0;
}
char shiftedChar(std::uint8_t scan) {
  static const char kRow[] =
      "\0\x1b"
      "!@#$%^&*()_+\b\tQWERTYUIOP{}\r\0ASDFGHJKL:\"~\0|ZXCVBNM<>?\0*\0 ";
  return scan < sizeof kRow - 1 ? kRow[scan] : 0;
}

// One code stands for all the keys held, and later tests overwrite earlier ones. With Escape (1)
// and F1 (2) both down the result is 2; scan code 0x0F, tested last, beats them all with 25.
std::uint32_t specialKey(const std::uint8_t* keys) {
  std::uint32_t code = 0;
  auto down = [&](int scan) { return (keys[scan] & 0x80) != 0; };
  if (down(0x01)) code = 1;
  for (int i = 0; i < 10; ++i)
    if (down(0x3B + i)) code = 2 + static_cast<std::uint32_t>(i);
  if (down(0x57)) code = 12;
  if (down(0x58)) code = 13;
  for (int i = 0; i < 10; ++i)
    if (down(0x02 + i)) code = 14 + static_cast<std::uint32_t>(i);
  if (down(0x15)) code = 24;
  if (down(0x0F)) code = 25;
  return code;
}

}  // namespace

std::uint16_t INPUT_scanToChar(std::uint8_t scanCode) {
  // Caps Lock works as a toggle: each call with its scan code flips the state and yields no
  // character.
  if (scanCode == 58) {
    g_keyboard.capsLock.store(!g_keyboard.capsLock.load());
    return 0;
  }
  if (scanCode >= 0x80) return 0;
  if (WINDOW_keyDown(0x38)) return 0;
  const bool shift = WINDOW_keyDown(0x2A) || WINDOW_keyDown(0x36);
  // Ctrl goes before Shift and works on letters alone, giving the control codes 1 to 26: Ctrl+C is
  // 3.
  if (WINDOW_keyDown(0x1D)) {
    const char c = plainChar(scanCode);
    return c >= 'a' && c <= 'z' ? static_cast<std::uint16_t>(c - 'a' + 1) : 0;
  }
  char c = shift ? shiftedChar(scanCode) : plainChar(scanCode);
  // Caps Lock reverses Shift for letters only, so Shift with Caps Lock gives lower case while
  // digits and punctuation follow Shift alone.
  if (g_keyboard.capsLock.load() && std::isalpha(static_cast<unsigned char>(c)))
    c = static_cast<char>(shift ? std::tolower(c) : std::toupper(c));
  return static_cast<std::uint8_t>(c);
}

// Waits up to ticks timer ticks for a character and returns 0 if none came. With ticks at 0 or
// below it looks once and never waits.
std::uint32_t INPUT_getChar(std::int32_t ticks) {
  const std::uint32_t start = TIMER_ticks();
  // A stopped timer never moves: the wait is also bounded by 20 ms a tick.
  std::int64_t sleepsLeft = static_cast<std::int64_t>(ticks) * 20;
  for (;;) {
    const std::uint32_t key = WINDOW_popKey() & 0xFFFF;
    if (key != 0 || ticks <= 0) return key;
    // The subtraction is unsigned, so the elapsed time stays right when the tick counter wraps.
    if (static_cast<std::int32_t>(TIMER_ticks() - start) >= ticks) return 0;
    SYNCTASK_run(0);
    if (port::videoRunning()) port::pumpMessages();
    // A manual timer moves only when told to, so the wait itself advances it by one tick per
    // round; if it will not move, the wait ends.
    if (TIMER_isManual()) {
      if (TIMER_advance(1) == 0) return 0;
    } else {
      if (--sleepsLeft < 0) return 0;
      THREAD_sleep(1);
    }
  }
}

void INPUT_setMatchMode(bool match) { g_keyboard.matchMode.store(match); }

// Installs INPUT_scanToChar as the window module's character source; INPUT_releaseKeyboardMouse
// takes it out again.
void INPUT_setupKeyboard(void*) {
  calllog::record("INPUT_setupKeyboard");
  g_keyboard.up = true;
  WINDOW_setCharacterSource(INPUT_scanToChar);
}

void INPUT_releaseKeyboardMouse() {
  calllog::record("INPUT_releaseKeyboardMouse");
  WINDOW_setCharacterSource(nullptr);
  g_keyboard.up = false;
  g_mouse.mouseDevice = false;
  g_mouse.accessMode = MOUSE_ACCESS_WINDOW;
  port::mouseSetRelative(false);
}

// Reduces the port's key bytes, where bit 0x80 means down, to plain 1 and 0.
void INPUT_keyboardState(std::uint8_t keys[256]) {
  port::inputReadKeyboard(keys);
  for (int i = 0; i < 256; ++i) keys[i] = (keys[i] & 0x80) ? 1 : 0;
}

// sample must not be null. A null descriptor is accepted and gives device 0.
void INPUT_readKeyboard(DeviceDescriptor* descriptor, DeviceSample* sample) {
  std::uint8_t keys[256];
  port::inputReadKeyboard(keys);
  auto down = [&](int scan) { return (keys[scan & 0xFF] & 0x80) != 0; };
  std::uint32_t dirs = 0;
  // The corner keys of the number pad count for two directions: 0x47 sets up and left, 0x49 up and
  // right.
  if (down(0xC8) || down(0x48) || down(0x47) || down(0x49)) dirs |= INPUT_DIR_UP;
  if (down(0xD0) || down(0x50) || down(0x4F) || down(0x51)) dirs |= INPUT_DIR_DOWN;
  if (down(0xCB) || down(0x4B) || down(0x47) || down(0x4F)) dirs |= INPUT_DIR_LEFT;
  if (down(0xCD) || down(0x4D) || down(0x49) || down(0x51)) dirs |= INPUT_DIR_RIGHT;
  std::uint8_t held[256];
  for (int i = 0; i < 256; ++i) held[i] = (keys[i] & 0x80) ? 1 : 0;
  const std::uint32_t buttons = INPUTSYS_keyboardButtons(held) & (0xFFFu << INPUT_BUTTON_SHIFT);
  // Replaces bits 6 to 21, where directions and buttons live, and keeps the rest of the word.
  sample->word0 = (sample->word0 & ~0x3FFFC0u) | dirs | buttons;
  sample->request = static_cast<std::uint8_t>(specialKey(keys));
  // Each sample takes at most one character from the queue. In match mode the queue is left alone
  // and sample->character keeps its old value.
  if (!g_keyboard.matchMode.load()) sample->character = INPUT_getChar(0);
  std::fill(sample->axes, sample->axes + 4, 127);
  // With either Shift held, the direction keys act as a second stick: they move axes 2 and 3 off
  // the centre value 127, and their bits leave word0 so that one press is not reported twice.
  if (down(0x2A) || down(0x36)) {
    if (dirs & INPUT_DIR_UP) sample->axes[3] = 255;
    if (dirs & INPUT_DIR_DOWN) sample->axes[3] = 0;
    if (dirs & INPUT_DIR_LEFT) sample->axes[2] = 0;
    if (dirs & INPUT_DIR_RIGHT) sample->axes[2] = 255;
    sample->word0 &= ~(INPUT_DIR_UP | INPUT_DIR_DOWN | INPUT_DIR_LEFT | INPUT_DIR_RIGHT);
  }
  sample->device = descriptor ? descriptor->device : 0;
  sample->present = 1;
}

// --- Mouse ---

void INPUT_setupMouse(void*) {
  calllog::record("INPUT_setupMouse");
  g_mouse.accessMode = MOUSE_ACCESS_WINDOW;
  g_mouse.clip = true;
  g_mouse.mouseDevice = false;
  std::lock_guard<std::mutex> guard(g_lock);
  for (int i = 0; i < dev().count; ++i)
    if ((dev().table[i].type & 0xFF) == INPUT_TYPE_MOUSE) g_mouse.mouseDevice = true;
  std::uint32_t buttons = 0;
  WINDOW_mouseState(&buttons, &g_mouse.state.x, &g_mouse.state.y);
}

void MOUSE_setClip(std::int32_t x0, std::int32_t y0, std::int32_t z0, std::int32_t x1, std::int32_t y1,
                   std::int32_t z1) {
  g_mouse.minX = x0;
  g_mouse.minY = y0;
  g_mouse.minZ = z0;
  g_mouse.maxX = x1;
  g_mouse.maxY = y1;
  g_mouse.maxZ = z1;
}

void MOUSE_getClip(std::int32_t* x0, std::int32_t* y0, std::int32_t* z0, std::int32_t* x1, std::int32_t* y1,
                   std::int32_t* z1) {
  if (x0) *x0 = g_mouse.minX;
  if (y0) *y0 = g_mouse.minY;
  if (z0) *z0 = g_mouse.minZ;
  if (x1) *x1 = g_mouse.maxX;
  if (y1) *y1 = g_mouse.maxY;
  if (z1) *z1 = g_mouse.maxZ;
}

void MOUSE_setstate(std::int32_t kind, std::intptr_t value) {
  const auto v = static_cast<std::int32_t>(value);
  switch (kind) {
    case 3:
    case 4:
      (kind == 3 ? g_mouse.state.x : g_mouse.state.y) = v;
      // In window mode each read fetches the position from the window module, so a value set only
      // in state would be lost at the next read.
      if (g_mouse.accessMode == MOUSE_ACCESS_WINDOW) {
        WINDOW_setMousePosition(g_mouse.state.x, g_mouse.state.y);
        if (port::Window* w = WINDOW_mainWindow()) port::cursorWarp(w, g_mouse.state.x, g_mouse.state.y);
      }
      break;
    case 5: g_mouse.state.wheel = v; break;
    case INPUT_STATE_ACCESSMODE:
      if (!g_mouse.mouseDevice)
        PRINT_error(
            "MOUSE_setstate(INPUT_STATE_ACCESSMODE) - Cannot change the access mode as the mouse device was not "
            "initialized correctly\n");
      g_mouse.accessMode = v;
      port::mouseSetRelative(v == MOUSE_ACCESS_EXCLUSIVE);
      // Takes and drops the motion gathered so far; otherwise the first read in the new mode would
      // jump by it.
      if (v != MOUSE_ACCESS_WINDOW) port::mouseTakeMotion(nullptr, nullptr, nullptr);
      break;
    case INPUT_STATE_AXISMODE: g_mouse.axisMode = v; break;
    case INPUT_STATE_CLIP: g_mouse.clip = v != 0; break;
    default: PRINT_error("[MOUSE] - Invalid setstate\n");
  }
}

// READ changes what it reports: it consumes the pending motion, so a second call straight after it
// sees only what came in between. The returned pointers lead to shared records, not copies.
std::intptr_t MOUSE_getstate(std::int32_t kind) {
  switch (kind) {
    case INPUT_STATE_ABOUT:
      if (!g_mouse.mouseDevice) PRINT_error("MOUSE_getstate(INPUT_STATE_ABOUT) - Error initializing the mouse device\n");
      g_mouse.info = DeviceInfo{};
      g_mouse.info.type = INPUT_TYPE_MOUSE;
      g_mouse.info.caps = 1;
      g_mouse.info.axisMask = 7;
      g_mouse.info.buttonMask = 7;
      std::snprintf(g_mouse.info.productName, INPUT_NAME_BYTES, "Mouse");
      std::snprintf(g_mouse.info.instanceName, INPUT_NAME_BYTES, "Mouse");
      return reinterpret_cast<std::intptr_t>(&g_mouse.info);
    case INPUT_STATE_READ: {
      MouseState& s = g_mouse.state;
      std::uint32_t buttons = 0;
      if (g_mouse.accessMode == MOUSE_ACCESS_WINDOW) {
        WINDOW_mouseState(&buttons, &s.x, &s.y);
        int dx = 0, dy = 0, wheel = 0;
        // In window mode only the wheel is used from here; dx and dy are taken so that they do not
        // pile up.
        port::mouseTakeMotion(&dx, &dy, &wheel);
        s.wheel += wheel;
      } else {
        int dx = 0, dy = 0, wheel = 0;
        port::mouseTakeMotion(&dx, &dy, &wheel);
        WINDOW_mouseState(&buttons, nullptr, nullptr);
        if (g_mouse.axisMode == INPUT_AXIS_RELATIVE) {
          s.x = dx;
          s.y = dy;
          s.wheel = wheel;
        } else {
          s.x += dx;
          s.y += dy;
          s.wheel += wheel;
        }
      }
      // Relative values are movements, not positions, so the limits would distort them.
      if (g_mouse.clip && g_mouse.axisMode != INPUT_AXIS_RELATIVE) {
        clamp(&s.x, g_mouse.minX, g_mouse.maxX);
        clamp(&s.y, g_mouse.minY, g_mouse.maxY);
        clamp(&s.wheel, g_mouse.minZ, g_mouse.maxZ);
      }
      for (int i = 0; i < 4; ++i) s.buttons[i] = (buttons >> i & 1) ? 0x70 : 0;
      return reinterpret_cast<std::intptr_t>(&s);
    }
    case INPUT_STATE_ACCESSMODE: return g_mouse.accessMode;
    case INPUT_STATE_AXISMODE: return g_mouse.axisMode;
    case INPUT_STATE_CLIP: return g_mouse.clip ? 1 : 0;
    default: PRINT_error("[MOUSE] - Invalid getstate\n");
  }
}

// --- Joysticks ---

bool INPUT_namesEqual(const char* a, const char* b) { return normalised(a) == normalised(b); }

std::int32_t INPUTSYS_classifyPad(const char* productName, bool keyboard) {
  if (keyboard) return 1;
  const std::int32_t type = knownType(productName);
  return type != 0 ? type : 3;
}

// A record is a quoted device name, a button count, a quoted type name, a type number and sixteen
// button codes. The first record whose name matches wins, and any of the outputs may be null.
bool INPUT_findConfigRecord(const char* text, std::size_t length, const char* productName, std::int32_t* type,
                            std::int32_t* buttonCount, std::uint16_t codes[16]) {
  Cursor c{text, text + length};
  char device[INPUT_NAME_BYTES];
  char typeName[INPUT_NAME_BYTES];
  for (;;) {
    std::int32_t count = 0, typeNumber = 0, values[16] = {};
    if (!c.name(device, sizeof device) || !c.number(&count) || !c.name(typeName, sizeof typeName) ||
        !c.number(&typeNumber))
      return false;
    // All sixteen codes are read before the names are compared, so that continue finds the cursor
    // at the next record. A malformed record ends the search, and those after it are not reached.
    for (std::int32_t& v : values)
      if (!c.number(&v)) return false;
    if (!INPUT_namesEqual(device, productName)) continue;
    if (type) *type = INPUTSYS_classifyPad(typeName, false);
    if (buttonCount) *buttonCount = std::clamp(count, 2, 16);
    // Codes below 0 become 0, which INPUT_readJoystick takes as no button.
    if (codes)
      for (int i = 0; i < 16; ++i) codes[i] = static_cast<std::uint16_t>(std::clamp(values[i], 0, 0xFFFF));
    return true;
  }
}

void INPUT_setFiles(const char* userConfig, const char* dataConfig, const char* logPath) {
  g_userConfig = userConfig ? userConfig : "";
  g_dataConfig = dataConfig ? dataConfig : "";
  g_logPath = logPath ? logPath : "";
}

void SYSDEVICE_initJoy(std::int32_t device, void* logFile) {
  calllog::record("SYSDEVICE_initJoy");
  // Asked for before the lock below, and held in the static record of INPUT_getstate, so no other
  // ABOUT query may come before the last use of info.
  const auto* info = reinterpret_cast<const DeviceInfo*>(INPUT_getstate(device, INPUT_STATE_ABOUT));
  if (!info) return;
  int present = 0;
  for (int i = 0; i < 32; ++i) present += (info->buttonMask >> i) & 1;
  // A button mask of 0x3FF has ten bits set and gives 10; an empty mask gives 2.
  std::int32_t count = std::clamp(present, 2, 16);
  std::int32_t type = 0;
  std::uint16_t codes[16] = {};
  bool mapped = false;
  // The sources are tried in order: the user's file, the data file, the neutral layout, the table
  // of known names, then the maker's word. A match in the user's file keeps the data file from
  // being read.
  bool recognised = findInFile(g_userConfig, info->productName, &type, &count, codes) ||
                    findInFile(g_dataConfig, info->productName, &type, &count, codes);
  mapped = recognised;
  if (!recognised && (info->caps & INPUT_CAPS_NEUTRAL_LAYOUT)) {
    // A game controller reads in the game's own button order: no map needed.
    type = 3;
    count = 12;
    recognised = true;
  }
  if (!recognised) {
    // A name known from the table alone sets no map, so its buttons are read in physical order.
    type = knownType(info->productName);
    recognised = type != 0;
    if (!recognised) {
      if (const MakerWord* m = makerOf(info->productName)) {
        type = m->type;
        std::copy(m->altCodes ? kPollundCodes : kMakerCodes, (m->altCodes ? kPollundCodes : kMakerCodes) + 16, codes);
        mapped = true;
      } else {
        type = 3;  // by button count: every joystick here has 2 to 16
      }
    }
  }
  // A type found through the maker's word or the default is logged as NO, since recognised stays
  // false for both.
  if (logFile)
    std::fprintf(static_cast<FILE*>(logFile), "%s\t\"%s\"\n", recognised ? "YES" : "NO", info->productName);

  std::lock_guard<std::mutex> guard(g_lock);
  Devices& d = dev();
  if (d.descriptorCount >= INPUT_MAX_DESCRIPTORS) return;
  DeviceDescriptor& out = d.descriptors[d.descriptorCount++];
  out = DeviceDescriptor{};
  out.axisMinimum = 0;
  out.axisRange = 0xFFFF;
  out.buttonCount = count;
  out.axisMask = info->axisMask;
  out.controllerType = static_cast<std::uint8_t>(type);
  out.device = static_cast<std::uint8_t>(device);
  out.read = INPUT_readJoystick;
  out.mappingActive = mapped ? 1 : 0;
  // Sixteen codes are read from a file, but the descriptor keeps the twelve that
  // INPUT_readJoystick goes through.
  std::copy(codes, codes + 12, out.buttonCodes);
  std::memcpy(out.name, info->productName, INPUT_NAME_BYTES);
  out.name[INPUT_NAME_BYTES - 1] = '\0';
}

// Leaves the sample untouched when the device is outside the table, its read failed, or it has not
// been used yet.
void INPUT_readJoystick(DeviceDescriptor* descriptor, DeviceSample* sample) {
  if (!descriptor || !sample) return;
  const std::int32_t device = descriptor->device;
  port::JoystickState s;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    if (!inTable(device)) return;
    readEntry(device);
    const DeviceTableEntry& e = dev().table[device];
    if (!(e.flags & INPUT_FLAG_ACQUIRED)) return;
    // Copied under the lock, so the rest can work without holding it.
    s = e.joystick;
  }
  const std::int32_t x = s.axes[0], y = s.axes[1];
  std::uint32_t dirs = 0;
  // A direction counts once the stick is more than halfway out: centre is 0x8000, so up starts
  // below 0x4000 and down above 0xC000.
  if (y < 0x4000) dirs |= INPUT_DIR_UP;
  if (y > 0xC000) dirs |= INPUT_DIR_DOWN;
  if (x < 0x4000) dirs |= INPUT_DIR_LEFT;
  if (x > 0xC000) dirs |= INPUT_DIR_RIGHT;
  std::uint32_t buttons = 0;
  for (int n = 0; n < 12; ++n) {
    int physical = n;
    if (descriptor->mappingActive) {
      if (descriptor->buttonCodes[n] == 0) continue;
      physical = descriptor->buttonCodes[n] - 1;
    }
    // Codes can be as large as 0xFFFF, and shifting a 32-bit value by 32 or more is undefined, so
    // the size is tested first.
    if (physical < 32 && (s.buttons >> physical & 1)) buttons |= 1u << n;
  }
  const std::uint32_t mask = descriptor->axisMask;
  auto has = [&](int axis) { return (mask >> axis & 1) != 0; };
  // An axis the device lacks, or NONE, reads as centred.
  auto byteOf = [&](int axis) { return axis >= 0 && has(axis) ? axisByte(s.axes[axis], *descriptor) : 127; };
  constexpr int Z = 2, RX = 3, RY = 4, RZ = 5, S0 = 6, S1 = 7, NONE = -1;
  const bool slider = has(S0) || has(S1);
  int x2 = NONE, y2 = NONE;
  switch (descriptor->controllerType) {
    case 12:
    case 19:
    case 28: x2 = Z; y2 = RZ; break;
    case 26: x2 = RZ; y2 = Z; break;
    // Type 21 has no second stick, so axes 2 and 3 stay at 127.
    case 21: break;
    case 17:
    case 18:
    case 20:
      if (has(S0) && has(Z)) {
        x2 = has(RX) ? RX : has(RZ) ? RZ : NONE;
        y2 = has(RY) ? RY : has(RZ) ? S0 : NONE;
        break;
      }
      // Without both a slider and a Z axis, these types follow the general rule below.
      [[fallthrough]];
    default:
      if (descriptor->controllerType == 22) {
        x2 = has(RX) ? RX : NONE;
        y2 = has(RY) ? RY : NONE;
      } else {
        // Prefers RX and RY, and falls back to RZ and Z only when there is no slider. A pad with
        // X, Y, Z and RZ alone gets RZ across and Z down.
        x2 = has(RX) ? RX : (has(RZ) && !slider) ? RZ : NONE;
        y2 = has(RY) ? RY : (has(Z) && !slider) ? Z : NONE;
      }
      break;
  }
  // A joystick stays silent until it is first used: both axes exactly centred, or both zero, with
  // no button down, count as rest. present then stays set in the descriptor, so a later return to
  // rest is still reported.
  const bool atRest = (x == 0x8000 && y == 0x8000) || (x == 0 && y == 0);
  if (!atRest || buttons != 0) descriptor->present = 1;
  if (!descriptor->present) return;
  descriptor->axisMoved = 1;
  sample->word0 = (sample->word0 & ~0x3FFFC0u) | dirs | (buttons << INPUT_BUTTON_SHIFT);
  sample->word1 |= INPUT_WORD1_ANALOGUE;
  sample->axes[0] = byteOf(0);
  sample->axes[1] = byteOf(1);
  sample->axes[2] = byteOf(x2);
  sample->axes[3] = byteOf(y2);
  sample->present = 1;
}

// Must follow INPUT_init, which fills the table walked here. The lock is taken only around the
// keyboard's descriptor, because SYSDEVICE_initJoy takes it itself.
void SYSDEVICE_init() {
  Devices& d = dev();
  if (d.setUp) return;
  d.setUp = true;
  FILE* log = nullptr;
  bool keyboardTaken = false;
  for (int i = 0; i < d.count; ++i) {
    const std::uint32_t type = d.table[i].type & 0xFF;
    if (type == INPUT_TYPE_KEYBOARD && !keyboardTaken) {
      keyboardTaken = true;
      const auto* about = reinterpret_cast<const DeviceInfo*>(INPUT_getstate(i, INPUT_STATE_ABOUT));
      std::lock_guard<std::mutex> guard(g_lock);
      if (d.descriptorCount < INPUT_MAX_DESCRIPTORS) {
        DeviceDescriptor& out = d.descriptors[d.descriptorCount++];
        out = DeviceDescriptor{};
        out.axisRange = 0xFFFF;
        out.buttonCount = 16;
        out.controllerType = 1;
        out.device = static_cast<std::uint8_t>(i);
        out.read = INPUT_readKeyboard;
        if (about) std::memcpy(out.name, about->productName, INPUT_NAME_BYTES);
        out.name[INPUT_NAME_BYTES - 1] = '\0';
      }
    } else if (type == INPUT_TYPE_JOYSTICK && (d.table[i].flags & INPUT_FLAG_ACQUIRED)) {
      // Opened at the first joystick, so a run without one leaves the previous log as it was; "w"
      // would have emptied it.
      if (!log && !g_logPath.empty()) log = std::fopen(g_logPath.c_str(), "w");
      SYSDEVICE_initJoy(i, log);
      // A value of 0 or more is what lets INPUT_rumble through for this device.
      if (d.table[i].flags & INPUT_FLAG_FORCEFEEDBACK) d.deviceFlags[i] = i;
    }
  }
  if (log) std::fclose(log);
}

// pad is a descriptor index, not a device number. It is followed to the table entry and from there
// to the port's number, and a pad without force feedback is ignored.
void INPUT_rumble(int pad, int magnitude, int duration) {
  std::int32_t device = -1;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    if (pad < 0 || pad >= dev().descriptorCount) return;
    device = dev().descriptors[pad].device;
    if (!inTable(device) || dev().deviceFlags[device] < 0) return;
    device = dev().table[device].device;
  }
  // Magnitude runs from 0 to 5 in steps of 20 percent, so 3 gives 60.
  const int percent = std::clamp(magnitude, 0, 5) * 20;
  // The duration counts fifteenths of a second: 30 becomes 2000 ms, and a negative one becomes 0.
  const auto ms = static_cast<std::uint32_t>(std::max(duration, 0)) * 1000u / 15u;
  port::inputRumble(device, percent, ms);
}
