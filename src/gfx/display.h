// The display: the one device of the program, the window it draws into and
// everything rebuilt when the device is lost.
//
// The scene layer configures a display through the setters, calls InitDevice
// once (and again after a window-mode change), then every frame pumps the
// window's messages, draws and presents. A lost device is waited out and
// rebuilt inside Present.
//
// Window modes: 0 full screen in an own window, 1 windowed in an own window,
// 2 full screen on a caller's window, 3 windowed on a caller's window. The
// own window's messages go to the platform window module.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "port/gfxdevice.h"

namespace port {
struct Window;
}

namespace VEXL {

class Library;
class ViewPort;
class Display;

// Called while the device stays lost (default: sleep 1 ms).
using LostCallback = void (*)();
// Called after a rebuild (restored, default nothing) or a failed Reset
// (default: posts a close message to the window).
using DisplayCallback = void (*)(Display* display);

class Display {
 public:
  explicit Display(Library* library);
  virtual ~Display();
  Display(const Display&) = delete;
  Display& operator=(const Display&) = delete;

  // Makes this display current, clears the draw statistics and dispatches
  // every waiting window message (a quit message stays queued for the
  // program's own loop). Returns 0.
  virtual std::int32_t PumpMessages();
  // Presents the back buffer; runs the device-lost protocol when the device
  // is lost; advances the back-buffer index and the frame counter.
  virtual void Present();
  virtual void GetTargetSize(float* width, float* height) const;

  // --- Configuration (a matching render state reaches a device at once) ---
  void SetTargetSize(float width, float height);
  void SetColourBits(std::uint32_t bits);
  std::uint32_t GetColourBits() const { return colourBits_; }
  std::uint32_t GetRequestedColourBits() const { return requestedColourBits_; }
  void SetDepthBits(std::uint32_t bits) { depthBits_ = bits; }
  void SetStencilBits(std::uint32_t bits) { stencilBits_ = bits; }
  std::uint32_t GetDepthBits() const { return depthBits_; }
  std::uint32_t GetStencilBits() const { return stencilBits_; }
  void SetWaitForVSync(bool wait) { waitForVSync_ = wait ? 1 : 0; }
  // 0-3: discard, flip, copy, copy with vertical sync.
  void SetSwapEffect(std::uint32_t index);
  void SetBackBufferCount(std::uint32_t count) { backBufferCount_ = count; }
  void SetWindowMode(std::int32_t mode);
  std::int32_t GetWindowMode() const { return windowMode_; }
  // The caller's window for modes 2 and 3 (a pointer to its handle).
  void SetExternalWindow(port::Window** window) { externalWindow_ = window; }
  // Refused (false, the name kept) when the name does not fit 255 characters.
  bool SetWindowName(const char* name);
  const char* GetWindowName() const { return windowName_; }
  void SetLostCallback(LostCallback callback);
  void RequestLockableBackBuffer();
  void SetZWriteEnable(std::uint8_t enable);
  std::uint8_t GetZWriteEnable() const { return zWriteEnable_; }
  void SetStencilZFailOp(std::uint32_t op);
  void SetStencilPassOp(std::uint32_t op);
  void SetStencilFailOp(std::uint32_t op);
  void SetStencilFunc(std::uint32_t function);
  void SetStencilRef(std::uint32_t reference);
  void SetStencilMask(std::uint32_t mask);
  void SetStencilWriteMask(std::uint32_t mask);
  void SetStencilEnable(std::uint8_t enable);
  // Stored; sent only to a device that can mask colour writes (false otherwise).
  bool SetColourWriteMask(std::uint32_t mask);
  // The fog the program headers of render methods apply.
  void SetFog(bool enable, std::uint32_t tableMode, std::uint32_t vertexMode, float start, float end, float density) {
    fogEnable_ = enable ? 1 : 0;
    fogTableMode_ = tableMode;
    fogVertexMode_ = vertexMode;
    fogStart_ = start;
    fogEnd_ = end;
    fogDensity_ = density;
  }
  // The colour fogged pixels blend toward (A8R8G8B8).
  void SetFogColour(std::uint32_t colour) { fogColour_ = colour; }
  std::uint32_t GetFogColour() const { return fogColour_; }
  std::uint8_t GetFogEnable() const { return fogEnable_; }
  float GetFogStart() const { return fogStart_; }
  float GetFogEnd() const { return fogEnd_; }
  float GetFogDensity() const { return fogDensity_; }
  std::uint32_t GetFogTableMode() const { return fogTableMode_; }
  std::uint32_t GetFogVertexMode() const { return fogVertexMode_; }
  std::uint32_t GetMultisampleType() const { return multiSample_; }
  port::gfx::Format GetBackBufferFormat() const { return backBufferFormat_; }
  port::gfx::Format GetDisplayFormat() const { return displayFormat_; }
  port::gfx::Format GetDepthStencilFormat() const { return depthStencilFormat_; }
  std::uint32_t GetBackBufferIndex() const { return backBufferIndex_; }
  std::uint32_t GetActiveLightCount() const { return activeLights_; }
  std::int32_t GetCreateResult() const { return createResult_; }
  port::gfx::Surface* GetBackBufferSurface() const { return backBuffer_; }
  port::gfx::Surface* GetDepthSurface() const { return depthSurface_; }

  // --- Operation ---
  // Opens the window of the window mode, creates or resets the device and
  // sends every default state: 1 ready, 0 failed.
  std::int32_t InitDevice();
  // Presents until the back-buffer index is 0 again.
  void FlipToFirstBuffer();
  ViewPort* CreateViewPort();
  void DestroyViewPort(ViewPort* viewport);
  ViewPort* GetCurrentViewPort() const { return currentViewPort_; }
  void SetCurrentViewPort(ViewPort* viewport) { currentViewPort_ = viewport; }
  // A copy of back buffer 0, width x height x bytes per pixel ("Image
  // Buffer", freed with VEXL::Free); null when it cannot be read.
  void* GrabBackBuffer();
  bool GrabBackBufferInto(void* block);
  // Whether a depth buffer of exactly these bits can go with a back buffer
  // for the display format (or the desktop's format).
  bool CheckDepthFormat(port::gfx::Format displayFormat, std::uint32_t depthBits, std::uint32_t stencilBits,
                        bool desktopFormat);

  // The device-lost protocol: waits while the device is lost (calling the
  // lost callback and dispatching one message a pass), resets it when it can
  // be reset, then forgets the cached states.
  void HandleDeviceLost();
  // Releases the device resources, resets the device and rebuilds them: OK,
  // or the failure.
  port::gfx::Status ResetDevice();
  // Creates the device for the present parameters chosen; the capability
  // device skips the hardware flags.
  port::gfx::Status CreateDevice(bool capsDevice);
  // Modes 2 and 3: adopts the caller's window, chooses the formats and resets
  // or creates the device. False when no window is set or that fails.
  bool OpenCallersWindow(bool capsDevice);

  // The library's list of displays.
  Display* next = nullptr;

 private:
  bool OpenOwnWindow(bool windowed);
  void DropWindowOnModeChange();
  bool ChooseFullScreenFormats();
  bool ChooseWindowedFormats();
  bool ChooseDepthStencil(port::gfx::Format displayFormat, std::uint32_t* depthBits, std::uint32_t* stencilBits,
                          port::gfx::Format* format);
  bool ChooseAutoDepth();
  void FillPresentParameters();
  bool ResetOrCreate(bool capsDevice);
  void TakeSurfaces();
  void ReleaseSurfaces();
  void SendLights();
  void ResetCaches();
  void Probe(bool hardwareFlags);
  bool DeviceMayFog(std::uint32_t rasterCap) const;

  std::int32_t createResult_ = 0;
  ViewPort* currentViewPort_ = nullptr;
  ViewPort* viewPorts_ = nullptr;
  port::gfx::Format displayFormat_ = 0;
  port::gfx::Format backBufferFormat_ = 0;
  port::gfx::Format depthStencilFormat_ = 0;
  std::uint32_t multiSample_ = 0;
  std::uint32_t swapEffectIndex_ = 0;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  std::uint32_t colourBits_ = 0;
  std::uint32_t requestedColourBits_ = 0;
  std::uint32_t stencilBits_ = 0;
  std::uint32_t depthBits_ = 0;
  std::uint32_t backBufferCount_ = 1;
  std::uint8_t waitForVSync_ = 1;
  std::uint32_t cullMode_ = 3;
  std::uint32_t dither_ = 0;
  std::uint32_t depthTest_ = 1;
  std::uint32_t stencilZFail_ = 1;
  std::uint32_t stencilPass_ = 1;
  std::uint32_t stencilFail_ = 1;
  std::uint32_t stencilFunc_ = 8;
  std::uint32_t stencilRef_ = 0;
  std::uint32_t stencilMask_ = 0xFFFFFFFFu;
  std::uint32_t stencilWriteMask_ = 0xFFFFFFFFu;
  std::uint32_t colourWriteMask_ = 15;
  std::uint8_t stencilEnable_ = 0;
  std::uint8_t zWriteEnable_ = 1;
  std::uint8_t fogEnable_ = 0;
  std::uint32_t fogTableMode_ = 0;
  std::uint32_t fogVertexMode_ = 0;
  float fogStart_ = 0.0f;
  float fogEnd_ = 1.0f;
  float fogDensity_ = 1.0f;
  std::uint32_t fogColour_ = 0xFFFFFFFFu;
  std::uint32_t backBufferIndex_ = 1;
  std::uint32_t adapter_ = 0;
  std::uint32_t activeLights_ = 0;
  std::int32_t windowMode_ = 0;
  std::int32_t previousWindowMode_ = -1;
  port::Window** externalWindow_ = nullptr;
  std::uint32_t deviceType_ = port::gfx::DEVTYPE_HAL;
  std::uint32_t presentFlags_ = 0;
  char windowName_[256] = "VEXL PC";
  char className_[256] = "";
  std::uint8_t classRegistered_ = 0;
  LostCallback lostCallback_;
  DisplayCallback restoredCallback_;
  DisplayCallback resetFailedCallback_;
  port::gfx::Surface* backBuffer_ = nullptr;
  port::gfx::Surface* depthSurface_ = nullptr;
  Library* library_;
  std::uint8_t renderMethodsNeedBuilding_ = 1;
};

// Switches software vertex processing (render state 153) when it differs
// from the cached value, first forgetting the stream, shader and index caches.
void SetSoftwareVertexProcessing(bool on);
// Tells the library's z-write cache what the device was told directly.
void NoteZWriteEnable(std::int32_t value);
// The frame counter: one per Present, 0 after a device set-up or rebuild.
std::uint32_t GetFrameCounter();
// The window of the current display, and whether the library made it.
port::Window* GetDisplayWindow();
bool LibraryOwnsWindow();
// Forgets the window (it is no longer the library's to use).
void ForgetDisplayWindow();
const port::gfx::PresentParameters& GetPresentParameters();
// The gamma ramp read at device set-up.
const port::gfx::GammaRamp& GetSavedGammaRamp();
// Colour bits of a format: 24 for R8G8B8, 32 for the two 32-bit formats, 8
// for R3G3B2 and A8, 16 for the other formats 20-30, else 0.
std::uint32_t FormatBits(port::gfx::Format format);

// Window classes: only their names are kept. Registering a name that is
// already registered fails.
bool RegisterWindowClass(const char* name);
void UnregisterWindowClass(const char* name);
bool IsWindowClassRegistered(const char* name);

}  // namespace VEXL
