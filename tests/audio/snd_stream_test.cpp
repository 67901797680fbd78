// Streams on the clocked output: items queued as chunk images in memory play
// through one voice, switch voices on a change of format, and bad chunks end
// their item without reading outside it.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "audio/snd.h"
#include "audio/snd_decoders.h"
#include "audio/snd_output.h"
#include "audio/snd_stream.h"
#include "audio/snd_voice.h"
#include "platform/memory.h"
#include "port/audioout.h"
#include "tools/snd_writer.h"

namespace {

std::vector<std::uint8_t> toneStream(double hz, int rate, double seconds, int chunkSamples = 28 * 64) {
  tools::SndStreamSource src;
  src.codec = 10;
  src.rate = rate;
  src.chunkSamples = chunkSamples;
  std::vector<std::int16_t> tone(static_cast<std::size_t>(seconds * rate));
  for (std::size_t i = 0; i < tone.size(); ++i)
    tone[i] = static_cast<std::int16_t>(10000.0 * std::sin(2.0 * M_PI * hz * static_cast<double>(i) / rate));
  src.channels = {tone};
  std::vector<std::uint8_t> out;
  std::string error;
  EXPECT_TRUE(tools::writeSndStream(src, &out, &error)) << error;
  return out;
}

// Offsets of the chunks of an image.
std::vector<std::size_t> chunksOf(const std::vector<std::uint8_t>& b) {
  std::vector<std::size_t> at;
  for (std::size_t p = 0; p + 8 <= b.size();) {
    at.push_back(p);
    p += b[p + 4] | b[p + 5] << 8 | b[p + 6] << 16;
  }
  return at;
}

class Streams : public ::testing::Test {
 protected:
  void SetUp() override {
    wav_ = ::testing::TempDir() + "snd_stream_test.wav";
    port::audioOutSelect(port::AudioDevice::Clocked, wav_);
    SND_resetForTest();
    SND_CONFIG c;
    SND_configDefaults(&c);
    c.outputRate = 22050;
    c.outputChannels = 1;
    SND_configApply(&c);
    if (!HEAP_get(0)) MEM_initDefault();
    heap_ = MEM_alloc("SND::heap", 0x40000, 0);
    ASSERT_EQ(SND_init(heap_, 0x40000, 0), 0);
    SND_PLAYPARAMS p;
    SND_playParamsDefault(&p);
    memory_.resize(static_cast<std::size_t>(SND_streamBufferSize(8, 8)) + 65536);
    stream_ = SND_streamCreateDefault(&p, 8, 8, memory_.data(), static_cast<int>(memory_.size()));
    ASSERT_GE(stream_, 0);
  }
  void TearDown() override {
    SND_shutdown();
    MEM_free(heap_);
    port::audioOutSelect(port::AudioDevice::Null);
    SND_resetForTest();
    std::remove(wav_.c_str());
  }
  int queue(const std::vector<std::uint8_t>& image, int delay = 0) {
    return SND_streamQueueFile(stream_, delay, reinterpret_cast<const char*>(image.data()), 0, 1);
  }
  int state(int chunk) {
    SND_STREAMPOS pos;
    SND_streamPosition(chunk, &pos);
    return pos.state;
  }
  std::vector<int> samples() {
    SND_shutdown();
    std::ifstream in(wav_, std::ios::binary);
    std::vector<std::uint8_t> b{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<int> s;
    for (std::size_t i = 44; i + 1 < b.size(); i += 2) s.push_back(static_cast<std::int16_t>(b[i] | b[i + 1] << 8));
    return s;
  }
  std::string wav_;
  void* heap_ = nullptr;
  std::vector<std::uint8_t> memory_;
  int stream_ = -1;
};

TEST_F(Streams, SameFormatPlaysBackToBackOnOneVoice) {
  const auto a = toneStream(1000, 22050, 0.4);
  const auto b = toneStream(500, 22050, 0.3);
  const int ca = queue(a);
  const int cb = queue(b);
  ASSERT_GE(ca, 0);
  EXPECT_EQ(cb - ca, 256);
  EXPECT_EQ(cb & 0xFF, ca & 0xFF);
  SND_clockedAdvance(100);
  const int voice = SND_streamVoiceHandle(stream_);
  ASSERT_GE(voice, 0);
  EXPECT_EQ(state(ca), 2);
  SND_clockedAdvance(500);
  EXPECT_EQ(state(ca), 3);
  EXPECT_EQ(SND_streamVoiceHandle(stream_), voice);
  SND_clockedAdvance(500);
  EXPECT_EQ(state(cb), 3);
  EXPECT_EQ(SND_streamVoiceHandle(stream_), voice);
  // Both tones in order, each as long as it was made.
  std::vector<int> s = samples();
  std::size_t first = 0;
  while (first < s.size() && std::abs(s[first]) < 300) ++first;
  std::size_t last = s.size();
  while (last > first && std::abs(s[last - 1]) < 300) --last;
  EXPECT_NEAR(static_cast<double>(last - first) / 22.05, 700.0, 10.0);
  auto rising = [&](std::size_t from, std::size_t to) {
    int n = 0;
    for (std::size_t i = from + 1; i < to; ++i) n += s[i - 1] < 0 && s[i] >= 0;
    return n;
  };
  EXPECT_NEAR(rising(first, first + 8820), 400, 4);        // 0.4 s of 1 kHz
  EXPECT_NEAR(rising(first + 8820, first + 15435), 150, 3);  // 0.3 s of 500 Hz
}

TEST_F(Streams, AnotherFormatWaitsForTheFirstToDrain) {
  const auto a = toneStream(1000, 22050, 0.3);
  const auto b = toneStream(1000, 11025, 0.3);
  const int ca = queue(a);
  const int cb = queue(b);
  SND_clockedAdvance(100);
  const int voice = SND_streamVoiceHandle(stream_);
  ASSERT_GE(voice, 0);
  SND_clockedAdvance(150);
  EXPECT_EQ(state(ca), 2);
  EXPECT_EQ(SND_streamVoiceHandle(stream_), voice);  // the first still drains
  SND_clockedAdvance(600);
  EXPECT_EQ(state(ca), 3);
  EXPECT_NE(SND_streamVoiceHandle(stream_), voice);
  EXPECT_EQ(state(cb), 3);
}

TEST_F(Streams, StartDelayMinusOneWaitsUntilStopped) {
  const auto a = toneStream(1000, 22050, 0.3);
  const int ca = queue(a, -1);
  SND_clockedAdvance(500);
  EXPECT_EQ(state(ca), 0);
  SND_STREAMSTATUS st;
  EXPECT_EQ(SND_streamStatus(stream_, &st), 0);
  EXPECT_EQ(st.queued, 1);
  EXPECT_EQ(st.firstChunk, ca);
  EXPECT_EQ(SND_streamStop(stream_), 0);
  EXPECT_EQ(state(ca), 3);
  EXPECT_EQ(SND_streamStatus(stream_, &st), 0);
  EXPECT_EQ(st.queued, 0);
}

TEST_F(Streams, RingOfEightSubmitsAtMostSeven) {
  const auto a = toneStream(1000, 22050, 2.0, 28 * 16);
  queue(a);
  SND_clockedAdvance(10);  // the header starts the voice
  for (int i = 0; i < 5; ++i) SND_streamService();
  EXPECT_EQ(SND_streamFreeSlots(stream_), 0);
}

// Images made by hand from a made stream: its header, then chunks that test the reader.
std::vector<std::uint8_t> withData(const std::vector<std::uint8_t>& made, const std::vector<std::uint8_t>& chunk) {
  const std::vector<std::size_t> at = chunksOf(made);
  std::vector<std::uint8_t> out(made.begin(), made.begin() + static_cast<std::ptrdiff_t>(at[1]));
  out.insert(out.end(), chunk.begin(), chunk.end());
  const std::vector<std::uint8_t> end = {'S', 'C', 'E', 'l', 8, 0, 0, 0};
  out.insert(out.end(), end.begin(), end.end());
  return out;
}

std::vector<std::uint8_t> dataChunk(std::uint32_t count, std::uint32_t offset, std::size_t bytes) {
  std::vector<std::uint8_t> c = {'S', 'C', 'D', 'l', 0, 0, 0, 0};
  auto put = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) c.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  put(count);
  put(offset);
  c.resize(c.size() + bytes, 0);
  const auto size = static_cast<std::uint32_t>(c.size());
  for (int i = 0; i < 4; ++i) c[4 + i] = static_cast<std::uint8_t>(size >> (8 * i));
  return c;
}

TEST_F(Streams, EmptyAndBadDataChunksNeverReachTheVoice) {
  const auto made = toneStream(1000, 22050, 0.1);
  struct Case {
    const char* what;
    std::vector<std::uint8_t> chunk;
  } cases[] = {
      {"count 0", dataChunk(0, 0, 64)},
      {"offset past the chunk", dataChunk(500, 4000, 64)},
      {"shorter than its table", {'S', 'C', 'D', 'l', 10, 0, 0, 0, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto image = withData(made, c.chunk);
    const int chunk = queue(image);
    ASSERT_GE(chunk, 0);
    SND_clockedAdvance(200);
    EXPECT_EQ(state(chunk), 3);
    SND_STREAMSTATUS st;
    SND_streamStatus(stream_, &st);
    EXPECT_EQ(st.queued, 0);
  }
}

TEST_F(Streams, EventsBeyondTheQueueAreDroppedAndCounted) {
  const auto a = toneStream(1000, 22050, 0.5);
  queue(a);
  SND_clockedAdvance(10);
  const int voice = SND_streamVoiceHandle(stream_);
  ASSERT_GE(voice, 0);
  const int bus = g_snd.voices[voice & 0xFF].channelVoices[0];
  const std::uint32_t before = SND_streamEventsDropped();
  for (int i = 0; i < SND_STREAM_EVENTS + 4; ++i) g_sndStreamHooks.release(bus, 0, 0);
  EXPECT_EQ(SND_streamEventsDropped() - before, 4u);
  SND_streamDeliverEvents();
}

}  // namespace
