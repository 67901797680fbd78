// Checks of the graphics records of loaded objects, before any of them is
// built.
//
// Objects come from disk. The loader refuses broken ELF; on top of that,
// before the loader constructs any record of an object, the library checks
// every render method, model and texture-record template in it: PCode blocks
// and effect descriptions (gfx/pcode.h, gfx/effect.h), name lists, the tables
// of models (symbols, groups, geoprim lists, texture slots, patch list), the
// slots of geoprims and the data they point at inside the object, the chains
// of child models, and that nothing construction or drawing writes shares
// bytes with another record or with the loader's symbol tables. An object
// that fails is reported with the reason and refused, so nothing of it is
// constructed.
#pragma once

#include <cstddef>
#include <cstdint>

class DynamicLoader;

namespace VEXL {

// The loader's object check (platform/objload.h), installed while the
// library is initialised: true for an object without graphics records or one
// whose records pass; otherwise it reports why and answers false.
bool OBJECT_checkBeforeConstruction(const DynamicLoader* loader);
// The whole check (tests and tools): false with a message.
bool OBJECT_check(const DynamicLoader* loader, char* message, std::size_t messageSize);

// A report made once per method and kind (kind 0: nothing drawn, 1: palette
// cut), until the method is destroyed.
void OBJECT_reportOnce(const void* method, int kind, const char* format, ...) __attribute__((format(printf, 3, 4)));
void OBJECT_forgetReports(const void* method);

}  // namespace VEXL
