// The officials: the referee, an animated figure without a PlayerRecord who
// follows play on a diagonal behind it, takes his place for every restart and
// period and plays the gestures the rules ask for; and the two linesmen, who
// run the touch lines along the offside line of their half, go to their spot
// for each restart and signal with their flags what the rules decided. None of
// them influences play: players and ball never meet them.
#pragma once

namespace Animation {
class KOVAActor;
}

constexpr int MATCH_LINESMEN = 2;

// The referee's actor lives in the rules block. False when it cannot be made.
bool REFEREE_create();
void REFEREE_destroy();
void REFEREE_reset();
// Match start: the foul record and the saved scores cleared, the referee at the origin.
void REFEREE_startMatch();
// Places him for a period of that kind; a shoot-out sets restart mode 2.
void REFEREE_setupPeriod(int periodKind);
// His target for a phase or restart kind (0-17), walked or run to.
void REFEREE_takeRestartPosition(int phase);
// His in-play target for the ball point (a diagonal through the centre spot,
// clear of players and of the penalty-area lines).
void REFEREE_chooseTarget(const float ball[3], float out[3]);
// His step inside the rules' update.
void REFEREE_update();
// The restart spot of a restart kind into the ball's restartSpot, within 64 of the lines.
void REFEREE_findRestartPosition(int kind);
// Back to his idle move group, put at his move target at once.
void REFEREE_placeIdle();
// Plays a gesture clip of the bank ("REF_WHISTLEHALF", "REF_FOULCALL", "REF_ADVANTAGE").
void REFEREE_playGesture(const char* clip);

// Linesman signal states.
constexpr int LINESMAN_SETTING_UP = 0;
constexpr int LINESMAN_FOLLOWING = 1;
constexpr int LINESMAN_THROW_IN = 2;
constexpr int LINESMAN_FLAG_OFFSIDE = 3;
constexpr int LINESMAN_OFFSIDE_NOTED = 4;
constexpr int LINESMAN_GOAL_KICK = 5;
constexpr int LINESMAN_CORNER = 6;
constexpr int LINESMAN_FLAG_FOUL = 8;

struct LinesmanRecord {
  int state;
  int signalled;
  int nextCountFrame;
  int counter;
  int spare;
  Animation::KOVAActor* actor;
};

extern LinesmanRecord g_linesmen[MATCH_LINESMEN];

bool LINESMAN_create();
void LINESMAN_destroy();
void LINESMAN_reset();
void LINESMAN_startMatch();
void LINESMAN_startPeriod();
void LINESMAN_registerListener();
void LINESMAN_onMatchEvent(int id, const void* payload);
// Both linesmen: idle move group, position update, put at the target at once.
void LINESMAN_placeForRestart();
void LINESMAN_update();
// The actor of linesman i (0, 1), null when none.
Animation::KOVAActor* LINESMAN_actor(int i);
// Linesman i's offside-line and restart positions.
void LINESMAN_offsidePosition(int i, bool settingUp, float out[3]);
void LINESMAN_restartPosition(int i, float out[3]);
