// The highlight store: saving spans (wrapped too), eviction, the pool's merge
// and compaction, packing, the cursor, playing a highlight back, and replay
// file payloads with their checks.
#include "db/savefile.h"
#include "db/savesys.h"
#include "platform/pack.h"
#include "replay_fixture.h"
#include "scene/core/scenevars.h"

namespace replaytest {
namespace {

using Pres::HighlightEntry;
using Pres::PoolBlock;

std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0] | p[1] << 8 | p[2] << 16 | p[3] << 24);
}

class HighlightTest : public RecorderTest {
 protected:
  void SetUp() override {
    RecorderTest::SetUp();
    HIGHLIGHTLOG_clear(&Pres::g_highlightLog);
    g_matchState = MatchState{};
  }
  void TearDown() override {
    HIGHLIGHTLOG_clear(&Pres::g_highlightLog);
    g_matchState = MatchState{};
    for (TeamRecord& t : g_teams) t = TeamRecord{};
    for (PlayerRecord& p : g_players) p = PlayerRecord{};
    RecorderTest::TearDown();
  }
  static std::uint32_t stateCount(const HighlightEntry* e) { return le32(Pres::REPH_pool() + e->stateBlock + 8); }
  // A log entry of one player of side 0, recent at tick t.
  static void logEvent(int t, std::int32_t playerId) {
    Pres::HighlightLogEntry e{};
    e.mask = 1;
    e.score = 1000;
    e.tick = t;
    e.team = 0;
    e.playerId = playerId;
    e.secondPlayerId = -1;
    e.next = e.previous = -1;
    HIGHLIGHTLOG_append(&Pres::g_highlightLog, e);
  }
  static void fieldOnePlayer(std::int32_t id) {
    g_teams[0].side = 0;
    g_teams[0].playerCount = 1;
    g_teams[0].players[0] = &g_players[0];
    g_players[0].playerId = id;
    g_players[0].team = &g_teams[0];
  }
};

TEST_F(HighlightTest, ASaveKeepsAtMostTheRecordsThatExist) {
  REP_init(Pres::REP_GAME_BUFFER);
  for (int t = 0; t <= 50; ++t) tick(t, static_cast<float>(t));
  ASSERT_EQ(REP_saveHighlight(180, 60, 2, 0, 1), 1);
  ASSERT_EQ(Pres::REPH_count(), 1);
  const HighlightEntry* e = Pres::REPH_entry(0);
  EXPECT_EQ(stateCount(e), 50u);
  EXPECT_EQ(le32(Pres::REPH_pool() + e->stateBlock), 25u);
  EXPECT_EQ(e->importance, 60);
  EXPECT_EQ(e->pitchEnd, 1);
  ASSERT_EQ(REP_saveHighlight(20, 60, 2, 0, 1), 1);
  EXPECT_EQ(stateCount(Pres::REPH_entry(1)), 20u);
  // Nothing is saved while a replay plays.
  REP_startReplay(nullptr, -1, false);
  EXPECT_EQ(REP_saveHighlight(20, 60, 2, 0, 1), 0);
  REP_stopReplay(-1);
}

TEST_F(HighlightTest, AWrappedSpanPlaysBackTheFramesTheLiveRingHeld) {
  REP_init(bufferForLimit(20000));
  auto ballAt = [](int t) { return static_cast<float>((t * 53) % 700); };
  for (int t = 0; t < 1400; ++t) tick(t, ballAt(t));
  std::int32_t write, oldest, current;
  REP_ringPositions(&write, &oldest, &current);
  const std::int32_t count = REP_recordCount();
  ASSERT_GT(oldest, write) << "the ring has wrapped";
  ASSERT_EQ(REP_saveHighlight(count, 60, 0, 0, 0), 1);
  const HighlightEntry* e = Pres::REPH_entry(0);
  EXPECT_EQ(stateCount(e), static_cast<std::uint32_t>(count));
  g_matchState.flags |= MATCH_PRESENTATION_HOLD;  // halted: the live recording stays
  ASSERT_TRUE(REP_firstHighlight());
  ASSERT_EQ(REP_startReplay(nullptr, -1, true), count + 1);
  EXPECT_EQ(REP_getFrameCount(), count + 1);  // the live count
  EXPECT_EQ(REP_newerFrameTick(), 1399);
  // Back to the oldest frame, then forward comparing every ball with the live one.
  while (REP_setPlayPosition(-0x10000) == 0) {
  }
  const int first = REP_getFrameMatchTick();
  EXPECT_EQ(first, 1399 - count);
  for (int t = first + 1; t < 1399; ++t) {
    REP_setPlayPosition(0x10000);
    float ball[3];
    REP_getFrameBall(0, ball);
    ASSERT_EQ(REP_getFrameMatchTick(), t);
    ASSERT_EQ(ball[0], ballAt(t));
  }
  EXPECT_EQ(REP_stopReplay(-1), 1);
  // The live recording continues from exactly where it was.
  std::int32_t w2, o2, c2;
  REP_ringPositions(&w2, &o2, &c2);
  EXPECT_EQ(w2, write);
  EXPECT_EQ(o2, oldest);
  EXPECT_EQ(REP_recordCount(), count);
  EXPECT_EQ(REP_newerFrameTick(), 1399);
  EXPECT_EQ(REP_olderFrame()->tick, 1398u);
}

// A highlight played in play drops the live recording; a halted match keeps
// it, and so does a match that is over: the full-time reel plays before the
// full-time page, whose Instant replay and save need that recording.
TEST_F(HighlightTest, AHighlightDropsTheLiveRecordingOnlyInPlay) {
  struct Case {
    const char* name;
    bool halted;
    std::int32_t periodOutcome;
    bool kept;
  };
  const Case cases[] = {
      {"in play", false, 0, false},
      {"play goes on after a period", false, 1, false},
      {"halted", true, 0, true},
      {"the match is over", false, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    REP_init(Pres::REP_GAME_BUFFER);
    for (int t = 0; t <= 40; ++t) tick(t, static_cast<float>(t));
    ASSERT_EQ(REP_saveHighlight(10, 60, 0, 0, 0), 1);
    g_matchState = MatchState{};
    if (c.halted) g_matchState.flags |= MATCH_PRESENTATION_HOLD;
    g_matchState.periodOutcome = c.periodOutcome;
    ASSERT_TRUE(REP_firstHighlight());
    ASSERT_EQ(REP_startReplay(nullptr, -1, true), 11);
    EXPECT_EQ(REP_stopReplay(-1), 1);
    EXPECT_EQ(REP_recordCount(), c.kept ? 40 : -1);
    // What the replay screen's save writes: the whole recording, or nothing.
    std::vector<std::uint8_t> payload(REP_replayFileSize());
    ASSERT_FALSE(payload.empty());
    EXPECT_EQ(REP_writeReplayFile(payload.data(), static_cast<std::uint32_t>(payload.size())), c.kept);
    if (c.kept) {
      EXPECT_EQ(le32(payload.data() + 8), 40u);
      EXPECT_EQ(le32(payload.data() + Pres::REP_STATE_SNAPSHOT_AT + offsetof(Pres::Snapshot, tick)), 40u);
    }
    REP_clearHighlights();
    REP_shutdown();
  }
}

TEST_F(HighlightTest, AnEleventhSaveEvictsAndImportanceGuardsTheRest) {
  REP_init(Pres::REP_GAME_BUFFER);
  for (int t = 0; t <= 20; ++t) tick(t, static_cast<float>(t));
  // Raw, eight fill the pool; packed (a director step packs one a step), ten fit.
  for (int i = 0; i < 10; ++i) {
    ASSERT_EQ(REP_saveHighlight(5, 50 + (i == 3 ? -10 : 0), 0, 0, 0), 1) << i;
    REP_packHighlights();
  }
  EXPECT_EQ(Pres::REPH_count(), 10);
  // The pool has room, but the slots are full: the least important (index 3) goes.
  ASSERT_EQ(REP_saveHighlight(5, 45, 0, 0, 0), 1);
  EXPECT_EQ(Pres::REPH_count(), 10);
  for (int i = 0; i < 10; ++i) EXPECT_NE(Pres::REPH_entry(i)->importance, 40) << i;
  // Now the lowest is 45 (the newest); a save of 45 finds none below it...
  EXPECT_EQ(REP_saveHighlight(5, 45, 0, 0, 0), 0);
  // ...and with every stored one at 45 or more a save of 50 evicts the 45.
  ASSERT_EQ(REP_saveHighlight(5, 50, 0, 0, 0), 1);
  EXPECT_EQ(REP_saveHighlight(5, 50, 0, 0, 0), 0);
}

TEST_F(HighlightTest, AHighlightWhosePlayerLeftIsEvictedFirstAndSkipped) {
  REP_init(Pres::REP_GAME_BUFFER);
  fieldOnePlayer(5);
  for (int t = 0; t <= 20; ++t) tick(t, static_cast<float>(t));
  logEvent(20, 5);
  for (int i = 0; i < 10; ++i) {
    if (i == 6) {  // this one's event names a player who is not on the pitch
      HIGHLIGHTLOG_clear(&Pres::g_highlightLog);
      logEvent(20, 9);
    } else if (i == 7) {
      HIGHLIGHTLOG_clear(&Pres::g_highlightLog);
      logEvent(20, 5);
    }
    ASSERT_EQ(REP_saveHighlight(5, i == 2 ? 10 : 90, 0, 0, 0), 1);
    REP_packHighlights();
  }
  EXPECT_FALSE(REP_isHighlightPlayable(Pres::REPH_entry(6)));
  EXPECT_TRUE(REP_isHighlightPlayable(Pres::REPH_entry(5)));
  EXPECT_FALSE(REP_isHighlightPlayable(nullptr));
  // The cursor skips it.
  ASSERT_TRUE(REP_firstHighlight());
  int visited = 1;
  while (REP_nextHighlight()) ++visited;
  EXPECT_EQ(visited, 9);
  EXPECT_FALSE(REP_hasCurrentHighlight());
  // It is evicted before the importance-10 one.
  ASSERT_EQ(REP_saveHighlight(5, 95, 0, 0, 0), 1);
  for (int i = 0; i < Pres::REPH_count(); ++i) EXPECT_TRUE(REP_isHighlightPlayable(Pres::REPH_entry(i))) << i;
  EXPECT_EQ(Pres::REPH_entry(2)->importance, 10);
}

TEST_F(HighlightTest, TheCursorFindsThePlayableOnesOnly) {
  REP_init(Pres::REP_GAME_BUFFER);
  EXPECT_FALSE(REP_firstHighlight());
  EXPECT_FALSE(REP_hasCurrentHighlight());
  fieldOnePlayer(5);
  for (int t = 0; t <= 20; ++t) tick(t, static_cast<float>(t));
  logEvent(20, 8);  // nobody of that id is on the pitch
  ASSERT_EQ(REP_saveHighlight(5, 60, 0, 0, 0), 1);
  HIGHLIGHTLOG_clear(&Pres::g_highlightLog);
  ASSERT_EQ(REP_saveHighlight(5, 60, 0, 0, 1), 1);  // no events: playable
  ASSERT_TRUE(REP_firstHighlight());
  EXPECT_EQ(Pres::REPH_cursor(), Pres::REPH_entry(1));
  EXPECT_EQ(REP_getCurrentHighlightKind(), 1);
  EXPECT_FALSE(REP_nextHighlight());
}

TEST_F(HighlightTest, FreeBlocksMergeAndTheCursorFollows) {
  REP_init(Pres::REP_GAME_BUFFER);
  const std::uint32_t a = Pres::REPH_allocate(100);
  const std::uint32_t b = Pres::REPH_allocate(Pres::REP_POOL_BYTES - 100);
  ASSERT_EQ(a, 0u);
  ASSERT_EQ(b, 100u);
  EXPECT_EQ(Pres::REPH_cursorAddress(), Pres::REP_POOL_BYTES);  // a free block of size 0
  EXPECT_EQ(Pres::REPH_allocate(1), 0xFFFFFFFFu);
  Pres::REPH_free(a);
  Pres::REPH_free(b);
  PoolBlock blocks[8];
  ASSERT_EQ(Pres::REPH_freeBlocks(blocks, 8), 3);  // freeing does not merge
  EXPECT_EQ(blocks[0].address, 0u);
  EXPECT_EQ(blocks[0].size, 100u);
  EXPECT_EQ(blocks[1].address, 100u);
  Pres::REPH_merge();
  ASSERT_EQ(Pres::REPH_freeBlocks(blocks, 8), 1);
  EXPECT_EQ(blocks[0].address, 0u);
  EXPECT_EQ(blocks[0].size, Pres::REP_POOL_BYTES);
  EXPECT_EQ(Pres::REPH_cursorAddress(), 0u);  // it pointed at an absorbed block
}

TEST_F(HighlightTest, CompactionSlidesBlocksDownAndKeepsTheirBytes) {
  REP_init(Pres::REP_GAME_BUFFER);
  for (int t = 0; t <= 40; ++t) tick(t, static_cast<float>(t));
  for (int i = 0; i < 3; ++i) ASSERT_EQ(REP_saveHighlight(10 + i, 60 + i, 0, 0, 0), 1);
  const HighlightEntry* third = Pres::REPH_entry(2);
  const std::vector<std::uint8_t> before(Pres::REPH_pool() + third->recordsBlock,
                                         Pres::REPH_pool() + third->recordsBlock + third->spanBytes);
  const std::int32_t at = third->recordsBlock;
  // Packing the first frees its raw blocks at the pool's start; the tidy closes the hole.
  REP_packHighlights();
  PoolBlock used[32];
  const int n = Pres::REPH_allocBlocks(used, 32);
  ASSERT_EQ(n, 6);
  EXPECT_EQ(used[0].address, 0u);
  for (int i = 1; i < n; ++i) EXPECT_EQ(used[i].address, used[i - 1].address + used[i - 1].size);
  PoolBlock free[4];
  ASSERT_EQ(Pres::REPH_freeBlocks(free, 4), 1);
  EXPECT_EQ(free[0].address, used[n - 1].address + used[n - 1].size);
  EXPECT_EQ(Pres::REPH_cursorAddress(), free[0].address);
  EXPECT_LT(third->recordsBlock, at);  // moved down, the entry updated
  EXPECT_EQ(std::memcmp(Pres::REPH_pool() + third->recordsBlock, before.data(), before.size()), 0);
}

TEST_F(HighlightTest, PackingTakesOneHighlightPerCallAndPlaysTheSame) {
  REP_init(Pres::REP_GAME_BUFFER);
  for (int t = 0; t <= 120; ++t) tick(t, static_cast<float>(t % 17));
  for (int i = 0; i < 3; ++i) ASSERT_EQ(REP_saveHighlight(100, 60, 0, 0, 0), 1);
  REP_packHighlights();
  EXPECT_EQ(Pres::REPH_entry(0)->packed, 1);
  EXPECT_EQ(Pres::REPH_entry(1)->packed, 0);
  EXPECT_EQ(Pres::REPH_entry(2)->packed, 0);
  REP_packHighlights();
  EXPECT_EQ(Pres::REPH_entry(1)->packed, 1);
  EXPECT_EQ(Pres::REPH_entry(2)->packed, 0);
  // Packed blocks are smaller than the raw ones.
  PoolBlock used[32];
  const int n = Pres::REPH_allocBlocks(used, 32);
  std::uint32_t total = 0;
  for (int i = 0; i < n; ++i) total += used[i].size;
  EXPECT_LT(total, 3 * (Pres::REP_STATE_BYTES + Pres::REPH_entry(2)->spanBytes));
  // A packed highlight plays the frames of the raw one.
  g_matchState.flags |= MATCH_PRESENTATION_HOLD;
  ASSERT_TRUE(REP_firstHighlight());
  ASSERT_EQ(REP_startReplay(nullptr, -1, true), 101);
  while (REP_setPlayPosition(-0x10000) == 0) {
  }
  EXPECT_EQ(REP_getFrameMatchTick(), 20);
  float ball[3];
  REP_getFrameBall(0, ball);
  EXPECT_EQ(ball[0], static_cast<float>(20 % 17));
  REP_stopReplay(-1);
}

TEST_F(HighlightTest, AReplayFilePayloadLoadsBackAndPlaysTheSameFrames) {
  REP_init(Pres::REP_GAME_BUFFER);
  for (int t = 0; t < 300; ++t) tick(t, static_cast<float>(t * 3));
  const std::uint32_t size = REP_getHighlightBufferSize();
  ASSERT_EQ(size, 378128u + 120524u);
  std::vector<std::uint8_t> payload(size);
  REP_jumpForFrontEnd(payload.data());
  EXPECT_EQ(REP_getHighlightSize(payload.data(), payload.size()), size);
  const char* reason = nullptr;
  std::int32_t frames = 0, first = 0, last = 0;
  ASSERT_TRUE(Pres::REP_checkPayload(payload.data(), payload.size(), 378128u, &reason, &frames, &first, &last))
      << reason;
  EXPECT_EQ(frames, 300);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(last, 299);
  // A fresh recorder plays it back frame for frame.
  REP_reset();
  ASSERT_TRUE(REP_seekForFrontEnd(payload.data(), payload.size()));
  ASSERT_EQ(REP_startReplay(nullptr, -1, false), 300);
  for (int t = 298; t >= 0; --t) {
    REP_setPlayPosition(-0x10000);
    float ball[3];
    REP_getFrameBall(0, ball);
    ASSERT_EQ(REP_getFrameMatchTick(), t);
    ASSERT_EQ(ball[0], static_cast<float>(t * 3));
  }
  REP_stopReplay(-1);
}

TEST_F(HighlightTest, AReplaySavedAsATypeFourFileLoadsBackThroughTheSaveSystem) {
  static const GUI::GuioServices services = [] {
    GUI::GuioServices s{};
    s.replayLoad = &REP_loadReplayPayload;
    s.replaySize = &REP_replayFileSize;
    s.replayWrite = &REP_writeReplayFile;
    return s;
  }();
  GUI::GUIO_setServices(&services);
  REP_init(Pres::REP_GAME_BUFFER);
  GUI::GuioSave* save = GUI::GUIO_makeSave(GUI::SAVE_REPLAY);
  ASSERT_NE(save, nullptr);
  bool mayCompress = true;
  std::uint32_t length = 0;
  const char* reason = nullptr;
  EXPECT_EQ(save->build(u"Goal", 9, &mayCompress, &length, &reason), nullptr);  // nothing recorded yet
  for (int t = 0; t < 500; ++t) tick(t, static_cast<float>((t * 7) % 300));
  // The match's scene block goes into the file with the ticks.
  g_sceneVars.stadium.nWhichStadium = 60;
  g_sceneVars.player[13].nPlayerId = 4321;
  g_sceneVars.crowdGroup[WV_CROWD_FULL].nColour = 7;
  std::uint8_t* payload = save->build(u"Goal", 9, &mayCompress, &length, &reason);
  ASSERT_NE(payload, nullptr) << reason;
  GUI::GUIO_destroy(save);
  std::uint32_t imageLength = 0;
  std::uint8_t* image = GUI::SAVE_buildImage(payload, length, true, 9, GUI::SAVE_REPLAY, u"Goal", &imageLength);
  MEM_free(payload);
  ASSERT_NE(image, nullptr);
  GUI::SaveHeader header;
  GUI::SaveImageStatus status;
  std::uint8_t* loaded = GUI::SAVE_unpackImage(image, imageLength, &header, &status);
  MEM_free(image);
  ASSERT_NE(loaded, nullptr) << GUI::SAVE_statusText(status);
  EXPECT_EQ(header.fileType, static_cast<std::uint32_t>(GUI::SAVE_REPLAY));
  // A new match's recorder: the file loads through the replay load and plays the same frames.
  REP_reset();
  for (int t = 0; t < 5; ++t) tick(10000 + t);
  std::memset(static_cast<void*>(&g_sceneVars), 0, sizeof g_sceneVars);
  GUI::GuioLoad* load = GUI::GUIO_makeLoad(GUI::SAVE_REPLAY);
  ASSERT_TRUE(load->load(loaded, header.payloadSize, 9));
  EXPECT_EQ(g_sceneVars.stadium.nWhichStadium, 60);
  EXPECT_EQ(g_sceneVars.player[13].nPlayerId, 4321);
  EXPECT_EQ(g_sceneVars.crowdGroup[WV_CROWD_FULL].nColour, 7);
  std::memset(static_cast<void*>(&g_sceneVars), 0, sizeof g_sceneVars);
  loaded[0] = 24;  // a damaged copy is refused
  EXPECT_FALSE(load->load(loaded, header.payloadSize, 9));
  GUI::GUIO_destroy(load);
  MEM_free(loaded);
  ASSERT_EQ(REP_startReplay(nullptr, -1, false), 500);
  EXPECT_EQ(REP_newerFrameTick(), 499);
  for (int t = 498; t >= 0; --t) {
    REP_setPlayPosition(-0x10000);
    float ball[3];
    REP_getFrameBall(0, ball);
    ASSERT_EQ(REP_getFrameMatchTick(), t);
    ASSERT_EQ(ball[0], static_cast<float>((t * 7) % 300));
  }
  REP_stopReplay(-1);
  GUI::GUIO_setServices(nullptr);
}

TEST_F(HighlightTest, ABadPayloadLoadsNothing) {
  REP_init(Pres::REP_GAME_BUFFER);
  for (int t = 0; t < 30; ++t) tick(t, static_cast<float>(t));
  std::vector<std::uint8_t> good(REP_getHighlightBufferSize());
  REP_jumpForFrontEnd(good.data());
  struct Case {
    const char* what;
    void (*spoil)(std::vector<std::uint8_t>* p);
  };
  const Case cases[] = {
      {"short", [](std::vector<std::uint8_t>* p) { p->resize(1000); }},
      {"figure count", [](std::vector<std::uint8_t>* p) { (*p)[0] = 24; }},
      {"R past the ring", [](std::vector<std::uint8_t>* p) { (*p)[6] = 0x7F; }},
      {"R past the bytes", [](std::vector<std::uint8_t>* p) { p->resize(p->size() - 10); }},
      {"record count 0", [](std::vector<std::uint8_t>* p) { (*p)[8] = 0; }},
      {"record count past the records", [](std::vector<std::uint8_t>* p) { (*p)[8] = 200; }},
      {"a record's trailing copy", [](std::vector<std::uint8_t>* p) {
         const std::size_t at = 120524;
         const std::size_t length = (*p)[at] | (*p)[at + 1] << 8;
         (*p)[at + length - 2] ^= 8;
       }},
      {"a record over 4040 bytes", [](std::vector<std::uint8_t>* p) {
         (*p)[120524] = 0xCC;
         (*p)[120525] = 0x0F;
       }},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bad = good;
    c.spoil(&bad);
    EXPECT_EQ(REP_getHighlightSize(bad.data(), bad.size()), 0u) << c.what;
    EXPECT_FALSE(REP_seekForFrontEnd(bad.data(), bad.size())) << c.what;
    EXPECT_FALSE(REP_loadReplayPayload(bad.data(), static_cast<std::uint32_t>(bad.size()))) << c.what;
  }
  // The recording was left alone.
  EXPECT_EQ(REP_recordCount(), 29);
  EXPECT_EQ(REP_newerFrameTick(), 29);
}

}  // namespace
}  // namespace replaytest
