// Archives from disk: every fault is refused with a message, and the check
// never reads outside the bytes it is given (the sanitizers watch each
// damaged copy in a buffer of its exact size).
#include <functional>
#include <string>

#include "gfx/failarchive.h"
#include "shape_fixture.h"

namespace {

using namespace gfxtest;

// Builds three whole archives, full, packed and indirect, and offers little-endian writers that
// damage one field of a copy. As the cases use it, the archive's stated size stands at byte 4 and
// the offset of entry 0 at byte 20; in an entry, the width is at +4, the height at +6 and the
// extra levels are in the high four bits of byte 15.
class Validate : public ShapeTest {
 protected:
  // An 8 × 8 picture with a few colours.
  static tools::RgbaImage small() {
    // The masks repeat the pattern every four pixels, so there are 4 x 4 = 16 colours, few enough
    // for the palette of the P8 archive.
    return picture(8, 8, [](int x, int y) { return argb(255, (x & 3) * 60, (y & 3) * 60, 90); });
  }
  // Asks for the optional blocks that the cases look up by kind: metal bin 0x69, free data 0x6F,
  // name 0x70 and record list 0x7C. Without one of them, blockOf fails in the cases that search
  // for it.
  static Bytes full() {
    tools::FshEntrySpec e = entrySpec(SHAPE_P8, 2);
    e.freeSize = 8;
    e.metalSize = 64;
    e.metalText = "text";
    e.named = true;
    e.nameText = "full";
    e.records = {{1, 2}, {3, 4}};
    return archiveOf(e, small());
  }
  static Bytes packed() {
    tools::FshEntrySpec e = entrySpec(SHAPE_ARGB8888);
    e.packed = true;
    return archiveOf(e, small());
  }
  // The pixels are reached through a data offset at +16 of the entry, which two cases bend; the
  // swizzle flag is what makes a width of 6 a fault.
  static Bytes indirect() {
    tools::FshEntrySpec e = entrySpec(SHAPE_RGB565, 4);
    e.indirect = true;
    e.swizzle = true;
    return archiveOf(e, small());
  }
  // Offset in the archive of entry 0's first block of the kind.
  static std::size_t blockOf(const Bytes& a, std::uint8_t kind) {
    const auto* entry = raw(SHAPE_getEntry(a.data(), 0));
    for (const void* b = entry; b; b = SHAPE_nextBlock(b))
      if (raw(b)[0] == kind) return static_cast<std::size_t>(raw(b) - a.data());
    ADD_FAILURE() << "no block of kind " << int(kind);
    return 0;
  }
  static void put32(Bytes& a, std::size_t at, std::uint32_t v) { BYTES_writeLE(a.data() + at, v, 4); }
  static void put16(Bytes& a, std::size_t at, std::uint32_t v) { BYTES_writeLE(a.data() + at, v, 2); }
  static void setNext(Bytes& a, std::size_t at, std::int32_t next) {
    // The low byte of a block's first word is its kind and the upper 24 bits are the signed
    // distance to the next block, so the kind is put back. For -16 on a name block the word
    // becomes 0xFFFFF070.
    put32(a, at, static_cast<std::uint32_t>(next) << 8 | a[at]);
  }
  static std::size_t entry0(const Bytes& a) { return le(a.data() + 20, 4); }
};

TEST_F(Validate, WrittenAndBuiltInArchivesPass) {
  char why[256];
  for (const Bytes& a : {full(), packed(), indirect()}) EXPECT_TRUE(SHAPE_validateArchive(a.data(), a.size(), why, sizeof why)) << why;
  EXPECT_TRUE(SHAPE_validateArchive(SHAPE_failArchive(), SHAPE_failArchiveSize(), why, sizeof why)) << why;
  // A single entry on its own.
  const Bytes a = full();
  EXPECT_TRUE(SHAPE_validateEntry(a.data() + entry0(a), a.size() - entry0(a), why, sizeof why)) << why;
  // Bytes past the archive's stated size are not looked at.
  Bytes padded = full();
  padded.resize(padded.size() + 100, 0xEE);
  EXPECT_TRUE(SHAPE_validateArchive(padded.data(), padded.size(), nullptr, 0));
}

TEST_F(Validate, DamageIsRefusedWithAMessage) {
  struct Case {
    const char* what;
    std::function<Bytes()> make;
    const char* message;
  };
  // Each case expects a piece of the message for its own fault, so a refusal for another reason
  // fails. Some numbers: 0xFFF0 read as a signed height is -16; 0x40 in byte 15 gives 4 + 1 = 5
  // levels where 8 x 8 has 4 (8, 4, 2, 1); the packed ARGB pixels unpack to 8 x 8 x 4 = 256 bytes,
  // but a height of 4 needs 128.
  const Case cases[] = {
      {"too short", [] { return Bytes{'S', 'H', 'P', 'I'}; }, "not an archive"},
      {"no tag", [] { Bytes a = full(); a[0] = 'X'; return a; }, "no \"SHPI\""},
      {"size beyond the bytes", [] { Bytes a = full(); a.pop_back(); return a; }, "are at hand"},
      {"directory beyond the archive", [] { Bytes a = full(); put32(a, 8, 0x10000000); return a; }, "directory"},
      {"entry inside the directory", [] { Bytes a = full(); put32(a, 20, 16); return a; }, "outside the entries"},
      {"entry past the end", [] { Bytes a = full(); put32(a, 20, static_cast<std::uint32_t>(a.size())); return a; },
       "outside the entries"},
      {"first block not an image", [] { Bytes a = full(); a[entry0(a)] = 0x6F; return a; }, "not an image"},
      {"first block a palette", [] { Bytes a = full(); a[entry0(a)] = 0x2A; return a; }, "not an image"},
      {"unknown block kind", [] { Bytes a = full(); a[blockOf(a, 0x70)] = 0x71; return a; }, "unknown kind 0x71"},
      {"chain going back", [] { Bytes a = full(); setNext(a, blockOf(a, 0x70), -16); return a; }, "goes back"},
      {"chain into its own block",
       [] { Bytes a = full(); setNext(a, entry0(a), 20); return a; }, "starts inside"},
      {"chain leaving the archive",
       [] { Bytes a = full(); setNext(a, blockOf(a, 0x7C), 0x10000); return a; }, "leaves the data"},
      {"zero width", [] { Bytes a = full(); put16(a, entry0(a) + 4, 0); return a; }, "size 0 x 8"},
      {"negative height", [] { Bytes a = full(); put16(a, entry0(a) + 6, 0xFFF0); return a; }, "size 8 x -16"},
      {"levels past 1 x 1", [] { Bytes a = full(); a[entry0(a) + 15] = 0x40; return a; }, "5 levels for a 8 x 8"},
      {"swizzled odd sides",
       [] { Bytes a = indirect(); put16(a, entry0(a) + 4, 6); return a; }, "powers of two"},
      {"indirect offset inside the header",
       [] { Bytes a = indirect(); put32(a, entry0(a) + 16, 8); return a; }, "data offset 8"},
      {"indirect offset past the end",
       [] { Bytes a = indirect(); put32(a, entry0(a) + 16, 0x7FFFFFF0); return a; }, "data offset"},
      {"pixels past the end",
       [] { Bytes a = indirect(); put16(a, entry0(a) + 4, 256); put16(a, entry0(a) + 6, 256); a[entry0(a) + 15] = 0; return a; },
       "run past the end"},
      {"packed data of the wrong size",
       [] { Bytes a = packed(); put16(a, entry0(a) + 6, 4); return a; }, "unpacks to 256 bytes, the image needs 128"},
      {"packed data that is no LZ block", [] { Bytes a = packed(); a[entry0(a) + 17] = 0; return a; }, "not an LZ block"},
      {"packed stream cut short",
       [] {
         Bytes a = packed();
         // Cuts one byte off the end of the packed block. The new length is then stored as the
         // stated size, so that the size check passes and the fault is left for the unpacking to
         // find.
         const std::size_t end = entry0(a) + SHAPE_getBlockSize(a.data() + entry0(a));
         a.resize(end - 1);
         put32(a, 4, static_cast<std::uint32_t>(a.size()));
         return a;
       },
       "damaged or runs past"},
      {"metal bin past the end",
       [] { Bytes a = full(); put16(a, blockOf(a, 0x69) + 4, 60000); return a; }, "metal bin of 60016 bytes"},
      {"free data past the end",
       [] { Bytes a = full(); put32(a, blockOf(a, 0x6F) + 4, 0xFFFFFFF0u); return a; }, "free data"},
      {"record list past the end",
       [] { Bytes a = full(); put32(a, blockOf(a, 0x7C) + 4, 0x40000000u); return a; }, "record list"},
      {"name without its end",
       [] {
         // The name ends the archive, and its NUL and padding become text.
         Bytes a = full();
         const std::size_t name = blockOf(a, 0x70);
         // The start of the record list is looked up while the chain is still whole; the cut there
         // makes the name the last block.
         a.resize(blockOf(a, 0x7C));
         for (std::size_t i = name + 4; i < a.size(); ++i) a[i] = 'x';
         put32(a, 4, static_cast<std::uint32_t>(a.size()));
         // Distance 0 ends the chain; the old distance would lead out of the shortened archive,
         // which is a different fault.
         setNext(a, name, 0);
         return a;
       },
       "has no end"},
  };
  for (const Case& c : cases) {
    const Bytes damaged = c.make();
    // An exact-size copy on the heap, so a read past it is caught.
    std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[damaged.size()]);
    std::memcpy(exact.get(), damaged.data(), damaged.size());
    // The preset text shows up in the search below if a refusal leaves the buffer unwritten.
    char why[256] = "unchanged";
    EXPECT_FALSE(SHAPE_validateArchive(exact.get(), damaged.size(), why, sizeof why)) << c.what;
    EXPECT_NE(std::string(why).find(c.message), std::string::npos) << c.what << ": " << why;
  }
}

TEST_F(Validate, MessagesNameTheEntry) {
  Bytes a = full();
  put16(a, entry0(a) + 4, 0);
  char why[256];
  ASSERT_FALSE(SHAPE_validateArchive(a.data(), a.size(), why, sizeof why));
  // The quoted name is "test", not the "full" that the name block holds.
  EXPECT_NE(std::string(why).find("entry 0 \"test\""), std::string::npos) << why;
  // A short buffer takes a cut message; none at all is fine too.
  char tiny[8];
  EXPECT_FALSE(SHAPE_validateArchive(a.data(), a.size(), tiny, sizeof tiny));
  // Seven characters and the NUL fill the eight bytes: the cut message is still terminated.
  EXPECT_EQ(std::strlen(tiny), 7u);
  EXPECT_FALSE(SHAPE_validateArchive(a.data(), a.size()));
  EXPECT_FALSE(SHAPE_validateArchive(nullptr, 0));
}

}  // namespace
