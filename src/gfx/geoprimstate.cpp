/*
 * Keeps a set of fixed-function render states and sends it to the device, leaving out what the
 * device was already told. A GeoPrimState is filled through its setters, or from a text whose
 * statements CreateFromText hands to SetByName or stores itself; nothing reaches the device before
 * Apply. Apply compares the state with g_cache, one record shared by all GeoPrimState objects.
 * Code that changes these device states by another route has to call GeoPrimState_resetCache, or a
 * later Apply may skip a state it believes is still set.
 */
#include "gfx/geoprimstate.h"

#include <cstring>
#include <iterator>
#include <new>

#include "gfx/device.h"
#include "gfx/deviceinfo.h"
#include "gfx/display.h"
#include "gfx/library.h"
#include "gfx/statecache.h"
#include "gfx/tar.h"
#include "platform/objload.h"

namespace VEXL {

namespace gfx = port::gfx;

namespace {

// What the device was last told of the states Apply sends; -1 unknown.
struct Cache {
  std::int32_t fillMode, blendOperation, cullEnable, cullDirection, shading, depthTest;
  std::int32_t blendMode, blendSource, blendDestination;
  std::int32_t alphaTestEnable, alphaReference, alphaFunction, transparency;
  std::int32_t patchSegments;  // whole segments; 1 after a reset
  std::int32_t zWrite;         // -2 after a reset: unknown
};

// The depth-write entry needs -2 because -1 is a real value there: "use the display's setting".
// Patch segments start at 1, the device's own default, so a state asking for one segment sends
// nothing after a reset.
constexpr Cache kUnknown{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 1, -2};
Cache g_cache = kUnknown;

// Primitive kinds without a device counterpart map to -1. The numbers are what the setters store
// and, for the comparison functions, what Apply sends on unchanged.
constexpr NamedValue kNames[] = {
    Named("VEXL::PT_POINTLIST", 1),
    Named("VEXL::PT_LINELIST", 2),
    Named("VEXL::PT_LINESTRIP", 3),
    Named("VEXL::PT_TRIANGLELIST", 4),
    Named("VEXL::PT_TRIANGLESTRIP", 5),
    Named("VEXL::PT_TRIANGLEFAN", 6),
    Named("VEXL::PT_LINELOOP", -1),
    Named("VEXL::PT_QUADLIST", -1),
    Named("VEXL::PT_QUADSTRIP", -1),
    Named("VEXL::PT_POLYGON", -1),
    Named("VEXL::PT_SPRITE", -1),
    Named("VEXL::S_FLAT", 0),
    Named("VEXL::S_GOURAUD", 1),
    Named("VEXL::S_SPECULAR", 2),
    Named("VEXL::ABM_OFF", 0),
    Named("VEXL::ABM_BLEND", 1),
    Named("VEXL::ABM_ADD", 2),
    Named("VEXL::ABM_ATTENUATE", 3),
    Named("VEXL::ABM_MODULATE", 4),
    Named("VEXL::ABM_SUBTRACT", 5),
    Named("VEXL::ABM_CUSTOM", 6),
    Named("VEXL::ATM_NEVER", 1),
    Named("VEXL::ATM_LESS", 2),
    Named("VEXL::ATM_EQUAL", 3),
    Named("VEXL::ATM_LEQUAL", 4),
    Named("VEXL::ATM_GREATER", 5),
    Named("VEXL::ATM_NOTEQUAL", 6),
    Named("VEXL::ATM_GEQUAL", 7),
    Named("VEXL::ATM_ALWAYS", 8),
    Named("VEXL::DTM_NEVER", 1),
    Named("VEXL::DTM_LESS", 2),
    Named("VEXL::DTM_EQUAL", 3),
    Named("VEXL::DTM_LEQUAL", 4),
    Named("VEXL::DTM_GREATER", 5),
    Named("VEXL::DTM_NOTEQUAL", 6),
    Named("VEXL::DTM_GEQUAL", 7),
    Named("VEXL::DTM_ALWAYS", 8),
    Named("VEXL::TM_OPAQUE", 0),
    Named("VEXL::TM_ALPHA", 1),
    Named("VEXL::TM_CHROMAKEY", 2),
    Named("VEXL::TCT_STQ", 0),
    Named("VEXL::TCT_UV", 1),
    Named("VEXL::CD_CLOCKWISE", 2),
    Named("VEXL::CD_COUNTERCLOCKWISE", 3),
    Named("VEXL::DBT_NONE", 0),
    Named("VEXL::DBT_Z", 1),
    Named("VEXL::DBT_W", 2),
};

// Values for the PCEXTOBJ_ statements. Fill modes, blend operations and blend factors go to the
// device as they stand, so they must equal its constants; only the cull direction is translated in
// Apply.
constexpr NamedValue kPcValues[] = {
    Named("VEXL::PCFM_POINT", 1),
    Named("VEXL::PCFM_WIREFRAME", 2),
    Named("VEXL::PCFM_SOLID", 3),
    Named("VEXL::PCCD_CW", 0),
    Named("VEXL::PCCD_CCW", 1),
    Named("VEXL::PCBO_ADD", 1),
    Named("VEXL::PCBO_SUBTRACT", 2),
    Named("VEXL::PCBO_REVSUBTRACT", 3),
    Named("VEXL::PCBO_MIN", 4),
    Named("VEXL::PCBO_MAX", 5),
    Named("VEXL::PCBF_ZERO", 1),
    Named("VEXL::PCBF_ONE", 2),
    Named("VEXL::PCBF_SRCCOLOR", 3),
    Named("VEXL::PCBF_INVSRCCOLOR", 4),
    Named("VEXL::PCBF_SRCALPHA", 5),
    Named("VEXL::PCBF_INVSRCALPHA", 6),
    Named("VEXL::PCBF_DESTALPHA", 7),
    Named("VEXL::PCBF_INVDESTALPHA", 8),
    Named("VEXL::PCBF_DESTCOLOR", 9),
    Named("VEXL::PCBF_INVDESTCOLOR", 10),
    Named("VEXL::PCBF_SRCALPHASAT", 11),
    Named("VEXL::PCBF_BOTHSRCALPHA", 12),
    Named("VEXL::PCBF_BOTHINVSRCALPHA", 13),
};

struct BlendPreset {
  std::int32_t source, destination, operation;
};

// Indexed by blend mode, 0 to 5, so the order must follow the ABM_ numbers above. ABM_CUSTOM (6)
// has no entry on purpose: its factors are set separately.
constexpr BlendPreset kBlendPresets[] = {
    {gfx::BLEND_ONE, gfx::BLEND_ZERO, gfx::BLENDOP_ADD},             // off
    {gfx::BLEND_SRCALPHA, gfx::BLEND_INVSRCALPHA, gfx::BLENDOP_ADD},  // blend
    {gfx::BLEND_SRCALPHA, gfx::BLEND_ONE, gfx::BLENDOP_ADD},          // add
    {gfx::BLEND_SRCALPHA, gfx::BLEND_ZERO, gfx::BLENDOP_ADD},         // attenuate
    {gfx::BLEND_DESTCOLOR, gfx::BLEND_ZERO, gfx::BLENDOP_ADD},        // modulate
    {gfx::BLEND_ONE, gfx::BLEND_ONE, gfx::BLENDOP_REVSUBTRACT},       // subtract
};

// Only the low byte of a flag counts: 0x101 gives 1 and 0x100 gives 0.
std::int32_t byteOf(std::uint32_t flag) { return static_cast<std::int32_t>(flag & 0xFF); }

// A number of a statement: reported and left as it was when it cannot be read.
void setDecimal(std::int32_t* field, const SpecStatement& s) {
  std::int32_t v;
  if (ParseDecimal(s.Value(0), &v))
    *field = v;
  else
    Report(0, "INTERNAL ERROR: Invalid GeoPrimState value %s\n", s.Value(0) ? s.Value(0) : "");
}

// Sends a render state when it differs from its cache.
void send(std::int32_t* cached, std::int32_t value, std::uint32_t state) {
  // The caller must have made sure that gpDevice exists; Apply returns before its first send when
  // it does not.
  if (*cached == value) return;
  *cached = value;
  gpDevice->SetRenderState(state, static_cast<std::uint32_t>(value));
}

// False without a device too.
bool deviceBlendsByOperation() {
  const DeviceInfo* info = GetDevice();
  return info && (info->caps.PrimitiveMiscCaps & gfx::PMISCCAPS_BLENDOP);
}

}  // namespace

// The value starts at 0 for a name the table lacks, and the failure is only reported. The caller
// cannot tell it from a real 0 such as S_FLAT or ABM_OFF.
std::int32_t GeoPrimState_parseName(const char* name) {
  std::int32_t value = 0;
  if (!FindNamedValue(kNames, std::size(kNames), name, &value))
    Report(0, "INTERNAL ERROR: Invalid GeoPrimState function parameter '%s'\n", name ? name : "");
  return value;
}

// Same scheme as GeoPrimState_parseName, with the other table.
std::int32_t GeoPrimState_parsePcValue(const char* name) {
  std::int32_t value = 0;
  if (!FindNamedValue(kPcValues, std::size(kPcValues), name, &value))
    Report(0, "INTERNAL ERROR: Invalid GeoPrimState value %s\n", name ? name : "");
  return value;
}

// Makes the next Apply send its states again, apart from a patch segment count of 1.
void GeoPrimState_resetCache() { g_cache = kUnknown; }

// Like the other plain setters, this stores the value without checking it and returns true.
bool GeoPrimState::SetPrimitiveType(std::int32_t type) {
  primitiveType = type;
  return true;
}

bool GeoPrimState::SetShading(std::int32_t mode) {
  shading = mode;
  return true;
}

bool GeoPrimState::SetCullEnable(std::uint32_t flag) {
  cullEnable = byteOf(flag);
  return true;
}

bool GeoPrimState::SetCullDirection(std::int32_t direction) {
  cullDirection = direction;
  return true;
}

bool GeoPrimState::SetDepthTestMethod(std::int32_t function) {
  depthTestMethod = function;
  return true;
}

// The mode is stored even when it has no preset; the result is then false and the factors and
// operation keep their earlier values. Mode 2 sets source alpha, one and add.
bool GeoPrimState::SetAlphaBlendMode(std::int32_t mode) {
  alphaBlendMode = mode;
  if (mode < 0 || mode >= static_cast<std::int32_t>(std::size(kBlendPresets))) return false;
  blendSource = kBlendPresets[mode].source;
  blendDestination = kBlendPresets[mode].destination;
  blendOperation = kBlendPresets[mode].operation;
  return true;
}

bool GeoPrimState::SetAlphaTestEnable(std::uint32_t flag) {
  alphaTestEnable = byteOf(flag);
  return true;
}

bool GeoPrimState::SetAlphaCompareValue(std::int32_t value) {
  alphaCompareValue = value;
  return true;
}

bool GeoPrimState::SetAlphaTestMethod(std::int32_t function) {
  alphaTestMethod = function;
  return true;
}

bool GeoPrimState::SetTextureEnable(std::uint32_t flag) {
  textureEnable = byteOf(flag);
  return true;
}

// No such setting is kept, so the statement is refused.
bool GeoPrimState::SetTextureCoordType(std::int32_t) { return false; }

bool GeoPrimState::SetTransparencyMethod(std::int32_t method) {
  transparencyMethod = method;
  return true;
}

// The low byte is never negative, so this setter cannot produce the -1 that hands depth writes to
// the display.
bool GeoPrimState::SetZWriteEnable(std::uint32_t flag) {
  zWrite = byteOf(flag);
  return true;
}

// True means the statement was recognised, with the setter's own result where one is called. An
// unreadable number still gives true, as it has been reported and the field left alone.
bool GeoPrimState::SetByName(GeoPrimState* state, const SpecStatement& s) {
  if (!state || !s.name) return false;
  if (s.Is("SetPrimitiveType")) return state->SetPrimitiveType(GeoPrimState_parseName(s.Value(0)));
  if (s.Is("SetShading")) return state->SetShading(GeoPrimState_parseName(s.Value(0)));
  if (s.Is("SetDepthTestMethod")) return state->SetDepthTestMethod(GeoPrimState_parseName(s.Value(0)));
  if (s.Is("SetTransparencyMethod")) return state->SetTransparencyMethod(GeoPrimState_parseName(s.Value(0)));
  if (s.Is("SetAlphaTestMethod")) return state->SetAlphaTestMethod(GeoPrimState_parseName(s.Value(0)));
  if (s.Is("SetCullEnable")) return state->SetCullEnable(ParseBoolean(s.Value(0)));
  if (s.Is("SetTextureEnable")) return state->SetTextureEnable(ParseBoolean(s.Value(0)));
  if (s.Is("SetAlphaTestEnable")) return state->SetAlphaTestEnable(ParseBoolean(s.Value(0)));
  if (s.Is("SetAlphaCompareValue")) {
    setDecimal(&state->alphaCompareValue, s);
    return true;
  }
  if (s.Is("SetAlphaBlendMode")) return state->SetAlphaBlendMode(GeoPrimState_parseName(s.Value(0)));
  if (s.Is("SetTextureCoordType")) return state->SetTextureCoordType(GeoPrimState_parseName(s.Value(0)));
  // The colour is parsed only so that a bad one is reported; no field receives it.
  if (s.Is("SetChromaColour")) {
    std::uint32_t colour;
    if (!ParseHex(s.Value(0), &colour))
      Report(0, "INTERNAL ERROR: Invalid GeoPrimState value %s\n", s.Value(0) ? s.Value(0) : "");
    return true;
  }
  return false;
}

// Builds a state from a text of statements, applied in order, so a later one wins:
// SetAlphaBlendMode after PCEXTOBJ_SetAlphaBlend replaces its factors when the mode has a preset.
// Null when the text cannot be parsed or memory runs out. The caller frees the result with
// Destroy.
GeoPrimState* GeoPrimState::CreateFromText(const char* text, DynamicLoader*, std::uint8_t* flag) {
  TARStatements spec;
  if (!TAR_parseSpec(text, &spec)) return nullptr;
  void* block = Alloc(sizeof(GeoPrimState), "VEXL::GeoPrimState");
  if (!block) {
    // The parsed statements have to be freed on this path as well.
    TAR_freeSpec(&spec);
    return nullptr;
  }
  // Settings the text does not mention keep the constructor's defaults.
  auto* state = new (block) GeoPrimState();
  for (std::uint32_t i = 0; i < spec.count; ++i) {
    const SpecStatement& s = spec.statements[i];
    // Changes nothing in the state; it only tells the caller, if asked, that the text has a UID.
    if (s.Is("UID")) {
      if (flag) *flag = 1;
    } else if (std::strncmp(s.name, "PCEXTOBJ", 8) != 0) {
      // The result is ignored, so an unknown statement does not stop the rest from being read.
      SetByName(state, s);
    } else if (s.Is("PCEXTOBJ_SetCullDirection")) {
      state->cullDirection = GeoPrimState_parsePcValue(s.Value(0));
    } else if (s.Is("PCEXTOBJ_SetFillMode")) {
      state->fillMode = GeoPrimState_parsePcValue(s.Value(0));
    } else if (s.Is("PCEXTOBJ_SetBlendOperation")) {
      // Parsed before the device is asked, so that a wrong name is reported on every device.
      // Without blend operation support the earlier operation stays.
      const std::int32_t op = GeoPrimState_parsePcValue(s.Value(0));
      if (deviceBlendsByOperation()) state->blendOperation = op;
    } else if (s.Is("PCEXTOBJ_SetAlphaBlend")) {
      // Three values in a fixed order: source factor, destination factor, operation.
      state->blendSource = GeoPrimState_parsePcValue(s.Value(0));
      state->blendDestination = GeoPrimState_parsePcValue(s.Value(1));
      state->blendOperation = GeoPrimState_parsePcValue(s.Value(2));
    } else if (s.Is("PCEXTOBJ_SetNumPatchSegments")) {
      float segments;
      if (ParseFloat(s.Value(0), &segments))
        state->patchSegments = segments;
      else
        Report(0, "INTERNAL ERROR: Invalid GeoPrimState value %s\n", s.Value(0) ? s.Value(0) : "");
    } else if (s.Is("PCEXTOBJ_SetZWritesEnable")) {
      state->zWrite = static_cast<std::int32_t>(ParseBoolean(s.Value(0)));
    }
  }
  TAR_freeSpec(&spec);
  return state;
}

// Only for states from CreateFromText: the memory goes back to the allocator with the size it was
// requested with. Null is accepted.
void GeoPrimState::Destroy(GeoPrimState* state) {
  if (state) Free(state, sizeof(GeoPrimState));
}

// Returns false only for a null state. The order of the tests matters at the top: the primitive
// type is recorded even without a device, and the rest needs one.
bool GeoPrimState::Apply(const GeoPrimState* state) {
  if (!state) return false;
  STATE_setPrimitiveType(static_cast<std::uint32_t>(state->primitiveType));
  if (!gpDevice) return true;

  // Unbinds the textures of all stages. The call is made only where the stage cache shows one, and
  // the cache entry is cleared so that a later texture is bound again.
  if (!state->textureEnable) {
    for (std::uint32_t stage = 0; stage < TAR::kStages; ++stage) {
      if (TAR::gStageCache[stage].texture) gpDevice->SetTexture(stage, nullptr);
      TAR::gStageCache[stage].texture = nullptr;
    }
  }

  if (state->zWrite != g_cache.zWrite) {
    // -1 leaves the choice to the display, which is made to send its own setting again because an
    // earlier state may have overridden it. Without a current display nothing is sent.
    if (state->zWrite == -1) {
      g_cache.zWrite = -1;
      Library* library = GetLibrary();
      if (Display* display = library ? library->GetCurrentDisplay() : nullptr)
        display->SetZWriteEnable(display->GetZWriteEnable());
    } else {
      g_cache.zWrite = state->zWrite & 1;
      gpDevice->SetRenderState(gfx::RS_ZWRITEENABLE, static_cast<std::uint32_t>(state->zWrite));
      // The display's cache of the same state must not go stale.
      NoteZWriteEnable(state->zWrite & 1);
    }
  }

  // The value comes from files and effect passes: a number out of range (or
  // not a number) is clamped, never converted blindly.
  const float p = state->patchSegments;
  // NaN is the one value that differs from itself and becomes 0. 2147483520 is the largest float
  // below 2 to the 31st, so anything from there up is pinned to the largest integer.
  const std::int32_t segments = !(p == p)              ? 0
                                : p >= 2147483520.0f   ? 2147483647
                                : p <= -2147483648.0f  ? -2147483647 - 1
                                                       : static_cast<std::int32_t>(p);
  // Whole numbers decide whether anything is sent, but the device gets the float itself: going
  // from 2.75 to 3.25 sends 3.25.
  if (segments != g_cache.patchSegments) {
    g_cache.patchSegments = segments;
    gpDevice->SetRenderState(gfx::RS_PATCHSEGMENTS, FloatState(state->patchSegments));
    gpDevice->SetRenderState(gfx::RS_PATCHEDGESTYLE, 0);
  }

  send(&g_cache.fillMode, state->fillMode, gfx::RS_FILLMODE);
  send(&g_cache.blendOperation, state->blendOperation, gfx::RS_BLENDOP);

  // Two fields feed one device state, so a change in either sends it. With culling off the
  // direction has no effect; otherwise 0 selects CULL_CW and other values CULL_CCW.
  if (state->cullEnable != g_cache.cullEnable || state->cullDirection != g_cache.cullDirection) {
    g_cache.cullEnable = state->cullEnable;
    g_cache.cullDirection = state->cullDirection;
    const std::uint32_t mode = !state->cullEnable           ? gfx::CULL_NONE
                               : state->cullDirection == 0 ? gfx::CULL_CW
                                                           : gfx::CULL_CCW;
    gpDevice->SetRenderState(gfx::RS_CULLMODE, mode);
  }

  // One value drives two device states: 0 is flat, 1 Gouraud, 2 Gouraud with specular. Other
  // values are noted in the cache but not sent.
  if (state->shading != g_cache.shading) {
    g_cache.shading = state->shading;
    if (state->shading >= 0 && state->shading <= 2) {
      gpDevice->SetRenderState(gfx::RS_SHADEMODE, state->shading == 0 ? gfx::SHADE_FLAT : gfx::SHADE_GOURAUD);
      gpDevice->SetRenderState(gfx::RS_SPECULARENABLE, state->shading == 2 ? 1 : 0);
    }
  }

  send(&g_cache.depthTest, state->depthTestMethod, gfx::RS_ZFUNC);

  // The factors are sent as a pair when the mode or either of them changes. The blend operation
  // has its own cache entry and was handled above.
  if (state->alphaBlendMode != g_cache.blendMode || state->blendSource != g_cache.blendSource ||
      state->blendDestination != g_cache.blendDestination) {
    g_cache.blendMode = state->alphaBlendMode;
    g_cache.blendSource = state->blendSource;
    g_cache.blendDestination = state->blendDestination;
    gpDevice->SetRenderState(gfx::RS_SRCBLEND, static_cast<std::uint32_t>(state->blendSource));
    gpDevice->SetRenderState(gfx::RS_DESTBLEND, static_cast<std::uint32_t>(state->blendDestination));
  }

  send(&g_cache.alphaTestEnable, state->alphaTestEnable, gfx::RS_ALPHATESTENABLE);
  send(&g_cache.alphaReference, state->alphaCompareValue, gfx::RS_ALPHAREF);
  send(&g_cache.alphaFunction, state->alphaTestMethod, gfx::RS_ALPHAFUNC);

  // 0 and 1 switch alpha blending off and on. Chroma key (2) leaves the device as it was but is
  // still cached, so a following 1 is sent again.
  if (state->transparencyMethod != g_cache.transparency) {
    g_cache.transparency = state->transparencyMethod;
    if (state->transparencyMethod == 0 || state->transparencyMethod == 1)
      gpDevice->SetRenderState(gfx::RS_ALPHABLENDENABLE, static_cast<std::uint32_t>(state->transparencyMethod));
  }
  return true;
}

}  // namespace VEXL
