// Stand-in for the team AI's "clear of all defenders" test (see the header).
#include "present/standin_commentary_ai.h"

bool CPUAI_isClearOfAllDefenders(const PlayerRecord*) { return false; }
