// Link files from readable sources (see link_writer.h).
#include "tools/link_writer.h"

#include <cstdio>

#include "competitions/link_file.h"
#include "tools/fileutil.h"

namespace tools {

namespace {

// Decodes one UTF-8 sequence at s[i]; false when it is malformed.
bool decodeUtf8(const std::string& s, std::size_t* i, char32_t* c) {
  // Where char is signed, bytes from 0x80 up would be negative and pass the b < 0x80 test as
  // ASCII; the cast prevents that.
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b = byte(*i);
  int extra = 0;
  if (b < 0x80) {
    *c = b;
  } else if ((b & 0xE0) == 0xC0) {
    *c = b & 0x1F;
    extra = 1;
  } else if ((b & 0xF0) == 0xE0) {
    *c = b & 0x0F;
    extra = 2;
  } else if ((b & 0xF8) == 0xF0) {
    *c = b & 0x07;
    extra = 3;
  } else {
    // A continuation byte (10xxxxxx) or a byte from 0xF8 up cannot start a sequence.
    return false;
  }
  // The last byte needed sits at *i + extra, so a sequence cut off by the end of s fails here,
  // before that byte is read.
  if (*i + extra >= s.size()) return false;
  // Six more bits come from each continuation byte: E2 82 AC starts as 2, becomes 0x82 and ends as
  // 0x20AC. *i moves only on success.
  for (int k = 1; k <= extra; ++k) {
    if ((byte(*i + k) & 0xC0) != 0x80) return false;
    *c = (*c << 6) | (byte(*i + k) & 0x3F);
  }
  *i += 1 + extra;
  return true;
}

}  // namespace

// Converts line by line into text and assigns *out at the very end, so a failure leaves *out as it
// was.
bool writeLinkFile(const std::string& source, bool mark, std::vector<std::uint8_t>* out, std::string* why) {
  std::u16string text;
  if (mark) text.push_back(0xFEFF);
  std::size_t start = 0;
  int lineNumber = 0;
  while (start < source.size()) {
    std::size_t end = source.find('\n', start);
    if (end == std::string::npos) end = source.size();
    std::string line = source.substr(start, end - start);
    // Without a final LF, end is the source's size and this step ends the loop; with one, start
    // equals the size and no extra empty line is written.
    start = end + 1;
    // Note lines are counted too, so the number in an error is the line of the source, not of the
    // result.
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A '#' counts only in the first column. Empty lines are kept and become a bare CR LF.
    if (!line.empty() && line[0] == '#') continue;
    for (std::size_t i = 0; i < line.size();) {
      char32_t c = 0;
      if (!decodeUtf8(line, &i, &c) || c > 0xFFFF || c == 0) {
        *why = "line " + std::to_string(lineNumber) + ": not UTF-8 text of 16-bit characters";
        return false;
      }
      text.push_back(static_cast<char16_t>(c));
    }
    text += u"\r\n";
  }
  *out = Trelis::toBytes(text);
  return true;
}

bool dumpLinkFile(const std::vector<std::uint8_t>& bytes, std::string* text, std::string* why) {
  if (bytes.size() % 2 != 0) {
    *why = "a link file holds 16-bit units: the byte count is odd";
    return false;
  }
  const Trelis::Text units = Trelis::fromBytes(bytes.data(), bytes.size());
  const bool mark = !units.empty() && units[0] == 0xFEFF;
  std::string body;
  int lines = 0, sections = 0;
  bool lineStart = true;
  std::u16string current;
  // The index runs one past the last unit, so that a last line without a line end is still written
  // out.
  for (std::size_t i = mark ? 1 : 0; i <= units.size(); ++i) {
    const bool end = i == units.size();
    // A CR is dropped only in front of an LF; a lone one stays part of its line.
    if (!end && units[i] == u'\r' && i + 1 < units.size() && units[i + 1] == u'\n') continue;
    if (end || units[i] == u'\n') {
      // After a final LF nothing is pending, so no empty line is added: "END" CR LF gives 5 units,
      // 1 line and 1 section.
      if (end && current.empty() && lineStart) break;
      if (current == u"END") ++sections;
      body += Trelis::narrow(current) + "\n";
      current.clear();
      ++lines;
      lineStart = true;
      continue;
    }
    current.push_back(units[i]);
    lineStart = false;
  }
  *text = "link: " + std::to_string(units.size()) + " units, " + std::to_string(lines) + " lines, " +
          std::to_string(sections) + " sections" + (mark ? ", mark" : "") + "\n" + body;
  return true;
}

int linkCommand(const std::vector<std::string>& a) {
  std::string error;
  if ((a.size() == 3 || (a.size() == 4 && a[3] == "--mark")) && a[0] == "make") {
    std::vector<std::uint8_t> source, out;
    // The chain stops at the first failure, so OUT is not touched unless the conversion worked,
    // and error holds the reason of the step that failed.
    if (!readFile(a[1], &source, &error) ||
        !writeLinkFile(std::string(source.begin(), source.end()), a.size() == 4, &out, &error) ||
        !writeFile(a[2], out, &error)) {
      std::fprintf(stderr, "kova-data: %s\n", error.c_str());
      return 1;
    }
    return 0;
  }
  if (a.size() == 2 && a[0] == "dump") {
    std::vector<std::uint8_t> bytes;
    std::string text;
    if (!readFile(a[1], &bytes, &error) || !dumpLinkFile(bytes, &text, &error)) {
      std::fprintf(stderr, "kova-data: %s\n", error.c_str());
      return 1;
    }
    std::fputs(text.c_str(), stdout);
    return 0;
  }
  std::fprintf(stderr, "kova-data: expected: link make IN OUT [--mark] | link dump IN\n");
  return 2;
}

}  // namespace tools
