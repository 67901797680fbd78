// Tuning curves.
//
// A curve is written in the configuration as one text, for example
//   interpolation=CSpline numpoints=3 scalars=[0 10 0 100] data=[0 0 0.5 0.8 1 1]
// The raw data pairs are scaled by the scalars [x0 x1 y0 y1] (x = x0 + (x1 - x0)
// raw x, likewise y) and stored, with spline coefficients for a cubic curve, as
// a 348-byte little-endian record that the configuration store keeps as a blob:
//
//   0    type word 0x1D1D
//   4    number of points (0 to 15)
//   8    interpolation: 1 linear, 2 cubic spline
//   12   per point five floats {x, y, b, c, d}, 20 bytes each
//   328  the scalars {x0, x1, y0, y1}
//
// On the segment from point i the spline is
//   y(x) = y_i + b_i t + c_i t^2 + d_i t^3,  t = x - x_i.
// A sixteenth point would run into the scalars, so texts with more than 15
// points are refused.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr std::uint32_t CURVE_TYPE = 0x1D1D;
constexpr std::size_t CURVE_RECORD_SIZE = 348;
constexpr int CURVE_MAX_POINTS = 15;
constexpr int CURVE_LINEAR = 1;
constexpr int CURVE_CSPLINE = 2;

constexpr std::size_t CURVE_POINTS_OFFSET = 12;
constexpr std::size_t CURVE_POINT_SIZE = 20;
constexpr std::size_t CURVE_SCALARS_OFFSET = 328;

struct CurvePoint {
  float x, y, b, c, d;
};

// A curve record in decoded form.
struct Curve {
  std::int32_t numPoints;
  std::int32_t interpolation;
  CurvePoint points[CURVE_MAX_POINTS];
  float scalars[4];  // x0, x1, y0, y1
};

// True when the text holds all of "interpolation=", "numpoints=", "scalars=[" and "data=[".
bool CURVE_isText(const char* text);
// True when the blob is a curve record: its first word is 0x1D1D and it is 348 bytes.
bool CURVE_isRecord(const void* bytes, std::size_t size);

// Reads a curve text: the point count, the scalars, the interpolation word
// ("Linear" or "CSpline") and that many data pairs, scaled; a spline gets its
// points ordered by x and natural cubic spline coefficients. False (and *out
// untouched) for a text that lacks a key, names another interpolation, has a
// count outside 0..15, fewer than four scalars or fewer pairs than the count.
bool CURVE_parseText(const char* text, Curve* out);

// The record's bytes, field by field in little-endian order; unused bytes are 0.
void CURVE_encode(const Curve* curve, unsigned char out[CURVE_RECORD_SIZE]);
// Reads a record back; false when it is not a curve record or its count or
// interpolation is out of range.
bool CURVE_decode(const void* bytes, std::size_t size, Curve* out);

// The curve as text: "interpolation=Linear " or "interpolation=CSpline ",
// "numpoints=<n> ", "scalars=[" with each scalar "%f ", "] ", "data=[" with each
// stored (scaled) x and y "%f ", and "]". At most capacity bytes are written,
// always terminated when capacity > 0; false when the text did not fit.
bool CURVE_writeText(const Curve* curve, char* out, std::size_t capacity);

// The converter of curve values: parses the text and stores the record as the
// key's blob. 1 when stored, 0 when the text is rejected or the store is full.
int CURVE_fromText(const char* key, const char* text);
// The key's curve blob as text; false (and an empty text) when the key holds no
// curve record or the text did not fit.
bool CURVE_toText(const char* key, char* out, std::size_t capacity);
