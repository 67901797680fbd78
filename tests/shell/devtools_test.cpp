/*
 * Checks the developer aids: ending a run automatically after counted passes and frames, the
 * allocation log, timing output, performance averages, the tweaker and the debug camera. Much of
 * their state is process-wide, so tests set what they need first and several put it back at the
 * end. Tests that depend on time stop the timer, switch it to manual and start it at 100 ticks a
 * second, after which time moves only through TIMER_advance. Fixtures give the file tests a
 * current directory of their own and the camera tests a fresh configuration.
 */
#include "shell/devtools.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/config.h"
#include "platform/filesys.h"
#include "platform/timer.h"

namespace {

namespace fs = std::filesystem;

// A missing file gives an empty list, so callers check the number of lines before they index it.
std::vector<std::string> readLines(const fs::path& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Runs frames until the counter is due; returns the frames counted, or -1 after `limit`.
int framesUntilDue(int limit) {
  for (int frame = 1; frame <= limit; ++frame) {
    // The frame is counted before the question is asked, so a result of 1 means the run was due on
    // the first counted frame.
    System::countAutoExitFrame();
    if (System::autoExitDue()) return frame;
  }
  return -1;
}

TEST(AutoExit, EndsTimeoutPlusOneFramesIntoTheLastPass) {
  // Two front-end passes, one match pass, timeout 100.
  System::setAutoExit(true, 2, 1, 100);
  System::countAutoExitFrontEndPass();  // front-end entry: one pass left
  EXPECT_EQ(framesUntilDue(500), -1);
  System::countAutoExitFrontEndPass();  // a match started from the menus
  // The mode follows the kind of the last counted pass: 1 after a front-end pass, 2 after a match
  // pass.
  EXPECT_EQ(System::autoExitState().mode, 1);
  EXPECT_EQ(System::autoExitState().frontEndPasses, 0);
  System::countAutoExitMatchPass();  // the end of the match entry
  EXPECT_EQ(System::autoExitState().mode, 2);
  // The run is due once the count exceeds the timeout, so 100 gives frame 101. The 500 frames
  // counted earlier must not carry over into this pass.
  EXPECT_EQ(framesUntilDue(500), 101);
}

TEST(AutoExit, CasesOfTheDueRule) {
  // Due means that the frames counted in the last pass exceed the timeout. With timeout 3, frame 4
  // is the first above it; with -1, frame 1 already is.
  const struct {
    bool on;
    std::int32_t fe, be, timeout;
    int passKind;  // 0 none, 1 front end, 2 match
    int due;       // frame on which it is due, -1 never
  } cases[] = {
      {true, 1, 1, -1, 2, 1},   // timeout -1: the first counted frame
      {true, 0, 5, 3, 1, 4},    // a count of 0 or less ends in the first pass
      {true, 1, 2, 3, 2, -1},   // a match pass still left
      {true, 1, 1, 3, 0, -1},   // no pass begun
      {false, 1, 1, 0, 2, -1},  // off
  };
  for (const auto& c : cases) {
    System::setAutoExit(c.on, c.fe, c.be, c.timeout);
    if (c.passKind == 1) System::countAutoExitFrontEndPass();
    if (c.passKind == 2) System::countAutoExitMatchPass();
    EXPECT_EQ(framesUntilDue(50), c.due) << c.fe << " " << c.be << " " << c.timeout;
    // The return value tells whether auto-exit is on, not whether the run is due: the fourth case
    // is never due and still gives true.
    EXPECT_EQ(System::countAutoExitFrame(), c.on);
  }
  // The settings outlive the test, so auto-exit is switched off for whatever runs next in this
  // process.
  System::setAutoExit(false, 0, 0, 0);
}

// Without a frame timeout the last match pass ends the run when its match
// ends, not after a number of frames; front-end passes still end by frames.
TEST(AutoExit, ARunWithoutTimeoutEndsWithTheLastPassMatch) {
  System::setAutoExit(true, 0, 2, 0, true);
  System::countAutoExitMatchPass();
  EXPECT_FALSE(System::autoExitDueAtMatchEnd());  // a match pass is still left
  System::countAutoExitMatchPass();
  // A timeout of 0 would normally be due on frame 1; the last argument, true, turns that off for
  // match passes.
  EXPECT_EQ(framesUntilDue(500), -1);
  EXPECT_TRUE(System::autoExitDueAtMatchEnd());
  System::setAutoExit(true, 0, 1, 0, true);
  System::countAutoExitFrontEndPass();
  // The same flag leaves front-end passes alone: timeout 0 still ends the run on frame 1.
  EXPECT_EQ(framesUntilDue(5), 1);
  EXPECT_FALSE(System::autoExitDueAtMatchEnd());
  System::setAutoExit(true, 0, 1, 0, false);  // with a timeout the match's end does not end the run
  System::countAutoExitMatchPass();
  EXPECT_FALSE(System::autoExitDueAtMatchEnd());
  System::setAutoExit(false, 0, 0, 0);
}

class DevToolsFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(testing::TempDir()) / ("kova_devtools_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // The code under test writes to names relative to the current directory, so the test moves
    // into its own folder and remembers the old one.
    previous_ = fs::current_path();
    fs::current_path(dir_);
  }
  void TearDown() override {
    // Leave the folder before deleting it; otherwise later tests would run in a directory that no
    // longer exists.
    fs::current_path(previous_);
    fs::remove_all(dir_);
  }
  fs::path dir_, previous_;
};

TEST_F(DevToolsFiles, AutoExitLeavesAnEmptyFinishedFileAndEndsWithStatusZero) {
  auto body = [] {
    MEM_initDefault();
    TIMER_init(0);
    FILESYS_init(0, 0);
    // This call must end the process itself: a body that returned would fail the death test. The
    // child inherits the current directory, so its file appears where the parent looks.
    System::autoExitNow();
  };
  EXPECT_EXIT(body(), testing::ExitedWithCode(0), "");
  // An assertion, because file_size throws when the file is missing.
  ASSERT_TRUE(fs::exists(dir_ / "finished.txt"));
  EXPECT_EQ(fs::file_size(dir_ / "finished.txt"), 0u);
}

TEST_F(DevToolsFiles, AllocationLogWritesHeapZeroOnlyAndClearsEveryReleasedBlock) {
  TIMER_stop();
  ASSERT_TRUE(TIMER_setManual(true));
  TIMER_init(100);
  std::ofstream("DO_MEM").close();
  System::initMemoryLog(0, false);
  ASSERT_TRUE(System::isMemoryLogOn());
  // The total may already be above zero, so later checks are relative to this value.
  const std::int32_t total = System::memoryLogTotal();

  char block[64];
  std::memset(block, 0xAB, sizeof block);
  // The log prints 80 and adds it to the total, while 64 is the length of block, so clearing the
  // released bytes stays inside the array.
  MemHookRecord record = {"Thing", block, 80, 8, 0, 0x100, block, 64};
  System::onAllocated(&record);
  MemHookRecord other = record;
  other.flags = 3;  // heap 3: nothing written, yet the bytes are cleared
  System::onReleasing(&other);
  for (char c : block) ASSERT_EQ(c, 0);
  // Filled again, so that the next check sees this release clear the bytes and not the result of
  // the one before.
  std::memset(block, 0xAB, sizeof block);
  // A record without a tag is logged with a single space in the tag column.
  MemHookRecord release = {nullptr, block, 80, 8, 0, 0, block, 64};
  System::onReleasing(&release);
  for (char c : block) ASSERT_EQ(c, 0);
  std::string longTag(300, 'x');
  MemHookRecord tooLong = {longTag.c_str(), block, 16, 8, 0, 0, block, 16};
  System::onAllocated(&tooLong);  // the line is dropped, the total still counts
  System::memoryLogLabel("BE_ENTER");
  // Ending the log writes the closing EndOfRun label before it goes off.
  System::endMemoryLog();
  EXPECT_FALSE(System::isMemoryLogOn());
  // 80 added, 80 released and 16 added leave 16. The heap 3 release is not subtracted.
  EXPECT_EQ(System::memoryLogTotal(), total + 16);

  const auto lines = readLines("MEMORY_LOG.csv");
  ASSERT_EQ(lines.size(), 4u);
  char address[32];
  std::snprintf(address, sizeof address, "%p", static_cast<void*>(block));
  // The last column is the total after the event: 80 higher for the allocation, back at the start
  // for the release.
  EXPECT_EQ(lines[0], "ALLOC,Thing," + std::string(address) + ",80,RAM,0," + std::to_string(total + 80));
  EXPECT_EQ(lines[1], "FREE, ," + std::string(address) + ",80,RAM,0," + std::to_string(total));
  EXPECT_EQ(lines[2], "LABEL,0,BE_ENTER");
  EXPECT_EQ(lines[3], "LABEL,0,EndOfRun");

  // Off for good: a release still clears, nothing more is written.
  std::memset(block, 0xAB, sizeof block);
  System::onReleasing(&release);
  EXPECT_EQ(block[0], 0);
  System::memoryLogLabel("BE_LEAVE");
  EXPECT_EQ(readLines("MEMORY_LOG.csv").size(), 4u);
  // Takes the hooks away, so that heap calls in later tests do not reach this log.
  MEM_setHooks(nullptr, nullptr, nullptr, nullptr);
  TIMER_stop();
  TIMER_setManual(false);
}

TEST(Timing, PrintsOnlyWhenSwitchedOnAndSkipsUnchangedMarkers) {
  CONFIG_destroy();
  ASSERT_TRUE(CONFIG_create());
  TIMER_stop();
  ASSERT_TRUE(TIMER_setManual(true));
  TIMER_init(100);
  TIMER_advance(5);
  CONFIG_setInt("CD_TIMING_ON", 0);
  EXPECT_EQ(System::timingPrint("Audio - Starting"), 0);
  CONFIG_setInt("CD_TIMING_ON", 1);
  testing::internal::CaptureStdout();
  const std::int32_t first = System::timingPrint("Audio - Starting");
  // No tick has passed since the previous marker, so the difference is 0.
  const std::int32_t same = System::timingPrint("Should be 0 - load bar");
  TIMER_advance(150);
  const std::int32_t later = System::timingPrint("Should be 0 - load bar");
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_GT(first, 0);
  EXPECT_EQ(same, 0);
  EXPECT_GT(later, 0);
  // At 100 ticks a second, 150 ticks since the last marker are 1.50 seconds, and 5 + 150 ticks
  // since the start are 1.55.
  EXPECT_NE(out.find("TIME {150} (1.50)[1.55] (Should be 0 - load bar)\n"), std::string::npos) << out;

  // A stamp 50 ticks in the past shows that timingMark moves it forward to the present.
  std::uint32_t stamp = TIMER_ticks() - 50;
  System::timingMark(&stamp, "label");
  EXPECT_EQ(stamp, TIMER_ticks());
  TIMER_stop();
  TIMER_setManual(false);
  CONFIG_destroy();
}

TEST(PerfStats, WindowsAverageAsTheirSizeSays) {
  SGRMETRICS_reset();
  // One sample more than the 60-sample window: the closed average must hold while a new run
  // begins.
  for (int i = 1; i <= 61; ++i)
    for (int r = 3; r < 6; ++r) SGRMETRICS_add(r, static_cast<float>(i));
  // The mean of 1 to 61 is 31; the mean of 1 to 60, checked below, is 30.5. Sample 61 opens the
  // next run, so that record's count is 1.
  EXPECT_FLOAT_EQ(SGRMETRICS_value(3), 31.0f);    // window 0: since the start
  EXPECT_FLOAT_EQ(SGRMETRICS_value(4), 61.0f);    // window 1: the last sample
  EXPECT_FLOAT_EQ(SGRMETRICS_value(5), 30.5f);    // window 60: the last closed run (1..60)
  EXPECT_EQ(SGRMETRICS_record(5).count, 1);
  EXPECT_STREQ(SGRMETRICS_name(20), "STRM60");
}

TEST(PerfStats, FirstFrameTakesNoFrameRateSample) {
  SGRMETRICS_forget();
  // A frame rate needs an earlier frame to measure from, and after forgetting there is none.
  SGRMETRICS_update();
  EXPECT_EQ(SGRMETRICS_record(0).count, 0);
  EXPECT_FLOAT_EQ(SGRMETRICS_value(1), 0.0f);
  EXPECT_EQ(SGRMETRICS_record(3).count, 1);  // the graphics counters are sampled
}

TEST(PerfStats, SelectionWordChoosesTheLines) {
  int records[SGRMETRICS_RECORDS];
  SGRMETRICS_setMode(0);
  // The call fills the array and returns how many entries it wrote; entries beyond that count are
  // not initialised.
  ASSERT_EQ(SGRMETRICS_selected(records, SGRMETRICS_RECORDS), 2);
  EXPECT_STREQ(SGRMETRICS_name(records[1]), "FPS60");
  SGRMETRICS_setMode(1);
  ASSERT_EQ(SGRMETRICS_selected(records, SGRMETRICS_RECORDS), 4);
  EXPECT_STREQ(SGRMETRICS_name(records[2]), "POLY");
  SGRMETRICS_setMode(7);
  EXPECT_EQ(SGRMETRICS_selected(records, SGRMETRICS_RECORDS), 21);
  SGRMETRICS_setMode(1);
}

TEST(Profiler, LookupFindsNothingWhileDisabled) {
  int object = 0;
  EXPECT_EQ(System::YA_PROFILER_DATA::lookup(&object), 0u);
}

// Counts its own destruction through a pointer, so the counter must outlive the object.
struct Notification : Ostrel::TweakNotification {
  explicit Notification(int* destroyed) : destroyed_(destroyed) {}
  ~Notification() override { ++*destroyed_; }
  int* destroyed_;
};

TEST(Tweaker, AddObjectDestroysTheNotificationAndNothingActivates) {
  int destroyed = 0;
  float value = 0;
  // AddObject takes ownership and destroys the notification before it returns, so the caller must
  // not delete it.
  Ostrel::TweakerSystem::AddObject("Scene/Fog", "Density", &value, new Notification(&destroyed));
  EXPECT_EQ(destroyed, 1);
  // Doubled and trailing separators and an overlong name must be accepted, even for an item that
  // is not there.
  Ostrel::TweakerSystem::Remove("Scene//Fog\\", "A-very-long-item-name-beyond-fifteen");
  EXPECT_FALSE(Ostrel::TweakerSystem::isActive());
}

}  // namespace

namespace {

// The camera takes its settings from the configuration, so each test starts with an empty one and
// no override leaks into the next.
class DebugCameraTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CONFIG_destroy();
    ASSERT_TRUE(CONFIG_create());
  }
  void TearDown() override { CONFIG_destroy(); }
};

TEST_F(DebugCameraTest, DefaultsLeaveTheCameraUnused) {
  System::initDebugCamera();
  const auto& c = System::debugCamera();
  EXPECT_FLOAT_EQ(c.pitch, 15.56f);
  EXPECT_FLOAT_EQ(c.heading, -165.9f);
  EXPECT_FLOAT_EQ(c.lensAngle, 60.0f);
  EXPECT_FLOAT_EQ(c.y, 2.01f);
  EXPECT_FLOAT_EQ(c.view.m[3][3], 1.0f);
  // Without an override the key must stay absent, not merely be 0.
  EXPECT_FALSE(CONFIG_exists("USE_DEBUG_CAMERA"));
}

TEST_F(DebugCameraTest, ShadowCaptureWinsOverTheOverride) {
  CONFIG_setInt("CAMERA/OVERRIDE", 1);
  CONFIG_setFloat("CAMERA/PITCH", 10.0f);
  CONFIG_setFloat("CAMERA/X", 5.0f);
  System::initDebugCamera();
  EXPECT_FLOAT_EQ(System::debugCamera().pitch, 10.0f);
  EXPECT_EQ(CONFIG_getInt("USE_DEBUG_CAMERA"), 1);

  CONFIG_setInt("PITCH_SHADOW_CAPTURE", 1);
  // Settings are read during this call, so a key changed later needs another one. The override is
  // still set, yet its pitch of 10 and x of 5 must both give way.
  System::initDebugCamera();
  const auto& c = System::debugCamera();
  EXPECT_FLOAT_EQ(c.pitch, 90.0f);
  EXPECT_FLOAT_EQ(c.heading, -90.0f);
  EXPECT_FLOAT_EQ(c.lensAngle, 90.0f);
  EXPECT_FLOAT_EQ(c.x, 0.0f);
  EXPECT_FLOAT_EQ(c.y, 3400.0f);
  // Looking straight down.
  EXPECT_NEAR(c.direction.x, 0.0f, 1e-5f);
  EXPECT_NEAR(c.direction.y, -1.0f, 1e-5f);
  EXPECT_NEAR(c.direction.z, 0.0f, 1e-5f);
  float pitch = 0, heading = 0, roll = 1, lens = 0;
  // Null may be passed for values the caller does not want. Roll starts at 1, so the 0 checked
  // below must have been written by the call.
  System::getDebugCameraView(&pitch, &heading, &roll, nullptr, nullptr, nullptr);
  System::getDebugCameraLens(&lens, nullptr, nullptr);
  // Angles come out in radians, with pitch and heading negated: 90 degrees gives -1.5708 and -90
  // gives 1.5708. The lens angle keeps its sign.
  EXPECT_NEAR(pitch, -1.5707963f, 1e-5f);
  EXPECT_NEAR(heading, 1.5707963f, 1e-5f);
  EXPECT_EQ(roll, 0.0f);
  EXPECT_NEAR(lens, 1.5707963f, 1e-5f);
  // The camera matrix undoes the view: the eye maps to the origin and back.
  const Mat4& v = c.view;
  const float eye[3] = {0.0f, 3400.0f, 0.0f};
  // Multiplies the eye as a row vector and adds row 3, the translation. The tolerance is wider
  // here because rounding errors grow with the height of 3400.
  for (int col = 0; col < 3; ++col) {
    float sum = v.m[3][col];
    for (int row = 0; row < 3; ++row) sum += eye[row] * v.m[row][col];
    EXPECT_NEAR(sum, 0.0f, 1e-2f) << col;
  }
  EXPECT_NEAR(c.camera.m[3][1], 3400.0f, 1e-2f);
}

TEST_F(DebugCameraTest, ViewMatrixWithoutAnglesOnlyTranslates) {
  Mat4 m = {};
  // With zero angles the rotation is the identity, and the translation row is the negated eye: (1,
  // 2, 3) gives (-1, -2, -3).
  System::makeViewMatrix(&m, 0, 0, 0, 1.0f, 2.0f, 3.0f);
  EXPECT_FLOAT_EQ(m.m[0][0], 1.0f);
  EXPECT_FLOAT_EQ(m.m[3][0], -1.0f);
  EXPECT_FLOAT_EQ(m.m[3][1], -2.0f);
  EXPECT_FLOAT_EQ(m.m[3][2], -3.0f);
}

}  // namespace
