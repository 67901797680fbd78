// Scene font slots and the text buffer, drawn through a recording hook.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gfx/font.h"
#include "platform/memory.h"
#include "scene/core/scenefont.h"

namespace {

// The tests draw through a hook that stores each call instead of rendering it, so they can check
// which texts reached the renderer, in what order and of which kind. The fixture installs the hook
// and a reader that serves the built-in font's bytes, then starts the font slots and empties the
// text buffer. The stored calls and the read counter are shared by the tests and are reset before
// each one, so the numbers a test compares are its own.
struct Drawn {
  void* font;
  std::string text;
  bool wide;
  std::uint32_t colour;
};
std::vector<Drawn>& drawn() {
  static std::vector<Drawn> d;
  return d;
}
// A null text selects the 16-bit string, so a caller must pass one of the two. Each unit is
// narrowed to a char, which is enough for the ASCII texts used here.
void record(void* font, float, float, std::uint32_t colour, const char* text, const std::uint16_t* wide) {
  std::string t;
  if (text) t = text;
  else
    for (const std::uint16_t* p = wide; *p; ++p) t += static_cast<char>(*p);
  drawn().push_back({font, t, text == nullptr, colour});
}

int g_reads = 0;
// Every name reads as a copy of the built-in font's file.
void* readBuiltIn(const char*, std::size_t* size) {
  ++g_reads;
  *size = FONT_defaultFontSize();
  // The block is handed to the caller; nothing here frees it.
  void* block = MEM_alloc("Fonts", static_cast<std::int32_t>(*size), 0);
  std::memcpy(block, FONT_defaultFontData(), *size);
  return block;
}

// Callers pass the data() of a temporary, which is gone after the call. A queued text must
// therefore be a copy for the later pass to find it.
std::vector<std::uint16_t> wide(const std::string& s) {
  std::vector<std::uint16_t> w(s.begin(), s.end());
  w.push_back(0);
  return w;
}

class SceneFont : public testing::Test {
 protected:
  void SetUp() override {
    heapOwned_ = MEM_initDefault() != 0;
    drawn().clear();
    // Reset before startup, while a test expects exactly 1 after its first load, so startup itself
    // must not go through the reader.
    g_reads = 0;
    SCENEFONT_setDrawHook(record);
    SCENEFONT_setReader(readBuiltIn);
    SCENEFONT_startup();
    RMFONTBUFFER_init();
  }
  void TearDown() override {
    RMFONTBUFFER_init();
    SCENEFONT_shutdown();
    SCENEFONT_setDrawHook(nullptr);
    SCENEFONT_setReader(nullptr);
    // The heap goes last, since the reader's font blocks come from it, and only if SetUp's call
    // reported non-zero.
    if (heapOwned_) MEM_teardown();
  }
  bool heapOwned_ = false;
};

TEST_F(SceneFont, TheBuiltInFontIsSlotFourAndTheFallbackOfEmptySlots) {
  void* builtIn = SCENEFONT_font(SCENEFONT_BUILTIN);
  ASSERT_NE(builtIn, nullptr);
  EXPECT_EQ(SCENEFONT_current(), SCENEFONT_BUILTIN);
  for (int slot : {5, 2, -1, 9}) {
    SCENEFONT_select(slot);
    EXPECT_EQ(SCENEFONT_current(), SCENEFONT_BUILTIN) << slot;
  }
  SCENEFONT_load("fonts/a.fnt", 2);
  SCENEFONT_select(2);
  EXPECT_EQ(SCENEFONT_current(), 2);
  SCENEFONT_free(2);
  SCENEFONT_select(2);
  EXPECT_EQ(SCENEFONT_current(), SCENEFONT_BUILTIN);
}

TEST_F(SceneFont, TheSameNameIsReadOnceAndSlotsOutsideTheCallersAreRefused) {
  SCENEFONT_load("fonts/a.fnt", 1);
  SCENEFONT_load("fonts/a.fnt", 1);
  EXPECT_EQ(g_reads, 1);
  EXPECT_NE(SCENEFONT_font(1), SCENEFONT_font(SCENEFONT_BUILTIN));
  SCENEFONT_load("fonts/b.fnt", 1);
  EXPECT_EQ(g_reads, 2);
  void* builtIn = SCENEFONT_font(SCENEFONT_BUILTIN);
  // Slots 0 to 3 belong to callers. A refusal has to come before the read, so the count stays at
  // 2, and slot 4 keeps its font.
  for (int slot : {-1, 4, 5, 6, 1000}) SCENEFONT_load("fonts/c.fnt", slot);
  EXPECT_EQ(g_reads, 2);
  EXPECT_EQ(SCENEFONT_font(SCENEFONT_BUILTIN), builtIn);
  // Starts at 5381, then multiplies by 33 and adds each character: 177670 after 'a', 5863208 after
  // 'b'.
  EXPECT_EQ(SCENEFONT_hash("ab"), (5381u * 33u + 'a') * 33u + 'b');
}

// The mark and sweep of the front end's start: slots not taken again are freed.
TEST_F(SceneFont, ClearInUseThenFreeUnusedFreesWhatWasNotTakenAgain) {
  SCENEFONT_load("fonts/a.fnt", 0);
  SCENEFONT_load("fonts/b.fnt", 3);
  SCENEFONT_clearInUse();
  // Clearing the marks leaves the fonts loaded, so this load marks slot 0 again without a read;
  // the count below stays at 2.
  SCENEFONT_load("fonts/a.fnt", 0);
  SCENEFONT_freeUnused();
  EXPECT_TRUE(SCENEFONT_inUse(0));
  EXPECT_NE(SCENEFONT_font(0), nullptr);
  EXPECT_FALSE(SCENEFONT_inUse(3));
  EXPECT_EQ(SCENEFONT_font(3), nullptr);
  EXPECT_EQ(g_reads, 2);
}

// Slot 0's texts wait for the scene's pass; 16-bit texts draw first; a 41st
// text and texts after the pass draw at once; other slots never queue.
TEST_F(SceneFont, TheTextBufferHoldsFortyOfEachKindUntilItsPass) {
  SCENEFONT_load(nullptr, 0);
  FONTBUFFER_beginFrame();
  for (int i = 0; i < 41; ++i) SCENEFONT_drawText(1, 2, 0xFF00FF00u, ("t" + std::to_string(i)).c_str());
  for (int i = 0; i < 41; ++i) SCENEFONT_drawWideText(1, 2, 0xFF0000FFu, wide("w" + std::to_string(i)).data());
  ASSERT_EQ(drawn().size(), 2u);
  EXPECT_EQ(drawn()[0].text, "t40");
  EXPECT_EQ(drawn()[1].text, "w40");
  EXPECT_EQ(FONTBUFFER_count(false), 40);
  EXPECT_EQ(FONTBUFFER_count(true), 40);
  drawn().clear();
  RMFONTBUFFER_render();
  ASSERT_EQ(drawn().size(), 80u);
  EXPECT_EQ(drawn()[0].text, "w0");
  EXPECT_TRUE(drawn()[0].wide);
  EXPECT_EQ(drawn()[39].text, "w39");
  EXPECT_EQ(drawn()[40].text, "t0");
  EXPECT_EQ(drawn()[40].colour, 0xFF00FF00u);
  EXPECT_EQ(FONTBUFFER_count(false), 0);
  drawn().clear();
  // The buffer is empty here, so it is the finished pass and not a lack of room that makes this
  // text draw at once.
  SCENEFONT_drawText(1, 2, 0, "after");
  EXPECT_EQ(drawn().size(), 1u);
  FONTBUFFER_beginFrame();
  SCENEFONT_load(nullptr, 1);  // slot 1 current
  SCENEFONT_drawText(1, 2, 0, "other slot");
  // The list was not cleared since "after", so this text is the second entry.
  EXPECT_EQ(drawn().size(), 2u);
  EXPECT_EQ(FONTBUFFER_count(false), 0);
}

// A queued text keeps 49 characters and its terminator, whatever the length.
TEST_F(SceneFont, QueuedTextsKeepFortyNineCharacters) {
  SCENEFONT_load(nullptr, 0);
  FONTBUFFER_beginFrame();
  const std::string sixty(60, 'x');
  SCENEFONT_drawText(0, 0, 0, sixty.c_str());
  SCENEFONT_drawWideText(0, 0, 0, wide(sixty).data());
  EXPECT_EQ(std::strlen(FONTBUFFER_text(0)), 49u);
  int n = 0;
  while (FONTBUFFER_wideText(0)[n]) ++n;
  EXPECT_EQ(n, 49);
  EXPECT_FALSE(FONTBUFFER_queueText("x", 0, 0, 0) && FONTBUFFER_count(false) > 40);
}

TEST_F(SceneFont, MeasuringAnEmptySlotUsesTheBuiltInFont) {
  const auto text = wide("Kova");
  const float builtIn = SCENEFONT_measureWide(SCENEFONT_BUILTIN, text.data());
  // Without this check two widths of zero would satisfy the comparison below.
  EXPECT_GT(builtIn, 0.0f);
  EXPECT_EQ(SCENEFONT_measureWide(3, text.data()), builtIn);
}

}  // namespace
