// The clip library the match needs: every bank entry that the match looks up
// by name (with its entry type and the properties and links it reads), the
// category searches it makes (with the speed classes, phase windows and
// directions they ask for) and the capacity of the actor layer's tables.
//
// The match dereferences many look-ups without a test, so a match starts only
// on a bank that holds every required entry; a missing one is reported by
// name. Gaps in the searches cost behaviour (a search finds nothing and the
// caller falls back), not safety, and are reported apart.
#pragma once

#include <cstdint>

#include "anim/seq_bank.h"

namespace Animation {

enum class ClipGap : std::uint8_t {
  kRequired,  // an entry the match looks up and uses without a test
  kSearch,    // a category search that finds nothing for some of its keys
  kLimit,     // more qualifying entries than a table holds
};

// Receives each gap with a one-line message naming the entry or the search.
using ClipGapSink = void (*)(void* context, ClipGap kind, const char* message);

struct ClipCheckResult {
  int required = 0;  // missing or malformed required entries
  int search = 0;    // search keys without a clip
  int limit = 0;     // tables over their capacity
  bool MatchCanStart() const { return required == 0 && limit == 0; }
  bool Whole() const { return required == 0 && search == 0 && limit == 0; }
};

// Checks a bank. Move-group top speeds are checked when the bank's
// locomotion is prepared (PrepareLocomotion, done by the animation set-up).
// The sink may be null.
ClipCheckResult CheckClipLibrary(const SequenceBank* bank, ClipGapSink sink, void* context);

// The match start's form: checks the global bank, prints every required gap
// and every table overflow on the alert channel ("Animation: ...") and
// answers whether the match can start on it (false without a global bank).
bool CheckGlobalClipLibrary();

// Table capacities of the actor layer.
constexpr int kTouchTableCapacity = 64;
constexpr int kTrapTableCapacity = 160;
constexpr int kStartTurnTableCapacity = 40;

}  // namespace Animation
