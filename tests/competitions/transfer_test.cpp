// The career transfers: the squad list's operations, club interest and a
// player bought and sold through the competition control on the shipped data.
#include <climits>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "competitions/tm_transfer.h"
#include "competitions/tmdb_bridge.h"
#include "db/lineup.h"
#include "db/loaded.h"
#include "db/loaders.h"
#include "db/query.h"
#include "platform/mathutil.h"
#include "control_fixture.h"

namespace {

namespace db = DB::PELUX;
using TM::CareerTransferImpl;

// Loads the shipped database and collects the teams of league 14 before each test. The tests here
// drive a CareerTransferImpl directly, with teams_[0] as the managed club and no running season.
class TransferTest : public tmtest::ControlTest {
 protected:
  void SetUp() override {
    tmtest::ControlTest::SetUp();
    openShipped();
    std::int32_t teams[64];
    count_ = TM::DebugDB::instance()->leagueTeams(14, teams, 64);
    // A failed assertion in SetUp keeps the test body from running, so the tests may index teams_
    // without checking its size.
    ASSERT_GE(count_, 4);
    teams_.assign(teams, teams + count_);
  }
  static std::vector<std::int32_t> linked(std::int32_t team) {
    db::Database* d = db::selectMainDatabase();
    const db::RecordList links = d->findTable(d->where(db::Condition("teamid", 0, team)), "teamplayerlinks").selectAll();
    std::vector<std::int32_t> out;
    for (std::int32_t i = 0; i < links.size(); ++i) out.push_back(links[i].getInt("playerid"));
    return out;
  }
  int count_ = 0;
  std::vector<std::int32_t> teams_;
};

// Follows one squad list and its money through release checks, a sale, purchases and a full list.
// The steps build on each other: the balance expected at each point includes the fees of the
// earlier ones.
TEST_F(TransferTest, TheListBuysSellsAndRefusesToReleaseTheFiveBest) {
  CareerTransferImpl t;
  EXPECT_EQ(t.money, 9999999);
  t.takeTeam(teams_[0], 14);
  const TM::SquadList& l = t.list();
  ASSERT_GE(l.count, 8);
  std::vector<std::int32_t> ratings;
  for (int i = 0; i < l.count; ++i) ratings.push_back(l.entries[i].overall);
  // Sorting through reverse iterators puts the highest rating first, which makes ratings[4] the
  // fifth best.
  std::sort(ratings.rbegin(), ratings.rend());
  for (int i = 0; i < l.count; ++i) {
    const TM::SquadEntry& e = l.entries[i];
    // The limit is a rating, not a head count: with 80, 79, 78, 77, 76 and 76 both players on 76
    // are refused, so more than five can be held back.
    EXPECT_EQ(t.mayRelease(e.playerId), e.overall >= ratings[4] ? 0 : 1) << e.playerId;
  }
  EXPECT_EQ(t.mayRelease(987654), 1) << "a player not listed";

  // Sold: off the list, the fee in.
  const std::int32_t gone = l.entries[1].playerId, count = l.count;
  // The id and the count were copied beforehand because l refers to the list that this call
  // changes.
  t.sell(gone, 250000);
  EXPECT_EQ(t.money, 9999999 + 250000);
  EXPECT_EQ(t.list().count, count - 1);
  EXPECT_EQ(t.find(gone), nullptr);
  EXPECT_EQ(t.list().entries[1].playerId, l.entries[1].playerId);
  // Bought: listed once, the fee out.
  t.buy(777001, 100000);
  // The purchase has already listed the player; adding him again must not make a second entry.
  t.addPlayer(777001);
  EXPECT_EQ(t.list().count, count);
  // 250000 came in and 100000 went out, which leaves 150000 above the starting money.
  EXPECT_EQ(t.money, 9999999 + 150000);

  // A full list takes the fee and lists nobody.
  for (std::int32_t p = 800000; t.list().count < TM::SquadList::ENTRIES; ++p) t.addPlayer(p);
  // The fee of 1000 is still charged although there is no room, which takes the surplus from
  // 150000 to 149000.
  t.buy(900001, 1000);
  EXPECT_EQ(t.list().count, TM::SquadList::ENTRIES);
  EXPECT_EQ(t.find(900001), nullptr);
  EXPECT_EQ(t.money, 9999999 + 149000);

  // Fewer than five listed: every one of them is among the five best.
  CareerTransferImpl small;
  for (std::int32_t p : {11, 12, 13}) small.addPlayer(p);
  for (std::int32_t p : {11, 12, 13}) EXPECT_EQ(small.mayRelease(p), 0) << p;
  small.removePlayer(12);
  // Removing the middle entry closes the gap: 13 moves from index 2 to index 1, so an index kept
  // across a removal may point at another player.
  EXPECT_EQ(small.list().count, 2);
  EXPECT_EQ(small.list().entries[1].playerId, 13);
}

// Runs the interest round under sixty seeds and checks the offers against the listed and unlisted
// price bands. One player is put on the list first, so that both bands can occur.
TEST_F(TransferTest, ClubsBidWithinTheirBandsAndNeverMoreThanTheDraw) {
  CareerTransferImpl t;
  t.takeTeam(teams_[0], 14);
  const std::int32_t listed = t.list().entries[0].playerId;
  t.setStatus(listed, CareerTransferImpl::LISTED);
  // The status is read back from the database, since setStatus has to reach it as well as the
  // squad entry.
  EXPECT_EQ(TM::DebugDB::instance()->contractStatusOf(listed), CareerTransferImpl::LISTED);
  int offers = 0, seenSingle = 0;
  for (std::uint32_t seed = 1; seed <= 60; ++seed) {
    MATH_seedRandom(seed);
    // Works out beforehand the number of clubs, 1 to 5, from the first random value after seeding.
    // This holds only while generateInterest uses its first draw in the same way; an earlier draw
    // added there would break the limit below.
    const int clubs = static_cast<int>(MATH_random() % 5) + 1;
    // Seeds again because the line above used up the first value, which generateInterest must see
    // too.
    MATH_seedRandom(seed);
    t.generateInterest();
    // An upper limit and not an equality: a round may end with fewer offers than clubs drawn.
    EXPECT_LE(t.offerCount(), clubs) << seed;
    if (clubs == 1) ++seenSingle;
    std::set<std::int32_t> bidders;
    for (int k = 0; k < t.offerCount(); ++k) {
      std::int32_t player = 0, club = 0, amount = 0;
      ASSERT_EQ(t.offer(k, &player, &club, &amount), 1);
      const TM::SquadEntry* e = t.find(player);
      ASSERT_NE(e, nullptr);
      EXPECT_NE(club, teams_[0]);
      EXPECT_TRUE(bidders.insert(club).second) << "a club bid twice";
      // Widened to 64 bits before the percentages: times 149, a value above about 14.4 million
      // would no longer fit in 32 bits.
      const std::int64_t v = e->value;
      if (e->contractStatus == CareerTransferImpl::LISTED) {
        // A listed player draws bids of 50 to 109 percent of his value, an unlisted one 90 to 149.
        // For a value of 1000 that is 500 to 1090 against 900 to 1490.
        EXPECT_GE(amount, v * 50 / 100);
        EXPECT_LE(amount, v * 109 / 100);
      } else {
        EXPECT_GE(amount, v * 90 / 100);
        EXPECT_LE(amount, v * 149 / 100);
      }
      ++offers;
    }
    // Set to 1 so that the zero sum shows that asking one past the last offer clears the outputs
    // as well as returning 0.
    std::int32_t a = 1, b = 1, c = 1;
    EXPECT_EQ(t.offer(t.offerCount(), &a, &b, &c), 0);
    EXPECT_EQ(a + b + c, 0);
  }
  // The checks inside the loop run once per offer and would all pass if no offer were ever made.
  EXPECT_GT(offers, 0) << "no club ever bid";
  // Makes sure that the tightest limit, a single club, came up among the seeds.
  EXPECT_GT(seenSingle, 0);
}

// These tests need a running career, so each one opens the shipped data and starts the competition
// control itself.
class CareerTransferRunTest : public tmtest::ControlTest {};

// Sends one player each way through the competition control and checks that the squad list, the
// money, the database links and the training agree. It then plays on to the user's next match to
// see the newcomer counted in it.
TEST_F(CareerTransferRunTest, ABoughtPlayerJoinsTheUserClubAndASoldOneLeaves) {
  openShipped();
  std::int32_t teams[64];
  ASSERT_GE(TM::DebugDB::instance()->leagueTeams(14, teams, 64), 2);
  const std::int32_t user = teams[0], other = teams[1];
  TM::CompetitionControl* c = startShipped(14, "career", user, 7, false);
  CareerTransferImpl& t = c->transfers();
  ASSERT_EQ(t.team(), user);
  const std::int32_t money = t.money;
  const std::int32_t bought = [&] {
    db::Database* d = db::selectMainDatabase();
    // An outfield player of the other club's side.
    const db::RecordList links =
        d->findTable(d->where(db::Condition("teamid", 0, other)), "teamplayerlinks").selectAll();
    // Takes the first link with a position from 1 to 31, and the club's first link if there is
    // none.
    for (std::int32_t i = 0; i < links.size(); ++i)
      if (links[i].getInt("position") > 0 && links[i].getInt("position") < 32) return links[i].getInt("playerid");
    return links[0].getInt("playerid");
  }();
  const std::int32_t sold = t.list().entries[0].playerId;
  // Read before the transfers, as the baseline for the training check further down.
  const int trainees = c->career().training().count;

  // The arguments are the player, the club he leaves, the club he joins and the fee. Which side
  // the user's club is on decides between buying and selling: 300000 goes out and 120000 comes in,
  // 180000 less in all.
  c->loadSquadState(bought, other, user, 300000);
  c->loadSquadState(sold, user, other, 120000);
  EXPECT_EQ(t.money, money - 300000 + 120000);
  ASSERT_NE(t.find(bought), nullptr);
  EXPECT_EQ(t.find(bought)->contractStatus, CareerTransferImpl::IN_SQUAD);
  EXPECT_EQ(TM::DebugDB::instance()->contractStatusOf(bought), CareerTransferImpl::IN_SQUAD);
  EXPECT_EQ(t.find(sold), nullptr);
  db::Database* d = db::selectMainDatabase();
  // Asks for exactly one row, so a player linked twice to the same club does not count as linked.
  auto linkedTo = [&](std::int32_t team, std::int32_t player) {
    return d->findTable(d->where(db::Condition::andAlso(db::Condition("teamid", 0, team),
                                                       db::Condition("playerid", 1, player))),
                        "teamplayerlinks")
               .selectAll()
               .size() == 1;
  };
  EXPECT_TRUE(linkedTo(user, bought));
  EXPECT_FALSE(linkedTo(other, bought));
  EXPECT_TRUE(linkedTo(other, sold));
  EXPECT_FALSE(linkedTo(user, sold));
  const TM::CareerTraining& training = c->career().training();
  // One player came and one left, so the number of trainees stays the same; the loop below checks
  // that it is the right one who changed.
  EXPECT_EQ(training.count, trainees);
  bool boughtTrains = false, soldTrains = false;
  for (int i = 0; i < training.count; ++i) {
    boughtTrains |= training.trainees[i].playerId == bought;
    soldTrains |= training.trainees[i].playerId == sold;
  }
  EXPECT_TRUE(boughtTrains);
  EXPECT_FALSE(soldTrains);

  // Picked into the starting eleven (a new player joins as a reserve), the
  // bought player plays for the user's club in its next fixture.
  const auto dropped = [&] {
    const db::RecordList links = d->findTable(d->where(db::Condition("teamid", 0, user)), "teamplayerlinks").selectAll();
    for (std::int32_t i = 0; i < links.size(); ++i)
      if (links[i].getInt("position") > 0 && links[i].getInt("position") < 32)
        return std::pair(links[i].getInt("playerid"), links[i].getInt("position"));
    return std::pair(0, 0);
  }();
  // The pair of zeros is what the search returns when no starter was found.
  ASSERT_NE(dropped.first, 0);
  auto setPosition = [&](std::int32_t player, std::int32_t position) {
    db::SetInt op("position", position);
    db::TableCursor cursor =
        db::openTable("teamplayerlinks")
            ->cursorWhere(db::Condition::andAlso(db::Condition("teamid", 0, user), db::Condition("playerid", 1, player)))
            .update(db::Update::append(nullptr, &op));
    cursor.close();
  };
  // Position 33 lies outside the 1 to 31 searched above, so the old starter leaves the eleven. He
  // moves first, and the newcomer then takes the position copied from him, so the two never share
  // it.
  setPosition(dropped.first, 33);
  setPosition(bought, dropped.second);
  auto games = [&](std::int32_t player) {
    const db::RecordList r = d->findTable(d->where(db::Condition("playerid", 0, player)), "playerstats").selectAll();
    // A player without a statistics row counts as zero games, so the comparison also works if his
    // row is first made by the match.
    return r.size() > 0 ? r[0].getInt("gamesplayed") : 0;
  };
  const std::int32_t before = games(bought);
  // Other clubs' matches may come before the user's, so the schedule is simulated one match at a
  // time; the guard ends the loop if the user's match never comes up.
  for (int guard = 0; guard < 1000; ++guard) {
    TM::Season* s = c->season();
    ASSERT_TRUE(s && s->currentMatch() >= 0);
    const TM::SeasonMatch& m = s->match(s->currentMatch());
    // Worked out before the simulation, which moves the schedule on, so that it describes the
    // match about to be played.
    const bool ours = m.homeTeam == user || m.awayTeam == user;
    TM::Fixture f;
    ASSERT_EQ(c->simulateNext(&f, INT32_MAX), 1);
    if (ours) break;
  }
  // games captures d by reference, so this new selection is the database it reads in the next
  // line.
  d = db::selectMainDatabase();
  EXPECT_EQ(games(bought), before + 1);
}


// The rows of a player in a table as the queries see them, each as its column values.
std::vector<std::string> playerRows(const char* table, std::int32_t player) {
  db::Database* d = db::selectMainDatabase();
  const db::RecordList rows = d->findTable(d->where(db::Condition("playerid", 0, player)), table).selectAll();
  std::vector<std::string> out;
  for (std::int32_t i = 0; i < rows.size(); ++i) {
    std::string line;
    // The comma after each value keeps the columns apart even when some are empty. Only the first
    // 48 columns enter the comparison.
    for (int c = 0; c < 48; ++c) line += std::string(rows[i].stringAt(c).c_str()) + ",";  // beyond the columns: empty
    out.push_back(line);
  }
  return out;
}

// Pairs each linked player's id with the value of the given column, so one helper serves both
// positions and shirt numbers.
std::vector<std::pair<std::int32_t, std::int32_t>> squadOf(std::int32_t team, const char* column) {
  db::Database* d = db::selectMainDatabase();
  const db::RecordList links = d->findTable(d->where(db::Condition("teamid", 0, team)), "teamplayerlinks").selectAll();
  std::vector<std::pair<std::int32_t, std::int32_t>> out;
  for (std::int32_t i = 0; i < links.size(); ++i) out.emplace_back(links[i].getInt("playerid"), links[i].getInt(column));
  return out;
}

// Releases a player, saves and resumes the career, then signs him again. In three tables his rows
// must vanish from queries and come back with the same values, while his growth row stays visible
// all along.
TEST_F(CareerTransferRunTest, AReleasedPlayerIsHiddenWithHisRowsKeptAndComesBackWhenSignedAgain) {
  openShipped();
  std::int32_t teams[64];
  ASSERT_GE(TM::DebugDB::instance()->leagueTeams(14, teams, 64), 2);
  const std::int32_t user = teams[0];
  TM::CompetitionControl* c = startShipped(14, "career", user, 7, false);
  CareerTransferImpl& t = c->transfers();
  const std::int32_t player = t.list().entries[t.list().count - 1].playerId;
  const char* hidden[] = {"players", "playerstats", "playerstasis"};
  std::vector<std::vector<std::string>> before;
  for (const char* table : hidden) before.push_back(playerRows(table, player));
  // He must be visible to begin with, or the later checks for empty results would prove nothing.
  ASSERT_EQ(before[0].size(), 1u);
  const std::vector<std::string> growth = playerRows("playergrowth", player);
  ASSERT_EQ(growth.size(), 1u);  // stored when the squad was read, with his contract status

  // A release is a transfer to the released players' team without a fee, so it takes the same path
  // as a sale.
  c->loadSquadState(player, user, TM::RELEASED_PLAYERS_TEAM, 0);
  EXPECT_EQ(t.find(player), nullptr);
  for (const char* table : hidden) EXPECT_TRUE(playerRows(table, player).empty()) << table;
  // Linked to the released players but in no squad: the squad joins the players.
  db::Database* d = db::selectMainDatabase();
  const db::RowList released = db::Selection::execute(
      d->findTable(d->where(db::Condition::andAlso(db::Condition("teamid", 0, TM::RELEASED_PLAYERS_TEAM),
                                                   db::Condition("playerid", 1, player))),
                   "teamplayerlinks")
          .join("players"),
      db::TruePredicate());
  EXPECT_EQ(released.size(), 0);
  EXPECT_EQ(playerRows("playergrowth", player), growth);  // a changed row keeps its stored copy
  // The marks ride in the saved career: a resumed career still hides him.
  const auto block = saveBlock();
  // Resetting the table brings him back into view, which the next line confirms; only then does
  // his absence after the read show that the saved block hides him. The block has to be saved
  // before this reset.
  db::resetTable("players");
  ASSERT_EQ(playerRows("players", player).size(), 1u);
  ASSERT_TRUE(TM::SeasonBlock::read(block.data(), TM::SeasonBlock::SIZE)) << TM::SeasonBlock::lastError();
  for (const char* table : hidden) EXPECT_TRUE(playerRows(table, player).empty()) << table;

  // The same call with the two teams exchanged undoes the release.
  c->loadSquadState(player, TM::RELEASED_PLAYERS_TEAM, user, 0);
  // Whole rows are compared, so a row made afresh with default values would fail even though the
  // player is visible again.
  for (std::size_t i = 0; i < std::size(hidden); ++i) EXPECT_EQ(playerRows(hidden[i], player), before[i]) << hidden[i];
  EXPECT_EQ(playerRows("playergrowth", player), growth);
  ASSERT_NE(t.find(player), nullptr);
  bool linked = false;
  for (const auto& [id, position] : squadOf(user, "position")) linked |= id == player;
  EXPECT_TRUE(linked);
}

// Prepares a sale that damages both sides: the seller loses an outfield starter, and the buyer has
// no goalkeeper in place and already uses the newcomer's number. Afterwards both clubs must again
// have a full line-up without shared numbers.
TEST_F(CareerTransferRunTest, ASaleRebuildsBothLineUpsAndGivesTheNewcomerAFreeNumber) {
  openShipped();
  std::int32_t teams[64];
  ASSERT_GE(TM::DebugDB::instance()->leagueTeams(14, teams, 64), 2);
  const std::int32_t user = teams[0], other = teams[1];
  TM::CompetitionControl* c = startShipped(14, "career", user, 7, false);
  // Writes one column of one player's link to one team; the condition on the team keeps links to
  // other teams unchanged.
  auto set = [](std::int32_t team, std::int32_t player, const char* column, std::int32_t value) {
    db::SetInt op(column, value);
    db::TableCursor cursor =
        db::openTable("teamplayerlinks")
            ->cursorWhere(db::Condition::andAlso(db::Condition("teamid", 0, team), db::Condition("playerid", 1, player)))
            .update(db::Update::append(nullptr, &op));
    ASSERT_TRUE(cursor.close());
  };
  // The buyer has lost its goalkeeper from the line-up; the sold starter wears a number the buyer uses.
  std::int32_t keeper = 0, buyerNumber = 0;
  for (const auto& [id, position] : squadOf(other, "position"))
    if (position == ROSTER_GOALKEEPER) keeper = id;
  ASSERT_NE(keeper, 0);
  set(other, keeper, "position", ROSTER_RESERVE);
  // Any number in use at the buyer will do; giving it to the sold player below makes the clash
  // certain instead of leaving it to the shipped data.
  buyerNumber = squadOf(other, "jerseynumber")[0].second;
  std::int32_t sold = 0;
  // The test on zero keeps the first outfield starter found; without it the last one would win.
  for (const auto& [id, position] : squadOf(user, "position"))
    if (position > ROSTER_GOALKEEPER && position < ROSTER_SUBSTITUTE && sold == 0) sold = id;
  ASSERT_NE(sold, 0);
  set(user, sold, "jerseynumber", buyerNumber);

  c->loadSquadState(sold, user, other, 1000);
  for (std::int32_t team : {user, other}) {
    int keepers = 0, starters = 0;
    for (const auto& [id, position] : squadOf(team, "position")) {
      keepers += position == ROSTER_GOALKEEPER;
      starters += position > ROSTER_GOALKEEPER && position < ROSTER_SUBSTITUTE;
    }
    // For the buyer this means that a goalkeeper was put back, since its own was moved to the
    // reserves above.
    EXPECT_EQ(keepers, 1) << team;
    // The seller is the harder case here, because its sold starter has to be replaced from the
    // rest of the squad.
    EXPECT_EQ(starters, ROSTER_OUTFIELD_STARTERS) << team;
    // insert reports false for a number already seen, so the first repeat within a team fails with
    // that team and number.
    std::set<std::int32_t> numbers;
    for (const auto& [id, number] : squadOf(team, "jerseynumber"))
      EXPECT_TRUE(numbers.insert(number).second) << "team " << team << " number " << number;
  }
}

}  // namespace
