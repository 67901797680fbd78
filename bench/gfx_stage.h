// The graphics library on the recording device (log off) with one display
// set up, for the graphics benchmarks.
#pragma once

#include <stdlib.h>

#include "gfx/device.h"
#include "gfx/display.h"
#include "gfx/library.h"
#include "platform/memory.h"
#include "platform/objload.h"
#include "port/recdevice.h"
#include "port/window.h"

namespace benchgfx {

// Brings the library up in the constructor and takes it down in the destructor, so one object
// spans a whole benchmark. A failed step leaves ready() false, and callers must test it before
// they use display(). Two stages must not overlap, because the destructor of either one removes
// the recorder, driver factory and report function that both rely on.
class GfxStage {
 public:
  GfxStage() {
    // The last argument 0 keeps a video driver already named in the environment.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    recorder_.config.log = false;
    port::gfx::Recorder::install(&recorder_);
    heap_ = MEM_initDefault() != 0;
    // Video that is already running is reused, and the destructor leaves it running for the next
    // stage.
    video_ = port::videoRunning() || port::videoInit();
    if (!heap_ || !video_) return;
    VEXL::SetReportFunction([](const char*) {});
    VEXL::SetDriverFactory(port::gfx::createRecordingDriver);
    library_ = new VEXL::Library;
    if (!VEXL::Initialize()) return;
    port::WindowDesc desc;
    desc.visible = false;
    window_ = port::windowCreate(desc);
    display_ = library_->CreateDisplay();
    display_->SetTargetSize(64, 64);
    display_->SetWindowMode(3);
    display_->SetExternalWindow(&window_);
    ready_ = window_ && display_->InitDevice() == 1;
  }
  ~GfxStage() {
    VEXL::Shutdown();
    delete library_;
    if (window_) port::windowDestroy(window_);
    VEXL::SetDriverFactory(nullptr);
    VEXL::SetReportFunction(nullptr);
    port::gfx::Recorder::install(nullptr);
    if (heap_) MEM_teardown();
  }
  // A copy would shut the library down and destroy the window a second time.
  GfxStage(const GfxStage&) = delete;
  GfxStage& operator=(const GfxStage&) = delete;

  bool ready() const { return ready_; }
  VEXL::Display* display() const { return display_; }

 private:
  port::gfx::Recorder recorder_;
  bool heap_ = false, video_ = false, ready_ = false;
  VEXL::Library* library_ = nullptr;
  port::Window* window_ = nullptr;
  VEXL::Display* display_ = nullptr;
};

}  // namespace benchgfx
