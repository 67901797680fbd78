// The system tick clock and the multimedia timer of the port layer.
//
// tickCount is a millisecond clock that wraps at 32 bits. One-shot timer
// events run their callback once, after a delay in milliseconds, on the
// port's timer thread (a thread that waits on a condition variable timed
// against CLOCK_MONOTONIC, so a new or killed event wakes it at once).
//
// Manual mode makes the clock virtual: it starts where it stands and moves
// only when a caller advances it, and events fire on the advancing thread as
// virtual time reaches them, so a test or a soak run sees exact, repeatable
// timing. Switch modes only while no event is pending.
#pragma once

#include <cstdint>

namespace port {

// Milliseconds on the system tick clock (real or virtual).
std::uint32_t tickCount();

// The timer's capabilities: false when there is no timer (never here).
bool timerGetCaps(std::uint32_t* minPeriodMs, std::uint32_t* maxPeriodMs);
// Requests and releases a timer resolution; 0 on success, else an error code.
std::uint32_t timerBeginPeriod(std::uint32_t ms);
std::uint32_t timerEndPeriod(std::uint32_t ms);

using TimerCallback = void (*)(std::uint32_t id, void* user);

// Schedules a one-shot event delayMs (at least 1) from now; returns its id
// (never 0), or 0 when it cannot be scheduled.
std::uint32_t timerSetEvent(std::uint32_t delayMs, std::uint32_t resolutionMs, TimerCallback callback, void* user);
// Cancels a pending event; true when it was pending. Called from any thread
// but the timer thread, it also waits until no callback is running there, so
// that after it returns no callback is in flight.
bool timerKillEvent(std::uint32_t id);

// Manual mode (virtual time).
void clockSetManual(bool on);
bool clockIsManual();
// Fires the earliest pending event on the calling thread, first moving
// virtual time up to its due time; false when none is pending (or not in
// manual mode).
bool clockFireNext();
// Moves virtual time on by ms, firing every event that falls due on the way,
// each at its own due time.
void clockAdvance(std::uint32_t ms);
// Moves virtual time on by ms without firing anything, as a machine that
// stalls; events that fell due fire late, at the next clockFireNext or
// clockAdvance.
void clockStall(std::uint32_t ms);

}  // namespace port
