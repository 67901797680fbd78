// Writer of the stadium collision files "coll<n>.bin" (layout in
// src/match/collision.h), and the board rings they are made of.
//
// The readable source (data-src/stadium/boards.txt) gives the pitch size the
// boards stand around and, for each stadium number, one ring of advertising
// boards:
//
//   pitch <width> <length>
//   stadium <number> <touch> <goal> <height> <thickness> <tunnel>
//
// touch and goal are the boards' distances behind the touch lines and the goal
// lines, height and thickness their size, tunnel the width of the gap the
// players' tunnel leaves in the board at the halfway line on the side of
// negative x (0: none); all in pitch units. Each board is one box object.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/big_writer.h"

namespace tools {

struct CollisionObjectSource {
  float box[6] = {0, 0, 0, 0, 0, 0};  // min x, y, z, max x, y, z
  std::vector<float> vertices;  // 3 per vertex
  std::vector<float> normals;  // 3 per unit normal
  std::vector<std::uint16_t> triangles;  // normal index, vertex indices a, b, c
  std::vector<std::uint16_t> pairs;  // 2 per pair
};

// An axis-aligned box: 8 corners, 6 outward normals, 12 triangles and its 12 edges as pairs.
CollisionObjectSource collisionBox(const float min[3], const float max[3]);

// The file image. False with a message when an array holds more than 65535
// entries or a triangle names a normal or vertex the object lacks.
bool writeCollisionFile(const std::vector<CollisionObjectSource>& objects, std::vector<std::uint8_t>* out,
                        std::string* error);

struct StadiumBoards {
  int number = 0;
  float touchDistance = 0;
  float goalDistance = 0;
  float height = 0;
  float thickness = 0;
  float tunnelGap = 0;
};

struct BoardSource {
  float pitchWidth = 0;
  float pitchLength = 0;
  std::vector<StadiumBoards> stadiums;
};

// False with "where:line: what" when a statement is malformed, a measure is
// not positive (the tunnel may be 0), a stadium is listed twice or the pitch
// line is missing.
bool parseBoardSource(const std::string& text, const std::string& where, BoardSource* out, std::string* error);
// The boards of one stadium around the pitch: a board behind each goal line
// and one behind each touch line (two with a tunnel), the touch-line boards
// closing the corners.
std::vector<CollisionObjectSource> boardRing(const StadiumBoards& stadium, float pitchWidth, float pitchLength);
// One file per stadium of the source file, named by the pattern (its "%i" the
// stadium number), in the order listed.
bool buildCollisionMembers(const std::string& sourcePath, const std::string& namePattern,
                           std::vector<BigMember>* members, std::string* error);

}  // namespace tools
