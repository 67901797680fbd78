// The library's static render methods, "Gouraud", "Texture", "Particle" and the
// draw arrays' "DAGouraud" and "DATexture", built with
// the PCode builder before the main routine runs and linked into the
// library's method list. Their words lie in static data (below 4 GB, as the
// 32-bit addresses of a method record need). Their shader techniques carry
// version 1.1 tokens and placeholder bodies; the fixed-function techniques
// are what a device without shaders selects.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gfx/pcode.h"
#include "gfx/pcode_build.h"
#include "gfx/rendermethod.h"
#include "port/addr32.h"
#include "port/gfxdevice.h"

namespace VEXL {

namespace {

namespace gfx = port::gfx;
using namespace build;

constexpr std::uint32_t kWords = 4096;
constexpr std::uint32_t kNames = 16;

// The memory behind one method: words holds the programs followed directly by the effect
// description, names holds the 32-bit addresses of the slot names, ended by a zero. The
// RenderMethod gets pointers into it, so it has to live as long as the method.
struct Storage {
  std::uint32_t words[kWords];
  std::uint32_t names[kNames];
};

// Pointers into a filled Storage, in the form the RenderMethod constructors below take them.
struct Layout {
  const std::uint32_t* programs;
  const std::uint32_t* effect;
  const std::uint32_t* names;
};

// Copies the built words into static storage.
Layout store(Storage* s, const Words& pcode, const Effect& effect, std::initializer_list<const char*> names) {
  Words description;
  std::string error;
  // The name test uses >= because one entry is kept for the closing zero: 15 names fit, 16 do not.
  // Programs and description share the 4096 words.
  if (!Encode(effect, &description, &error) || pcode.size() + description.size() > kWords || names.size() >= kNames) {
    std::fprintf(stderr, "static render method does not fit: %s\n", error.c_str());
    // The builders run as static initialisers, so a method that does not fit stops the program
    // before main begins.
    std::abort();
  }
  std::memcpy(s->words, pcode.data(), 4 * pcode.size());
  std::memcpy(s->words + pcode.size(), description.data(), 4 * description.size());
  std::uint32_t i = 0;
  // Only addresses are stored, not characters. That works because the callers pass string
  // literals, which last for the whole run.
  for (const char* n : names) s->names[i++] = port::toAddr32(n);
  s->names[i] = 0;
  return {s->words, s->words + pcode.size(), s->names};
}

// Placeholder shader bodies: words of our own that say what the shader
// does; nothing runs them.
constexpr std::uint32_t kTransform = 0x00010000;
constexpr std::uint32_t kCopy = 0x00020000;
constexpr std::uint32_t kSample = 0x00030000;
constexpr std::uint32_t kMultiply = 0x00040000;

// Fills entry 0 of six rows and leaves the other entries as TextureStageBlock constructs them.
TextureStageBlock stageBlock(std::uint32_t colourOp, std::uint32_t colour1, std::uint32_t colour2,
                             std::uint32_t alphaOp, std::uint32_t alpha1, std::uint32_t alpha2) {
  TextureStageBlock b;
  b.values[COL_COLOROP][0] = colourOp;
  b.values[COL_COLORARG1][0] = colour1;
  b.values[COL_COLORARG2][0] = colour2;
  b.values[COL_ALPHAOP][0] = alphaOp;
  b.values[COL_ALPHAARG1][0] = alpha1;
  b.values[COL_ALPHAARG2][0] = alpha2;
  return b;
}

Pass onePass(std::initializer_list<Words> assignments) { return Pass{assignments}; }

// --- Gouraud ----------------------------------------------------------------------

constexpr std::uint32_t kGouraudFormat = gfx::FVF_XYZ | gfx::FVF_DIFFUSE;

// Has static storage and no initialiser of its own, so it is already zeroed when buildGouraud
// writes to it.
Storage g_gouraudStorage;

// Builds two techniques in one group, one with shaders and one fixed-function, and a program for
// each. The programs go into Block in the same order as the techniques go into the effect; a
// change to one list needs the same change in the other.
Layout buildGouraud() {
  Effect e;
  e.groups = 1;
  // Position (12 bytes) and packed colour (4 bytes) describe the same vertex as kGouraudFormat,
  // and together give the stride of 16 used in both programs.
  e.declaration = Declaration(0, {{0, gfx::DECL_TYPE_FLOAT3}, {1, gfx::DECL_TYPE_COLOR}});
  Technique shaders;
  shaders.passes.push_back(
      onePass({VertexShaderAssignment(VertexShaderFunction(1, 1, {kTransform | 0, 12, kCopy | 1})),
               PixelShaderAssignment(PixelShaderFunction(1, 1, {kCopy | 0})), StageBlockAssignment(TextureStageBlock())}));
  Technique fixed;
  // SELECTARG2 passes the second argument, the diffuse colour, through for colour and alpha, so
  // the texture argument has no influence here.
  fixed.passes.push_back(onePass(
      {VertexFormatAssignment(kGouraudFormat), PixelShaderAssignment({}),
       StageBlockAssignment(stageBlock(gfx::TOP_SELECTARG2, gfx::TA_TEXTURE, gfx::TA_DIFFUSE, gfx::TOP_SELECTARG2,
                                       gfx::TA_TEXTURE, gfx::TA_DIFFUSE))}));
  e.techniques = {shaders, fixed};

  // After the header comes one operation per name in the list given to store, in that order, and
  // then the draw. The matrices take four constant registers each, at 0, 4, 8 and 12, so MVPMatrix
  // lands at 12, the number the vertex shader body names after kTransform.
  const Words program0 = Join({Op(OP_HEADER, {0, 0}), Op(OP_SLOT), Op(OP_VS_MATRIX_B, {0}), Op(OP_VS_MATRIX_B, {4}),
                               Op(OP_VS_MATRIX_B, {8}), Op(OP_VS_MATRIX_B, {12}), Op(OP_GEOMETRY_STATE_B),
                               Op(OP_DYNAMIC_STREAM, {0, 16, kGouraudFormat, 0, 0, 0, 0, 0, 0, 0}),
                               Op(OP_DYNAMIC_INDICES, {2, 0}), Op(OP_DRAW_INDEXED_COUNTED, {2})});
  // The fixed-function program passes over the matrices and the vertices with OP_SLOT and reads
  // them inside the nested draw by slot number, counted from 0 at Parameters: ModelMatrix 1,
  // ViewMatrix 2, ProjectionMatrix 3, InterleavedVertices 6. Inserting or moving a name shifts
  // these numbers.
  const Words program1 =
      Join({Op(OP_HEADER, {1, 0}), Op(OP_SLOT), Op(OP_SLOT), Op(OP_SLOT), Op(OP_SLOT), Op(OP_SLOT), Op(OP_GEOMETRY_STATE_B),
            Op(OP_SLOT), Op(OP_DYNAMIC_INDICES, {2, 0}),
            Nested(OP_NESTED_DRAW_INDEXED_COUNTED,
                   {Join({Op(OP_SLOT_STREAM, {0, 16, kGouraudFormat, 0, 0, 0, 0, 0, 0, 6}), Op(OP_WORLD, {1}),
                          Op(OP_VIEW, {2}), Op(OP_PROJECTION, {3})}),
                    Op(OP_LIGHTS, {0, 0})})});
  return store(&g_gouraudStorage, Block({program0, program1}), e,
               {"Parameters", "ModelMatrix", "ViewMatrix", "ProjectionMatrix", "MVPMatrix", "State",
                "InterleavedVertices", "Indices"});
}

// Objects of one source file are initialised in the order of their definitions, so the layout has
// to stand before the method. The other way round, the method would be given null pointers.
const Layout g_gouraudLayout = buildGouraud();
RenderMethod g_gouraud(g_gouraudLayout.programs, g_gouraudLayout.effect, nullptr, g_gouraudLayout.names, 1,
                       "Gouraud");

// --- Texture ------------------------------------------------------------------------

constexpr std::uint32_t kTextureFormat = gfx::FVF_XYZ | gfx::FVF_DIFFUSE | gfx::FVF_TEX1;
constexpr std::uint32_t kRecordStride = 48;

Storage g_textureStorage;

// A shader technique of the given group. The texture is assigned for the whole technique, and only
// the pixel shader body differs between the groups.
Technique textureShaders(std::uint32_t group, const Words& pixelBody) {
  Technique t;
  t.group = group;
  t.assignments = {TextureAssignment(0, 0)};
  t.passes.push_back(onePass({VertexShaderAssignment(VertexShaderFunction(1, 1, {kTransform | 0, 0, kCopy | 2, kCopy | 1})),
                              PixelShaderAssignment(PixelShaderFunction(1, 1, pixelBody)),
                              StageBlockAssignment(TextureStageBlock())}));
  return t;
}

// The fixed-function counterpart of textureShaders: a vertex format in place of the vertex shader,
// an empty pixel shader assignment, and the caller's stage block to do the blending.
Technique textureFixed(std::uint32_t group, const TextureStageBlock& block) {
  Technique t;
  t.group = group;
  t.assignments = {TextureAssignment(0, 0)};
  t.passes.push_back(
      onePass({VertexFormatAssignment(kTextureFormat), PixelShaderAssignment({}), StageBlockAssignment(block)}));
  return t;
}

// Follows the names in buildTexture, where MVPMatrix comes second. Its matrix therefore goes to
// register 0, the one the vertex shader body names, and the model, view and projection matrices
// follow at 4, 8 and 12.
Words textureShaderProgram() {
  return Join({Op(OP_HEADER, {0, 0}), Op(OP_SLOT), Op(OP_VS_MATRIX_B, {0}), Op(OP_GEOMETRY_STATE_B),
               Op(OP_STAGE_TEXTURE_B, {0, kRecordStride}), Op(OP_VS_MATRIX_B, {4}), Op(OP_VS_MATRIX_B, {8}),
               Op(OP_VS_MATRIX_B, {12}), Op(OP_DYNAMIC_STREAM, {0, 24, kTextureFormat, 0, 0, 0, 0, 0, 0, 0}),
               Op(OP_DYNAMIC_INDICES, {2, 0}), Op(OP_DRAW_INDEXED_COUNTED, {3})});
}

// The nested draw finds ModelMatrix, ViewMatrix and ProjectionMatrix in slots 4, 5 and 6 and the
// vertices in slot 7, counted along the names in buildTexture. The stride of 24 is position 12,
// colour 4 and texture coordinate 8.
Words textureFixedProgram() {
  return Join({Op(OP_HEADER, {1, 0}), Op(OP_SLOT), Op(OP_SLOT), Op(OP_GEOMETRY_STATE_B), Op(OP_STAGE_TEXTURE_B, {0, kRecordStride}),
               Op(OP_SLOT), Op(OP_SLOT), Op(OP_SLOT), Op(OP_SLOT), Op(OP_DYNAMIC_INDICES, {2, 0}),
               Nested(OP_NESTED_DRAW_INDEXED_COUNTED,
                      {Join({Op(OP_SLOT_STREAM, {0, 24, kTextureFormat, 0, 0, 0, 0, 0, 0, 7}), Op(OP_WORLD, {4}),
                             Op(OP_VIEW, {5}), Op(OP_PROJECTION, {6})}),
                       Op(OP_LIGHTS, {0, 0})})});
}

// Builds two groups of three techniques each: shaders, a blend of texture and diffuse colour, and
// the texture alone. The groups differ in the blend: group 0 multiplies, group 1 multiplies and
// doubles.
Layout buildTexture() {
  Effect e;
  e.groups = 2;
  e.declaration = Declaration(
      0, {{0, gfx::DECL_TYPE_FLOAT3}, {1, gfx::DECL_TYPE_COLOR}, {2, gfx::DECL_TYPE_FLOAT2}});
  const TextureStageBlock modulate = stageBlock(gfx::TOP_MODULATE, gfx::TA_TEXTURE, gfx::TA_DIFFUSE, gfx::TOP_MODULATE,
                                                gfx::TA_TEXTURE, gfx::TA_DIFFUSE);
  // SELECTARG1 takes the texture unchanged and ignores the diffuse colour.
  const TextureStageBlock select = stageBlock(gfx::TOP_SELECTARG1, gfx::TA_TEXTURE, gfx::TA_DIFFUSE,
                                              gfx::TOP_SELECTARG1, gfx::TA_TEXTURE, gfx::TA_DIFFUSE);
  // MODULATE2X doubles the colour product: texture 0.5 times diffuse 0.5 gives 0.5 instead of
  // 0.25. Alpha keeps the plain product.
  const TextureStageBlock doubled = stageBlock(gfx::TOP_MODULATE2X, gfx::TA_TEXTURE, gfx::TA_DIFFUSE,
                                               gfx::TOP_MODULATE, gfx::TA_TEXTURE, gfx::TA_DIFFUSE);
  e.techniques = {textureShaders(0, {kSample | 0, kMultiply | 0}), textureFixed(0, modulate), textureFixed(0, select),
                  textureShaders(1, {kSample | 0, kMultiply | 1, kMultiply | 2}), textureFixed(1, doubled),
                  textureFixed(1, select)};
  const Words shaders = textureShaderProgram(), fixed = textureFixedProgram();
  // One program per technique, in the order of e.techniques. The four fixed-function techniques
  // use the same program because they differ only in group and stage block, not in how the slots
  // are read.
  return store(&g_textureStorage, Block({shaders, fixed, fixed, shaders, fixed, fixed}), e,
               {"Parameters", "MVPMatrix", "State", "Texture", "ModelMatrix", "ViewMatrix", "ProjectionMatrix",
                "InterleavedVertices", "Indices"});
}

const Layout g_textureLayout = buildTexture();
RenderMethod g_texture(g_textureLayout.programs, g_textureLayout.effect, nullptr, g_textureLayout.names, 1, "Texture");

// --- Particle ------------------------------------------------------------------------------
// One fixed-function technique: coloured, textured vertices in view space,
// texture times diffuse (a stage without a texture reads opaque white, so an
// untextured system draws its vertex colours).

Storage g_particleStorage;

Layout buildParticle() {
  Effect e;
  e.groups = 1;
  e.declaration = Declaration(
      0, {{0, gfx::DECL_TYPE_FLOAT3}, {1, gfx::DECL_TYPE_COLOR}, {2, gfx::DECL_TYPE_FLOAT2}});
  // Using textureFixed ties this method to kTextureFormat, hence the stride of 24 in the program
  // below.
  e.techniques = {textureFixed(0, stageBlock(gfx::TOP_MODULATE, gfx::TA_TEXTURE, gfx::TA_DIFFUSE, gfx::TOP_MODULATE,
                                             gfx::TA_TEXTURE, gfx::TA_DIFFUSE))};
  // Slots: Parameters, Indices, State, ModelMatrix, ViewMatrix,
  // ProjectionMatrix, InterleavedVertices, Texture.
  const Words program =
      Join({Op(OP_HEADER, {1, 0}), Op(OP_SLOT), Op(OP_DYNAMIC_INDICES, {2, 0}), Op(OP_GEOMETRY_STATE_B), Op(OP_SLOT),
            Op(OP_SLOT), Op(OP_SLOT), Op(OP_SLOT), Op(OP_STAGE_TEXTURE_B, {0, kRecordStride}),
            Nested(OP_NESTED_DRAW_INDEXED_COUNTED,
                   {Join({Op(OP_SLOT_STREAM, {0, 24, kTextureFormat, 0, 0, 0, 0, 0, 0, 6}), Op(OP_WORLD, {3}),
                          Op(OP_VIEW, {4}), Op(OP_PROJECTION, {5})})})});
  return store(&g_particleStorage, Block({program}), e,
               {"Parameters", "Indices", "State", "ModelMatrix", "ViewMatrix", "ProjectionMatrix", "InterleavedVertices",
                "Texture"});
}

// As above, the layout has to be initialised before the method that takes its pointers.
const Layout g_particleLayout = buildParticle();
RenderMethod g_particle(g_particleLayout.programs, g_particleLayout.effect, nullptr, g_particleLayout.names, 1,
                        "Particle");

// --- Draw-array methods ----------------------------------------------------------------------
// "DAGouraud" and "DATexture": what the scene's draw arrays draw through. One
// fixed-function technique each; the vertices (position and colour, and a
// texture coordinate for "DATexture") come interleaved in one stream and are
// transformed by the model-view-projection matrix alone, lighting off.
// Slots: Parameters, MVPMatrix, State, [Texture,] Vertices.

Storage g_daGouraudStorage;
// The two draw-array methods need separate storage: both keep pointers into it, and a second build
// into the same words would overwrite the first.
Storage g_daTextureStorage;

// Builds either method. Format, stride and vertex slot have to change together: the Texture name
// pushes Vertices from slot 3 to slot 4, and the texture coordinate adds 8 bytes to the vertex.
Layout buildDrawArray(bool textured) {
  Effect e;
  e.groups = 1;
  const std::uint32_t format = textured ? kTextureFormat : kGouraudFormat;
  const std::uint32_t stride = textured ? 24 : 16;
  const std::uint32_t vertexSlot = textured ? 4 : 3;
  Technique fixed;
  if (textured) {
    fixed = textureFixed(0, stageBlock(gfx::TOP_MODULATE, gfx::TA_TEXTURE, gfx::TA_DIFFUSE, gfx::TOP_MODULATE,
                                       gfx::TA_TEXTURE, gfx::TA_DIFFUSE));
  } else {
    // Without a texture coordinate the stage selects the diffuse colour, and the technique has no
    // texture assignment.
    fixed.passes.push_back(onePass(
        {VertexFormatAssignment(format), PixelShaderAssignment({}),
         StageBlockAssignment(stageBlock(gfx::TOP_SELECTARG2, gfx::TA_TEXTURE, gfx::TA_DIFFUSE, gfx::TOP_SELECTARG2,
                                         gfx::TA_TEXTURE, gfx::TA_DIFFUSE))}));
  }
  e.techniques = {fixed};
  Words program = Join({Op(OP_HEADER, {1, 0}), Op(OP_SLOT), Op(OP_SLOT), Op(OP_GEOMETRY_STATE_B)});
  if (textured) program = Join({program, Op(OP_STAGE_TEXTURE_B, {0, kRecordStride})});
  // The OP_SLOT stands for Vertices, which the nested draw reads by vertexSlot. The draw is the
  // one without indices, and OP_WORLD_IDENTITY_VIEW names slot 1, the MVPMatrix, in place of three
  // separate matrices.
  program = Join({program, Op(OP_SLOT),
                  Nested(OP_NESTED_DRAW_COUNTED,
                         {Join({Op(OP_SLOT_STREAM, {0, stride, format, 0, 0, 0, 0, 0, 0, vertexSlot}),
                                Op(OP_WORLD_IDENTITY_VIEW, {1}), Op(OP_LIGHTS, {0, 0})})})});
  if (textured)
    return store(&g_daTextureStorage, Block({program}), e, {"Parameters", "MVPMatrix", "State", "Texture", "Vertices"});
  return store(&g_daGouraudStorage, Block({program}), e, {"Parameters", "MVPMatrix", "State", "Vertices"});
}

const Layout g_daGouraudLayout = buildDrawArray(false);
RenderMethod g_daGouraud(g_daGouraudLayout.programs, g_daGouraudLayout.effect, nullptr, g_daGouraudLayout.names, 1,
                         "DAGouraud");
const Layout g_daTextureLayout = buildDrawArray(true);
RenderMethod g_daTexture(g_daTextureLayout.programs, g_daTextureLayout.effect, nullptr, g_daTextureLayout.names, 1,
                         "DATexture");

}  // namespace

// Referenced by the method list, so that the linker keeps these objects.
bool LinkStaticMethods() {
  return g_gouraud.Name() && g_texture.Name() && g_particle.Name() && g_daGouraud.Name() && g_daTexture.Name();
}

}  // namespace VEXL
