/*
 * Fills the scene block g_sceneVars for a match and keeps it in step with play. WV_setupMatchScene
 * settles stadium, weather, figures, nets, pitch and overlay from the configuration, the roster
 * and the kit records, which must be filled before it runs because dressing a figure reads them.
 * WV_updateFrame then copies camera, ball and figure places from the scene services, dressing a
 * figure again when its slot changes hands. Changes gather in one shared flag that leads to a full
 * scene update. The block can also be saved and restored whole, apart from the fields the drawing
 * owns.
 */
#include "scene/setup/wv_setup.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "match/link_tactics.h"
#include "match/matchevent.h"
#include "match/pitch.h"
#include "match/roster.h"
#include "match/records.h"
#include "match/services.h"
#include "match/stats.h"
#include "match/match.h"
#include "match/officials.h"
#include "match/rulesblock.h"
#include "platform/config.h"
#include "platform/config_key.h"
#include "platform/calllog.h"
#include "platform/crtrand.h"
#include "platform/print.h"
#include "match/ball.h"
#include "platform/kstring.h"
#include "scene/core/scene_services.h"
#include "scene/core/sgr.h"
#include "scene/core/sgsm_frame.h"

namespace {

constexpr int kStadiums = 43;
constexpr int kLightings = 3;
constexpr int kFlowEvent = 162;
constexpr int kCrowdCueEvent = 130;
constexpr int kDepthEvent = 135;
// The first index after both sides' 2 * 11 players. The linesmen follow it directly, so figure 24
// reads linesmen[24 - 22 - 1], the second one.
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

// Seeded in WV_setupMatchScene and drawn from in figure order, so the same seed gives the same
// looks. One more draw anywhere shifts every draw after it.
CrtRand g_rand;
// Set by WV_setupMatchScene and not cleared again here; until it is set WV_updateFrame keeps every
// figure off the field.
bool g_sceneReady = false;
// Raised when a figure is dressed or its on-field state flips. Whoever reads it first lowers it:
// WV_updateFrame or WV_takeSceneChanged.
bool g_sceneChanged = false;
// 0 while waiting for the first flow event of kind 1, 1 once that event has come without a switch
// to wet kits, 2 when the kits were made wet.
std::int32_t g_wetKitState = 0;
// The developer's free camera switches, bound once.
std::int32_t g_useDebugCamera = 0, g_lockDebugCamera = 0;
bool g_debugBound = false, g_lockBound = false;

// Packs four characters into one word, the first in the top byte: "_bna" gives 0x5F626E61. The
// step through unsigned char keeps a character above 127 from spreading its sign bit over the
// others. The text must have at least four characters.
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

// Replaces the whole matrix, so a rotation held in it before is lost. The offset sits in elements
// 12 to 14, the last row, as fits row vectors.
void translation(WvMatrix* m, float x, float y, float z) {
  identity(m);
  m->m[12] = x;
  m->m[13] = y;
  m->m[14] = z;
}

float keyOr(const char* key, float fallback) { return CONFIG_exists(key) ? CONFIG_getFloat(key) : fallback; }

// Finds the index from the pointer's distance to the first figure; WV_setupFigure turns a figure
// away when this gives -1.
int figureIndex(const WvFigure* figure) {
  const std::ptrdiff_t i = figure - g_sceneVars.player;
  return i >= 0 && i < WV_FIGURES ? static_cast<int>(i) : -1;
}

// Writes up to three digits as 16-bit characters, left-aligned with zeros after them: 7 becomes
// '7', 0, 0. The clamp keeps the text to three digits, so 1200 shows as 999 and a negative number
// as 0.
void setNumberText(WvFigure* f, std::int32_t number) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%d", static_cast<int>(std::clamp(number, 0, 999)));
  std::memset(f->numberText, 0, sizeof f->numberText);
  for (int i = 0; i < 3 && digits[i]; ++i) f->numberText[i] = static_cast<std::uint16_t>(digits[i]);
}

// Dresses an official by fixed values, without a roster slot; the chance parts are the default
// referee head and the linesman's flag hand. WV_setupFigure must have cleared both flag switches
// first, because here one is switched on and neither is switched off.
void setupOfficial(WvFigure* f) {
  const int slot = std::clamp(f->nSlot, 0, 2);
  std::snprintf(f->name1, sizeof f->name1, "%s", kOfficialNames[slot]);
  std::snprintf(f->name2, sizeof f->name2, "%s", kOfficialNames[slot]);
  setNumberText(f, 69);
  f->nJerseyNumber = -1;
  f->nPlayerId = -1;
  f->nKitIndex = WV_KIT_REF;
  // The same number as WV_KITTYPE_REF, written directly and not read from the kit record as
  // setupPlayer does.
  f->iRenderingKit = 5;
  if (slot == 0) {
    const MatchRoster::Side* home = MATCHROSTER_getSide(0);
    const MatchRoster::Side* away = MATCHROSTER_getSide(1);
    const std::int32_t league = home ? home->leagueId : 0;
    std::int32_t head = 0;
    // The order decides: the home side's league 31 or 32 wins over an away side of league 1.
    // Leagues that match nothing draw between two heads.
    if (league == 31 || league == 32) head = 448;
    else if (league == 78 || (away && away->leagueId == 1)) head = 173;
    else if (league == 56) head = 135;
    else head = (g_rand.next() & 1) ? 501 : 503;
    // The override comes after the choice, so the generator has moved on equally far whether or
    // not the key exists, and the later draws stay the same.
    f->nHeadTypeID = f->nHairTextureID = CONFIG_exists("REF_HEAD_OVERRIDE") ? CONFIG_getInt("REF_HEAD_OVERRIDE") : head;
    f->nHairTypeHiDetID = 0;
    f->nHairTypeID = 1;
    f->nHairColourID = 0;
    f->nFacialHairStyleID = 0;
  } else {
    f->nHeadTypeID = 19;
    f->nHairTypeHiDetID = f->nHairTypeID = f->nHairTextureID = f->nHairColourID = f->nFacialHairStyleID = 1;
    // Remainders 0 to 8 put the flag in the right hand and 9 in the left, so about nine linesmen
    // in ten are right-handed.
    if (g_rand.next() % 10 < 9) f->bFlagRight = 1;
    else f->bFlagLeft = 1;
  }
  f->bSleeveShortLeft = f->bSleeveShortRight = 1;
  f->bHandsEnabled = 1;
  f->bName1 = f->bName2 = 0;
  f->bNumberBack = f->bNumberFront = f->bShortNumber1 = f->bShortNumber2 = 0;
  f->bAccsWristtapeL = f->bAccsWristtapeR = 1;
  f->nAccsColour = 2;
  // This is the reference build of WV_computeFigureScale: a height of 178 adds nothing, so the
  // vertical scale is 1.0 unless a configuration key steps in.
  f->nWeightKg = 72;
  f->nHeightCm = 178;
  WV_computeFigureScale(f);
  f->iCleatID = -1;
  WV_setCollar(f, 1);
  WV_setSocks(f, 1);
}

// Walks the 14 accessory switches through member pointers. It is the same set WV_addAccessory can
// turn on; a switch added there but not here would stay on when the figure is dressed for another
// player.
void setAllAccessories(WvFigure* f, std::int32_t on) {
  for (std::int32_t WvFigure::*a :
       {&WvFigure::bAccsBraceletL, &WvFigure::bAccsBraceletR, &WvFigure::bAccsEarringL, &WvFigure::bAccsEarringR,
        &WvFigure::bAccsFingertapeL, &WvFigure::bAccsFingertapeR, &WvFigure::bAccsGoggles, &WvFigure::bAccsHeadband,
        &WvFigure::bAccsKneesockL, &WvFigure::bAccsKneesockR, &WvFigure::bAccsNecklace, &WvFigure::bAccsWristtapeL,
        &WvFigure::bAccsWristtapeR, &WvFigure::bAccsAnklesock})
    f->*a = on;
}

// The player a side's team record holds at a slot (any of its 11, also past
// those in play), null when it holds none.
const PlayerRecord* teamPlayer(int side, int slot) {
  if (side < 0 || side > 1 || slot < 0 || slot >= kSideFigures) return nullptr;
  return g_teams[side].players[slot];
}

// The player a team record holds at a slot once the match has filled it: the
// scene is set up before the match puts its players into the records, and an
// unfilled record (player id 0) names nobody yet.
const PlayerRecord* filledPlayer(int side, int slot) {
  const PlayerRecord* p = teamPlayer(side, slot);
  return p && p->playerId > 0 ? p : nullptr;
}

// The roster slot a figure shows: that of the player the side's team record
// holds at the figure's slot; before the match has filled its team records,
// the roster's own slot.
const MatchRoster::Slot* figureSlot(int side, int slot) {
  // Once the record is filled the roster's own slot is no fallback: a held player the roster does
  // not find gives null, and setupPlayer then works from its default values.
  if (const PlayerRecord* p = filledPlayer(side, slot)) return MATCHROSTER_findSlotOrNull(side, p->playerId);
  return slot >= 0 && slot < kSideFigures ? MATCHROSTER_getSlot(side, slot) : nullptr;
}

// Position 0 marks the keeper; a null slot counts as an outfield player.
bool keeperSlot(const MatchRoster::Slot* slot) { return slot && slot->matchPosition == 0; }

// Dresses a figure from the player its slot holds. The order matters: the slot gives the keeper
// flag, that picks the kit record, and the record gives the kit type and the collar. Roster values
// come next, and the FORCE keys override some of them.
void setupPlayer(WvFigure* f) {
  const int side = f->nSide;
  const MatchRoster::Slot* slot = figureSlot(side, f->nSlot);
  const PlayerRecord* held = filledPlayer(side, f->nSlot);
  // The team record's player comes first, then the roster slot's, and -1 when neither names
  // anyone.
  const std::int32_t id = held ? held->playerId : slot ? slot->playerId : -1;
  f->nPlayerId = id;
  f->nLastPlayerId = id;
  f->bGoalkeeper = keeperSlot(slot) ? 1 : 0;
  // A linked match's instructions know every player set up.
  if (id > 0 && TRELIS_tacticsEnabled()) (void)TRELIS_TacticsTable::add(id);
  const bool away = side == 1;
  f->nKitIndex = f->bGoalkeeper ? (away ? WV_KIT_AWAYGOALIE : WV_KIT_HOMEGOALIE) : (away ? WV_KIT_AWAY : WV_KIT_HOME);
  f->iRenderingKit = g_sceneVars.kit[f->nKitIndex].kitType;
  std::int32_t collar = g_sceneVars.kit[f->nKitIndex].collargeometry;
  // The slot's appearance words: [0] the shirt number, [1] the accessory
  // colour, [2]-[6] five accessories, [7] his own face, [8] the sock (leg)
  // type, [9] the boots, [10] weight, [11] height, [12] head, [13] hair,
  // [14] hair colour, [15] facial hair.
  const std::int32_t* look = slot ? slot->values : nullptr;
  // Reads one appearance word, or the fallback when the figure has no roster slot. A word of 0 in
  // an existing slot is returned as 0 and not replaced.
  auto value = [&](int k, std::int32_t fallback) { return look ? look[k] : fallback; };
  f->nAccsColour = value(1, 0);
  // WV_addAccessory can only turn switches on, so everything is cleared first; otherwise the last
  // wearer's accessories would remain. Words of 0 add nothing.
  setAllAccessories(f, 0);
  for (int k = 2; k <= 6; ++k) WV_addAccessory(f, value(k, 0));
  if (CONFIG_getInt("FORCE_SHOWACCS") == 1)
    setAllAccessories(f, 1);
  std::int32_t socks = value(8, 1);
  const bool generic = CONFIG_getInt("FORCE_ALL_PLAYERS_GENERIC") != 0;
  // Generic players take collar 1 and a drawn sock type from 1 to 6. The two FORCE keys below are
  // read later and therefore win over this as well as over the roster.
  if (generic) {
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
  // Without a roster slot the number follows the figure's slot, so slot 0 wears 1 and slot 10
  // wears 11.
  f->nJerseyNumber = value(0, f->nSlot + 1);
  setNumberText(f, f->nJerseyNumber);
  // Needs nKitIndex from above, because the kit record decides which numbers and names are shown.
  WV_setKitTextPlacement(f);
  f->iCleatID = value(9, 0);
  // A record without a height or weight stands at the average build.
  f->nWeightKg = value(10, 0) > 0 ? value(10, 0) : 72;
  f->nHeightCm = value(11, 0) > 0 ? value(11, 0) : 178;
  WV_computeFigureScale(f);
  // With a face of his own, head and hair texture share the one id and the high-detail hair, hair
  // colour and facial hair are set to 0. Otherwise one hair word serves three fields: type,
  // high-detail type and texture.
  if (value(7, 0) > 0) {
    f->nHeadTypeID = f->nHairTextureID = value(7, 0);
    f->nHairTypeHiDetID = f->nHairColourID = f->nFacialHairStyleID = 0;
    f->nHairTypeID = value(13, 0);
  } else {
    f->nHeadTypeID = value(12, 0);
    f->nHairTypeHiDetID = f->nHairTypeID = f->nHairTextureID = value(13, 0);
    f->nHairColourID = value(14, 0);
    f->nFacialHairStyleID = value(15, 0);
  }
  // Runs after the roster's face so that it replaces it. The draws give heads 1 to 25, hair 1 to
  // 10, and colour and facial hair 1 to 5.
  if (generic) {
    f->nHeadTypeID = 1 + static_cast<std::int32_t>(g_rand.next() % 25);
    f->nHairTypeHiDetID = f->nHairTypeID = f->nHairTextureID = 1 + static_cast<std::int32_t>(g_rand.next() % 10);
    f->nHairColourID = 1 + static_cast<std::int32_t>(g_rand.next() % 5);
    f->nFacialHairStyleID = 1 + static_cast<std::int32_t>(g_rand.next() % 5);
  }
  const bool captain = id >= 0 && MATCHROSTER_isSidePlayer(side, id);
  // The slot's last figure may have been a keeper or the captain: start bare.
  f->bGlovesEnabled = f->bHandsEnabled = 0;
  // Kind -1 matches no case in WV_setSleeves, so this turns off all six sleeve switches.
  WV_setSleeves(f, -1);
  if (f->bGoalkeeper) {
    f->bGlovesEnabled = 1;
    // The captain's switch takes the place of the left sleeve, so one of the two is on beside the
    // right one. The results match WV_setSleeves kinds 1 and 3 for a keeper, and 0 and 2 for an
    // outfield player.
    f->bSleeveLongRight = 1;
    (captain ? f->bSleeveLongCaptain : f->bSleeveLongLeft) = 1;
  } else {
    f->bHandsEnabled = 1;
    f->bSleeveShortRight = 1;
    (captain ? f->bSleeveShortCaptain : f->bSleeveShortLeft) = 1;
  }
}

// The figures follow their players through the team records' slots: a
// player found at another slot takes his figure there; a player no longer in
// the side's slots (sent off) has the side's figures numbered again in order.
void trackSlots() {
  for (int i = 0; i < 2 * kSideFigures; ++i) {
    WvFigure& f = g_sceneVars.player[i];
    const int side = i / kSideFigures;
    const PlayerRecord* held = teamPlayer(side, f.nSlot);
    // A slot without a record, or one that still holds the figure's player, leaves the figure as
    // it is.
    if (!held || held->playerId == f.nPlayerId) continue;
    int found = -1;
    for (int slot = 0; slot < kSideFigures && found < 0; ++slot) {
      const PlayerRecord* p = teamPlayer(side, slot);
      if (p && p->playerId == f.nPlayerId) found = slot;
    }
    // For example, a figure at slot 4 whose player now stands at slot 6 gets nSlot 6 and keeps its
    // clothes, since the player id still matches there.
    if (found >= 0) {
      f.nSlot = found;
      continue;
    }
    // Renumbering can put a figure at a slot with a different player; WV_updateFrame compares the
    // ids afterwards and dresses it again. The pass ends here, so figures not yet looked at wait
    // for the next frame.
    for (int k = 0; k < kSideFigures; ++k) g_sceneVars.player[side * kSideFigures + k].nSlot = k;
    return;
  }
}

void onFieldChange(WvFigure& f, std::int32_t onField) {
  // Marks the scene only when the state really flips, so a figure that stays on the field does not
  // ask for a full update every frame.
  if (f.bOnField != onField) g_sceneChanged = true;
  f.bOnField = onField;
}


// The clock and score words of the overlay: the clock shows in live play
// (phases 1 to 6 and 9, no replay) with the indicators and the time display
// on, outside the single-player practice mode. The radar shows with its
// option and the indicators in running live play without a cut-scene, but
// not at throw-ins, penalties and the seventh restart kind. In a shoot-out
// the board's words hold both sides' kicks.
void updateOverlayClock(const SceneServices& s) {
  std::int32_t* o = g_sceneVars.overlay;
  const std::int32_t phase = g_matchState.phase;
  const bool live = !s.replayPlaying() && ((phase >= 1 && phase <= 6) || phase == 9);
  const bool master = CONFIG_getInt("OPTIONS/VISUALINDICATORS") != 0 && g_sceneVars.allplayers.bFiguresVisible;
  // Everything the score bar needs; the clock word below adds only the time display option to it.
  const bool bar = master && live && CONFIG_getInt("OPTIONS/GAMEMODE") != 1 && MATCH_modeWord() == 0;
  o[WV_OVERLAY_INDICATORS_ON] = master ? 1 : 0;
  o[WV_OVERLAY_SCORE_BAR_ON] = bar ? 1 : 0;
  o[WV_OVERLAY_CLOCK_ON] = bar && CONFIG_getInt("OPTIONS/TIMEDISPLAY") != 0 ? 1 : 0;
  const bool running = s.gameState() == 0 && !s.cutSceneRunning();
  // Live phases are 1 to 6 and 9, so with 1, 4 and 6 taken out the radar is left with 2, 3, 5 and
  // 9. Unlike the score bar it does not ask for the game mode, but it does need running play
  // without a cut-scene.
  o[WV_OVERLAY_RADAR_ON] = CONFIG_getInt("OPTIONS/RADAR") != 0 && master && live && running && phase != 1 &&
                                   phase != 4 && phase != 6
                               ? 1
                               : 0;
  MATCH_getClock(&o[WV_OVERLAY_CLOCK_SECONDS], &o[WV_OVERLAY_STOPPAGE]);
  // The shoot-out board's five kicks a side: 1 scored, 2 missed, 0 not taken.
  const bool shootOut = g_clock.periodKind == PERIOD_SHOOT_OUT;
  for (int side = 0; side < 2; ++side)
    for (int k = 0; k < SHOOT_OUT_ROUNDS; ++k) {
      const std::int32_t r = g_statistics.shootOut.results[side][k];
      // The home side's kicks come first, then the away side's: with five rounds, the away side's
      // third kick lands at offset 1 * 5 + 2 = 7. Outside a shoot-out the words are written as 0,
      // which wipes an earlier board.
      o[WV_OVERLAY_PENALTIES + side * SHOOT_OUT_ROUNDS + k] =
          !shootOut ? 0 : r == SHOOTOUT_SCORED ? 1 : r == SHOOTOUT_MISSED ? 2 : 0;
    }
  o[WV_OVERLAY_HOME_SCORE] = static_cast<std::int32_t>(g_statistics.scores[0]);
  o[WV_OVERLAY_AWAY_SCORE] = static_cast<std::int32_t>(g_statistics.scores[1]);
}

// A listed frame's notes: the match camera's view and where the match's
// records stand every figure (home 0-10, away 11-21, the referee 22, the
// linesmen 23 and 24), so that a picture can be checked against the play
// without the scene's own arithmetic.
std::string recordNotes() {
  // Builds the text from the match's own records and reads nothing from g_sceneVars.
  // WV_setupMatchScene hands this function to the shot listing.
  std::string out;
  char line[160];
  const SceneServices& s = SCENE_services();
  // Each service is tested before it is called, so one that is not set is noted as 0 here, and a
  // camera that is not available leaves its line out.
  std::snprintf(line, sizeof line, "play phase %d replay %d hidden %d cutscene %d\n",
                static_cast<int>(g_matchState.phase), s.replayPlaying && s.replayPlaying() ? 1 : 0,
                s.sceneHidden && s.sceneHidden() ? 1 : 0, s.cutSceneRunning && s.cutSceneRunning() ? 1 : 0);
  out += line;
  SceneCamera cam{};
  if (s.cameraView && s.cameraView(&cam)) {
    std::snprintf(line, sizeof line, "camera eye %.2f %.2f %.2f heading %.6f pitch %.6f roll %.6f fov %.6f\n",
                  static_cast<double>(cam.eye[0]), static_cast<double>(cam.eye[1]), static_cast<double>(cam.eye[2]),
                  static_cast<double>(cam.heading), static_cast<double>(cam.pitch), static_cast<double>(cam.roll),
                  static_cast<double>(cam.fov));
    out += line;
  }
  // A missing actor writes no line, so the listing can have gaps in its numbers.
  const auto note = [&](int figure, const Animation::KOVAActor* actor) {
    if (!actor) return;
    const float* p = actor->BodyPosition();
    std::snprintf(line, sizeof line, "record %d %.1f %.1f %.1f\n", figure, static_cast<double>(p[0]),
                  static_cast<double>(p[1]), static_cast<double>(p[2]));
    out += line;
  };
  // The number is the slot in the team record. It can differ from the figure's index in the scene
  // block, because trackSlots moves figures between slots. The clamp keeps a bad player count
  // inside the players array.
  for (int side = 0; side < MATCH_SIDES; ++side)
    for (int i = 0; i < std::clamp(g_teams[side].playerCount, 0, TEAM_PLAYERS); ++i)
      if (const PlayerRecord* p = g_teams[side].players[i]) note(side * TEAM_PLAYERS + i, p->actor);
  note(kReferee, g_rules.referee);
  note(kReferee + 1, LINESMAN_actor(0));
  note(kReferee + 2, LINESMAN_actor(1));
  return out;
}

}  // namespace

void WV_setProductId() {
  calllog::record("WV_setProductId");
  g_sceneVars.general.nProductID = CONFIG_getInt("PRODUCT_ID");
}

// Picks the model number and makes the LIGHTING key agree with it. A positive STADIUM_MODEL wins;
// otherwise STADIUM and LIGHTING select a cell of the table. Because it can rewrite LIGHTING, it
// must run before anything reads that key, as the floodlight switch in WV_setupMatchScene does.
std::int32_t WV_resolveStadiumModel() {
  const std::int32_t asked = CONFIG_getInt("STADIUM_MODEL");
  if (asked > 0) {
    for (int s = 0; s < kStadiums; ++s)
      for (int l = 0; l < kLightings; ++l)
        if (kStadiumModels[s][l] == asked) {
          // The column where the model is found becomes the lighting: model 16 stands in row 8,
          // column 2, so LIGHTING becomes 2.
          CONFIG_setInt("LIGHTING", l);
          return asked;
        }
    // A model that is not in the table is still used as asked, and LIGHTING keeps its value.
    return asked;
  }
  std::int32_t stadium = CONFIG_getInt("STADIUM");
  std::int32_t lighting = std::clamp(CONFIG_getInt("LIGHTING"), 0, kLightings - 1);
  auto hasModel = [](std::int32_t s) {
    return s >= 0 && s < kStadiums &&
           (kStadiumModels[s][0] >= 0 || kStadiumModels[s][1] >= 0 || kStadiumModels[s][2] >= 0);
  };
  // Covers numbers outside the table as well as rows that hold only -1. After this the row has at
  // least one model, so the search below cannot come up empty.
  if (!hasModel(stadium)) {
    PRINT_print(PRINT_GRAPHICS, "WV: stadium %d has no model; stadium 1 is used\n", static_cast<int>(stadium));
    stadium = 1;
  }
  // Takes the first lighting that has a model: stadium 2 asked for lighting 1 finds -1, falls back
  // to lighting 0 and gives model 3.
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

// Gives -1 for an index outside the table as well as for an empty cell, and changes no key.
std::int32_t WV_stadiumModelCell(std::int32_t stadium, std::int32_t lighting) {
  if (stadium < 0 || stadium >= kStadiums || lighting < 0 || lighting >= kLightings) return -1;
  return kStadiumModels[stadium][lighting];
}

// Looks the model up in both lists: model 1 gives 0, model 2 gives 3, and model 3, which is in
// neither, gives 1.
std::int32_t WV_skyKind(std::int32_t model) {
  for (std::int8_t m : kSkyZero)
    if (m == model) return 0;
  for (std::int8_t m : kSkyThree)
    if (m == model) return 3;
  return 1;
}

// Settles whether it rains and writes the answer back to OPTIONS/WEATHER, so later readers of the
// key see what the stadium allows. Any of the three output pointers may be null; the return value
// is the rain itself.
bool WV_resolveWeather(std::int32_t* model, std::int32_t* raining, std::int32_t* skyKind) {
  const std::int32_t stadium = WV_resolveStadiumModel();
  std::int32_t weather = CONFIG_getInt("OPTIONS/WEATHER");
  if (CONFIG_exists("WV_WEATHER")) {
    // WV_WEATHER wins over the option. A value other than 0 or 1 is not stored, and since rain
    // needs exactly 1 it ends as dry weather.
    const std::int32_t w = CONFIG_getInt("WV_WEATHER");
    if (w == 0 || w == 1) CONFIG_setInt("OPTIONS/WEATHER", w);
    weather = w;
  } else if (weather != 0 && weather != 1) {
    CONFIG_setInt("OPTIONS/WEATHER", 0);
    weather = 0;
  }
  std::int32_t sky = WV_skyKind(stadium);
  // Rain needs an open sky. Model 1 has sky kind 0, so weather 1 makes it rain and turns the kind
  // into 2; model 2 has kind 3, so the same setting stays dry and the key goes back to 0.
  const bool rain = weather == 1 && sky == 0;
  if (rain) sky = 2;
  else CONFIG_setInt("OPTIONS/WEATHER", 0);
  if (model) *model = stadium;
  if (raining) *raining = rain ? 1 : 0;
  if (skyKind) *skyKind = sky;
  return rain;
}

// Clears all six collar switches before setting those of the kind, so that no two kinds mix. An
// unlisted kind is still stored in nCollarType but shows none of them.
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

// Kinds 1 to 3 are the slim variants and 4 to 6 the others. The range test guards both the array's
// end and the null entry at 0; any other kind leaves all six switches off.
void WV_setSocks(WvFigure* f, std::int32_t kind) {
  f->bSSocks = f->bHiSocks = f->bLoSocks = f->bSSocks_Slim = f->bHSocks_Slim = f->bLoSocks_Slim = 0;
  f->nSockType = kind;
  std::int32_t* const switches[7] = {nullptr,      &f->bLoSocks_Slim, &f->bSSocks_Slim, &f->bHSocks_Slim,
                                     &f->bLoSocks, &f->bSSocks,       &f->bHiSocks};
  if (kind >= 1 && kind <= 6) *switches[kind] = 1;
}

// Only turns a switch on, so calls add up and the caller must clear the set beforehand. Kind 0,
// like any kind outside 1 to 14, does nothing.
void WV_addAccessory(WvFigure* f, std::int32_t kind) {
  std::int32_t* const switches[15] = {nullptr,
                                      &f->bAccsHeadband,    &f->bAccsNecklace,    &f->bAccsGoggles,
                                      &f->bAccsAnklesock,   &f->bAccsKneesockL,   &f->bAccsKneesockR,
                                      &f->bAccsWristtapeL,  &f->bAccsWristtapeR,  &f->bAccsFingertapeL,
                                      &f->bAccsFingertapeR, &f->bAccsEarringL,    &f->bAccsEarringR,
                                      &f->bAccsBraceletL,   &f->bAccsBraceletR};
  if (kind >= 1 && kind <= 14) *switches[kind] = 1;
}

// Even kinds are short sleeves and odd ones long; in 2 and 3 the captain's sleeve replaces the
// left one. Any other kind leaves the arms without a sleeve switch.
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

// Turns height and weight into scales around a build of 178 cm and 72 kg. With the default
// factors, 190 cm and 80 kg give 1 + 12 * 0.0064 = 1.0768 vertically; the expected weight is 76,
// so the width gains 4 * 0.001 and becomes 1.0808.
void WV_computeFigureScale(WvFigure* f) {
  const float perCm = keyOr("PLAYERSCALE_VSCALE_PER_CM", 0.0064f);
  const float maxV = keyOr("PLAYERSCALE_MAX_VSCALE", 0.1f);
  const float perKg = keyOr("PLAYERSCALE_HSCALE_PER_KG", 0.001f);
  const float maxH = keyOr("PLAYERSCALE_MAX_HSCALE", 0.06f);
  std::int32_t height = f->nHeightCm, weight = f->nWeightKg;
  // Replaces the real build by slot: even slots get 140 cm and 40 kg, odd ones 240 cm and 150 kg.
  // The figure's stored height and weight stay unchanged.
  if (CONFIG_getInt("PLAYER_SCALE_USE_EXTREMES") == 1) {
    const bool even = f->nSlot % 2 == 0;
    height = even ? 140 : 240;
    weight = even ? 40 : 150;
  }
  // The limits are uneven: a tall player may gain up to maxV, but a short one loses at most 0.02,
  // which is already reached at 174 cm with the default factor.
  const float dv = std::clamp(static_cast<float>(height - 178) * perCm, -0.02f, maxV);
  f->fScaleVertical = 1.0f + dv;
  const auto expected = static_cast<std::int32_t>(static_cast<float>(height) * (1.0f / 178.0f) * 72.0f);
  const float dh = std::clamp(static_cast<float>(weight - expected) * perKg, -maxH, maxH);
  // The width starts from the vertical scale, so a tall player also grows broader; the weight only
  // shifts it from there.
  f->fScaleHorizontal = dh + f->fScaleVertical;
  f->fScaleDepth = 1.0f;
  // Comes last, so it changes the height alone; the width keeps the value worked out from the real
  // vertical scale.
  if (CONFIG_exists("PLAYER_VERTICAL_SCALE_OVERRIDE")) f->fScaleVertical = CONFIG_getFloat("PLAYER_VERTICAL_SCALE_OVERRIDE");
}

// Copies the kit record's placement into the figure's switches. The short number and the name each
// have one of two places or none; the debug key turns on all six switches at once.
void WV_setKitTextPlacement(WvFigure* f) {
  const bool all = CONFIG_getInt("FONTS_DEBUG_PLACEMENT") == 1;
  const WvKit& k = g_sceneVars.kit[std::clamp(f->nKitIndex, 0, WV_KIT_COUNT - 1)];
  f->bNumberFront = all || k.numberplacementfront != 0 ? 1 : 0;
  f->bNumberBack = all || k.numberplacementback != 0 ? 1 : 0;
  f->bShortNumber1 = all || k.shortnumberplacement == 1 ? 1 : 0;
  f->bShortNumber2 = all || k.shortnumberplacement == 2 ? 1 : 0;
  f->bName1 = all || k.nameplacement == 1 ? 1 : 0;
  f->bName2 = all || k.nameplacement == 2 ? 1 : 0;
}

// Clamps the count to 0 to 4 and turns on that many of the four shadow switches, for the figures
// and the ball alike: with 2 lights, switches 0 and 1 are on.
void WV_setShadowCount(std::int32_t lights) {
  g_sceneVars.general.nShadowLights = std::clamp(lights, 0, 4);
  for (int k = 0; k < 4; ++k) {
    const std::int32_t on = k < g_sceneVars.general.nShadowLights ? 1 : 0;
    for (WvFigure& f : g_sceneVars.player) f.bDrawShadow[k] = on;
    g_sceneVars.ball.bDrawShadow[k] = on;
  }
}

// Dresses one figure for its nSide and nSlot, which must be set before the call. Side 2 is the
// officials; sides 0 and 1 are players.
void WV_setupFigure(WvFigure* f) {
  if (figureIndex(f) < 0) return;
  f->bGlow = 0;
  // Provisional: WV_updateFrame decides again each frame whether the figure is on the field.
  f->bOnField = 1;
  g_sceneChanged = true;
  std::memset(f->flagBlock, 0, sizeof f->flagBlock);
  // Must come before the dressing, because setupOfficial switches one of these two on for a
  // linesman.
  f->bFlagLeft = f->bFlagRight = 0;
  f->iCrowdKit = f->nSide == 0 ? 7 : 8;
  if (f->nSide == 2) setupOfficial(f);
  else setupPlayer(f);
  for (int k = 0; k < 4; ++k) f->bDrawShadow[k] = k < g_sceneVars.general.nShadowLights ? 1 : 0;
}

// Puts both sides' figures back to the slot of their own index, undoing what trackSlots moved, and
// dresses those whose refresh word is 1. The word is lowered again, so a request counts once.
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
  if (SGR_isInitialised()) SGR_addShotNotes(recordNotes);
  // Mode 4 keeps the block as it stands and hands the rates stored in it by WV_saveSnapshot back
  // to the services. Nothing below runs, so here the generator is not seeded and no event handler
  // is registered.
  if (CONFIG_getInt("OPTIONS/GAMEMODE") == 4) {
    SCENE_services().setRates(v.inputRates);
    return;
  }
  // Must come before the figures are dressed, since their looks are drawn from this generator.
  g_rand.seed(static_cast<std::uint32_t>(CONFIG_getInt("SIMRAND_SEED")));
  v.allplayers.nHighLOD = 0;
  v.general.nFigures = WV_FIGURES;
  // Resolving the stadium may rewrite LIGHTING, so the floodlight switch is read after this call.
  WV_resolveWeather(&v.stadium.nWhichStadium, &v.general.bRaining, &v.general.nSkyKind);
  v.stadium.nWhichBigFile = v.stadium.nWhichStadium;
  v.general.bFloodlit = CONFIG_getInt("LIGHTING") == 2 ? 1 : 0;
  v.stadium.bCornerFlagsEnable = CONFIG_exists("OPTIONS/CORNERFLAGS") ? CONFIG_getInt("OPTIONS/CORNERFLAGS") : 1;
  v.stadium.fFarClip = 25000.0f;
  // The crowd effects' shares (the options are percentages).
  const char* const effects[4] = {"OPTIONS/CROWDFLAGS", "OPTIONS/CROWDFLARES", "OPTIONS/CROWDFLASHES",
                                  "OPTIONS/CROWDSTREAMERS"};
  for (int k = 0; k < 4; ++k) {
    const float share = static_cast<float>(CONFIG_getInt(effects[k])) * 0.01f;
    // The overlay consists of integer words, so the share's bits are copied unchanged: an option
    // of 50 is stored as the float 0.5, not as a rounded integer.
    std::memcpy(&v.overlay[WV_OVERLAY_CROWD_EFFECTS + k], &share, sizeof share);
  }
  const MatchRoster* roster = MATCHROSTER_getTable();
  v.adboardTextures = CONFIG_exists("ADBOARD_TEXTURES") ? CONFIG_getInt("ADBOARD_TEXTURES") : roster->adBoardId;
  MATCHEVENT_register(kFlowEvent, 20, WV_onFlowEvent);
  // Lets the new match's first flow event of kind 1 decide on wet kits again.
  g_wetKitState = 0;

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
      // Side and slot are set just above because the dressing depends on both; place and transform
      // are reset first, so nothing of the last match shows.
      WV_setupFigure(&f);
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
  v.ball.nWhichBall = roster->ballType;

  a.bLinesmenVisible = a.bRefereeVisible = 1;
  // Practice hides the referee and both linesmen. The linesmen also need LINESMEN_ENABLED to be
  // nonzero, so a value of 0 there is enough to hide them.
  const bool practice = CONFIG_getInt("PRACTICE_MODE") != 0;
  if (CONFIG_getInt("RMCONFIG_DATA/GAMEPLAY_REF_DISABLED") != 0 || practice) a.bRefereeVisible = 0;
  if (CONFIG_getInt("RMCONFIG_DATA/GAMEPLAY_LINESMEN_DISABLED") != 0 ||
      CONFIG_getInt("RMCONFIG_DATA/LINESMEN_ENABLED") == 0 || practice)
    a.bLinesmenVisible = 0;

  a.nPS2KValue = -1000;
  // The pitch is centred on the origin with its length along z, so the home net stands at minus
  // half the length and the away net at plus half.
  const float halfLength = g_pitch.length * 0.5f;
  translation(&v.net[WV_TEAM_HOME].transform, 0.0f, 0.0f, -halfLength);
  translation(&v.net[WV_TEAM_AWAY].transform, 0.0f, 0.0f, halfLength);
  const std::int32_t sky = v.general.nSkyKind;
  // Models 13 and 23 are tested first because their sky kind is 0 and they would otherwise get net
  // 2. Rain has already turned kind 0 into 2, which gives the same net.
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
  v.trophy.nWhichTrophy = roster->sides[0].leagueId;
  v.stadium.nPS2KValue = -165;
  v.pitch.nPS2KValue = -130;
  char key[32];
  std::snprintf(key, sizeof key, "MOWPATTERNS/STAD%d", static_cast<int>(v.stadium.nWhichStadium));
  v.pitch.nMowPattern = CONFIG_getInt(key);
  // The seats of every crowd group; colour 12 is stored as 1.
  std::snprintf(key, sizeof key, "SEATCOLOURS/STAD%d", static_cast<int>(v.stadium.nWhichStadium));
  const std::int32_t seat = CONFIG_getInt(key);
  // Every group gets the same colour, taken from a key that is named by the model number and not
  // by the stadium number.
  for (WvCrowdGroup& g : v.crowdGroup) g.nSeatColour = seat == 12 ? 1 : seat;
  v.pitch.nLevelOfWear = CONFIG_exists("OPTIONS/LEVEL_OF_PITCHWEAR") ? CONFIG_getInt("OPTIONS/LEVEL_OF_PITCHWEAR")
                                                                     : CONFIG_getInt("OPTIONS/PITCHWEAR");
  v.pitch.nCondition = 0;
  v.pitch.nDryWet = v.general.bRaining;
  identity(&v.pitch.detailtransform);
  const char* const banners[WV_BANNERS] = {"_bna", "_bnb", "_bnc", "_fla", "_flb", "_flc", "_lga", "_lgb"};
  for (int t = 0; t < 2; ++t) {
    // A side with a banner of its own shows its team's; the others show two
    // colours of their shirt.
    v.stadium.nBanner[t] = roster->sides[t].teamId;
    v.stadium.nBannerColour[t][0] = v.stadium.nBannerColour[t][1] = 0;
    if (roster->sides[t].noGenericBanner == 0) WV_setupBannerColours(t);
    for (int b = 0; b < WV_BANNERS; ++b) v.stadium.nBannerAssignment[t][b] = textId(banners[b]);
  }
  WV_setupCrowd(CONFIG_getInt("PARTIAL_STADIUM") != 0);
  MATCHEVENT_register(kCrowdCueEvent, 4, WV_onCrowdCue);
  MATCHEVENT_register(kDepthEvent, 24, WV_onDepthOfField);

  v.pitch.cleared = 0;
  // The block holds whole numbers, and the casts drop the fraction: 68.9 would become 68.
  v.pitch.width = static_cast<std::int32_t>(g_pitch.width);
  v.pitch.length = static_cast<std::int32_t>(g_pitch.length);
  v.pitch.penaltyWidth = static_cast<std::int32_t>(g_pitch.penaltyAreaWidth);
  v.pitch.penaltyDepth = static_cast<std::int32_t>(g_pitch.penaltyAreaDepth);
  v.pitch.goalAreaWidth = static_cast<std::int32_t>(g_pitch.goalAreaWidth);
  v.pitch.goalAreaDepth = static_cast<std::int32_t>(g_pitch.goalAreaDepth);
  v.pitch.circleRadius = static_cast<std::int32_t>(g_pitch.centreCircleRadius);
  v.pitch.unitsA = v.pitch.unitsB = 48.0f;
  const std::uint32_t markers[4] = {0xFFA00000u, 0xFF2F3986u, 0xFF00BB00u, 0xFFFFFFFFu};
  std::memcpy(&v.overlay[WV_OVERLAY_MARKER_COLOURS], markers, sizeof markers);
  v.overlay[WV_OVERLAY_RADAR_ON] = 0;
  a.bFiguresVisible = 1;
  // Gives a variation from 0.00 to 1.00 in steps of 0.01. Drawn last, it does not disturb the
  // draws that dressed the figures.
  for (WvFigure& f : v.player) f.fVariation = static_cast<float>(g_rand.next() % 101) * 0.01f;
  SGSM_requestFullUpdate();
}

// Brings the block up to the current frame. The camera comes first because the sky is centred on
// the eye, and trackSlots comes before the figure loop because the loop finds each player through
// nSlot.
void WV_updateFrame() {
  // Read every frame: the keys are found once.
  static ConfigKey kGameMode{"OPTIONS/GAMEMODE"}, kDisablePlayers{"DISABLE_PLAYERS"};
  SceneVars& v = g_sceneVars;
  const SceneServices& s = SCENE_services();
  SceneCamera cam{};
  const bool replay = s.replayPlaying();
  // A replay takes its view from cameraView alone; live play tries liveView first and falls back
  // to it. When none gives a view, the camera of the last frame stays in the block.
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
  // The key is created with 0 when it is missing, then bound to the variable once; the flag keeps
  // later frames from binding it again.
  if (!g_debugBound) {
    if (!CONFIG_exists("USE_DEBUG_CAMERA")) CONFIG_setInt("USE_DEBUG_CAMERA", 0);
    CONFIG_bindInt("USE_DEBUG_CAMERA", &g_useDebugCamera);
    g_debugBound = true;
  }
  if (g_useDebugCamera != 0 && s.debugView) {
    if (!g_lockBound) {
      if (!CONFIG_exists("LOCK_DEBUG_CAMERA")) CONFIG_setInt("LOCK_DEBUG_CAMERA", 0);
      CONFIG_bindInt("LOCK_DEBUG_CAMERA", &g_lockDebugCamera);
      g_lockBound = true;
    }
    WvGeneral& g = v.general;
    // Filled by position, so it depends on the member order of SceneCamera. The debug camera
    // starts from the view just chosen, and its near and far planes are not copied back.
    SceneCamera debug{{g.eye[0], g.eye[1], g.eye[2]}, g.heading, g.pitch, g.roll, g.fov, g.nearPlane, g.farPlane};
    s.debugView(g_lockDebugCamera == 0, &debug);
    std::memcpy(g.eye, debug.eye, sizeof g.eye);
    g.heading = debug.heading;
    g.pitch = debug.pitch;
    g.roll = debug.roll;
    g.fov = debug.fov;
  }
  SceneObjects o{};
  // Without object places the ball keeps its last position and every figure goes off the field
  // below.
  const bool placed = s.objects(&o);
  if (placed) {
    const float r = BALL_getRadius();
    v.ball.position[0] = o.ball[0];
    // The ball is lifted by its radius, so the block's position is one radius above the height the
    // service gives.
    v.ball.position[1] = o.ball[1] + r;
    v.ball.position[2] = o.ball[2];
    // The orientation as a matrix (row vectors), the position its translation.
    const float x = o.ballOrientation[0], y = o.ballOrientation[1], z = o.ballOrientation[2],
                w = o.ballOrientation[3];
    float* m = v.ball.transform.m;
    // Expects a quaternion of length 1; any other length would distort the ball. No rotation (0,
    // 0, 0, 1) gives the identity, and a quarter turn about y (y = w = 0.7071) gives m[2] = -1 and
    // m[8] = 1.
    m[0] = 1 - 2 * (y * y + z * z), m[1] = 2 * (x * y + z * w), m[2] = 2 * (x * z - y * w), m[3] = 0;
    m[4] = 2 * (x * y - z * w), m[5] = 1 - 2 * (x * x + z * z), m[6] = 2 * (y * z + x * w), m[7] = 0;
    m[8] = 2 * (x * z + y * w), m[9] = 2 * (y * z - x * w), m[10] = 1 - 2 * (x * x + y * y), m[11] = 0;
    m[12] = v.ball.position[0], m[13] = v.ball.position[1], m[14] = v.ball.position[2], m[15] = 1;
  }
  for (int k = 0; k < 4; ++k) v.ball.bDrawShadow[k] = k < v.general.nShadowLights ? 1 : 0;
  updateOverlayClock(s);
  WV_updateCrowdAnimation(s.frameDelta ? s.frameDelta() : 0);
  // The sky moves with the eye, so the camera cannot come nearer to it or leave it.
  translation(&v.stadium.skytransform, v.general.eye[0], v.general.eye[1], v.general.eye[2]);
  // In mode 4 the figure counts stay as the block holds them.
  if (CONFIG_getInt(kGameMode) != 4 && placed) {
    v.general.nHomeFigures = o.count[0];
    v.general.nAwayFigures = o.count[1];
  }
  trackSlots();
  const bool watched = CONFIG_getInt(kGameMode) == 4;
  const bool disabled = CONFIG_getInt(kDisablePlayers) == 1;
  const float limit = 2.0f * g_pitch.length;
  for (int i = 0; i < WV_FIGURES; ++i) {
    WvFigure& f = v.player[i];
    const float* at = nullptr;
    std::int32_t on = 0;
    if (i < 2 * kSideFigures) {
      const int side = i / kSideFigures, slot = f.nSlot;
      const PlayerRecord* p = teamPlayer(side, slot);
      // Slots at or past the side's count have no place from the service, so their figures are off
      // the field.
      if (placed && slot >= 0 && slot < o.count[side]) {
        on = 1;
        at = o.side[side][slot];
        // A substitute who came on, or a keeper's shirt changing hands: the
        // figure is dressed again for the player the slot now holds.
        if (!watched && p &&
            (p->playerId != f.nPlayerId ||
             keeperSlot(MATCHROSTER_findSlotOrNull(side, p->playerId)) != (f.bGoalkeeper != 0)))
          WV_setupFigure(&f);
      } else if (placed && p) {
        // The player is in the record but not in play: the figure takes his id without being
        // dressed or placed.
        f.nPlayerId = p->playerId;
        f.nLastPlayerId = -1;
      }
    } else if (i == kReferee) {
      on = v.allplayers.bRefereeVisible ? 1 : 0;
      at = o.referee;
    } else {
      on = v.allplayers.bLinesmenVisible ? 1 : 0;
      at = o.linesmen[i - kReferee - 1];
    }
    // Applied after the per-figure choice, so it overrules the visibility switches of the
    // officials too.
    if (!placed || !g_sceneReady || disabled) on = 0;
    if (at) {
      std::memcpy(f.position, at, sizeof f.position);
      // A height of 2 to the power 31 takes the figure out of view while it still counts as on the
      // field.
      if (!v.allplayers.bFiguresVisible) f.position[1] = 2147483648.0f;
      // The x limit is twice the pitch length either side of the centre; a figure placed beyond it
      // is treated as off the field.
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

namespace {

// The fields of the block this process's drawing owns: render methods fill
// them at scene load and each frame from this process's scene, lights and
// addresses (the shadows' lights, colours and matrices, the pose buffers,
// the pitch lines' switch, the corner and crowd flags' placing, the adboards'
// texture offsets), and a run that draws nothing leaves them as set-up made
// them. A saved block holds zeros there and a loaded one keeps this
// process's values, so a replay file is the same bytes whether or not the
// run that saved it was drawn.
struct DrawnSpan {
  std::size_t at, size;
};
// The list is built on the first call and is the same for saving and restoring, in the same order.
// A new field that the drawing fills must be added here, or saved blocks will differ between drawn
// and undrawn runs.
const std::vector<DrawnSpan>& drawnSpans() {
  static const std::vector<DrawnSpan> spans = [] {
    std::vector<DrawnSpan> out;
    // One span covers two fields, so shadowWords must directly follow nShadowLights in the struct.
    // The spans below that add two sizes need the same of their shadowTransform and bDrawShadow.
    out.push_back({offsetof(SceneVarsFields, general) + offsetof(WvGeneral, nShadowLights),
                   sizeof(WvGeneral::nShadowLights) + sizeof(WvGeneral::shadowWords)});
    out.push_back({offsetof(SceneVarsFields, lighting) + offsetof(WvLighting, shadowColour),
                   sizeof(WvLighting::shadowColour)});
    for (std::size_t i = 0; i < WV_FIGURES; ++i) {
      const std::size_t figure = offsetof(SceneVarsFields, player) + i * sizeof(WvFigure);
      out.push_back({figure + offsetof(WvFigure, pose), sizeof(WvFigure::pose)});
      out.push_back({figure + offsetof(WvFigure, shadowTransform),
                     sizeof(WvFigure::shadowTransform) + sizeof(WvFigure::bDrawShadow)});
    }
    out.push_back({offsetof(SceneVarsFields, ball) + offsetof(WvBall, shadowTransform),
                   sizeof(WvBall::shadowTransform) + sizeof(WvBall::bDrawShadow)});
    out.push_back({offsetof(SceneVarsFields, stadium) + offsetof(WvStadium, bPitchLineEnable),
                   sizeof(WvStadium::bPitchLineEnable)});
    out.push_back({offsetof(SceneVarsFields, cornerFlags), sizeof(SceneVarsFields::cornerFlags)});
    out.push_back({offsetof(SceneVarsFields, smallFlags), sizeof(SceneVarsFields::smallFlags)});
    out.push_back({offsetof(SceneVarsFields, rmadUVOffset), sizeof(SceneVarsFields::rmadUVOffset)});
    return out;
  }();
  return spans;
}

}  // namespace

// Writes kSceneVarsBytes bytes, so the buffer must hold at least that many. The rates and team
// numbers are put into the block first so that they are saved with it.
void WV_saveSnapshot(std::uint8_t* out) {
  if (!out) return;
  SCENE_services().getRates(g_sceneVars.inputRates);
  g_sceneVars.homeTeam = CONFIG_getInt("HOME_TEAM");
  g_sceneVars.awayTeam = CONFIG_getInt("AWAY_TEAM");
  std::memcpy(out, &g_sceneVars, kSceneVarsBytes);
  // Zeroes the spans in the copy only; the live block goes on being drawn with its own values.
  for (const DrawnSpan& d : drawnSpans()) std::memset(out + d.at, 0, d.size);
}

// Replaces the block but carries the drawing's fields across: they are set aside, the whole block
// is overwritten, and they are put back in the same order. The input must hold kSceneVarsBytes
// bytes; null changes nothing and gives 0.
std::int32_t WV_restoreSnapshot(const std::uint8_t* in) {
  if (!in) return 0;
  auto* block = reinterpret_cast<std::uint8_t*>(&g_sceneVars);
  std::vector<std::uint8_t> own;
  for (const DrawnSpan& d : drawnSpans()) own.insert(own.end(), block + d.at, block + d.at + d.size);
  std::memcpy(block, in, kSceneVarsBytes);
  std::size_t from = 0;
  for (const DrawnSpan& d : drawnSpans()) {
    std::memcpy(block + d.at, own.data() + from, d.size);
    from += d.size;
  }
  // The saved teams go back into the configuration, the reverse of what WV_saveSnapshot read.
  CONFIG_setInt("HOME_TEAM", g_sceneVars.homeTeam);
  CONFIG_setInt("AWAY_TEAM", g_sceneVars.awayTeam);
  return 1;
}

void SCENE_loadReplayState(const std::uint8_t* block) { WV_restoreSnapshot(block); }

// Decides once a match whether the kits turn wet, on the first flow event of kind 1.
void WV_onFlowEvent(int, const void* payload) {
  if (!payload) return;
  std::int32_t kind;
  std::memcpy(&kind, payload, sizeof kind);
  if (kind != 1 || g_wetKitState != 0) return;
  // Set before the conditions are tested, so a match that fails them does not try again on a later
  // event.
  g_wetKitState = 1;
  const MatchRoster* roster = MATCHROSTER_getTable();
  if (!g_sceneVars.general.bRaining || !roster->sides[0].wetKit || !roster->sides[1].wetKit) return;
  // Marks every kit record, the officials' included, and needs rain and a wet kit on both sides;
  // one side without it keeps everybody dry.
  for (WvKit& k : g_sceneVars.kit) k.nDryWet = 1;
  g_wetKitState = 2;
}

// Reads 24 bytes of the payload: the name at 0, the target at 16 and the value at 20.
void WV_onDepthOfField(int, const void* payload) {
  if (!payload) return;
  const auto* b = static_cast<const std::uint8_t*>(payload);
  // The 13 bytes are the 12 letters and the closing zero, so a longer name that begins the same
  // way does not match.
  if (std::memcmp(b, "depthoffield", 13) != 0) return;
  std::int32_t target, value;
  std::memcpy(&target, b + 16, sizeof target);
  std::memcpy(&value, b + 20, sizeof value);
  // The value is fixed point with 16 fraction bits: 32768 gives 0.5 and 65536 gives 1.0.
  const float f = static_cast<float>(value) / 65536.0f;
  // Target -3 sets the stadium's value and a figure index sets that figure's; other targets are
  // ignored.
  if (target == -3) g_sceneVars.stadium.fDepthOfField = f;
  else if (target >= 0 && target < WV_FIGURES) g_sceneVars.player[target].fDepthOfField = f;
}

std::int32_t WV_wetKitState() { return g_wetKitState; }

// Reading lowers the flag, so WV_updateFrame will not ask for a full update for those changes; the
// caller takes that over.
bool WV_takeSceneChanged() {
  const bool was = g_sceneChanged;
  g_sceneChanged = false;
  return was;
}

WvFigure* WV_figure(int index) {
  return index >= 0 && index < WV_FIGURES ? &g_sceneVars.player[index] : nullptr;
}

// Answers for the 22 players; the officials and any index outside the block give -1.
std::int32_t SCENE_playerIdAt(int index) {
  if (index < 0 || index >= 2 * kSideFigures) return -1;
  return g_sceneVars.player[index].nPlayerId;
}

// Unlike WV_resolveStadiumModel it consults no table and writes no key. Without a positive
// STADIUM_MODEL it returns the stadium number itself, not a model number.
std::int32_t SCENESETUP_getStadiumModel() {
  // The collision file keeps the number the keys give, so that the boards a
  // match plays against stay those of its settings.
  const std::int32_t model = CONFIG_getInt("STADIUM_MODEL");
  return model > 0 ? model : CONFIG_getInt("STADIUM");
}

// The table is static, so the returned pointer stays valid for the whole run and the caller must
// not free it.
const MatchSceneServices* SCENE_matchServices() {
  static const MatchSceneServices kServices = {SCENE_playerIdAt, SCENESETUP_getStadiumModel};
  return &kServices;
}
