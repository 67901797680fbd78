// The player: frame stepping by elapsed time, levels, the random generator,
// the display list's rewinds and removals, the render traversal with masks,
// and the loading movies of the data set.
#include <fstream>
#include <random>
#include <sstream>

#include "recording_host.h"
#include "zym/members.h"

using namespace zymtest;

namespace {

// A root of one frame holding a sprite of three frames that counts its frames.
const char* kCounter = R"(
movie 100 100 33
shape box rect 0 0 10 10 0xFFFF0000
sprite clock
  frame
    place 1 box
  end
  frame
    move 1 at 1 0
  end
  frame
    move 1 at 2 0
  end
end
frame
  place 1 clock name clock
end
)";

// The index counts from 0. A missing child or one that is not a sprite gives -99, which no test
// expects, so the comparison fails instead of a null pointer being followed.
std::int32_t frameOf(ZymDisplayObject* level, std::int32_t depth) {
  ZymDisplayObject* s = childAt(level, depth);
  return s && zymSpriteData(s) ? zymSpriteData(s)->currentFrame : -99;
}

// The cast is unchecked, so the level must hold a loaded movie; an emptied level must not be
// passed.
std::int32_t carried(ZymDisplayObject* level) { return static_cast<ZymMovieData*>(level->data)->carriedMs; }

std::vector<std::string> drawing(const std::vector<std::string>& calls) {
  std::vector<std::string> out;
  // Searching backwards from position 0 can match at the start of the text alone, which makes this
  // a prefix test. The order of the calls is kept, because the mask tests depend on it.
  for (const std::string& c : calls)
    if (c.rfind("drawShape", 0) == 0 || c.rfind("setTransform", 0) == 0 || c.rfind("setColorTransform", 0) == 0)
      out.push_back(c);
  return out;
}

}  // namespace

TEST(ZymPlayer, FramesRunForEveryWholePeriodAndTheRestCarries) {
  Player p;
  p.add("c", kCounter);
  ZymDisplayObject* level = p.load("c");
  ASSERT_TRUE(zymIs(zymV(level), ZymValueType_Movie));
  EXPECT_EQ(frameOf(level, 1), 0);
  struct Step {
    std::int32_t elapsed, frame, carried;
    bool ran;
  } steps[] = {
      {16, 0, 16, false}, {16, 0, 32, false}, {16, 1, 15, true},  // 16 ms against 33: every second update
      {100, 1, 16, true},                                         // 115 ms: three frames, 0 -> ... -> 1
      {0, 1, 16, false},
  };
  // The steps build on each other, since the remainder stays in the movie. The third has 32 + 16 =
  // 48 ms, which is one frame of 33 and 15 left. The fourth has 15 + 100 = 115 ms, which is three
  // frames (99 ms) and 16 left, and takes the sprite from 1 through 2 and 0 back to 1.
  for (const Step& s : steps) {
    const std::uint32_t clock = g_zymMovieClock;
    const bool ran = ZYM_stepFrames(s.elapsed);
    EXPECT_EQ(ran, s.ran) << s.elapsed;
    EXPECT_EQ(frameOf(level, 1), s.frame) << s.elapsed;
    EXPECT_EQ(carried(level), s.carried) << s.elapsed;
    // The clock moves by whole frame periods; the part that has not yet filled a frame shows up in
    // carriedMs and not here.
    EXPECT_EQ((g_zymMovieClock - clock) % 33, 0u);
  }
}

TEST(ZymPlayer, HundredMillisecondsRunThreeFramesAndCarryOne) {
  Player p;
  p.add("c", kCounter);
  ZymDisplayObject* level = p.load("c");
  const std::uint32_t clock = g_zymMovieClock;
  ZYM_update(100);
  EXPECT_EQ(g_zymMovieClock - clock, 99u);
  EXPECT_EQ(carried(level), 1);
  EXPECT_EQ(frameOf(level, 1), 0);  // 0 -> 1 -> 2 -> back to 0
}

TEST(ZymPlayer, ALongStallRunsAtMostThirtyFramesAndSaysSoOnce) {
  Player p;
  p.add("c", kCounter);
  ZymDisplayObject* level = p.load("c");
  const std::uint32_t clock = g_zymMovieClock;
  // 3305 ms are 100 whole periods and 5 ms. Thirty frames run, the other seventy are dropped, and
  // just the 5 ms are carried, so a stall is not caught up later. The second call has 3310 ms,
  // again 100 periods, and leaves 10.
  ZYM_update(33 * 100 + 5);
  ZYM_update(33 * 100 + 5);
  EXPECT_EQ(g_zymMovieClock - clock, 33u * 60);
  EXPECT_EQ(carried(level), 10);  // 5 left over from each update
  EXPECT_EQ(p.printed().size(), 1u);
}

TEST(ZymPlayer, LoadingNothingEmptiesTheLevel) {
  Player p;
  p.add("c", kCounter);
  ZymDisplayObject* level = p.load("c");
  ASSERT_TRUE(zymIs(zymV(level), ZymValueType_Movie));
  // An empty name takes effect within the call, before any update. The level is then looked up
  // afresh, and the pointer to the old movie object is not used again.
  ZYM_loadMovie("", "_level0");
  EXPECT_TRUE(zymIs(zymV(zymLevel(0, false)), ZymValueType_Level));
  EXPECT_FALSE(ZYM_stepFrames(100));  // no root: nothing steps
  ZYM_update(100);                   // only the load queue is pumped
  EXPECT_TRUE(zymIs(zymV(zymLevel(0, false)), ZymValueType_Level));
  // The movie has no holder left and is gone.
  EXPECT_EQ(zymFindMovie("c"), nullptr);
}

TEST(ZymPlayer, FirstRandomOutputIsTheGeneratorSeededWith4357) {
  Player p;
  // The same state in the standard generator: the Cokus seeding of 4357.
  std::ostringstream state;
  // The standard engine's own seeding uses a different recurrence, so seeding it with 4357 would
  // give other numbers. The 624 state words are computed here instead: the first is the seed made
  // odd, and each later one is the previous times 69069, wrapping at 32 bits.
  std::uint32_t x = 4357 | 1;
  for (int i = 0; i < 624; ++i, x *= 69069u) state << x << ' ';
  // In libstdc++'s text form the position follows the state words. 624 means that all of them are
  // used up, so the first draw generates a new block, as it must after seeding.
  state << 624;
  std::mt19937 reference;
  std::istringstream(state.str()) >> reference;
  // 700 draws go past the 624 words of one block, so the second regeneration is compared as well.
  for (int i = 0; i < 700; ++i) ASSERT_EQ(ZYM_randomNext(), reference()) << i;
  ZYM_randomSeed(4357);
  std::istringstream(state.str()) >> reference;
  EXPECT_EQ(ZYM_randomNext(), reference());
}

TEST(ZymPlayer, MaskClipsTheDepthsUpToItsClipDepth) {
  Player p;
  p.add("m", R"(
movie 100 100 33
shape mask rect 0 0 50 50 0xFFFFFFFF
shape a rect 0 0 10 10 0xFFFF0000
shape b rect 0 0 10 10 0xFF00FF00
shape c rect 0 0 10 10 0xFF0000FF
frame
  place 1 mask clip 3
  place 2 a at 5 0 colour 0x80FFFFFF 0x00000000
  place 3 b
  place 4 c
end
)");
  p.load("m");
  // Loading also makes host calls; clearing them leaves just those of the one render.
  p.host.calls.clear();
  ZYM_render();
  // Shapes got the host handles 1 (mask) to 4 (c) in character order; every
  // object's matrix is popped (and sent) after it is drawn.
  const std::vector<std::string> expected = {
      "setColorTransform 1 1 1 1 0 0 0 0", "setTransform 1 0 0 1 0 0",
      "setColorTransform 1 1 1 1 0 0 0 0", "setTransform 1 0 0 1 0 0", "drawShape 1 1", "setTransform 1 0 0 1 0 0",
      "setColorTransform 0.501961 1 1 1 0 0 0 0", "setTransform 1 0 0 1 5 0", "drawShape 2 0", "setTransform 1 0 0 1 0 0",
      "setColorTransform 1 1 1 1 0 0 0 0", "setTransform 1 0 0 1 0 0", "drawShape 3 0", "setTransform 1 0 0 1 0 0",
      "setColorTransform 1 1 1 1 0 0 0 0", "setTransform 1 0 0 1 0 0", "drawShape 1 -1", "setTransform 1 0 0 1 0 0",
      "setColorTransform 1 1 1 1 0 0 0 0", "setTransform 1 0 0 1 0 0", "drawShape 4 0", "setTransform 1 0 0 1 0 0",
      "setTransform 1 0 0 1 0 0",
  };
  // The second number of drawShape is 1 where a mask begins, -1 where it ends and 0 for a plain
  // shape. The mask at depth 1 clips up to depth 3, so its end comes after shape 3 and before
  // shape 4. The first colour and transform pair and the last transform belong to the level
  // itself. 0x80 in the alpha byte gives 128 / 255 = 0.501961.
  EXPECT_EQ(drawing(p.host.calls), expected);
}

TEST(ZymPlayer, RewindKeepsAButtonPlacedAgainAtItsDepthAndScriptDepths) {
  Player p;
  p.add("r", R"(
movie 100 100 33
shape up rect 0 0 10 10 0xFFFF0000
shape other rect 0 0 10 10 0xFF00FF00
button b
  record 1 up
end
sprite s
  frame
    place 5 b
    place 6 up
  end
  frame
    place 16384 up
  end
  frame
    remove 6
    place 6 other
  end
end
frame
  place 1 s
end
)");
  ZymDisplayObject* level = p.load("r");
  ZymDisplayObject* s = childAt(level, 1);
  ASSERT_NE(s, nullptr);
  ZYM_update(33);
  ZymDisplayObject* button = childAt(s, 5);
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(static_cast<ZymButtonData*>(button->data)->state, 1);
  // The button would not reach this state by itself here, so finding it again after the rewind
  // proves that the instance was kept and not built anew.
  static_cast<ZymButtonData*>(button->data)->state = 2;  // as if the pointer were over it
  ZymDisplayObject* dynamic = childAt(s, 16384);
  ASSERT_NE(dynamic, nullptr);
  ZYM_update(33);  // frame 2
  ZymDisplayObject* six = childAt(s, 6);
  ASSERT_NE(six, nullptr);
  // The step from the last frame to the first rebuilds the children from frame 0 and merges the
  // old ones in. Depth 5 is placed there again with the same button, so the old instance stays.
  // Nothing in frame 0 places depth 16384, but script depths start there, and those children
  // outlive a rewind.
  ZYM_update(33);  // back to frame 0: rebuilt and merged
  EXPECT_EQ(frameOf(level, 1), 0);
  EXPECT_EQ(childAt(s, 5), button);
  EXPECT_EQ(static_cast<ZymButtonData*>(button->data)->state, 2);
  EXPECT_EQ(childAt(s, 16384), dynamic);
  // Depth 6 has a new record, which took the old instance's place.
  ASSERT_NE(childAt(s, 6), nullptr);
  EXPECT_TRUE(zymLive(zymV(childAt(s, 6))));
}

TEST(ZymPlayer, RemovingAnInstanceRemovesItsNameOnlyWhileTheNameIsIts) {
  Player p;
  p.add("n", R"(
movie 100 100 33
shape box rect 0 0 10 10 0xFFFF0000
sprite holder
  frame
    place 1 box name a
    place 2 box name keep
  end
  frame
    remove 1
    remove 2
  end
end
frame
  place 1 holder
end
)");
  ZymDisplayObject* level = p.load("n");
  ZymDisplayObject* holder = childAt(level, 1);
  ZymMemberTable* members = &zymInstanceHead(holder)->members;
  ZymDisplayObject* a = childAt(holder, 1);
  ASSERT_EQ(ZYM_membersFind(members, "a"), zymV(a));
  // Without this reference the removal could free the instance, and the checks on the dead value
  // below would read freed memory.
  ZYM_valueRetain(zymV(a));  // a script still holds it
  // "keep" now names another value: the removal leaves it.
  ZymValue* other = ZYM_newInteger(7);
  ZYM_valueRetain(other);
  // The table entry no longer points at the instance from depth 2. Removing that instance must
  // compare the entry with itself before deleting the name, or it would take the integer away.
  ZYM_membersSet(members, "keep", other);
  ZYM_update(33);
  EXPECT_EQ(ZYM_membersFind(members, "a"), nullptr);
  EXPECT_EQ(ZYM_membersFind(members, "keep"), other);
  EXPECT_FALSE(zymLive(zymV(a)));
  ZymString text;
  ZymString_init(&text);
  // A removed object that a script still holds must convert quietly, to empty text and to 0.
  ZYM_toText(zymV(a), &text);
  EXPECT_STREQ(text.text, "");
  EXPECT_EQ(ZYM_toInteger(zymV(a)), 0);
  ZymString_destroy(&text);
  ZYM_valueRelease(zymV(a));
  ZYM_valueRelease(other);
}

TEST(ZymPlayer, NestingIsRefusedBeyondSixtyFourLevels) {
  Player p;
  std::string source = "movie 100 100 33\nshape box rect 0 0 1 1 0xFFFFFFFF\n";
  source += "sprite s0\n  frame\n    place 1 box\n  end\nend\n";
  // Each sprite places the one declared before it. With s70 on the root this makes a chain of 71
  // sprites and the box, 72 objects, which is more than the limit allows.
  for (int i = 1; i <= 70; ++i)
    source += "sprite s" + std::to_string(i) + "\n  frame\n    place 1 s" + std::to_string(i - 1) + "\n  end\nend\n";
  source += "frame\n  place 1 s70\nend\n";
  p.add("deep", source);
  ZymDisplayObject* level = p.load("deep");
  int depth = 0;
  // Every object in the chain has its child at depth 1, so following that depth counts the nested
  // instances. The level is not counted.
  for (ZymDisplayObject* o = childAt(level, 1); o; o = childAt(o, 1)) ++depth;
  EXPECT_EQ(depth, ZYM_MAX_NESTING);
  ASSERT_EQ(p.printed().size(), 1u);
  EXPECT_NE(p.printed()[0].find("deeper than 64"), std::string::npos);
}

#ifdef KOVA_GAME_DATA
TEST(ZymPlayer, ShippedLoadingMovieMovesItsBarAndUnloadsUnchanged) {
  const std::string path = std::string(KOVA_GAME_DATA) + "/gui/loading/hyt1.big";
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << path;
  std::vector<std::uint8_t> archive((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Player p;
  std::string error;
  ASSERT_TRUE(p.host.addArchive("loading/hyt1", archive, &error)) << error;
  ZymMovie* movie = nullptr;
  // This gives the test its own reference, so the movie outlives the emptying of the level and its
  // image can still be examined. ZYM_releaseMovie at the end gives it back.
  ZYM_registerMovie(&movie, "loading/hyt1");
  ZymDisplayObject* level = p.load("loading/hyt1");
  ASSERT_TRUE(zymIs(zymV(level), ZymValueType_Movie));
  EXPECT_EQ(zymFramePeriod(movie->root), 33u);
  EXPECT_EQ(p.host.background, std::vector<std::uint32_t>{0xFF101820u});
  ZymDisplayObject* loader = childAt(level, 3);
  ASSERT_NE(loader, nullptr);
  std::vector<float> positions;
  for (int i = 0; i < 20; ++i) {
    ZYM_update(33);
    positions.push_back(childAt(loader, 2)->matrix[4]);
  }
  // The bar moves 50 units a frame over a loop of 12 frames. Entry 10 follows the eleventh update,
  // so 11 * 50 = 550; the twelfth wraps to 0, and the twentieth is 8 frames into the second round,
  // at 400.
  EXPECT_EQ(positions[0], 50.0f);
  EXPECT_EQ(positions[10], 550.0f);
  EXPECT_EQ(positions[11], 0.0f);  // the loop starts again
  EXPECT_EQ(positions[19], 400.0f);
  const std::uint8_t* image = movie->image;
  const std::uint32_t size = movie->imageSize;
  ZYM_loadMovie("", "_level0");
  ZYM_update(0);
  zymUnloadMovie(movie);
  // Unloading must leave the image byte for byte as the host holds it. The comparison has to come
  // after the unload and before the test's reference is released.
  EXPECT_EQ(std::vector<std::uint8_t>(image, image + size), p.host.find("loading/hyt1")->image);
  ZYM_releaseMovie(movie);
}

TEST(ZymPlayer, EveryShippedLoadingMovieChecks) {
  for (int n = 1; n <= 4; ++n) {
    const std::string path = std::string(KOVA_GAME_DATA) + "/gui/loading/hyt" + std::to_string(n) + ".big";
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << path;
    std::vector<std::uint8_t> archive((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string report;
    EXPECT_TRUE(tools::checkMovieArchive(path, archive, 10, &report)) << path << ": " << report;
    // The report carries the reason on failure, but success has a fixed text too, so a movie that
    // passes with any other remark still fails here.
    EXPECT_EQ(report, "image unchanged");
  }
}
#endif

TEST(ZymPlayer, FullTablesDropTheRestAndSaySoOnce) {
  Player p;
  // 600 buttons in one frame: more than the pending list (256), the button
  // table (512) and the render list (256) hold.
  std::string source = "movie 100 100 33\nshape up rect 0 0 1 1 0xFFFFFFFF\nbutton b\n  record 1 up\nend\nframe\n";
  for (int i = 1; i <= 600; ++i) source += "  place " + std::to_string(i) + " b\n";
  source += "end\n";
  p.add("many", source);
  ZymDisplayObject* level = p.load("many");
  ASSERT_TRUE(zymIs(zymV(level), ZymValueType_Movie));
  // The 88 buttons beyond the table's 512 slots get none, and the count stops at the limit instead
  // of running past the array.
  EXPECT_EQ(g_zymPlayer->buttonCount, ZYM_BUTTONS);
  ZYM_render();
  // The second render shows that the list starts over for each pass and that the message about it
  // is not repeated.
  ZYM_render();
  EXPECT_EQ(g_zymPlayer->renderCount, ZYM_RENDER_LIST);
  const std::vector<std::string> printed = p.printed();
  auto count = [&](const char* what) {
    int n = 0;
    for (const std::string& line : printed) n += line.find(what) != std::string::npos;
    return n;
  };
  EXPECT_EQ(count("more than 256 new instances"), 1);
  EXPECT_EQ(count("more than 512 buttons"), 1);
  EXPECT_EQ(count("more than 256 buttons drawn"), 1);
  // A removed button frees its slot for the next one.
  ZYM_removeDepth(zymChildren(level), 1);
  EXPECT_EQ(g_zymPlayer->buttonCount, ZYM_BUTTONS - 1);
}

TEST(ZymPlayer, AThirtyThirdActiveMaskIsDrawnAsAPlainShape) {
  Player p;
  std::string source = "movie 100 100 33\nshape m rect 0 0 1 1 0xFFFFFFFF\nframe\n";
  // Every mask reaches to depth 100, beyond the last placement, so none ends before the 33rd
  // begins.
  for (int i = 1; i <= 33; ++i) source += "  place " + std::to_string(i) + " m clip 100\n";
  source += "end\n";
  p.add("masks", source);
  p.load("masks");
  p.host.calls.clear();
  ZYM_render();
  int begin = 0, end = 0, plain = 0;
  for (const std::string& c : drawing(p.host.calls)) {
    begin += c == "drawShape 1 1";
    end += c == "drawShape 1 -1";
    plain += c == "drawShape 1 0";
  }
  // Begins and ends must balance. The mask that finds no room is drawn once as a plain shape and
  // gets no end call either, which would otherwise close a mask that was never opened.
  EXPECT_EQ(begin, 32);
  EXPECT_EQ(end, 32);
  EXPECT_EQ(plain, 1);
  ASSERT_EQ(p.printed().size(), 1u);
  EXPECT_NE(p.printed()[0].find("more than 32 active masks"), std::string::npos);
}

TEST(ZymPlayer, AButtonShowsTheRecordsOfItsState) {
  Player p;
  p.add("b", R"(
movie 100 100 33
shape up rect 0 0 10 10 0xFFFF0000
shape lit rect 0 0 10 10 0xFF00FF00
button b
  record 1 up
  record 6 lit at 2 3
end
frame
  place 1 b
end
)");
  ZymDisplayObject* level = p.load("b");
  ZymDisplayObject* b = childAt(level, 1);
  ASSERT_NE(b, nullptr);
  auto children = [&]() {
    std::vector<ZymDisplayObject*> out;
    for (ZymDisplayObject* c = zymFirstChild(zymChildren(b)); c; c = c->next) out.push_back(c);
    return out;
  };
  ASSERT_EQ(children().size(), 1u);  // up: record 0
  EXPECT_EQ(children()[0]->depth, 0);
  // The number of a record is a set of state bits: 6 is 2 + 4, so the second record shows in
  // states 2 and 4, and the first, with 1, in state 1 alone. A child's depth is the index of its
  // record.
  zymSetButtonState(b, 2);  // over: record 1, moved by its matrix
  const std::vector<ZymDisplayObject*> over = children();
  ASSERT_EQ(over.size(), 1u);
  EXPECT_EQ(over[0]->depth, 1);
  EXPECT_EQ(over[0]->matrix[4], 2.0f);
  EXPECT_EQ(over[0]->matrix[5], 3.0f);
  // Comparing the pointers proves that the children were not rebuilt, which equal depths alone
  // would not show.
  zymSetButtonState(b, 2);  // the same state leaves the list untouched
  EXPECT_EQ(children(), over);
  zymSetButtonState(b, 4);
  ASSERT_EQ(children().size(), 1u);
  EXPECT_EQ(children()[0]->depth, 1);
}

TEST(ZymPlayer, LoadingAMovieAgainIntoTheSameLevelKeepsItAlive) {
  Player p;
  // The second load drops the first request, which held the movie's only reference.
  ZYM_loadMovie("missing", "_level1");
  // The new request must take its reference before the old one lets go; in the other order the
  // count would reach zero and the movie would be freed while it is being requested again.
  ZYM_loadMovie("missing", "_level1");
  ASSERT_NE(zymFindMovie("missing"), nullptr);
  // No time needs to pass for the load queue to be worked off. Two loads of one name lead to a
  // single request to the host.
  ZYM_update(0);
  int asked = 0;
  for (const std::string& c : p.host.calls) asked += c == "requestMovie missing";
  EXPECT_EQ(asked, 1);
}
