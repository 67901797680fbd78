// Shared set-up of the host layer's tests: heap 0, the file system and the
// asynchronous loads, the data set's menu font, and the print slot captured.
#pragma once

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "ZymAuxVEXLKORV/fonts.h"
#include "ZymAuxVEXLKORV/text.h"
#include "ZymAuxVEXLKORV/zymaux.h"
#include "platform/asyncfile.h"
#include "platform/config.h"
#include "platform/exit.h"
#include "platform/filesys.h"
#include "platform/memory.h"
#include "tools/fileutil.h"
#include "zym/host.h"

namespace auxtest {

inline std::vector<std::string>& printed() {
  static std::vector<std::string> lines;
  return lines;
}

inline void capture(const char* format, ...) {
  char text[4096];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  printed().push_back(text);
}

inline int countPrinted(const std::string& part) {
  int n = 0;
  for (const std::string& line : printed()) n += line.find(part) != std::string::npos ? 1 : 0;
  return n;
}

class AuxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GT(MEM_initDefault(), 0);
    ASSERT_TRUE(CONFIG_create());
    FILESYS_init(0, 0);
    ASYNCFILE_init(ASYNCFILE_DEFAULT_REQUESTS, 0);
    g_zymHost = ZymHostCallbacks{};
    ZYMAUX_installDefaults();
    g_zymHost.print = capture;
    printed().clear();
  }
  void TearDown() override {
    ZYMAUX_shutdown();
    for (void* face : faces_) MEM_free(face);
    faces_.clear();
    g_zymHost = ZymHostCallbacks{};
    ASYNCFILE_shutdown();
    FILESYS_shutdown();
    CONFIG_destroy();
    EXPECT_TRUE(MEM_checkHeap(0));
    MEM_teardown();
    EXIT_removeHandler(FILESYS_shutdown);
    EXIT_removeHandler(MEM_teardown);
  }

  // A face file of the data set, copied into the heap (the registry keeps the
  // image while the fonts are open).
  const void* face(const std::string& path, std::uint32_t* size) {
    std::vector<std::uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(tools::readFile(path, &bytes, &error)) << error;
    void* block = MEM_alloc("test face", static_cast<std::int32_t>(bytes.size()), 0);
    std::memcpy(block, bytes.data(), bytes.size());
    faces_.push_back(block);
    *size = static_cast<std::uint32_t>(bytes.size());
    return block;
  }
  // The menu font registered alone and the text system started.
  void startMenuFont() {
    std::uint32_t size = 0;
    const void* image = face(KOVA_GAME_DATA "/gui/fe_main.ttf", &size);
    registry_ = GUI::Font{};
    registry_.images[0] = image;
    registry_.sizes[0] = size;
    ASSERT_TRUE(ZYMAUX_startRender(registry_, nullptr, 0));
    ASSERT_EQ(ZYMAUX_fontCount(), 1);
  }

  std::vector<void*> faces_;
  GUI::Font registry_{};
};

}  // namespace auxtest
