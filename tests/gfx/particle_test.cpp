// The particle system: emission and the timer wheel, expiry (dying, kept by
// the expiry function, long steps), the live list, the quads drawn in
// batches, and repeatable runs.
#include "gfx/particle.h"

#include <cstring>
#include <random>

#include "gfx/rendermethod.h"
#include "object_fixture.h"

namespace gfxtest {
namespace {

// Drives a particle system by hand through Emit, Step and Draw, and checks its pool, its live list
// and the quads it writes. Time moves only by the lengths given to Step, so the expected expiries
// can be worked out exactly. The fixture supplies a display and a viewport, and Draw sends nothing
// unless it is called between the viewport's Begin and End. The expiry callback is a plain
// function, so its result and its count of calls pass through two globals that the test sets
// first.
class ParticleTest : public GfxObjects {
 protected:
  void SetUp() override {
    GfxObjects::SetUp();
    Ready();
    viewport = display->CreateViewPort();
    viewport->SetRect(0, 0, 640, 480, 0, 1);
    viewport->SetPerspective(60, 1, 1, 1000);
  }
  // The viewport goes back to the display before the base fixture is torn down, while the display
  // can still take it.
  void TearDown() override {
    display->DestroyViewPort(viewport);
    GfxObjects::TearDown();
  }
  VEXL::ViewPort* viewport = nullptr;
};

float g_again = 0.0f;
int g_expiries = 0;
// Stands in for an owner's expiry function. It gets a copy of the particle and returns the seconds
// it is to live on, 0 letting it die. It changes one field that is the owner's and one that is the
// system's, so the test can tell which of them is carried back.
float keepFor(Particle* copy, ParticleSystemExtension*) {
  ++g_expiries;
  copy->state = 7;
  copy->timeout = 999;  // not the owner's to change
  return g_again;
}

TEST_F(ParticleTest, AParticleDiesInTheFirstStepAtOrAfterItsTime) {
  ParticleSystemExtension system;
  // A refused Init leaves the system unset, so the Init(4) after it can still succeed.
  EXPECT_FALSE(system.Init(65537)) << "beyond the 16-bit particle map";
  ASSERT_TRUE(system.Init(4));
  EXPECT_FALSE(system.Init(8)) << "once";
  // With no particle alive this only moves the clock, so that birth and bucket are tested at a
  // time other than 0.
  system.Step(10.0f);
  const std::int32_t i = system.Emit(0.5f);
  ASSERT_EQ(i, 0);
  // The wheel counts 60 buckets a second and has 256: the expiry at 10.5 s is tick 630, which is
  // bucket 118.
  EXPECT_EQ(system.BucketOf(0), 630u % 256u);
  EXPECT_EQ(system.Particles()[0].birth, 10.0f);
  EXPECT_EQ(system.Particles()[0].inverseLifetime, 2.0f);
  // At 10.25 s the particle still lives; the next step lands exactly on 10.5. Quarters are exact
  // in binary, so no rounding blurs the edge.
  system.Step(0.25f);
  EXPECT_EQ(system.LiveCount(), 1);
  system.Step(0.25f);
  EXPECT_EQ(system.LiveCount(), 0) << "at 10.5";
  // A full pool refuses and changes nothing.
  for (int k = 0; k < 4; ++k) EXPECT_EQ(system.Emit(1.0f), k);
  EXPECT_EQ(system.Emit(1.0f), -1);
  EXPECT_EQ(system.LiveCount(), 4);
}

TEST_F(ParticleTest, AnExpiryFunctionKeepsAParticleAndRestartsItsFade) {
  ParticleSystemExtension system;
  ASSERT_TRUE(system.Init(2));
  system.SetExpiryFunction(keepFor);
  g_again = 1.0f;
  g_expiries = 0;
  system.Emit(0.5f);
  // The reference stays good through the test because the only particle cannot be moved to another
  // slot.
  Particle& p = system.Particles()[0];
  const std::uint32_t node = p.timeout;
  system.Step(0.5f);
  EXPECT_EQ(g_expiries, 1);
  ASSERT_EQ(system.LiveCount(), 1);
  EXPECT_EQ(p.state, 7) << "the function's changes are kept";
  EXPECT_EQ(p.timeout, node) << "but not to the system's own fields";
  EXPECT_EQ(p.birth, 0.5f) << "its fade starts again";
  EXPECT_EQ(p.inverseLifetime, 1.0f);
  // The expiry at 0.5 s asked for one more second, so 1.0 s brings no call and 1.5 s brings the
  // second.
  system.Step(0.5f);
  EXPECT_EQ(g_expiries, 1) << "scheduled a second later";
  system.Step(0.5f);
  EXPECT_EQ(g_expiries, 2);
  // The second expiry has already granted time up to 2.5 s. The new 0 counts only at the third,
  // which this last step reaches.
  g_again = 0.0f;
  system.Step(1.0f);
  EXPECT_EQ(system.LiveCount(), 0);
}

TEST_F(ParticleTest, ALongStepExaminesEveryBucket) {
  ParticleSystemExtension system;
  ASSERT_TRUE(system.Init(8));
  // Expiries in buckets 100 and 200: a 5-second step from 0 reaches bucket
  // 300 mod 256 = 44 only by counting, so it must look at all of them.
  system.Emit(100.5f / 60.0f);
  system.Emit(200.5f / 60.0f);
  // Due at tick 600, bucket 88, which the long step also examines. It must survive, so a
  // particle's time has to be compared and not just its bucket.
  system.Emit(10.0f);
  system.Step(5.0f);
  EXPECT_EQ(system.LiveCount(), 1);
}

TEST_F(ParticleTest, TheLiveListKeepsTheNewestFirstAndSurvivesDeaths) {
  ParticleSystemExtension system(1);
  ASSERT_TRUE(system.Init(4));
  system.Emit(3.0f);  // a
  system.Emit(1.0f);  // b
  system.Emit(3.0f);  // c
  Particle* ps = system.Particles();
  // u serves as a tag that moves with the particle, since a slot number no longer tells which one
  // it was after a death.
  ps[0].u = 1;
  ps[1].u = 2;
  ps[2].u = 3;
  system.Step(1.5f);  // b dies; c moves into its slot
  ASSERT_EQ(system.LiveCount(), 2);
  std::vector<float> order;
  for (Particle* p = system.LiveList(); p; p = p->next) {
    order.push_back(p->u);
    // When c is moved, its neighbours' links must be turned to the new slot in both directions; a
    // stale back link would show here.
    if (p->next) {
      EXPECT_EQ(p->next->previous, p);
    }
  }
  EXPECT_EQ(order, (std::vector<float>{3, 1}));
  EXPECT_EQ(system.LiveList(), &ps[1]) << "c now lives in b's slot";
}

TEST_F(ParticleTest, QuadsAreDrawnInBatchesOf2730) {
  ParticleSystemExtension system;
  ASSERT_TRUE(system.Init(3000));
  for (int i = 0; i < 2731; ++i) {
    // Emit's result is used as an index unchecked, which holds because 2731 particles fit the pool
    // of 3000; a full pool would give -1.
    Particle& p = system.Particles()[system.Emit(5.0f)];
    p.position[2] = -10;
    p.startSize = p.endSize = 2;
    p.startColour = p.endColour = 0xFF00FF00u;
  }
  system.Draw();
  EXPECT_EQ(only(rec->take(), {"DrawIndexed"}), std::vector<std::string>{}) << "no active viewport: nothing";
  viewport->Begin();
  system.Draw();
  viewport->End();
  const std::vector<std::string> log = rec->take();
  // One quad more than a batch holds: 2730 quads are 10920 vertices and 5460 triangles, and the
  // one left over is 4 and 2.
  EXPECT_EQ(only(log, {"DrawIndexed"}),
            (std::vector<std::string>{"DrawIndexedPrimitive 4 0 10920 0 5460", "DrawIndexedPrimitive 4 0 4 0 2"}));
  EXPECT_GE(indexOf(log, "SetVertexShader 0x142"), 0);
  EXPECT_EQ(rec->renderState(gfx::RS_ZFUNC), gfx::CMP_ALWAYS);
  EXPECT_EQ(rec->renderState(gfx::RS_DESTBLEND), gfx::BLEND_ONE) << "added";
  EXPECT_EQ(rec->stageState(0, gfx::TSS_COLOROP), gfx::TOP_MODULATE);
}

// The vertices of one particle after a seeded run.
std::vector<std::uint8_t> seededRun(bool listMode) {
  // The caller must have a viewport begun, or Draw would leave no vertices to compare.
  ParticleSystemExtension system(listMode ? 1 : 0);
  EXPECT_TRUE(system.Init(64));
  system.SetUpdateFunction([](Particle* in, Particle*, std::int32_t n, ParticleSystemExtension* s) {
    for (std::int32_t i = 0; i < n; ++i) {
      for (int k = 0; k < 3; ++k) in[i].position[k] += in[i].velocity[k] * s->StepLength();
      in[i].angle += in[i].spin * s->StepLength();
    }
  });
  // The fixed seed repeats the numbers within one build. A distribution's results may differ
  // between standard libraries, so two runs are compared with each other and not with stored
  // bytes.
  std::mt19937 random(7);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  for (int frame = 0; frame < 90; ++frame) {
    for (int k = 0; k < 2; ++k) {
      // Lifetimes run from 0.5 to 2.5 s. Two are emitted in each of 90 frames, so the pool of 64
      // can fill; a refused particle draws no further numbers, alike in both runs.
      const std::int32_t i = system.Emit(0.5f + (unit(random) + 1.0f));
      if (i < 0) continue;
      Particle& p = system.Particles()[i];
      for (float& v : p.position) v = unit(random);
      p.position[2] -= 20.0f;
      for (float& v : p.velocity) v = unit(random) * 3.0f;
      p.spin = unit(random) * 400.0f;
      p.startSize = 1.0f;
      p.endSize = 3.0f;
      p.startColour = 0xFFFF8000u;
      p.endColour = 0x000080FFu;
      p.extent = 0.25f;
    }
    system.Step(1.0f / 30.0f);
  }
  system.Draw();
  const auto* v = static_cast<const std::uint8_t*>(system.Vertices());
  // Four vertices of 24 bytes for each live particle, copied out because the system and its
  // vertices end with this function.
  return std::vector<std::uint8_t>(v, v + 24 * 4 * static_cast<std::size_t>(system.LiveCount()));
}

TEST_F(ParticleTest, ASeededRunGivesTheSameVerticesTwice) {
  viewport->Begin();
  for (bool listMode : {false, true}) {
    const std::vector<std::uint8_t> first = seededRun(listMode), second = seededRun(listMode);
    // More than ten particles must be left, so the comparison is not one of two empty runs.
    EXPECT_GT(first.size(), 24u * 4 * 10);
    EXPECT_EQ(first, second);
  }
  viewport->End();
}

TEST_F(ParticleTest, AParticleFadesAndTurnsAsItAges) {
  ParticleSystemExtension system;
  ASSERT_TRUE(system.Init(1));
  Particle& p = system.Particles()[system.Emit(2.0f)];
  p.position[2] = -10;
  p.startSize = 2;
  p.endSize = 6;
  p.startColour = 0xFF000000u;
  p.endColour = 0x01FF0000u;
  // A turn is 256 units: the three whole turns drop out and 64 is left.
  p.angle = 64.0f + 256.0f * 3;  // a quarter turn
  p.u = 0.5f;
  p.extent = 0.25f;
  system.Step(1.0f);  // half its life
  viewport->Begin();
  system.Draw();
  viewport->End();
  // Each vertex is six words: position, colour, then the two texture coordinates.
  float q[4][6];
  std::memcpy(q, system.Vertices(), sizeof q);
  std::uint32_t colour;
  std::memcpy(&colour, &q[0][3], 4);
  // Alpha is halfway from 255 to 1, which is 128; red is halfway from 0 to 255, 127.5, rounded up
  // to 128.
  EXPECT_EQ(colour, 0x80800000u) << "each channel halfway, rounded";
  // Half size 2: at a quarter turn hs = 2 and hc = 0.
  EXPECT_NEAR(q[0][0], -2.0f, 1e-5f);
  EXPECT_NEAR(q[0][1], 0.0f, 1e-5f);
  EXPECT_NEAR(q[3][0], 2.0f, 1e-5f);
  EXPECT_EQ(q[0][2], -10.0f) << "in view space";
  // The last corner has the extent added to both coordinates: 0.5 + 0.25 across and 0 + 0.25 down.
  EXPECT_EQ(q[3][4], 0.75f);
  EXPECT_EQ(q[3][5], 0.25f);
}

}  // namespace
}  // namespace gfxtest
