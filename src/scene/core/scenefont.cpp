/*
 * Draws text through numbered font slots and owns the font files loaded into slots 0-3. Loading a
 * slot makes it current, and every draw passes through one replaceable hook. Slot 0 differs:
 * between FONTBUFFER_beginFrame and RMFONTBUFFER_render its texts are copied into two fixed
 * queues, which the render pass draws and empties. SCENEFONT_startup must run before any load,
 * since the built-in font it creates is the fallback for failed loads and empty slots.
 */
#include "scene/core/scenefont.h"

#include <cstring>

#include "gfx/font.h"
#include "platform/calllog.h"
#include "platform/memory.h"

namespace {

struct Slot {
  void* font;
  std::uint32_t hash;
  std::int32_t inUse;
  // Non-null just when the slot owns its font; a slot borrowing the built-in font keeps null here,
  // and SCENEFONT_free relies on that.
  void* file;
};
Slot g_slots[SCENEFONT_SLOTS] = {};
std::int32_t g_current = SCENEFONT_BUILTIN;
void* g_builtIn = nullptr;
std::int32_t g_filesRead = 0;

struct Entry {
  char text[FONTBUFFER_TEXT];
  std::uint32_t colour;
  std::int32_t x, y;
};
struct WideEntry {
  std::uint16_t text[FONTBUFFER_WIDE_TEXT];
  std::uint32_t colour;
  std::int32_t x, y;
};
Entry g_queue[FONTBUFFER_ENTRIES];
WideEntry g_wideQueue[FONTBUFFER_ENTRIES];
std::int32_t g_count = 0, g_wideCount = 0;
std::int32_t g_queueing = 0;

// Copies four bytes whatever the type, so value must point at a 32-bit item; memcpy avoids
// alignment and aliasing trouble.
void setHeaderWord(void* font, std::uint32_t offset, const void* value) {
  std::memcpy(static_cast<std::uint8_t*>(font) + offset, value, 4);
}
void setHeaderFloat(void* font, std::uint32_t offset, float value) { setHeaderWord(font, offset, &value); }

void libraryDraw(void* font, float x, float y, std::uint32_t colour, const char* text, const std::uint16_t* wide) {
  setHeaderWord(font, FONT::kColour, &colour);
  if (text)
    FONT_drawString(font, x, y, text);
  else
    FONT_drawStringW(font, x, y, wide);
}
SceneFontDraw g_draw = libraryDraw;
SceneFontReader g_reader = nullptr;

// Keeps load and free away from the built-in font's slot.
bool callerSlot(std::int32_t slot) { return slot >= 0 && slot < SCENEFONT_BUILTIN; }

void* currentFont() {
  // Freeing a slot does not change g_current, so a stale choice is repaired here, at the next
  // draw. The result is still null when there is no built-in font.
  if (g_current < 0 || g_current >= SCENEFONT_SLOTS || !g_slots[g_current].font) g_current = SCENEFONT_BUILTIN;
  return g_slots[g_current].font;
}

}  // namespace

std::uint32_t SCENEFONT_hash(const char* name) {
  std::uint32_t h = 5381u;
  // Unsigned bytes keep characters above 127 positive, and the sum wraps at 32 bits. "A" gives
  // 5381 * 33 + 65 = 177638.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p) h = h * 33u + *p;
  return h;
}

void SCENEFONT_startup() {
  calllog::record("SCENEFONT_startup");
  // Forgets the slots without freeing them, so loaded files must be released by SCENEFONT_shutdown
  // before a second startup.
  std::memset(g_slots, 0, sizeof g_slots);
  g_builtIn = FONT_initDefault();
  if (g_builtIn) {
    const std::int32_t white = -1;
    setHeaderWord(g_builtIn, FONT::kColour, &white);
  }
  g_slots[SCENEFONT_BUILTIN].font = g_builtIn;
  g_slots[SCENEFONT_BUILTIN].inUse = 1;
  g_current = SCENEFONT_BUILTIN;
}

void SCENEFONT_shutdown() {
  calllog::record("SCENEFONT_shutdown");
  // Slots may borrow the built-in font, so they are emptied before it is shut down.
  SCENEFONT_freeAll();
  if (g_builtIn) FONT_shutdownDefault();
  g_builtIn = nullptr;
  g_slots[SCENEFONT_BUILTIN] = {};
}

void SCENEFONT_load(const char* name, std::int32_t slot) {
  calllog::recordf("SCENEFONT_load %d", slot);
  if (!callerSlot(slot)) return;
  Slot& s = g_slots[slot];
  if (name) {
    const std::uint32_t hash = SCENEFONT_hash(name);
    // The same name again keeps the loaded font and reads nothing.
    if (hash != s.hash || !s.font) {
      if (s.file) SCENEFONT_free(slot);
      // Must follow the free, which zeroes the whole slot, hash included.
      s.hash = hash;
      std::size_t size = 0;
      void* file = g_reader ? g_reader(name, &size) : nullptr;
      if (file) ++g_filesRead;
      void* font = file ? FONT_load(file, size) : nullptr;
      if (!font) {
        if (file) MEM_free(file);
        // A zero hash lets the next load of this name try the file again, while the built-in font
        // serves meanwhile.
        s.hash = 0;
        s.font = g_builtIn;
        s.file = nullptr;
      } else {
        s.file = file;
        s.font = font;
        const std::int32_t white = -1;
        setHeaderWord(font, FONT::kColour, &white);
        setHeaderFloat(font, 40, 0.0f);
        setHeaderFloat(font, 44, 1.0f);
      }
    }
  } else {
    s.font = g_builtIn;
    s.file = nullptr;
    s.hash = 0;
  }
  // Runs on every load, also for a font already present or the shared built-in one.
  if (s.font) {
    setHeaderFloat(s.font, 48, 0.5f);
    setHeaderFloat(s.font, 52, 0.5f);
  }
  s.inUse = 1;
  g_current = slot;
}

void SCENEFONT_clearInUse() {
  calllog::record("SCENEFONT_clearInUse");
  // First half of a sweep: clear the marks, load the fonts still wanted, which marks them again,
  // then call SCENEFONT_freeUnused. Fonts wanted again are not reread.
  for (int i = 0; i < SCENEFONT_BUILTIN; ++i) g_slots[i].inUse = 0;
}

void SCENEFONT_freeUnused() {
  calllog::record("SCENEFONT_freeUnused");
  for (int i = 0; i < SCENEFONT_BUILTIN; ++i)
    if (!g_slots[i].inUse) SCENEFONT_free(i);
}

void SCENEFONT_free(std::int32_t slot) {
  if (!callerSlot(slot)) return;
  Slot& s = g_slots[slot];
  if (s.file) {
    // The font is released while its file block still exists.
    if (s.font) FONT_release(s.font);
    MEM_free(s.file);
  }
  s = {};
}

void SCENEFONT_freeAll() {
  calllog::record("SCENEFONT_freeAll");
  for (int i = 0; i < SCENEFONT_BUILTIN; ++i) SCENEFONT_free(i);
  g_current = SCENEFONT_BUILTIN;
}

void SCENEFONT_select(std::int32_t slot) {
  // A slot whose mark was cleared cannot be selected until it is loaded again, even if its font is
  // still there.
  g_current = slot >= 0 && slot < SCENEFONT_SLOTS && g_slots[slot].inUse ? slot : SCENEFONT_BUILTIN;
}

std::int32_t SCENEFONT_current() { return g_current; }
void* SCENEFONT_font(std::int32_t slot) { return slot >= 0 && slot < SCENEFONT_SLOTS ? g_slots[slot].font : nullptr; }
bool SCENEFONT_inUse(std::int32_t slot) { return slot >= 0 && slot < SCENEFONT_SLOTS && g_slots[slot].inUse; }
std::int32_t SCENEFONT_filesRead() { return g_filesRead; }

float SCENEFONT_measureWide(std::int32_t slot, const std::uint16_t* text) {
  void* font = SCENEFONT_font(slot);
  if (!font) font = g_builtIn;
  if (!font || !text) return 0.0f;
  float left = 0, top = 0, width = 0, height = 0;
  FONT_measureStringW(font, text, &left, &top, &width, &height);
  return width;
}

void SCENEFONT_drawText(float x, float y, std::uint32_t colour, const char* text) {
  if (!text) return;
  // A refused text, with queueing off or 40 entries already held, is drawn at once instead. Queued
  // positions lose their fraction: 12.9 becomes 12.
  if (g_current == 0 && FONTBUFFER_queueText(text, colour, static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)))
    return;
  if (void* font = currentFont()) g_draw(font, x, y, colour, text, nullptr);
}

void SCENEFONT_drawWideText(float x, float y, std::uint32_t colour, const std::uint16_t* text) {
  if (!text) return;
  if (g_current == 0 &&
      FONTBUFFER_queueWideText(text, colour, static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)))
    return;
  if (void* font = currentFont()) g_draw(font, x, y, colour, nullptr, text);
}

// Null puts the library draw back, so g_draw can be called without a check.
void SCENEFONT_setDrawHook(SceneFontDraw draw) { g_draw = draw ? draw : libraryDraw; }
void SCENEFONT_setReader(SceneFontReader reader) { g_reader = reader; }

void* SCENEFONT_readFile(const char* name, std::size_t* size) {
  *size = 0;
  return g_reader && name ? g_reader(name, size) : nullptr;
}

// --- Text buffer ---

void FONTBUFFER_beginFrame() { g_queueing = 1; }

bool FONTBUFFER_queueText(const char* text, std::uint32_t colour, std::int32_t x, std::int32_t y) {
  if (!g_queueing || g_count >= FONTBUFFER_ENTRIES || !text) return false;
  Entry& e = g_queue[g_count++];
  std::size_t n = std::strlen(text);
  // A text of 60 characters keeps its first 49; the copy lets the caller reuse its buffer.
  if (n > FONTBUFFER_TEXT - 1) n = FONTBUFFER_TEXT - 1;
  std::memcpy(e.text, text, n);
  e.text[n] = 0;
  e.colour = colour;
  e.x = x;
  e.y = y;
  return true;
}

bool FONTBUFFER_queueWideText(const std::uint16_t* text, std::uint32_t colour, std::int32_t x, std::int32_t y) {
  if (!g_queueing || g_wideCount >= FONTBUFFER_ENTRIES || !text) return false;
  WideEntry& e = g_wideQueue[g_wideCount++];
  int n = 0;
  // The length test comes first, so no more than 49 units are read from the text.
  while (n < FONTBUFFER_WIDE_TEXT - 1 && text[n]) {
    e.text[n] = text[n];
    ++n;
  }
  e.text[n] = 0;
  e.colour = colour;
  e.x = x;
  e.y = y;
  return true;
}

std::int32_t FONTBUFFER_count(bool wide) { return wide ? g_wideCount : g_count; }
const char* FONTBUFFER_text(std::int32_t index) { return index >= 0 && index < g_count ? g_queue[index].text : nullptr; }
const std::uint16_t* FONTBUFFER_wideText(std::int32_t index) {
  return index >= 0 && index < g_wideCount ? g_wideQueue[index].text : nullptr;
}

void RMFONTBUFFER_init() {
  // Drops waiting texts undrawn, and slot 0 draws directly until FONTBUFFER_beginFrame.
  g_queueing = 0;
  g_count = g_wideCount = 0;
}

void RMFONTBUFFER_render() {
  // Uses slot 0's font whichever slot is current now, as just slot 0's texts are queued by the
  // draw calls.
  void* font = g_slots[0].font ? g_slots[0].font : g_builtIn;
  if (font) {
    // Wide texts go first, so 8-bit ones land over them where they overlap, whatever order they
    // were queued in.
    for (int i = 0; i < g_wideCount; ++i)
      g_draw(font, static_cast<float>(g_wideQueue[i].x), static_cast<float>(g_wideQueue[i].y), g_wideQueue[i].colour,
             nullptr, g_wideQueue[i].text);
    for (int i = 0; i < g_count; ++i)
      g_draw(font, static_cast<float>(g_queue[i].x), static_cast<float>(g_queue[i].y), g_queue[i].colour,
             g_queue[i].text, nullptr);
  }
  // Done even without a font, so undrawn texts do not carry into the next frame.
  g_queueing = 0;
  g_count = g_wideCount = 0;
}
