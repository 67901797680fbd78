// Shared by the ball tests: a match set up as the game sets it up, with the
// asynchronous loader holding the archive index of the shipped data set, so
// that the stadium's collision file arrives through the loader before the
// first tick; helpers to launch the ball from a point and read its ring; and
// a recorder of the events the ball raises.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "match/ball.h"
#include "match/ballpredict.h"
#include "match/collision.h"
#include "match/pitch.h"
#include "match_fixture.h"
#include "platform/asyncfile.h"
#include "platform/asynchloader.h"

namespace matchtest {

// One event as a listener received it (the payload copied whole).
struct HeardEvent {
  int id;
  std::vector<std::uint8_t> payload;
  template <class T>
  T as() const {
    T t{};
    std::memcpy(&t, payload.data(), payload.size() < sizeof t ? payload.size() : sizeof t);
    return t;
  }
};

std::vector<HeardEvent>& heardEvents();
// Listens to the ball's events (27, 28, 50, 55, 59, 60, 62, 63, 64, 85, 98, 99).
void listenToBallEvents();
int countHeard(int id);

class BallTest : public MatchEnvironment {
 protected:
  void SetUp() override;
  void TearDown() override;

  // MATCH_init, the seed, MATCH_start and the first period, with the loader's
  // batch open and loaded before the first tick, as the game flow does.
  void startBallMatch(std::uint32_t seed = 7);
  // The ball placed on the point, then launched with the velocity (the side
  // and back spin, the frame budget).
  static void launchFrom(const float p[3], float vx, float vy, float vz, float sideSpin = 0.0f, float backSpin = 0.0f,
                         int frames = -1);
  // The sample of number f of the current flight (from the ring).
  static const PredictionSample& sample(int f) { return g_ball.ring[f % BALL_RING_SIZE]; }
  // The first sample number from `from` on whose flags have any of the bits; -1 none.
  static int firstWith(std::uint32_t bits, int from = 0);
  // One ball tick on its own (ticks this step 1).
  static void ballTick();

  bool loaderUp_ = false;
};

}  // namespace matchtest
