// The sketch pad: analyst-style marks drawn over the match picture as pen
// strokes (curved and lofted pass arrows, rings around a spot, dashed run lines
// ending in an arrow head). A mark is asked for in pitch coordinates, projected
// once through the camera of that moment to normalised screen coordinates
// (x and y from -1 to 1, y up) and then stays put on the screen while its
// stroke is drawn progressively, as a ribbon with rounded ends and a dark drop
// shadow.
//
// Everything lives in fixed blocks made at creation: 32 strokes, a 5,504-byte
// bump pool for the curves, 48 strips over a 2,560-point store. A request that
// does not fit any of them is refused whole; only a clear gives room back.
#pragma once

#include <cstddef>
#include <cstdint>

namespace SGSM {

struct SketchPoint {
  float x = 0, y = 0;
};

// What a caller fills to add a mark.
struct SketchRequest {
  std::int32_t kind = 0;       // 0 blue arrow, 1 ring, 2 orange arrow, 3 dashed line with head, 4 head alone
  std::uint16_t duration = 0;  // drawing time in sixtieths of a second
  std::int32_t variant = 0;    // kind 0: 2 lofted, otherwise curled
  float x1 = 0, z1 = 0;        // first pitch point; kind 4: the head's screen position
  float x2 = 0, z2 = 0;        // second pitch point; kind 4: the head's screen direction
};

class SketchStroke;

class SketchCurve {
 public:
  virtual ~SketchCurve() = default;
  // The point at t (0 to 1); a curve may change the stroke's width scale or speed.
  virtual SketchPoint evaluate(SketchStroke& stroke, float t) const = 0;
};

class SketchBezier final : public SketchCurve {
 public:
  SketchBezier() = default;
  SketchBezier(SketchPoint p0, SketchPoint p2, SketchPoint p1, float slope, float base)
      : p0_(p0), p2_(p2), p1_(p1), slope_(slope), base_(base) {}
  SketchPoint evaluate(SketchStroke& stroke, float t) const override;

 private:
  SketchPoint p0_, p2_, p1_;  // ends, then the control point
  float slope_ = 0, base_ = 1;
};

class SketchLine final : public SketchCurve {
 public:
  SketchLine(SketchPoint p0, SketchPoint p1) : p0_(p0), p1_(p1) {}
  SketchPoint evaluate(SketchStroke& stroke, float t) const override;
  SketchPoint start() const { return p0_; }
  SketchPoint end() const { return p1_; }

 private:
  SketchPoint p0_, p1_;
};

class SketchRing final : public SketchCurve {
 public:
  SketchRing(SketchPoint centre, float size) : centre_(centre), size_(size) {}
  SketchPoint evaluate(SketchStroke& stroke, float t) const override;

 private:
  SketchPoint centre_;
  float size_;
};

class SketchArrow final : public SketchCurve {
 public:
  SketchArrow(SketchPoint start, SketchPoint end, SketchPoint control, float headSize);
  SketchPoint evaluate(SketchStroke& stroke, float t) const override;

 private:
  float headSize_;
  SketchBezier shaft_, head_[3];
};

class SketchArrowHead final : public SketchCurve {
 public:
  SketchArrowHead(SketchPoint position, SketchPoint direction);
  SketchPoint evaluate(SketchStroke& stroke, float t) const override;

 private:
  SketchBezier a_, b_;
};

struct SketchStrip {
  float colour[4] = {};  // carried, red, green, blue
  std::uint16_t first = 0, count = 0, capacity = 0;
};

class SketchRenderer {
 public:
  static constexpr int kStrips = 48;
  static constexpr int kPoints = 2560;

  SketchRenderer(SketchStrip* strips, SketchPoint* points) : strips_(strips), points_(points) {}
  // A strip of the capacity, or null when all strips are taken or the store
  // cannot hold its points.
  SketchStrip* allocateStrip(const float colour[4], std::uint16_t capacity);
  // False (nothing written) when the strip is full.
  bool append(SketchStrip* strip, SketchPoint p);
  // A filled ellipse at the centre, radius h across the frame's n and h/2 along d.
  void buildCap(SketchStrip* strip, SketchPoint centre, SketchPoint d, SketchPoint n, float h);
  void clear();
  int stripCount() const { return stripCount_; }
  const SketchStrip& strip(int i) const { return strips_[i]; }
  const SketchPoint& point(int i) const { return points_[i]; }
  // Points reserved by the strips.
  int pointsUsed() const;
  void draw();
  SketchStrip* stripBlock() const { return strips_; }
  SketchPoint* pointBlock() const { return points_; }

 private:
  void drawStrips();
  SketchStrip* strips_;
  SketchPoint* points_;
  int stripCount_ = 0;
  bool shadow_ = false;
  SketchPoint offset_;
};

// One block the curves are carved from in order; clear takes it all back.
class SketchPool {
 public:
  static constexpr std::size_t kBytes = 5504;
  explicit SketchPool(unsigned char* block) : block_(block) {}
  // Room for an object of the size, or null when the block cannot hold it.
  void* carve(std::size_t size, std::size_t alignment);
  void clear() { used_ = 0; }
  std::size_t used() const { return used_; }
  unsigned char* block() const { return block_; }

 private:
  unsigned char* block_;
  std::size_t used_ = 0;
};

class SketchStroke {
 public:
  using Finished = void (*)(SketchStroke& stroke, const SketchCurve* curve);

  explicit SketchStroke(SketchRenderer* renderer) : renderer_(renderer) { reset(); }
  void reset();
  void setWidthScale(float s) { widthScale_ = s; }
  float widthScale() const { return widthScale_; }
  void setSpeed(float s) { speed_ = s; }
  float speed() const { return speed_; }
  void setColour(float a, float r, float g, float b);
  const float* colour() const { return colour_; }
  void setSegments(std::uint16_t n) { segments_ = n; }
  std::uint16_t segments() const { return segments_; }
  void setWidth(float w) { width_ = w; }
  void setDuration(float seconds) { duration_ = seconds; }
  void setDashed(bool on, std::uint16_t period);
  void clearDashed() { dashed_ = false; }
  void setOnFinished(Finished f) { onFinished_ = f; }
  void setCurve(const SketchCurve* curve) { curve_ = curve; }
  const SketchCurve* curve() const { return curve_; }
  // Advances by the step in seconds and draws the new pieces; returns elapsed.
  float update(float step);
  SketchPoint evaluate(float t);
  std::uint16_t drawn() const { return drawn_; }
  bool finished() const { return drawn_ > segments_; }
  const SketchStrip* body() const { return body_; }
  const SketchStrip* endCap() const { return endCap_; }
  const SketchStrip* startCap() const { return startCap_; }

 private:
  const SketchCurve* curve_ = nullptr;
  std::uint16_t segments_ = 20, period_ = 2;
  float width_ = 0.02f, duration_ = 1.0f;
  Finished onFinished_ = nullptr;
  float widthScale_ = 1, speed_ = 1;
  float colour_[4] = {0, 1, 0, 0};
  float elapsed_ = 0;
  SketchRenderer* renderer_;
  SketchStrip *body_ = nullptr, *endCap_ = nullptr, *startCap_ = nullptr;
  std::uint16_t drawn_ = 0;
  bool winding_ = false, dashed_ = false;
};

struct SketchPad {
  static constexpr int kStrokes = 32;
  SketchRenderer* renderer = nullptr;
  SketchStroke* strokes = nullptr;  // kStrokes of them
  std::uint16_t used = 0;
  SketchPool* pool = nullptr;
};

}  // namespace SGSM

// Made at back-end entry, destroyed at its exit.
void SKETCHPAD_create();
void SKETCHPAD_destroy();
SGSM::SketchPad* SKETCHPAD_get();
void SKETCHPAD_clear();
// True when the mark was added.
bool SKETCHPAD_addSketch(const SGSM::SketchRequest& request);
// Advances every stroke in use by frames sixtieths of a second.
void SKETCHPAD_update(std::uint16_t frames);
void SKETCHPAD_render();
