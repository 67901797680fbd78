// The receiving task's shared helpers: bank look-ups, contact records,
// playing a root, the position correction and the ball prediction.
#include <cstring>

#include "actions/receive_internal.h"
#include "anim/seq_instance.h"
#include "match/ballpredict.h"
#include "platform/mathutil.h"

namespace receive {

// Turns bank names, handles and player references into pointers for the rest of the receiving
// task, answering null or zero when a look-up finds nothing, so results can be fed straight into
// the next helper. Clip and player references are stored one higher than the handle or index,
// which leaves zero free to mean none.
const Animation::SequenceBankEntry* entry(const PlayerRecord* p, const char* name) {
  if (!p || !p->actor || !p->actor->bank || !name) return nullptr;
  return p->actor->bank->FindByName(name);
}

// Searches lists depth first and returns the first plain sequence; null or empty children are
// passed over.
const Animation::Sequence* firstSequence(const Animation::SequenceBankEntry* e) {
  if (!e) return nullptr;
  if (e->GetType() == Animation::kEntrySequence) return static_cast<const Animation::Sequence*>(e);
  if (e->GetType() == Animation::kEntrySequenceList || e->GetType() == Animation::kEntryBlendSet) {
    const auto* list = static_cast<const Animation::SequenceList*>(e);
    for (int i = 0; i < list->count; ++i)
      if (const Animation::Sequence* s = firstSequence(list->entries[i])) return s;
  }
  return nullptr;
}

const Animation::Sequence* sequence(const PlayerRecord* p, const char* name) { return firstSequence(entry(p, name)); }

const Animation::Sequence* linked(const PlayerRecord* p, const Animation::SequenceBankEntry* e, std::uint32_t n) {
  if (!p || !p->actor || !p->actor->bank || !e) return nullptr;
  const std::uint32_t h = p->actor->bank->GetLinkedEntry(e, n);
  Animation::SequenceBankEntry* found = nullptr;
  if (h == Animation::kNoEntry || !Animation::SequenceBank::ResolveHandle(h, &found) || !found) return nullptr;
  return firstSequence(found);
}

// The result points into the caller's store, so it lives no longer than that store.
const Animation::ContactRecord* contactOf(const Animation::Sequence* s, Animation::ContactRecord* store) {
  if (!s || !Animation::ReadContact(s, store)) return nullptr;
  return store;
}

// The reference taken here keeps the instance alive across Play; afterwards a caller needs its own
// reference to go on using it.
void playRoot(PlayerRecord* p, Animation::SequenceInstance* instance, float blend) {
  if (!p || !p->actor || !instance) return;
  instance->AddRef();
  p->actor->Play(instance, facing(p), blend, nullptr, 0, 0);
  Animation::SequenceInstance::Release(instance);
}

void correctOnto(PlayerRecord* p, const float spot[3], float ticks) {
  if (!p || !p->actor) return;
  const float* at = body(p);
  // The correction is horizontal, and a contact at tick 0 still gets one tick.
  p->actor->SetPositionCorrection(spot[0] - at[0], spot[2] - at[2], ticks > 1.0f ? ticks : 1.0f);
}

bool predict(int n, float out[3], std::uint32_t* flags) {
  std::uint32_t f = 0;
  const int got = BALL_predictState(n, true, out, &f);
  if (flags) *flags = f;
  // For n of zero or less the answer is true whatever the sampler returned.
  return got == BALL_SAMPLE_READ || n <= 0;
}

// The remainder runs from 0 to 10000 inclusive, so RECEIVE_randomUnit can return 1.0 itself.
std::int32_t random10000() { return static_cast<std::int32_t>(MATH_simRandom() % 10001u); }

}  // namespace receive

float RECEIVE_randomUnit() { return static_cast<float>(receive::random10000()) * 0.0001f; }

PlayerRef RECEIVE_ref(const PlayerRecord* player) {
  const int i = MATCH_playerIndex(player);
  return i < 0 ? 0 : i + 1;
}

PlayerRecord* RECEIVE_player(PlayerRef ref) { return ref > 0 && ref <= MATCH_PLAYERS ? &g_players[ref - 1] : nullptr; }

ClipRef RECEIVE_clipRef(const Animation::SequenceBankEntry* entry) {
  return entry && entry->handle != Animation::kNoEntry ? entry->handle + 1 : 0;
}

const Animation::SequenceBankEntry* RECEIVE_entry(ClipRef ref) {
  Animation::SequenceBankEntry* e = nullptr;
  if (ref == 0 || !Animation::SequenceBank::ResolveHandle(ref - 1, &e)) return nullptr;
  return e;
}

// A reference to a list gives null here; its members are not searched.
const Animation::Sequence* RECEIVE_clip(ClipRef ref) {
  const Animation::SequenceBankEntry* e = RECEIVE_entry(ref);
  return e && e->GetType() == Animation::kEntrySequence ? static_cast<const Animation::Sequence*>(e) : nullptr;
}
