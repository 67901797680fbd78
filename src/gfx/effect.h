// Effect techniques: the effect description every render method carries, a
// vertex-shader declaration and techniques of state assignments and passes,
// parsed once, validated against the device (its capabilities, then
// ValidateDevice with a test set-up), and the first valid technique of each
// group selected. The technique selected for group i is also the number of
// the program that technique slot i runs.
//
// Description (32-bit words): group count, one word not read, declaration
// length D and D tokens, technique count T and T techniques. Technique: one
// word not read, group, a, b, a + b assignments, pass count P, P passes.
// Pass: one word not read, a, b, one word not read, a + b + 3 assignments.
// Assignment, by its first word:
//   3  device stage, stage-texture slot   bind the slot's texture record
//   4  137-word texture-stage block        applied by differences
//   5  offset, value                       a word of the geometry state
//   6  n, n vertex-shader tokens           vertex shader (n <= 0: none)
//   7  n, n pixel-shader tokens            pixel shader (n <= 0: none)
//   8  n, n words, the first a format      the format as vertex shader
#pragma once

#include <cstddef>
#include <cstdint>

namespace VEXL {

class GeoPrimState;
struct TextureStageBlock;
struct VertexShaderRecord;
struct PixelShaderRecord;

enum EffectAssignment : std::uint32_t {
  ETT_TEXTURE = 3,
  ETT_STAGE_BLOCK = 4,
  ETT_STATE = 5,
  ETT_VERTEX_SHADER = 6,
  ETT_PIXEL_SHADER = 7,
  ETT_VERTEX_FORMAT = 8,
};

struct ETTStateAssignment {
  std::uint32_t type;
  std::uint32_t offset;  // type 5: byte offset; type 3: stage-texture slot
  const TextureStageBlock* block;
  std::uint32_t stage;  // type 3: device stage
  std::uint32_t value;  // type 5
  VertexShaderRecord* vertexShader;
  PixelShaderRecord* pixelShader;
  std::uint8_t unsupported;  // type 7: a pixel shader the device cannot run
};

struct ETTPass {
  std::uint32_t count;
  ETTStateAssignment* mpStateAssignments;
};

struct ETTTechnique {
  std::uint32_t group;
  std::uint32_t count;
  ETTStateAssignment* mpStateAssignments;
  std::uint32_t passCount;
  ETTPass* mpPasses;
};

class ETTObject {
 public:
  // Parses, validates and selects; null when there is no memory or the
  // description does not parse within `available` words.
  static ETTObject* Create(const std::uint32_t* description, std::uint32_t available);
  static void Destroy(ETTObject* object);

  // The selected technique of the selected slot: its pass count, after its
  // own assignments (not type 4) are applied to the geometry state. 0 when
  // the slot has no technique.
  std::uint32_t GetPassCount(GeoPrimState* state);
  // Applies every assignment of the pass, in order.
  void ApplyPass(std::uint32_t pass, GeoPrimState* state);
  void SelectTechniques(std::uint32_t firstGroup);
  // The technique selected for the slot; -1 for none.
  std::int32_t GetTechniqueForSlot(std::uint32_t slot) const;
  std::uint32_t SlotCount() const { return groupCount; }
  bool IsValid(std::uint32_t technique) const { return technique < techniqueCount && mpTechniqueValid[technique]; }

  std::uint32_t* mVertexShaderDecl = nullptr;
  std::uint32_t declarationLength = 0;
  std::uint32_t techniqueCount = 0;
  std::uint8_t* mpTechniqueValid = nullptr;
  ETTTechnique* mpTechniques = nullptr;
  ETTTechnique** mppSelectedTechnique = nullptr;
  std::int32_t* selectedIndices = nullptr;
  std::uint32_t groupCount = 0;
  std::uint32_t selectedGroup = 0;
};

// Checks a description of `available` words from a file: counts and
// assignments inside it, known assignment types, stages, slots and offsets
// in range, declarations and shader functions ended by their end tokens. On
// success *used receives its length in words. False with a message.
bool EFFECT_validate(const std::uint32_t* words, std::uint32_t available, std::uint32_t* used, char* message,
                     std::size_t messageSize);

// The library's copy of the device capabilities, taken at the first effect
// construction; forgotten at library shutdown.
void EFFECT_forgetCaps();

}  // namespace VEXL
