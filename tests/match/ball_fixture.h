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

// A launch from a point (the shipped pitch and stadium 0 around it).
struct BallLaunch {
  const char* name;
  float at[3];
  float v[3];
  float sideSpin;
  float backSpin;
};

// The golden rings: a ground pass, a lob with back spin, a curled shot, a ball
// off a board and one into each of the eight net faces (kGoldenLaunches[3 + f]
// into face f).
inline constexpr BallLaunch kGoldenLaunches[] = {
    {"ground-pass", {0, 0, 0}, {6, 0, 15}, 0, 0},
    {"lob", {0, 0, 0}, {0, 13, 8}, 0, 1},
    {"curled-shot", {600, 0, 1600}, {-14, 4, 22}, 0.03f, 0},
    {"off-a-board", {1750, 0, 10}, {11, 0, 0.5f}, 0, 0},
    {"net-1-roof-inside", {0, 0, 2600}, {0, 8, 10}, 0, 0},
    {"net-2-side-inside", {0, 0, 2700}, {-10, 2, 8}, 0, 0},
    {"net-3-side-inside", {0, 0, 2700}, {10, 2, 8}, 0, 0},
    {"net-4-back-inside", {0, 0, 2500}, {0, 3, 20}, 0, 0},
    {"net-5-roof-top", {0, 0, 2300}, {0, 9.5f, 8.5f}, 0, 0},
    {"net-6-side-outside", {-420, 0, 2820}, {6, 0, 0}, 0, 0},
    {"net-7-side-outside", {420, 0, 2820}, {-6, 0, 0}, 0, 0},
    {"net-8-behind", {0, 0, 3050}, {0, 1, -6}, 0, 0},
};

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
  static void launch(const BallLaunch& l, int frames = BALL_RING_SIZE) {
    launchFrom(l.at, l.v[0], l.v[1], l.v[2], l.sideSpin, l.backSpin, frames);
  }
  // The sample of number f of the current flight (from the ring).
  static const PredictionSample& sample(int f) { return g_ball.ring[f % BALL_RING_SIZE]; }
  // The first sample number from `from` on whose flags have any of the bits; -1 none.
  static int firstWith(std::uint32_t bits, int from = 0);
  // One ball tick on its own (ticks this step 1).
  static void ballTick();

  bool loaderUp_ = false;
};

}  // namespace matchtest
