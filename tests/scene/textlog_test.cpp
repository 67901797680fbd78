// The text log, the positioned texts and the pose buffers.
#include <string>

#include "scene/core/sgr_textlog.h"
#include "scene/sgr_fixture.h"

namespace {

using scenetest::RendererTest;

// The log is shared by the whole process, so it is emptied on both sides of a test: lines from
// earlier tests would upset the counts, and these must not reach later ones.
class TextLog : public testing::Test {
 protected:
  void SetUp() override { SGR_clearTextLog(); }
  void TearDown() override { SGR_clearTextLog(); }
};

TEST_F(TextLog, LongLinesSplitEvery80CharactersNewestFirst) {
  const std::string text = std::string(80, 'a') + std::string(80, 'b') + std::string(40, 'c');
  SGR_print("%s", text.c_str());
  ASSERT_EQ(SGR_logLineCount(), 3);
  EXPECT_EQ(std::string(SGR_logLine(0)), std::string(40, 'c'));
  EXPECT_EQ(std::string(SGR_logLine(1)), std::string(80, 'b'));
  EXPECT_EQ(std::string(SGR_logLine(2)), std::string(80, 'a'));
}

TEST_F(TextLog, LineBreaksSplitAndEmptyLinesAreSkipped) {
  // Four breaks give three lines: neither the empty stretch after "two" nor the end after the last
  // break adds one.
  SGR_print("one\ntwo\r\n\nthree\n");
  ASSERT_EQ(SGR_logLineCount(), 3);
  EXPECT_STREQ(SGR_logLine(0), "three");
  EXPECT_STREQ(SGR_logLine(2), "one");
}

TEST_F(TextLog, TheSeventeenthLineDropsTheOldest) {
  for (int i = 0; i < 17; ++i) SGR_print("line %d\n", i);
  EXPECT_EQ(SGR_logLineCount(), 16);
  EXPECT_STREQ(SGR_logLine(0), "line 16");
  EXPECT_STREQ(SGR_logLine(15), "line 1");
  EXPECT_EQ(SGR_logLine(16), nullptr);
}

TEST_F(TextLog, AThirtyThirdPositionedTextIsIgnoredAndAFrameEmptiesTheQueue) {
  for (int i = 0; i < 33; ++i) SGR_drawTextf(static_cast<float>(i), 7.0f, "text %d", i);
  ASSERT_EQ(SGR_positionedTextCount(), 32);
  float x = 0, y = 0;
  // The last slot still holds text 31, so the extra text was refused and did not replace an
  // earlier one.
  EXPECT_STREQ(SGR_positionedText(31, &x, &y), "text 31");
  EXPECT_EQ(x, 31.0f);
  EXPECT_EQ(y, 7.0f);
  SGR_flushTextLog();
  EXPECT_EQ(SGR_positionedTextCount(), 0);
}

TEST_F(RendererTest, PoseBuffersLiveFromStartUpToShutDown) {
  start();
  float* animation = SGR_getAnimationBuffer();
  ASSERT_NE(animation, nullptr);
  ASSERT_NE(SGR_getPoseBuffer(), nullptr);
  // Elements 0, 5, 10 and 15 are the diagonal, so each matrix must start as the identity.
  for (int i = 0; i < SGR_ANIMATION_MATRICES; ++i)
    for (int k = 0; k < 16; ++k) ASSERT_EQ(animation[16 * i + k], k % 5 == 0 ? 1.0f : 0.0f) << i;
  // The last of the 96 pose matrices is writable.
  SGR_getPoseBuffer()[96 * 16 - 1] = 2.0f;
  SGR_shutdown();
  EXPECT_EQ(SGR_getAnimationBuffer(), nullptr);
  EXPECT_EQ(SGR_getPoseBuffer(), nullptr);
}

// Bits 0 and 1 show each new line at once: one frame a line.
TEST_F(RendererTest, LoadingLinesArePresentedAtOnce) {
  start();
  SGR_setTextLogFlags(3);
  SGR_print("SGSM: loading\n");
  SGR_print("SGSM: loaded\n");
  EXPECT_EQ(count("Present"), 2);
  SGR_setTextLogFlags(1);
  SGR_print("quiet\n");
  // The count runs on from before: with bit 1 off, the new line adds no frame to the two.
  EXPECT_EQ(count("Present"), 2);
  SGR_shutdown();
  EXPECT_EQ(SGR_getTextLogFlags() & 3u, 0u);
}

}  // namespace
