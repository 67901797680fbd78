// The real program driven through the shipped menus by input scripts: a
// root of the test's own with the shipped data set (removed after a passing
// test); each run writes its script and request log beside it as
// <name>.script and <name>.log.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "match/program_run.h"

namespace menuscript {

// The reply of the last logged data request whose text starts so.
inline std::string lastReply(const std::vector<std::string>& log, const std::string& request) {
  const std::string head = "data " + request;
  std::string out;
  for (const std::string& l : log)
    if (l.rfind(head, 0) == 0 && l.find(" => ") != std::string::npos) out = l.substr(l.find(" => ") + 4);
  return out;
}

// A reply's pairs by key.
inline std::map<std::string, std::string> pairs(const std::string& reply) {
  std::map<std::string, std::string> out;
  std::size_t start = 0;
  while (start < reply.size()) {
    std::size_t end = reply.find('&', start);
    if (end == std::string::npos) end = reply.size();
    const std::string p = reply.substr(start, end - start);
    out[p.substr(0, p.find('='))] = p.find('=') == std::string::npos ? "" : p.substr(p.find('=') + 1);
    start = end + 1;
  }
  return out;
}

}  // namespace menuscript

class MenuScriptFixture : public ::testing::Test {
 public:
  // The key=value pairs of a logged reply.
  static std::map<std::string, std::string> pairs(const std::string& reply) { return menuscript::pairs(reply); }

 protected:
  // folder: the root's name below the test folder (the process id is added).
  explicit MenuScriptFixture(const char* folder) : folder_(folder) {}
  void SetUp() override {
    root_ = std::filesystem::path(testing::TempDir()) / (folder_ + std::to_string(getpid()));
    programtest::makeRoot(root_, root_ / "install");
    programtest::installShippedData(root_ / "install");
  }
  void TearDown() override {
    if (!HasFailure()) std::filesystem::remove_all(root_);
  }
  // One run of the game on virtual time with the script's steps and the
  // further arguments; the run must end with status 0.
  programtest::ProgramRun runScript(const std::string& name, const std::string& steps,
                                    const std::vector<std::string>& extra = {}) {
    const std::filesystem::path script = root_ / (name + ".script");
    std::ofstream(script) << steps;
    std::vector<std::string> args = {"-VIRTUAL_TIME=1", "-INPUT_SCRIPT=" + script.string(),
                                     "-FE_REQUEST_LOG=" + (root_ / (name + ".log")).string()};
    args.insert(args.end(), extra.begin(), extra.end());
    const programtest::ProgramRun r = programtest::runProgram(root_, args, name, true);
    EXPECT_EQ(r.status, 0) << name << ": " << r.output.substr(r.output.size() > 3000 ? r.output.size() - 3000 : 0);
    return r;
  }
  // The request log of a run.
  std::vector<std::string> log(const std::string& name) const { return programtest::readLines(root_ / (name + ".log")); }

  // The arguments that have a run write every tenth front-end frame through
  // the front end's frame list into the folder, named by frame number.
  static constexpr int kPictureStep = 10;
  static std::vector<std::string> frontEndPictures(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    return {"-SCREENSHOT_FE_FRAMES=10-99999990/10", "-SCREENSHOT_PATH=" + (folder / "fe_%08d.png").string()};
  }
  // The front-end frames drawn when the run's waits for the page passed, in
  // order (the script player prints them).
  std::vector<int> pageFrames(const std::string& name, const std::string& page) const {
    const std::string head = "INPUT_SCRIPT: page " + page + " at front-end frame ";
    std::vector<int> out;
    for (const std::string& l : programtest::readLines(root_ / (name + ".txt")))
      if (l.rfind(head, 0) == 0) out.push_back(std::stoi(l.substr(head.size())));
    return out;
  }
  // The first picture of frontEndPictures at least `after` frames on from
  // front-end frame `frame` (at most kPictureStep - 1 more).
  static std::filesystem::path pictureAfter(const std::filesystem::path& folder, int frame, int after) {
    const int listed = (frame + after + kPictureStep - 1) / kPictureStep * kPictureStep;
    char name[32];
    std::snprintf(name, sizeof name, "fe_%08d.png", listed);
    return folder / name;
  }

  std::filesystem::path root_;

 private:
  std::string folder_;
};
