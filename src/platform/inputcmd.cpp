/*
 * Turns device samples into one fixed-size record per machine, passes it through the link, and
 * hands the records that come back to the menus and the match. Command 2 samples on the timer
 * thread under g_lock: devicePass reads each device, sampleFrontEnd or sampleMatch fills g.local,
 * and the encoded bytes go to the link. Command 5 decodes a returned frame into g.fetched, which
 * the side selection, the pad queries and INPUTSYS_feedControlSlots read, so even local input is
 * seen only after that round trip. Command 0 has to come first, since it creates the lock and
 * clears the state; the key bindings and button maps survive closing.
 */
#include "platform/inputcmd.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/lock.h"
#include "platform/wstr.h"
#include "platform/calllog.h"

namespace {

// ---- little-endian fields ----
void put16(std::uint8_t* p, std::uint16_t v) { BYTES_writeLE(p, v, 2); }
void put32(std::uint8_t* p, std::uint32_t v) { BYTES_writeLE(p, v, 4); }
std::uint16_t get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(BYTES_readLE(p, 2)); }
std::uint32_t get32(const std::uint8_t* p) { return BYTES_readLE(p, 4); }

// ---- key bindings ----
struct BindingEntry {
  std::int16_t key;  // scan code, 0 = take the default (custom copies), -1 = no key
  std::uint16_t button;
};
// The row number is the action number that commands 25 and 28 take. The button column never
// changes, only the keys do. Two rows may give the same button: 0x20 and 0x1C both give 4, so
// either key works.
constexpr BindingEntry kDefaultBindings[INPUT_KEY_BINDINGS] = {
    {0x1E, 1},    {0x1F, 2},  {0x20, 4},  {0x10, 8},  {0x11, 16}, {0x12, 32},  {0x2C, 64},  {0x2E, 128},
    {0x26, 2048}, {0x1C, 4},  {0x01, 512}, {0xC9, 16}, {0xD1, 32}, {0xC7, 64}, {0xCF, 128},
};

// Special keys in code order: code = index + 1.
constexpr std::uint8_t kSpecialKeys[25] = {
    0x01,                                                        // Escape
    0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, 0x44,  // F1-F10
    0x57, 0x58,                                                  // F11, F12
    0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B,  // 1 .. 0
    0x15,                                                        // Y
    0x0F,                                                        // Tab
};

// Entry i names the physical button that feeds button value 2^i: 0 means its own, 1-16 means bit n
// - 1, and -1 means none. An all-zero map therefore changes nothing.
struct ButtonMap {
  std::int16_t entries[16];
  std::uint8_t customised;
};

// Button value (one of the twelve) -> bit index 0-11, else -1.
int buttonIndex(std::intptr_t value) {
  // Accepts exactly one bit: 4 gives 2, while 3, 0 and 4096 give -1.
  for (int i = 0; i < 12; ++i)
    if (value == (std::intptr_t{1} << i)) return i;
  return -1;
}

struct Device {
  bool used = false;      // present in the table
  // sampleMatch leaves claimed devices out of its first loop, because the pad slot reads them in
  // the second.
  bool claimed = false;   // taken by a pad slot of this machine
  bool skipped = false;   // commands 32/33
  InputDeviceDescriptor desc;
  // The special key seen while it is down; devicePass reports it once the key goes up.
  std::uint8_t heldSpecial = 0;
  bool heldStart = false;
  // Stored before any button map is applied, so INPUTSYS_buttonDown answers for the physical
  // buttons.
  std::uint32_t lastButtons = 0;  // raw, as last read
};

// Edge state of one front-end pad entry, or level state of a match pad slot.
struct EntryHistory {
  std::uint32_t dirs = 0;
  std::uint32_t buttons = 0;
  // The buttons announced at the press, kept so that the release names the same ones.
  std::uint32_t reported = 0;
  bool present = false;
};

// Side 2 means on no side, and device 255 means no device. Pads of other machines keep 255,
// because devices are claimed for local pads only.
struct PadSlot {
  std::int32_t side = 2;
  std::int32_t device = 255;
};

// State that lasts from one open to the next: command 0 replaces the whole of it. What has to
// outlive that is kept in the globals below.
struct Module {
  std::int32_t activeMachine = 0;
  InputMachineRecord local;
  // The last frame received, one record per machine; it stays in place until another frame
  // arrives.
  InputMachineRecord fetched[INPUT_MACHINES];
  std::uint8_t interrupt[3] = {};
  std::intptr_t inputWord = 0;
  std::intptr_t sampleResult = 0;
  std::intptr_t perMachine[INPUT_MACHINES] = {};
  Device devices[INPUTSYS_MAX_DEVICES];
  std::uint8_t presence[8] = {};
  EntryHistory feHistory[INPUT_PADS_PER_MACHINE];
  EntryHistory matchHistory[INPUT_PADS_PER_MACHINE];
  std::uint32_t prevPointerButtons = 0;
  std::int32_t lastActivePad[INPUT_MACHINES] = {};
};

Module g;
std::atomic<std::int32_t> g_mode{0};
// Raised before a record is built, and g_samplesDone after it has been sent, so the two differ
// while a sample is under way.
std::atomic<std::uint32_t> g_samplesBegun{0};
std::atomic<std::uint32_t> g_samplesDone{0};
bool g_open = false;
// Exists only between commands 0 and 1, which is why its users test g_open first.
LockRecord g_lock{};

// Bindings and maps outlive open/close: they are the saved mapping block.
BindingEntry g_inUse[INPUT_KEY_BINDINGS];
BindingEntry g_saved[INPUT_KEY_BINDINGS];
// Set once custom keys have been saved or loaded; until then keyInForce ignores g_inUse.
bool g_savedFlag = false;
ButtonMap g_maps[INPUT_CONTROLLER_TYPES];
ButtonMap g_defaultMaps[INPUT_CONTROLLER_TYPES];
std::uint8_t g_block[INPUT_MAPPING_BLOCK_BYTES];
bool g_bindingsReady = false;

// Side selection.
PadSlot g_pads[INPUT_MACHINES][INPUT_PADS_PER_MACHINE];
std::int32_t g_sideCount[2] = {};
// Each entry is machine * INPUT_PADS_PER_MACHINE + pad, or -1 for a free control slot.
std::int32_t g_slots[INPUT_CONTROL_SLOTS] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                             -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

// Set on the main thread before the timer hooks sample.
std::atomic<const InputLinkOps*> g_linkOps{nullptr};
std::atomic<const InputMatchOps*> g_matchOps{nullptr};
std::atomic<PointerReader> g_pointer{nullptr};
std::atomic<bool> g_paused{false};
std::atomic<float> g_cameraHeading{0.0f};
std::atomic<bool> g_waitingForKey{false};
// Keys the menus do not see until they go up: those down while the
// controller set-up screen waited for a key, or as it took one.
std::uint8_t g_heldBack[256] = {};

constexpr std::uint8_t kBlockMagic[4] = {'K', 'M', 'A', 'P'};
// The block holds 4 magic bytes, the saved flag at 4, 15 bindings of 4 bytes from 5, and the maps
// from 65. A map takes 33 bytes: its customised flag and 16 two-byte entries.
constexpr std::size_t kBlockBindings = 5;
constexpr std::size_t kBlockMaps = kBlockBindings + INPUT_KEY_BINDINGS * 4;
constexpr std::size_t kMapBytes = 33;
static_assert(kBlockMaps + INPUT_CONTROLLER_TYPES * kMapBytes <= INPUT_MAPPING_BLOCK_BYTES);

// Has to run after every change to g_saved, g_savedFlag or g_maps, since INPUTSYS_mappingBlock
// hands out g_block as it stands.
void writeBlock() {
  // The bytes behind the last map have to be zero, or INPUTSYS_loadMappingBlock refuses the block.
  std::memset(g_block, 0, sizeof g_block);
  std::memcpy(g_block, kBlockMagic, 4);
  g_block[4] = g_savedFlag ? 1 : 0;
  for (int i = 0; i < INPUT_KEY_BINDINGS; ++i) {
    put16(g_block + kBlockBindings + 4 * i, static_cast<std::uint16_t>(g_saved[i].key));
    put16(g_block + kBlockBindings + 4 * i + 2, g_saved[i].button);
  }
  for (int t = 0; t < INPUT_CONTROLLER_TYPES; ++t) {
    std::uint8_t* p = g_block + kBlockMaps + kMapBytes * t;
    p[0] = g_maps[t].customised;
    for (int i = 0; i < 16; ++i) put16(p + 1 + 2 * i, static_cast<std::uint16_t>(g_maps[t].entries[i]));
  }
}

// Fills the tables on first use and does nothing later, so entry points can call it freely, even
// before command 0.
void ensureBindings() {
  if (g_bindingsReady) return;
  g_bindingsReady = true;
  std::memcpy(g_inUse, kDefaultBindings, sizeof g_inUse);
  std::memcpy(g_saved, kDefaultBindings, sizeof g_saved);
  std::memset(g_maps, 0, sizeof g_maps);
  writeBlock();
}

// Without a link, or when the link gives a number out of range, this machine counts as 0, so the
// result can index the machine arrays directly.
std::int32_t localMachine() {
  const InputLinkOps* link = g_linkOps.load(std::memory_order_acquire);
  std::int32_t m = link && link->localMachine ? link->localMachine() : 0;
  return m >= 0 && m < INPUT_MACHINES ? m : 0;
}
std::int32_t hostMachine() {
  const InputLinkOps* link = g_linkOps.load(std::memory_order_acquire);
  std::int32_t m = link && link->hostMachine ? link->hostMachine() : 0;
  return m >= 0 && m < INPUT_MACHINES ? m : 0;
}
// State 3 is the one taken as a running link; a missing callback counts as not running.
bool linkRunning() {
  const InputLinkOps* link = g_linkOps.load(std::memory_order_acquire);
  return link && link->state && link->state() == 3;
}

bool devicePadOnSide(int deviceIndex) {
  for (const PadSlot& pad : g_pads[localMachine()])
    if (pad.side != 2 && pad.device == deviceIndex) return true;
  return false;
}

// The bindings of the eight game actions come first; the others (L, Enter,
// Escape, the page keys) are the menus' own.
constexpr int kActionBindings = 8;

// The key of binding i that the keyboard reading uses now (-1: none). A
// match takes the saved keys unless it is paused; the menus take them for
// the game actions and keep their own keys for the rest, so Enter picks a
// row whatever key the pick's action has.
int keyInForce(int i) {
  // In mode 2 the custom keys hold for all 15 bindings, or for none while paused. Otherwise they
  // hold for bindings 0-7, and 8-14 keep their defaults.
  bool match = g_mode.load(std::memory_order_relaxed) == 2;
  bool custom = g_savedFlag && (match ? !g_paused.load(std::memory_order_relaxed) : i < kActionBindings);
  if (!custom) return kDefaultBindings[i].key;
  // Key 0 falls back to the default, while -1 is passed on, so an action that lost its key stays
  // without one.
  if (g_inUse[i].key == 0) return kDefaultBindings[i].key;
  return g_inUse[i].key;
}

// Works from the output side: each button looks up its source, so one physical button can feed
// several. With entries[0] = 3, value 1 is on while physical bit 2 (value 4) is down. Bits outside
// PAD_BUTTONS pass through unchanged.
std::uint32_t applyMap(const ButtonMap& map, std::uint32_t word0) {
  std::uint32_t device = (word0 & PAD_BUTTONS) >> PAD_BUTTON_SHIFT;
  std::uint32_t out = 0;
  for (int i = 0; i < 12; ++i) {
    int e = map.entries[i];
    bool on = e == 0 ? ((device >> i) & 1) != 0 : (e > 0 && e <= 16 ? ((device >> (e - 1)) & 1) != 0 : false);
    if (on) out |= 1u << i;
  }
  return (word0 & ~PAD_BUTTONS) | (out << PAD_BUTTON_SHIFT);
}

// One device through the device pass. requestTaken: a request was already
// set in this sampling.
DeviceSample devicePass(int index, bool matchMode, bool* requestTaken) {
  // Call this at most once per device in a sampling: the release handling below compares with the
  // previous call, and a second call would use up the release.
  Device& d = g.devices[index];
  DeviceSample sample;
  if (d.desc.read) d.desc.read(&d.desc, &sample);
  // The mask keeps the index inside the eight entries; INPUTSYS_devicePresence reads them by the
  // same device number.
  g.presence[d.desc.device & 7] = sample.present;
  d.lastButtons = sample.word0 & PAD_BUTTONS;
  // The menus get the buttons unmapped, so a custom map cannot change how they are worked.
  if (matchMode && d.desc.mappingActive && d.desc.controllerType < INPUT_CONTROLLER_TYPES) {
    sample.word0 = applyMap(g_maps[d.desc.controllerType], sample.word0);
    // While the shift button is held, the directions move the second stick instead. Up writes 255
    // to axes[3], which INPUTSYS_padState gives as 1 when the analogue bit is clear. The direction
    // bits are then dropped, or the first stick would move as well.
    if (sample.word0 & (BUTTON_SHIFT_STICK << PAD_BUTTON_SHIFT)) {
      if (sample.word0 & PAD_UP) sample.axes[3] = 255;
      if (sample.word0 & PAD_DOWN) sample.axes[3] = 0;
      if (sample.word0 & PAD_LEFT) sample.axes[2] = 0;
      if (sample.word0 & PAD_RIGHT) sample.axes[2] = 255;
      sample.word0 &= ~PAD_DIRECTIONS;
    }
  }
  if (d.desc.controllerType == 1) {
    // A special key counts when it is released. F1 (code 2) held for three samples gives requests
    // 0, 0, 0, then 2 in the first sample without it, then 0 again.
    if (sample.request != 0) {
      d.heldSpecial = sample.request;
      sample.request = 0;
    } else if (d.heldSpecial != 0) {
      sample.request = d.heldSpecial;
      d.heldSpecial = 0;
    }
  }
  constexpr std::uint32_t startBit = BUTTON_START << PAD_BUTTON_SHIFT;
  // Start is held back in the same way: its bit is hidden while the button is down and appears in
  // one single sample after the release.
  if (sample.word0 & startBit) {
    d.heldStart = true;
    sample.word0 &= ~startBit;
  } else if (d.heldStart) {
    d.heldStart = false;
    sample.word0 |= startBit;
  }
  // Start's release becomes request 1, the code INPUTSYS_specialKeyCode gives Escape. It counts
  // while the game is paused, from a device whose pad is on a side, or when nobody is on a side. A
  // request made earlier in this sampling, or by this same device, goes first.
  if ((sample.word0 & PAD_BUTTONS) && !*requestTaken && sample.request == 0) {
    sample.device = static_cast<std::uint8_t>(index);
    bool noneOnSide = g_sideCount[0] == 0 && g_sideCount[1] == 0;
    if ((sample.word0 & startBit) &&
        (g_paused.load(std::memory_order_relaxed) || devicePadOnSide(index) || noneOnSide))
      sample.request = 1;
  }
  if (sample.request != 0) *requestTaken = true;
  return sample;
}

// The first stick as one direction bit (front end).
std::uint32_t stickDirection(const std::uint8_t axes[4]) {
  // Two zero axes are what a cleared record holds, so they count as no reading rather than as the
  // top left corner.
  int x = axes[0], y = axes[1];
  if (x == 0 && y == 0) return 0;
  // Values 64 to 196 are the dead zone around the rest value 127.
  std::uint32_t h = x < 64 ? PAD_LEFT : (x >= 197 ? PAD_RIGHT : 0);
  std::uint32_t v = y < 64 ? PAD_UP : (y >= 197 ? PAD_DOWN : 0);
  if (!h || !v) return h | v;
  // Two of the corners have a fixed answer: right with up gives right, and left with down gives
  // left.
  if (h == PAD_RIGHT && v == PAD_UP) return PAD_RIGHT;
  if (h == PAD_LEFT && v == PAD_DOWN) return PAD_LEFT;
  // The other corners go to the axis further from 127, and a tie goes to the vertical one. For x =
  // 20, y = 10 the distances are 107 and 117, so the result is up.
  int dx = x - 127 < 0 ? 127 - x : x - 127;
  int dy = y - 127 < 0 ? 127 - y : y - 127;
  return dx > dy ? h : v;
}

// Gives a flag for the one record in which the presence changes, provided the caller then stores
// the new state in its history.
std::uint32_t presenceChange(bool before, bool now) {
  if (now && !before) return PAD_APPEARED;
  if (!now && before) return PAD_DISAPPEARED;
  return 0;
}

// Reports changes rather than levels: a held button or direction shows up in one record only, so a
// menu moves one step per press. The device index doubles as the pad index, so
// INPUTSYS_MAX_DEVICES must not exceed INPUT_PADS_PER_MACHINE.
void sampleFrontEnd() {
  bool requestTaken = false;
  for (int i = 0; i < INPUTSYS_MAX_DEVICES; ++i) {
    Device& d = g.devices[i];
    if (!d.used || d.skipped) continue;
    DeviceSample s = devicePass(i, false, &requestTaken);
    EntryHistory& h = g.feHistory[i];
    PadEntry& e = g.local.pads[i];
    bool present = s.present != 0;
    e.word0 = (present ? PAD_PRESENT : 0) | presenceChange(h.present, present) | (static_cast<std::uint32_t>(i) << 3);
    h.present = present;
    std::uint32_t dirs = s.word0 & PAD_DIRECTIONS;
    // The stick stands in for the direction bits only when none of them is set.
    if (!dirs) dirs = stickDirection(s.axes);
    std::uint32_t buttons = s.word0 & PAD_BUTTONS;
    // A new direction counts only after a sample without any, so rolling from right to up without
    // letting go reports nothing more.
    if (dirs && !h.dirs) e.word0 |= dirs;
    if (buttons && !h.buttons) {
      e.word0 |= buttons;
      h.reported = buttons;
    }
    e.word1 = s.word1 & PAD_ANALOGUE;
    // The release comes when all buttons are up, and names those of the press. Press 1, add 2, let
    // both go: word0 gives 1 at the start and word1 gives 1 at the end; the added 2 is never
    // reported.
    if (!buttons && h.buttons) {
      e.word1 |= h.reported >> PAD_BUTTON_SHIFT;
      h.reported = 0;
    }
    h.dirs = dirs;
    h.buttons = buttons;
    std::memcpy(e.axes, s.axes, 4);
    // One character fits in a record, and the first device that has one wins.
    if (g.local.typed == 0 && s.character != 0) g.local.typed = s.character;
  }
  PointerReader reader = g_pointer.load(std::memory_order_relaxed);
  PointerState p{};
  // When the position can't be read, the pointer word stays 0 and prevPointerButtons is kept, so a
  // button change in the meantime is reported with the next good reading.
  if (reader && reader(&p) && p.width > 0 && p.height > 0) {
    // The position stops 24 short of the right edge and 20 short of the bottom.
    std::int64_t x = p.x < 0 ? 0 : (p.x > p.width - 24 ? p.width - 24 : p.x);
    std::int64_t y = p.y < 0 ? 0 : (p.y > p.height - 20 ? p.height - 20 : p.y);
    // In a window narrower than 24 the limit itself is negative: a width of 10 gives -14, which is
    // raised to 0 here.
    if (x < 0) x = 0;
    if (y < 0) y = 0;
    // Scales to 2048 steps across the window, whatever its size: x = 320 of 640 gives 1024. The
    // 64-bit product can't overflow here.
    std::uint32_t sx = static_cast<std::uint32_t>(x * 2048 / p.width) & 0xFFF;
    std::uint32_t sy = static_cast<std::uint32_t>(y * 2048 / p.height) & 0xFFF;
    std::uint32_t buttons = (p.left ? 1u : 0u) | (p.right ? 2u : 0u);
    std::uint32_t word = sx | (sy << 12) | (buttons << 24);
    // Bit 27 marks a press after no button was down, bit 26 the release of the last one.
    // INPUTSYS_pointer returns them as 2 and 1.
    if (buttons && !g.prevPointerButtons) word |= 1u << 27;
    if (!buttons && g.prevPointerButtons) word |= 1u << 26;
    g.prevPointerButtons = buttons;
    g.local.pointer = word;
  }
}

// Unlike the menus' sampling, this sends levels: directions and buttons stay set for as long as
// they are held.
void sampleMatch() {
  bool requestTaken = false;
  std::uint8_t hotKey = 0;
  for (int i = 0; i < INPUTSYS_MAX_DEVICES; ++i) {
    Device& d = g.devices[i];
    // Devices without a pad slot are still read, for their hot keys alone; their buttons and
    // sticks are dropped.
    if (!d.used || d.skipped || d.claimed) continue;
    DeviceSample s = devicePass(i, true, &requestTaken);
    if (!hotKey && s.request) hotKey = s.request;
  }
  const PadSlot* pads = g_pads[localMachine()];
  for (int slot = 0; slot < INPUT_PADS_PER_MACHINE; ++slot) {
    int dev = pads[slot].device;
    if (pads[slot].side == 2 || dev < 0 || dev >= INPUTSYS_MAX_DEVICES || !g.devices[dev].used ||
        g.devices[dev].skipped)
      continue;
    DeviceSample s = devicePass(dev, true, &requestTaken);
    // The first request wins, and the unclaimed devices have already had their turn.
    if (!hotKey && s.request) hotKey = s.request;
    EntryHistory& h = g.matchHistory[slot];
    PadEntry& e = g.local.pads[slot];
    bool present = s.present != 0;
    std::uint32_t levels = s.word0 & (PAD_DIRECTIONS | PAD_BUTTONS);
    e.word0 = (present ? PAD_PRESENT : 0) | presenceChange(h.present, present) |
              (static_cast<std::uint32_t>(slot) << 3) | levels;
    std::uint32_t buttons = s.word0 & PAD_BUTTONS;
    // Lists the buttons that went up since the last sample: 1 and 4 before, 4 now, gives 1.
    e.word1 = (s.word1 & PAD_ANALOGUE) | ((h.buttons & ~buttons) >> PAD_BUTTON_SHIFT);
    h.buttons = buttons;
    h.present = present;
    std::memcpy(e.axes, s.axes, 4);
  }
  // Converts radians to 65536 steps per turn; the shift below leaves 1024. A quarter turn is about
  // 16384, then 256, and a negative quarter turn wraps to 768.
  double turns = static_cast<double>(g_cameraHeading.load(std::memory_order_relaxed)) * 65536.0 / (2.0 * M_PI);
  // Converting a double that doesn't fit the integer is undefined, so a heading that is infinite,
  // not a number or huge becomes 0.
  std::int32_t heading = std::isfinite(turns) && std::fabs(turns) < 2.0e9 ? static_cast<std::int32_t>(turns) : 0;
  heading = (heading >> 6) & 0x3FF;
  // The heading fills bits 0-9 and the hot key bits 10-15: heading 256 with hot key 1 gives 1280.
  // The highest special key code, 25, fits in the six bits.
  g.local.headingAndHotKey = static_cast<std::uint16_t>(heading | ((hotKey & 0x3F) << 10));
}

std::intptr_t sample() {
  std::int32_t mode = g_mode.load(std::memory_order_relaxed);
  // Modes other than 0 and 2 send no record at all.
  if (mode != 0 && mode != 2) {
    g.sampleResult = 0;
    return 0;
  }
  std::uint8_t bytes[INPUT_RECORD_BYTES];
  g_samplesBegun.fetch_add(1);
  {
    // The lock covers the building and encoding of the record. The bytes are a local copy, so the
    // send below runs without holding up those who wait for the lock.
    LockGuard guard(&g_lock);
    InputMachineRecord cleared;
    // Entries that no device fills go out with all four axes at 0.
    for (PadEntry& e : cleared.pads) std::memset(e.axes, 0, 4);
    g.local = cleared;
    if (mode == 0)
      sampleFrontEnd();
    else
      sampleMatch();
    INPUTREC_encode(g.local, bytes);
  }
  const InputLinkOps* link = g_linkOps.load(std::memory_order_acquire);
  if (link && link->sendRecord) link->sendRecord(bytes);
  g_samplesDone.fetch_add(1);
  g.sampleResult = 1;
  return 1;
}

std::intptr_t fetch() {
  std::uint8_t frame[INPUT_LINK_FRAME_BYTES];
  const InputLinkOps* link = g_linkOps.load(std::memory_order_acquire);
  // With no frame ready, g.fetched and the last interrupt stay as they were.
  if (!link || !link->fetchFrame || !link->fetchFrame(frame)) return 0;
  if (link->inputArrived) link->inputArrived();
  // The interrupt belongs to a single frame, so an old one is cleared before the records are
  // searched.
  std::memset(g.interrupt, 0, sizeof g.interrupt);
  for (int m = 0; m < INPUT_MACHINES; ++m) {
    g.fetched[m] = INPUTREC_decode(frame + INPUT_LINK_HEADER_BYTES + m * INPUT_RECORD_BYTES);
    int code = INPUTREC_hotKey(g.fetched[m]);
    // The lowest machine number wins when several send a hot key in the same frame: byte 0 takes
    // the machine, byte 2 the code.
    if (code != 0 && g.interrupt[2] == 0) {
      g.interrupt[0] = static_cast<std::uint8_t>(m);
      g.interrupt[2] = static_cast<std::uint8_t>(code);
    }
  }
  return 1;
}

// Leaves the side alone; callers also set it to 2 and keep g_sideCount in step.
void releaseLocalDevice(PadSlot& pad) {
  if (pad.device >= 0 && pad.device < INPUTSYS_MAX_DEVICES) g.devices[pad.device].claimed = false;
  pad.device = 255;
}

// Pad n can only take device n. If that one is missing or taken, the pad keeps 255 and sends no
// input, though it may still be on a side.
void claimLocalDevice(PadSlot& pad, int padNumber) {
  pad.device = 255;
  if (padNumber < INPUTSYS_MAX_DEVICES && g.devices[padNumber].used && !g.devices[padNumber].claimed) {
    g.devices[padNumber].claimed = true;
    pad.device = padNumber;
  }
}

// The data argument carries a number here, not an address, so it must never be followed.
int readAction(void* data) {
  std::intptr_t action = reinterpret_cast<std::intptr_t>(data);
  return action >= 0 && action < INPUT_KEY_BINDINGS ? static_cast<int>(action) : -1;
}

ButtonMap* mapOf(std::intptr_t type) {
  return type >= 0 && type < INPUT_CONTROLLER_TYPES ? &g_maps[type] : nullptr;
}

// Sets the flag too, so that keyInForce starts using the keys in g_inUse.
void saveBindings() {
  std::memcpy(g_saved, g_inUse, sizeof g_saved);
  g_savedFlag = true;
  writeBlock();
}

// args holds two button values and a kind: 0 lets the first take the second's physical button, 2
// does that and leaves the second with none, and 1 swaps them. Bad arguments change nothing.
void remap(ButtonMap* map, const std::int32_t* args) {
  int i = buttonIndex(args[0]);
  int j = buttonIndex(args[1]);
  if (!map || i < 0 || j < 0) return;
  switch (args[2]) {
    case 0:
      map->entries[i] = static_cast<std::int16_t>(j + 1);
      break;
    case 2:
      map->entries[i] = static_cast<std::int16_t>(j + 1);
      map->entries[j] = -1;
      break;
    case 1: {
      // A 0 means the entry's own button, so it has to be spelled out before it moves to another
      // entry. Swapping values 1 and 4 in a fresh map gives entries[0] = 3 and entries[2] = 1.
      std::int16_t a = map->entries[i] == 0 ? static_cast<std::int16_t>(i + 1) : map->entries[i];
      std::int16_t b = map->entries[j] == 0 ? static_cast<std::int16_t>(j + 1) : map->entries[j];
      map->entries[i] = b;
      map->entries[j] = a;
      break;
    }
    default:
      return;
  }
  map->customised = 1;
  writeBlock();
}

std::intptr_t presenceChangeOf(int machine, std::intptr_t pad) {
  if (pad < 0 || pad >= INPUT_PADS_PER_MACHINE) return 0;
  // Takes the two bits just under the pad number, which starts at bit 3.
  return (g.fetched[machine].pads[pad].word0 >> 1) & 3;
}

}  // namespace

// Fixed layout: pointer at 0, typed character at 4, heading and hot key at 8, then 12 bytes per
// pad from 10, so pad 1 starts at 22. Fields are written one by one, because the struct's padding
// and byte order must not reach the link. INPUTREC_decode has to match.
void INPUTREC_encode(const InputMachineRecord& r, std::uint8_t out[INPUT_RECORD_BYTES]) {
  put32(out, r.pointer);
  put32(out + 4, r.typed);
  put16(out + 8, r.headingAndHotKey);
  for (int i = 0; i < INPUT_PADS_PER_MACHINE; ++i) {
    std::uint8_t* p = out + 10 + 12 * i;
    put32(p, r.pads[i].word0);
    put32(p + 4, r.pads[i].word1);
    std::memcpy(p + 8, r.pads[i].axes, 4);
  }
}

InputMachineRecord INPUTREC_decode(const std::uint8_t in[INPUT_RECORD_BYTES]) {
  InputMachineRecord r;
  r.pointer = get32(in);
  r.typed = get32(in + 4);
  r.headingAndHotKey = get16(in + 8);
  for (int i = 0; i < INPUT_PADS_PER_MACHINE; ++i) {
    const std::uint8_t* p = in + 10 + 12 * i;
    r.pads[i].word0 = get32(p);
    r.pads[i].word1 = get32(p + 4);
    std::memcpy(r.pads[i].axes, p + 8, 4);
  }
  return r;
}

// Builds the 24 values the match takes for a pad. Values it doesn't set stay 0.
PadState INPUTSYS_padState(const PadEntry& pad, int recordHeading) {
  PadState s{};
  bool analogue = (pad.word1 & PAD_ANALOGUE) != 0;
  if (analogue) {
    // The rest value 127 becomes 0. The vertical axes are turned round so that up is positive: 0
    // gives 127 and 255 gives -128.
    s.v[0] = static_cast<std::int16_t>(pad.axes[0] - 127);
    s.v[1] = static_cast<std::int16_t>(127 - pad.axes[1]);
    s.v[2] = static_cast<std::int16_t>(pad.axes[2] - 127);
    s.v[3] = static_cast<std::int16_t>(127 - pad.axes[3]);
  } else {
    // Without analogue sticks each axis is -1, 0 or 1; right and up win when opposite directions
    // are both set.
    s.v[0] = (pad.word0 & PAD_RIGHT) ? 1 : ((pad.word0 & PAD_LEFT) ? -1 : 0);
    s.v[1] = (pad.word0 & PAD_UP) ? 1 : ((pad.word0 & PAD_DOWN) ? -1 : 0);
    s.v[2] = pad.axes[2] >= 128 ? 1 : (pad.axes[2] < 127 ? -1 : 0);
    s.v[3] = pad.axes[3] >= 128 ? 1 : (pad.axes[3] < 127 ? -1 : 0);
  }
  // Button value for each of v[6] to v[17]. The 0 has no button behind it, so v[16] stays 0.
  constexpr std::uint32_t order[12] = {16, 4, 2, 1, 8, 32, 64, 128, 1024, 2048, 0, 512};
  for (int i = 0; i < 12; ++i)
    s.v[6 + i] = order[i] && (pad.word0 & (order[i] << PAD_BUTTON_SHIFT)) ? 1 : 0;
  // Adds a quarter turn and wraps to -512..511: 800 gives 32, and 256 gives -512.
  int h = (recordHeading + 256) & 0x3FF;
  s.v[22] = static_cast<std::int16_t>(h >= 512 ? h - 1024 : h);
  s.v[23] = analogue ? 4 : 3;
  return s;
}

void INPUTSYS_padStateBytes(const PadState& state, std::uint8_t out[48]) {
  for (int i = 0; i < INPUT_PADSTATE_VALUES; ++i) put16(out + 2 * i, static_cast<std::uint16_t>(state.v[i]));
}

int INPUTSYS_addDevice(const InputDeviceDescriptor& device) {
  if (!g_open) return -1;
  LockGuard guard(&g_lock);
  for (int i = 0; i < INPUTSYS_MAX_DEVICES; ++i) {
    if (g.devices[i].used) continue;
    // Starts from a fresh entry, so no held key or button of an earlier device in this place can
    // show up as a release.
    g.devices[i] = Device{};
    g.devices[i].used = true;
    g.devices[i].desc = device;
    // A pad of this machine that held this device before the devices were
    // listed anew (a new video mode) keeps it.
    for (const PadSlot& pad : g_pads[localMachine()])
      if (pad.side != 2 && pad.device == i) g.devices[i].claimed = true;
    // The index returned is also the number of the pad that can claim this device.
    return i;
  }
  return -1;
}

void INPUTSYS_removeAllDevices() {
  if (!g_open) return;
  LockGuard guard(&g_lock);
  // The pads keep their device numbers: the devices listed next take them again.
  for (Device& d : g.devices) d = Device{};
}

// The search runs on to the end, so the last key in the table wins: F1 with Tab gives 25, not 2.
int INPUTSYS_specialKeyCode(const std::uint8_t keys[256]) {
  int code = 0;
  for (int i = 0; i < 25; ++i)
    if (keys[kSpecialKeys[i]]) code = i + 1;
  return code;
}

std::uint32_t INPUTSYS_keyboardButtons(const std::uint8_t keys[256]) {
  ensureBindings();
  // The menus: while the set-up screen waits for a key they take no button
  // from the keyboard, and a key down then gives none until it goes up (the
  // key being assigned must not act on the screen under its new binding).
  const bool menus = g_mode.load(std::memory_order_relaxed) == 0;
  const bool waiting = menus && g_waitingForKey.load(std::memory_order_relaxed);
  for (int key = 0; key < 256; ++key) {
    // A key is let through again only after a sample that saw it up.
    if (!keys[key]) g_heldBack[key] = 0;
    else if (waiting) g_heldBack[key] = 1;
  }
  if (waiting) return 0;
  std::uint32_t bits = 0;
  for (int i = 0; i < INPUT_KEY_BINDINGS; ++i) {
    int key = keyInForce(i);
    // The button comes from the default table, since bindings only move keys; -1 and 0 match no
    // key.
    if (key > 0 && key < 256 && keys[key] && !(menus && g_heldBack[key]))
      bits |= static_cast<std::uint32_t>(kDefaultBindings[i].button) << PAD_BUTTON_SHIFT;
  }
  return bits;
}

// Keeps the pointer rather than a copy, so the table has to stay alive. The release store pairs
// with the acquire loads, so a thread that sees the pointer also sees the callbacks filled in.
void INPUTSYS_setLink(const InputLinkOps* ops) { g_linkOps.store(ops, std::memory_order_release); }
void INPUTSYS_setMatch(const InputMatchOps* ops) { g_matchOps.store(ops, std::memory_order_release); }
void INPUTSYS_setPointerReader(PointerReader reader) { g_pointer.store(reader, std::memory_order_relaxed); }
void INPUTSYS_setGamePaused(bool paused) { g_paused.store(paused, std::memory_order_relaxed); }
void INPUTSYS_setCameraHeading(float radians) { g_cameraHeading.store(radians, std::memory_order_relaxed); }
// The flag and the held keys change under one lock. held only adds keys; INPUTSYS_keyboardButtons
// clears them as they go up.
void INPUTSYS_setWaitingForKey(bool on, const std::uint8_t* held) {
  LockGuard guard(g_open ? &g_lock : nullptr);
  g_waitingForKey.store(on, std::memory_order_relaxed);
  if (held)
    for (int key = 0; key < 256; ++key)
      if (held[key]) g_heldBack[key] = 1;
}
std::int32_t INPUTSYS_mode() { return g_mode.load(std::memory_order_relaxed); }
std::uint32_t INPUTSYS_samplesBegun() { return g_samplesBegun.load(); }
std::uint32_t INPUTSYS_samplesDone() { return g_samplesDone.load(); }

// One entry point for many commands. Depending on the command, data is a buffer or a plain number
// cast to a pointer. Commands that only set something return 0, and so do unknown ones.
std::intptr_t INPUTSYS_control(std::int32_t command, void* data, std::intptr_t value) {
  // Sampling runs on the timer thread and is not logged.
  if (command != 2) calllog::recordf("INPUTSYS_control %d", command);
  ensureBindings();
  // Bindings and maps are read by the sampling on the timer thread.
  bool changesMappings = command == 19 || command == 23 || command == 25 || command == 26 || command == 27 ||
                         command == 31;
  LockGuard mappingGuard(changesMappings && g_open ? &g_lock : nullptr);
  switch (command) {
    case 0:
      // A second open must not reach LOCK_init or wipe the devices.
      if (g_open) return 0;
      LOCK_init(&g_lock);
      g = Module{};
      for (PadEntry& e : g.local.pads) std::memset(e.axes, 0, 4);
      g_mode.store(0, std::memory_order_relaxed);
      // Brings back the saved keys; without any, g_inUse is left as it is.
      if (g_savedFlag) std::memcpy(g_inUse, g_saved, sizeof g_inUse);
      for (auto& machine : g_pads)
        for (PadSlot& pad : machine) pad = PadSlot{};
      g_sideCount[0] = g_sideCount[1] = 0;
      g_open = true;
      return 0;
    case 1:
      if (!g_open) return 0;
      // No sampling may still be running at this point, since the lock is destroyed below.
      g_open = false;
      for (Device& d : g.devices) d = Device{};
      LOCK_destroy(&g_lock);
      return 0;
    case 2:
      if (!g_open) return 0;
      return sample();
    case 3:
      return g.inputWord;
    case 4:
      // Setting 0 makes command 5 fetch a new frame outside a match.
      g.inputWord = value;
      g.sampleResult = value;
      return 0;
    case 5:
      // Outside a match one frame is held until command 4 clears the word, so repeated calls see
      // the same input. In mode 2 each call tries for a new frame.
      if (g_mode.load(std::memory_order_relaxed) != 2 && g.inputWord != 0) return g.inputWord;
      g.inputWord = fetch();
      return g.inputWord;
    case 6:
      // The buffer needs INPUT_RECORD_BYTES, and for command 7 that many for each machine.
      if (data) INPUTREC_encode(g.fetched[g.activeMachine], static_cast<std::uint8_t*>(data));
      return 0;
    case 7:
      if (data)
        for (int m = 0; m < INPUT_MACHINES; ++m)
          INPUTREC_encode(g.fetched[m], static_cast<std::uint8_t*>(data) + m * INPUT_RECORD_BYTES);
      return 0;
    case 8:
      g_mode.store(static_cast<std::int32_t>(value), std::memory_order_relaxed);
      return 0;
    case 9:
      return g_mode.load(std::memory_order_relaxed);
    case 10:
      g.activeMachine = 0;
      return 0;
    case 11:
      if (value >= 0 && value < INPUT_MACHINES) g.activeMachine = static_cast<std::int32_t>(value);
      return 0;
    case 12:
      return g.activeMachine;
    case 13:
      g.activeMachine = 0;
      // Picks machine 1 only with a non-zero value, a running link and a machine that isn't the
      // host.
      if (value && linkRunning() && localMachine() != hostMachine()) g.activeMachine = 1;
      return 0;
    case 14:
      return INPUTREC_hotKey(g.fetched[localMachine()]);
    case 15:
      if (data) std::memcpy(data, g.interrupt, 3);
      return g.interrupt[2];
    case 16:
      return g.interrupt[0];
    case 17:
      return g.interrupt[1];
    case 19:
      if (data) remap(mapOf(value), static_cast<const std::int32_t*>(data));
      return 0;
    case 23:
      if (ButtonMap* map = mapOf(value)) {
        *map = g_defaultMaps[value];
        writeBlock();
      }
      return 0;
    case 25: {
      int action = readAction(data);
      if (action < 0 || value < 0 || value > 255) return 0;
      // A key serves one action only. Giving 0x1F to action 0 takes it from action 1, whose key
      // becomes -1.
      for (int i = 0; i < INPUT_KEY_BINDINGS; ++i)
        if (i != action && g_inUse[i].key == value) g_inUse[i].key = -1;
      g_inUse[action].key = static_cast<std::int16_t>(value);
      saveBindings();
      return 0;
    }
    case 26:
      saveBindings();
      return 0;
    case 27:
      // The saved flag can stay as it is: with defaults in both tables, keyInForce gives the same
      // keys either way.
      std::memcpy(g_inUse, kDefaultBindings, sizeof g_inUse);
      std::memcpy(g_saved, kDefaultBindings, sizeof g_saved);
      writeBlock();
      return 0;
    case 28: {
      int action = readAction(data);
      // Gives the stored number, which may be -1; INPUTSYS_actionKey turns that into 0 instead.
      return action < 0 ? 0 : g_inUse[action].key;
    }
    case 30: {
      std::intptr_t button = reinterpret_cast<std::intptr_t>(data);
      const ButtonMap* map = mapOf(value);
      int i = buttonIndex(button);
      if (!map || i < 0) return 0;
      if (!map->customised) return button;
      int e = map->entries[i];
      // Turns the entry back into a button value: 3 gives 4. For 0 and -1 the entry itself is
      // returned.
      return e > 0 ? (std::intptr_t{1} << (e - 1)) : e;
    }
    case 31: {
      ButtonMap* map = mapOf(value);
      int i = buttonIndex(reinterpret_cast<std::intptr_t>(data));
      if (map && i >= 0) {
        map->entries[i] = -1;
        map->customised = 1;
        writeBlock();
      }
      return 0;
    }
    case 32:
    case 33:
      if (g_open && value >= 0 && value < INPUTSYS_MAX_DEVICES) {
        LockGuard guard(&g_lock);
        // Command 32 takes the device out of sampling and 33 brings it back; its place in the
        // table is kept.
        g.devices[value].skipped = command == 32;
      }
      return 0;
    case 34:
      return presenceChangeOf(localMachine(), value);
    case 35:
      // Returns the first change found at this pad number on the other machines.
      for (int m = 0; m < INPUT_MACHINES; ++m) {
        if (m == localMachine()) continue;
        if (std::intptr_t change = presenceChangeOf(m, value)) return change;
      }
      return 0;
    case 36: {
      std::intptr_t index = reinterpret_cast<std::intptr_t>(data);
      if (index >= 0 && index < INPUT_MACHINES) g.perMachine[index] = value;
      return 0;
    }
    default:
      return 0;
  }
}

void INPUTSYS_feedControlSlots() {
  const InputMatchOps* match = g_matchOps.load(std::memory_order_acquire);
  // Both callbacks are required; selectedHalf is optional, and without it half 0 is written.
  if (!match || !match->push || !match->padBlock) return;
  InputMachineRecord records[INPUT_MACHINES];
  for (int m = 0; m < INPUT_MACHINES; ++m) records[m] = g.fetched[m];
  for (int slot = 0; slot < INPUT_CONTROL_SLOTS; ++slot) {
    std::int32_t entry = g_slots[slot];
    if (entry < 0) continue;
    int machine = entry / INPUT_PADS_PER_MACHINE;
    int pad = entry % INPUT_PADS_PER_MACHINE;
    PadState state = INPUTSYS_padState(records[machine].pads[pad], INPUTREC_heading(records[machine]));
    std::uint8_t* block = match->padBlock(slot);
    if (!block) continue;
    // A pad block has two halves of 48 bytes. The state goes to the half that isn't selected, so
    // with half 1 selected the bytes land at offset 0.
    const int half = match->selectedHalf ? 1 - (match->selectedHalf(slot) & 1) : 0;
    INPUTSYS_padStateBytes(state, block + 48 * half);
    match->push(slot, block, INPUT_PAD_BLOCK_BYTES);
  }
}

const std::uint8_t* INPUTSYS_mappingBlock() {
  ensureBindings();
  // The array belongs to this module, and its contents change with the next writeBlock.
  return g_block;
}

// Everything is checked and read into local copies first, so a refused block leaves the current
// mappings untouched.
bool INPUTSYS_loadMappingBlock(const std::uint8_t* bytes, std::size_t length) {
  ensureBindings();
  if (!bytes || length != INPUT_MAPPING_BLOCK_BYTES || std::memcmp(bytes, kBlockMagic, 4) != 0) return false;
  if (bytes[4] > 1) return false;
  BindingEntry saved[INPUT_KEY_BINDINGS];
  for (int i = 0; i < INPUT_KEY_BINDINGS; ++i) {
    const std::uint8_t* p = bytes + kBlockBindings + 4 * i;
    std::int16_t key = static_cast<std::int16_t>(get16(p));
    std::uint16_t button = get16(p + 2);
    // The button column has to match the defaults, since a binding can only change its key.
    if (key < -1 || key > 255 || button != kDefaultBindings[i].button) return false;
    saved[i] = {key, button};
  }
  ButtonMap maps[INPUT_CONTROLLER_TYPES];
  for (int t = 0; t < INPUT_CONTROLLER_TYPES; ++t) {
    const std::uint8_t* p = bytes + kBlockMaps + kMapBytes * t;
    if (p[0] > 1) return false;
    maps[t].customised = p[0];
    for (int i = 0; i < 16; ++i) {
      std::int16_t e = static_cast<std::int16_t>(get16(p + 1 + 2 * i));
      if (e < -1 || e > 16) return false;
      maps[t].entries[i] = e;
    }
  }
  for (std::size_t i = kBlockMaps + INPUT_CONTROLLER_TYPES * kMapBytes; i < length; ++i)
    if (bytes[i] != 0) return false;
  LockGuard guard(g_open ? &g_lock : nullptr);
  std::memcpy(g_saved, saved, sizeof g_saved);
  std::memcpy(g_maps, maps, sizeof g_maps);
  g_savedFlag = bytes[4] != 0;
  if (g_savedFlag) std::memcpy(g_inUse, g_saved, sizeof g_inUse);
  writeBlock();
  return true;
}

// Points into the device table, so the result is good only until the devices are removed or listed
// anew.
const InputDeviceDescriptor* INPUTSYS_padDevice(std::int32_t slot) {
  if (slot < 0 || slot >= INPUTSYS_MAX_DEVICES || !g.devices[slot].used || g.devices[slot].skipped) return nullptr;
  return &g.devices[slot].desc;
}

std::int32_t INPUTSYS_actionKey(std::int32_t action) {
  ensureBindings();
  if (action < 0 || action >= INPUT_KEY_BINDINGS) return 0;
  const std::int32_t key = g_inUse[action].key == 0 ? kDefaultBindings[action].key : g_inUse[action].key;
  return key > 0 ? key : 0;
}

bool INPUTSYS_pollPadButton(std::int32_t machine, std::int32_t slot, std::uint32_t* mask) {
  if (mask) *mask = 0;
  if (machine < 0 || machine >= INPUT_MACHINES || slot < 0 || slot >= INPUT_PADS_PER_MACHINE) return false;
  const PadEntry& pad = g.fetched[machine].pads[slot];
  const std::uint32_t down = (pad.word0 & PAD_BUTTONS) >> PAD_BUTTON_SHIFT;
  const std::uint32_t up = pad.word1 & (PAD_BUTTONS >> PAD_BUTTON_SHIFT);
  // Keeps the lowest button only: 12 (binary 1100) gives 4. When buttons only went up, the mask is
  // 0 and the result still true.
  if (mask) *mask = down & (~down + 1);
  return down != 0 || up != 0;
}

bool INPUTSYS_mappingsPath(const char* saveFolder, char* out, std::size_t size) {
  if (!out || size == 0) return false;
  const int n = std::snprintf(out, size, "%s/user/mappings.dat", saveFolder ? saveFolder : "");
  // snprintf returns the length it wanted to write, so a result of size or more means the path was
  // cut off.
  return n >= 0 && static_cast<std::size_t>(n) < size;
}

// ---- side selection ----

std::int32_t INPUTSEL_addPad(std::int32_t machine, std::int32_t side, std::int32_t pad) {
  calllog::recordf("INPUTSEL_addPad %d %d %d", machine, side, pad);
  if (machine < 0 || machine >= INPUT_MACHINES || pad < 0 || pad >= INPUT_PADS_PER_MACHINE || side < 0 || side > 1)
    return 0;
  LockGuard guard(g_open ? &g_lock : nullptr);
  PadSlot& entry = g_pads[machine][pad];
  // A pad already on a side is refused, or it would be counted twice.
  if (entry.side != 2) return 0;
  entry.side = side;
  ++g_sideCount[side];
  if (machine == localMachine()) claimLocalDevice(entry, pad);
  return pad;
}

void INPUTSEL_removeAllPad() {
  calllog::record("INPUTSEL_removeAllPad");
  LockGuard guard(g_open ? &g_lock : nullptr);
  for (auto& machine : g_pads)
    for (PadSlot& pad : machine) {
      pad.side = 2;
      releaseLocalDevice(pad);
    }
  // Also frees devices that no pad slot refers to any more.
  for (Device& d : g.devices) d.claimed = false;
  g_sideCount[0] = g_sideCount[1] = 0;
}

std::int32_t INPUTSEL_sideOfMachine(std::int32_t machine) {
  if (machine < 0 || machine >= INPUT_MACHINES) return 2;
  std::int32_t side = 2;
  for (const PadSlot& pad : g_pads[machine]) {
    if (pad.side == 2) continue;
    // Pads on both sides give 2, the same answer as no pads at all.
    if (side != 2 && side != pad.side) return 2;
    side = pad.side;
  }
  return side;
}

std::int32_t INPUTSEL_padSideOnMachine(std::int32_t machine, std::int32_t pad) {
  if (machine < 0 || machine >= INPUT_MACHINES || pad < 0 || pad >= INPUT_PADS_PER_MACHINE) return 2;
  return g_pads[machine][pad].side;
}

std::int32_t INPUTSEL_sideCount(std::int32_t side) { return side == 0 || side == 1 ? g_sideCount[side] : 0; }

bool INPUTSEL_controlSlot(std::int32_t slot, std::int32_t* machine, std::int32_t* pad) {
  if (slot < 0 || slot >= INPUT_CONTROL_SLOTS || g_slots[slot] < 0) return false;
  if (machine) *machine = g_slots[slot] / INPUT_PADS_PER_MACHINE;
  if (pad) *pad = g_slots[slot] % INPUT_PADS_PER_MACHINE;
  return true;
}

namespace {
// Sends the slot and its side as two 32-bit fields in a 16-byte message; side 2 tells that the
// slot is empty.
void tellSlot(bool notify, int slot, int side) {
  const InputMatchOps* match = g_matchOps.load(std::memory_order_acquire);
  if (!notify || !match || !match->push) return;
  std::uint8_t payload[16] = {};
  put32(payload, static_cast<std::uint32_t>(slot));
  put32(payload + 4, static_cast<std::uint32_t>(side));
  match->push(20, payload, sizeof payload);
}
}  // namespace

// Has to be called again after sides change, because nothing else rewrites g_slots. Slots fill
// without gaps by machine, then pad: machine 0's pad 2 and machine 1's pad 0 get slots 0 and 1.
void INPUTSEL_assignControlSlots(bool notify) {
  for (int i = 0; i < INPUT_CONTROL_SLOTS; ++i) {
    g_slots[i] = -1;
    tellSlot(notify, i, 2);
  }
  int next = 0;
  for (int m = 0; m < INPUT_MACHINES; ++m)
    for (int p = 0; p < INPUT_PADS_PER_MACHINE && next < INPUT_CONTROL_SLOTS; ++p) {
      if (g_pads[m][p].side == 2) continue;
      g_slots[next] = m * INPUT_PADS_PER_MACHINE + p;
      tellSlot(notify, next, g_pads[m][p].side);
      ++next;
    }
}

std::int32_t INPUTSEL_handleButtons() {
  LockGuard guard(g_open ? &g_lock : nullptr);
  std::int32_t local = localMachine();
  bool running = linkRunning();
  std::int32_t host = hostMachine();
  std::int32_t changed = 0;
  for (int m = 0; m < INPUT_MACHINES; ++m)
    for (int p = 0; p < INPUT_PADS_PER_MACHINE; ++p) {
      std::uint32_t word0 = g.fetched[m].pads[p].word0;
      // Right asks for side 1 and left for side 0; right wins if both are set.
      int ask = (word0 & PAD_RIGHT) ? 1 : ((word0 & PAD_LEFT) ? 0 : -1);
      if (ask < 0) continue;
      PadSlot& pad = g_pads[m][p];
      if (pad.side != 2) {
        // Asking for the other side first takes the pad off its own; a second press is needed to
        // join the other. From side 0, right gives 2, then right again gives 1.
        if (pad.side == ask) continue;
        --g_sideCount[pad.side];
        pad.side = 2;
        if (m == local) {
          releaseLocalDevice(pad);
          changed = 1;
        }
        continue;
      }
      if (g_sideCount[0] + g_sideCount[1] >= 20 || g_sideCount[ask] >= 10) continue;
      // Over a running link the host may only take side 0 and the other machine only side 1, with
      // one pad per side.
      if (running && ((m == host) != (ask == 0) || g_sideCount[ask] != 0)) continue;
      pad.side = ask;
      ++g_sideCount[ask];
      if (m == local) {
        claimLocalDevice(pad, p);
        changed = 1;
      }
    }
  // Tells only of changes to this machine's pads.
  return changed;
}

// Takes pads off their side when the last frame no longer shows their controller as present.
void INPUTSEL_updateFromInput() {
  LockGuard guard(g_open ? &g_lock : nullptr);
  std::int32_t local = localMachine();
  for (int m = 0; m < INPUT_MACHINES; ++m)
    for (int p = 0; p < INPUT_PADS_PER_MACHINE; ++p) {
      PadSlot& pad = g_pads[m][p];
      if (pad.side == 2 || (g.fetched[m].pads[p].word0 & PAD_PRESENT)) continue;
      --g_sideCount[pad.side];
      pad.side = 2;
      if (m == local) releaseLocalDevice(pad);
    }
}

bool INPUTSEL_isLinkIdle() { return linkRunning(); }

bool INPUTSYS_padInput(std::int32_t machine, std::int32_t pad, std::uint32_t* directions, std::uint32_t* buttons) {
  if (machine < 0 || machine >= INPUT_MACHINES || pad < 0 || pad >= INPUT_PADS_PER_MACHINE) return false;
  std::uint32_t word0 = g.fetched[machine].pads[pad].word0;
  if (directions) *directions = word0 & PAD_DIRECTIONS;
  if (buttons) *buttons = word0 & PAD_BUTTONS;
  // Each valid query makes this pad the one INPUTSYS_lastActivePad returns.
  g.lastActivePad[machine] = pad;
  return true;
}

std::int32_t INPUTSYS_lastActivePad(std::int32_t machine) {
  return machine >= 0 && machine < INPUT_MACHINES ? g.lastActivePad[machine] : 0;
}

std::uint32_t INPUTSYS_typedCharacter() { return g.fetched[0].typed; }

std::int32_t INPUTSYS_pointer(std::int32_t machine, std::int32_t* x, std::int32_t* y) {
  if (machine < 0 || machine >= INPUT_MACHINES) return 0;
  std::uint32_t word = g.fetched[machine].pointer;
  // Sign-extends 12 bits: 0xFFF gives 2047 - 2048 = -1.
  auto signed12 = [](std::uint32_t v) { return static_cast<std::int32_t>(v & 0x7FF) - static_cast<std::int32_t>(v & 0x800); };
  if (x) *x = signed12(word);
  if (y) *y = signed12(word >> 12);
  return static_cast<std::int32_t>((word >> 26) & 0xF);
}

std::int32_t INPUTSYS_presentPads(std::int32_t machine) {
  if (machine < 0 || machine >= INPUT_MACHINES) return 0;
  std::int32_t count = 0;
  for (const PadEntry& pad : g.fetched[machine].pads) count += (pad.word0 & PAD_PRESENT) ? 1 : 0;
  return count;
}

std::int32_t INPUTSYS_devicePresence(std::int32_t device) { return device >= 0 && device < 8 ? g.presence[device] : 0; }

std::int32_t INPUTSYS_deviceControllerType(std::int32_t device) {
  LockGuard guard(g_open ? &g_lock : nullptr);
  // Searches by the descriptor's device number, which need not be the table index.
  for (const Device& d : g.devices)
    if (d.used && d.desc.device == device) return d.desc.controllerType;
  return 0;
}

bool INPUTSYS_buttonDown(std::int32_t device) {
  LockGuard guard(g_open ? &g_lock : nullptr);
  // A negative device number asks for a button on any device.
  for (const Device& d : g.devices)
    if (d.used && (device < 0 || d.desc.device == device) && d.lastButtons) return true;
  return false;
}

std::int32_t INPUTSEL_controlSlotType(std::int32_t slot) {
  std::int32_t machine = 0, pad = 0;
  if (!INPUTSEL_controlSlot(slot, &machine, &pad)) return 0;
  std::int32_t device = g_pads[machine][pad].device;
  // Pads of other machines hold 255 and so give type 0.
  if (device < 0 || device >= INPUTSYS_MAX_DEVICES || !g.devices[device].used) return 0;
  return g.devices[device].desc.controllerType;
}

std::int32_t INPUTSEL_controlSlotDevice(std::int32_t slot) {
  std::int32_t machine = 0, pad = 0;
  if (!INPUTSEL_controlSlot(slot, &machine, &pad) || machine != localMachine()) return -1;
  const std::int32_t device = g_pads[machine][pad].device;
  if (device < 0 || device >= INPUTSYS_MAX_DEVICES || !g.devices[device].used) return -1;
  return device;
}

std::int32_t PAD_vibrate(std::int32_t controller, std::int32_t strength, float, std::int32_t duration) {
  // controller is a control slot, not a device. Slots that are empty or belong to another machine
  // give -1 and do not rumble.
  const std::int32_t device = INPUTSEL_controlSlotDevice(controller);
  if (device >= 0) INPUT_rumble(device, strength, duration);
  return 1;
}

void INPUTSYS_setDefaultButtonMap(std::int32_t type, const std::uint16_t codes[12]) {
  if (type < 0 || type >= INPUT_CONTROLLER_TYPES || !codes) return;
  ensureBindings();
  LockGuard guard(g_open ? &g_lock : nullptr);
  ButtonMap map{};
  // Codes above 16 become 0, so such a button keeps its own physical one.
  for (int i = 0; i < 12; ++i) map.entries[i] = static_cast<std::int16_t>(codes[i] <= 16 ? codes[i] : 0);
  g_defaultMaps[type] = map;
  // A map the player has customised is kept; only the default behind it changes.
  if (!g_maps[type].customised) {
    g_maps[type] = map;
    writeBlock();
  }
}
