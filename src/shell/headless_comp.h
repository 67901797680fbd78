// Competition matches played headless (test switches, shipped nowhere): with
// SKIP_FE set, COMP_MODE (season, career or tournament), COMP_KEY, COMP_TEAM
// and COMP_MATCHES = n make the run resume the competition saved as
// "headless" in the save folder, or start it when there is none; then n
// times: advance to the user's next fixture (the others simulated), print
// "FIXTURE <date> <home> <away>", play it CPU against CPU, run the after-match
// steps, print the user's league as "TABLE" lines and save it again.
#pragma once

// Whether the switches ask for headless competition play.
bool BE_headlessCompetition();
// Before a match: the competition resumed or started (first call), the
// fixture reached and announced and the match prepared. With no fixture of
// the user's club left the run ends.
void BE_prepareHeadlessCompetitionMatch();
// After the match loop: the result and statistics stored, the table printed
// and the competition saved.
void BE_headlessCompetitionMatchEnded();
