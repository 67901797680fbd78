// The compiled scene writer: lays a scene description (passes, their models,
// render methods and the variables that switch them, and the update list)
// out as the relocatable ".cs" image the scene loader reads. Every name a
// slot uses goes into the image's name block once; "" leaves a slot unnamed.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tools {

struct ScenePartSwitch {
  std::string part;
  std::string variable;
};

struct SceneExport {
  std::string modelVariable;
  std::string slot;
};

struct SceneModelSource {
  std::int32_t group = 0;
  std::string file;  // a name, or a format text with one integer conversion per argument
  std::string nearVar, farVar;
  std::int32_t lodSet = 0;
  std::vector<std::string> args;
  std::vector<ScenePartSwitch> parts;
  std::vector<SceneExport> exports;
  std::string matrix, enable, shadowColour;
};

// A shape file of a texture set: a name, or a format text with one integer
// conversion per argument variable.
struct SceneShapeItem {
  std::string file;
  std::vector<std::string> args;
};

// A texture swap: the model texture slot `target` (four characters) shows the
// texture whose four-character id the variable holds.
struct SceneTextureSwap {
  std::string target;
  std::string variable;
};

struct SceneTextureSetSource {
  std::string description;  // the page set's name (its first three characters)
  std::vector<SceneShapeItem> shapes;
  std::vector<SceneTextureSwap> swaps;
};

struct ScenePassSource {
  std::string name;
  std::string condition;
  std::int32_t conditionValue = 0;
  std::string visibility;
  std::string pose, matrix;
  bool cull = false;
  std::array<float, 3> centre{};
  float radius = -1.0f;
  std::vector<SceneModelSource> models;
  std::vector<SceneTextureSetSource> textureSets;
  std::string init, render, purge, argument;
  std::int32_t renderGroup = 0;
};

struct SceneUpdateSource {
  std::int32_t pass = -1;  // a pass index, or -1 for a callback
  std::string callback;
};

struct SceneSource {
  std::int32_t groups = 1;
  std::vector<ScenePassSource> passes;
  // Empty: every pass in order.
  std::vector<SceneUpdateSource> updates;
};

// The ".cs" image. False with a message when a count exceeds what the format holds.
bool writeCompiledScene(const SceneSource& source, std::vector<std::uint8_t>* out, std::string* error);

}  // namespace tools
