// Sequence banks from untrusted animlist images: loading must stay inside the
// image and refuse what does not fit it; a bank that loads must answer every
// query and play every sequence without leaving its block.
#include <cstdint>
#include <cstring>
#include <memory>

#include "anim/seq_bank.h"
#include "anim/seq_handlelist.h"
#include "anim/seq_poseengine.h"
#include "platform/memory.h"
#include "platform/print.h"

namespace {

// A pose engine without body animations: segments stay unresolved, and the
// timelines, pose trees and caches still run over what the bank holds.
struct World {
  Animation::MOPoseEngine engine;
  std::unique_ptr<Animation::AnimPlaybackInterface> playback;
};

World* world() {
  static World* w = [] {
    MEM_initDefault();
    PRINT_setChannel(PRINT_ALERT, false);
    auto* w = new World();
    w->engine.Init(0, 32, 8, 0);
    w->engine.InitPoseBuffers(nullptr, 0);
    w->playback = std::make_unique<Animation::AnimPlaybackInterface>(&w->engine);
    return w;
  }();
  return w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace Animation;
  World* w = world();
  std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[size ? size : 1]);
  if (size) std::memcpy(copy.get(), data, size);
  ResetBankList();
  SequenceBank* bank = SequenceBank::Create(copy.get(), size, w->playback.get());
  if (!bank) return 0;
  AnimHandleCache caches[kActorCaches];
  for (int i = 0; i < kActorCaches; ++i) caches[i].Init(w->playback.get(), 1 << i);
  for (std::uint32_t type = 0; type < 9; ++type)
    for (std::int32_t category = -1; category < 4; ++category)
      for (SequenceBankEntry* e = bank->FindFirst(type, category, category == 2 ? 0 : -1, category == 3); e;
           e = bank->FindNext()) {
      }
  for (std::uint32_t i = 0; i < bank->count; ++i) {
    SequenceBankEntry* e = bank->Entry(i);
    bank->GetLinkCount(e);
    bank->GetLinkedEntry(e, 1);
    bank->GetLinkPosition(e->handle);
    float d, h;
    bank->GetEntryOffset(e, bank->Entry(0), &d, &h);
    e->GetTargetSequence();
    e->GetTransitionStartTime();
    for (std::uint32_t l = 0; l < e->GetBranchListCount() && l < 4; ++l) {
      e->GetBranch(l, 0);
      e->GetBranchTime(l);
    }
    e->GetDefaultTransition();
    if (e->GetType() == kEntrySequence) {
      auto* s = static_cast<Sequence*>(e);
      s->FindNextProperty(21, 0.0f, 1, nullptr);
      float x, y, z;
      for (float t : {-3.0f, 0.0f, 5.5f, 40.0f}) {
        s->HeadingAt(t, false);
        s->PositionAt(t, true, &x, &y, &z);
        s->BodyPositionAt(t, false, &x, &y, &z);
        s->GetDisplacement(0.0f, t, t, false, &d, &h);
        PoseNode* node = w->engine.TakePoseNode(nullptr);
        s->EvaluatePose(0.1f, t > 1.0f, t, node, caches, true);
        w->engine.ReleasePoseNode(node);
      }
    } else if (e->GetType() == kEntryBlendSet) {
      auto* set = static_cast<SequenceBlendSet*>(e);
      float x, y, z;
      set->PositionAt(0.5f, 3.0f, false, &x, &y, &z);
      set->GetTurnBetween(0.5f, 0.0f, 3.0f, true);
    }
  }
  for (AnimHandleCache& c : caches) c.Clear();
  SequenceBank::Release(bank);
  return 0;
}
