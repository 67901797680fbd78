/*
 * Parses preset files into one shared table, finds entries by name, and turns an entry plus a
 * focus point into a camera view. Loading clears the table and then queues or directly loads two
 * files, whose completions append their records and drop cached lookups. A caller normally goes
 * from name to index with CAM_findPreset, then from index to view with CAM_evaluatePreset. Table,
 * lookup cache, list of missing names and result view all live in one global, so an index is good
 * until the presets are released, and a returned view until the next evaluation.
 */
#include "present/camera_presets.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/asynchloader.h"
#include "platform/containers.h"
#include "platform/print.h"

namespace {

// Assembling the value byte by byte gives the same result on any host byte order and needs no
// alignment of p.
std::uint32_t u32le(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
float f32le(const std::uint8_t* p) {
  const std::uint32_t u = u32le(p);
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}
std::int16_t s16be(const std::uint8_t* p) {
  // The high byte comes first: FF 38 makes 0xFF38, which reads as -200 once signed.
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] << 8 | p[1]));
}

struct Presets {
  std::vector<CamPreset> table;
  std::string cacheName[2];
  // An index of -1 in a used slot is a remembered miss, so repeated lookups of a missing name skip
  // the table scan too.
  std::int32_t cacheIndex[2] = {-1, -1};
  bool cacheUsed[2] = {false, false};
  int selector = 0;
  // Every evaluation writes into this one view, so a caller that needs two views at once must copy
  // the first.
  CameraView result{};
  std::vector<std::string> unknown;
};
Presets g_presets;

void printReport(const char* message) { PRINT_print(PRINT_FILE, "CAM: %s\n", message); }

// Slots hold table indices and misses, so both go stale when the table grows or is cleared.
void emptyCache() {
  for (int i = 0; i < 2; ++i) {
    g_presets.cacheName[i].clear();
    g_presets.cacheIndex[i] = -1;
    g_presets.cacheUsed[i] = false;
  }
}

// Grid weights along one axis: up to two cells with their weights.
int axisWeights(const std::vector<float>& br, float v, int cell[2], float w[2]) {
  // Needs at least one breakpoint, in strictly ascending order; CAMPRESET_parse rejects grids that
  // break this. Values at or beyond either end take the end cell alone, so a grid is clamped and
  // not extrapolated.
  const int n = static_cast<int>(br.size());
  if (v <= br[0]) {
    cell[0] = 0;
    w[0] = 1.0f;
    return 1;
  }
  if (v >= br[n - 1]) {
    cell[0] = n - 1;
    w[0] = 1.0f;
    return 1;
  }
  int i = 1;
  while (i < n && br[i] < v) ++i;
  cell[0] = i - 1;
  cell[1] = i;
  // With breakpoints 0 and 100 and v = 25, the lower cell gets (100 - 25) / 100 = 0.75 and the
  // upper 0.25. Strict ascent keeps the divisor above zero.
  w[0] = (br[i] - v) / (br[i] - br[i - 1]);
  w[1] = 1.0f - w[0];
  return 2;
}

}  // namespace

int CAMPRESET_parse(const std::uint8_t* bytes, std::size_t size, const char* fileName, std::vector<CamPreset>* out,
                    std::size_t limit, void (*report)(const char* message)) {
  char msg[200];
  auto say = [&](const char* what, std::size_t offset) {
    std::snprintf(msg, sizeof msg, "%s: %s at byte %zu", fileName, what, offset);
    if (report) report(msg);
  };
  if (!bytes || size < 4) {
    say("no header length", 0);
    return 0;
  }
  const std::uint32_t headerLength = u32le(bytes);
  // The length excludes its own four bytes, hence size - 4. The minimum of 8 also guarantees that
  // the count, at file bytes 8 to 11, can be read.
  if (headerLength < 8 || headerLength > size - 4) {
    say("header length does not fit the file", 0);
    return 0;
  }
  const std::int32_t count = static_cast<std::int32_t>(u32le(bytes + 8));
  if (count <= 0) return 0;
  std::size_t at = 4 + static_cast<std::size_t>(headerLength);
  int added = 0;
  for (std::int32_t r = 0; r < count && out->size() < limit; ++r) {
    if (size - at < CAM_PRESET_RECORD_HEAD || at > size) {
      say("record count runs past the end of the file", at);
      break;
    }
    const std::uint8_t* rec = bytes + at;
    const std::uint32_t dataSize = u32le(rec + 68);
    // The head check above has already passed, so this subtraction cannot wrap below zero.
    if (dataSize > size - at - CAM_PRESET_RECORD_HEAD) {
      say("record data size runs past the end of the file", at);
      break;
    }
    // Worked out before the body is examined, so a record rejected further down can still be
    // stepped over.
    const std::size_t next = at + CAM_PRESET_RECORD_HEAD + dataSize;
    const std::uint8_t* data = rec + CAM_PRESET_RECORD_HEAD;
    const void* nul = std::memchr(rec, 0, CAM_PRESET_NAME_BYTES);
    CamPreset p;
    p.type = static_cast<std::int32_t>(u32le(rec + 64));
    p.kValue = static_cast<std::int32_t>(u32le(rec + 72));
    bool ok = true;
    if (!nul || nul == rec) {
      say("record name is empty or not terminated within 64 bytes", at);
      ok = false;
    } else {
      p.name.assign(reinterpret_cast<const char*>(rec));
    }
    if (ok && p.type == 0) {
      if (dataSize < CAM_PRESET_TYPE0_BYTES) {
        say("offset preset data too short", at);
        ok = false;
      } else {
        p.eyeAbsolute = u32le(data) != 0;
        p.targetAbsolute = u32le(data + 4) != 0;
        for (int i = 0; i < 3; ++i) {
          p.eye[i] = f32le(data + 8 + 4 * i);
          p.target[i] = f32le(data + 20 + 4 * i);
        }
        p.roll = f32le(data + 32);
        p.fov = f32le(data + 36);
        p.nearPlane = f32le(data + 40);
        p.farPlane = f32le(data + 44);
      }
    } else if (ok && p.type == 1) {
      if (dataSize < CAM_PRESET_TYPE1_BYTES) {
        say("framed preset data too short", at);
        ok = false;
      } else {
        p.eyeAbsolute = u32le(data) != 0;
        p.verticalCode = static_cast<std::int32_t>(u32le(data + 4));
        p.horizontalCode = static_cast<std::int32_t>(u32le(data + 8));
        p.framing = u32le(data + 12) != 0;
        p.framingWidth = f32le(data + 16);
        for (int i = 0; i < 3; ++i) p.eye[i] = f32le(data + 20 + 4 * i);
        p.roll = f32le(data + 44);
        p.fov = f32le(data + 48);
        p.nearPlane = f32le(data + 52);
        p.farPlane = f32le(data + 56);
      }
    } else if (ok && p.type == 2) {
      if (dataSize < CAM_PRESET_GRID_HEAD) {
        say("grid preset data too short", at);
        ok = false;
      } else {
        p.absolute = u32le(data) != 0;
        const std::uint64_t m = u32le(data + 4), nx = u32le(data + 16), nz = u32le(data + 20);
        // Sums the whole layout: a grid with m = 0, nx = 3 and nz = 2 needs 36 + 5 * 4 + 6 * 20 =
        // 176 bytes.
        const std::uint64_t need = CAM_PRESET_GRID_HEAD + m * 52 + (nx + nz) * 4 + nx * nz * CAM_PRESET_GRID_KEY_BYTES;
        if (nx < 1 || nz < 1 || m > dataSize || nx > dataSize || nz > dataSize || need > dataSize) {
          say("grid preset counts do not fit its data", at);
          ok = false;
        } else {
          // The m blocks of 52 bytes ahead of the breakpoints are stepped over and not kept.
          const std::uint8_t* q = data + CAM_PRESET_GRID_HEAD + m * 52;
          for (std::uint64_t i = 0; i < nx; ++i, q += 4) p.xs.push_back(f32le(q));
          for (std::uint64_t i = 0; i < nz; ++i, q += 4) p.zs.push_back(f32le(q));
          for (std::uint64_t i = 0; i < nx * nz * 10; ++i, q += 2) p.keys.push_back(s16be(q));
          // Equal neighbours are refused as well, because axisWeights divides by the gap between
          // them.
          for (std::size_t i = 1; ok && i < p.xs.size(); ++i) ok = p.xs[i] > p.xs[i - 1];
          for (std::size_t i = 1; ok && i < p.zs.size(); ++i) ok = p.zs[i] > p.zs[i - 1];
          for (float v : p.xs) ok = ok && std::isfinite(v);
          for (float v : p.zs) ok = ok && std::isfinite(v);
          if (!ok) say("grid preset breakpoints are not ascending", at);
        }
      }
    } else if (ok) {
      say("unknown preset type", at);
      ok = false;
    }
    if (ok) {
      // Stored with the same seed that CAM_findPreset uses, so most non-matching names are
      // dismissed without a string compare.
      p.hash = System::HASHTABLE::hash(System::HASHTABLE::kSeed, p.name.c_str());
      out->push_back(std::move(p));
      ++added;
    }
    at = next;
  }
  return added;
}

// Also runs for a failed load with a null buffer, which adds nothing. The return value is the
// table's total over all files so far, not what this file added.
int CAM_onPresetFileLoaded(const void* buffer, std::int32_t size, const char* fileName) {
  if (buffer && size > 0)
    CAMPRESET_parse(static_cast<const std::uint8_t*>(buffer), static_cast<std::size_t>(size), fileName,
                    &g_presets.table, CAM_PRESET_MAX, printReport);
  PRINT_print(PRINT_FILE, "CAM: %s loaded: %d camera presets in all\n", fileName ? fileName : "?",
              CAM_presetCount());
  // A name looked up before this file arrived may be here now.
  emptyCache();
  g_presets.unknown.clear();
  return static_cast<int>(g_presets.table.size());
}

namespace {
const char* const kPresetFiles[] = {"camera.dat", "replay.dat"};

// Parsing copies everything it keeps into the table, so the buffer can be released right
// afterwards. The user pointer is the file name from the static list, which outlives a queued
// request.
void presetLoaded(void* buffer, std::int32_t size, std::int32_t requestId, void* user) {
  (void)requestId;
  CAM_onPresetFileLoaded(buffer, size, static_cast<const char*>(user));
  if (buffer) System::AsynchLoader::releaseBuffer(buffer);
}
}  // namespace

void CAM_loadPresets() {
  CAM_releasePresets();
  for (const char* name : kPresetFiles) {
    std::int32_t id = 0;
    if (System::AsynchLoader::state() == System::AsynchLoader::kCollecting)
      id = System::AsynchLoader::request("Pres", name, 10, 0, presetLoaded, const_cast<char*>(name));
    if (id != 0) continue;
    // Reached when the request was not queued. The blocking load is used only if the loader exists
    // and has nothing pending.
    if (System::AsynchLoader::created() && System::AsynchLoader::pendingRequests() == 0) {
      if (void* buffer = System::AsynchLoader::loadNow(name, false, 0)) {
        presetLoaded(buffer, System::AsynchLoader::fileSize(name), 0, const_cast<char*>(name));
        continue;
      }
    }
    PRINT_print(PRINT_FILE, "CAM: %s could not be loaded: its presets are missing\n", name);
  }
}

void CAM_releasePresets() {
  g_presets.table.clear();
  g_presets.unknown.clear();
  emptyCache();
  g_presets.selector = 0;
}

int CAM_presetCount() { return static_cast<int>(g_presets.table.size()); }
// The pointer refers into the vector, so appending another file's records may invalidate it; hold
// on to the index instead.
const CamPreset* CAM_presetAt(int index) {
  return index >= 0 && index < CAM_presetCount() ? &g_presets.table[static_cast<std::size_t>(index)] : nullptr;
}
int CAM_unknownPresetNames() { return static_cast<int>(g_presets.unknown.size()); }

std::int32_t CAM_findPreset(const char* name) {
  if (!name) return -1;
  for (int i = 0; i < 2; ++i)
    if (g_presets.cacheUsed[i] && g_presets.cacheName[i] == name) return g_presets.cacheIndex[i];
  // The two slots are refilled in turn. A hit leaves the selector alone, so the slot replaced is
  // the one filled earlier, not the one least recently used.
  const int slot = g_presets.selector != 0 ? 0 : 1;
  const std::uint32_t h = System::HASHTABLE::hash(System::HASHTABLE::kSeed, name);
  std::int32_t found = -1;
  // The later record of a name wins, as the files' shared name space says.
  for (int i = CAM_presetCount() - 1; i >= 0 && found < 0; --i) {
    const CamPreset& p = g_presets.table[static_cast<std::size_t>(i)];
    if (p.hash == h && p.name == name) found = i;
  }
  g_presets.cacheName[slot] = name;
  g_presets.cacheIndex[slot] = found;
  g_presets.cacheUsed[slot] = true;
  g_presets.selector = g_presets.selector != 0 ? 0 : 1;
  // At most 64 distinct names are kept; once the list is full, further missing names are no longer
  // reported.
  if (found < 0 && g_presets.unknown.size() < 64) {
    bool seen = false;
    for (const std::string& s : g_presets.unknown) seen = seen || s == name;
    if (!seen) {
      g_presets.unknown.emplace_back(name);
      PRINT_print(PRINT_FILE, "CAM: unknown camera preset \"%s\"\n", name);
    }
  }
  return found;
}

std::int32_t CAM_getPresetKValue(std::int32_t index) {
  const CamPreset* p = CAM_presetAt(index);
  return p ? p->kValue : CAM_NO_K_VALUE;
}

CameraView* CAM_evaluatePreset(std::int32_t index, const float f[3]) {
  const CamPreset* p = CAM_presetAt(index);
  CameraView& c = g_presets.result;
  // An index outside the table returns the shared view as the last evaluation left it.
  if (!p) return &c;
  if (p->type == 0 || p->type == 1) {
    for (int i = 0; i < 3; ++i) {
      c.eye[i] = p->eyeAbsolute ? p->eye[i] : f[i] + p->eye[i];
      // A framed preset (type 1) always looks at the focus point itself; only type 0 can have a
      // fixed target.
      c.target[i] = p->type == 0 && p->targetAbsolute ? p->target[i] : f[i];
    }
    c.roll = p->roll;
    c.fov = p->fov;
    c.nearPlane = p->nearPlane;
    c.farPlane = p->farPlane;
    CAM_computeAngles(&c);
    if (p->type == 1) {
      if (p->framing) {
        const float dx = c.eye[0] - c.target[0], dy = c.eye[1] - c.target[1], dz = c.eye[2] - c.target[2];
        const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
        // Picks the lens that spans framingWidth at the target's distance: width 200 at distance
        // 100 gives 2 * atan(1), or 90 degrees. At distance zero the preset's own fov stays.
        if (d > 0.0f) c.fov = 2.0f * std::atan(p->framingWidth * 0.5f / d);
      }
      CAM_applyThirds(&c, p->verticalCode, p->horizontalCode);
    }
    return &c;
  }
  // Grid.
  int col[2], row[2];
  float cw[2], rw[2];
  const int nc = axisWeights(p->xs, f[0], col, cw);
  const int nr = axisWeights(p->zs, f[2], row, rw);
  float v[10] = {};
  const int nx = static_cast<int>(p->xs.size());
  for (int r = 0; r < nr; ++r)
    for (int k = 0; k < nc; ++k) {
      // Column and row weights each sum to 1, so the products over up to four cells do too. A
      // focus exactly on an inner breakpoint gives one cell weight 0, which is skipped.
      const float w = cw[k] * rw[r];
      if (w <= 0.0f) continue;
      // Keys are stored row by row, x running fastest: column 2 of row 1 with nx = 3 is key 5,
      // starting at value 50.
      const std::int16_t* key = &p->keys[static_cast<std::size_t>((col[k] + row[r] * nx) * 10)];
      for (int i = 0; i < 10; ++i) v[i] += w * static_cast<float>(key[i]);
    }
  // Angles in keys count 32768 as half a turn, so a stored fov of 8192 means 45 degrees.
  constexpr float kAngle = 3.14159265f / 32768.0f;
  for (int i = 0; i < 3; ++i) {
    c.eye[i] = v[i];
    c.target[i] = v[3 + i];
  }
  c.roll = v[6] * kAngle;
  c.fov = v[7] * kAngle;
  c.nearPlane = v[8];
  c.farPlane = v[9];
  // Only x and z follow the focus; the heights in the keys are used as they are.
  if (!p->absolute) {
    c.eye[0] += f[0];
    c.target[0] += f[0];
    c.eye[2] += f[2];
    c.target[2] += f[2];
  }
  if (f[1] > 128.0f) {
    const float et = std::hypot(c.eye[0] - c.target[0], c.eye[2] - c.target[2]);
    const float ef = std::hypot(c.eye[0] - f[0], c.eye[2] - f[2]);
    // An eye straight above the focus has no ratio: no raise.
    if (ef > 0.0f) c.target[1] += et / ef * (f[1] - 128.0f) * 0.3f;
  }
  CAM_computeAngles(&c);
  return &c;
}
