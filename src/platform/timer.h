// The timer thread, tick hooks and periodic tasks.
//
// Time is kept in ticks of a fixed frequency (100 a second in the game). A
// chain of one-shot timer events (port/clock.h) keeps an accumulated due time
// in 16.16 fixed-point milliseconds and wakes a high-priority tick thread once
// per tick; the tick thread counts the tick and calls up to 8 tick hooks.
// Periodic tasks run on whichever thread calls SYNCTASK_run: the main loops
// and every busy wait of the platform.
//
// Tick comparisons are differences, correct across wrap-around.
//
// Manual mode (virtual time): set before TIMER_init, the clock is virtual and
// events fire only as a caller advances it (TIMER_advance, or the waits
// below); the tick body then runs on the advancing thread, so counts are exact
// and nothing sleeps.
#pragma once

#include <cstdint>

constexpr int TIMER_HOOK_SLOTS = 8;
constexpr int SYNCTASK_SLOTS = 16;
constexpr std::int32_t TIMER_DEFAULT_FREQUENCY = 100;

using TimerHook = void (*)();
// A periodic task: (argument of SYNCTASK_run, ticks overdue) -> a result ORed
// into SYNCTASK_run's.
using SyncTaskFunction = std::int32_t (*)(std::int32_t arg, std::int32_t ticksOverdue);

// Starts the timer (0 means 100 ticks a second) and returns the frequency.
// Failures are fatal.
std::int32_t TIMER_init(std::int32_t frequency);
// Stops the event chain and the tick thread (also an exit handler).
void TIMER_stop();
// While the pause count is above 0 events keep coming but no tick is counted.
void TIMER_pause();
void TIMER_resume();

// Ticks a second; 0 when the timer is not running.
std::int32_t TIMER_frequency();
std::uint32_t TIMER_ticks();
// The task tick count: advanced with the tick count, never reset.
std::uint32_t TIMER_taskTicks();
// Ticks since the previous call.
std::uint32_t TIMER_ticksSinceLast();
// Tick count, last-read word and deadline to 0.
void TIMER_reset();
// deadline = ticks + n, returned.
std::uint32_t TIMER_setDeadline(std::int32_t n);
bool TIMER_deadlinePassed();
// Runs the periodic tasks until n ticks have passed.
void TIMER_waitTicks(std::int32_t n);
// Runs the periodic tasks until the deadline has passed; returns ticks - deadline.
std::int32_t TIMER_waitDeadline();

// A hook already present is not added again; a full table drops the new one.
void TIMER_addHook(TimerHook hook);
// Empties the first slot holding the hook and returns its index (TIMER_HOOK_SLOTS when absent).
int TIMER_removeHook(TimerHook hook);

// How many times the event chain gave up more than a second of lost time.
std::uint32_t TIMER_resyncCount();

// Manual mode. The setting changes only while the timer is stopped; returns
// whether it was taken.
bool TIMER_setManual(bool on);
bool TIMER_isManual();
// Fires timer events until ticks ticks have been counted, moving virtual time
// with them. Events that fire while the timer is paused count nothing; once
// ticks of them have fired the advance gives up. Returns the ticks counted
// (fewer when the timer stops or is paused).
std::int32_t TIMER_advance(std::int32_t ticks);

// The arithmetic of one timer event: the due time moves on by one step of
// 16.16 fixed-point milliseconds, and the next event is due delay ms after
// now, never sooner than 1 ms; more than a second behind, the due time starts
// again from now.
struct TimerEventStep {
  std::uint32_t due;
  std::uint32_t fraction;
  std::int32_t delay;
  bool resynchronised;
};
TimerEventStep TIMER_eventStep(std::uint32_t due, std::uint32_t fraction, std::uint32_t step, std::uint32_t now);

// Periodic tasks. period -1 runs on every SYNCTASK_run, 0 once per tick, any
// other value every period ticks; the first run is due delay ticks from now.
// A task already present is re-armed in its slot. A full table is fatal.
void SYNCTASK_add(SyncTaskFunction function, std::int32_t period, std::int32_t delay);
void SYNCTASK_remove(SyncTaskFunction function);
// Runs every due task once; returns the OR of their results.
std::int32_t SYNCTASK_run(std::int32_t arg);
// Runs SYNCTASK_run(0) until ticks task ticks have passed or a run returns
// non-zero; returns that run's result (0 when the time ran out).
std::int32_t SYNCTASK_runFor(std::int32_t ticks);
void SYNCTASK_clear();
