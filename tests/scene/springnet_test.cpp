// The goal net: its model, the spring net's rest state, contacts, the solver
// and the module's contact listener, tick stepping and replay record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "match/ball.h"
#include "match/matchevent.h"
#include "match/pitch.h"
#include "match/records.h"
#include "platform/config.h"
#include "scene/core/scene_services.h"
#include "scene/core/scenevars.h"
#include "scene/modules/rmnet.h"
#include "scene/modules/springnet.h"

namespace {

Springnet makeNet() {
  const NetModel& m = NET_model();
  const float stiffness[2] = {200.0f, 100.0f}, rest[2] = {-2.0f, 0.8f};
  Springnet net;
  EXPECT_TRUE(net.create(m.positions.data(), m.inverseMass.data(), static_cast<int>(m.positions.size()),
                         m.springs.data(), static_cast<int>(m.springs.size()), stiffness, rest, 2, 3.0f, 1.0f));
  return net;
}

TEST(NetModel, VerticesPinsSpringsAndMesh) {
  const NetModel& m = NET_model();
  ASSERT_EQ(m.positions.size(), 149u);
  int pinned = 0;
  for (float w : m.inverseMass) pinned += w == 0.0f;
  EXPECT_EQ(pinned, 42);
  ASSERT_EQ(m.springs.size(), 236u);
  int ropes = 0;
  for (const NetSpringDef& s : m.springs) {
    ropes += s.type == 0;
    EXPECT_FALSE(m.inverseMass[s.a] == 0.0f && m.inverseMass[s.b] == 0.0f);
  }
  EXPECT_EQ(ropes, 28);
  EXPECT_EQ(m.corners.size(), 768u);
  // The ground row starts at the back left corner; the roof follows the 21 ground vertices.
  EXPECT_EQ(m.positions[0].x, -192.0f);
  EXPECT_EQ(m.positions[0].z, -128.0f);
  EXPECT_EQ(m.positions[21].y, 128.0f);
  for (const NetModel::Corner& c : m.corners) {
    EXPECT_GE(c.u, -2.5f);
    EXPECT_LE(c.v, 3.5f);
  }
}

// A struck net: the nearest free vertices move by the clamped velocity's
// share, pinned ones never move, and the net settles back near rest.
TEST(Springnet, ContactMovesTheStruckVerticesAndPinnedOnesStay) {
  Springnet net = makeNet();
  for (float h : {2.0f, 1.0f, 1.0f, 0.5f, 0.25f, 0.25f}) net.step(h);
  const std::vector<NetVec3> rest = net.positions();
  net.reset(rest);
  const float at[3] = {0.0f, 64.0f, -128.0f}, v[3] = {0.0f, 0.0f, -50.0f};
  net.applyContact(at, v);
  int moved = 0;
  float largest = 0.0f;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const float d = std::fabs(net.positions()[i].z - rest[i].z);
    moved += d > 0.0f;
    largest = std::max(largest, d);
  }
  EXPECT_EQ(moved, 6);
  EXPECT_FLOAT_EQ(largest, 50.0f);  // the nearest by the whole velocity, the sixth by a sixth
  const NetModel& m = NET_model();
  for (int k = 0; k < 60; ++k) net.step(1.0f / 60.0f);
  for (std::size_t i = 0; i < rest.size(); ++i)
    if (m.inverseMass[i] == 0.0f) {
      EXPECT_EQ(net.positions()[i].x, rest[i].x);
      EXPECT_EQ(net.positions()[i].y, rest[i].y);
      EXPECT_EQ(net.positions()[i].z, rest[i].z);
    }
  for (int k = 0; k < 20; ++k) net.step(0.5f);
  float drift = 0.0f;
  for (std::size_t i = 0; i < rest.size(); ++i) drift = std::max(drift, std::fabs(net.positions()[i].z - rest[i].z));
  EXPECT_LT(drift, 5.0f);
}

// The solver on a system whose answer is known, and its guards.
TEST(Springnet, ConjugateGradientsConvergeAndStopOnADegenerateSystem) {
  Springnet net = makeNet();
  std::vector<Springnet::Block> a(net.pairs().size());
  for (std::size_t p = 0; p < a.size(); ++p)
    if (net.pairs()[p].first == net.pairs()[p].second) a[p] = {{2.0f, 2.0f, 2.0f, 0, 0, 0}};
  net.setSystem(a);
  std::vector<NetVec3> b(149, NetVec3{2.0f, 4.0f, 8.0f}), dv;
  net.solve(b, &dv);
  EXPECT_NEAR(dv[17].x, 1.0f, 1e-4f);
  EXPECT_NEAR(dv[17].z, 4.0f, 1e-4f);
  EXPECT_EQ(net.lastIterations(), 1);
  // A zero system: d·q is 0 at once, the iteration ends with dv 0.
  net.setSystem(std::vector<Springnet::Block>(net.pairs().size()));
  net.solve(b, &dv);
  EXPECT_EQ(dv[0].x, 0.0f);
  EXPECT_EQ(net.lastIterations(), 0);
  // A zero right-hand side is converged already.
  net.setSystem(a);
  net.solve(std::vector<NetVec3>(149, NetVec3{0, 0, 0}), &dv);
  EXPECT_EQ(net.lastIterations(), 0);
}

TEST(Springnet, ANonFiniteStepPutsTheNetBackAtRest) {
  Springnet net = makeNet();
  const std::vector<NetVec3> rest = net.positions();
  const float at[3] = {0.0f, 64.0f, -128.0f}, v[3] = {INFINITY, 0.0f, 0.0f};
  net.applyContact(at, v);
  EXPECT_EQ(net.step(0.1f), 0.0f);
  for (std::size_t i = 0; i < rest.size(); ++i) EXPECT_EQ(net.positions()[i].x, rest[i].x);
}

class NetModule : public ::testing::Test {
 protected:
  void SetUp() override {
    CONFIG_create();
    CONFIG_setInt("RMCONFIG_DATA/DISABLE_NET_PHYSICS", 0);
    g_pitch.halfLength = 2760.0f;
    g_clock.frameCounter = 100;
    RMNET_matchStart();
  }
  void TearDown() override {
    RMNET_matchEnd();
    CONFIG_remove("RMCONFIG_DATA/DISABLE_NET_PHYSICS");
  }
  static void hit(float x, float y, float z, float vx, float vy, float vz) {
    g_ball.velocity[0] = vx;
    g_ball.velocity[1] = vy;
    g_ball.velocity[2] = vz;
    const NetStopEvent e{{x, y, z}, 1};
    RMNET_onBallHitsNet(63, &e);
  }
};

TEST_F(NetModule, ContactsAreTurnedIntoTheNetsFrameClampedAndRecorded) {
  ASSERT_NE(RMNET_net(), nullptr);
  hit(10.0f, 50.0f, 2760.0f + 10.0f, 5.0f, 0.0f, 80.0f);
  NetContact c = RMNET_contact();
  EXPECT_FLOAT_EQ(c.position[2], -10.0f);
  EXPECT_FLOAT_EQ(c.position[0], 10.0f);
  EXPECT_FLOAT_EQ(c.velocity[2], -50.0f);  // sign changed and clamped
  EXPECT_EQ(c.tick, 100);
  hit(10.0f, 50.0f, -2760.0f - 10.0f, 5.0f, 0.0f, -20.0f);
  c = RMNET_contact();
  EXPECT_FLOAT_EQ(c.position[2], -10.0f);
  EXPECT_FLOAT_EQ(c.position[0], -10.0f);
  EXPECT_FLOAT_EQ(c.velocity[0], -5.0f);
  EXPECT_FLOAT_EQ(c.velocity[2], -20.0f);
  std::uint32_t words[7];
  RMNET_copyState(words);
  EXPECT_EQ(std::memcmp(words, &c, sizeof words), 0);
  // Active for five seconds, restarted by a second contact, stepped a tick at a time.
  EXPECT_FLOAT_EQ(RMNET_activeTime(), 5.0f);
  RMNET_tick(101);
  RMNET_tick(101);  // no new tick still steps by 1/60 s
  EXPECT_NEAR(RMNET_activeTime(), 5.0f - 2.0f / 60.0f, 1e-5f);
  hit(0.0f, 60.0f, 2800.0f, 0.0f, 0.0f, 10.0f);
  EXPECT_FLOAT_EQ(RMNET_activeTime(), 5.0f);
  // The static nets are off while the spring net moves and back once its
  // time is up, by the ticks alone (a headless run draws nothing).
  EXPECT_EQ(g_sceneVars.net[0].bEnable, 0);
  EXPECT_EQ(g_sceneVars.net[1].bEnable, 0);
  for (std::int32_t t = 102; t <= 420 && RMNET_activeTime() > 0.0f; ++t) RMNET_tick(t);
  EXPECT_LE(RMNET_activeTime(), 0.0f);
  EXPECT_EQ(g_sceneVars.net[0].bEnable, 1);
  EXPECT_EQ(g_sceneVars.net[1].bEnable, 1);
}

TEST_F(NetModule, AfterTheMatchOrWhenDisabledAContactIsIgnored) {
  RMNET_matchEnd();
  hit(0.0f, 60.0f, 2800.0f, 0.0f, 0.0f, 10.0f);
  EXPECT_EQ(RMNET_net(), nullptr);
  EXPECT_EQ(RMNET_activeTime(), 0.0f);
  CONFIG_setInt("RMCONFIG_DATA/DISABLE_NET_PHYSICS", 1);
  RMNET_matchStart();
  EXPECT_TRUE(RMNET_disabled());
  hit(0.0f, 60.0f, 2800.0f, 0.0f, 0.0f, 10.0f);
  EXPECT_EQ(RMNET_activeTime(), 0.0f);
}

// The replay branch of the frame step (before drawing, in every run): the
// recorder hands the contact of the snapshot being shown (the one before the
// contact while the replay is still before it) and the replay's clock. Going
// back puts the net at rest; the replay reaching the contact pushes it again;
// a jump back before the contact puts it at rest again. Drawing moves nothing
// and switches nothing.
NetContact g_shown{};
std::int32_t g_replayTick = 0;
const std::uint32_t* shownContact() { return reinterpret_cast<const std::uint32_t*>(&g_shown); }
void replayClock(std::int32_t* tick, std::int32_t* fraction) {
  *tick = g_replayTick;
  *fraction = 0;
}

float largestDisplacement(const std::vector<NetVec3>& rest) {
  float largest = 0.0f;
  const std::vector<NetVec3>& x = RMNET_net()->positions();
  for (std::size_t i = 0; i < rest.size(); ++i)
    largest = std::max({largest, std::fabs(x[i].x - rest[i].x), std::fabs(x[i].y - rest[i].y),
                        std::fabs(x[i].z - rest[i].z)});
  return largest;
}

TEST_F(NetModule, AReplayPutsTheNetAtRestAndPushesItAgainAtTheRecordedContact) {
  ASSERT_NE(RMNET_net(), nullptr);
  const std::vector<NetVec3> rest = RMNET_net()->positions();
  g_clock.frameCounter = 200;
  hit(0.0f, 60.0f, 2760.0f + 100.0f, 0.0f, 0.0f, 40.0f);
  const NetContact live = RMNET_contact();
  for (std::int32_t t = 201; t <= 230; ++t) RMNET_tick(t);
  ASSERT_GT(largestDisplacement(rest), 1.0f);
  SceneServices services = SCENE_services();
  services.replayPlaying = [] { return true; };
  services.netState = shownContact;
  services.replayClock = replayClock;
  SCENE_setServices(&services);
  // The replay starts before the contact: the snapshot shows none yet.
  g_shown = NetContact{};
  g_replayTick = 150;
  RMNET_frame();
  EXPECT_LT(largestDisplacement(rest), 0.5f) << "back at rest";
  g_replayTick = 180;
  RMNET_frame();
  EXPECT_LT(largestDisplacement(rest), 0.5f);
  // The replay reaches the contact's tick: the recorded push, as in live play.
  g_shown = live;
  g_replayTick = 200;
  RMNET_frame();
  EXPECT_GT(largestDisplacement(rest), 1.0f) << "pushed again";
  const NetModel& m = NET_model();
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (m.inverseMass[i] == 0.0f) {
      EXPECT_EQ(RMNET_net()->positions()[i].z, rest[i].z) << i;
    }
  }
  // The static nets are off while the replay shows the spring net; drawing
  // (no scene here, so nothing reaches the screen) leaves the net as it is.
  EXPECT_EQ(g_sceneVars.net[0].bEnable, 0);
  EXPECT_EQ(g_sceneVars.net[1].bEnable, 0);
  const std::vector<NetVec3> moved = RMNET_net()->positions();
  g_replayTick = 230;
  RMNET_render(nullptr, nullptr);
  EXPECT_EQ(std::memcmp(RMNET_net()->positions().data(), moved.data(), moved.size() * sizeof(NetVec3)), 0);
  EXPECT_EQ(RMNET_activeTime(), 5.0f);
  // A jump back before the contact: at rest again.
  g_shown = NetContact{};
  g_replayTick = 160;
  RMNET_frame();
  EXPECT_LT(largestDisplacement(rest), 0.5f);
  // The replay runs on past the spring net's five seconds; back in live play
  // with the net at rest, the static nets come back.
  g_replayTick = 160 + 400;
  RMNET_frame();
  EXPECT_LE(RMNET_activeTime(), 0.0f);
  EXPECT_EQ(g_sceneVars.net[0].bEnable, 0);
  services.replayPlaying = [] { return false; };
  SCENE_setServices(&services);
  RMNET_frame();
  EXPECT_EQ(g_sceneVars.net[0].bEnable, 1);
  EXPECT_EQ(g_sceneVars.net[1].bEnable, 1);
  SCENE_setServices(nullptr);
}

}  // namespace
