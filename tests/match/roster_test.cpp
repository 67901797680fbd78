// The match roster: lookups by id, the writers, the position code, the texts,
// the substitute nearest a position and the match reset.
#include <gtest/gtest.h>

#include <string>

#include "match/roster.h"
#include "platform/exit.h"
#include "platform/memory.h"

namespace {

class RosterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ownHeap_ = MEM_initDefault() > 0;  // long texts live on the heap
    for (int side = 0; side < 2; ++side)
      for (int i = 0; i < ROSTER_SLOTS; ++i) {
        MatchRoster::Slot* s = MATCHROSTER_getSlot(side, i);
        s->playerId = 1000 * (side + 1) + i;
        s->squadRole = i < 11 ? i : ROSTER_SQUAD_SUBSTITUTE;
        s->positionIndex = 0;
        s->matchPosition = ROSTER_NOT_ON_PITCH;
        s->bytes[0] = s->bytes[1] = s->bytes[2] = 0;
      }
  }
  void TearDown() override {
    for (int side = 0; side < 2; ++side) {
      for (int i = 0; i < ROSTER_SLOTS; ++i) MATCHROSTER_getSlot(side, i)->assign(MatchRoster::Slot{});
      *MATCHROSTER_getSide(side) = MatchRoster::Side{};
    }
    if (ownHeap_) {
      MEM_teardown();
      EXIT_removeHandler(MEM_teardown);
    }
  }
  bool ownHeap_ = false;
};

TEST_F(RosterTest, LookupsOfAnAbsentIdFallBackToSlotZeroAndWritersChangeNothing) {
  EXPECT_EQ(MATCHROSTER_findSlot(1, 2005), MATCHROSTER_getSlot(1, 5));
  EXPECT_EQ(MATCHROSTER_findSlotIndex(1, 2005), 5);
  EXPECT_EQ(MATCHROSTER_findSlot(1, 77), MATCHROSTER_getSlot(1, 0));
  EXPECT_EQ(MATCHROSTER_findSlotIndex(1, 77), 0);
  EXPECT_EQ(MATCHROSTER_findSlotOrNull(1, 77), nullptr);
  EXPECT_EQ(MATCHROSTER_findSlotOrNull(0, 2005), nullptr);  // the other side's player
  // Writers by an id that is not in the side leave every slot as it was.
  MATCHROSTER_setMatchPosition(1, 77, 9);
  MATCHROSTER_setPendingByte(1, 77, 1);
  EXPECT_EQ(MATCHROSTER_getSlot(1, 0)->matchPosition, ROSTER_NOT_ON_PITCH);
  EXPECT_EQ(MATCHROSTER_getSlot(1, 0)->bytes[1], 0);
  MATCHROSTER_setMatchPosition(1, 2005, 9);
  MATCHROSTER_setPendingByte(1, 2005, 1);
  EXPECT_EQ(MATCHROSTER_getSlot(1, 5)->matchPosition, 9);
  EXPECT_EQ(MATCHROSTER_getSlot(1, 5)->bytes[1], 1);
  EXPECT_EQ(MATCHROSTER_getSlot(2, 0), nullptr);
  EXPECT_EQ(MATCHROSTER_getSlot(0, 16), nullptr);
}

TEST_F(RosterTest, PositionCodeIsTheMatchPositionWhileOnThePitchElseTheSquadRole) {
  EXPECT_EQ(MATCHROSTER_getPositionCode(0, 1007), 7);  // position 33: the squad role
  MATCHROSTER_setMatchPosition(0, 1007, 20);
  EXPECT_EQ(MATCHROSTER_getPositionCode(0, 1007), 20);
  MATCHROSTER_setMatchPosition(0, 1007, 32);
  EXPECT_EQ(MATCHROSTER_getPositionCode(0, 1007), 32);
  EXPECT_EQ(MATCHROSTER_getPositionCode(0, 555), 0);  // slot 0's
}

TEST_F(RosterTest, LongTextsLiveOnTheHeapAndCopyDeep) {
  MatchRoster::Slot a;
  a.names[0].assign("Short");
  const std::string longName(200, 'x');
  a.names[1].assign(longName.c_str());
  EXPECT_EQ(a.names[0].capacity() < 128, true);
  EXPECT_GE(a.names[1].capacity(), 128);
  MatchRoster::Slot b;
  ROSTERPLAYER_copy(&b, a);
  EXPECT_STREQ(b.names[1].c_str(), longName.c_str());
  EXPECT_NE(b.names[1].c_str(), a.names[1].c_str());
  a.names[1].assign("changed");
  EXPECT_STREQ(b.names[1].c_str(), longName.c_str());
}

// The substitute nearest a position by line and lane (lane counts four
// times); of equal distances the later slot.
TEST_F(RosterTest, TheSubstituteNearestAPositionIsFound) {
  struct Sub {
    int slot;
    std::int32_t position;
    std::uint8_t pending;
  };
  auto setSubs = [](std::initializer_list<Sub> subs) {
    for (int i = 11; i < ROSTER_SLOTS; ++i) MATCHROSTER_getSlot(0, i)->positionIndex = 0;
    for (const Sub& s : subs) {
      MATCHROSTER_getSlot(0, s.slot)->positionIndex = s.position;
      MATCHROSTER_getSlot(0, s.slot)->bytes[1] = s.pending;
    }
  };
  // Position 12: line 2, lane 3; position 13 lies at 4, 26 at 9.
  setSubs({{11, 13, 0}, {12, 13, 0}});
  EXPECT_EQ(MatchRoster::findPlayerNearPosition(0, 12), 1012);  // of two at 4, the later
  setSubs({{11, 12, 0}, {12, 13, 0}, {13, 26, 0}});
  EXPECT_EQ(MatchRoster::findPlayerNearPosition(0, 12), 1011);  // the nearest, not the last
  setSubs({{11, 12, 1}, {12, 13, 0}});  // the nearest is being substituted
  EXPECT_EQ(MatchRoster::findPlayerNearPosition(0, 12), 1012);
  setSubs({});
  EXPECT_EQ(MatchRoster::findPlayerNearPosition(0, 12), -1);  // no position index
  MATCHROSTER_getSlot(0, 3)->positionIndex = 12;               // a starter is no candidate
  EXPECT_EQ(MatchRoster::findPlayerNearPosition(0, 12), -1);
  setSubs({{11, 12, 0}});
  EXPECT_EQ(MatchRoster::findPlayerNearPosition(0, 33), -1);  // a position with no line
  EXPECT_EQ(MatchRoster::findPlayerNearPosition(2, 12), -1);
}

TEST_F(RosterTest, TheMatchResetRestoresPositionsBytesAndSideValues) {
  MatchRoster::Side* s = MATCHROSTER_getSide(1);
  s->initial.formationId = 4;
  s->initial.values[2] = 9;
  MATCHROSTER_setFormation(1, 7);
  MATCHROSTER_setSideValue(1, 2, 3);
  MATCHROSTER_setManagementWord(1, 5);
  MATCHROSTER_setMatchPosition(1, 2003, 3);
  MATCHROSTER_getSlot(1, 3)->bytes[0] = 8;
  MATCHROSTER_getSlot(1, 3)->bytes[1] = 1;
  MATCHROSTER_getSlot(1, 3)->bytes[2] = 1;
  MATCHROSTER_reset();
  EXPECT_EQ(s->current.formationId, 4);
  EXPECT_EQ(s->current.values[2], 9);
  EXPECT_EQ(s->current.managementWord, 0);
  EXPECT_EQ(MATCHROSTER_getSlot(1, 3)->matchPosition, ROSTER_NOT_ON_PITCH);
  EXPECT_EQ(MATCHROSTER_getSlot(1, 3)->bytes[0], 8);
  EXPECT_EQ(MATCHROSTER_getSlot(1, 3)->bytes[1], 0);
  EXPECT_EQ(MATCHROSTER_getSlot(1, 3)->bytes[2], 0);
}

}  // namespace
