// Headless competition play (see the header).
#include "shell/headless_comp.h"

#include <climits>
#include <string>

#include "competitions/tm_control_facade.h"
#include "competitions/tm_runner.h"
#include "db/savefile.h"
#include "db/savesys.h"
#include "platform/config.h"
#include "platform/print.h"
#include "shell/devtools.h"
#include "shell/loops.h"

namespace {

// Used for both loading and saving, so the competition stored after one match is the one a later
// run resumes.
constexpr const char* kSaveName = "headless";
bool g_resumed = false;

// Only the exact text "career" selects the career save type; a missing mode or other text gives
// the tournament type. Load and save both take their type from here, so they agree while COMP_MODE
// stays the same.
std::int32_t saveType() {
  const char* mode = CONFIG_getString("COMP_MODE");
  return mode && std::string(mode) == "career" ? GUI::SAVE_CAREER : GUI::SAVE_TOURNAMENT;
}

// The competition saved as "headless", when the save folder holds it.
bool resume() {
  // Without a user folder there is nowhere to look, so the caller starts a new competition.
  GUI::GUIO* guio = GUI::GUIO::instance();
  const char* folder = guio->userFolder();
  if (!folder || !*folder) return false;
  guio->load(GUI::GUIO_makeLoad(saveType()), kSaveName, folder, GUI::SAVE_HEADER_SIZE + GUI::SAVE_CAREER_SIZE, -1,
             true);
  // Any other result counts as no save: a new competition starts and is later saved under the same
  // name.
  return guio->takeResult() == GUI::GUIO_RESULT_LOADED;
}

void startOrResume() {
  TM::CompetitionControl* control = TM::CompetitionControl::instance();
  // The mode is set before either branch, so a resumed and a new competition both begin with it.
  control->setModeByName(CONFIG_getString("COMP_MODE"));
  if (resume()) {
    PRINT_alert("COMP resumed %s\n", kSaveName);
  } else {
    const std::int32_t team = CONFIG_getInt("COMP_TEAM");
    control->start(CONFIG_getInt("COMP_KEY"), &team, 1);
    PRINT_alert("COMP started %d team %d\n", CONFIG_getInt("COMP_KEY"), team);
  }
  // One match pass per fixture asked for; the run ends with the last.
  const System::AutoExitState& a = System::autoExitState();
  // Only the match passes are replaced, by COMP_MATCHES; the other settings are handed back as
  // they were. With auto-exit off nothing changes.
  if (a.on)
    System::setAutoExit(true, a.frontEndPasses, CONFIG_getInt("COMP_MATCHES"), a.timeoutFrames, a.endsWithMatch);
}

// Simulates the matches before the user's next one; false when none is left.
bool reachUserFixture(TM::Fixture* fixture) {
  TM::CompetitionControl* control = TM::CompetitionControl::instance();
  for (;;) {
    // The season and its current match are read again on each pass, because simulating a match can
    // change them. A missing season or a negative current match means nothing is left to play.
    TM::Season* season = control->season();
    if (!season || season->currentMatch() < 0) return false;
    const TM::SeasonMatch& m = season->match(season->currentMatch());
    if (m.userMatch) break;
    TM::Fixture skipped;
    if (!control->simulateNext(&skipped, m.order)) return false;
  }
  control->nextFixture(fixture, true);
  return fixture->valid != 0;
}

}  // namespace

bool BE_headlessCompetition() {
  const char* mode = CONFIG_getString("COMP_MODE");
  return CONFIG_getInt("SKIP_FE") != 0 && mode && *mode && CONFIG_getInt("COMP_MATCHES") > 0;
}

void BE_prepareHeadlessCompetitionMatch() {
  // The run resumes or starts the competition once; later matches continue with the one in memory.
  if (!g_resumed) {
    g_resumed = true;
    startOrResume();
  }
  TM::CompetitionControl* control = TM::CompetitionControl::instance();
  TM::Fixture f;
  if (!reachUserFixture(&f)) {
    PRINT_alert("COMP no fixture of team %d left\n", control->firstTeam());
    System::autoExitNow();
  }
  // Month and day count from 0 and the year from 2003: season count 1, year offset 0, month 7 and
  // day 15 print as 2004-08-16.
  PRINT_alert("FIXTURE %04d-%02d-%02d %d %d\n", 2003 + control->seasonCount() + f.yearOffset, f.month + 1, f.day + 1,
              f.homeTeam, f.awayTeam);
  CONFIG_setInt("HOME_TEAM", f.homeTeam);
  CONFIG_setInt("AWAY_TEAM", f.awayTeam);
  // The options come from the fixture, as after the menus.
  CONFIG_setInt("SKIP_FE", 0);
  control->prepareMatch();
  // Set back to 1 because BE_headlessCompetition tests it; left at 0, the switches would no longer
  // ask for headless play.
  CONFIG_setInt("SKIP_FE", 1);
}

void BE_headlessCompetitionMatchEnded() {
  TM::CompetitionControl* control = TM::CompetitionControl::instance();
  // The result goes in before the table is printed and the competition saved, so both come after
  // the match is counted.
  control->afterMatch(BE_exitCode());
  std::string table;
  if (TM::Season* season = control->season(); season && season->stageCount() > 0) {
    TM::Stage& league = season->stage(0);
    if (league.kind == TM::STAGE_LEAGUE || league.kind == TM::STAGE_GROUP) TM::printTable(&table, league);
  }
  PRINT_alert("%s", table.c_str());
  GUI::GUIO* guio = GUI::GUIO::instance();
  // The result is taken only when the save call succeeds. A failure at either step is printed and
  // the run goes on.
  if (!guio->save(GUI::GUIO_makeSave(saveType()), kSaveName, u"Headless", 0x4845414Cu, true) ||
      guio->takeResult() != GUI::GUIO_RESULT_SAVED)
    PRINT_alert("COMP the competition could not be saved as %s\n", kSaveName);
}
