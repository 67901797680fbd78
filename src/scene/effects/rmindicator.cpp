#include "scene/effects/rmindicator.h"
#include "scene/effects/sketchpad.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "match/indicators.h"
#include "match/pitch.h"
#include "match/records.h"
#include "platform/asynchloader.h"
#include "platform/config.h"
#include "platform/language.h"
#include "platform/print.h"
#include "platform/timer.h"
#include "scene/core/rendermethods.h"
#include "scene/core/scene_services.h"
#include "scene/core/scenefont.h"
#include "scene/core/scenevars.h"
#include "scene/core/sgr.h"
#include "scene/core/sgsm_frame.h"
#include "scene/effects/hud_pass.h"
#include "scene/effects/hud_text.h"
#include "scene/modules/rmclock.h"
#include "scene/modules/rmda.h"

namespace {

constexpr int kClock = 11, kRadar = 12, kWatermark = 2, kShootOut = 20;
constexpr int kThrowIn = 9, kThrowInB = 39, kWallLine = 23;

HudLayout g_layout;
HudState g_state;
void* g_file = nullptr;
std::int32_t g_playerStatus = 0;
bool g_iso = false;

HudFreeTextQueue g_freeTexts;
HudAtlas g_atlas;

// Draws a text now in the built-in face, the current font kept.
void drawText(const char16_t* text, std::uint32_t colour, float x, float y) {
  std::uint16_t wide[HUD_TEXT_CHARS + 1];
  int n = 0;
  for (; text && text[n] && n < HUD_TEXT_CHARS; ++n) wide[n] = static_cast<std::uint16_t>(text[n]);
  wide[n] = 0;
  if (!n) return;
  const std::int32_t previous = SCENEFONT_current();
  SCENEFONT_select(SCENEFONT_BUILTIN);
  SCENEFONT_drawWideText(std::trunc(x), std::trunc(y), colour, wide);
  SCENEFONT_select(previous);
}

std::uint32_t textColour(const HudPrimitive& p) {
  std::uint32_t c = 0;
  const int order[4] = {3, 0, 1, 2};  // alpha, red, green, blue
  for (int i : order) c = c << 8 | static_cast<std::uint32_t>(std::clamp(p.textColour[i], 0.0f, 1.0f) * 255.0f + 0.5f);
  return c;
}

bool toScreen(const float world[3], float out[2]) {
  float o[4];
  SGR_projectToScreen(world, o, 1);
  out[0] = o[0];
  out[1] = o[1];
  return std::isfinite(o[0]) && std::isfinite(o[1]);
}

void edgePoint(const float world[3], float out[2], float* angle) {
  float view[16], projection[16];
  SGR_getViewMatrix(view);
  SGR_getProjectionMatrix(projection);
  const SafeFrame* sf = SGSM_getSafeFrame();
  HUD_edgeArrow(view, projection, world, SGR_getScreenWidth(), SGR_getScreenHeight(),
                HudSafeFrame{sf->left, sf->top, sf->width, sf->height}, out, angle);
}

// The markers, name bars, icons, menus and gauges the match's indicator queue
// asks for this frame.
void playerIndicatorPass(const HudInputs& hud) {
  std::vector<PitchIndicator> live;
  INDICATOR_beginScan();
  while (PitchIndicator* e = INDICATOR_next()) live.push_back(*e);
  HudPassInputs in;
  in.entries = live.data();
  in.count = static_cast<int>(live.size());
  for (int i = 0; i < 2 * 11; ++i) {
    const WvFigure& f = g_sceneVars.player[i];
    HudPassFigure& out = in.figures[i];
    out.present = out.visible = f.bOnField != 0;
    std::memcpy(out.world, f.position, sizeof out.world);
    out.teamSide = i / 11;
    out.attackDirection = g_teams[i / 11].direction;
  }
  const std::int32_t phase = g_matchState.phase;
  in.live = !hud.replayPlaying && ((phase >= 1 && phase <= 6) || phase == 9);
  in.matchPhase = phase;
  in.screenWidth = SGR_getScreenWidth();
  in.screenHeight = SGR_getScreenHeight();
  const SafeFrame* sf = SGSM_getSafeFrame();
  in.safe = HudSafeFrame{sf->left, sf->top, sf->width, sf->height};
  in.toScreen = toScreen;
  in.edge = edgePoint;
  HudPassResult result;
  HUD_indicatorPass(in, &result);
  HudInputs withNames = hud;
  static char16_t names[2][32];
  for (int side = 0; side < 2; ++side) {
    const std::int32_t slot = result.barPlayer[side];
    names[side][0] = 0;
    if (slot >= 0 && slot < 22) {
      const char* name = g_sceneVars.player[slot].name1;
      int n = 0;
      for (; n < 31 && name[n]; ++n) names[side][n] = static_cast<unsigned char>(name[n]);
      names[side][n] = 0;
    }
    withNames.barPlayer[side] = names[side];
  }
  for (const HudDrawCall& call : result.calls)
    RMINDICATOR_drawElement(call.element, call.args, withNames, call.placed ? call.at : nullptr);
}

}  // namespace

void RMINDICATOR_requestLayout() {
  if (g_file) System::AsynchLoader::releaseBuffer(g_file);
  g_file = nullptr;
  g_layout = HudLayout{};
  g_atlas.clear();
  System::AsynchLoader::request("Effects", "indctors.hud", 10, 0, RMINDICATOR_onFileLoaded, nullptr);
}

void RMINDICATOR_onFileLoaded(void* data, std::int32_t size, std::int32_t, void*) {
  if (!data || size <= 0) return;  // no file: every element stays empty
  if (g_file) System::AsynchLoader::releaseBuffer(g_file);
  g_file = data;
  const std::int32_t pointSize = CONFIG_exists("HUD_PTSIZE") ? CONFIG_getInt("HUD_PTSIZE") : 0;
  HUD_loadLayout(data, static_cast<std::size_t>(size), static_cast<float>(pointSize), &g_layout);
}

const HudLayout& RMINDICATOR_layout() { return g_layout; }

void RMINDICATOR_gatherInputs(HudInputs* in) {
  SceneVars& v = g_sceneVars;
  in->overlay = v.overlay;
  in->replayPlaying = SCENE_services().replayPlaying();
  in->online = CONFIG_getInt("IS_ONLINE_FLOW") != 0;
  in->iso = g_iso;
  in->playerStatus = g_playerStatus;
  in->ticks = TIMER_ticks();
  in->tickFrequency = TIMER_frequency();
  for (int side = 0; side < 2; ++side)
    if (const SideGauge* g = INDICATOR_getSideGauge(side)) in->gauges[side] = *g;
  in->matchPhase = g_matchState.phase;
  for (int i = 0; i < HUD_RADAR_FIGURES; ++i) {
    const WvFigure& f = v.player[i];
    std::memcpy(in->figures[i].position, f.position, sizeof f.position);
    in->figures[i].onField = f.bOnField != 0;
    in->figures[i].side = i < 11 ? 0 : 1;
  }
  std::memcpy(in->ball, v.ball.position, sizeof in->ball);
  in->pitchWidth = g_pitch.width;
  in->pitchLength = g_pitch.length;
  in->sideName[0] = CLOCK_getTeamName(0);
  in->sideName[1] = CLOCK_getTeamName(1);
  in->clockText = CLOCK_getClockText();
  in->scoreText = CLOCK_getScoreText();
  in->scoreChanged = CLOCK_scoreChanged();
}

void RMINDICATOR_drawElement(int index, const float args[4], const HudInputs& in, const float* at) {
  if (index < 0 || index >= HUD_ELEMENTS) return;
  HudElement& e = g_layout.elements[index];
  if (!e.present) return;
  const SafeFrame* sf = SGSM_getSafeFrame();
  const float width = SGR_getScreenWidth(), height = SGR_getScreenHeight();
  HUD_placeAnchor(e.fileAnchor[0], e.fileAnchor[1], width, height,
                  HudSafeFrame{sf->left, sf->top, sf->width, sf->height}, e.anchor);
  for (int n = 0; n < e.count; ++n) {
    HudPrimitive p = e.primitives[n];
    // Placed elements sit at their point, the file's anchor left out.
    p.anchor[0] = at ? at[0] : e.anchor[0];
    p.anchor[1] = at ? at[1] : e.anchor[1];
    p.rotation = 0.0f;
    p.centred = 0;
    p.argument = static_cast<std::int32_t>(args[0]);
    HUD_runBehaviour(index, &p, args, in, &g_state);
    if (p.flags & HUD_HIDDEN) continue;
    float left = p.anchor[0] + p.x - p.width / 2, top = p.anchor[1] - p.y - p.height / 2;
    if (p.flags & HUD_FILL_FROM_END) {
      left += p.width * (1.0f - p.fill[0]);
      top += p.height * (1.0f - p.fill[1]);
    }
    if (p.text) {
      if (p.pointSize == 0.0f) continue;
      const char16_t* text = p.text->textId ? GUI::Language::instance()->getWideText(p.text->textId) : p.text->chars;
      if (!text || !text[0]) continue;
      // The atlas's elements keep their texts as atlas entries (the clock
      // and the message line of the bar change too often and go free).
      if (e.atlas && !(index == kClock && (p.kind == 6 || p.kind == 10))) {
        bool changed = false;
        if (g_atlas.entry(index * HUD_MAX_PRIMITIVES + n, text, &changed) >= 0) drawText(text, textColour(p), left, top);
      } else {
        g_freeTexts.add(text, static_cast<std::int32_t>(left), static_cast<std::int32_t>(top), textColour(p));
      }
      continue;
    }
    if (!(p.fill[0] >= 0.01f && p.fill[1] >= 0.01f && p.width >= 1.0f && p.height >= 1.0f)) continue;
    RMSCREENFX_drawColourQuad(left, top, std::trunc(p.width * p.fill[0]), std::trunc(p.height * p.fill[1]),
                              HUD_toArgb(p.colour[0]), nullptr, nullptr);
  }
}

void RMINDICATOR_init(SgrRenderObject*, void*) {
  CONFIG_bindInt("OPTIONS/PLAYERSTATUS", &g_playerStatus);
  const char* iso = CONFIG_exists("ISO_TYPE") ? CONFIG_getString("ISO_TYPE") : nullptr;
  g_iso = iso && (std::strcmp(iso, "kor") == 0 || std::strcmp(iso, "roa") == 0);
  g_state = HudState{};
}

void RMINDICATOR_render(SgrRenderObject*, void*) {
  g_freeTexts.beginFrame();
  g_atlas.beginFrame();
  HudInputs in;
  RMINDICATOR_gatherInputs(&in);
  const float none[4] = {0, 0, 0, 0};
  if (!in.replayPlaying) {
    RMINDICATOR_drawElement(kClock, none, in);
    if (g_sceneVars.overlay[WV_OVERLAY_RADAR_ON]) {
      g_state.dots.clear();
      RMINDICATOR_drawElement(kRadar, none, in);
      for (const HudDot& d : g_state.dots)
        RMSCREENFX_drawColourQuad(d.x - d.width / 2, d.y - d.height / 2, d.width, d.height, d.colour, nullptr, nullptr);
    }
    bool shootOut = false;
    for (int i = 0; i < 10; ++i) shootOut = shootOut || g_sceneVars.overlay[WV_OVERLAY_PENALTIES + i] != 0;
    if (CONFIG_getInt("OPTIONS/VISUALINDICATORS")) playerIndicatorPass(in);
    if (shootOut) RMINDICATOR_drawElement(kShootOut, none, in);
  }
  RMINDICATOR_drawElement(kWatermark, none, in);
  for (int i = 0; i < g_freeTexts.count(); ++i) {
    const HudFreeText& t = g_freeTexts.at(i);
    drawText(t.text, t.colour, static_cast<float>(t.x), static_cast<float>(t.y));
  }
}

void RMINDICATOR_purge(SgrRenderObject*, void*) {
  if (g_file) System::AsynchLoader::releaseBuffer(g_file);
  g_file = nullptr;
  g_layout = HudLayout{};
  g_state = HudState{};
}

void RMINDICATORONFIELD_init(SgrRenderObject*, void*) {}

// The markers the match posts on the pitch: throw-in spots as 64-unit squares
// and the defensive wall's line as a band across the pitch (no marker page is
// shipped, so they are drawn in their colours alone).
void RMINDICATORONFIELD_render(SgrRenderObject*, void*) {
  const bool replay = SCENE_services().replayPlaying();
  ONFIELD_begin2D();
  INDICATOR_beginScan();
  while (PitchIndicator* ind = INDICATOR_next()) {
    const float a = ind->values[0].f, b = ind->values[1].f;
    if (ind->kind == kWallLine) {
      const float w = static_cast<float>(g_sceneVars.pitch.width);
      for (int i = 0; i < 10; ++i)
        ONFIELD_drawQuad(nullptr, -w / 2 + w / 10 * static_cast<float>(i), a - 8.0f, w / 10, 16.0f, 0x66FFC104u);
    } else if (!replay && (ind->kind == kThrowIn || ind->kind == kThrowInB)) {
      ONFIELD_drawQuad(nullptr, a - 32.0f, b - 32.0f, 64.0f, 64.0f, 0xE5FFFFFFu);
    }
  }
  ONFIELD_end2D();
  SKETCHPAD_render();
}
