/*
 * Turns tuning-curve texts into fixed-size little-endian records and back. CURVE_parseText reads
 * the keys in whatever order they stand, scales the data pairs and, for a spline, sorts the points
 * and computes their coefficients; CURVE_encode then lays the result out as bytes for the
 * configuration store. The way back goes through CURVE_decode and CURVE_writeText. The parser and
 * the decoder build a local Curve and assign it to the caller's only after the last check, so a
 * failure leaves the caller's copy as it was.
 */
#include "platform/curve.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/config.h"
#include "platform/wstr.h"

namespace {

void putU32(unsigned char* p, std::uint32_t v) { BYTES_writeLE(p, v, 4); }

std::uint32_t getU32(const unsigned char* p) { return BYTES_readLE(p, 4); }

void putF32(unsigned char* p, float f) {
  std::uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  putU32(p, u);
}

float getF32(const unsigned char* p) {
  std::uint32_t u = getU32(p);
  float f;
  std::memcpy(&f, &u, sizeof f);
  return f;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Reads one "%f" field: leading white space, then a float. Advances *p past it.
bool readFloat(const char** p, float* out) {
  const char* s = *p;
  while (isSpace(*s)) ++s;
  char* end = nullptr;
  // strtof consumes nothing at a closing bracket or at the end of the text, which is how a list
  // with too few numbers is noticed.
  float v = std::strtof(s, &end);
  if (end == s) return false;
  *out = v;
  *p = end;
  return true;
}

// Reads one "%d" field.
bool readInt(const char* s, std::int32_t* out) {
  while (isSpace(*s)) ++s;
  char* end = nullptr;
  // strtol sets errno on overflow but never clears it, so an old ERANGE would reject a good
  // number.
  errno = 0;
  long v = std::strtol(s, &end, 10);
  if (end == s) return false;
  // Where long has 64 bits, a value such as 3000000000 raises no ERANGE, hence the explicit 32-bit
  // limits.
  if (errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return false;
  *out = static_cast<std::int32_t>(v);
  return true;
}

// Natural cubic spline through the points (in x order): c_0 = c_{n-1} = 0, the
// inner c_i from the tridiagonal system, then b_i and d_i per segment. A
// segment of zero width gets zero slope terms, and a zero pivot is taken as 1.
void splineCoefficients(CurvePoint* pt, int n) {
  for (int i = 0; i < n; ++i) pt[i].b = pt[i].c = pt[i].d = 0.0f;
  if (n < 2) return;
  float h[CURVE_MAX_POINTS];
  float slope[CURVE_MAX_POINTS];
  for (int i = 0; i + 1 < n; ++i) {
    h[i] = pt[i + 1].x - pt[i].x;
    slope[i] = h[i] != 0.0f ? (pt[i + 1].y - pt[i].y) / h[i] : 0.0f;
  }
  // The zeros in mu[0] and z[0] carry the end condition c_0 = 0 into the forward sweep.
  float mu[CURVE_MAX_POINTS] = {};
  float z[CURVE_MAX_POINTS] = {};
  for (int i = 1; i + 1 < n; ++i) {
    float alpha = 3.0f * (slope[i] - slope[i - 1]);
    float l = 2.0f * (h[i - 1] + h[i]) - h[i - 1] * mu[i - 1];
    if (l == 0.0f) l = 1.0f;
    mu[i] = h[i] / l;
    z[i] = (alpha - h[i - 1] * z[i - 1]) / l;
  }
  pt[n - 1].c = 0.0f;
  // Runs backwards because c_j, b_j and d_j all need c_{j+1}. The last point starts no segment, so
  // its b and d stay 0.
  for (int j = n - 2; j >= 0; --j) {
    pt[j].c = j == 0 ? 0.0f : z[j] - mu[j] * pt[j + 1].c;
    if (h[j] != 0.0f) {
      pt[j].b = slope[j] - h[j] * (2.0f * pt[j].c + pt[j + 1].c) / 3.0f;
      pt[j].d = (pt[j + 1].c - pt[j].c) / (3.0f * h[j]);
    } else {
      pt[j].b = 0.0f;
      pt[j].d = 0.0f;
    }
  }
}

// Appends formatted text to a bounded buffer; remembers when it ran out.
struct TextOut {
  char* out;
  std::size_t capacity;
  std::size_t length;
  bool fits;

  void add(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    // After one piece fails, later ones are skipped too; otherwise a shorter piece could still fit
    // and leave a gap in the text.
    if (!fits) return;
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(out + length, capacity - length, format, args);
    va_end(args);
    // vsnprintf returns the length without the NUL: with 10 bytes left, 9 characters fit and 10 do
    // not.
    if (n < 0 || static_cast<std::size_t>(n) >= capacity - length) {
      fits = false;
      return;
    }
    length += static_cast<std::size_t>(n);
  }
};

}  // namespace

bool CURVE_isText(const char* text) {
  return text && std::strstr(text, "interpolation=") && std::strstr(text, "numpoints=") &&
         std::strstr(text, "scalars=[") && std::strstr(text, "data=[");
}

bool CURVE_isRecord(const void* bytes, std::size_t size) {
  // The size is compared before the type word is read, so a blob shorter than four bytes is not
  // read past its end.
  return bytes && size == CURVE_RECORD_SIZE && getU32(static_cast<const unsigned char*>(bytes)) == CURVE_TYPE;
}

bool CURVE_parseText(const char* text, Curve* out) {
  if (!CURVE_isText(text)) return false;
  Curve curve{};

  if (!readInt(std::strstr(text, "numpoints=") + 10, &curve.numPoints)) return false;
  if (curve.numPoints < 0 || curve.numPoints > CURVE_MAX_POINTS) return false;

  const char* p = std::strstr(text, "scalars=") + 8;
  // CURVE_isText found "scalars=[" somewhere, but the first "scalars=" may be an earlier one
  // without the bracket.
  if (*p++ != '[') return false;
  for (float& s : curve.scalars)
    if (!readFloat(&p, &s)) return false;

  // The interpolation word runs to the next blank.
  const char* w = std::strstr(text, "interpolation=") + 14;
  std::size_t len = 0;
  while (w[len] && !isSpace(w[len])) ++len;
  if (len == 6 && std::memcmp(w, "Linear", 6) == 0)
    curve.interpolation = CURVE_LINEAR;
  else if (len == 7 && std::memcmp(w, "CSpline", 7) == 0)
    curve.interpolation = CURVE_CSPLINE;
  else
    return false;

  const float x0 = curve.scalars[0], x1 = curve.scalars[1], y0 = curve.scalars[2], y1 = curve.scalars[3];
  p = std::strstr(text, "data=[") + 6;
  // Pairs beyond the count are ignored. With scalars [0 10 0 100], the raw pair 0.5 0.8 becomes x
  // = 5, y = 80.
  for (int i = 0; i < curve.numPoints; ++i) {
    float rx, ry;
    if (!readFloat(&p, &rx) || !readFloat(&p, &ry)) return false;
    curve.points[i].x = x0 + (x1 - x0) * rx;
    curve.points[i].y = y0 + (y1 - y0) * ry;
  }

  // Sorting comes after scaling because x1 < x0 reverses the order of the points. A linear curve
  // keeps its written order and zero b, c and d.
  if (curve.interpolation == CURVE_CSPLINE) {
    // Insertion sort by x keeps points of equal x in their written order.
    for (int i = 1; i < curve.numPoints; ++i) {
      CurvePoint v = curve.points[i];
      int j = i;
      for (; j > 0 && v.x < curve.points[j - 1].x; --j) curve.points[j] = curve.points[j - 1];
      curve.points[j] = v;
    }
    splineCoefficients(curve.points, curve.numPoints);
  }
  *out = curve;
  return true;
}

void CURVE_encode(const Curve* curve, unsigned char out[CURVE_RECORD_SIZE]) {
  // The points end at 12 + 15 x 20 = 312 and the scalars take 328 to 343, so the bytes between and
  // after them get their value only here.
  std::memset(out, 0, CURVE_RECORD_SIZE);
  putU32(out, CURVE_TYPE);
  putU32(out + 4, static_cast<std::uint32_t>(curve->numPoints));
  putU32(out + 8, static_cast<std::uint32_t>(curve->interpolation));
  // Only the loop is clamped; the count itself was stored unchanged, and CURVE_decode refuses it
  // when it is out of range.
  int n = curve->numPoints < 0 ? 0 : (curve->numPoints > CURVE_MAX_POINTS ? CURVE_MAX_POINTS : curve->numPoints);
  for (int i = 0; i < n; ++i) {
    unsigned char* q = out + CURVE_POINTS_OFFSET + static_cast<std::size_t>(i) * CURVE_POINT_SIZE;
    const CurvePoint& pt = curve->points[i];
    putF32(q, pt.x);
    putF32(q + 4, pt.y);
    putF32(q + 8, pt.b);
    putF32(q + 12, pt.c);
    putF32(q + 16, pt.d);
  }
  for (int i = 0; i < 4; ++i) putF32(out + CURVE_SCALARS_OFFSET + 4 * i, curve->scalars[i]);
}

bool CURVE_decode(const void* bytes, std::size_t size, Curve* out) {
  if (!CURVE_isRecord(bytes, size)) return false;
  auto b = static_cast<const unsigned char*>(bytes);
  Curve curve{};
  curve.numPoints = static_cast<std::int32_t>(getU32(b + 4));
  curve.interpolation = static_cast<std::int32_t>(getU32(b + 8));
  if (curve.numPoints < 0 || curve.numPoints > CURVE_MAX_POINTS) return false;
  if (curve.interpolation != CURVE_LINEAR && curve.interpolation != CURVE_CSPLINE) return false;
  for (int i = 0; i < curve.numPoints; ++i) {
    const unsigned char* q = b + CURVE_POINTS_OFFSET + static_cast<std::size_t>(i) * CURVE_POINT_SIZE;
    curve.points[i] = {getF32(q), getF32(q + 4), getF32(q + 8), getF32(q + 12), getF32(q + 16)};
  }
  for (int i = 0; i < 4; ++i) curve.scalars[i] = getF32(b + CURVE_SCALARS_OFFSET + 4 * i);
  *out = curve;
  return true;
}

bool CURVE_writeText(const Curve* curve, char* out, std::size_t capacity) {
  if (!out || capacity == 0) return false;
  out[0] = 0;
  if (curve->numPoints < 0 || curve->numPoints > CURVE_MAX_POINTS) return false;
  if (curve->interpolation != CURVE_LINEAR && curve->interpolation != CURVE_CSPLINE) return false;
  TextOut t{out, capacity, 0, true};
  t.add("interpolation=%s", curve->interpolation == CURVE_LINEAR ? "Linear " : "CSpline ");
  t.add("numpoints=%d ", curve->numPoints);
  t.add("scalars=[");
  for (float s : curve->scalars) t.add("%f ", static_cast<double>(s));
  t.add("] data=[");
  // These are the scaled values next to the unchanged scalars: the raw pair 0.5 0.8 under [0 10 0
  // 100] is written as 5.000000 80.000000.
  for (int i = 0; i < curve->numPoints; ++i)
    t.add("%f %f ", static_cast<double>(curve->points[i].x), static_cast<double>(curve->points[i].y));
  t.add("]");
  if (!t.fits) out[0] = 0;
  return t.fits;
}

int CURVE_fromText(const char* key, const char* text) {
  Curve curve;
  if (!key || !CURVE_parseText(text, &curve)) return 0;
  unsigned char record[CURVE_RECORD_SIZE];
  CURVE_encode(&curve, record);
  return CONFIG_setBlob(key, record, CURVE_RECORD_SIZE) ? 1 : 0;
}

bool CURVE_toText(const char* key, char* out, std::size_t capacity) {
  // Cleared first, so that a missing or malformed blob leaves an empty text as well.
  if (out && capacity > 0) out[0] = 0;
  const void* blob = CONFIG_getBlob(key);
  Curve curve;
  if (!blob || !CURVE_decode(blob, CONFIG_blobSize(blob), &curve)) return false;
  return CURVE_writeText(&curve, out, capacity);
}
