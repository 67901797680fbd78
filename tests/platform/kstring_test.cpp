/*
 * Checks the narrow and wide strings on three points side by side: the text, where it is stored,
 * and the heap traffic it causes. The fixture hooks heap 0, so afterAlloc and beforeFree record
 * blocks in g_allocs and g_frees, which the tests read and sometimes clear midway. textInObject
 * tells inline text from heap text by address, and str turns either string type into a standard
 * one for comparison. Strings must be gone before TearDown, which compares the heap's free total
 * with the one SetUp took.
 */
#include "platform/kstring.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/memory.h"
#include "platform/print.h"

using System::KovaString;
using System::KovaStringFormatter;
using System::KovaWString;

namespace {

// One block as the allocation hook saw it. The tag is copied, so an entry does not depend on the
// hook record. length counts bytes, not characters.
struct Allocation {
  std::string tag;
  std::int32_t length;
  std::uint32_t flags;
};
// The hooks are plain functions that receive nothing but the record, so what they collect has to
// live at file level.
std::vector<Allocation> g_allocs;
int g_frees = 0;

void afterAlloc(const MemHookRecord* r) {
  // Records without data are left out, so the list holds only allocations that gave a block. A
  // null tag becomes empty text because std::string cannot be built from null.
  if (r->data) g_allocs.push_back({r->tag ? r->tag : "", r->length, r->flags});
}
void beforeFree(const MemHookRecord*) { ++g_frees; }

// Each test runs with heap 0 and counts the heap blocks strings take.
class KovaStringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(MEM_initDefault(), 0);
    freeAtStart_ = MEM_totalFree(0);
    g_allocs.clear();
    g_frees = 0;
    // Installed after the counters are cleared, so heap work done by the setup itself is not
    // counted.
    MEM_setHooks(nullptr, afterAlloc, beforeFree, nullptr);
  }
  void TearDown() override {
    // Unhooked first, so that neither the checks below nor the teardown reach the recorders.
    MEM_setHooks(nullptr, nullptr, nullptr, nullptr);
    // Every string block went back and the heap is sound.
    EXPECT_TRUE(MEM_checkHeap(0));
    // Equality is exact: a single block still held by a string fails the test.
    EXPECT_EQ(MEM_totalFree(0), freeAtStart_);
    MEM_teardown();
  }
  std::int32_t freeAtStart_ = 0;
};

// Inline text lies within the object's own bytes, from its address up to sizeof(S) further; heap
// text lies outside them.
template <class S>
bool textInObject(const S& s) {
  auto p = reinterpret_cast<const char*>(s.c_str());
  auto o = reinterpret_cast<const char*>(&s);
  return p >= o && p < o + sizeof(S);
}

// Both overloads copy by length() instead of stopping at a zero, so zero units inside a text
// survive and can be compared.
std::string str(const KovaString& s) { return std::string(s.c_str(), static_cast<std::size_t>(s.length())); }
std::u16string str(const KovaWString& s) { return std::u16string(s.c_str(), static_cast<std::size_t>(s.length())); }

}  // namespace

TEST_F(KovaStringTest, ShortTextsStayInlineLongOnesTakeOneHeapBlock) {
  // The two lengths sit on either side of the inline limit: 127 characters still fit in the
  // object, 128 do not.
  std::string t127(127, 'a'), t128(128, 'b');
  {
    KovaString s(t127.c_str());
    EXPECT_TRUE(textInObject(s));
    EXPECT_EQ(s.length(), 127);
    EXPECT_TRUE(g_allocs.empty());

    KovaString l(t128.c_str());
    EXPECT_FALSE(textInObject(l));
    EXPECT_EQ(str(l), t128);
    ASSERT_EQ(g_allocs.size(), 1u);
    EXPECT_EQ(g_allocs[0].tag, "System::KovaString");
    // 128 characters and the terminating zero.
    EXPECT_EQ(g_allocs[0].length, 129);
    EXPECT_EQ(g_allocs[0].flags, 0x100u);
  }
  // Both strings were destroyed with the scope, but only the long one had a block to return.
  EXPECT_EQ(g_frees, 1);

  g_allocs.clear();
  {
    KovaWString w(127, u'x');
    EXPECT_TRUE(textInObject(w));
    KovaWString lw(128, u'\x20AC');
    EXPECT_FALSE(textInObject(lw));
    ASSERT_EQ(g_allocs.size(), 1u);
    // The limit counts units, not bytes: 127 wide units were still inline. Here 128 units and the
    // terminator, at two bytes each, make 258 bytes.
    EXPECT_EQ(g_allocs[0].length, 2 * 129);
    EXPECT_EQ(lw.c_str()[127], u'\x20AC');
    EXPECT_EQ(lw.c_str()[128], 0);
  }
  // g_frees was not cleared with g_allocs, so this is the narrow block plus the wide one.
  EXPECT_EQ(g_frees, 2);
}

TEST_F(KovaStringTest, CopyAssignAndSwapKeepOwnership) {
  std::string longText(300, 'L');
  KovaString shortOne("short");
  KovaString longOne(longText.c_str());
  KovaString longCopy(longOne);
  // The copy needs a block of its own; a shared one would be released by both destructors.
  EXPECT_NE(longCopy.c_str(), longOne.c_str());
  EXPECT_EQ(str(longCopy), longText);

  // Every pairing of inline and heap texts: each string ends up owning the
  // other's text, and an inline text points into its new owner.
  const char* texts[] = {"ab", longText.c_str()};
  for (const char* a : texts) {
    for (const char* b : texts) {
      KovaString x(a), y(b);
      // Taken before the swap, to show afterwards that a heap text moved by pointer and was not
      // copied.
      const char* yText = y.c_str();
      x.swap(y);
      EXPECT_EQ(str(x), std::string(b));
      EXPECT_EQ(str(y), std::string(a));
      EXPECT_EQ(textInObject(x), std::strlen(b) < 128);
      EXPECT_EQ(textInObject(y), std::strlen(a) < 128);
      if (std::strlen(b) >= 128) {
        EXPECT_EQ(x.c_str(), yText);  // the block changed hands
      }
      // Swapping a string with itself must leave the text whole, inline or on the heap.
      x.swap(x);
      EXPECT_EQ(str(x), std::string(b));
    }
  }

  shortOne.assign(longText.c_str());
  EXPECT_EQ(str(shortOne), longText);
  // The source is the tail of the string's own block, 300 - 290 = 10 characters. They must be read
  // before the block is given up, and the short result then sits inline again.
  shortOne.assign(shortOne.c_str() + 290);  // from its own text
  EXPECT_EQ(str(shortOne), std::string(10, 'L'));
  EXPECT_TRUE(textInObject(shortOne));
  longCopy = shortOne;
  EXPECT_EQ(str(longCopy), std::string(10, 'L'));
  // Self-assignment must not drop the text before copying it.
  longCopy = longCopy;
  EXPECT_EQ(longCopy.length(), 10);

  KovaString empty;
  EXPECT_EQ(empty.length(), 0);
  EXPECT_STREQ(empty.c_str(), "");
  EXPECT_EQ(str(KovaString(3, 'z')), "zzz");
  EXPECT_EQ(str(KovaString(0, 'z')), "");
}

TEST_F(KovaStringTest, ReserveAndGrowth) {
  KovaString s;
  s.reserve(100);
  // capacity() reports the 100 asked for, not the 127 that fit in the object.
  EXPECT_EQ(s.capacity(), 100);
  EXPECT_TRUE(textInObject(s));
  EXPECT_TRUE(g_allocs.empty());
  s.reserve(50);  // never shrinks
  EXPECT_EQ(s.capacity(), 100);

  s.assign("keep");
  s.reserve(200);
  ASSERT_EQ(g_allocs.size(), 1u);
  // Room for 200 characters and the terminator. The inline text has to be carried over into the
  // new block.
  EXPECT_EQ(g_allocs[0].length, 201);
  EXPECT_EQ(str(s), "keep");
  s.reserve(400);
  EXPECT_EQ(g_allocs.size(), 2u);
  EXPECT_EQ(g_frees, 1);  // the old block went back
  EXPECT_EQ(str(s), "keep");

  // Appending one character at a time doubles the capacity: few blocks.
  KovaString grow;
  KovaString one("x");
  g_allocs.clear();
  for (int i = 0; i < 10000; ++i) grow += one;
  EXPECT_EQ(grow.length(), 10000);
  // Doubling from 1, the capacities beyond the inline limit are 128, 256 and so on up to 16384,
  // which makes eight blocks. 16384 also satisfies the two bounds below.
  EXPECT_LE(g_allocs.size(), 8u);
  EXPECT_GE(grow.capacity(), 10000);
  EXPECT_LT(grow.capacity(), 20000);

  // Growth takes the larger of twice the capacity and the new length.
  KovaString small("abc");
  small.reserve(10);
  std::string big(150, 'q');
  small.insert(small.end(), big.data(), big.data() + big.size());
  // Twice the capacity is only 20, while the new length is 3 + 150 = 153, so the length wins.
  EXPECT_EQ(small.capacity(), 153);
  KovaString doubled(std::string(130, 'd').c_str());
  doubled += one;
  // Here doubling wins: 2 * 130 = 260 against a new length of 131.
  EXPECT_EQ(doubled.capacity(), 260);
}

TEST_F(KovaStringTest, InsertEraseSearch) {
  KovaString s("held");
  const char* mid = "llo wor";
  // Position 2 splits the text into "he" and "ld", and the new characters go between them.
  s.insert(s.begin() + 2, mid, mid + std::strlen(mid));
  EXPECT_EQ(str(s), "hello world");
  const char* bang = "!";
  s.insert(s.end(), bang, bang + 1);
  s.insert(s.begin(), bang, bang);  // empty range
  EXPECT_EQ(str(s), "hello world!");

  // Removes units 5 to 10, the space and "world". The result points at the first unit that
  // followed them, now at index 5.
  char* after = s.erase(s.begin() + 5, s.begin() + 11);
  EXPECT_EQ(str(s), "hello!");
  EXPECT_EQ(after, s.begin() + 5);
  EXPECT_EQ(*after, '!');
  // The freed units are zero-filled.
  for (int i = 6; i <= 12; ++i) EXPECT_EQ(s.c_str()[i], 0) << i;
  EXPECT_EQ(s.erase(s.begin(), s.begin()), s.begin());

  // Sources inside the string itself, also when the text moves to the heap.
  KovaString self(std::string(100, 'a').c_str());
  // 100 + 100 characters pass the inline limit, so the source text changes place during the
  // append.
  self += self;
  EXPECT_EQ(str(self), std::string(200, 'a'));
  KovaString part("0123456789");
  // The source "5678" lies behind the insertion point, in the part that must move four places to
  // make room. The characters inserted are those that stood there before the move.
  part.insert(part.begin() + 1, part.begin() + 5, part.begin() + 9);
  EXPECT_EQ(str(part), "05678123456789");
  part.insert(part.begin(), part.begin() + 10, part.end());
  EXPECT_EQ(str(part), "678905678123456789");

  const char* text = "abcabd";
  const char* pat = "abd";
  EXPECT_EQ(KovaString::search(text, text + 6, pat, pat + 3), text + 3);
  // A failed search returns the end of the range, not null. An empty pattern, as below, matches at
  // the start.
  EXPECT_EQ(KovaString::search(text, text + 5, pat, pat + 3), text + 5);  // the range cuts the match
  EXPECT_EQ(KovaString::search(text, text + 6, pat, pat), text);

  EXPECT_EQ(str(KovaString::concat(KovaString("ab"), KovaString("cd"))), "abcd");
  EXPECT_EQ(str(KovaString("x") + KovaString("y")), "xy");
  EXPECT_EQ(str(KovaWString(u"x") + KovaWString(u"\x20AC")), u"x\x20AC");
}

TEST_F(KovaStringTest, FromIntAndPlaceholders) {
  const std::pair<int, const char*> ints[] = {
      {0, "0"}, {-45, "-45"}, {7, "7"}, {INT_MAX, "2147483647"}, {INT_MIN, "-2147483648"}};
  // INT_MIN is the edge case: its magnitude does not fit an int, so it cannot be negated like
  // other values.
  for (const auto& [v, text] : ints) EXPECT_EQ(str(KovaString::fromInt(v)), text) << v;

  struct Case {
    const char* text;
    std::vector<int> args;
    const char* expect;
  };
  const Case cases[] = {
      {"Score {0} - {0}", {3}, "Score 3 - 3"},
      {"{0}/{1}", {7, 9}, "7/9"},
      {"{1} before {0}", {1, 2}, "2 before 1"},
      {"a {0} \\{0} {0}", {5}, "a 5 \\{0} {0}"},    // the escaped one and all after it stay
      {"\\{0} {0}", {5}, "\\{0} {0}"},
      {"{0}{0}{0}", {-12}, "-12-12-12"},
      {"{00} {0 } {0", {4}, "{00} {0 } {0"},
      {"{1}{10}", {0, 1}, "1{10}"},
      {"{0}", {}, "{0}"},
  };
  for (const auto& c : cases) {
    KovaStringFormatter f(c.text);
    // Each call fills the next index, starting at {0}. The index advances even without a matching
    // placeholder: in "{1}{10}" the 0 finds no place and the 1 lands in {1}.
    for (int v : c.args) f.formatArg(v);
    EXPECT_EQ(str(f), c.expect) << c.text;
    EXPECT_EQ(f.argIndex(), static_cast<int>(c.args.size()));
  }

  // format restarts at {0}; a replacement can move the text to the heap.
  KovaStringFormatter f("{0}");
  f.formatArg(1);
  f.format(KovaString("x{0}y{1}"), 2);
  EXPECT_EQ(str(f), "x2y{1}");
  EXPECT_EQ(f.argIndex(), 1);
  std::string many;
  for (int i = 0; i < 40; ++i) many += "{0}";
  f.format(KovaString(many.c_str()), -1000000);
  // The 40 placeholders take 120 characters, which fit inline; each grows from 3 characters to 8,
  // giving 320.
  EXPECT_EQ(f.length(), 40 * 8);
  EXPECT_FALSE(textInObject(f));
  EXPECT_EQ(std::string(f.c_str(), 8), "-1000000");
}

TEST_F(KovaStringTest, Utf8Conversions) {
  struct Case {
    std::string utf8;
    std::u16string wide;
  };
  // Decoding as the game does it, including the malformed forms.
  const Case decode[] = {
      {"\xE2\x82\xAC", u"\x20AC"},
      {"\xF0\x41", std::u16string(u"\0A", 2)},
      {"A\xC3\xA9z", u"A\x00E9z"},
      {"\xC3", std::u16string(1, 0)},            // lead at the end: 0, lead consumed
      {"\xE2\x82", std::u16string(1, 0)},        // two of three bytes: one 0 for both
      {"\xE2", std::u16string(1, 0)},
      {"\x80\xBF", std::u16string(2, 0)},        // stray continuation bytes
      {"\xC3\x41", u"\x00C1"},                   // continuation bits not checked
      {"\xFF\xFE", std::u16string(2, 0)},
      {"", u""},
  };
  // Zeros from malformed bytes count as units in this comparison. For \xC3\x41 the lead gives 3
  // and the next byte 1, so (3 << 6) | 1 = 0xC1.
  for (const auto& c : decode) EXPECT_EQ(str(KovaString(c.utf8.c_str()).toWide()), c.wide) << c.utf8;

  const Case encode[] = {
      {"\xE2\x82\xAC", u"\x20AC"},
      {"\x7F", u"\x007F"},
      {"\xC2\x80", u"\x0080"},
      {"\xDF\xBF", u"\x07FF"},
      {"\xE0\xA0\x80", u"\x0800"},
      {"\xEF\xBF\xBF", u"\xFFFF"},
      {"\xED\xA0\xBD\xED\xB8\x80", u"\xD83D\xDE00"},  // surrogate halves one by one
  };
  for (const auto& c : encode) {
    EXPECT_EQ(str(KovaWString(c.wide.c_str()).toUtf8()), c.utf8);
    EXPECT_EQ(str(KovaString(c.utf8.c_str()).toWide()), c.wide) << "round trip";
  }

  // Long texts convert across the inline limit.
  std::u16string longWide(200, u'\x00E9');
  KovaString longUtf8 = KovaWString(longWide.c_str()).toUtf8();
  // 200 units of two bytes each.
  EXPECT_EQ(longUtf8.length(), 400);
  EXPECT_EQ(str(longUtf8.toWide()), longWide);
}

TEST_F(KovaStringTest, ResizeBuffer) {
  EXPECT_EQ(KovaString::resizeBuffer(nullptr, 0, 0), nullptr);
  EXPECT_TRUE(g_allocs.empty());
  char* block = KovaString::resizeBuffer(nullptr, 0, 6);
  ASSERT_NE(block, nullptr);
  std::memcpy(block, "abcdef", 6);
  // Shrinking also takes a new block and frees the old one, which is the first of the two frees
  // counted below.
  char* smaller = KovaString::resizeBuffer(block, 6, 3);
  EXPECT_EQ(std::string(smaller, 3), "abc");
  EXPECT_EQ(KovaString::resizeBuffer(smaller, 0, 0), nullptr);  // releases the block
  EXPECT_EQ(g_frees, 2);

  char16_t* wide = KovaWString::resizeBuffer(nullptr, 0, 4);
  // Four units of two bytes; unlike a string's own block, no terminator is added.
  ASSERT_EQ(g_allocs.back().length, 8);
  wide[0] = u'\x20AC';
  // Passes 1, the number of units filled, although the block has room for four.
  char16_t* bigger = KovaWString::resizeBuffer(wide, 1, 10);
  EXPECT_EQ(bigger[0], u'\x20AC');
  EXPECT_EQ(g_allocs.back().length, 20);
  KovaWString::resizeBuffer(bigger, 0, 0);
  EXPECT_EQ(g_allocs.size(), 4u);
  EXPECT_EQ(g_frees, 4);
}

TEST_F(KovaStringTest, RefusedBlockIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto body = [] {
    setenv("PRINT_DEVICE", "debugger,-console", 1);
    PRINT_reset();
    PRINT_init();
    KovaString s;
    // With the terminator the length is exactly INT_MAX, which still fits, so the request reaches
    // the heap and is refused there.
    s.reserve(INT_MAX - 1);  // far more than heap 0 holds
  };
  EXPECT_EXIT(body(), testing::ExitedWithCode(PRINT_FATAL_EXIT_STATUS), "ERROR: System::KovaString: the heap refused");
  auto tooLong = [] {
    setenv("PRINT_DEVICE", "debugger,-console", 1);
    PRINT_reset();
    PRINT_init();
    KovaWString w;
    w.reserve(INT_MAX - 1);  // 2 * (n + 1) bytes do not fit a block length
  };
  // The message names System::KovaString for the wide string too; its ending tells the length
  // check from a refusal by the heap.
  EXPECT_EXIT(tooLong(), testing::ExitedWithCode(PRINT_FATAL_EXIT_STATUS), "ERROR: System::KovaString: a text of");
}
