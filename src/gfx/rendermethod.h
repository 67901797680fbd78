// Render methods: named ways of drawing geometry. A method holds a block of
// PCode programs (gfx/pcode.h), an effect description with its techniques
// (gfx/effect.h), the names of the parameters its programs read and the
// device buffers built from the vertex and index data its programs point at.
//
// Static methods ("Gouraud", "Texture") are objects of the program, linked
// into the library's method list before the main routine runs and built at
// the first device set-up. Loaded methods are records inside loaded objects:
// the object loader calls Construct on each and Destroy when it unloads.
//
// A method is a record of thirteen 32-bit words, the same for both kinds; its
// pointer fields are 32-bit addresses, so methods and the blocks they point
// at lie below 4 GB (loaded objects, static data, the library's memory hooks).
//
// Drawing a geoprim is Execute: its parameter block is the method's address
// and then one 8-byte slot (count, address) per op of the program after its
// header; slot 0 points at the primitive header (gfx/pcode.h).
//
// Main thread only.
#pragma once

#include <cstdint>

class DynamicLoader;

namespace VEXL {

class ETTObject;

class RenderMethod {
 public:
  // A static method: no program table, parent or stream block, technique
  // parameter -1; pushed on the library's method list. names: 32-bit
  // addresses of the parameter names, ended by 0.
  RenderMethod(const std::uint32_t* programs, const std::uint32_t* effectDescription, ETTObject* effect,
               const std::uint32_t* names, std::uint32_t sharedStreams, const char* name);
  // A copy of parent with its own PCode block: built at once when the
  // parent's effect object exists, else when the device is set up.
  explicit RenderMethod(RenderMethod& parent);
  RenderMethod(const RenderMethod&) = delete;
  RenderMethod& operator=(const RenderMethod&) = delete;

  // The object loader's constructor for "RenderMethod" records: the number of
  // technique slots. An object whose graphics records do not check out is
  // refused (reported and unloaded) before anything of it is built.
  static std::uint32_t Construct(void* record, DynamicLoader* loader);
  // The loader's destructor: device buffers, the effect object (unless
  // inherited) and the program table go.
  static void Destroy(void* record);
  // At a display's first device set-up: builds every registered method and
  // every copy waiting for a device.
  static void BuildRegistered();
  // When a display is destroyed: Destroy on every registered method.
  static void DestroyRegistered();
  // The registered method of that name, or null.
  static RenderMethod* FindRegistered(const char* name);

  // Draws the geoprim whose parameter block this is (its first word is this
  // method).
  void Execute(std::uint32_t* geoprim);
  // Draws a geoprim by the method its first word names.
  static void ExecuteGeoprim(std::uint32_t* geoprim);
  // Frees the device part, the PCode block and the program table of a copy.
  void Release();
  // Model construction shows each geoprim's method in order: two geoprims in
  // a row of one method leave its ops 2, 10 and 12 as op 1 (the second has
  // nothing to upload that the first did not).
  static bool PatchForGeoprim(RenderMethod* method, std::uint32_t index);
  // Forgets the method the patch saw last.
  static void ForgetPatchState();

  // Parameter slots the method's programs take (the most of any program).
  std::uint32_t SlotCount() const;
  std::uint32_t TechniqueSlots() const;
  // The program of a technique slot, or null.
  const std::uint32_t* Program(std::uint32_t slot) const;
  ETTObject* Effect() const;
  const char* Name() const;
  // Whether the address is a method the library built (static or loaded).
  static bool IsKnown(const void* method);

  std::uint32_t programs = 0;           // the PCode block
  std::uint32_t programTable = 0;       // one program per technique slot, behind its byte size
  std::uint32_t effectDescription = 0;  // the technique data
  std::uint32_t effectObject = 0;       // the ETTObject (shared with the parent by copies)
  std::uint32_t next = 0;               // the library's method list
  std::uint32_t parameterNames = 0;     // 32-bit addresses of names, ended by 0
  std::uint32_t sharedStreams = 0;      // non-zero: no device buffers are built
  std::uint8_t copy = 0;
  std::uint8_t padding[3] = {};
  std::uint32_t parent = 0;
  std::uint32_t streamBlock = 0;  // non-zero: the programs' streams become device buffers
  std::int32_t techniqueParameter = -1;
  std::uint32_t name = 0;
  std::uint32_t loader = 0;  // the loader that constructed it (an index of the library's)
};

static_assert(sizeof(RenderMethod) == 52);

namespace PCode {
// The first op word of program n of a block (n = 0: the block's start);
// null for a negative n or no block. end (when given) bounds the walk.
const std::uint32_t* FindProgram(std::int32_t n, const std::uint32_t* block, const std::uint32_t* end = nullptr);
// Whether an op 4 comes before the program's end.
bool HasStaticStream(const std::uint32_t* program);
}  // namespace PCode

}  // namespace VEXL
