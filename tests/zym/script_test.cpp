// The actions of the interpreter in movies: one case per action of the
// action table, read back through what the script traces; functions and their
// results, objects, With, the roads to the host, and runs stopped by the
// budget.
#include <map>

#include "recording_host.h"
#include "zym/names.h"

using namespace zymtest;

namespace {

// The root runs CASE in frame 1 with the sprite "clip" placed at (10, 20);
// frames 2 and 3 trace their number, frame 3 stops.
std::string fixture(const std::string& script) {
  // The script lands inside frame 1's action block, and the newline that follows it means a script
  // needs none of its own at the end. A script that neither stops nor jumps lets the movie run on,
  // so "root frame 2" and "root frame 3" join its traces; that is why most cases end with Stop.
  return "movie 100 100 40\n"
         "shape box rect 0 0 100 50 0xFF0000FF\n"
         "sprite clip\n  frame\n    place 1 box\n  end\nend\n"
         "frame\n  place 1 clip name clip at 10 20\n  action\n" +
         script +
         "\n  end\nend\n"
         "frame\n  label \"middle\"\n  action\n    Push \"root frame 2\"\n    Trace\n  end\nend\n"
         "frame\n  action\n    Push \"root frame 3\"\n    Trace\n    Stop\n  end\nend\n";
}

// The action text is just a label for failure messages. The traced texts are the complete list in
// order, so a missing, extra or swapped trace fails the case.
struct Case {
  const char* action;
  const char* script;
  std::vector<std::string> traced;
};

// Every case gets a fresh player, so variables, clones and targets of one script can't leak into
// the next. Loading runs frame 1 in an update of 0, and the three periods after it leave time to
// reach frames 2 and 3.
void runCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    Player p;
    p.play(fixture(c.script), 3);
    EXPECT_EQ(p.traces(), c.traced) << c.action;
    // These counts are read between updates, when no script is running, so the interpreter must
    // have emptied its value, target and activation stacks by then.
    EXPECT_EQ(g_zymPlayer->script.valueCount, 0) << c.action;
    EXPECT_EQ(g_zymPlayer->script.targetCount, 0) << c.action;
    EXPECT_EQ(g_zymPlayer->script.activationCount, 0) << c.action;
  }
}

// Adds 1 for a printed line that holds the message and 0 otherwise, since the comparison with npos
// is a bool.
int budgetMessages(const Player& p) {
  int n = 0;
  for (const std::string& line : p.printed()) n += line.find("script budget exceeded at") != std::string::npos;
  return n;
}

}  // namespace

// Covers moves of the playhead, variables, targets, properties and sprites. Operands are pushed in
// order with the last one on top: SetVariable finds the value on top and the name beneath it, and
// SetProperty takes target, property number and value.
TEST(ZymScript, FrameAndVariableActions) {
  // Frame numbers count from 0, so GotoFrame 2 shows "root frame 3". NextFrame also halts the
  // movie, as "root frame 3" doesn't follow in its case. Call runs a frame's actions without
  // moving there: "middle" and 1 both name the second frame, giving "root frame 2" twice, and an
  // unknown label does nothing. GotoFrame2 tells an integer from a number: 2 jumps, while 2.0 is
  // popped and the "s" beneath it gets traced.
  runCases({
      {"NextFrame", "NextFrame", {"root frame 2"}},
      {"PrevFrame", "GotoFrame 2\nPrevFrame", {"root frame 3", "root frame 2"}},
      {"Play", "Stop\nPlay", {"root frame 2", "root frame 3"}},
      {"Stop", "Stop\nPush \"stopped\"\nTrace", {"stopped"}},
      {"GotoFrame", "GotoFrame 2", {"root frame 3"}},
      {"GotoFrame2 by label", "Push \"middle\"\nGotoFrame2 0", {"root frame 2"}},
      {"GotoFrame2 by integer", "Push 2\nGotoFrame2 0", {"root frame 3"}},
      {"GotoFrame2 with a number only pops", "Push \"s\" 2.0\nGotoFrame2 0\nTrace\nStop", {"s"}},
      {"Call by label and by number",
       "Push \"middle\"\nCall\nPush 1\nCall\nPush \"nowhere\"\nCall\nStop",
       {"root frame 2", "root frame 2"}},
      {"SetVariable and GetVariable",
       "Push \"v\" 3\nSetVariable\nPush \"v\"\nGetVariable\nTrace\nPush undefined\nGetVariable\nTrace\nStop",
       {"3", ""}},
      {"DefineLocal outside a function sets the target",
       "Push \"loc\" 4\nDefineLocal\nPush \"loc\"\nGetVariable\nTrace\nStop", {"4"}},
      {"Delete2", "Push \"v\" 2\nSetVariable\nPush \"v\"\nDelete2\nTrace\nPush \"v\"\nGetVariable\nTrace\nStop",
       {"1", ""}},
      {"Delete and Delete of a missing member",
       "Push \"o\" \"a\" 1 1\nInitObject\nSetVariable\nPush \"o\"\nGetVariable\nPush \"a\"\nDelete\nTrace\n"
       "Push \"o.a\"\nGetVariable\nTrace\nPush \"o\"\nGetVariable\nPush \"missing\"\nDelete\nTrace\nStop",
       {"1", "", "1"}},
      {"SetTarget", "SetTarget \"clip\"\nPush \"y\" 5\nSetVariable\nSetTarget \"\"\nPush \"clip.y\"\nGetVariable\nTrace\nStop",
       {"5"}},
      {"SetTarget2", "Push \"clip\"\nSetTarget2\nPush \"x\" 1\nSetVariable\nPush \"\"\nSetTarget2\nPush \"clip.x\"\nGetVariable\nTrace\nStop",
       {"1"}},
      {"GetProperty", "Push \"clip\" 0\nGetProperty\nTrace\nPush \"nothing\" 0\nGetProperty\nTrace\nStop", {"10", ""}},
      {"SetProperty", "Push \"clip\" 1 25\nSetProperty\nPush \"clip\" 1\nGetProperty\nTrace\nStop", {"25"}},
      {"Clone", "Push \"clip\" \"copy\" 5\nClone\nPush \"copy\"\nGetVariable\nTrace\nPush \"copy\" 0\nGetProperty\nTrace\nStop",
       {"_level0.copy", "10"}},
      {"RemoveSprite", "Push \"clip\"\nRemoveSprite\nPush \"clip\"\nGetVariable\nTrace\nStop", {""}},
      {"TargetPath",
       "Push \"clip\"\nTargetPath\nTrace\nPush \"nothing\"\nTargetPath\nPush undefined\nEquals2\nTrace\n"
       "Push 0\nInitObject\nTargetPath\nPush undefined\nEquals2\nTrace\nStop",
       {"_level0.clip", "true", "false"}},
      {"SetTarget in a With body outlives the body",
       "Push \"clip.v\" \"in clip\"\nSetVariable\nPush \"v\" \"in root\"\nSetVariable\nPush \"_root\"\nGetVariable\n"
       "With after\nSetTarget \"clip\"\nafter:\nPush \"v\"\nGetVariable\nTrace\nSetTarget \"\"\nPush \"v\"\nGetVariable\nTrace\nStop",
       {"in clip", "in root"}},
      {"With skips its body on undefined",
       "Push undefined\nWith done\nPush \"skipped\"\nTrace\ndone:\nPush \"done\"\nTrace\nStop", {"done"}},
  });
}

// Covers text, constants, registers, arrays, objects and enumeration. Where a script pushes
// several values and then traces them, the expected list runs backwards, because Trace takes the
// top one first: "Push r:3 r:4" traces the unset register 4 as an empty text before the 5 of
// register 3.
TEST(ZymScript, ValueAndObjectActions) {
  runCases({
      {"StringExtract", "Push \"h\u00e9llo\" 2 3\nStringExtract\nTrace\nPush \"abc\" 0 -1\nStringExtract\nTrace\n"
                        "Push \"abc\" 9 1\nStringExtract\nTrace\nPush \"abc\" 2 99\nStringExtract\nTrace\nStop",
       {"\u00e9ll", "abc", "", "bc"}},
      {"AsciiToChar", "Push 233\nAsciiToChar\nTrace\nPush undefined\nAsciiToChar\nTrace\nStop", {"\u00e9", ""}},
      {"GetTime", "GetTime\nPushDuplicate\nToInteger\nStrictEquals\nTrace\nStop", {"true"}},
      {"RandomNumber", "Push 1\nRandomNumber\nTrace\nStop", {"0"}},
      {"Trace of undefined", "Push undefined\nTrace\nStop", {""}},
      {"ConstantPool and Push", "ConstantPool \"p0\" \"p1\"\nPush c:1 c:7\nTrace\nTrace\nStop", {"", "p1"}},
      {"StoreRegister", "Push 5\nStoreRegister 3\nPop\nPush r:3 r:4\nTrace\nTrace\nStop", {"", "5"}},
      {"InitArray", "Push 3 2 1 3\nInitArray\nTrace\nStop", {"1,2,3"}},
      {"an array holding itself has a text",
       "Push \"a\" 0\nInitArray\nSetVariable\nPush \"a\"\nGetVariable\nPush 0 \"a\"\nGetVariable\nSetMember\n"
       "Push \"a\"\nGetVariable\nPush 1 5\nSetMember\nPush \"a\"\nGetVariable\nTrace\nStop",
       {",5,5,5,5,5,5,5,5"}},
      {"InitObject", "Push \"a\" 1 \"b\" 2 2\nInitObject\nPushDuplicate\nPush \"b\"\nGetMember\nTrace\nTrace\nStop",
       {"2", "[object]"}},
      {"NewObject",
       "Push 0 \"Object\"\nNewObject\nTrace\nPush 0 \"NoSuch\"\nNewObject\nTrace\nPush 1 2 2 \"Array\"\nNewObject\nTrace\nStop",
       {"[object]", "", "2,1"}},
      {"GetMember and SetMember",
       "Push \"o\" 0\nInitObject\nSetVariable\nPush \"o\"\nGetVariable\nPush \"m\" \"mv\"\nSetMember\n"
       "Push \"o\"\nGetVariable\nPush \"m\"\nGetMember\nTrace\nPush \"a\" 0\nInitArray\nSetVariable\n"
       "Push \"a\"\nGetVariable\nPush 2 \"two\"\nSetMember\nPush \"a\"\nGetVariable\nPush 2.0\nGetMember\nTrace\n"
       "Push \"a\"\nGetVariable\nPush 7\nGetMember\nTrace\nPush undefined \"m\"\nGetMember\nTrace\nStop",
       {"mv", "two", "", ""}},
      {"Enumerate skips __proto__",
       "Push \"o\" \"k1\" 1 1\nInitObject\nSetVariable\nPush \"o\"\nEnumerate\nTrace\nTrace\nStop", {"k1", ""}},
      {"Enumerate2 follows the prototype chain",
       "function Base\nend\nPush \"Base\"\nGetVariable\nPush \"prototype\"\nGetMember\nPush \"inherited\" 1\nSetMember\n"
       "Push 0 \"Base\"\nNewObject\nEnumerate2\nTrace\nTrace\nStop",
       {"inherited", ""}},
      {"DefineLocal2 makes an undefined local",
       "Push \"x\" \"outer\"\nSetVariable\nfunction f\nPush \"x\"\nDefineLocal2\nPush \"x\"\nGetVariable\nTrace\nend\n"
       "Push 0 \"f\"\nCallFunction\nPop\nPush \"x\"\nGetVariable\nTrace\nStop",
       {"", "outer"}},
  });
}

// Calls pop the function or its name, then the argument count, then the arguments, and push
// exactly one result. The sentinel cases check that a call which finds no function keeps to this
// too: the arguments go, undefined is pushed, and the value beneath stays.
TEST(ZymScript, FunctionsCallsAndResults) {
  // In the join case the stack holds 4 3 2 "join", so 2 is the count, a gets 3, b gets 4 and c is
  // undefined, which adds an empty text: "34". A function without Return gives undefined, and its
  // leftover "junk" doesn't reach the caller.
  runCases({
      {"DefineFunction, CallFunction and Return",
       "function two\nPush 2\nReturn\nPush \"after return\"\nTrace\nend\nfunction none\nPush \"junk\"\nend\n"
       "Push 0 \"two\"\nCallFunction\nTrace\nPush 0 \"none\"\nCallFunction\nTrace\nStop",
       {"2", ""}},
      {"argument 0 is the value pushed last, missing ones undefined",
       "function join a b c\nPush \"a\"\nGetVariable\nPush \"b\"\nGetVariable\nStringAdd\nPush \"c\"\nGetVariable\n"
       "StringAdd\nReturn\nend\nPush 4 3 2 \"join\"\nCallFunction\nTrace\nStop",
       {"34"}},
      {"an anonymous function is pushed and called by value",
       "Push 5 1\nfunction - n\nPush \"n\"\nGetVariable\nIncrement\nReturn\nend\nCallFunction\nTrace\nStop", {"6"}},
      {"a call of no function consumes its arguments",
       "Push \"sentinel\" 1 2 2 \"nothing\"\nCallFunction\nTrace\nTrace\nStop", {"", "sentinel"}},
      {"CallMethod with this",
       "Push \"o\" \"tag\" \"me\" 1\nInitObject\nSetVariable\nPush \"o\"\nGetVariable\nPush \"m\"\n"
       "function -\nPush \"this\"\nGetVariable\nPush \"tag\"\nGetMember\nReturn\nend\nSetMember\n"
       "Push 0 \"o\"\nGetVariable\nPush \"m\"\nCallMethod\nTrace\n"
       "Push \"sentinel\" 9 9 2 undefined \"m\"\nCallMethod\nPop\nTrace\nStop",
       {"me", "sentinel"}},
      {"a constructor sets members of this",
       "function Point px\nPush \"this\"\nGetVariable\nPush \"x\" \"px\"\nGetVariable\nSetMember\nend\n"
       "Push 7 1 \"Point\"\nNewObject\nPush \"x\"\nGetMember\nTrace\nStop",
       {"7"}},
      {"frame actions in a function act on its definer",
       "SetTarget \"clip\"\nSetTarget \"\"\nfunction go\nNextFrame\nend\nPush 0 \"go\"\nCallFunction\nPop", {"root frame 2"}},
      {"a nested function shares the outer call's locals",
       "function outer\nPush \"shared\" \"from outer\"\nDefineLocal\nfunction inner\nPush \"shared\"\nGetVariable\nReturn\nend\n"
       "Push 0 \"inner\"\nCallFunction\nReturn\nend\nPush 0 \"outer\"\nCallFunction\nTrace\nStop",
       {"from outer"}},
  });
}

// The function is defined inside the sprite "maker" but stored in a variable of the root, so the
// variable still holds it once the sprite is gone. The same call is made before and after
// RemoveSprite to show that the removal makes the difference.
TEST(ZymScript, AFunctionOfARemovedClipReturnsUndefinedAndConsumesItsArguments) {
  Player p;
  p.play(R"(
movie 100 100 40
shape box rect 0 0 10 10 0xFF0000FF
sprite maker
  frame
    place 1 box
    action
      function hello
        Push "hello ran"
        Trace
        Push 1
        Return
      end
      Push "/:saved" "hello"
      GetVariable
      SetVariable
    end
  end
end
frame
  place 1 maker name maker
end
frame
  action
    Push 0 "saved"
    CallFunction
    Trace
    Push "maker"
    RemoveSprite
    Push "sentinel" 7 8 2 "saved"
    CallFunction
    Trace
    Trace
    Stop
  end
end
)",
         3);
  // The first call traces its own text and returns 1. The second must not run the body: it drops
  // 7, 8 and the count, and pushes undefined, so the traces show an empty text and then the
  // sentinel that lay beneath the arguments.
  EXPECT_EQ(p.traces(), (std::vector<std::string>{"hello ran", "1", "", "sentinel"}));
}

// Loads variables through the GetURL2 action and the loadVariables method, with the host answering
// from a table of replies.
TEST(ZymScript, VariableRepliesReachTheOwnerAndStopAtAPartWithoutEquals) {
  Player p;
  // The host hooks are plain function pointers, so the lambdas can't capture and reach their data
  // through statics. Statics outlive the test body, hence the reset below, which lets the test be
  // repeated in one process.
  static std::map<std::string, std::string> replies;
  static std::vector<std::string> asked;
  replies = {{"scores.txt", "a=1&b&c=3"}, {"text.txt", "x=a+b%21&y=%4"}};
  asked.clear();
  g_zymHost.loadVariables = [](const char* address) -> char* {
    asked.push_back(address);
    const std::string& r = replies[address];
    // The reply is handed over in a block from the host's own alloc, with one byte more than the
    // text for its ending zero.
    auto* out = static_cast<char*>(g_zymHost.alloc(static_cast<std::uint32_t>(r.size() + 1)));
    std::memcpy(out, r.c_str(), r.size() + 1);
    return out;
  };
  // GetURL2 takes an address and a target, and an empty target means the root running the script.
  // Both x and y are therefore read without a path, while a and c are read from the clip.
  p.play(fixture(R"(
    Push "scores.txt" "clip"
    GetURL2
    Push "text.txt" ""
    GetURL2
    Push "../secret.txt" ""
    GetURL2
    Push "clip.a"
    GetVariable
    Trace
    Push "clip.c"
    GetVariable
    Trace
    Push "x"
    GetVariable
    Trace
    Push "y"
    GetVariable
    Trace
    Push "clip"
    GetVariable
    Push "loadVariables"
    GetMember
    Push "text.txt" 1 "clip"
    GetVariable
    Push "loadVariables"
    CallMethod
    Pop
    Push "clip.x"
    GetVariable
    Trace
    Stop
)"),
         1);
  // The hook sits in the global g_zymHost and not in the player, so it is taken out again before
  // the test ends.
  g_zymHost.loadVariables = nullptr;
  // In "a=1&b&c=3" the part "b" has no equals sign and ends the reading, so a is set and c stays
  // undefined. In "x=a+b%21&y=%4" the plus becomes a space and %21 becomes "!", but %4 lacks its
  // second digit and is kept as written.
  EXPECT_EQ(p.traces(), (std::vector<std::string>{"1", "", "a b!", "%4", "a b!"}));
  // The address that climbs out with "../" is missing here: it is turned down with a printed
  // message before the host is asked.
  EXPECT_EQ(asked, (std::vector<std::string>{"scores.txt", "text.txt", "text.txt"}));
  bool refused = false;
  for (const std::string& line : p.printed()) refused |= line.find("refused") != std::string::npos;
  EXPECT_TRUE(refused);
}

// Members of the "extern" object are not stored by the player: writes and reads go to the host's
// setExtern and getExtern, whether the script uses SetMember or a path such as "extern.music".
TEST(ZymScript, ExternMembersGoToTheHost) {
  Player p;
  static std::vector<std::string> log;
  log.clear();
  g_zymHost.setExtern = [](const char* member, const char* value) { log.push_back(std::string("set ") + member + "=" + value); };
  g_zymHost.getExtern = [](const char* member) -> char* {
    log.push_back(std::string("get ") + member);
    // Five letters of "reply" and the ending zero make 6 bytes.
    auto* out = static_cast<char*>(g_zymHost.alloc(6));
    std::memcpy(out, "reply", 6);
    return out;
  };
  p.play(fixture(R"(
    Push "extern"
    GetVariable
    Push "volume" 7
    SetMember
    Push "extern.music" "on"
    SetVariable
    Push "extern"
    GetVariable
    Push "team"
    GetMember
    Trace
    Stop
)"),
         1);
  g_zymHost.setExtern = nullptr;
  g_zymHost.getExtern = nullptr;
  EXPECT_EQ(p.traces(), (std::vector<std::string>{"reply"}));
  // The integer 7 reaches the host as the text "7". The single shared log also fixes the order of
  // writes and reads.
  EXPECT_EQ(log, (std::vector<std::string>{"set volume=7", "set music=on", "get team"}));
}

// Each of these scripts would never end by itself. The player has to stop it, report it once,
// clear what it left behind and still play frames 2 and 3.
TEST(ZymScript, RecursionStackOverflowAndDeepWithAreStoppedAndPlayGoesOn) {
  std::string deepWith;
  for (int i = 0; i < 10000; ++i) deepWith += "Push \"clip\"\nGetVariable\nWith w" + std::to_string(i) + "\n";
  // The end labels come in reverse, so w9999 closes first and the 10,000 bodies are properly
  // nested. One pass takes three actions per level plus Push, Trace and Jump, 30,003 in all.
  for (int i = 9999; i >= 0; --i) deepWith += "w" + std::to_string(i) + ":\n";
  deepWith += "Push \"through\"\nTrace\n";
  struct Run {
    const char* what;
    std::string script;
    // How many times "through" is traced before the stop. The With loop gets through three passes
    // and is stopped in the fourth before its Trace, so this number depends on the depth above and
    // on the size of the budget.
    int throughs;
  } runs[] = {
      {"unbounded recursion", "function r\nPush 0 \"r\"\nCallFunction\nReturn\nend\nPush 0 \"r\"\nCallFunction\nPop", 0},
      {"stack overflow", "top:\nPush 1\nJump top", 0},
      {"10,000-deep With in an endless loop", "top:\n" + deepWith + "Jump top", 3},
  };
  for (const Run& r : runs) {
    Player p;
    p.play(fixture(r.script), 3);
    EXPECT_EQ(budgetMessages(p), 1) << r.what;
    const auto traced = p.traces();
    // This must be an ASSERT: with fewer than two traces, size() - 2 below would wrap round and
    // index far outside the vector.
    ASSERT_EQ(traced.size(), static_cast<std::size_t>(r.throughs) + 2) << r.what;
    EXPECT_EQ(traced[traced.size() - 2], "root frame 2") << r.what;
    // The overflow script stops with a stack full of pushed ones and the recursion with many open
    // calls, so zero here means that stopping a run also drops its values and activations.
    EXPECT_EQ(g_zymPlayer->script.valueCount, 0) << r.what;
    EXPECT_EQ(g_zymPlayer->script.activationCount, 0) << r.what;
  }
}

// In outer, the local "helper" holds a function that can itself reach outer's locals, so scope and
// function refer to each other and counting references alone would not free them. The function
// that maker returns is the opposite case: its scope must outlive the call, or "captured" could
// not be read later.
TEST(ZymScript, CallsOfFunctionsWithNestedFunctionsGiveBackTheirScopes) {
  // A bare host is used in place of Player because the block count is read after ZYM_shutdown,
  // which Player calls in its destructor.
  tools::MovieHost host;
  const std::int64_t before = host.liveBlocks;
  ASSERT_TRUE(ZYM_init());
  tools::MovieFiles f = compile(fixture(R"(
    function outer
      Push "helper"
      function -
        Push "inner ran"
        Return
      end
      DefineLocal
      Push 0 "helper"
      CallFunction
      Return
    end
    function maker
      Push "captured" "kept"
      DefineLocal
      function -
        Push "captured"
        GetVariable
        Return
      end
      Return
    end
    Push 0 "outer"
    CallFunction
    Trace
    Push 0 "outer"
    CallFunction
    Pop
    Push "closure" 0 "maker"
    CallFunction
    SetVariable
    Push 0 "closure"
    CallFunction
    Trace
    Stop
)"));
  host.addMovie("m", f.image, f.constFile);
  ZYM_loadMovie("m", "_level0");
  ZYM_update(0);
  // Taken once the script has run, so that the functions and the stored closure, which rightly
  // stay alive, are part of the count.
  const std::int64_t afterFirst = host.liveBlocks;
  for (int i = 0; i < 3; ++i) {  // every call of outer frees its scope and the local function in it
    ZymValue* outer = ZYM_getVariable(zymV(zymLevel(0, false)), nullptr, "outer", ZYM_LOOKUP_VARIABLE);
    ZYM_runCall(&g_zymPlayer->script, zymV(zymLevel(0, false)), outer, 0);
    // Gives back the reference that ZYM_getVariable returned; kept, it would hold the function
    // beyond the loop.
    ZYM_valueRelease(outer);
  }
  EXPECT_EQ(host.liveBlocks, afterFirst);
  std::vector<std::string> traced;
  for (const std::string& c : host.calls)
    if (c.rfind("print ZymTrace: ", 0) == 0) traced.push_back(c);
  EXPECT_EQ(traced, (std::vector<std::string>{"print ZymTrace: inner ran\n", "print ZymTrace: kept\n"}));
  ZYM_shutdown();
  EXPECT_EQ(host.liveBlocks, before);
}

// Builds an array that contains itself and an object that is its own member and its own prototype,
// also held from _global. No reference count among these can fall to zero by ordinary releases, so
// shutdown has to free them in another way.
TEST(ZymScript, ObjectsThatHoldEachOtherAreFreedAtShutdown) {
  tools::MovieHost host;
  const std::int64_t before = host.liveBlocks;
  ASSERT_TRUE(ZYM_init());
  // Reading "o.self.missing" searches a prototype chain that loops back to its start, so the
  // search has to end by itself for the script to get any further.
  tools::MovieFiles f = compile(fixture(R"(
    Push "a" 0
    InitArray
    SetVariable
    Push "a"
    GetVariable
    Push 0 "a"
    GetVariable
    SetMember
    Push "o" 0
    InitObject
    SetVariable
    Push "o"
    GetVariable
    Push "self" "o"
    GetVariable
    SetMember
    Push "o"
    GetVariable
    Push "__proto__" "o"
    GetVariable
    SetMember
    Push "o.self.missing"
    GetVariable
    Trace
    Push "_global"
    GetVariable
    Push "keep" "o"
    GetVariable
    SetMember
    Stop
)"));
  host.addMovie("m", f.image, f.constFile);
  ZYM_loadMovie("m", "_level0");
  ZYM_update(0);
  ZYM_shutdown();
  EXPECT_EQ(host.liveBlocks, before);
}
