// The general menus' handlers: the options, the supported team, the screen
// modes, the profile's feature switches and the few global actions of the
// main menu.
#include <cstdio>
#include <cstring>
#include <string>

#include "competitions/tm_control_facade.h"
#include "competitions/tm_teamselect.h"
#include "db/loaders.h"
#include "db/profiles.h"
#include "db/savefile.h"
#include "db/savesys.h"
#include "frontend/fe_shell.h"
#include "frontend/fe_tables.h"
#include "online/gamelink/gamelink.h"
#include "platform/config.h"
#include "platform/inputcmd.h"
#include "platform/language.h"
#include "scene/core/sgr.h"

namespace {

// Text id of the label that dataControllerProfiles puts in front of the current profile's name.
constexpr std::int32_t kActiveProfileText = 8976;
// League stored when the page sends only "support", a request form that carries no league of its
// own.
constexpr std::int32_t kSupportLeague = 13;

// The main menu's "Quit": the front end ends and the program with it.
void exitToWindows(const GUI::UrlParams&) {
  // The shell's services are optional callbacks. Without this one the command does nothing.
  if (FE_shell().requestQuit) FE_shell().requestQuit();
}
FE_COMMAND("game_exit_to_windows", exitToWindows);

// In a linked game only the machine that holds the menus changes the options.
bool holdsTheMenus() {
  // Either sign is enough: a nonzero answer from the game link or the forced online setting. An
  // unlinked game returns true before any machine numbers are compared.
  const bool linked = COMM_control(14, 0, 0) != 0 || CONFIG_getInt("FORCE_ONLINE_BE_MODE") != 0;
  if (!linked) return true;
  // Input command 12 names the machine whose input drives the menus and link command 11 the local
  // machine (fe_ingame.cpp names both). Equal numbers mean that this machine holds the menus.
  return INPUTSYS_control(12, nullptr, 0) == COMM_control(11, 0, 0);
}

void gameOptions(const GUI::UrlParams& params) {
  // On the other machine the request is dropped whole: no option, title or online copy is touched.
  if (!holdsTheMenus()) return;
  if (FE_shell().applyOptions) FE_shell().applyOptions(params);
  GUI::GuioStatus::instance()->updateCurrentProfileTitle();
  // Changed from the pause page of an online match: keep the online copy.
  const bool frontEnd = FE_shell().isFrontEndActive && FE_shell().isFrontEndActive();
  // A shell without isFrontEndActive counts as being in the match here, whereas "game_in_be" in
  // fe_flags.cpp takes the same absence as the front end being active.
  if (CONFIG_getInt("IS_ONLINE_FLOW") != 0 && !frontEnd && FE_shell().saveOnlineOptions)
    FE_shell().saveOnlineOptions();
}
FE_COMMAND("game_options", gameOptions);

// Every option as a pair; the values escaped as in every reply, so a page
// decodes them back to what game_options then stores.
void dataOptions(System::KovaString& reply, const GUI::UrlParams&) {
  // With no snapshot service, or a null snapshot, the reply is left as it came.
  const char* text = FE_shell().optionsSnapshot ? FE_shell().optionsSnapshot() : nullptr;
  if (!text) return;
  std::string snapshot(text);
  std::size_t at = 0;
  while (at < snapshot.size()) {
    // Pieces end at '&' or at the end of the text. For "a=1&b=2" the first piece ends at 3 and the
    // next starts at 4; the second finds no '&', ends at 7, and at = 8 stops the loop.
    std::size_t end = snapshot.find('&', at);
    if (end == std::string::npos) end = snapshot.size();
    const std::string pair = snapshot.substr(at, end - at);
    const std::size_t eq = pair.find('=');
    // A piece without '=' or with an empty name is skipped. Only the first '=' divides, so "x=1=2"
    // gives the name x and the value "1=2".
    if (eq != std::string::npos && eq > 0)
      GUI_replyAdd(reply, System::KovaString(pair.substr(0, eq).c_str()), pair.c_str() + eq + 1);
    at = end + 1;
  }
}
FE_DATA("data_options", dataOptions);

void gameSupport(const GUI::UrlParams& params) {
  GUI::Profile* profile = GUI::ProfileManager::instance()->current();
  if (!profile) return;
  // Two request forms share this command: "teamid" with "leagueid", or "support" alone with the
  // fixed league. Option A holds the team and option B the league, which is how supportedTeam and
  // supportedLeague read them back.
  if (params.has("teamid")) {
    profile->setOptionA(params.getInt("teamid"));
    profile->setOptionB(params.getInt("leagueid"));
  } else {
    profile->setOptionA(params.getInt("support"));
    profile->setOptionB(kSupportLeague);
  }
}
FE_COMMAND("game_support", gameSupport);

// The supported team and league of the current profile (0 without one).
std::int32_t supportedTeam() {
  const GUI::Profile* p = GUI::ProfileManager::instance()->current();
  return p ? p->optionA() : 0;
}
std::int32_t supportedLeague() {
  const GUI::Profile* p = GUI::ProfileManager::instance()->current();
  return p ? p->optionB() : 0;
}

// The comparison is exact, including case, and an absent ISO_TYPE matches no code.
bool isoTypeIs(const char* code) {
  const char* iso = CONFIG_getString("ISO_TYPE");
  return iso && std::strcmp(iso, code) == 0;
}

void dataGlobal(System::KovaString& reply, const GUI::UrlParams&) {
  GUI_replyAddNamedInt(reply, "global_platform", 1);
  GUI_replyAddNamedInt(reply, "global_support", supportedTeam());
  GUI_replyAddNamedInt(reply, "global_team", supportedTeam());
  GUI_replyAddNamedInt(reply, "global_league", supportedLeague());
  GUI_replyAddNamedInt(reply, "global_video_mode", CONFIG_getInt("VIDEO_MODE"));
  GUI_replyAddNamedInt(reply, "global_korean", isoTypeIs("kor") || isoTypeIs("roa") ? 1 : 0);
}
FE_DATA("data_global", dataGlobal);

void dataCurrentLeagueTeam(System::KovaString& reply, const GUI::UrlParams&) {
  std::int32_t league = supportedLeague(), team = supportedTeam();
  if (TM::CompetitionControl::exists()) {
    const TM::CompetitionControl* control = TM::CompetitionControl::instance();
    const std::int32_t mode = control ? control->mode() : 0;
    // In modes 1 to 3 the competition's first team replaces the supported one. In other modes, or
    // with no competition, the profile's pair stands.
    if (mode >= 1 && mode <= 3) {
      team = control->firstTeam();
      const TM::TeamSelect* select = TM::TeamSelect::instance();
      // The league must belong to the team just taken. With no team selection to map it, the
      // unlisted value is sent instead of leaving the supported league beside a different team.
      league = select ? select->mapId(team) : TM::TeamSelect::UNLISTED_LEAGUE;
    }
  }
  GUI_replyAddNamedInt(reply, "myleague", league);
  GUI_replyAddNamedInt(reply, "myteam", team);
}
FE_DATA("data_current_league_team", dataCurrentLeagueTeam);

// The display's modes that it reports available, by their position in the
// mode table (the value the video page stores).
void dataResolutionOptions(System::KovaString& reply, const GUI::UrlParams&) {
  const SgrDisplayMode* modes = SGR_displayModes();
  std::int32_t listed = 0;
  for (std::int32_t j = 0; j < SGR_DISPLAY_MODES; ++j) {
    // The reply index and the table position part ways at the first unavailable mode. If mode 0 is
    // missing and modes 1 and 2 are available, entries 0 and 1 carry resIndex 1 and 2, and
    // numResolutions is 2.
    if (!modes[j].available) continue;
    char text[48];
    std::snprintf(text, sizeof text, "%dx%dx%d", modes[j].width, modes[j].height, modes[j].bitsPerPixel);
    GUI_replyAddIndexed(reply, listed, "resolution", text);
    GUI_replyAddIndexedInt(reply, listed, "resIndex", j);
    ++listed;
  }
  GUI_replyAddNamedInt(reply, "numResolutions", listed);
}
FE_DATA("data_resolution_options", dataResolutionOptions);

void newballSet(const GUI::UrlParams& params) {
  GUI::Profile* profile = GUI::ProfileManager::instance()->current();
  // The page counts from 1 and the profile's flags from 0, so index 1 changes flag 0. newballGet
  // adds the 1 back.
  if (profile) profile->setBallFlag(params.getInt("index") - 1, params.getInt("onoff") != 0);
}
FE_COMMAND("newball_set", newballSet);

void newballGet(System::KovaString& reply, const GUI::UrlParams&) {
  const GUI::Profile* profile = GUI::ProfileManager::instance()->current();
  // The count is fixed and sent even without a current profile; each feature then answers 0.
  GUI_replyAddNamedInt(reply, "num_features", GUI::PROFILE_BALLS);
  for (int i = 0; i < GUI::PROFILE_BALLS; ++i)
    GUI_replyAddIndexedInt(reply, i + 1, "feature", profile && profile->ballFlag(i) ? 1 : 0);
}
FE_DATA("newball_get", newballGet);

void dataControllerProfiles(System::KovaString& reply, const GUI::UrlParams&) {
  GUI::ProfileManager* manager = GUI::ProfileManager::instance();
  const std::int32_t loaded = manager->loadedCount();
  GUI_replyAddNamedInt(reply, "profile_num", loaded);
  const GUI::Profile* current = manager->current();
  const System::KovaString active =
      GUI::Language::instance()->getText(kActiveProfileText) + GUI_wideToUtf8(current ? current->name() : nullptr);
  GUI_replyAddNamedStr(reply, "active_profile", active);
  // The manager numbers loaded profiles from 0, the page from 1: profile(0) goes out as entry 1.
  for (std::int32_t i = 0; i < loaded; ++i)
    GUI_replyAddIndexedWide(reply, i + 1, "profile", manager->profile(i)->name());
}
FE_DATA("data_controller_profiles", dataControllerProfiles);

void legalScreenActive(const GUI::UrlParams&) {
  // Startup loads still outstanding are finished when the legal page reports itself active,
  // provided the shell offers the service.
  if (FE_shell().finishStartupLoads) FE_shell().finishStartupLoads();
}
FE_COMMAND("legal_screen_active", legalScreenActive);

void gameRosters(const GUI::UrlParams& params) {
  // Only type 1 puts the roster tables back. Any other type leaves the tables alone and just
  // removes the roster entry from the status below.
  if (params.getInt("type") == 1)
    for (const char* table : GUI::SAVE_ROSTER_TABLE_NAMES) DB::PELUX::resetTable(table);
  GUI::GuioStatus::instance()->removeType(GUI::SAVE_ROSTER);
}
FE_COMMAND("game_rosters", gameRosters);

void gameResetDatabase(const GUI::UrlParams&) { DB::PELUX::resetAllTables(); }
FE_COMMAND("game_reset_database", gameResetDatabase);

// Drops the after-match mark without answering it, so "game_coming_from_be_save" replies 0 until
// the mark is set again.
void clearBackEndFlag(const GUI::UrlParams&) { GUI::GUIO::instance()->setComingFromBackEnd(0); }
FE_COMMAND("data_clear_be_flag", clearBackEndFlag);

// After a match, the next page offers to save when a profile takes part in
// automatic saving; answered once per match.
void comingFromBackEndSave(System::KovaString& reply, const GUI::UrlParams&) {
  GUI::GUIO* guio = GUI::GUIO::instance();
  // The mark must be read before it is cleared. Clearing happens whatever the answer, so a second
  // request gets 0 even if a profile takes a side in between.
  const bool fromMatch = guio->comingFromBackEnd() != 0;
  guio->setComingFromBackEnd(0);
  bool anyPlaying = false;
  GUI::ProfileManager* manager = GUI::ProfileManager::instance();
  // One loaded profile with a side is enough, and it need not be the current one.
  for (std::int32_t i = 0; i < manager->loadedCount(); ++i)
    if (manager->side(i) != GUI::PROFILE_NO_SIDE) anyPlaying = true;
  GUI_replyAddNamedInt(reply, "coming_from_be_save", fromMatch && anyPlaying ? 1 : 0);
}
FE_DATA("game_coming_from_be_save", comingFromBackEndSave);

}  // namespace
