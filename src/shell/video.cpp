/*
 * Turns the machine's speed and memory, the graphics device's abilities and the configuration into
 * display settings, then brings up video and input with them. The decision functions work only on
 * their arguments; thin wrappers feed them the live device and the cached machine facts.
 * applyStartupOptions cuts down the mode table and stores a mode index and a quality in the
 * configuration, and applyVideoOptions afterwards turns these into a detail level and the size of
 * slot 1. initDevice sets the mode of a slot and rebuilds the input devices on the window, and may
 * run again for another slot.
 */
#include "shell/video.h"
#include "shell/scriptinput.h"

#include "shell/window.h"

#include <SDL.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "online/browser/mmglue.h"
#include "platform/config.h"
#include "platform/cpu.h"
#include "platform/exit.h"
#include "platform/input.h"
#include "platform/inputcmd.h"
#include "platform/timer.h"
#include "shell/dataroots.h"
#include "shell/devtools.h"
#include "shell/loops.h"
#include "shell/matchinput.h"
#include "shell/startup.h"
#include "scene/modules/rmconfig.h"

namespace System {

namespace {

// The starting values stay untouched here, so that initDisplayModes can put slot 1 back to
// 640x480x16 after applyResolution has changed it.
constexpr DisplaySlot kInitialSlots[DISPLAY_SLOTS] = {
    {640, 480, 32, 2, 1},  // front end
    {640, 480, 16, 2, 1},  // match
    {800, 600, 16, 2, 1},  // spare
};

DisplaySlot g_slots[DISPLAY_SLOTS] = {kInitialSlots[0], kInitialSlots[1], kInitialSlots[2]};
// A copy, not a reference: a later change to g_slots shows here only after selectDisplaySlot or
// initDevice copies the slot again.
DisplaySlot g_current = kInitialSlots[0];
SafeFrame g_safeFrame = {20.0f, 20.0f, 600.0f, 440.0f};

bool g_haveFacts = false;
MachineFacts g_facts = {0, 0};

bool g_deviceSetUp = false;
// Keeps MM_initNames to a single call however often the front end's video is set up.
bool g_textsFilled = false;

// The screen saver, low-power and power-off modes are one switch here: SDL
// inhibits all three together and lets them go together.
bool g_screenSaverSaved = false;
// Holds the user's setting only once g_screenSaverSaved is true.
bool g_screenSaverWasOn = true;

// Detaching the keyboard's input-method editor from the game window: here the
// editor is told to compose internally, so the game sees finished characters
// only (text input itself stays on, since the window module's WM_CHAR comes
// from it). The setting is process-wide, so it needs no window. Done once, and
// undone on the way out.
bool g_imeDetachPending = true;
// Tells a hint that was never set from one set to an empty text, since the two are undone
// differently.
bool g_imeHintWasSet = false;
std::string g_imeHint;

void runPeriodicTasks() { SYNCTASK_run(0); }

// A device without hardware lights gets baked lighting whatever the configuration says.
void applyBakedLighting() {
  const bool baked = CONFIG_getInt("RMCONFIG_DATA/BAKED_LIGHTING") != 0 || SGR_deviceInfo().noHardwareLights;
  SGR_setBakedLighting(baked ? 1 : 0);
}

// Whether a sound output device exists: the audio layer's own count when it is
// up, else a short look with the audio layer started and stopped again.
bool hasSoundOutput() {
  if (SDL_WasInit(SDL_INIT_AUDIO)) return SDL_GetNumAudioDevices(0) != 0;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  const int count = SDL_GetNumAudioDevices(0);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  // -1 means the driver cannot list its devices, not that there are none.
  return count != 0;
}

// A text that does not parse leaves the slot as it was. One that does wins even when the mode
// table has no such size.
void applyResolutionText(DisplaySlot* slot) {
  std::int32_t width = 0, height = 0, depth = 0;
  if (parseResolution(CONFIG_getString("RESOLUTION"), &width, &height, &depth)) {
    slot->width = width;
    slot->height = height;
    slot->bitsPerPixel = depth;
  }
}

// Accepts 1 to 65535 and moves the caller's pointer only on success. Leading zeros pass, a sign or
// a space does not.
bool parseNumber(const char** p, std::int32_t* out) {
  const char* s = *p;
  std::int64_t v = 0;
  int digits = 0;
  while (std::isdigit(static_cast<unsigned char>(*s))) {
    v = v * 10 + (*s - '0');
    // Checked after each digit, so v never grows past 655359 and a long run of digits cannot
    // overflow it.
    if (v > 0xFFFF) return false;
    ++s;
    ++digits;
  }
  if (digits == 0 || v == 0) return false;
  *out = static_cast<std::int32_t>(v);
  *p = s;
  return true;
}

}  // namespace

// --- Decisions --------------------------------------------------------------------------

void capDisplayModes(SgrDisplayMode* modes, const SgrDeviceInfo& device, std::uint32_t physicalMB) {
  // Modes are only switched off, so the video and main memory rules add up. With 32 MB of video
  // memory and 64 MB of main memory, the first rule drops 4, 8 and 9 and the second 2, 3 and 7 as
  // well, leaving 0, 1, 5 and 6. No rule drops mode 0, the last resort of chooseMode and
  // applyResolution.
  const auto drop = [modes](std::initializer_list<int> indices) {
    for (int i : indices) modes[i].available = 0;
  };
  if (device.videoMemoryMB <= 16 || device.lowEnd)
    drop({3, 4, 6, 7, 8, 9});
  else if (device.videoMemoryMB <= 32)
    drop({4, 8, 9});
  if (physicalMB <= 70) drop({2, 3, 4, 7, 8, 9});
}

int chooseMode(const SgrDisplayMode* modes, int maxHeight, bool want32) {
  const auto best = [&](int depth) {
    // Searches from the end and takes the first match, so among equal depths the highest index
    // wins, not the greatest height as such.
    for (int i = SGR_DISPLAY_MODES - 1; i >= 0; --i)
      if (modes[i].available && modes[i].bitsPerPixel == depth && modes[i].height <= maxHeight) return i;
    return -1;
  };
  int mode = best(want32 ? 32 : 16);
  // A 32-bit wish may fall back to 16 bits, but a 16-bit wish never rises to 32. When nothing
  // fits, the answer is mode 0.
  if (mode < 0 && want32) mode = best(16);
  return mode < 0 ? 0 : mode;
}

ModeLimits defaultModeLimits(const SgrDeviceInfo& device, std::uint32_t cpuMHz) {
  // The starting pair is the ceiling, and the steps below can only lower it.
  ModeLimits limits{600, true};
  if (!device.shaders) {
    // The clock counts only without shaders: 600 MHz gives 480, while 2000 MHz gives 768, which
    // the minimum brings back to 600.
    const int byClock = cpuMHz < 700 ? 480 : cpuMHz < 1400 ? 600 : 768;
    limits.maxHeight = std::clamp(std::min(600, byClock), 480, 600);
  }
  if (device.videoMemoryMB <= 32) {
    limits.want32 = false;
    limits.maxHeight = std::min(limits.maxHeight, 480);
  } else if (device.videoMemoryMB <= 64) {
    limits.maxHeight = std::min(limits.maxHeight, 600);
  }
  if (device.lowEnd) {
    limits.maxHeight = 480;
    limits.want32 = false;
  }
  return limits;
}

// Quality runs from 0 to 2. A 1500 MHz machine with 64 MB of video memory starts at 2 but ends at
// 1 without shaders; at 700 MHz it would get 0 whatever the card.
int computeRenderQuality(const SgrDeviceInfo& device, std::uint32_t cpuMHz) {
  int quality = 2;
  if (cpuMHz < 701 || device.videoMemoryMB < 33 || device.lowEnd)
    quality = 0;
  else if (cpuMHz <= 1300)
    quality = 1;
  if (quality == 2 && !device.shaders) quality = 1;
  return quality;
}

// Slot 0 runs without vsync in every mode. Mode 3 forces it elsewhere even if the device does not
// report it; values other than 1 to 3 leave the choice to the device.
bool wantsVsync(int slot, std::int32_t vsyncMode, const SgrDeviceInfo& device) {
  if (slot == 0) return false;
  switch (vsyncMode) {
    case 1:
    case 2:
      return false;
    case 3:
      return true;
    default:
      return device.videoMemoryMB > 25 && device.vsync;
  }
}

// "800x600x32" gives 800, 600 and 32; "800x600" or anything after the depth fails. The outputs are
// written only once the whole text has passed, so callers keep their old values on failure.
bool parseResolution(const char* text, std::int32_t* width, std::int32_t* height, std::int32_t* bitsPerPixel) {
  if (!text) return false;
  std::int32_t w = 0, h = 0, d = 0;
  const char* p = text;
  if (!parseNumber(&p, &w) || *p++ != 'x' || !parseNumber(&p, &h) || *p++ != 'x' || !parseNumber(&p, &d) || *p)
    return false;
  *width = w;
  *height = h;
  *bitsPerPixel = d;
  return true;
}

// Compares size and depth but not availability, so the index may name a mode that was dropped;
// applyResolution steps down from such an index.
int modeForResolution(const SgrDisplayMode* modes, const char* text) {
  std::int32_t width = 0, height = 0, depth = 0;
  if (!parseResolution(text, &width, &height, &depth)) return -1;
  for (int i = 0; i < SGR_DISPLAY_MODES; ++i)
    if (modes[i].width == width && modes[i].height == height && modes[i].bitsPerPixel == depth) return i;
  return -1;
}

// --- Machine facts ----------------------------------------------------------------------------

MachineFacts machineFacts() {
  if (!g_haveFacts) {
    // The division drops the fraction, so 1399.9 MHz counts as 1399 and stays below a limit of
    // 1400.
    g_facts.cpuMHz = CPU_detect() / 1000000u;
    const std::uint64_t megabytes = physicalMemoryMegabytes();
    g_facts.physicalMB = megabytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(megabytes);
    g_haveFacts = true;
  }
  return g_facts;
}

// Given facts replace the measured ones; null only clears the flag, so the next machineFacts call
// measures again.
void setMachineFacts(const MachineFacts* facts) {
  g_haveFacts = facts != nullptr;
  if (facts) g_facts = *facts;
}

// --- Slots and modes --------------------------------------------------------------------------

void initDisplayModes() {
  std::copy(std::begin(kInitialSlots), std::end(kInitialSlots), g_slots);
  applyResolutionText(&g_slots[1]);
}

void applyResolution() {
  const SgrDisplayMode* modes = SGR_displayModes();
  // A stored index outside the table (a hand-edited file, say) starts from the
  // nearest end of it.
  int i = std::clamp(CONFIG_getInt("OPTIONS/RESOLUTION"), 0, SGR_DISPLAY_MODES - 1);
  while (!modes[i].available && i > 0) --i;
  // Stores the index really reached: with modes 3 and 4 dropped and 2 available, a stored 4
  // becomes 2. The RESOLUTION text is applied last and may still give the slot another size than
  // this index.
  CONFIG_setInt("OPTIONS/RESOLUTION", i);
  g_slots[1].width = modes[i].width;
  g_slots[1].height = modes[i].height;
  g_slots[1].bitsPerPixel = modes[i].bitsPerPixel;
  applyResolutionText(&g_slots[1]);
}

int chooseMode(int maxHeight, bool want32) { return chooseMode(SGR_displayModes(), maxHeight, want32); }

void capDisplayModes() { capDisplayModes(SGR_displayModes(), SGR_deviceInfo(), machineFacts().physicalMB); }

void chooseRenderQuality() {
  int quality = computeRenderQuality(SGR_deviceInfo(), machineFacts().cpuMHz);
  // The configured value is taken without a range check; applyVideoOptions treats anything but 0
  // and 1 as the highest level.
  if (CONFIG_exists("RENDER_QUALITY")) quality = CONFIG_getInt("RENDER_QUALITY");
  const int mode = modeForResolution(SGR_displayModes(), CONFIG_getString("RESOLUTION"));
  // Replaces the default index that applyStartupOptions stored just before, so this must run after
  // it.
  if (mode >= 0) CONFIG_setInt("OPTIONS/RESOLUTION", mode);
  CONFIG_setInt("OPTIONS/QUALITY", quality);
}

// A slot out of range leaves the outputs untouched, so callers should set them beforehand. Null
// outputs are skipped.
void displaySlot(int slot, std::int32_t* width, std::int32_t* height, std::int32_t* bitsPerPixel) {
  if (slot < 0 || slot >= DISPLAY_SLOTS) return;
  if (width) *width = g_slots[slot].width;
  if (height) *height = g_slots[slot].height;
  if (bitsPerPixel) *bitsPerPixel = g_slots[slot].bitsPerPixel;
}

// Changes only what currentDisplaySlot reports; the video mode itself is set in initDevice.
void selectDisplaySlot(int slot) {
  if (slot < 0 || slot >= DISPLAY_SLOTS) return;
  g_current = g_slots[slot];
}

const DisplaySlot& currentDisplaySlot() { return g_current; }

// --- Screen saver, input method, safe frame -----------------------------------------------------

void disableScreenSaver() {
  // Must be read before the disable call, or restoreScreenSaver would take the game's setting for
  // the user's.
  g_screenSaverWasOn = SDL_IsScreenSaverEnabled() == SDL_TRUE;
  g_screenSaverSaved = true;
  SDL_DisableScreenSaver();
}

void restoreScreenSaver() {
  if (!g_screenSaverSaved) return;
  if (g_screenSaverWasOn)
    SDL_EnableScreenSaver();
  else
    SDL_DisableScreenSaver();
}

void restoreInputMethod() {
  // A pending detach means that nothing has been changed yet. Setting the flag again at the end
  // lets applyFrontEndVideo detach anew.
  if (g_imeDetachPending) return;
  if (g_imeHintWasSet)
    SDL_SetHint(SDL_HINT_IME_INTERNAL_EDITING, g_imeHint.c_str());
  else
    SDL_ResetHint(SDL_HINT_IME_INTERNAL_EDITING);
  g_imeDetachPending = true;
}

// Leaves a margin of 20 on each side: a screen of 800x600 gives 760 and 560. It reads the live
// screen size, so it has to follow a mode change.
void setSafeFrame() { g_safeFrame = {20.0f, 20.0f, SGR_getScreenWidth() - 40.0f, SGR_getScreenHeight() - 40.0f}; }

const SafeFrame& safeFrame() { return g_safeFrame; }

// --- Set-up ---------------------------------------------------------------------------------

void applyStartupOptions() {
  EXIT_addHandler(onExit);
  SGR_setAppName(gameTitle());
  disableScreenSaver();

  const SgrDeviceInfo& device = SGR_deviceInfo();
  if (device.videoMemoryMB < 16 || device.halfSizeTexturesAdvised || CONFIG_getInt("HALFSIZE_TEXTURES") != 0)
    SGR_setHalfSizeTextures(1);
  SGR_setServiceFunction(runPeriodicTasks);

  // Must come before chooseMode, which looks only at modes still marked available.
  capDisplayModes();
  const ModeLimits limits = defaultModeLimits(device, machineFacts().cpuMHz);
  CONFIG_setInt("OPTIONS/RESOLUTION", chooseMode(limits.maxHeight, limits.want32));

  if (CONFIG_getInt("LIGHTS/FORCE_DIRECTIONAL") != 0) SGR_setDirectionalLightsOnly(1);
  // Only ever turns sound off; a device that is present leaves the user's setting alone.
  if (!hasSoundOutput()) CONFIG_setInt("AUDIO", 0);

  SYNCTASK_add(focusLoop, -1, 0);
  addFocusListener(onWindowFocus);
  chooseRenderQuality();
}

void applyFrontEndVideo() {
  initDevice(0);
  if (!g_textsFilled) {
    MM_initNames();
    g_textsFilled = true;
  }
  BE_setStepWeight(1);
  BE_setSimRate(50);
  BE_setInputRate(30);
  RMCONFIG_addLevelCallback(applyBakedLighting);
  applyBakedLighting();
  // The old hint is saved only while the detach is pending; a second pass would otherwise record
  // the game's own "1" as the user's value.
  if (g_imeDetachPending) {
    const char* old = SDL_GetHint(SDL_HINT_IME_INTERNAL_EDITING);
    g_imeHintWasSet = old != nullptr;
    // Copied, because SDL may free the old text when the hint is set.
    g_imeHint = old ? old : "";
    SDL_SetHint(SDL_HINT_IME_INTERNAL_EDITING, "1");
    g_imeDetachPending = false;
  }
  setCursor(0);
  showCursor(true);
}

void applyVideoOptions() {
  const std::int32_t quality = CONFIG_getInt("OPTIONS/QUALITY");
  RMCONFIG_setLevel(quality == 0 ? 4 : quality == 1 ? 5 : 6);
  if (!SGR_deviceInfo().playerShadows) CONFIG_setInt("RMCONFIG_DATA/PLAYERSHADOW_ENABLED", 0);
  applyResolution();
}

// The controller configuration files and the joystick log.
void setInputFiles() {
  const std::string save = getSaveFolder();
  std::string user, log;
  if (!save.empty()) {
    user = save + "/user/config.dat";
    log = save + "/joysticks.txt";
  }
  // The data's file is searched over the roots; a root without it is skipped.
  std::string data;
  // The first root whose file opens wins, so a copy under the user's root hides the installed one.
  // If none opens, the name stays empty.
  for (const char* root : {userRoot(), installRoot(), cdRoot()}) {
    if (!root || !*root) continue;
    const std::string path = std::string(root) + "/data/system/config.dat";
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
      std::fclose(f);
      data = path;
      break;
    }
  }
  INPUT_setFiles(user.c_str(), data.c_str(), log.c_str());
}

void initDevice(int slot) {
  if (slot < 0 || slot >= DISPLAY_SLOTS) return;
  if (g_deviceSetUp) INPUT_releaseKeyboardMouse();
  g_deviceSetUp = true;

  const DisplaySlot& s = g_slots[slot];
  const std::int32_t windowed = CONFIG_getInt("WINDOWED") != 0 ? 1 : 0;
  // Set both ways, so that the front end after a match runs without it again.
  SGR_setVsync(wantsVsync(slot, CONFIG_getInt("VSYNC_MODE"), SGR_deviceInfo()) ? 1 : 0);
  SGR_setMenuMode(slot == 0 || slot == 2 ? 1 : 0);
  SGR_setVideoMode(
      {static_cast<float>(s.width), static_cast<float>(s.height), s.bitsPerPixel, s.bitsPerPixel, 32, windowed});
  // The stencil depth is known only for the mode just set, so this follows SGR_setVideoMode.
  CONFIG_setInt("RMCONFIG_DATA/PLAYERSHADOW_REPLACEHARDWITHSOFT", SGR_stencilBits() == 0 ? 1 : 0);

  setSafeFrame();
  showCursor(cursorShown());
  // Has to precede the mouse clip below, which takes its size from g_current.
  g_current = s;

  // The user's own game-controller mappings lie beside the registry file.
  {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    // A relative XDG_CONFIG_HOME is ignored in favour of .config under HOME; with neither, no
    // mappings are added.
    const std::string folder =
        xdg && xdg[0] == '/' ? std::string(xdg) : (home && *home ? std::string(home) + "/.config" : std::string());
    if (!folder.empty()) port::inputAddControllerMappings((folder + "/Kova 2004/gamecontrollerdb.txt").c_str());
  }
  System::addPadScript();
  System::startInputScript();
  INPUT_init();
  INPUT_setupMouse(gameWindow());
  MOUSE_setClip(0, 0, 0, g_current.width, g_current.height, 0x3C000);
  INPUT_setupKeyboard(gameWindow());
  setInputFiles();
  SYSDEVICE_init();
  // The devices that were found take part in the input command system.
  INPUTSYS_removeAllDevices();
  // The list was emptied just before, so a repeated initDevice does not enter the same device
  // twice.
  for (int i = 0; i < INPUT_descriptorCount(); ++i) INPUTSYS_addDevice(*INPUT_descriptor(i));
  // The settings live in plain files that are written whole; nothing is left to flush.
}

}  // namespace System

// Picks the cursor by the width of slot 1: 1024 and up gets cursor 1, 800 gets 0. It starts
// hidden, and slot 1 becomes the current one without a mode change.
void BE_initCursor() {
  std::int32_t width = 0, height = 0, bits = 0;
  System::displaySlot(1, &width, &height, &bits);
  System::setCursor(width >= 1024 ? 1 : 0);
  System::showCursor(false);
  System::selectDisplaySlot(1);
}
