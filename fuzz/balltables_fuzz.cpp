// Ball table files from untrusted bytes: anything but 13,920 bytes is refused;
// whatever table of that size is taken, the solvers read only inside it and a
// solved kick is a number or a zero velocity.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "match/ball.h"
#include "match/balltables.h"
#include "match/kicks.h"
#include "platform/config.h"
#include "platform/memory.h"
#include "platform/print.h"

// Setup runs once per process, so the tuning in g_ball carries over between inputs, while the
// tables are taken and forgotten per input. The size rule is tested both ways: refusing a file of
// exactly BALL_TABLE_BYTES aborts, and so does taking one of any other length.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = [] {
    MEM_initDefault();
    PRINT_init();
    PRINT_setChannel(PRINT_ALERT, false);
    CONFIG_create();
    // The shipped flight tuning.
    BALL_clear();
    g_ball.radius = BALL_RADIUS;
    g_ball.airResistanceXZ = g_ball.airResistanceY = 0.006f;
    g_ball.gravity = -0.2f;
    g_ball.rollingCoeff = 0.99f;
    g_ball.bounceCoeffXZ = 0.8f;
    g_ball.bounceDamping = 3.0f;
    g_ball.nlBounceDampingSpeed = 3.0f;
    g_ball.lBounceDamping = 0.3f;
    g_ball.maxVelocityXZ = 25.0f;
    g_ball.maxVelocityY = 15.0f;
    // Comes after the tuning fields are filled in, so that it works from them.
    BALL_updateDragConstants();
    return true;
  }();
  (void)ready;
  if (!BALL_takeTables(data, size, 0)) {
    if (size == BALL_TABLE_BYTES) std::abort();
    return 0;
  }
  if (size != BALL_TABLE_BYTES) std::abort();
  const float targets[][3] = {{300, 0, 900}, {-1200, 80, 2000}, {5, 0, 5}};
  const int ticks[] = {0, 1, 40, 479, 480, 700};
  for (const auto& t : targets)
    for (int n : ticks) {
      float v[3];
      const bool ok = BALL_solveVelocity(t, 0.03f, n, v);
      // v starts uninitialised, so this also requires a failed solve to write all three
      // components.
      if (!ok && (v[0] != 0.0f || v[1] != 0.0f || v[2] != 0.0f)) std::abort();
      if (ok && !(std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]))) std::abort();
      const float from[3] = {0, 0, 0};
      // The speed grows with the tick count: 0 gives 0.5, 40 gives 4.5 and 700 gives 70.5.
      const int frames = BALL_framesToCover(from, t, 0.5f + static_cast<float>(n) * 0.1f);
      if (frames < 1 || frames > BALL_TABLE_FRAMES - 1) std::abort();
    }
  for (int row : {-5, 0, 14, 300, 599, 600, 10000}) (void)BALL_lobRow(row);
  const float at[3] = {0, 0, 0}, target[3] = {300, 0, 800};
  BALL_place(at, false);
  // data[0] exists because the size check has passed; it spreads this argument from 60 to 825.
  BALL_kickByType(nullptr, target, 60 + static_cast<int>(data[0]) * 3, 0.2f, 0);
  // Back to the origin, so the pass doesn't start from the state the kick left.
  BALL_place(at, false);
  BALL_passToPoint(nullptr, target, 40, 0.0f, 0, true, true);
  BALL_forgetTables();
  return 0;
}
