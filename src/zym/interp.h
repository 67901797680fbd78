// The action interpreter: one shared execution context per player (value,
// activation and target stacks, constant pool, registers) and the dispatch
// loop over relocated action lists. Every run started from outside the
// interpreter has an action budget; a run that exhausts it, or that would
// overflow one of the three stacks, is abandoned: its invocations unwind and
// the stacks return to their depths at its start.
#pragma once

#include <cstdint>

#include "zym/value.h"

constexpr std::int32_t ZYM_VALUE_STACK = 384;
constexpr std::int32_t ZYM_ACTIVATIONS = 98;
constexpr std::int32_t ZYM_TARGETS = 32;
constexpr std::int32_t ZYM_REGISTERS = 4;
// Actions a run started from outside may execute, everything it calls included.
constexpr std::int64_t ZYM_RUN_BUDGET = 100000;
// Actions one frame step may execute over all its runs.
constexpr std::int64_t ZYM_STEP_BUDGET = 1000000;

struct ZymScriptContext {
  std::int32_t valueCount;
  ZymValue* values[ZYM_VALUE_STACK];  // slot 0 is the bottom; every entry retained
  std::int32_t activationCount;
  ZymValue* activations[ZYM_ACTIVATIONS];
  std::int32_t targetCount;
  ZymValue* targets[ZYM_TARGETS];
  std::int32_t poolCount;
  std::uint32_t* pool;  // 32-bit addresses of the pool's values
  std::uint32_t eventWord;
  ZymValue* registers[ZYM_REGISTERS];
  ZymValue* nativeResult;  // what the running native routine gives back (retained)
  // Run control.
  std::int32_t base;       // value depth at which the running invocation started
  std::int64_t budget;     // actions left to the current run
  std::int64_t stepUsed;   // actions the current frame step has run
  bool abandoned;          // the current run is unwinding
  bool budgetReported;     // the budget message went out
  bool stepReported;       // the step-budget message went out
};

// Clears a context (a zeroed context is cleared) and releases its values.
void ZYM_scriptReset(ZymScriptContext* ctx);
void ZYM_scriptRelease(ZymScriptContext* ctx);

// Pushes a value (constant references and registers are resolved) and
// retains it; a push beyond the stack abandons the run.
void ZYM_push(ZymScriptContext* ctx, ZymValue* value);
// Releases the top value; below the depth at which the running invocation
// started nothing is removed. Returns the new count.
std::int32_t ZYM_pop(ZymScriptContext* ctx);
// The value i places below the top, or undefined when that lies below the
// running invocation's values.
ZymValue* ZYM_arg(ZymScriptContext* ctx, std::int32_t i);

// Runs an action list (length -1, ended by the 0 opcode) or a function body of
// length bytes; returns the address after the last action read.
const std::uint8_t* ZYM_interpret(ZymScriptContext* ctx, const std::uint8_t* code, ZymValue* target,
                                  std::int32_t length);

// A run started from outside the interpreter: the action list with the run
// budget (and what is left of the step budget). False when it was abandoned;
// the stacks are then back at their depths and the budget message was printed
// once. A step that is out of budget runs nothing.
bool ZYM_runActions(ZymScriptContext* ctx, const std::uint8_t* code, ZymValue* target);
// A call of a function value started from outside (a handler, an interval,
// a named call): the top n values are its arguments; its result is dropped,
// or handed to *result with one reference when result is given.
bool ZYM_runCall(ZymScriptContext* ctx, ZymValue* self, ZymValue* function, std::int32_t n,
                 ZymValue** result = nullptr);
// Starts a frame step's budget.
void ZYM_beginStep(ZymScriptContext* ctx);

// True when the URL begins with "FSCommand:" (case-sensitive).
bool ZYM_fsCommandMatch(const char* url);
// Passes the command after "FSCommand:" and its argument to the host.
bool ZYM_fsCommand(const char* url, const char* argument);
// Decodes '+' and "%xx" in place.
void ZYM_urlDecode(ZymString* s);
// One name=value pair from pos; returns the position of the next pair, or
// null when the part holds no '='.
const char* ZYM_nextVariablePair(const char* pos, ZymString* name, ZymString* value);
