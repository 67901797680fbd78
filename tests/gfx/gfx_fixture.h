// The graphics library on the recording back-end: video under SDL's offscreen
// driver, a fresh recorder, library and call log for every test, and the
// library's memory hooks tracked (every block freed, with its own size).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gfx/device.h"
#include "gfx/failarchive.h"
#include "gfx/display.h"
#include "gfx/library.h"
#include "platform/calllog.h"
#include "platform/memory.h"
#include "platform/objload.h"
#include "port/recdevice.h"
#include "port/window.h"

namespace gfxtest {

namespace gfx = port::gfx;

struct Block {
  std::size_t size;
  std::string tag;
};

inline std::map<void*, Block>& blocks() {
  static std::map<void*, Block> b;
  return b;
}
inline int& badFrees() {
  static int n = 0;
  return n;
}
inline std::string& reports() {
  static std::string r;
  return r;
}

// Blocks from the platform heaps (below 4 GB, as loaded objects need).
inline void* trackAlloc(std::size_t size, const char* tag) {
  void* p = MEM_alloc(tag, static_cast<std::int32_t>(size), 0);
  if (p) blocks()[p] = {size, tag ? tag : ""};
  return p;
}
inline void trackFree(void* p, std::size_t size) {
  auto it = blocks().find(p);
  if (it == blocks().end() || it->second.size != size) ++badFrees();
  if (it != blocks().end()) blocks().erase(it);
  MEM_free(p);
}
inline void captureReport(const char* text) { reports() += text; }

// The entries of a log that begin with one of the prefixes.
inline std::vector<std::string> only(const std::vector<std::string>& log, std::initializer_list<const char*> prefixes) {
  std::vector<std::string> out;
  for (const std::string& e : log)
    for (const char* p : prefixes)
      if (e.rfind(p, 0) == 0) {
        out.push_back(e);
        break;
      }
  return out;
}

// The position of the first entry that begins with the text, or -1.
inline int indexOf(const std::vector<std::string>& log, const std::string& text, int from = 0) {
  for (int i = std::max(from, 0); i < static_cast<int>(log.size()); ++i)
    if (log[i].rfind(text, 0) == 0) return i;
  return -1;
}

inline std::string rs(std::uint32_t state, std::uint32_t value) {
  return "SetRenderState " + std::to_string(state) + " " + std::to_string(value);
}

class Gfx : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    ASSERT_TRUE(port::videoRunning() || port::videoInit());
  }

  void SetUp() override {
    ownsHeap = MEM_initDefault() != 0;
    // Texture records note their parts in the built-in archive's metal bin:
    // it is put back after the test.
    failArchive.assign(SHAPE_failArchive(), SHAPE_failArchive() + SHAPE_failArchiveSize());
    blocks().clear();
    badFrees() = 0;
    reports().clear();
    VEXL::SetAllocFunction(trackAlloc);
    VEXL::SetFreeFunction(trackFree);
    VEXL::SetReportFunction(captureReport);
    calllog::take();
    calllog::enable(true);
    rec = std::make_unique<gfx::Recorder>();
    rec->setSink(calllog::record);
    gfx::Recorder::install(rec.get());
    VEXL::SetDriverFactory(gfx::createRecordingDriver);
    library = std::make_unique<VEXL::Library>();
  }

  void TearDown() override {
    VEXL::Shutdown();
    library.reset();
    VEXL::SetDriverFactory(nullptr);
    for (port::Window* w : windows) port::windowDestroy(w);
    windows.clear();
    drainMessages();
    EXPECT_EQ(rec->liveObjects(), 0) << "recording objects left alive";
    gfx::Recorder::install(nullptr);
    rec.reset();
    calllog::enable(false);
    calllog::take();
    EXPECT_TRUE(blocks().empty()) << blocks().size() << " blocks left, first tagged "
                                  << (blocks().empty() ? "" : blocks().begin()->second.tag);
    EXPECT_EQ(badFrees(), 0);
    VEXL::SetAllocFunction(nullptr);
    VEXL::SetFreeFunction(nullptr);
    VEXL::SetReportFunction(nullptr);
    std::copy(failArchive.begin(), failArchive.end(), SHAPE_failArchive());
    // The heap goes with the test that made it, so later tests of the
    // program start from the same state.
    if (ownsHeap) MEM_teardown();
  }

  static void drainMessages() {
    port::Message m;
    while (port::peekMessage(&m)) {
    }
  }

  // A hidden window of the test's own, for window modes 2 and 3.
  port::Window* callerWindow(int width = 320, int height = 240) {
    port::WindowDesc desc;
    desc.title = "caller";
    desc.width = width;
    desc.height = height;
    desc.visible = false;
    port::Window* w = port::windowCreate(desc);
    windows.push_back(w);
    return w;
  }

  // Initialises the library and makes a display configured for the mode
  // (2 and 3 on a window of the test's own); the log is emptied after.
  VEXL::Display* makeDisplay(std::int32_t mode, std::uint32_t colourBits = 32, std::uint32_t depthBits = 16,
                             std::uint32_t stencilBits = 0) {
    if (!library->IsInitialised()) {
      EXPECT_TRUE(VEXL::Initialize());
    }
    VEXL::Display* d = library->CreateDisplay();
    d->SetTargetSize(640, 480);
    d->SetColourBits(colourBits);
    d->SetDepthBits(depthBits);
    d->SetStencilBits(stencilBits);
    d->SetWindowMode(mode);
    if (mode >= 2) {
      external = callerWindow(640, 480);
      d->SetExternalWindow(&external);
    }
    rec->take();
    calllog::take();
    return d;
  }

  std::unique_ptr<gfx::Recorder> rec;
  std::unique_ptr<VEXL::Library> library;
  bool ownsHeap = false;
  std::vector<std::uint8_t> failArchive;
  std::vector<port::Window*> windows;
  port::Window* external = nullptr;
};

}  // namespace gfxtest
