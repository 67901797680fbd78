/*
 * Keeps one counter per side and kind of action and prints them as text. Counting and reading
 * share the same range checks, so a bad side or kind is dropped on the way in and reads as 0 on
 * the way out.
 */
#include "match/census.h"

#include <cstdio>

#include "match/records.h"
#include "match/stats.h"

namespace {

std::int32_t g_counts[2][CENSUS_KINDS];

// The order has to follow CensusKind, since the kind is the index; a new kind needs its name at
// the same place.
constexpr const char* kNames[CENSUS_KINDS] = {
    "crosses",        "through_balls",  "saves_dive",     "saves_catch",     "saves_parry",
    "saves_smother",  "saves_body",     "charge_smothers", "claims",         "interceptions",   "standing_tried",
    "standing_won",   "slide_tried",    "slide_won",      "strip_tried",     "strip_won",
    "paired_tried",   "paired_won",     "paired_waits",   "jostles",         "shields",
    "headers_short",  "headers_medium", "headers_shot",   "headers_pass",    "headers_pair",
    "header_duels",   "throw_ins",      "corners",        "free_kicks_direct", "free_kicks_indirect",
    "penalties",      "goal_kicks",     "fouls_slide",    "fouls_standing",  "fouls_paired",
    "fouls_other",
};

}  // namespace

void CENSUS_reset() {
  for (auto& side : g_counts)
    for (std::int32_t& c : side) c = 0;
}

void CENSUS_count(int side, CensusKind kind) {
  // CENSUS_KINDS itself is refused as well, being one past the last counter.
  if ((side == 0 || side == 1) && kind >= 0 && kind < CENSUS_KINDS) ++g_counts[side][kind];
}

void CENSUS_countFor(const PlayerRecord* player, CensusKind kind) {
  if (player) CENSUS_count(MATCH_playerSide(player), kind);
}

std::int32_t CENSUS_get(int side, CensusKind kind) {
  return (side == 0 || side == 1) && kind >= 0 && kind < CENSUS_KINDS ? g_counts[side][kind] : 0;
}

const char* CENSUS_name(CensusKind kind) { return kind >= 0 && kind < CENSUS_KINDS ? kNames[kind] : "?"; }

std::string CENSUS_text() {
  std::string out;
  char item[64];
  for (int side = 0; side < 2; ++side) {
    const SideStatistics& s = g_statistics.sides[side];
    // The buffer holds 63 characters and snprintf cuts the rest. The fixed text takes 48, which
    // leaves 15 digits for the four numbers.
    std::snprintf(item, sizeof item, "ACTIONS %s passes %d completed %d shots %d offsides %d",
                  side == 0 ? "home" : "away", static_cast<int>(s.passesAttempted),
                  static_cast<int>(s.passesCompleted), s.shots, s.offsides);
    out += item;
    for (int k = 0; k < CENSUS_KINDS; ++k) {
      std::snprintf(item, sizeof item, " %s %d", kNames[k], g_counts[side][k]);
      out += item;
    }
    out += '\n';
  }
  return out;
}
