// The tactics icons: the readers of the icon data on archives the writer
// builds (and on members cut short or damaged), the team screens' checker,
// the manager's trigger, runs, timing and endings in the real match set-up,
// and the shipped "tacicon.big" read by both.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "match/ball.h"
#include "match/controller.h"
#include "match/match_fixture.h"
#include "match/pad_script.h"
#include "match/useraction.h"
#include "platform/config.h"
#include "teamai/tacicon.h"
#include "teamai/tacicon_check.h"
#include "teamai/tacicon_data.h"
#include "teamai/team.h"
#include "tools/tacicon_writer.h"

namespace matchtest {
namespace {

using AI::TacticsIconAction;
using AI::TacticsIconDataCheck;
using AI::TacticsIconDataManager;
using AI::TacticsIconManager;

// The fixture's icons: three one-player icons and, for 4_4_2N and the
// diamond, pairs and triples; one triple of 4_4_2N holds an id that the
// second triple's players do not, so the reader must skip it.
const char* const kSource = R"(
run a
    step 0.2 0.3 advance first
    step 0.4 0.6 when ball=100 onside
    step 0.5 0.9 end
end
run held
    step lane 0.3 advance first
    step lane 0.5 hold
    step lane 0.7 end
end
run lead
    step 0.3 0.2 advance first
    step 0.3 0.8 end
end
run follow
    step 0.7 0.2 advance first
    step 0.7 0.4 when partner=@0/1
    step 0.7 0.6 end
end
single 0
    column 1,2,3 a
    column 7 held
end
single 1
    column all held
end
single 2
    column 15 a
end
single 3
    column 1 a
end
formation 4_4_2N
    pair 9:0:lead 19:2:follow
    triple 9:0:lead 19:2:follow 3:1:a
    triple 9:0:lead 19:2:follow 3:3:a
end
formation 4_1_2_1_2N
    pair 8:0:lead 6:1:follow
    triple 8:0:lead 6:1:follow 1:2:a
end
)";

struct Members {
  std::vector<std::uint8_t> single, multi, relations, permissions;
};

Members fixtureMembers(const char* source = kSource) {
  tools::TacticsIconSet set;
  set.requireGroups = false;
  std::string error;
  Members m;
  EXPECT_TRUE(tools::parseTacticsIconSource(source, "fixture", &set, &error)) << error;
  EXPECT_TRUE(tools::writeTacticsIconMembers(set, &m.single, &m.multi, &m.relations, &m.permissions, &error)) << error;
  return m;
}

// The shipped "tacicon.big", a member of data/cmn/be/ai.big (kept for the process).
const std::vector<std::uint8_t>& shippedAiArchive() {
  static const std::vector<std::uint8_t> big = readBytes(fs::path(KOVA_GAME_DIR) / "data/cmn/be/ai.big");
  return big;
}
bool installShippedArchive() {
  const std::vector<std::uint8_t>& big = shippedAiArchive();
  std::uint32_t offset = 0, size = 0;
  if (!BIG_findEntry(big.data(), big.size(), TACICON_ARCHIVE_NAME, 0, &offset, &size)) return false;
  TACTICSICON_setArchive(big.data() + offset, size);
  return true;
}

// --- Tables and readers --------------------------------------------------------------

TEST(TacticsIconData, PositionsMapToColumnsByTheFormationsTable) {
  struct Case {
    std::int32_t position;
    const char* formation;
    std::int32_t column;
  };
  const Case cases[] = {{17, "4_4_2N", 7},   {17, "4_2_3_1N", 12}, {17, "3_4_3D", 12}, {27, "4_4_2N", 2},
                        {27, "5_4_1N", 7},   {0, "4_4_2N", -1},    {1, "4_4_2N", -1},  {32, "4_4_2N", -1},
                        {-1, "4_4_2N", -1},  {3, "4_4_1_1A", 19},  {31, "3_6_1D", 1},  {23, "4_4_1_1N", 7}};
  for (const Case& k : cases)
    EXPECT_EQ(TACTICSICON_getColumn(k.position, k.formation), k.column) << k.position << " " << k.formation;
  EXPECT_EQ(TACTICSICON_findPositionByName("RCDM"), 10);
  EXPECT_EQ(TACTICSICON_findPositionByName("CB  "), 5);
  EXPECT_EQ(TACTICSICON_findPositionByName("ST  "), 30);
  EXPECT_EQ(TACTICSICON_findPositionByName("XX  "), -1);
  EXPECT_STREQ(TACTICSICON_multiName("4_1_2_1_2A"), "4_D_2A");
  EXPECT_STREQ(TACTICSICON_multiName("4_4_2N"), "4_4_2N");
}

TEST(TacticsIconData, OnePlayerRunsByIconAndColumn) {
  const Members m = fixtureMembers();
  TacticsIconSteps steps;
  ASSERT_TRUE(TacticsIconDataManager::ParsePositions(0, 2, m.single.data(), m.single.size(), &steps));
  ASSERT_EQ(steps.size(), 3u);
  EXPECT_FLOAT_EQ(steps[1].x, 0.4f);
  EXPECT_FLOAT_EQ(steps[1].z, 0.6f);
  EXPECT_EQ(steps[1].mode, TACICON_MODE_WHEN);
  ASSERT_EQ(steps[1].conditions.size(), 2u);
  EXPECT_EQ(steps[1].conditions[0].type, TACICON_COND_BALL_APPROACH);
  EXPECT_FLOAT_EQ(steps[1].conditions[0].value, 100.0f);
  // Column 7 of icon 0 runs the lane run: the middle lane.
  ASSERT_TRUE(TacticsIconDataManager::ParsePositions(0, 7, m.single.data(), m.single.size(), &steps));
  EXPECT_EQ(steps[1].mode, TACICON_MODE_HOLD);
  EXPECT_FLOAT_EQ(steps[0].x, 0.5f);
  // Icon 3's "POSI" records are counted from its own "ICON" on.
  ASSERT_TRUE(TacticsIconDataManager::ParsePositions(3, 1, m.single.data(), m.single.size(), &steps));
  EXPECT_EQ(steps.size(), 3u);
  // No run for the column (byte -1), a negative id, an id with no record, a column out of range.
  for (auto [id, column] : {std::pair{0, 4}, {2, 16}, {-1, 2}, {9, 2}, {0, 20}, {0, -1}}) {
    EXPECT_FALSE(TacticsIconDataManager::ParsePositions(id, column, m.single.data(), m.single.size(), &steps));
    EXPECT_TRUE(steps.empty()) << id << " " << column;
  }
}

TEST(TacticsIconData, MultiPlayerRunsSkipRecordsAndFileTheDiamondAsFourD) {
  const Members m = fixtureMembers();
  TacticsIconSteps steps;
  // The first triple of 4_4_2N gives column 3 id 1, which none of {0, 2, 3} holds: the second is read.
  const std::int32_t ids[3] = {0, 2, 3}, columns[3] = {9, 19, 3};
  ASSERT_TRUE(TacticsIconDataManager::ParseActions("4_4_2N", 3, ids, columns, 3, m.multi.data(), m.multi.size(), &steps));
  EXPECT_EQ(steps.size(), 3u);
  ASSERT_TRUE(TacticsIconDataManager::ParseActions("4_4_2N", 2, ids, columns, 3, m.multi.data(), m.multi.size(), &steps));
  ASSERT_EQ(steps.size(), 3u);
  const TacticsIconCondition* partner = steps[1].find(TACICON_COND_PARTNER);
  ASSERT_NE(partner, nullptr);
  EXPECT_EQ(partner->partnerColumn, 9);
  EXPECT_EQ(partner->partnerStep, 1);
  // A participant without a column matches no record.
  const std::int32_t noColumn[3] = {9, -1, 3};
  EXPECT_FALSE(TacticsIconDataManager::ParseActions("4_4_2N", 0, ids, noColumn, 3, m.multi.data(), m.multi.size(), &steps));
  // The diamond is filed as 4_D_2N: its name as the database has it is not found.
  const std::int32_t pairIds[3] = {0, 1, -1}, pairColumns[3] = {8, 6, -1};
  EXPECT_TRUE(TacticsIconDataManager::ParseActions(TACTICSICON_multiName("4_1_2_1_2N"), 1, pairIds, pairColumns, 2,
                                                   m.multi.data(), m.multi.size(), &steps));
  EXPECT_FALSE(TacticsIconDataManager::ParseActions("4_1_2_1_2N", 1, pairIds, pairColumns, 2, m.multi.data(),
                                                    m.multi.size(), &steps));
  EXPECT_FALSE(TacticsIconDataManager::ParseActions("3_5_2N", 1, pairIds, pairColumns, 2, m.multi.data(),
                                                    m.multi.size(), &steps));
}

// Every prefix of every member, read from a block of exactly that size (the
// sanitizer sees a read past it): the readers find a run only when it lies
// whole in the bytes, and never more than the whole member gives.
TEST(TacticsIconData, MembersCutShortGiveNoRunsAndReadNothingOutside) {
  const Members m = fixtureMembers();
  const std::int32_t ids[3] = {0, 2, 3}, columns[3] = {9, 19, 3};
  TacticsIconSteps full, cut;
  ASSERT_TRUE(TacticsIconDataManager::ParsePositions(0, 2, m.single.data(), m.single.size(), &full));
  for (std::size_t n = 0; n < m.single.size(); ++n) {
    std::vector<std::uint8_t> prefix(m.single.begin(), m.single.begin() + static_cast<std::ptrdiff_t>(n));
    const bool found = TacticsIconDataManager::ParsePositions(0, 2, prefix.data(), prefix.size(), &cut);
    EXPECT_EQ(found, !cut.empty());
    if (found) {
      EXPECT_EQ(cut.size(), full.size());
    }
  }
  for (std::size_t n = 0; n < m.multi.size(); ++n) {
    std::vector<std::uint8_t> prefix(m.multi.begin(), m.multi.begin() + static_cast<std::ptrdiff_t>(n));
    TacticsIconDataManager::ParseActions("4_4_2N", 2, ids, columns, 3, prefix.data(), prefix.size(), &cut);
    EXPECT_TRUE(cut.empty() || cut.size() == 3u);
  }
  // A run whose count reaches past its member: no steps.
  std::vector<std::uint8_t> counted = m.single;
  const std::int64_t posi = TACTICSICON_findToken(counted.data(), counted.size(), 0, "POSI", 4, 4);
  ASSERT_GE(posi, 0);
  counted[static_cast<std::size_t>(posi) + 4] = 100;
  EXPECT_FALSE(TacticsIconDataManager::ParsePositions(0, 1, counted.data(), counted.size(), &cut));
  // A step whose condition count reaches past the member: no steps.
  std::vector<std::uint8_t> conditions = m.single;
  const std::int64_t pint = TACTICSICON_findToken(conditions.data(), conditions.size(), 0, "PINT", 4, 4);
  conditions[static_cast<std::size_t>(pint) + 4 + 12] = 0xFF;
  conditions.resize(static_cast<std::size_t>(pint) + 4 + 16 + 8);
  EXPECT_FALSE(TacticsIconDataManager::ParsePositions(0, 1, conditions.data(), conditions.size(), &cut));
  // The checker's members cut short leave it empty.
  TacticsIconDataCheck check;
  for (std::size_t n : {std::size_t{0}, std::size_t{10}, m.relations.size() - 1}) {
    std::vector<std::uint8_t> r(m.relations.begin(), m.relations.begin() + static_cast<std::ptrdiff_t>(n));
    const std::size_t np = std::min(n, m.permissions.size() - 1);
    std::vector<std::uint8_t> p(m.permissions.begin(), m.permissions.begin() + static_cast<std::ptrdiff_t>(np));
    check.SetTables(r.data(), r.size(), p.data(), p.size());
    check.SelectFormation("4_D_2N");  // the last record of the member
    EXPECT_EQ(check.GetRelationPairCount(), 0) << n;
    check.ParsePermissions();
    EXPECT_EQ(check.GetPermissionCount(), 0) << n;
  }
}

TEST(TacticsIconData, DebugFilesFillTheFourIconsAndFailClearly) {
  tools::TacticsIconDebugIcon icons[4];
  icons[0].participants = {{"ST", 0}};
  icons[1].participants = {{"RM", 0}, {"RB", 2}};
  icons[3].participants = {{"LS", 1}, {"RM", 2}, {"CAM", 3}};
  const std::vector<std::uint8_t> file = tools::writeTacticsIconDebugFile("4_1_2_1_2N", icons);
  std::int32_t counts[4], positions[4][3], ids[4][3];
  ASSERT_TRUE(AI::TACTICSICON_parseDebugData(file.data(), file.size(), counts, positions, ids));
  EXPECT_EQ(counts[0], 1);
  EXPECT_EQ(positions[0][0], 30);
  EXPECT_EQ(counts[1], 2);
  EXPECT_EQ(positions[1][1], 3);
  EXPECT_EQ(ids[1][1], 2);
  EXPECT_EQ(counts[2], 0);
  EXPECT_EQ(counts[3], 3);
  EXPECT_EQ(positions[3][2], 23);
  EXPECT_EQ(positions[1][2], -1);
  char name[16];
  ASSERT_TRUE(AI::TACTICSICON_debugFormationName(file.data(), file.size(), name));
  EXPECT_STREQ(name, "4_1_2_1_2N");
  // A name cut short: nothing read. A record counting more participants than
  // the file holds: that icon unused, the others read.
  EXPECT_FALSE(AI::TACTICSICON_parseDebugData(file.data(), 5, counts, positions, ids));
  EXPECT_FALSE(AI::TACTICSICON_debugFormationName(file.data(), 5, name));
  std::vector<std::uint8_t> cut(file.begin(), file.end() - 8);  // the last participant is gone
  ASSERT_TRUE(AI::TACTICSICON_parseDebugData(cut.data(), cut.size(), counts, positions, ids));
  EXPECT_EQ(counts[3], 0);
  EXPECT_EQ(counts[1], 2);
}

TEST(TacticsIconData, TheWriterRefusesSourcesTheReadersWouldMisread) {
  const std::string runs = "run a\n step 0.5 0.5 advance\nend\nrun w\n step 0.5 0.5 when partner=@2/0\nend\n"
                           "single 0\n column all a\nend\nsingle 1\n column 3 a\nend\n";
  struct Case {
    std::string text;
    const char* why;
  };
  const Case cases[] = {
      {runs + "single 3\n column 1 a\nend\n", "ids in order"},
      {runs + "single 2\n column 20 a\nend\n", "column"},
      {"run e\nend\n", "no steps"},
      {"run a\n step 1.5 0.5 advance\nend\n", "bad x"},
      {"run a\n step 0.5 0.5 sprint\nend\n", "bad mode"},
      {"run a\n step 0.5 0.5 advance ball\nend\n", "bad condition"},
      {runs + "formation 4_1_2_1_2NX\n pair 1:0:a 2:1:a\nend\n", "eight characters"},
      {runs + "formation 4_4_2N\n pair 1:0:a 1:1:a\nend\n", "column twice"},
      {runs + "formation 4_4_2N\n pair 1:0:a 2:0:a\nend\n", "icon id twice"},
      {runs + "formation 4_4_2N\n pair 1:0:a 2:5:a\nend\n", "no one-player icon"},
      {runs + "formation 4_4_2N\n pair 1:0:a 2:1:nope\nend\n", "unknown run"},
      {runs + "formation 4_4_2N\n pair 1:0:a 2:1:w\nend\n", "participant"},
      {runs + "formation 4_4_2N\n pair 1:0:a 2:1:a\n pair 1:1:a 2:0:a\nend\n", "read as"},
      {runs + "formation 4_4_2N\n pair 1:0:a 2:1:a\nend\nformation 4_4_2N\n pair 1:0:a 2:1:a\nend\n",
       "listed twice"},
      {runs + "single 2\n column 1 w\nend\n", "waits for a partner"},
  };
  for (const Case& k : cases) {
    tools::TacticsIconSet set;
    set.requireGroups = false;
    std::string error;
    std::vector<std::uint8_t> a, b, c, d;
    const bool ok = tools::parseTacticsIconSource(k.text, "t", &set, &error) &&
                    tools::writeTacticsIconMembers(set, &a, &b, &c, &d, &error);
    EXPECT_FALSE(ok) << k.text;
    EXPECT_NE(error.find(k.why), std::string::npos) << error;
  }
  // The shipped rule: every formation needs a pair and a triple.
  tools::TacticsIconSet set;
  std::string error;
  std::vector<std::uint8_t> out;
  ASSERT_TRUE(tools::parseTacticsIconSource(runs + "formation 4_4_2N\n pair 1:0:a 2:1:a\nend\n", "t", &set, &error));
  EXPECT_FALSE(tools::writeTacticsIconArchive(set, &out, &error));
  EXPECT_NE(error.find("one triple"), std::string::npos) << error;
}

// --- The checker --------------------------------------------------------------------------

class TacticsIconCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static const char* const kNames[] = {"4_2_0N", "4_4_2N", "3_4_3D"};
    FORMATION_setNameList(kNames, 3);
    members_ = fixtureMembers();
    check_ = TacticsIconDataCheck::Instance();
    check_->SetTables(members_.relations.data(), members_.relations.size(), members_.permissions.data(),
                      members_.permissions.size());
    ASSERT_TRUE(check_->ParsePermissions());
  }
  void TearDown() override {
    TacticsIconDataCheck::Destroy();
    FORMATION_forgetNameList();
  }
  void slot(int i, std::int32_t position, std::int32_t a, std::int32_t b = -1) {
    const std::int32_t ids[4] = {a, b, -1, -1};
    check_->SetSlot(i, position, ids, 1);
  }
  Members members_;
  TacticsIconDataCheck* check_ = nullptr;
};

TEST_F(TacticsIconCheckTest, PermissionsFollowTheColumnsOfTheRuns) {
  EXPECT_EQ(check_->GetPermissionCount(), 4);
  EXPECT_EQ(check_->IsPermitted(30, 0, 1), 1);   // striker: column 2 has icon 0
  EXPECT_EQ(check_->IsPermitted(17, 0, 1), 1);   // centre midfield: column 7
  EXPECT_EQ(check_->IsPermitted(17, 0, 2), 0);   // 3_4_3D maps him to column 12
  EXPECT_EQ(check_->IsPermitted(3, 2, 1), 1);    // right back takes 2 in the 4_4_2N pair
  EXPECT_EQ(check_->IsPermitted(7, 2, 1), 1);    // left back: the one-player run of column 15
  EXPECT_EQ(check_->IsPermitted(0, 1, 1), 0);    // goalkeeper: no column
  EXPECT_EQ(check_->IsPermitted(1, 1, 1), 0);    // sweeper: no column
  EXPECT_EQ(check_->IsPermitted(36, 1, 1), 0);
  EXPECT_EQ(check_->IsPermitted(30, 4, 1), 0);   // no such icon
}

TEST_F(TacticsIconCheckTest, CombinationsFormedByTheLineUp) {
  check_->SelectFormation("4_4_2N");
  EXPECT_EQ(check_->GetRelationPairCount(), 1);
  EXPECT_EQ(check_->GetRelationTripleCount(), 2);
  slot(0, 15, 0);      // RM, column 9, icon 0
  slot(1, 3, 5, 2);    // RB, column 19, icons 5 and 2
  slot(2, 29, 3);      // RS, column 3, icon 3
  check_->BuildCombinations();
  ASSERT_EQ(check_->GetPairCount(), 1);
  EXPECT_EQ(check_->GetPairSlot(0, 0), 0);
  EXPECT_EQ(check_->GetPairSlot(0, 1), 1);
  EXPECT_EQ(check_->GetPairIcon(0, 1), 2);
  ASSERT_EQ(check_->GetTripleCount(), 1);  // the second triple (icon 3 in column 3)
  EXPECT_EQ(check_->GetTripleIcon(0, 2), 3);
  EXPECT_EQ(check_->GetTripleSlot(0, 2), 2);
  EXPECT_EQ(check_->GetPairSlot(1, 0), -1);
  EXPECT_EQ(check_->GetPairSlot(0, 2), -1);
  // Two players in column 9: only the first is asked, and he lacks icon 0.
  slot(0, 14, 7);  // RWM, column 9
  slot(3, 15, 0);
  check_->BuildCombinations();
  EXPECT_EQ(check_->GetPairCount(), 0);
  // A formation the member does not hold: no entries, nothing formed.
  check_->SelectFormation("5_4_1N");
  check_->BuildCombinations();
  EXPECT_EQ(check_->GetRelationPairCount(), 0);
  EXPECT_EQ(check_->GetTripleCount(), 0);
  check_->Release();
  EXPECT_EQ(check_->GetPairIcon(0, 0), -1);
}

// --- The manager in the real match set-up ---------------------------------------------

// The second stick and the combo buttons, straight into a record's current half.
void feed(ControllerRecord* c, std::int16_t rightX, std::int16_t rightY, bool combo) {
  feed(c, Pad(4).set(PAD_RIGHT_X, rightX).set(PAD_RIGHT_Y, rightY).set(12, combo ? 1 : 0).set(13, combo ? 1 : 0));
}

class TacticsIconMatchTest : public MatchEnvironment {
 protected:
  void SetUp() override {
    MatchEnvironment::SetUp();
    members_ = fixtureMembers();
    startMatch();
    playUntilInPlay();
    CONFIG_setInt("RIRIZOVIV/TI_ANALOG_STICK", 1);
    CONFIG_setInt("RIRIZOVIV/TI_CPU_USE", 0);
  }
  void TearDown() override {
    TacticsIconManager::DestroyAll();
    data_.Free();
    MatchEnvironment::TearDown();
  }

  PlayerRecord* playerAt(std::int32_t code) {
    for (int i = 0; i < g_teams[0].playerCount; ++i)
      if (g_teams[0].players[i]->role == code) return g_teams[0].players[i];
    return nullptr;
  }

  // Side 0's icons: up the striker RS (code 29, column 3) on icon 0; right
  // the pair RM (15) + RB (3); down RM on the held run (column 9 of icon 1);
  // left the pair again with a right wing-back (code 2, column 19 like the
  // right back) whom the side does not have.
  TacticsIconManager* makeIcons() {
    const std::int32_t counts[4] = {1, 2, 1, 2};
    const std::int32_t positions[4][3] = {{29, -1, -1}, {15, 3, -1}, {15, -1, -1}, {15, 2, -1}};
    const std::int32_t ids[4][3] = {{0, -1, -1}, {0, 2, -1}, {1, -1, -1}, {0, 2, -1}};
    data_.Init(counts, positions, ids);
    data_.LoadFrom(0, "4_4_2N", members_.single.data(), members_.single.size(), members_.multi.data(),
                   members_.multi.size());
    TacticsIconManager::CreateSide(0, &data_);
    return TacticsIconManager::Get(0);
  }

  ControllerRecord* join() {
    std::uint8_t bytes[16] = {};
    EXPECT_TRUE(AICMD_push(AICMD_CONTROL_SLOT, bytes, 16));
    play(1);
    return CONTROLLER_get(0);
  }

  // The human's player holds the ball in open play, his side attacking.
  void giveBall(PlayerRecord* p, std::int32_t task) {
    g_matchState.phase = 9;
    g_ball.owner = p;
    g_ball.lastKicker = p;
    p->taskId = task;
    ai::attackingFlag(g_teams[0]) = 1;
  }

  // Hold the combo with the second stick up, then let go: three updates.
  void gesture(TacticsIconManager* m, ControllerRecord* c, std::int16_t x, std::int16_t y) {
    feed(c, x, y, true);
    m->Update();
    feed(c, 0, 0, false);
    m->Update();
    m->Update();
  }

  Members members_;
  TacticsIconDataManager data_;
};

TEST_F(TacticsIconMatchTest, TheDataManagerResolvesPlayersColumnsAndRuns) {
  makeIcons();
  const AI::TacticsIconBlock* b = data_.blocks;
  EXPECT_EQ(b[0].player[0], playerAt(29));
  EXPECT_EQ(b[0].column[0], 3);
  EXPECT_EQ(b[0].stepCount(0), 3);
  EXPECT_EQ(b[1].column[1], 19);
  EXPECT_EQ(b[1].stepCount(0), 2);
  EXPECT_EQ(b[1].stepCount(1), 3);
  EXPECT_EQ(b[1].position[2], -1);
  // The wing-back has no player: the block keeps no column for him, but his
  // position's column still finds the pair's record, so both get runs.
  EXPECT_EQ(b[3].player[1], nullptr);
  EXPECT_EQ(b[3].column[1], -1);
  EXPECT_EQ(b[3].stepCount(0), 2);
  EXPECT_EQ(b[3].stepCount(1), 3);
  // Without the archive's members, or with a record missing, the icons are cleared.
  TacticsIconManager::DestroyAll();
  data_.Free();
  const std::int32_t counts[4] = {1, 2, 1, 3};
  const std::int32_t positions[4][3] = {{29, -1, -1}, {15, 3, -1}, {15, -1, -1}, {15, 3, 29}};
  const std::int32_t ids[4][3] = {{0, -1, -1}, {0, 2, -1}, {7, -1, -1}, {0, 2, 4}};
  data_.Init(counts, positions, ids);
  data_.LoadFrom(0, "4_4_2N", nullptr, 0, nullptr, 0);
  for (int j : {0, 1}) {
    EXPECT_EQ(b[j].count, 0) << j;
    EXPECT_EQ(b[j].player[0], nullptr) << j;
  }
  data_.Init(counts, positions, ids);
  data_.LoadFrom(0, "4_4_2N", members_.single.data(), members_.single.size(), members_.multi.data(),
                 members_.multi.size());
  EXPECT_EQ(b[0].count, 1);
  EXPECT_EQ(b[2].count, 0);  // icon 7 has no record
  EXPECT_EQ(b[3].count, 0);  // no triple of 4_4_2N holds ids 0, 2 and 4 in columns 9, 19 and 3
}

TEST_F(TacticsIconMatchTest, TheComboAndTheSecondStickStartAnIconOnlyForTheCarrierInOpenPlay) {
  TacticsIconManager* m = makeIcons();
  ControllerRecord* c = join();
  PlayerRecord* p = c->player;
  ASSERT_NE(p, nullptr);
  PlayerRecord* runner = playerAt(29);
  ASSERT_NE(runner, p);
  struct Case {
    std::int32_t task;
    bool owner;
    std::int32_t phase;
    bool starts;
  };
  const Case cases[] = {{4, true, 9, true},  {35, true, 9, true}, {47, true, 9, true},
                        {12, true, 9, false}, {4, false, 9, false}, {4, true, 5, false}};
  for (const Case& k : cases) {
    m->CancelAll();
    giveBall(p, k.task);
    if (!k.owner) g_ball.owner = nullptr;
    g_matchState.phase = k.phase;
    runner->taskId = 4;
    gesture(m, c, 0, 127);
    EXPECT_EQ(m->icons[0]->active != 0, k.starts) << k.task << " " << k.owner << " " << k.phase;
    EXPECT_FALSE(m->icons[1]->active);
  }
  // Started: the runner takes task 49 with his first target, the arm raised.
  m->CancelAll();
  giveBall(p, 4);
  runner->taskId = 4;
  playerAt(15)->taskId = playerAt(3)->taskId = 4;
  gesture(m, c, 127, 0);  // right: the pair
  EXPECT_TRUE(m->icons[1]->active);
  EXPECT_FALSE(m->icons[0]->active);
  m->Update();
  EXPECT_EQ(m->icons[1]->actions[0]->actionState, 3);
  EXPECT_EQ(playerAt(15)->taskId, 49);
  float target[3];
  EXPECT_TRUE(m->GetTarget(playerAt(15), target));
  EXPECT_FALSE(m->GetTarget(runner, target));
  // The stick without the combo, or pointing between two directions, starts nothing.
  m->CancelAll();
  giveBall(p, 4);
  feed(c, 0, 127, false);
  m->Update();
  feed(c, 0, 0, false);
  m->Update();
  m->Update();
  EXPECT_FALSE(m->IsAnyActive());
  gesture(m, c, 100, 100);
  EXPECT_FALSE(m->IsAnyActive());
  // With TI_ANALOG_STICK off nothing is ever triggered.
  CONFIG_setInt("RIRIZOVIV/TI_ANALOG_STICK", 0);
  gesture(m, c, 0, 127);
  EXPECT_FALSE(m->IsAnyActive());
}

TEST_F(TacticsIconMatchTest, AnIconSharingARunnerWithARunningOneDoesNotStart) {
  TacticsIconManager* m = makeIcons();
  ControllerRecord* c = join();
  giveBall(c->player, 4);
  playerAt(15)->taskId = 4;
  m->Activate(1);  // the pair with RM
  m->activatingIcon = 2;
  EXPECT_FALSE(m->MayStart(2, c->player));  // RM alone
  m->activatingIcon = 0;
  EXPECT_TRUE(m->MayStart(0, c->player));  // the striker
  m->activatingIcon = 1;
  EXPECT_FALSE(m->MayStart(1, c->player));  // already running
}

TEST_F(TacticsIconMatchTest, TimedPairsArriveTogetherAndLosingTheBallEndsEveryRun) {
  TacticsIconManager* m = makeIcons();
  ControllerRecord* c = join();
  giveBall(c->player, 4);
  PlayerRecord* rm = playerAt(15);
  PlayerRecord* rb = playerAt(3);
  rm->taskId = rb->taskId = 4;
  m->Activate(1);
  m->Update();
  m->Update();
  TacticsIconAction* lead = m->icons[1]->actions[0];
  TacticsIconAction* follow = m->icons[1]->actions[1];
  ASSERT_EQ(lead->actionState, 3);
  ASSERT_EQ(follow->actionState, 3);
  EXPECT_EQ(rb->taskId, 49);
  // The follower waits for the lead's step 1: timed with the group; the lead is not.
  EXPECT_EQ(follow->partnerColumn[0], 9);
  EXPECT_EQ(follow->partnerStepLimit, 1);
  EXPECT_FLOAT_EQ(m->GetSpeed(rm), 9.0f);
  const float group = m->icons[1]->groupTime;
  ASSERT_GT(group, 0.0f);
  const float expected = std::max(1.5f, follow->remainingPath / group);
  EXPECT_FLOAT_EQ(m->GetSpeed(rb), expected);
  EXPECT_LE(m->GetSpeed(rb), 9.0f + 1e-4f);
  EXPECT_FLOAT_EQ(m->icons[1]->longestPath * 1.0f, std::max(lead->remainingPath, follow->remainingPath));
  // A group without a time yet runs untimed.
  m->icons[1]->groupTime = 0.0f;
  EXPECT_FLOAT_EQ(m->GetSpeed(rb), follow->arrived ? 6.0f : 9.0f);
  // The opponents take the ball: both runs end, the runners go back to task 4.
  g_ball.owner = g_teams[1].players[4];
  m->Update();
  EXPECT_FALSE(m->icons[1]->active);
  EXPECT_EQ(rm->taskId, 4);
  EXPECT_EQ(rb->taskId, 4);
  EXPECT_EQ(rb->runState, 3);
  EXPECT_FALSE(m->GetTarget(rb, nullptr));
}

TEST_F(TacticsIconMatchTest, AHoldStepWaitsAHundredTicksThenGoesBackAStep) {
  TacticsIconManager* m = makeIcons();
  ControllerRecord* c = join();
  giveBall(c->player, 4);
  PlayerRecord* rm = playerAt(15);
  rm->taskId = 4;
  m->Activate(2);  // RM on the held run
  m->Update();
  m->Update();
  TacticsIconAction* a = m->icons[2]->actions[0];
  ASSERT_EQ(a->actionState, 3);
  a->EnterStep(1);
  a->stepState = 2;  // arrived at the hold step
  a->Update();
  EXPECT_EQ(a->stepState, 5);
  EXPECT_EQ(a->arrived, 1);
  for (int t = 1; t <= 100; ++t) {
    a->Update();
    ASSERT_EQ(a->stepState, 5) << t;
  }
  a->Update();
  EXPECT_EQ(a->stepState, 6);
  a->Update();
  EXPECT_EQ(a->stepState, 1);
  EXPECT_EQ(a->stepIndex, 0);
  EXPECT_EQ(a->arrived, 0);
}

TEST_F(TacticsIconMatchTest, AParticipantWithoutPlayerOrStepsIsRetiredUntouched) {
  TacticsIconManager* m = makeIcons();
  ControllerRecord* c = join();
  giveBall(c->player, 4);
  PlayerRecord* rm = playerAt(15);
  rm->taskId = 4;
  // Icon 3: the wing-back has no player. He is retired; RM runs on.
  m->activatingIcon = 3;
  ASSERT_TRUE(m->MayStart(3, c->player));
  m->Activate(3);
  EXPECT_EQ(m->icons[3]->actions[1]->actionState, 6);
  EXPECT_EQ(m->icons[3]->actions[0]->actionState, 2);
  m->Update();
  EXPECT_EQ(m->icons[3]->actions[1]->actionState, 0);
  EXPECT_EQ(m->icons[3]->actions[0]->actionState, 3);
  EXPECT_TRUE(m->icons[3]->active);
  EXPECT_EQ(rm->taskId, 49);
  m->CancelAll();
  EXPECT_EQ(rm->taskId, 4);
  // RM on icon 2, which has no run for his column: no steps, the block keeps
  // him; started, his action is retired and he keeps his task.
  TacticsIconManager::DestroyAll();
  data_.Free();
  const std::int32_t counts[4] = {1, 0, 0, 0};
  const std::int32_t positions[4][3] = {{15, -1, -1}, {-1, -1, -1}, {-1, -1, -1}, {-1, -1, -1}};
  const std::int32_t ids[4][3] = {{2, -1, -1}, {-1, -1, -1}, {-1, -1, -1}, {-1, -1, -1}};
  data_.Init(counts, positions, ids);
  data_.LoadFrom(0, "4_4_2N", members_.single.data(), members_.single.size(), members_.multi.data(),
                 members_.multi.size());
  EXPECT_EQ(data_.blocks[0].player[0], rm);
  EXPECT_EQ(data_.blocks[0].stepCount(0), 0);
  TacticsIconManager::CreateSide(0, &data_);
  m = TacticsIconManager::Get(0);
  m->Activate(0);
  m->Update();
  EXPECT_FALSE(m->icons[0]->active);
  EXPECT_EQ(rm->taskId, 4);
  EXPECT_EQ(m->ChooseCpuIcon(nullptr), -1);
}

// --- The shipped data ---------------------------------------------------------------

TEST(TacticsIconShipped, EveryColumnHasRunsAndEveryFormationItsCombinations) {
  ASSERT_TRUE(installShippedArchive());
  std::size_t singleSize = 0;
  const std::uint8_t* single = TACTICSICON_findMember(TACICON_SINGLE_MEMBER, &singleSize);
  ASSERT_NE(single, nullptr);
  TacticsIconSteps steps;
  for (std::int32_t id = 0; id < 5; ++id)
    for (std::int32_t column = 0; column < TACICON_COLUMNS; ++column)
      EXPECT_TRUE(TacticsIconDataManager::ParsePositions(id, column, single, singleSize, &steps)) << id << " " << column;
  std::vector<std::uint8_t> text;
  std::string error;
  std::vector<std::string> names;
  ASSERT_TRUE(tools::readFile(std::string(KOVA_SOURCE_DIR) + "/data-src/db/formations.txt", &text, &error));
  ASSERT_TRUE(tools::parseFormationNames(std::string(text.begin(), text.end()), "formations.txt", &names, &error));
  TacticsIconDataCheck* check = TacticsIconDataCheck::Instance();
  check->LoadTables();
  check->ParsePermissions();
  EXPECT_EQ(check->GetPermissionCount(), 5);
  for (std::size_t i = 1; i < names.size(); ++i) {
    check->SelectFormation(TACTICSICON_multiName(names[i].c_str()));
    EXPECT_GE(check->GetRelationPairCount(), 1) << names[i];
    EXPECT_GE(check->GetRelationTripleCount(), 1) << names[i];
  }
  TacticsIconDataCheck::Destroy();
  // Without the archive the checker has nothing and the readers find nothing.
  TACTICSICON_setArchive(nullptr, 0);
  check = TacticsIconDataCheck::Instance();
  check->LoadTables();
  check->ParsePermissions();
  check->SelectFormation("4_4_2N");
  EXPECT_EQ(check->GetPermissionCount(), 0);
  EXPECT_EQ(check->GetRelationPairCount(), 0);
  TacticsIconDataCheck::Destroy();
}

class TacticsIconShippedMatch : public MatchEnvironment {
 protected:
  void TearDown() override {
    MatchEnvironment::TearDown();
    TACTICSICON_setArchive(nullptr, 0);
  }
};

// The shipped archive through the real match start: the roster's icon slots
// (count, position codes, icon ids) become the managers' icons; a pair started
// while the side has the ball runs in task 49 through the match ticks toward
// its targets and ends when the side loses the ball.
TEST_F(TacticsIconShippedMatch, RosterIconsRunThroughTheMatchTicks) {
  ASSERT_TRUE(installShippedArchive());
  CONFIG_setInt("RIRIZOVIV/TACTICS_ICON", 1);
  CONFIG_setInt("RIRIZOVIV/TI_CPU_USE", 0);
  MatchRoster::Side* r = MATCHROSTER_getSide(0);
  r->words[0] = 1;  // up: the right striker's forward run
  r->tableA[0] = 29;
  r->tableB[0] = 0;
  r->words[1] = 2;  // right: right midfield leads, the right back follows (4_4_2N "9:1 19:2")
  r->tableA[3] = 15;
  r->tableB[3] = 1;
  r->tableA[4] = 3;
  r->tableB[4] = 2;
  startMatch();
  TacticsIconManager* m = TacticsIconManager::Get(0);
  ASSERT_NE(m, nullptr);
  ASSERT_NE(TacticsIconManager::Get(1), nullptr);
  EXPECT_EQ(TacticsIconManager::Get(1)->icons[0]->participantCount, 0);
  const AI::TacticsIconDataManager* data = AI::TACTICSICON_dataManager(0);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->blocks[0].stepCount(0), 3);
  EXPECT_EQ(data->blocks[1].stepCount(0), 3);
  EXPECT_EQ(data->blocks[1].stepCount(1), 3);
  EXPECT_EQ(data->blocks[2].count, 0);
  PlayerRecord* rm = data->blocks[1].player[0];
  PlayerRecord* rb = data->blocks[1].player[1];
  ASSERT_NE(rm, nullptr);
  ASSERT_NE(rb, nullptr);
  auto sideHasBall = [&] {
    const PlayerRecord* o = g_ball.owner;
    const PlayerRecord* k = g_ball.lastKicker;
    return g_matchState.phase == 9 && o && o->team == &g_teams[0] && o != rm && o != rb && (!k || k->team == o->team);
  };
  // The side lost the ball (or the last kick was the opponents') or play stopped.
  auto moveBroken = [] {
    const PlayerRecord* o = g_ball.owner;
    const PlayerRecord* k = g_ball.lastKicker;
    return g_matchState.phase != 9 || (o && o->team != &g_teams[0]) || (k && k->team != &g_teams[0]);
  };
  int t = 0;
  for (; t < 6000 && !(sideHasBall() && rm->taskId == 4 && rb->taskId == 4); ++t) play(1);
  ASSERT_LT(t, 6000) << "side 0 never had the ball with both runners free";
  m->Activate(1);
  play(1);
  ASSERT_TRUE(m->icons[1]->active);
  EXPECT_EQ(rb->taskId, 49);
  float target[3];
  ASSERT_TRUE(m->GetTarget(rb, target));
  const float* at = PLAYER_getPosition(rb);
  const float before = std::hypot(target[0] - at[0], target[2] - at[2]);
  int ran = 0;
  for (; ran < 30 && sideHasBall() && rb->taskId == 49; ++ran) play(1);
  if (ran >= 10 && rb->taskId == 49 && m->GetTarget(rb, target)) {
    at = PLAYER_getPosition(rb);
    EXPECT_LT(std::hypot(target[0] - at[0], target[2] - at[2]), before);
  }
  // Until the side loses the ball or play stops: then nobody runs on.
  for (int k = 0; k < 6000 && !moveBroken(); ++k) play(1);
  ASSERT_TRUE(moveBroken());
  play(1);
  EXPECT_FALSE(m->icons[1]->active);
  EXPECT_NE(rb->taskId, 49);
  EXPECT_NE(rm->taskId, 49);
}

// The debug set-up: with RIRIZOVIV/TI_DEBUG_DATA_USE the home side's icons
// come from its debug file beside the data, which also names a formation.
TEST_F(TacticsIconShippedMatch, TheDebugFileGivesTheHomeSidesIcons) {
  ASSERT_TRUE(installShippedArchive());
  tools::TacticsIconDebugIcon icons[4];
  icons[2].participants = {{"LS", 0}};
  const std::vector<std::uint8_t> bytes = tools::writeTacticsIconDebugFile("4_4_2N", icons);
  const fs::path path = fs::path(KOVA_GAME_DIR) / TACICON_DEBUG_HOME;
  {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  EXPECT_EQ(TacticsIconManager::GetTeamFormation(0), 1);
  EXPECT_EQ(TacticsIconManager::GetTeamFormation(1), -1);  // no away file
  CONFIG_setInt("RIRIZOVIV/TACTICS_ICON", 1);
  CONFIG_setInt("RIRIZOVIV/TI_DEBUG_DATA_USE", 1);
  startMatch();
  fs::remove(path);
  const AI::TacticsIconDataManager* home = AI::TACTICSICON_dataManager(0);
  ASSERT_NE(home, nullptr);
  EXPECT_EQ(home->blocks[0].count, 0);
  EXPECT_EQ(home->blocks[2].count, 1);
  EXPECT_EQ(home->blocks[2].position[0], 31);
  EXPECT_EQ(home->blocks[2].column[0], 1);
  EXPECT_EQ(home->blocks[2].stepCount(0), 3);
  for (const AI::TacticsIconBlock& b : AI::TACTICSICON_dataManager(1)->blocks) EXPECT_EQ(b.count, 0);
}

}  // namespace
}  // namespace matchtest
