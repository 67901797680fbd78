// Text reports of simulated manager-mode matches (see ludo_report.h).
#include "competitions/ludo_report.h"

#include <cstdio>

#include "competitions/ludo_simgame.h"

namespace LUDO {

namespace {
void add(std::string* out, const char* text) {
  *out += text;
  *out += '\n';
}
}  // namespace

// Lines come grouped, not in time order: score, both sides' goals, then each side's cards,
// injuries and substitutions, then ratings. Within a group the order is that of the list.
std::string matchRecord(const SimGameMatch& m) {
  std::string out;
  char line[160];
  const ResultRecord* score = m.resultRecord(RESULT_SCORE);
  // A score record exists only once the result table does, so the goal and player records read
  // below are then non-null too. usable() vouches for both sides.
  if (!score || !m.usable()) return "SCORE none\n";
  std::snprintf(line, sizeof line, "SCORE %d-%d length %d", static_cast<int>(score->at(0, 0)),
                static_cast<int>(score->at(0, 1)), static_cast<int>(score->at(0, 3)));
  add(&out, line);
  const char* names[2] = {"home", "away"};
  const LudoSimGameDetail* sides[2] = {m.home(), m.away()};
  for (int k = 0; k < 2; ++k) {
    // The offset k relies on the away index following the home one in ResultRecordIndex, as it
    // also does for the player records.
    const ResultRecord* goals = m.resultRecord(RESULT_HOME_GOALS + k);
    for (int i = 0; i < goals->rows; ++i) {
      std::snprintf(line, sizeof line, "GOAL %s %d %d %d %d", names[k], static_cast<int>(goals->at(i, 0)),
                    static_cast<int>(goals->at(i, 1)), static_cast<int>(goals->at(i, 2)),
                    static_cast<int>(goals->at(i, 3)));
      add(&out, line);
    }
  }
  for (int k = 0; k < 2; ++k) {
    const LudoSimGameDetail& s = *sides[k];
    for (std::int32_t i = 0; i < s.yellows.count; ++i) {
      std::snprintf(line, sizeof line, "CARD %s yellow %d %d", names[k], s.yellows[i].player, s.yellows[i].minute);
      add(&out, line);
    }
    for (std::int32_t i = 0; i < s.reds.count; ++i) {
      std::snprintf(line, sizeof line, "CARD %s red %d %d", names[k], s.reds[i].player, s.reds[i].minute);
      add(&out, line);
    }
    for (std::int32_t i = 0; i < s.injuries.count; ++i) {
      std::snprintf(line, sizeof line, "INJURY %s %d %d", names[k], s.injuries[i].player, s.injuries[i].minute);
      add(&out, line);
    }
    for (std::int32_t i = 0; i < s.subs.count; ++i) {
      // subs and playersOff are read as parallel lists, entry i of one belonging to entry i of the
      // other. Without a partner the line shows 0.
      const std::int32_t off = i < s.playersOff.count ? s.playersOff[i].player : 0;
      std::snprintf(line, sizeof line, "SUB %s %d %d %d", names[k], s.subs[i].player, off, s.subs[i].minute);
      add(&out, line);
    }
  }
  for (int k = 0; k < 2; ++k) {
    const ResultRecord* players = m.resultRecord(RESULT_HOME_PLAYERS + k);
    for (int i = 0; i < players->rows; ++i) {
      // A row whose player is 0 is an empty entry. Ids are whole numbers held in floats, so the
      // exact comparison works.
      if (players->at(i, 0) == 0.0f) continue;
      std::snprintf(line, sizeof line, "RATING %s %d %d %d %.1f", names[k], static_cast<int>(players->at(i, 0)),
                    static_cast<int>(players->at(i, 1)), static_cast<int>(players->at(i, 2)),
                    static_cast<double>(players->at(i, 3)));
      add(&out, line);
    }
  }
  return out;
}

void MatchTotals::add(const SimGameMatch& m) {
  if (!m.usable()) return;
  ++matches;
  const LudoSimGameDetail* sides[2] = {m.home(), m.away()};
  for (const LudoSimGameDetail* s : sides) {
    goals += s->goals.count;
    yellows += s->yellows.count;
    reds += s->reds.count;
    penalties += s->penalties.count;
    for (std::int32_t i = 0; i < s->goals.count; ++i) {
      const EventEntry& g = s->goals[i];
      // Kind 6 stays in the goals total added above, and is kept out of the scorer checks.
      if (g.kind == 6) {
        ++unconverted;
        continue;
      }
      if (g.player <= 0) {
        ++goalsWithoutScorer;
        continue;
      }
      // The entry test is needed because onPitch() answers true for an id the side has no entry
      // for.
      if (!s->entryOf(g.player) || !s->onPitch(g.player, g.minute)) ++scorersOffPitch;
    }
    for (const PlayerEntry& e : s->entry)
      if (e.minutesPlayed > 120) ++overlongPlayers;
    // On during minute t: on by its start and not off or sent off by its end.
    for (std::int32_t t = 0; t < m.matchLength(); ++t) {
      // Asking onPitch() about t + 1 drops a player who left at minute t, while minuteOn <= t
      // admits his substitute. With a change at 30, the first counts up to t = 29 and the second
      // from t = 30, so a swap is not a crowd.
      int on = 0;
      for (const PlayerEntry& e : s->entry)
        if (e.playerId != 0 && e.minuteOn <= t && s->onPitch(e.playerId, t + 1)) ++on;
      if (on > STARTERS) ++crowdedMinutes;
    }
  }
}

}  // namespace LUDO
