// The cut-scene script library: parsing and its limits, the expansion with
// its play count, the evaluation of every choice kind, and the shipped
// library against what the director asks for.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "match/match_fixture.h"
#include "platform/big.h"
#include "platform/config.h"
#include "platform/mathutil.h"
#include "present/cutscene_library.h"
#include "tools/cutscene_writer.h"

namespace matchtest {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Goes through the real writer, so these tests cover writer and parser together; the files the
// writer would not produce are built by hand further down. A failure is recorded but does not stop
// the test, since ASSERT macros cannot be used in a function that returns a value.
Bytes library(const std::string& text) {
  Bytes out;
  std::string error;
  EXPECT_TRUE(tools::writeScriptLibrary(text, &out, &error)) << error;
  return out;
}

// The shot names of a play list.
std::vector<std::string> shots(const Pres::ScriptTree& t) {
  // Meaningful after evaluate(), which fills the play list. An item of type 1 is a shot whose a is
  // a string index; other items are shown as T and their number, so "transition 3 30" reads as T3.
  std::vector<std::string> out;
  for (int i = 0; i < t.playCount; ++i)
    out.push_back(t.playList[i].type == 1 ? Pres::ScriptLibrary::string(t.playList[i].a)
                                          : "T" + std::to_string(t.playList[i].a));
  return out;
}

class CutsceneLibraryTest : public MatchEnvironment {
 protected:
  // The library is static state, so it is emptied here before the base fixture goes; otherwise its
  // scripts would carry over into the next test.
  void TearDown() override {
    Pres::ScriptLibrary::Shutdown();
    MatchEnvironment::TearDown();
  }
  // Builds, parses and expands in one go, so the script has already counted one play when a test
  // receives the tree. The tree belongs to the library and is not for the caller to delete. The
  // result is null if the script does not exist.
  Pres::ScriptTree* load(const std::string& text, int script = 0) {
    bytes_ = library(text);
    EXPECT_TRUE(Pres::ScriptLibrary::Parse(bytes_.data(), bytes_.size())) << Pres::ScriptLibrary::LastError();
    Pres::ScriptDescriptor* d = Pres::ScriptLibrary::get(script);
    return d ? d->expand() : nullptr;
  }
  // Parse() is given a bare pointer, so the image is kept for the whole test; a local in load()
  // would be gone before the tests read names and trees.
  Bytes bytes_;
};

TEST_F(CutsceneLibraryTest, ParsesDescriptorsAndExpandingTwiceCountsOnePlay) {
  Pres::ScriptTree* t = load(
      "script FIRST 5 2 tag 7\n  shot A 0 10\n  transition 3 30\n  shot B 5 20\nendscript\n"
      "script SECOND 1 0\n  shot A 0 10\nendscript\n");
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(Pres::ScriptLibrary::count(), 2);
  EXPECT_STREQ(Pres::ScriptLibrary::name(0), "FIRST");
  EXPECT_STREQ(Pres::ScriptLibrary::name(1), "SECOND");
  // An index past the end gives this placeholder text and not a null pointer.
  EXPECT_STREQ(Pres::ScriptLibrary::name(2), "BAD VALUE");
  Pres::ScriptDescriptor* first = Pres::ScriptLibrary::get(0);
  EXPECT_EQ(first->kind, 5);
  EXPECT_EQ(first->key, 2);
  EXPECT_EQ(t->tag, 7);
  // The descriptor's playCount is the number of plays, and load() made the first. The tree has a
  // field of the same name that means something else: the length of its evaluated list.
  EXPECT_EQ(first->playCount, 1);
  EXPECT_EQ(first->expand(), t);  // the cached tree
  EXPECT_EQ(first->playCount, 1);
  // Expanding another script in between is what makes the next expansion of FIRST count as a new
  // play, taking it from 1 to 2. Expanding it twice in a row, as above, left the count at 1.
  Pres::ScriptLibrary::get(1)->expand();
  first->expand();
  EXPECT_EQ(first->playCount, 2);
  t->evaluate(Pres::ScriptContext{});
  EXPECT_EQ(shots(*t), (std::vector<std::string>{"A", "T3", "B"}));
  // The item keeps the two numbers of "shot B 5 20" in b and c. Its shotNumber is 1 although it is
  // third in the list: shots are numbered from 0 and the transition between them is not counted.
  EXPECT_EQ(t->playList[2].b, 5);
  EXPECT_EQ(t->playList[2].c, 20);
  EXPECT_EQ(t->playList[2].shotNumber, 1);
}

TEST_F(CutsceneLibraryTest, ChoiceNodesChooseByTheirKind) {
  // The default context is a day match without a focus player and without a man of the match on
  // the pitch; the others change just what their rows need.
  Pres::ScriptContext none;
  Pres::ScriptContext night = none;
  night.night = true;
  Pres::ScriptContext stadium7 = none;
  stadium7.stadium = 7;
  Pres::ScriptContext stadium9 = none;
  stadium9.stadium = 9;
  Pres::ScriptContext star = none;
  star.hasFocus = true;
  star.focusStar = 12;
  Pres::ScriptContext awayFocus = none;
  awayFocus.hasFocus = true;
  // Side 1 is the away team and side 0 the home team.
  awayFocus.focusSide = 1;
  Pres::ScriptContext homeLeadsMom = none;
  homeLeadsMom.manOfMatchOnPitch = true;
  homeLeadsMom.hasFocus = true;
  homeLeadsMom.focusSide = 0;
  // Equal to focusSide, which is what makes the focus player's side the leading one for the man of
  // the match choice.
  homeLeadsMom.winningSide = 0;
  struct Case {
    const char* what;
    const char* tree;
    Pres::ScriptContext context;
    // Play list after evaluation; an empty list means that the choice found no child to play,
    // which is a valid outcome and not an error.
    std::vector<std::string> expected;
  } cases[] = {
      {"sequence keeps the order", "choice sequence\n shot A 0 1\n shot B 0 1\n shot C 0 1\nend\n", none,
       {"A", "B", "C"}},
      {"stadium: the matching weight", "choice stadium\n shot A 0 1 0\n shot B 0 1 7\nend\n", stadium7, {"B"}},
      {"stadium: else the last of weight 0", "choice stadium\n shot A 0 1 0\n shot B 0 1 3\n shot C 0 1 0\nend\n",
       stadium9, {"C"}},
      {"stadium: unmatched and no weight 0 gives nothing", "choice stadium\n shot A 0 1 2\n shot B 0 1 3\nend\n",
       stadium7, {}},
      {"star: the focus player's number", "choice star\n shot A 0 1 3\n shot B 0 1 12\nend\n", star, {"B"}},
      {"star: no focus player, nothing", "choice star\n shot A 0 1 0\nend\n", none, {}},
      {"day: the weight-0 child", "choice daynight\n shot DAY 0 1 0\n shot NIGHT 0 1 1\nend\n", none, {"DAY"}},
      {"night: the weighted child", "choice daynight\n shot DAY 0 1 0\n shot NIGHT 0 1 1\nend\n", night,
       {"NIGHT"}},
      {"home or away: an away focus takes the weighted child",
       "choice homeaway\n shot HOME 0 1 0\n shot AWAY 0 1 1\nend\n", awayFocus, {"AWAY"}},
      {"home or away: without a focus, home unless trailing",
       "choice homeaway\n shot HOME 0 1 0\n shot AWAY 0 1 1\nend\n", none, {"HOME"}},
      {"man of the match: none on the pitch, nothing", "choice motm\n shot LEVEL 0 1 0\n shot LEAD 0 1 1\nend\n",
       none, {}},
      {"man of the match: his side leads", "choice motm\n shot LEVEL 0 1 0\n shot LEAD 0 1 1\nend\n",
       homeLeadsMom, {"LEAD"}},
      {"weighted: a child of weight 0 is never chosen",
       "choice weighted\n shot NEVER 0 1 0\n shot ALWAYS 0 1 5\nend\n", none, {"ALWAYS"}},
      {"an empty node adds nothing", "empty\nshot A 0 1\n", none, {"A"}},
  };
  // In the tree texts the third number after a shot's name is its weight. The choice kind decides
  // its meaning: a stadium number, a player's number, a yes/no branch or a share in a draw.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Pres::ScriptTree* t = load(std::string("script S 3 0\n") + c.tree + "endscript\n");
    ASSERT_NE(t, nullptr);
    t->evaluate(c.context);
    EXPECT_EQ(shots(*t), c.expected);
  }
}

// Checks the random kinds by their statistics over 200 draws, then by repeating a seed.
TEST_F(CutsceneLibraryTest, ShuffleAndWeightedDrawFromTheSimulationGenerator) {
  Pres::ScriptTree* t =
      load("script S 3 0\nchoice shuffle\n shot A 0 1\n shot B 0 1\n shot C 0 1\n shot D 0 1\nend\n"
           "choice weighted\n shot X 0 1 1\n shot Y 0 1 3\nend\nendscript\n");
  ASSERT_NE(t, nullptr);
  // Four shots have 24 possible orders, so more than 5 different ones in 200 draws shows real
  // shuffling without depending on one particular sequence.
  std::set<std::vector<std::string>> orders;
  int y = 0;
  for (int i = 0; i < 200; ++i) {
    t->evaluate(Pres::ScriptContext{});
    std::vector<std::string> list = shots(*t);
    ASSERT_EQ(list.size(), 5u);
    // The shuffle adds four items, so the weighted pick is at index 4. It is removed next, leaving
    // the shuffled part alone for the checks below.
    y += list[4] == "Y";
    list.pop_back();
    std::vector<std::string> sorted = list;
    std::sort(sorted.begin(), sorted.end());
    // Sorted, the list must be the original four: a shuffle may change the order but not drop or
    // repeat a shot.
    EXPECT_EQ(sorted, (std::vector<std::string>{"A", "B", "C", "D"}));
    orders.insert(list);
  }
  EXPECT_GT(orders.size(), 5u);
  // The expected count is 200 * 3 / 4 = 150 with a standard deviation of about 6, so the limits
  // 110 and 190 lie more than six deviations away and a chance failure is very unlikely.
  EXPECT_GT(y, 110);  // three in four
  EXPECT_LT(y, 190);
  // The same seed draws the same lists.
  MATH_seedSimRandom(11);
  t->evaluate(Pres::ScriptContext{});
  const std::vector<std::string> once = shots(*t);
  // Without seeding again the second evaluation would go on from where the first left the
  // generator and could give another list.
  MATH_seedSimRandom(11);
  t->evaluate(Pres::ScriptContext{});
  EXPECT_EQ(shots(*t), once);
}

TEST_F(CutsceneLibraryTest, ThePlayListKeeps32Items) {
  std::string text = "script LONG 3 0\n";
  // Eight more than the list holds. The surplus is dropped from the end, so the last item kept is
  // S31 at index 31.
  for (int i = 0; i < 40; ++i) text += "  shot S" + std::to_string(i) + " 0 1\n";
  text += "endscript\n";
  Pres::ScriptTree* t = load(text);
  ASSERT_NE(t, nullptr);
  t->evaluate(Pres::ScriptContext{});
  ASSERT_EQ(t->playCount, 32);
  EXPECT_STREQ(Pres::ScriptLibrary::string(t->playList[31].a), "S31");
}

TEST_F(CutsceneLibraryTest, DisableNisHidesEveryScript) {
  load("script S 3 0\n shot A 0 1\nendscript\n");
  ASSERT_EQ(Pres::ScriptLibrary::count(), 1);
  // The switch acts on a library that is already loaded and discards nothing: setting it back to 0
  // brings the script back without another Parse().
  CONFIG_setInt("DISABLE_NIS", 1);
  EXPECT_EQ(Pres::ScriptLibrary::count(), 0);
  EXPECT_EQ(Pres::ScriptLibrary::get(0), nullptr);
  CONFIG_setInt("DISABLE_NIS", 0);
  EXPECT_NE(Pres::ScriptLibrary::get(0), nullptr);
}

// Little-endian helpers for hand-made files.
void put16(Bytes& b, int v) {
  // The low byte goes first and the casts drop anything above 16 bits, so larger values do not
  // survive.
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(Bytes& b, std::uint32_t v) {
  put16(b, static_cast<int>(v & 0xFFFF));
  put16(b, static_cast<int>(v >> 16));
}
// One file of the given records (name index, kind, roots, stream) and strings.
Bytes file(int scripts, const std::vector<std::pair<int, Bytes>>& records, const std::vector<std::string>& strings,
           int stringCount = -1) {
  // Layout: a header of four 16-bit words, then for each script a record of six words followed by
  // its token stream, then the strings, each ending in a NUL.
  Bytes b;
  put16(b, 0);
  put16(b, scripts);
  // By default the true number of strings. An explicit value lets the header disagree with the
  // content, as the row claiming 3 strings for one does; the script count is passed separately for
  // the same reason.
  put16(b, stringCount < 0 ? static_cast<int>(strings.size()) : stringCount);
  put16(b, 0);
  for (const auto& [roots, stream] : records) {
    put16(b, 0);
    put16(b, 0);
    put16(b, 3);
    put16(b, 0);
    put16(b, roots);
    // The stream's length in bytes in a 16-bit word, so a stream has to stay below 65536 bytes.
    put16(b, static_cast<int>(stream.size()));
    b.insert(b.end(), stream.begin(), stream.end());
  }
  for (const std::string& s : strings) {
    b.insert(b.end(), s.begin(), s.end());
    b.push_back(0);
  }
  return b;
}
Bytes shotToken(int name) {
  // Twelve bytes: the 32-bit type 1, then the index of the name and three more words.
  Bytes b;
  put32(b, 1);
  put16(b, name);
  put16(b, 0);
  put16(b, 10);
  put16(b, 0);
  return b;
}
Bytes choiceToken(int kind, int children) {
  // Eight bytes: the type is 100 plus the choice kind, and the last word is the number of
  // children, whose tokens follow directly in the stream.
  Bytes b;
  put32(b, 100u + static_cast<std::uint32_t>(kind));
  put16(b, 0);
  put16(b, children);
  return b;
}

TEST_F(CutsceneLibraryTest, RefusesFilesAndScriptsThatDoNotHoldTogether) {
  Bytes good = shotToken(0);
  Bytes deep;
  // Forty choices, each the single child of the one before, around a valid shot. Counts and
  // lengths all agree, so the depth is the one reason to refuse it.
  for (int i = 0; i < 40; ++i) {
    Bytes c = choiceToken(0, 1);
    deep.insert(deep.end(), c.begin(), c.end());
  }
  deep.insert(deep.end(), good.begin(), good.end());
  // All 2000 children are really there: 8 + 2000 * 12 = 24008 bytes, which fits the length word.
  // The stream is consistent and fails on the size of the expanded tree.
  Bytes wide = choiceToken(0, 2000);
  for (int i = 0; i < 2000; ++i) wide.insert(wide.end(), good.begin(), good.end());
  Bytes manyChildren = choiceToken(0, 500);  // more children than the record holds
  // Six of a shot's twelve bytes: the token ends right after the name index.
  Bytes cut(good.begin(), good.begin() + 6);
  struct FileCase {
    const char* what;
    Bytes bytes;
  } refusedFiles[] = {
      {"shorter than the header", Bytes{1, 2, 3}},
      {"more than 256 scripts", file(257, {}, {})},
      {"a record past the end", [] {
         Bytes b = file(1, {{1, Bytes(4, 0)}}, {});
         // The record still claims a stream of four bytes, but two are now gone from the end of
         // the file.
         b.erase(b.end() - 2, b.end());
         return b;
       }()},
      {"a string without its NUL", [&] {
         Bytes b = file(1, {{1, good}}, {"A"});
         b.pop_back();
         return b;
       }()},
      {"more strings than the file holds", file(1, {{1, good}}, {"A"}, 3)},
  };
  // Damage at file level refuses the whole file: Parse() fails, leaves a message, and no script is
  // available.
  for (const FileCase& c : refusedFiles) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(Pres::ScriptLibrary::Parse(c.bytes.data(), c.bytes.size()));
    EXPECT_NE(std::string(Pres::ScriptLibrary::LastError()), "");
    EXPECT_EQ(Pres::ScriptLibrary::count(), 0);
  }
  // Damage inside one script's stream is handled differently from the above: Parse() succeeds and
  // leaves out that script alone.
  struct ScriptCase {
    const char* what;
    int roots;
    Bytes stream;
  } refusedScripts[] = {
      {"a shot naming no string", 1, shotToken(5)},
      {"a token cut short", 1, cut},
      {"more roots than tokens", 2, good},
      {"children beyond the record", 1, manyChildren},
      {"nesting too deep", 1, deep},
      {"a tree larger than the work buffer", 1, wide},
  };
  for (const ScriptCase& c : refusedScripts) {
    SCOPED_TRACE(c.what);
    // The refused script goes; the good one beside it stays.
    const Bytes bytes = file(2, {{c.roots, c.stream}, {1, good}}, {"A"});
    ASSERT_TRUE(Pres::ScriptLibrary::Parse(bytes.data(), bytes.size())) << Pres::ScriptLibrary::LastError();
    EXPECT_EQ(Pres::ScriptLibrary::refusedCount(), 1);
    // The good script is second in the file but is found at index 0, so indices count the accepted
    // scripts and not the records.
    ASSERT_EQ(Pres::ScriptLibrary::count(), 1);
    Pres::ScriptTree* t = Pres::ScriptLibrary::get(0)->expand();
    ASSERT_NE(t, nullptr);
    t->evaluate(Pres::ScriptContext{});
    EXPECT_EQ(t->playCount, 1);
  }
}

// The shipped library: every kind and key the director asks for, every choice
// kind, and an archive for every shot.
TEST_F(CutsceneLibraryTest, TheShippedLibraryServesTheDirector) {
  const fs::path be = fs::path(KOVA_GAME_DIR) / "data/cmn/be";
  const Bytes bin = readBytes(be / "script.bin");
  const Bytes big = readBytes(be / "script.big");
  ASSERT_TRUE(Pres::ScriptLibrary::Parse(bin.data(), bin.size())) << Pres::ScriptLibrary::LastError();
  // Needed beside the Parse() check, which also succeeds when single scripts are refused.
  EXPECT_EQ(Pres::ScriptLibrary::refusedCount(), 0);
  std::set<std::pair<int, int>> have;
  std::set<std::string> shotNames;
  for (int i = 0; i < Pres::ScriptLibrary::count(); ++i) {
    Pres::ScriptDescriptor* d = Pres::ScriptLibrary::get(i);
    have.insert({d->kind, d->key});
    Pres::ScriptTree* t = d->expand();
    ASSERT_NE(t, nullptr) << Pres::ScriptLibrary::name(i);
    // Goes through all nodes and not an evaluated play list, since a list holds just the branches
    // chosen for one context and would miss the shots of the others.
    for (int n = 0; n < t->nodeCount; ++n) {
      if (t->nodes[n].type == 1) shotNames.insert(Pres::ScriptLibrary::string(t->nodes[n].item.a));
    }
  }
  const std::pair<int, int> asked[] = {{1, 0}, {1, 1}, {1, 2}, {1, 3}, {2, 0}, {2, 1}, {3, 0}, {4, 0}, {4, 2},
                                       {4, 3}, {4, 4}, {4, 5}, {4, 6}, {4, 7}, {4, 8}, {4, 9}, {5, 0}, {5, 1},
                                       {5, 2}, {6, 0}, {6, 1}, {6, 2}, {6, 3}, {9, 0}, {9, 1}, {12, 0}};
  // Reports the absent pair and carries on, so one run names all the gaps.
  for (const auto& k : asked) EXPECT_TRUE(have.count(k)) << "kind " << k.first << " key " << k.second;
  std::set<int> choiceKinds;
  for (int i = 0; i < Pres::ScriptLibrary::count(); ++i) {
    Pres::ScriptTree* t = Pres::ScriptLibrary::get(i)->expand();
    for (int n = 0; n < t->nodeCount; ++n)
      if (t->nodes[n].type == 2) choiceKinds.insert(t->nodes[n].choiceKind);
  }
  // Compared as a whole set, so an unused kind fails and so does a kind outside 0 to 7.
  EXPECT_EQ(choiceKinds, (std::set<int>{0, 1, 2, 3, 4, 5, 6, 7}));
  for (const std::string& s : shotNames) {
    SCOPED_TRACE(s);
    std::uint32_t offset = 0, size = 0;
    // Stops the test on failure because offset and size are used right below and would otherwise
    // stay 0.
    ASSERT_NE(BIG_findEntry(big.data(), big.size(), (s + ".viv").c_str(), 0, &offset, &size), nullptr);
    EXPECT_LE(size, 0x26800u);  // fits one half of the stream buffer
    // A shot's .viv is itself an archive inside the big file, so the same lookup is used again,
    // limited to its own size, to find the animation bank named after the shot.
    const std::uint8_t* viv = big.data() + offset;
    std::uint32_t bankSize = 0;
    EXPECT_NE(BIG_findEntry(viv, size, (s + ".bnk").c_str(), 0, nullptr, &bankSize), nullptr);
    EXPECT_GT(bankSize, 0u);
  }
}

}  // namespace
}  // namespace matchtest
