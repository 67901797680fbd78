// The manager mode's tuning tables: the age curve, move bonuses and position
// weights behind player values, the value and age bands behind salaries and
// contracts, and the weights and minute tables of the simulated match. They
// are read from "data\cmn\fe\ludodata.bin" at the first use; a file that is
// missing or refused leaves them absent, and then nothing is computed from
// them (ready() answers false).
//
// The file: "LUDO", version 1 and the table count 20 (32-bit little-endian
// words), then for each table its row and column counts (two words), then
// every value as a 32-bit little-endian float, table by table, row by row.
// Every shape is fixed except the move bonus's row count (1-64); whole-number
// columns must hold whole numbers; no value is NaN or infinite.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace LUDO {

struct LudoTables {
  static constexpr int AGE_GROUPS = 35, AGE_INDICES = 31;
  static constexpr int MOVE_ROWS_MAX = 64, MOVE_COLUMNS = 28;
  static constexpr int WEIGHT_SLOTS = 29, CATEGORIES = 16;
  static constexpr int MINUTE_TABLES = 9, MINUTE_ROWS = 7;

  struct ValueBand {
    std::int32_t lowest, highest;
    float salaryFactor, contractValueFactor;
  };
  struct AgeBand {
    std::int32_t lowest, highest, contractChance;
    float contractAgeFactor;
  };
  struct BonusPair {
    float value;
    std::int32_t weight;
  };
  struct MinuteRow {
    std::int32_t minute, second, lowest, highest;
  };

  float ageCurve[AGE_GROUPS][AGE_INDICES] = {};
  std::int32_t pairRows[CATEGORIES][CATEGORIES] = {};
  std::int32_t moveRows = 1;
  float moveBonus[MOVE_ROWS_MAX][MOVE_COLUMNS] = {};
  float positionWeights[WEIGHT_SLOTS][CATEGORIES] = {};
  float fitFactors[3] = {};
  ValueBand valueBands[9] = {};
  AgeBand ageBands[6] = {};
  float contractYearFactors[5] = {};
  BonusPair ratingBonus[7] = {};
  std::int32_t offsideWeights[5] = {};
  std::int32_t penaltyWeights[3] = {};
  MinuteRow minutes[MINUTE_TABLES][MINUTE_ROWS] = {};
};

// The nine minute tables, in file order.
enum MinuteTable : int {
  MINUTES_INJURY = 0,
  MINUTES_PLAYER_OUT,
  MINUTES_CARD,
  MINUTES_OFFSIDE,
  MINUTES_PENALTY,
  MINUTES_FOUL,
  MINUTES_CORNER,
  MINUTES_CROSS,
  MINUTES_THROUGH,
};

constexpr int LUDO_TABLE_COUNT = 20;
constexpr const char* LUDO_FILE_NAME = "data\\cmn\\fe\\ludodata.bin";

// Checks the file's bytes and fills out; false with the reason (out is then
// unspecified). Never reads outside the bytes.
bool parseLudoData(const std::uint8_t* bytes, std::size_t size, LudoTables* out, std::string* error);
// The file's bytes of the tables.
std::string ludoDataBytes(const LudoTables& tables);

class LudoData {
 public:
  // The singleton, created empty; the tables are loaded at the first call.
  static LudoData* instance();
  // True when the tables are present (loading them on the first call).
  static bool ready();
  // Drops the tables; the next use loads the file again.
  static void reset();
  // Tables given directly (tests and tools).
  void setTables(const LudoTables& tables);
  // Loads the file's bytes; false (tables absent, message printed) when refused.
  bool loadBytes(const std::uint8_t* bytes, std::size_t size);
  bool present() const { return present_; }
  const LudoTables& tables() const { return t_; }
  const std::string& lastError() const { return error_; }

  // The age curve; an index below 0 reads index 0, past the end the last.
  float ageFactor(std::int32_t group, std::int32_t index) const;
  std::int32_t pairRow(std::int32_t c1, std::int32_t c2) const;
  float moveBonus(std::int32_t row, std::int32_t attribute) const;
  // Category 16 (a missing preferred position) and anything outside weigh 0.
  float positionWeight(std::int32_t slot, std::int32_t category) const;
  // Fit 3 (no preferred position fits) is 0.5 whatever the table holds.
  float fitFactor(std::int32_t fit) const;
  float salaryFactor(std::int32_t actual) const;
  float contractValueFactor(std::int32_t actual) const;
  std::int32_t contractChance(std::int32_t age) const;
  float contractAgeFactor(std::int32_t age) const;
  // Contract year y reads entry y - 1 (a year below 1 reads entry 0).
  float contractYearFactor(std::int32_t year) const;
  float ratingBonus(std::int32_t draw) const;
  std::int32_t offsideWeight(std::int32_t i) const;
  std::int32_t penaltyWeight(std::int32_t i) const;
  // The weighted counts: 0-3 penalties and 0-5 offsides for a draw 0-99.
  std::int32_t penaltyCount(std::int32_t draw) const;
  std::int32_t offsideCount(std::int32_t draw) const;
  // The row of a minute table for a key: the first of rows 0-5 whose range
  // holds it, else row 6.
  const LudoTables::MinuteRow& eventMinute(int table, std::int32_t key) const;
  std::int32_t injuryMinute(std::int32_t key) const { return eventMinute(MINUTES_INJURY, key).minute; }
  std::int32_t playerOutMinute(std::int32_t key) const { return eventMinute(MINUTES_PLAYER_OUT, key).minute; }
  std::int32_t cardMinute(std::int32_t key) const { return eventMinute(MINUTES_CARD, key).minute; }
  std::int32_t offsideMinute(std::int32_t key) const { return eventMinute(MINUTES_OFFSIDE, key).minute; }
  std::int32_t penaltyMinute(std::int32_t key) const { return eventMinute(MINUTES_PENALTY, key).minute; }
  std::int32_t foulMinute(std::int32_t key) const { return eventMinute(MINUTES_FOUL, key).minute; }
  std::int32_t cornerMinute(std::int32_t key) const { return eventMinute(MINUTES_CORNER, key).minute; }
  std::int32_t crossMinute(std::int32_t key) const { return eventMinute(MINUTES_CROSS, key).minute; }
  std::int32_t throughMinute(std::int32_t key) const { return eventMinute(MINUTES_THROUGH, key).minute; }

 private:
  LudoData() = default;
  bool loadFile();
  LudoTables t_;
  bool present_ = false;
  bool tried_ = false;
  std::string error_;
};

}  // namespace LUDO
