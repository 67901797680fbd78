// The link import driver and the match record (see link_import.h).
#include "competitions/link_import.h"

#include "competitions/link_state.h"
#include "competitions/tm_control_facade.h"
#include "competitions/tmdb_setup.h"
#include "platform/config.h"
#include "platform/inputcmd.h"
#include "platform/print.h"

namespace Trelis {

namespace {

// Imports a link file in two passes, so that a file over the limits is turned away before anything
// is written. takeCensus walks a copy of the reader and counts teams and players; import then
// walks the real one, where the section name picks the code that reads the record. Players belong
// to the last team read, and a team's positions are assigned once its last player is in, at the
// next team or at the end. A match record stores its options when read, and the match is started
// after the loop.
constexpr int MAX_TEAMS = QelTrelis::TEAMS;
constexpr int MAX_TEAM_PLAYERS = QelTrelis::PLAYERS_PER_TEAM;
constexpr int MAX_PLAYERS = QelTrelis::PLAYERS;
// The linked match's stadium.
constexpr std::int32_t LINKED_STADIUM = 26;

// Tie modes of the linked match.
constexpr std::int32_t TIE_EXTRA_TIME = 5;
constexpr std::int32_t TIE_GOLDEN_GOAL = 6;
constexpr std::int32_t TIE_SILVER_GOAL = 7;
constexpr std::int32_t TIE_SHOOTOUT = 7;

// The file's shape, read without writing anything.
struct Census {
  int teams = 0;
  int players = 0;
  bool match = false;
  std::string refusal;
};

// Takes the reader by value, so the caller's cursor stays where it was for the second pass. The
// walk stops at the first refusal.
Census takeCensus(Reader reader) {
  Census c;
  int teamPlayers = 0;
  while (!reader.atEnd() && c.refusal.empty()) {
    const Text section = reader.readField();
    if (section == u"FILE TYPE") {
      for (Text f = section; f != u"END" && !reader.atEnd();) f = reader.readField();
      continue;
    }
    const bool team = section == u"NEW TEAM", player = section == u"NEW PLAYER", match = section == u"MATCH INFO";
    if (!team && !player && !match) {
      reader.skipLine();
      continue;
    }
    FieldList scratch;
    if (!TRELIS_readRecord(reader, scratch)) {
      c.refusal = "a record names more keys than a record holds";
    } else if (match) {
      c.match = true;
    } else if (team) {
      // The forty-player limit starts again with each team, while c.players runs on across both:
      // 40 and 24 players pass, 40 and 25 do not.
      teamPlayers = 0;
      if (++c.teams > MAX_TEAMS) c.refusal = "it holds more than two teams";
    } else if (c.teams == 0) {
      c.refusal = "a player comes before any team";
    } else if (++teamPlayers > MAX_TEAM_PLAYERS) {
      c.refusal = "a team has more than forty players";
    } else if (++c.players > MAX_PLAYERS) {
      c.refusal = "it holds more than sixty-four players";
    }
  }
  return c;
}

void placeTeam(std::int32_t teamId, const std::array<std::int32_t, MAX_TEAM_PLAYERS>& ids, int count,
               SpecialBlock* special) {
  TeamScope::assignPositions(teamId, ids.data(), count, *special);
  // The same block serves the next team, whose captain and kick takers must not mix with these.
  special->fill(0);
}

}  // namespace

std::int32_t MatchScope::readMatchInfo(Reader& reader, const RuleList& rules) {
  FieldList in, out;
  TRELIS_readRecord(reader, in);
  rules.apply(u"match", in, out);
  // The options are tested in order and the first that is not zero decides; with none set the mode
  // stays 0.
  std::int32_t tieMode = 0;
  if (out.intValue("playwithsilvergoal") != 0)
    tieMode = TIE_SILVER_GOAL;
  else if (out.intValue("playwithextratime") != 0)
    tieMode = TIE_EXTRA_TIME;
  else if (out.intValue("playwithpenaltyshootout") != 0)
    tieMode = TIE_SHOOTOUT;
  else if (out.intValue("playwithgoldengoal") != 0)
    tieMode = TIE_GOLDEN_GOAL;
  CONFIG_setInt("OPTIONS/TIEMODE", tieMode);
  CONFIG_setInt("STADIUM", LINKED_STADIUM);
  CONFIG_setInt("LIGHTING", 0);
  CONFIG_setInt("OPTIONS/WEATHER", 0);
  return out.intValue("userteamqelid");
}

bool LoadFileScope::import(Reader& reader, const RuleList& rules, std::string* why) {
  QelTrelis::Instance* state = QelTrelis::getInstance();
  const Census census = takeCensus(reader);
  std::string refusal = census.refusal;
  // The later checks run only while no reason has been found, so the first one is reported.
  if (refusal.empty() && census.teams > state->freeTeamSlots()) refusal = "no imported-team place is free";
  if (refusal.empty() && census.match && census.teams != MAX_TEAMS) refusal = "a match needs two teams";
  if (!refusal.empty()) {
    PRINT_alert("TRELIS: the link file is refused, %s\n", refusal.c_str());
    if (why) *why = refusal;
    return false;
  }

  int teamIndex = 0, teamPlayerCount = 0, playerTotal = 0;
  std::array<std::int32_t, MAX_TEAMS> newTeamIds{};
  std::array<std::int32_t, MAX_TEAM_PLAYERS> newPlayerIds{};
  SpecialBlock special{};
  bool matchSeen = false;
  std::int32_t userQelTeamId = 0;
  int userTeamIndex = 0;
  while (!reader.atEnd()) {
    const Text section = reader.readField();
    if (section == u"FILE TYPE") {
      Text field = section;
      while (field != u"END" && !reader.atEnd()) {
        field = reader.readField();
        if (field == u"trelis") {
          state->setFileType(reader.readField());
          field = u"";
        }
        if (field == u"title") {
          state->setTitle(reader.readField());
          field = u"";
        }
      }
    } else if (section == u"MATCH INFO") {
      userQelTeamId = MatchScope::readMatchInfo(reader, rules);
      matchSeen = true;
    } else if (section == u"NEW TEAM") {
      // The previous team is placed before importTeam puts the new team's kick takers into
      // special. A team without players is not placed.
      if (teamPlayerCount > 0) placeTeam(newTeamIds[teamIndex - 1], newPlayerIds, teamPlayerCount, &special);
      const ImportedTeam team =
          TeamScope::importTeam(reader, rules, QelTrelis::LINK_LEAGUE_A, QelTrelis::LINK_LEAGUE_B, &special);
      newTeamIds[teamIndex] = team.teamId;
      state->setTeam(teamIndex, team.teamId, team.qelTeamId);
      state->setImportedTeamStatus(team.status);
      state->setTeamLeague(teamIndex, team.leagueId);
      // Finding the user's side needs the match record in front of the teams, since userQelTeamId
      // is 0 until that record is read.
      if (team.qelTeamId == userQelTeamId) userTeamIndex = teamIndex;
      ++teamIndex;
      teamPlayerCount = 0;
    } else if (section == u"NEW PLAYER") {
      std::int32_t qel = 0;
      // The census has refused a file with a player before its first team, so teamIndex is at
      // least 1 here.
      const std::int32_t id = PlayerScope::importPlayer(reader, rules, newTeamIds[teamIndex - 1], &special, &qel);
      newPlayerIds[teamPlayerCount] = id;
      // playerTotal numbers the players across both teams, whereas teamPlayerCount starts again at
      // 0 with each team.
      state->addPlayer(playerTotal, id, qel);
      ++teamPlayerCount;
      ++playerTotal;
    } else {
      reader.skipLine();
    }
  }
  // No further team record follows the last team, so its placement has to happen here.
  if (teamPlayerCount > 0) placeTeam(newTeamIds[teamIndex - 1], newPlayerIds, teamPlayerCount, &special);
  if (matchSeen) {
    state->setLinkedMatch(true);
    // The census let a match through only with two teams, so both ids are filled.
    TM::CompetitionControl::instance()->start(TM::COMPETITION_SINGLE_MATCH, newTeamIds.data(), MAX_TEAMS);
    TM::TMMATCH_setUpTeams(newTeamIds[0], newTeamIds[1]);
    CONFIG_setInt("TRELIS_MODE", 1);
    CONFIG_setInt("HOME_TEAM", newTeamIds[0]);
    CONFIG_setInt("AWAY_TEAM", newTeamIds[1]);
    CONFIG_setInt("HOME_KIT", 0);
    CONFIG_setInt("AWAY_KIT", 1);
    INPUTSEL_removeAllPad();
    INPUTSEL_addPad(0, userTeamIndex == 0 ? 0 : 1, 0);
  }
  return true;
}

}  // namespace Trelis

bool TRELIS_importText(const char16_t* text, const char16_t* rulesText, bool) {
  if (!text) return false;
  Trelis::RuleList rules;
  // Without a rules text the rule list stays empty and the import still runs.
  if (rulesText) {
    Trelis::Reader rulesReader;
    rulesReader.init(rulesText);
    TRELIS_loadRules(rulesReader, rules);
  }
  Trelis::Reader reader;
  reader.init(text);
  const bool ok = Trelis::LoadFileScope::import(reader, rules);
  rules.destroy();
  return ok;
}
