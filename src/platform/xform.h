// The vertex-array transform: a software vertex pipeline for arrays of
// 3-float points. Optional selection through an index list, rotation by a 3×3
// matrix (row vectors: p · M), translation, perspective projection to screen
// coordinates with reciprocal w, saving the positions before projection, clip
// codes against the screen rectangle and depth range, and replication of
// vertices into a second array; and the integer arctangent of 1024 steps per
// turn.
//
// A transform state of module scope: each setter stores one entry and returns
// the entry it replaces. Storing a null pointer or a zero stride (or an entry
// where there was none) makes the next transform choose its kernel again;
// storing a matrix or offset raises its changed flag, on which the kernel
// copies it before use (so a matrix changed in place after it was set is only
// seen once it is set again). One caller at a time (the main thread).
#pragma once

#include <cstdint>

#include "platform/mathutil.h"
#include "platform/vecmath.h"

constexpr std::uint32_t XFORM_INDEXED = 0x1;     // vertices named by the index list, in its order
constexpr std::uint32_t XFORM_ROTATE = 0x2;      // by the matrix
constexpr std::uint32_t XFORM_TRANSLATE = 0x4;   // by the offset
constexpr std::uint32_t XFORM_PROJECT = 0x8;
constexpr std::uint32_t XFORM_SAVE = 0x10;       // the position before projection, into the source copy
constexpr std::uint32_t XFORM_INDEXED_POST = 0x8000;  // clip codes of the vertices of the index list
constexpr std::uint32_t XFORM_CLIP_CODES = 0x10000;
constexpr std::uint32_t XFORM_COPY = 0x20000;    // replicate vertices (never with XFORM_INDEXED)
constexpr std::uint32_t XFORM_PLAIN_KERNELS = 0x10000000;  // kept for callers; every kernel is the same portable code

constexpr std::int32_t XFORM_DEFAULT_IN_STRIDE = 12;
constexpr std::int32_t XFORM_DEFAULT_OUT_STRIDE = 32;

const Mat3* XFORM_setMatrix(const Mat3* m);
const Vec3* XFORM_setOffset(const Vec3* offset);
std::uint8_t* XFORM_setClipCodes(std::uint8_t* codes);
std::int32_t XFORM_setInStride(std::int32_t bytes);
std::int32_t XFORM_setOutStride(std::int32_t bytes);
// Per-vertex count of replicas; the array receiving them; their clip codes.
const std::uint32_t* XFORM_setCopyCounts(const std::uint32_t* counts);
void* XFORM_setCopyTarget(void* target);
std::uint8_t* XFORM_setCopyClipCodes(std::uint8_t* codes);
const std::uint32_t* XFORM_setIndices(const std::uint32_t* indices);
// 3 floats per vertex: the positions before projection.
float* XFORM_setSourceCopy(float* positions);

// Runs the kernel for the flags' low five bits and the post-pass (clip codes,
// replication) over count vertices, and returns the flags used: bits whose
// entries are missing are dropped first (rotate without a matrix, translate
// without an offset, clip codes without their array, replication without
// counts and target, with clip codes but without replica codes, or with
// XFORM_INDEXED; XFORM_INDEXED and XFORM_INDEXED_POST without an index list).
// 0 without work when count < 1 or an array is null.
//
// Each vertex is read at the input stride (index i's point when indexed),
// rotated, translated and then either written as 3 floats or, projected,
// written as {x, y, z, reciprocal w} (screen x and y, depth 0..1 between near
// and far) at the output stride (to slot i when indexed). A point at z = 0
// projects with w = 100,000 when it was neither rotated nor translated, else
// with w = 10,000. Clip codes of unprojected output read only x, y and z.
std::uint32_t XFORM_transformArray(std::uint32_t flags, int count, const void* points, void* out);

// The projection and the clip rectangle (angles are half angles in turns).
void XFORM_setProjection(int x0, int y0, int width, int height, float nearZ, float farZ, float horizontalHalfAngle,
                         float verticalHalfAngle);
// The vertical half angle from the aspect of the rectangle.
void XFORM_setProjectionAspect(int x0, int y0, int width, int height, float nearZ, float farZ,
                               float horizontalHalfAngle);
// Projects one point; any output may be null; with code given, also its clip code.
void XFORM_projectPoint(const Vec3* point, float* x, float* y, float* z, float* w, std::uint8_t* code);
// The view-space direction at depth 1 of a screen pixel.
void XFORM_unproject(float x, float y, Vec3* out);

// Clip codes: 0x10 left, 0x20 right, 0x04 above, 0x08 below the rectangle;
// 0x01 nearer than near, 0x02 at or beyond far. A vertex behind the eye
// (w < 0) has its x and y bits XORed with 0x3D. Each stores the code in *code
// when given and returns it.
std::uint8_t XFORM_clipCode(const float vertex[4], std::uint8_t* code);
// Without reciprocal w: z < 0 gives 0x01 alone.
std::uint8_t XFORM_clipCodeZ(const float vertex[3], std::uint8_t* code);
std::uint8_t XFORM_clipCode2D(const float point[2], std::uint8_t* code);
// AND and OR of every clip code of the last transform that made codes.
void XFORM_getClipSummary(std::uint8_t* andCodes, std::uint8_t* orCodes);

// The angle of (x, y) in 1/1024 turns, -512 < a <= 512: 0 along +x, 256 along
// +y, 512 along -x, -256 along -y.
std::int32_t MATH_atan2Int(std::int32_t y, std::int32_t x);
