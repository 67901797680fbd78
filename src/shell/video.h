// Display modes, video options and the device set-up.
//
// Before the first frame the shell decides how the game is shown on this
// machine: which of the renderer's ten display modes are offered, the default
// resolution, the render quality and whether textures are halved. It sets the
// graphics device and the window-dependent input up for the front end (slot 0)
// and again for the match (slot 1), keeps the screen saver off for the run and
// keeps the text-safe frame for on-screen texts.
//
// The decisions are also offered as functions over a device description, the
// machine's facts and a mode table, so that they can be checked on any
// machine. Main thread only.
#pragma once

#include <cstdint>

#include "scene/placeholder.h"

namespace System {

// A display slot: the mode that the front end (0), the match (1) or the spare
// (2) runs in. The last two words go to the renderer with the slot: the number
// of buffers in the swap chain (2: front and back) and the presentation
// interval (1: at most one present per vertical retrace).
struct DisplaySlot {
  std::int32_t width;
  std::int32_t height;
  std::int32_t bitsPerPixel;
  std::int32_t buffers;
  std::int32_t presentInterval;
};
constexpr int DISPLAY_SLOTS = 3;

// The text-safe frame: x, y, width, height.
struct SafeFrame {
  float x, y, width, height;
};

// What the start-up decisions need to know of the machine besides the card.
struct MachineFacts {
  std::uint32_t cpuMHz;
  std::uint32_t physicalMB;
};

// --- Decisions --------------------------------------------------------------------------

// Marks unavailable the modes the machine cannot afford.
void capDisplayModes(SgrDisplayMode* modes, const SgrDeviceInfo& device, std::uint32_t physicalMB);
// The highest available mode of the wanted depth no taller than maxHeight,
// searching 16-bit modes too when 32 bits were wanted and none fits; 0 when none.
int chooseMode(const SgrDisplayMode* modes, int maxHeight, bool want32);
// The limits the default resolution is chosen under.
struct ModeLimits {
  int maxHeight;
  bool want32;
};
ModeLimits defaultModeLimits(const SgrDeviceInfo& device, std::uint32_t cpuMHz);
// The computed render quality (0, 1 or 2), before RENDER_QUALITY.
int computeRenderQuality(const SgrDeviceInfo& device, std::uint32_t cpuMHz);
// Whether a slot is set up with vertical sync: never in the front end; in the
// match by VSYNC_MODE (1, 2 without, 3 with, else with on a capable card of
// more than 25 MB).
bool wantsVsync(int slot, std::int32_t vsyncMode, const SgrDeviceInfo& device);
// Parses a "<width>x<height>x<depth>" text of positive numbers.
bool parseResolution(const char* text, std::int32_t* width, std::int32_t* height, std::int32_t* bitsPerPixel);
// The mode whose width, height and depth equal the text's; -1 when none does.
int modeForResolution(const SgrDisplayMode* modes, const char* text);

// --- The game's set-up ----------------------------------------------------------------------

// The machine facts used by the start-up options (clock rate and physical memory).
MachineFacts machineFacts();
// Overrides the machine facts (tests); null goes back to the detected ones.
void setMachineFacts(const MachineFacts* facts);

void applyStartupOptions();
void applyFrontEndVideo();
void applyVideoOptions();
void initDevice(int slot);
void initDisplayModes();
void applyResolution();
int chooseMode(int maxHeight, bool want32);
void capDisplayModes();
void chooseRenderQuality();
// Slots outside 0-2 give nothing (the outputs are left as they are).
void displaySlot(int slot, std::int32_t* width, std::int32_t* height, std::int32_t* bitsPerPixel);
void selectDisplaySlot(int slot);
const DisplaySlot& currentDisplaySlot();
void disableScreenSaver();
void restoreScreenSaver();
// Gives the game window its input-method context back (the exit path).
void restoreInputMethod();
void setSafeFrame();
const SafeFrame& safeFrame();

}  // namespace System

void BE_initCursor();
