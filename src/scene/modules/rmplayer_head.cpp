// The figures' heads: each figure's pass draws the heads' models in its level
// set 1 beside the body; the drawing picks the head and hair its record names
// and the colours they are drawn in. Drawing only: nothing here feeds the match.
#include <cstdint>
#include <cstdio>

#include "gfx/library.h"
#include "scene/core/scenevars.h"
#include "scene/core/sgr_model.h"
#include "scene/modules/rmplayer.h"

namespace {

constexpr int kHeadSet = 1;
constexpr int kHeadLevels = 3;

// Fair to dark, and black, dark brown, brown, blond, red.
constexpr std::uint32_t kSkinTones[RMPLAYER_SKIN_TONES] = {0xFFF0CCAEu, 0xFFE0B090u, 0xFFC8946Au,
                                                            0xFFA87452u, 0xFF7E5234u, 0xFF573824u};
constexpr std::uint32_t kHairColours[RMPLAYER_HAIR_COLOURS] = {0xFF1C1816u, 0xFF3C2A1Au, 0xFF6A4628u, 0xFFC8A25Eu,
                                                                0xFF9A4A22u};

struct FigureHead {
  SgrRenderObject* object;
  std::int32_t levels[kHeadLevels];  // the level set's members of the head bands, -1 for none
  int heads, hairs;                  // the shapes the models hold
  HeadLook shown;
  const void* models[SGR_LOD_MEMBERS];  // the models the shown look was switched on
};
FigureHead g_heads[RMPLAYER_FIGURES] = {};

constexpr HeadLook kNoLook{-1, -1, -1, -1};

int wrap(std::int32_t id, int count) {
  const std::int64_t from = id > 0 ? static_cast<std::int64_t>(id) - 1 : 0;
  return static_cast<int>(from % count);
}

void toFloats(std::uint32_t argb, float* out) {
  out[0] = static_cast<float>((argb >> 16) & 0xFF) / 255.0f;
  out[1] = static_cast<float>((argb >> 8) & 0xFF) / 255.0f;
  out[2] = static_cast<float>(argb & 0xFF) / 255.0f;
  out[3] = 1.0f;
}

void partName(char* out, std::size_t size, int head, int hair) {
  if (hair < 0) std::snprintf(out, size, "head%d", head);
  else std::snprintf(out, size, "hair%d_%d", hair, head);
}

}  // namespace

HeadLook RMPLAYER_headLook(std::int32_t headTypeId, std::int32_t hairTypeId, std::int32_t hairColourId, int heads,
                           int hairs) {
  if (heads < 1) heads = 1;
  if (hairs < 1) hairs = 1;
  HeadLook look{};
  const int head = wrap(headTypeId, heads * RMPLAYER_SKIN_TONES);
  look.head = head % heads;
  look.skinTone = head / heads;
  look.hair = hairTypeId > 0 ? static_cast<int>(hairTypeId % hairs) : 0;
  look.hairColour = hairColourId > 0 ? wrap(hairColourId, RMPLAYER_HAIR_COLOURS) : wrap(headTypeId, RMPLAYER_HAIR_COLOURS);
  return look;
}

std::uint32_t RMPLAYER_skinTone(int tone) {
  return kSkinTones[(tone % RMPLAYER_SKIN_TONES + RMPLAYER_SKIN_TONES) % RMPLAYER_SKIN_TONES];
}
std::uint32_t RMPLAYER_hairColour(int colour) {
  return kHairColours[(colour % RMPLAYER_HAIR_COLOURS + RMPLAYER_HAIR_COLOURS) % RMPLAYER_HAIR_COLOURS];
}

void RMPLAYER_initHead(SgrRenderObject* object, int figure) {
  if (figure < 0 || figure >= RMPLAYER_FIGURES) return;
  FigureHead& h = g_heads[figure];
  h = FigureHead{};
  h.object = object;
  h.shown = kNoLook;
  const WvAllPlayers& a = g_sceneVars.allplayers;
  const WvLodBand* bands[kHeadLevels] = {&a.headHigh, &a.headMedium, &a.headLow};
  for (int b = 0; b < kHeadLevels; ++b)
    h.levels[b] = SGR_findLodByRange(object, bands[b]->fNear, bands[b]->fFar, kHeadSet);
  // The shapes the heads' models hold: heads 0, 1 ... while there, hair
  // shapes up to the last fitted to the first head (a bald shape has none).
  const SgrModelSlot* first = object && object->lod[kHeadSet].count > 0 ? object->lod[kHeadSet].members[0] : nullptr;
  char name[32];
  for (int k = 0; k < 64; ++k) {
    partName(name, sizeof name, k, -1);
    if (!SGR_modelHasPart(first, name)) break;
    h.heads = k + 1;
  }
  for (int j = 0; j < 64 && h.heads > 0; ++j) {
    partName(name, sizeof name, 0, j);
    if (SGR_modelHasPart(first, name)) h.hairs = j + 1;
  }
}

void RMPLAYER_applyHead(SgrRenderObject* object, int figure) {
  if (figure < 0 || figure >= RMPLAYER_FIGURES) return;
  FigureHead& h = g_heads[figure];
  const WvFigure& f = g_sceneVars.player[figure];
  const HeadLook look = RMPLAYER_headLook(f.nHeadTypeID, f.nHairTypeID, f.nHairColourID, h.heads, h.hairs);
  toFloats(RMPLAYER_skinTone(look.skinTone), VEXL::RenderMethodConstants::gSkinColour);
  toFloats(RMPLAYER_hairColour(look.hairColour), VEXL::RenderMethodConstants::gHairColour);
  if (!object || object != h.object || h.heads == 0) return;
  const SgrLodSet& set = object->lod[kHeadSet];
  char name[32];
  for (int i = 0; i < set.count && i < SGR_LOD_MEMBERS; ++i) {
    SgrModelSlot* slot = set.members[i];
    const bool fresh = slot->model != h.models[i];
    if (!fresh && look.head == h.shown.head && look.hair == h.shown.hair) continue;
    // A fresh model starts from its own defaults: every shape is switched.
    for (int k = 0; k < h.heads; ++k) {
      const bool head = k == look.head;
      if (fresh || head || k == h.shown.head) {
        partName(name, sizeof name, k, -1);
        SGR_setModelPartVisible(slot, name, head ? 1 : 0);
      }
      for (int j = 0; j < h.hairs; ++j) {
        const bool shown = head && j == look.hair;
        if (!fresh && !shown && !(k == h.shown.head && j == h.shown.hair)) continue;
        partName(name, sizeof name, k, j);
        SGR_setModelPartVisible(slot, name, shown ? 1 : 0);
      }
    }
    h.models[i] = slot->model;
  }
  h.shown = look;
}

HeadLook RMPLAYER_shownHead(int figure) {
  return figure >= 0 && figure < RMPLAYER_FIGURES ? g_heads[figure].shown : kNoLook;
}

int RMPLAYER_headBand(int figure) {
  if (figure < 0 || figure >= RMPLAYER_FIGURES || !g_heads[figure].object) return -1;
  const FigureHead& h = g_heads[figure];
  const std::int32_t chosen = SGR_getChosenLod(h.object, kHeadSet);
  if (chosen < 0) return -1;
  for (int b = 0; b < kHeadLevels; ++b)
    if (h.levels[b] == chosen) return b;
  return RMPLAYER_LOD_HIGH;
}

void RMPLAYER_forgetHeads() {
  for (FigureHead& h : g_heads) h = FigureHead{};
}
