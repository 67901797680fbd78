// Values, texts, vectors and their conversions.
#include <cmath>

#include "recording_host.h"
#include "zym/members.h"

using namespace zymtest;

TEST(ZymValues, PermanentObjectsIgnoreRetainAndRelease) {
  Player p;
  for (ZymValue* v : {g_zym.undefinedValue, g_zym.externValue, zymV(g_zym.math), zymV(g_zym.key)}) {
    const std::uint32_t before = v->header;
    // Two retains against one release would leave an ordinary count one higher, so an unchanged
    // header shows that neither call touches it.
    ZYM_valueRetain(v);
    ZYM_valueRetain(v);
    ZYM_valueRelease(v);
    EXPECT_EQ(v->header, before);
  }
  EXPECT_FALSE(zymLive(g_zym.undefinedValue));
  EXPECT_TRUE(ZYM_isExternObject(g_zym.externValue));
}

// The inline buffer takes 15 characters and the ending zero. One character more moves the text to
// a heap block of 17 bytes, which is the 17 in the second byte count.
TEST(ZymValues, ShortTextsStayInlineLongerOnesTakeABlockOfTheirLength) {
  Player p;
  const std::int64_t before = p.host.liveBytes;
  ZymStringValue* fifteen = ZYM_newString("123456789012345");
  ASSERT_NE(fifteen, nullptr);
  EXPECT_TRUE(ZymString_isInline(&fifteen->string));
  EXPECT_EQ(p.host.liveBytes - before, static_cast<std::int64_t>(sizeof(ZymStringValue)));
  ZymStringValue* sixteen = ZYM_newString("1234567890123456");
  ASSERT_NE(sixteen, nullptr);
  EXPECT_FALSE(ZymString_isInline(&sixteen->string));
  EXPECT_EQ(p.host.liveBytes - before, static_cast<std::int64_t>(2 * sizeof(ZymStringValue) + 17));
  EXPECT_STREQ(sixteen->string.text, "1234567890123456");
  // Swapping an inline and a heap text keeps each pointer on its own buffer.
  ZymString_swap(&fifteen->string, &sixteen->string);
  EXPECT_STREQ(fifteen->string.text, "1234567890123456");
  EXPECT_STREQ(sixteen->string.text, "123456789012345");
  EXPECT_TRUE(ZymString_isInline(&sixteen->string));
  // A new value starts without a reference held by its maker, so a retain and a release free it.
  // After the swap this also checks that the heap block is freed by its new owner.
  for (ZymStringValue* s : {fifteen, sixteen}) {
    ZYM_valueRetain(zymV(s));
    ZYM_valueRelease(zymV(s));
  }
  EXPECT_EQ(p.host.liveBytes, before);
}

// Whole numbers print without decimals and others with six. Conversion to integer cuts toward
// zero, so -7.75 gives -7, and a text yields its leading digits: "42abc" gives 42.
TEST(ZymValues, ConvertToText) {
  Player p;
  struct Case {
    ZymValue* value;
    const char* text;
    std::int32_t integer;
  } cases[] = {
      {ZYM_newNumber(3.0f), "3", 3},
      {ZYM_newNumber(2.5f), "2.500000", 2},
      {ZYM_newNumber(-7.75f), "-7.750000", -7},
      {ZYM_newInteger(-12), "-12", -12},
      {ZYM_newBoolean(true), "true", 1},
      {zymV(ZYM_newString("42abc")), "42abc", 42},
      {g_zym.undefinedValue, "", 0},
  };
  for (const Case& c : cases) {
    ZymString s;
    ZymString_init(&s);
    ZYM_toText(c.value, &s);
    EXPECT_STREQ(s.text, c.text);
    EXPECT_EQ(ZYM_toInteger(c.value), c.integer) << c.text;
    ZymString_destroy(&s);
    ZYM_valueRetain(c.value);
    ZYM_valueRelease(c.value);
  }
}

// The recording host notes a fatal call and returns, so the test can go on and check that the
// failed call left its target as it was. Two null texts and one reversed range make the three
// calls counted at the end.
TEST(ZymValues, NullTextAndNegativeRangeCallFatalAndChangeNothing) {
  Player p;
  ZymString s;
  ZymString_init(&s);
  ZymString_assign(&s, "kept");
  ZymString_assign(&s, nullptr);
  EXPECT_STREQ(s.text, "kept");
  EXPECT_EQ(ZYM_newString(nullptr), nullptr);
  ZymVector v;
  ZymVector_init(&v);
  void* items[2] = {&s, &v};
  EXPECT_TRUE(ZymVector_insert(&v, 0, items, items + 2));
  EXPECT_FALSE(ZymVector_insert(&v, 0, items + 2, items));
  EXPECT_EQ(v.count, 2);
  ZymString_destroy(&s);
  ZymVector_destroy(&v);
  int fatal = 0;
  for (const std::string& c : p.host.calls) fatal += c.rfind("fatal ", 0) == 0;
  EXPECT_EQ(fatal, 3);
  EXPECT_EQ(p.host.calls.back(), "fatal Can't pass negative ranges, c&b. _ZymVector 122");
}

TEST(ZymValues, VectorGrowsToTwiceItsCapacity) {
  Player p;
  ZymVector v;
  ZymVector_init(&v);
  // The numbers are never read: the vector stores pointers, and the test compares addresses.
  int values[5];
  for (int& x : values) ZymVector_push(&v, &x);
  EXPECT_EQ(v.count, 5);
  EXPECT_EQ(v.capacity, 8);  // 2 -> 4 -> 8
  for (int i = 0; i < 5; ++i) EXPECT_EQ(v.items[i], &values[i]);
  ZymVector_destroy(&v);
}

// The size includes the ending zero. The text takes 2 + 2 + 3 bytes: size 4 leaves room for three,
// which would split the e acute, so the result is "ab". Size 7 likewise drops the whole euro sign,
// and 8 is the first to fit everything.
TEST(ZymValues, TextIntoABufferIsCutOnACharacterBoundary) {
  Player p;
  ZymValue* s = zymV(ZYM_newString("ab\xC3\xA9\xE2\x82\xAC"));  // "ab", e acute, euro sign
  ZYM_valueRetain(s);
  struct Case {
    std::int32_t size;
    const char* text;
  } cases[] = {{1, ""}, {3, "ab"}, {4, "ab"}, {5, "ab\xC3\xA9"}, {7, "ab\xC3\xA9"}, {8, "ab\xC3\xA9\xE2\x82\xAC"}, {64, "ab\xC3\xA9\xE2\x82\xAC"}};
  for (const Case& c : cases) {
    char buffer[80];
    // The fill makes a write beyond the given size visible. The buffer is larger than the largest
    // size, 64, so the byte checked after it still lies inside.
    std::memset(buffer, 'x', sizeof buffer);
    ZYM_toTextBuffer(s, buffer, c.size);
    EXPECT_STREQ(buffer, c.text) << c.size;
    EXPECT_EQ(buffer[c.size], 'x') << "wrote past " << c.size;
  }
  ZYM_valueRelease(s);
}
