/*
 * Compiles a readable description of particle layers into one binary chunk file for each stadium
 * model, and copies line-based screen-effect sources into members named by model. The parser fills
 * an EffectSource once; the writer then combines it with the lamp and seat positions of one model
 * and lighting into a tree of texture, emitter and layer chunks. The two build functions walk the
 * stadium list and append a named member for each file they make. The parser's limits on name
 * length, cell numbers and point counts are what the writer relies on when it fills fixed-size
 * records.
 */
#include "tools/fme_writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "tools/byte_out.h"
#include "tools/chunk_tree.h"
#include "tools/fileutil.h"
#include "tools/fsh_writer.h"
#include "tools/png_io.h"
#include "scene/setup/wv_setup.h"

namespace tools {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The whole word must be a finite number: strtof stops at the first character it can't use, so
// "1.5x" leaves `end` on the x and fails, as do "inf" and "nan". `out` is written only on success.
bool number(const std::string& word, float* out) {
  char* end = nullptr;
  const float v = std::strtof(word.c_str(), &end);
  if (word.empty() || *end || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

bool colour(const std::string& word, std::uint8_t rgba[4]) {
  if (word.size() != 10 || word.compare(0, 2, "0x") != 0) return false;
  char* end = nullptr;
  const unsigned long v = std::strtoul(word.c_str() + 2, &end, 16);
  if (*end) return false;
  // Takes the bytes from the top down: 0xFF8000C0 gives 255, 128, 0 and 192, the last being alpha.
  for (int k = 0; k < 4; ++k) rgba[k] = static_cast<std::uint8_t>(v >> (24 - 8 * k));
  return true;
}

// The four cells of the particle texture, white with the shape in alpha.
RgbaImage particleTexture(int size) {
  RgbaImage image;
  image.resize(size, size);
  const int cell = size / 2;
  // The centre lies between pixels because a cell has an even side: at size 64 a cell is 32 wide,
  // c is 15.5 and r is 16. Along an axis d stays just below 1 (15.5 / 16), but in the corners it
  // passes 1, which is why every falloff below is clamped at zero.
  const float c = (static_cast<float>(cell) - 1.0f) / 2.0f, r = static_cast<float>(cell) / 2.0f;
  for (int k = 0; k < 4; ++k)
    for (int y = 0; y < cell; ++y)
      for (int x = 0; x < cell; ++x) {
        const float dx = (static_cast<float>(x) - c) / r, dy = (static_cast<float>(y) - c) / r;
        const float d = std::sqrt(dx * dx + dy * dy);
        float a = 0.0f;
        switch (k) {
          case 0: a = std::max(0.0f, 1.0f - d) * std::max(0.0f, 1.0f - d); break;
          // A core that ends at a third of the radius, plus a vertical and a horizontal ray that
          // fade out at an eighth of it. Near the middle the sum exceeds 1, so the alpha is capped
          // before it becomes a byte.
          case 1:
            a = std::max(0.0f, 1.0f - 3.0f * d) +
                std::max(0.0f, 1.0f - d) * (std::max(0.0f, 1.0f - 8.0f * std::fabs(dx)) + std::max(0.0f, 1.0f - 8.0f * std::fabs(dy)));
            break;
          case 2: a = 0.5f * std::max(0.0f, 1.0f - d * d); break;
          // Very thin: with 32-pixel cells only the two columns beside the centre are drawn, at dx
          // = 0.5 / 16 and so at most 0.625 alpha, since the next pair at 1.5 / 16 is already past
          // 1/12.
          default: a = std::max(0.0f, 1.0f - 12.0f * std::fabs(dx)) * std::max(0.0f, 1.0f - dy * dy); break;
        }
        // Cells run left to right, then down, so cell 2 starts at the left of the lower half. The
        // "frames" field computes its texture offsets from the same layout.
        std::uint8_t* p = image.at((k % 2) * cell + x, (k / 2) * cell + y);
        p[0] = p[1] = p[2] = 255;
        p[3] = static_cast<std::uint8_t>(std::lround(std::min(a, 1.0f) * 255.0f));
      }
  return image;
}

}  // namespace

// A line-by-line parser with two states: while `layer` is null the line is a top-level statement,
// otherwise it is a field of that layer until "end". `out` is reset first and filled as lines are
// read, so after a failure it may hold part of the source.
bool parseEffectSource(const std::string& text, const std::string& where, EffectSource* out, std::string* error) {
  *out = EffectSource{};
  std::istringstream lines(text);
  std::string line;
  // Points into out->layers, whose push_back could move the elements. That is sound because layers
  // are added only while this is null.
  EffectLayerSource* layer = nullptr;
  for (int n = 1; std::getline(lines, line); ++n) {
    // Unlike the lines of forEachStatement, a '#' here cuts off the rest of the line wherever it
    // stands, even inside a word.
    if (const std::size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    std::istringstream in(line);
    std::vector<std::string> w;
    for (std::string word; in >> word;) w.push_back(word);
    if (w.empty()) continue;
    const auto fail = [&](const std::string& why) {
      *error = where + ":" + std::to_string(n) + ": " + why;
      return false;
    };
    // The numbers after the keyword: at least `least`, at most `most`.
    float v[5] = {0, 0, 0, 0, 0};
    const auto numbers = [&](std::size_t least, std::size_t most) {
      // `w` holds at least the keyword here, so the subtraction can't wrap. No caller may ask for
      // more than five numbers, the size of `v`. Optional numbers left out stay 0, as `v` is fresh
      // for each line.
      if (w.size() - 1 < least || w.size() - 1 > most) return false;
      for (std::size_t i = 1; i < w.size(); ++i)
        if (!number(w[i], &v[i - 1])) return false;
      return true;
    };
    const std::string& key = w[0];
    if (!layer) {
      if (key == "texture") {
        if (!numbers(1, 1)) return fail("expected: texture SIZE");
        const int size = static_cast<int>(v[0]);
        // Converting back to float exposes a fraction, and a power of two shares no bit with the
        // number below it: 64 & 63 is 0, while 48 & 47 is 32.
        if (static_cast<float>(size) != v[0] || size < 16 || size > 256 || (size & (size - 1)))
          return fail("the texture size is a power of two from 16 to 256");
        out->textureSize = size;
      } else if (key == "layer") {
        // The emitter record keeps its name in the 32 bytes before the position, so 31 characters
        // leave room for a closing zero.
        if (w.size() != 2 || w[1].size() > 31) return fail("expected: layer NAME (at most 31 characters)");
        for (const EffectLayerSource& l : out->layers)
          if (l.name == w[1]) return fail("layer listed twice: " + w[1]);
        out->layers.push_back({});
        layer = &out->layers.back();
        layer->name = w[1];
        Effects::FumeLayerDef& d = layer->def;
        d.spawnProbability = 1.0f;
        d.keyCount = 2;
        d.frameCount = 1;
        // Until a "frames" line replaces it, a layer uses cell 0: texture offset 0, 0 and half the
        // texture's side.
        d.frames[0] = {0.0f, 0.0f, 0.5f};
        d.keys[1].time = 1.0f;
      } else if (key == "place") {
        if (w.size() < 4 || w[2] != "at" || (w[3] != "lamps" && w[3] != "origin"))
          return fail("expected: place NAME at lamps|origin [lighting L...]");
        EffectPlaceSource p{w[1], w[3] == "lamps", 7};
        if (w.size() > 4) {
          if (w[4] != "lighting" || w.size() == 5) return fail("expected: lighting L... after the place");
          // An explicit list replaces the default of all three lightings: "lighting 0 2" builds 1
          // | 4 = 5.
          p.lightings = 0;
          for (std::size_t i = 5; i < w.size(); ++i) {
            if (w[i] != "0" && w[i] != "1" && w[i] != "2") return fail("a lighting is 0, 1 or 2");
            p.lightings |= 1u << (w[i][0] - '0');
          }
        }
        // Only layers already read are known, so a place must follow the layer it names.
        if (std::none_of(out->layers.begin(), out->layers.end(), [&](const auto& l) { return l.name == p.layer; }))
          return fail("no layer named " + p.layer);
        out->places.push_back(p);
      } else {
        return fail("expected: texture, layer or place");
      }
      continue;
    }
    Effects::FumeLayerDef& d = layer->def;
    // Each field below may store its values before or after the check; the one test after the
    // chain turns a false `ok` into the error for the line.
    bool ok = true;
    if (key == "end") {
      layer = nullptr;
    } else if (key == "type") {
      ok = numbers(1, 1) && v[0] >= 0 && v[0] <= 5 && v[0] == std::trunc(v[0]);
      d.type = static_cast<std::int32_t>(v[0]);
    } else if (key == "flags") {
      for (std::size_t i = 1; i < w.size() && ok; ++i) {
        // An unknown word maps to 0, which fails the line. Known bits are added to those already
        // set, so several "flags" lines in a layer combine.
        const std::uint32_t bit = w[i] == "randomframe" ? Effects::FME_RANDOM_FRAME
                                  : w[i] == "alongpitch" ? Effects::FME_GLARE_ALONG_PITCH
                                  : w[i] == "notplaced"  ? Effects::FME_NOT_PLACED
                                  : w[i] == "oneperstep" ? Effects::FME_ONE_PER_STEP
                                                         : 0u;
        ok = bit != 0;
        d.flags |= bit;
      }
    } else if (key == "lifetime") {
      ok = numbers(1, 2);
      d.lifetime = v[0], d.lifetimeVariation = v[1];
    } else if (key == "duration") {
      ok = numbers(1, 1) && v[0] >= 0;
      d.duration = v[0];
    } else if (key == "speed") {
      ok = numbers(1, 2);
      d.speed = v[0], d.speedVariation = v[1];
    } else if (key == "acceleration") {
      ok = numbers(3, 3);
      std::copy(v, v + 3, d.acceleration);
    } else if (key == "spread") {
      ok = numbers(2, 2);
      d.spreadZ = v[0], d.spreadX = v[1];
    } else if (key == "size") {
      ok = numbers(2, 2);
      d.startSize = v[0], d.endSize = v[1];
    } else if (key == "angle") {
      ok = numbers(1, 2);
      d.angleOffset = v[0], d.angleVariation = v[1];
    } else if (key == "spin") {
      ok = numbers(1, 1);
      d.spin = v[0];
    } else if (key == "population") {
      ok = numbers(1, 1) && v[0] >= 0 && v[0] == std::trunc(v[0]);
      d.population = static_cast<std::int32_t>(v[0]);
    } else if (key == "colour") {
      ok = w.size() == 3 && colour(w[1], d.keys[0].rgba) && colour(w[2], d.keys[1].rgba);
    } else if (key == "brightness") {
      ok = numbers(1, 1);
      d.brightnessVariation = v[0];
    } else if (key == "offset") {
      ok = numbers(3, 3);
      std::copy(v, v + 3, d.spawnOffset);
    } else if (key == "probability") {
      ok = numbers(1, 1) && v[0] >= 0 && v[0] <= 1;
      d.spawnProbability = v[0];
    } else if (key == "glare") {
      ok = numbers(4, 4);
      d.glareSize = v[0], d.glareSizeThreshold = v[1], d.glareCount = v[2], d.glareCountThreshold = v[3];
    } else if (key == "frames") {
      ok = numbers(1, 5);
      d.frameCount = static_cast<std::int32_t>(w.size() - 1);
      // `ok` in the condition matters: when the count of numbers was wrong, frameCount may exceed
      // five and the loop must not run.
      for (std::int32_t i = 0; i < d.frameCount && ok; ++i) {
        const int c = static_cast<int>(v[i]);
        ok = static_cast<float>(c) == v[i] && c >= 0 && c <= 3;
        // The integer division picks the row: cell 3 gives offsets 0.5 and 0.5, cell 2 gives 0 and
        // 0.5.
        d.frames[i] = {static_cast<float>(c % 2) * 0.5f, static_cast<float>(c / 2) * 0.5f, 0.5f};
      }
    } else if (key == "wind") {
      ok = numbers(4, 4);
      std::copy(v, v + 3, d.wind);
      d.windVariation = v[3];
      // The line itself turns the wind on, even when all its numbers are zero.
      d.windOn = 1;
    } else if (key == "points") {
      if (w.size() == 2 && w[1] == "one") {
        layer->seats = -1;
      } else if (w.size() == 7 && w[1] == "grid") {
        float g[5];
        for (int i = 0; i < 5 && ok; ++i) ok = number(w[2 + static_cast<std::size_t>(i)], &g[i]);
        // Sides must be whole and the product between 2 and 2000, so 40 by 50 just passes and 1 by
        // 1 is refused. The height may have either sign.
        ok = ok && g[0] >= 1 && g[1] >= 1 && g[0] * g[1] >= 2 && g[0] * g[1] <= 2000 && g[0] == std::trunc(g[0]) &&
             g[1] == std::trunc(g[1]) && g[2] > 0 && g[3] > 0;
        layer->seats = -1;
        layer->gridColumns = static_cast<int>(g[0]), layer->gridRows = static_cast<int>(g[1]);
        layer->gridWidth = g[2], layer->gridLength = g[3], layer->gridHeight = g[4];
      } else {
        float count = 0;
        ok = w.size() == 3 && w[1] == "seats" && number(w[2], &count) && count >= 2 && count <= 2000 &&
             count == std::trunc(count);
        layer->seats = static_cast<int>(count);
      }
    } else {
      return fail("unknown layer field " + key);
    }
    if (!ok) return fail("bad " + key + " (see tools/fme_writer.h)");
  }
  if (layer) {
    *error = where + ": layer " + layer->name + " has no end";
    return false;
  }
  return true;
}

// Builds the file for one model under one lighting: texture, then emitters, then layer
// definitions. `out` is assigned only at the end, so a texture failure leaves it as it was.
bool writeEffectFile(const EffectSource& source, const StadiumPlaces& places, int lighting, Bytes* out,
                     std::string* error) {
  ChunkNode root;
  root.id = chunkTag("FME ");
  FshSpec spec;
  FshEntrySpec entry;
  entry.name = "fxpt";
  entry.type = 0x7D;  // 32-bit
  entry.metalSize = 64;
  spec.entries.push_back(entry);
  Bytes texture;
  if (!writeFsh(spec, {particleTexture(source.textureSize)}, &texture, error)) return false;
  root.data(chunkTag("TEXR"), std::move(texture));
  std::uint32_t emitters = 0;
  for (const EffectPlaceSource& p : source.places) {
    // Skips places not meant for this lighting: a mask of 5 shifted by 1 is 2, whose lowest bit is
    // clear.
    if (!(p.lightings >> lighting & 1u)) continue;
    std::vector<std::array<float, 3>> at;
    // Without lamps this adds no emitters, yet the layer's definition is still written below.
    if (p.atLamps) at = places.lamps;
    else at.push_back({0.0f, 0.0f, 0.0f});
    for (const auto& position : at) {
      Bytes em(Effects::FME_EMITTER_BYTES, 0);
      // Copies the name without a terminator; the zero-filled record supplies it. The copy has no
      // bound of its own, so a source not made by the parser must keep names under 32 bytes too.
      std::memcpy(em.data(), p.layer.c_str(), p.layer.size());
      for (int k = 0; k < 3; ++k) patchF(em, 32 + 4 * static_cast<std::size_t>(k), position[static_cast<std::size_t>(k)]);
      // The counter runs on across all places, so emitter chunks are numbered without gaps or
      // repeats.
      root.data(chunkIndexed("EM", emitters++), std::move(em));
    }
  }
  for (const EffectLayerSource& l : source.layers) {
    ChunkNode* node = root.add(chunkTag("LAYR"));
    Bytes name(l.name.begin(), l.name.end());
    name.push_back(0);
    node->data(chunkTag("Name"), std::move(name));
    Bytes data(Effects::FME_LAYER_BYTES, 0);
    Effects::FME_encodeLayer(l.def, data.data());
    node->data(chunkTag("DATA"), std::move(data));
    Bytes mesh;
    // The grid is tested first because a grid layer also has seats at -1 and would otherwise get
    // the single point. Each mesh is a point count stored as a float, followed by x, y and z for
    // every point.
    if (l.gridColumns > 0) {
      putF(mesh, static_cast<float>(l.gridColumns * l.gridRows));
      for (int row = 0; row < l.gridRows; ++row)
        for (int column = 0; column < l.gridColumns; ++column) {
          // Dividing by the column count puts points on the lower edge of each cell: 4 columns
          // over a width of 40 give -20, -10, 0 and 10, not 20.
          putF(mesh, l.gridWidth * (static_cast<float>(column) / static_cast<float>(l.gridColumns) - 0.5f));
          putF(mesh, l.gridHeight);
          putF(mesh, l.gridLength * (static_cast<float>(row) / static_cast<float>(l.gridRows) - 0.5f));
        }
    } else if (l.seats < 0) {
      putF(mesh, 1.0f);
      for (int k = 0; k < 3; ++k) putF(mesh, 0.0f);
    } else {
      // The list was gathered for the largest request of any layer, so each takes its share from
      // the front; if fewer seats exist, the stored count shrinks to match.
      const auto n = std::min(places.seats.size(), static_cast<std::size_t>(l.seats));
      putF(mesh, static_cast<float>(n));
      for (std::size_t i = 0; i < n; ++i)
        for (float c : places.seats[i]) putF(mesh, c);
    }
    node->data(chunkTag("MESH"), std::move(mesh));
  }
  *out = serialiseChunkTree(root);
  return true;
}

// Reads and parses the effect source once, then writes it for every model with that model's own
// places. Members are appended as they are made, so a later failure leaves the earlier ones in the
// list.
bool buildParticleMembers(const std::string& stadiumList, const std::string& effectSource,
                          const std::string& namePattern, std::vector<BigMember>* members, std::string* error) {
  const std::size_t at = namePattern.find("%02i");
  if (at == std::string::npos || namePattern.find('%', at + 4) != std::string::npos) {
    *error = "the member name " + namePattern + " needs one %02i for the model number";
    return false;
  }
  std::vector<std::uint8_t> text;
  if (!readFile(effectSource, &text, error)) return false;
  EffectSource source;
  if (!parseEffectSource(std::string(text.begin(), text.end()), effectSource, &source, error)) return false;
  // Starting at 0 keeps the -1 of one-point and grid layers out of the request: layers with -1, 80
  // and 200 ask for 200 seats.
  int seats = 0;
  for (const EffectLayerSource& l : source.layers) seats = std::max(seats, l.seats);
  return forEachStadiumModel(stadiumList, error,
                             [&](const StadiumParams& p, const StadiumSource& src, int model, int lighting,
                                 std::string* why) {
                               const StadiumBoards* boards = nullptr;
                               for (const StadiumBoards& b : src.boards.stadiums)
                                 if (b.number == p.number) boards = &b;
                               if (!boards) {
                                 *why = "no boards";
                                 return false;
                               }
                               const StadiumPlaces places = stadiumPlaces(p, *boards, src.boards.pitchWidth,
                                                                          src.boards.pitchLength, lighting, seats);
                               char number[8];
                               std::snprintf(number, sizeof number, "%02d", model);
                               // The name is spliced rather than used as a format string: model 3
                               // turns "fx%02i.fme" into "fx03.fme". The 4 skips the placeholder's
                               // characters.
                               BigMember m{namePattern.substr(0, at) + number + namePattern.substr(at + 4), {}};
                               if (!writeEffectFile(source, places, lighting, &m.bytes, why)) return false;
                               members->push_back(std::move(m));
                               return true;
                             });
}

bool buildScreenEffectMembers(const std::string& stadiumList, const std::string& sourcePattern,
                              const std::string& namePattern, std::vector<BigMember>* members, std::string* error) {
  const std::size_t at = namePattern.find("%i"), from = sourcePattern.find("%i");
  if (at == std::string::npos || from == std::string::npos) {
    *error = "the member name and the source need a %i each";
    return false;
  }
  return forEachStadiumModel(stadiumList, error,
                             [&](const StadiumParams&, const StadiumSource&, int model, int, std::string* why) {
                               // The source is chosen by sky kind but the member is named by
                               // model, so models sharing a sky kind get separate members with
                               // equal contents.
                               const std::string path = sourcePattern.substr(0, from) +
                                                        std::to_string(WV_skyKind(model)) + sourcePattern.substr(from + 2);
                               // Returning true moves on without a member, so an absent source
                               // isn't an error.
                               if (!std::filesystem::exists(path)) return true;
                               std::vector<std::uint8_t> text;
                               if (!readFile(path, &text, why)) return false;
                               std::istringstream lines(std::string(text.begin(), text.end()));
                               std::string out;
                               // The blank test comes first, so line[0] exists when it is read.
                               // Only a '#' in the first column drops a line, and each kept line
                               // ends in a newline even if the source's last one did not.
                               for (std::string line; std::getline(lines, line);)
                                 if (line.find_first_not_of(" \t\r") != std::string::npos && line[0] != '#')
                                   out += line + "\n";
                               members->push_back(BigMember{namePattern.substr(0, at) + std::to_string(model) +
                                                                namePattern.substr(at + 2),
                                                            std::vector<std::uint8_t>(out.begin(), out.end())});
                               return true;
                             });
}

}  // namespace tools
