/*
 * Draws a clip as a row of panels, one for each chosen tick. The set of ticks is built first,
 * because its size fixes the image's width; then each panel asks the clip for its joints and root
 * at that tick, projects them from the side and from above, and draws lines and circles that all
 * end in plot. Later drawing covers earlier drawing, so the order within a panel is grid, path,
 * figure, contact frame and ball.
 */
#include "tools/anim_sheet.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

namespace tools {
namespace {

constexpr int kPanel = 150;   // panel width and the height of each view, pixels
constexpr float kScale = 1.2f;  // pixels per unit

struct Colour {
  std::uint8_t r, g, b;
};
const Colour kInk{30, 30, 30}, kLeft{40, 90, 220}, kRight{220, 50, 40}, kGround{150, 150, 150}, kBall{240, 170, 0},
    kFrame{230, 0, 0}, kGrid{225, 225, 225}, kPath{120, 190, 120};

void plot(RgbaImage& img, int x, int y, Colour c) {
  // Points off the image are dropped here, so callers need not clip. The test is against the image
  // and not the panel, so a long limb can run into the next column.
  if (x < 0 || y < 0 || x >= img.width || y >= img.height) return;
  std::uint8_t* p = img.at(x, y);
  p[0] = c.r;
  p[1] = c.g;
  p[2] = c.b;
  p[3] = 255;
}

void line(RgbaImage& img, float x0, float y0, float x1, float y1, Colour c, int thick = 2) {
  // Samples lie at most a pixel apart on the longer axis. The added 1 keeps steps above zero, so a
  // line whose ends coincide draws a dot instead of dividing by zero.
  const int steps = static_cast<int>(std::ceil(std::fmax(std::fabs(x1 - x0), std::fabs(y1 - y0)))) + 1;
  for (int i = 0; i <= steps; ++i) {
    const float u = static_cast<float>(i) / static_cast<float>(steps);
    const int x = static_cast<int>(std::lround(x0 + u * (x1 - x0))), y = static_cast<int>(std::lround(y0 + u * (y1 - y0)));
    for (int dx = 0; dx < thick; ++dx)
      for (int dy = 0; dy < thick; ++dy) plot(img, x + dx, y + dy, c);
  }
}

void circle(RgbaImage& img, float cx, float cy, float r, Colour c) {
  // The circumference is a little over 6 times r, so each chord is about a pixel long; the head's
  // radius of 6 gives 36 chords.
  const int steps = std::max(16, static_cast<int>(r * 6.0f));
  for (int i = 0; i < steps; ++i) {
    const float a0 = 2.0f * tools::rig::kPi * static_cast<float>(i) / static_cast<float>(steps);
    const float a1 = 2.0f * tools::rig::kPi * static_cast<float>(i + 1) / static_cast<float>(steps);
    line(img, cx + r * std::cos(a0), cy + r * std::sin(a0), cx + r * std::cos(a1), cy + r * std::sin(a1), c, 1);
  }
}

Colour boneColour(int bone) {
  if ((bone >= 6 && bone <= 11) || (bone >= 18 && bone <= 21)) return kLeft;
  if ((bone >= 12 && bone <= 17) || (bone >= 22 && bone <= 25)) return kRight;
  return kInk;
}

// The times at which a property marks a touch of the ball.
bool isContact(std::uint16_t id) { return id == 25 || id == 27 || id == 28 || id == 51 || id == 52 || id == 14; }

// A contact record's point (angle, distance, height of the ball's lowest point).
bool recordPoint(const AlProperty& p, float out[3]) {
  // Ids 14 and 28 count for isContact but are refused here, so their panels get the red frame
  // without a ball. The 8 bytes are one float and two halfwords.
  if (p.body.size() < 8 || (p.id != 27 && p.id != 25 && p.id != 51 && p.id != 52)) return false;
  float angle;
  std::uint32_t bits = static_cast<std::uint32_t>(p.body[0] | p.body[1] << 8 | p.body[2] << 16 | p.body[3] << 24);
  std::memcpy(&angle, &bits, 4);
  const float distance = static_cast<float>(p.body[4] | p.body[5] << 8);
  const float height = static_cast<float>(p.body[6] | p.body[7] << 8);
  // The angle is in turns, from +z towards +x: 0.25 at distance 40 gives x = 40 and z = 0.
  out[0] = distance * std::sin(2.0f * tools::rig::kPi * angle);
  out[1] = height + tools::rig::kBallRadius;
  out[2] = distance * std::cos(2.0f * tools::rig::kPi * angle);
  return true;
}

}  // namespace

bool drawContactSheet(const clips::Library& lib, const std::string& name, RgbaImage* out, std::string* error) {
  const NamedEntry* e = lib.find(name);
  const clips::ClipRef* c = lib.clipOf(name);
  if (!e || !c || !c->body) {
    *error = "no sequence \"" + name + "\" in the clip library";
    return false;
  }
  const int length = static_cast<int>(std::lround(c->length()));
  // The ticks drawn: regular steps, the end and every contact.
  std::set<int> ticks;
  // The step is a multiple of 4 that gives about ten panels: a length of 100 steps by 12, a length
  // of 32 by 4. The set sorts the ticks and drops repeats, so an end that falls on a step is drawn
  // once.
  const int step = std::max(4, (length / 10 + 3) / 4 * 4);
  for (int t = 0; t <= length; t += step) ticks.insert(t);
  ticks.insert(length);
  std::set<int> contacts;
  for (const AlProperty& p : e->entry.properties)
    if (isContact(p.id) && p.time >= 0 && p.time <= length) {
      ticks.insert(p.time);
      contacts.insert(p.time);
    }
  out->resize(kPanel * static_cast<int>(ticks.size()), 2 * kPanel);
  for (std::size_t i = 0; i < out->pixels.size(); i += 4) {
    out->pixels[i] = out->pixels[i + 1] = out->pixels[i + 2] = 255;
    out->pixels[i + 3] = 255;
  }
  int column = 0;
  for (int t : ticks) {
    const float x0 = static_cast<float>(column * kPanel);
    tools::rig::Joints j;
    c->joints(static_cast<float>(t), &j);
    float ground[3], heading;
    c->root(static_cast<float>(t), ground, &heading);
    // Views centred on the root: the side view shows z to the right and y
    // up, the top view x to the right and z up.
    const float sideX = x0 + 0.5f * kPanel, sideY = kPanel - 12.0f;
    // Image y grows downwards, so both views subtract their upward axis. At 1.2 pixels per unit, a
    // joint 50 units up lies 60 pixels above the ground line.
    const float topX = x0 + 0.5f * kPanel, topY = 1.5f * kPanel;
    auto side = [&](const float p[3], float* px, float* py) {
      *px = sideX + (p[2] - ground[2]) * kScale;
      *py = sideY - p[1] * kScale;
    };
    auto top = [&](const float p[3], float* px, float* py) {
      *px = topX + (p[0] - ground[0]) * kScale;
      *py = topY - (p[2] - ground[2]) * kScale;
    };
    // Panel frames, the ground, and the time as a bar along the top.
    line(*out, x0, 0, x0, 2 * kPanel, kGrid, 1);
    line(*out, x0, kPanel, x0 + kPanel, kPanel, kGrid, 1);
    line(*out, x0 + 4, sideY, x0 + kPanel - 4, sideY, kGround, 1);
    // The max keeps a clip of length 0 from dividing by zero. At tick 8 of 32 the bar fills a
    // quarter of its 142 pixels.
    line(*out, x0 + 4, 3, x0 + 4 + (kPanel - 8) * static_cast<float>(t) / static_cast<float>(std::max(length, 1)), 3,
         kInk, 2);
    // The root's path so far, from above.
    for (int s = 0; s + 1 <= t; ++s) {
      // Points are placed relative to the root at t, so the path ends at the centre of the view;
      // the panel for tick 0 has no path.
      float a[3], b[3], h;
      c->root(static_cast<float>(s), a, &h);
      c->root(static_cast<float>(s + 1), b, &h);
      float ax, ay, bx, by;
      top(a, &ax, &ay);
      top(b, &bx, &by);
      line(*out, ax, ay, bx, by, kPath, 1);
    }
    // Bone 0 serves only as the start of lines. Each line runs from parent to bone and takes the
    // bone's colour, so the link into a limb already shows its side.
    for (int b = 1; b < tools::rig::kBodyBones; ++b) {
      const int parent = tools::rig::parentOf(b);
      float ax, ay, bx, by;
      side(j.at[parent], &ax, &ay);
      side(j.at[b], &bx, &by);
      line(*out, ax, ay, bx, by, boneColour(b));
      top(j.at[parent], &ax, &ay);
      top(j.at[b], &bx, &by);
      line(*out, ax, ay, bx, by, boneColour(b));
    }
    float head[3], hx, hy;
    tools::rig::forehead(j, head);
    side(head, &hx, &hy);
    circle(*out, hx, hy, 5.0f * kScale, kInk);
    top(head, &hx, &hy);
    circle(*out, hx, hy, 5.0f * kScale, kInk);
    if (contacts.count(t)) {
      line(*out, x0 + 1, 1, x0 + kPanel - 2, 1, kFrame, 2);
      line(*out, x0 + 1, 2 * kPanel - 3, x0 + kPanel - 2, 2 * kPanel - 3, kFrame, 2);
      line(*out, x0 + 1, 1, x0 + 1, 2 * kPanel - 2, kFrame, 2);
      line(*out, x0 + kPanel - 3, 1, x0 + kPanel - 3, 2 * kPanel - 2, kFrame, 2);
      for (const AlProperty& p : e->entry.properties) {
        float ball[3];
        if (p.time != t || !recordPoint(p, ball)) continue;
        float bx, by;
        side(ball, &bx, &by);
        circle(*out, bx, by, tools::rig::kBallRadius * kScale, kBall);
        top(ball, &bx, &by);
        circle(*out, bx, by, tools::rig::kBallRadius * kScale, kBall);
      }
    }
    ++column;
  }
  return true;
}

}  // namespace tools
