// Competition scripts: what a block builds, and scripts that break the
// format or the season's capacities, refused with a message naming file and
// block before anything is read outside the bytes.
#include "tm_fixture.h"

namespace {

using namespace tmtest;

// The file name in this path, england.trm, is what the refusal messages must contain, so the tests
// below look for it in the alerts.
const char* kEngland = "data\\cmn\\fe\\england.trm";

// A file of the given blocks (each with its final 0xFF).
Bytes file(const std::vector<Bytes>& blocks) {
  Bytes out = {static_cast<std::uint8_t>(blocks.size()), 0, 0, 0};
  // Offsets count from the start of the file: four header bytes, then two per block. With one
  // block the offset is 6, so bytes 4 and 5 hold it and the block starts at byte 6. The cases that
  // patch single bytes rely on this.
  std::size_t offset = 4 + 2 * blocks.size();
  for (const Bytes& b : blocks) {
    // The high byte goes first.
    out.push_back(static_cast<std::uint8_t>(offset >> 8));
    out.push_back(static_cast<std::uint8_t>(offset));
    offset += b.size();
  }
  for (const Bytes& b : blocks) out.insert(out.end(), b.begin(), b.end());
  return out;
}

// One stage of two teams from list 0 with `matches` entries, after the given ops.
Bytes block(const Bytes& stageOps, int matches = 1, const Bytes& entry = {0, 1, 0, 0, 2, 3, 8, 0}) {
  // Op 32 carries the stage count in its next byte, op 12 the two slots, op 41 the single source.
  // The caller's ops come after these, so {12, 65} meets a stage that already has a valid slot
  // count.
  Bytes b = {32, 1, 0, 0, 0, 5, 4, 12, 2, 9, 1, 41, 1, 0, 0, 2};
  b.insert(b.end(), stageOps.begin(), stageOps.end());
  b.push_back(8);
  // An entry is eight bytes. The first two are the home and away slots, the sixth is the day
  // counted from 1 and the seventh the month counted from 0, so 3, 8 is 3 September.
  for (int i = 0; i < matches; ++i) b.insert(b.end(), entry.begin(), entry.end());
  b.push_back(0xFE);
  b.push_back(0xFF);
  return b;
}

TEST_F(SeasonTest, ABlockBuildsItsStagesAndMatches) {
  // Op 6 names another competition: ignored. The day byte 1 is the first.
  TM::Season* s = startFixture("script\nblock 0\n", {{101, 102}}, {});
  ASSERT_NE(s, nullptr) << alerts();
  EXPECT_EQ(s->stageCount(), 0);
  drop(s);
  // Op 17 sets the round number to 7. The slots fill from list 0, which the start above gave teams
  // 101 and 102, so slot 0 is team 101.
  overrides()[kEngland] = file({block({6, 5, 17, 7}, 1, {0, 1, 0, 0, 2, 1, 8, 0})});
  s = build();
  ASSERT_NE(s, nullptr) << alerts();
  ASSERT_EQ(s->stageCount(), 1);
  EXPECT_EQ(s->stage(0).competition, 0);
  EXPECT_EQ(s->stage(0).roundNumber, 7);
  EXPECT_EQ(s->match(0).day, 0);
  EXPECT_EQ(s->match(0).month, 8);
  EXPECT_EQ(s->match(0).homeTeam, 101);
  // A header without op 32 has no stages.
  overrides()[kEngland] = file({Bytes{1, 9, 0, 0xFF}});
  s = build();
  ASSERT_NE(s, nullptr) << alerts();
  EXPECT_EQ(s->stageCount(), 0);
  EXPECT_EQ(s->matchCount(), 0);
  // The operand of op 1 is kept in the header even when the block builds no stage.
  EXPECT_EQ(control_->headers[control_->headerCount - 1].op1, 9);
}

TEST_F(SeasonTest, BadScriptsAreRefusedNamingFileAndBlock) {
  Bytes tooLarge = file({block({})});
  // One byte over the limit; the block inside is still well formed, so only the size can cause the
  // refusal.
  tooLarge.resize(32769);
  // 630 entries of 8 bytes and 19 other bytes make 5059, over the block limit of 5003 but far
  // below the file limit.
  Bytes longBlock = block({}, 630);
  Bytes badOffset = file({block({})});
  // Changes the high byte of the only offset: 0x0006 becomes 0x7F06, or 32518, far past the end.
  badOffset[4] = 0x7F;
  Bytes noEnd = file({block({})});
  noEnd.pop_back();
  // Announces three blocks, which need six bytes of offsets, but holds only two.
  Bytes shortTable = {3, 0, 0, 0, 0, 10};
  Bytes manyStages = file({block({})});
  // Byte 7 is the block's second byte, the stage count after op 32.
  manyStages[7] = 101;
  Bytes opPastEnd = file({Bytes{32, 1, 0, 12, 0xFF}});
  // Op 43 announces five triples and only one follows. The last byte is still 0xFF, so the end
  // byte check cannot be what refuses it.
  Bytes outcomesPastEnd = file({Bytes{43, 5, 1, 2, 3, 0xFF}});
  struct Case {
    const char* what;
    Bytes bytes;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"a file over 32768 bytes", tooLarge, "larger than 32768"},
      {"a block over 5003 bytes", file({longBlock}), "block 0: longer than 5003"},
      {"a block offset outside the file", badOffset, "block 0: its offset"},
      {"a block without its end byte", noEnd, "block 0: no end byte"},
      {"a block table past the end", shortTable, "block table"},
      {"more than 100 stages", manyStages, "block 0: more than 100 stages"},
      {"more than 64 slots", file({block({12, 65})}), "block 0: more than 64 slots"},
      {"more than 10 sources", file({block({41, 11})}), "block 0: more than 10 sources"},
      {"more than 32 qualifiers", file({block({13, 33})}), "block 0: more than 32 qualifiers"},
      {"more than 10 tie-break rules", file({block({15, 11})}), "block 0: more than 10 tie-break"},
      {"a qualifier slot beyond 64", file({block({13, 1, 0, 1, 64})}), "block 0: a qualifier"},
      {"a day 0", file({block({}, 1, {0, 1, 0, 0, 2, 0, 8, 0})}), "block 0: a match entry with a bad date"},
      {"a month 12", file({block({}, 1, {0, 1, 0, 0, 2, 3, 12, 0})}), "block 0: a match entry with a bad date"},
      {"a match slot outside the stage", file({block({}, 1, {0, 2, 0, 0, 2, 3, 8, 0})}), "block 0: a match names a slot"},
      {"an operand past the end", opPastEnd, "block 0: an operation runs past"},
      {"outcome triples past the end", outcomesPastEnd, "block 0: an operation runs past"},
      {"a stage number above 15", file({block({7, 16})}), "block 0: a stage number"},
  };
  control_->competitionCount = 1;
  control_->competitions[0] = {0, 0, 0, 0};
  for (const Case& c : cases) {
    overrides()[kEngland] = c.bytes;
    // Cleared for each case, so that a message left by the previous one cannot satisfy the
    // searches below.
    alerts().clear();
    TM::TeamSelect* select = TM::TeamSelect::instance();
    select->select(13, 1);
    EXPECT_EQ(build(), nullptr) << c.what;
    EXPECT_NE(alerts().find(c.message), std::string::npos) << c.what << ": " << alerts();
    EXPECT_NE(alerts().find("england.trm"), std::string::npos) << c.what << ": " << alerts();
    std::string error;
    // The standalone check must refuse the same bytes without a season being built.
    EXPECT_FALSE(TM::checkScript(c.bytes.data(), c.bytes.size(), "england.trm", &error)) << c.what;
  }
  // A script index whose file cannot be loaded.
  overrides().clear();
  TM::setFileLoader([](const char*, std::int32_t*) -> void* { return nullptr; });
  alerts().clear();
  EXPECT_EQ(build(), nullptr);
  EXPECT_NE(alerts().find("england.trm: cannot be loaded"), std::string::npos) << alerts();
}

TEST_F(SeasonTest, ASecondScriptFlagSwitchesLaterCompetitionsToTheEuropeanFile) {
  const std::string country = R"(script
block 0
  stage
    group 0
    kind league
    number 0
    teams 2
    take-teams 1
    source 0 0 2
    match 0 1 2003-08-16
block 1
  stage
    group 5
    kind cup
    number 0
    round 7
    teams 2
    take-teams 1
    source 0 0 2
    tie-mode 2
    match 1 0 2003-09-03
)";
  overrides()[kEngland] = script(country);
  overrides()["data\\cmn\\fe\\euro.trm"] = script(R"(script
block 0
  stage
    group 9
    kind group
    number 0
    teams 2
    take-teams 1
    source 5 0 2
    match 0 1 2003-09-16
)");
  TM::TeamSelect* select = TM::TeamSelect::instance();
  select->select(13, 2);
  select->setSkipBuild(true);
  const std::int32_t teams[2] = {101, 102}, euro[2] = {301, 302};
  select->setList(0, 2, teams, 13);
  select->setList(5, 2, euro, 0);
  control_->competitionCount = 4;
  control_->competitions[0] = {0, 0, 0, 0};
  control_->competitions[1] = {1, 0, 4, 0};
  // The second value is the flag that switches files. The first is the block number, which from
  // here on counts in the European file.
  control_->competitions[2] = {0, 1, 9, 0};
  control_->competitions[3] = {0, 0, 8, 0};  // after the switch: still the European file
  TM::Season* s = build();
  ASSERT_NE(s, nullptr) << alerts();
  ASSERT_EQ(s->stageCount(), 4);
  // The group ids show which block was read: 0 and 5 are the country's two blocks, 9 the European
  // one, read twice.
  const int groups[4] = {0, 5, 9, 9};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(s->stage(i).groupId, groups[i]) << i;
    EXPECT_EQ(s->stage(i).competition, i);
  }
  // The European stage draws from list 5, so its first slot is 301 and not 101.
  EXPECT_EQ(s->stage(2).slots[0], 301);
  EXPECT_EQ(select->scriptIndex(), 1) << "the country's script index is not back";
  EXPECT_EQ(control_->headerCount, 4);
}

}  // namespace
