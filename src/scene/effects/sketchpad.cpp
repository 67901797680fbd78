/*
 * Turns requests for marks into curves, and curves into ribbons of points that grow a little with
 * each update. Adding a mark projects its points, builds a curve in the pool and hands it to the
 * next free stroke. Updating a stroke samples its curve and appends point pairs to strips held by
 * the renderer, and rendering walks those strips twice, first for the shadow and then for the
 * colour. Strokes point into both the pool and the strips, so all three are emptied together. The
 * pad must be created first; without it the other entry points do nothing.
 */
#include "scene/effects/sketchpad.h"

#include <cmath>
#include <cstring>
#include <new>

#include "gfx/viewport.h"
#include "platform/calllog.h"
#include "platform/memory.h"
#include "scene/core/sgr.h"

namespace SGSM {

namespace {

constexpr const char* kTag = "SGSM::SketchPadAlloc";
// These sizes are in normalised screen units, where the picture spans 2 in each direction. A width
// of 0.006 is 5.76 pixels across on a screen 1920 wide, before the curve's width scale.
constexpr float kWidth = 0.006f;
constexpr float kHeadSize = 0.126f;
// The arrow's constructor takes 0.033 off the start and 0.4 * 0.126 + 0.028 = 0.0784 off the end,
// 0.1114 together, so this minimum leaves some shaft to draw.
constexpr float kMinArrowLength = 0.123f;
constexpr float kStartInset = 0.033f;

SketchPoint operator+(SketchPoint a, SketchPoint b) { return {a.x + b.x, a.y + b.y}; }
SketchPoint operator-(SketchPoint a, SketchPoint b) { return {a.x - b.x, a.y - b.y}; }
SketchPoint operator*(SketchPoint a, float s) { return {a.x * s, a.y * s}; }
float length(SketchPoint a) { return std::sqrt(a.x * a.x + a.y * a.y); }
// The unit vector along a; a zero vector stays zero.
SketchPoint unit(SketchPoint a) {
  const float l = length(a);
  return l > 0 ? a * (1.0f / l) : SketchPoint{};
}
SketchPoint lerp(SketchPoint a, SketchPoint b, float t) { return a + (b - a) * t; }
// a moved by the distance towards b.
SketchPoint towards(SketchPoint a, SketchPoint b, float distance) { return a + unit(b - a) * distance; }

// A mark's frame: local (a, b) maps to origin + size (a d + b n).
struct Frame {
  SketchPoint origin, d, n;
  float size;
  SketchPoint at(float a, float b) const { return origin + (d * a + n * b) * size; }
};
Frame frameAlong(SketchPoint origin, SketchPoint direction, float size) {
  // The second axis is the direction turned a quarter to the left (y up), so a positive b lies
  // left of the mark. A zero direction makes both axes zero and collapses the mark onto its
  // origin.
  const SketchPoint d = unit(direction);
  return {origin, d, {-d.y, d.x}, size};
}

}  // namespace

// --- Curves ----------------------------------------------------------------------------------------------

SketchPoint SketchBezier::evaluate(SketchStroke& stroke, float t) const {
  // The scale is left on the stroke as a side effect, and the stroke reads it after sampling.
  // Whichever point is evaluated last therefore sets the width.
  stroke.setWidthScale(slope_ * t + base_);
  return lerp(lerp(p0_, p1_, t), lerp(p1_, p2_, t), t);
}

SketchPoint SketchLine::evaluate(SketchStroke&, float t) const { return lerp(p0_, p1_, t); }

// A slightly tilted ellipse, a little over one turn, closing inwards like a
// hand-drawn loop; the pen swells and thins as it goes round.
SketchPoint SketchRing::evaluate(SketchStroke& stroke, float t) const {
  // The angle runs from -0.55 to 6.38, which is 6.93 radians or about 1.1 turns, so the end
  // overlaps the beginning.
  const float a = (6.3f * t - 0.5f) * 1.1f;
  // For the size 0.07 the scale swings between 16.005 * 0.07 = 1.12 and 26.005 * 0.07 = 1.82.
  stroke.setWidthScale((5.0f * std::cos(1.5f * a + 0.2f) + 21.005f) * size_);
  // The radius shrinks evenly from the full size to 0.8 of it, which keeps the overlapping end
  // inside the beginning.
  const float r = size_ * (1.0f - t) + 0.8f * size_ * t;
  const float p = a + 391.0f * 0.017444444f;
  const float ex = r * std::sin(p), ey = 1.2f * r * std::cos(p);
  return {centre_.x + ex - 0.027f * ey, centre_.y + ey + 0.429f * ex};
}

SketchArrow::SketchArrow(SketchPoint start, SketchPoint end, SketchPoint control, float headSize)
    : headSize_(headSize) {
  // Leave room for the head: the control point backs off from the end, the
  // end backs off towards the control point.
  const SketchPoint k = towards(control, end, -0.4f * headSize);
  // The tip sits at 0.4 head sizes beyond e. With a head of 0.126, e backs off 0.0784 and the tip
  // comes forward 0.0504, so the arrow stops 0.028 short of the requested end.
  const SketchPoint e = towards(end, k, 0.4f * headSize + 0.028f);
  const SketchPoint s = towards(start, k, kStartInset);
  shaft_ = SketchBezier(s, e, k, 1.38f, 1.0f);  // the pen widens towards the head
  const Frame f = frameAlong(e, e - k, headSize);
  // The head is one continuous pen line: from the shaft's end q0 out to the right barb q1, forward
  // to the tip q3, then back to the left barb q5. The points q2, q4 and q6 are the control points
  // that bend these strokes.
  const SketchPoint q0 = f.at(0, 0), q1 = f.at(-0.04f, -0.2f), q2 = f.at(-0.06f, -0.1f), q3 = f.at(0.4f, 0),
                    q4 = f.at(0.035f, -0.1f), q5 = f.at(-0.04f, 0.2f), q6 = f.at(-0.2038440f, 0.1f);
  // The constructor takes both ends first and the control point third. The first two head strokes
  // keep a constant width, while the last widens from 0.978 to 2.081.
  head_[0] = SketchBezier(q0, q1, q2, 0, 0.978f);
  head_[1] = SketchBezier(q1, q3, q4, 0, 0.978f);
  head_[2] = SketchBezier(q3, q5, q6, 1.103f, 0.978f);
}

// The shaft takes the first half of the time, each head stroke a sixth.
SketchPoint SketchArrow::evaluate(SketchStroke& stroke, float t) const {
  // Each part starts where the one before it ended, so the ribbon does not jump. With 40 segments
  // the shaft gets pieces 1 to 20, and t = 0.5 already falls on the head's first point, which is
  // the shaft's end.
  stroke.setSpeed(1.0f);
  if (t < 0.5f) return shaft_.evaluate(stroke, 2.0f * t);
  if (t < 2.0f / 3.0f) return head_[0].evaluate(stroke, 6.0f * (t - 0.5f));
  if (t < 5.0f / 6.0f) return head_[1].evaluate(stroke, 6.0f * (t - 2.0f / 3.0f));
  if (t <= 1.0f) return head_[2].evaluate(stroke, 6.0f * (t - 5.0f / 6.0f));
  return {};
}

SketchArrowHead::SketchArrowHead(SketchPoint position, SketchPoint direction) {
  const Frame f = frameAlong(position, direction, kHeadSize);
  // The tip is the given position itself, and both barbs lie behind it. With 8 segments, piece 4
  // ends at t = 0.5, exactly on the tip, so the corner stays sharp.
  a_ = SketchBezier(f.at(-0.344f, -0.2f), f.at(0, 0), f.at(-0.311f, -0.1f), 0, 1.0f);
  b_ = SketchBezier(f.at(0, 0), f.at(-0.344f, 0.2f), f.at(-0.311f, 0.1f), 0, 1.0f);
}

SketchPoint SketchArrowHead::evaluate(SketchStroke& stroke, float t) const {
  return t < 0.5f ? a_.evaluate(stroke, 2.0f * t) : b_.evaluate(stroke, 2.0f * (t - 0.5f));
}

// --- Renderer ------------------------------------------------------------------------------------------

int SketchRenderer::pointsUsed() const {
  if (stripCount_ == 0) return 0;
  // Strips are stacked in the store without gaps, so the end of the last one is the total. It
  // counts reserved capacity, not points written, because an earlier strip may still be growing.
  const SketchStrip& last = strips_[stripCount_ - 1];
  return last.first + last.capacity;
}

SketchStrip* SketchRenderer::allocateStrip(const float colour[4], std::uint16_t capacity) {
  if (stripCount_ >= kStrips) return nullptr;
  const int first = pointsUsed();
  if (first + capacity > kPoints) return nullptr;
  SketchStrip& s = strips_[stripCount_++];
  // The colour is copied, so a later change of the stroke's colour does not reach strips it
  // already has.
  std::memcpy(s.colour, colour, sizeof s.colour);
  s.first = static_cast<std::uint16_t>(first);
  s.count = 0;
  s.capacity = capacity;
  return &s;
}

bool SketchRenderer::append(SketchStrip* strip, SketchPoint p) {
  if (!strip || strip->count >= strip->capacity) return false;
  points_[strip->first + strip->count++] = p;
  return true;
}

void SketchRenderer::buildCap(SketchStrip* strip, SketchPoint centre, SketchPoint d, SketchPoint n, float h) {
  if (!strip) return;
  // Starting again from zero lets the end cap be rebuilt in place at each new piece, so it travels
  // with the pen.
  strip->count = 0;
  const int usable = strip->capacity & ~1;
  if (usable < 2) return;
  // The first and last steps give one point and each step between gives two. A capacity of 16
  // makes m = 7, so 2 + 7 * 2 = 16 points fill the strip exactly. The points alternate between the
  // two sides of the frame, which zigzags the strip across the ellipse.
  const int m = (usable - 2) / 2;
  for (int i = 0; i <= m + 1; ++i) {
    const float angle = static_cast<float>(i) / static_cast<float>(m + 1) * 3.15f;
    const float s = std::sin(angle) * h / 2.0f, c = std::cos(angle) * h;
    append(strip, centre + d * s + n * c);
    if (i != 0 && i != m + 1) append(strip, centre - d * s + n * c);
  }
}

void SketchRenderer::clear() { stripCount_ = 0; }

void SketchRenderer::drawStrips() {
  const float width = SGR_getScreenWidth(), height = SGR_getScreenHeight();
  for (int i = 0; i < stripCount_; ++i) {
    const SketchStrip& s = strips_[i];
    if (s.count == 0) continue;
    float r = s.colour[1], g = s.colour[2], b = s.colour[3];
    if (shadow_) {
      r /= 4;
      g /= 3;
      b /= 4;
    }
    const auto byte = [](float v) {
      // The clamp keeps a channel from spilling into its neighbour in the packed colour. The
      // factor 255.99 maps 1.0 to 255 without reaching 256.
      const float c = v < 0 ? 0.0f : v > 1 ? 1.0f : v;
      return static_cast<std::uint32_t>(c * 255.99f);
    };
    SGR_setColour(0xFF000000u | byte(r) << 16 | byte(g) << 8 | byte(b));
    SGR_beginPrims(2);
    for (int k = 0; k < s.count; ++k) {
      const SketchPoint& p = points_[s.first + k];
      // Maps -1 to 1 onto pixels and flips y, so y = 1 is the top row. The offset is added before
      // scaling and so is in normalised units.
      const float v[3] = {(p.x + offset_.x + 1.0f) * width / 2.0f, (1.0f - (p.y + offset_.y)) * height / 2.0f, 1.0f};
      SGR_vertex(v);
    }
    SGR_endPrims();
  }
}

void SketchRenderer::draw() {
  if (stripCount_ == 0) return;
  static const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  SGR_setDepthTest(1);
  SGR_setDepthFunc(0);
  SGR_setCullEnable(1);
  SGR_setCullDirection(1);
  SGR_setTexture(nullptr);
  SGR_setAlphaTest(0);
  SGR_setBlendMode(3);
  SGR_setOrtho(1);
  SGR_setImmediateMatrix(kIdentity);
  // All shadows are drawn before any coloured strip, so no mark's shadow darkens another mark. The
  // offset lowers them by 0.0066667 * height / 2, or 2.4 pixels on a screen 720 high.
  shadow_ = true;
  offset_ = {0.0f, -0.0066667f};
  drawStrips();
  shadow_ = false;
  offset_ = {};
  drawStrips();
  // Only the orthographic mode, alpha test and culling are switched back here. Depth, blend and
  // texture settings are left as this method set them, so the next drawing must choose its own.
  SGR_setOrtho(0);
  SGR_setAlphaTest(1);
  SGR_setCullEnable(0);
}

// --- Pool ------------------------------------------------------------------------------------------------

void* SketchPool::carve(std::size_t size, std::size_t alignment) {
  // Rounds the offset up to the alignment: with 100 bytes used and an alignment of 8, the object
  // starts at 104. This aligns within the block only, so the block itself must be aligned at least
  // as strictly.
  const std::size_t start = (used_ + alignment - 1) / alignment * alignment;
  // Testing the start first keeps the unsigned subtraction from wrapping. A refusal leaves the
  // used count unchanged, so a smaller object may still fit.
  if (start > kBytes || size > kBytes - start) return nullptr;
  used_ = start + size;
  return block_ + start;
}

// --- Stroke ------------------------------------------------------------------------------------------------

void SketchStroke::reset() {
  // The curve, width, duration and colour keep their old values, and adding a sketch sets each of
  // them. Dashing and the finish callback are set for run lines only, so other marks rely on being
  // cleared here.
  elapsed_ = 0;
  body_ = endCap_ = startCap_ = nullptr;
  drawn_ = 0;
  winding_ = false;
  dashed_ = false;
  period_ = 2;
  widthScale_ = 1;
  onFinished_ = nullptr;
  speed_ = 1;
  segments_ = 20;
}

void SketchStroke::setColour(float a, float r, float g, float b) {
  colour_[0] = a;
  colour_[1] = r;
  colour_[2] = g;
  colour_[3] = b;
}

void SketchStroke::setDashed(bool on, std::uint16_t period) {
  dashed_ = on;
  period_ = period;
}

SketchPoint SketchStroke::evaluate(float t) { return curve_ ? curve_->evaluate(*this, t) : SketchPoint{}; }

float SketchStroke::update(float step) {
  elapsed_ += speed_ * step;
  // A finished stroke has drawn one more than its segment count, because step 0 only reserves
  // strips. Returning here also keeps the finish callback from firing twice.
  if (drawn_ > segments_) return elapsed_;
  // A duration of zero completes the stroke on the first update with a positive step.
  float progress = duration_ > 0 ? elapsed_ / duration_ : (elapsed_ > 0 ? 1.0f : 0.0f);
  progress = progress < 0 ? 0.0f : progress > 1 ? 1.0f : progress;
  // With 40 segments at half time the target is 21, so steps up to 20 are done. However large the
  // time step, the loop catches up on each piece in between.
  const int target = static_cast<int>(static_cast<float>(segments_) * progress) + 1;
  int b = drawn_;
  for (; b < target; ++b) {
    if (b == 0) {
      winding_ = false;
      // One pair for the start and one per segment, plus two points for each dash reversal. For 40
      // segments and period 4 that is 82 + 42 = 124. The extra 2 covers a last reversal when the
      // count ends just before a multiple of the period, as 39 does.
      int capacity = (segments_ + 1) * 2;
      if (dashed_ && period_ > 0) capacity += segments_ / period_ * 4 + 2;
      if (capacity > SketchRenderer::kPoints) capacity = SketchRenderer::kPoints;
      body_ = renderer_->allocateStrip(colour_, static_cast<std::uint16_t>(capacity));
      // Each stroke takes three strips, so 48 strips serve at most 16 strokes between clears.
      endCap_ = renderer_->allocateStrip(colour_, 16);
      startCap_ = renderer_->allocateStrip(colour_, 16);
      continue;
    }
    // If a strip was refused, the stroke stays at step 1: it draws nothing and, having segments
    // left, never calls its finish callback.
    if (!body_ || !endCap_ || !startCap_) break;
    const float n = static_cast<float>(segments_);
    // The order matters: evaluating q second leaves the width scale of the piece's far end on the
    // stroke for the half width below.
    const SketchPoint p = evaluate(static_cast<float>(b - 1) / n);
    const SketchPoint q = evaluate(static_cast<float>(b) / n);
    const SketchPoint d = unit(q - p), across = {-d.y, d.x};
    const float h = widthScale_ * width_ * 0.5f;
    if (b == 1) {
      renderer_->buildCap(startCap_, p, d, across, h);
      renderer_->append(body_, p - across * h);
      renderer_->append(body_, p + across * h);
    }
    renderer_->buildCap(endCap_, q, d, across, h);
    const SketchPoint right = q - across * h, left = q + across * h;
    // Pairs go in as right then left, matching the first pair. After a reversal the order swaps,
    // so the pieces stay consistently turned until the next one.
    renderer_->append(body_, winding_ ? left : right);
    renderer_->append(body_, winding_ ? right : left);
    // A reversed repeat of the last pair turns the next quads away from the
    // viewer until the next break, so culling leaves a gap.
    if (dashed_ && period_ > 0 && (b % period_ == 0 || (b + 1) % period_ == 0) && body_->count >= 2) {
      const SketchPoint last = renderer_->point(body_->first + body_->count - 1);
      const SketchPoint before = renderer_->point(body_->first + body_->count - 2);
      renderer_->append(body_, last);
      renderer_->append(body_, before);
      winding_ = !winding_;
    }
  }
  // Progress is stored before the callback runs, since the callback may add another stroke to the
  // pad.
  drawn_ = static_cast<std::uint16_t>(b);
  if (drawn_ > segments_ && onFinished_) onFinished_(*this, curve_);
  return elapsed_;
}

}  // namespace SGSM

// --- The pad ---------------------------------------------------------------------------------------------------

namespace {

using namespace SGSM;

SketchPad* g_pad = nullptr;

template <typename T>
T* allocate(std::size_t count = 1) {
  // Returns raw memory; the caller must construct the objects in place before using them.
  return static_cast<T*>(MEM_allocTagged(kTag, static_cast<std::int32_t>(sizeof(T) * count), 16, 0, 0));
}

// The pitch point at the height on the screen of the current camera, with its
// distance in front of the eye; false when it cannot be placed.
bool project(float x, float height, float z, SketchPoint* screen, float* depth) {
  VEXL::Matrix4 view, projection;
  SGR_getViewMatrix(&view.m[0][0]);
  SGR_peekProjectionMatrix(&projection.m[0][0]);
  const float world[4] = {x, height, z, 1.0f};
  float eye[4], clip[4];
  view.TransformArray(world, eye, 1);
  projection.TransformArray(eye, clip, 1);
  *depth = -eye[2];
  // A zero w cannot be divided by. Points behind the eye can still give finite coordinates, so
  // callers must also check the depth.
  if (clip[3] == 0) return false;
  *screen = {clip[0] / clip[3], clip[1] / clip[3]};
  return std::isfinite(screen->x) && std::isfinite(screen->y) && std::isfinite(*depth);
}

// Projects at the marks' height; false when behind or too near the eye.
bool place(float x, float z, SketchPoint* screen, float height = 50.0f) {
  float depth = 0;
  return project(x, height, z, screen, &depth) && depth >= 1.0f;
}

template <typename Curve, typename... Args>
Curve* carve(Args... args) {
  // Needs an existing pad. The pool never runs destructors, so a curve type carved here must not
  // own anything.
  void* room = g_pad->pool->carve(sizeof(Curve), alignof(Curve));
  return room ? new (room) Curve(args...) : nullptr;
}

void addHead(SketchStroke&, const SketchCurve* curve);

}  // namespace

void SKETCHPAD_create() {
  calllog::record("SKETCHPAD_create");
  if (g_pad) SKETCHPAD_destroy();
  auto* pad = allocate<SketchPad>();
  auto* renderer = allocate<SketchRenderer>();
  auto* strips = allocate<SketchStrip>(SketchRenderer::kStrips);
  auto* points = allocate<SketchPoint>(SketchRenderer::kPoints);
  auto* strokes = allocate<SketchStroke>(SketchPad::kStrokes);
  auto* pool = allocate<SketchPool>();
  auto* block = static_cast<unsigned char*>(MEM_allocTagged(kTag, SketchPool::kBytes, 16, 0, 0));
  // Either all blocks exist or none is kept. On failure the pad pointer stays null and the other
  // entry points treat the pad as absent.
  if (!pad || !renderer || !strips || !points || !strokes || !pool || !block) {
    for (void* p : {static_cast<void*>(pad), static_cast<void*>(renderer), static_cast<void*>(strips),
                    static_cast<void*>(points), static_cast<void*>(strokes), static_cast<void*>(pool),
                    static_cast<void*>(block)})
      if (p) MEM_free(p);
    return;
  }
  for (int i = 0; i < SketchRenderer::kStrips; ++i) new (&strips[i]) SketchStrip();
  for (int i = 0; i < SketchRenderer::kPoints; ++i) new (&points[i]) SketchPoint();
  g_pad = new (pad) SketchPad();
  g_pad->renderer = new (renderer) SketchRenderer(strips, points);
  g_pad->strokes = strokes;
  for (int i = 0; i < SketchPad::kStrokes; ++i) new (&strokes[i]) SketchStroke(g_pad->renderer);
  g_pad->pool = new (pool) SketchPool(block);
}

void SKETCHPAD_destroy() {
  calllog::record("SKETCHPAD_destroy");
  if (!g_pad) return;
  // Every object here is trivially destroyed (the curves hold no resources),
  // so the blocks go back as they are.
  MEM_free(g_pad->strokes);
  // The pool's block and the renderer's strips and points are reached through their owners, so
  // they must be freed before them.
  MEM_free(g_pad->pool->block());
  MEM_free(g_pad->pool);
  MEM_free(g_pad->renderer->stripBlock());
  MEM_free(g_pad->renderer->pointBlock());
  MEM_free(g_pad->renderer);
  MEM_free(g_pad);
  g_pad = nullptr;
}

SketchPad* SKETCHPAD_get() { return g_pad; }

void SKETCHPAD_clear() {
  if (!g_pad) return;
  // These resets belong together: strokes hold pointers into the strips and the pool, and leaving
  // a stroke in use after either was emptied would let it draw from reused memory.
  g_pad->renderer->clear();
  for (int i = 0; i < SketchPad::kStrokes; ++i) g_pad->strokes[i].reset();
  g_pad->pool->clear();
  g_pad->used = 0;
}

bool SKETCHPAD_addSketch(const SketchRequest& r) {
  if (!g_pad || r.kind < 0 || r.kind > 4) return false;
  // A request that finds no stroke is refused before it takes pool memory.
  if (g_pad->used >= SketchPad::kStrokes) return false;
  SketchCurve* curve = nullptr;
  // White unless a case changes it. The first value is only carried along, as drawing packs full
  // opacity.
  float colour[4] = {0, 1, 1, 1};
  std::uint16_t segments = 0;
  bool dashed = false;
  switch (r.kind) {
    case 0: {  // blue arrow, curled or lofted
      // A lofted arrow raises the midpoint to 0.6 of the pitch distance, so points 1000 apart give
      // a height of 600. A curled one shifts it sideways by 0.167 of the distance: from (0, 0) to
      // (600, 0) the control point is (300, -100.2).
      const float mx = (r.x1 + r.x2) / 2, mz = (r.z1 + r.z2) / 2;
      SketchPoint control, start, end;
      const bool controlPlaced =
          r.variant == 2 ? place(mx, mz, &control, 0.6f * std::hypot(r.x2 - r.x1, r.z2 - r.z1))
                         : place(mx + 0.167f * (r.z2 - r.z1), mz - 0.167f * (r.x2 - r.x1), &control);
      if (!controlPlaced || !place(r.x1, r.z1, &start) || !place(r.x2, r.z2, &end)) return false;
      if (length(end - start) < kMinArrowLength) return false;
      curve = carve<SketchArrow>(start, end, control, kHeadSize);
      colour[0] = 1.0f, colour[1] = 95.0f / 255, colour[2] = 188.0f / 255, colour[3] = 245.0f / 255;
      segments = 40;
      break;
    }
    case 1: {  // ring
      SketchPoint centre;
      if (!place(r.x1, r.z1, &centre)) return false;
      curve = carve<SketchRing>(centre, 0.07f);
      segments = 64;
      break;
    }
    case 2: {  // orange arrow, bowed upwards on the screen
      SketchPoint start, end;
      if (!place(r.x1, r.z1, &start) || !place(r.x2, r.z2, &end)) return false;
      if (length(end - start) < kMinArrowLength) return false;
      // The bow grows with the horizontal distance on the screen: 1.0 apart lifts the control
      // point by 0.335, while a vertical arrow stays straight.
      const SketchPoint control = {(start.x + end.x) / 2, (start.y + end.y) / 2 + 0.335f * std::fabs(start.x - end.x)};
      curve = carve<SketchArrow>(start, end, control, kHeadSize);
      colour[0] = 1.0f, colour[1] = 252.0f / 255, colour[2] = 164.0f / 255, colour[3] = 4.0f / 255;
      segments = 40;
      break;
    }
    case 3: {  // dashed run line; its head follows when it is drawn
      SketchPoint start, end;
      if (!place(r.x1, r.z1, &start) || !place(r.x2, r.z2, &end)) return false;
      start = towards(start, end, kStartInset);
      curve = carve<SketchLine>(start, end);
      // About 80 pieces per unit keeps the dashes equally long on short lines: a length of 0.25
      // gives 20 pieces. From 0.5 on the count stays at 40 and the dashes stretch. Below 0.0125 it
      // is 0, and the line finishes at once with only its head.
      const float steps = length(end - start) * 80.0f;
      segments = static_cast<std::uint16_t>(steps < 40.0f ? static_cast<int>(steps) : 40);
      dashed = true;
      break;
    }
    case 4:  // arrow head at a screen position
      curve = carve<SketchArrowHead>(SketchPoint{r.x1, r.z1}, SketchPoint{r.x2, r.z2});
      segments = 8;
      break;
  }
  if (!curve) return false;  // the pool is full
  // The stroke is claimed only once its curve exists, so a refused request leaves no empty stroke
  // in use.
  SketchStroke& s = g_pad->strokes[g_pad->used++];
  s.setColour(colour[0], colour[1], colour[2], colour[3]);
  s.setSegments(segments);
  s.setWidth(kWidth);
  if (dashed) {
    s.setDashed(true, 4);
    s.setOnFinished(addHead);
  }
  s.setDuration(static_cast<float>(r.duration) / 60.0f);
  s.setCurve(curve);
  return true;
}

namespace {
// A finished run line gets its arrow head at its end, pointing along it.
void addHead(SketchStroke&, const SketchCurve* curve) {
  // The cast holds because only run lines register this callback, and their curve is a SketchLine.
  const auto* line = static_cast<const SketchLine*>(curve);
  SketchRequest head;
  head.kind = 4;
  head.duration = 10;
  const SketchPoint start = line->start(), end = line->end();
  // Kind 4 reads these fields as screen values, so the line's already projected points pass
  // through unchanged. If the pad has no room, the line simply stays without a head.
  head.x1 = end.x;
  head.z1 = end.y;
  head.x2 = end.x - start.x;
  head.z2 = end.y - start.y;
  SKETCHPAD_addSketch(head);
}
}  // namespace

void SKETCHPAD_update(std::uint16_t frames) {
  if (!g_pad) return;
  const float step = static_cast<float>(frames) / 60.0f;
  // A stroke added while the pass runs (a run line's head) is advanced in it too.
  for (int i = 0; i < g_pad->used; ++i) g_pad->strokes[i].update(step);
}

void SKETCHPAD_render() {
  // A mark first shows after an update, since its strips are reserved and filled there.
  if (g_pad) g_pad->renderer->draw();
}
