// Choosing and starting a competition: the mode, the manager's name, the
// teams and league handed to the competition manager, the save-list item that
// will hold the competition, and the small questions the choosing pages ask.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <cstdio>
#include <cstring>
#include <string>

#include "audio/music.h"
#include "competitions/tm_control_facade.h"
#include "competitions/tm_teamselect.h"
#include "competitions/tmdb_bridge.h"
#include "db/savefile.h"
#include "db/savesys.h"
#include "frontend/fe_career.h"
#include "frontend/fe_career_screens.h"
#include "frontend/fe_tables.h"
#include "platform/config.h"
#include "platform/language.h"
#include "platform/mathutil.h"
#include "platform/print.h"

namespace {

// Titles of the save items a career and a tournament start with, and the
// one a season starts with.
constexpr std::int32_t kCareerTitle = 9085;
constexpr std::int32_t kTournamentTitle = 8869;
constexpr std::int32_t kSeasonTitle = 96290;
// The size of the team arrays and the highest "teamid" key read. Raising it changes both the
// request's limit and the number of keys.
constexpr std::int32_t kMaxTeams = 8;
constexpr std::int32_t kMusicFadeMs = 1000;
// The built-in competitions the cup page leaves out.
constexpr std::int32_t kHiddenCups[] = {203, 223, 224};

// May be null, which is why the functions below test it before use.
TM::CompetitionControl* control() { return TM::CompetitionControl::instance(); }

void gameModeSelect(const GUI::UrlParams& params) {
  if (TM::CompetitionControl* c = control()) c->setModeByName(params.getString("game_mode_select"));
}
FE_COMMAND("game_mode_select", gameModeSelect);

// Leaves the running competition: its save items are removed, then the competition ends. Both
// types are removed without asking which one is in use, since a season is filed under the
// tournament type.
void gameModeReset(const GUI::UrlParams&) {
  GUI::GuioStatus* status = GUI::GuioStatus::instance();
  status->removeType(GUI::SAVE_TOURNAMENT);
  status->removeType(GUI::SAVE_CAREER);
  if (TM::CompetitionControl* c = control()) c->end();
  CONFIG_setInt("PRACTICE_MODE", 0);
}
FE_COMMAND("game_mode_reset", gameModeReset);

// The input tester's switches for three reserved manager names, when the
// setting allows them.
void applyTesterName(const char* name) {
  // Without the setting, or without a name, the stored switches stay as they are.
  if (CONFIG_getInt("ZYM_GREMLINS_ALLOWED") == 0 || !name) return;
  static constexpr struct {
    const char* name;
    std::int32_t gremlins, skipMatch;
  } kNames[] = {{"FETurtlE", 1, 1}, {"TurtlE", 1, 0}, {"turtlE", 0, 0}};
  // The comparison is exact, including upper and lower case, since entries of the table differ
  // only in that. A name outside the table changes nothing, so switches set earlier stay on until
  // the entry with two zeros turns them off.
  for (const auto& n : kNames) {
    if (std::strcmp(name, n.name) != 0) continue;
    CONFIG_setInt("ZYM_GREMLINS", n.gremlins);
    CONFIG_setInt("SKIP_BE", n.skipMatch);
    return;
  }
}

void gameManagerName(const GUI::UrlParams& params) {
  const char* name = params.getString("name");
  // A missing name is stored as an empty one, whereas applyTesterName below receives the null
  // itself and returns on it.
  if (TM::CompetitionControl* c = control()) c->setManagerName(name ? name : "");
  applyTesterName(name);
}
FE_COMMAND("game_managername", gameManagerName);

void dataIngameMode(System::KovaString& reply, const GUI::UrlParams&) {
  // Without a control the answer is 0 rather than a missing key.
  GUI_replyAddNamedInt(reply, "global_mode", control() ? control()->mode() : 0);
}
FE_DATA("data_ingame_mode", dataIngameMode);
// A second name for the same answer: both requests reply with the key "global_mode".
FE_DATA("data_get_global_mode", dataIngameMode);

void dataFirstGame(System::KovaString& reply, const GUI::UrlParams&) {
  GUI_replyAddNamedInt(reply, "first_game", control() ? control()->firstGame() : 0);
}
FE_DATA("data_first_game", dataFirstGame);

// The item is created with the size of a season block whatever the type, and with a fresh stamp,
// so two items with the same title can still be told apart.
void addSaveItem(std::int32_t type, std::int32_t title) {
  GUI::GuioStatus::instance()->addGameItem(GUI::Language::instance()->getWideText(title), type,
                                           TM::SeasonBlock::SIZE, System::makeUniqueStamp());
}

// Checks everything that can refuse the request (mode, control, number of teams) before it touches
// music, competition or save items, so a refused request changes nothing. After that the order is
// start, forgetting the earlier competition's data, then the save item.
void gameLeague(const GUI::UrlParams& params) {
  const char* mode = params.getString("mode");
  if (!mode) return;
  const bool career = std::strcmp(mode, "career") == 0;
  const bool several = std::strcmp(mode, "season") == 0 || std::strcmp(mode, "tournament") == 0;
  if (!career && !several) {
    // Nothing to start: no league or teams belong to another mode.
    PRINT_print(0, "game_league: mode \"%s\" starts nothing\n", mode);
    return;
  }
  TM::CompetitionControl* c = control();
  if (!c) return;
  // Zeroed, so places beyond count hold team 0. A career uses the first place only and keeps count
  // at 1.
  std::int32_t teams[kMaxTeams] = {};
  std::int32_t count = 1;
  if (career) {
    teams[0] = params.getInt("teamid");
  } else {
    // The keys stop at "teamid8": a larger count is read as 8; none starts nothing.
    bool inRange = true;
    count = CAREER_boundedInt(params, "team_num", 1, kMaxTeams, kMaxTeams, &inRange);
    // The flag is false for a count that is too small as well as too large, so the raw number is
    // read again to tell them apart: 12 goes on with 8 teams, 0 returns before anything has
    // started.
    if (!inRange && params.getInt("team_num") < 1) return;
    for (std::int32_t i = 0; i < count; ++i) {
      // Room enough for any int: "teamid", up to 11 characters and the final zero make 18.
      char key[24];
      std::snprintf(key, sizeof key, "teamid%d", static_cast<int>(i + 1));
      teams[i] = params.getInt(key);
    }
  }
  if (!MUSIC_isIdle()) MUSIC_fadeOut(kMusicFadeMs);
  // A league given in the request wins; otherwise it is the one that belongs to the first team.
  // This is why the teams have to be read before the league is chosen.
  const std::int32_t league =
      params.has("leagueid") ? params.getInt("leagueid") : TM::TeamSelect::instance()->mapId(teams[0]);
  c->start(league, teams, count);
  // Nothing of an earlier competition's season end or transfers carries over.
  CAREER_resetSeasonNews();
  CAREER_resetSelectedPlayer();
  GUI::GuioStatus* status = GUI::GuioStatus::instance();
  // Both types go before one is added, so that the item of an earlier competition does not remain
  // beside the new one, even when the mode has changed.
  status->removeType(GUI::SAVE_TOURNAMENT);
  status->removeType(GUI::SAVE_CAREER);
  // Asks TeamSelect for the mode instead of using the request's "mode" text, so the type of the
  // save item follows the selected mode. It is read after start has run.
  switch (TM::TeamSelect::instance()->mode()) {
    case TM::CompetitionControl::MODE_CAREER:
      addSaveItem(GUI::SAVE_CAREER, kCareerTitle);
      break;
    case TM::CompetitionControl::MODE_TOURNAMENT:
      addSaveItem(GUI::SAVE_TOURNAMENT, kTournamentTitle);
      break;
    case TM::CompetitionControl::MODE_SEASON:
      // A season is kept as a tournament's block is.
      addSaveItem(GUI::SAVE_TOURNAMENT, kSeasonTitle);
      break;
    default:
      break;
  }
  MUSIC_stop();
}
FE_COMMAND("game_league", gameLeague);

void dataGetTeamName(System::KovaString& reply, const GUI::UrlParams& params) {
  std::string name;
  // A request without "teamid" is answered with an empty name, not with the name of team 0.
  if (params.has("teamid")) name = TM::DebugDB::instance()->teamName(params.getInt("teamid"));
  GUI_replyAddNamed(reply, "team_name", name.c_str());
}
FE_DATA("data_get_team_name", dataGetTeamName);

bool hiddenCup(std::int32_t id) {
  for (std::int32_t hidden : kHiddenCups)
    if (hidden == id) return true;
  return false;
}

void dataCup(System::KovaString& reply, const GUI::UrlParams&) {
  const int entries = TM::CompetitionControl::builtInNameCount();
  // The total is worked out before the loop by subtracting the three hidden cups, so 20 entries
  // give 17. It matches the number of cups listed as long as each hidden id occurs exactly once
  // among the built-in names; a change to kHiddenCups has to keep to that.
  GUI_replyAddNamedInt(reply, "totalcups", entries - static_cast<int>(std::size(kHiddenCups)));
  std::int32_t n = 0;
  for (int i = 0; i < entries; ++i) {
    const char* text = nullptr;
    const std::int32_t id = TM::CompetitionControl::builtInName(i, &text);
    if (hiddenCup(id)) continue;
    // Counted after the hidden cups are skipped, so the keys run on without gaps: if the second
    // entry is hidden, the third one gets number 2.
    ++n;
    GUI_replyAddIndexedInt(reply, n, "cupid", id);
    GUI_replyAddIndexed(reply, n, "cupname", text ? text : "");
    GUI_replyAddIndexedInt(reply, n, "unlock", 1);
  }
  // Listing the cups also clears TeamSelect, so a choice belongs after this request, not before
  // it.
  TM::TeamSelect::instance()->clear();
}
FE_DATA("data_cup", dataCup);

// Without a control the total is 0 and no team follows. Otherwise at most 8 are reported, under
// keys that count from 0.
void dataUserControlledTeams(System::KovaString& reply, const GUI::UrlParams&) {
  std::int32_t teams[kMaxTeams] = {};
  std::int32_t count = 0;
  if (TM::CompetitionControl* c = control()) {
    count = std::min<std::int32_t>(c->controlledCount(), kMaxTeams);
    c->controlledTeams(teams);
  }
  GUI_replyAddNamedInt(reply, "uc_teamTotal", count);
  for (std::int32_t i = 0; i < count; ++i) GUI_replyAddIndexedInt(reply, i, "uc_team", teams[i]);
}
FE_DATA("data_user_controlled_teams", dataUserControlledTeams);

void getLeagueForTeam(System::KovaString& reply, const GUI::UrlParams& params) {
  const std::int32_t team = params.getInt("id");
  // Team 0 means no team and answers league 0 without a look-up.
  const std::int32_t league = team == 0 ? 0 : TM::TeamSelect::instance()->mapId(team);
  // Assigns the whole reply instead of adding a key to it, so anything already in it is replaced.
  // For team 0 the reply is "leagueid=0".
  reply = GUI_prefixText("leagueid=", System::KovaString::fromInt(league));
}
FE_DATA("get_league_for_team", getLeagueForTeam);

}  // namespace

FE_DO_NOTHING("game_custom_tournament");
FE_DO_NOTHING("game_cup");
