/*
 * Starts, prioritises, waits for and ends threads, and wraps events, on top of the port layer. A
 * thread is named by a record of id and handle, with null for the main thread and THREAD_CURRENT
 * for the caller in the calls that accept them. Both create calls meet in one starter, which lends
 * the new thread a record on its own stack and waits until it has been copied. The main thread's
 * record stays blank until THREAD_initMain runs, so calls naming that thread need it first.
 */
#include "platform/thread.h"

#include <atomic>

#include "platform/exit.h"
#include "platform/timer.h"
#include "port/thread.h"

namespace {

int bracketDoesNothing(int) { return 0; }

std::atomic<ThreadCallBracket> g_bracket{bracketDoesNothing};

ThreadRecord g_main = {0, nullptr, 0};
std::atomic<bool> g_mainFilled{false};

void closeMainHandle() {
  port::Thread* handle = g_main.handle;
  g_main.handle = nullptr;
  port::threadClose(handle);
}

// Milliseconds in ticks of the running timer (100 a second when it is not running).
std::int64_t ticksToMs(std::int32_t ticks) {
  std::int64_t frequency = TIMER_frequency();
  // Guards the division too: 25 ticks give 250 ms at the fallback rate, and 416 at a frequency of
  // 60, as the fraction is cut off.
  if (frequency <= 0) frequency = 100;
  return static_cast<std::int64_t>(ticks) * 1000 / frequency;
}

// The thread object a record stands for: null is the main thread,
// THREAD_CURRENT the caller.
port::Thread* handleOf(ThreadRecord* record) {
  if (record == THREAD_CURRENT) return port::threadSelf();
  if (!record) return g_main.handle;
  return record->handle;
}

// What the new thread is handed on the creator's stack.
struct StartRecord {
  // Non-null while the new thread still needs this record; the creator polls it, so it serves as a
  // flag rather than as a handle to use.
  std::atomic<port::Thread*> handleSlot;
  ThreadFunction function;
  ThreadFunctionWithArg functionWithArg;
  void* arg;
};

void threadStart(void* p) {
  auto* start = static_cast<StartRecord*>(p);
  ThreadFunction function = start->function;
  ThreadFunctionWithArg functionWithArg = start->functionWithArg;
  void* arg = start->arg;
  // From here on the creator may return and its stack go.
  start->handleSlot.store(nullptr, std::memory_order_release);
  if (functionWithArg)
    functionWithArg(arg);
  else if (function)
    function();
}

bool startThread(ThreadRecord* record, ThreadFunction function, ThreadFunctionWithArg functionWithArg, void* arg,
                 std::size_t stackSize, int level) {
  if (!record || record == THREAD_CURRENT) return false;
  THREAD_callBracket(1);
  StartRecord start{nullptr, function, functionWithArg, arg};
  std::uint32_t id = 0;
  port::Thread* thread = port::threadCreate(threadStart, &start, stackSize, &id);
  if (thread) {
    record->id = id;
    record->handle = thread;
    // Must come before the resume: stored later, it could overwrite the thread's null and keep the
    // creator waiting until the thread ends.
    start.handleSlot.store(thread, std::memory_order_relaxed);
    THREAD_setPriority(record, level);
    port::threadResume(thread);
    // Until the thread has copied its start record (a thread ended before it
    // got that far never will).
    while (start.handleSlot.load(std::memory_order_acquire) && !port::threadFinished(thread)) THREAD_sleep(1);
  }
  // Reached on failure as well, so each bracket call with 1 is paired with one with 0.
  THREAD_callBracket(0);
  return thread != nullptr;
}

}  // namespace

void THREAD_initMain() {
  // The exchange lets only the first call fill the record and register the exit handler.
  if (g_mainFilled.exchange(true, std::memory_order_relaxed)) return;
  g_main.id = port::currentThreadId();
  g_main.handle = port::threadDuplicate(port::threadSelf());
  EXIT_addHandler(closeMainHandle);
}

ThreadRecord* THREAD_mainRecord() { return &g_main; }

bool THREAD_create(ThreadRecord* record, ThreadFunction function, void*, std::size_t stackSize, int level) {
  return startThread(record, function, nullptr, nullptr, stackSize, level);
}

bool THREAD_createWithArg(ThreadRecord* record, ThreadFunctionWithArg function, void* arg, void*,
                          std::size_t stackSize, int level) {
  return startThread(record, nullptr, function, arg, stackSize, level);
}

bool THREAD_setPriority(ThreadRecord* record, int level) {
  port::Thread* handle = handleOf(record);
  if (!handle) return false;
  port::threadSetPriority(handle, level);
  return true;
}

int THREAD_getPriority(ThreadRecord* record) {
  port::Thread* handle = handleOf(record);
  return handle ? port::threadPriority(handle) : 0;
}

bool THREAD_isCurrent(ThreadRecord* record) {
  if (record == THREAD_CURRENT) return true;
  // Compares ids, not handles, so the answer still holds after the record's handle is closed.
  std::uint32_t id = record ? record->id : g_main.id;
  return port::currentThreadId() == id;
}

bool THREAD_isFinished(ThreadRecord* record) {
  if (record == THREAD_CURRENT) return false;
  return port::threadFinished(handleOf(record));
}

bool THREAD_waitFinished(ThreadRecord* record, std::int32_t ticks) {
  if (record == THREAD_CURRENT) return false;
  std::int64_t ms = -1;
  // Zero ticks keep -1, a wait without limit. Negative ticks are raised to 0 so that they can't
  // turn into -1, as -1 tick would at 1000 ticks a second.
  if (ticks != 0) {
    ms = ticksToMs(ticks);
    if (ms < 0) ms = 0;
  }
  return port::threadWaitFinished(handleOf(record), ms);
}

void THREAD_terminate(ThreadRecord* record) {
  if (record == THREAD_CURRENT) port::threadExit();
  // Null is ignored here instead of standing for the main thread.
  if (!record || !record->handle) return;
  port::threadTerminate(record->handle);
  THREAD_closeHandle(record);
}

void THREAD_closeHandle(ThreadRecord* record) {
  if (!record || record == THREAD_CURRENT || !record->handle) return;
  port::Thread* handle = record->handle;
  // Cleared before closing, so a repeated call returns early.
  record->handle = nullptr;
  port::threadClose(handle);
}

void THREAD_exit() { port::threadExit(); }

void THREAD_sleep(std::int32_t ms) { port::sleepMs(ms); }

void THREAD_sleepTicks(std::int32_t n) {
  if (TIMER_isManual()) return;
  port::sleepMs(ticksToMs(n));
}

ThreadCallBracket THREAD_setCallBracket(ThreadCallBracket function) {
  // Null puts the default back, so the pointer can be called unchecked; the caller gets the
  // previous function to restore later.
  return g_bracket.exchange(function ? function : bracketDoesNothing, std::memory_order_relaxed);
}

int THREAD_callBracket(int entering) { return g_bracket.load(std::memory_order_relaxed)(entering); }

bool EVENT_create(EventRecord* event) {
  if (!event) return false;
  event->handle = port::eventCreate();
  return event->handle != nullptr;
}

void EVENT_set(EventRecord* event) {
  if (event) port::eventSet(event->handle);
}

void EVENT_wait(EventRecord* event) {
  if (event) port::eventWait(event->handle, -1);
}

bool EVENT_poll(EventRecord* event) { return event && port::eventWait(event->handle, 0); }

bool EVENT_waitTicks(EventRecord* event, std::int32_t ticks) {
  if (!event) return false;
  std::int64_t ms = ticksToMs(ticks);
  // Zero ticks only poll here, unlike in THREAD_waitFinished.
  return port::eventWait(event->handle, ms < 0 ? 0 : ms);
}

void EVENT_close(EventRecord* event) {
  if (!event) return;
  port::Event* handle = event->handle;
  event->handle = nullptr;
  port::eventClose(handle);
}
