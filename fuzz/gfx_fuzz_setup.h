// The graphics library once for a fuzz target: the platform heap (the
// library's blocks lie below 4 GB), SDL's offscreen video, a display on the
// recording back-end with its log off, a window of its own; never torn down.
#pragma once

#include <cstdlib>
#include <memory>

#include "gfx/device.h"
#include "gfx/display.h"
#include "gfx/library.h"
#include "platform/memory.h"
#include "platform/objload.h"
#include "port/recdevice.h"
#include "port/window.h"

namespace gfxfuzz {

inline void quiet(const char*) {}

inline VEXL::Display* display() {
  static VEXL::Display* d = [] {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    if (MEM_initDefault() == 0 || !(port::videoRunning() || port::videoInit())) std::abort();
    VEXL::SetReportFunction(quiet);
    port::gfx::RecordingConfig config;
    config.log = false;
    static port::gfx::Recorder recorder(config);
    port::gfx::Recorder::install(&recorder);
    VEXL::SetDriverFactory(port::gfx::createRecordingDriver);
    static VEXL::Library library;
    if (!VEXL::Initialize()) std::abort();
    static port::Window* window = [] {
      port::WindowDesc desc;
      desc.title = "fuzz";
      desc.width = 64;
      desc.height = 64;
      desc.visible = false;
      return port::windowCreate(desc);
    }();
    VEXL::Display* made = library.CreateDisplay();
    made->SetTargetSize(64, 64);
    made->SetWindowMode(3);
    made->SetExternalWindow(&window);
    if (made->InitDevice() != 1) std::abort();
    return made;
  }();
  return d;
}

}  // namespace gfxfuzz
