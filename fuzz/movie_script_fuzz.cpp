// The script interpreter on random action lists: the input's first half picks
// the actions of a one-frame movie beside a named sprite, three buttons on a
// grid, an edit text bound to a variable and an exported sound (every action
// the player knows, with small operands, names and paths among the pushed
// values, the member names of the built-in classes and odd arguments behind
// the byte 0xFE, four labels for the jumps), which goes through the compiler
// and the checks of attach; the rest is pointer and key input over 30 frames,
// each drawn. The run must end within the budget and shutdown must give back
// every block the player took.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/movie_host.h"
#include "tools/movie_source.h"
#include "tools/movie_writer.h"
#include "zym/actions.h"
#include "zym/player.h"

namespace {

std::string actionLine(std::uint8_t code, std::uint8_t arg) {
  const char* name = zymOpcodeName(code);
  if (!name) return "";
  const std::string label = " L" + std::to_string(arg & 3);
  const std::string small = std::to_string(arg % 8);
  switch (code) {
    case 0x96: {
      static const char* const values[] = {
          "1",         "0",          "2.5",          "\"x\"",        "true",          "undefined",     "r:1",
          "\"_level0\"", "-1",         "\"FSCommand:go\"", "\"a.swf\"",    "100000",        "c:0",           "false",
          "\"\"",        "3",          "\"a\"",          "\"a.b\"",      "\"/a:x\"",      "\"this\"",      "\"_x\"",
          "\"_rotation\"", "\"onEnterFrame\"", "\"f1\"", "\"Object\"", "\"Array\"",   "\"..\"",      "\"_parent\"",
          "\"gotoAndStop\"", "\"attachMovie\"", "\"prototype\"", "\"__proto__\""};
      return std::string("Push ") + values[arg & 31];
    }
    case 0x99: return "Jump" + label;
    case 0x9D: return "If" + label;
    case 0x94: return "With" + label;
    case 0x81: return "GotoFrame " + small;
    case 0x9F: return "GotoFrame2 " + small;
    case 0x87: return "StoreRegister " + std::to_string(arg & 3);
    case 0x88: return "ConstantPool \"p\" \"q\"";
    case 0x83: return arg & 1 ? "GetURL \"FSCommand:x\" \"y\"" : "GetURL \"m.swf\" \"_level1\"";
    case 0x8B: return "SetTarget \"_level0\"";
    case 0x8C: return "GotoLabel \"l\"";
    case 0x9B: return "function f" + small + " a\n      Push 1\n      Return\n    end";
    default: break;
  }
  return zymOperandWords(code) < 0 ? name : "";
}

// Member names of the built-in classes and odd arguments for them.
std::string memberPush(std::uint8_t arg) {
  static const char* const values[] = {
      "\"length\"", "\"charAt\"", "\"concat\"", "\"indexOf\"", "\"slice\"", "\"split\"", "\"substr\"",
      "\"substring\"", "\"toLowerCase\"", "\"toUpperCase\"", "\"charCodeAt\"", "\"join\"", "\"pop\"",
      "\"push\"", "\"shift\"", "\"unshift\"", "\"reverse\"", "\"sort\"", "\"splice\"", "\"sin\"",
      "\"atan2\"", "\"round\"", "\"max\"", "\"floor\"", "\"random\"", "\"getCode\"", "\"getController\"",
      "\"getDay\"", "\"getFullYear\"", "\"setMonth\"", "\"setYear\"", "\"setDate\"", "\"attachSound\"",
      "\"start\"", "\"stop\"", "\"setRGB\"", "\"setInterval\"", "\"clearInterval\"", "\"Math\"", "\"Key\"",
      "\"Date\"", "\"Sound\"", "\"Color\"", "\"h\xC3\xA9llo\x80\xE2\x82\"", "\"_right\"", "\"_down\"",
      "\"b1_1\"", "-2147483648", "99999", "70000", "1e30", "-1e30", "\"_type\"", "\"text\"", "\"v\"",
      "\"beep\"", "\", ;\"", "\"2x\"", "65535", "-7", "2000", "0.25", "\"$12\"", "\"_visible\""};
  return std::string("Push ") + values[arg & 63];
}

std::string movieOf(const std::uint8_t* data, std::size_t size) {
  // A named sprite "a" holding "b" gives the paths something to walk.
  std::string s =
      "movie 100 100 40\nshape box rect 0 0 10 10 0xFF0000FF\n"
      "sprite inner\n  frame\n    place 1 box\n  end\n  frame\n  end\nend\n"
      "sprite outer\n  frame\n    place 1 inner name b\n  end\nend\nexport a outer\n"
      "sound tone\nexport beep tone\nfont f \"Sans\"\n  glyph \"a\" box 0.5\nend\n"
      "edittext field 0 0 50 10 f 12 0xFFFFFFFF var v\n"
      "button key\n  record 1 box\n  record 8 box\n  sounds tone tone tone tone\n"
      "  when release { v = v + 1 }\n  when key 65 { v = 'A' }\nend\n"
      "frame\n  place 1 outer name a\n  place 2 key name b1_1 at 0 0\n  place 3 key name b2_1 at 20 0\n"
      "  place 4 key name b1_2 at 0 20\n  place 5 field\n  action\n";
  bool defined[4] = {};
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    if (data[i] == 0xFF) {  // a label
      const int k = data[i + 1] & 3;
      if (!defined[k]) s += "    L" + std::to_string(k) + ":\n";
      defined[k] = true;
      continue;
    }
    const std::string line = data[i] == 0xFE ? memberPush(data[i + 1]) : actionLine(data[i], data[i + 1]);
    if (!line.empty()) s += "    " + line + "\n";
  }
  for (int k = 0; k < 4; ++k)
    if (!defined[k]) s += "    L" + std::to_string(k) + ":\n";
  s += "    Stop\n  end\nend\n";
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::size_t split = size / 2;
  tools::MovieSource source;
  tools::MovieFiles files;
  std::string error;
  if (!tools::parseMovieSource(movieOf(data, split), "fuzz", &source, &error) || !tools::writeMovie(source, &files, &error)) {
    if (std::getenv("MOVIE_SCRIPT_VERBOSE")) std::fprintf(stderr, "refused: %s\n", error.c_str());
    return 0;
  }
  tools::MovieHost host;
  host.logDrawing = false;
  host.addMovie("script", files.image, files.constFile);
  const std::int64_t before = host.liveBytes;
  if (!ZYM_init()) return 0;
  ZYM_loadMovie("script", "_level0");
  const std::uint8_t* input = data + split;
  const std::size_t inputSize = size - split;
  for (int frame = 0; frame < 30; ++frame) {
    const std::size_t at = static_cast<std::size_t>(frame) * 3;
    if (at + 2 < inputSize) {
      if (input[at] & 1)
        ZYM_mouseMove(input[at + 1], input[at + 2]);
      else
        ZYM_buttonEvent(input[at + 1], input[at + 2] & 1, input[at] >> 4 & 3);
    }
    ZYM_update(40);
    ZYM_render();
  }
  ZYM_shutdown();
  if (std::getenv("MOVIE_SCRIPT_VERBOSE"))
    for (const std::string& c : host.calls)
      if (c.rfind("print", 0) == 0 || c.rfind("fscommand", 0) == 0) std::fprintf(stderr, "%s\n", c.c_str());
  if (host.liveBytes != before) {
    std::fprintf(stderr, "the player kept %lld bytes after shutdown\n", static_cast<long long>(host.liveBytes - before));
    std::abort();
  }
  return 0;
}
