// The simulated manager-mode match: zones and the minute pool, sides and
// their preparation, the step's events, and the result table.
#include <gtest/gtest.h>

#include <set>

#include "competitions/ldm_teammanager.h"
#include "competitions/ludo_report.h"
#include "competitions/ludo_simgame.h"
#include "ldm_fixture.h"
#include "platform/mathutil.h"

namespace {

using ldmtest::LdmTest;
using LUDO::LudoSimGameDetail;
using LUDO::SimGameMatch;

// Holds one match at a time in match_, which TearDown destroys. A test that needs a second match
// must destroy the first and set match_ to null before it calls make again, since make overwrites
// the pointer.
class SimGameTest : public LdmTest {
 protected:
  // A match of the fixture's clubs 1 and 2, prepared, not stepped.
  SimGameMatch* make(const LUDO::LudoTables& tables = ldmtest::smallTables()) {
    // The tables go in before the constructor runs, so the preparation already works with them; a
    // test that wants other minutes or weights must change its copy before calling make.
    LUDO::LudoData::instance()->setTables(tables);
    void* p = MEM_alloc("test match", sizeof(SimGameMatch), 0);
    match_ = new (p) SimGameMatch(1, 2);
    return match_;
  }
  void TearDown() override {
    if (match_) SimGameMatch::destroy(match_);
    LdmTest::TearDown();
  }
  SimGameMatch* match_ = nullptr;
};

TEST(SimGameZones, MinuteBandsAndZones) {
  struct Band {
    std::int32_t minute, band;
  };
  // Bands are fifteen minutes long and the result is kept within 0 to 5: 74 / 15 = 4, while 120 /
  // 15 = 8 ends at 5 and -1 ends at 0.
  for (const Band& b : {Band{-1, 0}, Band{14, 0}, Band{15, 1}, Band{44, 2}, Band{45, 3}, Band{74, 4}, Band{75, 5},
                        Band{120, 5}})
    EXPECT_EQ(LUDO::minuteBand(b.minute), b.band) << b.minute;
  EXPECT_TRUE(LUDO::inZone(4, 14));
  EXPECT_FALSE(LUDO::inZone(8, 14));
  EXPECT_EQ(LUDO::homeZone(14), 7);
  EXPECT_EQ(LUDO::homeZone(16), 9);
  EXPECT_EQ(LUDO::zoneWeight(14, 7), 8);
  EXPECT_EQ(LUDO::directFreeKicks(0), 0);
  EXPECT_EQ(LUDO::directFreeKicks(1), 1);
  EXPECT_EQ(LUDO::directFreeKicks(3), 2);  // not 1
  EXPECT_EQ(LUDO::directFreeKicks(6), 3);
  std::int32_t list[4] = {5, 6, 5, 7};
  std::int32_t n = 4;
  // Only the first 5 goes: 5, 6, 5, 7 closes up so that 6 and the second 5 lead, the count drops
  // to 3 and the freed last place is zeroed.
  LUDO::removeFromList(5, list, &n);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(list[0], 6);
  EXPECT_EQ(list[1], 5);
  EXPECT_EQ(list[3], 0);
}

TEST(SimGameZones, MinutePoolHandsOutNinetyMinutesThenFallsBack) {
  MATH_seedRandom(11);
  LUDO::resetMinutes();
  std::set<std::int32_t> seen;
  for (int i = 0; i < 90; ++i) {
    // i % 6 walks the bands from 5 down to 0, so each is asked fifteen times, exactly its size.
    // With 90 different minutes in the set, none was handed out twice.
    const std::int32_t m = LUDO::pickMinute(5 - i % 6);
    EXPECT_GE(m, 0);
    EXPECT_LT(m, 90);
    seen.insert(m);
  }
  EXPECT_EQ(seen.size(), 90u);
  for (int b = 0; b < 6; ++b) {
    const std::int32_t m = LUDO::pickMinute(b);
    EXPECT_EQ(LUDO::minuteBand(m), b) << m;
  }
  // A band whose first minute is taken counts as full for lower picks.
  LUDO::resetMinutes();
  for (int i = 0; i < 15; ++i) LUDO::pickMinute(0);
  const std::int32_t m = LUDO::pickMinute(1);
  EXPECT_EQ(LUDO::minuteBand(m), 1);
}

TEST_F(SimGameTest, GoalCountWithEveryTrialCertain) {
  open();
  LudoSimGameDetail a(3), b(3);
  for (int z = 0; z < 9; ++z) a.strength[z] = b.strength[z] = 0;
  a.strength[3] = a.strength[4] = a.strength[5] = 30;  // 90 / 3 - 0 = 30 trials
  a.strength[6] = 7;                                    // e = 7: p x 100 = 100, kept at 99
  MATH_seedRandom(5);
  EXPECT_EQ(LUDO::goalCount(a, b), 30);
  EXPECT_EQ(LUDO::goalCount(a, b), 30);
  // At least one trial even for the weaker midfield.
  std::int32_t total = 0;
  // With the sides swapped the midfield difference is negative, yet a trial remains. 200 trials at
  // 40 percent give about 80 goals with a spread of about 7, so the bounds 40 and 130 leave ample
  // room for chance.
  for (int i = 0; i < 200; ++i) total += LUDO::goalCount(b, a);
  EXPECT_GT(total, 40);
  EXPECT_LT(total, 130);  // one trial at 40 percent
}

TEST_F(SimGameTest, AwayStrengthsAreRotatedHomeStrengthsKept) {
  open();
  // Both sides are also built alone, as a reference: a side prepared outside a match keeps its own
  // view of the zones, and the match must show the away side as 8 - z, so zone 0 becomes 8 and 4
  // stays.
  LudoSimGameDetail home(1), away(2);
  SimGameMatch* m = make();
  for (int z = 0; z < 9; ++z) {
    EXPECT_EQ(m->home()->strength[z], home.strength[z]) << z;
    EXPECT_EQ(m->away()->strength[z], away.strength[8 - z]) << z;
  }
  EXPECT_NE(away.strength[0], away.strength[8]);
  // Keeper (category 0) gives all of round(60 x 1.0) to zone 1.
  EXPECT_GT(home.strength[1], 0);
}

TEST_F(SimGameTest, CardPicksNeverBookAPlayerTwice) {
  open();
  LudoSimGameDetail side(1);
  MATH_seedRandom(9);
  LUDO::pickCards(&side, 3, false);
  LUDO::pickCards(&side, 3, true);
  std::set<std::int32_t> yellow, red;
  for (std::int32_t id : side.simdata->yellow) {
    if (id) {
      EXPECT_TRUE(yellow.insert(id).second);
    }
  }
  for (std::int32_t id : side.simdata->red) {
    if (id) {
      EXPECT_TRUE(red.insert(id).second);
    }
  }
  // Every candidate of every line already booked: no player.
  for (int i = 0; i < LUDO::STARTERS; ++i) side.entry[i].yellow = 1;
  // The ids are wiped but the entries stay marked, so an empty result shows that the pick goes by
  // the yellow mark in the entry and not by the list.
  for (std::int32_t& id : side.simdata->yellow) id = 0;
  LUDO::pickCards(&side, 3, false);
  for (std::int32_t id : side.simdata->yellow) EXPECT_EQ(id, 0);
}

TEST_F(SimGameTest, SpanSortsMostTiredFirst) {
  open();
  LDM::Team* team = LDM::Team::createPlain(1);
  LUDO::PlayerSpan span;
  for (int i = 0; i < 18; ++i) span.push(team->playerAt(i));
  // sort(1) orders by fatigue, highest first; sort(0) orders by player id, highest first, so 118
  // leads and 101 closes the span of 18.
  span.sort(1);
  for (int i = 1; i < span.count(); ++i)
    EXPECT_GE(span.at(i - 1)->leagueValue("fatigue"), span.at(i)->leagueValue("fatigue")) << i;
  span.sort(0);
  EXPECT_EQ(span.at(0)->playerId(), 118);
  EXPECT_EQ(span.at(17)->playerId(), 101);
  LDM::Team::destroy(team);
}

TEST_F(SimGameTest, ListsAndEntriesKeepTheirRoom) {
  // The club grows from 18 to 46 players, more than a team can hold. 40 are loaded: 18 + 3 + 19,
  // so six of the new reserves are left out.
  ldmtest::WorldSpec w = ldmtest::defaultWorld();
  // Club 1: three more on the bench and 25 more reserves.
  for (std::int32_t i = 0; i < 3; ++i) w.players.push_back({150 + i, 1, 32, 15, -1, -1});
  for (std::int32_t i = 0; i < 25; ++i) w.players.push_back({160 + i, 1, 34, 15, -1, -1});
  open(w);
  LudoSimGameDetail side(1);
  // Eleven starters, the first five of the eight on the bench.
  for (int i = 0; i < LUDO::STARTERS; ++i) EXPECT_NE(side.entry[i].playerId, 0) << i;
  std::int32_t free[LUDO::ENTRIES];
  ASSERT_EQ(side.freeSubstitutes(free), 5);
  for (int i = LUDO::STARTERS; i < LUDO::ENTRIES; ++i) EXPECT_EQ(side.entry[i].minuteOn, LUDO::NOT_ON);

  LDM::Team* team = side.manager->team();
  ASSERT_EQ(team->playerCount(), LDM::Team::MAX_PLAYERS);
  LUDO::PlayerSpan span;
  LUDO::PlayerFilterList list;
  list.clear();
  // The index wraps round the team, so players go in more than once; neither container refuses a
  // duplicate. Only a full one refuses, and the refused push must leave the count at ROOM.
  for (int i = 0; i < LUDO::PlayerSpan::ROOM; ++i) {
    ASSERT_TRUE(span.push(team->playerAt(i % LDM::Team::MAX_PLAYERS))) << i;
    ASSERT_TRUE(list.add(team->playerAt(i % LDM::Team::MAX_PLAYERS))) << i;
  }
  EXPECT_FALSE(span.push(team->playerAt(0)));
  EXPECT_FALSE(list.add(team->playerAt(0)));
  EXPECT_EQ(span.count(), LUDO::PlayerSpan::ROOM);
  span.sort(0);
  for (int i = 1; i < span.count(); ++i) EXPECT_GE(span.at(i - 1)->playerId(), span.at(i)->playerId()) << i;
  EXPECT_EQ(span.at(LUDO::PlayerSpan::ROOM), nullptr);
  // Category 8 (code 15): the starter 106, the three added to the bench and
  // the 19 added reserves within the team's 40, each added twice.
  list.setFilter(8);
  EXPECT_EQ(list.filter(0), 2 * (1 + 3 + 19));
}

TEST_F(SimGameTest, InjuriesDecideWhoGoesOff) {
  // injured is written into the match in this order; off is the number expected to leave in all:
  // one more than the injured, but four at most in these cases. Two injured give 3, three give 4,
  // four still give 4.
  struct Case {
    std::vector<std::int32_t> injured;
    std::int32_t off;
  };
  // The five lowest fatigue-minus-stamina keys are 101, 108, 102, 109 and
  // 103: the one more taken off is never one already injured.
  for (const Case& c : {Case{{102, 103, 104, 105}, 4}, Case{{102, 103, 104}, 4}, Case{{}, 1},
                        Case{{101, 108, 102}, 4}, Case{{109, 103}, 3}, Case{{108, 102, 109}, 4}, Case{{101}, 2},
                        Case{{103}, 2}}) {
    open();
    SimGameMatch* m = make();
    LUDO::SimdataBase* sd = m->home()->simdata;
    // Preparation may already have drawn injuries, and step reads them from simdata. Overwriting
    // the count and the ids between make and step is how a test forces its own events.
    sd->injuredCount = 0;
    for (std::int32_t id : c.injured) sd->injured[sd->injuredCount++] = id;
    m->step();
    EXPECT_EQ(m->home()->playersOff.count, c.off) << c.injured.size();
    for (std::size_t i = 0; i < c.injured.size(); ++i) EXPECT_EQ(m->home()->playersOff[static_cast<int>(i)].player, c.injured[i]);
    std::set<std::int32_t> off;
    for (std::int32_t i = 0; i < m->home()->playersOff.count; ++i)
      EXPECT_TRUE(off.insert(m->home()->playersOff[i].player).second) << m->home()->playersOff[i].player;
    EXPECT_EQ(m->home()->subs.count, c.off);
    LUDO::MatchTotals totals;
    totals.add(*m);
    EXPECT_EQ(totals.crowdedMinutes, 0);  // never twelve on the pitch
    // make is about to overwrite match_, and after the last case TearDown would destroy the match
    // a second time if the pointer were not null.
    SimGameMatch::destroy(match_);
    match_ = nullptr;
  }
  // Nor one who is sent off: a substitute never replaces him.
  for (std::int32_t red : {101, 108, 102, 109, 103}) {
    open();
    SimGameMatch* m = make();
    LudoSimGameDetail* h = m->home();
    h->simdata->injuredCount = 0;
    // A sending-off is stored twice, as an id in simdata->red and as a mark in the entry. Both are
    // cleared and then set together, so that this red card is the only one and the two agree.
    for (std::int32_t& id : h->simdata->red) id = 0;
    for (LUDO::PlayerEntry& e : h->entry) e.red = 0;
    h->simdata->red[0] = red;
    h->entryOf(red)->red = 1;
    m->step();
    ASSERT_EQ(h->playersOff.count, 1) << red;
    EXPECT_NE(h->playersOff[0].player, red);
    ASSERT_EQ(h->reds.count, 1);
    EXPECT_EQ(h->entryOf(red)->minutesPlayed, h->reds[0].minute) << red;
    SimGameMatch::destroy(match_);
    match_ = nullptr;
  }
}

TEST_F(SimGameTest, SubstituteOfTheMatchingCategoryComesOn) {
  open();
  SimGameMatch* m = make();
  LUDO::SimdataBase* sd = m->home()->simdata;
  sd->injuredCount = 1;
  sd->injured[0] = 101;  // the keeper; the bench keeper is 112 (code 0)
  m->step();
  ASSERT_GE(m->home()->subs.count, 1);
  EXPECT_EQ(m->home()->subs[0].player, 112);
  const LUDO::PlayerEntry* in = m->home()->entryOf(112);
  EXPECT_EQ(in->category, 0);
  EXPECT_EQ(in->minuteOn, m->home()->playersOff[0].minute);
}

TEST_F(SimGameTest, BookingOfAnInjuredPlayerComesInTheBandBefore) {
  open();
  LUDO::LudoTables t = ldmtest::smallTables();
  // 52 / 15 = 3, so the injury falls in minutes 45 to 59 and the booking is expected in 30 to 44:
  // a man who has left can't be booked any more.
  ldmtest::fixMinutes(&t, LUDO::MINUTES_INJURY, 52);  // band 3
  SimGameMatch* m = make(t);
  LUDO::SimdataBase* sd = m->home()->simdata;
  sd->injuredCount = 1;
  sd->injured[0] = 106;
  sd->yellow[0] = 106;
  m->step();
  ASSERT_GE(m->home()->yellows.count, 1);
  EXPECT_EQ(LUDO::minuteBand(m->home()->injuries[0].minute), 3);
  EXPECT_EQ(LUDO::minuteBand(m->home()->yellows[0].minute), 2);
}

TEST_F(SimGameTest, PenaltyTakerSentOffIsReplacedByTheLeastAccurate) {
  open();
  LUDO::LudoTables t = ldmtest::smallTables();
  t.penaltyWeights[0] = 0, t.penaltyWeights[1] = 100;  // one penalty each
  // The card in band 0 comes well before the penalty in band 5, so the usual taker is already gone
  // when the kick is given.
  ldmtest::fixMinutes(&t, LUDO::MINUTES_CARD, 7);
  ldmtest::fixMinutes(&t, LUDO::MINUTES_PENALTY, 82);
  SimGameMatch* m = make(t);
  LudoSimGameDetail* h = m->home();
  const std::int32_t taker = h->manager->taker(3);
  ASSERT_EQ(taker, 111);
  for (std::int32_t& id : h->simdata->red) id = 0;
  for (LUDO::PlayerEntry& e : h->entry) e.red = 0;
  h->simdata->red[0] = taker;
  h->entryOf(taker)->red = 1;
  h->simdata->injuredCount = 0;
  m->step();
  ASSERT_EQ(h->penalties.count, 1);
  const std::int32_t at = h->penalties[0].minute;
  // Searches for the same answer independently: the lowest shotaccuracy among those on the pitch.
  // least keeps the first of equals and only labels a failure, while the comparison uses accuracy.
  std::int32_t least = 0, accuracy = 1000;
  for (const LUDO::PlayerEntry& e : h->entry)
    if (e.playerId && h->onPitch(e.playerId, at) && h->attribute(e.playerId, "shotaccuracy") <= accuracy) {
      // The sort puts the last of equal keys last as well: compare by key only.
      if (h->attribute(e.playerId, "shotaccuracy") < accuracy) least = e.playerId;
      accuracy = h->attribute(e.playerId, "shotaccuracy");
    }
  EXPECT_NE(h->penalties[0].player, taker);
  EXPECT_EQ(h->attribute(h->penalties[0].player, "shotaccuracy"), accuracy) << least;
  EXPECT_TRUE(h->onPitch(h->penalties[0].player, at));
}

TEST_F(SimGameTest, GoalsBeyondTheEventsEndAsUnconverted) {
  open();
  LUDO::LudoTables t = ldmtest::smallTables();
  t.penaltyWeights[0] = 0, t.penaltyWeights[1] = 100;
  SimGameMatch* m = make(t);
  // 99 goals exceed what the match's events can account for, so some are left over and end as kind
  // 6.
  m->home()->simdata->goalCount = 99;
  m->step();
  const LudoSimGameDetail* h = m->home();
  ASSERT_EQ(h->goals.count, 99);
  int penalties = 0, unconverted = 0;
  for (std::int32_t i = 0; i < h->goals.count; ++i) {
    const LUDO::EventEntry& g = h->goals[i];
    // assists runs parallel to goals: the same index is the same goal. Kind 0, a penalty, has -2
    // as the assisting player and repeats the goal's minute; kind 6 has -1 for both.
    const LUDO::EventEntry& a = h->assists[i];
    if (g.kind == 0) {
      ++penalties;
      EXPECT_EQ(a.player, -2);
      EXPECT_EQ(a.minute, g.minute);
    }
    if (g.kind == 6) {
      ++unconverted;
      EXPECT_EQ(g.player, -1);
      EXPECT_EQ(a.player, -1);
      EXPECT_EQ(a.minute, -1);
    }
  }
  EXPECT_EQ(penalties, 1);
  EXPECT_GT(unconverted, 0);
  const LUDO::ResultRecord* goals = m->resultRecord(LUDO::RESULT_HOME_GOALS);
  ASSERT_NE(goals, nullptr);
  EXPECT_EQ(goals->rows, 99);
}

TEST_F(SimGameTest, ConversionAgainstNoStrengthAndRatingsWithoutComparison) {
  open();
  SimGameMatch* m = make();
  m->away()->strength[1] = 0;  // the home side's conversion divides by 1
  m->home()->strength[7] = 1;  // q = 0.3-0.5: fewer converted than offered
  m->home()->entry[5].homeZone = 9;  // nobody to compare him with
  m->step();
  const LudoSimGameDetail* h = m->home();
  EXPECT_LE(h->indirectKicks.converted, h->indirectKicks.count);
  EXPECT_LE(h->corners.converted, h->corners.count);
  EXPECT_LE(h->crosses.converted, h->crosses.count);
  EXPECT_LE(h->throughs.converted, h->throughs.count);
  // The rating is checked only past 9 minutes; a shorter stay passes trivially. 6.5 is the value
  // expected when there is no comparison.
  EXPECT_EQ(h->entry[5].minutesPlayed > 9 ? h->entry[5].rating : 6.5f, 6.5f);
  // Against a strength of 1 the same match converts the same counts.
  const std::int32_t converted[4] = {h->indirectKicks.converted, h->corners.converted, h->crosses.converted,
                                     h->throughs.converted};
  SimGameMatch::destroy(match_);
  match_ = nullptr;
  m = make();
  // The one difference from the first match: 1 in place of 0. Equal counts then show that a zero
  // strength is treated as 1; this relies on two matches from the same state drawing alike.
  m->away()->strength[1] = 1;
  m->home()->strength[7] = 1;
  m->home()->entry[5].homeZone = 9;
  m->step();
  h = m->home();
  const std::int32_t again[4] = {h->indirectKicks.converted, h->corners.converted, h->crosses.converted,
                                 h->throughs.converted};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(again[i], converted[i]) << i;
  EXPECT_LT(h->corners.converted + h->crosses.converted + h->throughs.converted,
            h->corners.count + h->crosses.count + h->throughs.count);
}

TEST_F(SimGameTest, RatingsCompareWithTheFirstInTheHomeZone) {
  // The home keeper (overall = ballcontrol with the small tables) against
  // his own zone's first (himself) and the away side's, every away player
  // rated the same: first term ceil(c / M x 6), M = (c + away) / 2; an M of
  // 0 measures him against himself. The bonus is always 0.5.
  struct Case {
    std::int32_t keeper, away;
    float rating;
  };
  // Worked through: 60 and 20 give M = 40, ceil(60 / 40 x 6) = 9 and with the bonus 9.5. 30 and 0
  // give M = 15, so 12.5. 1 and 0 give M = 0 in integers, so he is measured against himself: 6 +
  // 0.5.
  for (const Case& c : {Case{60, 60, 6.5f}, Case{60, 20, 9.5f}, Case{30, 0, 12.5f}, Case{1, 0, 6.5f},
                        Case{0, 0, 6.5f}}) {
    ldmtest::WorldSpec w = ldmtest::defaultWorld();
    for (ldmtest::PlayerSpec& p : w.players) {
      if (p.id == 101) p.ballcontrol = c.keeper;
      if (p.team == 2) p.ballcontrol = c.away;
    }
    open(w);
    SimGameMatch* m = make();
    m->home()->simdata->injuredCount = 0;
    m->away()->simdata->injuredCount = 0;
    m->step();
    const LUDO::PlayerEntry* keeper = m->home()->entryOf(101);
    ASSERT_NE(keeper, nullptr);
    ASSERT_GT(keeper->minutesPlayed, 9) << c.keeper << " " << c.away;
    EXPECT_EQ(keeper->rating, c.rating) << c.keeper << " " << c.away;
    SimGameMatch::destroy(match_);
    match_ = nullptr;
  }
}

TEST_F(SimGameTest, ResultTableAndMinutes) {
  open();
  SimGameMatch* m = make();
  m->setExtraTimeMode(1);
  m->step();
  const LUDO::ResultRecord* score = m->resultRecord(LUDO::RESULT_SCORE);
  ASSERT_NE(score, nullptr);
  EXPECT_EQ(score->at(0, 0), static_cast<float>(m->home()->goals.count));
  EXPECT_EQ(score->at(0, 1), static_cast<float>(m->away()->goals.count));
  EXPECT_EQ(score->at(0, 3), 90.0f);  // extra-time mode 1 plays 90 minutes
  EXPECT_EQ(m->resultRecord(5), nullptr);
  for (int k = 0; k < 2; ++k) {
    const LUDO::ResultRecord* players = m->resultRecord(LUDO::RESULT_HOME_PLAYERS + k);
    ASSERT_EQ(players->rows, 16);
    for (int i = 0; i < 11; ++i) {
      EXPECT_GT(players->at(i, 0), 0.0f);
      EXPECT_LE(players->at(i, 2), 90.0f);
    }
  }
  // Made twice from the same database state, the same record.
  SimGameMatch::destroy(match_);
  match_ = nullptr;
  SimGameMatch* a = SimGameMatch::create(1, 2);
  // The text is taken before a is destroyed. No seed is set between the two matches, so the repeat
  // has to come from create itself.
  const std::string first = LUDO::matchRecord(*a);
  SimGameMatch::destroy(a);
  SimGameMatch* b = SimGameMatch::create(1, 2);
  EXPECT_EQ(LUDO::matchRecord(*b), first);
  EXPECT_NE(first.find("RATING home 101"), std::string::npos);
  SimGameMatch::destroy(b);
}

}  // namespace
