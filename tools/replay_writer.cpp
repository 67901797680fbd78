// Writer of the replay scripts (see replay_writer.h).
#include "tools/replay_writer.h"

#include <array>
#include <cmath>
#include <cstring>
#include <sstream>

#include "present/replay_script.h"
#include "tools/camera_writer.h"
#include "tools/fileutil.h"

namespace tools {

namespace {

// The position of a name is its opcode in the written file: "end" is 0, "cut" 6, "event" 13. The
// parser below compares against some of these numbers directly, so the order must not change.
const char* const kOps[] = {"end",      "seek",  "back",  "playto", "playbefore", "playend",    "cut",
                            "focus",    "speed", "ramp",  "playfor", "transition", "sketch", "event"};

// Appends the value low byte first: 0x00012345 becomes 45 23 01 00.
void put32(std::vector<std::uint8_t>* out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Parses a whole word as an integer or, with a final 'x', as a 16.16 fixed-point factor. The
// output is set only on success.
bool number(const std::string& s, std::int64_t* out) {
  if (s.empty()) return false;
  char* end = nullptr;
  if (s.back() == 'x') {
    const double f = std::strtod(s.c_str(), &end);
    // The parse must stop exactly at the 'x'. The limit keeps the result within 32 bits: 30000 *
    // 65536 is 1966080000.
    if (end != s.c_str() + s.size() - 1 || !std::isfinite(f) || std::fabs(f) > 30000.0) return false;
    *out = std::llround(f * 65536.0);
    return true;
  }
  // Base 0 accepts decimal, 0x hexadecimal and octal with a leading 0, so "010" is 8. The range
  // covers signed values as well as full unsigned 32-bit masks.
  const long long v = std::strtoll(s.c_str(), &end, 0);
  if (*end != 0 || v < INT32_MIN || v > 0xFFFFFFFFLL) return false;
  *out = v;
  return true;
}

// Turns a comma list into a bit mask: "0,3" gives 1 | 8 = 9. A repeated category changes nothing;
// an empty list or empty item between commas is refused.
bool categories(const std::string& s, std::uint32_t* mask) {
  *mask = 0;
  std::stringstream in(s);
  std::string item;
  while (std::getline(in, item, ',')) {
    std::int64_t v;
    if (!number(item, &v) || v < 0 || v >= HIGHLIGHTLOG_CATEGORIES) return false;
    *mask |= 1u << v;
  }
  return *mask != 0;
}

}  // namespace

// Parses the whole text first and writes only when every check has passed, so a failure leaves out
// as it was. error must not be null.
bool writeReplayScripts(const std::string& text, const std::vector<std::string>& angleNames,
                        std::vector<std::uint8_t>* out, std::string* error) {
  // Each code entry is an opcode and its two arguments.
  struct Script {
    int category = 0;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> conditions;
    std::vector<std::array<std::int32_t, 3>> code;
  };
  std::vector<Script> scripts;
  std::stringstream in(text);
  std::string line;
  int lineNo = 0;
  // Reads lineNo by reference, so it names the line being parsed, and returns false so that
  // callers can return its result.
  auto fail = [&](const std::string& why) {
    *error = "line " + std::to_string(lineNo) + ": " + why;
    return false;
  };
  if (angleNames.size() > Pres::REPLAYSCRIPT_ANGLES) {
    *error = "more than 64 angle names";
    return false;
  }
  // The name must be shorter than its field, which leaves room for a terminating zero.
  for (const std::string& n : angleNames)
    if (n.size() >= Pres::REPLAYSCRIPT_ANGLE_NAME) {
      *error = "angle name over 63 characters: " + n;
      return false;
    }
  while (std::getline(in, line)) {
    ++lineNo;
    std::vector<std::string> w;
    if (!splitSourceWords(line, &w)) return fail("unterminated quote");
    // The "angles" lines are resolved by buildReplayScripts, which passes the names in.
    if (w.empty() || w[0] == "angles") continue;
    if (w[0] == "script") {
      std::int64_t c;
      if (w.size() != 2 || !number(w[1], &c) || c < 0 || c > 6) return fail("expected: script <category 0-6>");
      if (scripts.size() == Pres::REPLAYSCRIPT_MAX_SCRIPTS) return fail("more than 50 scripts");
      // A script is complete only when the next one begins, so its last opcode is checked here,
      // and that of the final script after the loop.
      if (!scripts.empty() && (scripts.back().code.empty() || scripts.back().code.back()[0] != 0))
        return fail("the script before does not end with \"end\"");
      scripts.push_back(Script{static_cast<int>(c), {}, {}});
      continue;
    }
    if (scripts.empty()) return fail("a script line before the first \"script\"");
    Script& s = scripts.back();
    if (w[0] == "when") {
      std::uint32_t mask;
      // "any" keeps this value, all 32 zone bits set. It is 64 bits wide so that the mask stays
      // positive and the test for negative input works.
      std::int64_t zones = 0xFFFFFFFF;
      if (w.size() != 3 || !categories(w[1], &mask) || (w[2] != "any" && !number(w[2], &zones)) || zones < 0)
        return fail("expected: when <categories> <any | zone mask>");
      if (s.conditions.size() == Pres::REPLAYSCRIPT_MAX_CONDITIONS) return fail("more than 10 conditions");
      if (!s.code.empty()) return fail("conditions come before the instructions");
      s.conditions.emplace_back(mask, static_cast<std::uint32_t>(zones));
      continue;
    }
    int op = -1;
    for (int i = 0; i <= Pres::REPLAYSCRIPT_MAX_OP; ++i)
      if (w[0] == kOps[i]) op = i;
    if (op < 0) return fail("unknown instruction " + w[0]);
    if (w.size() > 3) return fail("at most two arguments");
    std::int32_t args[2] = {0, 0};
    for (std::size_t i = 1; i < w.size(); ++i) {
      std::int64_t v = -1;
      // "cut" stores the index of the angle name. The search does not stop at a match, so of equal
      // names the last one counts.
      if (i == 1 && op == 6) {
        for (std::size_t k = 0; k < angleNames.size(); ++k)
          if (angleNames[k] == w[1]) v = static_cast<std::int64_t>(k);
        if (v < 0) return fail("no angle named \"" + w[1] + "\"");
      } else if (i == 1 && (op == 1 || op == 3 || op == 4)) {
        std::uint32_t mask;
        if (!categories(w[1], &mask)) return fail("expected categories: " + w[1]);
        v = mask;
      } else if (!number(w[i], &v)) {
        return fail("not a number: " + w[i]);
      }
      // The cast through unsigned keeps the bit pattern of masks above the signed range. Arguments
      // left out stay 0: "speed 0.5x" is stored as 8, 32768, 0.
      args[i - 1] = static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
    }
    if (s.code.size() == Pres::REPLAYSCRIPT_CODE) return fail("more than 50 instructions");
    s.code.push_back({op, args[0], args[1]});
  }
  // A source without any script passes and gives a count of 0.
  if (!scripts.empty() && (scripts.back().code.empty() || scripts.back().code.back()[0] != 0)) {
    *error = "the last script does not end with \"end\"";
    return false;
  }
  out->assign(Pres::REPLAYSCRIPT_MAGIC, Pres::REPLAYSCRIPT_MAGIC + 12);
  put32(out, static_cast<std::uint32_t>(scripts.size()));
  for (const Script& s : scripts) {
    out->push_back(static_cast<std::uint8_t>(s.category));
    out->push_back(static_cast<std::uint8_t>(s.conditions.size()));
    // Two zero bytes fill the script header up to four bytes.
    out->push_back(0);
    out->push_back(0);
    for (const auto& c : s.conditions) {
      put32(out, c.first);
      put32(out, c.second);
    }
    // The code block has a fixed size, and unused entries are zero, which reads as "end". With 50
    // entries it takes 600 bytes, so a script with two conditions takes 4 + 16 + 600 = 620.
    for (int k = 0; k < Pres::REPLAYSCRIPT_CODE; ++k)
      for (int i = 0; i < 3; ++i)
        put32(out, k < static_cast<int>(s.code.size()) ? static_cast<std::uint32_t>(s.code[k][i]) : 0u);
  }
  for (int i = 0; i < Pres::REPLAYSCRIPT_ANGLES; ++i) {
    // The zeroed buffer pads each name and terminates it; slots without a name are written as
    // zeros.
    char name[Pres::REPLAYSCRIPT_ANGLE_NAME] = {};
    if (i < static_cast<int>(angleNames.size())) std::memcpy(name, angleNames[i].data(), angleNames[i].size());
    out->insert(out->end(), name, name + sizeof name);
  }
  return true;
}

// Goes over the text twice: here only to collect angle names, then in writeReplayScripts for the
// scripts.
bool buildReplayScripts(const std::string& sourceFolder, const std::string& source, std::vector<std::uint8_t>* out,
                        std::string* error) {
  std::vector<std::uint8_t> bytes;
  const std::string path = sourceFolder + "/" + source;
  if (!readFile(path, &bytes, error)) return false;
  const std::string text(bytes.begin(), bytes.end());
  std::vector<std::string> names;
  std::stringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> w;
    // A line that cannot be split is passed over here, because the second pass reports it with its
    // line number.
    if (!splitSourceWords(line, &w) || w.size() != 2 || w[0] != "angles") continue;
    // Refuses ".." anywhere in the name, even inside a file name. The empty test must precede the
    // look at the first character.
    if (w[1].find("..") != std::string::npos || w[1].empty() || w[1][0] == '/') {
      *error = path + ": the angle source must lie below the source folder";
      return false;
    }
    std::vector<std::uint8_t> presetText;
    std::vector<CameraPresetSource> presets;
    const std::string presetPath = sourceFolder + "/" + w[1];
    if (!readFile(presetPath, &presetText, error) ||
        !parseCameraSource(std::string(presetText.begin(), presetText.end()), presetPath, &presets, error))
      return false;
    // The order of the presets sets the indices that "cut" stores.
    for (const CameraPresetSource& p : presets) names.push_back(p.name);
  }
  std::string why;
  if (!writeReplayScripts(text, names, out, &why)) {
    *error = path + ": " + why;
    return false;
  }
  return true;
}

}  // namespace tools
