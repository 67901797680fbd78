/*
 * Runs the menu player for the game: the start builds its memory and fonts, puts the game's
 * handlers into g_zymHost and starts the player, and the stop takes this down with the memory
 * last. Each frame ZYMINTEGRATION_Update feeds input and elapsed time to the player, then
 * ZYMINTEGRATION_Render draws it, in a frame of its own or in one already open. The player calls
 * back through the host slots for memory, texts, movies, sounds and requests. These callbacks
 * share the state in g and the small-object allocator, so ZYMINTEGRATION_Init has to run before
 * the player allocates.
 */
#include "uihost/integration.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <strings.h>

#include "ZymAuxVEXLKORV/fonts.h"
#include "ZymAuxVEXLKORV/text.h"
#include "ZymAuxVEXLKORV/zymaux.h"
#include "gfx/viewport.h"
#include "platform/big.h"
#include "platform/calllog.h"
#include "platform/config.h"
#include "platform/cpu.h"
#include "platform/file.h"
#include "platform/guirequests.h"
#include "platform/language.h"
#include "platform/memory.h"
#include "platform/print.h"
#include "port/window.h"
#include "scene/core/sgr.h"
#include "uihost/menuinput.h"
#include "zym/bytes.h"
#include "zym/draw.h"
#include "zym/host.h"
#include "zym/player.h"

namespace {

// Outlives a stop of the player: ZYMINTEGRATION_Shutdown resets only running, overlay and the
// archive ids. The preloaded block, the frame count and the saved handlers carry over into the
// next start.
struct State {
  bool running = false;
  bool overlay = false;
  bool renderSkip = false;
  // Set when ZYMINTEGRATION_Render opens a frame of its own, cleared by
  // ZYMINTEGRATION_flushPendingFrames.
  bool pendingFrames = false;
  void* preloaded = nullptr;  // "data/gui/preload.big", whole
  std::int32_t preloadedSize = 0;
  // This and previousRequest hold the handlers that were in the host slots before the game's own;
  // the game's handlers pass work on to them.
  void* (*previousText)(const void*, std::int32_t*) = nullptr;
  void (*previousRequest)(const char*, ZymMovie*) = nullptr;
  // -1 marks a place with no open archive, which closeKeptArchives skips.
  std::int32_t archives[3] = {-1, -1, -1};
  std::int32_t frontEndFrames = 0;
  // Written by setDesignView on each render, so it reads 0, 0 until the first one.
  float origin[2] = {0, 0};
} g;

// Lives from ZYMINTEGRATION_Init to ZYMINTEGRATION_Shutdown; a block handed out by it must not be
// used after that.
GUI::SmallObjAllocator g_allocator;
// The table is held by pointer, not copied, so it has to stay valid as long as it is installed.
// Null is allowed, and each use tests both the table and the entry.
const UiHostServices* g_services = nullptr;

bool popupShowing() { return g_services && g_services->popupShowing && g_services->popupShowing(); }

void nothingFatal(const char*, const char*, int) {}
void nothingBackground(std::uint32_t) {}
void nothingPrint(const char*, ...) {}
// The silent sound set for AUDIO = 0: no sound object is ever made, so release and play have
// nothing to do.
void* noSound(void*, std::int32_t) { return nullptr; }
void noSoundRelease(void*) {}
void noSoundPlay(void*) {}
void noSoundPlayById(void*, std::int32_t) {}

// A copy of a text from the player's memory (slot 0), as slots 12 and 14 return.
char* playerCopy(const char* text, int length) {
  // One byte more than the text for the closing 0. The block comes from the small-object allocator
  // because the player gives it back through its own free slot; null when the allocation fails.
  auto* out = static_cast<char*>(ZYMINTEGRATION_Alloc(static_cast<std::uint32_t>(length + 1)));
  if (!out) return nullptr;
  std::memcpy(out, text, static_cast<std::size_t>(length));
  out[length] = 0;
  return out;
}

// The archives the later starts keep open for the menus.
constexpr const char* kKeptArchives[3] = {"data/gui/back/back.big", "data/gui/heads/heads.big",
                                          "data/gui/kits/kits.big"};

void openKeptArchives() {
  for (int i = 0; i < 3; ++i) {
    std::int32_t id = -1;
    // A failed open is stored as -1 rather than whatever id was left behind, so one absent archive
    // does not disturb the other two.
    g.archives[i] = FILE_openarchive(kKeptArchives[i], 0, 0, &id) ? id : -1;
  }
}

void closeKeptArchives() {
  for (std::int32_t& id : g.archives) {
    if (id >= 0) FILE_closearchive(id);
    id = -1;
  }
}

// The view of the design space: design x from 107.5 and y from 0 fill the
// screen, 640 x 480 design units on its width and height; z -5 lies within
// the orthographic range 1 to 10.
void setDesignView(VEXL::ViewPort* v) {
  const float sx = SGR_getScreenWidth() / ZYMINTEGRATION_DESIGN_WIDTH;
  const float sy = SGR_getScreenHeight() / ZYMINTEGRATION_DESIGN_HEIGHT;
  VEXL::Matrix4 m;
  m.SetIdentity();
  m.m[0][0] = sx;
  m.m[1][1] = sy;
  // On a 1280 wide screen sx is 2 and the shift is -107.5 * 2 = -215. Design x 107.5 then lands on
  // 215 - 215 = 0 and design x 747.5 on 1495 - 215 = 1280.
  m.m[3][0] = ZYMINTEGRATION_DESIGN_X * sx;
  m.m[3][2] = -5.0f;
  const bool active = v->active != 0;
  // An open view is ended before its projection and matrix change and begun again afterwards; one
  // that was closed stays closed.
  if (active) v->End();
  v->SetOrtho(1.0f, 10.0f);
  v->SetViewMatrix(m);
  if (active) v->Begin();
  g.origin[0] = ZYMINTEGRATION_DESIGN_X * sx;
  g.origin[1] = 0.0f;
}

void memStats(System::KovaString& reply, const GUI::UrlParams&) {
  GUI_replyAddNamedInt(reply, "Total", MEM_totalFree(0));
  GUI_replyAddNamedInt(reply, "Largest", MEM_largestFree(0));
  // A negative slot means there is no font heap to ask, and both font figures are then answered as
  // 0.
  const int fontSlot = FONTHEAP_slot();
  GUI_replyAddNamedInt(reply, "FFTotal", fontSlot >= 0 ? MEM_totalFree(fontSlot) : 0);
  GUI_replyAddNamedInt(reply, "FFLargest", fontSlot >= 0 ? MEM_largestFree(fontSlot) : 0);
  const GUI::Font& fonts = GUI::Font::instance();
  GUI_replyAddNamedInt(reply, "FTexTotal", static_cast<std::int32_t>(fonts.poolSize));
  GUI_replyAddNamedInt(reply, "FTexLargest", static_cast<std::int32_t>(fonts.poolSize));
}
GUI_REGISTER_DATA("data_mem_stats", memStats);

}  // namespace

void UIHOST_setServices(const UiHostServices* services) { g_services = services; }

std::int32_t UIHOST_link(std::int32_t command) {
  // Without a service every command answers 0, so command 14 reads as not connected and command 5
  // as connection type 0.
  return g_services && g_services->linkControl ? g_services->linkControl(command) : 0;
}

bool UIHOST_matchPaused() { return g_services && g_services->matchPaused && g_services->matchPaused(); }

void UIHOST_confineCursor(bool on, std::int32_t x, std::int32_t y) {
  if (g_services && g_services->confineCursor) g_services->confineCursor(on, x, y);
}

// --- Start and stop -------------------------------------------------------------------------

void ZYMINTEGRATION_Init(std::int32_t firstStart) {
  calllog::recordf("ZYMINTEGRATION_Init %d", firstStart);
  // A second start without a stop first takes the running player down, since the allocator and
  // font heap below are about to be built anew.
  if (g.running) ZYMINTEGRATION_Shutdown();
  // The menus' random input never touches a match's generators.
  const std::uint32_t seed = CONFIG_exists("SIMRAND_SEED") ? static_cast<std::uint32_t>(CONFIG_getInt("SIMRAND_SEED"))
                                                           : static_cast<std::uint32_t>(CPU_performanceCount());
  // With SIMRAND_SEED set the random input repeats from run to run; otherwise the seed comes from
  // the performance counter and differs.
  ZYM_randomSeed(seed);
  g.overlay = false;
  // The allocator and the font heap come before ZYM_init, because the player's alloc slot leads
  // straight to this allocator.
  g_allocator.create(firstStart ? GUI::SmallObjAllocator::firstStartTable()
                                : GUI::SmallObjAllocator::laterStartTable());
  FONTHEAP_init(FONTHEAP_sizeFor(CONFIG_getInt("FE_TYPE"), firstStart != 0));
  ZYMINTEGRATION_InstallCallbacks();
  ZYMAUX_setMatchOwnsDepth(false);
  const char* folder = CONFIG_getString("FE_DIR");
  if (!folder) folder = "data/gui/";
  PRINT_print(0, "Str %s\n", folder);
  ZYMAUX_setContext(SGR_isInitialised() ? SGR_viewport(SGR_currentViewport()) : nullptr, nullptr, folder);
  if (g_zymHost.print) g_zymHost.print("Exit Initialize\n");
  // Only later starts open these archives; on the first one the ids stay -1 and the close at
  // shutdown passes over them.
  if (firstStart == 0) openKeptArchives();
  // Stays false when ZYM_init fails, and ZYMINTEGRATION_Update and ZYMINTEGRATION_Render then
  // return at once.
  g.running = ZYM_init();
  port::cursorShow(true);
}

void ZYMINTEGRATION_InstallCallbacks() {
  // The defaults go in first: the lines below overwrite some slots, and those they leave alone
  // keep the host layer's handler.
  ZYMAUX_installDefaults();
  ZymHostCallbacks& h = g_zymHost;
  h.fatal = nothingFatal;
  h.setBackgroundColor = nothingBackground;
  h.print = nothingPrint;
  h.alloc = ZYMINTEGRATION_Alloc;
  h.free = ZYMINTEGRATION_Free;
  h.freeSized = ZYMINTEGRATION_FreeSized;
  // Saved once, before the slot is overwritten. ZYMINTEGRATION_LoadMovieFile passes requests on to
  // this handler, so saving the slot again on a later call could store the function itself and
  // make it call itself without end.
  if (!g.previousRequest) g.previousRequest = h.requestMovie;
  h.requestMovie = ZYMINTEGRATION_LoadMovieFile;
  h.fscommand = ZYMINTEGRATION_GameCommand;
  h.loadVariables = ZYMINTEGRATION_LoadVariables;
  h.setExtern = ZYMINTEGRATION_SetCommand;
  h.getExtern = ZYMINTEGRATION_GetData;
  g.previousText = h.makeTextTexture;
  h.makeTextTexture = ZYMINTEGRATION_TextHook;
  h.customControl = ZYMINTEGRATION_CustomControl;
  h.playSound = ZYMINTEGRATION_PlaySound;
  h.playSoundById = ZYMINTEGRATION_PlaySoundById;
  // Has to follow the normal sound slots, because it replaces two of them. A missing AUDIO key
  // leaves sound on; only a key that is present and 0 silences it.
  if (CONFIG_exists("AUDIO") && CONFIG_getInt("AUDIO") == 0) {
    h.soundForCharacter = noSound;
    h.releaseSound = noSoundRelease;
    h.playSound = noSoundPlay;
    h.playSoundById = noSoundPlayById;
  }
}

void ZYMINTEGRATION_Shutdown() {
  calllog::record("ZYMINTEGRATION_Shutdown");
  g.overlay = false;
  // Only a player that started is shut down, but the steps below run in either case. The allocator
  // is destroyed after the player, the host layer and the font heap, as they may still return
  // blocks to it.
  if (g.running) ZYM_shutdown();
  g.running = false;
  // The host layer's loads and text textures go before the memory they live in.
  ZYMAUX_shutdown();
  GUI::Font::instance().started = false;
  FONTHEAP_shutdown();
  g_allocator.destroy();
  closeKeptArchives();
}

bool ZYMINTEGRATION_running() { return g.running; }

// --- Frames ------------------------------------------------------------------------------

void ZYMINTEGRATION_Update(std::int32_t elapsedMs) {
  if (!g.running) return;
  // Any negative time, not just -1, becomes 16 ms, so the player's clock never runs backwards.
  if (elapsedMs < 0) elapsedMs = 16;
  if (g.overlay) {
    // The overlay's cursor is decided afresh each update: shown when this machine controls the
    // menus, or when the config key allows it on the others.
    const bool controls = INPUT_controllingMachineIsLocal(UIHOST_link(11));
    port::cursorShow(controls || CONFIG_getInt("ONLINE_SHOW_MOUSE_ON_CLIENT") != 0);
  }
  // The records are read first and released after, so the same presses are not read again on the
  // next update. The event count then tells the random tester to hold back.
  if (ZYMINTEGRATION_newInput()) {
    const std::int32_t events = ZYMINTEGRATION_Input();
    ZYMINTEGRATION_releaseInput();
    ZYMINTEGRATION_gremlinCooldown(events);
  }
  // Random input goes in before ZYM_update, like the real input, so that both reach the player
  // ahead of the same step.
  ZYMINTEGRATION_gremlinStep();
  ZYMAUX_pumpLoads();
  ZYMAUX_frameMilliseconds();
  ZYM_update(elapsedMs);
}

void ZYMINTEGRATION_Render(std::int32_t insideMatch) {
  if (g.renderSkip || !g.running || !SGR_isInitialised()) return;
  // A frame already open belongs to the caller and must not be closed here; only a frame opened
  // here is ended below.
  const bool ownFrame = !SGR_isFrameOpen();
  if (ownFrame) {
    g.pendingFrames = true;
    // Counted up before use, so the first frame is number 1.
    SGR_setFrontEndShotFrame(++g.frontEndFrames);
    SGR_beginFrame(1);
  }
  VEXL::ViewPort* v = SGR_viewport(SGR_currentViewport());
  if (v) setDesignView(v);
  // Depth left by a scene drawn earlier in the frame would hide the menus, so it is cleared when
  // drawing over a match, an overlay or a popup.
  if ((insideMatch && !ownFrame) || g.overlay || popupShowing()) SGR_clearDepth();
  // insideMatch counts only with an open frame: when the menus had to open their own, there is no
  // match picture beneath them.
  ZYMAUX_setMatchOwnsDepth(insideMatch && !ownFrame);
  ZYM_render();
  // The renderer's own projection again for what follows in the frame.
  SGR_updateProjection();
  if (ownFrame) SGR_endFrame();
  // Comes after the frame has been ended, or after the menus' part of a shared one.
  ZYMAUX_deferredFreeStep();
}

void ZYMINTEGRATION_Frame(std::int32_t elapsedMs) {
  calllog::recordf("ZYMINTEGRATION_Frame %d", elapsedMs);
  ZYMINTEGRATION_Update(elapsedMs);
  ZYMINTEGRATION_Render(0);
}

void ZYMINTEGRATION_SetActive(std::int32_t on) {
  // ZYMINTEGRATION_Update may change the cursor again on its next call while the overlay is on,
  // depending on which machine has control.
  g.overlay = on != 0;
  port::cursorShow(g.overlay);
  ZYMAUX_setMatchOwnsDepth(g.overlay);
}

bool ZYMINTEGRATION_isActive() { return g.overlay; }
void ZYMINTEGRATION_setRenderSkip(bool skip) { g.renderSkip = skip; }

void ZYMINTEGRATION_flushPendingFrames() {
  if (!g.pendingFrames) return;
  // Cleared before the checks, so a call that finds no renderer or a frame still open uses up the
  // request without drawing.
  g.pendingFrames = false;
  if (!SGR_isInitialised() || SGR_isFrameOpen()) return;
  for (int i = 0; i < 2; ++i) {
    SGR_beginFrame(0);
    SGR_endFrame();
  }
}

void ZYMINTEGRATION_screenOrigin(float* x, float* y) {
  if (x) *x = g.origin[0];
  if (y) *y = g.origin[1];
}

std::int32_t ZYMINTEGRATION_frontEndFrames() { return g.frontEndFrames; }

// --- Memory ------------------------------------------------------------------------------

void* ZYMINTEGRATION_Alloc(std::uint32_t size) { return g_allocator.alloc(size); }
void ZYMINTEGRATION_Free(void* block) { g_allocator.free(block); }
void ZYMINTEGRATION_FreeSized(void* block, std::uint32_t size) { g_allocator.freeSized(block, size); }
GUI::SmallObjAllocator& ZYMINTEGRATION_allocator() { return g_allocator; }

// --- Texts ---------------------------------------------------------------------------------

bool ZYMINTEGRATION_localizedText(const char* text, char* out, std::size_t capacity) {
  if (!text || text[0] != '$' || !out || capacity == 0) return false;
  char* end = nullptr;
  // strtol stops at the first character that is no digit: "$12" and "$12ab" both give id 12, while
  // "$ab" moves end nowhere and is refused, so the caller keeps the text as it is.
  const long id = std::strtol(text + 1, &end, 10);
  if (end == text + 1) return false;
  const char16_t* wide = GUI::Language::instance()->getWideText(static_cast<std::int32_t>(id));
  std::size_t used = 0;
  // A missing text (null) skips the loop and gives an empty string, still with true, because the
  // input was a text id.
  for (const char16_t* p = wide; p && *p; ++p) {
    char bytes[4];
    const std::size_t n = ZYMAUX_utf8(*p, bytes);
    // The 1 keeps room for the closing 0. With capacity 4, a character of 3 bytes fits (0 + 3 + 1
    // = 4) and the next one ends the loop.
    if (used + n + 1 > capacity) break;  // a whole character or none
    std::memcpy(out + used, bytes, n);
    used += n;
  }
  out[used] = 0;
  return true;
}

void* ZYMINTEGRATION_TextHook(const void* request, std::int32_t* lines) {
  if (!request) return nullptr;
  // Worked on as a copy, so the player's own request keeps its text pointer and rectangle however
  // often it is drawn.
  ZymTextRequest r = *static_cast<const ZymTextRequest*>(request);
  char localized[ZYMINTEGRATION_TEXT_BUFFER];
  // localized lives on this stack frame, so r.text is good only until this function returns.
  if (ZYMINTEGRATION_localizedText(r.text, localized, sizeof localized)) r.text = localized;
  // Both values move by the same 2 units, which shifts the rectangle without changing the distance
  // between them.
  r.rect[1] += 2.0f;
  r.rect[3] += 2.0f;
  // Checked after the lookup, so a text id with no text also ends here; lines is then left
  // unwritten.
  if (!r.text || !*r.text) return nullptr;
  return g.previousText ? g.previousText(&r, lines) : nullptr;
}

// --- Movies and sounds ---------------------------------------------------------------------

void GUI_loadPreloadedComponents() {
  calllog::record("GUI_loadPreloadedComponents");
  // The old block goes first, so a repeated call neither leaks it nor needs room for both at once.
  GUI_freePreloadedComponents();
  constexpr char kPath[] = "data/gui/preload.big";
  const std::int32_t size = FILE_exists(kPath) ? FILE_size(kPath, false) : 0;
  if (size > 0) {
    void* block = MEM_allocTagged("GUI::Preloaded Components", size, 128, 0, 0);
    // Only a complete read is kept. A short one frees the block and leaves nothing preloaded, and
    // movies then take the other paths in ZYMINTEGRATION_LoadMovieFile.
    if (block && FILE_loadat(kPath, block, size) == size) {
      g.preloaded = block;
      g.preloadedSize = size;
    } else if (block) {
      MEM_free(block);
    }
  }
  ZYMAUX_frameMilliseconds();
}

void GUI_freePreloadedComponents() {
  // Pointer and size are reset together, so a second call does nothing. Movies already served are
  // not affected, as they got their own copies.
  if (g.preloaded) MEM_free(g.preloaded);
  g.preloaded = nullptr;
  g.preloadedSize = 0;
}

void ZYMINTEGRATION_LoadMovieFile(const char* name, ZymMovie* movie) {
  if (!name || !movie) return;
  const char* folder = ZYMAUX_movieDirectory();
  char path[512];
  const int n = std::snprintf(path, sizeof path, "%s%s.big", folder ? folder : "", name);
  // base ends up behind the last slash of either kind: "a/b" gives "b", and a name without a slash
  // stays whole.
  const char* base = name;
  for (const char* p = name; *p; ++p)
    if (*p == '/' || *p == '\\') base = p + 1;
  const void* member = nullptr;
  std::uint32_t memberSize = 0;
  // snprintf returns the length it wanted, so n at or above the buffer size means a cut path,
  // which could name the wrong file; it is not looked up.
  if (g.preloaded && n > 0 && static_cast<std::size_t>(n) < sizeof path) {
    std::uint32_t offset = 0;
    if (BIG_findEntry(g.preloaded, static_cast<std::size_t>(g.preloadedSize), path, 0, &offset, &memberSize))
      member = static_cast<const std::uint8_t*>(g.preloaded) + offset;
  }
  // Not preloaded and not connected: the host layer's handler takes the request over. While
  // connected, the code goes on and reads the file within this call.
  if (!member && UIHOST_link(14) == 0) {
    if (g.previousRequest) g.previousRequest(name, movie);
    return;
  }
  // Served at once: from the preloaded archive (copied, so the record owns
  // what it frees) or read from disk now.
  void* data = nullptr;
  std::int32_t size = 0;
  if (member) {
    data = MEM_allocTagged("GUI::movie", static_cast<std::int32_t>(memberSize), 128, 0, 0);
    if (data) std::memcpy(data, member, memberSize);
    size = static_cast<std::int32_t>(memberSize);
  } else if (n > 0 && static_cast<std::size_t>(n) < sizeof path) {
    data = FILE_load(path, 0, false, &size);
  }
  void *image = nullptr, *constFile = nullptr;
  std::uint32_t imageSize = 0, constSize = 0;
  char error[256] = "";
  void* record = data && size > 0 ? ZYMAUX_openArchive(data, static_cast<std::uint32_t>(size), base, true, &image,
                                                       &imageSize, &constFile, &constSize, error, sizeof error)
                                  : nullptr;
  // With no bytes to open, ZYMAUX_openArchive was never called and the block is still owned here.
  if (!record && data && size <= 0) MEM_free(data);
  // Called on failure too, with a null image and record, so the movie gets its answer in each case
  // that was not passed on.
  ZYM_attachMovie(movie, record ? image : nullptr, imageSize, constFile, constSize, record);
}

namespace {
std::int32_t menuVolume() {
  std::int32_t v = CONFIG_getInt("OPTIONS/MENUSFXVOLUME");
  v = v < 0 ? 0 : (v > 100 ? 100 : v);
  // Maps 0 to 100 onto 0 to 127 in whole numbers: 50 gives 6350 / 100 = 63, and 100 gives 127. The
  // clamp above keeps odd config values inside that range.
  return v * 127 / 100;
}
}  // namespace

void ZYMINTEGRATION_PlaySound(void* sound) { ZYMAUX_playSound(sound, menuVolume()); }
void ZYMINTEGRATION_PlaySoundById(void* fileRecord, std::int32_t id) {
  ZYMAUX_playSoundById(fileRecord, id, menuVolume());
}

// --- Requests ------------------------------------------------------------------------------

namespace {

// The request log of a test run ("FE_REQUEST_LOG"): one line per call, opened
// on the first call after the key is set.
std::FILE* requestLog() {
  static std::FILE* log = nullptr;
  static bool tried = false;
  if (!tried && CONFIG_exists("FE_REQUEST_LOG")) {
    // Set before the open, so a path that cannot be opened is tried once and not on every request.
    tried = true;
    const char* path = CONFIG_getString("FE_REQUEST_LOG");
    if (path && *path) log = std::fopen(path, "w");
  }
  return log;
}

// The request text with the value of every key named "password" written as
// "*": a log never holds one.
std::string maskPasswords(const char* text) {
  std::string out = text ? text : "";
  static const char kKey[] = "password=";
  const std::size_t keyLength = sizeof kKey - 1;
  for (std::size_t at = 0; at + keyLength <= out.size(); ++at) {
    // The key counts only at the start or right after '?' or '&', so "oldpassword=" is left alone.
    if (at > 0 && out[at - 1] != '?' && out[at - 1] != '&') continue;
    if (strncasecmp(out.c_str() + at, kKey, keyLength) != 0) continue;
    const std::size_t value = at + keyLength;
    std::size_t end = out.find('&', value);
    if (end == std::string::npos) end = out.size();
    // "user=a&password=bc&x=1" becomes "user=a&password=*&x=1". The value ends at the next '&' or
    // at the end of the text, and the search goes on for further keys.
    out.replace(value, end - value, "*");
  }
  return out;
}

void logCommand(const char* name, const char* argument) {
  std::FILE* log = requestLog();
  if (!log) return;
  const std::string masked = maskPasswords(argument);
  const char* a = masked.c_str();
  // An argument that already holds pairs is joined with '?', a plain value with '=': "x=1" gives
  // "command name?x=1" and "5" gives "command name=5".
  if (!*a)
    std::fprintf(log, "command %s\n", name ? name : "");
  else
    std::fprintf(log, std::strchr(a, '=') ? "command %s?%s\n" : "command %s=%s\n", name ? name : "", a);
  // Flushed line by line, so the log is complete up to the last request if the run ends abruptly.
  std::fflush(log);
}

void logData(const char* request, const System::KovaString& reply) {
  std::FILE* log = requestLog();
  if (!log) return;
  std::fprintf(log, "data %s => %s\n", maskPasswords(request).c_str(), reply.c_str());
  std::fflush(log);
}

}  // namespace

void ZYMINTEGRATION_GameCommand(const char* name, const char* argument) {
  logCommand(name, argument);
  GUI::gameCommand(name, argument);
}

void ZYMINTEGRATION_SetCommand(const char* member, const char* value) {
  logCommand(member, value);
  GUI::gameCommand(member, value);
}

char* ZYMINTEGRATION_GetData(const char* request) {
  System::KovaString reply;
  GUI::dataRequest(request, reply);
  logData(request, reply);
  // The reply is a local string, so the player gets its own copy.
  return playerCopy(reply.c_str(), reply.length());
}

char* ZYMINTEGRATION_LoadVariables(const char* address) {
  System::KovaString reply;
  GUI::dataRequest(address, reply);
  logData(address, reply);
  // Added after the logging, so the log shows the bare reply.
  reply.append(System::KovaString("&success=1"));
  return playerCopy(reply.c_str(), reply.length());
}

void ZYMINTEGRATION_controlRect(const float* box, float* rect) {
  const float* m = ZYMAUX_matrix();  // 4 x 4 rows: the player's 2D transform
  const float sx = SGR_isInitialised() ? SGR_getScreenWidth() / ZYMINTEGRATION_DESIGN_WIDTH : 1.0f;
  const float sy = SGR_isInitialised() ? SGR_getScreenHeight() / ZYMINTEGRATION_DESIGN_HEIGHT : 1.0f;
  // The box's corners in design units; the rectangle holds all four.
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  for (int corner = 0; corner < 4; ++corner) {
    // Bit 0 of the corner number picks left or right, bit 1 top or bottom, so 0 to 3 visit all
    // four. All are needed because a rotation can make any of them the outermost.
    const float bx = box[corner & 1 ? 2 : 0], by = box[corner & 2 ? 3 : 1];
    const float x = bx * m[0] + by * m[4] + m[12], y = bx * m[1] + by * m[5] + m[13];
    x0 = corner == 0 ? x : std::min(x0, x);
    y0 = corner == 0 ? y : std::min(y0, y);
    x1 = corner == 0 ? x : std::max(x1, x);
    y1 = corner == 0 ? y : std::max(y1, y);
  }
  // With an identity matrix and a 1280 x 960 screen, the box 107.5, 0, 747.5, 480 becomes 0, 0,
  // 1280, 960. Without a renderer the scale is 1 and only the shift remains.
  rect[0] = (x0 + ZYMINTEGRATION_DESIGN_X) * sx;
  rect[1] = y0 * sy;
  rect[2] = (x1 + ZYMINTEGRATION_DESIGN_X) * sx;
  rect[3] = y1 * sy;
}

void ZYMINTEGRATION_CustomControl(const char* type, const char*, void* geometry) {
  float box[4] = {0, 0, 0, 0};
  // box starts as zeros, then takes the shape's bounds; the transform used below is the player's
  // current one, so this has to run during the callback.
  ZYMAUX_shapeBounds(geometry, box);
  float rect[4];
  ZYMINTEGRATION_controlRect(box, rect);
  if (std::FILE* log = requestLog()) {
    std::fprintf(log, "3d %s %g %g %g %g\n", type ? type : "", rect[0], rect[1], rect[2], rect[3]);
    std::fflush(log);
  }
  GUI::customControl(type, rect[0], rect[1], rect[2], rect[3]);
}
