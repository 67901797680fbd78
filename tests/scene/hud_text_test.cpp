// The HUD's text limits: the free-text queue takes 83 texts a frame and the
// string atlas 64 fields, each dropping the rest with one message a frame.
#include <gtest/gtest.h>

#include <string>

#include "capture_fixture.h"
#include "scene/effects/hud_text.h"

namespace {

using HudTextTest = SceneCaptureTest;

int count(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST_F(HudTextTest, TheFreeTextQueueTakes83AFrame) {
  static HudFreeTextQueue queue;
  for (int frame = 0; frame < 2; ++frame) {
    queue.beginFrame();
    int taken = 0;
    for (int i = 0; i < 90; ++i) taken += queue.add(u"text", i, 2 * i, 0xFFFFFFFFu) ? 1 : 0;
    EXPECT_EQ(taken, HUD_FREE_TEXTS);
    EXPECT_EQ(queue.count(), HUD_FREE_TEXTS);
    EXPECT_EQ(queue.at(82).x, 82);
  }
  EXPECT_EQ(count(printed(), "more than 83 free texts"), 2);  // once in each frame
  // A text longer than a field keeps 127 characters and its terminator.
  queue.beginFrame();
  const std::u16string longText(300, u'x');
  ASSERT_TRUE(queue.add(longText.c_str(), 0, 0, 0));
  EXPECT_EQ(std::u16string(queue.at(0).text).size(), static_cast<std::size_t>(HUD_TEXT_CHARS));
}

TEST_F(HudTextTest, TheAtlasKeepsAnEntryPerFieldUpTo64) {
  static HudAtlas atlas;
  atlas.clear();
  atlas.beginFrame();
  bool changed = false;
  EXPECT_EQ(atlas.entry(11 * 32 + 3, u"Home", &changed), 0);
  EXPECT_TRUE(changed);
  EXPECT_EQ(atlas.entry(11 * 32 + 3, u"Home", &changed), 0);
  EXPECT_FALSE(changed);  // the same text keeps its picture
  EXPECT_EQ(atlas.entry(11 * 32 + 3, u" 1 - 0 ", &changed), 0);
  EXPECT_TRUE(changed);
  for (int key = 1; key < HUD_ATLAS_ENTRIES; ++key) EXPECT_EQ(atlas.entry(key, u"x", &changed), key);
  EXPECT_EQ(atlas.entry(1000, u"65th", &changed), -1);
  EXPECT_EQ(atlas.entry(1001, u"66th", &changed), -1);
  EXPECT_EQ(atlas.count(), HUD_ATLAS_ENTRIES);
  EXPECT_EQ(count(printed(), "atlas holds 64 texts"), 1);
  EXPECT_EQ(std::u16string(atlas.text(0)), u" 1 - 0 ");
}

}  // namespace
