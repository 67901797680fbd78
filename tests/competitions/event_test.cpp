// Competition events: the news queue, the ticker ring, text placeholders, and
// injuries with their player news.
#include "competitions/tmdb_bridge.h"
#include "platform/language.h"
#include "tm_fixture.h"

namespace {

using namespace tmtest;
namespace db = DB::PELUX;

// addTeam, setCompetition and setDivision fill the entry being built and pushNews closes it.
// popNews takes the oldest entry, returns its kind and leaves its details in the spare; an empty
// queue returns 0. While locked, neither teams nor news are taken.
TEST_F(SeasonTest, NewsQueuesTeamsUnlessLockedAndPopsFromTheFront) {
  TM::Event* e = TM::Event::instance();
  e->clearNews();
  e->setLocked(true);
  e->addTeam(5);
  e->pushNews(TM::NEWS_CHAMPION);
  EXPECT_EQ(e->newsCount(), 0);
  // The team added under the lock must not linger, or it would turn up in the first entry queued
  // after unlocking.
  EXPECT_EQ(e->news(0).teamCount, 0);
  e->setLocked(false);
  e->addTeam(5);
  e->setCompetition(1, 3);
  e->pushNews(TM::NEWS_CUP_WINNER);
  e->addTeam(7);
  e->addTeam(8);
  e->setDivision(2);
  e->pushNews(TM::NEWS_RELEGATED);
  ASSERT_EQ(e->newsCount(), 2);
  EXPECT_EQ(e->popNews(), TM::NEWS_CUP_WINNER);
  EXPECT_EQ(e->spareTeamCount(), 1);
  EXPECT_EQ(e->spareTeam(0), 5);
  EXPECT_EQ(e->spare().competition, 1);
  EXPECT_EQ(e->spare().stageNumber, 3);
  EXPECT_EQ(e->popNews(), TM::NEWS_RELEGATED);
  EXPECT_EQ(e->spareTeam(1), 8);
  EXPECT_EQ(e->spare().division, 2);
  EXPECT_EQ(e->popNews(), 0);
}

// The n-th call after a reset fills the places marked with n, counting from 0, and leaves the text
// from the first backslash on untouched.
TEST_F(SeasonTest, PlaceholdersAreFilledInTurnUpToABackslash) {
  struct Case {
    const char* text;
    std::vector<std::string> values;
    const char* expected;
  };
  const Case cases[] = {
      {"{0} {1} - {2} {3}", {"Ravens", "2", "1", "Herons"}, "Ravens 2 - 1 Herons"},
      {"{0} and {0}", {"x"}, "x and x"},
      {"{1} before {0}", {"a", "b"}, "b before a"},
      {"\\{0} {0}", {"x"}, "\\{0} {0}"},          // the escaped one stops the search
      {"{0} \\{0} {0}", {"x"}, "x \\{0} {0}"},    // later ones stay as well
      {"{0}{0}", {"{0}"}, "{0}{0}"},              // a value is not searched again
  };
  TM::Event* e = TM::Event::instance();
  for (const Case& c : cases) {
    std::string text = c.text;
    // Restarts the numbering; after the four values of the first case, the next call would
    // otherwise look for {4}.
    e->resetFormat();
    // In "{1} before {0}", the first call gives "{1} before a" and the second "b before a", so the
    // number decides the place, not the order in the text.
    for (const std::string& v : c.values) e->format(&text, v);
    EXPECT_EQ(text, c.expected) << c.text;
  }
}

TEST_F(SeasonTest, TheTickerNamesTheTeamsAndItsThirtyThirdEntryOverwritesTheFirst) {
  openShipped();
  TM::Event* e = TM::Event::instance();
  e->clearTicker();
  TM::Fixture f{};
  f.homeTeam = 1;
  f.awayTeam = 11;
  f.r.played = 1;
  f.r.homeGoals = 2;
  f.r.awayGoals = 1;
  const std::string home = TM::DebugDB::instance()->teamName(1);
  const std::string away = TM::DebugDB::instance()->teamName(11);
  ASSERT_FALSE(home.empty());
  e->announceFixture(f);
  EXPECT_EQ(std::string(e->tickerEntry(0).text.c_str()), home + " 2 - 1 " + away);
  EXPECT_EQ(e->tickerEntry(0).kind, 2);
  EXPECT_EQ(e->tickerEntry(0).code, 490);
  EXPECT_EQ(e->tickerEntry(0).secondId, 13);
  // Entries 1 to 31 fill the rest of the ring, which brings the position back to 0. Entry 1 gets 1
  // % 5 = 1 home goal, the score looked for later.
  for (int i = 1; i < 32; ++i) {
    f.r.homeGoals = static_cast<std::uint8_t>(i % 5);
    e->announceFixture(f);
  }
  EXPECT_EQ(e->tickerPosition(), 0);
  // An unplayed fixture has no score, so its text differs from the first entry and proves the
  // overwrite.
  f.r.played = 0;
  e->announceFixture(f);  // the 33rd
  EXPECT_EQ(e->tickerPosition(), 1);
  EXPECT_EQ(std::string(e->tickerEntry(0).text.c_str()).rfind(home + " ", 0), 0u);
  EXPECT_EQ(std::string(e->tickerEntry(0).text.c_str()).find(" - "), std::string::npos);
  // The neighbouring entry still holds its old score: the overwrite replaces one slot.
  EXPECT_EQ(std::string(e->tickerEntry(1).text.c_str()), home + " 1 - 1 " + away);
  // Once the ticker is off, an announcement no longer moves the position.
  e->tickerOff();
  e->announceFixture(f);
  EXPECT_EQ(e->tickerPosition(), 1);
}

TEST_F(SeasonTest, InjuriesNeverCarryTheNoInjuryCategory) {
  // The walks whose weights sum below 100 run past category 7: that is no
  // injury (type 0, no days), never a read past the kind tables.
  const std::uint32_t seeds[6] = {9, 8, 7, 6, 5, 4};
  // Fixed seeds make the rolls, and so the counts checked at the end, repeatable.
  TM::Random::instance()->seed(0, seeds);
  int injured = 0, spared = 0;
  for (int i = 0; i < 4000; ++i) {
    TM::Injury a;
    a.rollRandom(i % 2 == 1);
    TM::Injury b;
    // The arguments repeat every six rounds, which pairs both values of the second flag with each
    // of the three remainders.
    b.fromMatch(i % 3 == 0, i % 2 == 0, 1 + i % 3);
    for (const TM::Injury& x : {a, b}) {
      if (x.type == 0) {
        EXPECT_EQ(x.days, 0);
        // Counts just those uninjured results whose category is 8, one past the last real one, to
        // prove that the overrun did occur.
        spared += x.category == 8;
        continue;
      }
      ++injured;
      ASSERT_LT(x.category, 8);
      ASSERT_GE(x.kind, 0);
      ASSERT_LT(x.kind, TM::INJURY_KINDS);
      EXPECT_GT(x.textOffset() + x.days + 1, 0);
      EXPECT_LE(x.days, 200);
    }
  }
  EXPECT_GT(injured, 3000);
  EXPECT_GT(spared, 0) << "no walk ran past the last category";
  TM::Injury none;
  // A third argument of 0 yields no injury, with no days and no text offset.
  none.fromMatch(false, false, 0);
  EXPECT_EQ(none.days, 0);
  EXPECT_EQ(none.textOffset(), 0);
}

TEST_F(SeasonTest, AnInjuredPlayerMakesPlayerNews) {
  openShipped();
  // Gives one template for ids above 10825 and an empty text below, so the expected news does not
  // depend on the shipped language. It is static because the language module is handed its
  // address.
  static const GUI::LanguageTextSource kTexts{nullptr, [](std::int32_t id, System::KovaString* out) {
                                                 out->assign(id > 10825 ? "{0} is out ({1})" : "");
                                                 return true;
                                               }};
  GUI::Language::setTextSource(&kTexts);
  TM::Event* e = TM::Event::instance();
  TM::Injury injury;
  injury.type = 2;
  injury.kind = 6;  // class 15 for severity 2
  injury.category = 1;
  db::Database* d = db::selectMainDatabase();
  db::RecordList players = d->findTable(d->whereTrue(), "players").selectAll();
  ASSERT_GT(players.size(), 0);
  // The player comes from the data itself, so the check relies on no particular id.
  const std::int32_t player = players[0].getInt("playerid");
  const std::string name = players[0].getString("_fullname").c_str();
  e->announcePlayer(13, player, injury);
  EXPECT_EQ(e->playerNewsPosition(), 1);
  EXPECT_EQ(e->playerNews(0).id, player);
  EXPECT_EQ(e->playerNews(0).secondId, 13);
  EXPECT_EQ(std::string(e->playerNews(0).text.c_str()), name + " is out (9338)");
  // No text for an injury without one, nothing for an unknown player.
  TM::Injury none;
  none.type = 0;
  e->announcePlayer(13, player, none);
  e->announcePlayer(13, -5, injury);
  EXPECT_EQ(e->playerNewsPosition(), 1);
  // The source is shared by the whole process, so it is taken out again for the tests that follow.
  GUI::Language::setTextSource(nullptr);
}

}  // namespace
