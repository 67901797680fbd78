// The script language of movie sources: programs compiled into the action
// bytecode and run on the player, the actions of the forms whose listing says
// more than a run, and faults named by file and line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/movie_host.h"
#include "tools/movie_run.h"
#include "tools/movie_script.h"
#include "tools/movie_source.h"
#include "tools/movie_writer.h"
#include "zym/actions.h"
#include "zym/movie.h"
#include "zym/player.h"

namespace {

// The actions as one line: "Push 'x' 1; SetVariable; $1:; If $1".
std::string listing(const std::vector<tools::MovieOp>& ops) {
  std::string out;
  for (const tools::MovieOp& op : ops) {
    if (!out.empty()) out += "; ";
    if (op.isLabel) {
      out += op.label + ":";
      continue;
    }
    out += zymOpcodeName(op.code);
    for (const tools::MovieValue& v : op.values) {
      char text[32] = "";
      float f;
      switch (v.kind) {
        case 1: out += " '" + v.text + "'"; continue;
        case 3: out += " undefined"; continue;
        case 4: std::snprintf(text, sizeof text, " r:%u", v.word); break;
        case 5: std::snprintf(text, sizeof text, " %s", v.word ? "true" : "false"); break;
        case 6: std::memcpy(&f, &v.word, 4), std::snprintf(text, sizeof text, " %gf", static_cast<double>(f)); break;
        case 7: std::snprintf(text, sizeof text, " %d", static_cast<int>(v.word)); break;
      }
      out += text;
    }
    for (const std::string& t : op.texts) out += " '" + t + "'";
    if (!op.label.empty()) out += " " + op.label;
    if (op.code == 0x81 || op.code == 0x87 || op.code == 0x9F) out += " " + std::to_string(op.number);
    if (op.code == 0x9B) out += " { " + listing(op.body) + " }";
  }
  return out;
}

std::string compiled(const std::string& script) {
  std::vector<tools::MovieOp> ops;
  std::string error;
  EXPECT_TRUE(tools::compileMovieScript(script, "t.movie", 1, &ops, &error)) << error;
  return listing(ops);
}

// Parses a whole movie source; the error when it is refused.
std::string refusal(const std::string& source) {
  tools::MovieSource parsed;
  std::string error;
  EXPECT_FALSE(tools::parseMovieSource(source, "bad.movie", &parsed, &error)) << source;
  return error;
}

// Plays a source for some frames and gives what it printed.
std::vector<std::string> play(const std::string& source, int frames) {
  const auto file = std::filesystem::temp_directory_path() / ("movie_script_" + std::to_string(::getpid()) + ".movie");
  std::ofstream(file) << source;
  std::vector<std::string> out;
  std::string error;
  EXPECT_TRUE(tools::runMovie(file.string(), frames, {}, &out, &error)) << error;
  std::filesystem::remove(file);
  return out;
}

std::string frameScript(const std::string& script) { return "movie 100 100 40\nframe\n  action {\n" + script + "\n  }\nend\n"; }

}  // namespace

// Expressions, control flow and host commands: their printed results.
TEST(MovieScript, ProgramsGiveTheirResultsOnThePlayer) {
  struct Case {
    const char* script;
    std::vector<std::string> printed;
  } cases[] = {
      {"trace(1 + 2 * 3); trace((1 + 2) * 3); trace(7 - 2 - 1); trace(7 % 4); trace(-(2 + 3))", {"7", "9", "4", "3", "-5"}},
      // Add2: a text joins; two integers stay an integer; booleans add as numbers.
      {"trace('1' + 2); trace(2 + 3); trace(true + true); trace(0.5 + 1)", {"12", "5", "2", "1.500000"}},
      // Comparisons, both orders of evaluation, and both equalities.
      {"trace(2 < 2.5); trace(2.9 > 2.1); trace(3 <= 3); trace(4 >= 5); trace(1 > 2)", {"true", "true", "true", "false", "false"}},
      {"trace('ABC' == 'abc'); trace(1 == 1.0005); trace('abc' === 'xyz'); trace(1 === 1.0); trace(2 != 2); trace(1 !== 2)",
       {"true", "true", "true", "false", "false", "true"}},
      // && and || give an operand and leave the other side unread; a text is
      // true or false by its number.
      {"trace(0 && trace('never')); trace(2 || trace('never')); trace(1 && 'b'); trace(0 || 'c'); trace('x' || 'd')",
       {"0", "2", "b", "c", "d"}},
      {"trace(!0); trace(!'5'); trace(6 & 3); trace(6 | 3); trace(6 ^ 3); trace(1 << 4); trace(-16 >> 2); trace(~0)",
       {"true", "false", "2", "7", "5", "16", "-4", "-1"}},
      {"trace(int(-2.5)); trace(String(3) + 1); trace(Number('4') + 1); trace(random(0)); trace(0x10)",
       {"-2", "31", "5", "0", "16"}},
      // Control flow: a half-true condition counts as true here.
      {"if (0.5) trace('half'); else trace('none');\nif (0) { trace('x') } else if (1) { trace('y') } else trace('z')", {"half", "y"}},
      {"while (true) { trace('w'); break; }\ndo { trace('d') } while (false)\nfor (;;) { if (1 > 0) break; trace('no') }\ntrace('out')",
       {"w", "d", "out"}},
      {"for (;;) { do { trace('inner'); continue; trace('skipped') } while (false); break }", {"inner"}},
      {"trace('a'); return; trace('b')", {"a"}},
      // Host commands: constant ones in one action, others joined at run time.
      {"fscommand('quit', 'now'); fscommand('go' + 1, 2); fscommand('bare'); getURL('FSCommand:x', 'y')",
       {"fscommand quit now", "fscommand go1 2", "fscommand bare ", "fscommand x y"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> expected;
    for (const std::string& p : c.printed) expected.push_back(p.rfind("fscommand", 0) == 0 ? p : "print ZymTrace: " + p);
    EXPECT_EQ(play(frameScript(c.script), 1), expected) << c.script;
  }
  // A frame jump runs the frame it lands on; division and modulo by 0 give
  // undefined, a random number below undefined 0; the command prefix is
  // case-sensitive.
  EXPECT_EQ(play(R"(movie 100 100 40
frame
  action { trace("one"); gotoAndStop(3) }
end
frame
  action { trace("two") }
end
frame
  action {
    trace(5 / 0); trace(5 % 0); trace(random(undefined))
    getURL('FSCOMMAND:quit', '1'); getURL('FSCommand:quit', '1')
  }
end
)",
                 4),
            (std::vector<std::string>{"print ZymTrace: one", "print ZymTrace: ", "print ZymTrace: ", "print ZymTrace: 0",
                                      "fscommand quit 1"}));
}

namespace {

// The stage of the run table: "clip" at (10, 20) (frames 1 to 3, frame 2
// labelled "intro", stopped on frame 1 until told), "a" holding "b" (whose
// frame runs INNER), "scaled" (matrix 2 0 0 3) and "turned" (a half turn).
// The root stops in its frame 2 and runs SCRIPT there; frame 3 ("middle") and
// frame 4 trace.
std::string stage(const std::string& script, const std::string& inner = "") {
  return "movie 100 100 40\n"
         "shape box rect 0 0 100 50 0xFF0000FF\n"
         "sprite clip\n"
         "  frame\n    place 1 box\n    action { stop() }\n  end\n"
         "  frame\n    label \"intro\"\n    action { trace('clip at intro') }\n  end\n"
         "  frame\n    action { trace('clip frame 3') }\n  end\n"
         "end\n"
         "sprite boxed\n  frame\n    place 1 box\n  end\nend\n"
         "export Box boxed\n"
         "sprite inner\n  frame\n    action {\n" + inner + "\n    }\n  end\nend\n"
         "sprite outer\n  frame\n    place 1 inner name b\n  end\nend\n"
         "frame\n"
         "  place 1 clip name clip at 10 20\n"
         "  place 2 outer name a\n"
         "  place 3 boxed name scaled matrix 2 0 0 3 10 20\n"
         "  place 4 boxed name turned matrix -1 0 0 -1 0 0\n"
         "  place 5 boxed\n"
         // A frame action lets the sprites' first frames (clip's stop) run in the same step.
         "  action { ready = 1 }\n"
         "end\n"
         "frame\n  action {\n    stop()\n" + script + "\n  }\nend\n"
         "frame\n  label \"middle\"\n  action { trace('root frame 3') }\nend\n"
         "frame\n  action { trace('root frame 4') }\nend\n";
}

std::vector<std::string> traced(const std::vector<std::string>& printed) {
  std::vector<std::string> out;
  for (const std::string& p : printed) out.push_back(p.rfind("print ZymTrace: ", 0) == 0 ? p.substr(16) : p);
  return out;
}

}  // namespace

// Names, functions, objects, With, target blocks, for-in, delete, the frame
// jumps and the display objects' properties, written in the script language
// and run on the player: what they trace. Anything that overflows a stack or
// runs over budget shows as the budget message among the traces.
TEST(MovieScript, NamesFunctionsObjectsAndPropertiesRunOnThePlayer) {
  struct Case {
    const char* what;
    std::string script;
    std::vector<std::string> traced;
    std::string inner = "";
  } cases[] = {
      {"var and chained assignment", "var a = 1, b; trace(a); trace(b); a = b; trace(a); x = y = 2; trace(x + y)",
       {"1", "", "", "4"}},
      {"compound assignment and ++/-- on names and members",
       "o = {p: {q: 1}}; o.p.q += 2; o['k'] = 5; o['k'] -= 1; trace(o.p.q); trace(o.k)\n"
       "i = 1; i++; trace(i++); trace(--i); o.n = 1; o.n++; trace(o.n)",
       {"3", "4", "2", "2", "2"}},
      {"functions with and without return; missing arguments are undefined",
       "function add(a, b) { return a + b }\nfunction none(a, b) { trace(b); 'junk' }\n"
       "function early() { return 1; trace('after return') }\n"
       "trace(add(1, 2)); trace(none(1)); trace(early()); trace(nothing(1, 2))",
       {"3", "", "", "1", ""}},
      {"function values, methods and this, constructors",
       "f = function (n) { return n + 1 }; trace(f(5))\n"
       "o = {tag: 'me'}; o.m = function () { return this.tag }; trace(o.m())\n"
       "function Point(px) { this.x = px }\np = new Point(7); trace(p.x)",
       {"6", "me", "7"}},
      {"prototypes and _global", "_global.g = 'from global'; trace(g)\nfunction Thing() { }\n"
       "Thing.prototype.x = 'from prototype'; o = new Thing(); trace(o.x); trace(o.g)",
       {"from global", "from prototype", "from global"}},
      {"locals shadow the target's variables",
       "score = 'member'\nfunction f() { var score = 'local'; trace(score); score = 'assigned'; trace(score) }\n"
       "f(); trace(score)\nfunction g() { score = 'set by g' }\ng(); trace(score)",
       {"local", "assigned", "member", "set by g"}},
      {"nested functions share the outer call's locals and keep them",
       "function outer() { var shared = 'from outer'; function inner() { return shared }; return inner() }\n"
       "trace(outer())\nfunction maker() { var captured = 'kept'; return function () { return captured } }\n"
       "c = maker(); trace(c())",
       {"from outer", "kept"}},
      {"unbounded recursion is stopped", "function r() { r() }\nr(); trace('never')",
       {"print script budget exceeded at _level0"}},
      {"arrays and objects", "a = [1, 'a']; trace(a); trace(a[1]); trace([]); o = {k: 1, 'two words': 2}; trace(o['two words'])",
       {"1,a", "a", "", "2"}},
      {"for-in: members, the prototype chain, break",
       "function T() { }\nT.prototype.inherited = 1\nt = new T(); for (var k in t) trace(k)\n"
       "o = {x: 1}; for (k in o) { if (k == 'x') break; trace('not x') } trace(k)",
       {"inherited", "x"}},
      // A for-in left by return drops its names: 500 calls overflow nothing.
      {"return from inside for-in",
       "function first(o) { for (k in o) return k }\nfor (i = 0; i < 500; i++) r = first({only: 1}); trace(r); trace(i)",
       {"only", "500"}},
      {"delete", "o = {p: 1}; trace(delete o.p); trace(o.p); trace(delete o.missing); v = 2; trace(delete v); trace(v)",
       {"1", "", "1", "1", ""}},
      {"with reads the object first, then the target",
       "score = 'root score'; missing = 'root missing'; a.score = 'a score'; a.b.score = 'b score'\n"
       "with (a) { trace(score); trace(b.score); trace(missing); made = 'under with' } trace(a.made)",
       {"a score", "b score", "root missing", "under with"}},
      // One override at a time: the inner with ends the outer one.
      {"nested with",
       "score = 'root score'; a.score = 'a score'; a.b.score = 'b score'\n"
       "with (a) { with (b) { trace(score) } trace(score) }",
       {"b score", "root score"}},
      {"frame built-ins inside a target block act on the running clip",
       "target \"clip\" { gotoAndStop(3); trace(_currentframe) } trace(_currentframe)",
       {"1", "3", "root frame 3"}},
      {"break and continue out of a with body end its override",
       "v = 'root'; clip.v = 'clip'; n = 0; clip.n = 100\nwhile (1) { with (clip) { break } } trace(v)\n"
       "while (n < 2) { n++; with (clip) { continue } } trace(n); trace(v)",
       {"root", "2", "root"}},
      {"with on undefined skips its body", "with (nothing) { trace('skipped') } trace('done')", {"done"}},
      {"target blocks, and a break out of one",
       "target \"clip\" { y = 5 } trace(clip.y)\nwhile (1) { target \"/clip\" { break } }\nv = 'root'; trace(clip.v); trace(v)",
       {"5", "", "root"}},
      // "b" defines the function; removing "a" removes "b" with it.
      {"a function of a removed definer gives undefined and consumes its arguments",
       "trace(saved()); removeMovieClip(a); trace(saved()); trace(a)\n"
       "for (i = 0; i < 500; i++) saved(7, 8, 9); trace(i)",
       {"hello ran", "1", "", "", "500"},
       "function hello() { trace('hello ran'); return 1 }\n_root.saved = hello"},
      {"paths: slash, dot and colon, $42, a:b", "a.b.c = 5; trace(get('/a/b:c')); trace(get('a:b')); trace(get('$42'))",
       {"5", "_level0.a.b", "$42"}},
      {"_root and _ROOT inside a nested sprite", "",
       {"_level0", "", "_level0", "7"},
       "trace(_root); trace(_ROOT); _ROOT = 7; trace(_root); trace(_ROOT)"},
      // ... and round to frame 2 again, which jumps again.
      {"gotoAndPlay", "gotoAndPlay(3)", {"root frame 3", "root frame 4", "root frame 3", "root frame 4"}},
      {"play", "play()", {"root frame 3", "root frame 4"}},
      {"gotoAndStop by number and label", "gotoAndStop(1); gotoAndStop('middle')", {"root frame 3"}},
      {"gotoAndStop with a computed frame calls the method", "n = 4; gotoAndStop(n); trace(_currentframe)",
       {"4", "root frame 4"}},
      {"call runs a frame's actions and stays", "call('middle'); call(4); n = 3; call(n); call('nowhere'); trace(_currentframe)",
       {"root frame 3", "root frame 4", "root frame 4", "2"}},
      {"duplicate, remove and name clips",
       "duplicateMovieClip(clip, 'copy', 5); trace(copy); trace(copy._x); trace(targetPath(clip));\n"
       "removeMovieClip(copy); trace(copy)",
       {"_level0.copy", "10", "_level0.clip", ""}},
      {"the transform in user units",
       "trace(scaled._xscale); trace(scaled._yscale); scaled._rotation = 90; trace(scaled._rotation)\n"
       "trace(turned._rotation); trace(turned._xscale); trace(turned._yscale)\n"
       "clip._x = 5; clip._x = undefined; trace(clip._x); clip._alpha = undefined; trace(clip._alpha)\n"
       "clip._X = 33; trace(clip._x); trace(clip._X); trace(clip._width); clip._width = 50; trace(clip._width)\n"
       "trace(clip._xscale); trace(clip._name); trace(clip._target); trace(clip._totalframes)",
       {"200", "300", "90", "0", "-100", "-100", "5", "0", "33", "", "100", "50", "50", "clip", "/clip", "3"}},
      {"the frame methods of a clip",
       "clip.gotoAndStop(3); clip.gotoAndStop(1); trace(clip._currentframe); clip.gotoAndStop('intro')\n"
       "trace(clip._currentframe); trace(clip.getBytesLoaded); trace(clip.getBytesLoaded())",
       {"1", "2", "1024", "", "clip frame 3", "clip at intro"}},
      {"gotoAndPlay to the current frame plays on", "clip.gotoAndPlay(1); trace(clip._currentframe)",
       {"1", "clip at intro", "clip frame 3"}},
      {"attachMovie places above the script depths",
       "clip.attachMovie('Box', 'added', 5); trace(clip.added); trace(clip.added._width)",
       {"_level0.clip.added", "100"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(traced(play(stage(c.script, c.inner), 5)), c.traced) << c.what;
}


// A handler function set on a clip by a script runs every frame until it is
// deleted (here by itself); a handler of no frame event (onRollOver) is never
// called by one.
TEST(MovieScript, AnEnterFrameHandlerRunsUntilItIsDeleted) {
  EXPECT_EQ(traced(play(stage(R"(
    calls = 0
    scaled.onEnterFrame = function () {
      trace('handler ' + this)
      if (++_root.calls == 2) { delete this.onEnterFrame; trace('deleted') }
    }
    scaled.onRollOver = function () { trace('rolled') }
  )"),
                        6)),
            (std::vector<std::string>{"handler _level0.scaled", "handler _level0.scaled", "deleted"}));
}

// loadVariables and getURL from scripts: replies reach the clip named (or the
// target), a part without '=' ends the reply, '%' and '+' decode; an address
// that leaves the menu folder is refused with a message.
TEST(MovieScript, LoadedVariablesReachTheirTarget) {
  const auto file = std::filesystem::temp_directory_path() / ("movie_vars_" + std::to_string(::getpid()) + ".movie");
  std::ofstream(file) << stage(R"(
    loadVariables('scores.txt', clip); trace(clip.a); trace(clip.c)
    loadVariables('text.txt', this); trace(x); trace(y)
    clip.loadVariables('text.txt'); trace(clip.x)
    loadVariables('../secret.txt', this); getURL('/menus/m.swf', '_level1'); loadMovie('c:m.swf', '_level2')
  )");
  std::vector<std::string> out;
  std::string error;
  ASSERT_TRUE(tools::runMovie(file.string(), 3, {}, &out, &error, {{"scores.txt", "a=1&b&c=3"}, {"text.txt", "x=a+b%21&y=%4"}}))
      << error;
  std::filesystem::remove(file);
  std::vector<std::string> seen;
  for (const std::string& line : traced(out))
    if (line.rfind("print ", 0) != 0 || line.find("refused") != std::string::npos) seen.push_back(line);
  EXPECT_EQ(seen, (std::vector<std::string>{"loadVariables scores.txt", "1", "", "loadVariables text.txt", "a b!", "%4",
                                            "loadVariables text.txt", "a b!",
                                            "print movie address refused (outside the menu folder): ../secret.txt",
                                            "print movie address refused (outside the menu folder): /menus/m",
                                            "print movie address refused (outside the menu folder): c:m"}));
}

// Movie loads from scripts: an address with the movie suffix in either case
// names a movie (the suffix dropped), computed or not; any other address
// loads variables; an empty one asks for no movie.
TEST(MovieScript, MovieLoadsNameTheirMovie) {
  tools::MovieHost host;
  ASSERT_TRUE(ZYM_init());
  tools::MovieSource parsed;
  tools::MovieFiles files;
  std::string error;
  ASSERT_TRUE(tools::parseMovieSource(stage("loadMovie('MENU.SWF', '_level1'); getURL('', '_level1')\n"
                                            "loadMovie('notes.txt', '_level2'); u = 'Other.Swf'; getURL(u, '_level3')"),
                                      "t.movie", &parsed, &error))
      << error;
  ASSERT_TRUE(tools::writeMovie(parsed, &files, &error)) << error;
  host.addMovie("m", files.image, files.constFile);
  ZYM_loadMovie("m", "_level0");
  for (int i = 0; i < 4; ++i) ZYM_update(40);
  std::vector<std::string> asked;
  for (const std::string& c : host.calls)
    if (c.rfind("requestMovie ", 0) == 0 || c.rfind("loadVariables ", 0) == 0) asked.push_back(c);
  std::sort(asked.begin(), asked.end());  // loads go through the load queue, variables at once
  EXPECT_EQ(asked, (std::vector<std::string>{"loadVariables notes.txt", "requestMovie MENU", "requestMovie Other",
                                             "requestMovie m"}));
  ZYM_shutdown();
}

// How statements and expressions compile where the listing says more than a
// run: the order of evaluation, register 0 in assignments inside expressions,
// members read twice by compound assignments, for-in inside a function, and
// which action each form of the built-ins becomes.
TEST(MovieScript, StatementsAndExpressionsCompileToTheirActions) {
  struct Case {
    const char* script;
    const char* actions;
  } cases[] = {
      {"x = y = 2", "Push 'x' 'y' 2; StoreRegister 0; SetVariable; Push r:0; SetVariable; $1:"},
      {"o.p.q += 2; o['k'] -= 1",
       "Push 'o'; GetVariable; Push 'p'; GetMember; Push 'q' 'o'; GetVariable; Push 'p'; GetMember; Push 'q'; GetMember; "
       "Push 2; Add2; SetMember; Push 'o'; GetVariable; Push 'k' 'o'; GetVariable; Push 'k'; GetMember; Push 1; Subtract; "
       "SetMember; $1:"},
      {"i++; trace(i++); trace(--i)",
       "Push 'i' 'i'; GetVariable; Increment; SetVariable; Push 'i' 'i'; GetVariable; StoreRegister 0; Increment; "
       "SetVariable; Push r:0; Trace; Push 'i' 'i'; GetVariable; Decrement; StoreRegister 0; SetVariable; Push r:0; Trace; $1:"},
      {"o.n++", "Push 'o'; GetVariable; Push 'n' 'o'; GetVariable; Push 'n'; GetMember; Increment; SetMember; $1:"},
      {"function f(o) { for (k in o) return k }",
       "DefineFunction 'f' 'o' { Push 'o'; GetVariable; Enumerate2; $2:; StoreRegister 0; Push undefined; Equals2; If $4; "
       "Push 'k' r:0; SetVariable; Push 'k'; GetVariable; StoreRegister 0; Pop; $5:; Push undefined; Equals2; Not; If $5; "
       "Push r:0; Return; Jump $2; $3:; Push undefined; Equals2; Not; If $3; $4: }; $1:"},
      {"gotoAndPlay(3); gotoAndStop(1); gotoAndPlay('intro'); gotoAndStop(n)",
       "GotoFrame 2; Play; GotoFrame 0; Push 'intro'; GotoFrame2 1; Push 'n'; GetVariable; Push 1 'this'; GetVariable; "
       "Push 'gotoAndStop'; CallMethod; Pop; $1:"},
      {"getURL('menu.swf', '_level1'); getURL(u); loadMovie('m.swf', '_level2'); loadVariables('v.txt', this)",
       "GetURL 'menu.swf' '_level1'; Push 'u'; GetVariable; Push ''; GetURL2; Push 'm.swf' '_level2'; GetURL2; "
       "Push 'v.txt' 'this'; GetVariable; GetURL2; $1:"},
      {"duplicateMovieClip(a, 'b', 3); removeMovieClip(b); call('go'); call(4); trace(targetPath(c)); trace(get('/x:y'));"
       " trace(chr(65)); trace(substring('hello', 2, 3)); trace(getTimer())",
       "Push 'a'; GetVariable; Push 'b' 3; Clone; Push 'b'; GetVariable; RemoveSprite; Push 'go'; Call; Push 3; Call; Push 'c'; GetVariable; "
       "TargetPath; Trace; Push '/x:y'; GetVariable; Trace; Push 65; AsciiToChar; Trace; Push 'hello' 2 3; StringExtract; "
       "Trace; GetTime; Trace; $1:"},
      {"trace(-x + +'2' + 2.5 + -1.5)", "Push 0 'x'; GetVariable; Subtract; Push '2'; ToNumber; Add2; Push 2.5f; Add2; Push -1.5f; Add2; Trace; $1:"},
      {"trace(\"a\\\"b\\n\\u00e9\")", "Push 'a\"b\n\xC3\xA9'; Trace; $1:"},
  };
  for (const Case& c : cases) EXPECT_EQ(compiled(c.script), c.actions) << c.script;
}

// Every compiled list passes the player's check of a movie: jumps, Ifs and
// With ends land on actions of their own list, function bodies end inside.
TEST(MovieScript, CompiledListsPassTheMovieCheck) {
  const char* scripts[] = {
      "for (var k in o) { if (k == 'x') break; continue }",
      "function f(o) { for (k in o) { while (1) { return k } } }",
      "function g() { with (a) { if (b) { return 1 } } }",
      "do { if (x) continue; y++ } while (z < 3)",
      "a = b && (c || d); t = function () { return }",
  };
  tools::MovieHost host;  // the check allocates through the player's host block
  for (const char* s : scripts) {
    tools::MovieSource source;
    tools::MovieFiles files;
    std::string error;
    ASSERT_TRUE(tools::parseMovieSource(frameScript(s), "t.movie", &source, &error)) << error;
    ASSERT_TRUE(tools::writeMovie(source, &files, &error)) << error;
    char fault[200] = "";
    EXPECT_TRUE(zymCheckMovie(files.image.data(), static_cast<std::uint32_t>(files.image.size()), files.constFile.data(),
                              static_cast<std::uint32_t>(files.constFile.size()), fault, sizeof fault))
        << s << ": " << fault;
  }
}

TEST(MovieScript, FaultsNameTheFileAndLine) {
  struct Case {
    const char* script;  // from line 4 of the file
    const char* message;
  } cases[] = {
      {"trace('open)", "bad.movie:4: a text has no closing quote"},
      {"trace(1;", "bad.movie:4: expected ')' but found ';'"},
      {"\n\nif (x trace(1)", "bad.movie:6: expected ')' but found 'trace'"},
      {"break", "bad.movie:4: 'break' outside a loop"},
      {"\ncontinue", "bad.movie:5: 'continue' outside a loop"},
      {"return 1", "bad.movie:4: 'return' with a value outside a function"},
      {"a = b >>> 1", "bad.movie:4: '>>>' is not supported"},
      {"a = typeof b", "bad.movie:4: 'typeof' is not supported"},
      {"a = b ? 1 : 2", "bad.movie:4: '?:' is not supported"},
      {"f() = 1", "bad.movie:4: cannot assign to this"},
      {"a[f()] += 1", "bad.movie:4: the object and key of '+=' must be names or constants"},
      {"trace(1, 2)", "bad.movie:4: 'trace' takes 1 argument"},
      {"gotoAndPlay(0)", "bad.movie:4: frames count from 1"},
      {"call(0)", "bad.movie:4: frames count from 1"},
      {"x = 1 2", "bad.movie:4: expected ';' but found a number"},
      {"var if = 1", "bad.movie:4: expected a name but found 'if'"},
      {"a = 1 +", "bad.movie:5: the script ends inside an expression"},
  };
  for (const Case& c : cases) EXPECT_EQ(refusal(std::string("movie 10 10 40\nframe\naction {\n") + c.script + "\n}\nend\n"), c.message) << c.script;
  // The block's own faults.
  EXPECT_EQ(refusal("movie 10 10 40\nframe\naction {\n trace(1)\nend\n"), "bad.movie:3: a script block has no closing '}'");
  EXPECT_EQ(refusal("movie 10 10 40\nframe\naction { trace(1) } trace(2)\nend\n"), "bad.movie:3: text after the '}' that ends a script");
  EXPECT_EQ(refusal("movie 10 10 40\nshape s rect 0 0 1 1 0\nframe\nplace 1 s\nevent hover {\n}\nend\n"), "bad.movie:5: no clip event \"hover\"");
  EXPECT_EQ(refusal("movie 10 10 40\nframe\nevent load {\n}\nend\n"), "bad.movie:3: expected: event NAME... { SCRIPT } after a place");
  EXPECT_EQ(refusal("movie 10 10 40\nshape s rect 0 0 1 1 0\nbutton b\nrecord 8 s\nwhen hover {\n}\nend\n"),
            "bad.movie:5: no button transition \"hover\"");
  EXPECT_EQ(refusal("movie 10 10 40\nshape s rect 0 0 1 1 0 {\n"), "bad.movie:2: \"shape\" takes no script block");
  // Nesting is bounded, so that no source can exhaust the compiler's stack.
  std::string deep;
  for (int i = 0; i < 10000; ++i) deep += "with (a) {";
  EXPECT_EQ(refusal("movie 10 10 40\nframe\naction {\n" + deep + std::string(10000, '}') + "\n}\nend\n"), "bad.movie:4: the script nests deeper than 256 levels");
  EXPECT_EQ(refusal("movie 10 10 40\nframe\naction {\ntrace(" + std::string(100000, '(') + "\n}\nend\n"),
            "bad.movie:4: the script nests deeper than 256 levels");
  std::string chain = "trace(x";
  for (int i = 0; i < 100000; ++i) chain += i % 2 ? "+y" : ".a";
  EXPECT_EQ(refusal("movie 10 10 40\nframe\naction {\n" + chain + ")\n}\nend\n"),
            "bad.movie:4: an expression is more than 1000 levels high");
  std::string assignments;
  for (int i = 0; i < 100000; ++i) assignments += "a=";
  EXPECT_EQ(refusal("movie 10 10 40\nframe\naction {\n" + assignments + "1\n}\nend\n"),
            "bad.movie:4: the script nests deeper than 256 levels");
}

// Frame, clip-event, button and initialisation blocks: where their actions go.
TEST(MovieScript, BlocksOfFramesClipsAndButtonsTakeTheirScripts) {
  const char* source = R"(movie 100 100 40
shape s rect 0 0 10 10 0xFFFFFFFF
sprite clip
  frame
    action { stop() }
  end
end
button b
  record 15 s
  when release key 13 {
    trace("pressed")   // a '}' in a comment or "}" in a text does not end it
  }
  when rollOver rollOut { }
end
frame
  place 1 clip name c
  event load enterFrame {
    /* } */ trace('on')
  }
  event keyPress 13 { trace('enter') }
  initaction clip {
    trace('init')
  }
  place 2 b
end
)";
  tools::MovieSource m;
  std::string error;
  ASSERT_TRUE(tools::parseMovieSource(source, "t.movie", &m, &error)) << error;
  EXPECT_EQ(listing(m.characters[2].frames[0].items[0].actions), "Stop; $1:");
  const tools::MovieCharacter& b = m.characters[3];
  ASSERT_EQ(b.buttonActions.size(), 2u);
  EXPECT_EQ(b.buttonActions[0].conditions, 0x008u | 13u << 9);
  EXPECT_EQ(listing(b.buttonActions[0].actions), "Push 'pressed'; Trace; $1:");
  EXPECT_EQ(b.buttonActions[1].conditions, 0x003u);
  const auto& items = m.characters[0].frames[0].items;
  ASSERT_EQ(items.size(), 3u);
  ASSERT_EQ(items[0].clipActions.size(), 2u);
  EXPECT_EQ(items[0].flags & 0x80, 0x80u);
  EXPECT_EQ(items[0].clipActions[0].flags, 0x3u);
  EXPECT_EQ(listing(items[0].clipActions[0].actions), "Push 'on'; Trace; $1:");
  EXPECT_EQ(items[0].clipActions[1].flags, 0x20000u);
  EXPECT_EQ(items[0].clipActions[1].key, 13u);
  EXPECT_EQ(items[1].kind, 8u);
  EXPECT_EQ(items[1].character, 2);
  EXPECT_EQ(listing(items[1].actions), "Push 'init'; Trace; $1:");
  // A fault inside a block names its line in the file.
  EXPECT_EQ(refusal(std::string(source).replace(std::string(source).find("trace('init')"), 13, "trace('init'")),
            "bad.movie:23: expected ')' but found the end of the script");
}

// Clip-event scripts run on their events: load on the first step, then enter
// frame on every step; two enter-frame entries run in reverse list order
// (each is put at the head of the queue).
TEST(MovieScript, ClipEventScriptsRunOnTheirEvents) {
  EXPECT_EQ(play(R"(movie 100 100 40
sprite clip
  frame
  end
end
frame
  place 1 clip name c
  event load { trace('load') }
  event enterFrame { trace('first') }
  event enterFrame { trace('second') }
end
)",
                 2),
            (std::vector<std::string>{"print ZymTrace: load", "print ZymTrace: second", "print ZymTrace: first"}));
}
