// The geometry file of a compiled movie: the graphics library loads it and
// every shape's model draws its triangles with their vertex colours.
#include "gfx/object_fixture.h"
#include "platform/big.h"
#include "tools/fileutil.h"
#include "tools/movie_source.h"
#include "tools/movie_writer.h"

namespace gfxtest {
namespace {

class MovieGeometry : public GfxObjects {};

TEST_F(MovieGeometry, ShippedLoadingMovieShapesLoadAndDraw) {
  Ready();
  std::vector<std::uint8_t> archive;
  std::string error;
  ASSERT_TRUE(tools::readFile(KOVA_GAME_DATA "/gui/loading/hyt1.big", &archive, &error)) << error;
  std::uint32_t offset = 0, size = 0;
  ASSERT_NE(BIG_findEntry(archive.data(), archive.size(), "hyt1.o", 0, &offset, &size), nullptr);
  LoadedObject geometry;
  ASSERT_TRUE(geometry.Load(std::vector<std::uint8_t>(archive.begin() + offset, archive.begin() + offset + size)))
      << reports();
  rec->take();
  // Shapes 1 to 4: the backdrop and the bar's track are rectangles, the
  // panel a rounded rectangle of four 7-point corners.
  struct Shape {
    const char* model;
    const char* geoprim;
    const char* draw;
  } shapes[] = {
      {"1", "shape1", "DrawIndexedPrimitive 4 0 4 0 2"},
      {"2", "shape2", "DrawIndexedPrimitive 4 0 28 0 26"},
      {"3", "shape3", "DrawIndexedPrimitive 4 0 4 0 2"},
      {"4", "shape4", "DrawIndexedPrimitive 4 0 4 0 2"},
  };
  std::vector<std::string> all;
  for (const Shape& s : shapes) {
    SCOPED_TRACE(s.model);
    EXPECT_NE(geometry.Model(s.model), nullptr);
    VEXL::RenderMethod::ExecuteGeoprim(geometry.Geoprim(s.geoprim));
    const std::vector<std::string> calls = rec->take();
    EXPECT_GE(indexOf(calls, s.draw), 0);
    all.insert(all.end(), calls.begin(), calls.end());
  }
  // One vertex format for all (the device keeps it after the first).
  EXPECT_GE(indexOf(all, "SetVertexShader 0x42"), 0) << "position and colour";
  EXPECT_LT(indexOf(all, "SetTexture 0 tex"), 0) << "no texture";
  EXPECT_EQ(reports(), "");
}

}  // namespace
}  // namespace gfxtest
