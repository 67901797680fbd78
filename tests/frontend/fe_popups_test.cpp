// The in-match popups on a loaded match: the text of each kind, the queue of
// waiting boxes, the caption movie's two requests and the switches that keep
// popups away.
#include <string>
#include <vector>

#include "frontend/fe_popups.h"
#include "loaded_match.h"
#include "present/crowd_rating.h"
#include "teamai/teammanager.h"

namespace {

// What a raised box carries after its composed text. compose() returns the text without it, so
// tests of currentText() and data_popup add it, and the league name must match the one set in
// SetUp.
constexpr char kEnd[] = "&side3=pause/cup&title2=Sunday League";

// Fixture for the popups: it fills the teams and players that the texts are made from and starts
// with no box shown or waiting. Some tests check compose() alone, which gives the text of a kind
// without raising it; others drive show(), next() and reset() and watch the box on screen and the
// queue. Match state, teams and ratings are global, so TearDown clears what the tests point at or
// count.
class FePopups : public fetest::LoadedMatch {
 protected:
  void SetUp() override {
    LoadedMatch::SetUp();
    // These two values let popups through; POPUP 0 or a practice mode other than 0, such as 4,
    // keeps them away.
    CONFIG_setInt("POPUP", 1);
    CONFIG_setInt("PRACTICE_MODE", 0);
    // The commentary box, kind 0, has a text in English and is empty when the language is "fre".
    CONFIG_setString("OPTIONS/TEXT_LANGUAGE", "eng");
    MATCHROSTER_getTable()->competitionName.assign("Sunday League");
    // With the flag at 0 the match box of kind 2 is a "Friendly" of level 0; one test raises the
    // flag to get the other title.
    MATCHROSTER_getTable()->levelFlag = 0;
    for (int side = 0; side < 2; ++side) {
      g_teams[side].side = side;
      g_teams[side].playerCount = 11;
      g_teams[side].goalkeeper = nullptr;
      for (int i = 0; i < 11; ++i) {
        // Both sides share one array with eleven records a side, so away slot 4 is record 15.
        // player() counts the same way.
        PlayerRecord& p = g_players[side * 11 + i];
        // The same ids as in the roster, so that a player record leads to the roster's names.
        p.playerId = idOf(side, i);
        p.team = &g_teams[side];
      }
    }
    g_clock.periodKind = 0;
    // Drops a box or a queue left by an earlier test before this one counts them.
    GUI::PopupManager::reset();
  }
  void TearDown() override {
    GUI::PopupManager::reset();
    for (int side = 0; side < 2; ++side) g_teams[side] = TeamRecord{};
    // These point into g_players; left set, a later test that expects no scorer or taker would
    // find one.
    g_matchState.scorer = g_matchState.ownGoalPlayer = g_matchState.penaltyTaker = nullptr;
    g_matchState.flags = 0;
    RATING_reset();
    CONFIG_setInt("POPUP", 1);
    LoadedMatch::TearDown();
  }
  static PlayerRecord* player(int side, int slot) { return &g_players[side * 11 + slot]; }
  // Gives the text without showing or queueing anything. The data pointer matters for kinds 9 and
  // 10, which read a substitution from it.
  static std::string compose(std::int32_t kind, const void* data = nullptr) {
    return GUI::PopupManager::compose(kind, data).c_str();
  }
  // Builds the text in the order compose() writes it. The last two words belong to the home and
  // away side: "1" marks the side of the named player, and "13" and "14" stand together in boxes
  // about both teams.
  static std::string box(int level, const std::string& title1, const std::string& text1, const std::string& text2,
                         const std::string& side1, const std::string& side2) {
    return "level=" + std::to_string(level) + "&title1=" + title1 + "&text1=" + text1 + "&text2=" + text2 +
           "&side1=" + side1 + "&side2=" + side2;
  }
};

// Every kind's text against its row, on one loaded match.
TEST_F(FePopups, TextOfEveryKind) {
  MatchRoster::Side* home = MATCHROSTER_getSide(0);
  MatchRoster::Side* away = MATCHROSTER_getSide(1);
  home->competition.tablePosition = 3;
  home->competition.won = 5;
  home->competition.drawn = 2;
  home->competition.lost = 1;
  home->competition.points = 17;
  away->competition.tablePosition = 11;
  away->competition.points = 4;
  away->competition.lost = 6;
  // The first leg's goals appear only in the second leg's box, as "First leg 1 - 3".
  home->firstLegGoals = 1;
  away->firstLegGoals = 3;
  // Round 7 gives "Semi-Finals" and leg 1 "Second leg"; legs count from 0.
  CONFIG_setInt("OPTIONS/ROUNDTYPE", 7);
  CONFIG_setInt("OPTIONS/LEG", 1);
  // Kept so the end of the test can put them back, since TearDown doesn't restore the clock or the
  // period length.
  const std::int32_t periodIndex = g_clock.periodIndex, playLength = g_clock.playLength;
  const std::int32_t firstHalf = g_periods[0].nominalMinutes;
  g_clock.periodIndex = 1;
  // With the second period just begun and a first one of 45 minutes, the score box is headed
  // "45:00".
  g_clock.playLength = 0;
  g_periods[0].nominalMinutes = 45;
  addGoal(0, idOf(0, 9), 1234);
  // The goal box needs the scorer in the match state as well as the logged goal: the log gives the
  // minute, 1234 seconds being 21'.
  g_matchState.scorer = player(0, 9);
  // The player's own count picks the title: 1 keeps "Goal!", and 2 would make it "Second goal!".
  STATS_getEntry(0, 9)->goals = 1;
  addBooking(3, idOf(1, 7), 90);
  // Side 1, slot 4. The entry is written straight into the log, so the count has to be raised by
  // hand.
  g_statistics.injuryLog[0] = InjuryEntry{1, 4, 2, 600};
  g_statistics.injuryCount = 1;
  // Side, then the id going off, then the id coming on: kind 9 names the second word and kind 10
  // the third.
  const std::int32_t substitution[3] = {1, idOf(1, 8), idOf(1, 13)};
  g_matchState.penaltyTaker = player(1, 10);
  g_teams[0].goalkeeper = player(0, 0);
  g_teams[1].goalkeeper = player(1, 0);
  // In phase 9 the statistics box names the keeper of phaseSide itself, here home; phase 2 would
  // name the other side's.
  g_matchState.phaseSide = 0;
  g_matchState.phase = 9;
  RATING_reset();
  // The only player marked as having taken part, which makes him the man of the match.
  RATING_slot(1, 6)->tookPart = 1;
  RATING_slot(1, 6)->counter[0] = 40;
  const std::string hFull = fullName(0, 9), aKeeper = fullName(1, 0), hKeeper = fullName(0, 0);
  // The texts are query strings, so a percent sign is written as %25: "0%25" reads 0%.
  const struct {
    std::int32_t kind;
    const void* data;
    std::string text;
  } cases[] = {
      {0, nullptr, box(0, "Commentary", "Live commentary is on", "Change it in the options", "none", "none")},
      {1, nullptr, box(0, "Last meeting", "3 - 1", "July 12, 2002", "13", "14")},
      {2, nullptr, box(0, "Friendly", "Harbour Rovers", "Vale Athletic", "13", "14")},
      {3, nullptr,
       box(0, "League table", "3. Harbour Rovers W 5  D 2  L 1  Pts 17", "11. Vale Athletic W 0  D 0  L 6  Pts 4",
           "13", "14")},
      {4, nullptr, box(1, "Semi-Finals", "Second leg", "First leg 1 - 3", "13", "14")},
      {5, nullptr, box(0, "45:00", "2 - 1", "", "13", "14")},
      {6, nullptr, box(0, "Goal!", hFull, "21'", "1", "none")},
      {7, nullptr, box(0, "Red card", fullName(1, 7), "2'", "red", "1")},
      {8, nullptr, box(0, "Injury", fullName(1, 4), "Out for Substitution", "injury", "1")},
      {9, substitution, box(0, "Substitution", fullName(1, 8), "Off", "none", "none")},
      {10, substitution, box(0, "Substitution", fullName(1, 13), "On", "none", "none")},
      {11, nullptr, box(0, "Penalty", "Penalty kick", "Vale Athletic", "none", "1")},
      {12, nullptr, box(0, "Match statistics", hKeeper, "Saves: 5", "1", "none")},
      {13, nullptr, box(0, "Match statistics", "7   Shots    8", "3   On target    4", "13", "14")},
      {14, nullptr, box(0, "Match statistics", "4    Corners    5", "", "13", "14")},
      {15, nullptr, box(0, "Match statistics", "0%25    Possession    0%25", "", "13", "14")},
      {16, nullptr, box(0, "Match abandoned", "Harbour Rovers are short of players", "", "none", "none")},
      {17, nullptr, box(0, "Goalkeeper", hKeeper, "Saves: 5", "1", "none")},
      {18, nullptr, box(0, "Goalkeeper", aKeeper, "Saves: 6", "none", "1")},
      {19, nullptr, box(0, "Man of the Match", fullName(1, 6), "", "none", "1")},
      {20, nullptr, box(0, "Match statistics", "0%25    Passing    0%25", "", "13", "14")},
      {21, nullptr, box(0, "Kova Football", "", "", "none", "none")},
  };
  // A new kind doesn't compile here until the table has a row for it.
  static_assert(std::size(cases) == GUI::PopupManager::KINDS);
  // EXPECT goes on after a mismatch, so one run names every kind that differs and still reaches
  // the restoring lines below.
  for (const auto& c : cases) EXPECT_EQ(compose(c.kind, c.data), c.text) << "kind " << c.kind;
  g_clock.periodIndex = periodIndex;
  g_clock.playLength = playLength;
  g_periods[0].nominalMinutes = firstHalf;
}

// The rows' other cases: commentary in another language, no player to name,
// own goals, a player's second, third and fourth goals, the golden goal, the
// penalty, the other cup titles, a level word, a side short of players.
TEST_F(FePopups, TextsOfTheRowsOtherCases) {
  CONFIG_setString("OPTIONS/TEXT_LANGUAGE", "fre");
  EXPECT_EQ(compose(0), "");
  // Kinds 7, 8 and 11 have a fixed text for when there is nobody to name, without the side words,
  // hence no box() here. Kinds 6, 9 and 19 come out empty instead.
  EXPECT_EQ(compose(7), "level=0&title1=Card&text1=can't disply popup");
  EXPECT_EQ(compose(8), "level=0&title1=Injury&text1=There's no injury&text2= ");
  EXPECT_EQ(compose(11), "level=0&title1=Penaltyshot&text1=can't disply popup");
  EXPECT_EQ(compose(6), "");
  EXPECT_EQ(compose(9), "");
  EXPECT_EQ(compose(19), "");

  addGoal(GOAL_SIDE, idOf(1, 2), 4000);
  // A logged goal without a scorer in the match state gives the level and nothing more.
  EXPECT_EQ(compose(6), "level=0");
  struct GoalCase {
    std::uint8_t flags;
    std::int32_t goals;
    std::int32_t periodKind;
    const char* title;
    const char* time;
  };
  // An own goal has its own title. Otherwise the player's goals choose it, except that in a
  // shoot-out a third goal isn't a hat-trick and in the golden goal period the title is "Golden
  // Goal!". A penalty only adds to the time. The logged 4000 seconds round to 67'.
  const GoalCase goals[] = {
      {GOAL_SIDE | GOAL_OWN, 0, 0, "Own goal!", "67'"},
      {0, 2, 0, "Second goal!", "67'"},
      {0, 3, 0, "Hat-trick!", "67'"},
      {0, 3, PERIOD_SHOOT_OUT, "Third goal!", "67'"},
      {0, 4, 0, "Fourth goal!", "67'"},
      {0, 0, PERIOD_GOLDEN_GOAL, "Golden Goal!", "67'"},
      {GOAL_PENALTY, 1, 0, "Goal!", "67' / Penalty"},
  };
  for (const GoalCase& g : goals) {
    g_statistics.goalLog[0].flags = g.flags;
    // Both players are set in each row, so GOAL_OWN alone decides which of them is named.
    g_matchState.ownGoalPlayer = player(1, 2);
    g_matchState.scorer = player(0, 5);
    g_clock.periodKind = g.periodKind;
    STATS_getEntry(0, 5)->goals = static_cast<std::uint8_t>(g.goals);
    const bool own = g.flags & GOAL_OWN;
    const std::string name = own ? fullName(1, 2) : fullName(0, 5);
    EXPECT_EQ(compose(6), box(0, g.title, name, g.time, own ? "none" : "1", own ? "1" : "none")) << g.title;
  }
  g_clock.periodKind = 0;

  // Leg 2 shows the two teams in place of a leg, a first leg has no earlier score to add, and
  // round 0 falls back to "Cup tie".
  const struct {
    std::int32_t round, leg;
    std::string text;
  } cups[] = {{6, 0, box(1, "Quarter-Finals", "First leg", "", "13", "14")},
              {8, 2, box(1, "Final", "Harbour Rovers", "Vale Athletic", "13", "14")},
              {0, 0, box(1, "Cup tie", "First leg", "", "13", "14")}};
  for (const auto& c : cups) {
    CONFIG_setInt("OPTIONS/ROUNDTYPE", c.round);
    CONFIG_setInt("OPTIONS/LEG", c.leg);
    EXPECT_EQ(compose(4), c.text);
  }

  MATCHROSTER_getTable()->levelFlag = 1;
  // The source stays set after the test unless cleared, so it is taken away again right after the
  // one check that uses it.
  TEAM_setCompetitionIdSource([] { return std::int32_t{2}; });
  EXPECT_EQ(compose(2), box(1, "Today's match", "Harbour Rovers", "Vale Athletic", "13", "14"));
  TEAM_setCompetitionIdSource(nullptr);
  g_teams[0].playerCount = 6;
  EXPECT_EQ(compose(16), box(0, "Match abandoned", "Vale Athletic are short of players", "", "none", "none"));
  // The keeper of the side the match state names, the other side in phase 2.
  g_teams[1].goalkeeper = player(1, 0);
  g_matchState.phaseSide = 0;
  g_matchState.phase = 2;
  EXPECT_EQ(compose(12), box(0, "Match statistics", fullName(1, 0), "Saves: 6", "none", "1"));
  // A substitution naming no side of the match shows nothing.
  const std::int32_t bad[3] = {5, idOf(1, 1), idOf(1, 2)};
  EXPECT_EQ(compose(9, bad), "");
  // Kinds run from 0 to 21; these two lie just outside.
  EXPECT_EQ(compose(-1), "");
  EXPECT_EQ(compose(22), "");
}

// Show, queue, next: the box comes up at once, the second waits for
// game_popup; data_popup keeps the last text when nothing is left. (Without a
// display the caption movie itself is not loaded: the shipped run's test
// shows it drawn.)
TEST_F(FePopups, BoxesWaitTheirTurn) {
  // Kind 21 has a fixed title and needs nothing from the match, which makes it a handy first box.
  GUI::PopupManager::show(21, nullptr);
  EXPECT_TRUE(GUI::PopupManager::isShowing());
  EXPECT_EQ(GUI::PopupManager::currentKind(), 21);
  const std::string title = box(0, "Kova Football", "", "", "none", "none") + kEnd;
  EXPECT_EQ(std::string(GUI::PopupManager::currentText().c_str()), title);
  System::KovaString reply;
  GUI::dataRequest("data_popup", reply);
  EXPECT_EQ(std::string(reply.c_str()), title);

  GUI::PopupManager::show(14, nullptr);
  // With a box on screen show() only queues; the current kind stays until next().
  EXPECT_EQ(GUI::PopupManager::currentKind(), 21);
  EXPECT_EQ(GUI::PopupManager::waitingCount(), 1);
  // The movie's request for the next box: it takes the waiting one off the queue and shows it.
  ASSERT_TRUE(GUI::gameCommand("game_popup", ""));
  EXPECT_EQ(GUI::PopupManager::currentKind(), 14);
  GUI::dataRequest("data_popup", reply);
  const std::string corners = box(0, "Match statistics", "4    Corners    5", "", "13", "14") + kEnd;
  EXPECT_EQ(std::string(reply.c_str()), corners);

  GUI::PopupManager::next();
  EXPECT_FALSE(GUI::PopupManager::isShowing());
  EXPECT_EQ(GUI::PopupManager::currentKind(), GUI::PopupManager::NONE);
  GUI::dataRequest("data_popup", reply);
  EXPECT_EQ(std::string(reply.c_str()), corners);
  // With nothing shown and nothing waiting, next() changes nothing.
  GUI::PopupManager::next();
  EXPECT_FALSE(GUI::PopupManager::isShowing());
}

// A menu opening drops the waiting boxes and closes the one on screen; while
// the match is halted a popup replaces the text but shows nothing, and a
// waiting one brought up is dropped.
TEST_F(FePopups, MenusAndHaltsKeepBoxesAway) {
  GUI::PopupManager::show(21, nullptr);
  GUI::PopupManager::show(14, nullptr);
  GUI::PopupManager::show(13, nullptr);
  // Three raised: the first is on screen, so two wait.
  EXPECT_EQ(GUI::PopupManager::waitingCount(), 2);
  GUI::PopupManager::reset();
  EXPECT_FALSE(GUI::PopupManager::isShowing());
  EXPECT_EQ(GUI::PopupManager::waitingCount(), 0);
  // The queue was emptied too, so next() finds nothing to bring up.
  GUI::PopupManager::next();
  EXPECT_FALSE(GUI::PopupManager::isShowing());

  g_matchState.flags |= MATCH_PRESENTATION_HOLD;
  GUI::PopupManager::show(14, nullptr);
  EXPECT_FALSE(GUI::PopupManager::isShowing());
  EXPECT_EQ(std::string(GUI::PopupManager::currentText().c_str()),
            box(0, "Match statistics", "4    Corners    5", "", "13", "14") + kEnd);
  // Cleared so the next box really comes up and the one after it has something to wait behind.
  g_matchState.flags &= ~MATCH_PRESENTATION_HOLD;

  GUI::PopupManager::show(21, nullptr);
  GUI::PopupManager::show(14, nullptr);
  g_matchState.flags |= MATCH_PRESENTATION_HOLD;
  // The waiting box is taken off the queue before the halt is looked at, so it is lost and not
  // kept for later: the count is 0.
  GUI::PopupManager::next();
  EXPECT_FALSE(GUI::PopupManager::isShowing());
  EXPECT_EQ(GUI::PopupManager::waitingCount(), 0);
  g_matchState.flags &= ~MATCH_PRESENTATION_HOLD;
}

TEST_F(FePopups, SwitchesAndEmptyTextsRaiseNothing) {
  const struct {
    const char* key;
    std::int32_t value;
  } switches[] = {{"POPUP", 0}, {"PRACTICE_MODE", 4}};
  // One switch at a time, each put back before the next, so the second row can't pass because of
  // the first.
  for (const auto& s : switches) {
    CONFIG_setInt(s.key, s.value);
    GUI::PopupManager::show(21, nullptr);
    EXPECT_FALSE(GUI::PopupManager::isShowing()) << s.key;
    CONFIG_setInt(s.key, s.key == std::string("POPUP") ? 1 : 0);
  }
  CONFIG_remove("POPUP");
  GUI::PopupManager::show(19, nullptr);  // nobody took part: no man of the match
  EXPECT_FALSE(GUI::PopupManager::isShowing());
  GUI::PopupManager::show(21, nullptr);  // without the key popups are shown
  EXPECT_TRUE(GUI::PopupManager::isShowing());
  // An empty text isn't queued behind a shown box either.
  GUI::PopupManager::show(19, nullptr);
  EXPECT_EQ(GUI::PopupManager::waitingCount(), 0);
}

// Seventeen waiting boxes: the oldest waiting one makes room, the kinds and
// texts stay paired, and the count never passes sixteen.
TEST_F(FePopups, TheSeventeenthWaitingBoxDropsTheOldest) {
  GUI::PopupManager::show(21, nullptr);
  // Five kinds that need no data of their own and have different texts, so a box out of turn shows
  // up.
  const std::int32_t kinds[] = {13, 14, 15, 20, 5};
  // Kind 21 is on screen, so all 17 of these go to the queue. It holds 16, and the first one, kind
  // 13, is dropped.
  for (int i = 0; i < GUI::PopupManager::RING + 1; ++i) GUI::PopupManager::show(kinds[i % 5], nullptr);
  EXPECT_EQ(GUI::PopupManager::waitingCount(), GUI::PopupManager::RING);
  // The eighteenth box, index 17, and 17 % 5 is 2, so the cycle goes on unbroken. It pushes out
  // the second one, kind 14.
  GUI::PopupManager::show(kinds[2], nullptr);
  EXPECT_EQ(GUI::PopupManager::waitingCount(), GUI::PopupManager::RING);
  // Waiting now: the boxes raised third to eighteenth.
  for (int i = 2; i < GUI::PopupManager::RING + 2; ++i) {
    // Sixteen steps, from index 2, kind 15, to index 17, kind 15 again, oldest first.
    GUI::PopupManager::next();
    const std::int32_t kind = kinds[i % 5];
    ASSERT_EQ(GUI::PopupManager::currentKind(), kind) << i;
    // The match hasn't changed since the boxes were raised, so composing again gives the text
    // stored then; a kind paired with another box's text fails here.
    EXPECT_EQ(std::string(GUI::PopupManager::currentText().c_str()), compose(kind) + kEnd) << i;
  }
  GUI::PopupManager::next();
  EXPECT_FALSE(GUI::PopupManager::isShowing());
}

}  // namespace
