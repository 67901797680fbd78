// The player figures' drawing: each figure pass binds its figure record as
// the argument; the figure's model has its kit parts (shirt, collar, shorts,
// socks) drawn in the colours this module sets just before the model draws
// (the pass's method comes before its models in the render group). The kit
// swap chooses the team's kit, the crowd's clothes or the streaker's.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "anim/vexlanim.h"
#include "gfx/library.h"
#include "gfx/shape.h"
#include "port/addr32.h"
#include "platform/config.h"
#include "scene/core/rendermethods.h"
#include "scene/core/scene_services.h"
#include "scene/core/sgr.h"
#include "scene/core/sgr_model.h"
#include "scene/core/sgr_textlog.h"
#include "scene/core/sgrtex.h"
#include "scene/core/scenevars.h"
#include "scene/modules/rmconfig.h"
#include "scene/modules/rmplayer.h"
#include "scene/modules/shadow.h"
#include "scene/setup/wv_kits.h"

namespace {

SgrRenderObject* g_objects[RMPLAYER_FIGURES] = {};
std::int32_t g_kitKind[RMPLAYER_FIGURES] = {};
std::int32_t g_streaker = -1;
std::int32_t g_heightScaling = 1;
PosePolicy g_policy = {};

// The crowd's clothes: a grey top, dark trousers and shoes.
constexpr std::uint32_t kCrowdColours[4] = {0xFF8C8C8Cu, 0xFF6E6E6Eu, 0xFF303846u, 0xFF202020u};
// The streaker: skin everywhere but plain white shorts.
constexpr std::uint32_t kStreakerColours[4] = {0xFFE0B090u, 0xFFE0B090u, 0xFFF0F0F0u, 0xFFE0B090u};

// The kit textures. Each kit record wears a copy of the kit template "tp00"
// recoloured in its three shirt colours (made the first time a figure of
// that kit draws, and again when the colours change); the kit swaps show
// the template pages' "crwd" or "strk" instead. Each figure's model copy has
// its own texture record for the slot "tp00", bound to the texture it wears.
const std::uint32_t kTemplateId = SGRTEX_packId("tp00");
const std::uint32_t kCrowdId = SGRTEX_packId("crwd");
const std::uint32_t kStreakerId = SGRTEX_packId("strk");

struct FigurePages {
  SgrPage* kit;  // the template
  SgrPage* crowd;
  SgrPage* streaker;
  bool looked;  // looked up (a figure without the template is told once)
};
FigurePages g_pages[RMPLAYER_FIGURES] = {};
void* g_bound[RMPLAYER_FIGURES] = {};

struct KitShape {
  void* shape;
  std::uint32_t colours[3];
};
const void* g_template = nullptr;  // the template shape the copies were made from
KitShape g_kitShapes[WV_KIT_COUNT] = {};

void lookUpPages(SgrRenderObject* object, int figure) {
  FigurePages& p = g_pages[figure];
  if (p.looked) return;
  p.looked = true;
  SgrPageSet* set = SGR_findPageSetWithTexture(object, kTemplateId);
  if (!set) return;
  p.kit = SGRTEX_getTexture(set, kTemplateId);
  p.crowd = SGRTEX_getTexture(set, kCrowdId);
  p.streaker = SGRTEX_getTexture(set, kStreakerId);
}

// The template recoloured in a kit's colours; false when the template is of
// a type the recolouring does not read (the copy keeps the template's colours).
bool recolourCopy(void* copy, const void* source, const std::uint32_t colours[3]) {
  const auto* header = static_cast<const std::uint8_t*>(source);
  const std::uint8_t kind = header[0] & 0x7F;
  std::uint32_t flags = 0;
  std::int16_t width = 0, height = 0;
  std::memcpy(&width, header + 4, 2);
  std::memcpy(&height, header + 6, 2);
  std::memcpy(&flags, header + 12, 4);
  const int mips = static_cast<int>(flags >> 28);
  const bool compressed = kind == SHAPE_DXT1;
  if ((header[0] & SHAPE_KIND_PACKED) || (flags & SHAPE_FLAG_SWIZZLED) || (kind != SHAPE_ARGB1555 && !compressed))
    return false;
  const std::uint64_t bytes = SHAPE_computeImageBytes(kind, width, height, mips, false);
  if (bytes <= 16) return false;
  std::memcpy(SHAPE_pixelData(copy), SHAPE_pixelData(source), static_cast<std::size_t>(bytes - 16));
  const KitColours kit{{colours[0], colours[1], colours[2]}};
  RMPLAYER_recolourKitTexture(SHAPE_pixelData(copy), static_cast<std::size_t>(bytes - 16), width, height, mips + 1,
                              compressed, kit);
  return true;
}

// The recoloured template of a kit record, made or brought up to date.
void* kitShape(const SgrPage* templatePage, int kit) {
  if (!templatePage || !templatePage->shape || kit < 0 || kit >= WV_KIT_COUNT) return nullptr;
  if (g_template != templatePage->shape) {
    // New template pages (another scene): the old copies go; no figure
    // wears them any more.
    for (KitShape& k : g_kitShapes) {
      if (k.shape) SHAPE_release(k.shape);
      k = KitShape{};
    }
    g_template = templatePage->shape;
  }
  const WvKit& record = g_sceneVars.kit[kit];
  const std::uint32_t colours[3] = {WV_kitColourRgb(record.jerseycolor1), WV_kitColourRgb(record.jerseycolor2),
                                    WV_kitColourRgb(record.jerseycolor3)};
  KitShape& k = g_kitShapes[kit];
  const bool fresh = !k.shape;
  if (fresh) {
    k.shape = SHAPE_duplicate(templatePage->shape);
    if (!k.shape) return nullptr;
  } else if (std::memcmp(k.colours, colours, sizeof colours) == 0) {
    return k.shape;
  }
  std::memcpy(k.colours, colours, sizeof colours);
  if (!recolourCopy(k.shape, templatePage->shape, colours)) {
    static bool told = false;
    if (!told) SGR_print("RMPLAYER: the kit template is not of a type the kit colours can be put on\n");
    told = true;
  }
  // Figures already wearing it see the new colours.
  if (!fresh)
    for (int i = 0; i < RMPLAYER_FIGURES; ++i)
      if (g_bound[i] == k.shape) SGR_refreshTexture(g_objects[i], k.shape);
  return k.shape;
}

// The figure's kit texture bound to its model's "tp00" slot.
void bindKitTexture(SgrRenderObject* object, int figure) {
  lookUpPages(object, figure);
  const FigurePages& p = g_pages[figure];
  if (!p.kit) return;
  void* texture = nullptr;
  const std::int32_t kind = g_kitKind[figure];
  if (kind == 1 && p.crowd) texture = p.crowd->shape;
  if (kind == 2 && p.streaker) texture = p.streaker->shape;
  if (!texture) texture = kitShape(p.kit, RMPLAYER_kitRecord(figure));
  if (!texture || texture == g_bound[figure]) return;
  SGR_setTextureTarget(object, kTemplateId, texture);
  g_bound[figure] = texture;
}

// Where each figure's chest was drawn (screen pixels) and in which shirt
// colour, with the frame it was drawn in.
struct DrawnChest {
  float screen[4];
  float foot[4];
  float boots[2][3];  // world places of the two boots' soles
  std::uint32_t shirt;
  std::uint32_t frame;
  bool drawn;
  float back[4];  // the back number's screen rectangle: left, top, right, bottom
  bool backSeen;  // the back faces the eye
};
DrawnChest g_chests[RMPLAYER_FIGURES] = {};
// The chest in the figure model's units: the middle of the shirt.
constexpr float kChest[3] = {0.0f, 66.0f, 0.0f};
// The bone the chest follows (the upper spine); the left boot's toe and its bone.
constexpr int kChestBone = 2;
constexpr float kFoot[3] = {-5.0f, 2.0f, 10.0f};
constexpr int kFootBone = 20;
// The middle of each boot's sole and its bone (the left and right ankles).
constexpr float kSoles[2][3] = {{-5.0f, 0.0f, 3.0f}, {5.0f, 0.0f, 3.0f}};
constexpr int kSoleBones[2] = {20, 24};
// The back number's corners on the back of the shirt (its decal in the
// figure body), the bone they follow, and a point straight out behind them.
constexpr float kBackCorners[4][3] = {{-7.5f, 57.5f, -7.4f}, {7.5f, 57.5f, -7.4f}, {-7.5f, 73.5f, -7.4f}, {7.5f, 73.5f, -7.4f}};
constexpr float kBackMiddle[3] = {0.0f, 65.5f, -7.4f}, kBehind[3] = {0.0f, 65.5f, -30.0f};
constexpr int kBackBone = 2;

std::string chestNotes() {
  std::string out;
  const std::uint32_t frame = SGR_presentedFrames();
  for (int i = 0; i < RMPLAYER_FIGURES; ++i) {
    const DrawnChest& c = g_chests[i];
    if (!c.drawn || c.frame != frame) continue;
    char line[160];
    std::snprintf(line, sizeof line, "figure %d chest %.1f %.1f depth %.4f shirt %06X foot %.1f %.1f band %d\n", i,
                  static_cast<double>(c.screen[0]), static_cast<double>(c.screen[1]), static_cast<double>(c.screen[2]),
                  c.shirt & 0xFFFFFFu, static_cast<double>(c.foot[0]), static_cast<double>(c.foot[1]),
                  RMPLAYER_lodBand(i));
    out += line;
    // Where the back number was drawn and whether the eye saw the back,
    // with the number's colour and how many mud places the figure shows.
    const WvKit& kit = g_sceneVars.kit[RMPLAYER_kitRecord(i)];
    int muddy = 0;
    for (std::int32_t v : RMPLAYER_mudBlock(i)->slot) muddy += ((v >> 2) & 3) != 0;
    std::snprintf(line, sizeof line, "figure %d back %.1f %.1f %.1f %.1f seen %d number %06X mud %d\n", i,
                  static_cast<double>(c.back[0]), static_cast<double>(c.back[1]), static_cast<double>(c.back[2]),
                  static_cast<double>(c.back[3]), c.backSeen ? 1 : 0, WV_kitColourRgb(kit.numbercolor) & 0xFFFFFFu,
                  muddy);
    out += line;
  }
  return out;
}

// Each figure's skin matrices (its `pose` in the scene block, which the
// renderer hands to the model's skinning), and the work buffer of bone
// records the pose is evaluated into.
constexpr int kPoseBones = 51;
alignas(16) float g_skin[RMPLAYER_FIGURES][kPoseBones * 16];
alignas(16) VexlAnim::BoneTransform g_work[kPoseBones];

// The figure posed: the skeleton's rest pose overlaid by its actor's drawn
// pose, made into skin matrices. A model without a skeleton is drawn as it is.
// Levels of detail: each figure's body levels (high, medium, low,
// super-low) in its object's first level set, found by their bands; -1 for
// a band the object has no level of.
std::int32_t g_lod[RMPLAYER_FIGURES][4] = {};
// Whether a figure's pose is valid (posed since it came into view), and the
// frame the pose policy last began.
bool g_posed[RMPLAYER_FIGURES] = {};
// The bones each figure's last pose computed.
int g_posedBones[RMPLAYER_FIGURES] = {};
std::uint32_t g_policyFrame = ~0u;
float g_ballScreen[4] = {};

void findLevels(SgrRenderObject* object, int figure) {
  const WvAllPlayers& a = g_sceneVars.allplayers;
  const WvLodBand* bands[4] = {&a.high, &a.medium, &a.low, &a.superLow};
  for (int b = 0; b < 4; ++b) g_lod[figure][b] = SGR_findLodByRange(object, bands[b]->fNear, bands[b]->fFar, 0);
}

// Whether the figure is posed this frame: far, small figures away from the
// ball share the posing over two frames (the pose policy).
bool posesThisFrame(int figure) {
  const std::uint32_t frame = SGR_presentedFrames();
  if (frame != g_policyFrame) {
    g_policyFrame = frame;
    RMPLAYER_beginPoseFrame(&g_policy);
    const float* b = g_sceneVars.ball.transform.m;
    const float ball[3] = {b[12], b[13], b[14]};
    SGR_projectToScreen(ball, g_ballScreen, 1);
  }
  float screen[4];
  SGR_projectToScreen(g_sceneVars.player[figure].position, screen, 1);
  // The officials walk at an even pace; the players' clip speed is not
  // at hand here, so a far player counts as slow.
  const float speed = figure >= 22 ? 5.0f : 0.0f;
  return RMPLAYER_shouldUpdatePose(&g_policy, RMPLAYER_lodBand(figure), screen, g_ballScreen, speed, g_posed[figure]);
}

void poseFigure(SgrRenderObject* object, int figure) {
  const auto* skeleton = static_cast<const VexlAnim::Skeleton*>(object ? object->skeleton : nullptr);
  // A figure out of view is not posed; it is posed afresh when it comes back.
  if (!skeleton || !SGR_isObjectVisible(object)) {
    g_posed[figure] = false;
    return;
  }
  const int bones = VexlAnim::Skeleton::BoneCount(skeleton);
  if (bones < 1 || bones > kPoseBones) return;
  // Not posed this frame: the last pose stays.
  if (!posesThisFrame(figure)) return;
  g_posed[figure] = true;
  VexlAnim::Skeleton::BindPose(skeleton, g_work, nullptr);
  const SceneServices& services = SCENE_services();
  // Players by their number in the replay order (side x 11 + slot).
  const WvFigure& f = g_sceneVars.player[figure];
  const int recorded = figure < 22 && f.nSide >= 0 && f.nSide <= 1 && f.nSlot >= 0 && f.nSlot < 11
                           ? f.nSide * 11 + f.nSlot
                           : figure;
  if (services.figurePose) services.figurePose(recorded, g_work);
  // The body's 26 bones, or all of them (the face and fingers too) while the
  // body or the head is at its high level.
  const bool headHigh = RMPLAYER_headBand(figure) == RMPLAYER_LOD_HIGH;
  const int posed = std::min(bones, RMPLAYER_boneCount(RMPLAYER_lodBand(figure), headHigh));
  g_posedBones[figure] = posed;
  SGR_setBoneCount(object, posed);
  SGR_computeSkinMatrices(object, g_work, g_skin[figure]);
  SGR_setBoneCount(object, bones);
}

// A rest-pose point of the model where the pose put it: through its bone's
// skin matrix (kept with its translation in the fourth column), then placed
// by the figure's transform.
void posedPoint(int figure, int bone, const float rest[3], const float* transform, float out[3]) {
  const float* skin = g_skin[figure] + 16 * bone;
  float posed[3];
  for (int k = 0; k < 3; ++k)
    posed[k] = rest[0] * skin[4 * k] + rest[1] * skin[4 * k + 1] + rest[2] * skin[4 * k + 2] + skin[4 * k + 3];
  for (int k = 0; k < 3; ++k)
    out[k] = posed[0] * transform[k] + posed[1] * transform[4 + k] + posed[2] * transform[8 + k] + transform[12 + k];
}

void toFloats(std::uint32_t argb, float* out) {
  out[0] = static_cast<float>((argb >> 16) & 0xFF) / 255.0f;
  out[1] = static_cast<float>((argb >> 8) & 0xFF) / 255.0f;
  out[2] = static_cast<float>(argb & 0xFF) / 255.0f;
  out[3] = 1.0f;
}

}  // namespace

int RMPLAYER_figureIndex(const void* argument) {
  const auto* at = static_cast<const std::uint8_t*>(argument);
  const auto* first = reinterpret_cast<const std::uint8_t*>(&g_sceneVars.player[0]);
  if (!at || at < first) return -1;
  const auto offset = static_cast<std::size_t>(at - first);
  if (offset % sizeof(WvFigure) != 0 || offset / sizeof(WvFigure) >= static_cast<std::size_t>(RMPLAYER_FIGURES))
    return -1;
  return static_cast<int>(offset / sizeof(WvFigure));
}

int RMPLAYER_lodBand(int figure) {
  if (figure < 0 || figure >= RMPLAYER_FIGURES || !g_objects[figure]) return RMPLAYER_LOD_SUPERLOW;
  const std::int32_t chosen = SGR_getChosenLod(g_objects[figure], 0);
  // A figure drawn by one model without the bands (an official) has only its full level.
  const std::int32_t* levels = g_lod[figure];
  if (chosen < 0 || (levels[0] < 0 && levels[1] < 0 && levels[2] < 0 && levels[3] < 0)) return RMPLAYER_LOD_HIGH;
  for (int b = 0; b < 4; ++b)
    if (g_lod[figure][b] == chosen) return b;
  return RMPLAYER_LOD_SUPERLOW;
}

int RMPLAYER_posedBones(int figure) { return figure >= 0 && figure < RMPLAYER_FIGURES ? g_posedBones[figure] : 0; }

int RMPLAYER_kitRecord(int figure) {
  if (figure < 0 || figure >= RMPLAYER_FIGURES) return -1;
  const std::int32_t index = g_sceneVars.player[figure].nKitIndex;
  if (index >= 0 && index < WV_KIT_COUNT) return index;
  return figure >= 22 ? WV_KIT_REF : figure >= 11 ? WV_KIT_AWAY : WV_KIT_HOME;
}

bool RMPLAYER_shadowFigure(int figure, ShadowFigure* out) {
  if (figure < 0 || figure >= RMPLAYER_FIGURES) return false;
  const DrawnChest& c = g_chests[figure];
  const WvFigure& f = g_sceneVars.player[figure];
  if (!c.drawn || c.frame + 1 < SGR_presentedFrames() || !f.bOnField) return false;
  *out = ShadowFigure{};
  for (int k = 0; k < 3; ++k) out->position[k] = f.position[k];
  out->heightCm = static_cast<float>(f.nHeightCm);
  out->variation = f.fVariation;
  out->visible = out->onField = true;
  out->lodBand = RMPLAYER_lodBand(figure);
  for (int b = 0; b < 2; ++b)
    for (int k = 0; k < 3; ++k) out->feet[b][k] = c.boots[b][k];
  return true;
}

bool RMPLAYER_kitColours(int figure, std::uint32_t out[4]) {
  if (figure < 0 || figure >= RMPLAYER_FIGURES) return false;
  const std::int32_t kind = g_kitKind[figure];
  if (kind == 1 || kind == 2) {
    for (int i = 0; i < 4; ++i) out[i] = kind == 1 ? kCrowdColours[i] : kStreakerColours[i];
    return true;
  }
  const WvKit& kit = g_sceneVars.kit[RMPLAYER_kitRecord(figure)];
  out[0] = WV_kitColourRgb(kit.jerseycolor1);
  out[1] = WV_kitColourRgb(kit.jerseycolor2);
  out[2] = WV_kitColourRgb(kit.shortcolor1);
  out[3] = WV_kitColourRgb(kit.sockcolor1);
  return true;
}

void RMPLAYER_init(SgrRenderObject* object, void* argument) {
  const int figure = RMPLAYER_figureIndex(argument);
  if (figure >= 0) {
    g_objects[figure] = object;
    g_pages[figure] = FigurePages{};
    g_bound[figure] = nullptr;
    g_posed[figure] = false;
    g_posedBones[figure] = 0;
    findLevels(object, figure);
    RMPLAYER_initHead(object, figure);
    RMPLAYER_forgetKitText(figure);
    // The skin matrices start as the rest pose's (identity).
    for (int b = 0; b < kPoseBones; ++b)
      for (int k = 0; k < 16; ++k) g_skin[figure][16 * b + k] = k % 5 == 0 ? 1.0f : 0.0f;
    SGR_setObjectPoseBuffer(object, g_skin[figure]);
    g_sceneVars.player[figure].pose = port::toAddr32(g_skin[figure]);
  }
  SGR_addShotNotes(chestNotes);
}

void RMPLAYER_render(SgrRenderObject* object, void* argument) {
  std::uint32_t colours[4];
  const int figure = RMPLAYER_figureIndex(argument);
  if (!RMPLAYER_kitColours(figure, colours)) return;
  bindKitTexture(object, figure);
  RMPLAYER_drawKitText(object, figure, g_kitKind[figure]);
  RMPLAYER_drawMud(object, figure);
  RMPLAYER_applyHead(object, figure);
  poseFigure(object, figure);
  // The hard shadows' matrices: the body flattened along each light in use.
  WvFigure& f = g_sceneVars.player[figure];
  for (int d = 0; d < 4; ++d)
    if (f.bDrawShadow[d]) SHADOW_buildMatrix(d, f.position, f.shadowTransform[d].m);
  const float* m = g_sceneVars.player[figure].transform.m;
  DrawnChest& c = g_chests[figure];
  float chest[3], foot[3];
  posedPoint(figure, kChestBone, kChest, m, chest);
  posedPoint(figure, kFootBone, kFoot, m, foot);
  for (int b = 0; b < 2; ++b) posedPoint(figure, kSoleBones[b], kSoles[b], m, c.boots[b]);
  float corners[4][3], screen[4][4], middle[3], behind[3];
  for (int k = 0; k < 4; ++k) posedPoint(figure, kBackBone, kBackCorners[k], m, corners[k]);
  SGR_projectToScreen(&corners[0][0], &screen[0][0], 4);
  c.back[0] = c.back[2] = screen[0][0];
  c.back[1] = c.back[3] = screen[0][1];
  for (int k = 1; k < 4; ++k) {
    c.back[0] = std::min(c.back[0], screen[k][0]), c.back[2] = std::max(c.back[2], screen[k][0]);
    c.back[1] = std::min(c.back[1], screen[k][1]), c.back[3] = std::max(c.back[3], screen[k][1]);
  }
  posedPoint(figure, kBackBone, kBackMiddle, m, middle);
  posedPoint(figure, kBackBone, kBehind, m, behind);
  const float* eye = g_sceneVars.general.eye;
  float facing = 0.0f;
  for (int k = 0; k < 3; ++k) facing += (behind[k] - middle[k]) * (eye[k] - middle[k]);
  c.backSeen = facing > 0.0f;
  SGR_projectToScreen(chest, c.screen, 1);
  SGR_projectToScreen(foot, c.foot, 1);
  c.shirt = colours[0];
  c.frame = SGR_presentedFrames();
  c.drawn = true;
  toFloats(colours[0], VEXL::RenderMethodConstants::gKitColour0);
  toFloats(colours[1], VEXL::RenderMethodConstants::gKitColour1);
  toFloats(colours[2], VEXL::RenderMethodConstants::gKitColour2);
  toFloats(colours[3], VEXL::RenderMethodConstants::gKitColour3);
}

void RMPLAYER_setKitTexture(std::int32_t kind, std::int32_t figure) {
  if (figure < 0 || figure >= RMPLAYER_FIGURES || kind < 0 || kind > 2 || !g_objects[figure]) return;
  if (g_kitKind[figure] == kind) return;
  if (kind == 2) g_streaker = figure;
  else if (g_streaker == figure) g_streaker = -1;
  g_kitKind[figure] = kind;
}

std::int32_t RMPLAYER_getKitTexture(std::int32_t figure) {
  return figure >= 0 && figure < RMPLAYER_FIGURES ? g_kitKind[figure] : 0;
}

std::int32_t RMPLAYER_streakerFigure() { return g_streaker; }

void RMPLAYER_resetKits() {
  for (std::int32_t& k : g_kitKind) k = 0;
  g_streaker = -1;
  g_heightScaling = 1;
}

void RMPLAYER_forgetObjects() {
  for (int i = 0; i < RMPLAYER_FIGURES; ++i) {
    g_objects[i] = nullptr;
    g_pages[i] = FigurePages{};
    g_bound[i] = nullptr;
    g_posed[i] = false;
    RMPLAYER_forgetKitText(i);
  }
  RMPLAYER_forgetHeads();
}

void RMPLAYER_setHeightScaling(std::int32_t on) { g_heightScaling = on != 0 ? 1 : 0; }
std::int32_t RMPLAYER_getHeightScaling() { return g_heightScaling; }

void RMPLAYER_setupScene() {
  RMCONFIG_addLevelCallback(SHADOW_apply);
  SHADOW_apply();
  WvAllPlayers& a = g_sceneVars.allplayers;
  const struct {
    const char* key;
    float* value;
  } kBands[] = {
      {"RMCONFIG_DATA/PLAYER_LOD_HIGH_NEAR", &a.high.fNear},
      {"RMCONFIG_DATA/PLAYER_LOD_HIGH_FAR", &a.high.fFar},
      {"RMCONFIG_DATA/PLAYER_LOD_MED_NEAR", &a.medium.fNear},
      {"RMCONFIG_DATA/PLAYER_LOD_MED_FAR", &a.medium.fFar},
      {"RMCONFIG_DATA/PLAYER_LOD_LOW_NEAR", &a.low.fNear},
      {"RMCONFIG_DATA/PLAYER_LOD_LOW_FAR", &a.low.fFar},
      {"RMCONFIG_DATA/PLAYER_LOD_SLOW_NEAR", &a.superLow.fNear},
      {"RMCONFIG_DATA/PLAYER_LOD_SLOW_FAR", &a.superLow.fFar},
      {"RMCONFIG_DATA/PLAYERHEAD_LOD_HIGH_NEAR", &a.headHigh.fNear},
      {"RMCONFIG_DATA/PLAYERHEAD_LOD_HIGH_FAR", &a.headHigh.fFar},
      {"RMCONFIG_DATA/PLAYERHEAD_LOD_MED_NEAR", &a.headMedium.fNear},
      {"RMCONFIG_DATA/PLAYERHEAD_LOD_MED_FAR", &a.headMedium.fFar},
      {"RMCONFIG_DATA/PLAYERHEAD_LOD_LOW_NEAR", &a.headLow.fNear},
      {"RMCONFIG_DATA/PLAYERHEAD_LOD_LOW_FAR", &a.headLow.fFar},
      {"RMCONFIG_DATA/PLAYERSHADOW_LOD_HIGH_NEAR", &a.shadowHigh.fNear},
      {"RMCONFIG_DATA/PLAYERSHADOW_LOD_HIGH_FAR", &a.shadowHigh.fFar},
      {"RMCONFIG_DATA/PLAYERSHADOW_LOD_LOW_NEAR", &a.shadowLow.fNear},
      {"RMCONFIG_DATA/PLAYERSHADOW_LOD_LOW_FAR", &a.shadowLow.fFar},
  };
  for (const auto& band : kBands) {
    // A key set before the scene counts at once, an absent one takes the
    // band's default; later values arrive through the binding.
    if (CONFIG_exists(band.key))
      CONFIG_getFloatOut(band.key, band.value);
    else
      CONFIG_setFloat(band.key, *band.value);
    CONFIG_bindFloat(band.key, band.value);
  }
  const SceneServices& services = SCENE_services();
  const bool linked = services.linkConnected && services.linkConnected();
  RMPLAYER_setupPosePolicy(&g_policy, SGR_getScreenWidth(), SGR_getScreenHeight(), linked);
}

const PosePolicy& RMPLAYER_posePolicy() { return g_policy; }
