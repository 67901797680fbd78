/*
 * Feeds the players' positions to the team services' diagrams and stores the returned cell indices
 * in the player records. buildSide makes a side's diagrams and, for the home side, the seed that
 * buildCombined starts from, so the combined diagrams hold home outfield positions as old as the
 * last home build. The tick spreads this work over three calls unless a full rebuild was forced.
 * The pitch size has to be set before a build, because each side's diagram is reset with it.
 */
#include "match/spacegrid.h"

#include "match/ball.h"
#include "match/indicators.h"
#include "match/records.h"
#include "match/services.h"
#include "platform/calllog.h"

namespace {

std::int32_t g_halfWidth16 = 0;
std::int32_t g_halfLength16 = 0;
std::int32_t g_counter = 0;
bool g_forceFull = false;

constexpr std::int32_t kSpaceIndicator = 12;
constexpr std::int32_t kSpaceDuration = 90;

bool isKeeper(const PlayerRecord* p) { return p->role == 0; }

const float* positionOf(const PlayerRecord* p) { return PLAYER_getPosition(p); }

std::int32_t insert(int diagram, PlayerRecord* p) {
  const float* at = positionOf(p);
  return MATCH_team().buildDiagram(diagram, at[0], at[2], p);
}

// A side's outfield diagram and its copy with the keeper; the home side's also
// seeds the combined diagrams.
void buildSide(int side) {
  const MatchTeamServices& team = MATCH_team();
  const int own = side == 0 ? DIAGRAM_HOME : DIAGRAM_AWAY;
  const int withKeeper = side == 0 ? DIAGRAM_HOME_KEEPER : DIAGRAM_AWAY_KEEPER;
  TeamRecord& t = g_teams[side];
  team.resetDiagram(own, g_halfWidth16, g_halfLength16);
  PlayerRecord* keeper = nullptr;
  for (int i = 0; i < t.playerCount; ++i) {
    // Empty player slots are skipped, and the keeper is held back until the outfield diagram has
    // been copied.
    PlayerRecord* p = t.players[i];
    if (!p) continue;
    if (isKeeper(p)) {
      keeper = p;
      continue;
    }
    p->cellIndex[own] = insert(own, p);
  }
  // Copied before the keeper goes in, so the side's own diagram stays outfield only. The outfield
  // indices are carried over to the copy instead of being inserted again.
  team.copyDiagram(own, withKeeper);
  for (int i = 0; i < t.playerCount; ++i)
    if (PlayerRecord* p = t.players[i]; p && !isKeeper(p)) p->cellIndex[withKeeper] = p->cellIndex[own];
  if (keeper) keeper->cellIndex[withKeeper] = insert(withKeeper, keeper);
  if (side == 0) {
    // Taken before finishDiagram, as buildCombined still inserts the away players into a copy of
    // it.
    team.copyDiagram(own, DIAGRAM_SEED);
    for (int i = 0; i < t.playerCount; ++i)
      if (PlayerRecord* p = t.players[i]; p && !isKeeper(p)) p->cellIndex[DIAGRAM_SEED] = p->cellIndex[own];
  }
  team.finishDiagram(own);
  team.finishDiagram(withKeeper);
}

// Home outfield players reuse their seed indices for both combined diagrams; only the away
// outfield and the keepers are inserted here.
void buildCombined() {
  const MatchTeamServices& team = MATCH_team();
  team.copyDiagram(DIAGRAM_SEED, DIAGRAM_BOTH);
  TeamRecord& home = g_teams[0];
  TeamRecord& away = g_teams[1];
  for (int i = 0; i < home.playerCount; ++i)
    if (PlayerRecord* p = home.players[i]; p && !isKeeper(p))
      p->cellIndex[DIAGRAM_BOTH] = p->cellIndex[DIAGRAM_BOTH_KEEPERS] = p->cellIndex[DIAGRAM_SEED];
  for (int i = 0; i < away.playerCount; ++i)
    if (PlayerRecord* p = away.players[i]; p && !isKeeper(p)) p->cellIndex[DIAGRAM_BOTH] = insert(DIAGRAM_BOTH, p);
  // Has to come after the away outfield and before the keepers, so that DIAGRAM_BOTH stays without
  // keepers.
  team.copyDiagram(DIAGRAM_BOTH, DIAGRAM_BOTH_KEEPERS);
  for (int i = 0; i < away.playerCount; ++i)
    if (PlayerRecord* p = away.players[i]; p && !isKeeper(p))
      p->cellIndex[DIAGRAM_BOTH_KEEPERS] = p->cellIndex[DIAGRAM_BOTH];
  for (TeamRecord* t : {&home, &away})
    for (int i = 0; i < t->playerCount; ++i)
      if (PlayerRecord* p = t->players[i]; p && isKeeper(p))
        p->cellIndex[DIAGRAM_BOTH_KEEPERS] = insert(DIAGRAM_BOTH_KEEPERS, p);
  team.finishDiagram(DIAGRAM_BOTH);
  team.finishDiagram(DIAGRAM_BOTH_KEEPERS);
}

}  // namespace

void SPACEGRID_setPitch(float halfWidth, float halfLength) {
  // Converts to 16.16 fixed point, cutting off any finer fraction: 1.5 becomes 98304. A half size
  // of 32768 or more would not fit the 32-bit value.
  g_halfWidth16 = static_cast<std::int32_t>(halfWidth * 65536.0f);
  g_halfLength16 = static_cast<std::int32_t>(halfLength * 65536.0f);
}

void SPACEGRID_reset() {
  g_counter = 0;
  g_forceFull = false;
}

void SPACEGRID_forceFullRebuild() { g_forceFull = true; }

void SPACEGRID_tick() {
  // The counter also advances on a forced tick. After a reset the first tick gives (0 + 1) % 3 =
  // 1, the away side; the second builds the combined diagrams and the third the home side.
  const std::int32_t c = g_counter++;
  if (g_forceFull) {
    g_forceFull = false;
    calllog::record("SPACEGRID_tick all");
    SPACEGRID_buildAll();
    return;
  }
  switch ((c + 1) % 3) {
    case 0:
      calllog::record("SPACEGRID_tick home");
      buildSide(0);
      break;
    case 1:
      calllog::record("SPACEGRID_tick away");
      buildSide(1);
      break;
    default:
      calllog::record("SPACEGRID_tick combined");
      buildCombined();
      break;
  }
}

void SPACEGRID_buildAll() {
  // The home side must precede the combined build, which copies its seed.
  buildSide(0);
  buildSide(1);
  buildCombined();
}

void SPACEGRID_showTeammateSpace() {
  calllog::record("SPACEGRID_showTeammateSpace");
  const PlayerRecord* owner = g_ball.owner;
  if (!owner || !owner->team) return;
  const TeamRecord* t = owner->team;
  for (int i = 0; i < t->playerCount; ++i) {
    const PlayerRecord* p = t->players[i];
    if (!p || p == owner) continue;
    INDICATOR_remove(p, kSpaceIndicator);
    // The index is as fresh as the last combined build, not this tick's positions.
    INDICATOR_add(p, kSpaceIndicator, kSpaceDuration, p->cellIndex[DIAGRAM_BOTH_KEEPERS]);
  }
}

std::int32_t SPACEGRID_counter() { return g_counter; }
