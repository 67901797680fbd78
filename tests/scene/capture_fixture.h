// A scene module test with a configuration of its own, a cleared scene block
// and the alert channel captured in printed(); the heap it made, if any, is
// torn down after it.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/config.h"
#include "platform/exit.h"
#include "platform/memory.h"
#include "platform/print.h"
#include "scene/core/scenevars.h"

inline std::string& printed() {
  static std::string text;
  return text;
}

class SceneCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ownHeap_ = MEM_initDefault() != 0;
    CONFIG_destroy();
    ASSERT_TRUE(CONFIG_create());
    std::memset(static_cast<void*>(&g_sceneVars), 0, sizeof g_sceneVars);
    printed().clear();
    PRINT_defineDevice(6, "scenecapture", [](int, const char* text) {
      printed() += text;
      return 0;
    });
    PRINT_setDevice(6, true);
  }
  void TearDown() override {
    PRINT_setDevice(6, false);
    CONFIG_destroy();
    std::memset(static_cast<void*>(&g_sceneVars), 0, sizeof g_sceneVars);
    if (ownHeap_) {  // later tests make their own heap
      MEM_teardown();
      EXIT_removeHandler(MEM_teardown);
    }
  }
  bool ownHeap_ = false;
};
