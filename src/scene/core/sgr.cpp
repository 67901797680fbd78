/*
 * Runs the display device, frames, viewports, projection, pictures and immediate drawing on top of
 * the VEXL library, with its state in file-level globals. Setters store settings that SGR_init
 * turns into a display with two viewports; a later mode change goes through the same settle, size
 * and reset steps. A frame runs from SGR_beginFrame to SGR_endFrame, which takes pictures and
 * screen grabs before it presents and then updates the frame timer. Immediate drawing collects
 * texture, blend, matrix and colour in one block, which SGR_beginPrims hands to a coloured or a
 * textured batch, SGR_vertex fills and SGR_endPrims flushes.
 */
#include "scene/core/sgr.h"

#include <png.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "gfx/batch.h"
#include "gfx/device.h"
#include "gfx/deviceinfo.h"
#include "gfx/display.h"
#include "gfx/font.h"
#include "gfx/geoprimstate.h"
#include "gfx/shape.h"
#include "gfx/library.h"
#include "gfx/tar.h"
#include "gfx/viewport.h"
#include "platform/calllog.h"
#include "platform/memory.h"
#include "port/cpu.h"
#include "port/recdevice.h"
#include "scene/core/sgr_internal.h"
#include "scene/core/sgrtex.h"

namespace gfx = port::gfx;

namespace {

constexpr float kPi = 3.14159265358979f;

// --- Display settings and capability flags ---

SgrDeviceInfo g_device = {0, false, false, false, true, false, true, false};
// The leading 0 is the available mark, which SGR_probeDevice sets for the modes the adapter lists.
// The same five sizes come first at 16 and then at 32 bits.
SgrDisplayMode g_modes[SGR_DISPLAY_MODES] = {
    {0, 640, 480, 16},  {0, 800, 600, 16},  {0, 1024, 768, 16},  {0, 1280, 1024, 16},  {0, 1600, 1200, 16},
    {0, 640, 480, 32},  {0, 800, 600, 32},  {0, 1024, 768, 32},  {0, 1280, 1024, 32},  {0, 1600, 1200, 32},
};
SgrSettings g_settings = {};
// Order: width, height, colour depth, back-buffer depth, depth bits, windowed. applyDeviceSettings
// writes the accepted colour and depth bits back here, so these can differ from the ones asked
// for.
SgrVideoMode g_mode = {640.0f, 480.0f, 16, 16, 16, 0};
const SgrAdapterRow* g_adapterRows = nullptr;
int g_adapterRowCount = 0;
bool g_headless = false;
// Entry 0 is what the adapter's shaders permit; entry 1 is the answer SGR_irradianceAllowed gives
// after the directional-lights-only switch has been applied to it.
bool g_irradiance[2] = {false, false};
bool g_stencilShadows = false;
bool g_hardwareLighting = true;
std::int32_t g_stencilBits = 0;
std::int32_t g_displayType = 0;
// Set when new device settings are stored and cleared when InitDevice succeeds. While it is set,
// SGR_setDisplayMode goes ahead even for an unchanged mode, so a failed reset can be tried again.
bool g_pendingReset = false;
SgrLostCallback g_lostCallback = nullptr;
char g_adapterName[512] = "";

// --- Renderer state ---

bool g_initialised = false;
bool g_frameOpen = false;
bool g_stats = false;
std::unique_ptr<VEXL::Library> g_library;
VEXL::Display* g_display = nullptr;
constexpr int kViewports = 2;
VEXL::ViewPort* g_viewports[kViewports] = {};
int g_viewportCount = 0;
// 3 lies outside the two viewport slots, so currentViewport gives null and the first
// SGR_selectViewport(0) is not skipped as a change to the same viewport.
int g_current = 3;  // none yet
// Counts the frames closed by SGR_endFrame; the three blank presents of a device reset are not
// counted.
std::uint32_t g_presented = 0;
SgrShotNotes g_shotNotes[12] = {};  // the listed sources, in the order they were added

// Projection.
int g_projectionMode = 2;  // 1 orthographic, 2 perspective
// g_fov keeps the horizontal angle in degrees as the caller gave it. The widescreen widening is
// worked out afresh from it, so repeated updates do not widen it further.
float g_fov = 22.5f, g_near = 20.0f, g_far = 17500.0f;
bool g_widescreen = false;
float g_aspect = 1.3333334f;
// A copy of the perspective matrix for SGR_projectToScreen and the matrix getters; the viewport is
// given angle, aspect and planes instead. Switching to orthographic drawing leaves it as it was.
VEXL::Matrix4 g_projection = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
// Kept through orthographic drawing, so that SGR_updateProjection can put the 3D view back
// afterwards.
VEXL::Matrix4 g_view = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
// 320 over the tangent of half the field of view: at 22.5 degrees this is 320 / 0.1989, about
// 1609.
float g_focalScale = 320.0f / std::tan(22.5f * kPi / 360.0f);
// Index 0 holds the horizontal half angle's value and index 1 the vertical one's, refreshed when a
// perspective projection is applied.
float g_sideTangent[2] = {}, g_sideCosine[2] = {};

// Frame timer.
std::uint64_t g_ticksPerSecond = 1000000000u;
std::uint64_t g_lastStamp = 0;
double g_frameTime = 0.0, g_totalTime = 0.0, g_fps = 0.0;

// Immediate drawing.
// Texture records hold their own 32-bit address, so the cache's records lie
// in one block of the platform heap (below 4 GB) and never move: an entry
// names its record by slot.
struct CacheEntry {
  // The shape's address is the lookup key. A shape must go through SGR_forgetTexture before it is
  // freed, or a new shape at the same address would be drawn with the old texture.
  void* shape;
  int slot;
};
// The setters change this block at any time, but a batch sees the state, matrix and texture as
// they stand at SGR_beginPrims. Colour and texture coordinates are read at each vertex.
struct Immediate {
  VEXL::GeoPrimState state;
  VEXL::ImmediateBatch coloured;
  VEXL::ImmediateBatch textured;
  VEXL::TAR* texture = nullptr;
  CacheEntry cache[SGR_TEXTURE_CACHE] = {};
  std::uint8_t* records = nullptr;  // SGR_TEXTURE_CACHE records in the platform heap
  int cacheCount = 0;
  std::uint32_t colour = 0xFFFFFFFFu;
  float uv[4] = {0, 0, 0, 1};
  VEXL::Matrix4 matrix = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
  int address = 0;  // 0 clamp, 1 wrap, 2 mirror
  int filter = 1;   // 0 point, 1 linear, 2 anisotropic
  bool inBatch = false;
  // Fixed for the whole batch at SGR_beginPrims, so changing the texture between vertices cannot
  // send half of them to the other batch.
  bool batchTextured = false;
  // True when both batches were initialised. Until then SGR_vertex adds nothing and SGR_endPrims
  // flushes nothing.
  bool made = false;
};
// Made on first use and never deleted, so the setters work before SGR_init and no destructor runs
// on it at program exit.
Immediate& immediate() {
  static Immediate* block = new Immediate;
  return *block;
}

// Puts the drawing switches back to their start values but leaves the batches, the texture cache
// and the texture coordinates alone. It clears the texture pointer without releasing the cached
// record.
void resetImmediateState(Immediate& im) {
  im.state = VEXL::GeoPrimState();
  im.state.SetShading(1);
  im.state.SetAlphaBlendMode(1);
  im.state.SetDepthTestMethod(gfx::CMP_LESSEQUAL);
  im.state.SetTextureEnable(0);
  im.state.SetTransparencyMethod(1);
  im.colour = 0xFFFFFFFFu;
  im.matrix.SetIdentity();
  im.address = 0;
  im.filter = 1;
  im.texture = nullptr;
  im.inBatch = false;
}

// Words 0 to 2 are the red, green and blue values as integers; words 3 to 5 hold the bits of three
// floats: start, end and density.
std::uint32_t g_fog[7] = {};
float g_effect[6] = {0.0f, 0.0f, 500.0f, 1.0f, 3500.0f, 1.0f};

// Pictures.
struct ShotRange {
  // Both ends are included and the step counts from first. A single number is stored as first
  // equal to last with step 1.
  std::int32_t first, last, step;
};
std::vector<ShotRange> g_shots;
std::vector<ShotRange> g_feShots;
std::string g_shotPattern = "shot_%05d.png";
// Set before a frame opens; SGR_beginFrame moves it into g_shotFrame and zeroes it, so one call
// numbers one frame.
std::int32_t g_nextShotFrame = 0;  // the number of the next frame opened
// 0 means the open frame has no number, and then no match picture is taken of it.
std::int32_t g_shotFrame = 0;      // the number of the open frame
std::int32_t g_feShotFrame = 0;    // its front-end frame number
std::int32_t g_nextFeShotFrame = 0;
// Single pictures asked for beside the lists, each of one numbered frame to a
// file of its own.
struct SingleShot {
  bool frontEnd;
  std::int32_t frame;
  std::string path;
};
std::vector<SingleShot> g_singleShots;

// --- Allocation callbacks ---

int g_allocNumber = 0;
// Names each block with a running number for the heap's records. With the counter at 4,
// "VEXL::Display" becomes "000004_VEXL::Display" and "Display" becomes "VEXL::000004_Display";
// longer tags are cut at 95 characters.
void* libraryAlloc(std::size_t size, const char* name) {
  char tag[96];
  const char* n = name ? name : "";
  std::snprintf(tag, sizeof tag, std::strncmp(n, "VEXL::", 6) == 0 ? "%06i_%s" : "VEXL::%06i_%s", g_allocNumber++, n);
  return MEM_alloc(tag, static_cast<std::int32_t>(size), 0);
}
void libraryFree(void* p, std::size_t) { MEM_free(p); }

// Has to run before the library object is made, so that what the library allocates and what it
// frees go through the same heap.
void installAllocation() {
  VEXL::SetAllocFunction(libraryAlloc);
  VEXL::SetFreeFunction(libraryFree);
}

gfx::Format displayFormatOf(std::int32_t bits) { return bits == 32 ? gfx::FMT_X8R8G8B8 : gfx::FMT_R5G6B5; }

// Without a display nothing is accepted, and SGR_chooseDepthFormat then keeps the colour and depth
// bits it was given, with no stencil.
bool displayAccepts(std::int32_t colourBits, std::int32_t depthBits, std::int32_t stencilBits) {
  return g_display && g_display->CheckDepthFormat(displayFormatOf(colourBits), static_cast<std::uint32_t>(depthBits),
                                                  static_cast<std::uint32_t>(stencilBits), false);
}

// The device settings of start-up and of every display-mode change.
void applyDeviceSettings() {
  // The choice is settled first because the display, the clear flags and applyTargetSize all work
  // from the bits it writes back to g_mode and g_stencilBits.
  SgrDepthChoice choice{g_mode.colourDepth, g_mode.depthBits, 0};
  choice = SGR_chooseDepthFormat(choice, g_stencilShadows, displayAccepts);
  g_mode.colourDepth = choice.colourBits;
  g_mode.depthBits = choice.depthBits;
  g_stencilBits = choice.stencilBits;
  if (g_display) {
    g_display->SetExternalWindow(reinterpret_cast<port::Window**>(&g_settings.window));
    // Windowed adds 1 and a window supplied by the host adds 2: a supplied window in windowed mode
    // gives 3, the library's own full-screen window gives 0.
    g_display->SetWindowMode(g_settings.window ? (g_mode.windowed ? 3 : 2) : (g_mode.windowed ? 1 : 0));
    g_display->SetDepthBits(static_cast<std::uint32_t>(g_mode.depthBits));
    g_display->SetStencilBits(static_cast<std::uint32_t>(g_stencilBits));
    g_display->SetWaitForVSync(g_settings.vsync != 0);
  }
  g_pendingReset = true;
  // The callback runs before the device is rebuilt, and also when there is no display yet, so it
  // can take in the new size but must not count on the new device.
  if (g_settings.resize)
    g_settings.resize(static_cast<std::int32_t>(g_mode.width), static_cast<std::int32_t>(g_mode.height));
}

// Call it after applyDeviceSettings, which may have changed the colour and depth bits passed on
// here.
void applyTargetSize() {
  if (!g_display) return;
  g_display->SetTargetSize(g_mode.width, g_mode.height);
  g_display->SetColourBits(static_cast<std::uint32_t>(g_mode.colourDepth));
  g_display->SetDepthBits(static_cast<std::uint32_t>(g_mode.depthBits));
}

VEXL::ViewPort* currentViewport() { return g_current >= 0 && g_current < g_viewportCount ? g_viewports[g_current] : nullptr; }

void beginViewport() {
  if (VEXL::ViewPort* v = currentViewport()) v->Begin();
}
void endViewport() {
  if (VEXL::ViewPort* v = currentViewport()) v->End();
}

// Reads the back buffer, so the caller must have ended the viewport first, as SGR_endFrame does.
// The frame number serves the error message alone; the file goes to path.
void writeShot(std::int32_t frame, const char* path) {
  if (!g_display) return;
  float w = 0, h = 0;
  g_display->GetTargetSize(&w, &h);
  const int width = static_cast<int>(w), height = static_cast<int>(h);
  if (width <= 0 || height <= 0) return;
  std::vector<std::uint8_t> block(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4u);
  if (!g_display->GrabBackBufferInto(block.data())) {
    SGR_print("SGR: frame %d cannot be read for \"%s\"\n", frame, path);
    return;
  }
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3u);
  // The back buffer is blue first with four bytes a pixel and the PNG wants red first with three:
  // the bytes 10, 20, 30, 255 become 30, 20, 10.
  for (std::size_t i = 0, o = 0; i < block.size(); i += 4, o += 3) {
    rgb[o] = block[i + 2];
    rgb[o + 1] = block[i + 1];
    rgb[o + 2] = block[i];
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGB;
  // The row stride of 0 tells libpng that the rows are packed without gaps. A failed write is
  // reported, and the notes below are still written.
  if (!png_image_write_to_file(&image, path, 0, rgb.data(), 0, nullptr))
    std::fprintf(stderr, "SGR: \"%s\" cannot be written: %s\n", path, image.message);
  png_image_free(&image);
  // Slots are filled from the front, so an empty first slot means there are no note sources and no
  // text file is made.
  if (!g_shotNotes[0]) return;
  std::string notes;
  for (SgrShotNotes source : g_shotNotes)
    if (source) notes += source();
  // The notes sit beside the picture under its full name: "shot_00012.png" gets
  // "shot_00012.png.txt".
  const std::string notesPath = std::string(path) + ".txt";
  if (std::FILE* f = std::fopen(notesPath.c_str(), "wb")) {
    std::fwrite(notes.data(), 1, notes.size(), f);
    std::fclose(f);
  }
}

}  // namespace

// --- Known adapters -------------------------------------------------------------------------------

void SGR_matchAdapter(const char* description, const SgrAdapterRow* rows, int count, SgrDeviceInfo* info) {
  // A row matches when each comma-separated piece of its text occurs somewhere in the description,
  // in any order: "alpha,200" matches "Alpha Pro 200" but not "Alpha 100". The description is
  // lower-cased and the row is not, so rows must be written in lower case, without spaces after
  // the commas unless these are part of the piece.
  std::string lower = description ? description : "";
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (int r = 0; r < count; ++r) {
    const std::string text = rows[r].text ? rows[r].text : "";
    // A row with empty or null text matches no adapter instead of matching them all.
    bool all = !text.empty();
    // The test is <= so that a comma at the very end yields one more, empty piece, which fails the
    // row: for "alpha," the second pass starts at 6, the length of the text.
    for (std::size_t start = 0; all && start <= text.size();) {
      std::size_t comma = text.find(',', start);
      if (comma == std::string::npos) comma = text.size();
      const std::string piece = text.substr(start, comma - start);
      if (piece.empty() || lower.find(piece) == std::string::npos) all = false;
      start = comma + 1;
    }
    if (!all) continue;
    // The loop goes on after a match, so the flags of several matching rows add up. A row can set
    // a restriction but not lift one that an earlier row set.
    if (rows[r].flags[0]) info->vsync = false;
    if (rows[r].flags[1]) info->lowEnd = true;
    if (rows[r].flags[2]) info->playerShadows = false;
    if (rows[r].flags[3]) info->halfSizeTexturesAdvised = true;
  }
}

void SGR_setAdapterTable(const SgrAdapterRow* rows, int count) {
  g_adapterRows = rows;
  // A null table gets the count 0, so SGR_matchAdapter does not read through it. The rows are not
  // copied and must outlive the probe.
  g_adapterRowCount = rows ? count : 0;
}

void SGR_setHeadless(bool headless) { g_headless = headless; }
bool SGR_isHeadless() { return g_headless; }

SgrDeviceInfo& SGR_deviceInfo() { return g_device; }
SgrDisplayMode* SGR_displayModes() { return g_modes; }

// Returns the first colour, depth and stencil triple that passes the test, best first. With
// stencil shadows, 16-bit colour with a stencil comes before 32-bit colour without one. Example:
// 32-bit colour and stencil shadows on a card that takes just 32/16/0 fail four tests and end at
// {32, 16, 0}.
SgrDepthChoice SGR_chooseDepthFormat(SgrDepthChoice current, bool stencilShadows, SgrDepthTest accepts) {
  const bool want32 = current.colourBits == 32;
  if (stencilShadows) {
    if (want32 && accepts(32, 24, 8)) return {32, 24, 8};
    if (accepts(16, 24, 8)) return {16, 24, 8};
    if (accepts(16, 15, 1)) return {16, 15, 1};
  }
  if (want32) {
    if (accepts(32, 32, 0)) return {32, 32, 0};
    if (accepts(32, 16, 0)) return {32, 16, 0};
  }
  // These two are reached for 32-bit requests as well, as a last resort at 16-bit colour.
  if (accepts(16, 32, 0)) return {16, 32, 0};
  if (accepts(16, 16, 0)) return {16, 16, 0};
  // Nothing was accepted: the colour and depth bits stay as asked for, and the stencil is dropped
  // so that no stencil clear is requested later.
  current.stencilBits = 0;
  return current;
}

// --- Probe, start-up and shut-down ---------------------------------------------------------------------

void SGR_probeDevice() {
  // Starts the library for a moment, copies what the adapter reports into the globals and shuts
  // the library down again, so it belongs before SGR_init. When the library does not start, or the
  // device record is not valid, g_device keeps the defaults set below.
  calllog::record("SGR_probeDevice");
  installAllocation();
  // The headless run asks the recording back-end: it answers the same profile
  // and makes nothing on the game's window.
  VEXL::DriverFactory saved = VEXL::GetDriverFactory();
  if (g_headless) VEXL::SetDriverFactory(gfx::createRecordingDriver);
  auto library = std::make_unique<VEXL::Library>();
  library->PreferWindowedCaps(g_settings.windowed != 0);
  const bool up = VEXL::Initialize();
  VEXL::DeviceInfo* info = up ? VEXL::GetDevice() : nullptr;
  g_device = {0, false, false, false, true, false, true, false};
  if (info && info->valid != 0) {
    g_device.usable = info->caps.DeviceType != gfx::DEVTYPE_SW;
    std::snprintf(g_adapterName, sizeof g_adapterName, "%s", info->description);
    for (char* c = g_adapterName; *c; ++c) *c = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    SGR_matchAdapter(g_adapterName, g_adapterRows, g_adapterRowCount, &g_device);
    const std::uint32_t lights = info->caps.MaxActiveLights;
    // A count with all bits set is treated like zero, so such an adapter gets no hardware
    // lighting.
    g_device.noHardwareLights = lights == 0 || lights == 0xFFFFFFFFu;
    SGR_setHardwareLighting(g_device.noHardwareLights ? 0 : 1);
    // The low 16 bits are tested on their own, so a version word with nothing but its high half
    // set counts as no shaders. Both shader kinds must be present.
    const bool shaders = (info->caps.VertexShaderVersion & 0xFFFFu) != 0 && (info->caps.PixelShaderVersion & 0xFFFFu) != 0;
    // This overwrites both entries, so SGR_setDirectionalLightsOnly has to be called after the
    // probe for its choice to hold.
    g_irradiance[0] = g_irradiance[1] = shaders;
    g_device.shaders = shaders;
    // Stencil shadows are assumed here; SGR_chooseDepthFormat later finds out whether the display
    // has a format with a stencil, and g_stencilBits holds the result.
    g_stencilShadows = true;
    // If the adapter's candidate list lacks the 32-bit format with alpha, the texture code is told
    // to do without 32-bit textures.
    bool argb32 = false;
    for (std::uint32_t i = 0; i < VEXL::kCandidateTextureFormats; ++i)
      if (info->textureFormats[i] == gfx::FMT_A8R8G8B8) argb32 = true;
    SGRTEX_setDecodeDxt(1);
    SGRTEX_setNo32Bit(argb32 ? 0 : 1);
    // The marks of an earlier probe are cleared first. After that a mode becomes available when
    // width, height and pixel format all equal an entry the adapter lists.
    for (SgrDisplayMode& m : g_modes) m.available = 0;
    for (std::uint32_t i = 0; i < VEXL::kMaxDisplayModes && i < info->modeCount; ++i) {
      const VEXL::DeviceModeEntry& e = info->modes[i];
      if (!e.valid) continue;
      for (SgrDisplayMode& m : g_modes)
        if (static_cast<std::uint32_t>(m.width) == e.width && static_cast<std::uint32_t>(m.height) == e.height &&
            e.format == (m.bitsPerPixel == 16 ? gfx::FMT_R5G6B5 : gfx::FMT_X8R8G8B8))
          m.available = 1;
    }
    // Bytes to megabytes: 268435456 >> 20 is 256. A result of 0, which an amount below one
    // megabyte also gives, is replaced by 128.
    g_device.videoMemoryMB = static_cast<std::int32_t>(VEXL::GetVideoMemory() >> 20);
    if (g_device.videoMemoryMB == 0) g_device.videoMemoryMB = 128;
  }
  // The library is shut down while its object still exists, and the saved driver factory goes back
  // last, so that a later start does not use the recording back-end.
  if (up) VEXL::Shutdown();
  library.reset();
  if (g_headless) VEXL::SetDriverFactory(saved);
}

bool SGR_irradianceAllowed() { return g_irradiance[1]; }

void SGR_init() {
  // A second call does nothing, and a headless run has no renderer. Each early return below frees
  // the library and leaves g_initialised false, so the call can be repeated.
  if (g_initialised || g_headless) return;
  SGR_installLibraryPrint();
  installAllocation();
  g_library = std::make_unique<VEXL::Library>();
  g_library->SetVertexBufferSlots(10000);
  g_library->SetIndexBufferSlots(1000);
  // The preference is given before VEXL::Initialize, as in the probe, so that both starts ask for
  // capabilities in the same way.
  if (g_settings.windowed) g_library->PreferWindowedCaps(true);
  if (!VEXL::Initialize()) {
    SGR_print("SGR: the graphics library cannot start\n");
    g_library.reset();
    return;
  }
  g_display = g_library->CreateDisplay();
  if (!g_display) {
    VEXL::Shutdown();
    g_library.reset();
    return;
  }
  g_display->SetWindowName(g_settings.appName ? g_settings.appName : "kova");
  SGR_setDisplayType(0);
  // The order matters: the settings settle the depth format, the target size passes the settled
  // bits on, and the reset then makes the device from both.
  applyDeviceSettings();
  applyTargetSize();
  SGR_resetDevice();
  // A bad create result is fatal just when no device exists either; with a device in place
  // start-up goes on.
  if (g_display->GetCreateResult() != 1 && !VEXL::gpDevice) {
    SGR_print("SGR: the display cannot start\n");
    VEXL::Shutdown();
    g_library.reset();
    g_display = nullptr;
    return;
  }
  g_device.videoMemoryMB = static_cast<std::int32_t>(VEXL::GetVideoMemory() >> 20);
  if (g_device.videoMemoryMB == 0) g_device.videoMemoryMB = 128;
  g_viewportCount = 0;
  SGR_createViewport();
  SGR_createViewport();
  // Put back to "none" so that selecting viewport 0 is a real change, which also sets the target
  // size and projection.
  g_current = 3;
  SGR_selectViewport(0);
  FONT_setOps(FONT_rendererOps());
  SGR_initLights();
  SGR_registerMaterialConstants();
  SGR_initPoseBuffers();
  Immediate& im = immediate();
  // Batches and records are made once per start; if the batches fail, made stays false and the
  // vertex calls do nothing.
  if (!im.made) im.made = im.coloured.InitColoured() && im.textured.InitTextured();
  if (!im.records)
    im.records = static_cast<std::uint8_t*>(MEM_alloc("SGSM", SGR_TEXTURE_CACHE * VEXL::TAR::kRecordSize, 0));
  resetImmediateState(im);
  g_projectionMode = 2;
  // Needs the viewport selected above, because the aspect ratio is taken from its rectangle.
  SGR_setPerspective(g_fov, g_near, g_far);
  g_ticksPerSecond = port::performanceFrequency();
  // The stamp starts here so that the first frame's time does not reach back to the counter's
  // zero.
  g_lastStamp = port::performanceCount();
  g_initialised = true;
  SGR_textLogStartup();
  SGR_print("SGR: Initialized\n");
}

void SGR_shutdown() {
  if (!g_initialised) return;
  // An open frame is finished first, while the display and viewports it needs still exist.
  if (g_frameOpen) SGR_endFrame();
  SGR_freeScreenGrab();
  SGR_deleteObjects();  // flushes the texture cache too
  SGR_freePoseBuffers();
  Immediate& im = immediate();
  im.coloured.Destroy();
  im.textured.Destroy();
  im.made = false;
  // The records can go now because SGR_deleteObjects has released the textures they held. With the
  // pointer null, SGR_setTexture turns texturing off instead of touching the cache.
  if (im.records) MEM_free(im.records);
  im.records = nullptr;
  SGRTEX_freePool();
  SGR_textLogShutdown();
  FONT_setOps(nullptr);
  // The viewports belong to the display and are given back to it before VEXL::Shutdown.
  for (int i = 0; i < g_viewportCount; ++i)
    if (g_viewports[i]) g_display->DestroyViewPort(g_viewports[i]);
  g_viewportCount = 0;
  g_current = 3;
  VEXL::Shutdown();
  g_library.reset();
  g_display = nullptr;
  g_initialised = false;
}

bool SGR_isInitialised() { return g_initialised; }
bool SGR_isDeviceUp() { return g_initialised && g_display; }

void SGR_releaseDevice() {
  calllog::record("SGR_releaseDevice");
  SGR_shutdown();
}

void SGR_resetDevice() {
  if (!g_display) return;
  // On failure g_pendingReset stays set, and the next SGR_setDisplayMode tries again even with the
  // same values.
  if (g_display->InitDevice() != 1) {
    SGR_print("SGR: the device cannot be reset\n");
    return;
  }
  g_pendingReset = false;
  // Takes over the colour depth the device really has, which SGR_performScreenGrab later checks.
  g_mode.colourDepth = static_cast<std::int32_t>(g_display->GetColourBits());
  // During SGR_init there are no viewports yet, and they get their rectangle in
  // SGR_createViewport. On a later reset viewport 0 returns to the full screen with a black clear
  // colour.
  if (g_viewportCount > 0) {
    g_viewports[0]->SetRect(0, 0, g_mode.width, g_mode.height, 0, 1);
    g_viewports[0]->clearColour = 0xFF000000u;
  }
  // Three rounds of clear and present, so that a chain of up to three buffers shows black and not
  // old memory. The scene is closed before each present.
  for (int i = 0; i < 3; ++i) {
    if (VEXL::gpDevice) {
      VEXL::gpDevice->BeginScene();
      VEXL::gpDevice->Clear(0, nullptr, SGR_clearFlags(), 0xFF000000u, 1.0f, 0);
      VEXL::gpDevice->EndScene();
    }
    g_display->Present();
  }
}

void SGR_setVideoMode(const SgrVideoMode& mode) {
  calllog::record("SGR_setVideoMode");
  SGR_setDisplayMode(mode.width, mode.height, mode.colourDepth, mode.backBufferDepth, mode.depthBits, mode.windowed);
}

void SGR_setDisplayMode(float width, float height, std::int32_t colourBits, std::int32_t backBufferBits,
                        std::int32_t depthBits, std::int32_t windowed) {
  // Sizes below one pixel are ignored and the mode in force stays.
  if (width < 1.0f || height < 1.0f) return;
  const bool same = g_mode.width == width && g_mode.height == height && g_mode.colourDepth == colourBits &&
                    g_mode.backBufferDepth == backBufferBits && g_mode.depthBits == depthBits &&
                    g_mode.windowed == windowed;
  if (same && !g_pendingReset) return;
  g_mode = {width, height, colourBits, backBufferBits, depthBits, windowed};
  g_settings.windowed = windowed;
  // Before SGR_init the values are just stored, and start-up uses them.
  if (!g_display) return;
  // The device cannot be reset in the middle of a frame, so an open one is ended and presented.
  // Afterwards no frame is open and the caller has to begin a new one.
  if (g_frameOpen) SGR_endFrame();
  applyDeviceSettings();
  applyTargetSize();
  SGR_resetDevice();
  if (g_viewportCount > 0) g_viewports[0]->SetRect(0, 0, width, height, 0, 1);
  // The aspect ratio follows viewport 0's new rectangle, so the projection is worked out again
  // after the rectangle is set.
  SGR_updateProjection();
}

const SgrVideoMode& SGR_videoMode() { return g_mode; }

void SGR_setDisplayType(std::int32_t type) { g_displayType = type; }

void SGR_setVsync(std::int32_t on) {
  g_settings.vsync = on;
  if (g_display) g_display->SetWaitForVSync(on != 0);
}
void SGR_setWindow(void* window) { g_settings.window = window; }
void* SGR_getWindow() { return g_settings.window; }
void SGR_setResizeCallback(SgrResizeCallback callback) { g_settings.resize = callback; }
void SGR_setWindowed(std::int32_t windowed) { g_settings.windowed = windowed; }
// Irradiance needs both shaders and this switch off. Entry 0 is left alone, so turning the switch
// off again brings back what the adapter permits.
void SGR_setDirectionalLightsOnly(std::int32_t on) {
  g_settings.directionalLightsOnly = on;
  g_irradiance[1] = on == 0 && g_irradiance[0];
}
void SGR_setBakedLighting(std::int32_t on) { g_settings.bakedLighting = on; }
std::int32_t SGR_getBakedLighting() { return g_settings.bakedLighting; }
void SGR_setHardwareLighting(std::int32_t on) { g_hardwareLighting = on != 0; }
void SGR_setAppName(const char* name) { g_settings.appName = name; }
void SGR_setHalfSizeTextures(std::int32_t on) {
  g_settings.halfSizeTextures = on;
  SGRTEX_setHalfSize(on);
}
void SGR_setMenuMode(std::int32_t menu) { g_settings.menuMode = menu; }
void SGR_setServiceFunction(SgrServiceFunction function) { g_settings.service = function; }
void SGR_setTextureBudget(std::int32_t bytes) { g_settings.textureBudget = bytes; }
void SGR_setDeviceLostCallback(SgrLostCallback callback) { g_lostCallback = callback; }
std::int32_t SGR_stencilBits() { return g_stencilBits; }
std::int32_t SGR_depthBits() { return g_mode.depthBits; }
std::int32_t SGR_colourBits() { return g_mode.colourDepth; }
// Bits 1 and 2 clear colour and depth, bit 4 the stencil: 3 without a stencil buffer, 7 with one.
std::uint32_t SGR_clearFlags() { return g_stencilBits ? 7u : 3u; }
float SGR_getScreenWidth() { return g_mode.width > 0 ? g_mode.width : 640.0f; }
float SGR_getScreenHeight() { return g_mode.height > 0 ? g_mode.height : 480.0f; }
const SgrSettings& SGR_settings() { return g_settings; }

// --- Frames ---------------------------------------------------------------------------------------------

void SGR_beginFrame(std::int32_t clear) {
  // A second begin without an end is ignored, so begin and end calls do not nest.
  if (g_frameOpen || !g_initialised) return;
  g_display->PumpMessages();
  // A grab asked for between frames is done before the clear below, while the back buffer has not
  // yet been drawn over.
  SGR_performScreenGrab();
  beginViewport();
  if (clear != 0) {
    if (VEXL::ViewPort* v = currentViewport()) v->Clear(SGR_clearFlags());
  }
  // The numbers are moved and zeroed, so a frame that is not numbered again takes no picture.
  g_shotFrame = g_nextShotFrame;
  g_nextShotFrame = 0;
  g_feShotFrame = g_nextFeShotFrame;
  g_nextFeShotFrame = 0;
  g_frameOpen = true;
}

void SGR_endFrame() {
  if (!g_frameOpen) return;
  // The safe frame, the statistics and the text log are drawn before the pictures are taken, so
  // they show up in them.
  SGR_drawSafeFrame();
  if (g_stats) SGR_drawFps();
  SGR_flushTextLog();
  const bool matchShot = g_shotFrame > 0 && SGR_isShotFrame(g_shotFrame);
  const bool listed = matchShot || (g_feShotFrame > 0 && SGR_isFrontEndShotFrame(g_feShotFrame));
  // A single picture belongs to the open frame when its number equals the front-end or the match
  // number, depending on its kind. Numbers of 0 do not match.
  const auto single = [](const SingleShot& s) {
    return s.frame > 0 && s.frame == (s.frontEnd ? g_feShotFrame : g_shotFrame);
  };
  const bool singles = std::any_of(g_singleShots.begin(), g_singleShots.end(), single);
  if (listed || singles) {
    // The viewport is closed while the back buffer is read and opened again afterwards, so that
    // the endViewport further down has its partner.
    endViewport();
    if (listed) {
      // A frame on both lists gives one picture, under its match number.
      const std::int32_t frame = matchShot ? g_shotFrame : g_feShotFrame;
      char path[1024];
      SGR_shotPath(frame, path, sizeof path);
      writeShot(frame, path);
    }
    for (auto s = g_singleShots.begin(); s != g_singleShots.end();) {
      if (!single(*s)) {
        ++s;
        continue;
      }
      writeShot(s->frame, s->path.c_str());
      // The entry goes once its picture was tried, even if the file could not be written. erase
      // returns the next entry, so the loop must not step on as well.
      s = g_singleShots.erase(s);
    }
    beginViewport();
  }
  g_shotFrame = 0;
  g_feShotFrame = 0;
  endViewport();
  // A grab asked for during this frame is done here: drawing is finished, and the back buffer's
  // contents can no longer be relied on after Present.
  SGR_performScreenGrab();
  g_display->Present();
  ++g_presented;
  const std::uint64_t now = port::performanceCount();
  const double previous = g_frameTime;
  // The time runs from one present to the next, so it includes the game's work between frames.
  g_frameTime = SGR_frameSeconds(g_lastStamp, now, g_ticksPerSecond);
  g_lastStamp = now;
  g_totalTime += g_frameTime;
  // The rate comes from the frame before this one: a previous time of 0.02 seconds gives 50. A
  // time of 0 leaves the old rate and avoids the division.
  if (previous > 0.0) g_fps = 1.0 / previous;
  g_frameOpen = false;
}

bool SGR_isFrameOpen() { return g_frameOpen; }

// --- Back-buffer grab ----------------------------------------------------------------------------------------

namespace {
// pending is a request not yet carried out; valid says the shape holds a finished picture.
// SGR_useGrabTexture and SGR_grabShape hand the shape out just while valid is true.
struct ScreenGrab {
  bool pending = false, valid = false;
  std::int32_t width = 0, height = 0, bits = 0;
  void* shape = nullptr;  // made once per size and bits
};
ScreenGrab g_grab;

// A power of two has a single bit set, which v - 1 clears: 256 & 255 is 0, while 384 & 383 is 256
// and fails.
bool powerOfTwo(std::int32_t v) { return v > 0 && (v & (v - 1)) == 0; }
}  // namespace

void SGR_requestScreenGrab(std::int32_t width, std::int32_t height, std::int32_t bits) {
  // The shape is kept when size and depth are unchanged and its pixels are written over; a
  // different request frees it here, and the grab makes a new one.
  if (g_grab.shape && (width != g_grab.width || height != g_grab.height || bits != g_grab.bits)) SGR_freeScreenGrab();
  g_grab.pending = true;
  g_grab.width = width;
  g_grab.height = height;
  g_grab.bits = bits;
}

void SGR_performScreenGrab() {
  if (!g_grab.pending || !g_display) return;
  // Cleared before the checks, so a request that cannot be met is dropped and not tried again each
  // frame. valid turns true again at the very end.
  g_grab.pending = false;
  g_grab.valid = false;
  // The cached texture was made from the old pixels; forgetting it makes the next SGR_setTexture
  // build one from the new picture.
  if (g_grab.shape) SGR_forgetTexture(g_grab.shape);
  if (!powerOfTwo(g_grab.width) || !powerOfTwo(g_grab.height) || g_grab.width > 4096 || g_grab.height > 4096) return;
  float w = 0, h = 0;
  g_display->GetTargetSize(&w, &h);
  const int sw = static_cast<int>(w), sh = static_cast<int>(h);
  // The copy below takes four bytes for each screen pixel, so other colour depths are refused.
  if (sw <= 0 || sh <= 0 || SGR_colourBits() != 32) return;
  // The back buffer arrives as rows from the top, four bytes a pixel (blue first).
  const std::size_t bytes = static_cast<std::size_t>(sw) * static_cast<std::size_t>(sh) * 4u;
  auto* copy = static_cast<std::uint8_t*>(MEM_alloc("Screen grab", static_cast<std::int32_t>(bytes), 0));
  if (!copy) {
    SGR_print("Can't allocate space for back buffer shape in screen grab\n");
    return;
  }
  const bool read = g_display->GrabBackBufferInto(copy);
  const bool wide = g_grab.bits == 32;
  if (read && !g_grab.shape) g_grab.shape = SHAPE_create(g_grab.width, g_grab.height, wide ? 32 : 1555, 0, 0, 0, 0, 64);
  // Two failures share this exit: a back buffer that cannot be read and a shape that cannot be
  // made. The message is for the second, and the copy is freed in both.
  if (!read || !g_grab.shape) {
    if (read) SGR_print("Can't allocate space for back buffer shape in screen grab\n");
    MEM_free(copy);
    return;
  }
  // Point sampling at the centre of each target pixel, alpha forced opaque.
  auto* out = static_cast<std::uint8_t*>(g_grab.shape) + SHAPE_HEADER_SIZE;
  for (int y = 0; y < g_grab.height; ++y) {
    // Doubling keeps the half pixel in whole numbers. From 768 rows to 256, row 0 reads row 1 (768
    // / 512) and row 255 reads row 766, so the result stays below the screen height. The long long
    // type keeps the product from overflowing.
    const int sy = static_cast<int>((static_cast<long long>(y) * 2 + 1) * sh / (2LL * g_grab.height));
    for (int x = 0; x < g_grab.width; ++x) {
      const int sx = static_cast<int>((static_cast<long long>(x) * 2 + 1) * sw / (2LL * g_grab.width));
      const std::uint8_t* p = copy + (static_cast<std::size_t>(sy) * static_cast<std::size_t>(sw) + static_cast<std::size_t>(sx)) * 4u;
      const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(g_grab.width) + static_cast<std::size_t>(x);
      if (wide) {
        const std::uint32_t argb = 0xFF000000u | static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[1]) << 8 | p[0];
        // Written a byte at a time, lowest first, so the order in the shape is blue, green, red,
        // alpha whatever the processor's byte order.
        for (int k = 0; k < 4; ++k) out[at * 4 + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(argb >> (8 * k));
      } else {
        // Five bits a colour with the top bit as opaque alpha. Blue 255, green 128 and red 8 give
        // 0x8000 + 0x001F + 0x0200 + 0x0400 = 0x861F.
        const std::uint16_t v = static_cast<std::uint16_t>(0x8000u | (p[2] >> 3) << 10 | (p[1] >> 3) << 5 | p[0] >> 3);
        out[at * 2] = static_cast<std::uint8_t>(v);
        out[at * 2 + 1] = static_cast<std::uint8_t>(v >> 8);
      }
    }
  }
  MEM_free(copy);
  g_grab.valid = true;
}

void SGR_useGrabTexture() { SGR_setTexture(g_grab.valid ? g_grab.shape : nullptr); }

void SGR_freeScreenGrab() {
  if (g_grab.shape) {
    // The cached texture is dropped before the shape is released, because the cache finds it by
    // the shape's address.
    SGR_forgetTexture(g_grab.shape);
    SHAPE_release(g_grab.shape);
  }
  g_grab.shape = nullptr;
  g_grab.valid = false;
  g_grab.pending = false;
}

const void* SGR_grabShape() { return g_grab.valid ? g_grab.shape : nullptr; }
std::uint32_t SGR_presentedFrames() { return g_presented; }
void SGR_showStats(std::int32_t on) { g_stats = on != 0; }
void SGR_drawFps() { SGR_drawTextf(SGR_getScreenWidth() - 155.0f, 30.0f, "fps:%.2f", g_fps); }

double SGR_frameSeconds(std::uint64_t previous, std::uint64_t now, std::uint64_t ticksPerSecond) {
  // A counter that ran backwards or a rate of 0 gives no time at all. Otherwise 16000000 ticks at
  // 1000000000 a second are 0.016 seconds.
  if (now < previous || ticksPerSecond == 0) return 0.0;
  return static_cast<double>(now - previous) / static_cast<double>(ticksPerSecond);
}

float SGR_getFrameTime() { return static_cast<float>(g_frameTime); }
float SGR_getFps() { return static_cast<float>(g_fps); }
void SGR_hostFrameHook() {}

// --- Pictures ---------------------------------------------------------------------------------------------

namespace {

// Reads a frame list into shots (emptied first); false with a message naming
// the key when it does not read.
bool readShotList(const char* key, const char* list, std::vector<ShotRange>* out) {
  // A list that does not read leaves no ranges behind: the old ones are gone and the new ones
  // collect in a local vector until the end. An empty or null list is valid and means no pictures.
  out->clear();
  if (!list || !*list) return true;
  std::vector<ShotRange> shots;
  const char* p = list;
  // Reads one number and moves p past it. It fails without a digit, and above 100000000, which
  // stops the value long before it could overflow.
  const auto number = [&p](std::int32_t* out) {
    if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    long v = 0;
    while (std::isdigit(static_cast<unsigned char>(*p))) {
      v = v * 10 + (*p++ - '0');
      if (v > 100000000) return false;
    }
    *out = static_cast<std::int32_t>(v);
    return true;
  };
  // One pass per comma-separated item. "5,10-20/5" gives {5, 5, 1} and {10, 20, 5}, which stand
  // for frames 5, 10, 15 and 20.
  for (;;) {
    ShotRange r{0, 0, 1};
    bool ok = number(&r.first);
    r.last = r.first;
    if (ok && *p == '-') {
      ++p;
      ok = number(&r.last);
      if (ok && *p == '/') {
        ++p;
        ok = number(&r.step);
      }
    }
    // Frame numbers start at 1 because 0 means "not numbered", and a step of 0 would make
    // inShotList divide by zero.
    if (!ok || r.first < 1 || r.last < r.first || r.step < 1) {
      std::fprintf(stderr, "SGR: %s \"%s\" does not read (numbers and <first>-<last>/<step>)\n", key, list);
      return false;
    }
    shots.push_back(r);
    if (*p == 0) break;
    // After an item there may be the end or a comma, nothing else. A comma at the end of the list
    // fails in the next pass, where no digit follows.
    if (*p++ != ',') {
      std::fprintf(stderr, "SGR: %s \"%s\" does not read (numbers and <first>-<last>/<step>)\n", key, list);
      return false;
    }
  }
  *out = shots;
  return true;
}

// The step counts from first: 10-21/5 covers 10, 15 and 20 but not 21.
bool inShotList(const std::vector<ShotRange>& shots, std::int32_t frame) {
  for (const ShotRange& r : shots)
    if (frame >= r.first && frame <= r.last && (frame - r.first) % r.step == 0) return true;
  return false;
}

}  // namespace

bool SGR_setScreenshotFrames(const char* list) { return readShotList("SCREENSHOT_FRAMES", list, &g_shots); }

bool SGR_setFrontEndScreenshotFrames(const char* list) {
  return readShotList("SCREENSHOT_FE_FRAMES", list, &g_feShots);
}

void SGR_setFrontEndShotFrame(std::int32_t frame) { g_nextFeShotFrame = frame; }

bool SGR_isFrontEndShotFrame(std::int32_t frame) { return inShotList(g_feShots, frame); }

void SGR_setScreenshotPath(const char* pattern) {
  g_shotPattern = pattern && *pattern ? pattern : "shot_%05d.png";
}

void SGR_addShotNotes(SgrShotNotes notes) {
  // A source already in the list is not added twice, and when the slots are all taken a new one is
  // left out. Filling from the front is what writeShot's test of slot 0 relies on.
  for (SgrShotNotes& slot : g_shotNotes) {
    if (slot == notes) return;
    if (!slot) {
      slot = notes;
      return;
    }
  }
}

void SGR_setShotFrame(std::int32_t frame) { g_nextShotFrame = frame; }

void SGR_addSingleShot(bool frontEnd, std::int32_t frame, const char* path) {
  if (frame < 1 || !path || !*path) return;
  g_singleShots.push_back({frontEnd, frame, path});
}

void SGR_clearSingleShots() { g_singleShots.clear(); }

bool SGR_isShotFrame(std::int32_t frame) { return inShotList(g_shots, frame); }

// Only the first "%d" (with an optional zero-padded width) takes the number;
// every other '%' is copied as it stands, so the pattern never drives a format.
void SGR_shotPath(std::int32_t frame, char* out, std::size_t size) {
  std::string path;
  bool used = false;
  const std::string& s = g_shotPattern;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (!used && s[i] == '%') {
      std::size_t j = i + 1;
      // The '0' is noted but not skipped; the digit loop reads it as a leading zero. For "%05d"
      // the width is 5, and frame 42 becomes "00042".
      bool zero = j < s.size() && s[j] == '0';
      int width = 0;
      while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j])) && width < 100) width = width * 10 + (s[j++] - '0');
      if (j < s.size() && s[j] == 'd') {
        char number[128];
        std::snprintf(number, sizeof number, zero ? "%0*d" : "%*d", width, frame);
        path += number;
        used = true;
        // Moves on to the 'd', which the loop's own step then passes. When no 'd' follows the
        // digits, the '%' is copied below and the digits after it are read again as plain text.
        i = j;
        continue;
      }
    }
    path += s[i];
  }
  std::snprintf(out, size, "%s", path.c_str());
}

// --- Viewports and matrices --------------------------------------------------------------------------------

std::int32_t SGR_createViewport() {
  // Returns the new viewport's index, or -1 when both slots are taken, the library makes none or
  // there is no display.
  if (!g_display || g_viewportCount >= kViewports) return -1;
  VEXL::ViewPort* v = g_display->CreateViewPort();
  if (!v) return -1;
  v->clearColour = 0xFF000000u;
  v->SetRect(0, 0, g_mode.width, g_mode.height, 0, 1);
  g_viewports[g_viewportCount] = v;
  return g_viewportCount++;
}

void SGR_selectViewport(std::int32_t index) {
  if (index == g_current || index < 0 || index >= g_viewportCount) return;
  // The old viewport must be ended while g_current still names it; after the change, endViewport
  // would act on the new one.
  if (g_frameOpen) endViewport();
  g_current = index;
  if (g_display) g_display->SetTargetSize(g_mode.width, g_mode.height);
  SGR_updateProjection();
  if (g_frameOpen) beginViewport();
}

std::int32_t SGR_currentViewport() { return g_current; }

void SGR_setDefaultViewport() {
  if (g_viewportCount > 0) g_viewports[0]->SetRect(0, 0, g_mode.width, g_mode.height, 0, 1);
}

void SGR_setViewportRect(std::int32_t index, float width, float height, float x, float y) {
  if (index < 0 || index >= g_viewportCount) return;
  // Sizes are held to at least 32 pixels, which also keeps the aspect ratio's divisor above zero.
  // Note that this call takes the size before the position, while SGR_getViewportRect gives the
  // position first.
  width = std::max(width, 32.0f);
  height = std::max(height, 32.0f);
  const bool current = index == g_current;
  if (current && g_frameOpen) endViewport();
  g_viewports[index]->SetRect(x, y, width, height, 0, 1);
  if (current) {
    if (g_display) g_display->SetTargetSize(g_mode.width, g_mode.height);
    SGR_updateProjection();
    if (g_frameOpen) beginViewport();
  }
}

void SGR_getViewportRect(std::int32_t index, float* x, float* y, float* width, float* height) {
  // A wrong index leaves the caller's values as they were, so they should be set beforehand.
  if (index < 0 || index >= g_viewportCount) return;
  float minZ = 0, maxZ = 0;
  g_viewports[index]->GetRect(x, y, width, height, &minZ, &maxZ);
}

void SGR_setClearColour(float r, float g, float b) {
  // Each share is held to 0..1 and rounded to a byte: 0.5 gives 127.5, which rounds to 128 (0x80).
  const auto byte = [](float v) { return static_cast<std::uint32_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
  if (VEXL::ViewPort* v = currentViewport()) v->clearColour = 0xFF000000u | byte(r) << 16 | byte(g) << 8 | byte(b);
}

void SGR_clearDepth() {
  if (VEXL::ViewPort* v = currentViewport()) v->Clear(2);
}

void SGR_setViewMatrix(const float* matrix) {
  // The matrix is stored in either mode but passed on in perspective mode alone; orthographic
  // drawing has its own view, and this one comes back with the next perspective update.
  std::memcpy(&g_view, matrix, sizeof g_view);
  if (g_projectionMode == 2)
    if (VEXL::ViewPort* v = currentViewport()) v->SetViewMatrix(g_view);
}

void SGR_getViewMatrix(float* out) { std::memcpy(out, &g_view, sizeof g_view); }

void SGR_setPerspective(float fieldOfView, float nearPlane, float farPlane) {
  g_fov = fieldOfView;
  g_near = nearPlane;
  g_far = farPlane;
  g_projectionMode = 2;
  float fov = fieldOfView;
  // Widens the angle by 4/3 at the tangent, the ratio of 16:9 to 4:3, so that the vertical view
  // stays the same: 22.5 degrees become about 29.7.
  if (g_widescreen) fov = 2.0f * std::atan(std::tan(fov * kPi / 180.0f / 2.0f) * 4.0f / 3.0f) * 180.0f / kPi;
  const float h = fov * kPi / 180.0f / 2.0f, a = SGR_getAspect();
  // The angle is horizontal, so the vertical extent is the horizontal one divided by the aspect
  // ratio.
  const float right = nearPlane * std::tan(h), left = -right, top = nearPlane * std::tan(h) / a, bottom = -top;
  g_projection = {};
  g_projection.m[0][0] = 2.0f * nearPlane / (right - left);
  g_projection.m[1][1] = 2.0f * nearPlane / (top - bottom);
  // Depth runs from -1 at the near plane to 1 at the far plane after the divide, with the view
  // looking along negative z. The planes must differ, as their difference is the divisor.
  g_projection.m[2][2] = -(farPlane + nearPlane) / (farPlane - nearPlane);
  g_projection.m[2][3] = -1.0f;
  g_projection.m[3][2] = -2.0f * farPlane * nearPlane / (farPlane - nearPlane);
  g_focalScale = 320.0f / std::tan(h);
  SGR_updateProjection();
}

float SGR_getFieldOfView() { return g_widescreen ? 2.0f * std::atan(std::tan(g_fov * kPi / 360.0f) * 4.0f / 3.0f) * 180.0f / kPi : g_fov; }
float SGR_getFocalScale() { return g_focalScale; }

void SGR_setOrtho(std::int32_t on) {
  const int mode = on ? 1 : 2;
  if (mode == g_projectionMode) return;
  g_projectionMode = mode;
  SGR_updateProjection();
}

void SGR_setWidescreen(std::int32_t on) {
  // This records the switch and the fallback aspect ratio. The matrix and focal scale follow at
  // the next SGR_setPerspective, which has to come after it.
  g_widescreen = on != 0;
  g_aspect = g_widescreen ? 1.7777778f : 1.3333334f;
}

float SGR_getAspect() {
  // The current viewport's shape decides; g_aspect serves when there is no viewport or its
  // rectangle is empty.
  if (VEXL::ViewPort* v = currentViewport()) {
    float x = 0, y = 0, w = 0, h = 0, a = 0, b = 0;
    v->GetRect(&x, &y, &w, &h, &a, &b);
    if (w > 0 && h > 0) return w / h;
  }
  return g_aspect;
}

void SGR_getProjectionMatrix(float* out) {
  // This is a warning alone, and the matrix is still copied. SGR_peekProjectionMatrix gives the
  // same values without it.
  if (!g_frameOpen) SGR_print("warning: attempting to read perspective matrix outside begin/end frame pair\n");
  std::memcpy(out, &g_projection, sizeof g_projection);
}

void SGR_peekProjectionMatrix(float* out) { std::memcpy(out, &g_projection, sizeof g_projection); }

// Linear fog over the eye distance, in 3D only: the start and end words are
// shares of the far plane's distance; an equal start and end (a range of
// nothing) is no fog.
static void applyFog() {
  if (!g_display) return;
  float start = 0.0f, end = 0.0f, density = 0.0f;
  // The words carry float bits, so they are copied and not converted.
  std::memcpy(&start, &g_fog[3], sizeof start);
  std::memcpy(&end, &g_fog[4], sizeof end);
  std::memcpy(&density, &g_fog[5], sizeof density);
  const bool on = g_projectionMode == 2 && std::isfinite(start) && std::isfinite(end) && start != end && g_far > 0.0f;
  // Shares become distances: a start of 0.5 with the far plane at 17500 begins the fog at 8750. A
  // changed far plane therefore moves the fog, which is why SGR_updateProjection applies it again.
  g_display->SetFog(on, gfx::FOG_NONE, gfx::FOG_LINEAR, start * g_far, end * g_far, density);
  // Values above 255 are capped so that they cannot spill into the neighbouring colour's bits.
  const auto byte = [](std::uint32_t v) { return v > 255u ? 255u : v; };
  g_display->SetFogColour(0xFF000000u | byte(g_fog[0]) << 16 | byte(g_fog[1]) << 8 | byte(g_fog[2]));
}

void SGR_updateProjection() {
  // Fog comes first because it depends on the projection mode and far plane but needs no viewport.
  applyFog();
  VEXL::ViewPort* v = currentViewport();
  if (!v) return;
  // In an open frame the viewport is closed around the change and opened again at the end.
  if (g_frameOpen) endViewport();
  const float h = SGR_getFieldOfView() * kPi / 360.0f;
  if (g_projectionMode == 1) {
    v->SetOrtho(-1000.0f, 1000.0f);
    VEXL::Matrix4 m;
    // The view is shifted by half a unit in x and y, which lines texels up with pixels where pixel
    // centres lie on whole coordinates.
    m.SetTranslation(-0.5f, -0.5f, 0.0f);
    v->SetViewMatrix(m);
  } else {
    // The library takes the horizontal field of view in degrees.
    v->SetPerspective(SGR_getFieldOfView(), SGR_getAspect(), g_near, g_far);
    v->SetViewMatrix(g_view);
    g_sideTangent[0] = std::tan(h);
    g_sideCosine[0] = std::cos(h);
    // The vertical half angle follows from the horizontal one: 11.25 degrees at 4:3 gives
    // atan(0.1989 / 1.3333), about 8.5 degrees.
    const float vertical = std::atan(std::tan(h) / SGR_getAspect());
    g_sideTangent[1] = std::tan(vertical);
    g_sideCosine[1] = std::cos(vertical);
  }
  if (g_frameOpen) beginViewport();
}

void SGR_projectToScreen(const float* points, float* out, std::int32_t count) {
  // Vectors are rows here, so the view comes first in the product. Each point takes three floats
  // in and gives four out.
  const VEXL::Matrix4 m = VEXL::Multiply(g_view, g_projection);
  // Into the current viewport's rectangle (the whole screen unless a smaller
  // viewport is drawn into).
  float x = 0.0f, y = 0.0f, width = SGR_getScreenWidth(), height = SGR_getScreenHeight();
  if (VEXL::ViewPort* v = currentViewport()) {
    float vx = 0, vy = 0, vw = 0, vh = 0, a = 0, b = 0;
    v->GetRect(&vx, &vy, &vw, &vh, &a, &b);
    if (vw > 0 && vh > 0) x = vx, y = vy, width = vw, height = vh;
  }
  for (std::int32_t i = 0; i < count; ++i) {
    const float in[4] = {points[3 * i], points[3 * i + 1], points[3 * i + 2], 1.0f};
    float p[4];
    m.TransformArray(in, p, 1);
    float* o = out + 4 * i;
    // The divide gives -1..1, which is mapped onto the rectangle: 0.5 in a viewport 640 wide at x
    // 0 gives 480. y is negated because screen rows count downwards.
    o[0] = x + (p[0] / p[3] + 1.0f) * width / 2.0f;
    o[1] = y + (-p[1] / p[3] + 1.0f) * height / 2.0f;
    // This depth is left undivided, unlike x and y.
    o[2] = p[2];
    o[3] = 1.0f;
  }
}

// --- Immediate drawing ------------------------------------------------------------------------------------------

static VEXL::TAR* cacheRecord(const CacheEntry& e) {
  // The address stays good while the entry holds its slot: entries move within the cache, records
  // do not. SGR_setTexture checks that the block exists before it comes here.
  return reinterpret_cast<VEXL::TAR*>(immediate().records + static_cast<std::size_t>(e.slot) * VEXL::TAR::kRecordSize);
}

void SGR_setTexture(void* shape) {
  Immediate& im = immediate();
  // A null shape is the way to draw untextured; the same happens before SGR_init has made the
  // record block.
  if (!shape || !im.records) {
    im.texture = nullptr;
    im.state.SetTextureEnable(0);
    return;
  }
  CacheEntry* found = nullptr;
  for (int i = 0; i < im.cacheCount && !found; ++i)
    if (im.cache[i].shape == shape) found = &im.cache[i];
  if (!found) {
    int slot = 0;
    if (im.cacheCount < SGR_TEXTURE_CACHE) {
      // Appended, in the record slot no other entry holds.
      bool used[SGR_TEXTURE_CACHE] = {};
      // After SGR_forgetTexture the slots no longer follow the order of the entries, so the free
      // one is searched for. One exists because there are fewer entries than slots.
      for (int i = 0; i < im.cacheCount; ++i) used[im.cache[i].slot] = true;
      while (used[slot]) ++slot;
      found = &im.cache[im.cacheCount++];
    } else {
      // Full: the last entry goes, the others move down one place, the new one is first.
      slot = im.cache[SGR_TEXTURE_CACHE - 1].slot;
      // What goes depends on position, not on use: a hit does not move its entry, so a shape in
      // the last place goes even if it was just drawn. Its record slot passes to the new entry.
      VEXL::TAR::Release(cacheRecord(im.cache[SGR_TEXTURE_CACHE - 1]));
      std::memmove(&im.cache[1], &im.cache[0], sizeof(CacheEntry) * (SGR_TEXTURE_CACHE - 1));
      found = &im.cache[0];
    }
    found->shape = shape;
    found->slot = slot;
    // The slot may still hold a released texture's data, so it is cleared before the new one is
    // made in it.
    std::memset(static_cast<void*>(cacheRecord(*found)), 0, VEXL::TAR::kRecordSize);
    // A record that made no texture shows the fallback shape.
    VEXL::TAR::CreateFromShapeShared(cacheRecord(*found), shape);
  }
  im.texture = cacheRecord(*found);
  im.state.SetTextureEnable(1);
}

void SGR_flushTextureCache() {
  calllog::record("SGR_flushTextureCache");
  Immediate& im = immediate();
  for (int i = 0; i < im.cacheCount; ++i) VEXL::TAR::Release(cacheRecord(im.cache[i]));
  im.cacheCount = 0;
  // The current texture pointed into a released record, so it is dropped and texturing is turned
  // off as well.
  im.texture = nullptr;
  im.state.SetTextureEnable(0);
}

// Call this before a shape is freed or after its pixels change; the next SGR_setTexture then
// builds its texture anew. A shape that is not cached is no error.
void SGR_forgetTexture(void* shape) {
  Immediate& im = immediate();
  for (int i = 0; i < im.cacheCount; ++i) {
    if (im.cache[i].shape != shape) continue;
    // If the shape is the current texture, drawing goes back to untextured, since the record is
    // about to be released.
    if (im.texture == cacheRecord(im.cache[i])) {
      im.texture = nullptr;
      im.state.SetTextureEnable(0);
    }
    VEXL::TAR::Release(cacheRecord(im.cache[i]));
    std::memmove(&im.cache[i], &im.cache[i + 1], sizeof(CacheEntry) * static_cast<std::size_t>(im.cacheCount - i - 1));
    --im.cacheCount;
    // The next entry has moved into place i, so the index steps back to look at it too.
    --i;
  }
}

std::int32_t SGR_textureCacheCount() { return immediate().cacheCount; }
void* SGR_textureCacheShape(std::int32_t index) {
  Immediate& im = immediate();
  return index >= 0 && index < im.cacheCount ? im.cache[index].shape : nullptr;
}

void SGR_setBlendMode(std::int32_t type) {
  // Types 0, 1 and 3 become the library's modes 1, 2 and 0; other types leave the mode as it is.
  const int mode = type == 0 ? 1 : type == 1 ? 2 : type == 3 ? 0 : -1;
  if (mode >= 0) immediate().state.SetAlphaBlendMode(mode);
}

void SGR_setDepthTest(std::int32_t on) {
  VEXL::GeoPrimState& s = immediate().state;
  // Turning the test off also stops depth writing, so such drawing leaves no trace in the depth
  // buffer. SGR_setDepthFunc changes the comparison alone.
  s.SetDepthTestMethod(on ? gfx::CMP_LESSEQUAL : gfx::CMP_ALWAYS);
  s.SetZWriteEnable(on ? 1 : 0);
  if (g_display && g_display->GetZWriteEnable() != (on ? 1 : 0)) g_display->SetZWriteEnable(on ? 1 : 0);
}

void SGR_setDepthFunc(std::int32_t on) { immediate().state.SetDepthTestMethod(on ? gfx::CMP_LESSEQUAL : gfx::CMP_ALWAYS); }
void SGR_setAlphaTest(std::int32_t on) { immediate().state.SetAlphaTestEnable(on ? 1 : 0); }
void SGR_setAlphaRef(std::int32_t value) { immediate().state.SetAlphaCompareValue(value); }

void SGR_setAlphaFunc(std::int32_t type) {
  static constexpr std::int32_t kCompare[8] = {gfx::CMP_NEVER, gfx::CMP_ALWAYS,       gfx::CMP_LESS,
                                               gfx::CMP_LESSEQUAL, gfx::CMP_EQUAL,     gfx::CMP_GREATEREQUAL,
                                               gfx::CMP_GREATER,   gfx::CMP_NOTEQUAL};
  // The table turns the caller's numbering into the library's. An unknown type becomes "never", so
  // no pixel passes while the alpha test is on.
  immediate().state.SetAlphaTestMethod(type >= 0 && type < 8 ? kCompare[type] : gfx::CMP_NEVER);
}

void SGR_setCullEnable(std::int32_t on) { immediate().state.SetCullEnable(on ? 1 : 0); }
void SGR_setCullDirection(std::int32_t direction) { immediate().state.SetCullDirection(direction); }
void SGR_setTextureAddress(std::int32_t type) {
  // Unknown types are ignored, because the value later indexes a table of three in SGR_beginPrims;
  // the filter is guarded for the same reason.
  if (type >= 0 && type <= 2) immediate().address = type;
}
void SGR_setTextureFilter(std::int32_t type) {
  if (type >= 0 && type <= 2) immediate().filter = type;
}
void SGR_setImmediateMatrix(const float* matrix) { std::memcpy(&immediate().matrix, matrix, sizeof(VEXL::Matrix4)); }
void SGR_setColour(std::uint32_t argb) { immediate().colour = argb; }
void SGR_setUV(float u, float v, float s, float t) {
  float* uv = immediate().uv;
  uv[0] = u;
  uv[1] = v;
  uv[2] = s;
  uv[3] = t;
}

void SGR_beginPrims(std::int32_t type) {
  Immediate& im = immediate();
  im.inBatch = true;
  if (type < 0 || type > 2 || !im.made) return;
  static constexpr std::uint32_t kPrim[3] = {gfx::PT_LINELIST, gfx::PT_TRIANGLELIST, gfx::PT_TRIANGLESTRIP};
  im.batchTextured = im.texture != nullptr;
  if (im.batchTextured) {
    static constexpr std::uint32_t kAddress[3] = {gfx::TADDRESS_CLAMP, gfx::TADDRESS_WRAP, gfx::TADDRESS_MIRROR};
    static constexpr std::int32_t kFilter[3] = {1, 2, 3};
    // Addressing and filter are written into the shared texture record at this point, so a change
    // made during a batch counts from the next SGR_beginPrims.
    im.texture->clampMode = kAddress[im.address];
    im.texture->addressU = im.texture->addressV = im.texture->addressW = kAddress[im.address];
    im.texture->filter = kFilter[im.filter];
    im.textured.SetState(im.state);
    im.textured.SetTexture(im.texture);
    im.textured.SetMatrix(im.matrix);
    im.textured.SetPrimTypeTextured(kPrim[type]);
  } else {
    im.coloured.SetState(im.state);
    im.coloured.SetMatrix(im.matrix);
    im.coloured.SetPrimTypeColoured(kPrim[type]);
  }
}

void SGR_vertex(const float* position) {
  Immediate& im = immediate();
  // Vertices outside a begin and end pair are dropped. Colour and texture coordinates must be set
  // before the vertex they belong to and hold for later ones until changed.
  if (!im.made || !im.inBatch) return;
  if (im.batchTextured)
    im.textured.AddVertexTextured(position[0], position[1], position[2], 1.0f, im.colour, im.uv[0], im.uv[1], 1.0f);
  else
    im.coloured.AddVertexColoured(position[0], position[1], position[2], 1.0f, im.colour);
}

void SGR_endPrims() {
  Immediate& im = immediate();
  if (im.made && im.inBatch) {
    if (im.batchTextured)
      im.textured.FlushTextured();
    else
      im.coloured.FlushColoured();
  }
  im.inBatch = false;
}

const void* SGR_immediateState() { return &immediate().state; }

// --- Switches -------------------------------------------------------------------------------------------------

void SGR_setFogParams(const std::uint32_t* parameters, std::int32_t copy) {
  // The caller's seven words are taken when hardware lighting is on and copy is set; otherwise the
  // stored ones stay. The fog is applied again either way.
  if (g_hardwareLighting && copy != 0 && parameters) std::memcpy(g_fog, parameters, sizeof g_fog);
  applyFog();
}

void SGR_clearFog() {
  // With start and end both 0 the range is empty, which applyFog takes as no fog.
  std::memset(g_fog, 0, sizeof g_fog);
  applyFog();
}
const std::uint32_t* SGR_getFogParams() { return g_fog; }

void SGR_setScreenEffectParam(std::int32_t index, float value) {
  if (index >= 0 && index < 6) g_effect[index] = value;
}
float SGR_getScreenEffectParam(std::int32_t index) { return index >= 0 && index < 6 ? g_effect[index] : 0.0f; }

namespace {
std::int32_t g_videoEnabled = 0;
}
void SGR_setVideoEnabled(std::int32_t on) { g_videoEnabled = on; }
std::int32_t SGR_getVideoEnabled() { return g_videoEnabled; }

VEXL::Display* SGR_display() { return g_display; }
VEXL::ViewPort* SGR_viewport(std::int32_t index) {
  return index >= 0 && index < g_viewportCount ? g_viewports[index] : nullptr;
}
