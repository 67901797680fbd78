// The headless season runner behind kova-comp: a competition started from a
// seed (or resumed from a saved block) on a data set, every match simulated
// (the user's too) through the competition control, one RESULT line per
// match, the final tables, the winners and a hash of the season block.
#pragma once

#include <cstdint>
#include <string>

namespace TM {

struct RunOptions {
  std::string dataDir;  // the data set: "cmn/kova.db", "cmn/fe/*.trm", "cmn/fe/eng.db"
  std::int32_t key = 13;
  std::int32_t team = 1;
  std::uint32_t seed = 7;
  std::string mode = "season";  // or "tournament"
  std::string saveFile;         // the block written here at the end
  std::string resumeFile;       // a block read from here instead of a start
  std::int32_t stopAfter = -1;  // stop once this many matches of the (last) season are played
  bool career = false;          // the "career" command
  std::int32_t seasons = 1;     // career seasons to play
  bool autoTransfers = false;   // accept offers above value, list the worst player
};

// Parses "season --data DIR --key K --team T --seed S [--mode M] [--save F]
// [--resume F] [--stop-after N]" or "career --data DIR --key K --team T
// --seed S --seasons N [--save F] [--resume F] [--stop-after N]
// [--auto-transfers]"; false with the reason.
bool parseRunOptions(int argc, const char* const* argv, RunOptions* options, std::string* error);

// Runs the competition; the report goes to out. False with the reason when
// the data set, the start or a block is refused.
bool runSeason(const RunOptions& options, std::string* out, std::string* error);

// Plays career seasons week by week as the career hub drives them, every
// match simulated: SEASON, OBJECTIVE, PRESTIGE, BUDGET, MONEY, PROMOTED,
// RELEGATED and TRANSFER lines. A resumed run counts the season it resumes in
// as the first of N. With stopAfter the last season stops once that many of
// its matches are played; the block of the end (after the last rollover, or
// at the stop) goes to the save file.
bool runCareer(const RunOptions& options, std::string* out, std::string* error);

struct Stage;
// The stage's table, sorted, one line per place: "TABLE <pos> <team> P W D L F A Pts".
void printTable(std::string* out, Stage& stage);

// FNV-1a (64 bits) of bytes, the block's fingerprint in the report.
std::uint64_t blockHash(const std::uint8_t* bytes, std::size_t size);

}  // namespace TM

namespace TM {

// "manager --data DIR --home H --away A" or "manager --data DIR --many N".
struct ManagerRunOptions {
  std::string dataDir;
  std::int32_t home = 0, away = 0;
  std::int32_t many = 0;  // N pairings of the user team's division instead of one match
};

bool parseManagerOptions(int argc, const char* const* argv, ManagerRunOptions* options, std::string* error);

// One simulated manager-mode match printed as its record (GOAL, CARD, INJURY,
// SUB and RATING lines, then HASH), or the averages of many. False with the
// reason when the data set or its tuning tables are refused.
bool runManager(const ManagerRunOptions& options, std::string* out, std::string* error);

}  // namespace TM
