// Team kits and colours: the five kit records of the scene block (home,
// home goalkeeper, away, away goalkeeper, officials) filled from the
// database's "teams" and "teamkits" rows, the colour table of "coloridtorgb",
// the fixed palette and the kit font files. Random
// choices (referee kit of an unlisted league, generic goalkeeper kit) draw
// from a generator of the kits' own, seeded from the match seed, so the
// match's generators are never touched. Main thread only.
#pragma once

#include <cstdint>

#include "scene/core/scenevars.h"

// Kit types a kit record carries.
enum {
  WV_KITTYPE_HOME = 0,
  WV_KITTYPE_AWAY = 1,
  WV_KITTYPE_GOALIE = 2,
  WV_KITTYPE_GOALIE_ALT = 4,
  WV_KITTYPE_REF = 5,
  WV_KITTYPE_FURTHER = 6,
  WV_KITTYPE_GENERIC_HOME = 10,
  WV_KITTYPE_GENERIC_AWAY = 11,
  WV_KITTYPE_SPECIAL_HOME = 12,
  WV_KITTYPE_SPECIAL_AWAY = 13
};

constexpr int WV_COLOURS = 64;
constexpr std::int32_t WV_BLANK_KIT_HOME = 554;
constexpr std::int32_t WV_BLANK_KIT_OTHER = 555;
constexpr std::int32_t WV_GENERIC_GOALIE_KIT = 5000;

// Fills the colour table from the main database's "coloridtorgb" (entry 0 is
// 0, a missing row gives opaque black; ids outside 1..63 are reported and
// skipped).
void WV_loadColourTable();
// ARGB of a colour id; an id outside the table is reported once and clamped.
std::uint32_t WV_kitColourRgb(std::int32_t colourId);

// Clears the scene block and fills the five kit records for the roster's two
// teams. The officials' record is read from the "teamkits" row of the
// referee kit id with kit type 5; without one the officials wear black.
void WV_setupKits();
// Fills a kit record for the team and the requested kit type; returns the
// kit type obtained. `outfield` (may be null) is the side's outfield record a
// goalkeeper kit copies from.
std::int32_t WV_loadKit(WvKit* kit, const WvKit* outfield, std::int32_t team, std::int32_t requestedType);
void WV_makeGenericGoalieKit(WvKit* kit, const WvKit* outfield);
// kitId 0 takes the default: 554 for the home outfield record, else 555.
void WV_makeBlankKit(WvKit* kit, std::int32_t kitId);

std::int32_t WV_crowdKitForTeam(std::int32_t team);
std::int32_t WV_refereeKitForLeague(std::int32_t league);
// The blank kit that replaces the away kit of a clashing pair, 0 when the
// pair is not listed (either order).
std::int32_t WV_clashBlankKit(std::int32_t first, std::int32_t second);

// Two shirts clash when their first colours lie closer than this: the
// straight-line distance of their red, green and blue (0..255 each). Far
// enough apart that white and silver, red and crimson or navy and black
// clash, near enough that a team's two kits can always stand apart by twice
// as much (the database keeps each team's home and away shirts that far apart).
constexpr float WV_KIT_CLASH_DISTANCE = 100.0f;
float WV_kitColourDistance(std::uint32_t argbA, std::uint32_t argbB);
// The kit the away side wears when nothing asks for one: its away kit, or
// its home kit when the away shirt clashes with the home side's shirt and
// the home one stands farther from it.
std::int32_t WV_chooseAwayKitType(const WvKit& home, const WvKit& awayHome, const WvKit& awayAway);
// The same for two teams of the main database, the home side in its home kit.
std::int32_t WV_defaultAwayKit(std::int32_t homeTeam, std::int32_t awayTeam);

std::uint32_t WV_paletteColour(std::int32_t index);
const char* WV_kitFontFile(std::int32_t index);
// Reseeds the kits' own generator (WV_setupKits seeds it from the match seed).
void WV_seedKitRandom(std::uint32_t seed);
