// Actor updates per second: 25 actors of the generated animation set steered
// to scripted targets, each updated twice per match tick (the transition pass
// and the decision pass), with and without building every actor's pose.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "anim/actor.h"
#include "anim/actor_movegroup.h"
#include "anim/actor_tables.h"
#include "anim/seq_bank.h"
#include "anim/seq_instance.h"
#include "anim/seq_poseengine.h"
#include "platform/mathutil.h"
#include "platform/memory.h"
#include "tools/anim_testset.h"

namespace {

using namespace Animation;

// Times match ticks over one set of actors that is built on first use and shared by both
// benchmarks, so the second carries on from the state the first left. The constructor of World
// brings up the heap, engine, tables and actors in that order, and ok turns true only after the
// last step. Tick runs one pass over all actors, then a second that steers them, and the second
// benchmark also asks for poses.
constexpr int kActors = 25;

// The animation set, the bank, the pool and the actors, built once.
struct World {
  // Kept as a member because the engine and the bank are given pointers into these bytes, which
  // must stay valid while ticks run.
  tools::AnimationSetFiles files;
  MOPoseEngine engine;
  AnimPlaybackInterface playback{&engine};
  SequenceBank* bank = nullptr;
  std::vector<KOVAActor*> actors;
  std::vector<int> nextChange;
  int tick = 0;
  bool ok = false;

  World() {
    std::string error;
    if (MEM_initDefault() <= 0 || !tools::buildTestActorAnimationSet(&files, &error)) return;
    if (!engine.Init(0, 150, 25, 0) || !engine.RegisterArchive(files.moai.data(), files.moai.size())) return;
    engine.InitPoseBuffers(nullptr, 0);
    ResetBankList();
    if (!CreateSequenceInstancePool(kDefaultInstanceItems)) return;
    bank = SequenceBank::Create(files.animlist.data(), files.animlist.size(), &playback);
    if (!bank || !BuildActorTables(bank)) return;
    // A fixed seed, so the targets and speeds drawn in Tick repeat from one run of the program to
    // the next.
    MATH_seedSimRandom(99);
    for (int i = 0; i < kActors; ++i) {
      KOVAActor* a = KOVAActor::Create("Animation::KOVAActor::HOME Team Actor", &playback, bank);
      if (!a) return;
      // A five by five grid centred on the origin: actor 7 stands at x = 2 * 400 - 800 = 0 and z =
      // 1 * 300 - 600 = -300.
      const float at[3] = {static_cast<float>((i % 5) * 400 - 800), 0.0f, static_cast<float>((i / 5) * 300 - 600)};
      a->SetPosition(at);
      a->SetMoveAngleDamperParams(0.1f, 0.05f, -0.05f);
      a->SetBodyAngleDamperParams(0.1f, 0.05f, -0.05f);
      a->SetLeanDamperParams(0.1f, 0.05f, -0.05f);
      a->idleMask = 2;
      actors.push_back(a);
    }
    // Zero makes every actor due on tick 0, so none runs without a target.
    nextChange.assign(kActors, 0);
    ok = true;
  }

  // One match tick: both passes of every actor, new targets now and then.
  void Tick() {
    for (KOVAActor* a : actors) {
      a->CheckRootEnd(1.0f);
      a->Update(a->timeToEnd, true);
    }
    for (int i = 0; i < kActors; ++i) {
      KOVAActor* a = actors[i];
      if (tick >= nextChange[i]) {
        nextChange[i] = tick + MATH_simRandomRange(60, 300);
        const float target[3] = {static_cast<float>(MATH_simRandomRange(-2500, 2500)), 0.0f,
                                 static_cast<float>(MATH_simRandomRange(-1500, 1500))};
        // The draw below uses 0 and 5 as the first and last index here; change them together with
        // the table.
        static const float kSpeeds[] = {0.0f, 2.0f, 4.0f, 6.0f, 9.0f, 9.0f};
        a->SetMoveTarget(target, true);
        a->SetDesiredSpeed(kSpeeds[MATH_simRandomRange(0, 5)]);
        a->FaceTowards(target);
      }
      // The remainder wraps the last actor, 24, round to actor 0.
      if (i % 3 == 0) a->LookAt(actors[(i + 1) % kActors]->BodyPosition());
      a->Update(a->remaining, false);
    }
    ++tick;
  }
};

World& world() {
  static World* w = new World();  // kept for the process: the heap outlives every run
  return *w;
}

void BM_ActorUpdates(benchmark::State& state) {
  World& w = world();
  if (!w.ok) {
    state.SkipWithError("the animation set could not be built");
    return;
  }
  for (auto _ : state) w.Tick();
  state.SetItemsProcessed(state.iterations() * kActors * 2);
  state.counters["ticks/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ActorUpdates);

void BM_ActorUpdatesWithPoses(benchmark::State& state) {
  World& w = world();
  if (!w.ok) {
    state.SkipWithError("the animation set could not be built");
    return;
  }
  for (auto _ : state) {
    w.Tick();
    // Inside the timed loop but not counted as items, so the item rates of the two benchmarks
    // compare directly.
    for (KOVAActor* a : w.actors) benchmark::DoNotOptimize(a->GetPoseBuffer());
  }
  state.SetItemsProcessed(state.iterations() * kActors * 2);
  state.counters["ticks/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ActorUpdatesWithPoses);

}  // namespace

BENCHMARK_MAIN();
