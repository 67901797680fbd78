/*
 * Runs a match with the loader's data in place and records the ball events it raises. Each
 * registered callback copies its payload into one static list, which the tests read back through
 * heardEvents and countHeard. SetUp brings the loader up, startBallMatch then needs it to open a
 * batch, and TearDown undoes both.
 */
#include "ball_fixture.h"

#include "match/matchevent.h"

namespace matchtest {

std::vector<HeardEvent>& heardEvents() {
  static std::vector<HeardEvent> events;
  return events;
}

namespace {

template <int Id, int Size>
void hear(int, const void* payload) {
  // The id comes from the template argument, and a null or zero-size payload leaves the vector
  // empty, so as<T>() then yields a zeroed T.
  HeardEvent e{Id, {}};
  if (payload && Size > 0) {
    const auto* p = static_cast<const std::uint8_t*>(payload);
    e.payload.assign(p, p + Size);
  }
  heardEvents().push_back(e);
}

template <int Id, class Payload>
void listen() {
  MATCHEVENT_register(Id, static_cast<int>(sizeof(Payload)), hear<Id, static_cast<int>(sizeof(Payload))>);
}

}  // namespace

void listenToBallEvents() {
  heardEvents().clear();
  listen<EVENT_BALL_TAKEN, BallPlayerEvent>();
  listen<EVENT_BALL_LET_GO, BallPlayerEvent>();
  listen<EVENT_BALL_LET_GO_RULES, BallPlayerEvent>();
  listen<EVENT_BALL_OUT, BallOutEvent>();
  listen<EVENT_POST_HIT, FrameHitEvent>();
  listen<EVENT_CROSSBAR_HIT, FrameHitEvent>();
  listen<EVENT_BALL_BOUNCE, BallBounceEvent>();
  listen<EVENT_NET_STOP, NetStopEvent>();
  // Registered directly because sizeof is at least 1 even for an empty struct, so listen cannot
  // express a size of 0.
  MATCHEVENT_register(EVENT_NET_CAUGHT, 0, hear<EVENT_NET_CAUGHT, 0>);
  listen<EVENT_POSSESSION_SIDE, PossessionSideEvent>();
  listen<EVENT_THROUGH_ON_GOAL, ThroughOnGoalEvent>();
  MATCHEVENT_register(EVENT_THROUGH_ON_GOAL_END, 0, hear<EVENT_THROUGH_ON_GOAL_END, 0>);
}

int countHeard(int id) {
  int n = 0;
  for (const HeardEvent& e : heardEvents()) n += e.id == id ? 1 : 0;
  return n;
}

void BallTest::SetUp() {
  MatchEnvironment::SetUp();
  heardEvents().clear();
  ASYNCFILE_init(ASYNCFILE_DEFAULT_REQUESTS, 0);
  ASSERT_TRUE(System::AsynchLoader::create(nullptr, 500));
  // Set before the index is loaded, so TearDown still destroys the loader if that assertion fails.
  loaderUp_ = true;
  ASSERT_TRUE(System::AsynchLoader::loadIndex("data/kova.fat", 300));
}

void BallTest::TearDown() {
  // The match goes down before the loader and file layer it was started on.
  if (matchUp_) MATCH_shutdown();
  matchUp_ = false;
  if (loaderUp_) System::AsynchLoader::destroy();
  loaderUp_ = false;
  ASYNCFILE_shutdown();
  heardEvents().clear();
  MatchEnvironment::TearDown();
}

void BallTest::startBallMatch(std::uint32_t seed) {
  ASSERT_TRUE(System::AsynchLoader::open(100));
  startMatch(seed);
  System::AsynchLoader::loadAll(nullptr);
  System::AsynchLoader::close();
  g_clock.ticksThisStep = 1;
}

void BallTest::launchFrom(const float p[3], float vx, float vy, float vz, float sideSpin, float backSpin, int frames) {
  BALL_place(p, false);
  BALL_launch(vx, vy, vz, sideSpin, backSpin, frames, BALL_NO_HEADING);
}

int BallTest::firstWith(std::uint32_t bits, int from) {
  // Stops after one ring's length, since sample() wraps and later numbers would reread the same
  // slots.
  for (int f = from; f < g_ball.simFrame && f < from + BALL_RING_SIZE; ++f)
    if ((sample(f).flags & bits) != 0) return f;
  return -1;
}

void BallTest::ballTick() {
  g_clock.ticksThisStep = 1;
  BALL_tick();
}

}  // namespace matchtest
