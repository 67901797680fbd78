/*
 * Opens the window, picks the display formats, creates or resets the one graphics device and
 * presents frames, recovering the device when it is lost. Set-up runs in a fixed order: window,
 * emptied present parameters, formats, sizes, device, default render states, forgotten caches.
 * Settings made before a device exists wait in the display's members until set-up reads them. The
 * window, its ownership flag, the present parameters and the cached states are globals, so the
 * free functions and every display work on the same ones. Present hands a lost device to
 * HandleDeviceLost, which waits and then goes through ResetDevice and ResetCaches.
 */
#include "gfx/display.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "gfx/buffers.h"
#include "gfx/device.h"
#include "gfx/deviceinfo.h"
#include "gfx/geoprimstate.h"
#include "gfx/library.h"
#include "gfx/pcode.h"
#include "gfx/rendermethod.h"
#include "gfx/stageblock.h"
#include "gfx/statecache.h"
#include "gfx/tar.h"
#include "gfx/viewport.h"
#include "platform/objload.h"
#include "platform/thread.h"
#include "platform/window_module.h"
#include "port/display.h"
#include "port/window.h"

namespace VEXL {

namespace gfx = port::gfx;
using gfx::Format;
using gfx::Status;

namespace {

// --- Library-wide device state ---------------------------------------------

gfx::PresentParameters g_present{};
// Must change together with g_ownWindow: the pair decides whether a window is destroyed or merely
// forgotten, and whether its messages go to the platform module.
port::Window* g_window = nullptr;
bool g_ownWindow = false;
gfx::GammaRamp g_savedGamma{};
std::uint32_t g_frameCounter = 0;
// -1: not known.
std::int32_t g_softwareVertexProcessing = -1;
// Holds -1 while the device's value is unknown. SetZWriteEnable takes a byte, 0 to 255, which can
// never equal -1, so the next call is sent.
std::int32_t g_zWriteCache = -1;
std::int32_t g_windowMode = 0;

// The list is a function-local static, so it is built on first use and callers need not care about
// the order in which globals are constructed.
std::vector<std::string>& windowClasses() {
  static std::vector<std::string> classes;
  return classes;
}

// Order is preference, since the searches take the first pairing the driver accepts. The fallback
// from 32-bit colour looks at the first two entries alone, so moving entries changes that fallback
// too.
constexpr Format k16BitFormats[] = {gfx::FMT_R5G6B5, gfx::FMT_A1R5G5B5, gfx::FMT_X1R5G5B5, gfx::FMT_A8R3G3B2,
                                    gfx::FMT_X4R4G4B4};
constexpr Format k32BitFormats[] = {gfx::FMT_A8R8G8B8, gfx::FMT_X8R8G8B8};

void sleepOneMillisecond() { THREAD_sleep(1); }

// Posting instead of destroying leaves the window alive until the close message is dispatched,
// because this runs in the middle of HandleDeviceLost.
void postClose(Display*) {
  if (g_window) port::postMessage(g_window, port::MSG_CLOSE, 0, 0);
}

void doNothing(Display*) {}

// The own window's procedure: the platform's handlers first.
std::int32_t windowProc(port::Window* window, std::uint32_t message, std::uint32_t wParam, std::uint32_t lParam) {
  // While windowCreate is still running g_window is not set yet, so a message arriving then fails
  // this test and gets the default handling.
  if (g_ownWindow && window == g_window) {
    std::int32_t result = 0;
    if (WINDOW_dispatch(window, message, wParam, lParam, &result)) return result;
  }
  return port::defaultWindowProc(window, message, wParam, lParam);
}

// A caller's window is only forgotten, never destroyed. Both globals are cleared in either case,
// so a second call does nothing.
void destroyOwnWindow() {
  if (g_window && g_ownWindow) port::windowDestroy(g_window);
  g_window = nullptr;
  g_ownWindow = false;
}

// Dispatches waiting messages (all, or at most one); a quit message is kept
// aside and handed back to the caller.
void dispatchMessages(bool onlyOne, bool* quit, int* quitCode) {
  port::Message m;
  while (port::peekMessage(&m)) {
    // Quit does not stop the loop, so the messages behind it are still dispatched. If several
    // quits are waiting, the code of the last one is kept.
    if (m.id == port::MSG_QUIT) {
      *quit = true;
      *quitCode = static_cast<int>(m.wParam);
    } else {
      port::dispatchMessage(m);
    }
    if (onlyOne) break;
  }
}

// The record the probe left last, without making a capability device.
const DeviceInfo* anyRecord() {
  // Prefers the record stored under false and falls back to the one under true; the result is null
  // when neither exists.
  const DeviceInfo* full = GetDeviceRecord(false);
  return full ? full : GetDeviceRecord(true);
}

}  // namespace

std::uint32_t FormatBits(Format format) {
  switch (format) {
    case gfx::FMT_R8G8B8: return 24;
    case gfx::FMT_A8R8G8B8:
    case gfx::FMT_X8R8G8B8: return 32;
    case gfx::FMT_R3G3B2:
    case gfx::FMT_A8: return 8;
    // The range is tested only for formats not named above, which is why the 24, 32 and 8 bit
    // formats need their own cases.
    default: return format >= 20 && format <= 30 ? 16 : 0;
  }
}

bool RegisterWindowClass(const char* name) {
  // The duplicate check keeps each name in the list once. OpenOwnWindow relies on the false result
  // to notice a name that is still registered.
  if (!name || IsWindowClassRegistered(name)) return false;
  windowClasses().emplace_back(name);
  return true;
}

void UnregisterWindowClass(const char* name) {
  if (!name) return;
  auto& list = windowClasses();
  list.erase(std::remove(list.begin(), list.end(), std::string(name)), list.end());
}

bool IsWindowClassRegistered(const char* name) {
  const auto& list = windowClasses();
  return name && std::find(list.begin(), list.end(), std::string(name)) != list.end();
}

void NoteZWriteEnable(std::int32_t value) { g_zWriteCache = value; }

std::uint32_t GetFrameCounter() { return g_frameCounter; }
port::Window* GetDisplayWindow() { return g_window; }
bool LibraryOwnsWindow() { return g_ownWindow; }

void ForgetDisplayWindow() {
  g_window = nullptr;
  g_ownWindow = false;
}
const gfx::PresentParameters& GetPresentParameters() { return g_present; }
const gfx::GammaRamp& GetSavedGammaRamp() { return g_savedGamma; }

void SetSoftwareVertexProcessing(bool on) {
  const std::int32_t value = on ? 1 : 0;
  // Without a device the cached value stays as it was, so the same request made after a device
  // exists is not mistaken for one already sent.
  if (value == g_softwareVertexProcessing || !gpDevice) return;
  STATE_forgetDeviceBindings();
  gpDevice->SetRenderState(gfx::RS_SOFTWAREVERTEXPROCESSING, static_cast<std::uint32_t>(value));
  g_softwareVertexProcessing = value;
}

// --- Construction and settings -------------------------------------------------

Display::Display(Library* library)
    : lostCallback_(sleepOneMillisecond),
      restoredCallback_(doNothing),
      resetFailedCallback_(postClose),
      library_(library) {}

// Render methods, surfaces and buffers go while the device still exists, and the device goes
// before the window it was created on. The viewport loop ends because DestroyViewPort unlinks the
// head it is given each time.
Display::~Display() {
  RenderMethod::DestroyRegistered();
  ReleaseSurfaces();
  BufferManager::Shutdown();
  ReleaseDeviceObject();
  if (classRegistered_) {
    destroyOwnWindow();
    UnregisterWindowClass(className_);
    classRegistered_ = 0;
  }
  while (viewPorts_) DestroyViewPort(viewPorts_);
}

// Either pointer may be null when the caller wants one dimension only.
void Display::GetTargetSize(float* width, float* height) const {
  if (width) *width = static_cast<float>(width_);
  if (height) *height = static_cast<float>(height_);
}

// Fractions are cut off, not rounded: 639.9 becomes 639. Both values must be non-negative and fit
// 32 bits. An open device keeps its size until the next set-up passes the new one on.
void Display::SetTargetSize(float width, float height) {
  width_ = static_cast<std::uint32_t>(width);
  height_ = static_cast<std::uint32_t>(height);
}

// These are only a request. Once formats are chosen or a device is created, both members are
// overwritten with the bits really in use.
void Display::SetColourBits(std::uint32_t bits) { colourBits_ = requestedColourBits_ = bits; }

void Display::SetSwapEffect(std::uint32_t index) {
  swapEffectIndex_ = index;
  // The device's value is one above the index, so index 0 becomes 1. The index is kept as well
  // because set-up empties g_present, and FillPresentParameters then works the value out again.
  g_present.SwapEffect = index + 1;
}

void Display::SetWindowMode(std::int32_t mode) {
  // Setting the same mode again leaves the previous mode alone. DropWindowOnModeChange compares
  // the two to decide whether the present window can be kept.
  if (mode != windowMode_) previousWindowMode_ = windowMode_;
  windowMode_ = mode;
}

bool Display::SetWindowName(const char* name) {
  // The limit leaves room for the terminator: 255 characters fit, 256 are refused. OpenOwnWindow
  // copies this name unchecked into a buffer of the same size and depends on this test.
  if (!name || std::strlen(name) >= sizeof windowName_) return false;
  std::strcpy(windowName_, name);
  return true;
}

// Null brings back the default, so the callback is never null and HandleDeviceLost can call it
// without a test.
void Display::SetLostCallback(LostCallback callback) { lostCallback_ = callback ? callback : sleepOneMillisecond; }

// Takes effect at the next device creation or reset, when the flags are copied into the present
// parameters.
void Display::RequestLockableBackBuffer() { presentFlags_ |= gfx::PRESENTFLAG_LOCKABLE_BACKBUFFER; }

void Display::SetZWriteEnable(std::uint8_t enable) {
  zWriteEnable_ = enable;
  if (gpDevice && g_zWriteCache != enable) {
    gpDevice->SetRenderState(gfx::RS_ZWRITEENABLE, enable);
    g_zWriteCache = enable;
  }
}

namespace {
void sendIfDevice(std::uint32_t state, std::uint32_t value) {
  if (gpDevice) gpDevice->SetRenderState(state, value);
}
}  // namespace

// The assignment inside the argument stores the value even when there is no device to send it to;
// InitDevice sends the stored values later. The other stencil setters work the same way.
void Display::SetStencilZFailOp(std::uint32_t op) { sendIfDevice(gfx::RS_STENCILZFAIL, stencilZFail_ = op); }
void Display::SetStencilPassOp(std::uint32_t op) { sendIfDevice(gfx::RS_STENCILPASS, stencilPass_ = op); }
void Display::SetStencilFailOp(std::uint32_t op) { sendIfDevice(gfx::RS_STENCILFAIL, stencilFail_ = op); }
void Display::SetStencilFunc(std::uint32_t function) { sendIfDevice(gfx::RS_STENCILFUNC, stencilFunc_ = function); }
void Display::SetStencilRef(std::uint32_t reference) { sendIfDevice(gfx::RS_STENCILREF, stencilRef_ = reference); }
void Display::SetStencilMask(std::uint32_t mask) { sendIfDevice(gfx::RS_STENCILMASK, stencilMask_ = mask); }
void Display::SetStencilWriteMask(std::uint32_t mask) {
  sendIfDevice(gfx::RS_STENCILWRITEMASK, stencilWriteMask_ = mask);
}
void Display::SetStencilEnable(std::uint8_t enable) { sendIfDevice(gfx::RS_STENCILENABLE, stencilEnable_ = enable); }

// The mask is stored before the capability test, so false means it was not sent, not that it was
// rejected.
bool Display::SetColourWriteMask(std::uint32_t mask) {
  colourWriteMask_ = mask;
  const DeviceInfo* info = gpDevice ? GetDevice() : nullptr;
  if (!info || !(info->caps.PrimitiveMiscCaps & gfx::PMISCCAPS_COLORWRITEENABLE)) return false;
  gpDevice->SetRenderState(gfx::RS_COLORWRITEENABLE, mask);
  return true;
}

// The new viewport becomes the head of the display's list and belongs to the display. It is built
// in a block from Alloc, so it must end through DestroyViewPort and not through delete.
ViewPort* Display::CreateViewPort() {
  void* block = Alloc(sizeof(ViewPort), "VEXL::ViewPort");
  if (!block) return nullptr;
  auto* v = new (block) ViewPort(this);
  v->next = viewPorts_;
  viewPorts_ = v;
  return v;
}

void Display::DestroyViewPort(ViewPort* viewport) {
  // Walking the links instead of the nodes lets the head and a middle entry be unlinked by the
  // same assignment. A pointer that is not in the list, null included, matches nothing and is
  // ignored.
  for (ViewPort** link = &viewPorts_; *link; link = &(*link)->next) {
    if (*link != viewport) continue;
    *link = viewport->next;
    // Cleared before the viewport is freed, so GetCurrentViewPort cannot return a dangling
    // pointer.
    if (currentViewPort_ == viewport) currentViewPort_ = nullptr;
    viewport->~ViewPort();
    Free(viewport, sizeof(ViewPort));
    return;
  }
}

// --- Messages and frames ------------------------------------------------------------

std::int32_t Display::PumpMessages() {
  if (library_) library_->SetCurrentDisplay(this);
  STATE_resetStatistics();
  bool quit = false;
  int code = 0;
  dispatchMessages(false, &quit, &code);
  // Posted again only after the queue has been drained; doing so inside the loop would make the
  // loop fetch the same quit over and over.
  if (quit) port::postQuitMessage(code);
  return 0;
}

void Display::Present() {
  if (!gpDevice) return;
  THREAD_sleep(0);
  if (gpDevice->Present() == gfx::ERR_DEVICELOST) HandleDeviceLost();
  // The index cycles through the back buffers plus the front one. With one back buffer it
  // alternates 0, 1, 0; with two it runs 0, 1, 2, 0.
  backBufferIndex_ = (backBufferIndex_ + 1) % (backBufferCount_ + 1);
  ++g_frameCounter;
}

void Display::FlipToFirstBuffer() {
  if (!gpDevice) return;
  while (backBufferIndex_ != 0) Present();
}

void* Display::GrabBackBuffer() {
  // Rounds the colour depth up to whole bytes: 16 bits give 2, 24 give 3 and 32 give 4.
  // GrabBackBufferInto repeats this rule, and the two must agree or the block would have the wrong
  // size. A 640 x 480 target at 32 bits needs 1,228,800 bytes.
  const std::uint32_t bytes = colourBits_ <= 16 ? 2 : colourBits_ <= 24 ? 3 : 4;
  const std::size_t size = std::size_t{width_} * height_ * bytes;
  if (size == 0) return nullptr;
  void* block = Alloc(size, "Image Buffer");
  if (!block) return nullptr;
  if (!GrabBackBufferInto(block)) {
    Free(block, size);
    return nullptr;
  }
  return block;
}

bool Display::GrabBackBufferInto(void* block) {
  // The block must hold width x height x bytes per pixel for the current target size; its size
  // cannot be checked here.
  if (!block || !gpDevice) return false;
  gfx::Surface* surface = nullptr;
  if (gpDevice->GetBackBuffer(0, &surface) != gfx::OK) return false;
  gfx::SurfaceDesc desc{};
  surface->GetDesc(&desc);
  gfx::LockedRect locked{};
  if (surface->LockRect(&locked, nullptr, gfx::LOCK_READONLY) != gfx::OK) {
    surface->Release();
    return false;
  }
  const std::uint32_t bytes = colourBits_ <= 16 ? 2 : colourBits_ <= 24 ? 3 : 4;
  // The output rows are packed, while the surface's rows lie Pitch bytes apart, so the copy goes
  // row by row. A negative pitch is clamped to 0 and copies nothing.
  const std::size_t rowBytes = std::size_t{width_} * bytes;
  // Never more than the surface holds: the rows the surface lacks stay 0.
  const std::size_t copy = std::min<std::size_t>(rowBytes, static_cast<std::size_t>(std::max(locked.Pitch, 0)));
  const std::uint32_t rows = std::min(height_, desc.Height);
  auto* out = static_cast<std::uint8_t*>(block);
  // The whole block is cleared first, so columns and rows that the surface does not supply come
  // out as 0 and not as leftover memory.
  std::memset(out, 0, rowBytes * height_);
  for (std::uint32_t y = 0; y < rows; ++y)
    std::memcpy(out + rowBytes * y, static_cast<const std::uint8_t*>(locked.Bits) + std::size_t{y} * locked.Pitch,
                copy);
  surface->UnlockRect();
  surface->Release();
  return true;
}

// --- Formats ----------------------------------------------------------------------

bool Display::ChooseDepthStencil(Format displayFormat, std::uint32_t* depthBits, std::uint32_t* stencilBits,
                                 Format* format) {
  if (!gpDriver) return false;
  // A depth format must pass two tests: the adapter can make such a surface, and it works beside
  // the colour format. They are kept apart because some branches below act differently when only
  // the first one passes.
  const auto formatOk = [&](Format f) {
    return gpDriver->CheckDeviceFormat(adapter_, deviceType_, displayFormat, gfx::USAGE_DEPTHSTENCIL,
                                       gfx::RTYPE_SURFACE, f) == gfx::OK;
  };
  const auto matchOk = [&](Format f) {
    return gpDriver->CheckDepthStencilMatch(adapter_, deviceType_, displayFormat, displayFormat, f) == gfx::OK;
  };
  // The outputs are written only here, so a failed search leaves the caller's values as they were.
  const auto take = [&](Format f, std::uint32_t d, std::uint32_t s) {
    *format = f;
    *depthBits = d;
    *stencilBits = s;
    return true;
  };
  // The wanted bits are minimums, and the tests run from small formats to large. A request for 16
  // and 0 takes D16 if it can. A request for 16 and 8 skips D16 and D15S1, which lack the stencil,
  // and gets D24S8 as 24 and 8.
  const std::uint32_t d = *depthBits, s = *stencilBits;
  if (d <= 16 && s == 0 && formatOk(gfx::FMT_D16) && matchOk(gfx::FMT_D16)) return take(gfx::FMT_D16, 16, 0);
  if (d <= 15 && s <= 1 && formatOk(gfx::FMT_D15S1) && matchOk(gfx::FMT_D15S1)) return take(gfx::FMT_D15S1, 15, 1);
  if (d <= 24) {
    if (s == 0 && formatOk(gfx::FMT_D24X8) && matchOk(gfx::FMT_D24X8)) return take(gfx::FMT_D24X8, 24, 0);
    if (s <= 8 && formatOk(gfx::FMT_D24S8) && matchOk(gfx::FMT_D24S8)) return take(gfx::FMT_D24S8, 24, 8);
    if (s <= 4 && formatOk(gfx::FMT_D24X4S4)) {
      if (matchOk(gfx::FMT_D24X4S4)) return take(gfx::FMT_D24X4S4, 24, 4);
      // The one step here that gives up stencil bits: when D24X4S4 exists but does not match the
      // colour format, plain D16 is taken and the caller gets 16 and 0 back.
      if (formatOk(gfx::FMT_D16) && matchOk(gfx::FMT_D16)) return take(gfx::FMT_D16, 16, 0);
    }
  }
  // Reached with more than 24 depth bits, or when nothing above fitted. The list below does not
  // look at the stencil request, so the caller must read back the bits it was given.
  if (d > 32) return false;
  // The deepest format there is; one that passes the format test but not
  // the match ends the search.
  const struct {
    Format format;
    std::uint32_t depth, stencil;
  } deep[] = {{gfx::FMT_D32, 32, 0}, {gfx::FMT_D24S8, 24, 8}, {gfx::FMT_D24X4S4, 24, 4}, {gfx::FMT_D24X8, 24, 0}};
  for (const auto& c : deep) {
    if (!formatOk(c.format)) continue;
    return matchOk(c.format) && take(c.format, c.depth, c.stencil);
  }
  return false;
}

bool Display::ChooseFullScreenFormats() {
  if (!gpDriver) return false;
  // Tries each display format with each back buffer format. The display format varies slowest, so
  // an early display format wins even with a late back buffer format.
  const auto search = [&](const Format* list, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < n; ++j)
        if (gpDriver->CheckDeviceType(adapter_, deviceType_, list[i], list[j], false) == gfx::OK) {
          displayFormat_ = list[i];
          backBufferFormat_ = list[j];
          return true;
        }
    return false;
  };
  bool found = requestedColourBits_ <= 16 ? search(k16BitFormats, std::size(k16BitFormats))
                                          : search(k32BitFormats, std::size(k32BitFormats));
  if (!found && requestedColourBits_ > 16) {
    // With no 32-bit pairing, 16-bit colour is tried and the request itself is lowered to 16, so a
    // later reset goes straight to the 16-bit list.
    found = search(k16BitFormats, 2);
    if (found) colourBits_ = requestedColourBits_ = 16;
  }
  if (!found) return false;
  g_present.Windowed = 0;
  g_present.BackBufferFormat = backBufferFormat_;
  g_present.FullScreenRefreshRate = 0;
  // The intervals of the device the probe last described.
  const DeviceInfo* info = anyRecord();
  // Without a record, one interval per frame is assumed. With one, immediate presenting needs both
  // vertical sync switched off and the capability; everything else needs the one-interval
  // capability, and the choice fails without it.
  if (!info) {
    g_present.PresentationInterval = gfx::PRESENT_INTERVAL_ONE;
  } else if (!waitForVSync_ && (info->caps.PresentationIntervals & gfx::PRESENT_INTERVAL_IMMEDIATE)) {
    g_present.PresentationInterval = gfx::PRESENT_INTERVAL_IMMEDIATE;
  } else {
    if (!(info->caps.PresentationIntervals & gfx::PRESENT_INTERVAL_ONE)) return false;
    g_present.PresentationInterval = gfx::PRESENT_INTERVAL_ONE;
  }
  return true;
}

bool Display::ChooseWindowedFormats() {
  gfx::DisplayMode mode{};
  if (!gpDriver || gpDriver->GetAdapterDisplayMode(adapter_, &mode) != gfx::OK) return false;
  g_present.Windowed = 1;
  // A window shares the desktop's mode, so the display and back buffer formats are both the
  // desktop's, and the requested colour depth is overwritten.
  displayFormat_ = backBufferFormat_ = mode.Format;
  g_present.BackBufferFormat = mode.Format;
  const std::uint32_t bits = FormatBits(mode.Format);
  // A display without a depth buffer keeps none.
  if (depthBits_ != 0) {
    // Works on copies, because this is only a trial; ChooseAutoDepth makes the real choice later.
    std::uint32_t d = depthBits_, s = stencilBits_;
    Format f = 0;
    // Depth and stencil must add up to the colour bits. On a 32-bit desktop 24 + 8 is kept if a
    // format fits, while 16 + 0 becomes a depth of 32, which ChooseDepthStencil answers from its
    // list of deepest formats.
    if (bits != stencilBits_ + depthBits_ || !ChooseDepthStencil(mode.Format, &d, &s, &f)) depthBits_ = bits;
  }
  colourBits_ = requestedColourBits_ = bits;
  g_present.FullScreenRefreshRate = 0;
  g_present.PresentationInterval = 0;
  return true;
}

bool Display::ChooseAutoDepth() {
  if (depthBits_ == 0) {
    g_present.EnableAutoDepthStencil = 0;
    g_present.AutoDepthStencilFormat = 0;
    depthStencilFormat_ = 0;
    return true;
  }
  // displayFormat_ must already be chosen, as the depth format is matched against it. The bits
  // found replace the requested ones, so later calls start from what was granted.
  std::uint32_t d = depthBits_, s = stencilBits_;
  Format f = 0;
  if (!ChooseDepthStencil(displayFormat_, &d, &s, &f)) return false;
  depthBits_ = d;
  stencilBits_ = s;
  depthStencilFormat_ = f;
  g_present.EnableAutoDepthStencil = 1;
  g_present.AutoDepthStencilFormat = f;
  return true;
}

bool Display::CheckDepthFormat(Format displayFormat, std::uint32_t depthBits, std::uint32_t stencilBits,
                               bool desktopFormat) {
  if (!gpDriver) return false;
  Format back = 0;
  if (desktopFormat) {
    gfx::DisplayMode mode{};
    if (gpDriver->GetAdapterDisplayMode(adapter_, &mode) != gfx::OK) return false;
    back = mode.Format;
  } else {
    // Looks for a format accepted as display and back buffer at once, unlike the full-screen
    // search, which also allows mixed pairs.
    const auto selfPairing = [&](const Format* list, std::size_t n) {
      for (std::size_t i = 0; i < n; ++i)
        if (gpDriver->CheckDeviceType(adapter_, deviceType_, list[i], list[i], false) == gfx::OK) return list[i];
      return Format{0};
    };
    if (FormatBits(displayFormat) <= 16) {
      back = selfPairing(k16BitFormats, std::size(k16BitFormats));
    } else {
      back = selfPairing(k32BitFormats, std::size(k32BitFormats));
      if (!back) back = selfPairing(k16BitFormats, 2);
    }
    if (!back) return false;
  }
  // The bits must name a format exactly: 16 and 8 is refused here, although ChooseDepthStencil
  // would round it up. With 32 depth bits the stencil count is not looked at.
  Format depth = 0;
  if (depthBits == 16 && stencilBits == 0)
    depth = gfx::FMT_D16;
  else if (depthBits == 15 && stencilBits == 1)
    depth = gfx::FMT_D15S1;
  else if (depthBits == 24 && stencilBits == 0)
    depth = gfx::FMT_D24X8;
  else if (depthBits == 24 && stencilBits == 8)
    depth = gfx::FMT_D24S8;
  else if (depthBits == 24 && stencilBits == 4)
    depth = gfx::FMT_D24X4S4;
  else if (depthBits == 32)
    depth = gfx::FMT_D32;
  else
    return false;
  return gpDriver->CheckDeviceFormat(adapter_, deviceType_, back, gfx::USAGE_DEPTHSTENCIL, gfx::RTYPE_SURFACE,
                                     depth) == gfx::OK &&
         gpDriver->CheckDepthStencilMatch(adapter_, deviceType_, back, back, depth) == gfx::OK;
}

// Fills in what the format choice does not set, so it runs after g_present has been emptied. The
// flags and the depth fields follow in CreateDevice or ResetDevice.
void Display::FillPresentParameters() {
  g_present.BackBufferCount = backBufferCount_;
  g_present.BackBufferWidth = width_;
  g_present.BackBufferHeight = height_;
  g_present.SwapEffect = swapEffectIndex_ + 1;
  g_present.MultiSampleType = multiSample_;
  g_present.DeviceWindow = g_window;
}

// --- Windows ----------------------------------------------------------------------

void Display::DropWindowOnModeChange() {
  // An unchanged mode keeps the window, which OpenOwnWindow then only moves and resizes.
  if (previousWindowMode_ == windowMode_ || !g_window) return;
  // After modes 2 and 3 the window is the caller's, so it is let go without being destroyed.
  if (previousWindowMode_ == 2 || previousWindowMode_ == 3 || !g_ownWindow) {
    g_window = nullptr;
    g_ownWindow = false;
  } else {
    destroyOwnWindow();
  }
}

bool Display::OpenOwnWindow(bool windowed) {
  // The class of an earlier set-up is removed first, since registering a name already in the list
  // fails.
  if (classRegistered_) {
    UnregisterWindowClass(className_);
    classRegistered_ = 0;
  }
  std::strcpy(className_, windowName_);
  if (!RegisterWindowClass(className_)) {
    // The name may still be in the list from elsewhere; that entry is dropped and the registration
    // is tried once more.
    UnregisterWindowClass(className_);
    if (!RegisterWindowClass(className_)) return false;
  }
  classRegistered_ = 1;

  DropWindowOnModeChange();
  int x = 0, y = 0, w = 640, h = 480;
  if (!windowed) port::desktopBounds(&x, &y, &w, &h);
  if (g_window) {
    if (windowed) {
      port::windowSetPosition(g_window, 0, 0);
      port::windowSetSize(g_window, static_cast<int>(width_), static_cast<int>(height_));
    } else {
      port::windowSetPosition(g_window, x, y);
      port::windowSetSize(g_window, w, h);
    }
    port::windowShow(g_window);
  } else {
    port::WindowDesc desc;
    desc.title = windowName_;
    if (windowed) {
      desc.width = static_cast<int>(width_);
      desc.height = static_cast<int>(height_);
      desc.framed = true;
    } else {
      desc.x = x, desc.y = y, desc.width = w, desc.height = h;
    }
    desc.visible = true;
    desc.opengl = gpDriver && gpDriver->WantsOpenGLWindow();
    desc.proc = windowProc;
    g_window = port::windowCreate(desc);
    if (!g_window) return false;
    g_ownWindow = true;
    if (!windowed) port::windowRaise(g_window);
    port::windowShow(g_window);
    setmainwindow(g_window, g_window, windowed ? 0 : 1);
  }
  // Records the mode the window was opened for, so the next set-up in this mode finds no change
  // and reuses the window.
  previousWindowMode_ = windowMode_;

  // Emptied so that nothing from an earlier mode survives. The formats must come next, then the
  // sizes, then the device, which reads them all.
  g_present = {};
  if (windowed ? !ChooseWindowedFormats() : !ChooseFullScreenFormats()) return false;
  FillPresentParameters();
  return ResetOrCreate(false);
}

bool Display::OpenCallersWindow(bool capsDevice) {
  if (!externalWindow_ || !*externalWindow_) return false;
  // An own window is destroyed unless the caller passes that very window back; then it lives on,
  // but as the caller's.
  if (g_ownWindow && g_window != *externalWindow_) destroyOwnWindow();
  g_window = *externalWindow_;
  g_ownWindow = false;
  previousWindowMode_ = windowMode_;
  g_present = {};
  if (windowMode_ == 3 ? !ChooseWindowedFormats() : !ChooseFullScreenFormats()) return false;
  FillPresentParameters();
  return ResetOrCreate(capsDevice);
}

bool Display::ResetOrCreate(bool capsDevice) {
  if (gpDevice) return ResetDevice() == gfx::OK;
  return CreateDevice(capsDevice) == gfx::OK;
}

// --- The device ---------------------------------------------------------------------

void Display::TakeSurfaces() {
  // The old references are released first; overwriting the pointers would leak them.
  ReleaseSurfaces();
  if (!gpDevice) return;
  if (gpDevice->GetBackBuffer(0, &backBuffer_) != gfx::OK) backBuffer_ = nullptr;
  if (g_present.EnableAutoDepthStencil && gpDevice->GetDepthStencilSurface(&depthSurface_) != gfx::OK)
    depthSurface_ = nullptr;
}

void Display::ReleaseSurfaces() {
  if (backBuffer_) backBuffer_->Release();
  if (depthSurface_) depthSurface_->Release();
  backBuffer_ = depthSurface_ = nullptr;
}

void Display::Probe(bool hardwareFlags) {
  const bool windowed = windowMode_ == 1 || windowMode_ == 3;
  char messages[256] = "";
  const DeviceInfo* info = ProbeDevice(gpDevice, windowed, messages, sizeof messages);
  if (!info) Report(0, "%s", messages);
  if (hardwareFlags) ComputeHardwareFlags(info);
}

Status Display::CreateDevice(bool capsDevice) {
  if (!g_window || !gpDriver) return gfx::ERR_FAIL;
  g_present.Flags = presentFlags_;
  g_present.DeviceWindow = g_window;
  // Needs the display format chosen by the Open methods and completes the depth fields that the
  // device reads on creation.
  if (!ChooseAutoDepth()) return createResult_ = gfx::ERR_FAIL;
  deviceType_ = gfx::DEVTYPE_HAL;
  gfx::Device* device = nullptr;
  // Mixed vertex processing is tried first, software processing only if that fails. createResult_
  // then holds the status of the last attempt.
  Status s = gpDriver->CreateDevice(adapter_, deviceType_, g_window, gfx::CREATE_MIXED_VERTEXPROCESSING, &g_present,
                                    &device);
  if (s != gfx::OK) {
    if (!ChooseAutoDepth()) return createResult_ = gfx::ERR_FAIL;
    s = gpDriver->CreateDevice(adapter_, deviceType_, g_window, gfx::CREATE_SOFTWARE_VERTEXPROCESSING, &g_present,
                               &device);
    if (s != gfx::OK) return createResult_ = s;
  }
  createResult_ = s;
  // Set before the calls below, because TakeSurfaces and Probe work on gpDevice.
  gpDevice = device;
  STATE_forgetHeldBindings();
  TakeSurfaces();
  colourBits_ = requestedColourBits_ = FormatBits(g_present.BackBufferFormat);
  Probe(!capsDevice);
  return gfx::OK;
}

Status Display::ResetDevice() {
  if (!gpDevice) return gfx::ERR_FAIL;
  // What is held from the device is released before Reset and rebuilt after it succeeds. A failure
  // in between returns with these resources still gone, so the caller must not go on drawing.
  ReleaseDeviceBuffers();
  ReleaseSurfaces();
  TAR_releaseRenderTargets();
  ReleaseShaders();

  // Chooses the formats afresh for each attempt, because the desktop's mode may have changed since
  // the device was made.
  const auto rebuild = [&]() -> Status {
    g_present.Flags = presentFlags_;
    if (g_present.Windowed) {
      if (!ChooseWindowedFormats()) return gfx::ERR_FAIL;
      // A windowed reset asks for as many depth bits as the desktop has colour bits: 32 on a
      // 32-bit desktop. A display without a depth buffer stays at 0.
      if (depthBits_ != 0) depthBits_ = FormatBits(backBufferFormat_);
    } else if (!ChooseFullScreenFormats()) {
      return gfx::ERR_FAIL;
    }
    return ChooseAutoDepth() ? gfx::OK : gfx::ERR_FAIL;
  };
  Status s = rebuild();
  if (s != gfx::OK) return s;
  s = gpDevice->Reset(&g_present);
  if (s != gfx::OK) {
    if (g_window) {
      port::windowMinimise(g_window);
      port::windowRestore(g_window);
      port::windowRaise(g_window);
    }
    THREAD_sleep(1);
    const Status level = gpDevice->TestCooperativeLevel();
    // Only a device waiting for its Reset is tried again; any other answer
    // leaves the reset failed (an answer of OK is no success: the resources
    // released above are not back).
    if (level != gfx::ERR_DEVICENOTRESET) return level != gfx::OK ? level : s;
    if ((s = rebuild()) != gfx::OK) return s;
    if ((s = gpDevice->Reset(&g_present)) != gfx::OK) return s;
  }
  STATE_forgetHeldBindings();
  if (g_window) {
    port::windowRaise(g_window);
    port::windowRestore(g_window);
  }
  port::cursorShow(false);
  Probe(true);
  RestoreDeviceBuffers();
  TakeSurfaces();
  RestoreShaders();
  TAR_recreateRenderTargets();
  // These states are sent again directly, since the ones set before the reset cannot be relied on
  // afterwards.
  gpDevice->SetRenderState(gfx::RS_LIGHTING, gFixedCaches.lighting);
  SendLights();
  gpDevice->SetRenderState(gfx::RS_AMBIENT, gFixedCaches.ambient);
  gfx::Material material{};
  material.Ambient = {1.0f, 1.0f, 1.0f, 1.0f};
  gpDevice->SetMaterial(&material);
  return gfx::OK;
}

void Display::SendLights() {
  const DeviceInfo* info = GetDevice();
  // At most 16 lights are touched, and none without a device record. With a limit of 8, lights 0
  // to 2 are switched on, 3 to 7 off, and the active count becomes 8.
  const std::uint32_t lights = std::min<std::uint32_t>(info ? info->caps.MaxActiveLights : 0, 16);
  for (std::uint32_t i = 0; i < lights; ++i) gpDevice->LightEnable(i, i < 3);
  activeLights_ = lights;
}

void Display::ResetCaches() {
  TAR::ResetStageCaches();
  GeoPrimState_resetCache();
  STATE_reset();
  TextureStageBlock::Reset();
  STATE_resetPixelShaderBinding();
  // Matches neither 0 nor 1, so the next SetSoftwareVertexProcessing call reaches the device.
  g_softwareVertexProcessing = -1;
  // What the device holds of z writes is not known after a set-up or reset.
  g_zWriteCache = -1;
}

void Display::HandleDeviceLost() {
  if (!gpDevice) return;
  bool quit = false;
  int code = 0;
  Status level = gpDevice->TestCooperativeLevel();
  while (level == gfx::ERR_DEVICELOST) {
    lostCallback_();
    // One message a pass keeps the window responding while the device is tested often. A quit does
    // not end the wait; it is held and posted again after the loop, where the program's own loop
    // can find it.
    dispatchMessages(true, &quit, &code);
    level = gpDevice->TestCooperativeLevel();
  }
  if (quit) port::postQuitMessage(code);
  // The device came back without needing a reset, so its resources and the cached states still
  // hold.
  if (level == gfx::OK) return;
  g_softwareVertexProcessing = -1;
  const Status reset = ResetDevice();
  if (reset != gfx::OK) resetFailedCallback_(this);
  // Runs whether or not the reset worked, and before the restored callback, so that a callback
  // which sets states is not misled by old cached values.
  ResetCaches();
  g_frameCounter = 0;
  if (reset == gfx::OK) restoredCallback_(this);
}

bool Display::DeviceMayFog(std::uint32_t rasterCap) const {
  const DeviceInfo* info = GetDevice();
  return info && (info->caps.RasterCaps & rasterCap);
}

std::int32_t Display::InitDevice() {
  bool ready = false;
  switch (windowMode_) {
    case 0: ready = OpenOwnWindow(false); break;
    case 1: ready = OpenOwnWindow(true); break;
    case 2:
    case 3: ready = OpenCallersWindow(false); break;
    default: break;
  }
  // An unknown window mode also ends here, since no case sets ready.
  if (!ready || !gpDevice) return 0;

  PCODE_clearStageTextures();
  g_windowMode = windowMode_;
  gpDevice->GetGammaRamp(&g_savedGamma);

  gfx::Device* d = gpDevice;
  d->SetRenderState(gfx::RS_DITHERENABLE, dither_);
  d->SetRenderState(gfx::RS_ZWRITEENABLE, zWriteEnable_);
  d->SetRenderState(gfx::RS_CULLMODE, cullMode_);
  d->SetRenderState(gfx::RS_STENCILZFAIL, stencilZFail_);
  d->SetRenderState(gfx::RS_STENCILPASS, stencilPass_);
  d->SetRenderState(gfx::RS_STENCILFAIL, stencilFail_);
  d->SetRenderState(gfx::RS_STENCILFUNC, stencilFunc_);
  d->SetRenderState(gfx::RS_STENCILREF, stencilRef_);
  d->SetRenderState(gfx::RS_STENCILMASK, stencilMask_);
  d->SetRenderState(gfx::RS_STENCILWRITEMASK, stencilWriteMask_);
  d->SetRenderState(gfx::RS_STENCILENABLE, stencilEnable_);
  d->SetRenderState(gfx::RS_ALPHABLENDENABLE, 1);
  d->SetRenderState(gfx::RS_ZENABLE, depthTest_);
  d->SetRenderState(gfx::RS_FOGENABLE, fogEnable_);
  const bool fogTable = DeviceMayFog(gfx::PRASTERCAPS_FOGTABLE);
  const bool fogVertex = DeviceMayFog(gfx::PRASTERCAPS_FOGVERTEX);
  if (fogTable) d->SetRenderState(gfx::RS_FOGTABLEMODE, fogTableMode_);
  if (fogVertex) d->SetRenderState(gfx::RS_FOGVERTEXMODE, fogVertexMode_);
  d->SetRenderState(gfx::RS_FOGSTART, FloatState(fogStart_));
  d->SetRenderState(gfx::RS_FOGEND, FloatState(fogEnd_));
  // The fog states sent just above are replaced here by those in gFixedCaches, so these are the
  // ones the device keeps. The fog density has no such second value and comes from the display.
  d->SetRenderState(gfx::RS_FOGENABLE, gFixedCaches.fogEnable);
  if (fogTable) d->SetRenderState(gfx::RS_FOGTABLEMODE, gFixedCaches.fogTableMode);
  if (fogVertex) d->SetRenderState(gfx::RS_FOGVERTEXMODE, gFixedCaches.fogVertexMode);
  d->SetRenderState(gfx::RS_FOGSTART, FloatState(gFixedCaches.fogStart));
  d->SetRenderState(gfx::RS_FOGEND, FloatState(gFixedCaches.fogEnd));
  d->SetRenderState(gfx::RS_FOGDENSITY, FloatState(fogDensity_));
  d->SetRenderState(gfx::RS_FOGCOLOR, gFixedCaches.fogColour);
  d->SetRenderState(gfx::RS_NORMALIZENORMALS, 1);

  SendLights();
  d->SetRenderState(gfx::RS_LIGHTING, gFixedCaches.lighting);
  gfx::Material material{};
  material.Ambient = {1.0f, 1.0f, 1.0f, 1.0f};
  d->SetMaterial(&material);
  d->SetRenderState(gfx::RS_AMBIENT, gFixedCaches.ambient);

  if (WindowRecord* record = WINDOW_screenRecord()) {
    record->clientWidth = static_cast<std::int32_t>(width_);
    record->clientHeight = static_cast<std::int32_t>(height_);
  }
  // The depth buffer is cleared only if one was created with the device.
  const std::uint32_t clear = gfx::CLEAR_TARGET | (g_present.EnableAutoDepthStencil ? gfx::CLEAR_ZBUFFER : 0);
  d->Clear(0, nullptr, clear, 0xFF000000u, 1.0f, 0);
  THREAD_sleep(0);
  // Goes to the device directly, so the black first frame advances neither the index nor the frame
  // counter; both are set by hand below.
  if (d->Present() == gfx::ERR_DEVICELOST) HandleDeviceLost();
  if (!gpDevice) return 0;

  // Built once per display: a later InitDevice, such as after a mode change, skips this.
  if (renderMethodsNeedBuilding_) {
    renderMethodsNeedBuilding_ = 0;
    RenderMethod::BuildRegistered();
  }
  if (g_ownWindow)
    WINDOW_setMouseClamp(0, 0, static_cast<std::int32_t>(width_), static_cast<std::int32_t>(height_));
  backBufferIndex_ = 1;
  if (library_) BufferManager::Init(library_->GetVertexBufferSlots(), library_->GetIndexBufferSlots());
  // The states above went straight to the device, past the caches, so the caches are forgotten
  // last.
  ResetCaches();
  g_frameCounter = 0;
  return 1;
}

}  // namespace VEXL
