/*
 * Builds, loads and serves the lookup tables of the kick solvers, kept in one byte block laid out
 * like the file. A build borrows the live ball, pitch and tuning globals, flies test lobs through
 * BALL_simulateFrame, sums simple recurrences for the speed and curve tables, then restores the
 * globals. A request either puts the tables in place at once or leaves a load pending, which the
 * loader's callback or BALL_settleTables finishes. Where the file is absent or has the wrong size,
 * the block is rebuilt from the current tuning.
 */
#include "match/balltables.h"

#include <cmath>
#include <cstring>

#include "match/ball.h"
#include "match/ballsim.h"
#include "match/match.h"
#include "match/pitch.h"
#include "platform/asynchloader.h"
#include "platform/config.h"
#include "platform/mathutil.h"
#include "platform/print.h"

namespace {

// The side spin and curve factor of the curve table's test ball.
constexpr float kCurveTestSpin = -0.015258789f;
constexpr float kCurveFactor = 0.152587890625f;
constexpr float kCurveSpinKeep = 0.976f;
constexpr float kLobSpeed = 12.0f;
// Back spin before the launch rule: startFlight scales it for a rising ball, so the lobs fly with
// 0.1 x 0.16 = 0.016.
constexpr float kLobBackSpin = 0.1f;
constexpr int kLoadPass = 10;

std::uint8_t g_block[BALL_TABLE_BYTES];
// Weather the block was made for, -1 for none. While g_pending is set the block may still hold the
// tables of an earlier weather.
int g_weather = -1;
// Id the callback has to match; 0 means the loader queued nothing.
std::int32_t g_requestId = 0;
int g_requestedWeather = -1;
bool g_pending = false;

// Written byte by byte so that the image is little-endian whatever the host's byte order.
void putU16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void putU32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void putF32(std::uint8_t* p, float f) {
  std::uint32_t v;
  std::memcpy(&v, &f, 4);
  putU32(p, v);
}
std::uint16_t getU16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t getU32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
float getF32(const std::uint8_t* p) {
  const std::uint32_t v = getU32(p);
  float f;
  std::memcpy(&f, &v, 4);
  return f;
}

void putRow(std::uint8_t* image, int i, const BallLobRow& r) {
  // Row 3, for example, starts at 1920 + 60 = 1980; row 599 ends exactly at 13,920.
  std::uint8_t* p = image + BALL_TABLE_LOB_OFFSET + 20 * static_cast<std::size_t>(i);
  putU32(p, static_cast<std::uint32_t>(r.frame));
  putF32(p + 4, r.vy);
  putF32(p + 8, r.distance);
  putF32(p + 12, r.spinDistance);
  putF32(p + 16, r.spinHeading);
}

// --- Test flights with the ball's own frame step -----------------------------------

// Everything a test flight touches, saved and put back.
struct SavedWorld {
  BallState ball;
  BallModule module;
  PitchDimensions pitch;
  MatchTuning tuning;
};

// The tuning of the tables being built.
BallTableTuning g_flightTuning{};

// Separate from applyTuning because startFlight clears the whole BallState and needs these fields
// again before every flight.
void setBallTuning(const BallTableTuning& t) {
  BallState& b = g_ball;
  b.airResistanceXZ = t.airResistanceXZ;
  b.airResistanceY = t.airResistanceY;
  b.gravity = t.gravity;
  b.rollingCoeff = t.rollingCoeff;
  b.bounceCoeffXZ = t.bounceCoeffXZ;
  b.bounceDamping = t.bounceDamping;
  b.nlBounceDampingSpeed = t.nlBounceDampingSpeed;
  b.lBounceDamping = t.lBounceDamping;
  b.radius = BALL_RADIUS;
}

// Overwrites the live match tuning and pitch, so it may run only between the save and the restore
// in BALL_buildTables.
void applyTuning(const BallTableTuning& t) {
  g_flightTuning = t;
  setBallTuning(t);
  g_matchTuning.bumpyGroundMaxVelUp = t.bumpyMaxVelUp;
  g_matchTuning.bumpyGroundMinXZVel = t.bumpyMinXZVel;
  g_matchTuning.bumpyGroundTestsX = t.bumpyTestsX;
  g_matchTuning.bumpyGroundTestsZ = t.bumpyTestsZ;
  // A pitch without lines, goals or objects near the test flights.
  PitchDimensions& d = g_pitch;
  std::memset(static_cast<void*>(&d), 0, sizeof d);
  // At its launch speed of 12 a lob would cover 12 x 480 = 5,760 units in a whole flight, far
  // short of these lines.
  d.halfWidth = d.halfLength = 1.0e7f;
  d.penaltyLineZ = d.sixYardLineZ = 1.0e7f;
}

// Starts a test flight from the origin (the launch's spin rules for back spin).
void startFlight(float vx, float vy, float vz, float sideSpin, float backSpin) {
  BallState& b = g_ball;
  std::memset(static_cast<void*>(&b), 0, sizeof b);
  // Has to follow the memset, which has just cleared drag, gravity, bounce values and radius.
  setBallTuning(g_flightTuning);
  std::memset(static_cast<void*>(&g_ballModule), 0, sizeof g_ballModule);
  b.simVelocity[0] = vx;
  b.simVelocity[1] = vy;
  b.simVelocity[2] = vz;
  b.simSideSpin = sideSpin;
  float spin = backSpin;
  if (vy > 0.0f) {
    spin = backSpin * 0.16f;
    spin = spin < 0.0f ? 0.0f : (spin > 0.2f ? 0.2f : spin);
  }
  b.simBackSpin = spin;
  // Frame 0 is a real frame, so "has not happened" must be -1 and the zeros left by the memset
  // will not do.
  b.landingFrame = b.reachFrame = -1;
  b.firstEventFrame = -1;
  b.objectHitFrame = b.restFrame = b.outOfPitchFrame = b.goalFrame = b.frameHitFrame = b.penaltyAreaFrame = -1;
  b.freeFrames = 1 << 20;
  b.writeSlot = -1;
}

// One frame; the sample it produced.
PredictionSample stepFlight(bool* hopping) {
  PredictionSample s{};
  // The step needs to know whether the previous sample was hopping; the caller keeps that flag
  // between calls and starts each flight with false.
  BALL_simulateFrame(&s, *hopping);
  *hopping = (s.flags & SAMPLE_HOPPING) != 0;
  return s;
}

// A test lob flown on demand: asking for a later frame of the same launch
// steps the flight on from where it stands instead of flying it again from
// the kick (a flight depends only on its launch, so the sample is the same).
// Only one flight is in the air at a time: the ball's state is the flight's.
class TestLob {
 public:
  // The x (and z) of the lob launched with vy and the side spin at the frame.
  float xAt(float vy, int frame, float sideSpin, float* z) {
    // steps_ counts the frames flown, so sample_ belongs to frame steps_ - 1. With steps_ at 11,
    // frame 10 is answered from sample_, frame 12 flies two more steps, and frame 9 starts over.
    // Callers therefore ask for rising frames, and no other flight may use g_ball in between.
    if (!flying_ || vy != vy_ || sideSpin != spin_ || steps_ > frame + 1) {
      startFlight(kLobSpeed, vy, 0.0f, sideSpin, kLobBackSpin);
      flying_ = true;
      vy_ = vy;
      spin_ = sideSpin;
      steps_ = 0;
      hopping_ = false;
      sample_ = PredictionSample{};
    }
    for (; steps_ <= frame; ++steps_) sample_ = stepFlight(&hopping_);
    if (z) *z = sample_.point[2];
    return sample_.point[0];
  }

 private:
  bool flying_ = false, hopping_ = false;
  float vy_ = 0.0f, spin_ = 0.0f;
  int steps_ = 0;
  PredictionSample sample_{};
};

// The settling frame of a lob launched with vy: the first frame (1-479) whose
// vertical energy v^2 - 2 g y falls below 0.18, minus 1; else the eighth
// bounce; -1 when neither happens; and the x at that frame.
int lobSettling(float vy, float* x) {
  startFlight(kLobSpeed, vy, 0.0f, 0.0f, kLobBackSpin);
  bool hopping = false;
  float xs[BALL_TABLE_FRAMES];
  int bounces = 0, eighth = -1, settle = -1;
  for (int f = 0; f < BALL_TABLE_FRAMES; ++f) {
    const PredictionSample s = stepFlight(&hopping);
    xs[f] = s.point[0];
    // The count rises only on samples flagged as bounces, because the flag is tested first.
    if ((s.flags & SAMPLE_BOUNCE) != 0 && ++bounces == 8 && eighth < 0) eighth = f;
    if (f >= 1) {
      const float v = g_ball.simVelocity[1];
      // The velocity is the one after the step, matching the height of the sample. With a gravity
      // of -0.5, a ball at height 0.1 and vertical speed 0.2 gives 0.04 + 0.1 = 0.14 and counts as
      // settled.
      if (v * v - 2.0f * g_ball.gravity * s.point[1] < 0.18f) {
        settle = f - 1;
        break;
      }
    }
  }
  // The bounce count decides only when the energy test never fired; xs is already filled up to
  // either frame.
  if (settle < 0) settle = eighth;
  *x = settle >= 0 ? xs[settle] : 0.0f;
  return settle;
}

void buildSpeedTable(const BallTableTuning& t, std::uint8_t* image) {
  putU16(image, 0xFFFF);
  float speed = 100.0f, distance = 0.0f;
  for (int n = 1; n < BALL_TABLE_FRAMES; ++n) {
    distance += speed;
    // Drag acts after the move, so the first frame covers the full 100. With a drag of 0.01 two
    // frames cover 100 + 99 = 199, and the entry is 6553500 / 199 = 32932; a distance of 50 in two
    // frames then asks for a speed of about 25.1.
    speed *= 1.0f - t.airResistanceXZ;
    std::uint16_t entry = 0xFFFF;
    if (distance >= 100.0f) {
      const float f = 65535.0f * 100.0f / distance;
      entry = f >= 65535.0f ? 0xFFFF : static_cast<std::uint16_t>(f);
    }
    putU16(image + 2 * n, entry);
  }
}

void buildCurveTable(const BallTableTuning& t, std::uint8_t* image) {
  std::uint8_t* curve = image + BALL_TABLE_CURVE_OFFSET;
  putU16(curve, 0);
  float x = 0.0f, z = 0.0f, vx = 0.0f, vz = 4.0f, spin = kCurveTestSpin;
  const float keep = 1.0f - t.airResistanceXZ;
  for (int n = 1; n < BALL_TABLE_FRAMES; ++n) {
    x += vx;
    z += vz;
    vx *= keep;
    vz *= keep;
    const float k = spin * kCurveFactor;
    vx += k * vz;
    // Uses the vx updated on the line above, not the old one; swapping or buffering the two lines
    // changes the curve.
    vz -= k * vx;
    spin *= kCurveSpinKeep;
    // 65.536 is 1 / 0.015258789, so multiplying by -65.536 divides the angle by the test spin and
    // leaves the heading per unit of side spin.
    const float m = -65.536f * MATH_atan2Rev(x, z);
    std::int32_t entry = -1;
    if (!(m > 1.0f)) {
      const float scaled = m * 65536.0f;
      entry = scaled > 32767.0f ? 32767 : (scaled < -32768.0f ? -32768 : static_cast<std::int32_t>(scaled));
    }
    putU16(curve + 2 * n, static_cast<std::uint16_t>(static_cast<std::int16_t>(entry)));
  }
}

void buildLobTable(std::uint8_t* image) {
  BallLobRow rows[BALL_LOB_ROWS];
  for (BallLobRow& r : rows) r = BallLobRow{-1, 0.0f, 0.0f, 0.0f, 0.0f};
  int last = -1;
  // Vertical launch speeds run from 1.0 to 6.0 in steps of 0.05.
  for (int step = 0; step <= 100; ++step) {
    const float vy = 1.0f + 0.05f * static_cast<float>(step);
    float x = 0.0f;
    const int settle = lobSettling(vy, &x);
    if (settle >= BALL_LOB_ROWS) break;
    // Only a later settling frame opens a row, so of several speeds that settle together the
    // slowest is kept, and filled rows rise in both frame and speed. A result of -1 never passes.
    // Flights end at frame 479, so rows from 480 on stay empty.
    if (settle > last) {
      rows[settle] = BallLobRow{settle, vy, x, 0.0f, 0.0f};
      last = settle;
    }
  }
  // The gaps between filled rows: the speed of the row before, flown to their own frame.
  int first = -1;
  for (int i = 0; i < BALL_LOB_ROWS && first < 0; ++i)
    if (rows[i].frame >= 0) first = i;
  TestLob gapLob;
  // Filling upward carries a speed across the whole gap: with rows 40 and 43 filled, row 41 takes
  // the speed of row 40 and row 42 takes it from row 41. The equal speed lets gapLob fly just one
  // step more for row 42.
  for (int i = first + 1; first >= 0 && i < last; ++i)
    if (rows[i].frame < 0) rows[i] = BallLobRow{i, rows[i - 1].vy, gapLob.xAt(rows[i - 1].vy, i, 0.0f, nullptr), 0.0f, 0.0f};
  // The spin columns.
  TestLob spinLob;
  for (int i = 0; i < BALL_LOB_ROWS; ++i) {
    BallLobRow& r = rows[i];
    // Empty rows are written too, since their frame of -1 is what tells a reader to skip them;
    // zeroed bytes would read as frame 0.
    if (r.frame < 0) {
      putRow(image, i, r);
      continue;
    }
    float z = 0.0f;
    const float x = spinLob.xAt(r.vy, r.frame, -BALL_LOB_TABLE_SPIN, &z);
    r.spinDistance = std::sqrt(x * x + z * z);
    // The test ball leaves along +x (heading 0.25); its negative spin turns it
    // to a smaller heading: a positive spin adds as much.
    r.spinHeading = 0.25f - MATH_atan2Rev(x, z);
    putRow(image, i, r);
  }
}

// On return either the tables are in the block or g_pending is set with a nonzero id for the
// callback to match.
void requestFile(int weather) {
  const char* name = BALL_tableFileName(weather);
  g_requestedWeather = weather;
  g_pending = true;
  g_requestId = 0;
  if (System::AsynchLoader::state() == System::AsynchLoader::kCollecting)
    g_requestId = System::AsynchLoader::request("AI", name, kLoadPass, 0, BALL_onTablesLoaded, nullptr);
  if (g_requestId != 0) return;
  // No batch takes the request: a loader that is idle loads the file at once.
  if (System::AsynchLoader::created() && System::AsynchLoader::pendingRequests() == 0) {
    if (void* buffer = System::AsynchLoader::loadNow(name, false, 0)) {
      const std::int32_t size = System::AsynchLoader::fileSize(name);
      g_pending = false;
      // Both outcomes fall through to the release below; the block keeps its own copy of the
      // bytes.
      if (size < 0 || !BALL_takeTables(buffer, static_cast<std::size_t>(size), weather)) {
        PRINT_print(PRINT_ALERT, "BALL: %s is not a ball table file (%d bytes): rebuilt\n", name,
                    static_cast<int>(size));
        BALL_rebuildTables(weather);
      }
      System::AsynchLoader::releaseBuffer(buffer);
      return;
    }
  }
  g_pending = false;
  PRINT_print(PRINT_ALERT, "BALL: %s could not be loaded: the tables are rebuilt\n", name);
  BALL_rebuildTables(weather);
}

}  // namespace

void BALL_buildTables(const BallTableTuning& tuning, std::uint8_t out[BALL_TABLE_BYTES]) {
  std::memset(out, 0, BALL_TABLE_BYTES);
  // The copy lives on the heap because BallState contains the whole prediction ring.
  SavedWorld* saved = new SavedWorld{g_ball, g_ballModule, g_pitch, g_matchTuning};
  applyTuning(tuning);
  buildSpeedTable(tuning, out);
  buildCurveTable(tuning, out);
  buildLobTable(out);
  g_ball = saved->ball;
  g_ballModule = saved->module;
  g_pitch = saved->pitch;
  g_matchTuning = saved->tuning;
  delete saved;
}

BallTableTuning BALL_currentTableTuning() {
  const BallState& b = g_ball;
  const MatchTuning& t = g_matchTuning;
  return BallTableTuning{b.airResistanceXZ,    b.airResistanceY, b.gravity,
                         b.rollingCoeff,       b.bounceCoeffXZ,  b.bounceDamping,
                         b.nlBounceDampingSpeed, b.lBounceDamping, t.bumpyGroundMaxVelUp,
                         t.bumpyGroundMinXZVel, t.bumpyGroundTestsX, t.bumpyGroundTestsZ};
}

const char* BALL_tableFileName(int weather) { return weather == 1 ? "balltabr.bin" : "balltab.bin"; }

bool BALL_takeTables(const void* bytes, std::size_t size, int weather) {
  if (!bytes || size != BALL_TABLE_BYTES) return false;
  std::memcpy(g_block, bytes, BALL_TABLE_BYTES);
  g_weather = weather;
  return true;
}

// The weather is only recorded here. The contents come from the running ball and match tuning,
// which must already be set for that weather.
void BALL_rebuildTables(int weather) {
  BALL_buildTables(BALL_currentTableTuning(), g_block);
  g_weather = weather;
}

void BALL_requestTables() {
  const int weather = CONFIG_getInt("OPTIONS/WEATHER") == 1 ? 1 : 0;
  if (CONFIG_getInt("REBUILD_BALL_TABLES") != 0) {
    g_pending = false;
    BALL_rebuildTables(weather);
    return;
  }
  // A pending request is always replaced, even for the same weather; the older load then no longer
  // matches g_requestId and is dropped on arrival.
  if (weather == g_weather && !g_pending) return;
  requestFile(weather);
}

void BALL_onTablesLoaded(void* buffer, std::int32_t size, std::int32_t requestId, void*) {
  const char* name = BALL_tableFileName(g_requestedWeather);
  // Both tests are needed: g_pending rejects a load that was given up, the id one that a newer
  // request replaced. The buffer is released in either case.
  if (g_pending && requestId == g_requestId) {
    g_pending = false;
    if (!buffer || size < 0 || !BALL_takeTables(buffer, static_cast<std::size_t>(size), g_requestedWeather)) {
      PRINT_print(PRINT_ALERT, "BALL: %s is missing or not a ball table file (%d bytes): rebuilt\n", name,
                  static_cast<int>(size));
      BALL_rebuildTables(g_requestedWeather);
    }
  } else if (buffer) {
    PRINT_print(PRINT_FILE, "BALL: %s arrived after play began and is not used\n", name);
  }
  if (buffer) System::AsynchLoader::releaseBuffer(buffer);
}

void BALL_settleTables() {
  if (!g_pending) return;
  // Cleared before the rebuild, so the file, should it still come, cannot overwrite tables already
  // in use.
  g_pending = false;
  PRINT_print(PRINT_ALERT, "BALL: %s had not arrived when play began: the tables are rebuilt\n",
              BALL_tableFileName(g_requestedWeather));
  BALL_rebuildTables(g_requestedWeather);
}

// Gives -1 during a load even if the block still holds usable older tables.
int BALL_tablesWeather() { return g_pending ? -1 : g_weather; }

void BALL_forgetTables() {
  std::memset(g_block, 0, sizeof g_block);
  g_weather = -1;
  // A load still under way now fails the callback's test and has only its buffer released.
  g_pending = false;
  g_requestId = 0;
}

const std::uint8_t* BALL_tableBytes() { return g_block; }

std::uint16_t BALL_speedEntry(int frames) {
  if (frames < 0) frames = 0;
  // Frame counts of 480 and more answer with the entry for 479.
  if (frames >= BALL_TABLE_FRAMES) frames = BALL_TABLE_FRAMES - 1;
  return getU16(g_block + 2 * frames);
}

std::int16_t BALL_curveEntry(int frames) {
  if (frames < 0) frames = 0;
  if (frames >= BALL_TABLE_FRAMES) frames = BALL_TABLE_FRAMES - 1;
  // The cast restores the sign: stored 0xFF00 reads as -256.
  return static_cast<std::int16_t>(getU16(g_block + BALL_TABLE_CURVE_OFFSET + 2 * frames));
}

// The row returned may be an empty one, so callers have to check its frame for -1 before using the
// rest.
BallLobRow BALL_lobRow(int row) {
  if (row < 0) row = 0;
  if (row >= BALL_LOB_ROWS) row = BALL_LOB_ROWS - 1;
  const std::uint8_t* p = g_block + BALL_TABLE_LOB_OFFSET + 20 * static_cast<std::size_t>(row);
  return BallLobRow{static_cast<std::int32_t>(getU32(p)), getF32(p + 4), getF32(p + 8), getF32(p + 12), getF32(p + 16)};
}
