// Random generators, angles and scalar math.
//
// Two seeded generators of our own keep a match reproducible: the simulation
// generator (16-bit results) for everything that can change a match, and the
// general generator (32-bit results) for presentation, audio, the manager mode
// and save-file stamps. Both are plain global state drawn from the main thread.
//
// Angles are headings in turns (1.0 = a full circle): heading 0 points along +z,
// 0.25 along +x, so a heading h and a length d give the offset
// (d sin 2πh, d cos 2πh) in x and z. The y axis points up.
#pragma once

#include <cstdint>

struct Vec3 {
  float x, y, z;
};

// --- Generators -------------------------------------------------------------

void MATH_seedSimRandom(std::uint32_t seed);
// 0..65535.
std::uint32_t MATH_simRandom();
// a + (draw mod (b - a + 1)) in unsigned 32-bit arithmetic; when the range
// covers all 2^32 values (b - a + 1 wraps to 0) the draw is added as it is.
std::int32_t MATH_simRandomRange(std::int32_t a, std::int32_t b);
// The latest result of MATH_simRandom (the game link checks it every frame).
std::uint32_t MATH_lastSimRandom();

void MATH_seedRandom(std::uint32_t seed);
std::uint32_t MATH_random();
// The seed last given to MATH_seedRandom.
std::uint32_t MATH_randomSeed();
// The general generator's algorithm over six words of the caller's own (a
// generator that must not share the general one's position).
void MATH_seedRandomWords(std::uint32_t v[6], std::uint32_t seed);
std::uint32_t MATH_randomWords(std::uint32_t v[6]);

// The generators' words, for saving and restoring a generator's position.
struct SimRandomState {
  std::uint32_t w[6];
  std::uint32_t last;
};
struct RandomState {
  std::uint32_t v[6];
  std::uint32_t seed;
};
SimRandomState MATH_getSimRandomState();
void MATH_setSimRandomState(const SimRandomState& state);
RandomState MATH_getRandomState();
void MATH_setRandomState(const RandomState& state);

// --- Angles and trigonometry (angles in turns) --------------------------------

float MATH_sinRev(float h);
float MATH_cosRev(float h);
float MATH_tanRev(float h);
void MATH_sinCosRev(float h, float* sine, float* cosine);
// atan2(y, x) in turns; MATH_atan2Rev(dx, dz) is the heading of an offset.
float MATH_atan2Rev(float y, float x);
// The angle between two 3-vectors in turns (0 when either has zero length).
float MATH_angleBetween(const Vec3* a, const Vec3* b);
float MATH_sqrt(float x);

// Integer angles: 1024 per turn; results are 16.16 fixed point.
std::int32_t MATH_intSin(std::int32_t a);
std::int32_t MATH_intCos(std::int32_t a);

// --- Scalar functions ---------------------------------------------------------

// 16.16 quotient without a 64-bit dividend: (a / b) << 16 plus ((a mod b) << 16) / b.
std::int32_t MATH_fixedDiv(std::int32_t a, std::int32_t b);
// (a << 16) / b with a 64-bit dividend.
std::int32_t MATH_fixedDiv64(std::int32_t a, std::int32_t b);
// Rounds x in [0, 2^23) to the nearest integer, ties to even.
std::int32_t MATH_floatToInt(float x);
// Maps e from [a, b] onto [c, d].
float MATH_lerpRange(float a, float b, float c, float d, float e);

// --- Planar functions (x and z only) --------------------------------------------

// out = {length, dx, dz}, dx = q.x - p.x, dz = q.z - p.z.
void MATH_vec2DiffLength(const Vec3* p, const Vec3* q, float out[3]);
// out = {max(|dx|, |dz|) + min(|dx|, |dz|) / 2, dx, dz}.
void MATH_vec2DiffOctDist(const Vec3* p, const Vec3* q, float out[3]);
// As MATH_vec2DiffOctDist, plus out[3] = the heading MATH_atan2Rev(dx, dz).
void MATH_vec2DiffOctDistAngle(const Vec3* p, const Vec3* q, float out[4]);
void MATH_vec2DiffDistHeading(const Vec3* p, const Vec3* q, float* distance, float* heading);
// out = (p.x + d sin h, p.y, p.z + d cos h); out may be p.
void MATH_pointAlongHeading(const Vec3* p, float d, float h, Vec3* out);
// out = {d, d sin h, d cos h, 1024}.
void MATH_headingVector(float d, float h, float out[4]);

// --- Stamps ---------------------------------------------------------------------

namespace System {

// Packs a local date and time into 32 bits: seconds, minutes, hour, day of month,
// month (0-11) and years since 1900 from the top down, combined with OR so that a
// year above 63 runs into the month bits.
std::uint32_t packStampTime(int second, int minute, int hour, int day, int month, int yearsSince1900);
// Low word: the packed local date and time; high word: one draw of MATH_random.
std::uint64_t makeUniqueStamp();
bool sameStamp(std::uint32_t aLow, std::uint32_t aHigh, std::uint32_t bLow, std::uint32_t bHigh);

}  // namespace System
