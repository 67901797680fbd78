// The stadium's collision objects: advertising boards and the other solid
// surroundings of the pitch, which the ball meets once it has left the pitch.
//
// They come from the stadium's file "coll%i.bin" (the number is
// "ADBOARD_FILE_NUM" when that key is not 0, else the scene's stadium model),
// which FIELD_setDimensions requests from the asynchronous loader. The file is
// outside input: its header, every array and every index are checked against
// its bytes, and a file that does not fit them gives no objects and a message
// naming the fault. Play never depends on load timing: whatever has not arrived
// when the ball first needs the objects (at the latest the first tick) counts
// as missing for the whole match, and a late arrival is ignored.
//
// File layout (little-endian): 8 bytes not read, i32 object count, then per
// object a 32-byte header (f32 minX, minY, minZ, maxX, maxY, maxZ; u16 vertex,
// normal, triangle and pair counts) followed by its arrays: vertices (3 f32),
// unit normals (3 f32), triangles (u16 normal index, u16 vertex indices a, b,
// c) and pairs (2 u16, kept but not used).
#pragma once

#include <cstddef>
#include <cstdint>

constexpr std::size_t COLLISION_FILE_HEADER = 12;
constexpr std::size_t COLLISION_OBJECT_HEADER = 32;

struct COLLISION_OBJECT_DEF {
  float box[6];  // minX, minY, minZ, maxX, maxY, maxZ
  std::uint16_t vertexCount;
  std::uint16_t normalCount;
  std::uint16_t triangleCount;
  std::uint16_t pairCount;
  float* vertices;            // 3 per vertex
  float* normals;             // 3 per normal
  std::uint16_t* triangles;   // normal index, vertex indices a, b, c
  std::uint16_t* pairs;       // 2 per pair
};

// Where the stadium's file stands.
enum class CollisionLoad : int {
  kNone = 0,     // not requested
  kPending = 1,  // requested, not arrived
  kLoaded = 2,   // arrived and parsed (possibly with zero objects)
  kMissing = 3,  // missing, refused or too late: no objects this match
};

// Parses a collision file image into a zero-filled array of objects (each
// array allocated on its own). False, with nothing allocated and a message in
// error, when the image does not fit its counts and indices.
bool FIELD_parseCollisionGeometry(const void* image, std::size_t size, COLLISION_OBJECT_DEF** objects,
                                  std::int32_t* count, char* error, std::size_t errorSize);
// Frees what FIELD_parseCollisionGeometry made.
void FIELD_freeCollisionObjects(COLLISION_OBJECT_DEF* objects, std::int32_t count);

// The file number: "ADBOARD_FILE_NUM" when not 0, else the scene's stadium model.
std::int32_t FIELD_collisionFileNumber();
// Frees any objects, builds the file name and requests the file (tag "AI").
void BALL_loadCollisionGeometry();
// The loader's callback: parses the arrived file into the pitch record's
// objects (unless the load has been settled meanwhile) and gives the buffer back.
void FIELD_initCollisionGeometry(void* buffer, std::int32_t size, std::int32_t requestId, void* user);
// Settles a load still pending as missing (the first tick, the first sweep).
void FIELD_settleCollisionGeometry();
CollisionLoad FIELD_collisionLoadState();
// The name of the file last requested ("coll<n>.bin").
const char* FIELD_collisionFileName();
// Match shutdown: frees every object's arrays, then the array.
void FIELD_freeCollisionGeometry();

// The ball's centre path from -> to against the objects, in file order; the
// first object that reports a hit ends the search. Returns the hit fraction in
// [0, 1] and the face's unit normal, or -1 when nothing is met.
float FIELD_sweepObjects(const float from[3], const float to[3], float radius, float outNormal[3]);
