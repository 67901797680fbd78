// Threads and events of the port layer, on pthreads.
//
// A thread is created held at a start gate: it runs up to the gate (so its
// kernel id is known and its priority can be set) and enters its function
// only once resumed. A thread object is reference-counted: the running thread
// holds one reference and every handle another, so a handle may be closed
// while the thread runs and the thread may end while handles remain.
//
// Waits here are cancellation points: a thread ended by threadTerminate while
// it sleeps or waits on an event unwinds cleanly.
#pragma once

#include <cstddef>
#include <cstdint>

namespace port {

struct Thread;
struct Event;

using ThreadEntry = void (*)(void* arg);

// Creates a thread held at its start gate; null when the system refuses.
// stackSize 0 takes the default (smaller requests are raised to it). The
// thread's kernel id is stored in *id when id is not null.
Thread* threadCreate(ThreadEntry entry, void* arg, std::size_t stackSize, std::uint32_t* id);
// Opens the start gate of a thread made by threadCreate.
void threadResume(Thread* thread);
// The calling thread's object; a thread not made by threadCreate (the main
// thread, say) is adopted on first use and finishes when it ends.
Thread* threadSelf();
// A further handle on the same thread (one more reference).
Thread* threadDuplicate(Thread* thread);
// Drops one handle; the object goes when the thread has ended and no handle remains.
void threadClose(Thread* thread);

std::uint32_t threadId(const Thread* thread);
std::uint32_t currentThreadId();

// Priority levels -3 (idle) to 3 (time critical); anything else is normal (0).
// The level is kept in the object and applied as the thread's nice value
// where the system allows (raising it needs privileges; a refusal is ignored).
void threadSetPriority(Thread* thread, int level);
int threadPriority(const Thread* thread);
// The nice value that stands for a level.
int niceForLevel(int level);

bool threadFinished(const Thread* thread);
// Waits until the thread has finished; ms < 0 waits without limit. True when it finished.
bool threadWaitFinished(Thread* thread, std::int64_t ms);
// Asks the thread to end at once. It is cancelled and ends at its next
// cancellation point (a sleep, an event wait, a blocking system call), its
// stack unwound; a thread that never reaches one is not stopped.
void threadTerminate(Thread* thread);
// Ends the calling thread (its stack is unwound).
[[noreturn]] void threadExit();

// Sleeps ms milliseconds on the monotonic clock; 0 yields the processor.
void sleepMs(std::int64_t ms);

// Auto-reset events: a set wakes one waiter, or the next wait, and resets.
Event* eventCreate();
void eventClose(Event* event);
void eventSet(Event* event);
// Waits for the event; ms < 0 waits without limit, 0 polls. True when it was signalled.
bool eventWait(Event* event, std::int64_t ms);

}  // namespace port
