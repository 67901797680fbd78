/*
 * Checks the UTF-16 string functions, the string-table reader and the small narrow-string and byte
 * helpers. Most tests walk a table of inputs and expected results and print the input when a case
 * fails. For the string tables, TableWriter builds a binary image in memory and lookup() reads
 * texts back out of it. The writer relies on BYTES_writeLE, so a fault in the byte helpers can
 * also show up as failing table tests.
 */
#include "platform/wstr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using U16 = std::u16string;

// Formats into a local buffer and also checks that the returned count equals the text's length, so
// each conversion case covers both. Output has to fit in 512 units including the terminator.
template <class... Args>
U16 sprint(const char16_t* format, Args... args) {
  char16_t buf[512];
  int n = WSTR_sprintf(buf, format, args...);
  EXPECT_EQ(n, WSTR_len(buf)) << "returned count for format";
  return U16(buf);
}

// Used for failure messages only; units outside ASCII become '?'.
std::string narrow(const U16& s) {
  std::string r;
  for (char16_t c : s) r += c < 0x80 ? static_cast<char>(c) : '?';
  return r;
}

}  // namespace

TEST(Wstr, CompareIsUnsignedAndStopsAtFirstDifference) {
  struct Case {
    U16 a, b;
    int n;  // for ncmp
    // Expected sign of the full comparison, then of the one limited to n units.
    int sign, nsign;
  };
  // "abc" and "abd" differ at the third unit, so a limit of 2 makes them equal. "ab" sorts before
  // "abc" because its terminator is compared with 'c'.
  const Case cases[] = {
      {u"abc", u"abc", 10, 0, 0},
      {u"abc", u"abd", 2, -1, 0},
      {u"ab", u"abc", 3, -1, -1},
      {u"\xFFFF", u"A", 1, 1, 1},  // 0xFFFF sorts above ASCII
      {u"", u"", 0, 0, 0},
      {u"x", u"y", 0, -1, 0},
  };
  // Reduces results to -1, 0 or 1, so the table pins down the sign and not the magnitude.
  auto sgn = [](int v) { return (v > 0) - (v < 0); };
  for (const auto& c : cases) {
    EXPECT_EQ(sgn(WSTR_cmp(c.a.c_str(), c.b.c_str())), c.sign) << narrow(c.a) << " vs " << narrow(c.b);
    EXPECT_EQ(sgn(WSTR_ncmp(c.a.c_str(), c.b.c_str(), c.n)), c.nsign) << narrow(c.a) << " n=" << c.n;
  }
  EXPECT_EQ(WSTR_cmp(u"b", u"a"), 1);
  EXPECT_EQ(WSTR_len(u"h\x20ACllo"), 5);
}

TEST(Wstr, Copies) {
  char16_t dst[8];
  EXPECT_EQ(WSTR_copy(dst, u"hello"), 5);
  EXPECT_EQ(U16(dst), u"hello");

  // copyN: a source that fills all n units returns dst + n and adds no terminator.
  std::fill(std::begin(dst), std::end(dst), u'#');
  EXPECT_EQ(WSTR_copyN(dst, u"abcdef", 4), dst + 4);
  // Reading five units shows that the one after the copy still holds the filler.
  EXPECT_EQ(U16(dst, 5), u"abcd#");
  // A shorter source zero-fills the rest and gives null.
  std::fill(std::begin(dst), std::end(dst), u'#');
  EXPECT_EQ(WSTR_copyN(dst, u"ab", 5), nullptr);
  // Both sides need explicit lengths, since a string built from a bare pointer would stop at the
  // first zero.
  EXPECT_EQ(U16(dst, 6), U16(u"ab\0\0\0#", 6));

  // ncopy always terminates and reports where it stopped in the source.
  const char16_t* src = u"abcdef";
  std::fill(std::begin(dst), std::end(dst), u'#');
  // The limit excludes the terminator, so the destination needs n + 1 units. With n = 7 the copy
  // ends at the source's own terminator, hence src + 6.
  EXPECT_EQ(WSTR_ncopy(dst, src, 3), src + 3);
  EXPECT_EQ(U16(dst), u"abc");
  EXPECT_EQ(WSTR_ncopy(dst, src, 7), src + 6);
  EXPECT_EQ(U16(dst), u"abcdef");
  // With no room for text only the terminator is written, and the returned pointer has not moved.
  for (int n : {0, -5}) {
    dst[0] = u'#';
    EXPECT_EQ(WSTR_ncopy(dst, src, n), src);
    EXPECT_EQ(dst[0], 0);
  }
}

TEST(Wstr, Search) {
  struct Case {
    U16 text, pattern;
    int index;
  };
  const Case cases[] = {
      {u"hello world", u"world", 6},
      {u"aaab", u"aab", 1},  // a partial match must not skip the real one
      {u"abc", u"", 0},
      {u"abc", u"abcd", WSTR_NOT_FOUND},
      {u"abc", u"x", WSTR_NOT_FOUND},
      {u"", u"a", WSTR_NOT_FOUND},
      {u"a\x20AC", u"\x20AC", 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(WSTR_find(c.text.c_str(), c.pattern.c_str()), c.index) << narrow(c.text) << " / " << narrow(c.pattern);
  // The not-found value is 0xFFFF and not -1, so a check for a negative index would miss it.
  EXPECT_EQ(WSTR_find(u"abc", u"zz"), 0xFFFF);
  EXPECT_EQ(WSTR_indexOfChar(u"abcb", u'b'), 1);
  EXPECT_EQ(WSTR_indexOfChar(u"abc", u'z'), 0xFFFF);
}

TEST(Wstr, WideningAndNarrowing) {
  char16_t dst[16];
  EXPECT_EQ(WSTR_fromAscii(dst, "caf\xE9"), 4);
  EXPECT_EQ(U16(dst), u"caf\x00E9");  // bytes widen unsigned, no sign extension
  // The source comes first here, unlike in WSTR_fromAscii. The result is terminated after the
  // three characters.
  EXPECT_EQ(WSTR_widenN("abcdef", dst, 3), 3);
  EXPECT_EQ(U16(dst), u"abc");

  char out[16];
  // Narrowing keeps the low byte of each unit: 0x20AC becomes 0xAC. The limit of 4 counts
  // characters and leaves out the terminator.
  EXPECT_STREQ(WSTR_toNarrowN(u"a\x20AC\x00E9xyz", out, 4), "a\xAC\xE9x");
  EXPECT_STREQ(WSTR_toNarrow(u"plain"), "plain");

  // Eight temporary results stay alive at once; the ninth reuses the first.
  const char16_t* temps[9];
  for (int i = 0; i < 9; ++i) {
    std::string s(1, static_cast<char>('a' + i));
    // The source string dies at the end of each pass, so the result must be a copy of its own.
    temps[i] = WSTR_fromAsciiTemp(s.c_str());
  }
  // Starts at 1 because the ninth call has already overwritten slot 0 with 'i'.
  for (int i = 1; i < 8; ++i) EXPECT_EQ(temps[i][0], u'a' + i);
  EXPECT_EQ(temps[8], temps[0]);
  EXPECT_EQ(U16(temps[0]), u"i");

  // The static buffers keep at most 255 characters.
  std::string longText(400, 'q');
  EXPECT_EQ(WSTR_len(WSTR_fromAsciiTemp(longText.c_str())), 255);
  U16 longWide(400, u'q');
  EXPECT_EQ(std::string(WSTR_toNarrow(longWide.c_str())).size(), 255u);
}

TEST(Wstr, Substitute) {
  struct Case {
    U16 templ;
    const char16_t* first;
    const char16_t* second;
    U16 expect;
  };
  // Only %1 and %2 are replaced, as often as they occur; other percent signs are copied as they
  // stand. A null argument leaves its marker in the text. There is no %% escape: in "%%1" the
  // first sign is plain text and "%1" is replaced.
  const Case cases[] = {
      {u"%1 beat %2", u"Reds", u"Blues", u"Reds beat Blues"},
      {u"%2%1%2", u"a", u"b", u"bab"},
      {u"100%3 %x %", u"a", u"b", u"100%3 %x %"},
      {u"%1 and %2", u"x", nullptr, u"x and %2"},
      {u"%%1", u"y", u"z", u"%y"},
  };
  for (const auto& c : cases) {
    char16_t out[64];
    int n = WSTR_substitute(out, c.templ.c_str(), c.first, c.second);
    EXPECT_EQ(U16(out), c.expect) << narrow(c.templ);
    EXPECT_EQ(n, static_cast<int>(c.expect.size()));
  }
  char16_t out[64];
  WSTR_substitute1(out, u"Hi %1%2", u"Jo");
  EXPECT_EQ(U16(out), u"Hi Jo%2");
}

TEST(Wstr, SprintfConversions) {
  int value = 0;
  // The calls run while this array is being initialised, so value is already set when it is
  // checked below. Zero padding goes between sign and digits (-42 in %05d gives -0042), and a
  // negative * width means left alignment. %s takes wide text and %S narrow text. An unknown
  // conversion loses its percent sign but keeps its letter, and a lone percent at the end is
  // dropped.
  const struct {
    U16 got, expect;
  } cases[] = {
      {sprint(u"%d", 42), u"42"},
      {sprint(u"%i", -7), u"-7"},
      {sprint(u"%d", -2147483647 - 1), u"-2147483648"},
      {sprint(u"%5d|%-5d|%05d", 42, 42, -42), u"   42|42   |-0042"},
      {sprint(u"%+d %+d % d % d", 3, -3, 3, -3), u"+3 -3  3 -3"},
      {sprint(u"%*d|%-*d", 4, 7, 3, 7), u"   7|7  "},
      {sprint(u"%*d", -4, 7), u"7   "},
      {sprint(u"%u", 4294967295u), u"4294967295"},
      {sprint(u"%o %#o", 8u, 8u), u"10 010"},
      {sprint(u"%x %X %#x", 0xBEEFu, 0xBEEFu, 255u), u"beef BEEF 0xff"},
      {sprint(u"%#06x", 255u), u"0x00ff"},
      {sprint(u"%p", reinterpret_cast<void*>(0x1234)), u"00001234"},
      {sprint(u"%P", reinterpret_cast<void*>(0xABCDEF)), u"00ABCDEF"},
      {sprint(u"%c%c", u'A', 0x20AC), u"A\x20AC"},
      {sprint(u"%C", static_cast<int>(static_cast<unsigned char>('\xE9'))), u"\x00E9"},
      {sprint(u"[%s] [%6s] [%-6s]", u"ab", u"ab", u"ab"), u"[ab] [    ab] [ab    ]"},
      {sprint(u"[%S] [%4S]", "caf\xE9", "x"), u"[caf\x00E9] [   x]"},
      {sprint(u"%s %S", static_cast<const char16_t*>(nullptr), static_cast<const char*>(nullptr)), u"(null) (null)"},
      {sprint(u"%f", 1.5), u"1.500000"},
      {sprint(u"%.2f|%8.3f|%-8.1f|%08.2f", 3.14159, -2.5, 2.0, -1.25), u"3.14|  -2.500|2.0     |-0001.25"},
      {sprint(u"%.*f %.0f %+.1f", 1, 0.25, 2.5, 1.0), u"0.2 2 +1.0"},
      {sprint(u"ab%ncd", &value), u"abcd"},
      {sprint(u"100%% %y %"), u"100% y "},
      {sprint(u"%ld", 5), u"ld"},  // no length modifiers: "l" is copied and "d" is plain text
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expect) << narrow(c.expect);
  // %n stores the number of units written so far, here the two of "ab", and prints nothing.
  EXPECT_EQ(value, 2);
}

TEST(Wstr, EscapedForms) {
  struct Case {
    std::string escaped;
    U16 wide;
  };
  // An escape is a backslash, "x" and exactly four lower-case hex digits; anything else is copied
  // unchanged. In the case with two backslashes the first is plain text, because no "x" follows
  // it, and the second starts the escape for 'A'. Other bytes widen unsigned.
  const Case decode[] = {
      {"\\x00e9", u"\x00E9"},
      {"Jos\\x00e9 \\x20ac", u"Jos\x00E9 \x20AC"},
      {"\\x00E9", u"\\x00E9"},   // upper-case digits are not an escape
      {"\\x12", u"\\x12"},       // too short at the end of the text
      {"\\x12g4", u"\\x12g4"},
      {"a\\\\x0041", u"a\\A"},
      {"\xE9", u"\x00E9"},
  };
  for (const auto& c : decode) {
    char16_t out[64];
    int n = WSTR_fromEscaped(out, c.escaped.c_str());
    EXPECT_EQ(U16(out), c.wide) << c.escaped;
    EXPECT_EQ(n, static_cast<int>(c.wide.size()));
  }

  struct EncodeCase {
    U16 wide;
    std::string escaped;
  };
  // Units that fit in a byte are written as that byte, so 0x00E9 stays one character, while larger
  // ones become escapes. A backslash is escaped only when "x" follows it.
  const EncodeCase encode[] = {
      {u"Jos\x00E9", "Jos\xE9"},
      {u"\x20AC\xFFFF", "\\x20ac\\xffff"},
      {u"a\\x", "a\\x005cx"},  // a backslash before "x" is escaped so it reads back as itself
      {u"a\\b", "a\\b"},
  };
  for (const auto& c : encode) {
    char out[64];
    int n = WSTR_hexEscape(out, c.wide.c_str());
    EXPECT_EQ(std::string(out), c.escaped) << narrow(c.wide);
    EXPECT_EQ(n, static_cast<int>(c.escaped.size()));
    char16_t back[64];
    WSTR_fromEscaped(back, out);
    EXPECT_EQ(U16(back), c.wide) << "round trip of " << c.escaped;
  }
}

namespace {

// Writes compiled string tables for the tests: one id list and the given
// language blocks, each a list of texts.
struct TableWriter {
  // The image starts with a 16-byte header: id list offset at 4, flags at 8, block count at 12 and
  // current block at 14, followed by one 32-bit offset per block. The id list has its count at 8
  // and pairs of id and string index from 16. A block has its string count at 12 and text offsets
  // from 16.
  std::vector<std::uint8_t> bytes;

  void u16(std::size_t at, std::uint32_t v) { BYTES_writeLE(&bytes[at], v, 2); }
  void u32(std::size_t at, std::uint32_t v) { BYTES_writeLE(&bytes[at], v, 4); }
  // Appends n zero bytes and returns their offset. Callers keep offsets and not pointers because
  // resizing may move the buffer. The zeros also serve as text terminators and as fields left
  // unset.
  std::size_t grow(std::size_t n) {
    std::size_t at = bytes.size();
    bytes.resize(at + n, 0);
    return at;
  }

  // Writes the ids in the order given, so a sorted table needs them ascending. With three ids and
  // two blocks the list starts at 16 + 8 = 24 and the first block at 24 + 16 + 12 = 52.
  TableWriter(bool sorted, const std::vector<std::pair<int, int>>& ids, const std::vector<std::vector<U16>>& blocks) {
    grow(16 + 4 * blocks.size());
    u32(8, sorted ? STRTAB_SORTED_IDS : 0);
    u16(12, static_cast<std::uint32_t>(blocks.size()));
    u16(14, 0);
    std::size_t list = grow(16 + 4 * ids.size());
    u32(4, static_cast<std::uint32_t>(list));
    u32(list + 8, static_cast<std::uint32_t>(ids.size()));
    for (std::size_t i = 0; i < ids.size(); ++i) {
      u16(list + 16 + 4 * i, static_cast<std::uint32_t>(ids[i].first));
      u16(list + 18 + 4 * i, static_cast<std::uint32_t>(ids[i].second));
    }
    for (std::size_t b = 0; b < blocks.size(); ++b) {
      std::size_t block = grow(16 + 4 * blocks[b].size());
      u32(16 + 4 * b, static_cast<std::uint32_t>(block));
      u32(block + 12, static_cast<std::uint32_t>(blocks[b].size()));
      for (std::size_t s = 0; s < blocks[b].size(); ++s) {
        std::size_t text = grow(2 * (blocks[b][s].size() + 1));
        // Text offsets count from the start of their block, whereas block and list offsets count
        // from the start of the table.
        u32(block + 16 + 4 * s, static_cast<std::uint32_t>(text - block));
        for (std::size_t k = 0; k < blocks[b][s].size(); ++k) u16(text + 2 * k, blocks[b][s][k]);
      }
    }
  }
};

// Turns a null result into a visible marker, since a string must not be built from a null pointer.
U16 lookup(const std::vector<std::uint8_t>& t, int id) {
  const char16_t* s = STRTAB_lookup(t.data(), t.size(), id);
  return s ? U16(s) : U16(u"<null>");
}

}  // namespace

TEST(Strtab, SortedAndDirectLookup) {
  // The string indexes deliberately run in a different order from the ids, so using an id's
  // position as the index would give the wrong text.
  TableWriter sorted(true, {{3, 1}, {10, 0}, {700, 2}}, {{u"ten", u"three", u"seven hundred"}, {u"zehn", u"drei", u"x"}});
  EXPECT_EQ(lookup(sorted.bytes, 10), u"ten");
  EXPECT_EQ(lookup(sorted.bytes, 3), u"three");
  EXPECT_EQ(lookup(sorted.bytes, 700), u"seven hundred");
  // 0x10003 has 3 in its low 16 bits and must not match id 3. The others fall before, between and
  // after the stored ids.
  for (int absent : {0, 4, 11, 699, 701, 0xFFFF, -1, 0x10003})
    EXPECT_EQ(STRTAB_lookup(sorted.bytes.data(), sorted.bytes.size(), absent), nullptr) << absent;

  // Switching the language block; a fallback leaves the table untouched.
  int fallback = 0;
  EXPECT_EQ(STRTAB_setLanguage(sorted.bytes.data(), sorted.bytes.size(), &fallback, 1), &fallback);
  EXPECT_EQ(lookup(sorted.bytes, 3), u"three");
  // Without a fallback the switch is made in the table's own bytes, and the table itself is
  // returned.
  EXPECT_EQ(STRTAB_setLanguage(sorted.bytes.data(), sorted.bytes.size(), nullptr, 1), sorted.bytes.data());
  EXPECT_EQ(lookup(sorted.bytes, 3), u"drei");
  // A block number past the end is not ignored: lookups now fail instead of staying with the
  // previous language.
  STRTAB_setLanguage(sorted.bytes.data(), sorted.bytes.size(), nullptr, 2);  // no such block
  EXPECT_EQ(lookup(sorted.bytes, 3), u"<null>");

  TableWriter direct(false, {{3, 1}}, {{u"a", u"b"}});
  EXPECT_EQ(lookup(direct.bytes, 0), u"a");
  EXPECT_EQ(lookup(direct.bytes, 1), u"b");
  // Without the sorted flag the id is itself the string index. The list would map 3 to "b", but
  // index 3 is past the two strings.
  EXPECT_EQ(lookup(direct.bytes, 3), u"<null>");  // the id list is not used
  EXPECT_EQ(lookup(direct.bytes, 2), u"<null>");
  EXPECT_EQ(lookup(direct.bytes, -1), u"<null>");
}

TEST(Strtab, HostileTablesGiveNull) {
  TableWriter good(true, {{1, 0}, {2, 1}}, {{u"one", u"two"}});
  // Every truncation gives either null or a text that ends inside the prefix.
  for (std::size_t n = 0; n <= good.bytes.size(); ++n) {
    // Each prefix gets a vector of exactly n bytes, including the empty one.
    std::vector<std::uint8_t> cut(good.bytes.begin(), good.bytes.begin() + static_cast<std::ptrdiff_t>(n));
    for (int id : {1, 2}) {
      const char16_t* s = STRTAB_lookup(cut.data(), cut.size(), id);
      if (s) {
        // The extra 1 counts the terminator, which must also lie inside the prefix.
        auto end = reinterpret_cast<const std::uint8_t*>(s + WSTR_len(s) + 1);
        EXPECT_LE(end, cut.data() + cut.size()) << n;
      }
    }
  }
  EXPECT_EQ(lookup(good.bytes, 2), u"two");

  // Changes a single field in a copy of the good table, so each case fails for one reason; width
  // is in bytes.
  auto patched = [&](std::size_t at, std::uint32_t v, int width) {
    std::vector<std::uint8_t> t = good.bytes;
    BYTES_writeLE(&t[at], v, width);
    return t;
  };
  std::size_t list = BYTES_readLE(&good.bytes[4], 4);
  std::size_t block = BYTES_readLE(&good.bytes[16], 4);
  // The lookups below use id 2, which maps to string 1, so the patches to entries hit the second
  // one (the + 4). Some values would wrap in 32-bit arithmetic: 0x40000000 ids of 4 bytes come to
  // 0x100000000, which truncates to 0.
  const struct {
    const char* what;
    std::vector<std::uint8_t> table;
  } cases[] = {
      {"id list beyond the end", patched(4, 0xFFFFFFF0u, 4)},
      {"id count too large", patched(list + 8, 0x40000000u, 4)},
      {"string index past the count", patched(list + 18 + 4, 5, 2)},
      {"block offset beyond the end", patched(16, 0xFFFFFFFFu, 4)},
      {"string count larger than the table", patched(block + 12, 0x7FFFFFFFu, 4)},
      {"text offset beyond the end", patched(block + 16 + 4, 0xFFFFFF00u, 4)},
      {"text on an odd byte", patched(block + 16 + 4, BYTES_readLE(&good.bytes[block + 20], 4) + 1, 4)},
      {"current block past the count", patched(14, 1, 2)},
  };
  for (const auto& c : cases) EXPECT_EQ(STRTAB_lookup(c.table.data(), c.table.size(), 2), nullptr) << c.what;

  // A text whose terminator would lie past the end.
  std::vector<std::uint8_t> open = good.bytes;
  // The image ends with the terminator of "two", so dropping two bytes removes just that.
  open.resize(open.size() - 2);
  EXPECT_EQ(STRTAB_lookup(open.data(), open.size(), 2), nullptr);
  EXPECT_EQ(STRTAB_lookup(nullptr, 100, 1), nullptr);
  // 15 bytes is one short of the fixed header.
  EXPECT_EQ(STRTAB_setLanguage(good.bytes.data(), 15, nullptr, 0), nullptr);
}

TEST(Str, FromUnsignedAndPathTail) {
  struct Case {
    std::uint32_t value;
    int base;
    const char* text;
  };
  // Base 10 treats the value as signed, so 0xFFFFFFFF gives "-1", while the other bases shown
  // treat it as unsigned. Bases outside 2 to 36 give an empty string.
  const Case cases[] = {
      {0, 10, "0"},           {123, 10, "123"},       {0xFFFFFFFFu, 10, "-1"},
      {0x80000000u, 10, "-2147483648"},               {0xFFFFFFFFu, 16, "ffffffff"},
      {5, 2, "101"},          {35, 36, "z"},          {0x80000000u, 2, "10000000000000000000000000000000"},
      {7, 1, ""},             {7, 37, ""},            {7, 0, ""},
  };
  for (const auto& c : cases) {
    // The longest result is base 2 with 32 digits and a terminator, which fits.
    char buf[40];
    EXPECT_STREQ(STR_fromUnsigned(c.value, buf, c.base), c.text) << c.value << " base " << c.base;
  }
  // Backslash, slash and colon all separate; the tail starts after the last of them and is empty
  // when the path ends in one.
  EXPECT_STREQ(STR_pathTail("data\\cmn/fe:file.db"), "file.db");
  EXPECT_STREQ(STR_pathTail("plain"), "plain");
  EXPECT_STREQ(STR_pathTail("dir/"), "");
}

TEST(Bytes, LittleEndian) {
  const std::uint8_t b[] = {0x12, 0x34, 0x56, 0x78, 0x9A};
  EXPECT_EQ(BYTES_readLE(b, 1), 0x12u);
  EXPECT_EQ(BYTES_readLE(b, 2), 0x3412u);
  EXPECT_EQ(BYTES_readLE(b, 3), 0x563412u);
  EXPECT_EQ(BYTES_readLE(b, 4), 0x78563412u);
  // Widths outside 1 to 4 read as 0, even though five bytes are present here.
  EXPECT_EQ(BYTES_readLE(b, 0), 0u);
  EXPECT_EQ(BYTES_readLE(b, 5), 0u);

  // The 0xEE filler reveals writes beyond the requested width.
  std::uint8_t w[6] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
  // Three bytes take the low part of the value, and the top byte 0xA1 is dropped.
  BYTES_writeLE(w, 0xA1B2C3D4u, 3);
  EXPECT_EQ(w[0], 0xD4);
  EXPECT_EQ(w[1], 0xC3);
  EXPECT_EQ(w[2], 0xB2);
  EXPECT_EQ(w[3], 0xEE);
  BYTES_writeLE(w, 0x01020304u, 5);  // refused: nothing written
  EXPECT_EQ(w[0], 0xD4);
  // Starts at an odd offset and fills w[1] to w[4], so w[5] must keep its filler.
  BYTES_writeLE(w + 1, 0xCAFEBABEu, 4);
  EXPECT_EQ(BYTES_readLE(w + 1, 4), 0xCAFEBABEu);
  EXPECT_EQ(w[5], 0xEE);
}
