/*
 * Plays scripted cut scenes with the match's own players, officials, ball and camera, one step of
 * a state machine each tick. NIS_play enters state 1, which builds the play list; state 2 lists
 * and reads the shot archives, state 3 waits for NIS_continue, state 4 plays the items and state 5
 * winds down to 0 or back to 1. The states share one engine object, whose stream buffer holds one
 * archive, or two in halves. Match values are saved on entering state 4 and come back through
 * NIS_restoreActors, which the state machine does not call itself.
 */
#include "present/cutscene_engine.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <strings.h>

#include "anim/actor.h"
#include "anim/seq_bank.h"
#include "anim/seq_poseengine.h"
#include "anim/seq_setup.h"
#include "match/ball.h"
#include "match/match.h"
#include "match/matchevent.h"
#include "match/officials.h"
#include "match/pitch.h"
#include "match/records.h"
#include "match/roster.h"
#include "match/rulesblock.h"
#include "match/stats.h"
#include "platform/big.h"
#include "platform/calllog.h"
#include "platform/config.h"
#include "platform/mathutil.h"
#include "platform/memory.h"
#include "platform/print.h"
#include "present/camera_core.h"
#include "present/crowd_excite.h"
#include "present/crowd_rating.h"
#include "present/director.h"
#include "present/director_state.h"
#include "actions/tackle.h"
#include "match/controller.h"
#include "present/cutscene_engine.h"
#include "present/director.h"
#include "present/replay_highlights.h"
#include "present/replay_interp.h"
#include "present/replay_recorder.h"
#include "present/replay_script.h"
#include "scene/core/sgr.h"
#include "scene/modules/lighting.h"
#include "scene/modules/rmplayer.h"
#include "scene/setup/wv_setup.h"
#include "teamai/setplay_delivery.h"
#include "teamai/setplay_taker.h"
#include "present/camera_closeup.h"
#include "present/camera_core.h"
#include "present/cutscene_engine.h"
#include "present/replay_highlights.h"
#include "present/replay_interp.h"
#include "present/replay_recorder.h"
#include "present/replay_script.h"
#include "scene/effects/particles.h"
#include "scene/effects/transitions.h"
#include "match/controller.h"
#include "teamai/formation.h"

using Animation::ScriptEngine;

namespace {

constexpr float kPlacedOutOfSight = 14000.0f;
// Distance kept from the pitch edge when a scene is placed at a foul; the last clamp in placeScene
// uses no margin.
constexpr float kClampMargin = 320.0f;
// Headings here are in turns, so this converts them to radians: 0.5 is a half turn.
constexpr float kTwoPi = 6.28318530717958647692f;

// Created by the first Instance call and destroyed by NIS_shutdown. Functions that must not create
// it test this pointer instead of calling E().
ScriptEngine* g_engine = nullptr;
// Borrowed from the caller of NIS_setShotArchive; readArchive copies each shot out of it, so it
// must stay valid as long as shots may be read.
const std::uint8_t* g_shotArchive = nullptr;
std::size_t g_shotArchiveSize = 0;

ScriptEngine& E() { return *ScriptEngine::Instance(); }

std::int32_t now() { return g_clock.frameCounter; }

// Gives 0 to n - 1. Zero is caught first because the remainder would divide by zero, and in that
// case no random number is drawn.
std::uint32_t rnd(std::uint32_t n) { return n == 0 ? 0 : MATH_simRandom() % n; }

const char* shotName(const Pres::ScriptItem& item) {
  const char* s = Pres::ScriptLibrary::string(item.a);
  return s ? s : "";
}

// --- The match's people -------------------------------------------------------------

PlayerRecord* onPitch(int side, int slot) {
  // Checks the slot against the array size and then the team's current count. The entry itself may
  // still be null, so callers test the result.
  if (side < 0 || side > 1 || slot < 0 || slot >= TEAM_PLAYERS) return nullptr;
  const TeamRecord& t = g_teams[side];
  if (slot >= t.playerCount) return nullptr;
  return t.players[slot];
}

PlayerRecord* manOfTheMatch() {
  int side = -1, slot = -1;
  if (!RATING_getManOfTheMatch(&side, &slot)) return nullptr;
  return onPitch(side, slot);
}

int sideOf(const PlayerRecord* p) { return p && p->team ? p->team->side : -1; }
int slotOf(const PlayerRecord* p) {
  if (!p || !p->team) return -1;
  for (int i = 0; i < TEAM_PLAYERS; ++i)
    if (p->team->players[i] == p) return i;
  return -1;
}

bool side0Trails() { return g_statistics.scores[0] < g_statistics.scores[1]; }

// Gives the first record in g_players order that has both a team and a controller.
PlayerRecord* lastHuman() {
  for (PlayerRecord& p : g_players)
    if (p.team && p.controller) return &p;
  return nullptr;
}

// A phase side other than 0 or 1 falls back to team 0. The index must be 0 or 1, as it is not
// checked, and the result stays null when no pair is found.
PlayerRecord* kickoffPair(int which) {
  const int team = g_matchState.phaseSide >= 0 && g_matchState.phaseSide <= 1 ? g_matchState.phaseSide : 0;
  PlayerRecord* pair[2] = {nullptr, nullptr};
  FORMATION_findKickoffPair(&g_teams[team], &pair[0], &pair[1]);
  return pair[which];
}

// The player a binding kind names; null when it is missing.
PlayerRecord* boundPlayer(int kind) {
  // Kinds 7 and 10 fall back to the two kick-off players when there is no restart taker or no
  // controlled player. The others simply give null.
  switch (kind) {
    case 1: return g_matchState.scorer;
    case 4: return g_foulRecord.offender;
    case 5: return g_foulRecord.victim;
    case 7: return g_matchState.restartTaker ? g_matchState.restartTaker : kickoffPair(0);
    case 10: {
      PlayerRecord* p = lastHuman();
      return p ? p : kickoffPair(1);
    }
    case 11: return manOfTheMatch();
    default: return nullptr;
  }
}

// Must list the same kinds as boundPlayer. Kinds 2, 3, 6, 8 and 9 are left out because bindEntries
// resolves them by slot or figure number.
bool playerBinding(int kind) { return kind == 1 || kind == 4 || kind == 5 || kind == 7 || kind == 10 || kind == 11; }

// The focus player of a script kind.
PlayerRecord* focusPlayer(int kind) {
  // A null focus reaches the script context as side -1 and star 0, so conditions on a focus player
  // see that there is none.
  switch (kind) {
    case 5: return g_matchState.scorer;
    case 6:
    case 10: return g_foulRecord.offender;
    case 9:
    case 12:
    case 14: return g_matchState.restartTaker;
    case 13: return nullptr;  // the foul record keeps two players
    default: return manOfTheMatch();
  }
}

// The number is the place in the star table counted from 1, and 0 means no star. Empty table
// entries are skipped so that a player with id 0 does not match one.
std::int32_t starNumber(const PlayerRecord* p) {
  if (!p) return 0;
  const std::int32_t* stars = CHOREO_starPlayers();
  for (int i = 0; i < CHOREO_STAR_PLAYERS; ++i)
    if (stars[i] != 0 && stars[i] == p->playerId) return i + 1;
  return 0;
}

// Figure numbers run through the players first, side times TEAM_PLAYERS plus slot, then 22 for the
// referee and 23 and 24 for the linesmen. Any of them may have no actor.
Animation::KOVAActor* figureActor(int figure) {
  if (figure >= 0 && figure < MATCH_PLAYERS) return g_players[figure].actor;
  if (figure == 22) return g_rules.referee;
  if (figure == 23 || figure == 24) return LINESMAN_actor(figure - 23);
  return nullptr;
}

// The global bank's standing clip (never a shot's clip, whose bank goes).
void playStand(Animation::KOVAActor* a, float blend) {
  // Does nothing when the global bank or its clip is missing, so the actor then keeps whatever it
  // was playing.
  Animation::SequenceBank* bank = Animation::GlobalSequenceBank();
  Animation::SequenceBankEntry* e = bank ? bank->FindByName("M_STAND") : nullptr;
  if (!e || e->GetType() != Animation::kEntrySequence) return;
  a->PlayClip(static_cast<const Animation::Sequence*>(e), a->GetFacing(), 1.0f, 0.0f, blend, false, nullptr, 0, 0);
}

// --- Scene -----------------------------------------------------------------------------

void clearCards(int figure) {
  WvFigure* f = WV_figure(figure);
  if (!f) return;
  f->bRedCardLeft = f->bRedCardRight = f->bYellowCardLeft = f->bYellowCardRight = 0;
}

// Puts the scene into its neutral cut-scene state. It runs when the match is bound, again for each
// shot whose archive opens, and before the saved values are put back.
void prepareScene() {
  ScriptEngine& e = E();
  RMPLAYER_setHeightScaling(0);
  // The card must be cleared before flagSlot is reset, since flagSlot is the sole record of which
  // figure shows it.
  clearCards(e.flagSlot);
  e.flagSlot = -1;
  e.flagTicks = 0;
  // Sends the eight odd codes from 37 to 51 as event 164, the event raiseCue uses. These are the
  // codes cueCode gives for arguments 3, 5 and so on up to 17.
  for (std::int32_t code = 37; code <= 51; code += 2) {
    std::int32_t words[4] = {code, 0, 0, 0};
    MATCHEVENT_broadcast(164, words, static_cast<int>(sizeof words));
  }
  CONFIG_setInt("DISABLE_HEAD_TRACKING", 1);
  LIGHTING_clearFixedBlock();
  SGR_setScreenEffectParam(0, 0.0f);
  for (int f = 0; f < NIS_ACTORS; ++f) RMPLAYER_setKitTexture(0, f);
  RMPARTICLES_enablePass1Layers(0);
  RMPARTICLES_enablePass2(1);
  CHOREO_setKValue(-130);
}

// Declared early because finish calls it and it calls finish.
void setState(std::int32_t s);

// --- Placement ------------------------------------------------------------------------

void clampOrigin(float* x, float* z, float margin) {
  // With a half width of 3000 and a margin of 320, x is held between -2680 and 2680. The margin
  // must be smaller than both half sizes.
  const float w = g_pitch.halfWidth - margin, l = g_pitch.halfLength - margin;
  if (*x > w) *x = w;
  if (*x < -w) *x = -w;
  if (*z > l) *z = l;
  if (*z < -l) *z = -l;
}

// Toggles the mirror rather than setting it, so the caller's choice is kept and turned over.
// Mirror and half turn together leave x alone and negate z. A null spot keeps the origin already
// set, and a given spot sets x and z but not height.
void placeByDirection(ScriptEngine& e, const PlayerRecord* p, const float spot[3]) {
  if (p && p->team && p->team->direction == 1) {
    e.mirror = !e.mirror;
    e.headingOffset = 0.5f;
  }
  if (spot) {
    e.origin[0] = spot[0];
    e.origin[2] = spot[2];
    clampOrigin(&e.origin[0], &e.origin[2], kClampMargin);
  }
}

// Chooses the mirror, turn and origin that transformPlacement applies to the shots. The three are
// reset first, as some cases only toggle or add to them and kinds 4 and 7 keep the defaults at the
// pitch centre.
void placeScene(ScriptEngine& e, std::int32_t kind) {
  e.mirror = false;
  e.headingOffset = 0.0f;
  e.origin[0] = e.origin[1] = e.origin[2] = 0.0f;
  switch (kind) {
    case 4:
    case 7:
      break;
    case 5: {
      const PlayerRecord* s = g_matchState.scorer;
      const float* p = s ? PLAYER_getPosition(s) : nullptr;
      if (p) {
        // Carries the scene into the scorer's quarter of the pitch while the origin stays at the
        // centre. At x 500, z -3000 the mirror ends true with a half turn, so a shot point (x, z)
        // becomes (x, -z). At x -500, z -3000 the mirror ends false, giving (-x, -z).
        e.mirror = p[0] < 0.0f;
        if (p[2] < 0.0f) {
          e.mirror = !e.mirror;
          e.headingOffset = 0.5f;
        }
      }
      break;
    }
    case 6:
    case 10: {
      const PlayerRecord* f = g_foulRecord.offender;
      const float* p = f ? PLAYER_getPosition(f) : nullptr;
      if (p) {
        e.origin[0] = p[0];
        e.origin[2] = p[2];
        clampOrigin(&e.origin[0], &e.origin[2], kClampMargin);
        if (e.origin[0] > 0.0f) e.headingOffset = 0.5f;
        placeByDirection(e, f, nullptr);
      }
      break;
    }
    case 12:
    // Both kinds are placed at the foul spot, but kind 13 passes no player and so is neither
    // mirrored nor turned.
    case 13:
      placeByDirection(e, kind == 12 ? g_matchState.restartTaker : nullptr, g_foulRecord.spot);
      break;
    case 14:
      // The one case that takes a height for the origin as well as x and z.
      e.mirror = g_ball.restartSpot[0] < 0.0f;
      e.origin[0] = g_ball.restartSpot[0];
      e.origin[1] = g_ball.restartSpot[1];
      e.origin[2] = g_ball.restartSpot[2];
      break;
    default:
      // Reached by kinds 3, 8, 9 and 11, which are turned by the half of the pitch the ball is in.
      // Kinds outside 3 to 14 stay unmirrored at the centre.
      if (kind >= 3 && kind <= 14) {
        if (g_ball.position[2] < 0.0f)
          e.headingOffset = 0.5f;
        else
          e.mirror = true;
      }
      break;
  }
  clampOrigin(&e.origin[0], &e.origin[2], 0.0f);
}

// Brings a heading into the range from -0.5 up to but not including 0.5. For 0.75 the remainder of
// 1.25 is 0.25, giving -0.25; for -0.75 it is -0.25, raised to 0.75 because fmod keeps the sign,
// giving 0.25.
float wrapTurn(float h) {
  h = std::fmod(h + 0.5f, 1.0f);
  if (h < 0.0f) h += 1.0f;
  return h - 0.5f;
}

void transformPlacement(const ScriptEngine& e, float p[3], float* heading) {
  // An absolute shot already holds pitch coordinates, so origin, mirror and turn are not applied.
  // It is just reflected in z when the scene lies in the negative half: a heading of 0.1 becomes
  // 0.4.
  if (e.absolute) {
    if (e.origin[2] < 0.0f) {
      *heading = wrapTurn(0.5f - *heading);
      p[2] = -p[2];
    }
    return;
  }
  // The origin is added last so that mirror and turn act about the shot's own zero point. With
  // mirror, a half turn and origin (1000, 0, -500), the point (100, 0, 200) becomes (-100, 0,
  // 200), then (100, 0, -200), then (1100, 0, -700).
  if (e.mirror) {
    *heading = -*heading;
    p[0] = -p[0];
  }
  if (e.headingOffset != 0.0f) {
    *heading = wrapTurn(*heading + e.headingOffset);
    const float a = e.headingOffset * kTwoPi;
    const float c = std::cos(a), s = std::sin(a);
    const float x = p[0] * c + p[2] * s;
    const float z = -p[0] * s + p[2] * c;
    p[0] = x;
    p[2] = z;
  }
  for (int k = 0; k < 3; ++k) p[k] += e.origin[k];
}

// --- Slots and streaming ---------------------------------------------------------------

std::uint8_t* halfAddress(ScriptEngine& e, int half) {
  // A single shot that uses the whole buffer sits in half 0 and so starts at the same address as
  // the first half.
  return e.streamBuffer + (half == 1 ? NIS_HALF_BYTES : 0u);
}

// Can be called again on a released slot, as the bank and the registration are each undone once.
// The half and byte count must not change while the archive is registered, since the same range is
// used to unregister it. Actors must have left the bank's clips before; endShot sees to that.
void releaseSlot(ScriptEngine& e, NisArchiveSlot& s) {
  if (s.bank) {
    if (e.currentBank == s.bank) e.currentBank = nullptr;
    Animation::SequenceBank::Release(s.bank);
    s.bank = nullptr;
    ++e.banksFreed;
  }
  // The archive's body animations go with it (names it overrode come back).
  if (s.registered) {
    if (Animation::MOPoseEngine* pose = Animation::PoseEngine()) pose->UnregisterArchive(halfAddress(e, s.half), s.bytes);
    s.registered = false;
  }
  s.loaded = s.loading = false;
  s.releaseTicks = 0;
}

// A half still holds the archive of another slot that is not yet released
// (its bank or its registered body animations live there).
bool halfHeld(const ScriptEngine& e, const NisArchiveSlot& reader, int half) {
  // A slot holds its half from the read until it is shown, through the loaded and pending pair,
  // and from opening until release, through its bank or registration.
  for (int i = 0; i < e.slotCount; ++i) {
    const NisArchiveSlot& s = e.slots[i];
    if (&s != &reader && s.half == half && (s.registered || s.bank || (s.loaded && s.pending))) return true;
  }
  return false;
}

// Instance writes this word in the four bytes after the buffer, so a write running past the end
// changes it.
bool guardIntact(const ScriptEngine& e) {
  std::uint32_t w;
  std::memcpy(&w, e.streamBuffer + NIS_STREAM_BYTES, 4);
  return w == NIS_GUARD_WORD;
}

// Reads a slot's archive into its half. The read is complete in the tick it
// starts, as an online peer's must be, so the arrival never shifts the match.
void readArchive(ScriptEngine& e, NisArchiveSlot& s) {
  // A failure is marked in the slot, but NIS_streamArchive still turns it from loading to loaded.
  // Whoever needs the contents must therefore test failed as well.
  char name[80];
  std::snprintf(name, sizeof name, "%s.viv", shotName(s.item));
  std::uint32_t offset = 0, size = 0;
  if (!g_shotArchive || !BIG_findEntry(g_shotArchive, g_shotArchiveSize, name, 0, &offset, &size)) {
    PRINT_alert("Script: no shot archive \"%s\"\n", name);
    s.failed = true;
    return;
  }
  // The limit is the whole buffer for a single shot and one half for two or more, as
  // NIS_buildArchiveList decided.
  if (size > e.halfSize) {
    PRINT_alert("Script: shot archive \"%s\" of %u bytes is larger than its %u-byte half\n", name, size, e.halfSize);
    s.failed = true;
    return;
  }
  std::memcpy(halfAddress(e, s.half), g_shotArchive + offset, size);
  s.bytes = size;
  if (!guardIntact(e)) PRINT_error("Script: the stream buffer's guard word was overwritten");
}

}  // namespace

// --- Streaming ----------------------------------------------------------------------------

void NIS_streamArchive(bool force) {
  ScriptEngine& e = E();
  // Countdowns run before the search for the next read, so a half freed here can be filled in the
  // same call. A count of zero means no release is due, and each call counts as one step,
  // including those made in a loop by startShot.
  for (int i = 0; i < e.slotCount; ++i) {
    NisArchiveSlot& s = e.slots[i];
    if (s.releaseTicks > 0 && --s.releaseTicks == 0) releaseSlot(e, s);
  }
  // Finds the first unread slot in play order and counts the archives read but not yet shown. A
  // read starts while at most one of those is waiting, so no more than two are kept ahead.
  int loading = 0, loadedPending = 0, lastHalf = -1;
  NisArchiveSlot* next = nullptr;
  for (int i = 0; i < e.slotCount; ++i) {
    NisArchiveSlot& s = e.slots[i];
    if (s.loading) ++loading;
    if (s.loaded && s.pending) {
      ++loadedPending;
      lastHalf = s.half;
    }
    if (!next && s.pending && !s.loaded && !s.loading) next = &s;
  }
  if (loading == 0 && loadedPending <= 1 && next) {
    // Takes the half opposite the archive that waits to be shown. With slot 0 waiting in half 0,
    // slot 1 goes to half 1; once slot 0 plays, slot 1 is the waiting one and slot 2 wants half 0,
    // which halfHeld refuses until slot 0 is released.
    const int half = e.halfSize == NIS_STREAM_BYTES ? 0 : (lastHalf == 0 ? 1 : 0);
    // A half whose archive still plays (or waits for its release) is not
    // overwritten: the read waits for the release.
    if (!halfHeld(e, *next, half)) {
      next->half = half;
      next->loading = true;
      next->failed = false;
      readArchive(e, *next);
    }
  }
  for (int i = 0; i < e.slotCount; ++i) {
    NisArchiveSlot& s = e.slots[i];
    if (!s.loading) continue;
    (void)force;
    s.loading = false;
    s.loaded = true;
  }
}

// Gives each shot of the play list a slot, in order, up to NIS_SLOTS. Old slots are released
// before being overwritten, as their bank pointers and registrations would otherwise be lost.
// Items of other types need no archive.
void NIS_buildArchiveList() {
  ScriptEngine& e = E();
  if (e.currentSlot >= 0) releaseSlot(e, e.slots[e.currentSlot]);
  for (int i = 0; i < e.slotCount; ++i) releaseSlot(e, e.slots[i]);
  e.currentSlot = -1;
  e.slotCount = 0;
  for (int i = 0; i < e.playCount && e.slotCount < NIS_SLOTS; ++i) {
    if (e.playList[i].type != 1) continue;
    NisArchiveSlot& s = e.slots[e.slotCount++];
    s = NisArchiveSlot{};
    s.item = e.playList[i];
    s.pending = true;
  }
  // Must follow the loop, since the size depends on how many shots were found, and come before the
  // first read, which is checked against it.
  e.halfSize = e.slotCount >= 2 ? NIS_HALF_BYTES : NIS_STREAM_BYTES;
  NIS_streamArchive(false);
}

namespace {

// --- Building the play list ------------------------------------------------------------

bool buildPlayList(ScriptEngine& e) {
  // Returns false while an earlier archive still waits for its release; NIS_update then stays in
  // state 1 and tries again next tick. A missing script or a failed expansion returns true with an
  // empty list, which passes through the later states without playing anything.
  if (e.currentSlot >= 0) {
    NisArchiveSlot& s = e.slots[e.currentSlot];
    // A countdown already running is not started again, which would put off the release.
    if (s.releaseTicks == 0 && (s.bank || s.loaded)) s.releaseTicks = NIS_RELEASE_TICKS;
    e.currentSlot = -1;
  }
  for (int i = 0; i < e.slotCount; ++i)
    if (e.slots[i].releaseTicks > 0) return false;
  e.playCount = 0;
  e.playIndex = 0;
  e.currentItem = -1;
  if (!e.script) return true;
  // Gathers the match facts that the script tree is evaluated against. They are read once here, so
  // later changes in the match do not alter this play list.
  Pres::ScriptContext c;
  c.kind = e.script->kind;
  c.key = e.script->key;
  c.night = CONFIG_getInt("LIGHTING") == 2;
  c.stadium = CONFIG_getInt("STADIUM");
  const PlayerRecord* focus = focusPlayer(c.kind);
  c.hasFocus = focus != nullptr;
  c.focusSide = sideOf(focus);
  c.focusStar = starNumber(focus);
  c.manOfMatchOnPitch = manOfTheMatch() != nullptr;
  c.side0Trails = side0Trails();
  c.winningSide = EXCITE_getWinningSide();
  e.tree = e.script->expand();
  if (!e.tree) {
    MATCHEVENT_broadcast(134);
    return true;
  }
  e.tree->evaluate(c);
  e.playCount = e.tree->playCount;
  for (int i = 0; i < e.playCount; ++i) e.playList[i] = e.tree->playList[i];
  return true;
}

// --- Binding the match ------------------------------------------------------------------

void saveMatch(ScriptEngine& e) {
  // Saves once per run of cut scenes. When a script continues into state 4 again, a second save
  // would record the cut scene's own positions and settings as the match's. NIS_restoreActors
  // clears the flag.
  if (e.saved) return;
  for (int i = 0; i < MATCH_PLAYERS; ++i) {
    PlayerRecord& p = g_players[i];
    e.savedValues.playerBytes[i][0] = p.calledRunByte;
    e.savedValues.playerBytes[i][1] = p.actor && p.actor->lookEnabled ? 1 : 0;
    p.calledRunByte = 0;
    if (p.actor) p.actor->lookEnabled = false;
  }
  e.savedValues.heightScaling = RMPLAYER_getHeightScaling();
  e.savedValues.kValue = CHOREO_getKValue();
  for (int k = 0; k < 3; ++k) e.savedValues.ball[k] = g_ball.position[k];
  e.savedValues.pass1 = RMPARTICLES_pass1Layers();
  e.savedValues.pass2 = RMPARTICLES_pass2();
  for (int l = 0; l < 2; ++l) {
    WvFigure* f = WV_figure(23 + l);
    e.savedValues.linesmanFlags[l][0] = f->bFlagLeft;
    e.savedValues.linesmanFlags[l][1] = f->bFlagRight;
    f->bFlagLeft = f->bFlagRight = 0;
  }
  for (int i = 0; i < NIS_ACTORS; ++i) {
    Animation::KOVAActor* a = figureActor(i);
    if (!a) continue;
    const float* p = a->BodyPosition();
    for (int k = 0; k < 3; ++k) e.savedValues.actorPosition[i][k] = p[k];
    e.savedValues.actorHeading[i] = a->GetFacing();
  }
  RMPLAYER_setHeightScaling(0);
  e.saved = true;
}

void bindMatch(ScriptEngine& e) {
  // Saving must come before prepareScene, which overwrites the height scaling, the K value and the
  // particle passes.
  saveMatch(e);
  prepareScene();
  for (int i = 0; i < NIS_ACTORS; ++i) e.actors[i] = figureActor(i);
  // Names are forgotten here and not between shots, so an actor named in one shot is the same
  // player in the later shots of this run.
  for (auto& n : e.playerNames) n[0] = 0;
  CAM_setSituation(28, 0);
  // Placement is worked out once per run, so the shots of a script share one origin, mirror and
  // turn even if the ball or players move.
  placeScene(e, e.script ? e.script->kind : 0);
}

// --- Starting a shot -------------------------------------------------------------------

void applySettings(ScriptEngine& e, const char* member, const char* text, std::size_t size) {
  // The setting's kind is the part between the first dot and the next: a member named a.dof.set
  // gives dof. A member without a dot, an unknown kind or a list with too few numbers changes
  // nothing.
  const char* dot = std::strchr(member, '.');
  if (!dot) return;
  char word[16] = {};
  std::size_t n = 0;
  for (const char* c = dot + 1; *c && *c != '.' && n + 1 < sizeof word; ++c) word[n++] = *c;
  float v[64];
  const int count = NIS_parseSettings(text, size, v, 64);
  const bool night = CONFIG_getInt("LIGHTING") == 2;
  if (std::strcmp(word, "dof") == 0 && count >= 4) {
    // The fifth value is optional, and a list of four gets 0.7 for it.
    const float fifth = count >= 5 ? v[4] : 0.7f;
    // Values go to parameters 0, 2, 3, 4 and 5; parameter 1 is left as it was.
    const std::int32_t slots[5] = {0, 2, 3, 4, 5};
    const float values[5] = {v[0], v[1], v[2], v[3], fifth};
    for (int i = 0; i < 5; ++i) SGR_setScreenEffectParam(slots[i], values[i]);
  } else if (std::strcmp(word, "kvalue") == 0 && count >= 1) {
    CHOREO_setKValue(static_cast<std::int32_t>(v[0]));
  } else if (std::strcmp(word, "lorder") == 0 && count >= 2) {
    RMPARTICLES_enablePass1Layers(v[0] > 0.5f ? 1 : 0);
    RMPARTICLES_enablePass2(v[1] > 0.5f ? 1 : 0);
  } else if (std::strcmp(word, night ? "nlights" : "dlights") == 0 && count >= 40) {
    LIGHTING_setFixedBlock(v);
  }
  (void)e;
}

bool endsWith(const char* s, const char* suffix) {
  // Ignores case. The length test keeps the comparison from starting before the string when the
  // suffix is longer.
  const std::size_t a = std::strlen(s), b = std::strlen(suffix);
  return a >= b && strcasecmp(s + a - b, suffix) == 0;
}

// Opens the shot's archive: its bank and its settings. False when the
// archive or its bank is refused.
bool openArchive(ScriptEngine& e, NisArchiveSlot& s) {
  const std::uint8_t* a = halfAddress(e, s.half);
  const std::uint32_t count = BIG_entryCount(a, s.bytes);
  if (BIG_headerLength(a, s.bytes) == 0) {
    PRINT_alert("Script: shot archive \"%s.viv\" is not an archive\n", shotName(s.item));
    return false;
  }
  // The shot's body animations first: its bank's segments name them.
  Animation::MOPoseEngine* pose = Animation::PoseEngine();
  if (pose && !s.registered) {
    if (!pose->RegisterArchive(a, s.bytes)) {
      PRINT_alert("Script: the body animations of \"%s.viv\" refused: %s\n", shotName(s.item),
                  Animation::MOPoseEngine::LastError());
      return false;
    }
    s.registered = true;
  }
  // Walks the members by index, up to 256. The first .bnk member becomes the bank and later ones
  // are passed over, while each .set member is applied in archive order. Without a bank the result
  // is false.
  for (std::uint32_t i = 0; i < count && i < 256; ++i) {
    std::uint32_t offset = 0, size = 0;
    const char* member = BIG_findEntry(a, s.bytes, nullptr, static_cast<int>(i), &offset, &size);
    if (!member) break;
    if (endsWith(member, ".bnk") && !s.bank) {
      s.bank = Animation::SequenceBank::Create(a + offset, size, Animation::PlaybackInterface(),
                                               "Animation::Script SequenceBank");
      if (!s.bank) {
        PRINT_alert("Script: bank \"%s\" of \"%s.viv\" refused: %s\n", member, shotName(s.item),
                    Animation::SequenceBank::LastError());
        return false;
      }
      ++e.banksCreated;
    } else if (endsWith(member, ".set")) {
      applySettings(e, member, reinterpret_cast<const char*>(a + offset), size);
    }
  }
  return s.bank != nullptr;
}

// The side that rule 3 means and rule 4 opposes, taken from the player the script is about. When
// he is missing or has no team it is the trailing side, and side 0 when the scores are level.
std::int32_t scriptSide(std::int32_t kind) {
  auto side = [](const PlayerRecord* p, std::int32_t fallback) {
    const int s = sideOf(p);
    return s >= 0 ? s : fallback;
  };
  const std::int32_t trailing = side0Trails() ? 1 : 0;
  switch (kind) {
    case 3:
    case 9:
    case 14: return side(g_matchState.restartTaker, trailing);
    case 5: return side(g_matchState.scorer, trailing);
    case 6:
    case 10:
    case 13: return side(g_foulRecord.offender, trailing);
    case 11:
    case 12:
      return g_matchState.restartTaker ? side(g_matchState.restartTaker, trailing)
                                       : side(g_foulRecord.victim, trailing);
    default: return trailing;
  }
}

// Finds a free slot of side *side from a random slot in [first, last],
// probing forward and wrapping; with switchSide the 15th probe moves to the
// other side. -1 when every probed slot is taken.
int probeSlot(bool used[2][TEAM_PLAYERS], int* side, int first, int last, int limit, bool switchSide) {
  // An empty range, such as slots 1 to 0 for a team of one, gives -1 at once. With slots 1 to 10
  // and a start at 8 the order is 8, 9, 10, 1, 2 and so on; probe 15 then looks at slot 3 of the
  // other side.
  const int span = last - first + 1;
  if (span <= 0) return -1;
  int slot = first + static_cast<int>(rnd(static_cast<std::uint32_t>(span)));
  for (int probe = 0; probe < limit; ++probe) {
    if (switchSide && probe == 15) *side = 1 - *side;
    if (!used[*side][slot]) return slot;
    slot = slot >= last ? first : slot + 1;
  }
  return -1;
}

// Turns each clip's binding rule into a figure number, in passes whose order matters. Sides come
// first, then names kept from earlier shots, then the bindings to particular people, and random
// players last, so that a random pick does not take a slot one of the others needs.
void bindEntries(ScriptEngine& e) {
  const std::int32_t kind = e.script ? e.script->kind : 0;
  std::int32_t es = scriptSide(kind);
  // Entries bound to a player put the script's side where that player stands:
  // rule 3 takes his side, rule 4 the other one (so the entry lands on his).
  for (int i = 0; i < e.entryCount; ++i) {
    const NisShotEntry& n = e.entries[i];
    const PlayerRecord* p = playerBinding(n.bindKind) ? boundPlayer(n.bindKind) : nullptr;
    if (!p || sideOf(p) < 0) continue;
    // When several entries carry such a rule the last one decides. For a player of side 1, rule 4
    // sets es to 0 and the pass below then gives 1 - 0, his side again.
    if (n.sideRule == 3) es = sideOf(p);
    if (n.sideRule == 4) es = 1 - sideOf(p);
  }
  bool used[2][TEAM_PLAYERS] = {};
  for (int i = 0; i < e.entryCount; ++i) {
    NisShotEntry& n = e.entries[i];
    switch (n.sideRule) {
      case 1: n.side = 0; break;
      case 2: n.side = 1; break;
      case 3: n.side = es; break;
      case 4: n.side = 1 - es; break;
      // Drawn before the name check, so an entry with a known name uses up a random number too.
      default: n.side = static_cast<std::int32_t>(MATH_simRandom() & 1u); break;
    }
    n.slot = -1;
    n.bound = false;
    n.figure = -1;
    // A name a previous shot bound keeps its player.
    for (int k = 0; k < 22 && n.name[0]; ++k)
      if (std::strcmp(e.playerNames[k], n.name) == 0) {
        // Undoes the figure numbering: with eleven slots a side, k 13 is side 1, slot 2. The side
        // found here replaces the one the rule gave.
        n.side = k / TEAM_PLAYERS;
        n.slot = k % TEAM_PLAYERS;
        n.bound = true;
        used[n.side][n.slot] = true;
      }
  }
  for (int i = 0; i < e.entryCount; ++i) {
    NisShotEntry& n = e.entries[i];
    if (n.bound) continue;
    if (playerBinding(n.bindKind)) {
      const PlayerRecord* p = boundPlayer(n.bindKind);
      const int slot = slotOf(p);
      if (p && slot >= 0) {
        n.slot = slot;
      } else {
        // A missing player turns the entry into kind 0, which the random pass below fills.
        n.bindKind = 0;
      }
    } else if (n.bindKind == 2) {
      // Slot 0 is reached by direct binding alone, as the random probes below start at slot 1.
      n.slot = 0;
    } else if (n.bindKind == 6) {
      for (int s = 0; s <= 10 && n.slot < 0; ++s) {
        const PlayerRecord* q = onPitch(n.side, s);
        if (q && MATCHROSTER_isSidePlayer(n.side, q->playerId)) n.slot = s;
      }
      if (n.slot < 0) n.bindKind = 0;
    } else if (n.bindKind == 3 || n.bindKind == 8 || n.bindKind == 9) {
      // Officials get a figure number directly and skip the used table, which covers players'
      // slots.
      n.bound = true;
      n.figure = n.bindKind == 3 ? 22 : n.bindKind == 8 ? 23 : 24;
      continue;
    }
    if (n.slot >= 0) {
      n.bound = true;
      used[n.side][n.slot] = true;
    }
  }
  for (int i = 0; i < e.entryCount; ++i) {
    NisShotEntry& n = e.entries[i];
    // An entry still unbound with a kind other than 0 is one no pass above knows; it stays without
    // a figure.
    if (n.bound || n.bindKind != 0) continue;
    const int count = g_teams[n.side].playerCount;
    // The entry's own side is tried first, from slot 1 to the last player present, before the
    // wider search may move to the other side.
    int slot = probeSlot(used, &n.side, 1, count - 1, 15, false);
    if (slot < 0) {
      // Slots 1 to 10 of both sides, moving to the other side at the 15th
      // probe (all ten of the first side are probed by then, all ten of the
      // other by the 25th); every slot taken leaves the entry unbound.
      slot = probeSlot(used, &n.side, 1, 10, 25, true);
    }
    if (slot >= 0) {
      n.slot = slot;
      n.bound = true;
      used[n.side][slot] = true;
    }
  }
  for (int i = 0; i < e.entryCount; ++i) {
    NisShotEntry& n = e.entries[i];
    if (n.bound && n.figure < 0 && n.slot >= 0) n.figure = n.side * TEAM_PLAYERS + n.slot;
    if (!n.bound) n.figure = -1;
  }
}

void raiseCue(std::int32_t code) {
  std::int32_t words[4] = {code, 0, 0, 0};
  MATCHEVENT_broadcast(164, words, static_cast<int>(sizeof words));
}

// Maps a clip's cue argument to an event code, in ranges that do not overlap: 2 to 17 give 36 to
// 51, 20 to 23 give 0 to 3, 24 to 47 give 10 to 33, and 48 to 53 give 4 to 9. Argument 0 gives 35
// for an offender of side 0 and 34 otherwise, also when there is no offender. The rest, such as 1
// or 18, give -1.
std::int32_t cueCode(std::int32_t argument) {
  if (argument == 0) return sideOf(g_foulRecord.offender) == 0 ? 35 : 34;
  if (argument >= 2 && argument <= 17) return argument + 34;
  if (argument >= 20 && argument <= 23) return argument - 20;
  if (argument >= 24 && argument <= 47) return argument - 14;
  if (argument >= 48 && argument <= 53) return argument - 44;
  return -1;
}

// Runs the clip properties timed from the first bound up to but not including the second. Each
// call starts where the last one ended, so an event on the border runs once. For a shot starting
// at frame 30, startShot covers 0 to 30, the first step covers nothing, and the next covers 30 to
// 31.
void runClipEvents(ScriptEngine& e, const NisShotEntry& n, float from, float to) {
  if (!n.clip) return;
  for (int i = 0; i < n.clip->propertyCount; ++i) {
    const Animation::SequenceProperty* p = n.clip->properties[i];
    if (!p || p->time < from || p->time >= to) continue;
    if (p->id == 36) {
      // A card: on the figure of the clip's actor.
      if (n.figure < 0 || n.figure >= NIS_ACTORS) continue;
      const std::int32_t colour = p->U16At(4);
      const std::int32_t duration = p->S32At(8);
      const bool hand = p->S32At(12) != 0;
      // One card shows at a time, so the figure that had the last one loses it first.
      clearCards(e.flagSlot);
      e.flagSlot = n.figure;
      e.flagTicks = duration;
      WvFigure* f = WV_figure(n.figure);
      // A mirrored shot swaps the hands: a card marked for the right is shown in the left when the
      // scene is mirrored.
      const bool right = hand != e.mirror;
      if (colour == 0)
        (right ? f->bRedCardRight : f->bRedCardLeft) = 1;
      else
        (right ? f->bYellowCardRight : f->bYellowCardLeft) = 1;
    } else if (p->id == 37) {
      const std::int32_t type = p->U16At(4);
      const std::int32_t argument = p->S32At(8);
      const std::int32_t w1 = p->S32At(12), w2 = p->S32At(16);
      // The type picks the effect: 0 raises a cue, 1 shows a popup if there is a man of the match,
      // 2 sends event 130 with an argument of 1 to 3 or else 0, 3 switches height scaling, and 4
      // to 7 are passed on with their words as event 23.
      if (type == 0) {
        const std::int32_t code = cueCode(argument);
        if (code >= 0) raiseCue(code);
      } else if (type == 1) {
        if (argument == 0 && manOfTheMatch()) CHOREO_showPopup(19, nullptr);
      } else if (type == 2) {
        std::int32_t words[4] = {argument >= 1 && argument <= 3 ? argument : 0, 0, 0, 0};
        MATCHEVENT_broadcast(130, words, static_cast<int>(sizeof words));
      } else if (type == 3) {
        RMPLAYER_setHeightScaling(argument == 1 ? 1 : 0);
      } else if (type >= 4 && type <= 7) {
        std::int32_t words[4] = {type, argument, w1, w2};
        MATCHEVENT_broadcast(23, words, static_cast<int>(sizeof words));
      }
    }
  }
}

// Lets the script ball follow a bone of the carrier through a plain function pointer. The pointer
// must be a live KOVAActor, as it is used without a test.
bool boneOf(const void* actor, int bone, float position[3], float* heading) {
  auto* a = const_cast<Animation::KOVAActor*>(static_cast<const Animation::KOVAActor*>(actor));
  const float zero[3] = {0.0f, 0.0f, 0.0f};
  a->GetBoneWorldPosition(bone, zero, position, nullptr);
  *heading = a->GetFacing();
  return true;
}

// Starts one shot at frame item.b: opens its archive, clears the stage, binds the clips to
// figures, places them, then starts the camera and ball tracks. The per-shot fields are reset
// first so that an early return leaves no camera or ball of the shot before running.
void startShot(ScriptEngine& e, const Pres::ScriptItem& item) {
  int slotIndex = -1;
  // Matching pending slots in order lets a shot listed twice use its own slot each time, since the
  // first is no longer pending by then.
  for (int i = 0; i < e.slotCount; ++i)
    if (e.slots[i].pending && e.slots[i].item.shotNumber == item.shotNumber) {
      slotIndex = i;
      break;
    }
  e.entryCount = 0;
  e.cameraActive = false;
  e.ballActive = false;
  e.ball.stop();
  e.shotStartFrame = item.b;
  e.shotStartTick = now();
  // The end frame is exclusive. From frame 30 to 90 starting at tick 1000, the last tick is 1059,
  // which shows frame 89, so the shot lasts 60 ticks.
  e.shotEndTick = now() + item.c - item.b - 1;
  e.shotDone = false;
  e.lastFrame = static_cast<float>(item.b);
  if (slotIndex < 0) {
    e.shotDone = true;
    return;
  }
  NisArchiveSlot& s = e.slots[slotIndex];
  // Normally the archive is already there. If not, each call also moves the release countdowns on,
  // which can free the half this slot is waiting for; the guard bounds the loop.
  for (int guard = 0; !s.loaded && !s.failed && guard < NIS_SLOTS * 2; ++guard) NIS_streamArchive(true);
  // Set before the archive is opened, so that endShot schedules the slot's release even when
  // opening is refused after the body animations were registered.
  e.currentSlot = slotIndex;
  // Tells the streamer this archive no longer waits, which lets it read the next one ahead.
  s.pending = false;
  if (s.failed || !openArchive(e, s)) {
    MATCHEVENT_broadcast(134);
    e.shotDone = true;
    return;
  }
  e.currentBank = s.bank;
  prepareScene();
  // Must come before the clips are placed: it moves every figure and the ball out of sight, so the
  // ones this shot does not use stay hidden, and it refreshes e.actors.
  NIS_standActors();
  // The shot's actor clips.
  e.absolute = false;
  const char* shot = shotName(item);
  for (std::uint32_t i = 0; i < s.bank->count; ++i) {
    Animation::SequenceBankEntry* entry = s.bank->Entry(i);
    if (!entry || entry->GetType() != Animation::kEntrySequence) continue;
    auto* clip = static_cast<Animation::Sequence*>(entry);
    // Property 34 marks a clip as an actor's and holds its name, side rule and binding; sequences
    // without it are not played on a figure.
    const Animation::SequenceProperty* who = clip->FindProperty(34);
    if (!who) continue;
    if (e.entryCount >= NIS_ACTORS) {
      PRINT_alert("Script: shot \"%s\" holds more than %d actor clips; the rest do not play\n", shot, NIS_ACTORS);
      break;
    }
    NisShotEntry& n = e.entries[e.entryCount++];
    n = NisShotEntry{};
    n.clip = clip;
    n.sideRule = who->S32At(8);
    n.bindKind = who->S32At(12);
    n.bindParam = who->S32At(16);
    if (const char* name = static_cast<const char*>(who->DataAt(4))) {
      std::strncpy(n.name, name, sizeof n.name - 1);
    }
    if (const Animation::SequenceProperty* look = clip->FindProperty(35)) {
      const std::uint32_t w = look->U32At(4);
      n.kit = static_cast<std::int32_t>(w & 0xFFu);
      // One clip with this bit makes the whole shot absolute, which is why positions are
      // transformed in a later loop, after all the clips have been read.
      if ((w & 0x100u) != 0) e.absolute = true;
    }
    s.bank->GetEntryPosition(entry, &n.position[0], &n.position[1], &n.position[2]);
    n.heading = s.bank->GetEntryHeading(entry);
  }
  bindEntries(e);
  for (int i = 0; i < e.entryCount; ++i) {
    NisShotEntry& n = e.entries[i];
    transformPlacement(e, n.position, &n.heading);
    if (n.figure < 0) continue;
    n.actor = e.actors[n.figure];
    RMPLAYER_setKitTexture(n.kit == 1 ? 2 : n.kit == 2 ? 1 : 0, n.figure);
    if (n.actor) {
      n.actor->SetPosition(n.position);
      n.actor->SetHeading(n.heading);
      // Starts at the shot's first frame, not the clip's, and with the same mirror that was
      // applied to its position.
      n.actor->PlayClip(n.clip, n.heading, 1.0f, static_cast<float>(item.b), 0.0f, e.mirror, nullptr, 0, 0);
    }
    // Runs the events that lie before the first frame, so a card or a scaling switch set earlier
    // in the clip still counts when the shot starts partway in.
    runClipEvents(e, n, 0.0f, static_cast<float>(item.b));
  }
  // Remembers named players for later shots. Officials are left out because their binding gives
  // the same figure anyway.
  for (int i = 0; i < e.entryCount; ++i) {
    const NisShotEntry& n = e.entries[i];
    if (n.name[0] && n.figure >= 0 && n.figure < MATCH_PLAYERS)
      std::memcpy(e.playerNames[n.figure], n.name, sizeof n.name);
  }
  char track[80];
  std::snprintf(track, sizeof track, "%s_CAMERA", shot);
  // Static because the camera path is started with a pointer to the track and stepShot goes on
  // advancing it after this function returns. The next shot's track overwrites both.
  static CameraTrack cameraTrack;
  static CameraTrackKey cameraKeys[256];
  if (CAM_trackFromBank(s.bank, track, &cameraTrack, cameraKeys, 256)) {
    // Sending the zero point and a zero heading through the same transform gives the shot's place
    // and turn on the pitch, so the camera moves with the actors.
    float zero[3] = {0.0f, 0.0f, 0.0f};
    float rotation = 0.0f;
    transformPlacement(e, zero, &rotation);
    ScriptCameraPath::start(&e.camera, &cameraTrack, rotation, zero, e.mirror);
    ScriptCameraPath::advance(&e.camera, static_cast<float>(item.b));
    e.cameraActive = true;
  }
  std::snprintf(track, sizeof track, "%s_BALL", shot);
  if (auto* bt = s.bank->FindByName(track); bt && bt->GetType() == Animation::kEntryBallTrack) {
    // The ball belongs to the first clip with property 33, or to the first entry if none has it. A
    // shot without entries gets no ball.
    const NisShotEntry* carrier = nullptr;
    for (int i = 0; i < e.entryCount && !carrier; ++i)
      if (e.entries[i].clip && e.entries[i].clip->FindProperty(33)) carrier = &e.entries[i];
    if (!carrier && e.entryCount > 0) carrier = &e.entries[0];
    if (carrier) {
      e.ball.model.configure(g_ball.airResistanceXZ, g_ball.airResistanceY, g_ball.gravity, 1.0f - g_ball.rollingCoeff,
                             SCRIPT_BALL_CURVE, SCRIPT_BALL_SPIN_DECAY);
      float start[3];
      s.bank->GetEntryPosition(bt, &start[0], &start[1], &start[2]);
      float heading = s.bank->GetEntryHeading(bt);
      transformPlacement(e, start, &heading);
      BALL_place(start, false);
      e.ball.bones = boneOf;
      e.ball.start(static_cast<const Animation::BallTrack*>(bt), e.mirror, start, heading, e.origin, carrier->actor);
      // Brings the ball up to the shot's first frame; after this stepShot moves it one frame a
      // call.
      e.ball.step(static_cast<float>(item.b));
      e.ballActive = true;
    }
  }
  REP_forceSnap();
}

void stepShot(ScriptEngine& e) {
  // The frame comes from the clock: started at frame 30 on tick 1000, tick 1010 shows frame 40.
  // The camera gets the difference from its own time and so follows the clock too.
  const float t = static_cast<float>(e.shotStartFrame + (now() - e.shotStartTick));
  if (e.cameraActive && ScriptCameraPath::advance(&e.camera, t - e.camera.time)) REP_forceSnap();
  if (e.ballActive) {
    e.ball.step(1.0f);
    float v[3];
    e.ball.model.velocityAt(v);
    // Hands the script ball's place, speed and spin to the match ball, so the rest of the game
    // sees the ball where the shot has it.
    BALL_setScriptState(e.ball.current, v, e.ball.model.speed(), e.ball.model.spin);
  }
  // The clip events below still run on the tick that ends the shot.
  if (now() >= e.shotEndTick) e.shotDone = true;
  for (int i = 0; i < e.entryCount; ++i) runClipEvents(e, e.entries[i], e.lastFrame, t);
  // A card with a duration of zero or less is not counted down; it stays until another card or
  // prepareScene clears it.
  if (e.flagTicks > 0 && --e.flagTicks <= 0) {
    clearCards(e.flagSlot);
    e.flagSlot = -1;
  }
  e.lastFrame = t;
}

void endShot(ScriptEngine& e) {
  // The shot's clips go with its bank: nobody keeps playing them.
  for (int i = 0; i < e.entryCount; ++i)
    if (e.entries[i].actor) playStand(e.entries[i].actor, 0.0f);
  e.entryCount = 0;
  if (e.currentSlot >= 0) {
    NisArchiveSlot& s = e.slots[e.currentSlot];
    // The bank is not freed here but after the countdown in NIS_streamArchive.
    if (s.releaseTicks == 0) s.releaseTicks = NIS_RELEASE_TICKS;
  }
  e.ball.stop();
  e.ballActive = false;
  e.cameraActive = false;
}

// True when the play list is done.
bool playStep(ScriptEngine& e) {
  // Plays at most one item per call. A shot takes its first step in the call that starts it, and
  // when it ends the next item waits for the next tick. Returns true in the same call that
  // finishes the last item, or at once for an empty list.
  if (REP_isRecording()) REP_setRecordingPaused(1);
  if (e.playIndex >= e.playCount) return true;
  if (e.currentItem < 0) {
    e.currentItem = e.playIndex;
    const Pres::ScriptItem& item = e.playList[e.currentItem];
    if (item.type == 1) {
      startShot(e, item);
    } else {
      // The transition is only started, not waited for: the item counts as done in this call. Its
      // length is in sixtieths of a second, so 30 gives 0.5.
      TRANSITION_playDefault(item.a, static_cast<float>(item.b) / 60.0f);
      e.shotDone = true;
    }
  }
  if (e.playList[e.currentItem].type == 1 && !e.shotDone) {
    stepShot(e);
    if (!e.shotDone) return false;
  }
  if (e.playList[e.currentItem].type == 1) endShot(e);
  e.currentItem = -1;
  if (!(e.shotDebugMode && e.loopShots)) ++e.playIndex;
  return e.playIndex >= e.playCount;
}

void broadcastEnd(ScriptEngine& e) {
  ++e.endEvents;
  MATCHEVENT_broadcast(19);
}

// Entered from state 0. With the continue flag and a script it goes straight back to state 1 and
// the hold on the match stays; otherwise the hold that NIS_continue began is ended, unless script
// mode is on.
void finish(ScriptEngine& e) {
  e.currentBank = nullptr;
  if (e.continueFlag && e.script) {
    setState(1);
    return;
  }
  if (!e.scriptMode) MATCH_endScriptHold();
}

void setState(std::int32_t s) {
  ScriptEngine& e = E();
  // Stored before the entry work, since finish may call setState again and its state must be the
  // one that remains.
  e.state = s;
  switch (s) {
    case 2:
      NIS_buildArchiveList();
      break;
    case 4:
      bindMatch(e);
      break;
    case 5:
      // Needed when NIS_abort cuts into a running shot; after a normal end currentItem is already
      // -1.
      if (e.currentItem >= 0 && e.playList[e.currentItem].type == 1) endShot(e);
      e.currentItem = -1;
      // When more is to follow the figures are parked out of sight and no end event is sent, so
      // listeners hear of the end once the run is really over.
      if (e.scriptMode || e.continueFlag)
        NIS_standActors();
      else
        broadcastEnd(e);
      break;
    case 0:
      finish(e);
      break;
    default:
      break;
  }
}

void advance() {
  ScriptEngine& e = E();
  setState(e.state == 5 ? 0 : e.state + 1);
}

}  // namespace

// --- The engine -------------------------------------------------------------------------

ScriptEngine* ScriptEngine::Instance() {
  // Creates the engine on first use, after the script library. It is built in memory from
  // MEM_alloc, so NIS_shutdown has to call the destructor itself before freeing it.
  if (!g_engine) {
    calllog::record("ScriptEngine::Instance");
    Animation::ScriptLibrary::Instance();
    void* mem = MEM_alloc("Animation::ScriptEngine instance", static_cast<std::int32_t>(sizeof(ScriptEngine)), 0);
    if (!mem) PRINT_error("Script: no memory for the cut-scene engine");
    g_engine = new (mem) ScriptEngine();
    // Four bytes more than the archives may use, for the guard word that guardIntact checks.
    g_engine->streamBuffer =
        static_cast<std::uint8_t*>(MEM_alloc("Animation::Script Stream Buffer", NIS_STREAM_BYTES + 4, 0));
    if (!g_engine->streamBuffer) PRINT_error("Script: no memory for the stream buffer");
    const std::uint32_t guard = NIS_GUARD_WORD;
    std::memcpy(g_engine->streamBuffer + NIS_STREAM_BYTES, &guard, 4);
  }
  return g_engine;
}

ScriptEngine* ScriptEngine::Existing() { return g_engine; }

std::int32_t NIS_getState() { return g_engine ? g_engine->state : 0; }
bool NIS_isRunning() { return g_engine && (g_engine->scriptMode || g_engine->state != 0); }
// The ball is locked while shots play and wind down; during the preparing states 1 to 3 it stays
// with the match, unless script mode is on.
bool NIS_isBallLocked() {
  return g_engine && (g_engine->scriptMode || g_engine->state == 4 || g_engine->state == 5);
}

// Only prepares the script, and is refused unless the engine is idle. The pointer must be a
// ScriptDescriptor that outlives the run, as it is kept and read again when the script continues;
// null gives an empty play list.
bool NIS_play(const void* script) {
  ScriptEngine& e = E();
  if (e.state != 0) return false;
  e.script = static_cast<Pres::ScriptDescriptor*>(const_cast<void*>(script));
  setState(1);
  return true;
}

// Accepted in state 3 alone, when the play list is built and the first archive has been read. A
// nonzero mode makes the script start over each time it ends, until NIS_abort.
bool NIS_continue(std::int32_t mode) {
  if (!g_engine || g_engine->state != 3) return false;
  ScriptEngine& e = *g_engine;
  MATCH_beginScriptHold();
  e.continueFlag = mode != 0;
  setState(4);
  return true;
}

void NIS_abort() {
  if (!g_engine) return;
  ScriptEngine& e = *g_engine;
  const bool was = e.continueFlag;
  // Cleared before setState(5), so that state 5 can send the end event and finish does not start
  // the script again.
  e.continueFlag = false;
  if (e.state == 0 || e.state == 5) {
    // State 5 skipped its end event because the flag was set then, so it is sent here.
    if (was) broadcastEnd(e);
    return;
  }
  setState(5);
  if (e.currentSlot >= 0 && e.slots[e.currentSlot].releaseTicks == 0)
    e.slots[e.currentSlot].releaseTicks = NIS_RELEASE_TICKS;
  // Stops the streamer from reading shots that will not be shown. Archives already read stay in
  // the buffer until the next archive list is built or the engine shuts down.
  for (int i = 0; i < e.slotCount; ++i) e.slots[i].pending = false;
}

// The states are tested in order without else, so one tick can pass through several: a new script
// usually goes from 1 to 3 at once. Streaming comes first, since the release countdowns it runs
// are what state 1 waits for.
void NIS_update() {
  if (!g_engine) return;
  ScriptEngine& e = *g_engine;
  NIS_streamArchive(false);
  if (e.state == 1) {
    if (!buildPlayList(e)) return;
    advance();
  }
  if (e.state == 2) {
    // Waiting for the first shot is enough, as the others are read while it plays. A failed read
    // counts as ready, or the engine would stay here for good.
    bool ready = e.slotCount == 0 || e.slots[0].loaded || e.slots[0].failed;
    if (!ready) return;
    advance();
  }
  if (e.state == 3) {
    // Script mode and a continuing script pass on by themselves; otherwise the state holds until
    // NIS_continue.
    if (!(e.continueFlag || e.scriptMode)) return;
    advance();
  }
  if (e.state == 4) {
    if (!playStep(e)) return;
    advance();
  }
  if (e.state == 5) advance();
}

void NIS_standActors() {
  ScriptEngine& e = E();
  const float away[3] = {kPlacedOutOfSight, 0.0f, kPlacedOutOfSight};
  for (int i = 0; i < NIS_ACTORS; ++i) {
    Animation::KOVAActor* a = figureActor(i);
    e.actors[i] = a;
    if (!a) continue;
    a->SetPosition(away);
    playStand(a, 8.0f);
  }
  BALL_place(away, false);
  REP_forceSnap();
}

// Puts the saved match values back, once per save. Nothing happens when no save is held, so it can
// be called without knowing whether a scene played.
void NIS_restoreActors() {
  if (!g_engine || !g_engine->saved) return;
  ScriptEngine& e = *g_engine;
  // Must come before the saved values are written, because it sets the K value, height scaling and
  // particle passes to its own.
  prepareScene();
  for (int i = 0; i < MATCH_PLAYERS; ++i) {
    PlayerRecord& p = g_players[i];
    p.calledRunByte = e.savedValues.playerBytes[i][0];
    if (p.actor) p.actor->lookEnabled = e.savedValues.playerBytes[i][1] != 0;
  }
  CHOREO_setKValue(e.savedValues.kValue);
  RMPLAYER_setHeightScaling(e.savedValues.heightScaling);
  for (int l = 0; l < 2; ++l) {
    WvFigure* f = WV_figure(23 + l);
    f->bFlagLeft = e.savedValues.linesmanFlags[l][0];
    f->bFlagRight = e.savedValues.linesmanFlags[l][1];
  }
  // Each figure back where it stood, in its walk again so that the match's
  // own moves (the walk to a restart, the positioning) take it on from there.
  for (int i = 0; i < NIS_ACTORS; ++i) {
    Animation::KOVAActor* a = figureActor(i);
    if (!a) continue;
    playStand(a, 0.0f);
    a->SetPosition(e.savedValues.actorPosition[i]);
    a->SetHeading(e.savedValues.actorHeading[i]);
    a->ResetToWalk(true);
  }
  BALL_place(e.savedValues.ball, false);
  RMPARTICLES_enablePass1Layers(e.savedValues.pass1);
  RMPARTICLES_enablePass2(e.savedValues.pass2);
  e.saved = false;
}

// Takes everything down in order of dependence: the running shot, the match values, the banks, the
// buffer, the engine and last the script library.
void NIS_shutdown() {
  calllog::record("NIS_shutdown");
  if (!g_engine) return;
  ScriptEngine& e = *g_engine;
  // Nobody keeps playing a clip of a bank about to go.
  if (e.currentItem >= 0 && e.playList[e.currentItem].type == 1) endShot(e);
  NIS_restoreActors();
  // Must come before the buffer is freed, because releasing a slot unregisters its animations by
  // their address in that buffer.
  for (int i = 0; i < e.slotCount; ++i) releaseSlot(e, e.slots[i]);
  if (e.streamBuffer) MEM_free(e.streamBuffer);
  e.~ScriptEngine();
  MEM_free(g_engine);
  g_engine = nullptr;
  Animation::ScriptLibrary::Release();
}

ScriptCameraPath* NIS_getCameraPath() {
  // Points into the engine, so it must not be kept past the shot. Null outside state 4 or when the
  // shot has no camera track.
  return g_engine && g_engine->cameraActive && g_engine->state == 4 ? &g_engine->camera : nullptr;
}

std::int32_t NIS_scriptCount() {
  Animation::ScriptLibrary::Instance();
  return Pres::ScriptLibrary::count();
}

NisScriptInfo NIS_scriptInfo(std::int32_t index) {
  Pres::ScriptDescriptor* d = Pres::ScriptLibrary::get(index);
  if (!d) return {};
  return {d->kind, d->key, d->playCount, d};
}

// The data is not copied. Passing null withdraws the archive, and later reads then mark their
// slots as failed.
void NIS_setShotArchive(const void* data, std::size_t size) {
  g_shotArchive = static_cast<const std::uint8_t*>(data);
  g_shotArchiveSize = data ? size : 0;
}

// Reads numbers separated by white space and returns how many were stored, at most max. The text
// needs no terminator, as size bounds it. Reading stops at a zero byte or at the first word that
// is not a number: "1.0 0.5 x 3" gives two values.
int NIS_parseSettings(const char* text, std::size_t size, float* values, int max) {
  int count = 0;
  std::size_t i = 0;
  char token[64];
  while (i < size && count < max) {
    while (i < size && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
    std::size_t n = 0;
    while (i < size && text[i] != ' ' && text[i] != '\t' && text[i] != '\n' && text[i] != '\r' && text[i] != 0) {
      // Longer words are cut to 63 characters, but the rest is still skipped so that it is not
      // read as another number.
      if (n + 1 < sizeof token) token[n++] = text[i];
      ++i;
    }
    if (n == 0) {
      if (i < size && text[i] == 0) break;
      continue;
    }
    token[n] = 0;
    float v = 0.0f;
    if (std::sscanf(token, "%f", &v) != 1) break;
    values[count++] = v;
  }
  return count;
}

// Folds the engine's state into one number. The result depends on the order of the values, so two
// digests compare only if both mix the same fields in the same order. Without an engine it is the
// starting value.
std::uint32_t NIS_stateDigest() {
  std::uint32_t h = 2166136261u;
  auto mix = [&h](std::uint32_t v) { h = (h ^ v) * 16777619u; };
  // Mixes the bit pattern, not the value, so even the smallest rounding difference changes the
  // digest, and 0 and -0 count as different.
  auto mixf = [&mix](float f) {
    std::uint32_t v;
    std::memcpy(&v, &f, sizeof v);
    mix(v);
  };
  if (!g_engine) return h;
  const ScriptEngine& e = *g_engine;
  for (std::int32_t v : {e.state, e.playCount, e.playIndex, e.currentItem, e.shotStartTick, e.shotEndTick, e.flagSlot,
                         e.flagTicks, e.entryCount, e.slotCount, e.currentSlot, static_cast<std::int32_t>(e.halfSize)})
    mix(static_cast<std::uint32_t>(v));
  for (bool b : {e.continueFlag, e.shotDone, e.mirror, e.saved, e.ballActive, e.cameraActive}) mix(b ? 1u : 0u);
  mixf(e.headingOffset);
  for (float f : e.origin) mixf(f);
  for (int i = 0; i < e.entryCount; ++i) mix(static_cast<std::uint32_t>(e.entries[i].figure));
  for (int i = 0; i < e.slotCount; ++i) {
    const NisArchiveSlot& s = e.slots[i];
    // Packs the half into bit 0 and the flags above it: half 1, loaded and pending gives 1 + 2 + 4
    // = 7.
    mix(static_cast<std::uint32_t>(s.half) | (s.loaded ? 2u : 0u) | (s.pending ? 4u : 0u) | (s.failed ? 8u : 0u));
    mix(static_cast<std::uint32_t>(s.releaseTicks));
  }
  mix(static_cast<std::uint32_t>(e.ball.mode));
  mixf(e.ball.frame);
  mixf(e.ball.holdTicks);
  for (float f : e.ball.current) mixf(f);
  return h;
}
