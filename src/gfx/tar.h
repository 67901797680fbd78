// Texture records: one FSH shape bound to a device texture, with the sampler
// settings of the texture stage it is used on.
//
// Records that show the same shape share one shared part (the device
// texture, its palette, the pitches of its levels) with a reference count.
// The shared part of a shape with a metal bin is found through the bin: it
// holds "USED" and the index of the part in the library's table of metal-bin
// parts, so every record made from that shape finds the same texture. A shape
// without one gets a part of its own from the heap.
//
// A record is 48 bytes of 32-bit fields, the size of the templates inside
// loaded objects that the object constructor builds records over; its shared
// part and handle fields are 32-bit addresses, so records lie below 4 GB
// (loaded objects, the library's memory hooks, static data).
//
// Also here: the per-stage caches of what the device was last told about each
// texture stage, the render-target list, and the parser of statement texts
// that the texture-record and geometry-state constructors share.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gfx/statements.h"
#include "port/gfxdevice.h"

class DynamicLoader;

namespace VEXL {

// What one texture stage was last told. -1 (null for the texture): unknown.
struct TARStageCache {
  port::gfx::Texture* texture;
  std::int32_t addressU;
  std::int32_t addressV;
  std::int32_t addressW;
  std::int32_t maxAnisotropy;
  std::int32_t filter;
  std::int32_t mipFilter;
  float lodBias;
};

// The part that records showing one shape share.
struct TARShared {
  std::uint32_t references;
  std::uint32_t width;
  std::uint32_t height;
  std::uint32_t levels;
  std::uint32_t bitsPerPixel;
  port::gfx::Format deviceFormat;  // bit 31 set for swizzled shapes
  port::gfx::Texture* texture;
  port::gfx::Surface* depthSurface;  // render-target records only
  std::int32_t paletteNumber;        // -1 without a palette
  void* shape;
  const std::uint8_t* palette;  // entries of the shape's 32-bit palette block
  const std::uint8_t* pixels;   // level 0
  std::uint32_t flags;          // TARSHARED_*
  std::uint32_t* pitches;       // one per level, as the device reported it
};

constexpr std::uint32_t TARSHARED_MADE = 0x1;
constexpr std::uint32_t TARSHARED_HEAP = 0x2;  // freed when its count drops to 0

class TAR {
 public:
  static constexpr std::uint32_t kStages = 8;
  static constexpr std::uint32_t kRecordSize = 48;

  // The defaults below and a new heap shared part with count 1 and no shape.
  TAR();

  std::uint32_t stage = 0;      // 0..5
  std::uint32_t clampMode = 1;  // the mode last set by "SetClampMode" or a template flag
  std::uint32_t addressU = 1;   // 1 wrap, 2 mirror, 3 clamp, 4 border, 5 clamp to edge
  std::uint32_t addressV = 1;
  std::uint32_t addressW = 1;
  std::uint32_t maxAnisotropy;  // left as it was by the constructors
  std::int32_t filter = 2;      // 1 point, 2 bilinear, 3 anisotropic, 5 Gaussian cubic, -1 quincunx
  float lodBias = 0.0f;
  std::uint32_t mipMode = 2;  // 0 off, 1 nearest, 2 linear
  std::uint32_t shared = 0;   // 32-bit address of the TARShared
  std::uint32_t handle = 0;   // 32-bit address of the record itself
  std::uint32_t reserved = 0;

  TARShared* Shared() const;

  // Builds a record in the memory for the shape (the fallback shape when its
  // format is not the device's or it has no metal bin); false when no texture
  // could be made.
  static bool CreateFromShapeShared(void* memory, void* shape);
  // Rebinds a record to a shape (null: the fallback shape): the old part is
  // released first. False, the count not raised, when no texture could be made.
  static bool CreateFromShape(TAR* record, void* shape);
  // A record allocated with its own heap part filled from the shape, the
  // format list not asked (font sheets); null when there is no memory.
  static TAR* CreateRuntime(void* shape);
  // Releases a record made by CreateRuntime and frees it.
  static void DestroyRuntime(TAR* record);
  // Drops the record's reference to its part and takes it off the
  // render-target list.
  static void Release(TAR* record);
  // Pushes texture and sampler states to the record's stage, sending only
  // what differs from the stage's cache (the palette every time).
  static void Apply(const TAR* record);
  static void* GetShape(const TAR* record);
  // The record behind a handle (the address of its handle field).
  static bool SetStage(std::uint32_t* handle, std::uint32_t stage);
  // Copies every level of the shape into the texture.
  static bool UploadLevels(TAR* record);
  // Uploads the shape's 32-bit palette under a new palette number, then the
  // levels.
  static bool UploadWithPalette(TAR* record);

  // One cache per stage.
  static TARStageCache gStageCache[kStages];
  // Every stage cache unknown (after the device is created or reset).
  static void ResetStageCaches();
  // The stage's texture is unknown (the stage was unbound behind the cache).
  static void ForgetStageTexture(std::uint32_t stage);
};

static_assert(sizeof(TAR) == TAR::kRecordSize);

// The device format of a shape type (0 when it has none) and the reverse.
port::gfx::Format TAR_getDeviceFormat(std::uint8_t type);
std::uint8_t TAR_getShapeType(port::gfx::Format format);
// The format of a shape: bit 31 added for a swizzled shape, 0 for a packed one.
port::gfx::Format TAR_getShapeFormat(const void* shape);
// The shared part in the shape's metal bin (made there on first use); null
// when the shape has no metal bin of the 60 bytes a part needs.
TARShared* TAR_getMetalBinPart(void* shape);
// The shape "shape_" + the 4 characters of code: from the global symbol pool,
// else the loader's "SHAPE" symbols; null when neither has it.
void* TAR_findShape(const char* code, const DynamicLoader* loader);
// Whether the shape is the one the global symbol pool has for the code.
bool TAR_isGlobalShape(const char* code, const void* shape);
// The same as TAR_findShape, but a shape the loader's object holds must lie in its data and
// pass the shape checks: null (with a report) otherwise. Outside the global
// pool nothing but the object's own shapes is taken.
void* TAR_findCheckedShape(const char* code, const DynamicLoader* loader);
// Metal-bin parts alive (tests).
std::uint32_t TAR_liveMetalBinParts();

// Enum names of the text settings: "VEXL::CM_", "VEXL::FM_" and "VEXL::MMM_"
// names, and "VEXL::STAGE_" and "VEXL::PCCM_" names. Unknown names are
// reported and give 0.
std::int32_t TAR_parseModeName(const char* name);
std::int32_t TAR_parseStageValue(const char* name);

// The render-target list: records whose texture (flag bit 0) and depth
// surface (bit 1) live in the default pool and are released before a device
// reset and made again after it.
constexpr std::uint32_t TAR_RENDER_TEXTURE = 0x1;
constexpr std::uint32_t TAR_RENDER_DEPTH = 0x2;
bool TAR_addRenderTarget(TAR* record, std::uint32_t flags);
void TAR_releaseRenderTargets();
void TAR_recreateRenderTargets();

// A parsed statement text: a copy of the text cut into statements.
struct TARStatements {
  char* text = nullptr;
  std::size_t textSize = 0;
  SpecStatement* statements = nullptr;
  const char** values = nullptr;
  std::uint32_t count = 0;
  std::uint32_t capacity = 0;  // of both arrays
};

// Parses a statement text: the text is copied; leading ',', ';' and '='
// are skipped; a token ended by '=' names a statement, tokens ended by ','
// are its values, ';' or the end of the text closes it with its last value.
// A statement closed without a name is named by its first token ("UID;").
// A second '=' in one statement is reported and closes the statement
// before it. False, with nothing allocated, for a null text or no memory.
bool TAR_parseSpec(const char* text, TARStatements* spec);
void TAR_freeSpec(TARStatements* spec);

}  // namespace VEXL

namespace Constructors {

// The object constructors of texture records: a record built in place from
// the 48-byte template of a loaded object, and an array of records made from
// a text of statements (count out: records made; flag out: set by "UID").
void TARConstructor(void* templateRecord, DynamicLoader* loader);
void TARDestructor(void* record);
void* RuntimeAllocTARConstructor(const char* text, DynamicLoader* loader, std::uint32_t* count, std::uint8_t* flag);
void RuntimeAllocTARDestructor(void* records, std::uint32_t count);

}  // namespace Constructors
