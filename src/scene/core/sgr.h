// The scene renderer: the thin layer between the scene code and the graphics
// library. It probes the device, opens the display on the game's window, and
// gives every drawing client the idempotent frame bracket, the viewports, the
// view and projection, immediate drawing for overlays (with a cache of 50
// textures), the on-screen text log and pictures of chosen frames written as
// PNG files.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string>

namespace VEXL {
class Display;
class Library;
class TAR;
class ViewPort;
struct Matrix4;
}  // namespace VEXL

// --- What the shell reads and hands over ---------------------------------------------------

// The device description the probe fills.
struct SgrDeviceInfo {
  std::int32_t videoMemoryMB;
  bool usable;
  bool shaders;                  // irradiance lighting allowed
  bool lowEnd;                   // limit the resolution and quality
  bool playerShadows;            // player shadows permitted
  bool halfSizeTexturesAdvised;  // half-size textures forced
  bool vsync;                    // vsync by default permitted
  bool noHardwareLights;         // baked lighting forced
};

// The renderer's display-mode table: 640x480 .. 1600x1200 at 16 bits (0-4),
// the same at 32 bits (5-9); all unavailable until the probe marks them.
struct SgrDisplayMode {
  std::uint8_t available;
  std::int32_t width;
  std::int32_t height;
  std::int32_t bitsPerPixel;
};
constexpr int SGR_DISPLAY_MODES = 10;
SgrDeviceInfo& SGR_deviceInfo();
SgrDisplayMode* SGR_displayModes();

// One row of the known-adapter table: comma-separated pieces that must all
// occur in the lower-cased adapter description, and the four flags it applies
// (each only when set): 1 no default vsync, 2 low-end adapter, 3 no player
// shadows, 4 half-size textures.
struct SgrAdapterRow {
  const char* text;
  std::uint8_t flags[4];
};
// Applies every matching row, in order, to the device description.
void SGR_matchAdapter(const char* description, const SgrAdapterRow* rows, int count, SgrDeviceInfo* info);
// The table the probe uses (the shipped table holds no rows; tests set their own).
void SGR_setAdapterTable(const SgrAdapterRow* rows, int count);

// Without a device: the probe reports the decided profile without making a
// device on the game's window, start-up makes no display and frames draw
// nothing (the headless run).
void SGR_setHeadless(bool headless);
bool SGR_isHeadless();

void SGR_probeDevice();
void SGR_init();
void SGR_shutdown();
bool SGR_isInitialised();
// Whether a display is open (SGR_init succeeded).
bool SGR_isDeviceUp();
// Process end: SGR_shutdown when the renderer is up.
void SGR_releaseDevice();

struct SgrVideoMode {
  float width;
  float height;
  std::int32_t colourDepth;
  std::int32_t backBufferDepth;
  std::int32_t depthBits;
  std::int32_t windowed;
};
// The display settings: stored, and applied to an open display (the depth
// format choice, a reset, viewport 0 at the new size).
void SGR_setVideoMode(const SgrVideoMode& mode);
const SgrVideoMode& SGR_videoMode();
void SGR_setDisplayMode(float width, float height, std::int32_t colourBits, std::int32_t backBufferBits,
                        std::int32_t depthBits, std::int32_t windowed);
void SGR_setDisplayType(std::int32_t type);
void SGR_resetDevice();

void SGR_setVsync(std::int32_t on);
void SGR_setWindow(void* window);
void* SGR_getWindow();
using SgrResizeCallback = void (*)(std::int32_t width, std::int32_t height);
void SGR_setResizeCallback(SgrResizeCallback callback);
void SGR_setWindowed(std::int32_t windowed);
void SGR_setDirectionalLightsOnly(std::int32_t on);
void SGR_setBakedLighting(std::int32_t on);
std::int32_t SGR_getBakedLighting();
bool SGR_irradianceAllowed();
void SGR_setHardwareLighting(std::int32_t on);
void SGR_setAppName(const char* name);
void SGR_setHalfSizeTextures(std::int32_t on);
void SGR_setMenuMode(std::int32_t menu);
using SgrServiceFunction = void (*)();
void SGR_setServiceFunction(SgrServiceFunction function);
void SGR_setTextureBudget(std::int32_t bytes);
using SgrLostCallback = void (*)();
void SGR_setDeviceLostCallback(SgrLostCallback callback);
std::int32_t SGR_stencilBits();
std::int32_t SGR_depthBits();
std::int32_t SGR_colourBits();
std::uint32_t SGR_clearFlags();
float SGR_getScreenWidth();
float SGR_getScreenHeight();

// What the shell's start-up and video code handed the renderer, for tests.
struct SgrSettings {
  const char* appName;
  std::int32_t halfSizeTextures;
  std::int32_t menuMode;
  std::int32_t textureBudget;
  std::int32_t vsync;
  std::int32_t windowed;
  std::int32_t directionalLightsOnly;
  std::int32_t bakedLighting;
  void* window;
  SgrServiceFunction service;
  SgrResizeCallback resize;
};
const SgrSettings& SGR_settings();

// The depth format choice: with stencil shadows possible, depth 24/stencil 8
// at 32-bit colour (when 32 bits are asked), 24/8 at 16 bits, 15/1 at 16 bits;
// else (or when none is taken) no stencil: 32 then 16 at 32-bit colour, then
// 32 and 16 at 16 bits. The accepting test asks whether a display of the
// colour bits takes that depth and stencil.
struct SgrDepthChoice {
  std::int32_t colourBits;
  std::int32_t depthBits;
  std::int32_t stencilBits;
};
using SgrDepthTest = bool (*)(std::int32_t colourBits, std::int32_t depthBits, std::int32_t stencilBits);
SgrDepthChoice SGR_chooseDepthFormat(SgrDepthChoice current, bool stencilShadows, SgrDepthTest accepts);

// --- Frames -----------------------------------------------------------------------------------

// Opens a frame (nothing when one is open): the display's frame, the current
// viewport, a clear with the clear flags when clear is non-zero.
void SGR_beginFrame(std::int32_t clear);
// Closes the open frame (nothing when none is): safe frame, fps, the text log,
// the picture of a listed frame, the viewport's end, the present, the timer.
void SGR_endFrame();
bool SGR_isFrameOpen();
// What a listed frame's picture shows, written beside it as "<picture>.txt"
// (the figure module lists its figures' projected chests, the net module how
// far the goal net stands from rest): up to eight sources, each added once,
// their lines in the order they were added.
using SgrShotNotes = std::string (*)();
void SGR_addShotNotes(SgrShotNotes notes);
// The number of frames presented since start-up.
std::uint32_t SGR_presentedFrames();
void SGR_showStats(std::int32_t on);
void SGR_drawFps();
void SGR_drawSafeFrame();
float SGR_getFrameTime();
float SGR_getFps();
void SGR_hostFrameHook();

// The frame timer's step, exposed for tests: the time of a frame between two
// counter readings (0 when the counter went backwards).
double SGR_frameSeconds(std::uint64_t previous, std::uint64_t now, std::uint64_t ticksPerSecond);

// --- Pictures of chosen frames ------------------------------------------------------------------

// The frame list: comma-separated numbers and ranges "<first>-<last>/<step>"
// (the step defaults to 1). False (nothing listed) with a message for a list
// that does not read.
bool SGR_setScreenshotFrames(const char* list);
// "%d" in the pattern is the frame number; null or empty: "shot_%05d.png".
void SGR_setScreenshotPath(const char* pattern);
// Numbers the next frame opened (the match loop counts from 1).
void SGR_setShotFrame(std::int32_t frame);
bool SGR_isShotFrame(std::int32_t frame);
// The front end's own frame list (its frames counted from 1 over the run),
// beside the match frames'; the picture takes the same path pattern.
bool SGR_setFrontEndScreenshotFrames(const char* list);
void SGR_setFrontEndShotFrame(std::int32_t frame);
bool SGR_isFrontEndShotFrame(std::int32_t frame);
// The file name of a frame's picture.
void SGR_shotPath(std::int32_t frame, char* out, std::size_t size);
// One picture of the numbered front-end or match frame to the file named,
// beside the lists and their pattern, which it leaves as they are. Forgotten
// once written; SGR_clearSingleShots forgets those not yet written.
void SGR_addSingleShot(bool frontEnd, std::int32_t frame, const char* path);
void SGR_clearSingleShots();

// --- Viewports and matrices ------------------------------------------------------------------------

std::int32_t SGR_createViewport();
void SGR_selectViewport(std::int32_t index);
std::int32_t SGR_currentViewport();
void SGR_setDefaultViewport();
void SGR_setViewportRect(std::int32_t index, float width, float height, float x, float y);
void SGR_getViewportRect(std::int32_t index, float* x, float* y, float* width, float* height);
void SGR_setClearColour(float r, float g, float b);
void SGR_clearDepth();
void SGR_setViewMatrix(const float* matrix);
void SGR_getViewMatrix(float* out);
void SGR_setPerspective(float fieldOfView, float nearPlane, float farPlane);
void SGR_setOrtho(std::int32_t on);
void SGR_setWidescreen(std::int32_t on);
float SGR_getAspect();
float SGR_getFieldOfView();
float SGR_getFocalScale();
void SGR_getProjectionMatrix(float* out);
// The same matrix read between frames (marks placed from the simulation's step).
void SGR_peekProjectionMatrix(float* out);
void SGR_updateProjection();
// World points (x, y, z each) to screen pixels (x, y, depth, 1 each) through
// the current view and projection into the current viewport's rectangle.
void SGR_projectToScreen(const float* points, float* out, std::int32_t count);

// --- Immediate drawing -----------------------------------------------------------------------------

constexpr int SGR_TEXTURE_CACHE = 50;
// The shape's texture from the cache (made on a miss); null turns texturing off.
void SGR_setTexture(void* shape);
void SGR_flushTextureCache();
// Drops the cache entry made from the shape (the shape is being released).
void SGR_forgetTexture(void* shape);
std::int32_t SGR_textureCacheCount();
void* SGR_textureCacheShape(std::int32_t index);
void SGR_setBlendMode(std::int32_t type);
void SGR_setDepthTest(std::int32_t on);
void SGR_setDepthFunc(std::int32_t on);
void SGR_setAlphaTest(std::int32_t on);
void SGR_setAlphaRef(std::int32_t value);
void SGR_setAlphaFunc(std::int32_t type);
void SGR_setCullEnable(std::int32_t on);
void SGR_setCullDirection(std::int32_t direction);
void SGR_setTextureAddress(std::int32_t type);
void SGR_setTextureFilter(std::int32_t type);
void SGR_setImmediateMatrix(const float* matrix);
void SGR_setColour(std::uint32_t argb);
void SGR_setUV(float u, float v, float s, float t);
void SGR_beginPrims(std::int32_t type);
void SGR_vertex(const float* position);
void SGR_endPrims();
// The immediate state block, for tests.
const void* SGR_immediateState();

// --- Back-buffer grab ----------------------------------------------------------------------------------------
// A grab of the back buffer at the next frame begin or end, resampled to width x
// height (powers of two, else nothing is grabbed) in a shape of the bits (16:
// A1R5G5B5, 32: A8R8G8B8), every pixel opaque. It stays the grab until the next
// one or SGR_freeScreenGrab.
void SGR_requestScreenGrab(std::int32_t width, std::int32_t height, std::int32_t bits);
void SGR_performScreenGrab();
// Texturing on with the grab (off when there is none).
void SGR_useGrabTexture();
void SGR_freeScreenGrab();
// The grab's shape, null when there is none.
const void* SGR_grabShape();

// --- Switches and parameters -------------------------------------------------------------------------

// The fog words: red, green, blue (0-255), the start and end (floats, shares
// of the far plane's distance: linear fog over the eye distance, none when
// they are equal), the density (float, kept) and a word kept unread. Drawn in
// 3D only.
void SGR_setFogParams(const std::uint32_t* parameters, std::int32_t copy);
const std::uint32_t* SGR_getFogParams();
// No fog (the scene's objects are deleted; the next scene sets its own).
void SGR_clearFog();
void SGR_setScreenEffectParam(std::int32_t index, float value);
float SGR_getScreenEffectParam(std::int32_t index);

// The video player's enable word (from the configuration key VIDEO).
void SGR_setVideoEnabled(std::int32_t on);
std::int32_t SGR_getVideoEnabled();

// The library objects, for the renderer's own modules and tests.
VEXL::Display* SGR_display();
VEXL::ViewPort* SGR_viewport(std::int32_t index);
