// The replay recorder: the delta coder's worked cases and codes, bit-exact
// application both ways, malformed records, the ring's first ticks, wrap limit
// and drop window, playback stepping, stop ids, pause and resume.
#include "replay_fixture.h"

namespace replaytest {
namespace {

using Pres::Snapshot;

std::uint16_t u16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

TEST(ReplayCoder, IdenticalSnapshotsGiveTheTwelveByteRecord) {
  Snapshot a{};
  std::uint8_t out[Pres::REP_MAX_RECORD];
  ASSERT_EQ(Pres::REP_encodeRecord(a, a, out), 12);
  // Runs of 255, 255, 255 and 151 words; codes 2, 2, 2, 2, 0; K = 4; L at both ends.
  const std::uint8_t expected[12] = {12, 0, 4, 0, 255, 255, 255, 151, 0x90, 0x24, 12, 0};
  EXPECT_EQ(std::memcmp(out, expected, 12), 0);
}

// A change of d in word 0 (the first net word): its code and delta bytes.
struct CodeCase {
  std::uint32_t d;
  int code;
  std::vector<std::uint8_t> bytes;
};

TEST(ReplayCoder, EachChangeTakesItsCode) {
  const CodeCase cases[] = {
      {1, 1, {1}},
      {0xFF, 1, {0xFF}},
      {0x100, 3, {0x00, 0x01, 0x00}},  // three bytes, never two
      {0xFFFFFF, 3, {0xFF, 0xFF, 0xFF}},
      {0xFFFFFFFF, 5, {0xFF}},  // shrinks by 1
      {0xFFFFFF00, 5, {0x00}},
      {0xFFFFFEFF, 6, {0xFF, 0xFE}},
      {0xFF00FFFF, 7, {0xFF, 0xFF, 0x00}},
      {0x80000000, 4, {0x00, 0x00, 0x00, 0x80}},
      {0x01000000, 4, {0x00, 0x00, 0x00, 0x01}},
  };
  for (const CodeCase& c : cases) {
    Snapshot a{}, b{};
    b.net[0] = c.d;
    std::uint8_t out[Pres::REP_MAX_RECORD];
    const int length = Pres::REP_encodeRecord(a, b, out);
    const int k = u16(out + 2);
    const std::uint16_t first = u16(out + 4 + k);
    EXPECT_EQ(first >> 12 & 7, c.code) << std::hex << c.d;
    EXPECT_EQ(std::vector<std::uint8_t>(out + 4, out + 4 + c.bytes.size()), c.bytes) << std::hex << c.d;
    Snapshot back;
    ASSERT_TRUE(Pres::REP_applyRecord(out, static_cast<std::size_t>(length), a, &back, true));
    EXPECT_EQ(back.net[0], c.d);
  }
}

TEST(ReplayCoder, RunsOfFourOrMoreUseCodeTwo) {
  for (int unchanged : {3, 4}) {
    Snapshot a{}, b{};
    b.net[unchanged] = 1;
    std::uint8_t out[Pres::REP_MAX_RECORD];
    Pres::REP_encodeRecord(a, b, out);
    const int k = u16(out + 2);
    const std::uint16_t first = u16(out + 4 + k);
    if (unchanged == 3) {
      EXPECT_EQ(first >> 6, 0u) << "three code-0 entries, then code 1";
      EXPECT_EQ(first >> 3 & 7, 1);
    } else {
      EXPECT_EQ(first >> 12 & 7, 2);
      EXPECT_EQ(out[4], 4);
      EXPECT_EQ(first >> 9 & 7, 1);
    }
  }
}

TEST(ReplayCoder, ApplyingForwardAndBackwardIsBitExact) {
  std::mt19937 gen(11);
  for (int round = 0; round < 40; ++round) {
    const Snapshot a = randomSnapshot(&gen);
    Snapshot b = a;
    // Some words unchanged, some changed a little, some wholly (NaN patterns included).
    auto* words = reinterpret_cast<std::uint32_t*>(&b);
    for (int i = 0; i < Pres::REP_SNAPSHOT_BYTES / 4; ++i) {
      const std::uint32_t r = gen();
      if (r % 3 == 0) words[i] += r % 500;
      if (r % 7 == 0) words[i] = gen();
    }
    std::uint8_t out[Pres::REP_MAX_RECORD];
    const int length = Pres::REP_encodeRecord(a, b, out);
    ASSERT_LE(length, Pres::REP_MAX_RECORD);
    ASSERT_EQ(length % 4, 0);
    Snapshot forward, backward;
    ASSERT_TRUE(Pres::REP_applyRecord(out, static_cast<std::size_t>(length), a, &forward, true));
    ASSERT_TRUE(Pres::REP_applyRecord(out, static_cast<std::size_t>(length), b, &backward, false));
    EXPECT_EQ(std::memcmp(&forward, &b, sizeof b), 0);
    EXPECT_EQ(std::memcmp(&backward, &a, sizeof a), 0);
  }
  // The largest record: every word changes by a four-byte value.
  Snapshot a{}, b{};
  std::memset(&b, 0x40, sizeof b);
  std::uint8_t out[Pres::REP_MAX_RECORD];
  EXPECT_EQ(Pres::REP_encodeRecord(a, b, out), Pres::REP_MAX_RECORD);
}

TEST(ReplayCoder, MalformedRecordsAreRefused) {
  Snapshot a{}, b{};
  b.tick = 5;
  std::uint8_t good[Pres::REP_MAX_RECORD];
  const int length = Pres::REP_encodeRecord(a, b, good);
  struct Case {
    const char* what;
    void (*spoil)(std::uint8_t* r, int* available);
  };
  const Case cases[] = {
      {"fewer bytes than the length", [](std::uint8_t*, int* n) { *n -= 4; }},
      {"length not a multiple of 4", [](std::uint8_t* r, int*) { r[0] = static_cast<std::uint8_t>(r[0] + 2); }},
      {"trailing copy differs", [](std::uint8_t* r, int* n) { r[*n - 2] ^= 4; }},
      {"odd control offset", [](std::uint8_t* r, int*) { r[2] = 3; }},
      // The first run reaches past word 916.
      {"a run past the last word", [](std::uint8_t* r, int*) { r[4] = 255, r[5] = 255, r[6] = 255, r[7] = 255; }},
      // The control offset claims more delta bytes than the codes have room for.
      {"codes running out", [](std::uint8_t* r, int* n) { r[2] = static_cast<std::uint8_t>(*n - 8); }},
  };
  for (const Case& c : cases) {
    std::uint8_t r[Pres::REP_MAX_RECORD + 8] = {};
    std::memcpy(r, good, static_cast<std::size_t>(length));
    int available = length;
    c.spoil(r, &available);
    Snapshot out{};
    out.tick = 99;
    EXPECT_FALSE(Pres::REP_applyRecord(r, static_cast<std::size_t>(available), a, &out, true)) << c.what;
    EXPECT_EQ(out.tick, 99u) << c.what;
  }
  Snapshot out;
  EXPECT_TRUE(Pres::REP_applyRecord(good, static_cast<std::size_t>(length), a, &out, true));
}

TEST_F(RecorderTest, TheFirstTickAfterAResetIsOnlyTheReference) {
  REP_init(Pres::REP_GAME_BUFFER);
  EXPECT_EQ(REP_ringSize(), 378128);
  EXPECT_EQ(REP_recordCount(), -1);
  tick(1);
  EXPECT_EQ(REP_recordCount(), 0);
  EXPECT_EQ(REP_getFrameCount(), 1);
  tick(2);
  EXPECT_EQ(REP_recordCount(), 1);
  EXPECT_EQ(REP_getFrameCount(), 2);
  std::int32_t write, oldest, current;
  REP_ringPositions(&write, &oldest, &current);
  EXPECT_EQ(oldest, 0);
  EXPECT_EQ(current, 0);
  EXPECT_GT(write, 0);
  EXPECT_EQ(REP_newerFrameTick(), 2);
}

TEST_F(RecorderTest, RecordsStartAtTheWrapLimitOrWrapPastIt) {
  // Records of one tick word grown by 1 are 16 bytes: 1010 of them end exactly at the limit.
  REP_init(bufferForLimit(16 * 1010));
  for (int t = 0; t <= 1010; ++t) tick(t);
  std::int32_t write, oldest, current;
  REP_ringPositions(&write, &oldest, &current);
  EXPECT_EQ(write, 16 * 1010);  // the next record starts at the limit
  tick(1011);
  REP_ringPositions(&write, &oldest, &current);
  EXPECT_EQ(current, 16 * 1010);
  EXPECT_EQ(write, 0);  // it ended beyond the limit
  // The drop window keeps a largest record's room free ahead of the writer.
  EXPECT_GE(oldest, write + Pres::REP_RING_MARGIN);
  EXPECT_EQ(REP_recordCount(), 1011 - (oldest / 16));
}

TEST_F(RecorderTest, PlaybackAfterManyWrapsShowsEveryKeptTickInOrder) {
  REP_init(bufferForLimit(20000));
  // Changes of varied size so records differ in length (the ball jumps every few ticks).
  for (int t = 0; t < 3000; ++t) tick(t, static_cast<float>((t * 37) % 1000) * (t % 5 == 0 ? 1.5f : 1.0f));
  const std::int32_t count = REP_recordCount();
  ASSERT_GT(count, 100);
  ASSERT_EQ(REP_startReplay(nullptr, -1, false), count + 1);
  EXPECT_EQ(g_started, 1);
  EXPECT_EQ(REP_newerFrameTick(), 2999);
  auto ballAt = [](int t) { return static_cast<float>((t * 37) % 1000) * (t % 5 == 0 ? 1.5f : 1.0f); };
  ASSERT_EQ(REP_setPlayPosition(-0x10000), 0);  // the older frame, fully
  EXPECT_EQ(REP_getSteppedFrames(), 0);
  EXPECT_EQ(REP_getFrameMatchTick(), 2998);
  int steps = 0;
  for (int r = 0; r == 0;) {
    r = REP_setPlayPosition(-0x10000);
    ASSERT_EQ(REP_getSteppedFrames(), 1);
    ++steps;
    ASSERT_EQ(REP_getFrameMatchTick(), 2998 - steps);
  }
  EXPECT_EQ(steps, count - 1);
  EXPECT_EQ(REP_setPlayPosition(-0x10000), 1);  // nothing older
  EXPECT_EQ(REP_getSteppedFrames(), 0);
  // Forward again to the newest, bit for bit the ball of every tick.
  for (int i = 1; i < count; ++i) {
    const int r = REP_setPlayPosition(0x10000);
    ASSERT_EQ(r, i == count - 1 ? 1 : 0);
    const int t = REP_getFrameMatchTick();
    ASSERT_EQ(t, 2999 - count + i);
    float ball[3];
    ASSERT_TRUE(REP_getFrameBall(0, ball));
    EXPECT_EQ(ball[0], ballAt(t));
  }
  EXPECT_EQ(REP_getPlayPosition(), 0x10000);
  EXPECT_EQ(REP_stopReplay(-1), 1);
  EXPECT_EQ(g_stopped, 1);
  // Recording continues where it was.
  tick(3000);
  EXPECT_EQ(REP_newerFrameTick(), 3000);
}

TEST_F(RecorderTest, StepsNearTheNewestFrameKeepNoFractionThere) {
  REP_init(Pres::REP_GAME_BUFFER);
  for (int t = 0; t < 4; ++t) tick(t);  // three records
  ASSERT_EQ(REP_startReplay(nullptr, -1, false), 4);
  EXPECT_EQ(REP_getPlayPosition(), 0x10000);
  EXPECT_EQ(REP_setPlayPosition(-0x8000), 1);
  EXPECT_EQ(REP_getPlayPosition(), 0x10000);
  EXPECT_EQ(REP_setPlayPosition(-0x18000), 0);
  EXPECT_EQ(REP_getPlayPosition(), 0x8000);
  EXPECT_EQ(REP_getSteppedFrames(), 1);
  EXPECT_EQ(REP_getFrameMatchTick(), 1);
  EXPECT_EQ(REP_getFrameBlend(), 0x8000);
  // Back to the oldest: position 0 and an end.
  EXPECT_EQ(REP_setPlayPosition(-0x18000), 1);
  EXPECT_EQ(REP_getPlayPosition(), 0);
  EXPECT_EQ(REP_getFrameMatchTick(), 0);
  REP_stopReplay(-1);

  // With only one record a step of -0x18000 reaches the oldest at once.
  REP_reset();
  tick(10);
  tick(11);
  ASSERT_EQ(REP_startReplay(nullptr, -1, false), 2);
  EXPECT_EQ(REP_setPlayPosition(-0x18000), 1);
  EXPECT_EQ(REP_getPlayPosition(), 0);
}

TEST_F(RecorderTest, ReplayIdsLetACallerStopOnlyItsOwnReplay) {
  REP_init(Pres::REP_GAME_BUFFER);
  EXPECT_EQ(REP_startReplay(nullptr, -1, false), 0);  // nothing recorded
  tick(0);
  tick(1);
  ASSERT_EQ(REP_startReplay(nullptr, 5, false), 2);
  EXPECT_EQ(REP_startReplay(nullptr, 6, false), 2);  // already playing
  EXPECT_EQ(REP_stopReplay(3), 0);
  EXPECT_TRUE(REP_isPlaying());
  EXPECT_EQ(REP_stopReplay(-1), 1);
  EXPECT_FALSE(REP_isPlaying());
  EXPECT_EQ(REP_stopReplay(-1), 0);
  EXPECT_EQ(g_started, 1);
  EXPECT_EQ(g_stopped, 1);
}

TEST_F(RecorderTest, PausedTicksLeaveTheRingAndResumingAppendsTwo) {
  REP_init(Pres::REP_GAME_BUFFER);
  tick(0);
  tick(1);
  REP_setRecordingPaused(1);
  EXPECT_FALSE(REP_isRecording());
  std::int32_t write, oldest, current;
  REP_ringPositions(&write, &oldest, &current);
  for (int t = 2; t < 10; ++t) tick(t, 5.0f);
  std::int32_t w2, o2, c2;
  REP_ringPositions(&w2, &o2, &c2);
  EXPECT_EQ(w2, write);
  EXPECT_EQ(REP_recordCount(), 1);
  // Paused, the frames shown are the live snapshot, without blending.
  const Pres::Snapshot *older, *newer;
  std::int32_t fraction = -1;
  REP_setTickState(false, 0x4000);
  REP_getFrameBlend(&older, &newer, &fraction);
  EXPECT_EQ(older, newer);
  EXPECT_EQ(fraction, 0);
  EXPECT_EQ(older->tick, 9u);
  REP_setRecordingPaused(0);
  tick(10, 5.0f);
  EXPECT_EQ(REP_recordCount(), 3);
  // Both snapshots now hold the same tick.
  EXPECT_EQ(REP_olderFrame()->tick, 10u);
  EXPECT_EQ(REP_newerFrame()->tick, 10u);
}

TEST_F(RecorderTest, CaptureStoresTheOutOfPlayPointAndTheOwnerBits) {
  REP_init(Pres::REP_GAME_BUFFER);
  PlayerRecord owner{};
  owner.teamSlot = 7;
  owner.team = &g_teams[0];
  g_ball.owner = &owner;
  g_ball.netState = NET_HELD;
  g_ball.netFace = 3;
  g_ball.position[2] = 100.0f;
  Pres::Snapshot s;
  REP_captureSnapshot(&s);
  EXPECT_EQ(s.flags >> 16 & 0xF, 7u);
  EXPECT_NE(s.flags & (1u << 22), 0u);
  EXPECT_NE(s.flags & (1u << 25), 0u);
  EXPECT_EQ(s.flags >> 8 & 0xF, 2u);
  EXPECT_EQ(s.flags >> 12 & 0xF, 3u);
  g_ball.owner = nullptr;
  g_ball.netState = NET_FREE;
  g_ball.position[2] = 0.0f;
  // Counts above eleven are read as eleven.
  EXPECT_EQ(Pres::REP_sideCount(0xFF, 0), 11);
  EXPECT_EQ(Pres::REP_sideCount(0x3A, 1), 3);
}

}  // namespace
}  // namespace replaytest
