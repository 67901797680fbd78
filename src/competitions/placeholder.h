// Stand-ins for the competition manager and the link feature that the shell
// calls, until they exist. No competition runs; the mode is 0.
#pragma once

#include <cstdint>

#include "competitions/standin_dbbridge.h"

class QelTrelis {
 public:
  // Creates the singleton on first use.
  static QelTrelis* Instance();
  // The singleton, or null before Instance.
  static QelTrelis* getInstance();
  void freeData();
  void importTestFile(const char* file, const char* name, bool isMatch);
};

namespace TM {

class CompetitionControl {
 public:
  static CompetitionControl* instance();
  void markStarted();
  void afterMatch();
  void prepareMatch();
  void shutdown();
  // A match outside any competition is kind 73; prepareMatch fills the
  // match roster with the two teams (standin_matchprep.cpp).
  void start(std::int32_t kind, std::int32_t homeTeam, std::int32_t awayTeam);
  std::int32_t competitionId() const { return kind_; }
  std::int32_t homeTeam() const { return homeTeam_; }
  std::int32_t awayTeam() const { return awayTeam_; }
  // 1 season, 2 career, 3 tournament, 4 practice, 5 link match; 0 none.
  std::int32_t mode() const { return 0; }
  std::int32_t seasonCount() const { return 0; }
  void currentDate(std::int32_t* day, std::int32_t* month, std::int32_t* yearOffset) const;

 private:
  std::int32_t kind_ = 73;
  std::int32_t homeTeam_ = 0;
  std::int32_t awayTeam_ = 0;
};

void resetSingleMatchOptions();

}  // namespace TM
