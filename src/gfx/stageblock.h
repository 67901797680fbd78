// Texture-stage-state blocks: seventeen states for each of the eight texture
// stages and the index of the last stage a block sets, applied by
// differences from a cache of what the device was last told.
//
// A block is 137 32-bit words (effect descriptions in loaded objects carry
// them whole): the seventeen columns of eight stage values, then the last
// stage index.
#pragma once

#include <cstdint>

namespace VEXL {

constexpr std::uint32_t kStageColumns = 17;
constexpr std::uint32_t kStageCount = 8;
// The texture-stage state each column feeds, in column order.
extern const std::uint32_t kStageColumnStates[kStageColumns];

// Column indices.
enum StageColumn : std::uint32_t {
  COL_COLOROP,
  COL_COLORARG0,
  COL_COLORARG1,
  COL_COLORARG2,
  COL_ALPHAOP,
  COL_ALPHAARG0,
  COL_ALPHAARG1,
  COL_ALPHAARG2,
  COL_RESULTARG,
  COL_BUMPENVMAT00,
  COL_BUMPENVMAT01,
  COL_BUMPENVMAT10,
  COL_BUMPENVMAT11,
  COL_TEXCOORDINDEX,
  COL_BUMPENVLSCALE,
  COL_BUMPENVLOFFSET,
  COL_TEXTURETRANSFORMFLAGS,
};

struct TextureStageBlock {
  // Stage 0 modulates texture and current colour and selects the texture's
  // alpha; stages 1-7 are disabled, each reading its own coordinate set.
  TextureStageBlock();

  std::uint32_t values[kStageColumns][kStageCount];
  std::int32_t lastStage;

  // Sends the block's differences from the cache, stages 0 to the last
  // stage (at most 7), and disables the stages after it; nothing while a
  // pixel shader is bound.
  static void Apply(const TextureStageBlock* block);
  // Sends every state of the block to the stages the device has, and
  // disables the others.
  static void ApplyAll(const TextureStageBlock* block);
  // The cache back to the defaults, sent whole.
  static void Reset();

  // What the device was last told.
  static TextureStageBlock gCache;
};

static_assert(sizeof(TextureStageBlock) == 137 * 4);

}  // namespace VEXL
