// The link screens' handlers for the results of a match played with imported
// clubs and for the clubs themselves: mark the results for saving and open
// the save screen, save or drop the results item, read the link state's
// flags and free club places, and remove the match's imported clubs. The
// link state (competitions/link_state.h) does the work; these only call it.
#include "competitions/link_state.h"
#include "frontend/fe_ingame.h"
#include "frontend/fe_tables.h"

namespace {

QelTrelis::Instance* link() { return QelTrelis::getInstance(); }

// The user chose to save the results: the save screen opens when the front
// end is next entered.
void matchSave(const GUI::UrlParams&) {
  link()->requestSave();
  FE_nextPage.assign("mem/07_sld");
}
FE_COMMAND("trelis_match_save", matchSave);

// Writes the results item once per request; a second call writes nothing.
void saveResultsFile(const GUI::UrlParams&) { link()->saveResults(); }
FE_COMMAND("save_trelis_results_file", saveResultsFile);

void purgeResultsFile(const GUI::UrlParams&) { link()->purgeResults(); }
FE_COMMAND("purge_trelis_results_file", purgeResultsFile);

void savePending(System::KovaString& reply, const GUI::UrlParams&) {
  GUI_replyAddUByte(reply, System::KovaString("trelisSavePending"), link()->savePending());
}
FE_DATA("trelis_match_save_pending", savePending);

// Negative when more imported clubs exist than there are places.
void numFreeTeams(System::KovaString& reply, const GUI::UrlParams&) {
  GUI_replyAddInt(reply, System::KovaString("trelisNumTeamsFree"), link()->freeTeamSlots());
}
FE_DATA("trelis_num_free_teams", numFreeTeams);

void importedTeamStatus(System::KovaString& reply, const GUI::UrlParams&) {
  GUI_replyAddUByte(reply, System::KovaString("trelisImportedTeamStatus"), link()->importedTeamStatus());
}
FE_DATA("trelis_imported_team_status", importedTeamStatus);

// Removes the clubs of a linked match once; later calls find nothing to do.
void checkForMatchTeamRemoval(const GUI::UrlParams&) { link()->checkForMatchTeamRemoval(); }
FE_COMMAND("trelis_check_for_match_team_removal", checkForMatchTeamRemoval);

}  // namespace
