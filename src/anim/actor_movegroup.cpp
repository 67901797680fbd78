/*
 * Blends running clips into one pose over speed and direction: a ladder holds clips ordered by
 * speed, and a move group holds ladders ordered by direction round a full turn. PrepareLocomotion
 * must have sorted and measured a bank's ladders, then its groups, before their figures can be
 * used; the group queries start it on first use. Selections and cycle lengths are then kept in
 * tables for each thread, stamped with a generation that changes whenever the set of prepared
 * banks does. The instances carry a speed and a phase in cycles, advance them, and evaluate their
 * clips at matching points of the cycle. The blend instance switches groups through a mixer, and
 * the member instance plays a clip set picked by speed and direction.
 */
#include "anim/actor_movegroup.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <new>

#include "anim/seq_handlelist.h"
#include "anim/seq_mixer.h"
#include "anim/seq_poseengine.h"
#include "anim/seq_state.h"
#include "platform/mathutil.h"
#include "platform/memory.h"
#include "platform/thread_block.h"

namespace Animation {
namespace {

// --- Prepared banks ----------------------------------------------------------------------------

// The phase table of one group.
struct PhaseTable {
  // The number of filled entries from the front; fillPhaseTable stops early at the group's top
  // speed, and PhaseAtSpeed must not read past this count.
  std::int32_t count;
  float value[kPhaseTableEntries];
};

// Bank pointer and id together name a bank, so another bank loaded at the same address is not
// taken for the prepared one.
struct PreparedBank {
  const SequenceBank* bank;
  std::uint32_t id;
  std::uint32_t entries;
  std::int32_t* tableOf;  // per entry index: its phase table, -1 for none
  PhaseTable* tables;
  // The one allocation that holds both tableOf and tables; dropPrepared frees only this.
  void* block;
};

constexpr int kPreparedBanks = 8;
PreparedBank g_prepared[kPreparedBanks];
int g_preparedCount = 0;

// The pointer is looked up in the bank list before the id is read, so a bank that has gone is
// never dereferenced.
bool stillListed(const PreparedBank& p) {
  for (int i = 0; i < BankListCount(); ++i)
    if (BankListAt(i) == p.bank && p.bank->id == p.id) return true;
  return false;
}

// The figures kept below belong to the banks prepared when they were made:
// any change of the prepared banks makes them stale.
std::uint32_t g_preparedGeneration = 1;

// The later slots move down by one, which keeps them in order of preparation with the oldest in
// slot 0. Pointers and indices into g_prepared go stale here.
void dropPrepared(int i) {
  ++g_preparedGeneration;
  if (g_prepared[i].block) MEM_free(g_prepared[i].block);
  for (int j = i + 1; j < g_preparedCount; ++j) g_prepared[j - 1] = g_prepared[j];
  --g_preparedCount;
}

// A bank is prepared at most once, so the slot found last answers again
// while it holds the same bank.
thread_local int t_lastPrepared = 0;

// The slot found last when it holds the bank, else null.
inline const PreparedBank* lastPrepared(const SequenceBank* bank) {
  // The index may be out of date after dropPrepared has shifted the slots, or belong to another
  // bank, so range, pointer and id are all tested before it is believed.
  const int last = t_lastPrepared;
  return last < g_preparedCount && g_prepared[last].bank == bank && g_prepared[last].id == bank->id ? &g_prepared[last]
                                                                                                    : nullptr;
}

const PreparedBank* findPrepared(const SequenceBank* bank) {
  if (const PreparedBank* p = lastPrepared(bank)) return p;
  for (int i = 0; i < g_preparedCount; ++i)
    if (g_prepared[i].bank == bank && g_prepared[i].id == bank->id) {
      t_lastPrepared = i;
      return &g_prepared[i];
    }
  return nullptr;
}

[[gnu::noinline]] const PreparedBank* ensureAfterMiss(const MoveGroup* group) {
  const PreparedBank* p = findPrepared(group->bank);
  if (p) return p;
  if (!PrepareLocomotion(group->bank)) return nullptr;
  // The second search returns the new slot and also records it in t_lastPrepared, so the next ask
  // is answered inline.
  return findPrepared(group->bank);
}

// The prepared data of a group's bank, preparing the bank on first use. The
// slot found last is tested inline (several million asks a match, almost all
// for that slot's bank).
inline const PreparedBank* ensure(const MoveGroup* group) {
  if (!group || !group->bank) return nullptr;
  if (const PreparedBank* p = lastPrepared(group->bank)) return p;
  return ensureAfterMiss(group);
}

// The end of the last segment, at least 1 because cycle lengths are divided by. A last segment
// that starts at 20 with length 12 gives 32. The clip must have at least one segment.
float cycleOf(const Sequence* clip) {
  const SequenceSegment& last = clip->segments[clip->segmentCount - 1];
  float c = static_cast<float>(last.start) + static_cast<float>(last.length);
  return c < 1.0f ? 1.0f : c;
}

// Speeds, cycle lengths, order and heading offset of a ladder; elements
// without a clip are dropped.
void prepareLadder(SpeedLadder* l) {
  // Compacts and sorts in place: n never passes k, so a slot is written only after it has been
  // read. Running it again on a prepared ladder leaves the same order.
  int n = 0;
  for (int k = 0; k < l->count; ++k) {
    // A copy, since the insertion below may overwrite this slot.
    SpeedLadder::Element e = l->elements[k];
    if (!e.clip) continue;
    e.cycleLength = cycleOf(e.clip);
    // A speed stored in the clip wins; otherwise it is measured as the distance covered over the
    // clip's length, or 0 for a clip without length.
    if (const SequenceProperty* p = e.clip->FindProperty(39)) {
      e.speed = static_cast<float>(p->S32At(4));
    } else {
      float length = e.clip->GetEndTime();
      float distance = 0.0f, direction = 0.0f;
      if (length > 0.0f) e.clip->GetDisplacement(0.0f, length, 0.0f, false, &distance, &direction);
      e.speed = length > 0.0f ? distance / length : 0.0f;
    }
    // Insertion keeps equal speeds in their file order.
    int at = n;
    while (at > 0 && l->elements[at - 1].speed > e.speed) {
      l->elements[at] = l->elements[at - 1];
      --at;
    }
    l->elements[at] = e;
    ++n;
  }
  l->count = static_cast<std::uint8_t>(n);
  l->headingOffset = 0.0f;
  if (n == 0) return;
  // The elements are sorted by now. The stored offset is read from the slowest clip and turned
  // from degrees into turns, so 90 becomes 0.25; without it, the direction of travel of the
  // fastest clip is measured.
  if (const SequenceProperty* p = l->elements[0].clip->FindProperty(40)) {
    l->headingOffset = static_cast<float>(p->S32At(4)) * (1.0f / 360.0f);
  } else {
    const Sequence* fastest = l->elements[n - 1].clip;
    float length = fastest->GetEndTime();
    float distance = 0.0f, direction = 0.0f;
    if (length > 0.0f) fastest->GetDisplacement(0.0f, length, 0.0f, false, &distance, &direction);
    l->headingOffset = direction;
  }
}

// Member directions and order; members without a filled ladder are dropped.
void prepareGroup(MoveGroup* g) {
  // The last slot is kept for the closing copy written below, so it is not read as a member. This
  // also lets a group be prepared again without taking its closing copy for a member.
  int records = g->memberCount > 0 ? g->memberCount - 1 : 0;
  int n = 0;
  for (int i = 0; i < records; ++i) {
    MoveGroup::Member m = g->members[i];
    if (!m.ladder || m.ladder->count == 0) continue;
    // A member's direction is body heading minus motion direction, the negative of the ladder's
    // offset, brought into 0 up to 1. An offset of 0.25 gives -0.25 and so 0.75.
    float d = -m.ladder->headingOffset;
    while (d < 0.0f) d += 1.0f;
    while (d >= 1.0f) d -= 1.0f;
    m.direction = d;
    int at = n;
    while (at > 0 && g->members[at - 1].direction > m.direction) {
      g->members[at] = g->members[at - 1];
      --at;
    }
    g->members[at] = m;
    ++n;
  }
  // With no member left the count becomes 0, which makes GroupUsable false for this group.
  if (n == 0) {
    g->memberCount = 0;
    return;
  }
  // The first member is repeated one turn later, so a direction between the last member and the
  // first also has a pair round it. A single valid member therefore gives a count of 2, the least
  // GroupUsable accepts.
  g->members[n] = g->members[0];
  g->members[n].direction += 1.0f;
  g->memberCount = static_cast<std::uint8_t>(n + 1);
}

void fillPhaseTable(const MoveGroup* g, PhaseTable* t) {
  t->count = 0;
  if (!GroupUsable(g)) return;
  float top = MoveGroupMaxSpeed(g, 0.0f);
  // The phase is kept unwrapped, so that interpolating between two entries and
  // the difference of two speeds' phases stay right across a cycle's end.
  float phase = 0.0f;
  // Each entry is the sum of the cycle rates at the lower steps, taken at direction 0. With cycle
  // lengths of 40 and 32 at the first two steps the table starts 0, 0.025, 0.05625.
  for (int k = 0; k < kPhaseTableEntries; ++k) {
    float s = static_cast<float>(k) * kPhaseTableStep;
    // The table may run up to 0.8 beyond the top speed and then ends; PhaseAtSpeed extends the
    // last step for anything faster.
    if (s > top + 0.8f) break;
    t->value[k] = phase;
    t->count = k + 1;
    phase += 1.0f / MoveGroupCycleLength(g, 0.0f, s);
  }
}

float clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

// Headings are in turns: 0 moves along +z and 0.25 along +x. The height in position[1] is left
// alone.
void moveAlong(float position[3], float distance, float heading) {
  float sine, cosine;
  MATH_sinCosRev(heading, &sine, &cosine);
  position[0] += distance * sine;
  position[2] += distance * cosine;
}

void evaluateClip(const Sequence* clip, float time, float heading, PoseNode* node, AnimHandleCache* caches,
                  std::uint32_t flags) {
  if (clip) clip->EvaluatePose(heading, false, time, node, caches, (flags & kEvaluatePoseEvents) != 0);
}

// A ladder's pose at the phase, its motion along `heading + the ladder's offset`.
void evaluateLadder(const SpeedLadder* l, float speed, float phase, float heading, PoseNode* node,
                    AnimHandleCache* caches, std::uint32_t flags) {
  if (!l || l->count == 0) return;
  LadderSelection s = LadderSelect(l, speed);
  // Only the fraction of the phase counts, and each clip scales it by its own cycle length, so
  // both are at the same point of the stride. Phase 2.25 with cycles of 40 and 32 samples them at
  // 10 and 8.
  float f = phase - std::floor(phase);
  // The clips travel at the ladder's offset from their own heading, so it is taken off here to
  // make the motion end up along the heading asked for.
  float h = heading - l->headingOffset;
  const SpeedLadder::Element& lo = l->elements[s.lower];
  const SpeedLadder::Element& up = l->elements[s.upper];
  // At either end of the weight one clip is enough, and no spare pose node has to be taken.
  if (s.weight <= 0.0f || s.lower == s.upper) {
    evaluateClip(lo.clip, f * lo.cycleLength, h, node, caches, flags);
    return;
  }
  if (s.weight >= 1.0f) {
    evaluateClip(up.clip, f * up.cycleLength, h, node, caches, flags);
    return;
  }
  AnimPlaybackInterface* pb = caches[0].playback;
  evaluateClip(lo.clip, f * lo.cycleLength, h, node, caches, flags);
  PoseNode* fresh = pb ? pb->TakePoseNode(node->owner) : nullptr;
  // Without a spare node the pose stays that of the lower clip alone.
  if (!fresh) return;
  evaluateClip(up.clip, f * up.cycleLength, h, fresh, caches, flags);
  pb->BlendPoseNodes(node, fresh, s.weight);
  pb->ReleasePoseNode(fresh);
}

// The child is left out of the mixer when either pointer is null, as after a failed creation.
void placeChild(MixerInstance* mixer, SequenceInstance* child, float blend, float heading) {
  if (mixer && child) mixer->BlendTo(child, heading, blend);
}

}  // namespace

// --- Preparation ---------------------------------------------------------------------------------

bool PrepareLocomotion(SequenceBank* bank) {
  // False for a null bank, a bank without entries or a failed allocation; a bank already prepared
  // returns true at once and is not touched again.
  if (!bank || !bank->entries) return false;
  if (findPrepared(bank)) return true;
  // Forget banks that have gone; the oldest goes when every slot is taken.
  for (int i = g_preparedCount - 1; i >= 0; --i)
    if (!stillListed(g_prepared[i])) dropPrepared(i);
  // Slot 0 holds the bank prepared longest ago. A bank dropped this way is prepared again the next
  // time one of its groups is asked about.
  if (g_preparedCount == kPreparedBanks) dropPrepared(0);
  std::uint32_t groups = 0;
  for (std::uint32_t i = 0; i < bank->count; ++i)
    if (bank->entries[i]->GetType() == kEntryMoveGroup) ++groups;
  // The extra 16 bytes cover the gap left by rounding the start of the tables up to a multiple of
  // 16. Five entries take 20 bytes, so the tables start at 32.
  std::size_t bytes = sizeof(std::int32_t) * bank->count + sizeof(PhaseTable) * groups + 16;
  void* block = MEM_alloc("Animation::MoveGroup phase tables", static_cast<std::int32_t>(bytes), 0);
  if (!block) return false;
  std::memset(block, 0, bytes);
  ++g_preparedGeneration;
  // The slot counts as prepared before its tables are filled. fillPhaseTable asks GroupUsable,
  // which would otherwise not find the bank and start preparing it again.
  PreparedBank& p = g_prepared[g_preparedCount++];
  p.bank = bank;
  p.id = bank->id;
  p.entries = bank->count;
  p.block = block;
  p.tableOf = static_cast<std::int32_t*>(block);
  p.tables = reinterpret_cast<PhaseTable*>(static_cast<std::uint8_t*>(block) +
                                           (sizeof(std::int32_t) * bank->count + 15) / 16 * 16);
  // Ladders come first because prepareGroup reads their final count and heading offset.
  for (std::uint32_t i = 0; i < bank->count; ++i) {
    p.tableOf[i] = -1;
    if (bank->entries[i]->GetType() == kEntrySpeedLadder) prepareLadder(static_cast<SpeedLadder*>(bank->entries[i]));
  }
  std::int32_t next = 0;
  for (std::uint32_t i = 0; i < bank->count; ++i) {
    if (bank->entries[i]->GetType() != kEntryMoveGroup) continue;
    prepareGroup(static_cast<MoveGroup*>(bank->entries[i]));
    // Indexed by entry, the same number PhaseAtSpeed takes from the low 16 bits of a group's
    // handle.
    p.tableOf[i] = next++;
  }
  // A third pass, because the speeds and cycle lengths it asks for are kept under the current
  // generation and must come from finished ladders and groups.
  for (std::uint32_t i = 0; i < bank->count; ++i)
    if (p.tableOf[i] >= 0) fillPhaseTable(static_cast<MoveGroup*>(bank->entries[i]), &p.tables[p.tableOf[i]]);
  return true;
}

void ReleaseLocomotion() {
  while (g_preparedCount > 0) dropPrepared(g_preparedCount - 1);
}

// --- Ladders -------------------------------------------------------------------------------------

LadderSelection LadderSelect(const SpeedLadder* l, float speed) {
  LadderSelection s;
  int n = l ? l->count : 0;
  // With no pair to choose from, the selection keeps its default values.
  if (n < 2) return s;
  // The last pair stands when no pair brackets the speed; for a speed above the top the weight is
  // then clamped to 1, which plays the fastest clip alone.
  s.lower = n - 2;
  s.upper = n - 1;
  // The last pair that brackets the speed.
  for (int k = n - 2; k >= 0; --k) {
    // With speeds 2, 4 and 6, a speed of 5 picks elements 1 and 2 at weight 0.5. A speed of
    // exactly 4 also picks that pair, at weight 0, because the search runs from the top.
    if (l->elements[k].speed <= speed && speed <= l->elements[k + 1].speed) {
      s.lower = k;
      s.upper = k + 1;
      break;
    }
  }
  float a = l->elements[s.lower].speed, b = l->elements[s.upper].speed;
  // Two clips of equal speed would divide by zero, so the lower one is used alone.
  s.weight = a == b ? 0.0f : clamp01((speed - a) / (b - a));
  return s;
}

// The cycle rates are blended, not the lengths. Cycles of 40 and 20 at weight 0.5 give a rate of
// 0.0375 and a length of about 26.7, not 30. An empty ladder gives 1, so callers can divide by the
// result.
float LadderCycleDuration(const SpeedLadder* l, float speed) {
  if (!l || l->count == 0) return 1.0f;
  LadderSelection s = LadderSelect(l, speed);
  float frequency = (1.0f - s.weight) / l->elements[s.lower].cycleLength + s.weight / l->elements[s.upper].cycleLength;
  return frequency > 0.0f ? 1.0f / frequency : 1.0f;
}

float LadderMinSpeed(const SpeedLadder* l) { return l && l->count ? l->elements[0].speed : 0.0f; }
float LadderMaxSpeed(const SpeedLadder* l) { return l && l->count ? l->elements[l->count - 1].speed : 0.0f; }

// A clip that is not in the ladder, or a null ladder, gives -1, which tells it from a clip with
// speed 0.
float LadderClipSpeed(const SpeedLadder* l, const Sequence* clip) {
  for (int k = 0; l && k < l->count; ++k)
    if (l->elements[k].clip == clip) return l->elements[k].speed;
  return -1.0f;
}

// --- Move groups -----------------------------------------------------------------------------------

bool GroupUsable(const MoveGroup* g) { return ensure(g) && g->memberCount >= 2; }

namespace {

// The selection of a usable group for a direction.
GroupSelection selectDirection(const MoveGroup* g, float direction) {
  GroupSelection s;
  // The direction is raised to at least the first member's, which the closing copy one turn later
  // then bounds from above. With members at 0, 0.25, 0.5 and 0.75, a direction of -0.1 becomes 0.9
  // and lies between 0.75 and the copy at 1, at weight 0.6.
  float d = WrapAngle(direction);
  while (d < g->members[0].direction) d += 1.0f;
  // The last pair that brackets the direction.
  for (int i = g->memberCount - 2; i >= 0; --i) {
    if (g->members[i].direction <= d && d <= g->members[i + 1].direction) {
      s.lower = i;
      s.upper = i + 1;
      break;
    }
  }
  float a = g->members[s.lower].direction, b = g->members[s.upper].direction;
  s.weight = a == b ? 0.0f : clamp01((d - a) / (b - a));
  return s;
}

// The figures of a usable group at a selection.
float minSpeedAt(const MoveGroup* g, const GroupSelection& s) {
  float a = LadderMinSpeed(g->members[s.lower].ladder), b = LadderMinSpeed(g->members[s.upper].ladder);
  return a + s.weight * (b - a);
}

float maxSpeedAt(const MoveGroup* g, const GroupSelection& s) {
  float a = LadderMaxSpeed(g->members[s.lower].ladder), b = LadderMaxSpeed(g->members[s.upper].ladder);
  return a + s.weight * (b - a);
}

// Between two directions the lengths themselves are blended, unlike within a ladder, where the
// rates are.
float cycleLengthAt(const MoveGroup* g, const GroupSelection& s, float speed) {
  float a = LadderCycleDuration(g->members[s.lower].ladder, speed);
  float b = LadderCycleDuration(g->members[s.upper].ladder, speed);
  return a + s.weight * (b - a);
}

// The figures last worked out, by group, direction (and speed) bits: an actor
// asks for the same selection several times a tick (its steering, its
// instance's advance, the top speed and the cycle), and each is a function of
// the group's loaded data and the arguments alone. Plain data, zero at the
// start; an entry counts only for the prepared banks it was made with.
struct DirectionFigures {
  const MoveGroup* group;
  // The direction is kept as its bits. A zeroed entry has generation 0 while the counter starts at
  // 1, so an unused slot does not match.
  std::uint32_t direction, generation;
  GroupSelection selection;
  float minSpeed, maxSpeed;
};
struct CycleFigure {
  const MoveGroup* group;
  std::uint32_t direction, speed, generation;
  float length;
};
// Must stay 256 to agree with figureSlot, which keeps the top eight bits of a 32-bit hash and so
// gives 0 to 255.
constexpr int kFigureSlots = 256;
// On the heap, one block a thread: thread-local storage comes out of every
// thread's stack. Value-initialised: zeros.
struct FigureCaches {
  DirectionFigures direction[kFigureSlots];
  CycleFigure cycle[kFigureSlots];
};
inline FigureCaches& figureCaches() { return *threadBlock<FigureCaches>(); }

std::uint32_t figureSlot(const MoveGroup* g, std::uint32_t a, std::uint32_t b) {
  // The low four address bits say little about which group it is, so they are dropped. Two keys
  // that fall on one slot simply replace each other, which costs a new calculation and not a wrong
  // answer.
  const auto p = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(g) >> 4);
  return ((p * 0x9E3779B1u) ^ (a * 0x85EBCA77u) ^ (b * 0xC2B2AE3Du)) >> 24;
}

// For a usable group.
const DirectionFigures& directionFigures(const MoveGroup* g, float direction) {
  // Bits are compared, not values or wrapped angles: 0.25 and 1.25 select the same members but are
  // kept as separate entries.
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(direction);
  DirectionFigures& e = figureCaches().direction[figureSlot(g, bits, 0)];
  // The reference points into the table, so a later call for another direction or group may
  // overwrite it. Use it or copy from it before asking again.
  if (e.group == g && e.direction == bits && e.generation == g_preparedGeneration) return e;
  const GroupSelection s = selectDirection(g, direction);
  e = DirectionFigures{g, bits, g_preparedGeneration, s, minSpeedAt(g, s), maxSpeedAt(g, s)};
  return e;
}

// For a usable group.
float cycleLength(const MoveGroup* g, float direction, float speed) {
  const std::uint32_t d = std::bit_cast<std::uint32_t>(direction), v = std::bit_cast<std::uint32_t>(speed);
  CycleFigure& e = figureCaches().cycle[figureSlot(g, d, v)];
  if (e.group == g && e.direction == d && e.speed == v && e.generation == g_preparedGeneration) return e.length;
  // This may write to the direction table, but e lies in the cycle table and stays valid.
  const float length = cycleLengthAt(g, directionFigures(g, direction).selection, speed);
  e = CycleFigure{g, d, v, g_preparedGeneration, length};
  return length;
}

}  // namespace

GroupSelection SelectByDirection(const MoveGroup* g, float direction) {
  if (!GroupUsable(g)) return GroupSelection{};
  return directionFigures(g, direction).selection;
}

float MoveGroupMinSpeed(const MoveGroup* g, float direction) {
  if (!GroupUsable(g)) return 0.0f;
  return directionFigures(g, direction).minSpeed;
}

float MoveGroupMaxSpeed(const MoveGroup* g, float direction) {
  if (!GroupUsable(g)) return 0.0f;
  return directionFigures(g, direction).maxSpeed;
}

float MoveGroupCycleLength(const MoveGroup* g, float direction, float speed) {
  // A cycle of 1 for an unusable group keeps MoveGroupCycleRate and other divisions defined.
  if (!GroupUsable(g)) return 1.0f;
  return cycleLength(g, direction, speed);
}

float MoveGroupCycleRate(const MoveGroup* g, float direction, float speed) {
  return 1.0f / MoveGroupCycleLength(g, direction, speed);
}

float PhaseAtSpeed(const MoveGroup* g, float speed) {
  const PreparedBank* p = ensure(g);
  if (!p) return 0.0f;
  // The low 16 bits of the handle are the entry's index in its bank; a negative value means that
  // the entry has no phase table.
  std::int32_t at = p->tableOf[g->handle & 0xFFFF];
  if (at < 0) return 0.0f;
  const PhaseTable& t = p->tables[at];
  if (t.count == 0) return 0.0f;
  if (t.count == 1) return t.value[0];
  float x = std::fabs(speed) / kPhaseTableStep;
  int i = static_cast<int>(std::floor(x));
  // Beyond the table the last step is extended, not clamped. With 5 entries and x = 4.5, i becomes
  // 3 and f 1.5, so the phase goes on at the slope between entries 3 and 4. Taking the absolute
  // speed keeps i from going negative.
  if (i > t.count - 2) i = t.count - 2;
  float f = x - static_cast<float>(i);
  return t.value[i] + f * (t.value[i + 1] - t.value[i]);
}

// The phases in the table are unwrapped, so a difference can exceed one cycle; its sign is
// dropped, so the order of the two speeds does not matter.
float PhaseDelta(const MoveGroup* g, float a, float b) { return std::fabs(PhaseAtSpeed(g, b) - PhaseAtSpeed(g, a)); }

void EvaluateMoveGroup(const MoveGroup* g, float motionDirection, PoseNode* node, float speed, float phase,
                       float relative, AnimHandleCache* caches, std::uint32_t flags) {
  if (!node || !caches || !GroupUsable(g)) return;
  // The relative direction only picks the ladders; both are then evaluated along the same motion
  // direction and at the same phase, so their strides match when they are mixed.
  GroupSelection s = SelectByDirection(g, relative);
  const SpeedLadder* lower = g->members[s.lower].ladder;
  const SpeedLadder* upper = g->members[s.upper].ladder;
  // Both members share one ladder when the group has a single member and its closing copy, and
  // blending it with itself would be wasted work.
  if (s.weight <= 0.0f || lower == upper) {
    evaluateLadder(lower, speed, phase, motionDirection, node, caches, flags);
    return;
  }
  if (s.weight >= 1.0f) {
    evaluateLadder(upper, speed, phase, motionDirection, node, caches, flags);
    return;
  }
  AnimPlaybackInterface* pb = caches[0].playback;
  evaluateLadder(lower, speed, phase, motionDirection, node, caches, flags);
  PoseNode* fresh = pb ? pb->TakePoseNode(node->owner) : nullptr;
  // The lower ladder's pose is already in the node and stands if no spare can be had.
  // evaluateLadder may take a spare of its own while this one is held, so two can be out at once.
  if (!fresh) return;
  evaluateLadder(upper, speed, phase, motionDirection, fresh, caches, flags);
  pb->BlendPoseNodes(node, fresh, s.weight);
  pb->ReleasePoseNode(fresh);
}

// Rebuilds a pose from the values MoveGroupInstance::WriteState writes, in the same order. It
// returns false when the handle does not lead to a move group; true does not promise a pose, since
// an unusable group leaves the node as it was.
bool EvaluateMoveGroupState(std::uint32_t handle, float speed, float phase, float heading, float motionDirection,
                            PoseNode* node, AnimHandleCache* caches, std::uint32_t flags) {
  SequenceBankEntry* entry = nullptr;
  if (!SequenceBank::ResolveHandle(handle, &entry) || !entry || entry->GetType() != kEntryMoveGroup) return false;
  EvaluateMoveGroup(static_cast<const MoveGroup*>(entry), WrapAngle(motionDirection), node, speed, phase,
                    WrapAngle(heading - motionDirection), caches, flags);
  return true;
}

MoveGroupInstanceBase* AsMoveGroupInstance(SequenceInstance* instance) {
  return instance && instance->GetType() == kInstanceMoveGroup ? static_cast<MoveGroupInstanceBase*>(instance)
                                                               : nullptr;
}

// --- Move-group transition ---------------------------------------------------------------------

void MoveGroupInstanceData::CreateInstance(SequenceInstance** out) const {
  *out = nullptr;
  // The low 16 bits of the target are the entry index. A missing group still gives an instance,
  // which keeps its speed and draws nothing. The reference added below belongs to the caller.
  const MoveGroup* group = bank ? bank->GetMoveGroup(target & 0xFFFF) : nullptr;
  MoveGroupInstance* m = NewInstance<MoveGroupInstance>(group, relativeDirection, speed, phase);
  if (m) m->AddRef();
  *out = m;
}

// --- Move-group instance ---------------------------------------------------------------------------

MoveGroupInstance::MoveGroupInstance(const MoveGroup* g, float relative, float s, float p)
    : group(g), startPhase(p), startSpeed(s), relativeDirection(relative), phase(p), speed(s) {}

void MoveGroupInstance::Start(const float p[3], float h) {
  SequenceInstance::SetPosition(p);
  heading = h;
  phase = startPhase;
  // relativeDirection is motion minus body heading, while the group is asked with heading minus
  // motion. Heading 0.1 and relative 0.25 move along 0.35 and ask the group for -0.25.
  motionDirection = h + relativeDirection;
  speed = startSpeed;
}

void MoveGroupInstance::Advance(float dt) {
  float rel = WrapAngle(heading - motionDirection);
  // The speed kept between the group's lowest and top speeds, then the cycle,
  // all at one selection.
  float cycle = 1.0f;
  if (GroupUsable(group)) {
    const DirectionFigures& f = directionFigures(group, rel);
    // The limited speed is written back, so a speed outside the group's range is lost after one
    // advance; the blend instance keeps the asked speed itself for this reason.
    if (f.minSpeed > speed)
      speed = f.minSpeed;
    else if (f.maxSpeed < speed)
      speed = f.maxSpeed;
    cycle = cycleLength(group, rel, speed);
  }
  // A cycle of 40 moves the phase by 0.025 for a dt of 1. A value of exactly 1 may remain, which
  // evaluateLadder treats as 0 because it takes the fraction.
  phase += dt / cycle;
  if (phase > 1.0f) phase -= 1.0f;
  moveAlong(position, speed * dt, motionDirection);
}

void MoveGroupInstance::Evaluate(PoseNode* node, AnimHandleCache* caches, std::uint32_t flags) {
  EvaluateMoveGroup(group, WrapAngle(motionDirection), node, speed, phase, WrapAngle(heading - motionDirection), caches,
                    flags);
}

// The order must match the parameters of EvaluateMoveGroupState: id, speed, phase, heading, motion
// direction.
void MoveGroupInstance::WriteState(StateCursor* cursor) {
  cursor->Word(GetSequenceId());
  cursor->Float(speed);
  cursor->Float(phase);
  cursor->Float(heading);
  cursor->Float(motionDirection);
}

// --- Blend instance --------------------------------------------------------------------------------

MoveGroupBlendInstance::MoveGroupBlendInstance(const SequenceList* l, AnimPlaybackInterface* pb, float relative,
                                               float speed, float phase)
    : startPhase(phase), relativeDirection(relative), startSpeed(speed), list(l), playback(pb), askedSpeed(speed) {
  mixer = NewInstance<MixerInstance>(pb);
  if (mixer) mixer->AddRef();
  // A child is made already here, so that speed, phase and group can be read before Start, which
  // replaces it.
  MoveGroupInstance* first = NewInstance<MoveGroupInstance>(ChooseGroup(speed, relative), relative, speed, phase);
  replaceChild(first, 0.0f);
}

MoveGroupBlendInstance::~MoveGroupBlendInstance() {
  SequenceInstance::Release(child);
  child = nullptr;
  SequenceInstance::Release(mixer);
  mixer = nullptr;
}

void MoveGroupBlendInstance::replaceChild(MoveGroupInstance* next, float blend) {
  // A failed creation keeps the present child. The new one is referenced before the old is
  // released, so passing the current child again would not destroy it.
  if (!next) return;
  next->AddRef();
  SequenceInstance::Release(child);
  child = next;
  placeChild(mixer, next, blend, heading);
}

const MoveGroup* MoveGroupBlendInstance::ChooseGroup(float speed, float d) const {
  if (!list) return nullptr;
  const MoveGroup* best = nullptr;
  float bestAngle = 0.0f;
  for (int i = 0; i < list->count; ++i) {
    const SequenceBankEntry* e = list->entries[i];
    if (!e || e->GetType() != kEntryMoveGroup) continue;
    const auto* g = static_cast<const MoveGroup*>(e);
    // A group's centre is measured as heading minus motion, hence the minus sign on d.
    float a = std::fabs(WrapAngle(-d - g->centre));
    if (!best || a < bestAngle) {
      best = g;
      bestAngle = a;
    }
  }
  // The group nearest in angle wins outright when it can reach the speed; only otherwise is a
  // faster one looked for.
  if (!best || MoveGroupMaxSpeed(best, d) >= speed) return best;
  float shortfall = speed - MoveGroupMaxSpeed(best, d);
  float bound = 1.0f;
  for (int i = 0; i < list->count; ++i) {
    const SequenceBankEntry* e = list->entries[i];
    if (!e || e->GetType() != kEntryMoveGroup) continue;
    const auto* g = static_cast<const MoveGroup*>(e);
    float own = speed - MoveGroupMaxSpeed(g, d);
    float a = WrapAngle(-d - g->centre);
    // A replacement must lie within its own range and beat the last choice in both shortfall and
    // angle. Asked for 8 with a nearest group that tops at 6, one topping at 7 at angle 0.1 is
    // taken; one topping at 9 at angle 0.2 is then refused, as its angle is larger.
    if (own < shortfall && std::fabs(a) < bound && -g->leftRange <= a && a <= g->rightRange) {
      best = g;
      shortfall = own;
      bound = std::fabs(a);
    }
  }
  return best;
}

void MoveGroupBlendInstance::Start(const float p[3], float h) {
  SequenceInstance::SetPosition(p);
  // Set before replaceChild, which hands this heading to the mixer.
  heading = h;
  if (mixer) {
    mixer->Start(p, h);
  }
  MoveGroupInstance* first = NewInstance<MoveGroupInstance>(ChooseGroup(startSpeed, relativeDirection),
                                                            relativeDirection, startSpeed, startPhase);
  replaceChild(first, 0.0f);
  motionTarget = relativeDirection + h;
}

void MoveGroupBlendInstance::Advance(float dt) {
  float c = WrapAngle(motionTarget - heading);
  const MoveGroup* g = ChooseGroup(askedSpeed, c);
  if (child && g != child->group) {
    // The new group takes over the old child's phase, so the stride goes on from the same point
    // during the blend of 10.
    MoveGroupInstance* next = NewInstance<MoveGroupInstance>(g, c, askedSpeed, child->phase);
    replaceChild(next, 10.0f);
  }
  if (g) {
    float d = WrapAngle(-c - g->centre);
    // Stops the body from turning too far from the motion. With centre 0, range 0.2, motion target
    // 0.5 and heading 0.8, d is 0.3 and the heading is pulled back to 0.7.
    if (g->rightRange < std::fabs(d)) heading = motionTarget + g->rightRange * (d < 0.0f ? -1.0f : 1.0f);
  }
  if (child) {
    // The child is steered before the mixer advances, so this step already uses the new direction
    // and heading.
    child->SetMoveDirection(motionTarget);
    child->SetHeading(heading);
  }
  if (mixer) {
    mixer->Advance(dt);
    // The mixer's result is the authority for place and heading; this instance only copies it.
    SequenceInstance::SetPosition(mixer->GetPosition());
    heading = mixer->GetHeading();
  }
}

void MoveGroupBlendInstance::Evaluate(PoseNode* node, AnimHandleCache* caches, std::uint32_t flags) {
  if (mixer) mixer->Evaluate(node, caches, flags);
}

float MoveGroupBlendInstance::GetSpeed() const { return child ? child->GetSpeed() : 0.0f; }
float MoveGroupBlendInstance::GetMoveDirection() const { return child ? child->GetMoveDirection() : 0.0f; }
std::uint32_t MoveGroupBlendInstance::GetSequenceId() const { return child ? child->GetSequenceId() : kNoEntry; }

void MoveGroupBlendInstance::SetPosition(const float p[3]) {
  // The mixer must be moved too, or the next Advance would copy its old position back.
  if (mixer) mixer->SetPosition(p);
  SequenceInstance::SetPosition(p);
}

void MoveGroupBlendInstance::WriteState(StateCursor* cursor) {
  // Only the current child is written, so a blend in progress is not part of the state.
  if (child) {
    child->WriteState(cursor);
  } else {
    cursor->Int(kStateNone);
  }
}

bool MoveGroupBlendInstance::IsFromBank(const SequenceBank* bank) const {
  return child && child->group && child->group->bank == bank;
}

void MoveGroupBlendInstance::SetSpeed(float s) {
  // Kept apart from the child's speed, which its group limits; Advance picks the group by this one
  // and can so move to a group that is fast enough.
  askedSpeed = s;
  if (child) child->SetSpeed(s);
}
void MoveGroupBlendInstance::SetPhase(float p) {
  if (child) child->SetPhase(p);
}
float MoveGroupBlendInstance::GetTopSpeed(float direction) const {
  // Asking for 100 sends ChooseGroup on to its second pass whenever the nearest group tops out
  // below that, so a faster group in range can give the answer.
  return MoveGroupMaxSpeed(ChooseGroup(100.0f, direction), direction);
}
float MoveGroupBlendInstance::GetPhase() const { return child ? child->GetPhase() : 0.0f; }
float MoveGroupBlendInstance::GetBodyHeading() const { return child ? child->GetBodyHeading() : heading; }
const MoveGroup* MoveGroupBlendInstance::GetMoveGroup() const { return child ? child->group : nullptr; }

// --- Member instance -------------------------------------------------------------------------------

const SequenceBlendSet* FindMember(const SequenceList* list, float speed, float direction, bool* inRange) {
  if (inRange) *inRange = false;
  if (!list) return nullptr;
  // The lowest and highest speeds over the whole list, needed for inRange before any set is
  // judged.
  float lo = 3.4028235e38f, hi = -3.4028235e38f;
  for (int i = 0; i < list->count; ++i) {
    const SequenceBankEntry* e = list->entries[i];
    if (!e || e->GetType() != kEntryBlendSet) continue;
    const auto* s = static_cast<const SequenceBlendSet*>(e);
    if (s->minimum < lo) lo = s->minimum;
    if (s->maximum > hi) hi = s->maximum;
  }
  const SequenceBlendSet* best = nullptr;
  float bestDistance = 3.4028235e38f, bestAngle = 3.4028235e38f;
  for (int i = 0; i < list->count; ++i) {
    const SequenceBankEntry* e = list->entries[i];
    if (!e || e->GetType() != kEntryBlendSet) continue;
    const auto* s = static_cast<const SequenceBlendSet*>(e);
    // The distance is 0 inside a set's speed range and otherwise the gap to its nearer end.
    float clamped = speed < s->minimum ? s->minimum : (speed > s->maximum ? s->maximum : speed);
    float distance = std::fabs(clamped - speed);
    if (distance > bestDistance) continue;
    const Sequence* member = s->Pick(speed);
    // Property 21 is preferred to 20. Either gives an angle and the reach to its left and right;
    // without them all three are 0.
    const SequenceProperty* p = member ? member->FindProperty(21) : nullptr;
    if (!p && member) p = member->FindProperty(20);
    float angle = p ? p->F32At(4) : 0.0f;
    float left = p ? p->F32At(8) : 0.0f;
    float right = p ? p->F32At(12) : 0.0f;
    float a = WrapAngle(direction - angle);
    // A nearer speed wins whatever the angle; at equal distance the smaller angle wins, and a full
    // tie goes to the later set.
    if (distance < bestDistance || std::fabs(a) <= bestAngle) {
      best = s;
      bestDistance = distance;
      bestAngle = std::fabs(a);
      // Worked out again for each new best, so it describes the set returned. With sets of 10 to
      // 20 and 20 to 30, a speed of 33 picks the second and is still in range, as the margin
      // reaches 35.
      if (inRange) *inRange = -left <= a && a <= right && lo - 5.0f <= speed && speed <= hi + 5.0f;
    }
  }
  return best;
}

const Sequence* FindSequence(const SequenceList* list, float speed, float direction) {
  const SequenceBlendSet* s = FindMember(list, speed, direction);
  return s ? s->Pick(speed) : nullptr;
}

// The set is picked once, from the speed and direction given here, while GetNext and GetSequenceId
// search the list again with the asked values.
MoveGroupMemberInstance::MoveGroupMemberInstance(const SequenceList* l, float s, float d, float r, float start, bool m)
    : rate(r),
      mirror(m),
      list(l),
      set(FindMember(l, s, d)),
      time(start),
      startTime(start),
      askedSpeed(s),
      askedDirection(d) {}

float MoveGroupMemberInstance::EndTime() const { return set && set->first ? set->first->GetEndTime() : 0.0f; }

void MoveGroupMemberInstance::Start(const float p[3], float h) {
  SequenceInstance::SetPosition(p);
  heading = h;
  baseHeading = h;
  time = startTime;
  accumulatedTurn = 0.0f;
  speed = 0.0f;
  motionDirection = WrapAngle(h);
  if (!set) return;
  // The turn the clip has made by its start time. Evaluate takes it off the base heading, so that
  // a start in mid-clip still faces h.
  startTurn = set->GetTurnBetween(askedSpeed, 0.0f, startTime, mirror);
  float end = EndTime();
  float w0 = 0.0f, w1 = 1.0f;
  // The first speed is the distance over one unit of clip time: 9 to 10 for a start at 10, 0 to 1
  // for a start at 0, and the last unit of the clip for a start beyond its end.
  if (startTime <= 0.0f) {
    w0 = 0.0f;
    w1 = 1.0f;
  } else if (startTime <= end) {
    w0 = startTime - 1.0f;
    w1 = startTime;
  } else {
    w0 = end - 1.0f;
    w1 = end;
  }
  float distance = 0.0f, direction = 0.0f;
  set->GetDisplacement(askedSpeed, w0, w1, mirror, &distance, &direction);
  speed = distance;
  motionDirection = WrapAngle(direction + h);
}

void MoveGroupMemberInstance::Advance(float dt) {
  float t0 = time;
  // Clip time runs on even without a set, so a rate of 0.5 and a dt of 1 add 0.5.
  time = t0 + dt * rate;
  if (!set) return;
  float distance = 0.0f, direction = 0.0f;
  set->GetDisplacement(askedSpeed, t0, time, mirror, &distance, &direction);
  // Past the clip's end the last speed and direction are kept; the test on dt also avoids a
  // division by zero.
  if (dt > 0.0f && time <= EndTime()) {
    speed = distance / dt;
    motionDirection = WrapAngle(direction + heading);
  }
  // The step is laid along the heading held at its start, so it must come before this step's turn
  // is added.
  moveAlong(position, distance, direction + heading);
  accumulatedTurn += set->GetTurnBetween(askedSpeed, t0, time, mirror);
  // The turn is summed unwrapped and added to the base heading, and only the result is wrapped.
  heading = WrapAngle(accumulatedTurn + baseHeading);
}

void MoveGroupMemberInstance::Evaluate(PoseNode* node, AnimHandleCache* caches, std::uint32_t flags) {
  if (set)
    set->EvaluatePose(askedSpeed, baseHeading - startTurn, mirror, time, node, caches,
                      (flags & kEvaluatePoseEvents) != 0);
}

void MoveGroupMemberInstance::GetNext(SequenceInstance** out) {
  *out = nullptr;
  // A clip with a transition leads to its target clip, at the same rate and mirroring, or to
  // whatever the transition creates. Without one the same request starts again from time 0.
  // Instances made here carry one reference for the caller.
  const Sequence* s = FindSequence(list, askedSpeed, askedDirection);
  TransitionObject* object = s ? s->GetTransition() : nullptr;
  if (object) {
    if (const Sequence* target = s->GetTargetSequence()) {
      ClipInstance* clip = NewInstance<ClipInstance>(target, rate, s->GetTransitionStartTime(), mirror);
      if (clip) clip->AddRef();
      *out = clip;
    } else {
      object->CreateInstance(out);
    }
    return;
  }
  MoveGroupMemberInstance* again =
      NewInstance<MoveGroupMemberInstance>(list, askedSpeed, askedDirection, rate, 0.0f, mirror);
  if (again) again->AddRef();
  *out = again;
}

float MoveGroupMemberInstance::GetBlendOutTime() const {
  // The blend of the last segment of the set's first clip, the same clip that gives EndTime.
  if (!set || !set->first) return 0.0f;
  return static_cast<float>(set->first->segments[set->first->segmentCount - 1].blend);
}

std::uint32_t MoveGroupMemberInstance::GetSequenceId() const {
  const Sequence* s = FindSequence(list, askedSpeed, askedDirection);
  return s ? s->handle : kNoEntry;
}

float MoveGroupMemberInstance::GetTimeRemaining() const {
  // At rate 0 the clip stands still and would never end. Otherwise clip time is turned into
  // playing time: 10 left at a rate of 0.5 is 20.
  if (rate == 0.0f) return kNeverEnds;
  return (EndTime() - time) / rate;
}

void MoveGroupMemberInstance::WriteState(StateCursor* cursor) {
  if (set) {
    // The heading written is the one Evaluate draws with, the base heading less the start turn,
    // not the current heading.
    set->WriteStateValue(cursor, mirror, time, baseHeading - startTurn, askedSpeed);
  } else {
    cursor->Int(kStateNone);
  }
}

}  // namespace Animation
