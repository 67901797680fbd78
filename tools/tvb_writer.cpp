/*
 * Turns the text description of a screen transition into a chunk tree of bytes. The source is read
 * line by line into a texture map and a list of objects with their quads, and each line is checked
 * as it is read. Checks that need the whole source follow, and only then is the tree built, with
 * global and camera data first, then textures, then objects. Motion and opacity are not stored as
 * ramps: they are worked out for each frame and written as one matrix or one value per frame.
 */
#include "tools/tvb_writer.h"

#include <cmath>
#include <map>
#include <memory>
#include <sstream>

#include "tools/byte_out.h"
#include "tools/chunk_tree.h"
#include "tools/fsh_writer.h"

namespace tools {
namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::uint32_t tag(const char* four) { return chunkTag(four); }
constexpr std::uint32_t indexed(const char* two, std::uint32_t n) { return chunkIndexed(two, n); }

// The whole word must be hexadecimal: stoul stops at the first bad character, so the count of
// characters used is compared with the length. It throws when there are no digits or the number is
// too large, which the catch turns into false. The explicit limit matters where unsigned long has
// 64 bits. On failure *out keeps its old value.
bool hexWord(const std::string& word, std::uint32_t* out) {
  try {
    std::size_t used = 0;
    const unsigned long v = std::stoul(word, &used, 16);
    if (used != word.size() || v > 0xFFFFFFFFul) return false;
    *out = static_cast<std::uint32_t>(v);
    return true;
  } catch (...) {
    return false;
  }
}

// A logo card: a disc of the foreground with a ring of the background in it.
bool logoCard(int size, std::uint32_t back, std::uint32_t fore, Bytes* out, std::string* error) {
  RgbaImage image;
  image.resize(size, size);
  // The centre lies between the middle pixels for an even size, for example 3.5 for size 8, which
  // keeps the disc symmetric.
  const float c = (static_cast<float>(size) - 1.0f) / 2.0f;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      const float r = std::hypot(static_cast<float>(x) - c, static_cast<float>(y) - c) / (static_cast<float>(size) / 2);
      // Radii are shares of half the card's width, so the picture scales with the size: foreground
      // out to 0.85, broken by background between 0.55 and 0.68.
      const bool disc = r < 0.85f && !(r > 0.55f && r < 0.68f);
      const std::uint32_t rgba = disc ? fore : back;
      std::uint8_t* p = image.at(x, y);
      // Highest byte first, so 0xRRGGBBAA lands in memory as red, green, blue, alpha.
      for (int k = 0; k < 4; ++k) p[k] = static_cast<std::uint8_t>(rgba >> (24 - 8 * k));
    }
  FshSpec spec;
  FshEntrySpec entry;
  entry.name = "card";
  entry.type = 0x7D;     // 32-bit
  entry.metalSize = 64;  // room for the texture the renderer makes of it
  spec.entries.push_back(entry);
  return writeFsh(spec, {image}, out, error);
}

// A texture of -1 means none, and a frame of -1 means the default end of the run, filled in only
// when the tree is written because "frames" may come later in the source.
struct Quad {
  float x0, y0, x1, y1, z;
  std::uint32_t colour;
  std::int32_t texture = -1;
  bool grab = false;
  bool alpha = false;
  float a0 = 1, a1 = 1;
  int f0 = -1, f1 = -1;
};

struct Object {
  bool moves = false;
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  int f0 = -1, f1 = -1;
  std::vector<Quad> quads;
};

// Where a ramp from f0 to f1 stands at frame f (0 to 1).
float ramp(int f, int f0, int f1) {
  // Tested first so that the division below never sees a zero or negative length; such a ramp
  // becomes a step at f1. Otherwise frame 15 of a ramp from 10 to 20 gives 0.5.
  if (f1 <= f0) return f >= f1 ? 1.0f : 0.0f;
  if (f <= f0) return 0.0f;
  if (f >= f1) return 1.0f;
  return static_cast<float>(f - f0) / static_cast<float>(f1 - f0);
}

}  // namespace

bool writeTransition(const std::string& text, std::vector<std::uint8_t>* out, std::string* error) {
  std::istringstream in(text);
  std::string line;
  int number = 0;
  int frames = -1;
  float fov = 0, nearPlane = 0, farPlane = 0;
  bool camera = false;
  // Being ordered by number, the map makes the texture chunks come out in ascending order whatever
  // the order in the source.
  std::map<std::int32_t, std::pair<std::string, Bytes>> textures;  // name, or an embedded archive
  std::vector<Object> objects;
  bool open = false;
  const auto fail = [&](const std::string& why) {
    *error = "line " + std::to_string(number) + ": " + why;
    return false;
  };
  while (std::getline(in, line)) {
    ++number;
    if (const std::size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::string keyword;
    if (!(words >> keyword)) continue;
    if (keyword == "frames") {
      if (!(words >> frames) || frames < 1 || frames > 0xFFFF) return fail("frames 1 to 65535 expected");
    } else if (keyword == "camera") {
      if (!(words >> fov >> nearPlane >> farPlane) || !(fov > 0 && fov < 180) || !(nearPlane > 0) ||
          !(farPlane > nearPlane))
        return fail("camera <fov 0-180> <near> <far beyond near> expected");
      camera = true;
    } else if (keyword == "texture") {
      std::int32_t n;
      std::string kind, value;
      if (!(words >> n >> kind) || n < 0 || n > 0xFFFF) return fail("texture <number 0-65535> <name|card> expected");
      if (textures.count(n)) return fail("texture " + std::to_string(n) + " given twice");
      if (kind == "name") {
        if (!(words >> value) || value.size() > 63) return fail("texture N name <name of at most 63 characters>");
        textures[n] = {value, {}};
      } else if (kind == "card") {
        int size;
        std::string back, fore;
        std::uint32_t b, f;
        // A power of two shares no bit with the number below it: 64 & 63 is 0, while 96 & 95 is 64
        // and is refused.
        if (!(words >> size >> back >> fore) || size < 8 || size > 256 || (size & (size - 1)) || !hexWord(back, &b) ||
            !hexWord(fore, &f))
          return fail("texture N card <size, a power of two 8-256> <RRGGBBAA> <RRGGBBAA>");
        Bytes archive;
        std::string why;
        if (!logoCard(size, b, f, &archive, &why)) return fail(why);
        textures[n] = {"", std::move(archive)};
      } else {
        return fail("texture kind \"" + kind + "\" is not name or card");
      }
    } else if (keyword == "object") {
      if (open) return fail("\"end\" missing before a new object");
      objects.emplace_back();
      open = true;
    } else if (keyword == "end") {
      if (!open) return fail("\"end\" without an object");
      open = false;
    } else if (keyword == "move") {
      if (!open) return fail("move outside an object");
      Object& o = objects.back();
      if (!(words >> o.x0 >> o.y0 >> o.x1 >> o.y1)) return fail("move <x0> <y0> <x1> <y1> [f0 f1] expected");
      // When the line ends after the four coordinates, the failed read leaves f0 at -1, which
      // selects the default frames later.
      if (words >> o.f0 && !(words >> o.f1)) return fail("move: both frames or neither");
      o.moves = true;
    } else if (keyword == "quad") {
      if (!open) return fail("quad outside an object");
      Quad q{};
      std::string colour;
      if (!(words >> q.x0 >> q.y0 >> q.x1 >> q.y1 >> q.z >> colour) || !hexWord(colour, &q.colour))
        return fail("quad <x0> <y0> <x1> <y1> <z> <AARRGGBB> expected");
      for (std::string option; words >> option;) {
        if (option == "texture") {
          if (!(words >> q.texture) || q.texture < 0) return fail("texture <number> expected");
        } else if (option == "grab") {
          q.grab = true;
        } else if (option == "alpha") {
          if (!(words >> q.a0 >> q.a1)) return fail("alpha <from> <to> [f0 f1] expected");
          q.alpha = true;
          // The frames are optional and another option may follow, as in "alpha 0 1 grab". The
          // position is kept so that a failed read can be undone: the error state must be cleared
          // before seeking, and both frames go back to -1 in case one was read.
          std::streampos at = words.tellg();
          if (!(words >> q.f0 >> q.f1)) {
            words.clear();
            words.seekg(at);
            q.f0 = q.f1 = -1;
          }
        } else {
          return fail("unknown quad option \"" + option + "\"");
        }
      }
      objects.back().quads.push_back(q);
    } else {
      return fail("unknown keyword \"" + keyword + "\"");
    }
  }
  number = 0;
  if (open) return fail("\"end\" missing at the end");
  if (frames < 0) return fail("no \"frames\" line");
  if (!camera) return fail("no \"camera\" line");
  // Checked only now, so a quad may name a texture whose line comes after it.
  for (const Object& o : objects)
    for (const Quad& q : o.quads)
      if (q.texture >= 0 && !textures.count(q.texture))
        return fail("a quad uses texture " + std::to_string(q.texture) + ", which is not given");

  ChunkNode root;
  root.id = tag("TVB ");
  {
    Bytes glob;
    put32(glob, static_cast<std::uint32_t>(objects.size()));
    put32(glob, static_cast<std::uint32_t>(frames));
    put32(glob, 0);
    root.data(tag("GLOB"), glob);
    Bytes camr;
    // Entries 0, 5, 10 and 15 are the diagonal of a 4 x 4 matrix, which gives the identity.
    for (int i = 0; i < 16; ++i) putF(camr, i % 5 == 0 ? 1.0f : 0.0f);
    putF(camr, nearPlane);
    putF(camr, farPlane);
    putF(camr, fov);
    root.data(tag("CAMR"), camr);
  }
  for (auto& [n, t] : textures) {
    // Each texture gets both a TX and a TN chunk, and the one that does not apply is written as a
    // null chunk.
    if (t.second.empty()) root.null(indexed("TX", static_cast<std::uint32_t>(n)));
    else root.data(indexed("TX", static_cast<std::uint32_t>(n)), t.second);
    if (t.first.empty()) {
      root.null(indexed("TN", static_cast<std::uint32_t>(n)));
    } else {
      Bytes name(t.first.begin(), t.first.end());
      name.push_back(0);
      root.data(indexed("TN", static_cast<std::uint32_t>(n)), name);
    }
  }
  const int last = frames - 1;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    const Object& o = objects[i];
    ChunkNode* object = root.add(indexed("MO", static_cast<std::uint32_t>(i)));
    for (int f = 0; f < frames; ++f) {
      // With 11 frames and no frames given, a move from x 0 to 100 stands at 50 in frame 5. With a
      // single frame the default ramp has no length and yields 1, so the object is at its end
      // position.
      const float t = o.moves ? ramp(f, o.f0 < 0 ? 0 : o.f0, o.f1 < 0 ? last : o.f1) : 0.0f;
      Bytes md;
      // Twelve identity values, then the position as the last four, make up the 16 floats of one
      // frame's matrix.
      for (int k = 0; k < 12; ++k) putF(md, k % 5 == 0 ? 1.0f : 0.0f);
      putF(md, o.x0 + (o.x1 - o.x0) * t);
      putF(md, o.y0 + (o.y1 - o.y0) * t);
      putF(md, 0.0f);
      putF(md, 1.0f);
      object->data(indexed("MD", static_cast<std::uint32_t>(f)), md);
    }
    for (std::size_t m = 0; m < o.quads.size(); ++m) {
      const Quad& q = o.quads[m];
      ChunkNode* mesh = object->add(indexed("ME", static_cast<std::uint32_t>(m)));
      Bytes user, vtfa, uvfa, co, colr, uvuv, vt;
      put32(user, 1);
      // No texture, -1, is stored as 0xFFFFFFFF.
      put32(user, static_cast<std::uint32_t>(q.texture));
      put32(user, 1);
      put32(user, q.grab ? 1 : 0);
      put32(user, 2);
      // Corners: top left, bottom left, top right; top right, bottom left, bottom right.
      const float corners[4][4] = {{q.x0, q.y1, 0, 0}, {q.x1, q.y1, 1, 0}, {q.x0, q.y0, 0, 1}, {q.x1, q.y0, 1, 1}};
      for (const auto& c : corners) {
        putF(vt, c[0]);
        putF(vt, c[1]);
        putF(vt, q.z);
        putF(uvuv, c[2]);
        putF(uvuv, c[3]);
      }
      // Two triangles share the edge between corners 1 and 2. Positions and texture coordinates
      // are listed in the same corner order, so their index lists are equal; the colour index is 0
      // throughout because COLR holds a single colour.
      for (std::uint32_t k : {0u, 2u, 1u, 1u, 2u, 3u}) {
        put32(vtfa, k);
        put32(uvfa, k);
        put32(co, 0);
      }
      put32(colr, q.colour);
      mesh->data(tag("USER"), user);
      mesh->data(tag("VTFA"), vtfa);
      mesh->data(tag("UVFA"), uvfa);
      mesh->data(indexed("CO", 0), co);
      mesh->data(tag("COLR"), colr);
      mesh->data(tag("UVUV"), uvuv);
      mesh->data(indexed("VT", 0), vt);
      // Quads without the option get no ALPH chunk at all; the others get one float for each
      // frame, with the same default frames as a move.
      if (q.alpha) {
        Bytes alph;
        for (int f = 0; f < frames; ++f)
          putF(alph, q.a0 + (q.a1 - q.a0) * ramp(f, q.f0 < 0 ? 0 : q.f0, q.f1 < 0 ? last : q.f1));
        mesh->data(tag("ALPH"), alph);
      }
    }
  }
  *out = serialiseChunkTree(root);
  return true;
}

}  // namespace tools
