// The competition control state: what survives from season to season (the
// controlled teams, the season's competitions, the random seeds, the header
// records of the season build and the log of results played so far).
//
// This holds the parts the season engine reads and writes; the end-of-season
// outcome steps, saving and restoring come with the competition control.
#pragma once

#include <cstdint>

#include "competitions/tm_script.h"

namespace TM {

class TmControlImpl {
 public:
  static constexpr int MAX_COMPETITIONS = 8;
  static constexpr int LOG_ENTRIES = 1000;
  static constexpr int COMPETITION_NONE = 73;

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
