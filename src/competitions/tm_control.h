// The competition control state: what survives from season to season (the
// controlled teams, the season's competitions, the random seeds, the header
// records of the season build and the log of results played so far).
//
// At the end of a career season it reads the final table, builds the outcome
// lists (European places, promotion, relegation), evaluates the user's season
// and tells the news; the season rollover then swaps promoted and relegated
// teams between the divisions and enters or drops the European competitions.
#pragma once

#include <cstdint>
#include <string>

#include "competitions/tm_script.h"

namespace TM {

class Season;
struct Fixture;

class TmControlImpl {
 public:
  static constexpr int MAX_COMPETITIONS = 8;
  static constexpr int LOG_ENTRIES = 1000;
  static constexpr int COMPETITION_NONE = 73;
  static constexpr int MAX_CONTROLLED = 8;
  static constexpr std::int32_t KIND_LEAGUE = 0, KIND_FIRST_CUP = 4, KIND_EUROPE_A = 8, KIND_EUROPE_B = 9;
  static constexpr std::int32_t EUROPE_A_ID = 223, EUROPE_B_ID = 224;

  // An outcome list: qualifiers, promoted or relegated teams.
  struct OutcomeList {
    std::int32_t count;
    std::int32_t teams[8];
    bool contains(std::int32_t team) const;
    void add(std::int32_t team);
  };

  struct Competition {
    std::int32_t entry;         // block index in the country script
    std::int32_t secondScript;  // read from "euro.trm"
    std::int32_t kind;          // 0 league, 4 and 5 domestic cups, 8 and 9 European
    std::int32_t winner;
  };

  // Allocated under "TM::TmControlImpl"; destroy frees it.
  static TmControlImpl* create();
  static void destroy(TmControlImpl* control);

  // Stores id, count and teams; for a competition other than 73 clears the
  // header count, draws new seeds unless asked to keep them, has the team
  // selection build its lists and sets up the season's competition list by
  // the team selection's mode.
  void begin(std::int32_t competitionId, const std::int32_t* teams, int count);
  // Six rows of six seeds from the platform random source; streams 0 and 1
  // start from rows 0 and 1.
  void drawSeeds();
  // Restoring set, header count cleared, streams 0 and 1 seeded from rows 0 and 1.
  void prepareSeason();
  // The next header record of the season build (null past 8).
  CompetitionHeader* nextHeader();
  bool isUserTeam(std::int32_t team) const { return controlledCount > 0 && controlled[0] == team; }
  // The log entry at the cursor, written or read; the cursor moves on.
  bool logResult(const std::uint8_t entry[5]);
  bool readResult(std::uint8_t entry[5]);
  void rewindLog() { logCursor = 0; }
  void clear();

  // After the last match of a career season: the outcome lists from the
  // final table, the user's season evaluated into the season's summary, the
  // winners stored and the news told.
  void seasonOver(Season* season);
  // The rollover: seeds drawn anew, European competitions entered or
  // dropped, promoted and relegated teams swapped between the divisions.
  void newSeason();
  void divisionChange(std::int32_t* division, std::int32_t* changed) const;
  // In career mode the record's user competition kind from its competition.
  void userCompetitionKind(Fixture* record) const;

  // The control state's part of a season block: bytes 0 to 9459 but the
  // result log's count, which the caller keeps, and stream 0's draw count in
  // the reserved word at 292. check refuses a block whose counts, indices or
  // kinds are out of range (why says which); restore changes nothing then.
  static constexpr int BLOCK_STATE_END = 9460;
  void save(std::uint8_t* block) const;
  static bool check(const std::uint8_t* block, std::string* why);
  bool restore(const std::uint8_t* block);

  std::int32_t restoring = 0;
  std::int32_t competitionId = 0;
  std::uint8_t keepSeeds = 0;
  std::int32_t seasonsPlayed = 0;
  std::uint8_t controlledCount = 0;
  std::int32_t controlled[8] = {};
  std::uint8_t competitionCount = 0;
  Competition competitions[MAX_COMPETITIONS] = {};
  std::uint32_t seeds[6][6] = {};
  std::int32_t headerCount = 0;
  CompetitionHeader headers[MAX_COMPETITIONS] = {};
  std::int32_t logCursor = 0, logCount = 0;
  std::uint8_t log[LOG_ENTRIES][5] = {};
  OutcomeList listA = {}, listB = {}, promoted = {}, relegated = {};
  std::int32_t userInA = 0, userInB = 0, userPromoted = 0, userRelegated = 0;
  std::int32_t userDivision = 0, divisionCount = 0;
  // The draws streams 0 and 1 had made when the season's results were last
  // logged: a rebuilt season replays its log without drawing, then takes its
  // streams on to these counts, so it goes on as if it had never been rebuilt.
  std::uint32_t drawCounts[2] = {};

 private:
  template <class T>
  friend T* createTagged(T*&, const char*);
  TmControlImpl() = default;
};

}  // namespace TM
