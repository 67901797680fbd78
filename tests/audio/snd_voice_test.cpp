// Voices: stealing by priority, channel groups, ramps, envelopes, pitch,
// speaker gains and bad handles, on the library core in memory.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "audio/snd_backend.h"
#include "audio/snd_voice.h"
#include "snd_fixture.h"

namespace {

using sndtest::mix;
using sndtest::pcm;

// At 22050 Hz this lasts about 1.4 seconds, longer than any test here mixes it, so a voice playing
// it does not end by itself.
const std::vector<std::int16_t> kLong(30000, 1000);

class SndVoices : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(core_.result(), 0); }
  // Returns the handle, or a negative error such as -9 when no voice can be had.
  int play(int priority = 50, int channels = 1) {
    return SND_voiceStartLayer(pcm(kLong, priority, channels));
  }
  // Moves ramps and envelopes on without asking for any sound, so a test can count exact ticks.
  void ticks(int n) {
    for (int i = 0; i < n; ++i) SND_controlTick();
  }
  sndtest::Core core_;
};

TEST_F(SndVoices, EqualPriorityStealsTheOldestOnlyWhenAllowed) {
  for (int stealEqual : {1, 0}) {
    SndSettings s = sndtest::settings();
    s.stealEqual = static_cast<std::uint8_t>(stealEqual);
    sndtest::Core core(s);
    std::vector<int> handles;
    for (int i = 0; i < 32; ++i) {
      handles.push_back(SND_voiceStartLayer(pcm(kLong, 60)));
      ASSERT_GE(handles.back(), 0);
      // Without these ticks all the voices would be the same age and the oldest would not be
      // defined.
      SND_controlTick();  // each a tick older than the next
    }
    int h = SND_voiceStartLayer(pcm(kLong, 60));
    if (stealEqual) {
      ASSERT_GE(h, 0);
      // The low byte of a handle is the voice's index. The new handle shares it with handles[0],
      // yet the old handle now counts as finished, because the bits above differ for each use of a
      // voice.
      EXPECT_EQ(h & 0xFF, handles[0] & 0xFF);  // the oldest voice
      EXPECT_EQ(SND_voiceFinished(handles[0]), 1);
      for (int i = 1; i < 32; ++i) EXPECT_EQ(SND_voiceFinished(handles[static_cast<std::size_t>(i)]), 0);
    } else {
      // With equal stealing off, a full table refuses the request and leaves all 32 voices
      // playing.
      EXPECT_EQ(h, -9);
      for (int hh : handles) EXPECT_EQ(SND_voiceFinished(hh), 0);
    }
    // A higher priority takes a voice either way.
    EXPECT_GE(SND_voiceStartLayer(pcm(kLong, 61)), 0);
  }
}

TEST_F(SndVoices, PriorityOf101IsNeverStolen) {
  std::vector<int> handles;
  for (int i = 0; i < 32; ++i) handles.push_back(play(101));
  // Even 255 is refused, although in the test above a request of 61 takes a voice of 60: at 101 a
  // higher number no longer wins.
  for (int p : {101, 127, 255}) EXPECT_EQ(SND_voiceStartLayer(pcm(kLong, p)), -9) << p;
  for (int h : handles) EXPECT_EQ(SND_voiceFinished(h), 0);
}

TEST_F(SndVoices, StereoSoundTakesTwoVoicesUnderTheLowerIndexAndStopsAsOne) {
  // A separate voice that must still be playing at the end, which shows that stopping the pair
  // touches nothing else.
  const int first = play();
  std::vector<std::int16_t> both(2 * 5000, 500);
  const int h = SND_voiceStartLayer(pcm(both, 50, 2));
  ASSERT_GE(h, 0);
  const int idx = h & 0xFF;
  const SndVoice& master = g_snd.voices[idx];
  const int other = master.channelVoices[1];
  EXPECT_GT(other, idx);
  // The second channel has no handle of its own. It is reached through the master, whose
  // channelVoices lists it, and it points back through its master field.
  EXPECT_EQ(g_snd.voices[other].handle, -1);
  EXPECT_EQ(g_snd.voices[other].master, idx);
  EXPECT_EQ(g_snd.voices[other].state, 1);
  mix(64);
  EXPECT_EQ(g_sndMixer->buses[other].state, 2);
  // A successful stop returns the voice's index, not 0, so callers must test for a negative
  // result.
  EXPECT_EQ(SND_voiceStop(h), idx);
  EXPECT_EQ(g_snd.voices[idx].state, 0);
  EXPECT_EQ(g_snd.voices[other].state, 0);
  // The mixer bus is cleared by the stop itself; no further mix is needed.
  EXPECT_EQ(g_sndMixer->buses[other].state, 0);
  EXPECT_EQ(SND_voiceFinished(first), 0);
}

TEST_F(SndVoices, LayerGroupLeaderStaysValidUntilTheLastLayerEnds) {
  // Two layers of one sound tied by a group id; the later one leads and ends first.
  const std::vector<std::int16_t> shortLayer(100, 300), longLayer(1000, 300);
  const int a = SND_voiceStartLayer(pcm(longLayer));
  const int b = SND_voiceStartLayer(pcm(shortLayer));
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  // 0 stands for a voice in no group, so it is not handed out as an id.
  const std::uint8_t group = SND_voiceNextGroupId();
  ASSERT_NE(group, 0);
  // The test ties the voices by hand: a shared id on both and the leader mark on one.
  g_snd.voices[a & 0xFF].groupId = group;
  g_snd.voices[b & 0xFF].groupId = group;
  g_snd.voices[b & 0xFF].groupLeader = 1;
  EXPECT_NE(SND_voiceNextGroupId(), group);  // an id still carried is skipped
  mix(256);
  mix(256);  // the leader's source ends: it is held, its handle still valid
  // State 2 is a leader whose sound has ended while another layer still plays. Its bus is already
  // off, but the voice stays taken so that the handle the caller holds keeps working.
  EXPECT_EQ(g_snd.voices[b & 0xFF].state, 2);
  EXPECT_EQ(SND_voiceFinished(b), 0);
  EXPECT_EQ(g_sndMixer->buses[b & 0xFF].state, 0);
  // With the two mixes before, this makes 6 x 256 = 1536 frames, past the 1000 of the longer
  // layer.
  for (int i = 0; i < 4; ++i) mix(256);  // the other layer ends: both go
  EXPECT_EQ(SND_voiceFinished(a), 1);
  EXPECT_EQ(SND_voiceFinished(b), 1);
  EXPECT_EQ(g_snd.voices[b & 0xFF].state, 0);
  // Stopping through any layer's handle stops the whole group.
  const int c = SND_voiceStartLayer(pcm(kLong));
  const int d = SND_voiceStartLayer(pcm(kLong));
  g_snd.voices[c & 0xFF].groupId = g_snd.voices[d & 0xFF].groupId = SND_voiceNextGroupId();
  g_snd.voices[d & 0xFF].groupLeader = 1;
  // c is not the leader, so the stop has to find the rest of the group by its id.
  SND_voiceStop(c);
  EXPECT_EQ(SND_voiceFinished(c), 1);
  EXPECT_EQ(SND_voiceFinished(d), 1);
}

TEST_F(SndVoices, RampToMinusOneFreesTheVoiceInTheTickItPassesZero) {
  const int h = play();
  // The target lies below the lowest volume, so the last step of the ramp crosses zero and ends
  // the voice. Nine ticks must each lower the volume and keep the handle valid; the tenth frees
  // the voice.
  ASSERT_EQ(SND_voiceRampVolume(h, 10, -1), 0);
  int last = 127;
  for (int t = 1; t <= 9; ++t) {
    SND_controlTick();
    ASSERT_EQ(SND_voiceFinished(h), 0) << t;
    int v = SND_voiceGetVolume(h);
    EXPECT_LT(v, last);
    last = v;
  }
  SND_controlTick();
  EXPECT_EQ(SND_voiceFinished(h), 1);
  EXPECT_EQ(g_snd.voices[h & 0xFF].state, 0);
  // A ramp up stops at its target.
  const int up = play();
  SND_voiceSetVolume(up, 10);
  SND_voiceRampVolume(up, 0, 100);  // under one tick: one tick
  SND_controlTick();
  EXPECT_EQ(SND_voiceGetVolume(up), 100);
  // Further ticks must not carry the volume past its target.
  ticks(5);
  EXPECT_EQ(SND_voiceGetVolume(up), 100);
}

TEST_F(SndVoices, EnvelopeSegmentsReachTheirLevelsHoldAndEnd) {
  struct Case {
    const char* what;
    std::vector<SndEnvelopeSegment> segments;
    int ticks;
    int level;     // envelope level after the ticks
    bool playing;  // still playing
  };
  // Levels start at 0 and move in a straight line: 0 to 80 over 8 ticks is 40 after 4. In the
  // second case ticks 1 and 2 reach 50 and tick 3 jumps to 120. The holding segment ignores its
  // own level, so the third case stays at 100, not 30.
  const Case cases[] = {
      {"a segment of 0 ticks reaches its level in one tick", {{0, 100}, {-1, 0}}, 1, 100, true},
      {"a 0-tick segment inside the envelope", {{2, 50}, {0, 120}, {-1, 0}}, 3, 120, true},
      {"a negative-tick segment holds", {{4, 100}, {-1, 30}}, 1000, 100, true},
      {"linear approach", {{8, 80}, {-1, 0}}, 4, 40, true},
      {"past the last segment the voice stops", {{2, 100}, {3, 50}}, 5, 0, false},
  };
  for (const Case& c : cases) {
    SndLayerStart p = pcm(kLong);
    p.initialLevel = 0;
    // Encoded segments take 8 bytes each. The voice is given a pointer to this buffer, which lives
    // until after the stop at the end of the loop.
    std::vector<std::uint8_t> envelope(8 * c.segments.size());
    SND_envelopeEncode(c.segments.data(), static_cast<int>(c.segments.size()), envelope.data());
    p.envelope = envelope.data();
    p.envelopeCount = static_cast<std::uint8_t>(c.segments.size());
    const int h = SND_voiceStartLayer(p);
    ASSERT_GE(h, 0) << c.what;
    ticks(c.ticks);
    EXPECT_EQ(SND_voiceFinished(h), c.playing ? 0 : 1) << c.what;
    if (c.playing) {
      // The level is kept in 16.16 fixed point, so the shift leaves its whole part.
      EXPECT_EQ(g_snd.voices[h & 0xFF].envelopeLevel >> 16, c.level) << c.what;
      EXPECT_FLOAT_EQ(g_snd.voices[h & 0xFF].gain, static_cast<float>(c.level) / 127.0f) << c.what;
    }
    SND_voiceStop(h);
  }
}

// The expected cents follow (bend - 64) * 200 / 64: bend 0 gives -200, 64 gives 0, and 127 gives
// 196.875, cut to 196.
TEST_F(SndVoices, BendMovesThePitchByItsRange) {
  const struct {
    int bend;
    int cents;
  } cases[] = {{0, -200}, {64, 0}, {127, 196}};
  for (auto c : cases) {
    SndLayerStart p = pcm(kLong);
    p.bendRange = 200;
    p.bend = static_cast<std::uint8_t>(c.bend);
    const int h = SND_voiceStartLayer(p);
    ASSERT_GE(h, 0);
    const SndVoice& v = g_snd.voices[h & 0xFF];
    EXPECT_EQ(v.finalPitch, SND_centsToPitch(c.cents)) << c.bend;
    // The resampler follows: 16.16 ratio = factor x 16 at equal rates.
    auto* r = reinterpret_cast<SndResampler*>(g_sndMixer->buses[h & 0xFF].resampler);
    ASSERT_NE(r, nullptr);
    // A factor of 4096 plays at normal speed, and 4096 x 16 is 65536, which is 1.0 in 16.16.
    EXPECT_EQ(r->ratio, static_cast<std::uint32_t>(v.finalPitch) * 16) << c.bend;
    SND_voiceStop(h);
  }
}

TEST_F(SndVoices, PitchFactorZeroPausesInPlace) {
  // Each sample equals its own position, so an output value tells which source frame was played.
  std::vector<std::int16_t> rising(4000);
  for (int i = 0; i < 4000; ++i) rising[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(i);
  SndLayerStart p = pcm(rising);
  p.azimuth = 0x4000;
  const int h = SND_voiceStartLayer(p);
  ASSERT_GE(h, 0);
  std::vector<std::int16_t> out = mix(64);
  // At this azimuth the whole signal lands in the odd slot of each stereo pair, at full gain, so
  // frame 63 reads 63.
  EXPECT_EQ(out[2 * 63 + 1], 63);
  ASSERT_EQ(SND_voiceSetPitch(h, 0), 0);
  out = mix(1024);
  // 1024 frames on two outputs are 2048 samples of silence, while the voice stays alive.
  EXPECT_EQ(out, std::vector<std::int16_t>(2048, 0));
  EXPECT_EQ(SND_voiceFinished(h), 0);
  SND_voiceSetPitch(h, 4096);
  out = mix(64);
  // Playback goes on at 64, the frame after the last one heard, so the pause used up no source
  // data.
  for (int k = 0; k < 64; ++k) ASSERT_EQ(out[static_cast<std::size_t>(2 * k + 1)], 64 + k);
}

TEST_F(SndVoices, HandlesOutsideTheTableOrStaleGiveMinusEight) {
  const int h = play();
  // In order: the first index past the 32 voices, the highest index, an index past the table with
  // valid upper bits, the invalid handle -1, and the right index with the upper bits of another
  // use.
  const int beyond[] = {0x100 | 32, 0x7FFFFF00 | 255, (h & ~0xFF) | 200, -1, h + 256};
  for (int bad : beyond) {
    EXPECT_EQ(SND_voiceIndex(bad), -8) << bad;
    EXPECT_EQ(SND_voiceStop(bad), -8) << bad;
    EXPECT_EQ(SND_voiceSetVolume(bad, 3), -8) << bad;
    EXPECT_EQ(SND_voiceSetPan(bad, 0, 0), -8) << bad;
    // A bad handle counts as finished instead of giving -8, so a caller waiting for a sound to end
    // does not wait for ever.
    EXPECT_EQ(SND_voiceFinished(bad), 1) << bad;
  }
  // h + 256 names the same voice slot, so this shows that the refused volume of 3 did not reach
  // it.
  EXPECT_EQ(SND_voiceGetVolume(h), 127);
  EXPECT_EQ(SND_voiceIndex(h), h & 0xFF);
}

TEST_F(SndVoices, AzimuthOfAQuarterTurnOnTwoOutputsIsAllOnTheFirst) {
  SndLayerStart p = pcm(kLong);
  p.azimuth = 0x4000;
  const int h = SND_voiceStartLayer(p);
  ASSERT_GE(h, 0);
  const float* g = g_snd.backEnds[h & 0xFF].speakerGains;
  EXPECT_FLOAT_EQ(g[0], 1.0f);
  EXPECT_FLOAT_EQ(g[1], 0.0f);
  // The mixer's targets follow the back-end gains at once, here and after the pan below, without a
  // mix in between.
  EXPECT_FLOAT_EQ(g_sndMixer->buses[h & 0xFF].target[0], 1.0f);
  EXPECT_FLOAT_EQ(g_sndMixer->buses[h & 0xFF].target[1], 0.0f);
  SND_voiceSetPan(h, 0xC000, 0);
  EXPECT_FLOAT_EQ(g_sndMixer->buses[h & 0xFF].target[0], 0.0f);
  EXPECT_FLOAT_EQ(g_sndMixer->buses[h & 0xFF].target[1], 1.0f);
}

TEST(SndSpeakerGains, GainTablesForOneTwoFourAndFivePlusLowFrequencyOutputs) {
  struct Row {
    int azimuth;
    float gains[6];
  };
  struct Layout {
    int main, lfe;
    Row rows[8];
  };
  // A full turn is 0x10000, so the rows are 45 degrees apart. Gains left out of a row are 0, so
  // unused outputs are checked as silent too. Between two speakers the power stays about constant:
  // 0.925 squared plus 0.380 squared is 1.0.
  const Layout layouts[] = {
      {1, 0, {{0x0000, {0.498f}}, {0x2000, {0.498f}}, {0x4000, {0.498f}}, {0x6000, {0.498f}},
              {0x8000, {0.498f}}, {0xA000, {0.498f}}, {0xC000, {0.498f}}, {0xE000, {0.498f}}}},
      {2, 0, {{0x0000, {0.710f, 0.710f}}, {0x2000, {0.925f, 0.380f}}, {0x4000, {1.0f, 0.0f}},
              {0x6000, {0.925f, 0.380f}}, {0x8000, {0.710f, 0.710f}}, {0xA000, {0.380f, 0.925f}},
              {0xC000, {0.0f, 1.0f}}, {0xE000, {0.380f, 0.925f}}}},
      {4, 0, {{0x0000, {0.710f, 0, 0, 0.710f}}, {0x2000, {1, 0, 0, 0}}, {0x4000, {0.710f, 0.710f, 0, 0}},
              {0x6000, {0, 1, 0, 0}}, {0x8000, {0, 0.710f, 0.710f, 0}}, {0xA000, {0, 0, 1, 0}},
              {0xC000, {0, 0, 0.710f, 0.710f}}, {0xE000, {0, 0, 0, 1}}}},
      {5, 1, {{0x0000, {1, 0, 0, 0, 0, 0}}, {0x2000, {0, 1, 0, 0, 0, 0}}, {0x4000, {0, 0.710f, 0.710f, 0, 0, 0}},
              {0x6000, {0, 0, 1, 0, 0, 0}}, {0x8000, {0, 0, 0.710f, 0.710f, 0, 0}}, {0xA000, {0, 0, 0, 1, 0, 0}},
              {0xC000, {0, 0, 0, 0.710f, 0.710f, 0}}, {0xE000, {0, 0, 0, 0, 1, 0}}}},
  };
  for (const Layout& l : layouts) {
    SndSettings s = sndtest::settings(22050, l.main);
    s.lowFrequency = static_cast<std::uint8_t>(l.lfe);
    sndtest::Core core(s);
    ASSERT_EQ(core.result(), 0);
    // The low-frequency output is counted with the others: 5 + 1 gives 6.
    EXPECT_EQ(g_snd.outputs, l.main + l.lfe);
    for (const Row& r : l.rows) {
      float g[6];
      SND_speakerGainsFor(1, 0, 0, r.azimuth, g);
      for (int j = 0; j < 6; ++j)
        EXPECT_NEAR(g[j], r.gains[j], 0.006f) << l.main << " outputs, azimuth " << r.azimuth << ", output " << j;
    }
    if (l.lfe) {
      // A six-channel sound: its last channel goes to the low-frequency output alone.
      float g[6];
      SND_speakerGainsFor(6, 5, 0, 0x1234, g);
      for (int j = 0; j < 5; ++j) EXPECT_EQ(g[j], 0.0f);
      EXPECT_FLOAT_EQ(g[5], 1.0f);
      // Channel 2 of a six-channel sound plays at its own angle, 0x2000, which the table above
      // puts wholly on output 1.
      SND_speakerGainsFor(6, 2, 0x2000, 0x7777, g);  // the azimuth does not move it
      EXPECT_NEAR(g[1], 1.0f, 0.006f);
    }
  }
}

TEST_F(SndVoices, HardwareVoicesNeverStartOnThisOutput) {
  SndLayerStart p = pcm(kLong);
  p.type = SND_TYPE_HARDWARE;  // asks for hardware only: no configured type fits
  EXPECT_EQ(SND_voiceStartLayer(p), -9);
  // A voice that carries a hardware type word is refused by the back-end with
  // -7, and its record stays as it was.
  const int h = play();
  const int idx = h & 0xFF;
  SndBackEnd before = g_snd.backEnds[idx];
  // Written by hand, since the layer start above refuses such a type before it reaches the
  // back-end.
  g_snd.voices[idx].type = SND_TYPE_HARDWARE | SND_TYPE_STATIC | SND_TYPE_POS3D;
  SndChannelData data{};
  EXPECT_EQ(SND_voiceStartBackEnd(idx, 100, 0, 0, 0xFFFF, 0, data, 5, 0), -7);
  EXPECT_EQ(std::memcmp(&before, &g_snd.backEnds[idx], sizeof before), 0);
  // Puts the software type back before the core goes on using this voice.
  g_snd.voices[idx].type = SND_TYPE_SOFTWARE | SND_TYPE_PAN2D;
  // A codec without a source unit is refused the same way, and the layer start gives up.
  SndLayerStart none = pcm(kLong);
  none.codec = 64;
  // The layer start reports -9 here too, not the back-end's -7.
  EXPECT_EQ(SND_voiceStartLayer(none), -9);
  // The static id table exists only when a configured type asks for static hardware voices.
  EXPECT_EQ(g_snd.staticSlots, nullptr);
  EXPECT_EQ(SND_hwStaticSlotAdd(7), -9);
  SndSettings s = sndtest::settings();
  s.voiceTypeCount = 2;
  s.voiceTypes[1] = 0x91;
  sndtest::Core withStatic(s);
  ASSERT_NE(g_snd.staticSlots, nullptr);
  // Slots are given out from 0 upwards, and the find returns the slot's index, or -1 for an id
  // that is not there.
  EXPECT_EQ(SND_hwStaticSlotAdd(7), 0);
  EXPECT_EQ(SND_hwStaticSlotAdd(9), 1);
  EXPECT_EQ(SND_hwStaticSlotFind(9), 1);
  SND_hwStaticSlotRemove(7);
  EXPECT_EQ(SND_hwStaticSlotFind(7), -1);
  EXPECT_EQ(SND_hwStaticLoad(8, 22050, 100, 0, 0, kLong.data(), nullptr), 0);  // no buffer to load into
}

TEST_F(SndVoices, TypeWordsNarrowToTheRequest) {
  // A request of 0 keeps the configured word. Otherwise the request picks among what is offered:
  // 0x93 asked for 0x02 drops the 0x01 and gives 0x92, while 0x92 asked for 0x01 gives 0, no
  // match. 0x91 fits one channel but not two.
  const struct {
    std::uint16_t configured, requested;
    int channels;
    std::uint16_t result;
  } cases[] = {
      {0x24, 0, 1, 0x24},    {0x24, 0x04, 2, 0x24}, {0x24, 0x10, 1, 0},    {0x24, 0x80, 1, 0},
      {0x91, 0, 1, 0x91},    {0x91, 0, 2, 0},       {0x92, 0x01, 1, 0},    {0x93, 0x02, 1, 0x92},
      {0xA4, 0x20, 1, 0x24}, {0x24, 0x24, 1, 0x24}, {0x0C, 0x08, 1, 0x08},
  };
  for (auto c : cases)
    EXPECT_EQ(SND_voiceTypeAccept(c.configured, c.requested, c.channels), c.result)
        << std::hex << c.configured << " " << c.requested;
}

}  // namespace
