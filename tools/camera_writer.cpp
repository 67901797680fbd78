/*
 * Turns a text source of camera presets into their binary file, and lists the presets of such a
 * file. Lines are split into words, the parser fills one CameraPresetSource per statement, and the
 * writer checks each preset and appends its record. The parser checks the number count of a line;
 * whether a grid is complete is settled in the writer, because the x, z and key lines may follow
 * their grid in any order. Angles stay in degrees until the writer converts them. The first
 * failure stops the build with a message in *error.
 */
#include "tools/camera_writer.h"

#include <cmath>
#include <cstdio>
#include <set>
#include <sstream>

#include "platform/containers.h"
#include "present/camera_presets.h"
#include "tools/byte_out.h"
#include "tools/fileutil.h"

namespace tools {

bool splitSourceWords(const std::string& line, std::vector<std::string>* words) {
  words->clear();
  std::size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
      ++i;
      continue;
    }
    if (line[i] == '#') break;
    // A quote opens a quoted word only at the start of a word. Inside the quotes '#' and blanks
    // are plain text, and "" gives an empty word.
    if (line[i] == '"') {
      const std::size_t end = line.find('"', i + 1);
      if (end == std::string::npos) return false;
      words->push_back(line.substr(i + 1, end - i - 1));
      i = end + 1;
      continue;
    }
    std::size_t end = i;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r' && line[end] != '#') ++end;
    words->push_back(line.substr(i, end - i));
    i = end;
  }
  return true;
}

namespace {

constexpr float kPi = 3.14159265f;


// The whole word must be a finite number: "12x", "nan" and "1e99" (which overflows to infinity)
// are refused. An empty word needs its own test, since strtof then stops at the terminator as it
// does after a full number.
bool number(const std::string& w, float* v) {
  char* end = nullptr;
  *v = std::strtof(w.c_str(), &end);
  return end && *end == 0 && !w.empty() && std::isfinite(*v);
}

// Reads exactly `count` numbers from word `from` to the end of the line; one word too many fails
// as well. After a failure *out may hold the first few values.
bool numbers(const std::vector<std::string>& w, std::size_t from, std::size_t count, std::vector<float>* out) {
  out->clear();
  if (w.size() != from + count) return false;
  for (std::size_t i = from; i < w.size(); ++i) {
    float v;
    if (!number(w[i], &v)) return false;
    out->push_back(v);
  }
  return true;
}

// Drops the fraction towards zero, so 2.9 becomes 2 and -1 stays -1.
std::int32_t asInt(float v) { return static_cast<std::int32_t>(v); }

}  // namespace

// Appends to *out without clearing it, and after a failure the presets of earlier lines are still
// there.
bool parseCameraSource(const std::string& text, const std::string& where, std::vector<CameraPresetSource>* out,
                       std::string* error) {
  std::istringstream in(text);
  std::string line;
  int n = 0;
  std::vector<std::string> w;
  std::vector<float> v;
  // The grid that x, z and key lines belong to, pointing into *out. It is valid only until the
  // next push_back, which may move the elements.
  CameraPresetSource* grid = nullptr;
  // Captures n by reference, so the message carries the line being read at the time of the call.
  auto fail = [&](const std::string& why) {
    *error = where + ":" + std::to_string(n) + ": " + why;
    return false;
  };
  while (std::getline(in, line)) {
    ++n;
    if (!splitSourceWords(line, &w)) return fail("unterminated name");
    if (w.empty()) continue;
    const std::string& kw = w[0];
    if (kw == "x" || kw == "z" || kw == "key") {
      if (!grid) return fail("'" + kw + "' outside a grid");
      if (kw == "key") {
        if (!numbers(w, 1, 10, &v)) return fail("expected: key <eye x y z> <target x y z> <roll> <fov> <near> <far>");
        grid->keys.push_back(v);
      } else {
        // The expected count comes from the grid statement, so that must come first. A second x or
        // z line replaces the first, while key lines add up.
        const std::size_t count = static_cast<std::size_t>(kw == "x" ? grid->nx : grid->nz);
        if (!numbers(w, 1, count, &v)) return fail("expected " + std::to_string(count) + " breakpoints");
        (kw == "x" ? grid->xs : grid->zs) = v;
      }
      continue;
    }
    // Guards the read of w[1] below; a short line gets this message even when its keyword is
    // unknown.
    if (w.size() < 3) return fail("expected: offset | framed | grid \"<name>\" <K> ...");
    CameraPresetSource p;
    p.name = w[1];
    p.line = n;
    // Any new statement closes the open grid, before the push_back below can leave the pointer
    // dangling.
    grid = nullptr;
    if (kw == "offset") {
      if (!numbers(w, 2, 13, &v)) return fail("expected: offset \"<name>\" <K> <eye abs> <eye x y z> <target abs> <target x y z> <roll> <fov> <near> <far>");
      p.type = 0;
      p.kValue = asInt(v[0]);
      p.eyeAbsolute = asInt(v[1]);
      for (int i = 0; i < 3; ++i) p.eye[i] = v[2 + i];
      p.targetAbsolute = asInt(v[5]);
      for (int i = 0; i < 3; ++i) p.target[i] = v[6 + i];
      p.rollDeg = v[9];
      p.fovDeg = v[10];
      p.nearPlane = v[11];
      p.farPlane = v[12];
    } else if (kw == "framed") {
      if (!numbers(w, 2, 13, &v)) return fail("expected: framed \"<name>\" <K> <eye abs> <eye x y z> <vertical> <horizontal> <framing> <width> <roll> <fov> <near> <far>");
      p.type = 1;
      p.kValue = asInt(v[0]);
      p.eyeAbsolute = asInt(v[1]);
      for (int i = 0; i < 3; ++i) p.eye[i] = v[2 + i];
      p.verticalCode = asInt(v[5]);
      p.horizontalCode = asInt(v[6]);
      p.framing = asInt(v[7]);
      p.framingWidth = v[8];
      p.rollDeg = v[9];
      p.fovDeg = v[10];
      p.nearPlane = v[11];
      p.farPlane = v[12];
    } else if (kw == "grid") {
      if (!numbers(w, 2, 4, &v)) return fail("expected: grid \"<name>\" <K> <absolute> <nx> <nz>");
      p.type = 2;
      p.kValue = asInt(v[0]);
      p.absolute = asInt(v[1]);
      p.nx = asInt(v[2]);
      p.nz = asInt(v[3]);
      // Tested on the truncated counts, so 0.5 columns is refused as 0. The limit also keeps nx *
      // nz at 4096 or less.
      if (p.nx < 1 || p.nz < 1 || p.nx > 64 || p.nz > 64) return fail("a grid needs 1 to 64 columns and rows");
    } else {
      return fail("unknown statement '" + kw + "'");
    }
    out->push_back(p);
    // Taken after the push_back, so that it points at the stored copy and not at p.
    if (p.type == 2) grid = &out->back();
  }
  return true;
}

// Clears *out and fills it preset by preset, so its bytes count only when the result is true.
bool writeCameraPresets(const std::vector<CameraPresetSource>& presets, std::vector<std::uint8_t>* out,
                        std::string* error) {
  out->clear();
  std::set<std::uint32_t> hashes;
  if (presets.size() > static_cast<std::size_t>(CAM_PRESET_MAX)) {
    *error = "more than " + std::to_string(CAM_PRESET_MAX) + " presets";
    return false;
  }
  put32(*out, 8);  // header length
  put32(*out, 0);
  put32(*out, static_cast<std::uint32_t>(presets.size()));
  for (const CameraPresetSource& p : presets) {
    const std::string at = "line " + std::to_string(p.line) + ": \"" + p.name + "\": ";
    if (p.name.empty() || p.name.size() > 63) {
      *error = at + "a name needs 1 to 63 characters";
      return false;
    }
    if (!hashes.insert(System::HASHTABLE::hash(System::HASHTABLE::kSeed, p.name.c_str())).second) {
      *error = at + "the name repeats or shares its hash with an earlier name";
      return false;
    }
    // The body is built apart because its length goes into the record header ahead of it.
    std::vector<std::uint8_t> data;
    const float rad = kPi / 180.0f;
    // An offset body is 12 words (48 bytes) and a framed one 15 words (60 bytes). Both end with
    // roll, field of view, near and far, the angles in radians.
    if (p.type == 0 || p.type == 1) {
      put32(data, static_cast<std::uint32_t>(p.eyeAbsolute));
      if (p.type == 0) {
        put32(data, static_cast<std::uint32_t>(p.targetAbsolute));
        for (float e : p.eye) putF(data, e);
        for (float t : p.target) putF(data, t);
      } else {
        put32(data, static_cast<std::uint32_t>(p.verticalCode));
        put32(data, static_cast<std::uint32_t>(p.horizontalCode));
        put32(data, static_cast<std::uint32_t>(p.framing));
        putF(data, p.framingWidth);
        for (float e : p.eye) putF(data, e);
        // Three zeros follow the eye here, where an offset body has its target.
        for (int i = 0; i < 3; ++i) putF(data, 0.0f);
      }
      putF(data, p.rollDeg * rad);
      putF(data, p.fovDeg * rad);
      putF(data, p.nearPlane);
      putF(data, p.farPlane);
    } else {
      // Must pass before the keys are written, as the body states nx and nz and not the real list
      // sizes.
      if (static_cast<int>(p.xs.size()) != p.nx || static_cast<int>(p.zs.size()) != p.nz ||
          static_cast<int>(p.keys.size()) != p.nx * p.nz) {
        *error = at + "a grid needs its x and z breakpoints and nx * nz keys";
        return false;
      }
      // Equal neighbours are refused too. The comma expression sets the message and then returns
      // false.
      for (std::size_t i = 1; i < p.xs.size(); ++i)
        if (!(p.xs[i] > p.xs[i - 1])) return *error = at + "x breakpoints must ascend", false;
      for (std::size_t i = 1; i < p.zs.size(); ++i)
        if (!(p.zs[i] > p.zs[i - 1])) return *error = at + "z breakpoints must ascend", false;
      // Nine words come before the breakpoints. A 2 by 3 grid takes 36 bytes, 20 for its
      // breakpoints and 20 for each of six keys: 176 in all.
      put32(data, static_cast<std::uint32_t>(p.absolute));
      put32(data, 0);  // m: no blocks
      put32(data, 0);
      put32(data, 0);
      put32(data, static_cast<std::uint32_t>(p.nx));
      put32(data, static_cast<std::uint32_t>(p.nz));
      put32(data, 0);
      put32(data, 0);
      put32(data, 0);
      for (float x : p.xs) putF(data, x);
      for (float z : p.zs) putF(data, z);
      for (const std::vector<float>& key : p.keys) {
        // Needs ten values in each key, which the parser's count check ensures.
        for (int i = 0; i < 10; ++i) {
          float value = key[static_cast<std::size_t>(i)];
          // Roll and field of view become fractions of a half turn, 32768 to 180 degrees: 90
          // degrees is stored as 16384. The other values are rounded to whole numbers.
          if (i == 6 || i == 7) value = value * rad * 32768.0f / kPi;
          const long r = std::lround(value);
          if (r < -32768 || r > 32767) return *error = at + "a key value does not fit 16 bits", false;
          // Key values go high byte first, unlike the little-endian fields around them: -2 is
          // written as FF FE.
          data.push_back(static_cast<std::uint8_t>((r >> 8) & 0xFF));
          data.push_back(static_cast<std::uint8_t>(r & 0xFF));
        }
      }
    }
    // The name field has a fixed size, filled up with zeros.
    std::vector<std::uint8_t> name(CAM_PRESET_NAME_BYTES, 0);
    for (std::size_t i = 0; i < p.name.size(); ++i) name[i] = static_cast<std::uint8_t>(p.name[i]);
    out->insert(out->end(), name.begin(), name.end());
    put32(*out, static_cast<std::uint32_t>(p.type));
    put32(*out, static_cast<std::uint32_t>(data.size()));
    put32(*out, static_cast<std::uint32_t>(p.kValue));
    put32(*out, 0);
    out->insert(out->end(), data.begin(), data.end());
  }
  return true;
}

// Each step runs only if the one before succeeded, so *error comes from the first that failed.
bool buildCameraPresets(const std::string& sourcePath, std::vector<std::uint8_t>* out, std::string* error) {
  std::vector<std::uint8_t> text;
  std::vector<CameraPresetSource> presets;
  return readFile(sourcePath, &text, error) &&
         parseCameraSource(std::string(text.begin(), text.end()), sourcePath, &presets, error) &&
         writeCameraPresets(presets, out, error);
}

const char kCameraHelp[] =
    "  camera make SRC OUT        write a camera preset file from its source\n"
    "  camera dump FILE           list the presets of a camera preset file\n";

namespace {
// Given to the preset parser as its message callback; stderr keeps its messages apart from the
// list on stdout.
void dumpReport(const char* message) { std::fprintf(stderr, "%s\n", message); }
}  // namespace

// Returns 0 on success, 1 when reading, building or writing fails, and 2 for arguments that match
// neither command.
int cameraCommand(const std::vector<std::string>& args) {
  if (args.size() == 3 && args[0] == "make") {
    std::vector<std::uint8_t> bytes;
    std::string error;
    // The output is opened for writing only after the whole source has been built, so a faulty
    // source leaves an existing OUT file as it was.
    if (!buildCameraPresets(args[1], &bytes, &error) || !writeFile(args[2], bytes, &error)) {
      std::fprintf(stderr, "kova-data: %s\n", error.c_str());
      return 1;
    }
    return 0;
  }
  if (args.size() == 2 && args[0] == "dump") {
    std::vector<std::uint8_t> bytes;
    std::string error;
    if (!readFile(args[1], &bytes, &error)) {
      std::fprintf(stderr, "kova-data: %s\n", error.c_str());
      return 1;
    }
    std::vector<CamPreset> presets;
    CAMPRESET_parse(bytes.data(), bytes.size(), args[1].c_str(), &presets, 100000, dumpReport);
    for (const CamPreset& p : presets) {
      // The quotes are joined to the name first, so that the column width of 28 covers them too.
      std::printf("%-28s type %d K %d", ("\"" + p.name + "\"").c_str(), p.type, p.kValue);
      if (p.type == 2)
        std::printf(" grid %zux%zu %s\n", p.xs.size(), p.zs.size(), p.absolute ? "absolute" : "relative");
      else
        std::printf(" eye %s(%.0f %.0f %.0f) fov %.1f\n", p.eyeAbsolute ? "at " : "+", p.eye[0], p.eye[1], p.eye[2],
                    p.fov * 180.0f / kPi);
    }
    return 0;
  }
  std::fprintf(stderr, "kova-data: expected: camera make SRC OUT | camera dump FILE\n");
  return 2;
}

}  // namespace tools
