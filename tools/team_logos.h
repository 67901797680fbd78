// The teams' logos: an invented emblem for every team of the generated world
// (a disc or a shield in the team's home shirt colours with the initials of
// its name), each a shape file of one texture page, named by the team's kit
// id; the member of id 0 is the plain emblem of kits that carry no team's
// logo. The match scene loads the two sides' files for the screen
// transitions and the pause pages' logo views.
//
// Source lines (data-src/scene/teamlogos.txt; '#' starts a comment):
//   size N                 texels a side (a power of two, 32 to 128)
//   face PATH              the TrueType face of the initials
//   letters N              the initials' pixel size (8 to size / 2)
//   rim N                  the rim's width in texels (1 to size / 8)
//   language CODE          the language whose team names give the initials
//   generic RRGGBB RRGGBB  field and rim of the plain emblem
// Every statement is required once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/big_writer.h"
#include "tools/png_io.h"

namespace tools {

struct World;

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
};

struct TeamLogoStyle {
  int size = 0;
  std::string face;
  int letters = 0;
  int rim = 0;
  std::string language;
  Rgb genericField, genericRim;
};

// One team's emblem: its kit id, initials (capital letters, up to three) and
// the colours of its home shirt.
struct TeamEmblem {
  std::int32_t id = 0;
  std::string initials;
  Rgb primary, secondary;
};

bool parseTeamLogoStyle(const std::string& text, const std::string& where, TeamLogoStyle* out, std::string* error);

// The initials of a team name: the first letter of each of its first three
// words, or the first two letters of a one-word name; letters outside A-Z
// (after folding to capitals) are skipped.
std::string teamInitials(const std::string& name);

// The emblems of the world's teams in id order: the home kit's first two
// shirt colours, the initials of the long name in the style's language.
bool teamEmblems(const World& world, const std::string& language, std::vector<TeamEmblem>* out, std::string* error);

// Draws one emblem (the disc for even ids, the shield for odd ones; halves
// or a band for some, by id); initials in white or black, whichever stands
// out on the field, and no initials when the emblem has none.
bool drawTeamLogo(const TeamLogoStyle& style, const TeamEmblem& emblem, RgbaImage* out, std::string* error);

// The member name of a kit id, "tlogo%04d.fsh".
std::string teamLogoName(std::int32_t id);

// One emblem's shape file: one entry "tlgo" of page "tlgo", copied into
// the texture pool when its page is built, keyed by the kit id.
bool writeTeamLogoFile(const TeamLogoStyle& style, const TeamEmblem& emblem, std::vector<std::uint8_t>* out,
                       std::string* error);

// The shape files of the plain emblem (id 0) and of every team, in id order,
// so an archive stores the lower ids first.
bool buildTeamLogoMembers(const std::string& sourcePath, const World& world, std::vector<BigMember>* out,
                          std::string* error);

}  // namespace tools
