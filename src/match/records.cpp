/*
 * Holds the storage of the shared match records, ties each player record to its team slot and its
 * actor, and turns record pointers back into indices. Creation clears the players, links the
 * slots, then makes the actors; destruction releases those actors. The index lookups give -1 for
 * pointers that are not records.
 */
#include "match/records.h"

#include <cstring>

#include "anim/actor.h"
#include "anim/seq_setup.h"

PlayerRecord g_players[MATCH_PLAYERS];
TeamRecord g_teams[MATCH_SIDES];
MatchState g_matchState;
ClockBlock g_clock;
PeriodEntry g_periods[PERIOD_ENTRIES];
std::int32_t g_nextPeriod = 0;

namespace {

constexpr const char* kActorTags[MATCH_SIDES] = {"Animation::KOVAActor::HOME Team Actor",
                                                 "Animation::KOVAActor::AWAY Team Actor"};

}  // namespace

bool TEAM_createPlayers() {
  // This also wipes the actor pointers, so existing actors must be destroyed before a second call.
  std::memset(static_cast<void*>(g_players), 0, sizeof g_players);
  for (int side = 0; side < MATCH_SIDES; ++side)
    for (int i = 0; i < TEAM_PLAYERS; ++i) g_teams[side].players[i] = &g_players[side * TEAM_PLAYERS + i];
  Animation::SequenceBank* bank = Animation::GlobalSequenceBank();
  Animation::AnimPlaybackInterface* playback = Animation::PlaybackInterface();
  if (!bank || !playback) return false;
  for (int side = 0; side < MATCH_SIDES; ++side)
    for (int i = 0; i < TEAM_PLAYERS; ++i) {
      Animation::KOVAActor* actor = Animation::KOVAActor::Create(kActorTags[side], playback, bank);
      if (actor && !actor->Valid()) {
        // Destroyed here because no record holds it yet.
        Animation::KOVAActor::Destroy(actor);
        actor = nullptr;
      }
      if (!actor) return false;
      g_players[side * TEAM_PLAYERS + i].actor = actor;
    }
  return true;
}

void TEAM_destroyPlayers() {
  for (PlayerRecord& p : g_players) {
    Animation::KOVAActor::Destroy(p.actor);
    p.actor = nullptr;
  }
}

int MATCH_playerIndex(const PlayerRecord* player) {
  const auto at = reinterpret_cast<std::uintptr_t>(player);
  const auto first = reinterpret_cast<std::uintptr_t>(&g_players[0]);
  if (!player || at < first || at >= first + sizeof g_players) return -1;
  const std::uintptr_t offset = at - first;
  // The remainder test rejects a pointer into the middle of a record.
  return offset % sizeof(PlayerRecord) == 0 ? static_cast<int>(offset / sizeof(PlayerRecord)) : -1;
}

int MATCH_teamIndex(const TeamRecord* team) {
  if (team == &g_teams[0]) return 0;
  if (team == &g_teams[1]) return 1;
  return -1;
}

int MATCH_playerSide(const PlayerRecord* player) { return player ? MATCH_teamIndex(player->team) : -1; }
