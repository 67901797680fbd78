/*
 * Sends texture-stage states to the device, using gCache as the record of what each stage holds.
 * Apply compares a block with that record and sends the differences, so it is right only while the
 * cache and the device agree. ApplyAll sends without comparing and brings the two back in step;
 * Reset uses it with the default block. Without a device Apply leaves the cache alone, while
 * ApplyAll still stores the block.
 */
#include "gfx/stageblock.h"

#include <algorithm>

#include "gfx/device.h"
#include "gfx/deviceinfo.h"
#include "gfx/statecache.h"
#include "gfx/tar.h"

namespace VEXL {

namespace gfx = port::gfx;

// The order must match StageColumn, because the same column index picks both the value and the
// state it is sent as.
const std::uint32_t kStageColumnStates[kStageColumns] = {
    gfx::TSS_COLOROP,       gfx::TSS_COLORARG0,      gfx::TSS_COLORARG1,      gfx::TSS_COLORARG2,
    gfx::TSS_ALPHAOP,       gfx::TSS_ALPHAARG0,      gfx::TSS_ALPHAARG1,      gfx::TSS_ALPHAARG2,
    gfx::TSS_RESULTARG,     gfx::TSS_BUMPENVMAT00,   gfx::TSS_BUMPENVMAT01,   gfx::TSS_BUMPENVMAT10,
    gfx::TSS_BUMPENVMAT11,  gfx::TSS_TEXCOORDINDEX,  gfx::TSS_BUMPENVLSCALE,  gfx::TSS_BUMPENVLOFFSET,
    gfx::TSS_TEXTURETRANSFORMFLAGS};

TextureStageBlock TextureStageBlock::gCache;

// Columns not set in the loop, such as the bump matrix and the transform flags, stay 0 from
// values{}.
TextureStageBlock::TextureStageBlock() : values{}, lastStage(0) {
  for (std::uint32_t stage = 0; stage < kStageCount; ++stage) {
    const bool first = stage == 0;
    values[COL_COLOROP][stage] = first ? gfx::TOP_MODULATE : gfx::TOP_DISABLE;
    values[COL_COLORARG0][stage] = gfx::TA_CURRENT;
    values[COL_COLORARG1][stage] = gfx::TA_TEXTURE;
    values[COL_COLORARG2][stage] = gfx::TA_CURRENT;
    values[COL_ALPHAOP][stage] = first ? gfx::TOP_SELECTARG1 : gfx::TOP_DISABLE;
    values[COL_ALPHAARG0][stage] = gfx::TA_CURRENT;
    values[COL_ALPHAARG1][stage] = gfx::TA_TEXTURE;
    values[COL_ALPHAARG2][stage] = gfx::TA_CURRENT;
    values[COL_RESULTARG][stage] = gfx::TA_CURRENT;
    values[COL_TEXCOORDINDEX][stage] = stage;
  }
}

void TextureStageBlock::Apply(const TextureStageBlock* block) {
  // Returning before the cache is touched keeps the differences for a later call to send.
  if (!gpDevice || !block || STATE_getPixelShader() != 0) return;
  // The index comes from files: never past the eight stages.
  const std::int32_t last = std::clamp<std::int32_t>(block->lastStage, -1, kStageCount - 1);
  // With a last stage of -1 this loop does nothing and the one below disables all eight stages;
  // with 2 it compares stages 0 to 2 and leaves 3 to 7 to be disabled.
  for (std::int32_t s = 0; s <= last; ++s) {
    const auto stage = static_cast<std::uint32_t>(s);
    bool colourOpChanged = false;
    for (std::uint32_t col = 0; col < kStageColumns; ++col) {
      const std::uint32_t v = block->values[col][stage];
      if (v == gCache.values[col][stage]) continue;
      gCache.values[col][stage] = v;
      gpDevice->SetTextureStageState(stage, kStageColumnStates[col], v);
      if (col == COL_COLOROP) colourOpChanged = true;
    }
    // A stage that now only passes the diffuse colour on reads no texture.
    const std::uint32_t op = block->values[COL_COLOROP][stage];
    // Tested after the whole column loop, and only if this call changed the colour operation.
    if (colourOpChanged && ((op == gfx::TOP_SELECTARG1 && block->values[COL_COLORARG1][stage] == gfx::TA_DIFFUSE) ||
                            (op == gfx::TOP_SELECTARG2 && block->values[COL_COLORARG2][stage] == gfx::TA_DIFFUSE))) {
      gpDevice->SetTexture(stage, nullptr);
      TAR::ForgetStageTexture(stage);
    }
  }
  // Only the colour operation is sent. The other cached columns keep what the device still holds,
  // so a stage enabled later gets just its real differences.
  for (auto stage = static_cast<std::uint32_t>(last + 1); stage < kStageCount; ++stage) {
    if (gCache.values[COL_COLOROP][stage] == gfx::TOP_DISABLE) continue;
    gCache.values[COL_COLOROP][stage] = gfx::TOP_DISABLE;
    gpDevice->SetTextureStageState(stage, gfx::TSS_COLOROP, gfx::TOP_DISABLE);
  }
}

void TextureStageBlock::ApplyAll(const TextureStageBlock* block) {
  if (!block) return;
  // Reset passes the cache itself, which needs no copy.
  if (block != &gCache) gCache = *block;
  if (!gpDevice) return;
  const DeviceInfo* info = GetDevice();
  const std::uint32_t stages = std::min<std::uint32_t>(info ? info->caps.MaxTextureBlendStages : kStageCount,
                                                       kStageCount);
  for (std::uint32_t stage = 0; stage < stages; ++stage)
    for (std::uint32_t col = 0; col < kStageColumns; ++col)
      gpDevice->SetTextureStageState(stage, kStageColumnStates[col], gCache.values[col][stage]);
  // On a device with 4 blend stages, stages 0 to 3 get all seventeen states and 4 to 7 only these
  // three. The cached operations are overwritten so that they match what is sent.
  for (std::uint32_t stage = stages; stage < kStageCount; ++stage) {
    gCache.values[COL_COLOROP][stage] = gfx::TOP_DISABLE;
    gCache.values[COL_ALPHAOP][stage] = gfx::TOP_DISABLE;
    gpDevice->SetTextureStageState(stage, gfx::TSS_COLOROP, gfx::TOP_DISABLE);
    gpDevice->SetTextureStageState(stage, gfx::TSS_ALPHAOP, gfx::TOP_DISABLE);
    gpDevice->SetTextureStageState(stage, gfx::TSS_TEXCOORDINDEX, gCache.values[COL_TEXCOORDINDEX][stage]);
  }
}

void TextureStageBlock::Reset() {
  gCache = TextureStageBlock();
  ApplyAll(&gCache);
}

}  // namespace VEXL
