// The competition-script writer: generated fixture lists and knockouts, and
// sources it refuses with the line at fault.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "competitions/tm_script.h"
#include "platform/exit.h"
#include "platform/memory.h"
#include "tools/trm_writer.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The script reader keeps its file in the platform heap.
class TrmWriter : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_GT(MEM_initDefault(), 0); }
  void TearDown() override {
    // The heap has to be checked while it still exists. Once it is torn down here, MEM_teardown is
    // also taken off the exit handlers so that it does not run again at exit.
    EXPECT_TRUE(MEM_checkHeap(0));
    MEM_teardown();
    EXIT_removeHandler(MEM_teardown);
  }
};

// The two lists run in parallel: matches[i] holds the matches of stages[i].
struct Read {
  std::vector<TM::Stage> stages;
  std::vector<std::vector<TM::ScriptMatch>> matches;
};

// Reads one block back through the script reader, so that the tests judge what the reader sees and
// not the raw bytes. The order is fixed: load, select the block, read its header, then each stage
// followed by its matches.
Read readBlock(const Bytes& bytes, int block) {
  Read r;
  TM::Script s;
  EXPECT_TRUE(s.loadBytes(bytes.data(), bytes.size(), "test"));
  TM::CompetitionHeader h;
  EXPECT_TRUE(s.selectBlock(block) && s.readHeader(&h)) << s.error();
  TM::Stage st;
  while (s.readStage(&st)) {
    r.stages.push_back(st);
    // Added before any match is read, so a stage without matches still gets an empty list and the
    // two lists stay in step.
    r.matches.emplace_back();
    TM::ScriptMatch m;
    while (s.readMatch(&m)) r.matches.back().push_back(m);
  }
  // The loops above stop on a false result, whether the data ended or was faulty; only this check
  // tells the two apart.
  EXPECT_FALSE(s.failed()) << s.error();
  return r;
}

TEST_F(TrmWriter, ARoundRobinMeetsEveryPairOncePerMeetingOneRoundAWeek) {
  // An even count, an odd one in which a team must rest each round, and a full league of 20.
  for (int teams : {4, 5, 20}) {
    const std::string source = "script\nblock 0\n  stage\n    teams " + std::to_string(teams) +
                               "\n    roundrobin " + std::to_string(teams) +
                               " meetings=2 start=2003-08-16 weekday=5\n";
    Bytes out;
    std::string error;
    ASSERT_TRUE(tools::writeTrmScript(source, &out, &error)) << error;
    const Read r = readBlock(out, 0);
    ASSERT_EQ(r.stages.size(), 1u);
    const auto& m = r.matches[0];
    // With two meetings each ordered pair plays once: 4 teams give 12 matches, 5 give 20 and 20
    // give 380.
    ASSERT_EQ(static_cast<int>(m.size()), teams * (teams - 1));
    std::set<std::pair<int, int>> seen;
    std::map<std::pair<int, int>, std::set<int>> perDate;  // (month, day) -> teams
    for (const TM::ScriptMatch& e : m) {
      // The pair is ordered by home and away, so the return match counts as new and only a repeat
      // at the same ground fails.
      EXPECT_TRUE(seen.insert({e.homeSlot, e.awaySlot}).second) << "a pair at the same venue twice";
      EXPECT_EQ(e.weekday, 5);
      // The year offset goes into the month key, as 20 teams need 38 weeks from August and run
      // into the next year; the same month of two years must not merge.
      std::set<int>& playing = perDate[std::make_pair(e.yearOffset * 12 + e.month, int(e.day))];
      for (int t : {int(e.homeSlot), int(e.awaySlot)}) EXPECT_TRUE(playing.insert(t).second) << "a team twice on a date";
    }
    // The team count is rounded up to even, less one, for each meeting: 4 teams need 6 dates, 5
    // need 10 and 20 need 38.
    EXPECT_EQ(perDate.size(), static_cast<std::size_t>(2 * ((teams + 1) / 2 * 2 - 1)));
  }
}

TEST_F(TrmWriter, AKnockoutSendsEachTieOnToTheNextRound) {
  Bytes out;
  std::string error;
  ASSERT_TRUE(tools::writeTrmScript("script\nblock 0\n  knockout first=1 number=0 teams=8 entrants=0:6,1:2 "
                                    "tie-mode=2 two-legged=semi start=2003-09-03 weekday=2 every=21\n",
                                    &out, &error))
      << error;
  const Read r = readBlock(out, 0);
  // Eight teams need seven ties, one stage each: 0 to 3 are the quarter-finals, 4 and 5 the
  // semi-finals and 6 the final.
  ASSERT_EQ(r.stages.size(), 7u);
  // Four quarter-final ties from the entrants, two two-legged semi-finals, a final.
  for (int t = 0; t < 4; ++t) {
    const TM::Stage& s = r.stages[static_cast<std::size_t>(t)];
    EXPECT_EQ(s.takeTeams, 1);
    EXPECT_EQ(s.tieMode, 2);
    // Stage numbers start at first=1, so the semi-finals are 5 and 6. Ties 0 and 1 send their
    // winners to slots 0 and 1 of stage 5, ties 2 and 3 to those of stage 6.
    EXPECT_EQ(s.qualifierGroups[0], 5 + t / 2);
    EXPECT_EQ(s.qualifierSlots[0], t % 2);
  }
  EXPECT_EQ(r.stages[3].sourceLists[1], 1);  // the last entrant comes from list 1
  EXPECT_EQ(r.stages[3].sourceTypes[1], 3 + 1);
  // two-legged=semi replaces the tie-mode=2 of the source with 3 for this round and gives it two
  // matches.
  EXPECT_EQ(r.stages[4].tieMode, 3);
  ASSERT_EQ(r.matches[4].size(), 2u);
  EXPECT_EQ(r.matches[4][1].homeSlot, 1);  // the second leg at the other ground
  EXPECT_EQ(r.stages[6].roundNumber, 7);
  // The final has no later round to send its winner to.
  EXPECT_EQ(r.stages[6].qualifierCount, 0);
}

TEST_F(TrmWriter, FaultsNameTheirLine) {
  struct Case {
    const char* source;
    const char* error;
  };
  // Most faults carry the source line, but a slot beyond the stage's teams is reported by block.
  // With two teams the slots are 0 and 1, so slot 2 is one too far.
  const Case cases[] = {
      {"block 0\n", "script:1: a competition script source starts with 'script'"},
      {"script\nblock 1\n", "script:2: blocks must come in index order from 0"},
      {"script\nstage\n", "script:2: a statement before the first block"},
      {"script\nblock 0\n  teams 4\n", "script:3: 'teams' outside a stage"},
      {"script\nblock 0\n  stage\n    colour 3\n", "script:4: unknown stage operation 'colour'"},
      {"script\nblock 0\n  stage\n    teams 65\n", "script:4: more than 64 teams"},
      {"script\nblock 0\n  stage\n    match 0 1 2005-01-01\n", "script:4: expected: match"},
      {"script\nblock 0\n  stage\n    teams 4\n    roundrobin 4 meetings=2 start=2003-08-16 weekday=6\n",
       "script:5: the start date 2003-08-16 is not on weekday 6"},
      {"script\nblock 0\n  knockout first=1 number=0 teams=6 entrants=0:6 tie-mode=2 start=2003-09-03 weekday=2 "
       "every=21\n",
       "script:3: a knockout's teams are a power of two"},
      {"script\nblock 0\n  knockout first=1 number=0 teams=4 entrants=0:3 tie-mode=2 start=2003-09-03 weekday=2 "
       "every=21\n",
       "script:3: the entrants do not make the knockout's teams"},
      {"script\nblock 0\n  stage\n    teams 2\n    match 0 2 2003-09-03\n",
       "block 0: a match names a slot beyond the stage's teams"},
  };
  for (const Case& c : cases) {
    Bytes out;
    std::string error;
    EXPECT_FALSE(tools::writeTrmScript(c.source, &out, &error)) << c.source;
    // rfind from position 0 matches only at the start, so the line number must lead the message
    // while its tail may go on, as with the 'expected: match' case.
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.source << ": " << error;
  }
}

// Builds a complete table, then breaks it once by a repeated entry and once by leaving parts out.
TEST_F(TrmWriter, TheCareerTableNeedsEveryPart) {
  std::string source = "career\nmoney 0 1 2 3 4 5 6 7\n";
  for (int r = 0; r < 6; ++r) source += "row3 1 2 3\nrow6 1 2 3 4 5 6\n";
  for (int i = 0; i < 20; ++i) source += "entry " + std::to_string(i) + " " + std::to_string(i - 10) + "  # note\n";
  for (int i = 0; i < 8; ++i) source += "word 800\n";
  Bytes out;
  std::string error;
  ASSERT_TRUE(tools::writeTrm(source, &out, &error)) << error;
  EXPECT_EQ(out.size(), 294u);
  // Entry 0 holds 0 - 10, stored as a single byte, so -10 reads back as 246. The note after the #
  // is not part of the value.
  EXPECT_EQ(out[256], static_cast<std::uint8_t>(-10));
  // Entry 3 is already among the 20 above, so a second one is refused.
  EXPECT_FALSE(tools::writeTrm(source + "entry 3 1\n", &out, &error));
  EXPECT_NE(error.find("once each"), std::string::npos) << error;
  EXPECT_FALSE(tools::writeTrm("career\nmoney 0 1 2 3 4 5 6 7\n", &out, &error));
  // The money line is present here; the rows, entries and words are what the source lacks.
  EXPECT_NE(error.find("needs money"), std::string::npos) << error;
}

}  // namespace
