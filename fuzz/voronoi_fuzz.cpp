// Random site sets through the space partition: coincident, off-pitch and
// collinear sites, up to a full 22-player diagram. Each set is built, copied
// into a larger diagram that takes more sites, finished, and queried; cells
// must stay inside the pitch and never claim a point twice.
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "teamai/voronoi.h"

namespace {

std::int16_t read16(const std::uint8_t* p) { return static_cast<std::int16_t>(p[0] | (p[1] << 8)); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static AI::voronoi small{}, large{}, lane{};
  if (!small.sites) {
    VORONOI_create(&small, 110, 125, 14);
    VORONOI_create(&large, 200, 250, 25);
    VORONOI_create(&lane, 3, 3, 1);
  }
  // First byte: how many sites go in before the copy (the rest after it).
  const int before = data[0] % 16;
  const std::uint8_t* p = data + 1;
  std::size_t left = size - 1;
  VORONOI_reset(&small, 3600, 5520);
  int n = 0;
  for (; n < before && left >= 4; ++n, p += 4, left -= 4) VORONOI_build(&small, read16(p) % 2400, read16(p + 2) % 3400, nullptr);
  VORONOI_copy(&small, &large);
  for (; left >= 4; p += 4, left -= 4) VORONOI_build(&large, read16(p) % 2400, read16(p + 2) % 3400, nullptr);
  VORONOI_finish(&small);
  VORONOI_finish(&large);
  std::uint32_t sum = 0;
  for (const AI::voronoi* d : {&small, &large}) {
    for (std::uint8_t s = 0; s < d->siteCount; ++s) {
      sum += static_cast<std::uint32_t>(VORONOI_cellArea(d, s));
      float c[3];
      // The centroid lies on the pitch, so it may be negative: through a signed integer.
      if (VORONOI_cellCentroid(d, s, c)) sum += static_cast<std::uint32_t>(static_cast<std::int32_t>(c[0]));
      AI::VoronoiEdgeIterator it;
      for (std::uint8_t e = VORONOI_beginCellEdges(&it, d, s); e != AI::VORONOI_NONE; e = VORONOI_nextCellEdge(&it))
        ++sum;
    }
    for (int x = -1800; x <= 1800; x += 450)
      for (int z = -2760; z <= 2760; z += 690) sum += VORONOI_findCell(float(x), float(z), d);
  }
  const float apex[3] = {float(data[0]) * 7.0f, 0.0f, 0.0f}, base[3] = {0.0f, 0.0f, 900.0f};
  VORONOI_buildLaneTriangle(&lane, apex, base, float(data[0] % 41));
  sum += VORONOI_findCell(0.0f, 450.0f, &lane);
  return sum == 0xFFFFFFFF ? 1 : 0;
}
