/*
 * Checks the reader for archives held in memory and the index that maps member names to archives.
 * Most tests build their input with the writers, so reader and writer check each other; the
 * damaged and boundary cases then change single bytes at computed positions. Archive fields are
 * big-endian, while the counts in the index are little-endian. Lookups that fail must return null
 * and clear their outputs, and an archive cut short must not lead to reads beyond the stated size.
 * Expected refusals are also checked for the message they print or return.
 */
#include "platform/big.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/memory.h"
#include "platform/print.h"
#include "tools/big_writer.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Returns a value, so it can only note a failure and go on; the caller then works with whatever
// the writer left in out.
Bytes makeBig(const tools::BigOptions& options, const std::vector<tools::BigMember>& members) {
  Bytes out;
  std::string error;
  EXPECT_TRUE(tools::writeBig(options, members, &out, &error)) << error;
  return out;
}

// Turns a short name such as "c0fb", "bigf" or "big3" into writer options. An unknown name fails
// the calling test.
tools::BigOptions kindOptions(const char* name) {
  tools::BigOptions o;
  EXPECT_TRUE(tools::parseBigKind(name, &o)) << name;
  return o;
}

// Looks a member up by name and copies its bytes. "<absent>" keeps a missing member apart from one
// that exists with no bytes, which gives "".
std::string memberText(const Bytes& a, const char* name) {
  std::uint32_t offset = 0, size = 0;
  if (!BIG_findEntry(a.data(), a.size(), name, 0, &offset, &size)) return "<absent>";
  return std::string(a.begin() + offset, a.begin() + offset + size);
}

// Covers a path with backslashes, a name in mixed case and an empty member. Several tests compute
// byte positions from these names, so changing them moves those positions.
const std::vector<tools::BigMember> kThree = {
    {"data\\cmn\\first.ini", text("one")},
    {"Second.BIN", text("second member")},
    {"third", text("")},
};

TEST(Big, KindHeaderLengthAndCountFromTheHeader) {
  struct Case {
    Bytes bytes;
    int kind;
    std::uint32_t count, end;
  };
  // The length field 0x001C is 28 and does not count the four bytes up to its own end, so the
  // directory ends at 32. The buffer has 40 bytes, which keeps that end inside.
  Bytes kind1 = {0xC0, 0xFB, 0x00, 0x1C, 0x00, 0x02};
  kind1.resize(40, 0);
  Bytes kind2 = text("BIGF");
  // After the four letters come four bytes that the reader does not need here, then the count 7
  // and the directory end 16, both big-endian. The end equals the buffer size, the largest value
  // still accepted.
  kind2.insert(kind2.end(), {0, 0, 0, 0, 0, 0, 0, 7, 0, 0, 0, 16});
  Bytes kind3 = kind2;
  kind3[3] = '3';
  Bytes notDigit = kind2;
  notDigit[3] = 'x';
  Bytes shortKind2(kind2.begin(), kind2.begin() + 15);  // header cut short
  Bytes pastEnd = kind2;
  pastEnd[15] = 17;  // directory end beyond the buffer
  // A directory end beyond the buffer spoils only the header length; kind and count are still
  // reported. The last text has 17 characters, so it is refused for its first letters and not for
  // being too short.
  const Case cases[] = {
      {kind1, 1, 2, 32},     {kind2, 2, 7, 16},  {kind3, 3, 7, 16},      {notDigit, 0, 0, 0},
      {shortKind2, 0, 0, 0}, {pastEnd, 2, 7, 0}, {text("BIG"), 0, 0, 0}, {text("hello, world, not"), 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(&c - cases);
    EXPECT_EQ(BIG_kind(c.bytes.data(), c.bytes.size()), c.kind);
    EXPECT_EQ(BIG_entryCount(c.bytes.data(), c.bytes.size()), c.count);
    EXPECT_EQ(BIG_headerLength(c.bytes.data(), c.bytes.size()), c.end);
  }
  EXPECT_EQ(BIG_kind(nullptr, 100), 0);
}

// Each kind must return the same three members by name and by position, although the widths of the
// fields differ. The names come back in the case in which they were stored.
TEST(Big, EveryKindRoundTripsThroughTheWriter) {
  for (const char* kind : {"c0fb", "bigf", "big2", "big3", "big4", "big8", "big9"}) {
    SCOPED_TRACE(kind);
    Bytes a = makeBig(kindOptions(kind), kThree);
    EXPECT_NE(BIG_kind(a.data(), a.size()), 0);
    EXPECT_EQ(BIG_entryCount(a.data(), a.size()), 3u);
    EXPECT_EQ(memberText(a, "data\\cmn\\first.ini"), "one");
    EXPECT_EQ(memberText(a, "second.bin"), "second member");
    EXPECT_EQ(memberText(a, "third"), "");
    char name[64];
    for (int i = 0; i < 3; ++i) {
      // Compares pointers: on success the function returns the buffer it was given.
      ASSERT_EQ(BIG_entryName(a.data(), a.size(), i, name, sizeof name), name);
      EXPECT_EQ(name, kThree[i].name);
      EXPECT_EQ(BIG_entryData(a.data(), a.size(), i), BIG_findData(a.data(), a.size(), name));
    }
    // None of these directories has a trailer, and a length of 0 says so.
    EXPECT_EQ(BIG_trailer(a.data(), a.size(), nullptr, nullptr), 0);
  }
}

TEST(Big, KindThreeFieldWidthsFollowTheDigit) {
  // Digit 3: 3-byte offsets and 3-byte sizes.
  Bytes a = makeBig(kindOptions("big3"), {{"m", text("xyz")}});
  ASSERT_EQ(BIG_kind(a.data(), a.size()), 3);
  EXPECT_EQ(BIG_headerLength(a.data(), a.size()), 16u + 3 + 3 + 2);
  // The directory takes 16 + 3 + 3 + 2 = 24 bytes, counting "m" and its terminator, so the data
  // starts at offset 24 and the size is 3.
  EXPECT_EQ((Bytes{a[16], a[17], a[18], a[19], a[20], a[21]}), (Bytes{0, 0, 24, 0, 0, 3}));
  EXPECT_EQ(memberText(a, "m"), "xyz");

  // Digit 8: 8-byte offsets of which only the low 32 bits count, 4-byte sizes.
  Bytes b = makeBig(kindOptions("big8"), {{"m", text("xyz")}});
  ASSERT_EQ(BIG_headerLength(b.data(), b.size()), 16u + 8 + 4 + 2);
  // The eight offset bytes run from 16 to 23, lowest last. The directory ends at 16 + 8 + 4 + 2 =
  // 30, which is where the data begins.
  EXPECT_EQ(b[16 + 7], 30);
  EXPECT_EQ((Bytes{b[24], b[25], b[26], b[27]}), (Bytes{0, 0, 0, 3}));
  // Bytes 16 to 19 are the upper half of the offset, so setting 16 and 19 touches both ends of the
  // part to be ignored.
  b[16] = 0x12;  // high bytes of the wide offset are ignored
  b[19] = 0x34;
  EXPECT_EQ(BIG_findOffset(b.data(), b.size(), "m"), 30u);
  EXPECT_EQ(memberText(b, "m"), "xyz");
}

TEST(Big, NameLookUpIgnoresLetterCaseOnly) {
  Bytes a = makeBig(kindOptions("bigf"), {{"data\\cmn\\First.ini", text("1")},
                                          {"dup", text("first dup")},
                                          {"DUP", text("second dup")},
                                          {"\xC9t\xE9", text("latin-1")}});
  struct Case {
    const char* name;
    const char* expect;
  };
  // Only the letters A to Z are folded: the bytes 0xC9 and 0xE9 are upper and lower case of one
  // Latin-1 letter, yet they do not match. Slash and backslash differ as well, and of two equal
  // names the first one wins.
  const Case cases[] = {
      {"data\\cmn\\first.ini", "1"},
      {"DATA\\CMN\\FIRST.INI", "1"},
      {"data/cmn/first.ini", "<absent>"},
      {"data\\cmn\\first.in", "<absent>"},
      {"data\\cmn\\first.ini2", "<absent>"},
      {"", "<absent>"},
      {"Dup", "first dup"},
      {"\xC9t\xE9", "latin-1"},
      {"\xE9t\xE9", "<absent>"},
  };
  for (const Case& c : cases) EXPECT_EQ(memberText(a, c.name), c.expect) << c.name;

  // Starting from 7 shows that a miss writes zeros and does not just leave the variables alone.
  std::uint32_t offset = 7, size = 7;
  EXPECT_EQ(BIG_findEntry(a.data(), a.size(), "missing", 0, &offset, &size), nullptr);
  EXPECT_EQ(offset, 0u);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(BIG_findOffset(a.data(), a.size(), "missing"), 0u);
  EXPECT_EQ(BIG_findData(a.data(), a.size(), "missing"), nullptr);
}

TEST(Big, PositionLookUpAndNameCopies) {
  Bytes a = makeBig(kindOptions("c0fb"), kThree);
  std::uint32_t offset = 1, size = 1;
  // With a null name the position argument selects the entry. Positions count from 0, so 1 is the
  // second member.
  const char* name = BIG_findEntry(a.data(), a.size(), nullptr, 1, &offset, &size);
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name, "Second.BIN");
  EXPECT_EQ(size, 13u);
  for (int bad : {-1, 3, 1000}) {
    offset = size = 1;
    EXPECT_EQ(BIG_findEntry(a.data(), a.size(), nullptr, bad, &offset, &size), nullptr) << bad;
    // Both values were set to 1 before the call, so a sum of 0 means both were cleared.
    EXPECT_EQ(offset + size, 0u);
    EXPECT_EQ(BIG_entryData(a.data(), a.size(), bad), nullptr);
    char buffer[8] = "garbage";
    EXPECT_EQ(BIG_entryName(a.data(), a.size(), bad, buffer, sizeof buffer), nullptr);
    EXPECT_STREQ(buffer, "");
  }
  // Ten letters and the terminator do not fit into 10 bytes. The result is an empty string and
  // null rather than a shortened name, while the 11 bytes below are just enough.
  char small[10] = "garbage";  // "Second.BIN" needs 11 bytes
  EXPECT_EQ(BIG_entryName(a.data(), a.size(), 1, small, sizeof small), nullptr);
  EXPECT_STREQ(small, "");
  char exact[11];
  EXPECT_EQ(BIG_entryName(a.data(), a.size(), 1, exact, sizeof exact), exact);
  EXPECT_STREQ(exact, "Second.BIN");
}

TEST(Big, FindListFillsOneSlotPerName) {
  Bytes a = makeBig(kindOptions("bigf"), kThree);
  // Prefilled with a pointer that is not null, so that a slot set to null can be told from one
  // that was never written.
  const void* slots[4] = {&a, &a, &a, &a};
  // The count is the number of slots written, including the one for "nothing", which gets null.
  EXPECT_EQ(BIG_findList(a.data(), a.size(), "third,nothing,second.bin", slots, 4), 3);
  EXPECT_EQ(slots[0], BIG_findData(a.data(), a.size(), "third"));
  EXPECT_EQ(slots[1], nullptr);
  EXPECT_EQ(slots[2], BIG_findData(a.data(), a.size(), "Second.BIN"));
  EXPECT_EQ(slots[3], &a);                                                             // untouched
  EXPECT_EQ(BIG_findList(a.data(), a.size(), "third,second.bin,third", slots, 2), 2);  // stops at the slots
}

// A trailer is the last 8 bytes of the directory: a letter, three digits and a 4-byte value. The
// reader recognises it by its form alone, so a name that ends in the same form can be mistaken for
// one.
TEST(Big, TrailerEndsTheDirectory) {
  tools::BigOptions o = kindOptions("bigf");
  o.trailerLetter = 'V';
  o.trailerNumber = 123;
  o.trailerValue = 0xDEADBEEF;
  Bytes a = makeBig(o, kThree);
  int number = 0;
  std::uint32_t value = 0;
  EXPECT_EQ(BIG_trailer(a.data(), a.size(), &number, &value), 8);
  EXPECT_EQ(number, 123);
  EXPECT_EQ(value, 0xDEADBEEFu);
  EXPECT_EQ(memberText(a, "third"), "");
  // Position 3 is the first one after the three members, where the trailer starts.
  EXPECT_EQ(BIG_findEntry(a.data(), a.size(), nullptr, 3, nullptr, nullptr), nullptr);  // the trailer is no entry

  // A last name whose tail reads as a trailer ("B100" and 4 more bytes): the
  // writer closes the directory with a real trailer so the entry stays readable.
  Bytes b = makeBig(kindOptions("bigf"), {{"a", text("x")}, {"x/B100.da", text("tail")}});
  EXPECT_EQ(BIG_trailer(b.data(), b.size(), &number, &value), 8);
  EXPECT_EQ(number, 0);
  EXPECT_EQ(memberText(b, "x/B100.da"), "tail");

  // Without that trailer the reader takes the name's tail for one and the
  // entry is cut short: the directory is damaged and yields nothing after it.
  Bytes crafted = text("BIGF");
  // The explicit lengths are needed because the strings contain zero bytes. The entries take 8 + 2
  // = 10 and 8 + 10 = 18 bytes, so the directory ends at 16 + 28 = 44.
  const std::string entries = std::string("\0\0\0\0\0\0\0\0a\0", 10) + std::string("\0\0\0\0\0\0\0\0x/B100.da\0", 18);
  const std::uint32_t end = 16 + static_cast<std::uint32_t>(entries.size());
  crafted.insert(crafted.end(), {0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, static_cast<std::uint8_t>(end)});
  crafted.insert(crafted.end(), entries.begin(), entries.end());
  // Points the empty member "a" at 44, the end of the buffer, which is a valid place for 0 bytes.
  crafted[16 + 3] = static_cast<std::uint8_t>(end);
  // The last 8 bytes, "B100.da" and its terminator, pass for a trailer. The entries then end at
  // 36, just after "x/", and the second name has no terminator left.
  EXPECT_EQ(BIG_trailer(crafted.data(), crafted.size(), nullptr, nullptr), 8);
  EXPECT_STREQ(BIG_findEntry(crafted.data(), crafted.size(), nullptr, 0, nullptr, nullptr), "a");
  EXPECT_EQ(BIG_findEntry(crafted.data(), crafted.size(), "x/B100.da", 0, nullptr, nullptr), nullptr);
}

// Each case damages one thing in an intact archive. The lookup by name must fail and clear its
// outputs, while entry 0 stays readable whenever the damage lies behind it.
TEST(Big, DamagedArchivesYieldNothingOutsideTheBuffer) {
  const Bytes good = makeBig(kindOptions("bigf"), kThree);
  const std::uint32_t end = BIG_headerLength(good.data(), good.size());
  // Header 16, the first entry's two fields 8, its name 18 and the terminator 1: the second entry
  // starts at 43, and its size field at 47.
  const std::size_t second = 16 + 8 + kThree[0].name.size() + 1;  // the second entry's offset field
  struct Case {
    const char* what;
    Bytes bytes;
    const char* name;      // looked up by name
    bool firstStillFound;  // entry 0 is still returned
  };
  // Copies the intact archive and overwrites bytes from position at on, leaving good unchanged for
  // the other cases.
  auto patched = [&](std::size_t at, std::initializer_list<std::uint8_t> v) {
    Bytes b = good;
    std::copy(v.begin(), v.end(), b.begin() + at);
    return b;
  };
  Bytes cut(good.begin(), good.end() - 5);  // the last member's bytes are missing
  Bytes noNul = good;
  std::fill(noNul.begin() + 16, noNul.begin() + end, 'x');
  // In the wrapping case 0xFFFFFFFF + 2 is 1 in 32 bits, which would pass a check done at that
  // width. Taking 3 from the directory end cuts off "rd" and the terminator of "third". With the
  // huge count the directory end has to stop the search.
  const Case cases[] = {
      {"member past the end", cut, "second.bin", true},
      {"huge offset", patched(second, {0xFF, 0xFF, 0xFF, 0xF0}), "second.bin", true},
      {"huge size", patched(second + 4, {0x7F, 0xFF, 0xFF, 0xFF}), "second.bin", true},
      {"offset plus size wraps", patched(second, {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 2}), "second.bin", true},
      {"directory end past the buffer", patched(12, {0, 0, 0x10, 0}), "third", false},
      {"directory end inside the header", patched(12, {0, 0, 0, 4}), "third", false},
      {"names without terminator", noNul, "third", false},
      {"entry cut by the directory end", patched(12, {0, 0, 0, static_cast<std::uint8_t>(end - 3)}), "third", true},
      {"huge count", patched(8, {0xFF, 0xFF, 0xFF, 0xFF}), "nothing", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Copy into a buffer of exactly the stated size so that any stray read is caught.
    std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[c.bytes.size()]);
    std::memcpy(buffer.get(), c.bytes.data(), c.bytes.size());
    const std::uint8_t* a = buffer.get();
    std::uint32_t offset = 1, size = 1;
    EXPECT_EQ(BIG_findEntry(a, c.bytes.size(), c.name, 0, &offset, &size), nullptr);
    EXPECT_EQ(offset + size, 0u);
    EXPECT_EQ(BIG_findEntry(a, c.bytes.size(), nullptr, 0, nullptr, nullptr) != nullptr, c.firstStillFound);
    // Goes two positions past the three real entries, which matters for the huge count, where 3
    // and 4 still look like valid positions.
    for (int i = 0; i < 5; ++i) {
      const void* data = BIG_entryData(a, c.bytes.size(), i);
      std::uint32_t o, s;
      if (BIG_findEntry(a, c.bytes.size(), nullptr, i, &o, &s)) {
        // Added in 64 bits, so that the check itself cannot wrap.
        EXPECT_LE(std::uint64_t{o} + s, c.bytes.size());
        EXPECT_EQ(data, a + o);
      } else {
        EXPECT_EQ(data, nullptr);
      }
    }
    // The result does not matter here; the call only has to stay inside the exactly sized buffer.
    BIG_trailer(a, c.bytes.size(), nullptr, nullptr);
  }
}

TEST(Big, DamageIsReportedOnTheFileChannel) {
  // Static, because the device takes a plain function and a lambda may use a static variable
  // without capturing it.
  static std::string captured;
  captured.clear();
  PRINT_defineDevice(5, "capture", [](int, const char* t) {
    captured += t;
    return 0;
  });
  PRINT_setDevice(5, true);
  PRINT_setChannel(PRINT_FILE, true);
  // The last five bytes are removed, so second.bin reaches past the end. The message gives the
  // name as stored, Second.BIN, not as it was asked for.
  Bytes a = makeBig(kindOptions("bigf"), kThree);
  a.erase(a.end() - 5, a.end());
  EXPECT_EQ(BIG_findData(a.data(), a.size(), "second.bin"), nullptr);
  PRINT_setChannel(PRINT_FILE, false);
  PRINT_setDevice(5, false);
  EXPECT_NE(captured.find("Second.BIN"), std::string::npos) << captured;
}

TEST(Big, WriterRefusesWhatTheKindCannotHold) {
  struct Case {
    const char* kind;
    std::vector<tools::BigMember> members;
  };
  // The limits by number: 1 << 24 is 16,777,216, one more than three bytes can hold, and 300 is
  // more than the 255 of a single byte. A name with a zero byte inside would read back as "a", and
  // the explicit length 3 keeps that byte in the string.
  const Case cases[] = {
      {"c0fb", {{"big", Bytes(1 << 24, 0)}}},               // 3-byte size field
      {"big1", {{"a", text("12")}, {"b", Bytes(300, 0)}}},  // 1-byte offsets and sizes
      {"big0", {{"a", text("x")}}},                         // no fields at all: only empty members at 0
      {"bigf", {{"", text("x")}}},                          // empty name
      {"bigf", {{std::string("a\0b", 3), text("x")}}},
  };
  for (const Case& c : cases) {
    Bytes out;
    std::string error;
    EXPECT_FALSE(tools::writeBig(kindOptions(c.kind), c.members, &out, &error)) << c.kind;
    EXPECT_FALSE(error.empty());
  }
  tools::BigOptions bad;
  bad.kind = 4;
  Bytes out;
  std::string error;
  EXPECT_FALSE(tools::writeBig(bad, {}, &out, &error));
  tools::BigOptions o;
  // After "big" exactly one known character may follow, so a second digit is refused as well.
  EXPECT_FALSE(tools::parseBigKind("bigx", &o));
  EXPECT_FALSE(tools::parseBigKind("big10", &o));
}

// --- Archive index -------------------------------------------------------------------

TEST(FatHash, ReferenceValues) {
  struct Case {
    const char* text;
    std::uint32_t seed, first, second;
  };
  // The first word is built per byte as (word + byte) * 33. For "abc": 97 * 33 = 3201, (3201 + 98)
  // * 33 = 108867, (108867 + 99) * 33 = 3595878. An empty text leaves it at the seed.
  const Case cases[] = {
      {"", 0, 0, 32},
      {"a", 0, 3201, 193},
      {"abc", 0, 3595878, 134},
  };
  for (const Case& c : cases) {
    FatHash h = FAT_hash(c.text, c.seed);
    EXPECT_EQ(h.first, c.first) << c.text;
    EXPECT_EQ(h.second, c.second) << c.text;
  }
  // Bytes are signed: 0xE9 adds -23, not 233.
  FatHash high = FAT_hash("\xE9", 0);
  // 0xE9 read as signed is 233 - 256 = -23, and -23 * 33 = -759 wraps to 4294966537 as an unsigned
  // word.
  EXPECT_EQ(high.first, static_cast<std::uint32_t>(-23 * 33));
  // The hash itself does not fold case, so names have to be lower-cased before hashing, both when
  // writing and when looking up.
  EXPECT_NE(FAT_hash("a", FAT_SEED).first, FAT_hash("A", FAT_SEED).first);
}

// Runs each test with the memory manager up. The FAT objects are locals of the test bodies, so
// they are destroyed before TearDown shuts it down.
class Fat : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(MEM_initDefault(), 0); }
  void TearDown() override { MEM_teardown(); }

  // The fields of an entry are name, archive number, offset, size and packed flag. The archive
  // number is a position in archives.
  static Bytes index(const std::vector<std::string>& archives, const std::vector<tools::FatMember>& entries) {
    Bytes out;
    std::string error;
    EXPECT_TRUE(tools::writeFat(archives, entries, &out, &error)) << error;
    return out;
  }
};

TEST_F(Fat, FindsEntriesByLowerCaseName) {
  Bytes raw =
      index({"cmn/ini.big", "be/anim.big", "x"},
            {{"match.ini", 0, 34, 2770, false}, {"Data\\Anim\\Run.o", 1, 100, 5000, true}, {"z", 2, 1, 2, false}});
  System::FAT fat;
  ASSERT_TRUE(fat.load(raw.data(), raw.size()));
  EXPECT_EQ(fat.archiveCount(), 3);
  EXPECT_EQ(fat.entryCount(), 3);
  EXPECT_STREQ(fat.archiveName(0), "cmn/ini.big");
  EXPECT_STREQ(fat.archiveName(1), "be/anim.big");
  EXPECT_STREQ(fat.archiveName(2), "x");
  EXPECT_EQ(fat.archiveName(3), nullptr);
  EXPECT_EQ(fat.archiveName(-1), nullptr);

  const FatEntry* e = fat.find("data\\anim\\run.o");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->archive, 1);
  EXPECT_EQ(e->offset, 100u);
  EXPECT_EQ(e->size, 5000u);
  EXPECT_EQ(e->packed, 1);
  // The writer stored the name in lower case, but find hashes its argument as it stands.
  EXPECT_EQ(fat.find("Data\\Anim\\Run.o"), nullptr);  // callers lower-case first
  EXPECT_EQ(fat.find("data/anim/run.o"), nullptr);    // slashes are not changed
  ASSERT_NE(fat.find("match.ini"), nullptr);
  EXPECT_EQ(fat.find("match.ini")->packed, 0);
  EXPECT_EQ(fat.find("nothing"), nullptr);
}

// The index keeps hashes and no member names, so two entries with the same pair cannot be told
// apart. The one read last hides the other.
TEST_F(Fat, TheLaterOfTwoEqualHashPairsIsFound) {
  Bytes raw = index({"a.big"}, {{"first", 0, 10, 1, false}, {"second", 0, 20, 2, false}});
  // Give the second entry the first one's hash words.
  const std::size_t entries = raw.size() - 2 * FAT_ENTRY_SIZE;
  // The entries are the end of the file, and each starts with its two 4-byte hash words, so
  // copying 8 bytes is enough. The name "second" then has no entry left.
  std::copy(raw.begin() + entries, raw.begin() + entries + 8, raw.begin() + entries + FAT_ENTRY_SIZE);
  System::FAT fat;
  ASSERT_TRUE(fat.load(raw.data(), raw.size()));
  ASSERT_NE(fat.find("first"), nullptr);
  EXPECT_EQ(fat.find("first")->offset, 20u);
  EXPECT_EQ(fat.find("second"), nullptr);
}

TEST_F(Fat, NamesMayBePaddedAndTheIndexMayBeEmpty) {
  // Hand-made: two names with uneven padding, then the unread block and no entries.
  Bytes raw = text("12345678");
  raw.insert(raw.end(), {2, 0, 0, 0});
  // Three extra zero bytes stand between the names and none after the last one. The reader has to
  // skip padding before a name without assuming a fixed alignment.
  const char names[] = "one\0\0\0\0two";  // the array's own NUL ends "two"
  raw.insert(raw.end(), names, names + sizeof names);
  // Eight bytes that are passed over; the first is not zero, so they cannot be mistaken for
  // padding after "two". The entry count 0 follows.
  raw.insert(raw.end(), {'B', 0, 0, 0, 0, 0, 0, 0});
  raw.insert(raw.end(), {0, 0, 0, 0});
  System::FAT fat;
  ASSERT_TRUE(fat.load(raw.data(), raw.size()));
  EXPECT_STREQ(fat.archiveName(0), "one");
  EXPECT_STREQ(fat.archiveName(1), "two");
  EXPECT_EQ(fat.entryCount(), 0);
  EXPECT_EQ(fat.find("one"), nullptr);
}

TEST_F(Fat, DamagedIndexIsRefusedWithAMessage) {
  const Bytes good = index({"a.big", "b.big"}, {{"m", 1, 1, 2, false}, {"n", 0, 3, 4, false}});
  // The 4-byte entry count stands directly before the two entries that end the file.
  const std::size_t countAt = good.size() - 2 * FAT_ENTRY_SIZE - 4;
  auto with = [&](std::size_t at, std::initializer_list<std::uint8_t> v) {
    Bytes b = good;
    std::copy(v.begin(), v.end(), b.begin() + at);
    return b;
  };
  struct Case {
    const char* what;
    Bytes bytes;
  };
  // 0x012D asks for 301 archives and 0x20 for 32 where two names exist. The archive number lies 16
  // bytes into an entry, and 2 is the first value with no name. The shortest cut leaves 11 bytes,
  // one less than the first count needs.
  const Case cases[] = {
      {"empty file", {}},
      {"no archive count", Bytes(good.begin(), good.begin() + 11)},
      {"more archives than room", with(8, {0x2D, 0x01, 0, 0})},
      {"names run off the end", with(8, {0x20, 0, 0, 0})},
      {"entry count past the end", with(countAt, {3, 0, 0, 0})},
      {"huge entry count", with(countAt, {0xFF, 0xFF, 0xFF, 0xFF})},
      {"unknown archive number", with(good.size() - FAT_ENTRY_SIZE + 16, {2})},
      {"cut inside the entries", Bytes(good.begin(), good.end() - 1)},
      {"cut inside the count", Bytes(good.begin(), good.begin() + countAt + 2)},
  };
  static std::string captured;
  PRINT_defineDevice(5, "capture", [](int, const char* t) {
    captured += t;
    return 0;
  });
  PRINT_setDevice(5, true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Emptied for each case, so that every refusal has to print a message of its own.
    captured.clear();
    // The extra byte gives even the empty case an allocation of its own. The stated size passed to
    // load stays the true one.
    std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[c.bytes.size() + 1]);
    if (!c.bytes.empty()) std::memcpy(buffer.get(), c.bytes.data(), c.bytes.size());
    System::FAT fat;
    EXPECT_FALSE(fat.load(buffer.get(), c.bytes.size()));
    EXPECT_FALSE(fat.loaded());
    EXPECT_EQ(fat.find("m"), nullptr);
    EXPECT_EQ(fat.archiveName(0), nullptr);
    EXPECT_NE(captured.find("FAT:"), std::string::npos);
  }
  PRINT_setDevice(5, false);
  // A good index after a refused one loads normally.
  System::FAT fat;
  ASSERT_TRUE(fat.load(good.data(), good.size()));
  // Offsets, sizes and archives differ between the two members, so the archive number 1 identifies
  // m.
  EXPECT_EQ(fat.find("m")->archive, 1);
}

TEST_F(Fat, HoldsAtMostTenThousandEntries) {
  std::vector<tools::FatMember> entries;
  for (int i = 0; i < FAT_MAX_ENTRIES; ++i) entries.push_back({"m" + std::to_string(i), 0, 0, 0, false});
  Bytes raw = index({"a.big"}, entries);
  // One more entry than the index holds, appended by hand.
  raw.insert(raw.end(), raw.end() - FAT_ENTRY_SIZE, raw.end());
  const std::size_t countAt = raw.size() - (FAT_MAX_ENTRIES + 1) * FAT_ENTRY_SIZE - 4;
  // 10,001 is 0x2711, so the bytes are 0x11 and 0x27, lowest first. The upper two bytes of the
  // count are already zero.
  raw[countAt] = (FAT_MAX_ENTRIES + 1) & 0xFF;
  raw[countAt + 1] = (FAT_MAX_ENTRIES + 1) >> 8;
  System::FAT fat;
  // The reader accepts such an index and ignores what is beyond the limit, whereas the writer
  // below refuses to make one.
  ASSERT_TRUE(fat.load(raw.data(), raw.size()));
  EXPECT_EQ(fat.entryCount(), FAT_MAX_ENTRIES);
  EXPECT_NE(fat.find("m0"), nullptr);
  EXPECT_NE(fat.find("m9999"), nullptr);

  Bytes out;
  std::string error;
  entries.push_back({"one too many", 0, 0, 0, false});
  EXPECT_FALSE(tools::writeFat({"a.big"}, entries, &out, &error));
}

TEST(FatWriter, RefusesNamesTheIndexCouldNotTellApart) {
  Bytes out;
  std::string error;
  EXPECT_FALSE(
      tools::writeFat({"a.big", "b.big"}, {{"m.ini", 0, 0, 0, false}, {"M.INI", 1, 0, 0, false}}, &out, &error));
  EXPECT_NE(error.find("twice"), std::string::npos) << error;

  // Two different short names with one hash pair.
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::string> seen;
  std::string a, b;
  for (char x = '!'; x <= '~' && a.empty(); ++x)
    for (char y = '!'; y <= '~' && a.empty(); ++y)
      for (char z = '!'; z <= '~' && a.empty(); ++z) {
        // Upper-case letters are left out because the index holds lower-case names, and the hash
        // of such a name would not be the one the writer compares. That leaves 68 characters per
        // place, or 314,432 names to try.
        if (x >= 'A' && x <= 'Z') continue;
        if ((y >= 'A' && y <= 'Z') || (z >= 'A' && z <= 'Z')) continue;
        std::string s{x, y, z};
        FatHash h = FAT_hash(s.c_str(), FAT_SEED);
        auto [it, fresh] = seen.emplace(std::make_pair(h.first, h.second), s);
        // Setting a ends all three loops, as each of them tests whether it is still empty.
        if (!fresh) a = it->second, b = s;
      }
  ASSERT_FALSE(a.empty());
  EXPECT_FALSE(tools::writeFat({"a.big"}, {{a, 0, 0, 0, false}, {b, 0, 0, 0, false}}, &out, &error));
  EXPECT_NE(error.find("same index hash"), std::string::npos) << error;
  // Archive number 1 needs a second archive in the list, and only one is given.
  EXPECT_FALSE(tools::writeFat({"a.big"}, {{"m", 1, 0, 0, false}}, &out, &error));
  EXPECT_FALSE(tools::writeFat({""}, {}, &out, &error));
}

}  // namespace
