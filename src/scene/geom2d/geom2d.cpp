/*
 * Intersects, contains and measures flat shapes, and stores them as little-endian floats. Each
 * shape breaks its outline into pieces (lines, rays, segments, arcs); Shape::intersectWith pairs
 * the pieces of two shapes, and piecePair picks the solver that appends the meeting points.
 * Shape::contains builds on that: outlines that do not meet, then a test of one point of the other
 * shape, while HalfPlane and Polygon add shortcuts of their own. Angles are fractions of a turn,
 * and the solvers compare through kTolerance. A polygon caches whether its outline crosses itself,
 * so code that changes its points must also mark that answer stale.
 */
#include "scene/geom2d/geom2d.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "platform/mathutil.h"
#include "platform/wstr.h"

namespace Geom2D {

bool equal(float a, float b) { return a + kTolerance >= b && b >= a - kTolerance; }
bool isZero(float a) { return equal(a, 0.0f); }

// Only negative angles are brought into range: -0.25 and -1.25 both give 0.75, while 1.25 comes
// back unchanged. A whole negative turn gives 1, not 0, which Angle's == allows for.
float normaliseAngle(float x) { return x < 0.0f ? x - std::trunc(x) + 1.0f : x; }

namespace {

// Finite but close to the largest float, so that adding kTolerance to it in extentsOverlap does
// not overflow.
constexpr float kInfinity = 3.0e38f;

// Angles kept in [0, 1) after a sum.
float wrapTurns(float x) { return x - std::floor(x); }

float angleOf(float x, float y) { return normaliseAngle(MATH_atan2Rev(y, x)); }

// All or nothing: the size is checked for the whole list first, so a short or null buffer gets no
// bytes and the result is 0. Three floats need 12 bytes and return 12.
int putFloats(std::uint8_t* out, std::size_t size, std::initializer_list<float> values) {
  if (!out || size < values.size() * 4) return 0;
  int at = 0;
  for (float v : values) {
    std::uint32_t w;
    std::memcpy(&w, &v, 4);
    BYTES_writeLE(out + at, w, 4);
    at += 4;
  }
  return at;
}

// The counterpart of putFloats. On a null or short input it returns 0 before touching a
// destination, so a failed read leaves the old values in place.
int getFloats(const std::uint8_t* in, std::size_t size, std::initializer_list<float*> values) {
  if (!in || size < values.size() * 4) return 0;
  int at = 0;
  for (float* v : values) {
    const std::uint32_t w = BYTES_readLE(in + at, 4);
    std::memcpy(v, &w, 4);
    at += 4;
  }
  return at;
}

// Both results are worked out before either is stored, since the new y still needs the old x. A
// quarter turn takes (1, 0) to (0, 1).
void rotateVector(float* x, float* y, const Angle& a) {
  float s, c;
  MATH_sinCosRev(a.turns, &s, &c);
  const float nx = *x * c - *y * s;
  const float ny = *x * s + *y * c;
  *x = nx;
  *y = ny;
}

// Keeps counting after the buffer is full, so the result can exceed the capacity and callers must
// not read that many points back. A null buffer with capacity 0 turns a solver into a plain count,
// which the containment tests use.
int addPoint(Point* out, int capacity, int count, const Point& p) {
  if (out && count < capacity) out[count] = p;
  return count + 1;
}

float cross(float ax, float ay, float bx, float by) { return ax * by - ay * bx; }

// Whether parameter t lies on a line, ray or segment piece, ends inclusive.
bool inRange(const Piece& p, float t) {
  // The tolerance applies to the parameter, not to a distance: t is measured in lengths of the
  // piece's direction, so the slack in space grows with that length.
  if (p.type == Piece::RAY) return t >= -kTolerance;
  if (p.type == Piece::SEGMENT) return t >= -kTolerance && t <= 1.0f + kTolerance;
  return true;
}

// Tests the angle only. The caller must pass a point already on the arc's circle, as the solvers
// below do.
bool onArc(const Piece& arc, const Point& p) {
  return arc.full || angleInRange(angleOf(p.x - arc.centre.x, p.y - arc.centre.y), arc.start, arc.end);
}

// A ray's or segment's extent along one axis.
void extent(float origin, float d, Piece::Type type, float* lo, float* hi) {
  // A segment spans its two ends in either order. A ray runs to infinity on the side it points to,
  // and with d = 0 it shrinks to its origin on this axis.
  if (type == Piece::SEGMENT) {
    *lo = std::min(origin, origin + d);
    *hi = std::max(origin, origin + d);
  } else {
    *lo = d < 0.0f ? -kInfinity : origin;
    *hi = d > 0.0f ? kInfinity : origin;
  }
}

// Compares bounding boxes, which settles the matter only for pieces on one common carrier;
// linearPair checks that before it calls here.
bool extentsOverlap(const Piece& a, const Piece& b) {
  float alo, ahi, blo, bhi;
  extent(a.origin.x, a.direction.x, a.type, &alo, &ahi);
  extent(b.origin.x, b.direction.x, b.type, &blo, &bhi);
  if (alo > bhi + kTolerance || blo > ahi + kTolerance) return false;
  extent(a.origin.y, a.direction.y, a.type, &alo, &ahi);
  extent(b.origin.y, b.direction.y, b.type, &blo, &bhi);
  return alo <= bhi + kTolerance && blo <= ahi + kTolerance;
}

// Solves o1 + t1 * d1 = o2 + t2 * d2 with cross products. For o1 (0, 0), d1 (2, 0) and o2 (1, -1),
// d2 (0, 2): den = 4, num1 = 2 and num2 = 2, so both parameters are 0.5 and the point is (1, 0).
int linearPair(const Piece& r, const Piece& g, Point* out, int capacity, int count) {
  const Point& o1 = r.origin;
  const Point& o2 = g.origin;
  const Direction& d1 = r.direction;
  const Direction& d2 = g.direction;
  const float den = d1.x * d2.y - d1.y * d2.x;
  if (r.type == Piece::LINE || g.type == Piece::LINE) {
    // The carriers meet by the line-line rule; a ray or segment keeps the point only when it holds it.
    const float num = d1.x * (o1.y - o2.y) - d1.y * (o1.x - o2.x);
    // A zero den means parallel carriers, and a zero num as well means they coincide. Coinciding
    // carriers count as one hit, reported as r's origin, and the return also keeps the division
    // below from a zero den.
    if (isZero(den)) return isZero(num) ? addPoint(out, capacity, count, o1) : count;
    const float t = num / den;
    const Point x(o2.x + t * d2.x, o2.y + t * d2.y);
    if (!inRange(g, t)) return count;
    if (r.type != Piece::LINE) {
      const float dd = d1.dot(d1);
      // t belongs to g, so r's own parameter comes from projecting the point on d1. With origin
      // (0, 0), d1 (4, 0) and the point (1, 0), s = 4 / 16 = 0.25.
      const float s = isZero(dd) ? 0.0f : ((x.x - o1.x) * d1.x + (x.y - o1.y) * d1.y) / dd;
      if (!inRange(r, s)) return count;
    }
    return addPoint(out, capacity, count, x);
  }
  const float num1 = d2.x * (o1.y - o2.y) - d2.y * (o1.x - o2.x);
  const float num2 = d1.x * (o1.y - o2.y) - d1.y * (o1.x - o2.x);
  if (isZero(den)) {
    // Parallel pieces on one carrier may still lie apart, so their extents must overlap as well.
    // The shared stretch is reported as a single hit at r's origin.
    if (isZero(num1) && extentsOverlap(r, g)) return addPoint(out, capacity, count, o1);
    return count;
  }
  const float t1 = num1 / den, t2 = num2 / den;
  if (!inRange(r, t1) || !inRange(g, t2)) return count;
  return addPoint(out, capacity, count, Point(o1.x + t1 * d1.x, o1.y + t1 * d1.y));
}

int linearArc(const Piece& lin, const Piece& arc, Point* out, int capacity, int count) {
  const Direction& d = lin.direction;
  const float ox = lin.origin.x - arc.centre.x, oy = lin.origin.y - arc.centre.y;
  const float a = d.x * d.x + d.y * d.y;
  // A piece without length has no direction to solve along, and a is a divisor below.
  if (isZero(a)) return count;
  const float b = 2.0f * (d.x * ox + d.y * oy);
  const float c = ox * ox + oy * oy - arc.radius * arc.radius;
  const float disc = b * b - 4.0f * a * c;
  float ts[2];
  int n = 0;
  // A discriminant within tolerance of zero, on either side, counts as touching and gives one
  // point instead of two nearly equal ones.
  if (isZero(disc)) {
    ts[n++] = -b / (2.0f * a);
  } else if (disc > 0.0f) {
    const float root = std::sqrt(disc);
    ts[n++] = (-b - root) / (2.0f * a);
    ts[n++] = (-b + root) / (2.0f * a);
  }
  for (int i = 0; i < n; ++i) {
    const Point p(lin.origin.x + ts[i] * d.x, lin.origin.y + ts[i] * d.y);
    // The roots are for the endless line and the whole circle, so each must also lie on the actual
    // piece and within the arc's angles.
    if (inRange(lin, ts[i]) && onArc(arc, p)) count = addPoint(out, capacity, count, p);
  }
  return count;
}

// Finds where the line between the centres cuts the common chord, then steps half the chord to
// either side. Radii 5 and 5 with centres 8 apart give a = 4 and h = 3: two points, 4 along that
// line and 3 off it.
int arcPair(const Piece& r, const Piece& g, Point* out, int capacity, int count) {
  const float dx = g.centre.x - r.centre.x, dy = g.centre.y - r.centre.y;
  const float d = std::sqrt(dx * dx + dy * dy);
  // Concentric arcs report no points, even with equal radii; d is also a divisor below.
  if (isZero(d)) return count;
  // Too far apart to touch, or one circle wholly inside the other.
  if (d > r.radius + g.radius + kTolerance || d < std::fabs(r.radius - g.radius) - kTolerance) return count;
  const float a = (r.radius * r.radius - g.radius * g.radius + d * d) / (2.0f * d);
  // The tolerance above lets through circles that just miss touching, for which the difference can
  // be slightly negative; clamping keeps the square root from giving NaN.
  const float h = std::sqrt(std::max(0.0f, r.radius * r.radius - a * a));
  const Point m(r.centre.x + a * dx / d, r.centre.y + a * dy / d);
  const Point candidates[2] = {Point(m.x + h * dy / d, m.y - h * dx / d), Point(m.x - h * dy / d, m.y + h * dx / d)};
  const int n = isZero(h) ? 1 : 2;
  for (int i = 0; i < n; ++i)
    if (onArc(r, candidates[i]) && onArc(g, candidates[i])) count = addPoint(out, capacity, count, candidates[i]);
  return count;
}

int piecePair(const Piece& r, const Piece& g, Point* out, int capacity, int count) {
  const bool rArc = r.type == Piece::ARC, gArc = g.type == Piece::ARC;
  if (!rArc && !gArc) return linearPair(r, g, out, capacity, count);
  if (rArc && gArc) return arcPair(r, g, out, capacity, count);
  // linearArc takes the straight piece first, so the arguments swap when r is the arc.
  return rArc ? linearArc(g, r, out, capacity, count) : linearArc(r, g, out, capacity, count);
}

Piece linearPiece(Piece::Type type, const Point& origin, const Direction& d) {
  Piece p;
  p.type = type;
  p.origin = origin;
  p.direction = d;
  return p;
}

// The direction is the full step from a to b, not a unit vector, so parameter 1 is b. inRange
// depends on this.
Piece segmentPiece(const Point& a, const Point& b) {
  return linearPiece(Piece::SEGMENT, a, Direction(b.x - a.x, b.y - a.y));
}

Piece arcPiece(const Point& centre, float radius, float start, float end, bool full) {
  Piece p;
  p.type = Piece::ARC;
  p.centre = centre;
  p.radius = radius;
  p.start = start;
  p.end = end;
  p.full = full;
  return p;
}

// The even-odd rule: a ray from p towards +x crosses the closed outline an odd number of times.
bool evenOdd(const Point* points, int n, const Point& p) {
  bool inside = false;
  // j trails i by one and starts at the last point, which closes the outline. With no points the
  // loop does not run and the answer is false.
  for (int i = 0, j = n - 1; i < n; j = i++) {
    const Point& a = points[i];
    const Point& b = points[j];
    // Comparing with > on both ends counts a corner level with p for just one side of the ray, so
    // it is not counted twice. It also skips horizontal edges, whose b.y - a.y would divide by
    // zero.
    if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) inside = !inside;
  }
  return inside;
}

// A point of the shape that lies inside a container the outlines of which do not meet.
bool referencePoint(const Shape& s, Point* out) {
  switch (s.kind()) {
    case Kind::Segment:
      *out = static_cast<const Segment&>(s).a();
      return true;
    case Kind::Circle:
      *out = static_cast<const Circle&>(s).centre;
      return true;
    case Kind::Rectangle:
      *out = static_cast<const Rectangle&>(s).corner[0];
      return true;
    case Kind::Polygon: {
      const auto& p = static_cast<const Polygon&>(s);
      if (p.count() == 0) return false;
      *out = p.point(0);
      return true;
    }
    case Kind::Sector: {
      const auto& sec = static_cast<const Sector&>(s);
      float sn, cs;
      // The point is the inner end of the sector's start edge, or the centre itself when inner is
      // 0.
      MATH_sinCosRev(sec.start, &sn, &cs);
      *out = Point(sec.centre.x + sec.inner * cs, sec.centre.y + sec.inner * sn);
      return true;
    }
    default:
      return false;
  }
}

// A point on the shape's outline (bounded shapes).
Point outlinePoint(const Shape& s) {
  switch (s.kind()) {
    case Kind::Circle: {
      const auto& c = static_cast<const Circle&>(s);
      return Point(c.centre.x + c.radius, c.centre.y);
    }
    case Kind::Rectangle:
      return static_cast<const Rectangle&>(s).corner[0];
    case Kind::Polygon: {
      const auto& p = static_cast<const Polygon&>(s);
      return p.count() ? p.point(0) : Point();
    }
    case Kind::Sector: {
      const auto& sec = static_cast<const Sector&>(s);
      float sn, cs;
      MATH_sinCosRev(sec.start, &sn, &cs);
      return Point(sec.centre.x + sec.outer * cs, sec.centre.y + sec.outer * sn);
    }
    default:
      return Point();
  }
}

}  // namespace

// A range with start above end passes through zero: from 0.9 to 0.1, 0.95 passes the first test,
// 0.05 the second and 0.5 neither. Equal ends mean that single angle, not a full turn.
bool angleInRange(float x, float start, float end) {
  if (equal(start, end)) return Angle(x) == Angle(start);
  if (start < end) return x >= start - kTolerance && x <= end + kTolerance;
  return x >= start - kTolerance || x <= end + kTolerance;
}

// --- Values -----------------------------------------------------------------------------------------------------

int Angle::write(std::uint8_t* out, std::size_t size) const { return putFloats(out, size, {turns}); }
int Angle::read(const std::uint8_t* in, std::size_t size) { return getFloats(in, size, {&turns}); }
// 0 and 1 are the same direction, and normaliseAngle can produce either. Differences of more than
// one turn are not folded: 0 and 2 compare as different.
bool Angle::operator==(const Angle& o) const {
  const float d = turns - o.turns;
  return isZero(d) || equal(d, 1.0f) || equal(d, -1.0f);
}

int Point::write(std::uint8_t* out, std::size_t size) const { return putFloats(out, size, {x, y}); }
int Point::read(const std::uint8_t* in, std::size_t size) { return getFloats(in, size, {&x, &y}); }

void Point::rotate(const Point& centre, const Angle& a) {
  float dx = x - centre.x, dy = y - centre.y;
  rotateVector(&dx, &dy, a);
  x = dx + centre.x;
  y = dy + centre.y;
}

int Direction::write(std::uint8_t* out, std::size_t size) const { return putFloats(out, size, {x, y}); }
int Direction::read(const std::uint8_t* in, std::size_t size) { return getFloats(in, size, {&x, &y}); }
// A direction has no position, so the centre is ignored.
void Direction::rotate(const Point&, const Angle& a) { rotateVector(&x, &y, a); }
Angle Direction::angle() const { return Angle(angleOf(x, y)); }
// Leaves a vector of unit length; the previous length is lost.
void Direction::setAngle(const Angle& a) { MATH_sinCosRev(a.turns, &y, &x); }
// The turn from this direction to the other, counterclockwise with y up. From 0.9 to 0.1 the
// difference is -0.8, which becomes 0.2.
Angle Direction::angleTo(const Direction& other) const {
  return Angle(normaliseAngle(other.angle().turns - angle().turns));
}
// A cross product near zero, so opposite directions count as parallel too.
bool Direction::isParallel(const Direction& o) const { return equal(x * o.y, y * o.x); }
void Direction::normalise() {
  const float n = std::sqrt(x * x + y * y);
  // A zero vector stays as it is instead of being divided by zero.
  if (n > 0.0f) {
    x /= n;
    y /= n;
  }
}

// --- Shapes -----------------------------------------------------------------------------------------------------

int Shape::intersectWith(const Shape& argument, Point* out, int capacity) const {
  // The arrays are fixed, so no shape's pieces() may write more than kMaxPieces entries.
  Piece mine[kMaxPieces], theirs[kMaxPieces];
  const int n = pieces(mine), m = argument.pieces(theirs);
  int count = 0;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < m; ++j) count = piecePair(mine[i], theirs[j], out, capacity, count);
  // Counts hits between pairs of pieces, not distinct points: a segment that passes through a
  // rectangle's corner meets both edges there and counts twice.
  return count;
}

// The roles swap: the other shape supplies the outer loop, so the points come in the order of its
// pieces.
int Shape::intersect(const Shape& other, Point* out, int capacity) const {
  return other.intersectWith(*this, out, capacity);
}

bool Shape::contains(const Shape& other) const {
  const Kind k = other.kind();
  if (k == Kind::Line || k == Kind::Ray || k == Kind::HalfPlane) return false;
  // Outlines that merely touch already rule containment out. Only the count matters here, hence no
  // buffer.
  if (intersectWith(other, nullptr, 0) > 0) return false;
  Point p;
  // Take circles of radius 1 and 3 about one centre. The small one's centre lies in the large one,
  // whose outline point is outside the small one: contained. Asked the other way round, the centre
  // test passes too, and only the last test refuses it.
  if (!referencePoint(other, &p) || !containsPoint(p)) return false;
  // Outlines apart and the other's point inside: it lies within, unless it
  // is the one that encloses this shape.
  return k == Kind::Segment || !other.containsPoint(outlinePoint(*this));
}

int Linear::write(std::uint8_t* out, std::size_t size) const {
  return putFloats(out, size, {origin.x, origin.y, direction.x, direction.y});
}
int Linear::read(const std::uint8_t* in, std::size_t size) {
  return getFloats(in, size, {&origin.x, &origin.y, &direction.x, &direction.y});
}
void Linear::rotate(const Point& centre, const Angle& a) {
  origin.rotate(centre, a);
  direction.rotate(centre, a);
}
bool Linear::onCarrier(const Point& p) const {
  return equal(direction.x * (p.y - origin.y), direction.y * (p.x - origin.x));
}
// 0 at the origin and 1 at origin + direction, by projection; a point off the carrier gets the
// parameter of its foot on it. A zero direction gives 0 instead of a division by zero.
float Linear::parameterOf(const Point& p) const {
  const float dd = direction.dot(direction);
  return isZero(dd) ? 0.0f : ((p.x - origin.x) * direction.x + (p.y - origin.y) * direction.y) / dd;
}

namespace {
// The shared ending of the containsPoint methods: out may be null and is written only when the
// point is in.
bool report(bool in, const Point& p, Point* out) {
  if (in && out) *out = p;
  return in;
}
}  // namespace

bool Line::containsPoint(const Point& p, Point* out) const { return report(onCarrier(p), p, out); }
int Line::pieces(Piece out[kMaxPieces]) const {
  out[0] = linearPiece(Piece::LINE, origin, direction);
  return 1;
}

bool Ray::containsPoint(const Point& p, Point* out) const {
  return report(onCarrier(p) && parameterOf(p) >= -kTolerance, p, out);
}
int Ray::pieces(Piece out[kMaxPieces]) const {
  out[0] = linearPiece(Piece::RAY, origin, direction);
  return 1;
}

// Stores the two end points, not origin and direction as Linear does. Both take 16 bytes, so the
// size does not tell the two layouts apart.
int Segment::write(std::uint8_t* out, std::size_t size) const {
  const Point e = b();
  return putFloats(out, size, {origin.x, origin.y, e.x, e.y});
}
int Segment::read(const std::uint8_t* in, std::size_t size) {
  Point a0, b0;
  const int n = getFloats(in, size, {&a0.x, &a0.y, &b0.x, &b0.y});
  if (n) *this = Segment(a0, b0);
  return n;
}
void Segment::rotate(const Point& centre, const Angle& a) {
  // The parameter a hides the method a(), hence this->.
  Point a0 = this->a(), b0 = b();
  a0.rotate(centre, a);
  b0.rotate(centre, a);
  *this = Segment(a0, b0);
}
bool Segment::containsPoint(const Point& p, Point* out) const {
  const float t = parameterOf(p);
  return report(onCarrier(p) && t >= -kTolerance && t <= 1.0f + kTolerance, p, out);
}
int Segment::pieces(Piece out[kMaxPieces]) const {
  out[0] = linearPiece(Piece::SEGMENT, origin, direction);
  return 1;
}

bool HalfPlane::containsPoint(const Point& p, Point* out) const {
  // The border is not part of the half plane, so a point on it is refused before the angle is
  // looked at.
  if (onCarrier(p)) return false;
  const Direction toP(p.x - origin.x, p.y - origin.y);
  // More than half a turn means the right-hand side of the direction with y up. For direction (1,
  // 0), the point (0, -1) lies at 0.75 and is in; (0, 1) lies at 0.25 and is out.
  return report(direction.angleTo(toP).turns > 0.5f, p, out);
}
int HalfPlane::pieces(Piece out[kMaxPieces]) const {
  out[0] = linearPiece(Piece::LINE, origin, direction);
  return 1;
}

bool HalfPlane::contains(const Shape& other) const {
  switch (other.kind()) {
    case Kind::Line:
    case Kind::HalfPlane: {
      const auto& l = static_cast<const Linear&>(other);
      // A border or line that is not parallel must cross this border somewhere.
      if (!direction.isParallel(l.direction)) return false;
      if (other.kind() == Kind::Line) return containsPoint(l.origin);
      // Both must face the same way. An origin on the border is accepted too, so a half plane
      // contains itself.
      return direction.dot(l.direction) > 0.0f && (containsPoint(l.origin) || onCarrier(l.origin));
    }
    case Kind::Ray: {
      const auto& r = static_cast<const Ray&>(other);
      // The ray must start inside and never turn towards the border. For direction (1, 0), a ray
      // along (1, -1) has cross -1 and stays in; along (0, 1) it has cross 1 and leaves.
      return containsPoint(r.origin) && cross(direction.x, direction.y, r.direction.x, r.direction.y) <= kTolerance;
    }
    case Kind::Segment: {
      const auto& s = static_cast<const Segment&>(other);
      // A half plane is convex, so two ends inside put the whole segment inside. The polygon and
      // rectangle cases rest on the same fact.
      return containsPoint(s.a()) && containsPoint(s.b());
    }
    case Kind::Circle: {
      const auto& c = static_cast<const Circle&>(other);
      const float len = std::sqrt(direction.dot(direction));
      if (isZero(len) || !containsPoint(c.centre)) return false;
      const float distance =
          std::fabs(cross(direction.x, direction.y, c.centre.x - origin.x, c.centre.y - origin.y)) / len;
      // Strictly farther than the radius, so a circle touching the border is not contained. With
      // direction (2, 0) through the origin and centre (0, -3) the distance is 6 / 2 = 3: radius 2
      // fits, radius 3 does not.
      return distance > c.radius && !equal(distance, c.radius);
    }
    case Kind::Polygon: {
      const auto& p = static_cast<const Polygon&>(other);
      // Also turns away polygons with fewer than three points, so the loop below cannot accept an
      // empty one.
      if (!p.isSimple()) return false;
      for (int i = 0; i < p.count(); ++i)
        if (!containsPoint(p.point(i))) return false;
      return true;
    }
    case Kind::Rectangle: {
      const auto& r = static_cast<const Rectangle&>(other);
      for (const Point& c : r.corner)
        if (!containsPoint(c)) return false;
      return true;
    }
    case Kind::Sector: {
      Point p;
      // The border misses the outline, so the sector lies on one side of it and a single point
      // tells which.
      return intersectWith(other, nullptr, 0) == 0 && referencePoint(other, &p) && containsPoint(p);
    }
  }
  return false;
}

int Circle::write(std::uint8_t* out, std::size_t size) const { return putFloats(out, size, {centre.x, centre.y, radius}); }
int Circle::read(const std::uint8_t* in, std::size_t size) { return getFloats(in, size, {&centre.x, &centre.y, &radius}); }
bool Circle::containsPoint(const Point& p, Point* out) const {
  const float d = std::hypot(p.x - centre.x, p.y - centre.y);
  return report(d <= radius + kTolerance, p, out);
}
bool Circle::onCircle(const Point& p) const { return std::hypot(p.x - centre.x, p.y - centre.y) == radius; }
int Circle::pieces(Piece out[kMaxPieces]) const {
  out[0] = arcPiece(centre, radius, 0.0f, 1.0f, true);
  return 1;
}
float Circle::area() const { return 0.5f * 2.0f * 3.14159265f * radius * radius; }

// --- Polygon ----------------------------------------------------------------------------------------------------

int Polygon::write(std::uint8_t* out, std::size_t size) const {
  // A four-byte count, then eight bytes per point: a triangle takes 28 bytes.
  const std::size_t need = 4 + 8 * static_cast<std::size_t>(count_);
  if (!out || size < need) return 0;
  BYTES_writeLE(out, static_cast<std::uint32_t>(count_), 4);
  for (int i = 0; i < count_; ++i) points_[i].write(out + 4 + 8 * i, 8);
  return static_cast<int>(need);
}

int Polygon::read(const std::uint8_t* in, std::size_t size) {
  if (!in || size < 4) return 0;
  const std::uint32_t n = BYTES_readLE(in, 4);
  // The count comes from the data, so it is checked against the fixed array and the bytes at hand
  // before anything is stored; a refused read leaves the polygon unchanged.
  if (n > kMaxPoints || size < 4 + 8 * static_cast<std::size_t>(n)) return 0;
  count_ = static_cast<int>(n);
  for (int i = 0; i < count_; ++i) points_[i].read(in + 4 + 8 * i, 8);
  recompute_ = true;
  return 4 + 8 * count_;
}

void Polygon::translate(float dx, float dy) {
  for (int i = 0; i < count_; ++i) points_[i].translate(dx, dy);
  recompute_ = true;
}

void Polygon::rotate(const Point& c, const Angle& a) {
  for (int i = 0; i < count_; ++i) points_[i].rotate(c, a);
  recompute_ = true;
}

bool Polygon::add(const Point& p) {
  if (count_ >= kMaxPoints) return false;
  points_[count_++] = p;
  recompute_ = true;
  return true;
}

// Compares each edge with the later ones and caches the answer. The outline (0, 0), (1, 1), (1,
// 0), (0, 1) is not simple, as its first and third edges meet at (0.5, 0.5). The cache is written
// from a const method, so even queries can modify the polygon.
bool Polygon::isSimple() const {
  if (!recompute_) return simple_;
  recompute_ = false;
  simple_ = count_ >= 3;
  for (int i = 0; simple_ && i < count_; ++i) {
    const Piece ei = segmentPiece(points_[i], points_[(i + 1) % count_]);
    const Point a = points_[i], b = points_[(i + 1) % count_];
    for (int j = i + 1; simple_ && j < count_; ++j) {
      Point hit;
      const Piece ej = segmentPiece(points_[j], points_[(j + 1) % count_]);
      // Neighbouring edges share a corner, so a hit at either end of edge i does not count as a
      // crossing.
      if (linearPair(ei, ej, &hit, 1, 0) > 0 && !(hit == a) && !(hit == b)) simple_ = false;
    }
  }
  return simple_;
}

// Needs no simple outline: a self-crossing polygon still answers here, although pieces() and
// area() treat it as empty.
bool Polygon::containsPoint(const Point& p, Point* out) const { return report(evenOdd(points_, count_, p), p, out); }

int Polygon::pieces(Piece out[kMaxPieces]) const {
  // Without pieces a self-crossing polygon meets nothing in intersectWith. For the others,
  // kMaxPieces must leave room for one piece per point.
  if (!isSimple()) return 0;
  for (int i = 0; i < count_; ++i) out[i] = segmentPiece(points_[i], points_[(i + 1) % count_]);
  return count_;
}

bool Polygon::contains(const Shape& other) const {
  if (other.kind() != Kind::Polygon) return Shape::contains(other);
  const auto& p = static_cast<const Polygon&>(other);
  // Without this an empty polygon would pass the loop and count as contained.
  if (p.count() == 0) return false;
  for (int i = 0; i < p.count(); ++i)
    if (!containsPoint(p.point(i))) return false;
  return true;
}

namespace {
// The shoelace sum, positive for a counterclockwise outline with y up. The square (0, 0), (2, 0),
// (2, 2), (0, 2) adds 0 + 4 + 4 + 0, halved to 4.
float signedArea(const Point* p, int n) {
  float s = 0.0f;
  for (int i = 0; i < n; ++i) s += p[i].x * p[(i + 1) % n].y - p[i].y * p[(i + 1) % n].x;
  return 0.5f * s;
}
}  // namespace

float Polygon::area() const { return isSimple() ? std::fabs(signedArea(points_, count_)) : 0.0f; }

Point Polygon::centre() const {
  if (count_ == 0) return Point();
  // An outline that is flat, self-crossing or short of three points has no area to divide by, so
  // its first point stands in.
  if (area() == 0.0f) return points_[0];
  // The signed area, so that a clockwise outline finds its centre too.
  const float a = signedArea(points_, count_);
  float cx = 0.0f, cy = 0.0f;
  for (int i = 0; i < count_; ++i) {
    const Point& p = points_[i];
    const Point& q = points_[(i + 1) % count_];
    // Each edge's corner sum is weighted by its cross product. For (0, 0), (3, 0), (0, 3) only the
    // middle edge counts, with c = 9: cx = 27 and a = 4.5, so x = 27 / 27 = 1, and y likewise.
    const float c = p.x * q.y - p.y * q.x;
    cx += (p.x + q.x) * c;
    cy += (p.y + q.y) * c;
  }
  return Point(cx / (6.0f * a), cy / (6.0f * a));
}

// --- Rectangle --------------------------------------------------------------------------------------------------

Rectangle::Rectangle() : Rectangle(Point(0, 0), Point(1, 1)) {}

// Corners 0 and 1 are opposite each other, as are 2 and 3. The two given points may come in any
// order.
Rectangle::Rectangle(Point c0, Point c1) {
  corner[0] = c0;
  corner[1] = c1;
  corner[2] = Point(c1.x, c0.y);
  corner[3] = Point(c0.x, c1.y);
}

int Rectangle::write(std::uint8_t* out, std::size_t size) const {
  return putFloats(out, size, {corner[0].x, corner[0].y, corner[1].x, corner[1].y});
}

int Rectangle::read(const std::uint8_t* in, std::size_t size) {
  Point c0, c1;
  const int n = getFloats(in, size, {&c0.x, &c0.y, &c1.x, &c1.y});
  // Only corners 0 and 1 are stored; the constructor derives the other two.
  if (n) *this = Rectangle(c0, c1);
  return n;
}

void Rectangle::translate(float dx, float dy) {
  for (Point& c : corner) c.translate(dx, dy);
}
void Rectangle::rotate(const Point& c, const Angle& a) {
  for (Point& p : corner) p.rotate(c, a);
}

namespace {
// The corners in order round the rectangle: 0, 2, 1, 3.
void outline(const Rectangle& r, Point out[4]) {
  // In stored order the outline would run along the diagonal from 0 to 1 and cross itself.
  out[0] = r.corner[0];
  out[1] = r.corner[2];
  out[2] = r.corner[1];
  out[3] = r.corner[3];
}
}  // namespace

bool Rectangle::containsPoint(const Point& p, Point* out) const {
  Point ring[4];
  // After rotate the sides need not follow the axes, so the test goes round the real outline
  // instead of comparing minimum and maximum.
  outline(*this, ring);
  return report(evenOdd(ring, 4, p), p, out);
}

int Rectangle::pieces(Piece out[kMaxPieces]) const {
  Point ring[4];
  outline(*this, ring);
  for (int i = 0; i < 4; ++i) out[i] = segmentPiece(ring[i], ring[(i + 1) % 4]);
  return 4;
}

float Rectangle::area() const { return std::fabs(corner[0].y - corner[1].y) * std::fabs(corner[0].x - corner[1].x); }
Point Rectangle::centre() const {
  // The midpoint of a diagonal, which holds after a rotation as well.
  return Point((corner[0].x + corner[1].x) / 2.0f, (corner[0].y + corner[1].y) / 2.0f);
}

// --- Sector -----------------------------------------------------------------------------------------------------

int Sector::write(std::uint8_t* out, std::size_t size) const {
  return putFloats(out, size, {centre.x, centre.y, start, end, inner, outer});
}
int Sector::read(const std::uint8_t* in, std::size_t size) {
  return getFloats(in, size, {&centre.x, &centre.y, &start, &end, &inner, &outer});
}

void Sector::rotate(const Point& c, const Angle& a) {
  centre.rotate(c, a);
  // The sum can pass 1, which normaliseAngle would leave alone, so wrapTurns folds it: 0.9 + 0.2
  // becomes 0.1. The sector may then have start above end, which angleInRange handles.
  start = wrapTurns(start + a.turns);
  end = wrapTurns(end + a.turns);
}

bool Sector::containsPoint(const Point& p, Point* out) const {
  const float d = std::hypot(p.x - centre.x, p.y - centre.y);
  // The outer edge belongs to the sector and the inner one does not; with inner 0 this leaves out
  // the centre itself.
  const bool in = d <= outer + kTolerance && !(d <= inner + kTolerance) &&
                  angleInRange(angleOf(p.x - centre.x, p.y - centre.y), start, end);
  return report(in, p, out);
}

int Sector::pieces(Piece out[kMaxPieces]) const {
  int n = 0;
  out[n++] = arcPiece(centre, outer, start, end, false);
  // With inner 0 the arc would be a single point, and the two straight edges already meet at the
  // centre.
  if (inner > 0.0f) out[n++] = arcPiece(centre, inner, start, end, false);
  // The straight sides, each from the inner to the outer radius, close the outline at the start
  // and end angles.
  for (float a : {start, end}) {
    float s, c;
    MATH_sinCosRev(a, &s, &c);
    out[n++] = segmentPiece(Point(centre.x + inner * c, centre.y + inner * s), Point(centre.x + outer * c, centre.y + outer * s));
  }
  return n;
}

float Sector::area() const {
  // The share of a full turn, also across zero: from 0.9 to 0.1 the difference -0.8 becomes 0.2. A
  // quarter ring with radii 1 and 2 has (12.57 - 3.14) * 0.25, about 2.36.
  const float extent = normaliseAngle(std::fmod(end - start, 1.0f));
  return (Circle(centre, outer).area() - Circle(centre, inner).area()) * extent;
}

Pools& pools() {
  // Built on the first call, so an initialiser in another source file can use the pools before
  // this file's own statics are set up.
  static Pools p;
  return p;
}

namespace {
// The pools are built when the program starts.
[[maybe_unused]] const Pools& g_startupPools = pools();
}  // namespace

}  // namespace Geom2D
