/*
 * Connects the Zym player's host callbacks to the engine's file, memory, sound, shape and drawing
 * services. A movie request takes a load slot and starts an asynchronous read; ZYMAUX_pumpLoads
 * later opens each finished read as a file record and attaches it to the movie, or attaches null
 * on failure. The record's address is then the player's handle for finding shapes, images and
 * sounds until it is released. Drawing is stateful: the transform and colour transform set last
 * apply to the shapes drawn next, and masks collect in a list that is redrawn into the depth
 * buffer. Requests find no slot until ZYMAUX_startRender has run, and ZYMAUX_setContext supplies
 * the directory they are read from.
 */
#include "ZymAuxVEXLKORV/zymaux.h"

#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "ZymAuxVEXLKORV/fonts.h"
#include "ZymAuxVEXLKORV/text.h"
#include "audio/snd.h"
#include "audio/snd_bank.h"
#include "audio/snd_library.h"
#include "gfx/display.h"
#include "gfx/model.h"
#include "gfx/shape.h"
#include "gfx/statecache.h"
#include "gfx/viewport.h"
#include "platform/asyncfile.h"
#include "platform/big.h"
#include "platform/file.h"
#include "platform/memory.h"
#include "platform/objload.h"
#include "platform/pack.h"
#include "scene/core/sgr.h"
#include "zym/host.h"
#include "zym/movie.h"
#include "zym/player.h"

namespace {

// Busy from the request until the pump has taken its result. A busy slot with a negative request
// is a read that never started; the pump answers it as a failed load.
struct LoadSlot {
  std::int32_t busy;
  ZymMovie* movie;
  char name[ZYMAUX_NAME_BYTES];
  std::int32_t request;
};

struct SoundEntry {  // 12 bytes of the lookup table member
  // 0 when the table is read, because the entries are parsed before the bank is registered; each
  // lookup fills it in from the record.
  std::uint32_t bank;
  std::uint32_t id;
  std::uint32_t index;
};

// One open movie archive. The shape member and the registered sound bank lie inside data, so data
// has to outlive both; geometry and lut are blocks of their own.
struct FileRecord {
  std::int32_t busy;
  // Freed with the record only when ownsData is set; otherwise the caller has to keep it alive as
  // long as the record.
  void* data;
  std::uint32_t dataSize;
  std::int32_t ownsData;
  char name[ZYMAUX_NAME_BYTES];
  void* geometry;     // 128-aligned copy of the ".o" member
  DynamicLoader* loader;
  const void* fsh;    // the ".fsh" member (checked), or null
  std::uint32_t fshSize;
  std::int32_t bank;  // sound bank slot, -1 when none
  std::uint32_t lutCount;
  SoundEntry* lut;    // copy of the "_lut" entries
};

// The matrix is a copy of the transform at the moment the mask was added, so later transforms do
// not move the mask.
struct Mask {
  VEXL::Model* model;
  VEXL::Matrix4 matrix;
};

// Points 8 bytes into its block, past the count word; ZYMAUX_shutdown steps back by the same 8
// before freeing.
LoadSlot* g_slots = nullptr;        // 32, from the heap
FileRecord* g_records = nullptr;    // 64, in low memory: the player keeps the address in 32 bits
char g_movieDirectory[ZYMAUX_NAME_BYTES] = "";
VEXL::ViewPort* g_viewport = nullptr;
void* g_renderTarget = nullptr;
std::uint32_t g_maskResetColour = 0;
bool g_started = false;
// While set, removing the last mask leaves the depth buffer as it is.
bool g_matchOwnsDepth = false;
std::int32_t g_depthClears = 0;
std::int32_t g_allocWord1 = 0, g_allocWord2 = 0;
// Each of these messages is said once, then stays quiet until the next ZYMAUX_startRender.
bool g_saidSlotsFull = false, g_saidRecordsFull = false, g_saidMasksFull = false;

VEXL::Matrix4 g_matrix{};
// g_matrix with its translation rounded to whole pixels. Immediate drawing uses this one, models
// the exact one.
VEXL::Matrix4 g_snapped{};
// Both arrays are registered as global symbols for the render methods, so they are updated in
// place and must not move.
float g_modulator[4] = {1, 1, 1, 1};  // red, green, blue, alpha
float g_translate[4] = {0, 0, 0, 0};
Mask g_masks[ZYMAUX_MASKS];
std::int32_t g_maskCount = 0;
// Stays false when the graphics library is not up at the first start, so that a later start still
// registers the arrays, and only once.
bool g_globalsAdded = false;

// Does nothing without a buffer; a longer text is cut to size and still NUL-ended.
void fail(char* error, std::size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
void fail(char* error, std::size_t size, const char* format, ...) {
  if (!error || !size) return;
  va_list args;
  va_start(args, format);
  std::vsnprintf(error, size, format, args);
  va_end(args);
}

void say(const char* format, ...) __attribute__((format(printf, 1, 2)));
void say(const char* format, ...) {
  char text[4096];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // The finished text goes through "%s", so a percent sign in a movie name is not taken for a
  // format a second time.
  if (g_zymHost.print) g_zymHost.print("%s", text);
}

// Makes the table on first need, so archives can be opened before ZYMAUX_startRender. The zero
// fill marks each record as free.
bool ensureRecords() {
  if (g_records) return true;
  const auto bytes = static_cast<std::int32_t>(sizeof(FileRecord) * ZYMAUX_FILE_RECORDS);
  g_records = static_cast<FileRecord*>(MEM_alloc("ZymAuxVEXLKORV", bytes, 0));
  if (!g_records) return false;
  std::memset(static_cast<void*>(g_records), 0, static_cast<std::size_t>(bytes));
  return true;
}

// Turns a player handle back into a record. A handle outside the table, or one whose record is
// free, gives null, and the callers then do nothing.
FileRecord* asRecord(void* handle) {
  auto* r = static_cast<FileRecord*>(handle);
  if (!g_records || r < g_records || r >= g_records + ZYMAUX_FILE_RECORDS || !r->busy) return nullptr;
  return r;
}

// The member "<name><suffix>" of the archive, or null.
std::uint8_t* member(void* archive, std::uint32_t size, const char* name, const char* suffix, std::uint32_t* bytes) {
  char full[ZYMAUX_NAME_BYTES + 16];
  std::snprintf(full, sizeof full, "%s%s", name, suffix);
  std::uint32_t offset = 0, length = 0;
  if (!BIG_findEntry(archive, size, full, 0, &offset, &length)) return nullptr;
  // Testing offset first keeps the subtraction from wrapping, which offset + length could do. With
  // size 100 and offset 90, a length of 20 exceeds the 10 bytes left and is refused.
  if (offset > size || length > size - offset) return nullptr;
  *bytes = length;
  return static_cast<std::uint8_t*>(archive) + offset;
}

// Read byte by byte, so neither alignment nor the machine's byte order matters: 01 02 00 00 gives
// 513.
std::uint32_t readLE32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Also undoes a half-filled record, so each part is tested. The loader goes before the geometry it
// was loaded from, and the bank is unregistered before the archive that holds it is freed.
void clearRecord(FileRecord* r) {
  if (r->loader) {
    r->loader->Unload();
    delete r->loader;
  }
  if (r->geometry) MEM_free(r->geometry);
  if (r->lut) MEM_free(r->lut);
  if (r->bank >= 0) {
    SND_lock();
    SND_bankUnregister(r->bank);
    SND_unlock();
  }
  // Taken out first because the memset below wipes the pointer.
  void* data = r->ownsData ? r->data : nullptr;
  std::memset(static_cast<void*>(r), 0, sizeof *r);
  // Zero would count as a registered bank, since the test above is bank >= 0.
  r->bank = -1;
  if (data) MEM_free(data);
}

// --- default callbacks --------------------------------------------------------------------------

void* cbAlloc(std::uint32_t size) { return MEM_alloc("Zym", static_cast<std::int32_t>(size ? size : 1), 0); }
void cbFree(void* block) {
  if (block) MEM_free(block);
}
void cbSetBackground(std::uint32_t argb) {
  if (g_viewport) g_viewport->clearColour = argb;
}
void cbPrint(const char* format, ...) {
  char text[4096];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  std::fputs(text, stdout);
}
void cbNothingWrite(const void*, std::uint32_t) {}
void cbNothingMark(const char*) {}
void cbNothing(void*) {}

// A refusal still attaches null, so the player gets its answer and the movie reference is
// consumed. The name "menu/main" reads "menu/main.big" below the movie directory, but the members
// are later looked up by the base name, as in "main.zym".
void cbRequestMovie(const char* name, ZymMovie* movie) {
  if (!name || !movie) return;
  const char* base = name;
  for (const char* p = name; *p; ++p)
    if (*p == '/' || *p == '\\') base = p + 1;
  LoadSlot* slot = nullptr;
  for (int i = 0; g_slots && i < ZYMAUX_LOAD_SLOTS && !slot; ++i)
    if (!g_slots[i].busy) slot = &g_slots[i];
  char path[2 * ZYMAUX_NAME_BYTES + 8];
  const int n = std::snprintf(path, sizeof path, "%s%s.big", g_movieDirectory, name);
  // A cut-off path could name a different file, so a path that does not fit is refused rather than
  // opened.
  if (!slot || std::strlen(base) >= ZYMAUX_NAME_BYTES || n < 0 || static_cast<std::size_t>(n) >= sizeof path) {
    if (!slot && !g_saidSlotsFull) {
      g_saidSlotsFull = true;
      say("all %d movie load slots are busy: '%s' is not loaded\n", ZYMAUX_LOAD_SLOTS, name);
    }
    say("couldn't load '%s'!\n", base);
    ZYM_attachMovie(movie, nullptr, 0, nullptr, 0, nullptr);
    return;
  }
  slot->busy = 1;
  slot->movie = movie;  // the request's reference; the attach consumes it
  std::snprintf(slot->name, sizeof slot->name, "%s", base);
  // The result is stored unchecked; a negative number is dealt with by the next pump.
  slot->request = ASYNCFILE_load(path, 0);
}

void cbReleaseMovie(void* hostMovie) { ZYMAUX_releaseMovie(hostMovie); }

void cbCommand(const char* command, const char* argument) {
  say("external command: %s('%s')\n", command ? command : "", argument ? argument : "");
}

// Only "in_zym" has a value; other names give an empty string. The text is a new block from the
// host's allocator and no pointer to it is kept here.
char* cbGetExtern(const char* member) {
  const char* value = member && std::strcmp(member, "in_zym") == 0 ? "1" : "";
  char* text = static_cast<char*>(g_zymHost.alloc ? g_zymHost.alloc(static_cast<std::uint32_t>(std::strlen(value) + 1))
                                                  : nullptr);
  if (text) std::strcpy(text, value);
  return text;
}

void cbPlaySound(void* sound) { ZYMAUX_playSound(sound, -1); }

void cbPlaySoundById(void* hostMovie, std::int32_t id) { ZYMAUX_playSoundById(hostMovie, id, -1); }

// Fits each model's texture matrices for this image to the real texture size and then sets the
// texture. Textures have power-of-two sides, so an image 100 pixels wide sits in 128 and its x is
// scaled by 1/128.
void cbBindImage(void* hostMovie, std::int32_t id, void* image) {
  FileRecord* r = asRecord(hostMovie);
  if (!r || !r->loader || !image) return;
  const auto* header = static_cast<const std::uint8_t*>(image);
  // Width and height are little-endian 16-bit values at bytes 4 and 6 of the image header: 2C 01
  // is 300.
  const std::int32_t w = header[4] | header[5] << 8, h = header[6] | header[7] << 8;
  const float sx = 1.0f / static_cast<float>(ZYMAUX_powerOfTwo(w));
  const float sy = 1.0f / static_cast<float>(ZYMAUX_powerOfTwo(h));
  char matrixName[48], slot[16];
  std::snprintf(matrixName, sizeof matrixName, "Matrix::%d::TextureMatrix", static_cast<int>(id));
  std::snprintf(slot, sizeof slot, "%d", static_cast<int>(id));
  std::uint32_t index = 0;
  DynamicSymbol symbol;
  // All models are visited, since more than one shape may use the image; the count bounds the
  // search at 512 finds.
  for (int models = 0; models < 512 && r->loader->FindSymbol("Model", &index, &symbol); ++models) {
    auto* model = static_cast<VEXL::Model*>(symbol.address);
    if (!model) continue;
    // FindLastSymbol gives the exclusive end of the matches, so equal pointers mean that there is
    // none.
    for (VEXL::ModelSymbol* s = model->FindSymbol(matrixName); s != model->FindLastSymbol(matrixName); ++s) {
      auto* m = reinterpret_cast<VEXL::Matrix4*>(static_cast<std::uintptr_t>(s->data));
      // The address comes from the loaded data, so the matrix is changed only when the loader
      // reports room for a whole one there.
      if (!m || r->loader->BytesFrom(m) < sizeof(VEXL::Matrix4)) continue;
      m->Scale(sx, sy, 1.0f, 1.0f);
    }
    model->SetTexture(slot, image);
  }
}

// Packs red, green, blue, alpha floats as 0xAARRGGBB, each clamped to 0..1 first. {1, 0.5, 0, 1}
// becomes 0xFFFF8000, as 127.5 rounds to 128.
std::uint32_t factorColour(const float* rgba) {
  const auto byte = [](float v) {
    return static_cast<std::uint32_t>(std::lround(std::fmin(std::fmax(v, 0.0f), 1.0f) * 255.0f));
  };
  return byte(rgba[3]) << 24 | byte(rgba[0]) << 16 | byte(rgba[1]) << 8 | byte(rgba[2]);
}

// The compiled shapes' groups: the multiplied colour, the added offsets, the mask.
constexpr std::uint32_t kDrawGroup = 0, kAddGroup = 1, kMaskGroup = 2;

// Draws only the one group of a model whose groups are the compiler's.
void drawGroup(VEXL::Model* model, const VEXL::Matrix4& matrix, std::uint32_t group) {
  // The model's own group switches are saved and put back, because the same model is drawn again
  // later with other groups.
  bool was[3];
  for (std::uint32_t g = 0; g < 3; ++g) {
    was[g] = model->GroupEnabled(g);
    model->EnableGroup(g, g == group);
  }
  model->Draw(matrix);
  for (std::uint32_t g = 0; g < 3; ++g) model->EnableGroup(g, was[g]);
}

// A shape in two passes: the colour times the transform's multipliers (in
// the texture factor), then its positive offsets added.
void drawModel(VEXL::Model* model, const VEXL::Matrix4& matrix) {
  if (!model || !SGR_isInitialised()) return;
  STATE_setTextureFactor(factorColour(g_modulator));
  // A model with fewer than three groups does not have the compiler's layout; it is drawn whole,
  // without the offset pass.
  if (model->groupCount < 3) return model->Draw(matrix), void();
  drawGroup(model, matrix, kDrawGroup);
  // The pass is skipped when no offset is positive. With offsets 0.2, -0.1 and 0 it runs and adds
  // 51 to red; the negative green is clamped to 0 and has no effect.
  if (g_translate[0] > 0.0f || g_translate[1] > 0.0f || g_translate[2] > 0.0f) {
    const float offsets[4] = {g_translate[0], g_translate[1], g_translate[2], 1.0f};
    STATE_setTextureFactor(factorColour(offsets));
    drawGroup(model, matrix, kAddGroup);
  }
}

// A mask shape: its "mask" group (depth written whatever is there) alone.
void drawMaskModel(VEXL::Model* model, const VEXL::Matrix4& matrix) {
  if (!model || !SGR_isInitialised()) return;
  if (model->groupCount < 3) return model->Draw(matrix), void();
  drawGroup(model, matrix, kMaskGroup);
}

// The masks into the depth buffer: a near quad over the screen, then every
// mask shape at its own depth, colour writes off.
void rebuildMasks() {
  if (!SGR_isInitialised()) return;
  VEXL::Display* display = SGR_display();
  // From here on only depth is meant to change; the write mask is restored at the end, or later
  // drawing would stay invisible.
  if (display) display->SetColourWriteMask(0);
  float x = 0, y = 0, w = 0, h = 0;
  SGR_getViewportRect(SGR_currentViewport(), &x, &y, &w, &h);
  VEXL::Matrix4 identity;
  identity.SetIdentity();
  // With the identity in place the quad's corners are plain screen positions, from 0,0 to the
  // viewport's width and height.
  SGR_setImmediateMatrix(&identity.m[0][0]);
  SGR_setTexture(nullptr);
  SGR_setDepthTest(1);
  SGR_setDepthFunc(0);
  SGR_setColour(g_maskResetColour);
  const float quad[4][3] = {{0, 0, 3}, {w, 0, 3}, {0, h, 3}, {w, h, 3}};
  SGR_beginPrims(2);
  for (const auto& p : quad) SGR_vertex(p);
  SGR_endPrims();
  if (display) display->SetZWriteEnable(1);
  // The quad has just covered the depth of earlier masks, so the whole list is drawn again; this
  // is how a removed mask disappears.
  for (std::int32_t i = 0; i < g_maskCount; ++i) drawMaskModel(g_masks[i].model, g_masks[i].matrix);
  if (display) display->SetColourWriteMask(0xF);
  SGR_setDepthTest(0);
  // Gives immediate drawing back the player's transform, which the identity above replaced.
  SGR_setImmediateMatrix(&g_snapped.m[0][0]);
}

}  // namespace

// Overwrites the whole callback table, so a host's own callbacks must be set after it.
// ZYMAUX_setContext and ZYMAUX_startRender call it only while alloc or free is missing, which
// leaves a table that has both untouched.
void ZYMAUX_installDefaults() {
  ZymHostCallbacks& h = g_zymHost;
  h.alloc = cbAlloc;
  h.free = cbFree;
  h.freeSized = nullptr;
  h.fatal = nullptr;
  h.setBackgroundColor = cbSetBackground;
  h.print = cbPrint;
  h.recordWrite = cbNothingWrite;
  h.recordMark = cbNothingMark;
  h.requestMovie = cbRequestMovie;
  h.releaseMovie = cbReleaseMovie;
  h.releaseConst = cbNothing;
  h.fscommand = cbCommand;
  h.loadVariables = ZYMAUX_loadVariables;
  h.setExtern = cbCommand;
  h.getExtern = cbGetExtern;
  h.makeTextTexture = ZYMAUX_makeTextTexture;
  h.releaseTextTexture = ZYMAUX_releaseTextTexture;
  h.drawTextTexture = ZYMAUX_drawTextTexture;
  h.soundForCharacter = ZYMAUX_soundForCharacter;
  h.releaseSound = cbNothing;
  h.playSound = cbPlaySound;
  h.playSoundById = cbPlaySoundById;
  h.imageForCharacter = ZYMAUX_imageForCharacter;
  h.releaseImage = cbNothing;
  h.bindImage = cbBindImage;
  h.shapeForCharacter = ZYMAUX_shapeForCharacter;
  h.releaseShape = cbNothing;
  h.setTransform = ZYMAUX_setTransform;
  h.setColorTransform = ZYMAUX_setColorTransform;
  h.drawShape = ZYMAUX_drawShape;
  h.customControl = [](const char* type, const char* path, void* geometry) {
    say("custom control RU (%p): '%s' at target '%s'\n", geometry, type ? type : "", path ? path : "");
  };
}

// The directory is put before movie names as it stands, so it needs its own trailing separator:
// "gui/" and "main" give "gui/main.big". The viewport is kept as a pointer and has to stay valid
// while background colours are set.
void ZYMAUX_setContext(VEXL::ViewPort* viewport, void* renderTarget, const char* movieDirectory) {
  if (!g_zymHost.alloc || !g_zymHost.free) ZYMAUX_installDefaults();
  g_viewport = viewport;
  g_renderTarget = renderTarget;
  std::snprintf(g_movieDirectory, sizeof g_movieDirectory, "%s", movieDirectory ? movieDirectory : "");
  // Colour writes can be switched off: the quad's colour never shows.
  VEXL::Display* display = SGR_isInitialised() ? SGR_display() : nullptr;
  g_maskResetColour = display && display->SetColourWriteMask(0xF) ? 0xFFFF00FFu : 0u;
  g_matrix.SetIdentity();
  g_snapped.SetIdentity();
}

const char* ZYMAUX_movieDirectory() { return g_movieDirectory; }

// May be called again: slots, records and registered globals are kept, while the colour transform
// and the once-only messages are reset. False means that memory ran out.
bool ZYMAUX_startRender(GUI::Font& registry, void*, std::uint32_t) {
  if (!g_zymHost.alloc || !g_zymHost.free) ZYMAUX_installDefaults();
  if (!g_slots) {
    // The slot block: a count word, then the slots.
    auto* block = static_cast<std::uint8_t*>(
        MEM_alloc("ZymAuxVEXLKORV slots", static_cast<std::int32_t>(8 + sizeof(LoadSlot) * ZYMAUX_LOAD_SLOTS), 0));
    if (!block) return false;
    std::memset(block, 0, 8 + sizeof(LoadSlot) * ZYMAUX_LOAD_SLOTS);
    block[0] = ZYMAUX_LOAD_SLOTS;
    g_slots = reinterpret_cast<LoadSlot*>(block + 8);
    // A zero request would pass for a real one, as request numbers from 0 up are valid.
    for (int i = 0; i < ZYMAUX_LOAD_SLOTS; ++i) g_slots[i].request = -1;
  }
  if (!ensureRecords()) return false;
  // The render methods' colour transform, once the graphics library runs.
  if (!g_globalsAdded && SGR_isInitialised()) {
    VEXL::SymbolPool::AddGlobal("ColourModulator", g_modulator);
    VEXL::SymbolPool::AddGlobal("ColourTranslate", g_translate);
    g_globalsAdded = true;
  }
  for (float& m : g_modulator) m = 1.0f;
  for (float& t : g_translate) t = 0.0f;
  // The result is not looked at: movies still load and draw when the font engine cannot start.
  ZYMAUX_startText(registry);
  g_saidSlotsFull = g_saidRecordsFull = g_saidMasksFull = false;
  g_started = true;
  return true;
}

bool ZYMAUX_started() { return g_started; }

// Winds down in order: cancel the reads, let the pump settle those that have an answer, release
// the movies still waiting, then free the slots. Calling it without a start is harmless for the
// slots and records, which are tested first.
void ZYMAUX_shutdown() {
  if (g_slots) {
    for (int i = 0; i < ZYMAUX_LOAD_SLOTS; ++i)
      if (g_slots[i].busy && g_slots[i].request >= 0) ASYNCFILE_cancel(g_slots[i].request);
    ZYMAUX_pumpLoads();
    for (int i = 0; i < ZYMAUX_LOAD_SLOTS; ++i)
      if (g_slots[i].busy) {
        // No attach will come for this movie, so the reference held by the request is released
        // here.
        if (g_slots[i].movie) ZYM_release(g_slots[i].movie);
        g_slots[i] = LoadSlot{0, nullptr, {}, -1};
      }
    MEM_free(reinterpret_cast<std::uint8_t*>(g_slots) - 8);
    g_slots = nullptr;
  }
  ZYM_releaseTextTextures();
  ZYMAUX_shutdownText();
  if (g_globalsAdded) {
    VEXL::SymbolPool::RemoveGlobal("ColourModulator");
    VEXL::SymbolPool::RemoveGlobal("ColourTranslate");
    g_globalsAdded = false;
  }
  g_maskCount = 0;
  g_started = false;
  // Open movies hold record addresses as handles, so the table stays while one is busy; a later
  // shutdown can free it.
  if (g_records && ZYMAUX_busyFileRecords() == 0) {
    MEM_free(g_records);
    g_records = nullptr;
  }
}

// Goes through the slots once and never waits. Each finished request ends in exactly one attach,
// with the archive's members or with null.
void ZYMAUX_pumpLoads() {
  if (!g_slots) return;
  for (int i = 0; i < ZYMAUX_LOAD_SLOTS; ++i) {
    LoadSlot& slot = g_slots[i];
    if (!slot.busy) continue;
    void* data = nullptr;
    std::int32_t size = 0;
    if (slot.request >= 0) {
      const int status = ASYNCFILE_status(slot.request);
      // Still being read: the slot is left for the next call.
      if (status == 0) continue;
      if (status < 0) {  // no longer known: dropped without attaching
        if (slot.movie) ZYM_release(slot.movie);
        slot = LoadSlot{0, nullptr, {}, -1};
        continue;
      }
      // The block now belongs to this code and is freed below or handed on to ZYMAUX_openArchive.
      ASYNCFILE_release(slot.request, &data, &size);
    }
    slot.request = -1;
    ZymMovie* movie = slot.movie;
    char name[ZYMAUX_NAME_BYTES];
    // Movie and name are copied out and the slot freed before the attach, so a request made during
    // the attach can already use this slot.
    std::memcpy(name, slot.name, sizeof name);
    slot = LoadSlot{0, nullptr, {}, -1};
    if (!data || size <= 0) {
      if (data) MEM_free(data);
      say("couldn't load '%s'!\n", name);
      ZYM_attachMovie(movie, nullptr, 0, nullptr, 0, nullptr);
      continue;
    }
    void *image = nullptr, *constFile = nullptr;
    std::uint32_t imageSize = 0, constSize = 0;
    char error[256] = "";
    // Passing true hands the block over: it is freed on refusal as well, so the failure branch
    // below must not free it again.
    void* record = ZYMAUX_openArchive(data, static_cast<std::uint32_t>(size), name, true, &image, &imageSize,
                                      &constFile, &constSize, error, sizeof error);
    if (!record) {
      say("couldn't load '%s'! (%s)\n", name, error);
      ZYM_attachMovie(movie, nullptr, 0, nullptr, 0, nullptr);
      continue;
    }
    ZYM_attachMovie(movie, image, imageSize, constFile, constSize, record);
  }
}

std::int32_t ZYMAUX_busyLoadSlots() {
  std::int32_t n = 0;
  for (int i = 0; g_slots && i < ZYMAUX_LOAD_SLOTS; ++i) n += g_slots[i].busy ? 1 : 0;
  return n;
}

std::int32_t ZYMAUX_busyFileRecords() {
  std::int32_t n = 0;
  for (int i = 0; g_records && i < ZYMAUX_FILE_RECORDS; ++i) n += g_records[i].busy ? 1 : 0;
  return n;
}

// Unpacks the archive if needed, fills a record from its members and returns it as the handle.
// With ownsData set the block is taken over in every case, failure included. The image and const
// pointers lead into the archive and are valid only until the record is released.
void* ZYMAUX_openArchive(void* data, std::uint32_t size, const char* name, bool ownsData, void** image,
                         std::uint32_t* imageSize, void** constFile, std::uint32_t* constSize, char* error,
                         std::size_t errorSize) {
  *image = *constFile = nullptr;
  *imageSize = *constSize = 0;
  const auto drop = [&] {
    if (ownsData && data) MEM_free(data);
  };
  // These tests come before a record is taken, so the block is all there is to give back.
  if (!data || !name || std::strlen(name) >= ZYMAUX_NAME_BYTES - 8) {
    fail(error, errorSize, "no archive or no movie name");
    drop();
    return nullptr;
  }
  // A packed archive is unpacked into a block of its own.
  if (BIG_kind(data, size) == 0) {
    const std::uint32_t unpacked = PACK_unpackedSize(data, size);
    // The limit of 256 MiB stops a damaged size from asking for a huge block and keeps the value
    // within the allocator's signed size.
    if (unpacked == 0 || unpacked > 0x10000000u) {
      fail(error, errorSize, "'%s' is not a movie archive", name);
      drop();
      return nullptr;
    }
    char tag[ZYMAUX_NAME_BYTES + 8];
    std::snprintf(tag, sizeof tag, "GUI::%s", name);
    void* block = MEM_alloc(tag, static_cast<std::int32_t>(unpacked), 0);
    // Anything but the exact announced size counts as damage.
    if (!block || PACK_unpack(data, size, block, unpacked) != unpacked) {
      if (block) MEM_free(block);
      fail(error, errorSize, "'%s' does not unpack", name);
      drop();
      return nullptr;
    }
    // The packed block is finished with. The unpacked one was allocated here, so the record owns
    // it even when the caller kept ownership of the original.
    drop();
    data = block;
    size = unpacked;
    ownsData = true;
    // Only one layer of packing is undone; the result has to be an archive itself.
    if (BIG_kind(data, size) == 0) {
      fail(error, errorSize, "'%s' is not a movie archive", name);
      drop();
      return nullptr;
    }
  }
  if (!ensureRecords()) {
    fail(error, errorSize, "no memory for the file records");
    drop();
    return nullptr;
  }
  FileRecord* r = nullptr;
  for (int i = 0; i < ZYMAUX_FILE_RECORDS && !r; ++i)
    if (!g_records[i].busy) r = &g_records[i];
  if (!r) {
    if (!g_saidRecordsFull) {
      g_saidRecordsFull = true;
      say("all %d movie file records are busy\n", ZYMAUX_FILE_RECORDS);
    }
    fail(error, errorSize, "all %d movie file records are busy", ZYMAUX_FILE_RECORDS);
    drop();
    return nullptr;
  }
  std::memset(static_cast<void*>(r), 0, sizeof *r);
  r->busy = 1;
  r->data = data;
  r->dataSize = size;
  r->ownsData = ownsData ? 1 : 0;
  // Set before anything can be refused, or clearRecord would unregister bank 0, which belongs to
  // someone else.
  r->bank = -1;
  std::snprintf(r->name, sizeof r->name, "%s", name);
  // Builds the message before clearRecord wipes the name. clearRecord also frees an owned archive,
  // so drop must not be called once a record is filled.
  const auto refuse = [&](const char* format, const char* what) {
    char text[ZYMAUX_NAME_BYTES + 64];
    std::snprintf(text, sizeof text, format, r->name, what);
    fail(error, errorSize, "%s", text);
    clearRecord(r);
    return nullptr;
  };
  std::uint32_t bytes = 0;
  // Optional: without this member there is no loader, and shape lookups return null.
  if (std::uint8_t* geometry = member(data, size, name, ".o", &bytes)) {
    r->geometry = MEM_allocTagged("ZymAuxVEXLKORV geometry", static_cast<std::int32_t>(bytes + 129), 128, 0, 0);
    if (!r->geometry) return refuse("%s%s: no memory", ".o");
    std::memset(r->geometry, 0, bytes + 129);
    std::memcpy(r->geometry, geometry, bytes);
    r->loader = new (std::nothrow) DynamicLoader;
    if (!r->loader || !r->loader->Load(r->geometry, bytes)) return refuse("%s%s is refused", ".o");
  }
  // Optional too. The archive is checked once here, and the later image lookups rely on that.
  if (std::uint8_t* fsh = member(data, size, name, ".fsh", &bytes)) {
    char message[128] = "";
    if (!SHAPE_validateArchive(fsh, bytes, message, sizeof message)) return refuse("%s%s fails the shape check", ".fsh");
    r->fsh = fsh;
    r->fshSize = bytes;
  }
  // The sound members are read only while the host uses the sound lookup of this code; with
  // another callback the record keeps no table and no bank.
  if (g_zymHost.soundForCharacter == ZYMAUX_soundForCharacter) {
    if (std::uint8_t* lut = member(data, size, name, "_lut", &bytes)) {
      if (bytes < 4) return refuse("%s%s is too short", "_lut");
      const std::uint32_t count = readLE32(lut);
      // A count word is followed by 12-byte entries. A member of 40 bytes has room for (40 - 4) /
      // 12 = 3, so a count of 4 is refused; dividing avoids the overflow that count * 12 could
      // have.
      if (count > (bytes - 4) / 12) return refuse("%s%s: its count does not fit the member", "_lut");
      if (count) {
        r->lut = static_cast<SoundEntry*>(MEM_alloc("ZymAuxVEXLKORV sounds", static_cast<std::int32_t>(count * 12), 0));
        if (!r->lut) return refuse("%s%s: no memory", "_lut");
        // The first word of each entry is skipped, as that place holds the bank slot in memory.
        // For entry 1, which starts at byte 16, the id is read at 20 and the index at 24.
        for (std::uint32_t i = 0; i < count; ++i)
          r->lut[i] = {0, readLE32(lut + 4 + 12 * i + 4), readLE32(lut + 4 + 12 * i + 8)};
      }
      r->lutCount = count;
    }
    if (std::uint8_t* bank = member(data, size, name, ".asf", &bytes)) {
      int index = -1;
      SND_lock();
      // A bank that cannot be registered is no reason to refuse the movie; bank then stays -1.
      if (SND_bankRegister(&index, bank) >= 0) r->bank = index;
      SND_unlock();
    }
  }
  // This member and ".const" are the two a movie cannot do without.
  std::uint8_t* zym = member(data, size, name, ".zym", &bytes);
  if (!zym) return refuse("%s%s is missing", ".zym");
  *image = zym;
  *imageSize = bytes;
  std::uint8_t* constBytes = member(data, size, name, ".const", &bytes);
  // The image pointer has already been given out, and refusing may free the archive under it, so
  // it is taken back first.
  if (!constBytes) {
    *image = nullptr;
    *imageSize = 0;
    return refuse("%s%s is missing", ".const");
  }
  *constFile = constBytes;
  *constSize = bytes;
  return r;
}

// Releasing a record that is already free does nothing, because asRecord demands a busy one.
void ZYMAUX_releaseMovie(void* fileRecord) {
  if (FileRecord* r = asRecord(fileRecord)) clearRecord(r);
}

// Returns the file's text as a new NUL-ended block from the host's allocator. A refused address or
// a failed read gives an empty string; null means that there was no allocator or no memory.
char* ZYMAUX_loadVariables(const char* address) {
  if (!g_zymHost.alloc || !g_zymHost.free) return nullptr;
  const auto reply = [](const char* text, std::size_t n) {
    char* out = static_cast<char*>(g_zymHost.alloc ? g_zymHost.alloc(static_cast<std::uint32_t>(n + 1)) : nullptr);
    if (!out) return out;
    if (n) std::memcpy(out, text, n);
    out[n] = '\0';
    return out;
  };
  // Only files below the movie directory.
  bool safe = address && *address && address[0] != '/' && address[0] != '\\' &&
              !(address[0] && address[1] == ':');
  // Walks the parts between separators of either kind and refuses a part that is exactly "..":
  // "a/../b" is refused, "a..b/c" is not.
  for (const char* p = address; safe && p && *p;) {
    const char* end = p;
    while (*end && *end != '/' && *end != '\\') ++end;
    if (end - p == 2 && p[0] == '.' && p[1] == '.') safe = false;
    p = *end ? end + 1 : end;
  }
  char path[2 * ZYMAUX_NAME_BYTES + 8];
  // A refused address leaves n at -1, which leads to the same empty answer as a missing file.
  const int n = safe ? std::snprintf(path, sizeof path, "%s%s", g_movieDirectory, address) : -1;
  std::uint8_t* file = nullptr;
  std::int32_t size = 0;
  if (n > 0 && static_cast<std::size_t>(n) < sizeof path) {
    FILE* f = std::fopen(path, "rb");
    if (f) {
      if (std::fseek(f, 0, SEEK_END) == 0) {
        const long length = std::ftell(f);
        // Below 64 MiB, so the length and its extra byte fit the 32-bit sizes used below.
        if (length >= 0 && length < 0x4000000 && std::fseek(f, 0, SEEK_SET) == 0) {
          file = static_cast<std::uint8_t*>(g_zymHost.alloc(static_cast<std::uint32_t>(length + 1)));
          // A short read counts as a failure; no partial text is returned.
          if (file && std::fread(file, 1, static_cast<std::size_t>(length), f) == static_cast<std::size_t>(length))
            size = static_cast<std::int32_t>(length);
          else if (file) {
            g_zymHost.free(file);
            file = nullptr;
          }
        }
      }
      std::fclose(f);
    }
  }
  if (!file) {
    say("couldn't loadVariables '%s'\n", address ? address : "");
    return reply("", 0);
  }
  char* out = nullptr;
  // The UTF-8 byte order mark is left out of the text.
  if (size >= 3 && file[0] == 0xEF && file[1] == 0xBB && file[2] == 0xBF) {
    out = reply(reinterpret_cast<char*>(file) + 3, static_cast<std::size_t>(size - 3));
  } else if (size >= 2 && file[0] == 0xFF && file[1] == 0xFE) {
    // UTF-16 little-endian to UTF-8; a cut-off last unit is dropped.
    const std::size_t units = static_cast<std::size_t>(size - 2) / 2;
    // Each unit becomes at most 3 bytes, so this always has room for the text and its NUL.
    char* text = static_cast<char*>(g_zymHost.alloc(static_cast<std::uint32_t>(units * 3 + 1)));
    if (text) {
      std::size_t at = 0;
      for (std::size_t i = 0; i < units; ++i) {
        at += ZYMAUX_utf8(file[2 + 2 * i] | static_cast<std::uint32_t>(file[3 + 2 * i]) << 8, text + at);
      }
      text[at] = '\0';
      out = text;
    }
  } else {
    out = reply(reinterpret_cast<char*>(file), static_cast<std::size_t>(size));
  }
  // The text in out is a copy in every branch, so the raw file can go.
  g_zymHost.free(file);
  return out;
}

// Searches the models for one whose whole name is the number: "12" matches id 12, "12a" does not.
// The address lies in the record's geometry and is valid until the movie is released.
void* ZYMAUX_shapeForCharacter(void* fileRecord, std::int32_t id) {
  FileRecord* r = asRecord(fileRecord);
  if (!r || !r->loader) return nullptr;
  std::uint32_t index = 0;
  DynamicSymbol symbol;
  while (r->loader->FindSymbol("Model", &index, &symbol)) {
    if (!symbol.name || !symbol.address) continue;
    char* end = nullptr;
    const long value = std::strtol(symbol.name, &end, 10);
    if (end != symbol.name && *end == '\0' && value == id) return symbol.address;
  }
  return nullptr;
}

// Images are stored under their id written in decimal. The entry found lies inside the archive and
// goes with it.
void* ZYMAUX_imageForCharacter(void* fileRecord, std::int32_t id) {
  FileRecord* r = asRecord(fileRecord);
  if (!r || !r->fsh) return nullptr;
  char name[16];
  std::snprintf(name, sizeof name, "%d", static_cast<int>(id));
  return SHAPE_findEntry(r->fsh, name);
}

// The result points into the record's own table, so it must not be played after the movie is
// released. An unknown id is reported and gives null.
void* ZYMAUX_soundForCharacter(void* fileRecord, std::int32_t id) {
  FileRecord* r = asRecord(fileRecord);
  if (!r) return nullptr;
  for (std::uint32_t i = 0; i < r->lutCount; ++i)
    if (r->lut[i].id == static_cast<std::uint32_t>(id)) {
      r->lut[i].bank = static_cast<std::uint32_t>(r->bank);
      return &r->lut[i];
    }
  say("%s(%d): Imported sound not found!\n", "ZymAuxVEXLKORV", 584);
  return nullptr;
}

void ZYMAUX_playSound(void* sound, std::int32_t volume) {
  auto* entry = static_cast<SoundEntry*>(sound);
  if (!entry) return;
  SND_PLAYPARAMS params;
  SND_playParamsDefault(&params);
  // A negative volume keeps the default; above 127 it is held at 127, so 200 plays as 127.
  if (volume >= 0) params.volume = static_cast<std::uint8_t>(volume > 127 ? 127 : volume);
  SND_lock();
  SND_bankPlay(static_cast<int>(entry->bank), static_cast<int>(entry->index), &params);
  SND_unlock();
}

// Finds the entry as ZYMAUX_soundForCharacter does, but an unknown id is passed over silently.
void ZYMAUX_playSoundById(void* fileRecord, std::int32_t id, std::int32_t volume) {
  FileRecord* r = asRecord(fileRecord);
  if (!r) return;
  for (std::uint32_t i = 0; i < r->lutCount; ++i)
    if (r->lut[i].id == static_cast<std::uint32_t>(id)) {
      r->lut[i].bank = static_cast<std::uint32_t>(r->bank);
      ZYMAUX_playSound(&r->lut[i], volume);
      return;
    }
}

// Takes six floats, the 2 x 2 part and then the translation, which goes into the fourth row. A
// translation of 10.4, 20.6 stays exact in g_matrix and becomes 10, 21 in g_snapped.
void ZYMAUX_setTransform(const float* m) {
  if (!m) return;
  g_matrix.SetIdentity();
  g_matrix.m[0][0] = m[0];
  g_matrix.m[0][1] = m[1];
  g_matrix.m[1][0] = m[2];
  g_matrix.m[1][1] = m[3];
  g_matrix.m[3][0] = m[4];
  g_matrix.m[3][1] = m[5];
  g_snapped = g_matrix;
  g_snapped.m[3][0] = std::round(m[4]);
  g_snapped.m[3][1] = std::round(m[5]);
  if (SGR_isInitialised()) SGR_setImmediateMatrix(&g_snapped.m[0][0]);
}

void ZYMAUX_setColorTransform(const float* c) {
  if (!c) return;
  // In: multipliers alpha, red, green, blue, then offsets in the same order.
  g_modulator[0] = c[1];
  g_modulator[1] = c[2];
  g_modulator[2] = c[3];
  g_modulator[3] = c[0];
  g_translate[0] = c[5];
  g_translate[1] = c[6];
  g_translate[2] = c[7];
  g_translate[3] = c[4];
  if (SGR_isInitialised()) {
    const auto byte = [](float v) {
      return static_cast<std::uint32_t>(std::lround(std::fmin(std::fmax(v, 0.0f), 1.0f) * 255.0f));
    };
    // Immediate drawing has a single colour, so multiplier and offset are summed instead of drawn
    // in two passes: red 0.5 with offset 0.25 gives 191.
    SGR_setColour(byte(c[0] + c[4]) << 24 | byte(c[1] + c[5]) << 16 | byte(c[2] + c[6]) << 8 | byte(c[3] + c[7]));
  }
}

// Writes left, top, right and bottom in the shape's own units. False, with box untouched, only
// when an argument is null.
bool ZYMAUX_shapeBounds(void* geometry, float* box) {
  auto* model = static_cast<VEXL::Model*>(geometry);
  if (!model || !box) return false;
  const VEXL::ModelSymbol* entry = model->FindSymbol("Bounds");
  // The stored box is used only if the symbol exists and holds at least four values.
  const auto* stored =
      entry && entry != model->FindLastSymbol("Bounds") && entry->count >= 4
          ? reinterpret_cast<const float*>(static_cast<std::uintptr_t>(entry->data))
          : nullptr;
  if (stored) {
    std::memcpy(box, stored, 4 * sizeof(float));
    return true;
  }
  // A model without its box: the square around its bounding sphere.
  const float c[2] = {model->centre[0], model->centre[1]}, r = model->radius;
  // A centre of 10, 20 with radius 5 gives 5, 15, 15, 25, which may be larger than the shape but
  // not smaller than its sphere.
  box[0] = c[0] - r;
  box[1] = c[1] - r;
  box[2] = c[0] + r;
  box[3] = c[1] + r;
  return true;
}

// Mode 0 draws the shape, 1 adds it as a mask and -1 removes that mask; other modes do nothing. A
// change to the list takes effect in the depth buffer at once.
void ZYMAUX_drawShape(void* geometry, std::int32_t mode) {
  auto* model = static_cast<VEXL::Model*>(geometry);
  if (mode == 0) {
    drawModel(model, g_matrix);
    return;
  }
  if (mode == 1) {
    if (g_maskCount >= ZYMAUX_MASKS) {
      if (!g_saidMasksFull) {
        g_saidMasksFull = true;
        say("more than %d masks: a mask is left out\n", ZYMAUX_MASKS);
      }
      return;
    }
    g_masks[g_maskCount++] = {model, g_matrix};
  } else if (mode == -1) {
    // Searched from the end, so when one model was added twice the later mask goes first.
    for (std::int32_t i = g_maskCount - 1; i >= 0; --i)
      if (g_masks[i].model == model) {
        // Closes the gap by moving the rest down, which keeps the masks in the order they were
        // added and are drawn.
        for (std::int32_t k = i; k + 1 < g_maskCount; ++k) g_masks[k] = g_masks[k + 1];
        --g_maskCount;
        break;
      }
  } else {
    return;
  }
  if (g_maskCount > 0) {
    rebuildMasks();
  } else if (!g_matchOwnsDepth) {
    // Counted even when the graphics library is not running and nothing is cleared.
    ++g_depthClears;
    if (SGR_isInitialised()) SGR_clearDepth();
  }
}

const float* ZYMAUX_matrix() { return &g_matrix.m[0][0]; }
const float* ZYMAUX_snappedMatrix() { return &g_snapped.m[0][0]; }
const float* ZYMAUX_colourModulator() { return g_modulator; }
const float* ZYMAUX_colourTranslate() { return g_translate; }
std::int32_t ZYMAUX_maskCount() { return g_maskCount; }
void ZYMAUX_setMatchOwnsDepth(bool owns) { g_matchOwnsDepth = owns; }
std::int32_t ZYMAUX_depthClears() { return g_depthClears; }

// Whole milliseconds since the previous call, 0 on the first. There is one clock for all callers,
// so a second call within a frame would shorten the time the next one sees.
std::int32_t ZYMAUX_frameMilliseconds() {
  static bool first = true;
  static std::chrono::steady_clock::time_point previous;
  const auto now = std::chrono::steady_clock::now();
  if (first) {
    first = false;
    previous = now;
    return 0;
  }
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - previous).count();
  previous = now;
  return static_cast<std::int32_t>(ms);
}

std::int32_t ZYMHOST_getAllocWord1() { return g_allocWord1; }
std::int32_t ZYMHOST_getAllocWord2() { return g_allocWord2; }
void ZYMHOST_setAllocWord1(std::int32_t value) { g_allocWord1 = value; }
void ZYMHOST_setAllocWord2(std::int32_t value) { g_allocWord2 = value; }
void ZYMHOST_runPendingLoads() { ZYMAUX_pumpLoads(); }
