// Stadium collision files from untrusted bytes: the parser must stay inside
// the image and refuse what does not fit it; objects that load must be
// sweepable.
#include <cstdint>
#include <cstring>
#include <memory>

#include "match/collision.h"
#include "match/pitch.h"
#include "platform/memory.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool heap = MEM_initDefault() > 0;
  (void)heap;
  std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[size ? size : 1]);
  if (size) std::memcpy(copy.get(), data, size);
  COLLISION_OBJECT_DEF* objects = nullptr;
  std::int32_t count = 0;
  char error[160];
  if (!FIELD_parseCollisionGeometry(copy.get(), size, &objects, &count, error, sizeof error)) return 0;
  g_pitch.collisionObjects = objects;
  g_pitch.collisionObjectCount = count;
  const float from[3] = {0.0f, 20.0f, 0.0f}, to[3] = {3000.0f, 20.0f, 3000.0f};
  float normal[3];
  const float t = FIELD_sweepObjects(from, to, 6.4f, normal);
  g_pitch.collisionObjects = nullptr;
  g_pitch.collisionObjectCount = 0;
  FIELD_freeCollisionObjects(objects, count);
  return t > 2.0f ? 1 : 0;
}
