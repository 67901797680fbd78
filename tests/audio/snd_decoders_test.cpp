// The source-unit table: PCM, adaptive PCM and speech samples played from
// memory once or looped, stream sources fed chunk by chunk, codecs without a
// source, and the whole-sample decode.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <deque>
#include <vector>

#include "audio/dsp_adpcm.h"
#include "audio/dsp_units.h"
#include "audio/snd_decoders.h"
#include "snd_fixture.h"

namespace {

// Four frames of 28 samples on the predictor with the most memory, so a
// restart on the wrong history shows.
std::vector<std::uint8_t> frames() {
  std::vector<std::uint8_t> b;
  for (int f = 0; f < 4; ++f) {
    // The high four bits choose the filter, 2, and the low four the shift, 7.
    b.push_back(static_cast<std::uint8_t>(2 << 4 | 7));
    // The 14 bytes hold two samples each, which makes 15 bytes and 28 samples a frame, or 60 bytes
    // and 112 samples in all. The f * 37 gives each frame different data, so a restart at the
    // wrong frame is noticed.
    for (int i = 0; i < 14; ++i) b.push_back(static_cast<std::uint8_t>((f * 37 + i * 11) & 0xFF));
  }
  return b;
}

// The result is cut to what the decoder really delivered, so a test that needs the full count has
// to check the size. The processor flags are the same as in the fixture, because samples are
// compared for exact equality.
std::vector<float> reference(const std::vector<std::uint8_t>& data, int count) {
  SndAdpcmDecoder d;
  SND_adpcmDecoderInit(&d, SND_CPU_BASE | SND_CPU_SSE);
  SND_adpcmDecoderStart(&d, data.data(), static_cast<int>(data.size()), count);
  std::vector<float> out(static_cast<std::size_t>(count));
  out.resize(static_cast<std::size_t>(SND_adpcmDecoderRead(&d, out.data(), count)));
  return out;
}

class SndDecoders : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(core_.result(), 0);
    // This is set once the core is running, so that the units take the same code path as the
    // reference decoder.
    g_sndDsp.cpuFlags = SND_CPU_BASE | SND_CPU_SSE;
  }
  sndtest::Core core_;
  float a_[SND_SCRATCH_SAMPLES];
  float b_[SND_SCRATCH_SAMPLES];
};

// The block that contains the end is still delivered whole, padded with zeros; only the next call
// answers -1. The position counts real samples, so it stays at 100 and leaves out the 156 zeros.
TEST_F(SndDecoders, AOneShotDeliversItsSamplesThenZerosThenEnds) {
  std::vector<std::uint8_t> data = frames();
  std::vector<float> ref = reference(data, 100);
  SndPositionFn position = nullptr;
  SndUnit* u = SND_sourceCreate(data.data(), 10, nullptr, 100, 0, 0, 0, 0, 0, &position);
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(u->process(u, 256, a_, b_, 0), 256);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(b_[i], ref[i]) << i;
  for (int i = 100; i < 256; ++i) ASSERT_EQ(b_[i], 0.0f) << i;
  EXPECT_EQ(position(u), 100);
  EXPECT_EQ(u->process(u, 256, a_, b_, 0), -1);
  u->destroy(u);
}

TEST_F(SndDecoders, AMonoLoopRestartsAtTheFrameOfItsStartAndDropsTheSamplesBeforeIt) {
  std::vector<std::uint8_t> data = frames();
  std::vector<float> ref = reference(data, 112);
  ASSERT_EQ(ref.size(), 112u);
  std::vector<float> expect(ref);
  // One pass of the loop is samples 30 to 111, 82 of them. Sample 30 lies in the frame that starts
  // at 28, so two decoded samples must be dropped, and the decoder needs the history from before
  // that frame to repeat the same values.
  for (int pass = 0; pass < 4; ++pass) expect.insert(expect.end(), ref.begin() + 30, ref.end());
  SndPositionFn position = nullptr;
  SndUnit* u = SND_sourceCreate(data.data(), 10, nullptr, 112, 30, 111, 0, 0, 0, &position);
  ASSERT_NE(u, nullptr);
  std::vector<float> got;
  while (got.size() < expect.size()) {
    // Blocks of 50 fit neither the 28-sample frames nor the 82-sample loop, so the restart falls
    // inside a block: the first one after 12 samples of the third.
    ASSERT_EQ(u->process(u, 50, a_, b_, 0), 1);
    got.insert(got.end(), b_, b_ + 50);
  }
  for (std::size_t i = 0; i < expect.size(); ++i) ASSERT_EQ(got[i], expect[i]) << "sample " << i;
  u->destroy(u);
}

TEST_F(SndDecoders, PcmOnceGivesWhatIsLeftThenZerosThenEnds) {
  // 356 samples: 16-bit little-endian, or signed bytes scaled by 256.
  std::vector<std::uint8_t> pcm16, pcm8;
  // The products leave the 16-bit range from sample 347 on and wrap in the cast; the expected
  // values below go through the same cast.
  for (int i = 0; i < 356; ++i) {
    const auto v = static_cast<std::int16_t>(i * 181 - 30000);
    pcm16.push_back(static_cast<std::uint8_t>(v));
    pcm16.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) >> 8));
    pcm8.push_back(static_cast<std::uint8_t>(i * 7));
  }
  for (int codec : {8, 9}) {
    const std::vector<std::uint8_t>& data = codec == 8 ? pcm16 : pcm8;
    SndPositionFn position = nullptr;
    SndUnit* u = SND_sourceCreate(data.data(), codec, nullptr, 356, 0, 0, 0, 0, 0, &position);
    ASSERT_NE(u, nullptr);
    ASSERT_EQ(u->process(u, 256, a_, b_, 0), 1);
    ASSERT_EQ(u->process(u, 256, a_, b_, 0), 1);
    for (int i = 0; i < 256; ++i) {
      // The second block begins at sample 256, so 100 samples are left and 156 zeros follow. For
      // codec 9, sample 257 is the byte 1799 mod 256 = 7 and comes out as 1792.
      const int k = 256 + i;
      const float want = k >= 356 ? 0.0f
                         : codec == 8 ? static_cast<float>(static_cast<std::int16_t>(k * 181 - 30000))
                                      : static_cast<float>(static_cast<std::int8_t>(k * 7)) * 256.0f;
      ASSERT_EQ(b_[i], want) << "codec " << codec << ", sample " << k;
    }
    EXPECT_EQ(position(u), 356);
    EXPECT_EQ(u->process(u, 256, a_, b_, 0), -1) << codec;
    SND_heapFree(u);
  }
}

// Creation has to refuse these codecs both with sample data and without it. The whole-sample
// decode reports the same refusal as -7.
TEST_F(SndDecoders, CodecsWithoutADecoderHaveNoSource) {
  std::vector<std::uint8_t> data(4096, 0);
  for (int codec : {16, 23, 64, 0, 11, 255}) {
    EXPECT_EQ(SND_sourceCreate(data.data(), codec, nullptr, 100, 0, 0, 0, 0, 0, nullptr), nullptr) << codec;
    EXPECT_EQ(SND_sourceCreate(nullptr, codec, nullptr, 100, 0, 0, 0, 3, 0, nullptr), nullptr) << codec;
  }
  std::int16_t out[100];
  EXPECT_EQ(SND_decodeToPcm(data.data(), nullptr, 23, 0, 0, 0, 100, out, 8), -7);
}

TEST_F(SndDecoders, AStereoAdpcmLoopRestartsOnItsLoopData) {
  std::vector<std::uint8_t> data = frames();
  // The loop has its own copy of the last two frames, placed behind the sample and handed over as
  // a separate pointer.
  std::vector<std::uint8_t> loop(data.begin() + 2 * SND_ADPCM_FRAME_BYTES, data.end());  // from sample 56
  std::vector<std::uint8_t> both = data;
  both.insert(both.end(), loop.begin(), loop.end());
  std::vector<float> ref = reference(data, 112);
  SndUnit* u = SND_sourceCreate(both.data(), 10, both.data() + data.size(), 112, 56, 111, 0, 0, 0, nullptr, 2,
                                static_cast<int>(both.size()));
  ASSERT_NE(u, nullptr);
  std::vector<float> got;
  while (got.size() < 112 + 56) {
    ASSERT_EQ(u->process(u, 56, a_, b_, 0), 1);
    got.insert(got.end(), b_, b_ + 56);
  }
  for (int i = 0; i < 112; ++i) ASSERT_EQ(got[i], ref[i]) << i;
  // The loop's frames decode on the history the first pass ended with.
  SndAdpcmDecoder d;
  SND_adpcmDecoderInit(&d, SND_CPU_BASE | SND_CPU_SSE);
  // The newest sample goes first. The loop does not go back to the history at sample 56, so its
  // output may differ from the first pass, unlike the mono loop, which repeats its samples
  // exactly.
  SND_adpcmDecoderSetHistory(&d, ref[111], ref[110]);
  SND_adpcmDecoderStart(&d, loop.data(), static_cast<int>(loop.size()), 56);
  float again[56];
  ASSERT_EQ(SND_adpcmDecoderRead(&d, again, 56), 56);
  for (int i = 0; i < 56; ++i) ASSERT_EQ(got[112 + i], again[i]) << i;
  u->destroy(u);
  SND_heapFree(u);
}

TEST_F(SndDecoders, TheWholeSampleDecodeClipsTruncatesAndCutsTheLoop) {
  // Filter 2 at shift 0 runs far past the 16-bit range; after a raw frame,
  // filter 1 at shift 12 lands between integers below zero.
  std::vector<std::uint8_t> data;
  for (int f = 0; f < 2; ++f) {
    data.push_back(0x20);
    data.insert(data.end(), 14, 0x77);
  }
  // A raw frame carries two history samples and then 28 plain ones, all with the high byte first:
  // 0xFC18 is -1000. It gives the last frame a known negative history to predict from.
  data.insert(data.end(), {SND_ADPCM_RAW_MARK, 0xFC, 0x17, 0xFC, 0x19});  // history -1001, -999
  for (int i = 0; i < 28; ++i) data.insert(data.end(), {0xFC, 0x18});   // -1000
  data.push_back(0x1C);
  for (int i = 0; i < 14; ++i) data.push_back(static_cast<std::uint8_t>(0x9C + i));
  const std::vector<float> ref = reference(data, 112);
  // These flags prove that the data really reaches both cases. Without them the comparison could
  // pass with neither clipping nor truncation ever used.
  bool clipped = false, fractional = false;
  for (float v : ref) {
    clipped = clipped || v > 32767.0f || v < -32768.0f;
    fractional = fractional || (std::fabs(v) < 32767.0f && v != std::trunc(v) && v < 0.0f);
  }
  ASSERT_TRUE(clipped);
  ASSERT_TRUE(fractional);
  // Values are clipped first and then cut toward zero, so -1000.5 becomes -1000, where rounding
  // down would give -1001.
  auto expect = [](float v) {
    return static_cast<std::int16_t>(v > 32767.0f ? 32767.0f : v < -32768.0f ? -32768.0f : std::trunc(v));
  };
  std::vector<std::int16_t> out(112, 0x5555);
  ASSERT_EQ(SND_decodeToPcm(data.data(), nullptr, 10, 0, 0, 0, 112, out.data(), 8, static_cast<int>(data.size())), 0);
  for (int i = 0; i < 112; ++i) ASSERT_EQ(out[i], expect(ref[i])) << i;
  // Looped: the samples from the loop start to the loop end.
  std::vector<std::int16_t> loop(112, 0x5555);
  // Both loop ends are included, so 30 to 99 gives 70 samples. The 0x5555 fill shows that element
  // 70 was not written.
  ASSERT_EQ(SND_decodeToPcm(data.data(), nullptr, 10, 30, 99, 0, 112, loop.data(), 8, static_cast<int>(data.size())), 0);
  for (int i = 0; i < 70; ++i) ASSERT_EQ(loop[i], expect(ref[30 + i])) << i;
  EXPECT_EQ(loop[70], 0x5555) << "nothing past the loop";
}

// A stream's chunks as the stream code would hand them out.
struct FakeStream {
  // Chunks and words are taken in step, so both queues need the same length. current owns the
  // bytes the unit is reading and is replaced only when the next chunk is asked for.
  std::deque<std::vector<std::uint8_t>> chunks;
  std::deque<std::uint32_t> words;
  std::vector<std::uint8_t> current;
  int released = 0;
};
// The hooks are plain functions without a context argument, so they reach the running test's
// stream through this pointer. It is set only between SetUp and TearDown.
FakeStream* g_stream = nullptr;

bool nextChunk(int, int, SndStreamChunk* c) {
  if (g_stream->chunks.empty()) return false;
  g_stream->current = std::move(g_stream->chunks.front());
  g_stream->chunks.pop_front();
  c->data = g_stream->current.data();
  c->bytes = static_cast<std::int32_t>(g_stream->current.size());
  c->word = g_stream->words.front();
  g_stream->words.pop_front();
  return true;
}

void release(int, int, int samples) { g_stream->released += samples; }

class SndStreamSources : public SndDecoders {
 protected:
  void SetUp() override {
    SndDecoders::SetUp();
    g_stream = &stream_;
    g_sndStreamHooks = {nextChunk, release};
  }
  // This runs before core_ is destroyed, so the core shuts down with no hooks that could reach the
  // cleared pointer.
  void TearDown() override {
    g_sndStreamHooks = {nullptr, nullptr};
    g_stream = nullptr;
  }
  FakeStream stream_;
};

TEST_F(SndStreamSources, AMonoAdpcmStreamTakesEachChunksHistoryAndEndsWithZeros) {
  std::vector<std::uint8_t> data = frames();
  // Chunk 1: history 0, 0 and two frames; chunk 2: its own history and two frames.
  std::vector<std::uint8_t> c1 = {0, 0, 0, 0}, c2 = {0x10, 0x00, 0xF0, 0xFF};  // 16, -16
  c1.insert(c1.end(), data.begin(), data.begin() + 30);
  c2.insert(c2.end(), data.begin() + 30, data.end());
  stream_.chunks = {c1, c2};
  stream_.words = {56, 56};
  SndUnit* u = SND_sourceCreate(nullptr, 10, nullptr, 0, 0, 0, 2, 0, 0, nullptr);
  ASSERT_NE(u, nullptr);
  // The first call crosses a chunk border: 56 samples from the first and 44 from the second. That
  // leaves 12 for the next call, and a dry stream then answers 0, not the -1 of a finished sample
  // in memory.
  EXPECT_EQ(u->process(u, 100, a_, b_, 0), 100);
  std::vector<float> got(b_, b_ + 100);
  EXPECT_EQ(u->process(u, 100, a_, b_, 0), 12) << "the stream runs dry";
  got.insert(got.end(), b_, b_ + 100);
  EXPECT_EQ(stream_.released, 100) << "what the first call delivered, released on the second";
  std::vector<float> first = reference(std::vector<std::uint8_t>(data.begin(), data.begin() + 30), 56);
  SndAdpcmDecoder d;
  SND_adpcmDecoderInit(&d, SND_CPU_BASE | SND_CPU_SSE);
  SND_adpcmDecoderSetHistory(&d, 16.0f, -16.0f);
  SND_adpcmDecoderStart(&d, data.data() + 30, 30, 56);
  float second[56];
  ASSERT_EQ(SND_adpcmDecoderRead(&d, second, 56), 56);
  for (int i = 0; i < 112; ++i) ASSERT_EQ(got[i], i < 56 ? first[i] : second[i - 56]) << i;
  for (int i = 112; i < 200; ++i) ASSERT_EQ(got[i], 0.0f) << i;
  EXPECT_EQ(u->process(u, 100, a_, b_, 0), 0);
  u->destroy(u);
  SND_heapFree(u);
}

TEST_F(SndStreamSources, ASpeechStreamReadsAHeaderOnlyWithoutTheContinuationMark) {
  // Two chunks of one silent-excitation frame each: the first with a header
  // (gains from it), the second marked as continuing (the gains carry on).
  auto chunk = [](bool header) {
    std::vector<std::uint8_t> b(1, 0);  // the byte before the data
    std::uint32_t acc = 0;
    int n = 0;
    // Bits are packed lowest first and a byte is stored at every eighth. A frame is 572 bits, or
    // 587 with the header, so the last byte is always partly filled and is pushed separately at
    // the end.
    auto put = [&](std::uint32_t v, int bits) {
      for (int i = 0; i < bits; ++i, ++n) {
        acc |= ((v >> i) & 1) << (n % 8);
        if (n % 8 == 7) {
          b.push_back(static_cast<std::uint8_t>(acc));
          acc = 0;
        }
      }
    };
    if (header) put(0, 1), put(0, 4), put(7, 4), put(0, 6);  // gains[0] = 64
    put(32, 6), put(32, 6), put(32, 6), put(32, 6);
    for (int k = 0; k < 8; ++k) put(16, 5);
    for (int s = 0; s < 4; ++s) {
      put(0, 8), put(0, 4), put(0, 6);
      // Each of the four parts of a frame is 108 samples with one pulse at its start. Its value 2
      // times the gain 64 is the 128 expected at 0 and 108, and again at 432 and 540 in the second
      // chunk.
      put(3, 2);  // +2 at position 0
      for (int q = 1; q < 108; ++q) put(0, 1);
    }
    b.push_back(static_cast<std::uint8_t>(acc));
    return b;
  };
  stream_.chunks = {chunk(true), chunk(false)};
  // The low bits of the word are the sample count and the top bit is the continuation mark. A
  // header read from the second chunk would shift all its bits, and a reset of the gains would
  // change its pulses.
  stream_.words = {432, 0x80000000u | 432};
  SndUnit* u = SND_sourceCreate(nullptr, 4, nullptr, 0, 0, 0, 2, 0, 0, nullptr);
  ASSERT_NE(u, nullptr);
  std::vector<float> got;
  for (int k = 0; k < 4; ++k) {
    ASSERT_EQ(u->process(u, 216, a_, b_, 0), 216);
    got.insert(got.end(), b_, b_ + 216);
  }
  for (int i : {0, 108, 432, 540}) EXPECT_EQ(got[i], 128.0f) << i;
  EXPECT_EQ(got[1], 0.0f);
  u->destroy(u);
  SND_heapFree(u);
}

}  // namespace
