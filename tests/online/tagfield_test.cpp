/*
 * Checks the TAGFIELD calls on text records made of NAME=value fields, mostly one to a line, in
 * buffers of fixed capacity. One group edits a record by putting, deleting and merging fields;
 * typed setters write through the same format, and typed readers turn a value back. The readers
 * take the pointer that TAGFIELD_find gives, which runs on into the rest of the record, so each
 * must find the end of its own value. A null value, from a missing field, gives the caller's
 * fallback where there is one.
 */
#include "online/lobby/tagfield.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A record in a buffer of a given capacity, with guard bytes after it.
struct Record {
  // The buffer is 16 bytes longer than the capacity told to the calls. The text and its terminator
  // must fit in the buffer, and what follows them stays '#'.
  explicit Record(int capacity, const char* text = "") : capacity(capacity), bytes(capacity + 16, '#') {
    std::memcpy(bytes.data(), text, std::strlen(text) + 1);
  }
  char* data() { return bytes.data(); }
  std::string text() const { return bytes.data(); }
  // A changed '#' past the capacity means that a call wrote beyond its limit.
  bool guardsIntact() const {
    for (int i = capacity; i < capacity + 16; ++i)
      if (bytes[i] != '#') return false;
    return true;
  }
  int capacity;
  std::vector<char> bytes;
};

// A failed read becomes "<fail>", so that it cannot pass for an empty string.
std::string stringOf(const char* value, const char* fallback = nullptr) {
  char out[256];
  int n = TAGFIELD_getString(value, out, sizeof out, fallback);
  return n < 0 ? "<fail>" : std::string(out);
}

// A put returns the length of the field without its line feed, so "NAME=x" gives 6, or 0 when the
// same field is already there. Names match without regard to case, and the new spelling replaces
// the old.
TEST(TagField, PutReplacesAFieldOfTheSameNameInPlaceAndAgainChangesNothing) {
  Record r(64, "A=1\nname=y\nB=2\n");
  EXPECT_EQ(TAGFIELD_put(r.data(), r.capacity, "NAME=x"), 6);
  EXPECT_EQ(r.text(), "A=1\nNAME=x\nB=2\n");
  EXPECT_EQ(TAGFIELD_put(r.data(), r.capacity, "NAME=x"), 0);
  EXPECT_EQ(r.text(), "A=1\nNAME=x\nB=2\n");
  EXPECT_EQ(TAGFIELD_put(r.data(), r.capacity, "C=3"), 3);
  EXPECT_EQ(r.text(), "A=1\nNAME=x\nB=2\nC=3\n");
  EXPECT_EQ(TAGFIELD_put(r.data(), r.capacity, "~C=4"), 4) << "a tilde field is always appended";
  EXPECT_EQ(r.text(), "A=1\nNAME=x\nB=2\nC=3\n~C=4\n");
}

TEST(TagField, PutInsertsAtAMarkFieldAndGivesALastFieldItsSeparator) {
  // The line with a bare "=" is the mark: new fields go in before it, and the unended last field
  // is left alone.
  Record r(64, "A=1\n=\nB=2");
  EXPECT_EQ(TAGFIELD_put(r.data(), r.capacity, "X=9"), 3);
  EXPECT_EQ(r.text(), "A=1\nX=9\n=\nB=2");
  // Without a mark the field goes to the end, so "A=1" first gets the line feed it lacked.
  Record s(64, "A=1");
  EXPECT_EQ(TAGFIELD_put(s.data(), s.capacity, "B=2"), 3);
  EXPECT_EQ(s.text(), "A=1\nB=2\n");
}

TEST(TagField, APutWithoutRoomLeavesTheRecordUnchangedAndRefusesBadFields) {
  Record r(12, "A=1\nB=2\n");  // 8 bytes and the terminator: 3 free
  EXPECT_EQ(TAGFIELD_put(r.data(), r.capacity, "C=33"), -1);
  EXPECT_EQ(r.text(), "A=1\nB=2\n");
  EXPECT_EQ(TAGFIELD_put(r.data(), r.capacity, "C=3"), -1) << "needs its separator too";
  // Growing "A=1" to "A=12345" takes 4 more bytes where 3 are free.
  EXPECT_EQ(TAGFIELD_put(r.data(), r.capacity, "A=12345"), -1) << "a grown field";
  EXPECT_EQ(r.text(), "A=1\nB=2\n");
  // An exact fit: 8 bytes, 3 for "C=" with its line feed, and the terminator make 12.
  EXPECT_EQ(TAGFIELD_put(r.data(), r.capacity, "C="), 2);
  EXPECT_EQ(r.text(), "A=1\nB=2\nC=\n");
  Record t(9, "A=1\nBB=2");  // the missing separator fits, the field does not
  EXPECT_EQ(TAGFIELD_put(t.data(), t.capacity, "C=3"), -1);
  EXPECT_EQ(t.text(), "A=1\nBB=2");
  EXPECT_EQ(TAGFIELD_put(r.data(), r.capacity, " A=1"), -1);
  EXPECT_EQ(TAGFIELD_put(nullptr, 10, "A=1"), -1);
  EXPECT_EQ(TAGFIELD_setString(r.data(), r.capacity, "LONG", "this is far too long"), -1);
  EXPECT_EQ(r.text(), "A=1\nB=2\nC=\n");
  EXPECT_TRUE(r.guardsIntact() && t.guardsIntact());
}

TEST(TagField, FindMatchesWholeNamesOnLinesAndAfterBlanks) {
  // A name must start a line or follow a blank, so the NAME inside XNAME does not count.
  EXPECT_STREQ(TAGFIELD_find("XNAME=1\nNAME=2\n", "NAME"), "2\n");
  EXPECT_STREQ(TAGFIELD_find("A=1 NAME=2", "name"), "2");
  EXPECT_STREQ(TAGFIELD_find("A=1\nNAME: 5\n", "NAME"), "5\n") << "':' and one blank";
  EXPECT_EQ(TAGFIELD_find("A=1\n=\nNAME=2\n", "NAME"), nullptr) << "a bare separator ends the search";
  EXPECT_EQ(TAGFIELD_find("", "NAME"), nullptr);
  EXPECT_EQ(TAGFIELD_find("NAME=1", ""), nullptr);
  EXPECT_EQ(TAGFIELD_find("ME=1", "NAME"), nullptr);
}

TEST(TagField, DeleteAndMerge) {
  Record r(64, "A=1\nB=2\nC=3\n");
  EXPECT_EQ(TAGFIELD_delete(r.data(), "b"), 0);
  EXPECT_EQ(r.text(), "A=1\nC=3\n");
  EXPECT_EQ(TAGFIELD_delete(r.data(), "B"), -1);
  // The result counts the fields that changed: D is added and C replaced, while A stays as it is.
  EXPECT_EQ(TAGFIELD_merge(r.data(), r.capacity, "A=1\nD=4\nC=9\n=\nE=5\n"), 2)
      << "A is unchanged; the mark stops the merge before E";
  EXPECT_EQ(r.text(), "A=1\nC=9\nD=4\n");
  // Setting a null string removes the field.
  EXPECT_EQ(TAGFIELD_setString(r.data(), r.capacity, "C", nullptr), 0);
  EXPECT_EQ(r.text(), "A=1\nD=4\n");
}

TEST(TagField, StringsAreEscapedQuotedAndReadBack) {
  struct Case {
    const char* text;
    const char* written;
  };
  // A blank makes the writer put quotes around the value. Percent, equals, colon, quote, control
  // and non-ASCII characters become % and two lowercase hex digits, so '=' is %3d.
  const Case cases[] = {{"a b", "\"a b\""},
                        {"50%=ok", "50%25%3dok"},
                        {"x:\"y\"", "x%3a%22y%22"},
                        {"\x01\x7F\xE9", "%01%7f%e9"},
                        {"", ""}};
  for (const Case& c : cases) {
    Record r(128);
    // Holds for the empty text too, since "S=" alone counts 2.
    ASSERT_GT(TAGFIELD_setString(r.data(), r.capacity, "S", c.text), 0) << c.text;
    EXPECT_EQ(r.text(), std::string("S=") + c.written + "\n");
    const char* v = TAGFIELD_find(r.data(), "S");
    EXPECT_EQ(stringOf(v), c.text);
    // A null buffer only measures, and the length is that of the decoded text.
    EXPECT_EQ(TAGFIELD_getString(v, nullptr, 0, nullptr), static_cast<int>(std::strlen(c.text)));
  }
}

TEST(TagField, StringReadersStopAtQuotesLinesAndCapacity) {
  EXPECT_EQ(stringOf("'a b' c\nX=1"), "a b");
  EXPECT_EQ(stringOf("a b c\nX=1"), "a b c") << "unquoted keeps blanks to the line feed";
  EXPECT_EQ(stringOf("\"open to the end\nX=1"), "open to the end") << "no closing quote: the line ends it";
  EXPECT_EQ(stringOf("100%%"), "100%");
  // %4a is 0x4A, 'J'; in %4Z the Z counts as 0, which leaves 0x40, '@'.
  EXPECT_EQ(stringOf("%4a%4Z"), "J@") << "any non-hex digit counts as 0";
  EXPECT_EQ(stringOf("50%\nX"), "50%") << "a % before the line end stands as it is";
  EXPECT_EQ(stringOf("5%4\nX"), "5%4");
  EXPECT_EQ(stringOf(nullptr, "dflt"), "dflt");
  EXPECT_EQ(TAGFIELD_getString(nullptr, nullptr, 0, nullptr), -1);
  char small[4];
  // Four bytes hold three characters and the terminator. The result is what was written, not the
  // full length of six.
  EXPECT_EQ(TAGFIELD_getString("abcdef", small, sizeof small, nullptr), 3);
  EXPECT_STREQ(small, "abc");
  // Zero capacity fails with a real buffer, while a null buffer with zero capacity asks for the
  // length.
  EXPECT_EQ(TAGFIELD_getString("abc", small, 0, nullptr), -1);
}

TEST(TagField, ListItemsSplitAtTheDelimiter) {
  // Items are split before they are decoded, so the comma written as %2c stays inside the second
  // one.
  const char* v = "one,t%2co,three\nX=1";
  char out[32];
  const char* want[] = {"one", "t,o", "three"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_GT(TAGFIELD_getListItem(v, out, sizeof out, "none", i, ','), 0);
    EXPECT_STREQ(out, want[i]);
  }
  EXPECT_EQ(TAGFIELD_getListItem(v, out, sizeof out, "none", 3, ','), 4);
  EXPECT_STREQ(out, "none");
  // An empty item between two commas is present, so it reads as empty and not as the fallback.
  EXPECT_EQ(TAGFIELD_getListItem("a,,b", out, sizeof out, "none", 1, ','), 0);
  EXPECT_STREQ(out, "");
}

TEST(TagField, NumbersFlagsAddressesAndCodes) {
  Record r(256);
  TAGFIELD_setInt(r.data(), r.capacity, "I", -42);
  // Bit 0 is written as '@', bits 1 to 26 as A to Z and bits 27 to 30 as 0 to 3, which leaves no
  // character for bit 31.
  TAGFIELD_setFlags(r.data(), r.capacity, "F", 0xFFFFFFFFu);
  TAGFIELD_setAddress(r.data(), r.capacity, "A", 0x0A000001);
  // A code packs four characters with the first in the high byte. This one is a blank and "abc";
  // the leading blank is not written, and reading pads short codes with blanks on the left again.
  TAGFIELD_setCode(r.data(), r.capacity, "C", 0x20616263);
  EXPECT_EQ(r.text(), "I=-42\nF=@ABCDEFGHIJKLMNOPQRSTUVWXYZ0123\nA=10.0.0.1\nC=abc\n");
  EXPECT_EQ(TAGFIELD_getInt(TAGFIELD_find(r.data(), "I"), 0), -42);
  EXPECT_EQ(TAGFIELD_getFlags(TAGFIELD_find(r.data(), "F"), 0), 0x7FFFFFFFu) << "bit 31 is never written";
  EXPECT_EQ(TAGFIELD_getAddress(TAGFIELD_find(r.data(), "A"), 0), 0x0A000001u);
  EXPECT_EQ(TAGFIELD_getCode(TAGFIELD_find(r.data(), "C"), 0), 0x20616263u);

  EXPECT_EQ(TAGFIELD_getInt("+17x", 0), 17);
  EXPECT_EQ(TAGFIELD_getInt("x", 5), 0) << "no digits read as 0";
  EXPECT_EQ(TAGFIELD_getInt(nullptr, 5), 5);
  // Lower case counts like upper: 'a' is bit 1, '`' bit 0 and 'B' bit 2, which make 7. The '!'
  // ends the list.
  EXPECT_EQ(TAGFIELD_getFlags("a`B!", 0), 0x7u);
  EXPECT_EQ(TAGFIELD_getAddress("1.2.3.4", 0), 0x01020304u);
  EXPECT_EQ(TAGFIELD_getCode("ab", 9), 0x20206162u);
  EXPECT_EQ(TAGFIELD_getCode("", 9), 9u);
  EXPECT_EQ(TAGFIELD_getCode("\x80zz", 9), 9u);
  EXPECT_EQ(TAGFIELD_getCode("abcdef", 9), 0x61626364u);
}

TEST(TagField, HexAndMaskedValues) {
  Record r(256);
  const std::uint8_t bytes[] = {0x00, 0x7F, 0xAB};
  TAGFIELD_setHex(r.data(), r.capacity, "H", bytes, 3);
  EXPECT_EQ(r.text(), "H=$007fab\n");
  std::uint8_t out[8] = {};
  const char* v = TAGFIELD_find(r.data(), "H");
  EXPECT_EQ(TAGFIELD_getHex(v, nullptr, 0), 3);
  EXPECT_EQ(TAGFIELD_getHex(v, out, 2), 2) << "capacity bounds the bytes";
  EXPECT_EQ(TAGFIELD_getHex(v, out, sizeof out), 3);
  EXPECT_EQ(std::memcmp(out, bytes, 3), 0);
  // Hex values must start with '$', so bare digits fail.
  EXPECT_EQ(TAGFIELD_getHex("007f", out, 8), -1);
  EXPECT_EQ(TAGFIELD_getHex("$00", out, 0), -1);
  EXPECT_EQ(TAGFIELD_getHex("$0a1\n2", out, 8), 1) << "an odd digit before the line end is dropped";

  // m = rol3(m ^ b) ^ k over "ab" with key "K": 'a' -> rol3(0x61)=0x0B ^ 0x4B = 0x40,
  // 'b' -> rol3(0x40 ^ 0x62 = 0x22)=0x11 ^ 0x4B = 0x5A.
  Record m(64);
  TAGFIELD_setMasked(m.data(), m.capacity, "P", "K", "ab");
  EXPECT_EQ(m.text(), "P=$405a\n");
  Record d1(64), d2(64);
  TAGFIELD_setMasked(d1.data(), d1.capacity, "P", "", "secret");
  TAGFIELD_setMasked(d2.data(), d2.capacity, "P", nullptr, "secret");
  EXPECT_EQ(d1.text(), d2.text()) << "no key and an empty key take the same default";
  // Six characters give twelve hex digits, and the last 1 is the line feed.
  EXPECT_EQ(d1.text().size(), std::string("P=$").size() + 12 + 1);
}

TEST(TagField, UnpackReadsFixedAndCommaEndedNumbersAndStrings) {
  struct Case {
    const char* value;
    const char* format;
    int capacity;
    std::vector<std::uint32_t> words;
  };
  // Each l reads a 32-bit hex number that ends at eight digits or at a comma. "0000000a5" thus
  // splits into 10 and 5, but in "0000000a,5" the first number ends before the comma, which then
  // reads as an empty second number, 0. Numbers missing from the text are 0. The * repeats the
  // last item until the capacity is full, so 12 bytes take three numbers. In "#x=ll" the part up
  // to '=' is passed over.
  const Case cases[] = {{"a,5", "ll", 8, {10, 5}},
                        {"0000000a5", "ll", 8, {10, 5}},
                        {"0000000a,5", "ll", 8, {10, 0}},
                        {"a,5", "llll", 16, {10, 5, 0, 0}},
                        {"-1,2", "l*", 8, {0xFFFFFFFF, 2}},
                        {"1,2,3,4,5", "l*", 12, {1, 2, 3}},
                        {nullptr, "ll", 8, {0, 0}},
                        {"1,2", "#x=ll", 8, {1, 2}}};
  for (const Case& c : cases) {
    // The 0xEE fill makes a write past the expected words visible in the word after them.
    std::uint32_t out[8];
    std::memset(out, 0xEE, sizeof out);
    int n = TAGFIELD_unpack(out, c.value, c.capacity, c.format);
    EXPECT_EQ(n, static_cast<int>(c.words.size() * 4)) << c.format << " " << (c.value ? c.value : "null");
    for (std::size_t i = 0; i < c.words.size(); ++i) EXPECT_EQ(out[i], c.words[i]) << i;
    EXPECT_EQ(out[c.words.size()], 0xEEEEEEEEu) << "nothing written past the capacity";
  }
  std::uint8_t rec[12];
  std::memset(rec, 0xEE, sizeof rec);
  // The 6s fills bytes 0 to 5, 2a passes over 6 and 7, b takes the hex "ef" into 8 and 1w takes
  // bytes 9 and 10, which makes 11.
  EXPECT_EQ(TAGFIELD_unpack(rec, "ab%41cdef,7", 12, "6s2ab1w"), 11);
  EXPECT_EQ(std::memcmp(rec, "abAcd\0", 6), 0) << "at most N-1 characters, NUL padded";
  EXPECT_EQ(rec[6], 0xEE) << "'a' skips without writing";
  // After 5 characters the string stops; the rest of its field feeds the next items.
  EXPECT_EQ(rec[8], 0xEF);
  EXPECT_EQ(rec[9], 0) << "the comma after a short number is read as an empty one";
  EXPECT_EQ(rec[10], 0);
  EXPECT_EQ(rec[11], 0xEE);
}

TEST(TagField, TimesFromHexDecimalAndCalendarTexts) {
  // Calendar texts are read as UTC and give seconds since 1970. Impossible days, second 60 and
  // times before 1970 give the default.
  EXPECT_EQ(TAGFIELD_getTime("2003.10.10 12:00:00", 5), 1065787200u);
  EXPECT_EQ(TAGFIELD_getTime("2003-10-1012:00:00", 5), 1065787200u) << "the blank is optional";
  EXPECT_EQ(TAGFIELD_getTime("2003.02.30 00:00:00", 5), 5u) << "no such day";
  EXPECT_EQ(TAGFIELD_getTime("2004.02.29 00:00:00", 5), 1078012800u);
  EXPECT_EQ(TAGFIELD_getTime("2003.10.10 12:00:60", 5), 5u);
  EXPECT_EQ(TAGFIELD_getTime("1969.12.31 23:59:59", 5), 5u);
  // A leading '$' marks hex seconds; plain digits are decimal.
  EXPECT_EQ(TAGFIELD_getTime("$3f86a040", 5), 0x3f86a040u);
  EXPECT_EQ(TAGFIELD_getTime("1065787200 ", 5), 1065787200u);
  EXPECT_EQ(TAGFIELD_getTime("0", 5), 5u);
  EXPECT_EQ(TAGFIELD_getTime(nullptr, 5), 5u);
  // With a default of 0 an unreadable text gives the current time, so a caller cannot use 0 to
  // detect failure. The check below needs a system clock set past that second.
  std::uint32_t now = TAGFIELD_getTime("junk", 0);
  EXPECT_GT(now, 1700000000u) << "a default of 0 gives the current time";
}

}  // namespace
