// The built-in classes as scripts see them: String, Array, Math, Date, Key,
// Sound and Color members and the interval timers, each case a script in the
// movies' language played by "movie run".
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "recording_host.h"
#include "tools/movie_run.h"
#include "zym/builtins.h"

using namespace zymtest;

namespace {

// Plays a movie source for some frames (with input) and gives its traces.
std::vector<std::string> run(const std::string& source, int frames = 1,
                             const std::vector<tools::MovieRunInput>& input = {}) {
  setenv("TZ", "UTC", 1);
  tzset();
  const auto file = std::filesystem::temp_directory_path() / ("zym_builtins_" + std::to_string(::getpid()) + ".movie");
  std::ofstream(file) << source;
  std::vector<std::string> out;
  std::string error;
  EXPECT_TRUE(tools::runMovie(file.string(), frames, input, &out, &error)) << error;
  std::filesystem::remove(file);
  std::vector<std::string> traces;
  const std::string prefix = "print ZymTrace: ";
  for (const std::string& line : out)
    traces.push_back(line.rfind(prefix, 0) == 0 ? line.substr(prefix.size()) : line);
  return traces;
}

std::string frameScript(const std::string& script) {
  return "movie 100 100 40\nshape box rect 0 0 10 20 0xFF0000FF\nsprite clip\n  frame\n    place 1 box\n  end\nend\n"
         "sound beep\nexport Beep beep\nexport Clip clip\n"
         "frame\n  place 1 clip name c\n  action {\n" +
         script + "\n  }\nend\n";
}

struct Case {
  const char* script;
  std::vector<std::string> traces;
};

void expectCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(run(frameScript(c.script)), c.traces) << c.script;
}

}  // namespace

// Positions count 16-bit units of the decoded text; bounds are clamped to it;
// equal bounds, a negative count and a missing first argument give undefined.
TEST(ZymBuiltins, StringMethods) {
  expectCases({
      {"var h = 'héllo'; trace(h.length); trace(h.charAt(1)); trace(h.charAt()); trace(h.charAt(5) === undefined); "
       "trace(h.charAt(-1) === undefined)",
       {"5", "é", "h", "true", "true"}},
      {"var h = 'héllo'; trace(h.slice(2, 2) === undefined); trace(h.substring(3, 3) === undefined); "
       "trace(h.substring(4, 1)); trace(h.substring(1, 4)); trace(h.slice(-2)); trace(h.slice(-99, 99)); "
       "trace(h.slice() === undefined); trace(h.substring(-5, 2))",
       {"true", "true", "éll", "éll", "lo", "héllo", "true", "hé"}},
      {"var h = 'héllo'; trace(h.substr(1)); trace(h.substr(10, 2) === undefined); trace(h.substr(-3, 2)); "
       "trace(h.substr(1, -1) === undefined); trace(h.substr(5) === ''); trace(h.substr(2, 99999))",
       {"éllo", "true", "ll", "true", "true", "llo"}},
      // Separators are sets of bytes; empty pieces are dropped; the empty
      // separator cuts every byte.
      {"var p = 'a,,b'.split(','); trace(p.length); trace(p[0] + '|' + p[1]); trace('a, b;c'.split(', ').join('|')); "
       "trace('abc'.split('').join('|')); trace('a,b'.split(',', 1).length); trace('a,b'.split().length); "
       "trace('a,b'.split(',', -1).length)",
       {"2", "a|b", "a|b;c", "a|b|c", "1", "1", "0"}},
      {"trace('héllo'.toUpperCase()); trace('AbÉ'.toLowerCase()); trace('x'.charCodeAt(0) === undefined); "
       "trace('héllo'.indexOf('llo')); trace('abc'.indexOf('')); trace(''.indexOf('')); trace('abc'.indexOf('z')); "
       "trace('abc'.indexOf() === undefined); trace('x'.concat(1, 'y', 2.5)); trace('x'.LENGTH); trace('x'.nothing === undefined)",
       {"HéLLO", "abÉ", "true", "2", "0", "-1", "-1", "true", "x1y2.500000", "1", "true"}},
      // A number's text has the methods too.
      {"var n = 1234; trace(n.length === undefined); trace(String(n).charAt(2))", {"true", "3"}},
  });
}

// A text with bytes that are no UTF-8 sequence: a stray byte is one 0 unit,
// a cut-off sequence ends where it is cut; nothing past the text is read.
TEST(ZymBuiltins, BrokenUtf8DecodesInsideTheText) {
  expectCases({
      {"var t = 'a\x80z'; trace(t.length); trace(t.slice(2)); trace(t.substr(0, 1))", {"3", "z", "a"}},
      {"var t = 'ab\xE3\x81'; trace(t.length); trace(t.slice(-1) === undefined); trace(t.substring(0, 99))",
       {"3", "false", "ab"}},
      {"var t = '\xC3'; trace(t.length); trace(t.charAt(0).length)", {"1", "1"}},
  });
}

TEST(ZymBuiltins, DecoderTable) {
  struct Row {
    std::string bytes;
    std::vector<std::uint16_t> units;
  } rows[] = {
      {"h\xC3\xA9", {'h', 0xE9}},
      {"\xE2\x82\xAC", {0x20AC}},
      {"\x80", {0}},
      {"\xF0\x9F", {0, 0}},        // a four-byte lead and a stray byte
      {std::string("\xC3\0z", 3), {0, 0, 'z'}},  // cut short by a 0 byte
      {"\xE2\x82", {0}},           // cut short by the end
  };
  MovieHost host;
  for (const Row& r : rows) {
    ZymString s;
    ZymWString w;
    ZymString_init(&s);
    ZymWString_init(&w);
    ZymString_assignBytes(&s, r.bytes.data(), static_cast<std::int32_t>(r.bytes.size()));
    ASSERT_TRUE(zymDecode(&s, &w));
    EXPECT_EQ(std::vector<std::uint16_t>(w.units, w.units + w.length), r.units) << r.bytes;
    ZymString back;
    ZymString_init(&back);
    ASSERT_TRUE(zymEncode(w.units, w.length, &back));
    if (r.units.size() < 3 && r.units[0] != 0) {
      EXPECT_EQ(std::string(back.text, back.length), r.bytes);  // whole sequences encode back
    }
    ZymString_destroy(&back);
    ZymString_destroy(&s);
    ZymWString_destroy(&w);
  }
}

TEST(ZymBuiltins, TextOperations) {
  MovieHost host;
  ZymString s;
  ZymString_init(&s);
  for (auto [v, text] : std::vector<std::pair<std::int32_t, const char*>>{
           {0, "0"}, {-7, "-7"}, {2147483647, "2147483647"}, {-2147483647 - 1, "-2147483648"}}) {
    ZymString_formatInt(&s, v);
    EXPECT_STREQ(s.text, text);
  }
  ZymString_assign(&s, "abcdef");
  ZymString_insert(&s, 2, s.text + 3, s.text + 6);  // a range of the string itself
  EXPECT_STREQ(s.text, "abdefcdef");
  ZymString_erase(&s, 1, 4);
  EXPECT_STREQ(s.text, "afcdef");
  ZymString_erase(&s, 4, 99);
  EXPECT_STREQ(s.text, "afcd");
  ZymString_append(&s, " and a text past the inline buffer");
  EXPECT_EQ(s.length, 38);
  ZymString_insert(&s, 0, s.text + 2, s.text + 1);
  EXPECT_EQ(host.calls.back(), "fatal Can't pass negative ranges, c&b. _ZymString 53");
  ZymString_destroy(&s);
}

TEST(ZymBuiltins, ArrayMethods) {
  expectCases({
      {"var a = new Array(); a[10] = 'x'; trace(a.length); trace(a[3] === undefined); trace(a)",
       {"11", "true", ",,,,,,,,,,x"}},
      {"var b = ['a', 'b', 'c', 'd']; trace(b.splice(1, 2) == b); trace(b); var c = ['a', 'b']; "
       "c.splice(1, 0, 'x', 'y'); trace(c); var d = [1, 2, 3]; d.splice(-1); trace(d); d.splice(); trace(d); "
       "d.splice(5, 1, 9); trace(d)",
       {"true", "a,d", "a,x,y,b", "1,2", "1,2", "1,2,9"}},
      {"var q = ['b', 'A', 'c']; trace(q.sort() === undefined); trace(q); var n = [10, 9, 100]; n.sort(); trace(n); "
       "var m = [2.5, 10, 1]; m.sort(); trace(m)",
       {"true", "A,b,c", "9,10,100", "1,2.500000,10"}},
      {"var d = [3, 1, 2]; d.sort(function (x, y) { return x - y }); trace(d); "
       "d.sort(function (x, y) { return y - x }); trace(d); d.sort('no function'); trace(d)",
       {"1,2,3", "3,2,1", "1,2,3"}},
      // A comparison that answers anything, or changes the array while it
      // is sorted, loses no element and reads none outside it.
      {"var z = [5, 3, 8, 1, 9, 2, 7]; z.sort(function () { return -1 }); trace(z.length); "
       "z.sort(function (x, y) { z.pop(); z.push('n'); return y - x }); trace(z.length); trace(z.join('').length)",
       {"7", "7", "7"}},
      {"var e = ['p', 'q', 'r']; trace(e['2']); trace(e['2x'] === undefined); e['2x'] = 'z'; trace(e); "
       "e.own = 5; trace(e.own); trace(e.LENGTH)",
       {"r", "true", "p,q,z", "5", "3"}},
      {"trace([1, 2].concat([3, 4], 5)); var o = {k: 1}; var p = [o]; var x = p.pop(); trace(x.k); trace(p.length); "
       "trace([].pop() === undefined); var f = [1]; trace(f.push(2, 3)); trace(f.shift()); trace(f.unshift(0)); "
       "trace(f); trace(f.reverse() == f); trace(f.join('-')); trace(f.join()); trace([].shift() === undefined)",
       {"1,2,3,4,5", "1", "0", "true", "3", "1", "3", "0,2,3", "true", "3-2-0", "3,2,0", "true"}},
      // Methods on something else give undefined and change nothing.
      {"var a = [1, 2]; var s = 'text'; s.pop = a.pop; trace(s.pop() === undefined); trace(a.length)", {"true", "2"}},
  });
}

// A script asking for a huge array or text is refused: nothing is stored
// above index 65,535 and a text result beyond 1 MiB is undefined.
TEST(ZymBuiltins, RunawayScriptsAreRefused) {
  const std::vector<std::string> arrays = run(frameScript(
      "var big = []; big[70000] = 1; trace(big.length); big[65535] = 2; trace(big.length); big['99999'] = 3; "
      "trace(big.length); var s = 'x'; for (var i = 0; i < 20; ++i) s = s.concat(s); trace(s.length); "
      "trace(s.concat(s) === undefined); var t = s.split(''); trace(t.length)"));
  EXPECT_EQ(arrays, (std::vector<std::string>{"print movie player: an array index above 65,535 is refused", "0",
                                               "65536", "65536", "1048576",
                                               "print movie player: a text result longer than 1,048,576 bytes gives undefined",
                                               "true", "65536"}));
}

TEST(ZymBuiltins, MathAndKey) {
  expectCases({
      {"trace(Math.round(2.5)); trace(Math.round(-2.5)); trace(Math.round(1.4)); trace(Math.round(3e10)); "
       "trace(Math.round(-3e10)); trace(Math.round() === undefined)",
       {"3", "-3", "1", "2147483647", "-2147483648", "true"}},
      {"trace(Math.max(3, 7)); trace(Math.min(3, 7)); trace(Math.max(3) === undefined); trace(Math.min(1, 2, 3) === undefined); "
       "trace(Math.SIN === undefined); trace(Math.abs === undefined); trace(Math.sin()); trace(Math.cos()); "
       "trace(Math.floor(2.7)); trace(Math.ceil(2.1)); trace(Math.floor() === undefined); trace(Math.atan2(0, 1)); "
       "trace(Math.atan2(1) === undefined); var r = Math.random(); trace(r >= 0 && r < 1)",
       {"7", "3", "true", "true", "true", "true", "0", "1", "2", "3", "true", "0", "true", "true"}},
  });
  // Key reads the event that runs the script: key-press clip actions of 'a'
  // (97) and up (14), and the controller (events count them from 1).
  const std::string source =
      "movie 100 100 40\nshape box rect 0 0 10 10 0xFF0000FF\nsprite s\n  frame\n    place 1 box\n  end\nend\n"
      "frame\n  place 1 s\n  event keyPress 97 { trace(Key.getCode()); trace(Key.getAscii()); trace(Key.getController()) }\n"
      "  event keyPress 14 { trace(Key.getCode()); trace(Key.GETCODE === undefined) }\n  action { stop() }\nend\n";
  EXPECT_EQ(run(source, 3, {{1, false, 97, 0, 2}, {2, false, 14, 0, 0}}),
            (std::vector<std::string>{"65", "97", "1", "38", "true"}));
}

TEST(ZymBuiltins, DatesNormaliseInsideTheirYears) {
  expectCases({
      {"var t = new Date(); trace(t.getFullYear()); trace(t.getDate()); trace(t.getHours()); trace(t.getMonth()); trace(t)",
       {"1900", "1", "12", "0", "Sun Jan  1 12:00:00 1900"}},
      {"trace(new Date(99).getFullYear()); var u = new Date(2003, 5, 10); trace(u.getFullYear()); trace(u.getDay()); "
       "u.setMonth(12); trace(u.getFullYear()); trace(u.getMonth()); trace(u.getDay()); trace(u); "
       "u.setMonth(); trace(u.getMonth()); trace(u.getMilliseconds())",
       {"1999", "2003", "2", "2004", "0", "6", "Sat Jan 10 12:00:00 2004", "0", "0"}},
      {"var u = new Date(2003); u.setYear(100); trace(u.getFullYear()); trace(u.getYear()); u.setYear(101); "
       "trace(u.getFullYear()); u.setFullYear(2010); u.setDate(32); trace(u.getMonth()); trace(u.getDate()); "
       "u.SETHOURS(25); trace(u.getHours()); trace(u.getDate())",
       {"2000", "100", "101", "1", "1", "1", "2"}},
  });
}

TEST(ZymBuiltins, SoundColorAndIntervals) {
  std::vector<std::string> out = run(frameScript(
      "var s = new Sound(); s.start(); s.attachSound('Clip'); s.start(); s.attachSound('beep'); s.start(); "
      "s.attachSound('Beep'); s.start(); s.stop(); trace(s); "
      "var k = new Color(c); k.setRGB(0x102030); trace(c._alpha); var none = new Color(); none.setRGB(1); "
      "trace(setInterval(undefined, 10)); var ticks = 0; "
      "var id = setInterval(function () { ++ticks; trace('tick ' + ticks); if (ticks == 3) clearInterval(id) }, 50); "
      "trace(id); clearInterval(99); clearInterval(-1)"), 8);
  // 64 timers at most: the 65th is refused with the id 64; a freed id is
  // given again.
  EXPECT_EQ(run(frameScript("var f = function () {}; var last; for (var i = 0; i < 65; ++i) last = setInterval(f, 1000); "
                            "trace(last); clearInterval(3); trace(setInterval(f, 5)); trace(setInterval(f, 5))")),
            (std::vector<std::string>{"64", "3", "64"}));
  // The sound character got host handle 2 (after the shape's 1).
  EXPECT_EQ(out, (std::vector<std::string>{"[sound]", "100", "0", "0", "tick 1", "tick 2", "tick 3"}));
  // The colour offsets went to the clip's transform.
  Player p;
  ZymDisplayObject* root = p.play(frameScript("var k = new Color(c); k.setRGB(0x102030); var s = new Sound(); "
                                              "s.attachSound('Beep'); s.start()"), 1);
  ZymDisplayObject* clip = childAt(root, 1);
  ASSERT_NE(clip, nullptr);
  EXPECT_NEAR(clip->cxform[5], 16 / 255.0f, 1e-5);
  EXPECT_NEAR(clip->cxform[6], 32 / 255.0f, 1e-5);
  EXPECT_NEAR(clip->cxform[7], 48 / 255.0f, 1e-5);
  EXPECT_EQ(std::count(p.host.calls.begin(), p.host.calls.end(), "playSound 2"), 1);
}
