// The actors as a match uses them: 25 figures steered by a script for a
// minute of match time (3000 ticks at 50 per second, both passes every tick),
// one dribbling the stand-in ball and one running planned runs, twice from one
// seed with identical poses; and the animation set-up building the actor
// tables from the data build's files.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "actor_fixture.h"
#include "platform/filesys.h"
#include "platform/objload.h"

namespace actortest {
namespace {

// Checks that the animation code is deterministic and that its set-up can be torn down and
// repeated. RunMinute seeds the simulation's random numbers, builds the figures, steers them from
// a per-tick callback and folds their pose matrices into one hash per tick. The replay test runs
// it twice with one seed and compares hashes and final matrices, then once with another seed. The
// set-up test uses no fixture: it makes its own heap and file system, builds and drops the
// animation data twice, and then undoes everything in a fixed order.
constexpr int kActors = 25;
constexpr int kTicks = 3000;

// FNV-1a over raw bytes: xor, then multiply by the 64-bit prime. The running hash is passed in, so
// calls chain and their order counts. Comparing bytes is stricter than comparing floats: 0.0 and
// -0.0 hash differently.
std::uint64_t fnv(std::uint64_t h, const void* data, std::size_t n) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

class MatchMinuteTest : public ActorTest {
 protected:
  struct Result {
    std::vector<std::uint64_t> hashes;  // the poses of every tick
    std::vector<Mat4> last;             // every actor's last pose
    int touches = 0;
    // Idles and turn clips are counted per actor and tick, not per clip: one idle seen for 30
    // ticks adds 30.
    int idles = 0;
    int turnClips = 0;
    int runs = 0;
  };

  // The script draws from the same seeded generator as the simulation, so adding, removing or
  // reordering a draw changes everything after it.
  static std::int32_t draw(std::int32_t lo, std::int32_t hi) { return MATH_simRandomRange(lo, hi); }

  Result RunMinute(std::uint32_t seed) {
    MATH_seedSimRandom(seed);
    StandInBall& ball = Ball();
    ball.calls.clear();
    const float ballStart[3] = {0.0f, 0.0f, 40.0f}, ballVelocity[3] = {0.0f, 0.0f, 5.0f};
    ball.SetState(ballStart, ballVelocity);
    std::vector<KOVAActor*> actors;
    std::vector<PlayerRecord> players(kActors);
    for (int i = 0; i < kActors; ++i) {
      // Five columns 400 apart and five rows 300 apart, centred on the origin: actor 7 gets x = 2
      // * 400 - 800 = 0 and z = 1 * 300 - 600 = -300.
      const float at[3] = {static_cast<float>((i % 5) * 400 - 800), 0.0f, static_cast<float>((i / 5) * 300 - 600)};
      KOVAActor* a = MakeActor(at, 0.0f);
      a->idleMask = i % 3 == 0 ? 0 : (i % 3 == 1 ? 2 : 6);
      players[i].actor = a;
      players[i].id = i;
      actors.push_back(a);
    }
    // Actor 0 dribbles from the kick-off.
    KOVAActor* dribbler = actors[0];
    const float d0[3] = {0.0f, 0.0f, 0.0f};
    dribbler->SetPosition(d0);
    auto* dribble = NewInstance<DribbleInstance>(4.0f, 6.0f, 0.0f, nullptr, nullptr, &players[0], bank_, &playback_);
    dribbler->Play(dribble, 0.0f, 4.0f, nullptr, 0, 0);
    dribble->SetTargetDirection(0.0f);
    Result r;
    // Zeros make every steered actor pick its first target on tick 0.
    std::vector<int> nextChange(kActors, 0);
    for (int tick = 0; tick < kTicks; ++tick) {
      Tick(actors, [&](std::size_t i, KOVAActor* a) {
        const float* p = a->BodyPosition();
        if (i == 0) {
          // Fires on ticks 45, 135, 225 and so on; if the actor isn't dribbling then, nothing is
          // drawn.
          if (tick % 90 == 45 && a->IsDribbling()) {
            // Keep to the pitch: turn back towards the centre now and then.
            float home = MATH_atan2Rev(-p[0], -p[2]);
            // The offset is at most a tenth of a turn either way, and the sum is wrapped because
            // it can pass half a turn.
            dribble->SetTargetDirection(WrapAngle(home + static_cast<float>(draw(-100, 100)) * 0.001f));
            dribble->SetTargetSpeed(static_cast<float>(draw(3, 7)));
          }
          return;
        }
        if (tick >= nextChange[i]) {
          // At 50 ticks per second an order lasts 1.2 to 8 seconds.
          nextChange[i] = tick + draw(60, 400);
          const float target[3] = {static_cast<float>(draw(-2500, 2500)), 0.0f, static_cast<float>(draw(-1500, 1500))};
          // Zero is listed twice to make standing more frequent, which gives the idles a chance to
          // play.
          static const float kSpeeds[] = {0.0f, 0.0f, 2.0f, 4.0f, 6.0f, 9.0f};
          float speed = kSpeeds[draw(0, 5)];
          // A run starts only out of a move group; during a clip or an earlier run the actor just
          // gets the new steering order.
          if (i == 1 && speed > 0.0f && a->root->GetType() == kInstanceMoveGroup) {
            // A planned run to the target instead of steering.
            auto* run = NewInstance<RunTurnInstance>(Group("PHASE_MOVEGROUP"), &playback_, 0);
            float dx = target[0] - p[0], dz = target[2] - p[2];
            // The run starts from the actor's present headings, phase and speed so that it joins
            // the current motion, and it ends facing along the bearing at speed 4.
            RunState start{a->bodyHeading, a->moveHeading, a->GetCyclePhase(), a->speed};
            RunState end{MATH_atan2Rev(dx, dz), MATH_atan2Rev(dx, dz), 0.0f, 4.0f};
            if (run && run->Plan(start, end, Length2D(dx, dz), MATH_atan2Rev(dx, dz), 0.0f, 0)) {
              a->Play(run, a->GetFacing(), 6.0f, nullptr, 0, 0);
              ++r.runs;
            } else if (run) {
              // A refused run was never played, so nobody holds it. Taking a reference and
              // releasing it returns it to the pool; otherwise the InUse check at the end would
              // fail.
              run->AddRef();
              SequenceInstance::Release(run);
            }
          }
          a->SetMoveTarget(target, true);
          a->SetDesiredSpeed(speed);
          a->autoMoveGroups = i % 7 != 3;
        }
        if (i % 4 == 0) {
          a->FaceTowards(ball.Position());
          a->LookAt(ball.Position());
        } else {
          a->FaceTowards(a->GetMoveTarget());
        }
      });
      std::uint64_t h = 1469598103934665603ull;
      for (KOVAActor* a : actors) {
        const Mat4* pose = a->GetPoseBuffer();
        // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that
        // returns a value.
        EXPECT_NE(pose, nullptr);
        if (pose) h = fnv(h, pose, sizeof(Mat4) * kBodyBones);
        if (a->root && a->root->GetType() == kInstanceClip) {
          const Sequence* s = static_cast<ClipInstance*>(a->root)->sequence;
          r.idles += s->category == 21;
          r.turnClips += s->category == 1;
        }
      }
      r.hashes.push_back(h);
    }
    r.touches = dribble->touchCount;
    for (KOVAActor* a : actors) {
      const Mat4* pose = a->GetPoseBuffer();
      r.last.insert(r.last.end(), pose, pose + kBodyBones);
    }
    // The last poses are copied out before this point because the buffers belong to the actors.
    // Clearing actors_ keeps destroyed pointers from reaching the next run.
    for (KOVAActor* a : actors) KOVAActor::Destroy(a);
    actors_.clear();
    EXPECT_EQ(SequenceInstanceMemPool::Global()->InUse(), 0u);
    return r;
  }
};

TEST_F(MatchMinuteTest, AScriptedMinuteReplaysFromItsSeedPoseForPose) {
  Result a = RunMinute(20240601);
  Result b = RunMinute(20240601);
  ASSERT_EQ(a.hashes.size(), static_cast<std::size_t>(kTicks));
  ASSERT_EQ(a.hashes.size(), b.hashes.size());
  // The size stands for "no difference", so a failure names the first tick that diverged.
  std::size_t firstDiff = a.hashes.size();
  for (std::size_t i = 0; i < a.hashes.size(); ++i)
    if (a.hashes[i] != b.hashes[i]) {
      firstDiff = i;
      break;
    }
  EXPECT_EQ(firstDiff, a.hashes.size()) << "the poses part at tick " << firstDiff;
  ASSERT_EQ(a.last.size(), b.last.size());
  EXPECT_EQ(std::memcmp(a.last.data(), b.last.data(), a.last.size() * sizeof(Mat4)), 0);
  // The minute covered what the actors do.
  EXPECT_GT(a.touches, 20) << "the dribbler kept touching the ball";
  EXPECT_GT(a.idles, 0) << "standing figures idled";
  EXPECT_GT(a.turnClips, 0) << "running figures took turn clips";
  EXPECT_GT(a.runs, 0);
  // Another seed plays another minute.
  Result c = RunMinute(7);
  EXPECT_NE(c.hashes.back(), a.hashes.back());
}

TEST(ActorSetup, TheAnimationSetUpBuildsTheActorTablesFromTheDataBuild) {
  ASSERT_GT(MEM_initDefault(), 0);
  FILESYS_init(0, 0);
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(testing::TempDir()) / ("kova_actor_setup_" + std::to_string(getpid()));
  fs::create_directories(dir);
  const tools::AnimationSetFiles& files = ActorSet();
  const std::string animlist = (dir / "animlist.bin").string();
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // set-up opens it by path.
  std::ofstream(animlist, std::ios::binary)
      .write(reinterpret_cast<const char*>(files.animlist.data()), static_cast<std::streamsize>(files.animlist.size()));
  void* archive = MEM_alloc("test moai.viv", static_cast<std::int32_t>(files.moai.size()), 0);
  ASSERT_NE(archive, nullptr);
  std::memcpy(archive, files.moai.data(), files.moai.size());
  // The second round shows that a shutdown leaves nothing behind that stops a new set-up from the
  // same archive memory.
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(InitAnimationData(archive, files.moai.size(), 0, animlist.c_str())) << AnimationSetupError();
    int touches = 0, turns = 0, idles = 0;
    TouchTable(&touches);
    StartTurnTable(&turns);
    IdleTable(&idles);
    EXPECT_EQ(touches, 30);
    EXPECT_EQ(turns, 10);
    EXPECT_EQ(idles, 4);
    EXPECT_NE(GetDribbleClips().slowToStand, nullptr);
    // The phase move-group data starts the fast group at 6.
    SequenceInstance* m = nullptr;
    PhaseMoveGroupData()->CreateInstance(&m);
    ASSERT_NE(AsMoveGroupInstance(m), nullptr);
    EXPECT_EQ(AsMoveGroupInstance(m)->GetMoveGroup(), GlobalSequenceBank()->FindByName("PHASE_MOVEGROUP"));
    EXPECT_FLOAT_EQ(m->GetSpeed(), 6.0f);
    // CreateInstance hands over a reference, so one Release is enough here, unlike the refused run
    // above.
    SequenceInstance::Release(m);
    // An actor of the global bank walks.
    KOVAActor* a = KOVAActor::Create("Animation::KOVAActor::Referee Actor", PlaybackInterface(), GlobalSequenceBank());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->root->GetSequenceId(), GlobalSequenceBank()->FindByName("PLAYER_WALK_MG")->handle);
    KOVAActor::Destroy(a);
    ShutdownAnimationData();
    // touches still holds 30 from above, so reading 0 shows that the call wrote it.
    TouchTable(&touches);
    EXPECT_EQ(touches, 0) << "the tables go with the set-up";
  }
  DestroyAnimationSet();
  if (VexlAnim::System* s = VexlAnim::System::Get()) {
    s->Shutdown();
    s->Destroy(1);
  }
  VEXL::ConstructorPair().Destroy();  // the loader's tables live in this test's heap
  MEM_free(archive);
  FILESYS_shutdown();
  // Shut down by hand already, so the exit handler must not run it again when the process ends.
  EXIT_removeHandler(FILESYS_shutdown);
  std::error_code ec;
  fs::remove_all(dir, ec);
  ResetBankList();
  SetCurrentPlayback(nullptr);
  // The heap check has to come after the frees and before the teardown removes the heap.
  EXPECT_TRUE(MEM_checkHeap(0));
  MEM_teardown();
  EXIT_removeHandler(MEM_teardown);
}

}  // namespace
}  // namespace actortest
