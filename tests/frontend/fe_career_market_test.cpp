// The career's training, news, transfer and squad-list screens over a
// career of the shipped first division.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "career_fixture.h"
#include "competitions/tm_event.h"
#include "competitions/tm_season.h"
#include "competitions/tm_transfer.h"
#include "competitions/tmdb_bridge.h"
#include "frontend/fe_career.h"
#include "frontend/fe_career_screens.h"
#include "db/loaded.h"
#include "db/loaders.h"
#include "db/query.h"
#include "platform/language.h"

namespace {

using fetest::Reply;
namespace db = DB::PELUX;

class CareerMarketTest : public fetest::CareerScreens {
 protected:
  void SetUp() override {
    fetest::CareerScreens::SetUp();
    CAREER_resetSeasonNews();
    CAREER_resetSelectedPlayer();
  }
  void TearDown() override {
    CAREER_resetSeasonNews();
    CAREER_resetSelectedPlayer();
    fetest::CareerScreens::TearDown();
  }
  void playOut() {
    TM::Season* s = control()->season();
    while (s->currentMatch() >= 0) {
      TM::Fixture f;
      ASSERT_EQ(control()->simulateNext(&f, INT32_MAX), 1);
    }
  }
  // Injures (20 days) every outfield player of a team past the first keep.
  static void injureAllBut(std::int32_t team, int keep) {
    const auto links = rows("teamplayerlinks", "teamid", team);
    int fit = 0;
    for (std::int32_t i = 0; i < links.size(); ++i) {
      const std::int32_t id = links[i].getInt("playerid");
      if (rows("players", "playerid", id)[0].getInt("preferredposition1") == 0) continue;
      if (fit++ < keep) continue;
      db::SetInt days("injurydaysout", 20);
      TM::DebugDB::instance()->updateCursor("playerstasis", "playerid", id, &days);
    }
  }
  // Players of another club linked to the user's club (1) until it holds n.
  static void growSquadTo(std::int32_t n) {
    db::Table* links = db::openTable("teamplayerlinks");
    ASSERT_NE(links, nullptr);
    for (const std::int32_t donor : {5, 6, 7}) {
      const auto spare = rows("teamplayerlinks", "teamid", donor);
      for (std::int32_t i = 0; i < spare.size() && rows("teamplayerlinks", "teamid", 1).size() < n; ++i)
        links->insertRecord(db::Condition::andAlso(db::Condition("teamid", 0, 1),
                                                   db::Condition("playerid", 1, spare[i].getInt("playerid"))));
    }
    ASSERT_GE(rows("teamplayerlinks", "teamid", 1).size(), n);
  }
  // A player of another first-division club.
  static std::int32_t otherClubPlayer(std::int32_t* team) {
    *team = 2;
    const auto links = rows("teamplayerlinks", "teamid", *team);
    return links.size() > 0 ? links[links.size() - 1].getInt("playerid") : 0;
  }
};

TEST(CareerNews, TickerLinesSplitAtTheLastBlank) {
  const std::string hundred = std::string(70, 'a') + " " + std::string(29, 'b');
  const struct {
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {{hundred, {std::string(70, 'a'), std::string(29, 'b')}},
               {std::string(90, 'c'), {std::string(80, 'c'), std::string(10, 'c')}},
               {"short text", {"short text"}},
               {" " + std::string(85, 'd'), {" " + std::string(79, 'd'), std::string(6, 'd')}}};
  for (const auto& c : cases) {
    System::KovaString rest(c.text.c_str());
    std::vector<std::string> got;
    do got.push_back(CAREER_splitText(80, rest).c_str());
    while (rest.length() > 0);
    EXPECT_EQ(got, c.lines) << c.text;
  }
}

// The intensity's cost moves the week's budget; every player's own training
// slots are charged at his costs and refunded when cleared.
TEST_F(CareerMarketTest, TrainingChoicesMoveTheBudget) {
  startSeason(7, "career");
  const Reply t = ask("data_team_train");
  const int budget = number(t, "weeklybudget"), extra = number(t, "training_xtra"), none = number(t, "training_none");
  EXPECT_GT(extra, 0);
  command("game_team_train", "training_index=1");
  EXPECT_EQ(number(ask("data_team_train"), "weeklybudget"), budget + none - extra);
  command("game_team_train", "training_index=3");
  EXPECT_EQ(number(ask("data_team_train"), "weeklybudget"), budget);
  command("game_team_train", "training_index=9");
  EXPECT_EQ(number(ask("data_team_train"), "training_index"), 3);

  const Reply roster = ask("data_train_roster");
  ASSERT_GT(number(roster, "roster_num"), 2);
  const int cost = number(roster, "slotpts1_1") + number(roster, "slotpts3_2");
  command("game_train_roster", "slotstr1_1=2&slotstr3_2=5");
  const Reply trained = ask("data_train_roster");
  EXPECT_EQ(number(trained, "slotstr1_1"), 2);
  EXPECT_EQ(number(trained, "slotstr3_2"), 5);
  EXPECT_EQ(number(trained, "slotstr1_2"), 0);
  EXPECT_EQ(number(trained, "weeklybudget"), budget - cost);
  command("game_train_roster", "");
  EXPECT_EQ(number(ask("data_train_roster"), "weeklybudget"), budget);
}

// The training centre counts the weeks to the next match and goes on when
// one is left.
TEST_F(CareerMarketTest, TheTrainingCentreCountsWeeks) {
  startSeason(7, "career");
  for (int guard = 0; guard < 20; ++guard) {
    const Reply r = ask("data_training_central");
    const int weeks = control()->advanceWeek(false);
    EXPECT_EQ(number(r, "goto_next_screen"), weeks > 1 ? 0 : 1);
    EXPECT_EQ(r.at("weeks_remaining"), weeks > 1 ? std::to_string(weeks) + " weeks to the next match" : " ");
    if (weeks <= 1) return;
    command("game_training_central", "");
  }
  FAIL() << "the pre-season never ends";
}

// The season's end runs once for all the news requests of a visit: the
// champion heads the headlines, the relegated clubs are listed, the
// objectives' rows end with their count plus one; after the objectives
// screen the next season end runs again.
TEST_F(CareerMarketTest, TheSeasonNewsRunTheSeasonsEndOnce) {
  startSeason(7, "career");
  EXPECT_TRUE(ask("data_names_news").empty());
  playOut();
  const Reply h = ask("data_names_news?type=headline");
  EXPECT_TRUE(control()->seasonEnded());
  EXPECT_EQ(number(h, "career_end"), 0);
  ASSERT_GE(number(h, "headlineNum"), 1);
  const std::string champion = TM::DebugDB::instance()->teamName(control()->competitionWinner(0));
  EXPECT_EQ(h.at("headlineText1").rfind(champion, 0), 0u) << h.at("headlineText1");
  const Reply rel = ask("data_names_news?type=relegation");
  EXPECT_GE(number(rel, "relegationNum"), 1);
  EXPECT_LE(number(rel, "relegationNum"), 8);
  EXPECT_NE(rel.at("relegationText1").find(" go down"), std::string::npos);
  const Reply obj = ask("data_names_news?type=obj");
  const int rows = number(obj, "objNum") - 1;
  EXPECT_GE(rows, 1);
  for (int n = 1; n <= rows; ++n) EXPECT_EQ(obj.count(key("objText", n)), 1u) << n;
  EXPECT_EQ(obj.count(key("objText", rows + 1)), 0u);
  // A second visit's request does not end the season again.
  EXPECT_EQ(ask("data_names_news?type=headline"), h);
  command("game_career_objectives", "");
  ask("data_career_objectives");
  EXPECT_FALSE(control()->seasonEnded());
  EXPECT_EQ(control()->seasonCount(), 1);
}

// Season events of more than 8 teams: each list shows its first 8 in the
// event's order and drops the rest, the full 32-team event included; a
// second request gives the same lists.
TEST_F(CareerMarketTest, LongSeasonEventsListTheirFirstEight) {
  startSeason(7, "career");
  playOut();
  // The season's own events are taken away: the queue holds only these.
  control()->seasonEnd();
  ASSERT_TRUE(control()->seasonEnded());
  TM::Event* events = TM::Event::instance();
  events->clearNews();
  // Teams whose names do not hold one another, so that each row names one.
  std::vector<std::int32_t> teams;
  std::vector<std::string> names;
  for (std::int32_t id = 1; id < 400 && teams.size() < 33; ++id) {
    const std::string name = TM::DebugDB::instance()->teamName(id);
    if (name.empty()) continue;
    bool apart = true;
    for (const std::string& n : names) apart &= n.find(name) == std::string::npos && name.find(n) == std::string::npos;
    if (!apart) continue;
    teams.push_back(id);
    names.push_back(name);
  }
  ASSERT_EQ(teams.size(), 33u);
  // The event's teams from `first` on, in reverse so the order is the event's
  // and not the ids'.
  const auto push = [&](std::int32_t type, int first, int count) {
    for (int i = 0; i < count; ++i) events->addTeam(teams[static_cast<std::size_t>(first + count - 1 - i)]);
    events->pushNews(type);
  };
  const auto nameAt = [&](int first, int count, int i) { return names[static_cast<std::size_t>(first + count - 1 - i)]; };
  const struct {
    std::int32_t type;
    int first, count;  // of `teams`
  } pushed[] = {
      {TM::NEWS_PROMOTED, 0, 9}, {TM::NEWS_RELEGATED, 0, 33}, {TM::NEWS_EUROPE_A, 10, 12}, {TM::NEWS_EUROPE_B, 3, 2}};
  for (const auto& p : pushed) push(p.type, p.first, p.count);
  // Ten single-team events of a kept list, past its room.
  for (int i = 0; i < 10; ++i) push(TM::NEWS_CHAMPION, i, 1);

  const Reply promotion = ask("data_names_news?type=promotion");
  ASSERT_EQ(number(promotion, "promotionNum"), 8);
  for (int n = 1; n <= 8; ++n) EXPECT_EQ(promotion.at(key("promotionText", n)), nameAt(0, 9, n - 1)) << n;
  EXPECT_EQ(promotion.count("promotionText9"), 0u);

  // The relegation event held 32 teams (its record's room; the 33rd was not
  // taken): the first 8 of them.
  const Reply relegation = ask("data_names_news?type=relegation");
  ASSERT_EQ(number(relegation, "relegationNum"), 8);
  for (int n = 1; n <= 8; ++n)
    EXPECT_NE(relegation.at(key("relegationText", n)).find(nameAt(0, 33, n - 1)), std::string::npos)
        << relegation.at(key("relegationText", n));
  EXPECT_EQ(relegation.count("relegationText9"), 0u);

  // The champions first, then list A's first 8 of 12, then list B's 2.
  const Reply headlines = ask("data_names_news?type=headline");
  const int champions = control()->competitionCount();
  ASSERT_EQ(number(headlines, "headlineNum"), champions + 8 + 2);
  for (int i = 0; i < 8; ++i)
    EXPECT_NE(headlines.at(key("headlineText", champions + 1 + i)).find(nameAt(10, 12, i)), std::string::npos) << i;
  for (int i = 0; i < 2; ++i)
    EXPECT_NE(headlines.at(key("headlineText", champions + 9 + i)).find(nameAt(3, 2, i)), std::string::npos) << i;

  EXPECT_EQ(ask("data_names_news?type=promotion"), promotion);
  EXPECT_EQ(ask("data_names_news?type=headline"), headlines);
  EXPECT_EQ(events->newsCount(), 0);
}

// A new career's season end runs again even when the last one's news were
// never closed.
TEST_F(CareerMarketTest, ANewCareerForgetsTheLastSeasonsNews) {
  startSeason(7, "career");
  playOut();
  ask("data_names_news?type=headline");
  ASSERT_TRUE(control()->seasonEnded());
  command("game_mode_reset", "");
  startSeason(8, "career");
  playOut();
  EXPECT_FALSE(control()->seasonEnded());
  EXPECT_GE(number(ask("data_names_news?type=headline"), "headlineNum"), 1);
  EXPECT_TRUE(control()->seasonEnded());
}

// Transfer requests before any bio has selected a player do nothing.
TEST_F(CareerMarketTest, NothingMovesBeforeAPlayerIsSelected) {
  startSeason(7, "career");
  const std::int32_t money = control()->transferMoney();
  for (const char* name : {"submit_bid?integer=1", "data_submit_accept?integer=1", "data_cpu_bid_accept",
                           "data_allow_negotiate", "data_release_accept"})
    EXPECT_TRUE(ask(name).empty()) << name;
  EXPECT_EQ(control()->transferMoney(), money);
}

// A bid that passes the checks spends the player's prestige points even
// when the club refuses; an accepted bid moves the player into the squad
// and the fee out of the money; bids out of range are refused.
TEST_F(CareerMarketTest, ABidBuysAPlayer) {
  startSeason(7, "career");
  std::int32_t team = 0;
  const std::int32_t player = otherClubPlayer(&team);
  ASSERT_NE(player, 0);
  const Reply bio = ask("data_player_bio?playerID=" + std::to_string(player) + "&teamID=" + std::to_string(team));
  EXPECT_EQ(number(bio, "onTeam"), 0);
  EXPECT_EQ(number(bio, "maxAttr"), 19);
  EXPECT_EQ(number(bio, "attrName1"), 8995);
  const int budget = number(bio, "prestBudget"), points = number(bio, "teamPoints");
  for (const char* bad : {"integer=100&fraction=0", "integer=-1&fraction=0", "integer=1&fraction=10"})
    EXPECT_EQ(number(ask(std::string("submit_bid?") + bad), "confirm"), 0) << bad;
  const Reply bid = ask("submit_bid?integer=9&fraction=9");
  ASSERT_EQ(bid.count("textID"), 0u) << bid.at("textID");
  EXPECT_EQ(number(bid, "prestBudget"), budget - points);
  const std::int32_t money = control()->transferMoney();
  const Reply done = ask("data_submit_accept?integer=2&fraction=5");
  EXPECT_EQ(number(done, "teamID"), 1);
  EXPECT_EQ(control()->transferMoney(), money - 2500000);
  auto linked = [player](std::int32_t club) {
    const auto links = rows("teamplayerlinks", "teamid", club);
    for (std::int32_t i = 0; i < links.size(); ++i)
      if (links[i].getInt("playerid") == player) return true;
    return false;
  };
  const bool inSquad = linked(1), stillThere = linked(team);
  EXPECT_TRUE(inSquad);
  EXPECT_FALSE(stillThere);
  EXPECT_NE(control()->transfers().find(player), nullptr);
}

// The squad's table: a full row's columns 0-29 and 99, the position filter,
// an empty team; the picture of a player without a head image.
TEST_F(CareerMarketTest, TheTeamBioAndPicture) {
  const Reply full = ask("data_team_bio?team_id=1&full_attributes=1&pos=0&player_status=0");
  ASSERT_GT(number(full, "num_results"), 11);
  for (int c = 0; c <= 29; ++c) EXPECT_EQ(full.count("d" + std::to_string(c) + "_0"), 1u) << c;
  EXPECT_EQ(full.count("d30_0"), 0u);
  EXPECT_EQ(full.at("d29_0"), full.at("d6_0"));
  const std::int32_t player = number(full, "d99_0");
  const Reply shortRow = ask("data_team_bio?team_id=1&pos=0");
  EXPECT_EQ(shortRow.count("d26_0"), 1u);
  EXPECT_EQ(shortRow.count("d27_0"), 0u);
  const Reply keepers = ask("data_team_bio?team_id=1&full_attributes=1&pos=1");
  ASSERT_GE(number(keepers, "num_results"), 1);
  for (int r = 0; r < number(keepers, "num_results"); ++r) EXPECT_EQ(keepers.at(key("d5_", r)), "$600");
  EXPECT_EQ(ask("data_team_bio?team_id=999999"), (Reply{{"num_results", "0"}}));
  const Reply picture = ask("data_player_picture?playerID=" + std::to_string(player) + "&teamID=1&leagueID=13");
  EXPECT_EQ(picture.at("file"), "team/13");
  EXPECT_EQ(number(picture, "label"), 1);
  const Reply swap = ask("data_player_swap?team_id=1");
  EXPECT_EQ(number(swap, "num_results"), number(full, "num_results"));
}

// The selling club's price: a listed player valued 1,000,000 is bought for
// 1,040,000 whatever the draw and never for less than 750,000; an unlisted
// one's range depends on his value.
TEST(CareerTransfers, TheSellingClubsPrice) {
  const struct {
    std::int32_t value;
    bool listed;
    std::int32_t always, never;
  } cases[] = {{1000000, true, 1040000, 749999},
               {400000, false, 400000 / 100 * 299, 400000 / 100 * 90 - 1},
               {1000000, false, 1990000, 899999},
               {3000000, false, 30000 * 149, 30000 * 90 - 1}};
  for (const auto& c : cases)
    for (std::uint32_t draw : {0u, 1u, 29u, 30u, 109u, 8191u, 65535u}) {
      SCOPED_TRACE(std::to_string(c.value) + " " + std::to_string(draw));
      EXPECT_TRUE(CAREER_bidMeetsPrice(c.always, c.value, c.listed, draw));
      EXPECT_FALSE(CAREER_bidMeetsPrice(c.never, c.value, c.listed, draw));
    }
}

// A bid the selling club refuses still spends the player's points; a free
// agent is signed without the price rule; a full squad refuses any bid.
TEST_F(CareerMarketTest, RefusedBidsFreeAgentsAndAFullSquad) {
  startSeason(7, "career");
  std::int32_t team = 0;
  const std::int32_t player = otherClubPlayer(&team);
  const Reply bio = ask("data_player_bio?playerID=" + std::to_string(player) + "&teamID=" + std::to_string(team));
  const int budget = number(bio, "prestBudget"), points = number(bio, "teamPoints");
  const Reply refused = ask("submit_bid?integer=0&fraction=0");
  EXPECT_EQ(number(refused, "confirm"), 0);
  EXPECT_EQ(refused.count("textID"), 0u);
  EXPECT_EQ(number(refused, "prestBudget"), budget - points);
  // One of the user's players released, then bid for as a free agent.
  const Reply squad = ask("data_team_bio?team_id=1&pos=3");
  const std::int32_t own = number(squad, "d99_" + std::to_string(number(squad, "num_results") - 1));
  ask("data_player_bio?playerID=" + std::to_string(own) + "&teamID=1");
  const Reply released = ask("data_release_accept");
  ASSERT_EQ(number(released, "confirm"), 1) << (released.count("textID") ? released.at("textID") : "");
  EXPECT_EQ(number(released, "teamID"), TM::RELEASED_PLAYERS_TEAM);
  ask("data_player_bio?playerID=" + std::to_string(own) + "&teamID=" + std::to_string(TM::RELEASED_PLAYERS_TEAM));
  EXPECT_EQ(number(ask("submit_bid?integer=0&fraction=0"), "confirm"), 1);
  // Players of other clubs added to the squad up to 30.
  growSquadTo(30);
  ask("data_player_bio?playerID=" + std::to_string(player) + "&teamID=" + std::to_string(team));
  const Reply full = ask("submit_bid?integer=50&fraction=0");
  EXPECT_EQ(full.at("textID"), "$9924");
  EXPECT_EQ(number(full, "confirm"), 0);
}

// A goalkeeper leaves only a club that keeps two more.
TEST_F(CareerMarketTest, TheLastTwoGoalkeepersStay) {
  startSeason(7, "career");
  const Reply keepers = ask("data_team_bio?team_id=1&pos=1");
  const int count = number(keepers, "num_results");
  ASSERT_GE(count, 1);
  ask("data_player_bio?playerID=" + std::to_string(number(keepers, "d99_0")) + "&teamID=1");
  const Reply r = ask("data_allow_negotiate");
  if (count <= 2) {
    EXPECT_EQ(r.at("textID"), "$9925");
    EXPECT_EQ(number(r, "confirm"), 0);
  } else {
    EXPECT_EQ(number(r, "confirm"), 1);
  }
}

// Other clubs' interest: the ids numbered from 1, the rows from 0.
TEST_F(CareerMarketTest, ClubInterestNumbering) {
  startSeason(7, "career");
  for (int week = 0; week < 20 && control()->transfers().offerCount() == 0; ++week)
    control()->transfers().generateInterest();
  const Reply r = ask("data_club_interest");
  const int n = number(r, "num_results");
  ASSERT_GT(n, 0);
  for (int i = 0; i < n; ++i) {
    const std::string name = TM::DebugDB::instance()->playerFullName(number(r, key("club_interest_id", i + 1)));
    EXPECT_EQ(r.at(key("d0_", i)), name);
    EXPECT_EQ(r.at(key("d1_", i)), TM::DebugDB::instance()->teamName(number(r, key("club_interest_team_id", i + 1))));
  }
}

// A side short of ten available outfield players forfeits the match: the
// home side when only it is short, the away side when both are.
TEST_F(CareerMarketTest, AShortSquadForfeits) {
  for (const bool bothShort : {false, true}) {
    SCOPED_TRACE(bothShort);
    startSeason(7, "career");
    TM::Fixture f{};
    ASSERT_GE(control()->nextFixture(&f, true), 0);
    EXPECT_EQ(ask("data_got_enough_players"), (Reply{{"enough_players", "1"}, {"tournament_over", "0"}}));
    injureAllBut(f.homeTeam, 9);
    if (bothShort) injureAllBut(f.awayTeam, 9);
    const std::int32_t played = control()->season()->position();
    const Reply r = ask("data_got_enough_players");
    EXPECT_EQ(number(r, "enough_players"), 0);
    const std::string named = TM::DebugDB::instance()->teamName(bothShort ? f.awayTeam : f.homeTeam);
    EXPECT_EQ(r.at("forfeit_text"), named + " cannot field a team and forfeits");
    EXPECT_EQ(number(r, "tournament_over"), 0);
    EXPECT_GT(control()->season()->position(), played);
    TearDown();
    SetUp();
  }
}

// An injured player of the user's club returns on the career date plus his
// days out.
TEST_F(CareerMarketTest, InjuriesWithTheirReturnDates) {
  startSeason(7, "career");
  EXPECT_EQ(number(ask("data_injuries"), "num_results"), 0);
  const auto links = rows("teamplayerlinks", "teamid", 1);
  const std::int32_t player = links[0].getInt("playerid");
  db::SetInt days("injurydaysout", 10);
  db::SetInt type("injurytype", 7);
  db::Update::append(&days, &type);
  TM::DebugDB::instance()->updateCursor("playerstasis", "playerid", player, &days);
  const Reply r = ask("data_injuries");
  ASSERT_EQ(number(r, "num_results"), 1);
  EXPECT_EQ(number(r, "injury_id0"), player);
  EXPECT_EQ(number(r, "injury_team_id0"), 1);
  EXPECT_EQ(r.at("d1_0"), "Knock");
  std::int32_t day = 0, month = 0, year = 0;
  control()->currentDate(&day, &month, &year);
  const CareerDate back =
      CAREER_dayToDate(CAREER_dateToDay(2003 + control()->seasonCount() + year, month + 1, day + 1) + 10);
  EXPECT_EQ(r.at("d2_0"), CAREER_dateText(back.day, back.month - 1, back.year - 2003).c_str());
}

// The season's last match of the user's club forfeited: no match is left,
// the competition's matches are over.
TEST_F(CareerMarketTest, TheLastMatchForfeitedEndsTheCompetition) {
  startSeason(7, "career");
  TM::Season* s = control()->season();
  TM::Fixture f{};
  for (int guard = 0;; ++guard) {
    ASSERT_LT(guard, 200) << "the season never reaches its last match of the club";
    ASSERT_GE(control()->nextFixture(&f, true), 0);
    bool another = false;
    for (int p = s->position() + 1; p < s->matchCount() && !another; ++p)
      another = s->match(s->scheduleMatch(p)).userMatch != 0;
    if (!another) break;
    TM::Fixture played{};
    ASSERT_EQ(control()->simulateNext(&played, INT32_MAX), 1);
  }
  injureAllBut(f.homeTeam, 9);
  const Reply r = ask("data_got_enough_players");
  EXPECT_EQ(number(r, "enough_players"), 0);
  EXPECT_EQ(number(r, "tournament_over"), 1);
  EXPECT_LT(s->currentMatch(), 0);
}

// The injury list stops at 39 rows however many are injured.
TEST_F(CareerMarketTest, AtMost39Injuries) {
  startSeason(7, "career");
  growSquadTo(45);
  const auto links = rows("teamplayerlinks", "teamid", 1);
  int injured = 0;
  for (std::int32_t i = 0; i < links.size(); ++i) {
    const std::int32_t id = links[i].getInt("playerid");
    db::SetInt days("injurydaysout", 12);
    TM::DebugDB::instance()->updateCursor("playerstasis", "playerid", id, &days);
    const auto stasis = rows("playerstasis", "playerid", id);
    injured += stasis.size() > 0 && stasis[0].getInt("injurydaysout") != 0;
  }
  ASSERT_GE(injured, 45);
  const Reply r = ask("data_injuries");
  EXPECT_EQ(number(r, "num_results"), 39);
  for (const char* column : {"injury_team_id", "injury_id", "d0_", "d1_", "d2_"}) {
    EXPECT_EQ(r.count(key(column, 38)), 1u) << column;
    EXPECT_EQ(r.count(key(column, 39)), 0u) << column;
  }
}

// A bio's proposed bid: the value's whole millions, at most 40, and the
// hundred thousands beyond them even past the cap.
TEST(CareerTransfers, TheProposedBid) {
  const struct {
    std::int32_t value, millions, tenths;
  } cases[] = {{45300000, 40, 3}, {40000000, 40, 0}, {12345678, 12, 3}, {999999, 0, 9}, {0, 0, 0}};
  for (const auto& c : cases) {
    const CareerBid b = CAREER_defaultBid(c.value);
    EXPECT_EQ(b.millions, c.millions) << c.value;
    EXPECT_EQ(b.tenths, c.tenths) << c.value;
  }
}

// Four seasons of a career: each season's end runs on the first news
// request after its last match, once; each objective row carries one colour
// key and the extra items colour 2 after the extra prefix; once four seasons
// are played every news reply starts by ending the career.
TEST_F(CareerMarketTest, FourSeasonsEndTheCareer) {
  startSeason(7, "career");
  const std::string extra = GUI::Language::instance()->getText(9368).c_str();
  for (int season = 0; season < 4; ++season) {
    SCOPED_TRACE(season);
    EXPECT_EQ(number(ask("data_names_news?type=check"), "career_end"), 0);
    EXPECT_FALSE(control()->seasonEnded());
    playOut();
    EXPECT_EQ(number(ask("data_names_news?type=check"), "career_end"), 0);
    EXPECT_TRUE(control()->seasonEnded());
    const Reply headlines = ask("data_names_news?type=headline");
    EXPECT_GE(number(headlines, "headlineNum"), control()->competitionCount());
    EXPECT_GT(number(ask("data_names_news?type=relegation"), "relegationNum"), 0);
    const Reply obj = ask("data_names_news?type=obj");
    const TM::CareerRecord& r = control()->career().record();
    const int objectives = r.objectiveCount, bonuses = r.bonusCount;
    EXPECT_GE(objectives, 1);
    ASSERT_EQ(number(obj, "objNum"), objectives + bonuses + 1);
    for (int n = 1; n <= objectives; ++n) {
      const bool marked = obj.count(key("objColor", n)) == 1;
      EXPECT_NE(marked, obj.count(key("objColour", n)) == 1) << n;
      EXPECT_EQ(marked ? number(obj, key("objColor", n)) : number(obj, key("objColour", n)), marked ? 0 : 1) << n;
    }
    for (int n = objectives + 1; n <= objectives + bonuses; ++n) {
      EXPECT_EQ(number(obj, key("objColour", n)), 2) << n;
      EXPECT_EQ(number(obj, key("objComplete", n)), 1) << n;
      EXPECT_EQ(obj.at(key("objText", n)).rfind(extra + " ", 0), 0u) << obj.at(key("objText", n));
    }
    // The same season's end is not run twice.
    EXPECT_EQ(ask("data_names_news?type=headline"), headlines);
    command("game_career_objectives", "");
    ask("data_career_objectives");
    EXPECT_FALSE(control()->seasonEnded());
    EXPECT_EQ(control()->seasonCount(), season + 1);
  }
  for (const char* type : {"check", "headline", "promotion", "obj"}) {
    const std::string r = raw(std::string("data_names_news?type=") + type);
    EXPECT_EQ(r.rfind("career_end=1&", 0), 0u) << r;
  }
}

// A tournament's news: the check answers the career's end, again with 0,
// then the tournament's end, in that order; the headline names the stage's
// leader and no season is ended for it.
TEST_F(CareerMarketTest, ATournamentsNewsInTheirOrder) {
  MATH_seedRandom(3);
  command("game_mode_select", "tournament");
  command("game_league", "mode=tournament&team_num=2&teamid1=3&teamid2=9&leagueid=201");
  ASSERT_NE(control()->season(), nullptr);
  EXPECT_EQ(raw("data_names_news?type=check"), "career_end=0&career_end=0&tournament_end=1");
  const std::string headline = raw("data_names_news?type=headline");
  const std::string leader = TM::DebugDB::instance()->teamName(control()->stageLeader());
  EXPECT_EQ(headline.rfind("career_end=0&career_end=0&tournament_end=1&headlineNum=1&headlineText1=" + leader, 0), 0u)
      << headline;
  EXPECT_FALSE(control()->seasonEnded());
}

}  // namespace
