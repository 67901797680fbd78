// The plane-geometry classes: the tolerance and angles, intersections by the
// receiver's rules, containment, areas and centres, the stored forms and the
// start-up pools.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "scene/geom2d/geom2d.h"

namespace {

using namespace Geom2D;

// Angles throughout are counted in turns, not degrees or radians: 0.25 is a right angle and 1.0 a
// full circle.
TEST(Geom2D, ToleranceAndAngles) {
  // The two pairs bracket the tolerance. As floats 1.0001 lies about 0.00010002 from 1, so
  // narrowing an absolute tolerance to exactly 0.0001 would fail here, while 0.0002 must already
  // count as different.
  EXPECT_TRUE(equal(1.0f, 1.0001f));
  EXPECT_FALSE(equal(1.0f, 1.0002f));
  EXPECT_TRUE(isZero(-0.0001f));
  EXPECT_FLOAT_EQ(normaliseAngle(-0.25f), 0.75f);
  // One added turn would leave -0.25, so the normalisation has to cope with angles more than a
  // turn below zero.
  EXPECT_FLOAT_EQ(normaliseAngle(-1.25f), 0.75f);
  EXPECT_FLOAT_EQ(normaliseAngle(0.5f), 0.5f);
  EXPECT_TRUE(Angle(1.0f) == Angle(0.0f));
  EXPECT_FALSE(Angle(0.5f) == Angle(0.0f));
  // Angle from one vector to another, normalised to [0, 1).
  EXPECT_NEAR(Direction(0, 1).angleTo(Direction(1, 0)).turns, 0.75f, 1e-5f);
  // Measured counter-clockwise from the receiver: (-1, -1) lies at 225 degrees from (1, 0), and
  // 225 / 360 = 0.625. Swapping the two vectors would give 0.375.
  EXPECT_NEAR(Direction(1, 0).angleTo(Direction(-1, -1)).turns, 0.625f, 1e-5f);
  // Parallel: equal ratios, 0/0 taking the other ratio.
  EXPECT_TRUE(Direction(1, 0).isParallel(Direction(-2, 0)));
  // The x ratio is 0/0 here, so the y ratio 1/3 stands in for it and the two compare equal.
  EXPECT_TRUE(Direction(0, 1).isParallel(Direction(0, 3)));
  EXPECT_TRUE(Direction(1, 2).isParallel(Direction(2, 4)));
  EXPECT_FALSE(Direction(1, 0).isParallel(Direction(0, 1)));
  EXPECT_FLOAT_EQ(Direction(2, 3).dot(Direction(4, 5)), 23.0f);
  // The 7 equals 3 * 5 - 2 * 4. The cross product of this pair would be 2 * 5 - 3 * 4 = -2, so
  // product cannot be used as one.
  EXPECT_FLOAT_EQ(Direction(2, 3).product(Direction(4, 5)), 7.0f);
  Direction d(3, 4);
  d.normalise();
  EXPECT_FLOAT_EQ(d.x, 0.6f);
}

TEST(Geom2D, RotationIsCounterClockwiseAboutTheCentre) {
  Point p(1, 0);
  // A quarter turn takes (1, 0) to (0, 1); a clockwise rotation would land on (0, -1).
  p.rotate(Point(0, 0), Angle(0.25f));
  EXPECT_TRUE(p == Point(0, 1));
  Point q(0, 0);
  // About a centre off the origin the offset is what turns: (0, 0) - (1, 1) = (-1, -1) becomes (1,
  // 1), and adding the centre back gives (2, 2).
  q.rotate(Point(1, 1), Angle(0.5f));
  EXPECT_TRUE(q == Point(2, 2));
  // A direction turns and does not move.
  Line l(Point(2, 0), Direction(1, 0));
  l.rotate(Point(0, 0), Angle(0.25f));
  EXPECT_TRUE(l.origin == Point(0, 2));
  EXPECT_NEAR(l.direction.x, 0.0f, 1e-5f);
  EXPECT_NEAR(l.direction.y, 1.0f, 1e-5f);
  Sector s;
  s.rotate(Point(0, 0), Angle(0.875f));
  EXPECT_FLOAT_EQ(s.start, 0.875f);
  // The default end 0.25 plus 0.875 is 1.125, stored as 0.125. The end is now below the start,
  // which stands for a range running through zero.
  EXPECT_NEAR(s.end, 0.125f, 1e-6f);
}

TEST(Geom2D, LinearIntersectionsFollowTheReceiversRules) {
  struct Case {
    const char* what;
    // References keep the shapes' own types, so the call below reaches each one's own rules. The
    // named shapes must outlive the table.
    const Shape& receiver;
    const Shape& argument;
    std::vector<Point> points;
  };
  // x5 is the same line as x0 with another origin and an opposite, longer direction, so neither
  // field can be compared directly to recognise it.
  const Line x0(Point(0, 0), Direction(1, 0)), x5(Point(5, 0), Direction(-2, 0)), x1(Point(0, 1), Direction(1, 0));
  const Line diagonal(Point(0, 0), Direction(1, 1));
  // The line through far would meet s at (1, 1), but far only begins at (5, 5), so the ends of
  // both segments have to be checked.
  const Segment s(Point(0, 2), Point(2, 0)), touching(Point(2, 0), Point(3, 5)), far(Point(5, 5), Point(6, 6));
  const Segment onAxis(Point(3, 0), Point(4, 0)), overlap(Point(3.5f, 0), Point(9, 0)), apart(Point(10, 0), Point(11, 0));
  const Ray up(Point(1, -1), Direction(0, 1)), down(Point(1, -1), Direction(0, -1));
  const HalfPlane below(Point(0, 0), Direction(1, 0));
  // For coincident shapes the single point stands for "they meet" and need not lie on both: onAxis
  // against overlap gives (3, 0) though overlap starts at 3.5, and x0 along onAxis gives (0, 0).
  const Case cases[] = {
      {"identical lines: one point, the receiver's origin", x0, x5, {Point(0, 0)}},
      {"the same the other way round", x5, x0, {Point(5, 0)}},
      {"distinct parallel lines", x0, x1, {}},
      {"crossing lines", diagonal, s, {Point(1, 1)}},
      {"segments touching at an end", s, touching, {Point(2, 0)}},
      {"segments apart", s, far, {}},
      {"collinear segments overlapping: the receiver's first point", onAxis, overlap, {Point(3, 0)}},
      {"collinear segments apart", onAxis, apart, {}},
      {"a ray crossing a segment", up, s, {Point(1, 1)}},
      {"a ray pointing away", down, s, {}},
      {"a line along a segment: the line-line answer", x0, onAxis, {Point(0, 0)}},
      {"a line missing a segment", x1, onAxis, {}},
      {"a half-plane meets as its boundary", below, s, {Point(2, 0)}},
  };
  for (const Case& c : cases) {
    Point out[4];
    const int n = c.receiver.intersectWith(c.argument, out, 4);
    // The assertion ends the test on a wrong count, which keeps the loop below from indexing past
    // the expected points.
    ASSERT_EQ(n, static_cast<int>(c.points.size())) << c.what;
    for (int i = 0; i < n; ++i) EXPECT_TRUE(out[i] == c.points[static_cast<std::size_t>(i)]) << c.what << " " << out[i].x << "," << out[i].y;
  }
  // The double-dispatch entry lets the other shape answer.
  Point out[2];
  // Asked through intersectWith, x0 answered (0, 0) for the same pair in the table; a caller that
  // cares which point it gets must pick the entry accordingly.
  ASSERT_EQ(x0.intersect(x5, out, 2), 1);
  EXPECT_TRUE(out[0] == Point(5, 0));
}

TEST(Geom2D, CirclesArcsAndOutlinesCountEveryPointBeyondTheCapacity) {
  const Circle unit;
  const Line through(Point(-5, 0), Direction(1, 0)), tangent(Point(-5, 1), Direction(1, 0)), miss(Point(-5, 2), Direction(1, 0));
  Point out[8];
  // The points come in order along the line's direction, the one nearer its origin at x = -5
  // first.
  ASSERT_EQ(through.intersectWith(unit, out, 8), 2);
  EXPECT_TRUE(out[0] == Point(-1, 0));
  EXPECT_TRUE(out[1] == Point(1, 0));
  // At the tangent the two solutions fall together and are reported once.
  EXPECT_EQ(tangent.intersectWith(unit, out, 8), 1);
  EXPECT_TRUE(out[0] == Point(0, 1));
  EXPECT_EQ(miss.intersectWith(unit, out, 8), 0);
  // A marker value shows whether the second slot is written. With capacity 1 the result is still
  // 2, so a caller has to limit its loop to the smaller of result and capacity.
  out[1] = Point(42, 42);
  EXPECT_EQ(through.intersectWith(unit, out, 1), 2);
  EXPECT_TRUE(out[1] == Point(42, 42));
  // Two circles; a rectangle through its four edges; a sector through its arcs and edges.
  EXPECT_EQ(unit.intersectWith(Circle(Point(1, 0), 1.0f), out, 8), 2);
  const Rectangle square(Point(-2, -2), Point(2, 2));
  EXPECT_EQ(square.intersectWith(through, out, 8), 2);
  // The circle lies wholly inside the square. Intersection concerns outlines only, so enclosure
  // gives 0.
  EXPECT_EQ(square.intersectWith(unit, out, 8), 0);
  Sector quarter;  // 0 to 0.25 turn, radii 0 and 1
  const Line diagonal(Point(-1, -1), Direction(1, 1));
  // The outer arc at 45 degrees and both radial edges at the centre.
  EXPECT_EQ(quarter.intersectWith(diagonal, out, 8), 3);
  // This line cuts the full unit circle at about (-0.87, -0.5) and (0.87, -0.5), both outside the
  // sector's quarter turn, so arc hits must be filtered by angle.
  const Line low(Point(-5, -0.5f), Direction(1, 0));
  EXPECT_EQ(quarter.intersectWith(low, out, 8), 0);
}

TEST(Geom2D, ContainmentOfPointsAndShapes) {
  const Rectangle square(Point(0, 0), Point(4, 4));
  EXPECT_TRUE(square.containsPoint(Point(1, 3)));
  EXPECT_FALSE(square.containsPoint(Point(5, 1)));
  EXPECT_TRUE(square.contains(Circle(Point(2, 2), 1.0f)));
  // A circle round the whole square meets no edge and has its centre inside, yet encloses it.
  EXPECT_FALSE(square.contains(Circle(Point(2, 2), 3.0f)));
  // This circle meets no edge either; only the position of its centre tells it from one that is
  // inside.
  EXPECT_FALSE(square.contains(Circle(Point(9, 9), 1.0f)));
  EXPECT_TRUE(square.contains(Segment(Point(1, 1), Point(3, 2))));
  // Lines, rays and half-planes are unbounded, so a bounded shape refuses them even when their
  // origin is inside.
  EXPECT_FALSE(square.contains(Line(Point(1, 1), Direction(1, 0))));
  EXPECT_FALSE(square.contains(Ray(Point(1, 1), Direction(1, 0))));
  EXPECT_FALSE(square.contains(HalfPlane(Point(1, 1), Direction(1, 0))));
  Polygon triangle;
  triangle.add(Point(1, 1));
  triangle.add(Point(3, 1));
  triangle.add(Point(2, 3));
  EXPECT_TRUE(square.contains(triangle));
  Polygon big;
  for (const Point& p : {Point(-1, -1), Point(5, -1), Point(5, 5), Point(-1, 5)}) big.add(p);
  EXPECT_TRUE(big.contains(triangle));
  EXPECT_FALSE(triangle.contains(big));
  const Circle unit;
  // Containment includes the rim and its tolerance, whereas onCircle refuses points well inside
  // it.
  EXPECT_TRUE(unit.containsPoint(Point(1.0001f, 0)));
  EXPECT_FALSE(unit.onCircle(Point(0.5f, 0)));
  EXPECT_TRUE(unit.onCircle(Point(0, 1)));

  // The half-plane holds what lies clockwise of its directed boundary, not the boundary.
  const HalfPlane below(Point(0, 0), Direction(1, 0));
  EXPECT_TRUE(below.containsPoint(Point(3, -1)));
  EXPECT_FALSE(below.containsPoint(Point(3, 1)));
  EXPECT_FALSE(below.containsPoint(Point(3, 0)));
  // The centre's distance must exceed the radius: 3 against 1 passes, while 1 against 1 below
  // touches the boundary and is refused.
  EXPECT_TRUE(below.contains(Circle(Point(0, -3), 1.0f)));
  EXPECT_FALSE(below.contains(Circle(Point(0, -1), 1.0f)));
  EXPECT_TRUE(below.contains(Segment(Point(0, -1), Point(4, -2))));
  EXPECT_FALSE(below.contains(Segment(Point(0, -1), Point(4, 2))));
  // An origin inside is not enough for a ray. Heading (1, -1) leads away from the boundary;
  // heading (1, 1) from (0, -1) reaches it at (1, 0).
  EXPECT_TRUE(below.contains(Ray(Point(0, -1), Direction(1, -1))));
  EXPECT_FALSE(below.contains(Ray(Point(0, -1), Direction(1, 1))));
  EXPECT_TRUE(below.contains(Line(Point(0, -1), Direction(-1, 0))));
  EXPECT_TRUE(below.contains(Rectangle(Point(1, -1), Point(2, -2))));
  Polygon bowTie;
  for (const Point& p : {Point(0, -1), Point(2, -3), Point(2, -1), Point(0, -3)}) bowTie.add(p);
  // All four points lie below the boundary, yet the outline crosses itself at (1, -2) and the
  // polygon is refused.
  EXPECT_FALSE(below.contains(bowTie));
}

TEST(Geom2D, SectorsCoverTheirAngleRangeThroughZero) {
  struct Case {
    float x, start, end;
    bool in;
  };
  // A start above the end means the range wraps: 0.75 to 0.25 holds 0.9 and 0.1 but not 0.5. Both
  // ends are included, and equal ends hold that one angle, not a full circle.
  const Case ranges[] = {{0.1f, 0.0f, 0.25f, true},  {0.3f, 0.0f, 0.25f, false}, {0.9f, 0.75f, 0.25f, true},
                         {0.1f, 0.75f, 0.25f, true}, {0.5f, 0.75f, 0.25f, false}, {0.5f, 0.5f, 0.5f, true},
                         {0.6f, 0.5f, 0.5f, false},  {0.25f, 0.0f, 0.25f, true}};
  for (const Case& c : ranges) EXPECT_EQ(angleInRange(c.x, c.start, c.end), c.in) << c.x << " " << c.start << " " << c.end;
  Sector ring;
  ring.start = 0.75f;
  ring.end = 0.25f;
  ring.inner = 1.0f;
  ring.outer = 2.0f;
  EXPECT_TRUE(ring.containsPoint(Point(1.5f, 0)));
  EXPECT_TRUE(ring.containsPoint(Point(0, -1.5f)));
  EXPECT_FALSE(ring.containsPoint(Point(-1.5f, 0)));
  EXPECT_FALSE(ring.containsPoint(Point(0.5f, 0)));  // inside the inner circle
  EXPECT_FALSE(ring.containsPoint(Point(2.5f, 0)));
  // The wrapped range spans 0.25 - 0.75 + 1 = 0.5 turn, and the ring's squared radii differ by 4 -
  // 1 = 3.
  EXPECT_NEAR(ring.area(), 3.14159265f * 3.0f * 0.5f, 1e-4f);
  const Sector quarter;
  EXPECT_NEAR(quarter.area(), 3.14159265f / 4.0f, 1e-5f);
  // The answer is the centre of the sector's circle, not the centroid of its area.
  EXPECT_TRUE(quarter.centreOperation() == Point(0, 0));
  EXPECT_TRUE(Rectangle(Point(-3, -3), Point(3, 3)).contains(ring));
  EXPECT_FALSE(Circle(Point(0, 0), 1.5f).contains(ring));
}

TEST(Geom2D, PolygonsSimplicityAreaAndCentre) {
  Polygon two;
  two.add(Point(0, 0));
  two.add(Point(1, 0));
  EXPECT_FALSE(two.isSimple());
  Polygon bowTie;
  for (const Point& p : {Point(0, 0), Point(2, 2), Point(2, 0), Point(0, 2)}) bowTie.add(p);
  EXPECT_FALSE(bowTie.isSimple());
  EXPECT_FLOAT_EQ(bowTie.area(), 0.0f);
  // The line passes through the outline, but a self-crossing polygon answers 0. Nothing is
  // written, so a null buffer with capacity 0 will do.
  EXPECT_EQ(bowTie.intersectWith(Line(Point(0, 1), Direction(1, 0)), nullptr, 0), 0);
  EXPECT_TRUE(bowTie.centre() == Point(0, 0));
  // A square in either winding: area 4, centre (2, 1).
  Polygon ccw, cw;
  for (const Point& p : {Point(1, 0), Point(3, 0), Point(3, 2), Point(1, 2)}) ccw.add(p);
  // The reversed order flips the sign of a shoelace sum, so area must drop the sign and centre
  // must not be mirrored by it.
  for (const Point& p : {Point(1, 0), Point(1, 2), Point(3, 2), Point(3, 0)}) cw.add(p);
  for (const Polygon* p : {&ccw, &cw}) {
    EXPECT_TRUE(p->isSimple());
    EXPECT_FLOAT_EQ(p->area(), 4.0f);
    EXPECT_TRUE(p->centre() == Point(2, 1)) << p->centre().x << "," << p->centre().y;
    EXPECT_TRUE(p->containsPoint(Point(2, 1)));
    EXPECT_FALSE(p->containsPoint(Point(0, 1)));
  }
  // Moving the points recomputes the simplicity: the square read back as a bow-tie.
  std::uint8_t bytes[84];
  // 4 bytes of point count and 4 points of 8 bytes make 36.
  ASSERT_EQ(bowTie.write(bytes, sizeof bytes), 36);
  ASSERT_EQ(ccw.read(bytes, sizeof bytes), 36);
  EXPECT_FALSE(ccw.isSimple());
  ccw.translate(1, 1);
  EXPECT_TRUE(ccw.point(0) == Point(1, 1));
  Polygon full;
  // All these points are collinear, so add accepts points by capacity alone and leaves simplicity
  // to isSimple.
  for (int i = 0; i < Polygon::kMaxPoints; ++i) EXPECT_TRUE(full.add(Point(static_cast<float>(i), 0)));
  EXPECT_FALSE(full.add(Point(0, 1)));
}

TEST(Geom2D, RectanglesUseCorners0And1AsOppositeCorners) {
  const Rectangle r;
  EXPECT_TRUE(r.corner[0] == Point(0, 0));
  EXPECT_TRUE(r.corner[1] == Point(1, 1));
  // Corner 2 takes x from corner 1 and y from corner 0, corner 3 the reverse. The outline
  // therefore runs 0, 2, 1, 3; joining 0 to 1 would draw a diagonal.
  EXPECT_TRUE(r.corner[2] == Point(1, 0));
  EXPECT_TRUE(r.corner[3] == Point(0, 1));
  EXPECT_FLOAT_EQ(r.area(), 1.0f);
  EXPECT_TRUE(r.centre() == Point(0.5f, 0.5f));
  EXPECT_TRUE(r.containsPoint(Point(0.5f, 0.5f)));
  Point out[4];
  EXPECT_EQ(r.intersectWith(Line(Point(-1, 0.5f), Direction(1, 0)), out, 4), 2);
  Rectangle moved = r;
  moved.translate(2, 3);
  EXPECT_TRUE(moved.centre() == Point(2.5f, 3.5f));
}

TEST(Geom2D, StoredFormsRoundTripAtTheirSizes) {
  Sector sector;
  sector.centre = Point(1, 2);
  sector.start = 0.5f;
  sector.inner = 0.25f;
  Polygon polygon;
  polygon.add(Point(1, 2));
  polygon.add(Point(3, 4));
  std::uint8_t bytes[128];
  auto roundTrip = [&](auto original, int size, const char* what) {
    decltype(original) copy;
    EXPECT_EQ(original.write(bytes, sizeof bytes), size) << what;
    // One byte too few must be refused by both directions with 0, and a larger buffer reports the
    // bytes used, not its length.
    EXPECT_EQ(original.write(bytes, static_cast<std::size_t>(size - 1)), 0) << what;
    EXPECT_EQ(copy.read(bytes, static_cast<std::size_t>(size - 1)), 0) << what;
    EXPECT_EQ(copy.read(bytes, sizeof bytes), size) << what;
    std::uint8_t again[128];
    // Writing the copy again compares every stored field at once, without a comparison operator
    // for each shape.
    EXPECT_EQ(copy.write(again, sizeof again), size) << what;
    EXPECT_EQ(std::memcmp(bytes, again, static_cast<std::size_t>(size)), 0) << what;
  };
  roundTrip(Angle(0.3f), 4, "angle");
  roundTrip(Point(1.5f, -2), 8, "point");
  roundTrip(Direction(0, 1), 8, "direction");
  roundTrip(Line(Point(1, 2), Direction(3, 4)), 16, "line");
  roundTrip(Ray(Point(1, 2), Direction(3, 4)), 16, "ray");
  roundTrip(HalfPlane(Point(1, 2), Direction(3, 4)), 16, "half-plane");
  roundTrip(Segment(Point(1, 2), Point(5, 7)), 16, "segment");
  roundTrip(Circle(Point(1, 2), 3), 12, "circle");
  // Only the two opposite corners are stored, 4 floats; the other two follow from them.
  roundTrip(Rectangle(Point(1, 2), Point(5, 7)), 16, "rectangle");
  // 4 bytes of count plus 2 points of 8 bytes.
  roundTrip(polygon, 20, "polygon");
  roundTrip(sector, 24, "sector");
  // A segment stores its ends; little-endian floats.
  Segment(Point(1, 2), Point(5, 7)).write(bytes, sizeof bytes);
  const std::uint8_t five[4] = {0x00, 0x00, 0xA0, 0x40};
  // Offset 8 is the third float, the x of the second end. Storing a direction instead would put 5
  // - 1 = 4 there.
  EXPECT_EQ(std::memcmp(bytes + 8, five, 4), 0);
  // A polygon of more than ten points is refused.
  const std::uint8_t eleven[4] = {11, 0, 0, 0};
  Polygon refused;
  EXPECT_EQ(refused.read(eleven, sizeof eleven), 0);
}

TEST(Geom2D, ThePoolsHoldDefaultObjects) {
  Pools& p = pools();
  EXPECT_EQ(sizeof p.angles / sizeof p.angles[0], 40u);
  EXPECT_EQ(sizeof p.points / sizeof p.points[0], 40u);
  EXPECT_EQ(sizeof p.directions / sizeof p.directions[0], 10u);
  EXPECT_EQ(sizeof p.halfPlanes / sizeof p.halfPlanes[0], 5u);
  EXPECT_EQ(sizeof p.circles / sizeof p.circles[0], 50u);
  EXPECT_EQ(sizeof p.rectangles / sizeof p.rectangles[0], 20u);
  // The last element of several pools is examined, index 9 of 10 here, to show that construction
  // reached the end of the array.
  EXPECT_FLOAT_EQ(p.directions[9].x, 1.0f);
  EXPECT_TRUE(p.lines[3].direction.isParallel(Direction(1, 0)));
  EXPECT_TRUE(p.segments[0].b() == Point(1, 0));
  EXPECT_FLOAT_EQ(p.circles[49].radius, 1.0f);
  EXPECT_FLOAT_EQ(p.rectangles[19].area(), 1.0f);
  EXPECT_EQ(p.polygons[0].count(), 0);
  EXPECT_FLOAT_EQ(p.sectors[9].end, 0.25f);
  EXPECT_FLOAT_EQ(p.sectors[9].outer, 1.0f);
}

}  // namespace
