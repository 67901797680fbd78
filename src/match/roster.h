// The match roster: the match-time list of both sides' squads (16 slots a
// side: who plays where, his texts and values, his attribute bytes) and a
// block of side data (team id, formation, texts, set-up values). The front end
// and the competitions fill it before a match; the team set-up copies the
// players onto the pitch from it; the match, statistics, presentation, camera
// and scene look players up in it by database id. One global instance, built
// at program start and destroyed at exit.
#pragma once

#include <cstdint>

#include "platform/kstring.h"

constexpr int ROSTER_SLOTS = 16;
constexpr std::int32_t ROSTER_SQUAD_SUBSTITUTE = 32;
constexpr std::int32_t ROSTER_NOT_ON_PITCH = 33;
constexpr int ROSTER_TAKER_SLOTS = 10;

struct MatchRoster {
  struct Slot {
    std::int32_t playerId;
    System::KovaString names[3];
    std::int32_t squadRole;      // position code 0-31 of his squad place; 32 a substitute
    std::int32_t positionIndex;  // into the line and lane tables; 0 none
    std::int32_t matchPosition;  // position code in this match; 33 not on the pitch
    std::int32_t word;           // his preferred position code
    std::uint8_t flagByte;       // 1 when the set-up put him in the squad
    std::int32_t presentationWord;  // 1 for a star player
    std::int32_t mirrorByte;  // low byte: his kick clips are played mirrored (his left foot)
    // [0] the shirt number; [1]-[15] his appearance: accessory colour 1,
    // accessories 1-5, specific face, leg type, shoe colour, weight, height,
    // face type, hair type, hair colour, facial hair style.
    std::int32_t values[16];
    std::uint8_t bytes[3];  // [1] the in-substitution byte
    // Byte 0 the overall rating, 1-18 the attributes, 19 fatigue, 20 energy,
    // 21 match rating, 22 morale, 23-31 his traits.
    std::uint8_t attributes[32];
    std::int32_t suspension;  // matches still to serve
    std::uint8_t injured;

    // Copies id, texts (deep), every word and byte.
    void assign(const Slot& other);
  };

  // The set-up values the front end stores and the match reset restores.
  struct SideValues {
    std::int32_t managementWord;
    std::int32_t formationId;
    // Tactics: [0] without the ball, [1] the offside trap, [2] the attack style.
    std::int32_t values[3];
    void* pointers[10];
    std::int32_t formationStyle;  // N 0, A 1, D 2 from the formation's name
  };

  struct Side {
    Slot slots[ROSTER_SLOTS];
    std::int32_t teamId;
    System::KovaString teamTextA;
    System::KovaString teamTextB;
    std::int32_t reserved[36];
    SideValues current;
    SideValues initial;
    std::int32_t reserved2[5];
    const std::int32_t* sidePlayer;  // a record whose first word is a player id
    std::int32_t words[4];
    std::int32_t tableA[12];
    std::int32_t tableB[12];
    std::int32_t goalTargets[2];  // -1 when not set
    std::int32_t firstLegGoals;   // the side's goals in the first leg of a two-legged tie
    // Designated takers' ids by taker slot (0, 1, 2 and 9 the corner and
    // free-kick takers, 3 the penalty taker; 0 none) and the side's roster
    // bonus value.
    // 4 to 9 hold the ids of slots 4 to 9.
    std::int32_t takers[10];
    std::int32_t bonus;
    // Written by the database team set-up.
    std::int32_t leagueId;
    std::int32_t injuredCount, suspendedCount;
    std::int32_t speechCountryId;
    std::int32_t noGenericBanner, wetKit, genericKitId;
    std::int32_t captainSlot;        // -1 none
    std::int32_t savedTakers[10];    // the takers as set up, for a restart
    // The side's competition context, written by the competitions before the
    // match and read by the commentary; all zero when nobody filled it.
    struct Competition {
      std::int32_t tablePosition;  // 1 = top
      std::int32_t teamCount;      // teams in the league (side 0's counts)
      std::int32_t gamesPlayed;    // league games before this match
      std::int32_t leagueGamesTotal;
      std::int32_t bestFinish[3];   // 0-based, after a win, a draw, a loss
      std::int32_t worstFinish[3];  // 0-based, after a win, a draw, a loss
      std::int32_t tieThreshold[3];  // level, behind, ahead; negative = not applicable
      std::int32_t titleFlag[2];     // A and B
      std::int32_t aggregateAddend;  // goals of the earlier match (OPTIONS/TIEMODE 4)
      std::int32_t strength;
      std::int32_t meetingCode[2];  // first and second code word
      std::int32_t points;
      std::int32_t won, drawn, lost;  // league games before this match
      // What the result can still mean, -1 open, 0 ruled out: the group
      // outcomes win, win, draw, draw, loss, loss, then the cup outcomes win,
      // draw, loss.
      std::int32_t situation[9];
      std::int32_t prestige;  // the team's prestige 0-10
    } competition;
  };

  Side sides[2];
  std::uint8_t cupSecondLeg;  // the second leg of a two-legged tie
  std::uint8_t clearedByte;
  std::uint8_t matchTypeBytes[6];  // [0] the presentation flag of a cup or tournament match
  System::KovaString sharedText;
  // The match's setting, written before it: the stadium's capacity and
  // whether it counts as small, the level flag, the competition's name, the
  // home team's ball and advertising boards, and whether the teams were set
  // up from the database (cleared after the match).
  std::uint8_t smallStadium;
  std::int32_t capacity;
  std::int32_t levelFlag;
  System::KovaString competitionName;
  std::int32_t ballType, adBoardId;
  std::uint8_t setUpDone;

  MatchRoster();

  // The id of the substitute (squad role 32, not being substituted) whose
  // position lies nearest to the position index p: |line - line(p)| + 4 x
  // |lane - lane(p)|; of equal distances the later slot. -1 when none qualifies.
  static std::int32_t findPlayerNearPosition(int side, std::int32_t positionIndex);
};

using RosterPlayer = MatchRoster::Slot;

MatchRoster* MATCHROSTER_getTable();
MatchRoster::Side* MATCHROSTER_getSide(int side);
MatchRoster::Slot* MATCHROSTER_getSlot(int side, int index);
// Lookups scan the side's slots in order; an absent id gives slot 0 (index 0).
MatchRoster::Slot* MATCHROSTER_findSlot(int side, std::int32_t playerId);
MatchRoster::Slot* MATCHROSTER_findSlotOrNull(int side, std::int32_t playerId);
int MATCHROSTER_findSlotIndex(int side, std::int32_t playerId);
// The match position when below 33, else the squad role (of slot 0 when absent).
std::int32_t MATCHROSTER_getPositionCode(int side, std::int32_t playerId);
// Writers by id change nothing when the id is not in the side.
void MATCHROSTER_setMatchPosition(int side, std::int32_t playerId, std::int32_t value);
void MATCHROSTER_setPendingByte(int side, std::int32_t playerId, std::uint8_t value);
std::int32_t MATCHROSTER_getSlotValueA(int side, std::int32_t playerId);
std::int32_t MATCHROSTER_getSlotFlagB(int side, std::int32_t playerId);
bool MATCHROSTER_isSidePlayer(int side, std::int32_t playerId);
void MATCHROSTER_setSideValue(int side, int index, std::int32_t value);
void MATCHROSTER_setSidePointer(int index, int side, void* pointer);
void MATCHROSTER_setManagementWord(int side, std::int32_t value);
void MATCHROSTER_setFormation(int side, std::int32_t formationId);
void MATCHROSTER_setTeamIds(std::int32_t home, std::int32_t away);
std::int32_t MATCHROSTER_getSideWord(int side, int index);
std::int32_t MATCHROSTER_getTableA(int side, int group, int index);
std::int32_t MATCHROSTER_getTableB(int side, int group, int index);
// Before a match: every match position 33, in-substitution and third bytes
// 0, the side values copied back from their initial copy.
void MATCHROSTER_reset();
void ROSTERPLAYER_copy(RosterPlayer* to, const RosterPlayer& from);
