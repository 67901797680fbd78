/*
 * Runs one HUD primitive through the behaviour of its element, editing the caller's copy in place.
 * HUD_runBehaviour picks a function by element number, and that function mostly decides by the
 * primitive's kind. HudInputs is only read, while HudState carries measurements from one primitive
 * to another, so several behaviours rely on a recording kind having run earlier, in this frame or
 * a previous one. Fades and many offsets are applied on top of the values already in the copy, so
 * each draw has to start from a fresh copy of the loaded primitive.
 */
#include "scene/effects/hud_behaviours.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/vecmath.h"
#include "scene/core/scenevars.h"
#include "scene/setup/wv_kits.h"

namespace {

void hide(HudPrimitive* p) { p->flags |= HUD_HIDDEN; }

void setColours(HudPrimitive* p, std::uint32_t rgba) {
  for (std::uint32_t& c : p->colour) c = rgba;
}

// A null overlay reads as 0 for any index, so the switches tested through this function then count
// as off.
std::int32_t overlayWord(const HudInputs& in, int index) { return in.overlay ? in.overlay[index] : 0; }

// The controller number arrives as a float argument and is truncated. A supplied callback wins
// over the built-in palette. Both give 0xAARRGGBB, which must be turned round because primitive
// colours keep alpha in the low byte.
std::uint32_t controllerRgba(const HudInputs& in, float n) {
  const auto number = static_cast<std::int32_t>(n);
  return HUD_toRgba(in.controllerColour ? in.controllerColour(number) : HUD_controllerColour(number));
}

// Fades by the blink; false (and the primitive hidden) when the timer gives
// the blink no period.
bool blink(HudPrimitive* p, const HudInputs& in) {
  // The negative result has to be caught before HUD_fade, which would clamp it to 0 and leave a
  // transparent primitive that is not marked hidden.
  const float f = HUD_blink(in.ticks, in.tickFrequency);
  if (f < 0.0f) {
    hide(p);
    return false;
  }
  HUD_fade(p, f);
  return true;
}

void setTextId(HudPrimitive* p, std::int32_t id) {
  // Returning early keeps textChanged from being raised on each draw for an id that is already
  // set. The chars test is needed because literal text stores id 0 too.
  if (p->text && p->text->textId == id && p->text->chars[0] == 0) return;
  HUD_setTextId(p, id);
}

// Where an off-screen icon sits behind its arrow: (-r, 0, 0) turned about z
// by the arrow's angle, its y negated (the screen's y grows downwards).
void behindArrow(HudPrimitive* p, float recordedWidth, float recordedX, float angle) {
  if (recordedWidth == 0.0f) {  // nothing recorded yet: no place to go
    hide(p);
    return;
  }
  // A width of 20 recorded at x 10 gives r = 15, so at angle 0 the icon goes to (-15, 0).
  const float r = (recordedWidth + recordedX) * 0.5f;
  Mat4 identity{}, turned{};
  for (int i = 0; i < 4; ++i) identity.m[i][i] = 1.0f;
  MATH_matRotateZ(&identity, angle, &turned);
  const Vec3 point{-r, 0.0f, 0.0f};
  Vec4 out{};
  MATH_matTransform4(&point, &turned, &out);
  p->x = out.x;
  p->y = -out.y;
}

void playerMarker(HudPrimitive* p, const float* a, const HudInputs& in) {
  if (p->kind == 2) setColours(p, controllerRgba(in, a[0]));
}

void watermark(HudPrimitive* p, const HudInputs& in, HudState* s) {
  const bool replay = in.replayPlaying, reel = in.highlightReel;
  // Refilling the countdown while nothing is shown makes the next appearance start again at full
  // alpha.
  if (!overlayWord(in, WV_OVERLAY_CLOCK_ON) && !replay && !reel) {
    hide(p);
    s->watermarkCountdown = 30.0f;
    return;
  }
  switch (p->kind) {
    case 1: {
      // Alpha is 255 at a countdown of 30, 191 at 15 and 128 at 0, where it stays. The countdown
      // drops by one per draw of a kind 1 primitive, not by elapsed time. The first corner's
      // colour is spread over all four corners.
      const auto alpha = static_cast<std::uint32_t>(128.0f + 127.0f * s->watermarkCountdown / 30.0f);
      setColours(p, (p->colour[0] & 0xFFFFFF00u) | (alpha & 0xFFu));
      s->watermarkCountdown = std::max(s->watermarkCountdown - 1.0f, 0.0f);
      break;
    }
    // Kinds 2 to 5 are captions of which at most one shows: 2 for the reel, 4 for a replay without
    // the reel, and 3 or 5 for neither, offline or online. Online with a replay or reel hides all
    // four.
    case 2:
      if (reel && !in.online) {
        setTextId(p, 7);
        blink(p, in);
      } else {
        hide(p);
      }
      break;
    case 3:
      if (!in.online && !replay && !reel) setTextId(p, 10803);
      else hide(p);
      break;
    case 4:
      if (!in.online && replay && !reel) {
        setTextId(p, 76);
        blink(p, in);
      } else {
        hide(p);
      }
      break;
    case 5:
      if (in.online && !replay && !reel) setTextId(p, 10890);
      else hide(p);
      break;
    default:
      hide(p);
  }
}

// The three arguments are flags, and a zero hides the matching primitive. The left bar reads a[0],
// a[1], a[2] for kinds 4, 3, 5, and the right bar reads them for kinds 5, 3, 6, so a kind does not
// mean the same argument on both sides.
void nameBar(int element, HudPrimitive* p, const float* a, const HudInputs& in) {
  const bool right = element == 4;
  switch (p->kind) {
    case 2:
      if (in.playerStatus == 1) {
        hide(p);
      } else {
        HUD_setText(p, in.barPlayer[right ? 1 : 0]);
        if (right) p->flags |= HUD_MIRRORED;
      }
      break;
    case 3:
      if (a[1] == 0.0f) hide(p);
      break;
    case 4:
      if (!right && a[0] == 0.0f) hide(p);
      break;
    case 5:
      if (a[right ? 0 : 2] == 0.0f) hide(p);
      break;
    case 6:
      if (right && a[2] == 0.0f) hide(p);
      break;
    default:
      break;
  }
}

void inGameMenu(HudPrimitive* p, const float* a) {
  static const std::int32_t kRows[3][3] = {{10108, 1124, 10111}, {3217, 5019, 9072}, {6356, 5019, 31}};
  // Columns are counted from 1 in the arguments. The clamp keeps the table index in 0 to 2, so 0
  // gives the first column and 7 the last.
  const auto column = [](float v) { return std::clamp(static_cast<int>(v) - 1, 0, 2); };
  switch (p->kind) {
    case 5:
    case 7:
    case 9:
    case 11:
      hide(p);
      break;
    case 13: {
      // A row outside 1 to 3 leaves the text as it was, unlike the column, which is clamped.
      const int row = static_cast<int>(a[0]);
      if (row >= 1 && row <= 3) {
        HUD_setTextId(p, kRows[row - 1][column(a[1])]);
        p->textChanged = 1;
      }
      break;
    }
    case 14:
      HUD_setTextId(p, 10593 + column(a[0]));
      p->textChanged = 1;
      break;
    default:
      break;
  }
}

void powerBar(int element, HudPrimitive* p, const HudInputs& in) {
  const std::int32_t direction = in.gauges[0].attackDirection;
  const bool penalties = in.matchPhase == 6;
  // Elements 7 and 8 make opposite choices, so for a direction of 0 or 1 they show different
  // gauges. With direction 1, element 7 takes gauge 0 and element 8 gauge 1; in match phase 6 the
  // two swap. Only the first gauge's direction is consulted.
  const int side = element == 7 ? (direction == (penalties ? 0 : 1) ? 0 : 1) : (direction == (penalties ? 1 : 0) ? 0 : 1);
  const SideGauge& g = in.gauges[side];
  if (!g.humanFlag) {
    hide(p);
    return;
  }
  bool shown = false;
  switch (p->kind) {
    case 1:
    case 3:
      shown = g.power > 0.0f && (g.mode == 2 || g.mode == 3);
      if (shown && p->kind == 3) p->fill[0] = g.power;
      break;
    case 2:
      shown = g.mode == 1;
      if (shown) p->fill[0] = g.power;
      break;
    case 4:
    case 50:
      shown = g.mode == 1;
      // Kind 4 grows from the start and kind 51 covers the last `blink` part from the end, so the
      // cap stops them overlapping: with blink 0.2 and power 0.9, kind 4 stops at 0.8.
      if (shown && p->kind == 4) p->fill[0] = std::min(g.power, 1.0f - g.blink);
      break;
    case 51:
      shown = g.mode == 1;
      if (shown) {
        p->fill[0] = g.blink;
        p->fill[1] = 1.0f;
        p->flags |= HUD_FILL_FROM_END;
      }
      break;
    default:
      // Returning here leaves unlisted kinds visible and without the gauge's fade.
      return;
  }
  if (shown) HUD_fade(p, g.fade);
  else hide(p);
}

void clock(HudPrimitive* p, const HudInputs& in) {
  if (!overlayWord(in, WV_OVERLAY_CLOCK_ON)) {
    hide(p);
    return;
  }
  switch (p->kind) {
    case 3:
    case 5:
      HUD_setText(p, in.sideName[p->kind == 3 ? 0 : 1]);
      break;
    case 4:
      HUD_setTextAscii(p, in.scoreText);
      // HUD_setTextAscii has just raised textChanged, so this has to follow it to limit the flag
      // to real score changes.
      p->textChanged = in.scoreChanged ? 1 : 0;
      break;
    case 6:
      HUD_setTextAscii(p, in.clockText);
      break;
    case 10:
      if (overlayWord(in, WV_OVERLAY_SCORE_BAR_ON) && overlayWord(in, WV_OVERLAY_MESSAGE_SHOWN))
        HUD_setText(p, in.messageText);
      else
        hide(p);
      break;
    case 7:
    case 8:
    case 9:
      hide(p);
      break;
    default:
      break;
  }
}

// Kind 2 is the field whose size is recorded, and kind 1 is the template for a dot. Kind 1 draws
// nothing until a kind 2 primitive has run.
void radar(HudPrimitive* p, const HudInputs& in, HudState* s) {
  if (p->kind == 2) {
    s->radarWidth = p->width;
    s->radarHeight = p->height;
    return;
  }
  if (p->kind == 3) {
    hide(p);
    return;
  }
  if (p->kind != 1) return;
  // The template itself stays hidden; its anchor, cell and size are only copied into the dots that
  // are appended to s->dots.
  hide(p);
  if (!overlayWord(in, WV_OVERLAY_RADAR_ON) || in.pitchWidth == 0.0f || in.pitchLength == 0.0f) return;
  const float w = s->radarWidth, h = s->radarHeight;
  if (w == 0.0f || h == 0.0f) return;
  // The pitch is laid on its side: world z runs along the radar's width, reversed, and world x
  // along its height. With a pitch length of 100, z = 50 lands on the left edge, 0 in the middle
  // and -50 on the right edge.
  const auto dot = [&](const float* at, std::uint32_t colour) {
    const float x = p->anchor[0] - w / 2 + w * (in.pitchLength / 2 - at[2]) / in.pitchLength;
    const float y = p->anchor[1] - h / 2 + h * (in.pitchWidth / 2 + at[0]) / in.pitchWidth;
    s->dots.push_back(HudDot{x, y, p->cellIndex, p->width, p->height, colour});
  };
  // Figures of side 2 get no dot. The colours here are 0xAARRGGBB, unlike a primitive's, so side 0
  // is opaque red and the other side blue.
  for (const HudInputs::Figure& f : in.figures)
    if (f.onField && f.side != 2) dot(f.position, f.side == 0 ? 0xFFFF0000u : 0xFF0000FFu);
  // The marker colour word has its alpha forced to opaque.
  dot(in.ball, static_cast<std::uint32_t>(overlayWord(in, WV_OVERLAY_MARKER_COLOURS + 3)) | 0xFF000000u);
}

void iconKind(HudPrimitive* p, int k, float angle, bool offScreen, bool active, const float* a, const HudInputs& in,
              HudState* s);

// Kinds 1 and 2 can show both on and off the screen, 3 to 5 only off it, and 6 to 8 only on it.
// Within the pairs 1/2, 3/4 and 6/7 the first is for an active icon and the second for an inactive
// one.
void playerIcon(HudPrimitive* p, const float* a, const HudInputs& in, HudState* s) {
  const float angle = a[0];
  const bool offScreen = a[1] != 0.0f, active = a[3] != 0.0f;
  const int k = p->kind;
  if (k >= 1 && k <= 8) {
    p->centred = 1;
    if ((k >= 3 && k <= 5 && !offScreen) || (k >= 6 && offScreen)) hide(p);
    else iconKind(p, k, angle, offScreen, active, a, in, s);
  }
  // Added after iconKind, since several kinds overwrite y there and would lose the offset.
  p->y += 20.0f;  // every icon sits a little higher
}

void iconKind(HudPrimitive* p, int k, float angle, bool offScreen, bool active, const float* a, const HudInputs& in,
              HudState* s) {
  switch (k) {
    case 1:
    case 2:
      if (active != (k == 1)) {
        hide(p);
        return;
      }
      if (k == 2) setColours(p, 0xFFFFFF3Fu);
      if (offScreen) behindArrow(p, static_cast<float>(s->iconWidth), s->iconX, angle);
      break;
    case 3:
    case 4:
      if (active != (k == 3)) {
        hide(p);
        return;
      }
      // The arrow's size is recorded for kinds 1 and 2, which place themselves behind it. This has
      // to come before x is zeroed below. Only kind 3 updates iconX, so kind 4 leaves the last
      // recorded value in use.
      s->iconWidth = static_cast<std::int32_t>(p->width);
      s->iconHeight = static_cast<std::int32_t>(p->height);
      if (k == 3) s->iconX = p->x;
      setColours(p, controllerRgba(in, a[2]));
      // Without a blink period the arrow is already hidden, so placing it is skipped.
      if (k == 3 && !blink(p, in)) return;
      p->rotation = angle;
      p->x = 0.0f;
      p->y = 0.0f;
      break;
    case 5:
      p->rotation = angle;
      p->x = 0.0f;
      p->y = 0.0f;
      break;
    case 6:
    case 7:
      if (active != (k == 6)) {
        hide(p);
        return;
      }
      setColours(p, controllerRgba(in, a[2]));
      if (k == 6) blink(p, in);
      break;
    default:
      break;
  }
}

void setPlayList(HudPrimitive* p, const float* a, const HudInputs& in) {
  if (p->kind == 6 || p->kind == 8) {
    hide(p);
  } else if (p->kind >= 9 && p->kind <= 12) {
    const int k = p->kind - 9;
    setTextId(p, in.setPlayText[k]);
    // Kinds 9 to 12 are the four offers, 0 to 3. The ones not chosen by a[0] have their fourth
    // text colour component halved.
    if (static_cast<int>(a[0]) != k) p->textColour[3] *= 0.5f;
  }
}

// The values worked out first come from sizes other kinds recorded: 5 the aiming circle, 15 the
// curve bar, 16 the power bar. A kind that runs before its recorder sees the previous recording,
// or 0 on the first draw.
void freeKickPanel(HudPrimitive* p, const float* a, const HudInputs& in, HudState* s) {
  const HudFreeKick& fk = in.freeKick;
  HUD_fade(p, fk.fade);
  // The part of the power bar beyond the limit, as a fraction: a limit of 80 gives 0.2, and a
  // limit of 99 is raised from 0.01 to 0.03.
  const float m = std::max((100.0f - fk.powerLimit) / 100.0f, 0.03f);
  const float rw = s->aimCircleWidth / 2, rh = s->aimCircleHeight / 2;
  const float dx = fk.aimX / 100.0f * rw, dy = fk.aimY / 100.0f * rh;
  const float wp = s->powerWidth;
  const float o = fk.zoneStart / 100.0f * wp - 9.0f;
  // A curve of 50 falls on curveX itself, 0 half a bar's width to its left and 100 half a width to
  // its right.
  const float c = s->curveX + fk.curve / 100.0f * s->curveWidth - s->curveWidth / 2;
  const bool curvePhase = fk.phase == 2 || fk.phase == 3, lastPhases = fk.phase == 3 || fk.phase == 4;
  switch (p->kind) {
    case 1:
      s->zoneX = p->x;
      // The width is kept from before and after resizing because kind 23 stretches by the
      // difference.
      s->zoneWidthBefore = p->width;
      p->width = fk.zoneWidth / 100.0f * wp;
      p->x += o;
      s->zoneWidthAfter = p->width;
      s->zoneRight = p->x + p->width;
      if (a[1] == 1.0f) p->flags |= HUD_MIRRORED;
      break;
    case 2:
      if (curvePhase) p->x = c - p->width / 2;
      else hide(p);
      s->curveMarkWidth = p->width;
      s->curveMarkHeight = p->height;
      break;
    case 3:
    case 30:
      if (lastPhases) p->x = c + (s->curveMarkWidth - p->width) / 2;
      else hide(p);
      break;
    case 4:
      if (a[1] == 1.0f) p->flags |= HUD_MIRRORED;
      break;
    case 5:
      s->aimCircleWidth = p->width;
      s->aimCircleHeight = p->height;
      s->ballMarker[0] = p->anchor[0];
      s->ballMarker[1] = p->anchor[1];
      s->ballMarker[2] = 0.0f;
      s->ballMarker[3] = 1.0f;
      break;
    case 7:
      // The length of the circle's horizontal chord at height dy: a radius of 50 and a dy of 30
      // give 80. Kind 8 does the same for the vertical chord at dx.
      p->width = 2.0f * std::sqrt(rw * rw - dy * dy);
      p->y -= dy;
      if (!(p->width > 0.0f) || p->height == 0.0f) hide(p);  // a chord outside the circle is not a number
      break;
    case 8:
      p->height = 2.0f * std::sqrt(rh * rh - dx * dx);
      p->x += dx;
      if (p->width == 0.0f || !(p->height > 0.0f)) hide(p);
      break;
    case 9:
    case 31:
      hide(p);
      break;
    case 10:
      p->x += dx;
      p->y -= dy;
      s->aimDotWidth = p->width;
      s->aimDotHeight = p->height;
      break;
    case 11:
    case 13: {
      float at[2];
      // Each of the two markers belongs to one aiming side. A missing projection callback or a
      // failed projection hides it.
      if (fk.aimingSide == (p->kind == 11 ? 0 : 1) && in.project && in.project(fk.target, at)) {
        p->anchor[0] = at[0];
        p->anchor[1] = at[1];
        // This multiplies with the panel fade applied at the top, so a panel at 0.5 leaves the
        // marker at a quarter of its alpha.
        HUD_fade(p, 0.5f);
      } else {
        hide(p);
      }
      break;
    }
    case 14:
      p->fill[1] = 0.2f;
      break;
    case 15:
      s->curveX = p->x;
      s->curveY = p->y;
      s->curveWidth = p->width;
      s->curveHeight = p->height;
      break;
    case 16:
      // The fill stops where kind 18, drawn from the far end, begins: with a limit of 80 it
      // reaches 0.8 at most.
      p->fill[0] = std::min(fk.power / 100.0f, 1.0f - m);
      s->powerWidth = p->width;
      s->powerX = p->x;
      break;
    case 17:
      p->fill[0] = fk.power / 100.0f;
      break;
    case 18:
      p->fill[0] = m;
      p->fill[1] = 1.0f;
      p->flags |= HUD_FILL_FROM_END;
      break;
    case 20:
    case 24:
      if (lastPhases) p->width = fk.zoneWidth / 100.0f * wp;
      p->x += o;
      if (!lastPhases) hide(p);
      break;
    case 21:
      p->x += o;
      hide(p);
      break;
    case 22:
      p->x = s->zoneRight;
      hide(p);
      break;
    case 23:
      // Follows the zone's resizing, so a zone that went from 40 to 60 adds 20 here. Kind 1 must
      // have run first for this frame's values.
      p->width += s->zoneWidthAfter - s->zoneWidthBefore;
      p->x += o;
      break;
    default:
      break;
  }
}

void shootOutBoard(HudPrimitive* p, const HudInputs& in) {
  const int k = p->kind;
  // The overlay holds five result words for each side, one side after the other.
  const auto result = [&](int side, int i) { return overlayWord(in, WV_OVERLAY_PENALTIES + side * 5 + i); };
  if (k == 13 || k == 20) {
    HUD_setText(p, in.sideName[k == 13 ? 0 : 1]);
  } else if (k == 14 || k == 21) {
    const int side = k == 14 ? 0 : 1;
    int scored = 0;
    for (int i = 0; i < 5; ++i) scored += result(side, i) == 1 ? 1 : 0;
    // One digit is enough, as at most five results are counted.
    const char text[2] = {static_cast<char>('0' + scored), 0};
    HUD_setTextAscii(p, text);
  } else if ((k >= 15 && k <= 19) || (k >= 22 && k <= 26)) {
    const int side = k <= 19 ? 0 : 1, i = k - (k <= 19 ? 15 : 22);
    const std::int32_t r = result(side, i);
    // Any value but 1 and 2 leaves the mark hidden. Result 1 is the one counted as scored above.
    if (r != 1 && r != 2) {
      hide(p);
      return;
    }
    // Without iso a result of 1 shows "X" and 2 shows "0"; iso exchanges them.
    const bool cross = (r == 1) != in.iso;
    HUD_setTextAscii(p, cross ? "X" : "0");
  } else if (k == 30) {
    if (overlayWord(in, WV_OVERLAY_MESSAGE_SHOWN)) HUD_setText(p, in.messageText);
    else hide(p);
  }
}

void aimingGauge(int element, HudPrimitive* p, const HudInputs& in) {
  if (p->kind < 0 || p->kind > 15) return;
  const float value = in.aimValue[element - 21];
  // Kinds 0 to 7 split 0 to 100 into eight bands of 12.5 from the top down, and 8 to 15 repeat
  // them in a fixed colour. A band includes its upper end but not its lower: 50 lights band 4, and
  // 0 lights none.
  const int k = p->kind % 8;
  if (!(100.0f - 12.5f * static_cast<float>(k + 1) < value && value <= 100.0f - 12.5f * static_cast<float>(k)))
    hide(p);
  if (p->kind >= 8) setColours(p, 0xA00000FFu);
}

void edgeArrow(HudPrimitive* p, const float* a, const HudInputs& in) {
  const float world[3] = {a[1], a[2], a[3]};
  // These defaults stand when there is no callback, leaving the arrow at the origin without a
  // turn.
  float at[2] = {0, 0}, angle = 0.0f;
  if (in.edgeArrow) in.edgeArrow(world, at, &angle);
  p->rotation = angle;
  if (p->kind == 1 || p->kind == 2) {
    p->anchor[0] = at[0];
    p->anchor[1] = at[1];
    p->x = p->y = 0.0f;
    p->centred = 1;
    if (p->kind == 2) setColours(p, controllerRgba(in, a[0]));
  }
}

void controllerIcon(HudPrimitive* p, const float* a, HudState* s) {
  const float angle = a[0];
  const bool offScreen = a[1] != 0.0f;
  switch (p->kind) {
    case 1:
    case 2:
      p->centred = 1;
      // Depends on kind 3 having recorded the arrow's width and x; until then behindArrow hides
      // the icon.
      if (offScreen) behindArrow(p, static_cast<float>(s->controllerWidth), s->controllerX, angle);
      else p->x += p->width / 2;
      break;
    case 3:
      p->centred = 1;
      if (!offScreen) {
        hide(p);
        break;
      }
      s->controllerWidth = static_cast<std::int32_t>(p->width);
      s->controllerHeight = static_cast<std::int32_t>(p->height);
      s->controllerX = p->x;
      p->rotation = angle;
      p->x = p->y = 0.0f;
      break;
    default:
      break;
  }
}

}  // namespace

// Stores literal text, cut at HUD_TEXT_CHARS characters. The terminator can land at that index, so
// chars needs one element more. Id 0 marks the text as literal, and null text gives an empty
// string.
void HUD_setText(HudPrimitive* p, const char16_t* text) {
  if (!p->text) return;
  int n = 0;
  if (text)
    for (; n < HUD_TEXT_CHARS && text[n]; ++n) p->text->chars[n] = text[n];
  p->text->chars[n] = 0;
  p->text->textId = 0;
  p->textChanged = 1;
}

void HUD_setTextAscii(HudPrimitive* p, const char* text) {
  if (!p->text) return;
  int n = 0;
  // The cast to unsigned char keeps bytes above 127 from being sign-extended: 0xE9 becomes 0x00E9,
  // not 0xFFE9.
  if (text)
    for (; n < HUD_TEXT_CHARS && text[n]; ++n) p->text->chars[n] = static_cast<unsigned char>(text[n]);
  p->text->chars[n] = 0;
  p->text->textId = 0;
  p->textChanged = 1;
}

// Emptying chars drops earlier literal text, so that a primitive holds either an id or characters.
void HUD_setTextId(HudPrimitive* p, std::int32_t id) {
  if (!p->text) return;
  p->text->textId = id;
  p->text->chars[0] = 0;
  p->textChanged = 1;
}

// Gives a ramp that climbs from 0 towards 1 and drops back twice a second. At 1000 ticks a second
// the period is 500, so tick 1250 gives 0.5. A frequency below 2 truncates to no period and
// returns -1, which blink() tests for.
float HUD_blink(std::uint32_t ticks, std::int32_t frequency) {
  const auto period = static_cast<std::int32_t>(static_cast<float>(frequency) * 0.5f);
  if (period <= 0) return -1.0f;
  return static_cast<float>(ticks % static_cast<std::uint32_t>(period)) / static_cast<float>(period);
}

// Multiplies the present alpha, so repeated fades compound: 0.5 twice leaves a quarter.
void HUD_fade(HudPrimitive* p, float f) {
  const float k = std::clamp(f, 0.0f, 1.0f);
  for (std::uint32_t& c : p->colour) {
    const auto alpha = static_cast<std::uint32_t>(static_cast<float>(c & 0xFFu) * k);
    c = (c & 0xFFFFFF00u) | (alpha & 0xFFu);
  }
}

// Rotates by one byte: 0x80112233 becomes 0x11223380.
std::uint32_t HUD_toRgba(std::uint32_t argb) { return argb << 8 | argb >> 24; }
std::uint32_t HUD_toArgb(std::uint32_t rgba) { return rgba >> 8 | rgba << 24; }

std::uint32_t HUD_controllerColour(std::int32_t n) {
  static const std::int32_t kPalette[8] = {6, 3, 2, 4, 0, 8, 9, 7};
  return WV_paletteColour(n >= 0 && n < 8 ? kPalette[n] : 1);
}

void HUD_runBehaviour(int element, HudPrimitive* p, const float args[4], const HudInputs& in, HudState* s) {
  switch (element) {
    case 0:
    case 1:
      playerMarker(p, args, in);
      break;
    case 2:
      watermark(p, in, s);
      break;
    case 3:
    case 4:
      nameBar(element, p, args, in);
      break;
    case 5:
    case 6:
      inGameMenu(p, args);
      break;
    case 7:
    case 8:
      powerBar(element, p, in);
      break;
    case 9:
    case 10:
      if (p->kind == 1) p->fill[0] = args[0];
      break;
    case 11:
      clock(p, in);
      break;
    case 12:
      radar(p, in, s);
      break;
    case 13:
    case 14:
    case 15:
      playerIcon(p, args, in, s);
      break;
    case 16:
    case 17:
      setPlayList(p, args, in);
      break;
    case 18:
    case 19:
      freeKickPanel(p, args, in, s);
      break;
    case 20:
      shootOutBoard(p, in);
      break;
    case 21:
    case 22:
    case 23:
      aimingGauge(element, p, in);
      break;
    case 24:
      edgeArrow(p, args, in);
      break;
    case 25:
    case 26:
    case 27:
      controllerIcon(p, args, s);
      break;
    case 28:
    case 29:
    case 30:
    case 31:
      // Going through a signed integer keeps negative arguments defined, as converting a negative
      // float straight to unsigned is not. An argument of -1 becomes 0xFFFFFFFF.
      for (int i = 0; i < 4; ++i) p->colour[i] = static_cast<std::uint32_t>(static_cast<std::int32_t>(args[i]));
      break;
    default:
      break;
  }
}
