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
#include "tools/png_io.h"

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

// The replies of the logged data requests whose text starts so, in order,
// as pairs by key.
inline std::vector<std::map<std::string, std::string>> replies(const std::vector<std::string>& log,
                                                               const std::string& request) {
  std::vector<std::map<std::string, std::string>> out;
  const std::string head = "data " + request;
  for (const std::string& l : log)
    if (l.rfind(head, 0) == 0 && l.find(" => ") != std::string::npos) out.push_back(pairs(l.substr(l.find(" => ") + 4)));
  return out;
}

// n presses of a key, six frames apart.
inline std::string keys(const char* key, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += std::string("+6 key ") + key + "\n";
  return s;
}

// From the main menu's first showing to the central menu of a career with
// the first club of the second division (the manager's name left as it is).
inline std::string careerToCentralMenu() {
  return "+0 wait page main/01_main\n+200\n" + keys("down", 5) +
         "+6 key select\n"
         "+0 wait page comp/01_mode\n+10 key down\n+6 key select\n"
         "+0 wait page comp/14_name\n+10 key down\n+6 key select\n"
         "+0 wait page comp/02_league\n+10 key down\n+6 key select\n"
         "+0 wait page comp/03_club\n+10 key select\n"
         "+0 wait page comp/04_hub\n";
}

// Rows of design height `height` from y0 that carry light text in the
// columns x0..x1 of a picture (design coordinates of the 855 x 480 stage,
// whose visible part starts at x 107).
inline int rowsWithLightText(const std::filesystem::path& png, int x0, int x1, int y0, int rows, int height) {
  tools::RgbaImage image;
  std::string error;
  EXPECT_TRUE(tools::readPng(png.string(), &image, &error)) << png << ": " << error;
  if (image.width == 0) return 0;
  int found = 0;
  for (int i = 0; i < rows; ++i) {
    int n = 0;
    for (int y = (y0 + i * height) * image.height / 480; y < (y0 + (i + 1) * height) * image.height / 480; ++y)
      for (int x = (x0 - 107) * image.width / 640; x < (x1 - 107) * image.width / 640; ++x) {
        const auto* p = image.at(x, y);
        n += p[0] > 0xC0 && p[1] > 0xC0 && p[2] > 0xC0;
      }
    found += n > 0;
  }
  return found;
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
