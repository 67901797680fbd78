/*
 * Turns the readable HUD source into a binary tree in two passes. The first reads the lines into
 * elements whose primitives are already encoded as fixed-size blocks. The second lays out 16-byte
 * records, then appends the data they point to. The output is not touched until the whole source
 * has been accepted, so a bad line leaves it as it was and sets only the error.
 */
#include "tools/hud_writer.h"

#include <cstring>
#include <sstream>

#include "tools/byte_out.h"

namespace tools {
namespace {

// The last field written, a text's colour, ends at byte 120; bytes that are not set stay zero.
constexpr int kPrimitiveBytes = 124;
constexpr std::uint32_t kOffset = 2;  // the children or data field is relative to its record

struct Element {
  std::string name;
  float x = 0, y = 0;
  std::vector<std::vector<std::uint8_t>> primitives;
};

// stoul throws on a word without digits or on overflow, and the catch turns that into false. The
// explicit limit matters where unsigned long has 64 bits. The output is written only on success.
bool parseColour(const std::string& word, std::uint32_t* out) {
  try {
    std::size_t used = 0;
    const unsigned long v = std::stoul(word, &used, 16);
    if (used != word.size() || v > 0xFFFFFFFFul) return false;
    *out = static_cast<std::uint32_t>(v);
    return true;
  } catch (...) {
    return false;
  }
}

// The last word is the distance from this record's own start, not a file position: a record at 16
// whose target is 112 stores 96.
void record(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t id, std::uint32_t flags, std::uint32_t word,
            std::size_t target) {
  patch32(b, at, id);
  patch32(b, at + 4, flags);
  patch32(b, at + 8, word);
  patch32(b, at + 12, static_cast<std::uint32_t>(target - at));
}

}  // namespace

bool writeHudLayout(const std::string& text, std::vector<std::uint8_t>* out, std::string* error) {
  std::vector<Element> elements;
  std::istringstream in(text);
  std::string line;
  int number = 0;
  bool open = false;
  const auto fail = [&](const std::string& why) {
    *error = "line " + std::to_string(number) + ": " + why;
    return false;
  };
  while (std::getline(in, line)) {
    ++number;
    // Comments are cut before the words are split; blank lines are skipped but still counted for
    // messages.
    if (const std::size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::string keyword;
    if (!(words >> keyword)) continue;
    if (keyword == "element") {
      if (open) return fail("\"end\" missing before a new element");
      Element e;
      if (!(words >> e.name >> e.x >> e.y) || e.name.size() > 63) return fail("element <name> <x> <y> expected");
      elements.push_back(e);
      open = true;
    } else if (keyword == "end") {
      if (!open) return fail("\"end\" without an element");
      open = false;
    } else if (keyword == "quad" || keyword == "text") {
      if (!open) return fail("a primitive outside an element");
      if (elements.back().primitives.size() >= 32) return fail("more than 32 primitives in an element");
      std::vector<std::uint8_t> p(kPrimitiveBytes, 0);
      std::int32_t kind = 0;
      // A text names no cell, so this default passes the four-character check and is what its
      // block stores.
      std::string cell = "none", colour;
      float x, y, w, h;
      std::int32_t font = 0;
      const bool quad = keyword == "quad";
      // The two forms differ in order: a quad has its cell after the kind, a text its font after
      // the size.
      if (quad ? !(words >> kind >> cell >> x >> y >> w >> h >> colour) : !(words >> kind >> x >> y >> w >> h >> font >> colour))
        return fail(keyword + ": too few values");
      std::uint32_t rgba;
      if (!parseColour(colour, &rgba)) return fail("colour \"" + colour + "\" is not a hexadecimal RRGGBBAA");
      if (cell.size() != 4) return fail("cell \"" + cell + "\" is not four characters");
      if (!quad && (font < 0 || font > 1)) return fail("font " + std::to_string(font) + " is not 0 or 1");
      patchF(p, 0, x);
      patchF(p, 4, y);
      patchF(p, 8, w);
      patchF(p, 12, h);
      for (int i = 0; i < 4; ++i) patchF(p, 16 + 4 * i, 1.0f);
      std::uint32_t flags = 0;
      for (std::string option; words >> option;) {
        if (option == "mirror") flags |= 1;
        else if (option == "fillend") flags |= 4;
        else return fail("unknown option \"" + option + "\"");
      }
      if (quad) {
        for (int i = 0; i < 4; ++i) patch32(p, 32 + 4 * i, rgba);
      } else {
        // A text leaves its corner colours white and carries its own colour as four floats further
        // on.
        for (int i = 0; i < 4; ++i) patch32(p, 32 + 4 * i, 0xFFFFFFFFu);
        patchF(p, 96, 1.0f);  // a text field: the game gives it its point size
        patch32(p, 100, static_cast<std::uint32_t>(font));
        // Red is the top byte, so i = 0 shifts by 24: 0xFF8000FF becomes 1, 0.502, 0 and 1.
        for (int i = 0; i < 4; ++i) patchF(p, 104 + 4 * i, static_cast<float>((rgba >> (24 - 8 * i)) & 0xFF) / 255.0f);
      }
      // Copied as characters, so the name reads in order in the file whatever the byte order of
      // numbers.
      std::memcpy(&p[48], cell.data(), 4);
      patch32(p, 56, flags);
      patch32(p, 64, static_cast<std::uint32_t>(kind));
      elements.back().primitives.push_back(std::move(p));
    } else {
      return fail("unknown keyword \"" + keyword + "\"");
    }
  }
  if (open) return fail("\"end\" missing at the end");
  // Records: the root, the element nodes, then each element's entries; the
  // data (names, anchors, primitives) after all records.
  std::size_t records = 1 + elements.size();
  // Beside its node an element needs a name, an anchor and one record per primitive: a single
  // element with 3 primitives makes 7 records, 112 bytes.
  for (const Element& e : elements) records += 2 + e.primitives.size();
  std::vector<std::uint8_t>& b = *out;
  // All records are reserved first and filled in by offset, so the buffer may move as data is
  // appended.
  b.assign(records * 16, 0);
  // The root keeps its child count above the low five flag bits: two elements give 2 << 5 | 2 =
  // 66. The nodes below keep theirs in the third word.
  record(b, 0, 0x48554420u /* "HUD " */, static_cast<std::uint32_t>(elements.size()) << 5 | kOffset, 0, 16);
  std::size_t entry = 16 * (1 + elements.size());
  for (std::size_t i = 0; i < elements.size(); ++i) {
    const Element& e = elements[i];
    const std::size_t node = 16 * (1 + i);
    const auto entries = static_cast<std::uint32_t>(2 + e.primitives.size());
    record(b, node, 0x47522020u, kOffset, entries, entry);
    // Padding comes before the record is filled in, so the data starts on a multiple of 4; the
    // stored length leaves padding out. The record must be written before the insert, while the
    // buffer's size is still the data's start.
    const auto addData = [&](std::uint32_t id, const std::uint8_t* data, std::size_t n) {
      while (b.size() % 4) b.push_back(0);
      record(b, entry, id, kOffset, static_cast<std::uint32_t>(n), b.size());
      b.insert(b.end(), data, data + n);
      entry += 16;
    };
    addData(0x4E616D65u, reinterpret_cast<const std::uint8_t*>(e.name.c_str()), e.name.size() + 1);
    std::vector<std::uint8_t> tran;
    putF(tran, e.x);
    putF(tran, e.y);
    addData(0x5452414Eu, tran.data(), tran.size());
    // The primitive's index goes into the low bits of its id, so the third gets 0x50520002.
    for (std::size_t n = 0; n < e.primitives.size(); ++n)
      addData(0x50520000u + static_cast<std::uint32_t>(n), e.primitives[n].data(), e.primitives[n].size());
  }
  while (b.size() % 4) b.push_back(0);
  return true;
}

}  // namespace tools
