/*
 * Indexes a sequence bank's clips so that the actor layer can pick one from motion values without
 * searching the bank. BuildActorTables drops the old tables, prepares the locomotion and then runs
 * two builders, which count the qualifying clips, allocate and fill. A clip's key is packed from
 * its flags, speed, angles and phase; a look-up packs the wanted values into the same layout and
 * searches for an equal key. The state sits in one file-wide set of tables whose entries point at
 * the bank's own sequences, so the tables must be rebuilt or freed before that bank goes away.
 */
#include "anim/actor_tables.h"

#include <cstdio>
#include <cstring>

#include "anim/actor_movegroup.h"
#include "platform/memory.h"

namespace Animation {
namespace {

constexpr std::uint16_t kStartTurnCategory = 1;
constexpr std::uint32_t kStartTurnFlag = 0x100000;
constexpr std::uint16_t kBallContactCategory = 20;
constexpr std::uint32_t kTouchFlag = 0x2;
// Covers bits 1 to 4 and so includes kTouchFlag: a clip in the touch table is entered in the trap
// table as well.
constexpr std::uint32_t kTrapFlags = 30;
constexpr std::uint32_t kKnockOnFlag = 0x20;
constexpr std::uint32_t kJostleTouchFlag = 0x80;
constexpr std::uint16_t kIdleCategory = 21;

struct Tables {
  KeyedClip* touch = nullptr;
  int touchCount = 0;
  KeyedClip* trap = nullptr;
  int trapCount = 0;
  KeyedClip* startTurn = nullptr;
  int startTurnCount = 0;
  IdleEntry* idle = nullptr;
  int idleCount = 0;
  DribbleClips clips = {nullptr, nullptr, nullptr};
};

Tables g_tables;
char g_error[160] = "";

template <class T>
T* allocTable(const char* tag, int count) {
  // An empty table is a null pointer too, so callers test the count beside the pointer to tell it
  // from a failed allocation.
  if (count <= 0) return nullptr;
  return static_cast<T*>(MEM_alloc(tag, static_cast<std::int32_t>(sizeof(T) * static_cast<std::size_t>(count)), 0));
}

// Stable insertion sort by key: equal keys keep the bank's order.
void sortByKey(KeyedClip* table, int count) {
  for (int i = 1; i < count; ++i) {
    KeyedClip k = table[i];
    int at = i;
    // The strict comparison stops at an equal key. With >= duplicates would change places, and a
    // look-up, which takes the first of them, would return another clip.
    while (at > 0 && table[at - 1].key > k.key) {
      table[at] = table[at - 1];
      --at;
    }
    table[at] = k;
  }
}

// The first entry of a sorted table with the key, or -1.
int lowerBound(const KeyedClip* table, int count, std::uint32_t key) {
  int lo = 0, hi = count;
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    if (table[mid].key < key)
      lo = mid + 1;
    else
      hi = mid;
  }
  // lo equals count when every key is smaller, so the bound is tested before the entry is read; an
  // empty table ends here without its null pointer being touched.
  return lo < count && table[lo].key == key ? lo : -1;
}

// A name can belong to another kind of entry, so the type is tested before the cast. Null means
// absent or of the wrong kind, and the build does not fail for it.
const Sequence* named(SequenceBank* bank, const char* name) {
  SequenceBankEntry* e = bank->FindByName(name);
  return e && e->GetType() == kEntrySequence ? static_cast<const Sequence*>(e) : nullptr;
}

// The speed and phase of the default branch's move-group transition (0 without one).
void defaultBranchState(const Sequence* s, float* speed, float* phase) {
  const MoveGroupInstanceData* m = MoveGroupTransitionOf(s->GetDefaultBranch());
  *speed = m ? m->speed : 0.0f;
  *phase = m ? m->phase : 0.0f;
}

// A clip flagged as jostling takes class 3 whatever its speed. For example, a clip with neither
// flag, speed 4, octant 2 and a phase inside the window gives 1 << 4 | 2 << 1 | 1 = 0x15.
std::uint32_t touchKeyOf(const Sequence* s) {
  float speed, phase;
  defaultBranchState(s, &speed, &phase);
  int cls = (s->flags & kJostleTouchFlag) ? 3 : DribbleSpeedClass(speed);
  std::uint32_t key = (s->flags & kKnockOnFlag) ? 0x80u : 0u;
  return key | static_cast<std::uint32_t>(cls) << 4 | static_cast<std::uint32_t>(Octant(DirectionAngle(s))) << 1 |
         (InPhaseWindow(phase) ? 1u : 0u);
}

std::uint32_t trapKeyOf(const Sequence* s) {
  float speed, phase;
  defaultBranchState(s, &speed, &phase);
  return TrapKey(s->flags, speed, DirectionAngle(s), phase);
}

// Derives the start/turn values from the clip's end heading, its own transition (speed) and its
// default branch (phase). With an end heading of 0.5, an own relative direction of 0.25 and no
// default branch, a is 0.25 and b is 0, so the turn is 0.25, the body offset 0 and the facing
// offset -0.25. A missing transition counts as zeros.
std::uint32_t startTurnKeyOf(const Sequence* s) {
  float t = s->HeadingAt(s->GetEndTime(), false);
  const MoveGroupInstanceData* own = OwnMoveGroupTransition(s);
  const TransitionRecord* def = s->GetDefaultBranch();
  const MoveGroupInstanceData* defMove = MoveGroupTransitionOf(def);
  float ownRel = own ? own->relativeDirection : 0.0f;
  float ownSpeed = own ? own->speed : 0.0f;
  float defTurn = def ? def->turn : 0.0f;
  float defRel = defMove ? defMove->relativeDirection : 0.0f;
  float defPhase = defMove ? defMove->phase : 0.0f;
  float a = t - ownRel;
  float b = defTurn - defRel;
  return StartTurnKey(a - b, defPhase, ownSpeed, b, a - t);
}

// Frees the tables already built as well, so a failure in the second builder leaves no half-filled
// set behind. The message survives because FreeActorTables does not touch it.
bool fail(const char* what) {
  std::snprintf(g_error, sizeof g_error, "no memory for the %s", what);
  FreeActorTables();
  return false;
}

bool buildDribbleTables(SequenceBank* bank) {
  int touches = 0, traps = 0;
  // The counting pass and the filling pass must apply the same conditions: a clip accepted only by
  // the second would be written past the end of its table.
  for (std::uint32_t i = 0; i < bank->count; ++i) {
    const Sequence* s = bank->GetSequence(i);
    if (!s || s->category != kBallContactCategory) continue;
    if ((s->flags & kTouchFlag) && s->GetProperty27()) ++touches;
    if (s->flags & kTrapFlags) ++traps;
  }
  g_tables.touch = allocTable<KeyedClip>("Animation::Dribble touch table", touches);
  g_tables.trap = allocTable<KeyedClip>("Animation::Dribble trap table", traps);
  if ((touches && !g_tables.touch) || (traps && !g_tables.trap)) return fail("dribble tables");
  for (std::uint32_t i = 0; i < bank->count; ++i) {
    const Sequence* s = bank->GetSequence(i);
    if (!s || s->category != kBallContactCategory) continue;
    // The counts serve as write positions and rely on the reset to 0 that FreeActorTables made
    // before the build.
    if ((s->flags & kTouchFlag) && s->GetProperty27()) g_tables.touch[g_tables.touchCount++] = {touchKeyOf(s), s};
    if (s->flags & kTrapFlags) g_tables.trap[g_tables.trapCount++] = {trapKeyOf(s), s};
  }
  sortByKey(g_tables.touch, g_tables.touchCount);
  sortByKey(g_tables.trap, g_tables.trapCount);
  g_tables.clips.slowToStand = named(bank, "SLOW_DRIBBLE_TO_STAND");
  g_tables.clips.chestTrap = named(bank, "S_TRAP_FOOT_FROM_CHEST_0");
  g_tables.clips.groundTrap = named(bank, "S_TRAP_FOOT_FROM_GROUND_0");
  return true;
}

bool buildActorTables(SequenceBank* bank) {
  int turns = 0, idles = 0;
  for (std::uint32_t i = 0; i < bank->count; ++i) {
    const Sequence* s = bank->GetSequence(i);
    if (!s) continue;
    if (s->category == kStartTurnCategory && (s->flags & kStartTurnFlag)) ++turns;
    if (s->category == kIdleCategory) ++idles;
  }
  // Neither of these two tables is sorted; both stay in bank order, which is why FindStartTurnClip
  // scans from the front.
  g_tables.startTurn = allocTable<KeyedClip>("Animation::KOVAActor start/turn table", turns);
  g_tables.idle = allocTable<IdleEntry>("Animation::KOVAActor idle table", idles);
  if ((turns && !g_tables.startTurn) || (idles && !g_tables.idle)) return fail("actor tables");
  for (std::uint32_t i = 0; i < bank->count; ++i) {
    const Sequence* s = bank->GetSequence(i);
    if (!s) continue;
    if (s->category == kStartTurnCategory && (s->flags & kStartTurnFlag))
      g_tables.startTurn[g_tables.startTurnCount++] = {startTurnKeyOf(s), s};
    if (s->category == kIdleCategory) {
      const SequenceProperty* w = s->FindProperty(38);
      // Widened to 64 bits so that a value above the signed 32-bit range is still seen as large
      // and capped, instead of turning negative. A clip without the property weighs 0.
      std::int64_t weight = w ? static_cast<std::int64_t>(w->U32At(4)) : 0;
      if (weight > 0xFFFF) weight = 0xFFFF;  // keeps the total of the weights in range
      g_tables.idle[g_tables.idleCount++] = {(s->flags & 1u) != 0, s->flags & ~1u, static_cast<std::int32_t>(weight),
                                             s};
    }
  }
  return true;
}

}  // namespace

bool BuildActorTables(SequenceBank* bank) {
  FreeActorTables();
  g_error[0] = 0;
  // No bank is not an error: the tables stay empty and the look-ups return null.
  if (!bank) return true;
  if (!PrepareLocomotion(bank)) {
    std::snprintf(g_error, sizeof g_error, "no memory for the move groups' phase tables");
    return false;
  }
  return buildDribbleTables(bank) && buildActorTables(bank);
}

void FreeActorTables() {
  if (g_tables.touch) MEM_free(g_tables.touch);
  if (g_tables.trap) MEM_free(g_tables.trap);
  if (g_tables.startTurn) MEM_free(g_tables.startTurn);
  if (g_tables.idle) MEM_free(g_tables.idle);
  // Clears the pointers and counts together, so a second call frees nothing and look-ups between
  // two builds find empty tables. The named clips are only forgotten, as they belong to the bank.
  g_tables = Tables();
}

const char* ActorTablesError() { return g_error; }

// --- Keys --------------------------------------------------------------------------------------

int DribbleSpeedClass(float speed, bool jostling) {
  if (jostling) return 3;
  // The bounds differ: exactly 6 is already class 2, while exactly 3 is still class 0.
  return speed >= 6.0f ? 2 : (speed > 3.0f ? 1 : 0);
}

int StartTurnSpeedClass(float speed) { return speed >= 6.0f ? 3 : (speed > 3.0f ? 2 : (speed > 0.04f ? 1 : 0)); }

std::uint32_t TouchKey(bool knockOn, int speedClass, float angle, float phase) {
  // The mask keeps the class within bits 4 to 6, so that an odd value cannot set the knock-on bit.
  // A knock-on in octant 0 outside the window gives 0x90.
  std::uint32_t cls = static_cast<std::uint32_t>(knockOn ? 1 : speedClass) & 7u;
  return (knockOn ? 0x80u : 0u) | cls << 4 | static_cast<std::uint32_t>(Octant(angle)) << 1 |
         (InPhaseWindow(phase) ? 1u : 0u);
}

std::uint32_t TrapKey(std::uint32_t flags, float speed, float angle, float phase) {
  // Exactly 3 counts as fast here, unlike in DribbleSpeedClass. A slow trap drops the phase bit,
  // so its clips match at any phase. Flags 2 at speed 4, octant 3, inside the window give 0x40 |
  // 0x10 | 6 | 1 = 0x57.
  bool fast = speed >= 3.0f;
  return (flags & 0x3FFu) << 5 | (fast ? 0x10u : 0u) | static_cast<std::uint32_t>(Octant(angle)) << 1 |
         (fast && InPhaseWindow(phase) ? 1u : 0u);
}

std::uint32_t StartTurnKey(float turn, float phase, float speed, float bodyOffset, float facingOffset) {
  // Octants 2, 0 and 6 with speed 4 (class 2) and a phase inside the window give 2 | 8 | 0x20 | 0
  // | 0xC00 = 0xC2A.
  return static_cast<std::uint32_t>(Octant(turn)) | (InPhaseWindow(phase) ? 8u : 0u) |
         static_cast<std::uint32_t>(StartTurnSpeedClass(speed)) << 4 |
         static_cast<std::uint32_t>(Octant(bodyOffset)) << 6 | static_cast<std::uint32_t>(Octant(facingOffset)) << 9;
}

// --- Look-ups ------------------------------------------------------------------------------------

const Sequence* FindTouchClip(bool knockOn, int speedClass, float angle, float phase) {
  int i = lowerBound(g_tables.touch, g_tables.touchCount, TouchKey(knockOn, speedClass, angle, phase));
  return i >= 0 ? g_tables.touch[i].clip : nullptr;
}

const Sequence* FindTrapClip(std::uint32_t flags, float speed, float angle, float phase) {
  int i = lowerBound(g_tables.trap, g_tables.trapCount, TrapKey(flags, speed, angle, phase));
  return i >= 0 ? g_tables.trap[i].clip : nullptr;
}

float TrapClipSide(const Sequence* clip) {
  std::uint32_t f = clip->flags;
  if (!(f & (1u << 10)) && !(f & (1u << 11))) return 0.0f;
  // Bit 12 wins over bit 13, and bit 11 then mirrors the result: bits 11 and 12 together give +1.
  // A clip with neither bit 10 nor bit 11 has no side.
  float side = (f & (1u << 12)) ? -1.0f : ((f & (1u << 13)) ? 1.0f : 0.0f);
  return (f & (1u << 11)) ? -side : side;
}

// The key holds only flag bits 0 to 9, so clips that differ in foot or side share it and are told
// apart here.
const Sequence* FindTrapClipBySide(std::uint32_t flags, float speed, float angle, bool mirrorFlag, float side) {
  std::uint32_t key = TrapKey(flags, speed, angle, 0.0f) & ~1u;
  auto footMatches = [&](const Sequence* s) { return ((s->flags >> 10) & 1u) == (mirrorFlag ? 1u : 0u); };
  auto sideMatches = [&](const Sequence* s) {
    // A sequence of the -1 side (bit 12) answers an asked side of 0 too.
    if ((s->flags & (1u << 12)) && side == 0.0f) return true;
    float d = TrapClipSide(s) - side;
    return d >= -0.5f && d <= 0.5f;
  };
  const Sequence* choice = nullptr;
  // Bit 0 is the lowest key bit, so the entries of the key without it are contiguous.
  int i = lowerBound(g_tables.trap, g_tables.trapCount, key);
  if (i < 0) i = lowerBound(g_tables.trap, g_tables.trapCount, key | 1u);
  if (i < 0) return nullptr;
  for (; i < g_tables.trapCount && (g_tables.trap[i].key & ~1u) == key; ++i) {
    const Sequence* s = g_tables.trap[i].clip;
    if (!choice) {
      choice = s;
      continue;
    }
    if (footMatches(choice) && sideMatches(choice)) break;
    // The first entry that matches in both foot and side ends the search. Failing that, the last
    // one with the right foot wins, then the last one with the right side, then the first entry of
    // the key.
    if (footMatches(s) || (sideMatches(s) && !footMatches(choice))) choice = s;
  }
  return choice;
}

const DribbleClips& GetDribbleClips() { return g_tables.clips; }

// The pointer holds until the next build or free, and is null with a count of 0 when no clip
// qualified.
const KeyedClip* TouchTable(int* count) {
  *count = g_tables.touchCount;
  return g_tables.touch;
}

const KeyedClip* TrapTable(int* count) {
  *count = g_tables.trapCount;
  return g_tables.trap;
}

const KeyedClip* StartTurnTable(int* count) {
  *count = g_tables.startTurnCount;
  return g_tables.startTurn;
}

const Sequence* FindStartTurnClip(std::uint32_t key) {
  for (int i = 0; i < g_tables.startTurnCount; ++i)
    if (g_tables.startTurn[i].key == key) return g_tables.startTurn[i].clip;
  return nullptr;
}

const IdleEntry* IdleTable(int* count) {
  *count = g_tables.idleCount;
  return g_tables.idle;
}

// --- Record readers ------------------------------------------------------------------------------

const MoveGroupInstanceData* MoveGroupTransitionOf(const TransitionRecord* record) {
  // The kind is what makes the downcast valid; a record without an object gives null like a
  // missing record.
  if (!record || !record->object || record->object->Kind() != 5) return nullptr;
  return static_cast<const MoveGroupInstanceData*>(record->object);
}

const MoveGroupInstanceData* OwnMoveGroupTransition(const SequenceBankEntry* entry) {
  const TransitionObject* o = entry ? entry->GetTransition() : nullptr;
  return o && o->Kind() == 5 ? static_cast<const MoveGroupInstanceData*>(o) : nullptr;
}

bool ReadContact(const Sequence* s, ContactRecord* out) {
  // A missing record still fills the output with zeros, so a caller may ignore the result, as the
  // trap's constructor does.
  const SequenceProperty* p = s ? s->GetProperty27() : nullptr;
  if (!p) {
    *out = {0.0f, 0.0f, 0.0f, 0.0f};
    return false;
  }
  out->time = static_cast<float>(static_cast<std::uint16_t>(p->time));
  out->angle = p->F32At(4);
  out->distance = static_cast<float>(p->U16At(8));
  out->height = static_cast<float>(p->U16At(10));
  return true;
}

float DirectionAngle(const Sequence* s, bool* present) {
  const SequenceProperty* p = s ? s->GetProperty21() : nullptr;
  // Lets a caller tell a real angle of 0 from a missing property, which returns 0 as well.
  if (present) *present = p != nullptr;
  return p ? p->F32At(4) : 0.0f;
}

}  // namespace Animation
