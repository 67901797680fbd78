// A linked match played headless (see the header).
#include "shell/headless_link.h"

#include <cstdio>
#include <vector>

#include "competitions/link_db.h"
#include "competitions/link_import.h"
#include "competitions/link_state.h"
#include "competitions/tm_control_facade.h"
#include "match/roster.h"
#include "match/services.h"
#include "match/stats.h"
#include "platform/config.h"
#include "platform/inputcmd.h"
#include "platform/memory.h"
#include "platform/print.h"
#include "shell/dataroots.h"
#include "shell/devtools.h"
#include "shell/flow.h"
#include "shell/loops.h"

namespace {

// Set once a match file is imported and cleared when its results are handled; the end step and the
// names both depend on it.
bool g_linkedMatchPlayed = false;

// A UTF-16 text of bytes (up to the first 0 unit).
std::u16string textOf(const std::uint8_t* bytes, std::uint32_t size) { return Trelis::fromBytes(bytes, size); }

// Registers the match file, loads it, turns it into text and imports it with the conversion rules.
// False from any step before the rules, or from the import itself, means the file was refused.
bool importFile() {
  QelTrelis::Instance* state = QelTrelis::getInstance();
  if (!state->registerDiskFile(CONFIG_getString("TRELIS_TEST_SAVE_FILE"), CONFIG_getString("TRELIS_TEST_SAVE_NAME"),
                               CONFIG_getInt("TRELIS_TEST_IS_MATCH") != 0))
    return false;
  std::uint32_t size = 0;
  std::uint8_t* block = state->loadDiskFile(&size);
  if (!block) return false;
  const std::u16string text = textOf(block, size);
  // The loaded block belongs to this function; the text is its own copy, so the block can go
  // before the import.
  MEM_free(block);
  std::int32_t rulesSize = 0;
  // A missing or empty rules file is no failure here: the import then gets an empty rules text.
  void* rulesFile = System::loadFileWithSize("GUI", "data/cmn/fe/frules.csv", 0, &rulesSize, false);
  const std::u16string rules =
      rulesFile && rulesSize > 0 ? textOf(static_cast<const std::uint8_t*>(rulesFile), static_cast<std::uint32_t>(rulesSize))
                                 : std::u16string();
  if (rulesFile) MEM_free(rulesFile);
  return TRELIS_importText(text.c_str(), rules.c_str(), true);
}

}  // namespace

bool BE_headlessLink() {
  return CONFIG_getInt("SKIP_FE") != 0 && CONFIG_exists("TRELIS_TEST_SAVE_FILE") &&
         CONFIG_getInt("TRELIS_TEST_IS_MATCH") != 0;
}

void BE_prepareHeadlessLinkMatch() {
  // A successful import is not enough; the link state must also report a linked match.
  if (!importFile() || !QelTrelis::getInstance()->linkedMatch()) {
    PRINT_alert("LINK the match file %s was not imported\n", CONFIG_getString("TRELIS_TEST_SAVE_FILE"));
    System::autoExitNow();
  }
  g_linkedMatchPlayed = true;
  PRINT_alert("LINK imported %d %d\n", CONFIG_getInt("HOME_TEAM"), CONFIG_getInt("AWAY_TEAM"));
  // Nobody plays a headless match: the sides the switches select take the pads.
  INPUTSEL_removeAllPad();
  FE_applySideSelect();
  CONFIG_setInt("SKIP_FE", 0);
  // SKIP_FE is 0 only around this call and 1 again afterwards, which keeps BE_headlessLink true.
  TM::CompetitionControl::instance()->prepareMatch();
  CONFIG_setInt("SKIP_FE", 1);
}

void BE_headlessLinkMatchEnded() {
  if (!g_linkedMatchPlayed) return;
  // Cleared first, so a second call does nothing. BE_headlessLinkNames returns an empty text from
  // here on, so the names must be fetched before this runs.
  g_linkedMatchPlayed = false;
  // The match's end figures, as the match's shutdown will store them.
  int side = -1, slot = -1;
  // The figures are stored before exportResults is called, so that the export can draw on them.
  // Without a man of the match that entry is left alone.
  if (MATCH_presentation().manOfTheMatch(&side, &slot)) STATS_setManOfTheMatch(side, slot);
  STATS_storeFinalClock();
  QelTrelis::Instance* state = QelTrelis::getInstance();
  std::uint32_t size = 0;
  const std::uint8_t* block = state->exportResults(&size);
  const char* path = CONFIG_getString("TRELIS_TEST_EXPORT");
  if (block && path && *path) {
    // Counts whole two-byte units up to the first zero unit, which is not written. Bytes 41 00 42
    // 00 00 00 give 4: a unit ends the text only when both its bytes are 0.
    std::size_t bytes = 0;
    while (bytes + 1 < size && (block[bytes] || block[bytes + 1])) bytes += 2;
    std::FILE* f = std::fopen(path, "wb");
    // True only when the file opened and took the full count, so a short write is reported as a
    // failure.
    const bool written = f && std::fwrite(block, 1, bytes, f) == bytes;
    if (f) std::fclose(f);
    PRINT_alert(written ? "LINK results written to %s\n" : "LINK the results could not be written to %s\n", path);
  }
  // The block belongs to the link state and is not freed here; it must not be read after this
  // call.
  state->releaseResults();
  PRINT_alert("LINK free team places %d, imported players left %d\n", state->freeTeamSlots(),
              Trelis::Db::countInRange("players", "playerid", QelTrelis::FIRST_IMPORTED_ID, INT32_MAX));
}

// The text starts with a space so it can be appended to a line directly; without a linked match it
// is empty and adds nothing.
std::string BE_headlessLinkNames() {
  if (!g_linkedMatchPlayed) return std::string();
  return std::string(" names \"") + MATCHROSTER_getSide(0)->teamTextA.c_str() + "\" \"" +
         MATCHROSTER_getSide(1)->teamTextA.c_str() + "\"";
}
