/*
 * Exercises the packer, decoder and measuring calls of the PACK_ interface in both directions:
 * inputs are packed and compared with known bytes or unpacked again, and hand-made blocks, whole
 * or damaged, go straight to the decoder. The fixture brings the memory system up before each of
 * its tests and down afterwards, because packing returns 0 without it. Its pack, unpack and
 * roundTrip helpers size their buffers from what the library reports, so a wrong size shows up as
 * a failure. The last test stands outside the fixture to check packing with no heap.
 */
#include "platform/pack.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/memory.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Values wrap modulo 256 through the cast, so the bytes are distinct as long as count is at most
// 256.
Bytes range(int from, int count) {
  Bytes out;
  for (int i = 0; i < count; ++i) out.push_back(static_cast<std::uint8_t>(from + i));
  return out;
}

class Pack : public ::testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, so no test goes on without a heap.
  void SetUp() override { ASSERT_NE(MEM_initDefault(), 0); }
  void TearDown() override { MEM_teardown(); }

  // Measures, then writes into a buffer of exactly the measured size.
  static Bytes pack(const Bytes& in) {
    // With no destination, a capacity of 0 and the last argument false, the call just returns the
    // block size. Even empty input gives 6 (5 header bytes and the end command), so 0 can only
    // mean failure.
    std::uint32_t measured = PACK_pack(in.data(), in.size(), nullptr, 0, false);
    EXPECT_GT(measured, 0u);
    Bytes out(measured);
    EXPECT_EQ(PACK_pack(in.data(), in.size(), out.data(), out.size(), true), measured);
    return out;
  }

  // Unpacks into a heap block of exactly the stated size, so that a stray
  // write is caught.
  static Bytes unpack(const Bytes& block, bool* ok) {
    std::uint32_t size = PACK_unpackedSize(block.data(), block.size());
    std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[size + 1]);
    // An empty block decodes to 0 bytes, the same value that reports failure. The consumed count
    // tells the two apart, since it stays 0 unless the whole stream was decoded.
    std::size_t consumed = 0;
    std::uint32_t n = PACK_unpack(block.data(), block.size(), out.get(), size, &consumed);
    *ok = consumed != 0 && n == size;
    return *ok ? Bytes(out.get(), out.get() + size) : Bytes();
  }

  // The assertions leave this helper alone, not the test that called it, so a caller's loop
  // carries on with its next input.
  static void roundTrip(const Bytes& in) {
    Bytes block = pack(in);
    bool ok = false;
    Bytes back = unpack(block, &ok);
    ASSERT_TRUE(ok) << in.size() << " bytes";
    ASSERT_TRUE(back == in) << in.size() << " bytes";
    std::uint32_t length = 0;
    // From 1 << 24 bytes on, the packer writes the 4-byte size header, for which PACK_measure
    // returns 0.
    if (in.size() < (1u << 24)) {
      EXPECT_EQ(PACK_measure(block.data(), block.size(), &length), in.size());
      EXPECT_EQ(length, block.size());
    }
  }
};

TEST_F(Pack, ByteExactBlocks) {
  struct Case {
    const char* what;
    Bytes in;
    Bytes out;
  };
  const Bytes x100(100, 'x');
  // After 0x10 0xFB and a 3-byte big-endian size come the commands. 0xE0 + n carries 4 * (n + 1)
  // literals, so 0xE0 takes 4, 0xE1 takes 8 and 0xFB takes 112. 0xFC + n ends the stream with n
  // literals, 0 to 3. Seven bytes therefore split into 4 under 0xE0 and 3 under 0xFF.
  const Case cases[] = {
      {"empty", {}, {0x10, 0xFB, 0, 0, 0, 0xFC}},
      {"one byte", text("a"), {0x10, 0xFB, 0, 0, 1, 0xFD, 'a'}},
      {"three bytes", text("abc"), {0x10, 0xFB, 0, 0, 3, 0xFF, 'a', 'b', 'c'}},
      // Under 8 bytes there is no match, however repetitive.
      {"seven repeats", text("aaaaaaa"), cat({{0x10, 0xFB, 0, 0, 7, 0xE0}, text("aaaa"), {0xFF}, text("aaa")})},
      {"eight repeats", text("aaaaaaaa"), cat({{0x10, 0xFB, 0, 0, 8, 0xE1}, text("aaaaaaaa"), {0xFC}})},
      // One literal, then a 95-byte match at distance 1 overlapping its own
      // output; the last 4 bytes stay literals.
      {"run of one byte", x100,
       cat({{0x10, 0xFB, 0, 0, 100, 0xC1, 0x00, 0x00, 0x5A, 'x', 0xE0}, text("xxxx"), {0xFC}})},
      // 112 pending literals go out as one run under 0xFB, then a 20-byte match
      // at distance 112 (3-byte command).
      {"112 literals", cat({range(0, 112), range(0, 20), range(200, 4)}),
       cat({{0x10, 0xFB, 0, 0, 136, 0xFB}, range(0, 112), {0x90, 0x00, 0x6F, 0xE0}, range(200, 4), {0xFC}})},
      // 113 pending: a run of 112, and the match command carries the last one.
      {"113 literals", cat({range(0, 113), range(0, 20), range(200, 4)}),
       cat({{0x10, 0xFB, 0, 0, 137, 0xFB}, range(0, 112), {0x90, 0x40, 0x70, 0x70, 0xE0}, range(200, 4), {0xFC}})},
      // A short near match takes the 2-byte command carrying 3 literals: 6 bytes
      // at distance 3 (the longest allowed with 10 bytes left).
      {"short match", text("abcabcabcXYZW"),
       cat({{0x10, 0xFB, 0, 0, 13, 0x0F, 0x02}, text("abc"), {0xE0}, text("XYZW"), {0xFC}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes block = pack(c.in);
    EXPECT_EQ(block, c.out);
    bool ok = false;
    EXPECT_EQ(unpack(block, &ok), c.in);
    // unpack returns an empty vector on failure too, so for the empty case the comparison above
    // proves nothing without this flag.
    EXPECT_TRUE(ok);
  }
}

TEST_F(Pack, HeaderWidthChangesAtTwoToTheTwentyFourth) {
  // 0xFFFFFF is the largest size that fits three bytes. One more needs a fourth, which the 0x80
  // bit in the first header byte announces.
  for (std::size_t size : {(std::size_t{1} << 24) - 1, std::size_t{1} << 24}) {
    Bytes in(size, 0x5A);
    // One odd byte in the middle keeps the input from being a single unbroken run.
    in[size / 2] = 1;
    Bytes block = pack(in);
    if (size < (std::size_t{1} << 24))
      EXPECT_EQ(Bytes(block.begin(), block.begin() + 5), (Bytes{0x10, 0xFB, 0xFF, 0xFF, 0xFF}));
    else
      EXPECT_EQ(Bytes(block.begin(), block.begin() + 6), (Bytes{0x90, 0xFB, 0x01, 0x00, 0x00, 0x00}));
    EXPECT_EQ(PACK_unpackedSize(block.data(), block.size()), size);
    bool ok = false;
    EXPECT_TRUE(unpack(block, &ok) == in);
    EXPECT_TRUE(ok);
  }
}

TEST_F(Pack, SeededDataRoundTripsAndPacksTheSameTwice) {
  // The fixed seed gives the same inputs on each run, so a failure can be repeated.
  std::mt19937 rng(20240601);
  auto randomBytes = [&](std::size_t n, int alphabet) {
    Bytes b(n);
    for (auto& c : b) c = static_cast<std::uint8_t>(rng() % alphabet);
    return b;
  };
  std::vector<Bytes> inputs;
  // The sizes lie on both sides of 8, below which no match is made, and leave different remainders
  // modulo 4, which end up in the end command.
  for (std::size_t n : {4u, 5u, 7u, 8u, 9u, 15u, 16u, 17u, 100u, 1000u, 5000u}) inputs.push_back(randomBytes(n, 256));
  inputs.push_back(randomBytes(200000, 256));  // incompressible
  inputs.push_back(randomBytes(200000, 3));    // short matches everywhere
  // Text-like: words drawn from a small vocabulary, long repeats at every
  // distance the window allows, and a long run.
  const char* words[] = {"pass ", "shot ", "keeper ", "tackle ", "corner ", "goal! ", "offside ", "\n"};
  Bytes mixed;
  while (mixed.size() < 300000) {
    // 0 to 5 add a word, 6 and 7 a repeat, 8 a run and 9 random bytes. Until 20000 bytes exist, 6
    // and 7 also fall through to random bytes.
    int kind = rng() % 10;
    if (kind < 6) {
      const char* w = words[rng() % 8];
      mixed.insert(mixed.end(), w, w + std::strlen(w));
    } else if (kind < 8 && mixed.size() > 20000) {
      // The distance is at most 16384, so the 20000 bytes already present keep the index below
      // from going under zero.
      std::size_t distance = 1 + rng() % 16384, length = 3 + rng() % 1100;
      // The size grows with each push, so the source moves along with it. When length exceeds
      // distance, the copy repeats bytes it has just added.
      for (std::size_t i = 0; i < length; ++i) mixed.push_back(mixed[mixed.size() - distance]);
    } else if (kind == 8) {
      mixed.insert(mixed.end(), 1 + rng() % 3000, static_cast<std::uint8_t>(rng()));
    } else {
      Bytes r = randomBytes(1 + rng() % 200, 256);
      mixed.insert(mixed.end(), r.begin(), r.end());
    }
  }
  inputs.push_back(mixed);
  for (const Bytes& in : inputs) {
    roundTrip(in);
    EXPECT_EQ(pack(in), pack(in));
    // Written at once into the room the bound gives, the block is the measured one.
    Bytes room(PACK_bound(in.size()));
    // No measuring call comes first here, so the bound alone must give enough room.
    const std::uint32_t written = PACK_pack(in.data(), in.size(), room.data(), room.size(), true);
    ASSERT_GT(written, 0u) << in.size() << " bytes";
    // The bound may be larger than the block, so the unused tail is dropped before comparing.
    room.resize(written);
    EXPECT_TRUE(room == pack(in)) << in.size() << " bytes";
  }
  // The text-like data packs well.
  EXPECT_LT(pack(mixed).size(), mixed.size() / 3);
}

// Blocks assembled by hand, one per command form, so the decoder is checked
// against the format and not only against the compressor.
TEST_F(Pack, DecodesEveryCommandForm) {
  // Holds sizes below 1 << 24; higher bits would be lost in the casts.
  auto header = [](std::uint32_t size) {
    return Bytes{0x10, 0xFB, static_cast<std::uint8_t>(size >> 16), static_cast<std::uint8_t>(size >> 8),
                 static_cast<std::uint8_t>(size)};
  };
  auto pattern = [](std::size_t n) {
    Bytes b(n);
    // The i / 256 term shifts each 256-byte stretch by one. Without it, a distance of 300 misread
    // as 44 would copy the same bytes and go unnoticed.
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
    return b;
  };
  // Literal runs of 112 bytes carrying the pattern.
  auto runs = [](const Bytes& literals) {
    // The number of literals must be a multiple of 112, or the last insert would read past the
    // end. 336 is 3 runs and 70000 is 625.
    Bytes out;
    for (std::size_t i = 0; i < literals.size(); i += 112) {
      out.push_back(0xFB);
      out.insert(out.end(), literals.begin() + i, literals.begin() + i + 112);
    }
    return out;
  };
  // A plain model of one match command: literals first, then a copy made byte by byte so that
  // overlaps repeat.
  auto expected = [](Bytes out, const Bytes& literals, std::size_t distance, std::size_t length) {
    out.insert(out.end(), literals.begin(), literals.end());
    for (std::size_t i = 0; i < length; ++i) out.push_back(out[out.size() - distance]);
    return out;
  };
  const Bytes p336 = pattern(336), p70000 = pattern(70000);
  struct Case {
    const char* what;
    Bytes block;
    Bytes out;
  };
  // Distances count back from the end of the command's own literals. In the first case the output
  // stands at 336 + 2 = 338, so distance 300 copies from index 38.
  const Case cases[] = {
      // 0DDLLLPP: 2 literals, length 7 + 3, distance (1 << 8) + 43 + 1.
      {"two-byte command", cat({header(348), runs(p336), {0x3E, 43, 'A', 'B', 0xFC}}),
       expected(p336, text("AB"), 300, 10)},
      // 10LLLLLL: length 16 + 4; 1 literal, distance (1 << 8) + 0 + 1.
      {"three-byte command", cat({header(336 + 1 + 20), runs(p336), {0x90, 0x41, 0x00, 'Q', 0xFC}}),
       expected(p336, text("Q"), 257, 20)},
      // 110DLLPP: 3 literals, length (1 << 8) + 16 + 5, distance 0x012C + 1.
      {"four-byte command", cat({header(336 + 3 + 277), runs(p336), {0xC7, 0x01, 0x2C, 0x10, 'x', 'y', 'z', 0xFC}}),
       expected(p336, text("xyz"), 301, 277)},
      // The distance's top bit: (1 << 16) + 4 + 1, length 5.
      {"four-byte command, far", cat({header(70005), runs(p70000), {0xD0, 0x00, 0x04, 0x00, 0xFC}}),
       expected(p70000, {}, 65541, 5)},
      // Distance 1 repeats the last byte.
      {"overlapping copy", cat({header(13), {0xE0, 'a', 'b', 'c', 'd', 0x10, 0x00, 0xFE, '!', '?'}}),
       text("abcdddddddd!?")},
      // 0x11: a packed-size field (skipped) before the size.
      {"packed-size field", {0x11, 0xFB, 0x12, 0x34, 0x56, 0, 0, 2, 0xFE, 'h', 'i'}, text("hi")},
      // 0x90: 4-byte size.
      {"wide header", {0x90, 0xFB, 0, 0, 0, 1, 0xFD, 'z'}, text("z")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Checked first because unpack takes its buffer size from this value.
    ASSERT_EQ(PACK_unpackedSize(c.block.data(), c.block.size()), c.out.size());
    bool ok = false;
    EXPECT_TRUE(unpack(c.block, &ok) == c.out);
    EXPECT_TRUE(ok);
  }
}

TEST_F(Pack, HeaderFamilyIsRecognisedButOnlyTwoFormsDecode) {
  for (int flags : {0x10, 0x18, 0x1A, 0x1E, 0x30, 0x32, 0x34, 0x46}) {
    for (int wide : {0, 0x80}) {
      for (int field : {0, 1}) {
        // Bit 0x80 widens the size fields from 3 to 4 bytes, and bit 0x01 puts a packed-size field
        // ahead of the size.
        const int f = flags | wide | field;
        SCOPED_TRACE(f);
        Bytes block = {static_cast<std::uint8_t>(f), 0xFB};
        const int width = wide ? 4 : 3;
        // The filler differs from the real size, so reading the wrong field could not give 2.
        if (field) block.insert(block.end(), width, 0xEE);
        if (wide) block.push_back(0);
        block.insert(block.end(), {0, 0, 2, 0xFE, 'o', 'k'});
        EXPECT_EQ(PACK_unpackedSize(block.data(), block.size()), 2u);
        EXPECT_EQ(PACK_unpackedSizeOf(block.data(), block.size()), 2u);
        std::uint8_t out[2] = {0x55, 0x55};
        std::uint32_t n = PACK_unpack(block.data(), block.size(), out, sizeof out);
        // Masking off the width and field bits leaves 0x10, so 0x10, 0x11, 0x90 and 0x91 decode.
        // The other values still report their size, but unpacking them returns 0.
        if ((f & 0x7E) == 0x10) {
          EXPECT_EQ(n, 2u);
          EXPECT_EQ(out[0], 'o');
        } else {
          EXPECT_EQ(n, 0u);
          EXPECT_EQ(out[0], 0x55);  // nothing written
        }
        // Cut inside the header: not recognised.
        EXPECT_EQ(PACK_unpackedSize(block.data(), 2 + (field ? width : 0) + width - 1), 0u);
      }
    }
  }
  // In turn: a wrong second byte, two first bytes outside the family, a lone first byte, and no
  // bytes at all.
  for (Bytes bad : {Bytes{0x10, 0xFA, 0, 0, 1, 0xFD, 'a'}, Bytes{0x12, 0xFB, 0, 0, 1, 0xFD, 'a'},
                    Bytes{0x00, 0xFB, 0, 0, 1, 0xFD, 'a'}, Bytes{0x10}, Bytes{}}) {
    std::uint8_t out[1] = {0x55};
    EXPECT_EQ(PACK_unpackedSize(bad.data(), bad.size()), 0u);
    EXPECT_EQ(PACK_unpack(bad.data(), bad.size(), out, sizeof out), 0u);
    EXPECT_EQ(out[0], 0x55);
  }
}

TEST_F(Pack, DamagedStreamsFailInsideTheirBuffers) {
  // Layout: header at 0 to 4, 0xFB at 5, its literals at 6 to 117, the match command at 118 to
  // 120, then 0xE0 with 4 literals and 0xFC. The offsets below rely on it, with 5 + 113 being the
  // match command.
  const Bytes good = pack(cat({range(0, 112), range(0, 20), range(200, 4)}));
  struct Case {
    const char* what;
    Bytes block;
  };
  auto cut = [&](std::size_t n) { return Bytes(good.begin(), good.begin() + n); };
  Bytes statesLess = good;
  // Index 4 is the low byte of the 3-byte size.
  statesLess[4] = 100;  // the stream makes 136 bytes
  Bytes statesMore = good;
  statesMore[4] = 200;
  Bytes tooFar = good;
  tooFar[5 + 113 + 2] = 0xFF;  // distance 0x00FF + 1 from position 112
  tooFar[5 + 113 + 1] = 0x3F;  // distance 0x3FFF + 1
  const Case cases[] = {
      {"states fewer bytes than the stream makes", statesLess},
      {"states more bytes than the stream makes", statesMore},
      {"match reaches before the output", tooFar},
      {"match first", {0x10, 0xFB, 0, 0, 3, 0x00, 0x00, 0xFC}},
      {"no end command", cut(good.size() - 1)},
      {"literal run cut", cut(5 + 50)},
      {"match parameters cut", cut(5 + 113 + 1)},
      {"final literals cut", {0x10, 0xFB, 0, 0, 3, 0xFF, 'a', 'b'}},
      {"header only", cut(5)},
      {"huge stated size", {0x90, 0xFB, 0xFF, 0xFF, 0xFF, 0xFF, 0xFC}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A copy of exactly the block's size lets a memory checker notice a read past its end.
    std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[c.block.size()]);
    std::memcpy(block.get(), c.block.data(), c.block.size());
    // Larger than the 100, 136 and 200 stated by the altered blocks, so those must fail on their
    // streams and not for lack of room.
    const std::size_t capacity = 256;
    std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[capacity]);
    // Starts nonzero to show that a failed call resets it.
    std::size_t consumed = 99;
    EXPECT_EQ(PACK_unpack(block.get(), c.block.size(), out.get(), capacity, &consumed), 0u);
    EXPECT_EQ(consumed, 0u);
    std::uint32_t length = 99;
    // The result is left unchecked; the call is made for its reads of the damaged block.
    PACK_measure(block.get(), c.block.size(), &length);
  }
  // A destination smaller than the stated size: nothing written.
  std::unique_ptr<std::uint8_t[]> small(new std::uint8_t[135]);
  std::memset(small.get(), 0x55, 135);
  EXPECT_EQ(PACK_unpack(good.data(), good.size(), small.get(), 135), 0u);
  EXPECT_EQ(small[0], 0x55);
}

TEST_F(Pack, MeasureWalksTheStreamWithoutDecoding) {
  Bytes in(3000, 'q');
  // Breaks up the run, so the walk meets more than one long match.
  for (std::size_t i = 0; i < in.size(); i += 7) in[i] = static_cast<std::uint8_t>(i);
  Bytes block = pack(in);
  Bytes padded = cat({block, text("trailing bytes")});
  std::uint32_t length = 0;
  EXPECT_EQ(PACK_measure(padded.data(), padded.size(), &length), in.size());
  EXPECT_EQ(length, block.size());
  EXPECT_EQ(PACK_measure(padded.data(), padded.size(), nullptr), in.size());
  EXPECT_EQ(PACK_measure(block.data(), block.size() - 1, &length), 0u);  // end command missing
  EXPECT_EQ(length, 0u);
  // The length counts 2 + 3 + 3 header bytes, the end command and its 2 literals, 11 in all; the
  // trailing 'x' is left out.
  const Bytes field = {0x11, 0xFB, 9, 9, 9, 0, 0, 2, 0xFE, 'h', 'i', 'x'};
  EXPECT_EQ(PACK_measure(field.data(), field.size(), &length), 2u);
  EXPECT_EQ(length, 11u);
  // A block that the decoder accepts, yet measuring returns 0 for its 4-byte size header.
  const Bytes wide = {0x90, 0xFB, 0, 0, 0, 1, 0xFD, 'z'};
  EXPECT_EQ(PACK_measure(wide.data(), wide.size(), &length), 0u);
}

TEST_F(Pack, WritingIntoTooSmallABufferFails) {
  Bytes in = text("a block that needs more than ten bytes");
  std::uint32_t measured = PACK_pack(in.data(), in.size(), nullptr, 0, false);
  // Also keeps measured - 1 from wrapping round if measuring failed and returned 0.
  ASSERT_GT(measured, 10u);
  std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[measured - 1]);
  EXPECT_EQ(PACK_pack(in.data(), in.size(), out.get(), measured - 1, true), 0u);
}

// A plain TEST, so the fixture's SetUp never runs. It relies on earlier tests having torn their
// heap down, and shows that even measuring needs one.
TEST(PackWithoutHeap, PackingNeedsTheHeap) {
  Bytes in = text("no heap");
  EXPECT_EQ(PACK_pack(in.data(), in.size(), nullptr, 0, false), 0u);
}

}  // namespace
