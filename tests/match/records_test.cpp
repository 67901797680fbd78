// The match records as MATCH_init and the team set-up leave them: 22 players
// with actors of the global bank, both teams pointing at their players, and
// what happens when an actor cannot be made.
#include <unistd.h>

#include <vector>

#include "anim/actor.h"
#include "match/pitch.h"
#include "match/officials.h"
#include "match_fixture.h"

namespace matchtest {
namespace {

using RecordsTest = MatchEnvironment;

// Takes every block the default heap can still give, down to `leave` bytes.
std::vector<void*> exhaustHeap(std::int32_t leave) {
  std::vector<void*> blocks;
  for (;;) {
    const std::int32_t largest = MEM_largestFree(0);
    if (largest <= leave + 64) break;
    const std::int32_t take = largest - leave > (1 << 20) ? (1 << 20) : largest - leave - 32;
    void* b = MEM_alloc("test ballast", take, 0);
    if (!b) break;
    blocks.push_back(b);
  }
  return blocks;
}

TEST_F(RecordsTest, InitGivesEveryPlayerAnActorAndTheStartFillsBothTeams) {
  startMatch();
  for (int side = 0; side < MATCH_SIDES; ++side) {
    const TeamRecord& t = g_teams[side];
    EXPECT_EQ(t.side, side);
    EXPECT_EQ(t.opponent, &g_teams[1 - side]);
    EXPECT_EQ(t.playerCount, TEAM_PLAYERS);
    ASSERT_NE(t.goalkeeper, nullptr);
    EXPECT_EQ(t.goalkeeper->role, 0);
    for (int i = 0; i < TEAM_PLAYERS; ++i) {
      const PlayerRecord* p = t.players[i];
      ASSERT_EQ(p, &g_players[side * TEAM_PLAYERS + i]);
      EXPECT_NE(p->actor, nullptr);
      EXPECT_EQ(p->team, &t);
      EXPECT_EQ(p->teamSlot, i);
      EXPECT_EQ(p->playerId, MATCHROSTER_getSlot(side, i)->playerId);
      EXPECT_EQ(p->attributes, MATCHROSTER_getSlot(side, i)->attributes);
      EXPECT_EQ(MATCH_playerSide(p), side);
      EXPECT_EQ(MATCH_playerIndex(p), side * TEAM_PLAYERS + i);
      // At the tunnel beside the touch line, in the walk-on's stoppage task.
      EXPECT_EQ(p->taskId, 33);
      EXPECT_FALSE(FIELD_isOnPitch(PLAYER_getPosition(p))) << side << " " << i;
      EXPECT_GT(PLAYER_getPosition(p)[0], g_pitch.halfWidth);
    }
  }
  EXPECT_EQ(MATCH_playerIndex(nullptr), -1);
  EXPECT_EQ(MATCH_playerIndex(reinterpret_cast<PlayerRecord*>(reinterpret_cast<char*>(&g_players[3]) + 4)), -1);
}

// The creation stops at the first actor that cannot be made: the records made
// so far keep theirs, the players after it have none.
TEST_F(RecordsTest, AFailedActorStopsTheCreationAndTheRestKeepNone) {
  initMatch();
  TEAM_destroyPlayers();
  const std::int32_t before = MEM_totalFree(0);
  ASSERT_TRUE(TEAM_createPlayers());
  const std::int32_t perActor = (before - MEM_totalFree(0)) / MATCH_PLAYERS;
  TEAM_destroyPlayers();
  std::vector<void*> ballast = exhaustHeap(perActor * 3 + perActor / 2);
  EXPECT_FALSE(TEAM_createPlayers());
  for (void* b : ballast) MEM_free(b);
  int made = 0;
  while (made < MATCH_PLAYERS && g_players[made].actor) ++made;
  EXPECT_GE(made, 1);
  EXPECT_LT(made, MATCH_PLAYERS);
  for (int i = made; i < MATCH_PLAYERS; ++i) EXPECT_EQ(g_players[i].actor, nullptr) << i;
  // Both teams point at their records whatever happened.
  for (int i = 0; i < TEAM_PLAYERS; ++i) {
    EXPECT_EQ(g_teams[0].players[i], &g_players[i]);
    EXPECT_EQ(g_teams[1].players[i], &g_players[TEAM_PLAYERS + i]);
  }
}

// MATCH_init does not go on without its actors: a clear fatal error.
TEST_F(RecordsTest, MatchInitStopsWithAClearErrorWhenAnActorCannotBeMade) {
  EXPECT_EXIT(
      {
        dup2(2, 1);  // the alert channel's console is the standard output
        initMatch();
        // The actors of the first set-up are given back; then nothing is left for new ones.
        TEAM_destroyPlayers();
        REFEREE_destroy();
        LINESMAN_destroy();
        std::vector<void*> ballast = exhaustHeap(0);
        MATCH_init(archive_, 0);
      },
      testing::ExitedWithCode(1), "MATCH_init: the referee's actor could not be made");
}

// With fewer than eleven players in play, the tick's per-team loops visit
// only the players in play.
TEST_F(RecordsTest, OnlyThePlayersInPlayAreStepped) {
  startMatch();
  playUntilInPlay();
  g_teams[1].playerCount = 9;
  PlayerRecord& benched = g_players[TEAM_PLAYERS + 10];
  const std::int32_t frames = benched.taskFrame;
  const float* at = PLAYER_getPosition(&benched);
  const float before[3] = {at[0], at[1], at[2]};
  const std::int32_t cell = benched.cellIndex[0];
  play(120);
  EXPECT_EQ(benched.taskFrame, frames);
  EXPECT_EQ(std::memcmp(PLAYER_getPosition(&benched), before, sizeof before), 0);
  EXPECT_EQ(benched.cellIndex[0], cell);
  EXPECT_GT(g_players[TEAM_PLAYERS + 8].taskFrame, frames);
}

}  // namespace
}  // namespace matchtest
