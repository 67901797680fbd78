// The movie codec: the shared code table, the bit reader, the small values,
// the clamp and quantiser tables, hand-made chunks for dequantisation, motion
// and refused blocks, the writer's clips decoded byte for byte, and skipping.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <cstring>
#include <string>

#include "kyp_fixture.h"
#include "platform/print.h"
#include "scene/video/kyp_codec.h"
#include "scene/video/kyp_tables.h"
#include "scene/video/yuv_convert.h"
#include "tools/fileutil.h"
#include "tools/png_io.h"

namespace {

using kyptest::Bits;
using kyptest::chunk;
using kyptest::MemorySource;

TEST(KypTables, EveryCodeDecodesToItsRunAndLevelAndNoCodeIsAPrefixOfAnother) {
  double kraft = 0;
  for (int i = 0; i < KYP::kCoeffCodes; ++i) {
    const KYP::CoeffCode& c = KYP::kCoeffTable[i];
    kraft += 1.0 / (1 << c.length);
    EXPECT_EQ(KYP::findCode(c.run, c.level), i);
    for (int sign = 0; sign < 2; ++sign) {
      const auto bytes = Bits().put(c.bits, c.length).put(static_cast<std::uint32_t>(sign), 1).put(KYP::kEndOfBlock, 2).bytes();
      KYP::BitReader in(bytes.data(), bytes.size());
      int run = -1, level = 0;
      ASSERT_EQ(KYP::readCoefficient(in, &run, &level), KYP::COEFF_RUN_LEVEL) << i;
      EXPECT_EQ(run, c.run) << i;
      EXPECT_EQ(level, sign ? -c.level : c.level) << i;
      EXPECT_EQ(in.consumed(), static_cast<std::uint64_t>(c.length + 1));
      EXPECT_EQ(KYP::readCoefficient(in, &run, &level), KYP::COEFF_END);
    }
    // Prefix-free against every other code, the end of block and the escape.
    auto prefixes = [](std::uint32_t a, int la, std::uint32_t b, int lb) {
      return la <= lb && (b >> (lb - la)) == a;
    };
    EXPECT_FALSE(prefixes(KYP::kEndOfBlock, 2, c.bits, c.length)) << i;
    EXPECT_FALSE(prefixes(KYP::kEscape, 6, c.bits, c.length)) << i;
    EXPECT_FALSE(prefixes(c.bits, c.length, KYP::kEscape, 6)) << i;
    for (int j = 0; j < KYP::kCoeffCodes; ++j) {
      if (j != i) {
        EXPECT_FALSE(prefixes(c.bits, c.length, KYP::kCoeffTable[j].bits, KYP::kCoeffTable[j].length)) << i << " " << j;
      }
    }
  }
  // With the end of block and the escape the codes cover every bit
  // pattern but those of twelve leading zeros.
  EXPECT_DOUBLE_EQ(kraft + 0.25 + 1.0 / 64, 1.0 - 1.0 / 4096);
  EXPECT_EQ(KYP::findCode(0, 41), -1);
  EXPECT_EQ(KYP::findCode(32, 1), -1);
}

TEST(KypTables, TheEscapeAndCodesOutsideTheTable) {
  struct Case {
    const char* what;
    Bits bits;
    KYP::CoeffResult result;
    int run, level;
  };
  const Case cases[] = {
      {"escape run 5 level -300", Bits().put(1, 6).put(static_cast<std::uint32_t>(-300) & 0x3FF, 10).put(5, 6),
       KYP::COEFF_RUN_LEVEL, 5, -300},
      {"escape level 511", Bits().put(1, 6).put(511, 10).put(63, 6), KYP::COEFF_RUN_LEVEL, 63, 511},
      {"escape level 0", Bits().put(1, 6).put(0, 10).put(1, 6), KYP::COEFF_BAD, 0, 0},
      {"escape level -512", Bits().put(1, 6).put(512, 10).put(1, 6), KYP::COEFF_BAD, 0, 0},
      {"twelve zeros", Bits().put(0, 16).put(0xFFFF, 16), KYP::COEFF_BAD, 0, 0},
  };
  for (const Case& c : cases) {
    const auto bytes = c.bits.bytes();
    KYP::BitReader in(bytes.data(), bytes.size());
    int run = 0, level = 0;
    EXPECT_EQ(KYP::readCoefficient(in, &run, &level), c.result) << c.what;
    if (c.result == KYP::COEFF_RUN_LEVEL) {
      EXPECT_EQ(run, c.run) << c.what;
      EXPECT_EQ(level, c.level) << c.what;
    }
  }
}

TEST(KypBitReader, RefillsOneWordAtFifteenBitsAndReadsZerosPastTheEnd) {
  const std::uint8_t data[] = {0x34, 0x12, 0x78, 0x56, 0xBC, 0x9A};  // words 0x1234, 0x5678, 0x9ABC
  KYP::BitReader in(data, sizeof data);
  EXPECT_EQ(in.bitsInWindow(), 16);
  EXPECT_EQ(in.read(1), 0u);
  EXPECT_EQ(in.bitsInWindow(), 31);  // 15 left: one word more
  EXPECT_EQ(in.read(15), 0x1234u);
  EXPECT_EQ(in.bitsInWindow(), 16);  // 16 left: no refill
  EXPECT_EQ(in.read(4), 0x5u);
  EXPECT_EQ(in.bitsInWindow(), 28);
  EXPECT_EQ(in.read(16), 0x6789u);
  EXPECT_EQ(in.read(12), 0xABCu);
  EXPECT_FALSE(in.overrun());
  EXPECT_EQ(in.read(1), 0u);
  EXPECT_TRUE(in.overrun());
  // An odd last byte is no word.
  const std::uint8_t odd[] = {0xFF};
  KYP::BitReader short_(odd, sizeof odd);
  EXPECT_EQ(short_.read(8), 0u);
  EXPECT_TRUE(short_.overrun());
}

TEST(KypBitReader, SmallValuesRunFromMinus16To16) {
  Bits bits;
  for (int v = -16; v <= 16; ++v) bits.small(v);
  const auto bytes = bits.bytes();
  KYP::BitReader in(bytes.data(), bytes.size());
  for (int v = -16; v <= 16; ++v) EXPECT_EQ(KYP::readSmallValue(in), v);
  EXPECT_EQ(in.consumed(), 32u * 6 + 1);
  // The five bits of "1" k: 0 -> 1, 15 -> 16, 16 -> -16, 31 -> -1.
  const std::pair<std::uint32_t, int> codes[] = {{0x20, 1}, {0x2F, 16}, {0x30, -16}, {0x3F, -1}};
  for (const auto& [code, value] : codes) {
    const auto b = Bits().put(code, 6).bytes();
    KYP::BitReader r(b.data(), b.size());
    EXPECT_EQ(KYP::readSmallValue(r), value);
  }
}

TEST(KypTables, ClampAndQuantiserTables) {
  const std::uint8_t* clamp = KYP::clampTable();
  const std::pair<int, int> entries[] = {{-256, 0}, {-129, 0}, {-128, 0}, {-1, 127}, {0, 128}, {127, 255}, {128, 255}, {255, 255}};
  for (const auto& [i, v] : entries) EXPECT_EQ(clamp[i & 511], v) << i;
  // Beyond the table's span a sample is held, never wrapped round.
  EXPECT_EQ(KYP::clampSample(300), 255);
  EXPECT_EQ(KYP::clampSample(-700), 0);

  // q x M[8u + v] / 8 for horizontal frequency u and vertical v.
  KYP::QuantTable t;
  KYP::buildQuantTable(3, &t);
  EXPECT_FLOAT_EQ(t.factor[0], 3.0f);          // u 0, v 0: M[0] = 8
  EXPECT_FLOAT_EQ(t.factor[7], 27 * 3 / 8.0f);  // u 7, v 0: M[56] = 27
  EXPECT_FLOAT_EQ(t.factor[56], 34 * 3 / 8.0f); // u 0, v 7: M[7] = 34
  EXPECT_FLOAT_EQ(t.factor[63], 83 * 3 / 8.0f);
  // The zigzag's first steps: (1, 0), (0, 1), (0, 2).
  EXPECT_EQ(KYP::kZigzag[1], 1);
  EXPECT_EQ(KYP::kZigzag[2], 8);
  EXPECT_EQ(KYP::kZigzag[3], 16);
}

class KypCodec : public kyptest::HeapTest {};

// A key frame of one macroblock: Y0 flat at DC 10, Y1 with one AC term at
// scan position 1 (u 1, v 0) of level 1, Y2 and Y3 with the term at scan
// position 2 (u 0, v 1) of level -1 after a run of 1, U flat, V flat.
std::vector<std::uint8_t> oneMacroblock() {
  Bits b;
  b.put(10, 8).put(KYP::kEndOfBlock, 2);
  b.put(0, 8).put(0x3, 2).put(0, 1).put(KYP::kEndOfBlock, 2);
  for (int i = 0; i < 2; ++i) b.put(0, 8).put(0x3, 3).put(1, 1).put(KYP::kEndOfBlock, 2);
  b.put(static_cast<std::uint32_t>(-20) & 0xFF, 8).put(KYP::kEndOfBlock, 2);
  b.put(30, 8).put(KYP::kEndOfBlock, 2);
  return b.bytes();
}

TEST_F(KypCodec, AKeyFrameDequantisesThroughTheScanAndTheInverseTransform) {
  MemorySource src({chunk("KYPk", 16, 16, 8, oneMacroblock())});
  KYP_CODEC_INTERNAL codec;
  EXPECT_EQ(codec.open(&src.source), 2);
  KYP_FRAME* f = codec.getFrame(0);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->m_Shape[0], 108);
  EXPECT_EQ(f->width(), 16);
  EXPECT_EQ(f->height(), 16);
  EXPECT_NEAR(codec.frameRate(), 25.0f, 1e-3f);
  // Y0 flat: 10 + 128.
  EXPECT_EQ(f->y()[0], 138);
  EXPECT_EQ(f->y()[7 * 16 + 7], 138);
  // Y1: level 1 x q 8 x M[8] 16 / 8 = 16 at u 1; the row is
  // 16 x (1/2)(1/sqrt 8) x sqrt 2 ... = 2.828 cos((2x + 1) pi / 16).
  const int row[8] = {3, 2, 2, 1, -1, -2, -2, -3};
  for (int x = 0; x < 8; ++x)
    for (int y = 0; y < 8; ++y) EXPECT_EQ(f->y()[y * 16 + 8 + x], 128 + row[x]) << x << "," << y;
  // Y2: level -1 x 8 x M[1] 16 / 8 = -16 at v 1: the columns run the other way.
  for (int y = 0; y < 8; ++y) EXPECT_EQ(f->y()[(8 + y) * 16 + 3], 128 - row[y]) << y;
  EXPECT_EQ(f->u()[0], 108);
  EXPECT_EQ(f->v()[63], 158);
  codec.ReleaseFrame(f);
  EXPECT_EQ(codec.getFrame(1), nullptr);
  EXPECT_EQ(codec.framesInUse(), 0);
  EXPECT_EQ(src.released, 1);
}

TEST_F(KypCodec, CopiedBlocksReadTheReferenceAtClampedPlacesAndAddTwiceTheOffset) {
  // Key: Y0 at level 100 (228), the rest at -100 (28); predicted: every
  // block copied with the vector (-16, -16) and offset -16, then one block
  // copied with (5, 5) and offset +16.
  Bits key;
  key.put(100, 8).put(KYP::kEndOfBlock, 2);
  for (int i = 0; i < 5; ++i) key.put(static_cast<std::uint32_t>(-100) & 0xFF, 8).put(KYP::kEndOfBlock, 2);
  Bits p;
  p.put(1, 1).small(-16).small(-16);
  for (int i = 0; i < 6; ++i) p.small(-16);
  Bits e;
  e.put(0x41, 8).small(5).small(5).small(16);   // mask 1: Y0 copied
  for (int i = 0; i < 5; ++i) e.put(0, 8).put(KYP::kEndOfBlock, 2);
  MemorySource src({chunk("KYPk", 16, 16, 4, key.bytes()), chunk("KYPm", 16, 16, 4, p.bytes()),
                    chunk("KYPe", 16, 16, 4, e.bytes())});
  KYP_CODEC_INTERNAL codec;
  codec.open(&src.source);
  codec.ReleaseFrame(codec.getFrame(0));
  KYP_FRAME* f = codec.getFrame(1);
  ASSERT_NE(f, nullptr);
  // Every luma sample reads the top-left corner's 228, darkened by 32.
  for (int i = 0; i < 256; ++i) ASSERT_EQ(f->y()[i], 196) << i;
  // Chroma 28 - 32 holds at 0.
  for (int i = 0; i < 64; ++i) ASSERT_EQ(f->u()[i], 0) << i;
  codec.ReleaseFrame(f);
  f = codec.getFrame(2);
  ASSERT_NE(f, nullptr);
  // The droppable frame's Y0 reads the reference (196) at (5..12, 5..12) + 32.
  EXPECT_EQ(f->y()[0], 228);
  EXPECT_EQ(f->y()[8 * 16 + 8], 128);  // Y3 coded flat at 0
  codec.ReleaseFrame(f);
  EXPECT_EQ(codec.framesInUse(), 1);  // the predicted frame stays the reference
}

TEST_F(KypCodec, ARefusedOrCutBlockEndsTheFrameThereWithAMessage) {
  // Macroblock 0 whole (flat 40), macroblock 1's Y0 flat 60, then its Y1 as the case gives it.
  struct Case {
    const char* what;
    Bits secondBlock;
    bool cut;
  };
  const Case cases[] = {
      {"a run past the 64th coefficient", Bits().put(0, 8).put(1, 6).put(5, 10).put(63, 6).put(2, 2), false},
      {"an escape level of 0", Bits().put(0, 8).put(1, 6).put(0, 10).put(0, 6).put(2, 2), false},
      {"a code not in the table", Bits().put(0, 8).put(0, 16), false},
      {"the bit stream ends", Bits(), true},
  };
  for (const Case& c : cases) {
    messages().clear();
    Bits b;
    for (int i = 0; i < 6; ++i) b.put(40, 8).put(KYP::kEndOfBlock, 2);
    b.put(60, 8).put(KYP::kEndOfBlock, 2);
    const std::vector<std::uint8_t> tail = c.secondBlock.bytes();
    KYP::BitReader in(tail.data(), tail.size());
    for (std::size_t i = 0; i + 16 < tail.size() * 8; ++i) b.put(in.read(1), 1);
    std::vector<std::uint8_t> stream = b.bytes();
    if (c.cut) stream.erase(stream.end() - 2, stream.end());  // no closing word: Y1 runs past the end
    MemorySource src({chunk("KYPk", 32, 16, 2, stream)});
    KYP_CODEC_INTERNAL codec;
    codec.open(&src.source);
    KYP_FRAME* f = codec.getFrame(0);
    ASSERT_NE(f, nullptr) << c.what;
    EXPECT_EQ(f->y()[0], 168) << c.what;   // macroblock 0 kept
    EXPECT_EQ(f->y()[16], 128) << c.what;  // macroblock 1 grey: no reference
    EXPECT_EQ(f->u()[15], 128) << c.what;
    ASSERT_FALSE(messages().empty()) << c.what;
    EXPECT_NE(messages().back().find("macroblock 1"), std::string::npos) << messages().back();
    codec.ReleaseFrame(f);
  }
}

TEST_F(KypCodec, MoviesOutsideTheSizesOrWithoutAFrameDurationAreRefusedBeforeAnyFrameIsMade) {
  struct Case {
    int width, height;
    std::uint32_t duration;
  };
  const Case cases[] = {{0, 16, 40 << 16},    {16, 0, 40 << 16},    {24, 16, 40 << 16}, {16, 20, 40 << 16},
                        {2064, 16, 40 << 16}, {16, 1168, 40 << 16}, {16, 16, 0}};
  for (const Case& c : cases) {
    messages().clear();
    MemorySource src({chunk("KYPk", c.width, c.height, 2, Bits().bytes(), c.duration)});
    KYP_CODEC_INTERNAL codec;
    codec.open(&src.source);
    EXPECT_EQ(codec.getFrame(0), nullptr) << c.width << "x" << c.height;
    EXPECT_TRUE(codec.ended());
    EXPECT_EQ(codec.width(), 0);
    EXPECT_EQ(codec.framesInUse(), 0);
    ASSERT_FALSE(messages().empty());
    EXPECT_EQ(src.released, 1);
  }
  // The largest movie is taken.
  MemorySource big({chunk("KYPk", 2048, 1152, 2, Bits().bytes())});
  KYP_CODEC_INTERNAL codec;
  codec.open(&big.source);
  KYP_FRAME* f = codec.getFrame(0);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->width(), 2048);
  codec.ReleaseFrame(f);
}

TEST_F(KypCodec, ChunksTooShortForTheirHeaderOrStatedSizeAreSkipped) {
  std::vector<kyptest::Chunk> chunks;
  chunks.push_back({'K', 'Y', 'P', 'k', 8, 0, 0, 0});
  kyptest::Chunk lying = chunk("KYPk", 16, 16, 2, oneMacroblock());
  lying[4] = 0xFF;  // states more bytes than it has
  chunks.push_back(lying);
  chunks.push_back(chunk("KYPk", 16, 16, 8, oneMacroblock()));
  MemorySource src(chunks);
  KYP_CODEC_INTERNAL codec;
  codec.open(&src.source);
  KYP_FRAME* f = codec.getFrame(0);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->y()[0], 138);
  EXPECT_EQ(codec.frameCount(), 3);
  EXPECT_EQ(src.released, 3);
  codec.ReleaseFrame(f);
}

// A clip of every pattern, key, predicted and droppable frames.
constexpr const char* kClip =
    "size 64 48\nrate 25\nq 1\ngop 6\ndroppable 1\n"
    "pattern pan 7\npattern disc 6\npattern noise 3\npattern bars 3\n";

bool samePlanes(const KYP_FRAME* f, const tools::YuvPlanes& p) {
  return f->width() == p.width && f->height() == p.height &&
         std::memcmp(f->y(), p.bytes.data(), p.bytes.size()) == 0;
}

TEST_F(KypCodec, TheWritersClipDecodesToItsReconstructionByteForByte) {
  const tools::KypMovie movie = kyptest::makeClip(kClip);
  ASSERT_EQ(movie.types.size(), 19u);
  EXPECT_EQ(std::string(movie.types.begin(), movie.types.end()), "IBPBPBIBPBPBIBPBPBI");
  MemorySource src(kyptest::chunksOf(movie.file));
  KYP_CODEC_INTERNAL codec;
  codec.open(&src.source);
  for (int i = 0; i < 19; ++i) {
    KYP_FRAME* f = codec.getFrame(i);
    ASSERT_NE(f, nullptr) << i;
    EXPECT_TRUE(samePlanes(f, movie.reconstruction[static_cast<std::size_t>(i)])) << "frame " << i;
    EXPECT_GE(tools::planePsnr(movie.reconstruction[static_cast<std::size_t>(i)], movie.source[static_cast<std::size_t>(i)]), 35.0)
        << "frame " << i;
    codec.ReleaseFrame(f);
  }
  EXPECT_EQ(codec.getFrame(19), nullptr);
  EXPECT_EQ(codec.framesInUse(), 0);
  EXPECT_TRUE(messages().empty()) << messages().front();
}

TEST_F(KypCodec, SkippingDropsDroppableFramesOrRunsToTheNextKeyFrame) {
  const tools::KypMovie movie = kyptest::makeClip(kClip);
  // Each step asks for a frame index; the frame decoded and the chunks consumed after it.
  struct Step {
    int index, decoded;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"in order", {{0, 0}, {0, 1}, {1, 2}}},
      {"two ahead drops the droppable frame", {{0, 0}, {3, 2}}},
      {"two ahead of a predicted frame decodes it", {{0, 0}, {0, 1}, {5, 2}}},
      {"three ahead runs to the key frame", {{0, 0}, {5, 6}, {7, 7}}},
      {"far ahead runs to one key frame at a time", {{0, 0}, {14, 6}, {14, 12}}},
  };
  for (const Case& c : cases) {
    MemorySource src(kyptest::chunksOf(movie.file));
    KYP_CODEC_INTERNAL codec;
    codec.open(&src.source);
    for (const Step& s : c.steps) {
      KYP_FRAME* f = codec.getFrame(s.index);
      ASSERT_NE(f, nullptr) << c.what;
      EXPECT_EQ(codec.frameCount(), s.decoded + 1) << c.what;
      EXPECT_TRUE(samePlanes(f, movie.reconstruction[static_cast<std::size_t>(s.decoded)])) << c.what;
      codec.ReleaseFrame(f);
    }
  }
  // Far ahead with no key frame left: the end.
  MemorySource src(kyptest::chunksOf(movie.file));
  KYP_CODEC_INTERNAL codec;
  codec.open(&src.source);
  codec.ReleaseFrame(codec.getFrame(0));
  for (int i = 0; i < 3; ++i) codec.ReleaseFrame(codec.getFrame(40));
  EXPECT_EQ(codec.frameCount(), 19);
  EXPECT_EQ(codec.getFrame(40), nullptr);
  EXPECT_EQ(codec.framesInUse(), 0);
}

TEST_F(KypCodec, PredictedFramesWithoutAKeyFrameWaitForOne) {
  const tools::KypMovie movie = kyptest::makeClip(kClip);
  auto chunks = kyptest::chunksOf(movie.file);
  chunks.erase(chunks.begin());  // the stream starts with B P B P B, then the key frame 6
  MemorySource src(chunks);
  KYP_CODEC_INTERNAL codec;
  codec.open(&src.source);
  KYP_FRAME* f = codec.getFrame(0);
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(samePlanes(f, movie.reconstruction[6]));
  EXPECT_EQ(codec.frameCount(), 6);
  EXPECT_EQ(messages().size(), 1u);
  codec.ReleaseFrame(f);
}

TEST_F(KypCodec, ACallerThatKeepsItsFramesRunsThePoolDryFatally) {
  const tools::KypMovie movie = kyptest::makeClip(kClip);
  EXPECT_EXIT(
      {
        unsetenv("PRINT_CHANNEL");
        setenv("PRINT_DEVICE", "debugger,-console", 1);
        PRINT_reset();
        PRINT_init();
        MemorySource src(kyptest::chunksOf(movie.file));
        KYP_CODEC_INTERNAL codec;
        codec.open(&src.source);
        for (int i = 0; i < 4; ++i) codec.getFrame(i);
      },
      testing::ExitedWithCode(1), "CreateIorP\\(\\) out of frames did you call CODEC::ReleaseFrame");
}

}  // namespace

namespace {

TEST(YuvToRgb, ProductsRoundHalvesAwayFromZeroAndResultsClamp) {
  struct Case {
    int y, u, v;
    int r, g, b;
  };
  const Case cases[] = {
      {128, 128, 128, 128, 128, 128},
      {0, 253, 128, 0, 0, 222},      // 1.772 x 125 = 221.5 -> 222
      {255, 3, 128, 255, 255, 33},   // 1.772 x -125 = -221.5 -> -222; G clamps
      {76, 85, 255, 254, 0, 0},      // R 76 + 178.05; G 76 + 15 - 91
      {149, 43, 21, 0, 254, 0},      // B and R below 0
      {200, 200, 60, 105, 224, 255}, // R 200 - 95.34; G 200 - 24.78 + 48.56; B 200 + 127.58
  };
  for (const Case& c : cases) {
    const AV::Rgb rgb = AV::yuvToRgb(c.y, c.u, c.v);
    EXPECT_EQ(rgb.r, c.r) << c.y << " " << c.u << " " << c.v;
    EXPECT_EQ(rgb.g, c.g) << c.y << " " << c.u << " " << c.v;
    EXPECT_EQ(rgb.b, c.b) << c.y << " " << c.u << " " << c.v;
  }
}

TEST(YuvToRgb, FramesConvertToEachTypeWithTheDitherAlternatingBetweenLines) {
  // 4 x 2 pixels: luma 124, chroma neutral on the left pair, blue-ish on the right.
  const std::uint8_t y[8] = {124, 124, 124, 124, 124, 124, 124, 124};
  const std::uint8_t u[2] = {128, 200};
  const std::uint8_t v[2] = {128, 128};
  std::uint8_t out[2 * 16] = {};
  ASSERT_TRUE(AV::convertFrame(y, u, v, 4, 2, AV::YUV_TO_ARGB8888, out, 16));
  const std::uint8_t argb[8] = {124, 124, 124, 255, 124, 124, 124, 255};
  EXPECT_EQ(std::memcmp(out, argb, 8), 0);
  EXPECT_EQ(out[8], 252);  // B 124 + 127.58
  ASSERT_TRUE(AV::convertFrame(y, u, v, 4, 2, AV::YUV_TO_XRGB1555, out, 8));
  auto word = [&](int i) { return out[2 * i] | out[2 * i + 1] << 8; };
  // 124 + (0, 4 / 6, 2) >> 3: 15, 16 on the first line, 16, 15 on the second.
  EXPECT_EQ(word(0), 0x8000 | 15 << 10 | 15 << 5 | 15);
  EXPECT_EQ(word(1), 0x8000 | 16 << 10 | 16 << 5 | 16);
  EXPECT_EQ(word(4), 0x8000 | 16 << 10 | 16 << 5 | 16);
  EXPECT_EQ(word(5), 0x8000 | 15 << 10 | 15 << 5 | 15);
  ASSERT_TRUE(AV::convertFrame(y, u, v, 4, 2, AV::YUV_TO_RGB565, out, 8));
  EXPECT_EQ(word(0), 15 << 11 | 31 << 5 | 15);
  ASSERT_TRUE(AV::convertFrame(y, u, v, 4, 2, AV::YUV_TO_YUY2, out, 8));
  const std::uint8_t yuy2[8] = {124, 128, 124, 128, 124, 200, 124, 128};
  EXPECT_EQ(std::memcmp(out, yuy2, 8), 0);
  // An odd width or a short or misaligned row is refused, nothing written.
  EXPECT_FALSE(AV::convertFrame(y, u, v, 3, 2, AV::YUV_TO_ARGB8888, out, 16));
  EXPECT_FALSE(AV::convertFrame(y, u, v, 4, 2, AV::YUV_TO_ARGB8888, out, 12));
  EXPECT_FALSE(AV::convertFrame(y, u, v, 4, 2, AV::YUV_TO_XRGB1555, out, 9));
}

}  // namespace

namespace {

namespace fs = std::filesystem;

// The example sources through kova-data's commands: each movie made, described
// and decoded to PNG files that show the writer's reconstruction.
TEST_F(KypCodec, TheExampleSourcesMakeMoviesThatDecodeToTheirReconstruction) {
  const fs::path folder = fs::path(testing::TempDir()) / ("kova_kyp_" + std::to_string(getpid()));
  fs::create_directories(folder);
  int examples = 0;
  for (const auto& entry : fs::directory_iterator(fs::path(KOVA_DATA_SRC) / "video")) {
    if (entry.path().extension() != ".txt") continue;
    ++examples;
    const std::string name = entry.path().stem().string();
    const std::string movie = (folder / (name + ".kyp")).string();
    const std::string frames = (folder / name).string();
    ASSERT_EQ(tools::kypCommand({"make", entry.path().string(), movie}), 0) << name;
    EXPECT_EQ(tools::kypCommand({"info", movie}), 0) << name;
    ASSERT_EQ(tools::kypCommand({"frames", movie, frames}), 0) << name;
    std::vector<std::uint8_t> yuv;
    std::string error;
    ASSERT_TRUE(tools::readFile(movie + ".yuv", &yuv, &error)) << error;
    tools::RgbaImage first;
    ASSERT_TRUE(tools::readPng(frames + "/0000.png", &first, &error)) << error;
    const std::size_t frameBytes = static_cast<std::size_t>(first.width) * first.height * 3 / 2;
    ASSERT_EQ(yuv.size() % frameBytes, 0u) << name;
    const std::size_t count = yuv.size() / frameBytes;
    char file[32];
    std::snprintf(file, sizeof file, "/%04zu.png", count - 1);
    EXPECT_TRUE(fs::exists(frames + file)) << name;
    // The last frame's pixels are the reconstruction's, converted.
    tools::RgbaImage last;
    ASSERT_TRUE(tools::readPng(frames + file, &last, &error)) << error;
    const std::uint8_t* y = yuv.data() + (count - 1) * frameBytes;
    const std::uint8_t* u = y + static_cast<std::size_t>(last.width) * last.height;
    const std::uint8_t* v = u + frameBytes / 6;
    int off = 0;
    for (int py = 0; py < last.height; py += 7)
      for (int px = 0; px < last.width; px += 5) {
        const AV::Rgb c = AV::yuvToRgb(y[py * last.width + px], u[(py / 2) * (last.width / 2) + px / 2], v[(py / 2) * (last.width / 2) + px / 2]);
        const std::uint8_t* p = last.at(px, py);
        if (p[0] != c.r || p[1] != c.g || p[2] != c.b) ++off;
      }
    EXPECT_EQ(off, 0) << name;
  }
  EXPECT_GE(examples, 3);
  // A frame from a PNG beside the source; paths leaving the folder and unknown statements are refused.
  tools::RgbaImage picture;
  ASSERT_TRUE(tools::kypPattern("disc", 2, 32, 16, &picture));
  std::string error;
  ASSERT_TRUE(tools::writePng((folder / "still.png").string(), picture, &error)) << error;
  const std::string source = (folder / "still.txt").string();
  tools::KypSource parsed;
  ASSERT_TRUE(tools::parseKypSource("size 32 16\nframe still.png\nframe still.png\n", source, &parsed, &error)) << error;
  tools::KypMovie movie;
  ASSERT_TRUE(tools::writeKyp(parsed, &movie, &error)) << error;
  EXPECT_GE(tools::planePsnr(movie.reconstruction[1], tools::rgbToYuv(picture)), 35.0);
  const char* refused[] = {"size 32 16\nframe ../still.png\n", "size 32 16\nframe /tmp/still.png\n", "size 30 16\npattern bars 1\n",
                           "size 32 16\nq 0\npattern bars 1\n", "size 32 16\npattern stripes 2\n", "size 32 16\nsparkle 1\n",
                           "size 32 16\n"};
  for (const char* text : refused) EXPECT_FALSE(tools::parseKypSource(text, source, &parsed, &error)) << text;
  parsed.frames.assign(1, {"missing.png", "", 0});
  EXPECT_FALSE(tools::writeKyp(parsed, &movie, &error));
  EXPECT_NE(tools::kypCommand({"make", (folder / "none.txt").string(), (folder / "x.kyp").string()}), 0);
  EXPECT_NE(tools::kypCommand({"frames", (folder / "still.png").string(), (folder / "f").string()}), 0);
  fs::remove_all(folder);
}

}  // namespace
