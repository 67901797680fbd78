// The sketch pad: the marks' curves on worked cases, marks placed through a
// camera looking straight down on the pitch, the pen stroke's pieces and
// dashes, the run line's head, and every fixed store (strokes, curve pool,
// strips, points) refusing what does not fit.
#include "scene/effects/sketchpad.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/exit.h"
#include "platform/memory.h"
#include "scene/core/sgr.h"

namespace {

using SGSM::SketchPoint;
using SGSM::SketchRequest;

constexpr float kHeight = 4000.0f;  // the camera's height over the pitch

// A camera straight above the pitch centre at the height: pitch x to the
// right of the screen, pitch z down it.
void lookDown(float height) {
  const float view[16] = {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, -height, 1};
  SGR_setViewMatrix(view);
  SGR_setPerspective(60.0f, 20.0f, 20000.0f);
}

// Where a mark's pitch point lands under lookDown (at height 50).
SketchPoint screenOf(float x, float z, float height = kHeight) {
  const float depth = height - 50.0f;
  const float half = std::tan(30.0f * 3.14159265f / 180.0f);
  return {x / (depth * half), -z * SGR_getAspect() / (depth * half)};
}

SketchRequest request(int kind, float x1, float z1, float x2 = 0, float z2 = 0, int duration = 60) {
  SketchRequest r;
  r.kind = kind;
  r.x1 = x1;
  r.z1 = z1;
  r.x2 = x2;
  r.z2 = z2;
  r.duration = static_cast<std::uint16_t>(duration);
  return r;
}

class SketchPadTest : public testing::Test {
 protected:
  void SetUp() override {
    ownHeap_ = MEM_initDefault() != 0;
    lookDown(kHeight);
    SKETCHPAD_create();
    ASSERT_NE(SKETCHPAD_get(), nullptr);
  }
  void TearDown() override {
    SKETCHPAD_destroy();
    EXPECT_EQ(SKETCHPAD_get(), nullptr);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    SGR_setViewMatrix(identity);
    SGR_setPerspective(22.5f, 20.0f, 17500.0f);
    if (ownHeap_) {
      EXPECT_TRUE(MEM_checkHeap(0));
      MEM_teardown();
      EXIT_removeHandler(MEM_teardown);
    }
  }
  SGSM::SketchPad& pad() { return *SKETCHPAD_get(); }
  SGSM::SketchStroke& stroke(int i) { return pad().strokes[i]; }
  bool ownHeap_ = false;
};

void expectNear(SketchPoint actual, SketchPoint expected, const char* what) {
  EXPECT_NEAR(actual.x, expected.x, 1e-4f) << what;
  EXPECT_NEAR(actual.y, expected.y, 1e-4f) << what;
}

TEST_F(SketchPadTest, AnArrowRunsAlongItsShaftThenDrawsItsHeadInThreeStrokes) {
  // A straight arrow along x: the control point backs off 0.4 x 0.126 from the
  // end, the end backs off 0.4 x 0.126 + 0.028 towards it, the start moves in 0.033.
  const SGSM::SketchArrow arrow({-0.5f, 0}, {0.5f, 0}, {0, 0}, 0.126f);
  SGSM::SketchStroke& s = stroke(0);
  const struct {
    float t;
    SketchPoint point;
    float widthScale;
    const char* what;
  } cases[] = {
      {0.0f, {-0.467f, 0}, 1.0f, "shaft start"},
      {0.25f, {-0.03655f, 0}, 1.69f, "shaft middle, the pen widening"},
      {0.5f, {0.4216f, 0}, 0.978f, "head tip"},
      {2.0f / 3.0f, {0.41656f, -0.0252f}, 0.978f, "first barb"},
      {5.0f / 6.0f, {0.4720f, 0}, 0.978f, "point"},
      {1.0f, {0.41656f, 0.0252f}, 2.081f, "second barb"},
      {1.5f, {0, 0}, 2.081f, "past the end"},
  };
  for (const auto& c : cases) {
    s.setWidthScale(-1);
    s.setSpeed(3);
    const SketchPoint p = arrow.evaluate(s, c.t);
    expectNear(p, c.point, c.what);
    if (c.t <= 1.0f) {
      EXPECT_NEAR(s.widthScale(), c.widthScale, 1e-4f) << c.what;
    }
    EXPECT_EQ(s.speed(), 1.0f) << c.what;
  }
}

TEST_F(SketchPadTest, ARingIsATiltedLoopThatClosesInwards) {
  const SGSM::SketchRing ring({0.2f, -0.1f}, 0.07f);
  SGSM::SketchStroke& s = stroke(0);
  expectNear(ring.evaluate(s, 0), {0.2f - 0.0031363f, -0.1f + 0.0836209f}, "start");
  EXPECT_NEAR(s.widthScale(), 1.754187f, 1e-4f);
  expectNear(ring.evaluate(s, 1), {0.2f + 0.0317298f, -0.1f + 0.0683635f}, "end");
  EXPECT_NEAR(s.widthScale(), 1.141f, 1e-4f);
  // A little over a turn: the end lies inside the start's radius.
  EXPECT_LT(std::hypot(0.0317298f, 0.0683635f), std::hypot(0.0031363f, 0.0836209f));
}

TEST_F(SketchPadTest, AHeadIsTwoStrokesMeetingAtItsPoint) {
  const SGSM::SketchArrowHead head({0.1f, 0.2f}, {0, 2});  // pointing up the screen
  SGSM::SketchStroke& s = stroke(0);
  // Local (a, b) is 0.126 (a up + b left).
  expectNear(head.evaluate(s, 0), {0.1f + 0.0252f, 0.2f - 0.043344f}, "first stroke's start");
  expectNear(head.evaluate(s, 0.5f), {0.1f, 0.2f}, "the point");
  expectNear(head.evaluate(s, 1), {0.1f - 0.0252f, 0.2f - 0.043344f}, "second stroke's end");
}

TEST_F(SketchPadTest, MarksArePlacedThroughTheCameraOrRefused) {
  // A ring takes the projected point as its centre.
  ASSERT_TRUE(SKETCHPAD_addSketch(request(1, 800, -400)));
  const SGSM::SketchRing expected(screenOf(800, -400), 0.07f);
  SGSM::SketchStroke scratch(pad().renderer);
  for (float t : {0.0f, 0.3f, 1.0f}) expectNear(stroke(0).evaluate(t), expected.evaluate(scratch, t), "ring");
  EXPECT_EQ(stroke(0).segments(), 64);
  EXPECT_EQ(stroke(0).colour()[1], 1.0f);

  const struct {
    SketchRequest r;
    float height;
    bool added;
    const char* what;
  } cases[] = {
      {request(0, -1000, 0, 1000, 0), kHeight, true, "blue arrow"},
      {request(2, -1000, 0, 1000, 0), kHeight, true, "orange arrow"},
      {request(0, 0, 0, 100, 0), kHeight, false, "blue arrow shorter than 0.123 on screen"},
      {request(2, 0, 0, 0, 100), kHeight, false, "orange arrow shorter than 0.123 on screen"},
      {request(3, 0, 0, 5, 0), kHeight, true, "a run line of any length"},
      {request(1, 0, 0), 30.0f, false, "ring above the camera"},
      {request(3, 0, 0, 100, 0), 50.5f, false, "line nearer than 1 to the eye"},
      {request(0, -1000, 0, 1000, 0), 30.0f, false, "arrow above the camera"},
      {request(5, 0, 0), kHeight, false, "kind 5"},
      {request(-1, 0, 0), kHeight, false, "kind -1"},
  };
  for (const auto& c : cases) {
    SKETCHPAD_clear();
    lookDown(c.height);
    EXPECT_EQ(SKETCHPAD_addSketch(c.r), c.added) << c.what;
    EXPECT_EQ(pad().used, c.added ? 1 : 0) << c.what;
    EXPECT_EQ(pad().pool->used() > 0, c.added) << c.what;
  }
}

TEST_F(SketchPadTest, ACurledArrowBowsAsideAndALoftedOneRisesOverItsMiddle) {
  // Curled: the control point a sixth of the pass aside (to +x for a pass
  // along +z); lofted: over the middle, which the camera above sees on the line.
  SketchRequest curled = request(0, 0, -1500, 0, 1500), lofted = curled;
  lofted.variant = 2;
  ASSERT_TRUE(SKETCHPAD_addSketch(curled));
  ASSERT_TRUE(SKETCHPAD_addSketch(lofted));
  const SketchPoint c = stroke(0).evaluate(0.25f), l = stroke(1).evaluate(0.25f);
  EXPECT_GT(c.x, 0.05f);
  EXPECT_NEAR(l.x, 0.0f, 1e-5f);
  EXPECT_EQ(stroke(0).colour()[3], 245.0f / 255);
}

TEST_F(SketchPadTest, AStrokeDrawsItsStepsOverItsDuration) {
  ASSERT_TRUE(SKETCHPAD_addSketch(request(0, -1000, 0, 1000, 0, 60)));  // 40 segments in one second
  SGSM::SketchStroke& s = stroke(0);
  SKETCHPAD_update(0);  // the strips only
  EXPECT_EQ(s.drawn(), 1);
  ASSERT_NE(s.body(), nullptr);
  EXPECT_EQ(s.body()->capacity, 82);
  EXPECT_EQ(s.body()->count, 0);
  SKETCHPAD_update(15);  // a quarter: steps up to 10
  EXPECT_EQ(s.drawn(), 11);
  EXPECT_EQ(s.body()->count, 2 + 2 * 10);
  EXPECT_EQ(s.startCap()->count, 16);
  // The end cap follows the pen: its middle is the pen's current point.
  const SGSM::SketchRenderer& r = *pad().renderer;
  const SketchPoint pen = s.evaluate(10.0f / 40.0f);
  const SketchPoint capFirst = r.point(s.endCap()->first), capLast = r.point(s.endCap()->first + 15);
  expectNear({(capFirst.x + capLast.x) / 2, (capFirst.y + capLast.y) / 2}, pen, "end cap centre");
  SKETCHPAD_update(60);  // several steps at once, to the end
  EXPECT_TRUE(s.finished());
  EXPECT_EQ(s.body()->count, 82);
  SKETCHPAD_update(60);  // a finished stroke stays as it is
  EXPECT_EQ(s.body()->count, 82);
  EXPECT_EQ(r.stripCount(), 3);
}

TEST_F(SketchPadTest, ADurationOfZeroDrawsTheWholeCurveAtTheFirstStep) {
  ASSERT_TRUE(SKETCHPAD_addSketch(request(1, 0, 0, 0, 0, 0)));
  SKETCHPAD_update(0);
  EXPECT_EQ(stroke(0).drawn(), 1);  // no time passed
  SKETCHPAD_update(1);
  EXPECT_TRUE(stroke(0).finished());
  EXPECT_EQ(stroke(0).body()->count, 130);
  for (int i = 0; i < 130; ++i) {
    const SketchPoint p = pad().renderer->point(stroke(0).body()->first + i);
    ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y)) << i;
  }
}

TEST_F(SketchPadTest, ARunLineIsDashedAndGetsItsHeadWhenDrawn) {
  // 0.05 of screen: 4 segments of period 4 (the first 3 drawn, a gap, ...).
  const float length = 0.05f + 0.033f;
  const SketchPoint end = screenOf(1000, 0);
  const float x0 = 1000 - length / end.x * 1000;
  ASSERT_TRUE(SKETCHPAD_addSketch(request(3, x0, 0, 1000, 0, 60)));
  SGSM::SketchStroke& s = stroke(0);
  EXPECT_EQ(s.segments(), 4);
  SKETCHPAD_update(60);
  ASSERT_TRUE(s.finished());
  // Steps 1 to 4, with a reversed repeat after steps 3 and 4; capacity 10 + 6.
  EXPECT_EQ(s.body()->capacity, 16);
  ASSERT_EQ(s.body()->count, 2 + 8 + 4);
  const SGSM::SketchRenderer& r = *pad().renderer;
  const int f = s.body()->first;
  // After step 3 (points 6, 7): 7 and 6 again, then step 4 in swapped order.
  expectNear(r.point(f + 8), r.point(f + 7), "repeat");
  expectNear(r.point(f + 9), r.point(f + 6), "repeat");
  EXPECT_GT(r.point(f + 10).y, r.point(f + 11).y);  // swapped: the left edge first
  // The head was added and advanced in the same pass, pointing along the line.
  ASSERT_EQ(pad().used, 2);
  EXPECT_GT(stroke(1).drawn(), 1);
  expectNear(stroke(1).evaluate(0.5f), {end.x, end.y}, "head on the line's end");
  EXPECT_LT(stroke(1).evaluate(0).x, end.x);

  // Shorter than 1/80 of the screen: no segments, finished at once, head added.
  SKETCHPAD_clear();
  ASSERT_TRUE(SKETCHPAD_addSketch(request(3, 1000 - 0.04f / end.x * 1000, 0, 1000, 0, 60)));
  EXPECT_EQ(stroke(0).segments(), 0);
  SKETCHPAD_update(1);
  EXPECT_TRUE(stroke(0).finished());
  EXPECT_EQ(pad().used, 2);
}

TEST_F(SketchPadTest, TheThirtyThirdStrokeIsRefusedWithoutTakingPoolMemory) {
  for (int i = 0; i < 32; ++i) ASSERT_TRUE(SKETCHPAD_addSketch(request(1, 0, 0))) << i;
  const std::size_t pool = pad().pool->used();
  for (int kind = 0; kind <= 4; ++kind)
    EXPECT_FALSE(SKETCHPAD_addSketch(request(kind, -1000, 0, 1000, 0))) << kind;
  EXPECT_EQ(pad().used, 32);
  EXPECT_EQ(pad().pool->used(), pool);
  SKETCHPAD_clear();
  EXPECT_EQ(pad().used, 0);
  EXPECT_EQ(pad().pool->used(), 0u);
  EXPECT_TRUE(SKETCHPAD_addSketch(request(1, 0, 0)));
}

TEST_F(SketchPadTest, AFullCurvePoolRefusesTheMarkAndKeepsItsStroke) {
  int added = 0;
  while (added < 32 && SKETCHPAD_addSketch(request(0, -1000, 0, 1000, 0))) ++added;
  ASSERT_LT(added, 32) << "32 arrows outgrow the pool";
  EXPECT_EQ(pad().used, added);
  EXPECT_LE(pad().pool->used(), SGSM::SketchPool::kBytes);
  // The refused arrow took no stroke: a smaller curve that fits still goes in.
  EXPECT_TRUE(SKETCHPAD_addSketch(request(1, 0, 0)));
  EXPECT_EQ(pad().used, added + 1);
}

TEST_F(SketchPadTest, FullStripsAndPointStoreLeaveLaterStrokesUndrawn) {
  // A ring takes 130 + 16 + 16 points: the store holds 15 and the 16th's body only.
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(SKETCHPAD_addSketch(request(1, 0, 0)));
  SKETCHPAD_update(60);
  const SGSM::SketchRenderer& r = *pad().renderer;
  EXPECT_EQ(r.pointsUsed(), 2560);
  EXPECT_EQ(r.stripCount(), 46);
  for (int i = 0; i < 15; ++i) EXPECT_TRUE(stroke(i).finished()) << i;
  for (int i = 15; i < 20; ++i) {
    EXPECT_EQ(stroke(i).drawn(), 1) << i;
    EXPECT_TRUE(stroke(i).endCap() == nullptr) << i;
  }
  // Short strokes fill the 48 strips: three each, so 16 strokes draw.
  SKETCHPAD_clear();
  for (int i = 0; i < 17; ++i) ASSERT_TRUE(SKETCHPAD_addSketch(request(4, 0, 0, 1, 0)));
  SKETCHPAD_update(60);
  EXPECT_EQ(r.stripCount(), 48);
  EXPECT_TRUE(stroke(15).finished());
  EXPECT_EQ(stroke(16).body(), nullptr);
  EXPECT_EQ(stroke(16).drawn(), 1);
}

}  // namespace
