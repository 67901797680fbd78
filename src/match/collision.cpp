/*
 * Turns a stadium's collision file into objects and sweeps the ball against them.
 * BALL_loadCollisionGeometry drops the old objects and queues the file, or loads it at once when
 * the loader is idle; takeImage then parses the image and hands the arrays to g_pitch. g_load
 * records how far this got, and FIELD_sweepObjects closes a load that is still pending, so its
 * objects can't appear in mid-play. A missing or damaged file leaves the pitch without objects.
 */
#include "match/collision.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "match/pitch.h"
#include "match/services.h"
#include "platform/asynchloader.h"
#include "platform/config.h"
#include "platform/memory.h"
#include "platform/print.h"

namespace {

constexpr const char* kArrayTag = "AI::FIELD_initCollisionGeometry:COLLISION_OBJECT_DEF";
constexpr const char* kPartTag = "AI::BALL_loadCollisionGeometry";
constexpr int kLoadPass = 10;
// A normal counts as a unit vector within this much of length 1.
constexpr float kUnitTolerance = 0.01f;

CollisionLoad g_load = CollisionLoad::kNone;
std::int32_t g_requestId = 0;
char g_fileName[32] = "";

// Bytes are joined low byte first, whatever the machine's own order: 0x34, 0x12 reads as 0x1234.
std::uint16_t u16At(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

std::uint32_t u32At(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

float f32At(const std::uint8_t* p) {
  const std::uint32_t bits = u32At(p);
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

void fail(char* error, std::size_t size, const char* format, int a, long long b = 0, long long c = 0) {
  if (error && size > 0) std::snprintf(error, size, format, a, b, c);
}

// Allocates n bytes (a zero-length array is none).
void* allocPart(std::size_t n) {
  return n == 0 ? nullptr : MEM_alloc(kPartTag, static_cast<std::int32_t>(n), 0);
}

bool finite3(const float* v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// Reads one object from at (with left bytes to hand) into o; false with the fault in error.
bool readObject(const std::uint8_t* at, std::size_t left, int index, COLLISION_OBJECT_DEF* o, std::size_t* used,
                char* error, std::size_t errorSize) {
  if (left < COLLISION_OBJECT_HEADER) {
    fail(error, errorSize, "object %d: its header needs 32 bytes, %lld are left", index, static_cast<long long>(left));
    return false;
  }
  // The header is six floats of the box, lowest corner then highest, followed by four 16-bit
  // counts: 24 + 8 = 32 bytes.
  for (int i = 0; i < 6; ++i) o->box[i] = f32At(at + 4 * i);
  o->vertexCount = u16At(at + 24);
  o->normalCount = u16At(at + 26);
  o->triangleCount = u16At(at + 28);
  o->pairCount = u16At(at + 30);
  // Finiteness is tested by itself, because comparisons with NaN are false and would let such a
  // box through.
  if (!finite3(o->box) || !finite3(o->box + 3) || o->box[0] > o->box[3] || o->box[1] > o->box[4] ||
      o->box[2] > o->box[5]) {
    fail(error, errorSize, "object %d: its bounding box is not a box", index);
    return false;
  }
  const std::size_t vertexBytes = std::size_t{o->vertexCount} * 12, normalBytes = std::size_t{o->normalCount} * 12;
  const std::size_t triangleBytes = std::size_t{o->triangleCount} * 8, pairBytes = std::size_t{o->pairCount} * 4;
  // Checked before the arrays are allocated or read. Example: 8 vertices, 6 normals, 12 triangles
  // and no pairs need 32 + 96 + 72 + 96 = 296 bytes.
  const std::size_t need = COLLISION_OBJECT_HEADER + vertexBytes + normalBytes + triangleBytes + pairBytes;
  if (need > left) {
    fail(error, errorSize, "object %d: its arrays need %lld bytes, %lld are left", index,
         static_cast<long long>(need), static_cast<long long>(left));
    return false;
  }
  const std::uint8_t* p = at + COLLISION_OBJECT_HEADER;
  o->vertices = static_cast<float*>(allocPart(vertexBytes));
  o->normals = static_cast<float*>(allocPart(normalBytes));
  o->triangles = static_cast<std::uint16_t*>(allocPart(triangleBytes));
  o->pairs = static_cast<std::uint16_t*>(allocPart(pairBytes));
  // A null array is an error only when it should hold something. Arrays already allocated stay in
  // the object; FIELD_parseCollisionGeometry frees them after a false result.
  if ((vertexBytes && !o->vertices) || (normalBytes && !o->normals) || (triangleBytes && !o->triangles) ||
      (pairBytes && !o->pairs)) {
    fail(error, errorSize, "object %d: no memory for its arrays", index);
    return false;
  }
  for (int i = 0; i < 3 * o->vertexCount; ++i, p += 4) o->vertices[i] = f32At(p);
  for (int i = 0; i < 3 * o->normalCount; ++i, p += 4) o->normals[i] = f32At(p);
  for (int i = 0; i < 4 * o->triangleCount; ++i, p += 2) o->triangles[i] = u16At(p);
  for (int i = 0; i < 2 * o->pairCount; ++i, p += 2) o->pairs[i] = u16At(p);
  for (int v = 0; v < o->vertexCount; ++v)
    if (!finite3(o->vertices + 3 * v)) {
      fail(error, errorSize, "object %d: vertex %lld is not a point", index, v);
      return false;
    }
  for (int n = 0; n < o->normalCount; ++n) {
    const float* q = o->normals + 3 * n;
    const float length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
    // Written as a negated test so that a NaN length fails too. sweepObject relies on unit normals
    // when it moves a face out by the radius.
    if (!(std::fabs(length - 1.0f) <= kUnitTolerance)) {
      fail(error, errorSize, "object %d: normal %lld is not a unit vector", index, n);
      return false;
    }
  }
  for (int t = 0; t < o->triangleCount; ++t) {
    const std::uint16_t* tri = o->triangles + 4 * t;
    // A triangle holds its normal's index and then three vertex indices; they are checked here
    // since sweepObject uses them without a test.
    if (tri[0] >= o->normalCount) {
      fail(error, errorSize, "object %d: triangle %lld names normal %lld", index, t, tri[0]);
      return false;
    }
    for (int k = 1; k < 4; ++k)
      if (tri[k] >= o->vertexCount) {
        fail(error, errorSize, "object %d: triangle %lld names vertex %lld", index, t, tri[k]);
        return false;
      }
  }
  *used = need;
  return true;
}

void freeObject(COLLISION_OBJECT_DEF* o) {
  for (void* part : {static_cast<void*>(o->vertices), static_cast<void*>(o->normals),
                     static_cast<void*>(o->triangles), static_cast<void*>(o->pairs)})
    if (part) MEM_free(part);
  o->vertices = o->normals = nullptr;
  o->triangles = o->pairs = nullptr;
}

void takeImage(const void* image, std::int32_t size) {
  char error[160];
  COLLISION_OBJECT_DEF* objects = nullptr;
  std::int32_t count = 0;
  if (size <= 0) {
    PRINT_print(PRINT_FILE, "FIELD: %s is missing: the stadium has no collision objects\n", g_fileName);
    g_load = CollisionLoad::kMissing;
    return;
  }
  if (!FIELD_parseCollisionGeometry(image, static_cast<std::size_t>(size), &objects, &count, error, sizeof error)) {
    PRINT_print(PRINT_ALERT, "FIELD: %s is damaged (%s): the stadium has no collision objects\n", g_fileName, error);
    g_load = CollisionLoad::kMissing;
    return;
  }
  // From here g_pitch owns the arrays; FIELD_freeCollisionGeometry releases them.
  g_pitch.collisionObjects = objects;
  g_pitch.collisionObjectCount = count;
  g_load = CollisionLoad::kLoaded;
}

// The ball's path against one object: the hit fraction or -1.
float sweepObject(const COLLISION_OBJECT_DEF& o, const float from[3], const float to[3], float radius,
                  float outNormal[3]) {
  const float d[3] = {to[0] - from[0], to[1] - from[1], to[2] - from[2]};
  // The box grown by the radius: an end inside it, or the segment crossing it.
  float enter = 0.0f, leave = 1.0f;
  for (int axis = 0; axis < 3; ++axis) {
    const float lo = o.box[axis] - radius, hi = o.box[axis + 3] + radius;
    // With no motion along this axis there is nothing to divide by, and the path misses unless it
    // already lies between the two sides.
    if (d[axis] == 0.0f) {
      if (from[axis] < lo || from[axis] > hi) return -1.0f;
      continue;
    }
    // The fractions at which the path crosses the two sides. Example: from 0 to 10 against a box
    // from 4 to 6 with radius 1 gives 0.3 and 0.7. The path meets the box only where the spans of
    // all three axes overlap.
    float t0 = (lo - from[axis]) / d[axis], t1 = (hi - from[axis]) / d[axis];
    if (t0 > t1) {
      const float s = t0;
      t0 = t1;
      t1 = s;
    }
    if (t0 > enter) enter = t0;
    if (t1 < leave) leave = t1;
    if (enter > leave) return -1.0f;
  }
  for (int i = 0; i < o.triangleCount; ++i) {
    const std::uint16_t* tri = o.triangles + 4 * i;
    const float* n = o.normals + 3 * tri[0];
    const float facing = n[0] * d[0] + n[1] * d[1] + n[2] * d[2];
    if (facing >= 0.0f) continue;  // the face does not face the motion
    const float* a = o.vertices + 3 * tri[1];
    const float* b = o.vertices + 3 * tri[2];
    const float* c = o.vertices + 3 * tri[3];
    // The plane moved out by the radius: n . p = n . a + radius.
    const float plane = n[0] * a[0] + n[1] * a[1] + n[2] * a[2] + radius;
    // The fraction at which the centre reaches the moved-out plane. Example: normal (0,1,0), face
    // at height 0, radius 5, path from height 15 to -5: facing is -20, so t = (5 - 15) / -20 =
    // 0.5. A centre already past that plane gets a negative t and is skipped.
    const float t = (plane - (n[0] * from[0] + n[1] * from[1] + n[2] * from[2])) / facing;
    if (!(t >= 0.0f && t <= 1.0f)) continue;
    const float w[3] = {from[0] + t * d[0] - a[0], from[1] + t * d[1] - a[1], from[2] + t * d[2] - a[2]};
    const float e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const float e2[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    const float N[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    const float we2[3] = {w[1] * e2[2] - w[2] * e2[1], w[2] * e2[0] - w[0] * e2[2], w[0] * e2[1] - w[1] * e2[0]};
    const float e1w[3] = {e1[1] * w[2] - e1[2] * w[1], e1[2] * w[0] - e1[0] * w[2], e1[0] * w[1] - e1[1] * w[0]};
    // Two area terms (unnormalised barycentric weights) and the squared doubled area, with 1 % to spare.
    const float s = we2[0] * N[0] + we2[1] * N[1] + we2[2] * N[2];
    const float u = e1w[0] * N[0] + e1w[1] * N[1] + e1w[2] * N[2];
    const float area2 = N[0] * N[0] + N[1] * N[1] + N[2] * N[2];
    // Divided by area2, s and u would be the weights of b and c; comparing the products avoids the
    // division. Example: edges (2,0,0) and (0,2,0) give area2 = 16; an offset of (0.5,0.5,0) has s
    // = u = 4 and hits, while (1.5,1.5,0) has 12 + 12 = 24, above 16.16, and misses.
    if (s < -0.01f || u < -0.01f || area2 * 1.01f < s + u) continue;
    outNormal[0] = n[0];
    outNormal[1] = n[1];
    outNormal[2] = n[2];
    // The first matching triangle in file order ends the search; it need not be the nearest one.
    return t;
  }
  return -1.0f;
}

}  // namespace

bool FIELD_parseCollisionGeometry(const void* image, std::size_t size, COLLISION_OBJECT_DEF** objects,
                                  std::int32_t* count, char* error, std::size_t errorSize) {
  *objects = nullptr;
  *count = 0;
  const auto* bytes = static_cast<const std::uint8_t*>(image);
  if (!bytes || size < COLLISION_FILE_HEADER) {
    fail(error, errorSize, "the header needs %d bytes, the file has %lld", static_cast<int>(COLLISION_FILE_HEADER),
         static_cast<long long>(size));
    return false;
  }
  const auto n = static_cast<std::int32_t>(u32At(bytes + 8));
  // Each object takes at least its header, which bounds the count before memory is asked for: a
  // 100-byte file has room for (100 - 12) / 32 = 2 objects.
  const std::size_t room = (size - COLLISION_FILE_HEADER) / COLLISION_OBJECT_HEADER;
  if (n < 0 || static_cast<std::size_t>(n) > room) {
    fail(error, errorSize, "the header counts %d objects, the file has room for %lld", n, static_cast<long long>(room));
    return false;
  }
  if (n == 0) {
    if (size != COLLISION_FILE_HEADER) {
      fail(error, errorSize, "%d objects end at byte 12, the file has %lld bytes", 0, static_cast<long long>(size));
      return false;
    }
    return true;
  }
  auto* out = static_cast<COLLISION_OBJECT_DEF*>(
      MEM_alloc(kArrayTag, static_cast<std::int32_t>(sizeof(COLLISION_OBJECT_DEF) * static_cast<std::size_t>(n)), 0));
  if (!out) {
    fail(error, errorSize, "no memory for %d objects", n);
    return false;
  }
  // Zeroed so that freeObject finds null pointers for arrays not yet reached when reading stops
  // halfway.
  std::memset(static_cast<void*>(out), 0, sizeof(COLLISION_OBJECT_DEF) * static_cast<std::size_t>(n));
  std::size_t at = COLLISION_FILE_HEADER;
  for (int i = 0; i < n; ++i) {
    std::size_t used = 0;
    if (!readObject(bytes + at, size - at, i, &out[i], &used, error, errorSize)) {
      // i + 1 includes the object that failed, which may own some arrays already.
      FIELD_freeCollisionObjects(out, i + 1);
      return false;
    }
    at += used;
  }
  // Bytes left over mean the counts and the data disagree, so the whole file is refused.
  if (at != size) {
    fail(error, errorSize, "%d objects end at byte %lld, the file has %lld bytes", n, static_cast<long long>(at),
         static_cast<long long>(size));
    FIELD_freeCollisionObjects(out, n);
    return false;
  }
  *objects = out;
  *count = n;
  return true;
}

void FIELD_freeCollisionObjects(COLLISION_OBJECT_DEF* objects, std::int32_t count) {
  if (!objects) return;
  for (int i = 0; i < count; ++i) freeObject(&objects[i]);
  MEM_free(objects);
}

std::int32_t FIELD_collisionFileNumber() {
  const std::int32_t number = CONFIG_getInt("ADBOARD_FILE_NUM");
  // A setting of 0 selects the stadium model's number.
  return number != 0 ? number : MATCH_scene().stadiumModel();
}

void BALL_loadCollisionGeometry() {
  // Frees first, so a reload neither leaks the old objects nor keeps them when the new file is
  // missing.
  FIELD_freeCollisionGeometry();
  std::snprintf(g_fileName, sizeof g_fileName, "coll%i.bin", static_cast<int>(FIELD_collisionFileNumber()));
  g_load = CollisionLoad::kPending;
  g_requestId = 0;
  if (System::AsynchLoader::state() == System::AsynchLoader::kCollecting)
    g_requestId = System::AsynchLoader::request("AI", g_fileName, kLoadPass, 0, FIELD_initCollisionGeometry, nullptr);
  if (g_requestId != 0) return;
  // No batch takes the request: a loader that is idle loads the file at once.
  if (System::AsynchLoader::created() && System::AsynchLoader::pendingRequests() == 0) {
    if (void* buffer = System::AsynchLoader::loadNow(g_fileName, false, 0)) {
      takeImage(buffer, System::AsynchLoader::fileSize(g_fileName));
      // The parser copied what it needs into its own arrays, so the image can go back at once.
      System::AsynchLoader::releaseBuffer(buffer);
      return;
    }
  }
  PRINT_print(PRINT_FILE, "FIELD: %s could not be requested: the stadium has no collision objects\n", g_fileName);
  g_load = CollisionLoad::kMissing;
}

void FIELD_initCollisionGeometry(void* buffer, std::int32_t size, std::int32_t requestId, void*) {
  // Pending and the matching id together mark the current request. After a settle, a free or a
  // newer load, a late reply is only logged and its buffer given back.
  if (g_load == CollisionLoad::kPending && requestId == g_requestId)
    takeImage(buffer, size);
  else if (buffer)
    PRINT_print(PRINT_FILE, "FIELD: %s arrived after play began and is not used\n", g_fileName);
  if (buffer) System::AsynchLoader::releaseBuffer(buffer);
}

void FIELD_settleCollisionGeometry() {
  // Calling this again does nothing, so each sweep can start with it.
  if (g_load != CollisionLoad::kPending) return;
  PRINT_print(PRINT_FILE, "FIELD: %s had not arrived when play began: the stadium has no collision objects\n",
              g_fileName);
  g_load = CollisionLoad::kMissing;
}

CollisionLoad FIELD_collisionLoadState() { return g_load; }
const char* FIELD_collisionFileName() { return g_fileName; }

void FIELD_freeCollisionGeometry() {
  // Works with no objects loaded too, as a null array is ignored; pointer and count are then
  // cleared together, so a second call frees nothing.
  FIELD_freeCollisionObjects(g_pitch.collisionObjects, g_pitch.collisionObjectCount);
  g_pitch.collisionObjects = nullptr;
  g_pitch.collisionObjectCount = 0;
  // A request still queued finds the load settled and gives its buffer back.
  if (g_load == CollisionLoad::kPending) g_load = CollisionLoad::kMissing;
}

float FIELD_sweepObjects(const float from[3], const float to[3], float radius, float outNormal[3]) {
  FIELD_settleCollisionGeometry();
  // Objects are tried in file order and the first hit is returned, even if a later object would be
  // met earlier on the path. The result is a fraction of the path, or -1 for no hit.
  for (int i = 0; i < g_pitch.collisionObjectCount; ++i) {
    const float t = sweepObject(g_pitch.collisionObjects[i], from, to, radius, outNormal);
    if (t >= 0.0f) return t;
  }
  return -1.0f;
}
