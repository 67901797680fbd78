// Stand-in for the team AI's test the commentary's open-play analyser asks:
// the carrier has every defender behind him. Nobody is yet; goes when the
// team AI provides it.
#pragma once

struct PlayerRecord;

bool CPUAI_isClearOfAllDefenders(const PlayerRecord* player);
