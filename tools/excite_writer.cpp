/*
 * Turns the readable envelope lines into a flat run of 8-byte records, one for each line that
 * holds words. A line is cut at its comment, split into words and checked in full before its first
 * byte is appended, so a refused line adds nothing. The first error ends the call with the line's
 * number in the message, and out then still holds the records before it.
 */
#include "tools/excite_writer.h"

#include <cmath>
#include <sstream>

namespace tools {

bool writeExciteTable(const std::string& text, std::vector<std::uint8_t>* out, std::string* error) {
  out->clear();
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  auto fail = [&](const std::string& why) {
    *error = "line " + std::to_string(number) + ": " + why;
    return false;
  };
  while (std::getline(lines, line)) {
    ++number;
    const std::size_t hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    if (w.empty()) continue;
    // The seventh word must be exactly "seconds"; other text there is refused instead of being
    // ignored.
    if (w.size() != 6 && !(w.size() == 7 && w[6] == "seconds"))
      return fail("expected: <event id> <level> <duration> <rise> <fall> <add|mul> [seconds]");
    int values[5] = {};
    double level = 0.0;
    try {
      std::size_t used = 0;
      level = std::stod(w[1], &used);
      // stod and stoi stop at the first character they can't use, so "12x" would pass as 12
      // without this length check.
      if (used != w[1].size()) return fail("bad level " + w[1]);
      for (int i : {0, 2, 3, 4}) {
        values[i] = std::stoi(w[i], &used);
        if (used != w[i].size()) return fail("bad number " + w[i]);
      }
    } catch (const std::exception&) {
      return fail("bad number");
    }
    if (values[0] < 0 || values[0] > 174) return fail("event id outside 0-174");
    if (level < 0.0 || level > 2.55) return fail("level outside 0.00-2.55");
    for (int i : {2, 3, 4})
      if (values[i] < 0 || values[i] > 255) return fail("duration, rise and fall are 0-255");
    if (values[3] + values[4] > values[2]) return fail("rise and fall are longer than the duration");
    if (w[5] != "add" && w[5] != "mul") return fail("expected add or mul, not " + w[5]);
    out->push_back(static_cast<std::uint8_t>(values[0]));
    // Rounded, not cut: 1.15 * 100.0 comes out just below 115 as a double, and a plain cast would
    // store 114.
    out->push_back(static_cast<std::uint8_t>(std::lround(level * 100.0)));
    out->push_back(static_cast<std::uint8_t>(values[2]));
    out->push_back(static_cast<std::uint8_t>(values[3]));
    out->push_back(static_cast<std::uint8_t>(values[4]));
    out->push_back(w[5] == "add" ? 1 : 0);
    out->push_back(w.size() == 7 ? 1 : 0);
    out->push_back(0);
  }
  if (out->size() / 8 > 50) {
    number = 0;
    return fail("more than 50 envelopes");
  }
  return true;
}

}  // namespace tools
