// Texture records: the per-stage caches of what the device was last told
// about each texture stage (texture and sampler states), and the parser of
// statement texts that the texture-record and geometry-state
// constructors share.
//
// The records themselves (VEXL::TAR's fields, shared parts, uploads) and their
// object constructors are stand-ins until the texture records are built (see
// standin_tar.cpp).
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

class TAR {
 public:
  static constexpr std::uint32_t kStages = 8;
  // One cache per stage.
  static TARStageCache gStageCache[kStages];
  // Every stage cache unknown (after the device is created or reset).
  static void ResetStageCaches();
  // The stage's texture is unknown (the stage was unbound behind the cache).
  static void ForgetStageTexture(std::uint32_t stage);
};

// Before and after a device reset: the render-target textures and their depth
// surfaces are released, then made again.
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
