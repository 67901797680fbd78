// Stand-in for the competitions' database bridge until its issue: what the
// season engine asks of it. A team's rating is the mean "_overall" of its 11
// best linked players (the bridge keeps that rule); the league list and team
// names read the database directly; the statistics of a simulated match are
// not written (nothing happens).
#pragma once

#include <cstdint>
#include <string>

namespace TM {

struct MatchResult;

class DebugDB {
 public:
  static DebugDB* instance();
  void refreshTeams();

  // The mean "_overall" of the team's 11 best linked players (all of them
  // when fewer); 0 for a team without players or without a database. The
  // second argument is carried as the bridge takes it.
  std::int32_t teamRating(std::int32_t team, std::int32_t flag);
  // The teams of a league ("leagueteamlinks" in key order), at most room.
  int leagueTeams(std::int32_t league, std::int32_t* out, int room);
  // The team's name of at most 15 characters; empty when unknown.
  std::string teamName(std::int32_t team);
  // The player statistics of a simulated result: nothing here.
  void simulatedStats(const MatchResult& result, std::int32_t homeTeam, std::int32_t awayTeam);
};

}  // namespace TM
