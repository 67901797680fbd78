// Stand-in for the database bridge's match preparation until it is built: a
// single match with a final draw (OPTIONS/TIEMODE 0) between the first two
// controlled teams, whose squads fill the match roster from the database:
// the team's formation, the line-up in position order (keeper, starters, then substitutes), each
// player's position code, his names, his star word, and 18 attribute bytes taken from his
// skills (byte 0 their average); both sides' goal targets are 0. Replaced by
// the database bridge's issue.
#include <cstring>

#include "competitions/tm_control_facade.h"
#include "competitions/standin_context.h"
#include "db/lineup.h"
#include "db/loaders.h"
#include "db/query.h"
#include "match/roster.h"
#include "platform/calllog.h"
#include "platform/config.h"

namespace {

namespace db = DB::PELUX;

// The skill behind each of the attributes 1-18.
constexpr const char* kAttributeSkills[18] = {
    "aggression",   "anticipation", "ballcontrol", "passing",   "dribbling", "heading",
    "crossing",     "marking",      "pace",        "creativity", "acceleration", "longballs",
    "shotaccuracy", "shotpower",    "stamina",     "strength",  "tackling",  "reflexes",
};

void clearSide(MatchRoster::Side* side) {
  for (MatchRoster::Slot& slot : side->slots) {
    slot.playerId = 0;
    for (System::KovaString& name : slot.names) name.assign("");
    slot.squadRole = ROSTER_RESERVE;
    slot.positionIndex = 0;
    slot.matchPosition = ROSTER_NOT_ON_PITCH;
    slot.presentationWord = 0;
    std::memset(slot.bytes, 0, sizeof slot.bytes);
    std::memset(slot.attributes, 0, sizeof slot.attributes);
  }
}

void fillSide(int sideIndex, std::int32_t teamId) {
  MatchRoster::Side* side = MATCHROSTER_getSide(sideIndex);
  clearSide(side);
  side->goalTargets[0] = side->goalTargets[1] = 0;
  db::Database* d = db::selectMainDatabase();
  if (!d) return;
  ROSTER_buildLineup(teamId);
  // The team's formation (a list index of the formation names), kept through the match reset.
  db::RecordList team = d->findTable(d->where(db::Condition("teamid", 0, teamId)), "teams").selectAll();
  if (team.size() > 0) side->current.formationId = side->initial.formationId = team[0].getInt("formationid");
  db::TableQuery1 query = d->findTable(d->where(db::Condition("teamid", 0, teamId)), "teamplayerlinks").join("players");
  db::RowList list = db::Selection::execute(query, db::TruePredicate());
  list.sortBy("position");
  int k = 0;
  for (std::int32_t i = 0; i < list.size() && k < ROSTER_SLOTS; ++i) {
    const db::Row row = list[i];
    const std::int32_t position = row.getInt("position");
    if (position > ROSTER_SUBSTITUTE) continue;
    MatchRoster::Slot& slot = side->slots[k++];
    slot.playerId = row.getInt("playerid");
    slot.names[0] = row.getString("firstname");
    slot.names[1] = row.getString("surname");
    slot.squadRole = position;
    slot.positionIndex = row.getInt("preferredposition1");
    // The star word the goal celebration and the excitement read.
    slot.presentationWord = row.getInt("starplayer");
    std::int32_t sum = 0;
    for (int a = 0; a < 18; ++a) {
      const std::int32_t v = row.getInt(kAttributeSkills[a]);
      slot.attributes[1 + a] = static_cast<std::uint8_t>(v < 0 ? 0 : (v > 100 ? 100 : v));
      sum += slot.attributes[1 + a];
    }
    slot.attributes[0] = static_cast<std::uint8_t>(sum / 18);
  }
}

}  // namespace

namespace TM {

void CompetitionControl::prepareMatch() {
  std::int32_t home = 0, away = 0;
  controlledPair(&home, &away);
  calllog::recordf("CompetitionControl::prepareMatch %d %d", home, away);
  storeMatchOptionDefaults();
  CONFIG_setInt("OPTIONS/TIEMODE", 0);
  MATCHROSTER_setTeamIds(home, away);
  fillSide(0, home);
  fillSide(1, away);
}

}  // namespace TM
