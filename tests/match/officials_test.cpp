// The referee's targets and restart places and the linesmen's places and
// flags, on a started match with the shipped clips.
#include <cmath>

#include "anim/actor.h"
#include "match/ball.h"
#include "match/matchevent.h"
#include "match/officials.h"
#include "match/pitch.h"
#include "match/rules.h"
#include "match/rulesblock.h"
#include "match_fixture.h"

namespace matchtest {
namespace {

class OfficialsTest : public MatchEnvironment {
 protected:
  void SetUp() override {
    MatchEnvironment::SetUp();
    startMatch();
    ASSERT_NE(g_rules.referee, nullptr);
  }
  static void putReferee(float x, float z) {
    const float at[3] = {x, 0.0f, z};
    g_rules.referee->SetPosition(at);
  }
  static const float* target() { return g_rules.referee->GetMoveTarget(); }
};

TEST_F(OfficialsTest, TheRefereeRunsTheDiagonalKeepsClearOfPlayersAndIgnoresSmallMoves) {
  // Far from the ball and from every player: the diagonal through the centre spot.
  putReferee(g_pitch.halfWidth - 10.0f, 0.0f);
  const float centre[3] = {0.0f, 0.0f, 0.0f};
  g_rules.refereeBallPoint[0] = 5000.0f;
  float t[3];
  REFEREE_chooseTarget(centre, t);
  EXPECT_FLOAT_EQ(t[0], 0.0f);
  EXPECT_FLOAT_EQ(t[2], 0.0f);
  // A ball that moved less than about 4.5 units keeps the last target.
  g_rules.refereeTarget[0] = 123.0f;
  const float nudged[3] = {4.0f, 0.0f, 0.0f};
  REFEREE_chooseTarget(nudged, t);
  EXPECT_FLOAT_EQ(t[0], 123.0f);
  // Players within 192 push him away from them: the last of the home line-up,
  // put on the pitch (the line-up stands at the tunnel).
  const float onPitch[3] = {600.0f, 0.0f, 600.0f};
  g_teams[0].players[10]->actor->SetPosition(onPitch);
  const float* p = PLAYER_getPosition(g_teams[0].players[10]);
  putReferee(p[0] + 100.0f, p[2] - 100.0f);
  REFEREE_chooseTarget(centre, t);
  EXPECT_GT(t[0], p[0] + 100.0f);
  EXPECT_LT(t[2], p[2] - 100.0f);
}

TEST_F(OfficialsTest, TheRefereeTakesTheFreeKickAndPenaltyPlaces) {
  const float hl = g_pitch.halfLength;
  g_matchState.restartTaker = nullptr;
  struct Case {
    const char* name;
    int phase;
    float spot[3];
    float want[3];
  };
  const Case cases[] = {
      {"a free kick in the attacking third, no taker", 5, {800, 0, hl - 300}, {800 - 288, 0, hl - 300 - 576}},
      {"a free kick nearer the middle, no taker", 5, {300, 0, 600}, {0, 0, 600 - 288}},
      {"a penalty at +z", 4, {0, 0, hl - 576}, {384, 0, hl - 576 + 144}},
      {"a penalty at -z", 4, {0, 0, -(hl - 576)}, {-384, 0, -(hl - 576) - 144}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::memcpy(g_ball.restartSpot, c.spot, sizeof c.spot);
    REFEREE_takeRestartPosition(c.phase);
    EXPECT_FLOAT_EQ(target()[0], c.want[0]);
    EXPECT_FLOAT_EQ(target()[2], c.want[2]);
  }
}

TEST_F(OfficialsTest, TheLinesmenTakeTheirRestartPlacesAndFlagOnlyWhatIsCalled) {
  const float hl = g_pitch.halfLength;
  float at[3];
  // A throw-in near the goal line: the near one wraps back on the pitch side,
  // the other never crosses into the other half.
  MATCH_setPhase(PHASE_THROW_IN, 0);
  g_ball.outOfPlayPosition[2] = hl - 100.0f;
  LINESMAN_restartPosition(0, at);
  EXPECT_FLOAT_EQ(at[2], hl - 292.0f);
  LINESMAN_restartPosition(1, at);
  EXPECT_FLOAT_EQ(at[2], 0.0f);
  g_ball.outOfPlayPosition[2] = -(hl - 100.0f);
  LINESMAN_restartPosition(1, at);
  EXPECT_FLOAT_EQ(at[2], -(hl - 292.0f));
  LINESMAN_restartPosition(0, at);
  EXPECT_FLOAT_EQ(at[2], 0.0f);
  // A corner at +z: linesman 0 stands 168 inside his goal line.
  MATCH_setPhase(PHASE_CORNER, 0);
  g_ball.restartSpot[2] = hl - 28.0f;
  LINESMAN_restartPosition(0, at);
  EXPECT_FLOAT_EQ(at[2], hl - 168.0f);
  EXPECT_FLOAT_EQ(at[0], -(g_pitch.halfWidth + 48.0f));
  LINESMAN_restartPosition(1, at);
  EXPECT_FLOAT_EQ(at[0], g_pitch.halfWidth + 48.0f);
  EXPECT_NE(at[2], hl - 168.0f);
  // Event 2 raises exactly one flag; 52 raises none.
  g_ball.owner = g_teams[0].players[9];
  MATCHEVENT_broadcast(2);
  int flags = 0;
  for (const LinesmanRecord& l : g_linesmen) flags += l.state == LINESMAN_FLAG_OFFSIDE ? 1 : 0;
  EXPECT_EQ(flags, 1);
  MATCHEVENT_broadcast(52);
  int noted = 0;
  for (const LinesmanRecord& l : g_linesmen) noted += l.state == LINESMAN_OFFSIDE_NOTED ? 1 : 0;
  EXPECT_EQ(noted, 1);
  LINESMAN_update();
  for (const LinesmanRecord& l : g_linesmen) EXPECT_EQ(l.state, LINESMAN_FOLLOWING);
  g_ball.owner = nullptr;
}

}  // namespace
}  // namespace matchtest
