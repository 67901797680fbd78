// The effects chain on the null output: a description's variant is chosen for
// the output channels and fanned out, sends of 0 leave it idle, bad
// descriptions clear it, and the hardware environment keeps only its record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "audio/snd.h"
#include "audio/snd_effects.h"
#include "audio/snd_mixer.h"
#include "audio/snd_output.h"
#include "audio/snd_voice.h"
#include "platform/memory.h"
#include "port/addr32.h"
#include "port/audioout.h"
#include "snd_fixture.h"

namespace {

// Writes v with its high byte first, so 0x7FFFFFFF becomes 7F FF FF FF. The four bytes at the
// offset must already exist, since nothing here grows the vector.
void put32(std::vector<std::uint8_t>& d, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) d[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

// A description with one variant: nodes {type, routing, 16-bit parameters...}, links {from, to, type, slot}.
struct Description {
  // The zeroed header is 56 bytes: six node counts from offset 8 and six link counts from offset
  // 32, each picked by variant - 1. Variant 2 therefore fills offsets 12 and 36, and the zero
  // counts leave the other variants empty. Node records follow the header, then link records.
  std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(56, 0);
  Description(int variant, const std::vector<std::vector<int>>& nodes, const std::vector<std::vector<int>>& links) {
    put32(bytes, 8 + 4 * (variant - 1), static_cast<std::uint32_t>(nodes.size()));
    put32(bytes, 32 + 4 * (variant - 1), static_cast<std::uint32_t>(links.size()));
    // Record size in bytes by node type. Types from 10 up fall back to 4 bytes, which lets a test
    // build a record of unknown type. A node's parameters must fit its size: a 4-byte record has
    // room for one.
    static const int kLength[10] = {4, 8, 4, 4, 8, 8, 4, 8, 4, 4};
    for (const auto& n : nodes) {
      std::vector<std::uint8_t> r(static_cast<std::size_t>(n[0] < 10 ? kLength[n[0]] : 4), 0);
      r[0] = static_cast<std::uint8_t>(n[0]);
      r[1] = static_cast<std::uint8_t>(n[1]);
      for (std::size_t k = 2; k < n.size(); ++k) {
        // Parameters follow the type and routing bytes, high byte first. The first one has k = 2
        // and lands in bytes 2 and 3, so 256 is stored as 1, 0.
        r[2 * (k - 1)] = static_cast<std::uint8_t>(n[k] >> 8);
        r[2 * (k - 1) + 1] = static_cast<std::uint8_t>(n[k]);
      }
      bytes.insert(bytes.end(), r.begin(), r.end());
    }
    for (const auto& l : links) {
      // A link is 12 bytes: two 32-bit node indices, then the type and slot bytes. The last two
      // bytes stay 0.
      std::vector<std::uint8_t> r(12, 0);
      put32(r, 0, static_cast<std::uint32_t>(l[0]));
      put32(r, 4, static_cast<std::uint32_t>(l[1]));
      r[8] = static_cast<std::uint8_t>(l[2]);
      r[9] = static_cast<std::uint8_t>(l[3]);
      bytes.insert(bytes.end(), r.begin(), r.end());
    }
  }
};

// Input -> tee -> a gain of 1.0 on routing code 1 and a gain of 0.5 on code 2.
Description twoChannelVariant() {
  // Comes to 108 bytes: the 56-byte header, four 4-byte nodes and three 12-byte links. The tee's
  // two branches differ in link type, 1 and 2.
  return Description(2, {{0, 0}, {9, 0}, {6, 1, 256}, {6, 2, 128}}, {{0, 1, 1, 1}, {1, 2, 1, 1}, {1, 3, 2, 1}});
}

class Effects : public ::testing::Test {
 protected:
  // The output device and the settings must be in place before SND_init, which starts the library
  // with them. The platform heap is created only if no earlier test has done so.
  void start(int channels) {
    port::audioOutSelect(port::AudioDevice::Null);
    SND_resetForTest();
    SND_CONFIG c;
    SND_configDefaults(&c);
    c.outputRate = 22050;
    c.outputChannels = static_cast<std::uint8_t>(channels);
    SND_configApply(&c);
    if (!HEAP_get(0)) MEM_initDefault();
    heap_ = MEM_alloc("SND::heap", 0x40000, 0);
    ASSERT_EQ(SND_init(heap_, 0x40000, 0), 0);
  }
  // The library shuts down before its heap block and the placed description are freed, because it
  // works in the one and was handed the other. The null checks cover tests that never call place()
  // or stop early in start().
  void TearDown() override {
    SND_shutdown();
    if (heap_) MEM_free(heap_);
    if (copy_) MEM_free(copy_);
    SND_resetForTest();
  }
  // The description in low memory, as the environment's 32-bit data word wants it.
  std::uint32_t place(const Description& d) {
    // The fixture remembers a single copy for TearDown to free, so a test may call this once.
    copy_ = MEM_alloc("SND::fx", static_cast<std::int32_t>(d.bytes.size()), 0);
    std::memcpy(copy_, d.bytes.data(), d.bytes.size());
    return port::toAddr32(copy_);
  }
  // A constant voice with no dry signal: only its send reaches the outputs.
  void sendOnly() {
    // One second of sound at 22050 Hz, longer than any render here, so the voice cannot run out
    // before the outputs are checked.
    samples_.assign(22050, 8000);
    SndLayerStart p = sndtest::pcm(samples_);
    p.channelVolume = 0;
    p.send = 127;
    p.soundSend = 127;
    SND_lock();
    ASSERT_GE(SND_voiceStartLayer(p), 0);
    SND_unlock();
  }
  void* heap_ = nullptr;
  void* copy_ = nullptr;
  // Kept in the fixture because the voice start holds a pointer into this vector, which must stay
  // alive and unchanged while the voice plays.
  std::vector<std::int16_t> samples_;
};

TEST_F(Effects, TwoChannelVariantFansOutToFourOutputs) {
  start(4);
  const Description d = twoChannelVariant();
  ASSERT_EQ(SND_setEnvironment(SND_ENV_SOFTWARE, 127, 1, place(d), static_cast<std::uint32_t>(d.bytes.size())), 0);
  EXPECT_EQ(SND_effectsVariant(), 2);
  sendOnly();
  std::vector<std::int16_t> out(4 * 1024);
  SND_lock();
  SND_renderTicked(out.data(), 1024);
  SND_unlock();
  EXPECT_GT(SND_effectsRuns(), 0u);
  // Past the gain ramps: the two variant outputs, each on two of the four
  // outputs (in whatever order the output interleaves them).
  std::vector<int> frame(out.begin() + 900 * 4, out.begin() + 901 * 4);
  // Sorting removes the channel order from the check: the quieter pair comes first and the louder
  // pair last.
  std::sort(frame.begin(), frame.end());
  EXPECT_GT(frame[0], 100);
  EXPECT_EQ(frame[0], frame[1]);
  EXPECT_EQ(frame[2], frame[3]);
  // The gains are 128 and 256, where 256 is 1.0, so the quieter pair is half the louder. The
  // tolerance of 1 absorbs the conversion of each output to a whole number.
  EXPECT_NEAR(frame[0], frame[2] / 2.0, 1.0);
}

TEST_F(Effects, SendsOfZeroKeepTheNetworkIdle) {
  start(2);
  // The description itself is valid, a lone input node with routing code 1. Silence must therefore
  // come from the environment's send of 0, even though the voice sends at 127.
  const Description d = Description(2, {{0, 1}}, {});
  ASSERT_EQ(SND_setEnvironment(SND_ENV_SOFTWARE, 0, 1, place(d), static_cast<std::uint32_t>(d.bytes.size())), 0);
  EXPECT_EQ(g_snd.environmentSend[0], 0);
  sendOnly();
  std::vector<std::int16_t> out(2 * 2205);
  SND_lock();
  SND_renderTicked(out.data(), 2205);
  SND_unlock();
  EXPECT_EQ(SND_effectsRuns(), 0u);
  for (std::int16_t s : out) ASSERT_EQ(s, 0);
}

TEST_F(Effects, HardwareEnvironmentKeepsItsRecordOnly) {
  start(2);
  // The data word 7 and size 9 point to no description, yet the call must succeed. Slot 1 of
  // environmentSend belongs to the hardware environment, slot 0 to the software one.
  EXPECT_EQ(SND_setEnvironment(SND_ENV_HARDWARE, 100, 5, 7, 9), 0);
  EXPECT_EQ(SND_environment(true).kind, 5);
  EXPECT_EQ(g_snd.environmentSend[1], 100);
  // Kind 0 turns the environment off: the send of 100 passed with it is dropped, and both the
  // record and environmentSend read 0.
  EXPECT_EQ(SND_setEnvironment(SND_ENV_HARDWARE, 100, 0, 0, 0), 0);
  EXPECT_EQ(SND_environment(true).kind, 0);
  EXPECT_EQ(SND_environment(true).send, 0);
  EXPECT_EQ(g_snd.environmentSend[1], 0);
  EXPECT_EQ(SND_setEnvironment(1, 100, 0, 0, 0), SND_ERR_HANDLE);  // environment index 1
}

TEST_F(Effects, BadDescriptionsClearTheChain) {
  start(2);
  Description good = twoChannelVariant();
  // Loading a good description first gives the first bad case a chain to clear.
  ASSERT_TRUE(SND_effectsLoad(22050, good.bytes.data(), static_cast<std::uint32_t>(good.bytes.size())));
  // Each case breaks one rule: 40 of the 56 header bytes, a last link cut 5 bytes short, node type
  // 12, a link to node 7 when only node 0 exists, nodes 1 and 2 feeding each other, and two inputs
  // linked to slot 1 of node 2.
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
  } cases[] = {
      {"short header", std::vector<std::uint8_t>(good.bytes.begin(), good.bytes.begin() + 40)},
      {"cut links", std::vector<std::uint8_t>(good.bytes.begin(), good.bytes.end() - 5)},
      {"unknown node type", Description(2, {{12, 0}}, {}).bytes},
      {"link to no node", Description(2, {{0, 1}}, {{0, 7, 1, 1}}).bytes},
      {"a loop", Description(2, {{0, 0}, {8, 1}, {6, 0, 256}}, {{0, 1, 1, 1}, {2, 1, 1, 2}, {1, 2, 1, 1}}).bytes},
      {"input taken twice", Description(2, {{0, 0}, {0, 0}, {6, 1, 256}}, {{0, 2, 1, 1}, {1, 2, 1, 1}}).bytes},
  };
  Description huge = twoChannelVariant();
  // Overwrites variant 2's node count at offset 12. At 4 bytes a node the size would wrap in 32
  // bits to 0xFFFFFFFC, so the loader has to refuse the count without relying on such a product.
  put32(huge.bytes, 8 + 4, 0x7FFFFFFF);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(SND_effectsLoad(22050, c.bytes.data(), static_cast<std::uint32_t>(c.bytes.size())));
    EXPECT_EQ(SND_effectsVariant(), 0);
    // A refused load must also switch the mixer's effects stage off, not just report failure.
    EXPECT_EQ(g_sndMixer->effectsActive, 0);
  }
  EXPECT_FALSE(SND_effectsLoad(22050, huge.bytes.data(), static_cast<std::uint32_t>(huge.bytes.size())));
}

}  // namespace
