// Drawing through the host's slots on the recording host: visibility, edit
// texts and their variables, static text glyph by glyph, morphs, custom
// controls, bounds under rotation, the stack depth limit, and the whole call
// log of a nested movie.
#include <algorithm>
#include <fstream>
#include <sstream>

#include "recording_host.h"
#include "zym/draw.h"
#include "zym/names.h"
#include "zym/props.h"

using namespace zymtest;

namespace {

// The calls of one ZYM_render (after the frames ran).
std::vector<std::string> render(Player& p) {
  p.host.calls.clear();
  ZYM_render();
  return p.host.calls;
}

std::vector<std::string> only(const std::vector<std::string>& calls, const std::string& prefix) {
  std::vector<std::string> out;
  for (const std::string& c : calls)
    if (c.rfind(prefix, 0) == 0) out.push_back(c);
  return out;
}

const char* const kShapes =
    "movie 100 100 40\n"
    "shape box rect 0 0 10 20 0xFF0000FF\n"
    "shape dot rect 0 0 1 1 0xFFFF0000\n";

// Assigns a fresh value and lets go of it.
void set(ZymDisplayObject* root, const char* name, ZymValue* value) {
  ZYM_valueRetain(value);
  ZYM_setVariable(zymV(root), nullptr, name, value, ZYM_ASSIGN);
  ZYM_valueRelease(value);
}

std::string text(ZymDisplayObject* root, const char* name) { return readText(zymV(root), name); }

}  // namespace

TEST(ZymDraw, InvisibleClipsAndTheirChildrenAreNotDrawn) {
  for (auto [visible, drawn] : {std::pair{"0", 0}, std::pair{"0.6", 1}, std::pair{"0.4", 0}, std::pair{"1", 1}}) {
    Player p;
    p.play(std::string(kShapes) + "sprite inner\n  frame\n    place 1 box\n  end\nend\nsprite outer\n  frame\n"
                                  "    place 1 inner\n  end\nend\nframe\n  place 1 outer name o\n  action { o._visible = " +
               visible + " }\nend\n",
           1);
    EXPECT_EQ(only(render(p), "drawShape").size(), static_cast<std::size_t>(drawn)) << visible;
  }
}

TEST(ZymDraw, EditTextsFollowTheirVariableUntilAssigned) {
  Player p;
  p.host.textLines = 3;
  ZymDisplayObject* root = p.play(std::string(kShapes) +
                                      "font sans \"Sans\"\n  glyph \"a\" dot 0.5\nend\n"
                                      "edittext score 0 0 50 10 sans 12 0xFF112233 var score\n"
                                      "edittext label 0 0 50 10 sans 12 0xFF000000 text \"Start\"\n"
                                      "edittext ident 0 0 50 10 sans 12 0xFF000000 var $1234\n"
                                      "edittext empty 0 0 50 10 sans 12 0xFF000000\n"
                                      "frame\n  place 1 score name s\n  place 2 label name l\n  place 3 ident name i\n"
                                      "  place 4 empty name e\n  action { score = 7; $1234 = 'no' }\nend\n",
                                  1);
  std::vector<std::string> calls = render(p);
  EXPECT_EQ(only(calls, "makeTextTexture"),
            (std::vector<std::string>{"makeTextTexture Sans 12 112233 0 '7' -> 1000",
                                      "makeTextTexture Sans 12 000000 0 'Start' -> 1001",
                                      "makeTextTexture Sans 12 000000 0 '$1234' -> 1002"}));
  // The empty field draws nothing and asks for no texture.
  EXPECT_EQ(only(calls, "drawTextTexture"),
            (std::vector<std::string>{"drawTextTexture 1000", "drawTextTexture 1001", "drawTextTexture 1002"}));
  // The host's line count is the field's maxscroll.
  EXPECT_EQ(text(root, "s.maxscroll"), "3");
  // Nothing changed: no new texture.
  EXPECT_TRUE(only(render(p), "makeTextTexture").empty());
  // The variable changes: a new picture, the old one handed back.
  set(root, "score", ZYM_newInteger(8));
  calls = render(p);
  EXPECT_EQ(only(calls, "makeTextTexture"), (std::vector<std::string>{"makeTextTexture Sans 12 112233 0 '8' -> 1003"}));
  EXPECT_EQ(only(calls, "releaseTextTexture"), (std::vector<std::string>{"releaseTextTexture 1000"}));
  // An assigned text stays while the variable keeps its value...
  set(root, "s.text", zymV(ZYM_newString("assigned")));
  EXPECT_EQ(only(render(p), "makeTextTexture"),
            (std::vector<std::string>{"makeTextTexture Sans 12 112233 0 'assigned' -> 1004"}));
  EXPECT_TRUE(only(render(p), "makeTextTexture").empty());
  EXPECT_EQ(text(root, "s.text"), "assigned");
  // ...until it changes; the field never writes the variable.
  set(root, "score", ZYM_newInteger(9));
  EXPECT_EQ(only(render(p), "makeTextTexture"), (std::vector<std::string>{"makeTextTexture Sans 12 112233 0 '9' -> 1005"}));
  EXPECT_EQ(text(root, "score"), "9");
  EXPECT_EQ(text(root, "i.text"), "$1234");
  // A language change drops every picture: each is made again.
  ZYM_releaseTextTextures();
  EXPECT_EQ(only(render(p), "makeTextTexture").size(), 3u);
}

// Glyphs advance along a record and on into the next record at the same
// point; a record at a new point starts again. Each glyph is drawn at the
// record's height with the font's shape.
TEST(ZymDraw, StaticTextAdvanceContinuesAtTheSamePoint) {
  Player p;
  p.play(std::string(kShapes) +
             "font sans \"Sans\"\n  glyph \"a\" dot 0.5\n  glyph \"b\" box 1\nend\n"
             "statictext words 0 0 50 10 matrix 1 0 0 1 100 0\n"
             "  text sans 0 0 10 0xFFFFFFFF \"ab\"\n  text sans 0 0 10 0xFFFFFFFF \"a\"\n"
             "  text sans 0 20 10 0x80FFFFFF \"a\"\nend\nframe\n  place 1 words\nend\n",
         1);
  const std::vector<std::string> calls = render(p);
  std::vector<std::string> glyphs;
  for (std::size_t i = 1; i < calls.size(); ++i)
    if (calls[i].rfind("drawShape", 0) == 0) glyphs.push_back(calls[i - 1] + " / " + calls[i]);
  // The dot is handle 2 and the box handle 1; advances 5 (0.5 em) and 10.
  EXPECT_EQ(glyphs, (std::vector<std::string>{"setTransform 10 0 0 10 100 0 / drawShape 2 0",
                                               "setTransform 10 0 0 10 105 0 / drawShape 1 0",
                                               "setTransform 10 0 0 10 115 0 / drawShape 2 0",
                                               "setTransform 10 0 0 10 100 20 / drawShape 2 0"}));
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "setColorTransform 0.501961 1 1 1 0 0 0 0"), 1);
}

// The morph cross-fades: its start shape at alpha 1 - ratio, its end shape
// at the ratio, whatever the alpha of its clip.
TEST(ZymDraw, MorphCrossFadesItsShapes) {
  Player p;
  p.play(std::string(kShapes) + "morph fade box dot\nsprite s\n  frame\n    place 1 fade ratio 0.25\n  end\nend\n"
                                "frame\n  place 1 s colour 0x80FFFFFF 0\nend\n",
         1);
  const std::vector<std::string> calls = render(p);
  auto at = [&](const std::string& call) { return std::find(calls.begin(), calls.end(), call) - calls.begin(); };
  const auto start = at("drawShape 1 0"), end = at("drawShape 2 0");
  ASSERT_LT(start, static_cast<long>(calls.size()));
  ASSERT_LT(end, static_cast<long>(calls.size()));
  EXPECT_EQ(calls[static_cast<std::size_t>(start - 1)], "setColorTransform 0.75 1 1 1 0 0 0 0");
  EXPECT_EQ(calls[static_cast<std::size_t>(end - 1)], "setColorTransform 0.25 1 1 1 0 0 0 0");
}

// A clip with a member "_type" when first drawn is a custom control for good;
// one that gets the member later stays an ordinary clip.
TEST(ZymDraw, CustomControlsAreDecidedAtTheFirstDrawing) {
  Player p;
  ZymDisplayObject* root = p.play(
      std::string(kShapes) +
          "sprite holder\n  frame\n    place 1 box\n  end\nend\nsprite empty\n  frame\n  end\nend\n"
          "frame\n  place 1 holder name list\n  place 2 empty name bare\n  place 3 holder name late\n"
          "  action { list._type = 'scroller'; bare._type = 7 }\nend\n",
      1);
  std::vector<std::string> calls = render(p);
  EXPECT_EQ(only(calls, "customControl"),
            (std::vector<std::string>{"customControl 'scroller' /list 1", "customControl '7' /bare 0"}));
  EXPECT_EQ(only(calls, "drawShape"), (std::vector<std::string>{"drawShape 1 0"}));  // the late clip's box
  set(root, "late._type", zymV(ZYM_newString("scroller")));
  set(root, "list._type", nullptr);
  calls = render(p);
  EXPECT_EQ(only(calls, "customControl"),
            (std::vector<std::string>{"customControl '' /list 1", "customControl '7' /bare 0"}));
  EXPECT_EQ(only(calls, "drawShape"), (std::vector<std::string>{"drawShape 1 0"}));
}

// Bounds take the corners through the same transform as drawing: a rotated
// clip's width is that of its turned rectangle.
TEST(ZymDraw, BoundsFollowTheTransform) {
  Player p;
  ZymDisplayObject* root = p.play(
      std::string(kShapes) +
          "sprite clip\n  frame\n    place 1 box\n  end\nend\n"
          "font sans \"Sans\"\n  glyph \"a\" dot 0.5\nend\nedittext field 0 0 40 8 sans 12 0xFF000000\n"
          "frame\n  place 1 clip name wide matrix 2 0 0 1 0 0\n  place 2 clip name turned matrix 0 1 -1 0 0 0\n"
          "  place 3 clip name skewed matrix 1 0 1 1 0 0\n  place 4 field name f at 5 5\nend\n",
      1);
  EXPECT_EQ(text(root, "wide._width"), "20");
  EXPECT_EQ(text(root, "wide._height"), "20");
  EXPECT_EQ(text(root, "turned._width"), "20");
  EXPECT_EQ(text(root, "turned._height"), "10");
  EXPECT_EQ(text(root, "skewed._width"), "30");
  EXPECT_EQ(text(root, "f._width"), "40");
  float box[4];
  ASSERT_TRUE(zymWorldBounds(static_cast<ZymDisplayObject*>(static_cast<void*>(
                                 ZYM_resolveTarget(zymV(root), nullptr, "turned"))),
                             box));
  EXPECT_EQ(std::vector<float>(box, box + 4), (std::vector<float>{-20, 0, 0, 10}));
}

// The stacks hold 64 transforms; an object that needs more is not drawn.
TEST(ZymDraw, NothingIsDrawnPastTheStackDepth) {
  Player p;
  ZymDisplayObject* root = p.play(std::string(kShapes) + "frame\n  place 1 box\nend\n", 1);
  ZymRenderState state;
  for (int depth : {ZYM_RENDER_STACK - 1, ZYM_RENDER_STACK}) {
    zymRenderStateReset(&state, true);
    state.matrixDepth = depth;
    p.host.calls.clear();
    zymRenderList(&state, zymChildren(root), 0);
    EXPECT_EQ(only(p.host.calls, "drawShape").size(), depth < ZYM_RENDER_STACK ? 1u : 0u) << depth;
  }
}

// A three-level nested movie draws exactly as the stored log says: colour
// transforms combine, matrices concatenate and are put back on the way out,
// buttons enter the render list.
TEST(ZymDraw, ANestedMovieDrawsItsStoredCallLog) {
  Player p;
  p.play(std::string(kShapes) +
             "button b\n  record 1 dot\n  record 8 box\nend\n"
             "sprite leaf\n  frame\n    place 1 box colour 0xFF800000 0x00000010\n    place 2 b at 1 2\n  end\nend\n"
             "sprite middle\n  frame\n    place 1 leaf matrix 0 1 -1 0 5 0\n  end\nend\n"
             "sprite top\n  frame\n    place 1 middle at 10 0 colour 0x80FFFFFF 0\n    place 2 dot\n  end\nend\n"
             "frame\n  place 1 top matrix 2 0 0 2 0 0\nend\n",
         1);
  std::vector<std::string> calls = render(p);
  std::ifstream stored(std::string(KOVA_ZYM_TEST_DATA) + "/nested_draw.log");
  std::vector<std::string> expected;
  for (std::string line; std::getline(stored, line);) expected.push_back(line);
  EXPECT_EQ(calls, expected);
  EXPECT_EQ(g_zymPlayer->renderCount, 1);
}
