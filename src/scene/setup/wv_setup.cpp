#include "scene/setup/wv_setup.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "match/link_tactics.h"
#include "match/matchevent.h"
#include "match/pitch.h"
#include "match/roster.h"
#include "match/records.h"
#include "match/services.h"
#include "match/stats.h"
#include "match/match.h"
#include "platform/config.h"
#include "platform/calllog.h"
#include "platform/crtrand.h"
#include "platform/print.h"
#include "match/ball.h"
#include "platform/kstring.h"
#include "scene/core/scene_services.h"
#include "scene/core/sgsm_frame.h"

namespace {

constexpr int kStadiums = 43;
constexpr int kLightings = 3;
constexpr int kFlowEvent = 162;
constexpr int kCrowdCueEvent = 130;
constexpr int kDepthEvent = 135;
constexpr int kReferee = 22;
constexpr int kSideFigures = 11;

// Stadium model by stadium and lighting (-1 none).
const std::int8_t kStadiumModels[kStadiums][kLightings] = {
    {-1, -1, -1}, {-1, 1, 2},   {3, -1, 4},    {-1, -1, -1},  {7, -1, 8},    {9, -1, 10},   {11, -1, 12},
    {-1, 13, 14}, {15, -1, 16}, {-1, 17, 18},  {19, -1, 20},  {21, -1, 22},  {-1, 23, 24},  {25, -1, 26},
    {27, -1, 28}, {-1, 29, 30}, {-1, 31, 32},  {-1, 33, 34},  {35, -1, 36},  {-1, -1, -1},  {-1, -1, -1},
    {-1, -1, -1}, {-1, -1, -1}, {-1, -1, -1},  {-1, 48, 49},  {-1, 51, 52},  {53, -1, 55},  {56, -1, 58},
    {59, 60, 61}, {62, 63, 64}, {-1, -1, -1},  {-1, -1, -1},  {71, 72, 73},  {74, 75, 76},  {77, 78, 79},
    {80, 81, 82}, {83, 84, 85}, {86, 87, 88},  {89, -1, -1},  {92, -1, -1},  {-1, -1, -1},  {98, 99, 100},
    {101, 102, 103}};

// Sky kind 0 (open sky, rain possible) and 3; every other model is 1.
const std::int8_t kSkyZero[] = {0,  1,  5,  13, 17, 23, 27, 29, 31, 33, 41, 48, 51, 54, 57,
                                60, 63, 66, 69, 72, 75, 78, 81, 84, 87, 90, 93, 96, 99, 102};
const std::int8_t kSkyThree[] = {2,  4,  6,  8,  10, 12, 14, 16, 18, 20, 22, 24, 26, 28,
                                 30, 32, 34, 36, 38, 40, 42, 44, 46, 49, 52, 55, 58, 61,
                                 64, 67, 70, 73, 76, 79, 82, 85, 88, 91, 94, 97, 100, 103};

const char* const kOfficialNames[3] = {"Referee", "Linesman", "Linesman"};

CrtRand g_rand;
bool g_sceneReady = false;
bool g_sceneChanged = false;
std::int32_t g_wetKitState = 0;
// The animation set each crowd group plays (by WV_CROWD_*).
std::int32_t g_crowdSet[WV_CROWD_GROUPS] = {WV_CROWD_SET_CHEERING, WV_CROWD_SET_CALM, WV_CROWD_SET_CALM};
bool g_cheerCue = false;

std::int32_t textId(const char* id) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<unsigned char>(id[0])) << 24 |
                                   static_cast<std::uint32_t>(static_cast<unsigned char>(id[1])) << 16 |
                                   static_cast<std::uint32_t>(static_cast<unsigned char>(id[2])) << 8 |
                                   static_cast<std::uint32_t>(static_cast<unsigned char>(id[3])));
}

void identity(WvMatrix* m) {
  *m = WvMatrix{};
  m->m[0] = m->m[5] = m->m[10] = m->m[15] = 1.0f;
}

void translation(WvMatrix* m, float x, float y, float z) {
  identity(m);
  m->m[12] = x;
  m->m[13] = y;
  m->m[14] = z;
}

float keyOr(const char* key, float fallback) { return CONFIG_exists(key) ? CONFIG_getFloat(key) : fallback; }

int figureIndex(const WvFigure* figure) {
  const std::ptrdiff_t i = figure - g_sceneVars.player;
  return i >= 0 && i < WV_FIGURES ? static_cast<int>(i) : -1;
}

void setNumberText(WvFigure* f, std::int32_t number) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%d", static_cast<int>(std::clamp(number, 0, 999)));
  std::memset(f->numberText, 0, sizeof f->numberText);
  for (int i = 0; i < 3 && digits[i]; ++i) f->numberText[i] = static_cast<std::uint16_t>(digits[i]);
}

void setupOfficial(WvFigure* f) {
  const int slot = std::clamp(f->nSlot, 0, 2);
  std::snprintf(f->name1, sizeof f->name1, "%s", kOfficialNames[slot]);
  std::snprintf(f->name2, sizeof f->name2, "%s", kOfficialNames[slot]);
  setNumberText(f, 69);
  f->nJerseyNumber = -1;
  f->nPlayerId = -1;
  f->nKitIndex = WV_KIT_REF;
  f->iRenderingKit = 5;
  if (slot == 0) {
    const std::int32_t head = (g_rand.next() & 1) ? 501 : 503;
    f->nHeadTypeID = f->nHairTextureID = CONFIG_exists("REF_HEAD_OVERRIDE") ? CONFIG_getInt("REF_HEAD_OVERRIDE") : head;
    f->nHairTypeHiDetID = 0;
    f->nHairTypeID = 1;
    f->nHairColourID = 0;
    f->nFacialHairStyleID = 0;
  } else {
    f->nHeadTypeID = 19;
    f->nHairTypeHiDetID = f->nHairTypeID = f->nHairTextureID = f->nHairColourID = f->nFacialHairStyleID = 1;
    if (g_rand.next() % 10 < 9) f->bFlagRight = 1;
    else f->bFlagLeft = 1;
  }
  f->bSleeveShortLeft = f->bSleeveShortRight = 1;
  f->bHandsEnabled = 1;
  f->bName1 = f->bName2 = 0;
  f->bNumberBack = f->bNumberFront = f->bShortNumber1 = f->bShortNumber2 = 0;
  f->bAccsWristtapeL = f->bAccsWristtapeR = 1;
  f->nAccsColour = 2;
  f->nWeightKg = 72;
  f->nHeightCm = 178;
  WV_computeFigureScale(f);
  f->iCleatID = -1;
  WV_setCollar(f, 1);
  WV_setSocks(f, 1);
}

void setupPlayer(WvFigure* f) {
  const int side = f->nSide;
  const MatchRoster::Slot* slot =
      f->nSlot >= 0 && f->nSlot < kSideFigures ? MATCHROSTER_getSlot(side, f->nSlot) : nullptr;
  const std::int32_t id = slot ? slot->playerId : -1;
  f->nPlayerId = id;
  f->nLastPlayerId = id;
  f->bGoalkeeper = slot && slot->matchPosition == 0 ? 1 : 0;
  const bool away = side == 1;
  f->nKitIndex = f->bGoalkeeper ? (away ? WV_KIT_AWAYGOALIE : WV_KIT_HOMEGOALIE) : (away ? WV_KIT_AWAY : WV_KIT_HOME);
  f->iRenderingKit = g_sceneVars.kit[f->nKitIndex].kitType;
  std::int32_t collar = g_sceneVars.kit[f->nKitIndex].collargeometry;
  std::int32_t socks = 1;
  if (CONFIG_getInt("FORCE_ALL_PLAYERS_GENERIC") != 0) {
    collar = 1;
    socks = 1 + g_rand.next() % 6;
  }
  if (CONFIG_exists("FORCE_SOCKTYPE")) socks = CONFIG_getInt("FORCE_SOCKTYPE");
  if (CONFIG_exists("FORCE_COLLARTYPE")) collar = CONFIG_getInt("FORCE_COLLARTYPE");
  WV_setSocks(f, socks);
  WV_setCollar(f, collar);
  if (slot) {
    const char* first = slot->names[0].c_str();
    const char* second = slot->names[1].c_str();
    std::snprintf(f->name1, sizeof f->name1, "%s", first ? first : "");
    std::snprintf(f->name2, sizeof f->name2, "%s", second ? second : "");
  }
  f->nJerseyNumber = f->nSlot + 1;
  setNumberText(f, f->nJerseyNumber);
  f->nHeightCm = 178;
  f->nWeightKg = 72;
  WV_computeFigureScale(f);
  const bool captain = id >= 0 && MATCHROSTER_isSidePlayer(side, id);
  // The slot's last figure may have been a keeper or the captain: start bare.
  f->bGlovesEnabled = f->bHandsEnabled = 0;
  WV_setSleeves(f, -1);
  if (f->bGoalkeeper) {
    f->bGlovesEnabled = 1;
    f->bSleeveLongRight = 1;
    (captain ? f->bSleeveLongCaptain : f->bSleeveLongLeft) = 1;
  } else {
    f->bHandsEnabled = 1;
    f->bSleeveShortRight = 1;
    (captain ? f->bSleeveShortCaptain : f->bSleeveShortLeft) = 1;
  }
}

void onFieldChange(WvFigure& f, std::int32_t onField) {
  if (f.bOnField != onField) g_sceneChanged = true;
  f.bOnField = onField;
}


// The clock and score words of the overlay: the clock shows in live play
// (phases 1 to 6 and 9, no replay) with the indicators and the time display
// on, outside the single-player practice mode.
void updateOverlayClock(const SceneServices& s) {
  std::int32_t* o = g_sceneVars.overlay;
  const std::int32_t phase = g_matchState.phase;
  const bool live = !s.replayPlaying() && ((phase >= 1 && phase <= 6) || phase == 9);
  const bool master = CONFIG_getInt("OPTIONS/VISUALINDICATORS") != 0 && g_sceneVars.allplayers.bFiguresVisible;
  const bool bar = master && live && CONFIG_getInt("OPTIONS/GAMEMODE") != 1 && MATCH_modeWord() == 0;
  o[WV_OVERLAY_INDICATORS_ON] = master ? 1 : 0;
  o[WV_OVERLAY_SCORE_BAR_ON] = bar ? 1 : 0;
  o[WV_OVERLAY_CLOCK_ON] = bar && CONFIG_getInt("OPTIONS/TIMEDISPLAY") != 0 ? 1 : 0;
  MATCH_getClock(&o[WV_OVERLAY_CLOCK_SECONDS], &o[WV_OVERLAY_STOPPAGE]);
  o[WV_OVERLAY_HOME_SCORE] = static_cast<std::int32_t>(g_statistics.scores[0]);
  o[WV_OVERLAY_AWAY_SCORE] = static_cast<std::int32_t>(g_statistics.scores[1]);
}

}  // namespace

void WV_setProductId() {
  calllog::record("WV_setProductId");
  g_sceneVars.general.nProductID = CONFIG_getInt("PRODUCT_ID");
}

std::int32_t WV_resolveStadiumModel() {
  const std::int32_t asked = CONFIG_getInt("STADIUM_MODEL");
  if (asked > 0) {
    for (int s = 0; s < kStadiums; ++s)
      for (int l = 0; l < kLightings; ++l)
        if (kStadiumModels[s][l] == asked) {
          CONFIG_setInt("LIGHTING", l);
          return asked;
        }
    return asked;
  }
  std::int32_t stadium = CONFIG_getInt("STADIUM");
  std::int32_t lighting = std::clamp(CONFIG_getInt("LIGHTING"), 0, kLightings - 1);
  auto hasModel = [](std::int32_t s) {
    return s >= 0 && s < kStadiums &&
           (kStadiumModels[s][0] >= 0 || kStadiumModels[s][1] >= 0 || kStadiumModels[s][2] >= 0);
  };
  if (!hasModel(stadium)) {
    PRINT_print(PRINT_GRAPHICS, "WV: stadium %d has no model; stadium 1 is used\n", static_cast<int>(stadium));
    stadium = 1;
  }
  if (kStadiumModels[stadium][lighting] < 0) {
    for (int l = 0; l < kLightings; ++l)
      if (kStadiumModels[stadium][l] >= 0) {
        lighting = l;
        break;
      }
    CONFIG_setInt("LIGHTING", lighting);
  }
  return kStadiumModels[stadium][lighting];
}

std::int32_t WV_stadiumModelCell(std::int32_t stadium, std::int32_t lighting) {
  if (stadium < 0 || stadium >= kStadiums || lighting < 0 || lighting >= kLightings) return -1;
  return kStadiumModels[stadium][lighting];
}

std::int32_t WV_skyKind(std::int32_t model) {
  for (std::int8_t m : kSkyZero)
    if (m == model) return 0;
  for (std::int8_t m : kSkyThree)
    if (m == model) return 3;
  return 1;
}

bool WV_resolveWeather(std::int32_t* model, std::int32_t* raining, std::int32_t* skyKind) {
  const std::int32_t stadium = WV_resolveStadiumModel();
  std::int32_t weather = CONFIG_getInt("OPTIONS/WEATHER");
  if (CONFIG_exists("WV_WEATHER")) {
    const std::int32_t w = CONFIG_getInt("WV_WEATHER");
    if (w == 0 || w == 1) CONFIG_setInt("OPTIONS/WEATHER", w);
    weather = w;
  } else if (weather != 0 && weather != 1) {
    CONFIG_setInt("OPTIONS/WEATHER", 0);
    weather = 0;
  }
  std::int32_t sky = WV_skyKind(stadium);
  const bool rain = weather == 1 && sky == 0;
  if (rain) sky = 2;
  else CONFIG_setInt("OPTIONS/WEATHER", 0);
  if (model) *model = stadium;
  if (raining) *raining = rain ? 1 : 0;
  if (skyKind) *skyKind = sky;
  return rain;
}

void WV_setCollar(WvFigure* f, std::int32_t kind) {
  f->bVCollar = f->bSCollar = f->bSCollar2 = f->bRCollar = f->bSRCollar = f->bSRCollar2 = 0;
  f->nCollarType = kind;
  switch (kind) {
    case 1: f->bRCollar = 1; break;
    case 2: f->bSCollar = f->bSCollar2 = 1; break;
    case 3: f->bVCollar = 1; break;
    case 4: f->bSRCollar = f->bSRCollar2 = 1; break;
    default: break;
  }
}

void WV_setSocks(WvFigure* f, std::int32_t kind) {
  f->bSSocks = f->bHiSocks = f->bLoSocks = f->bSSocks_Slim = f->bHSocks_Slim = f->bLoSocks_Slim = 0;
  f->nSockType = kind;
  std::int32_t* const switches[7] = {nullptr,      &f->bLoSocks_Slim, &f->bSSocks_Slim, &f->bHSocks_Slim,
                                     &f->bLoSocks, &f->bSSocks,       &f->bHiSocks};
  if (kind >= 1 && kind <= 6) *switches[kind] = 1;
}

void WV_addAccessory(WvFigure* f, std::int32_t kind) {
  std::int32_t* const switches[15] = {nullptr,
                                      &f->bAccsHeadband,    &f->bAccsNecklace,    &f->bAccsGoggles,
                                      &f->bAccsAnklesock,   &f->bAccsKneesockL,   &f->bAccsKneesockR,
                                      &f->bAccsWristtapeL,  &f->bAccsWristtapeR,  &f->bAccsFingertapeL,
                                      &f->bAccsFingertapeR, &f->bAccsEarringL,    &f->bAccsEarringR,
                                      &f->bAccsBraceletL,   &f->bAccsBraceletR};
  if (kind >= 1 && kind <= 14) *switches[kind] = 1;
}

void WV_setSleeves(WvFigure* f, std::int32_t kind) {
  f->bSleeveShortCaptain = f->bSleeveShortLeft = f->bSleeveShortRight = 0;
  f->bSleeveLongCaptain = f->bSleeveLongLeft = f->bSleeveLongRight = 0;
  switch (kind) {
    case 0: f->bSleeveShortLeft = f->bSleeveShortRight = 1; break;
    case 1: f->bSleeveLongLeft = f->bSleeveLongRight = 1; break;
    case 2: f->bSleeveShortCaptain = f->bSleeveShortRight = 1; break;
    case 3: f->bSleeveLongCaptain = f->bSleeveLongRight = 1; break;
    default: break;
  }
}

void WV_computeFigureScale(WvFigure* f) {
  const float perCm = keyOr("PLAYERSCALE_VSCALE_PER_CM", 0.0064f);
  const float maxV = keyOr("PLAYERSCALE_MAX_VSCALE", 0.1f);
  const float perKg = keyOr("PLAYERSCALE_HSCALE_PER_KG", 0.001f);
  const float maxH = keyOr("PLAYERSCALE_MAX_HSCALE", 0.06f);
  std::int32_t height = f->nHeightCm, weight = f->nWeightKg;
  if (CONFIG_getInt("PLAYER_SCALE_USE_EXTREMES") == 1) {
    const bool even = f->nSlot % 2 == 0;
    height = even ? 140 : 240;
    weight = even ? 40 : 150;
  }
  const float dv = std::clamp(static_cast<float>(height - 178) * perCm, -0.02f, maxV);
  f->fScaleVertical = 1.0f + dv;
  const auto expected = static_cast<std::int32_t>(static_cast<float>(height) * (1.0f / 178.0f) * 72.0f);
  const float dh = std::clamp(static_cast<float>(weight - expected) * perKg, -maxH, maxH);
  f->fScaleHorizontal = dh + f->fScaleVertical;
  f->fScaleDepth = 1.0f;
  if (CONFIG_exists("PLAYER_VERTICAL_SCALE_OVERRIDE")) f->fScaleVertical = CONFIG_getFloat("PLAYER_VERTICAL_SCALE_OVERRIDE");
}

void WV_setShadowCount(std::int32_t lights) {
  g_sceneVars.general.nShadowLights = std::clamp(lights, 0, 4);
  for (int k = 0; k < 4; ++k) {
    const std::int32_t on = k < g_sceneVars.general.nShadowLights ? 1 : 0;
    for (WvFigure& f : g_sceneVars.player) f.bDrawShadow[k] = on;
    g_sceneVars.ball.bDrawShadow[k] = on;
  }
}

void WV_setupFigure(WvFigure* f) {
  if (figureIndex(f) < 0) return;
  f->bGlow = 0;
  f->bOnField = 1;
  g_sceneChanged = true;
  std::memset(f->flagBlock, 0, sizeof f->flagBlock);
  f->bFlagLeft = f->bFlagRight = 0;
  f->iCrowdKit = f->nSide == 0 ? 7 : 8;
  if (f->nSide == 2) setupOfficial(f);
  else setupPlayer(f);
  for (int k = 0; k < 4; ++k) f->bDrawShadow[k] = k < g_sceneVars.general.nShadowLights ? 1 : 0;
}

void WV_refreshFigures() {
  for (int i = 0; i < 2 * kSideFigures; ++i) {
    WvFigure& f = g_sceneVars.player[i];
    f.nSide = i / kSideFigures;
    f.nSlot = i % kSideFigures;
    if (f.refresh == 1) {
      f.refresh = 0;
      WV_setupFigure(&f);
    }
  }
}

void WV_setupMatchScene() {
  calllog::record("WV_setupMatchScene");
  SceneVars& v = g_sceneVars;
  g_sceneReady = true;
  if (CONFIG_getInt("OPTIONS/GAMEMODE") == 4) {
    SCENE_services().setRates(v.inputRates);
    return;
  }
  g_rand.seed(static_cast<std::uint32_t>(CONFIG_getInt("SIMRAND_SEED")));
  v.allplayers.nHighLOD = 0;
  v.general.nFigures = WV_FIGURES;
  WV_resolveWeather(&v.stadium.nWhichStadium, &v.general.bRaining, &v.general.nSkyKind);
  v.stadium.nWhichBigFile = v.stadium.nWhichStadium;
  v.general.bFloodlit = CONFIG_getInt("LIGHTING") == 2 ? 1 : 0;
  v.stadium.bCornerFlagsEnable = CONFIG_exists("OPTIONS/CORNERFLAGS") ? CONFIG_getInt("OPTIONS/CORNERFLAGS") : 1;
  v.stadium.fFarClip = 25000.0f;
  MATCHEVENT_register(kFlowEvent, 20, WV_onFlowEvent);
  g_wetKitState = 0;
  const bool partial = CONFIG_getInt("PARTIAL_STADIUM") != 0;
  g_crowdSet[WV_CROWD_EMPTY] = partial ? WV_CROWD_SET_STILL : WV_CROWD_SET_CHEERING;
  g_crowdSet[WV_CROWD_PARTIAL] = g_crowdSet[WV_CROWD_FULL] = WV_CROWD_SET_CALM;
  g_cheerCue = false;

  // A new match places nothing yet: the last match's figures and ball leave
  // no place behind (a replay saved before the first frame holds none).
  std::memset(v.ball.position, 0, sizeof v.ball.position);
  translation(&v.ball.transform, 0.0f, 0.0f, 0.0f);
  int next = 0;
  for (int side = 0; side < 3; ++side) {
    const int count = side < 2 ? kSideFigures : 3;
    for (int slot = 0; slot < count && next < WV_FIGURES; ++slot, ++next) {
      WvFigure& f = v.player[next];
      std::memset(f.position, 0, sizeof f.position);
      translation(&f.transform, 0.0f, 0.0f, 0.0f);
      f.nSide = side;
      f.nSlot = slot;
      WV_setupFigure(&f);
      // A linked match's instructions know every player set up.
      if (side < 2 && f.nPlayerId > 0 && TRELIS_tacticsEnabled()) (void)TRELIS_TacticsTable::add(f.nPlayerId);
    }
  }
  v.general.nOfficials = 3;
  WvAllPlayers& a = v.allplayers;
  a.high = {-1.0f, 1.0f};
  a.medium = {1.2f, 0.5f};
  a.low = {0.6f, 0.25f};
  a.superLow = {0.3f, 0.0f};
  a.headHigh = {-1.0f, 0.7f};
  a.headMedium = {0.9f, 0.25f};
  a.headLow = {0.3f, 0.0f};
  a.shadowHigh = {-1.0f, -1.0f};
  a.shadowLow = {-0.8f, 0.0f};
  v.ball.high = {-1.0f, 4.5f};
  v.ball.low = {4.7f, 0.0f};

  a.bLinesmenVisible = a.bRefereeVisible = 1;
  const bool practice = CONFIG_getInt("PRACTICE_MODE") != 0;
  if (CONFIG_getInt("RMCONFIG_DATA/GAMEPLAY_REF_DISABLED") != 0 || practice) a.bRefereeVisible = 0;
  if (CONFIG_getInt("RMCONFIG_DATA/GAMEPLAY_LINESMEN_DISABLED") != 0 ||
      CONFIG_getInt("RMCONFIG_DATA/LINESMEN_ENABLED") == 0 || practice)
    a.bLinesmenVisible = 0;

  a.nPS2KValue = -1000;
  const float halfLength = g_pitch.length * 0.5f;
  translation(&v.net[WV_TEAM_HOME].transform, 0.0f, 0.0f, -halfLength);
  translation(&v.net[WV_TEAM_AWAY].transform, 0.0f, 0.0f, halfLength);
  const std::int32_t sky = v.general.nSkyKind;
  const std::int32_t netModel = v.stadium.nWhichStadium == 13 || v.stadium.nWhichStadium == 23 ? 3
                                : sky == 0 || sky == 2                                          ? 2
                                : sky == 3 || sky == 5                                          ? 1
                                                                                                : 0;
  for (WvNet& n : v.net) {
    n.k = -124;
    n.bEnable = 1;
    n.nModel = netModel;
  }
  translation(&v.trophy.transform, 25.0f, 0.0f, -50.0f);
  v.stadium.nPS2KValue = -165;
  v.pitch.nPS2KValue = -130;
  char key[32];
  std::snprintf(key, sizeof key, "MOWPATTERNS/STAD%d", static_cast<int>(v.stadium.nWhichStadium));
  v.pitch.nMowPattern = CONFIG_getInt(key);
  // The seats of every crowd group; colour 12 is stored as 1.
  std::snprintf(key, sizeof key, "SEATCOLOURS/STAD%d", static_cast<int>(v.stadium.nWhichStadium));
  const std::int32_t seat = CONFIG_getInt(key);
  for (WvCrowdGroup& g : v.crowdGroup) g.nSeatColour = seat == 12 ? 1 : seat;
  v.pitch.nLevelOfWear = CONFIG_exists("OPTIONS/LEVEL_OF_PITCHWEAR") ? CONFIG_getInt("OPTIONS/LEVEL_OF_PITCHWEAR")
                                                                     : CONFIG_getInt("OPTIONS/PITCHWEAR");
  v.pitch.nCondition = 0;
  v.pitch.nDryWet = v.general.bRaining;
  identity(&v.pitch.detailtransform);
  const char* const banners[WV_BANNERS] = {"_bna", "_bnb", "_bnc", "_fla", "_flb", "_flc", "_lga", "_lgb"};
  for (int t = 0; t < 2; ++t)
    for (int b = 0; b < WV_BANNERS; ++b) v.stadium.nBannerAssignment[t][b] = textId(banners[b]);
  MATCHEVENT_register(kCrowdCueEvent, 4, WV_onCrowdCue);
  MATCHEVENT_register(kDepthEvent, 24, WV_onDepthOfField);

  v.pitch.cleared = 0;
  v.pitch.width = static_cast<std::int32_t>(g_pitch.width);
  v.pitch.length = static_cast<std::int32_t>(g_pitch.length);
  v.pitch.penaltyWidth = static_cast<std::int32_t>(g_pitch.penaltyAreaWidth);
  v.pitch.penaltyDepth = static_cast<std::int32_t>(g_pitch.penaltyAreaDepth);
  v.pitch.goalAreaWidth = static_cast<std::int32_t>(g_pitch.goalAreaWidth);
  v.pitch.goalAreaDepth = static_cast<std::int32_t>(g_pitch.goalAreaDepth);
  v.pitch.circleRadius = static_cast<std::int32_t>(g_pitch.centreCircleRadius);
  v.pitch.unitsA = v.pitch.unitsB = 48.0f;
  a.bFiguresVisible = 1;
  for (WvFigure& f : v.player) f.fVariation = static_cast<float>(g_rand.next() % 101) * 0.01f;
  SGSM_requestFullUpdate();
}

void WV_updateFrame() {
  SceneVars& v = g_sceneVars;
  const SceneServices& s = SCENE_services();
  SceneCamera cam{};
  const bool replay = s.replayPlaying();
  if ((replay && s.cameraView(&cam)) || (!replay && (s.liveView(&cam) || s.cameraView(&cam)))) {
    WvGeneral& g = v.general;
    std::memcpy(g.eye, cam.eye, sizeof g.eye);
    g.heading = cam.heading;
    g.pitch = cam.pitch;
    g.roll = cam.roll;
    g.fov = cam.fov;
    g.nearPlane = cam.nearPlane;
    g.farPlane = cam.farPlane;
  }
  SceneObjects o{};
  const bool placed = s.objects(&o);
  if (placed) {
    const float r = BALL_getRadius();
    v.ball.position[0] = o.ball[0];
    v.ball.position[1] = o.ball[1] + r;
    v.ball.position[2] = o.ball[2];
    // The orientation as a matrix (row vectors), the position its translation.
    const float x = o.ballOrientation[0], y = o.ballOrientation[1], z = o.ballOrientation[2],
                w = o.ballOrientation[3];
    float* m = v.ball.transform.m;
    m[0] = 1 - 2 * (y * y + z * z), m[1] = 2 * (x * y + z * w), m[2] = 2 * (x * z - y * w), m[3] = 0;
    m[4] = 2 * (x * y - z * w), m[5] = 1 - 2 * (x * x + z * z), m[6] = 2 * (y * z + x * w), m[7] = 0;
    m[8] = 2 * (x * z + y * w), m[9] = 2 * (y * z - x * w), m[10] = 1 - 2 * (x * x + y * y), m[11] = 0;
    m[12] = v.ball.position[0], m[13] = v.ball.position[1], m[14] = v.ball.position[2], m[15] = 1;
  }
  for (int k = 0; k < 4; ++k) v.ball.bDrawShadow[k] = k < v.general.nShadowLights ? 1 : 0;
  updateOverlayClock(s);
  translation(&v.stadium.skytransform, v.general.eye[0], v.general.eye[1], v.general.eye[2]);
  if (CONFIG_getInt("OPTIONS/GAMEMODE") != 4 && placed) {
    v.general.nHomeFigures = o.count[0];
    v.general.nAwayFigures = o.count[1];
  }
  const bool disabled = CONFIG_getInt("DISABLE_PLAYERS") == 1;
  const float limit = 2.0f * g_pitch.length;
  for (int i = 0; i < WV_FIGURES; ++i) {
    WvFigure& f = v.player[i];
    const float* at = nullptr;
    std::int32_t on = 0;
    if (i < 2 * kSideFigures) {
      const int side = i / kSideFigures, slot = f.nSlot;
      if (placed && slot >= 0 && slot < o.count[side]) {
        on = 1;
        at = o.side[side][slot];
      }
    } else if (i == kReferee) {
      on = v.allplayers.bRefereeVisible ? 1 : 0;
      at = o.referee;
    } else {
      on = v.allplayers.bLinesmenVisible ? 1 : 0;
      at = o.linesmen[i - kReferee - 1];
    }
    if (!placed || !g_sceneReady || disabled) on = 0;
    if (at) {
      std::memcpy(f.position, at, sizeof f.position);
      if (!v.allplayers.bFiguresVisible) f.position[1] = 2147483648.0f;
      if (std::fabs(f.position[0]) > limit) on = 0;
    }
    onFieldChange(f, on);
    translation(&f.transform, f.position[0], f.position[1], f.position[2]);
  }
  // A figure that came onto the field or left it switches its pass in the
  // scene's next full update.
  if (g_sceneChanged) {
    g_sceneChanged = false;
    SGSM_requestFullUpdate();
  }
}

void WV_saveSnapshot(std::uint8_t* out) {
  if (!out) return;
  SCENE_services().getRates(g_sceneVars.inputRates);
  g_sceneVars.homeTeam = CONFIG_getInt("HOME_TEAM");
  g_sceneVars.awayTeam = CONFIG_getInt("AWAY_TEAM");
  std::memcpy(out, &g_sceneVars, kSceneVarsBytes);
}

std::int32_t WV_restoreSnapshot(const std::uint8_t* in) {
  if (!in) return 0;
  // The addresses a block holds (pose buffers, the adboards' offsets) are
  // those of the process that saved it: the scene binds its own at load.
  std::uint32_t poses[WV_FIGURES];
  for (int i = 0; i < WV_FIGURES; ++i) poses[i] = g_sceneVars.player[i].pose;
  std::uint32_t uv[2] = {g_sceneVars.rmadUVOffset[0], g_sceneVars.rmadUVOffset[1]};
  std::memcpy(&g_sceneVars, in, kSceneVarsBytes);
  for (int i = 0; i < WV_FIGURES; ++i) g_sceneVars.player[i].pose = poses[i];
  g_sceneVars.rmadUVOffset[0] = uv[0];
  g_sceneVars.rmadUVOffset[1] = uv[1];
  CONFIG_setInt("HOME_TEAM", g_sceneVars.homeTeam);
  CONFIG_setInt("AWAY_TEAM", g_sceneVars.awayTeam);
  return 1;
}

void SCENE_loadReplayState(const std::uint8_t* block) { WV_restoreSnapshot(block); }

void WV_onFlowEvent(int, const void* payload) {
  if (!payload) return;
  std::int32_t kind;
  std::memcpy(&kind, payload, sizeof kind);
  if (kind != 1 || g_wetKitState != 0) return;
  g_wetKitState = 1;
  if (!g_sceneVars.general.bRaining) return;
  for (WvKit& k : g_sceneVars.kit) k.nDryWet = 1;
  g_wetKitState = 2;
}

void WV_onCrowdCue(int, const void* payload) {
  if (!payload) return;
  std::int32_t cue;
  std::memcpy(&cue, payload, sizeof cue);
  const std::int32_t set = cue != 0 ? WV_CROWD_SET_CALM : WV_CROWD_SET_CHEERING;
  g_crowdSet[WV_CROWD_PARTIAL] = g_crowdSet[WV_CROWD_FULL] = set;
  if (cue == 0) g_cheerCue = true;
  g_crowdSet[WV_CROWD_EMPTY] = WV_CROWD_SET_STILL;
}

std::int32_t WV_crowdSet(int group) { return group >= 0 && group < WV_CROWD_GROUPS ? g_crowdSet[group] : -1; }

bool WV_cheerCued() { return g_cheerCue; }

void WV_onDepthOfField(int, const void* payload) {
  if (!payload) return;
  const auto* b = static_cast<const std::uint8_t*>(payload);
  if (std::memcmp(b, "depthoffield", 13) != 0) return;
  std::int32_t target, value;
  std::memcpy(&target, b + 16, sizeof target);
  std::memcpy(&value, b + 20, sizeof value);
  const float f = static_cast<float>(value) / 65536.0f;
  if (target == -3) g_sceneVars.stadium.fDepthOfField = f;
  else if (target >= 0 && target < WV_FIGURES) g_sceneVars.player[target].fDepthOfField = f;
}

std::int32_t WV_wetKitState() { return g_wetKitState; }

bool WV_takeSceneChanged() {
  const bool was = g_sceneChanged;
  g_sceneChanged = false;
  return was;
}

WvFigure* WV_figure(int index) {
  return index >= 0 && index < WV_FIGURES ? &g_sceneVars.player[index] : nullptr;
}

std::int32_t SCENE_playerIdAt(int index) {
  if (index < 0 || index >= 2 * kSideFigures) return -1;
  return g_sceneVars.player[index].nPlayerId;
}

std::int32_t SCENESETUP_getStadiumModel() {
  // The collision file keeps the number the keys give, so that the boards a
  // match plays against stay those of its settings.
  const std::int32_t model = CONFIG_getInt("STADIUM_MODEL");
  return model > 0 ? model : CONFIG_getInt("STADIUM");
}

const MatchSceneServices* SCENE_matchServices() {
  static const MatchSceneServices kServices = {SCENE_playerIdAt, SCENESETUP_getStadiumModel};
  return &kServices;
}
