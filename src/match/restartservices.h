// What the rules ask of the team AI and the set plays at a restart: the
// formation's restart places, the walk to them, the set-piece takers, the
// free-kick zones and the lines the officials follow. The team AI installs the
// table (start-up and the test fixtures); an entry left null keeps a default
// that does nothing and answers none.
#pragma once

struct PlayerRecord;

struct MatchRestartServices {
  void (*updateFormation)(int kind);                              // the formation update for a restart kind
  void (*setFormationTargets)(int side, int kind, bool walking);  // each player's restart target
  void (*startWalking)(int side);                                 // the side walks to its targets
  void (*updateLastDefenders)();
  PlayerRecord* (*setPieceTaker)(int side, int slot);             // TEAM_getSetPieceTaker: 0, 1 corners, 2 free kicks
  bool (*snapToFreeKickZone)(float spot[3]);                      // SETPLAY_snapToFreeKickZone: true when replaced
  float (*defensiveLine)(int side);                               // TEAM_getDefensiveLine
  float (*formationLine)(int side);                               // the z of the side's formation line
  bool (*practiceZone)(int zone, float outMin[3], float outMax[3]);  // SETPLAY_getPracticeZone
  void (*passHumansToNearest)();                                  // each human controller to his side's player nearest the ball
};

// Install a table (copied); null restores the defaults.
void MATCH_setRestartServices(const MatchRestartServices* services);
// The installed table with every null entry filled by its default.
const MatchRestartServices& MATCH_restart();
