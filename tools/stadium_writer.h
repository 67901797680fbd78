// The stadiums: one generated model for every model number of the match
// scene's stadium table (a stadium at each of its lightings), built from a
// parameter row per stadium of the stadium list (data-src/stadium/stadiums.txt),
// and the lighting files of every model and sky kind.
//
// A model holds the stands (tiers of raked rows on each side, the corners
// filled or open, front and back walls, a roof), the crowd (one quad a person,
// stand-aligned, in three sections: the home crowd, the away crowd and
// neutral colours; at most 6,000 quads), the apron and the advertising boards
// where the ball's collision boards stand (tools/collision_writer.h), a sky
// dome of the model's sky kind and, at night, the floodlight pylons. It
// exports "Coordinate4::LightMul0" and "Coordinate4::LightMul1", the stadium
// drawing's light blend (the stands are drawn in LightMul1), and
// "Coordinate4::AdboardUV0" and "Coordinate4::AdboardUV1", the texture
// offsets (u, v) the adboard scroller writes.
//
// Source lines ('#' starts a comment):
//   boards FILE          the board list (relative to the source)
//   stadium N tiers S S E E rows R rake DEG roof none|flat|cantilever
//           corners 0|1 pylons P seat RRGGBB wall RRGGBB roofcolour RRGGBB
//       the stands of stadium N: tiers on the two touch-line sides and the two
//       ends (0 to 3 each), R rows a tier, the rake in degrees (15 to 40)
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/big_writer.h"
#include "tools/collision_writer.h"

namespace tools {

struct StadiumParams {
  int number = 0;
  int tiers[4] = {1, 1, 1, 1};  // side at -x, side at +x, end at -z, end at +z
  int rows = 10;
  float rake = 30.0f;
  int roof = 0;  // 0 none, 1 flat, 2 cantilever
  bool corners = false;
  int pylons = 4;
  std::uint32_t seat = 0x808080, wall = 0x909090, roofColour = 0xA0A0A0;
  int line = 0;
};

struct StadiumSource {
  BoardSource boards;
  std::vector<StadiumParams> stadiums;
};

bool parseStadiumSource(const std::string& text, const std::string& where, const std::string& folder,
                        StadiumSource* out, std::string* error);

// The object source of one model: stadium `params` at `lighting` (0 day,
// 1 evening, 2 floodlit night) under sky kind `sky`.
std::string stadiumModelSource(const StadiumParams& params, const StadiumBoards& boards, float pitchWidth,
                               float pitchLength, int model, int lighting, int sky);
// Counts of a model's quads (tests).
struct StadiumCounts {
  int crowdQuads = 0;
  int triangles = 0;  // without the crowd
};
StadiumCounts stadiumCounts(const StadiumParams& params, const StadiumBoards& boards, float pitchWidth,
                            float pitchLength, int lighting, int sky);

// One member per model of the table whose stadium the source lists, named by
// the pattern (its "%i" the model number).
bool buildStadiumMembers(const std::string& sourcePath, const std::string& namePattern, std::vector<BigMember>* members,
                         std::string* error);

// The small flags' location text "sle<model>.loc" of a model: "x y z team r
// g b" lines (hundreds of pitch units) on the first tier's fourth row, home
// flags (team 1) on the end at -z and the near half of the -x side, away
// flags (team 2) on the end at +z, lit as the model's stands; one member per
// model of the table, named by the pattern.
std::string stadiumFlagLocations(const StadiumParams& params, const StadiumBoards& boards, float pitchWidth,
                                 float pitchLength, int lighting);
bool buildFlagLocationMembers(const std::string& sourcePath, const std::string& namePattern,
                              std::vector<BigMember>* members, std::string* error);

// Where a model's particle effects stand: the middle of each floodlight
// lamp (night only) and `seats` points on the seats of the first tiers,
// spread evenly over the four stands (each raised to a sitting head's height).
struct StadiumPlaces {
  std::vector<std::array<float, 3>> lamps;
  std::vector<std::array<float, 3>> seats;
};
StadiumPlaces stadiumPlaces(const StadiumParams& params, const StadiumBoards& boards, float pitchWidth,
                            float pitchLength, int lighting, int seats);
// Calls `make` for every model of the table whose stadium the list at
// `sourcePath` describes, with its stadium's boards; false with `make`'s
// error (or the source's).
bool forEachStadiumModel(const std::string& sourcePath, std::string* error,
                         const std::function<bool(const StadiumParams&, const StadiumSource&, int model, int lighting,
                                                  std::string* why)>& make);

// The lighting files: "direct_<sky>.ini" for the six sky kinds and "baked.ini",
// "i_xx_<sky>.irr" for every sky kind, and for every model "i_<model>_<sky>.irr"
// and "covmap<model>.fsh" (two digits).
bool buildLightingMembers(const std::string& sourcePath, std::vector<BigMember>* members, std::string* error);
std::string directLightText(int sky);
std::string irradianceFileText(int sky, int model);
// An 8-bit coverage map of the model's stands under its sky (a shape archive).
bool coverageMapFile(const StadiumParams& params, int sky, std::vector<std::uint8_t>* out, std::string* error);

}  // namespace tools
