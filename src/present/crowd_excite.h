// Crowd excitement and the play situation: one level between 0 and 1 built
// from a slowly drifting base level and short envelopes that match events
// trigger ("c_excite.bin"), scaled for a low crowd; and the facts about the
// current play that commentary and the player ratings read.
#pragma once

#include <cstddef>
#include <cstdint>

struct PlayerRecord;

constexpr int EXCITE_MAX_ENTRIES = 50;
constexpr int EXCITE_RECORD_BYTES = 8;

struct ExciteEntry {
  float level;
  std::int32_t duration;
  std::int32_t remaining;
  std::int32_t rise;
  std::int32_t fall;
  std::uint8_t additive;
  std::uint8_t active;
  std::int32_t eventId;
};

struct ExciteSituation {
  std::int32_t code;
  std::int32_t previousCode;
  PlayerRecord* lastKicker;
  std::int32_t lastKickKind;
  PlayerRecord* holder;
  PlayerRecord* previousHolder;
  PlayerRecord* lastHolder;
  std::int32_t goalFrameKind;
  std::int32_t holdingTime;
  PlayerRecord* holdingOwner;
  std::int32_t looseTime;
  PlayerRecord* ownerBefore;
  PlayerRecord* ownerNow;
  bool crossFlag;
  bool moveStarted;
  std::int32_t touchCount;
  std::int32_t kind2Count;
  std::int32_t kind2Word;
};

// Builds entries from the records of a table image: at most
// EXCITE_MAX_ENTRIES whole 8-byte records; the count made. A trailing partial
// record and records past the limit are left out (the caller reports them).
int EXCITE_parseTable(const std::uint8_t* data, std::size_t size, ExciteEntry* out, int capacity);

// Replaces the entries with those of a table image (messages for a partial
// record and for records past the limit); the count made.
int EXCITE_takeTable(const void* image, std::int32_t size);

void EXCITE_registerListeners();
bool EXCITE_loadTable();
void EXCITE_init();
float EXCITE_getLevel();
std::int32_t EXCITE_scaleRange(std::int32_t a, std::int32_t b);
std::int32_t EXCITE_computeFromScore(std::int32_t side, std::int32_t goalsToAdd);
void EXCITE_resetMatch();
void EXCITE_resetSituation();
void EXCITE_tick();
void EXCITE_setSituation(std::int32_t code);
void EXCITE_setCrossFlag();
// Ends the current passing move (no move started, no touches).
void EXCITE_endPassingMove();
bool EXCITE_isInPassingMove(const PlayerRecord* player);
std::int32_t EXCITE_getRestartClass();
bool EXCITE_isLateSecondHalf();
bool EXCITE_isExtraTime();
bool EXCITE_isCrossIntoBox(const PlayerRecord* kicker, const float kickPosition[3], const PlayerRecord* receiver);
std::int32_t EXCITE_getWinningSide();
std::int32_t EXCITE_getPassStreak();
void EXCITE_setContext(std::int32_t value);
void EXCITE_onMatchEvent(int id, const void* payload);
void EXCITE_onGoalFrameEvent(int id, const void* payload);
void EXCITE_onTableEvent(int id, const void* payload);

// Pitch thirds of a player by his side's direction of play.
bool EXCITE_inAttackingThird(const PlayerRecord* player);
bool EXCITE_inDefensiveThird(const PlayerRecord* player);

// The model's state, for the queries of commentary, the ratings and tests.
const ExciteSituation& EXCITE_situation();
int EXCITE_entryCount();
ExciteEntry* EXCITE_entry(int index);
float EXCITE_entryValue(const ExciteEntry& entry);
float EXCITE_getBaseLevel();
void EXCITE_setBaseLevel(float level);
