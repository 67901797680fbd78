/*
 * Turns a text list of advertising boards into binary collision images held in memory.
 * buildCollisionMembers drives the work: parseBoardSource checks the text into a pitch size and a
 * record per stadium, boardRing places four or five boxes around a pitch centred on the origin,
 * collisionBox gives each box its geometry, and writeCollisionFile serialises them. Errors travel
 * up as false with a message in *error, and output vectors may then hold partial results.
 */
#include "tools/collision_writer.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>

#include "tools/fileutil.h"

namespace tools {
namespace {

// Low byte first on any host, so 0x1234 goes out as 34 12. Higher bits are dropped, which is why
// counts are range-checked before they get here.
void put16(std::vector<std::uint8_t>* out, std::uint32_t v) {
  out->push_back(static_cast<std::uint8_t>(v));
  out->push_back(static_cast<std::uint8_t>(v >> 8));
}

void put32(std::vector<std::uint8_t>* out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

// Copies the bit pattern instead of converting the value: 1.0f is 0x3F800000 and goes out as 00 00
// 80 3F.
void putF(std::vector<std::uint8_t>* out, float f) {
  std::uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  put32(out, bits);
}

// The whole word must be used up, so "12x" fails, as do infinities, NaN and values too large for a
// float. *out is overwritten even on failure.
bool number(const std::string& word, float* out) {
  char* end = nullptr;
  *out = std::strtof(word.c_str(), &end);
  return !word.empty() && end && *end == '\0' && std::isfinite(*out);
}

}  // namespace

CollisionObjectSource collisionBox(const float min[3], const float max[3]) {
  CollisionObjectSource o;
  for (int i = 0; i < 3; ++i) {
    o.box[i] = min[i];
    o.box[i + 3] = max[i];
  }
  // Corner i takes max on the axes whose bit is set (x bit 0, y bit 1, z bit 2).
  for (int i = 0; i < 8; ++i)
    for (int axis = 0; axis < 3; ++axis) o.vertices.push_back((i >> axis & 1) ? max[axis] : min[axis]);
  for (int axis = 0; axis < 3; ++axis)
    for (int side = 0; side < 2; ++side) {
      // Index of the normal the next line appends, so it has to be taken first.
      const auto normal = static_cast<std::uint16_t>(o.normals.size() / 3);
      for (int k = 0; k < 3; ++k) o.normals.push_back(k == axis ? (side ? 1.0f : -1.0f) : 0.0f);
      // j and l are the two axes lying in the face, and base is the corner bit that all its
      // corners share. For axis 1, side 1: j = 2, l = 0, base = 2, and corner(1, 0) is 2 | 4 = 6,
      // the corner at min x, max y, max z.
      const int j = (axis + 1) % 3, l = (axis + 2) % 3, base = side << axis;
      const auto corner = [&](int bj, int bl) { return static_cast<std::uint16_t>(base | bj << j | bl << l); };
      // Both triangles share the diagonal from corner(0, 0) to corner(1, 1), which splits the face
      // without overlap.
      for (std::uint16_t v : {normal, corner(0, 0), corner(1, 0), corner(1, 1)}) o.triangles.push_back(v);
      for (std::uint16_t v : {normal, corner(0, 0), corner(1, 1), corner(0, 1)}) o.triangles.push_back(v);
    }
  // An edge is taken from the end whose bit on that axis is clear, so it appears once: corner 0
  // gives 0-1, 0-2 and 0-4, corner 7 gives none.
  for (int i = 0; i < 8; ++i)
    for (int axis = 0; axis < 3; ++axis)
      if ((i >> axis & 1) == 0) {
        o.pairs.push_back(static_cast<std::uint16_t>(i));
        o.pairs.push_back(static_cast<std::uint16_t>(i | 1 << axis));
      }
  return o;
}

bool writeCollisionFile(const std::vector<CollisionObjectSource>& objects, std::vector<std::uint8_t>* out,
                        std::string* error) {
  out->clear();
  for (char c : {'K', 'C', 'O', 'L'}) out->push_back(static_cast<std::uint8_t>(c));
  put32(out, 1);  // the layout's version (not read)
  put32(out, static_cast<std::uint32_t>(objects.size()));
  for (std::size_t n = 0; n < objects.size(); ++n) {
    const CollisionObjectSource& o = objects[n];
    // Division drops an incomplete last group, and the write loops run to these counts instead of
    // the vector sizes, so stored counts and data agree.
    const std::size_t vertices = o.vertices.size() / 3, normals = o.normals.size() / 3;
    const std::size_t triangles = o.triangles.size() / 4, pairs = o.pairs.size() / 2;
    // The counts are stored in 16 bits; a larger one would wrap and misplace whatever follows.
    if (vertices > 65535 || normals > 65535 || triangles > 65535 || pairs > 65535) {
      *error = "object " + std::to_string(n) + ": more than 65535 entries in an array";
      return false;
    }
    for (std::size_t t = 0; t < triangles; ++t) {
      const std::uint16_t* tri = &o.triangles[4 * t];
      if (tri[0] >= normals || tri[1] >= vertices || tri[2] >= vertices || tri[3] >= vertices) {
        *error = "object " + std::to_string(n) + ": triangle " + std::to_string(t) + " names a missing normal or vertex";
        return false;
      }
    }
    for (float f : o.box) putF(out, f);
    for (std::size_t count : {vertices, normals, triangles, pairs}) put16(out, static_cast<std::uint32_t>(count));
    for (std::size_t i = 0; i < 3 * vertices; ++i) putF(out, o.vertices[i]);
    for (std::size_t i = 0; i < 3 * normals; ++i) putF(out, o.normals[i]);
    for (std::size_t i = 0; i < 4 * triangles; ++i) put16(out, o.triangles[i]);
    for (std::size_t i = 0; i < 2 * pairs; ++i) put16(out, o.pairs[i]);
  }
  return true;
}

bool parseBoardSource(const std::string& text, const std::string& where, BoardSource* out, std::string* error) {
  *out = BoardSource{};
  bool pitch = false;
  std::set<int> numbers;
  const bool ok = forEachStatement(text, where, error, [&](const std::vector<std::string>& w, const std::string&, int,
                                                           const StatementFail& fail) {
    if (w[0] == "pitch") {
      // number runs before the sign tests, so they compare values that were really parsed.
      if (w.size() != 3 || !number(w[1], &out->pitchWidth) || !number(w[2], &out->pitchLength) ||
          out->pitchWidth <= 0.0f || out->pitchLength <= 0.0f)
        return fail("expected: pitch <width> <length>, both positive");
      if (pitch) return fail("a second pitch line");
      pitch = true;
      return true;
    }
    if (w[0] != "stadium") return fail("unknown statement " + w[0]);
    StadiumBoards s;
    float n = 0;
    // Whole numbers up to 9999 are exact in a float, so the floor test is reliable and the later
    // cast to int loses nothing.
    if (w.size() != 7 || !number(w[1], &n) || n != std::floor(n) || n < 0.0f || n > 9999.0f ||
        !number(w[2], &s.touchDistance) || !number(w[3], &s.goalDistance) || !number(w[4], &s.height) ||
        !number(w[5], &s.thickness) || !number(w[6], &s.tunnelGap))
      return fail("expected: stadium <number> <touch> <goal> <height> <thickness> <tunnel>");
    if (s.touchDistance <= 0.0f || s.goalDistance <= 0.0f || s.height <= 0.0f || s.thickness <= 0.0f ||
        s.tunnelGap < 0.0f)
      return fail("the distances, the height and the thickness must be positive, the tunnel at least 0");
    s.number = static_cast<int>(n);
    // insert reports false in second when the number is already in the set.
    if (!numbers.insert(s.number).second) return fail("stadium " + std::to_string(s.number) + " listed twice");
    out->stadiums.push_back(s);
    return true;
  });
  if (!ok) return false;
  // Tested at the end because the pitch line may come after the stadium lines; the rings are
  // computed later.
  if (!pitch) {
    *error = where + ": no pitch line";
    return false;
  }
  return true;
}

std::vector<CollisionObjectSource> boardRing(const StadiumBoards& s, float pitchWidth, float pitchLength) {
  // Index 0 is a board's inner face, index 1 its outer face. A pitch 100 wide with touch distance
  // 5 and thickness 1 gives x0 = 55 and x1 = 56.
  const float x0 = pitchWidth * 0.5f + s.touchDistance, x1 = x0 + s.thickness;
  const float z0 = pitchLength * 0.5f + s.goalDistance, z1 = z0 + s.thickness;
  const float h = s.height;
  std::vector<CollisionObjectSource> ring;
  auto board = [&](float ax, float az, float bx, float bz) {
    const float min[3] = {ax, 0.0f, az}, max[3] = {bx, h, bz};
    ring.push_back(collisionBox(min, max));
  };
  board(-x0, z0, x0, z1);    // behind the goal line at positive z
  board(-x0, -z1, x0, -z0);  // and at negative z
  board(x0, -z1, x1, z1);    // behind the touch line at positive x
  // The gap is centred on z = 0: a tunnel of 8 ends one board at z = -4 and starts the next at z =
  // 4.
  if (s.tunnelGap > 0.0f) {  // the tunnel's side
    board(-x1, -z1, -x0, -s.tunnelGap * 0.5f);
    board(-x1, s.tunnelGap * 0.5f, -x0, z1);
  } else {
    board(-x1, -z1, -x0, z1);
  }
  return ring;
}

bool buildCollisionMembers(const std::string& sourcePath, const std::string& namePattern,
                           std::vector<BigMember>* members, std::string* error) {
  // The pattern is cut and joined, not used as a format string: "coll%i.bin" with stadium 7 gives
  // "coll7.bin". A second percent sign is refused because it would stay in the name.
  const std::size_t at = namePattern.find("%i");
  if (at == std::string::npos || namePattern.find('%', at + 2) != std::string::npos) {
    *error = "the member name " + namePattern + " needs one %i for the stadium number";
    return false;
  }
  std::vector<std::uint8_t> bytes;
  if (!readFile(sourcePath, &bytes, error)) return false;
  BoardSource source;
  if (!parseBoardSource(std::string(bytes.begin(), bytes.end()), sourcePath, &source, error)) return false;
  for (const StadiumBoards& s : source.stadiums) {
    BigMember m;
    m.name = namePattern.substr(0, at) + std::to_string(s.number) + namePattern.substr(at + 2);
    if (!writeCollisionFile(boardRing(s, source.pitchWidth, source.pitchLength), &m.bytes, error)) return false;
    members->push_back(std::move(m));
  }
  return true;
}

}  // namespace tools
