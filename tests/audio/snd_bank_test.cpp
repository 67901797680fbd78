// Sample banks made by the sound-data writer, registered and played on the
// in-memory mixer: layer choice by key and velocity, layer groups, failures
// that leave no voice behind, the random spreads, and banks whose offsets
// point outside them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <list>
#include <vector>

#include "audio/snd_bank.h"
#include "audio/snd_voice.h"
#include "snd_fixture.h"
#include "tools/fileutil.h"
#include "tools/snd_writer.h"

namespace {

using tools::SndPatchSource;
using tools::SndSoundSource;
using tools::sndInt;

// The values climb from -10000 by step and wrap before 10000, so they fit 16 bits. With step 7,
// sample 2857 is 9999 and sample 2858 is back at -9994.
std::vector<std::int16_t> ramp(int n, int step = 7) {
  std::vector<std::int16_t> s(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) s[i] = static_cast<std::int16_t>((i * step) % 20000 - 10000);
  return s;
}

// Each field is one tagged record of the patch. Codec 8 is 16-bit PCM, and the single channel
// makes the layer mono until a test pushes a second one.
SndPatchSource layer(int samples, std::vector<tools::SndRecord> fields, int codec = 8) {
  SndPatchSource p;
  p.codec = codec;
  p.rate = 22050;
  p.fields = std::move(fields);
  p.channels = {ramp(samples)};
  return p;
}

// The outer list holds the sounds, each inner list the layers of one sound. A writer error fails
// the test but does not stop it, so the bytes come back as far as they got.
std::vector<std::uint8_t> bank(const std::vector<SndSoundSource>& sounds) {
  std::vector<std::uint8_t> b;
  std::string error;
  EXPECT_TRUE(tools::writeSndBank(sounds, &b, &error)) << error;
  return b;
}

// The byte offset of the value of the first record (tag, length) of the
// sound at or after `from`.
std::size_t findRecord(const std::vector<std::uint8_t>& b, std::size_t from, int tag, int length) {
  // The scan goes byte by byte and does not parse records, so any equal pair of bytes matches.
  // Callers therefore begin at the start of the sound they mean and pick a tag and length that
  // come up there first.
  for (std::size_t i = from; i + 2 <= b.size(); ++i)
    if (b[i] == tag && b[i + 1] == length) return i + 2;
  ADD_FAILURE() << "no record " << tag;
  return 0;
}

// The top byte is widened before its shift because a plain int would run into the sign bit for
// values from 0x80 up. Nothing checks that four bytes remain at the offset.
std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

void set32le(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) b[at + k] = static_cast<std::uint8_t>(v >> (8 * k));
}

// The offset table begins at byte 20 with four little-endian bytes per sound, and each entry
// counts from its own position. Sound 1 has its entry at byte 24, so a stored value of 100 places
// it at byte 124.
std::size_t soundStart(const std::vector<std::uint8_t>& b, int sound) {
  const std::size_t entry = 20 + 4 * static_cast<std::size_t>(sound);
  return entry + le32(b, entry);
}

// Every started layer counts, not every handle: a sound with two overlapping layers gives 2
// although the caller holds one handle.
int playingMasters() {
  int n = 0;
  for (int i = 0; i < g_snd.voiceCount; ++i) n += g_snd.voices[i].state == 1 && g_snd.voices[i].handle >= 0;
  return n;
}

// The defaults are filled in first and then overridden; the other order would lose the key and
// velocity. Both are cut to 8 bits.
SND_PLAYPARAMS params(int key = 60, int velocity = 127) {
  SND_PLAYPARAMS p;
  SND_playParamsDefault(&p);
  p.key = static_cast<std::uint8_t>(key);
  p.velocity = static_cast<std::uint8_t>(velocity);
  return p;
}

// Members are destroyed in reverse order of declaration, so the core goes before the bank bytes it
// still points at. The derived fixtures pass other settings up to the constructor. A fatal
// assertion cannot be used in a constructor, so the start result is checked in SetUp.
class SndBanks : public ::testing::Test {
 protected:
  explicit SndBanks(const SndSettings& s = sndtest::settings()) : core_(s) {}
  void SetUp() override { ASSERT_EQ(core_.result(), 0); }
  // Registers a copy that lives as long as the library.
  int reg(const std::vector<std::uint8_t>& b) {
    // The bank is registered from the stored copy, not from the argument, which may be a
    // temporary. A list leaves its earlier elements in place as more banks are added.
    banks_.push_back(b);
    int index = -1;
    EXPECT_EQ(SND_bankRegister(&index, banks_.back().data()), 8);
    return index;
  }
  std::list<std::vector<std::uint8_t>> banks_;  // outlives the core, which unregisters them
  sndtest::Core core_;
};

// Records 1 and 2 bound the velocity and both ends are inclusive: 63 still belongs to the first
// layer and 64 already to the second. The tune in record 16 shows up as pitchCents and so names
// the layer that started.
TEST_F(SndBanks, VelocityLayersStartExactlyOneLayer) {
  std::vector<std::uint8_t> b = bank({{layer(2000, {sndInt(1, 0), sndInt(2, 63), sndInt(16, 0)}),
                                       layer(2000, {sndInt(1, 64), sndInt(2, 127), sndInt(16, 300)})}});
  const int index = reg(b);
  struct Case {
    int velocity;
    int tune;  // tells the layers apart
  };
  for (const Case c : {Case{0, 0}, Case{63, 0}, Case{64, 300}, Case{127, 300}}) {
    SND_PLAYPARAMS p = params(60, c.velocity);
    const int h = SND_bankPlay(index, 0, &p);
    ASSERT_GE(h, 0) << c.velocity;
    EXPECT_EQ(playingMasters(), 1) << c.velocity;
    EXPECT_EQ(g_snd.voices[h & 0xFF].pitchCents, c.tune) << c.velocity;
    EXPECT_EQ(g_snd.voices[h & 0xFF].groupId, 0) << "a single layer is no group";
    // The next case counts all playing voices, so this one has to be gone by then: it is stopped
    // and a short stretch is mixed before the loop goes round.
    SND_voiceStop(h);
    sndtest::mix(64);
  }
}

// The short layer comes last so that the voice behind the handle ends first. 1024 frames outlast
// its 300 samples but not the other's 4000, which leaves the group alive without its leader.
TEST_F(SndBanks, OverlappingLayersShareOneHandleUntilBothEndAndStopTogether) {
  // The last layer started (the leader) is the short one.
  std::vector<std::uint8_t> b = bank({{layer(4000, {}), layer(300, {})}});
  const int index = reg(b);
  SND_PLAYPARAMS p = params();
  const int h = SND_bankPlay(index, 0, &p);
  ASSERT_GE(h, 0);
  EXPECT_EQ(playingMasters(), 2);
  const std::uint8_t group = g_snd.voices[h & 0xFF].groupId;
  EXPECT_NE(group, 0);
  EXPECT_EQ(g_snd.voices[h & 0xFF].groupLeader, 1);
  sndtest::mix(1024);  // the leader's sound has ended, the other plays on
  EXPECT_EQ(playingMasters(), 1);
  EXPECT_EQ(SND_voiceFinished(h), 0) << "the handle lives while a layer plays";
  // The handle's own voice is already over here, so the stop has to reach the remaining layer
  // through the group.
  EXPECT_GE(SND_voiceStop(h), 0);
  sndtest::mix(256);
  EXPECT_EQ(playingMasters(), 0);
  EXPECT_EQ(SND_voiceFinished(h), 1);

  // Played out: the handle ends with the last layer.
  const int again = SND_bankPlay(index, 0, &p);
  ASSERT_GE(again, 0);
  sndtest::mix(4096 + 256);
  EXPECT_EQ(SND_voiceFinished(again), 1);
}

// Record 7 is the root key. Each key away from it is 100 cents, so 72 against 60 gives 1200, and
// an octave doubles the final pitch exactly.
TEST_F(SndBanks, KeyTransposesFromTheRootKey) {
  std::vector<std::uint8_t> b = bank({{layer(2000, {sndInt(7, 60)})}});
  const int index = reg(b);
  SND_PLAYPARAMS root = params(60), octave = params(72);
  const int h0 = SND_bankPlay(index, 0, &root);
  const int h1 = SND_bankPlay(index, 0, &octave);
  ASSERT_GE(h0, 0);
  ASSERT_GE(h1, 0);
  EXPECT_EQ(g_snd.voices[h1 & 0xFF].pitchCents, 1200);
  EXPECT_EQ(g_snd.voices[h1 & 0xFF].finalPitch, 2 * g_snd.voices[h0 & 0xFF].finalPitch);
}

// A root key far from any played key (a damaged or hostile bank) clamps the
// transposition instead of overflowing it.
TEST_F(SndBanks, AFarRootKeyClampsTheTransposition) {
  // The distance in cents, about 100 times 2000000000, does not fit 32 bits. The result must stop
  // at the 16-bit limits instead: a root far above the key gives -32768, one far below it 32767.
  for (const auto& [rootKey, cents] : {std::pair{2000000000, -32768}, std::pair{-2000000000, 32767}}) {
    SCOPED_TRACE(rootKey);
    std::vector<std::uint8_t> b = bank({{layer(2000, {sndInt(7, rootKey)})}});
    const int index = reg(b);
    SND_PLAYPARAMS played = params(60);
    const int h = SND_bankPlay(index, 0, &played);
    ASSERT_GE(h, 0);
    EXPECT_EQ(g_snd.voices[h & 0xFF].pitchCents, cents);
    SND_bankUnregister(index);
  }
}

// Nothing is mixed between play and unregister, so the voice cannot have run out by itself; only
// the unregistering can have finished it. Afterwards the slot answers -8 like an index outside the
// table, and bankSlots is the first such index.
TEST_F(SndBanks, UnregisteringStopsTheBanksVoicesAndFreesTheSlot) {
  EXPECT_EQ(SND_bankUnregister(-1), 0) << "with no bank registered";
  std::vector<std::uint8_t> b = bank({{layer(20000, {})}});
  const int index = reg(b);
  EXPECT_EQ(SND_bankSize(index), static_cast<int>(b.size()));
  SND_PLAYPARAMS p = params();
  const int h = SND_bankPlay(index, 0, &p);
  ASSERT_GE(h, 0);
  EXPECT_EQ(SND_bankUnregister(index), 0);
  EXPECT_EQ(SND_voiceFinished(h), 1);
  EXPECT_EQ(SND_bankPlay(index, 0, &p), -8);
  EXPECT_EQ(SND_bankUnregister(index), -8);
  EXPECT_EQ(SND_bankUnregister(g_snd.settings.bankSlots), -8);
  EXPECT_EQ(SND_bankPlay(-2, 0, &p), -8);
}

// Registering into a full table answers -9, unlike the -8 for a bad index. The target of the move
// is a zeroed buffer of the same size that the test never fills, so the move itself has to bring
// the bytes over.
TEST_F(SndBanks, AFullTableRefusesAndAMovedBankPlaysFromItsNewPlace) {
  std::vector<std::uint8_t> b = bank({{layer(500, {})}});
  std::vector<int> slots;
  for (int i = 0; i < g_snd.settings.bankSlots; ++i) slots.push_back(reg(b));
  int index = -1;
  EXPECT_EQ(SND_bankRegister(&index, b.data()), -9);
  banks_.push_back(std::vector<std::uint8_t>(b.size()));
  EXPECT_EQ(SND_bankMove(banks_.back().data(), slots[3]), 0);
  // Banks were stored in the order they were registered and the new buffer was added at the end,
  // so list element 3 is still the old copy behind slots[3].
  auto old = std::next(banks_.begin(), 3);
  std::fill(old->begin(), old->end(), 0xFF);  // the old copy is gone
  SND_PLAYPARAMS p = params();
  EXPECT_GE(SND_bankPlay(slots[3], 0, &p), 0);
  EXPECT_EQ(SND_bankUnregister(-1), 0);
}

// Reseeding replays the generator, so the test can draw the same numbers itself and compare. That
// holds only while the library draws in this exact order; one extra or swapped draw shifts all
// later values.
TEST_F(SndBanks, SpreadsComeFromTheLibraryGeneratorInPlayOrder) {
  std::vector<std::uint8_t> b = bank({{layer(2000, {sndInt(36, 100), sndInt(13, 20), sndInt(17, 50)}),
                                       layer(2000, {sndInt(12, 30), sndInt(13, 40), sndInt(17, 10)})}});
  const int index = reg(b);
  for (std::int32_t seed : {1, 77, 123456}) {
    SND_randomSeed(seed);
    SND_PLAYPARAMS p = params();
    const int h = SND_bankPlay(index, 0, &p);
    ASSERT_GE(h, 0);
    std::vector<const SndVoice*> layers;
    // The layers are gathered by voice index, which the checks below take as the order in which
    // they were started.
    for (int i = 0; i < g_snd.voiceCount; ++i)
      if (g_snd.voices[i].state == 1 && g_snd.voices[i].handle >= 0) layers.push_back(&g_snd.voices[i]);
    ASSERT_EQ(layers.size(), 2u);
    // The shared offset first, then per layer its pan and its own pitch spread.
    SND_randomSeed(seed);
    // Record 36 stands only in the first layer, yet its one draw is added to the pitch of both.
    // Each layer's own spread from record 17 comes on top.
    const int shared = SND_randomSpread(100);
    // The first layer has no record 12 and so pans around the centre, 64. Clamping keeps the index
    // inside the pan table: around 30, a draw of -35 would give -5 and is held at 0.
    const int pan0 = std::clamp(64 + SND_randomSpread(20), 0, 127);
    const int pitch0 = shared + SND_randomSpread(50);
    const int pan1 = std::clamp(30 + SND_randomSpread(40), 0, 127);
    const int pitch1 = shared + SND_randomSpread(10);
    EXPECT_EQ(layers[0]->panOffset, SND_PAN_TABLE[pan0]) << seed;
    EXPECT_EQ(layers[0]->pitchCents, pitch0) << seed;
    EXPECT_EQ(layers[1]->panOffset, SND_PAN_TABLE[pan1]) << seed;
    EXPECT_EQ(layers[1]->pitchCents, pitch1) << seed;
    SND_voiceStop(h);
    sndtest::mix(64);
  }
}

// Only sound 1 is spoiled in each case. Its neighbours must still play, which shows that bad
// offsets are judged per sound and do not condemn the whole bank at registration.
TEST_F(SndBanks, ASoundPointingOutsideItsBankAnswersMinus8AndTheOthersPlay) {
  const std::vector<SndSoundSource> sounds = {{layer(400, {})}, {layer(400, {sndInt(7, 60)})}, {layer(400, {})}};
  struct Case {
    const char* what;
    void (*spoil)(std::vector<std::uint8_t>& b);
  };
  const Case cases[] = {
      {"table entry past the end",
       [](std::vector<std::uint8_t>& b) { set32le(b, 24, static_cast<std::uint32_t>(b.size())); }},
      {"sample data past the end",
       [](std::vector<std::uint8_t>& b) {
         // Record values have their high byte first, unlike the table. Putting 0x7F into the first
         // of four bytes makes the offset at least 0x7F000000, far past the end.
         const std::size_t at = findRecord(b, soundStart(b, 1), 136, 4);
         b[at] = 0x7F;
       }},
      {"more samples than the bank holds",
       [](std::vector<std::uint8_t>& b) {
         // 400 is stored as 0x01 0x90. Replacing the first byte gives 0x7F90, which is 32656.
         const std::size_t at = findRecord(b, soundStart(b, 1), 133, 2);
         b[at] = 0x7F;  // 400 becomes 32656
       }},
      {"a record running past the bank",
       [](std::vector<std::uint8_t>& b) {
         // Sound 1 is the only one given a record 7, so that this case has a one-byte record to
         // find. The 0xFF takes the place of its length, and the next four bytes are then read as
         // a length of at least 0x7F000000.
         const std::size_t at = findRecord(b, soundStart(b, 1), 7, 1);
         b[at - 1] = 0xFF;  // a four-byte length follows
         b[at] = 0x7F;
       }},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> b = bank(sounds);
    c.spoil(b);
    const int index = reg(b);
    SND_PLAYPARAMS p = params();
    EXPECT_EQ(SND_bankPlay(index, 1, &p), -8) << c.what;
    EXPECT_EQ(playingMasters(), 0) << c.what;
    EXPECT_GE(SND_bankPlay(index, 0, &p), 0) << c.what;
    EXPECT_GE(SND_bankPlay(index, 2, &p), 0) << c.what;
    EXPECT_EQ(SND_bankPlay(index, 3, &p), -8) << c.what << ": past the sound count";
    EXPECT_EQ(SND_bankUnregister(index), 0);
  }
  // An empty table entry.
  std::vector<std::uint8_t> b = bank({{layer(400, {})}, {}});
  const int index = reg(b);
  SND_PLAYPARAMS p = params();
  EXPECT_EQ(SND_bankPlay(index, 1, &p), -8);
}

TEST_F(SndBanks, ALayerOfACodecWithoutASourceIsSkipped) {
  std::vector<std::uint8_t> b = bank({{layer(400, {}), layer(400, {sndInt(16, 500)})}, {layer(400, {})}});
  // The search stops at the first match, so only the first layer of sound 0 changes codec. Its
  // second layer still plays and is known by its tune of 500, while sound 1 loses its only layer
  // and answers -7.
  b[findRecord(b, soundStart(b, 0), 160, 1)] = 16;
  b[findRecord(b, soundStart(b, 1), 160, 1)] = 64;
  const int index = reg(b);
  SND_PLAYPARAMS p = params();
  const int h = SND_bankPlay(index, 0, &p);
  ASSERT_GE(h, 0);
  EXPECT_EQ(playingMasters(), 1);
  EXPECT_EQ(g_snd.voices[h & 0xFF].pitchCents, 500);
  EXPECT_EQ(SND_bankPlay(index, 1, &p), -7);
}

// The handler lambda captures nothing, so it needs a global to leave the kinds in.
std::vector<int> g_eventKinds;

TEST_F(SndBanks, EventRecordsAreOfferedAtRegistrationPlayAndUnregistration) {
  // The handler has to be set before the bank is registered, or kind 0 would be missed. The filter
  // on length and letters keeps other records out of the list.
  SND_bankSetEventHandler([](int kind, const std::uint8_t* record, std::uint32_t length) {
    if (length == 3 && record[0] == 'e' && record[2] == 't') g_eventKinds.push_back(kind);
  });
  const int index = reg(bank({{layer(500, {{20, {'e', 'v', 't'}}})}}));
  SND_PLAYPARAMS p = params();
  ASSERT_GE(SND_bankPlay(index, 0, &p), 0);
  EXPECT_EQ(SND_bankUnregister(index), 0);
  SND_bankSetEventHandler(nullptr);
  EXPECT_EQ(g_eventKinds, (std::vector<int>{0, 1, 2}));
}

// The loop keeps the sample from running out, so only an envelope could end the voice. The level
// carries 16 fraction bits, which the shift drops before the comparison with 127.
TEST_F(SndBanks, APatchWithoutAnEnvelopeHoldsFullLevelForever) {
  SndPatchSource looped = layer(2000, {});
  looped.loopStart = 100;
  looped.loopEnd = 1999;
  const int index = reg(bank({{looped}}));
  SND_PLAYPARAMS p = params();
  const int h = SND_bankPlay(index, 0, &p);
  ASSERT_GE(h, 0);
  for (int t = 0; t < 5000; ++t) SND_controlTick();
  EXPECT_EQ(SND_voiceFinished(h), 0);
  EXPECT_EQ(g_snd.voices[h & 0xFF].envelopeLevel >> 16, 127);
}

// Angles are signed 16-bit values, so 0xC000 is -16384. With four outputs the channels start at
// -0x2000 and 0x2000 and the patch's offsets of 0x1000 and -0x1000 bring them to -0x1000 and
// 0x1000. With two outputs they stay at -0x4000 and 0x4000.
struct AngleCase {
  int outputs;
  std::int16_t left, right;  // the channels' angles
};

class SndBankAngles : public ::testing::TestWithParam<AngleCase> {};

TEST_P(SndBankAngles, AStereoPatchTakesItsAngleOffsetsExceptOnAStereoOutput) {
  const AngleCase c = GetParam();
  // The bytes are declared before the core so that they are destroyed after it.
  std::list<std::vector<std::uint8_t>> keep;
  sndtest::Core core(sndtest::settings(22050, c.outputs, 8));
  ASSERT_EQ(core.result(), 0);
  SndPatchSource stereo = layer(2000, {sndInt(156, 0x1000), sndInt(157, -0x1000)});
  stereo.channels.push_back(ramp(2000, 3));
  keep.push_back(bank({{stereo}}));
  int index = -1;
  ASSERT_EQ(SND_bankRegister(&index, keep.back().data()), 8);
  SND_PLAYPARAMS p = params();
  const int h = SND_bankPlay(index, 0, &p);
  ASSERT_GE(h, 0);
  EXPECT_EQ(g_snd.voices[h & 0xFF].channelAngles[0], c.left);
  EXPECT_EQ(g_snd.voices[h & 0xFF].channelAngles[1], c.right);
  SND_coreStop();
}

INSTANTIATE_TEST_SUITE_P(Outputs, SndBankAngles,
                         ::testing::Values(AngleCase{2, static_cast<std::int16_t>(0xC000), 0x4000},
                                           AngleCase{4, static_cast<std::int16_t>(0xE000 + 0x1000), 0x2000 - 0x1000}));

class SndBankOneVoice : public SndBanks {
 protected:
  SndBankOneVoice() : SndBanks(sndtest::settings(22050, 2, 1)) {}
};

// The only voice goes to the first layer, and the second may not steal it at priority 101. The
// play then fails as a whole with -9, and the layer already started must not keep sounding without
// a handle.
TEST_F(SndBankOneVoice, ASecondLayerWithoutAVoiceFailsThePlayAndStopsTheFirst) {
  // Priorities above 100 are never stolen.
  std::vector<std::uint8_t> b = bank({{layer(2000, {sndInt(6, 101)}), layer(2000, {sndInt(6, 101)})}});
  const int index = reg(b);
  SND_PLAYPARAMS p = params();
  EXPECT_EQ(SND_bankPlay(index, 0, &p), -9);
  EXPECT_EQ(playingMasters(), 0);
}

class SndBankMono : public SndBanks {
 protected:
  SndBankMono() : SndBanks(sndtest::settings(22050, 1, 8)) {}
};

// A voice-like test signal: a buzz of harmonics under a slow vowel-like swell.
std::vector<std::int16_t> voiceLike(int n, int rate) {
  std::vector<std::int16_t> s(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / rate;
    const double f0 = 120.0 + 30.0 * std::sin(2 * M_PI * 3 * t);
    double v = 0;
    for (int k = 1; k <= 12; ++k) v += std::sin(2 * M_PI * f0 * k * t + k) / k * (k == 5 || k == 6 ? 3.0 : 1.0);
    s[i] = static_cast<std::int16_t>(std::lround(2500.0 * v * (0.6 + 0.4 * std::sin(2 * M_PI * 2 * t))));
  }
  return s;
}

// Codec 10 is lossy, so the output is held against the bank's own decode and not against the
// signal that went in. The key ranges 0 to 60 and 61 to 127 do not overlap, which leaves one voice
// to compare.
TEST_F(SndBankMono, AWrittenBankPlaysItsDecodedSoundAtPitch4096) {
  SndPatchSource speech;
  speech.codec = 10;
  speech.channels = {voiceLike(3000, 22050)};
  speech.fields = {sndInt(3, 0), sndInt(4, 60)};
  SndPatchSource other = layer(3000, {sndInt(3, 61), sndInt(4, 127)});
  std::vector<std::uint8_t> b = bank({{speech, other}});
  const int index = reg(b);
  int rate = 0;
  std::vector<std::vector<std::int16_t>> decoded;
  std::string error;
  ASSERT_TRUE(tools::decodeSndBankSound(b, 0, &rate, &decoded, &error)) << error;
  ASSERT_EQ(decoded[0].size(), 3000u);
  SND_PLAYPARAMS p = params(60);
  const int h = SND_bankPlay(index, 0, &p);
  ASSERT_GE(h, 0);
  EXPECT_EQ(playingMasters(), 1) << "key 60 starts only the first layer";
  EXPECT_EQ(g_snd.voices[h & 0xFF].codec, 10);
  std::vector<std::int16_t> out = sndtest::mix(3000);
  // One output at full volume: the decoded samples, up to the gain of the centre.
  double num = 0, den = 0;
  for (int i = 0; i < 3000; ++i) {
    num += static_cast<double>(out[i]) * decoded[0][i];
    den += static_cast<double>(decoded[0][i]) * decoded[0][i];
  }
  // This is the least-squares gain between output and reference. The lower bound on it matters: a
  // silent output would give gain 0 and then pass every comparison below.
  const double gain = num / den;
  EXPECT_GT(gain, 0.3);
  for (int i = 0; i < 3000; ++i) ASSERT_NEAR(out[i], gain * decoded[0][i], 1.5) << "frame " << i;
}

}  // namespace

namespace {

// The shipped sample bank, as the build writes it.
class SndShippedBank : public SndBanks {
 protected:
  SndShippedBank() : SndBanks(sndtest::settings(22050, 1, 8)) {}
  std::vector<std::uint8_t> load() {
    std::vector<std::uint8_t> b;
    std::string error;
    EXPECT_TRUE(tools::readFile(std::string(KOVA_GAME_DIR) + "/data/audio/sfx.bnk", &b, &error)) << error;
    return b;
  }
};

// The mixed second covers the 0.6 s whistle, about 13230 frames, so frames from 14000 on must be
// exactly zero.
TEST_F(SndShippedBank, TheWhistleSoundsAtItsPitchAndKicksPickTheirLayerByVelocity) {
  const int index = reg(load());
  SND_PLAYPARAMS p = params();
  const int whistle = SND_bankPlay(index, 0, &p);
  ASSERT_GE(whistle, 0);
  EXPECT_EQ(g_snd.voices[whistle & 0xFF].priority, 101);
  std::vector<std::int16_t> out = sndtest::mix(22050);
  EXPECT_EQ(SND_voiceFinished(whistle), 1) << "0.6 s and over";
  // Loud for 0.6 s, its crossings those of 2.8 kHz (within the pitch spread and the trill).
  int crossings = 0, peak = 0;
  // Frames 2205 to 11025 are 0.4 s from the middle of the sound, clear of its start and end. A
  // tone crosses zero twice per period, so 2240 crossings give 2240 / 2 / 0.4 = 2800 Hz.
  for (int i = 2205; i < 11025; ++i) {
    crossings += (out[i - 1] < 0) != (out[i] < 0);
    peak = std::max(peak, std::abs(static_cast<int>(out[i])));
  }
  EXPECT_GT(peak, 3000);
  const double hz = crossings / 2.0 / 0.4;
  EXPECT_NEAR(hz, 2800.0, 150.0);
  for (int i = 14000; i < 22050; ++i) ASSERT_EQ(out[i], 0) << "silence after the whistle, frame " << i;
  std::vector<std::uint8_t> wav;
  tools::writeWav(22050, {out}, &wav);
  std::string error;
  EXPECT_TRUE(tools::writeFile("shipped_whistle.wav", wav, &error)) << error;  // beside the test, to listen to

  struct Case {
    int velocity;
    int tune;
    int spread;
  };
  // The allowed ranges, -350 to -250 and -80 to 80 cents, do not meet, so the pitch alone proves
  // which layer was picked.
  for (const Case c : {Case{30, -300, 50}, Case{100, 0, 80}}) {
    p = params(60, c.velocity);
    const int kick = SND_bankPlay(index, 1, &p);
    ASSERT_GE(kick, 0);
    EXPECT_EQ(playingMasters(), 1);
    EXPECT_NEAR(g_snd.voices[kick & 0xFF].pitchCents, c.tune, c.spread) << c.velocity;
    sndtest::mix(8000);
    EXPECT_EQ(SND_voiceFinished(kick), 1);
  }
}

}  // namespace
