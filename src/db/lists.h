// The league, team and language lists that the online service's pages ask the
// game for, as 16-bit texts: entries "id,name" joined by ";".
#pragma once

#include <cstdint>

#include "platform/kstring.h"

// Leagues of level 0 to 5 in their display order: "leagueid,_leaguename15;...".
void DBLIST_leagues(System::KovaWString& out);
// A league's teams sorted by name: "teamid,_teamname15;...".
void DBLIST_teams(std::int32_t leagueId, System::KovaWString& out);
// The text language option (at most 32 characters).
void DBLIST_language(System::KovaWString& out);
