// The results export of a linked match (see link_results.h).
#include "competitions/link_results.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "competitions/link_state.h"
#include "match/roster.h"
#include "match/stats.h"
#include "platform/memory.h"
#include "platform/print.h"

namespace {

using Trelis::Text;
using Trelis::Writer;
using Trelis::decimal;

// Turns the statistics of a match into the text of the results file: totals first, then sections
// for logged goals, cards, substitutions, injuries and chances, and last the playing times.
// Players are written with the club-manager ids that the QelTrelis instance gives for them. Each
// section goes through BoundedWriter, which leaves it out when the text would outgrow its bound.
// exportResults runs this on g_statistics, copies the bytes into a zeroed block that the instance
// keeps, and then removes the imported teams.
constexpr std::uint32_t SUB_TIME_MASK = 0x7fffffffu;

// Bounds a logged count by the size of its log, so that the loops stay inside the array; a
// negative count gives no pass.
int clampCount(std::int32_t count, int room) { return std::clamp<int>(count, 0, room); }

std::int32_t qelId(std::int32_t playerId) { return QelTrelis::getInstance()->qelIdOfPlayer(playerId); }

std::int32_t slotPlayer(int side, int slot) {
  const MatchRoster::Slot* s = MATCHROSTER_getSlot(side, slot);
  return s ? s->playerId : 0;
}

// Appends one section when the text stays within its bound.
class BoundedWriter {
 public:
  explicit BoundedWriter(Writer& writer) : writer_(writer) {}
  void section(const std::function<void(Writer&)>& write) {
    // The section is written to a copy, which also carries the pending line end of the section
    // before. If it does not fit, the copy is dropped and writer_ is as it was, so a later,
    // shorter section can still go in.
    Writer trial = writer_;
    write(trial);
    // The final line end follows the last section.
    if (trial.length() + 2 > TRELIS_RESULTS_MAX_UNITS) {
      ++skipped_;
      return;
    }
    writer_ = trial;
  }
  int skipped() const { return skipped_; }

 private:
  Writer& writer_;
  int skipped_ = 0;
};

void field(Writer& w, const char* key, std::int32_t value) { w.writeField(Trelis::widen(key), decimal(value)); }
void field(Writer& w, const char* key, const char* value) { w.writeField(Trelis::widen(key), Trelis::widen(value)); }

}  // namespace

std::int32_t TRELIS_qelIdOfSlot(int side, int slot) { return qelId(slotPlayer(side, slot)); }

std::int32_t TRELIS_goalsUpTo(const MatchStatistics& stats, int side, std::int32_t time) {
  std::int32_t goals = 0;
  for (int i = 0; i < clampCount(stats.goalCount, STATS_GOAL_LOG); ++i) {
    const GoalEntry& g = stats.goalLog[i];
    // The limit is inclusive: a goal at second 2700 is in the count for 45 minutes, one at 2701 is
    // not.
    if (g.seconds > time || (g.flags & GOAL_SHOOT_OUT)) continue;
    const int named = g.flags & GOAL_SIDE;
    const bool own = (g.flags & GOAL_OWN) != 0;
    // An own goal counts for the side that its flag does not name: one naming side 1 adds to the
    // goals of side 0.
    if ((!own && named == side) || (own && named != side)) ++goals;
  }
  return goals;
}

bool TRELIS_tookPart(const MatchStatistics& stats, int side, int slot) {
  if (side < 0 || side > 1 || slot < 0 || slot >= STATS_SLOTS) return false;
  const MatchRoster::Slot* s = MATCHROSTER_getSlot(side, slot);
  if (!s || s->playerId == 0) return false;
  // Three signs are tried in turn: the starting flag, a squad role below the substitutes, and a
  // log entry as the player coming on. A player with none of them gets no line in PLAYTIME INFO.
  if (stats.sides[side].players[slot].flags & STATS_STARTING) return true;
  if (s->squadRole >= 0 && s->squadRole < ROSTER_SQUAD_SUBSTITUTE) return true;
  for (int i = 0; i < clampCount(stats.substitutionCount, STATS_SUBSTITUTION_LOG); ++i)
    if (stats.substitutionLog[i].inId == s->playerId) return true;
  return false;
}

std::int32_t TRELIS_playTime(const MatchStatistics& stats, int side, int slot) {
  if (!TRELIS_tookPart(stats, side, slot)) return 0;
  const std::int32_t player = slotPlayer(side, slot);
  bool cameOn = false;
  // These defaults fit a player who was on the pitch throughout. With a final clock of 5400, a
  // starter taken off at 3600 gets 3600 and the substitute who came on for him gets 1800.
  std::int32_t on = 0, off = stats.finalClock;
  for (int i = 0; i < clampCount(stats.substitutionCount, STATS_SUBSTITUTION_LOG); ++i) {
    const SubstitutionEntry& e = stats.substitutionLog[i];
    const auto time = static_cast<std::int32_t>(e.sideAndSeconds & SUB_TIME_MASK);
    if (e.inId == player) {
      cameOn = true;
      on = time;
    }
    if (e.outId == player) off = time;
  }
  return cameOn ? off - on : off;
}

Text TRELIS_writeResults(Writer& writer, const MatchStatistics& stats, const Text& fileType, const Text& title,
                         int* skipped) {
  BoundedWriter out(writer);
  out.section([&](Writer& w) {
    w.writeLine(std::string_view("FILE TYPE"));
    field(w, "file type", "match results");
    w.writeField(u"trelis", fileType);
    w.writeField(u"title", title);
    w.endSection();
  });
  out.section([&](Writer& w) {
    w.writeLine(std::string_view("RESULT INFO"));
    const auto pair = [&](const char* home, const char* away, auto value) {
      field(w, home, value(0));
      field(w, away, value(1));
    };
    pair("homegoals", "awaygoals", [&](int s) {
      // Shoot-out goals are added here, while the counts by minute below leave them out: a score
      // of 1 and 4 shoot-out goals give 5.
      return static_cast<std::int32_t>(stats.scores[s]) + stats.shootOut.goals[s];
    });
    field(w, "numberofhalfs", stats.periodsPlayed);
    pair("homegoals45min", "awaygoals45min", [&](int s) { return TRELIS_goalsUpTo(stats, s, 2700); });
    pair("homegoals90min", "awaygoals90min", [&](int s) { return TRELIS_goalsUpTo(stats, s, 5400); });
    pair("homegoals105min", "awaygoals105min", [&](int s) { return TRELIS_goalsUpTo(stats, s, 6300); });
    pair("homegoals120min", "awaygoals120min", [&](int s) { return TRELIS_goalsUpTo(stats, s, 7200); });
    pair("homeshotattempts", "awayshotattempts", [&](int s) { return stats.sides[s].shots; });
    pair("homeshots", "awayshots", [&](int s) { return stats.sides[s].shotsOnTarget; });
    pair("homecorners", "awaycorners", [&](int s) { return stats.sides[s].corners; });
    pair("homebookings", "awaybookings", [&](int s) { return stats.sides[s].bookings; });
    pair("homefouls", "awayfouls", [&](int s) { return stats.sides[s].fouls; });
    pair("homeoffsides", "awayoffsides", [&](int s) { return stats.sides[s].offsides; });
    pair("homeballpossession", "awayballpossession", [&](int s) { return STATS_getPossessionPercent(s); });
    field(w, "manofmatchid", TRELIS_qelIdOfSlot(stats.manOfTheMatchSide, stats.manOfTheMatchSlot));
    w.endSection();
  });
  for (int i = 0; i < clampCount(stats.goalCount, STATS_GOAL_LOG); ++i) {
    const GoalEntry& g = stats.goalLog[i];
    out.section([&](Writer& w) {
      w.writeLine(std::string_view("SCORER INFO"));
      field(w, "qelplayerid", qelId(g.playerId));
      field(w, "time", g.seconds);
      // The literal 0 is an int and so picks the integer overload of field, not the one for text.
      field(w, "assistplayerid", 0);
      // The quotes are part of the value: classify calls such a value quoted, and FieldList drops
      // them when it stores it.
      field(w, "owngoal", (g.flags & GOAL_OWN) ? "\"yes\"" : "\"no\"");
      field(w, "shootout", (g.flags & GOAL_SHOOT_OUT) ? "\"yes\"" : "\"no\"");
      w.endSection();
    });
  }
  for (int i = 0; i < clampCount(stats.cardCount, STATS_CARD_LOG); ++i) {
    const CardEntry& c = stats.cardLog[i];
    out.section([&](Writer& w) {
      w.writeLine(std::string_view("BOOKING INFO"));
      field(w, "qelplayerid", qelId(c.playerId));
      field(w, "time", c.seconds);
      // Bit 1 of a card entry is the red card.
      field(w, "cardtype", (c.flags & 0x02) ? "\"red\"" : "\"yellow\"");
      w.endSection();
    });
  }
  for (int i = 0; i < clampCount(stats.substitutionCount, STATS_SUBSTITUTION_LOG); ++i) {
    const SubstitutionEntry& e = stats.substitutionLog[i];
    out.section([&](Writer& w) {
      w.writeLine(std::string_view("SUBSTITUTION INFO"));
      field(w, "qeloutplayerid", qelId(e.outId));
      field(w, "qelinplayerid", qelId(e.inId));
      field(w, "time", static_cast<std::int32_t>(e.sideAndSeconds & SUB_TIME_MASK));
      w.endSection();
    });
  }
  for (int i = 0; i < clampCount(stats.injuryCount, STATS_INJURY_LOG); ++i) {
    const InjuryEntry& e = stats.injuryLog[i];
    static const char* const kSeverity[] = {"", "\"severity low\"", "\"severity med\"", "\"severity high\""};
    out.section([&](Writer& w) {
      w.writeLine(std::string_view("INJURY INFO"));
      field(w, "qelplayerid", TRELIS_qelIdOfSlot(e.side, e.slot));
      field(w, "time", e.seconds);
      // A severity above 3 is written as high, which keeps the index from passing the end of the
      // table; 0 gives an empty value.
      field(w, "injurytype", kSeverity[std::min<int>(e.severity, 3)]);
      w.endSection();
    });
  }
  for (int i = 0; i < clampCount(stats.shotCount, STATS_SHOT_LOG); ++i) {
    const ShotEntry& e = stats.shotLog[i];
    // Only the low seven bits are compared; a shot whose kind is above SHOT_OFF_TARGET gets no
    // section.
    if ((e.kind & 0x7f) > SHOT_OFF_TARGET) continue;
    out.section([&](Writer& w) {
      w.writeLine(std::string_view("CHANCE INFO"));
      field(w, "qelplayerid", qelId(e.playerId));
      field(w, "time", e.seconds);
      w.endSection();
    });
  }
  // All players share one section, so the playing times are kept or dropped as a whole.
  out.section([&](Writer& w) {
    w.writeLine(std::string_view("PLAYTIME INFO"));
    for (int side = 0; side < 2; ++side)
      for (int slot = 0; slot < STATS_SLOTS; ++slot)
        if (TRELIS_tookPart(stats, side, slot))
          w.writeFields(u"playerid", TRELIS_qelIdOfSlot(side, slot), TRELIS_playTime(stats, side, slot));
    w.endSection();
  });
  // Ends the last END line; BoundedWriter has kept two units free for it.
  writer.finish();
  if (out.skipped() > 0)
    PRINT_alert("TRELIS: %d sections of the results did not fit the results file and are left out\n", out.skipped());
  if (skipped) *skipped = out.skipped();
  return writer.result();
}

namespace QelTrelis {

std::uint8_t* Instance::exportResults(std::uint32_t* size) {
  if (size) *size = 0;
  Writer writer;
  writer.init();
  const Text text = TRELIS_writeResults(writer, g_statistics, fileType_, title_);
  releaseResults();
  resultsBlock_ = static_cast<std::uint8_t*>(MEM_alloc("TM", static_cast<std::int32_t>(RESULTS_BLOCK_BYTES), 0));
  if (!resultsBlock_) return nullptr;
  std::memset(resultsBlock_, 0, RESULTS_BLOCK_BYTES);
  const std::vector<std::uint8_t> bytes = Trelis::toBytes(text);
  // The copy stops at least two bytes short of the block's end, so the zero fill there still
  // closes a text that was cut.
  std::memcpy(resultsBlock_, bytes.data(), std::min<std::size_t>(bytes.size(), RESULTS_BLOCK_BYTES - 2));
  if (size) *size = RESULTS_BLOCK_BYTES;
  // The text is complete by now, so its player ids were looked up before the imported teams go.
  removeImportedTeams();
  return resultsBlock_;
}

}  // namespace QelTrelis
