// What the season, career and tournament screens share beyond the helpers of
// fe_career.h: the central menu's page, the match set-up of a fixture, and
// names of the running competition.
#pragma once

#include <cstdint>

#include "platform/kstring.h"

namespace TM {
struct Fixture;
class CareerManagerImpl;
}  // namespace TM

// The central menu's page: the menus come back to it after a match.
constexpr const char* CAREER_HUB_PAGE = "comp/04_hub";

// The match set-up of a fixture in the configuration store: the two teams,
// their first kits, the home team's stadium and a random lighting.
void CAREER_setMatchConfig(std::int32_t home, std::int32_t away);
// "day / month / year" of a fixture (the 7th of March 2004: "7 / 3 / 2004").
System::KovaString CAREER_gameDate(const TM::Fixture& fixture);

// The week's prestige allowance (base and bonus part) and what is left.
struct CareerAllowance {
  std::int32_t base, bonus, left;
};
CareerAllowance CAREER_allowance(const TM::CareerManagerImpl& career);

// The shown name of the running season's competition in a slot (0 the
// league: a career's own league).
System::KovaString CAREER_competitionName(std::int32_t index);

// A localized text with "{0}" filled by a and "{1}" by b.
System::KovaString CAREER_languageFormatTexts(std::int32_t id, const char* a, const char* b);
// Splits the head off a text for a line of at most width characters: the
// whole text when it fits, else up to the last blank before the width (the
// blank dropped), else the first width characters. The text keeps the rest.
System::KovaString CAREER_splitText(std::int32_t width, System::KovaString& text);
// Forgets the season's news lists and their flag (for a fresh competition).
void CAREER_resetSeasonNews();
// Forgets the player the transfer screens act on (for a fresh competition).
void CAREER_resetSelectedPlayer();
// Whether a bid reaches the selling club's price: a percentage of the value
// from 75-105 for a listed player, else 90-300 under 500,000, 90-200 under
// 2,000,000 and 90-150 above, chosen by the draw.
bool CAREER_bidMeetsPrice(std::int32_t bid, std::int32_t value, bool listed, std::uint32_t draw);
// The bid a player's bio proposes: his value's whole millions, at most 40,
// and the hundred thousands beyond them (not capped).
struct CareerBid {
  std::int32_t millions, tenths;
};
CareerBid CAREER_defaultBid(std::int32_t value);
