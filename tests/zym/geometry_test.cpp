// The geometry file of a compiled movie: the graphics library loads it and
// every shape's model draws its triangles with their vertex colours.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

#include "gfx/object_fixture.h"
#include "platform/big.h"
#include "tools/fileutil.h"
#include "tools/movie_source.h"
#include "tools/movie_writer.h"

namespace gfxtest {
namespace {

class MovieGeometry : public GfxObjects {};

// A member of a movie archive.
std::vector<std::uint8_t> member(const std::vector<std::uint8_t>& archive, const std::string& name) {
  std::uint32_t offset = 0, size = 0;
  if (!BIG_findEntry(archive.data(), archive.size(), name.c_str(), 0, &offset, &size)) return {};
  return std::vector<std::uint8_t>(archive.begin() + offset, archive.begin() + offset + size);
}

// The prefix of a movie's geometry symbols: from its image's bytes (FNV-1a).
std::string prefixOf(const std::vector<std::uint8_t>& image) {
  std::uint32_t hash = 2166136261u;
  for (std::uint8_t b : image) hash = (hash ^ b) * 16777619u;
  char text[16];
  std::snprintf(text, sizeof text, "m%08x_", static_cast<unsigned>(hash));
  return text;
}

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
  const std::string prefix = prefixOf(member(archive, "hyt1.zym"));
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
    VEXL::Model* model = geometry.Model(s.model);
    ASSERT_NE(model, nullptr);
    // The shape's box rides along: its middle and half its diagonal are the
    // bounding sphere's centre and radius.
    const VEXL::ModelSymbol* bounds = model->FindSymbol("Bounds");
    ASSERT_NE(bounds, model->FindLastSymbol("Bounds"));
    ASSERT_EQ(bounds->count, 4u);
    const auto* box = reinterpret_cast<const float*>(static_cast<std::uintptr_t>(bounds->data));
    EXPECT_LT(box[0], box[2]);
    EXPECT_LT(box[1], box[3]);
    EXPECT_NEAR((box[0] + box[2]) / 2, model->centre[0], 0.01f);
    EXPECT_NEAR((box[1] + box[3]) / 2, model->centre[1], 0.01f);
    EXPECT_NEAR(std::hypot(box[2] - box[0], box[3] - box[1]) / 2, model->radius, 0.01f);
    VEXL::RenderMethod::ExecuteGeoprim(geometry.Geoprim((prefix + s.geoprim).c_str()));
    const std::vector<std::string> calls = rec->take();
    EXPECT_GE(indexOf(calls, s.draw), 0);
    all.insert(all.end(), calls.begin(), calls.end());
  }
  // One vertex format for all (the device keeps it after the first).
  EXPECT_GE(indexOf(all, "SetVertexShader 0x42"), 0) << "position and colour";
  EXPECT_LT(indexOf(all, "SetTexture 0 tex"), 0) << "no texture";
  EXPECT_EQ(reports(), "");
}

// The menus' root and the main menu's page are loaded side by side: each
// object keeps its own states and symbols, and both draw.
TEST_F(MovieGeometry, TwoShippedMoviesLoadTogether) {
  Ready();
  LoadedObject objects[2];
  int i = 0;
  for (const auto& [path, base] : {std::pair{"/gui/global.big", "global"}, std::pair{"/gui/main/01_main.big", "01_main"}}) {
    std::vector<std::uint8_t> archive;
    std::string error;
    ASSERT_TRUE(tools::readFile(std::string(KOVA_GAME_DATA) + path, &archive, &error)) << error;
    ASSERT_TRUE(objects[i].Load(member(archive, std::string(base) + ".o"))) << base << ": " << reports();
    const std::string prefix = prefixOf(member(archive, std::string(base) + ".zym"));
    rec->take();
    VEXL::RenderMethod::ExecuteGeoprim(objects[i].Geoprim((prefix + "shape1").c_str()));
    EXPECT_GE(indexOf(rec->take(), "DrawIndexedPrimitive 4 0 4 0 2"), 0) << base;
    ++i;
  }
  EXPECT_EQ(reports(), "");
}

}  // namespace
}  // namespace gfxtest
