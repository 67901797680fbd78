// Helpers of the file-system tests: temporary folders, files with known bytes
// and small archives.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/asyncfile.h"
#include "common/scratch.h"
#include "platform/exit.h"
#include "platform/filesys.h"
#include "platform/memory.h"
#include "platform/print.h"
#include "tools/big_writer.h"
#include "tools/lz_writer.h"

namespace filetest {

using Bytes = std::vector<std::uint8_t>;

using scratch::pattern;
using scratch::readFile;
using scratch::TempFolder;
using scratch::writeFile;

using BigMember = tools::BigMember;

inline void putBe32(Bytes& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v >> 24);
  b[at + 1] = static_cast<std::uint8_t>(v >> 16);
  b[at + 2] = static_cast<std::uint8_t>(v >> 8);
  b[at + 3] = static_cast<std::uint8_t>(v);
}

// A kind-2 archive ("BIGF") of the members in order, from the project's writer.
inline Bytes makeBig(const std::vector<BigMember>& members) {
  Bytes out;
  std::string error;
  EXPECT_TRUE(tools::writeBig(tools::BigOptions{}, members, &out, &error)) << error;
  return out;
}

// An LZ block of the bytes, from the project's writer.
inline Bytes packed(const Bytes& in) {
  Bytes out;
  std::string error;
  EXPECT_TRUE(tools::packLz(in, &out, &error)) << error;
  return out;
}

// Fatal texts go to the alert channel's console; death tests read stderr.
inline void routeAlertsToStderr() {
  unsetenv("PRINT_CHANNEL");
  setenv("PRINT_DEVICE", "debugger,-console", 1);
  PRINT_reset();
  PRINT_init();
}

// Heap 0, the file system and the asynchronous requests for one test, and a
// temporary folder; the heap must be sound when the test ends.
class AsyncFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GT(MEM_initDefault(), 0);
    FILESYS_init(0, 0);
    ASYNCFILE_init(ASYNCFILE_DEFAULT_REQUESTS, 0);
    ASSERT_FALSE(tmp_.path().empty());
  }
  void TearDown() override {
    ASYNCFILE_shutdown();
    FILESYS_shutdown();
    EXPECT_TRUE(MEM_checkHeap(0));
    MEM_teardown();
    EXIT_removeHandler(FILESYS_shutdown);
    EXIT_removeHandler(MEM_teardown);
  }

  TempFolder tmp_;
};

}  // namespace filetest

// The statement ends the process through the fatal-error path with a text
// matching the pattern.
#define EXPECT_FATAL(statement, pattern)                                                          \
  EXPECT_EXIT(                                                                                     \
      {                                                                                            \
        filetest::routeAlertsToStderr();                                                           \
        statement;                                                                                 \
      },                                                                                           \
      testing::ExitedWithCode(PRINT_FATAL_EXIT_STATUS), pattern)
