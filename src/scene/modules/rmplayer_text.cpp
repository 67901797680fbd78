// The player figures' kit texts and mud as drawn: each side's kit font, the
// name, number and shorts-number textures of every player drawn with it, the
// six kit-text targets and the eight mud targets of a figure's model bound to
// what the figure shows. The drawing only reads the figure records and the
// mud blocks.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "db/utf8.h"
#include "platform/asynchloader.h"
#include "platform/config.h"
#include "platform/memory.h"
#include "scene/core/scenevars.h"
#include "scene/core/sgr_model.h"
#include "scene/core/sgr_text.h"
#include "scene/core/sgr_textlog.h"
#include "scene/core/sgrtex.h"
#include "scene/modules/rmplayer.h"
#include "scene/setup/wv_kits.h"

namespace {

// --- Kit fonts ----------------------------------------------------------------------

struct KitFont {
  void* image = nullptr;  // the font file (MEM_alloc), the font engine reads it while registered
  std::int32_t font = -1;  // the text renderer's font number
  std::int32_t index = -1;  // the kits' font index it was loaded for
  bool shared = false;      // the away side uses the home side's
};
KitFont g_kitFonts[2];
bool g_toldFontFailed = false;

void fontFailed(const char* file) {
  if (g_toldFontFailed) return;
  g_toldFontFailed = true;
  SGR_print("RMPLAYER: kit font '%s' could not be loaded; the shirts show no names or numbers\n", file ? file : "");
}

// --- Kit text textures ---------------------------------------------------------------

const char* const kTextTargets[6] = {"Tnme", "Lnme", "bnmb", "fnmb", "rnmb", "lnmb"};
const std::uint32_t kBlankId = SGRTEX_packId("blnk");
// The smallest size a name is drawn at, however long.
constexpr std::int32_t kSmallestName = 2;

// What a figure's texts are drawn from: when it changes the texts are drawn again.
struct TextKey {
  char name[sizeof WvFigure::name1];
  std::uint16_t number[4];
  std::int32_t switches[6];
  std::uint32_t colours[3];
  std::int32_t sizes[3];
  float shortPlace[2];
  std::int32_t font, kind;
};

struct FigureText {
  bool looked = false;
  SgrPageSet* set = nullptr;
  SgrPage* blank = nullptr;
  SgrPage* name = nullptr;
  SgrPage* number = nullptr;
  SgrPage* shortNumber = nullptr;
  bool built = false;
  TextKey key{};
  bool mudApplied = false;
};
FigureText g_text[RMPLAYER_FIGURES];

std::u16string wide(const std::uint16_t* text, std::size_t capacity) {
  std::u16string out;
  for (std::size_t i = 0; i < capacity && text[i]; ++i) out.push_back(static_cast<char16_t>(text[i]));
  return out;
}

TextKey keyOf(int figure, std::int32_t kind) {
  const WvFigure& f = g_sceneVars.player[figure];
  const WvKit& kit = g_sceneVars.kit[RMPLAYER_kitRecord(figure)];
  TextKey k;
  std::memset(&k, 0, sizeof k);  // the padding too: keys are compared as bytes
  std::memcpy(k.name, f.name1, sizeof k.name);
  std::memcpy(k.number, f.numberText, sizeof k.number);
  const std::int32_t switches[6] = {f.bName1, f.bName2, f.bNumberBack, f.bNumberFront, f.bShortNumber2, f.bShortNumber1};
  std::memcpy(k.switches, switches, sizeof switches);
  k.colours[0] = WV_kitColourRgb(kit.namecolor);
  k.colours[1] = WV_kitColourRgb(kit.numbercolor);
  k.colours[2] = WV_kitColourRgb(kit.shortnumbercolor);
  k.sizes[0] = RMPLAYER_numberFontSize(f.nJerseyNumber, kit.jerseyfontsize, kit.jerseydoubledigitfontsize);
  k.sizes[1] = kit.shortnumberfontsize;
  k.shortPlace[0] = kit.shortnumberx;
  k.shortPlace[1] = kit.shortnumbery;
  k.font = f.nSide == 0 || f.nSide == 1 ? RMPLAYER_kitFont(f.nSide) : -1;
  k.kind = kind;
  return k;
}

// A text page's mip levels follow its first level, and the figure's
// texture records show the new text.
void finishPage(SgrRenderObject* object, SgrPage* page) {
  SGRTEX_buildMips(page->shape);
  SGR_refreshTexture(object, page->shape);
}

// The shorts number: at its place in the texture (fractions of its side),
// centred there and moved in as far as it must to stay whole.
void drawShortNumber(SgrPage* page, std::int32_t font, const std::u16string& text, std::int32_t size, const float place[2],
                     std::uint32_t colour) {
  std::int32_t width = 0, height = 0;
  SGRTEX_getShapeSize(page, &width, &height);
  const std::int32_t fontSize = size < 3 || size > 120 ? 3 : size;
  std::uint8_t scratch[64 * 64];
  std::int32_t w = 0, h = 0;
  SGR_renderTextCoverage(font, reinterpret_cast<const std::uint16_t*>(text.c_str()), fontSize, 0, 0, scratch, 64, 64, 64,
                         &w, &h);
  const auto at = [](float fraction, std::int32_t side, std::int32_t used) {
    const float f = fraction >= 0.0f && fraction <= 1.0f ? fraction : 0.5f;
    const auto centre = static_cast<std::int32_t>(f * static_cast<float>(side));
    return std::clamp(centre - used / 2, 0, std::max(0, side - used));
  };
  SGR_renderTextToTexture(page, font, fontSize, at(place[0], width, w), at(place[1], height, h), 3, 0, 0,
                          reinterpret_cast<const std::uint16_t*>(text.c_str()), colour, 1);
}

void bindTarget(SgrRenderObject* object, const char* target, const SgrPage* page) {
  if (page && page->shape) SGR_setTextureTarget(object, SGRTEX_packId(target), page->shape);
}

}  // namespace

// --- Names -----------------------------------------------------------------------------

std::u16string RMPLAYER_shirtName(const char* utf8, std::size_t bytes) {
  std::u16string name;
  if (!utf8) return name;
  const char* end = utf8 + bytes;
  for (const char* c = utf8; c < end && *c;) {
    const std::uint16_t code = UTF8_decode(&c, end);
    if (code != 0) name.push_back(static_cast<char16_t>(code));
  }
  return RMPLAYER_kitName(name);
}

std::u16string RMPLAYER_cutKitName(const std::u16string& name, std::int32_t font, std::int32_t fieldWidth) {
  std::u16string out = name;
  static std::uint8_t scratch[RMPLAYER_NAME_WIDTH * RMPLAYER_NAME_HEIGHT];
  while (!out.empty()) {
    std::int32_t w = 0, h = 0;
    std::memset(scratch, 0, sizeof scratch);
    SGR_renderTextCoverage(font, reinterpret_cast<const std::uint16_t*>(out.c_str()), kSmallestName, 0, 0, scratch,
                           RMPLAYER_NAME_WIDTH, RMPLAYER_NAME_HEIGHT, RMPLAYER_NAME_WIDTH, &w, &h);
    if (w < fieldWidth) break;
    out.pop_back();
  }
  return out;
}

// --- Kit fonts --------------------------------------------------------------------------

void RMPLAYER_onKitFontLoaded(void* data, std::int32_t size, std::int32_t, void* user) {
  const int side = reinterpret_cast<std::intptr_t>(user) == 1 ? 1 : 0;
  KitFont& k = g_kitFonts[side];
  const char* file = WV_kitFontFile(k.index);
  if (!data || size <= 0) {
    fontFailed(file);
    return;
  }
  // The font engine reads the file while it is registered: a copy of its own.
  void* image = MEM_alloc("SGSM", size, 0);
  if (image) std::memcpy(image, data, static_cast<std::size_t>(size));
  System::AsynchLoader::releaseBuffer(data);
  const std::int32_t font = image ? SGR_addFont(image, static_cast<std::uint32_t>(size)) : -1;
  if (font < 0) {
    if (image) MEM_free(image);
    fontFailed(file);
    return;
  }
  k.image = image;
  k.font = font;
  if (side == 0 && g_kitFonts[1].shared) g_kitFonts[1].font = font;
}

void RMPLAYER_loadKitFonts() {
  RMPLAYER_freeKitFonts();
  g_toldFontFailed = false;
  const std::int32_t home = g_sceneVars.kit[WV_KIT_HOME].kitfont, away = g_sceneVars.kit[WV_KIT_AWAY].kitfont;
  g_kitFonts[0].index = home;
  g_kitFonts[1].index = away;
  g_kitFonts[1].shared = std::strcmp(WV_kitFontFile(home), WV_kitFontFile(away)) == 0;
  for (int side = 0; side < 2; ++side) {
    if (side == 1 && g_kitFonts[1].shared) break;
    const char* file = WV_kitFontFile(g_kitFonts[side].index);
    void* user = reinterpret_cast<void*>(static_cast<std::intptr_t>(side));
    if (System::AsynchLoader::request("SGSM", file, 10, 0, RMPLAYER_onKitFontLoaded, user) == 0)
      fontFailed(file);
  }
}

void RMPLAYER_freeKitFonts() {
  for (KitFont& k : g_kitFonts) {
    if (!k.shared && k.font >= 0) SGR_removeFont(k.font);
    if (k.image) MEM_free(k.image);
    k = KitFont{};
  }
}

std::int32_t RMPLAYER_kitFont(int side) { return side == 0 || side == 1 ? g_kitFonts[side].font : -1; }

// --- Drawing -----------------------------------------------------------------------------

void RMPLAYER_forgetKitText(int figure) {
  if (figure >= 0 && figure < RMPLAYER_FIGURES) g_text[figure] = FigureText{};
}

void RMPLAYER_drawKitText(SgrRenderObject* object, int figure, std::int32_t kind) {
  if (figure < 0 || figure >= RMPLAYER_FIGURES || !object) return;
  FigureText& t = g_text[figure];
  const bool player = figure < 22;
  if (!t.looked) {
    t.looked = true;
    t.set = SGR_findPageSetWithTexture(object, kBlankId);
    if (!t.set) return;  // a model without kit texts
    t.blank = SGRTEX_getTexture(t.set, kBlankId);
    if (player && t.blank) {
      const std::int32_t mips = CONFIG_getInt("PLAYER_MIPMAP_NAMES_DISABLED") != 0 ? 0 : 1;
      t.name = SGR_createFontTexture(t.set, RMPLAYER_NAME_WIDTH, RMPLAYER_NAME_HEIGHT, 0, mips);
      t.number = SGR_createFontTexture(t.set, RMPLAYER_NUMBER_SIDE, RMPLAYER_NUMBER_SIDE, 0, mips);
      t.shortNumber = SGR_createFontTexture(t.set, RMPLAYER_SHORT_SIDE, RMPLAYER_SHORT_SIDE, 0, mips);
    }
  }
  if (!t.blank) return;
  const TextKey key = keyOf(figure, kind);
  if (t.built && std::memcmp(&key, &t.key, sizeof key) == 0) return;
  t.key = key;
  t.built = true;
  const SgrPage* shown[6] = {t.blank, t.blank, t.blank, t.blank, t.blank, t.blank};
  // Officials, the kit swaps' clothes and a side without its kit font show no text.
  if (player && kind == 0 && key.font >= 0 && t.name && t.number && t.shortNumber) {
    const WvFigure& f = g_sceneVars.player[figure];
    const std::u16string name =
        RMPLAYER_cutKitName(RMPLAYER_shirtName(f.name1, sizeof f.name1), key.font, RMPLAYER_NAME_WIDTH - 8);
    SGR_renderTextToTexture(t.name, key.font, 25, -1, -1, 0, -8, -2, reinterpret_cast<const std::uint16_t*>(name.c_str()),
                            key.colours[0], 1);
    finishPage(object, t.name);
    const std::u16string number = wide(f.numberText, std::size(f.numberText));
    SGR_renderTextToTexture(t.number, key.font, key.sizes[0], -1, -1, 0, 0, 0,
                            reinterpret_cast<const std::uint16_t*>(number.c_str()), key.colours[1], 1);
    finishPage(object, t.number);
    drawShortNumber(t.shortNumber, key.font, number, key.sizes[1], key.shortPlace, key.colours[2]);
    finishPage(object, t.shortNumber);
    const SgrPage* on[6] = {t.name, t.name, t.number, t.number, t.shortNumber, t.shortNumber};
    for (int i = 0; i < 6; ++i)
      if (key.switches[i]) shown[i] = on[i];
  }
  for (int i = 0; i < 6; ++i) bindTarget(object, kTextTargets[i], shown[i]);
}

void RMPLAYER_drawMud(SgrRenderObject* object, int figure) {
  if (figure < 0 || figure >= RMPLAYER_FIGURES || !object) return;
  FigureText& t = g_text[figure];
  const bool changed = RMPLAYER_takeMudChange(figure);
  if (!t.set || (t.mudApplied && !changed)) return;
  t.mudApplied = true;
  const MudBlock* block = RMPLAYER_mudBlock(figure);
  for (int s = 0; s < RMPLAYER_MUD_SLOTS; ++s) {
    const std::string texture = RMPLAYER_mudTextureName(block->slot[s]);
    const SgrPage* page = texture == "blnk" ? t.blank : SGRTEX_getTexture(t.set, SGRTEX_packId(texture.c_str()));
    bindTarget(object, RMPLAYER_mudTarget(s), page);
  }
}
