// Graphics objects for the render-object tests: a lit, textured box (a
// 2-unit cube on y = 0 with normals and white vertex colours) drawn by a
// render method of fixed-function lights that reads its light block, and the
// models a test declares around it. Assembled with the data tools' writer and
// kept in the platform heap (below 4 GB) for the renderer to load.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/memory.h"
#include "tools/gfx_source.h"

namespace scenetest {

inline std::string boxVertices() {
  // Position, normal and texture coordinate of the four corners of each face.
  static const float kFaces[6][4][8] = {
      {{1, 0, -1, 1, 0, 0, 0, 1}, {1, 0, 1, 1, 0, 0, 1, 1}, {1, 2, -1, 1, 0, 0, 0, 0}, {1, 2, 1, 1, 0, 0, 1, 0}},
      {{-1, 0, 1, -1, 0, 0, 0, 1}, {-1, 0, -1, -1, 0, 0, 1, 1}, {-1, 2, 1, -1, 0, 0, 0, 0}, {-1, 2, -1, -1, 0, 0, 1, 0}},
      {{-1, 2, -1, 0, 1, 0, 0, 0}, {1, 2, -1, 0, 1, 0, 1, 0}, {-1, 2, 1, 0, 1, 0, 0, 1}, {1, 2, 1, 0, 1, 0, 1, 1}},
      {{-1, 0, 1, 0, -1, 0, 0, 0}, {1, 0, 1, 0, -1, 0, 1, 0}, {-1, 0, -1, 0, -1, 0, 0, 1}, {1, 0, -1, 0, -1, 0, 1, 1}},
      {{1, 0, 1, 0, 0, 1, 0, 1}, {-1, 0, 1, 0, 0, 1, 1, 1}, {1, 2, 1, 0, 0, 1, 0, 0}, {-1, 2, 1, 0, 0, 1, 1, 0}},
      {{-1, 0, -1, 0, 0, -1, 0, 1}, {1, 0, -1, 0, 0, -1, 1, 1}, {-1, 2, -1, 0, 0, -1, 0, 0}, {1, 2, -1, 0, 0, -1, 1, 0}},
  };
  std::string s = "data box_vertices\n";
  for (const auto& face : kFaces)
    for (const auto& v : face) {
      s += "  u32";
      for (int i = 0; i < 6; ++i) s += " f:" + std::to_string(v[i]);
      s += " 0xffffffff f:" + std::to_string(v[6]) + " f:" + std::to_string(v[7]) + "\n";
    }
  return s + "end\n";
}

// The box and its method; the models follow.
inline std::string boxObject(const std::string& models) {
  return "shape boxt demo_box.png 32\n"
         "texture box_texture boxt wrap-u 0 wrap-v 0 anisotropy 1\n"
         // The geometry state lies in the object: a state made at load from a
         // text is one allocation that a second object of the same text
         // resolves to, and the library's check refuses that object.
         "data box_state\n  u32 4 1 1 1 4 0 1 16 5 1 0 3 1 5 6 f:1 0xffffffff\nend\n" +
         boxVertices() +
         R"(data box_indices
  u16 0 1 2 2 1 3 4 5 6 6 5 7
  u16 8 9 10 10 9 11 12 13 14 14 13 15
  u16 16 17 18 18 17 19 20 21 22 22 21 23
end
data box_lights
  f32 0 0 0 0  0 0 0 0  0 0 0 0  0 0 0 0  0 0 0 0  0 0 0 0  0 0 0 0
end
data box_irradiance
  f32 0 0 0 0  0 0 0 0  0 0 0 0  0 0 0 0  0 0 0 0
  f32 0 0 0 0  0 0 0 0  0 0 0 0  0 0 0 0  0 0 0 0
end
data box_computation
  u16 7 7 7 7
end
data box_skeleton
  u32 0 0 3 0
end
method SceneLit
  parameters Parameters State Texture Vertices Indices ModelMatrix ViewMatrix ProjectionMatrix Lights
  streams
  effect 1
    technique 0
      texture 0 0
      pass
        vertex-format 0x152
        pixel-shader none
        stage-block
          set 0 colorop 4
          set 0 colorarg2 0
        end
      end
    end
  end
  program
    header 1 0
    slot
    geometry-state-b
    stage-texture-b 0 48
    static-stream 0 36 0x152 0 0 @box_vertices 24 1 0 0
    static-indices 2 0 0 @box_indices 36
    slot
    slot
    slot
    slot
    nested 67
      lights 8 1
      world 5
      view 6
      projection 7
      segment-end
    end
  end
end
geoprim box SceneLit
  header 36 24 12 0
  slot 0 @box_state
  slot 0 @box_texture
  slot 0 0
  slot 0 0
  slot 0 @VEXL::ViewPort::gpModelMatrix
  slot 0 @VEXL::ViewPort::gpViewMatrix
  slot 0 @VEXL::ViewPort::gpProjectionMatrix
  slot 0 @box_lights
  slot 0 0
end
)" + models;
}

// A model of the box: its sphere, texture slot "test" and the symbol lines given.
inline std::string boxModel(const std::string& name, const std::string& symbols = "") {
  return "model " + name + "\n  sphere 0 1 0 2\n  group body\n    geoprim box\n  texture-slot test box_texture\n" +
         symbols + "end\n";
}

// An assembled object image in the platform heap.
class ObjectImage {
 public:
  explicit ObjectImage(const std::string& source) {
    std::vector<std::uint8_t> out;
    std::string error;
    EXPECT_TRUE(tools::assembleGfxObject(source, "test", KOVA_DATA_SRC "/gfx", &out, &error)) << error;
    size_ = static_cast<std::uint32_t>(out.size());
    data_ = MEM_alloc("test object", static_cast<std::int32_t>(size_), 0);
    if (data_) std::memcpy(data_, out.data(), size_);
  }
  ~ObjectImage() {
    if (data_) MEM_free(data_);
  }
  ObjectImage(const ObjectImage&) = delete;
  ObjectImage& operator=(const ObjectImage&) = delete;
  void* data() const { return data_; }
  std::uint32_t size() const { return size_; }

 private:
  void* data_ = nullptr;
  std::uint32_t size_ = 0;
};

}  // namespace scenetest
