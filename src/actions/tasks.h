// The player tasks: every player runs exactly one task, a function called once
// a tick with his record, chosen from a fixed table of 60 entries {function,
// flags}. PLAYER_setTask is the only way to change a player's task and
// PLAYER_endTask the way back to the default task; the switch applies the
// keeper and injury remaps, runs the exit routines and leaves clean task
// state. Also the tables of these services that start-up hands the match.
#pragma once

#include <cstdint>

#include "match/records.h"

struct MatchPlayerServices;
struct MatchTaskServices;

constexpr int TASK_COUNT = 60;
constexpr std::int32_t TASK_DEFAULT = 0;
constexpr std::int32_t TASK_BASE = 4;
constexpr std::int32_t TASK_ON_THE_GROUND = 6;
constexpr std::int32_t TASK_KNOCK_DOWN = 7;
constexpr std::int32_t TASK_HOLD = 8;
constexpr std::int32_t TASK_HOLD_QUIET = 9;
constexpr std::int32_t TASK_KEEPER_DEFAULT = 15;
constexpr std::int32_t TASK_HOLD_THEN_RECEIVE = 29;
constexpr std::int32_t TASK_RECEIVE = 35;

// Task flag bits.
constexpr std::uint32_t TASKF_PLAYER_FLAG_400 = 0x001;   // copied into player flag 0x400
constexpr std::uint32_t TASKF_PLAYER_FLAG_800 = 0x002;   // copied into player flag 0x800
constexpr std::uint32_t TASKF_NO_LOOK_AT = 0x004;        // the update skips the look-at step
constexpr std::uint32_t TASKF_OWN_SPEED_FACTOR = 0x008;  // the update leaves the speed factor alone
constexpr std::uint32_t TASKF_TEAM_SKIPS = 0x020;        // the team logic skips the player
constexpr std::uint32_t TASKF_CHALLENGE = 0x040;         // tackles count him as in a challenge
constexpr std::uint32_t TASKF_POSITIONED = 0x080;        // the positioning byte becomes 1
constexpr std::uint32_t TASKF_KEEP_POSITIONING = 0x100;  // the positioning byte stays as it is
constexpr std::uint32_t TASKF_FULL_DETAIL = 0x200;       // exempt from the distance level of detail
constexpr std::uint32_t TASKF_NO_HEAD_TRACKING = 0x400;

struct TaskEntry {
  PlayerTaskFunction function;  // null: the task has no function
  std::uint32_t flags;
};

// The table entry of a task id (an id outside 0-59 reads as an entry
// without function or flags).
const TaskEntry& TASK_entry(std::int32_t task);

// Switches the player to task t with its two parameters: runNow calls the new
// task at once, force restarts the task he already runs.
void PLAYER_setTask(PlayerRecord* player, std::int32_t task, bool runNow, bool force, std::int32_t p1,
                    std::int32_t p2);
// Ends the current task: clears the task scratch and timer and returns him,
// without running it, to his default task (15 for a keeper, 0 otherwise).
void PLAYER_endTask(PlayerRecord* player);

// The tables start-up hands the match (services.h).
const MatchPlayerServices* PLAYER_matchServices();
const MatchTaskServices* PLAYER_taskServices();
