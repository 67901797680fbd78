/*
 * Runs the tactical side of team management during a match. TEAM_initCpuManager loads each side's
 * settings and strength from the roster, and TEAM_updateCpuManager then drives both sides from
 * them. A side with humans just copies its roster tactics, while a CPU side replaces injured
 * players, rolls planned substitutions, rethinks its mentality when the ball is predicted out,
 * rolls its pressing and sets its difficulty factor. Score, elapsed share of the match and
 * relative strength steer these choices. Mentality changes end in TEAM_switchFormation, which
 * picks a formation record and has it fitted. Set-up must come first, because everything later
 * reads g_settings.
 */
#include "teamai/teammanager.h"

#include <cstdio>
#include <cstring>

#include "match/difficulty.h"
#include "match/matchevent.h"
#include "match/records.h"
#include "match/roster.h"
#include "match/stats.h"
#include "match/subs.h"
#include "platform/config.h"
#include "platform/config_key.h"
#include "platform/mathutil.h"
#include "teamai/ballview.h"
#include "teamai/formation.h"
#include "teamai/team.h"
#include "teamai/teamqueries.h"

namespace {

// Keys read every tick, looked up once.
ConfigKey g_cpuSubs{"DO_CPU_SUB"};
ConfigKey g_tacticsIcon{"RIRIZOVIV/TACTICS_ICON"};

// What one side is currently playing. TEAM_initCpuManager fills it from the roster, and the
// mentality, pressing and style then change during the match while strength and the formation name
// stay as loaded.
struct SideSettings {
  // Runs from 0 to 4: 0 holds a lead at all costs, 1 is defensive, 2 normal, 3 attacking and 4
  // all-out. The tables and formation choices below depend on this order.
  std::int32_t mentality;
  std::int32_t pressing;
  // 1 stays within the family of the side's own formation; 2 and 0 pick the "Win_" and "Lon_"
  // formations instead.
  std::int32_t playStyle;
  std::int32_t strength;
  // The formation the side started with, not the one now fitted. Each switch is derived from this
  // name, so repeated switches do not drift away from the original shape.
  char formation[FORMATION_NAME_SIZE];
  std::int32_t selector;
  std::int32_t lastH, lastV;
  // The flight (the ball's launch count) whose out-of-play prediction the
  // mentality was last reconsidered for; -1 none.
  std::int32_t reconsideredFlight;
};
SideSettings g_settings[MATCH_SIDES] = {};
bool g_planned[4] = {};  // least involved, attacking, defensive, all-out
// Formation switches of each side's mentality and tactics changes this match.
std::int32_t g_formationSwitches[MATCH_SIDES] = {};

enum PlannedKind { kLeast, kAttack, kDefence, kAllOut };

constexpr std::int32_t kEventMentality = 158;
constexpr std::int32_t kCodeToAttack = 17;
constexpr std::int32_t kCodeToDefence = 18;
constexpr std::int32_t kCodeHoldLead = 22;
constexpr std::int32_t kSubEvery = 1200;
constexpr std::int32_t kPressingEvery = 500;
constexpr int kStrengthAttributes[6] = {2, 4, 8, 9, 10, 17};

bool validSide(int side) { return side == 0 || side == 1; }

std::int32_t noCompetition() { return TEAM_NO_COMPETITION; }
std::int32_t (*g_competitionId)() = noCompetition;

// Either a positive human count or a controller on one of the players is enough. A true result
// shuts off the CPU's mentality, pressing and effort decisions for the side.
bool hasHumans(int side) {
  const TeamRecord& t = g_teams[side];
  if (t.humanCount > 0) return true;
  for (int i = 0; i < t.playerCount && i < TEAM_PLAYERS; ++i)
    if (t.players[i] && t.players[i]->controller) return true;
  return false;
}

std::int32_t goals(int side) { return static_cast<std::int32_t>(g_statistics.scores[side]); }
std::int32_t scoreDiff(int side) { return goals(side) - goals(1 - side); }

bool tacticsIconsOn() { return CONFIG_getInt(g_tacticsIcon) != 0; }

std::int32_t rollPercent() { return MATH_simRandomRange(0, 100); }

// The statistics counts the planned substitutions weigh, from the player's
// entry of the match statistics: shots, goals, tackles made and possessions
// (the times he took the ball, which the ball module counts as touches). A
// player without an entry counts 0.
enum StatKind { kShots, kGoals, kTackles, kPossessions };
// Because a missing entry counts 0, a player without statistics ranks among the least involved and
// can be the first one taken off.
std::int32_t playerStat(const PlayerRecord* p, StatKind kind) {
  const PlayerStatistics* s = p ? p->statistics : nullptr;
  if (!s) return 0;
  switch (kind) {
    case kShots:
      return s->shots;
    case kGoals:
      return s->goals;
    case kTackles:
      return s->tacklesMade;
    case kPossessions:
      return s->touches;
  }
  return 0;
}
// Flag bit 3 keeps a player out of the planned substitutions.
bool statBit3(const PlayerRecord* p) { return p && p->statistics && (p->statistics->flags & STATS_NO_PLANNED_SUB) != 0; }

// Turns the roster's tactics word into the mentality scale: 1 becomes 3 (attacking), 2 becomes 1
// (defensive) and anything else 2. The roster can therefore not select 0 or 4, which come from the
// score logic.
std::int32_t mapMentality(std::int32_t word) { return word == 1 ? 3 : (word == 2 ? 1 : 2); }
std::int32_t mapPlayStyle(std::int32_t word) { return word == 0 ? 1 : (word == 1 ? 0 : 2); }

std::int32_t rosterWord(int side, int index) { return MATCHROSTER_getSide(side)->current.values[index]; }

// Candidates: outfield (index 1 on), not replaced, statistics bit 3 clear,
// of the position class (-1 any).
bool candidate(const PlayerRecord* p, std::int32_t positionClass) {
  // The const_cast is there because the accessor takes a mutable reference; the word is only read
  // here.
  if (!p || ai::replaced(*const_cast<PlayerRecord*>(p)) != 0 || statBit3(p)) return false;
  return positionClass < 0 || FORMATION_positionClass(p->role) == positionClass;
}

// The candidate with the least of a count (first on ties, from 1000); filter extra.
template <typename Filter>
PlayerRecord* least(int side, std::int32_t positionClass, StatKind kind, Filter filter) {
  const TeamRecord& t = g_teams[side];
  PlayerRecord* best = nullptr;
  std::int32_t bestCount = 1000;
  for (int i = 1; i < t.playerCount && i < TEAM_PLAYERS; ++i) {
    PlayerRecord* p = t.players[i];
    if (!candidate(p, positionClass) || !filter(p)) continue;
    const std::int32_t c = playerStat(p, kind);
    if (c < bestCount) {
      best = p;
      bestCount = c;
    }
  }
  return best;
}

// Used to borrow a position code: callers take this player's role to tell the bench search what
// kind of replacement is wanted, and he himself stays on.
PlayerRecord* firstOfClass(int side, std::int32_t positionClass) {
  const TeamRecord& t = g_teams[side];
  for (int i = 1; i < t.playerCount && i < TEAM_PLAYERS; ++i)
    if (candidate(t.players[i], positionClass)) return t.players[i];
  return nullptr;
}

// The bench player for a position code replaces the player; false when the
// bench has none for it.
bool substitute(int side, PlayerRecord* out, std::int32_t positionCode, PlannedKind kind) {
  // The position code may differ from that of the player going off, which is how a planned change
  // can swap, say, a defender for a forward.
  const std::int32_t in = MatchRoster::findPlayerNearPosition(side, positionCode);
  if (in < 0) return false;
  SUBS_request(side, out->playerId, in);
  // Marks him at once so that candidate() and TEAM_replaceInjured pass over him on later ticks.
  // The kind is marked as used only on this path, so a try that found nobody on the bench may be
  // repeated.
  ai::replaced(*out) = 1;
  g_planned[kind] = true;
  return true;
}

bool plannedAllowed(int side, PlannedKind kind) { return SUBS_getRemaining(side) > 0 && !g_planned[kind]; }

// Stores the new mentality even if no formation could be fitted, and counts a switch only when one
// was. Events go out for leaving 2 towards 3 or 1 and for any entry to 0; other steps, such as 4
// back to 3, are silent.
void setMentality(int side, std::int32_t value) {
  SideSettings& s = g_settings[side];
  const std::int32_t old = s.mentality;
  if (value == old) return;
  s.mentality = value;
  if (TEAM_switchFormation(side, value, s.playStyle)) ++g_formationSwitches[side];
  PlayerRecord* first = g_teams[side].players[0];
  if (old == 2 && value == 3) MATCHEVENT_broadcastTriple(kCodeToAttack, nullptr, first);
  if (old == 2 && value == 1) MATCHEVENT_broadcastTriple(kCodeToDefence, nullptr, first);
  if (value == 0) MATCHEVENT_broadcastTriple(kCodeHoldLead, nullptr, first);
  (void)kEventMentality;
}

}  // namespace

// Elapsed share of normal playing time: with halves of 300 seconds, 450 seconds played gives 450 /
// 600 = 0.75. It is 0.5 after one full half, and 0 while no half length is set.
float TEAM_matchTime() {
  const std::int32_t half = g_periods[0].playLength;  // actual seconds of a half
  if (half <= 0) return 0.0f;
  return static_cast<float>(g_clock.totalSeconds) / (2.0f * static_cast<float>(half));
}

// A null source restores the default, so the pointer can be called without a check.
void TEAM_setCompetitionIdSource(std::int32_t (*source)()) { g_competitionId = source ? source : noCompetition; }
std::int32_t TEAM_competitionId() { return g_competitionId(); }
TeamCompetitionIdSource TEAM_competitionIdSource() { return g_competitionId; }

// Needs the side's players, their attributes and the roster side to be filled in already, since
// strength is summed once here and not refreshed later.
void TEAM_initCpuManager(int side) {
  if (!validSide(side)) return;
  SideSettings& s = g_settings[side];
  s = SideSettings{};
  // Zero could equal a real launch count and make the first prediction look already handled, so
  // the marker starts at -1.
  s.reconsideredFlight = -1;
  const TeamRecord& t = g_teams[side];
  // Starts at index 1, so the player at index 0 adds nothing to the strength.
  for (int i = 1; i < t.playerCount && i < TEAM_PLAYERS; ++i) {
    const PlayerRecord* p = t.players[i];
    if (!p || !p->attributes) continue;
    for (int a : kStrengthAttributes) s.strength += p->attributes[a];
  }
  s.strength += 400 * MATCHROSTER_getSide(side)->bonus;
  s.mentality = mapMentality(rosterWord(side, 0));
  s.pressing = rosterWord(side, 1);
  s.playStyle = mapPlayStyle(rosterWord(side, 2));
  if (const std::uint8_t* r = FORMATION_getByListIndex(MATCHROSTER_getSide(side)->current.formationId))
    std::memcpy(s.formation, r + FORMATION_REC_NAME, FORMATION_NAME_SIZE);
  for (bool& f : g_planned) f = false;
  g_formationSwitches[side] = 0;
}

std::int32_t TEAM_formationSwitches(int side) { return validSide(side) ? g_formationSwitches[side] : 0; }

std::int32_t TEAM_getMentality(int side) { return validSide(side) ? g_settings[side].mentality : 2; }
std::int32_t TEAM_getPressing(int side) { return validSide(side) ? g_settings[side].pressing : 1; }
std::int32_t TEAM_getPlayStyle(int side) { return validSide(side) ? g_settings[side].playStyle : 1; }
std::int32_t TEAM_getStrength(int side) { return validSide(side) ? g_settings[side].strength : 0; }
const char* TEAM_getCurrentFormationName(int side) { return validSide(side) ? g_settings[side].formation : ""; }

// Only stores the values; the formation on the pitch follows when TEAM_reapplyFormation is called
// or a later change refits it. For a side with a human player, TEAM_updateHumanTactics overwrites
// them with the roster's tactics.
void TEAM_setCpuSettings(int side, std::int32_t mentality, std::int32_t pressing, std::int32_t playStyle) {
  if (!validSide(side)) return;
  g_settings[side].mentality = mentality;
  g_settings[side].pressing = pressing;
  g_settings[side].playStyle = playStyle;
}

float TEAM_getStrengthRatio(int a, int b) {
  if (!validSide(a) || !validSide(b)) return 1.0f;
  const std::int32_t sa = g_settings[a].strength, sb = g_settings[b].strength;
  // A side without strength would divide by 0: equal when both are, else the cap of 4.
  if (sb == 0) return sa == 0 ? 1.0f : 4.0f;
  return static_cast<float>(sa) / static_cast<float>(sb);
}

// Picks a formation record for the mentality and style and has it fitted. It returns false and
// leaves the formation alone when the tactics icons are switched on or no record matches; callers
// count a switch only on true.
bool TEAM_switchFormation(int side, std::int32_t mentality, std::int32_t playStyle) {
  if (!validSide(side) || tacticsIconsOn()) return false;
  const char* current = g_settings[side].formation;
  FormationRecord record = nullptr;
  // The two extremes, 4 and 0, have fixed formations and ignore the play style.
  if (mentality == 4) {
    record = FORMATION_findByName("2_3_5N");
  } else if (mentality == 0) {
    record = FORMATION_findByName("5_4_1N");
  } else if (playStyle == 1) {
    char base[FORMATION_NAME_SIZE];
    std::int32_t variant = 0, count = 0;
    FORMATION_parseName(current, base, &variant, &count);
    // Variant 0 is the defensive form of the base formation, 1 the normal and 2 the attacking one.
    // If the family lacks the wanted variant, mentalities 1 and 3 fall back on a fixed formation,
    // while 2 keeps the present one.
    const std::int32_t wanted = mentality == 1 ? 0 : (mentality == 2 ? 1 : 2);
    record = FORMATION_findInIndex(base, wanted, 0, FORMATION_OUTFIELD_SLOTS);
    if (!record && mentality == 1) record = FORMATION_findByName("4_4_1_1D");
    if (!record && mentality == 3) record = FORMATION_findByName("4_4_2A");
  } else {
    const char letter = mentality == 2 ? 'N' : (mentality == 3 ? 'A' : 'D');
    char name[FORMATION_NAME_SIZE + 8];
    // Builds the name from style, first character of the starting formation and mentality letter:
    // style 2, a formation starting with 4 and mentality 3 give "Win_4A". A side without a
    // formation name is treated as starting with 4.
    std::snprintf(name, sizeof name, "%s%c%c", playStyle == 2 ? "Win_" : "Lon_", current[0] ? current[0] : '4', letter);
    record = FORMATION_findByName(name);
  }
  if (!record) return false;
  SUBS_fitFormation(side, FORMATION_RECORD_ID + record[FORMATION_REC_LIST_POSITION]);
  return true;
}

// Fits the formation for the stored settings again without touching the switch counter.
void TEAM_reapplyFormation(int side) {
  if (validSide(side)) TEAM_switchFormation(side, g_settings[side].mentality, g_settings[side].playStyle);
}

// Unlike the planned substitutions this starts at index 0 and ignores both the planned kinds and
// the no-substitution flag.
void TEAM_replaceInjured(int side) {
  const TeamRecord& t = g_teams[side];
  for (int i = 0; i < t.playerCount && i < TEAM_PLAYERS && SUBS_getRemaining(side) > 0; ++i) {
    PlayerRecord* p = t.players[i];
    if (!p || (p->flags & PLAYER_INJURED) == 0 || ai::replaced(*p) != 0) continue;
    const std::int32_t in = MatchRoster::findPlayerNearPosition(side, p->role);
    if (in >= 0) SUBS_request(side, p->playerId, in);
    // Set even when the bench had nobody suitable, so the search is not repeated for the same
    // player on every tick.
    ai::replaced(*p) = 1;
  }
}

bool TEAM_subLeastInvolved(int side, std::int32_t, std::int32_t positionClass) {
  if (!validSide(side) || !plannedAllowed(side, kLeast)) return false;
  // A roll above the limit drops the idea, so the change is unlikely on a single try, and about
  // half as likely once fewer than three substitutions remain.
  const std::int32_t limit = SUBS_getRemaining(side) >= 3 ? 8 : 4;
  if (rollPercent() > limit) return false;
  PlayerRecord* p = least(side, positionClass, kPossessions, [](const PlayerRecord*) { return true; });
  return p && substitute(side, p, p->role, kLeast);
}

bool TEAM_subForAttack(int side, std::int32_t diff) {
  if (!validSide(side) || !plannedAllowed(side, kAttack)) return false;
  // Takes off the midfielder with the fewest possessions among those who have not scored.
  PlayerRecord* m = least(side, 2, kPossessions, [](const PlayerRecord* p) { return playerStat(p, kGoals) == 0; });
  PlayerRecord* f = firstOfClass(side, 3);
  // A forward must be on the pitch even if the midfielder ends up replaced like for like, since
  // his role is the code used for the attacking choice.
  if (!m || !f) return false;
  const bool forForward = diff > 1 || rollPercent() >= 60;
  return substitute(side, m, forForward ? f->role : m->role, kAttack);
}

// Takes off the forward with the fewest shots and no goal, and asks the bench for someone who fits
// a defender's position.
bool TEAM_subForDefence(int side, std::int32_t) {
  if (!validSide(side) || !plannedAllowed(side, kDefence)) return false;
  PlayerRecord* f = least(side, 3, kShots, [](const PlayerRecord* p) { return playerStat(p, kGoals) == 0; });
  PlayerRecord* d = firstOfClass(side, 1);
  return f && d && substitute(side, f, d->role, kDefence);
}

// The reverse trade: the defender with the fewest tackles makes way for a player suited to a
// forward's position.
bool TEAM_subForAllOut(int side, std::int32_t) {
  if (!validSide(side) || !plannedAllowed(side, kAllOut)) return false;
  PlayerRecord* d = least(side, 1, kTackles, [](const PlayerRecord*) { return true; });
  PlayerRecord* f = firstOfClass(side, 3);
  return d && f && substitute(side, d, f->role, kAllOut);
}

// Decides whether a CPU side that is behind goes all out. Three or more goals down it never does,
// and a human side never does either.
bool TEAM_chooseCpuMentality(int side, std::int32_t diff) {
  if (!validSide(side) || hasHumans(side) || diff <= -3) return false;
  std::int32_t chance = 0;
  const bool inCompetition = TEAM_competitionId() != TEAM_NO_COMPETITION;
  const std::int32_t round = CONFIG_getInt("OPTIONS/ROUNDTYPE");
  if (inCompetition && CONFIG_getInt("OPTIONS/GAMEMODE") != 1 && round != 1) {
    // In these competition rounds strength plays no part: 80 when one goal down, 60 when two down,
    // and no chance in rounds outside 6 to 8.
    chance = round >= 6 && round <= 8 ? (diff == -1 ? 80 : 60) : 0;
  } else {
    const float s = TEAM_getStrengthRatio(side, 1 - side);
    // Stronger sides get the lower column and the higher chance: a ratio of 1.3 at one goal down
    // gives column 1, so 60; two goals down it gives 30.
    const int column = s > 1.5f ? 0 : (s > 1.2f ? 1 : (s > 0.8f ? 2 : 3));
    static const std::int32_t kChance[2][4] = {{80, 60, 30, 10}, {60, 30, 10, 0}};
    chance = kChance[diff == -1 ? 0 : 1][column];
  }
  return rollPercent() < chance;
}

// Decides whether a leading CPU side shuts up shop at the end. The table runs opposite to the one
// above: the weaker side is the more likely to do it, so a ratio of 0.7 gives 60 with a one-goal
// lead and 80 with a larger one.
bool TEAM_chooseCpuMentalityLate(int side, std::int32_t diff) {
  if (!validSide(side) || hasHumans(side)) return false;
  const float s = TEAM_getStrengthRatio(side, 1 - side);
  const int column = s > 1.5f ? 0 : (s > 1.2f ? 1 : (s > 0.8f ? 2 : 3));
  static const std::int32_t kChance[2][4] = {{5, 20, 40, 60}, {20, 40, 60, 80}};
  return rollPercent() < kChance[diff <= 1 ? 0 : 1][column];
}

void TEAM_cpuSubstitutions(int side) {
  if (!validSide(side)) return;
  SideSettings& s = g_settings[side];
  const float x = TEAM_matchTime();
  const std::int32_t diff = scoreDiff(side);
  const bool doSubs = CONFIG_getInt(g_cpuSubs) != 0;
  // Tried only on ticks divisible by 1200, so this must be called every tick or chances are
  // missed. An attacking side tries from 0.6 of the match on, a normal one only between 0.7 and
  // 0.8.
  if (doSubs && g_clock.frameCounter % kSubEvery == 0) {
    if (s.mentality == 3 && x > 0.6f)
      TEAM_subForAttack(side, diff);
    else if (s.mentality == 2 && x > 0.7f && x < 0.8f)
      TEAM_subLeastInvolved(side, diff, 2);
  }
  // The mentality is left alone unless the side has its full number of players; the substitutions
  // above have no such condition.
  if (g_teams[side].playerCount != TEAM_PLAYERS || !ai::ballOutOfPlayPredicted() || hasHumans(side)) return;
  // Once per prediction: the prediction holds for many ticks, and a roll on
  // each of them would flip the mentality (and the formation) back and forth.
  const std::int32_t flight = ai::ballLaunchCount();
  if (s.reconsideredFlight == flight) return;
  s.reconsideredFlight = flight;
  TEAM_reconsiderMentality(side);
}

// Derives the mentality from score and time. A side one goal up plays 2 until 0.85 of the match, 1
// until 0.95, then 0 or 1 by the roll; one goal down it plays 2 until 0.3, 3 until 0.75, then 4 or
// 3.
void TEAM_reconsiderMentality(int side) {
  if (!validSide(side)) return;
  SideSettings& s = g_settings[side];
  const float x = TEAM_matchTime();
  const std::int32_t diff = scoreDiff(side);
  const bool doSubs = CONFIG_getInt(g_cpuSubs) != 0;
  const std::int32_t old = s.mentality;
  std::int32_t next = old;
  if (diff == 0) {
    // A side that went all out and drew level steps back to attacking and,
    // in the last quarter, stays there while level: dropping on to 2 at the
    // next ball out made every late equaliser two formation switches (the
    // matches with more than six switches a side were all such).
    next = old == 4 || (old == 3 && x >= 0.75f) ? 3 : 2;
  } else if (diff < 0) {
    // A side that has gone all out stays so while it is behind: the roll
    // only decides whether it goes, or the formation would flip with every
    // ball predicted out.
    next = x < 0.3f ? 2 : (x < 0.75f ? 3 : (old == 4 || TEAM_chooseCpuMentality(side, diff) ? 4 : 3));
  } else {
    // Likewise a side holding its lead at all costs keeps doing so.
    next = x < 0.85f ? 2
                     : (x < 0.95f ? (diff >= 3 ? 2 : 1) : (old == 0 || TEAM_chooseCpuMentalityLate(side, diff) ? 0 : 1));
  }
  // Nothing below runs without a change, so the matching substitution is tried once on entering 4
  // or 0, not at each later ball out.
  if (next == old) return;
  setMentality(side, next);
  if (!doSubs) return;
  if (next == 4) TEAM_subForAllOut(side, diff);
  if (next == 0) TEAM_subForDefence(side, diff);
}

void TEAM_rollPressing(int side) {
  if (!validSide(side) || hasHumans(side) || g_clock.frameCounter % kPressingEvery != 0) return;
  // Each row, picked by mentality, holds the chance of pressing 2 and then of pressing 0; the rest
  // gives 1. With mentality 1 (10, 20), a roll of 5 gives 2, 15 gives 0 and 50 gives 1.
  static const std::int32_t kBands[5][2] = {{0, 50}, {10, 20}, {20, 5}, {40, 0}, {60, 0}};
  const std::int32_t m = g_settings[side].mentality;
  const std::int32_t* cd = kBands[m >= 0 && m <= 4 ? m : 2];
  const std::int32_t r = rollPercent();
  g_settings[side].pressing = r < cd[0] ? 2 : (r < cd[0] + cd[1] ? 0 : 1);
}

// Effort from 0 to 1, based on strength and raised for a side well behind. Equal sides start from
// 1 * 0.25 = 0.25, and side 1 is cut to 0.2.
float TEAM_cpuEffort(int side) {
  if (!validSide(side)) return 0.0f;
  float ratio = TEAM_getStrengthRatio(side, 1 - side);
  float g = (ratio < 4.0f ? ratio : 4.0f) * 0.25f;
  if (side == 1) g *= 0.8f;
  // Goals behind, weighed more heavily early on; the added 0.5 keeps the divisor above zero at
  // kick-off. Three down at half-time gives 3 / 1.0 = 3, so the effort is multiplied by 1.25. The
  // cap of 4 limits the multiplier to 1.5.
  const float m = static_cast<float>(-scoreDiff(side)) / (TEAM_matchTime() + 0.5f);
  if (m > 2.0f) g *= 1.0f + 0.25f * ((m < 4.0f ? m : 4.0f) - 2.0f);
  return g < 0.0f ? 0.0f : (g > 1.0f ? 1.0f : g);
}

void TEAM_updateCpuEffort(int side) {
  if (!validSide(side) || hasHumans(side)) return;
  DIFFICULTY_setSideFactor(side, TEAM_cpuEffort(side));
}

void TEAM_updateHumanTactics(int side) {
  if (!validSide(side)) return;
  PlayerRecord* p = TEAM_getFirstHumanPlayer(&g_teams[side]);
  if (!p) return;
  SideSettings& s = g_settings[side];
  s.pressing = rosterWord(side, 1);
  const std::int32_t style = mapPlayStyle(rosterWord(side, 2));
  const std::int32_t mentality = mapMentality(rosterWord(side, 0));
  // The formation is refitted only when style or mentality changed. Both are stored before the
  // switch, so a combination without a formation is not tried again every tick. Writing them
  // directly, not through setMentality, also keeps the CPU's mentality events from going out.
  if (style != s.playStyle || mentality != s.mentality) {
    s.playStyle = style;
    s.mentality = mentality;
    if (TEAM_switchFormation(side, mentality, style)) ++g_formationSwitches[side];
  }
}

// Meant to run every tick, since the periodic rolls test the frame counter for exact multiples.
void TEAM_updateCpuManager() {
  for (int side = 0; side < MATCH_SIDES; ++side) {
    if (g_teams[side].playerCount <= 0) continue;
    if (hasHumans(side)) {
      TEAM_updateHumanTactics(side);
      continue;
    }
    // Injuries go first so that they have first call on the remaining substitutions. Pressing is
    // rolled after the mentality may have changed, because its chances depend on it.
    TEAM_replaceInjured(side);
    TEAM_cpuSubstitutions(side);
    TEAM_rollPressing(side);
    TEAM_updateCpuEffort(side);
  }
}
