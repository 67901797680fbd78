// The renderer on the recording back-end: video under SDL's offscreen driver,
// a fresh recorder and platform heap for every test, the renderer started on
// a display of its own window and shut down after the test.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gfx/device.h"
#include "platform/memory.h"
#include "port/recdevice.h"
#include "port/window.h"
#include "scene/core/sgr.h"
#include "scene/core/sgr_textlog.h"

namespace scenetest {

class RendererTest : public testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    ASSERT_TRUE(port::videoInit());
    heapOwned_ = MEM_initDefault() != 0;
    port::gfx::Recorder::install(&recorder_);
    VEXL::SetDriverFactory(port::gfx::createRecordingDriver);
    SGR_setHeadless(false);
    SGR_setWindow(nullptr);
    SGR_setWindowed(1);
  }
  void TearDown() override {
    SGR_shutdown();
    SGR_clearTextLog();
    VEXL::SetDriverFactory(nullptr);
    port::gfx::Recorder::install(nullptr);
    if (heapOwned_) MEM_teardown();
    port::videoQuit();
  }
  // Starts the renderer at the size.
  void start(float width = 640, float height = 480, int bits = 32) {
    SGR_setDisplayMode(width, height, bits, bits, 16, 1);
    SGR_init();
    ASSERT_TRUE(SGR_isInitialised());
    recorder_.take();
  }
  int count(const std::string& prefix) {
    const auto& log = recorder_.log();
    return static_cast<int>(
        std::count_if(log.begin(), log.end(), [&](const std::string& e) { return e.rfind(prefix, 0) == 0; }));
  }

  port::gfx::Recorder recorder_;
  bool heapOwned_ = false;
};

}  // namespace scenetest
