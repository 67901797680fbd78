/*
 * Keeps the two squads and their side data in one global table, reached by side (0 or 1) and by
 * slot index or player id. Readers that take an id fall back to slot 0 when the id is absent,
 * while writers use the lookup that returns null, so an unknown id cannot overwrite slot 0. An
 * invalid side gives null, or 0 from the value readers. Set-up values go into the current block,
 * which MATCHROSTER_reset overwrites with the initial one before a match.
 */
#include "match/roster.h"

#include <cstdlib>

#include "platform/calllog.h"

namespace {

MatchRoster g_roster;

// Line 0-3 and lane 0-4 of the position codes 0-35 (-1: none).
constexpr std::int8_t kLine[36] = {0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2,
                                   2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, -1, -1, -1, -1};
constexpr std::int8_t kLane[36] = {2, 2, 0, 0, 1, 2, 3, 4, 4, 0, 1, 2, 3, 4, 0, 0, 1, 2,
                                   3, 4, 4, 0, 1, 2, 3, 4, 1, 2, 3, 1, 2, 3, -1, -1, -1, -1};

bool validSide(int side) { return side == 0 || side == 1; }

}  // namespace

// Copies member by member, so a field added to Slot must be added here too or ROSTERPLAYER_copy
// will drop it.
void MatchRoster::Slot::assign(const Slot& other) {
  if (this == &other) return;
  playerId = other.playerId;
  for (int i = 0; i < 3; ++i) names[i] = other.names[i];
  squadRole = other.squadRole;
  positionIndex = other.positionIndex;
  matchPosition = other.matchPosition;
  word = other.word;
  flagByte = other.flagByte;
  presentationWord = other.presentationWord;
  mirrorByte = other.mirrorByte;
  for (int i = 0; i < 16; ++i) values[i] = other.values[i];
  for (int i = 0; i < 3; ++i) bytes[i] = other.bytes[i];
  for (int i = 0; i < 32; ++i) attributes[i] = other.attributes[i];
  suspension = other.suspension;
  injured = other.injured;
}

MatchRoster::MatchRoster()
    : sides{}, cupSecondLeg(0), clearedByte(0), matchTypeBytes{}, smallStadium(0), capacity(0), levelFlag(0),
      ballType(0), adBoardId(0), setUpDone(0) {
  // Zero means something in these fields (slot 0 as captain, a target of 0 goals, position code
  // 0), so unset needs its own value after the zeroing above.
  for (Side& s : sides) {
    s.goalTargets[0] = s.goalTargets[1] = -1;
    s.captainSlot = -1;
    for (Slot& slot : s.slots) slot.matchPosition = ROSTER_NOT_ON_PITCH;
  }
}

std::int32_t MatchRoster::findPlayerNearPosition(int side, std::int32_t p) {
  if (!validSide(side) || p < 0 || p >= 36 || kLine[p] < 0) return -1;
  // The slots are read from a copy, as the scan does not follow changes made meanwhile.
  std::int32_t ids[ROSTER_SLOTS], roles[ROSTER_SLOTS], positions[ROSTER_SLOTS];
  std::uint8_t pending[ROSTER_SLOTS];
  for (int i = 0; i < ROSTER_SLOTS; ++i) {
    const Slot& s = g_roster.sides[side].slots[i];
    ids[i] = s.playerId;
    roles[i] = s.squadRole;
    positions[i] = s.positionIndex;
    pending[i] = s.bytes[1];
  }
  std::int32_t best = -1;
  // Above the largest possible distance, which is 3 lines + 4 x 4 lanes = 19, so the first
  // candidate is taken.
  std::int32_t bestDistance = 100000;
  for (int i = 0; i < ROSTER_SLOTS; ++i) {
    const std::int32_t q = positions[i];
    // Index 0 is accepted for p but not for a candidate, whose slot uses 0 to say it has none.
    if (pending[i] != 0 || roles[i] != ROSTER_SQUAD_SUBSTITUTE || q <= 0 || q >= 36 || kLine[q] < 0) continue;
    const std::int32_t d = std::abs(kLine[q] - kLine[p]) + 4 * std::abs(kLane[q] - kLane[p]);
    if (d <= bestDistance) {
      bestDistance = d;
      best = ids[i];
    }
  }
  return best;
}

MatchRoster* MATCHROSTER_getTable() { return &g_roster; }

MatchRoster::Side* MATCHROSTER_getSide(int side) { return validSide(side) ? &g_roster.sides[side] : nullptr; }

MatchRoster::Slot* MATCHROSTER_getSlot(int side, int index) {
  return validSide(side) && index >= 0 && index < ROSTER_SLOTS ? &g_roster.sides[side].slots[index] : nullptr;
}

MatchRoster::Slot* MATCHROSTER_findSlotOrNull(int side, std::int32_t playerId) {
  if (!validSide(side)) return nullptr;
  for (MatchRoster::Slot& s : g_roster.sides[side].slots)
    if (s.playerId == playerId) return &s;
  return nullptr;
}

MatchRoster::Slot* MATCHROSTER_findSlot(int side, std::int32_t playerId) {
  MatchRoster::Slot* s = MATCHROSTER_findSlotOrNull(side, playerId);
  // Still null when the side is invalid, so callers test the result.
  return s ? s : MATCHROSTER_getSlot(side, 0);
}

int MATCHROSTER_findSlotIndex(int side, std::int32_t playerId) {
  const MatchRoster::Slot* s = MATCHROSTER_findSlotOrNull(side, playerId);
  // Index 0 can mean slot 0 or an absent id; use MATCHROSTER_findSlotOrNull to tell them apart.
  return s ? static_cast<int>(s - g_roster.sides[side].slots) : 0;
}

std::int32_t MATCHROSTER_getPositionCode(int side, std::int32_t playerId) {
  const MatchRoster::Slot* s = MATCHROSTER_findSlot(side, playerId);
  if (!s) return 0;
  // A substitute off the pitch has match position 33 and squad role 32, so his code is 32.
  return s->matchPosition < ROSTER_NOT_ON_PITCH ? s->matchPosition : s->squadRole;
}

void MATCHROSTER_setMatchPosition(int side, std::int32_t playerId, std::int32_t value) {
  if (MatchRoster::Slot* s = MATCHROSTER_findSlotOrNull(side, playerId)) s->matchPosition = value;
}

void MATCHROSTER_setPendingByte(int side, std::int32_t playerId, std::uint8_t value) {
  if (MatchRoster::Slot* s = MATCHROSTER_findSlotOrNull(side, playerId)) s->bytes[1] = value;
}

std::int32_t MATCHROSTER_getSlotValueA(int side, std::int32_t playerId) {
  const MatchRoster::Slot* s = MATCHROSTER_findSlot(side, playerId);
  return s ? s->presentationWord : 0;
}

std::int32_t MATCHROSTER_getSlotFlagB(int side, std::int32_t playerId) {
  const MatchRoster::Slot* s = MATCHROSTER_findSlot(side, playerId);
  return s ? (s->mirrorByte & 0xFF) : 0;
}

bool MATCHROSTER_isSidePlayer(int side, std::int32_t playerId) {
  const MatchRoster::Side* s = MATCHROSTER_getSide(side);
  // With no record attached the answer is false, whatever the id.
  return s && s->sidePlayer && s->sidePlayer[0] == playerId;
}

void MATCHROSTER_setSideValue(int side, int index, std::int32_t value) {
  // Writes the current block, so a value set before MATCHROSTER_reset is lost unless the initial
  // block holds it too.
  if (MatchRoster::Side* s = MATCHROSTER_getSide(side); s && index >= 0 && index < 3) s->current.values[index] = value;
}

void MATCHROSTER_setSidePointer(int index, int side, void* pointer) {
  if (MatchRoster::Side* s = MATCHROSTER_getSide(side); s && index >= 0 && index < 10)
    s->current.pointers[index] = pointer;
}

void MATCHROSTER_setManagementWord(int side, std::int32_t value) {
  if (MatchRoster::Side* s = MATCHROSTER_getSide(side)) s->current.managementWord = value;
}

void MATCHROSTER_setFormation(int side, std::int32_t formationId) {
  if (MatchRoster::Side* s = MATCHROSTER_getSide(side)) s->current.formationId = formationId;
}

void MATCHROSTER_setTeamIds(std::int32_t home, std::int32_t away) {
  g_roster.sides[0].teamId = home;
  g_roster.sides[1].teamId = away;
}

std::int32_t MATCHROSTER_getSideWord(int side, int index) {
  const MatchRoster::Side* s = MATCHROSTER_getSide(side);
  return s && index >= 0 && index < 4 ? s->words[index] : 0;
}

std::int32_t MATCHROSTER_getTableA(int side, int group, int index) {
  const MatchRoster::Side* s = MATCHROSTER_getSide(side);
  const int i = group * 3 + index;
  // The separate test on index keeps group 0, index 3 from reading the first entry of group 1. The
  // test on i catches a bad group, as -1 with index 2 gives -1.
  return s && index >= 0 && index < 3 && i >= 0 && i < 12 ? s->tableA[i] : 0;
}

std::int32_t MATCHROSTER_getTableB(int side, int group, int index) {
  const MatchRoster::Side* s = MATCHROSTER_getSide(side);
  const int i = group * 3 + index;
  return s && index >= 0 && index < 3 && i >= 0 && i < 12 ? s->tableB[i] : 0;
}

void MATCHROSTER_reset() {
  calllog::record("MATCHROSTER_reset");
  for (MatchRoster::Side& s : g_roster.sides) {
    for (MatchRoster::Slot& slot : s.slots) {
      slot.matchPosition = ROSTER_NOT_ON_PITCH;
      slot.bytes[1] = 0;
      slot.bytes[2] = 0;
    }
    // The pointers are copied as pointers, so both blocks then refer to the same objects.
    s.current = s.initial;
  }
}

void ROSTERPLAYER_copy(RosterPlayer* to, const RosterPlayer& from) {
  if (to) to->assign(from);
}
