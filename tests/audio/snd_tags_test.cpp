// Tagged records, patches and stream headers built byte by byte; every
// buffer is exactly as long as its bytes, so a read past them is caught.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "audio/snd_tags.h"
#include "snd_fixture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A record with a value of `size` big-endian bytes.
void rec(Bytes& b, int tag, std::int64_t value, int size = 1) {
  // The value goes out high byte first: -300 in 2 bytes is 0xFE 0xD4. Bytes above the eighth are
  // written as 0, because shifting a 64-bit value by 64 or more is undefined.
  b.push_back(static_cast<std::uint8_t>(tag));
  b.push_back(static_cast<std::uint8_t>(size));
  for (int i = size - 1; i >= 0; --i) b.push_back(i < 8 ? static_cast<std::uint8_t>(value >> (8 * i)) : 0);
}

// The length is a single byte and 0xFF announces a long length, so a value here may have at most
// 254 bytes.
void blob(Bytes& b, int tag, const Bytes& value) {
  b.push_back(static_cast<std::uint8_t>(tag));
  b.push_back(static_cast<std::uint8_t>(value.size()));
  b.insert(b.end(), value.begin(), value.end());
}

TEST(SndTags, TheReaderTakesLongLengthsSignedValuesFillerAndBareTags) {
  Bytes b = {0xFC, 0xFC, 16, 3, 0xFF, 0xFF, 0xFE,   // -2 after filler
             20, 0xFF, 0, 0, 0, 6, 1, 2, 3, 4, 5, 6,  // a 6-byte value behind a long length
             0xFD, 0xFC, 0xFE, 0xFF};
  SndTagReader r;
  SND_tagReaderInit(&r, b.data(), static_cast<std::uint32_t>(b.size()));
  ASSERT_TRUE(SND_readTag(&r));
  EXPECT_EQ(r.tag, 16);
  // The three bytes 0xFF 0xFF 0xFE are sign-extended from 24 bits.
  EXPECT_EQ(r.value, -2);
  ASSERT_TRUE(SND_readTag(&r));
  EXPECT_EQ(r.tag, 20);
  EXPECT_EQ(r.length, 6u);
  // Filler takes bytes 0 and 1, the first record 2 to 6, then tag, 0xFF and the four length bytes
  // 7 to 12, so the value starts at 13.
  EXPECT_EQ(r.data, b.data() + 13);
  EXPECT_EQ(r.value, -2);  // a long value leaves the integer as it was
  // 0xFD and 0xFE are tags with no length byte: the reader hands them out and goes on to the next
  // byte, passing over the filler between them.
  ASSERT_TRUE(SND_readTag(&r));
  EXPECT_EQ(r.tag, 0xFD);
  ASSERT_TRUE(SND_readTag(&r));
  EXPECT_EQ(r.tag, 0xFE);
  // A false return means either the end tag or a broken record; the bad flag tells them apart.
  EXPECT_FALSE(SND_readTag(&r));
  EXPECT_FALSE(r.bad);
}

TEST(SndTags, ARecordRunningPastItsBytesIsRefused) {
  const std::vector<Bytes> cases = {
      {},                               // no end tag
      {7, 1, 60},                       // records end without 0xFF
      {7},                              // no length byte
      {20, 0xFF, 0, 0, 0},              // long length cut
      {20, 0xFF, 0xFF, 0xFF, 0xFF, 0xF0, 1, 2},  // long length far past the bytes
      {18, 5, 1, 2, 3},                 // value cut
  };
  for (const Bytes& c : cases) {
    Bytes copy = c;  // its own allocation, exactly this long
    SndTagReader r;
    SND_tagReaderInit(&r, copy.data(), static_cast<std::uint32_t>(copy.size()));
    // Records before the break still read well: {7, 1, 60} gives one good tag and fails on the
    // second read, where the end tag should be.
    while (SND_readTag(&r)) {
    }
    EXPECT_TRUE(r.bad) << "case of " << c.size() << " bytes";
    SndPatch p;
    // The loop has used up the reader, so it is set back to the first byte before the patch parser
    // gets the same bytes.
    SND_tagReaderInit(&r, copy.data(), static_cast<std::uint32_t>(copy.size()));
    EXPECT_FALSE(SND_parsePatch(&r, &p));
    EXPECT_TRUE(r.bad);
  }
}

TEST(SndTags, AnEmptyPatchHoldsEveryDefault) {
  Bytes b = {0xFF};
  SndTagReader r;
  SND_tagReaderInit(&r, b.data(), 1);
  SndPatch p;
  // False says that no further patch follows, not that this one failed: the patch is filled with
  // defaults all the same.
  EXPECT_FALSE(SND_parsePatch(&r, &p));
  EXPECT_FALSE(r.bad);
  // Both values are widened to 64 bits so that one loop can compare fields of different types and
  // name the one that differs.
  struct Field {
    const char* name;
    std::int64_t got, want;
  } fields[] = {
      {"velocity low", p.velocityLow, 0},   {"velocity high", p.velocityHigh, 127},
      {"key low", p.keyLow, 0},             {"key high", p.keyHigh, 127},
      {"priority", p.priority, 0},          {"root key", p.rootKey, 60},
      {"envelope byte", p.envelopeByte, -1}, {"segments", p.envelopeCount, 1},
      {"bend range", p.bendRange, 0},       {"pan", p.pan, 64},
      {"pan spread", p.panSpread, 0},       {"volume", p.volume, 127},
      {"volume spread", p.volumeSpread, 0}, {"tune", p.tune, 0},
      {"pitch spread", p.pitchSpread, 0},   {"send", p.send, 0},
      {"events", p.eventCount, 0},          {"initial level", p.initialLevel, 127},
      {"volume mod length", p.volumeModLength, 0}, {"volume mod start", p.volumeModStart, 0},
      {"pitch mod length", p.pitchModLength, 0},   {"pitch mod depth", p.pitchModDepth, 0},
      {"pitch mod random", p.pitchModRandomStart, 0}, {"shared spread", p.sharedPitchSpread, 0},
      {"tag 37", p.unused37, 1},            {"variant", p.variant, 0},
      {"channels", p.channels, 1},          {"rate", p.rate, 22050},
      {"count", p.count, 0},                {"loop start", p.loopStart, -1},
      {"loop end", p.loopEnd, -1},          {"voice type", p.voiceType, 0},
      {"codec", p.codec, 10},
  };
  for (const Field& f : fields) EXPECT_EQ(f.got, f.want) << f.name;
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(p.dataOffset[i], 0);
    EXPECT_EQ(p.loopOffset[i], 0);
    EXPECT_EQ(p.angleOffset[i], 0);
    EXPECT_EQ(p.pitchShift[i].bytes, nullptr);
  }
  EXPECT_EQ(p.volumeCurve, nullptr);
  EXPECT_EQ(p.bendCurve, nullptr);
  // Without tag 25 the patch holds level 127 for ever.
  std::int32_t ticks, level;
  // The default segment count is 1 although no envelope bytes exist, so asking for segment 0 must
  // work and gives the longest 32-bit tick count.
  SND_patchEnvelopeSegment(p, 0, &ticks, &level);
  EXPECT_EQ(ticks, 0x7FFFFFFF);
  EXPECT_EQ(level, 127);
}

TEST(SndTags, PatchesFollowEachOtherAndEveryTagLandsInItsField) {
  Bytes b;
  rec(b, 1, 64);
  rec(b, 2, 127);
  rec(b, 7, 72);
  rec(b, 16, -300, 2);
  rec(b, 132, 0, 2);     // a rate of 0 counts as absent
  rec(b, 130, 2);
  rec(b, 136, 0x1000, 4);
  rec(b, 137, 0x2000, 4);
  rec(b, 42, 99, 2);
  rec(b, 167, 0x4000, 2);
  rec(b, 164, 0, 6);
  // A segment takes 8 bytes, so the 16 bytes of tag 25 hold two and the count of three is cut to
  // 2.
  rec(b, 9, 3);          // three segments asked, two given
  rec(b, 25, 0, 16);
  rec(b, 60, 5);         // skipped
  rec(b, 200, 5);        // skipped
  for (int e = 0; e < 5; ++e) rec(b, 20, e, 6);  // a fifth event is dropped
  blob(b, 18, Bytes(127, 1));  // a curve too short for its 128 bytes
  blob(b, 23, Bytes(128, 2));
  // 0xFE closes a patch that another one follows; 0xFF closes the last.
  b.push_back(0xFE);
  // Kept as an offset, not a pointer, because the records appended next may move the vector's
  // memory.
  std::size_t second = b.size();
  rec(b, 1, 0);
  rec(b, 2, 63);
  rec(b, 132, 11025, 2);
  b.push_back(0xFF);

  SndTagReader r;
  SND_tagReaderInit(&r, b.data(), static_cast<std::uint32_t>(b.size()));
  SndPatch p;
  ASSERT_TRUE(SND_parsePatch(&r, &p));
  EXPECT_EQ(p.start, b.data());
  EXPECT_EQ(p.velocityLow, 64);
  EXPECT_EQ(p.rootKey, 72);
  EXPECT_EQ(p.tune, -300);
  EXPECT_EQ(p.rate, 22050);
  EXPECT_EQ(p.channels, 2);
  EXPECT_EQ(p.dataOffset[0], 0x1000);
  EXPECT_EQ(p.dataOffset[1], 0x2000);
  EXPECT_EQ(p.loopOffset[5], 99);
  EXPECT_EQ(p.angleOffset[5], 0x4000);
  EXPECT_EQ(p.pitchShift[4].size, 6u);
  EXPECT_EQ(p.envelopeCount, 2);
  EXPECT_EQ(p.eventCount, 4);
  EXPECT_EQ(p.volumeCurve, nullptr);
  ASSERT_NE(p.bendCurve, nullptr);
  EXPECT_EQ(p.bendCurve[127], 2);
  // The reader stops just past the 0xFE, which is where the second patch begins.
  EXPECT_EQ(r.position, b.data() + second);

  // The same patch object is filled again. Root key 72 from the first patch must be back at its
  // default of 60, so parsing has to reset the fields before it reads.
  EXPECT_FALSE(SND_parsePatch(&r, &p));
  EXPECT_FALSE(r.bad);
  EXPECT_EQ(p.velocityHigh, 63);
  EXPECT_EQ(p.rate, 11025);
  EXPECT_EQ(p.rootKey, 60);
}

// Headers take their default channel angles from g_snd.channelLayouts, so a running core is
// needed. If the assertion in SetUp fails, the test body is not run.
class SndHeaders : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(core_.result(), 0); }
  sndtest::Core core_;
};

TEST_F(SndHeaders, EachHeaderKindHasItsOwnRateDefaultAndByteOrder) {
  struct Case {
    // The cases give the length explicitly, since a plain literal would end at its first zero
    // byte.
    std::string lead;
    int rateTag;  // -1: none
    int rate;
    bool swap;
    int variant;
  } cases[] = {
      {std::string("PT\0\0", 4), -1, 22050, false, 0},
      {std::string("PT\0\0", 4), 0, 22050, false, 0},
      {std::string("PT\0\0", 4), 32000, 32000, false, 0},
      {std::string("GSTR\0\0\0\0", 8), -1, 48000, true, 2},
      {std::string("GSTR\0\0\0\0", 8), 0, 48000, true, 2},
      {std::string("GSTR\0\0\0\0", 8), 44100, 44100, true, 2},
      // The format holds 16 bits of the rate: a rate whose 16 bits are 0 is absent too.
      {std::string("PT\0\0", 4), 0x10000, 22050, false, 0},
      {std::string("GSTR\0\0\0\0", 8), 0x30000, 48000, true, 2},
  };
  for (const Case& c : cases) {
    Bytes b(c.lead.begin(), c.lead.end());
    // 0x10000 needs three bytes, 01 00 00. Its low 16 bits are 0, so the header's default rate
    // applies.
    if (c.rateTag >= 0) rec(b, 132, c.rateTag, c.rateTag > 0xFFFF ? 3 : 2);
    rec(b, 130, 2);
    rec(b, 133, 5000, 4);
    rec(b, 160, 8);
    rec(b, 6, 9);
    b.push_back(0xFE);
    SndStreamFormat format;
    SndHeader h;
    SndSampleInfo info;
    // Starts as the opposite of the expected answer, so the check passes only if the parser really
    // writes it.
    bool swap = !c.swap;
    ASSERT_TRUE(SND_parseStreamHeader(b.data(), b.data(), static_cast<std::uint32_t>(b.size()), &format, &h, &info,
                                      &swap));
    EXPECT_EQ(format.rate, c.rate) << c.lead.size() << " " << c.rateTag;
    EXPECT_EQ(format.channels, 2);
    EXPECT_EQ(format.codec, 8);
    EXPECT_EQ(info.count, 5000);
    EXPECT_EQ(swap, c.swap);
    EXPECT_EQ(h.variant, c.variant);
    // In this table the swapped cases are exactly the "GSTR" ones, so c.swap also selects what
    // that kind of header should hold.
    EXPECT_EQ(h.voiceType, c.swap ? 0x04 : 0);
    EXPECT_EQ(h.tag6, c.swap ? 0 : 9);  // a "GSTR" header takes only its few tags
    EXPECT_EQ(h.volume, 127);
    EXPECT_EQ(h.pan, 64);
    EXPECT_EQ(info.base, b.data());
    for (int i = 0; i < 6; ++i) EXPECT_EQ(h.angles[i], g_snd.channelLayouts[2][i]);
  }
}

TEST_F(SndHeaders, APtHeaderCopiesPitchShiftDataAndAddsAngleOffsets) {
  Bytes b = {'P', 'T', 0, 0};
  rec(b, 152, 0x0102030405LL, 5);
  rec(b, 156, 0x100, 2);
  rec(b, 140, 0x08, 2);  // a type without 0x04 or 0x10 keeps its offsets relative
  b.push_back(0xFF);
  SndStreamFormat format;
  SndHeader h;
  SndSampleInfo info;
  bool swap;
  ASSERT_TRUE(SND_parseStreamHeader(b.data(), b.data(), static_cast<std::uint32_t>(b.size()), &format, &h, &info, &swap));
  ASSERT_NE(h.pitchShift[0], nullptr);
  EXPECT_EQ(h.pitchShiftLength[0], 5u);
  // Four lead bytes, the tag and the length come before the value, so it starts at offset 6.
  EXPECT_EQ(std::memcmp(h.pitchShift[0], b.data() + 6, 5), 0);
  // Without a channel tag the header has one channel, so the offset is added to the one-channel
  // layout. The sum wraps at 16 bits, as angles do.
  EXPECT_EQ(h.angles[0], static_cast<std::int16_t>(g_snd.channelLayouts[1][0] + 0x100));
  EXPECT_EQ(info.base, nullptr);
  // Release frees the copied data and clears the pointer, so the same header can be parsed into
  // again below.
  SND_headerRelease(&h);
  EXPECT_EQ(h.pitchShift[0], nullptr);

  // A bad record refuses the whole header and frees what it copied.
  Bytes bad = {'P', 'T', 0, 0};
  rec(bad, 152, 1, 4);
  // Tag 20 promises 9 bytes and none follow. The good record before it has already been copied, so
  // the failing parse has something to free.
  bad.push_back(20);
  bad.push_back(9);
  EXPECT_FALSE(SND_parseStreamHeader(nullptr, bad.data(), static_cast<std::uint32_t>(bad.size()), &format, &h, &info, &swap));
  EXPECT_EQ(h.pitchShift[0], nullptr);
  // Both sizes are shorter than the four bytes of the shortest lead, so the parser must check the
  // size before it looks at the lead.
  for (std::uint32_t size : {0u, 3u}) {
    Bytes tiny(size, 'G');
    EXPECT_FALSE(SND_parseStreamHeader(nullptr, tiny.data(), size, &format, &h, &info, &swap));
  }
}

}  // namespace
