// Display-object properties and methods: the transform read and written in
// user units, the frame methods, attachMovie, and the members of edit texts.
#include <cmath>

#include "recording_host.h"
#include "zym/names.h"
#include "zym/props.h"

using namespace zymtest;

namespace {

// "clip" (frames 1 to 3, frame 2 labelled "intro", stopped on frame 1) and
// "scaled" (matrix 2 0 0 3), "turned" (a half turn); the root runs SCRIPT in
// its frame 2.
std::string stage(const std::string& script) {
  return "movie 100 100 40\n"
         "shape box rect 0 0 100 50 0xFF0000FF\n"
         "sprite clip\n"
         "  frame\n    place 1 box\n    action\n      Stop\n    end\n  end\n"
         "  frame\n    label \"intro\"\n    action\n      Push \"clip at intro\"\n      Trace\n    end\n  end\n"
         "  frame\n    action\n      Push \"clip frame 3\"\n      Trace\n    end\n  end\n"
         "end\n"
         "sprite boxed\n  frame\n    place 1 box\n  end\nend\n"
         "export Box boxed\n"
         "frame\n"
         "  place 1 clip name clip\n"
         "  place 2 boxed name scaled matrix 2 0 0 3 10 20\n"
         "  place 3 boxed name turned matrix -1 0 0 -1 0 0\n"
         // A frame action lets the sprites' first frames (clip's Stop) run in the same step.
         "  action\n    Push \"\"\n    Pop\n  end\n"
         "end\n"
         "frame\n  action\n" +
         script + "\n    Stop\n  end\nend\n";
}

// A method call on an instance: ARGS pushed first, then their count.
std::string call(const std::string& object, const std::string& method, const std::string& args, int n) {
  return "Push " + args + (args.empty() ? "" : " ") + std::to_string(n) + " \"" + object + "\"\nGetVariable\nPush \"" +
         method + "\"\nCallMethod\n";
}

std::string trace(const std::string& name) { return "Push \"" + name + "\"\nGetVariable\nTrace\n"; }

}  // namespace

TEST(ZymProperties, TheTransformReadsAndWritesInUserUnits) {
  Player p;
  ZymDisplayObject* root = p.play(stage(trace("scaled._xscale") + trace("scaled._yscale") +
                                        "Push \"scaled._rotation\" 90\nSetVariable\n" + trace("scaled._rotation") +
                                        trace("turned._rotation") + trace("turned._xscale") + trace("turned._yscale") +
                                        "Push \"clip._x\" 5\nSetVariable\nPush \"clip._x\" undefined\nSetVariable\n" +
                                        trace("clip._x") + "Push \"clip._alpha\" undefined\nSetVariable\n" +
                                        trace("clip._alpha") + "Push \"clip._X\" 33\nSetVariable\n" + trace("clip._x") +
                                        trace("clip._X") + trace("clip.text") + trace("clip._width") +
                                        "Push \"clip._width\" 50\nSetVariable\n" + trace("clip._width") +
                                        trace("clip._xscale") + trace("clip._name") + trace("clip._target") +
                                        trace("clip._totalframes")),
                                  2);
  const std::vector<std::string> expected = {"200", "300", "90", "0", "-100", "-100", "5", "0", "33", "",
                                             "",    "100", "50", "50", "clip", "/clip", "3"};
  EXPECT_EQ(p.traces(), expected);
  ZymDisplayObject* scaled = childAt(root, 2);
  ASSERT_NE(scaled, nullptr);
  EXPECT_NEAR(scaled->matrix[0], 0.0f, 1e-6f);
  EXPECT_NEAR(scaled->matrix[1], 2.0f, 1e-6f);
  EXPECT_NEAR(scaled->matrix[2], -3.0f, 1e-6f);
  EXPECT_NEAR(scaled->matrix[3], 0.0f, 1e-6f);
  EXPECT_FLOAT_EQ(scaled->matrix[4], 10.0f);
  EXPECT_FLOAT_EQ(childAt(root, 1)->cxform[0], 0.0f);  // alpha 0
}

TEST(ZymProperties, FrameMethodsMoveTheSpriteAndSetItsPlayingFlag) {
  struct Case {
    const char* what;
    std::string script;
    std::vector<std::string> traced;
  } cases[] = {
      {"gotoAndStop 1 is frame index 0",
       call("clip", "gotoAndStop", "3", 1) + "Pop\n" + call("clip", "gotoAndStop", "1", 1) + "Pop\n" +
           trace("clip._currentframe"),
       {"1", "clip frame 3"}},
      {"gotoAndStop to a label", call("clip", "gotoAndStop", "\"intro\"", 1) + "Pop\n" + trace("clip._currentframe"),
       {"2", "clip at intro"}},
      {"a missing label moves nothing",
       call("clip", "gotoAndStop", "3", 1) + "Pop\n" + call("clip", "gotoAndStop", "\"nothing\"", 1) + "Pop\n" +
           trace("clip._currentframe"),
       {"3", "clip frame 3"}},
      {"gotoAndPlay to the current frame plays on without running it again",
       call("clip", "gotoAndPlay", "1", 1) + "Pop\n" + trace("clip._currentframe"),
       {"1", "clip at intro", "clip frame 3"}},
      {"no argument does nothing", call("clip", "gotoAndPlay", "", 0) + "Pop\n", {}},
      {"nextFrame stops on the next frame", call("clip", "nextFrame", "", 0) + "Pop\n" + trace("clip._currentframe"),
       {"2", "clip at intro"}},
      {"play", call("clip", "play", "", 0) + "Pop\n", {"clip at intro", "clip frame 3"}},
      {"getBytesLoaded is a number, not a method",
       trace("clip.getBytesLoaded") + call("clip", "getBytesLoaded", "", 0) + "Trace\n", {"1024", ""}},
  };
  for (const Case& c : cases) {
    Player p;
    p.play(stage(c.script), 3);
    EXPECT_EQ(p.traces(), c.traced) << c.what;
  }
}

TEST(ZymProperties, AttachMoviePlacesAnExportAboveTheScriptDepthBase) {
  Player p;
  ZymDisplayObject* root = p.play(stage(call("clip", "attachMovie", "5 \"added\" \"box\"", 3) + "Pop\n" +
                                        call("clip", "attachMovie", "6 \"none\" \"NoExport\"", 3) + "Pop\n" +
                                        trace("clip.added") + trace("clip.none") + trace("clip.added._width")),
                                  2);
  EXPECT_EQ(p.traces(), (std::vector<std::string>{"_level0.clip.added", "", "100"}));
  ZymDisplayObject* added = childAt(childAt(root, 1), 16389);
  ASSERT_NE(added, nullptr);
  EXPECT_TRUE(zymIs(zymV(added), ZymValueType_Sprite));
}

TEST(ZymProperties, EditTextMembersScrollAndKeepTheAssignedValue) {
  Player p;
  ZymDisplayObject* root = p.play(stage(""), 2);
  // An edit-text character of 60 bytes: kind 2, initial colour 0xFF112233.
  auto* character = static_cast<std::uint8_t*>(zymAllocRecord(60));
  character[0] = 2;
  const std::uint32_t colour = 0xFF112233;
  std::memcpy(character + 32, &colour, 4);
  ZymPlaceArgs a;
  a.depth = 7;
  a.character = character;
  a.name = "field";
  ZymDisplayObject* field = ZYM_place(zymChildren(root), root, a);
  ASSERT_NE(field, nullptr);
  auto* e = static_cast<ZymEditTextData*>(field->data);
  e->lineCount = 5;
  ZymValue* target = zymV(root);
  auto read = [&](const char* name) { return readText(target, name); };
  auto set = [&](const char* name, ZymValue* v) {
    ZYM_valueRetain(v);
    ZYM_setVariable(target, nullptr, name, v, ZYM_ASSIGN);
    ZYM_valueRelease(v);
  };
  EXPECT_EQ(read("field.textColor"), std::to_string(0x112233));
  EXPECT_EQ(read("field.maxscroll"), "5");
  set("field.scroll", ZYM_newInteger(99));
  EXPECT_EQ(e->firstLine, 4);
  EXPECT_EQ(read("field.scroll"), "99");  // the stored member
  set("field.text", zymV(ZYM_newString("hello")));
  EXPECT_EQ(read("field.text"), "hello");
  set("field.textColor", ZYM_newInteger(0xABCDEF));
  EXPECT_EQ(e->colour, 0xFFABCDEFu);
  ZYM_removeObject(field);
  g_zymHost.free(character);
}

namespace {

// A sprite "strip" of three frames whose first frame places KEEP and stops;
// the root runs SCRIPT in its frame 2.
std::string strip(const std::string& keep, const std::string& laterFrames, const std::string& script) {
  return "movie 100 100 40\n"
         "shape box rect 0 0 10 10 0xFF0000FF\n"
         "sprite kid\n  frame\n    place 1 box\n  end\nend\n"
         "sprite strip\n  frame\n" + keep + "    action { stop() }\n  end\n" + laterFrames + "end\n"
         "frame\n  place 1 strip name strip\n  action { ready = 1 }\nend\n"
         "frame\n  action {\n    stop()\n" + script + "\n  }\nend\n";
}

}  // namespace

// A jump of more than one frame, forward as back, rebuilds the sprite's
// children from its first frame and merges the old ones in: an instance a
// script removed comes back, one the frames in between remove stays (the
// merge keeps old children without a counterpart), and only the target
// frame's actions run. A jump to the next frame just runs its items.
TEST(ZymProperties, JumpsOfMoreThanOneFrameRebuildTheChildren) {
  struct Case {
    const char* jump;
    std::vector<std::string> traced;
  } cases[] = {
      {"3", {"_level0.strip.keep", "_level0.strip.gone", "strip frame 3"}},
      {"2", {"", "", "strip frame 2"}},
  };
  for (const Case& c : cases) {
    Player p;
    p.play(strip("    place 1 kid name keep\n    place 2 kid name gone\n",
                 "  frame\n    remove 2\n    action { trace('strip frame 2') }\n  end\n"
                 "  frame\n    action { trace('strip frame 3') }\n  end\n",
                 std::string("removeMovieClip(strip.keep); strip.gotoAndStop(") + c.jump +
                     "); trace(strip.keep); trace(strip.gone)"),
           3);
    EXPECT_EQ(p.traces(), c.traced) << c.jump;
  }
}

// A rebuild gives a kept sprite the timeline's transform, and the properties
// a script set before are forgotten with the transform they described: a
// later write starts from the new one.
TEST(ZymProperties, ARebuildResetsTheTransformAScriptSet) {
  Player p;
  p.play(strip("    place 1 kid name keep at 5 5\n", "  frame\n  end\n  frame\n  end\n",
               "strip.keep._x = 50; strip.keep._rotation = 30; strip.gotoAndStop(3)\n"
               "trace(strip.keep._x); trace(strip.keep._rotation); strip.keep._y = 9\n"
               "trace(strip.keep._x); trace(strip.keep._rotation)"),
         3);
  EXPECT_EQ(p.traces(), (std::vector<std::string>{"5", "0", "5", "0"}));
}
