// Stand-in for the competitions' match context until the competitions are
// built: the match is outside any competition (the manager's id is 73), so
// the context record says nothing (fixture kind 0, no news), no team is the
// user's, and the match options hold the defaults competition control stores
// before every match. Replaced by the competitions issue.
#pragma once

#include <cstdint>

namespace TM {

class Event {
 public:
  static Event* instance();
  // The match context: 1 a league fixture, 2 a cup fixture, 0 neither.
  std::int32_t fixtureKind() const { return 0; }
  // A side's news byte of the match context.
  std::int32_t newsByte(int side, int index) const;
};

// The user-team test of the competition manager: the first of its
// controlled teams. None yet.
bool isUserTeam(std::int32_t teamId);
// The manager's presentation flag (a rivalry worth a line). Clear.
bool presentationFlag();

// The defaults stored before every match: OPTIONS/ROUNDTYPE 0,
// STARTROUNDTYPE 9, LEG 3, TEAMSTOGOTHROUGH 99, NUMRELEGATED 0, and
// PARTIAL_STADIUM 0.
void storeMatchOptionDefaults();

}  // namespace TM
