// The reactions: match events turned into one-shot sounds and held loops.
// Payload offsets are byte offsets of the match's event layouts: a leading
// player pointer fills the first eight bytes; events with a layout of their
// own are read through it.
#include <cstdlib>
#include <cstring>

#include "actions/keeper_save.h"
#include "anim/actor.h"
#include "audio/matchsfx_state.h"
#include "match/ball.h"
#include "match/match.h"
#include "match/matchevent.h"
#include "match/records.h"
#include "match/rules.h"
#include "match/rulesblock.h"
#include "match/stats.h"
#include "present/crowd_excite.h"

namespace {

// Each pair is an event id and the size handed to MATCHEVENT_register for it. A case that reads a
// field must stay inside that size: event 2 reads three floats at offset 56, which end at byte 68,
// and event 102 reads a word at 60, which ends at 64. Change an offset below and the size here
// together.
constexpr MatchSfxListen kListen[MATCHSFX_EVENTS] = {
    {26, 8},   {78, 68},  {62, 68},  {75, 68},  {76, 68},  {72, 68},  {73, 68},  {74, 68},  {79, 68}, {64, 24},
    {59, 24},  {60, 24},  {97, 68},  {24, 68},  {56, 68},  {57, 68},  {58, 68},  {114, 64}, {137, 8}, {115, 24},
    {17, 8},   {30, 0},   {121, 68}, {85, 68},  {3, 16},   {93, 68},  {98, 68},  {82, 4},   {105, 68}, {102, 64},
    {2, 68},   {83, 68},  {108, 64}, {6, 16},   {161, 4},  {164, 4},  {168, 0},  {169, 0},
};

// Copied byte by byte, so the offset needs no alignment. A null payload reads as 0, which lets the
// cases below run without testing p; the caller keeps offset + 4 within the event's size.
std::int32_t word(const void* p, int offset) {
  std::int32_t v = 0;
  if (p) std::memcpy(&v, static_cast<const std::uint8_t*>(p) + offset, sizeof v);
  return v;
}
float real(const void* p, int offset) {
  float v = 0.0f;
  if (p) std::memcpy(&v, static_cast<const std::uint8_t*>(p) + offset, sizeof v);
  return v;
}
// The zeros are written first, so a null payload gives the pitch origin and not stale floats.
void position(const void* p, int offset, float out[3]) {
  out[0] = out[1] = out[2] = 0.0f;
  if (p) std::memcpy(out, static_cast<const std::uint8_t*>(p) + offset, 3 * sizeof(float));
}
PlayerRecord* playerAt(const void* p) { return MATCHEVENT_payloadPlayer(p, 0); }
// A missing player or team also gives 0, the value of the home side. Callers that must tell the
// two apart test the player for null first.
std::int32_t sideOf(const PlayerRecord* player) { return player && player->team ? player->team->side : 0; }
// Rounds toward zero: 12.9 gives 12 and -7.8 gives -7.
std::int32_t trunc(float v) { return static_cast<std::int32_t>(v); }

void whistleAt(const void* p, int offset, std::int32_t kind) {
  float at[3];
  position(p, offset, at);
  matchSfxAt(SFX_WHISTLE, at, kind);
}

void playerSound(int kind, const PlayerRecord* player) {
  if (!player) return;
  matchSfxAt(kind, PLAYER_getPosition(player));
}

// The home side leads, or the score is level and the home side has had the
// ball less in the attacking third.
bool homeAhead() {
  // Strict comparisons: at 1-1 with equal tick counts the answer is false.
  const std::uint32_t h = g_statistics.scores[0], a = g_statistics.scores[1];
  if (h != a) return h > a;
  return g_statistics.sides[0].possessionTicks[0] < g_statistics.sides[1].possessionTicks[0];
}

// The word at 8 picks the sound. 2 is a pass, 8 a header; 0x100 and 0x200 make no sound here, and
// other kinds sound as a kick unless the match phase word is 1.
void onKick(const void* p) {
  float at[3];
  position(p, 24, at);
  const std::int32_t kind = word(p, 8);
  if (kind == 2) {
    matchSfxAt(SFX_PASS, at, word(p, 12));
    // The crowd joins in from a streak of four, and only when the word at 20 is zero.
    if (word(p, 20) == 0 && EXCITE_getPassStreak() > 3) matchSfxCrowd(SFX_MULTIPLE_PASSES);
  } else if (kind == 8) {
    matchSfxAt(SFX_HEAD, at, 50, trunc(g_ball.groundSpeed));
  } else if (kind == 0x100 || kind == 0x200) {
  } else if (MATCH_phaseWord() != 1) {
    matchSfxAt(SFX_KICK, at, word(p, 12));
  }
}

void onKeeper(const void* p) {
  const PlayerRecord* player = playerAt(p);
  if (!player) return;
  // Two layouts share the event: a keeper's save names the keeper twice, a
  // challenge that ends with the ball in a player's hands names him once.
  PlayerRecord* again = nullptr;
  // In the short layout these eight bytes hold the kind and the detail, so they do not equal the
  // player's pointer. That comparison is what tells the two layouts apart, and it must come before
  // either one is read.
  std::memcpy(&again, static_cast<const std::uint8_t*>(p) + sizeof(PlayerRecord*), sizeof again);
  std::int32_t kind, detail, flags;
  float speed;
  float at[3];
  if (again == player) {
    KeeperSaveEvent e{};
    std::memcpy(&e, p, sizeof e);
    kind = e.endKind;
    detail = e.grade;
    flags = e.flags;
    speed = e.groundSpeed;
    std::memcpy(at, e.position, sizeof at);
  } else {
    kind = word(p, 8);
    detail = word(p, 12);
    flags = word(p, 20);
    speed = real(p, 24);
    position(p, 28, at);
  }
  // The crowd reacts before the contact sound is chosen, so a kind without a sound in the switch
  // can still draw a cheer.
  if (detail != 0 || (flags & 0x2000)) {
    if (sideOf(player) == 0) {
      matchSfxCrowd(SFX_CHEER);
      matchSfxCrowd(SFX_APPLAUSE);
    } else {
      matchSfxCrowd(SFX_OH_SHORT);
    }
  }
  // The speed goes third for most sounds but fourth for a punch, whose third argument is a fixed
  // 50; kind 6 passes no speed.
  const std::int32_t third = trunc(speed);
  switch (kind) {
    case 0: case 1: case 3: case 5: matchSfxAt(SFX_PUNCH, at, 50, third); break;
    case 2: case 4: matchSfxAt(SFX_CATCH, at, third); break;
    case 6: matchSfxAt(SFX_KICK, at, 50); break;
    case 7: matchSfxAt(SFX_CHEST, at, third); break;
    case 8: case 9: case 10: case 11: case 12: matchSfxAt(SFX_TRAP, at, third); break;
    default: break;
  }
}

// Reacts only when 0x1000 is set together with 0x400 or 0x800. Flags 0x1400 give applause, 0x1800
// a cheer and 0x1000 alone nothing; with both lower bits set, 0x400 decides. A null payload leaves
// the flags zero and ends here too.
void onTurnover(const void* p) {
  MatchSfxState& s = matchSfx();
  PossessionSideEvent e{};
  if (p) std::memcpy(&e, p, sizeof e);
  const std::uint32_t flags = e.zoneFlags;
  if (!(flags & 0x1000) || !(flags & 0xC00)) return;
  std::int32_t clock = 0, stoppage = 0;
  MATCH_getClock(&clock, &stoppage);
  // The gap must be longer than the delay: with the last reaction at 100 and a delay of 10, clock
  // 110 is silent and 111 is heard.
  if (clock - s.lastTurnoverTime <= s.turnoverDelay) return;
  // The event carries no word of a lost ball in the own third: the crowd
  // applauds or cheers the side that won it.
  matchSfxCrowd((flags & 0x400) ? SFX_APPLAUSE : SFX_CHEER);
  // Stamped only when the crowd was heard, so refused turnovers do not prolong the wait.
  s.lastTurnoverTime = clock;
}

// Cues are character codes. A loop has two start cues that differ in the second argument, 0 or 1,
// and the stop cues share one call: '$' and '&' start the crowd cheer, '%' and '\'' both end it.
// The tunnel loop has a single pair.
void onCue(std::int32_t cue) {
  switch (cue) {
    case '"': MATCHSFX_playOneShot(SFX_CHEER, 1); break;
    case '#': matchSfxCrowd(SFX_BOOS); break;
    case '$': MATCHSFX_startLoop(LOOP_NIS_CROWD_CHEER, 0); break;
    case '&': MATCHSFX_startLoop(LOOP_NIS_CROWD_CHEER, 1); break;
    case '%': case '\'': MATCHSFX_stopLoop(LOOP_NIS_CROWD_CHEER); break;
    case '(': MATCHSFX_startLoop(LOOP_NIS_CROWD_MAD, 0); break;
    case '*': MATCHSFX_startLoop(LOOP_NIS_CROWD_MAD, 1); break;
    case ')': case '+': MATCHSFX_stopLoop(LOOP_NIS_CROWD_MAD); break;
    case ',': MATCHSFX_startLoop(LOOP_NIS_PLAYERS_ARGUE, 0); break;
    case '.': MATCHSFX_startLoop(LOOP_NIS_PLAYERS_ARGUE, 1); break;
    case '-': case '/': MATCHSFX_stopLoop(LOOP_NIS_PLAYERS_ARGUE); break;
    case '0': MATCHSFX_startLoop(LOOP_NIS_PLAYERS_CELEBRATE, 0); break;
    case '2': MATCHSFX_startLoop(LOOP_NIS_PLAYERS_CELEBRATE, 1); break;
    case '1': case '3': MATCHSFX_stopLoop(LOOP_NIS_PLAYERS_CELEBRATE); break;
    case '4': MATCHSFX_startLoop(LOOP_NIS_TUNNEL); break;
    case '5': MATCHSFX_stopLoop(LOOP_NIS_TUNNEL); break;
    default: break;
  }
}

}  // namespace

// The pointer carries no count; the table holds MATCHSFX_EVENTS entries.
const MatchSfxListen* MATCHSFX_listenTable() { return kListen; }

// One handler serves every id in the table and sorts them out in its switch.
void MATCHSFX_registerListeners() {
  for (const MatchSfxListen& l : kListen) MATCHEVENT_register(l.id, l.size, MATCHSFX_onMatchEvent);
}

void MATCHSFX_onMatchEvent(int id, const void* p) {
  MatchSfxState& s = matchSfx();
  // Tested per event, so the listeners can stay registered while the sounds are off.
  if (!s.enabled) return;
  float at[3];
  switch (id) {
    case 2: whistleAt(p, 56, 0); break;
    case 56: case 58: whistleAt(p, 0, 0); break;
    case 57:
      whistleAt(p, 0, 0);
      MATCHSFX_startLoop(LOOP_CORNER_PRE);
      break;
    case 93:
      MATCHSFX_stopLoop(LOOP_CORNER_PRE);
      MATCHSFX_playOneShot(SFX_CORNER_POST);
      break;
    case 3: {
      // A nonzero word at 12 blows whistle kind 1 and adds a cheer, zero blows kind 2. The
      // applause for the home side does not depend on it.
      const std::int32_t w = word(p, 12);
      whistleAt(p, 0, w ? 1 : 2);
      if (homeAhead()) matchSfxCrowd(SFX_APPLAUSE);
      if (w) matchSfxCrowd(SFX_CHEER);
      break;
    }
    case 6: matchSfxCrowd(SFX_APPLAUSE); break;
    case 17: {
      // The limit is raised to 3 in the shared state and stays there. With limit 3, words 2 and 2
      // draw the groan, 3 and 0 do not.
      if (s.shotMissLimit < 3) s.shotMissLimit = 3;
      if (word(p, 0) < s.shotMissLimit && word(p, 4) < s.shotMissLimit) matchSfxCrowd(SFX_OH_SHORT);
      break;
    }
    case 121: matchSfxCrowd(SFX_OH_SHORT); break;
    case 24: playerSound(SFX_COLLISION, playerAt(p)); break;
    case 26:
      // The opening loops start only when the word at 4 is zero.
      if (word(p, 4) != 0) break;
      MATCHSFX_startLoop(LOOP_CROWD_RAM);
      MATCHSFX_startLoop(LOOP_CROWD_STREAM);
      if (matchSfxRain()) MATCHSFX_startLoop(LOOP_RAIN);
      if (matchSfxPractice()) MATCHSFX_startLoop(LOOP_PRACTICE_PITCH, matchSfxStadiumKind());
      matchSfxCrowd(SFX_APPLAUSE);
      break;
    case 59: case 60:
      // The frame hit names the side and kicker: the ball is at the post.
      MATCH_ballPosition(&at[0], &at[1], &at[2]);
      matchSfxAt(SFX_POST, at, trunc(g_ball.groundSpeed));
      matchSfxCrowd(SFX_OH_SHORT);
      break;
    case 62:
      position(p, 0, at);
      // The sign is dropped, so velocities of 7.8 and -7.8 both give 7.
      matchSfxAt(SFX_BOUNCE, at, std::abs(trunc(g_ball.velocity[1])));
      break;
    case 64:
      // It follows the net stop (63), whose position it hands on.
      position(p, 0, at);
      matchSfxAt(SFX_NET, at, trunc(g_ball.groundSpeed));
      break;
    // Events 72 to 76 share a layout: a float at 36, passed on as the strength, then the position
    // at 40.
    case 72: case 73: case 74:
      position(p, 40, at);
      matchSfxAt(SFX_HEAD, at, 50, trunc(real(p, 36)));
      break;
    case 75:
      position(p, 40, at);
      matchSfxAt(SFX_CHEST, at, trunc(real(p, 36)));
      break;
    case 76:
      position(p, 40, at);
      matchSfxAt(SFX_TRAP, at, trunc(real(p, 36)));
      break;
    case 78: onKick(p); break;
    case 79: onKeeper(p); break;
    case 83:
      // The null test matters: sideOf would report a missing player as the home side and raise a
      // cheer.
      if (const PlayerRecord* player = playerAt(p)) matchSfxCrowd(sideOf(player) == 0 ? SFX_CHEER : SFX_BOOS);
      break;
    case 85: onTurnover(p); break;
    case 97:
      // Ends the loop that a goal for the home side started in event 115.
      MATCHSFX_stopLoop(LOOP_HOME_GOAL);
      whistleAt(p, 0, 0);
      break;
    case 98: matchSfxCrowd(word(p, 20) ? SFX_OH_LONG : SFX_CHEER); break;
    case 102: {
      // Without a referee the whistle sounds from the pitch origin.
      const float* ref = g_rules.referee ? g_rules.referee->BodyPosition() : nullptr;
      const float origin[3] = {0.0f, 0.0f, 0.0f};
      matchSfxAt(SFX_WHISTLE, ref ? ref : origin, 0);
      const std::int32_t card = word(p, 48);
      if ((card == 0 || card == 1) && word(p, 60) == 1) matchSfxCrowd(SFX_APPLAUSE);
      break;
    }
    case 105: matchSfxCrowd(word(p, 20) ? SFX_BOOS : SFX_APPLAUSE); break;
    case 108:
      if (word(p, 36)) matchSfxCrowd(SFX_OH_SHORT);
      break;
    case 114: playerSound(SFX_SLIDE, playerAt(p)); break;
    case 115: {
      GoalEvent e{};
      if (p) std::memcpy(&e, p, sizeof e);
      const bool a = e.scorerHome != 0, b = e.ownGoal != 0;
      // Exactly one flag set means the goal counts for the home side: a home scorer (1, 0) or an
      // away own goal (0, 1). Both set is a home own goal, which brings a groan and boos; neither
      // set is an away goal.
      if (a != b) {
        MATCHSFX_startLoop(LOOP_HOME_GOAL, EXCITE_scaleRange(0, 2));
      } else if (a) {
        matchSfxCrowd(SFX_OH_SHORT);
        matchSfxCrowd(SFX_BOOS);
      } else {
        matchSfxCrowd(SFX_OH_LONG);
        matchSfxCrowd(SFX_CHEER);
      }
      // Event 168 consumes this, so the first commentary line after a goal does not start the
      // ducker loop.
      s.goalReaction = true;
      break;
    }
    case 137: {
      const std::int32_t index = word(p, 0);
      if (!s.pauseOwned && !matchSfxPractice() && index != 6) MATCHSFX_playOneShot(SFX_TRANSITION, index);
      break;
    }
    case 161:
      if (word(p, 0)) {
        // Noted before the pause effect is taken. If a page already owned it, the flag stays false
        // and the end of the reel leaves the effect to that page.
        const bool free = !s.pauseOwned;
        MATCHSFX_pauseEffectOwned();
        s.reelHoldsPause = free;
      } else if (s.reelHoldsPause) {
        MATCHSFX_endPauseEffect();
      }
      break;
    case 164: onCue(word(p, 0)); break;
    case 168:
      // The flag spares one line only: it is cleared here, and the next 168 starts the loop again.
      if (!s.goalReaction) MATCHSFX_startLoop(LOOP_DUCKER);
      else s.goalReaction = false;
      break;
    case 169: MATCHSFX_stopLoop(LOOP_DUCKER); break;
    default: break;
  }
}
