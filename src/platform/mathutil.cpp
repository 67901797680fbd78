#include "platform/mathutil.h"
#include "platform/fpu.h"
#include "platform/thread_block.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <ctime>

namespace {

// Simulation generator: six words, written back as 16-bit values by every draw.
std::uint32_t g_w[6];
std::uint32_t g_lastSim;

// General generator: six 32-bit words and the latest seed.
std::uint32_t g_v[6];
std::uint32_t g_seed;

// 2π and 1/2π as 32-bit floats; the products are formed in extended precision.
constexpr float kTwoPi = 6.2831855f;
constexpr float kInvTwoPi = 0.15915494f;

// floor(sin(i · 2π / 1024) · 65536) for a quarter turn, both ends included.
constexpr std::int32_t kIntSine[257] = {
    0, 402, 804, 1206, 1608, 2010, 2412, 2814, 3215, 3617, 4018, 4420,
    4821, 5222, 5622, 6023, 6423, 6823, 7223, 7623, 8022, 8421, 8819, 9218,
    9616, 10013, 10410, 10807, 11204, 11600, 11995, 12390, 12785, 13179, 13573, 13966,
    14359, 14751, 15142, 15533, 15923, 16313, 16702, 17091, 17479, 17866, 18253, 18638,
    19024, 19408, 19792, 20175, 20557, 20938, 21319, 21699, 22078, 22456, 22833, 23210,
    23586, 23960, 24334, 24707, 25079, 25450, 25820, 26189, 26557, 26925, 27291, 27656,
    28020, 28383, 28745, 29105, 29465, 29824, 30181, 30538, 30893, 31247, 31600, 31952,
    32302, 32651, 32999, 33346, 33692, 34036, 34379, 34721, 35061, 35400, 35738, 36074,
    36409, 36743, 37075, 37406, 37736, 38064, 38390, 38716, 39039, 39362, 39682, 40002,
    40319, 40636, 40950, 41263, 41575, 41885, 42194, 42501, 42806, 43110, 43412, 43712,
    44011, 44308, 44603, 44897, 45189, 45480, 45768, 46055, 46340, 46624, 46906, 47186,
    47464, 47740, 48015, 48288, 48558, 48828, 49095, 49360, 49624, 49886, 50146, 50403,
    50660, 50914, 51166, 51416, 51665, 51911, 52155, 52398, 52639, 52877, 53114, 53348,
    53581, 53811, 54040, 54266, 54491, 54713, 54933, 55152, 55368, 55582, 55794, 56004,
    56212, 56417, 56621, 56822, 57022, 57219, 57414, 57606, 57797, 57986, 58172, 58356,
    58538, 58718, 58895, 59070, 59243, 59414, 59583, 59749, 59913, 60075, 60235, 60392,
    60547, 60700, 60850, 60998, 61144, 61288, 61429, 61568, 61705, 61839, 61971, 62100,
    62228, 62353, 62475, 62596, 62714, 62829, 62942, 63053, 63162, 63268, 63371, 63473,
    63571, 63668, 63762, 63854, 63943, 64030, 64115, 64197, 64276, 64353, 64428, 64501,
    64571, 64638, 64703, 64766, 64826, 64884, 64939, 64992, 65043, 65091, 65136, 65179,
    65220, 65258, 65294, 65327, 65358, 65386, 65412, 65436, 65457, 65475, 65491, 65505,
    65516, 65524, 65531, 65534, 65536
};

std::uint32_t bitsOf(float f) {
  std::uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

}  // namespace

// --- Generators -------------------------------------------------------------

void MATH_seedSimRandom(std::uint32_t seed) {
  g_w[0] = seed + 65;
  g_w[1] = seed + 114;
  g_w[2] = seed + 67;
  g_w[3] = seed + 97;
  g_w[4] = seed + 68;
  g_w[5] = seed + 101;
}

std::uint32_t MATH_simRandom() {
  // A chain of 16-bit additions; the words hold full 32-bit values right after
  // seeding, so the first carry may exceed 1.
  std::uint32_t t = g_w[5] + g_w[4];
  std::uint32_t c = t >> 16;
  std::uint32_t r = t & 0xFFFF;
  g_w[4] = r;
  for (int k = 3; k >= 0; --k) {
    t = r + (g_w[k] + c);
    c = t >> 16;
    r = t & 0xFFFF;
    g_w[k] = r;
  }
  // A counter through W5..W0 runs on after the sum has been formed.
  g_w[5] = (g_w[5] + 1) & 0xFFFF;
  if (g_w[5] == 0) {
    g_w[4] = (g_w[4] + 1) & 0xFFFF;
    if (g_w[4] == 0) {
      g_w[3] = (g_w[3] + 1) & 0xFFFF;
      if (g_w[3] == 0) {
        g_w[2] = (g_w[2] + 1) & 0xFFFF;
        if (g_w[2] == 0) {
          g_w[1] = (g_w[1] + 1) & 0xFFFF;
          if (g_w[1] == 0) {
            g_w[0] = (g_w[0] + 1) & 0xFFFF;
            r = (r + 1) & 0xFFFF;
          }
        }
      }
    }
  }
  g_lastSim = r;
  return r;
}

std::int32_t MATH_simRandomRange(std::int32_t a, std::int32_t b) {
  auto ua = static_cast<std::uint32_t>(a);
  std::uint32_t span = static_cast<std::uint32_t>(b) - ua + 1;
  std::uint32_t draw = MATH_simRandom();
  // The full 32-bit range wraps the span to 0: every draw is already inside it.
  std::uint32_t offset = span == 0 ? draw : draw % span;
  return static_cast<std::int32_t>(ua + offset);
}

std::uint32_t MATH_lastSimRandom() { return g_lastSim; }

void MATH_seedRandomWords(std::uint32_t v[6], std::uint32_t seed) {
  v[0] = seed + 0xF22D0E56u;
  v[1] = seed + 0x883126E9u;
  v[2] = seed + 0xC624DD2Fu;
  v[3] = seed + 0x0702C49Cu;
  v[4] = seed + 0x9E353F7Du;
  v[5] = seed + 0x6FDF3B64u;
}

std::uint32_t MATH_randomWords(std::uint32_t v[6]) {
  std::uint32_t a = v[4] + v[5];
  std::uint32_t c = (a < v[5] || a < v[4]) ? 1 : 0;
  v[4] = a;
  for (int k = 3; k >= 1; --k) {
    std::uint32_t old = v[k];
    a = a + (c + old);
    // Compared with the old word only: a = 0xFFFFFFFF with c = 1 loses the carry.
    c = a < old ? 1 : 0;
    v[k] = a;
  }
  v[0] = v[0] + (a + c);
  if (++v[5] == 0)
    if (++v[4] == 0)
      if (++v[3] == 0)
        if (++v[2] == 0)
          if (++v[1] == 0) ++v[0];
  return v[0];
}

void MATH_seedRandom(std::uint32_t seed) {
  MATH_seedRandomWords(g_v, seed);
  g_seed = seed;
}

std::uint32_t MATH_random() { return MATH_randomWords(g_v); }

std::uint32_t MATH_randomSeed() { return g_seed; }

SimRandomState MATH_getSimRandomState() {
  SimRandomState s;
  std::memcpy(s.w, g_w, sizeof s.w);
  s.last = g_lastSim;
  return s;
}

void MATH_setSimRandomState(const SimRandomState& state) {
  std::memcpy(g_w, state.w, sizeof g_w);
  g_lastSim = state.last;
}

RandomState MATH_getRandomState() {
  RandomState s;
  std::memcpy(s.v, g_v, sizeof s.v);
  s.seed = g_seed;
  return s;
}

void MATH_setRandomState(const RandomState& state) {
  std::memcpy(g_v, state.v, sizeof g_v);
  g_seed = state.seed;
}

// --- Angles and trigonometry ---------------------------------------------------

// The long-double functions are slow; most calls take a double path that is
// proven to give the same float. The x87 control word decides what the long
// double path computes: with rounding to nearest and extended or double
// precision, h · 2π is exact (a product of two floats) and the library's sinl
// and cosl round it correctly, so a double result that lies well clear of the
// midpoint between two floats rounds to the same float (a double is good to a
// few units in its 53rd bit; the margin is 2^-40 of the value). Single
// precision (which the game flow sets for its steps) rounds inside sinl and
// cosl, so those keep the long double path there. atan2l is the processor's
// own arctangent, which the precision does not touch, so only the final
// product's rounding matters, which the margin covers in every precision.
namespace {

#if defined(__x86_64__) || defined(__i386__)
std::uint16_t floatControlWord() {
  std::uint16_t word = 0;
  asm volatile("fnstcw %0" : "=m"(word));
  return word;
}
#else
std::uint16_t floatControlWord() { return 0; }  // no x87: every call takes the long double path
#endif

constexpr std::uint16_t kRoundingBits = 0x0C00, kPrecisionBits = 0x0300;
constexpr std::uint16_t kExtendedPrecision = 0x0300, kDoublePrecision = 0x0200;

bool isX87() {
#if defined(__x86_64__) || defined(__i386__)
  return true;
#else
  return false;
#endif
}

// The argument h · 2π of a sine or cosine, when the double path gives the long
// double path's result.
bool exactArgument(float h, double* x) {
  const std::uint16_t word = floatControlWord();
  const std::uint16_t precision = word & kPrecisionBits;
  if (!isX87() || (word & kRoundingBits) != 0 || (precision != kExtendedPrecision && precision != kDoublePrecision))
    return false;
  if (!(std::fabs(h) >= 0x1p-100f && std::fabs(h) <= 0x1p20f)) return false;
  *x = static_cast<double>(h) * static_cast<double>(kTwoPi);
  return true;
}

// d as a float, when d lies so far from the midpoint between two floats that
// the value it approximates rounds to the same float.
bool clearOfMidpoint(double d, float* out) {
  const double magnitude = std::fabs(d);
  if (!(magnitude >= 0x1p-100 && magnitude <= 0x1p100)) return false;
  const float f = static_cast<float>(d);
  const double nearest = f;
  // The float next to f on d's side (f is normal and not the largest).
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(f);
  const float neighbour = std::bit_cast<float>((d > nearest) == (f > 0.0f) ? bits + 1 : bits - 1);
  const double midpoint = (nearest + static_cast<double>(neighbour)) * 0.5;
  if (std::fabs(d - midpoint) <= magnitude * 0x1p-40) return false;
  *out = f;
  return true;
}

// The sines and cosines last computed, by angle and control word (the result
// is a function of the two; the SSE controls the double path uses stay as
// the process starts): players' headings repeat from tick to tick and within
// one. Plain data, zero at the start: the key's word has bit 6 set (reserved
// in the x87 word, without effect on results), so an entry of zeros never
// matches.
struct TurnEntry {
  std::uint32_t angle;
  std::uint16_t word;
  float value;
};

// Each thread's caches: 1,024 entries on the heap, zeros at the start.
template <class Entry, int Tag>
Entry* threadCache() {
  return threadBlock<std::array<Entry, 1024>, Tag>()->data();
}

// The function of h turns: the double path where it gives the long double's
// float, else the long double.
template <double (*Double)(double), long double (*Long)(long double)>
float turnFunction(float h, TurnEntry* cache) {
  const std::uint32_t angle = std::bit_cast<std::uint32_t>(h);
  const std::uint16_t word = floatControlWord() | 0x0040;
  TurnEntry& e = cache[(angle ^ (angle >> 10) ^ (angle >> 20)) & 1023];
  if (e.angle == angle && e.word == word) return e.value;
  double x = 0.0;
  float value = 0.0f;
  if (!exactArgument(h, &x) || !clearOfMidpoint(Double(x), &value))
    value = static_cast<float>(Long(static_cast<long double>(h) * kTwoPi));
  e = TurnEntry{angle, word, value};
  return value;
}

long double sineOf(long double x) { return sinl(x); }
long double cosineOf(long double x) { return cosl(x); }
double sineOfDouble(double x) { return std::sin(x); }
double cosineOfDouble(double x) { return std::cos(x); }

}  // namespace

std::uint16_t MATH_x87ControlWord() { return floatControlWord(); }

float MATH_sinRev(float h) { return turnFunction<sineOfDouble, sineOf>(h, threadCache<TurnEntry, 0>()); }

float MATH_cosRev(float h) { return turnFunction<cosineOfDouble, cosineOf>(h, threadCache<TurnEntry, 1>()); }

float MATH_tanRev(float h) { return static_cast<float>(tanl(static_cast<long double>(h) * kTwoPi)); }

namespace {

// Both functions of one angle, kept together: a heading turned into a step
// asks for both.
struct SinCosEntry {
  std::uint32_t angle;
  std::uint16_t word;
  float sine, cosine;
};

}  // namespace

// The same values as MATH_sinRev and MATH_cosRev: the double path takes both
// from one call (the library's sincos gives its sin's and cos's doubles), and
// each keeps its double result only when it is clear of a midpoint.
void MATH_sinCosRev(float h, float* sine, float* cosine) {
  const std::uint32_t angle = std::bit_cast<std::uint32_t>(h);
  const std::uint16_t word = floatControlWord() | 0x0040;
  SinCosEntry& e = threadCache<SinCosEntry, 3>()[(angle ^ (angle >> 10) ^ (angle >> 20)) & 1023];
  if (e.angle != angle || e.word != word) {
    double x = 0.0;
    float s = 0.0f, c = 0.0f;
    bool sineKept = false, cosineKept = false;
    if (exactArgument(h, &x)) {
      double ds = 0.0, dc = 0.0;
      ::sincos(x, &ds, &dc);
      sineKept = clearOfMidpoint(ds, &s);
      cosineKept = clearOfMidpoint(dc, &c);
    }
    const long double radians = static_cast<long double>(h) * kTwoPi;
    if (!sineKept && !cosineKept) {
      // Both on the long double path (always so in single precision): the
      // library's sincosl reduces the argument once and gives the same two
      // values as sinl and cosl, for every float in every precision (checked
      // over all four thousand million bit patterns on this library).
      long double ls = 0.0L, lc = 0.0L;
      ::sincosl(radians, &ls, &lc);
      s = static_cast<float>(ls);
      c = static_cast<float>(lc);
    } else if (!sineKept) {
      s = static_cast<float>(sineOf(radians));
    } else if (!cosineKept) {
      c = static_cast<float>(cosineOf(radians));
    }
    e = SinCosEntry{angle, word, s, c};
  }
  *sine = e.sine;
  *cosine = e.cosine;
}

namespace {

// atan(k / 16), k = 0 ... 16, rounded to double.
constexpr double kAtanSixteenths[17] = {
    0x0p+0,                0x1.ff55bb72cfdeap-5, 0x1.fd5ba9aac2f6ep-4, 0x1.7b97b4bce5b02p-3, 0x1.f5b75f92c80ddp-3,
    0x1.362773707ebccp-2,  0x1.6f61941e4def1p-2, 0x1.a64eec3cc23fdp-2, 0x1.dac670561bb4fp-2, 0x1.0657e94db30dp-1,
    0x1.1e00babdefeb4p-1,  0x1.345f01cce37bbp-1, 0x1.4978fa3269ee1p-1, 0x1.5d58987169b18p-1, 0x1.700a7c5784634p-1,
    0x1.819d0b7158a4dp-1,  0x1.921fb54442d18p-1};
constexpr double kPi = 0x1.921fb54442d18p+1, kHalfPi = 0x1.921fb54442d18p+0;

// atan2 of two finite floats in double, within 2^-49 of its value: the ratio
// t = min / max of the magnitudes (one rounding), t = c + ... about the
// nearest c = k / 16 (t - c is exact there), atan t = atan c + atan u with
// u = (t - c) / (1 + t c), |u| <= 1/32, whose series to u^11 leaves less than
// 2^-60 of u; the few roundings on the way stay below 2^-50 of the result
// (which is at least pi/4 of t). The clear-of-midpoint test needs 2^-40.
// Zeros go to the library (signed zeros and the axes).
double atan2Double(double y, double x) {
  const double ay = std::fabs(y), ax = std::fabs(x);
  if (ay == 0.0 || ax == 0.0) return std::atan2(y, x);
  const bool steep = ay > ax;
  const double t = steep ? ax / ay : ay / ax;
  const int k = static_cast<int>(t * 16.0 + 0.5);
  const double c = static_cast<double>(k) * 0.0625;
  const double u = (t - c) / (1.0 + t * c);
  const double u2 = u * u;
  const double series =
      u + u * u2 * (-1.0 / 3.0 + u2 * (1.0 / 5.0 + u2 * (-1.0 / 7.0 + u2 * (1.0 / 9.0 + u2 * (-1.0 / 11.0)))));
  double r = kAtanSixteenths[k] + series;
  if (steep) r = kHalfPi - r;
  if (x < 0.0) r = kPi - r;
  return y < 0.0 ? -r : r;
}

float computeAtan2Rev(float y, float x, std::uint16_t word) {
  if (isX87() && (word & kRoundingBits) == 0 && (word & kPrecisionBits) != 0x0100 && std::isfinite(y) &&
      std::isfinite(x)) {
    const double d = atan2Double(static_cast<double>(y), static_cast<double>(x)) * static_cast<double>(kInvTwoPi);
    // An exact zero (y is a zero and x is not negative) is the long double's
    // zero of the same sign: a ratio of floats never underflows a double.
    if (d == 0.0) return static_cast<float>(d);
    float f = 0.0f;
    if (clearOfMidpoint(d, &f)) return f;
  }
  return static_cast<float>(atan2l(static_cast<long double>(y), static_cast<long double>(x)) * kInvTwoPi);
}

// The arctangents last computed, by both arguments and the x87 control word
// (the result is a function of the three; the SSE controls the double path
// uses stay as the process starts). Plain data, zero at the start: the key's
// word has bit 6 set (reserved in the x87 word, without effect on results),
// so an entry of zeros never matches.
struct Atan2Entry {
  std::uint32_t y, x;
  std::uint16_t word;
  float value;
};

// Out of line, so that a kept result is returned without the registers and
// stack the computation needs.
[[gnu::noinline]] float atan2RevInto(Atan2Entry* e, float y, float x, std::uint16_t word) {
  const float value = computeAtan2Rev(y, x, word);
  *e = Atan2Entry{std::bit_cast<std::uint32_t>(y), std::bit_cast<std::uint32_t>(x), word, value};
  return value;
}

}  // namespace

float MATH_atan2Rev(float y, float x) {
  const std::uint32_t yb = std::bit_cast<std::uint32_t>(y), xb = std::bit_cast<std::uint32_t>(x);
  const std::uint16_t word = floatControlWord() | 0x0040;
  Atan2Entry& e = threadCache<Atan2Entry, 2>()[((yb * 2654435761u) ^ (xb * 40503u)) >> 22];
  if (e.y == yb && e.x == xb && e.word == word) return e.value;
  return atan2RevInto(&e, y, x, word);
}

float MATH_angleBetween(const Vec3* a, const Vec3* b) {
  long double la = sqrtl(static_cast<long double>(a->x) * a->x + static_cast<long double>(a->y) * a->y +
                         static_cast<long double>(a->z) * a->z);
  long double lb = sqrtl(static_cast<long double>(b->x) * b->x + static_cast<long double>(b->y) * b->y +
                         static_cast<long double>(b->z) * b->z);
  // A zero vector has no direction; an angle of 0 keeps NaN out of the match.
  if (la == 0 || lb == 0) return 0.0f;
  long double dot = (static_cast<long double>(a->x) * b->x + static_cast<long double>(a->y) * b->y +
                     static_cast<long double>(a->z) * b->z) /
                    (la * lb);
  // Rounding can push the cosine of (anti)parallel vectors just past ±1.
  if (dot > 1) dot = 1;
  if (dot < -1) dot = -1;
  return static_cast<float>(acosl(dot) * kInvTwoPi);
}

float MATH_sqrt(float x) { return std::sqrt(x); }

std::int32_t MATH_intSin(std::int32_t a) {
  std::uint32_t u = static_cast<std::uint32_t>(a);
  std::uint32_t index = u & 255;
  switch ((u >> 8) & 3) {
    case 0: return kIntSine[index];
    case 1: return kIntSine[256 - index];
    case 2: return -kIntSine[index];
    default: return -kIntSine[256 - index];
  }
}

std::int32_t MATH_intCos(std::int32_t a) {
  return MATH_intSin(static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + 256));
}

// --- Scalar functions -----------------------------------------------------------

std::int32_t MATH_fixedDiv(std::int32_t a, std::int32_t b) {
  // Shifts wrap in 32 bits as the processor's do.
  std::int32_t whole = a / b;
  std::int32_t rest = a % b;
  auto shiftedRest = static_cast<std::int32_t>(static_cast<std::uint32_t>(rest) << 16);
  std::uint32_t sum = (static_cast<std::uint32_t>(whole) << 16) + static_cast<std::uint32_t>(shiftedRest / b);
  return static_cast<std::int32_t>(sum);
}

std::int32_t MATH_fixedDiv64(std::int32_t a, std::int32_t b) {
  std::int64_t dividend = static_cast<std::int64_t>(a) * 65536;
  return static_cast<std::int32_t>(static_cast<std::uint64_t>(dividend / b));
}

std::int32_t MATH_floatToInt(float x) {
  constexpr float kMagic = 8388608.0f;
  float sum = x + kMagic;  // rounded to a 32-bit float, ties to even
  return static_cast<std::int32_t>(bitsOf(sum) - bitsOf(kMagic));
}

float MATH_lerpRange(float a, float b, float c, float d, float e) { return c + (d - c) / (b - a) * (e - a); }

// --- Planar functions -------------------------------------------------------------

void MATH_vec2DiffLength(const Vec3* p, const Vec3* q, float out[3]) {
  float dx = q->x - p->x;
  float dz = q->z - p->z;
  out[0] = std::sqrt(dx * dx + dz * dz);
  out[1] = dx;
  out[2] = dz;
}

void MATH_vec2DiffOctDist(const Vec3* p, const Vec3* q, float out[3]) {
  float dx = q->x - p->x;
  float dz = q->z - p->z;
  float ax = std::fabs(dx);
  float az = std::fabs(dz);
  out[0] = ax > az ? ax + az * 0.5f : az + ax * 0.5f;
  out[1] = dx;
  out[2] = dz;
}

void MATH_vec2DiffOctDistAngle(const Vec3* p, const Vec3* q, float out[4]) {
  MATH_vec2DiffOctDist(p, q, out);
  out[3] = MATH_atan2Rev(out[1], out[2]);
}

void MATH_vec2DiffDistHeading(const Vec3* p, const Vec3* q, float* distance, float* heading) {
  float dx = q->x - p->x;
  float dz = q->z - p->z;
  *heading = MATH_atan2Rev(dx, dz);
  *distance = std::sqrt(dx * dx + dz * dz);
}

void MATH_pointAlongHeading(const Vec3* p, float d, float h, Vec3* out) {
  float s, c;
  MATH_sinCosRev(h, &s, &c);
  Vec3 r = {p->x + d * s, p->y, p->z + d * c};
  *out = r;
}

void MATH_headingVector(float d, float h, float out[4]) {
  float s, c;
  MATH_sinCosRev(h, &s, &c);
  out[0] = d;
  out[1] = d * s;
  out[2] = d * c;
  out[3] = 1024.0f;
}

// --- Stamps -------------------------------------------------------------------------

namespace System {

std::uint32_t packStampTime(int second, int minute, int hour, int day, int month, int yearsSince1900) {
  auto u = [](int v) { return static_cast<std::uint32_t>(v); };
  std::uint32_t x = (u(second) << 6) | u(minute);
  x = (x << 5) | u(hour);
  x = (x << 5) | u(day);
  x = (x << 4) | u(month);
  return (x << 6) | u(yearsSince1900);
}

std::uint64_t makeUniqueStamp() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::uint32_t low =
      packStampTime(local.tm_sec, local.tm_min, local.tm_hour, local.tm_mday, local.tm_mon, local.tm_year);
  std::uint32_t high = MATH_random();
  return (static_cast<std::uint64_t>(high) << 32) | low;
}

bool sameStamp(std::uint32_t aLow, std::uint32_t aHigh, std::uint32_t bLow, std::uint32_t bHigh) {
  return aLow == bLow && aHigh == bHigh;
}

}  // namespace System
