// The generated models of the match scene, written as graphics-object sources
// (tools/gfx_source.h) and assembled by the same writer: the pitch with its
// markings at the match's pitch size, the ball, the skinned figure
// (tools/figure_writer.h), a goal frame, a corner flag and the small model the
// scene loader draws in place of a model file that cannot be loaded. Every
// model is coloured geometry drawn by one fixed-function method of vertex
// colours (no lights, no texture).
//
// Units are the match's: 48 to the yard, y up, the pitch's length along z
// and its width along x, centred on the origin.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tools {

struct PitchSize {
  float width = 3600.0f;   // between the touch lines
  float length = 5520.0f;  // between the goal lines
};

// Coloured triangles of one part of a model; a part with a kit colour (0..3:
// shirt, collar, shorts, socks) has its vertex colours multiplied by that
// colour, which the figure drawing sets before each figure.
struct ModelPart {
  std::vector<std::array<float, 3>> positions;
  std::vector<std::uint32_t> colours;
  std::vector<std::uint16_t> indices;
  // The bone each vertex follows (a skinned part), or empty for a rigid one.
  std::vector<std::uint8_t> bones;
  int kitColour = -1;
  // Instead of a kit colour: the colour the part's vertex colours are
  // multiplied by, a reference of the object source ("@&VEXL::...": a
  // library constant; "@NAME": a variable of the object itself).
  std::string factor;
  // With a factor: the part's alpha is the factor's alpha times the vertex
  // alpha (a shadow's colour), instead of the vertex alpha alone.
  bool factorAlpha = false;
  // Not empty: the part is textured by the model's texture slot of this name
  // (four characters; the scene's pages of that id fill it), its vertex
  // colours multiplied by the texture at the coordinates `uvs` (one a vertex).
  std::string textureSlot;
  std::vector<std::array<float, 2>> uvs;
  // Not empty (a textured, rigid part): the texture coordinates are moved by
  // the 4 x 4 matrix this reference of the object source names (its third
  // row's first two floats are the u and v offsets), read at every draw.
  std::string textureTransform;
  // A textured part whose texture's alpha cuts it out: texels below the
  // state's alpha reference are not drawn (a decal: a name, a number, mud).
  bool cutout = false;
  // The model group the part's geometry joins (empty: "body"), and whether
  // that group starts switched off (the drawing shows one of several).
  std::string group;
  bool groupOff = false;
};

// Coloured triangles built a piece at a time (vertex colours ARGB).
struct ModelMesh : ModelPart {
  std::uint16_t vertex(const std::array<float, 3>& p, std::uint32_t colour);
  void triangle(const std::array<float, 3>& a, const std::array<float, 3>& b, const std::array<float, 3>& c,
                std::uint32_t colour);
  void quad(const std::array<float, 3>& a, const std::array<float, 3>& b, const std::array<float, 3>& c,
            const std::array<float, 3>& d, std::uint32_t colour);
  // A textured quad: its corners' texture coordinates in order.
  void texturedQuad(const std::array<std::array<float, 3>, 4>& corners, const std::array<std::array<float, 2>, 4>& uv,
                    std::uint32_t colour);
  // The corners in their own colours.
  void quad(const std::array<float, 3>& a, const std::array<float, 3>& b, const std::array<float, 3>& c,
            const std::array<float, 3>& d, std::uint32_t ca, std::uint32_t cb, std::uint32_t cc, std::uint32_t cd);
  // A box from corner lo to corner hi.
  void box(const std::array<float, 3>& lo, const std::array<float, 3>& hi, std::uint32_t colour);
  int triangles() const { return static_cast<int>(indices.size() / 3); }
};

// A variable of four floats a model exports by name (its symbol), which the
// game finds with the model and writes.
struct ModelVariable {
  std::string symbol;  // e.g. "Coordinate4::LightMul0"
  std::string data;    // the data block's name in the source
  std::array<float, 4> value{};
  // The four floats are the third row of a 4 x 4 matrix (identity otherwise)
  // that the data block holds: a texture transform whose u and v offsets the
  // game writes through the symbol.
  bool matrixRow = false;
};

// The object source of a model of one or more parts (`copies` models name0,
// name1 ... of the same geometry when more than one; a scene that draws one
// model file from several passes takes one copy for each).
std::string partsObjectSource(const std::string& name, const std::vector<ModelPart>& parts,
                              const std::array<float, 3>& centre, float radius, int copies,
                              const std::vector<ModelVariable>& variables = {});

// A skinned model: the parts' vertices follow their bones (processor skinning
// from the scene's animation buffer of `boneCount` skin matrices, one palette
// entry a bone); `skeleton` is the skeleton image the model exports as its
// "Skeleton" (its symbol at `skeletonSymbol`).
struct ModelSkeleton {
  std::vector<std::uint8_t> image;
  std::uint32_t symbol = 0;
  int boneCount = 0;
  int paletteEntries = 0;
};
std::string skinnedObjectSource(const std::string& name, const std::vector<ModelPart>& parts,
                                const std::array<float, 3>& centre, float radius, int copies,
                                const ModelSkeleton& skeleton);

// The hard shadow of a skinned body: every untextured and kit-textured part
// merged into one part drawn in the scene's shadow colour (the library's
// "gShadowColour", its alpha blended over what lies below), with no depth
// writes and a "State::State" symbol for the scene's shadow set-up; decals
// are left out.
std::string skinnedShadowSource(const std::string& name, const std::vector<ModelPart>& parts,
                                const std::array<float, 3>& centre, float radius, int copies,
                                const ModelSkeleton& skeleton);

std::string pitchModelSource(const PitchSize& size);
// 320 triangles: an icosahedron split twice onto the sphere, its twelve
// pentagon panels dark and the rest white.
std::string ballModelSource();
// The figure of tools/figure_writer.h built from the default body.
std::string figureModelSource();
// A goal frame on the goal line at z = 0, opening towards +z (far: the frame
// of the other end, opening towards -z).
std::string goalModelSource(bool far);
// The static goal net at rest, in cords, on the goal line at z = 0 and
// reaching back to z = -128 (far: towards +z); the scene draws it while the
// spring net is idle.
std::string netModelSource(bool far);
std::string cornerFlagModelSource();
std::string smallFlagModelSource();
std::string missingGeometrySource();

// A model described by a generator source: one line "pitch MATCH_INI" (the
// pitch size from the FIELD_WIDTH and FIELD_LENGTH keys of that tuning file,
// relative to the source's folder), "ball", "figure" (the default body) or
// "figure BODY" (the body source of tools/figure_writer.h, relative to the
// source's folder), "goal", "goal far", "net", "net far" or
// "missing_geometry"; '#' starts a comment. False with a message naming the
// line.
bool buildGeneratedModel(const std::string& path, std::vector<std::uint8_t>* out, std::string* error);
// The same for a generator name and its pitch size.
bool assembleGeneratedModel(const std::string& kind, const PitchSize& size, std::vector<std::uint8_t>* out,
                            std::string* error);

}  // namespace tools
