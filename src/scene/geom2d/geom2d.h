// Plane geometry: angles, points, directions, lines, rays, segments,
// half-planes, circles, rectangles, polygons and annular sectors. Each stores
// itself into a byte buffer (little-endian 32-bit floats and counts), moves,
// rotates about a point, tests whether it contains a point or another shape,
// and intersects with the other kinds. Every comparison uses one absolute
// tolerance. Angles are in turns (1.0 a full circle).
//
// The rectangle's corners 0 and 1 are opposite corners in every operation
// (area, centre, its 16-byte stored form, its edges 0-2-1-3); its default
// corners are (0, 0), (1, 1), (1, 0), (0, 1).
//
// Fixed pools of each kind are built in static storage at start-up.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Geom2D {

constexpr float kTolerance = 0.00011920929f;  // 1000 times the float epsilon
bool equal(float a, float b);
bool isZero(float a);
// x < 0: x - trunc(x) + 1; otherwise x.
float normaliseAngle(float x);

class Point;

class Angle {
 public:
  Angle() = default;
  explicit Angle(float t) : turns(normaliseAngle(t)) {}
  int write(std::uint8_t* out, std::size_t size) const;
  int read(const std::uint8_t* in, std::size_t size);
  // Equal within the tolerance, a whole turn apart counting as equal.
  bool operator==(const Angle& o) const;
  float turns = 0.0f;
};

class Point {
 public:
  Point() = default;
  Point(float px, float py) : x(px), y(py) {}
  int write(std::uint8_t* out, std::size_t size) const;
  int read(const std::uint8_t* in, std::size_t size);
  void translate(float dx, float dy) {
    x += dx;
    y += dy;
  }
  // Counter-clockwise about the centre.
  void rotate(const Point& centre, const Angle& a);
  bool operator==(const Point& o) const { return equal(x, o.x) && equal(y, o.y); }
  float x = 0.0f, y = 0.0f;
};

class Direction {
 public:
  Direction() = default;
  Direction(float dx, float dy) : x(dx), y(dy) {}
  int write(std::uint8_t* out, std::size_t size) const;
  int read(const std::uint8_t* in, std::size_t size);
  void translate(float, float) {}
  void rotate(const Point& centre, const Angle& a);
  Angle angle() const;
  void setAngle(const Angle& a);
  void set(float dx, float dy) {
    x = dx;
    y = dy;
  }
  // The angle of other minus this one's, in [0, 1).
  Angle angleTo(const Direction& other) const;
  bool isParallel(const Direction& other) const;
  float dot(const Direction& o) const { return x * o.x + y * o.y; }
  // y y' - x x'.
  float product(const Direction& o) const { return y * o.y - x * o.x; }
  void normalise();
  float x = 1.0f, y = 0.0f;
};

enum class Kind : int { Line, Ray, Segment, HalfPlane, Circle, Polygon, Rectangle, Sector };

// One piece of a shape's outline: a line, ray or segment (origin + t
// direction, t within its range), or an arc (a circle within an angle range).
struct Piece {
  enum Type : int { LINE, RAY, SEGMENT, ARC } type = LINE;
  Point origin;
  Direction direction;
  Point centre;
  float radius = 0.0f;
  float start = 0.0f, end = 0.0f;
  bool full = false;
};
constexpr int kMaxPieces = 10;

class Shape {
 public:
  virtual ~Shape() = default;
  virtual Kind kind() const = 0;
  // Bytes written or read; 0 when the buffer is too small (or, reading, the data is refused).
  virtual int write(std::uint8_t* out, std::size_t size) const = 0;
  virtual int read(const std::uint8_t* in, std::size_t size) = 0;
  virtual void translate(float dx, float dy) = 0;
  virtual void rotate(const Point& centre, const Angle& a) = 0;
  virtual bool containsPoint(const Point& p, Point* out = nullptr) const = 0;
  // The outline's pieces; their count.
  virtual int pieces(Piece out[kMaxPieces]) const = 0;

  // Intersection with any shape: the other shape answers, with this one as
  // its argument. Returns the number of points; those beyond the capacity are
  // counted but not stored.
  int intersect(const Shape& other, Point* out, int capacity) const;
  // This shape as the receiver against the argument.
  int intersectWith(const Shape& argument, Point* out, int capacity) const;
  // Whether the shape lies wholly within this one.
  virtual bool contains(const Shape& other) const;
};

// Lines, rays, segments and half-planes: an origin and a direction (a
// segment's direction is B - A), with the vector operations on it.
class Linear : public Shape {
 public:
  int write(std::uint8_t* out, std::size_t size) const override;
  int read(const std::uint8_t* in, std::size_t size) override;
  void translate(float dx, float dy) override { origin.translate(dx, dy); }
  void rotate(const Point& centre, const Angle& a) override;
  Angle angle() const { return direction.angle(); }
  Direction asDirection() const { return direction; }
  void setAngle(const Angle& a) { direction.setAngle(a); }
  void set(float dx, float dy) { direction.set(dx, dy); }
  Angle angleTo(const Linear& other) const { return direction.angleTo(other.direction); }
  bool isParallel(const Linear& other) const { return direction.isParallel(other.direction); }
  float dot(const Linear& other) const { return direction.dot(other.direction); }
  float product(const Linear& other) const { return direction.product(other.direction); }
  Point origin;
  Direction direction;

 protected:
  Linear() = default;
  Linear(Point o, Direction d) : origin(o), direction(d) {}
  bool onCarrier(const Point& p) const;
  float parameterOf(const Point& p) const;
};

class Line : public Linear {
 public:
  Line() = default;
  Line(Point o, Direction d) : Linear(o, d) {}
  Kind kind() const override { return Kind::Line; }
  bool containsPoint(const Point& p, Point* out = nullptr) const override;
  int pieces(Piece out[kMaxPieces]) const override;
};

class Ray : public Linear {
 public:
  Ray() = default;
  Ray(Point o, Direction d) : Linear(o, d) {}
  Kind kind() const override { return Kind::Ray; }
  bool containsPoint(const Point& p, Point* out = nullptr) const override;
  int pieces(Piece out[kMaxPieces]) const override;
};

// Stored as its two ends.
class Segment : public Linear {
 public:
  Segment() : Linear(Point(0, 0), Direction(1, 0)) {}
  Segment(Point a, Point b) : Linear(a, Direction(b.x - a.x, b.y - a.y)) {}
  Kind kind() const override { return Kind::Segment; }
  Point a() const { return origin; }
  Point b() const { return Point(origin.x + direction.x, origin.y + direction.y); }
  int write(std::uint8_t* out, std::size_t size) const override;
  int read(const std::uint8_t* in, std::size_t size) override;
  void rotate(const Point& centre, const Angle& a) override;
  bool containsPoint(const Point& p, Point* out = nullptr) const override;
  int pieces(Piece out[kMaxPieces]) const override;
};

// The points clockwise of its directed boundary line, the line itself excluded.
class HalfPlane : public Linear {
 public:
  HalfPlane() = default;
  HalfPlane(Point o, Direction d) : Linear(o, d) {}
  Kind kind() const override { return Kind::HalfPlane; }
  bool containsPoint(const Point& p, Point* out = nullptr) const override;
  int pieces(Piece out[kMaxPieces]) const override;
  bool contains(const Shape& other) const override;
};

class Circle : public Shape {
 public:
  Circle() = default;
  Circle(Point c, float r) : centre(c), radius(r) {}
  Kind kind() const override { return Kind::Circle; }
  int write(std::uint8_t* out, std::size_t size) const override;
  int read(const std::uint8_t* in, std::size_t size) override;
  void translate(float dx, float dy) override { centre.translate(dx, dy); }
  void rotate(const Point& c, const Angle& a) override { centre.rotate(c, a); }
  bool containsPoint(const Point& p, Point* out = nullptr) const override;
  // The distance from the centre equals the radius exactly.
  bool onCircle(const Point& p) const;
  int pieces(Piece out[kMaxPieces]) const override;
  float area() const;
  Point centre;
  float radius = 1.0f;
};

class Polygon : public Shape {
 public:
  static constexpr int kMaxPoints = 10;
  Kind kind() const override { return Kind::Polygon; }
  int write(std::uint8_t* out, std::size_t size) const override;
  int read(const std::uint8_t* in, std::size_t size) override;
  void translate(float dx, float dy) override;
  void rotate(const Point& c, const Angle& a) override;
  bool containsPoint(const Point& p, Point* out = nullptr) const override;
  int pieces(Piece out[kMaxPieces]) const override;
  bool contains(const Shape& other) const override;
  // False when full.
  bool add(const Point& p);
  // Edge i to i + 1 (the last to the first) meets no later edge anywhere but
  // at edge i's ends; fewer than 3 points is not simple. Kept until the points change.
  bool isSimple() const;
  float area() const;
  Point centre() const;
  int count() const { return count_; }
  const Point& point(int i) const { return points_[i]; }

 private:
  Point points_[kMaxPoints];
  int count_ = 0;
  mutable bool simple_ = false;
  mutable bool recompute_ = true;
};

class Rectangle : public Shape {
 public:
  Rectangle();
  Rectangle(Point c0, Point c1);
  Kind kind() const override { return Kind::Rectangle; }
  int write(std::uint8_t* out, std::size_t size) const override;
  int read(const std::uint8_t* in, std::size_t size) override;
  void translate(float dx, float dy) override;
  void rotate(const Point& c, const Angle& a) override;
  bool containsPoint(const Point& p, Point* out = nullptr) const override;
  int pieces(Piece out[kMaxPieces]) const override;
  float area() const;
  Point centre() const;
  Point corner[4];
};

class Sector : public Shape {
 public:
  Kind kind() const override { return Kind::Sector; }
  int write(std::uint8_t* out, std::size_t size) const override;
  int read(const std::uint8_t* in, std::size_t size) override;
  void translate(float dx, float dy) override { centre.translate(dx, dy); }
  void rotate(const Point& c, const Angle& a) override;
  bool containsPoint(const Point& p, Point* out = nullptr) const override;
  int pieces(Piece out[kMaxPieces]) const override;
  float area() const;
  // The centre operation of the composite shapes gives the origin for a sector.
  Point centreOperation() const { return Point(0, 0); }
  Point centre;
  float start = 0.0f, end = 0.25f;
  float inner = 0.0f, outer = 1.0f;
};

// The angle range test of a sector: s <= x <= e when s < e; x >= s or x <= e
// when s > e; x equal to s when they are equal.
bool angleInRange(float x, float start, float end);

// The start-up pools: every object in its default state.
struct Pools {
  Angle angles[40];
  Point points[40];
  Direction directions[10];
  Line lines[10];
  Ray rays[10];
  Segment segments[10];
  HalfPlane halfPlanes[5];
  Circle circles[50];
  Rectangle rectangles[20];
  Polygon polygons[10];
  Sector sectors[10];
};
Pools& pools();

}  // namespace Geom2D
