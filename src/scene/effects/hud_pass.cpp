/*
 * Turns the match's indicator queue into a list of element draws, and works out the geometry and
 * timing of the HUD's other marks. HUD_indicatorPass walks the queue twice: the first walk
 * collects flags that the second needs, whatever the order of the entries. In the second walk each
 * entry goes through `value`, which makes its arguments floats, and through `add`, which appends
 * the draw call. The functions here keep no state: countdowns, glow indices and result lists
 * belong to the caller.
 */
#include "scene/effects/hud_pass.h"

#include <algorithm>
#include <cmath>

#include "platform/mathutil.h"

namespace {

// Kinds whose values the match posts as integers.
bool integerValues(std::int32_t kind) { return kind == 2 || kind == 3 || kind == 36 || kind == 37; }

// The kind decides which member is read, and the result is a float for every kind. Cases that need
// an index convert it back to an integer and check its range.
float value(const PitchIndicator& e, int i) {
  return integerValues(e.kind) ? static_cast<float>(e.values[i].i) : e.values[i].f;
}

// A null `at` means the element is drawn at its own anchor; the call then carries 0, 0 as its
// place.
void add(HudPassResult* out, int element, const float* at, float a, float b, float c, float d) {
  HudDrawCall call{element, at != nullptr, {at ? at[0] : 0.0f, at ? at[1] : 0.0f}, {a, b, c, d}};
  out->calls.push_back(call);
}

// Row vector times matrix: in[3] multiplies m[12] to m[15], so the translation sits in the last
// four values.
void transform(const float* m, const float in[4], float out[4]) {
  for (int j = 0; j < 4; ++j) out[j] = in[0] * m[j] + in[1] * m[4 + j] + in[2] * m[8 + j] + in[3] * m[12 + j];
}

// Moves `p` onto the segment from `c` where it crosses the line coordinate
// axis = limit, when p lies beyond it.
void clip(const float c[2], float p[2], int axis, float limit, bool beyondIsGreater) {
  // The equality test keeps the division below from dividing by zero. From c = (320, 240) and p =
  // (960, 400) with x limited to 588, t is 268 / 640 = 0.41875 and p becomes (588, 307).
  const bool beyond = beyondIsGreater ? p[axis] > limit : p[axis] < limit;
  if (!beyond || p[axis] == c[axis]) return;
  const float t = (limit - c[axis]) / (p[axis] - c[axis]);
  p[1 - axis] = c[1 - axis] + (p[1 - axis] - c[1 - axis]) * t;
  p[axis] = limit;
}

}  // namespace

void HUD_edgeArrow(const float view[16], const float projection[16], const float world[3], float width, float height,
                   const HudSafeFrame& safe, float out[2], float* angle) {
  const float w4[4] = {world[0], world[1], world[2], 1.0f};
  float v[4], p[4];
  transform(view, w4, v);
  // The view looks along negative z. A projection that gives such a point a negative w would flip
  // both offsets in the divide below, and the negation here cancels that.
  if (v[2] > 0.0f) {  // behind the eye: the mirrored point
    v[0] = -v[0];
    v[1] = -v[1];
  }
  transform(projection, v, p);
  // A w of exactly 0 would make the division undefined; the tiny value pushes the point far out
  // instead, and clipping brings it back.
  const float w = p[3] != 0.0f ? p[3] : 1e-6f;
  // Screen y runs downwards, hence the minus sign. The angle is taken from this unclipped offset,
  // so clipping cannot turn the arrow.
  const float dx = p[0] / w * width / 2, dy = -p[1] / w * height / 2;
  *angle = MATH_atan2Rev(dy, dx);
  const float c[2] = {width / 2, height / 2};
  float pt[2] = {c[0] + dx, c[1] + dy};
  // The right and bottom limits reuse the left and top margins, so the frame is taken to be
  // centred. With margins of 20 on 640 x 480 the limits are x 52 to 588 and y 52 to 428.
  const float left = safe.left + 32, top = safe.top + 32, right = width - 32 - safe.left, bottom = height - 32 - safe.top;
  // Each clip starts from the point the one before left and moves it towards the centre, so a
  // later clip cannot push it back over an earlier limit.
  clip(c, pt, 1, top, false);
  clip(c, pt, 0, left, false);
  clip(c, pt, 1, bottom, true);
  clip(c, pt, 0, right, true);
  out[0] = pt[0];
  out[1] = pt[1];
}

void HUD_indicatorPass(const HudPassInputs& in, HudPassResult* out) {
  out->calls.clear();
  bool leftMenu = false, rightMenu = false, freeKick = false;
  // Kind 0 entries may stand before the menu or free-kick entries that suppress their bars, so
  // these flags must be complete before the second walk starts.
  for (int i = 0; i < in.count; ++i) {
    leftMenu = leftMenu || in.entries[i].kind == 32;
    rightMenu = rightMenu || in.entries[i].kind == 33;
    freeKick = freeKick || in.entries[i].kind == 38;
  }
  const HudSafeFrame& sf = in.safe;
  for (int i = 0; i < in.count; ++i) {
    const PitchIndicator& e = in.entries[i];
    const float a = value(e, 0), b = value(e, 1), c = value(e, 2);
    const int slot = e.ownerSlot;
    // f is null for a slot out of range or without a figure; every case that needs a player tests
    // it.
    const HudPassFigure* f = slot >= 0 && slot < HUD_PASS_FIGURES && in.figures[slot].present ? &in.figures[slot] : nullptr;
    float p[3] = {0, 0, 0};
    if (f) {
      p[0] = f->world[0];
      p[1] = f->world[1] + 140.0f;
      p[2] = f->world[2];
    }
    float screen[2] = {0, 0}, edge[2] = {0, 0}, angle = 0.0f;
    const bool projected = f && in.toScreen && in.toScreen(p, screen);
    switch (e.kind) {
      case 0: {
        if (!in.live || !f) break;
        // In phase 6 the side is fixed by the team: home (0) gives 1, the left bar, and away gives
        // 0, the right one. Any other direction than 0 or 1 draws nothing.
        const std::int32_t dir = in.matchPhase == 6 ? (f->teamSide == 0 ? 1 : 0) : f->attackDirection;
        if (dir != 0 && dir != 1) break;
        const bool left = dir == 1;
        // A menu on the same side replaces the name bar but leaves element 9 or 10 in place; a
        // free kick removes both. barPlayer is written only when the bar is drawn.
        if (!(left ? leftMenu : rightMenu) && !freeKick) {
          add(out, left ? 3 : 4, nullptr, b, c, 0, 0);
          out->barPlayer[left ? 0 : 1] = slot;
        }
        if (!freeKick) add(out, left ? 9 : 10, nullptr, a, 0, 0, 0);
        break;
      }
      case 2:
      case 3:
        if (!f) break;
        // The comparisons are strict, so a point exactly on the frame's edge counts as outside.
        if (f->visible && projected && screen[0] > sf.left && screen[0] < sf.left + sf.width && screen[1] > sf.top &&
            screen[1] < sf.top + sf.height) {
          add(out, e.kind == 2 ? 0 : 1, screen, a, 0, 0, 0);
        } else {
          // Off screen the call has no screen place; its arguments carry the raised world point
          // instead.
          add(out, 24, nullptr, a, p[0], p[1], p[2]);
        }
        break;
      case 27:
      case 40: {
        if (!f) break;
        const int which = static_cast<int>(a);
        if (which < 0 || which > 2) break;
        const int element = (e.kind == 27 ? 13 : 25) + which;
        if (f->visible && projected) {
          // The second argument tells the two forms apart: 0 at the projected point, 1 at the
          // edge, where the first argument is the arrow's angle.
          add(out, element, screen, 0, 0, c, b);
        } else if (in.edge) {
          in.edge(p, edge, &angle);
          add(out, element, edge, angle, 1, c, b);
        }
        break;
      }
      case 41: {
        const int which = static_cast<int>(a);
        if (f && projected && which >= 0 && which <= 3) add(out, 28 + which, screen, 0, 0, 0, 0);
        break;
      }
      case 32:
      case 33: {
        // Posted selections count from 1 and the result from 0: 1 gives 0, 3 gives 2, and anything
        // beyond is held at 0 or 2.
        const auto pick = [](float v) { return std::clamp(static_cast<std::int32_t>(v) - 1, 0, 2); };
        out->menuSelection[0] = pick(a);
        out->menuSelection[1] = pick(b);
        add(out, e.kind == 32 ? 5 : 6, nullptr, a, b, 0, 0);
        break;
      }
      case 36:
      case 37:
        add(out, e.kind == 36 ? 16 : 17, nullptr, a, 0, 0, 0);
        break;
      case 38:
        if (in.freeKickPhase != 0 && !in.paused) {
          if (in.freeKickTakingSide != 0) add(out, 19, nullptr, a, 1.0f, 0, 0);
          else add(out, 18, nullptr, a, 0, 0, 0);
        }
        break;
      default:
        break;
    }
  }
  if (in.live) {
    if (!leftMenu) add(out, 7, nullptr, 0, 0, 0, 0);
    if (!rightMenu) add(out, 8, nullptr, 0, 0, 0, 0);
  }
  if (in.aimMode >= 1 && in.aimMode <= 3) add(out, 20 + in.aimMode, nullptr, 0, 0, 0, 0);
}

bool HUD_glowRect(const float above[2], const float feet[2], float out[3]) {
  const float d = feet[1] - above[1];
  // Written as !(d >= 1) so that a NaN height is refused too. With above = (100, 50) and feet y =
  // 81, d is 31 and the square is left 84, top 50, size 31.
  if (!std::isfinite(above[0]) || !std::isfinite(above[1]) || !(d >= 1.0f) || !std::isfinite(d)) return false;
  out[0] = std::trunc(above[0] - d / 2);
  out[1] = std::trunc(above[1]);
  out[2] = std::trunc(d);
  return true;
}

int HUD_nextGlow(int index, std::uint32_t random) { return (random & 1u) == 0 ? (index + 1) % 3 : index; }

bool HUD_messageStep(std::int32_t* countdown, std::int32_t sixtieths) {
  *countdown -= std::max(sixtieths, 0);
  // Read before the restart: a step from -28 to -31 still reports hidden, and the next call counts
  // down from 60.
  const bool shown = *countdown > 0;
  if (*countdown < -30) *countdown = 60;
  return shown;
}

void HUD_pitchMarkers(const PitchIndicator* entries, int count, bool replay, float pitchWidth,
                      std::vector<HudFieldQuad>* out) {
  constexpr int kThrowIn = 9, kThrowInB = 39, kWallLine = 23;
  out->clear();
  for (int i = 0; i < count; ++i) {
    const PitchIndicator& e = entries[i];
    const float a = e.values[0].f, b = e.values[1].f;
    if (e.kind == kWallLine) {
      // For a pitch 1000 wide the quads are 100 wide and start at x -500, -400 and so on up to
      // 400.
      for (int k = 0; k < 10; ++k)
        out->push_back({-1, -pitchWidth / 2 + pitchWidth / 10 * static_cast<float>(k), a - 8.0f, pitchWidth / 10, 16.0f,
                        0x66FFC104u});
    } else if (!replay && (e.kind == kThrowIn || e.kind == kThrowInB)) {
      out->push_back({e.kind == kThrowIn ? 0 : 1, a - 32.0f, b - 32.0f, 64.0f, 64.0f, 0xE5FFFFFFu});
    }
  }
}
