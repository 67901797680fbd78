// Threads and events.
//
// Threads are created suspended, given one of seven priority levels, resumed,
// and the creator waits until the new thread has started. A thread record's
// handle is a port thread object (port/thread.h).
#pragma once

#include <cstddef>
#include <cstdint>

namespace port {
struct Thread;
struct Event;
}  // namespace port

struct ThreadRecord {
  std::uint32_t reserved;
  port::Thread* handle;
  std::uint32_t id;
};

// Stands for the calling thread where a record is expected.
inline ThreadRecord* const THREAD_CURRENT = reinterpret_cast<ThreadRecord*>(~std::uintptr_t{0});

// Priority levels.
constexpr int THREAD_PRIORITY_IDLE = -3;
constexpr int THREAD_PRIORITY_LOWEST = -2;
constexpr int THREAD_PRIORITY_BELOW_NORMAL = -1;
constexpr int THREAD_PRIORITY_NORMAL = 0;
constexpr int THREAD_PRIORITY_ABOVE_NORMAL = 1;
constexpr int THREAD_PRIORITY_HIGHEST = 2;
constexpr int THREAD_PRIORITY_TIME_CRITICAL = 3;

using ThreadFunction = void (*)();
using ThreadFunctionWithArg = void (*)(void* arg);
// Called with 1 before and 0 after a system call that may block or re-enter
// the window system.
using ThreadCallBracket = int (*)(int entering);

// Fills the main thread's record once (its id and a duplicated handle) and
// registers an exit handler that closes that handle.
void THREAD_initMain();
// The main thread's record.
ThreadRecord* THREAD_mainRecord();

bool THREAD_create(ThreadRecord* record, ThreadFunction function, void* ignored, std::size_t stackSize, int level);
bool THREAD_createWithArg(ThreadRecord* record, ThreadFunctionWithArg function, void* arg, void* ignored,
                          std::size_t stackSize, int level);

// The record may be null (the main thread) or THREAD_CURRENT.
bool THREAD_setPriority(ThreadRecord* record, int level);
int THREAD_getPriority(ThreadRecord* record);
bool THREAD_isCurrent(ThreadRecord* record);

bool THREAD_isFinished(ThreadRecord* record);
// Waits until the thread has finished or ticks timer ticks have passed (0: no
// limit); true when it finished.
bool THREAD_waitFinished(ThreadRecord* record, std::int32_t ticks);
// Ends the thread at once if it has a handle, then closes the handle;
// THREAD_CURRENT ends the calling thread. The ending is a pthread
// cancellation: the thread stops at its next cancellation point (a sleep, an
// event wait, a blocking system call), with its stack unwound.
void THREAD_terminate(ThreadRecord* record);
void THREAD_closeHandle(ThreadRecord* record);
// Ends the calling thread with code 0.
[[noreturn]] void THREAD_exit();

// Sleeps ms milliseconds; 0 yields.
void THREAD_sleep(std::int32_t ms);
// Sleeps n ticks' worth of milliseconds (100 ticks a second when the timer is
// not running); with the timer in manual mode it returns at once.
void THREAD_sleepTicks(std::int32_t n);

// Installs the system-call bracket (null installs the one that does nothing)
// and returns the previous one.
ThreadCallBracket THREAD_setCallBracket(ThreadCallBracket function);
// Calls the current bracket.
int THREAD_callBracket(int entering);

// Events: auto-reset, created unsignalled.
struct EventRecord {
  std::uint32_t reserved;
  port::Event* handle;
};

bool EVENT_create(EventRecord* event);
void EVENT_set(EventRecord* event);
void EVENT_wait(EventRecord* event);
// True when the event was signalled (it is then reset).
bool EVENT_poll(EventRecord* event);
// Waits up to ticks timer ticks' worth of milliseconds; true when signalled.
bool EVENT_waitTicks(EventRecord* event, std::int32_t ticks);
void EVENT_close(EventRecord* event);
