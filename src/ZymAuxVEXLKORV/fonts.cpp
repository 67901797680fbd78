/*
 * Keeps the table of font images the game registers, starts and stops the text system on it, lays
 * a counted heap under the font engine and plays menu videos. Registering or removing an image
 * edits the table and sets the changed flag; GUI_rebuildFonts then stops a running text system,
 * fits the texture pool to the front-end state and starts rendering with the new set. The FONTHEAP
 * functions share one heap record, and allocation falls back to platform heap 0 while no font heap
 * exists.
 */
#include "ZymAuxVEXLKORV/fonts.h"

#include <cstdio>
#include <cstring>

#include "ZymAuxVEXLKORV/text.h"
#include "ZymAuxVEXLKORV/zymaux.h"
#include "platform/calllog.h"
#include "platform/config.h"
#include "platform/memory.h"
#include "platform/window_module.h"
#include "port/clock.h"
#include "scene/core/sgr.h"
#include "scene/video/movie.h"

namespace GUI {

Font& Font::instance() {
  static Font font{};
  return font;
}

}  // namespace GUI

namespace {

bool g_frontEndRunning = false;
bool g_videoEnabled = false;

// The font heap.
struct FontHeap {
  void* block = nullptr;
  int slot = -1;
  // Counted in the sizes MEM_blockSize reports, not the sizes asked for, so an allocation and its
  // release cancel out.
  std::size_t inUse = 0;
  std::size_t peak = 0;
  std::int32_t live = 0;
} g_heap;

// The Japanese front end's family name for font 0 (that of the second
// shipped face).
const char kJapaneseFamily[] = "DejaVu Sans";

// 3 MiB outside the front end, 0x300000 + 0x500000 = 0x800000 (8 MiB) while it runs.
std::uint32_t poolSizeNow() { return GUI_FONT_POOL_BASE + (g_frontEndRunning ? GUI_FONT_POOL_FRONT_END : 0); }

// Two empty frames let the device finish with the textures before they go.
void drawEmptyFrames() {
  if (!SGR_isDeviceUp() || SGR_isFrameOpen()) return;
  for (int i = 0; i < 2; ++i) {
    SGR_beginFrame(0);
    SGR_endFrame();
  }
}

// The empty frames come before the shutdown, and the pool goes last because the text system was
// started on it. With freePool false the block stays for the next rebuild.
void stopTextSystem(bool freePool) {
  GUI::Font& f = GUI::Font::instance();
  if (f.started) {
    drawEmptyFrames();
    ZYMAUX_shutdown();
  }
  f.started = false;
  f.changed = false;
  if (freePool && f.pool) {
    MEM_free(f.pool);
    f.pool = nullptr;
    f.poolSize = 0;
  }
}

// One frame of a 60 Hz display, in milliseconds (rounded up).
constexpr std::uint32_t kDisplayFrameMs = 17;

// Each pass of a menu video: on virtual time nothing else moves the clock
// while the video runs, so each drawn frame is a display frame of time.
int pollFrame() {
  if (port::clockIsManual()) port::clockAdvance(kDisplayFrameMs);
  return 0;
}

// Empties the key queue on each pass, so a press made while the skip test still refuses is dropped
// and cannot stop the video later.
int pollSkip() {
  pollFrame();
  bool pressed = false;
  while (WINDOW_popKey() != 0) pressed = true;
  return FEVIDEO_skipTest(pressed) ? 1 : 0;
}

std::int32_t g_skipFrames = 0;
std::int32_t g_autoCalls = 0;

}  // namespace

std::int32_t GUI_registerFontFile(const void* image, std::uint32_t size) {
  if (!image) return -1;
  GUI::Font& f = GUI::Font::instance();
  // There is no search for duplicates: an image registered twice takes two slots.
  for (int slot = 0; slot < GUI_FONT_SLOTS; ++slot) {
    if (f.images[slot]) continue;
    f.images[slot] = image;
    f.sizes[slot] = size;
    f.english[slot][0] = f.japanese[slot][0] = '\0';
    f.changed = true;
    return slot;
  }
  return -1;
}

const void* GUI_unregisterFontFile(std::int32_t slot) {
  if (slot < 0 || slot >= GUI_FONT_SLOTS) return nullptr;
  GUI::Font& f = GUI::Font::instance();
  const void* image = f.images[slot];
  f.images[slot] = nullptr;
  f.sizes[slot] = 0;
  f.changed = true;
  return image;
}

const void* GUI_fontImage(std::int32_t slot) {
  return slot >= 0 && slot < GUI_FONT_SLOTS ? GUI::Font::instance().images[slot] : nullptr;
}

void GUI_setFrontEndRunning(bool running) { g_frontEndRunning = running; }

void GUI_rebuildFonts() {
  calllog::record("GUI_rebuildFonts");
  GUI::Font& f = GUI::Font::instance();
  // Stopped before the pool can be replaced, since the running text system was given the old
  // block.
  if (f.started) stopTextSystem(false);
  f.count = 0;
  for (const void* image : f.images)
    if (image) ++f.count;
  const std::uint32_t size = poolSizeNow();
  // A failed allocation leaves a null pool with size 0, so the next rebuild tries again.
  if (!f.pool || f.poolSize != size) {
    if (f.pool) MEM_free(f.pool);
    f.pool = MEM_allocTagged("GUI::Font Texture Pool", static_cast<std::int32_t>(size), 1024, 0, 0);
    f.poolSize = f.pool ? size : 0;
  }
  ZYMHOST_setAllocWord1(static_cast<std::int32_t>(f.poolSize));
  ZYMAUX_startRender(f, f.pool, f.poolSize);
  if (CONFIG_getInt("FE_TYPE") == 1) {
    // Set after the start, because ZYMAUX_startText overwrites the registry's names and
    // ZYMAUX_setFontNames ignores a font number that is not open yet.
    std::snprintf(f.japanese[0], sizeof f.japanese[0], "%s", kJapaneseFamily);
    ZYMAUX_setFontNames(0, f.english[0], f.japanese[0]);
  }
  f.started = true;
  f.changed = false;
}

void GUI_releaseFontTextures() {
  calllog::record("GUI_releaseFontTextures");
  stopTextSystem(false);
}

void GUI_shutdownFonts() { stopTextSystem(true); }

int FONTHEAP_slot() { return g_heap.block ? g_heap.slot : -1; }

std::uint32_t FONTHEAP_sizeFor(std::int32_t frontEndType, bool firstStart) {
  return frontEndType == 0 && firstStart ? 142000u : 160000u;
}

bool FONTHEAP_init(std::uint32_t size) {
  FONTHEAP_shutdown();
  const int slot = HEAP_findFreeSlot();
  // Slot 0 is refused too: FONTHEAP_alloc uses heap 0 as its fallback.
  if (slot <= 0) return false;
  void* block = MEM_allocTagged("GUI::ff heap", static_cast<std::int32_t>(size), 16, 0, 0);
  if (!block) return false;
  if (HEAP_create(slot, "GUI::ff", block, static_cast<std::int32_t>(size), 16, 16, 0, false, false, false) == 0) {
    MEM_free(block);
    return false;
  }
  g_heap.block = block;
  g_heap.slot = slot;
  g_heap.inUse = g_heap.peak = 0;
  g_heap.live = 0;
  return true;
}

void FONTHEAP_shutdown() {
  if (!g_heap.block) return;
  // The heap goes before the block it is laid over.
  HEAP_destroy(g_heap.slot);
  MEM_free(g_heap.block);
  g_heap = FontHeap{};
}

bool FONTHEAP_ready() { return g_heap.block != nullptr; }

void* FONTHEAP_alloc(std::size_t size) {
  // Keeps the size positive after the cast to a signed 32-bit value. A request for 0 bytes becomes
  // 1 below, so it still gets a block.
  if (size > 0x7FFFFFF0u) return nullptr;
  void* p = g_heap.block ? MEM_alloc("GUI::ff", static_cast<std::int32_t>(size ? size : 1),
                                     static_cast<std::uint32_t>(g_heap.slot))
                         : MEM_alloc("GUI::ff", static_cast<std::int32_t>(size ? size : 1), 0);
  if (!p) return nullptr;
  g_heap.inUse += static_cast<std::size_t>(MEM_blockSize(p));
  if (g_heap.inUse > g_heap.peak) g_heap.peak = g_heap.inUse;
  ++g_heap.live;
  return p;
}

void FONTHEAP_free(void* block) {
  if (!block) return;
  // The size has to be read before MEM_free gives the block up.
  g_heap.inUse -= static_cast<std::size_t>(MEM_blockSize(block));
  --g_heap.live;
  MEM_free(block);
}

void* FONTHEAP_realloc(void* block, std::size_t oldSize, std::size_t newSize) {
  // Allocates first, so on failure the old block stays valid and unchanged. Growing 40 bytes to
  // 100 copies 40, and so does shrinking 100 to 40.
  void* p = FONTHEAP_alloc(newSize);
  if (!p) return nullptr;
  if (block) {
    std::memcpy(p, block, oldSize < newSize ? oldSize : newSize);
    FONTHEAP_free(block);
  }
  return p;
}

std::size_t FONTHEAP_inUse() { return g_heap.inUse; }
std::size_t FONTHEAP_peak() { return g_heap.peak; }
std::int32_t FONTHEAP_liveBlocks() { return g_heap.live; }

void FEVIDEO_enableIfSet() {
  calllog::record("FEVIDEO_enableIfSet");
  g_videoEnabled = CONFIG_getInt("VIDEO") != 0;
}
bool FEVIDEO_isEnabled() { return g_videoEnabled; }

void FEVIDEO_resetSkip() {
  g_skipFrames = 0;
  g_autoCalls = 0;
}

bool FEVIDEO_skipTest(bool pressed) {
  if (CONFIG_getInt("AUTO_BUTTON_PRESSES") != 0) return ++g_autoCalls % 60 == 0;
  // Calls 1 to 21 raise the counter from 0 to 21 and return false; call 22 is the first that can
  // report a press.
  if (g_skipFrames <= 20) {
    ++g_skipFrames;
    return false;
  }
  return pressed;
}

void FEVIDEO_play(const char* fileName, bool skippable) {
  if (CONFIG_getInt("VIDEO") == 0 || !fileName) return;
  AV::Movie* movie = SGSM::VIDEO_load(fileName, CONFIG_getInt("AUDIO") == 1);
  if (!movie) return;
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  SGR_setViewMatrix(identity);
  FEVIDEO_resetSkip();
  SGSM_videoRun(movie, skippable ? pollSkip : pollFrame);
  SGSM_videoFree(movie);
}
