// Writer of the stadium effect files ("fx%02d.fme", read by
// src/scene/effects/particles.cpp) from a readable source
// (data-src/scene/fx/effects.txt) and the stadium list, one file for every
// stadium model. '#' starts a comment.
//
//   texture SIZE         the particle texture: SIZE x SIZE pixels (a power of
//                        two from 16 to 256) in four cells, numbered
//                        0 glow (a soft disc), 1 star (a bright point with
//                        four rays), 2 puff (a wide faint cloud), 3 streak
//                        (a thin vertical line)
//   layer NAME           a layer definition, up to "end":
//     type T             the group kind 0-5 (0 floodlight glow, 1 depth-tested
//                        additive, 2-3 blended, 4 additive haze, 5 depth-tested
//                        haze; 4 and 5 stop after the warm-up)
//     flags WORD...      randomframe, alongpitch, notplaced, oneperstep
//     lifetime L [V]     seconds, and its variation (a share)
//     duration D         steps; 0 endless
//     speed S [V]        the initial speed and its variation
//     acceleration X Y Z
//     spread Z X         degrees either way about the z and x axes
//     size START END     particle sizes (the drawn quad is half as wide)
//     angle OFFSET [V]   the start angle in 1/256 turns and its variation
//     spin S             1/256 turns a second
//     population N       particles alive in the steady state, per spawn point
//     colour START END   0xRRGGBBAA at birth and at death
//     brightness V       the brightness variation
//     offset X Y Z       the spawn offset around each point (more than one point)
//     probability P      each particle's chance to be spawned (0 to 1)
//     glare SIZE T COUNT T   extra size and count as the view turns to the layer
//     frames CELL...     the texture cells the particles use (1 to 5)
//     wind X Y Z V       a wind with its variation
//     points one | seats N | grid NX NZ WIDTH LENGTH HEIGHT
//                        one point at the emitter; N points over the
//                        model's seats (in the world); or NX x NZ points in
//                        the layer's frame, the corners of a grid of cells
//                        over WIDTH (x) by LENGTH (z) centred on the emitter,
//                        HEIGHT above it (an offset of half a cell spreads
//                        the particles over each cell)
//   place NAME at lamps|origin [lighting L...]
//                        emitters of the layer: one at each floodlight lamp
//                        (night models only) or one at the origin, for the
//                        lightings listed (default all)
//
// The game places a layer whose name begins with "fx_rain" only in rain, and
// one whose name begins with "fx_goal" on every goal instead of at the start
// (scene/effects/particles.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scene/effects/particles.h"
#include "tools/big_writer.h"
#include "tools/stadium_writer.h"

namespace tools {

struct EffectLayerSource {
  std::string name;
  Effects::FumeLayerDef def{};
  int seats = -1;  // -1: one point at the emitter (or the grid below)
  // The grid of points: columns and rows (0: no grid), width, length, height.
  int gridColumns = 0, gridRows = 0;
  float gridWidth = 0, gridLength = 0, gridHeight = 0;
};

struct EffectPlaceSource {
  std::string layer;
  bool atLamps = false;
  unsigned lightings = 7;  // bit l: lighting l
};

struct EffectSource {
  int textureSize = 64;
  std::vector<EffectLayerSource> layers;
  std::vector<EffectPlaceSource> places;
};

bool parseEffectSource(const std::string& text, const std::string& where, EffectSource* out, std::string* error);
// The effect file of one model.
bool writeEffectFile(const EffectSource& source, const StadiumPlaces& places, int lighting,
                     std::vector<std::uint8_t>* out, std::string* error);
// One member for every stadium model of the list, named by the pattern (its
// "%02i" the model number in two digits).
bool buildParticleMembers(const std::string& stadiumList, const std::string& effectSource,
                          const std::string& namePattern, std::vector<BigMember>* members, std::string* error);

// The screen-effect files: for every stadium model of the list a member named
// by the pattern (its "%i" the model number) holding the lines of the source
// of the model's sky kind (the source pattern's "%i"), without its blank and
// '#' lines. A sky kind without a source gets no file (the game's defaults).
bool buildScreenEffectMembers(const std::string& stadiumList, const std::string& sourcePattern,
                              const std::string& namePattern, std::vector<BigMember>* members, std::string* error);

}  // namespace tools
