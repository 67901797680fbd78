/*
 * Runs a set piece from the choice of play to the start of each player's task.
 * SETPLAY_runSetPiecePath picks a play by situation, slot and zone, builds its roles mirrored into
 * the restart's quarter of the pitch, checks that they cover both teams, matches players to them
 * and starts the tasks. If a step yields nothing usable, it clears the state and starts a plain
 * restart. The steps share g_manager and depend on their order. Its role and play pointers lead
 * into the library's store, so they last only until the next load or release.
 */
#include "teamai/setplay_manager.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "actions/restarttasks.h"
#include "actions/tasks.h"
#include "anim/actor.h"
#include "anim/seq_bank.h"
#include "anim/seq_setup.h"
#include "db/profiles.h"
#include "match/census.h"
#include "match/ball.h"
#include "match/pitch.h"
#include "match/records.h"
#include "match/rules.h"
#include "match/rulesblock.h"
#include "platform/calllog.h"
#include "platform/config.h"
#include "platform/mathutil.h"
#include "platform/print.h"
#include "teamai/assign.h"
#include "teamai/formation.h"
#include "teamai/setplay_delivery.h"
#include "teamai/setplay_roles.h"
#include "teamai/setplay_state.h"
#include "teamai/setplay_taker.h"
#include "teamai/team.h"
#include "teamai/teamqueries.h"
#include "actions/receive.h"

SetPlayTuning g_setPlayTuning;

// Indexed by situation, with ten codes a row, so the valid entries are 0-9. The three default
// choices are positions in the row's codes: {1, 3, 6} in row 2 means 131073, 131076 and 131080. A
// code below 65536 is a corner, 65536 and up a direct kick, 131072 and up an indirect one.
const SetPlayChoiceRow kSetPlayChoiceRows[SETPLAY_SITUATIONS] = {
    {0, 2, {0, 1, 6}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
    {1, 8, {1, 4, 9}, {131072, 131073, 131074, 131075, 131076, 131077, 131078, 131079, 65536, 131080}},
    {2, 7, {1, 3, 6}, {131072, 131073, 131074, 131076, 131077, 131078, 131080, 65536, 65537, 65538}},
    {3, 7, {1, 3, 6}, {131072, 131073, 131074, 131076, 131077, 131078, 131080, 65536, 65537, 65538}},
    {4, 7, {4, 0, 6}, {131072, 131073, 131074, 131076, 131077, 131078, 131080, 65536, 65537, 65538}},
    {5, 7, {4, 0, 6}, {131072, 131073, 131074, 131076, 131077, 131078, 131080, 65536, 65537, 65538}},
    {6, 8, {4, 0, 9}, {131072, 131073, 131074, 131075, 131076, 131077, 131078, 131079, 65536, 131080}},
    {7, 2, {0, 1, 6}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
};

namespace {

struct NameRow {
  std::int32_t code;
  std::int32_t textId;
};
// Searched by code. A code added to the choice rows needs a line here too, or
// SETPLAY_getChoiceTextId gives -1 for it.
constexpr NameRow kNames[] = {
    {0, 10755},      {1, 10756},      {2, 10752},      {3, 10764},      {4, 10765},      {5, 10763},
    {6, 10750},      {7, 10753},      {8, 10754},      {9, 10751},      {65536, 10757},  {65537, 10758},
    {65538, 10770},  {65539, 10749},  {131072, 10768}, {131073, 10769}, {131074, 10766}, {131075, 10767},
    {131076, 10761}, {131077, 10762}, {131078, 10759}, {131079, 10760}, {131080, 10750},
};

// The role is a position and not a pointer, so pairs may be made only after the role rows have
// been sorted.
struct Pair {
  PlayerRecord* player;
  std::int32_t role;  // position in the team's role row
};

// Roles, counts and filled flags are indexed by row: 0 for the team taking the restart, 1 for the
// other. Pairs are indexed by team side, and rowOfTeam leads from a side to its row. A count can
// exceed the ten places of its row when a play has too many elements.
struct Manager {
  const SetPlay* play = nullptr;
  bool mirrorX = false, mirrorZ = false;
  int counts[2] = {0, 0};
  SetPieceRole roles[2][SETPLAY_SIDE_ELEMENTS] = {};
  bool filled[2][SETPLAY_SIDE_ELEMENTS] = {};
  Pair pairs[MATCH_SIDES][SETPLAY_SIDE_ELEMENTS] = {};
  int pairCount[MATCH_SIDES] = {0, 0};
  int rowOfTeam[MATCH_SIDES] = {0, 1};
  SetPieceZone zones[SETPLAY_ZONES] = {};
  SetPieceWall wall = {};
  // What the presentation and the rules hand the next restart.
  int choiceSlot = 0;
  const GUI::Profile* profile = nullptr;
  bool choiceGiven = false;  // a slot was handed for the next restart
  bool granted = false;
};
Manager g_manager;

// Only the pointers are kept, so the files' bytes must still be there when SETPLAY_initLibrary
// runs.
struct Files {
  const void* index = nullptr;
  std::size_t indexSize = 0;
  const void* archive = nullptr;
  std::size_t archiveSize = 0;
} g_files;

bool validSide(int side) { return side == 0 || side == 1; }

void readInt(const char* key, std::int32_t* value) {
  if (CONFIG_exists(key)) *value = CONFIG_getInt(key);
}
void readFloat(const char* key, float* value) {
  if (CONFIG_exists(key)) *value = CONFIG_getFloat(key);
}

// Sets all defaults first, in the order of the struct's fields, then lets each configured key
// replace its own; an absent key leaves the default.
void readTuning() {
  SetPlayTuning& t = g_setPlayTuning;
  t = {120, 50, 3.0f, 1.5f, 0.5f, 35, 2.0f, 0.04f, 3.0f, 45, 30, 8.0f, 0.1f, 0.2f};
  readInt("KICKTAKERCOUNTDOWNJOSTLE", &t.kickTakerCountdownJostle);
  readInt("KICKTAKERCOUNTDOWNRUN", &t.kickTakerCountdownRun);
  readFloat("JOSTLEMAXSPEED", &t.jostleMaxSpeed);
  readFloat("JOSTLEMINSPEED", &t.jostleMinSpeed);
  readFloat("JOSTLESTRENGTHMULTIPLIER", &t.jostleStrengthMultiplier);
  readInt("JOSTLERSTIMEOUT", &t.jostlersTimeout);
  readFloat("JOSTLERSBONUSMULTIPLIER", &t.jostlersBonusMultiplier);
  readFloat("JOSTLERSBONUSDETRACTOR", &t.jostlersBonusDetractor);
  readFloat("JOSTLERSFULCRUM", &t.jostlersFulcrum);
  readInt("JOSTLECPUMOVETIMER", &t.jostleCpuMoveTimer);
  readInt("JOSTLEGOALIESTUNTIME", &t.jostleGoalieStunTime);
  readFloat("RUNMINSPEED", &t.runMinSpeed);
  readFloat("CPUJOSTLEAGRESSIONMULTIPLIER", &t.cpuJostleAggressionMultiplier);
  readFloat("GOALIESKILLCPUMULTIPLIER", &t.goalieSkillCpuMultiplier);
}

// The zones are rectangles in the quarter of positive x and z, given by their outer corner and
// reaching inward. Zones 1 and 4, for instance, lie side by side: the first covers x from W - 576
// to W, the second goes on to W - 1092. They depend on the pitch size, which must be known before
// this runs.
void buildZones() {
  const float W = g_pitch.halfWidth, L = g_pitch.halfLength;
  const SetPieceZone z[SETPLAY_ZONES] = {
      {W, L, 1092.0f, 432.0f, 0, 1, 1.0f},
      {W, L - 432.0f, 576.0f, 432.0f, 1, 1, 0.8f},
      {W, L - 864.0f, 576.0f, 768.0f, 2, 2, 0.8f},
      {W, L - 1632.0f, 1092.0f, 480.0f, 3, 2, 0.8f},
      {W - 576.0f, L - 432.0f, 516.0f, 432.0f, 4, 1, 0.8f},
      {W - 576.0f, L - 864.0f, 516.0f, 384.0f, 5, 2, 0.7f},
      {W - 576.0f, L - 1248.0f, 516.0f, 384.0f, 6, 2, 0.8f},
      {W - 1092.0f, L - 864.0f, 528.0f, 384.0f, 7, 8, 0.0f},
      {W - 1620.0f, L - 864.0f, 537.6f, 384.0f, 8, 8, 0.0f},
      {W - 1092.0f, L - 1248.0f, 528.0f, 384.0f, 9, 3, 0.5f},
      {W - 1620.0f, L - 1248.0f, 537.6f, 384.0f, 10, 3, 0.5f},
      {W - 1092.0f, L - 1632.0f, 528.0f, 480.0f, 11, 3, 0.5f},
      {W - 1620.0f, L - 1632.0f, 537.6f, 480.0f, 12, 3, 0.5f},
  };
  std::memcpy(g_manager.zones, z, sizeof z);
}

// Leaves the play pointer, the wall and the handed choice alone, so callers that drop the play
// must null the pointer themselves.
void clearRoles() {
  g_manager.mirrorX = g_manager.mirrorZ = false;
  g_manager.counts[0] = g_manager.counts[1] = 0;
  std::memset(g_manager.roles, 0, sizeof g_manager.roles);
  std::memset(g_manager.filled, 0, sizeof g_manager.filled);
  std::memset(g_manager.pairs, 0, sizeof g_manager.pairs);
  g_manager.pairCount[0] = g_manager.pairCount[1] = 0;
}

float wrap(float a) { return Animation::WrapAngle(a); }

// Situation of a zone group at a point (8 for group 8: no row).
std::int32_t situationOfGroup(std::int32_t group, bool negativeProduct) {
  // A negative product of x and z means the spot is mirrored on one axis only, and groups 1, 2, 3
  // then become 6, 5, 4. Group 8 passes through and, being no valid situation, leads to the fixed
  // free kick in SETPLAY_chooseSetPlay.
  switch (group) {
    case 1:
      return negativeProduct ? 6 : 1;
    case 2:
      return negativeProduct ? 5 : 2;
    case 3:
      return negativeProduct ? 4 : 3;
    default:
      return group;
  }
}

// Null for an empty pair or a role that was not built, so callers must test the result.
const SetPieceRole* roleOfPair(const TeamRecord* team, int i) {
  const int side = team->side;
  const Pair& p = g_manager.pairs[side][i];
  if (!p.player || p.role < 0 || p.role >= SETPLAY_SIDE_ELEMENTS) return nullptr;
  const int row = g_manager.rowOfTeam[side];
  return g_manager.filled[row][p.role] ? &g_manager.roles[row][p.role] : nullptr;
}

// The first element of a taker group is the one who kicks; SETPLAY_startRoles makes the group's
// others lay-off takers.
bool firstOfGroup(const SetPieceRole* role) {
  return role && role->group && role->group->elementCount > 0 && role->group->elements[0] == role->element;
}

// Leaves out one player, because the matching starts at index 1 of the team's list, and caps the
// rest at the places in a role row.
int outfieldCount(const TeamRecord& t) { return std::max(0, std::min(t.playerCount - 1, SETPLAY_SIDE_ELEMENTS)); }

}  // namespace

// --- Life cycle ------------------------------------------------------------------------------

void SETPLAY_initManager() {
  // Needs the pitch measures and the configuration in place, as zones and tuning are worked out
  // here. The library is not touched; it has its own start and shutdown.
  g_manager.play = nullptr;
  clearRoles();
  g_manager.wall = {};
  g_manager.choiceSlot = 0;
  g_manager.profile = nullptr;
  g_manager.choiceGiven = false;
  g_manager.granted = false;
  buildZones();
  readTuning();
  SETPLAY_resetTakerState();
  SETPLAY_resetDelivery();
  RECEIVE_setPendingReceiver(nullptr, 0, nullptr);
}

void SETPLAY_setLibraryFiles(const void* index, std::size_t indexSize, const void* archive, std::size_t archiveSize) {
  g_files = {index, index ? indexSize : 0, archive, archive ? archiveSize : 0};
}

void SETPLAY_initLibrary() {
  AI::SetPlayLibrary::Init(g_files.index, g_files.indexSize, g_files.archive, g_files.archiveSize);
}

// Releasing frees the store that the play and the roles point into, so both are cleared in the
// same call.
void SETPLAY_shutdownLibrary() {
  AI::SetPlayLibrary::Release();
  g_manager.play = nullptr;
  clearRoles();
}

// A slot outside 0-3 becomes 0, which stands for the row's default entry. The choice serves one
// restart: SETPLAY_runSetPiecePath or SETPLAY_spendChoice uses it up.
void SETPLAY_setChoice(int slot, const GUI::Profile* profile) {
  g_manager.choiceSlot = slot >= 0 && slot <= 3 ? slot : 0;
  g_manager.profile = profile;
  g_manager.choiceGiven = true;
}
void SETPLAY_spendChoice() { g_manager.choiceGiven = false; }
void SETPLAY_setChosenSetPlayGranted(bool granted) { g_manager.granted = granted; }

std::int32_t SETPLAY_getManagerState() { return g_manager.play ? 1 : 0; }
bool SETPLAY_isSetPlayChosen() { return g_manager.choiceGiven; }
// Gives 0 for a spot outside the zones, the same number as a corner situation, so
// SETPLAY_acceptsSpot is needed to tell whether a zone was hit.
std::int32_t SETPLAY_zoneForSpot(const float spot[3]) { return spot ? SETPLAY_getZoneSituation(spot) : 0; }
bool SETPLAY_acceptsSpot(const float spot[3]) { return spot && SETPLAY_isInZone(spot); }
// Refuses values out of range with -1, where SETPLAY_getChoiceCode would fall back to row 0 or the
// default entry.
std::int32_t SETPLAY_profileOption(const GUI::Profile* profile, std::int32_t zone, std::int32_t option) {
  if (zone < 0 || zone >= SETPLAY_SITUATIONS || option < 0 || option > 3) return -1;
  return SETPLAY_getChoiceCode(profile, zone, option);
}

void SETPLAY_startPlainRestart(int side, const float spot[3]) {
  if (!validSide(side) || !spot) return;
  TeamRecord& T = g_teams[side];
  TeamRecord& O = g_teams[1 - side];
  PlayerRecord* taker = nullptr;
  if (g_matchState.phase == PHASE_CORNER) {
    // True when x and z differ in sign, which picks the corner taker for that side of the goal: x
    // = -10 with z = 20 asks for taker 1.
    const bool mirrored = (spot[0] < 0.0f) != (spot[2] < 0.0f);
    taker = TEAM_getSetPieceTaker(side, mirrored ? 1 : 0);
  }
  if (!taker) taker = TEAM_findNearestPlayer(spot, &T, -1, nullptr);
  // Both teams are reset before the taker gets his task; the other way round the reset would wipe
  // it out.
  TEAM_setTaskForAll(&T, TASK_DEFAULT, -1, 0);
  TEAM_setTaskForAll(&O, TASK_DEFAULT, -1, 0);
  TEAM_clearPartnerLinks(&T);
  TEAM_clearPartnerLinks(&O);
  g_matchState.restartTaker = taker;
  if (taker) SETPLAY_startDeadBallTaker(taker);
}

// A play is used only if its roles serve both teams. Otherwise control falls through to the
// clearing below and the plain restart, so the restart goes ahead in either case.
void SETPLAY_runSetPiecePath(int side, const float spot[3]) {
  if (!validSide(side) || !spot) return;
  // A computer taker's choice: no profile and a slot at random (one draw,
  // only when there are set plays to choose among); a slot handed for this
  // restart (a human's pick) is used once.
  if (!g_manager.choiceGiven && g_teams[side].humanCount == 0 && AI::SetPlayLibrary::EntryCount() > 0) {
    g_manager.choiceSlot = static_cast<int>(MATH_simRandom() % 4u);
    g_manager.profile = nullptr;
  }
  // Spent before the choice is made; SETPLAY_chooseSetPlay reads the slot and the profile, not
  // this flag.
  g_manager.choiceGiven = false;
  const SetPlay* play = SETPLAY_chooseSetPlay();
  // The census counts a free kick as direct when its set play strikes at goal.
  if (g_matchState.phase == PHASE_FREE_KICK)
    CENSUS_count(side, play && play->kind == SETPLAY_KIND_DIRECT ? CENSUS_FREE_KICK_DIRECT : CENSUS_FREE_KICK_INDIRECT);
  if (play) {
    SETPLAY_buildRoles(play, spot);
    if (SETPLAY_rolesServe(side)) {
      SETPLAY_matchPlayersToRoles(side);
      SETPLAY_startRoles();
      return;
    }
  }
  // SETPLAY_buildRoles sets the play even when its roles turn out too few, so it has to be dropped
  // here or SETPLAY_currentSetPlay would still report it.
  g_manager.play = nullptr;
  clearRoles();
  SETPLAY_startPlainRestart(side, spot);
}

// --- Choosing and building -------------------------------------------------------------------

const SetPlay* SETPLAY_chooseSetPlay() {
  const float* spot = g_ball.restartSpot;
  const GUI::Profile* profile = g_manager.profile;
  const int slot = g_manager.choiceSlot;
  if (g_matchState.phase == PHASE_CORNER) {
    // Corners where x and z share a sign use row 0, the others row 7. Corner members are looked up
    // at level 0.
    const std::int32_t situation = spot[0] * spot[2] >= 0.0f ? 0 : 7;
    return AI::SetPlayLibrary::Find(SETPLAY_getChoiceCode(profile, situation, slot), 0);
  }
  if (g_matchState.phase == PHASE_FREE_KICK) {
    const SetPieceZone* zone = SETPLAY_findZone(spot);
    if (!zone) return nullptr;
    const std::int32_t situation = situationOfGroup(zone->group, spot[0] * spot[2] < 0.0f);
    // The rules grant the chosen set play by their roll against the zone's weight.
    const bool granted = g_manager.granted || g_rules.dangerousFreeKick != 0;
    // A spot in group 8 has no row of its own and gets the fixed code even when the choice was
    // granted.
    const std::int32_t code = granted && situation < SETPLAY_SITUATIONS
                                  ? SETPLAY_getChoiceCode(profile, situation, slot)
                                  : SETPLAY_FIXED_FREE_KICK;
    // For free kicks the level is the zone's id, so one code leads to a different member in each
    // zone.
    return AI::SetPlayLibrary::Find(code, zone->id);
  }
  return nullptr;
}

// Plays are laid out for positive x and z and mirrored here into the restart's quarter. Each
// element with a usable sequence becomes one role: its start spot is worked out first, then
// mirrored, then its heading and mirrored flag follow. An element that is skipped leaves its row
// short, which SETPLAY_rolesServe detects.
void SETPLAY_buildRoles(const SetPlay* play, const float spot[3]) {
  clearRoles();
  g_manager.play = nullptr;
  if (!play || !spot) return;
  g_manager.mirrorX = spot[0] < 0.0f;
  g_manager.mirrorZ = spot[2] < 0.0f;
  Animation::SequenceBank* bank = Animation::GlobalSequenceBank();
  for (int g = 0; g < play->groupCount; ++g) {
    const SetPlayGroup* group = play->groups[g];
    for (int e = 0; e < group->elementCount; ++e) {
      const SetPlayElement* el = group->elements[e];
      const Animation::Sequence* seq = el->sequence;
      if (!bank || !seq || seq->bank != bank) continue;
      float h = bank->GetEntryHeading(seq) + group->heading;
      float p[3] = {group->spot[0], group->spot[1], group->spot[2]};
      const std::uint32_t first = bank->GetFirstLink(seq->handle);
      // The low 16 bits of a handle are the entry's index in the bank; the check keeps a bad link
      // from reading past it.
      if (first == Animation::kNoEntry || (first & 0xFFFF) >= bank->count) continue;
      const Animation::SequenceBankEntry* linked = bank->Entry(first & 0xFFFF);
      if (!linked) continue;
      // The spot belongs to the group, but the player begins with another sequence, so he is moved
      // by the offset between the two. With d = 100 and b = 0.25 turns x grows by 100; a flipped
      // group has b = -0.25 and x shrinks by 100. This comes before the mirroring so that the
      // offset is mirrored too.
      if (linked != seq) {
        float d = 0.0f, a = 0.0f;
        bank->GetEntryOffset(seq, linked, &d, &a);
        float b = bank->GetEntryHeading(linked) + a + group->heading;
        if (group->flip) b = -b;
        p[0] += d * MATH_sinRev(b);
        p[2] += d * MATH_cosRev(b);
      }
      if (g_manager.mirrorZ) p[2] = -p[2];
      if (g_manager.mirrorX) {
        p[0] = -p[0];
        h = -h;
      }
      // Mirroring z reflects the heading about a quarter turn: 0.1 becomes 0.4 and -0.1 becomes
      // -0.4. The two branches differ by a whole turn at most.
      if (g_manager.mirrorZ) h = h > 0.0f ? 0.5f - h : -0.5f - h;
      // Mirroring on both axes is a half turn of the pitch, which keeps left and right as they
      // are, so only a single mirror counts. A flipped group reverses the result once more.
      bool mirrored = g_manager.mirrorX != g_manager.mirrorZ;
      if (group->flip) {
        h = -h;
        mirrored = !mirrored;
      }
      const int row = el->side == 0 ? 0 : 1;
      const int at = g_manager.counts[row];
      if (at >= SETPLAY_SIDE_ELEMENTS) {
        ++g_manager.counts[row];  // counted so the caller sees the overflow
        continue;
      }
      g_manager.roles[row][at] = {{p[0], p[1], p[2]}, wrap(h), mirrored, el, group};
      g_manager.filled[row][at] = true;
      ++g_manager.counts[row];
    }
  }
  // The filled roles in element order; equal orders keep their build order.
  for (int row = 0; row < 2; ++row) {
    // The filled flags need no sorting, since the first n places are all set.
    const int n = std::min(g_manager.counts[row], SETPLAY_SIDE_ELEMENTS);
    std::stable_sort(g_manager.roles[row], g_manager.roles[row] + n,
                     [](const SetPieceRole& a, const SetPieceRole& b) { return a.element->order < b.element->order; });
  }
  g_manager.play = play;
}

// Turns a play down if an element gave no role, a row has more than ten, or a team has more
// outfield players than roles. A team of 11 needs 10 roles; one reduced to 9 needs 8 and can still
// use a play with 10.
bool SETPLAY_rolesServe(int restartSide) {
  if (!g_manager.play || !validSide(restartSide)) return false;
  // Every element must have produced a role.
  int elements[2] = {0, 0};
  for (int g = 0; g < g_manager.play->groupCount; ++g)
    for (int e = 0; e < g_manager.play->groups[g]->elementCount; ++e)
      ++elements[g_manager.play->groups[g]->elements[e]->side == 0 ? 0 : 1];
  for (int row = 0; row < 2; ++row) {
    const TeamRecord& t = g_teams[row == 0 ? restartSide : 1 - restartSide];
    const int n = g_manager.counts[row];
    if (n != elements[row] || n > SETPLAY_SIDE_ELEMENTS || n < t.playerCount - 1) return false;
  }
  return true;
}

// The cost is the distance from the player's place in the formation to the role's spot, less 5 for
// each point of the attribute the role asks for. A distance of 600 with an attribute of 80 costs
// 200, while 300 would fall below zero and costs 0. If the formation gives no target, his present
// position counts.
std::int32_t SETPLAY_roleCost(const PlayerRecord* player, const SetPieceRole* role) {
  if (!player || !role || !role->element) return 0;
  float target[3];
  if (!FORMATION_getShapeTarget(player, target)) std::memcpy(target, PLAYER_getPosition(player), sizeof target);
  const float dx = role->spot[0] - target[0], dy = role->spot[1] - target[1], dz = role->spot[2] - target[2];
  const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
  const int attribute = role->element->skill == 2 ? 9 : role->element->skill == 3 ? 16 : 0;
  const float s = attribute && player->attributes ? static_cast<float>(player->attributes[attribute]) : 0.0f;
  std::int32_t cost = static_cast<std::int32_t>(d - 5.0f * s);
  if (cost < 0) cost = 0;
  // Keeps the team's set-piece takers 9 and 2 out of the secondary places in a taker group: 2000
  // extra makes another player nearly always cheaper.
  if (role->group && role->group->roleType == SETPLAY_ROLE_TAKER && role->group->elementCount > 1 &&
      !firstOfGroup(role) && player->team) {
    const int side = player->team->side;
    if (player == TEAM_getSetPieceTaker(side, 9) || player == TEAM_getSetPieceTaker(side, 2)) cost += 2000;
  }
  return cost;
}

// Settles a taker before costs are weighed. At a corner the designated player depends on the side,
// 1 when one axis is mirrored and 0 otherwise. At a free kick it is taker 2, and only for the
// first place of the group.
bool SETPLAY_isForcedTaker(const PlayerRecord* player, const SetPieceRole* role) {
  if (!player || !player->team || !role || !role->group || role->group->roleType != SETPLAY_ROLE_TAKER ||
      !g_manager.play)
    return false;
  const int side = player->team->side;
  if (g_manager.play->kind == SETPLAY_KIND_CORNER)
    return player == TEAM_getSetPieceTaker(side, g_manager.mirrorX != g_manager.mirrorZ ? 1 : 0);
  return firstOfGroup(role) && player == TEAM_getSetPieceTaker(side, 2);
}

// Needs built and sorted roles. Forced takers are paired first, then the remaining players and
// roles go through a lowest-cost assignment, so each player gets one role and no role is given
// twice.
void SETPLAY_matchPlayersToRoles(int restartSide) {
  if (!validSide(restartSide)) return;
  for (int side = 0; side < MATCH_SIDES; ++side) {
    TeamRecord& team = g_teams[side];
    const int row = side == restartSide ? 0 : 1;
    g_manager.rowOfTeam[side] = row;
    // A short-handed team fills only the first n roles of its row; as the rows are sorted by
    // element order, the highest orders are the ones dropped.
    const int n = std::min(outfieldCount(team), std::min(g_manager.counts[row], SETPLAY_SIDE_ELEMENTS));
    bool playerTaken[TEAM_PLAYERS] = {};
    bool roleTaken[SETPLAY_SIDE_ELEMENTS] = {};
    int pairs = 0;
    for (int i = 1; i <= n; ++i) {
      PlayerRecord* p = team.players[i];
      for (int r = 0; r < n; ++r) {
        if (roleTaken[r] || !SETPLAY_isForcedTaker(p, &g_manager.roles[row][r])) continue;
        g_manager.pairs[side][pairs++] = {p, r};
        playerTaken[i] = roleTaken[r] = true;
        break;
      }
    }
    std::vector<int> freePlayers, freeRoles;
    for (int i = 1; i <= n; ++i)
      if (!playerTaken[i]) freePlayers.push_back(i);
    for (int r = 0; r < n; ++r)
      if (!roleTaken[r]) freeRoles.push_back(r);
    const int m = static_cast<int>(freePlayers.size());
    if (m > 0) {
      // A square table with players as rows and roles as columns; the two lists are equally long
      // because every forced pair removed one from each.
      std::vector<std::int32_t> cost(static_cast<std::size_t>(m * m)), rowsol(static_cast<std::size_t>(m));
      for (int r = 0; r < m; ++r)
        for (int c = 0; c < m; ++c)
          cost[r * m + c] = SETPLAY_roleCost(team.players[freePlayers[r]], &g_manager.roles[row][freeRoles[c]]);
      // If the solver gives up, the players take the free roles in list order, so everyone still
      // gets one.
      if (!ASSIGN_solve(cost.data(), m, rowsol.data(), 100000))
        for (int r = 0; r < m; ++r) rowsol[r] = r;
      // rowsol holds a position in freeRoles, which has to be turned back into a role: with
      // freeRoles {0, 2, 3}, a solution of 1 means role 2.
      for (int r = 0; r < m; ++r) g_manager.pairs[side][pairs++] = {team.players[freePlayers[r]], freeRoles[rowsol[r]]};
    }
    // Sorting by team slot fixes the order in which SETPLAY_startRoles starts the players, and
    // which one SETPLAY_getPartner meets first.
    std::stable_sort(g_manager.pairs[side], g_manager.pairs[side] + pairs,
                     [](const Pair& a, const Pair& b) { return a.player->teamSlot < b.player->teamSlot; });
    g_manager.pairCount[side] = pairs;
  }
}

// The pointer leads into g_manager.roles and holds only until the roles are cleared or built
// again.
const SetPieceRole* SETPLAY_getRole(const PlayerRecord* player) {
  if (!player || !player->team || player->role == 0) return nullptr;  // a keeper has no role
  const int side = player->team->side;
  for (int i = 0; i < g_manager.pairCount[side]; ++i)
    if (g_manager.pairs[side][i].player == player) return roleOfPair(player->team, i);
  return nullptr;
}

// Partners are opponents whose roles come from the same group; if several share it, the one in the
// lowest team slot is returned.
PlayerRecord* SETPLAY_getPartner(const PlayerRecord* player) {
  const SetPieceRole* mine = SETPLAY_getRole(player);
  if (!mine) return nullptr;
  const TeamRecord* other = &g_teams[1 - player->team->side];
  for (int i = 0; i < g_manager.pairCount[other->side]; ++i) {
    const SetPieceRole* r = roleOfPair(other, i);
    if (r && r->group == mine->group) return g_manager.pairs[other->side][i].player;
  }
  return nullptr;
}

// Runs after the matching. The restart taker is stored before any task begins, and the wall is
// measured last, when the wall players have their task.
void SETPLAY_startRoles() {
  if (!g_manager.play) return;
  const int restartSide = g_manager.rowOfTeam[0] == 0 ? 0 : 1;
  TeamRecord& attack = g_teams[restartSide];
  for (int i = 0; i < g_manager.pairCount[restartSide]; ++i) {
    const SetPieceRole* r = roleOfPair(&attack, i);
    if (r && r->group->roleType == SETPLAY_ROLE_TAKER && firstOfGroup(r))
      g_matchState.restartTaker = g_manager.pairs[restartSide][i].player;
  }
  // Players without a role (the keepers) keep to normal play.
  for (int side = 0; side < MATCH_SIDES; ++side) {
    TeamRecord& team = g_teams[side];
    for (int i = 0; i < g_manager.pairCount[side]; ++i) {
      const SetPieceRole* r = roleOfPair(&team, i);
      PlayerRecord* p = g_manager.pairs[side][i].player;
      if (!r || !p) continue;
      const std::int32_t type = r->group->roleType;
      // The order of the tests matters: the direct kick must come before the general first taker,
      // and both before the lay-off case. Types 3-5 become role players, and whatever is left over
      // stands.
      if (type == SETPLAY_ROLE_TIMED)
        SETPLAY_startTimedRole(p);
      else if (type == SETPLAY_ROLE_WALL)
        SETPLAY_startWallPlayer(p);
      else if (type == SETPLAY_ROLE_TAKER && firstOfGroup(r) && g_manager.play->kind == SETPLAY_KIND_DIRECT)
        SETPLAY_startFreeKickShooter(p);
      else if (type == SETPLAY_ROLE_TAKER && firstOfGroup(r))
        SETPLAY_startKickTaker(p);
      else if (type == SETPLAY_ROLE_TAKER)
        SETPLAY_startLayOffTaker(p);
      else if (type >= 3 && type <= 5)
        SETPLAY_startRolePlayer(p);
      else
        SETPLAY_startStandingRole(p);
    }
  }
  SETPLAY_setFinishKind(static_cast<std::int32_t>(MATH_simRandom() % 3));
  const float W = g_pitch.halfWidth;
  SetPieceWall& wall = g_manager.wall;
  // Starts from opposite extremes so that the first wall player inside the touchlines replaces
  // both. Players at x = -100 and x = 60 put the centre at x = -20; with no wall player it stays
  // at the origin and standing is false.
  wall = {{W, 0.0f, 0.0f}, {-W, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, false};
  float least = W, greatest = -W;
  bool any = false;
  for (PlayerRecord* p : SETPLAY_playersInPlay()) {
    if (p->taskId != SETPLAY_TASK_WALL) continue;
    const float* at = PLAYER_getPosition(p);
    if (at[0] < least) {
      least = at[0];
      std::memcpy(wall.leastX, at, sizeof wall.leastX);
    }
    if (at[0] > greatest) {
      greatest = at[0];
      std::memcpy(wall.greatestX, at, sizeof wall.greatestX);
    }
    any = true;
  }
  if (any) {
    wall.centre[0] = (wall.leastX[0] + wall.greatestX[0]) * 0.5f;
    wall.centre[2] = (wall.leastX[2] + wall.greatestX[2]) * 0.5f;
    wall.standing = true;
  }
  // Set only when a play's roles have been started; a plain restart does not pass here.
  g_matchState.flags |= MATCH_SET_PIECE_ARRANGED;
}

const SetPlay* SETPLAY_currentSetPlay() { return g_manager.play; }
// May be more than ten after an overflow, so walk the row through SETPLAY_roleAt, which checks the
// range.
int SETPLAY_roleCount(int row) { return row == 0 || row == 1 ? g_manager.counts[row] : 0; }
const SetPieceRole* SETPLAY_roleAt(int row, int i) {
  if ((row != 0 && row != 1) || i < 0 || i >= SETPLAY_SIDE_ELEMENTS || !g_manager.filled[row][i]) return nullptr;
  return &g_manager.roles[row][i];
}
// Numbers the roles through both rows: position 3 of row 1 is 13. A null or foreign pointer gives
// -1, and SETPLAY_roleByIndex turns the number back into the role.
std::int32_t SETPLAY_roleIndex(const SetPieceRole* role) {
  for (int row = 0; row < 2; ++row)
    if (role >= g_manager.roles[row] && role < g_manager.roles[row] + SETPLAY_SIDE_ELEMENTS)
      return row * SETPLAY_SIDE_ELEMENTS + static_cast<std::int32_t>(role - g_manager.roles[row]);
  return -1;
}
const SetPieceRole* SETPLAY_roleByIndex(std::int32_t index) {
  if (index < 0 || index >= 2 * SETPLAY_SIDE_ELEMENTS) return nullptr;
  return SETPLAY_roleAt(index / SETPLAY_SIDE_ELEMENTS, index % SETPLAY_SIDE_ELEMENTS);
}
const SetPieceWall& SETPLAY_getWall() { return g_manager.wall; }
bool SETPLAY_mirrorX() { return g_manager.mirrorX; }
bool SETPLAY_mirrorZ() { return g_manager.mirrorZ; }

// --- Zones and choices -----------------------------------------------------------------------

const SetPieceZone* SETPLAY_findZone(const float point[3]) {
  if (!point) return nullptr;
  // The absolute values fold all four quarters onto the one the zones are laid out in. Zones share
  // their edges and the first match wins, so a spot at z = L - 432 near the touchline belongs to
  // zone 0, not zone 1. The width test keeps zones that were not built yet from matching the
  // centre spot.
  const float x = std::fabs(point[0]), z = std::fabs(point[2]);
  for (const SetPieceZone& zone : g_manager.zones)
    if (x <= zone.outerX && x >= zone.outerX - zone.width && z <= zone.outerZ && z >= zone.outerZ - zone.depth &&
        zone.width > 0.0f)
      return &zone;
  return nullptr;
}

bool SETPLAY_isInZone(const float point[3]) { return SETPLAY_findZone(point) != nullptr; }

std::int32_t SETPLAY_getZoneSituation(const float point[3]) {
  const SetPieceZone* zone = SETPLAY_findZone(point);
  return zone ? situationOfGroup(zone->group, point[0] * point[2] < 0.0f) : 0;
}

// Worked out in the positive quarter and then given the point's signs. For zone 0 with x negative
// and z positive that is -(W - 546) and L - 216.
bool SETPLAY_getZoneCentre(const float point[3], float out[3]) {
  const SetPieceZone* zone = SETPLAY_findZone(point);
  if (!zone || !out) return false;
  out[0] = zone->outerX - zone->width * 0.5f;
  out[1] = 0.0f;
  out[2] = zone->outerZ - zone->depth * 0.5f;
  if (point[0] < 0.0f) out[0] = -out[0];
  if (point[2] < 0.0f) out[2] = -out[2];
  return true;
}

float SETPLAY_getZoneWeight(const float point[3]) {
  const SetPieceZone* zone = SETPLAY_findZone(point);
  return zone ? zone->weight : 0.0f;
}

void SETPLAY_getZoneGroupBounds(int query, float* minX, float* minZ, float* maxX, float* maxZ) {
  // Queries 4, 5 and 6 stand for groups 3, 2 and 1 on the mirrored side, the reverse of what
  // situationOfGroup does.
  const int group = query == 4 ? 3 : query == 5 ? 2 : query == 6 ? 1 : query;
  float lx = g_pitch.halfWidth, hx = 0.0f, lz = g_pitch.length, hz = 0.0f;
  for (const SetPieceZone& z : g_manager.zones) {
    if (z.group != group || z.width <= 0.0f) continue;
    hx = std::max(hx, z.outerX);
    lx = std::min(lx, z.outerX - z.width);
    hz = std::max(hz, z.outerZ);
    lz = std::min(lz, z.outerZ - z.depth);
  }
  if (query >= 4 && query <= 6) {
    lx = -lx;
    hx = -hx;
  }
  if (minX) *minX = lx;
  if (minZ) *minZ = lz;
  if (maxX) *maxX = hx;
  if (maxZ) *maxZ = hz;
}

bool SETPLAY_getPracticeZone(int zone, float outMin[3], float outMax[3]) {
  if (!outMin || !outMax) return false;
  SETPLAY_getZoneGroupBounds(zone, &outMin[0], &outMin[2], &outMax[0], &outMax[2]);
  outMin[1] = outMax[1] = 0.0f;
  return true;
}

// Slot 0 takes the row's default entry, slots 1-3 the profile's picks, or the row's default
// choices without a profile or while a link is active. Situation 2 with slot 2 and no profile
// gives entry 3, code 131076.
std::int32_t SETPLAY_getChoiceCode(const GUI::Profile* profile, int situation, int slot) {
  if (situation < 0 || situation >= SETPLAY_SITUATIONS) situation = 0;
  const SetPlayChoiceRow& row = kSetPlayChoiceRows[situation];
  std::int32_t entry = row.defaultEntry;
  if (slot >= 1 && slot <= 3)
    entry = profile && !RESTART_linkActive() ? profile->controlEntry(situation, slot - 1) : row.defaultChoices[slot - 1];
  if (entry < 0 || entry > 9) entry = row.defaultEntry;  // a damaged profile picks the row's default
  return row.codes[entry];
}

std::int32_t SETPLAY_getChoiceTextId(const GUI::Profile* profile, int situation, int slot) {
  const std::int32_t code = SETPLAY_getChoiceCode(profile, situation, slot);
  for (const NameRow& n : kNames)
    if (n.code == code) return n.textId;
  return -1;
}

// Stores entry positions, not codes, in the same layout SETPLAY_getChoiceCode reads: situation
// first, then slot less one.
void SETPLAY_setProfileDefaults(GUI::Profile* profile) {
  calllog::record("SETPLAY_setProfileDefaults");
  if (!profile) return;
  for (int r = 0; r < SETPLAY_SITUATIONS; ++r)
    for (int c = 0; c < 3; ++c) profile->setControlEntry(r, c, kSetPlayChoiceRows[r].defaultChoices[c]);
}

// Judged by the tasks the players hold, not by the current play, so it turns false once the last
// of them leaves the range. SETPLAY_stampKickTick uses the same range of task ids, and the two
// should change together.
bool SETPLAY_isSetPieceInProgress() {
  // The players in play, walked in place: asked several times a tick.
  for (const TeamRecord& t : g_teams)
    for (int i = 0; i < t.playerCount && i < TEAM_PLAYERS; ++i)
      if (const PlayerRecord* p = t.players[i];
          p && p->taskId >= SETPLAY_TASK_SHOOTER && p->taskId <= SETPLAY_TASK_ROLE_PLAYER)
        return true;
  return false;
}
