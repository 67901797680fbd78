// The three-gain dampers: the first step from a known state, the short way
// round for angles, clamping and wrapping, the plain lean step, untuned dampers.
#include "anim/actor_damper.h"

#include <gtest/gtest.h>

namespace {

using Animation::Damper;

Damper tuned() {
  Damper d{};
  d.SetGains(0.1f, 0.05f, -0.05f);
  return d;
}

TEST(Damper, FirstAngleStepCombinesTheThreeTerms) {
  Damper d = tuned();
  // 0.1 x 0.1 + 0.02 x 0.05 + 0.1 x (-0.05)
  EXPECT_NEAR(d.AngleStep(0.0f, 0.1f, 1.0f), 0.006f, 1e-7f);
  EXPECT_NEAR(d.smoothedError, 0.02f, 1e-7f);
  EXPECT_NEAR(d.errorChange, 0.1f, 1e-7f);
  EXPECT_NEAR(d.previousError, 0.1f, 1e-7f);
  // The second step with the same error: no change, a larger running mean.
  float second = d.AngleStep(0.0f, 0.1f, 1.0f);
  EXPECT_NEAR(second, 0.1f * 0.1f + 0.036f * 0.05f, 1e-6f);
}

TEST(Damper, AnglesGoTheShortWayAndStepsAreClampedAndWrapped) {
  Damper a = tuned(), b = tuned();
  // 0.6 turns ahead is 0.4 turns behind.
  float step = a.AngleStep(0.0f, 0.6f, 1.0f);
  EXPECT_NEAR(step, b.AngleStep(0.0f, -0.4f, 1.0f), 1e-7f);
  EXPECT_LT(step, 0.0f);
  // Across the half-turn seam: from 0.45 to -0.45 is +0.1.
  Damper c = tuned(), d = tuned();
  EXPECT_NEAR(c.AngleStep(0.45f, -0.45f, 1.0f), d.AngleStep(0.0f, 0.1f, 1.0f), 1e-6f);
  // Big gains hit the clamp on either side.
  Damper e{};
  e.SetGains(2.0f, 0.0f, 0.0f);
  EXPECT_FLOAT_EQ(e.AngleStep(0.0f, 0.3f, 0.02f), 0.02f);
  EXPECT_FLOAT_EQ(e.AngleStep(0.0f, -0.3f, 0.02f), -0.02f);
}

TEST(Damper, LeanStepIsPlainAndUnclamped) {
  Damper d = tuned();
  float step = d.LinearStep(0.0f, 10.0f);
  EXPECT_NEAR(step, 2.0f * 0.05f + 10.0f * -0.05f + 10.0f * 0.1f, 1e-5f);
  EXPECT_GT(d.LinearStep(0.0f, 100.0f), 1.0f) << "no wrapping, no clamp";
}

TEST(Damper, UntunedDampersNeverStepAndClearingKeepsTheGains) {
  Damper none{};
  for (float target : {0.1f, -0.4f, 0.49f}) EXPECT_EQ(none.AngleStep(0.0f, target, 1.0f), 0.0f);
  EXPECT_EQ(none.LinearStep(0.0f, 50.0f), 0.0f);
  Damper d = tuned();
  d.AngleStep(0.0f, 0.2f, 1.0f);
  d.ClearState();
  EXPECT_EQ(d.smoothedError, 0.0f);
  EXPECT_EQ(d.previousError, 0.0f);
  EXPECT_FLOAT_EQ(d.gainError, 0.1f);
  EXPECT_NEAR(d.AngleStep(0.0f, 0.1f, 1.0f), 0.006f, 1e-7f) << "as good as new";
}

}  // namespace
