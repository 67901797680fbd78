// Shared by the tool tests: a scratch folder per test and whole-file helpers.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/memory.h"
#include "tools/fileutil.h"

namespace tooltest {

using Bytes = std::vector<std::uint8_t>;

inline Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

inline Bytes readAll(const std::filesystem::path& p) {
  Bytes b;
  std::string error;
  EXPECT_TRUE(tools::readFile(p.string(), &b, &error)) << error;
  return b;
}

inline void writeAll(const std::filesystem::path& p, const Bytes& b) {
  std::string error;
  ASSERT_TRUE(tools::writeFile(p.string(), b, &error)) << error;
}

// The kova-data program run as a user would, its output caught in a folder.
struct Result {
  int status = -1;
  std::string out, err;
};

inline std::string quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

inline Result runKovaData(const std::filesystem::path& dir, const std::vector<std::string>& args) {
  std::string command = quote(KOVA_DATA_EXE);
  for (const std::string& a : args) command += " " + quote(a);
  const auto out = dir / "stdout.txt", err = dir / "stderr.txt";
  command += " >" + quote(out.string()) + " 2>" + quote(err.string());
  Result r;
  int raw = std::system(command.c_str());
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  Bytes o = readAll(out), e = readAll(err);
  r.out.assign(o.begin(), o.end());
  r.err.assign(e.begin(), e.end());
  return r;
}

// A fresh scratch folder for each test, removed afterwards; the platform heap
// for the packers.
class ScratchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = std::filesystem::temp_directory_path() /
           ("kova_tools_" + std::to_string(::getpid()) + "_" + info->test_suite_name() + "_" + info->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    ASSERT_NE(MEM_initDefault(), 0);
  }
  void TearDown() override {
    MEM_teardown();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::filesystem::path dir_;
};

}  // namespace tooltest
