// Sequence evaluations per second: 25 actors (a match's players and
// officials) each playing a mix of clips, clip variants and cross-fades; one
// evaluation is an actor's tick (root check, both update passes) and its
// 26 bone matrices.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "anim/seq_bank.h"
#include "anim/seq_handlelist.h"
#include "anim/seq_mixer.h"
#include "anim/seq_poseengine.h"
#include "anim/seq_state.h"
#include "platform/memory.h"
#include "platform/print.h"
#include "tools/big_writer.h"
#include "tools/anim_testset.h"

namespace {

using namespace Animation;

constexpr int kActors = 25;

// Holds everything one benchmark call needs. There is no destructor that undoes setUp, so a
// benchmark that set it up has to call tearDown itself.
struct Match {
  std::vector<std::uint8_t> archive;
  MOPoseEngine engine;
  std::unique_ptr<AnimPlaybackInterface> playback;
  SequenceBank* bank = nullptr;
  std::vector<std::unique_ptr<ActorAnimHandleList>> actors;

  bool setUp() {
    if (MEM_initDefault() <= 0) return false;
    PRINT_setChannel(PRINT_ALERT, false);
    std::vector<tools::BigMember> members;
    std::string error;
    std::vector<std::uint8_t> animlist;
    // The order matters: the members are generated first and then packed into the archive, and the
    // first step to fail stops the rest.
    if (!tools::testBodyAnimations(&members, &error) ||
        !tools::writeBig(tools::BigOptions{}, members, &archive, &error) ||
        !tools::writeAnimlist(tools::testSequenceBank(), &animlist, &error))
      return false;
    // The engine is given a pointer into the archive, which is why that vector is a member and not
    // a local like animlist.
    if (!engine.Init(0, 150, 25, 0) || !engine.RegisterArchive(archive.data(), archive.size())) return false;
    engine.InitPoseBuffers(nullptr, 0);
    playback = std::make_unique<AnimPlaybackInterface>(&engine);
    ResetBankList();
    bank = SequenceBank::Create(animlist.data(), animlist.size(), playback.get());
    if (!bank || !CreateSequenceInstancePool(kDefaultInstanceItems)) return false;
    const char* clips[] = {"WALK_F", "RUN_F", "TURN_90", "START_RUN", "WALK_B", "M_STAND", "TURN_90_M"};
    auto* set = static_cast<SequenceBlendSet*>(bank->FindByName("SHOT_SET"));
    for (int i = 0; i < kActors; ++i) {
      auto actor = std::make_unique<ActorAnimHandleList>(playback.get());
      const float at[3] = {static_cast<float>(i) * 50.0f, 0.0f, 0.0f};
      actor->SetPosition(at);
      const float start = static_cast<float>(i % 7) * 3.0f;
      // Actors 4, 9, 14, 19 and 24 get a clip variant, the others a plain clip. Actor 10, for
      // example, gets clips[3], START_RUN, with a start of 9.0 and a false last argument. The cast
      // gives both branches of the conditional one type.
      SequenceInstance* first =
          i % 5 == 4 ? static_cast<SequenceInstance*>(NewInstance<ClipVariantInstance>(set, 0.3f, 1.0f, 0.0f, i % 2))
                     : NewInstance<ClipInstance>(static_cast<Sequence*>(bank->FindByName(clips[i % 7])), 1.0f, start,
                                                 i % 3 == 0);
      actor->SetNextRoot(first, 0.1f * static_cast<float>(i), 0.0f, nullptr, 0, 0);
      // Every third actor is in the middle of a cross-fade.
      if (i % 3 == 1)
        actor->SetNextRoot(NewInstance<ClipInstance>(static_cast<Sequence*>(bank->FindByName("RUN_F")), 1.0f, 0.0f,
                                                     false),
                           0.0f, 400.0f, nullptr, 0, 0);
      actors.push_back(std::move(actor));
    }
    return true;
  }
  // Undoes setUp in reverse: the actors go before the instance pool and the bank their sequences
  // came from, and the memory system goes last.
  void tearDown() {
    actors.clear();
    DestroySequenceInstancePool();
    SequenceBank::Release(bank);
    engine.Shutdown();
    MEM_teardown();
  }
};

void BM_sequenceEvaluations(benchmark::State& state) {
  Match match;
  if (!match.setUp()) {
    state.SkipWithError("the generated animation set did not load");
    return;
  }
  for (auto _ : state) {
    // Each argument is read from the actor at the moment of its call, so the second Update sees
    // the value of remaining that the root check and the first Update left. Reordering these calls
    // would change the tick.
    for (auto& actor : match.actors) {
      actor->CheckRootEnd(1.0f);
      actor->Update(actor->timeToEnd, true);
      actor->Update(actor->remaining, false);
      // Keeps the compiler from dropping the pose, which nothing else reads.
      benchmark::DoNotOptimize(actor->GetPoseBuffer());
    }
  }
  // Each iteration ticks all 25 actors, so 1,000 iterations count as 25,000 evaluations.
  state.SetItemsProcessed(state.iterations() * kActors);
  match.tearDown();
}
BENCHMARK(BM_sequenceEvaluations);

// Replays: a pose rebuilt between two state records of each actor.
void BM_replayPoses(benchmark::State& state) {
  Match match;
  if (!match.setUp()) {
    state.SkipWithError("the generated animation set did not load");
    return;
  }
  std::vector<std::vector<std::uint8_t>> records[2];
  // Each round records an actor before ticking it, so records[0] holds the starting state and
  // records[1] the state one tick of 3.0 later. The tick after the second record affects neither.
  for (int r = 0; r < 2; ++r) {
    for (auto& actor : match.actors) {
      std::vector<std::uint8_t> bytes(256);
      // The cursor goes in with the full capacity of 256 bytes; afterwards its bytes field is
      // taken as the length to keep.
      StateCursor cursor{bytes.data(), static_cast<std::uint32_t>(bytes.size())};
      WriteBodyState(actor->body, &cursor);
      bytes.resize(cursor.bytes);
      records[r].push_back(bytes);
      actor->CheckRootEnd(3.0f);
      actor->Update(actor->timeToEnd, true);
      actor->Update(actor->remaining, false);
    }
  }
  // One buffer is reused for all the actors, each pose overwriting the last, and it goes back to
  // the engine before tearDown shuts that down.
  PoseBuffer* pose = match.engine.TakePoseBuffer();
  float x = 0.0f;
  for (auto _ : state) {
    for (int i = 0; i < kActors; ++i) {
      StateRecord a{records[0][i].data(), static_cast<std::uint32_t>(records[0][i].size())};
      StateRecord b{records[1][i].data(), static_cast<std::uint32_t>(records[1][i].size())};
      BuildReplayPose(pose, a, &b, x, match.actors[i]->caches, match.playback.get(), 0, 0.02f);
    }
    // The position between the two records climbs by 0.1 per iteration to about 0.9 and then
    // restarts at 0. All the actors share it within an iteration.
    x = x > 0.9f ? 0.0f : x + 0.1f;
  }
  match.engine.ReleasePoseBuffer(pose);
  state.SetItemsProcessed(state.iterations() * kActors);
  match.tearDown();
}
BENCHMARK(BM_replayPoses);

}  // namespace

BENCHMARK_MAIN();
