/*
 * Works out the block of light values an object is drawn with from its position, the camera height
 * and the stadium data. A load resets the module state to defaults and queues three files, whose
 * callbacks write into that state as they arrive, so evaluation works before, between and after
 * them. Evaluation blends the neighbouring zones, dims the blend by the coverage map and stores it
 * in one shared output block. A fixed block occupies that same output and bypasses the calculation
 * while its flag is set. The coverage file is kept after its callback, because its pixels are read
 * on each lookup.
 */
#include "scene/modules/lighting.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gfx/shape.h"
#include "platform/asynchloader.h"
#include "platform/config.h"
#include "platform/print.h"
#include "scene/core/scene_services.h"
#include "scene/core/scenevars.h"
#include "scene/core/sgr.h"

namespace {

// The irradiance of an open sky over a grass pitch, the same in every zone.
constexpr float kDefaultZone[LIGHTING_ROWS][3] = {
    {1.0834f, 1.1657f, 1.2327f},    {0.0552f, 0.0450f, 0.0580f},   {-0.0552f, -0.0450f, -0.0580f},
    {0.2590f, 0.3052f, 0.5207f},    {-0.2757f, -0.2839f, -0.2583f}, {-0.0387f, -0.0432f, -0.0726f},
    {0.1081f, 0.1336f, 0.2323f},    {0.1284f, 0.0753f, -0.0934f},  {0.5903f, 0.7081f, 1.0452f},
    {0.3336f, 0.4073f, 0.7217f}};

// Indexed by the sky kind; entry 0 also serves for a kind outside 0..5.
const char* const kSkyNames[6] = {"od", "sd", "rd", "cn", "ss", "rn"};

struct Module {
  LightingIrradiance irr = LIGHTING_defaultIrradiance();
  LightingLightSets sets = LIGHTING_defaultLightSets();
  // The block whose address evaluation returns, for computed and fixed values alike.
  SgrIrradianceBlock output{};
  float multiplier = 1.0f;
  bool fixed = false;
  // The coverage map: the file and its first (8-bit) image.
  void* coverageFile = nullptr;
  // Decides how the file is given back: to the loader when true, with free() otherwise.
  bool coverageOwnedByLoader = false;
  // Points into coverageFile, so both must be cleared together.
  const void* coverageImage = nullptr;
  int coverageWidth = 0, coverageHeight = 0;
  // Smallest and largest pixel of the map, found once when it is accepted; lookups scale between
  // them.
  std::uint32_t coverageMin = 0, coverageMax = 0;
  const char* status = "";
};

Module g;

// One line of a text: up to the newline, the end or a NUL.
struct LineReader {
  const char* p;
  const char* end;
  // Returns false only when nothing is left, so an empty line still counts as a line. A NUL is not
  // stepped over, which makes every later call return false too.
  bool next(std::string* line) {
    if (p >= end || *p == '\0') return false;
    const char* e = p;
    while (e < end && *e != '\n' && *e != '\0') ++e;
    line->assign(p, e);
    // Files with CR LF line ends read the same as those with LF alone.
    if (!line->empty() && line->back() == '\r') line->pop_back();
    p = e < end && *e == '\n' ? e + 1 : e;
    return true;
  }
};

// A float that fills the text (spaces around allowed) and is finite.
bool parseFloat(const std::string& text, float* out) {
  const char* s = text.c_str();
  char* end = nullptr;
  // strtof sets errno on a range error but does not clear it on success, so an older error would
  // otherwise reject a good number.
  errno = 0;
  const float v = std::strtof(s, &end);
  if (end == s || errno == ERANGE || !std::isfinite(v)) return false;
  while (*end == ' ' || *end == '\t') ++end;
  if (*end != '\0') return false;
  *out = v;
  return true;
}

// Always returns false, so that a parser can report and leave in one statement.
bool failIrradiance(const char* what) {
  PRINT_alert("lighting: irradiance file: %s\n", what);
  g.status = "Could not load irradiance file";
  return false;
}

// "<name> <value>".
bool readNamed(LineReader* in, const char* name, float* out) {
  std::string line;
  if (!in->next(&line)) return failIrradiance(name);
  const std::size_t n = std::strlen(name);
  // The separator check matters because some names begin with others: "irradMultiplierLowPos 5"
  // passes the prefix comparison for "irradMultiplierLow" but has 'P' where the blank must be.
  if (line.compare(0, n, name) != 0 || line.size() <= n || (line[n] != ' ' && line[n] != '\t'))
    return failIrradiance(name);
  float v = 0.0f;
  if (!parseFloat(line.substr(n + 1), &v)) return failIrradiance(name);
  *out = v;
  return true;
}

// "x, y, z".
bool readTriple(LineReader* in, float out[3]) {
  std::string line;
  if (!in->next(&line)) return failIrradiance("a zone row is missing");
  float v[3];
  std::size_t start = 0;
  for (int k = 0; k < 3; ++k) {
    const std::size_t comma = k < 2 ? line.find(',', start) : std::string::npos;
    if (k < 2 && comma == std::string::npos) return failIrradiance("a zone row lacks its three values");
    // The third value takes the rest of the line, so a fourth value or a trailing comma makes
    // parseFloat fail.
    if (!parseFloat(line.substr(start, k < 2 ? comma - start : std::string::npos), &v[k]))
      return failIrradiance("a zone value is not a number");
    start = comma + 1;
  }
  // Copied only once all three have parsed, so a bad row leaves the destination untouched.
  for (int k = 0; k < 3; ++k) out[k] = v[k];
  return true;
}

void normalise(float d[3], const float fallback[3]) {
  const float l = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  // Written as a negated comparison so that a NaN length also takes the fallback.
  if (!(l > 1e-6f) || !std::isfinite(l)) {
    for (int i = 0; i < 3; ++i) d[i] = fallback[i];
    return;
  }
  for (int i = 0; i < 3; ++i) d[i] /= l;
}

// Leaves the output as it was unless the key holds a finite number, so the caller must have filled
// it beforehand.
void readLightKey(const char* key, float* out) {
  if (!CONFIG_exists(key)) return;
  const std::int32_t type = CONFIG_getType(key);
  if (CONFIG_getString(key) != nullptr || type < 0) {
    PRINT_alert("lighting: %s is not a number; the default stays\n", key);
    return;
  }
  const float v = CONFIG_getFloat(key);
  if (!std::isfinite(v)) {
    PRINT_alert("lighting: %s is not finite; the default stays\n", key);
    return;
  }
  *out = v;
}

void onCoverageLoaded(void* data, std::int32_t size, std::int32_t, void*) {
  if (!data || size <= 0) {
    if (data) System::AsynchLoader::releaseBuffer(data);
    return;
  }
  // Ownership passes on here whether or not the map is accepted; the buffer must not be released
  // again.
  LIGHTING_setCoverageMap(data, static_cast<std::size_t>(size), true);
}

void onDirectLoaded(void* data, std::int32_t size, std::int32_t, void*) {
  if (!data) return;
  if (size > 0) LIGHTING_parseDirectLights(static_cast<const char*>(data), static_cast<std::size_t>(size), &g.sets);
  System::AsynchLoader::releaseBuffer(data);
}

void onIrradianceLoaded(void* data, std::int32_t size, std::int32_t, void*) {
  if (!data || size <= 0) {
    if (data) System::AsynchLoader::releaseBuffer(data);
    failIrradiance("no file");
    return;
  }
  // Parses straight into the live values: if the text breaks off, the lines read so far stay in
  // force beside the earlier values.
  LIGHTING_parseIrradiance(static_cast<const char*>(data), static_cast<std::size_t>(size), &g.irr);
  System::AsynchLoader::releaseBuffer(data);
}

// Can be called with no map held. Clearing the image pointer is what makes later lookups return 0.
void releaseCoverage() {
  if (g.coverageFile) {
    if (g.coverageOwnedByLoader) System::AsynchLoader::releaseBuffer(g.coverageFile);
    else std::free(g.coverageFile);
  }
  g.coverageFile = nullptr;
  g.coverageImage = nullptr;
  g.coverageWidth = g.coverageHeight = 0;
}

}  // namespace

LightingIrradiance LIGHTING_defaultIrradiance() {
  LightingIrradiance r;
  for (SgrIrradianceBlock& z : r.zones)
    for (int i = 0; i < LIGHTING_ROWS; ++i) {
      for (int c = 0; c < 3; ++c) z.rows[i][c] = kDefaultZone[i][c];
      z.rows[i][3] = 0.0f;
    }
  r.defaultBlock = SgrIrradianceBlock{};
  return r;
}

// Light l of each set points along axis l. Set 0 then gets its own three colours, while set 1
// stays at 0.5 throughout.
LightingLightSets LIGHTING_defaultLightSets() {
  LightingLightSets s{};
  for (int set = 0; set < 2; ++set)
    for (int l = 0; l < 3; ++l) {
      for (int c = 0; c < 3; ++c) s.direction[set][l][c] = c == l ? 1.0f : 0.0f;
      for (int c = 0; c < 3; ++c) s.colour[set][l][c] = 0.5f;
      for (int c = 0; c < 3; ++c) s.ambient[set][c] = 0.1f;
    }
  const float set0[3][3] = {{1.0f, 0.0f, 0.0f}, {0.5f, 1.0f, 0.5f}, {0.2f, 0.2f, 1.0f}};
  for (int l = 0; l < 3; ++l)
    for (int c = 0; c < 3; ++c) s.colour[0][l][c] = set0[l][c];
  return s;
}

// The expected layout is 15 named values, one skipped line, six zones of ten rows with a separator
// line after each, the last included, and ten single numbers: 15 + 1 + 66 + 10 = 92 lines.
bool LIGHTING_parseIrradiance(const char* text, std::size_t length, LightingIrradiance* out) {
  if (!text || !out) return false;
  LineReader in{text, text + length};
  // Paired by index with kNames below; the two lists must keep the same length and order, which is
  // also the line order of the file.
  float* const named[] = {&out->multiplierLow, &out->multiplierHigh, &out->lowHeight,     &out->highHeight,
                          &out->rimShadowBias, &out->shadowScale[0], &out->shadowScale[1], &out->shadowScale[2],
                          &out->shadowToneDown, &out->level,         &out->x0,             &out->x1,
                          &out->z0,            &out->z1,             &out->z2};
  static const char* const kNames[] = {"irradMultiplierLow", "irradMultiplierHigh", "irradMultiplierLowPos",
                                       "irradMultiplierHighPos", "rimShadowBias", "shadowScaleR", "shadowScaleG",
                                       "shadowScaleB", "shadowToneDown", "irradianceScale", "x0", "x1", "z0", "z1",
                                       "z2"};
  for (std::size_t i = 0; i < std::size(kNames); ++i)
    if (!readNamed(&in, kNames[i], named[i])) return false;
  std::string skipped;
  if (!in.next(&skipped)) return failIrradiance("the line before the zones is missing");
  for (SgrIrradianceBlock& zone : out->zones) {
    for (int r = 0; r < LIGHTING_ROWS; ++r) {
      if (!readTriple(&in, zone.rows[r])) return false;
      zone.rows[r][3] = 0.0f;
    }
    if (!in.next(&skipped)) return failIrradiance("a zone's separator line is missing");
  }
  // These rows hold one number each, which goes into w.
  for (int r = 0; r < LIGHTING_ROWS; ++r) {
    std::string line;
    float w = 0.0f;
    if (!in.next(&line)) return failIrradiance("a default row is missing");
    if (!parseFloat(line, &w)) return failIrradiance("a default row is not a number");
    out->defaultBlock.rows[r][0] = out->defaultBlock.rows[r][1] = out->defaultBlock.rows[r][2] = 0.0f;
    out->defaultBlock.rows[r][3] = w;
  }
  // The grid the files are made for, whatever bounds they name.
  out->x0 = -2000.0f;
  out->x1 = 2000.0f;
  out->z0 = -3400.0f;
  out->z1 = 0.0f;
  out->z2 = 3400.0f;
  return true;
}

void LIGHTING_parseDirectLights(const char* text, std::size_t length, LightingLightSets* out) {
  if (!text || !out) return;
  CONFIG_parseIni(text, length, "");
  const LightingLightSets defaults = LIGHTING_defaultLightSets();
  char key[64];
  for (int set = 0; set < 2; ++set) {
    for (int l = 0; l < 3; ++l) {
      for (int c = 0; c < 3; ++c) {
        std::snprintf(key, sizeof key, "LIGHTS/COL_%d_%d_%d", set, l, c);
        readLightKey(key, &out->colour[set][l][c]);
        std::snprintf(key, sizeof key, "LIGHTS/DIR_%d_%d_%d", set, l, c);
        readLightKey(key, &out->direction[set][l][c]);
      }
      // Done after all three components are in, since a file may give only some of them. With the
      // default (1, 0, 0) and a file that sets just y to 1, the direction (1, 1, 0) becomes about
      // (0.707, 0.707, 0).
      normalise(out->direction[set][l], defaults.direction[set][l]);
    }
    // Light index 3 in a colour key stands for the set's ambient colour.
    for (int c = 0; c < 3; ++c) {
      std::snprintf(key, sizeof key, "LIGHTS/COL_%d_3_%d", set, c);
      readLightKey(key, &out->ambient[set][c]);
    }
  }
}

// The defaults go in before the requests, so a file that fails to arrive leaves usable values
// behind. A fixed block stays in force across a load.
void LIGHTING_load() {
  g.status = "";
  g.irr = LIGHTING_defaultIrradiance();
  g.sets = LIGHTING_defaultLightSets();
  g.multiplier = 1.0f;
  const SceneVars& v = g_sceneVars;
  const int model = static_cast<int>(v.stadium.nWhichStadium);
  const int sky = static_cast<int>(v.general.nSkyKind);
  char name[48];
  std::snprintf(name, sizeof name, "covmap%02d.fsh", model);
  System::AsynchLoader::request("Effects", name, 10, 0, onCoverageLoaded, nullptr);
  if (SGR_getBakedLighting() != 0) std::snprintf(name, sizeof name, "baked.ini");
  else std::snprintf(name, sizeof name, "direct_%s.ini", sky >= 0 && sky < 6 ? kSkyNames[sky] : kSkyNames[0]);
  System::AsynchLoader::request("Effects", name, 10, 0, onDirectLoaded, nullptr);
  std::snprintf(name, sizeof name, "i_%d_%d.irr", model, sky);
  // Falls back to the file shared by all models: for model 3 and sky 1, "i_3_1.irr" gives way to
  // "i_xx_1.irr".
  if (!System::AsynchLoader::exists(name)) std::snprintf(name, sizeof name, "i_xx_%d.irr", sky);
  System::AsynchLoader::request("Effects", name, 10, 0, onIrradianceLoaded, nullptr);
}

void LIGHTING_free() { releaseCoverage(); }

// The previous map is released first, so it is gone even when the new one is rejected, and `data`
// must not be the block already held. The caller gives up `data` in either case.
bool LIGHTING_setCoverageMap(void* data, std::size_t size, bool ownedByLoader) {
  releaseCoverage();
  // Gives the buffer back the way its owner requires, so each failure path below can simply
  // return.
  auto reject = [&](const char* why) {
    PRINT_alert("lighting: coverage map ignored: %s\n", why);
    if (data) {
      if (ownedByLoader) System::AsynchLoader::releaseBuffer(data);
      else std::free(data);
    }
    return false;
  };
  if (!data || size == 0) return reject("no data");
  char message[160] = {};
  if (!SHAPE_validateArchive(data, size, message, sizeof message)) return reject(message);
  if (SHAPE_getEntryCount(data) < 1) return reject("no image");
  const void* image = SHAPE_getEntry(data, 0);
  const auto* b = static_cast<const std::uint8_t*>(image);
  // The null test has to stay first, as b[0] reads through the same pointer.
  if (!image || (b[0] & 0x80) != 0 || SHAPE_getBitsPerPixel(image) != 8)
    return reject("the first image is not an unpacked 8-bit one");
  // Sizes are little-endian 16-bit and signed: the bytes 00 80 give -32768, which the next test
  // refuses.
  const int width = static_cast<std::int16_t>(b[4] | (b[5] << 8)), height = static_cast<std::int16_t>(b[6] | (b[7] << 8));
  if (width <= 0 || height <= 0) return reject("an empty image");
  g.coverageFile = data;
  g.coverageOwnedByLoader = ownedByLoader;
  g.coverageImage = image;
  g.coverageWidth = width;
  g.coverageHeight = height;
  // Both sizes are positive here, so at least one pixel replaces these starting values.
  std::uint32_t lo = 0xFFFFFFFFu, hi = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const std::uint32_t t = SHAPE_getPixel(image, x, y, 0);
      lo = std::min(lo, t);
      hi = std::max(hi, t);
    }
  g.coverageMin = lo;
  g.coverageMax = hi;
  return true;
}

// A reference to the live state: a load, a file callback or a setter changes what it shows.
const LightingIrradiance& LIGHTING_irradiance() { return g.irr; }
const LightingLightSets& LIGHTING_lightSets() { return g.sets; }
void LIGHTING_setIrradiance(const LightingIrradiance& values) { g.irr = values; }
void LIGHTING_setLightSets(const LightingLightSets& sets) { g.sets = sets; }

// Columns run along z from +L to -L, rows along x with a margin of 300 beyond each side. With L =
// 3000 and a 128-column map, z = 1500 gives 1500 / 6000 * 128 = column 32.
float LIGHTING_coverageAt(const float* p) {
  if (!g.coverageImage || !p) return 0.0f;
  const SceneVars& v = g_sceneVars;
  float W = std::fabs(v.cornerFlags[0].transform.m[12]), L = std::fabs(v.cornerFlags[0].transform.m[14]);
  // Before the corner flags are placed the pitch section gives the half sizes.
  if (W <= 0.0f || L <= 0.0f) {
    W = static_cast<float>(v.pitch.width) * 0.5f;
    L = static_cast<float>(v.pitch.length) * 0.5f;
  }
  // Without a pitch size there is nothing to divide by, so the position counts as unshaded.
  if (W <= 0.0f || L <= 0.0f) return 0.0f;
  const float fc = (L - p[2]) / (2.0f * L) * static_cast<float>(g.coverageWidth);
  const float fr = (W + 300.0f + p[0]) / (2.0f * (W + 300.0f)) * static_cast<float>(g.coverageHeight);
  // Limited as a float before the cast, because converting a NaN or an out-of-range float to int
  // is undefined. Positions off the map take its nearest edge pixel.
  const int col = std::clamp(static_cast<int>(std::isfinite(fc) ? std::clamp(fc, -1.0f, 1e6f) : 0.0f), 0,
                             g.coverageWidth - 1);
  const int row = std::clamp(static_cast<int>(std::isfinite(fr) ? std::clamp(fr, -1.0f, 1e6f) : 0.0f), 0,
                             g.coverageHeight - 1);
  // A uniform map shades nothing and everything alike: factor 1.
  if (g.coverageMax == g.coverageMin) return 1.0f;
  // The lowest pixel gives 1 (full shadow) and the highest 0. With a range of 20..220, a pixel of
  // 70 gives 1 - 50 / 200 = 0.75. The unsigned difference cannot wrap, as the minimum was taken
  // over the whole image.
  const std::uint32_t t = SHAPE_getPixel(g.coverageImage, col, row, 0);
  return 1.0f - static_cast<float>(t - g.coverageMin) / static_cast<float>(g.coverageMax - g.coverageMin);
}

// The result points to the shared output, so use or copy it before the next call. A null position
// is treated as x = 0, z = 0 with no coverage shadow.
const SgrIrradianceBlock* LIGHTING_evaluate(const float* p) {
  // Returns before the light colours are sent and before any multiplier or shadow is applied.
  if (g.fixed) return &g.output;
  for (int set = 0; set < 2; ++set) {
    for (int l = 0; l < 3; ++l) {
      const float rgba[4] = {g.sets.colour[set][l][0], g.sets.colour[set][l][1], g.sets.colour[set][l][2], 1.0f};
      SGR_setLightColour(set, l, 0, rgba);
    }
    const float amb[4] = {g.sets.ambient[set][0], g.sets.ambient[set][1], g.sets.ambient[set][2], 1.0f};
    SGR_setLightColour(set, 3, 0, amb);
  }
  // The default block in view space (its rows are directions; w is kept).
  float view[16];
  SGR_getViewMatrix(view);
  for (int r = 0; r < LIGHTING_ROWS; ++r) {
    const float* d = g.irr.defaultBlock.rows[r];
    for (int c = 0; c < 3; ++c) g.output.rows[r][c] = d[0] * view[c] + d[1] * view[4 + c] + d[2] * view[8 + c];
    // Taken afresh from the default block on each call, so the scaling of w at the end does not
    // build up.
    g.output.rows[r][3] = d[3];
  }
  const float x = p ? p[0] : 0.0f, z = p ? p[2] : 0.0f;
  const LightingIrradiance& f = g.irr;
  float col[2], row[3];
  // Two weights that sum to 1. With bounds -2000..2000, x = -1000 gives 3000 / 4000 = 0.75 and
  // 0.25; beyond a bound the nearer side takes everything.
  if (x < f.x0) col[0] = 1.0f, col[1] = 0.0f;
  else if (x > f.x1) col[0] = 0.0f, col[1] = 1.0f;
  else {
    col[0] = f.x1 != f.x0 ? (f.x1 - x) / (f.x1 - f.x0) : 1.0f;
    col[1] = 1.0f - col[0];
  }
  // Same scheme over three z positions, where only the two neighbours of z get weight. With z0 =
  // -3400 and z1 = 0, z = -1700 gives 0.5, 0.5, 0.
  if (z < f.z0) row[0] = 1.0f, row[1] = row[2] = 0.0f;
  else if (z > f.z2) row[0] = row[1] = 0.0f, row[2] = 1.0f;
  else if (z < f.z1) {
    row[0] = f.z1 != f.z0 ? (f.z1 - z) / (f.z1 - f.z0) : 1.0f;
    row[1] = 1.0f - row[0];
    row[2] = 0.0f;
  } else {
    row[1] = f.z2 != f.z1 ? (f.z2 - z) / (f.z2 - f.z1) : 1.0f;
    row[2] = 1.0f - row[1];
    row[0] = 0.0f;
  }
  float acc[LIGHTING_ROWS][3] = {};
  for (int c = 0; c < 2; ++c)
    for (int r = 0; r < 3; ++r) {
      const float w = row[r] * col[c];
      // Skips zones without influence, and also a NaN weight, which would otherwise spoil the
      // whole sum.
      if (!(w > 0.0f)) continue;
      // Zones 0..2 are the low-x side in rising z, 3..5 the high-x side. The two examples above
      // combine to 0.375 for zones 0 and 1 and 0.125 for zones 3 and 4.
      const SgrIrradianceBlock& zone = f.zones[r + 3 * c];
      for (int i = 0; i < LIGHTING_ROWS; ++i)
        for (int k = 0; k < 3; ++k) acc[i][k] += w * zone.rows[i][k];
    }
  // The height used when no camera view is available.
  float h = 10.0f;
  SceneCamera cam{};
  if (SCENE_services().cameraView && SCENE_services().cameraView(&cam)) h = cam.eye[1];
  float m = f.multiplierLow;
  // These two tests also cover equal heights, so the division below never sees a zero difference.
  // With heights 100..300 and multipliers 1 and 2, a camera at 150 gives 1.25.
  if (h <= f.lowHeight) m = f.multiplierLow;
  else if (h >= f.highHeight) m = f.multiplierHigh;
  else m = f.multiplierLow + (h - f.lowHeight) / (f.highHeight - f.lowHeight) * (f.multiplierHigh - f.multiplierLow);
  const float t = LIGHTING_coverageAt(p) * f.shadowToneDown, u = 1.0f - t;
  const float scale = g.multiplier * m;
  // In shadow row 0 moves towards shadowScale while the other rows only fade: at t = 0.25 it is a
  // quarter shadowScale and three quarters zone blend.
  for (int k = 0; k < 3; ++k) g.output.rows[0][k] = (t * f.shadowScale[k] + u * acc[0][k]) * scale;
  for (int i = 1; i < LIGHTING_ROWS; ++i)
    for (int k = 0; k < 3; ++k) g.output.rows[i][k] = u * acc[i][k] * scale;
  // Keeps w from fading below the bias: u = 0.2 with a bias of 0.4 scales it by 0.4.
  const float wScale = std::max(u, f.rimShadowBias);
  for (int i = 0; i < LIGHTING_ROWS; ++i) g.output.rows[i][3] *= wScale;
  return &g.output;
}

const char* LIGHTING_status() { return g.status; }

float LIGHTING_getLevel() { return g.irr.level; }
// Applied on top of the camera-height multiplier at the next evaluation; a load sets it back to 1.
void LIGHTING_setMultiplier(float value) { g.multiplier = value; }

void LIGHTING_groundColour(float out[3]) {
  for (int c = 0; c < 3; ++c) {
    float v = g.sets.ambient[0][c];
    // Only a light with negative y, one pointing down, adds anything. The default directions have
    // none, so the default ground colour is the plain ambient 0.1.
    for (int l = 0; l < 3; ++l) v += g.sets.colour[0][l][c] * std::max(0.0f, -g.sets.direction[0][l][1]);
    out[c] = std::clamp(v, 0.0f, 1.0f);
  }
}

// Expects 40 floats, row by row. They overwrite the shared output, so a pointer returned earlier
// by evaluation shows them at once.
void LIGHTING_setFixedBlock(const float values[40]) {
  if (!values) return;
  for (int r = 0; r < LIGHTING_ROWS; ++r)
    for (int c = 0; c < 4; ++c) g.output.rows[r][c] = values[r * 4 + c];
  g.fixed = true;
}
// The fixed values remain in the output until the next evaluation recomputes it.
void LIGHTING_clearFixedBlock() { g.fixed = false; }
bool LIGHTING_hasFixedBlock() { return g.fixed; }
