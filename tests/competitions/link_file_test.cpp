// Link files: the reader's fields and line ends, the value classes, the field
// list, one record's reading and the writer's section layout.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "competitions/link_file.h"

namespace {

using Trelis::Text;

// Collects the fields of a whole text. After the last field its line end is still unread, so one
// more read follows and returns an empty field; the filter drops it. The loop ends because such a
// read still moves past the separators.
std::vector<Text> fieldsOf(const Text& text) {
  Trelis::Reader r;
  r.init(text);
  std::vector<Text> out;
  while (!r.atEnd()) {
    Text f = r.readField();
    if (!f.empty()) out.push_back(f);
  }
  return out;
}

TEST(LinkReader, SeparatorsMarksAndLineEnds) {
  struct Case {
    const char16_t* text;
    std::vector<Text> fields;
  };
  const Case cases[] = {
      {u"k\t\tv\r\n", {u"k", u"v"}},                      // a run of TABs is one separator
      {u"\xFEFFTEAM\r\nname\tA\r\n", {u"TEAM", u"name", u"A"}},  // the leading mark is skipped
      {u"a b\tc\nd", {u"a b", u"c", u"d"}},                // spaces stay, a lone LF separates
      {u"\r\n\r\n\t", {}},                                // only separators: no field
      {u"x\xFEFFy", {u"x\xFEFFy"}},                     // inside a field the mark is a character
  };
  for (const Case& c : cases) EXPECT_EQ(fieldsOf(c.text), c.fields) << Trelis::narrow(c.text);
}

TEST(LinkReader, FieldAtLineEndLeavesTheLineEndVisible) {
  Trelis::Reader r;
  r.init(u"FILE TYPE\r\nTEAM\tx");
  EXPECT_EQ(r.readField(), u"FILE TYPE");
  // The reader stops in front of the line end instead of consuming it. That lets a caller tell a
  // key without a value from a key followed by a TAB, as after TEAM below.
  EXPECT_TRUE(r.atLineEnd());
  EXPECT_EQ(r.readField(), u"TEAM");
  EXPECT_FALSE(r.atLineEnd());
  EXPECT_EQ(r.readField(), u"x");
  EXPECT_TRUE(r.atEnd());
  // Past the end nothing fails and nothing moves.
  EXPECT_EQ(r.readField(), u"");
  EXPECT_FALSE(r.atLineEnd());
  EXPECT_FALSE(r.atComment());
  r.skipLine();
  EXPECT_TRUE(r.atEnd());
}

TEST(LinkReader, CommentsAndSkipLine) {
  Trelis::Reader r;
  r.init(u"\xFEFF// note\r\nplayer\tx\r\n/a");
  EXPECT_TRUE(r.atComment());
  // atComment looks past the leading mark without moving the reader, so asking has no effect on
  // what is read next.
  EXPECT_EQ(r.position(), 0u);
  r.skipLine();
  EXPECT_FALSE(r.atComment());
  EXPECT_EQ(r.readField(), u"player");
  // Skipping from the middle of a line drops the unread TAB and x and stops at the start of the
  // next line.
  r.skipLine();
  EXPECT_FALSE(r.atComment());  // one slash is no comment
}

TEST(LinkReader, TextEndsAtTheFirstZeroUnitAndOddBytesAreDropped) {
  const std::uint8_t bytes[] = {'A', 0, '\t', 0, 'B', 0, 0, 0, 'C', 0, 'D'};
  // Units are two bytes, low byte first. The zero pair after B ends the text, so C and the odd
  // last byte D are not part of it.
  EXPECT_EQ(Trelis::fromBytes(bytes, sizeof bytes), u"A\tB");
  const std::uint8_t odd[] = {'A', 0, 'B'};
  EXPECT_EQ(Trelis::fromBytes(odd, sizeof odd), u"A");
  const Text lone = u"\xD800x";  // a lone surrogate is one ordinary unit
  // Two units make the four bytes. The temporary from toBytes lives until the end of the full
  // expression, so its data pointer is valid during the call.
  EXPECT_EQ(Trelis::fromBytes(Trelis::toBytes(lone).data(), 4), lone);
}

TEST(LinkValues, ClassesAndIntegerMeanings) {
  struct Case {
    const char16_t* text;
    std::int32_t cls;
    std::int32_t value;
  };
  const Case cases[] = {
      {u"\"12\"", trelis::VALUE_QUOTED, 0},  // the integer meaning is read from the raw text
      {u"12.5", trelis::VALUE_NUMBER, 12},
      {u"1/2/1980", trelis::VALUE_DATE, 1},
      {u"1/2", trelis::VALUE_WORD, 1},
      {u"", trelis::VALUE_WORD, 0},
      {u"-3", trelis::VALUE_WORD, -3},
      {u"+3", trelis::VALUE_WORD, 3},
      {u" \t 42x", trelis::VALUE_WORD, 42},
      {u"abc", trelis::VALUE_WORD, 0},
      {u"4294967297", trelis::VALUE_NUMBER, 1},  // digits beyond 32 bits wrap around
      {u"99999999999999999999999999999999999999", trelis::VALUE_NUMBER, -1},
  };
  // Class and integer meaning are decided separately: -3 is a word yet reads as -3, and 12.5 is a
  // number that reads as 12. 4294967297 is 2^32 + 1 and wraps to 1. The row of nines is a power of
  // ten less one; that power is a multiple of 2^32, which leaves -1.
  for (const Case& c : cases) {
    EXPECT_EQ(Trelis::classify(c.text), c.cls) << Trelis::narrow(c.text);
    EXPECT_EQ(Trelis::intMeaning(c.text), c.value) << Trelis::narrow(c.text);
  }
}

TEST(LinkFieldList, FirstValueWinsQuotesAreRemovedAndSetValueNeedsTheName) {
  Trelis::FieldList list;
  ASSERT_TRUE(list.add(u"teamid", u"7"));
  ASSERT_TRUE(list.add(u"teamid", u"9"));
  list.add(u"name", u"\"12\"");
  // The second teamid was accepted without an error but added nothing: the list holds teamid and
  // name, and teamid stays 7.
  EXPECT_EQ(list.count(), 2);
  EXPECT_EQ(list.intValue(u"teamid"), 7);
  EXPECT_EQ(list.value(u"name"), u"12");
  // The quotes are gone from the value, but the class still records that they were there.
  EXPECT_EQ(list.classAt(1), trelis::VALUE_QUOTED);
  EXPECT_TRUE(list.isNumberAt(0));

  list.setValue(u"missing", u"x");
  EXPECT_EQ(list.count(), 2);
  EXPECT_EQ(list.indexOf(u"missing"), -1);
  EXPECT_EQ(list.value(u"missing"), u"");
  EXPECT_EQ(list.intValue(std::string_view("missing")), 0);

  list.setValue(u"name", u"\"A\"");  // stored unchanged, class decided again
  EXPECT_EQ(list.value(u"name"), u"\"A\"");
  EXPECT_EQ(list.classAt(1), trelis::VALUE_QUOTED);
  list.setIntValue(u"name", -4);
  EXPECT_EQ(list.value(u"name"), u"-4");
  // A minus sign keeps a value out of the number class, even when it was stored through
  // setIntValue.
  EXPECT_FALSE(list.isNumberAt(1));
  list.setReserved(u"teamid", 1);
  EXPECT_TRUE(list.isReservedAt(0));
  EXPECT_FALSE(list.isReservedAt(1));
}

TEST(LinkFieldList, A129thNameIsRefused) {
  Trelis::FieldList list;
  // The decimal names 0 to 127 are all different, so each one uses up a place.
  for (int i = 0; i < Trelis::FieldList::CAPACITY; ++i) {
    ASSERT_TRUE(list.add(Trelis::decimal(i), u"v"));
  }
  EXPECT_FALSE(list.add(u"one more", u"v"));
  EXPECT_TRUE(list.add(u"0", u"w"));  // a name already there is no new name
  EXPECT_EQ(list.count(), Trelis::FieldList::CAPACITY);
}

TEST(LinkRecord, KeysWithoutValuesTakeThePreviousValue) {
  Trelis::Reader r;
  r.init(u"PLAYER\r\nlonely\r\nname\tRoa\r\nalias\r\nname\tOther\r\nEND\r\n\r\nNEXT\r\n");
  // The heading is read by the caller; TRELIS_readRecord starts at the first key after it.
  ASSERT_EQ(r.readField(), u"PLAYER");
  Trelis::FieldList list;
  ASSERT_TRUE(TRELIS_readRecord(r, list));
  // Three names remain: lonely has no earlier value to take and stays empty, alias takes Roa, and
  // the second name line does not replace the first.
  ASSERT_EQ(list.count(), 3);
  EXPECT_EQ(list.value(u"lonely"), u"");
  EXPECT_EQ(list.value(u"alias"), u"Roa");
  EXPECT_EQ(list.value(u"name"), u"Roa");
  EXPECT_EQ(r.readField(), u"NEXT");  // the reader stopped after END
}

TEST(LinkRecord, AMissingEndStopsAtTheTextEndAndTooManyKeysRefuseTheRecord) {
  Trelis::Reader r;
  r.init(u"a\t1\r\nb\t2");
  Trelis::FieldList list;
  EXPECT_TRUE(TRELIS_readRecord(r, list));
  EXPECT_EQ(list.intValue(u"b"), 2);
  EXPECT_TRUE(r.atEnd());

  Text big;
  // 200 different keys overrun the 128 places. The record is refused, yet it is read through to
  // its END, so the reader stands at TAIL and the next record can still be read.
  for (int i = 0; i < 200; ++i) big += u"k" + Trelis::decimal(i) + u"\t1\r\n";
  big += u"END\r\nTAIL\r\n";
  Trelis::Reader r2;
  r2.init(big);
  Trelis::FieldList full;
  EXPECT_FALSE(TRELIS_readRecord(r2, full));
  EXPECT_EQ(full.count(), Trelis::FieldList::CAPACITY);
  EXPECT_EQ(r2.readField(), u"TAIL");
}

TEST(LinkWriter, SectionLayout) {
  Trelis::Writer w;
  w.init();
  w.writeLine(std::string_view("A"));
  w.writeField(u"k", u"v");
  w.endSection();
  w.writeLine(u"B");
  w.writeFields(u"score", -2, 0);
  w.endSection();
  w.finish();
  // The blank line separates sections: one follows the first END, but none follows the last.
  EXPECT_EQ(w.result(), u"A\r\nk\tv\r\nEND\r\n\r\nB\r\nscore\t-2\t0\r\nEND\r\n");

  // What the writer makes the reader reads back.
  Trelis::Reader r;
  r.init(w.result());
  EXPECT_EQ(r.readField(), u"A");
  Trelis::FieldList a;
  ASSERT_TRUE(TRELIS_readRecord(r, a));
  EXPECT_EQ(a.value(u"k"), u"v");
  // The record's reading stopped after END, and the blank line counts as separators, so the next
  // field is the second heading.
  EXPECT_EQ(r.readField(), u"B");
}

}  // namespace
