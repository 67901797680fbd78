// The competition control over the shipped data: modes, starts, names, the
// step-by-step simulation, ending a competition, and saving and restoring
// the whole competition as a season block (refusing a bad one).
#include <cstring>

#include "control_fixture.h"
#include "db/save_fixture.h"
#include "db/loaded.h"
#include "db/loaders.h"
#include "db/query.h"

namespace {

using namespace tmtest;
using TM::CompetitionControl;

// Each name is tried from mode 1, so a refused name shows as mode 1 and an accepted one as its own
// number: "career" gives 2, while "Career", "careers" and "caree" leave 1. Case, length, empty and
// null names all count as no match.
TEST_F(ControlTest, ModeNamesMatchExactlyAndPracticeSetsItsKeys) {
  const struct {
    const char* name;
    std::int32_t mode;  // -1: the mode stays
  } cases[] = {{"career", 2}, {"season", 1}, {"tournament", 3}, {"practice", 4}, {"trelis", 5},
               {"Career", -1}, {"careers", -1}, {"caree", -1}, {"", -1}, {nullptr, -1}};
  for (const auto& c : cases) {
    control()->setModeByName("season");
    control()->setModeByName(c.name);
    EXPECT_EQ(control()->mode(), c.mode < 0 ? 1 : c.mode) << (c.name ? c.name : "(null)");
  }
  // Practice also writes configuration keys, so choosing it has an effect beyond the control's own
  // mode.
  control()->setModeByName("practice");
  EXPECT_EQ(CONFIG_getInt("PRACTICE_MODE"), 1);
  EXPECT_EQ(CONFIG_getInt("PRACTICE_PLAYERS"), 10);
  EXPECT_EQ(CONFIG_getInt("PRACTICE_SIDE"), 0);
}

// Starting a single match while a season runs is ignored as a whole: id, season object, position
// and controlled team stay. With IS_ONLINE_FLOW set, the same call goes through.
TEST_F(ControlTest, ASingleMatchDuringACompetitionChangesNothingUnlessTheFlowIsOnline) {
  CompetitionControl* c = startShipped(13, "season", 1, 3);
  playTo(15);
  // The pointer is taken after playTo, which rebuilds the season behind user matches, so the
  // comparison below covers the ignored start alone.
  const TM::Season* season = c->season();
  const std::int32_t id = c->competitionId();
  ASSERT_NE(id, TM::COMPETITION_SINGLE_MATCH);
  const std::int32_t pair[2] = {5, 9};
  c->start(TM::COMPETITION_SINGLE_MATCH, pair, 2);
  EXPECT_EQ(c->competitionId(), id);
  EXPECT_EQ(c->season(), season);
  EXPECT_EQ(c->season()->position(), 15);
  std::int32_t home = 0, away = 0;
  c->controlledPair(&home, &away);
  EXPECT_EQ(home, 1);
  // One team is controlled, so the second half of the pair reads 0.
  EXPECT_EQ(away, 0);
  CONFIG_setInt("IS_ONLINE_FLOW", 1);
  c->start(TM::COMPETITION_SINGLE_MATCH, pair, 2);
  EXPECT_EQ(c->competitionId(), TM::COMPETITION_SINGLE_MATCH);
  c->controlledPair(&home, &away);
  EXPECT_EQ(home, 5);
  EXPECT_EQ(away, 9);
}

// With no season running, a single match start may write the competition id, the controlled count
// and the controlled teams, and must leave the other state checked here alone.
TEST_F(ControlTest, ASingleMatchStartKeepsEverythingButIdCountAndTeams) {
  openShipped();
  TM::TmControlImpl* state = control()->state();
  // Nonzero values go in first, since a start that cleared these fields could not be told from one
  // that kept them if they were 0 already.
  state->seasonsPlayed = 4;
  state->userDivision = 1;
  state->competitionCount = 2;
  state->headerCount = 3;
  state->seeds[2][3] = 77;
  const std::int32_t teams[3] = {5, 9, 12};
  // This is a copy by value; state itself points at the live object that start changes.
  const TM::TmControlImpl before = *state;
  control()->start(TM::COMPETITION_SINGLE_MATCH, teams, 3);
  EXPECT_EQ(state->competitionId, TM::COMPETITION_SINGLE_MATCH);
  EXPECT_EQ(state->controlledCount, 3);
  EXPECT_EQ(state->controlled[2], 12);
  EXPECT_EQ(state->seasonsPlayed, before.seasonsPlayed);
  EXPECT_EQ(state->userDivision, before.userDivision);
  EXPECT_EQ(state->competitionCount, before.competitionCount);
  EXPECT_EQ(state->headerCount, before.headerCount);
  EXPECT_EQ(std::memcmp(state->seeds, before.seeds, sizeof before.seeds), 0);
  EXPECT_EQ(control()->season(), nullptr);
}

TEST_F(ControlTest, CompetitionNamesComeFromTheBuiltInTableOrTheLeagues) {
  openShipped();
  const struct {
    std::int32_t id;
    const char* name;
  } cases[] = {{201, "$9597"}, {216, "$10678"}, {226, "$9588"}, {207, "untouched"}, {230, "untouched"},
               {13, "English First Division"}, {9999, "untouched"}};
  for (const auto& c : cases) {
    // The output is filled beforehand because an id found in neither source must leave the
    // caller's string as it was: 207, 230 and 9999 do, while 13 takes the league's name.
    std::string out = "untouched";
    control()->competitionName(&out, c.id);
    EXPECT_EQ(out, c.name) << c.id;
  }
  EXPECT_EQ(CompetitionControl::builtInNameCount(), 20);
  const char* key = nullptr;
  EXPECT_EQ(CompetitionControl::builtInName(17, &key), 223);
  EXPECT_STREQ(key, "$3230");
  // Index 20 is one past the last of the 20 entries (0 to 19) and yields 666 as its id.
  EXPECT_EQ(CompetitionControl::builtInName(20, &key), 666);
}

// The given order is an inclusive limit. A step plays the current match if its order is within the
// limit, returns 1 and marks the fixture valid; otherwise it returns 0, clears the mark and leaves
// the position alone.
TEST_F(ControlTest, SimulationStepsStopAtTheGivenOrderAndAtTheSeasonsEnd) {
  CompetitionControl* c = startShipped(13, "season", 1, 4);
  TM::Season* s = c->season();
  const int order = s->match(s->currentMatch()).order;
  const int position = s->position();
  TM::Fixture f;
  // Set to 1 so that the refused step can be seen clearing it.
  f.valid = 1;
  EXPECT_EQ(c->simulateNext(&f, order - 1), 0);
  EXPECT_EQ(f.valid, 0);
  EXPECT_EQ(s->position(), position);
  // Both ends count: if the current match had order 10, a limit of 12 would cover 10, 11 and 12,
  // hence 3.
  EXPECT_EQ(c->simulationCount(order + 2), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(c->simulateNext(&f, order + 2), 1) << i;
    EXPECT_EQ(f.valid, 1);
  }
  EXPECT_EQ(c->simulateNext(&f, order + 2), 0);
  EXPECT_EQ(s->position(), position + 3);
  // With every match played nothing is left to count or simulate.
  playTo(INT_MAX);
  // The season is fetched again because playTo rebuilds it after user matches; -1 is the sign that
  // no match is left.
  ASSERT_EQ(c->season()->currentMatch(), -1);
  EXPECT_EQ(c->simulationCount(500), 0);
  EXPECT_EQ(c->simulateNext(&f, 500), 0);
  EXPECT_EQ(f.valid, 0);
}

// The career tables are dumped before the competition starts and compared after end, which must
// undo both what the simulated matches wrote and a direct edit of a table.
TEST_F(ControlTest, EndingACompetitionDiscardsEveryDatabaseChange) {
  openShipped();
  // The tables as a reset leaves them: the database's image, no change.
  DB::PELUX::resetAllTables();
  std::vector<Bytes> before;
  // The dumps follow the layout's order, so before[i] belongs to layout entry i; before[2] below
  // is therefore the image of "teamplayerlinks".
  for (const GUI::SaveCareerRegion& r : GUI::SAVE_CAREER_LAYOUT) before.push_back(tableImage(r.table));
  MATH_seedRandom(2);
  control()->setModeByName("season");
  const std::int32_t team = 1;
  control()->start(13, &team, 1);
  playTo(120);
  // A change made during the competition: the user's squad renumbered.
  DB::PELUX::SetInt jersey("jerseynumber", 42);
  DB::PELUX::Table* links = DB::PELUX::openTable("teamplayerlinks");
  ASSERT_NE(links, nullptr);
  DB::PELUX::TableCursor cursor = links->cursorWhere(DB::PELUX::Condition("teamid", 0, 1)).update(&jersey);
  cursor.close();
  // Without a proven difference here, the equality after end would show nothing.
  ASSERT_NE(tableImage("teamplayerlinks"), before[2]);
  control()->end();
  EXPECT_EQ(control()->mode(), 0);
  EXPECT_EQ(control()->competitionId(), 0);
  EXPECT_EQ(control()->season(), nullptr);
  for (int i = 0; i < GUI::SAVE_CAREER_REGIONS; ++i)
    EXPECT_EQ(tableImage(GUI::SAVE_CAREER_LAYOUT[i].table), before[i]) << GUI::SAVE_CAREER_LAYOUT[i].table;
}

// The block is saved at match 100, the season goes on to 160, and reading the block must bring
// back what the control showed at 100.
TEST_F(ControlTest, ARestoredSeasonShowsTheSameResultsTablesAndNextFixture) {
  CompetitionControl* c = startShipped(13, "season", 1, 7);
  playTo(100);
  const Bytes block = saveBlock();
  const std::vector<std::string> played = results(), standings = table();
  TM::Fixture next;
  c->nextFixture(&next, false);
  const Bytes stats = tableImage("playerstats");
  playTo(160);
  // Confirms that the later matches changed the results, so that equality after the read can come
  // from the restore alone.
  ASSERT_NE(results(), played);
  ASSERT_TRUE(TM::SeasonBlock::read(block.data(), TM::SeasonBlock::SIZE)) << TM::SeasonBlock::lastError();
  EXPECT_EQ(results(), played);
  EXPECT_EQ(table(), standings);
  EXPECT_EQ(c->season()->position(), 100);
  TM::Fixture again;
  c->nextFixture(&again, false);
  // The whole structure is compared byte by byte, so a field of the fixture that the restore
  // misses shows up as well.
  EXPECT_EQ(std::memcmp(&again, &next, sizeof next), 0);
  EXPECT_EQ(tableImage("playerstats"), stats);
  EXPECT_EQ(c->mode(), CompetitionControl::MODE_SEASON);
  EXPECT_EQ(c->firstGame(), 0);
  // Saved again at once, the block is the same.
  EXPECT_EQ(saveBlock(), block);
}

// Two runs with the same seed are compared by their final blocks. The second is saved, shut down
// and read back after each match, so state that the block fails to carry and that influences a
// later match ends as a differing byte.
TEST_F(ControlTest, ASeasonResumedAfterEveryMatchEndsAsOnePlayedStraightThrough) {
  startShipped(13, "season", 1, 9);
  playTo(INT_MAX);
  const Bytes straight = saveBlock();
  control()->shutdown();

  // The data set is still open from the first run, so it is not loaded again; the seed and the
  // mode are set afresh.
  startShipped(13, "season", 1, 9, false);
  // The bound ends the loop even if a restored season stopped advancing.
  for (int guard = 0; guard < 400; ++guard) {
    // The pointer is fetched on each pass because the shutdown below ends the previous season.
    TM::Season* s = control()->season();
    ASSERT_NE(s, nullptr);
    if (s->currentMatch() < 0) break;
    playTo(s->position() + 1);
    // A new run of the game: the manager made afresh, the block read back.
    const Bytes block = saveBlock();
    control()->shutdown();
    control()->setModeByName("season");
    ASSERT_TRUE(TM::SeasonBlock::read(block.data(), TM::SeasonBlock::SIZE)) << TM::SeasonBlock::lastError();
  }
  const Bytes resumed = saveBlock();
  ASSERT_EQ(resumed.size(), straight.size());
  // The first differing offset is searched by hand, so a failure names one byte instead of
  // printing two whole blocks. The size check above keeps both indexes in range.
  std::size_t first = 0;
  while (first < resumed.size() && resumed[first] == straight[first]) ++first;
  EXPECT_EQ(first, resumed.size()) << "the blocks differ from byte " << first;
}

// The good block is from match 60 and the running season stands at 90. A refused read that had
// already taken over part of the block would therefore show in the block saved afterwards.
TEST_F(ControlTest, ABadBlockIsRefusedAndTheRunningCompetitionStays) {
  CompetitionControl* c = startShipped(13, "season", 1, 5);
  playTo(60);
  const Bytes good = saveBlock();
  playTo(90);
  const Bytes running = saveBlock();
  const TM::Season* season = c->season();
  // Writes a 32-bit value with its low byte first: 1001 is 0x3E9 and becomes E9 03 00 00.
  auto put32 = [](Bytes* b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) (*b)[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  // The "playerstasis" image is restored after "playerstats": a damaged one
  // must put the tables taken before it back.
  const GUI::SaveCareerRegion& stasis = GUI::SAVE_CAREER_LAYOUT[4];
  // The entry is picked by a fixed index, so its name is checked before its image offset is used.
  ASSERT_STREQ(stasis.table, "playerstasis");
  const struct {
    const char* what;
    std::size_t at;
    std::uint32_t value;
    bool word;
  } cases[] = {
      {"nine controlled teams", 0, 9, false},
      {"result log of 1001", 36, 1001, true},
      {"negative result log", 36, 0xFFFFFFFF, true},
      {"nine competitions", 48, 9, false},
      {"block index 8", 52, 8, true},
      {"script flag 2", 84, 2, true},
      {"competition kind 3", 116, 3, true},
      {"five divisions", 44, 5, true},
      {"team selection mode 6", 5296, 6, true},
      {"script index 19", 5304, 19, true},
      {"selection block 8", 5308, 8, true},
      {"list flag 2", 5356, 2, false},
      {"list count 101", 5356 + 5, 101, false},
      {"teams image beyond its room", 15064, 17397, true},
      {"damaged playerstasis image", stasis.imageAt + 4, 0x7FFFFFFF, true},
  };
  for (const auto& k : cases) {
    // Each case damages a new copy in one place, so a refusal can be traced to that value.
    Bytes bad = good;
    if (k.word) put32(&bad, k.at, k.value);
    else bad[k.at] = static_cast<std::uint8_t>(k.value);
    EXPECT_FALSE(TM::SeasonBlock::read(bad.data(), TM::SeasonBlock::SIZE)) << k.what;
    EXPECT_FALSE(TM::SeasonBlock::lastError().empty()) << k.what;
    EXPECT_EQ(c->season(), season) << k.what;
    EXPECT_EQ(saveBlock(), running) << k.what;
  }
  // A block of the wrong size is refused too.
  EXPECT_FALSE(TM::SeasonBlock::read(good.data(), TM::SeasonBlock::SIZE - 1));
  // The undamaged block is still accepted, which shows that the refusals came from the damage and
  // left the reader usable.
  EXPECT_TRUE(TM::SeasonBlock::read(good.data(), TM::SeasonBlock::SIZE));
  EXPECT_EQ(saveBlock(), good);
}

}  // namespace

namespace {

using namespace tmtest;
using TM::CompetitionControl;

// The views the menus read through the control, on a season and a career.
TEST_F(ControlTest, TheViewsReadTheSeasonThroughTheControl) {
  CompetitionControl* c = startShipped(13, "career", 1, 12);
  playTo(40);
  TM::Season* s = c->season();
  // A career's league teams are stage 0's in table order.
  std::int32_t teams[TM::Season::MAX_TEAMS];
  // An assertion, as the comparison below reads 20 entries from both arrays.
  ASSERT_EQ(c->leagueTeams(teams), 20);
  std::int32_t order[TM::STAGE_MAX_SLOTS];
  s->leagueOrder(order);
  EXPECT_EQ(std::vector<std::int32_t>(teams, teams + 20), std::vector<std::int32_t>(order, order + 20));
  // Competition 0, entry 0: the league record of a team-list entry; a cup
  // round: its table row widened into a statistics record.
  TM::TeamSeasonStats row, league, other;
  c->roundTableRow(0, 0, 3, &row);
  s->teamRows(3, &league, &other);
  EXPECT_EQ(std::memcmp(&row, &league, sizeof row), 0);
  ASSERT_GT(c->buildRoundIndex(0), 0);
  c->roundTableRow(0, 1, 0, &row);
  EXPECT_EQ(row.played, 0);
  // An index beyond the table yields a row with team id 0 instead of stale data from the call
  // before.
  c->roundTableRow(0, 0, 500, &row);
  EXPECT_EQ(row.teamId, 0);
  // Today's matches go to the ticker.
  TM::Event* e = TM::Event::instance();
  const int before = e->tickerPosition();
  c->announceToday();
  int today = 0;
  for (int p = 0; p < s->matchCount(); ++p) today += s->match(s->scheduleMatch(p)).date == s->currentPackedDate();
  // At least one match must fall on the current date, or the ticker check would pass with nothing
  // announced.
  ASSERT_GT(today, 0);
  // The position wraps, so the ring size is added before the remainder is taken: in a ring of 32,
  // going from 30 to 3 gives 3 - 30 + 32 = 5 entries.
  EXPECT_EQ((e->tickerPosition() - before + TM::Event::TICKER) % TM::Event::TICKER, today % TM::Event::TICKER);
  // The transfer window follows the season's month (0-based): January and
  // June to August.
  std::int32_t day = 0, month = -1, year = 0;
  c->currentDate(&day, &month, &year);
  // The conditional binds more loosely than the or, so the whole month test selects 1 or 0.
  EXPECT_EQ(c->transferWindowOpen(), month == 0 || (month >= 5 && month <= 7) ? 1 : 0) << month;
  // Plays match by match so that January is not stepped over; the loop also ends with the season,
  // and the month check after it then fails.
  while (c->season()->currentMatch() >= 0 && month != 0) {
    playTo(c->season()->position() + 1);
    c->currentDate(&day, &month, &year);
  }
  EXPECT_EQ(month, 0);
  EXPECT_EQ(c->transferWindowOpen(), 1);
}

// A table whose dump outgrows its room fails the save, naming the table; the
// block is never written cut short.
TEST_F(ControlTest, ATableLargerThanItsRoomFailsTheSaveByName) {
  startShipped(13, "season", 1, 13);
  playTo(20);
  saveBlock();
  {
    savetest::FakeTables tables;
    // One byte over the room must fail, and exactly the room must pass below. The 2 is the fake's
    // number for the table, not a layout index, which for "teams" is 0.
    tables.setImage(2, GUI::SAVE_CAREER_LAYOUT[0].room + 1, 20000);  // "teams"
    Bytes block(TM::SeasonBlock::SIZE, 0);
    EXPECT_FALSE(TM::SeasonBlock::write(block.data(), TM::SeasonBlock::SIZE));
    EXPECT_NE(TM::SeasonBlock::lastError().find("\"teams\""), std::string::npos) << TM::SeasonBlock::lastError();
    tables.setImage(2, GUI::SAVE_CAREER_LAYOUT[0].room, 20000);
    EXPECT_TRUE(TM::SeasonBlock::write(block.data(), TM::SeasonBlock::SIZE)) << TM::SeasonBlock::lastError();
  }
  // The temporary buffer lives until the end of the full expression, so its pointer stays valid
  // during the write.
  EXPECT_TRUE(TM::SeasonBlock::write(Bytes(TM::SeasonBlock::SIZE).data(), TM::SeasonBlock::SIZE));
}

}  // namespace
