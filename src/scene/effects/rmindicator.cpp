/*
 * Draws the heads-up display over the finished picture and the match's markers flat on the pitch.
 * The layout file is parsed into g_layout; each frame the elements asked for run through their
 * behaviours, and their primitives go to the sprite batch, the atlas texts or the free texts. The
 * render step draws those three in that order, so that texts lie over sprites. Texture pages and
 * layout arrive separately, so making the batch is tried again each frame, and plain coloured
 * quads stand in for its sprites until then. The purge releases what is held here and puts the
 * state back to empty.
 */
#include "scene/effects/rmindicator.h"
#include "scene/effects/sketchpad.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gfx/shape.h"
#include "match/indicators.h"
#include "match/matchevent.h"
#include "match/pitch.h"
#include "match/records.h"
#include "platform/asynchloader.h"
#include "platform/config.h"
#include "platform/language.h"
#include "platform/print.h"
#include "platform/timer.h"
#include "scene/core/rendermethods.h"
#include "scene/core/scene_services.h"
#include "scene/core/scenevars.h"
#include "scene/core/sgr.h"
#include "scene/core/sgrtex.h"
#include "scene/core/sgsm_frame.h"
#include "scene/effects/hud_pass.h"
#include "scene/effects/hud_text.h"
#include "scene/modules/rmclock.h"
#include "scene/core/sgr_model.h"
#include "scene/modules/rmda.h"
#include "scene/modules/rmplayer.h"
#include "platform/crtrand.h"

namespace {

// Positions in g_layout.elements, also handed on as the behaviour index, so they have to agree
// with the layout file's numbering.
constexpr int kClock = 11, kRadar = 12, kWatermark = 2, kShootOut = 20;

// g_state outlives the frame: behaviours get it by pointer on each run, and the init and the purge
// reset it.
HudLayout g_layout;
HudState g_state;
// The loader's buffer, owned here from the load callback on. It goes back to the loader when
// another file is requested or arrives, and at the purge.
void* g_file = nullptr;
std::int32_t g_playerStatus = 0;
bool g_iso = false;

HudFreeTextQueue g_freeTexts;
HudAtlas g_atlas;

// Picture i of this cache has its texture in g_pictureShapes[i]; the two are to be cleared
// together.
HudTextPictures g_pictures;

// The HUD batch (its sprites on the page "indc", cells named by the layout's
// cell table) and the developer batch (page "tpdb"), made once the pages and
// the layout are both there.
constexpr int kBatchQuads = 440;
// Borrowed from the render object and never released here; null until the object's page set has
// arrived.
SgrPageSet* g_pages = nullptr;
RMDA g_batch{}, g_devBatch{};
bool g_batchReady = false, g_devReady = false;
std::int32_t g_slowFrameIndicator = 0;
// The glow behind the streaking player: three flickers, the one in use
// changes when the C library generator draws an even number.
SgrPage* g_glow[3] = {};
int g_glowIndex = 0;
CrtRand g_crt;
// The blinking message (sixtieths of a second: shown while above 0).
bool g_messages = false;
std::int32_t g_messageCountdown = 0;
// 0 stands for "no earlier frame", so the first frame after the init counts no time.
std::uint64_t g_lastSixtieths = 0;
// The atlas texts of this frame, drawn after the sprites.
struct AtlasDraw {
  int entry;
  float x, y;
};
// Entries are only noted while elements run and drawn once all of them are known, so that the
// atlas picture is complete before it is copied to its texture.
std::vector<AtlasDraw> g_atlasDraws;

// The pictures as textures: the atlas's one shape and one per text picture,
// made again when a picture outgrows its shape.
struct TextureShape {
  // Width and height are the allocated powers of two, not the picture's own size; texture
  // coordinates are divided by them.
  SgrPage page{};
  std::int32_t width = 0, height = 0;
};
TextureShape g_atlasShape;
TextureShape g_pictureShapes[HUD_TEXT_PICTURES];

// The smallest power of two that holds n, never below 2: 1 gives 2, 100 gives 128, and 128 stays
// 128.
std::int32_t powerOfTwo(std::int32_t n) {
  std::int32_t p = 2;
  while (p < n) p <<= 1;
  return p;
}

// The renderer has to forget the texture while the shape still exists, hence before the release.
// An empty slot may be passed and simply stays empty.
void releaseShape(TextureShape& t) {
  if (t.page.shape) {
    SGR_forgetTexture(t.page.shape);
    SHAPE_release(t.page.shape);
  }
  t = TextureShape{};
}

// Copies width x height pixels (row by row) into the shape, made first when
// it is missing or too small.
bool upload(TextureShape& t, const std::uint16_t* pixels, std::int32_t width, std::int32_t height) {
  // An empty picture counts as a failure, so the callers draw nothing for it.
  if (width < 1 || height < 1) return false;
  const std::int32_t w = powerOfTwo(width), h = powerOfTwo(height);
  // A 100 x 20 picture gets a 128 x 32 shape; a later one of 120 x 30 reuses it, while one 130
  // wide needs 256 and replaces it.
  if (!t.page.shape || t.width < w || t.height < h) {
    releaseShape(t);
    t.page.shape = SHAPE_create(w, h, 4444, 0, 0, 0, 0, 64);
    if (!t.page.shape) return false;
    t.width = w;
    t.height = h;
  }
  // A kept shape is rewritten in place, so a texture made from its former pixels must be dropped
  // or the old text would stay on the screen.
  SGR_forgetTexture(t.page.shape);
  std::uint8_t* to = SHAPE_pixelData(t.page.shape);
  const std::int32_t rowBytes = SHAPE_getRowBytes(t.page.shape);
  // Clears the whole shape, because a smaller picture would otherwise leave the rest of the former
  // one to its right and below. Rows are then stepped by the shape's own row length, which need
  // not be twice the picture's width.
  std::memset(to, 0, static_cast<std::size_t>(rowBytes) * static_cast<std::size_t>(t.height));
  for (std::int32_t y = 0; y < height; ++y)
    std::memcpy(to + static_cast<std::ptrdiff_t>(y) * rowBytes, pixels + static_cast<std::ptrdiff_t>(y) * width,
                static_cast<std::size_t>(width) * 2);
  return true;
}

// Draws a part of a texture at whole pixels.
void drawPicture(TextureShape& t, const HudCell& from, float x, float y) {
  // Left, top, right and bottom as fractions of the allocated shape: a picture 100 wide in a shape
  // 128 wide ends at u = 0.78125.
  const float uvs[4] = {static_cast<float>(from.x) / static_cast<float>(t.width),
                        static_cast<float>(from.y) / static_cast<float>(t.height),
                        static_cast<float>(from.x + from.width) / static_cast<float>(t.width),
                        static_cast<float>(from.y + from.height) / static_cast<float>(t.height)};
  RMSCREENFX_drawColourQuad(std::trunc(x), std::trunc(y), static_cast<float>(from.width),
                            static_cast<float>(from.height), 0xFFFFFFFFu, uvs, &t.page);
}

// The texture is refreshed on demand, by the entry that finds the atlas changed. An entry without
// a visible cell is passed over.
void drawAtlasEntry(int entry, float x, float y) {
  if (g_atlas.takeDirty() && !upload(g_atlasShape, g_atlas.pixels(), HUD_ATLAS_WIDTH, HUD_ATLAS_HEIGHT)) return;
  if (!g_atlasShape.page.shape) return;
  const HudCell c = g_atlas.drawn(entry);
  if (c.width > 0 && c.height > 0) drawPicture(g_atlasShape, c, x, y);
}

void drawFreeText(const HudFreeText& t) {
  bool made = false;
  // The style is part of the key, so one text in two colours takes two pictures. A negative index
  // means there is no picture, and the text is left out this frame.
  const int i = g_pictures.find(t.text, t.style, &made);
  if (i < 0) return;
  const HudTextImage& image = g_pictures.image(i);
  TextureShape& shape = g_pictureShapes[i];
  // Pixels are copied only when this very lookup made the picture; otherwise the shape is taken as
  // it stands.
  if (made && !upload(shape, image.pixels.data(), image.width, image.height)) return;
  if (image.width > 0 && shape.page.shape)
    drawPicture(shape, HudCell{0, 0, image.width, image.height}, static_cast<float>(t.x), static_cast<float>(t.y));
}

// Packs the colour as 0xAARRGGBB with rounding: red 1, green 0.5, blue 0, alpha 1 gives
// 0xFFFF8000. Without the clamp a component above 1 would spill into the neighbouring byte.
std::uint32_t textColour(const HudPrimitive& p) {
  std::uint32_t c = 0;
  const int order[4] = {3, 0, 1, 2};  // alpha, red, green, blue
  for (int i : order) c = c << 8 | static_cast<std::uint32_t>(std::clamp(p.textColour[i], 0.0f, 1.0f) * 255.0f + 0.5f);
  return c;
}

// The projection writes four floats a point, of which the first two are the screen position. False
// when either is not finite, so that callers do not place anything there.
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
  // A copy of the queue in one block; in.entries points into it, so it has to live until the
  // indicator pass has returned.
  std::vector<PitchIndicator> live;
  INDICATOR_beginScan();
  while (PitchIndicator* e = INDICATOR_next()) live.push_back(*e);
  HudPassInputs in;
  in.entries = live.data();
  in.count = static_cast<int>(live.size());
  // Slots 0-10 are side 0 and 11-21 side 1, so slot 13 gives 13 / 11 = 1 and takes the second
  // team's direction.
  for (int i = 0; i < 2 * 11; ++i) {
    const WvFigure& f = g_sceneVars.player[i];
    HudPassFigure& out = in.figures[i];
    out.present = out.visible = f.bOnField != 0;
    std::memcpy(out.world, f.position, sizeof out.world);
    out.teamSide = i / 11;
    out.attackDirection = g_teams[i / 11].direction;
  }
  const std::int32_t phase = g_matchState.phase;
  // The pass counts as live in phases 1 to 6 and 9, and not while a replay runs.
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
  // The caller's inputs stay as they are; just this copy carries the bar names, which are known
  // once the pass has chosen the players.
  HudInputs withNames = hud;
  // Static because withNames keeps pointers to them; the next call overwrites both.
  static char16_t names[2][32];
  for (int side = 0; side < 2; ++side) {
    const std::int32_t slot = result.barPlayer[side];
    names[side][0] = 0;
    // A slot outside 0-21 means no player, and the bar gets an empty name rather than a null
    // pointer.
    if (slot >= 0 && slot < 22) {
      const char* name = g_sceneVars.player[slot].name1;
      int n = 0;
      // Bytes are widened through unsigned char, so that those above 127 become 128-255 and are
      // not sign-extended. Names are cut at 31 characters to leave room for the terminator.
      for (; n < 31 && name[n]; ++n) names[side][n] = static_cast<unsigned char>(name[n]);
      names[side][n] = 0;
    }
    withNames.barPlayer[side] = names[side];
  }
  // Placed calls carry their own screen point; the others fall back to the element's anchor from
  // the layout.
  for (const HudDrawCall& call : result.calls)
    RMINDICATOR_drawElement(call.element, call.args, withNames, call.placed ? call.at : nullptr);
}

}  // namespace

// Layout and atlas are emptied at once, so nothing of the former layout is drawn while the new
// file is on its way.
void RMINDICATOR_requestLayout() {
  if (g_file) System::AsynchLoader::releaseBuffer(g_file);
  g_file = nullptr;
  g_layout = HudLayout{};
  g_atlas.clear();
  System::AsynchLoader::request("Effects", "indctors.hud", 10, 0, RMINDICATOR_onFileLoaded, nullptr);
}

// Takes over the buffer. A failed load returns before anything is touched, while a good one first
// gives back the buffer it replaces.
void RMINDICATOR_onFileLoaded(void* data, std::int32_t size, std::int32_t, void*) {
  if (!data || size <= 0) return;  // no file: every element stays empty
  if (g_file) System::AsynchLoader::releaseBuffer(g_file);
  g_file = data;
  // The size stays 0 when the setting is missing.
  const std::int32_t pointSize = CONFIG_exists("HUD_PTSIZE") ? CONFIG_getInt("HUD_PTSIZE") : 0;
  HUD_loadLayout(data, static_cast<std::size_t>(size), static_cast<float>(pointSize), &g_layout);
}

const HudLayout& RMINDICATOR_layout() { return g_layout; }

// Points into g_state, so the address stays good for the whole run while the values change with
// the behaviours; the screen effects read it for the ball marker.
const float* RMINDICATOR_ballMarker() { return g_state.ballMarker; }

void RMINDICATOR_gatherInputs(HudInputs* in) {
  SceneVars& v = g_sceneVars;
  in->overlay = v.overlay;
  in->replayPlaying = SCENE_services().replayPlaying();
  in->online = CONFIG_getInt("IS_ONLINE_FLOW") != 0;
  in->iso = g_iso;
  in->playerStatus = g_playerStatus;
  in->ticks = TIMER_ticks();
  in->tickFrequency = TIMER_frequency();
  // A side without a gauge keeps what the caller's structure already held, so a freshly made
  // HudInputs should be passed in.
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
  // Worked out again at each draw, so the element follows a change of screen size or safe frame.
  HUD_placeAnchor(e.fileAnchor[0], e.fileAnchor[1], width, height,
                  HudSafeFrame{sf->left, sf->top, sf->width, sf->height}, e.anchor);
  for (int n = 0; n < e.count; ++n) {
    // Works on a copy: what the behaviour changes lasts for this draw, and the next one starts
    // from the layout's values again.
    HudPrimitive p = e.primitives[n];
    // Placed elements sit at their point, the file's anchor left out.
    p.anchor[0] = at ? at[0] : e.anchor[0];
    p.anchor[1] = at ? at[1] : e.anchor[1];
    p.rotation = 0.0f;
    p.centred = 0;
    p.argument = static_cast<std::int32_t>(args[0]);
    // Has to run before the flags, place, size, fill and text are looked at below, since it may
    // change them.
    HUD_runBehaviour(index, &p, args, in, &g_state);
    if (p.flags & HUD_HIDDEN) continue;
    // x and y lead from the anchor to the primitive's centre, with y upwards. Anchor (100, 50),
    // offset (20, 10) and size 40 x 20 give left 100 and top 30.
    float left = p.anchor[0] + p.x - p.width / 2, top = p.anchor[1] - p.y - p.height / 2;
    // Keeps the far edge fixed while the fill shrinks: at a width of 40 and a fill of 0.25 the
    // left edge moves by 30, and the 10 pixels drawn lie at the right end.
    if (p.flags & HUD_FILL_FROM_END) {
      left += p.width * (1.0f - p.fill[0]);
      top += p.height * (1.0f - p.fill[1]);
    }
    if (p.text) {
      if (p.pointSize == 0.0f) continue;
      // A text id other than 0 wins over the characters stored in the layout; a missing or empty
      // text draws nothing.
      const char16_t* text = p.text->textId ? GUI::Language::instance()->getWideText(p.text->textId) : p.text->chars;
      if (!text || !text[0]) continue;
      // The atlas's elements keep their texts as atlas entries (the clock
      // and the message line of the bar change too often and go free).
      const HudTextStyle style{p.font, static_cast<std::int32_t>(p.pointSize), textColour(p),
                               std::max(1, static_cast<std::int32_t>(p.width))};
      if (e.atlas && !(index == kClock && (p.kind == 6 || p.kind == 10))) {
        bool changed = false;
        // Element and primitive number together make the key, so each text primitive keeps its own
        // entry from frame to frame.
        const int entry = g_atlas.entry(index * HUD_MAX_PRIMITIVES + n, text, style, &changed);
        if (entry >= 0) g_atlasDraws.push_back({entry, left, top});
      } else {
        g_freeTexts.add(text, static_cast<std::int32_t>(left), static_cast<std::int32_t>(top), style);
      }
      continue;
    }
    // Written as a negated "all large enough", so that a size or fill that is not a number is
    // skipped as well.
    if (!(p.fill[0] >= 0.01f && p.fill[1] >= 0.01f && p.width >= 1.0f && p.height >= 1.0f)) continue;
    const float w = std::trunc(p.width * p.fill[0]), h = std::trunc(p.height * p.fill[1]);
    if (!g_batchReady) {  // no HUD page: the primitive in its first colour
      RMSCREENFX_drawColourQuad(left, top, w, h, HUD_toArgb(p.colour[0]), nullptr, nullptr);
      continue;
    }
    const bool mirrored = (p.flags & HUD_MIRRORED) != 0;
    // Mirroring exchanges corner 0 with 2 and 1 with 3, so that a colour gradient turns along with
    // the picture.
    const int order[4] = {mirrored ? 2 : 0, mirrored ? 1 : 3, mirrored ? 0 : 2, mirrored ? 3 : 1};
    std::uint32_t corners[4];
    for (int c = 0; c < 4; ++c) corners[c] = HUD_toArgb(p.colour[order[c]]);
    // The primitive's rotation is in turns and the batch takes radians: 0.25 becomes about 1.57.
    RMDA_addSprite(&g_batch, left, top, p.cellIndex, corners, p.rotation * 6.2831853f, p.centred != 0, w, h, mirrored, p.scale[0],
                   p.scale[1]);
  }
}

namespace {

void onAtlasEvent(int, const void*) { g_atlas.clear(); }

// Compares packed ids and passes over empty slots; null when the set or the page is missing.
SgrPage* findPage(SgrPageSet* set, const char* id) {
  if (!set) return nullptr;
  const std::uint32_t packed = SGRTEX_packId(id);
  for (int i = 0; i < set->count; ++i)
    if (set->pages[i] && set->pages[i]->id == packed) return set->pages[i];
  return nullptr;
}

// Makes the batches once the pages and the layout's cells are there.
void makeBatches() {
  // The names go in the layout's order, because primitives refer to cells by index. A finished
  // batch keeps the cell table it was made with until the purge.
  if (!g_batchReady && !g_layout.cells.empty()) {
    if (SgrPage* page = findPage(g_pages, "indc")) {
      std::vector<const char*> names;
      // "none" marks the untextured primitives: no sub-shape to look up.
      for (const std::string& n : g_layout.cells) names.push_back(n == "none" ? nullptr : n.c_str());
      g_batchReady = RMDA_create(&g_batch, page, 2 * kBatchQuads, static_cast<std::int32_t>(names.size()), names.data());
    }
  }
  // Needs its page alone, so it can be ready before the layout has been loaded.
  if (!g_devReady) {
    if (SgrPage* page = findPage(g_pages, "tpdb")) {
      const char* const cell[1] = {"tpdb"};
      g_devReady = RMDA_create(&g_devBatch, page, 2 * kBatchQuads, 1, cell);
    }
  }
}

// The pages of the pass's texture set, once it has arrived, and the batches.
void takePages(SgrRenderObject* object) {
  // Runs its lookup until a page set has been found; after that the set and the three glow pages
  // stay fixed until the next init or purge.
  if (!g_pages && object) {
    g_pages = SGR_getObjectPageSet(object, 0);
    const char* const glow[3] = {"blr1", "blr2", "blr3"};
    for (int i = 0; i < 3; ++i) g_glow[i] = findPage(g_pages, glow[i]);
  }
  makeBatches();
}

// The glow behind the streaking player: from 90 units above him down to
// his feet, as wide as it is tall.
void drawGlow() {
  // A negative figure means nobody is streaking. The generator is not advanced then, nor for a
  // figure off the pitch.
  const std::int32_t target = RMPLAYER_streakerFigure();
  if (target < 0 || target >= WV_FIGURES || !g_sceneVars.player[target].bOnField) return;
  g_glowIndex = HUD_nextGlow(g_glowIndex, g_crt.next());
  SgrPage* page = g_glow[g_glowIndex];
  if (!page) return;
  const float* at = g_sceneVars.player[target].position;
  // Two points of three floats go in and four floats a point come out, which is why the feet are
  // read from screen[4] and screen[5].
  const float points[6] = {at[0], at[1] + 90.0f, at[2], at[0], at[1], at[2]};
  float screen[8];
  SGR_projectToScreen(points, screen, 2);
  const float above[2] = {screen[0], screen[1]}, feet[2] = {screen[4], screen[5]};
  float rect[3];
  // The rectangle is left, top and one size that serves as width and height; false means there is
  // nothing to draw.
  if (!HUD_glowRect(above, feet, rect)) return;
  RMSCREENFX_drawColourQuad(rect[0], rect[1], rect[2], rect[2], 0xFFFFFFFFu, nullptr, page);
}

// A text with its shadow, through the text pictures.
void drawShadowed(const char16_t* text, float x, float y, float shadowDy) {
  const std::int32_t font = 0, size = static_cast<std::int32_t>(HUD_DEFAULT_POINT_SIZE);
  HudFreeText t{};
  int n = 0;
  // Longer texts are cut at HUD_TEXT_CHARS, and the terminator goes after the last character
  // copied.
  for (; text[n] && n < HUD_TEXT_CHARS; ++n) t.text[n] = text[n];
  t.text[n] = 0;
  const auto at = [&](float px, float py, std::uint32_t colour) {
    t.x = static_cast<std::int32_t>(px);
    t.y = static_cast<std::int32_t>(py);
    t.style = HudTextStyle{font, size, colour};
    drawFreeText(t);
  };
  at(x + 3, y + shadowDy, 0xC0000000u);
  at(x, y, 0xC0FFFFFFu);
  at(x + 1, y, 0xC0FFFFFFu);
}

float textWidth(const char16_t* text) {
  bool made = false;
  const int i = g_pictures.find(text, HudTextStyle{0, static_cast<std::int32_t>(HUD_DEFAULT_POINT_SIZE), 0xC0FFFFFFu}, &made);
  return i >= 0 ? static_cast<float>(g_pictures.image(i).width) : 0.0f;
}

// The blinking message of the message mode: shown for a second, hidden for
// half a second, counted in sixtieths of a second of the frames' time.
void drawMessage() {
  if (!g_messages) return;
  // Whole sixtieths of the timer's count, so that frames shorter than a
  // sixtieth still add up.
  const std::int32_t frequency = TIMER_frequency();
  // At 1,000 ticks a second the counts 5,000, 5,010 and 5,020 give 300, 300 and 301: the short
  // frames add up to one sixtieth instead of being rounded away one by one.
  const std::uint64_t now = frequency > 0 ? static_cast<std::uint64_t>(TIMER_ticks()) * 60u / static_cast<std::uint32_t>(frequency) : 0;
  // Also 0 when the timer has gone backwards, so that the unsigned difference cannot wrap to a
  // huge step.
  const auto sixtieths = g_lastSixtieths && now >= g_lastSixtieths ? static_cast<std::int32_t>(now - g_lastSixtieths) : 0;
  g_lastSixtieths = now;
  if (!HUD_messageStep(&g_messageCountdown, sixtieths)) return;
  if (const char16_t* text = GUI::Language::instance()->getWideText(1134); text && text[0])
    drawShadowed(text, SGR_getScreenWidth() - textWidth(text) - 64.0f, 64.0f, 2.0f);
}

}  // namespace

void RMINDICATOR_init(SgrRenderObject* object, void*) {
  g_messages = CONFIG_getInt("OPTIONS/GAMEMODE") == 1;
  g_messageCountdown = 0;
  g_lastSixtieths = 0;
  CONFIG_bindInt("OPTIONS/PLAYERSTATUS", &g_playerStatus);
  CONFIG_bindInt("DEBUG_SLOW_FRAME_INDICATOR_ENABLE", &g_slowFrameIndicator);
  const char* iso = CONFIG_exists("ISO_TYPE") ? CONFIG_getString("ISO_TYPE") : nullptr;
  // True for exactly these two values; a missing setting leaves it false.
  g_iso = iso && (std::strcmp(iso, "kor") == 0 || std::strcmp(iso, "roa") == 0);
  g_state = HudState{};
  g_pages = nullptr;
  g_glowIndex = 0;
  // The pages may not have arrived yet; the render step calls this again each frame.
  takePages(object);
  g_atlas.clear();
  // Either event empties the atlas, so its texts are made anew the next time their elements are
  // drawn.
  MATCHEVENT_register(25, 0, onAtlasEvent);
  MATCHEVENT_register(4, 16, onAtlasEvent);
}

void RMINDICATOR_render(SgrRenderObject* object, void*) {
  takePages(object);
  // The queues and caches have to be told of the new frame before an element can add to them.
  g_freeTexts.beginFrame();
  g_atlas.beginFrame();
  g_pictures.beginFrame();
  g_atlasDraws.clear();
  if (g_batchReady) RMDA_begin(&g_batch);
  HudInputs in;
  RMINDICATOR_gatherInputs(&in);
  const float none[4] = {0, 0, 0, 0};
  if (!in.replayPlaying) {
    drawGlow();
    bool shootOut = false;
    // The shoot-out counts as running once one of its ten overlay words is set. Its board then
    // takes the place of the clock bar.
    for (int i = 0; i < 10; ++i) shootOut = shootOut || g_sceneVars.overlay[WV_OVERLAY_PENALTIES + i] != 0;
    if (!shootOut) RMINDICATOR_drawElement(kClock, none, in);
    if (g_sceneVars.overlay[WV_OVERLAY_RADAR_ON]) {
      // The radar's behaviour fills this list during the draw call below, so last frame's dots
      // have to go first.
      g_state.dots.clear();
      RMINDICATOR_drawElement(kRadar, none, in);
      for (const HudDot& d : g_state.dots) {
        const std::uint32_t colours[4] = {d.colour, d.colour, d.colour, d.colour};
        // The batch centres the sprite on the point itself; the plain quad below is moved by half
        // its size to the same effect.
        if (g_batchReady) RMDA_addSprite(&g_batch, d.x, d.y, d.cell, colours, 0.0f, true, d.width, d.height, false, 1, 1);
        else RMSCREENFX_drawColourQuad(d.x - d.width / 2, d.y - d.height / 2, d.width, d.height, d.colour, nullptr, nullptr);
      }
    }
    if (CONFIG_getInt("OPTIONS/VISUALINDICATORS")) playerIndicatorPass(in);
    if (shootOut) RMINDICATOR_drawElement(kShootOut, none, in);
  }
  // Outside the replay test, so the watermark stays on during replays.
  RMINDICATOR_drawElement(kWatermark, none, in);
  // The sprites collected so far are drawn here, before the texts, so that a text lies on its
  // panel.
  if (g_batchReady) RMDA_draw(&g_batch);
  if (g_devReady) {
    RMDA_begin(&g_devBatch);
    if (g_slowFrameIndicator && SGR_getFps() < 30.0f) {
      const SafeFrame* sf = SGSM_getSafeFrame();
      const std::uint32_t white[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
      RMDA_addSprite(&g_devBatch, sf->left + sf->height, sf->top, 0, white, 0.0f, false, 50, 50, false, 1, 1);
    }
    RMDA_draw(&g_devBatch);
  }
  for (const AtlasDraw& d : g_atlasDraws) drawAtlasEntry(d.entry, d.x, d.y);
  for (int i = 0; i < g_freeTexts.count(); ++i) drawFreeText(g_freeTexts.at(i));
  // Not run during a replay, so g_lastSixtieths stands still and the first frame afterwards counts
  // the whole gap in one step.
  if (!in.replayPlaying) drawMessage();
}

void RMINDICATOR_purge(SgrRenderObject*, void*) {
  if (g_file) System::AsynchLoader::releaseBuffer(g_file);
  g_file = nullptr;
  g_layout = HudLayout{};
  g_state = HudState{};
  g_atlas.clear();
  g_pictures.clear();
  releaseShape(g_atlasShape);
  for (TextureShape& t : g_pictureShapes) releaseShape(t);
  // Freed only when made: the flags say whether creation succeeded. They are dropped below so that
  // the next scene makes the batches again.
  if (g_batchReady) RMDA_free(&g_batch);
  if (g_devReady) RMDA_free(&g_devBatch);
  g_batch = RMDA{};
  g_devBatch = RMDA{};
  g_batchReady = g_devReady = false;
  // The pages belong to the render object, so the pointers are just forgotten; null also makes the
  // next render look them up again.
  g_pages = nullptr;
  for (SgrPage*& page : g_glow) page = nullptr;
  g_freeTexts.beginFrame();
}

namespace {
SgrPage* g_markerPage = nullptr;
float g_throwInUV[4] = {0, 1, 0, 1};  // left u, right u, top v, bottom v
}  // namespace

void RMINDICATORONFIELD_init(SgrRenderObject* object, void*) {
  g_markerPage = findPage(object ? SGR_getObjectPageSet(object, 0) : nullptr, "indi");
  if (!g_markerPage || !SGRTEX_getSubShapeUV(g_markerPage, SGRTEX_packId("thrw"), g_throwInUV)) {
    // Without the page or the cell the whole page is used, which also clears coordinates left over
    // from an earlier init.
    const float whole[4] = {0, 1, 0, 1};
    std::memcpy(g_throwInUV, whole, sizeof whole);
  }
}

// The markers the match posts on the pitch: throw-in spots as 64-unit
// squares of the "thrw" cell and the defensive wall's line as a band across
// the pitch.
void RMINDICATORONFIELD_render(SgrRenderObject* object, void*) {
  // The page may come later than the init, so the lookup is repeated each frame while it is
  // missing.
  if (!g_markerPage && object) RMINDICATORONFIELD_init(object, nullptr);
  const bool replay = SCENE_services().replayPlaying();
  ONFIELD_begin2D();
  std::vector<PitchIndicator> queue;
  INDICATOR_beginScan();
  while (PitchIndicator* ind = INDICATOR_next()) queue.push_back(*ind);
  std::vector<HudFieldQuad> quads;
  HUD_pitchMarkers(queue.data(), static_cast<int>(queue.size()), replay, static_cast<float>(g_sceneVars.pitch.width),
                   &quads);
  const float* uv = g_throwInUV;
  for (const HudFieldQuad& q : quads) {
    // A negative cell stands for a plain coloured quad. The other branch reorders the stored left,
    // right, top, bottom into left, top, right, bottom.
    if (q.cell < 0) ONFIELD_drawQuad(nullptr, q.x, q.z, q.width, q.depth, q.colour);
    else ONFIELD_drawQuadUV(g_markerPage, q.x, q.z, q.width, q.depth, q.colour, 0, uv[0], uv[2], uv[1], uv[3]);
  }
  ONFIELD_end2D();
  SKETCHPAD_render();
}
