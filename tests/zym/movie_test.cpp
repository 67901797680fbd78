// Movie images: attach and unload, labels, places and moves, imports, and
// the refusal of images that do not hold together.
#include <functional>

#include "port/addr32.h"
#include "recording_host.h"
#include "zym/actions.h"
#include "zym/bytes.h"
#include "zym/members.h"

using namespace zymtest;

namespace {

// A movie that uses every kind of record the compiler writes: shapes, a
// sprite with labels, actions of every operand form and a clip action, a
// button with actions and sounds, a sound, an image and an export.
const char* kFullMovie = R"(
movie 855 480 33 background 0xFF102030
shape box rect 0 0 10 10 0xFFFF0000
shape dot ellipse 5 5 5 5 0xFF00FF00
sound click
image logo
button go
  record 1 box
  record 6 dot at 2 2
  sounds click - click -
  action 8
    Push "pressed" true
    SetVariable
  end
end
sprite spin
  frame
    label start
    place 1 box name b
    action
      ConstantPool "x" "y"
      Push c:0 1.5 -3 undefined r:1
      loop:
      Push "n"
      GetVariable
      If done
      GetURL "FSCommand:quit" ""
      SetTarget "_root"
      SetTarget ""
      StoreRegister 2
      Jump loop
      done:
      function add a b
        Push "a"
        GetVariable
        Push "b"
        GetVariable
        Add2
        Return
      end
      function -
        Stop
      end
      Pop
      With after
      Play
      after:
      GotoFrame 0
      GotoFrame2 1
    end
  end
  frame
    move 1 at 4 4
    label second
  end
end
export spinner spin
frame
  place 1 spin name s at 10 20
  onclip 0x2
    Push "tick"
    Trace
  end
  place 2 go at 100 100
  sound click
end
)";

std::vector<std::uint8_t> bytes(const std::uint8_t* p, std::uint32_t n) { return std::vector<std::uint8_t>(p, p + n); }

}  // namespace

TEST(ZymMovie, AttachThenUnloadGivesTheFileBack) {
  Player p;
  tools::MovieFiles f = compile(kFullMovie);
  p.host.addMovie("full", f.image, f.constFile);
  ZymMovie* movie = nullptr;
  // The registration keeps a hold on the movie, so it can still be inspected after its level has
  // been emptied, until the release at the end.
  ZYM_registerMovie(&movie, "full");
  ASSERT_NE(p.load("full"), nullptr);
  ASSERT_EQ(movie->state, ZYM_MOVIE_READY) << (p.printed().empty() ? "" : p.printed()[0]);
  EXPECT_NE(bytes(movie->image, movie->imageSize), f.image);  // relocated in place
  // Lets the movie play first, so the unload has to undo the attachment of an image that has been
  // in use.
  for (int i = 0; i < 5; ++i) ZYM_update(33);
  // Saved now, because the bytes are compared after the movie has given up its image.
  const std::uint8_t* image = movie->image;
  // An empty name empties the level, and the update with 0 ms carries the request out without
  // advancing time. Only then is the movie unloaded, which turns the addresses in the image back
  // into file offsets.
  ZYM_loadMovie("", "_level0");
  ZYM_update(0);
  zymUnloadMovie(movie);
  EXPECT_EQ(bytes(image, f.image.size() & 0xFFFFFFFFu), f.image);
  ZYM_releaseMovie(movie);
  // The host gave shapes, sounds and images and got each of them back.
  int given = 0, taken = 0;
  for (const std::string& c : p.host.calls) {
    given += c.rfind("shapeForCharacter", 0) == 0 || c.rfind("soundForCharacter", 0) == 0 ||
             c.rfind("imageForCharacter", 0) == 0;
    taken += c.rfind("releaseShape", 0) == 0 || c.rfind("releaseSound", 0) == 0 || c.rfind("releaseImage", 0) == 0;
  }
  // Two shapes, one sound and one image make 4. The box is used by both the button and the sprite
  // but is requested once; the button and the sprite need nothing from the host themselves.
  EXPECT_EQ(given, 4);
  EXPECT_EQ(taken, 4);
}

TEST(ZymMovie, ConstantReferencesBecomeValuesInTheOrderTheyAreMet) {
  Player p;
  tools::MovieFiles f = compile(R"(
movie 100 100 33
frame
  action
    Push "first" 2
  end
  action
    Push 3.5
  end
end
)");
  p.host.addMovie("m", f.image, f.constFile);
  ZymDisplayObject* level = p.load("m");
  ASSERT_TRUE(zymIs(zymV(level), ZymValueType_Movie));
  const std::uint8_t* root = static_cast<ZymMovieData*>(level->data)->movie->root;
  // The values "first", 2 and 3.5 come from two separate action lists yet share one table, so the
  // count is 3.
  EXPECT_EQ(zym::rd32(root + 56), 3u);
  // Item 1 of frame 0 is the second action block. After the attachment its word at 4 is an address
  // and no longer an offset, so it can be followed directly.
  const std::uint8_t* item = zymFrameItem(root, 0, 1);
  std::uint8_t* code = zymAt(zym::rd32(item + 4));
  // Checks that the list begins with a push before its operands are read as a count and an array
  // address.
  ASSERT_EQ(code[0], 0x96);
  std::uint8_t* ops = zymOperands(code);
  // The word at 4 of the operands leads to the array, and its first entry has become the address
  // of a value in place of a constant index.
  const ZymValue* v = port::fromAddr32<ZymValue>(zym::rd32(zymAt(zym::rd32(ops + 4))));
  EXPECT_TRUE(zymIs(v, ZymValueType_Number));
  EXPECT_EQ(ZYM_toNumber(v), 3.5f);
}

TEST(ZymMovie, LabelsNameTheirFrames) {
  Player p;
  p.add("full", kFullMovie);
  ZymDisplayObject* level = p.load("full");
  ZymDisplayObject* s = childAt(level, 1);
  ASSERT_NE(s, nullptr);
  // Labels belong to the character record, not to the placed instance, so the lookup needs the
  // definition behind the instance.
  const std::uint8_t* def = zymInstanceHead(s)->character;
  EXPECT_EQ(zymLabelFrame(def, "start"), 0);
  // Labels match without regard to case, and an unknown one gives -1, which cannot be mistaken for
  // frame 0.
  EXPECT_EQ(zymLabelFrame(def, "SECOND"), 1);
  EXPECT_EQ(zymLabelFrame(def, "third"), -1);
}

TEST(ZymMovie, MoveOnlyItemMovesTheInstanceAndKeepsItsCharacter) {
  Player p;
  p.add("full", kFullMovie);
  ZymDisplayObject* level = p.load("full");
  ZymDisplayObject* s = childAt(level, 1);
  ZymDisplayObject* box = childAt(s, 1);
  ASSERT_NE(box, nullptr);
  // Remembered along with the instance itself: a move has to change the matrix only, not replace
  // the object or its character. Elements 4 and 5 of the matrix are the x and y translation.
  const std::uint8_t* character = zymInstanceHead(box)->character;
  EXPECT_EQ(box->matrix[4], 0.0f);
  ZYM_update(33);  // frame 1: "move 1 at 4 4"
  EXPECT_EQ(childAt(s, 1), box);
  EXPECT_EQ(zymInstanceHead(box)->character, character);
  EXPECT_EQ(box->matrix[4], 4.0f);
  EXPECT_EQ(box->matrix[5], 4.0f);
}

TEST(ZymMovie, ImporterWaitsForItsExporter) {
  Player p;
  p.add("main", R"(
movie 100 100 33
import lib thebox imported
frame
  place 1 imported
end
)");
  // The exporter is not served yet: the importer stays attached.
  tools::MovieFiles lib = compile("movie 100 100 33\nshape box rect 0 0 10 10 0xFFFF0000\nexport thebox box\n");
  MovieHost& host = p.host;
  // Empty files make the load fail, which is the first half of the test: the importer must not
  // attach to a library it cannot have.
  host.addMovie("lib", {}, {});  // a failed load first
  ZymDisplayObject* level = p.load("main");
  ZymMovie* main = zymFindMovie("main");
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->state, ZYM_MOVIE_ATTACHED);
  // The level has not become a movie, since the importer is still waiting for its character.
  EXPECT_TRUE(zymIs(zymV(level), ZymValueType_Level));
  EXPECT_EQ(zymFindMovie("lib")->state, ZYM_MOVIE_REFUSED);  // a waiter stops waiting for it
  // A fresh player with the exporter served resolves the import.
  ZYM_shutdown();
  ASSERT_TRUE(ZYM_init());
  host.addMovie("lib", lib.image, lib.constFile);
  level = p.load("main");
  ASSERT_TRUE(zymIs(zymV(level), ZymValueType_Movie));
  ZymDisplayObject* placed = childAt(level, 1);
  ASSERT_NE(placed, nullptr);
  // The placed character lies in the exporter's image, so its root is that of "lib" and not that
  // of "main".
  EXPECT_EQ(zymRootOf(zymInstanceHead(placed)->character), zymFindMovie("lib")->root);
}

TEST(ZymMovie, ShutdownLeavesNothingAllocated) {
  // A bare host instead of a Player, because the counts must be taken before the start and after
  // the shutdown of the player.
  MovieHost host;
  const std::int64_t before = host.liveBlocks;
  ASSERT_TRUE(ZYM_init());
  tools::MovieFiles f = compile(kFullMovie);
  host.addMovie("full", f.image, f.constFile);
  // The same files under a second name make a second movie, each with its own resources to give
  // back.
  host.addMovie("other", f.image, f.constFile);
  ZYM_loadMovie("full", "_level0");
  ZYM_loadMovie("other", "_level2");
  for (int i = 0; i < 7; ++i) ZYM_update(33);
  ZYM_render();
  // Shutdown is meant to meet mixed states: a playing level, one that was emptied and one whose
  // movie could not be found.
  ZYM_loadMovie("", "_level2");
  ZYM_loadMovie("missing", "_level3");
  for (int i = 0; i < 3; ++i) ZYM_update(50);
  // This registration is not released by the test, so the shutdown itself has to free a movie that
  // is still held.
  ZymMovie* held = nullptr;
  ZYM_registerMovie(&held, "other");
  ZYM_shutdown();
  EXPECT_EQ(host.liveBlocks, before);
  EXPECT_EQ(host.liveBytes, 0);
  // Every sized free named the size its block was allocated with.
  for (const std::string& c : host.calls) EXPECT_NE(c.rfind("freeSized", 0), 0u) << c;
}

// ---- bad input ------------------------------------------------------------------

namespace {

// One way to break a good movie. The change works on copies of both files, so faults cannot add
// up.
struct Fault {
  const char* what;
  std::function<void(std::vector<std::uint8_t>& image, std::vector<std::uint8_t>& constFile)> change;
  const char* message;  // a part of the message
};

// The constant file, not the image, says where the root record lies: the word at 20 is its offset
// in the image.
std::uint32_t rootOffset(const std::vector<std::uint8_t>& cf) { return zym::rd32(cf.data() + 20); }

std::uint32_t character(const std::vector<std::uint8_t>& img, const std::vector<std::uint8_t>& cf, std::uint32_t id) {
  const std::uint32_t root = rootOffset(cf);
  // The root's word at 24 is the offset of a table with one 4-byte entry per character id. These
  // are plain file offsets, so the helper fits only images that are not attached.
  return zym::rd32(img.data() + zym::rd32(img.data() + root + 24) + 4 * id);
}

// The offset of the first item of frame f of a sprite record at c.
std::uint32_t item(const std::vector<std::uint8_t>& img, std::uint32_t c, std::uint32_t f, std::uint32_t i) {
  // Goes from the sprite to its frame table, where each frame takes 8 bytes with the offset of its
  // item list at 4, and from there to entry i. For frame 0 and item 1 that is the second entry of
  // the first list.
  const std::uint32_t table = zym::rd32(img.data() + c + 12);
  const std::uint32_t items = zym::rd32(img.data() + table + 8 * f + 4);
  return zym::rd32(img.data() + items + 4 * i);
}

void put(std::vector<std::uint8_t>& b, std::uint32_t at, std::uint32_t v) { zym::wr32(b.data() + at, v); }

}  // namespace

TEST(ZymMovie, ImagesThatDoNotHoldTogetherAreRefusedBeforeAnyByteIsWritten) {
  const char* source = R"(
movie 100 100 33
shape box rect 0 0 10 10 0xFFFF0000
sprite s
  frame
    place 1 box name b
    action
      Push "a" 1
      If end
      Jump end
      With end
      end:
      function f p
        Stop
      end
    end
  end
end
frame
  place 1 s
end
)";
  // Serves as the source of every broken copy and, at the end, as the control that must attach.
  const tools::MovieFiles good = compile(source);
  // Character 1 is the box, 2 the sprite; the sprite's frame 0 item 1 is the action.
  const std::uint32_t sprite = character(good.image, good.constFile, 2);
  const std::uint32_t action = item(good.image, sprite, 0, 1);
  const std::uint32_t code = zym::rd32(good.image.data() + action + 4);
  // The list: Push (0x96) at code, then If at its next aligned end, ...
  const std::uint32_t pushOps = zymOperandOffset(code);
  // The push has two operand words, count and array offset, so the If begins 8 bytes after them.
  // Its own operand starts at the next aligned position, not directly behind the opcode.
  const std::uint32_t ifAt = pushOps + 8, ifOps = zymOperandOffset(ifAt);
  const std::uint32_t root = rootOffset(good.constFile);
  // The values sit at the edge of a rule or would upset careless arithmetic. Frame periods 0 and
  // 10001 are both refused. A push count of 0x40000000 with 4-byte entries makes 2^32 bytes, which
  // wraps to 0 in 32 bits and would look like an empty array. For the name without an end, the
  // last two bytes are made non-zero and the name points at them, so no NUL follows before the
  // image ends.
  const Fault faults[] = {
      {"frame period 0", [&](auto& i, auto&) { put(i, root + 36, 0); }, "frame period 0 ms"},
      {"frame period 10001", [&](auto& i, auto&) { put(i, root + 36, 10001); }, "frame period 10001"},
      {"character kind 11", [&](auto& i, auto& c) { put(i, character(i, c, 1), 11); }, "has kind 11"},
      {"a second movie", [&](auto& i, auto& c) { put(i, character(i, c, 1), 9); }, "only character 0"},
      {"character table outside", [&](auto& i, auto&) { put(i, root + 24, 0x7FFFFFF0); }, "character table"},
      {"character count past the image", [&](auto& i, auto&) { put(i, root + 20, 0x10000000); }, "character table"},
      {"unaligned record", [&](auto& i, auto& c) { put(i, zym::rd32(i.data() + root + 24) + 4, character(i, c, 1) + 2); }, "character record"},
      {"item kind 9", [&](auto& i, auto&) { put(i, action, 9); }, "kind 9"},
      {"placed id outside", [&](auto& i, auto&) { put(i, item(i, sprite, 0, 0) + 12, 77); }, "character 77 outside"},
      {"name without end", [&](auto& i, auto&) { put(i, item(i, sprite, 0, 0) + 52, static_cast<std::uint32_t>(i.size()) - 2); i.back() = 'x'; i[i.size() - 2] = 'x'; }, "no end"},
      {"jump into an operand", [&](auto& i, auto&) { put(i, ifOps, 1); }, "not an action of its list"},
      {"jump before the list", [&](auto& i, auto&) { put(i, ifOps, static_cast<std::uint32_t>(-1000)); }, "not an action of its list"},
      {"list without an end", [&](auto& i, auto&) { put(i, action + 4, static_cast<std::uint32_t>(i.size()) - 1); i.back() = 0x07; }, "runs past the image"},
      {"push count past the image", [&](auto& i, auto&) { put(i, pushOps, 0x40000000); }, "constant array"},
      {"constant index outside", [&](auto& i, auto&) { put(i, zym::rd32(i.data() + pushOps + 4), 999); }, "outside the constant table"},
      {"constant kind 2", [&](auto&, auto& c) { put(c, zym::rd32(c.data() + 28), 2); }, "unknown kind 2"},
      {"constant text outside", [&](auto&, auto& c) { put(c, zym::rd32(c.data() + 28) + 4, 1u << 30); }, "text outside"},
      {"constant table outside", [&](auto&, auto& c) { put(c, 28, static_cast<std::uint32_t>(c.size()) + 4); }, "constant table"},
      {"two frames share an item", [&](auto& i, auto&) {
         const std::uint32_t table = zym::rd32(i.data() + sprite + 12);
         const std::uint32_t items = zym::rd32(i.data() + table + 4);
         // Entry 1 of the list is pointed at the record of entry 0, so one record is reached
         // twice.
         put(i, items + 4, zym::rd32(i.data() + items));
       }, "belong to two records"},
      {"sprite places itself", [&](auto& i, auto&) { put(i, item(i, sprite, 0, 0) + 12, 2); }, "places itself"},
      {"label table in the file", [&](auto& i, auto&) { put(i, sprite + 16, 4); }, "label table"},
  };
  for (const Fault& f : faults) {
    std::vector<std::uint8_t> image = good.image, constFile = good.constFile;
    f.change(image, constFile);
    // A new player for each fault, so the printed lines belong to this fault alone.
    Player p;
    p.host.addMovie("bad", image, constFile);
    ZymMovie* movie = nullptr;
    // Registered before the load so that the state of the refused movie can be read afterwards.
    ZYM_registerMovie(&movie, "bad");
    ZymDisplayObject* level = p.load("bad");
    EXPECT_EQ(movie->state, ZYM_MOVIE_REFUSED) << f.what;
    EXPECT_TRUE(zymIs(zymV(level), ZymValueType_Level)) << f.what;
    const std::vector<std::string> printed = p.printed();
    // Exactly one line: checking stops at the first fault and does not report others that follow
    // from it.
    ASSERT_EQ(printed.size(), 1u) << f.what;
    EXPECT_NE(printed[0].find("movie \"bad\" refused"), std::string::npos) << printed[0];
    EXPECT_NE(printed[0].find(f.message), std::string::npos) << f.what << ": " << printed[0];
    ZYM_releaseMovie(movie);
  }
  // The untouched movie attaches.
  Player p;
  p.host.addMovie("good", good.image, good.constFile);
  // Without this control, a source movie that was refused for some other reason could make the
  // cases above pass for the wrong cause.
  EXPECT_TRUE(zymIs(zymV(p.load("good")), ZymValueType_Movie));
}
