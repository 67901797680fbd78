// A linked match played headless (test switches): with SKIP_FE set,
// TRELIS_TEST_SAVE_FILE = a match file of the link feature and
// TRELIS_TEST_IS_MATCH = 1, the file is registered and imported through the
// shipped conversion rules, its two clubs play CPU against CPU, and after the
// match the results text is written to TRELIS_TEST_EXPORT (when given) and
// the imported clubs leave the database.
#pragma once

#include <string>

// Whether the switches ask for a headless linked match.
bool BE_headlessLink();
// Before the match: the file imported and the match prepared. A refused file
// ends the run.
void BE_prepareHeadlessLinkMatch();
// After the match loop: the results exported and written.
void BE_headlessLinkMatchEnded();
// The FINAL line's addition for a linked match: the two clubs' names.
std::string BE_headlessLinkNames();
