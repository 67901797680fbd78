// The manager mode's database view, player generator, classifiers, players,
// teams and line-up manager.
#include <gtest/gtest.h>

#include "competitions/ldm_database.h"
#include "competitions/ldm_player.h"
#include "competitions/ldm_teammanager.h"
#include "competitions/tm_teamselect.h"
#include "ldm_fixture.h"
#include "platform/mathutil.h"

namespace {

using ldmtest::LdmTest;

// Each block runs a small table of inputs through one classifier. The values streamed after a
// check name the failing input, since a line number alone would not tell the rows of a loop apart.
TEST(LdmClassifiers, PositionsLeaguesAndCompetitions) {
  struct Case {
    std::int32_t in, category;
  };
  // Codes outside the pitch and bench range still get an answer: -1, 32, 35 and 36 fall into
  // category 16, which positionRating below weighs as 0. Code 0 has category 0 to itself in this
  // table, while 29 and 31 share 15.
  for (const Case& c : {Case{-1, 16}, Case{32, 16}, Case{35, 16}, Case{36, 16}, Case{7, 2}, Case{0, 0}, Case{1, 4},
                        Case{14, 11}, Case{29, 15}, Case{31, 15}})
    EXPECT_EQ(LDM::positionCategory(c.in), c.category) << c.in;
  struct Kind {
    std::int32_t id, kind;
  };
  // The ids form no plain range: 224 and 226 are kind 1, but 225 between them is -1 and 227 is
  // kind 2. Kind 0 is a real answer, given for 60 and 308, so callers must test for -1 and not for
  // zero.
  for (const Kind& k : {Kind{225, -1}, Kind{230, 1}, Kind{201, 1}, Kind{224, 1}, Kind{226, 1}, Kind{227, 2},
                        Kind{231, 3}, Kind{60, 0}, Kind{308, 0}, Kind{2, -1}})
    EXPECT_EQ(LDM::competitionKind(k.id), k.kind) << k.id;
  struct Index {
    std::int32_t league, index;
  };
  // Index 17 is the answer for both 60 and 0, one past the 16 of league 54. An array indexed with
  // the result therefore needs room for 17 as well.
  for (const Index& i : {Index{4, 0}, Index{13, 2}, Index{308, 7}, Index{54, 16}, Index{60, 17}, Index{0, 17}})
    EXPECT_EQ(LDM::leagueIndex(i.league), i.index) << i.league;
  EXPECT_FALSE(LDM::isManagerLeague(60));
  EXPECT_TRUE(LDM::isManagerLeague(14));
}

TEST(LdmGenerator, SeedsLikeTheOriginalReferenceAndSeedsItselfWith4357) {
  // Values of an independent implementation of the same seeding and twist.
  MT_seed(4357);
  EXPECT_EQ(MT_next(), 2867219139u);
  EXPECT_EQ(MT_next(), 1585203162u);
  EXPECT_EQ(MT_next(), 3113124129u);
  MT_unseed();
  // After MT_unseed the next draw has to seed the generator by itself, so the sequence starts over
  // with the same two numbers that MT_seed(4357) gave above.
  EXPECT_EQ(MT_next(), 2867219139u);
  EXPECT_EQ(MT_next(), 1585203162u);
  MT_seed(101);
  // The discarded draw moves the state on, so the second seeding has something to undo.
  MT_next();
  MT_seed(101);  // a reseed gives the same first number whatever came before
  EXPECT_EQ(MT_next(), 1139985188u);
}

TEST_F(LdmTest, KeyedReadsWritesAndRowsMadeOnFirstWrite) {
  open();
  // A player without a juserleagueplayers row gets one on the first write.
  ASSERT_TRUE(db()->setInt("juserleagueplayers", "injuryturn", 7, 999));
  // setInt takes the value before the key and getInt takes the key last: the write above stored 7
  // for player 999.
  EXPECT_EQ(db()->getInt("juserleagueplayers", "injuryturn", 999), 7);
  // The new row carries its key, and the columns nobody wrote read 0.
  EXPECT_EQ(db()->getInt("juserleagueplayers", "playerid", 999), 999);
  EXPECT_EQ(db()->getInt("juserleagueplayers", "fatigue", 999), 0);
  EXPECT_EQ(db()->getInt("juserleagueplayers", "morale", 999), 0);
  // Existing rows are changed in place.
  ASSERT_TRUE(db()->setInt("juserleagueplayers", "fatigue", 42, 101));
  EXPECT_EQ(db()->getInt("juserleagueplayers", "fatigue", 101), 42);
  // A write touches its own column only: morale keeps the 50 it had before fatigue became 42.
  EXPECT_EQ(db()->getInt("juserleagueplayers", "morale", 101), 50);

  // The two keys are league, then team. With -1 for the league the row is found by team alone,
  // which is how a club's league is looked up; team 4 has no link and reads 0.
  EXPECT_EQ(db()->getInt2("leagueteamlinks", "leagueid", -1, 2), 13);
  EXPECT_EQ(db()->getInt2("leagueteamlinks", "leagueid", -1, 3), 60);
  EXPECT_EQ(db()->getInt2("leagueteamlinks", "leagueid", -1, 4), 0);
  EXPECT_EQ(db()->getInt2("leagueteamlinks", "teamid", 13, 2), 2);
  // The three answers follow from the leagues just read: team 2 is in 13, team 3 in 60, which is
  // no manager league, and team 4 in none.
  EXPECT_TRUE(LDM::isManagerLeagueTeam(2));
  EXPECT_FALSE(LDM::isManagerLeagueTeam(3));
  EXPECT_FALSE(LDM::isManagerLeagueTeam(4));
  EXPECT_TRUE(LDM::isUserTeam(1));
  EXPECT_FALSE(LDM::isUserTeam(2));
  EXPECT_EQ(db()->firstInt("jgamesystem", "turnno"), 0);
  // A missing row reads 0, just like a stored zero, so getInt cannot tell whether a player exists.
  EXPECT_EQ(db()->getInt("players", "ballcontrol", 12345), 0);
  EXPECT_EQ(db()->tableSchema("nosuchtable"), nullptr);
  ASSERT_NE(db()->tableSchema("jplayerstats"), nullptr);
  EXPECT_STREQ(db()->tableSchema("jplayerstats")->key2, "leagueid");
}

TEST_F(LdmTest, PlayerKindsFollowTheirTeam) {
  open();
  struct Case {
    std::int32_t team, player;
    bool user, league;
  };
  // create chooses the class from the team. Player 101 passes both casts, so a PlayerUser is also
  // a PlayeLeague; code that treats the two as separate kinds has to test for PlayerUser first.
  for (const Case& c : {Case{1, 101, true, true}, Case{2, 201, false, true}, Case{3, 301, false, false}}) {
    LDM::Player* p = LDM::Player::create(c.team, c.player);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(dynamic_cast<LDM::PlayerUser*>(p) != nullptr, c.user) << c.player;
    EXPECT_EQ(dynamic_cast<LDM::PlayeLeague*>(p) != nullptr, c.league) << c.player;
    LDM::Player::destroy(p);
  }
}

// A year is 96 turns. For a player with t = 4 and s = 2 the age climbs from 24 to 30 at turn 671,
// drops to 17 at turn 672 (96 x 7) and is 18 at turn 768.
TEST_F(LdmTest, AgeIs24AtTurnZeroAndWrapsAfterItsCycle) {
  for (std::int32_t id : {201, 207, 213}) {
    ldmtest::WorldSpec w = ldmtest::defaultWorld();
    open(w);
    LDM::Player* p = LDM::Player::create(2, id);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->age(), 24) << id;
    const std::uint32_t v = p->personalNumber();
    // s is 0 to 5, so the restart age is 15 to 20; t is 0 to 9, so the restart comes after 3 to 12
    // years. Both are taken before the player is destroyed, because the turns below are derived
    // from them.
    const std::int32_t s = static_cast<std::int32_t>(v % 6), t = static_cast<std::int32_t>(v % 10);
    LDM::Player::destroy(p);
    struct Turn {
      std::int32_t turn, age;
    };
    for (const Turn& tc : {Turn{96, 25}, Turn{96 * (3 + t) - 1, 26 + t}, Turn{96 * (3 + t), 15 + s},
                           Turn{96 * (3 + t) + 96, 16 + s}}) {
      w.turn = tc.turn;
      // The turn is part of the world description, so the world is opened again for each turn and
      // the player is created anew from it.
      open(w);
      p = LDM::Player::create(2, id);
      EXPECT_EQ(p->age(), tc.age) << id << " turn " << tc.turn;
      LDM::Player::destroy(p);
    }
  }
}

TEST_F(LdmTest, RatingsFitsAndOverall) {
  ldmtest::WorldSpec w = ldmtest::defaultWorld();
  // A centre back (code 4, category 3) who can play right back (3, category 1).
  w.players.push_back({250, 2, 33, 4, 3, -1, 80});
  open(w);
  LDM::Player* p = LDM::Player::create(2, 250);
  ASSERT_NE(p, nullptr);
  struct Case {
    std::int32_t category, fit, rating;
  };
  // The fit scales the rating of 80: fit 0 keeps it whole, fit 1 leaves 80 x 0.8 = 64 and fit 3
  // leaves 80 x 0.5 = 40.
  for (const Case& c : {Case{3, 0, 80}, Case{1, 1, 64}, Case{15, 3, 40}, Case{0, 3, 40}}) {
    EXPECT_EQ(p->fit(c.category), c.fit) << c.category;
    EXPECT_EQ(p->ratingWithFit(c.category, p->fit(c.category)), c.rating) << c.category;
  }
  EXPECT_EQ(p->positionRating(16), 0);  // a missing position weighs nothing
  // 80 + round(80 x 0.05) + nothing for the missing third position.
  EXPECT_EQ(p->overall(), 84);
  LDM::Player::destroy(p);
}

TEST_F(LdmTest, UserOffsetsAreAddedAndKeptWithin0To99) {
  ldmtest::WorldSpec w = ldmtest::defaultWorld();
  w.players.push_back({150, 1, 33, 4, -1, -1, 10});
  w.players.push_back({151, 1, 33, 4, -1, -1, 90});
  w.players.push_back({152, 1, 33, 4, -1, -1, 50});
  w.offsets = {{150, -20}, {151, 20}, {152, -7}};
  open(w);
  struct Case {
    std::int32_t id, value;
  };
  // The offset is added first and the sum is limited afterwards: 10 - 20 = -10 becomes 0, 90 + 20
  // = 110 becomes 99, and 50 - 7 = 43 passes unchanged.
  for (const Case& c : {Case{150, 0}, Case{151, 99}, Case{152, 43}}) {
    LDM::Player* p = LDM::Player::create(1, c.id);
    EXPECT_EQ(p->attribute("ballcontrol"), c.value) << c.id;
    EXPECT_EQ(p->attribute("creativity"), 0);  // not one of the mode's attributes
    LDM::Player::destroy(p);
  }
}

TEST_F(LdmTest, SalaryAndContract) {
  open();
  // Overall 60 (ballcontrol of the fifth starter... any id): priced on band 1 (actual 150).
  LDM::Player* p = LDM::Player::create(1, 111);
  ASSERT_NE(p, nullptr);
  // base round(60^5 x 0.000004 + 500) = 3610; x 2 = 7220; x 100 / 2 games.
  EXPECT_EQ(p->salary(60), 361000);
  LDM::Player::destroy(p);
  // A team in no league plays no season: no salary, no division by zero.
  p = LDM::Player::create(4, 401);
  EXPECT_EQ(p->salary(60), 0);
  LDM::Player::destroy(p);

  // The contract update writes the contract year before pricing the money on it.
  auto* user = dynamic_cast<LDM::PlayerUser*>(LDM::Player::create(1, 105));
  ASSERT_NE(user, nullptr);
  // The contract year is drawn at random. The fixed seed makes the run repeatable, while the
  // checks accept the whole range 1 to 5 and so do not depend on which number is drawn.
  MATH_seedRandom(3);
  user->updateContract();
  const std::int32_t year = user->cached("_contractyear");
  EXPECT_GE(year, 1);
  EXPECT_LE(year, 5);
  // The update goes to the cache and to two tables: the year to ludoleagueplayers, the money to
  // juserteamplayers.
  EXPECT_EQ(db()->getInt("ludoleagueplayers", "contractyear", 105), year);
  // Age 24 (band 1, factor 1.1), age factors all 1, value band 1 (0.2),
  // year factor = year: money = (year x 1.1 + 0.2) x salary x 2 games.
  const float expected = (static_cast<float>(year) * (0.0f * 0.1f + 1.1f) + 0.2f) *
                         (static_cast<float>(user->cached("_salary")) * 2.0f);
  // With a year of 3 the first factor is 3 x 1.1 + 0.2 = 3.5, so the money is 3.5 x 2 = 7
  // salaries. The expected value is computed in float too, so that both sides round alike.
  EXPECT_EQ(user->cached("_contractmoney"), LDM::roundToInt(expected));
  EXPECT_EQ(db()->getInt("juserteamplayers", "contractmoney", 105), user->cached("_contractmoney"));
  EXPECT_EQ(user->cached("_other"), 0);
  LDM::Player::destroy(user);
}

TEST_F(LdmTest, TeamsLoadInPositionOrderAndLeaguesCountGames) {
  open();
  LDM::Team* t = LDM::Team::create(2);
  ASSERT_NE(t, nullptr);
  EXPECT_NE(dynamic_cast<LDM::TeamUser*>(t), nullptr);  // the user's league
  EXPECT_EQ(t->playerCount(), 18);
  EXPECT_EQ(t->playerAt(0)->playerId(), 201);
  // An unknown id gives the first player, not null, so the result cannot be used to test whether a
  // player belongs to the team. An index past the end does give null.
  EXPECT_EQ(t->playerById(9999)->playerId(), 201);
  EXPECT_EQ(t->playerAt(18), nullptr);
  // Two clubs meet twice: 2 x 2 - 2 games. The salary above is divided by this count.
  EXPECT_EQ(t->gamesPerSeason(), 2);
  LDM::Team::destroy(t);
  t = LDM::Team::create(1);
  EXPECT_EQ(t->userValue("budget"), 5000000);
  LDM::Team::destroy(t);
  t = LDM::Team::create(3);
  EXPECT_EQ(dynamic_cast<LDM::TeamUser*>(t), nullptr);
  EXPECT_EQ(t->gamesPerSeason(), 0);
  LDM::Team::destroy(t);
}

TEST_F(LdmTest, SquadsAndLeaguesPastTheirRoomKeepTheFirst) {
  ldmtest::WorldSpec w = ldmtest::defaultWorld();
  // Club 2: its 18 and 27 more reserves, 45 linked players.
  for (std::int32_t i = 0; i < 27; ++i) w.players.push_back({260 + i, 2, 33, 15, -1, -1});
  // League 80: 26 clubs.
  for (std::int32_t t = 0; t < 26; ++t) w.leagueTeams.push_back({80, 500 + t});
  open(w);
  LDM::Team* team = LDM::Team::create(2);
  ASSERT_NE(team, nullptr);
  // Of the 45 linked players 40 are kept and five reserves are dropped; indexes 39 and 40 below
  // check both sides of that limit.
  EXPECT_EQ(team->playerCount(), LDM::Team::MAX_PLAYERS);
  EXPECT_EQ(team->playerAt(0)->playerId(), 201);
  EXPECT_NE(team->playerAt(39), nullptr);
  EXPECT_EQ(team->playerAt(40), nullptr);
  LDM::Team::destroy(team);
  LDM::TeamManager* m = LDM::TeamManager::create(2);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->entryCount(), LDM::TeamManager::MAX_ENTRIES);
  std::int32_t ids[LDM::TeamManager::MAX_ENTRIES];
  // starters and copyBench fill an array of the caller's and are told no size, so the arrays have
  // room for MAX_ENTRIES. The extra reserves change neither the eleven nor the bench of five.
  EXPECT_EQ(m->starters(ids), 11);
  LDM::LineupEntry bench[LDM::TeamManager::MAX_ENTRIES];
  EXPECT_EQ(m->copyBench(bench), 5);
  LDM::TeamManager::destroy(m);
  // 24 of the 26 clubs count: 2 x 24 - 2 games.
  team = LDM::Team::create(500);
  ASSERT_NE(team, nullptr);
  EXPECT_EQ(team->gamesPerSeason(), 46);
  LDM::Team::destroy(team);
  const LDM::League league(80);
  EXPECT_EQ(league.teamCount(), LDM::League::MAX_TEAMS);
  // The clubs stay in link order, so index 23 holds club 500 + 23 and the last two, 524 and 525,
  // are left out.
  EXPECT_EQ(league.teamAt(23)->teamId(), 523);
  EXPECT_EQ(league.teamAt(24), nullptr);
}

TEST_F(LdmTest, SuspendedStarterIsReplacedByPreferredPositions) {
  struct Case {
    const char* what;
    std::vector<ldmtest::PlayerSpec> extra;  // team 2 reserves
    std::int32_t expected;                   // the player at entry 3 after the build
  };
  // Entry 3 (player 205, position 5) is suspended; entries 11-17 are bench and reserves.
  const std::vector<Case> cases = {
      {"first preferred position", {{260, 2, 34, 1, 5, -1}, {261, 2, 35, 5, -1, -1}}, 261},
      {"second when no first", {{260, 2, 34, 1, 5, -1}, {261, 2, 35, 9, -1, 5}}, 260},
      {"third when no second", {{260, 2, 34, 1, 9, 5}}, 260},
  };
  // The rank of the preference counts before the order in the squad: in the first case 260 stands
  // ahead of 261 but has position 5 only as second choice, so 261 gets the place.
  for (const Case& c : cases) {
    ldmtest::WorldSpec w;
    for (ldmtest::PlayerSpec p : ldmtest::squad(2, 200)) {
      // Without this change a regular substitute could fit position 5 and take the place before
      // the extra players are compared.
      if (p.position >= 32) p.pref1 = 20;  // no bench player fits position 5
      w.players.push_back(p);
    }
    for (const auto& p : c.extra) w.players.push_back(p);
    w.cards = {{205, 3}};
    open(w);
    // The competition has to be selected before create, because the line-up is built there and the
    // replacement depends on the card limit.
    TM::TeamSelect::instance()->select(13, 1);  // a yellow-card limit of 5
    LDM::TeamManager* m = LDM::TeamManager::create(2);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->entry(3).playerId, c.expected) << c.what;
    LDM::TeamManager::destroy(m);
    // TeamSelect is a single shared instance; destroying it keeps this case's selection out of the
    // next one.
    TM::TeamSelect::destroy();
  }
  // A competition whose yellow limit is 0 admits nobody: the line-up stands.
  ldmtest::WorldSpec w = ldmtest::defaultWorld();
  w.cards = {{205, 3}};
  open(w);
  TM::TeamSelect::instance()->clear();
  LDM::TeamManager* m = LDM::TeamManager::create(2);
  EXPECT_EQ(m->entry(3).playerId, 205);
  LDM::TeamManager::destroy(m);
}

TEST_F(LdmTest, LineupSetPieceTakersAndShortSquads) {
  ldmtest::WorldSpec w = ldmtest::defaultWorld();
  w.players.push_back({402, 4, 3, 3, -1, -1});
  open(w);
  LDM::TeamManager* m = LDM::TeamManager::create(2);
  ASSERT_NE(m, nullptr);
  std::int32_t ids[LDM::TeamManager::MAX_ENTRIES];
  ASSERT_EQ(m->starters(ids), 11);
  EXPECT_EQ(ids[0], 201);
  LDM::LineupEntry bench[LDM::TeamManager::MAX_ENTRIES];
  EXPECT_EQ(m->copyBench(bench), 5);
  const std::int32_t expected[10] = {209, 208, 207, 211, 211, 210, 209, 208, 207, 201};
  // One player may hold several slots: 211 takes slots 3 and 4, and 207, 208 and 209 two each.
  // Slot 9 goes to the first entry, 201 here and 401 in the short squad below.
  for (int s = 0; s < 10; ++s) EXPECT_EQ(m->taker(s), expected[s]) << s;
  LDM::TeamManager::destroy(m);
  // Two players: the slots past the line-up hold nobody.
  m = LDM::TeamManager::create(4);
  EXPECT_EQ(m->entryCount(), 2);
  // 0 stands for no taker, so code using a slot must be ready for it when the squad is short.
  for (int s = 0; s < 9; ++s) EXPECT_EQ(m->taker(s), 0) << s;
  EXPECT_EQ(m->taker(9), 401);
  LDM::TeamManager::destroy(m);
}

}  // namespace
