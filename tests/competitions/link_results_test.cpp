// The results export of a linked match from recorded statistics: the
// sections and their values, goals by time and side, playing times, the
// bound of the results block, and the removal of the imported teams.
#include "competitions/link_results.h"

#include "link_fixture.h"
#include "match/roster.h"
#include "match/stats.h"

namespace linktest {
namespace {

class LinkResultsTest : public testing::Test {
 protected:
  void SetUp() override {
    g_statistics = MatchStatistics{};
    MATCHROSTER_reset();
    // Two players a side who started; their club-manager ids are 10 x id.
    for (int side = 0; side < 2; ++side)
      for (int slot = 0; slot < 2; ++slot) {
        MatchRoster::Slot* s = MATCHROSTER_getSlot(side, slot);
        s->playerId = 500 + 10 * side + slot;
        s->squadRole = slot == 0 ? 0 : 17;
        QelTrelis::getInstance()->addPlayer(2 * side + slot, s->playerId, 10 * s->playerId);
      }
    // A substitute of the home side who stays on the bench.
    MatchRoster::Slot* bench = MATCHROSTER_getSlot(0, 2);
    bench->playerId = 502;
    bench->squadRole = ROSTER_SQUAD_SUBSTITUTE;
    QelTrelis::getInstance()->addPlayer(4, bench->playerId, 10 * bench->playerId);
    g_statistics.finalClock = 5400;
    g_statistics.periodsPlayed = 2;
    g_statistics.manOfTheMatchSide = 1;
    g_statistics.manOfTheMatchSlot = 1;
  }
  void TearDown() override {
    QelTrelis::destroy();
    MATCHROSTER_reset();
    g_statistics = MatchStatistics{};
  }
  static void goal(int side, std::int32_t player, int seconds, std::uint8_t flags = 0) {
    GoalEntry& g = g_statistics.goalLog[g_statistics.goalCount++];
    g = GoalEntry{};
    g.flags = static_cast<std::uint8_t>((side ? GOAL_SIDE : 0) | flags);
    g.playerId = player;
    g.seconds = static_cast<std::uint16_t>(seconds);
    if (!(flags & GOAL_SHOOT_OUT)) ++g_statistics.scores[(flags & GOAL_OWN) ? 1 - side : side];
  }
  static std::string results(int* skipped = nullptr, const Trelis::Text& type = u"1.0") {
    Trelis::Writer w;
    w.init();
    return Trelis::narrow(TRELIS_writeResults(w, g_statistics, type, u"t", skipped));
  }
};

// A whole results text: the file type, the result's figures with home
// before away, one section per goal, booking and chance (other chances are
// left out), and the playing times of the players who took part.
TEST_F(LinkResultsTest, TheResultsTextHoldsEverySectionInItsLayout) {
  goal(0, 500, 600);
  CardEntry& c = g_statistics.cardLog[g_statistics.cardCount++];
  c = CardEntry{};
  c.flags = 0x01;
  c.playerId = 511;
  c.seconds = 1000;
  for (std::uint8_t kind : {SHOT_ON_TARGET, static_cast<std::uint8_t>(0x80 | SHOT_OFF_TARGET), SHOT_LOB}) {
    ShotEntry& s = g_statistics.shotLog[g_statistics.shotCount++];
    s = ShotEntry{};
    s.kind = kind;
    s.playerId = 501;
    s.seconds = 1200;
  }
  g_statistics.sides[0].shots = 3;
  g_statistics.sides[0].shotsOnTarget = 1;
  g_statistics.sides[1].corners = 4;
  g_statistics.sides[1].bookings = 1;
  g_statistics.sides[0].fouls = 2;
  g_statistics.sides[1].offsides = 5;
  g_statistics.sides[0].possessionTicks[0] = 60;
  g_statistics.sides[1].possessionTicks[1] = 40;
  const std::string expected =
      "FILE TYPE\r\nfile type\tmatch results\r\ntrelis\t1.0\r\ntitle\tt\r\nEND\r\n\r\n"
      "RESULT INFO\r\nhomegoals\t1\r\nawaygoals\t0\r\nnumberofhalfs\t2\r\n"
      "homegoals45min\t1\r\nawaygoals45min\t0\r\nhomegoals90min\t1\r\nawaygoals90min\t0\r\n"
      "homegoals105min\t1\r\nawaygoals105min\t0\r\nhomegoals120min\t1\r\nawaygoals120min\t0\r\n"
      "homeshotattempts\t3\r\nawayshotattempts\t0\r\nhomeshots\t1\r\nawayshots\t0\r\n"
      "homecorners\t0\r\nawaycorners\t4\r\nhomebookings\t0\r\nawaybookings\t1\r\n"
      "homefouls\t2\r\nawayfouls\t0\r\nhomeoffsides\t0\r\nawayoffsides\t5\r\n"
      "homeballpossession\t60\r\nawayballpossession\t40\r\nmanofmatchid\t5110\r\nEND\r\n\r\n"
      "SCORER INFO\r\nqelplayerid\t5000\r\ntime\t600\r\nassistplayerid\t0\r\nowngoal\t\"no\"\r\n"
      "shootout\t\"no\"\r\nEND\r\n\r\n"
      "BOOKING INFO\r\nqelplayerid\t5110\r\ntime\t1000\r\ncardtype\t\"yellow\"\r\nEND\r\n\r\n"
      "CHANCE INFO\r\nqelplayerid\t5010\r\ntime\t1200\r\nEND\r\n\r\n"
      "CHANCE INFO\r\nqelplayerid\t5010\r\ntime\t1200\r\nEND\r\n\r\n"
      "PLAYTIME INFO\r\nplayerid\t5000\t5400\r\nplayerid\t5010\t5400\r\nplayerid\t5100\t5400\r\n"
      "playerid\t5110\t5400\r\nEND\r\n";
  EXPECT_EQ(results(), expected);
}

// Goals per side up to a time: own goals count for the other side, a goal
// at the very second counts, shoot-out goals count only in the totals.
TEST_F(LinkResultsTest, GoalsAreCreditedBySideAndTime) {
  goal(0, 500, 600, GOAL_OWN);  // a home player's own goal: the away side's
  goal(0, 501, 2700);
  goal(1, 510, 2701);
  goal(1, 511, 5400, GOAL_OWN);
  goal(0, 500, 7300, GOAL_SHOOT_OUT);
  const struct {
    int side;
    std::int32_t time, goals;
  } cases[] = {{0, 599, 0}, {1, 600, 1}, {0, 600, 0}, {0, 2700, 1}, {1, 2700, 1},
               {1, 5400, 2}, {0, 5400, 2}, {0, 7200, 2}, {0, 9999, 2}};
  for (const auto& c : cases)
    EXPECT_EQ(TRELIS_goalsUpTo(g_statistics, c.side, c.time), c.goals) << c.side << " " << c.time;
  // The totals add the shoot-out: 2-2 decided 4-3 on penalties gives 6 and 5.
  g_statistics.shootOut.goals[0] = 4;
  g_statistics.shootOut.goals[1] = 3;
  const std::string text = results();
  EXPECT_NE(text.find("homegoals\t6\r\nawaygoals\t5\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("homegoals45min\t1\r\nawaygoals45min\t1\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("shootout\t\"yes\""), std::string::npos);
  EXPECT_NE(text.find("owngoal\t\"yes\""), std::string::npos);
}

// A substitute on at 4000 of a match that ended at 5400 played 1400 seconds,
// the player he replaced 4000; a substitute who never came on took no part.
TEST_F(LinkResultsTest, PlayingTimesFollowTheSubstitutions) {
  SubstitutionEntry& e = g_statistics.substitutionLog[g_statistics.substitutionCount++];
  e.sideAndSeconds = 4000u;
  e.inId = 502;
  e.outId = 501;
  EXPECT_EQ(TRELIS_playTime(g_statistics, 0, 2), 1400);
  EXPECT_EQ(TRELIS_playTime(g_statistics, 0, 1), 4000);
  EXPECT_EQ(TRELIS_playTime(g_statistics, 0, 0), 5400);
  EXPECT_EQ(TRELIS_playTime(g_statistics, 0, 3), 0) << "an empty slot";
  e.sideAndSeconds = 0x80000000u | 4000u;  // the flag bit is no part of the time
  EXPECT_EQ(TRELIS_playTime(g_statistics, 0, 2), 1400);
  const std::string text = results();
  EXPECT_NE(text.find("SUBSTITUTION INFO\r\nqeloutplayerid\t5010\r\nqelinplayerid\t5020\r\ntime\t4000\r\nEND"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("playerid\t5020\t1400\r\n"), std::string::npos);
}

// Injuries name the slot's player and the severity; players who were not
// imported are written with club-manager id 0; a match without logs has no
// such sections but its playing times.
TEST_F(LinkResultsTest, InjuriesAndUnknownPlayers) {
  EXPECT_EQ(results().find("INFO\r\nqel"), std::string::npos);
  EXPECT_NE(results().find("PLAYTIME INFO"), std::string::npos);
  const char* const severities[] = {"injurytype\t\r\n", "injurytype\t\"severity low\"\r\n",
                                    "injurytype\t\"severity med\"\r\n", "injurytype\t\"severity high\"\r\n"};
  for (std::uint8_t severity = 0; severity < 4; ++severity) {
    InjuryEntry& e = g_statistics.injuryLog[g_statistics.injuryCount++];
    e.side = 1;
    e.slot = 0;
    e.severity = severity;
    e.seconds = 300;
  }
  goal(1, 999, 100);
  const std::string text = results();
  for (const char* s : severities) EXPECT_NE(text.find(std::string("qelplayerid\t5100\r\ntime\t300\r\n") + s), std::string::npos) << s;
  EXPECT_NE(text.find("SCORER INFO\r\nqelplayerid\t0\r\n"), std::string::npos);
}

// The text never passes its bound: a section that does not fit is left out
// whole and counted, and the rest is written.
TEST_F(LinkResultsTest, SectionsThatDoNotFitAreLeftOutWhole) {
  int skipped = -1;
  EXPECT_EQ(results(&skipped).size() > 0, true);
  EXPECT_EQ(skipped, 0);
  const Trelis::Text huge(TRELIS_RESULTS_MAX_UNITS - 10, u'x');
  const std::string text = results(&skipped, huge);
  EXPECT_EQ(skipped, 1);
  EXPECT_EQ(text.find("FILE TYPE"), std::string::npos);
  EXPECT_EQ(text.rfind("RESULT INFO", 0), 0u);
  EXPECT_LE(text.size(), TRELIS_RESULTS_MAX_UNITS);
}

class LinkExportTest : public LinkTest {};

// The export fills the 65536-byte block with the text and a 0 unit, and
// removes the imported teams: two more places are free afterwards.
TEST_F(LinkExportTest, TheExportFillsItsBlockAndRemovesTheImportedTeams) {
  const std::u16string rules = linkText("team\tqelteamid\t:=\tid\nplayer\tplayerid\t:=\tid\n");
  ASSERT_TRUE(import(linkText("NEW TEAM\nid\t1\nEND\nNEW PLAYER\nid\t7\nEND\nNEW TEAM\nid\t2\nEND\n"), rules));
  QelTrelis::Instance* s = QelTrelis::getInstance();
  s->setTitle(u"the title");
  EXPECT_EQ(s->freeTeamSlots(), 6);
  g_statistics = MatchStatistics{};
  std::uint32_t size = 0;
  const std::uint8_t* block = s->exportResults(&size);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(size, QelTrelis::RESULTS_BLOCK_BYTES);
  EXPECT_EQ(block, s->resultsBlock());
  const Trelis::Text text = Trelis::fromBytes(block, size);
  EXPECT_EQ(text.rfind(u"FILE TYPE\r\n", 0), 0u);
  EXPECT_NE(text.find(u"title\tthe title\r\n"), Trelis::Text::npos);
  EXPECT_EQ(text.substr(text.size() - 5), u"END\r\n");
  EXPECT_EQ(block[2 * text.size()], 0);
  EXPECT_EQ(s->freeTeamSlots(), 8);
  EXPECT_EQ(importedPlayers(), 0);
  s->releaseResults();
  EXPECT_EQ(s->resultsBlock(), nullptr);
}

}  // namespace
}  // namespace linktest
