// The menu fonts: a registry of 16 outline-font file images that the game
// fills, the memory the font engine runs in, and the menu videos.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

namespace GUI {

// The font registry, one record for the process.
struct Font {
  static constexpr int kSlots = 16;
  static constexpr int kNameBytes = 256;
  std::int32_t count;  // images in the set at the last rebuild
  char english[kSlots][kNameBytes];
  char japanese[kSlots][kNameBytes];
  const void* images[kSlots];
  std::uint32_t sizes[kSlots];
  bool changed;
  bool started;  // the text system runs with this set
  void* pool;    // text-texture pool block (tag "GUI::Font Texture Pool")
  std::uint32_t poolSize;

  static Font& instance();
};

}  // namespace GUI

constexpr int GUI_FONT_SLOTS = GUI::Font::kSlots;
// Text-texture pool sizes: always, and added while the front end runs.
constexpr std::uint32_t GUI_FONT_POOL_BASE = 0x300000;
constexpr std::uint32_t GUI_FONT_POOL_FRONT_END = 0x500000;

// The first free slot takes the image (its names cleared) and marks the set
// changed; -1 when the image is null or all 16 slots hold one.
std::int32_t GUI_registerFontFile(const void* image, std::uint32_t size);
// Empties the slot and marks the set changed; the image it held (null for a
// slot out of range or empty).
const void* GUI_unregisterFontFile(std::int32_t slot);
const void* GUI_fontImage(std::int32_t slot);
// Sizes the text-texture pool (the block is replaced only when the size
// changes) and starts the text system with the registered fonts.
void GUI_rebuildFonts();
// Stops the text system (two empty frames first when it ran); the long form
// frees the pool as well.
void GUI_releaseFontTextures();
void GUI_shutdownFonts();
// Whether the front end runs (the pool takes the front end's share).
void GUI_setFrontEndRunning(bool running);

// The font engine's heap: laid over one block of the given size (16-byte
// alignment); false when the block or the heap cannot be had. The bytes in
// use and their peak are counted.
bool FONTHEAP_init(std::uint32_t size);
void FONTHEAP_shutdown();
// The heap's size for a start: the front-end type (FE_TYPE) and whether it is
// the first start.
std::uint32_t FONTHEAP_sizeFor(std::int32_t frontEndType, bool firstStart);
void* FONTHEAP_alloc(std::size_t size);
void FONTHEAP_free(void* block);
void* FONTHEAP_realloc(void* block, std::size_t oldSize, std::size_t newSize);
std::size_t FONTHEAP_inUse();
std::size_t FONTHEAP_peak();
std::int32_t FONTHEAP_liveBlocks();
bool FONTHEAP_ready();
// The platform heap slot of the font heap; -1 while there is none.
int FONTHEAP_slot();

// Menu videos.
// Enables the video system when the configuration value VIDEO is non-zero.
void FEVIDEO_enableIfSet();
bool FEVIDEO_isEnabled();
// Plays a video file (only with VIDEO non-zero); a skippable one stops on the
// skip test.
void FEVIDEO_play(const char* fileName, bool skippable);
// The skip test the video player asks each frame: true to stop. With
// AUTO_BUTTON_PRESSES every 60th call is true; otherwise a press counts only
// after more than 20 frames of the video. pressed says whether a pad button
// or key is down this frame.
bool FEVIDEO_skipTest(bool pressed);
// Starts the frame counter of a new video.
void FEVIDEO_resetSkip();
