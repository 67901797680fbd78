// The referee's judgement: whether a challenge the tackle code reported is a
// foul, how severe it is, whether it earns a card, whether play runs on for an
// advantage, where the free kick or penalty is taken, and whether a player who
// receives a pass was offside when it was played.
//
// It shares the rule-state machine of the rules (rules.h): the states 3 (foul
// call), 4 (sending off), 5 (offside call) and 17 (advantage watch) are this
// module's. A foul moves the rules through 17 -> (54) -> 3 -> (42) -> [4] -> 2,
// an offside through 5 -> (42) -> 2.
//
// Headings in turns; a = 0 means both players faced the same way (a challenge
// from behind), 0.5 head-on.
#pragma once

#include <cstdint>

#include "match/rulesblock.h"

struct PlayerRecord;
struct FoulReport;

constexpr int OFFSIDE_RECORDS = 10;
constexpr std::int32_t FOUL_KIND_OFFSIDE = 7;

// Event ids of the judgement.
constexpr int EVENT_FOULED_PLAYER = 1;
constexpr int EVENT_REFEREE_POINTS = 2;
constexpr int EVENT_OFFSIDE_WATCH = 52;
constexpr int EVENT_FOUL_REPORTED = 53;
constexpr int EVENT_FOUL_AWARDED = 54;
constexpr int EVENT_FOUL_CALLED = 102;
constexpr int EVENT_ADVANTAGE_WATCH = 103;
constexpr int EVENT_PLAY_ON_AFTER_FOUL = 104;
constexpr int EVENT_NO_FOUL = 105;
constexpr int EVENT_FROM_BEHIND = 109;
constexpr int EVENT_SEQUENCE_MAY_END_CARD = 142;

// Codes of event 158 for an offside.
constexpr std::int32_t OFFSIDE_CODE_IN_AREA = 35;
constexpr std::int32_t OFFSIDE_CODE = 36;
constexpr std::int32_t OFFSIDE_CODE_MARGINAL = 37;

// One player beyond the line at the last pass.
struct OffsideRecord {
  std::uint8_t marginal;  // less than 32 beyond the line
  float position[3];
  PlayerRecord* player;   // none: the record is free
};

// Event 102: the foul called, with the card code at +48 and the offender's side at +60.
struct FoulCalledEvent {
  std::uint8_t reserved[48];
  std::int32_t code;  // 1 no card, 2 yellow, 3 second yellow, 4 red
  std::uint8_t reserved52[8];
  std::int32_t offenderSide;
};
static_assert(sizeof(FoulCalledEvent) == 64);

// Event 2: the referee's position at +56.
struct RefereePointsEvent {
  std::uint8_t reserved[56];
  float refereePosition[3];
};

// The officiating limits in turns: the card limit Y and the foul limit R as the
// judgement uses them (the 75 % blend of the strict and lenient values).
struct OfficiatingLimits {
  float cardStrict, cardLenient, foulStrict, foulLenient;
  float card;  // Y
  float foul;  // R
};

// The tick function of the foul states 3, 4, 5 and 17.
RuleStateFunction RULES_foulStateFunction(int state);
// Events 50, 51, 53 and 54 of the play listener.
void RULES_onFoulEvent(int id, const void* payload);

void RULES_judgeFoul(const FoulReport* report);
// The foul of the foul record is awarded (a second report is not read).
void RULES_awardFoul(const FoulReport* second);
// The ball leaves the passer: who stands beyond the line is noted.
void RULES_snapshotOffside(PlayerRecord* passer);
// A player of a side with its offside-watch word set gains the ball.
void RULES_onBallReceived(PlayerRecord* receiver);
void RULES_checkOffside(PlayerRecord* receiver);
void RULES_callOffside(std::int32_t kind, PlayerRecord* offender, const float position[3]);
void RULES_clearOffsideWatch();
bool RULES_isRecordedOffside(const PlayerRecord* player);
// The limits from REFEREE_STRICTNESS; clears the records, the foul record's
// two players and the sending-off word.
void RULES_resetOfficiating();
void RULES_clearFoulPlayers();
// A booked player is spared a second yellow: 7 players always; 8 one draw in
// 8; 9 one in 4; 10 one in 2; otherwise never.
bool RULES_spareBookedPlayer(std::int32_t players);
// |wrap(wrap(a) - wrap(b))| in [0, 0.5].
float RULES_headingDifference(float a, float b);
// Offside is on: OFFSIDES_OFF is 0 when set, else OPTIONS/OFFSIDE.
bool RULES_isOffsideOn();

const OfficiatingLimits& RULES_officiatingLimits();
const OffsideRecord* RULES_offsideRecord(int i);

