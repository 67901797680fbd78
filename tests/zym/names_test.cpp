// Names, scopes and target paths, through movies whose frame scripts trace
// what they read: slash, dot and colon paths, special names, the With
// override and its retry, prototypes, `_global`, locals, and the paths the
// player builds for display objects.
#include "recording_host.h"
#include "zym/names.h"

using namespace zymtest;

namespace {

// Level 0 holds sprite "a" (depth 1) holding sprite "b"; an unnamed sprite
// ("blank") sits at depth 3. Frame 1 of the root runs SCRIPT, frame 1 of "b" runs INNER.
std::string nested(const std::string& script, const std::string& inner = "") {
  // Both script strings are pasted in as they are, so each must be empty or end with a line break,
  // or the Stop that follows would join its last line. The root places its children one frame
  // before SCRIPT runs, so the paths in it already lead somewhere. The Stop keeps a timeline from
  // looping and tracing its values twice.
  return "movie 100 100 40\n"
         "shape box rect 0 0 100 100 0xFF0000FF\n"
         "sprite inner\n  frame\n    place 1 box\n  end\n  frame\n    action\n" +
         inner +
         "      Stop\n    end\n  end\nend\n"
         "sprite outer\n  frame\n    place 1 inner name b\n  end\nend\n"
         "sprite blank\n  frame\n    place 1 box\n  end\nend\n"
         "frame\n  place 1 outer name a\n  place 3 blank\nend\n"
         "frame\n  action\n" +
         script + "    Stop\n  end\nend\n";
}

std::vector<std::string> run(const std::string& source, Player& p) {
  p.play(source, 3);
  return p.traces();
}

}  // namespace

TEST(ZymNames, PathsInSlashDotAndColonSyntax) {
  Player p;
  const auto traced = run(nested(R"(
    Push "/a/b:c" 5
    SetVariable
    Push "/a/b:c"
    GetVariable
    Trace
    Push "a.b.c"
    GetVariable
    Trace
    Push "a/b"
    GetVariable
    Push "c"
    GetMember
    Trace
    Push "only" "same object"
    SetVariable
    Push "nothing:only"
    GetVariable
    Trace
    Push "nothing.only"
    GetVariable
    Trace
    Push "a/b/../.."
    GetVariable
    Trace
    Push "$42"
    GetVariable
    Trace
    Push "a:b"
    GetVariable
    Trace
)",
                                 R"(
      Push "_root"
      GetVariable
      Trace
      Push "_ROOT"
      GetVariable
      Trace
      Push "_ROOT" 7
      SetVariable
      Push "_root"
      GetVariable
      Trace
      Push "_Root"
      GetVariable
      Trace
)"),
                          p);
  // The fourth value shows the colon rule: when the part before the colon resolves to nothing, the
  // name is looked up on the current object. The closing "7" is read as "_Root" after a write to
  // "_ROOT": the special name matches in its exact spelling, while ordinary member names ignore
  // case.
  const std::vector<std::string> expected = {
      "5", "5", "5", "same object",
      "",  // a dot path stops where a segment names nothing
      "_level0", "$42", "_level0.a.b",
      // in the nested sprite: _root is the level, "_ROOT" an ordinary member
      "_level0", "", "_level0", "7"};
  EXPECT_EQ(traced, expected);
}

// Each object gets its own score, so the traced text tells which object answered. The name
// "missing" exists on the root alone, which makes its read inside With prove the retry.
TEST(ZymNames, TheOverrideIsReadFirstAndTheTargetIsTheRetry) {
  Player p;
  const auto traced = run(nested(R"(
    Push "score" "root score"
    SetVariable
    Push "missing" "root missing"
    SetVariable
    Push "x" "root x"
    SetVariable
    Push "a.score" "a score"
    SetVariable
    Push "a.x" "a x"
    SetVariable
    Push "a.b.score" "b score"
    SetVariable
    Push "a"
    GetVariable
    With after
      Push "score"
      GetVariable
      Trace
      Push "b.score"
      GetVariable
      Trace
      Push "missing"
      GetVariable
      Trace
      Push "/x"
      GetVariable
      Trace
      Push "made" "under the override"
      SetVariable
    after:
    Push "score"
    GetVariable
    Trace
    Push "a.made"
    GetVariable
    Trace
    Push "a"
    GetVariable
    With outerEnd
      Push "b"
      GetVariable
      With innerEnd
        Push "score"
        GetVariable
        Trace
      innerEnd:
      Push "score"
      GetVariable
      Trace
    outerEnd:
    Push "/"
    SetTarget2
    Push "score"
    GetVariable
    Trace
    Push "_root"
    SetTarget2
    Push "score"
    GetVariable
    Trace
    Push "/a"
    SetTarget2
    Push "score"
    GetVariable
    Trace
)"),
                          p);
  // The fourth value is "a x" and not "root x": under With, a leading slash still starts at the
  // override. The sixth shows that an assignment goes there too, since "made" is found on "a"
  // after the body has ended.
  const std::vector<std::string> expected = {
      "a score", "b score", "root missing", "a x", "root score", "under the override",
      // nested With: the inner body ends the outer override too
      "b score", "root score",
      // "/" and _root name no member object; "/a" does
      "root score", "root score", "a score"};
  EXPECT_EQ(traced, expected);
}

// The name g is set on _global and read both plainly and as "o:g", so the fallback to _global also
// holds when a path has picked the object. Inside f, score is both a local and a member of the
// root, which a plain call has as its this.
TEST(ZymNames, PrototypesGlobalAndLocals) {
  Player p;
  const auto traced = run(nested(R"(
    Push "_global"
    GetVariable
    Push "g" "from global"
    SetMember
    Push "g"
    GetVariable
    Trace
    function Thing
    end
    Push "Thing"
    GetVariable
    Push "prototype"
    GetMember
    Push "x" "from prototype"
    SetMember
    Push "o" 0 "Thing"
    NewObject
    SetVariable
    Push "o"
    GetVariable
    Push "x"
    GetMember
    Trace
    Push "o:g"
    GetVariable
    Trace
    Push "score" "member"
    SetVariable
    function f
      Push "score" "local"
      DefineLocal
      Push "score"
      GetVariable
      Trace
      Push "score" "assigned"
      SetVariable
      Push "score"
      GetVariable
      Trace
      Push "this"
      GetVariable
      Push "score" "set as a member"
      SetMember
      Push "score"
      GetVariable
      Trace
    end
    Push 0 "f"
    CallFunction
    Pop
    Push "score"
    GetVariable
    Trace
    Push "arr" 0
    InitArray
    SetVariable
    Push "arr:5" "five"
    SetVariable
    Push "arr:x" "ex"
    SetVariable
    Push "arr"
    GetVariable
    Push 5
    GetMember
    Trace
    Push "arr"
    GetVariable
    Trace
    Push "arr:x"
    GetVariable
    Trace
)"),
                          p);
  // The local hides the member: once f has set this.score, a plain read still gives "assigned",
  // and the new text appears when the root reads score after the call. Writing index 5 of the
  // empty array makes its length 6, so its text has five commas before "five"; the named element x
  // adds nothing to that text.
  const std::vector<std::string> expected = {"from global", "from prototype", "from global",
                                             "local", "assigned", "assigned", "set as a member",
                                             "five", ",,,,,five", "ex"};
  EXPECT_EQ(traced, expected);
}

TEST(ZymNames, TargetPathsNameUnnamedInstancesAndResolve) {
  Player p;
  ZymDisplayObject* root = p.play(nested(""), 2);
  ZymDisplayObject* unnamed = childAt(root, 3);
  ASSERT_NE(unnamed, nullptr);
  ZymString path;
  // One string serves all the path calls below. It must be initialised before the first and
  // destroyed after the last; each call replaces the previous text instead of appending to it.
  ZymString_init(&path);
  ZYM_dotTarget(unnamed, &path);
  EXPECT_STREQ(path.text, "_level0.instance3");
  // The generated name has to work both ways: the path built for the instance must lead back to
  // that same object.
  EXPECT_EQ(ZYM_resolveTarget(zymV(root), nullptr, "_level0.instance3"), zymV(unnamed));
  ZYM_slashTarget(unnamed, &path);
  EXPECT_STREQ(path.text, "/instance3");
  ZYM_slashTarget(root, &path);
  EXPECT_STREQ(path.text, "/");
  // Level 0 is written as a bare slash, so any other level has to carry its name to stay
  // distinguishable.
  ZYM_slashTarget(zymLevel(2, true), &path);
  EXPECT_STREQ(path.text, "_level2");
  ZymString_destroy(&path);
  // A target path must name a member object.
  EXPECT_EQ(ZYM_resolveTarget(zymV(root), nullptr, "/"), nullptr);
  EXPECT_EQ(ZYM_resolveTarget(zymV(root), nullptr, "_root"), nullptr);
  EXPECT_EQ(ZYM_resolveTarget(zymV(root), nullptr, "/a/nothing"), nullptr);
  EXPECT_NE(ZYM_resolveTarget(zymV(root), nullptr, "/a/b"), nullptr);
  // An empty path is not a failure like the ones above: it gives back the object the search starts
  // from.
  EXPECT_EQ(ZYM_resolveTarget(zymV(root), nullptr, ""), zymV(root));
  // Assignments to a shape are dropped.
  ZymDisplayObject* box = childAt(childAt(childAt(root, 1), 1), 1);
  ASSERT_TRUE(zymIs(zymV(box), ZymValueType_Shape));
  // The root is a live value, so if the shape did store it, the read that follows would find
  // something live and the test would fail.
  ZYM_setVariable(zymV(box), nullptr, "n", zymV(root), ZYM_ASSIGN);
  ZymValue* read = ZYM_getVariable(zymV(box), nullptr, "n", ZYM_LOOKUP_VARIABLE);
  EXPECT_FALSE(zymLive(read));
  ZYM_valueRelease(read);
}
