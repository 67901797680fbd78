// Streams on the clocked output: items queued as chunk images in memory play
// through one voice, switch voices on a change of format, and bad chunks end
// their item without reading outside it.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "audio/snd.h"
#include "audio/snd_decoders.h"
#include "audio/snd_mixer.h"
#include "audio/snd_output.h"
#include "audio/snd_stream.h"
#include "audio/snd_voice.h"
#include "platform/memory.h"
#include "port/audioout.h"
#include "tools/snd_writer.h"

namespace {

// Builds a mono stream image in memory. chunkSamples sets how finely the tone is cut: 0.4 s at
// 22050 Hz is 8820 samples, which at the default 1792 per chunk is about five data chunks, while
// 28 * 16 gives four times as many.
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
  // Each step needs a full 8-byte chunk head, so a shorter tail ends the walk. The image has to be
  // well formed, as the sizes found in it are all that moves p.
  for (std::size_t p = 0; p + 8 <= b.size();) {
    at.push_back(p);
    // The size is little-endian and counts the head itself, so adding it lands on the next chunk.
    // Only its low 24 bits are read.
    p += b[p + 4] | b[p + 5] << 8 | b[p + 6] << 16;
  }
  return at;
}

// Runs one stream on the clocked device, where time passes only through SND_clockedAdvance, so a
// test can stop at an exact millisecond and ask for states. What was played ends up in a mono WAV
// that samples() reads back.
class Streams : public ::testing::Test {
 protected:
  void SetUp() override {
    // One file per process: ctest runs the cases side by side.
    wav_ = ::testing::TempDir() + "snd_stream_test_" + std::to_string(::getpid()) + ".wav";
    // The device and the configuration have to be settled before SND_init, since a running library
    // ignores most changes.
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
    // The stream works in memory the fixture owns: the size the library asks for and 65536 bytes
    // more. The vector is not resized again, so its address stays valid for the streams that are
    // made over it later.
    memory_.resize(static_cast<std::size_t>(SND_streamBufferSize(8, 8)) + 65536);
    stream_ = SND_streamCreateDefault(&p, 8, 8, memory_.data(), static_cast<int>(memory_.size()));
    ASSERT_GE(stream_, 0);
  }
  void TearDown() override {
    // Comes before MEM_free because the library lives in that block. After samples() this is a
    // second shutdown, whose error code is ignored.
    SND_shutdown();
    MEM_free(heap_);
    port::audioOutSelect(port::AudioDevice::Null);
    SND_resetForTest();
    std::remove(wav_.c_str());
  }
  int queue(const std::vector<std::uint8_t>& image, int delay = 0) {
    // The image's address goes in where a file name would otherwise stand.
    return SND_streamQueueFile(stream_, delay, reinterpret_cast<const char*>(image.data()), 0, 1);
  }
  // The tests rely on three values: 0 for an item still waiting for its start, 2 while it plays or
  // drains, and 3 once it has finished or been stopped.
  int state(int chunk) {
    SND_STREAMPOS pos;
    SND_streamPosition(chunk, &pos);
    return pos.state;
  }
  // Shuts the library down first so that the WAV is complete, which makes it the last step of a
  // test: states and voice handles have to be checked before it. The 44-byte header is skipped and
  // each byte pair is one mono sample.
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
  // Chunk handles of one stream share their low byte and count up in the bits above it, so two
  // items queued in a row lie 256 apart.
  EXPECT_EQ(cb - ca, 256);
  EXPECT_EQ(cb & 0xFF, ca & 0xFF);
  SND_clockedAdvance(100);
  const int voice = SND_streamVoiceHandle(stream_);
  ASSERT_GE(voice, 0);
  EXPECT_EQ(state(ca), 2);
  // Now at 600 ms: the first item ended at 400 and the second is playing. The unchanged voice
  // handle shows that the change of item did not start another voice.
  SND_clockedAdvance(500);
  EXPECT_EQ(state(ca), 3);
  EXPECT_EQ(SND_streamVoiceHandle(stream_), voice);
  // 1100 ms is past the 700 ms that both items last together.
  SND_clockedAdvance(500);
  EXPECT_EQ(state(cb), 3);
  EXPECT_EQ(SND_streamVoiceHandle(stream_), voice);
  // Both tones in order, each as long as it was made.
  std::vector<int> s = samples();
  // Leading and trailing silence is cut off with a threshold of 300, small against the tone's peak
  // of 10000, so the length does not depend on when the voice began.
  std::size_t first = 0;
  while (first < s.size() && std::abs(s[first]) < 300) ++first;
  std::size_t last = s.size();
  while (last > first && std::abs(s[last - 1]) < 300) --last;
  EXPECT_NEAR(static_cast<double>(last - first) / 22.05, 700.0, 10.0);
  auto rising = [&](std::size_t from, std::size_t to) {
    int n = 0;
    // Each rising zero crossing adds one, so the count over a range is the number of periods in
    // it.
    for (std::size_t i = from + 1; i < to; ++i) n += s[i - 1] < 0 && s[i] >= 0;
    return n;
  };
  EXPECT_NEAR(rising(first, first + 8820), 400, 4);        // 0.4 s of 1 kHz
  // The second tone begins 8820 samples in and lasts 6615 more, up to 15435; 0.3 s at 500 Hz is
  // 150 periods.
  EXPECT_NEAR(rising(first + 8820, first + 15435), 150, 3);  // 0.3 s of 500 Hz
}

TEST_F(Streams, AnotherFormatWaitsForTheFirstToDrain) {
  const auto a = toneStream(1000, 22050, 0.3);
  // Only the rate differs from the first item, and that is enough to need a voice of its own.
  const auto b = toneStream(1000, 11025, 0.3);
  const int ca = queue(a);
  const int cb = queue(b);
  SND_clockedAdvance(100);
  const int voice = SND_streamVoiceHandle(stream_);
  ASSERT_GE(voice, 0);
  // 250 ms in, the first item has 50 ms left, so the second must not have taken over yet.
  SND_clockedAdvance(150);
  EXPECT_EQ(state(ca), 2);
  EXPECT_EQ(SND_streamVoiceHandle(stream_), voice);  // the first still drains
  // 850 ms leaves room for both items of 300 ms and the change of voice between them.
  SND_clockedAdvance(600);
  EXPECT_EQ(state(ca), 3);
  EXPECT_NE(SND_streamVoiceHandle(stream_), voice);
  EXPECT_EQ(state(cb), 3);
}

TEST_F(Streams, StartDelayMinusOneWaitsUntilStopped) {
  const auto a = toneStream(1000, 22050, 0.3);
  const int ca = queue(a, -1);
  // Longer than the item itself, so an item that had started would be finished by now.
  SND_clockedAdvance(500);
  EXPECT_EQ(state(ca), 0);
  SND_STREAMSTATUS st;
  EXPECT_EQ(SND_streamStatus(stream_, &st), 0);
  EXPECT_EQ(st.queued, 1);
  EXPECT_EQ(st.firstChunk, ca);
  EXPECT_EQ(SND_streamStop(stream_), 0);
  // A stop ends an item that never played in the same state as one that did.
  EXPECT_EQ(state(ca), 3);
  EXPECT_EQ(SND_streamStatus(stream_, &st), 0);
  EXPECT_EQ(st.queued, 0);
}

TEST_F(Streams, RingOfEightSubmitsAtMostSeven) {
  // Two seconds in chunks of 448 samples make about 98 chunks, far more than the ring can take at
  // once.
  const auto a = toneStream(1000, 22050, 2.0, 28 * 16);
  queue(a);
  SND_clockedAdvance(10);  // the header starts the voice
  // Called directly, without advancing the clock, so the voice plays nothing in between and frees
  // no slot while the ring fills.
  for (int i = 0; i < 5; ++i) SND_streamService();
  EXPECT_EQ(SND_streamFreeSlots(stream_), 0);
}

// Images made by hand from a made stream: its header, then chunks that test the reader.
std::vector<std::uint8_t> withData(const std::vector<std::uint8_t>& made, const std::vector<std::uint8_t>& chunk) {
  const std::vector<std::size_t> at = chunksOf(made);
  // The second chunk's offset is where the header chunk ends, so this copies the header alone and
  // drops the tone's own data.
  std::vector<std::uint8_t> out(made.begin(), made.begin() + static_cast<std::ptrdiff_t>(at[1]));
  out.insert(out.end(), chunk.begin(), chunk.end());
  // An end chunk is nothing but its head, hence the size of 8.
  const std::vector<std::uint8_t> end = {'S', 'C', 'E', 'l', 8, 0, 0, 0};
  out.insert(out.end(), end.begin(), end.end());
  return out;
}

// Builds a data chunk from a count, an offset and a number of zero bytes. The two values are
// written as given, even if they don't fit the payload, because the cases below need such chunks.
std::vector<std::uint8_t> dataChunk(std::uint32_t count, std::uint32_t offset, std::size_t bytes) {
  std::vector<std::uint8_t> c = {'S', 'C', 'D', 'l', 0, 0, 0, 0};
  auto put = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) c.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  put(count);
  put(offset);
  c.resize(c.size() + bytes, 0);
  // The size is only known now, so it is written over the four zeros after the tag. With 64
  // payload bytes it is 8 + 8 + 64 = 80, which leaves an offset of 4000 far outside the chunk.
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
  // All cases run on the same stream, so a bad item also has to leave it fit to take the next one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto image = withData(made, c.chunk);
    const int chunk = queue(image);
    ASSERT_GE(chunk, 0);
    SND_clockedAdvance(200);
    // A bad chunk ends its item in the same state as normal play does, and the item leaves the
    // queue.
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
  // The low byte of a voice handle is the index into the voice array; the voice's first channel
  // entry gives the bus that the release hook is called with.
  const int bus = g_snd.voices[voice & 0xFF].channelVoices[0];
  // Only the difference is checked, so drops counted earlier do not matter.
  const std::uint32_t before = SND_streamEventsDropped();
  // Nothing delivers events during this loop, so the queue fills up and exactly the four extra
  // ones are lost.
  for (int i = 0; i < SND_STREAM_EVENTS + 4; ++i) g_sndStreamHooks.release(bus, 0, 0);
  EXPECT_EQ(SND_streamEventsDropped() - before, 4u);
  SND_streamDeliverEvents();
}

// What a setter leaves on the stream's voice and its mixer bus.
struct VoiceView {
  // Both members refer to the library's live data, so a view is only good while the library runs
  // and the voice is still the stream's own.
  const SndVoice& voice;
  const SndBus& bus;
};

VoiceView viewOf(int handle) {
  const SndVoice& v = g_snd.voices[handle & 0xFF];
  return {v, g_sndMixer->buses[v.channelVoices[0]]};
}

// One setter call, and the check of what it has to leave on the voice or bus. Checks on a value
// show the range it is cut to; those on a filter only show whether the bus has one.
struct SetterCase {
  const char* what;
  std::function<int(int stream)> set;
  std::function<bool(const VoiceView&)> holds;
};

// Every case is set once before the stream has a voice (the voice it then
// starts takes the stored value) and once on a playing voice.
TEST_F(Streams, SettersReachTheVoiceAndSurviveItsStart) {
  // Pitch ratios count 4096 as 1.0, so 1.5 is 6144 and the limits 0.5 and 2.0 are 2048 and 8192. A
  // send on index 1 is accepted but leaves the voice's send at 127. A low-pass at 11025, half the
  // output rate, and a high-pass at 0 mean no filter.
  const SetterCase cases[] = {
      {"pitch shift 1.5", [](int s) { return SND_streamSetPitchShift(s, 6144); },
       [](const VoiceView& v) { return v.voice.pitchShiftRatio == 6144; }},
      {"pitch shift below 0.5", [](int s) { return SND_streamSetPitchShift(s, 100); },
       [](const VoiceView& v) { return v.voice.pitchShiftRatio == 2048; }},
      {"pitch shift above 2.0", [](int s) { return SND_streamSetPitchShift(s, 40000); },
       [](const VoiceView& v) { return v.voice.pitchShiftRatio == 8192; }},
      {"send 40", [](int s) { return SND_streamSetSend(s, 0, 40); },
       [](const VoiceView& v) { return v.voice.send == 40; }},
      {"send above 127", [](int s) { return SND_streamSetSend(s, 0, 900); },
       [](const VoiceView& v) { return v.voice.send == 127; }},
      {"send on another index", [](int s) { return SND_streamSetSend(s, 1, 5); },
       [](const VoiceView& v) { return v.voice.send == 127; }},
      {"channel volume 30", [](int s) { return SND_streamSetChannelVolume(s, 30); },
       [](const VoiceView& v) { return v.voice.channelVolume == 30; }},
      {"channel volume below 0", [](int s) { return SND_streamSetChannelVolume(s, -4); },
       [](const VoiceView& v) { return v.voice.channelVolume == 0; }},
      {"low-pass 2 kHz", [](int s) { return SND_streamSetLowPass(s, 2000); },
       [](const VoiceView& v) { return v.bus.lowPass != nullptr; }},
      {"low-pass at half the rate", [](int s) { return SND_streamSetLowPass(s, 11025); },
       [](const VoiceView& v) { return v.bus.lowPass == nullptr; }},
      {"high-pass 500 Hz", [](int s) { return SND_streamSetHighPass(s, 500); },
       [](const VoiceView& v) { return v.bus.highPass != nullptr; }},
      {"high-pass 0", [](int s) { return SND_streamSetHighPass(s, 0); },
       [](const VoiceView& v) { return v.bus.highPass == nullptr; }},
  };
  const auto tone = toneStream(1000, 22050, 0.2);
  SND_PLAYPARAMS defaults;
  SND_playParamsDefault(&defaults);
  // A fresh stream with the default parameters and no voice yet.
  auto fresh = [&] {
    // The old stream goes first because the new one is built in the same memory.
    SND_streamDestroy(stream_);
    stream_ = SND_streamCreateDefault(&defaults, 8, 8, memory_.data(), static_cast<int>(memory_.size()));
    ASSERT_GE(stream_, 0);
    ASSERT_EQ(SND_streamVoiceHandle(stream_), -1);
  };
  for (const SetterCase& c : cases) {
    SCOPED_TRACE(c.what);
    fresh();
    EXPECT_EQ(c.set(stream_), 0);
    ASSERT_GE(queue(tone), 0);
    // Long enough for the voice to start and well inside the 200 ms tone, so it is still playing
    // when it is looked at.
    SND_clockedAdvance(20);
    const int voice = SND_streamVoiceHandle(stream_);
    ASSERT_GE(voice, 0);
    EXPECT_TRUE(c.holds(viewOf(voice))) << "on the voice it started";
    // Starts again from the defaults; otherwise the value stored in the first half could satisfy
    // the check on the playing voice.
    fresh();
    ASSERT_GE(queue(tone), 0);
    SND_clockedAdvance(20);
    const int playing = SND_streamVoiceHandle(stream_);
    ASSERT_GE(playing, 0);
    EXPECT_EQ(c.set(stream_), 0);
    EXPECT_TRUE(c.holds(viewOf(playing))) << "on the playing voice";
  }
}

TEST_F(Streams, SettersRefuseBadStreamsAndAStoppedLibrary) {
  const std::function<int(int)> setters[] = {
      [](int s) { return SND_streamSetPitchShift(s, 4096); },
      [](int s) { return SND_streamSetSend(s, 0, 64); },
      [](int s) { return SND_streamSetLowPass(s, 1000); },
      [](int s) { return SND_streamSetHighPass(s, 100); },
      [](int s) { return SND_streamSetChannelVolume(s, 64); },
  };
  for (const auto& set : setters) {
    EXPECT_EQ(set(-1), SND_ERR_HANDLE);
    // The fixture makes a single stream, so the next index is within range but unused.
    EXPECT_EQ(set(stream_ + 1), SND_ERR_HANDLE);  // an empty slot
    EXPECT_EQ(set(SND_MAX_STREAMS), SND_ERR_HANDLE);
  }
  SND_shutdown();
  // The handle was good until the shutdown, and the answer now is about the library and not about
  // the handle.
  for (const auto& set : setters) EXPECT_EQ(set(stream_), SND_ERR_NOT_INITIALISED);
}

// The setters as heard: a tone plays 400 ms unchanged, then the setter acts;
// the level after it is compared with the level before.
struct HeardCase {
  const char* what;
  double hz;
  std::function<int(int stream)> set;
  // Inclusive limits for the level after the setter divided by the level before it.
  double minRatio, maxRatio;
};

// GoogleTest finds this by its name and prints the case's text; without it a failure would show
// the raw bytes of the struct.
void PrintTo(const HeardCase& c, std::ostream* os) { *os << c.what; }

class StreamSettersHeard : public Streams, public ::testing::WithParamInterface<HeardCase> {};

TEST_P(StreamSettersHeard, ChangesTheMixedLevel) {
  const HeardCase& c = GetParam();
  queue(toneStream(c.hz, 22050, 1.0));
  SND_clockedAdvance(400);
  ASSERT_EQ(c.set(stream_), 0);
  SND_clockedAdvance(700);
  const std::vector<int> s = samples();
  std::size_t first = 0;
  while (first < s.size() && std::abs(s[first]) < 300) ++first;
  // Level between two times counted from the first audible sample, so the delay before the tone
  // does not shift the windows. 100 ms is sample 2205. The sum is divided by the full window, so
  // samples past the end of the file count as silence.
  auto rms = [&](double fromMs, double toMs) {
    double sum = 0;
    const std::size_t a = first + static_cast<std::size_t>(fromMs * 22.05);
    const std::size_t b = first + static_cast<std::size_t>(toMs * 22.05);
    for (std::size_t i = a; i < b && i < s.size(); ++i) sum += static_cast<double>(s[i]) * s[i];
    return std::sqrt(sum / static_cast<double>(b - a));
  };
  // The tone lasts 1000 ms and the setter acts at about 400. The first window ends well before
  // that; the second begins 200 ms after it, when the change has settled, and ends before the tone
  // does.
  const double before = rms(100, 300);
  const double after = rms(600, 900);
  // Makes sure there is a tone to compare with, since a silent start would make the ratios below
  // meaningless. A sine with a peak of 10000 has a level of about 7071.
  ASSERT_GT(before, 1000.0);
  EXPECT_GE(after / before, c.minRatio);
  EXPECT_LE(after / before, c.maxRatio);
}

// The wide limits leave room for the filters' slopes, while volume 64 of 127 should give a ratio
// close to 0.50. The cases are named by index because the texts contain spaces, which GoogleTest
// does not accept in a test name.
INSTANTIATE_TEST_SUITE_P(
    Streams, StreamSettersHeard,
    ::testing::Values(
        HeardCase{"low-pass 1 kHz cuts a 5 kHz tone", 5000, [](int s) { return SND_streamSetLowPass(s, 1000); }, 0.0,
                  0.25},
        HeardCase{"low-pass 1 kHz keeps a 200 Hz tone", 200, [](int s) { return SND_streamSetLowPass(s, 1000); }, 0.7,
                  1.2},
        HeardCase{"high-pass 3 kHz cuts a 200 Hz tone", 200, [](int s) { return SND_streamSetHighPass(s, 3000); }, 0.0,
                  0.25},
        HeardCase{"high-pass 1 kHz keeps a 5 kHz tone", 5000, [](int s) { return SND_streamSetHighPass(s, 1000); },
                  0.7, 1.2},
        HeardCase{"channel volume 0 silences", 1000, [](int s) { return SND_streamSetChannelVolume(s, 0); }, 0.0,
                  0.01},
        HeardCase{"channel volume 64 lowers", 1000, [](int s) { return SND_streamSetChannelVolume(s, 64); }, 0.45,
                  0.55},
        HeardCase{"send without an environment is not heard", 1000, [](int s) { return SND_streamSetSend(s, 0, 0); },
                  0.95, 1.05}),
    [](const ::testing::TestParamInfo<HeardCase>& info) { return "Case" + std::to_string(info.index); });

// A stop hands every chunk the stream holds back to its buffer: many stops,
// mid-item or after it played, leave the stream able to queue and play.
TEST_F(Streams, StopsNeverUseUpTheBuffersItems) {
  const auto tone = toneStream(1000, 22050, 0.2);
  // 20 ms stops the 200 ms tone in the middle, 400 ms after it has ended.
  for (int playedMs : {20, 400}) {
    SCOPED_TRACE(playedMs);
    // Thirty rounds are well beyond the eights the stream was created with, so if a stop kept even
    // one item back, queue() would soon fail.
    for (int i = 0; i < 30; ++i) {
      ASSERT_GE(queue(tone), 0) << "queue " << i;
      SND_clockedAdvance(playedMs);
      SND_streamStop(stream_);
    }
    // After all the stops the stream must still play and not merely accept an item, so this one is
    // followed until it has a voice.
    const int chunk = queue(tone);
    ASSERT_GE(chunk, 0);
    SND_clockedAdvance(20);
    EXPECT_GE(SND_streamVoiceHandle(stream_), 0);
    EXPECT_EQ(state(chunk), 2);
    SND_streamStop(stream_);
  }
}

}  // namespace
