// The menus' input script reader (see inputscript.h).
#include "uihost/inputscript.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

// Turns a text script into a list of timed steps, stopping at the first line that does not read.
// INPUTSCRIPT_parse takes the text line by line, resolves each frame against the previous step's
// and hands the rest to readAction, or the whole line to readPadLine for the pad form. Both fill
// one step and return false on a missing, unknown or surplus word. The frame last accepted is the
// only state carried between lines, and it keeps the steps in time order.
const char* const INPUTSCRIPT_KEYS[7] = {"up", "down", "left", "right", "select", "back", "pause"};

namespace {

constexpr std::int32_t kMaxFrame = 10000000;
constexpr std::int32_t kMaxCoordinate = 4096;
constexpr std::int32_t kMaxScan = 511;
constexpr std::size_t kMaxText = 1024;
// A button's position here is the value stored in the step's a, so reordering changes what a step
// means; readPadLine passes the count 10 by hand.
const char* const kPadButtons[] = {"up", "down", "left", "right", "x", "t", "o", "s", "start", "select"};

// A whole decimal number within [low, high].
bool number(const std::string& word, std::int32_t low, std::int32_t high, std::int32_t* out) {
  if (word.empty() || word.size() > 12) return false;
  char* end = nullptr;
  // strtol reports overflow through errno and never clears it, so an older error would otherwise
  // reject a good number.
  errno = 0;
  const long value = std::strtol(word.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || value < low || value > high) return false;
  *out = static_cast<std::int32_t>(value);
  return true;
}

int indexOf(const std::string& word, const char* const* names, int count) {
  for (int i = 0; i < count; ++i)
    if (word == names[i]) return i;
  return -1;
}

bool readAction(std::istringstream& in, InputScriptStep* step) {
  std::string action;
  if (!(in >> action)) return true;  // the frame alone waits
  std::string x, y, extra;
  if (action == "key") {
    step->kind = InputScriptStep::Key;
    step->a = (in >> x) ? indexOf(x, INPUTSCRIPT_KEYS, 7) : -1;
    if (step->a < 0) return false;
  } else if (action == "scan") {
    step->kind = InputScriptStep::Scan;
    if (!(in >> x) || !number(x, 0, kMaxScan, &step->a)) return false;
  } else if (action == "move") {
    step->kind = InputScriptStep::Move;
    if (!(in >> x >> y) || !number(x, -kMaxCoordinate, kMaxCoordinate, &step->a) ||
        !number(y, -kMaxCoordinate, kMaxCoordinate, &step->b))
      return false;
  } else if (action == "click") {
    step->kind = InputScriptStep::Click;
  } else if (action == "wait") {
    step->kind = InputScriptStep::WaitPage;
    if (!(in >> x) || x != "page" || !(in >> step->text)) return false;
    // The movies named, split at "|"; none of them may be empty.
    for (std::size_t from = 0;;) {
      // Each pass takes the piece up to the next bar: "A|B" gives A, then B. A leading, trailing
      // or doubled bar leaves an empty piece and fails the line.
      const std::size_t bar = step->text.find('|', from);
      const std::string page = step->text.substr(from, bar == std::string::npos ? std::string::npos : bar - from);
      if (page.empty()) return false;
      step->pages.push_back(page);
      if (bar == std::string::npos) break;
      from = bar + 1;
    }
  } else if (action == "shot") {
    step->kind = InputScriptStep::Shot;
    if (!(in >> step->text)) return false;
  } else if (action == "type") {
    // The rest of the line, from its first character that is not a blank.
    step->kind = InputScriptStep::Type;
    std::getline(in >> std::ws, step->text);
    if (step->text.empty()) return false;
  } else {
    return false;
  }
  // Surplus words fail the line. After "type" the stream is already at its end, so its text may
  // hold blanks.
  return step->text.size() <= kMaxText && !(in >> extra);
}

// "<frame>:pad BUTTON".
bool readPadLine(const std::string& line, InputScriptStep* step) {
  const std::size_t colon = line.find(':');
  if (colon == std::string::npos) return false;
  std::istringstream in(line.substr(colon + 1));
  std::string word, button, extra;
  if (!number(line.substr(0, colon), 0, kMaxFrame, &step->frame) || !(in >> word >> button) || word != "pad" ||
      (in >> extra))
    return false;
  step->kind = InputScriptStep::Pad;
  // For example "120:pad x" gives frame 120 and a = 4.
  step->a = indexOf(button, kPadButtons, 10);
  return step->a >= 0;
}

}  // namespace

bool INPUTSCRIPT_parse(const std::string& text, std::vector<InputScriptStep>* steps, std::string* why) {
  std::istringstream lines(text);
  std::string line;
  std::int32_t previous = 0;
  for (int lineNumber = 1; std::getline(lines, line); ++lineNumber) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    InputScriptStep step;
    bool ok = false;
    if (line.find(':') != std::string::npos && line.find("pad") != std::string::npos) {
      ok = readPadLine(line.substr(start), &step) && step.frame >= previous;
    } else {
      std::istringstream in(line);
      std::string frame;
      in >> frame;
      std::int32_t n = 0;
      if (frame[0] == '+') {
        // Both terms are at most kMaxFrame, so the sum fits 32 bits. After frame 100, "+20" gives
        // 120, and an absolute "110" following it is refused.
        ok = number(frame.substr(1), 0, kMaxFrame, &n) && previous + n <= kMaxFrame;
        step.frame = previous + n;
      } else {
        ok = number(frame, 0, kMaxFrame, &n) && n >= previous;
        step.frame = n;
      }
      ok = ok && readAction(in, &step);
    }
    if (!ok) {
      // The number counts blank and comment lines too, so it matches the script as an editor shows
      // it.
      if (why) *why = "input script line " + std::to_string(lineNumber) + " does not read: " + line;
      return false;
    }
    previous = step.frame;
    steps->push_back(std::move(step));
  }
  return true;
}
